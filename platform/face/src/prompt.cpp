// A message box or a dialog as a text-mode box on the terminal.
#include "qn/face/prompt.h"

#include <algorithm>
#include <cctype>

#include "qn/codepage.h"
#include "qn/win.h"

namespace qn::face {
namespace {

// Shows a message box, a text panel or a dialog as a framed text box, and turns keys into the
// answer. The three for_ functions each build a list of items (text, buttons, fields) and most set
// the starting focus; render draws that list into an Overlay without changing it. The key method
// edits the items, moves focus_ or records a button in pressed_, and returns true once the prompt
// is finished. Then steps reads the changed items and the pressed button back as actions for the
// dialog. Strings are in the code page, one byte to a character, so sizes in bytes serve as widths
// in cells.
constexpr int kMostInner = 72;  // the widest text inside the box
constexpr int kFieldWidth = 24;

// Terminal colours of the box.
constexpr int8_t kBoxFg = 0, kBoxBg = 7;        // black on light grey
constexpr int8_t kFocusFg = 15, kFocusBg = 4;   // white on blue
constexpr int8_t kFieldFg = 15, kFieldBg = 0;   // white on black

// A button's text without its "&", and the letter after it.
std::string plain(const std::string& text, char* letter) {
  std::string r;
  if (letter) *letter = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        r += '&';
        ++i;
        continue;
      }
      if (letter && *letter == 0) *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
      continue;
    }
    r += text[i];
  }
  return r;
}

// The text's lines: line ends kept, tabs to the next multiple of eight,
// long lines wrapped at a blank where there is one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  // Ends the current line without its trailing blanks and leaves line empty for the next one.
  auto flush = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      flush();
      continue;
    }
    if (c == '\t') {
      // At least one blank is added before the test, so a tab at column 8 goes on to 16 and does
      // not vanish.
      do line += ' ';
      while (line.size() % 8 != 0);
    } else {
      // Control characters become blanks so that each byte still fills one cell.
      line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    if (static_cast<int>(line.size()) > kMostInner) {
      // Searching from index 72 lets a blank just past the edge count, so a word that ends exactly
      // at the edge stays whole. With no blank, or one at the very start, the line is cut hard at
      // 72 characters.
      size_t cut = line.rfind(' ', kMostInner);
      if (cut == std::string::npos || cut == 0) cut = kMostInner;
      // The rest must be taken before flush, which clears line. Its leading blanks go, so a
      // wrapped line starts with its word.
      std::string rest = line.substr(cut);
      line.resize(cut);
      flush();
      size_t b = rest.find_first_not_of(' ');
      line = b == std::string::npos ? std::string() : rest.substr(b);
    }
  }
  // Empty text still gives one empty line; otherwise blank lines at the end are removed.
  if (!line.empty() || out.empty()) flush();
  while (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

// Used both to add up the width of the button row and to draw it, so the two agree.
std::string button_face(const std::string& text) { return "[ " + plain(text, nullptr) + " ]"; }

}  // namespace

TerminalPrompt TerminalPrompt::for_box(const ui::Box& box) {
  TerminalPrompt p;
  p.caption_ = box.caption;
  // Changes what Esc does in key: a message box with several buttons and no Cancel ignores it.
  p.box_ = true;
  Item text;
  text.text = box.text;
  p.items_.push_back(text);
  size_t def = 0;
  std::vector<ui::Button> buttons = ui::buttons_of(box.style, &def);
  for (size_t i = 0; i < buttons.size(); ++i) {
    Item b;
    b.type = Type::Button;
    b.answer = buttons[i].answer;
    // The answer doubles as the id, so key can find the Cancel button by id in message boxes and
    // dialogs alike.
    b.id = static_cast<uint16_t>(buttons[i].answer);
    b.text = buttons[i].text;
    plain(b.text, &b.letter);
    b.is_default = i == def;
    // Taken before the push, when the size is the index the button is about to get; the text item
    // is already at 0.
    if (b.is_default) p.focus_ = static_cast<int>(p.items_.size());
    p.items_.push_back(b);
  }
  return p;
}

// Has no buttons, so Enter does nothing and Esc ends it with nothing pressed.
TerminalPrompt TerminalPrompt::for_panel(const std::string& caption, const std::string& text) {
  TerminalPrompt p;
  p.caption_ = caption;
  Item t;
  t.text = text;
  p.items_.push_back(t);
  return p;
}

TerminalPrompt TerminalPrompt::for_dialog(const dlg::View& view, bool follow_focus) {
  TerminalPrompt p;
  p.caption_ = view.caption;
  int focused = -1;
  for (const dlg::Field& f : view.fields) {
    // A hidden control is not shown (its pair in the same place is).
    if (!f.visible) continue;
    Item it;
    it.id = f.id;
    it.text = f.text;
    switch (f.kind) {
      case dlg::Kind::Label:
      case dlg::Kind::Static:
      case dlg::Kind::GroupBox: it.type = Type::Text; break;
      case dlg::Kind::Button:
      case dlg::Kind::DefaultButton:
      case dlg::Kind::Check:
      case dlg::Kind::Radio:
        it.type = Type::Button;
        // Check boxes and radio buttons are pressed like buttons, but they do not become the
        // default.
        it.is_default = f.kind == dlg::Kind::DefaultButton;
        plain(it.text, &it.letter);
        break;
      case dlg::Kind::Combo: it.type = Type::Edit; break;
      case dlg::Kind::Edit:
        it.type = (f.style & dlg::ES_READONLY) ? Type::Text : Type::Edit;
        // A password comes as asterisks; typing starts it afresh rather
        // than after them.
        if (f.style & dlg::ES_PASSWORD) {
          // The flag makes render draw an asterisk for each character typed from here on.
          it.text.clear();
          it.secret = true;
        }
        break;
      case dlg::Kind::DropList:
      case dlg::Kind::ListBox: it.type = Type::List; break;
    }
    // A disabled control takes nothing: it is shown as text.
    if (!f.enabled) it.type = Type::Text;
    it.list = f.items;
    it.selection = f.selection;
    it.limit = f.limit;
    // An empty text would cost a blank row. Skipping happens before any index is taken, so the
    // focus indexes below match items_.
    if (it.type == Type::Text && it.text.empty()) continue;
    // The focus starts where the dialog put it (an entry field its
    // procedure chose, or its first tab stop), else on the default button.
    if (f.focused && it.type != Type::Text) focused = static_cast<int>(p.items_.size());
    // A first choice that a focused control replaces after the loop, wherever it stands. With
    // follow_focus the default button gets no preference, and without a focused control the first
    // focusable item is taken.
    if (it.is_default && !follow_focus && p.focus_ < 0) p.focus_ = static_cast<int>(p.items_.size());
    p.items_.push_back(it);
  }
  if (focused >= 0) p.focus_ = focused;
  if (p.focus_ < 0)
    for (size_t i = 0; i < p.items_.size(); ++i)
      if (p.focusable(i)) {
        p.focus_ = static_cast<int>(i);
        break;
      }
  return p;
}

Overlay TerminalPrompt::render(int screen_rows, int screen_cols) const {
  // The rows inside the frame: each a text and, per cell, whether it is
  // the item with the focus or a field.
  struct Row {
    std::string text;
    // One colour per byte of text; the drawing loop at the end indexes all three together, so they
    // must grow in step.
    std::vector<int8_t> fg, bg;
  };
  std::vector<Row> rows;
  auto plain_row = [](const std::string& t) {
    Row r;
    r.text = t;
    r.fg.assign(t.size(), kBoxFg);
    r.bg.assign(t.size(), kBoxBg);
    return r;
  };
  int cursor_row = -1, cursor_col = -1;
  // Buttons are gathered here and drawn below all other items, whatever their place in the dialog.
  std::vector<size_t> buttons;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    bool focused = static_cast<int>(i) == focus_;
    switch (it.type) {
      case Type::Text:
        for (const std::string& l : lines_of(it.text)) rows.push_back(plain_row(l));
        break;
      case Type::Button: buttons.push_back(i); break;
      case Type::Edit:
      case Type::List: {
        std::string shown = it.secret ? std::string(it.text.size(), '*') : it.text;
        // Room for the limit plus one cell for the cursor, at least 24 and at most 70, so that the
        // brackets still fit in 72. A limit of 40 gives 41 cells, 10 gives 24, and 0, meaning no
        // limit, also gives 24.
        int width = std::max(kFieldWidth, it.limit > 0 ? std::min(it.limit + 1, kMostInner - 2) : 0);
        // Keeps the end of a long text, where typing happens: 30 characters in a field of 24 show
        // the last 23. The last cell thus stays blank for the cursor or the list's arrow.
        if (static_cast<int>(shown.size()) >= width) shown = shown.substr(shown.size() - static_cast<size_t>(width - 1));
        Row r;
        std::string body = shown + std::string(static_cast<size_t>(width) - shown.size(), ' ');
        if (it.type == Type::List) body.back() = '\x19';  // the list's arrow
        r.text = "[" + body + "]";
        r.fg.assign(r.text.size(), kFieldFg);
        r.bg.assign(r.text.size(), focused ? kFocusBg : kFieldBg);
        r.fg.front() = r.fg.back() = kBoxFg;
        r.bg.front() = r.bg.back() = kBoxBg;
        if (focused && it.type == Type::Edit) {
          cursor_row = static_cast<int>(rows.size());
          // Counted from the start of the row's text, with 1 for the bracket; the place of the box
          // on the screen is added once it is known.
          cursor_col = 1 + static_cast<int>(shown.size());
        }
        rows.push_back(r);
        break;
      }
    }
  }
  if (!buttons.empty()) {
    int all = 0;
    for (size_t i : buttons) all += static_cast<int>(button_face(items_[i].text).size()) + 1;
    if (!rows.empty()) rows.push_back(plain_row(""));
    auto add_button = [&](Row& r, size_t i) {
      std::string face = button_face(items_[i].text);
      bool focused = static_cast<int>(i) == focus_;
      if (!r.text.empty()) {
        r.text += ' ';
        r.fg.push_back(kBoxFg);
        r.bg.push_back(kBoxBg);
      }
      r.text += face;
      r.fg.insert(r.fg.end(), face.size(), focused ? kFocusFg : kBoxFg);
      r.bg.insert(r.bg.end(), face.size(), focused ? kFocusBg : kBoxBg);
    };
    // Each button was counted with one blank after it, and the last has none. OK and Cancel take 6
    // + 1 + 10 = 17 cells and share a row; a set wider than 72 gets a row per button.
    if (all - 1 <= kMostInner) {
      Row r;
      for (size_t i : buttons) add_button(r, i);
      rows.push_back(r);
    } else {
      for (size_t i : buttons) {
        Row r;
        add_button(r, i);
        rows.push_back(r);
      }
    }
  }
  int inner = static_cast<int>(caption_.size()) + 2;
  for (const Row& r : rows) inner = std::max(inner, static_cast<int>(r.text.size()));
  // Leaves four columns for the frame and a blank on either side, so on 80 columns inner is at
  // most 76. Longer rows are cut when drawn. The height is not cut to the screen.
  inner = std::min(inner, std::max(1, screen_cols - 4));

  Overlay o;
  o.cols = inner + 4;
  o.rows = static_cast<int>(rows.size()) + 2;
  o.top = std::max(0, (screen_rows - o.rows) / 2);
  o.left = std::max(0, (screen_cols - o.cols) / 2);
  o.cells.assign(static_cast<size_t>(o.rows * o.cols), OverlayCell{U' ', kBoxFg, kBoxBg});
  auto put = [&](int r, int c, char32_t g, int8_t fg = kBoxFg, int8_t bg = kBoxBg) {
    // Cells outside the box are ignored, so callers need no bounds checks of their own.
    if (r < 0 || c < 0 || r >= o.rows || c >= o.cols) return;
    o.cells[static_cast<size_t>(r * o.cols + c)] = OverlayCell{g, fg, bg};
  };
  for (int c = 1; c < o.cols - 1; ++c) {
    put(0, c, U'\u2500');
    put(o.rows - 1, c, U'\u2500');
  }
  for (int r = 1; r < o.rows - 1; ++r) {
    put(r, 0, U'\u2502');
    put(r, o.cols - 1, U'\u2502');
  }
  put(0, 0, U'\u250C');
  put(0, o.cols - 1, U'\u2510');
  put(o.rows - 1, 0, U'\u2514');
  put(o.rows - 1, o.cols - 1, U'\u2518');
  if (!caption_.empty()) {
    // Drawn over the top border, so it must come after it. The cut to inner - 2 leaves room for
    // the two blanks and keeps the corners whole.
    std::string cap = " " + caption_.substr(0, static_cast<size_t>(std::max(0, inner - 2))) + " ";
    int at = (o.cols - static_cast<int>(cap.size())) / 2;
    for (size_t k = 0; k < cap.size(); ++k)
      put(0, at + static_cast<int>(k), cp::ansi_to_unicode(static_cast<uint8_t>(cap[k])));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Buttons stand in the middle, everything else from the left.
    bool centred = !buttons.empty() && r + buttons.size() >= rows.size() && row.text.find("[ ") == 0;
    // Column 2 is the first after the frame and its blank. With an inner width of 30, a button row
    // of 17 starts at 2 + 6 = 8.
    int at = 2 + (centred ? std::max(0, (inner - static_cast<int>(row.text.size())) / 2) : 0);
    for (size_t k = 0; k < row.text.size() && static_cast<int>(k) < inner; ++k) {
      uint8_t b = static_cast<uint8_t>(row.text[k]);
      // The list's arrow is mapped here by hand, as the control code 0x19 stands for it in the row
      // text.
      char32_t g = b == 0x19 ? U'\u2193' : cp::ansi_to_unicode(b);
      put(static_cast<int>(r) + 1, at + static_cast<int>(k), g, row.fg[k], row.bg[k]);
    }
    if (static_cast<int>(r) == cursor_row) {
      // The cursor is in screen coordinates, while the cells are counted from the corner of the
      // box.
      o.cursor_row = o.top + static_cast<int>(r) + 1;
      o.cursor_col = o.left + at + cursor_col;
    }
  }
  return o;
}

void TerminalPrompt::move(int by, bool buttons_only) {
  if (items_.empty()) return;
  int n = static_cast<int>(items_.size());
  // Without a focus the search starts just outside the list, so going forward tries item 0 first
  // and going back tries the last.
  int at = focus_ < 0 ? (by > 0 ? -1 : n) : focus_;
  for (int k = 0; k < n; ++k) {
    // The remainder of a negative number is negative in C++, hence the second step: from 0 back by
    // one among 4 items, -1 becomes 3. After n tries without a match the focus stays where it was.
    at = ((at + by) % n + n) % n;
    if (focusable(static_cast<size_t>(at)) && (!buttons_only || items_[static_cast<size_t>(at)].type == Type::Button)) {
      focus_ = at;
      return;
    }
  }
}

bool TerminalPrompt::press(size_t i) {
  if (i >= items_.size() || items_[i].type != Type::Button) return false;
  pressed_ = static_cast<int>(i);
  return true;
}

bool TerminalPrompt::key(const KeyEvent& e) {
  Item* f = focus_ >= 0 ? &items_[static_cast<size_t>(focus_)] : nullptr;
  // The button marked as default, else the first one, else -1.
  auto default_button = [&]() -> int {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].type == Type::Button && items_[i].is_default) return static_cast<int>(i);
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].type == Type::Button) return static_cast<int>(i);
    return -1;
  };
  switch (e.vk) {
    case win::VK_TAB: move(e.shift ? -1 : 1, false); return false;
    case win::VK_RETURN:
      // A focused button wins over the default one; in a field or list, Enter presses the default.
      if (f && f->type == Type::Button) return press(static_cast<size_t>(focus_));
      return default_button() >= 0 && press(static_cast<size_t>(default_button()));
    case win::VK_ESCAPE: {
      size_t buttons = 0;
      for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].type != Type::Button) continue;
        ++buttons;
        if (items_[i].id == ui::IDCANCEL) return press(i);
      }
      if (buttons == 0) return true;  // nothing to press: the dialog is left to its default
      // With several buttons and no Cancel, as in Yes and No, Esc must not choose an answer. A
      // lone button is pressed.
      if (box_ && buttons != 1) return false;
      return default_button() >= 0 && press(static_cast<size_t>(default_button()));
    }
    case win::VK_UP:
    case win::VK_DOWN:
      if (f && f->type == Type::List && !f->list.empty()) {
        int n = static_cast<int>(f->list.size());
        // The selection stops at both ends and does not wrap. With nothing selected yet, either
        // arrow picks the first entry.
        int s = f->selection < 0 ? 0 : std::clamp(f->selection + (e.vk == win::VK_DOWN ? 1 : -1), 0, n - 1);
        f->selection = s;
        f->text = f->list[static_cast<size_t>(s)];
        f->changed = true;
        return false;
      }
      move(e.vk == win::VK_DOWN ? 1 : -1, false);
      return false;
    case win::VK_LEFT:
    case win::VK_RIGHT:
      // Editing happens at the end of the text, so there is no cursor to move; swallowing the key
      // keeps the focus in the field.
      if (f && f->type == Type::Edit) return false;
      move(e.vk == win::VK_RIGHT ? 1 : -1, true);
      return false;
    case win::VK_BACK:
      if (f && f->type == Type::Edit && !f->text.empty()) {
        f->text.pop_back();
        f->changed = true;
      }
      return false;
    case win::VK_SPACE:
      if (f && f->type == Type::Button) return press(static_cast<size_t>(focus_));
      // Elsewhere a blank is an ordinary character and goes on to the typing code below.
      break;
    default: break;
  }
  uint8_t ch = e.ch;
  if (ch < 0x20 || ch == 0x7F || e.ctrl) return false;
  // In an edit field a plain letter is typed and Alt makes it a shortcut; with the focus elsewhere
  // the letter alone is enough.
  if (f && f->type == Type::Edit && !e.alt) {
    if (f->limit > 0 && static_cast<int>(f->text.size()) >= f->limit) return false;
    f->text += static_cast<char>(ch);
    f->changed = true;
    return false;
  }
  char letter = static_cast<char>(std::toupper(ch));
  // Buttons without a shortcut hold 0, which cannot match because ch is at least 0x20 here.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].type == Type::Button && items_[i].letter == letter) return press(i);
  return false;
}

std::vector<dlg::Step> TerminalPrompt::steps() const {
  std::vector<dlg::Step> out;
  for (const Item& it : items_) {
    // An untouched field gives no step. This matters for a password, whose text was emptied here
    // and must not be reported as a new, empty one.
    if (!it.changed) continue;
    if (it.type == Type::Edit) out.push_back({dlg::Step::Type, it.id, 0, it.text});
    if (it.type == Type::List) out.push_back({dlg::Step::Select, it.id, it.selection, {}});
  }
  // The click comes last, so that the dialog has the new values when its button is pressed.
  if (pressed_ >= 0) out.push_back({dlg::Step::Click, items_[static_cast<size_t>(pressed_)].id, 0, {}});
  return out;
}

}  // namespace qn::face
