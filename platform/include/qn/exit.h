// How the engine ends.  An orderly end (OKEXIT) and a fatal one (BDEXIT)
// both unwind to the abort point that the main program registered, as a
// C++ exception of this type; nothing is unwound with longjmp.
#pragma once

#include "qn/api.h"

namespace qn {

struct QN_API EngineExit {
  int status;   // the process's exit status
  bool fatal;   // true for the fatal end
  EngineExit(int s, bool f) : status(s), fatal(f) {}
  // Defined in the platform library, so that the type's information is
  // emitted there alone and every module catches the one type.
  virtual ~EngineExit();
};

}  // namespace qn
