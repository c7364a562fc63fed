// QNHOST's C-library _GETENV: a value of the process environment.  Kept
// apart from qn/clib.h because the command engine exports a _GETENV of
// its own (its environment table, qn/environment.h), and engine sources
// include qn/clib.h beside that.
#pragma once

#include "qn/api.h"

QN_EXPORT char* _GETENV(const char* name);
