// What the viewer and editor frames lay out and scroll with: activation
// told to both windows, deferred moves, scroll bars and the scroll
// messages of a user working them, ScrollWindow, and drawing rectangles
// and text in a rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log_lines.h"
#include "qn/gdi.h"
#include "qn/mem.h"
#include "qn/win.h"

using namespace qn;

namespace {

// Runs windows, scroll bars and drawing without a screen and checks what the window procedures are
// told and what the character cells then show. The windows made here share one procedure, which
// appends each message to a global record before default handling, so tests clear that record just
// before the step they examine and then filter it by message. Posted messages need the queue
// pumped before they can be found there. Drawing is checked on a surface of cells 8 wide and 16
// high, so pixel positions in the tests divide by those numbers.
struct Seen {
  win::hwnd wnd;
  uint16_t message, wparam;
  uint32_t lparam;
  win::Rect rect;  // the window's place when the message came
};
std::vector<Seen> seen;

// The record is made before the default procedure runs, so messages that it sends in turn stand
// later in the list. The rectangle is read at the same moment, which lets a test tell whether a
// window had already moved when it was told.
int32_t proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  seen.push_back({w, m, wp, lp, win::window_rect(w)});
  return win::def_window_proc(w, m, wp, lp);
}

// Each call registers the class again and ignores the result, so tests can make as many windows as
// they like without a set-up step. Without arguments it gives a visible top-level window, which
// takes the activation.
win::hwnd make(win::hwnd parent = 0, uint32_t style = win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE) {
  win::WndClass c;
  c.name = "layout";
  c.proc = &proc;
  win::register_class(c);
  return win::create_window("layout", "w", style, 0, 0, 400, 300, parent, 1);
}

std::vector<Seen> only(uint16_t message) {
  std::vector<Seen> out;
  for (const Seen& s : seen)
    if (s.message == message) out.push_back(s);
  return out;
}

// Messages posted while others are being handled are taken as well, since the loop ends only when
// a peek finds the queue empty.
void pump_all() {
  win::Msg m;
  while (win::peek(&m, true)) win::pump_message(m);
}

TEST(Layout, ActivationTellsTheOldAndTheNewWindow) {
  const win::hwnd a = make();
  const win::hwnd b = make();
  const win::hwnd child = make(b, win::WS_CHILD | win::WS_VISIBLE);
  ASSERT_EQ(win::active_window(), b) << "shown last";
  seen.clear();
  // The answer is the window that was active before. The table below fixes the order too: the
  // loser hears both messages before the winner hears its first, and each WM_ACTIVATE carries the
  // other window's handle in lparam.
  EXPECT_EQ(win::set_active_window(a), b);
  struct Want {
    win::hwnd wnd;
    uint16_t message, wparam;
    uint32_t lparam;
  } want[] = {
      {b, win::WM_NCACTIVATE, 0, 0},
      {b, win::WM_ACTIVATE, win::WA_INACTIVE, a},
      {a, win::WM_NCACTIVATE, 1, 0},
      {a, win::WM_ACTIVATE, win::WA_ACTIVE, b},
  };
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].wnd, want[i].wnd) << i;
    EXPECT_EQ(seen[i].message, want[i].message) << i;
    EXPECT_EQ(seen[i].wparam, want[i].wparam) << i;
    EXPECT_EQ(seen[i].lparam, want[i].lparam) << i;
  }
  // The ways of activating: bringing to the top, the focus on a child,
  // showing; activating the active window again tells nobody.
  struct Way {
    // The lambdas capture nothing, so they fit plain function pointers and get the handles as
    // arguments. The order of the rows counts, as each starts from the window the last one left
    // active: a stays, the child's focus gives b, bringing to the top gives a, showing gives b.
    const char* what;
    void (*act)(win::hwnd a, win::hwnd b, win::hwnd child);
    win::hwnd (*gains)(win::hwnd a, win::hwnd b);
    size_t activates;
  } ways[] = {
      {"again", [](win::hwnd x, win::hwnd, win::hwnd) { win::set_active_window(x); },
       [](win::hwnd x, win::hwnd) { return x; }, 0},
      {"focus on a child", [](win::hwnd, win::hwnd, win::hwnd c) { win::set_focus(c); },
       [](win::hwnd, win::hwnd y) { return y; }, 2},
      {"bring to top", [](win::hwnd x, win::hwnd, win::hwnd) { win::bring_to_top(x); },
       [](win::hwnd x, win::hwnd) { return x; }, 2},
      {"show", [](win::hwnd, win::hwnd y, win::hwnd) { win::show(y, win::SW_SHOWNORMAL); },
       [](win::hwnd, win::hwnd y) { return y; }, 2},
  };
  for (const Way& w : ways) {
    seen.clear();
    w.act(a, b, child);
    EXPECT_EQ(win::active_window(), w.gains(a, b)) << w.what;
    EXPECT_EQ(only(win::WM_ACTIVATE).size(), w.activates) << w.what;
    EXPECT_EQ(only(win::WM_NCACTIVATE).size(), w.activates) << w.what;
    // Of the two messages, the one to the window that gains must say WA_ACTIVE and the one to the
    // loser must not.
    for (const Seen& s : only(win::WM_ACTIVATE))
      EXPECT_EQ(s.wparam == win::WA_ACTIVE, s.wnd == w.gains(a, b)) << w.what;
  }
  EXPECT_EQ(win::set_active_window(0x7777), 0) << "a false handle";
}

TEST(Layout, AHiddenWindowIsMadeActiveSilently) {
  const win::hwnd hidden = make(0, win::WS_OVERLAPPEDWINDOW);
  seen.clear();
  win::set_focus(hidden);
  EXPECT_EQ(win::active_window(), hidden);
  // Only messages to the hidden window are looked at; the window that was active before may still
  // be told that it lost its place.
  for (const Seen& s : seen) {
    EXPECT_FALSE(s.wnd == hidden && (s.message == win::WM_ACTIVATE || s.message == win::WM_NCACTIVATE));
  }
  // Shown, it is told that it is active, and later that it is not.
  seen.clear();
  win::show(hidden, win::SW_SHOWNORMAL);
  ASSERT_EQ(only(win::WM_ACTIVATE).size(), 1u);
  EXPECT_EQ(only(win::WM_ACTIVATE)[0].wnd, hidden);
  EXPECT_EQ(only(win::WM_ACTIVATE)[0].wparam, win::WA_ACTIVE);
  seen.clear();
  // The new window is visible and takes the activation, so two messages come: first the loss told
  // to the old window, then the gain told to the new one.
  win::set_active_window(make());
  ASSERT_EQ(only(win::WM_ACTIVATE).size(), 2u);
  EXPECT_EQ(only(win::WM_ACTIVATE)[0].wnd, hidden);
  EXPECT_EQ(only(win::WM_ACTIVATE)[0].wparam, win::WA_INACTIVE);
}

TEST(Layout, DeferredMovesAreAllMadeBeforeAnyIsTold) {
  const win::hwnd frame = make();
  const win::hwnd pane = make(frame, win::WS_CHILD | win::WS_VISIBLE);
  const win::hwnd status = make(frame, win::WS_CHILD | win::WS_VISIBLE);
  seen.clear();
  // Each call hands back the handle to use for the next one, and 0 means the gathering is lost, so
  // h is replaced and checked at every step.
  win::hdwp h = win::begin_defer(2);
  ASSERT_NE(h, 0);
  // The status window fills the bottom of the 300 high frame, from 270 to 300, and sticks out by
  // one on either side, from -1 to 401. The pane takes the 270 above it.
  h = win::defer_window_pos(h, status, 0, -1, 270, 402, 30, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  ASSERT_NE(h, 0);
  h = win::defer_window_pos(h, pane, 0, 0, 0, 400, 270, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(only(win::WM_WINDOWPOSCHANGING).empty()) << "nothing happens before the end";
  EXPECT_TRUE(win::end_defer(h));

  const auto changed = only(win::WM_WINDOWPOSCHANGED);
  ASSERT_EQ(changed.size(), 2u) << "one each";
  EXPECT_EQ(changed[0].wnd, status);
  EXPECT_EQ(changed[1].wnd, pane);
  // When the first is told, both are in their new places.
  size_t first_told = 0;
  while (seen[first_told].message != win::WM_WINDOWPOSCHANGED) ++first_told;
  // Once the first window has been told of its new place, no window may still be asked about a
  // coming move; all the asking belongs before that point.
  for (size_t i = first_told; i < seen.size(); ++i) EXPECT_NE(seen[i].message, win::WM_WINDOWPOSCHANGING) << i;
  EXPECT_EQ(win::window_rect(status).top, 270);
  EXPECT_EQ(win::window_rect(status).left, -1);
  EXPECT_EQ(win::window_rect(pane).height(), 270);
  EXPECT_EQ(changed[0].rect.top, 270);
  // The record of each tells its own window's new place.
  for (const Seen& s : only(win::WM_SIZE)) EXPECT_TRUE(s.wnd != status || s.lparam >> 16 == 30u);
  // Both windows began at 400 x 300 and both change size, to 402 x 30 and 400 x 270, so each gets
  // exactly one WM_SIZE.
  EXPECT_EQ(only(win::WM_SIZE).size(), 2u);

  // Bad handles: the Win16 results, logged, and no move.
  EXPECT_EQ(win::defer_window_pos(0x7777, pane, 0, 5, 5, 5, 5, 0), 0);
  win::hdwp g = win::begin_defer(1);
  // g is not replaced by the 0 returned, so that the next line can show that the old handle has
  // stopped working.
  EXPECT_EQ(win::defer_window_pos(g, 0x7777, 0, 5, 5, 5, 5, 0), 0) << "a false window drops the gathering";
  EXPECT_FALSE(win::end_defer(g));
  EXPECT_FALSE(win::end_defer(0x7777));
  EXPECT_EQ(win::begin_defer(-1), 0);
  // The refused calls above asked for left 5, so a left of 0 shows that none of them moved the
  // pane.
  EXPECT_EQ(win::window_rect(pane).left, 0);
  bool logged = false;
  // The false handle 0x7777 is 30583 in decimal, which is how the log writes it.
  for (const std::string& l : test::own_log_lines()) logged |= l.find("DEFERWINDOWPOS: no window 30583") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(Layout, ScrollBarsKeepARangeAndAClampedPosition) {
  const win::hwnd bare = make();
  const win::hwnd both = make(0, win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE | win::WS_VSCROLL | win::WS_HSCROLL);
  EXPECT_FALSE(win::scroll_bar_shown(bare, win::SB_VERT));
  EXPECT_TRUE(win::scroll_bar_shown(both, win::SB_VERT));
  EXPECT_TRUE(win::scroll_bar_shown(both, win::SB_HORZ));
  // The -1 values are outside the expected answer, so a call that left them unwritten would be
  // noticed. A bar whose range was never set has 0 to 100.
  int lo = -1, hi = -1;
  EXPECT_TRUE(win::scroll_range(both, win::SB_VERT, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);

  // The rows work on one bar in turn, so a refused range leaves the one from the row before. The
  // range 0..0 hides the bar, and the last row, 0..12, brings it back.
  struct Case {
    int min, max;  // the range set
    bool accepted;
    int pos_set, pos_read;
    bool shown;
  } cases[] = {
      {0, 40, true, 25, 25, true},        {0, 40, true, 90, 40, true},
      {0, 40, true, -5, 0, true},         {10, 20, true, 5, 10, true},
      {0, 32766, true, 32766, 32766, true}, {0, 40000, false, 50, 50, true},
      {30, 10, false, 0, 0, true},        {0, 0, true, 7, 0, false},
      {0, 12, true, 12, 12, true},
  };
  // These follow the range in force, starting from the default, because a refused row has to be
  // judged by the last accepted range and not by its own.
  int range_min = 0, range_max = 100;
  for (const Case& c : cases) {
    EXPECT_EQ(win::set_scroll_range(both, win::SB_VERT, c.min, c.max, true), c.accepted) << c.min << ".." << c.max;
    if (c.accepted) range_min = c.min, range_max = c.max;
    win::set_scroll_pos(both, win::SB_VERT, c.pos_set, true);
    // For the refused 0..40000 the range is still 0..32766, so setting 50 reads back as 50.
    const int want = c.accepted ? c.pos_read : std::clamp(c.pos_set, range_min, range_max);
    EXPECT_EQ(win::scroll_pos(both, win::SB_VERT), want) << c.min << ".." << c.max;
    EXPECT_EQ(win::scroll_bar_shown(both, win::SB_VERT), c.shown) << c.min << ".." << c.max;
    // The window's style bit has to change along with the bar, so code that looks at the style
    // gets the same answer as scroll_bar_shown.
    EXPECT_EQ((win::style_of(both) & win::WS_VSCROLL) != 0, c.shown);
  }
  EXPECT_EQ(win::set_scroll_pos(both, win::SB_VERT, 3, false), 12) << "the old position";
  EXPECT_TRUE(win::show_scroll_bar(both, win::SB_BOTH, false));
  EXPECT_FALSE(win::scroll_bar_shown(both, win::SB_HORZ));
  EXPECT_FALSE(win::set_scroll_range(0x7777, win::SB_VERT, 0, 10, false));
  EXPECT_FALSE(win::set_scroll_range(both, 9, 0, 10, false));
  EXPECT_EQ(win::set_scroll_pos(0x7777, win::SB_VERT, 3, false), 0);
  EXPECT_FALSE(win::show_scroll_bar(0x7777, win::SB_VERT, true));
}

TEST(Layout, AUserWorkingABarSendsTheScrollCode) {
  const win::hwnd view = make(0, win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE | win::WS_VSCROLL | win::WS_HSCROLL);
  // This child is of the same class as the other windows; SBS_VERT in its style marks it as a
  // vertical bar, and its events are expected as WM_VSCROLL at the parent.
  const win::hwnd bar = make(view, win::WS_CHILD | win::WS_VISIBLE | win::SBS_VERT);
  win::set_scroll_range(bar, win::SB_CTL, 0, 50, false);
  seen.clear();
  // For a window's own bar, lparam holds the thumb position in its low word, 17 in the second row.
  // For a bar that is a control, the high word holds its handle, so the receiver can tell the two
  // apart.
  struct Case {
    win::hwnd wnd;
    int which;
    uint16_t code;
    int pos;
    uint16_t message;
    uint32_t lparam;
  } cases[] = {
      {view, win::SB_VERT, win::SB_PAGEDOWN, 0, win::WM_VSCROLL, 0},
      {view, win::SB_VERT, win::SB_THUMBTRACK, 17, win::WM_VSCROLL, 17},
      {view, win::SB_HORZ, win::SB_LINERIGHT, 0, win::WM_HSCROLL, 0},
      {bar, win::SB_CTL, win::SB_PAGEUP, 0, win::WM_VSCROLL, uint32_t(bar) << 16},
  };
  for (const Case& c : cases) ASSERT_TRUE(win::scroll_event(c.wnd, c.which, c.code, c.pos));
  pump_all();
  std::vector<Seen> scrolls;
  for (const Seen& s : seen)
    if (s.message == win::WM_VSCROLL || s.message == win::WM_HSCROLL) scrolls.push_back(s);
  ASSERT_EQ(scrolls.size(), std::size(cases));
  for (size_t i = 0; i < scrolls.size(); ++i) {
    // The view is the receiver in each row, even for the control, whose own procedure is not
    // expected to get the message.
    EXPECT_EQ(scrolls[i].wnd, view) << i;
    EXPECT_EQ(scrolls[i].message, cases[i].message) << i;
    EXPECT_EQ(scrolls[i].wparam, cases[i].code) << i;
    EXPECT_EQ(scrolls[i].lparam, cases[i].lparam) << i;
  }
  EXPECT_EQ(scrolls[0].wparam, 3) << "SB_PAGEDOWN is code 3";
  // A hidden bar, a disabled window and a false handle take nothing.
  win::show_scroll_bar(view, win::SB_HORZ, false);
  EXPECT_FALSE(win::scroll_event(view, win::SB_HORZ, win::SB_LINERIGHT));
  win::enable_window(view, false);
  EXPECT_FALSE(win::scroll_event(view, win::SB_VERT, win::SB_LINEDOWN));
  EXPECT_FALSE(win::scroll_event(0x7777, win::SB_VERT, win::SB_LINEDOWN));
  // The refused events must not leave a message waiting that would be delivered later.
  EXPECT_EQ(win::queued(), 0u);
}

TEST(Layout, ScrollWindowMovesTheCellsAndLeavesTheRestToRepaint) {
  const win::hwnd w = make();
  const win::hwnd child = make(w, win::WS_CHILD | win::WS_VISIBLE);
  // The child is put at 64 so that the scroll by -32 below has to bring it to 32.
  win::set_window_pos(child, 0, 0, 64, 40, 40, win::SWP_NOZORDER);
  gdi::hdc dc = gdi::get_dc(w);
  for (int row = 0; row < 4; ++row) {
    const std::string line = "line " + std::to_string(row);
    gdi::text_out(dc, 0, row * 16, line.c_str(), int(line.size()));
  }
  gdi::release_dc(w, dc);
  // Making and drawing the window may leave parts marked for repainting; clearing them means that
  // the update rectangle read later comes from the scroll alone.
  win::validate(w);
  ASSERT_EQ(gdi::surface_row(w, 2).substr(0, 6), "line 2");

  // Up by two rows: row 0 shows what row 2 showed; the bottom two rows
  // are to be repainted.
  EXPECT_TRUE(win::scroll_window(w, 0, -32));
  EXPECT_EQ(gdi::surface_row(w, 0).substr(0, 6), "line 2");
  EXPECT_EQ(gdi::surface_row(w, 1).substr(0, 6), "line 3");
  win::Rect bad;
  ASSERT_TRUE(win::update_rect(w, &bad));
  const win::Rect client = win::client_rect(w);
  // Moving up by 32 uncovers a strip of that height at the bottom, two rows of cells, and only
  // this strip is to be repainted.
  EXPECT_EQ(bad.top, client.bottom - 32);
  EXPECT_EQ(bad.bottom, client.bottom);
  EXPECT_EQ(win::window_rect(child).top, 32) << "the children move with it";

  // Inside a rectangle the children stay.
  win::validate(w);
  const win::Rect part{0, 0, 80, 64};
  // The part is 10 cells wide and 4 rows high. A shift of 8 moves its text one cell to the right,
  // leaves a blank in column 0, and marks just the strip from 0 to 8.
  EXPECT_TRUE(win::scroll_window(w, 8, 0, &part, nullptr));
  EXPECT_EQ(gdi::surface_row(w, 0).substr(0, 7), " line 2");
  EXPECT_EQ(win::window_rect(child).top, 32);
  ASSERT_TRUE(win::update_rect(w, &bad));
  EXPECT_EQ(bad.left, 0);
  EXPECT_EQ(bad.right, 8);
  EXPECT_FALSE(win::scroll_window(0x7777, 0, 16));
  bool logged = false;
  for (const std::string& l : test::own_log_lines()) logged |= l == "SCROLLWINDOW: no window 30583";
  EXPECT_TRUE(logged);
}

TEST(Drawing, RectangleAndDrawTextOnTheCells) {
  const win::hwnd w = make();
  gdi::set_log_limit(8);
  gdi::hdc dc = gdi::get_dc(w);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(gdi::map_mode(dc), gdi::MM_TEXT);
  EXPECT_EQ(gdi::window_ext(dc).cx, 1);
  EXPECT_EQ(gdi::window_ext(dc).cy, 1);
  EXPECT_EQ(gdi::viewport_ext(dc).cx, 1);
  EXPECT_EQ(gdi::viewport_ext(dc).cy, 1);
  EXPECT_EQ(gdi::set_map_mode(dc, gdi::MM_TEXT), gdi::MM_TEXT);
  // A refused mode answers 0 and leaves the old one in force, as the next line checks.
  EXPECT_EQ(gdi::set_map_mode(dc, 9), 0) << "a mode out of range is refused";
  EXPECT_EQ(gdi::map_mode(dc), gdi::MM_TEXT);

  // Cells 8 x 16: a rectangle of 5 x 3 cells at cell (1, 1).
  EXPECT_TRUE(gdi::rectangle(dc, 8, 16, 48, 64));
  EXPECT_EQ(gdi::surface_row(w, 1).substr(0, 7), " +---+ ");
  EXPECT_EQ(gdi::surface_row(w, 2).substr(0, 7), " |   | ");
  EXPECT_EQ(gdi::surface_row(w, 3).substr(0, 7), " +---+ ");
  EXPECT_EQ(gdi::surface(w)->log.back().kind, gdi::DrawCall::RECTANGLE);

  // Places are worked out in pixels and then cut down to cells. Mid is 24 wide in 80, so it starts
  // at 28, which is column 3; centred in a height of 64 from 96, it starts at 120, which is row 7.
  // The width of 32 in the cut row leaves room for four characters.
  struct Case {
    const char* text;
    win::Rect r;
    unsigned format;
    int row, col;  // where the first character lands
    std::string shown;
    int height;
  } cases[] = {
      {"Hi", {0, 80, 80, 96}, gdi::DT_LEFT | gdi::DT_SINGLELINE, 5, 0, "Hi", 16},
      {"Hi", {0, 80, 80, 96}, gdi::DT_CENTER | gdi::DT_SINGLELINE, 5, 4, "Hi", 16},
      {"Hi", {0, 80, 80, 96}, gdi::DT_RIGHT | gdi::DT_SINGLELINE, 5, 8, "Hi", 16},
      {"Mid", {0, 96, 80, 160}, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE, 7, 3, "Mid", 16},
      {"&Open", {160, 0, 320, 16}, gdi::DT_SINGLELINE, 0, 20, "Open", 16},
      {"a&&b", {160, 16, 320, 32}, gdi::DT_SINGLELINE, 1, 20, "a&b", 16},
      {"cut here", {160, 32, 192, 48}, gdi::DT_SINGLELINE, 2, 20, "cut ", 16},
      {"two\r\nlines", {160, 48, 320, 96}, gdi::DT_LEFT, 3, 20, "two", 32},
  };
  for (const Case& c : cases) {
    // The call takes a pointer to a rectangle that may be changed, so it gets a copy and the table
    // stays as written.
    win::Rect r = c.r;
    EXPECT_EQ(gdi::draw_text(dc, c.text, -1, &r, c.format), c.height) << c.text;
    // One cell more than the text is compared and has to be blank, which catches characters drawn
    // past the end or past the clipping edge.
    EXPECT_EQ(gdi::surface_row(w, c.row).substr(size_t(c.col), c.shown.size() + 1), c.shown + " ") << c.text;
  }
  // The second line of the last row in the table, one row of cells below the first at row 3.
  EXPECT_EQ(gdi::surface_row(w, 4).substr(20, 6), "lines ");

  // DT_CALCRECT measures and draws nothing.
  const uint64_t before = gdi::surface(w)->generation;
  win::Rect r{10, 20, 10, 20};
  EXPECT_EQ(gdi::draw_text(dc, "longest\nab", -1, &r, gdi::DT_CALCRECT), 32);
  // Left and top stay, while right and bottom are moved to fit: the longer line has 7 characters
  // of 8, giving 66, and two lines of 16 give 52.
  EXPECT_EQ(r.right, 10 + 7 * 8);
  EXPECT_EQ(r.bottom, 20 + 32);
  r = win::Rect{0, 0, 0, 0};
  EXPECT_EQ(gdi::draw_text(dc, "&File", 5, &r, gdi::DT_CALCRECT | gdi::DT_SINGLELINE), 16);
  EXPECT_EQ(r.right, 4 * 8) << "the prefix takes no place";
  EXPECT_EQ(gdi::surface(w)->generation, before);

  // False contexts and no text: 0, nothing drawn.
  EXPECT_EQ(gdi::draw_text(0x7777, "x", -1, &r, 0), 0);
  EXPECT_EQ(gdi::draw_text(dc, nullptr, -1, &r, 0), 0);
  EXPECT_EQ(gdi::draw_text(dc, "x", -1, nullptr, 0), 0);
  EXPECT_FALSE(gdi::rectangle(0x7777, 0, 0, 8, 8));
  EXPECT_EQ(gdi::window_ext(0x7777).cx, 0);
  gdi::release_dc(w, dc);
}

}  // namespace
