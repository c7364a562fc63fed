// The library's own copy of the COMMON pointer table.  This file is built
// into every engine library as a private object, so each library has a
// table of its own, as the refresh protocol requires.
#include "qn/commons.h"

namespace qn {

namespace {
alignas(4) uint8_t table[kPointerTableBytes];
}

uint8_t* commons() { return table; }

}  // namespace qn
