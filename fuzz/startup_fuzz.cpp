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

#include "engine_harness.h"
#include "qn/commons.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/options.h"

namespace {

using fuzz::setup;
using fuzz::table;

struct Flags {
  uint8_t debug, qa, pm, profile;
  bool operator==(const Flags&) const = default;
};
Flags flags() { return {_DEBUG_FLAG, _QA_FLAG, _PM_DEBUG, _PROFILE_FLAG}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/startup_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  setup();
  fuzz::silence_stdout();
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
