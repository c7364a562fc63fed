// A field's value as it is shown: the value at the field's position in a
// record area (the transaction's LINREC or the database's DATREC), edited
// with the field's display format through FCV; texts and alphanumeric
// fields stand as they are kept.  Empty for a field number outside the
// description or a field without a place.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/format.h"

namespace qn {

inline std::string field_text(int32_t n, const uint8_t* record) {
  if (n < 1 || n > recdes::FIELD_COUNT.get()) return {};
  const uint8_t* d = block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)), recdes::DESCRIPTOR_BYTES);
  const int16_t type = ld<int16_t>(d, recdes::DESCRIPTOR_TYPE);
  const int16_t size = ld<int16_t>(d, recdes::DESCRIPTOR_LENGTH);
  const int16_t at = ld<int16_t>(d, recdes::DESCRIPTOR_POSITION);
  if (size <= 0 || at < 0) return {};
  if (type >= 5) return std::string(reinterpret_cast<const char*>(record + at), size_t(size));
  std::string format(reinterpret_cast<const char*>(d + recdes::DESCRIPTOR_FORMAT), recdes::FORMAT_BYTES);
  format.erase(format.find_last_not_of(' ') + 1);
  const std::string text = "(" + format + ")";
  uint8_t value[8] = {};
  std::memcpy(value, record + at, std::min<size_t>(8, size_t(size)));
  uint8_t out[160];
  int16_t length = sizeof out;
  int16_t mode = 1;
  const int16_t count = 1;
  FCV(&count, value, &length, out, reinterpret_cast<const uint8_t*>(text.c_str()), &mode);
  return std::string(reinterpret_cast<const char*>(out), size_t(std::clamp<int16_t>(length, 0, 160)));
}

}  // namespace qn
