// The SUFFIX tables of the routing routines, laid out in the library's
// own data (a segment of emulated memory, so outside modules may be
// handed far pointers into them).
//
// NTSUFTB, the interface table: 44 rows of 43 bytes, rows 0 to 43.
//   +0  reserved (4, zero)        +4  interface routine (8)
//   +12 reserved (1)              +13 SUFFIX (8)
//   +21 physical module (8)       +29 reserved (1)
//   +30 RF1  +31 FIJ  +32 GIN  +33 OCC (flags, 0 or 1)
//   +34 master-interface routine (8)   +42 reserved (1)
// Row 43 is the end row: its SUFFIX is blank and a search stops there.
//
// NTSUFAL, the SUFFIX alias table: 14 entries of 12 bytes, searched in order.
//   +0 far pointer to the 8-character alias
//   +4 far pointer to the 8-character replacement
//   +8 kind (32-bit): 0 always; 1, 2, 3 when switch 1, 2, 3 of the user
//      block is set
#pragma once
#include <cstdint>

#include "qn/adapt/layout.h"
#include "qn/bytes.h"

namespace qn::adapt {

namespace suftb {
inline constexpr int32_t kRows = 44;
inline constexpr int32_t kEndRow = 43;
inline constexpr uint32_t kRowBytes = 43;
inline constexpr Span ROUTINE{4, 8};
inline constexpr Span SUFFIX{13, 8};
inline constexpr Span PHYSICAL{21, 8};
inline constexpr At<uint8_t> RF1{30};
inline constexpr At<uint8_t> FIJ{31};
inline constexpr At<uint8_t> GIN{32};
inline constexpr At<uint8_t> OCC{33};
inline constexpr Span MASTER_INTERFACE{34, 8};
}  // namespace suftb

namespace sufal {
inline constexpr int32_t kEntries = 14;
inline constexpr uint32_t kEntryBytes = 12;
inline constexpr At<uint32_t> ALIAS{0};        // far pointer
inline constexpr At<uint32_t> REPLACEMENT{4};  // far pointer
inline constexpr At<int32_t> KIND{8};
}  // namespace sufal

// The row of the interface table at n (0 to 43), in the library's data;
// nullptr outside.
const uint8_t* suffix_row(int32_t n);
// Entry n (0 to 13) of the alias table.
const uint8_t* alias_entry(int32_t n);

}  // namespace qn::adapt
