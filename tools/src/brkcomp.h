// The break-menu compiler: turns the readable source of the break menus
// (data/masterbin/brkbin.txt, whose top describes the form) into
// BRKBIN.BIN, the member of the MASTERBIN archive that the engine's break
// routine loads.  The layout is in layouts/include/qn/brkbin.h.
//
// The compiler checks what the break routine relies on: every menu with a
// title and its items, the standard menu's two toggle items at items 2 and
// 3, the extra items of the standard and tabbing menus, 16 statistics
// labels of at most 8 characters, one "{verb}" in the statistics title,
// statistics titles wide enough for the label lines,
// texts of printable characters that fit the screen, and a file of at most
// 1000 bytes.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct BrkbinResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

// The longest text of a menu, a title or a label line.
inline constexpr size_t kBrkbinTextMax = 60;

BrkbinResult compile_brkbin(std::string_view source);

}  // namespace qn::tools
