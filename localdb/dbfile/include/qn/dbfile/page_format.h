// Writing a page's trailer: the write-back stamp and the format of a new
// page, on the page layout of qn/dbfile/page.h.  The database-file
// library's own routines (src/page.cpp).
#pragma once
#include <cstdint>

#include "qn/dbfile/page.h"

namespace qn::dbfile {

// The write-back stamp: the 7 clock bytes go to 3989-3995 and the run
// count to 3996-3999.  The cipher mark at 3988 is left as it is.
void stamp(uint8_t* page, const uint8_t* clock, int32_t run);

// Formats a new page: bytes 0-3999 unformatted, the trailer from 3976 on
// cleared and then set for page number `number` of owner `owner`, the
// cipher mark set when `mark` is true, and bytes 3992-3995 set from the
// last four clock bytes (hundredths, seconds, minutes, hours).  Bytes
// 3972-3975 keep the unformatted pattern; 4004-4095 are cleared.
void format_new(uint8_t* page, uint16_t number, uint8_t owner, bool mark, const uint8_t* clock);

}  // namespace qn::dbfile
