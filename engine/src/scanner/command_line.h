// The unread rest of the command line in CURRNT: the characters left from
// the scan position, kept inside the line's 140 bytes however the
// position and the count stand.  The one place that reads it so.
#pragma once
#include <cstdint>
#include <string>

#include "qn/blocks/currnt.h"

namespace qn::scan {

// The rest of the line; with `before` = 1 it starts one character before
// the scan position and is one character longer (the form a command hands
// on with its leading separator).
inline std::string rest_of_line(int32_t before = 0) {
  const int32_t room = static_cast<int32_t>(currnt::COMMAND_LINE.len);
  int32_t start = currnt::SCAN_POSITION.get() - before;
  int32_t length = currnt::CHARS_LEFT.get() + before;
  if (start < 0) start = 0;
  if (start > room) start = room;
  if (length < 0) length = 0;
  if (length > room - start) length = room - start;
  return std::string(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()) + start, static_cast<size_t>(length));
}

}  // namespace qn::scan
