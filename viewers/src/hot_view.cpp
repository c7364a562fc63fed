// CHOTEdit (see hot_view.h).
#include "hot_view.h"

#include <algorithm>
#include <map>

#include "qn/clipboard.h"
#include "qn/commdlg.h"
#include "qn/msgbox.h"

namespace qn::hot {
namespace {

// Shows a store of text lines in a child window where text can be selected and copied but not
// edited. WndProc looks up the object for a window handle in this map and passes the message to
// handle(), which moves the caret, selection or scroll origin and invalidates the window; paint()
// then redraws from that state. The selection runs from anchor_ to end_ in either direction, and
// top_ and first_col_ give the first line and column shown. Positions are zero-based 16-bit
// values, so the line count is capped at 32767 wherever they are computed. Create() has to succeed
// before the other window methods are of use.
std::map<win::hwnd, CHOTEdit*>& views() {
  static std::map<win::hwnd, CHOTEdit*> map;
  return map;
}

constexpr const char* kClass = "CHOTEdit";

}  // namespace

CHOTEdit::~CHOTEdit() {
  if (font_owned_) gdi::delete_font(font_);
  if (wnd_) {
    // Leaving the map first sends messages that arrive during the destruction to the default
    // procedure instead of to an object that is being taken apart. The window may already have
    // gone with its parent, hence the is_window test.
    views().erase(wnd_);
    if (win::is_window(wnd_)) win::destroy(wnd_);
  }
  scratch_.Close();
  store_.Close();
}

bool CHOTEdit::Create(win::hwnd parent, const win::Rect& r) {
  // The static initialiser registers the window class once per process, however many views are
  // created.
  static const bool registered = [] {
    win::WndClass wc;
    wc.style = win::CS_VREDRAW | win::CS_HREDRAW;
    wc.proc = &CHOTEdit::WndProc;
    wc.cursor = "IBEAM";
    wc.name = kClass;
    return win::register_class(wc);
  }();
  (void)registered;
  store_.Open("", false);
  store_.Close();
  scratch_.Open("", false);
  wnd_ = win::create_window(kClass, kClass, win::WS_CHILD | win::WS_VSCROLL | win::WS_HSCROLL, r.left, r.top,
                            r.width(), r.height(), parent, 0);
  if (!wnd_) return false;
  // Messages sent while create_window runs find no entry yet and get default handling, WM_SIZE
  // included. That is why the font is measured explicitly below.
  views()[wnd_] = this;
  // A stock font belongs to the system and must not be deleted, so it is not marked as owned.
  font_ = static_cast<gdi::hfont>(gdi::stock_object(gdi::OEM_FIXED_FONT));
  measure();
  return true;
}

int32_t CHOTEdit::WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = views().find(wnd);
  if (it == views().end()) return win::def_window_proc(wnd, message, wparam, lparam);
  return it->second->handle(message, wparam, lparam);
}

const std::string& CHOTEdit::line_text(int32_t i) {
  const std::string* s = store_.GetLine(i + 1);
  return s ? *s : empty_;
}

// A tab gives at least one space and then fills up to the next multiple of tab_size_, which must
// not be zero. With a size of 8, "ab\tc" gets six spaces and puts c at column 8; a tab already at
// column 8 gives eight spaces.
std::string CHOTEdit::Expanded(int32_t line) {
  const std::string& s = line_text(line);
  if (s.find('\t') == std::string::npos) return s;
  std::string out;
  for (char c : s) {
    if (c != '\t') {
      out += c;
      continue;
    }
    do out += ' ';
    while (out.size() % static_cast<size_t>(tab_size_) != 0);
  }
  return out;
}

// If the metrics can't be read, the previous sizes stay in force. The lower bounds of 1 matter
// because the sizes are used as divisors elsewhere. visible_ counts whole rows: a client height of
// 402 with rows of 16 gives 400 / 16 = 25.
void CHOTEdit::measure() {
  gdi::TextMetrics tm;
  if (gdi::font_metrics(font_, &tm) && tm.height > 0) {
    char_h_ = tm.height;
    max_w_ = std::max(1, tm.max_char_width);
    ave_w_ = std::max(1, tm.ave_char_width);
  }
  const win::Rect c = win::client_rect(wnd_);
  visible_ = std::max(1, (c.height() - 2) / char_h_);
}

// Width in pixels of the columns from `from` up to but not including `to`. Both are clamped to the
// line, so 4 to 50 in a line of 10 characters measures 4 to 10, and a reversed range gives 0. The
// old font goes back into the device context before it is released.
int CHOTEdit::width_of(const std::string& line, int from, int to) {
  from = std::clamp(from, 0, static_cast<int>(line.size()));
  to = std::clamp(to, from, static_cast<int>(line.size()));
  if (to <= from) return 0;
  const gdi::hdc dc = gdi::get_dc(wnd_);
  const gdi::hfont old = gdi::select_font(dc, font_);
  const int w = gdi::text_extent(dc, line.data() + from, to - from);
  gdi::select_font(dc, old);
  gdi::release_dc(wnd_, dc);
  return w;
}

// With owned set, the view takes over the font and deletes it when it is replaced or the view is
// destroyed. A null font or the current one leaves font and ownership as they are and just
// refreshes the layout.
void CHOTEdit::SetFont(gdi::hfont f, bool owned) {
  if (f && f != font_) {
    if (font_owned_) gdi::delete_font(font_);
    font_ = f;
    font_owned_ = owned;
  }
  measure();
  if (caret_.line > top_ + visible_ - 1) scroll_lines(caret_.line - top_ - visible_ + 1);
  SetScrollRanges();
  win::invalidate(wnd_);
}

// The vertical range is the number of lines that don't fit: 100 lines in a height of 400 with rows
// of 16 give 100 - 25 = 75. Both ranges are at least 1, so hmax_ can be 0 only before the first
// call, and that case asks for an extra repaint.
void CHOTEdit::SetScrollRanges() {
  const win::Rect c = win::client_rect(wnd_);
  vmax_ = static_cast<int>(std::clamp<int32_t>(store_.LineCount() - c.height() / std::max(1, char_h_), 1, kMaxRange));
  win::set_scroll_range(wnd_, win::SB_VERT, 0, vmax_, false);
  win::set_scroll_pos(wnd_, win::SB_VERT, std::min<int>(top_, vmax_), true);
  const int before = hmax_;
  hmax_ = std::clamp(static_cast<int>(store_.LongestLine()) + kPageStep, 1, kMaxRange);
  win::set_scroll_range(wnd_, win::SB_HORZ, 0, hmax_, false);
  win::set_scroll_pos(wnd_, win::SB_HORZ, std::min<int>(first_col_, hmax_), true);
  if (before == 0) win::invalidate(wnd_);
}

// The origin is cleared before SetScrollRanges(), which reads it for the thumb positions. With
// widest_ at 0, scroll_columns() can't move right until paint() has measured lines again.
void CHOTEdit::Reset() {
  top_ = first_col_ = 0;
  widest_ = 0;
  anchor_ = end_ = caret_ = {};
  SetScrollRanges();
  win::invalidate(wnd_);
}

// The end may lie before the anchor; the order is kept here, and CopySelection() and paint() sort
// copies of the two. The caret goes to the end, and that is the point scrolled into view.
void CHOTEdit::SetSelection(TextPos anchor, TextPos end) {
  anchor_ = anchor;
  end_ = caret_ = end;
  keep_visible();
  win::set_scroll_pos(wnd_, win::SB_VERT, std::min<int>(top_, vmax_), true);
  win::invalidate(wnd_);
}

void CHOTEdit::SelectAll() {
  const int32_t n = std::min<int32_t>(store_.LineCount(), 32767);
  TextPos end;
  if (n > 0) end = {static_cast<int16_t>(n - 1), static_cast<int16_t>(std::min<size_t>(line_text(n - 1).size(), 32767))};
  SetSelection({0, 0}, end);
}

void CHOTEdit::keep_visible() {
  const int16_t old_top = top_, old_col = first_col_;
  if (caret_.line < top_) top_ = caret_.line;
  if (caret_.line > top_ + visible_ - 1) top_ = static_cast<int16_t>(caret_.line - (visible_ - 1));
  if (top_ < 0) top_ = 0;
  while (caret_.col < first_col_) first_col_ = static_cast<int16_t>(std::max(0, first_col_ - kPageStep));
  const win::Rect c = win::client_rect(wnd_);
  const std::string& s = line_text(caret_.line);
  // Measured in pixels, since characters may differ in width. The origin moves in steps of
  // kPageStep until the caret fits. The test against kLeft ends the loop in a window too narrow to
  // show text.
  while (first_col_ < caret_.col && kLeft + width_of(s, first_col_, caret_.col) > c.width() && c.width() > kLeft)
    first_col_ = static_cast<int16_t>(first_col_ + kPageStep);
  if (top_ != old_top || first_col_ != old_col) {
    SetScrollRanges();
    win::invalidate(wnd_);
  }
}

// Moves by d lines and e columns. With select set, end_ moves and the caret follows while the
// anchor stays; otherwise the caret moves and the selection collapses onto it. The result is
// clamped to the text, so callers may pass distances that are too large. Columns don't wrap to a
// neighbouring line, and going from column 80 to a line of 10 characters leaves the caret at 10.
void CHOTEdit::move_caret(int d, int e, bool select) {
  const int32_t n = std::min<int32_t>(store_.LineCount(), 32767);
  TextPos& p = select ? end_ : caret_;
  int line = p.line + d, col = p.col + e;
  if (col < 0) col = 0;
  if (line < 0) line = 0;
  if (n > 0) {
    line = std::min<int>(line, n - 1);
    col = std::min<int>(col, static_cast<int>(std::min<size_t>(line_text(line).size(), 32767)));
  } else {
    line = col = 0;
  }
  p = {static_cast<int16_t>(line), static_cast<int16_t>(col)};
  if (select) {
    caret_ = end_;
  } else {
    anchor_ = end_ = caret_;
  }
  keep_visible();
  win::set_scroll_pos(wnd_, win::SB_VERT, std::min<int>(top_, vmax_), true);
  win::set_scroll_pos(wnd_, win::SB_HORZ, std::min<int>(first_col_, hmax_), true);
  win::invalidate(wnd_);
}

void CHOTEdit::Key(uint16_t vk) {
  const bool shift = mode_ & kShift, ctrl = mode_ & kCtrl;
  const int32_t n = std::min<int32_t>(store_.LineCount(), 32767);
  const auto line_len = [&](int line) { return static_cast<int>(std::min<size_t>(line_text(line).size(), 32767)); };
  switch (vk) {
    case win::VK_PRIOR:
      if (shift) {
        move_caret(-visible_, 0, true);
      } else {
        caret_.line = top_;
        move_caret(-visible_, 0, false);
      }
      break;
    case win::VK_NEXT:
      if (shift) {
        move_caret(visible_, 1, true);
      } else {
        caret_.line = static_cast<int16_t>(std::min<int>(top_ + visible_ - 1, std::max(0, n - 1)));
        move_caret(visible_, 0, false);
      }
      break;
    case win::VK_HOME:
      if (shift) {
        move_caret(0, -end_.col, true);
      } else {
        move_caret(ctrl ? -caret_.line : 0, -caret_.col, false);
      }
      break;
    case win::VK_END:
      if (shift) {
        move_caret(0, line_len(end_.line) - end_.col, true);
      } else if (ctrl) {
        const int last = std::max(0, n - 1);
        // The column distance is deliberately too large; move_caret() cuts it to the length of the
        // last line.
        move_caret(last - caret_.line, 32767, false);
      } else {
        move_caret(0, line_len(caret_.line) - caret_.col, false);
      }
      break;
    case win::VK_LEFT: move_caret(0, ctrl ? -kPageStep : -1, shift); break;
    case win::VK_RIGHT: move_caret(0, ctrl ? kPageStep : 1, shift); break;
    case win::VK_UP: move_caret(-1, 0, shift); break;
    case win::VK_DOWN: move_caret(1, 0, shift); break;
    case win::VK_INSERT:
      if (ctrl) {
        CopySelection();
      } else if (shift) {
        win::message_beep();
      } else {
        mode_ ^= kInsert;
      }
      break;
    case win::VK_DELETE:
    case win::VK_BACK:
      win::message_beep();
      break;
    default:
      break;
  }
}

// Collects the selected text in scratch_, then puts it on the clipboard with CR LF after every
// line, the last included. From column 2 of "alpha" over "beta" to column 3 of "gamma" the result
// is "pha", "beta" and "gam". An empty selection counts as a failure and shows the message box.
bool CHOTEdit::CopySelection() {
  const win::hcursor old = win::set_cursor(win::load_cursor(0, win::IDC_WAIT));
  TextPos a = anchor_, b = end_;
  if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
  scratch_.Close();
  scratch_.Open("", false);
  bool ok = !(a == b);
  if (ok) {
    if (a.line == b.line) {
      const std::string& s = line_text(a.line);
      // substr throws if the start lies past the end of the string, so the start is limited to the
      // line's size.
      scratch_.Append(s.substr(std::min<size_t>(a.col, s.size()), static_cast<size_t>(b.col - a.col)));
    } else {
      const std::string first = line_text(a.line);
      scratch_.Append(first.substr(std::min<size_t>(a.col, first.size())));
      for (int l = a.line + 1; l < b.line; ++l) scratch_.Append(line_text(l));
      scratch_.Append(line_text(b.line).substr(0, static_cast<size_t>(b.col)));
    }
  }
  bool opened = false;
  // Each step runs only if the one before succeeded. `opened` is kept apart from ok so that the
  // clipboard is closed again even when emptying or setting it fails.
  if (ok) ok = opened = clip::open(wnd_);
  if (ok) ok = clip::empty();
  if (ok) {
    std::string text;
    for (int32_t p = 1; p <= scratch_.LineCount(); ++p) text += *scratch_.GetLine(p) + "\r\n";
    ok = clip::set_text(text, clip::CF_TEXT);
  }
  if (opened) clip::close();
  win::set_cursor(old);
  if (!ok) ui::message_box(wnd_, "Copy to clipboard failed", "ERROR", ui::MB_OK);
  return ok;
}

// Turns a client position into the nearest text position. A point above the window counts as the
// first row, one below the text as the end of the last line, and one to the right of a line as
// that line's end.
TextPos CHOTEdit::hit(int x, int y) {
  const int32_t n = std::min<int32_t>(store_.LineCount(), 32767);
  const int row = std::max(0, y / std::max(1, char_h_));
  const int line = top_ + row;
  if (n == 0) return {};
  if (line >= n) return {static_cast<int16_t>(n - 1), static_cast<int16_t>(std::min<size_t>(line_text(n - 1).size(), 32767))};
  const std::string& s = line_text(line);
  const int len = static_cast<int>(std::min<size_t>(s.size(), 32767));
  if (x >= kLeft + width_of(s, first_col_, len)) return {static_cast<int16_t>(line), static_cast<int16_t>(len)};
  // The widest character gives a cheap first guess, and the loop walks right from there. A
  // negative x, as in a drag past the left edge, is clamped to first_col_.
  int col = std::clamp(first_col_ + x / max_w_, static_cast<int>(first_col_), len);
  while (col < len && kLeft + width_of(s, first_col_, col) < x) ++col;
  if (col > first_col_) {
    const int here = kLeft + width_of(s, first_col_, col), before = kLeft + width_of(s, first_col_, col - 1);
    // Picks the nearer side of the character: between edges at 40 and 50 the middle is 45, so x =
    // 44 goes to the left edge and 46 to the right.
    if (x < (here + before) / 2) --col;
  }
  return {static_cast<int16_t>(line), static_cast<int16_t>(col)};
}

void CHOTEdit::scroll_lines(int k) {
  const int n = std::min<int32_t>(store_.LineCount(), 32767);
  int t = top_ + k;
  while (t != top_ && (t < 0 || t > n)) t += t < top_ ? 1 : -1;
  if (t == top_) return;
  top_ = static_cast<int16_t>(t);
  win::invalidate(wnd_);
}

void CHOTEdit::scroll_columns(int k) {
  const win::Rect c = win::client_rect(wnd_);
  // widest_ is the longest line met by the last paint(), so the limit depends on the lines drawn
  // then, not on the whole store.
  const int limit = std::max(0, widest_ - std::min(c.width() / max_w_, static_cast<int>(kPageStep)));
  int f = first_col_ + k;
  while (f != first_col_ && (f < 0 || f > limit)) f += f < first_col_ ? 1 : -1;
  if (f == first_col_) return;
  first_col_ = static_cast<int16_t>(f);
  win::invalidate(wnd_);
}

void CHOTEdit::on_vscroll(uint16_t code, int pos) {
  const win::Rect c = win::client_rect(wnd_);
  const int page = std::max(1, c.height() / char_h_);
  int target = top_;
  switch (code) {
    case win::SB_LINEUP: target = top_ - 1; break;
    case win::SB_LINEDOWN: target = top_ + 1; break;
    case win::SB_PAGEUP: target = top_ - page; break;
    case win::SB_PAGEDOWN: target = top_ + page; break;
    // Vertical scrolling follows the thumb while it is dragged; on_hscroll() waits for
    // SB_THUMBPOSITION, when it is let go.
    case win::SB_THUMBTRACK: target = pos; break;
    case win::SB_TOP: target = 0; break;
    case win::SB_BOTTOM: target = vmax_; break;
    default: return;
  }
  target = std::clamp(target, 0, vmax_);
  scroll_lines(target - top_);
  win::set_scroll_pos(wnd_, win::SB_VERT, top_, true);
}

void CHOTEdit::on_hscroll(uint16_t code, int pos) {
  int target = first_col_;
  switch (code) {
    case win::SB_LINELEFT: target = first_col_ - 1; break;
    case win::SB_LINERIGHT: target = first_col_ + 1; break;
    case win::SB_PAGELEFT: target = first_col_ - kPageStep; break;
    case win::SB_PAGERIGHT: target = first_col_ + kPageStep; break;
    case win::SB_THUMBPOSITION: target = pos; break;
    case win::SB_LEFT: target = 0; break;
    case win::SB_RIGHT: target = hmax_; break;
    default: return;
  }
  target = std::clamp(target, 0, hmax_);
  scroll_columns(target - first_col_);
  win::set_scroll_pos(wnd_, win::SB_HORZ, first_col_, true);
}

// n is one-based. A line already in view causes no scrolling. The selection collapses to the start
// of the line, limited to the last one.
void CHOTEdit::GoToLine(int32_t n) {
  const int t = static_cast<int>(std::clamp<int32_t>(n - 1, 0, 32766));
  const int total = std::min<int32_t>(store_.LineCount(), 32767);
  if (t < top_) {
    scroll_lines(t - top_);
  } else if (n - top_ > visible_) {
    if (total - t < visible_) {
      scroll_lines(std::max(0, total - visible_) - top_);
    } else {
      // Scrolling by the caret's own distance puts the target on the row the caret had: top_ 0,
      // caret 5 and n 51 give top_ 45 and row 5.
      scroll_lines(t - caret_.line);
    }
  }
  win::set_scroll_pos(wnd_, win::SB_VERT, std::min<int>(top_, vmax_), true);
  anchor_ = {static_cast<int16_t>(std::min(t, std::max(0, total - 1))), 0};
  end_ = caret_ = anchor_;
  win::set_focus(wnd_);
  win::invalidate(wnd_);
}

void CHOTEdit::paint() {
  gdi::PaintInfo ps;
  const gdi::hdc dc = gdi::begin_paint(wnd_, &ps);
  const gdi::hfont old = gdi::select_font(dc, font_);
  gdi::set_bk_mode(dc, gdi::OPAQUE);
  const gdi::colorref text = win::sys_color(win::COLOR_WINDOWTEXT), back = win::sys_color(win::COLOR_WINDOW);
  const gdi::colorref sel_text = win::sys_color(win::COLOR_HIGHLIGHTTEXT), sel_back = win::sys_color(win::COLOR_HIGHLIGHT);
  win::Rect r = ps.area;
  // Rows are drawn whole, so the area is rounded outwards: 20 to 50 with rows of 16 becomes 16 to
  // 64.
  r.top = r.top / char_h_ * char_h_;
  r.bottom = (r.bottom + char_h_ - 1) / char_h_ * char_h_;
  widest_ = 0;
  const int n = std::min<int32_t>(store_.LineCount(), 32767);
  const int v = std::min(visible_, n);
  if (top_ + v > n) top_ = static_cast<int16_t>(std::max(0, n - v));
  TextPos a = anchor_, b = end_;
  if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
  const win::Rect client = win::client_rect(wnd_);
  int y = r.top;
  for (int line = top_ + r.top / char_h_; line < n && y < r.bottom; ++line, y += char_h_) {
    const std::string s = line_text(line);
    widest_ = std::max(widest_, static_cast<int>(s.size()));
    int x = kLeft;
    gdi::fill_rect(dc, {0, y, kLeft, y + char_h_}, back);
    const int len = static_cast<int>(s.size());
    // The three parts: before the selection, in it, after it.
    int from = len, to = len;
    if (line > a.line && line < b.line) {
      from = 0;
    } else if (line == a.line || line == b.line) {
      from = line == a.line ? a.col : 0;
      to = line == b.line ? b.col : len;
      if (a.line == b.line && a.col == b.col) from = to = len;
    }
    if (line > a.line && line < b.line) to = len;
    // The bounds of the three parts. Columns 3 to 7 selected in a line of 10 give 0, 3, 7, 10;
    // with first_col_ at 5 they are 5, 5, 7, 10 and the first part is skipped as empty.
    const int cuts[4] = {first_col_, std::clamp<int>(from, first_col_, len), std::clamp<int>(to, first_col_, len), len};
    for (int part = 0; part < 3; ++part) {
      if (cuts[part + 1] <= cuts[part]) continue;
      const bool selected = part == 1;
      gdi::set_text_color(dc, selected ? sel_text : text);
      gdi::set_bk_color(dc, selected ? sel_back : back);
      gdi::text_out(dc, x, y, s.data() + cuts[part], cuts[part + 1] - cuts[part]);
      x += width_of(s, cuts[part], cuts[part + 1]);
    }
    // WM_ERASEBKGND is answered without erasing, so paint() itself must fill the margin, the rest
    // of each row and the space below the text.
    gdi::fill_rect(dc, {x, y, std::max(client.right, r.right), y + char_h_}, back);
  }
  if (y < r.bottom) gdi::fill_rect(dc, {r.left, y, r.right, r.bottom}, back);
  gdi::select_font(dc, old);
  gdi::end_paint(wnd_, ps);
}

int32_t CHOTEdit::handle(uint16_t message, uint16_t wparam, uint32_t lparam) {
  // This message number is obtained at run time and can't be a case label. The test for 0 keeps a
  // missing number from matching message 0.
  if (message != 0 && message == cdlg::find_replace_message()) {
    if (on_find) on_find(lparam);
    return 0;
  }
  // The halves are read as signed, because a captured mouse reports negative positions left of or
  // above the window.
  const int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>(lparam >> 16);
  switch (message) {
    case win::WM_PAINT: paint(); return 0;
    case win::WM_ERASEBKGND: return 1;
    case win::WM_SIZE:
      measure();
      SetScrollRanges();
      win::invalidate(wnd_);
      return 0;
    case win::WM_LBUTTONDOWN: {
      mode_ |= kButton;
      win::set_capture(wnd_);
      if (mode_ & kFocus) {
        const TextPos p = hit(x, y);
        if (wparam & win::MK_SHIFT) {
          TextPos from = caret_, to = p;
          if (to.line < from.line || (to.line == from.line && to.col < from.col)) std::swap(from, to);
          anchor_ = from;
          end_ = to;
          caret_ = p;
        } else {
          anchor_ = end_ = caret_ = p;
        }
      } else {
        // A click that brings the focus leaves caret and selection alone, and dropping kButton
        // keeps the following mouse moves from selecting.
        mode_ &= ~kButton;
      }
      win::set_focus(wnd_);
      win::invalidate(wnd_);
      if (on_event) on_event();
      return 0;
    }
    case win::WM_MOUSEMOVE:
      if (mode_ & kButton) {
        end_ = caret_ = hit(x, y);
        const win::Rect c = win::client_rect(wnd_);
        // Dragging to the edge scrolls one step per mouse move, so a mouse held still doesn't
        // scroll.
        if (y < char_h_ / 3) scroll_lines(-1);
        else if (y > c.bottom) scroll_lines(1);
        if (x < 0) scroll_columns(-kPageStep);
        else if (x > c.right) scroll_columns(kPageStep);
        win::invalidate(wnd_);
        if (on_event) on_event();
      }
      return 0;
    case win::WM_LBUTTONUP:
      mode_ &= ~kButton;
      win::release_capture();
      return 0;
    case win::WM_KEYDOWN:
      // Shift and Ctrl are tracked from their own key messages; Key() reads them from mode_.
      if (wparam == win::VK_SHIFT) mode_ |= kShift;
      else if (wparam == win::VK_CONTROL) mode_ |= kCtrl;
      else Key(wparam);
      if (on_event) on_event();
      return 0;
    case win::WM_KEYUP:
      if (wparam == win::VK_SHIFT) mode_ &= ~kShift;
      else if (wparam == win::VK_CONTROL) mode_ &= ~kCtrl;
      return 0;
    case win::WM_CHAR:
      win::message_beep();
      if (on_event) on_event();
      return 0;
    case win::WM_SYSCHAR:
      if (on_sys_char) on_sys_char(message, wparam, lparam);
      return 0;
    case win::WM_SETFOCUS: mode_ |= kFocus; return 0;
    case win::WM_KILLFOCUS:
      mode_ &= ~kFocus;
      win::show_cursor(true);
      if (on_lost_focus) on_lost_focus();
      return 0;
    case win::WM_VSCROLL: on_vscroll(wparam, static_cast<int16_t>(lparam & 0xFFFF)); return 0;
    case win::WM_HSCROLL: on_hscroll(wparam, static_cast<int16_t>(lparam & 0xFFFF)); return 0;
    default: return win::def_window_proc(wnd_, message, wparam, lparam);
  }
}

}  // namespace qn::hot
