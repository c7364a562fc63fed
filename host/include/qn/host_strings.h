// QNHOST's string table and the boxes that read their texts from it.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

namespace qn::host {

// The text of string id of QNHOST's string table; fallback when missing.
QN_API std::string res_string(uint16_t id, const char* fallback);

// A box with string id (or the fallback) as its text, stop icon.
QN_API void error_box(uint16_t id, const char* fallback);

}  // namespace qn::host
