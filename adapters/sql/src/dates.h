// Engine date values of a date code to calendar digits and back (shared by
// the value moves and the literal writer).
#pragma once
#include <cstdint>
#include <string>

namespace qn::sql {

// YYYYMMDD of an engine date value; a zero day number is 19001231, or
// 19010101 under DEFDATE OLD; false for a code without a calendar date.
bool engine_date_digits(int32_t value, int code, bool defdate_old, std::string* digits);
bool engine_date_value(int y, int m, int d, int code, int32_t* value);

}  // namespace qn::sql
