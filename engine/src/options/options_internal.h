// Shared inside QNCORE by the options, the CVT vector and the user
// libraries: the start-up command text as the options see it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qn/mem.h"

namespace qn::opts {

// The text lies in the first 4096 bytes of BINS2 (a length byte, the text,
// 10 zero bytes); words the options add must leave room for the zeros.
inline constexpr size_t kTrailingZeros = 10;
inline constexpr size_t kTextRoom = 4096 - 1 - kTrailingZeros;

class CommandText {
 public:
  explicit CommandText(uint8_t* base);
  // The text (from byte 1 of the area to its first zero byte).
  std::string_view view() const;
  char* chars() const { return reinterpret_cast<char*>(base_ + 1); }
  // The value at a position: up to the next blank, comma or the end, at
  // most max characters.
  std::string value_at(size_t at, size_t max) const;
  // The full length of the value at a position.
  size_t value_length(size_t at) const;
  // Appends words (the length byte keeps the low 8 bits, as the start-up
  // writes it); refused when the area would overflow.
  void append(std::string_view words);
  // Overwrites characters in place.
  void overwrite(size_t at, std::string_view with);

 private:
  uint8_t* base_;
  size_t length_ = 0;
};

void check_command(uint8_t* base);

// The DEVICE= and COMMCFG= areas (made on first use).
void net_areas_ready();
farptr device_value();
farptr config_value();

}  // namespace qn::opts
