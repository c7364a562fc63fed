// Text-mode menus, boxes shown for reading, edit fields and horizontal
// menu bars, each with its own key loop.
#include <algorithm>
#include <cstring>

#include "popups/popup_internal.h"
#include "qn/screen_module.h"
#include "qn/screen_services.h"
#include "terminal/screen_calls.h"

namespace qn::popup::detail {
namespace {

using namespace qn::screen;

// The steps of a set-up, as the caller chooses them.
enum Steps : unsigned { STEP_SAVE = 1, STEP_FRAME = 2, STEP_TITLES = 4, STEP_ITEMS = 8, STEP_ALL = 15 };

// Sets a box up inside one screen update.  false (with nothing drawn) when
// the box cannot hold its lines or, for the items step, has no items.
bool set_up(uint8_t* rec, Shape shape, unsigned steps, int first, Box* b) {
  Update update;
  measure(rec, shape);
  if (!box_of(rec, b)) return false;
  if ((steps & STEP_ITEMS) && (count_of(rec, Kind::Item) == 0 || b->lines() <= 0)) return false;
  const bool already = (FLAGS.get(rec) & FLAG_DRAWN) != 0;
  if (steps & STEP_SAVE) save(rec);
  compute_attributes(rec);
  if (!box_of(rec, b)) return false;  // the fitted height may be too small
  if ((steps & STEP_ITEMS) && b->lines() <= 0) return false;
  if (steps & STEP_FRAME) draw_frame(*b, already);
  if (steps & STEP_TITLES) draw_titles(rec, *b);
  if (steps & STEP_ITEMS) draw_page(rec, *b, first);
  return true;
}

void hide_cursor() {
  int16_t hidden = 0;
  call(0x17, &hidden);
}

// ---- menus ------------------------------------------------------------------

enum class Entry { Popup, Vertical, HotKeys };

bool is_navigation(int16_t key) {
  switch (key) {
    case KEY_LEFT:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_RIGHT:
    case KEY_HOME:
    case KEY_END:
    case KEY_SHIFT_TAB: return true;
    default: return false;
  }
}

uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }

struct Menu {
  uint8_t* rec;
  Box b;
  int count = 0;
  int cur = 0;
  int first = 0;

  Text item(int k) const { return text_of(rec, Kind::Item, k); }
  // Where a menu may start: neither disabled nor a one-character "@".
  bool startable(int k) const {
    Text t = item(k);
    return !t.disabled && !(t.length == 1 && t.p && t.p[0] == '@');
  }
  // Where navigation may stop: neither disabled nor a separator.
  bool stoppable(int k) const {
    Text t = item(k);
    return !t.disabled && !t.separator();
  }

  // One step on or back, wrapping, over the items navigation skips.
  int step(int dir) const {
    for (int i = 1; i <= count; ++i) {
      int k = ((cur + dir * i) % count + count) % count;
      if (stoppable(k)) return k;
    }
    return cur;
  }
  // From `from` in the direction of travel without wrapping, else back
  // from it; the current item when neither finds one.
  int settle(int from, int dir) const {
    for (int k = from; k >= 0 && k < count; k += dir)
      if (stoppable(k)) return k;
    for (int k = from - dir; k >= 0 && k < count; k -= dir)
      if (stoppable(k)) return k;
    return cur;
  }

  // The hot letter of an item: the first character from "!" to "z"; with
  // FLAG_PATHS the first character after the last "\" or ":".
  int hot_letter(int k) const {
    Text t = item(k);
    if (t.p == nullptr || t.length == 0) return -1;
    if (b.flags & FLAG_PATHS) {
      int at = 0;
      for (int i = 0; i < t.length; ++i)
        if (t.p[i] == '\\' || t.p[i] == ':') at = i + 1;
      return at < t.length ? lower(t.p[at]) : -1;
    }
    for (int i = 0; i < t.length; ++i)
      if (t.p[i] >= '!' && t.p[i] <= 'z') return lower(t.p[i]);
    return -1;
  }

  void navigate(int16_t key) {
    const int lines = b.lines();
    switch (key) {
      case KEY_LEFT:
      case KEY_UP:
      case KEY_SHIFT_TAB: cur = step(-1); break;
      case KEY_RIGHT:
      case KEY_DOWN: cur = step(+1); break;
      case KEY_HOME: cur = settle(0, +1); break;
      case KEY_END: cur = settle(count - 1, -1); break;
      case KEY_PAGE_UP: cur = settle(std::max(cur - lines, 0), -1); break;
      case KEY_PAGE_DOWN: cur = settle(std::min(cur + lines, count - 1), +1); break;
      default: {
        uint8_t c = uint8_t(key & 0xFF);
        if ((key & 0xFF00) != 0 && c == 0) break;  // another extended key
        if (c == ' ') {
          cur = step(+1);
          break;
        }
        for (int i = 1; i <= count; ++i) {
          int k = (cur + i) % count;
          if (stoppable(k) && hot_letter(k) == lower(c)) {
            cur = k;
            break;
          }
        }
        break;
      }
    }
    scroll();
  }

  // Keeps the current item inside the window, redrawing the page when the
  // window moves.
  void scroll() {
    const int n = b.last_line;
    if (count <= b.lines()) {
      first = 0;
      return;
    }
    if (cur < first) {
      first = cur;
    } else if (cur > first + n) {
      first = cur - n;
    } else {
      return;
    }
    Update update;
    draw_page(rec, b, first);
  }

  void mark() const {
    if (count <= b.lines()) return;
    const bool above = first > 0, below = first + b.last_line < count - 1;
    uint8_t ch = above && below ? MARK_BOTH : above ? MARK_ABOVE : below ? MARK_BELOW : uint8_t(' ');
    put_fill(b.inner_top(), b.left + b.width - 2, ch, 1, ch == ' ' ? b.normal : b.highlight);
  }
};

// The keys that end a menu in horizontal use, with their codes; 0 for any
// other key.
int32_t horizontal_code(int16_t key) {
  if (key == KEY_SHIFT_TAB || key == KEY_LEFT) return CODE_LEFT;
  if (key == KEY_RIGHT) return CODE_RIGHT;
  if (int16_t alt = alt_code(key)) return alt;
  return 0;
}

int find_key(const int16_t* list, int16_t key) {
  if (list == nullptr) return -1;
  for (int i = 0; i < list[0]; ++i)
    if (list[1 + i] == key) return i;
  return -1;
}

int32_t run_menu(uint8_t* rec, Entry entry, const int16_t* hot_keys, int16_t* item) {
  Menu m{rec, {}};
  m.count = count_of(rec, Kind::Item);
  int start = 0;
  if (entry != Entry::Popup && item != nullptr && *item >= 0 && *item < m.count) start = *item;

  // The starting item: from the given one on, wrapping once.
  int found = -1;
  for (int i = 0; i < m.count; ++i) {
    int k = (start + i) % m.count;
    if (m.startable(k)) {
      found = k;
      break;
    }
  }
  if (found < 0) return CODE_ESC;  // nothing to choose: nothing is drawn
  m.cur = found;

  // The window's first item.
  measure(rec, Shape::Menu);
  Box probe;
  if (!box_of(rec, &probe) || probe.lines() <= 0) return CODE_ESC;
  const int n = probe.last_line;
  int first = (FLAGS.get(rec) & FLAG_LENGTH_ARRAYS) ? FIRST_SHOWN.get(rec) : 0;
  if (m.count <= probe.lines()) first = 0;
  first = std::clamp(first, std::max(0, m.cur - n), std::min(m.cur, std::max(0, m.count - probe.lines())));
  m.first = first;

  if (!set_up(rec, Shape::Menu, STEP_ALL, m.first, &m.b)) return CODE_ESC;
  // Fitted to the screen the window may have fewer lines: keep the current
  // item inside it.
  const int fitted = std::clamp(m.first, std::max(0, m.cur - m.b.last_line),
                                std::min(m.cur, std::max(0, m.count - m.b.lines())));
  if (m.count <= m.b.lines()) m.first = 0;
  if (fitted != m.first && m.count > m.b.lines()) {
    m.first = fitted;
    Update update;
    draw_page(rec, m.b, m.first);
  }
  hide_cursor();

  const bool horizontal = (m.b.flags & FLAG_HORIZONTAL) != 0;
  int32_t result = CODE_ESC;
  int16_t item_out = 0;
  for (;;) {
    {
      Update update;
      draw_item(rec, m.b, m.cur - m.first, m.cur, m.b.highlight);
      m.mark();
    }
    int16_t key = 0;
    const bool got = read_key(&key);
    {
      Update update;
      draw_item(rec, m.b, m.cur - m.first, m.cur, m.b.normal);
      m.mark();
    }
    if (!got) {  // no keyboard: nothing more can be chosen
      result = CODE_ESC;
      item_out = int16_t(result);
      break;
    }
    if (hot_keys != nullptr) {
      int pos = find_key(hot_keys, key);
      if (pos >= 0 && !(horizontal && is_navigation(key))) {
        result = pos;
        item_out = int16_t(m.cur);
        break;
      }
      if (horizontal) {
        if (int32_t code = horizontal_code(key)) {
          result = code;
          item_out = int16_t(code);
          break;
        }
      }
      m.navigate(key);
      continue;
    }
    if (key == KEY_ENTER) {
      result = m.cur;
      item_out = int16_t(m.cur);
      break;
    }
    if (key == KEY_ESC) {
      if (m.b.flags & FLAG_NO_ESC) continue;
      result = CODE_ESC;
      item_out = int16_t(result);
      break;
    }
    if (key == KEY_F3) {
      result = CODE_F3;
      item_out = int16_t(result);
      break;
    }
    if (horizontal) {
      if (int32_t code = horizontal_code(key)) {
        result = code;
        item_out = int16_t(code);
        break;
      }
    }
    if (key == KEY_F1 && (m.b.flags & FLAG_F1)) {
      result = CODE_F1;
      item_out = int16_t(m.cur);
      break;
    }
    if (key == KEY_TAB) {
      result = CODE_TAB;
      item_out = int16_t(result);
      break;
    }
    m.navigate(key);
  }

  if (m.b.flags & FLAG_LENGTH_ARRAYS) FIRST_SHOWN.set(rec, int16_t(std::max(m.first, 0)));
  if ((m.b.flags & FLAG_STAY) == 0) TPBYE(rec);
  if (item != nullptr && entry != Entry::Popup) *item = item_out;
  return result;
}

// ---- menu bars -----------------------------------------------------------------

// The pop-up record of entry k of a bar, null when it cannot be reached.
uint8_t* entry_record(const uint8_t* bar, int k) {
  if (k < 0 || k >= count_of(bar, Kind::Item)) return nullptr;
  const uint8_t* slot = mem::ptr(mem::add(ITEMS.get(bar), 4 * int64_t(k)), 4);
  return slot ? mem::ptr(ld<uint32_t>(slot), RECORD_BYTES) : nullptr;
}

bool has_choice(const uint8_t* rec) {
  if (rec == nullptr) return false;
  for (int k = 0, n = count_of(rec, Kind::Item); k < n; ++k) {
    Text t = text_of(rec, Kind::Item, k);
    if (!t.disabled && !(t.length == 1 && t.p && t.p[0] == '@')) return true;
  }
  return false;
}

struct Bar {
  uint8_t* rec;
  Box b;
  int count = 0;

  bool enabled(int k) const { return !text_of(rec, Kind::Title, k).disabled; }
  // Column of title k from the bar's left edge.
  int offset(int k) const {
    int at = 3;
    for (int j = 0; j < k; ++j) at += text_of(rec, Kind::Title, j).length + 3;
    return at;
  }
  int next_enabled(int from, int dir) const {
    for (int i = 1; i <= count; ++i) {
      int k = ((from + dir * i) % count + count) % count;
      if (enabled(k)) return k;
    }
    return -1;
  }
  void title(int k, bool highlighted) const {
    if (k < 0 || k >= count) return;
    Text t = text_of(rec, Kind::Title, k);
    const int inner_end = b.left + b.width - (b.framed() ? 1 : 0);
    const int column = b.left + offset(k);
    const int n = std::min(t.length, inner_end - column);
    uint8_t attr = highlighted ? b.highlight : t.disabled ? dimmed(b.normal) : b.normal;
    Update update;
    put_text(b.inner_top(), column, t.p, n, attr);
  }
  // Saved, framed and its titles written in one row.
  bool draw() {
    Update update;
    measure(rec, Shape::Bar);
    const bool already = (FLAGS.get(rec) & FLAG_DRAWN) != 0;
    save(rec);
    compute_attributes(rec);
    box_of(rec, &b);
    if (b.width <= 0 || b.height <= 0) return false;
    draw_frame(b, already);
    for (int k = 0; k < count; ++k) title(k, false);
    return true;
  }
  // Places entry k's menu under its title, within the bar's width.
  void place(int k, uint8_t* menu) const {
    measure(menu, Shape::Menu);
    const int shadow = (FLAGS.get(menu) & SHADOW) ? 2 : 0;
    int left = b.left + offset(k) - 3;
    const int right = b.left + b.width;
    if (left + WIDTH.get(menu) + shadow > right) left = right - WIDTH.get(menu) - shadow;
    LEFT.set(menu, int16_t(std::max(left, 0)));
    TOP.set(menu, int16_t(b.top + b.height));
  }
};

int32_t run_bar(const int16_t* hot_keys, int16_t* entry, int16_t* item, uint8_t* rec) {
  Bar bar{rec, {}};
  bar.count = count_of(rec, Kind::Item);
  for (int k = 0; k < bar.count; ++k)
    if (!has_choice(entry_record(rec, k))) mark_disabled(rec, Kind::Title, k, true);
  int start = *entry >= 0 && *entry < bar.count ? *entry : 0;
  int cur = bar.count > 0 && bar.enabled(start) ? start : bar.count > 0 ? bar.next_enabled(start, +1) : -1;
  if (cur < 0) {
    // No entry has anything to choose: nothing is drawn.
    *item = int16_t(CODE_ESC);
    return CODE_ESC;
  }
  if (!bar.draw()) {
    *item = int16_t(CODE_ESC);
    return CODE_ESC;
  }

  bool first_time = true;
  int32_t result = CODE_ESC;
  int16_t chosen = 0;
  for (;;) {
    bar.title(cur, true);
    uint8_t* menu = entry_record(rec, cur);
    if (menu == nullptr) {  // an entry that cannot be reached ends the bar
      result = CODE_ESC;
      chosen = int16_t(CODE_ESC);
      break;
    }
    chosen = first_time ? *item : 0;
    first_time = false;
    bar.place(cur, menu);
    FLAGS.set(menu, int16_t(FLAGS.get(menu) | FLAG_HORIZONTAL));
    result = hot_keys ? run_menu(menu, Entry::HotKeys, hot_keys, &chosen) : run_menu(menu, Entry::Vertical, nullptr, &chosen);
    FLAGS.set(menu, int16_t(FLAGS.get(menu) & ~FLAG_HORIZONTAL));

    int next = -1;
    if (result == CODE_LEFT || result == CODE_RIGHT) {
      next = bar.next_enabled(cur, result == CODE_LEFT ? -1 : +1);
    } else if (result <= -5) {
      // An Alt key: the entry whose title begins with its letter.
      const uint8_t letter = uint8_t(~result & 0xFF);
      for (int i = 1; i <= bar.count; ++i) {
        int k = (cur + i) % bar.count;
        Text t = text_of(rec, Kind::Title, k);
        if (t.length > 0 && t.p && lower(t.p[0]) == letter) {
          if (bar.enabled(k)) next = k;
          break;
        }
      }
      if (next < 0) next = cur;
    } else {
      break;
    }
    bar.title(cur, false);
    if (FLAGS.get(menu) & FLAG_STAY) TPBYE(menu);
    if (next >= 0) cur = next;
  }
  if ((FLAGS.get(rec) & FLAG_STAY) == 0) TPBYE(rec);
  *item = chosen;
  *entry = int16_t(cur);
  return result;
}

}  // namespace
}  // namespace qn::popup::detail

using namespace qn;
using namespace qn::popup;
using namespace qn::popup::detail;

QN_EXPORT int32_t TPOPUP(uint8_t* rec) {
  if (rec == nullptr) return CODE_ESC;
  return run_menu(rec, Entry::Popup, nullptr, nullptr);
}

QN_EXPORT int32_t TPOPVT(int16_t* item, uint8_t* rec) {
  if (rec == nullptr) return CODE_ESC;
  return run_menu(rec, Entry::Vertical, nullptr, item);
}

QN_EXPORT int32_t TPOPVTA(const int16_t* hot_keys, int16_t* item, uint8_t* rec) {
  if (rec == nullptr) return CODE_ESC;
  static const int16_t kNoKeys[] = {0};
  return run_menu(rec, Entry::HotKeys, hot_keys ? hot_keys : kNoKeys, item);
}

QN_EXPORT void TDISP(const int16_t* wait, uint8_t* rec) {
  if (rec == nullptr) return;
  int first = 0;
  if (FLAGS.get(rec) & FLAG_LENGTH_ARRAYS) first = std::clamp<int>(FIRST_SHOWN.get(rec), 0, std::max(count_of(rec, Kind::Item) - 1, 0));
  Box b;
  // A window without items (the screen designer's own windows, which it
  // writes into itself) is saved, framed and titled all the same.
  const unsigned steps = count_of(rec, Kind::Item) > 0 ? STEP_ALL : STEP_SAVE | STEP_FRAME | STEP_TITLES;
  if (!set_up(rec, Shape::Menu, steps, first, &b)) return;
  if (wait == nullptr || *wait == 0) return;
  for (;;) {
    int16_t key = 0;
    if (!read_key(&key)) break;
    if (key == KEY_ENTER || key == KEY_F3 || key == KEY_ESC) break;
  }
  TPBYE(rec);
}

QN_EXPORT void TPDISP(const int16_t* wait, uint8_t* rec) { TDISP(wait, rec); }

QN_EXPORT int32_t TPEDITA(const int16_t* end_keys, uint8_t* rec) {
  if (rec == nullptr) return CODE_ESC;
  const int length = count_of(rec, Kind::Item);
  uint8_t* text = length > 0 ? mem::ptr(ITEMS.get(rec), uint32_t(length)) : nullptr;
  if (text == nullptr) return CODE_ESC;
  measure(rec, Shape::Edit);
  Box b;
  if (!box_of(rec, &b) || b.lines() <= 0) return CODE_ESC;
  if (!set_up(rec, Shape::Edit, STEP_SAVE | STEP_FRAME | STEP_TITLES, 0, &b) || b.lines() <= 0) {
    TPBYE(rec);  // fitted too small for its field line
    return CODE_ESC;
  }

  const int row = b.item_row(), column = b.text_column();
  {
    Update update;
    put_fill(row, column, ' ', length, b.highlight);
  }
  const void* nul = std::memchr(text, 0, size_t(length));
  int text_length = nul ? int(static_cast<const uint8_t*>(nul) - text) : length;
  if (!nul)
    while (text_length > 0 && text[text_length - 1] == ' ') --text_length;

  // The line editor writes in the current attribute: the field's own.
  int16_t attr = 7;
  call(0x19, &attr);
  int16_t field_attr = b.highlight;
  call(0x07, &field_attr);
  int16_t result[5] = {};  // the fifth word is written when the flags ask for it
  const int position = row * screen::columns() + column;
  int32_t code = LINEDIT(0, int16_t(text_length), int16_t(length), int16_t(position), text, b.flags, end_keys, result);
  call(0x07, &attr);

  if (b.flags & FLAG_LENGTH_ARRAYS) {
    if (uint8_t* report = fpsel(EDIT_REPORT.get(rec)) ? mem::ptr(EDIT_REPORT.get(rec), 4) : nullptr) {
      REPORT_CHANGES.set(report, result[3]);
      REPORT_CURSOR.set(report, result[2]);
    }
  }
  // Abandoned (Esc, F3), the edit leaves the text as it was.
  ITEM_COUNT.set(rec, code >= 0 ? result[1] : int16_t(text_length));
  if ((b.flags & FLAG_STAY) == 0) TPBYE(rec);
  return code;
}

QN_EXPORT int32_t TPEDIT(uint8_t* rec) {
  if (rec == nullptr) return CODE_ESC;
  const int16_t field = ITEM_COUNT.get(rec);
  int32_t code = TPEDITA(nullptr, rec);
  const int16_t length = ITEM_COUNT.get(rec);
  ITEM_COUNT.set(rec, field);
  return code < 0 ? code : length;
}

QN_EXPORT int32_t TPOPHZ(int16_t* entry, int16_t* item, uint8_t* bar) {
  if (entry == nullptr || item == nullptr || bar == nullptr) return CODE_ESC;
  return run_bar(nullptr, entry, item, bar);
}

QN_EXPORT int32_t TPOPHZA(const int16_t* hot_keys, int16_t* entry, int16_t* item, uint8_t* bar) {
  if (entry == nullptr || item == nullptr || bar == nullptr) return CODE_ESC;
  static const int16_t kNoKeys[] = {0};
  return run_bar(hot_keys ? hot_keys : kNoKeys, entry, item, bar);
}

QN_EXPORT void TPHZDISP(const int16_t* entry, uint8_t* rec) {
  if (entry == nullptr || rec == nullptr) return;
  Bar bar{rec, {}};
  bar.count = count_of(rec, Kind::Item);
  if (!bar.draw()) return;
  const int k = *entry;
  uint8_t* menu = entry_record(rec, k);
  if (menu == nullptr) return;
  bar.title(k, true);
  bar.place(k, menu);
  const int16_t no_wait = 0;
  TDISP(&no_wait, menu);
}

QN_EXPORT void TPHZBOX(const int16_t* entry, uint8_t* rec) {
  if (entry == nullptr || rec == nullptr) return;
  Bar bar{rec, {}};
  bar.count = count_of(rec, Kind::Item);
  if (bar.draw()) bar.title(*entry, true);  // an entry beyond the count: no title is highlighted
  int16_t attr = int16_t(SAVED_ATTRIBUTE.get(rec) & 0xFF);
  call(0x07, &attr);
  FLAGS.set(rec, int16_t(FLAGS.get(rec) | FLAG_DRAWN));
}
