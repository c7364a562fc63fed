// How the engine ends.  An orderly end (OKEXIT) and a fatal one (BDEXIT)
// both unwind to the abort point that the main program registered, as a
// C++ exception of this type; nothing is unwound with longjmp.
#pragma once

namespace qn {

struct __attribute__((visibility("default"))) EngineExit {
  int status;   // the process's exit status
  bool fatal;   // true for the fatal end
};

}  // namespace qn
