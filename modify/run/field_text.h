// A field's value as it is shown: the value at the field's position in a
// record area, edited with the field's display format.
#pragma once
#include <cstdint>
#include <string>

namespace qn::modify {

std::string field_text(int32_t field, const uint8_t* record);

}  // namespace qn::modify
