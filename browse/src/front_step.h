// What the files of the BROWSE front end's BRWSTEP share inside QNRECBRW:
// the front end's state, the screen it keeps, the menu and editor tables
// and the routines each file offers the others.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "front_internal.h"
#include "front_popups.h"
#include "qn/bookmark.h"
#include "qn/console_colours.h"
#include "qn/virtual_screen.h"
#include "scan_internal.h"

namespace qn::browse::front::step {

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

// SCANDATA.BIN's FORMAT of the count of records added in input mode.
constexpr int kAddedEntry = 15;

// The list of each menu's items, in the order of the bar.
constexpr int kMenuList[5] = {2, 3, 1, 4, 5};
// The check mark of a setting that is on and of the form shown.
constexpr uint8_t kCheck = 251;

// Where the menu bar stands: its menu and item, kept between entries.
struct MenuPlace {
  int menu = -1, item = 0;
  int opened = 0;               // entries of the bar since BROWSE started
  bool first_key_off = false;   // the next entry goes straight to the bar
};

// The keys that end the menu bar, in the order of their actions below.
enum BarKey { BAR_ENTER, BAR_ESC, BAR_F1, BAR_F3, BAR_ALT_N, BAR_F8, BAR_F2, BAR_F7, BAR_F9, BAR_ALT_F3, BAR_CTRL_F6,
              BAR_F6, BAR_F5, BAR_ALT_F2, BAR_KEYS };
constexpr int16_t kBarKeys[1 + BAR_KEYS] = {BAR_KEYS, 13,     27,     0x3B00, 0x3D00, 0x3100, 0x4200, 0x3C00,
                                            0x4100,   0x4300, 0x6A00, 0x6300, 0x4000, 0x3F00, 0x6900};

// QNSHARE's value-list routines, bound by name once (null when missing).
using ValueFn = void(uint8_t*, int32_t*, int32_t*);
using ClearFn = void();

// The editors' end keys for the line editor, a count word then the keys:
// F3, F1, Up, Down, Home, End, PgDn, PgUp, Tab, Shift-Tab, Left, Right,
// Enter, Alt-M, Esc, Alt-N, Alt-J, F2, F7, F8, F9, Alt-F3, Ctrl-F6, F6,
// F5, Ctrl-PgUp, Ctrl-PgDn, F4, Alt-F8, Alt-F2, Shift-F6, and F10, which
// opens the menu bar as Alt-M does.
constexpr int16_t kEditKeys[] = {32,     0x3D00, 0x3B00, 0x4800, 0x5000, 0x4700, 0x4F00, 0x5100, 0x4900,
                                     9,      0x0F00, 0x4B00, 0x4D00, 13,     0x3200, 27,     0x3100, 0x2400,
                                     0x3C00, 0x4100, 0x4200, 0x4300, 0x6A00, 0x6300, 0x4000, 0x3F00, int16_t(0x8400),
                                     0x7600, 0x3E00, 0x6F00, 0x6900, 0x5900, 0x4400};

// The relations of the condition editor, two letters each.
constexpr char kRelationNames[] = "EQLTGTLEGENECOOMSI";
constexpr int kRelations = 9;

// A LOCATE line holds at most this many characters of conditions.
constexpr int kLocateRoom = 200;

// The MULTI display: its columns, its rows and what it put aside.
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

// ---- The controller and the screen (front_step.cpp) ------------------------
Kept& kept_screen();
State& st();
int columns();
int rows();
void write_row(int row, int column, const std::vector<Cell>& cells);
void text_at(int row, int column, std::string_view t, uint8_t attr);
void read_cells(std::vector<uint8_t>& out);
void write_cells(const std::vector<uint8_t>& cells);
void status_line(std::string_view t);
int state_column();
int note_column();
void state_message(int entry, bool numeric);
void set_line(int16_t* length, uint8_t* line, std::string_view t);
// Operations 25 (records changed) and 26 and 28 (other records counted):
// the count is kept for the report that follows (279, or 291 after 28).
void add_counts(int operation, const int16_t* length);
void report_counts();
bool back_line(int16_t* length, uint8_t* line);
bool run(int action, int16_t* length, uint8_t* line, int16_t* stop);

// ---- The display form (front_draw.cpp) -------------------------------------
void frame();
void FRMDRAW(int page);
int last_page();
void FRMBLANK(bool draw, int page);
void FRMFREE();
bool FRMBUILD(const uint8_t* layout, int count, const uint8_t* widths);
void take_values(const uint8_t* line, int length);

// ---- Menus and prompts (front_menus.cpp) -----------------------------------
void BRWMBOX(const std::string& t, bool bright, bool wait, int near = -1);
void report_box(const std::string& t, bool bright);
MenuPlace& place();
bool item_enabled(int menu, int item);
std::string item_text(int menu, int item);
int first_enabled(int menu, int from, int step);
int pick_list(const std::string& title, const std::vector<std::string>& items, const std::vector<bool>& enabled,
              int first, pop::Use use = pop::LISTS, int near = pop::MENUS, bool stay = false);
int BRWASK(int first);
int BRWYESNO(const std::string& title, int first);
int segment_list();
std::vector<std::string> files_like(const std::string& pattern);
std::string& picked();
int BRWPICK(const std::string& title, const std::string& first, const std::string& pattern, bool stay,
              pop::Use use = pop::LISTS, int near = pop::MENUS);
std::string picked_copy(int mode);
bool choose_master_and_form();
int choose(int menu, int item);
void BRWHELP(const std::string& item);
int BRWMENU(int caller = -1, int first_key = 0);
int BRWKEYS(int caller);
int key_loop();

// ---- Settings (front_settings.cpp) ----------------------------------------
int BRWSETM(int item);

// ---- Bookmarks (front_bookmarks.cpp) ---------------------------------------
int BRWBKCNT();
int BRWBOOK(bool to_set);
void BRWBKCLR();

// ---- Record editing and conditions (front_edit.cpp) ------------------------
int value_position(const Node& n, int k);
bool editable(const Node& n);
void set_cursor(int at);
int next_editable(int i, int step);
bool any_changed();
int action_of_key(uint8_t ch, uint8_t scan);
void field_help(const Node& n);
int key_needed();
ValueFn* value_fn(bool check);
void clear_list();
int32_t value_list_at(bool check, int field_no, int width, int at, std::string& v, int16_t* key = nullptr);
int32_t value_list(Node& n, bool check, int16_t* key = nullptr);
bool escape_leaves(Node& n, const std::string& old, int& at, int& escapes);
void rub_out(Node& n, int& at);
bool move_in_field(Node& n, int& at, uint8_t scan);
int16_t edit_in_place(Node& n, bool& in_place);
void show_edited(const Node& n, int at);
int page_end_field(bool first, bool (*counts)(const Node&));
// A key the line editor lets leave the field it edits in place (no
// character): Left and Right at the field's ends go to the field step
// gives (-1 before, +1 after), Home and End pressed twice to the first and
// last field of the page that counts.  False for any other key.
template <typename Step, typename Go>
bool leave_field(bool in_place, uint8_t ch, uint8_t scan, int i, bool (*counts)(const Node&), Step step, Go go) {
  if (!in_place || ch != 0) return false;
  if (scan == 0x4B || scan == 0x4D) {
    go(step(i, scan == 0x4B ? -1 : 1));
    return true;
  }
  if (scan == 0x47 || scan == 0x4F) {
    const int j = page_end_field(scan == 0x47, counts);
    if (j >= 0 && j != i) go(j);
    return true;
  }
  return false;
}
int BRWEDIT();
std::string quoted_name(const std::string& name);
int relation_chooser();
void BRWMARKS();
int BRWLOCL(int caller, int16_t* length, uint8_t* line);
int condition_room(const Node& n);
int BRWCOND(int caller, int16_t* length, uint8_t* line);
bool BRWREPL(int16_t* length, uint8_t* line);
int BRWINPL(uint8_t* line, int room);
bool map_bit(const uint8_t* map, int n);
bool segment_current(int s);

// ---- The MULTI display (front_multi.cpp) -----------------------------------
Multi*& multi();
int multi_segment_no();
void map_set(uint8_t* map, int n);
int map_length();
bool MULTSET();
void MULTCOLS(int count, const uint8_t* layout, const uint8_t* widths);
int MULTADD(const uint8_t* line, int length);
void multi_box(const std::string& title, const std::string& header, const std::vector<std::string>& lines, int w,
               int height, int16_t style = kGridNotes);
int multi_width();
void multi_reading_frame();
bool column_editable(const Multi::Column& c);
void MULTDROP(size_t r);
int multi_empty_note(int w);
bool grid_edit_key(int16_t k);
int16_t grid_key(bool editable, int16_t& typed, Multi::Row& row, const Multi::Column& col, int screen_row, int column,
                 const std::string& markers);
int MULTEDIT(int caller);
int MULTREPL(int16_t* length, uint8_t* line);
int MULTQUIT(uint8_t* line);
void BRWMULT(int event, int16_t* length, uint8_t* line, int16_t* stop);

}  // namespace qn::browse::front::step
