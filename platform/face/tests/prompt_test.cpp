// Boxes and dialogs on the terminal: what they show and what their keys
// do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/win.h"
#include "qn/face/prompt.h"

using namespace qn;
using namespace qn::face;

namespace {

// A key known by its virtual key alone; no character is set, so the prompt must act on vk.
KeyEvent vk(uint8_t v, bool shift = false) {
  KeyEvent e;
  e.vk = v;
  e.shift = shift;
  return e;
}

// A key known by its character alone, as for button letters and typed text; vk keeps its default.
KeyEvent ch(char c) {
  KeyEvent e;
  e.ch = static_cast<uint8_t>(c);
  return e;
}

// The box's rows as text.
std::vector<std::string> rows_of(const Overlay& o) {
  std::vector<std::string> rows;
  for (int r = 0; r < o.rows; ++r) {
    std::string row;
    for (int c = 0; c < o.cols; ++c) {
      // Cells lie row after row, so row r starts at r * cols. A glyph outside ASCII becomes one
      // '#', which keeps one char per cell and the columns in line.
      char32_t g = o.cells[static_cast<size_t>(r * o.cols + c)].glyph;
      row += g < 0x80 ? static_cast<char>(g) : '#';
    }
    rows.push_back(row);
  }
  return rows;
}

// Looks within single rows, so text that the box wraps is not found as a whole.
bool shows(const Overlay& o, const std::string& text) {
  for (const std::string& r : rows_of(o))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(TerminalPrompt, ABoxsKeysGiveItsAnswers) {
  struct Case {
    unsigned style;
    // Focus starts on the default button and wraps at both ends: in a Retry/Cancel box Shift+Tab
    // goes from Retry to Cancel, and a second one back to Retry. A letter that fits no button,
    // such as z in a Yes/No box, leaves the box open.
    std::vector<KeyEvent> keys;
    int answer;  // 0: still open
  } cases[] = {
      {ui::MB_OK, {vk(win::VK_RETURN)}, ui::IDOK},
      {ui::MB_OK, {vk(win::VK_ESCAPE)}, ui::IDOK},
      {ui::MB_OKCANCEL, {vk(win::VK_RETURN)}, ui::IDOK},
      {ui::MB_OKCANCEL, {vk(win::VK_ESCAPE)}, ui::IDCANCEL},
      {ui::MB_OKCANCEL, {vk(win::VK_TAB), vk(win::VK_RETURN)}, ui::IDCANCEL},
      {ui::MB_OKCANCEL, {vk(win::VK_RIGHT), vk(win::VK_LEFT), vk(win::VK_SPACE)}, ui::IDOK},
      {ui::MB_OKCANCEL, {ch('c')}, ui::IDCANCEL},
      {ui::MB_YESNO | ui::MB_DEFBUTTON2, {vk(win::VK_RETURN)}, ui::IDNO},
      {ui::MB_YESNO, {vk(win::VK_ESCAPE)}, 0},
      {ui::MB_YESNO, {ch('z'), ch('N')}, ui::IDNO},
      {ui::MB_RETRYCANCEL, {vk(win::VK_TAB, true), vk(win::VK_RETURN)}, ui::IDCANCEL},
      {ui::MB_RETRYCANCEL, {vk(win::VK_TAB, true), vk(win::VK_TAB, true), vk(win::VK_RETURN)}, ui::IDRETRY},
      {ui::MB_ABORTRETRYIGNORE, {ch('i')}, ui::IDIGNORE},
  };
  for (const Case& c : cases) {
    ui::Box box;
    box.text = "Something happened";
    box.caption = "Caption";
    box.style = c.style;
    TerminalPrompt p = TerminalPrompt::for_box(box);
    bool done = false;
    // Keys stop once key() returns true, and only then is answer() read; a box still open counts
    // as 0.
    for (const KeyEvent& e : c.keys)
      if (!done) done = p.key(e);
    EXPECT_EQ(done ? p.answer() : 0, c.answer) << c.style << " after " << c.keys.size() << " keys";
  }
}

TEST(TerminalPrompt, ABoxShowsItsCaptionItsLinesAndItsButtonsCentredOnTheScreen) {
  ui::Box box;
  box.caption = "Quarn Current NON-Zero Statistics";
  // "Records:" fills 8 columns, so its tab runs to 16 with 8 spaces. "Lines:" ends at 6, so its
  // two tabs go to 8 and then 16, 10 spaces in all. The 100 x's cannot fit in 80 columns and force
  // a wrap.
  box.text = "Records:\t12\nLines:\t\t3\n" + std::string(100, 'x');
  box.style = ui::MB_OKCANCEL;
  Overlay o = TerminalPrompt::for_box(box).render(25, 80);
  std::vector<std::string> rows = rows_of(o);
  // The caption, two short lines, at least two rows of x's and the buttons make six. It is an
  // ASSERT because rows.front() needs a row to exist.
  ASSERT_GE(rows.size(), 6u);
  EXPECT_NE(rows.front().find(" Quarn Current NON-Zero Statistics "), std::string::npos) << rows.front();
  EXPECT_TRUE(shows(o, "Records:        12")) << "tabs to multiples of eight";
  EXPECT_TRUE(shows(o, "Lines:          3"));
  EXPECT_TRUE(shows(o, "[ OK ] [ Cancel ]"));
  EXPECT_LE(o.cols, 80) << "a long line is wrapped";
  // The division rounds down, so an odd spare column falls to the right of the box.
  EXPECT_EQ(o.left, (80 - o.cols) / 2);
  EXPECT_EQ(o.top, (25 - o.rows) / 2);
  EXPECT_EQ(o.cursor_row, -1) << "no entry field, no cursor";
}

TEST(TerminalPrompt, ADialogsFieldsAreEditedAndItsButtonPressed) {
  dlg::View v;
  v.caption = "Data Render Delay";
  // The order here is the Tab order, with the label passed over. The combo box holds at most 3
  // characters, and the list starts at index 0 of its three items.
  v.fields = {
      {101, dlg::Kind::Label, "Delay in milliseconds:", {}, dlg::CB_ERR, 0},
      {102, dlg::Kind::Combo, "0", {}, dlg::CB_ERR, 3},
      {103, dlg::Kind::DropList, "one", {"one", "two", "three"}, 0, 0},
      {1, dlg::Kind::DefaultButton, "OK", {}, dlg::CB_ERR, 0},
      {2, dlg::Kind::Button, "Cancel", {}, dlg::CB_ERR, 0},
  };
  TerminalPrompt p = TerminalPrompt::for_dialog(v);
  Overlay o = p.render(25, 80);
  EXPECT_TRUE(shows(o, "Delay in milliseconds:"));
  EXPECT_TRUE(shows(o, "[ OK ] [ Cancel ]"));
  // From the default button past Cancel to the entry field.
  EXPECT_FALSE(p.key(vk(win::VK_TAB)));
  // Wraps from Cancel, the last field, to the combo box.
  EXPECT_FALSE(p.key(vk(win::VK_TAB)));
  // Removes the initial 0, which leaves all three places free for the digits.
  EXPECT_FALSE(p.key(vk(win::VK_BACK)));
  for (char c : std::string("2500")) EXPECT_FALSE(p.key(ch(c))) << "letters are text in an entry field";
  o = p.render(25, 80);
  EXPECT_TRUE(shows(o, "[250 ")) << "the field takes at most its limit";
  EXPECT_GE(o.cursor_row, 0) << "the cursor stands in the field";
  EXPECT_FALSE(p.key(vk(win::VK_TAB)));
  // The list has the focus now, and two Downs take its selection from 0 to 2.
  EXPECT_FALSE(p.key(vk(win::VK_DOWN)));
  EXPECT_FALSE(p.key(vk(win::VK_DOWN)));
  EXPECT_TRUE(p.key(vk(win::VK_RETURN))) << "Enter in a field presses the default button";
  // The changed fields come first, in field order, and the click last, so the dialog has its
  // values before the button is pressed. The label and Cancel give no step.
  std::vector<dlg::Step> steps = p.steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].op, dlg::Step::Type);
  EXPECT_EQ(steps[0].text, "250");
  EXPECT_EQ(steps[1].op, dlg::Step::Select);
  EXPECT_EQ(steps[1].index, 2);
  EXPECT_EQ(steps[2].op, dlg::Step::Click);
  EXPECT_EQ(steps[2].id, 1);
}

// What is typed into a password field is drawn as asterisks and reaches
// the dialog only as its Type step.
TEST(TerminalPrompt, APasswordIsDrawnAsAsterisks) {
  dlg::View v;
  v.caption = "Interrupt";
  dlg::Field pw;
  pw.id = 24905;
  pw.kind = dlg::Kind::Edit;
  pw.text = "kept";  // what a presenter is given is not shown either
  // This style is what marks the edit field as a password.
  pw.style = dlg::ES_PASSWORD;
  pw.limit = 20;
  dlg::Field ok;
  ok.id = 1;
  ok.kind = dlg::Kind::DefaultButton;
  ok.text = "OK";
  v.fields = {pw, ok};
  TerminalPrompt p = TerminalPrompt::for_dialog(v);
  EXPECT_FALSE(shows(p.render(25, 80), "kept"));
  // Focus starts on OK, the last field, so one Tab wraps to the password.
  EXPECT_FALSE(p.key(vk(win::VK_TAB)));
  for (char c : std::string("s3cret")) EXPECT_FALSE(p.key(ch(c)));
  const Overlay o = p.render(25, 80);
  EXPECT_TRUE(shows(o, "[******"));
  EXPECT_FALSE(shows(o, "s3cret"));
  EXPECT_TRUE(p.key(vk(win::VK_RETURN)));
  ASSERT_FALSE(p.steps().empty());
  // The step holds only what was typed, without the "kept" that the field was given.
  EXPECT_EQ(p.steps()[0].text, "s3cret");
}

TEST(TerminalPrompt, EscInADialogPressesCancelOrElseTheDefaultButton) {
  struct Case {
    std::vector<dlg::Field> fields;
    // The id expected in the Click step. The first dialog has no Cancel, so Esc falls to its
    // default button, 1; the second has one with id 2.
    uint16_t pressed;
  } cases[] = {
      {{{1, dlg::Kind::DefaultButton, "&Continue", {}, dlg::CB_ERR, 0},
        {20492, dlg::Kind::Button, "&Kill Execution", {}, dlg::CB_ERR, 0}},
       1},
      {{{1, dlg::Kind::DefaultButton, "OK", {}, dlg::CB_ERR, 0}, {2, dlg::Kind::Button, "Cancel", {}, dlg::CB_ERR, 0}},
       2},
  };
  for (const Case& c : cases) {
    dlg::View v;
    v.caption = "QUARN Interrupted";
    v.fields = c.fields;
    TerminalPrompt p = TerminalPrompt::for_dialog(v);
    // key() must report the dialog finished before its steps are read.
    ASSERT_TRUE(p.key(vk(win::VK_ESCAPE)));
    // No field was edited, so the click is the only step.
    ASSERT_EQ(p.steps().size(), 1u);
    EXPECT_EQ(p.steps()[0].id, c.pressed);
  }
}
