// Modal dialogs from templates: the steps played, the default button when
// nobody answers, and the buttons QUARN_DIALOGS names for the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qn/dialog.h"
#include "qn/msgbox.h"

using namespace qn;

namespace {

// The templates ASK, INNER and OUTER share these controls. Button 1 is the default, and 9 is the
// button on which proc leaves the dialog open.
const dlg::Control kControls[] = {
    {1, dlg::Kind::DefaultButton, "&OK"},
    {2, dlg::Kind::Button, "&Cancel"},
    {7, dlg::Kind::Button, "&Other"},
    {9, dlg::Kind::Button, "&Ignored"},
    {10, dlg::Kind::Combo, nullptr},
};
const dlg::Template kTemplates[] = {{"ASK", "Asking", kControls, std::size(kControls)}};
// This table and inner_table both register under TESTMOD, so a look-up in that module has to reach
// the templates of either.
const dlg::TemplateTable table("TESTMOD", kTemplates);

std::vector<std::string> seen;

// Records the opening argument, then each command as "id/code text" with the combo box's text at
// that moment. Id 10 must not end the dialog: the combo box's own notices arrive as WM_COMMAND
// too, and the first pick would close it.
int32_t proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    dlg::combo_add(d, 10, "alpha");
    dlg::combo_add(d, 10, "beta");
    dlg::combo_limit(d, 10, 3);
    seen.push_back("init " + std::to_string(lparam));
    return 1;
  }
  if (message == win::WM_COMMAND) {
    seen.push_back("command " + std::to_string(wparam) + "/" + std::to_string(lparam >> 16) + " " +
                   dlg::item_text(d, 10));
    if (wparam != 9 && wparam != 10) dlg::end_dialog(d, wparam);
    return 1;
  }
  return 0;
}

}  // namespace

TEST(Dialog, StepsArePlayedAndTheDefaultButtonAnswersWhenNoneAreLeft) {
  ui::set_quiet(true);
  using dlg::Step;
  // Select takes index 1, "beta". Typing replaces it and stops at the limit of 3, leaving "gam",
  // and button 9 keeps the dialog open. With no step left, the default button sends the last
  // command, 1.
  dlg::push_script({Step{Step::Select, 10, 1, {}}, Step{Step::Type, 10, 0, "gamma"}, Step{Step::Click, 9, 0, {}}});
  EXPECT_EQ(dlg::dialog_box("testmod", "ask", 0, &proc, 42), 1) << "names are found without regard to case";
  EXPECT_EQ(seen, (std::vector<std::string>{"init 42", "command 10/1 beta", "command 10/5 gam", "command 9/0 gam",
                                            "command 1/0 gam"}));
  EXPECT_TRUE(dlg::shown().back().scripted);
  EXPECT_EQ(dlg::shown().back().caption, "Asking");
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "NOSUCH", 0, &proc, 0), -1);
  EXPECT_EQ(dlg::current(), 0);
}

TEST(Dialog, TheProgramsAnswersComeFromTheEnvironmentOnePerDialog) {
  ui::set_quiet(true);
  // Each dialog uses up one id of the list, and the space after the comma does no harm: 7, then 2.
  // The third dialog finds none left and gets the default button, 1.
  setenv("QUARN_DIALOGS", "7, 2", 1);
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "ASK", 0, &proc, 0), 7);
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "ASK", 0, &proc, 0), 2);
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "ASK", 0, &proc, 0), 1);
  EXPECT_FALSE(dlg::shown().back().scripted);
}

TEST(Dialog, TheFacesAnswerComesAfterTheScriptAndIsAskedAgainWhileTheDialogStaysOpen) {
  ui::set_quiet(true);
  seen.clear();
  static int asked;
  // Set apart from the declaration, so that the count starts at 0 again if the test is repeated in
  // one process.
  asked = 0;
  dlg::set_presenter([](const dlg::View& v, std::vector<dlg::Step>* steps) {
    EXPECT_EQ(v.caption, "Asking");
    EXPECT_EQ(v.fields.size(), 5u);
    // First a button that leaves the dialog open, then an edit and Other.
    if (++asked == 1)
      *steps = {{dlg::Step::Click, 9, 0, {}}};
    else
      *steps = {{dlg::Step::Type, 10, 0, "xy"}, {dlg::Step::Click, 7, 0, {}}};
    return true;
  });
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "ASK", 0, &proc, 0), 7);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"init 0", "command 9/0 ", "command 10/5 xy", "command 7/0 xy"}));

  // A face that cannot ask leaves the default button to answer.
  dlg::set_presenter([](const dlg::View&, std::vector<dlg::Step>*) { return false; });
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "ASK", 0, &proc, 0), 1);
  dlg::set_presenter(nullptr);
}

TEST(MessageBox, TheFacesAnswerComesAfterAScriptedOneAndBeforeTheDefault) {
  ui::set_quiet(true);
  // A result of 0 means that the presenter gives no answer, and the box falls back to its default
  // button. For "not me" that is No, the second button, because of MB_DEFBUTTON2.
  ui::set_box_presenter([](const ui::Box& b) { return b.text == "ask me" ? int(ui::IDCANCEL) : 0; });
  ui::push_answer(ui::IDRETRY);
  EXPECT_EQ(ui::message_box(0, "ask me", "C", ui::MB_OKCANCEL), ui::IDRETRY) << "scripted first";
  EXPECT_EQ(ui::message_box(0, "ask me", "C", ui::MB_OKCANCEL), ui::IDCANCEL);
  EXPECT_TRUE(ui::boxes().back().asked);
  EXPECT_EQ(ui::message_box(0, "not me", "C", ui::MB_YESNO | ui::MB_DEFBUTTON2), ui::IDNO) << "the default";
  EXPECT_FALSE(ui::boxes().back().asked);
  ui::set_box_presenter(nullptr);
}

namespace {

// What each dialog hears of its activation, by caption: "+" active, "-"
// inactive, the other window named by its caption.
std::vector<std::string> activations;
// Serves both the outer and the inner dialog and tells them apart by caption. On WM_ACTIVATE
// lparam is the other window, or 0 when there is none, and then no second name is added.
int32_t activation_proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  const std::string me = win::text_of(d);
  if (message == win::WM_ACTIVATE)
    activations.push_back(me + (wparam == win::WA_INACTIVE ? " -" : " +") +
                          (lparam ? " " + win::text_of(win::hwnd(lparam)) : std::string()));
  if (message == win::WM_COMMAND && wparam == 7) {
    // The inner dialog, opened from the outer one.
    dlg::push_script({dlg::Step{dlg::Step::Click, 1, 0, {}}});
    // This call returns when the inner dialog has ended, in the middle of the outer one's first
    // step. The inner dialog plays the script pushed just above; the outer one's second step, the
    // click on 1, waits and ends it afterwards.
    dlg::dialog_box("TESTMOD", "INNER", d, &activation_proc, 0);
    return 1;
  }
  if (message == win::WM_COMMAND && wparam == 1) dlg::end_dialog(d, 1);
  return 0;
}

const dlg::Template kInner[] = {{"INNER", "Inner", kControls, std::size(kControls)},
                                {"OUTER", "Outer", kControls, std::size(kControls)}};
const dlg::TemplateTable inner_table("TESTMOD", kInner);

}  // namespace

TEST(Dialog, ADialogHearsItIsActiveWhenItOpensAndInactiveWhenItClosesOrIsCovered) {
  ui::set_quiet(true);
  activations.clear();
  dlg::push_script({dlg::Step{dlg::Step::Click, 7, 0, {}}, dlg::Step{dlg::Step::Click, 1, 0, {}}});
  EXPECT_EQ(dlg::dialog_box("TESTMOD", "OUTER", 0, &activation_proc, 0), 1);
  // Opening Inner is heard by Outer first ("Outer - Inner") and then by Inner ("Inner + Outer").
  // When Inner closes, Outer becomes active again with no other window named.
  EXPECT_EQ(activations, (std::vector<std::string>{"Outer +", "Outer - Inner", "Inner + Outer", "Inner - Outer",
                                                   "Outer +", "Outer -"}));

  activations.clear();
  win::hwnd m = dlg::create_dialog("TESTMOD", "OUTER", 0, &activation_proc, 0);
  ASSERT_NE(m, 0);
  EXPECT_EQ(activations, (std::vector<std::string>{"Outer +"}));
  dlg::destroy_dialog(m);
  EXPECT_EQ(activations, (std::vector<std::string>{"Outer +", "Outer -"}));
}
