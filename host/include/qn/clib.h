// The C-library layer QNHOST exports to the engine libraries under the
// usual names with a leading underscore.  Standard output is the console.
#pragma once
#include <cstdarg>

#include "qn/api.h"

QN_EXPORT int _PRINTF(const char* format, ...) __attribute__((format(printf, 1, 2)));
