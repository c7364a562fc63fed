#include "messages_find.h"

namespace qn::design {

namespace {

uint32_t word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

bool find_message_lines(const uint8_t* b, size_t loaded, uint16_t number, std::vector<std::string>& lines) {
  lines.clear();
  if (b == nullptr || loaded < kMsgEntriesAt) return false;
  const uint32_t count = word(b + kMsgCountAt) | word(b + kMsgCountAt + 2) << 16;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = kMsgEntriesAt + size_t(i) * kMsgEntryBytes;
    // The entries end with the bytes loaded.
    if (e + kMsgEntryBytes > loaded) return false;
    if (word(b + e) != number) continue;
    size_t at = word(b + e + 2);
    uint32_t n = word(b + e + 4);
    if (n == 0) return false;
    if (n > kMsgMaxLines) n = kMsgMaxLines;
    for (uint32_t k = 0; k < n; ++k) {
      if (at >= loaded) {
        lines.clear();
        return false;
      }
      if (b[at] == '\t') ++at;
      std::string l;
      while (at < loaded && b[at] != '\r' && b[at] != '\n' && l.size() < kMsgMaxLine) l.push_back(char(b[at++]));
      // The character that ends the line (its CR or LF, or the 81st) must
      // lie inside the bytes loaded, else the text runs past them.
      if (at >= loaded) {
        lines.clear();
        return false;
      }
      ++at;
      while (at < loaded && (b[at] == '\r' || b[at] == '\n')) ++at;
      lines.push_back(std::move(l));
    }
    return true;
  }
  return false;
}

}  // namespace qn::design
