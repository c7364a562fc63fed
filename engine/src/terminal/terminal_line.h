// One line of QNCORE's own text on the terminal, through TERMOT (the
// text's first character is its carriage control).
#pragma once
#include <cstdint>
#include <string_view>

#include "qn/terminal.h"

namespace qn::term {

inline void write_line(const void* text, int length) {
  const int16_t n = static_cast<int16_t>(length < 0 ? 0 : length);
  int16_t status = 0;
  TERMOT(&n, static_cast<const uint8_t*>(text), &status);
}

inline void write_line(std::string_view text) { write_line(text.data(), static_cast<int>(text.size())); }

}  // namespace qn::term
