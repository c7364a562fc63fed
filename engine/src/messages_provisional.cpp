// First forms of the message routines: BDBOOM reports the number and ends
// the engine fatally; POPWIN writes its text to the console.  The message
// file and the full message routine replace these.
#include <cstdio>

#include "qn/clib.h"
#include "qn/exit.h"
#include "qn/messages.h"

QN_EXPORT __attribute__((noreturn)) void BDBOOM(const int32_t* number) {
  _PRINTF(" FATAL ERROR %d\n", number ? *number : 0);
  throw qn::EngineExit{1, true};
}

QN_EXPORT void POPWIN(const char* text) { _PRINTF("%s\n", text ? text : ""); }

QN_EXPORT void ERRMSG(const int32_t* number) { _PRINTF(" MESSAGE %d\n", number ? *number : 0); }
