// The local engine's number reader (see src/numbers.cpp): numeric text of
// `length` characters to a value of kind 1 (32-bit integer), 2 (single),
// 3 (double) or 4 (packed, `decimals` decimals); 0 done, 1 not a valid
// number or kind (the value is then not written).
#pragma once
#include <cstdint>

namespace qn::dbeng {

int16_t read_number(int16_t length, const uint8_t* text, void* value, int16_t kind, int16_t decimals);

}  // namespace qn::dbeng
