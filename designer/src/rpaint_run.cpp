// The RPAINT run (rpaint_run.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "area.h"
#include "block.h"
#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "linedraw.h"
#include "memory.h"
#include "menu_bar.h"
#include "messages.h"
#include "paint_keys.h"
#include "paint_later.h"
#include "paint_run.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/recsuf.h"
#include "qn/log.h"
#include "rows_rpaint.h"
#include "rpaint_area.h"
#include "rpaint_canvas.h"
#include "rpaint_commands.h"
#include "rpaint_run.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

// Runs the RPAINT screen painter from start to exit. rpaint_main_routine resets the shared state,
// reads the report block and hands over to key_loop, which takes a character and scan pair from
// the menu bar or the keyboard and passes it to rpaint_key; that goes on to character() or, when
// the character is 0, to extended(). Commands talk to each other through shared state:
// run().modified decides whether leaving needs a save, and paint_run().leave ends the loop. Typed
// cells go to the screen first, so commands that work on canvas lines or show another part store
// the visible rows beforehand.
constexpr uint16_t kFieldHelp = 7, kLeaveQuestion = 10, kNoBlock = 58, kNothingToSave = 61, kSaveQuestion = 62,
                   kOnFieldCell = 67, kOnMarkerCell = 68, kDrawOverField = 69, kBlockNotFound = 81;
constexpr int kNoticeColour = 2;
constexpr int kShown = kScreenColumns;

// Codes extended() switches on when the character byte is 0. Those of the keys are the PC
// keyboard's extended codes, so they overlap with ASCII: 72 is Up here but 'H' as a character,
// which is why the two kinds are kept apart.
enum Scan : uint8_t {
  ShiftTab = 15, AltW = 17, AltR = 19, AltU = 22, AltI = 23, AltA = 30, AltS = 31, AltF = 33, AltG = 34,
  AltK = 37, AltC = 46, AltM = 50, F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
  F9 = 67, F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
  Ins = 82, Del = 83, AltF3 = 106, AltF4 = 107, CtrlEnd = 117, CtrlPgDn = 118, CtrlHome = 119,
  AutoLayout = 127, CtrlPgUp = 132, CtrlUp = 141, CtrlDown = 145, MenuSection = 200
};

bool drawing() { return run().line_drawing; }


// In the request section typing and most editing commands are refused; its rows are replaced as a
// whole by build_request.
bool in_request() { return rpaint_sections().current == kRequestSection; }
void set_modified() { run().modified = true; }

// Reads the screen, not the canvas, so it also sees cells typed since the view was last stored.
uint8_t cell_under_cursor() {
  uint8_t c = 0, a = 0;
  scr_read_cell(&c, &a);
  return c;
}
bool on_field() { return cell_under_cursor() == kFieldCell; }

const Section& section() { return rpaint_sections().sections[rpaint_sections().current]; }

// The cursor's canvas line (0-based).
int cursor_line() { return view().current_line - 1; }

// Tells whether the cursor's line belongs to a field of several rows. The callers refuse to
// insert, delete, copy or clear such a line. current_line goes to covers() unchanged because field
// entries count lines from 1 as it does; entries with rows 0 are passed over.
bool line_in_multirow_field() {
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.rows > 0 && f.covers(view().current_line)) return true;
  }
  return false;
}

// Moves to a screen row and canvas column (0-based) of the view.
void move_to(int row, int canvas_column) { rpaint_cursor_move(101 + row - view().first_screen_row, 101 + canvas_column); }

// Turns file_save's answer round: 0 becomes 1, 1 becomes -1 and the rest 0. The ways out go on
// only with 1, so with either other answer the painter keeps running.
int save(int16_t code) {
  const int saved = file_save(code);
  return saved == 0 ? 1 : saved == 1 ? -1 : 0;
}

// Cuts a long path to the size of the name field. The bytes after a shorter name are not cleared,
// so the name is valid only together with its length.
void put_name(const std::string& path) {
  const size_t n = std::min(path.size(), size_t(headcm::DESIGN_NAME.len));
  headcm::DESIGN_NAME_LENGTH.put(int16_t(n));
  std::memcpy(headcm::DESIGN_NAME.ptr(), path.data(), n);
}

// ---- the ways out ----------------------------------------------------------------

void alt_r() {
  // Changes must be saved before the run is requested; if that does not succeed, nothing is put
  // into the shared header and the painter stays. Without changes only the save mode is recorded.
  if (run().modified) {
    if (save(kSaveBeforeRun) != 1) return;
  } else {
    blocks().save_mode = kSaveBeforeRun;
  }
  headcm::DESIGN_RUN_REQUEST.put(1);
  put_name(target_path());
  headcm::DESIGN_BLOCK_WANTED.put(0);
  headcm::DESIGN_WORD_274.put(0);
  paint_run().leave = true;
}

// Leaves in the same way as alt_r, saving only if something changed, but hands over a different
// set of header values.
void ctrl_y() {
  if (run().modified) {
    if (save(kSaveBeforeChain) != 1) return;
  } else {
    blocks().save_mode = kSaveBeforeChain;
  }
  run().modified = false;
  headcm::DESIGN_LEFT_WITH_NAME.put(1);
  headcm::DESIGN_BLOCK_WANTED.put(0);
  // A new file passes on a length of 0 instead of its path; the name bytes stay as they were.
  if (blocks().new_file) headcm::DESIGN_NAME_LENGTH.put(0);
  else put_name(target_path());
  paint_run().leave = true;
}

// Unlike Esc, this does not leave at once when nothing has changed: it reports that and stays.
// After a successful save the question decides.
void f4() {
  if (!run().modified) {
    blocks().save_mode = kSavePlain;
    show_message(kNothingToSave, kNoticeColour);
    return;
  }
  if (save(kSavePlain) != 1) return;
  if (paint_run().insert_mode) insert_indicator(true);
  // Yes or Esc ends the run; no stays.
  if (ask_question(kLeaveQuestion, kNoticeColour) != 0) paint_run().leave = true;
  else canvas_status_area(rpaint_sections().current, false);
}

// Answer 1 saves and leaves only if the save succeeded, 0 leaves and drops the changes, and any
// other answer returns to painting.
void esc() {
  if (!run().modified) {
    blocks().save_mode = kSavePlain;
    paint_run().leave = true;
    return;
  }
  const int answer = ask_question(kSaveQuestion, kNoticeColour);
  if (answer == 1) {
    if (save(kSavePlain) == 1) paint_run().leave = true;
  } else if (answer == 0) {
    blocks().save_mode = kSavePlain;
    paint_run().leave = true;
  }
}

// Esc while drawing, and F2: line drawing on or off outside section 1.
void drawing_toggle() {
  if (in_request()) return;
  if (on_field()) {
    show_message(kDrawOverField, kNoticeColour);
    return;
  }
  PaintRun& pr = paint_run();
  if (!drawing()) {
    // key_loop reads the menu bar while menu_mode is set, so drawing has to switch it off for the
    // arrows to arrive as drawing steps. The earlier value is kept here and put back when drawing
    // ends.
    pr.saved_menu_mode = pr.menu_mode;
    if (line_drawing_toggle()) pr.menu_mode = false;
  } else {
    line_drawing_toggle();
    pr.menu_mode = pr.saved_menu_mode;
  }
}

// ---- moving about ------------------------------------------------------------------

void page_up() {
  View& v = view();
  const Section& sec = section();
  if (v.top_line == sec.first_line && painter().row == v.first_screen_row) return;
  const int line_in_section = v.current_line - 1 - sec.first_line;
  rpaint_cursor_move(-std::min<int>(v.rows_shown, std::max(line_in_section, 1)), 0);
}

void page_down() {
  View& v = view();
  const int top_in_section = v.top_line - section().first_line;
  const int left = v.top_line >= v.highest_top ? v.line_count - (v.current_line - 1 - section().first_line) - 1
                                               : v.line_count - top_in_section - v.rows_shown;
  const int n = std::min<int>(v.rows_shown, std::max(left, 0));
  if (n > 0) rpaint_cursor_move(n, 0);
}

// Used as a 0-based column, the length is the cell just after the used ones: 12 cells give column
// 12. The cap keeps the cursor on the row's last cell when the line is full.
int row_used_length(int line) { return std::min(line_length(line), kRpaintRowCells - 1); }

// Successive presses widen the jump: start of the row, top row of the view, top of the section.
// The counter runs 1, 2, 0, and rpaint_key sets it back to 0 on another key, so the next Home
// begins again at the first step.
void home() {
  PaintRun& pr = paint_run();
  View& v = view();
  pr.home_presses = (pr.home_presses + 1) % 3;
  if (pr.home_presses == 1) {
    if (v.current_column != 1) move_to(painter().row, 0);
  } else if (pr.home_presses == 2) {
    if (painter().row != v.first_screen_row || v.current_column != 1) move_to(v.first_screen_row, 0);
  } else if (v.top_line != section().first_line) {
    // The view is stored before another part of the canvas is shown, otherwise cells typed on the
    // screen would be lost.
    canvas_store_view(false);
    canvas_show(section().first_line, true);
    move_to(v.first_screen_row, 0);
  }
}

// Mirrors home() with three steps: end of the row, last row of the view, last line of the section
// that has cells.
void end() {
  PaintRun& pr = paint_run();
  View& v = view();
  pr.end_presses = (pr.end_presses + 1) % 3;
  if (pr.end_presses == 1) {
    // Stores the row first, since line_length looks at the canvas and would miss what was just
    // typed.
    canvas_store_row(painter().row, cursor_line());
    const int to = row_used_length(cursor_line());
    if (v.current_column != to + 1) move_to(painter().row, to);
  } else if (pr.end_presses == 2) {
    if (painter().row == v.last_screen_row) return;
    canvas_store_view(false);
    const int line = v.top_line + v.last_screen_row - v.first_screen_row;
    move_to(v.last_screen_row, row_used_length(line));
  } else {
    canvas_store_view(false);
    const Section& sec = section();
    // Searches upwards from the section's last line; end_line is one past it. If no line has
    // cells, the cursor stays where it is.
    int last = -1;
    for (int a = v.end_line - 1; a >= sec.first_line; --a)
      if (line_has_cells(a)) {
        last = a;
        break;
      }
    if (last < 0) return;
    if (last < v.top_line || last > v.top_line + v.rows_shown - 1) {
      const int in_section = last - sec.first_line;
      const int top = sec.first_line + (in_section / std::max<int>(v.rows_shown, 1)) * v.rows_shown;
      canvas_show(std::min<int>(top, v.highest_top), true);
    }
    // v refers to the live view, so top_line is read here after canvas_show may have changed it.
    move_to(v.first_screen_row + last - v.top_line, row_used_length(last));
  }
}

// ---- lines ---------------------------------------------------------------------------

// A blank line at the cursor's line: the lines below move down within the
// section (its last line dropped), and their fields with them.
void line_insert() {
  View& v = view();
  canvas_store_view(false);
  const int at = cursor_line(), last = v.end_line - 1;
  // Fields starting on the last line go with it. Counting down keeps a removal from making the
  // loop skip an entry.
  for (int i = field_count() - 1; i >= 0; --i) {
    FieldEntry f = field_get(i);
    if (f.line - 1 == last && f.line - 1 >= at) field_remove(i);
  }
  for (int a = last; a > at; --a) line_move(a - 1, a);
  line_release(at);
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    // Entries count lines from 1 and the canvas from 0, hence the - 1. This must follow the
    // removal above, or a dropped field would still be in the table.
    if (f.line - 1 >= at && f.line - 1 < last) {
      ++f.line;
      field_set(i, f);
    }
  }
  // The field table has changed, so the remembered index may no longer stand for the same field.
  v.last_shown_field = -1;
  canvas_show(v.top_line, true);
}

// The reverse of line_insert: fields starting on the cursor's line are removed, the lines below
// move up, and the section's last line becomes blank. Lines of other sections are not touched.
void line_delete() {
  View& v = view();
  canvas_store_view(false);
  const int at = cursor_line(), last = v.end_line - 1;
  for (int i = field_count() - 1; i >= 0; --i)
    if (field_get(i).line - 1 == at) field_remove(i);
  // Goes downwards here, because each line moves into the one above it, which has already been
  // moved or is the one being deleted.
  for (int a = at; a < last; ++a) line_move(a + 1, a);
  line_release(last);
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    if (f.line - 1 > at && f.line - 1 <= last) {
      --f.line;
      field_set(i, f);
    }
  }
  v.last_shown_field = -1;
  canvas_show(v.top_line, true);
}

// ---- typing ----------------------------------------------------------------------------

void type_character(uint8_t ch) {
  if (in_request()) return;
  set_modified();
  // Field and marker cells stand for entries kept elsewhere, so a character may not overwrite
  // them; the user gets a message instead.
  const uint8_t under = cell_under_cursor();
  if (under == kFieldCell || under == kMarkerCell) {
    show_message(under == kFieldCell ? kOnFieldCell : kOnMarkerCell, kNoticeColour);
    return;
  }
  // In insert mode room is made first, and an answer of 0 means there was none, so nothing is
  // written. Drawing overwrites even with insert mode on.
  if (paint_run().insert_mode && !drawing() && canvas_insert_cell(true) == 0) return;
  const uint8_t cell[2] = {ch, painter().attribute};
  scr_put_cells_staying(cell, 1);
  rpaint_cursor_move(0, 1);
}

// Steps left first and then blanks the cell it lands on; the rest of the row does not close up. A
// field cell is left alone, and in the request section only the cursor moves.
void backspace() {
  if (drawing()) return;
  if (view().current_column > 1) {
    rpaint_cursor_move(0, -1);
    if (!in_request() && !on_field()) {
      const uint8_t cell[2] = {' ', colours().canvas};
      scr_put_cells_staying(cell, 1);
    }
  }
  if (!in_request()) set_modified();
}

void arrow(uint8_t scan) {
  if (drawing()) {
    // While drawing, the line cell is handled before the cursor moves on; if the step is refused,
    // the cursor stays too.
    if (!line_drawing_step(scan)) return;
    set_modified();
  }
  switch (scan) {
    case Up: rpaint_cursor_move(-1, 0); break;
    case Down: rpaint_cursor_move(1, 0); break;
    case Left: rpaint_cursor_move(0, -1); break;
    default: rpaint_cursor_move(0, 1); break;
  }
}

// The canvas is shown after the switch because top_line then belongs to the new section.
void switch_section(int k) {
  if (k == rpaint_sections().current) return;
  section_switch(k, true);
  canvas_show(view().top_line, true);
}

// Ctrl-S: the request builder over the rows of section 1.
void build_request() {
  CursorKept keep;
  RpaintSections& s = rpaint_sections();
  canvas_store_view(false);
  std::vector<std::string> rows;
  for (int k = 0; k < s.request_rows; ++k) rows.push_back(section_text(k));
  // Only an answer of 1 replaces the rows; with another, such as -1 for nothing chosen, they stay,
  // and just the redraw below follows.
  if (request_builder(rows) == 1) {
    const Section& sec = s.sections[kRequestSection];
    // The old rows are released and the count set to 0 before appending, so a shorter request
    // leaves none of the old rows behind.
    for (int k = 0; k < sec.line_count; ++k) line_release(sec.first_line + k);
    s.request_rows = 0;
    for (const std::string& row : rows) section_append_text(row);
    set_modified();
  }
  section_redraw_all(false);
  canvas_status_area(s.current, false);
  menu_prompt_draw();
}

// Carries out a key without a character. Both states are taken before the command runs, so a
// command that changes them is still judged by how things stood when the key was pressed.
void extended(uint8_t scan) {
  const bool draw = drawing();
  const bool request = in_request();
  PaintRun& pr = paint_run();
  switch (scan) {
    case ShiftTab:
      if (!draw) rpaint_cursor_move(0, -8);
      break;
    case AltW:
      // The result of the save is not needed here, since the painter goes on either way.
      if (run().modified) save(kSavePlain);
      else show_message(kNothingToSave, kNoticeColour);
      break;
    case AltR: alt_r(); break;
    case AltU:
      if (!request && draw) line_drawing_mark(true);
      break;
    case AltI:
      if (request) break;
      set_modified();
      if (draw) {
        line_drawing_mark(false);
      } else if (on_field()) {
        pr.insert_mode = false;
        field_info(field_get(field_at_cursor() < field_count() ? field_at_cursor() : 0).id);
      }
      break;
    case AltA:
      if (!request && !draw) {
        set_modified();
        if (!line_in_multirow_field()) line_copy_dialog();
      }
      break;
    case AltS:
      if (!request && !draw) {
        set_modified();
        plain_line_chars();
        canvas_show(view().top_line, true);
      }
      break;
    case AltK:
      if (!request && !draw && !on_field()) {
        set_modified();
        if (!line_in_multirow_field()) canvas_clear_to_end();
      }
      break;
    case F5:
      if (!request && !draw) {
        set_modified();
        field_delete();
      }
      break;
    case AltF:
      if (!draw) block_navigate(3);
      break;
    case AltG:
      if (!request && !on_field()) {
        character_chart();
        set_modified();
      }
      break;
    case AltC: break;
    case AltM:
    case F10:
      // The menu cannot be switched on while drawing, as its mode is held in saved_menu_mode until
      // drawing ends; the prompt is redrawn in both cases.
      if (!draw) pr.menu_mode = !pr.menu_mode;
      menu_prompt_draw();
      break;
    case F1:
      if (on_field()) show_message(kFieldHelp, kNoticeColour);
      else f1_help_screen();
      break;
    case F2: drawing_toggle(); break;
    case F3: esc(); break;
    case F4: f4(); break;
    case F6:
    case F9:
      // The report's field picker runs in the field list window.
      if (!request) {
        field_list_window(kNoticeColour);
        set_modified();
      }
      break;
    case F7:
    case PgUp:
      if (!draw) page_up();
      break;
    case F8:
    case PgDn:
      if (!draw) page_down();
      break;
    case Home:
      if (!draw) home();
      break;
    case End:
      if (!draw) end();
      break;
    case Up:
    case Left:
    case Right:
    case Down: arrow(scan); break;
    case Ins:
      if (!draw && !request) {
        pr.insert_mode = !pr.insert_mode;
        insert_indicator(pr.insert_mode);
      }
      break;
    case Del:
      // Deletes single cells only, so a field is not broken up; F5 removes whole fields. While
      // drawing the cell is just blanked, so the drawing to its right does not shift.
      if (request || on_field()) break;
      set_modified();
      if (draw) {
        const uint8_t cell[2] = {' ', colours().canvas};
        scr_put_cells_staying(cell, 1);
      } else {
        canvas_delete_cell(true);
      }
      break;
    case AutoLayout:
      if (!draw && !request) {
        // Stored before the menu, because the layout works on canvas lines. A negative segment
        // means none was chosen.
        canvas_store_view(false);
        const int segment = segment_menu(false, 0);
        if (segment >= 0) auto_layout(segment);
        set_modified();
      }
      break;
    case CtrlUp: switch_section(section_previous(rpaint_sections().current)); break;
    case CtrlDown: switch_section(section_next(rpaint_sections().current)); break;
    case MenuSection:
      if (draw) {
        const int k = section_menu();
        if (k >= 0) switch_section(k);
      }
      break;
    case AltF3: os_command(); break;
    case AltF4: file_save_as(); break;
    case CtrlEnd:
      if (!draw) block_navigate(2);
      break;
    case CtrlPgDn:
      if (!draw) block_navigate(1);
      break;
    case CtrlHome:
      if (!draw) block_navigate(0);
      break;
    case CtrlPgUp:
      if (!draw) block_navigate(-1);
      break;
    default: break;
  }
}

void character(uint8_t ch) {
  const bool draw = drawing();
  const bool request = in_request();
  switch (ch) {
    case 1:  // Ctrl-A
      if (!request && !draw) {
        set_modified();
        if (!line_in_multirow_field()) {
          // The new line normally goes below the cursor's, so the cursor moves down before
          // line_insert works at its line. At the very first cell of the section it goes above
          // instead. current_line counts from 1 and first_line from 0, so with first_line 30 the
          // section's first line is current_line 31, a difference of 1.
          if (!(view().current_line - section().first_line == 1 && view().current_column == 1))
            rpaint_cursor_move(1, 0);
          line_insert();
        }
      }
      break;
    case 2:  // Ctrl-B
      if (request || draw) break;
      // Called for its message: on a field cell type_character reports and returns without
      // writing.
      if (on_field()) type_character(ch);
      else rpaint_area_box();
      set_modified();
      break;
    case 4:  // Ctrl-D
      if (request) break;
      set_modified();
      if (!draw && !line_in_multirow_field()) line_delete();
      break;
    case 8: backspace(); break;
    case 9:
      if (!draw) rpaint_cursor_move(0, 8);
      break;
    // Down by one, and to the first column: as in move_to, values from 101 are positions, 101
    // being the first, while small ones are steps.
    case 13: rpaint_cursor_move(1, 101); break;
    case 15:
    case 21:
    case 23:  // Ctrl-O, Ctrl-U, Ctrl-W
      if (!draw && !request) rpaint_area_command(ch == 15 ? 3 : ch == 21 ? 4 : 2);
      break;
    case 16:  // Ctrl-P
      if (!draw && !request) rpaint_area_command(5);
      break;
    case 19:  // Ctrl-S
      if (!draw) build_request();
      break;
    case 20:  // Ctrl-T
      if (rpaint_sections().current == 0) size_dialog();
      break;
    case 24:  // Ctrl-X
      if (!draw && !request) rpaint_area_mark(2, 0);
      break;
    case 25: ctrl_y(); break;
    case 27:
      if (draw) drawing_toggle();
      else esc();
      break;
    case '+':
    case '-':
      if (request) break;
      if (draw) {
        line_style_step(ch == '+' ? 1 : -1);
        set_modified();
      } else if (!on_field()) {
        type_character(ch);
      }
      break;
    case 5:
    case 6:
    case 12:
    case 14:
    case 22: break;
    default:
      // Characters from the space up are typed in both modes. Lower codes without a case of their
      // own are dropped while drawing and typed otherwise.
      if (ch >= ' ' || !draw) type_character(ch);
      break;
  }
}

// Runs until a command sets leave, which is looked at after the current key has been fully
// handled.
void key_loop() {
  PaintRun& pr = paint_run();
  while (!pr.leave) {
    uint8_t ch = 0, scan = 0;
    if (pr.menu_mode) {
      // No choice from the menu bar switches to direct keys; the loop then starts over, so no
      // empty pair is passed on.
      if (!menu_bar_choice(&ch, &scan)) {
        pr.menu_mode = false;
        menu_prompt_draw();
        continue;
      }
    } else {
      ch = key_scan_aside();
      // The scan code counts only when the character is 0, and must be fetched after the key has
      // been read.
      if (ch == 0) scan = uint8_t(last_scan_code());
    }
    rpaint_key(ch, scan);
  }
}

void put_title(const std::string& title) {
  uint8_t* t = crtstr::DESIGN_TITLE.ptr();
  // Clearing the field and copying at most len - 1 bytes guarantees a closing zero and leaves
  // nothing of a longer earlier title.
  std::memset(t, 0, crtstr::DESIGN_TITLE.len);
  std::memcpy(t, title.data(), std::min(title.size(), size_t(crtstr::DESIGN_TITLE.len - 1)));
}

}  // namespace

void rpaint_key(uint8_t ch, uint8_t scan) {
  PaintRun& pr = paint_run();
  if (ch == 0 && scan == 0) return;
  if (ch == 0) {
    // Another key breaks a series of Home or End presses, so each series starts at its first step;
    // Home breaks one of End and the reverse.
    if (scan != Home) pr.home_presses = 0;
    if (scan != End) pr.end_presses = 0;
    extended(scan);
  } else {
    pr.home_presses = pr.end_presses = 0;
    character(ch);
  }
}

void rpaint_main_routine() {
  PaintRun& pr = paint_run();
  // A fresh state clears leave in particular; if it were still set from an earlier run, key_loop
  // would end at once.
  pr = PaintRun{};
  RunState& st = run();
  try {
    // Steps 1-3.
    painter().left_margin = 0;
    painter().right_margin = kShown - 1;
    st.line_drawing = false;
    blocks().index = 0;
    blocks().scan_complete = false;
    if (headcm::DESIGN_BLOCK_WANTED.get() != 0 && currnt::DESIGN_BLOCK_ASKED.get() == 0xFE) {
      int16_t index = 0;
      // The index starts at offset 1, where an int16_t may not be aligned, so it is copied
      // bytewise instead of read through a pointer.
      std::memcpy(&index, currnt::CURRENT_WORD.ptr() + 1, 2);
      pr.block_asked = index;
    }
    // Step 4: the title chain and the file.
    pr.titles = recsuf::TITLE_CHAIN.get();
    std::string path;
    const int16_t n = headcm::DESIGN_NAME_LENGTH.get();
    // The length is capped at the field's size, and one of 0 or less leaves the path empty, which
    // starts a painting without a name.
    if (n > 0) path = paint_file_name(std::string(reinterpret_cast<const char*>(headcm::DESIGN_NAME.ptr()),
                                                  size_t(std::min<int16_t>(n, int16_t(headcm::DESIGN_NAME.len)))))
                          .path;
    if (!set_target_path(path, "001")) return;
    // Step 5.
    scr_load_colours();
    canvas_start();
    rpaint_start();
    area_run_start();
    rpaint_clipboard_forget();
    menu_run_start();
    cells_blank(crtstr::DESIGN_BLANK_ROW.ptr(), colours().canvas, 160);
    for (WindowSlot& s : st.slots) s = WindowSlot{};
    // Step 6.
    if (!load_fixed_texts()) return;
    // Step 7.
    scr_init();
    scr_load_colours();
    // Goes round again only when the file has no block, there was no file error and no particular
    // block was wanted; the second pass then has an empty path. A read of -2 ends the run, another
    // nonzero answer goes on to painting.
    while (true) {
      painter().attribute = colours().canvas;
      scr_set_cursor(0, 0);
      view().status_row = 23;
      if (target_path().empty()) put_title(block_line(st.msg98, 1));
      currnt::DESIGN_RUN_STATUS.put(0);
      scr_load_colours();
      canvas_status_area(0, true);
      const int read = read_block_rpaint(true, pr.block_asked, 0);
      if (read == -2) return;
      if (read != 0) break;
      if (!st.file_error.empty()) return;
      if (headcm::DESIGN_BLOCK_WANTED.get() != 0) {
        show_message(kBlockNotFound, kNoticeColour);
        currnt::DESIGN_RUN_STATUS.put(4);
        return;
      }
      // A file without a report block: a new screen without a name, so
      // nothing is written over the file it came from.
      show_message(kNoBlock, kNoticeColour);
      set_target_path("", "001");
    }
    // Step 8.
    section_redraw_all(false);
    canvas_status_area(0, false);
    scr_set_cursor(0, 0);
    rpaint_cursor_move(101, 101);
    scr_set_attr(colours().text);
    // The first key is therefore read through the menu bar.
    pr.menu_mode = true;
    menu_prompt_draw();
    key_loop();
  } catch (const EndRun&) {
  }
  // Reached when the key loop ends and also when EndRun is thrown from deep inside a command.
  close_block_files();
}

}  // namespace qn::design
