// Fuzzes the screen designer's message look-up: the input is taken as the
// bytes of PAINTERR.BIN as they were loaded (at most the 24576 bytes of
// the message buffer, or the 5000 of a help buffer), copied into a buffer
// of exactly that size so that the sanitizer sees any read past it, and
// every message number the entries name, and a few they do not, is looked
// up.
//
// What must hold: no read past the loaded bytes; a message found has 1 to
// 75 lines of at most 80 characters, none holding CR or LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "messages_find.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::design;
  const size_t loaded = std::min<size_t>(size, size > 0 && data[0] & 1 ? 5000 : 0x6000);
  std::vector<uint8_t> buffer(data, data + loaded);
  std::vector<uint16_t> numbers = {0, 1, 49, 94, 509, 527, 700, 65535};
  for (size_t e = kMsgEntriesAt; e + 2 <= loaded && numbers.size() < 200; e += kMsgEntryBytes)
    numbers.push_back(uint16_t(buffer[e] | buffer[e + 1] << 8));
  std::vector<std::string> lines;
  for (uint16_t n : numbers) {
    if (!find_message_lines(buffer.data(), buffer.size(), n, lines)) {
      if (!lines.empty()) std::abort();
      continue;
    }
    if (lines.empty() || lines.size() > kMsgMaxLines) std::abort();
    for (const std::string& l : lines)
      if (l.size() > kMsgMaxLine || l.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
