// The screen designer's message compiler: turns data/painterr.txt (its top
// describes the form) into PAINTERR.BIN, the message file the designer
// loads whole: 16 bytes it does not read (here a name), the 32-bit entry
// count at byte 16, then one 6-byte entry per message (16-bit number,
// 16-bit offset of its text from the start of the file, 16-bit line
// count), then the texts, every line ended by CR LF.  All numbers are
// little-endian.
//
// A line of a message may take a text of BROWSE's menu texts by its list
// and entry, so that the keywords of browse forms the designer writes are
// the very words BROWSE reads: they are written once, in qnrecbrw.txt.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

inline constexpr uint32_t kPaintCountAt = 16;
inline constexpr uint32_t kPaintEntriesAt = 20;
inline constexpr uint32_t kPaintEntryBytes = 6;
// The designer loads at most this much of the file, and takes at most 75
// lines of 80 characters of a message.
inline constexpr uint32_t kPaintMaxBytes = 0x6000;
inline constexpr uint32_t kPaintMaxLines = 75;
inline constexpr uint32_t kPaintMaxLine = 80;

struct PaintTextResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

// `browse_lists` are the texts of qnrecbrw.txt by list and entry
// (read_browse_lists).
PaintTextResult compile_paint_texts(std::string_view source, const std::vector<std::vector<std::string>>& browse_lists);

// A message of a compiled file as the designer finds it: the first entry
// of that number, its lines (without CR LF); false when there is none.
bool find_paint_message(const std::vector<uint8_t>& file, uint16_t number, std::vector<std::string>& lines);

}  // namespace qn::tools
