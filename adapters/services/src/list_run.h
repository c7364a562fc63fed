// Running a conversion list between native buffers (the services' own
// use of the lists they build).
#pragma once
#include <cstdint>

namespace qn::adapt::svc {

// Converts every entry of the list (far pointer) from source to target;
// false when the list cannot be read or a field failed.
bool run_list(uint32_t list, const uint8_t* source, uint8_t* target);

}  // namespace qn::adapt::svc
