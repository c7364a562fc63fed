// The break routine: the menu the break key opens, chosen for what runs,
// with its texts from BRKBIN.BIN, and what its items do.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/break_menu.h"
#include "qn/brkbin.h"
#include "qn/commons.h"
#include "qn/engine_exit.h"
#include "qn/masterbin.h"
#include "qn/mem.h"
#include "qn/messages.h"
#include "qn/popup.h"
#include "qn/screen_module.h"
#include "qn/screen_services.h"
#include "terminal/screen_calls.h"

uint8_t BREAK_HIT = 0;
uint8_t TABBING = 0;
uint32_t OSRCFLG = 0;
uint32_t OBRKFLG = 0;

namespace {

using namespace qn;
using namespace qn::brkbin;
namespace pp = qn::popup;

// The break routine's own laid-out area: the pop-up records of the menu
// and of the statistics display and the pointer arrays they name.
namespace area {
inline constexpr uint16_t MENU_RECORD = 0;
inline constexpr uint16_t STATISTICS_RECORD = 64;
inline constexpr uint16_t MENU_TITLES = 128;        // one far pointer
inline constexpr uint16_t STATISTICS_TITLES = 132;  // one far pointer
inline constexpr uint16_t STATISTICS_ITEMS = 136;   // up to 16 far pointers
inline constexpr uint32_t BYTES = 200;
}  // namespace area

struct State {
  bool menu_shown = false;
  bool full_screen = false;
  bool loaded = false;
  uint16_t table = 0;  // selector of BRKBIN.BIN's load area
  uint16_t work = 0;   // selector of the records and pointer arrays
  uint16_t menu_save = 0, statistics_save = 0;
};

State& state() {
  static State s;
  return s;
}

bool blocks_ready() {
  return block_far(Blk::OSCOM) != 0 && block_far(Blk::ENVIR) != 0 && block_far(Blk::FUNCM) != 0 &&
         block_far(Blk::TRACE) != 0 && block_far(Blk::STATCM) != 0 && block_far(Blk::CRTSTR) != 0;
}

uint8_t* table() { return mem::at(mkfp(state().table, 0), uint32_t(brk::kLoadAreaBytes)); }
uint8_t* work() { return mem::at(mkfp(state().work, 0), area::BYTES); }
farptr in_table(uint16_t offset) { return mkfp(state().table, offset); }
farptr in_work(uint16_t offset) { return mkfp(state().work, offset); }

// The segments the routine keeps; false when memory cannot be had.
bool allocate() {
  State& s = state();
  if (s.table == 0) s.table = mem::alloc(uint32_t(brk::kLoadAreaBytes));
  if (s.work == 0) s.work = mem::alloc(area::BYTES);
  // A save buffer holds the whole screen with a shadow.
  const uint32_t save = std::min<uint32_t>(uint32_t(screen::rows() + 1) * uint32_t(screen::columns() + 2) * 2, 65536);
  if (s.menu_save == 0) s.menu_save = mem::alloc(save);
  if (s.statistics_save == 0) s.statistics_save = mem::alloc(save);
  return s.table && s.work && s.menu_save && s.statistics_save;
}

// ---- loading BRKBIN.BIN ------------------------------------------------------

// The checks that keep every later read inside the n bytes loaded.
class Check {
 public:
  Check(const uint8_t* b, uint32_t n) : b_(b), n_(n) {}

  uint16_t word(At<uint16_t> f) const { return f.get(b_); }

  // A text: "+" and its NUL-ended rest, or a length byte and its text.
  // Its bytes must not lie in an area the routine writes (an item list or
  // the statistics labels), which could take its NUL away.
  bool text(uint32_t at) const {
    if (at >= n_) return false;
    uint32_t end = 0;  // one past its last byte
    if (b_[at] == '+') {
      const void* nul = std::memchr(b_ + at, 0, n_ - at);
      if (nul == nullptr) return false;
      end = uint32_t(static_cast<const uint8_t*>(nul) - b_) + 1;
    } else {
      end = at + 1 + (b_[at] & pp::TEXT_LENGTH);
      if (end > n_) return false;
    }
    for (const Range& w : written_)
      if (at < w.end && w.at < end) return false;
    return true;
  }
  // n entries of 4 bytes, each naming a text.
  bool list(uint32_t at, uint32_t entries) const {
    if (at + kEntryBytes * entries > n_) return false;
    for (uint32_t k = 0; k < entries; ++k)
      if (!text(ld<uint16_t>(b_, at + kEntryBytes * k))) return false;
    return true;
  }
  // The areas that loading and the menus write (the item lists, which
  // are relocated and receive the toggle texts, and the label entries,
  // which receive the counters) lie behind the header and apart from one
  // another: a write to one must never change an offset, a count or an
  // entry that is still to be read.
  bool areas() {
    const uint32_t labels = word(STATISTICS_LABELS);
    const Range ranges[] = {
        {word(FURTHER_ITEMS), uint32_t(word(FURTHER_ITEMS)) + kEntryBytes * std::max<uint32_t>(word(FURTHER_ENTRIES), 1)},
        {word(TABBING_ITEMS), uint32_t(word(TABBING_ITEMS)) + kEntryBytes * std::max<uint32_t>(word(TABBING_ENTRIES), 1)},
        {word(LINE_INPUT_ITEMS),
         uint32_t(word(LINE_INPUT_ITEMS)) + kEntryBytes * std::max<uint32_t>(word(LINE_INPUT_COUNT), 1)},
        {word(COMPILE_ITEMS), uint32_t(word(COMPILE_ITEMS)) + kEntryBytes * std::max<uint32_t>(word(COMPILE_COUNT), 1)},
        {word(FULL_SCREEN_ITEMS),
         uint32_t(word(FULL_SCREEN_ITEMS)) + kEntryBytes * std::max<uint32_t>(word(FULL_SCREEN_COUNT), 1)},
        {labels, labels + kLabelBytes * kLabelCount},
    };
    for (const Range& r : ranges) {
      if (r.at < kHeaderBytes || r.end > n_) return false;
      for (const Range& w : written_)
        if (r.at < w.end && w.at < r.end) return false;
      written_.push_back(r);
    }
    return true;
  }
  // Whether `at` is one of the entries of the list at `list`.
  static bool slot_of(uint32_t at, uint32_t list, uint32_t entries) {
    return at >= list && at < list + kEntryBytes * entries && (at - list) % kEntryBytes == 0;
  }

  bool all() {
    if (n_ < kHeaderBytes || std::memcmp(b_, kSignature, kSignatureBytes) != 0) return false;
    for (uint32_t f : kOffsetFields)
      if (ld<uint16_t>(b_, f) >= n_) return false;
    if (!areas()) return false;
    // Every menu has items to choose from (a menu of none would show
    // nothing and say nothing).
    for (At<uint16_t> count : {STANDARD_COUNT, TABBING_COUNT, LINE_INPUT_COUNT, COMPILE_COUNT, FULL_SCREEN_COUNT})
      if (word(count) == 0) return false;
    const uint32_t further = word(FURTHER_ITEMS), further_entries = std::max<uint32_t>(word(FURTHER_ENTRIES), 1);
    const uint32_t tabbing_entries = std::max<uint32_t>(word(TABBING_ENTRIES), 1);
    if (!list(further, further_entries) || !list(word(TABBING_ITEMS), tabbing_entries)) return false;
    if (!list(word(LINE_INPUT_ITEMS), std::max<uint32_t>(word(LINE_INPUT_COUNT), 1)) ||
        !list(word(COMPILE_ITEMS), std::max<uint32_t>(word(COMPILE_COUNT), 1)) ||
        !list(word(FULL_SCREEN_ITEMS), std::max<uint32_t>(word(FULL_SCREEN_COUNT), 1)))
      return false;
    // The standard menu, with MODIFY's extra item, lies in the further
    // list; the tabbing menu has room for its extra item; the toggle
    // slots are entries of the standard menu.
    const uint32_t standard = word(STANDARD_ITEMS), count = word(STANDARD_COUNT);
    if (!slot_of(standard, further, further_entries) ||
        standard + kEntryBytes * (count + 1) > further + kEntryBytes * further_entries)
      return false;
    if (uint32_t(word(TABBING_COUNT)) + 1 > tabbing_entries) return false;
    if (!slot_of(word(TYPING_SLOT), standard, count) || !slot_of(word(PAGING_SLOT), standard, count)) return false;
    for (At<uint16_t> t : {STANDARD_TITLE, TABBING_TITLE, LINE_INPUT_TITLE, MODIFY_TITLE, COMPILE_TITLE,
                           FULL_SCREEN_TITLE, VERB_STATISTICS_TITLE, STATISTICS_TITLE, NO_STATISTICS,
                           TYPING_SET_TEXT, TYPING_CLEAR_TEXT, PAGING_SET_TEXT, PAGING_CLEAR_TEXT})
      if (!text(word(t))) return false;
    // The verb's place lies inside the statistics title's text.
    const uint32_t title = word(VERB_STATISTICS_TITLE), place = word(VERB_PLACE);
    if (b_[title] != '+') return false;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(b_ + title, 0, n_ - title));
    if (place <= title || place + kVerbPlaceBytes > uint32_t(end - b_)) return false;
    // Label entries: their length byte keeps them inside their 17 bytes.
    const uint32_t labels = word(STATISTICS_LABELS);
    if (labels + kLabelBytes * kLabelCount > n_) return false;
    for (uint32_t k = 0; k < kLabelCount; ++k)
      if ((b_[labels + kLabelBytes * k] & pp::TEXT_LENGTH) > kLabelBytes - 1 || b_[labels + kLabelBytes * k] == '+')
        return false;
    return true;
  }

 private:
  struct Range {
    uint32_t at, end;
  };
  const uint8_t* b_;
  uint32_t n_;
  std::vector<Range> written_;
};

void relocate_list(uint8_t* b, uint16_t base, uint32_t at, uint32_t entries) {
  for (uint32_t k = 0; k < entries; ++k) {
    uint16_t offset = ld<uint16_t>(b, at + kEntryBytes * k);
    st<uint32_t>(b, at + kEntryBytes * k, mkfp(state().table, uint16_t(offset + base)));
  }
}

// Loads and checks BRKBIN.BIN, then turns its offsets into pointers.
bool load() {
  State& s = state();
  uint8_t* b = table();
  std::memset(b, 0, size_t(brk::kLoadAreaBytes));
  const int32_t size = brk::kLoadAreaBytes;
  const int32_t n = BINLOAD(kMember, b, &size);
  if (n <= 0 || !Check(b, uint32_t(n)).all()) return false;
  // The area starts its segment, so the load address adds nothing to the
  // offsets; the list entries gain the area's selector.
  const uint16_t base = 0;
  const Check c(b, uint32_t(n));
  relocate_list(b, base, c.word(FURTHER_ITEMS), std::max<uint32_t>(c.word(FURTHER_ENTRIES), 1));
  relocate_list(b, base, c.word(TABBING_ITEMS), std::max<uint32_t>(c.word(TABBING_ENTRIES), 1));
  relocate_list(b, base, c.word(LINE_INPUT_ITEMS), std::max<uint32_t>(c.word(LINE_INPUT_COUNT), 1));
  relocate_list(b, base, c.word(COMPILE_ITEMS), std::max<uint32_t>(c.word(COMPILE_COUNT), 1));
  relocate_list(b, base, c.word(FULL_SCREEN_ITEMS), std::max<uint32_t>(c.word(FULL_SCREEN_COUNT), 1));
  for (uint32_t f : kOffsetFields) st<uint16_t>(b, f, uint16_t(ld<uint16_t>(b, f) + base));
  s.loaded = true;
  return true;
}

// ---- actions ---------------------------------------------------------------------

void stop() {
  oscom::BREAK.put(1);
  trace::TRACE_VALUE.put(1);
  envir::STACKED_PENDING.put(0);
  envir::STACKED_QUEUED.put(0);
}

void quit() {
  CRTCLR();
  CURSOR_ON();
  OKEXIT();  // unwinds to the main program's abort point
  stop();
}

void toggle_typing() { oscom::TYPING_OFF.put(oscom::TYPING_OFF.get() != 0 ? 0 : 1); }
void toggle_paging() { envir::MORE_PAUSE.put(envir::MORE_PAUSE.get() != 0 ? 0 : 1); }

uint8_t* flag_byte(uint32_t far) { return fpsel(far) ? mem::ptr(far, 1) : nullptr; }
bool source_flag_set() {
  const uint8_t* f = flag_byte(OSRCFLG);
  return f != nullptr && *f != 0;
}

void break_caller() {
  if (source_flag_set()) {
    if (uint8_t* f = flag_byte(OBRKFLG)) *f = 1;
  } else {
    oscom::BREAK.put(2);
  }
}

// The length of a text as the pop-ups will measure it.
int text_length(uint16_t at) {
  const uint8_t* b = table() + at;
  if (b[0] != '+') return b[0] & pp::TEXT_LENGTH;
  const void* nul = std::memchr(b + 1, 0, size_t(brk::kLoadAreaBytes - at - 1));
  return nul ? int(static_cast<const uint8_t*>(nul) - (b + 1)) : 0;
}

void set_up_record(uint8_t* rec, uint16_t titles, uint16_t title, farptr items, int count, int height, int width,
                   uint16_t save) {
  std::memset(rec, 0, pp::RECORD_BYTES);
  pp::TOP.set(rec, -1);
  pp::LEFT.set(rec, -1);
  pp::HEIGHT.set(rec, int16_t(height));
  pp::WIDTH.set(rec, int16_t(width));
  pp::FLAGS.set(rec, int16_t(pp::FLAG_MEASURE | pp::SHADOW));
  pp::SAVE_BUFFER.set(rec, mkfp(save, 0));
  st<uint32_t>(work(), titles, in_table(title));
  pp::TITLE_COUNT.set(rec, 1);
  pp::TITLES.set(rec, in_work(titles));
  pp::ITEM_COUNT.set(rec, int16_t(count));
  pp::ITEMS.set(rec, items);
}

// The counter's value in the 8 places of its label entry, right-aligned;
// "********" when it needs more.
void write_value(uint8_t* place, uint32_t v) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%u", v);
  if (n > int(kLabelValueBytes)) {
    std::memset(place, '*', kLabelValueBytes);
    return;
  }
  std::memset(place, ' ', kLabelValueBytes);
  std::memcpy(place + kLabelValueBytes - size_t(n), digits, size_t(n));
}

void statistics() {
  uint8_t* b = table();
  const Check c(b, uint32_t(brk::kLoadAreaBytes));
  const int32_t verb = funcm::VERB.get();
  uint16_t title = c.word(STATISTICS_TITLE);
  if (verb >= 1 && verb <= int32_t(funcm::VERB_COUNT)) {
    title = c.word(VERB_STATISTICS_TITLE);
    std::memcpy(b + c.word(VERB_PLACE), funcm::verb_word(uint32_t(verb)).ptr(), kVerbPlaceBytes);
  }
  const uint16_t labels = c.word(STATISTICS_LABELS);
  int count = 0;
  for (uint32_t k = 1; k <= kLabelCount; ++k) {
    if (k == 14) continue;  // never shown
    const uint32_t v = uint32_t(statcm::COUNTERS.at(k).get());
    if (v == 0) continue;
    const uint16_t entry = uint16_t(labels + kLabelBytes * (k - 1));
    write_value(b + entry + kLabelValueAt, v);
    st<uint32_t>(work(), area::STATISTICS_ITEMS + kEntryBytes * uint32_t(count++), in_table(entry));
  }
  if (count == 0) {
    st<uint32_t>(work(), area::STATISTICS_ITEMS, in_table(c.word(NO_STATISTICS)));
    count = 1;
  }
  uint8_t* rec = work() + area::STATISTICS_RECORD;
  set_up_record(rec, area::STATISTICS_TITLES, title, in_work(area::STATISTICS_ITEMS), count, count + 4,
                text_length(title) + 7, state().statistics_save);
  // The box stays until Enter, Space, F3 or Esc; then the screen under it
  // comes back.
  const int16_t shown_only = 0;
  TDISP(&shown_only, rec);
  if (screen::GetkeyFn getkey = screen::getkey()) {
    for (;;) {
      const int16_t key = getkey();
      if (key == screen::KEY_ENTER || key == ' ' || key == screen::KEY_F3 || key == screen::KEY_ESC) break;
    }
  }
  TPBYE(rec);
}

enum class Menu { Standard, Modify, Tabbing, LineInput, Compile, FullScreen };

// Whether the item shows the statistics, after which the menu is shown
// again for the choice that ends it.
bool is_statistics(Menu menu, int32_t item) {
  switch (menu) {
    case Menu::Standard:
    case Menu::Modify:
    case Menu::Compile: return item == 5;
    case Menu::Tabbing:
    case Menu::LineInput:
    case Menu::FullScreen: return item == 3;
  }
  return false;
}

void act(Menu menu, int32_t item) {
  switch (menu) {
    case Menu::Standard:
    case Menu::Modify:
      switch (item) {
        case 1: stop(); break;
        case 2: toggle_typing(); break;
        case 3: toggle_paging(); break;
        case 4: quit(); break;
        case 5: statistics(); break;
        case 6: oscom::BREAK.put(2); break;
        default: break;
      }
      break;
    case Menu::Tabbing:
    case Menu::LineInput:
      switch (item) {
        case 1: stop(); break;
        case 2: quit(); break;
        case 3: statistics(); break;
        case 4: break_caller(); break;
        default: break;
      }
      break;
    case Menu::Compile:
      switch (item) {
        case 1:
        case 4: quit(); break;
        case 3: oscom::TYPING_OFF.put(1); break;
        case 5: statistics(); break;
        default: break;
      }
      break;
    case Menu::FullScreen:
      switch (item) {
        case 1: oscom::TYPING_OFF.put(1); break;
        case 2: quit(); break;
        case 3: statistics(); break;
        default: break;
      }
      break;
  }
}

void run_menu() {
  uint8_t* b = table();
  const Check c(b, uint32_t(brk::kLoadAreaBytes));
  const int32_t verb = funcm::VERB.get();
  Menu menu;
  uint16_t title, list;
  int count;
  if (TABBING != 0) {
    menu = Menu::Tabbing;
    title = c.word(TABBING_TITLE);
    list = c.word(TABBING_ITEMS);
    count = c.word(TABBING_COUNT) + (source_flag_set() ? 1 : 0);
  } else if (state().full_screen) {
    menu = Menu::FullScreen;
    title = c.word(FULL_SCREEN_TITLE);
    list = c.word(FULL_SCREEN_ITEMS);
    count = c.word(FULL_SCREEN_COUNT);
  } else if (verb == brk::kVerbCompile2 || verb == brk::kVerbCompile1) {
    menu = Menu::Compile;
    title = c.word(COMPILE_TITLE);
    list = c.word(COMPILE_ITEMS);
    count = c.word(COMPILE_COUNT);
  } else if (verb == brk::kVerbLineInput) {
    menu = Menu::LineInput;
    title = c.word(LINE_INPUT_TITLE);
    list = c.word(LINE_INPUT_ITEMS);
    count = c.word(LINE_INPUT_COUNT);
  } else if (verb == brk::kVerbNoMenu) {
    return;
  } else {
    menu = verb == brk::kVerbModify ? Menu::Modify : Menu::Standard;
    title = c.word(menu == Menu::Modify ? MODIFY_TITLE : STANDARD_TITLE);
    list = c.word(STANDARD_ITEMS);
    count = c.word(STANDARD_COUNT);
    if (menu == Menu::Modify && crtstr::DEBUG_SWITCH.get() != 0 && oscom::BREAK.get() < brk::kDebuggerBreak) ++count;
    // The toggle items show the text that fits each setting's state.
    st<uint32_t>(b, c.word(TYPING_SLOT),
                 in_table(c.word(oscom::TYPING_OFF.get() != 0 ? TYPING_SET_TEXT : TYPING_CLEAR_TEXT)));
    st<uint32_t>(b, c.word(PAGING_SLOT),
                 in_table(c.word(envir::MORE_PAUSE.get() != 0 ? PAGING_SET_TEXT : PAGING_CLEAR_TEXT)));
  }
  // The box is as tall as its items take (the frame, the title and its
  // rule around them); only a screen too short for it cuts it, and the
  // items then scroll.
  uint8_t* rec = work() + area::MENU_RECORD;
  for (;;) {
    set_up_record(rec, area::MENU_TITLES, title, in_table(list), count, std::min(count + 4, int(screen::rows())), 0,
                  state().menu_save);
    const int32_t item = TPOPUP(rec);
    act(menu, item);
    if (!is_statistics(menu, item)) return;
  }
}

// The menu-shown mark, cleared however the routine ends.
struct Shown {
  Shown() { state().menu_shown = true; }
  ~Shown() { state().menu_shown = false; }
};

}  // namespace

QN_EXPORT void BREAK_CTL() {
  BREAK_HIT = 0;
  if (screen::KbdflushFn flush = screen::kbdflush()) flush();
  if (!blocks_ready()) return;
  if (state().menu_shown) {
    // A second break while the menu is up: the engine ends.
    quit();
    return;
  }
  Shown shown;
  if (envir::NO_BREAK_MENU.get() == 1) return;
  if (!allocate()) return;
  if (!state().loaded && !load()) {
    int32_t number = brk::kMenuMissing;
    ERRMSG(&number);
    return;
  }
  run_menu();
}

QN_EXPORT void TABBRK(uint8_t* source_flag, uint8_t* break_flag) {
  OSRCFLG = source_flag ? mem::far(source_flag) : 0;
  OBRKFLG = break_flag ? mem::far(break_flag) : 0;
  TABBING = 1;
}

QN_EXPORT void TABEND() { TABBING = 0; }

QN_EXPORT void FULBRK() { state().full_screen = true; }
QN_EXPORT void FULEND() { state().full_screen = false; }

QN_EXPORT int32_t BRKHIT() { return BREAK_HIT != 0 ? 1 : 0; }

namespace qn::brk {
void forget_table() { state().loaded = false; }
}  // namespace qn::brk
