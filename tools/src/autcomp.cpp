/*
 * Turns the text source into the table in two passes: the first reads every line and gathers
 * errors under their line numbers, the second lays out the bytes. The texts pass between them as
 * one list per section, so the second pass may run only when the first found no error. All sizes
 * are summed before a byte is written, which fixes where the indexes end and the texts begin.
 */
#include "autcomp.h"

#include <string>

namespace qn::tools {
namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

AutdatResult compile_autdat(std::string_view source) {
  AutdatResult r;
  constexpr size_t kGroups = sizeof kAutdatGroups / sizeof kAutdatGroups[0];
  std::vector<std::vector<std::string>> texts;
  std::vector<std::string> names;
  int line_no = 0;
  size_t at = 0;
  // A source that ends in a newline yields one more, empty line here, which is skipped like other
  // empty lines.
  while (at <= source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string line(source.substr(at, end - at));
    at = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') {
      if (end == source.size()) break;
      continue;
    }
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos || line.find_first_not_of(' ', close + 1) != std::string::npos) {
        r.errors.push_back({line_no, "a section line is \"[NAME]\""});
      } else {
        // The name is kept even when it is wrong, so that the next section is still compared with
        // its own place in the order.
        names.push_back(line.substr(1, close - 1));
        texts.emplace_back();
        const size_t k = names.size() - 1;
        if (k >= kGroups)
          r.errors.push_back({line_no, "more than " + std::to_string(kGroups) + " sections"});
        else if (names[k] != kAutdatGroups[k])
          r.errors.push_back({line_no, "section " + std::to_string(k + 1) + " must be [" +
                                           kAutdatGroups[k] + "], not [" + names[k] + "]"});
      }
    } else if (line[0] == '|') {
      std::string text = line.substr(1);
      if (names.empty()) {
        r.errors.push_back({line_no, "a text before the first section"});
      } else if (text.size() > kAutdatTextMax) {
        r.errors.push_back({line_no, "a text of more than " + std::to_string(kAutdatTextMax) + " characters"});
      } else {
        bool printable = true;
        for (unsigned char c : text) printable = printable && c >= 0x20 && c != 0x7F;
        if (!printable) r.errors.push_back({line_no, "a text holds a control character"});
        texts.back().push_back(text);
      }
    } else {
      r.errors.push_back({line_no, "a line is a comment (#), a section ([NAME]) or a text (|...)"});
    }
    if (end == source.size()) break;
  }
  if (names.size() < kGroups)
    r.errors.push_back({0, "the source has " + std::to_string(names.size()) + " of the " + std::to_string(kGroups) +
                               " sections"});
  if (!r.ok()) return r;

  // The head takes 2 + 2 * 9 = 20 bytes. With the single text "AB" in the first group, the indexes
  // take 4 + 8 * 2 = 20 more, so first_text is 40 and the whole table 43 bytes.
  size_t size = 2 + 2 * kGroups;
  for (const auto& g : texts) size += 2 * (g.size() + 1);
  const size_t first_text = size;
  for (const auto& g : texts)
    for (const std::string& t : g) size += t.size() + 1;
  // This limit also keeps the offsets within 16 bits and apart from the end mark 0xFFFF.
  if (size > kAutdatBytesMax) {
    r.errors.push_back({0, "the table takes " + std::to_string(size) + " bytes, more than " +
                               std::to_string(kAutdatBytesMax)});
    return r;
  }
  std::vector<uint8_t> b(size, 0);
  put16(b, 0, kGroups);
  size_t index = 2 + 2 * kGroups, text_at = first_text;
  for (size_t g = 0; g < kGroups; ++g) {
    put16(b, 2 + 2 * g, static_cast<uint32_t>(index));
    for (const std::string& t : texts[g]) {
      put16(b, index, static_cast<uint32_t>(text_at));
      index += 2;
      for (size_t k = 0; k < t.size(); ++k) b[text_at + k] = static_cast<uint8_t>(t[k]);
      // The byte stepped over is the ending zero, there already from the fill.
      text_at += t.size() + 1;
    }
    put16(b, index, 0xFFFF);
    index += 2;
  }
  r.bytes = std::move(b);
  return r;
}

}  // namespace qn::tools
