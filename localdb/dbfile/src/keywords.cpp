// Look-ups in the master keyword table and its MASDES layout.
#include "qn/dbfile/keywords.h"

#include <cstring>
#include <string>

#include "qn/bytes.h"
#include "qn/dbfile/fsize.h"

namespace qn::dbfile {

// Compares the word exactly, case included, with every name a row carries, so an alias finds the
// same row as the main name. Rows are tried in table order and the first match wins; nullptr means
// no row has it.
const KeywordRow* find_keyword(std::string_view word) {
  for (const KeywordRow& row : kKeywordRows)
    for (uint8_t i = 0; i < row.count; ++i)
      if (word == row.names[i]) return &row;
  return nullptr;
}

// Looks at the first name of each row only, so a word that find_keyword would match as a later
// name gives nullptr here.
const KeywordRow* keyword_row(std::string_view first) {
  for (const KeywordRow& row : kKeywordRows)
    if (first == row.names[0]) return &row;
  return nullptr;
}

// Returns the slot number counted from 1, which leaves 0 free to mean not found. An empty alias is
// skipped, or an empty word would match the first slot without one.
int find_dba_keyword(std::string_view word) {
  for (uint32_t k = 0; k < kDbaSlotCount; ++k)
    if (word == kDbaSlots[k].name || (kDbaSlots[k].alias[0] && word == kDbaSlots[k].alias)) return int(k + 1);
  return 0;
}

namespace {

// Text longer than n is cut, and no terminator is written.
void blank_padded(uint8_t* to, const char* text, size_t n) {
  std::memset(to, ' ', n);
  std::memcpy(to, text, std::min(std::strlen(text), n));
}

// Defines the keywords of one table as fields, one after another, into
// MASDES from `first`.
void define_table(uint8_t* masdes, uint32_t first, const KeywordSlot* slots, uint32_t count) {
  // Each table starts again at 0; the one variable is handed to every FLDADD call, so positions
  // run on within a table, not across tables.
  uint32_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t name[12], format[8];
    blank_padded(name, slots[k].name, 12);
    blank_padded(format, slots[k].format, 8);
    uint8_t* d = masdes + first + FD_BYTES * k;
    FLDADD(d, name, format, 0, 0, local_fsize, &offset);
    if (slots[k].alias[0]) blank_padded(d + FD_ALIAS, slots[k].alias, 12);
    st<int16_t>(d + MASDES_LEVEL, slots[k].level);
  }
}

}  // namespace

void build_masdes(uint8_t* masdes) {
  define_table(masdes, MASDES_DBA_FIRST, kDbaSlots, kDbaSlotCount);
  st<int32_t>(masdes + MASDES_DBA_COUNT, int32_t(kDbaSlotCount));
  define_table(masdes, MASDES_FIRST, kMasterSlots, kMasterSlotCount);
  st<int32_t>(masdes + MASDES_COUNT, int32_t(kMasterSlotCount));
}

}  // namespace qn::dbfile
