// The keywords of master files, compiled at build time from
// data/masterkeys.txt by tools/qnkeyc: the one table that every reader and
// writer of masters uses.
//
// A row is one keyword: its first name is the one a writer writes, and a
// reader accepts every name of the row.  The row's slot is the descriptor
// of the master keyword table that its value is parsed into (0: a keyword
// whose value is read and not kept).  The 24 slots and the six DBA
// keywords are also laid out as field descriptors in MASDES (build_masdes):
//
//   MASDES 0-3        32-bit count of master keywords (24)
//   MASDES 4 + 72(k-1) descriptor of slot k: name at 0, long form (alias)
//                     at 12, format at 24, the record level at word 40,
//                     the rest as the field definer sets it, with the value
//                     positions following one another from 0
//   MASDES 1804-1807  32-bit count of DBA keywords (6)
//   MASDES 1808 + 72(k-1) DBA keyword k, built the same way (word 40 is 0)
#pragma once
#include <cstdint>
#include <string_view>

namespace qn::dbfile {

struct KeywordSlot {
  const char* name;
  const char* alias;  // "" for none
  const char* format;
  uint8_t level;      // 1 file, 2 segment, 3 field, 5 DEFINE; 0 for DBA keywords
};

inline constexpr uint32_t kMaxKeywordNames = 4;
struct KeywordRow {
  uint8_t slot;   // 1-24, or 0
  uint8_t level;
  uint8_t count;  // names in the row
  const char* names[kMaxKeywordNames];
  const char* first() const { return names[0]; }
};

inline constexpr uint32_t kMasterSlotCount = 24;
inline constexpr uint32_t kDbaSlotCount = 6;
inline constexpr uint32_t kKeywordRowCount = 27;

extern const KeywordSlot kMasterSlots[kMasterSlotCount];
extern const KeywordSlot kDbaSlots[kDbaSlotCount];
extern const KeywordRow kKeywordRows[kKeywordRowCount];

// Level codes of the records of a master.
inline constexpr uint8_t LEVEL_FILE = 1;
inline constexpr uint8_t LEVEL_SEGMENT = 2;
inline constexpr uint8_t LEVEL_FIELD = 3;
inline constexpr uint8_t LEVEL_DEFINE = 5;

// The row one of whose names is exactly `word` (case counts); nullptr when
// none is.
const KeywordRow* find_keyword(std::string_view word);

// The row whose first name is `first` (for writers and for the reader's
// own use of a keyword); nullptr when none is.
const KeywordRow* keyword_row(std::string_view first);

// The DBA keyword (1-6) named `word` by its name or alias; 0 when none is.
int find_dba_keyword(std::string_view word);

// MASDES layout.
inline constexpr uint32_t MASDES_BYTES = 2330;
inline constexpr uint32_t MASDES_COUNT = 0;
inline constexpr uint32_t MASDES_FIRST = 4;
inline constexpr uint32_t MASDES_DBA_COUNT = 1804;
inline constexpr uint32_t MASDES_DBA_FIRST = 1808;
inline constexpr uint32_t MASDES_LEVEL = 40;

// Lays the two keyword tables out in a MASDES image of MASDES_BYTES bytes
// (the bytes outside the tables are left as they are).
void build_masdes(uint8_t* masdes);

}  // namespace qn::dbfile
