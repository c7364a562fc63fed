// BRWMULT, MULTSET, MULTCOLS, MULTADD, MULTEDIT, MULTREPL, MULTDROP,
// MULTQUIT, PARCHG: the MULTI display, the instances of one segment as a
// grid, one row per instance and one column per field.  SCAN's display set
// is narrowed to the segment's fields, so that its layout and record lines
// carry just those; NEXT lines read the rows until the parent instance
// changes (PARCHG), the rows are full or the file ends.  Changed cells go
// back as REPLACE lines, a row taken out as a DELETE line; leaving puts
// SCAN's display set and position back.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front_step.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/browse_front.h"
#include "qn/browse_module.h"

namespace qn::browse::front::step {

Multi*& multi() {
  static Multi* m = nullptr;
  return m;
}

int multi_segment_no() { return st().multi_segment + 1; }

void map_set(uint8_t* map, int n) { map[(n - 1) / 8] = uint8_t(map[(n - 1) / 8] | (0x80 >> ((n - 1) % 8))); }

int map_length() { return std::min<int>((recdes::FIELD_COUNT.get() + 7) / 8, int(gtest::DISPLAY_FIELDS.len)); }

// Sets the display up: SCAN's position kept, its display set narrowed to
// the segment.  False when it cannot be had (the set is left as it was).
bool MULTSET() {
  State& s = st();
  const int segment = multi_segment_no();
  const int segments = std::min<int>(levcm::SEGMENT_COUNT.get(), 64);
  if (segment < 1 || segment > segments) {
    BRWMBOX(text(11, 17), false, true);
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
void MULTCOLS(int count, const uint8_t* layout, const uint8_t* widths) {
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


// A row from a record line: 0 added, 1 the parent changed, 2 no room.
int MULTADD(const uint8_t* line, int length) {
  Multi& m = *multi();
  if (int(m.rows.size()) >= m.max_rows) return 2;
  if (PARCHG() != 0) return 1;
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

void multi_box(const std::string& title, const std::string& header, const std::vector<std::string>& lines, int w,
               int height, int16_t style) {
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
void MULTDROP(size_t r) {
  State& s = st();
  Multi& m = *multi();
  Multi::Row row = m.rows[r];
  m.rows.erase(m.rows.begin() + long(r));
  GOPOS(row.position);
  const int16_t one = 1, entry = int16_t(multi_segment_no());
  if (BOOKEQ(row.position, &one, m.positions.data(), &entry)) m.start_row_deleted = true;
  s.del_segment = multi_segment_no();
}

// The note of a grid without rows, until Enter, Esc or F3; the display is
// left (900).
int multi_empty_note(int w) {
  Multi& m = *multi();
  multi_box(m.title, m.header.substr(0, size_t(m.row_width)), {text(11, 25)}, w, 6);
  while (key_fn() && oscom::BREAK.get() == 0) {
    const int16_t k = key_fn()();
    const uint8_t ch = uint8_t(k & 0xFF), scan = uint8_t((uint16_t(k) >> 8) & 0xFF);
    if (ch == 0x0D || ch == 0x1B || (ch == 0 && scan == 0x3D)) break;
  }
  return 900;
}

bool grid_edit_key(int16_t k) {
  for (int i = kGridEditKeys[0]; i >= 1; --i)
    if (kGridEditKeys[i] == k) return true;
  return false;
}

// The next key of the cell at `column` of screen row `screen_row`: an
// editor key that put the value list aside (`typed`) acts at once; an
// editable cell is typed in place by the line editor on its own one-line
// copy of the grid's record until one of the editor keys (Esc when the
// edit could not run or was abandoned); on a cell that cannot be edited a
// key is read directly.  0: a key that does nothing here.
int16_t grid_key(bool editable, int16_t& typed, Multi::Row& row, const Multi::Column& col, int screen_row, int column,
                 const std::string& markers) {
  if (editable && typed != 0 && grid_edit_key(typed)) {
    const int16_t key = typed;
    typed = 0;
    return key;
  }
  const int16_t before = typed;
  typed = 0;
  if (editable) {
    std::string v = row.text.substr(size_t(col.offset), size_t(col.width));
    const int end = pop::cell(screen_row, column, col.width, v, kGridEditKeys);
    if (end < 0 || end >= kGridEditKeys[0]) return 0x1B;
    row.text.replace(size_t(col.offset), size_t(col.width), v.substr(0, size_t(col.width)));
    return kGridEditKeys[1 + end];
  }
  const int16_t key = before != 0 ? before : key_fn()();
  const State& s = st();
  text_at(screen_row, column - 1, std::string(1, markers[2]), s.reverse);
  text_at(screen_row, column + col.width, std::string(1, markers[3]), s.reverse);
  return grid_edit_key(key) ? key : int16_t(0);
}

// The grid editor: -16 delete the current row, -14 send the changes and
// leave, -10 send them and stay, 900 leave.
int MULTEDIT(int caller) {
  State& s = st();
  Multi& m = *multi();
  const int w = multi_width();
  if (m.rows.empty()) return multi_empty_note(w);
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
    const int16_t key = grid_key(editable, typed, row, col, screen_row, cell_column(col), markers);
    if (key == 0) continue;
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
        const int a = BRWMENU(caller);
        if (a < 0 || a == caller) {
          enter_cell();
          break;
        }
        if (a == 702 || a == 703) {
          MULTDROP(size_t(r));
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
int MULTREPL(int16_t* length, uint8_t* line) {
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
int MULTQUIT(uint8_t* line) {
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
void BRWMULT(int event, int16_t* length, uint8_t* line, int16_t* stop) {
  State& s = st();
  int action = event;
  for (int guard = 0; guard < 16 && action != 0; ++guard) {
    const int now = action;
    action = 0;
    switch (now) {
      case 2:
        if (multi() && length) MULTCOLS(*length, line, reinterpret_cast<const uint8_t*>(stop));
        if (multi()) multi_reading_frame();
        s.pending = 221;
        return;
      case 3:
        if (!line || !length || (*length >= 5 && std::memcmp(line + 1, "EOF:", 4) == 0) || s.followup || !multi()) return;
        if (MULTADD(line, *length) == 0) s.pending = 221;
        return;
      case 4:
        if (line && length && *length > 0)
          SCANBOX(line, *length);
        return;
      case 6:
      case 99:
      case 900:
        *length = int16_t(MULTQUIT(line));
        return;
      case 25:
      case 26:
      case 28: add_counts(now, length); return;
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
          FRMDRAW(-1);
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
        if (multi() && MULTREPL(length, line) > 0) return;
        if (s.followup) {
          action = s.followup;
          s.followup = 0;
          break;
        }
        if (!multi() || multi()->leave_asked) {
          action = 900;
          break;
        }
        const int r = MULTEDIT(225);
        if (r == -16) {
          const int n = DELLINE(line);
          s.del_segment = 0;
          *length = int16_t(n);
          return;
        }
        if (r == -14) {
          multi()->leave_asked = true;
          if (MULTREPL(length, line) > 0) return;
          action = 900;
          break;
        }
        if (r == -10) {
          if (MULTREPL(length, line) > 0) return;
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

}  // namespace qn::browse::front::step

// 1 when the parent of the MULTI display's segment stands on another
// instance than at the display's start (its entry of bookmark 0 of the
// position table), else 0; a root segment gives 0.
QN_EXPORT int16_t PARCHG() {
  using namespace qn;
  using namespace qn::browse::front::step;
  if (!multi()) return 0;
  const int segment = multi_segment_no();
  const int parent = levcm::PARENT.at(uint32_t(segment)).get();
  if (parent < 1) return 0;
  const uint8_t* b = multi()->positions.data() + bookmark::ENTRY_BYTES * uint32_t(parent - 1);
  return int16_t(linkt::CURRENT_SLOT.at(uint32_t(parent)).get() != bookmark::CURRENT_POSITION.get(b) ||
         linkt::CURRENT_PAGE.at(uint32_t(parent)).get() != bookmark::CURRENT_PAGE.get(b));
}
