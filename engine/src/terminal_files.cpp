// What terminal input and output asks of the file layer.
#include <cstring>

#include "qn/console.h"
#include "qn/mem.h"
#include "scan_imports.h"
#include "terminal_internal.h"

namespace qn::term {
namespace {

// Filled by write_record while capturing is true, one "\n" after each record. It is emptied at
// both the start and the stop, so capture_text must be read before capture_stop.
std::string capture;
bool capturing = false;

}  // namespace

char device_of(const char* ddname) {
  // Without RDJFCB, every ddname counts as the terminal.
  if (!RDJFCB) return 'T';
  int16_t info[3] = {0, 0, 0};
  int16_t found = 0;
  RDJFCB(ddname, info, &found);
  if (found == 0) return 'T';
  char d = static_cast<char>(info[2] & 0xFF);
  return d == 0 ? ' ' : d;
}

char sysin_device() { return device_of("SYSIN   "); }

bool sysin_upper_case() { return true; }

std::string dos_path(const char* ddname) {
  if (!_RFDEF) return "";
  int16_t found = 0;
  farptr p = _RFDEF(ddname, &found);
  const uint8_t* text = p ? mem::ptr(p, 1) : nullptr;
  if (found == 0 || text == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), 64));
}

void set_print_job(const char*, bool) {}

void write_record(const char* ddname, int16_t length, const uint8_t* text, int16_t* rc) {
  // PUTREC takes precedence: the record then reaches neither the capture buffer nor the console.
  if (PUTREC) {
    PUTREC(&length, ddname, text, rc);
    return;
  }
  *rc = 0;
  if (length <= 0 || text == nullptr) return;
  // The carriage control byte is dropped, so " AB  " with length 5 gives "AB" once trimmed.
  std::string line(reinterpret_cast<const char*>(text) + 1, static_cast<size_t>(length - 1));
  // For an all-blank line npos + 1 wraps to 0, which erases everything.
  line.erase(line.find_last_not_of(' ') + 1);
  if (capturing) {
    capture += line + "\n";
    return;
  }
  // After '+' or '2' the line is left open.
  if (text[0] != '+' && text[0] != '2') line += "\n\r";
  console::write(line);
}

void capture_start() {
  capturing = true;
  capture.clear();
}

std::string capture_text() { return capture; }

void capture_stop() {
  capturing = false;
  capture.clear();
}

void set_hot_screen(bool) {}

}  // namespace qn::term
