// A dialog laid out from its dialog units on the terminal.
#include "qn/face/dialog_face.h"

#include <algorithm>
#include <cctype>

#include "qn/codepage.h"
#include "qn/win.h"

namespace qn::face {
namespace {

using dlg::Kind;

// A dialog unit is a quarter of a character's width and an eighth of its height, so 4 by 8 units
// make one cell.
constexpr int kUnitsPerColumn = 4, kUnitsPerRow = 8;
constexpr int kMostListRows = 8;  // an open combo box's list

// Terminal colours.
constexpr int8_t kBoxFg = 0, kBoxBg = 7;       // black on light grey
constexpr int8_t kFocusFg = 15, kFocusBg = 4;  // white on blue
constexpr int8_t kFieldFg = 15, kFieldBg = 0;  // white on black
constexpr int8_t kDimFg = 8;                   // a disabled control

// Removes the "&" marks and hands back the first marked letter in upper case, or 0 if there is
// none. "Save && E&xit" becomes "Save & Exit" with the letter 'X'; an "&" at the very end is kept
// as it is.
std::string plain(const std::string& text, char* letter) {
  std::string r;
  *letter = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] != '&' && *letter == 0)
        *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
      ++i;
    }
    r += text[i];
  }
  return r;
}

// Rounds up, so that a part cell still gets room: 10 units at 4 per column take 3 columns.
// Negative sizes count as 0.
int cells(int units, int per) { return (std::max(0, units) + per - 1) / per; }

// The cells lie row by row, and the vector must hold rows * cols of them. put() drops what falls
// outside, so callers may draw past an edge.
struct Canvas {
  int rows, cols;
  std::vector<OverlayCell> cells;
  void put(int r, int c, char32_t g, int8_t fg, int8_t bg) {
    if (r < 0 || c < 0 || r >= rows || c >= cols) return;
    cells[static_cast<size_t>(r * cols + c)] = OverlayCell{g, fg, bg};
  }
  // Text from c on, cut at limit columns (the box's inner area).
  void text(int r, int c, const std::string& t, int8_t fg, int8_t bg, int width) {
    // Writes exactly width cells: longer text is cut and shorter text is filled with blanks, which
    // also paints the background of a field or a list row.
    for (int k = 0; k < width; ++k) {
      char32_t g = k < static_cast<int>(t.size()) ? cp::ansi_to_unicode(static_cast<uint8_t>(t[static_cast<size_t>(k)]))
                                                  : U' ';
      put(r, c + k, g, fg, bg);
    }
  }
};

}  // namespace

// True if the dialog has a size and at least one visible field with a place. compose() shows other
// dialogs through TerminalPrompt.
bool DialogFace::placed(const dlg::View& view) {
  if (view.cx <= 0 || view.cy <= 0) return false;
  for (const dlg::Field& f : view.fields)
    if (f.visible && f.placed) return true;
  return false;
}

// Copies the visible fields into items_, on which key() then works, steps() reports and render()
// draws. focus_, pressed_ and picked_ are indexes into items_, not into the view's fields, because
// hidden fields are left out.
DialogFace::DialogFace(const dlg::View& view) {
  caption_ = view.caption;
  inner_cols_ = std::max(1, cells(view.cx, kUnitsPerColumn));
  inner_rows_ = std::max(1, cells(view.cy, kUnitsPerRow));
  int group = 0;
  for (const dlg::Field& f : view.fields) {
    if (!f.visible) continue;
    Item it;
    it.id = f.id;
    it.kind = f.kind;
    it.style = f.style;
    it.enabled = f.enabled;
    // In an edit field or combo box the text is content, where "&" is an ordinary character;
    // elsewhere it may mark a letter.
    it.text = f.kind == Kind::Edit || f.kind == Kind::Combo ? f.text : plain(f.text, &it.letter);
    it.col = f.rect.left / kUnitsPerColumn;
    it.cols = std::max(1, cells(f.rect.width(), kUnitsPerColumn));
    // A closed combo box takes one row whatever its list's height.
    it.rows = is_combo(it) ? 1 : std::max(1, f.rect.height() / kUnitsPerRow);
    // A control of one row stands on the row of its middle, so that an
    // edit field (12 units high) and its label (8 high, a unit lower)
    // that stand side by side in the template share a row; a taller one
    // begins on the row of its top.
    const int middle = f.rect.top + (is_combo(it) ? 6 : f.rect.height() / 2);
    // An edit field at 14, 10 units high, has its middle at 19 and so stands on row 2. A list at
    // 26, 72 high, has nine rows and begins on row 3.
    it.row = it.rows == 1 ? std::max(0, middle) / kUnitsPerRow : f.rect.top / kUnitsPerRow;
    it.list = f.items;
    it.selection = f.selection;
    it.limit = f.limit;
    // The starting state is kept so that steps() can report a box only if it ends up different.
    it.checked = it.checked_at_start = f.checked;
    it.readonly = f.kind == Kind::Edit && (f.style & dlg::ES_READONLY);
    // A password comes as asterisks; typing starts it afresh.
    if (f.kind == Kind::Edit && (f.style & dlg::ES_PASSWORD)) {
      // Clearing the text does not count as a change, so a password that is left alone gives no
      // Type step.
      it.text.clear();
      it.secret = true;
    }
    if (f.kind == Kind::ListBox && (f.style & dlg::LBS_MULTIPLESEL)) {
      // A filled selected vector is what marks a multiple-selection list from here on. In such a
      // list selection is merely the row the arrows stand on, and must be a real row for Space to
      // work.
      it.selected.assign(f.items.size(), false);
      for (int s : f.selections)
        if (s >= 0 && s < static_cast<int>(f.items.size())) it.selected[static_cast<size_t>(s)] = true;
      it.selection = f.selection >= 0 ? f.selection : 0;
    }
    // A group runs from a field with WS_GROUP to the next such field, and the first item opens one
    // in any case. Its number is the index of its first item.
    if ((f.style & win::WS_GROUP) || items_.empty()) group = static_cast<int>(items_.size());
    it.group = group;
    if (f.focused) focus_ = static_cast<int>(items_.size());
    items_.push_back(it);
    Item& added = items_.back();
    // Scrolls down just far enough to show the selection: row 10 in a list of 4 rows gives top 7,
    // showing rows 7 to 10.
    if (is_list(added) && added.selection >= added.rows) added.top = added.selection - added.rows + 1;
  }
  // A focus given to a disabled or static control is dropped, and tab() then looks for a stop from
  // the first item on.
  if (focus_ >= 0 && !focusable(static_cast<size_t>(focus_))) focus_ = -1;
  if (focus_ < 0) tab(1);
}

bool DialogFace::focusable(size_t i) const {
  const Item& it = items_[i];
  if (!it.enabled) return false;
  return it.kind != Kind::Label && it.kind != Kind::Static && it.kind != Kind::GroupBox;
}

bool DialogFace::tab_stop(size_t i) const { return focusable(i) && (items_[i].style & win::WS_TABSTOP); }

// The controls that take typed characters. A drop list is left out: typing there picks an item
// instead.
bool DialogFace::edits(const Item& it) const {
  return (it.kind == Kind::Edit && !it.readonly) || it.kind == Kind::Combo;
}

uint16_t DialogFace::focus_id() const { return focus_ >= 0 ? items_[static_cast<size_t>(focus_)].id : 0; }

// Closes the list of the control being left, so that a combo box does not come back open when the
// focus returns to it.
void DialogFace::focus(int i) {
  if (focus_ >= 0) items_[static_cast<size_t>(focus_)].open = false;
  focus_ = i;
}

// The next tab stop (or, where none is marked, the next control that
// takes the focus) by one either way.
void DialogFace::tab(int by) {
  const int n = static_cast<int>(items_.size());
  if (n == 0) return;
  bool any_stop = false;
  for (size_t i = 0; i < items_.size(); ++i) any_stop = any_stop || tab_stop(i);
  // Without a focus the search starts just outside the items, so that the first step lands on item
  // 0 going forward or on the last one going back.
  int at = focus_ < 0 ? (by > 0 ? -1 : n) : focus_;
  for (int k = 0; k < n; ++k) {
    // The second modulo keeps the index from going negative: from 0 back by one among 5 items is
    // (-1 + 5) % 5 = 4. After n steps the search is back where it began, so a lone stop keeps the
    // focus.
    at = ((at + by) % n + n) % n;
    if (any_stop ? tab_stop(static_cast<size_t>(at)) : focusable(static_cast<size_t>(at))) {
      focus(at);
      return;
    }
  }
}

// The arrows among the controls of the focused one's group; a radio
// button moved to is checked.
void DialogFace::in_group(int by) {
  if (focus_ < 0) return;
  const int g = items_[static_cast<size_t>(focus_)].group;
  std::vector<int> members;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].group == g && focusable(i)) members.push_back(static_cast<int>(i));
  if (members.size() < 2) return;
  const int n = static_cast<int>(members.size());
  // The focused item can itself take the focus, so it is found among the members. The step wraps
  // round: with members 2, 3 and 5, going down from 5 leads to 2.
  const int at = static_cast<int>(std::find(members.begin(), members.end(), focus_) - members.begin());
  const int next = members[static_cast<size_t>(((at + by) % n + n) % n)];
  focus(next);
  if (items_[static_cast<size_t>(next)].kind == Kind::Radio) check(static_cast<size_t>(next));
}

// Out-of-range indexes are clamped, so the arrows stop at the ends of a list. The view scrolls
// just enough: index 9 with 4 rows and top 0 gives top 6.
void DialogFace::choose(Item& it, int index) {
  if (it.list.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(it.list.size()) - 1);
  it.selection = index;
  if (is_combo(it)) it.text = it.list[static_cast<size_t>(index)];
  it.changed = true;
  if (index < it.top) it.top = index;
  if (index >= it.top + it.rows) it.top = index - it.rows + 1;
}

// Does not act on the dialog itself: it notes the button for steps() and returns true, which key()
// passes on to end the round. Disabled buttons and other controls are refused.
bool DialogFace::press(size_t i) {
  if (i >= items_.size() || !items_[i].enabled) return false;
  const Kind k = items_[i].kind;
  if (k != Kind::Button && k != Kind::DefaultButton) return false;
  pressed_ = static_cast<int>(i);
  return true;
}

// Ticks a check box (or clears it), or checks a radio button and clears
// the rest of its group.
void DialogFace::check(size_t i) {
  Item& it = items_[i];
  if (it.kind == Kind::Check) {
    // Any non-zero state is cleared, so a box that starts in a third state goes to 0 first.
    it.checked = it.checked ? 0 : 1;
  } else if (it.kind == Kind::Radio) {
    // The whole group is cleared first, this button included, and then this one is set, which
    // leaves exactly one checked.
    for (Item& other : items_)
      if (other.group == it.group && other.kind == Kind::Radio) other.checked = 0;
    it.checked = 1;
  }
}

// Returns true when the round is over and steps() has something to tell the dialog, false while
// keys are still being collected. An open list is served first, then the special keys, then typed
// characters.
bool DialogFace::key(const KeyEvent& typed) {
  KeyEvent e = typed;
  // A space that comes as a bare character is given its key code, so that it ticks boxes and
  // presses buttons too.
  if (e.vk == 0 && e.ch == ' ') e.vk = win::VK_SPACE;
  Item* f = focus_ >= 0 ? &items_[static_cast<size_t>(focus_)] : nullptr;
  const bool alt_down = e.alt && (e.vk == win::VK_DOWN || e.vk == win::VK_UP);
  // An open combo list takes the arrows; Enter, Esc, F4 and Alt+Up or
  // Down close it.
  if (f && f->open) {
    if (e.vk == win::VK_UP || e.vk == win::VK_DOWN) {
      if (alt_down) {
        f->open = false;
      } else {
        choose(*f, f->selection + (e.vk == win::VK_DOWN ? 1 : -1));
      }
      return false;
    }
    // The key is used up here, so Enter does not also press the default button and Esc does not
    // cancel the dialog. The item last moved to stays chosen in either case.
    if (e.vk == win::VK_RETURN || e.vk == win::VK_ESCAPE || e.vk == win::VK_F4) {
      f->open = false;
      return false;
    }
  }
  auto default_button = [&]() -> int {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].kind == Kind::DefaultButton && items_[i].enabled) return static_cast<int>(i);
    return -1;
  };
  switch (e.vk) {
    case win::VK_TAB: tab(e.shift ? -1 : 1); return false;
    case win::VK_F1: help_ = true; return true;
    case win::VK_F4:
      if (f && is_combo(*f)) f->open = true;
      return false;
    case win::VK_RETURN: {
      // With pick_on_enter_ set, Enter on a list box counts as a double click on its selected row.
      // On a drop list it just ends the round, and a changed selection goes out as a Select step.
      if (pick_on_enter_ && f && (is_list(*f) || f->kind == Kind::DropList)) {
        if (is_list(*f) && f->selection >= 0) picked_ = focus_;
        return true;
      }
      // Enter goes to the focused button, else to the enabled default button, else to the first
      // button that can be pressed.
      if (f && (f->kind == Kind::Button || f->kind == Kind::DefaultButton)) return press(static_cast<size_t>(focus_));
      const int d = default_button();
      if (d >= 0) return press(static_cast<size_t>(d));
      for (size_t i = 0; i < items_.size(); ++i)
        if (press(i)) return true;
      return false;
    }
    case win::VK_ESCAPE: {
      // Escape presses the enabled button with IDCANCEL, and falls back on the default button
      // where there is none.
      for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == ui::IDCANCEL && press(i)) return true;
      const int d = default_button();
      if (d >= 0) return press(static_cast<size_t>(d));
      // Plain buttons count even when disabled, so a dialog whose Cancel is greyed ignores Escape
      // instead of ending.
      bool any = false;
      for (const Item& it : items_) any = any || it.kind == Kind::Button;
      // Nothing to press: the dialog is left to its default.
      return !any;
    }
    case win::VK_UP:
    case win::VK_DOWN:
    case win::VK_LEFT:
    case win::VK_RIGHT: {
      const int by = e.vk == win::VK_DOWN || e.vk == win::VK_RIGHT ? 1 : -1;
      if (f && is_combo(*f) && alt_down) {
        f->open = true;
        return false;
      }
      if (f && (is_list(*f) || is_combo(*f)) && (e.vk == win::VK_UP || e.vk == win::VK_DOWN)) {
        // In a multiple-selection list the arrows move the current row without marking anything;
        // Space does the marking. The scrolling follows the same rule as in choose().
        if (!f->selected.empty()) {
          f->selection = std::clamp(f->selection + by, 0, static_cast<int>(f->list.size()) - 1);
          if (f->selection < f->top) f->top = f->selection;
          if (f->selection >= f->top + f->rows) f->top = f->selection - f->rows + 1;
        } else {
          const int was = f->selection;
          // With nothing selected, either arrow starts at the first item. At the end of a list the
          // clamped selection equals the old one, so the round goes on.
          choose(*f, f->selection < 0 ? 0 : f->selection + by);
          // A list box that notifies its dialog, and every combo box,
          // tells of the new selection at once: the round ends with it,
          // so the dialog can answer (enable its OK) before the next key.
          if ((is_combo(*f) || (is_list(*f) && (f->style & dlg::LBS_NOTIFY))) && f->selection != was) return true;
        }
        return false;
      }
      // The cursor stands at the end of the text and cannot move within it. The keys are used up
      // here so that they do not carry the focus to another control.
      if (f && edits(*f) && (e.vk == win::VK_LEFT || e.vk == win::VK_RIGHT)) return false;
      in_group(by);
      return false;
    }
    case win::VK_BACK:
      if (f && edits(*f) && !f->text.empty()) {
        // Text is held in one byte per character, so dropping the last byte removes one whole
        // character.
        f->text.pop_back();
        f->changed = true;
      }
      return false;
    case win::VK_SPACE:
      if (f && !e.alt && !e.ctrl) {
        if (f->kind == Kind::Check || f->kind == Kind::Radio) {
          check(static_cast<size_t>(focus_));
          return false;
        }
        if (!f->selected.empty() && f->selection >= 0 && f->selection < static_cast<int>(f->selected.size())) {
          f->selected[static_cast<size_t>(f->selection)] = !f->selected[static_cast<size_t>(f->selection)];
          f->changed = true;
          // A notifying list's dialog hears of it before the next key.
          return (f->style & dlg::LBS_NOTIFY) != 0;
        }
        if (f->kind == Kind::Button || f->kind == Kind::DefaultButton) return press(static_cast<size_t>(focus_));
      }
      // Reached when Space had nothing to tick or press. In an edit field it is then added below
      // as an ordinary character.
      break;
    default: break;
  }
  const uint8_t ch = e.ch;
  if (ch < 0x20 || ch == 0x7F || e.ctrl) return false;
  if (f && edits(*f) && !e.alt) {
    // A limit of 0 means no limit. At the limit the character is swallowed and is not tried as a
    // control's letter.
    if (f->limit > 0 && static_cast<int>(f->text.size()) >= f->limit) return false;
    f->text += static_cast<char>(ch);
    f->changed = true;
    return false;
  }
  if (f && f->kind == Kind::DropList && !e.alt) {
    // A letter chooses the next item that begins with it.
    const int n = static_cast<int>(f->list.size());
    // The search starts after the selected item and comes to that item last: with 4 items and item
    // 2 selected it tries 3, 0, 1, 2. With nothing selected it starts at 0.
    for (int k = 1; k <= n; ++k) {
      const int i = ((f->selection < 0 ? -1 : f->selection) + k) % n;
      const std::string& t = f->list[static_cast<size_t>(i)];
      if (!t.empty() && std::toupper(static_cast<unsigned char>(t[0])) == std::toupper(ch)) {
        choose(*f, i);
        break;
      }
    }
    return false;
  }
  const char letter = static_cast<char>(std::toupper(ch));
  // Letters get here with Alt, or without it when the focused control takes no typing. The first
  // enabled item with the letter decides, and later ones with the same letter are not reached.
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.letter != letter || letter == 0 || !it.enabled) continue;
    if (it.kind == Kind::Button || it.kind == Kind::DefaultButton) return press(i);
    if (it.kind == Kind::Check || it.kind == Kind::Radio) {
      focus(static_cast<int>(i));
      check(i);
      return false;
    }
    // A label's letter: the control after it.
    for (size_t j = i + 1; j < items_.size(); ++j)
      if (focusable(j)) {
        focus(static_cast<int>(j));
        return false;
      }
    return false;
  }
  return false;
}

// Changes come first, in item order, followed by at most one closing action. FileFace::take()
// depends on this order, since a typed name must arrive before the click on OK.
std::vector<dlg::Step> DialogFace::steps() const {
  std::vector<dlg::Step> out;
  for (const Item& it : items_) {
    if (it.kind == Kind::Check && it.checked != it.checked_at_start) out.push_back({dlg::Step::Check, it.id});
    // Only a newly checked radio button is reported; the clearing of the others in its group goes
    // without a step.
    if (it.kind == Kind::Radio && it.checked && !it.checked_at_start) out.push_back({dlg::Step::Check, it.id});
    if (!it.changed) continue;
    // A combo box reports its text only if that differs from the selected item. With "Red" and
    // "Blue" and item 1 selected, "Blues" goes out as Type, while "Blue" goes out as Select 1.
    if (edits(it) && (it.kind == Kind::Edit || it.selection < 0 || it.list.empty() ||
                      it.text != it.list[static_cast<size_t>(std::clamp(it.selection, 0, static_cast<int>(it.list.size()) - 1))])) {
      out.push_back({dlg::Step::Type, it.id, 0, it.text});
    } else if (!it.selected.empty()) {
      // Carries the full set of marked rows, not the differences. The step is sent even if every
      // mark was taken away.
      dlg::Step s{dlg::Step::SelectMany, it.id};
      for (size_t k = 0; k < it.selected.size(); ++k)
        if (it.selected[k]) s.indexes.push_back(static_cast<int>(k));
      out.push_back(s);
    } else if (it.selection >= 0) {
      out.push_back({dlg::Step::Select, it.id, it.selection});
    }
  }
  if (pressed_ >= 0) {
    // One action closes the round: a pressed button goes before a picked row, and a picked row
    // before help.
    out.push_back({dlg::Step::Click, items_[static_cast<size_t>(pressed_)].id});
  } else if (picked_ >= 0) {
    const Item& it = items_[static_cast<size_t>(picked_)];
    out.push_back({dlg::Step::DoubleClick, it.id, it.selection});
  } else if (help_) {
    out.push_back({dlg::Step::Key, focus_id(), win::VK_F1});
  }
  return out;
}

// Draws the whole dialog into a canvas of its own size first, then copies the part that fits the
// screen. The controls can thus be drawn without regard to scrolling.
Overlay DialogFace::render(int screen_rows, int screen_cols) const {
  // Two more each way for the border, which is why row 0 and column 0 of the inner area are at 1
  // in the canvas.
  const int rows = inner_rows_ + 2, cols = inner_cols_ + 2;
  Canvas box{rows, cols, std::vector<OverlayCell>(static_cast<size_t>(rows * cols), OverlayCell{U' ', kBoxFg, kBoxBg})};
  for (int c = 1; c < cols - 1; ++c) {
    box.put(0, c, U'\u2500', kBoxFg, kBoxBg);
    box.put(rows - 1, c, U'\u2500', kBoxFg, kBoxBg);
  }
  for (int r = 1; r < rows - 1; ++r) {
    box.put(r, 0, U'\u2502', kBoxFg, kBoxBg);
    box.put(r, cols - 1, U'\u2502', kBoxFg, kBoxBg);
  }
  box.put(0, 0, U'\u250C', kBoxFg, kBoxBg);
  box.put(0, cols - 1, U'\u2510', kBoxFg, kBoxBg);
  box.put(rows - 1, 0, U'\u2514', kBoxFg, kBoxBg);
  box.put(rows - 1, cols - 1, U'\u2518', kBoxFg, kBoxBg);
  if (!caption_.empty()) {
    // Four columns are set aside for the two corners and the two blanks: a box 22 wide shows up to
    // 18 characters of caption.
    std::string cap = " " + caption_.substr(0, static_cast<size_t>(std::max(0, cols - 4))) + " ";
    box.text(0, std::max(1, (cols - static_cast<int>(cap.size())) / 2), cap, kBoxFg, kBoxBg,
             std::min(static_cast<int>(cap.size()), cols - 2));
  }
  int cursor_row = -1, cursor_col = -1;
  // Within the inner area only: a control outside it is cut.
  auto width_at = [&](int col, int want) { return std::max(0, std::min(want, inner_cols_ - col)); };
  auto inside = [&](int row) { return row >= 0 && row < inner_rows_; };
  // Noted here and drawn after the loop, so that controls later in the order do not cover the open
  // list.
  const Item* open_list = nullptr;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    const bool focused = static_cast<int>(i) == focus_;
    const int8_t fg = it.enabled ? kBoxFg : kDimFg;
    const int r = 1 + it.row, c = 1 + it.col;
    const int w = width_at(it.col, it.cols);
    // A control that begins below the inner area or right of it is skipped altogether; one that
    // begins inside is cut at the edge.
    if (w <= 0 || !inside(it.row)) continue;
    switch (it.kind) {
      case Kind::Label:
      case Kind::Static: {
        // Wrapped over the rows it has.
        size_t at = 0;
        // The text is broken at the width and not between words: 30 characters in 20 columns give
        // lines of 20 and 10.
        for (int k = 0; k < it.rows && inside(it.row + k) && at < it.text.size(); ++k) {
          std::string line = it.text.substr(at, static_cast<size_t>(w));
          at += line.size();
          box.text(r + k, c, line, fg, kBoxBg, static_cast<int>(line.size()));
        }
        break;
      }
      // Only the outline and the title are drawn, so the controls within the frame show whether
      // they come before or after it.
      case Kind::GroupBox: {
        const int bottom = std::min(it.row + it.rows - 1, inner_rows_ - 1) + 1;
        const int right = c + w - 1;
        for (int x = c; x <= right; ++x) {
          box.put(r, x, U'\u2500', fg, kBoxBg);
          box.put(bottom, x, U'\u2500', fg, kBoxBg);
        }
        for (int y = r; y <= bottom; ++y) {
          box.put(y, c, U'\u2502', fg, kBoxBg);
          box.put(y, right, U'\u2502', fg, kBoxBg);
        }
        // The corners go last because both loops above write over these four cells.
        box.put(r, c, U'\u250C', fg, kBoxBg);
        box.put(r, right, U'\u2510', fg, kBoxBg);
        box.put(bottom, c, U'\u2514', fg, kBoxBg);
        box.put(bottom, right, U'\u2518', fg, kBoxBg);
        if (!it.text.empty() && w > 4) {
          std::string t = " " + it.text.substr(0, static_cast<size_t>(w - 4)) + " ";
          box.text(r, c + 1, t, fg, kBoxBg, static_cast<int>(t.size()));
        }
        break;
      }
      case Kind::Button:
      case Kind::DefaultButton: {
        const bool def = it.kind == Kind::DefaultButton;
        // Both forms add four characters, so a button keeps its width whether or not it is the
        // default. A face wider than the control is cut, and a narrower one is centred.
        std::string face = def ? "[>" + it.text + "<]" : "[ " + it.text + " ]";
        if (static_cast<int>(face.size()) > w) face = face.substr(0, static_cast<size_t>(w));
        const int at = c + (w - static_cast<int>(face.size())) / 2;
        box.text(r, at, face, focused ? kFocusFg : fg, focused ? kFocusBg : kBoxBg, static_cast<int>(face.size()));
        break;
      }
      case Kind::Check:
      case Kind::Radio: {
        const bool check = it.kind == Kind::Check;
        std::string face = check ? (it.checked ? "[X] " : "[ ] ") : (it.checked ? "(*) " : "( ) ");
        face += it.text;
        box.text(r, c, face, focused ? kFocusFg : fg, focused ? kFocusBg : kBoxBg,
                 std::min(w, static_cast<int>(face.size())));
        if (focused) {
          cursor_row = r;
          cursor_col = c + 1;
        }
        break;
      }
      case Kind::Edit:
      case Kind::Combo:
      case Kind::DropList: {
        const bool arrow = is_combo(it);
        const int field = std::max(1, w - (arrow ? 1 : 0));
        std::string shown = it.secret ? std::string(it.text.size(), '*') : it.text;
        // Long text shows its end, with one column kept free for the cursor: 14 characters in a
        // field of 10 show the last 9.
        if (static_cast<int>(shown.size()) >= field) shown = shown.substr(shown.size() - static_cast<size_t>(field - 1));
        const int8_t ffg = !it.enabled ? kDimFg : it.readonly ? kBoxFg : kFieldFg;
        const int8_t fbg = focused ? kFocusBg : it.readonly || !it.enabled ? kBoxBg : kFieldBg;
        box.text(r, c, shown, focused ? kFocusFg : ffg, fbg, field);
        if (arrow && w > 1) box.put(r, c + w - 1, U'\u2193', kBoxFg, kBoxBg);
        if (focused && edits(it)) {
          cursor_row = r;
          cursor_col = c + static_cast<int>(shown.size());
        }
        if (it.open && focused) open_list = &it;
        break;
      }
      case Kind::ListBox: {
        const int shown_rows = std::min(it.rows, inner_rows_ - it.row);
        for (int k = 0; k < shown_rows; ++k) {
          // The index may run past the end of the list; such rows are drawn blank so that the
          // field keeps its full height.
          const int index = it.top + k;
          std::string t = index < static_cast<int>(it.list.size()) ? it.list[static_cast<size_t>(index)] : "";
          const bool sel = it.selected.empty() ? index == it.selection
                                               : index < static_cast<int>(it.selected.size()) && it.selected[static_cast<size_t>(index)];
          const int8_t lfg = !it.enabled ? kDimFg : sel ? kFocusFg : kFieldFg;
          // The selected row stays marked in grey when the focus is elsewhere.
          const int8_t lbg = sel ? (focused ? kFocusBg : kDimFg) : kFieldBg;
          box.text(r + k, c, t, lfg, lbg, w);
          // In a multiple-selection list the cursor is what shows the row Space will mark. With no
          // selection it stands on the first row.
          if (focused && index == std::max(0, it.selection)) {
            cursor_row = r + k;
            cursor_col = c;
          }
        }
        break;
      }
    }
  }
  // An open combo box's list under its field, over the controls below
  // (cut at the box's edge).
  Overlay o;
  std::vector<OverlayCell> list_cells;
  int list_top = 0, list_left = 0, list_rows = 0, list_cols = 0;
  if (open_list) {
    list_rows = std::min(kMostListRows, std::max(1, static_cast<int>(open_list->list.size())));
    list_cols = std::max(1, width_at(open_list->col, open_list->cols));
    // One row for the border and one for the field itself, so the list starts directly below the
    // field.
    list_top = 2 + open_list->row;
    list_left = 1 + open_list->col;
    // Keeps the selected item in sight: item 9 of 12 with 8 rows gives first 2, so rows 2 to 9
    // show and the selection is at the bottom.
    const int first = std::clamp(open_list->selection - list_rows + 1, 0,
                                 std::max(0, static_cast<int>(open_list->list.size()) - list_rows));
    for (int k = 0; k < list_rows; ++k) {
      const int index = first + k;
      std::string t = index < static_cast<int>(open_list->list.size()) ? open_list->list[static_cast<size_t>(index)] : "";
      const bool sel = index == open_list->selection;
      for (int x = 0; x < list_cols; ++x) {
        char32_t g = x < static_cast<int>(t.size()) ? cp::ansi_to_unicode(static_cast<uint8_t>(t[static_cast<size_t>(x)])) : U' ';
        list_cells.push_back(OverlayCell{g, sel ? kFocusFg : kFieldFg, sel ? kFocusBg : kFieldBg});
      }
    }
  }
  // The part of the box the screen holds: all of it centred, or, when it
  // is larger, the part that shows the focused control.
  auto view = [&](int size, int screen, int want_from, int want_to, int* start, int* offset) {
    if (size <= screen) {
      *start = 0;
      *offset = std::max(0, (screen - size) / 2);
      return size;
    }
    int from = 0;
    // Scrolls to one row or column past the wanted end, where there is one: size 30 on a screen of
    // 20, wanting 24 to 25, starts at 6 and shows 6 to 25.
    if (want_to > screen) from = std::min(size - screen, want_to - screen + 1);
    // The beginning of the control goes before its end. Wanting 5 to 27 of 30 on a screen of 20
    // would start at 8, so the start is drawn back to 4.
    if (want_from < from) from = std::max(0, want_from - 1);
    *start = from;
    *offset = 0;
    return std::max(0, screen);
  };
  // Without a focused control these values ask for the top left corner, and a box that is too
  // large is shown from there.
  int focus_row = 0, focus_col = 0, focus_rows = 1, focus_cols = 1;
  if (focus_ >= 0) {
    const Item& it = items_[static_cast<size_t>(focus_)];
    focus_row = 1 + it.row;
    focus_col = 1 + it.col;
    focus_rows = it.rows;
    focus_cols = it.cols;
  }
  int from_row = 0, from_col = 0, at_row = 0, at_col = 0;
  o.rows = view(rows, std::max(0, screen_rows), focus_row, focus_row + focus_rows, &from_row, &at_row);
  o.cols = view(cols, std::max(0, screen_cols), focus_col, focus_col + focus_cols, &from_col, &at_col);
  o.top = at_row;
  o.left = at_col;
  o.cells.assign(static_cast<size_t>(o.rows * o.cols), OverlayCell{U' ', kBoxFg, kBoxBg});
  for (int y = 0; y < o.rows; ++y)
    for (int x = 0; x < o.cols; ++x) {
      const int by = from_row + y, bx = from_col + x;
      if (by < rows && bx < cols) o.cells[static_cast<size_t>(y * o.cols + x)] = box.cells[static_cast<size_t>(by * cols + bx)];
      // The list is placed in the box's coordinates, so it scrolls along with the box, and it
      // replaces the box's cells where both have one.
      const int ly = by - list_top, lx = bx - list_left;
      if (ly >= 0 && lx >= 0 && ly < list_rows && lx < list_cols)
        o.cells[static_cast<size_t>(y * o.cols + x)] = list_cells[static_cast<size_t>(ly * list_cols + lx)];
    }
  // The cursor is turned from box to screen coordinates. If it falls outside the part shown, the
  // overlay's cursor is left unset.
  if (cursor_row >= 0) {
    const int y = cursor_row - from_row, x = cursor_col - from_col;
    if (y >= 0 && x >= 0 && y < o.rows && x < o.cols) {
      o.cursor_row = o.top + y;
      o.cursor_col = o.left + x;
    }
  }
  return o;
}

}  // namespace qn::face
