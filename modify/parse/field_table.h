// The field table of one CRTFORM screen (its layout is drawn in
// qn/blocks/crtfields.h): built from the fields the row reader found in
// the stored screen, read by the element builder, released when the
// statement ends.
#pragma once
#include <cstdint>

#include "rows.h"

namespace qn::modify::forms {

class FieldTable {
 public:
  FieldTable() = default;
  FieldTable(const FieldTable&) = delete;
  FieldTable& operator=(const FieldTable&) = delete;
  ~FieldTable() { release(); }

  // Fills the table from the screen's fields; false when no memory block
  // can be had for it.
  bool build(const Screen& screen);
  void release();

  int32_t count() const { return count_; }
  // Entry k (from 1); null past the count.
  const uint8_t* entry(int32_t k) const;

 private:
  bool append(int16_t number, const Field* field);
  int32_t address_ = 0, bytes_ = 0, count_ = 0;
};

}  // namespace qn::modify::forms
