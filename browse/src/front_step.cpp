// BRWSTEP: the BROWSE front end, one call per event of SCAN.  It keeps the
// display form of the current record on the virtual screen, turns the
// user's keys into ordinary SCAN subcommand lines, and reports counts and
// notes in message boxes.
//
// The layout line of event 2 holds one column per shown field, as SCAN
// lays out its own screen: the field's kind byte (0-4), then its name
// (at most 12 characters) blank-padded over the field's display width;
// the values of a record line (event 3) lie after the same kind bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "front_internal.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/trace.h"
#include "qn/browse_front.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/virtual_screen.h"

namespace qn::browse::front {

namespace {

using ScreenFn = void(const int16_t*, ...);
using KeyFn = int16_t();

constexpr int16_t kBrowse = 88;

struct State {
  bool positioned = false;
  int page = 0;
  int pending = 0, followup = 0;
  int32_t saved_ifun = 0;
  bool read_only = false, no_input = false;
  int bookmark = 0;
  int32_t count_changed = 0, count_other = 0;
  std::string file_name;
  std::vector<Node> nodes;
  bool has_form = false;
  int last_drawn = -1;
  uint8_t normal = 0x07, reverse = 0x70, title = 0x1F;
};

State& st() {
  static State s;
  return s;
}

ScreenFn* screen_fn() {
  static ScreenFn* f = host::bind<ScreenFn>("SCREEN", "QNSCREEN");
  return f;
}
KeyFn* key_fn() {
  static KeyFn* f = host::bind<KeyFn>("GETKEY", "QNKEYIN");
  return f;
}

int columns() { return screen::kColumns; }
int rows() { return screen::kRows; }

void write_row(int row, int column, const std::vector<Cell>& cells) {
  if (!screen_fn() || row < 0 || row >= rows() || column >= columns()) return;
  std::string raw;
  for (size_t i = 0; i < cells.size() && column + int(i) < columns(); ++i) {
    raw.push_back(cells[i].ch);
    raw.push_back(char(cells[i].attr));
  }
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(raw.size() / 2), at = int16_t(row * columns() + column);
  if (n > 0) screen_fn()(&fn, raw.data(), &n, &at);
}

void text_at(int row, int column, std::string_view t, uint8_t attr) {
  std::vector<Cell> c;
  for (char ch : t) c.push_back(Cell{ch, attr});
  write_row(row, column, c);
}

void read_cells(std::vector<uint8_t>& out) {
  out.assign(2 * screen::kCells, 0);
  if (!screen_fn()) return;
  const int16_t fn = screen::READ_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&fn, out.data(), &n, &at);
}

void write_cells(const std::vector<uint8_t>& cells) {
  if (!screen_fn() || cells.size() < 2 * size_t(screen::kCells)) return;
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&fn, cells.data(), &n, &at);
}

void status_line(std::string_view t) {
  std::string line(t.substr(0, size_t(columns())));
  line.resize(size_t(columns()), ' ');
  text_at(rows() - 1, 0, line, st().title);
}

void frame() {
  State& s = st();
  std::string top(size_t(columns()), ' ');
  const std::string left = text(11, 8), centre = text(11, 22);
  top.replace(1, left.size(), left);
  if (!centre.empty() && int(centre.size()) < columns()) top.replace((size_t(columns()) - centre.size()) / 2, centre.size(), centre);
  std::string name = s.file_name;
  const size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  const std::string right = name.empty() ? std::string() : text(11, 7) + name;
  if (right.size() + 1 < top.size()) top.replace(top.size() - right.size() - 1, right.size(), right);
  text_at(0, 0, top, s.title);
  for (int r = 1; r < rows() - 1; ++r) text_at(r, 0, std::string(size_t(columns()), ' '), s.normal);
  status_line(st().positioned ? std::string() : " " + text(11, 3));
}

void draw(int page) {
  State& s = st();
  if (page < 0) page = s.page;
  s.page = page;
  Grid g = blank_grid(rows(), columns(), s.normal);
  paint_page(s.nodes, s.has_form ? &last_form() : nullptr, page, g, s.normal);
  for (int r = 1; r < rows() - 1; ++r) write_row(r, 0, g[size_t(r)]);
  if (settings().key_line) status_line(" " + text(11, 12));
  s.last_drawn = page;
}

int last_page() {
  int p = 0;
  for (const Node& n : st().nodes) p = std::max(p, n.page);
  return p;
}

// A framed box of lines in the middle of the screen; with `wait`, the
// press-a-key line is added, a key read and the screen put back.
void message_box(const std::string& t, bool bright, bool wait) {
  State& s = st();
  std::vector<std::string> lines;
  size_t a = 0;
  while (a <= t.size() && lines.size() < 10) {
    size_t b = t.find_first_of("\r\n", a);
    if (b == std::string::npos) b = t.size();
    lines.push_back(t.substr(a, b - a));
    a = b + 1;
  }
  if (wait) {
    lines.emplace_back();
    lines.push_back(text(11, 30));
  }
  size_t width = 0;
  for (auto& l : lines) width = std::max(width, l.size());
  width = std::min<size_t>(width + 6, size_t(columns()));
  const int h = int(lines.size()) + 2;
  const int top = std::max(1, (rows() - h) / 2), left = std::max(0, (columns() - int(width)) / 2);
  std::vector<uint8_t> saved;
  if (wait) read_cells(saved);
  const uint8_t attr = bright ? 0x4F : s.reverse;
  text_at(top, left, "+" + std::string(width - 2, '-') + "+", attr);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i].substr(0, width - 6);
    if (wait && i + 1 == lines.size()) l = std::string((width - 6 - l.size()) / 2, ' ') + l;
    l.resize(width - 6, ' ');
    text_at(top + 1 + int(i), left, "|  " + l + "  |", attr);
  }
  text_at(top + h - 1, left, "+" + std::string(width - 2, '-') + "+", attr);
  if (wait && key_fn()) {
    key_fn()();
    write_cells(saved);
  }
}

void blank_values() {
  for (Node& n : st().nodes) {
    n.value.assign(size_t(std::max(n.width, 0)), ' ');
    n.flags &= 1;
    n.relation = 0;
  }
}

// The nodes of SCAN's layout line and widths.
bool build(const uint8_t* layout, int count, const uint8_t* widths) {
  State& s = st();
  s.nodes.clear();
  int pos = 0;
  for (int i = 0; widths[i] != 0 && pos < count && i < 1024; ++i) {
    Node n;
    n.width = widths[i];
    int kind = layout[pos];
    if (kind >= '0' && kind <= '9') kind -= '0';
    n.kind = kind;
    n.line_pos = pos + 1;
    n.field_no = smcm::SHOWN_FIELD.at(uint32_t(i + 1)).get();
    std::string name;
    for (int k = pos + 1; k < count && k <= pos + std::min(n.width, 12) && layout[k] > ' '; ++k)
      name.push_back(char(layout[k]));
    n.name = name;
    n.attr2 = s.normal;
    n.attr = s.reverse;
    n.label_attr = s.normal;
    n.value.assign(size_t(n.width), ' ');
    n.lines = lines_needed(n.width, int(name.size()), columns());
    s.nodes.push_back(n);
    pos += n.width + 1;
  }
  const FormRead& f = last_form();
  s.has_form = f.result == 0 && !f.fields.empty();
  if (s.has_form) {
    // The form's entries, in its order, place the nodes of their fields;
    // the display order becomes the form's.
    std::vector<Node> ordered;
    std::vector<bool> used(s.nodes.size(), false);
    for (const FieldEntry& e : f.fields)
      for (size_t k = 0; k < s.nodes.size(); ++k) {
        if (used[k] || s.nodes[k].field_no != e.field) continue;
        Node n = s.nodes[k];
        n.row = e.row;
        n.col = e.column;
        n.page = e.page;
        n.label_row = -1;
        n.flags = uint8_t((n.flags & ~1) | (e.flags & 1));
        if (e.attribute != 255) {
          n.attr = uint8_t(e.attribute);
          n.attr2 = 255;
        }
        used[k] = true;
        ordered.push_back(n);
        break;
      }
    if (!ordered.empty()) {
      s.nodes = ordered;
      return true;
    }
    s.has_form = false;
  }
  auto_layout(s.nodes, columns(), rows() - 6);
  return !s.nodes.empty();
}

void take_values(const uint8_t* line, int length) {
  for (Node& n : st().nodes)
    for (int k = 0; k < n.width; ++k) {
      const int at = n.line_pos + k;
      n.value[size_t(k)] = at < length ? char(line[at]) : ' ';
    }
}

void set_line(int16_t* length, uint8_t* line, std::string_view t) {
  std::memcpy(line, t.data(), t.size());
  *length = int16_t(t.size());
}

// The line of an action; false when the call ends without one.
bool run(int action, int16_t* length, uint8_t* line, int16_t* stop);

void report_counts() {
  State& s = st();
  std::string t;
  auto format = [](const std::string& f, int32_t v) {
    std::string out = f;
    const size_t at = out.find("%I");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(v));
    else out = std::to_string(v) + " " + out;
    return out;
  };
  if (s.count_other != 0) t = format(text(11, 16), s.count_other) + "  ";
  if (s.count_changed != 0) t += (t.empty() ? "" : "\r") + format(text(11, 15), s.count_changed) + "  ";
  s.count_changed = s.count_other = 0;
  if (!t.empty()) message_box(t, true, true);
}


// ---- The menu bar ----------------------------------------------------------
//
// Row 1 holds the five titles; the open menu's items drop below its
// title in a framed box.  Left and Right move between menus, Up and Down
// between items (separators "-" and disabled items are passed over),
// Enter chooses, Esc closes the bar, F3 leaves BROWSE.

// The list of each menu's items, in the order of the bar.
constexpr int kMenuList[5] = {2, 3, 1, 4, 5};
constexpr uint8_t kCheck = 251;

struct MenuPlace {
  int menu = -1, item = 0;
};
MenuPlace& place() {
  static MenuPlace p;
  return p;
}

bool item_enabled(int menu, int item) {
  State& s = st();
  const std::string t = text(kMenuList[menu], item);
  if (t.empty() || t == "-") return false;
  if (s.file_name.empty() && menu != 0) return false;
  switch (menu) {
    case 0: return item == 1 || item == 9;
    case 1: return false;  // record editing: not in this build
    case 2: return item == 0 || item == 1 || item == 2 || ((item == 9 || item == 10) && s.positioned);
    case 3: return item == 2;
    case 4:
      if (item == 3 || item == 4) return !s.read_only;
      return item >= 5 && item != 8 && item != 12;
    default: return false;
  }
}

std::string item_text(int menu, int item) {
  std::string t = text(kMenuList[menu], item);
  if (menu == 4 && t.size() >= 2) {
    Settings& c = settings();
    int16_t v = -1;
    switch (item) {
      case 0: v = c.default_relation; break;
      case 3: v = c.allow_key_change; break;
      case 4: v = c.edit_on_display; break;
      case 5: v = c.keep_case; break;
      case 6: v = c.show_markers; break;
      case 7: v = c.keep_values; break;
      case 9: v = c.confirm_changes; break;
      case 10: v = c.save_settings; break;
      case 11: v = c.key_line; break;
      default: break;
    }
    if (v >= 0) t[0] = v != 0 ? char(kCheck) : ' ';
    if (item == 1) {
      const size_t eq = t.find('=');
      if (eq != std::string::npos) t = t.substr(0, eq + 1) + " " + text(8, std::clamp<int>(c.value_list_mode, 0, 2));
    }
  }
  return t;
}

int title_column(int menu) {
  int col = 2;
  for (int m = 0; m < menu; ++m) col += int(text(0, m).size()) + 3;
  return col;
}

void draw_bar(int menu, int item) {
  State& s = st();
  std::string bar(size_t(columns()), ' ');
  text_at(1, 0, bar, s.reverse);
  for (int m = 0; m < 5; ++m) {
    const bool on = s.file_name.empty() ? m == 0 : true;
    const uint8_t attr = m == menu ? s.normal : (on ? s.reverse : uint8_t(s.reverse & 0xF8));
    text_at(1, title_column(m) - 1, " " + text(0, m) + " ", attr);
  }
  const int list = kMenuList[menu];
  size_t width = 0;
  const int count = int(list_texts(list).size());
  for (int i = 0; i < count; ++i) width = std::max(width, item_text(menu, i).size());
  width += 4;
  int left = std::min(title_column(menu) - 1, columns() - int(width));
  text_at(2, left, "+" + std::string(width - 2, '-') + "+", s.reverse);
  for (int i = 0; i < count; ++i) {
    std::string t = item_text(menu, i);
    if (t == "-") t = std::string(width - 4, '-');
    t.resize(width - 4, ' ');
    const uint8_t attr = i == item ? s.normal : s.reverse;
    text_at(3 + i, left, "|", s.reverse);
    text_at(3 + i, left + 1, " " + t + " ", attr);
    text_at(3 + i, left + int(width) - 1, "|", s.reverse);
  }
  text_at(3 + count, left, "+" + std::string(width - 2, '-') + "+", s.reverse);
}

int first_enabled(int menu, int from, int step) {
  const int count = int(list_texts(kMenuList[menu]).size());
  for (int k = 0, i = from; k < count; ++k, i = (i + step + count) % count)
    if (item_enabled(menu, i)) return i;
  return -1;
}

// A framed list of items under a title; the index chosen (Enter), or -1
// (Esc).  Disabled items cannot be chosen.
int pick_list(const std::string& title, const std::vector<std::string>& items, const std::vector<bool>& enabled,
              int first) {
  State& s = st();
  size_t width = title.size();
  for (auto& t : items) width = std::max(width, t.size());
  width = std::min<size_t>(width + 4, size_t(columns()));
  const int top = 4, left = std::max(0, (columns() - int(width)) / 2);
  std::vector<uint8_t> saved;
  read_cells(saved);
  int at = first;
  auto ok = [&](int i) { return i >= 0 && size_t(i) < items.size() && enabled[size_t(i)]; };
  if (!ok(at))
    for (at = 0; size_t(at) < items.size() && !ok(at); ++at) {
    }
  int result = -1;
  if (!ok(at)) {
    // Nothing can be chosen: the list is shown until a key.
    at = -1;
  }
  for (;;) {
    std::string t = title.substr(0, width - 4);
    t.resize(width - 4, ' ');
    text_at(top, left, "+" + std::string(width - 2, '-') + "+", s.reverse);
    text_at(top + 1, left, "| " + t + " |", s.reverse);
    for (size_t i = 0; i < items.size(); ++i) {
      std::string l = items[i].substr(0, width - 4);
      l.resize(width - 4, ' ');
      text_at(top + 2 + int(i), left, "|", s.reverse);
      text_at(top + 2 + int(i), left + 1, " " + l + " ", int(i) == at ? s.normal : s.reverse);
      text_at(top + 2 + int(i), left + int(width) - 1, "|", s.reverse);
    }
    text_at(top + 2 + int(items.size()), left, "+" + std::string(width - 2, '-') + "+", s.reverse);
    if (!key_fn() || oscom::BREAK.get() != 0) break;
    const int16_t k = key_fn()();
    const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
    if (ch == 0x1B || at < 0) break;
    if (ch == 0x0D) {
      if (ok(at)) {
        result = at;
        break;
      }
      continue;
    }
    if (ch == 0 && (scan == 0x48 || scan == 0x50)) {
      const int step = scan == 0x50 ? 1 : -1;
      for (int i = at + step; i >= 0 && size_t(i) < items.size(); i += step)
        if (ok(i)) {
          at = i;
          break;
        }
    }
  }
  write_cells(saved);
  return result;
}

// The bookmark slots SCAN keeps in SMCM: slot i is bookmark i + 1, S
// entries of 14 bytes from byte 14 S (i + 1), used when its first word is
// not 0.  At most ten are offered.
int bookmark_list(bool to_set) {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  std::vector<std::string> items;
  std::vector<bool> enabled;
  bool any = false;
  for (int i = 0; i < 10 && 14 * segments * (i + 2) <= 5000; ++i) {
    const bool used = ld<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2)) != 0;
    any = any || used;
    items.push_back(text(12, 2) + std::to_string(i + 1) + (used ? "  *" : ""));
    enabled.push_back(to_set || used);
  }
  if (items.empty()) return -1;
  if (!to_set && !any) {
    items = {text(12, 3)};
    enabled = {false};
  }
  return pick_list(text(12, to_set ? 0 : 1), items, enabled, 0);
}

// The action of a chosen item: 0 or more closes the bar; -3 stays.
int choose(int menu, int item) {
  State& s = st();
  Settings& c = settings();
  switch (menu) {
    case 0:
      if (item == 1) {
        BRWCFGW();
        return -3;
      }
      if (item == 9) return 99;
      return -3;
    case 2:
      if (item == 0) return 221;
      if (item == 1) return 281;
      if (item == 2) return 280;
      if (item == 9 || item == 10) {
        const int b = bookmark_list(item == 10);
        if (b < 0) return -3;
        s.bookmark = b;
        return item == 10 ? 282 : 283;
      }
      return -3;
    case 3:
      if (item == 2) message_box(s.file_name, false, true);
      return -3;
    case 4: {
      int16_t* flag = nullptr;
      switch (item) {
        case 3: flag = &c.allow_key_change; break;
        case 4: flag = &c.edit_on_display; break;
        case 5: flag = &c.keep_case; break;
        case 6: flag = &c.show_markers; break;
        case 7: flag = &c.keep_values; break;
        case 9: flag = &c.confirm_changes; break;
        case 10: flag = &c.save_settings; break;
        case 11: return 288;
        case 13: BRWDFLT(); return -3;
        default: return -3;
      }
      *flag = int16_t(*flag == 0);
      return -3;
    }
    default: return -3;
  }
}

// Runs the bar; the action chosen, or -1 when it was closed.
int menu_bar() {
  State& s = st();
  MenuPlace& p = place();
  if (p.menu < 0) p.menu = s.file_name.empty() ? 0 : 2;
  if (s.file_name.empty()) p.menu = 0;
  std::vector<uint8_t> saved;
  read_cells(saved);
  int result = -1;
  p.item = std::max(first_enabled(p.menu, p.item, 1), 0);
  for (;;) {
    write_cells(saved);
    draw_bar(p.menu, p.item);
    if (!key_fn() || oscom::BREAK.get() != 0) break;
    const int16_t k = key_fn()();
    const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
    if (ch == 0x1B) break;
    if (ch == 0x0D) {
      if (!item_enabled(p.menu, p.item)) continue;
      const int r = choose(p.menu, p.item);
      if (r >= 0) {
        result = r;
        break;
      }
      continue;
    }
    if (ch != 0 && ch != 0xE0) continue;
    const int menus = s.file_name.empty() ? 1 : 5;
    if (scan == 0x3D) {
      result = 99;
      break;
    }
    if (scan == 0x4B || scan == 0x4D) {
      p.menu = (p.menu + (scan == 0x4D ? 1 : menus - 1)) % menus;
      p.item = std::max(first_enabled(p.menu, 0, 1), 0);
    } else if (scan == 0x48 || scan == 0x50) {
      const int count = int(list_texts(kMenuList[p.menu]).size());
      const int step = scan == 0x50 ? 1 : -1;
      const int next = first_enabled(p.menu, (p.item + step + count) % count, step);
      if (next >= 0) p.item = next;
    }
  }
  write_cells(saved);
  return result;
}

// Keys while no menu is open: the action of the first key that has one.
int key_loop() {
  State& s = st();
  if (!key_fn()) return 99;
  for (;;) {
    if (oscom::BREAK.get() != 0) return 99;
    const int16_t k = key_fn()();
    const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
    if (ch == 0x1B) return 99;
    if (ch != 0 && ch != 0xE0) continue;
    switch (scan) {
      case 0x3D: return 99;          // F3
      case 0x42: case 0x31: return 221;  // F8, Alt-N
      case 0x41: return 280;         // F7
      case 0x43: return 281;         // F9
      case 0x44: case 0x32: {        // F10, Alt-M: the menu bar
        const int a = menu_bar();
        if (a >= 0) return a;
        break;
      }
      case 0x51:                     // PgDn
        if (s.page < last_page()) draw(s.page + 1);
        break;
      case 0x49:                     // PgUp
        if (s.page > 0) draw(s.page - 1);
        break;
      default: break;
    }
  }
}

bool run(int action, int16_t* length, uint8_t* line, int16_t* stop) {
  State& s = st();
  switch (action) {
    case 99:
    case 900:
      std::memset(line, ' ', 66);
      if (int16_t(s.saved_ifun) == kBrowse) {
        *stop = 2;
        *length = 0;
      } else {
        set_line(length, line, "SHOW");
      }
      return true;
    case 221: set_line(length, line, "NEXT "); return true;
    case 280: set_line(length, line, "TOP "); return true;
    case 281:
      std::memset(trace::RETRIEVED_SEGMENTS.ptr(), 0, trace::RETRIEVED_SEGMENTS.len);
      set_line(length, line, "JUMP ");
      return true;
    case 282:
    case 283: {
      std::memset(line, ' ', 20);
      std::string t = std::string(action == 282 ? "SETBOOK  " : "GOBOOK   ") + std::to_string(s.bookmark + 1);
      set_line(length, line, t);
      return true;
    }
    case 279: report_counts(); return false;
    case 288:
      settings().key_line = int16_t(settings().key_line == 0);
      if (settings().key_line) status_line(" " + text(11, 12));
      else status_line(std::string());
      return false;
    case 291: {
      const std::string t = std::to_string(s.count_other) + "  ";
      s.count_other = 0;
      message_box(t, true, true);
      return false;
    }
    default: return false;
  }
}

}  // namespace

}  // namespace qn::browse::front

QN_EXPORT void BRWSTEP(int16_t* length, uint8_t* line, int16_t* mode, const int16_t* event, int16_t* stop) {
  (void)mode;
  using namespace qn;
  using namespace qn::browse::front;
  State& s = st();
  const int e = *event;
  if (e != 2 && stop) *stop = 0;
  switch (e) {
    case 1: {
      s = State{};
      if (length && *length > 0 && line) {
        std::string n(reinterpret_cast<const char*>(line), size_t(*length));
        n.erase(n.find_last_not_of(" \0", std::string::npos, 2) + 1);
        s.file_name = n;
      }
      settings().key_line = 1;
      if (BRWLOAD() != 0) {
        set_line(length, line, "QUIT ");
        *stop = 2;
        return;
      }
      BRWCFGR();
      frame();
      s.saved_ifun = funcm::VERB_16.get();
      if (s.saved_ifun != kBrowse) funcm::VERB_16.put(kBrowse);
      return;
    }
    case 2:
      if (length && *length > 0 && s.nodes.empty()) {
        if (!build(line, *length, reinterpret_cast<const uint8_t*>(stop))) {
          s.pending = s.followup = 900;
          oscom::BREAK.put(1);
          return;
        }
        draw(0);
      }
      return;
    case 3: {
      const bool end = line && length && *length >= 5 &&
                       (std::memcmp(line + 1, "EOF:", 4) == 0 || std::memcmp(line + 1, "TOF:", 4) == 0);
      if (end) {
        blank_values();
        message_box(std::string(reinterpret_cast<const char*>(line), 4), false, true);
        s.positioned = false;
      } else {
        take_values(line, length ? *length : 0);
        s.positioned = true;
      }
      draw(-1);
      return;
    }
    case 4:
    case 27:
      if (line && length && *length > 0)
        message_box(std::string(reinterpret_cast<const char*>(line), size_t(*length)), false, true);
      return;
    case 5:
    case 100: {
      for (int guard = 0; guard < 8; ++guard) {
        int action = 0;
        if (s.pending) std::swap(action, s.pending);
        else if (s.followup) std::swap(action, s.followup);
        else action = key_loop();
        if (run(action, length, line, stop)) return;
      }
      return;
    }
    case 10:
      if (settings().save_settings) BRWCFGW();
      s.nodes.clear();
      {
        const int16_t fn = screen::FILL_ATTR, n = int16_t(screen::kCells), at = 0, ch = ' ', attr = 0x07;
        if (screen_fn()) screen_fn()(&fn, &ch, &n, &at, &attr);
      }
      s.pending = 0;
      funcm::VERB_16.put(int16_t(s.saved_ifun));
      return;
    case 23:
      s.positioned = false;
      blank_values();
      draw(-1);
      status_line(" " + text(11, 3));
      return;
    case 25:
      s.count_changed += length ? *length : 0;
      s.followup = 279;
      return;
    case 26:
    case 28:
      s.count_other += length ? *length : 0;
      s.followup = e == 26 ? 279 : 291;
      return;
    case 289:
      s.read_only = s.no_input = true;
      return;
    default: return;
  }
}
