// The info box (CINFOBOX over its window "CInfoWin") and the scoped
// fonts ISOFONT and RELFONT.
#include "qn/infobox.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "qn/log.h"

using namespace qn;

// --- the scoped fonts ---

RELFONT::RELFONT(int height, gdi::hdc dc, const char* face, int flags) : dc_(dc) {
  // The record starts zeroed and at most FACE_SIZE - 1 characters are copied into it, so a long
  // face name is cut but still ends in a NUL. A null face leaves the name empty.
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::logfont::HEIGHT.set(lf, int16_t(height));
  gdi::logfont::WEIGHT.set(lf, int16_t((flags & info::BOLD) ? gdi::FW_BOLD : gdi::FW_NORMAL));
  gdi::logfont::ITALIC.set(lf, (flags & info::ITALIC) ? 1 : 0);
  gdi::logfont::UNDERLINE.set(lf, (flags & info::UNDERLINE) ? 1 : 0);
  gdi::logfont::STRIKEOUT.set(lf, (flags & info::STRIKEOUT) ? 1 : 0);
  if (face) std::strncpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), face, gdi::logfont::FACE_SIZE - 1);
  font_ = gdi::create_font(lf);
  if (font_ != 0) old_ = gdi::select_font(dc_, font_);
}

// The old font goes back first because GDI does not delete a font that is still selected. When no
// font could be made, nothing was selected and there is nothing to undo.
RELFONT::~RELFONT() {
  if (font_ == 0) return;
  if (old_ != 0) gdi::select_font(dc_, old_);
  gdi::delete_font(font_);
}

// Scales the size by the vertical window extent over the viewport extent, giving a height in the
// logical units of dc. A size of 10 with extents 144 and 96 becomes 15; equal extents leave it
// unchanged.
ISOFONT::ISOFONT(int point_size, gdi::hdc dc, const char* face, int flags)
    : RELFONT(win::mul_div(point_size, gdi::window_ext(dc).cy, gdi::viewport_ext(dc).cy), dc, face, flags) {}

// --- the info window ---

class CInfoWin {
 public:
  CInfoWin(win::hwnd parent, const char* text, gdi::Point anchor, const char* face, int point_size, bool popup);
  virtual ~CInfoWin();

  // Stays 0 when the window could not be made; CINFOBOX tests it before it starts its loop.
  win::hwnd wnd = 0;
  // In screen coordinates for a pop-up, and in the parent's client coordinates for a child window.
  win::Rect placed{};

 private:
  static int32_t proc(win::hwnd w, uint16_t message, uint16_t wparam, uint32_t lparam);
  void paint();
  void press(uint16_t message, uint16_t keys);
  std::vector<std::string> lines() const;
  int line_height(gdi::hdc dc) const;

  win::hwnd parent_;
  std::string text_;
  gdi::Point anchor_;
  std::string face_;
  int point_size_;
};

namespace {

std::map<win::hwnd, CInfoWin*>& windows() {
  static std::map<win::hwnd, CInfoWin*> m;
  return m;
}

// The right and bottom edges may touch the area's, whereas holds() leaves them out, since a point
// on them is already outside the rectangle.
bool inside(const win::Rect& r, const win::Rect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}
bool holds(const win::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
void offset(win::Rect* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// Places the box: first where it was put, then, while it does not lie
// wholly inside the area, each of eight moves in turn, walking round the
// anchor; none fitting, it is centred.  A place that fits is moved off
// the mouse pointer's hot spot when the anchor lies in it.
win::Rect fit(win::Rect r, const win::Rect& area, int ax, int ay) {
  const int w = r.width(), h = r.height();
  const int moves[8][2] = {{0, -h / 2}, {-w / 2, 0}, {-w / 2, 0}, {0, h / 2},
                           {0, h / 2},  {w / 2, 0},  {w / 2, 0},  {-w / 2, -h / 2}};
  bool fits = inside(r, area);
  for (int i = 0; !fits && i < 8; ++i) {
    // The moves add up. With w 100, h 40 and the anchor at (200,100), the box starts with its top
    // left at (200,80), then tries (200,60), (150,60), (100,60), (100,80), (100,100), (150,100),
    // (200,100) and at last (150,80), centred on the anchor.
    offset(&r, moves[i][0], moves[i][1]);
    fits = inside(r, area);
  }
  if (!fits) {
    const int left = area.left + (area.width() - w) / 2, top = area.top + (area.height() - h) / 2;
    return win::Rect{left, top, left + w, top + h};
  }
  // A box that fits at its first place has its left edge on the anchor, so it counts as holding
  // it. It moves right by half a cursor, and down by half a cursor only if the anchor is still
  // inside.
  if (holds(r, ax, ay)) offset(&r, win::system_metrics(win::SM_CXCURSOR) / 2, 0);
  if (holds(r, ax, ay)) offset(&r, 0, win::system_metrics(win::SM_CYCURSOR) / 2);
  return r;
}

}  // namespace

// Returns at least one entry: an empty text is one empty line, and a text ending in a line feed
// has an empty last line. The constructor's height and paint() both count lines this way, so they
// agree.
std::vector<std::string> CInfoWin::lines() const {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t end = text_.find('\n', at);
    out.push_back(text_.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The height of one letter W in the font selected.
int CInfoWin::line_height(gdi::hdc dc) const {
  gdi::TextMetrics tm;
  return gdi::text_metrics(dc, &tm) ? tm.height : 0;
}

CInfoWin::CInfoWin(win::hwnd parent, const char* text, gdi::Point anchor, const char* face, int point_size,
                   bool popup)
    : parent_(parent), text_(text ? text : ""), anchor_(anchor), face_(face ? face : ""), point_size_(point_size) {
  win::WndClass c;
  // The class is registered once and shared by later boxes; proc finds the object through the
  // window map, not through the class.
  if (!win::class_info(info::kClassName, &c)) {
    c.style = win::CS_SAVEBITS | win::CS_BYTEALIGNCLIENT | win::CS_BYTEALIGNWINDOW | win::CS_GLOBALCLASS;
    c.proc = &CInfoWin::proc;
    c.name = info::kClassName;
    win::register_class(c);
  }

  // The size of the text in the box's font, and 8 round it.
  int width = 0, height = 0;
  {
    const gdi::hdc dc = gdi::get_dc(parent_);
    ISOFONT font(point_size_, dc, face_.c_str(), 0);
    const int lh = line_height(dc);
    const std::vector<std::string> ls = lines();
    for (const std::string& l : ls) width = std::max(width, gdi::text_extent(dc, l.c_str(), int(l.size())));
    height = lh * int(ls.size() - 1) + lh;
    gdi::release_dc(parent_, dc);
  }
  width += 16;
  height += 16;

  int ax = anchor_.x, ay = anchor_.y;
  win::Rect area = win::client_rect(parent_);
  if (popup) {
    // Only the copies ax and ay become screen coordinates. anchor_ stays relative to the parent,
    // as press() needs it.
    win::client_to_screen(parent_, &ax, &ay);
    area = win::client_rect(win::desktop_window());
  }
  placed = fit(win::Rect{ax, ay - height / 2, ax + width, ay - height / 2 + height}, area, ax, ay);

  // The window system here has no owners: a pop-up is a top-level window
  // over the screen, and the box keeps its parent to answer it.
  const uint32_t style = popup ? win::WS_POPUP : win::WS_CHILD;
  wnd = win::create_window(info::kClassName, info::kClassName, style, placed.left, placed.top, placed.width(),
                           placed.height(), popup ? 0 : parent_, 0);
  if (wnd == 0) {
    log::write("QWDESK: the info box's window cannot be made");
    return;
  }
  // Messages that arrive during create_window come before this entry exists, so proc hands them to
  // the default procedure.
  windows()[wnd] = this;
  // With the capture held, presses outside the box come to it as well, so a click elsewhere also
  // closes it.
  win::set_capture(wnd);
}

CInfoWin::~CInfoWin() {
  if (wnd == 0) return;
  if (win::capture() == wnd) win::release_capture();
  // The entry goes before the window does, so messages sent during destruction no longer reach an
  // object that is being taken down.
  windows().erase(wnd);
  win::destroy(wnd);
}

void CInfoWin::paint() {
  gdi::PaintInfo ps;
  const gdi::hdc dc = gdi::begin_paint(wnd, &ps);
  win::Rect r = win::client_rect(wnd);
  r.left += 5;
  r.top += 5;
  r.right -= 5;
  r.bottom -= 5;
  offset(&r, 4, 4);
  // Draws five overlapping sheets from back to front, each 2 up and 2 left of the last. In a
  // client area of 100 by 50 the first spans (9,9) to (99,49) and the last (1,1) to (91,41). The
  // text lies on that front sheet, which is why the box is 16 larger than its text each way.
  for (int i = 0; i < 5; ++i) {
    gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
    offset(&r, -2, -2);
  }
  {
    // The inner scope puts the previous font back before end_paint gives up the device context.
    ISOFONT font(point_size_, dc, face_.c_str(), 0);
    gdi::set_bk_mode(dc, gdi::TRANSPARENT);
    const int lh = line_height(dc);
    int y = 3;
    for (const std::string& l : lines()) {
      gdi::text_out(dc, 3, y, l.c_str(), int(l.size()));
      y += lh;
    }
  }
  gdi::end_paint(wnd, ps);
}

// A press anywhere ends the box's loop and reaches the parent as the
// button-up at the anchor.
void CInfoWin::press(uint16_t message, uint16_t keys) {
  win::release_capture();
  win::post_quit(0);
  const uint16_t up = message == win::WM_LBUTTONDOWN ? win::WM_LBUTTONUP : win::WM_RBUTTONUP;
  // The position is packed with x in the low word and y in the high word: (200,100) becomes
  // 0x006400C8. The uint16_t casts keep a negative x from spilling into y.
  win::post(parent_, up, keys, uint32_t(uint16_t(anchor_.x)) | uint32_t(uint16_t(anchor_.y)) << 16);
}

int32_t CInfoWin::proc(win::hwnd w, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = windows().find(w);
  CInfoWin* self = it != windows().end() ? it->second : nullptr;
  if (self) {
    switch (message) {
      case win::WM_PAINT: self->paint(); return 0;
      case win::WM_LBUTTONDOWN:
      case win::WM_RBUTTONDOWN: self->press(message, wparam); return 0;
      default: break;
    }
  }
  return win::def_window_proc(w, message, wparam, lparam);
}

// --- the box ---

CINFOBOX::CINFOBOX(win::hwnd parent, const char* text, gdi::Point anchor, const char* face, int point_size,
                   bool popup)
    : window_(new CInfoWin(parent, text, anchor, face, point_size, popup)) {
  // Without a window no press could end the loop, so the constructor returns at once.
  if (window_->wnd == 0) return;
  win::show(window_->wnd, win::SW_SHOW);
  win::Msg m;
  // The constructor itself runs the message loop and returns once get_message reports the quit
  // posted by press(). The window lives on until the destructor deletes window_, so window() and
  // placed() still answer in between.
  while (win::get_message(&m)) {
    win::translate_message(m);
    win::dispatch(m);
  }
}

CINFOBOX::~CINFOBOX() { delete window_; }

win::hwnd CINFOBOX::window() const { return window_ ? window_->wnd : 0; }
win::Rect CINFOBOX::placed() const { return window_ ? window_->placed : win::Rect{}; }
