// The library's own copy of the COMMON pointer table.  This file is built
// into every engine library as a private object, so each library has a
// table of its own, as the refresh protocol requires.
#include "qn/commons.h"

extern "C" {
alignas(4) uint8_t qn_library_pointer_table[qn::kPointerTableBytes];
}
