// The break-menu compiler (brkcomp.h).
#include "brkcomp.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "qn/brkbin.h"
#include "qn/bytes.h"

namespace qn::tools {
namespace {

using namespace qn::brkbin;

// One value of the source with the number of its line, so that checks made after parsing can still
// point at it.
struct Line {
  std::string text;
  int line = 0;
};

// What the source says, section by section.
struct Menu {
  // Tells a missing section from one that is there but lacks keys; check() reports the two
  // differently.
  bool seen = false;
  // The line of the section's header, where errors about absent keys are reported.
  int line = 0;
  std::optional<Line> title, modify_title, extra;
  std::vector<Line> items;  // an item whose text is empty is a toggle slot
  // Runs parallel to items: code that adds to one must add to the other, since check() and build()
  // read both by the same index.
  std::vector<std::string> toggles;  // "typing" or "paging", by item (empty: an ordinary item)
};

// The two wordings of one toggle item. build() puts the when-clear one into the menu and records
// the offsets of both in the header.
struct Toggle {
  bool seen = false;
  int line = 0;
  std::optional<Line> when_set, when_clear;
};

// The labels keep their source order, which becomes their order in the table.
struct Statistics {
  bool seen = false;
  int line = 0;
  std::optional<Line> title, title_without_verb, none;
  std::vector<Line> labels;
};

// Section names in the order of MenuIndex. parse() uses the position found here as the index into
// menus_, so the two lists must change together.
constexpr const char* kMenuNames[] = {"standard", "tabbing", "line-input", "compile", "full-screen"};
enum MenuIndex { STANDARD, TABBING, LINE_INPUT, COMPILE, FULL_SCREEN, MENUS };

// Strips the carriage return of a CRLF line along with the trailing blanks; a string of nothing
// but blanks gives an empty one.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Holds one compilation: parse() fills the section records, check() establishes that they are
// complete, and build() lays out the bytes relying on that. Errors collect in errors_ instead of
// stopping the work, so that one run can report many. An object is good for a single run(), as
// nothing resets its records.
class Compiler {
 public:
  explicit Compiler(std::string_view source) : source_(source) {}

  // build() dereferences optionals and indexes lists without looking, so it may run only when
  // parse() and check() found nothing. It can still fail on the total size, hence the second look
  // at the errors.
  BrkbinResult run() {
    parse();
    check();
    BrkbinResult r;
    if (errors_.empty()) build(&r.bytes);
    if (!errors_.empty()) r.bytes.clear();
    r.errors = errors_;
    return r;
  }

 private:
  void error(int line, std::string text) { errors_.push_back({line, std::move(text)}); }

  // Reports only the first problem of a text. Values arrive trimmed, so "title =" counts as empty,
  // while a tab inside a text is refused as unprintable.
  bool check_text(const Line& l, const char* what) {
    if (l.text.empty()) {
      error(l.line, std::string(what) + ": the text is empty");
      return false;
    }
    if (l.text.size() > kBrkbinTextMax) {
      error(l.line, std::string(what) + ": the text is longer than " + std::to_string(kBrkbinTextMax) + " characters");
      return false;
    }
    for (unsigned char c : l.text)
      if (c < 0x20 || c > 0x7E) {
        error(l.line, std::string(what) + ": only printable ASCII characters may be used");
        return false;
      }
    return true;
  }

  // When a key is repeated the first value stays, and the message names its line.
  void set_once(std::optional<Line>& slot, const Line& l, const std::string& key) {
    if (slot) {
      error(l.line, "\"" + key + "\" is given twice (first on line " + std::to_string(slot->line) + ")");
      return;
    }
    slot = l;
  }

  // Reads line by line and hands each key to the record of the section header last seen. The
  // variable menu has a meaning only while in is Menu.
  void parse() {
    enum class In { None, Menu, Typing, Paging, Statistics } in = In::None;
    int menu = -1;
    int number = 0;
    size_t at = 0;
    while (at <= source_.size()) {
      size_t nl = source_.find('\n', at);
      if (nl == std::string_view::npos) nl = source_.size();
      std::string raw = trim(source_.substr(at, nl - at));
      at = nl + 1;
      ++number;
      if (raw.empty() || raw[0] == '#') continue;
      if (raw[0] == '[') {
        // A lone "[" fails here too, so the name below is cut from a line of at least two
        // characters.
        if (raw.back() != ']') {
          error(number, "a section name ends with \"]\"");
          in = In::None;
          // With no section in force, the keys up to the next good header are reported as well.
          continue;
        }
        std::string name = trim(std::string_view(raw).substr(1, raw.size() - 2));
        in = In::None;
        for (int i = 0; i < MENUS; ++i)
          if (name == kMenuNames[i]) {
            in = In::Menu;
            menu = i;
          }
        if (name == "typing") in = In::Typing;
        if (name == "paging") in = In::Paging;
        if (name == "statistics") in = In::Statistics;
        if (in == In::None) {
          error(number, "unknown section [" + name + "]");
          continue;
        }
        bool* seen = in == In::Menu ? &menus_[menu].seen
                     : in == In::Typing ? &typing_.seen
                     : in == In::Paging ? &paging_.seen
                                        : &stats_.seen;
        // A repeated section is an error, yet its keys still go to the same record, so that
        // mistakes in them show up in the same run.
        if (*seen) error(number, "section [" + name + "] is given twice");
        *seen = true;
        int* line = in == In::Menu ? &menus_[menu].line
                    : in == In::Typing ? &typing_.line
                    : in == In::Paging ? &paging_.line
                                       : &stats_.line;
        *line = number;
        continue;
      }
      // The first "=" divides the line: "item = A=B" has the key "item" and the text "A=B".
      size_t eq = raw.find('=');
      if (eq == std::string::npos) {
        error(number, "expected \"key = text\"");
        continue;
      }
      std::string key = trim(std::string_view(raw).substr(0, eq));
      Line value{trim(std::string_view(raw).substr(eq + 1)), number};
      switch (in) {
        case In::None: error(number, "\"" + key + "\" stands outside every section"); break;
        case In::Menu: menu_key(menus_[menu], menu, key, value); break;
        case In::Typing: toggle_key(typing_, key, value); break;
        case In::Paging: toggle_key(paging_, key, value); break;
        case In::Statistics: statistics_key(key, value); break;
      }
    }
  }

  // Serves all five menus and refuses toggle, modify-title and extra where the menu does not have
  // them. An item that fails its check is not added, which moves later items up one place, so
  // check() may then report toggles out of place as a consequence.
  void menu_key(Menu& m, int menu, const std::string& key, const Line& value) {
    if (key == "title") {
      if (check_text(value, "title")) set_once(m.title, value, key);
    } else if (key == "item") {
      if (check_text(value, "item")) {
        m.items.push_back(value);
        m.toggles.emplace_back();
      }
    } else if (key == "toggle" && menu == STANDARD) {
      if (value.text != "typing" && value.text != "paging") {
        error(value.line, "a toggle is \"typing\" or \"paging\"");
        return;
      }
      // The empty text only holds the toggle's place in the list; its wording comes from the
      // [typing] or [paging] section.
      m.items.push_back({std::string(), value.line});
      m.toggles.push_back(value.text);
    } else if (key == "modify-title" && menu == STANDARD) {
      if (check_text(value, key.c_str())) set_once(m.modify_title, value, key);
    } else if (key == "extra" && (menu == STANDARD || menu == TABBING)) {
      if (check_text(value, key.c_str())) set_once(m.extra, value, key);
    } else {
      error(value.line, "\"" + key + "\" is not a key of [" + kMenuNames[menu] + "]");
    }
  }

  void toggle_key(Toggle& t, const std::string& key, const Line& value) {
    if (key == "when-set") {
      if (check_text(value, key.c_str())) set_once(t.when_set, value, key);
    } else if (key == "when-clear") {
      if (check_text(value, key.c_str())) set_once(t.when_clear, value, key);
    } else {
      error(value.line, "\"" + key + "\" is not a key of a toggle section");
    }
  }

  void statistics_key(const std::string& key, const Line& value) {
    if (key == "title") {
      if (!check_text(value, "title")) return;
      // Exactly one placeholder is needed because build() replaces the first it finds and records
      // a single position.
      size_t first = value.text.find("{verb}");
      if (first == std::string::npos || value.text.find("{verb}", first + 1) != std::string::npos) {
        error(value.line, "the statistics title holds \"{verb}\" exactly once");
        return;
      }
      set_once(stats_.title, value, key);
    } else if (key == "title-without-verb" || key == "none") {
      if (check_text(value, key.c_str())) set_once(key == "none" ? stats_.none : stats_.title_without_verb, value, key);
    } else if (key == "label") {
      if (!check_text(value, "label")) return;
      // build() copies a label into a fixed field without testing its length, so the limit must be
      // enforced here.
      if (value.text.size() > kLabelTextBytes) {
        error(value.line, "a label has at most 8 characters");
        return;
      }
      stats_.labels.push_back(value);
    } else {
      error(value.line, "\"" + key + "\" is not a key of [statistics]");
    }
  }

  void check() {
    for (int i = 0; i < MENUS; ++i) {
      const Menu& m = menus_[i];
      const std::string name = std::string("[") + kMenuNames[i] + "]";
      if (!m.seen) {
        error(0, "section " + name + " is missing");
        continue;
      }
      if (!m.title) error(m.line, name + " has no title");
      if (m.items.empty()) error(m.line, name + " has no items");
    }
    const Menu& s = menus_[STANDARD];
    // A missing section was reported above; going on would only add errors that follow from it.
    if (s.seen) {
      if (!s.modify_title) error(s.line, "[standard] has no modify-title");
      if (!s.extra) error(s.line, "[standard] has no extra item");
      for (size_t i = 0; i < s.toggles.size(); ++i) {
        const std::string& t = s.toggles[i];
        // The toggle this index must hold, or empty for an ordinary item. Both directions are
        // errors: an ordinary item in a toggle's slot, and a toggle anywhere else, which includes
        // typing and paging swapped.
        const char* want = i == size_t(kStandardTypingItem) ? "typing" : i == size_t(kStandardPagingItem) ? "paging" : "";
        if (t != want) {
          if (t.empty())
            error(s.items[i].line, std::string("item ") + std::to_string(i) + " of [standard] is \"toggle = " + want + "\"");
          else
            error(s.items[i].line, "the " + t + " toggle is item " +
                                       std::to_string(t == "typing" ? kStandardTypingItem : kStandardPagingItem) +
                                       " of [standard]");
        }
      }
      // The loop above sees only items that exist, so a list too short to reach the paging slot
      // needs its own test. The message spells the indexes out and must follow the constants.
      if (s.items.size() <= size_t(kStandardPagingItem)) error(s.line, "[standard] needs its toggle items 2 and 3");
    }
    if (menus_[TABBING].seen && !menus_[TABBING].extra) error(menus_[TABBING].line, "[tabbing] has no extra item");
    for (Toggle* t : {&typing_, &paging_}) {
      const char* name = t == &typing_ ? "[typing]" : "[paging]";
      if (!t->seen) {
        error(0, std::string("section ") + name + " is missing");
        continue;
      }
      if (!t->when_set) error(t->line, std::string(name) + " has no when-set text");
      if (!t->when_clear) error(t->line, std::string(name) + " has no when-clear text");
    }
    if (!stats_.seen) {
      error(0, "section [statistics] is missing");
    } else {
      if (!stats_.title) error(stats_.line, "[statistics] has no title");
      if (!stats_.title_without_verb) error(stats_.line, "[statistics] has no title-without-verb");
      if (!stats_.none) error(stats_.line, "[statistics] has no none line");
      // The display is as wide as its title and 7 more columns: a label
      // line (16 characters and two margins) must fit.
      const size_t narrowest = kLabelBytes - 1 + 6 - 7;
      // The placeholder's 6 characters are exchanged for the width of the verb place, as in the
      // built text. The subtraction cannot wrap, since statistics_key() admits only titles that
      // hold "{verb}".
      if (stats_.title && stats_.title->text.size() - 6 + kVerbPlaceBytes < narrowest)
        error(stats_.title->line, "a statistics title has at least " + std::to_string(narrowest) + " characters");
      if (stats_.title_without_verb && stats_.title_without_verb->text.size() < narrowest)
        error(stats_.title_without_verb->line,
              "a statistics title has at least " + std::to_string(narrowest) + " characters");
      // build() reads exactly kLabelCount labels, so a shorter list would be read past its end.
      if (stats_.labels.size() != kLabelCount)
        error(stats_.line, "[statistics] has " + std::to_string(stats_.labels.size()) + " labels, not 16");
    }
  }

  // ---- layout --------------------------------------------------------------

  struct Out {
    std::vector<uint8_t> b;
    // Offsets have 16 bits and would wrap in a larger table; build() tests the true size of the
    // buffer before it hands the bytes over.
    uint16_t here() const { return uint16_t(b.size()); }
    void reserve(size_t n) { b.resize(b.size() + n, 0); }
    std::map<std::string, uint16_t> texts;
    // A text, stored once however often it is used.
    uint16_t text(const std::string& t) {
      auto it = texts.find(t);
      if (it != texts.end()) return it->second;
      return texts[t] = own_text(t);
    }
    // A text of its own (the statistics title, whose verb place changes).
    uint16_t own_text(const std::string& t) {
      uint16_t at = here();
      // The offset returned is that of this "+", so the text's first character lies one byte
      // further on.
      b.push_back('+');
      b.insert(b.end(), t.begin(), t.end());
      b.push_back(0);
      return at;
    }
    void word(uint32_t at, uint16_t v) { st<uint16_t>(b.data(), at, v); }
    // Writes a 32-bit entry whose upper half is zero. The step of 4 must agree with kEntryBytes,
    // by which build() reserves the lists.
    void entry(uint32_t list, size_t k, uint16_t text_at) { st<uint32_t>(b.data(), list + 4 * uint32_t(k), text_at); }
  };

  // Lays out the header, the item lists, the labels and then the texts. The fixed areas are
  // reserved first and filled in later, because the offset of a text is known only once it has
  // been appended. Places are kept as offsets, not pointers, since an append may move the buffer.
  void build(std::vector<uint8_t>* bytes) {
    Out o;
    o.reserve(kHeaderBytes);
    std::memcpy(o.b.data(), kSignature, kSignatureBytes);

    // The item lists: the standard menu's with room for the MODIFY item,
    // the tabbing menu's with room for its extra item.
    uint16_t lists[MENUS];
    size_t entries[MENUS];
    for (int i = 0; i < MENUS; ++i) {
      entries[i] = menus_[i].items.size() + (menus_[i].extra ? 1 : 0);
      lists[i] = o.here();
      o.reserve(kEntryBytes * entries[i]);
    }
    const uint16_t labels = o.here();
    o.reserve(kLabelBytes * kLabelCount);

    for (int i = 0; i < MENUS; ++i) {
      const Menu& m = menus_[i];
      // Toggle slots are passed over here and get their entries below.
      for (size_t k = 0; k < m.items.size(); ++k)
        if (m.toggles[k].empty()) o.entry(lists[i], k, o.text(m.items[k].text));
      // The extra item goes right behind the others, into the entry counted for it above.
      if (m.extra) o.entry(lists[i], m.items.size(), o.text(m.extra->text));
    }
    const Menu& s = menus_[STANDARD];
    const uint16_t typing_set = o.text(typing_.when_set->text), typing_clear = o.text(typing_.when_clear->text);
    const uint16_t paging_set = o.text(paging_.when_set->text), paging_clear = o.text(paging_.when_clear->text);
    // Both toggle items start out with their when-clear text.
    o.entry(lists[STANDARD], kStandardTypingItem, typing_clear);
    o.entry(lists[STANDARD], kStandardPagingItem, paging_clear);

    uint16_t titles[MENUS];
    for (int i = 0; i < MENUS; ++i) titles[i] = o.text(menus_[i].title->text);
    const uint16_t modify_title = o.text(s.modify_title->text);

    std::string verb_title = stats_.title->text;
    const size_t place = verb_title.find("{verb}");
    verb_title.replace(place, 6, std::string(kVerbPlaceBytes, ' '));
    const uint16_t verb_title_at = o.own_text(verb_title);
    const uint16_t stats_title = o.text(stats_.title_without_verb->text);
    const uint16_t none = o.text(stats_.none->text);

    for (uint32_t k = 0; k < kLabelCount; ++k) {
      // This pointer stays valid because nothing is appended to the buffer during the loop.
      uint8_t* e = o.b.data() + labels + kLabelBytes * k;
      // The length byte gives the full blank-padded width, not the length of the label's own text.
      e[0] = uint8_t(kLabelBytes - 1);
      std::memset(e + 1, ' ', kLabelBytes - 1);
      std::memcpy(e + 1, stats_.labels[k].text.data(), stats_.labels[k].text.size());
    }

    o.word(STANDARD_ITEMS.off, lists[STANDARD]);
    // This count leaves out the extra item, while FURTHER_ENTRIES includes it: with seven items
    // the two are 7 and 8.
    o.word(STANDARD_COUNT.off, uint16_t(s.items.size()));
    o.word(FURTHER_ITEMS.off, lists[STANDARD]);
    o.word(FURTHER_ENTRIES.off, uint16_t(entries[STANDARD]));
    o.word(TABBING_ITEMS.off, lists[TABBING]);
    o.word(TABBING_COUNT.off, uint16_t(menus_[TABBING].items.size()));
    o.word(TABBING_ENTRIES.off, uint16_t(entries[TABBING]));
    o.word(LINE_INPUT_ITEMS.off, lists[LINE_INPUT]);
    o.word(LINE_INPUT_COUNT.off, uint16_t(menus_[LINE_INPUT].items.size()));
    o.word(COMPILE_ITEMS.off, lists[COMPILE]);
    o.word(COMPILE_COUNT.off, uint16_t(menus_[COMPILE].items.size()));
    o.word(FULL_SCREEN_ITEMS.off, lists[FULL_SCREEN]);
    o.word(FULL_SCREEN_COUNT.off, uint16_t(menus_[FULL_SCREEN].items.size()));
    o.word(STATISTICS_LABELS.off, labels);
    o.word(STANDARD_TITLE.off, titles[STANDARD]);
    o.word(TABBING_TITLE.off, titles[TABBING]);
    o.word(LINE_INPUT_TITLE.off, titles[LINE_INPUT]);
    o.word(MODIFY_TITLE.off, modify_title);
    o.word(COMPILE_TITLE.off, titles[COMPILE]);
    o.word(SPARE_OFFSET.off, titles[STANDARD]);
    o.word(FULL_SCREEN_TITLE.off, titles[FULL_SCREEN]);
    o.word(VERB_STATISTICS_TITLE.off, verb_title_at);
    // The 1 steps over the leading "+". For the title "Statistics of {verb}" place is 14, so with
    // the text at 1000 the verb's place is 1015.
    o.word(VERB_PLACE.off, uint16_t(verb_title_at + 1 + place));
    o.word(STATISTICS_TITLE.off, stats_title);
    o.word(NO_STATISTICS.off, none);
    o.word(TYPING_SET_TEXT.off, typing_set);
    o.word(TYPING_CLEAR_TEXT.off, typing_clear);
    o.word(PAGING_SET_TEXT.off, paging_set);
    o.word(PAGING_CLEAR_TEXT.off, paging_clear);
    // These two words locate list entries, not texts: the start of the list plus the toggle's
    // index times the entry size.
    o.word(TYPING_SLOT.off, uint16_t(lists[STANDARD] + kEntryBytes * kStandardTypingItem));
    o.word(PAGING_SLOT.off, uint16_t(lists[STANDARD] + kEntryBytes * kStandardPagingItem));

    // On this path the caller's bytes stay empty and run() passes the error on.
    if (o.b.size() > kMaxBytes) {
      error(0, "BRKBIN.BIN would take " + std::to_string(o.b.size()) + " bytes; the engine loads at most " +
                   std::to_string(kMaxBytes));
      return;
    }
    *bytes = std::move(o.b);
  }

  // Only a view: the caller's text must outlive the object, as it does in compile_brkbin().
  std::string_view source_;
  Diagnostics errors_;
  Menu menus_[MENUS];
  Toggle typing_, paging_;
  Statistics stats_;
};

}  // namespace

BrkbinResult compile_brkbin(std::string_view source) { return Compiler(source).run(); }

}  // namespace qn::tools
