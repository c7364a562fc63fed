// The OS/2-style segment services QNHOST exports: segments and huge
// blocks on selectors.  Every service returns 0 on success and 8 on
// failure.  _DOCOMMINIT chooses once which of two allocator rows serves
// them: row 0 global memory (a huge block gets its full size at once),
// row 1 the 32-bit memory services (a huge block grows as asked).
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT uint16_t DOSALLOCHUGE(uint16_t whole_units, uint16_t last_unit_bytes, uint16_t* selector,
                                uint16_t max_units, uint16_t flags);
QN_EXPORT uint16_t DOSREALLOCHUGE(uint16_t whole_units, uint16_t last_unit_bytes, uint16_t selector);
QN_EXPORT uint16_t DOSALLOCSEG(uint16_t bytes, uint16_t* selector, uint16_t flags);
QN_EXPORT uint16_t DOSREALLOCSEG(uint16_t bytes, uint16_t selector);
QN_EXPORT uint16_t DOSFREESEG(uint16_t selector);
QN_EXPORT uint16_t DOSGETHUGESHIFT(uint16_t* shift);

namespace qn::host {
// The allocator row in use (0 or 1).
int allocator_row();
void set_allocator_row(int row);
}  // namespace qn::host
