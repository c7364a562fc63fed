// A driver library for the loader tests: its entry UNDTST is exported
// only as "_UNDTST", as some compilers name C entries.
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int32_t _UNDTST() { return 4711; }
