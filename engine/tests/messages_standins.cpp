// Stand-ins, exported by the test program, for the engine routines the
// message routines call that are not yet part of QNCORE: the terminal
// writer and reader, the END/RUN/QUIT test, the file query, the file
// search, the DF table's path services, the screen clear and the fatal end.
// QNCORE binds its weak references to them while it has none of its own;
// once it has, its own are used and these lie idle.
//
// Each behaves as the real routine does where a user sees it: a terminal
// line goes to the engine's standard output stream without its
// carriage-control byte and without trailing blanks, followed by "\n\r"
// unless the control is '+' or '2'; a terminal line is read from the
// keyboard ring up to Enter.
#include <unistd.h>

#include <cstring>
#include <string>

#include "messages_standins.h"
#include "qn/blocks/oscom.h"
#include "qn/clib.h"
#include "qn/dosname.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/mem.h"

namespace qn::test::standins {

std::string message_dir;
std::string offline_path = "PRN:";
int file_queries = 0;
int screen_clears = 0;
int sysprint_definitions = 0;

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

__attribute__((visibility("default"))) void PCFDF(const uint8_t* ddname, const uint8_t* ntm_name,
                                                   const uint8_t*, const int16_t*, const uint8_t*,
                                                   const int16_t*, const uint8_t* device,
                                                   const int16_t*, int16_t* return_code) {
  *return_code = 0;
  if (std::memcmp(ddname, "SYSPRINT", 8) == 0) ++si::sysprint_definitions;
  if (std::memcmp(ddname, "OFFLINE ", 8) == 0) {
    if (device[0] == 'P') {
      si::offline_path = "PRN:";
    } else {
      char path[64];
      CM2DOS(ntm_name, path);
      std::string p(path, 64);
      si::offline_path = p.substr(0, p.find_last_not_of(' ') + 1);
    }
  }
}

// An 18-character name with a drive letter as its mode: "A:NAME.TYP".
__attribute__((visibility("default"))) void CM2DOS(const uint8_t* ntm_name, char* out) {
  std::memset(out, ' ', 64);
  std::string p;
  const char mode = char(ntm_name[16]);
  if (mode != ' ') p += std::string(1, mode) + ":";
  int copied = 0;
  for (int i = 0; i < 8 && ntm_name[i] != ' '; ++i, ++copied) p += char(ntm_name[i]);
  if (copied > 0 && !(ntm_name[8] == ' ' && ntm_name[9] == ' ')) {
    p += '.';
    p += char(ntm_name[8]);
    for (int i = 9; i < 11 && ntm_name[i] != ' '; ++i) p += char(ntm_name[i]);
  }
  std::memcpy(out, p.data(), p.size());
}

__attribute__((visibility("default"))) farptr _RFDEF(const uint8_t* ddname, int16_t* flag) {
  static uint16_t sel = mem::alloc(64);
  *flag = 0;
  if (std::memcmp(ddname, "OFFLINE ", 8) != 0) return 0;
  uint8_t* p = mem::at(mkfp(sel, 0), 64);
  std::memset(p, 0, 64);
  std::memcpy(p, si::offline_path.data(), si::offline_path.size());
  *flag = 1;
  return mkfp(sel, 0);
}

// A bare name in the test's message directory.
__attribute__((visibility("default"))) farptr _FIND_QUARN_FILE(int16_t* request, const char* name,
                                                              int16_t*) {
  static uint16_t sel = mem::alloc(260);
  if (si::message_dir.empty()) return 0;
  const std::string native = si::message_dir + "/" + name;
  std::string dos;
  if (::access(native.c_str(), F_OK) != 0 || (dos = dos::to_dos(native)).size() >= 260) return 0;
  uint8_t* p = mem::at(mkfp(sel, 0), 260);
  std::memset(p, 0, 260);
  std::memcpy(p, dos.data(), dos.size());
  *request |= 1;
  return mkfp(sel, 0);
}

__attribute__((visibility("default"), noreturn)) void BDEXIT() { throw EngineExit{1, true}; }

}  // extern "C"
