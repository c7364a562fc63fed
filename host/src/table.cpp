// QNHOST's own COMMON pointer table: the master copy that every engine
// library copies at start-up and that UPDATEALLCOMMONS replaces.  It lives
// in QNHOST's data, which is given a selector so that _GETCOMMBEG can hand
// out its far pointer; the data export _CVTX names its slot 12 (the CVTX
// block) so that a caller binding "_CVTX" reads the CVT vector's address
// through it.
#include <cstring>

#include "qn/api.h"
#include "qn/commons.h"

extern "C" {
alignas(16) __attribute__((used)) uint8_t qn_host_pointer_table[qn::kPointerTableBytes];
// The name every library reads its own table by (qn::commons()): here the
// master copy itself.
extern uint8_t qn_library_pointer_table[qn::kPointerTableBytes] __attribute__((alias("qn_host_pointer_table")));
}

// _CVTX is the 4 bytes of slot 12 inside the table itself.
asm(".globl _CVTX\n"
    ".type _CVTX, @object\n"
    ".size _CVTX, 4\n"
    ".set _CVTX, qn_host_pointer_table + 48\n");

namespace qn {

farptr host_table_far() {
  static uint16_t sel = mem::adopt(qn_host_pointer_table, kPointerTableBytes);
  return mkfp(sel, 0);
}

}  // namespace qn

QN_EXPORT int16_t COPYCOMMONTODLL(uint8_t* destination) {
  if (destination != nullptr && destination != qn::commons())
    std::memcpy(destination, qn::commons(), qn::kPointerTableBytes);
  return 0;
}
