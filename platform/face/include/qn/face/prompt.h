// Message boxes and dialogs on the terminal: a text-mode box drawn over
// the console, and the keys that act in it.
//
// The box holds its caption in its top edge, then its texts and fields
// in order, then its buttons (in one row when they fit, else one a row).
// Tab and Shift+Tab, the arrow keys among the buttons, and a button's
// letter (the one after "&" in its text) move or press; Enter presses the
// button that has the focus (the default one from an entry field), Esc
// the Cancel button; without one, Esc presses a dialog's default button
// and a box's only button, and does nothing in a box of other choices
// (Yes and No).  In an entry
// field the keys edit its text; in a list Up and Down choose its item.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/dialog.h"
#include "qn/msgbox.h"
#include "qn/face/keys.h"

namespace qn::face {

// Cells drawn over the screen, in the terminal's colours.
struct OverlayCell {
  char32_t glyph = U' ';
  int8_t fg = 0, bg = 7;
};
struct Overlay {
  int top = 0, left = 0, rows = 0, cols = 0;
  std::vector<OverlayCell> cells;  // rows x cols
  int cursor_row = -1, cursor_col = -1;  // on the screen; -1: hidden
  bool cursor_block = false;             // a block, else a line under the cell
  const OverlayCell* at(int row, int col) const {
    if (row < top || col < left || row >= top + rows || col >= left + cols) return nullptr;
    return &cells[static_cast<size_t>((row - top) * cols + (col - left))];
  }
};

class TerminalPrompt {
 public:
  static TerminalPrompt for_box(const ui::Box& box);
  // A dialog; with follow_focus the focus starts where the dialog has it
  // (a modeless one drawn as it stands), else on its default button.
  static TerminalPrompt for_dialog(const dlg::View& view, bool follow_focus = false);
  // A box that only shows a text (a window's lines), without buttons.
  static TerminalPrompt for_panel(const std::string& caption, const std::string& text);

  // The box centred on a screen of that size.
  Overlay render(int screen_rows, int screen_cols) const;
  // Takes one key; true once a button is pressed.
  bool key(const KeyEvent& e);

  // A box: the answer of the button pressed.
  int answer() const { return pressed_ >= 0 ? items_[static_cast<size_t>(pressed_)].answer : 0; }
  // A dialog: what the user changed in its fields, then the press.
  std::vector<dlg::Step> steps() const;

 private:
  enum class Type { Text, Button, Edit, List };
  struct Item {
    Type type = Type::Text;
    uint16_t id = 0;
    int answer = 0;
    std::string text;  // shown text; an entry field's contents
    char letter = 0;   // the button's letter, upper case
    bool is_default = false;
    std::vector<std::string> list;
    int selection = -1;
    int limit = 0;
    bool changed = false;
    bool secret = false;  // a password: drawn as asterisks
  };

  bool focusable(size_t i) const { return items_[i].type != Type::Text; }
  void move(int by, bool buttons_only);
  bool press(size_t i);

  std::string caption_;
  bool box_ = false;
  std::vector<Item> items_;
  int focus_ = -1;
  int pressed_ = -1;
};

}  // namespace qn::face
