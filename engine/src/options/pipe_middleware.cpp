// The pipe verb, the middleware probes and session end, and the entry
// points of the remote-machine and pipe layers.
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/dialcm.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/handoff.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/scanner.h"
#include "qn/terminal.h"

namespace {

using namespace qn;

// --- the pipe verb ---

constexpr const char* kMissingName = " MISSING NAME FOR PIPE";
constexpr size_t kNameBytes = 64;   // the pipe name in the FILEDEF line
constexpr size_t kAreaBytes = 72;   // what follows "SYSIN   "
constexpr size_t kLineBytes = 80;

void missing_name() {
  int16_t length = static_cast<int16_t>(std::strlen(kMissingName));
  int16_t status = 0;
  TERMOT(&length, reinterpret_cast<const uint8_t*>(kMissingName), &status);
}

// The next word of the line, read to its end, into the current word
// (CURRNT 0 and 8); its length.
int32_t next_word() {
  int32_t length = 0;
  NEXTB(&length, currnt::WORD_AREA.ptr());
  currnt::WORD_LENGTH.put(length);
  return length;
}

void invalid_word() {
  int32_t number = msgno::INVALID_WORD;
  currnt::MESSAGE_NUMBER.put(number);
  ERRMSG(&number);
}

// --- the middleware ---

struct Middleware {
  int16_t usable = -1;  // -1 undecided, 0 no, 1 yes
  int16_t probe = -1;   // -1 not yet probed
  bool reported[3] = {};
};

Middleware& M() {
  static Middleware m;
  return m;
}

// The client libraries' module names: [ZRA] Client1 and Client2 of
// WQUARN.INI.
std::string client_library(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "Client%d", n);
  char value[16] = {};
  profile::get_string("ZRA", key, n == 1 ? "ZRACLI1" : "ZRACLI2", value, sizeof value, "WQUARN.INI");
  return value;
}

bool load(const std::string& name) {
  char failure[16] = {};
  uint16_t handle = 0;
  return DOSLOADMODULE(failure, sizeof failure, name.c_str(), &handle) == 0;
}

int16_t probe_clients() {
  Middleware& m = M();
  if (m.probe < 0) m.probe = load(client_library(1)) && load(client_library(2)) ? 1 : 0;
  return m.probe;
}

// An entry of QNSTUB, bound by name; a missing one is said once and
// taken as answering 0.
template <typename F>
F* stub_entry(const char* name, int slot) {
  uint32_t entry = 0;
  if (_PROC_ADDR(name, "QNSTUB", &entry) == 0 && entry != 0) return code::as<F>(entry);
  if (!M().reported[slot]) {
    M().reported[slot] = true;
    std::fprintf(stderr, "QNCORE: %s of QNSTUB is missing\n", name);
  }
  return nullptr;
}

// Calls the remote-machine routine of that name when _NETLOAD supplies
// one; 0 otherwise.
template <typename... A>
int32_t remote(const char* name, int16_t kind, A... args) {
  uint32_t entry = 0;
  _NETLOAD(name, &entry, kind);
  if (entry == 0) return 0;
  auto* f = code::as<int32_t(A...)>(entry);
  return f ? f(args...) : 0;
}

}  // namespace

QN_EXPORT void PCPIPE() {
  if (next_word() <= 0) {
    missing_name();
    return;
  }
  char area[kAreaBytes];
  std::memset(area, ' ', sizeof area);
  const uint8_t* word = currnt::WORD_AREA.ptr();
  if (std::memcmp(word, "OPEN", 4) == 0) {
    int32_t n = next_word();
    if (n <= 0) {
      missing_name();
      return;
    }
    // A name longer than the line holds is refused, never cut.
    if (static_cast<size_t>(n) > kNameBytes) {
      invalid_word();
      return;
    }
    std::memcpy(area, "PIPE    ", 8);
    std::memcpy(area + 8, currnt::WORD_AREA.ptr(), static_cast<size_t>(n));
  } else if (std::memcmp(word, "CLOSE", 5) == 0) {
    std::memcpy(area, "CLEAR", 5);
  } else {
    invalid_word();
    return;
  }
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  std::memcpy(line, "SYSIN   ", 8);
  std::memcpy(line + 8, area, kAreaBytes);
  static_assert(8 + kAreaBytes == kLineBytes);
  currnt::SCAN_POSITION_32.put(0);
  CHAIN("FILDEF  ", nullptr);
}

QN_EXPORT int32_t CAN_WE_DO_ZRA() {
  if (M().usable == -1) {
    int32_t v = probe_clients();
    ENABLE_ZRA(&v);
  }
  return M().usable == 1 ? 1 : 0;
}

QN_EXPORT int32_t ENABLE_ZRA(const int32_t* value) {
  M().usable = value && *value != 0 ? 1 : 0;
  return M().usable;
}

QN_EXPORT int32_t ANY_ZRA_SESSIONS() {
  if (CAN_WE_DO_ZRA() != 1) return 0;
  auto* active = stub_entry<int32_t()>("ACTIVE_ZRA_SESSION", 0);
  return active ? active() : 0;
}

QN_EXPORT int32_t SUTYPE(const char* name) {
  if (name == nullptr || name[0] == ' ' || name[0] == 0) return 0;
  char text[9] = {};
  std::memcpy(text, name, 8);
  auto* check = stub_entry<int32_t(const char*)>("ZRACHECK", 1);
  return check && check(text) != 0 ? 1 : 2;
}

QN_EXPORT int32_t CAN_WE_DO_TMURL() { return dialcm::GUIDED_TOOLS.get(); }

namespace qn::handoff {

void middleware_end() {
  if (M().usable != 1) return;
  if (auto* fin = stub_entry<void()>("BZFIN", 2)) fin();
  M().usable = -1;
}

}  // namespace qn::handoff

// No remote-machine module exists in this system: no entry is supplied.
QN_EXPORT void _NETLOAD(const char*, uint32_t* entry, int16_t) {
  if (entry) *entry = 0;
}

QN_EXPORT int32_t CLRNAME() { return remote("CLRNAME", 0); }
QN_EXPORT int32_t DSPIPE(void* a) { return remote("DSPIPE", 1, a); }
QN_EXPORT int32_t SETNAME(void* a, void* b) {
  int32_t r = remote("SETNAME", 0, a, b);
  if (r > 0 && a) {
    std::string text = "Error communicating with remote machine " + std::string(static_cast<const char*>(a));
    POPWIN(text.c_str());
  }
  return r;
}
QN_EXPORT int32_t SYNINI(void* a, void* b, void* c, void* d, void* e) { return remote("SYNINI", 1, a, b, c, d, e); }
QN_EXPORT int32_t SYNMSG(void* a, void* b, void* c, void* d) { return remote("SYNMSG", 1, a, b, c, d); }
QN_EXPORT int32_t CLOPIP(void* a) { return remote("CLOPIP", 1, a); }
QN_EXPORT int32_t KILLCMD(void* a, void* b) { return remote("KILLCMD", 1, a, b); }

QN_EXPORT int32_t _MAKEPIPE() { return 0; }
QN_EXPORT int32_t _CONNECTPIPE() { return 0; }
QN_EXPORT int32_t _CREATEPIPE() { return 0; }
QN_EXPORT int32_t _DELETEPIPE() { return 0; }
QN_EXPORT int32_t _READPIPE() { return 0; }
QN_EXPORT int32_t _WRITEPIPE() { return 0; }
QN_EXPORT int32_t _OPENPIPE() { return 0; }
QN_EXPORT int32_t _TRANSACTPIPE() { return 0; }
QN_EXPORT int32_t _CLOSEPIPE() { return 0; }
QN_EXPORT int32_t _WAITPIPE() { return 0; }
