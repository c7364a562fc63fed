// The subcommand reader (subcmd.cpp).
#pragma once
#include <cstdint>

namespace qn::browse {

// The next subcommand: its number (1-38), the position of a period in its
// word (0: none) and its count (0: none; 1,000,000 for "*").
void SUBCMD(int32_t* code, int32_t* period, int32_t* count);
// Forgets the stored lines and the last line (a new SCAN run).
void reset_subcommands();

}  // namespace qn::browse
