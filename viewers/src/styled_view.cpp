// The view side of CQWHOTFRAME: the scroll bars and their scale, vertical
// and horizontal scrolling, the keys, the auto-scroll timer, panning,
// selection with the mouse, the pointer shape, the magnification commands
// and the erase and paint of the report's pages stacked one below the
// other.
//
// The mapper converts window pixels to report units (MAP) and back
// (INVMAP); line heights, the page rectangle and the bands are in report
// units, which at the normal scale are the screen's pixels.
//
// Decisions where the description leaves it open:
// - the horizontal bar's right-end action moves the offset to the end of
//   its range (the screen page width), as the left end moves it to 0;
// - a right button let go without Control still ends a pan and releases
//   the mouse, without scrolling, so the capture never stays behind;
// - Page Down is refused once the last line is in view (top line plus
//   visible lines reaching the line count), so that it does nothing on
//   the last screenful;
// - the lines whose selection changed are repainted by repainting the
//   window at once.
#include <algorithm>

#include "qn/blocks/stylcm.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/styled_record.h"
#include "styled_frame.h"
#include "styled_ids.h"

using namespace qn;
using namespace qn::styled;

namespace {

constexpr gdi::colorref kWhite = gdi::rgb(255, 255, 255);
constexpr gdi::colorref kGrey = gdi::rgb(192, 192, 192);
constexpr gdi::colorref kBlack = gdi::rgb(0, 0, 0);
constexpr uint32_t kAutoScrollMs = 30;

// The fit commands depend on the window's size, so OnSize has to work their scale out again; the
// fixed zoom commands do not.
bool is_fit(int16_t c) { return c == cmd::FIT_WINDOW || c == cmd::FIT_LENGTH || c == cmd::FIT_WIDTH; }

}  // namespace

// ---- scroll bars -------------------------------------------------------------

void CQWHOTFRAME::SetVerticalRange(int32_t n) {
  // Keeps the bar's range within 15,000 steps by letting one step stand for several lines: 15,000
  // lines give scale 1, 15,001 give scale 2 and a range of 7,500. An empty report gets scale 1, so
  // the divisions by the scale cannot fail.
  vscroll_scale_ = static_cast<int16_t>(n <= 0 ? 1 : (n - 1) / 15000 + 1);
  if (wnd_) win::set_scroll_range(wnd_, win::SB_VERT, 0, n / vscroll_scale_, false);
}

// Puts both positions back to 0 for a report of n lines. The fields are set even without a window.
// A form control gets a horizontal range of 0 to 0, because ScrollHorizontally works for an own
// window only.
void CQWHOTFRAME::SetupScrollBars(int32_t n) {
  vscroll_pos_ = 0;
  SetVerticalRange(n);
  hoffset_ = 0;
  if (!wnd_) return;
  win::set_scroll_range(wnd_, win::SB_HORZ, 0, OwnWindow() ? screen_.width : 0, false);
  win::set_scroll_pos(wnd_, win::SB_VERT, 0, true);
  win::set_scroll_pos(wnd_, win::SB_HORZ, 0, true);
}

int32_t CQWHOTFRAME::VisibleLines() {
  if (!document_ || !wnd_) return 0;
  const int limit = mapper_.MAPY(win::client_rect(wnd_).height());
  const int32_t n = document_->GetLineCount();
  int sum = 0;
  int32_t count = 0;
  for (int32_t i = top_line_; i < n; ++i) {
    CStyledLine line(*document_, i);
    sum += line.GetHeight(screen_) + (i == 0 ? screen_.top : 0);
    if (sum > limit) break;
    ++count;
  }
  return count;
}

// Walks the line heights down from top_line_ until they pass the point. A point above the window
// gives the top line and one below the last line gives the last line, so a drag outside the window
// still has a line to extend to. Without a document or with an empty report the result is -1.
int32_t CQWHOTFRAME::LineAtPoint(gdi::Point p) {
  if (!document_) return -1;
  const int32_t n = document_->GetLineCount();
  const int y = mapper_.MAPY(p.y) - mapper_.GETORG().y;
  int sum = 0;
  for (int32_t i = top_line_; i < n; ++i) {
    CStyledLine line(*document_, i);
    sum += line.GetHeight(screen_);
    if (y < sum) return i;
  }
  return n - 1;
}

// ---- scrolling -----------------------------------------------------------------

void CQWHOTFRAME::ScrollVertically(int32_t d, bool smooth) {
  if (!document_) return;
  const int32_t n = document_->GetLineCount();
  smooth = smooth && vscroll_scale_ == 1;
  int shift = 0;
  if (smooth && d == 1) {
    if (top_line_ >= n - 1) return;
    CStyledLine top(*document_, top_line_), next(*document_, top_line_ + 1);
    if (top.IsPageBreak() || next.IsPageBreak() || top_line_ == 0) smooth = false;
    else shift = -top.GetHeight(screen_);
  } else if (smooth && d == -1 && top_line_ > 0) {
    CStyledLine prev(*document_, top_line_ - 1), top(*document_, top_line_);
    if (prev.IsPageBreak() || top.IsPageBreak() || top_line_ == 1) smooth = false;
    else shift = prev.GetHeight(screen_);
  }
  // The shift is in report units and the window scrolls in pixels, hence the conversion. Moving
  // down a line shifts the picture up, so that shift is negative.
  if (smooth && shift != 0 && wnd_) win::scroll_window(wnd_, 0, mapper_.INVMAPY(shift));
  const int32_t old = top_line_;
  // The empty report is taken apart because clamp needs its upper bound, here n - 1, to be no less
  // than 0.
  top_line_ = n == 0 ? 0 : std::clamp<int32_t>(top_line_ + d, 0, n - 1);
  // Adds the lines really moved, not d, since the clamp may have cut the move short.
  vscroll_pos_ += top_line_ - old;
  if (vscroll_pos_ < 0) vscroll_pos_ = 0;
  vscroll_pos_ -= vscroll_pos_ % vscroll_scale_;
  if (!wnd_) return;
  win::set_scroll_pos(wnd_, win::SB_VERT, vscroll_pos_ / vscroll_scale_, true);
  if (!smooth) win::invalidate(wnd_);
}

// Turns an absolute top line into a relative move. Callers pass the line before a page's first
// one, so that the page's upper edge shows; a target of -1 is clamped to 0.
void CQWHOTFRAME::ScrollToPageEdge(int32_t newTop) { ScrollVertically(newTop - top_line_, false); }

// Moves the horizontal offset, which is also the mapper's x origin, so painting and hit testing
// follow it. The offset stays between 0 and the screen page's width.
void CQWHOTFRAME::ScrollHorizontally(int d) {
  if (!OwnWindow() || !wnd_) return;
  const int old = hoffset_;
  hoffset_ = static_cast<int16_t>(std::clamp(old + d, 0, std::max(0, screen_.width)));
  win::set_scroll_pos(wnd_, win::SB_HORZ, hoffset_, true);
  mapper_.SETORG(hoffset_, mapper_.GETORG().y);
  // Uses the distance left after the clamp: at offset 780 of 800 a step of 96 moves only 20. The
  // sign is turned because the picture goes left as the offset grows.
  win::scroll_window(wnd_, -mapper_.INVMAPX(hoffset_ - old), 0);
  win::invalidate(wnd_);
}

void CQWHOTFRAME::OnVScroll(uint16_t action, int16_t thumb) {
  if (!document_) return;
  const int32_t n = document_->GetLineCount();
  switch (action) {
    case win::SB_LINEUP: ScrollVertically(-1, true); break;
    case win::SB_LINEDOWN: ScrollVertically(1, true); break;
    case win::SB_PAGEUP: {
      // A negative page number is taken as page 0. A break line counts with the page it ends, so
      // with a break on top this goes back to that page.
      const int32_t page = std::max<int32_t>(0, document_->GetPageOfLine(top_line_));
      ScrollToPageEdge(document_->GetFirstLineOfPage(page) - 1);
      break;
    }
    case win::SB_PAGEDOWN: {
      if (top_line_ + VisibleLines() >= n) break;  // the last screenful is shown
      CStyledLine top(*document_, top_line_);
      // With a break on top, the page on view is already the one after the break's own page, so
      // the next page lies two further on, not one.
      const int k = top.IsPageBreak() ? 2 : 1;
      ScrollToPageEdge(document_->GetFirstLineOfPage(document_->GetPageOfLine(top_line_) + k) - 1);
      break;
    }
    // The thumb comes in scaled steps: times the scale it is a line position, and less the present
    // position it is the relative move ScrollVertically wants. At scale 1, thumb 120 with position
    // 100 moves 20 lines down.
    case win::SB_THUMBTRACK: ScrollVertically(int32_t(uint16_t(thumb)) * vscroll_scale_ - vscroll_pos_, false); break;
    case win::SB_TOP: ScrollVertically(-top_line_, false); break;
    case win::SB_BOTTOM: ScrollVertically(n - (top_line_ + VisibleLines()), false); break;
    default: break;
  }
}

void CQWHOTFRAME::OnHScroll(uint16_t action, int16_t thumb) {
  switch (action) {
    case win::SB_LINEUP: ScrollHorizontally(-screen_.ppi_x); break;
    case win::SB_LINEDOWN: ScrollHorizontally(screen_.ppi_x); break;
    case win::SB_PAGEUP: ScrollHorizontally(-win::client_rect(wnd_).width()); break;
    case win::SB_PAGEDOWN: ScrollHorizontally(win::client_rect(wnd_).width()); break;
    // The horizontal bar acts when the thumb is let go, whereas the vertical one follows it while
    // it is dragged.
    case win::SB_THUMBPOSITION: ScrollHorizontally(thumb - hoffset_); break;
    case win::SB_TOP: ScrollHorizontally(-hoffset_); break;
    case win::SB_BOTTOM: ScrollHorizontally(screen_.width - hoffset_); break;
    default: break;
  }
}

void CQWHOTFRAME::OnKeyDown(uint16_t key) {
  if (!document_) return;
  switch (key) {
    // The page keys go through OnVScroll to share its page-break handling and its stop on the last
    // screenful.
    case win::VK_PRIOR: OnVScroll(win::SB_PAGEUP, 0); break;
    case win::VK_NEXT: OnVScroll(win::SB_PAGEDOWN, 0); break;
    case win::VK_END: ScrollVertically(document_->GetLineCount() - (top_line_ + VisibleLines()), false); break;
    case win::VK_HOME: ScrollVertically(-top_line_, false); break;
    case win::VK_LEFT: ScrollHorizontally(-screen_.ppi_x); break;
    case win::VK_RIGHT: ScrollHorizontally(screen_.ppi_x); break;
    case win::VK_UP: ScrollVertically(-1, true); break;
    case win::VK_DOWN: ScrollVertically(1, true); break;
    default: break;
  }
}

// The timer's id is the direction, 1 for up and 2 for down, as OnMouseMove sets it. A tick only
// scrolls; the selection is extended by the mouse handlers.
void CQWHOTFRAME::OnTimer(uint16_t id) {
  if (id == 1) ScrollVertically(-1, true);
  else if (id == 2) ScrollVertically(1, true);
}

// Clears the id as well as the flag, because OnMouseMove compares the id with the direction it
// wants before it starts a timer.
void CQWHOTFRAME::StopTimer() {
  if (auto_scroll_ && wnd_) win::kill_timer(wnd_, timer_id_);
  auto_scroll_ = 0;
  timer_id_ = 0;
}

// ---- magnification -----------------------------------------------------------

win::Rect CQWHOTFRAME::PrinterPageOnScreen() const {
  const int w = win::mul_div(printer_.width, screen_.ppi_x, std::max(1, printer_.ppi_x));
  const int h = win::mul_div(printer_.height, screen_.ppi_y, std::max(1, printer_.ppi_y));
  return {0, 0, w, h};
}

int CQWHOTFRAME::PrintableTopOnScreen() const {
  return win::mul_div(printer_.top, screen_.ppi_y, std::max(1, printer_.ppi_y));
}

// The scale is report units per 100 window pixels, so a larger number shows a smaller page: 400 is
// quarter size and 100 is normal.
void CQWHOTFRAME::Magnify(uint16_t command) {
  int scale = 0;
  switch (command) {
    case cmd::ZOOM_25: scale = 400; break;
    case cmd::ZOOM_50: scale = 200; break;
    case cmd::ZOOM_75: scale = 133; break;
    case cmd::ZOOM_NORMAL: scale = 100; break;
    case cmd::ZOOM_150: scale = 65; break;
    case cmd::ZOOM_200: scale = 50; break;
    default: {
      const win::Rect page = PrinterPageOnScreen();
      const win::Rect c = wnd_ ? win::client_rect(wnd_) : win::Rect{};
      // Leaving here keeps the old command, scale and menu mark together.
      if (c.width() <= 0 || c.height() <= 0) return;  // no window to fit into
      const int across = win::mul_div(page.width(), 100, c.width());
      const int down = win::mul_div(page.height(), 100, c.height());
      // A page 816 wide in a window 408 wide needs scale 200. Fitting the whole page takes the
      // larger of the two scales, since the smaller one would cut off the other direction.
      scale = command == cmd::FIT_WINDOW ? std::max(across, down) : command == cmd::FIT_LENGTH ? down : across;
      if (scale <= 0) return;
      break;
    }
  }
  if (OwnWindow() && wnd_) {
    const menu::hmenu m = menu::of(wnd_);
    // The old mark is cleared before the new one is set, so choosing the same command again leaves
    // it checked.
    menu::check_item(m, static_cast<uint16_t>(zoom_cmd_), menu::MF_UNCHECKED);
    menu::check_item(m, command, menu::MF_CHECKED);
  }
  zoom_cmd_ = static_cast<int16_t>(command);
  mapper_.SETSCALE(scale);
  if (wnd_) win::invalidate(wnd_);
}

void CQWHOTFRAME::OnSize() {
  if (is_fit(zoom_cmd_)) Magnify(static_cast<uint16_t>(zoom_cmd_));
}

// ---- mouse -------------------------------------------------------------------

int CQWHOTFRAME::DrillRunAt(const CStyledLine& line, int x) const {
  int offset = -1;
  if (!line.HitTest(screen_, x, mapper_, nullptr, nullptr, &offset)) return -1;
  return offset;
}

// The link flag is worked out afresh on each call and only while the right button is down; the
// busy flag is left alone. Busy wins over link, and the arrow serves when there is no link cursor.
void CQWHOTFRAME::UpdatePointer(uint16_t keys, gdi::Point p) {
  pointer_state_ &= static_cast<uint16_t>(~kOverLink);
  if ((keys & win::MK_RBUTTON) && document_ && document_->GetLineCount() > 0) {
    const int32_t n = LineAtPoint(p);
    if (n >= 0) {
      CStyledLine line(*document_, n);
      const int offset = DrillRunAt(line, p.x);
      // A negative DRILL value marks a run that leads nowhere.
      if (offset >= 0 && styrec::run::DRILL.get(line.Data() + offset) >= 0) pointer_state_ |= kOverLink;
    }
  }
  if (pointer_state_ & kBusy) win::set_cursor(win::load_cursor(0, win::IDC_WAIT));
  else if ((pointer_state_ & kOverLink) && LinkCursor()) win::set_cursor(LinkCursor());
  else win::set_cursor(win::load_cursor(0, win::IDC_ARROW));
}

// Callers copy the selection before they change it and pass the copy here. Only the ends are
// compared, so a change of mode alone repaints nothing.
void CQWHOTFRAME::ChangeSelection(const CLRange& before) {
  if (!wnd_ || (before == selection_ && before.Low() == selection_.Low())) return;
  win::invalidate(wnd_);
  win::update_window(wnd_);
}

void CQWHOTFRAME::OnLButtonDown(uint16_t keys, gdi::Point p) {
  // With the right button held, a left click is a drill-down and must not start a selection.
  if (keys & win::MK_RBUTTON) {
    DrillDownClick(p);
    UpdatePointer(keys, p);
    return;
  }
  StopTimer();
  selecting_ = 1;
  // The capture keeps mouse moves coming from outside the window, which auto-scroll depends on.
  if (wnd_) win::set_capture(wnd_);
  const CLRange before = selection_;
  const int32_t n = LineAtPoint(p);
  // A click replaces the old selection with one line. In an empty report this is -1 to -1, which
  // contains no line that can be drawn.
  selection_ = CLRange(n, n);
  selection_.SetMode(2);
  ChangeSelection(before);
  UpdatePointer(keys, p);
}

void CQWHOTFRAME::OnMouseMove(uint16_t keys, gdi::Point p) {
  if (selecting_ && wnd_) {
    const win::Rect c = win::client_rect(wnd_);
    uint16_t want = 0;
    if (p.y < c.top) want = 1;
    else if (p.y > c.bottom) want = 2;
    // A timer already running in the wanted direction is left alone; restarting it on each move
    // would keep putting off its tick.
    if (want && want != timer_id_) {
      StopTimer();
      // The fields are set only when the timer was made, so a failure is tried again on the next
      // move and StopTimer has nothing to kill.
      if (win::set_timer(wnd_, want, kAutoScrollMs)) {
        timer_id_ = want;
        auto_scroll_ = 1;
      }
    }
    const CLRange before = selection_;
    selection_.Extend(LineAtPoint(p));
    ChangeSelection(before);
  }
  if (panning_ && (keys & win::MK_SHIFT) && wnd_) {
    win::scroll_window(wnd_, p.x - pan_last_.x, p.y - pan_last_.y);
    win::invalidate(wnd_);
    pan_last_ = p;
  }
  UpdatePointer(keys, p);
}

void CQWHOTFRAME::OnLButtonUp(uint16_t keys, gdi::Point p) {
  StopTimer();
  if (selecting_) {
    win::release_capture();
    selecting_ = 0;
    const CLRange before = selection_;
    // Extends once more, since the timer may have scrolled other lines under the pointer after the
    // last move.
    selection_.Extend(LineAtPoint(p));
    ChangeSelection(before);
    if (HasSelection()) {
      EnableItem(cmd::SAVE_SELECTION, true);
      EnableItem(cmd::COPY, true);
    }
  }
  UpdatePointer(keys, p);
}

void CQWHOTFRAME::OnRButtonDown(uint16_t keys, gdi::Point p) {
  // Control is tested first, so with Control and Shift both held a pan starts and the form's menu
  // stays closed.
  if (keys & win::MK_CONTROL) {
    panning_ = 1;
    if (wnd_) win::set_capture(wnd_);
    pan_start_ = pan_last_ = p;
  } else if ((keys & win::MK_SHIFT) && !OwnWindow()) {
    FormPopup(p);
  }
  UpdatePointer(keys, p);
}

void CQWHOTFRAME::OnRButtonUp(uint16_t keys, gdi::Point p) {
  if (!panning_) {
    UpdatePointer(keys, p);
    return;
  }
  panning_ = 0;
  win::release_capture();
  if (!(keys & win::MK_CONTROL) || !document_) {
    UpdatePointer(keys, p);
    return;
  }
  // Start minus end: dragging left or up gives positive values, which move the view right or down
  // in the report.
  const gdi::Point d{pan_start_.x - p.x, pan_start_.y - p.y};
  ScrollHorizontally(d.x);
  const int distance = d.y < 0 ? -d.y : d.y;
  const int32_t n = document_->GetLineCount();
  int32_t k = 0;
  int sum = 0;
  if (d.y > 0) {
    for (int32_t i = top_line_; i >= 1; --i) {
      sum += CStyledLine(*document_, i).GetHeight(screen_);
      if (sum > distance) break;
      ++k;
    }
  } else {
    for (int32_t i = top_line_; i < n; ++i) {
      sum += CStyledLine(*document_, i).GetHeight(screen_);
      if (sum > distance) break;
      ++k;
    }
  }
  ScrollVertically(d.y > 0 ? k : -k, false);
  if (wnd_) win::invalidate(wnd_);
  UpdatePointer(keys, p);
}

// ---- erase and paint ---------------------------------------------------------

void CQWHOTFRAME::EraseBackground(gdi::hdc dc) {
  if (!wnd_) return;
  const win::Rect c = win::client_rect(wnd_);
  const bool own_dc = dc == 0;
  if (own_dc) dc = gdi::get_dc(wnd_);
  if (screen_layout_) {
    gdi::fill_rect(dc, c, kWhite);
  } else {
    const win::Rect page = PrinterPageOnScreen();
    const int org = mapper_.GETORG().x;
    // The origin is taken off in report units before the conversion: page edge 816, origin 100 and
    // scale 200 give pixel 358.
    const int left = mapper_.INVMAPX(page.left - org), right = mapper_.INVMAPX(page.right - org);
    gdi::fill_rect(dc, {left, c.top, right, c.bottom}, kWhite);
    // The max keeps this rectangle from turning inside out when the page's right edge lies far
    // beyond the window.
    gdi::fill_rect(dc, {right, c.top, std::max(right, 5 * c.width()), c.bottom}, kGrey);
  }
  if (own_dc) gdi::release_dc(wnd_, dc);
}

void CQWHOTFRAME::Paint() {
  gdi::PaintInfo ps;
  const gdi::hdc dc = gdi::begin_paint(wnd_, &ps);
  mapper_.MAPDC(dc);
  // Text hangs on its baseline and moves the current position along, so the drawing code must hand
  // over baselines and set the position first.
  gdi::set_text_align(dc, gdi::TA_BASELINE | gdi::TA_UPDATECP);
  gdi::set_bk_mode(dc, gdi::TRANSPARENT);
  // The area to repaint is in pixels and DrawLines compares it with line positions, so it goes
  // through the mapper.
  DrawLines(dc, mapper_.MAP(ps.area));
  if (!OwnWindow()) {
    const win::hwnd parent = win::parent(wnd_);
    if (parent) {
      win::Rect r = win::window_rect(wnd_);
      win::screen_to_client(parent, &r.left, &r.top);
      win::screen_to_client(parent, &r.right, &r.bottom);
      const gdi::hdc pdc = gdi::get_dc(parent);
      // The frame lies just outside the control, so it is drawn on the parent's dc in the parent's
      // coordinates.
      const int x1 = r.left - 1, y1 = r.top - 1, x2 = r.right, y2 = r.bottom;
      gdi::move_to(pdc, x1, y1);
      gdi::line_to(pdc, x2, y1);
      gdi::line_to(pdc, x2, y2);
      gdi::line_to(pdc, x1, y2);
      gdi::line_to(pdc, x1, y1);
      gdi::release_dc(parent, pdc);
    }
  }
  gdi::end_paint(wnd_, ps);
}

// Finds a page's upper edge from the text drawn so far, rules the page edges in an own window, and
// returns the y where the next page's text starts. Band receives the upper edge for placing
// images. For the first page shown from its edge, the result is simply the top margin.
int CQWHOTFRAME::PageBand(gdi::hdc dc, const CStyledLine& line, int previousY, bool topLine, int& band) {
  win::Rect page;
  int top_margin;
  if (screen_layout_) {
    page = win::client_rect(wnd_);
    top_margin = page.top + win::mul_div(stylcm::TOP_MARGIN_POINTS.get(), gdi::device_caps(dc, gdi::LOGPIXELSX), 72);
  } else {
    page = PrinterPageOnScreen();
    top_margin = PrintableTopOnScreen();
  }
  const int32_t number = line.GetLineNumber();
  const bool page_break = line.IsPageBreak();
  const bool first = number == 0 || (page_break && topLine);
  int r = 0;
  if (!first) {
    int sum = 0;
    // A break line starts the walk one line earlier, because the walk ends at a break and would
    // otherwise stop on itself.
    for (int32_t i = page_break ? number - 1 : number; i >= 0; --i) {
      CStyledLine l(*document_, i);
      if (l.IsPageBreak()) break;
      sum += l.GetHeight(screen_);
    }
    // With three lines of 20, a margin of 48 and previousY 108, r is 108 - 60 - 48 = 0. On a page
    // 1,056 high the next text then starts at 1,104 and a break's band is 1,056.
    r = previousY - sum - top_margin;
  }
  if (OwnWindow()) {
    const gdi::hpen grey = gdi::create_pen(gdi::PS_SOLID, 1, kGrey);
    const gdi::hpen black = gdi::create_pen(gdi::PS_SOLID, 1, kBlack);
    const gdi::hgdiobj old = gdi::select_object(dc, grey);
    const auto rule = [&](int y) {
      gdi::move_to(dc, page.left, y);
      gdi::line_to(dc, page.right, y);
    };
    const int t = page.top + r, b = page.bottom + r;
    for (int y : {t, t + 1, b, b + 1}) rule(y);
    gdi::select_object(dc, black);
    rule(t + 3);
    rule(b + 3);
    // The old pen goes back first, as a pen still selected into a dc must not be deleted.
    gdi::select_object(dc, old);
    gdi::delete_object(grey);
    gdi::delete_object(black);
  }
  const int result = first ? r + top_margin : r + page.height() + top_margin;
  band = page_break && !first ? r + page.height() : r;
  gdi::move_to(dc, 0, result);
  return result;
}

void CQWHOTFRAME::DrawLines(gdi::hdc dc, const win::Rect& area) {
  if (!document_) return;
  const int32_t n = document_->GetLineCount();
  if (n == 0 || top_line_ >= n) return;
  const gdi::Point org = mapper_.GETORG();
  int y = 0, previous = 0, band = 0;
  int32_t leading_end = -1;  // the last of the page's leading image lines
  {
    CStyledLine top(*document_, top_line_);
    if (!top.IsPageBreak()) {
      int sum = 0;
      int32_t i = top_line_;
      for (; i >= 0; --i) {
        CStyledLine l(*document_, i);
        if (l.IsPageBreak()) break;
        sum += l.GetHeight(screen_);
      }
      band = -(sum + PrintableTopOnScreen());
      // The images that open this page may lie above the top line, where the main loop never
      // comes. They are drawn here, before the text, so that the text lies over them.
      for (int32_t j = i + 1; j < n; ++j) {
        CStyledLine image(*document_, j);
        if (!image.IsImageLine()) break;
        image.Draw(dc, -org.x, -org.y, 0, false);
        leading_end = j;
      }
    }
  }
  int32_t last = 0;
  for (int32_t i = top_line_; i < n && y < area.bottom; ++i) {
    CStyledLine line(*document_, i);
    if (line.GetLineNumber() < 0) {
      ui::message_box(wnd_, "invalid line", "you should never see this", ui::MB_OK);
      return;
    }
    last = i;
    const bool page_break = line.IsPageBreak();
    // A report that does not begin with a break still needs its first page's edge and top margin.
    if (i == 0 && !page_break) {
      y = PageBand(dc, line, 0, true, band);
      previous = y;
    }
    if (page_break) {
      y = PageBand(dc, line, previous, i == top_line_, band);
      previous = y;
      continue;
    }
    int descent = 0;
    // Now y is the line's lower edge and the text's baseline lies the descent above it: from 48, a
    // height of 20 and a descent of 4 give edge 68 and baseline 64.
    y += line.GetMetrics(descent, screen_);
    if (line.IsImageLine()) {
      // Images are placed from the page's band, not from y; those up to leading_end are drawn
      // already.
      if (i > leading_end) line.Draw(dc, -org.x, band - org.y, 0, false);
    } else if (y > area.top) {
      line.Draw(dc, screen_.left, y - descent, previous, selection_.Contains(i) == 1);
    }
    previous = y;
  }
  CStyledLine closing(*document_, last);
  // The last page may have no break to rule its lower edge, so it is done here. The page count is
  // compared as the number of the last page, counted from 0.
  if (closing.GetLineNumber() >= 0 && document_->GetPageOfLine(last) == document_->GetPageCount() &&
      !closing.IsPageBreak())
    PageBand(dc, closing, previous, false, band);
}
