// QNHOST's string table and the boxes that read their texts from it.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

namespace qn::host {

// The text of string id of QNHOST's string table; fallback when missing.
std::string res_string(uint16_t id, const char* fallback);

// The resource text loader: copies string id (cut to size - 1) into buf
// and returns 1; when the string is missing the buffer receives
// "Resource string not found!", a box names the caller (where, by default
// "WINCALL - GetResString()") and the result is 0.
QN_API int load_res_string(uint16_t id, char* buf, int size, const char* where = nullptr);
std::string res_text(uint16_t id, const char* where = nullptr);

// A box with string id (or the fallback) as its text, stop icon.
void error_box(uint16_t id, const char* fallback);

}  // namespace qn::host
