// A dialog laid out from its template's dialog units on the terminal: a
// column is 4 units, a row 8; the box is centred on the screen with its
// caption in the top edge, each control at its place inside it.  A box
// larger than the screen is clipped, the part that holds the focused
// control in view.
//
// Buttons stand as "[ OK ]" (the default one as "[>OK<]"), edits as a
// field of their width (a password's characters as "*", a read-only one
// shown but not typed into), combo boxes with "↓" and their list opened
// under them by Alt+Down or F4, list boxes scrolled to their selection,
// check boxes as "[X]", radio buttons as "(*)", group boxes as frames
// with their text, labels and statics as text.  Hidden controls are not
// drawn; disabled ones are dim and passed over.
//
// Keys: Tab and Shift+Tab move over the tab stops, the arrows within a
// group (checking a radio button) and a list; Space ticks a check box
// and selects in a multiple-selection list; typing edits; Enter presses
// the focused button or the default one; Esc presses Cancel (button 2)
// when there is one, else the default button; a control's letter (with
// Alt in an edit) presses a button, ticks a check box or focuses the
// control after a label; F1 goes to the dialog's loop as a key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/dialog.h"
#include "qn/face/keys.h"
#include "qn/face/prompt.h"

namespace qn::face {

class DialogFace {
 public:
  // Whether the view's controls have the places their template gave
  // (else the dialog keeps the column layout of TerminalPrompt).
  static bool placed(const dlg::View& view);

  // The focus starts where the dialog has it, else on the first tab stop.
  explicit DialogFace(const dlg::View& view);

  Overlay render(int screen_rows, int screen_cols) const;
  // Takes one key; true once a button is pressed, a key is for the
  // dialog's own loop (F1) or an arrow moved the selection of a list box
  // that notifies its dialog (LBS_NOTIFY).
  bool key(const KeyEvent& typed);
  // What the user changed, then the press or the key.
  std::vector<dlg::Step> steps() const;
  // Enter in a list box picks its item (a DoubleClick step ends the
  // round) and Enter in a closed drop-down list ends the round with its
  // selection, as the open and save dialogs take them.
  void pick_lists_on_enter() { pick_on_enter_ = true; }
  // The control with the focus (0: none).
  uint16_t focus_id() const;
  // The box's size in cells, borders included.
  int box_rows() const { return inner_rows_ + 2; }
  int box_cols() const { return inner_cols_ + 2; }

 private:
  struct Item {
    uint16_t id = 0;
    dlg::Kind kind = dlg::Kind::Label;
    std::string text;  // shown text without "&"; an edit's contents
    char letter = 0;   // upper case
    int row = 0, col = 0, rows = 1, cols = 1;  // inside the box
    uint32_t style = 0;
    bool enabled = true;
    std::vector<std::string> list;
    int selection = -1;  // a list's selection; a multiple list's caret
    std::vector<bool> selected;  // a multiple-selection list
    int top = 0;         // a list's first row shown
    int limit = 0;
    int checked = 0, checked_at_start = 0;
    bool changed = false;
    bool secret = false, readonly = false;
    bool open = false;  // a combo box's list is open
    int group = 0;      // the index of the first control of its group
  };

  bool focusable(size_t i) const;
  bool tab_stop(size_t i) const;
  bool is_list(const Item& it) const { return it.kind == dlg::Kind::ListBox; }
  bool is_combo(const Item& it) const { return it.kind == dlg::Kind::Combo || it.kind == dlg::Kind::DropList; }
  bool edits(const Item& it) const;
  void tab(int by);
  void in_group(int by);
  void focus(int i);
  void choose(Item& it, int index);
  bool press(size_t i);
  void check(size_t i);

  std::string caption_;
  std::vector<Item> items_;
  int inner_rows_ = 0, inner_cols_ = 0;
  int focus_ = -1;
  int pressed_ = -1;
  bool help_ = false;
  bool pick_on_enter_ = false;
  int picked_ = -1;  // the list whose item Enter picked
};

}  // namespace qn::face
