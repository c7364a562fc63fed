// QNHOST's laid-out data: tables and texts that other code reaches by far
// pointer (the routine loader's tables, their name texts, the loader's
// failure buffer).  They live in one selector-backed area of QNHOST's own
// data, carved out once at start.
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::host {

struct Area {
  uint8_t* p;  // native address
  farptr fp;   // far pointer to the same bytes
};

// Carves n zeroed bytes out of QNHOST's data area.
Area host_data(uint32_t n);

}  // namespace qn::host
