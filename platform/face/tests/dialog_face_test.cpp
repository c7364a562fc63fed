// Dialogs laid out from their dialog units: how each kind of control is
// drawn, what the keys do in it, and a box larger than the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/codepage.h"
#include "qn/face/dialog_face.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::face;
using dlg::Kind;

namespace {

KeyEvent vk(uint8_t v, bool shift = false, bool alt = false) {
  KeyEvent e;
  e.vk = v;
  e.shift = shift;
  e.alt = alt;
  return e;
}

KeyEvent ch(char c, bool alt = false) {
  KeyEvent e;
  e.ch = static_cast<uint8_t>(c);
  e.alt = alt;
  return e;
}

dlg::Field field(uint16_t id, Kind kind, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
  dlg::Field f;
  f.id = id;
  f.kind = kind;
  f.text = text ? text : "";
  f.rect = win::Rect{x, y, x + cx, y + cy};
  f.placed = true;
  f.style = style | win::WS_VISIBLE;
  return f;
}

constexpr uint32_t kStop = win::WS_TABSTOP;

// A dialog of every kind of control, 160 by 96 units (40 by 12 cells).
dlg::View every_kind() {
  dlg::View v;
  v.caption = "Kinds";
  v.cx = 160;
  v.cy = 96;
  v.fields = {
      field(10, Kind::Label, "&Name:", 4, 8, 40, 8),
      field(11, Kind::Edit, "abc", 48, 8, 60, 8, kStop),
      field(12, Kind::Combo, "red", 48, 16, 60, 40, kStop),
      field(13, Kind::GroupBox, "Size", 4, 24, 100, 24, win::WS_GROUP),
      field(14, Kind::Radio, "&Small", 8, 32, 40, 8, kStop | win::WS_GROUP),
      field(15, Kind::Radio, "&Large", 56, 32, 40, 8),
      field(16, Kind::Check, "&Keep", 112, 32, 40, 8, kStop | win::WS_GROUP),
      field(17, Kind::ListBox, nullptr, 112, 48, 40, 16, kStop | dlg::LBS_MULTIPLESEL),
      field(18, Kind::Button, "&Help", 4, 80, 40, 8, kStop),
      field(19, Kind::Edit, "hidden", 48, 64, 40, 8, kStop),
      field(1, Kind::DefaultButton, "OK", 60, 80, 40, 8, kStop),
      field(2, Kind::Button, "Cancel", 112, 80, 40, 8, kStop),
  };
  v.fields[2].items = {"red", "green", "blue"};
  v.fields[2].selection = 0;
  v.fields[4].checked = 1;
  v.fields[7].items = {"a", "b", "c", "d"};
  v.fields[8].enabled = false;
  v.fields[9].visible = false;
  v.fields[1].focused = true;
  return v;
}

// The overlay's rows as text.
std::vector<std::string> rows_of(const Overlay& o) {
  std::vector<std::string> out;
  for (int r = 0; r < o.rows; ++r) {
    std::string line;
    for (int c = 0; c < o.cols; ++c) line += cp::utf8(o.cells[static_cast<size_t>(r * o.cols + c)].glyph);
    out.push_back(line);
  }
  return out;
}

// The characters of a text (UTF-8).
size_t chars(const std::string& t) {
  size_t n = 0;
  for (char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The text at a place inside the box (its inner row and column).
std::string at(const Overlay& o, int row, int col, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; ++k)
    s += cp::utf8(o.cells[static_cast<size_t>((1 + row) * o.cols + 1 + col + static_cast<int>(k))].glyph);
  return s;
}

}  // namespace

TEST(DialogFace, EachKindOfControlIsDrawnAtItsDialogUnits) {
  DialogFace d(every_kind());
  const Overlay o = d.render(25, 80);
  ASSERT_EQ(o.rows, 14);
  ASSERT_EQ(o.cols, 42);
  EXPECT_EQ(o.top, (25 - 14) / 2);
  EXPECT_EQ(o.left, (80 - 42) / 2);
  const std::vector<std::string> rows = rows_of(o);
  EXPECT_NE(rows[0].find(" Kinds "), std::string::npos) << "the caption in the top edge";
  struct Case {
    int row, col;
    const char* text;
  } cases[] = {
      {1, 1, "Name:"},      {1, 12, "abc"},      {2, 12, "red"},     {2, 26, "\u2193"},
      {3, 1, "\u250C Size "}, {4, 2, "(*) Small"}, {4, 14, "( ) Large"}, {4, 28, "[ ] Keep"},
      {6, 28, "a"},         {7, 28, "b"},        {10, 2, "[ Help ]"}, {10, 17, "[>OK<]"},
      {10, 28, "[ Cancel ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(at(o, c.row, c.col, chars(c.text)), c.text) << c.text;
  for (const std::string& r : rows) EXPECT_EQ(r.find("hidden"), std::string::npos) << "a hidden control is not drawn";
  // The disabled button is dim.
  EXPECT_EQ(o.cells[static_cast<size_t>(11 * o.cols + 3)].fg, 8);
  // The cursor stands after the edit's text.
  EXPECT_EQ(o.cursor_row, o.top + 2);
  EXPECT_EQ(o.cursor_col, o.left + 1 + 12 + 3);
}

TEST(DialogFace, KeysMoveTheFocusEditToggleAndPress) {
  DialogFace d(every_kind());
  EXPECT_EQ(d.focus_id(), 11) << "the focus starts where the dialog has it";
  struct Step {
    KeyEvent key;
    uint16_t focus;
  } walk[] = {
      {vk(win::VK_TAB), 12},  {vk(win::VK_TAB), 14},        {vk(win::VK_RIGHT), 15},
      {vk(win::VK_TAB), 16},  {vk(win::VK_TAB), 17},        {vk(win::VK_TAB), 1},  // past the disabled Help
      {vk(win::VK_TAB), 2},   {vk(win::VK_TAB), 11},        {vk(win::VK_TAB, true), 2},
      {ch('k', true), 16},    {ch('n', true), 11},  // a label's letter: the control after it
  };
  for (const Step& s : walk) {
    EXPECT_FALSE(d.key(s.key));
    EXPECT_EQ(d.focus_id(), s.focus);
  }
  // Alt+K ticked Keep on the way; the arrows checked Large.
  for (char c : std::string("de")) EXPECT_FALSE(d.key(ch(c)));
  EXPECT_FALSE(d.key(vk(win::VK_TAB)));  // to the combo box
  EXPECT_FALSE(d.key(vk(win::VK_DOWN, false, true))) << "Alt+Down opens the list";
  EXPECT_EQ(at(d.render(25, 80), 4, 12, 5), "green") << "the list under the field";
  EXPECT_FALSE(d.key(vk(win::VK_DOWN)));
  EXPECT_FALSE(d.key(vk(win::VK_DOWN)));
  EXPECT_FALSE(d.key(vk(win::VK_RETURN))) << "Enter closes the list";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.key(vk(win::VK_TAB)));
  ASSERT_EQ(d.focus_id(), 17);
  EXPECT_FALSE(d.key(vk(win::VK_DOWN)));
  EXPECT_FALSE(d.key(vk(win::VK_DOWN)));
  EXPECT_FALSE(d.key(ch(' '))) << "Space selects in a multiple list";
  EXPECT_EQ(at(d.render(25, 80), 7, 28, 1), "c") << "the list scrolled to its caret";
  EXPECT_TRUE(d.key(vk(win::VK_RETURN))) << "Enter presses the default button";
  const std::vector<dlg::Step> steps = d.steps();
  std::string seen;
  for (const dlg::Step& s : steps) seen += std::to_string(s.op) + ":" + std::to_string(s.id) + " ";
  ASSERT_EQ(steps.size(), 6u) << seen;
  EXPECT_EQ(steps[0].op, dlg::Step::Type);
  EXPECT_EQ(steps[0].text, "abcde");
  EXPECT_EQ(steps[1].op, dlg::Step::Select);
  EXPECT_EQ(steps[1].index, 2);
  EXPECT_EQ(steps[2].op, dlg::Step::Check);
  EXPECT_EQ(steps[2].id, 15);
  EXPECT_EQ(steps[3].op, dlg::Step::Check);
  EXPECT_EQ(steps[3].id, 16);
  EXPECT_EQ(steps[4].op, dlg::Step::SelectMany);
  EXPECT_EQ(steps[4].indexes, std::vector<int>{2});
  EXPECT_EQ(steps[5].op, dlg::Step::Click);
  EXPECT_EQ(steps[5].id, 1);
}

TEST(DialogFace, EscF1AndTheDefaultAnswer) {
  struct Case {
    bool with_cancel;
    KeyEvent key;
    dlg::Step::Op op;
    uint16_t id;
    int index;
  } cases[] = {
      {true, vk(win::VK_ESCAPE), dlg::Step::Click, 2, 0},
      {false, vk(win::VK_ESCAPE), dlg::Step::Click, 1, 0},  // no Cancel: the default button
      {true, vk(win::VK_F1), dlg::Step::Key, 11, win::VK_F1},  // to the dialog's loop, where the focus is
  };
  for (const Case& c : cases) {
    dlg::View v = every_kind();
    if (!c.with_cancel) v.fields.pop_back();
    DialogFace d(v);
    ASSERT_TRUE(d.key(c.key));
    const std::vector<dlg::Step> steps = d.steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].op, c.op);
    EXPECT_EQ(steps[0].id, c.id);
    EXPECT_EQ(steps[0].index, c.index);
  }
}

// A list box that notifies its dialog ends the round when an arrow moves
// its selection, so the dialog hears of it before the next key (and can
// enable the OK it keeps disabled until then); a list that does not
// notify keeps the round going.
TEST(DialogFace, ANotifyingListEndsTheRoundOnANewSelection) {
  for (bool notify : {true, false}) {
    dlg::View v;
    v.caption = "Pick";
    v.cx = 120;
    v.cy = 64;
    v.fields = {field(7, Kind::ListBox, nullptr, 4, 4, 60, 40, kStop | (notify ? uint32_t(dlg::LBS_NOTIFY) : 0u)),
                field(1, Kind::DefaultButton, "OK", 72, 4, 40, 14, kStop), field(2, Kind::Button, "Cancel", 72, 24, 40, 14, kStop)};
    v.fields[0].items = {"SALES", "REPORT"};
    v.fields[1].enabled = false;
    DialogFace d(v);
    EXPECT_EQ(d.focus_id(), 7);
    EXPECT_EQ(d.key(vk(win::VK_DOWN)), notify);
    const std::vector<dlg::Step> steps = d.steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].op, dlg::Step::Select);
    EXPECT_EQ(steps[0].index, 0);
    // Up at the top moves nothing: the round goes on.
    EXPECT_FALSE(d.key(vk(win::VK_UP)));
  }
}

TEST(DialogFace, ALargerBoxIsClippedWithTheFocusInView) {
  dlg::View v = every_kind();
  v.fields[1].focused = false;
  v.fields[11].focused = true;  // Cancel, at the bottom right
  DialogFace d(v);
  const Overlay o = d.render(8, 30);
  EXPECT_EQ(o.top, 0);
  EXPECT_EQ(o.left, 0);
  EXPECT_EQ(o.rows, 8);
  EXPECT_EQ(o.cols, 30);
  bool cancel = false;
  for (const std::string& r : rows_of(o)) cancel = cancel || r.find("[ Cancel") != std::string::npos;
  EXPECT_TRUE(cancel) << "the focused control is in view";
  // A control outside the dialog is cut at its edge.
  v.fields.push_back(field(30, Kind::Label, "far away", 150, 90, 80, 8));
  const Overlay wide = DialogFace(v).render(25, 80);
  for (const std::string& r : rows_of(wide)) EXPECT_EQ(r.find("far away"), std::string::npos);
  EXPECT_EQ(wide.cols, 42);
}
