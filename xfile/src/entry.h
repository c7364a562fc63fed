// Inside QNVSAMX: the get call of the read entry VSAMX (entry.cpp) and the
// readers of the six access kinds.  A reader delivers the segment's
// record into the engine's buffer (exactly the segment's record length,
// a short record padded from the segment's initial image), 0 at the end
// of the segment under its parent, -100 after a driver error (reported,
// the error code left in the context).
#pragma once
#include <cstdint>

#include "context.h"

namespace qn::xfile {

// One get call for engine segment *segment: the reader of its access
// kind, or the OCCURS layer's xoget (occurs.h) for a segment without a
// descriptor, whose failure answers -100.  Writes
// the returned length; a reader that delivers a sibling's record writes
// the sibling's segment number back.
void vx_get(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* occurs, int32_t* segment);

// The readers (kinds 1 to 5) over index k: their driver return code.
int32_t fvseqr(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k);
int32_t fvseqj(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k);
int32_t fvgetr(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k);
int32_t fvgeth(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k);
int32_t fvgete(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k);

}  // namespace qn::xfile
