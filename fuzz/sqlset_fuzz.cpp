// Fuzzes the SET commands of the SQL interfaces: the translator's SET
// parser (_QSLICTL), the hand-over of a command it does not know to the
// driver (_QSDICTL: QNODBC's settings SOURCE, SERVER, DATABASE, USER and
// PASSWORD, which take effect at the next statement, so that nothing
// connects), and the store of a SET parameter by name (_NTDMST).
// Each line of the input is one command, given to the translator in the
// mode and check the line's first byte chooses, in a buffer of emulated
// memory exactly as long as its 16-bit length and text; its first two
// words are also stored as a parameter name and value.  The environment
// block is made once, as an interface makes it on first use, and kept for
// the run, so that settings build up over the inputs as over a session.
//
// What must hold: _QSLICTL answers 0, -1, -2, 4 or 7, _QSDICTL a status
// and _NTDMST 0, and nothing reads or writes past the command's buffer.
//
// Input: lines; a line's first byte chooses mode (bit 0: apply) and check
// (bit 1), the rest is the command.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/environment.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/set_parameters.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/module.h"

namespace {

namespace senv = qn::adapt::env;

uint32_t block = 0;
uint32_t file_block = 0, static_record = 0;
char suffix[9] = "SQLODBC ";

// A block of emulated memory of n bytes (never freed: made once).
uint32_t area(uint32_t n) {
  const uint16_t sel = qn::mem::alloc(n);
  if (sel == 0) std::abort();
  return qn::mkfp(sel, 0);
}

std::string word_at(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 0;; ++i) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos) return {};
    const size_t end = std::min(text.find(' ', at), text.size());
    if (i == n) return text.substr(at, end - at);
    at = end;
  }
}

void one_command(uint8_t choice, std::string text) {
  if (text.size() > 32767) text.resize(32767);
  const uint16_t sel = qn::mem::alloc(uint32_t(text.size()) + 2);
  if (sel == 0) return;
  const uint32_t fp = qn::mkfp(sel, 0);
  uint8_t* c = qn::mem::ptr(fp, uint32_t(text.size()) + 2);
  qn::st<int16_t>(c, int16_t(text.size()));
  std::memcpy(c + 2, text.data(), text.size());
  uint8_t* environment = qn::mem::ptr(block, senv::kBlockBytes);
  uint8_t* file = qn::mem::ptr(file_block, 600);
  const int32_t mode = (choice & 1) ? 1 : 2, check_only = (choice & 2) ? 1 : 0;
  const int32_t r = _QSLICTL(c, mode, check_only, file, environment, 0, 0);
  check(r == 0 || r == -1 || r == -2 || r == 4 || r == 7);
  if (r == -1) _QSDICTL(c, 2, check_only, 0, environment, 0, 0);
  qn::mem::free(sel);

  const std::string name = word_at(text, 0), value = word_at(text, 1);
  if (!name.empty()) {
    check(_NTDMST(name.c_str(), (choice & 4) ? suffix : nullptr, value.c_str(),
                  (choice & 8) ? -1 : int32_t(value.size()), choice & 16) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/sqlset_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  // The message file, for the refusals the adapter shows.
  std::filesystem::copy_file(QUARN_FUZZ_DATA "/QRNERR.BIN", "QRNERR.BIN");
  fuzz::setup();
  fuzz::silence_stdout();
  void* refresh = qn::mod::sym(qn::mod::load("QNADAPT"), "QNADAPT");
  if (refresh == nullptr) std::abort();
  reinterpret_cast<void (*)(const uint8_t*)>(refresh)(fuzz::table);
  int32_t row = -1;
  NTGTYP(suffix, &row);
  if (row < 0) std::abort();
  file_block = area(600);
  static_record = area(32);
  uint8_t* f = qn::mem::ptr(file_block, 600);
  std::memset(f, 0, 600);
  qn::adapt::request::INTERFACE_ROW.set(f, row);
  senv::FILE_STATIC_RECORD.set(f, static_record);
  if (_QSENVRU(0, &block, 0, 1, row, 0, nullptr) != 0 || block == 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  int lines = 0;
  while (at < size && lines < 32) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    if (end > at) {
      const uint8_t choice = data[at];
      one_command(choice, std::string(reinterpret_cast<const char*>(data + at + 1), end - at - 1));
    }
    at = end + 1;
    ++lines;
  }
  return 0;
}
