/*
 * Compiles five numbered lists of quoted texts into one binary file of offsets and NUL-ended
 * strings. Reading comes first: each line is split at its dot and first quote, its escapes are
 * resolved, and the text is appended to its list. The layout starts only if no error was found,
 * because it relies on each list having its exact count. Those fixed counts give the place of
 * every offset table before any text is written, so the texts can simply be appended and their
 * offsets filled in behind them.
 */
#include "vtcomp.h"

#include <map>
#include <string>

namespace qn::tools {
namespace {

// Overwrites two bytes already present, low byte first; it does not grow the vector, so b must
// reach past at + 1.
void put16(std::vector<uint8_t>& b, size_t at, size_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The value of a hex digit in either case, or -1, which callers test before using it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text between the quotes with \\, \" and \xHH read; false with the
// reason when it is not well formed.
bool unquote(const std::string& quoted, std::string* text, std::string* why) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    *why = "a text is written in double quotes";
    return false;
  }
  text->clear();
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    // A backslash needs a character before the closing quote. In "ab\" the backslash is at index 3
    // of 5 characters, so the quote after it is the closing one and the text is refused.
    if (i + 2 >= quoted.size()) {
      *why = "a \\ at the end of a text";
      return false;
    }
    const char n = quoted[++i];
    if (n == '\\' || n == '"') {
      text->push_back(n);
    } else if (n == 'x' && i + 3 < quoted.size() && hex_digit(quoted[i + 1]) >= 0 && hex_digit(quoted[i + 2]) >= 0) {
      // \x41 gives 4 * 16 + 1 = 65. The two digits are then skipped, as i still stands on the x.
      text->push_back(static_cast<char>(hex_digit(quoted[i + 1]) * 16 + hex_digit(quoted[i + 2])));
      i += 2;
    } else {
      *why = "an escape is \\\\, \\\" or \\xHH";
      return false;
    }
  }
  return true;
}

}  // namespace

VtTextResult compile_vt_texts(std::string_view source) {
  VtTextResult r;
  std::vector<std::vector<std::string>> lists(kVtLists);
  int line_no = 0;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string line(source.substr(at, end - at));
    at = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // L.N "text"
    const size_t dot = line.find('.');
    const size_t quote = line.find('"');
    // The dot must come before the first quote, so that a dot inside the text is not taken for the
    // separator.
    if (dot == std::string::npos || quote == std::string::npos || dot > quote) {
      r.errors.push_back({line_no, "a line is a comment (#) or a text: LIST.ENTRY \"text\""});
      continue;
    }
    const std::string list_text = line.substr(0, dot);
    std::string entry_text = line.substr(dot + 1, quote - dot - 1);
    while (!entry_text.empty() && entry_text.back() == ' ') entry_text.pop_back();
    auto number = [](const std::string& s, size_t* n) {
      // With one to three digits only, stoul can neither throw nor overflow.
      if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
      *n = std::stoul(s);
      return true;
    };
    size_t list = 0, entry = 0;
    if (!number(list_text, &list) || !number(entry_text, &entry)) {
      r.errors.push_back({line_no, "a text's list and entry are numbers: LIST.ENTRY"});
      continue;
    }
    if (list >= kVtLists) {
      r.errors.push_back({line_no, "list " + std::to_string(list) + ": the lists are 0 to 4"});
      continue;
    }
    // Entries must run from 0 without gaps or repeats, so a text's place in its list is its number
    // and need not be stored.
    if (entry != lists[list].size()) {
      r.errors.push_back({line_no, "text " + std::to_string(list) + "." + std::to_string(entry) +
                                       ": the next entry of list " + std::to_string(list) + " is " +
                                       std::to_string(lists[list].size())});
      continue;
    }
    std::string text, why;
    if (!unquote(line.substr(quote), &text, &why)) {
      r.errors.push_back({line_no, why});
      continue;
    }
    bool printable = true;
    // The bytes are read as unsigned, so codes from 80 hex up pass; as signed values they would
    // fall below 20 hex.
    for (unsigned char c : text) printable = printable && c >= 0x20 && c != 0x7F;
    // This error and the two row-length errors do not skip the text. It is still added, so the
    // entries after it keep their expected numbers.
    if (!printable) r.errors.push_back({line_no, "a text holds a control character"});
    // Measured after the escapes were read, so \x41 counts as one character of the row.
    if (list == 0 && text.size() != kVtMenuRow)
      r.errors.push_back({line_no, "a transfer-menu row (list 0) is " + std::to_string(kVtMenuRow) +
                                       " characters, not " + std::to_string(text.size())});
    if (list == 1 && text.size() != kVtWindowRow)
      r.errors.push_back({line_no, "a message-window row (list 1) is " + std::to_string(kVtWindowRow) +
                                       " characters, not " + std::to_string(text.size())});
    lists[list].push_back(text);
  }
  for (size_t l = 0; l < kVtLists; ++l)
    if (lists[l].size() != kVtListCounts[l])
      r.errors.push_back({0, "list " + std::to_string(l) + " has " + std::to_string(lists[l].size()) +
                                 " texts; it needs " + std::to_string(kVtListCounts[l])});
  if (!r.errors.empty()) return r;

  // Signature, one zero byte and five words make 42 bytes, which is where the table of list 0
  // begins.
  std::vector<uint8_t> b(kVtSignatureBytes + 1 + 2 * kVtLists, 0);
  for (size_t i = 0; i < kVtSignatureBytes; ++i) b[i] = static_cast<uint8_t>(kVtSignature[i]);
  size_t table = b.size();
  for (size_t l = 0; l < kVtLists; ++l) {
    // Each table takes two bytes a text: list 0 starts at 42, list 1 at 42 + 30 = 72, list 2 at
    // 90, list 3 at 132 and list 4 at 160. The texts begin at 278.
    put16(b, kVtSignatureBytes + 1 + 2 * l, table);
    table += 2 * kVtListCounts[l];
  }
  b.resize(table, 0);
  // Back to the first table. One running slot serves all lists, because the tables follow each
  // other without gaps in the order the texts are written.
  size_t slot = kVtSignatureBytes + 1 + 2 * kVtLists;
  for (size_t l = 0; l < kVtLists; ++l)
    for (const std::string& t : lists[l]) {
      // Taken before the text is appended. If the first text has 39 characters, it lies at 278 and
      // the next at 278 + 39 + 1 = 318.
      const size_t text_at = b.size();
      b.insert(b.end(), t.begin(), t.end());
      b.push_back(0);
      // A larger offset would not fit its word. The slot then stays 0, but such a file is over the
      // size limit below and is refused.
      if (text_at <= 0xFFFF) put16(b, slot, text_at);
      slot += 2;
    }
  // The size is known only once all texts are in. On failure bytes stays empty, as b has not been
  // moved yet.
  if (b.size() > kVtBytesMax) {
    r.errors.push_back({0, "the texts take " + std::to_string(b.size()) + " bytes; the reader takes at most " +
                               std::to_string(kVtBytesMax)});
    return r;
  }
  r.bytes = std::move(b);
  return r;
}

}  // namespace qn::tools
