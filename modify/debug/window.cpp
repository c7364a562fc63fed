// The debugger window (DBGWIN) and the pop-up services the debugger's
// displays use while it is active: the input box (DBGFLD), the line
// collector and its title (DBGPOP, DBGTTL) and the colour table (DBGCLR).
//
// Every box is a text pop-up of the command engine (TDISP, TPFRESH,
// TPHILIT, TPROWCOL, TPREST, TPFINI, TPOPUP, TPEDIT) described by a pop-up
// record in a segment of its own:
//
//   0      the pop-up record (50 bytes)
//   64     far pointers to the title lines (4 bytes each, at most 2)
//   128    far pointers to the items (4 bytes each, at most 128)
//   1024   the save buffer (2 bytes a cell, the whole screen and a shadow)
//   8192   the title texts (128 bytes each: a length byte, the text)
//   8448   the item texts (128 bytes each), or an edit field's text
//
// The window's items are the R source rows (R = screen rows - 6), a row of
// lower half blocks and the key bar; its title is the status line or the
// message the window was opened with.
#include "debug_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "debugger.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/flycm.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/mem.h"
#include "qn/popup.h"
#include "qn/screen_services.h"
#include "qn/share_input.h"

namespace qn::modify {

namespace {

namespace pp = qn::popup;

constexpr uint32_t kTitleArray = 64, kItemArray = 128, kSaveBuffer = 1024, kTitleTexts = 8192,
                   kItemTexts = 8448, kTextBytes = 128;
constexpr int kMaxItems = 128, kMaxTitles = 2;
constexpr uint32_t kSegmentBytes = kItemTexts + kTextBytes * kMaxItems;

// Extended key codes (the byte after a NUL).
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F8 = 0x42, F9 = 0x43,
                  HOME = 0x47, UP = 0x48, PGUP = 0x49, END = 0x4F, DOWN = 0x50, PGDN = 0x51;
constexpr int kLastUnknown = 30000;

// Whether the window of the current DBGWIN call has been drawn.
bool& shown_flag() {
  static bool shown = false;
  return shown;
}

// A pop-up record with its texts in a segment of its own.
class Box {
 public:
  Box() {
    sel_ = mem::alloc(kSegmentBytes);
    if (sel_ != 0) {
      base_ = mem::at(mkfp(sel_, 0), kSegmentBytes);
      std::memset(base_, 0, kSegmentBytes);
    }
  }
  ~Box() {
    if (sel_ != 0) mem::free(sel_);
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  bool ok() const { return base_ != nullptr; }
  uint8_t* rec() { return base_; }

  void shape(int16_t top, int16_t left, int16_t height, int16_t width, int16_t flags) {
    pp::TOP.set(base_, top);
    pp::LEFT.set(base_, left);
    pp::HEIGHT.set(base_, height);
    pp::WIDTH.set(base_, width);
    pp::FLAGS.set(base_, flags);
    pp::SAVE_BUFFER.set(base_, mkfp(sel_, uint16_t(kSaveBuffer)));
  }
  void colours(uint8_t normal_fg, uint8_t normal_bg, uint8_t high_fg, uint8_t high_bg) {
    pp::NORMAL_COLOUR_1.set(base_, normal_fg);
    pp::NORMAL_COLOUR_2.set(base_, normal_bg);
    pp::HIGHLIGHT_COLOUR_1.set(base_, high_fg);
    pp::HIGHLIGHT_COLOUR_2.set(base_, high_bg);
  }
  void titles(const std::vector<std::string>& t) {
    const int n = std::min<int>(int(t.size()), kMaxTitles);
    for (int k = 0; k < n; ++k) {
      const uint32_t at = kTitleTexts + kTextBytes * uint32_t(k);
      put_text(at, t[size_t(k)]);
      st<uint32_t>(base_ + kTitleArray + 4 * uint32_t(k), mkfp(sel_, uint16_t(at)));
    }
    pp::TITLE_COUNT.set(base_, int16_t(n));
    pp::TITLES.set(base_, n > 0 ? mkfp(sel_, uint16_t(kTitleArray)) : 0);
  }
  void items(const std::vector<std::string>& t) {
    const int n = std::min<int>(int(t.size()), kMaxItems);
    for (int k = 0; k < n; ++k) {
      const uint32_t at = kItemTexts + kTextBytes * uint32_t(k);
      put_text(at, t[size_t(k)]);
      st<uint32_t>(base_ + kItemArray + 4 * uint32_t(k), mkfp(sel_, uint16_t(at)));
    }
    pp::ITEM_COUNT.set(base_, int16_t(n));
    pp::ITEMS.set(base_, mkfp(sel_, uint16_t(kItemArray)));
  }
  // An edit field of `length` characters holding `text`.
  void field(int length, const std::string& text) {
    uint8_t* f = base_ + kItemTexts;
    std::memset(f, ' ', size_t(length));
    std::memcpy(f, text.data(), std::min<size_t>(text.size(), size_t(length)));
    pp::ITEM_COUNT.set(base_, int16_t(length));
    pp::ITEMS.set(base_, mkfp(sel_, uint16_t(kItemTexts)));
  }
  std::string field_text(int length) const {
    return std::string(reinterpret_cast<const char*>(base_ + kItemTexts), size_t(length));
  }

 private:
  void put_text(uint32_t at, const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), pp::TEXT_LENGTH);
    base_[at] = uint8_t(n);
    std::memcpy(base_ + at + 1, s.data(), n);
  }
  uint16_t sel_ = 0;
  uint8_t* base_ = nullptr;
};

// The colour table of the screen in use.
struct Colours {
  uint8_t t[11];
  Colours() { DBGCLR(t); }
};

// A key: a character, or 0 and the extended code.
struct Key {
  uint8_t ch = 0, ext = 0;
};
// The keyboard module's character routines, bound by name.
using CharFn = void(uint8_t*);
void tgetch(uint8_t* c) {
  static CharFn* f = host::bind_reported<CharFn>("TGETCH", "QNKEYIN");
  if (f) f(c);
  else *c = 27;  // no keyboard: as Esc, back to line mode
}
void beep() {
  using PutFn = void(const uint8_t*);
  static PutFn* f = host::bind_reported<PutFn>("TPUTCH", "QNKEYIN");
  const uint8_t bell = 7;
  if (f) f(&bell);
}
Key read_key() {
  Key k;
  tgetch(&k.ch);
  if (k.ch == 0) tgetch(&k.ext);
  return k;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string trimmed(std::string s) {
  const size_t last = s.find_last_not_of(' ');
  s.resize(last == std::string::npos ? 0 : last + 1);
  return s;
}

// ---- the collector ------------------------------------------------------------

struct Collector {
  std::vector<std::string> lines;
  size_t longest = 0;
  std::string title;
};
Collector& collector() {
  static Collector c;
  return c;
}

// A box of lines in the given colours, placed by the pop-up service unless
// a place is given; up to 15 lines a fixed box until a key, more a
// scrolling box.
void show_lines(const std::vector<std::string>& lines, const std::string& title, size_t longest, uint8_t fg,
                uint8_t bg, uint8_t hfg, uint8_t hbg, int16_t top = -1, int16_t left = -1, int16_t height = 0,
                int16_t width = 0) {
  if (lines.empty() && title.empty()) return;
  Box b;
  if (!b.ok()) return;
  const int shown = std::min<int>(int(lines.size()), 15);
  const int16_t h = height > 0 ? height : int16_t(shown + 2 + (title.empty() ? 0 : 2));
  const size_t w = std::max(longest, title.size());
  b.shape(top, left, h, width > 0 ? width : int16_t(std::min<size_t>(w + 5, 80)), int16_t(pp::FLAG_NARROW));
  b.colours(fg, bg, hfg, hbg);
  if (!title.empty()) b.titles({title});
  b.items(lines);
  if (lines.size() <= 15) {
    const int16_t wait = 1;
    TDISP(&wait, b.rec());
  } else {
    TPOPUP(b.rec());
  }
}

// ---- the window ----------------------------------------------------------------

// An element that begins on a source line: its case and position.
struct LineElement {
  int32_t line, case_number, element;
};

int32_t location_of(int32_t c, int32_t e) { return int32_t(uint32_t(uint16_t(c)) | (uint32_t(uint16_t(e)) << 16)); }

bool breakpoint_at(int32_t location) {
  const int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
  for (int32_t b = 1; b <= count; ++b)
    if (flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get() == location) return true;
  return false;
}

// Every map entry with its case, from the cases' first entries.
std::vector<LineElement> map_elements() {
  std::vector<LineElement> out;
  const int32_t entries = std::clamp<int32_t>(flycm::MAP_ENTRIES.get(), 0, int32_t(flycm::MAX_MAP_ENTRIES));
  std::vector<std::pair<int32_t, int32_t>> firsts;  // first entry, case
  for (uint32_t c = 1; c <= flycm::MAX_MAP_CASES; ++c) {
    const int32_t f = flycm::CASE_FIRST_ENTRY.at(c).get();
    if (f > 0 && f <= entries) firsts.emplace_back(f, int32_t(c));
  }
  std::sort(firsts.begin(), firsts.end());
  for (size_t i = 0; i < firsts.size(); ++i) {
    const int32_t end = i + 1 < firsts.size() ? firsts[i + 1].first : entries + 1;
    for (int32_t k = firsts[i].first; k < end; ++k)
      out.push_back({flycm::MAP_LINE.at(uint32_t(k)).get(), firsts[i].second, flycm::MAP_ELEMENT.at(uint32_t(k)).get()});
  }
  return out;
}

// The last line of the source once known, kept between calls (0 not yet).
int32_t& known_last() {
  static int32_t last = 0;
  return last;
}

class Window {
 public:
  Window(std::string message, std::string source) : message_(std::move(message)), source_(std::move(source)) {
    rows_ = std::max<int>(penvir::SCREEN_ROWS.get() > 0 ? penvir::SCREEN_ROWS.get() : 25, 8) - 6;
    elements_ = map_elements();
  }

  int32_t run() {
    if (!box_.ok()) return 0;
    place_cursor();
    for (;;) {
      const int drawn = draw();
      if (drawn < 0) return 0;
      if (drawn == 0) continue;  // drawn again from the last line
      const Key k = read_key();
      const int32_t answer = key(k);
      if (answer >= 0) return answer;
    }
  }

 private:
  // Step 1 of the opening: the cursor and execution lines from the map.
  void place_cursor() {
    const int32_t c = flycm::CURRENT_CASE.get(), e = flycm::CURRENT_ELEMENT.get();
    cursor_ = 1;
    exec_ = 0;
    if (e == 0) return;
    const int32_t map_case = c > 0 ? c : 1;
    bool any = false;
    for (const LineElement& m : elements_) {
      if (m.case_number != map_case) continue;
      if (m.element <= e) {
        cursor_ = m.line;
        any = true;
      }
      if (m.element == e) exec_ = m.line;
    }
    if (!any) cursor_ = 1;
  }

  const LineElement* element_on(int32_t line) const {
    for (const LineElement& m : elements_)
      if (m.line == line) return &m;
    return nullptr;
  }

  // Draws the box; -1: nothing could be read (line mode), 0: the cursor
  // moved to the last line and the box is to be drawn again, 1: drawn.
  int draw() {
    const int R = rows_;
    int32_t top = std::max<int32_t>(cursor_ - R / 2, 1);
    std::vector<std::string> items;
    int read = 0;
    for (int32_t line = top; line < top + R; ++line) {
      bool found = false;
      std::string text = line <= last_ ? source_line(line, &found) : std::string();
      if (!found) {
        last_ = line - 1;
        known_last() = last_;
        break;
      }
      ++read;
      const LineElement* m = element_on(line);
      uint8_t mark = ' ';
      if (exec_ != 0 && line == exec_) mark = 0x10;
      else if (line == cursor_) mark = m ? 0xAF : '>';
      const bool bp = m && breakpoint_at(location_of(m->case_number, m->element));
      std::string shown;
      shown.push_back(char(mark));
      shown.push_back(bp ? char(0xFB) : ' ');
      shown += trimmed(text).substr(0, 76);
      shown.resize(78, ' ');
      items.push_back(shown);
    }
    if (read == 0) {
      if (last_ == kLastUnknown || last_ <= 0) return -1;
      cursor_ = last_;
      return 0;
    }
    items.resize(size_t(R), std::string(78, ' '));
    items.push_back(std::string(78, char(0xDC)));
    items.push_back(key_bar());

    // What the cursor line holds, for Enter and F9.
    const LineElement* cm = element_on(cursor_);
    cursor_element_ = cm ? std::optional<LineElement>(*cm) : std::nullopt;

    std::string title;
    if (message_.size() >= 2) {
      title = "  " + message_.substr(0, 78);
      message_.clear();
    } else {
      char numbers[64];
      if (exec_ != 0)
        std::snprintf(numbers, sizeof numbers, "  (Line:%4d)  Breakpoint AT:%4d", int(cursor_), int(exec_));
      else
        std::snprintf(numbers, sizeof numbers, "  (Line:%4d)  Breakpoint AT:", int(cursor_));
      title = "  " + source_ + numbers;
      title.resize(70, ' ');
    }
    const Colours c;
    box_.shape(0, 0, int16_t(R + 2 + 4), 80, int16_t(pp::FLAG_NARROW));
    box_.colours(c.t[0], c.t[1], c.t[4], c.t[5]);
    box_.titles({title});
    box_.items(items);
    if (!drawn_) {
      const int16_t wait = 0;
      TDISP(&wait, box_.rec());
      drawn_ = true;
      shown_flag() = true;
    } else {
      TPFRESH(box_.rec());
    }
    if (exec_ != 0 && exec_ >= top && exec_ < top + R) highlight(int16_t(exec_ - top + 1), c.t[4], c.t[5]);
    if (cursor_ != exec_ && cursor_ >= top && cursor_ < top + R) highlight(int16_t(cursor_ - top + 1), c.t[10], c.t[1]);
    highlight(int16_t(R + 2), c.t[8], c.t[9]);
    const int16_t line = int16_t(cursor_ - top + 1), column = 3;
    TPROWCOL(&line, &column, box_.rec());
    return 1;
  }

  void highlight(int16_t item, uint8_t fg, uint8_t bg) {
    pp::HIGHLIGHT_COLOUR_1.set(box_.rec(), fg);
    pp::HIGHLIGHT_COLOUR_2.set(box_.rec(), bg);
    TPHILIT(&item, box_.rec());
  }

  static std::string key_bar() {
    static const char* const kKeys[][2] = {{"F1", "HELP "}, {"F2", "LIST "}, {"F3", "QUIT "}, {"F4", "FLIP "},
                                           {"F5", "GO    "}, {"F8", "STEP "}, {"F9", "AT   "}};
    std::string bar = "     ";
    bar.push_back(char(0xDD));
    for (size_t k = 0; k < std::size(kKeys); ++k) {
      bar += kKeys[k][0];
      bar += kKeys[k][1];
      bar.push_back(k + 1 < std::size(kKeys) ? char(0xB3) : char(0xDE));
    }
    bar.resize(76, ' ');
    return bar;
  }

  // The box is taken off the screen (before the user's screen or a return).
  void remove() {
    if (!drawn_) return;
    TPREST(box_.rec());
    TPFINI(box_.rec());
    drawn_ = false;
  }

  // A key's effect: an answer, or -1 to draw again.
  int32_t key(const Key& k) {
    const int R = rows_;
    if (k.ch == 'G' || k.ch == 'g' || k.ext == F5) return finish(1);
    if (k.ch == 'S' || k.ch == 's' || k.ext == F8) return finish(2);
    if (k.ch == 'Q' || k.ch == 'q' || k.ext == F3) return finish(3);
    if (k.ch == 27 || k.ext == F6) return finish(0);
    if (k.ch == 13 || k.ext == F9) {
      if (!cursor_element_) {
        beep();
        return -1;
      }
      const int32_t where = location_of(cursor_element_->case_number, cursor_element_->element);
      const int16_t kind = breakpoint_at(where) ? 2 : 1, none = 0;
      DBGATL(&none, nullptr, &where, &kind);
      return -1;
    }
    if (k.ch == 'p') {
      const std::string all = "*";
      const int16_t n = 1, kind = 2;
      DBGAT(&n, reinterpret_cast<const uint8_t*>(all.data()), &kind);
      return -1;
    }
    if (k.ch == '/') {
      search();
      return -1;
    }
    if (k.ch == '.') {
      if (exec_ != 0) cursor_ = exec_;
      return -1;
    }
    if (k.ext == F1) {
      const int16_t n = 1;
      DBGHLP(&n);
      return -1;
    }
    if (k.ext == F2) {
      list_fields();
      return -1;
    }
    if (k.ext == F4) {
      remove();
      MOVSCN();
      return -1;
    }
    if (k.ext == PGDN) {
      if (last_ > cursor_) cursor_ = std::min<int32_t>(cursor_ + R, last_ == kLastUnknown ? cursor_ + R : last_);
      return -1;
    }
    if (k.ext == PGUP) {
      cursor_ = std::max<int32_t>(cursor_ - R, 1);
      return -1;
    }
    if (k.ext == DOWN) {
      if (last_ > cursor_) ++cursor_;
      return -1;
    }
    if (k.ext == UP) {
      if (cursor_ > 1) --cursor_;
      return -1;
    }
    if (k.ext == HOME) {
      cursor_ = 1;
      return -1;
    }
    if (k.ext == END) {
      if (known_last() > 0) {
        last_ = known_last();
      } else {
        int32_t line = cursor_;
        for (; line < kLastUnknown; ++line) {
          bool found = false;
          source_line(line + 1, &found);
          if (!found) break;
        }
        last_ = line;
        known_last() = line;
      }
      cursor_ = last_;
      return -1;
    }
    return -1;
  }

  int32_t finish(int32_t answer) {
    remove();
    CRTCLR();
    return answer;
  }

  void search() {
    static const char kPrompt[] = " Enter string to locate:";
    const int16_t pl = int16_t(sizeof kPrompt - 1);
    uint8_t buffer[60];
    std::memset(buffer, ' ', sizeof buffer);
    int16_t length = 0;
    DBGFLD(&pl, reinterpret_cast<const uint8_t*>(kPrompt), &length, buffer);
    const std::string wanted = upper(trimmed(std::string(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int16_t>(length, 0, 60)))));
    if (wanted.empty()) return;
    for (int32_t line = cursor_ + 1; line < kLastUnknown; ++line) {
      bool found = false;
      const std::string text = upper(source_line(line, &found));
      if (!found) break;
      if (text.find(wanted) != std::string::npos) {
        cursor_ = line;
        return;
      }
    }
    debug_popup_line(" String not found");
    debug_popup_show();
  }

  void list_fields() {
    static const char kPrompt[] = " Enter fieldnames to display:";
    const int16_t pl = int16_t(sizeof kPrompt - 1);
    uint8_t buffer[80];
    std::memset(buffer, ' ', sizeof buffer);
    int16_t length = 0;
    DBGFLD(&pl, reinterpret_cast<const uint8_t*>(kPrompt), &length, buffer);
    const std::string names = upper(std::string(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int16_t>(length, 0, 80))));
    static const char kTitle[] = "   FLDNO FIELDNAME         FORMAT ACTIVE TRANSACTION        DATABASE";
    std::string title = kTitle;
    title.resize(75, ' ');
    const int16_t tl = int16_t(title.size());
    DBGTTL(&tl, reinterpret_cast<const uint8_t*>(title.data()));
    debug_list_names(names);
    debug_popup_show();
  }

  Box box_;
  std::string message_, source_;
  int rows_ = 19;
  int32_t cursor_ = 1, exec_ = 0, last_ = kLastUnknown;
  bool drawn_ = false;
  std::vector<LineElement> elements_;
  std::optional<LineElement> cursor_element_;
};

}  // namespace

bool window_was_shown() { return shown_flag(); }

void debug_popup_line(const std::string& text) {
  const int16_t n = int16_t(std::min<size_t>(text.size(), 80));
  DBGPOP(reinterpret_cast<const uint8_t*>(text.data()), &n);
}

void debug_popup_show() {
  const int16_t none = 0;
  DBGPOP(nullptr, &none);
}

void debug_help_box(const std::vector<std::string>& lines, bool all) {
  const int n = all ? int(lines.size()) : int(lines.size()) + 1;
  size_t w = 0;
  std::vector<std::string> cut;
  for (const std::string& l : lines) {
    cut.push_back(l.substr(0, 76));
    w = std::max(w, cut.back().size());
  }
  const Colours c;
  show_lines(cut, std::string(), w, c.t[2], c.t[3], c.t[6], c.t[7], int16_t((25 - n) / 2), int16_t((80 - int(w)) / 2),
             int16_t(n + 2), int16_t(w + 5));
}

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

QN_EXPORT void DBGCLR(uint8_t* table) {
  static const uint8_t kColour[11] = {8, 5, 1, 7, 11, 2, 15, 2, 15, 2, 15};
  static const uint8_t kMono[11] = {8, 1, 8, 1, 1, 8, 1, 8, 1, 8, 15};
  std::memcpy(table, envir::COLOUR_SCREEN_16.get() != 0 ? kColour : kMono, 11);
}

QN_EXPORT void DBGTTL(const int16_t* length, const uint8_t* text) {
  Collector& c = collector();
  if (*length <= 0 || text == nullptr) {
    c.title.clear();
    return;
  }
  c.title.assign(reinterpret_cast<const char*>(text), size_t(std::min<int16_t>(*length, 80)));
}

QN_EXPORT void DBGPOP(const uint8_t* text, const int16_t* length) {
  Collector& c = collector();
  if (*length > 0 && text != nullptr) {
    std::string line = trimmed(std::string(reinterpret_cast<const char*>(text), size_t(std::min<int16_t>(*length, 132))));
    if (line.size() > 75) line.resize(75);
    if (c.lines.size() < 100) {
      c.longest = std::max(c.longest, line.size());
      c.lines.push_back(std::move(line));
    }
    return;
  }
  if (c.lines.empty() && c.title.empty()) return;
  const Colours colours;
  const Collector shown = c;
  c = Collector{};
  show_lines(shown.lines, shown.title, shown.longest, colours.t[0], colours.t[1], colours.t[4], colours.t[5]);
}

QN_EXPORT void DBGFLD(const int16_t* prompt_length, const uint8_t* prompt, int16_t* length, uint8_t* buffer) {
  const std::string p(reinterpret_cast<const char*>(prompt), size_t(std::clamp<int16_t>(*prompt_length, 0, 75)));
  // The field holds what the prompt's box can show: the prompt's width.
  const int field = std::max<int>(int(p.size()), 1);
  Box b;
  if (!b.ok()) {
    *length = 0;
    return;
  }
  const Colours c;
  b.shape(-1, -1, 5, int16_t(p.size() + 5), int16_t(pp::FLAG_NARROW));
  b.colours(c.t[2], c.t[3], c.t[6], c.t[7]);
  b.titles({p});
  const int16_t before = std::clamp<int16_t>(*length, 0, int16_t(field));
  b.field(field, std::string(reinterpret_cast<const char*>(buffer), size_t(before)));
  const int32_t got = TPEDIT(b.rec());
  if (got < 0) {
    *length = 0;
    return;
  }
  const std::string typed = b.field_text(field).substr(0, size_t(std::min<int32_t>(got, field)));
  std::memcpy(buffer, typed.data(), typed.size());
  *length = int16_t(typed.size());
}

QN_EXPORT int32_t DBGWIN(const uint8_t* message, const int16_t* message_length, const uint8_t* source_name) {
  shown_flag() = false;
  std::string name(reinterpret_cast<const char*>(source_name), 18);
  if (name.find_first_not_of(' ') == std::string::npos) return 0;
  // The title's name: the file name, "." and the first three characters
  // of its type.
  const std::string file = trimmed(name.substr(0, 8)), type = trimmed(name.substr(8, 3));
  const int16_t ml = message_length ? std::clamp<int16_t>(*message_length, 0, 80) : 0;
  const std::string m = message && ml > 0 ? std::string(reinterpret_cast<const char*>(message), size_t(ml)) : std::string();
  Window w(trimmed(m), file + "." + type);
  return w.run();
}
