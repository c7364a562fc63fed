// The preset-text compiler: turns the readable source of the preset
// tables (data/masterbin/qnautdat.txt, whose top describes the form) into
// QNAUTDAT.BIN, the text table the engine's preset-text reader loads from
// the MASTERBIN archive.
//
// The table: a 16-bit group count G, G 16-bit offsets of the groups'
// indexes, per group its texts' 16-bit offsets and then the offset 0xFFFF
// (so that an item past the group's end reads no text), the texts ended by
// a zero byte; all little-endian, offsets from the table's start.
//
// The compiler checks what the reader relies on: the nine groups in the
// order the engine numbers them, texts of printable characters of at most
// 80 of them, and a table that fits the reader's 25000-byte area.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct AutdatResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

inline constexpr size_t kAutdatTextMax = 80;
inline constexpr size_t kAutdatBytesMax = 25000;

// The groups in the engine's order (group index 0 first).
inline constexpr const char* kAutdatGroups[] = {"AUTSEG", "AUTUNQ",  "AUTKYL",  "AUTMTCH", "AUTGEN",
                                                "QNMALKC", "QNMALKS", "AUTCTL", "AUTSCR"};

AutdatResult compile_autdat(std::string_view source);

}  // namespace qn::tools
