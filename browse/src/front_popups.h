// The BROWSE front end's pop-ups: the engine's text pop-ups (TPOPVT,
// TPOPHZA, TDISP, TPBYE) on records prepared with QNSHARE's menu routines
// (SET_MENU_DEFAULT, LINE_TO_LIST, CALC_TP_WIDTH, PLIST_LEN, TPALLOC).
// Each use has its own record and texts, kept in the front end's memory
// for the engine run: the menu bar, the pull-down menus, the lists and
// message box, the questions and bookmark list, and the MULTI grid.  A box
// saves the screen under it in its use's work area (WORKAREA) when its
// cells fit there, else in a buffer of the use's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::browse::front::pop {

enum Use : int { BAR = 0, MENUS = 1, LISTS = 2, QUESTIONS = 3, GRID = 4, NOTE = 5, FIELD = 6 };

struct Item {
  std::string text;
  bool disabled = false;
};

// Without QNSHARE's routines or memory nothing is shown: a list answers
// -1, a box is not drawn.

// A list titled `title` (its lines parted by CR): the item chosen (from
// 0) or a negative code (-1 Esc and cancel).  It starts on `first` and
// stands beside the box `near` has on the screen (a use), else centred.
// `stay` keeps it on the screen after the choice; close(use) takes it down.
int list(Use use, const std::string& title, const std::vector<Item>& items, int first, int near = -1,
         bool stay = false);
// The box of a use taken down, the screen under it put back.
void close(Use use);

// A message box of the text's lines (CR parted, at most 10), in the bright
// colours or the ordinary ones; with `wait`, the press-a-key line is added,
// a key read and the box removed, else it stays until close(NOTE).  With
// `pass_command_key`, a function or cursor key that closes the box is then
// taken as typed: a report that follows a change keeps no key the user
// meant as the next command.
void message(const std::string& text, bool bright, bool wait, int near = -1, bool pass_command_key = false);

// The menu bar: the titles, each title's items, the hot keys (count word
// then key words); entry and item in and out.  The bar and the open menu
// stay on the screen: close_bar() takes them down.  The result is the
// hot key's position in the list (TPOPHZA), negative when nothing could be
// shown.
int bar(const std::vector<std::string>& titles, const std::vector<std::vector<Item>>& menus, const int16_t* keys,
        int16_t* entry, int16_t* item);
void close_bar();
// The item of the bar's open menu drawn highlighted again (it stays so
// while its help is shown).
void highlight_open_item(int item);

// The help of a menu item from QNBRWORK.ERR (QNSHARE POPHELP): false when
// the help file has no entry for it.
bool help(const std::string& item_text);

// The MULTI grid: two heading lines, then the lines under them; `width`
// characters of each, the box width + 3 wide, centred, its top row the
// screen's rows less its height less 3.  `style` is the record's style
// word.  The grid draws without waiting and saves nothing: the form is
// drawn again when it goes.  The top row of the box is returned.
int grid(const std::vector<std::string>& headings, const std::vector<std::string>& lines, int width, int height,
         int16_t style);

// The grid's cell editor: a copy of the grid's record, one line high with
// no frame (style 0x111D), placed at `row`, `column` over `width`
// characters, edits `value` there with the line editor (TPEDITA) until one
// of `end_keys` (a count word then key words).  The result is the end
// key's position in the list, negative when the edit could not run (no
// grid, no memory) or was abandoned without an end key; `value` holds the
// text as it was left.
int cell(int row, int column, int width, std::string& value, const int16_t* end_keys);

// A field of the form edited in place by the line editor (TPEDITA) on the
// field edit record: one line at `row`, `column` over `width` characters,
// in the attribute `attr`, style 0x1419 (0x1619 for a numeric field),
// until one of `end_keys`.  The result is the end key's position in the
// list, -1 when the edit was abandoned without one, and kFieldNotRun when
// it could not run (no memory, a field that does not fit on its line):
// the caller then reads the keys itself.  `value` holds the text as left.
inline constexpr int kFieldNotRun = -100;
int field(int row, int column, int width, uint8_t attr, bool numeric, std::string& value, const int16_t* end_keys,
          int16_t* changes = nullptr);

// The grid's row label: a second copy of the grid's record with the same
// style, the text `label` one line high at `row`, `column`.
void label(int row, int column, const std::string& label);

}  // namespace qn::browse::front::pop
