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
// ... and at most this much of a help file (PAINTHP.BIN, RPAINTHP.BIN).
inline constexpr uint32_t kPaintHelpMaxBytes = 5000;
inline constexpr uint32_t kPaintMaxLines = 75;
inline constexpr uint32_t kPaintMaxLine = 80;

struct PaintTextResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

// What is compiled: the message file, whose keywords are checked against
// BROWSE's texts and the master-file keywords, or one of the two help
// files, whose source says which of its texts go into which file
// ("file PAINTHP", "file RPAINTHP", "file both"; both until said).
enum class PaintFile { Messages, PaintHelp, RpaintHelp };

// `browse_lists` are the texts of qnrecbrw.txt by list and entry
// (read_browse_lists).  In the message file (when it holds them):
//   509/1 = 527/1 = list 11 entry 31 (a form's header), 527/3 = entry 32
//   (its start line), 509/9 = "-*" and entry 44 (its title line) with
//   nothing but blanks after it, 509/7 = 527/7 beginning with "-*" (the
//   temporary-field line), 527/2 = "TYPE" (the status-area word the
//   reader looks for), 509/2 other than 509/1;
//   message 700 (the master-file writer's keyword lines): every word
//   before a "=" a keyword of a master file in the form written first
//   (FILENAME, not FILE).
// Every text lies inside the bytes the designer loads of the file.
// The master-file keywords of data/masterkeys.txt: the name each "row"
// line gives first (the one writers write) and the others it lists.
struct MasterKeywords {
  std::vector<std::string> first, other;
};
MasterKeywords read_master_keywords(std::string_view masterkeys_source);

PaintTextResult compile_paint_texts(std::string_view source, const std::vector<std::vector<std::string>>& browse_lists,
                                    PaintFile file = PaintFile::Messages, const MasterKeywords& master = {});

// A message of a compiled file as the designer finds it: the first entry
// of that number, its lines (without CR LF); false when there is none.
bool find_paint_message(const std::vector<uint8_t>& file, uint16_t number, std::vector<std::string>& lines);

}  // namespace qn::tools
