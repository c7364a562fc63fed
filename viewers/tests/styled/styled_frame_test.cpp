// The styled viewer as its formatter drives it: LAUNCHSTYLEDVIEWER in its
// four modes, the page-count updates, completion, the engine's request
// word, the menu's states, Continue, Exit All, Tile and the break request
// of a viewer closed while formatting; over report triples from qnstyrec
// and the engine's COMMON blocks made as the host makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/holdcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/stylcm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/wenvir.h"
#include "qn/clipboard.h"
#include "qn/commons.h"
#include "qn/dialog.h"
#include "qn/hostcommons.h"
#include "qn/library.h"
#include "qn/menu.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "qn/win_order.h"
#include "styled_fixture.h"
#include "styled_frame.h"
#include "styled_ids.h"
#include "svgoto.h"

namespace {

using namespace qn;
using namespace styled_test;
namespace cmd = qn::styled::cmd;

// Each test here plays both the formatter and the user: it sets words in the engine's COMMON
// blocks, launches a viewer over a fresh triple, reports pages and completion through the exported
// calls, and sends window commands. The results are read back from those shared words, the menu,
// the box log and the disk. VIEWER_STATE is 10 while a viewer holds the engine and 0 once it lets
// go; BREAK becomes 1 when a report ends without completing. Mode words must be put before the
// launch, which chooses its mode from them. A frame pointer may not be dereferenced after its
// window is closed.
class StyledFrame : public ::testing::Test {
 protected:
  // The COMMON blocks have to be made by _DOCOMMINIT before the puts below can write into them.
  // The words are shared by the whole process, so each one a test sets or checks goes back to a
  // known value; a VIEWER_TO_RTF left at 1, for instance, would turn the next test's launch into
  // mode 2.
  void SetUp() override {
    dir_ = enter_temp_dir();
    ASSERT_EQ(_DOCOMMINIT(1), 0);
    qn::styled::LibraryStart();
    mod::register_program("WQUARN", "/proc/self/exe");
    ui::set_quiet(true);
    ui::clear_boxes();
    for (auto f : {&wenvir::VIEWER_STATE, &wenvir::BUSY, &wenvir::VIEWER_TO_RTF, &wenvir::VIEWER_TO_CLIPBOARD,
                   &wenvir::VIEWER_MAXIMIZED, &wenvir::VIEWER_RELEASE_AT_END})
      f->put(0);
    stylcm::PRINT_AT_ONCE.put(0);
    stylcm::PAGE_SIZE_CODE.put(0);
    oscom::BREAK.put(0);
    trace::TRACE_VALUE.put(0);
    // A zero first byte leaves the report without a form control, so launches do not look for the
    // forms module.
    penvir::REPORT_CONTROL.ptr()[0] = 0;
    // The output name is a fixed field padded with blanks, without a terminating NUL; all blanks
    // means no name.
    std::memset(holdcm::VIEWER_OUTPUT_NAME.ptr(), ' ', holdcm::VIEWER_OUTPUT_NAME.len);
  }
  // Closing one window can take another with it, as a viewer does with its search dialog, so each
  // handle from the list is tested again before it gets WM_CLOSE. A viewer still formatting raises
  // BREAK here, which the next SetUp clears.
  void TearDown() override {
    for (win::hwnd h : win::top_windows())
      if (win::is_window(h)) win::send(h, win::WM_CLOSE, 0, 0);
  }
  // A fresh triple of n numbered lines named NAME.TMP.
  std::string triple(const std::string& name, int lines = 3) {
    const std::string report = name + ".TMP";
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function must
    // return the name.
    EXPECT_EQ(styrec(numbered_lines(lines), report), 0) << read_bytes(report + ".err");
    return report;
  }
  // True only when all three files are gone. The stem ends at the first ".", so "OWN.TMP" is
  // checked together with "OWN.lid" and "OWN.pid".
  static bool files_gone(const std::string& report) {
    const std::string stem = report.substr(0, report.find('.'));
    return !exists(report) && !exists(stem + ".lid") && !exists(stem + ".pid");
  }
  static bool enabled(CQWHOTFRAME* f, uint16_t id) {
    return !(menu::state(menu::of(f->Window()), id) & menu::MF_GRAYED);
  }
  // Counts the boxes whose text matches exactly since the last clear_boxes; each comparison adds 0
  // or 1.
  static size_t count_boxes(const std::string& text) {
    size_t n = 0;
    for (const ui::Box& b : ui::boxes()) n += b.text == text;
    return n;
  }
  // Copies exactly 8 bytes, so the argument must be padded with blanks to at least 8 characters; a
  // shorter literal would be read past its end.
  void set_output_name(const char* eight) { std::memcpy(holdcm::VIEWER_OUTPUT_NAME.ptr(), eight, 8); }
  std::string dir_;
};

// All eight combinations of the three words: clipboard wins over RTF, and RTF over printing. Print
// and RTF together give 2; adding the clipboard word gives 3.
TEST_F(StyledFrame, LaunchModeFollowsTheCommonsInOrder) {
  struct Case {
    int16_t print, rtf, clip;
    int16_t mode;
  } cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 2}, {1, 1, 0, 2}, {0, 0, 1, 3}, {1, 0, 1, 3}, {0, 1, 1, 3}, {1, 1, 1, 3},
  };
  for (const Case& c : cases) {
    stylcm::PRINT_AT_ONCE.put(c.print);
    wenvir::VIEWER_TO_RTF.put(c.rtf);
    wenvir::VIEWER_TO_CLIPBOARD.put(c.clip);
    EXPECT_EQ(qn::styled::LaunchMode(nullptr), c.mode) << c.print << c.rtf << c.clip;
  }
}

// The name ends at the first blank, so "A B" gives "A" and a leading blank gives nothing. Path
// characters, a dot, a wildcard and device names in either case give an empty name. The mode stays
// 2 even then, so the launch itself has to deal with the missing name.
TEST_F(StyledFrame, OutputNameIsAPlainDosNameOrNothing) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {
      {"MYREP   ", "MYREP"}, {"REPORT01", "REPORT01"}, {"A B     ", "A"},       {"..\\X    ", ""},
      {"C:X     ", ""},      {"A/B     ", ""},         {"NUL     ", ""},        {"con     ", ""},
      {"X.RTF   ", ""},      {"        ", ""},         {" ABC    ", ""},        {"LPT1    ", ""},
      {"AB*     ", ""},      {"my_rep-1", "my_rep-1"},
  };
  wenvir::VIEWER_TO_RTF.put(1);
  for (const Case& c : cases) {
    set_output_name(c.field);
    // The preset text shows that a refused name is overwritten with "" and not just left alone.
    std::string out = "junk";
    EXPECT_EQ(qn::styled::LaunchMode(&out), 2);
    EXPECT_EQ(out, c.name) << "[" << c.field << "]";
  }
}

// Follows one viewer through its whole life: held at launch, formatting, complete and waiting,
// released by Continue, closed. The order matters, since Continue and Hold are enabled by
// completion and greyed again once the engine has been let go.
TEST_F(StyledFrame, OwnWindowLaunchHoldsTheEngineUntilContinue) {
  const std::string report = triple("OWN");
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(report.c_str(), 1, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 10);
  EXPECT_TRUE(f->OwnWindow());
  EXPECT_EQ(win::text_of(f->Window()), "Report Viewer");
  for (uint16_t id : {cmd::PRINT, cmd::CONTINUE, cmd::HOLD, cmd::SAVE_SELECTION, cmd::COPY})
    EXPECT_FALSE(enabled(f, id)) << id;
  EXPECT_TRUE(menu::state(menu::of(f->Window()), cmd::ZOOM_NORMAL) & menu::MF_CHECKED);
  // "&Dralon" stands between "&Hold..." and the separator before "E&xit".
  const menu::hmenu file = menu::sub_menu(menu::of(f->Window()), 0);
  ASSERT_EQ(menu::item_count(file), 9);
  EXPECT_EQ(menu::item_id(file, 4), cmd::HOLD);
  EXPECT_EQ(menu::item_id(file, 5), cmd::DRALON);
  EXPECT_EQ(menu::item_id(file, 7), cmd::EXIT);

  UPDATESTYLEVIEWERPAGECOUNT(f, 1, 3);
  EXPECT_EQ(win::text_of(f->Window()), "Formatting page 1 ");
  EXPECT_FALSE(CQWHOTFRAME__ISREPORTCOMPLETE(f));
  REPORTCOMPLETED(f);
  EXPECT_TRUE(CQWHOTFRAME__ISREPORTCOMPLETE(f));
  EXPECT_EQ(win::text_of(f->Window()), "Report Viewer - 1");
  EXPECT_TRUE(enabled(f, cmd::CONTINUE));
  EXPECT_TRUE(enabled(f, cmd::HOLD));
  EXPECT_TRUE(f->EngineWaits());
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 10) << "the engine waits while the user reads";

  win::send(f->Window(), win::WM_COMMAND, cmd::CONTINUE, 0);
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 0);
  EXPECT_FALSE(enabled(f, cmd::CONTINUE));
  EXPECT_FALSE(enabled(f, cmd::HOLD));
  EXPECT_FALSE(f->EngineWaits());

  win::send(f->Window(), win::WM_COMMAND, cmd::EXIT, 0);
  EXPECT_TRUE(qn::styled::OpenViewers().empty());
  EXPECT_TRUE(files_gone(report)) << "the viewer deletes the triple it was given";
  EXPECT_EQ(oscom::BREAK.get(), 0) << "closed after completion: no break request";
}

// The viewer is closed before REPORTCOMPLETED, so BREAK and its trace mark are raised to stop the
// formatter. Afterwards f serves only as an argument to the exported calls, which must cope with a
// frame that no longer exists.
TEST_F(StyledFrame, ClosingWhileFormattingRaisesTheBreakRequest) {
  const std::string report = triple("BRK");
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(report.c_str(), 0, 0);
  ASSERT_NE(f, nullptr);
  UPDATESTYLEVIEWERPAGECOUNT(f, 1, 3);
  win::send(f->Window(), win::WM_CLOSE, 0, 0);
  EXPECT_EQ(oscom::BREAK.get(), 1);
  EXPECT_EQ(trace::BREAK_MARK.get(), 1);
  EXPECT_EQ(trace::BREAK_MARK_HIGH.get(), 0);
  EXPECT_TRUE(files_gone(report));
  // The formatter's late calls with the gone frame are ignored.
  UPDATESTYLEVIEWERPAGECOUNT(f, 2, 6);
  REPORTCOMPLETED(f);
  EXPECT_FALSE(CQWHOTFRAME__ISREPORTCOMPLETE(f));
}

// Differs from the close while formatting by the one REPORTCOMPLETED call: the close now does what
// Continue would, setting VIEWER_STATE to 0, and asks for no break.
TEST_F(StyledFrame, ClosingAWaitingViewerLetsTheEngineGo) {
  const std::string report = triple("WAIT");
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(report.c_str(), 0, 0);
  ASSERT_NE(f, nullptr);
  REPORTCOMPLETED(f);
  ASSERT_EQ(wenvir::VIEWER_STATE.get(), 10);
  win::send(f->Window(), win::WM_CLOSE, 0, 0);
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 0);
  EXPECT_EQ(oscom::BREAK.get(), 0);
  EXPECT_TRUE(files_gone(report));
}

TEST_F(StyledFrame, AFormControlWithoutTheFormsModuleOpensAnOwnWindow) {
  const char control[] = "SALESFRM.REPORT1                ";
  // Copies the 32 characters, a 16-character name and 16 blanks, without the literal's NUL.
  std::memcpy(penvir::REPORT_CONTROL.ptr(), control, 32);
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(triple("FRM").c_str(), 0, 0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(count_boxes("QRNWIN.DLL not found"), 1u);
  for (const ui::Box& b : ui::boxes())
    if (b.text == "QRNWIN.DLL not found") {
      EXPECT_EQ(b.caption, "Report Error");
    }
  EXPECT_TRUE(f->OwnWindow());
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 10);
}

// With the release word set the engine is still held from the launch, but completion itself drops
// VIEWER_STATE from 10 to 0. Continue stays grey because nothing waits for it.
TEST_F(StyledFrame, ReleaseAtCompletionLetsTheEngineGoAtOnce) {
  wenvir::VIEWER_RELEASE_AT_END.put(1);
  const std::string report = triple("REL");
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(report.c_str(), 0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 10);
  // Set to 1 first, so that the 0 below proves completion cleared it.
  wenvir::BUSY.put(1);
  REPORTCOMPLETED(f);
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 0);
  EXPECT_EQ(wenvir::BUSY.get(), 0);
  EXPECT_FALSE(enabled(f, cmd::CONTINUE));
  EXPECT_FALSE(f->EngineWaits());
}

TEST_F(StyledFrame, AReportThatCannotBeOpenedGivesTheBoxAndNoViewer) {
  write_bytes("BAD.TMP", "");  // no indexes beside it
  EXPECT_EQ(LAUNCHSTYLEDVIEWER("BAD.TMP", 0, 0), nullptr);
  EXPECT_EQ(count_boxes("Cannot Open the viewer"), 1u);
  EXPECT_EQ(ui::boxes().back().caption, "Report Viewer");
  EXPECT_TRUE(qn::styled::OpenViewers().empty());
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 0) << "the engine is not held";
  EXPECT_EQ(oscom::BREAK.get(), 1) << "the report never completed";
}

// The refused name comes back empty, so mode 2 has no file to write and fails with the box. The
// triple is deleted all the same, and the parent folder is checked too because the field held
// "..\X".
TEST_F(StyledFrame, ModeTwoWithAPathNameWritesNothing) {
  wenvir::VIEWER_TO_RTF.put(1);
  set_output_name("..\\X    ");
  const std::string report = triple("PTH");
  EXPECT_EQ(LAUNCHSTYLEDVIEWER(report.c_str(), 0, 0), nullptr);
  EXPECT_EQ(count_boxes("Cannot Open the viewer"), 1u);
  EXPECT_TRUE(files_gone(report));
  EXPECT_FALSE(exists("X.rtf"));
  EXPECT_FALSE(exists("../X.rtf"));
  EXPECT_TRUE(qn::styled::OpenViewers().empty());
  EXPECT_EQ(wenvir::VIEWER_STATE.get(), 0);
}

// These modes return null on success as well, so the absent box is what tells success from a
// failed launch. The boxes are cleared on each pass to keep the count to that mode.
TEST_F(StyledFrame, UnseenModesDiscardTheViewerAndItsFiles) {
  for (int mode : {1, 2, 3}) {
    stylcm::PRINT_AT_ONCE.put(mode == 1);
    wenvir::VIEWER_TO_RTF.put(mode == 2);
    wenvir::VIEWER_TO_CLIPBOARD.put(mode == 3);
    set_output_name("MYREP   ");
    const std::string report = triple("UN" + std::to_string(mode));
    ui::clear_boxes();
    EXPECT_EQ(LAUNCHSTYLEDVIEWER(report.c_str(), 0, 0), nullptr) << mode;
    EXPECT_EQ(count_boxes("Cannot Open the viewer"), 0u) << mode;
    EXPECT_TRUE(qn::styled::OpenViewers().empty()) << mode;
    EXPECT_TRUE(files_gone(report)) << mode;
    EXPECT_EQ(wenvir::VIEWER_STATE.get(), 0) << mode;
  }
}

// The command is sent to c, which closes itself along with a; neither pointer may be used after
// that.
TEST_F(StyledFrame, ExitAllClosesTheCompleteOwnWindowsOnly) {
  CQWHOTFRAME* a = LAUNCHSTYLEDVIEWER(triple("EA1").c_str(), 0, 0);
  CQWHOTFRAME* b = LAUNCHSTYLEDVIEWER(triple("EA2").c_str(), 0, 0);
  CQWHOTFRAME* c = LAUNCHSTYLEDVIEWER(triple("EA3").c_str(), 0, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(enabled(a, cmd::TILE)) << "more than one viewer";
  REPORTCOMPLETED(a);
  REPORTCOMPLETED(c);
  // c is the second to complete but the third launched, so the number in its title does not follow
  // the order of completion.
  EXPECT_EQ(win::text_of(c->Window()), "Report Viewer - 3");
  win::send(c->Window(), win::WM_COMMAND, cmd::EXIT_ALL, 0);
  ASSERT_EQ(qn::styled::OpenViewers().size(), 1u);
  EXPECT_EQ(qn::styled::OpenViewers()[0], b) << "still formatting, so it stays";
  EXPECT_FALSE(enabled(b, cmd::TILE)) << "one viewer left";
  EXPECT_EQ(oscom::BREAK.get(), 0);
}

// The left column takes 5 / 2 = 2 windows and the right the other 3, in launch order. Sizes are
// whole divisions, so leftover pixels stay uncovered: a height of 601 gives left windows of 300
// and right ones of 200, both columns ending at 600.
TEST_F(StyledFrame, TileOfFiveGivesTwoWindowsLeftAndThreeRight) {
  std::vector<CQWHOTFRAME*> f;
  for (int i = 0; i < 5; ++i) f.push_back(LAUNCHSTYLEDVIEWER(triple("T" + std::to_string(i)).c_str(), 0, 0));
  for (CQWHOTFRAME* v : f) ASSERT_NE(v, nullptr);
  win::send(f[0]->Window(), win::WM_COMMAND, cmd::TILE, 0);
  const win::Rect area = win::window_rect(win::desktop_window());
  const int w = area.width() / 2;
  const win::Rect expected[] = {
      {area.left, area.top, area.left + w, area.top + area.height() / 2},
      {area.left, area.top + area.height() / 2, area.left + w, area.top + 2 * (area.height() / 2)},
      {area.left + w, area.top, area.left + 2 * w, area.top + area.height() / 3},
      {area.left + w, area.top + area.height() / 3, area.left + 2 * w, area.top + 2 * (area.height() / 3)},
      {area.left + w, area.top + 2 * (area.height() / 3), area.left + 2 * w, area.top + 3 * (area.height() / 3)},
  };
  for (int i = 0; i < 5; ++i) {
    const win::Rect r = win::window_rect(f[size_t(i)]->Window());
    EXPECT_EQ(r.left, expected[i].left) << i;
    EXPECT_EQ(r.top, expected[i].top) << i;
    EXPECT_EQ(r.right, expected[i].right) << i;
    EXPECT_EQ(r.bottom, expected[i].bottom) << i;
  }
}

// 42 + (1 << 16) is 65578, whose low 16 bits are 42; a comparison cut to 16 bits would wrongly
// take it for the screen layout.
TEST_F(StyledFrame, ScreenLayoutOnlyForTheWholeCode42) {
  struct Case {
    int32_t code;
    bool screen;
  } cases[] = {{42, true}, {42 + (1 << 16), false}, {0, false}, {41, false}};
  stylcm::PAGE_HEIGHT.put(612);
  for (const Case& c : cases) {
    stylcm::PAGE_SIZE_CODE.put(c.code);
    CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(triple("SL").c_str(), 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ScreenLayout(), c.screen) << c.code;
    if (c.screen) {
      EXPECT_EQ(f->ScreenMetrics().width, f->ScreenMetrics().Down(612));
    }
    // Closing deletes the triple and leaves no viewer on it before the next pass writes the same
    // SL files again.
    win::send(f->Window(), win::WM_CLOSE, 0, 0);
  }
}

// The message record lives in memory from mem::alloc and is passed as a selector and offset. A
// result of 0 means the message was not consumed, and a null pointer gives the same.
TEST_F(StyledFrame, TheMessagesBelowTheLibraryAreNotConsumed) {
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(triple("FLT").c_str(), 0, 0);
  ASSERT_NE(f, nullptr);
  const uint16_t sel = mem::alloc(win::msgrec::BYTES);
  uint8_t* rec = mem::ptr(mkfp(sel, 0), win::msgrec::BYTES);
  win::msgrec::WND.set(rec, f->Window());
  win::msgrec::MESSAGE.set(rec, win::WM_KEYDOWN);
  win::msgrec::WPARAM.set(rec, win::VK_NEXT);
  EXPECT_EQ(FILTERHOT2DLLMSG(mkfp(sel, 0)), 0);
  EXPECT_EQ(FILTERHOT2DLLMSG(0), 0);
  mem::free(sel);
}

// The commands served by the RTF writer and the go-to and search dialogs:
// Copy puts the selection on the clipboard as RTF and as text, Goto Line
// moves the view, Find opens a search dialog that goes with its viewer,
// and the RTF launch writes its file.
TEST_F(StyledFrame, CopyGotoAndFindReachTheirDialogsAndTheClipboard) {
  const std::string report = triple("CMD", 40);
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(report.c_str(), 1, 0);
  ASSERT_NE(f, nullptr);
  REPORTCOMPLETED(f);
  win::send(f->Window(), win::WM_COMMAND, cmd::SELECT_ALL, 0);
  ASSERT_TRUE(f->HasSelection());
  win::send(f->Window(), win::WM_COMMAND, cmd::COPY, 0);
  const uint16_t rtf = clip::register_format("Rich Text Format");
  ASSERT_NE(rtf, 0);
  const std::string copied_rtf = clip::get(rtf), copied_text = clip::get(clip::CF_TEXT);
  EXPECT_EQ(copied_rtf.rfind("{\\rtf1", 0), 0u) << copied_rtf.substr(0, 80);
  EXPECT_NE(copied_text.find("line 39"), std::string::npos) << copied_text.substr(0, 200);
  EXPECT_NE(copied_rtf.find("line 39"), std::string::npos);

  using S = dlg::Step;
  // The script has to be queued before the command: the go-to dialog runs inside the send and
  // takes its typing and click from there. The view has already moved when send returns.
  dlg::push_script({{S::Type, qn::styled::svid::GOTO_EDIT, 0, "20"}, {S::Click, 1}});
  win::send(f->Window(), win::WM_COMMAND, cmd::GOTO_LINE, 0);
  EXPECT_EQ(f->TopLine(), 20);

  // This send returns with the search dialog still open, so it needs no script and counts as 1
  // until its viewer exits.
  win::send(f->Window(), win::WM_COMMAND, cmd::FIND, 0);
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 1);
  win::send(f->Window(), win::WM_COMMAND, cmd::EXIT, 0);
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 0) << "the search dialog goes with its viewer";
}

TEST_F(StyledFrame, TheRtfLaunchWritesTheWholeReport) {
  wenvir::VIEWER_TO_RTF.put(1);
  set_output_name("MYREP   ");
  const std::string report = triple("RTF", 5);
  EXPECT_EQ(LAUNCHSTYLEDVIEWER(report.c_str(), 0, 0), nullptr);
  const std::string written = read_bytes("MYREP.rtf");
  EXPECT_EQ(written.rfind("{\\rtf1", 0), 0u) << written.substr(0, 80);
  EXPECT_NE(written.find("line 4"), std::string::npos) << written;
  EXPECT_TRUE(files_gone(report));
}

}  // namespace
