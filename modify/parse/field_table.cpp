// The CRTFORM field table in an engine memory block.
#include "field_table.h"

#include <algorithm>
#include <cstring>

#include "qn/blocks/crtfields.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"

namespace qn::modify::forms {

namespace cf = qn::crtfields;

// The members go back to zero, so a second call, such as the destructor's after an explicit
// release, does nothing.
void FieldTable::release() {
  if (address_ != 0) {
    int32_t rc = 0;
    YFRECR(&bytes_, &address_, &rc);
  }
  address_ = bytes_ = count_ = 0;
}

// The pointer holds only until the table is next built or released, since growth moves the entries
// to another block.
const uint8_t* FieldTable::entry(int32_t k) const {
  if (k < 1 || k > count_ || address_ == 0) return nullptr;
  return ia::ptr(uint32_t(address_) + cf::ENTRY_BYTES * uint32_t(k - 1), cf::ENTRY_BYTES);
}

// Adds one entry at the end; a null field makes a bare entry with a blank name, as used for
// LINE_END. When no block can be had, the old block and its entries stay as they were, because the
// new one is obtained before the old is freed.
bool FieldTable::append(int16_t number, const Field* field) {
  const int32_t needed = (count_ + 1) * int32_t(cf::ENTRY_BYTES);
  if (needed > bytes_) {
    // The first block holds 290 entries; a full one gives way to a larger
    // block, the entries copied over.
    int32_t size = address_ == 0 ? cf::FIRST_ENTRIES * int32_t(cf::ENTRY_BYTES)
                                 : bytes_ + 3 * count_ + cf::GROWTH_BYTES;
    size = std::max(size, needed);
    int32_t at = 0, rc = 0;
    YGETCR(&size, &at, &rc);
    if (rc != 0 || at == 0) return false;
    if (address_ != 0) {
      std::memcpy(ia::ptr(uint32_t(at), uint32_t(bytes_)), ia::ptr(uint32_t(address_), uint32_t(bytes_)),
                  size_t(count_) * cf::ENTRY_BYTES);
      int32_t old_rc = 0;
      YFRECR(&bytes_, &address_, &old_rc);
    }
    address_ = at;
    bytes_ = size;
  }
  uint8_t* e = ia::ptr(uint32_t(address_) + cf::ENTRY_BYTES * uint32_t(count_), cf::ENTRY_BYTES);
  // The whole entry is zeroed before the name is blanked, as the name lies inside it.
  std::memset(e, 0, cf::ENTRY_BYTES);
  cf::FIELD_NUMBER.set(e, number);
  std::memset(e + cf::NAME, ' ', cf::NAME_BYTES);
  if (field != nullptr) {
    const bool shown_only = field->use == Use::Display;
    // The DISPLAY_ONLY offset marks a shown-only field while leaving room to count repeats above
    // it.
    cf::REPEAT_COUNT.set(e, int16_t(shown_only ? cf::DISPLAY_ONLY + 1 : 1));
    std::memcpy(e + cf::NAME, field->name.data(), std::min<size_t>(field->name.size(), cf::NAME_BYTES));
    cf::ATTRIBUTE.set(e, field->attribute);
    cf::USE.set(e, uint8_t(shown_only ? 'D' : field->use == Use::Turnaround ? 'T' : ' '));
  }
  ++count_;
  return true;
}

// With input fields 7, 7, 9 on one row and 9 on the next, the entries are 7 (count 2), 9,
// LINE_END, 9, LINE_END. Rows without fields get no entry of their own. A screen without fields
// gives an empty table and true.
bool FieldTable::build(const Screen& screen) {
  release();
  int row = -1;
  const Field* last = nullptr;
  for (const Field& f : screen.fields) {
    if (row >= 0 && f.row != row) {
      if (!append(cf::LINE_END, nullptr)) return false;
      // Forgetting the last field keeps a repeat from being counted across a row's end.
      last = nullptr;
    }
    row = f.row;
    // The same field met again at once counts once more.
    if (last != nullptr && last->number == f.number && last->use == f.use && f.number > 0) {
      uint8_t* e = ia::ptr(uint32_t(address_) + cf::ENTRY_BYTES * uint32_t(count_ - 1), cf::ENTRY_BYTES);
      cf::REPEAT_COUNT.set(e, int16_t(cf::REPEAT_COUNT.get(e) + 1));
      continue;
    }
    if (!append(int16_t(f.number), &f)) return false;
    last = &f;
  }
  if (row >= 0 && !append(cf::LINE_END, nullptr)) return false;
  return true;
}

}  // namespace qn::modify::forms
