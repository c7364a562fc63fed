/*
 * Parses the browse text source into lists of strings, then lays those out as one block:
 * signature, table of list offsets, per-list text offsets, and length-prefixed texts. The parser
 * carries the current list from line to line and keeps going after an error, so one run reports
 * several. The compile step builds nothing unless parsing gave no errors, and relies on the entry
 * counts checked there.
 */
#include "brwcomp.h"

#include <cstring>
#include <string>

namespace qn::tools {

namespace {

// Stores the low byte first, so 298 (0x012A) becomes 2A 01. Both bytes must already exist, because
// the vector is not grown here.
void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = uint8_t(v & 0xff);
  b[at + 1] = uint8_t(v >> 8);
}

// A quoted text at `at` ("" is a quote inside it); false when it does not
// close on its line.
bool quoted(std::string_view line, size_t& at, std::string& out) {
  out.clear();
  if (at >= line.size() || line[at] != '"') return false;
  for (size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] != '"') {
      out.push_back(line[i]);
      continue;
    }
    // A doubled quote stands for one character: "a""b" yields a"b. The extra step skips the second
    // quote, which would otherwise end the text.
    if (i + 1 < line.size() && line[i + 1] == '"') {
      out.push_back('"');
      ++i;
      continue;
    }
    // The position moves on success alone, to just past the closing quote, so the caller can check
    // what follows.
    at = i + 1;
    return true;
  }
  return false;
}

}  // namespace

BrowseLists read_browse_lists(std::string_view source) {
  BrowseLists r;
  r.lists.resize(kBrowseLists);
  std::vector<std::string>* lists = r.lists.data();
  int current = -1;
  int line_no = 0;
  size_t start = 0;
  // The comparison includes equality so that an empty source, or the empty piece after a final
  // newline, still makes one pass. The breaks on reaching the end stop the loop.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    start = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] == '#') {
      if (end == source.size()) break;
      continue;
    }
    std::string_view rest = line.substr(at);
    if (rest.substr(0, 5) == "list ") {
      const std::string n(rest.substr(5));
      char* stop = nullptr;
      const long k = std::strtol(n.c_str(), &stop, 10);
      if (stop == n.c_str() || *stop != '\0' || k < 0 || k >= long(kBrowseLists)) {
        r.errors.push_back({line_no, "a list number 0-12 is wanted after \"list\""});
        // With no current list, the texts below a rejected line are reported instead of landing in
        // the previous list.
        current = -1;
      } else if (!lists[k].empty()) {
        r.errors.push_back({line_no, "list " + n + " is given twice"});
        current = -1;
      } else {
        current = int(k);
      }
    } else if (rest[0] == '"') {
      std::string text;
      size_t q = at;
      if (!quoted(line, q, text)) r.errors.push_back({line_no, "the text has no closing quote"});
      else if (line.find_first_not_of(" \t", q) != std::string_view::npos)
        r.errors.push_back({line_no, "nothing may follow the closing quote"});
      else if (current < 0) r.errors.push_back({line_no, "a text before any \"list\" line"});
      else if (text.size() > 255) r.errors.push_back({line_no, "a text is longer than 255 characters"});
      else lists[current].push_back(text);
    } else {
      r.errors.push_back({line_no, "a \"list N\" line or a quoted text is wanted"});
    }
    if (end == source.size()) break;
  }
  for (uint32_t k = 0; k < kBrowseLists; ++k)
    if (lists[k].size() != kBrowseListEntries[k])
      r.errors.push_back({0, "list " + std::to_string(k) + " has " + std::to_string(lists[k].size()) +
                                 " entries; it must have " + std::to_string(kBrowseListEntries[k])});
  return r;
}

BrowseTextResult compile_browse_texts(std::string_view source) {
  BrowseTextResult r;
  BrowseLists read = read_browse_lists(source);
  r.errors = std::move(read.errors);
  if (!r.ok()) return r;
  const std::vector<std::vector<std::string>>& lists = read.lists;

  std::vector<uint8_t> b(kBrowseListTable + 2 * kBrowseLists, 0);
  std::memcpy(b.data(), kBrowseSignature, kBrowseSignatureBytes);
  // The lists, then the texts.
  uint32_t total = 0;
  for (const auto& l : lists) total += uint32_t(l.size());
  uint32_t list_at = uint32_t(b.size());
  // Room for the 120 entry offsets is made before any text is appended: the table ends at byte 58,
  // so the texts start at 58 + 240 = 298.
  b.resize(b.size() + 2 * total, 0);
  for (uint32_t k = 0; k < kBrowseLists; ++k) {
    put16(b, kBrowseListTable + 2 * k, list_at);
    for (const std::string& t : lists[k]) {
      // The offset is taken before the length byte is appended, so it points at that byte. It fits
      // 16 bits, since 298 + 120 * 256 is 31018.
      put16(b, list_at, uint32_t(b.size()));
      list_at += 2;
      b.push_back(uint8_t(t.size()));
      b.insert(b.end(), t.begin(), t.end());
    }
  }
  if (b.size() > kBrowseMaxBytes) {
    r.errors.push_back({0, "the texts take " + std::to_string(b.size()) + " bytes; BROWSE loads at most " +
                               std::to_string(kBrowseMaxBytes)});
    return r;
  }
  r.bytes = std::move(b);
  return r;
}

}  // namespace qn::tools
