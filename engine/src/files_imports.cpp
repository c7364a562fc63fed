// The file layer's calls into the rest of the engine and outside modules.
#include "files_imports.h"

#include <cstring>

#include "qn/exit.h"
#include "qn/recio.h"

namespace qn::files {

void fatal_end() {
  if (BDEXIT != nullptr) BDEXIT();
  throw qn::EngineExit{1, true};
}

void terminal_line(const char* text) {
  int16_t length = static_cast<int16_t>(std::strlen(text));
  int16_t status = 0;
  if (TERMOT != nullptr) {
    TERMOT(&length, reinterpret_cast<const uint8_t*>(text), &status);
    return;
  }
  // The text's first character is its carriage control.
  static const uint8_t kSysprint[8] = {'S', 'Y', 'S', 'P', 'R', 'I', 'N', 'T'};
  PUTREC(&length, kSysprint, reinterpret_cast<const uint8_t*>(text), &status);
}

void debug_line(const char* text) {
  static TextFn* debug = outside<TextFn>("DEBUG", "QNKEYIN");
  if (debug) debug(text);
}

}  // namespace qn::files
