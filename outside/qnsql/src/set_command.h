// SQL <interface> SET ...: the interface's SET commands (set_command.cpp).
#pragma once
#include <cstdint>
#include <string_view>

namespace qn::sql {

// Runs the rest of the command line for the interface row: SET commands
// go to the translator's SET routine and, when it does not know them, to
// the interface's driver.  False when the text is no SET command.
bool set_command(int32_t row, std::string_view rest);

}  // namespace qn::sql
