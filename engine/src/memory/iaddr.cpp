// The integer-address table and its conversions.
#include "qn/iaddr.h"

#include "qn/clib.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"

namespace {

// Row i ties a selector to a recorded value, with 0xFFFFFFFF meaning none yet. Row 0 is reserved,
// so count starts at 1 and is also the next free row.
struct SelectorTable {
  uint16_t selectors[256];
  uint32_t values[256];
  uint16_t count;
  SelectorTable() : selectors{}, count(1) {
    for (uint32_t& v : values) v = 0xFFFFFFFFu;
    selectors[0] = 0xBAD0;
    values[0] = 0xBAD0BAD0u;
  }
};

SelectorTable& table() {
  static SelectorTable t;
  return t;
}

[[noreturn]] void fatal(int32_t number) { BDBOOM(&number); }

// Bits 16 to 23 pick the row, so 0x00031234 looks up row 3; the top byte is ignored. A row not yet
// handed out ends in fatal.
uint16_t selector_of(uint32_t iaddr) {
  SelectorTable& t = table();
  uint32_t index = (iaddr >> 16) & 0xFF;
  if (index >= t.count) fatal(qn::msgno::BAD_INTEGER_ADDRESS);
  return t.selectors[index];
}

}  // namespace

// A known selector gets its existing row back and a new one is appended, so an index once given
// out stays valid.
QN_EXPORT int16_t SEG_CONVERT(uint16_t selector) {
  SelectorTable& t = table();
  for (uint16_t i = 0; i < t.count; ++i)
    if (t.selectors[i] == selector) return static_cast<int16_t>(i);
  // Row 255 is never handed out, so the -1 of a full table, masked to 255 in selector_of, is
  // rejected there.
  if (t.count < 255) {
    t.selectors[t.count] = selector;
    return static_cast<int16_t>(t.count++);
  }
  return -1;
}

QN_EXPORT uint32_t IADDR(uint32_t far_pointer) {
  uint16_t sel = qn::fpsel(far_pointer);
  // Tested first, because SEG_CONVERT would give selector 0 a row like any other.
  if (sel == 0) fatal(qn::msgno::NULL_POINTER_CONVERTED);
  uint16_t index = static_cast<uint16_t>(SEG_CONVERT(sel));
  return (uint32_t(index) << 16) | qn::fpoff(far_pointer);
}

QN_EXPORT void IADDR24(const uint32_t* iaddr, uint32_t* far_pointer) {
  *far_pointer = qn::mkfp(selector_of(*iaddr), static_cast<uint16_t>(*iaddr & 0xFFFF));
}

QN_EXPORT void _IADDR24_FROM32(const uint32_t* iaddr, uint32_t* far_pointer) {
  IADDR24(iaddr, far_pointer);
}

QN_EXPORT uint16_t IADDR_CONVERT(uint16_t index) { return selector_of(uint32_t(index) << 16); }

QN_EXPORT uint32_t _IADDR_FROM32(uint32_t far_pointer, uint32_t value) {
  uint32_t ia = IADDR(far_pointer);
  uint32_t index = ia >> 16;
  // A -1 from SEG_CONVERT arrives here as 65535 and must not index the array.
  if (index < 256) table().values[index] = value;
  return ia;
}

// Returns the row before the first larger value, which relies on values ascending by row. With
// 0x1000 in row 1 and 0x5000 in row 2, 0x2000 gives 1. An unset row met first gives -1.
QN_EXPORT int32_t _IADDR_CHECK(uint32_t value) {
  SelectorTable& t = table();
  _PRINTF("IADDR_CHECK... %d entries in iaddr_table\n", t.count - 1);
  for (int i = 1; i < 256; ++i) {
    if (t.values[i] == 0xFFFFFFFFu) return -1;
    if (t.values[i] > value) return i - 1;
  }
  return -1;
}

namespace qn::ia {

farptr to_far(uint32_t iaddr) { return mkfp(selector_of(iaddr), static_cast<uint16_t>(iaddr & 0xFFFF)); }

uint8_t* ptr(uint32_t iaddr, uint32_t len) { return mem::at(to_far(iaddr), len); }

uint32_t of(const void* p) {
  farptr fp = mem::far(p);
  return IADDR(fp);
}

uint16_t count() { return table().count; }

}  // namespace qn::ia
