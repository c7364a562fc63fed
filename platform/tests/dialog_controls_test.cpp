// Dialog controls as the framework libraries drive them: templates found
// by number and name, focus over hidden and disabled controls, a password
// edit that nothing shows, list and combo box messages, check boxes and
// radio buttons, a subclassed edit, the message-filter hook that turns F1
// into the help command in dialogs and message boxes, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/dialog.h"
#include "qn/mem.h"
#include "qn/modal_keys.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;
using dlg::Kind;
using dlg::Step;

namespace {

// Element i of an array of little-endian words (or double words) a routine
// filled.
[[maybe_unused]] uint32_t word(const uint8_t* p, size_t i) { return uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8; }
// The low word comes first, and i counts double words, so element i starts at byte 4 * i: the
// bytes 78 56 34 12 read as 0x12345678.
[[maybe_unused]] uint32_t dword(const uint8_t* p, size_t i) { return word(p, 2 * i) | word(p, 2 * i + 1) << 16; }

constexpr uint32_t kEdit = win::WS_VISIBLE | win::WS_TABSTOP | win::WS_GROUP;

// Shaped like the server settings dialog: edits and combo boxes paired in
// one place, one of each pair shown; a password edit.
const dlg::Control kServer[] = {
    {24915, Kind::Label, "Database Type:", 7, 7, 60, 8, win::WS_VISIBLE},
    {24914, Kind::DropList, nullptr, 70, 5, 80, 50, kEdit},
    {24916, Kind::Edit, nullptr, 70, 5, 80, 12, kEdit | dlg::ES_READONLY},
    {24906, Kind::Label, "Server Name:", 7, 23, 60, 8, win::WS_VISIBLE},
    {24905, Kind::Edit, nullptr, 70, 21, 80, 12, kEdit},
    {24912, Kind::Combo, nullptr, 70, 21, 80, 50, kEdit},
    {24911, Kind::Label, "Source:", 7, 39, 60, 8, win::WS_VISIBLE},
    {24913, Kind::Edit, nullptr, 70, 37, 80, 12, kEdit},
    {24910, Kind::Combo, nullptr, 70, 37, 80, 50, kEdit},
    {24907, Kind::Label, "Database:", 7, 55, 60, 8, win::WS_VISIBLE},
    {24904, Kind::Edit, nullptr, 70, 53, 80, 12, kEdit},
    {24908, Kind::Label, "User Id:", 7, 71, 60, 8, win::WS_VISIBLE},
    {24901, Kind::Edit, nullptr, 70, 69, 80, 12, kEdit},
    {24909, Kind::Label, "Password:", 7, 87, 60, 8, win::WS_VISIBLE},
    {24902, Kind::Edit, nullptr, 70, 85, 80, 12, kEdit | dlg::ES_PASSWORD},
    {1, Kind::DefaultButton, "OK", 30, 140, 40, 14, kEdit},
    {2, Kind::Button, "Cancel", 90, 140, 40, 14, kEdit},
};

// WS_GROUP on 101 and next on 104 makes the radio buttons 101 to 103 one group and keeps the check
// box out of it. List box 200 takes several selections and 201 takes one, so the same message can
// give them different results.
const dlg::Control kLists[] = {
    {1, Kind::DefaultButton, "OK"},
    {2, Kind::Button, "Cancel"},
    {200, Kind::ListBox, nullptr, 0, 0, 0, 0, win::WS_VISIBLE | win::WS_TABSTOP | dlg::LBS_NOTIFY | dlg::LBS_MULTIPLESEL},
    {201, Kind::ListBox, nullptr},
    {202, Kind::Combo, nullptr},
    {101, Kind::Radio, "One", 0, 0, 0, 0, win::WS_VISIBLE | win::WS_TABSTOP | win::WS_GROUP},
    {102, Kind::Radio, "Two", 0, 0, 0, 0, win::WS_VISIBLE},
    {103, Kind::Radio, "Three", 0, 0, 0, 0, win::WS_VISIBLE},
    {104, Kind::Check, "Tick", 0, 0, 0, 0, win::WS_VISIBLE | win::WS_TABSTOP | win::WS_GROUP},
    {300, Kind::Edit, nullptr},
};

const dlg::Template kTemplates[] = {
    {"SERVERSET", "Server Settings", kServer, std::size(kServer), 24900, 158, 161, "MS Sans Serif", 8},
    {"LISTS", "Lists", kLists, std::size(kLists), 30},
};
// Constructing this object is what makes the templates known under the module name CTLMOD; the
// dialog calls find them by that name, and the variable itself is not used again.
const dlg::TemplateTable table("CTLMOD", kTemplates);

// Both dialog procedures append here and nothing empties it between tests, so a test that compares
// it clears it first.
std::vector<std::string> notes;  // what the dialog procedure was told

// Sets the dialog up on WM_INITDIALOG, before a step is played, and ends it on a click of OK or
// Cancel. Hiding 24914, 24905 and 24910 and disabling 24901 leaves seven stops for Tab, in
// template order: 24916, 24912, 24913, 24904, 24902, 1, 2.
int32_t server_proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    // A ZRA server: the kind shown fixed, the server combo box, the
    // source edit; the user id is given and cannot be changed.
    dlg::show_item(d, 24914, false);
    dlg::show_item(d, 24905, false);
    dlg::show_item(d, 24910, false);
    dlg::set_item_text(d, 24905, "kept");
    dlg::set_item_text(d, 24916, "ZRA");
    dlg::set_item_text(d, 24901, "admin");
    dlg::enable_item(d, 24901, false);
    dlg::send_item(d, 24902, dlg::EM_LIMITTEXT, 20, 0);
    return 1;
  }
  if (message == win::WM_COMMAND && (wparam == 1 || wparam == 2) && (lparam >> 16) == dlg::BN_CLICKED) {
    // Just the length is noted, which keeps the password itself out of notes and out of a failure
    // message that prints them. The text is read before end_dialog, while the edit still exists.
    notes.push_back("password " + std::to_string(dlg::item_text(d, 24902).size()));
    dlg::end_dialog(d, wparam);
  }
  return 0;
}

// Notes each WM_COMMAND as "id/code", with the code from the high word of lparam: a double click
// in list 201 leaves "201/1" and then "201/2". Ids 1 and 2 also end the dialog with the id as its
// result, whatever the code.
int32_t list_proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    for (const char* s : {"a", "b", "c", "d"}) dlg::list_add(d, 200, s);
    for (const char* s : {"north", "south"}) dlg::list_add(d, 201, s);
    // "betamax" has to stand before "beta": a prefix search for "BETA" then stops at index 0,
    // while an exact search must go on to index 1.
    for (const char* s : {"betamax", "beta", "gamma"}) dlg::combo_add(d, 202, s);
    dlg::check_radio(d, 101, 103, 101);
    return 1;
  }
  if (message == win::WM_COMMAND) {
    notes.push_back(std::to_string(wparam) + "/" + std::to_string(lparam >> 16));
    if (wparam == 1 || wparam == 2) dlg::end_dialog(d, wparam);
  }
  return 0;
}

// Answers with a control id, or 0 when no listed control has the focus. The hidden and disabled
// ids are listed too, so a Tab that stopped on one of them would show up by its number.
win::hwnd focus_id(win::hwnd d) {
  for (uint16_t id : {24914, 24916, 24905, 24912, 24913, 24910, 24904, 24901, 24902, 1, 2})
    if (win::focus() == dlg::item(d, id)) return id;
  return 0;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

}  // namespace

TEST(DialogControls, TemplatesAreFoundByNumberAndName) {
  EXPECT_EQ(dlg::find_template("ctlmod", 24900), dlg::find_template("CTLMOD", "serverset"));
  EXPECT_EQ(dlg::find_template("CTLMOD", "#24900"), dlg::find_template("CTLMOD", "SERVERSET"));
  ASSERT_NE(dlg::find_template("CTLMOD", 24900), nullptr);
  EXPECT_EQ(dlg::find_template("CTLMOD", 24900)->cx, 158);
  EXPECT_EQ(dlg::find_template("CTLMOD", 24901), nullptr);
  EXPECT_EQ(dlg::find_template("CTLMOD", "#24x"), nullptr);
  EXPECT_EQ(dlg::find_template("NOMOD", 24900), nullptr);
}

TEST(DialogControls, TabSkipsHiddenAndDisabledControlsAndPairedControlsShareAPlace) {
  ui::set_quiet(true);
  const win::hwnd d = dlg::create_dialog("CTLMOD", "#24900", 0, &server_proc, 0);
  ASSERT_NE(d, 0);
  EXPECT_EQ(focus_id(d), 24916) << "the first visible tab stop";
  std::vector<win::hwnd> order;
  // Seven controls can take the focus, so eight presses go once round and one further: the seventh
  // returns to 24916, where the focus began, and the eighth gives 24912 again.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(dlg::play(d, {Step{Step::Key, 0, win::VK_TAB}}));
    order.push_back(focus_id(d));
  }
  EXPECT_EQ(order, (std::vector<win::hwnd>{24912, 24913, 24904, 24902, 1, 2, 24916, 24912}));

  const dlg::View v = dlg::view_of(d);
  EXPECT_EQ(v.cx, 158);
  EXPECT_EQ(v.font, "MS Sans Serif");
  auto field = [&](uint16_t id) {
    return *std::find_if(v.fields.begin(), v.fields.end(), [id](const dlg::Field& f) { return f.id == id; });
  };
  EXPECT_FALSE(field(24905).visible);
  EXPECT_EQ(field(24905).text, "kept") << "a hidden control keeps its text";
  EXPECT_TRUE(field(24912).visible);
  EXPECT_EQ(field(24905).rect.left, field(24912).rect.left);
  EXPECT_EQ(field(24905).rect.top, field(24912).rect.top);
  EXPECT_FALSE(field(24901).enabled);
  EXPECT_TRUE(field(24902).style & dlg::ES_PASSWORD);

  // A read-only edit takes no typing; a hidden one takes no step.
  const int beeps = ui::beep_count();
  // A refused character is not a failed step: play answers true for the read-only edit, which
  // beeps once for each of the four letters. The hidden 24905 cannot be reached at all, so its
  // step makes play answer false.
  EXPECT_TRUE(dlg::play(d, {Step{Step::Type, 24916, 0, "ODBC"}}));
  EXPECT_EQ(dlg::item_text(d, 24916), "ZRA");
  EXPECT_EQ(ui::beep_count(), beeps + 4);
  EXPECT_FALSE(dlg::play(d, {Step{Step::Type, 24905, 0, "x"}}));
  EXPECT_EQ(dlg::item_text(d, 24905), "kept");
  EXPECT_TRUE(dlg::destroy_dialog(d));
  EXPECT_FALSE(win::is_window(d));
}

TEST(DialogControls, APasswordIsCutAtItsLimitAndShownNowhere) {
  // The text on stderr is under test here, so quiet mode is off. Finding "OK pressed" in it below
  // shows that the search for the password was not made in an empty capture.
  ui::set_quiet(false);
  notes.clear();
  static std::string face_saw;
  // The presenter is asked once the script has run out with the dialog still open. The typing is
  // done by then, so the view holds the password field as 20 asterisks, and the click on 1 ends
  // the dialog. face_saw is static so that the lambda can fill it without a capture.
  dlg::set_presenter([](const dlg::View& v, std::vector<Step>* steps) {
    for (const dlg::Field& f : v.fields)
      if (f.id == 24902) face_saw = f.text;
    *steps = {Step{Step::Click, 1}};
    return true;
  });
  // The checks look for the first nine characters, "Zq7secret". These survive the cut to 20, so
  // the search would find the shortened text as well as the whole of it.
  const std::string secret = "Zq7secretword-abcdefgh";  // 22 characters; 20 kept
  dlg::push_script({Step{Step::Type, 24902, 0, secret + "xyz"}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(dlg::dialog_box("CTLMOD", uint16_t(24900), 0, &server_proc, 0), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  dlg::set_presenter(nullptr);
  EXPECT_EQ(notes, (std::vector<std::string>{"password 20"}));
  EXPECT_EQ(face_saw, std::string(20, '*'));
  const dlg::Shown& sh = dlg::shown().back();
  for (const auto& [id, text] : sh.texts) {
    EXPECT_EQ(text.find("Zq7secret"), std::string::npos) << id;
    if (id == 24902) {
      EXPECT_EQ(text, "");
    }
  }
  EXPECT_EQ(sh.hidden, (std::vector<uint16_t>{24902}));
  EXPECT_NE(err.find("OK pressed"), std::string::npos) << err;
  EXPECT_EQ(err.find("Zq7secret"), std::string::npos) << err;
  EXPECT_EQ(joined(test::own_log_lines()).find("Zq7secret"), std::string::npos);
}

TEST(DialogControls, ListAndComboBoxesRadioButtonsAndCheckBoxes) {
  ui::set_quiet(true);
  notes.clear();
  const win::hwnd d = dlg::create_dialog("CTLMOD", "LISTS", 0, &list_proc, 0);
  ASSERT_NE(d, 0);

  ASSERT_TRUE(dlg::play(d, {Step{Step::SelectMany, 200, 0, {}, {1, 3}}}));
  EXPECT_EQ(dlg::send_item(d, 200, dlg::LB_GETSELCOUNT, 0, 0), 2);
  // The far pointer mkfp(sel, 0) and buf are two views of the same 8 bytes: the first goes into
  // the messages, the second lets the test read what arrived. The block holds four words, which is
  // the room passed with the first LB_GETSELITEMS.
  const uint16_t sel = mem::alloc(8);
  uint8_t* buf = mem::ptr(mkfp(sel, 0), 8);
  std::memset(buf, 0xEE, 8);
  EXPECT_EQ(dlg::send_item(d, 200, dlg::LB_GETSELITEMS, 4, mkfp(sel, 0)), 2);
  EXPECT_EQ(word(buf, 0), 1);
  EXPECT_EQ(word(buf, 1), 3);
  EXPECT_EQ(word(buf, 2), 0xEEEE) << "nothing past the items";
  // Room for one: one word written.
  std::memset(buf, 0xEE, 8);
  // wparam is the room in items, not in bytes. With room for one, the result is 1 although two
  // items are selected, and the second word keeps its 0xEE fill.
  EXPECT_EQ(dlg::send_item(d, 200, dlg::LB_GETSELITEMS, 1, mkfp(sel, 0)), 1);
  EXPECT_EQ(word(buf, 1), 0xEEEE);
  EXPECT_EQ(dlg::list_sel_items(d, 200), (std::vector<int>{1, 3}));

  notes.clear();
  ASSERT_TRUE(dlg::play(d, {Step{Step::DoubleClick, 201, 1}}));
  EXPECT_EQ(notes, (std::vector<std::string>{"201/1", "201/2"})) << "LBN_SELCHANGE, then LBN_DBLCLK";
  EXPECT_EQ(dlg::list_selection(d, 201), 1);
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_GETSELCOUNT, 0, 0), dlg::LB_ERR) << "a one-selection list";

  // Texts through far pointers, as a library sends them.
  const farptr beta = mem::copy_text("BETA");
  EXPECT_EQ(dlg::send_item(d, 202, dlg::CB_FINDSTRINGEXACT, uint16_t(-1), beta), 1) << "passes betamax";
  EXPECT_EQ(dlg::send_item(d, 202, dlg::CB_SELECTSTRING, uint16_t(-1), beta), 0) << "a prefix selects betamax";
  EXPECT_EQ(dlg::item_text(d, 202), "betamax");
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_FINDSTRINGEXACT, uint16_t(-1), beta), dlg::LB_ERR);
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_ADDSTRING, 0, beta), 2);
  EXPECT_EQ(dlg::list_find_exact(d, 201, -1, "beta"), 2);
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_GETTEXTLEN, 2, 0), 4);
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_GETTEXT, 2, 0), dlg::LB_ERR) << "no buffer, nothing written";
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_GETTEXT, 0, mkfp(sel, 0)), 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(buf), "north");
  // buf points into this block, so it is freed after the last read through buf. The text made by
  // copy_text is freed by its selector in the same way.
  mem::free(sel);
  mem::free(fpsel(beta));
  EXPECT_EQ(dlg::send_item(d, 202, dlg::CB_RESETCONTENT, 0, 0), 1);
  EXPECT_EQ(dlg::combo_count(d, 202), 0);

  notes.clear();
  // Ticking radio button 102 clears 101, which list_proc checked at the start. A Check step on the
  // check box 104 flips it instead: from 0 to 1 here, and back to 0 with the step further down.
  ASSERT_TRUE(dlg::play(d, {Step{Step::Check, 102}, Step{Step::Check, 104}}));
  EXPECT_EQ(notes, (std::vector<std::string>{"102/0", "104/0"}));
  EXPECT_EQ(dlg::button_checked(d, 101), 0);
  EXPECT_EQ(dlg::send_item(d, 102, dlg::BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(dlg::button_checked(d, 103), 0);
  EXPECT_EQ(dlg::button_checked(d, 104), 1);
  ASSERT_TRUE(dlg::play(d, {Step{Step::Check, 104}}));
  EXPECT_EQ(dlg::button_checked(d, 104), 0) << "a second tick clears it";

  // GetDlgItemInt and SetDlgItemInt.
  bool ok = false;
  dlg::set_item_int(d, 300, -42, true);
  EXPECT_EQ(dlg::get_item_int(d, 300, &ok, true), -42);
  EXPECT_TRUE(ok);
  dlg::get_item_int(d, 300, &ok, false);
  EXPECT_FALSE(ok) << "unsigned takes no sign";
  dlg::set_item_text(d, 300, "12a");
  // Zero can be a real value, so ok is what tells a failure. One stray letter spoils the whole
  // text: "12a" gives 0, not 12.
  EXPECT_EQ(dlg::get_item_int(d, 300, &ok, true), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(dlg::destroy_dialog(d));
}

namespace {

uint32_t plain_edit = 0;
// Stands in front of the edit's own procedure. A "." gets a beep and goes no further, and
// returning without passing the message on is what keeps it out of the text: "1.5" becomes "15"
// with one beep. The rest must go on to plain_edit, or the edit would lose its normal behaviour.
int32_t no_dots(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  if (m == win::WM_CHAR && wp == '.') {
    win::message_beep();
    return 0;
  }
  return win::call_window_proc(plain_edit, w, m, wp, lp);
}

}  // namespace

TEST(DialogControls, ASubclassedEditRefusesWhatItsProcedureRefuses) {
  ui::set_quiet(true);
  notes.clear();
  const win::hwnd d = dlg::create_dialog("CTLMOD", "LISTS", 0, &list_proc, 0);
  // set_window_long returns the procedure it replaces, and no_dots needs that value to pass
  // messages on. The edit exists once create_dialog has returned, so this has to come after it and
  // before the typing.
  plain_edit = win::set_window_long(dlg::item(d, 300), win::GWL_WNDPROC, code::of(&no_dots));
  ASSERT_NE(plain_edit, 0u);
  const int beeps = ui::beep_count();
  ASSERT_TRUE(dlg::play(d, {Step{Step::Type, 300, 0, "1.5"}}));
  EXPECT_EQ(dlg::item_text(d, 300), "15");
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  EXPECT_EQ(notes, (std::vector<std::string>{"300/768"})) << "one EN_CHANGE for the typing";
  dlg::destroy_dialog(d);
}

namespace {

win::hwnd main_window = 0;
std::vector<int> hook_codes;
std::vector<uint16_t> commands;  // what the main window was sent

int32_t main_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  if (m == win::WM_COMMAND) commands.push_back(wp);
  return win::def_window_proc(w, m, wp, lp);
}

win::hhook help_hook = 0;
// For this hook lparam is a far pointer to the message record, tested for null before its fields
// are read. F1 going down sends the help command to main_window, but the key is not eaten: the
// result is that of the next hook, so the loop goes on with the key. The code is recorded before
// the test, so that a code other than 0 would show up too.
int32_t shell_help_hook(int code, uint16_t wparam, uint32_t lparam) {
  hook_codes.push_back(code);
  const uint8_t* r = mem::ptr(lparam, win::msgrec::BYTES);
  if (code == 0 && r && win::msgrec::MESSAGE.get(r) == win::WM_KEYDOWN && win::msgrec::WPARAM.get(r) == win::VK_F1)
    win::send(main_window, win::WM_COMMAND, 17005, 0);
  return win::call_next_hook(help_hook, code, wparam, lparam);
}

bool f2_eaten = false;
// 0x71 is the code of F2. The assignment in the return both notes the key and answers true, which
// takes the message before the dialog gets it.
bool eat_f2(win::Msg& m) {
  if (m.message == win::WM_KEYDOWN && m.wparam == 0x71) return f2_eaten = true;
  return false;
}

size_t helps() { return size_t(std::count(commands.begin(), commands.end(), 17005)); }

}  // namespace

TEST(DialogControls, AMessageFilterHookSeesF1InDialogsAndMessageBoxes) {
  ui::set_quiet(true);
  main_window = win::create("qn_main", &main_proc);
  help_hook = win::set_hook(win::WH_MSGFILTER, &shell_help_hook);
  ASSERT_NE(help_hook, 0u);
  win::add_filter(&eat_f2);

  notes.clear();
  dlg::push_script({Step{Step::Key, 0, win::VK_F1}, Step{Step::Key, 300, 'A', "a"}, Step{Step::Key, 0, win::VK_F1},
                    Step{Step::Key, 0, 0x71}, Step{Step::Click, 1}});
  static std::string typed;
  // The text of 300 is read when the command of button 1 arrives, before list_proc ends the
  // dialog. typed is static so that the lambda can fill it without a capture.
  EXPECT_EQ(dlg::dialog_box("CTLMOD", "LISTS", main_window,
                            [](win::hwnd d, uint16_t m, uint16_t wp, uint32_t lp) {
                              if (m == win::WM_COMMAND && wp == 1) typed = dlg::item_text(d, 300);
                              return list_proc(d, m, wp, lp);
                            },
                            0),
            1);
  EXPECT_EQ(helps(), 2u) << "once per F1";
  EXPECT_EQ(typed, "a") << "other keys pass to the dialog";
  EXPECT_TRUE(f2_eaten) << "the pre-translate filters run in the dialog's loop";
  EXPECT_FALSE(hook_codes.empty());
  EXPECT_TRUE(std::all_of(hook_codes.begin(), hook_codes.end(), [](int c) { return c == win::MSGF_DIALOGBOX; }));

  // The same in a message box: F1 twice, then Enter answers it.
  commands.clear();
  hook_codes.clear();
  ui::push_keys({win::VK_F1, win::VK_F1, win::VK_RETURN});
  EXPECT_EQ(ui::message_box(main_window, "Replace it?", "Save", ui::MB_YESNO | ui::MB_DEFBUTTON2), ui::IDNO);
  EXPECT_TRUE(ui::boxes().back().scripted);
  EXPECT_EQ(helps(), 2u);
  EXPECT_TRUE(std::all_of(hook_codes.begin(), hook_codes.end(), [](int c) { return c == 0; }));
  ui::push_keys({'Y'});
  EXPECT_EQ(ui::message_box(main_window, "Replace it?", "Save", ui::MB_YESNO | ui::MB_DEFBUTTON2), ui::IDYES);
  // A face's box gives each key to the same loop: the hook sees F1 and
  // leaves it, a filter takes F2, a letter is left to the face.
  commands.clear();
  EXPECT_FALSE(ui::box_key_taken(win::VK_F1));
  EXPECT_EQ(helps(), 1u);
  EXPECT_TRUE(ui::box_key_taken(0x71));
  EXPECT_FALSE(ui::box_key_taken('Y'));

  // Unhooked, F1 is only a key.
  EXPECT_TRUE(win::unhook(help_hook));
  commands.clear();
  ui::push_keys({win::VK_F1, win::VK_ESCAPE});
  EXPECT_EQ(ui::message_box(main_window, "Stop?", "Run", ui::MB_OKCANCEL), ui::IDCANCEL);
  dlg::push_script({Step{Step::Key, 0, win::VK_F1}, Step{Step::Key, 0, win::VK_ESCAPE}});
  EXPECT_EQ(dlg::dialog_box("CTLMOD", "LISTS", main_window, &list_proc, 0), 2) << "Esc cancels";
  EXPECT_EQ(helps(), 0u);
  win::remove_filter(&eat_f2);
}

TEST(DialogControls, BadInputGetsTheWin16ResultAndALogLine) {
  ui::set_quiet(true);
  // dialog_box reports failure as -1, which cannot be mistaken for the id of a button that ended
  // it; create_dialog reports it as 0, the null handle.
  EXPECT_EQ(dlg::dialog_box("CTLMOD", "NOSUCH", 0, &list_proc, 0), -1);
  EXPECT_EQ(dlg::dialog_box("CTLMOD", uint16_t(9999), 0, &list_proc, 0), -1);
  EXPECT_EQ(dlg::dialog_box("CTLMOD", "LISTS", 0, nullptr, 0), -1);
  EXPECT_EQ(dlg::create_dialog("CTLMOD", "NOSUCH", 0, &list_proc, 0), 0);
  EXPECT_FALSE(dlg::play(0x7777, {Step{Step::Click, 1}})) << "a false handle";
  win::Msg m{0x7777, win::WM_KEYDOWN, win::VK_TAB, 0, 0};
  EXPECT_FALSE(dlg::is_dialog_message(0x7777, &m));
  EXPECT_EQ(dlg::send_item(0x7777, 1, dlg::LB_GETCOUNT, 0, 0), 0);

  const win::hwnd d = dlg::create_dialog("CTLMOD", "LISTS", 0, &list_proc, 0);
  // The steps fail for different reasons: no control 555, index 9 in a list of two, several
  // selections asked of a one-selection list, typing into a list box. play gives one answer for
  // them all, so the selection and the log are checked separately.
  EXPECT_FALSE(dlg::play(d, {Step{Step::Click, 555}, Step{Step::Select, 201, 9}, Step{Step::SelectMany, 201, 0, {}, {0}},
                             Step{Step::Type, 200, 0, "x"}}));
  EXPECT_EQ(dlg::list_selection(d, 201), dlg::LB_ERR) << "nothing was selected";
  // A message to a control that does not exist gives 0, while LB_ERR comes from a list box that
  // exists but cannot do what is asked.
  EXPECT_EQ(dlg::send_item(d, 555, dlg::LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(dlg::send_item(d, 201, dlg::LB_ADDSTRING, 0, 0), dlg::LB_ERR) << "no text";
  EXPECT_EQ(dlg::list_count(d, 202), dlg::LB_ERR) << "a combo box is no list box";
  dlg::enable_item(d, 2, false);
  EXPECT_FALSE(dlg::play(d, {Step{Step::Click, 2}})) << "a disabled button takes no press";
  dlg::destroy_dialog(d);
  const std::string log = joined(test::own_log_lines());
  EXPECT_NE(log.find("DIALOG: no template NOSUCH of CTLMOD"), std::string::npos) << log;
  EXPECT_NE(log.find("DIALOG LISTS: no control 555 for this step"), std::string::npos) << log;
}
