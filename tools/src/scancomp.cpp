// The SCAN text compiler (scancomp.h).
#include "scancomp.h"

#include <map>
#include <optional>
#include <string>

#include "qn/bytes.h"
#include "qn/scandata.h"

namespace qn::tools {
namespace {

using namespace qn::scandata;

// The quoted texts of one source line, with the number of that line kept so that check(), which
// runs after the whole source is read, can still point its errors at it.
struct Item {
  std::vector<std::string> texts;
  int line = 0;
};

// Splits the rest of a line into its double-quoted texts ("" stands for a
// quote inside one).  Anything else outside quotes is an error.
bool quoted_texts(std::string_view s, std::vector<std::string>* out, std::string* why) {
  // Texts may follow each other with or without blanks between them, and a backslash has no
  // special meaning. On failure the texts read before the fault stay in out, so the caller must
  // drop them, as parse() does. A line with no text at all succeeds and leaves out empty; check()
  // then reports the wrong count.
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') {
      ++i;
      continue;
    }
    if (s[i] != '"') {
      *why = "a text must stand in double quotes";
      return false;
    }
    std::string t;
    ++i;
    for (;;) {
      if (i >= s.size()) {
        *why = "a text has no closing quote";
        return false;
      }
      // A quote ends the text unless another follows directly. In "A""B" the quote after A is
      // followed by one, so a single quote is added and reading goes on to B, giving A"B. In ""
      // the second quote has none after it, so the text is empty.
      if (s[i] == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          t += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      t += s[i++];
    }
    out->push_back(t);
  }
  return true;
}

// Works in three passes over shared maps: parse() files each line under its word or number,
// check() tests that the set is complete and the sizes fit, and build() lays out the bytes. The
// maps and the error list are never emptied, so an object serves one run().
class Compiler {
 public:
  explicit Compiler(std::string_view source) : source_(source) {}

  ScandataResult run() {
    parse();
    // A line that parse() rejects is not stored, so checking after such an error would also report
    // its item as missing.
    if (errors_.empty()) check();
    ScandataResult r;
    // build() looks items up without testing for absence, so it may run only after check() has
    // passed. It can still add an error of its own, when the file grows too large, hence the
    // clearing below.
    if (errors_.empty()) build(&r.bytes);
    if (!errors_.empty()) r.bytes.clear();
    r.errors = errors_;
    return r;
  }

 private:
  void error(int line, std::string text) { errors_.push_back({line, std::move(text)}); }

  void parse() {
    int line_no = 0;
    size_t at = 0;
    // The test is <= so that a last line without a newline and an empty source both end normally:
    // the last line sets at to size + 1. A source ending in a newline gives one more empty line,
    // which is skipped.
    while (at <= source_.size()) {
      size_t end = source_.find('\n', at);
      if (end == std::string_view::npos) end = source_.size();
      std::string_view line = source_.substr(at, end - at);
      at = end + 1;
      ++line_no;
      size_t b = line.find_first_not_of(" \t\r");
      if (b == std::string_view::npos || line[b] == '#') continue;
      size_t e = line.find_first_of(" \t", b);
      std::string word(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
      std::string_view rest = e == std::string_view::npos ? std::string_view() : line.substr(e);
      // Keyword lines hold bare words, not quoted texts, so they must branch off before
      // quoted_texts() would refuse them.
      if (word == "keyword") {
        keyword(line_no, rest);
        continue;
      }
      Item item;
      item.line = line_no;
      std::string why;
      if (!quoted_texts(rest, &item.texts, &why)) {
        error(line_no, why);
        continue;
      }
      if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
        int n = std::stoi(word.substr(0, 4));
        if (n < 1 || uint32_t(n) > kEntries || n == kKeywords) {
          error(line_no, "entry " + word + ": entries are numbered 1 to 47 (48 is the keyword list)");
          continue;
        }
        if (entries_.count(n)) {
          error(line_no, "entry " + word + " is given twice");
          continue;
        }
        entries_[n] = item;
        continue;
      }
      static const char* kNames[] = {"title",  "waiting", "corner", "layout", "prompt",
                                     "rule",   "above",   "marker", "relations", "legend",
                                     "screening-legend"};
      bool known = false;
      for (const char* n : kNames) known = known || word == n;
      if (!known) {
        error(line_no, "unknown line \"" + word + "\"");
        continue;
      }
      if (named_.count(word)) {
        error(line_no, word + " is given twice");
        continue;
      }
      named_[word] = item;
    }
  }

  void keyword(int line_no, std::string_view rest) {
    // b and e bound the number, wb and we the word; a position that is not found passes npos on to
    // those after it. For " 7 ABC" they are 1, 2, 3 and npos, and the word runs to the end of the
    // line.
    size_t b = rest.find_first_not_of(" \t");
    size_t e = b == std::string_view::npos ? b : rest.find_first_of(" \t", b);
    size_t wb = e == std::string_view::npos ? e : rest.find_first_not_of(" \t\r", e);
    size_t we = wb == std::string_view::npos ? wb : rest.find_first_of(" \t\r", wb);
    if (b == std::string_view::npos || wb == std::string_view::npos) {
      error(line_no, "keyword: give the subcommand number and its word");
      return;
    }
    std::string num(rest.substr(b, e - b));
    std::string w(rest.substr(wb, we == std::string_view::npos ? std::string_view::npos : we - wb));
    // The limit of two digits, tested before the conversion, keeps std::stoi from ever throwing.
    if (num.find_first_not_of("0123456789") != std::string::npos || num.size() > 2) {
      error(line_no, "keyword: \"" + num + "\" is not a subcommand number");
      return;
    }
    int n = std::stoi(num);
    if (n < 1 || uint32_t(n) > kKeywordCount) {
      error(line_no, "keyword: subcommands are numbered 1 to 38");
      return;
    }
    if (w.size() > kKeywordBytes) {
      error(line_no, "keyword " + w + ": longer than 8 characters");
      return;
    }
    // The range from ! to ~ leaves out blanks, control characters and bytes above 0x7E, while
    // digits and punctuation pass. A blank inside a word could not be told from the padding
    // build() adds.
    for (char c : w)
      if (c < '!' || c > '~' || (c >= 'a' && c <= 'z')) {
        error(line_no, "keyword " + w + ": upper-case printable characters only");
        return;
      }
    if (keywords_.count(n)) {
      error(line_no, "keyword " + num + " is given twice");
      return;
    }
    for (const auto& [k, v] : keywords_)
      if (v.first == w) error(line_no, "keyword " + w + " is given twice");
    keywords_[n] = {w, line_no};
  }

  // Gives null when the source has no such line. The pointer goes into the map, which no longer
  // changes once parse() is done.
  const Item* named(const char* n) {
    auto it = named_.find(n);
    return it == named_.end() ? nullptr : &it->second;
  }

  void check() {
    for (const char* n : {"title", "waiting", "corner", "layout", "prompt"}) {
      const Item* i = named(n);
      if (!i) error(0, std::string(n) + " is missing");
      else if (i->texts.size() != 1 || i->texts[0].size() > 80) error(i->line, std::string(n) + ": one text of at most 80 characters");
    }
    // Exactly one character, since build() writes the first byte alone, with no length before it.
    for (const char* n : {"rule", "above", "marker"}) {
      const Item* i = named(n);
      if (!i) error(0, std::string(n) + " is missing");
      else if (i->texts.size() != 1 || i->texts[0].size() != 1) error(i->line, std::string(n) + ": one text of one character");
    }
    // The items are written back to back with neither count nor lengths, so both their number and
    // their width must be exact.
    if (const Item* i = named("relations")) {
      if (i->texts.size() != kLastRelationItem - kFirstRelationItem + 1) error(i->line, "relations: nine items");
      for (const std::string& t : i->texts)
        if (t.size() != 2) error(i->line, "relations: each item is two characters");
    } else {
      error(0, "relations is missing");
    }
    for (const char* n : {"legend", "screening-legend"}) {
      const Item* i = named(n);
      if (!i) {
        error(0, std::string(n) + " is missing");
        continue;
      }
      // Eleven entries of 7 characters take 77 columns; a twelfth would make 84.
      if (i->texts.empty() || i->texts.size() * kLegendEntryBytes > 80)
        error(i->line, std::string(n) + ": one to eleven entries, the screen is 80 columns wide");
      for (const std::string& t : i->texts)
        if (t.size() != kLegendEntryBytes) error(i->line, std::string(n) + ": each entry is 7 characters");
    }
    // Stops short of the last entry, the keyword list, which has lines of its own and is checked
    // at the end.
    for (uint32_t n = 1; n < kEntries; ++n) {
      auto it = entries_.find(int(n));
      if (it == entries_.end()) {
        // Entries 9 to 15 may be left out; build() then writes them as empty texts.
        if (n < 9 || n > 15) error(0, "entry " + std::to_string(n) + " is missing");
        continue;
      }
      const Item& i = it->second;
      if (n == uint32_t(kSwitchValues)) {
        if (i.texts.size() != 2 || i.texts[0].size() > 4 || i.texts[1].size() > 4 || i.texts[0].empty() ||
            i.texts[1].empty())
          error(i.line, "entry 45: two words of at most 4 characters");
        continue;
      }
      if (i.texts.size() != 1) {
        error(i.line, "entry " + std::to_string(n) + ": one text");
        continue;
      }
      size_t most = (n >= 4 && n <= 8) ? kMaxMessageLineEntry : kMaxMessageEntry;
      if (i.texts[0].size() > most)
        error(i.line, "entry " + std::to_string(n) + ": longer than " + std::to_string(most) + " characters");
    }
    for (uint32_t k = 1; k <= kKeywordCount; ++k)
      if (!keywords_.count(int(k))) error(0, "keyword " + std::to_string(k) + " is missing");
  }

  // Overwrites two bytes that must already exist in out; it does not make the vector longer.
  void put16(std::vector<uint8_t>* out, uint32_t at, uint32_t v) { st<uint16_t>(out->data() + at, uint16_t(v)); }

  // The length goes into a single byte, so t must stay below 256 bytes.
  void counted(std::vector<uint8_t>* out, const std::string& t) {
    out->push_back(uint8_t(t.size()));
    out->insert(out->end(), t.begin(), t.end());
  }

  void build(std::vector<uint8_t>* out) {
    out->assign(kHeaderBytes, 0);
    // Stores the present end of the file as the offset in header word w, so it must be called just
    // before the bytes it points to are added.
    auto mark = [&](Word w) { put16(out, 2 * w, uint32_t(out->size())); };
    mark(SIGNATURE);
    out->insert(out->end(), kSignature, kSignature + kSignatureBytes);
    mark(RELATIONS);
    for (const std::string& t : named("relations")->texts) out->insert(out->end(), t.begin(), t.end());
    const std::pair<Word, const char*> texts[] = {
        {TITLE, "title"}, {WAITING, "waiting"}, {CORNER, "corner"}, {LAYOUT, "layout"}, {PROMPT, "prompt"}};
    for (auto [w, n] : texts) {
      mark(w);
      counted(out, named(n)->texts[0]);
    }
    const std::pair<Word, const char*> chars[] = {{RULE, "rule"}, {ABOVE, "above"}, {MARKER, "marker"}};
    for (auto [w, n] : chars) {
      mark(w);
      out->push_back(uint8_t(named(n)->texts[0][0]));
    }
    mark(LEGEND);
    for (const std::string& t : named("legend")->texts) out->insert(out->end(), t.begin(), t.end());
    // The entries carry no end mark, so their number goes into a header word of its own.
    put16(out, 2 * LEGEND_COUNT, uint32_t(named("legend")->texts.size()));
    mark(SCREENING_LEGEND);
    for (const std::string& t : named("screening-legend")->texts) out->insert(out->end(), t.begin(), t.end());
    put16(out, 2 * SCREENING_LEGEND_COUNT, uint32_t(named("screening-legend")->texts.size()));
    mark(ENTRIES);
    // Kept as an index, not a pointer, because the vector may move as it grows. The whole table is
    // reserved before the first text, and the loop fills it in: entry 1 at table + 0, entry 3 at
    // table + 4.
    const uint32_t table = uint32_t(out->size());
    out->resize(out->size() + 2 * kEntries, 0);
    for (uint32_t n = 1; n <= kEntries; ++n) {
      put16(out, table + 2 * (n - 1), uint32_t(out->size()));
      if (n == uint32_t(kKeywords)) {
        // The keyword list starts with a zero byte where other entries have their length; its 38
        // words of 8 bytes, 304 in all, would not fit a one-byte length. Word k begins 1 + 8 * (k
        // - 1) bytes after the entry's offset, so word 3 at 17.
        out->push_back(0);
        for (uint32_t k = 1; k <= kKeywordCount; ++k) {
          std::string w = keywords_[int(k)].first;
          w.resize(kKeywordBytes, ' ');
          out->insert(out->end(), w.begin(), w.end());
        }
        continue;
      }
      auto it = entries_.find(int(n));
      if (it == entries_.end()) {
        out->push_back(0);
      } else if (n == uint32_t(kSwitchValues)) {
        // Both words are padded to four characters and stored as one text of length 8, so the
        // second is always found at character 4: "ON" and "OFF" become "ON  OFF ".
        std::string both = it->second.texts[0];
        both.resize(4, ' ');
        std::string second = it->second.texts[1];
        second.resize(4, ' ');
        counted(out, both + second);
      } else {
        counted(out, it->second.texts[0]);
      }
    }
    if (out->size() > kMaxBytes)
      error(0, "the file would be " + std::to_string(out->size()) + " bytes; SCAN reads at most 2000");
  }

  // Only a view: the caller's text must outlive the run.
  std::string_view source_;
  Diagnostics errors_;
  std::map<std::string, Item> named_;
  std::map<int, Item> entries_;
  std::map<int, std::pair<std::string, int>> keywords_;
};

}  // namespace

ScandataResult compile_scandata(std::string_view source) { return Compiler(source).run(); }

}  // namespace qn::tools
