#include "pntcomp.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace qn::tools {

namespace {

constexpr char kName[] = "PAINTERR";

void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = uint8_t(v & 0xff);
  b[at + 1] = uint8_t(v >> 8);
}

// A quoted text at `at` ("" is a quote inside it); false when it does not
// close on its line.
bool quoted(std::string_view line, size_t& at, std::string& out) {
  out.clear();
  for (size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] != '"') {
      out.push_back(line[i]);
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '"') {
      out.push_back('"');
      ++i;
      continue;
    }
    at = i + 1;
    return true;
  }
  return false;
}

// One line of a message from its pieces: quoted texts and "[list.entry]"
// references to BROWSE's texts, side by side or parted by blanks.  An
// empty string and the reason when the line is wrong.
bool message_line(std::string_view line, const std::vector<std::vector<std::string>>& browse, std::string& out,
                  std::string& why) {
  out.clear();
  size_t at = 0;
  bool any = false;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    if (line[at] == '"') {
      std::string t;
      if (!quoted(line, at, t)) {
        why = "the text has no closing quote";
        return false;
      }
      out += t;
    } else if (line[at] == '[') {
      const size_t close = line.find(']', at);
      if (close == std::string_view::npos) {
        why = "a reference \"[list.entry]\" has no closing bracket";
        return false;
      }
      const std::string ref(line.substr(at + 1, close - at - 1));
      char* dot = nullptr;
      const long list = std::strtol(ref.c_str(), &dot, 10);
      char* end = nullptr;
      const long entry = dot && *dot == '.' ? std::strtol(dot + 1, &end, 10) : -1;
      if (dot == ref.c_str() || *dot != '.' || end == dot + 1 || *end != '\0' || list < 0 || entry < 0) {
        why = "a reference is written \"[list.entry]\", both numbers";
        return false;
      }
      if (size_t(list) >= browse.size() || size_t(entry) >= browse[size_t(list)].size()) {
        why = "BROWSE's texts have no entry " + std::to_string(entry) + " in list " + std::to_string(list);
        return false;
      }
      out += browse[size_t(list)][size_t(entry)];
      at = close + 1;
    } else {
      why = "a quoted text or a reference \"[list.entry]\" is wanted";
      return false;
    }
    any = true;
  }
  if (!any) {
    why = "a line of a message is empty";
    return false;
  }
  for (char c : out)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7e) {
      why = "a line holds a character that is not printable ASCII";
      return false;
    }
  if (out.size() > kPaintMaxLine) {
    why = "a line is longer than " + std::to_string(kPaintMaxLine) + " characters";
    return false;
  }
  return true;
}

}  // namespace

PaintTextResult compile_paint_texts(std::string_view source, const std::vector<std::vector<std::string>>& browse) {
  PaintTextResult r;
  std::map<long, std::vector<std::string>> messages;
  std::map<long, int> first_line;
  long current = -1;
  int line_no = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    start = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t at = line.find_first_not_of(" \t");
    if (at != std::string_view::npos && line[at] != '#') {
      std::string_view rest = line.substr(at);
      if (rest.substr(0, 8) == "message ") {
        const std::string n(rest.substr(8));
        char* stop = nullptr;
        const long k = std::strtol(n.c_str(), &stop, 10);
        current = -1;
        if (stop == n.c_str() || *stop != '\0' || k < 0 || k > 65535)
          r.errors.push_back({line_no, "a message number 0-65535 is wanted after \"message\""});
        else if (messages.count(k))
          r.errors.push_back({line_no, "message " + n + " is given twice"});
        else {
          current = k;
          messages[k];
          first_line[k] = line_no;
        }
      } else {
        std::string text, why;
        if (!message_line(rest, browse, text, why)) r.errors.push_back({line_no, why});
        else if (current < 0) r.errors.push_back({line_no, "a line before any \"message\" line"});
        else if (messages[current].size() >= kPaintMaxLines)
          r.errors.push_back({line_no, "a message holds at most " + std::to_string(kPaintMaxLines) + " lines"});
        else messages[current].push_back(text);
      }
    }
    if (end == source.size()) break;
  }
  for (const auto& [n, lines] : messages)
    if (lines.empty()) r.errors.push_back({first_line[n], "message " + std::to_string(n) + " has no line"});
  if (!r.ok()) return r;

  std::vector<uint8_t> b(kPaintEntriesAt + kPaintEntryBytes * messages.size(), 0);
  std::memcpy(b.data(), kName, sizeof kName - 1);
  const uint32_t count = uint32_t(messages.size());
  for (int k = 0; k < 4; ++k) b[kPaintCountAt + uint32_t(k)] = uint8_t(count >> (8 * k));
  uint32_t entry = kPaintEntriesAt;
  for (const auto& [n, lines] : messages) {
    put16(b, entry, uint32_t(n));
    put16(b, entry + 2, uint32_t(b.size()) & 0xffff);
    put16(b, entry + 4, uint32_t(lines.size()));
    entry += kPaintEntryBytes;
    for (const std::string& l : lines) {
      b.insert(b.end(), l.begin(), l.end());
      b.push_back('\r');
      b.push_back('\n');
    }
  }
  if (b.size() > kPaintMaxBytes) {
    r.errors.push_back({0, "the messages take " + std::to_string(b.size()) + " bytes; the designer loads at most " +
                               std::to_string(kPaintMaxBytes)});
    return r;
  }
  r.bytes = std::move(b);
  return r;
}

bool find_paint_message(const std::vector<uint8_t>& f, uint16_t number, std::vector<std::string>& lines) {
  lines.clear();
  if (f.size() < kPaintEntriesAt) return false;
  uint32_t count = 0;
  for (int k = 3; k >= 0; --k) count = (count << 8) | f[kPaintCountAt + uint32_t(k)];
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = kPaintEntriesAt + size_t(i) * kPaintEntryBytes;
    if (e + kPaintEntryBytes > f.size()) return false;
    if (uint16_t(f[e] | f[e + 1] << 8) != number) continue;
    size_t at = size_t(f[e + 2] | f[e + 3] << 8);
    const uint32_t n = std::min<uint32_t>(uint32_t(f[e + 4] | f[e + 5] << 8), kPaintMaxLines);
    for (uint32_t k = 0; k < n && at < f.size(); ++k) {
      if (f[at] == '\t') ++at;
      std::string l;
      while (at < f.size() && f[at] != '\r' && f[at] != '\n' && l.size() < kPaintMaxLine) l.push_back(char(f[at++]));
      while (at < f.size() && (f[at] == '\r' || f[at] == '\n')) ++at;
      lines.push_back(l);
    }
    return true;
  }
  return false;
}

}  // namespace qn::tools
