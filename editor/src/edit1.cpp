// TWpPane and TFacePane: the text pane's display (fonts, painting,
// scrolling, caret, hit testing) and its editing (keys, typing,
// selection, clipboard, undo).
#include "edit1.h"

#include <algorithm>
#include <map>

#include "qn/clipboard.h"
#include "qn/mem.h"
#include "qn/print.h"
#include "qn/msgbox.h"
#include "qn/profile.h"

namespace qn::edit {
namespace {

constexpr const char* kClass = "TWpPane";

// Maps each window handle to its pane, since the static WndProc is handed only a handle. Entries
// are added by WndProc or the constructor and removed by WndProc on WM_DESTROY or by the
// destructor.
std::map<win::hwnd, TWpPane*>& panes() {
  static std::map<win::hwnd, TWpPane*> map;
  return map;
}
// The pane whose create_window call is still running. Messages sent during that call arrive before
// its handle is known, and WndProc gives them to this pane. One slot is enough only while one pane
// is created at a time.
TWpPane* creating = nullptr;
// Shared by all panes, because the mouse pointer is one resource for the whole screen.
bool pointer_shown = true;

// Bytes of 128 and up count as part of a word, so accented letters don't split one. The underscore
// is a separator here, unlike in ShowWordHelp.
bool separator(unsigned char c) {
  if (c >= 128) return false;
  return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

// The clipboard's text split into lines: CR LF, a lone CR and a lone LF
// each end a line; a line longer than a piece goes on in the next.
std::vector<std::string> pieces_of(const std::string& text, size_t most) {
  // Starting with one empty piece means the result is never empty, and a break at the end leaves
  // an empty last piece: "a\r\nb\n" gives "a", "b" and "".
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.emplace_back();
      continue;
    }
    // The new piece is started only when another character arrives, so a line of exactly `most`
    // characters doesn't leave an empty piece behind it.
    if (out.back().size() == most) out.emplace_back();
    out.back().push_back(c);
  }
  return out;
}

}  // namespace

// Pads each tab to the next multiple of tab_size, measured in the expanded text. With a size of 4,
// "ab\tc" becomes "ab", two spaces and "c", while a tab that already stands on a stop gives four
// spaces. A size below 1 is taken as 1, which keeps the modulo from dividing by zero.
std::string ExpandTabs(const std::string& line, int tab_size) {
  if (line.find('\t') == std::string::npos) return line;
  const size_t ts = static_cast<size_t>(std::max(tab_size, 1));
  std::string out;
  out.reserve(line.size() + ts * 2);
  for (char c : line) {
    if (c == '\t')
      out.append(ts - out.size() % ts, ' ');
    else
      out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------- creation

TWpPane::TWpPane(win::hwnd parent, const win::Rect& rect, uint32_t style, TNotifier* notifier)
    : notifier_(notifier ? notifier : &default_notifier()) {
  text_colour_ = win::sys_color(win::COLOR_WINDOWTEXT);
  back_colour_ = win::sys_color(win::COLOR_WINDOW);
  sel_text_ = win::sys_color(win::COLOR_HIGHLIGHTTEXT);
  sel_back_ = win::sys_color(win::COLOR_HIGHLIGHT);
  text_.Load("", true);
  undo_.Load("", true);
  if (style & win::WS_VSCROLL) style_bits_ |= kVertBar;
  if (style & win::WS_HSCROLL) style_bits_ |= kHorzBar;
  win::WndClass wc;
  wc.proc = &TWpPane::WndProc;
  wc.cursor = "IBEAM";
  wc.background = true;
  wc.name = kClass;
  win::register_class(wc);
  // A copy of the system's OEM fixed font.
  uint8_t logfont[gdi::logfont::BYTES] = {};
  // The stock font belongs to the system, so the pane makes a font of its own from its description
  // and may delete that one later.
  gdi::get_object(gdi::stock_object(gdi::OEM_FIXED_FONT), sizeof logfont, logfont);
  font_ = gdi::create_font(logfont);
  font_owned_ = font_ != 0;
  gdi::TextMetrics tm;
  // The line height is needed before there is a window to measure in, for the test of the given
  // rectangle just below.
  if (font_ && gdi::font_metrics(font_, &tm)) line_height_ = std::max(tm.height, 1);
  // A rectangle that is empty or lower than one line of text is reported to the notifier with a
  // proposal one line high across the parent. The handle passed is 0 because the window doesn't
  // exist yet. The window is still created with the rectangle as given.
  if (rect.empty() || rect.height() < line_height_) {
    win::Rect given = rect;
    if (rect.empty()) {
      given = win::client_rect(parent);
      given.bottom = given.top;
    }
    win::Rect proposed{0, rect.top, win::client_rect(parent).width(), rect.top + line_height_};
    notifier_->OnResize(0, given, proposed);
  }
  // Must be set before create_window and cleared right after it, or WndProc would tie a later
  // unknown window to this pane.
  creating = this;
  wnd_ = win::create_window(kClass, kClass, style | win::WS_CHILD, rect.left, rect.top, rect.width(), rect.height(),
                            parent, 0);
  creating = nullptr;
  if (wnd_) panes()[wnd_] = this;
  measure();
  client_ = win::client_rect(wnd_);
  // visible_ counts a row that is cut off at the bottom, and partial_ holds that row's height in
  // pixels. A client 100 pixels high with 16-pixel lines has 6 full rows and 4 pixels left, so
  // visible_ is 7 and partial_ is 4.
  visible_ = std::max(1, client_.height() / line_height_ + (client_.height() % line_height_ ? 1 : 0));
  partial_ = client_.height() % line_height_;
  state_ |= kInsert;
  caret_x_ = kLeftMargin;
  caret_y_ = 0;
  last_expanded_ = -1;
  win::set_caret_pos(caret_x_, caret_y_);
}

// The handle is cleared and the map entry erased before the window is destroyed. WM_DESTROY then
// finds no pane and goes to the default procedure, so neither Proc nor AfterDestroy runs on an
// object that is being torn down.
TWpPane::~TWpPane() {
  if (wnd_) {
    const win::hwnd w = wnd_;
    wnd_ = 0;
    panes().erase(w);
    win::destroy(w);
  }
  // A stock font must not be deleted; font_owned_ tells the two kinds apart.
  if (font_owned_) gdi::delete_font(font_);
}

// Finds the pane for a window and hands the message to its virtual Proc. The first message of a
// window under creation also records the handle, so that Proc can use wnd_ before create_window
// has returned.
int32_t TWpPane::WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = panes().find(wnd);
  TWpPane* pane = it != panes().end() ? it->second : nullptr;
  if (!pane && creating) {
    pane = creating;
    pane->wnd_ = wnd;
    panes()[wnd] = pane;
  }
  if (!pane) return win::def_window_proc(wnd, message, wparam, lparam);
  const int32_t r = pane->Proc(message, wparam, lparam);
  // Cleanup comes after Proc has seen the message. AfterDestroy is the last use of the pane here,
  // and the result is kept in a local, so nothing below depends on the object.
  if (message == win::WM_DESTROY) {
    panes().erase(wnd);
    if (pane->wnd_ == wnd) {
      pane->wnd_ = 0;
      pane->AfterDestroy();
    }
  }
  return r;
}

int32_t TWpPane::Proc(uint16_t message, uint16_t wparam, uint32_t lparam) {
  switch (message) {
    case win::WM_PAINT: {
      gdi::PaintInfo ps;
      const gdi::hdc dc = gdi::begin_paint(wnd_, &ps);
      paint(ps.area, dc);
      gdi::end_paint(wnd_, ps);
      return 0;
    }
    // Claims the erase as done. paint fills the margin, the rest of each line and the area below
    // the text itself, so a separate erase would only add flicker.
    case win::WM_ERASEBKGND:
      return 1;
    case win::WM_SIZE:
      measure();
      client_ = win::client_rect(wnd_);
      visible_ = client_.height() / line_height_ + (client_.height() % line_height_ ? 1 : 0);
      partial_ = client_.height() % line_height_;
      scroll_ranges();
      return 0;
    case win::WM_VSCROLL:
      vscroll(wparam, static_cast<int16_t>(lparam & 0xFFFF));
      return 0;
    case win::WM_HSCROLL:
      hscroll(wparam, static_cast<int16_t>(lparam & 0xFFFF));
      return 0;
    case win::WM_SETFOCUS:
      state_ |= kFocus;
      make_caret();
      return 0;
    case win::WM_KILLFOCUS:
      state_ &= static_cast<uint16_t>(~kFocus);
      win::destroy_caret();
      show_pointer(true);
      return 0;
    case win::WM_GETDLGCODE:
      // Tells a dialog which keys the pane wants for itself; Enter gets its own answer.
      return wparam == 13 ? 4 : 0x81;
    case win::WM_KEYDOWN:
      OnKeyDown(wparam);
      return 0;
    case win::WM_KEYUP:
      if (wparam == win::VK_SHIFT) state_ &= static_cast<uint16_t>(~kShift);
      if (wparam == win::VK_CONTROL) state_ &= static_cast<uint16_t>(~kCtrl);
      return 0;
    case win::WM_CHAR:
      return OnChar(static_cast<uint8_t>(wparam));
    case win::WM_LBUTTONDOWN: {
      // The coordinates are signed 16-bit halves of lparam. The casts keep the sign, which matters
      // while the mouse is captured and the pointer can be left of or above the window.
      const int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>(lparam >> 16);
      state_ |= kButton;
      win::set_capture(wnd_);
      if (state_ & kFocus) {
        cursor_ = hit_test(x, y);
        if (wparam & win::MK_SHIFT) {
          if (!anchor_.before(cursor_)) anchor_ = cursor_;
          else caret_ = cursor_;
        } else {
          anchor_ = caret_ = cursor_;
        }
      } else {
        // A click that only brings the focus to the pane neither moves the cursor nor starts a
        // drag.
        state_ &= static_cast<uint16_t>(~kButton);
      }
      win::set_focus(wnd_);
      Repaint();
      place_caret();
      return 0;
    }
    case win::WM_MOUSEMOVE: {
      // Typing hides the pointer, and the first movement of the mouse brings it back.
      show_pointer(true);
      if (!(state_ & kButton)) return 0;
      const int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>(lparam >> 16);
      // Dragging out a selection drops the pending undo: Undo does nothing while undo_flags_ is 0.
      undo_flags_ = 0;
      caret_ = hit_test(x, y);
      cursor_ = caret_;
      // Scrolls while dragging near or past an edge. The upper zone lies inside the first third of
      // the top row, the others begin outside the client area. Each mouse message scrolls by one
      // step.
      if (y < line_height_ / 3 && top_ > 0) vscroll(win::SB_LINEUP, 0);
      else if (y > client_.bottom) vscroll(win::SB_LINEDOWN, 0);
      if (x < 0) hscroll(win::SB_LINELEFT, 0);
      else if (x > client_.right) hscroll(win::SB_LINERIGHT, 0);
      Repaint();
      place_caret();
      return 0;
    }
    case win::WM_LBUTTONUP:
      state_ &= static_cast<uint16_t>(~kButton);
      win::release_capture();
      return 0;
    default:
      return win::def_window_proc(wnd_, message, wparam, lparam);
  }
}

int32_t TFacePane::Proc(uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_CLOSE) {
    // Destroying the window sends WM_DESTROY through WndProc before this call returns, so the
    // pane's handle is already cleared by then.
    win::destroy(window());
    return 0;
  }
  return TWpPane::Proc(message, wparam, lparam);
}

// ---------------------------------------------------------------- fonts and metrics

void TWpPane::measure() {
  const gdi::hdc dc = gdi::get_dc(wnd_);
  gdi::select_font(dc, font_);
  gdi::TextMetrics tm;
  if (gdi::text_metrics(dc, &tm)) {
    line_height_ = std::max(tm.height, 1);
    widest_ = std::max(tm.max_char_width, 1);
    average_ = std::max(tm.ave_char_width, 1);
  }
  gdi::release_dc(wnd_, dc);
}

// Creates the new font first and changes the fields only once that has worked, so on failure the
// pane keeps its old font and returns false. It doesn't measure the new font: callers follow it
// with RefreshMetrics, or line_height_ and the row counts would still describe the old one.
bool TWpPane::SetPaneFont(const std::string& face_in, int height, bool fixed, int weight, bool italic) {
  std::string face = face_in;
  // Without a face name the choice comes from the profile and is treated as fixed pitch, whatever
  // the caller passed.
  if (face.empty()) {
    char name[32] = {};
    profile::get_string("FONT", "NAME", "Swiss Monospaced", name, sizeof name, "WQUARN.INI");
    face = name;
    fixed = true;
  }
  gdi::hfont f = 0;
  bool owned = false;
  if (face.empty()) {
    // If the profile gives no name either, a stock font is used, which the pane doesn't own.
    f = gdi::stock_object(gdi::ANSI_VAR_FONT);
  } else {
    uint8_t lf[gdi::logfont::BYTES] = {};
    gdi::logfont::HEIGHT.set(lf, static_cast<int16_t>(height));
    gdi::logfont::WEIGHT.set(lf, static_cast<int16_t>(weight));
    gdi::logfont::ITALIC.set(lf, italic ? 1 : 0);
    gdi::logfont::CHARSET.set(lf, gdi::DEFAULT_CHARSET);
    gdi::logfont::OUT_PRECISION.set(lf, 5);
    gdi::logfont::QUALITY.set(lf, fixed ? 1 : 2);
    gdi::logfont::PITCH_AND_FAMILY.set(lf, fixed ? 0x31 : 0x02);
    // The copy stops one byte short of the field, and the buffer started as zeros, so even a cut
    // name ends with a zero.
    face.copy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME),
              std::min<size_t>(face.size(), gdi::logfont::FACE_SIZE - 1));
    f = gdi::create_font(lf);
    owned = true;
  }
  if (!f) return false;
  weight_ = weight;
  italic_ = italic;
  face_ = face;
  height_ = height;
  fixed_ = fixed;
  if (font_owned_) gdi::delete_font(font_);
  font_ = f;
  font_owned_ = owned;
  return true;
}

void TWpPane::UseDefaultFont(bool fixed) {
  if (!SetPaneFont("", 0, fixed, 0, false)) return;
  RefreshMetrics();
  if (state_ & kFocus) make_caret();
}

// Works out everything that depends on the font's size, then redraws. Call it after each change of
// font.
void TWpPane::RefreshMetrics() {
  measure();
  client_ = win::client_rect(wnd_);
  visible_ = client_.height() / line_height_ + (client_.height() % line_height_ ? 1 : 0);
  partial_ = client_.height() % line_height_;
  if (cursor_.line > top_ + visible_ - 1) top_ = std::max(0, cursor_.line - (visible_ - 1));
  scroll_ranges();
  win::invalidate(wnd_);
  if (state_ & kFocus) {
    make_caret();
    caret_x_ = pixel_of(line_text(cursor_.line), cursor_.col);
    caret_y_ = (cursor_.line - top_) * line_height_;
    place_caret();
  }
}

void TWpPane::set_colours(gdi::colorref text, gdi::colorref back) {
  text_colour_ = text;
  back_colour_ = back;
  // The next paint fills the whole client area with the new colour before drawing.
  erase_pending_ = true;
  Repaint();
}

// ---------------------------------------------------------------- view

std::string TWpPane::line_text(int index) {
  const std::string* l = text_.GetLine(index + 1);
  return l ? ExpandTabs(*l, tab_size) : std::string();
}

// Brings the scroll bars into step with the text and the view; call it after lines are added or
// removed or top_ or first_col_ changes.
void TWpPane::scroll_ranges() {
  if (style_bits_ & kVertBar) {
    // Only full rows count. For 100 lines in a client of 200 pixels with 16-pixel lines there are
    // 12 full rows, which gives a range of 88. The range stays between 1 and 32766, so in a longer
    // text the thumb stops at the end while top_ goes on.
    vmax_ = std::max(1, line_count() - client_.height() / line_height_);
    if (vmax_ >= 32767) vmax_ = 32766;
    vpos_ = std::min(top_, vmax_);
    win::set_scroll_range(wnd_, win::SB_VERT, 0, vmax_, true);
    win::set_scroll_pos(wnd_, win::SB_VERT, vpos_, true);
  }
  if (style_bits_ & kHorzBar) {
    const int old = hmax_;
    hmax_ = std::max(1, text_.GetLongestLine() + kColumnStep);
    if (hmax_ >= 32767) hmax_ = 32766;
    if (old == 0) win::invalidate(wnd_);
    hpos_ = std::min(first_col_, hmax_);
    win::set_scroll_range(wnd_, win::SB_HORZ, 0, hmax_, true);
    win::set_scroll_pos(wnd_, win::SB_HORZ, hpos_, true);
  }
}

// Gives the x at which a column starts, by measuring the text from first_col_ up to it, so it also
// holds for proportional fonts. Columns scrolled off to the left give the margin, and columns past
// the end of the line give the line's end.
int TWpPane::pixel_of(const std::string& expanded, int col) {
  if (col <= first_col_) return kLeftMargin;
  const int from = std::min<int>(first_col_, static_cast<int>(expanded.size()));
  const int n = std::min<int>(col, static_cast<int>(expanded.size())) - from;
  if (n <= 0) return kLeftMargin;
  const gdi::hdc dc = gdi::get_dc(wnd_);
  gdi::select_font(dc, font_);
  const int w = gdi::text_extent(dc, expanded.data() + from, n);
  gdi::release_dc(wnd_, dc);
  return kLeftMargin + w;
}

// Draws the whole client area at once instead of waiting for WM_PAINT. Validating the window
// afterwards drops a paint request that is still pending, which would only repeat the work.
void TWpPane::Repaint() {
  if (!wnd_) return;
  const gdi::hdc dc = gdi::get_dc(wnd_);
  paint(client_, dc);
  gdi::release_dc(wnd_, dc);
  win::validate(wnd_);
}

void TWpPane::paint(const win::Rect& area_in, gdi::hdc dc) {
  // Drawing under a visible caret would leave marks. Hiding is counted by the system, so the show
  // at the end must stay paired with it.
  win::hide_caret(wnd_);
  if (erase_pending_) {
    gdi::fill_rect(dc, client_, back_colour_);
    erase_pending_ = false;
  }
  gdi::select_font(dc, font_);
  gdi::set_bk_mode(dc, gdi::OPAQUE);
  gdi::set_text_color(dc, text_colour_);
  gdi::set_bk_color(dc, back_colour_);
  win::Rect area = area_in;
  // Widens the area to whole rows, since text is drawn a full line at a time. With 16-pixel lines,
  // 20 to 50 becomes 16 to 64.
  area.top = std::max(0, area.top / line_height_ * line_height_);
  area.bottom = std::max(0, (area.bottom + line_height_ - 1) / line_height_ * line_height_);
  widest_painted_ = 0;
  const int count = line_count();
  const int n = std::min(visible_, count);
  if (count < top_ + n) top_ = std::max(0, count - n + 1);
  // The anchor may lie after the caret when the selection was made backwards; drawing needs the
  // two in text order, so local copies are swapped and the fields are left alone.
  Pos start = anchor_, end = caret_;
  if (end.before(start)) std::swap(start, end);
  const bool selection = !(start == end);
  int row = area.top / line_height_;
  int y = row * line_height_;
  for (; y < area.bottom && top_ + row < count; ++row, y += line_height_) {
    const int index = top_ + row;
    gdi::fill_rect(dc, {0, y, kLeftMargin, y + line_height_}, back_colour_);
    const std::string line = line_text(index);
    widest_painted_ = std::max<int>(widest_painted_, static_cast<int>(line.size()));
    const int len = static_cast<int>(line.size());
    // With both ends at the line's length the selected part is empty, and an unselected line is
    // drawn as one piece.
    int sel_from = len, sel_to = len;
    if (selection && index >= start.line && index <= end.line) {
      sel_from = index == start.line ? start.col : 0;
      sel_to = index == end.line ? end.col : len;
    }
    const int from = std::min(first_col_, len);
    // Cuts the line into the parts before, inside and after the selection, beginning at the first
    // visible column. For a line of 20 characters with first_col_ at 4 and columns 6 to 10
    // selected, the cuts are 4, 6, 10 and 20. Clamping keeps a selection that is partly scrolled
    // away, or reaches past the end, within the text.
    const int cuts[4] = {from, std::clamp(sel_from, from, len), std::clamp(sel_to, from, len), len};
    int x = kLeftMargin;
    for (int piece = 0; piece < 3; ++piece) {
      const int a = cuts[piece], b = std::max(cuts[piece], cuts[piece + 1]);
      if (b <= a) continue;
      const bool selected = piece == 1;
      gdi::set_text_color(dc, selected ? sel_text_ : text_colour_);
      gdi::set_bk_color(dc, selected ? sel_back_ : back_colour_);
      gdi::text_out(dc, x, y, line.data() + a, b - a);
      // Each piece starts where the measured width of the one before it ended.
      x += gdi::text_extent(dc, line.data() + a, b - a);
    }
    gdi::set_text_color(dc, text_colour_);
    gdi::set_bk_color(dc, back_colour_);
    if (x < client_.right) gdi::fill_rect(dc, {x, y, client_.right, y + line_height_}, back_colour_);
  }
  if (y < area.bottom) gdi::fill_rect(dc, {0, y, client_.right, area.bottom}, back_colour_);
  win::show_caret(wnd_);
}

// Turns a point in the window into a text position and, as a side effect, sets caret_x_ and
// caret_y_ to it. Callers still have to call place_caret to move the caret on the screen. Points
// below the text land on the last line.
Pos TWpPane::hit_test(int x, int y) {
  const int row = y < 0 ? 0 : y / line_height_;
  const int count = line_count();
  Pos p{top_ + row, 0};
  if (count == 0) {
    caret_x_ = kLeftMargin;
    caret_y_ = 0;
    return {};
  }
  if (p.line > count) {
    p.line = count - 1;
    p.col = static_cast<int>(line_text(p.line).size());
  } else {
    if (p.line == count) p.line = count - 1;
    const std::string line = line_text(p.line);
    const int len = static_cast<int>(line.size());
    if (x < kLeftMargin) {
      p.col = std::min(first_col_, len);
    } else {
      p.col = len;
      // Walks right to the first column that starts at or beyond x, then picks the nearer of it
      // and the one before. If column 5 starts at 42 and column 6 at 50, an x of 44 is left of the
      // midpoint 46 and gives 5, while 47 gives 6. An x beyond the text keeps the line's length.
      for (int c = first_col_; c <= len; ++c) {
        const int px = pixel_of(line, c);
        if (px >= x) {
          p.col = c;
          if (c > first_col_ && x < (pixel_of(line, c - 1) + px) / 2) p.col = c - 1;
          break;
        }
      }
    }
  }
  caret_x_ = pixel_of(line_text(p.line), p.col);
  caret_y_ = (p.line - top_) * line_height_;
  return p;
}

// Moves p by the given lines and columns, clamps it to the text, scrolls until it shows and puts
// the caret there. p is changed in place and is usually cursor_ or caret_ itself. Callers may ask
// for far too much, such as 0x7FFF columns, and get the end of the line. With both steps 0 it only
// repairs a position after an edit.
void TWpPane::keep_in_view(Pos& p, int lines, int cols) {
  p.line += lines;
  p.col += cols;
  const int count = line_count();
  if (p.col < 0) p.col = 0;
  if (p.line < 0) p.line = 0;
  if (count == 0) {
    p = {};
  } else {
    // The line has to be settled first, because the limit for the column is the length of that
    // line.
    p.line = std::min(p.line, count - 1);
    p.col = std::min<int>(p.col, static_cast<int>(line_text(p.line).size()));
  }
  const int old_top = top_, old_first = first_col_;
  if (p.line < top_) {
    top_ = p.line;
  } else if (p.line > top_ + visible_ - 1) {
    top_ = p.line - (visible_ - 1);
  }
  if (partial_ && p.line == top_ + visible_ - 1 && visible_ > 1) ++top_;
  top_ = std::max(top_, 0);
  // Sideways the view moves by whole column steps until the position fits, so typing at the right
  // edge doesn't scroll on each character.
  const std::string line = line_text(p.line);
  if (p.col < first_col_) {
    while (first_col_ > p.col) first_col_ = std::max(0, first_col_ - kColumnStep);
  } else {
    while (pixel_of(line, p.col) > client_.right && first_col_ < p.col) first_col_ += kColumnStep;
  }
  if (top_ != old_top || first_col_ != old_first) {
    scroll_ranges();
    Repaint();
  }
  if (p.line < top_ - 1 || p.line > top_ + visible_) return;
  caret_x_ = pixel_of(line, p.col);
  caret_y_ = (p.line - top_) * line_height_;
  place_caret();
}

// The system has one caret, which belongs to the pane only while it has the focus; without the
// focus the new position just stays in caret_x_ and caret_y_.
void TWpPane::place_caret() {
  if (!(state_ & kFocus)) return;
  win::hide_caret(wnd_);
  win::set_caret_pos(caret_x_, caret_y_);
  win::show_caret(wnd_);
}

// A caret's shape is fixed when it is created, so a change of insert mode or line height needs a
// new one. It is wide in insert mode and thin in overwrite mode, and a new caret is hidden until
// shown.
void TWpPane::make_caret() {
  win::create_caret(wnd_, (state_ & kInsert) ? 4 : 1, line_height_);
  win::set_caret_pos(caret_x_, caret_y_);
  win::show_caret(wnd_);
}

void TWpPane::show_pointer(bool show) {
  // The system counts calls that show or hide the pointer, so a repeated call would need as many
  // in the other direction. This test lets only real changes through.
  if (pointer_shown == show) return;
  pointer_shown = show;
  win::show_cursor(show);
}

void TWpPane::change_view() {
  scroll_ranges();
  Repaint();
}

// Scrolls the view without moving the cursor, so the caret may end up outside the window. vpos_ is
// the thumb's place and top_ the first line shown; both move by the same amount, but each is held
// to its own limits.
void TWpPane::vscroll(uint16_t code, int pos) {
  int amount = 0;
  const int rows = std::max(1, client_.height() / line_height_);
  switch (code) {
    case win::SB_LINEUP: amount = -1; break;
    case win::SB_LINEDOWN: amount = 1; break;
    case win::SB_PAGEUP: amount = -rows; break;
    case win::SB_PAGEDOWN: amount = rows; break;
    case win::SB_THUMBTRACK: amount = pos - vpos_; break;
    case win::SB_TOP: amount = -vpos_; break;
    case win::SB_BOTTOM: amount = vmax_ - vpos_; break;
    default: return;
  }
  // Cuts the amount down to what the range allows: a page up of 12 from position 5 becomes -5.
  amount = std::clamp(vpos_ + amount, 0, vmax_) - vpos_;
  if (amount == 0) return;
  vpos_ += amount;
  win::set_scroll_pos(wnd_, win::SB_VERT, vpos_, true);
  // Shortens the step one line at a time until the new top lies within the text.
  int step = amount;
  while (step != 0 && (top_ + step < 0 || top_ + step > line_count())) step += step > 0 ? -1 : 1;
  top_ += step;
  Repaint();
  caret_y_ = (cursor_.line - top_) * line_height_;
  place_caret();
}

void TWpPane::hscroll(uint16_t code, int pos) {
  int amount = 0;
  switch (code) {
    case win::SB_LINELEFT: amount = -1; break;
    case win::SB_LINERIGHT: amount = 1; break;
    case win::SB_PAGELEFT: amount = -kColumnStep; break;
    case win::SB_PAGERIGHT: amount = kColumnStep; break;
    // The view moves sideways when the thumb is let go, while the vertical bar follows it as it is
    // dragged.
    case win::SB_THUMBPOSITION: amount = pos - hpos_; break;
    case win::SB_LEFT: amount = -hpos_; break;
    case win::SB_RIGHT: amount = hmax_ - hpos_; break;
    default: return;
  }
  amount = std::clamp(hpos_ + amount, 0, hmax_) - hpos_;
  if (amount == 0) return;
  // Limits the view so that the end of the longest line isn't scrolled fully out of sight.
  const int most = text_.GetLongestLine() - std::min(client_.width() / widest_, kColumnStep);
  int step = amount;
  while (step != 0 && (first_col_ + step < 0 || first_col_ + step > most)) step += step > 0 ? -1 : 1;
  first_col_ += step;
  Repaint();
  hpos_ += amount;
  win::set_scroll_pos(wnd_, win::SB_HORZ, hpos_, true);
  caret_x_ = pixel_of(line_text(cursor_.line), cursor_.col);
  place_caret();
}

// Takes a line number counted from 1, clamps it to the text, and puts the cursor at the start of
// that line with no selection. A line already in view is not scrolled.
void TWpPane::GoToLine(int n) {
  const int count = line_count();
  n = std::clamp(n, 1, std::max(count, 1));
  const int index = n - 1;
  int row;
  if (index < top_) {
    top_ = index;
    row = 0;
  } else if (n - top_ > visible_) {
    row = std::clamp(cursor_.line - top_, 0, std::max(visible_ - 1, 0));
    if (count - n < visible_) row = std::max(0, visible_ + n - count - 1);
    top_ = std::max(0, index - row);
    row = index - top_;
  } else {
    row = index - top_;
  }
  anchor_ = caret_ = cursor_ = {index, 0};
  caret_x_ = kLeftMargin;
  caret_y_ = row * line_height_;
  scroll_ranges();
  win::invalidate(wnd_);
  place_caret();
}

// Only the caret end is clamped to the text and scrolled into view. The anchor is stored as
// passed, so the caller must give a position that exists.
void TWpPane::SetSelection(Pos caret, Pos anchor) {
  anchor_ = anchor;
  caret_ = cursor_ = caret;
  keep_in_view(caret_, 0, 0);
  cursor_ = caret_;
  scroll_ranges();
  Repaint();
}

void TWpPane::ResetView() {
  win::invalidate(wnd_);
  top_ = first_col_ = vpos_ = hpos_ = 0;
  anchor_ = caret_ = cursor_ = {};
  caret_x_ = kLeftMargin;
  caret_y_ = 0;
  last_expanded_ = 0;
  scroll_ranges();
  show_pointer(true);
}

bool TWpPane::CanPaste() { return clip::is_format_available(clip::CF_TEXT); }

void TWpPane::SetModifierBits(uint16_t bits, bool set) {
  if (set)
    state_ |= bits;
  else
    state_ &= static_cast<uint16_t>(~bits);
}

// Offers the font dialog filled in with the present font. The cursor's line is kept, but its
// column goes back to the start through GoToLine.
void TWpPane::ChoosePaneFont() {
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::get_object(font_, sizeof lf, lf);
  if (prn::choose_font(win::parent(wnd_), lf)) {
    const char* face = reinterpret_cast<const char*>(lf + gdi::logfont::FACE_NAME);
    // The length is bounded by the field's size, in case the name fills it without a closing zero.
    const std::string name(face, strnlen(face, gdi::logfont::FACE_SIZE));
    if (!SetPaneFont(name, gdi::logfont::HEIGHT.get(lf), (gdi::logfont::PITCH_AND_FAMILY.get(lf) & 1) != 0,
                     gdi::logfont::WEIGHT.get(lf), gdi::logfont::ITALIC.get(lf) != 0))
      return;
    RefreshMetrics();
  }
  if (state_ & kFocus) make_caret();
  const int line = cursor_.line;
  // GoToLine works out a row from cursor_; clearing it first makes that row the top one when the
  // line lies below the view.
  cursor_ = {};
  GoToLine(line + 1);
}

// Looks up the word at the cursor, or the nearest one to its left on the same line, and opens the
// help index if there is none. In "foo(bar" with the cursor on the bracket, the search steps left
// and finds "foo". The word is shown as selected during the call, and the selection is dropped at
// the end.
void TWpPane::ShowWordHelp(const char* file) {
  auto word_char = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  const std::string line = line_text(cursor_.line);
  int col = std::min<int>(cursor_.col, static_cast<int>(line.size()));
  while (col > 0 && (col >= static_cast<int>(line.size()) || !word_char(static_cast<unsigned char>(line[col])))) --col;
  std::string word;
  if (col < static_cast<int>(line.size()) && word_char(static_cast<unsigned char>(line[col]))) {
    int from = col, to = col;
    while (from > 0 && word_char(static_cast<unsigned char>(line[from - 1]))) --from;
    while (to < static_cast<int>(line.size()) && word_char(static_cast<unsigned char>(line[to]))) ++to;
    anchor_ = {cursor_.line, from};
    caret_ = {cursor_.line, to};
    Repaint();
    word = line.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  if (word.empty()) {
    win::help(win::parent(wnd_), file, win::HELP_INDEX, 0);
  } else {
    // The help call takes a far pointer, so the word is copied to memory of that kind and freed
    // once the call is back.
    const farptr text = mem::copy_text(word);
    win::help(win::parent(wnd_), file, win::HELP_PARTIALKEY, text);
    if (text) mem::free(fpsel(text));
  }
  caret_ = anchor_ = cursor_;
}

// Gives the length as stored, where a tab counts as one character, so it can be less than the
// cursor's column. It is -1 if the line doesn't exist.
int TWpPane::CurrentLineLength() {
  const std::string* l = text_.GetLine(cursor_.line + 1);
  return l ? static_cast<int>(l->size()) : -1;
}

// ---------------------------------------------------------------- keys

void TWpPane::move(int lines, int cols, bool with_shift) {
  if (!with_shift) {
    keep_in_view(cursor_, lines, cols);
    caret_ = anchor_ = cursor_;
  } else {
    keep_in_view(caret_, lines, cols);
    cursor_ = caret_;
  }
}

// Returns how many columns a Ctrl+Left or Ctrl+Right should move, staying within the line; at the
// line's end or start, in the direction asked for, it is 0.
int TWpPane::word_distance(bool right) {
  const std::string line = line_text(cursor_.line);
  const int len = static_cast<int>(line.size());
  const int c = cursor_.col;
  auto sep = [&](int i) { return i >= len || separator(static_cast<unsigned char>(line[i])); };
  if (right && c < len) {
    // Passes separators, then a word, then the separators after it, to stop at the start of the
    // next word. In "foo, bar" from column 0 this goes to 3 and then to 5, so the distance is 5.
    int i = c;
    while (i < len && sep(i)) ++i;
    while (i < len && !sep(i)) ++i;
    while (i < len && sep(i)) ++i;
    return i - c;
  }
  if (!right && c > 0) {
    int i = c;
    while (i > 0 && sep(i)) --i;
    while (i > 0 && !sep(i)) --i;
    while (i > 0 && sep(i)) --i;
    int d = c - i;
    if (i < len && printable(static_cast<unsigned char>(line[i])) && d > 0) --d;
    return d;
  }
  return 0;
}

void TWpPane::OnKeyDown(uint16_t vk) {
  if (vk == win::VK_SHIFT) {
    state_ |= kShift;
    return;
  }
  if (vk == win::VK_CONTROL) {
    state_ |= kCtrl;
    return;
  }
  const bool shift = state_ & kShift, ctrl = state_ & kCtrl;
  const int count = line_count();
  switch (vk) {
    case win::VK_UP: move(-1, 0, shift); break;
    case win::VK_DOWN: move(1, 0, shift); break;
    case win::VK_LEFT: move(0, -(ctrl ? word_distance(false) : 1), shift); break;
    case win::VK_RIGHT: move(0, ctrl ? word_distance(true) : 1, shift); break;
    case win::VK_HOME:
      if (shift) move(0, -caret_.col, true);
      else if (ctrl) move(-cursor_.line, -cursor_.col, false);
      else move(0, -cursor_.col, false);
      break;
    case win::VK_END:
      if (shift && ctrl) {
        // The column step is larger than needed on purpose: keep_in_view cuts it to the end of the
        // line.
        move(count - 1 - caret_.line, 0x7FFF, true);
      } else if (shift) {
        caret_.col = static_cast<int>(line_text(cursor_.line).size());
        keep_in_view(caret_, 0, 0);
        cursor_ = caret_;
      } else if (ctrl) {
        move(count - 1 - cursor_.line, 0x7FFF, false);
        vpos_ = vmax_;
        win::set_scroll_pos(wnd_, win::SB_VERT, vpos_, true);
      } else {
        move(0, 0x7FFF, false);
      }
      break;
    case win::VK_PRIOR:
      if (shift) move(-visible_, 0, true);
      else {
        // Paging without Shift starts from the edge of the view rather than from the cursor, which
        // may have been scrolled out of sight.
        cursor_.line = top_;
        move(-visible_, 0, false);
      }
      break;
    case win::VK_NEXT:
      if (shift) move(visible_, 0, true);
      else {
        cursor_.line = top_ + visible_ - 1;
        move(visible_, 0, false);
      }
      break;
    case win::VK_INSERT:
      if (ctrl) {
        copy();
      } else if (shift) {
        paste();
      } else {
        state_ ^= kInsert;
        if (state_ & kFocus) make_caret();
      }
      break;
    case win::VK_DELETE:
      if (ctrl) {
        cut();
        break;
      }
      modified = true;
      if (has_selection()) {
        // Has to be set before the call, as delete_selection saves the text for Undo only if the
        // flags ask for it.
        undo_flags_ = 3;
        delete_selection();
      } else if (cursor_.line < count) {
        expand_line_tabs(cursor_.line);
        std::string line = line_text(cursor_.line);
        if (cursor_.col < static_cast<int>(line.size())) {
          line.erase(static_cast<size_t>(cursor_.col), 1);
          text_.SetLine(cursor_.line + 1, line);
        } else if (cursor_.line + 1 < count) {
          // At the end of a line Delete joins the next line to it: the joined text goes into this
          // line first, and only then is the next one removed.
          line.resize(static_cast<size_t>(cursor_.col), ' ');
          line += *text_.GetLine(cursor_.line + 2);
          text_.SetLine(cursor_.line + 1, line);
          text_.DeleteLine(cursor_.line + 2);
          scroll_ranges();
        }
        keep_in_view(cursor_, 0, 0);
      }
      notifier_->OnChange(wnd_);
      break;
    default:
      // Other keys arrive as WM_CHAR, so nothing is redrawn for them here.
      return;
  }
  change_view();
  place_caret();
}

// ---------------------------------------------------------------- editing

void TWpPane::expand_line_tabs(int index) {
  const std::string* l = text_.GetLine(index + 1);
  if (l && l->find('\t') != std::string::npos) text_.SetLine(index + 1, ExpandTabs(*l, tab_size));
}

// Returns the text between two positions, one string per line, without line breaks. start must not
// come after end. The first and last lines have their tabs expanded in the buffer itself, while
// lines in between are only read. Columns past the end of a line are cut to its length.
std::vector<std::string> TWpPane::selection_text(Pos start, Pos end) {
  expand_line_tabs(start.line);
  expand_line_tabs(end.line);
  std::vector<std::string> out;
  const std::string first = line_text(start.line);
  if (start.line == end.line) {
    const size_t a = std::min<size_t>(static_cast<size_t>(start.col), first.size());
    const size_t b = std::clamp<size_t>(static_cast<size_t>(end.col), a, first.size());
    out.push_back(first.substr(a, b - a));
    return out;
  }
  out.push_back(first.substr(std::min<size_t>(static_cast<size_t>(start.col), first.size())));
  for (int l = start.line + 1; l < end.line; ++l) out.push_back(line_text(l));
  const std::string last = line_text(end.line);
  out.push_back(last.substr(0, std::min<size_t>(static_cast<size_t>(end.col), last.size())));
  return out;
}

// Leaves the undo buffer usable but with no line in it; Undo takes a count of 0 as nothing to do.
void TWpPane::empty_undo() {
  undo_.Reset();
  undo_.Load("", true);
  undo_.RemoveFirstLine();
}

// Removes the text between anchor_ and caret_, in either order, and leaves all three positions at
// its start. Without a selection it returns at once and tells the notifier nothing.
void TWpPane::delete_selection() {
  if (anchor_ == caret_) return;
  if (caret_.before(anchor_)) std::swap(anchor_, caret_);
  const Pos start = anchor_, end = caret_;
  // Both ends are checked before anything is changed, so a failure leaves the text whole.
  if (!text_.IsValidLine(start.line + 1) || !text_.IsValidLine(end.line + 1)) {
    ui::message_box(wnd_, "Delete failed", "ERROR", ui::MB_OK);
    return;
  }
  // undo_flags_ says what Undo can do: 0 is nothing, 1 is put back text that was cut, 2 is remove
  // text that was inserted, 3 is put back text that was deleted. With 1 the text was already saved
  // by copy, so it isn't saved again here.
  if (undo_flags_ == 2 || undo_flags_ == 3) {
    empty_undo();
    for (std::string& l : selection_text(start, end)) undo_.AppendLine(std::move(l));
    undo_start_ = start;
    undo_end_ = end;
  }
  expand_line_tabs(start.line);
  expand_line_tabs(end.line);
  std::string first = line_text(start.line);
  const std::string last = line_text(end.line);
  first.resize(std::min<size_t>(static_cast<size_t>(start.col), first.size()));
  first += last.substr(std::min<size_t>(static_cast<size_t>(end.col), last.size()));
  for (int l = end.line; l > start.line; --l) text_.DeleteLine(l + 1);
  text_.SetLine(start.line + 1, first);
  anchor_ = caret_ = cursor_ = start;
  scroll_ranges();
  Repaint();
  modified = true;
  notifier_->OnChange(wnd_);
}

// Puts the selection on the clipboard with CR LF between lines and returns whether that worked.
// With no selection, or if the clipboard refuses, it shows a message and returns false.
bool TWpPane::copy() {
  show_pointer(true);
  bool ok = has_selection();
  if (ok) {
    Pos start = anchor_, end = caret_;
    if (end.before(start)) std::swap(start, end);
    std::vector<std::string> lines = selection_text(start, end);
    // cut depends on this: it sets undo_flags_ to 1, and delete_selection then leaves the saving
    // to the lines and the start stored here.
    empty_undo();
    for (const std::string& l : lines) undo_.AppendLine(l);
    undo_start_ = start;
    // A selection to the very end of its end line ends with a line break.
    if (end.col >= static_cast<int>(line_text(end.line).size())) lines.emplace_back();
    std::string block;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) block += "\r\n";
      block += lines[i];
    }
    // Emptying the clipboard after opening it also makes this window its owner, which is needed
    // before text can be set.
    ok = clip::open(wnd_) && clip::empty();
    if (ok) ok = clip::set_text(block, clip::CF_TEXT);
    clip::close();
  }
  if (!ok) ui::message_box(wnd_, "Copy to clipboard failed", "ERROR", ui::MB_OK);
  return ok;
}

void TWpPane::cut() {
  if (!has_selection()) {
    // Called only for its failure message; without a selection there is nothing to copy.
    copy();
    return;
  }
  undo_flags_ = 1;
  // The text is deleted only if it reached the clipboard, so a failed copy loses nothing.
  if (copy()) delete_selection();
  keep_in_view(cursor_, 0, 0);
  scroll_ranges();
}

void TWpPane::paste() {
  if (!CanPaste()) return;
  modified = true;
  // The clipboard's text replaces a selection. Deleting it first also puts cursor_ where
  // insert_text is to begin.
  delete_selection();
  std::string clip_text;
  if (clip::open(wnd_)) {
    const bool got = clip::get_text(&clip_text, clip::CF_TEXT);
    clip::close();
    if (got) insert_text(clip_text);
  }
  keep_in_view(cursor_, 0, 0);
  scroll_ranges();
  Repaint();
  notifier_->OnChange(wnd_);
}

// Inserts text at the cursor, split into lines, and records the range from undo_start_ to
// undo_end_ so that Undo can remove it. The cursor ends up behind the last inserted character.
void TWpPane::insert_text(const std::string& clip_text) {
  empty_undo();
  undo_flags_ = 2;
  undo_start_ = cursor_;
  // An empty buffer needs a line for SetLine to work on.
  if (line_count() == 0) text_.AppendLine("");
  expand_line_tabs(cursor_.line);
  const std::string line = line_text(cursor_.line);
  const size_t at = std::min<size_t>(static_cast<size_t>(cursor_.col), line.size());
  const std::string left = line.substr(0, at), right = line.substr(at);
  const std::vector<std::string> pieces = pieces_of(clip_text, kPastePiece);
  // Undo gives up when its buffer has no lines, so the pieces are stored even though removing them
  // works from the recorded range alone.
  for (const std::string& p : pieces) undo_.AppendLine(p);
  int n = cursor_.line + 1;
  if (pieces.size() == 1) {
    text_.SetLine(n, left + pieces[0] + right);
    cursor_ = {cursor_.line, static_cast<int>(left.size() + pieces[0].size())};
  } else {
    // The first piece joins the text left of the cursor and the last one the text right of it.
    // Pasting "ab", a break and "cd" at column 2 of "wxyz" gives "wxab" and "cdyz", with the
    // cursor at column 2 of the second line.
    text_.SetLine(n, left + pieces[0]);
    for (size_t i = 1; i < pieces.size(); ++i) {
      const std::string piece = i + 1 == pieces.size() ? pieces[i] + right : pieces[i];
      n = text_.InsertLineAfter(n, piece);
    }
    cursor_ = {n - 1, static_cast<int>(pieces.back().size())};
  }
  undo_end_ = caret_ = anchor_ = cursor_;
}

// Takes back the last recorded change and records the opposite one, so a second call redoes it: 1
// or 3 puts text back and leaves 2, and 2 removes text and leaves 3. It does nothing if the
// recorded start is no longer within the text.
void TWpPane::Undo() {
  if (undo_.GetLineCount() == 0) return;
  if (!text_.IsValidLine(undo_start_.line + 1)) return;
  if (undo_start_.col > static_cast<int>(line_text(undo_start_.line).size())) return;
  if (undo_flags_ == 1 || undo_flags_ == 3) {
    expand_line_tabs(undo_start_.line);
    const std::string line = line_text(undo_start_.line);
    const size_t at = static_cast<size_t>(undo_start_.col);
    const std::string left = line.substr(0, at), right = line.substr(at);
    undo_flags_ = 2;
    const int saved = undo_.GetLineCount();
    std::vector<std::string> lines;
    for (int i = 1; i <= saved; ++i) lines.push_back(*undo_.GetLine(i));
    int n = undo_start_.line + 1;
    if (saved == 1) {
      text_.SetLine(n, left + lines[0] + right);
      undo_end_ = {undo_start_.line, undo_start_.col + static_cast<int>(lines[0].size())};
    } else {
      text_.SetLine(n, left + lines[0]);
      // If "hello" and "world" were joined to "helrld" by a deletion, the saved lines are "lo" and
      // "wo". Splitting at column 3 gives "hel" and "rld", so the first line becomes "hello" and
      // the last one "wo" plus "rld".
      for (int i = 1; i < saved; ++i) n = text_.InsertLineAfter(n, i + 1 == saved ? lines[i] + right : lines[i]);
      undo_end_ = {undo_start_.line + saved - 1, static_cast<int>(lines.back().size())};
    }
    // The text put back is left selected.
    anchor_ = undo_start_;
    caret_ = undo_end_;
    modified = true;
    Repaint();
  } else if (undo_flags_ == 2) {
    // Set to 3 before the deletion, so that delete_selection saves what it removes and the next
    // Undo can bring it back.
    undo_flags_ = 3;
    anchor_ = undo_start_;
    caret_ = undo_end_;
    delete_selection();
  } else {
    return;
  }
  scroll_ranges();
  keep_in_view(cursor_, 0, 0);
}

// Handles a typed character: 8 is Backspace, 13 is Enter, and others go into the text. A selection
// is deleted first, so typing replaces it.
int32_t TWpPane::OnChar(uint8_t ch) {
  show_pointer(false);
  if (cursor_.line != last_expanded_) {
    expand_line_tabs(cursor_.line);
    last_expanded_ = cursor_.line;
  }
  bool deleted = false;
  if (has_selection()) {
    undo_flags_ = 3;
    delete_selection();
    keep_in_view(cursor_, 0, 0);
    // With a selection, Backspace has done its work by now. The flag also keeps undo_flags_ at 3,
    // so the deleted text can still be brought back after Backspace or Enter.
    deleted = true;
  }
  const bool exists = text_.IsValidLine(cursor_.line + 1);
  const std::string line = exists ? line_text(cursor_.line) : std::string();
  const size_t at = std::min<size_t>(static_cast<size_t>(cursor_.col), line.size());
  std::string left = line.substr(0, at), right = line.substr(at);
  const int n = cursor_.line + 1;
  if (ch == 8) {
    if (!deleted) {
      undo_flags_ = 0;
      modified = true;
      if (at > 0 && exists) {
        left.pop_back();
        text_.SetLine(n, left + right);
        --cursor_.col;
      } else if (at == 0 && cursor_.line > 0 && exists) {
        // At the start of a line Backspace joins it to the one above: "abc" and "de" become
        // "abcde", with the cursor at column 3, where they meet.
        const std::string prev = line_text(cursor_.line - 1);
        text_.SetLine(n - 1, prev + line);
        text_.DeleteLine(n);
        cursor_ = {cursor_.line - 1, static_cast<int>(prev.size())};
        scroll_ranges();
      }
    }
  } else if (ch == 13) {
    if (!deleted) undo_flags_ = 0;
    // Enter splits the line only in insert mode. In overwrite mode it just goes to the start of
    // the next line, and on the last line keep_in_view brings it back to that line.
    if (state_ & kInsert) {
      modified = true;
      if (!exists) {
        text_.AppendLine("");
        ++cursor_.line;
        cursor_.col = 0;
      } else if (at > 0) {
        text_.SetLine(n, left);
        text_.InsertLineAfter(n, right);
        cursor_ = {cursor_.line + 1, 0};
      } else {
        // At column 0 an empty line above does the same as a split, and the cursor moves down with
        // its text.
        text_.InsertLineBefore(n, "");
        ++cursor_.line;
      }
      scroll_ranges();
    } else if (exists) {
      cursor_ = {cursor_.line + 1, 0};
    }
  } else {
    modified = true;
    // Overwriting replaces the character at the cursor; at the end of the line there is none, and
    // the text grows.
    if (!(state_ & kInsert) && !right.empty()) right.erase(0, 1);
    std::string changed = left + static_cast<char>(ch) + right;
    ++cursor_.col;
    if (ch == '\t') {
      changed = ExpandTabs(changed, tab_size);
      const int ts = std::max(tab_size, 1);
      // The cursor goes to the tab stop that the expansion filled up to. With stops every 4
      // columns, a tab typed at column 5 has made cursor_.col 6, and 4 * (5 / 4 + 1) gives 8.
      cursor_.col = ts * ((cursor_.col - 1) / ts + 1);
    }
    if (exists)
      text_.SetLine(n, changed);
    else
      text_.AppendLine(changed);
  }
  // Clamps the cursor before the selection is collapsed onto it, so all three positions are valid
  // together.
  keep_in_view(cursor_, 0, 0);
  anchor_ = caret_ = cursor_;
  Repaint();
  place_caret();
  notifier_->OnChange(wnd_);
  return 0;
}

}  // namespace qn::edit
