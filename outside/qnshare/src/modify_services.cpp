// The record layer's compile-time services for the MODIFY parser: the
// case-name reference table (CASELG), user subroutines (LNKXTM), input
// ddnames (SETFIL), TYPE and screen text lines (SUBTP1) and form field
// entries (SETELM).  The contracts are in qn/expressions.h.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/expressions.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/qualified_names.h"
#include "qn/recio.h"

using namespace qn;

namespace {

constexpr int32_t kGrowth = 64;

// Clips the word to eight bytes less than the field, so at least eight blanks always follow it,
// and records the clipped length.
void set_current_word(const std::string& w) {
  uint8_t* out = currnt::CURRENT_WORD.ptr();
  const size_t n = std::min<size_t>(w.size(), currnt::CURRENT_WORD.len - 8);
  std::memset(out, ' ', currnt::CURRENT_WORD.len);
  std::memcpy(out, w.data(), n);
  currnt::WORD_LENGTH.put(int32_t(n));
}

}  // namespace

// Looks the name up by a linear scan and appends it when absent; status is 0 in both cases. The
// compare and the copy take the full entry width, so the caller must pass a name padded to
// CASE_NAME_REF_BYTES.
QN_EXPORT void CASELG(const uint8_t* name, int32_t* status) {
  *status = 0;
  const uint32_t entry = crtstr::CASE_NAME_REF_BYTES;
  int32_t count = std::max<int32_t>(0, crtstr::CASE_NAME_REFS.get());
  int32_t capacity = std::max<int32_t>(0, crtstr::CASE_NAME_REF_CAPACITY.get());
  uint32_t table = crtstr::CASE_NAME_REF_ADDRESS.get();
  // Without a table the stored counts mean nothing; zeroing both makes the count equal the
  // capacity, which forces the first allocation below.
  if (table == 0) count = capacity = 0;
  // Keeps the scan and the append inside the allocated block even if the stored count exceeds the
  // capacity.
  count = std::min(count, capacity);
  for (int32_t i = 0; i < count; ++i)
    if (std::memcmp(ia::ptr(table + entry * uint32_t(i), entry), name, entry) == 0) return;
  // A full table moves to a block 64 entries larger: the first name allocates 64, the 65th
  // distinct name makes it 128.
  if (count == capacity) {
    int32_t size = int32_t(entry) * (capacity + kGrowth), address = 0, rc = 0;
    YGETCR(&size, &address, &rc);
    // Nothing has been stored yet, so after a failed allocation the old table and its counts still
    // hold.
    if (rc != 0 || address == 0) {
      *status = expr::kNoMemory;
      return;
    }
    uint8_t* grown = ia::ptr(uint32_t(address), uint32_t(size));
    std::memset(grown, ' ', size_t(size));
    if (table != 0 && capacity > 0) {
      std::memcpy(grown, ia::ptr(table, entry * uint32_t(capacity)), entry * size_t(capacity));
      // The old block is given back with the size it was allocated with, so this must come before
      // capacity is raised.
      int32_t old_size = int32_t(entry) * capacity, old = int32_t(table);
      YFRECR(&old_size, &old, &rc);
    }
    table = uint32_t(address);
    capacity += kGrowth;
    crtstr::CASE_NAME_REF_ADDRESS.put(table);
    crtstr::CASE_NAME_REF_CAPACITY.put(capacity);
  }
  std::memcpy(ia::ptr(table + entry * uint32_t(count), entry), name, entry);
  crtstr::CASE_NAME_REFS.put(count + 1);
}

// No module is ever loaded because a procedure names it: a subroutine is
// never found.
QN_EXPORT void LNKXTM(const uint8_t* name, uint32_t* address, const void* unused1, const void* unused2) {
  *address = 0;
}

// Tests the ddname by opening it for reading. rc starts at 1, so an OPEN that leaves it unset
// counts as a failure.
QN_EXPORT void SETFIL(const uint8_t* ddname, int32_t* status) {
  const int16_t read = 1;
  int16_t rc = 1;
  OPEN(ddname, &read, &rc);
  *status = rc == 0 ? 0 : 1;
}

// Turns a text line with <field> markers into a sequence of text and field items. On entry
// *out_length is the room in out, on return the bytes used; on an error it is 0 and out is
// untouched.
QN_EXPORT void SUBTP1(const uint8_t* text, const int32_t* length, uint8_t* out, int32_t* out_length, int32_t* status) {
  *status = 0;
  const int32_t capacity = std::max<int32_t>(0, *out_length);
  const std::string line(reinterpret_cast<const char*>(text), size_t(std::max<int32_t>(0, *length)));
  std::string items;
  std::string pending;
  // A text item is a code, a length byte and the characters, so long text is split at 255: 600
  // characters give items of 255, 255 and 90.
  auto flush = [&]() {
    for (size_t at = 0; at < pending.size(); at += 255) {
      const size_t n = std::min<size_t>(255, pending.size() - at);
      items += char(expr::kItemText);
      items += char(n);
      items.append(pending, at, n);
    }
    pending.clear();
  };
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c != '<') {
      pending += c;
      ++i;
      continue;
    }
    // A doubled "<<" stands for one literal "<".
    if (i + 1 < line.size() && line[i + 1] == '<') {
      pending += '<';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < line.size() && line[j] != '>' && line[j] != ' ' && line[j] != '<') ++j;
    std::string name = line.substr(i + 1, j - i - 1);
    // A "<" with no name after it, as before a blank, a ">" or the end of the line, stays ordinary
    // text.
    if (name.empty()) {
      pending += c;
      ++i;
      continue;
    }
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // "D.SALARY" gives display 1 and looks up SALARY; "T.SALARY" and plain "SALARY" both give 2. A
    // bare "D." is looked up as a name itself.
    uint8_t display = 2;
    std::string field = name;
    if (field.size() > 2 && (field.compare(0, 2, "D.") == 0 || field.compare(0, 2, "T.") == 0)) {
      if (field[0] == 'D') display = 1;
      field = field.substr(2);
    }
    const int32_t flags = 1, first = 1, count = recdes::FIELD_COUNT.get(), len = int32_t(field.size());
    const int32_t n = count > 0 && len <= 66
                          ? QLKPXA(&flags, &first, &count, reinterpret_cast<const uint8_t*>(field.data()), &len)
                          : 0;
    if (n <= 0) {
      // Leaves the uppercased name, prefix included, as the current word.
      set_current_word(name);
      *status = expr::kBadField;
      *out_length = 0;
      return;
    }
    // Text gathered so far must go out before the field item, or the items would be out of line
    // order.
    flush();
    const int16_t width = recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(n)).get();
    uint8_t item[expr::FIELD_ITEM_BYTES] = {};
    expr::ITEM_CODE.set(item, expr::kItemField);
    expr::ITEM_DISPLAY.set(item, display);
    expr::ITEM_FIELD.set(item, int16_t(n));
    expr::ITEM_WIDTH.set(item, width);
    items.append(reinterpret_cast<const char*>(item), sizeof item);
    // Only a closing ">" is consumed; a blank or "<" that ended the name is read again as text or
    // as the next marker.
    i = j < line.size() && line[j] == '>' ? j + 1 : j;
  }
  flush();
  // A zero byte ends the items, then zeros pad to a multiple of four: "HI" takes 4 bytes, 5 with
  // the end, 8 padded.
  items += char(0);
  while (items.size() % 4) items += char(0);
  if (int32_t(items.size()) > capacity) {
    *status = msgno::WORK_AREA_NO_MEMORY;
    *out_length = 0;
    return;
  }
  std::memcpy(out, items.data(), items.size());
  *out_length = int32_t(items.size());
}

namespace {

// The column after the entries before `position` of a FIXFORM list: each
// field takes its width (its display length when the entry gives none),
// a move goes forward or back (never before the first column), the next
// record starts again at the first column.
int32_t column_before(const uint8_t* list, int32_t position) {
  int32_t column = 0;
  // Entries are pairs of halfwords and position is the 1-based halfword of the next one, so
  // position 5 walks the entries at 1 and 3.
  for (int32_t at = 1; at + 1 < position; at += 2) {
    const int16_t code = ld<int16_t>(list + 2 * uint32_t(at - 1));
    const int16_t second = ld<int16_t>(list + 2 * uint32_t(at));
    if (code == ctlstr::FORM_COLUMN_MOVE) {
      column = std::max(0, column + second);
    } else if (code == ctlstr::FORM_NEXT_RECORD) {
      column = 0;
    } else if (code >= 1 && code <= recdes::FIELD_COUNT.get() && code < ctlstr::FORM_GROUP_END) {
      column += second > 0 ? second : recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(code)).get();
    }
  }
  return column;
}

}  // namespace

// Checks one entry and stores it at *position, which moves on by two halfwords only on success; a
// refused entry leaves list and position unchanged.
QN_EXPORT void SETELM(uint8_t* list, int32_t* position, const int32_t* field, const int32_t* second, int32_t* status) {
  *status = 0;
  if (*position < 1) {
    *status = expr::kBadField;
    return;
  }
  // Byte offset of the 1-based halfword: position 3 gives 4.
  const uint32_t at = 2 * uint32_t(*position - 1);
  int16_t code = 0, word = 0;
  if (*field == ctlstr::FORM_COLUMN_MOVE || *field == ctlstr::FORM_NEXT_RECORD) {
    const int32_t move = *field == ctlstr::FORM_COLUMN_MOVE ? *second : 0;
    // Only the right edge is checked against the current column; a move back past the first column
    // is accepted, as column_before stops at 0.
    if (move < -ctlstr::FIXED_RECORD_COLUMNS || move > ctlstr::FIXED_RECORD_COLUMNS ||
        column_before(list, *position) + move > ctlstr::FIXED_RECORD_COLUMNS) {
      *status = expr::kNotPlaced;
      return;
    }
    code = int16_t(*field);
    word = int16_t(move);
  } else {
    // A negative field number asks for a fixed-column entry, and its sign is dropped before
    // storing.
    const bool fixed = *field < 0;
    const int32_t f = fixed ? -*field : *field;
    if (f < 1 || f > recdes::FIELD_COUNT.get()) {
      *status = expr::kBadField;
      return;
    }
    // The list's codes from 2000 on are its control entries.
    if (f >= ctlstr::FORM_GROUP_END) {
      *status = expr::kNotPlaced;
      return;
    }
    if (fixed) {
      // The field's columns lie inside the record the reader holds.
      const int32_t width = *second > 0 ? *second : recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(f)).get();
      if (*second < 0 || width < 1 || column_before(list, *position) + width > ctlstr::FIXED_RECORD_COLUMNS) {
        *status = expr::kNotPlaced;
        return;
      }
      code = int16_t(f);
      // The given width is stored, not the resolved one; a 0 is resolved to the display length
      // again by column_before.
      word = int16_t(*second);
    } else {
      // For a positive field number any nonzero second value selects the prompted code, and the
      // value itself goes in the second halfword.
      code = int16_t(*second != 0 ? f + ctlstr::FORM_PROMPTED : f);
      word = int16_t(*second);
    }
  }
  st<int16_t>(list + at, code);
  st<int16_t>(list + at + 2, word);
  *position += 2;
}
