/*
 * Turns the keyword source into the text of a C++ file that defines three constant arrays. One
 * pass cuts the source into lines and words and collects slots, DBA keywords and rows, listing
 * errors instead of stopping at the first. Checks that need the whole table, such as counts,
 * matching levels and unreached slots, follow the last line. The C++ text is written only when the
 * error list is empty, so that half relies on the checks before it.
 */
#include "keycomp.h"

#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace qn::tools {
namespace {

// The error texts below spell out 24, six, four and 12 in words or digits, so a change of these
// constants needs the texts changed too.
constexpr int kSlots = 24;
constexpr int kDbaKeywords = 6;
constexpr size_t kMaxNames = 4;
constexpr size_t kNameChars = 12;

// Holds slot lines and dba lines alike; a dba line has no level and stores 0.
struct Slot {
  std::string name, alias, format;
  int level = 0;
};
struct Row {
  int slot = 0;  // 0: not kept
  int level = 0;
  std::vector<std::string> names;
  int line = 0;
};

// Splits a line into words; a word in double quotes may hold blanks.
bool split(std::string_view line, std::vector<std::string>& words) {
  // A quote counts only at the start of a word: AB"C D" gives the two words AB"C and D". The pair
  // "" gives an empty word.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string w;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      w = std::string(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    words.push_back(w);
  }
  return true;
}

bool good_name(const std::string& n) {
  // Blanks may stand inside a name but not at its ends. Digits and "-" are refused, which leaves
  // "-" free to mean "none" in dba and row lines.
  if (n.empty() || n.size() > kNameChars || n.front() == ' ' || n.back() == ' ') return false;
  for (char c : n)
    if (!(std::isupper(static_cast<unsigned char>(c)) || c == ' ' || c == '_')) return false;
  return true;
}

bool good_format(const std::string& f) {
  // One type letter and one to seven digits: A12 passes, A and D8.2 do not.
  if (f.size() < 2 || f.size() > 8 || std::string("IFDPZAUE").find(f[0]) == std::string::npos) return false;
  for (size_t i = 1; i < f.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(f[i]))) return false;
  return true;
}

bool number(const std::string& w, int& v) {
  // Four digits at most, so the sum stays at or below 9999 and cannot overflow. Signs are refused
  // as non-digits.
  if (w.empty() || w.size() > 4) return false;
  v = 0;
  for (char c : w) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

bool good_level(int l) { return l == 1 || l == 2 || l == 3 || l == 5; }

// Nothing is escaped: the strings that reach this have passed good_name or good_format, which
// admit neither quotes nor backslashes, or are the empty alias.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

KeywordResult compile_keywords(std::string_view text) {
  KeywordResult r;
  std::vector<Slot> slots;
  std::vector<Slot> dba;
  std::vector<Row> rows;
  std::map<std::string, int> seen;  // name -> line
  auto err = [&](int line, std::string t) { r.errors.push_back({line, std::move(t)}); };

  int line_no = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    // Without this, pos = end + 1 would wrap from npos to 0 and the loop would start over; with
    // it, pos ends one past the size.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    std::vector<std::string> w;
    if (!split(line, w)) {
      err(line_no, "a quoted name is not closed");
      continue;
    }
    // An empty quoted first word is no problem here: index 0 of an empty string reads its
    // terminator, and the line falls through to the unknown kinds.
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "slot") {
      int k = 0, level = 0;
      if (w.size() != 6 || !number(w[1], k) || !number(w[5], level)) {
        err(line_no, "a slot line is: slot K NAME ALIAS FORMAT LEVEL");
        continue;
      }
      // The expected number comes from the slots stored so far. A slot with a bad name is still
      // stored, but a malformed line is not: if slot 3 is malformed, slot 4 is reported with
      // "expected 3".
      if (k != int(slots.size()) + 1) err(line_no, "slot " + w[1] + " out of order: expected " + std::to_string(slots.size() + 1));
      if (k > kSlots) err(line_no, "more than 24 slots");
      if (!good_name(w[2]) || !good_name(w[3])) err(line_no, "a slot name is 1 to 12 upper-case characters");
      if (!good_format(w[4])) err(line_no, "invalid format " + w[4]);
      if (!good_level(level)) err(line_no, "level must be 1, 2, 3 or 5");
      slots.push_back({w[2], w[3], w[4], level});
    } else if (w[0] == "dba") {
      if (w.size() != 4) {
        err(line_no, "a dba line is: dba NAME ALIAS FORMAT");
        continue;
      }
      if (!good_name(w[1]) || (w[2] != "-" && !good_name(w[2]))) err(line_no, "a DBA name is 1 to 12 upper-case characters");
      if (!good_format(w[3])) err(line_no, "invalid format " + w[3]);
      dba.push_back({w[1], w[2] == "-" ? "" : w[2], w[3], 0});
    } else if (w[0] == "row") {
      Row row;
      row.line = line_no;
      // The size test comes first because w[1] and w[2] are read after it. A "-" leaves row.slot
      // at 0.
      if (w.size() < 4 || !number(w[2], row.level) || (w[1] != "-" && !number(w[1], row.slot))) {
        err(line_no, "a row line is: row SLOT LEVEL NAME [NAME ...]");
        continue;
      }
      // A written 0 is refused, since 0 is how a row without a slot is stored.
      if (w[1] != "-" && (row.slot < 1 || row.slot > kSlots)) err(line_no, "slot must be 1 to 24 or -");
      if (!good_level(row.level)) err(line_no, "level must be 1, 2, 3 or 5");
      if (w.size() - 3 > kMaxNames) err(line_no, "at most four names a row");
      for (size_t i = 3; i < w.size(); ++i) {
        if (!good_name(w[i])) err(line_no, "invalid keyword name \"" + w[i] + "\": 1 to 12 upper-case characters");
        // emplace keeps the first entry of a repeated name, so the error can point to the line
        // that named it first. A name repeated within one row is caught as well.
        auto [it, fresh] = seen.emplace(w[i], line_no);
        if (!fresh) err(line_no, "keyword " + w[i] + " already named on line " + std::to_string(it->second));
        row.names.push_back(w[i]);
      }
      rows.push_back(row);
    } else {
      err(line_no, "unknown line kind \"" + w[0] + "\"");
    }
  }
  if (slots.size() != size_t(kSlots)) err(0, "the table needs slots 1 to 24");
  if (dba.size() != size_t(kDbaKeywords)) err(0, "the table needs six DBA keywords");
  std::set<int> reached;
  for (const Row& row : rows) {
    if (row.slot == 0) continue;
    reached.insert(row.slot);
    // Slots count from 1 and the vector from 0. The bounds test matters when slots are missing, as
    // this runs even after earlier errors.
    if (row.slot <= int(slots.size()) && slots[row.slot - 1].level != row.level)
      err(row.line, "level differs from slot " + std::to_string(row.slot) + "'s");
  }
  for (int k = 1; k <= int(slots.size()); ++k)
    if (!reached.count(k)) err(0, "no row reads slot " + std::to_string(k));
  if (!r.errors.empty()) return r;

  std::string& o = r.source;
  o += "// Generated by qnkeyc from data/masterkeys.txt; edit that file instead.\n";
  o += "#include \"qn/dbfile/keywords.h\"\n\nnamespace qn::dbfile {\n\n";
  o += "const KeywordSlot kMasterSlots[kMasterSlotCount] = {\n";
  for (const Slot& s : slots)
    o += "    {" + quoted(s.name) + ", " + quoted(s.alias) + ", " + quoted(s.format) + ", " + std::to_string(s.level) + "},\n";
  o += "};\n\nconst KeywordSlot kDbaSlots[kDbaSlotCount] = {\n";
  for (const Slot& s : dba)
    o += "    {" + quoted(s.name) + ", " + quoted(s.alias) + ", " + quoted(s.format) + ", 0},\n";
  o += "};\n\nconst KeywordRow kKeywordRows[kKeywordRowCount] = {\n";
  for (const Row& row : rows) {
    // A row of slot 3, level 2 with names A and B becomes {3, 2, 2, {"A", "B", nullptr, nullptr}}:
    // the name count, then exactly kMaxNames cells, filled up with nullptr.
    o += "    {" + std::to_string(row.slot) + ", " + std::to_string(row.level) + ", " + std::to_string(row.names.size()) + ", {";
    for (size_t i = 0; i < kMaxNames; ++i) {
      if (i) o += ", ";
      o += i < row.names.size() ? quoted(row.names[i]) : "nullptr";
    }
    o += "}},\n";
  }
  o += "};\n\n}  // namespace qn::dbfile\n";
  // The row count is a constant of the header; the generated file checks it.
  o += "\nstatic_assert(qn::dbfile::kKeywordRowCount == " + std::to_string(rows.size()) +
       ", \"the keyword header's row count differs from data/masterkeys.txt\");\n";
  return r;
}

}  // namespace qn::tools
