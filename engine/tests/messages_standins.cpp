// Stand-ins, exported by the test program, for the engine routines the
// message routines call that are not yet part of QNCORE: the terminal
// writer and reader, the END/RUN/QUIT test, the file query, the screen
// clear and the fatal end.
// QNCORE binds its weak references to them while it has none of its own;
// once it has, its own are used and these lie idle.
//
// Each behaves as the real routine does where a user sees it: a terminal
// line goes to the engine's standard output stream without its
// carriage-control byte and without trailing blanks, followed by "\n\r"
// unless the control is '+' or '2'; a terminal line is read from the
// keyboard ring up to Enter.
#include <cstring>
#include <string>

#include "messages_standins.h"
#include "qn/blocks/oscom.h"
#include "qn/clib.h"
#include "qn/exit.h"
#include "qn/keyboard.h"

namespace qn::test::standins {

int file_queries = 0;
int screen_clears = 0;

}  // namespace qn::test::standins


using namespace qn;
namespace si = qn::test::standins;

extern "C" {

__attribute__((visibility("default"))) void TERMOT(const int16_t* length, const uint8_t* text,
                                                   int16_t* status) {
  *status = 0;
  if (oscom::TYPING_OFF.get() == 1) return;
  const farptr out = _STDOUT_FOR_DLL();
  int n = *length;
  if (n < 1) {
    _FWRITE("\n\r", 1, 2, out);
    return;
  }
  const char cc = static_cast<char>(text[0]);
  int data = n - 1;
  while (data > 0 && text[data] == ' ') --data;
  if (cc == '0') _FWRITE("\n\r", 1, 2, out);
  if (data > 0) _FWRITE(text + 1, 1, size_t(data), out);
  if (cc != '+' && cc != '2') _FWRITE("\n\r", 1, 2, out);
}

__attribute__((visibility("default"))) void TRMLIN() {
  const int16_t n = 2;
  int16_t status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>("  "), &status);
}

__attribute__((visibility("default"))) void TERMOT_ERROR(const int16_t*) {}

__attribute__((visibility("default"))) void TERMIN(int16_t* length, uint8_t* line, int16_t* status) {
  std::memset(line, ' ', 80);
  *length = 0;
  *status = 0;
  int n = 0;
  for (;;) {
    uint8_t rec[key::RECORD_BYTES] = {};
    if (key::pending() == 0 || KEYBOARD(key::GET, rec) == 0) {
      *status = 1;  // input used up
      break;
    }
    if (rec[0] == '\r') break;
    if (n < 80) line[n++] = rec[0] >= 'a' && rec[0] <= 'z' ? uint8_t(rec[0] - 32) : rec[0];
  }
  *length = static_cast<int16_t>(n);
}

__attribute__((visibility("default"))) void ENDR(int16_t* status, const int16_t* length,
                                                  const uint8_t* text) {
  static const char* const words[] = {"END     ", "RUN     ", "QUIT    ",
                                      "'END'   ", "'RUN'   ", "'QUIT'  "};
  *status = 0;
  int n = *length, i = 0;
  while (i < n && text[i] == ' ') ++i;
  char eight[8];
  for (int k = 0; k < 8; ++k) eight[k] = i + k < n ? char(text[i + k]) : ' ';
  for (int w = 0; w < 6; ++w)
    if (std::memcmp(eight, words[w], 8) == 0) *status = int16_t(w + 1);
}

__attribute__((visibility("default"))) void QFILE() { ++si::file_queries; }

__attribute__((visibility("default"))) void CRTCLR() { ++si::screen_clears; }

__attribute__((visibility("default"))) int16_t BDEXIT() { throw EngineExit{1, true}; }

}  // extern "C"
