// Fuzzes the reader of the start-up command text (the command line's
// options, as the engine takes them from its start-up text area).  The
// fuzzed text lies in an area exactly as large as the engine's own, with
// the zeros the area ends with; reading it applies what it names and
// must not read past the area; the only ends it may bring are the
// engine's own (its orderly end and its fatal report), never a crash.  Read twice, the same
// text leaves the engine's option flags as once.
//
// Input: the text.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/commons.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/options.h"

namespace {

// A broken promise ends the run, saying which.
#define check(ok) ((ok) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok), std::abort()))

uint8_t table[qn::kPointerTableBytes];

void setup() {
  qn::ui::set_quiet(true);
  qn::mod::hmodule host = qn::mod::load("QNHOST");
  qn::mod::hmodule core = qn::mod::load("QNCORE");
  if (host == 0 || core == 0) std::abort();
  auto docomminit = reinterpret_cast<int16_t (*)(int16_t)>(qn::mod::sym(host, "_DOCOMMINIT"));
  auto get_commons = reinterpret_cast<void (*)(uint8_t*)>(qn::mod::sym(host, "_GET_COMMONS"));
  auto refresh = reinterpret_cast<void (*)(const uint8_t*)>(qn::mod::sym(core, "QNCORE"));
  if (docomminit == nullptr || get_commons == nullptr || refresh == nullptr || docomminit(1) != 0) std::abort();
  get_commons(table);
  refresh(table);
}

struct Flags {
  uint8_t debug, qa, pm, profile;
  bool operator==(const Flags&) const = default;
};
Flags flags() { return {_DEBUG_FLAG, _QA_FLAG, _PM_DEBUG, _PROFILE_FLAG}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/startup_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  setenv("QUARN_WINDIR", dir, 1);
  setenv("PATH", dir, 1);
  unsetenv("QRNPATH");
  setup();
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The start-up text area: 4085 characters of text, then ten zeros and
  // the closing NUL.
  constexpr size_t kTextRoom = 4085, kArea = 4096;
  std::vector<uint8_t> area(kArea, 0);
  std::memcpy(area.data(), data, std::min(size, kTextRoom));
  std::vector<uint8_t> again = area;
  try {
    CHKCMD(area.data());
    Flags once = flags();
    CHKCMD(again.data());
    check(flags() == once);
  } catch (const qn::EngineExit&) {
    // The engine's own ends: the help text's orderly one, and the fatal
    // report of an option whose facility this harness lacks (SERVER=
    // asks for replies, and there is no keyboard module here).
  }
  _DEBUG_FLAG = _QA_FLAG = _PM_DEBUG = _PROFILE_FLAG = 0;
  return 0;
}
