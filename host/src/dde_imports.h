// What the DDE server uses of QNHOST that is not in this tree yet.
#pragma once
#include <cstdint>

namespace qn::host {

// The character translation table (256 bytes) through which text handed
// to other programs is mapped.  While it is absent, the server maps text
// through the system's OEM-to-ANSI conversion of each code (entry 255
// gives 0), which is the table's own default.
__attribute__((weak, visibility("hidden"))) const uint8_t* translation_table();

}  // namespace qn::host
