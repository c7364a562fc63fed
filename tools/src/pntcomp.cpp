/*
 * Compiles a source of numbered texts into the bytes of one of three files, and finds a message
 * again in such bytes. The compiler goes line by line: "file" and "message" lines decide where the
 * following text lines go, and each text is joined from quoted pieces and references into the
 * lists passed as browse. Errors gather until the end of the source, and only a source without any
 * is laid out, as a table of entries with the texts behind it. The word lists from
 * read_master_keywords serve to check message 700.
 */
#include "pntcomp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qn::tools {

namespace {

// Used twice: as the name stamped at the start of the file and, with ".BIN" added, in the error
// about its size.
const char* file_name(PaintFile f) {
  return f == PaintFile::Messages ? "PAINTERR" : f == PaintFile::PaintHelp ? "PAINTHP" : "RPAINTHP";
}

bool holds(const std::vector<std::string>& v, const std::string& w) { return std::find(v.begin(), v.end(), w) != v.end(); }

// Line k (from 1) of a message, empty when it has none.
std::string line_of(const std::map<long, std::vector<std::string>>& m, long n, size_t k) {
  auto it = m.find(n);
  return it == m.end() || it->second.size() < k ? std::string() : it->second[k - 1];
}

// The keywords of painted blocks against BROWSE's texts and each other.
void check_keywords(const std::map<long, std::vector<std::string>>& m, const std::map<long, int>& at,
                    const std::vector<std::vector<std::string>>& browse, Diagnostics& errors) {
  // A source with neither message is accepted unchecked; one without the other is an error.
  const bool has509 = m.count(509) != 0, has527 = m.count(527) != 0;
  if (!has509 && !has527) return;
  if (!has509 || !has527) {
    // at() throws for an unknown key, so it is asked only for a message that exists; the compiler
    // enters a number in both maps together.
    errors.push_back({at.at(has509 ? 509 : 527), "messages 509 and 527 go together: the keywords a block is read "
                                                   "with and those it is written with"});
    return;
  }
  // Entry e of list 11, counted from 0, or an empty string when the list or the entry is absent.
  auto entry = [&](size_t e) { return browse.size() > 11 && browse[11].size() > e ? browse[11][e] : std::string(); };
  const int l509 = at.at(509), l527 = at.at(527);
  if (line_of(m, 509, 1) != entry(31))
    errors.push_back({l509, "message 509 line 1 must be BROWSE's form header (list 11 entry 31)"});
  if (line_of(m, 527, 1) != entry(31))
    errors.push_back({l527, "message 527 line 1 must be BROWSE's form header (list 11 entry 31)"});
  if (line_of(m, 527, 3) != entry(32))
    errors.push_back({l527, "message 527 line 3 must be BROWSE's start line (list 11 entry 32)"});
  if (line_of(m, 527, 2) != "TYPE")
    errors.push_back({l527, "message 527 line 2 must be \"TYPE\", the status-area word the block reader looks for"});
  // Trailing blanks are allowed after the title: with the title CARS, "-*CARS  " passes and
  // "-*CARSX" does not.
  const std::string title = "-*" + entry(44), held = line_of(m, 509, 9);
  if (held.compare(0, title.size(), title) != 0 || held.find_first_not_of(' ', title.size()) != std::string::npos)
    errors.push_back({l509, "message 509 line 9 must be \"-*\" and BROWSE's form title (list 11 entry 44)"});
  const std::string temp = line_of(m, 509, 7);
  if (temp != line_of(m, 527, 7) || temp.compare(0, 2, "-*") != 0)
    errors.push_back({l527, "line 7 of messages 509 and 527 must be one text beginning with \"-*\""});
  if (line_of(m, 509, 2).empty() || line_of(m, 509, 2) == line_of(m, 509, 1))
    errors.push_back({l509, "message 509 line 2 must differ from line 1"});
}

// Message 700: every word before a "=" a master-file keyword in the form
// written first.
void check_master_words(const std::map<long, std::vector<std::string>>& m, const std::map<long, int>& at,
                        const MasterKeywords& master, Diagnostics& errors) {
  auto it = m.find(700);
  if (it == m.end()) return;
  for (const std::string& l : it->second) {
    // Works backward from each "=": over the blanks, then over letters. "FILENAME = CAR" gives
    // FILENAME. If no letter stands before the blanks, the word is empty and goes through the same
    // lookups.
    for (size_t eq = l.find('='); eq != std::string::npos; eq = l.find('=', eq + 1)) {
      size_t end = eq;
      while (end > 0 && l[end - 1] == ' ') --end;
      size_t start = end;
      while (start > 0 && std::isalpha(uint8_t(l[start - 1]))) --start;
      const std::string w = l.substr(start, end - start);
      // The list of first forms is asked before the others, so a word found in both is accepted.
      if (holds(master.first, w)) continue;
      if (holds(master.other, w))
        errors.push_back({at.at(700), "message 700 writes \"" + w + "\", a second form of a master-file keyword; "
                                      "write the first"});
      else
        errors.push_back({at.at(700), "message 700 writes \"" + w + "\", which is no master-file keyword"});
    }
  }
}

// Stores the low byte first: 700 is 0x02BC and becomes BC 02. Bits above the sixteenth are
// dropped, and both bytes must already exist in the vector.
void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = uint8_t(v & 0xff);
  b[at + 1] = uint8_t(v >> 8);
}

// A quoted text at `at` ("" is a quote inside it); false when it does not
// close on its line.
bool quoted(std::string_view line, size_t& at, std::string& out) {
  // Reads "say ""hi""" as say "hi". The position moves behind the closing quote only on success;
  // on failure it stays on the opening one.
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
  // Records that a piece was seen, which out cannot tell: a line written as "" is valid and gives
  // an empty text.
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
      // For "[11.31]" the first call stops at the dot and the second reads 31, which selects
      // browse[11][31]; both count from 0.
      const long list = std::strtol(ref.c_str(), &dot, 10);
      char* end = nullptr;
      const long entry = dot && *dot == '.' ? std::strtol(dot + 1, &end, 10) : -1;
      // The order of these tests matters: end is still null when there is no dot, and the test of
      // *dot keeps it from being used then.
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
  // Checks the joined text, so characters that came in through a reference are covered, and the
  // length limit below applies to the whole line rather than to its pieces.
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

// Picks the names out of the keyword source without reporting errors: lines that do not begin with
// "row " are passed over, and a quote that is not closed takes the rest of its line.
MasterKeywords read_master_keywords(std::string_view src) {
  MasterKeywords k;
  size_t start = 0;
  while (start < src.size()) {
    size_t end = src.find('\n', start);
    if (end == std::string_view::npos) end = src.size();
    std::string_view line = src.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, 4) != "row ") continue;
    // "row SLOT LEVEL NAME [NAME ...]", a name with a blank in quotes.
    std::vector<std::string> words;
    for (size_t i = 4; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
        ++i;
        continue;
      }
      size_t j = i;
      if (line[i] == '"') {
        j = line.find('"', i + 1);
        if (j == std::string_view::npos) j = line.size();
        words.emplace_back(line.substr(i + 1, j - i - 1));
        i = j + 1;
        continue;
      }
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      words.emplace_back(line.substr(i, j - i));
      i = j;
    }
    // The words are slot, level and names, so fewer than three means no name. "row 1 1 FILENAME
    // FILE" puts FILENAME into first and FILE into other.
    if (words.size() < 3) continue;
    k.first.push_back(words[2]);
    for (size_t w = 3; w < words.size(); ++w) k.other.push_back(words[w]);
  }
  return k;
}

PaintTextResult compile_paint_texts(std::string_view source, const std::vector<std::vector<std::string>>& browse,
                                    PaintFile file, const MasterKeywords& master) {
  PaintTextResult r;
  // Help sources say which texts go into which help file.
  bool taken = true;
  std::map<long, std::vector<std::string>> messages;
  std::map<long, int> first_line;
  // The state of the loop: a number from 0 up is the message being filled, -1 means none is open,
  // and -2 means a message meant for the other help file, whose lines are checked and dropped.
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
      if (file != PaintFile::Messages && rest.substr(0, 5) == "file ") {
        const std::string_view which = rest.substr(5);
        // Closes the open message, so a text line needs a new "message" line after each "file"
        // line.
        current = -1;
        if (which == "both") taken = true;
        else if (which == "PAINTHP") taken = file == PaintFile::PaintHelp;
        else if (which == "RPAINTHP") taken = file == PaintFile::RpaintHelp;
        else r.errors.push_back({line_no, "\"file\" is followed by PAINTHP, RPAINTHP or both"});
      } else if (!taken && rest.substr(0, 8) == "message ") {
        // The number is not read here, so both help files may have their own text under the same
        // number.
        current = -2;
      } else if (current == -2) {
        // A line of a text of the other help file.
        std::string text, why;
        if (!message_line(rest, browse, text, why)) r.errors.push_back({line_no, why});
      } else if (rest.substr(0, 8) == "message ") {
        const std::string n(rest.substr(8));
        char* stop = nullptr;
        const long k = std::strtol(n.c_str(), &stop, 10);
        // Set before the checks, so the lines after a refused "message" line do not end up in the
        // message before it.
        current = -1;
        if (stop == n.c_str() || *stop != '\0' || k < 0 || k > 65535)
          r.errors.push_back({line_no, "a message number 0-65535 is wanted after \"message\""});
        else if (messages.count(k))
          r.errors.push_back({line_no, "message " + n + " is given twice"});
        else {
          current = k;
          // Creates the entry while it is still empty, which lets the check after the loop find
          // messages without a line.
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
    // Ends the loop after the last line, whether or not it has a line end; an empty source passes
    // through once.
    if (end == source.size()) break;
  }
  for (const auto& [n, lines] : messages)
    if (lines.empty()) r.errors.push_back({first_line[n], "message " + std::to_string(n) + " has no line"});
  if (file == PaintFile::Messages) {
    check_keywords(messages, first_line, browse, r.errors);
    check_master_words(messages, first_line, master, r.errors);
  }
  if (!r.ok()) return r;

  // The header and all entries are reserved at once, so texts can be appended behind them and
  // b.size() is the offset of the next text.
  std::vector<uint8_t> b(kPaintEntriesAt + kPaintEntryBytes * messages.size(), 0);
  const char* name = file_name(file);
  std::memcpy(b.data(), name, std::strlen(name));
  const uint32_t limit = file == PaintFile::Messages ? kPaintMaxBytes : kPaintHelpMaxBytes;
  const uint32_t count = uint32_t(messages.size());
  // Writes the count in four bytes, lowest first; find_paint_message puts them together in the
  // opposite order.
  for (int k = 0; k < 4; ++k) b[kPaintCountAt + uint32_t(k)] = uint8_t(count >> (8 * k));
  uint32_t entry = kPaintEntriesAt;
  // The map runs in ascending order, so entries and texts are sorted by number even if the source
  // is not.
  for (const auto& [n, lines] : messages) {
    uint32_t bytes = 0;
    for (const std::string& l : lines) bytes += uint32_t(l.size()) + 2;
    // Every text lies inside what the designer loads of the file.
    if (b.size() + bytes > limit) {
      r.errors.push_back({first_line[n], "message " + std::to_string(n) + " ends at byte " +
                                             std::to_string(b.size() + bytes) + "; the designer loads at most " +
                                             std::to_string(limit) + " bytes of " + name + ".BIN"});
      // The bytes are moved into the result only after the last message, so this return leaves
      // them empty.
      return r;
    }
    put16(b, entry, uint32_t(n));
    // Must come before the lines are appended, while b.size() is still the start of this text.
    put16(b, entry + 2, uint32_t(b.size()) & 0xffff);
    put16(b, entry + 4, uint32_t(lines.size()));
    entry += kPaintEntryBytes;
    for (const std::string& l : lines) {
      b.insert(b.end(), l.begin(), l.end());
      b.push_back('\r');
      b.push_back('\n');
    }
  }
  r.bytes = std::move(b);
  return r;
}

// Returns the first entry with the number. False means that the number is absent or that the table
// runs past the end of the bytes; lines is then empty.
bool find_paint_message(const std::vector<uint8_t>& f, uint16_t number, std::vector<std::string>& lines) {
  lines.clear();
  if (f.size() < kPaintEntriesAt) return false;
  uint32_t count = 0;
  for (int k = 3; k >= 0; --k) count = (count << 8) | f[kPaintCountAt + uint32_t(k)];
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = kPaintEntriesAt + size_t(i) * kPaintEntryBytes;
    // The count comes from the file itself, so each entry is tested against the real size before
    // it is read.
    if (e + kPaintEntryBytes > f.size()) return false;
    if (uint16_t(f[e] | f[e + 1] << 8) != number) continue;
    size_t at = size_t(f[e + 2] | f[e + 3] << 8);
    // The line count is from the file as well and is limited to kPaintMaxLines. An offset at or
    // past the end gives true with no lines, because the loop condition fails at once.
    const uint32_t n = std::min<uint32_t>(uint32_t(f[e + 4] | f[e + 5] << 8), kPaintMaxLines);
    for (uint32_t k = 0; k < n && at < f.size(); ++k) {
      // One tab at the start of a line is skipped and does not become part of the text.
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
