// The headless window core, its drawing surfaces and the code pages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/codepage.h"
#include "qn/gdi.h"
#include "qn/mem.h"
#include "qn/win.h"

using namespace qn;

namespace {

// One message as the window procedure received it, so a test can compare the order and the
// parameters of what a call sent.
struct Seen {
  win::hwnd wnd;
  uint16_t message, wparam;
  uint32_t lparam;
};
// Shared by the windows whose class uses recording_proc and kept from test to test. Tests that
// check it clear it after creating their windows, since creation sends messages too.
std::vector<Seen> seen;

// Records first and handles afterwards, so a message sent while another is being handled stands
// after it in the list.
int32_t recording_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  seen.push_back({w, m, wp, lp});
  if (m == win::WM_WINDOWPOSCHANGING) {
    // The lParam is an address in emulated memory, not a host pointer, so it goes through
    // mem::ptr. Changing the record here changes the move itself: a requested width of 500 becomes
    // 300, while 250 passes untouched.
    uint8_t* pos = mem::ptr(lp, win::windowpos::BYTES);
    if (pos && win::windowpos::CX.get(pos) > 300) win::windowpos::CX.set(pos, 300);
  }
  // The begin and end pair validates the window. Without it the same WM_PAINT would come back on
  // the next peek and pump would not end.
  if (m == win::WM_PAINT) {
    gdi::PaintInfo ps;
    gdi::begin_paint(w, &ps);
    gdi::end_paint(w, ps);
    return 0;
  }
  return win::def_window_proc(w, m, wp, lp);
}

// Answers -1 to WM_CREATE, which makes create_window give up and return 0.
int32_t refusing_proc(win::hwnd, uint16_t m, uint16_t, uint32_t) { return m == win::WM_CREATE ? -1 : 0; }

// Registers the class on each call. A repeated registration returns false, which is ignored here
// because the class from the first call serves as well.
win::hwnd make(const char* cls = "rec", win::hwnd parent = 0, uint32_t style = win::WS_OVERLAPPEDWINDOW) {
  win::WndClass c;
  c.name = cls;
  c.proc = &recording_proc;
  win::register_class(c);
  return win::create_window(cls, "title", style, 10, 20, 200, 100, parent, 1);
}

// Filters by window, because parents, children and windows of earlier tests record into the same
// list.
std::vector<uint16_t> messages_of(win::hwnd w) {
  std::vector<uint16_t> out;
  for (const Seen& s : seen)
    if (s.wnd == w) out.push_back(s.message);
  return out;
}

// Dispatches until peek finds nothing. It ends only if the procedures validate their paints and no
// timer stays due.
void pump() {
  win::Msg m;
  while (win::peek(&m, true)) win::dispatch(m);
}

}  // namespace

TEST(Windows, ClassesAreFoundWithoutRegardToCaseAndRegisteredOnce) {
  win::WndClass c;
  c.name = "MyClass";
  c.proc = &recording_proc;
  c.style = win::CS_HREDRAW;
  EXPECT_TRUE(win::register_class(c));
  EXPECT_FALSE(win::register_class(c));
  win::WndClass got;
  ASSERT_TRUE(win::class_info("MYCLASS", &got));
  EXPECT_EQ(got.style, win::CS_HREDRAW);
  // A class without a procedure is refused even though its name is new.
  c.name = "noproc";
  c.proc = nullptr;
  EXPECT_FALSE(win::register_class(c));
  EXPECT_EQ(win::create_window("unknown", "", 0, 0, 0, 1, 1, 0, 1), 0);
  EXPECT_TRUE(win::unregister_class("myclass", 1));
  EXPECT_FALSE(win::class_info("MyClass", nullptr));

  win::WndClass r;
  r.name = "refuse";
  r.proc = &refusing_proc;
  win::register_class(r);
  EXPECT_EQ(win::create_window("refuse", "", 0, 0, 0, 1, 1, 0, 1), 0) << "WM_CREATE answered -1";
}

// Makes all four kinds of message ready before the first peek, so the order read back comes from
// the pump's priorities and not from arrival. The quit message is returned like the others and
// does not stop the loop.
TEST(Windows, PostedMessagesComeBeforeInputQuitPaintAndTimers) {
  win::hwnd w = make();
  win::show(w, win::SW_SHOW);
  win::set_timer(w, 7, 1);
  // Sleeps 3 ms so that the 1 ms timer is already due when the loop starts.
  usleep(3000);
  win::post(w, win::WM_USER + 1, 0, 0);
  win::post_quit(3);
  std::vector<uint16_t> order;
  win::Msg m;
  while (win::peek(&m, true)) {
    order.push_back(m.message);
    win::dispatch(m);
    // The timer repeats every millisecond, so the loop must be left by hand at its first message.
    if (m.message == win::WM_TIMER) break;
  }
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], win::WM_USER + 1);
  EXPECT_EQ(order[1], win::WM_QUIT);
  EXPECT_EQ(order[2], win::WM_PAINT);
  EXPECT_EQ(order[3], win::WM_TIMER);
}

namespace {
int polls = 0;
// Returning false tells the pump that the source posted nothing, so peek can report an empty
// queue.
bool counting_source() {
  ++polls;
  return false;
}
int timer_calls = 0;
void timer_proc(win::hwnd w, uint16_t m, uint16_t id, uint32_t) {
  if (m == win::WM_TIMER) ++timer_calls;
  // Ending the timer from inside its own procedure is what lets a later kill_timer on the same id
  // return false.
  win::kill_timer(w, id);  // once is enough
}
}  // namespace

// The first peek is satisfied by the posted message and leaves the source alone; the second finds
// the queue empty and asks it once. The counter is not reset, so the test expects absolute values
// of 0 and 1.
TEST(Windows, SourcesArePolledOnlyWhenTheQueueIsEmpty) {
  win::add_source(&counting_source);
  win::post(0, win::WM_USER, 0, 0);
  win::Msg m;
  win::peek(&m, true);
  EXPECT_EQ(polls, 0);
  EXPECT_FALSE(win::peek(&m, true));
  EXPECT_EQ(polls, 1);
  win::remove_source(&counting_source);
}

namespace {
int wake_pipe[2] = {-1, -1};
int idles = 0;
// Turns one byte from the pipe into one posted message with the byte as wParam. An empty pipe
// makes the read fail at once, which counts as no input.
bool pipe_source() {
  char c;
  if (::read(wake_pipe[0], &c, 1) != 1) return false;
  win::post(0, win::WM_USER + 7, static_cast<uint8_t>(c), 0);
  return true;
}
// Names the descriptor the wait should watch, so a written byte ends the wait.
void pipe_waiter(win::WaitSet& set) { set.add(wake_pipe[0], POLLIN); }
int silent_polls = 0;
// The count never goes below zero, so this counts the poll and returns false. It is registered
// without a waiter, which makes it the source that says nothing of what it reads.
bool silent_source() { return ++silent_polls < 0; }
void count_idle() { ++idles; }
}  // namespace

// The pump's wait: the idle routines first, then one wait that ends when
// what a source reads is ready, when a timer is due, or soon for a source
// that says nothing of what it reads.  (A wait that did not end would
// hang the test.)
TEST(Windows, TheWaitEndsWhenASourceHasInputOrATimerIsDue) {
  // The read end must not block: pipe_source is also polled when the pipe is empty, and a blocking
  // read would hang the peek.
  ASSERT_EQ(::pipe2(wake_pipe, O_NONBLOCK), 0);
  win::add_source(&pipe_source, &pipe_waiter);
  win::add_idle(&count_idle);
  win::Msg m;
  // Drains what earlier tests left, so that the wait below ends for the pipe and the next message
  // is the one from pipe_source.
  while (win::peek(&m, true)) {
  }
  ASSERT_EQ(::write(wake_pipe[1], "x", 1), 1);
  win::wait();
  EXPECT_EQ(idles, 1) << "the idle routines run before the wait";
  ASSERT_TRUE(win::peek(&m, true)) << "after a wait the sources are asked at once";
  EXPECT_EQ(m.message, win::WM_USER + 7);
  EXPECT_EQ(m.wparam, 'x');

  win::post(0, win::WM_USER, 0, 0);
  win::wait();  // messages wait: no blocking
  EXPECT_EQ(idles, 2);
  while (win::peek(&m, true)) {
  }

  // With no window the id comes from the return value. The timer is killed before any message is
  // dispatched, so timer_proc does not run here and timer_calls keeps its value for the next test.
  uint16_t id = win::set_timer(0, 0, 20, &timer_proc);
  win::wait();  // ends when the timer is due
  win::kill_timer(0, id);

  win::add_source(&silent_source);
  int before = silent_polls;
  win::wait();  // ends soon: the source is polled again
  win::peek(&m, false);
  EXPECT_GT(silent_polls, before);
  win::remove_source(&silent_source);
  // The source must go before the pipe is closed, or later polls would read from a closed
  // descriptor.
  win::remove_source(&pipe_source);
  win::remove_idle(&count_idle);
  ::close(wake_pipe[0]);
  ::close(wake_pipe[1]);
}

TEST(Windows, TimersFireFromThePumpAndAreNotQueuedTwice) {
  win::hwnd w = make();
  uint16_t id = win::set_timer(0, 0, 1, &timer_proc);
  ASSERT_NE(id, 0);
  win::set_timer(w, 5, 1);
  usleep(3000);
  win::Msg m;
  // A peek that does not remove still turns due timers into queued messages, which is what
  // queued() counts next.
  ASSERT_TRUE(win::peek(&m, false));
  size_t waiting = win::queued();
  usleep(3000);
  win::peek(&m, false);
  EXPECT_EQ(win::queued(), waiting) << "due again while still queued";
  pump();
  EXPECT_EQ(timer_calls, 1);
  EXPECT_FALSE(win::kill_timer(0, id)) << "the procedure ended it";
  // Unlike the timer with the procedure, this one repeats until it is killed, so it still exists
  // here.
  EXPECT_TRUE(win::kill_timer(w, 5));
  usleep(3000);
  EXPECT_FALSE(win::peek(&m, false));
}

TEST(Windows, PaintComesOnlyForVisibleWindowsAndEndsOnceValidated) {
  win::hwnd w = make();
  win::Msg m;
  win::invalidate(w);
  EXPECT_FALSE(win::peek(&m, false)) << "hidden";
  win::show(w, win::SW_SHOW);
  ASSERT_TRUE(win::peek(&m, true));
  EXPECT_EQ(m.message, win::WM_PAINT);
  win::dispatch(m);
  EXPECT_FALSE(win::peek(&m, false));
  win::hwnd child = make("rec", w, win::WS_CHILD);
  win::show(child, win::SW_SHOW);
  // The child keeps its own shown state, but a hidden parent makes it invisible and holds back its
  // paint.
  win::show(w, win::SW_HIDE);
  EXPECT_FALSE(win::is_visible(child)) << "a child of a hidden window";
  EXPECT_FALSE(win::peek(&m, false));
}

TEST(Windows, PositionChangesGoThroughTheWindowProcedure) {
  win::hwnd w = make();
  seen.clear();
  // Asks for 500 by 120 at 5, 6. recording_proc cuts the width to 300, and both position and size
  // differ from those at creation, so a move and a size message follow.
  win::set_window_pos(w, 0, 5, 6, 500, 120, 0);
  EXPECT_EQ(win::window_rect(w).width(), 300) << "the procedure limited the width";
  EXPECT_EQ(win::window_rect(w).left, 5);
  std::vector<uint16_t> want{win::WM_WINDOWPOSCHANGING, win::WM_WINDOWPOSCHANGED, win::WM_MOVE, win::WM_SIZE};
  EXPECT_EQ(messages_of(w), want);
  int fw = 0, fh = 0;
  win::frame_size(win::WS_OVERLAPPEDWINDOW, &fw, &fh);
  EXPECT_EQ(win::client_rect(w).width(), 300 - fw);
  EXPECT_EQ(win::client_rect(w).height(), 120 - fh);
  EXPECT_GT(fh, fw) << "the caption";

  seen.clear();
  win::show(w, win::SW_SHOWMAXIMIZED);
  EXPECT_TRUE(win::is_maximized(w));
  EXPECT_EQ(messages_of(w)[0], win::WM_GETMINMAXINFO);
  // Compares the height only, because recording_proc reduces a width over 300 in any position
  // change that reaches it.
  EXPECT_EQ(win::window_rect(w).height(), win::system_metrics(win::SM_CYSCREEN));
}

TEST(Windows, FocusAndAltF4) {
  win::hwnd top = make();
  win::hwnd child = make("rec", top, win::WS_CHILD);
  seen.clear();
  // set_focus returns the window that had the focus before, here none. The next call sends
  // WM_KILLFOCUS to the child, naming the gaining window in wParam, before top gets WM_SETFOCUS.
  EXPECT_EQ(win::set_focus(child), 0);
  EXPECT_EQ(win::set_focus(top), child);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, win::WM_SETFOCUS);
  EXPECT_EQ(seen[1].wnd, child);
  EXPECT_EQ(seen[1].message, win::WM_KILLFOCUS);
  EXPECT_EQ(seen[1].wparam, top);
  EXPECT_EQ(seen[2].message, win::WM_SETFOCUS);
  EXPECT_EQ(win::active_window(), top);

  // The focus is put in the child to show that the close reaches the top-level window, which takes
  // the child and the focus with it.
  win::set_focus(child);
  win::key_event(win::VK_MENU, 0x38, false, true);
  win::key_event(win::VK_F4, 0x3E, false, true);
  pump();
  EXPECT_FALSE(win::is_window(top)) << "Alt+F4 closed the top-level window";
  EXPECT_FALSE(win::is_window(child));
  EXPECT_EQ(win::focus(), 0);
}

TEST(Windows, KeyInjectionFollowsTheKeyState) {
  win::hwnd w = make();
  win::set_focus(w);
  seen.clear();
  // The order of the cases matters: 'B' gives system messages only because Alt is held from the
  // case before, while F10 gives them without Alt.
  struct Case {
    uint8_t vk;
    bool down;
    uint16_t message;
  } cases[] = {
      {'A', true, win::WM_KEYDOWN},           {'A', false, win::WM_KEYUP},
      {win::VK_MENU, true, win::WM_SYSKEYDOWN}, {'B', true, win::WM_SYSKEYDOWN},
      {'B', false, win::WM_SYSKEYUP},         {win::VK_MENU, false, win::WM_SYSKEYUP},
      {win::VK_F10, true, win::WM_SYSKEYDOWN},  {win::VK_F10, false, win::WM_SYSKEYUP},
  };
  for (const Case& c : cases) win::key_event(c.vk, 0x11, c.vk == 'A', c.down);
  pump();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].message, cases[i].message) << i;
    EXPECT_EQ(win::lparam_scan(seen[i].lparam), 0x11);
  }
  EXPECT_TRUE(win::lparam_extended(seen[0].lparam));
  EXPECT_EQ(seen[1].lparam >> 31, 1u) << "the transition bit of a key up";
  // The low bit of the key state flips on each press and the high bit means held down. 'A' was
  // pressed once and released, giving 1; Caps Lock below is still down, giving both bits.
  EXPECT_EQ(win::key_state('A'), 1) << "up, toggled once";
  win::key_event(win::VK_CAPITAL, 0x3A, false, true);
  EXPECT_EQ(win::key_state(win::VK_CAPITAL) & 0x8001, 0x8001);
}

// Each hide needs a show of its own. After the first show, two hides and one show leave one hide
// outstanding, so the caret stays hidden until the next show.
TEST(Windows, TheCaretStartsHiddenAndCountsHides) {
  win::hwnd w = make();
  ASSERT_TRUE(win::create_caret(w, 8, 2));
  EXPECT_FALSE(win::caret().visible());
  win::show_caret(w);
  EXPECT_TRUE(win::caret().visible());
  win::hide_caret(w);
  win::hide_caret(w);
  win::show_caret(w);
  EXPECT_FALSE(win::caret().visible());
  win::show_caret(w);
  win::set_caret_pos(16, 32);
  EXPECT_EQ(win::caret().x, 16);
  win::destroy(w);
  EXPECT_EQ(win::caret().owner, 0);
}

TEST(Drawing, FontsHaveFixedMetrics) {
  // A negative height counts by its size, a height of 0 falls back to 16, and a width of 0 is
  // derived from the height: 17 gives 9 and 16 gives 8. A width that is given, such as 7, is kept.
  struct Case {
    int16_t height, width;
    const char* face;
    int want_h, want_w;
    bool truetype;
  } cases[] = {{-17, 0, "Swiss Monospaced", 17, 9, true}, {16, 0, "Courier", 16, 8, false},
               {0, 0, "Terminal", 16, 8, false},          {-20, 7, "Anything", 20, 7, true}};
  for (const Case& c : cases) {
    uint8_t lf[gdi::logfont::BYTES] = {};
    gdi::logfont::HEIGHT.set(lf, c.height);
    gdi::logfont::WIDTH.set(lf, c.width);
    std::strcpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), c.face);
    gdi::hfont f = gdi::create_font(lf);
    gdi::TextMetrics tm;
    ASSERT_TRUE(gdi::font_metrics(f, &tm)) << c.face;
    EXPECT_EQ(tm.height, c.want_h) << c.face;
    EXPECT_EQ(tm.ave_char_width, c.want_w) << c.face;
    EXPECT_EQ(tm.max_char_width, c.want_w) << c.face;
    EXPECT_EQ((tm.pitch_and_family & gdi::TMPF_TRUETYPE) != 0, c.truetype) << c.face;
  }
  EXPECT_EQ(gdi::device_caps(0, gdi::LOGPIXELSY), 96);
}

TEST(Drawing, TextLandsOnTheSurfaceInTheFontsCells) {
  win::hwnd w = make("rec", 0, win::WS_CHILD);  // no frame: client = window
  // With cells of 8 by 16, an 80 by 48 window gives 10 columns and 3 rows.
  win::move_window(w, 0, 0, 80, 48, false);
  gdi::set_log_limit(16);
  gdi::set_log_fonts(true);
  gdi::hdc dc = gdi::get_dc(w);
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::logfont::HEIGHT.set(lf, 16);
  gdi::select_font(dc, gdi::create_font(lf));
  gdi::set_text_color(dc, 0x0000FF);
  gdi::set_bk_color(dc, 0x00FF00);
  EXPECT_EQ(gdi::text_extent(dc, "abcd", 4), 32);
  // Position 8, 16 is column 1 of row 1. Nine columns remain for eleven characters, so "hello wor"
  // lands on the surface while the log keeps the whole string.
  gdi::text_out(dc, 8, 16, "hello world", 11);  // runs past the right edge
  const gdi::Surface* s = gdi::surface(w);
  EXPECT_EQ(s->cols, 10);
  EXPECT_EQ(s->rows, 3);
  EXPECT_EQ(gdi::surface_row(w, 1), " hello wor");
  EXPECT_EQ(s->at(1, 1).fg, 0x0000FFu);
  EXPECT_EQ(s->at(1, 1).bg, 0x00FF00u);
  gdi::set_bk_mode(dc, gdi::TRANSPARENT);
  gdi::set_bk_color(dc, 0xFFFFFF);
  gdi::text_out(dc, 0, 16, "X", 1);
  EXPECT_EQ(s->at(1, 0).bg, 0u) << "a transparent background leaves the cell's";
  // The rectangle ends at 17, one pixel into row 1, yet the whole row is blanked: a cell that is
  // only partly covered is filled too.
  gdi::fill_rect(dc, win::Rect{0, 0, 80, 17}, 0x123456);
  EXPECT_EQ(gdi::surface_row(w, 1), std::string(10, ' '));
  EXPECT_EQ(s->at(0, 9).bg, 0x123456u);
  EXPECT_EQ(s->text_outs, 2u);
  // The font selected is logged first, with its height and face.
  ASSERT_EQ(s->log.size(), 4u);
  EXPECT_EQ(s->log[0].kind, gdi::DrawCall::FONT);
  EXPECT_EQ(s->log[0].y, 16);
  EXPECT_EQ(s->log[1].text, "hello world");
  EXPECT_EQ(s->log[3].kind, gdi::DrawCall::FILL);
  // Text wholly outside the surface must be dropped without touching memory beyond the cells.
  gdi::text_out(dc, -100, -100, "off", 3);
  gdi::release_dc(w, dc);
}

// A long run of output takes and gives back a context per paint: the
// handles go round without ever being 0, and a context taken after many
// rounds draws with the font selected into it, so the surface keeps its
// cells (a context of handle 0 lost its font and re-gridded the surface,
// cleared, after about 26,000 paints).
TEST(Drawing, ContextHandlesGoRoundWithoutReaching0) {
  win::hwnd w = make("rec", 0, win::WS_CHILD);
  win::move_window(w, 0, 0, 90, 51, false);
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::logfont::HEIGHT.set(lf, 17);
  gdi::hfont font = gdi::create_font(lf);
  gdi::hdc first = gdi::get_dc(w);
  gdi::select_font(first, font);
  gdi::text_out(first, 0, 0, "kept", 4);
  gdi::release_dc(w, first);
  // 70,000 rounds exceed the 65,536 values of a 16-bit number, so a handle counter of that width
  // wraps at least once.
  for (int i = 0; i < 70000; ++i) {
    gdi::hdc dc = gdi::get_dc(w);
    ASSERT_NE(dc, 0) << "after " << i << " contexts";
    ASSERT_EQ(gdi::select_font(dc, font) != 0, true) << "after " << i << " contexts";
    // With cells of 9 by 17 this is column 1 of row 1, so the loop never overwrites "kept" in row
    // 0. Only a rebuilt grid could lose that text.
    gdi::text_out(dc, 9, 17, "x", 1);
    gdi::release_dc(w, dc);
  }
  EXPECT_EQ(gdi::surface_row(w, 0).substr(0, 4), "kept");
  EXPECT_EQ(gdi::surface(w)->cell_height, 17);
}

TEST(CodePages, ConversionsBetween437And1252) {
  struct Case {
    uint8_t ansi, oem;
  } round_trips[] = {{'A', 'A'}, {0xE9, 0x82}, {0xC7, 0x80}, {0xFC, 0x81}, {0xDF, 0xE1},
                     {0xB0, 0xF8}, {0xA3, 0x9C}, {0xF1, 0xA4}, {0xBD, 0xAB}};
  for (const Case& c : round_trips) {
    EXPECT_EQ(cp::ansi_to_oem(c.ansi), c.oem) << int(c.ansi);
    EXPECT_EQ(cp::oem_to_ansi(c.oem), c.ansi) << int(c.oem);
  }
  // Characters the other page lacks are replaced by a look-alike or '?', so these go one way only
  // and are not tested in reverse.
  struct Fold {
    uint8_t from, to;
    bool ansi_to_oem;
  } folds[] = {{0xC3, 'A', true},  {0xA9, 'c', true},  {0x80, '?', true},  {0xC4, '-', false},
               {0xB3, '|', false}, {0xC9, '+', false}, {0xB1, '#', false}, {0xE0, 'a', false}};
  // 0x80 is the euro sign in 1252, which 437 lacks, and C-cedilla in 437.
  for (const Fold& f : folds) {
    EXPECT_EQ(f.ansi_to_oem ? cp::ansi_to_oem(f.from) : cp::oem_to_ansi(f.from), f.to) << int(f.from);
  }
  EXPECT_EQ(cp::oem_to_ansi(0x80), 0xC7);
  EXPECT_EQ(cp::oem_glyph(0x01), U'\u263A');
  EXPECT_EQ(cp::oem_glyph(0x1B), U'\u2190');
  EXPECT_EQ(cp::oem_glyph(0xC9), U'\u2554');
  // Low codes have pictures when shown on a screen, but byte 0 is drawn as a blank.
  EXPECT_EQ(cp::oem_glyph(0x00), U' ');
  EXPECT_EQ(cp::utf8(U'\u2554'), "\xE2\x95\x94");
  EXPECT_EQ(cp::unicode_to_ansi(U'\u20AC'), 0x80);
  // The direct lookup reports a missing character as -1, where ansi_to_oem gives '?' for the same
  // euro sign.
  EXPECT_EQ(cp::unicode_to_oem(U'\u20AC'), -1);
  // Holds only if all 256 bytes map to different Unicode values, control codes included.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(cp::unicode_to_oem(cp::oem_to_unicode(static_cast<uint8_t>(c))), c) << c;
}
