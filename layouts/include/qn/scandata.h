// SCANDATA.BIN: the words and texts of SCAN and BROWSE, compiled from
// data/scandata.txt by tools/qnscanc and read whole by the record-browsing
// library's SDLOAD.  Every number is an unsigned 16-bit little-endian
// word; every offset counts from the first byte of the file.
//
//   byte 0   +----------------------------------------------+
//            | 15 header words (offsets, two counts)        |
//   byte 30  +----------------------------------------------+
//            | signature "SCANSIGNATURE 12-04-91" (22)      |  <- word 0
//            | relation items, 2 characters each (2 .. 10)  |  <- word 1
//            | counted texts: title, waiting, corner,       |  <- words 2-6
//            |   layout, prompt (length byte, characters)   |
//            | rule, above and marker characters (1 each)   |  <- words 7-9
//            | key legend 1, 7-character entries            |  <- word 10
//            | key legend 2, 7-character entries            |  <- word 12
//            | entry table: 48 offsets, entry N at N - 1    |  <- word 14
//            | the entries: counted texts (0-127)           |
//            +----------------------------------------------+  <= 2000 bytes
//
// Words 11 and 13 are the entry counts of the two legends themselves.
// Entry 48 is the subcommand keyword table: its length byte is 0 and the
// 38 blank-padded 8-character words (304 bytes) follow it.
#pragma once
#include <cstdint>

namespace qn::scandata {

inline constexpr char kFileName[] = "SCANDATA.BIN";
inline constexpr char kSignature[] = "SCANSIGNATURE 12-04-91";
inline constexpr uint32_t kSignatureBytes = 22;
inline constexpr uint32_t kMaxBytes = 2000;
inline constexpr uint32_t kHeaderWords = 15;
inline constexpr uint32_t kHeaderBytes = 2 * kHeaderWords;

// Header word numbers.
enum Word : uint32_t {
  SIGNATURE = 0,
  RELATIONS = 1,
  TITLE = 2,
  WAITING = 3,
  CORNER = 4,
  LAYOUT = 5,
  PROMPT = 6,
  RULE = 7,
  ABOVE = 8,
  MARKER = 9,
  LEGEND = 10,
  LEGEND_COUNT = 11,
  SCREENING_LEGEND = 12,
  SCREENING_LEGEND_COUNT = 13,
  ENTRIES = 14,
};

// Relation items k = 2 .. 10 (the function keys F2 .. F10).
inline constexpr uint32_t kFirstRelationItem = 2;
inline constexpr uint32_t kLastRelationItem = 10;
inline constexpr uint32_t kLegendEntryBytes = 7;

inline constexpr uint32_t kEntries = 48;
inline constexpr uint32_t kMaxEntryText = 127;
// Entries 4-8 are shown on the message line from column 9.
inline constexpr uint32_t kMaxMessageLineEntry = 62;
inline constexpr uint32_t kMaxMessageEntry = 100;

// Entry numbers the code names.
inline constexpr int16_t kSwitchValues = 45;  // "OFF ON  ": 0 first, then 1
inline constexpr int16_t kKeywords = 48;
inline constexpr uint32_t kKeywordCount = 38;
inline constexpr uint32_t kKeywordBytes = 8;

}  // namespace qn::scandata
