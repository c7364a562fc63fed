// The info box as the viewer uses it: where it opens (beside the point,
// moved inside its parent or the screen, centred when it is too large),
// what it draws, the press that closes it reaching the parent as a
// button-up at the point; and the scoped fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/infobox.h"
#include "qn/win.h"

using namespace qn;

namespace {

// Opens CINFOBOX windows over a test parent and checks their place, style and drawing, and what
// the parent hears when they close. The constructor runs a message loop and returns only after a
// press, so open sets a timer first; its callback runs inside that loop, notes the box in g_seen
// and presses the button in g_press. The tests then read placed(), g_seen and g_parent_got. SetUp
// resets these globals, so another button has to be chosen between SetUp and open. The font test
// at the end needs only a device context.
constexpr const char* kFace = "Fixedsys";  // a fixed-pitch face: cells as high as asked, half as wide

std::vector<std::string> g_parent_got;
int32_t parent_proc(win::hwnd w, uint16_t message, uint16_t wparam, uint32_t lparam) {
  // The point is packed in lparam, x in the low word and y in the high one. The casts to int16_t
  // keep a point left of or above the client area negative.
  if (message == win::WM_LBUTTONUP || message == win::WM_RBUTTONUP)
    g_parent_got.push_back(std::string(message == win::WM_LBUTTONUP ? "left up " : "right up ") +
                           std::to_string(wparam) + " " + std::to_string(int16_t(lparam)) + "," +
                           std::to_string(int16_t(lparam >> 16)));
  return win::def_window_proc(w, message, wparam, lparam);
}

// What the open box was, seen from inside its loop, and the press that
// closes it.
struct Seen {
  // Stays 0 if no window held the mouse when the timer fired.
  win::hwnd wnd = 0;
  bool captured = false;
  std::string text, cls;
  uint16_t class_style = 0;
  uint32_t style = 0;
};
Seen g_seen;
uint16_t g_press = win::WM_LBUTTONDOWN;
void click_the_box(win::hwnd, uint16_t, uint16_t id, uint32_t) {
  // A timer goes on firing until it is killed, and a second press must not follow.
  win::kill_timer(0, id);
  // The constructor has not returned yet, so the test has no box object to ask; the window holding
  // the capture is taken as the box.
  g_seen.wnd = win::capture();
  g_seen.captured = g_seen.wnd != 0;
  g_seen.text = win::text_of(g_seen.wnd);
  g_seen.cls = win::class_of(g_seen.wnd);
  g_seen.style = win::style_of(g_seen.wnd);
  win::WndClass c;
  if (win::class_info("CInfoWin", &c)) g_seen.class_style = c.style;
  // The press is made at 2,2, unlike the points the boxes are opened for, so the parent's record
  // shows which of the two it was sent.
  win::mouse_event(g_seen.wnd, g_press, g_press == win::WM_LBUTTONDOWN ? win::MK_LBUTTON : win::MK_RBUTTON, 2, 2);
}

struct Info : ::testing::Test {
  win::hwnd parent = 0;
  void SetUp() override {
    win::WndClass c;
    c.proc = &parent_proc;
    c.name = "InfoParent";
    win::register_class(c);
    // The parent stands away from the screen's corner so that client and screen coordinates
    // differ, which the pop-up test depends on.
    parent = win::create_window("InfoParent", "P", win::WS_VISIBLE, 100, 50, 400, 300, 0, 0);
    ASSERT_NE(parent, 0);
    g_parent_got.clear();
    g_seen = Seen{};
    g_press = win::WM_LBUTTONDOWN;
  }
  void TearDown() override { win::destroy(parent); }
  // Opens a box, which the timer closes.
  std::unique_ptr<CINFOBOX> open(const char* text, gdi::Point at, bool popup) {
    win::set_timer(0, 0, 20, &click_the_box);
    // Face and size are repeated in size_of; change them in both places or the expected sizes no
    // longer fit.
    return std::make_unique<CINFOBOX>(parent, text, at, kFace, 10, popup);
  }
  // The text's size in the box's font, 8 round it.
  void size_of(const std::vector<std::string>& lines, int* w, int* h) {
    gdi::hdc dc = gdi::get_dc(parent);
    {
      // The inner scope ends the font, and so brings back the previous one, before the device
      // context is released.
      ISOFONT f(10, dc, kFace, 0);
      gdi::TextMetrics tm;
      ASSERT_TRUE(gdi::text_metrics(dc, &tm));
      *w = 0;
      // The widest line sets the width. With cells 5 wide and 10 high, "one line" comes to 40 by
      // 10, and to 56 by 26 with the border.
      for (const std::string& l : lines) *w = std::max(*w, gdi::text_extent(dc, l.c_str(), int(l.size())));
      *h = tm.height * int(lines.size());
    }
    gdi::release_dc(parent, dc);
    *w += 16;
    *h += 16;
  }
};

TEST_F(Info, ABoxNearTheRightEdgeOpensShiftedLeftInsideTheClientArea) {
  const win::Rect client = win::client_rect(parent);
  int w = 0, h = 0;
  size_of({"Sales", "Region EAST", "Total 1200"}, &w, &h);
  const gdi::Point at{client.right - 10, 150};
  auto box = open("Sales\nRegion EAST\nTotal 1200", at, false);
  const win::Rect r = box->placed();
  // Up by half its height, left by half its width twice.
  EXPECT_EQ(r.left, at.x - 2 * (w / 2));
  // Halves are cut to whole pixels before they are doubled. The widest line has 11 characters, so
  // w is 55 + 16 = 71 and the shift left is 70. Three lines make h 46, and the top is 150 - 23 -
  // 23 = 104.
  EXPECT_EQ(r.top, at.y - h / 2 - h / 2);
  EXPECT_EQ(r.width(), w);
  EXPECT_EQ(r.height(), h);
  EXPECT_EQ(win::window_rect(box->window()).left, r.left);
  EXPECT_EQ(win::parent(box->window()), parent);
  EXPECT_TRUE(r.left >= 0 && r.right <= client.right && r.top >= 0 && r.bottom <= client.bottom);

  // The box as it was open: its class and text, a child, the capture.
  EXPECT_TRUE(g_seen.captured);
  EXPECT_EQ(g_seen.wnd, box->window());
  EXPECT_EQ(g_seen.text, "CInfoWin");
  EXPECT_EQ(g_seen.cls, "CInfoWin");
  EXPECT_EQ(g_seen.class_style, win::CS_SAVEBITS | win::CS_BYTEALIGNCLIENT | win::CS_BYTEALIGNWINDOW |
                                    win::CS_GLOBALCLASS);
  EXPECT_TRUE(g_seen.style & win::WS_CHILD);
  EXPECT_EQ(win::capture(), 0);
  // The press closed it and reached the parent at the point.
  EXPECT_EQ(g_parent_got, (std::vector<std::string>{"left up 1 " + std::to_string(at.x) + ",150"}));
  // The press ends the loop, but the window lives as long as the object, which is why the checks
  // above could still ask about it.
  box.reset();
  EXPECT_FALSE(win::is_window(g_seen.wnd));
}

TEST_F(Info, ABoxThatFitsNowhereIsCentredAndARightPressComesBackAsRightButtonUp) {
  const win::Rect client = win::client_rect(parent);
  std::string text;
  // With "last" there are 41 lines, or 410 + 16 = 426 pixels, more than the parent's full height
  // of 300.
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  text += "last";
  g_press = win::WM_RBUTTONDOWN;
  auto box = open(text.c_str(), gdi::Point{20, 20}, false);
  const win::Rect r = box->placed();
  ASSERT_GT(r.height(), client.height());
  EXPECT_EQ(r.left, (client.width() - r.width()) / 2);
  // The result is negative here, so the box sticks out equally above and below the client area.
  EXPECT_EQ(r.top, (client.height() - r.height()) / 2);
  // The 2 is MK_RBUTTON, the button state sent with the press.
  EXPECT_EQ(g_parent_got, (std::vector<std::string>{"right up 2 20,20"}));
}

TEST_F(Info, APopUpOpensBesideThePointOnTheScreenOffThePointersHotSpot) {
  int w = 0, h = 0;
  size_of({"one line"}, &w, &h);
  int sx = 30, sy = 40;
  win::client_to_screen(parent, &sx, &sy);
  auto box = open("one line", gdi::Point{30, 40}, true);
  const win::Rect r = box->placed();
  EXPECT_EQ(r.left, sx + win::system_metrics(win::SM_CXCURSOR) / 2);
  // One line gives h = 26, so the box starts 13 pixels above the point.
  EXPECT_EQ(r.top, sy - h / 2);
  EXPECT_EQ(r.width(), w);
  EXPECT_TRUE(g_seen.style & win::WS_POPUP);
  EXPECT_EQ(win::parent(box->window()), 0);
  EXPECT_EQ(win::window_rect(box->window()).left, r.left);
  // Although the pop-up has no parent window and was placed on the screen, the message still goes
  // to the window given to open, in that window's client coordinates.
  EXPECT_EQ(g_parent_got, (std::vector<std::string>{"left up 1 30,40"}));
}

TEST_F(Info, TheBoxDrawsFiveFramesAndItsLines) {
  auto box = open("AB\nCDE", gdi::Point{10, 100}, false);
  const win::hwnd w = box->window();
  // Logging is switched on only after the box has opened, and the log is cleared, so that it holds
  // just the one painting forced by update_window.
  gdi::set_log_limit(100);
  gdi::clear_log(w);
  win::invalidate(w);
  win::update_window(w);
  const gdi::Surface* s = gdi::surface(w);
  ASSERT_NE(s, nullptr);
  const win::Rect c = win::client_rect(w);
  std::vector<std::string> calls;
  for (const gdi::DrawCall& d : s->log) {
    // Right and bottom are noted as distances from the client edge, so the expected numbers do not
    // depend on the size of the text.
    if (d.kind == gdi::DrawCall::RECTANGLE)
      calls.push_back("rect " + std::to_string(d.rect.left) + "," + std::to_string(d.rect.top) + "," +
                      std::to_string(d.rect.right - c.right) + "," + std::to_string(d.rect.bottom - c.bottom));
    if (d.kind == gdi::DrawCall::TEXT) calls.push_back("text " + std::to_string(d.x) + "," + std::to_string(d.y) + " " + d.text);
  }
  // Order matters: each frame is drawn two pixels up and left of the one before and has the same
  // size. The second line of text is one font height, 10, below the first.
  EXPECT_EQ(calls, (std::vector<std::string>{"rect 9,9,-1,-1", "rect 7,7,-3,-3", "rect 5,5,-5,-5", "rect 3,3,-7,-7",
                                             "rect 1,1,-9,-9", "text 3,3 AB", "text 3,13 CDE"}));
  gdi::set_log_limit(0);
}

TEST(ScopedFonts, TheFontHoldsWhileTheObjectLivesAndThePreviousComesBack) {
  gdi::hdc dc = gdi::get_dc(0);
  gdi::TextMetrics before;
  ASSERT_TRUE(gdi::text_metrics(dc, &before));
  {
    ISOFONT f(12, dc, kFace, info::ITALIC | info::BOLD);
    gdi::TextMetrics tm;
    ASSERT_TRUE(gdi::text_metrics(dc, &tm));
    EXPECT_EQ(tm.weight, gdi::FW_BOLD);
    EXPECT_TRUE(tm.italic);
    EXPECT_FALSE(tm.underlined);
    EXPECT_EQ(tm.height, 12);
    EXPECT_EQ(tm.face, kFace);
  }
  gdi::TextMetrics after;
  ASSERT_TRUE(gdi::text_metrics(dc, &after));
  EXPECT_EQ(after.face, before.face);
  EXPECT_EQ(after.height, before.height);
  {
    // The negative height has to reach the font's record with its sign; in Windows it asks for a
    // character height instead of a cell height.
    RELFONT f(-20, dc, kFace, info::UNDERLINE | info::STRIKEOUT);
    gdi::TextMetrics tm;
    ASSERT_TRUE(gdi::text_metrics(dc, &tm));
    EXPECT_EQ(tm.weight, gdi::FW_NORMAL);
    EXPECT_FALSE(tm.italic);
    EXPECT_TRUE(tm.underlined && tm.struck_out);
    uint8_t lf[gdi::logfont::BYTES] = {};
    ASSERT_EQ(gdi::get_object(f.font(), sizeof lf, lf), int(sizeof lf));
    EXPECT_EQ(gdi::logfont::HEIGHT.get(lf), -20);
  }
  // In a mode of two logical units a pixel the point size holds.
  gdi::set_map_mode(dc, gdi::MM_ANISOTROPIC);
  // A window extent of 2 over a viewport extent of 1 puts two logical units in a pixel, so size 12
  // has to be requested as 24. The mapping mode is set first because the fixed modes ignore
  // extents.
  gdi::set_window_ext(dc, 2, 2);
  gdi::set_viewport_ext(dc, 1, 1);
  {
    ISOFONT f(12, dc, kFace, 0);
    uint8_t lf[gdi::logfont::BYTES] = {};
    ASSERT_EQ(gdi::get_object(f.font(), sizeof lf, lf), int(sizeof lf));
    EXPECT_EQ(gdi::logfont::HEIGHT.get(lf), 24);
  }
  gdi::release_dc(0, dc);
}

}  // namespace
