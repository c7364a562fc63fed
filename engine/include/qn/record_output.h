// Record output through the driving program's callback: a program that
// drives the engine puts an output callback (a code handle) and a
// connection record into CONCOR and receives the engine's report output
// record by record, optionally translated to EBCDIC.
#pragma once
#include <cstdint>

#include "qn/api.h"

// The callback: work area, connection record, a byte 0, a byte 3, the
// operation byte (6 announce, 1 put), the data, its 32-bit length.
using QnOutputCallback = int32_t(uint8_t* work, uint8_t* connection, const uint8_t* zero,
                                 const uint8_t* three, const uint8_t* operation, const uint8_t* data,
                                 const int32_t* length);

// A record (non-zero length) or the announcement of an output by name
// (zero length).  Returns the callback's result, 0 when nothing was sent.
QN_EXPORT int32_t CRNOUF(const uint8_t* record, const int32_t* length, const uint8_t* name);

namespace qn::ebcdic {
// Table A: EBCDIC to PC characters; table B: PC characters to EBCDIC.
const uint8_t* to_pc();
const uint8_t* to_ebcdic();
}  // namespace qn::ebcdic
