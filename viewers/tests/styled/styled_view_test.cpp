// The styled viewer's view side through its window's messages: the
// scroll bars and their scale, page up and down landing on page edges,
// Home and End, panning, selection with the mouse and its auto-scroll
// timer, the magnification commands and the fits, painting of a report
// with a damaged line and of an empty one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/blocks/holdcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/stylcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/commons.h"
#include "qn/hostcommons.h"
#include "qn/menu.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "qn/win_order.h"
#include "styled_fixture.h"
#include "styled_frame.h"
#include "styled_ids.h"

namespace {

using namespace qn;
using namespace styled_test;
namespace cmd = qn::styled::cmd;

// n lines of 12 pixels (9 points at 96 pixels per inch), a page break
// after every `per_page` lines when per_page > 0.
std::string even_lines(int n, int per_page = 0) {
  // The run text carries the line number, so the lines differ although their heights are the same.
  // The last condition leaves out a break after the final line, so 200 lines at 10 per page get 19
  // PAGE lines and not 20, and no empty page follows the text.
  std::string out;
  for (int k = 0; k < n; ++k) {
    out += "LINE\nHEIGHT 9 2\nRUN font=0 size=9 \"line " + std::to_string(k) + "\"\n";
    if (per_page > 0 && (k + 1) % per_page == 0 && k + 1 < n) out += "PAGE\n";
  }
  return out;
}

// Packs a mouse position as x in the low 16 bits and y in the high 16. Each half goes through
// uint16_t first so that a negative coordinate keeps to its own half: y = -10 becomes 0xFFF6,
// where a direct widening of a negative x would fill the y half with ones.
uint32_t at(int x, int y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

// Gives each test its own temporary directory and reset settings, then drives the viewer by
// sending messages to wnd_. That handle is the window opened last, so a test that launches the
// viewer without open() must set wnd_ itself before it uses key() or vscroll().
class StyledView : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = enter_temp_dir();
    ASSERT_EQ(_DOCOMMINIT(1), 0);
    qn::styled::LibraryStart();
    mod::register_program("WQUARN", "/proc/self/exe");
    ui::set_quiet(true);
    ui::clear_boxes();
    // These settings outlast a single test, so they are put back to zero here; a value left by one
    // test would otherwise change how the next viewer behaves.
    for (auto f : {&wenvir::VIEWER_STATE, &wenvir::VIEWER_TO_RTF, &wenvir::VIEWER_TO_CLIPBOARD,
                   &wenvir::VIEWER_MAXIMIZED, &wenvir::VIEWER_RELEASE_AT_END})
      f->put(0);
    stylcm::PRINT_AT_ONCE.put(0);
    stylcm::PAGE_SIZE_CODE.put(0);
    penvir::REPORT_CONTROL.ptr()[0] = 0;
  }
  void TearDown() override {
    // Closing one window may take others with it, so a handle from the list is tested again before
    // it gets its WM_CLOSE.
    for (win::hwnd h : win::top_windows())
      if (win::is_window(h)) win::send(h, win::WM_CLOSE, 0, 0);
  }
  // Builds the report from the fixture text, launches the viewer on it and reports it completed. A
  // failed build is recorded with the contents of the .err file but does not stop the test. On a
  // null result wnd_ keeps its old value, so callers must assert the pointer before sending keys.
  CQWHOTFRAME* open(const std::string& fixture, const std::string& name = "V.TMP") {
    EXPECT_EQ(styrec(fixture, name), 0) << read_bytes(name + ".err");
    CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER(name.c_str(), 0, 0);
    if (f) {
      REPORTCOMPLETED(f);
      wnd_ = f->Window();
    }
    return f;
  }
  void key(uint16_t vk) { win::send(wnd_, win::WM_KEYDOWN, vk, 0); }
  // The thumb position travels in the low 16 bits of the last argument, apart from the action
  // code. It is a scroll bar position, which equals a line number only while the scroll scale is
  // 1.
  void vscroll(uint16_t action, int pos = 0) { win::send(wnd_, win::WM_VSCROLL, action, uint32_t(uint16_t(pos))); }
  std::string dir_;
  win::hwnd wnd_ = 0;
};

// The expected scale is the line count divided by 15000, rounded up, and the range is the line
// count divided by that scale, rounded down. So 15001 lines need scale 2 and give 7500, and 40000
// lines need scale 3 and give 13333.
TEST_F(StyledView, ScrollScaleKeepsTheRangeBelow15000) {
  struct Case {
    int lines;
    int scale, range;
  } cases[] = {{1, 1, 1}, {15000, 1, 15000}, {15001, 2, 7500}, {40000, 3, 13333}};
  for (const Case& c : cases) {
    CQWHOTFRAME* f = open(even_lines(c.lines), "S" + std::to_string(c.lines) + ".TMP");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ScrollScale(), c.scale) << c.lines;
    // Both start at a value no case expects, so a call that leaves them unset fails the checks.
    int lo = -1, hi = -1;
    win::scroll_range(wnd_, win::SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, c.range) << c.lines;
    if (c.lines == 40000) {
      vscroll(win::SB_THUMBTRACK, 1000);
      EXPECT_EQ(f->TopLine(), 3000) << "thumb position p shows line 3p";
      EXPECT_EQ(f->ScrollPosition(), 3000);
      EXPECT_EQ(win::scroll_pos(wnd_, win::SB_VERT), 1000);
      vscroll(win::SB_THUMBTRACK, 35000 / 3);
      key(win::VK_HOME);
      EXPECT_EQ(f->TopLine(), 0);
      key(win::VK_END);
      const int32_t end_top = f->TopLine();
      EXPECT_EQ(end_top + f->VisibleLines(), 40000) << "End shows the last screenful";
      key(win::VK_NEXT);
      EXPECT_EQ(f->TopLine(), end_top) << "Page Down on the last screenful does nothing";
    }
    win::send(wnd_, win::WM_CLOSE, 0, 0);
  }
}

TEST_F(StyledView, PageKeysLandOnPageEdges) {
  // Pages of 10 lines: page p's first line is 11p, its page-break line
  // before it 11p - 1.
  // qnstyrec files a page-break line as the first line of the next page;
  // the indexes are set here to the form in which the break line ends its
  // page: its .lid page is the page before, and each page from 1 on
  // starts after it.
  ASSERT_EQ(styrec(even_lines(200, 10), "V.TMP"), 0);
  for (int p = 1; p <= 19; ++p) {
    const int32_t pb = 11 * p - 1;
    patch("V.lid", 8 * pb + 4, le32(p - 1));
    patch("V.pid", 4 * p, le32(pb + 1));
  }
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER("V.TMP", 0, 0);
  ASSERT_NE(f, nullptr);
  wnd_ = f->Window();
  auto* doc = f->Document();
  ASSERT_EQ(doc->GetFirstLineOfPage(3), 33);
  vscroll(win::SB_THUMBTRACK, 37);  // the middle of page 3
  ASSERT_EQ(f->TopLine(), 37);
  key(win::VK_PRIOR);
  EXPECT_EQ(f->TopLine(), 32) << "page 3 from its top edge";
  key(win::VK_PRIOR);
  EXPECT_EQ(f->TopLine(), 21) << "then page 2";
  key(win::VK_NEXT);
  EXPECT_EQ(f->TopLine(), 32) << "from a page-break line, the next page's edge";
  key(win::VK_NEXT);
  EXPECT_EQ(f->TopLine(), 43);
  vscroll(win::SB_THUMBTRACK, 3);
  key(win::VK_PRIOR);
  EXPECT_EQ(f->TopLine(), 0) << "page 0 has no edge before it";
}

TEST_F(StyledView, ShortReportsAndEmptyOnes) {
  CQWHOTFRAME* f = open(even_lines(3));
  ASSERT_NE(f, nullptr);
  key(win::VK_END);
  EXPECT_EQ(f->TopLine(), 0) << "End on a report shorter than the window";
  key(win::VK_NEXT);
  EXPECT_EQ(f->TopLine(), 0);
  win::send(wnd_, win::WM_CLOSE, 0, 0);

  CQWHOTFRAME* e = open("", "EMPTY.TMP");
  ASSERT_NE(e, nullptr);
  // Cleared after the launch, so the final check counts only boxes raised by the keys and the
  // repaint.
  ui::clear_boxes();
  for (uint16_t k : {win::VK_DOWN, win::VK_NEXT, win::VK_END, win::VK_UP, win::VK_HOME}) key(k);
  EXPECT_EQ(e->TopLine(), 0);
  win::invalidate(wnd_);
  win::update_window(wnd_);
  EXPECT_TRUE(ui::boxes().empty()) << "nothing drawn, nothing reported";
}

TEST_F(StyledView, OneLineFromAndToLineZeroRepaintsTheWindow) {
  CQWHOTFRAME* f = open(even_lines(50));
  ASSERT_NE(f, nullptr);
  // Painting first empties the update area, so the rectangle read after the key comes from that
  // one move. The same call before the second key serves the same purpose.
  win::update_window(wnd_);
  key(win::VK_DOWN);
  EXPECT_EQ(f->TopLine(), 1);
  const win::Rect c = win::client_rect(wnd_);
  win::Rect dirty;
  win::update_rect(wnd_, &dirty);
  EXPECT_EQ(dirty.top, c.top);
  EXPECT_EQ(dirty.bottom, c.bottom) << "down from line 0: the whole window";
  win::update_window(wnd_);
  key(win::VK_DOWN);
  EXPECT_EQ(f->TopLine(), 2);
  win::update_rect(wnd_, &dirty);
  EXPECT_LT(dirty.height(), c.height()) << "a smooth move uncovers one line only";
  win::update_window(wnd_);
  // There is no painting between the two keys, so the update area gathers both steps, from 2 to 1
  // and from 1 to 0.
  key(win::VK_UP);
  key(win::VK_UP);
  EXPECT_EQ(f->TopLine(), 0);
  win::update_rect(wnd_, &dirty);
  EXPECT_EQ(dirty.bottom, c.bottom) << "up to line 0: the whole window";
}

TEST_F(StyledView, PanningMovesByWholeLines) {
  CQWHOTFRAME* f = open(even_lines(300));
  ASSERT_NE(f, nullptr);
  // The pan distances below are worked out for 12-pixel lines, so the height is confirmed first.
  qn::styled::CStyledLine probe(*f->Document(), 100);
  ASSERT_EQ(probe.GetHeight(f->ScreenMetrics()), 12);
  vscroll(win::SB_THUMBTRACK, 100);
  ASSERT_EQ(f->TopLine(), 100);
  win::send(wnd_, win::WM_RBUTTONDOWN, win::MK_RBUTTON | win::MK_CONTROL, at(100, 200));
  EXPECT_TRUE(f->Panning());
  win::send(wnd_, win::WM_RBUTTONUP, win::MK_CONTROL, at(100, 150));
  EXPECT_FALSE(f->Panning());
  EXPECT_EQ(f->TopLine(), 104) << "50 pixels upwards over 12-pixel lines: 4 lines on";
  win::send(wnd_, win::WM_RBUTTONDOWN, win::MK_RBUTTON | win::MK_CONTROL, at(100, 150));
  win::send(wnd_, win::WM_RBUTTONUP, win::MK_CONTROL, at(100, 200));
  EXPECT_EQ(f->TopLine(), 100) << "and downwards back";
  // Let go without Control: the pan ends without a move.
  win::send(wnd_, win::WM_RBUTTONDOWN, win::MK_RBUTTON | win::MK_CONTROL, at(100, 200));
  // A drag of 100 pixels would be 8 lines if it counted, so an unchanged top line shows that the
  // move was dropped.
  win::send(wnd_, win::WM_RBUTTONUP, 0, at(100, 100));
  EXPECT_FALSE(f->Panning());
  EXPECT_EQ(win::capture(), 0);
  EXPECT_EQ(f->TopLine(), 100);
}

TEST_F(StyledView, MouseSelectionAndAutoScroll) {
  CQWHOTFRAME* f = open(even_lines(100));
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->HasSelection());
  const int y2 = 2 * 12 + 5, y5 = 5 * 12 + 5;
  win::send(wnd_, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(50, y5));
  EXPECT_TRUE(f->Selecting());
  EXPECT_EQ(f->Selection().Low(), 5);
  EXPECT_EQ(f->Selection().High(), 5);
  win::send(wnd_, win::WM_MOUSEMOVE, win::MK_LBUTTON, at(50, y2));
  EXPECT_EQ(f->Selection().Low(), 2);
  EXPECT_EQ(f->Selection().High(), 5) << "anchored at the line first pressed";
  // A pointer above the client area starts timer 1, and one below it switches to timer 2.
  win::send(wnd_, win::WM_MOUSEMOVE, win::MK_LBUTTON, at(50, -10));
  EXPECT_TRUE(f->AutoScroll());
  EXPECT_EQ(f->TimerId(), 1);
  const win::Rect c = win::client_rect(wnd_);
  win::send(wnd_, win::WM_MOUSEMOVE, win::MK_LBUTTON, at(50, c.bottom + 10));
  EXPECT_EQ(f->TimerId(), 2);
  // The timer message is sent by hand, so the test needs no waiting and the view moves exactly one
  // line.
  win::send(wnd_, win::WM_TIMER, 2, 0);
  EXPECT_EQ(f->TopLine(), 1);
  // The two negations cancel out: the check passes while Copy is still grayed.
  EXPECT_FALSE(!(menu::state(menu::of(wnd_), cmd::COPY) & menu::MF_GRAYED)) << "Copy waits for the button up";
  win::send(wnd_, win::WM_LBUTTONUP, 0, at(50, y5));
  EXPECT_FALSE(f->Selecting());
  EXPECT_FALSE(f->AutoScroll());
  EXPECT_EQ(win::capture(), 0);
  EXPECT_EQ(f->Selection().Low(), 5);
  EXPECT_EQ(f->Selection().High(), 6) << "the line under the pointer, one line further since the scroll";
  for (uint16_t id : {cmd::COPY, cmd::SAVE_SELECTION})
    EXPECT_FALSE(menu::state(menu::of(wnd_), id) & menu::MF_GRAYED) << id;
}

TEST_F(StyledView, MagnificationSetsTheScaleAndMovesTheCheckMark) {
  CQWHOTFRAME* f = open(even_lines(10));
  ASSERT_NE(f, nullptr);
  // The scale runs against the magnification: 25 percent gives 400 and 200 percent gives 50. The
  // values are listed and not calculated, since 150 percent is expected as 65. Ending on the
  // normal size also covers the way back to 100.
  const std::pair<uint16_t, int> cases[] = {{cmd::ZOOM_25, 400}, {cmd::ZOOM_50, 200},     {cmd::ZOOM_75, 133},
                                            {cmd::ZOOM_150, 65}, {cmd::ZOOM_200, 50},     {cmd::ZOOM_NORMAL, 100}};
  uint16_t previous = cmd::ZOOM_NORMAL;
  for (auto [id, scale] : cases) {
    win::send(wnd_, win::WM_COMMAND, id, 0);
    EXPECT_EQ(f->Mapper().GETSCALE(), scale) << id;
    EXPECT_TRUE(menu::state(menu::of(wnd_), id) & menu::MF_CHECKED) << id;
    if (previous != id) {
      EXPECT_FALSE(menu::state(menu::of(wnd_), previous) & menu::MF_CHECKED) << previous;
    }
    previous = id;
  }
}

TEST_F(StyledView, FitInWindowTakesTheLargerRatio) {
  CQWHOTFRAME* f = open(even_lines(10));
  ASSERT_NE(f, nullptr);
  const auto& p = f->PrinterMetrics();
  const auto& s = f->ScreenMetrics();
  // The page size is in printer pixels, so it is converted to screen pixels before being compared
  // with the client area.
  const int page_w = win::mul_div(p.width, s.ppi_x, p.ppi_x), page_h = win::mul_div(p.height, s.ppi_y, p.ppi_y);
  // A client area 1 / 0.8 as wide and 1 / 1.5 as high as the page.
  const int want_w = page_w * 5 / 4, want_h = page_h * 2 / 3;
  const win::Rect wr = win::window_rect(wnd_), cr = win::client_rect(wnd_);
  // move_window takes the outer size, so the frame's share, window minus client, is added to reach
  // the wanted client area. The two assertions after it confirm this, as the ratios depend on it.
  win::move_window(wnd_, 0, 0, want_w + wr.width() - cr.width(), want_h + wr.height() - cr.height(), true);
  ASSERT_EQ(win::client_rect(wnd_).width(), want_w);
  ASSERT_EQ(win::client_rect(wnd_).height(), want_h);
  win::send(wnd_, win::WM_COMMAND, cmd::FIT_WINDOW, 0);
  // The width alone would need scale 80 and the height 150. Taking the larger shrinks the page
  // enough for both directions.
  EXPECT_EQ(f->Mapper().GETSCALE(), win::mul_div(page_h, 100, want_h));
  EXPECT_NEAR(f->Mapper().GETSCALE(), 150, 1);
  win::send(wnd_, win::WM_COMMAND, cmd::FIT_WIDTH, 0);
  // Only the width counts here, so the scale drops to 80 although the page is then higher than the
  // window.
  EXPECT_NEAR(f->Mapper().GETSCALE(), 80, 1);
  // A resize recomputes the checked fit.
  win::move_window(wnd_, 0, 0, want_w / 2 + wr.width() - cr.width(), want_h + wr.height() - cr.height(), true);
  // Half the client width doubles the ratio from 80 to 160. The tolerance of 2 covers the
  // whole-number divisions in want_w and its half.
  EXPECT_NEAR(f->Mapper().GETSCALE(), 160, 2);
}

TEST_F(StyledView, HorizontalScrollStaysOnThePage) {
  CQWHOTFRAME* f = open(even_lines(10));
  ASSERT_NE(f, nullptr);
  const int inch = f->ScreenMetrics().ppi_x, width = f->ScreenMetrics().width;
  key(win::VK_RIGHT);
  EXPECT_EQ(f->HorizontalOffset(), inch);
  EXPECT_EQ(f->Mapper().GETORG().x, inch);
  key(win::VK_LEFT);
  // The first Left undoes the one-inch step and the second meets the left edge, where the offset
  // must stay at 0 and not go negative.
  key(win::VK_LEFT);
  EXPECT_EQ(f->HorizontalOffset(), 0);
  win::send(wnd_, win::WM_HSCROLL, win::SB_BOTTOM, 0);
  EXPECT_EQ(f->HorizontalOffset(), width) << "the right end: the range's end";
  win::send(wnd_, win::WM_HSCROLL, win::SB_TOP, 0);
  EXPECT_EQ(f->HorizontalOffset(), 0);
}

TEST_F(StyledView, ALineThatCannotBeReadStopsThePaint) {
  // The report is built directly and not through open(), because the damage has to be done between
  // the build and the launch.
  ASSERT_EQ(styrec(even_lines(5), "D.TMP"), 0);
  patch("D.TMP", 0, le16(0));  // line 0's length
  CQWHOTFRAME* f = LAUNCHSTYLEDVIEWER("D.TMP", 0, 0);
  ASSERT_NE(f, nullptr);
  wnd_ = f->Window();
  ui::clear_boxes();
  win::invalidate(wnd_);
  win::update_window(wnd_);
  // An assertion and not an expectation, since back() on an empty list would be undefined.
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().text, "invalid line");
  EXPECT_EQ(ui::boxes().back().caption, "you should never see this");
}

}  // namespace
