// The hot screen as QNVIEWSV drives it: the seven exports, the frame's
// commands, keys and dialogs, the view's surface and the clipboard, the
// settings and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hot_frame.h"
#include "hot_ids.h"
#include "qn/clipboard.h"
#include "qn/commdlg.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/print.h"
#include "qn/win.h"
#include "qn/win_order.h"
#include "reduced_install.h"
#include "temp_dir.h"

namespace {

using namespace qn;
using qn::hot::CHOTEdit;
using qn::hot::TextPos;

// Each test drives the real exports and then looks at the result through the current view, the
// window functions, the recorded message boxes and the files left on disk. One temporary directory
// serves as the current directory and also holds the settings directory, so the launch file, the
// store's files and WQUARN.INI all land below dir_, where the helpers read them. A test first
// launches a frame and then adds lines, because without a current frame the exports do nothing.
class HotFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qn::test::temp_dir_for_run("qnhotf-", "/tmp");
    // A failed assertion here ends SetUp, and the test body is then not run, so no test goes on
    // without its settings directory.
    ASSERT_EQ(::mkdir((dir_ + "/win").c_str(), 0700), 0);
    ::setenv("QUARN_WINDIR", (dir_ + "/win").c_str(), 1);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    dos::reload_drives();
    ui::set_quiet(true);
  }
  // The windows a test left open (a second launch, a detached view) go
  // with it, and their frames with them.
  void TearDown() override {
    // Closing one window can take others in the list with it, so each handle is checked again
    // before the message is sent.
    for (win::hwnd h : win::top_windows())
      if (win::is_window(h)) win::send(h, win::WM_CLOSE, 0, 0);
  }
  // GETSTORENAME, then LAUNCHHOTINSTANCE with that name.
  win::hwnd launch() {
    const std::string name = GETSTORENAME();
    return LAUNCHHOTINSTANCE(name.c_str());
  }
  // The length goes along explicitly, so zero bytes inside a line are kept. An empty string gives
  // length 0, which adds no line, and the cast to 16 bits limits a line to 32767 bytes.
  void add(const std::string& line) {
    const int16_t go = 1;
    ADDHOTLINE(static_cast<int16_t>(line.size()), line.data(), &go);
  }
  void add_lines(int n, const std::string& prefix = "line ") {
    for (int i = 1; i <= n; ++i) add(prefix + std::to_string(i));
  }
  // The pattern must match the whole name. It covers the launch file as well as the files the
  // store makes, so an empty result after a close shows that both kinds are gone.
  std::vector<std::string> hot_files() {
    std::vector<std::string> names, out;
    dos::directory_names(dir_, &names);
    for (const std::string& n : names)
      if (std::regex_match(n, std::regex("HOT[0-9]{5}\\.HOT"))) out.push_back(n);
    return out;
  }
  // The host's file system may tell upper from lower case, so both spellings are tried. When
  // neither file exists the result is an empty string.
  std::string ini() {
    std::ifstream in(dir_ + "/win/WQUARN.INI", std::ios::binary);
    if (!in) in.open(dir_ + "/win/wquarn.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts exact matches among all boxes recorded so far. The count is never reset within a test,
  // so a later check with the same number means that no further box appeared.
  static size_t count_boxes(const std::string& text) {
    size_t n = 0;
    for (const ui::Box& b : ui::boxes()) n += b.text == text;
    return n;
  }
  // Presses a key through the pump's filters, as the caller's loop does;
  // each event is taken before the next, as a user types.
  static void press(uint8_t vk, bool shift = false, bool ctrl = false) {
    const auto event = [](uint8_t k, bool down) {
      win::key_event(k, 0, false, down);
      pump();
    };
    // The modifiers enclose the key: Shift+F4 arrives as Shift down, F4 down, F4 up, Shift up, so
    // the modifier is held when the key is handled.
    if (shift) event(win::VK_SHIFT, true);
    if (ctrl) event(win::VK_CONTROL, true);
    event(vk, true);
    event(vk, false);
    if (ctrl) event(win::VK_CONTROL, false);
    if (shift) event(win::VK_SHIFT, false);
  }
  static void pump() {
    win::Msg m;
    while (win::peek(&m, true)) win::pump_message(m);
  }
  std::string dir_;
};

// The frame is visible from the launch, but its view stays hidden until the 41st line arrives.
TEST_F(HotFrame, TheFortyFirstLineShowsTheWindowOnceAndANewLaunchStartsAgain) {
  const win::hwnd f = launch();
  ASSERT_NE(f, 0);
  CHOTEdit* v = hot::current_hot_view();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(win::is_visible(f));
  add_lines(40);
  EXPECT_FALSE(win::is_visible(v->window())) << "40 lines do not show the view";
  add("line 41");
  EXPECT_TRUE(win::is_visible(v->window()));
  win::show(v->window(), win::SW_HIDE);
  add("line 42");
  EXPECT_FALSE(win::is_visible(v->window())) << "the 42nd line shows nothing again";
  EXPECT_EQ(v->store().LineCount(), 42);

  // After the second launch the lines go to the new view, whose count starts from nothing; f and
  // its 42 lines play no part in it.
  const win::hwnd g = launch();
  CHOTEdit* w = hot::current_hot_view();
  ASSERT_NE(g, f);
  add_lines(41);
  EXPECT_TRUE(win::is_visible(w->window()));
}

TEST_F(HotFrame, AddHotLineArgumentsThatChangeNothingAndBytesThatAreKept) {
  ASSERT_NE(launch(), 0);
  hot::HotLineStore& s = hot::current_hot_view()->store();
  const int16_t go = 1, stop = 0;
  const char text[] = "ab\0cd";
  // All cases share one store, so lines_after is a running total. The one case that adds a line
  // stands last; a case put after it would have to expect 1 or more.
  struct {
    const char* what;
    int16_t length;
    const char* text;
    const int16_t* go;
    int lines_after;
  } cases[] = {
      {"length 0", 0, text, &go, 0},
      {"negative length", -3, text, &go, 0},
      {"null text", 5, nullptr, &go, 0},
      {"null goFlag", 5, text, nullptr, 0},
      {"goFlag 0", 5, text, &stop, 0},
      {"a zero byte inside the length", 5, text, &go, 1},
  };
  for (const auto& c : cases) {
    ADDHOTLINE(c.length, c.text, c.go);
    EXPECT_EQ(s.LineCount(), c.lines_after) << c.what;
  }
  // The length 5 is needed on the expected side too: built from the bare literal, the string would
  // end at the zero byte and hold only "ab".
  EXPECT_EQ(*s.GetLine(1), std::string("ab\0cd", 5));
}

TEST_F(HotFrame, ExportsWithoutAFrameDoNothingAndTheTitleIsUpperCase) {
  const int16_t go = 1;
  // These calls come before the launch on purpose: each must return without a frame to work on,
  // and none may create one.
  ADDHOTLINE(3, "abc", &go);
  FLASHSCREEN();
  SETSCROLL();
  SETWINDOWNAME("x");
  EXPECT_EQ(hot::current_hot_frame(), 0);
  uint8_t rec[win::msgrec::BYTES] = {};
  (void)rec;
  EXPECT_EQ(FILTERHOTDLLMSG(0), 0);

  const win::hwnd f = launch();
  // The title is the fixed prefix "TABLE FILE " followed by the given name in capitals.
  SETWINDOWNAME("car.sales_1");
  EXPECT_EQ(win::text_of(f), "TABLE FILE CAR.SALES_1");
}

TEST_F(HotFrame, ALaunchNameOfEightyCharactersOpensNothing) {
  const std::string name(80, 'A');
  EXPECT_EQ(LAUNCHHOTINSTANCE(name.c_str()), 0);
  EXPECT_EQ(hot::current_hot_frame(), 0);
  // Seventy characters pass the length limit but break the short name rule, so the box appears and
  // a window opens all the same. The count of 1 below also shows that the 80-character name was
  // refused without this box.
  const std::string fits = std::string(70, 'B');
  // 79 characters fit; this one is no valid short name: 16458 then.
  EXPECT_NE(LAUNCHHOTINSTANCE(fits.c_str()), 0);
  EXPECT_EQ(count_boxes("The File Name you've supplied is invalid MS-DOS File Spec."), 1u);
}

TEST_F(HotFrame, ReleaseWithoutQnviewsvShowsTheBoxOnceAndCloseStillWorks) {
  // The outer run only starts this test again in an install that lacks the library, and an empty
  // string means that the inner run passed. The checks below run in the inner process alone.
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(qn::test::rerun_without({"libqnviewsv.so"}), "");
    return;
  }
  const win::hwnd f = launch();
  const std::string store = win::text_of(f);
  add_lines(100);
  ASSERT_FALSE(hot_files().empty());
  EXPECT_TRUE(menu::choose(f, hot::cmd::RELEASE));
  EXPECT_TRUE(win::is_window(f)) << "release leaves the window open";
  ASSERT_EQ(count_boxes("QNVIEWSV in NotifyQuarn Not Loaded Properly!!!"), 1u);
  EXPECT_EQ(ui::boxes().back().caption, "SEVERE ERROR!!!!!");
  // Closing after the failed release must not try the viewer again, so the box count stays at 1,
  // and the close still has to remove the HOT files itself.
  EXPECT_TRUE(menu::choose(f, hot::cmd::EXIT));
  EXPECT_FALSE(win::is_window(f));
  EXPECT_EQ(count_boxes("QNVIEWSV in NotifyQuarn Not Loaded Properly!!!"), 1u) << "no second try";
  EXPECT_TRUE(hot_files().empty()) << "the launch file and the store's files are gone";
  EXPECT_EQ(hot::current_hot_frame(), 0);
}

TEST_F(HotFrame, NoSettingsSectionGivesTheDefaultRectangleAndCloseWritesTheFiveKeysInOrder) {
  const win::hwnd f = launch();
  const win::Rect r = win::window_rect(f);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.top, 25);
  EXPECT_EQ(r.width(), 475);
  EXPECT_EQ(r.height(), 475);
  EXPECT_EQ(hot::current_hot_view()->tab_size(), 8);
  // The move takes a width and a height, while the settings keep edges: 30 + 300 gives winSzR=330
  // and 40 + 200 gives winSzB=240.
  win::move_window(f, 30, 40, 300, 200, true);
  win::send(f, win::WM_CLOSE, 0, 0);
  const std::string text = ini();
  // The keys must follow each other directly under the section heading. Letter case and the kind
  // of line end are left open.
  const std::regex order(
      "\\[HOT STUFF\\]\r?\ntabSz=8\r?\nwinSzL=30\r?\nwinSzT=40\r?\nwinSzR=330\r?\nwinSzB=240\r?\n", std::regex::icase);
  EXPECT_TRUE(std::regex_search(text, order)) << text;
}

TEST_F(HotFrame, AbsurdSettingsAreReadAsTheDefaults) {
  // The unnamed stream is closed at the end of the statement, so the settings are on disk before
  // the launch reads them.
  std::ofstream(dir_ + "/win/WQUARN.INI")
      << "[HOT STUFF]\r\ntabSz=-4\r\nwinSzL=900000\r\nwinSzT=10\r\nwinSzR=5\r\nwinSzB=99999999\r\n";
  const win::hwnd f = launch();
  const win::Rect r = win::window_rect(f);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.width(), 475);
  EXPECT_EQ(hot::current_hot_view()->tab_size(), 8);
}

TEST_F(HotFrame, AfterTheViewLostTheKeyboardLinesAddNothingAndTheWindowStillWorks) {
  const win::hwnd f = launch();
  add_lines(50);
  CHOTEdit* v = hot::current_hot_view();
  // The view must hold the keyboard first; otherwise giving it to the other window would take
  // nothing away from the view.
  win::set_focus(v->window());
  const win::hwnd other = win::create("OtherWindow", [](win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
    return win::def_window_proc(w, m, wp, lp);
  });
  win::set_focus(other);
  // Losing the keyboard detaches the frame from the exports, so the next line is dropped and the
  // count stays at 50. The pointer v was fetched before this, and the window's own menu commands
  // still reach that view.
  EXPECT_EQ(hot::current_hot_frame(), 0);
  add("more");
  EXPECT_EQ(v->store().LineCount(), 50);
  EXPECT_TRUE(menu::choose(f, hot::cmd::SELECT_ALL));
  EXPECT_EQ(v->selection_end(), (TextPos{49, 7}));
  // A second launch leaves the first window working.
  const win::hwnd g = launch();
  EXPECT_NE(g, f);
  EXPECT_TRUE(menu::choose(f, hot::cmd::TOP));
  EXPECT_EQ(v->caret(), (TextPos{0, 0}));
  EXPECT_TRUE(win::is_window(f));
}

TEST_F(HotFrame, ChangingCommandsKeysAndCharactersBeepAndChangeNothing) {
  const win::hwnd f = launch();
  add_lines(5);
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  win::set_focus(v->window());
  // Beeps are compared with this starting value, so that any from the setup do not count.
  const int before = ui::beep_count();
  for (uint16_t c : {hot::cmd::UNDO, hot::cmd::CUT, hot::cmd::PASTE, hot::cmd::DELETE}) {
    win::send(f, win::WM_COMMAND, c, 0);
  }
  win::send(v->window(), win::WM_KEYDOWN, win::VK_DELETE, 0);
  win::send(v->window(), win::WM_KEYDOWN, win::VK_BACK, 0);
  win::send(v->window(), win::WM_CHAR, 'x', 0);
  // Four commands, two keys and one character make 7 beeps.
  EXPECT_EQ(ui::beep_count() - before, 7);
  // "&Hold..." and "&Print..." do nothing.
  win::send(f, win::WM_COMMAND, hot::cmd::HOLD, 0);
  EXPECT_EQ(ui::beep_count() - before, 7);
  EXPECT_EQ(v->store().LineCount(), 5);
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(*v->store().GetLine(p), "line " + std::to_string(p));
}

TEST_F(HotFrame, InTheHotScreenF4SearchesTowardsTheStartAndShiftF4TowardsTheEnd) {
  const win::hwnd f = launch();
  for (int i = 1; i <= 50; ++i) add(i % 10 == 0 ? "total " + std::to_string(i) : "row " + std::to_string(i));
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  win::set_focus(v->window());
  // The first search through the find dialog sets the text.
  EXPECT_TRUE(menu::choose(f, hot::cmd::FIND));
  ASSERT_NE(hot::find_dialog(), 0);
  EXPECT_TRUE(dlg::play(hot::find_dialog(),
                        {{dlg::Step::Type, cdlg::FIND_WHAT_EDIT, 0, "TOTAL"}, {dlg::Step::Click, cdlg::FIND_NEXT_BUTTON}}));
  pump();
  EXPECT_EQ(v->anchor(), (TextPos{9, 0})) << "found without match case in line 10";
  // The search dialog was in use until now, and the key events below must go to the view, so the
  // keyboard is given back to it first.
  win::set_focus(v->window());
  ASSERT_EQ(win::focus(), v->window());
  press(win::VK_F4, true);  // Shift+F4: Next, towards the end
  EXPECT_EQ(v->anchor(), (TextPos{19, 0}));
  press(win::VK_F4, true);
  EXPECT_EQ(v->anchor(), (TextPos{29, 0}));
  press(win::VK_F4);  // F4: Previous, towards the start
  EXPECT_EQ(v->anchor(), (TextPos{19, 0}));
}

TEST_F(HotFrame, FindEdgeCases) {
  launch();
  add("Alpha beta alpha");
  add("gamma ALPHA");
  add("\tx alpha");
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  auto* frame_view = v;
  (void)frame_view;
  // The steps build on each other: each search starts where the one before left the anchor, and a
  // failed search leaves it in place. For example, "gamma" is found backwards from {2, 10} at {1,
  // 0}, and from there "alpha" gives {0, 11}, the last hit on the line above. Reordering the steps
  // changes the expected values.
  struct Step {
    const char* what;
    int direction;
    bool match_case;
    const char* text;
    bool found;
    TextPos anchor;
  } steps[] = {
      {"first forward", +1, false, "alpha", true, {0, 0}},
      {"again on the same line", +1, false, "alpha", true, {0, 11}},
      {"on to the next line", +1, false, "alpha", true, {1, 6}},
      {"with match case the capitals are passed", +1, true, "alpha", true, {2, 10}},
      {"no wrap at the end", +1, false, "alpha", false, {2, 10}},
      {"backward from the line start goes to the previous line's last", -1, false, "gamma", true, {1, 0}},
      {"backward finds the last on a line", -1, false, "alpha", true, {0, 11}},
      {"match case backward", -1, true, "Alpha", true, {0, 0}},
      {"no wrap at the start", -1, false, "alpha", false, {0, 0}},
  };
  // The searches run through the frame, as Next and Previous do.
  for (const auto& s : steps) {
    EXPECT_EQ(hot::FindInCurrent(s.direction, s.match_case, s.text), s.found) << s.what;
    EXPECT_EQ(v->anchor(), s.anchor) << s.what;
  }
  // A tab counts as spaces up to the tab size: "\tx alpha" has alpha at 10.
}

TEST_F(HotFrame, GoToLineAndSelectLineRangeRefuseBadNumbersWithTheDialogOpen) {
  const win::hwnd f = launch();
  add_lines(30);
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  using S = dlg::Step;
  const uint16_t edit = hot::dlgid::GO_TO_EDIT, ok = hot::dlgid::GO_TO_OK;
  // The script is queued before the command, because the dialog runs inside menu::choose. With 30
  // lines, 0 and 31 lie just outside the range and "abc" is no number; each brings one box and
  // leaves the dialog open for the next try. 12 is accepted.
  dlg::push_script({{S::Type, edit, 0, "0"},
                    {S::Click, ok},
                    {S::Type, edit, 0, "31"},
                    {S::Click, ok},
                    {S::Type, edit, 0, "abc"},
                    {S::Click, ok},
                    {S::Type, edit, 0, "12"},
                    {S::Click, ok}});
  EXPECT_TRUE(menu::choose(f, hot::cmd::GO_TO_LINE));
  EXPECT_EQ(count_boxes("Not a legal line number"), 3u);
  EXPECT_EQ(v->caret(), (TextPos{11, 0}));
  EXPECT_EQ(v->anchor(), (TextPos{11, 0}));

  dlg::push_script({{S::Type, hot::dlgid::SELECT_FROM, 0, "12"},
                    {S::Type, hot::dlgid::SELECT_TO, 0, "5"},
                    {S::Click, hot::dlgid::SELECT_OK}});
  EXPECT_TRUE(menu::choose(f, hot::cmd::SELECT_RANGE));
  EXPECT_EQ(v->anchor(), (TextPos{4, 0}));
  EXPECT_EQ(v->selection_end(), (TextPos{11, 7}));
  EXPECT_EQ(count_boxes("Not a legal line number"), 3u);
}

TEST_F(HotFrame, TheViewDrawsItsLinesAndCopiesThemByteForByte) {
  const win::hwnd f = launch();
  for (int i = 1; i <= 3; ++i) add("text line " + std::to_string(i));
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  // Painting is forced here, so that the surface already holds the lines when its rows are read.
  win::update_window(v->window());
  EXPECT_NE(gdi::surface_row(v->window(), 0).find("text line 1"), std::string::npos) << gdi::surface_row(v->window(), 0);
  EXPECT_NE(gdi::surface_row(v->window(), 2).find("text line 3"), std::string::npos);

  struct {
    const char* what;
    TextPos a, b;
    std::string clip;
  } cases[] = {
      {"one line", {0, 5}, {0, 9}, "line\r\n"},
      {"three lines", {0, 5}, {2, 4}, "line 1\r\ntext line 2\r\ntext\r\n"},
      {"reversed", {2, 4}, {0, 5}, "line 1\r\ntext line 2\r\ntext\r\n"},
  };
  for (const auto& c : cases) {
    v->SetSelection(c.a, c.b);
    EXPECT_TRUE(menu::choose(f, hot::cmd::COPY)) << c.what;
    std::string got;
    ASSERT_TRUE(clip::open(0));
    EXPECT_TRUE(clip::get_text(&got, clip::CF_TEXT)) << c.what;
    // The clipboard is closed in each round, so that the next Copy can open it again.
    clip::close();
    EXPECT_EQ(got, c.clip) << c.what;
  }
  // With both ends at the same position nothing is selected; the copy then returns false and
  // reports it in a box.
  v->SetSelection({1, 1}, {1, 1});
  EXPECT_FALSE(v->CopySelection());
  EXPECT_EQ(ui::boxes().back().text, "Copy to clipboard failed");
  EXPECT_EQ(ui::boxes().back().caption, "ERROR");
}

TEST_F(HotFrame, TheViewsEdgeCasesOnTheSurface) {
  const win::hwnd f = launch();
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  win::set_focus(v->window());
  // An empty store: the click gives (0, 0).
  win::send(v->window(), win::WM_LBUTTONDOWN, 0, (100 << 16) | 200);
  win::send(v->window(), win::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(v->caret(), (TextPos{0, 0}));
  add("short");
  add("a longer line");
  add(std::string(300, 'w'));
  // The coordinates follow from a left margin of 10, columns 8 wide and rows 16 high: x = 10 + 8 *
  // 2 is column 2, and y = 16 + 3 falls in the second row. The last case depends on the one before
  // it, whose click at {0, 2} becomes the anchor that Shift keeps.
  struct {
    const char* what;
    int x, y;
    uint16_t keys;
    TextPos caret, anchor;
  } clicks[] = {
      {"right of a line's end", 600, 16 + 3, 0, {1, 13}, {1, 13}},
      {"below the last line", 30, 16 * 20, 0, {2, 300}, {2, 300}},
      {"at a column", 10 + 8 * 2, 3, 0, {0, 2}, {0, 2}},
      {"Shift+click selects from the old caret", 10 + 8 * 7, 16 + 3, win::MK_SHIFT, {1, 7}, {0, 2}},
  };
  for (const auto& c : clicks) {
    // The mouse position travels in one 32-bit value, y in the upper 16 bits and x in the lower.
    win::send(v->window(), win::WM_LBUTTONDOWN, c.keys, (static_cast<uint32_t>(c.y) << 16) | static_cast<uint32_t>(c.x));
    win::send(v->window(), win::WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(v->caret(), c.caret) << c.what;
    EXPECT_EQ(v->anchor(), c.anchor) << c.what;
  }
  // Horizontal steps of 10 columns.
  win::send(v->window(), win::WM_LBUTTONDOWN, 0, 3 << 16 | 12);
  win::update_window(v->window());
  win::send(v->window(), win::WM_HSCROLL, win::SB_PAGERIGHT, 0);
  EXPECT_EQ(v->first_column(), 10);
  win::send(v->window(), win::WM_HSCROLL, win::SB_PAGELEFT, 0);
  EXPECT_EQ(v->first_column(), 0);
  (void)f;
}

TEST_F(HotFrame, FortyThousandLinesGiveAVerticalMaximumOf32766) {
  launch();
  // This is more than a signed 16-bit scroll position can express, whose largest value is 32767,
  // so the range has to be cut off.
  for (int i = 0; i < 40000; ++i) add("l" + std::to_string(i));
  CHOTEdit* v = hot::current_hot_view();
  SETSCROLL();
  int lo = 0, hi = 0;
  win::scroll_range(v->window(), win::SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 32766);
  // Scrolling down past the end keeps the last page full.
  win::send(v->window(), win::WM_VSCROLL, win::SB_BOTTOM, 0);
  // The jump to the bottom puts the top line exactly on the maximum of the range.
  EXPECT_EQ(v->top_line(), 32766);
}

}  // namespace

namespace {

TEST_F(HotFrame, OpenShowsAFileAndNeverDeletesItNewAsksBeforeOverwriting) {
  std::ofstream(dir_ + "/SALES.DAT", std::ios::binary) << "north 10\r\nsouth 20\r\n";
  const win::hwnd f = launch();
  add_lines(3);
  // Open: a missing name is refused with 16454, then the file is taken.
  cdlg::push_file_answer({true, "NOSUCH.DAT"});
  // Both answers are queued in advance: the missing file uses up the first, and the dialog then
  // asks again and gets this one.
  cdlg::push_file_answer({true, "SALES.DAT"});
  win::send(f, win::WM_COMMAND, hot::cmd::OPEN, 0);  // Ctrl+O: no menu item
  EXPECT_EQ(count_boxes("Can't open that file for reading"), 1u);
  CHOTEdit* v = hot::hot_view_of(f);
  // The file's two lines replace the three added before; they are not appended to them.
  ASSERT_EQ(v->store().LineCount(), 2);
  EXPECT_EQ(*v->store().GetLine(2), "south 20");
  EXPECT_TRUE(win::text_of(f).ends_with("\\SALES.DAT")) << win::text_of(f);
  // New on an existing file: No keeps asking, Cancel ends it.
  ui::push_answer(ui::IDNO);
  cdlg::push_file_answer({true, "SALES.DAT"});
  // After No the dialog asks for a name again and takes this answer, a Cancel, which ends the
  // command with the view's lines unchanged.
  cdlg::push_file_answer({false, ""});
  win::send(f, win::WM_COMMAND, hot::cmd::NEW, 0);
  EXPECT_EQ(count_boxes("The File exists.  OverWrite Existing one?"), 1u);
  EXPECT_EQ(v->store().LineCount(), 2);
  // The file is read only after the close, since that is when the frame deletes the files of its
  // own.
  win::send(f, win::WM_CLOSE, 0, 0);
  std::ifstream in(dir_ + "/SALES.DAT", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "north 10\r\nsouth 20\r\n") << "a file chosen with Open is never deleted";
  EXPECT_TRUE(hot_files().empty());
}

}  // namespace

namespace {

TEST_F(HotFrame, FontListWithAFixedPitchFontChecksFixedFont) {
  const win::hwnd f = launch();
  add_lines(5);
  FLASHSCREEN();
  CHOTEdit* v = hot::current_hot_view();
  // The selection starts away from column 0, so that the caret's move to the line start after the
  // font change can be seen.
  v->SetSelection({3, 2}, {3, 4});
  win::send(f, win::WM_COMMAND, hot::cmd::PROPORTIONAL_FONT, 0);
  const menu::hmenu m = menu::of(f);
  // The message is sent by hand because the check marks are read from the menu directly, without
  // opening it; the frame brings them up to date on this message.
  win::send(f, win::WM_INITMENUPOPUP, 0, 0);
  EXPECT_EQ(menu::state(m, hot::cmd::FIXED_FONT) & menu::MF_CHECKED, 0);
  prn::push_font_answer({true, "Courier New", 20});
  EXPECT_TRUE(menu::choose(f, hot::cmd::FONT_LIST));
  win::send(f, win::WM_INITMENUPOPUP, 0, 0);
  EXPECT_NE(menu::state(m, hot::cmd::FIXED_FONT) & menu::MF_CHECKED, 0);
  EXPECT_EQ(menu::state(m, hot::cmd::PROPORTIONAL_FONT) & menu::MF_CHECKED, 0);
  EXPECT_EQ(v->caret(), (TextPos{3, 0})) << "the caret goes to column 0 of its line";
  gdi::TextMetrics tm;
  ASSERT_TRUE(gdi::font_metrics(v->font(), &tm));
  // The height comes from the queued font answer, which shows that the view really uses the chosen
  // font.
  EXPECT_EQ(tm.height, 20);
}

}  // namespace
