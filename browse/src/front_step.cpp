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
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "front_internal.h"
#include "front_popups.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/linkt.h"
#include "qn/bookmark.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/rowcm.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/trace.h"
#include "qn/browse_front.h"
#include "qn/browse_module.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/console_colours.h"
#include "qn/dosname.h"
#include "qn/field_names.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/virtual_screen.h"
#include "scan_internal.h"

namespace qn::browse::front {

namespace {

constexpr int16_t kBrowse = 88;

struct State {
  bool positioned = false;
  int page = 0;
  int pending = 0, followup = 0;
  int32_t saved_ifun = 0;
  bool replace_pending = false;
  bool in_editor = false, input_done = false;
  int del_segment = 0;  // the segment of the next DELETE line; 0: none under way
  // The conditions of the last LOCATE line, put back into the form by
  // "locate again" and when the condition editor starts.
  struct Condition {
    size_t node = 0;
    int relation = 0;
    std::string value;
  };
  std::vector<Condition> conditions;
  bool back_pending = false;  // an INPUT line goes after a BACK line
  bool multi_active = false;  // the MULTI display takes every event
  int multi_segment = 0;      // its segment, less 1
  int chosen_form = 0;        // the form NEWFRM reads
  std::string chosen_form_file;  // the form file chosen with a master; empty: none
  int menu_caller = -1;       // the editor the menu bar was opened from
  bool read_only = false, no_input = false;
  int bookmark = 0;
  int32_t count_changed = 0, count_other = 0;
  // Input mode's records: those SCAN added since input began, and whether
  // the values of the last new record are still on their way.
  int32_t count_added = 0;
  bool values_sent = false;
  std::string file_name;
  std::vector<Node> nodes;
  bool has_form = false;
  int last_drawn = -1;
  uint8_t normal = 0x07, reverse = 0x70, title = 0x1F;
};

// The screen as BROWSE found it, put back when it ends.  Kept apart from
// the state, which every start clears.
struct Kept {
  std::vector<uint8_t> cells;
  uint8_t row = 0, column = 0;
  bool kept = false;
};

Kept& kept_screen() {
  static Kept k;
  return k;
}

State& st() {
  static State s;
  return s;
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

// The two columns of the status line where the state messages and the
// numeric-field note stand: 5 after the left title and 5 after the
// centred one.
int state_column() { return 1 + int(text(11, 8).size()) + 5; }
int note_column() {
  const int centre = int(text(11, 22).size());
  return std::max(0, (columns() - centre) / 2) + centre + 5;
}

// The state message of an editor or mode (list 9), unless the key-help
// line fills the status line; and the numeric-field note beside it while
// a number is edited.
void state_message(int entry, bool numeric) {
  if (settings().key_line) return;
  status_line(std::string());
  const uint8_t attr = st().title;
  if (entry >= 0) text_at(rows() - 1, state_column(), text(9, entry), attr);
  if (numeric) text_at(rows() - 1, note_column(), text(11, 23), attr);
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

// A message box of the text's lines; with `wait`, the press-a-key line
// is added, a key read and the screen put back.
void message_box(const std::string& t, bool bright, bool wait, int near = -1) {
  pop::message(t, bright, wait, near);
}

// A report of SCAN's or of counts, after a line was sent: a command key
// that closes it is then taken as typed.
void report_box(const std::string& t, bool bright) { pop::message(t, bright, true, -1, true); }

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
    n.field_no = size_t(i) < shown_fields().size() ? shown_fields()[size_t(i)] : 0;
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

// SCANDATA.BIN's FORMAT of the count of records added in input mode.
constexpr int kAddedEntry = 15;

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
  if (!t.empty()) report_box(t, true);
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
  int opened = 0;               // entries of the bar since BROWSE started
  bool first_key_off = false;   // the next entry goes straight to the bar
};
MenuPlace& place() {
  static MenuPlace p;
  return p;
}

// The number of bookmarks set (their slot's first word not 0).
int bookmarks_set() {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  int n = 0;
  for (int i = 0; i < 10 && 14 * segments * (i + 2) <= 5000; ++i)
    if (ld<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2)) != 0) ++n;
  return n;
}

bool item_enabled(int menu, int item) {
  State& s = st();
  const std::string t = text(kMenuList[menu], item);
  if (t.empty() || t == "-") return false;
  if (s.file_name.empty() && menu != 0) return false;
  // The MULTI display offers the file, record and options menus only, and
  // of the file menu saving, returning, the hold line and leaving.
  if (s.multi_active && (menu == 2 || menu == 3)) return false;
  if (s.multi_active && menu == 0 && item != 1 && item != 3 && item != 8 && item != 9) return false;
  switch (menu) {
    case 0:
      if (item == 3) return s.menu_caller == 6 || s.menu_caller == 222 || s.menu_caller == 223 || s.menu_caller == 225;
      if (item == 0) return !(s.has_form && last_form().options.fixed_file);
      return item == 1 || item == 5 || item == 6 || item == 8 || item == 9;
    case 1:
      if (item == 1 || item == 2) return !s.no_input;
      if (item == 4) return s.positioned && !s.read_only && !(s.has_form && last_form().options.no_delete);
      return (item == 0 || item == 5) && s.positioned && !s.read_only;
    case 2:
      if (item == 5 || item == 6) return !s.conditions.empty();
      if (item == 9) return bookmarks_set() > 0;
      return item == 0 || item == 1 || item == 2 || item == 4 || item == 7 || (item == 10 && s.positioned);
    case 3: return item == 2 || (item == 0 && last_form().forms > 0) || (item == 1 && s.positioned && !(s.has_form && last_form().options.no_multi));
    case 4:
      if (item == 3 || item == 4) return !s.read_only;
      return item == 0 || item == 1 || (item >= 5 && item != 8 && item != 12);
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

int first_enabled(int menu, int from, int step) {
  const int count = int(list_texts(kMenuList[menu]).size());
  for (int k = 0, i = from; k < count; ++k, i = (i + step + count) % count)
    if (item_enabled(menu, i)) return i;
  return -1;
}

// A list of items under a title (a pop-up beside `near`); the index
// chosen (Enter), or -1 (Esc).  Disabled items cannot be chosen.
int pick_list(const std::string& title, const std::vector<std::string>& items, const std::vector<bool>& enabled,
              int first, pop::Use use = pop::LISTS, int near = pop::MENUS, bool stay = false) {
  std::vector<pop::Item> list;
  for (size_t i = 0; i < items.size(); ++i) list.push_back({items[i], i >= enabled.size() || !enabled[i]});
  return pop::list(use, title, list, first, near, stay);
}

// The question pop-ups: the three answers of list 7 (cancel, save,
// discard) under the question title, or the two of list 6 under a title
// of their own; the answer's index, 0 when cancelled.
int ask(int first) {
  const int k = pick_list(text(11, 0), list_texts(7), {true, true, true}, first > 2 ? 0 : first, pop::QUESTIONS, -1);
  return std::max(k, 0);
}
int yes_no(const std::string& title, int first) {
  const int k = pick_list(title, list_texts(6), {true, true}, first > 1 ? 1 : first, pop::QUESTIONS, -1);
  return std::max(k, 0);
}

// The bookmark slots SCAN keeps in SMCM: slot i is bookmark i + 1, S
// entries of 14 bytes from byte 14 S (i + 1), used when its first word is
// not 0.  At most ten are offered.
int bookmark_list(bool to_set) {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  std::vector<bool> used;
  for (int i = 0; i < 10 && 14 * segments * (i + 2) <= 5000; ++i)
    used.push_back(ld<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2)) != 0);
  if (used.empty()) return -1;
  std::vector<std::string> items;
  std::vector<bool> enabled;
  if (to_set) {
    // Every slot, a used one with the check mark in its first column.
    for (size_t i = 0; i < used.size(); ++i) {
      items.push_back(std::string(1, used[i] ? char(kCheck) : ' ') + text(12, 2) + std::to_string(i + 1));
      enabled.push_back(true);
    }
  } else {
    // Up to the last used slot; the slots not used before it disabled.
    size_t last = used.size();
    while (last > 0 && !used[last - 1]) --last;
    for (size_t i = 0; i < last; ++i) {
      items.push_back(text(12, 2) + std::to_string(i + 1));
      enabled.push_back(used[i]);
    }
    if (last == 0) {
      pick_list(text(12, 1), {text(12, 3)}, {false}, 0, pop::QUESTIONS);
      return -1;
    }
  }
  return pick_list(text(12, to_set ? 0 : 1), items, enabled, 0, pop::QUESTIONS);
}

// The segments of the file, those in use enabled: the index chosen, or
// -1.
int segment_list() {
  std::vector<std::string> items;
  std::vector<bool> enabled;
  const int count = std::min<int>(levcm::SEGMENT_COUNT.get(), 64);
  for (int k = 1; k <= count; ++k) {
    std::string name(reinterpret_cast<const char*>(levcm::segment_name(uint32_t(k)).ptr()), 8);
    name.erase(name.find_last_not_of(' ') + 1);
    items.push_back(name);
    const uint8_t* used = levcm::USED_SEGMENTS.ptr();
    enabled.push_back((used[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))) != 0);
  }
  if (items.empty()) return -1;
  return pick_list(text(11, 21), items, enabled, 0);
}

// The names (extension cut) of the files of the current directory that
// match `pattern` ("*.MAS"), at most 110, each once.
std::vector<std::string> files_like(const std::string& pattern) {
  std::vector<std::string> names;
  const dos::Resolved r = dos::resolve(pattern, dos::Want::Pattern);
  if (r.error != 0) return names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(r.native, ec)) {
    if (names.size() >= 110) break;
    const std::string n = e.path().filename().string();
    if (!e.is_regular_file(ec) || !dos::match(r.pattern, n)) continue;
    std::string base = n.substr(0, n.rfind('.'));
    for (char& c : base) c = char(std::toupper(uint8_t(c)));
    if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(base);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The text of the last file chosen in a file pick list (at most 66
// characters); empty when the last list was cancelled or its first item
// chosen.
std::string& picked() {
  static std::string p;
  return p;
}

// A file pick list: the files matching `pattern` under `title`, `first`
// (when not empty) as item 0, beside the open menu; `stay` keeps the list
// on the screen after the choice.  The chosen item's text is remembered
// and its length is the result; choosing `first` forgets it and gives 0;
// a cancel forgets it and gives -1.  With no master file the no-masters
// note is shown and the result is -4.
int file_pick(const std::string& title, const std::string& first, const std::string& pattern, bool stay,
              pop::Use use = pop::LISTS, int near = pop::MENUS) {
  std::vector<std::string> items;
  std::vector<bool> enabled;
  if (!first.empty()) {
    items.push_back(first);
    enabled.push_back(true);
  }
  const std::vector<std::string> found = files_like(pattern);
  for (const std::string& f : found) {
    items.push_back(f);
    enabled.push_back(true);
  }
  if (found.empty()) {
    if (pattern == "*.MAS") {
      picked().clear();
      message_box(text(11, 13), false, true, pop::MENUS);
      return -4;
    }
    items.push_back(text(11, 14));
    enabled.push_back(false);
  }
  const int k = pick_list(title, items, enabled, 0, use, near, stay);
  if (k < 0 || size_t(k) >= items.size() || !enabled[size_t(k)] || (k == 0 && !first.empty())) {
    picked().clear();
    return k < 0 ? -1 : 0;
  }
  picked() = items[size_t(k)].substr(0, 66);
  return int(picked().size());
}

// The remembered pick: its file part (after the last directory
// separator) for mode 0, the whole text for a negative mode.
std::string picked_copy(int mode) {
  const std::string& p = picked();
  if (mode < 0) return p;
  const size_t cut = p.find_last_of("\\/:");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// A master and then one of the browse forms: false when either list was
// left with Esc (or there is no master).
bool choose_master_and_form() {
  State& s = st();
  // The master list stays while the form list beside it is open.
  if (file_pick(text(11, 6), std::string(), "*.MAS", true) <= 0) {
    pop::close(pop::LISTS);
    return false;
  }
  const std::string master = picked_copy(0);
  const int f = file_pick(text(11, 9), text(11, 10), "*.BRC", false, pop::QUESTIONS, pop::LISTS);
  pop::close(pop::LISTS);
  if (f < 0) return false;
  s.file_name = master;
  s.chosen_form_file = f == 0 ? std::string() : picked_copy(-1);
  return true;
}

// Every bookmark slot marked as not used (its first word 0).
void clear_bookmarks() {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  for (int i = 0; 14 * segments * (i + 2) <= 5000; ++i)
    qn::st<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2), int16_t(0));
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
      if (item == 3) return -1;
      if (item == 0) return choose_master_and_form() ? 278 : -3;
      if (item == 5) return 284;
      if (item == 6) return 286;
      if (item == 8) HOLDLN();
      return -3;
    case 2:
      if (item == 0) return 221;
      if (item == 1) return 281;
      if (item == 2) return 280;
      if (item == 4) return 222;
      if (item == 5) return s.conditions.empty() ? -3 : 224;
      if (item == 6) {
        s.conditions.clear();
        return -3;
      }
      if (item == 7) return 223;
      if (item == 9 || item == 10) {
        const int b = bookmark_list(item == 10);
        if (b < 0) return -3;
        s.bookmark = b;
        return item == 10 ? 282 : 283;
      }
      return -3;
    case 1:
      if (item == 0) return 225;
      if (item == 1) {
        if (s.in_editor) return s.read_only ? 906 : 225;
        return s.no_input ? -3 : 227;
      }
      if (item == 2) return s.no_input ? -3 : 701;
      if (item == 4) {
        // One segment's instance: the segment is chosen from a list.
        const int k = segment_list();
        if (k < 0) return -3;
        s.del_segment = k + 1;
        clear_bookmarks();
        return 702;
      }
      if (item == 5) {
        // Deleting the record is asked about when changes are confirmed.
        if (c.confirm_changes && yes_no(text(11, 0), 0) != 1) return -3;
        clear_bookmarks();
        return 703;
      }
      return -3;
    case 3:
      if (item == 2) message_box(s.file_name, false, true, pop::MENUS);
      if (item == 0) {
        // One of the forms of the file's form file.
        std::vector<std::string> titles = last_form().titles;
        titles.resize(size_t(std::max(last_form().forms, 0)));
        for (size_t k = 0; k < titles.size(); ++k)
          if (titles[k].empty()) titles[k] = text(11, 11) + " " + std::to_string(k + 1);
        if (titles.empty()) return -3;
        // The form shown has the check mark in the first column.
        const int current = std::clamp<int>(rowcm::BROWSE_FORM.get(), 0, int(titles.size()) - 1);
        for (size_t k = 0; k < titles.size(); ++k) titles[k] = (int(k) == current ? char(kCheck) : ' ') + titles[k];
        const int k = pick_list(text(11, 20), titles, std::vector<bool>(titles.size(), true), current);
        if (k < 0) return -3;
        s.chosen_form = k;
        // The form shown anew: the bar comes back at once.
        place().first_key_off = true;
        return 287;
      }
      if (item == 1) {
        const int k = segment_list();
        if (k < 0) return -3;
        s.multi_segment = k;
        return 700;
      }
      return -3;
    case 4: {
      int16_t* flag = nullptr;
      switch (item) {
        case 0: flag = &c.default_relation; break;
        case 1: {
          const int k = pick_list(text(11, 19), {text(8, 0), text(8, 1), text(8, 2)}, {true, true, true},
                                  std::clamp<int>(c.value_list_mode, 0, 2));
          if (k >= 0) c.value_list_mode = int16_t(k);
          return -3;
        }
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

// The help of a menu item: its entry of QNBRWORK.ERR in a pop-up until a
// key.
void item_help(const std::string& item) { pop::help(item); }

// The keys that end the menu bar, in the order of their actions below.
enum BarKey { BAR_ENTER, BAR_ESC, BAR_F1, BAR_F3, BAR_ALT_N, BAR_F8, BAR_F2, BAR_F7, BAR_F9, BAR_ALT_F3, BAR_CTRL_F6,
              BAR_F6, BAR_F5, BAR_ALT_F2, BAR_KEYS };
constexpr int16_t kBarKeys[1 + BAR_KEYS] = {BAR_KEYS, 13,     27,     0x3B00, 0x3D00, 0x3100, 0x4200, 0x3C00,
                                            0x4100,   0x4300, 0x6A00, 0x6300, 0x4000, 0x3F00, 0x6900};

int keys(int caller);

// Runs the bar for the editor `caller` (-1: none); the action chosen,
// or -1 when it was closed.  With `first_key` (and from the second entry
// on) a key is waited for first, and the bar opens only on Alt-M or F10.
// Without an editor, Esc in the bar goes back to waiting for a key.
int menu_bar(int caller = -1, int first_key = 0) {
  State& s = st();
  MenuPlace& p = place();
  ++p.opened;
  if (p.first_key_off) {
    p.first_key_off = false;
    first_key = 0;
  }
  if (p.opened > 1 && first_key == 1) {
    const int a = keys(caller);
    if (a >= 0) return a;
  }
  s.menu_caller = caller;
  // The first entry after a start opens on the file menu without a file,
  // else on the search menu.
  if (p.menu < 0 || p.opened == 1) p.menu = s.file_name.empty() ? 0 : 2, p.item = 0;
  if (s.file_name.empty()) p.menu = 0;
  // From the search menu's LOCATE items the bar comes back on "locate
  // again" while conditions are kept; the MULTI display opens on the
  // options.
  if (p.menu == 2 && !s.conditions.empty() && (p.item == 4 || p.item == 7)) p.item = 5;
  if (s.multi_active) p.menu = 4, p.item = 0;
  p.item = std::max(first_enabled(p.menu, p.item, 1), 0);
  std::vector<std::string> titles = list_texts(0);
  titles.resize(5);
  for (;;) {
    if (oscom::BREAK.get() != 0) return -1;
    std::vector<std::vector<pop::Item>> menus(5);
    for (int m = 0; m < 5; ++m) {
      const int count = int(list_texts(kMenuList[m]).size());
      for (int i = 0; i < count; ++i) menus[size_t(m)].push_back({item_text(m, i), !item_enabled(m, i)});
    }
    int16_t entry = int16_t(p.menu), item = int16_t(p.item);
    const int key = pop::bar(titles, menus, kBarKeys, &entry, &item);
    if (key < 0) {
      pop::close_bar();
      return -1;  // nothing could be shown
    }
    p.menu = std::clamp<int>(entry, 0, 4);
    p.item = std::max<int>(item, 0);
    // The item a key stands for; the highlighted one for Enter and the
    // keys without one of their own.
    int menu = p.menu, chosen = p.item;
    switch (key) {
      case BAR_ESC: {
        pop::close_bar();
        if (caller != -1) return caller;
        const int a = keys(caller);
        if (a >= 0) return a;
        continue;
      }
      case BAR_F1:
        // The help of the highlighted item, the item kept highlighted
        // under it; then the bar opens again.
        pop::highlight_open_item(p.item);
        item_help(item_text(p.menu, p.item));
        pop::close_bar();
        continue;
      case BAR_F3: menu = 0, chosen = 9; break;
      case BAR_ALT_N: case BAR_F8: menu = 2, chosen = 0; break;
      case BAR_F2: menu = 1, chosen = 1; break;
      case BAR_F7: menu = 2, chosen = 2; break;
      case BAR_F9: menu = 2, chosen = 1; break;
      case BAR_ALT_F3: menu = 0, chosen = 8; break;
      case BAR_CTRL_F6: menu = 2, chosen = 6; break;
      case BAR_F6: menu = 2, chosen = 7; break;
      case BAR_F5: menu = 2, chosen = 5; break;
      case BAR_ALT_F2: menu = 1, chosen = 2; break;
      default: break;
    }
    int r = -3;
    if (item_enabled(menu, chosen)) r = choose(menu, chosen);
    pop::close_bar();
    if (r >= 0) return r;
    if (r == -1) {
      // Back to the editor: the next entry opens where that editor's
      // items stand.
      switch (caller) {
        case 6: p.menu = 1, p.item = 1; break;
        case 222: p.menu = 2, p.item = 4; break;
        case 223: p.menu = 2, p.item = 7; break;
        case 225: p.menu = 1, p.item = 0; break;
        default: break;
      }
      return -1;
    }
  }
}

// ---- The record editor --------------------------------------------------

int key_loop();

// The screen place of character k of a node's value: a value wider than
// its row goes on at the value column of the next rows.
int value_position(const Node& n, int k) {
  const int per = std::max(columns() - n.col, 1);
  return (n.row + k / per) * columns() + n.col + k % per;
}

bool editable(const Node& n) {
  State& s = st();
  if (s.in_editor) return n.width > 0;  // a new record: every field
  if (n.flags & 1) return false;
  if (key_kind(n.kind) && s.positioned && (settings().allow_key_change == 0 || (s.has_form && last_form().options.keys_protected)))
    return false;
  return n.width > 0;
}

void set_cursor(int at) {
  if (!screen_fn()) return;
  const int16_t fn = screen::SET_CURSOR, where = int16_t(at);
  screen_fn()(&fn, &where);
}

// The next (step 1) or previous (-1) editable node after i, wrapping.
int next_editable(int i, int step) {
  const auto& nodes = st().nodes;
  const int count = int(nodes.size());
  for (int k = 1; k <= count; ++k) {
    const int j = ((i + step * k) % count + count) % count;
    if (editable(nodes[size_t(j)])) return j;
  }
  return -1;
}

bool any_changed() {
  for (const Node& n : st().nodes)
    if (n.flags & 6) return true;
  return false;
}

// A key code of the editor: the action it asks for, or 0.
int action_of_key(uint8_t ch, uint8_t scan) {
  if (ch != 0 && ch != 0xE0) return 0;
  switch (scan) {
    case 0x42: case 0x31: return 221;  // F8, Alt-N
    case 0x43: case 0x24: return 281;  // F9, Alt-J
    case 0x41: return 280;             // F7
    case 0x40: return 223;             // F6: locate from the top
    case 0x59: return 222;             // Shift-F6: locate from here
    case 0x3F: return st().conditions.empty() ? 0 : 224;  // F5: locate again
    default: return 0;
  }
}

bool segment_current(int s);

// The help of a node's field in a box, until a key: the field's help text
// (its master's HELPMESSAGE), trailing blanks cut; a field without one is
// named in the box by its name and alias, so that F1 always answers.
void field_help(const Node& n) {
  char help[256] = {};
  const int32_t f = n.field_no;
  std::string t;
  // QNSHARE puts the help texts of the description's master in the list.
  static auto* load = host::bind<void()>("HLPLOAD", "QNSHARE");
  if (load) load();
  if (f >= 1 && HLPFND(&f, help) == 0) {
    t.assign(help, 80);
    t.erase(t.find_last_not_of(' ') + 1);
  }
  if (t.empty() && f >= 1 && f <= recdes::FIELD_COUNT.get()) {
    uint8_t buffer[80] = {};
    int32_t length = 0;
    GETNAM(buffer, &length, &f);
    t.assign(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int32_t>(length, 0, 66)));
    length = 0;
    GETALI(buffer, &length, &f);
    std::string alias(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int32_t>(length, 0, 66)));
    alias.erase(alias.find_last_not_of(' ') + 1);
    t.erase(t.find_last_not_of(' ') + 1);
    if (!alias.empty() && alias != t) t += "  (" + alias + ")";
  }
  if (t.empty()) t = n.name;
  if (!t.empty()) message_box(t, false, true);
}

// The first key field that needs a value: its segment takes no part in
// the current record and nothing was typed into it; -1 when none.
int key_needed() {
  const auto& nodes = st().nodes;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Node& n = nodes[k];
    if (!key_kind(n.kind) || (n.flags & 6) || n.field_no < 1 || n.field_no > recdes::FIELD_COUNT.get()) continue;
    if (!segment_current(recdes::FIELD_SEGMENT.at(uint32_t(n.field_no)).get())) return int(k);
  }
  return -1;
}

// Edits the current record's values in the form.  -10: changes to send
// (bit 2 marks each changed field); -11: left, changes dropped; an
// action code: leave with that action, the changes dropped or (when
// `pending` was set to it) sent first.
// QNSHARE's value-list routines, bound by name once (null when missing).
using ValueFn = void(uint8_t*, int32_t*, int32_t*);
using ClearFn = void();
ValueFn* value_fn(bool check) {
  static ValueFn* menu = host::bind<ValueFn>("ACCMEN", "QNSHARE");
  static ValueFn* val = host::bind<ValueFn>("ACCVAL", "QNSHARE");
  return check ? val : menu;
}
void clear_list() {
  static ClearFn* f = host::bind<ClearFn>("ACLEAR", "QNSHARE");
  if (f) f();
}

// A value through ACCMEN (offer, check false) or ACCVAL (check true): the
// value `v` of field `field_no` is given over `width` characters with its
// place on the screen (`at`); a chosen value comes back in `v`, and the key
// that put a list aside in `key`.
int32_t value_list_at(bool check, int field_no, int width, int at, std::string& v, int16_t* key = nullptr) {
  if (key) *key = 0;
  ValueFn* f = value_fn(check);
  if (!f || field_no < 1 || width <= 0) return check ? 1 : 0;
  int32_t info[8] = {field_no, width, at / columns(), at % columns(), 0, 0, 0, 0};
  std::string buffer = v;
  buffer.resize(size_t(width), ' ');
  int32_t result = 0;
  f(reinterpret_cast<uint8_t*>(buffer.data()), info, &result);
  if (!check && result > 0) v = buffer;
  if (key) *key = int16_t(uint16_t(info[4]));
  return result;
}

// The same for a field of the form.
int32_t value_list(Node& n, bool check, int16_t* key = nullptr) {
  return value_list_at(check, n.field_no, n.width, value_position(n, 0), n.value, key);
}

// The keys both field editors take alike.  Esc puts back the value the
// field had and answers false; a second Esc with nothing to put back
// answers true (leave).
bool escape_leaves(Node& n, const std::string& old, int& at, int& escapes) {
  if (n.value != old) {
    n.value = old;
    at = 0;
    escapes = 0;
    return false;
  }
  return ++escapes >= 2;
}

// Backspace: the character before the cursor goes, the rest moves left.
void rub_out(Node& n, int& at) {
  if (at > 0) {
    --at;
    n.value.erase(size_t(at), 1);
    n.value.push_back(' ');
  }
}

// Left, Right, Home and Del inside the field; false for any other key.
bool move_in_field(Node& n, int& at, uint8_t scan) {
  switch (scan) {
    case 0x4B: if (at > 0) --at; return true;               // Left
    case 0x4D: if (at < n.width - 1) ++at; return true;     // Right
    case 0x47: at = 0; return true;                         // Home
    case 0x53:                                              // Del
      if (at < n.width) {
        n.value.erase(size_t(at), 1);
        n.value.push_back(' ');
      }
      return true;
    default: return false;
  }
}

// The editors' end keys for the line editor, a count word then the keys:
// F3, F1, Up, Down, Home, End, PgDn, PgUp, Tab, Shift-Tab, Left, Right,
// Enter, Alt-M, Esc, Alt-N, Alt-J, F2, F7, F8, F9, Alt-F3, Ctrl-F6, F6,
// F5, Ctrl-PgUp, Ctrl-PgDn, F4, Alt-F8, Alt-F2, Shift-F6, and F10, which
// opens the menu bar as Alt-M does.
constexpr int16_t kEditKeys[] = {32,     0x3D00, 0x3B00, 0x4800, 0x5000, 0x4700, 0x4F00, 0x5100, 0x4900,
                                     9,      0x0F00, 0x4B00, 0x4D00, 13,     0x3200, 27,     0x3100, 0x2400,
                                     0x3C00, 0x4100, 0x4200, 0x4300, 0x6A00, 0x6300, 0x4000, 0x3F00, int16_t(0x8400),
                                     0x7600, 0x3E00, 0x6F00, 0x6900, 0x5900, 0x4400};

// Types field n in place with the line editor on a field edit record and
// gives the key that ended the edit (Esc for an abandoned one), in_place
// set.  Where the edit cannot run the key is read here and the caller
// types it itself.
int16_t edit_in_place(Node& n, bool& in_place) {
  State& s = st();
  const int p = value_position(n, 0);
  const bool numeric = n.kind == kNumeric || n.kind == kNumericKey;
  // A new record's number kept from the record shown is a starting
  // value: what is typed replaces it, and it stays when nothing is.
  const bool start_value =
      s.in_editor && numeric && (n.flags & 6) == 0 && n.value.find_first_not_of(' ') != std::string::npos;
  std::string v = start_value ? std::string(size_t(n.width), ' ') : n.value;
  int16_t changes = 0;
  const int end = pop::field(p / columns(), p % columns(), n.width, s.normal == n.attr ? s.reverse : s.normal,
                             numeric, v, kEditKeys, &changes);
  if (end == pop::kFieldNotRun) return key_fn()();
  in_place = true;
  if (start_value && changes == 0) v = n.value;
  n.value = v.substr(0, size_t(n.width));
  return end >= 0 && end < kEditKeys[0] ? kEditKeys[1 + end] : int16_t(0x1B);
}

int record_editor() {
  State& s = st();
  for (Node& n : s.nodes) n.flags = uint8_t(n.flags & ~6);
  int i = -1;
  for (int k = 0; k < int(s.nodes.size()) && i < 0; ++k)
    if (s.nodes[size_t(k)].page == s.page && editable(s.nodes[size_t(k)])) i = k;
  if (i < 0) i = next_editable(-1, 1);
  if (!key_fn()) return -11;
  // Nothing to edit: the keys are read as when no record is shown.
  if (i < 0) return key_loop();
  std::string old = s.nodes[size_t(i)].value;
  int at = 0, escapes = 0;
  // The value list of a field is offered once when the field is entered.
  bool offered = false;
  int16_t typed = 0;  // a key that put the list aside, taken as typed
  // The change of the field left: a changed value is checked against the
  // field's value list and marked to be sent; a refused one is typed again
  // (false).
  auto settle = [&]() -> bool {
    Node& n = s.nodes[size_t(i)];
    if (n.value != old) {
      if (settings().keep_case == 0 && n.kind <= 2)
        for (char& c : n.value) c = char(std::toupper(uint8_t(c)));
      const int32_t r = value_list(n, true);
      if (r == -1) clear_list();
      if (r == 0 || r == -1 || r == -2) {
        at = 0;
        return false;
      }
      n.flags |= 4;
    }
    return true;
  };
  auto go = [&](int j) {
    if (!settle()) return;
    i = j;
    old = s.nodes[size_t(i)].value;
    at = 0;
    offered = false;
    if (s.nodes[size_t(i)].page != s.page) draw(s.nodes[size_t(i)].page);
  };
  // Leaving with an action: changes are asked about when the setting
  // says so: cancel goes on editing, save sends them before the action,
  // discard drops them.
  auto leave = [&](int action) -> int {
    if (!settle()) return 0;
    if (!any_changed()) return action;
    int answer = 1;
    if (settings().confirm_changes) {
      answer = ask(0);
    }
    if (answer == 0) return 0;
    if (answer == 1) {
      if (const int k = key_needed(); k >= 0) {
        message_box(text(11, 29), false, true);
        go(k);
        return 0;
      }
      s.pending = action;
      return -10;
    }
    for (Node& n : s.nodes) n.flags = uint8_t(n.flags & ~6);
    return action;
  };
  for (;;) {
    Node& n = s.nodes[size_t(i)];
    draw(-1);
    // The field being edited in the other colours.
    for (int k = 0; k < n.width; ++k) {
      const int p = value_position(n, k);
      text_at(p / columns(), p % columns(), std::string(1, n.value[size_t(k)]), s.normal == n.attr ? s.reverse : s.normal);
    }
    state_message(s.in_editor ? 0 : 1, n.kind == kNumeric || n.kind == kNumericKey);
    // A field in its own colours is shown between markers while edited.
    if (settings().show_markers && n.attr2 == 255 && n.width > 0) {
      const std::string markers = text(11, 27);
      const int first = value_position(n, 0), last = value_position(n, n.width - 1);
      if (markers.size() >= 2 && first % columns() > 0)
        text_at(first / columns(), first % columns() - 1, markers.substr(0, 1), s.normal);
      if (markers.size() >= 2 && last % columns() + 1 < columns())
        text_at(last / columns(), last % columns() + 1, markers.substr(1, 1), s.normal);
    }
    set_cursor(value_position(n, std::min(at, n.width - 1)));
    if (oscom::BREAK.get() != 0) return -11;
    if (!offered && settings().value_list_mode == 2) {
      // Value lists: a value chosen, or Right, goes on to the next field;
      // Esc takes the list down and the value is typed.
      offered = true;
      const int32_t r = value_list(n, false, &typed);
      if (r == -1) clear_list();
      if (r == -2 || r > 0) {
        go(std::max(next_editable(i, 1), 0));
        continue;
      }
      if (r == -1) continue;
    }
    int16_t key = typed;
    typed = 0;
    // The field is typed in place by the line editor on the field edit
    // record; the end key's position is turned back into the key.  Where
    // the edit cannot run, the keys are read and typed here.
    bool in_place = false;
    if (key == 0) key = edit_in_place(n, in_place);
    const uint8_t ch = uint8_t(key & 0xFF), scan = uint8_t((uint16_t(key) >> 8) & 0xFF);
    if (ch == 0x1B) {
      if (escape_leaves(n, old, at, escapes)) return -11;
      continue;
    }
    escapes = 0;
    if (in_place && ch == 0) {
      // Keys the line editor lets leave the field: Left and Right at its
      // ends go to the previous and next field, Home and End pressed twice
      // to the first and last field of the page.
      if (scan == 0x4B || scan == 0x4D) {
        go(std::max(next_editable(i, scan == 0x4B ? -1 : 1), 0));
        continue;
      }
      if (scan == 0x47 || scan == 0x4F) {
        int first = -1, last = -1;
        for (int k = 0; k < int(s.nodes.size()); ++k)
          if (s.nodes[size_t(k)].page == s.page && editable(s.nodes[size_t(k)])) {
            if (first < 0) first = k;
            last = k;
          }
        const int j = scan == 0x47 ? first : last;
        if (j >= 0 && j != i) go(j);
        continue;
      }
    }
    if (ch == 0x0D) {
      if (!settle()) continue;
      if (!any_changed()) return -11;
      if (const int k = key_needed(); k >= 0) {
        // A new instance needs its key: the note, and the key is edited.
        message_box(text(11, 29), false, true);
        go(k);
        continue;
      }
      return -10;
    }
    if (ch == 0x09) {
      go(std::max(next_editable(i, 1), 0));
      continue;
    }
    if (ch == 0x08) {
      rub_out(n, at);
      continue;
    }
    if (ch >= 0x20 && ch != 0x7F && ch != 0xE0) {
      if (at < n.width) n.value[size_t(at++)] = char(ch);
      if (at >= n.width) at = n.width - 1 < 0 ? 0 : n.width;
      continue;
    }
    if (ch != 0 && ch != 0xE0) continue;
    if (const int a = action_of_key(ch, scan)) {
      const int r = leave(a);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x44 || scan == 0x32) {                   // F10, Alt-M: the menu bar
      if (!settle()) continue;
      old = n.value;
      const int caller = s.in_editor ? 6 : 225;
      int a = menu_bar(caller);
      if (a < 0 || a == caller) continue;
      if (a == 701 && s.in_editor) return -15;
      const int r = leave(a);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x3C && (s.in_editor || !s.no_input)) {  // F2: input of new records
      const int r = leave(s.in_editor ? (s.read_only ? 906 : 225) : 227);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x69 && !s.no_input) {                    // Alt-F2: a new record
      if (s.in_editor) return -15;
      const int r = leave(701);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x6A) {                                   // Alt-F3: the hold line
      HOLDLN();
      continue;
    }
    if (scan == 0x63) {                                   // Ctrl-F6: forget the conditions
      s.conditions.clear();
      continue;
    }
    if (scan == 0x3B) {                                   // F1: the field's help
      field_help(n);
      continue;
    }
    if (scan == 0x6F && !s.in_editor && !(s.has_form && last_form().options.no_multi)) {  // Alt-F8: MULTI
      const int f = n.field_no;
      if (f >= 1 && f <= recdes::FIELD_COUNT.get()) s.multi_segment = recdes::FIELD_SEGMENT.at(uint32_t(f)).get() - 1;
      const int r = leave(700);
      if (r != 0) return r;
      continue;
    }
    switch (scan) {
      case 0x3D: return -11;                              // F3
      case 0x0F: case 0x48: go(std::max(next_editable(i, -1), 0)); break;  // Shift-Tab, Up
      case 0x50: go(std::max(next_editable(i, 1), 0)); break;              // Down
      case 0x4F: {                                         // End
        const size_t last = n.value.find_last_not_of(' ');
        at = last == std::string::npos ? 0 : std::min(int(last) + 1, n.width - 1);
        break;
      }
      default: move_in_field(n, at, scan); break;
    }
  }
}

// ---- The condition editor -------------------------------------------------

constexpr char kRelationNames[] = "EQLTGTLEGENECOOMSI";
constexpr int kRelations = 9;
// A LOCATE line holds at most this many characters of conditions.
constexpr int kLocateRoom = 200;

std::string quoted_name(const std::string& name) {
  return name.find(' ') != std::string::npos ? "'" + name + "'" : name;
}

// The relation chooser: the index of the relation, or -1 when cancelled.
// Its items are the lines of the text, parted by "|".
int relation_chooser() {
  std::vector<std::string> items;
  const std::string lines = text(11, 5);
  for (size_t a = 0; a <= lines.size() && items.size() < kRelations;) {
    size_t b = lines.find('|', a);
    if (b == std::string::npos) b = lines.size();
    items.push_back(lines.substr(a, b - a));
    a = b + 1;
  }
  // A text file with fewer lines than relations: the names themselves.
  for (size_t k = items.size(); k < size_t(kRelations); ++k) items.push_back(std::string(kRelationNames + 2 * k, 2));
  return pick_list(text(11, 4), items, std::vector<bool>(items.size(), true), 0);
}

// The kept conditions go back into their fields, marked.
void put_marks_back() {
  State& s = st();
  for (const State::Condition& c : s.conditions) {
    if (c.node >= s.nodes.size()) continue;
    Node& n = s.nodes[c.node];
    n.value = c.value;
    n.value.resize(size_t(std::max(n.width, 0)), ' ');
    n.relation = c.relation;
    n.flags |= 4;
  }
}

// The LOCATE (222) or TLOCATE (223) line of the marked fields; the
// conditions are kept for "locate again".  The length of the line, 0 when
// no field is marked.
int locate_line(int caller, int16_t* length, uint8_t* line) {
  State& s = st();
  std::memset(line, ' ', kLocateRoom);
  s.conditions.clear();
  std::string t = caller == 223 ? "TLOCATE " : "LOCATE  ";
  bool any = false;
  for (size_t k = 0; k < s.nodes.size(); ++k) {
    const Node& n = s.nodes[k];
    if ((n.flags & 4) == 0) continue;
    const int rel = std::clamp(n.relation, 0, kRelations - 1);
    s.conditions.push_back({k, rel, n.value});
    t += quoted_name(n.name) + " " + std::string(kRelationNames + 2 * rel, 2) + " " + n.value;
    t.erase(t.find_last_not_of(' ') + 1);
    t += ',';
    any = true;
  }
  if (!any || t.size() > size_t(kLocateRoom)) {
    s.conditions.clear();
    *length = 0;
    return 0;
  }
  set_line(length, line, t);
  return int(t.size());
}

// The room a marked field takes in a LOCATE line.
int condition_room(const Node& n) { return n.width + int(n.name.size()) + 5; }

// Conditions typed into the form: each field given a value gets a
// relation (the default one, or one chosen from a list).  -10: the
// LOCATE line is in `line`; -11: left, or no condition given; 0: an action
// dropped at the question; else an action code.
int condition_editor(int caller, int16_t* length, uint8_t* line) {
  State& s = st();
  blank_values();
  if (!s.conditions.empty()) put_marks_back();
  draw(0);
  if (!key_fn()) return -11;
  int i = -1;
  for (size_t k = 0; k < s.nodes.size() && i < 0; ++k)
    if (s.nodes[k].width > 0) i = int(k);
  if (i < 0) return -11;
  auto next_field = [&](int from, int step) {
    const int count = int(s.nodes.size());
    for (int k = 1; k <= count; ++k) {
      const int j = ((from + step * k) % count + count) % count;
      if (s.nodes[size_t(j)].width > 0) return j;
    }
    return from;
  };
  std::string old = s.nodes[size_t(i)].value;
  int at = 0, escapes = 0;
  // The change of the field left; false when it was refused and the
  // field is edited again.
  auto settle = [&]() -> bool {
    Node& n = s.nodes[size_t(i)];
    if (n.value == old) return true;
    if (settings().keep_case == 0 && n.kind <= 2)
      for (char& c : n.value) c = char(std::toupper(uint8_t(c)));
    if (n.value.find_first_not_of(' ') == std::string::npos) {
      n.flags = uint8_t(n.flags & ~4);
      return true;
    }
    int room = condition_room(n);
    for (const Node& o : s.nodes)
      if (&o != &n && (o.flags & 4)) room += condition_room(o);
    if (8 + room >= kLocateRoom) {
      message_box(text(11, 1), false, true);
      n.value = old;
      return false;
    }
    int rel = settings().default_relation - 1;
    if (settings().default_relation <= 0) rel = relation_chooser();
    if (rel < 0) {
      // Cancelled: the value goes and the key counts as Esc.
      n.value.assign(size_t(n.width), ' ');
      n.flags = uint8_t(n.flags & ~4);
      ++escapes;
      return false;
    }
    n.relation = rel;
    n.flags |= 4;
    old = n.value;
    return true;
  };
  auto go = [&](int j) {
    if (!settle()) return;
    i = j;
    old = s.nodes[size_t(i)].value;
    at = 0;
    if (s.nodes[size_t(i)].page != s.page) draw(s.nodes[size_t(i)].page);
  };
  auto marked = [&] {
    for (const Node& n : s.nodes)
      if (n.flags & 4) return true;
    return false;
  };
  // Leaving with an action: conditions typed are asked about.
  auto leave = [&](int action) -> int {
    settle();
    if (settings().confirm_changes && marked()) {
      return yes_no(text(11, 0), 0) == 1 ? action : 0;
    }
    return action;
  };
  for (;;) {
    Node& n = s.nodes[size_t(i)];
    draw(-1);
    state_message(caller == 222 ? 4 : 3, n.kind == kNumeric || n.kind == kNumericKey);
    for (int k = 0; k < n.width; ++k) {
      const int p = value_position(n, k);
      text_at(p / columns(), p % columns(), std::string(1, n.value[size_t(k)]), s.normal == n.attr ? s.reverse : s.normal);
    }
    set_cursor(value_position(n, std::min(at, std::max(n.width - 1, 0))));
    if (oscom::BREAK.get() != 0) return -11;
    // The condition is typed in place by the line editor, as in the
    // record editor; where it cannot run the keys are read here.
    bool in_place = false;
    const int16_t key = edit_in_place(n, in_place);
    const uint8_t ch = uint8_t(key & 0xFF), scan = uint8_t((uint16_t(key) >> 8) & 0xFF);
    if (ch == 0x1B) {
      if (escape_leaves(n, old, at, escapes)) return -11;
      continue;
    }
    escapes = 0;
    if (in_place && ch == 0) {
      // Left and Right at the field's ends: the previous and next field;
      // Home and End pressed twice: the first and last field of the page.
      if (scan == 0x4B || scan == 0x4D) {
        go(next_field(i, scan == 0x4B ? -1 : 1));
        continue;
      }
      if (scan == 0x47 || scan == 0x4F) {
        int first = -1, last = -1;
        for (int k = 0; k < int(s.nodes.size()); ++k)
          if (s.nodes[size_t(k)].page == s.page && s.nodes[size_t(k)].width > 0) {
            if (first < 0) first = k;
            last = k;
          }
        const int j = scan == 0x47 ? first : last;
        if (j >= 0 && j != i) go(j);
        continue;
      }
    }
    if (ch == 0x0D) {
      if (!settle()) continue;
      return locate_line(caller, length, line) > 0 ? -10 : -11;
    }
    if (ch == 0x09) {
      go(next_field(i, 1));
      continue;
    }
    if (ch == 0x08) {
      rub_out(n, at);
      continue;
    }
    if (ch >= 0x20 && ch != 0x7F && ch != 0xE0) {
      if (at < n.width) n.value[size_t(at++)] = char(ch);
      if (at >= n.width) at = std::max(n.width - 1, 0);
      continue;
    }
    if (ch != 0 && ch != 0xE0) continue;
    if (const int a = action_of_key(ch, scan)) {
      return leave(a);
    }
    switch (scan) {
      case 0x3D: return -11;                                         // F3
      case 0x44: case 0x32: {                                        // F10, Alt-M
        if (!settle()) break;
        const int a = menu_bar(caller);
        if (a < 0 || a == caller) break;
        return a;
      }
      case 0x69: return leave(701);                                  // Alt-F2
      case 0x3B: field_help(n); break;                               // F1
      case 0x63: s.conditions.clear(); break;                        // Ctrl-F6
      case 0x6A: HOLDLN(); break;                                     // Alt-F3: the hold line
      case 0x0F: case 0x48: go(next_field(i, -1)); break;            // Shift-Tab, Up
      case 0x50: go(next_field(i, 1)); break;                        // Down
      case 0x51:                                                     // PgDn
      case 0x49: {                                                   // PgUp
        const int page = s.page + (scan == 0x51 ? 1 : -1);
        for (size_t k = 0; k < s.nodes.size(); ++k)
          if (s.nodes[k].page == page && s.nodes[k].width > 0) {
            go(int(k));
            break;
          }
        break;
      }
      default: move_in_field(n, at, scan); break;
    }
  }
}

// The REPLACE line of the first marked field, its mark cleared; false
// when no field is marked.
bool replace_line(int16_t* length, uint8_t* line) {
  State& s = st();
  for (Node& n : s.nodes) {
    if ((n.flags & 4) == 0) continue;
    n.flags = uint8_t(n.flags & ~6);
    std::string t = "REPLACE ";
    if (key_kind(n.kind)) {
      if (s.positioned) t += "KEY ";
      else {
        t = "INPUT ";
        n.flags |= 8;
      }
    }
    t += n.name.find(' ') != std::string::npos ? "'" + n.name + "'" : n.name;
    t += "='";
    for (int k = 0; k < n.width; ++k) {
      const char c = k < int(n.value.size()) ? n.value[size_t(k)] : ' ';
      t += c;
      if (c == '\'') t += '\'';
    }
    t += "' ";
    if (t.size() > 150) return false;
    std::memset(line, ' ', 150);
    set_line(length, line, t);
    return true;
  }
  return false;
}

// The values of a new record for SCAN's form reader: for each field in
// display order a NUL, then its value over the field's whole width, and
// a NUL after the last.  The length counts the last NUL.
int input_line(uint8_t* line, int room) {
  int at = 0;
  for (Node& n : st().nodes) {
    n.flags = uint8_t(n.flags & ~6);
    if (at + 1 + n.width + 1 > room) return 0;
    line[at++] = 0;
    for (int k = 0; k < n.width; ++k) line[at++] = uint8_t(k < int(n.value.size()) ? n.value[size_t(k)] : ' ');
  }
  line[at] = 0;
  return at + 1;
}

// ---- DELETE lines -------------------------------------------------------

bool map_bit(const uint8_t* map, int n) { return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }

// Whether segment s takes part in the current record.
bool segment_current(int s) { return map_bit(levcm::USED_SEGMENTS.ptr(), s) && map_bit(trace::RETRIEVED_SEGMENTS.ptr(), s); }

// The DELETE line of the current instance of segment `del_segment`: the
// keyword and the name of the segment's first field.
int delete_line(uint8_t* line) {
  const int s = st().del_segment;
  std::memset(line, ' ', 80);
  std::memcpy(line, "DELETE ", 7);
  const int f = levcm::FIRST_FIELD.at(uint32_t(s)).get();
  if (f >= 1 && f <= recdes::FIELD_COUNT.get()) std::memcpy(line + 7, recdes::field_name(uint32_t(f)).ptr(), 12);
  return 19;
}

// Deleting the current record: one DELETE line per request, from the
// deepest current segment that can be deleted towards the root, until a
// segment keeps a current instance after SCAN's delete.
int delete_step(uint8_t* line) {
  State& s = st();
  if (s.del_segment == 0) {
    for (int k = std::min<int>(levcm::SEGMENT_COUNT.get(), 64); k >= 1 && s.del_segment == 0; --k) {
      const int type = levcm::TYPE.at(uint32_t(k)).get();
      if (segment_current(k) && type != 3 && type != 5) s.del_segment = k;
    }
    if (s.del_segment == 0) return 0;
  } else if (map_bit(trace::RETRIEVED_SEGMENTS.ptr(), s.del_segment + 1)) {
    s.del_segment = 0;
    return 0;
  }
  const int n = delete_line(line);
  uint8_t* map = trace::RETRIEVED_SEGMENTS.ptr();
  map[(s.del_segment - 1) / 8] = uint8_t(map[(s.del_segment - 1) / 8] & ~(0x80 >> ((s.del_segment - 1) % 8)));
  --s.del_segment;
  return n;
}

// Keys while no menu is open: the action of the first key that has one,
// or -3 to open the menu bar (Alt-M, F10).
int keys(int caller) {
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
      case 0x3C:                     // F2
        if (!s.no_input) return caller == 6 ? 225 : 227;
        break;
      case 0x43: return 281;         // F9
      case 0x40: return 223;         // F6: locate from the top
      case 0x3F: case 0x59: return 222;  // F5, Shift-F6: locate from here
      case 0x63: s.conditions.clear(); break;  // Ctrl-F6
      case 0x6A: HOLDLN(); break;    // Alt-F3: the hold line
      case 0x69:                     // Alt-F2: a new record
        if (!s.no_input) return 701;
        break;
      case 0x44: case 0x32: return -3;  // F10, Alt-M: the menu bar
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

// Waiting for a key with no editor, the bar on Alt-M: the action chosen;
// 99 (leave) when neither keys nor the bar can be had.
int key_loop() {
  int a = menu_bar(-1, 1);
  // (a bar that cannot be shown leaves the keys alone to act)
  while (a < 0) {
    if (!key_fn() || oscom::BREAK.get() != 0) return 99;
    a = keys(-1);
    if (a == -3) a = menu_bar(-1, 0);
  }
  return a;
}

// ---- The MULTI display ------------------------------------------------------
//
// The instances of one segment as a grid, one row per instance and one
// column per field.  SCAN's display set is narrowed to the segment's
// fields, so that its layout and record lines carry just those; NEXT lines
// read the rows until the parent instance changes, the rows are full or the
// file ends.  Changed cells go back as REPLACE lines, a row taken out as a
// DELETE line; leaving puts SCAN's display set and position back.

struct Multi {
  struct Column {
    int field_no = 0, width = 0, offset = 0, line_pos = 0, col_width = 0, kind = 0;
    std::string name;  // the descriptor's name, trailing blanks cut
  };
  struct Row {
    uint8_t position[bookmark::ENTRY_BYTES] = {};
    std::string text;
    std::vector<uint8_t> marks;  // bit 0 changed in this visit, bit 1 to be sent
  };
  std::vector<uint8_t> positions;  // bookmark 0 of every active segment at the start
  std::vector<uint8_t> saved_map;
  uint8_t saved_segments[8] = {};
  std::vector<Column> columns;
  std::string header, title;
  std::vector<Row> rows;
  int row_width = 0, max_rows = 0, top_row = 0, scroll = 0;
  bool start_row_deleted = false, leave_asked = false;
};

// The rows a grid of this shape may hold: what a 61440-byte pool holds,
// each row with its marks and text and a node's 32 bytes.
constexpr int kMultiPool = 61440;
constexpr int kMultiHeader = 1024;

Multi*& multi() {
  static Multi* m = nullptr;
  return m;
}

int multi_segment_no() { return st().multi_segment + 1; }

void map_set(uint8_t* map, int n) { map[(n - 1) / 8] = uint8_t(map[(n - 1) / 8] | (0x80 >> ((n - 1) % 8))); }

int map_length() { return std::min<int>((recdes::FIELD_COUNT.get() + 7) / 8, int(gtest::DISPLAY_FIELDS.len)); }

// Sets the display up: SCAN's position kept, its display set narrowed to
// the segment.  False when it cannot be had (the set is left as it was).
bool multi_set() {
  State& s = st();
  const int segment = multi_segment_no();
  const int segments = std::min<int>(levcm::SEGMENT_COUNT.get(), 64);
  if (segment < 1 || segment > segments) {
    message_box(text(11, 17), false, true);
    return false;
  }
  auto m = std::make_unique<Multi>();
  m->header.assign(kMultiHeader, ' ');
  m->positions.assign(size_t(bookmark::ENTRY_BYTES) * size_t(segments + 1), 0);
  const int16_t zero = 0;
  SETBOOK(m->positions.data(), &zero);
  uint8_t* shown = gtest::DISPLAY_FIELDS.ptr();
  m->saved_map.assign(shown, shown + map_length());
  std::memcpy(m->saved_segments, levcm::USED_SEGMENTS.ptr(), 8);
  std::memset(shown, 0, size_t(map_length()));
  const int first = levcm::FIRST_FIELD.at(uint32_t(segment)).get(), last = levcm::LAST_FIELD.at(uint32_t(segment)).get();
  for (int f = std::max(first, 1); f <= last && f <= recdes::FIELD_COUNT.get(); ++f) map_set(shown, f);
  std::memset(levcm::USED_SEGMENTS.ptr(), 0, 8);
  map_set(levcm::USED_SEGMENTS.ptr(), segment);
  std::string name(reinterpret_cast<const char*>(levcm::segment_name(uint32_t(segment)).ptr()), 8);
  m->title = text(11, 24) + name + std::string(10, ' ');
  delete multi();  // a display a run left behind (SCAN ended under it)
  multi() = m.release();
  s.pending = 0;
  return true;
}

// The column table from SCAN's layout line.
void multi_columns(int count, const uint8_t* layout, const uint8_t* widths) {
  Multi& m = *multi();
  m.columns.clear();
  int p = 1;
  for (int k = 0, e = 0; e < count && widths && widths[k] != 0 && k < 1024; ++k) {
    Multi::Column c;
    c.width = widths[k];
    c.kind = layout[e] >= '0' && layout[e] <= '9' ? layout[e] - '0' : layout[e];
    c.line_pos = e;
    c.field_no = size_t(k) < shown_fields().size() ? shown_fields()[size_t(k)] : 0;
    if (c.field_no >= 1 && c.field_no <= recdes::FIELD_COUNT.get()) {
      c.name.assign(reinterpret_cast<const char*>(recdes::field_name(uint32_t(c.field_no)).ptr()), 12);
      c.name.erase(c.name.find_last_not_of(' ') + 1);
    }
    ++e;
    for (int n = 0; e < count && n < 12 && layout[e] > ' '; ++e, ++n) {
    }
    while (e < count && layout[e] == ' ') ++e;
    const int n = int(c.name.size());
    int name_shift = 0, value_shift = 0;
    if (c.kind == kNumeric || c.kind == kNumericKey) {
      if (n >= c.width) value_shift = n - c.width;
      else name_shift = c.width - n;
    }
    if (p + name_shift + n > kMultiHeader || p + std::max(n, c.width) + 1 > kMultiHeader) break;
    m.header.replace(size_t(p + name_shift), size_t(n), c.name);
    c.offset = p + value_shift;
    c.col_width = std::max(n, c.width) + 1;
    p += c.col_width;
    m.columns.push_back(c);
  }
  m.row_width = p;
  m.max_rows = kMultiPool / (2 * int(m.columns.size()) + m.row_width + 32) - 1;
}

// Whether the segment's parent stands on another instance than at the
// start.
bool parent_changed() {
  const int segment = multi_segment_no();
  const int parent = levcm::PARENT.at(uint32_t(segment)).get();
  if (parent < 1) return false;
  const uint8_t* b = multi()->positions.data() + bookmark::ENTRY_BYTES * uint32_t(parent - 1);
  return linkt::CURRENT_SLOT.at(uint32_t(parent)).get() != bookmark::CURRENT_POSITION.get(b) ||
         linkt::CURRENT_PAGE.at(uint32_t(parent)).get() != bookmark::CURRENT_PAGE.get(b);
}

// A row from a record line: 0 added, 1 the parent changed, 2 no room.
int multi_add(const uint8_t* line, int length) {
  Multi& m = *multi();
  if (int(m.rows.size()) >= m.max_rows) return 2;
  if (parent_changed()) return 1;
  Multi::Row r;
  const int16_t one = -1;
  SETBOOK(r.position, &one);
  r.text.assign(size_t(m.row_width), ' ');
  r.marks.assign(m.columns.size(), 0);
  for (const Multi::Column& c : m.columns)
    for (int k = 0; k < c.width; ++k) {
      const int at = c.line_pos + 1 + k;
      r.text[size_t(c.offset + k)] = at < length ? char(line[at]) : ' ';
    }
  m.rows.push_back(std::move(r));
  return 0;
}

// The grid's pop-up: the title and the column-header line over the lines,
// `w` + 3 wide, near the bottom of the screen; the style word 0x1115 for
// the notes, 0x1117 (with its shadow) for the editor.
constexpr int16_t kGridNotes = 0x1115, kGridEditor = 0x1117;
// The keys that end a cell's edit, in the editors' order (F3, F1, Up,
// Down, Home, End, PgDn, PgUp, Tab, Shift-Tab, Left, Right, Enter, Alt-M,
// Esc, Alt-N, Alt-J, F2, F7, F8, F9, Alt-F3, Ctrl-F6, F6, F5, Ctrl-PgUp,
// Ctrl-PgDn, F4, Alt-F8, Alt-F2, Shift-F6), then F10, which opens the bar
// wherever Alt-M does.
constexpr const int16_t* kGridEditKeys = kEditKeys;
// The grid's first line lies under the frame, the two headings and the
// line under them.
constexpr int kGridFirstLine = 4;
void multi_box(const std::string& title, const std::string& header, const std::vector<std::string>& lines, int w,
               int height, int16_t style = kGridNotes) {
  pop::grid({title, header}, lines, w, height, style);
}

int multi_width() {
  const Multi& m = *multi();
  return std::max(std::min(m.row_width, columns() - 4), int(m.title.size()));
}

void multi_reading_frame() {
  const Multi& m = *multi();
  multi_box(m.title, m.header.substr(0, size_t(m.row_width)), {text(11, 28)}, multi_width(), 6);
}

bool column_editable(const Multi::Column& c) {
  const State& s = st();
  if (s.read_only || settings().edit_on_display == 0) return false;
  if (!key_kind(c.kind)) return true;
  return settings().allow_key_change != 0 && !(s.has_form && last_form().options.keys_protected);
}

// Takes row r out for its DELETE line: SCAN is put on its instance.
void multi_drop(size_t r) {
  State& s = st();
  Multi& m = *multi();
  Multi::Row row = m.rows[r];
  m.rows.erase(m.rows.begin() + long(r));
  GOPOS(row.position);
  const int16_t one = 1, entry = int16_t(multi_segment_no());
  if (BOOKEQ(row.position, &one, m.positions.data(), &entry)) m.start_row_deleted = true;
  s.del_segment = multi_segment_no();
}

// The grid editor: -16 delete the current row, -14 send the changes and
// leave, -10 send them and stay, 900 leave.
int multi_edit(int caller) {
  State& s = st();
  Multi& m = *multi();
  const int w = multi_width();
  if (m.rows.empty()) {
    multi_box(m.title, m.header.substr(0, size_t(m.row_width)), {text(11, 25)}, w, 6);
    while (key_fn() && oscom::BREAK.get() == 0) {
      const int16_t k = key_fn()();
      const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
      if (ch == 0x0D || ch == 0x1B || (ch == 0 && scan == 0x3D)) break;
    }
    return 900;
  }
  if (!key_fn()) return 900;
  const int count = int(m.rows.size());
  const int height = std::min(count + 5, 12);
  const int shown = std::min(height - 5, 7);
  const int last_column = int(m.columns.size()) - 1;
  int r = std::clamp(m.top_row, 0, count - 1), c = 0, escapes = 0, edits = 0;
  m.top_row = std::clamp(m.top_row, 0, std::max(count - shown, 0));
  std::string undo;
  const std::string markers = text(11, 27).size() >= 4 ? text(11, 27) : std::string("><  ");
  const int box_width = std::min(w + 3, columns());
  const int box_top = std::max(1, rows() - height - 3), box_left = std::max(0, (columns() - box_width) / 2);
  auto place_scroll = [&] {
    int total = 0;
    for (int k = 0; k <= c; ++k) total += m.columns[size_t(k)].col_width;
    int skipped = 0, k = 0;
    while (k < c && total - skipped > w) skipped += m.columns[size_t(k++)].col_width;
    m.scroll = skipped;
  };
  auto cell_column = [&](const Multi::Column& col) { return box_left + 1 + col.offset - m.scroll; };
  int label_left = columns();
  auto draw_grid = [&] {
    std::vector<std::string> lines;
    for (int k = 0; k < shown; ++k) {
      const int i = m.top_row + k;
      lines.push_back(i < count ? m.rows[size_t(i)].text.substr(size_t(std::min<int>(m.scroll, m.row_width))) : std::string());
    }
    multi_box(m.title, m.header.substr(size_t(m.scroll), size_t(std::max(m.row_width - m.scroll, 0))), lines, w, height,
              kGridEditor);
    // The row label on the grid's first line, ending one place before the
    // right frame; a longer label moves its start left, and it stays there.
    const std::string label = "#" + std::to_string(r + 1) + "  ";
    label_left = std::min(label_left, std::max(box_left + 1, box_left + box_width - 2 - int(label.size())));
    pop::label(box_top + 1, label_left, label);
  };
  // Value lists: a cell's list is offered once when the cell is entered
  // (not again while a refused value is typed over); `typed` is a key that
  // put the list aside, taken as typed.
  bool offered = false, refused = false, list_shown = false;
  int16_t typed = 0;
  auto cell_at = [&](const Multi::Column& col) { return (box_top + kGridFirstLine + (r - m.top_row)) * columns() + cell_column(col); };
  auto enter_cell = [&] {
    place_scroll();
    draw_grid();
    undo = m.rows[size_t(r)].text.substr(size_t(m.columns[size_t(c)].offset), size_t(m.columns[size_t(c)].width));
    m.rows[size_t(r)].marks[size_t(c)] = uint8_t(m.rows[size_t(r)].marks[size_t(c)] & ~1);
    offered = refused = list_shown = false;
    typed = 0;
  };
  // The cell left: a value typed (or chosen from its list, or typed over
  // a refused one) is checked against the field's list and marked to be
  // sent; a refused value keeps the cursor on the cell (false), its undo
  // copy unchanged.
  auto leave_cell = [&]() -> bool {
    Multi::Row& row = m.rows[size_t(r)];
    const Multi::Column& col = m.columns[size_t(c)];
    std::string v = row.text.substr(size_t(col.offset), size_t(col.width));
    if (v != undo || list_shown || refused) {
      if (settings().keep_case == 0 && (col.kind == 1 || col.kind == kAlphaKey))
        for (char& ch : v) ch = char(std::toupper(uint8_t(ch)));
      row.text.replace(size_t(col.offset), size_t(col.width), v);
      const int32_t checked = value_list_at(true, col.field_no, col.width, cell_at(col), v);
      if (checked == -1) clear_list();
      if (checked == 0 || checked == -1 || checked == -2) {
        refused = true;
        draw_grid();
        return false;
      }
      refused = list_shown = false;
      if (v != undo && (row.marks[size_t(c)] & 1) == 0) {
        row.marks[size_t(c)] |= 1;
        ++edits;
      }
    }
    if (row.marks[size_t(c)] & 1) row.marks[size_t(c)] = uint8_t(row.marks[size_t(c)] | 2);
    return true;
  };
  enter_cell();
  for (;;) {
    Multi::Row& row = m.rows[size_t(r)];
    const Multi::Column& col = m.columns[size_t(c)];
    const int screen_row = box_top + kGridFirstLine + (r - m.top_row);
    const bool editable = column_editable(col);
    const std::string value = row.text.substr(size_t(col.offset), size_t(col.width));
    text_at(screen_row, cell_column(col), value, s.normal);
    if (!editable) {
      text_at(screen_row, cell_column(col) - 1, std::string(1, markers[0]), s.reverse);
      text_at(screen_row, cell_column(col) + col.width, std::string(1, markers[1]), s.reverse);
    }
    set_cursor(screen_row * columns() + cell_column(col));
    if (oscom::BREAK.get() != 0) return 900;
    if (editable && !offered && !refused && settings().value_list_mode == 2) {
      // The list first: a value chosen is the cell's new value and, like
      // Right (-2, no change), goes on to the next cell; Esc takes the list
      // down and the value is typed.
      offered = true;
      std::string v = value;
      const int32_t chosen = value_list_at(false, col.field_no, col.width, cell_at(col), v, &typed);
      if (chosen == -1) clear_list();
      if (chosen > 0) {
        row.text.replace(size_t(col.offset), size_t(col.width), v.substr(0, size_t(col.width)));
        list_shown = true;
      }
      if (chosen > 0 || chosen == -2) {
        // (in the last column the cursor stays, the list not offered again)
        const bool last = c == last_column;
        if (!leave_cell()) continue;
        if (!last) {
          ++c;
          enter_cell();
        }
        continue;
      }
      if (chosen == -1) continue;
    }
    auto edit_key = [](int16_t k) {
      for (int i = kGridEditKeys[0]; i >= 1; --i)
        if (kGridEditKeys[i] == k) return true;
      return false;
    };
    int16_t key = 0;
    if (editable && typed != 0 && edit_key(typed)) {
      // An editor key that put the value list aside acts at once.
      key = typed;
      typed = 0;
    } else if (editable) {
      // The cell is typed in place by the line editor on its own one-line
      // copy of the grid's record, until one of the editor keys.
      typed = 0;
      std::string v = value;
      const int end = pop::cell(screen_row, cell_column(col), col.width, v, kGridEditKeys);
      if (end >= 0 && end < kGridEditKeys[0]) {
        row.text.replace(size_t(col.offset), size_t(col.width), v.substr(0, size_t(col.width)));
        key = kGridEditKeys[1 + end];
      } else {
        key = 0x1B;  // the edit could not run or was abandoned
      }
    } else {
      // A key read directly, looked up in the editor keys; others ignored.
      key = typed != 0 ? typed : key_fn()();
      typed = 0;
      text_at(screen_row, cell_column(col) - 1, std::string(1, markers[2]), s.reverse);
      text_at(screen_row, cell_column(col) + col.width, std::string(1, markers[3]), s.reverse);
      if (!edit_key(key)) continue;
    }
    const uint8_t ch = uint8_t(key & 0xFF), scan = uint8_t((uint16_t(key) >> 8) & 0xFF);
    if (ch == 0x1B) {
      if (++escapes >= 2 || edits == 0) return 900;
      row.text.replace(size_t(col.offset), size_t(col.width), undo);
      row.marks[size_t(c)] = uint8_t(row.marks[size_t(c)] & ~3);
      --edits;
      refused = list_shown = false;
      continue;
    }
    escapes = 0;
    auto move_to = [&](int nr, int nc) {
      if (!leave_cell()) return;
      r = std::clamp(nr, 0, count - 1);
      c = std::clamp(nc, 0, last_column);
      if (r < m.top_row) m.top_row = r;
      if (r - m.top_row >= shown) m.top_row = r - shown + 1;
      enter_cell();
    };
    if (ch == 0x0D) {
      if (!leave_cell()) continue;
      return -14;
    }
    if (ch == 0x09) {
      move_to(r, c + 1);
      continue;
    }
    if (ch != 0 && ch != 0xE0) continue;
    switch (scan) {
      case 0x3D: return 900;                                   // F3
      case 0x3E:                                               // F4
        if (!leave_cell()) break;
        return -10;
      case 0x3B: {                                             // F1
        Node help_of;
        help_of.field_no = col.field_no;
        field_help(help_of);
        draw_grid();
        break;
      }
      case 0x48: move_to(r - 1, c); break;                     // Up
      case 0x50: move_to(r + 1, c); break;                     // Down
      case 0x0F: case 0x4B: move_to(r, c - 1); break;          // Shift-Tab, Left
      case 0x4D: move_to(r, c + 1); break;                     // Right
      case 0x47: move_to(c == 0 ? 0 : r, 0); break;            // Home
      case 0x4F: move_to(c == last_column ? count - 1 : r, last_column); break;  // End
      case 0x51:                                               // PgDn
        if (count > shown) move_to(r + 2 * shown < count ? r + shown : count - 1, c);
        break;
      case 0x49:                                               // PgUp
        if (count > shown) move_to(r - shown, c);
        break;
      case 0x6A: HOLDLN(); break;                              // Alt-F3: the hold line
      case 0x84: move_to(0, c); break;                         // Ctrl-PgUp
      case 0x76: move_to(count - 1, c); break;                 // Ctrl-PgDn
      case 0x44: case 0x32: {                                  // F10, Alt-M
        if (!leave_cell()) break;
        const int a = menu_bar(caller);
        if (a < 0 || a == caller) {
          enter_cell();
          break;
        }
        if (a == 702 || a == 703) {
          multi_drop(size_t(r));
          if (m.top_row > 0) --m.top_row;
          return -16;
        }
        return 900;
      }
      default: break;
    }
  }
}

// The REPLACE line of the next cell to be sent, SCAN put on its row; 0
// when none.
int multi_replace(int16_t* length, uint8_t* line) {
  Multi& m = *multi();
  for (Multi::Row& row : m.rows)
    for (size_t k = 0; k < m.columns.size(); ++k) {
      if ((row.marks[k] & 2) == 0) continue;
      row.marks[k] = uint8_t(row.marks[k] & ~3);
      const Multi::Column& c = m.columns[k];
      std::string t = "REPLACE ";
      if (key_kind(c.kind)) t += "KEY ";
      t += quoted_name(c.name.empty() ? std::string(12, ' ') : c.name) + "=";
      const std::string v = row.text.substr(size_t(c.offset), size_t(c.width));
      if (c.kind == kNumeric || c.kind == kNumericKey) {
        t += v;
      } else {
        t += "'";
        for (char ch : v) {
          t += ch;
          if (ch == '\'') t += '\'';
        }
        t += "'";
      }
      GOPOS(row.position);
      std::memset(line, ' ', std::min<size_t>(t.size() + 4, 250));
      t += ' ';
      if (t.size() > 250) return 0;
      set_line(length, line, t);
      return int(t.size());
    }
  return 0;
}

// Ends the display: SCAN's display set and position back; the MULTI line
// that has SCAN show the ordinary display again.
int multi_quit(uint8_t* line) {
  State& s = st();
  Multi* m = multi();
  std::memset(line, ' ', 80);
  std::memcpy(line, "MULTI ", 6);
  int length = 6;
  if (m) {
    uint8_t* shown = gtest::DISPLAY_FIELDS.ptr();
    std::memset(shown, 0, size_t(map_length()));
    std::memcpy(shown, m->saved_map.data(), std::min(m->saved_map.size(), size_t(map_length())));
    std::memcpy(levcm::USED_SEGMENTS.ptr(), m->saved_segments, 8);
    if (!m->start_row_deleted) {
      const int16_t zero = 0;
      GOBOOK(m->positions.data(), &zero);
    } else {
      std::memcpy(line + 6, "MULTI ", 6);
      length = 12;
    }
    delete m;
    multi() = nullptr;
  }
  s.multi_active = false;
  s.last_drawn = -1;
  return length;
}

// One event while the MULTI display is active.
void multi_step(int event, int16_t* length, uint8_t* line, int16_t* stop) {
  State& s = st();
  int action = event;
  for (int guard = 0; guard < 16 && action != 0; ++guard) {
    const int now = action;
    action = 0;
    switch (now) {
      case 2:
        if (multi() && length) multi_columns(*length, line, reinterpret_cast<const uint8_t*>(stop));
        if (multi()) multi_reading_frame();
        s.pending = 221;
        return;
      case 3:
        if (!line || !length || (*length >= 5 && std::memcmp(line + 1, "EOF:", 4) == 0) || s.followup || !multi()) return;
        if (multi_add(line, *length) == 0) s.pending = 221;
        return;
      case 4:
        if (line && length && *length > 0)
          message_box(std::string(reinterpret_cast<const char*>(line), size_t(*length)), true, true);
        return;
      case 6:
      case 99:
      case 900:
        *length = int16_t(multi_quit(line));
        return;
      case 25:
        s.count_changed += length ? *length : 0;
        s.followup = 279;
        return;
      case 26:
      case 28:
        s.count_other += length ? *length : 0;
        s.followup = now == 26 ? 279 : 291;
        return;
      case 27: s.pending = 0; return;
      case 221:
        std::memset(line, ' ', 80);
        set_line(length, line, "NEXT ");
        return;
      case 279:
      case 291:
        run(now, length, line, stop);
        if (now == 291) {
          s.last_drawn = -1;
          draw(-1);
        }
        action = 5;
        break;
      case 5:
      case 100: {
        if (s.pending) {
          action = s.pending;
          s.pending = 0;
          break;
        }
        if (multi() && multi_replace(length, line) > 0) return;
        if (s.followup) {
          action = s.followup;
          s.followup = 0;
          break;
        }
        if (!multi() || multi()->leave_asked) {
          action = 900;
          break;
        }
        const int r = multi_edit(225);
        if (r == -16) {
          const int n = delete_line(line);
          s.del_segment = 0;
          *length = int16_t(n);
          return;
        }
        if (r == -14) {
          multi()->leave_asked = true;
          if (multi_replace(length, line) > 0) return;
          action = 900;
          break;
        }
        if (r == -10) {
          if (multi_replace(length, line) > 0) return;
          action = 5;
          break;
        }
        action = 900;
        break;
      }
      default: return;
    }
  }
}

// The BACK line to the position kept before editing; an empty line when
// no record is current.
bool back_line(int16_t* length, uint8_t* line) {
  std::memset(line, ' ', 50);
  if (!st().positioned) {
    *length = 0;
    return false;
  }
  set_line(length, line, "BACK ");
  return true;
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
    case 222:
    case 223:
    case 224: {
      // The record shown comes back when no LOCATE line is sent, and
      // stays until SCAN shows the record found.
      std::vector<std::string> shown;
      for (const Node& n : s.nodes) shown.push_back(n.value);
      const int page = s.page;
      auto restore = [&] {
        for (size_t k = 0; k < s.nodes.size() && k < shown.size(); ++k) {
          s.nodes[k].value = shown[k];
          s.nodes[k].flags = uint8_t(s.nodes[k].flags & ~6);
        }
        draw(page);
      };
      int r = -11;
      if (action == 224) {
        if (s.conditions.empty()) return false;
        put_marks_back();
        r = locate_line(222, length, line) > 0 ? -10 : -11;
      } else {
        r = condition_editor(action, length, line);
      }
      restore();
      if (r == -10) return true;
      if (r > 0) return run(r, length, line, stop);
      return false;
    }
    case 700: {
      // The MULTI display: SCAN shows the segment's instances through it.
      if (s.nodes.empty() || !multi_set()) return false;
      s.multi_active = true;
      std::memset(line, ' ', 80);
      set_line(length, line, s.multi_segment == 0 ? "MULTI MULTI " : "MULTI ");
      return true;
    }
    case 278: {
      // Another master and form: SCAN ends and the engine starts BROWSE
      // again with them.
      std::memset(line, ' ', 80);
      std::string t = "QUIT BROWSE FILE  " + s.file_name + "  WITH " +
                      (s.chosen_form_file.empty() ? std::string("NOTHING ") : s.chosen_form_file);
      if (t.size() > 80) t.resize(80);
      set_line(length, line, t);
      message_box(text(11, 2), false, false);
      s.pending = 278;
      return true;
    }
    case 287:
      // The form chosen is read again by SCAN and the display rebuilt.
      rowcm::BROWSE_FORM.put(int16_t(s.chosen_form));
      s.nodes.clear();
      std::memset(line, ' ', 20);
      set_line(length, line, "NEWFRM ");
      return true;
    case 701:
      blank_values();
      draw(0);
      return run(227, length, line, stop);
    case 702: {
      const int n = s.del_segment > 0 ? delete_line(line) : 0;
      s.del_segment = 0;
      *length = int16_t(n);
      return n > 0;
    }
    case 906: {
      // Input left: back to where it began, or to the top.
      const int next = s.followup;
      s.followup = 0;
      if (s.positioned) {
        back_line(length, line);
        s.pending = next;
        return true;
      }
      s.pending = 280;
      return false;
    }
    case 284:
    case 286: {
      std::memset(line, ' ', 90);
      std::string t = action == 284 ? "QUIT PAINT " : "QUIT FILEMURL ";
      std::string name(reinterpret_cast<const char*>(recdes::FILE_NAME.ptr()), 8);
      const bool named = name.find_first_not_of(std::string(" \0", 2)) != std::string::npos && !s.file_name.empty();
      if (named) t += action == 284 ? "FILE " + name + "  " : "FILE  " + name + "  ";
      set_line(length, line, t);
      s.pending = action;
      return true;
    }
    case 225: {
      if (s.positioned) SCANMARK();
      s.count_changed = s.count_other = 0;
      const int r = record_editor();
      if (r == -10) {
        s.replace_pending = replace_line(length, line);
        if (s.replace_pending) return true;
        if (s.pending) {
          const int a = s.pending;
          s.pending = 0;
          return run(a, length, line, stop);
        }
        return false;
      }
      if (r > 0) return run(r, length, line, stop);
      // Left with the record shown for editing: leaving the editor is
      // leaving BROWSE.
      if (r == -11 && settings().edit_on_display && !s.read_only) return run(99, length, line, stop);
      // Left: back to the record as it was kept before editing.
      draw(-1);
      s.followup = -1;
      return back_line(length, line);
    }
    case 221: set_line(length, line, "NEXT "); return true;
    case 227:
      if (s.back_pending) {
        s.back_pending = false;
        s.pending = 227;
        if (back_line(length, line)) return true;
      }
      set_line(length, line, "INPUT ");
      return true;
    case 703: {
      const int n = delete_step(line);
      *length = int16_t(n);
      if (n > 0) return true;
      draw(-1);
      return false;
    }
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
      report_box(t, true);
      return false;
    }
    default: return false;
  }
}

}  // namespace

bool show_box(const std::string& t) {
  if (!kept_screen().kept || !screen_fn()) return false;
  message_box(t, false, true);
  return true;
}

}  // namespace qn::browse::front

QN_EXPORT void BRWSTEP(int16_t* length, uint8_t* line, int16_t* mode, const int16_t* event, int16_t* stop) {
  (void)mode;
  using namespace qn;
  using namespace qn::browse::front;
  State& s = st();
  const int e = *event;
  if (s.multi_active && e != 10) {
    multi_step(e, length, line, stop);
    return;
  }
  if (s.multi_active) {
    // SCAN ends under the grid: its display set goes back first.
    uint8_t unused[80];
    multi_quit(unused);
  }
  if (e != 2 && stop) *stop = 0;
  switch (e) {
    case 1: {
      // The text-mode colour table while BROWSE has the screen.
      SETCOLORTODOSTABLE();
      s = State{};
      place().opened = 0;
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
      {
        Kept& k = kept_screen();
        if (!k.kept && qn::browse::screen_fn()) {
          read_cells(k.cells);
          const int16_t where = screen::CURSOR_POSITION;
          qn::browse::screen_fn()(&where, &k.row, &k.column);
          k.kept = true;
        }
      }
      frame();
      s.saved_ifun = funcm::VERB_16.get();
      if (s.saved_ifun != kBrowse) funcm::VERB_16.put(kBrowse);
      return;
    }
    case 2:
      clear_bookmarks();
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
      } else if (s.replace_pending) {
        // Between the REPLACE lines the form keeps the values typed.
        return;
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
        report_box(std::string(reinterpret_cast<const char*>(line), size_t(*length)), false);
      return;
    case 5:
    case 100: {
      // A record deletion under way sends its next DELETE line.
      if (s.del_segment != 0 && run(703, length, line, stop)) return;
      // The changed fields go as REPLACE lines, one per request.
      if (s.replace_pending) {
        if (replace_line(length, line)) return;
        s.replace_pending = false;
      }
      for (int guard = 0; guard < 8; ++guard) {
        int action = 0;
        if (s.pending) std::swap(action, s.pending);
        else if (s.followup) std::swap(action, s.followup);
        else if (settings().edit_on_display && s.positioned && !s.read_only) action = 225;
        else action = key_loop();
        if (run(action, length, line, stop)) return;
      }
      return;
    }
    case 6: {
      // SCAN's INPUT asks for the values of a new record; the position
      // is kept so that leaving input goes back to it.
      s.back_pending = false;
      s.values_sent = false;
      if (s.positioned) SCANMARK();
      const int shown = s.page;
      std::vector<std::string> kept;
      for (const Node& n : s.nodes) kept.push_back(n.value);
      auto restore = [&] {
        for (size_t k = 0; k < s.nodes.size() && k < kept.size(); ++k) s.nodes[k].value = kept[k];
        draw(shown);
      };
      s.pending = 0;
      if (!(settings().keep_values && s.positioned)) {
        blank_values();
        draw(0);
      }
      if (!s.input_done) message_box(text(11, 18), false, true);
      int r = 0;
      for (;;) {
        s.in_editor = true;
        r = record_editor();
        s.in_editor = false;
        if (r != -15) break;
        // Alt-F2: a blank form again.
        blank_values();
        draw(0);
        s.input_done = true;
      }
      *length = 0;
      if (r == -10) {
        const int n = input_line(line, 480);
        if (n > 0) {
          *length = int16_t(n);
          s.input_done = true;
          s.values_sent = true;
          s.pending = 227;
          return;
        }
        r = -11;
      }
      s.input_done = false;
      restore();
      // Leaving input mode tells how many records it added.
      if (s.count_added > 0) {
        report_box(qn::browse::format_int(kAddedEntry, s.count_added) + "  ", true);
        s.count_added = 0;
      }
      if (r == 702 || r == 703) {
        s.pending = 0;
        s.followup = r;
      } else {
        s.pending = 906;
        s.followup = r > 0 ? r : 0;
      }
      return;
    }
    case 10:
      SETCOLORTOWINDOWSTABLE();
      if (settings().save_settings) BRWCFGW();
      s.nodes.clear();
      if (Kept& k = kept_screen(); k.kept && qn::browse::screen_fn()) {
        // The screen goes back to what it was when BROWSE took it.
        write_cells(k.cells);
        const int16_t fn = screen::SET_CURSOR, at = int16_t(k.row * columns() + k.column);
        qn::browse::screen_fn()(&fn, &at);
        k.kept = false;
      } else {
        const int16_t fn = screen::FILL_ATTR, n = int16_t(screen::kCells), at = 0, ch = ' ', attr = 0x07;
        if (qn::browse::screen_fn()) qn::browse::screen_fn()(&fn, &ch, &n, &at, &attr);
      }
      s.pending = 0;
      funcm::VERB_16.put(int16_t(s.saved_ifun));
      return;
    case 9:
      // The echo area cleared after new values: SCAN added the record.
      if (s.values_sent) ++s.count_added;
      s.values_sent = false;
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
