// The PAINT run (paint_run.h).
#include "paint_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block.h"
#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "linedraw.h"
#include "memory.h"
#include "messages.h"
#include "new_master.h"
#include "paint_keys.h"
#include "paint_later.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/recsuf.h"
#include "rows_paint.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kFieldHelp = 6, kLeaveQuestion = 10, kNewScreen = 57, kNothingToSave = 61,
                   kSaveQuestion = 62, kBlockNotFound = 80, kStatusLabels = 507,
                   kSaveBeforeRun = 980;
constexpr int kNoticeColour = 2;
constexpr int kPromptRow = 24;
// Column 0 and column 79 stay outside the cursor's reach: move_to clamps to 1-78, and End, typing
// and the arrows rely on that clamp at the right edge.
constexpr int kFirstColumn = 1;   // the cursor's screen columns
constexpr int kLastColumn = 78;
constexpr int kChainVerb = 90;

// Scan codes of the extended keys.
enum Scan : uint8_t {
  AltW = 17, AltR = 19, AltU = 22, AltI = 23, AltA = 30, AltS = 31, AltF = 33, AltG = 34, AltK = 37,
  AltC = 46, AltB = 48, AltM = 50, F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65,
  F8 = 66, F9 = 67, F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
  Down = 80, PgDn = 81, Ins = 82, Del = 83, AltF3 = 106, AltF4 = 107, CtrlEnd = 117,
  CtrlPgDn = 118, CtrlHome = 119, AutoLayout = 127, CtrlPgUp = 132
};

// The whole field is zeroed first and at most len - 1 bytes are copied, so a shorter title leaves
// nothing of the last one behind and a long one still ends in a zero.
void put_title(const std::string& title) {
  uint8_t* t = crtstr::DESIGN_TITLE.ptr();
  std::memset(t, 0, crtstr::DESIGN_TITLE.len);
  std::memcpy(t, title.data(), std::min(title.size(), size_t(crtstr::DESIGN_TITLE.len - 1)));
}

bool drawing() { return run().line_drawing; }
void set_modified() { run().modified = true; }

// The character under the screen cursor.
uint8_t cell_under_cursor() {
  uint8_t c = 0, a = 0;
  scr_read_cell(&c, &a);
  return c;
}
// A field is recognised by the character shown in its cell, not by looking it up in the field
// table, so the answer holds for the screen as it stands at the cursor.
bool on_field() {
  const uint8_t c = cell_under_cursor();
  return c == kFieldCell || c == kMarkerCell;
}

// The cursor's canvas line from 1.
int current_line() { return view().top_line + painter().row - view().first_screen_row + 1; }

// Guards the commands that insert, delete, copy or clear a line: entries with no rows are passed
// over, and one field that covers the cursor's line is enough to refuse.
bool line_in_multirow_field() {
  const int line = current_line();
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.rows > 0 && f.covers(line)) return true;
  }
  return false;
}

int first_painted_row() {
  const int first = first_painted_line();
  return first < 2 ? 0 : first - 1;
}

// Sets the cursor and brings the view's position, the field line and the position display into
// step with it. The column is clamped here but the row is not, so the caller passes a row that is
// on the screen. With top_line 20, first_screen_row 0 and row 3, the current line becomes 24.
void move_to(int row, int column) {
  scr_set_cursor(row, std::clamp(column, kFirstColumn, kLastColumn));
  View& v = view();
  v.current_line = int16_t(v.top_line + row - v.first_screen_row + 1);
  // The column is read back from the painter after the cursor was set, so the view gets the
  // clamped value and not the one passed in.
  v.current_column = int16_t(painter().column);
  field_line_refresh();
  paint_position_display();
}

// The used length of a screen row: without trailing blanks in the canvas
// attribute, at most 78.
int used_length(int row) { return std::min(paint_row_length(row), kLastColumn); }

// Saving with a save mode code (the file commands' save of that kind,
// which reads a screen saved to go on with back from the file); 1 saved,
// 0 not saved, -1 the name prompt was cancelled.
int save(int16_t code) {
  // file_save answers 0 for saved and 1 for a cancelled prompt; this turns them into 1 and -1, and
  // whatever else comes back into 0, so callers can test for 1 alone before they leave.
  const int saved = file_save(code);
  return saved == 0 ? 1 : saved == 1 ? -1 : 0;
}

// The length stored is the clipped one, and bytes past it keep their old contents, so a reader has
// to go by DESIGN_NAME_LENGTH, as paint_main does.
void put_name(const std::string& path) {
  const size_t n = std::min(path.size(), size_t(headcm::DESIGN_NAME.len));
  headcm::DESIGN_NAME_LENGTH.put(int16_t(n));
  std::memcpy(headcm::DESIGN_NAME.ptr(), path.data(), n);
}

// ---- the ways out ------------------------------------------------------------

void leave_with_run_request() {
  // Setting leave does not jump out: key_loop looks at it after the current command has returned.
  // The block request is cleared so that it does not outlive this run.
  headcm::DESIGN_RUN_REQUEST.put(1);
  put_name(target_path());
  headcm::DESIGN_BLOCK_WANTED.put(0);
  headcm::DESIGN_WORD_274.put(0);
  paint_run().leave = true;
}

// With no changes the run request goes out at once, unless the file is new: then a notice is shown
// and the painter stays open.
void alt_r() {
  if (!run().modified) {
    if (blocks().new_file) {
      show_message(kSaveBeforeRun, kNoticeColour);
      return;
    }
    blocks().save_mode = kSaveBeforeRun;
    leave_with_run_request();
    return;
  }
  const int saved = save(kSaveBeforeRun);
  if (saved == -1) return;
  // A save that failed has said why; the old file is not run as if it
  // held the screen.
  if (saved != 1) return;
  leave_with_run_request();
}

// Leaves with the file's name for the engine, or with a name length of 0 when the file is still
// new. new_file is looked at after the save, so the state the save left behind decides.
void ctrl_y() {
  if (run().modified) {
    if (save(kSaveBeforeChain) != 1) return;
  } else {
    blocks().save_mode = kSaveBeforeChain;
  }
  run().modified = false;
  headcm::DESIGN_LEFT_WITH_NAME.put(1);
  headcm::DESIGN_BLOCK_WANTED.put(0);
  if (blocks().new_file) headcm::DESIGN_NAME_LENGTH.put(0);
  else put_name(target_path());
  paint_run().leave = true;
}

// Leaves by handing the engine a BROWSE command: the text goes into the command line, the scan is
// set back to its start, and the verb is set to the chain verb.
void ctrl_q() {
  if (run().modified) {
    // The form is browsed as it is on disk: a screen that was not saved
    // keeps the painter open.
    if (save(kSaveBeforeChain) != 1) return;
  } else {
    blocks().save_mode = kSaveBeforeChain;
  }
  std::string master;
  if (paint_run().master_in_use)
    master.assign(reinterpret_cast<const char*>(recdes::DESCRIPTION_NAME.ptr()), recdes::DESCRIPTION_NAME.len);
  const std::string command = browse_chain_command(master, target_path(), blocks().new_file);
  // The line is blanked over its 80 columns before the command is copied, so no rest of an earlier
  // command follows it. CHARS_LEFT_32 gets the command's own length, not 80.
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  std::memset(line, ' ', 80);
  std::memcpy(line, command.data(), std::min<size_t>(command.size(), 80));
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(int32_t(std::min<size_t>(command.size(), 80)));
  headcm::DESIGN_BLOCK_WANTED.put(0);
  headcm::DESIGN_WORD_274.put(0);
  funcm::VERB.put(kChainVerb);
  paint_run().leave = true;
}

// Saves and then asks whether to leave; an answer other than 1 goes on painting. With nothing
// changed it gives the notice and does not ask.
void f4() {
  if (!run().modified) {
    blocks().save_mode = kSavePlain;
    show_message(kNothingToSave, kNoticeColour);
    return;
  }
  // The question says the screen is saved: it is asked only then.
  if (save(kSavePlain) != 1) return;
  if (paint_run().insert_mode) insert_indicator(true);
  if (ask_question(kLeaveQuestion, kNoticeColour) == 1) paint_run().leave = true;
}

// Serves Esc and F3. While lines are being drawn it just ends the drawing, so leaving from there
// takes a second press.
void esc() {
  if (drawing()) {
    line_drawing_toggle();
    return;
  }
  if (!run().modified) {
    blocks().save_mode = kSavePlain;
    paint_run().leave = true;
    return;
  }
  // Three ways on: 1 saves and then leaves, 0 leaves without saving, and another answer falls
  // through both tests and returns to the painting.
  const int answer = ask_question(kSaveQuestion, kNoticeColour);
  if (answer == 1) {
    // A screen that could not be saved is not given up.
    if (save(kSavePlain) == 1) paint_run().leave = true;
  } else if (answer == 0) {
    blocks().save_mode = kSavePlain;
    paint_run().leave = true;
  }
}

// The result of the save is not looked at, because the painter stays open whichever way it went.
void alt_w() {
  if (run().modified) {
    save(kSavePlain);
    return;
  }
  blocks().save_mode = kSavePlain;
  show_message(kNothingToSave, kNoticeColour);
}

// ---- moving about -------------------------------------------------------------

void page_up() {
  View& v = view();
  if (v.top_line == 0) return;
  const int n = std::min<int>(v.rows_shown, v.top_line);
  // Typing changes screen cells, so the view is stored before other lines are shown in its place;
  // in the other order the new cells would be overwritten first.
  paint_store_view(false);
  paint_show(v.top_line - n, true);
  int row = painter().row;
  if (v.top_line == 0) row = std::max(row, first_painted_row());
  move_to(row, painter().column);
}

void page_down() {
  View& v = view();
  if (v.top_line >= v.highest_top) return;
  // The same cut at the lower end: from top_line 40 with 21 rows shown and highest_top 50, the
  // view moves by 10.
  const int n = std::min<int>(v.rows_shown, v.highest_top - v.top_line);
  paint_store_view(false);
  paint_show(v.top_line + n, true);
  move_to(painter().row, painter().column);
}

void home() {
  PaintRun& pr = paint_run();
  View& v = view();
  // The count runs 1, 2, 0 over three presses in a row: the first goes to column 1, the second to
  // the top of the view, the third to the top of the canvas. key_loop sets it back when another
  // key comes between, so the next Home starts again at 1.
  pr.home_presses = (pr.home_presses + 1) % 3;
  if (pr.home_presses == 1) {
    if (painter().column != kFirstColumn) move_to(painter().row, kFirstColumn);
  } else if (pr.home_presses == 2) {
    if (painter().row == 0) return;
    // When the view shows the canvas top under a status area, row 0 is not for painting, so the
    // cursor goes to the first painted row instead and keeps its column.
    if (v.top_line != 0 || v.status_size == 0) move_to(0, kFirstColumn);
    else if (painter().row > first_painted_row()) move_to(first_painted_row(), painter().column);
  } else if (v.top_line != 0) {
    const int row = painter().row;
    paint_store_view(false);
    paint_show(0, true);
    move_to(std::max(row, first_painted_row()), painter().column);
  }
}

void end() {
  PaintRun& pr = paint_run();
  View& v = view();
  // Counts like home(): the end of the row, then the end of the last screen row, then the end of
  // the last used line of the canvas.
  pr.end_presses = (pr.end_presses + 1) % 3;
  if (pr.end_presses == 1) {
    // One column past the last used one: 10 used columns give column 11. A row used to column 78
    // gives 79, which move_to brings back to 78.
    const int to = used_length(painter().row) + 1;
    if (painter().column != to) move_to(painter().row, to);
  } else if (pr.end_presses == 2) {
    if (painter().row == v.last_screen_row) return;
    move_to(v.last_screen_row, used_length(v.last_screen_row) + 1);
  } else {
    paint_store_view(false);
    // The view is stored just before, so that the lines are counted with what was typed since. A
    // canvas with no used line leaves the cursor where it is.
    const int last = last_used_line();  // from 1
    if (last == 0) return;
    const int a = last - 1;
    if (a < v.top_line || a > v.top_line + v.last_screen_row) {
      // The new top is a whole number of pages: line index 50 with 21 rows shown gives 42, and
      // highest_top limits it near the end of the canvas.
      const int top = std::min<int>((a / v.rows_shown) * v.rows_shown, v.highest_top);
      paint_show(top, true);
    }
    // top_line is read again here because paint_show may have changed it.
    const int row = a - v.top_line;
    move_to(row, std::min(line_length(a), kLastColumn) + 1);
  }
}

// Searches the screen cells, not the field table, so it finds fields on the rows now shown and
// does not scroll. It goes right and down from the cursor, from the last screen row back to row 0,
// and stops when the starting row has been looked at again.
void next_field() {
  View& v = view();
  if (field_count() == 0) return;
  const int start_row = painter().row;
  int row = start_row;
  int column = painter().column;
  // Past the field under the cursor first.
  uint8_t c = 0, a = 0;
  auto cell = [&](int r, int k) {
    // Reading a cell needs the cursor on it, so its place is kept around each look; the last loop
    // takes its bound from painter().column and needs the cursor still at its starting column.
    CursorKept keep;
    scr_set_cursor(r, k);
    scr_read_cell(&c, &a);
    return c == kFieldCell || c == kMarkerCell;
  };
  while (column <= kLastColumn && cell(row, column)) ++column;
  bool wrapped = false;
  while (true) {
    for (; column <= kLastColumn; ++column)
      if (cell(row, column)) {
        move_to(row, column);
        return;
      }
    row = row == v.last_screen_row ? 0 : row + 1;
    column = kFirstColumn;
    if (row == start_row) {
      if (wrapped) return;
      wrapped = true;
      // The starting row once more, left of where the search began.
      for (; column < painter().column; ++column)
        if (cell(row, column)) {
          move_to(row, column);
          return;
        }
      return;
    }
  }
}

// ---- typing ----------------------------------------------------------------------

void type_character(uint8_t ch) {
  // Field cells take no plain characters: the key is passed to field_key and nothing is written
  // here.
  if (on_field()) {
    field_key(ch, 0);
    return;
  }
  set_modified();
  // In insert mode room is made before the character is put down. While drawing this is left out,
  // so the character replaces the cell.
  if (paint_run().insert_mode && !drawing()) mode_insert_cell(true);
  const uint8_t cell[2] = {ch, painter().attribute};
  scr_put_cells_staying(cell, 1);
  // At column 78 the move is clamped, so further characters go on replacing that last cell; there
  // is no wrap to the next row.
  paint_cursor_move(0, 1);
}

// The cursor moves left first, so the test and the blank apply to the cell it arrives at. A field
// cell is stepped onto but not blanked, and the rest of the row does not move up.
void backspace() {
  if (drawing()) return;
  if (painter().column > kFirstColumn) {
    paint_cursor_move(0, -1);
    if (!on_field()) {
      const uint8_t cell[2] = {' ', colours().canvas};
      scr_put_cells_staying(cell, 1);
    }
  }
  set_modified();
}

void arrow(uint8_t scan) {
  if (drawing()) {
    // A step that may not go on (the margin, a field in the way) leaves
    // the cursor where it is.
    if (!line_drawing_step(scan)) return;
    // With the pen up the cursor moves on without marking the screen as changed.
    if (!draw_state().pen_up) set_modified();
  }
  switch (scan) {
    case Up: paint_cursor_move(-1, 0); break;
    case Down: paint_cursor_move(1, 0); break;
    case Left: paint_cursor_move(0, -1); break;
    default: paint_cursor_move(0, 1); break;
  }
}

void extended(uint8_t scan) {
  // The drawing state is taken once, before the command runs, so a case is judged by the mode the
  // key was pressed in even if the command changes it.
  const bool draw = drawing();
  PaintRun& pr = paint_run();
  switch (scan) {
    case AltW: alt_w(); break;
    case AltR: alt_r(); break;
    case AltU:
      if (draw) line_drawing_mark(true);
      break;
    case AltI:
      if (draw) line_drawing_mark(false);
      else if (on_field()) {
        pr.insert_mode = false;
        field_attributes();
      }
      break;
    case AltA:
      if (!draw) {
        set_modified();
        if (!line_in_multirow_field()) line_copy_dialog();
      }
      break;
    case AltS:
      if (!draw) {
        set_modified();
        plain_line_chars();
      }
      break;
    case AltF:
      if (!draw) block_navigate(3);
      break;
    case AltG:
      if (!draw && !on_field()) {
        character_chart();
        set_modified();
      }
      break;
    case AltK:
      if (!draw && !on_field()) {
        if (!line_in_multirow_field()) paint_clear_to_end();
        set_modified();
      }
      break;
    case AltC: colour_picker(); break;
    case AltB:
      if (!draw) {
        if (on_field()) field_key(0, AltB);
        else area_colour();
        set_modified();
      }
      break;
    case AltM:
    case F10:
      if (!draw) {
        // Just the flag changes here; on its next pass key_loop takes the key from the menu bar or
        // from the keyboard accordingly.
        pr.menu_mode = !pr.menu_mode;
        paint_clear_prompt_row();
      }
      break;
    case F1:
      if (on_field()) show_message(kFieldHelp, kNoticeColour);
      else f1_help_screen();
      break;
    case F2: line_drawing_toggle(); break;
    case F3: esc(); break;
    case F4: f4(); break;
    case F5:
      if (!draw) {
        field_delete();
        set_modified();
      }
      break;
    case F6:
    case F9:
      if (!draw) {
        field_place();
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
      if (!draw) {
        pr.insert_mode = !pr.insert_mode;
        insert_indicator(pr.insert_mode);
      }
      break;
    case Del:
      // Del does nothing on a field, whose removal is F5's. Elsewhere a drawing gets the cell
      // blanked in place, while normal painting goes through mode_delete_cell.
      if (!on_field()) {
        set_modified();
        if (draw) {
          const uint8_t cell[2] = {' ', colours().canvas};
          scr_put_cells_staying(cell, 1);
        } else {
          mode_delete_cell(true);
        }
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
    case AutoLayout:
      if (!draw) {
        auto_layout();
        set_modified();
      }
      break;
    default: break;
  }
}

// Codes 1 to 26 are Ctrl-A to Ctrl-Z, so Backspace (8), Tab (9) and Enter (13) arrive as Ctrl-H,
// Ctrl-I and Ctrl-M would. A zero does not come here: key_loop sends it to extended().
void character(uint8_t ch) {
  const bool draw = drawing();
  PaintRun& pr = paint_run();
  const bool new_master = headcm::DESIGN_NEW_MASTER.get() != 0;
  switch (ch) {
    case 1:  // Ctrl-A
      if (!draw) {
        set_modified();
        if (!line_in_multirow_field()) {
          if (!(current_line() == 1 && painter().column == kFirstColumn)) paint_cursor_move(1, 0);
          paint_store_view(false);
          lines_insert(1);
        }
      }
      break;
    case 2:  // Ctrl-B
      if (!draw && !on_field()) {
        area_box();
        set_modified();
      }
      break;
    case 4:  // Ctrl-D
      if (!draw) {
        set_modified();
        if (!line_in_multirow_field()) line_delete();
      }
      break;
    case 5: menu_option_toggle(); break;  // Ctrl-E
    case 6:                               // Ctrl-F
      // Kept as 0 or 1: a nonzero word of whatever value becomes 0. The colours are recomputed
      // after the change so that they follow the new setting.
      penvir::DESIGN_FIELD_COLOUR_KEPT.put(penvir::DESIGN_FIELD_COLOUR_KEPT.get() != 0 ? 0 : 1);
      field_colours_recompute();
      break;
    case 8: backspace(); break;
    case 9:
      if (!draw) next_field();
      break;
    case 12:  // Ctrl-L
      // Open only while the new master has no segment yet.
      if (new_master && !draw && levcm::SEGMENT_COUNT.get() == 0) new_segment();
      break;
    // The row part is relative and the column part absolute: 101 - 99 = 2 in the counting from 2,
    // which is screen column 1. Enter thus goes to the start of the next row, scrolling at the
    // bottom.
    case 13: paint_cursor_move(1, 101); break;
    case 14:  // Ctrl-N
      if (new_master && !draw) new_field_kind_menu();
      break;
    case 15:
    case 21:
    case 23:  // Ctrl-O, Ctrl-U, Ctrl-W
      if (!draw) {
        menu_item_run(1, ch == 15 ? 1 : ch == 21 ? 0 : 3);
        paint_clear_prompt_row();
      }
      break;
    case 16:  // Ctrl-P
      if (!draw) area_paste();
      break;
    case 17: ctrl_q(); break;
    case 19:  // Ctrl-S
      penvir::DESIGN_OWN_COLOURS_ONLY.put(penvir::DESIGN_OWN_COLOURS_ONLY.get() != 0 ? 0 : 1);
      set_modified();
      break;
    case 20:  // Ctrl-T
      if (!draw) status_size_dialog();
      break;
    case 22:  // Ctrl-V
      if (new_master && !draw) new_master_field();
      break;
    case 24:  // Ctrl-X
      if (!draw) {
        area_mark();
        paint_clear_prompt_row();
      }
      break;
    case 25: ctrl_y(); break;
    case 27: esc(); break;
    // These two step the line style while drawing and are ordinary characters otherwise, but they
    // are not typed on a line that a multi-row field covers.
    case '+':
    case '-':
      if (draw) {
        line_style_step(ch == '+' ? 1 : -1);
        set_modified();
      } else if (!line_in_multirow_field()) {
        type_character(ch);
      }
      break;
    default:
      // Outside drawing a control code without a case of its own, such as 7, is put down as a
      // character; while drawing, codes below the blank are dropped.
      if (!draw) type_character(ch);
      else if (ch >= ' ') type_character(ch);
      break;
  }
  (void)pr;
}

// Takes one key per pass, from the menu bar or the keyboard, and sends it on as a character, or as
// a scan code when the character is 0. The loop ends between commands when leave is set; a break
// ends it from inside by EndRun, which paint_main catches.
void key_loop() {
  PaintRun& pr = paint_run();
  while (!pr.leave) {
    uint8_t ch = 0, scan = 0;
    if (pr.menu_mode) {
      // A false answer means that the menu was left without a choice: the mode goes off and no
      // command is run on this pass.
      if (!menu_bar_choice(&ch, &scan)) {
        pr.menu_mode = false;
        paint_clear_prompt_row();
        continue;
      }
    } else {
      ch = key_scan_aside();
      if (ch == 0) scan = uint8_t(last_scan_code());
      else pr.home_presses = pr.end_presses = 0;
    }
    if (ch == 0) {
      // A scan code clears the press count of the other key, so Home, End, Home counts as two
      // first presses and not as a second one.
      if (scan != Home) pr.home_presses = 0;
      if (scan != End) pr.end_presses = 0;
      extended(scan);
    } else {
      character(ch);
    }
  }
}

// The report of a run that ended early: the block the engine asked for,
// or the screen given up as a new one.  The notice reads a key, so a break
// still set ends it again at once.
void report_end() {
  // A second EndRun is swallowed here because paint_main calls this from its own handler, where it
  // would not be caught again; paint_main can then go on to close_block_files.
  try {
    if (headcm::DESIGN_BLOCK_WANTED.get() != 0) {
      show_message(kBlockNotFound, kNoticeColour);
      currnt::DESIGN_RUN_STATUS.put(4);
      return;
    }
    show_message(kNewScreen, kNoticeColour);
    put_title(block_line(run().msg98, 1));
  } catch (const EndRun&) {
  }
}

}  // namespace

// One state for the process. paint_main assigns a fresh PaintRun into it at the start, so
// references to it stay valid while its values begin anew.
PaintRun& paint_run() {
  static PaintRun state;
  return state;
}

PaintName paint_file_name(const std::string& name) {
  PaintName out;
  out.path = name;
  const size_t cut = name.find_last_of("\\:/");
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  // The search begins after the last separator, so a dot in a directory does not count:
  // C:\A.B\FORM becomes C:\A.B\FORM.QEX. An empty name would become .QEX alone, which is why
  // paint_main calls this only for a length above 0.
  const size_t dot = name.find('.', start);
  if (dot == std::string::npos) out.path += ".QEX";
  else out.browse_form = name.compare(dot, 4, ".BRC") == 0;
  return out;
}

std::string browse_chain_command(const std::string& master, const std::string& path, bool new_file) {
  std::string line(80, ' ');
  line.replace(0, 6, "BROWSE");
  size_t position = 8;
  if (!master.empty()) {
    line.replace(8, 4, "FILE");
    // As many characters are replaced as are put in, at most 8, so the line stays 80 long and the
    // columns after it keep their places.
    line.replace(14, std::min<size_t>(master.size(), 8), master.substr(0, 8));
    position = 24;
  }
  if (new_file) {
    line.replace(position, 9, "WITH NONE");
    position += 10;
  } else {
    line.replace(position, 4, "WITH");
    position += 6;
    // The path gets the room left in the line, 66 characters without a master and 50 with one.
    // position still advances by the full path length, so the final cut to 80 is needed.
    const size_t n = std::min(path.size(), line.size() - std::min(position, line.size()));
    line.replace(position, n, path.substr(0, n));
    position += path.size() + 1;
  }
  line.resize(std::min<size_t>(position, 80));
  return line;
}

void paint_cursor_move(int a, int b) {
  View& v = view();
  // Must come before the test for absolute values, or a -1 passed as a byte would be taken for
  // one.
  if (a == 255) a = -1;
  if (b == 255) b = -1;
  int row = painter().row;
  if (a > 100) {
    // An absolute row is taken as it is: it does not scroll and is not kept off the status rows,
    // as a relative one is below.
    row = a - 101;
  } else {
    const int next = row + a;
    if (next >= 0 && next <= v.last_screen_row) {
      row = next;
    } else if (next > v.last_screen_row) {
      if (v.top_line < v.highest_top) paint_scroll(std::min(a, v.highest_top - v.top_line));
      row = v.last_screen_row;
    } else {
      if (v.top_line != 0) paint_scroll(-std::min(-a, int(v.top_line)));
      row = 0;
    }
    if (v.top_line == 0) row = std::max(row, first_painted_row());
  }
  // Columns 2-79 of the Part's counting are screen columns 1-78.
  int column = b > 100 ? b - 99 : painter().column + 1 + b;
  // Relative moves were raised by 1 to share the absolute counting, and the 1 is taken off again
  // here: from column 5 with b = 1 the sum is 7 and the result 6.
  column = std::clamp(column, 2, 79) - 1;
  move_to(row, column);
}

void paint_position_display() {
  // move_to calls this with each cursor move, so the cursor and the attribute in use have to
  // survive the drawing.
  CursorKept keep;
  AttributeKept keep_attribute;
  View& v = view();
  const int row = v.field_line_row;
  // The low four bits are the text colour; dropping the high ones gives it a black background.
  const uint8_t attribute = uint8_t(colours().text & 0x0F);
  const farptr labels = find_message(kStatusLabels);
  std::string l[4];
  for (int k = 0; k < 4; ++k) l[k] = labels != 0 ? block_line(labels, k + 6) : std::string();
  free_text_block(labels);
  const int rows = std::max<int>(v.rows_shown, 1);
  const int line = std::max(current_line(), 1);
  const int numbers[4] = {blocks().index + 1, (line - 1) / rows + 1, (line - 1) % rows + 1, painter().column};
  std::string text(37, ' ');
  int at = 0;
  for (int k = 0; k < 4; ++k) {
    text.replace(size_t(at), l[k].size(), l[k]);
    at += int(l[k].size()) + 1;
    char number[8];
    // Two places for each number, so just the last two digits show: 123 appears as 23. A number
    // that would pass the end of the 37 columns is left out.
    std::snprintf(number, sizeof number, "%2d", numbers[k] % 100);
    if (at + 2 <= int(text.size())) text.replace(size_t(at), 2, number);
    at += 3;
  }
  scr_set_cursor(row, 0);
  scr_set_attr(attribute);
  scr_write_plain(text.c_str());
}

void paint_clear_prompt_row() {
  CursorKept keep;
  scr_set_cursor(kPromptRow, 0);
  // The blanks go first, because the prompt is drawn on the same row and would be wiped by them.
  scr_repeat_cell(' ', uint8_t(colours().text & 0x0F), 80);
  menu_prompt_draw();
}

void paint_main() {
  PaintRun& pr = paint_run();
  pr = PaintRun{};
  RunState& st = run();
  try {
    // Step 2: margins and view.
    painter().left_margin = 1;
    painter().right_margin = 78;
    st.line_drawing = false;
    // Step 3: the block the engine asks for.
    if (headcm::DESIGN_BLOCK_WANTED.get() != 0 && currnt::DESIGN_BLOCK_ASKED.get() == 0xFF) {
      int16_t index = 0;
      // The number starts one byte into the word, so its two bytes are copied out instead of being
      // read through a pointer that might not be aligned.
      std::memcpy(&index, currnt::CURRENT_WORD.ptr() + 1, 2);
      pr.block_asked = index;
    }
    // Step 4.
    pr.titles = recsuf::TITLE_CHAIN.get();
    // Step 5: the file to paint.
    std::string path;
    // A length of 0 or less leaves the path empty, and the run then starts as an unnamed screen
    // with the new-screen title. A longer length than the name field is cut to the field.
    const int16_t n = headcm::DESIGN_NAME_LENGTH.get();
    if (n > 0) {
      const PaintName named =
          paint_file_name(std::string(reinterpret_cast<const char*>(headcm::DESIGN_NAME.ptr()),
                                      size_t(std::min<int16_t>(n, int16_t(headcm::DESIGN_NAME.len)))));
      path = named.path;
      pr.browse_form = named.browse_form;
    }
    // A name the path field cannot hold is refused before anything opens.
    if (!set_target_path(path, "001")) return;
    paint_rows().browse_form = pr.browse_form;
    // Step 6: colours and the master in use.
    scr_load_colours();
    const std::string master(reinterpret_cast<const char*>(recdes::DESCRIPTION_NAME.ptr()), 8);
    // A name of eight blanks or one beginning with '*' does not count as a master, even when own
    // fields are present.
    pr.master_in_use = recdes::OWN_FIELDS.get() != 0 && master != "        " && master[0] != '*';
    new_master_run_start();
    // Step 7: canvas, fields, the blank row, the window slots.
    canvas_start();
    area_run_start();
    menu_run_start();
    // 160 bytes are one row of 80 cells, a character and an attribute each.
    cells_blank(crtstr::DESIGN_BLANK_ROW.ptr(), colours().canvas, 160);
    for (WindowSlot& s : st.slots) s = WindowSlot{};
    // Step 8.
    if (!load_fixed_texts()) return;
    // Step 9: the screen.
    scr_init();
    scr_load_colours();
    painter().attribute = colours().canvas;
    currnt::DESIGN_RUN_STATUS.put(0);
    // Step 10: the title.
    if (path.empty()) put_title(block_line(st.msg98, 1));
    // Step 11: the status area and the block.
    paint_status_area(4, true);
    // -2 ends the run without a notice, and 0 means that no block was read: a file error ends the
    // run, a block the engine wanted is reported with status 4, and otherwise an empty screen is
    // started.
    const int read = read_block_paint(true, pr.block_asked, 0);
    if (read == -2) return;
    if (read == 0) {
      if (!st.file_error.empty()) return;
      if (headcm::DESIGN_BLOCK_WANTED.get() != 0) {
        show_message(kBlockNotFound, kNoticeColour);
        currnt::DESIGN_RUN_STATUS.put(4);
        return;
      }
      // A block that does not read is given up for a new screen without a
      // name: nothing is written over the file it came from.
      show_message(kNewScreen, kNoticeColour);
      set_target_path("", "001");
      put_title(block_line(st.msg98, 1));
      if (read_block_paint(false, 0, 0) != 1) return;
    }
    paint_status_area(4, false);
    paint_show(0, true);
    // Step 12: the cursor, menu mode.
    move_to(first_painted_row(), kFirstColumn);
    // The run opens in menu mode, so the first key goes to the menu bar and not onto the canvas.
    pr.menu_mode = true;
    // Step 13: the dash form.
    blocks().dash_form = headcm::DESIGN_NEW_MASTER.get() == 0 && blocks().new_file && !pr.master_in_use;
    // Step 14.
    paint_clear_prompt_row();
    key_loop();
  } catch (const EndRun&) {
    // A break during the set-up steps above arrives here too, not just one from the key loop.
    report_end();
  }
  close_block_files();
}

}  // namespace qn::design
