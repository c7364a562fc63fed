// What terminal input and output asks of the file layer.
#include <cstring>

#include "qn/dftable.h"
#include "qn/recio.h"
#include "terminal/terminal_internal.h"

namespace qn::term {
namespace {

uint8_t* entry_of(const char* ddname) {
  int i = df::find(reinterpret_cast<const uint8_t*>(ddname));
  return i >= 0 ? df::entry(i) : nullptr;
}

}  // namespace

char device_of(const char* ddname) {
  const uint8_t* e = entry_of(ddname);
  return e ? static_cast<char>(df::DEVICE.get(e)) : 'T';
}

char sysin_device() { return static_cast<char>(df::DEVICE.get(df::entry(df::SYSIN))); }

bool sysin_upper_case() { return df::UPPER_CASE.get(df::entry(df::SYSIN)) != 0; }

std::string dos_path(const char* ddname) {
  const uint8_t* e = entry_of(ddname);
  if (e == nullptr) return "";
  const char* p = reinterpret_cast<const char*>(e + df::DOS_PATH);
  return std::string(p, strnlen(p, df::DOS_PATH_BYTES));
}

void set_print_job(const char* ddname, bool on) {
  if (uint8_t* e = entry_of(ddname)) df::PRINT_JOB.set(e, on ? 1 : 0);
}

void write_record(const char* ddname, int16_t length, const uint8_t* text, int16_t* rc) {
  PUTREC(&length, reinterpret_cast<const uint8_t*>(ddname), text, rc);
}

bool read_record(const char* ddname, int16_t* length, uint8_t* buffer) {
  int16_t rc = 1;
  GETREC(length, reinterpret_cast<const uint8_t*>(ddname), buffer, &rc);
  return rc == 0;
}

// The capture buffer gathers terminal lines while its first byte is not
// 0; it starts with one blank, so that what was gathered is the text
// after it.
void capture_start() {
  uint8_t* cap = df::capture();
  std::memset(cap, 0, df::kCaptureBytes);
  cap[0] = ' ';
}

std::string capture_text() {
  const char* cap = reinterpret_cast<const char*>(df::capture());
  return std::string(cap, strnlen(cap, df::kCaptureBytes));
}

void capture_stop() { std::memset(df::capture(), 0, df::kCaptureBytes); }

void set_hot_screen(bool on) { recio::set_hot_screen(on); }

}  // namespace qn::term
