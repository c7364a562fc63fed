// Shared by the expression compiler and evaluator.
#pragma once
#include <cstdint>
#include <string>

#include "qn/blocks/recdes.h"
#include "qn/commons.h"

namespace qn::expr {

// What a field's descriptor says about its value.
struct FieldInfo {
  int32_t number = 0;
  int16_t segment = 0;
  int16_t type = 0;     // 1 I, 2 F, 3 D/P, 5 Z, 6 A, 7 U
  int16_t length = 0;   // internal length
  uint16_t position = 0;  // record position (LINREC, DATREC)
  int16_t conversion = 0;
};

inline FieldInfo field_info(int32_t n) {
  FieldInfo f;
  f.number = n;
  f.segment = recdes::FIELD_SEGMENT.at(uint32_t(n)).get();
  f.type = recdes::FIELD_TYPE.at(uint32_t(n)).get();
  f.length = recdes::FIELD_LENGTH.at(uint32_t(n)).get();
  f.position = uint16_t(recdes::FIELD_POSITION.at(uint32_t(n)).get());
  f.conversion = recdes::FIELD_CONVERSION.at(uint32_t(n)).get();
  return f;
}

// The date-format code in a date field's conversion word (the word's high
// bit marks a field whose format is a date).
inline constexpr uint16_t kDateCodeBits = 0x3F;

// Numeric types compute in double; every other type is text.
inline bool numeric_type(int type) { return type >= 1 && type <= 3; }

// Bit n (from 1; bit 1 the high bit of byte 0) of a map.
inline bool map_bit(const uint8_t* map, int32_t n) {
  return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0;
}
inline void set_map_bit(uint8_t* map, int32_t n, bool on) {
  if (n < 1) return;
  uint8_t m = uint8_t(0x80 >> ((n - 1) % 8));
  if (on)
    map[(n - 1) / 8] |= m;
  else
    map[(n - 1) / 8] &= uint8_t(~m);
}

}  // namespace qn::expr
