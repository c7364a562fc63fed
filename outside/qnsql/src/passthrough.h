// SQL <interface> <statement>: one statement run by the interface's driver
// (passthrough.cpp).
#pragma once
#include <cstdint>
#include <string_view>

namespace qn::sql {

// Runs the rest of the command line (or the lines up to END) as one
// statement of the interface row and prints its result; false when the
// interface has no driver that runs statements.
bool passthrough(int32_t row, std::string_view rest);

}  // namespace qn::sql
