// The engine's fatal end, for the parts of QNCORE that cannot go on after
// a fatal error: BDEXIT shows the fatal box and report and unwinds to the
// main program's abort point.  BDEXIT returns when it is reached again
// while a fatal end is already under way (from that end's closing work);
// the caller still cannot go on, so it unwinds the same way from here.
#pragma once
#include "qn/engine_exit.h"
#include "qn/exit.h"

namespace qn::core {

[[noreturn]] inline void fatal_end() {
  BDEXIT();
  throw EngineExit{1, true};
}

}  // namespace qn::core
