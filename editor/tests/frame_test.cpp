// The editor window as its caller sees it: LAUNCHVEDINSTANCE on a launch
// record in emulated memory, the user's answers scripted, the record and
// WQUARN.INI read back after "ved_finished".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <string>

#include "qn/clipboard.h"
#include "qn/commdlg.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/mem.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/ved_launch.h"
#include "qn/win.h"
#include "temp_dir.h"
#include "under_faults.h"
#include "qn/dialog.h"
#include "qn/print.h"
#include "ved_find.h"
#include "vedprint.h"
#include "ved_ids.h"

QN_EXPORT uint16_t LAUNCHVEDINSTANCE(uint16_t caller, qn::farptr record);
QN_EXPORT int16_t FILTERVEDDLLMSG(qn::farptr message);

namespace qn::edit {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

int32_t caller_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// A caller, its launch record and the editor window it opened.
struct Editor {
  test::TempDir dir{"quarn-frame-", "/tmp"};
  std::string windir = dir / "win";
  win::hwnd caller = 0, frame = 0;
  uint16_t sel = 0;
  uint16_t finished = 0;
  bool finished_seen = false;

  explicit Editor(const std::string& ini = "") {
    ::mkdir(windir.c_str(), 0700);
    if (!ini.empty()) write_file(windir + "/WQUARN.INI", ini);
    ::setenv("QUARN_WINDIR", windir.c_str(), 1);
    ::setenv("TMP", dir.path().c_str(), 1);
    ui::set_quiet(true);
    ui::clear_boxes();
    caller = win::create("FrameTestCaller", caller_proc);
    sel = mem::alloc(vedrec::kBytes);
    finished = win::register_message("ved_finished");
  }
  ~Editor() {
    if (win::is_window(frame)) win::destroy(frame);
    win::destroy(caller);
    mem::free(sel);
  }
  uint8_t* record() { return mem::ptr(mkfp(sel, 0), vedrec::kBytes); }
  std::string dos(const std::string& name) const { return dos::to_dos(dir.path()) + "\\" + name; }
  std::string name_out() {
    const char* p = reinterpret_cast<const char*>(record() + vedrec::NAME);
    return std::string(p, strnlen(p, vedrec::NAME_BYTES));
  }
  void launch(const std::string& name, uint32_t start_line = 0) {
    std::memset(record() + vedrec::NAME, 0, vedrec::NAME_BYTES);
    std::memcpy(record() + vedrec::NAME, name.data(), std::min<size_t>(name.size(), vedrec::NAME_BYTES));
    vedrec::START_LINE.set(record(), start_line);
    frame = LAUNCHVEDINSTANCE(caller, mkfp(sel, 0));
  }
  // Runs the queue dry; true when "ved_finished" reached the caller.
  bool pump() {
    win::Msg m;
    while (win::peek(&m, true)) {
      if (m.message == finished && m.wnd == caller) finished_seen = true;
      else win::dispatch(m);
    }
    return finished_seen;
  }
  void command(uint16_t id) {
    win::send(frame, win::WM_COMMAND, id, 0);
    pump();
  }
  void type(const std::string& s) {
    for (unsigned char c : s) win::send(win::focus(), win::WM_CHAR, c, 0);
  }
  std::string ini() { return read_file(windir + "/WQUARN.INI"); }
  int menu_state(uint16_t id) {
    win::send(frame, win::WM_INITMENU, menu::of(frame), 0);
    return menu::state(menu::of(frame), id) & (menu::MF_GRAYED | menu::MF_CHECKED);
  }
};

TEST(Frame, AFirstWindowWithoutSettingsAndTheRecordAfterAClose) {
  Editor e;
  write_file(e.dir / "SALES.QEX", "TYPE X\r\n");
  e.launch(e.dos("SALES.QEX"));
  ASSERT_NE(e.frame, 0);
  EXPECT_EQ(vedrec::RESULT.get(e.record()), vedrec::kClosed);
  const win::Rect r = win::window_rect(e.frame);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.top, 25);
  EXPECT_EQ(r.width(), 475);
  EXPECT_EQ(r.height(), 475);
  EXPECT_TRUE(dos::same_name(win::text_of(e.frame), e.dos("SALES.QEX"))) << win::text_of(e.frame);
  e.command(cmd::EXIT);
  EXPECT_TRUE(e.finished_seen);
  EXPECT_FALSE(win::is_window(e.frame));
  EXPECT_EQ(vedrec::LEFT.get(e.record()), 25);
  EXPECT_EQ(vedrec::TOP.get(e.record()), 25);
  EXPECT_EQ(vedrec::RIGHT.get(e.record()), 500);
  EXPECT_EQ(vedrec::BOTTOM.get(e.record()), 500);
  EXPECT_EQ(vedrec::TAB_SIZE.get(e.record()), 8);
  EXPECT_EQ(vedrec::RESULT.get(e.record()), vedrec::kClosed);
  EXPECT_TRUE(dos::same_name(e.name_out(), e.dos("SALES.QEX")));
  const std::string ini = e.ini();
  EXPECT_NE(ini.find("Extentions=QEX MAS DAT FTM OTHERS \r\n"), std::string::npos) << ini;
  for (const char* line : {"QEX=80,1", "MAS=80,1", "DAT=2000,0", "FTM=2000,0", "Others=2000,0", "Win Left=25",
                           "Win Bottom=500", "Tab Size=8", "Show Status=1"})
    EXPECT_NE(ini.find(std::string(line) + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(read_file(e.dir / "SALES.QEX"), "TYPE X\r\n");
}

TEST(Frame, AHandAddedTypeIsReadAndAppendedLast) {
  Editor e("[qnedit]\r\nExtentions=qex sql\r\nSQL=255,1\r\nQEX=100,0\r\n");
  write_file(e.dir / "Q.XYZ", "");
  e.launch(e.dos("Q.XYZ"));
  e.type("abc");
  e.command(cmd::SAVE);
  EXPECT_EQ(read_file(e.dir / "Q.XYZ"), "ABC\r\n\x1A");  // the type of every other extension: SQL, upper case
  e.command(cmd::EXIT);
  const std::string ini = e.ini();
  EXPECT_NE(ini.find("Extentions=QEX MAS DAT FTM OTHERS SQL \r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SQL=255,1\r\n"), std::string::npos);
  EXPECT_NE(ini.find("QEX=100,0\r\n"), std::string::npos);
}

TEST(Frame, RunOnAMasterFileIsRefused) {
  {
    Editor e;
    write_file(e.dir / "PEOPLE.MAS", "FILE=PEOPLE\r\n");
    e.launch(e.dos("PEOPLE.MAS"));
    EXPECT_EQ(e.menu_state(cmd::RUN), menu::MF_GRAYED);
    e.command(cmd::RUN);
    ASSERT_FALSE(ui::boxes().empty());
    EXPECT_EQ(ui::boxes().back().text, "You cannot run non-QEX file types!");
    EXPECT_EQ(ui::boxes().back().caption, "qnedit");
    EXPECT_EQ(vedrec::RESULT.get(e.record()), vedrec::kClosed);
    EXPECT_TRUE(win::is_window(e.frame));
    EXPECT_FALSE(e.finished_seen);
  }
}

TEST(Frame, RunOnAProcedureSavesAndClosesWithResultFive) {
  Editor e;
  write_file(e.dir / "SALES.QEX", "OLD\r\n");
  e.launch(e.dos("SALES.QEX"));
  EXPECT_EQ(e.menu_state(cmd::RUN), 0);
  e.type("new ");
  ui::push_answer(ui::IDYES);
  e.command(cmd::RUN);
  bool asked = false;
  for (const ui::Box& b : ui::boxes()) asked = asked || b.text == "Do you want to save this file before closing?";
  EXPECT_TRUE(asked);
  EXPECT_TRUE(e.finished_seen);
  EXPECT_EQ(vedrec::RESULT.get(e.record()), vedrec::kRun);
  EXPECT_EQ(read_file(e.dir / "SALES.QEX"), "NEW OLD\r\n\x1A");
  EXPECT_EQ(read_file(e.dir / "SALES.BAK"), "OLD\r\n");
}

TEST(Frame, CancelAtTheSavePromptKeepsTheWindowAndTheRecord) {
  Editor e;
  write_file(e.dir / "SALES.QEX", "OLD\r\n");
  e.launch(e.dos("SALES.QEX"));
  e.type("x");
  ui::push_answer(ui::IDCANCEL);
  e.command(cmd::EXIT);
  EXPECT_FALSE(e.finished_seen);
  EXPECT_TRUE(win::is_window(e.frame));
  EXPECT_EQ(vedrec::RIGHT.get(e.record()), 0);
  // Run abandoned at the prompt leaves the result 0.
  ui::push_answer(ui::IDCANCEL);
  e.command(cmd::RUN);
  EXPECT_EQ(vedrec::RESULT.get(e.record()), vedrec::kClosed);
  EXPECT_FALSE(e.finished_seen);
  // No: closes without saving.
  ui::push_answer(ui::IDNO);
  e.command(cmd::EXIT);
  EXPECT_TRUE(e.finished_seen);
  EXPECT_EQ(read_file(e.dir / "SALES.QEX"), "OLD\r\n");
}

TEST(Frame, ANameOfNinetyCharactersIsRefusedAndTheDialogOpensAgain) {
  Editor e;
  write_file(e.dir / "A.QEX", "TEXT\r\n");
  e.launch(e.dos("A.QEX"));
  e.type("x");
  std::string longname = e.dos("");
  while (longname.size() < 80) longname += "D\\";
  longname += "LONGNAME.QEX";
  ASSERT_GT(longname.size(), 79u);
  cdlg::push_file_answer({true, longname});
  cdlg::push_file_answer({false, ""});
  ui::clear_boxes();
  e.command(cmd::SAVE_AS);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "The File Name you've supplied is invalid MS-DOS File Spec.");
  EXPECT_TRUE(dos::same_name(e.name_out(), e.dos("A.QEX")));
  // Saved elsewhere at the second try.
  cdlg::push_file_answer({true, e.dos("B.QEX")});
  e.command(cmd::SAVE_AS);
  EXPECT_EQ(read_file(e.dir / "B.QEX"), "XTEXT\r\n\x1A");
  EXPECT_TRUE(dos::same_name(e.name_out(), e.dos("B.QEX"))) << e.name_out();
  EXPECT_TRUE(dos::same_name(win::text_of(e.frame), e.dos("B.QEX")));
}

TEST(Frame, TheMenuFollowsTheSelectionTheChangesAndTheStatusBar) {
  Editor e;
  write_file(e.dir / "A.QEX", "ONE\r\nTWO\r\n");
  e.launch(e.dos("A.QEX"));
  const struct {
    uint16_t id;
    int state;
  } before[] = {{cmd::CUT, menu::MF_GRAYED},  {cmd::COPY, menu::MF_GRAYED},    {cmd::DELETE, menu::MF_GRAYED},
                {cmd::SAVE, menu::MF_GRAYED}, {cmd::STATUS_BAR, menu::MF_CHECKED}, {cmd::SELECT_ALL, 0},
                {cmd::FIXED_FONT, menu::MF_CHECKED}, {cmd::PROPORTIONAL_FONT, 0}};
  for (const auto& c : before) EXPECT_EQ(e.menu_state(c.id), c.state) << c.id;
  e.command(cmd::SELECT_ALL);
  e.type("z");
  EXPECT_EQ(e.menu_state(cmd::SAVE), 0);
  e.command(cmd::SELECT_ALL);
  EXPECT_EQ(e.menu_state(cmd::COPY), 0);
  EXPECT_EQ(e.menu_state(cmd::CUT), 0);
  e.command(cmd::STATUS_BAR);
  EXPECT_EQ(e.menu_state(cmd::STATUS_BAR), 0);
  // The prompts of the menu on the status bar: by command, for a popup,
  // for a separator and when the menu closes.
  e.command(cmd::STATUS_BAR);
  const struct {
    uint16_t id;
    uint32_t flags_and_menu;
    const char* prompt;
  } prompts[] = {
      {cmd::FIND, 0, "Finds text"},
      {cmd::PRINT, 0, ""},
      {0, menu::MF_POPUP, "Press letter on menu title, or use arrow keys and press ENTER"},
      {0, menu::MF_SEPARATOR, ""},
      {0, 0xFFFF, "Press ALT to choose commands"},
  };
  gdi::set_log_limit(8);
  for (const auto& p : prompts) {
    win::hwnd bar = 0;
    for (win::hwnd h = 1; h < 2000; ++h)
      if (win::is_window(h) && win::class_of(h) == "TStatusBar") bar = h;
    ASSERT_NE(bar, 0);
    gdi::clear_log(bar);
    win::send(e.frame, win::WM_MENUSELECT, p.id, p.flags_and_menu);
    std::string drawn;
    for (const gdi::DrawCall& c : gdi::surface(bar)->log)
      if (c.kind == gdi::DrawCall::TEXT && !c.text.empty()) drawn = c.text;
    EXPECT_EQ(drawn, p.prompt) << p.id;
  }
}

// A save on a failing disk through the frame: 16453, the file still
// changed (Save stays enabled), the old text under .BAK; Save As then
// writes the whole text elsewhere.
TEST(Frame, ASaveOnAFailingDiskKeepsTheChangesAndTheBackup) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_AFTER=0", "QN_FAULT_ERRNO=ENOSPC",
                                        "QN_FAULT_PATH=A.QEX"}),
              "");
    return;
  }
  Editor e;
  // Written under another name: writes to A.QEX fail here.
  write_file(e.dir / "A.NEW", "OLD LINE\r\n");
  ASSERT_EQ(std::rename((e.dir / "A.NEW").c_str(), (e.dir / "A.QEX").c_str()), 0);
  e.launch(e.dos("A.QEX"));
  e.type("new ");
  ui::clear_boxes();
  e.command(cmd::SAVE);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Can't open that file for writing.  File is probably read-only!");
  EXPECT_EQ(e.menu_state(cmd::SAVE), 0);
  EXPECT_EQ(read_file(e.dir / "A.BAK"), "OLD LINE\r\n");
  cdlg::push_file_answer({true, e.dos("B.QEX")});
  e.command(cmd::SAVE_AS);
  EXPECT_EQ(read_file(e.dir / "B.QEX"), "NEW OLD LINE\r\n\x1A");
  EXPECT_EQ(e.menu_state(cmd::SAVE), menu::MF_GRAYED);
}

TEST(Frame, TypingFollowsTheFileTypeAndTheStatusBarTheCaret) {
  Editor e;
  write_file(e.dir / "P.QEX", std::string(80, 'A') + "\r\nB\r\n");
  e.launch(e.dos("P.QEX"), 2);
  EXPECT_TRUE(dos::same_name(e.name_out(), e.dos("P.QEX")));
  gdi::set_log_limit(64);
  e.type("b");
  // The status bar's fields as drawn last.
  std::string bar;
  for (win::hwnd h = 1; h < 2000; ++h)
    if (win::is_window(h) && win::class_of(h) == "TStatusBar")
      for (const gdi::DrawCall& c : gdi::surface(h)->log)
        if (c.kind == gdi::DrawCall::TEXT) bar += c.text + "|";
  EXPECT_NE(bar.find("Line: 2|Col: 2|TotalLines: 2|Insert On|"), std::string::npos) << bar;
  e.command(cmd::TOP_OF_FILE);
  e.command(cmd::END_OF_LINE);
  ui::clear_boxes();
  e.type("c");
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Line(s) in this file exceeds the Max Line Length for this File Type!!!");
  e.type("\r");
  ui::push_answer(ui::IDYES);
  e.command(cmd::EXIT);
  EXPECT_EQ(read_file(e.dir / "P.QEX"), std::string(80, 'A') + "\r\n\r\nBB\r\n\x1A");
}

TEST(Frame, AbsurdSettingsAreTakenAsTheirDefaults) {
  Editor e("[qnedit]\r\nTab Size=0\r\nWin Left=99999\r\nWin Right=-5\r\nFont Size=70000\r\n");
  write_file(e.dir / "T.DAT", "A\tB\r\n");
  e.launch(e.dos("T.DAT"));
  const win::Rect r = win::window_rect(e.frame);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.right, 500);
  e.type("\t");  // a tab size of 0 divides nothing by zero
  e.command(cmd::EXIT);
  EXPECT_TRUE(e.finished_seen || win::is_window(e.frame));
  EXPECT_EQ(vedrec::TAB_SIZE.get(e.record()), 0);
}

TEST(Frame, AnInvalidLaunchNameGives16458AndTheOpenDialog) {
  Editor e;
  write_file(e.dir / "GOOD.QEX", "G\r\n");
  cdlg::push_file_answer({true, e.dos("GOOD.QEX")});
  e.launch(e.dos("TOOLONGNAME.QEX"));
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes()[0].text, "The File Name you've supplied is invalid MS-DOS File Spec.");
  EXPECT_TRUE(dos::same_name(e.name_out(), e.dos("GOOD.QEX"))) << e.name_out();
  EXPECT_TRUE(dos::same_name(win::text_of(e.frame), e.dos("GOOD.QEX")));
}

// The selection the frame's pane shows, read through Copy.
std::string selected(Editor& e) {
  e.command(cmd::COPY);
  std::string out;
  clip::open(0);
  clip::get_text(&out, clip::CF_TEXT);
  clip::close();
  return out;
}

TEST(Frame, AScriptedFindDialogSearchesUpAndF4SearchesDown) {
  Editor e;
  write_file(e.dir / "F.QEX", "TWO ONE\r\ntwo\r\nTWO END\r\n");
  e.launch(e.dos("F.QEX"), 3);
  e.command(cmd::BOTTOM_OF_FILE);
  e.command(cmd::FIND);
  const win::hwnd d = find_state().find_dialog;
  ASSERT_NE(d, 0);
  EXPECT_EQ(e.menu_state(cmd::FIND_NEXT), menu::MF_GRAYED);
  ASSERT_TRUE(dlg::play(d, {{dlg::Step::Type, cdlg::FIND_WHAT_EDIT, 0, "TWO"},
                            {dlg::Step::Check, cdlg::MATCH_CASE_CHECK},
                            {dlg::Step::Check, cdlg::UP_RADIO},
                            {dlg::Step::Click, cdlg::FIND_NEXT_BUTTON}}));
  e.pump();
  EXPECT_EQ(selected(e), "TWO");
  EXPECT_EQ(find_state().find_text, "TWO");
  EXPECT_TRUE(find_state().find_match_case);
  // Up again, with match case: line 2's "two" is passed over.
  dlg::play(d, {{dlg::Step::Click, cdlg::FIND_NEXT_BUTTON}});
  e.pump();
  e.command(cmd::END_OF_LINE);
  EXPECT_EQ(e.menu_state(cmd::FIND_NEXT), 0);
  // F4, as the user presses it, goes towards the end.
  const uint16_t sel = mem::alloc(win::msgrec::BYTES);
  uint8_t* m = mem::ptr(mkfp(sel, 0), win::msgrec::BYTES);
  win::msgrec::WND.set(m, win::focus());
  win::msgrec::MESSAGE.set(m, win::WM_KEYDOWN);
  win::msgrec::WPARAM.set(m, win::VK_F4);
  win::send(win::focus(), win::WM_KEYDOWN, win::VK_HOME, 0);
  EXPECT_EQ(FILTERVEDDLLMSG(mkfp(sel, 0)), 1);
  e.pump();
  mem::free(sel);
  e.command(cmd::COPY);
  EXPECT_EQ(selected(e), "TWO");
  ui::clear_boxes();
  e.command(cmd::FIND_NEXT);
  e.command(cmd::FIND_NEXT);
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().text, "Not able to find 'TWO'");
}

// Whether a name is in the atom table, looked up without registering it.
bool atom_registered(const std::string& name) {
  for (uint32_t n = 0xC000; n <= 0xFFFF; ++n) {
    const std::string a = win::atom_name(static_cast<uint16_t>(n));
    if (a.empty()) return false;
    if (strcasecmp(a.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// The library holds the find/replace message from its load on, before any
// dialog exists; a fresh process (the test alone) shows what the load did.
TEST(Frame, TheFindReplaceMessageIsRegisteredWhenTheLibraryLoads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(atom_registered("commdlg_FindReplace") ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(Frame, ReplaceAllRestartsAtTheTopAndDoesNotLoop) {
  Editor e;
  write_file(e.dir / "R.DAT", "a cat\r\ncat cat\r\n");
  e.launch(e.dos("R.DAT"), 2);
  e.command(cmd::FIND);
  const win::hwnd find = find_state().find_dialog;
  e.command(cmd::REPLACE);
  EXPECT_FALSE(win::is_window(find));  // opening Replace closes Find
  const win::hwnd d = find_state().replace_dialog;
  ASSERT_NE(d, 0);
  EXPECT_EQ(e.menu_state(cmd::REPLACE), menu::MF_GRAYED);
  dlg::play(d, {{dlg::Step::Type, cdlg::FIND_WHAT_EDIT, 0, "cat"},
                {dlg::Step::Type, cdlg::REPLACE_WITH_EDIT, 0, "cats"},
                {dlg::Step::Click, cdlg::REPLACE_ALL_BUTTON}});
  e.pump();
  ui::push_answer(ui::IDYES);
  dlg::play(d, {{dlg::Step::Click, cdlg::CLOSE_BUTTON}});
  e.command(cmd::EXIT);
  EXPECT_EQ(read_file(e.dir / "R.DAT"), "a cats\r\ncats cats\r\n\x1A");
}

// The pane is drawn on the given background.
void expect_background(Editor&, gdi::colorref c) {
  const gdi::Projection p = gdi::projection(win::focus());
  ASSERT_GT(p.cols, 0);
  EXPECT_EQ(p.at(5, 10).bg, c);
}

// The option dialogs refuse and take their limits.
TEST(Frame, TheOptionDialogsRefuseAndTakeTheirLimits) {
  Editor e;
  write_file(e.dir / "D.QEX", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n");
  e.launch(e.dos("D.QEX"));
  using dlg::Step;
  const struct {
    const char* value;
    bool taken;
  } tabs[] = {{"1", false}, {"101", false}, {"2", true}, {"100", true}};
  for (const auto& c : tabs) {
    ui::clear_boxes();
    dlg::push_script({{Step::Type, dlgid::TAB_SIZE_FIELD, 0, c.value}, {Step::Click, 1}, {Step::Click, 2}});
    e.command(cmd::TAB_STOPS);
    EXPECT_EQ(ui::boxes().size(), c.taken ? 0u : 1u) << c.value;
    if (!c.taken) {
      EXPECT_EQ(ui::boxes()[0].text, "Not a legal tab size");
    }
  }
  const struct {
    const char* value;
    bool taken;
  } lengths[] = {{"79", false}, {"2001", false}, {"80", true}, {"2000", true}};
  for (const auto& c : lengths) {
    ui::clear_boxes();
    dlg::push_script({{Step::Type, dlgid::FILE_TYPES_LENGTH, 0, c.value}, {Step::Click, 1}, {Step::Click, 2}});
    e.command(cmd::FILE_SETTINGS);
    EXPECT_EQ(ui::boxes().size(), c.taken ? 0u : 1u) << c.value;
    if (!c.taken) {
      EXPECT_EQ(ui::boxes()[0].text, "Not a legal line length");
    }
  }
  // Line range 7 to 3 selects lines 3 to 7 whole.
  dlg::push_script({{Step::Type, dlgid::LINE_RANGE_FROM, 0, "7"},
                    {Step::Type, dlgid::LINE_RANGE_TO, 0, "3"},
                    {Step::Click, dlgid::LINE_RANGE_OK}});
  e.command(cmd::SELECT_RANGE);
  EXPECT_EQ(selected(e), "3\r\n4\r\n5\r\n6\r\n7\r\n");
  // Go to line: 9 is refused, 6 taken.
  ui::clear_boxes();
  dlg::push_script({{Step::Type, dlgid::GO_TO_LINE_FIELD, 0, "9"},
                    {Step::Click, dlgid::GO_TO_LINE_OK},
                    {Step::Type, dlgid::GO_TO_LINE_FIELD, 0, "6"},
                    {Step::Click, dlgid::GO_TO_LINE_OK}});
  e.command(cmd::GO_TO_LINE);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Not a legal line number");
  e.type("x");
  ui::push_answer(ui::IDYES);
  e.command(cmd::EXIT);
  EXPECT_EQ(vedrec::TAB_SIZE.get(e.record()), 100);
  EXPECT_EQ(read_file(e.dir / "D.QEX"), "1\r\n2\r\n3\r\n4\r\n5\r\nX6\r\n7\r\n8\r\n\x1A");
  EXPECT_NE(e.ini().find("QEX=2000,1\r\n"), std::string::npos) << e.ini();
}

TEST(Frame, HelpColoursAndTheFontDialog) {
  Editor e;
  write_file(e.dir / "H.QEX", "TABLE FILE X\r\n");
  e.launch(e.dos("H.QEX"));
  e.command(cmd::END_OF_LINE);
  e.command(cmd::HELP);
  ASSERT_FALSE(win::help_calls().empty());
  const win::HelpCall& call = win::help_calls().back();
  EXPECT_EQ(call.file, "langref.hlp");
  EXPECT_EQ(call.command, win::HELP_PARTIALKEY);
  cdlg::push_color_answer({true, gdi::rgb(1, 2, 3)});
  e.command(cmd::BACK_COLOUR);
  expect_background(e, gdi::rgb(1, 2, 3));
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// 300 numbered lines on letter paper at the PDF writer's 300 dots per
// inch: a printable height of 3,150 pixels and lines of 50 (six to the
// inch) give 61 lines under the heading on the first page and 63 on the
// others: five pages.
TEST(Frame, PrintingLaysOutPagesOfLinesUnderTheHeading) {
  if (std::system("command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "no pdfinfo";
  Editor e("[qnedit]\r\nTab Size=3\r\n");  // the printer keeps its own tab stops
  ::setenv("PAPERSIZE", "letter", 1);
  ASSERT_EQ(::chdir(e.dir.path().c_str()), 0);
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "LINE " + std::to_string(i) + (i == 2 ? "\tTAB" : "") + "\r\n";
  write_file(e.dir / "LONG.DAT", text);
  e.launch(e.dos("LONG.DAT"));
  prn::jobs().clear();
  e.command(cmd::PRINT);
  ASSERT_EQ(prn::jobs().size(), 1u);
  const prn::Job job = prn::jobs()[0];
  EXPECT_EQ(job.name, "LONG.DAT");
  EXPECT_FALSE(job.aborted);
  const std::string info = run("pdfinfo " + job.path);
  const size_t pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + pages_at + 6), 5) << info;
  const std::string layout = run("pdftotext -layout " + job.path + " -");
  std::vector<std::string> pages(1);
  for (char c : layout) {
    if (c == '\f') pages.emplace_back();
    else pages.back() += c;
  }
  auto count_lines = [](const std::string& page) {
    int n = 0;
    size_t at = 0;
    while ((at = page.find("LINE ", at)) != std::string::npos) ++n, ++at;
    return n;
  };
  ASSERT_GE(pages.size(), 5u);
  EXPECT_NE(pages[0].find("LONG.DAT"), std::string::npos);
  EXPECT_EQ(count_lines(pages[0]), 61);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(count_lines(pages[static_cast<size_t>(p)]), 63) << p;
  EXPECT_EQ(count_lines(pages[4]), 300 - 61 - 3 * 63);
  EXPECT_EQ(pages[4].find("LONG.DAT"), std::string::npos);
  // The tab goes to the printer's stop at eight characters.
  // The tab goes to the printer's stop at eight characters: "TAB" starts
  // eight character widths right of "LINE 2".
  const std::string boxes = run("pdftotext -bbox -f 1 -l 1 " + job.path + " -");
  struct Word {
    std::string text;
    double left, right;
  };
  std::vector<Word> words;
  for (size_t at = 0; (at = boxes.find("<word xMin=\"", at)) != std::string::npos; ++at) {
    Word w;
    w.left = std::atof(boxes.c_str() + at + 12);
    const size_t xmax = boxes.find("xMax=\"", at);
    w.right = std::atof(boxes.c_str() + xmax + 6);
    const size_t open = boxes.find('>', at) + 1;
    w.text = boxes.substr(open, boxes.find('<', open) - open);
    words.push_back(w);
  }
  size_t tab = 0;
  while (tab < words.size() && words[tab].text != "TAB") ++tab;
  ASSERT_TRUE(tab >= 2 && tab < words.size()) << boxes.substr(0, 2000);
  const double char_width = (words[tab - 2].right - words[tab - 2].left) / 4;
  EXPECT_NEAR(words[tab].left - words[tab - 2].left, 8 * char_width, 0.5) << char_width;
  ui::clear_boxes();
}

void press_cancel(win::hwnd, uint16_t, uint16_t id, uint32_t) {
  if (win::hwnd d = PrintCancelDialog()) {
    win::kill_timer(0, id);
    dlg::play(d, {{dlg::Step::Click, 2}});
  }
}

TEST(Frame, CancelDuringALongPrintAndNoPrinterPrintNothing) {
  Editor e;
  ASSERT_EQ(::chdir(e.dir.path().c_str()), 0);
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  write_file(e.dir / "LONG.DAT", text);
  e.launch(e.dos("LONG.DAT"));
  prn::jobs().clear();
  ui::clear_boxes();
  win::set_timer(0, 0, 1, press_cancel);
  e.command(cmd::PRINT);
  ASSERT_EQ(prn::jobs().size(), 1u);
  EXPECT_TRUE(prn::jobs()[0].aborted);
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().text, "Nothing Printed");
  EXPECT_EQ(ui::boxes().back().caption, "Error");
}

TEST(Frame, NoPrinterGivesTheNoPrinterBoxAlone) {
  Editor e;
  // The default printer named by WIN.INI is none the system has.
  write_file(e.windir + "/WIN.INI", "[windows]\r\ndevice=Gone,NODRIVER,LPT9:\r\n");
  write_file(e.dir / "A.QEX", "A\r\n");
  e.launch(e.dos("A.QEX"));
  ui::clear_boxes();
  e.command(cmd::PRINT);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text,
            "There is no default Windows Printer.\nPlease install a printer thru Windows\nControl Panel and retry print.");
  EXPECT_EQ(ui::boxes()[0].caption, "Error");
}

}  // namespace
}  // namespace qn::edit
