// Scroll bars and scrolling of the headless windows.
#include <algorithm>
#include <vector>

#include "qn/log.h"
#include "qn/win.h"
#include "win_internal.h"

namespace qn::win {
namespace {

using detail::ScrollBar;
using detail::Window;

// The bar a window and bar number name; nullptr for neither.
ScrollBar* bar_of(hwnd wnd, int bar) {
  // The pointer leads into the Window itself, so writes through it change the bar. SB_BOTH names
  // no single bar and ends in the default case.
  Window* w = detail::find(wnd);
  if (!w) return nullptr;
  switch (bar) {
    case SB_HORZ: return &w->hbar;
    case SB_VERT: return &w->vbar;
    case SB_CTL: return &w->ctl;
    default: return nullptr;
  }
}

void redraw_bar(hwnd wnd, int bar, bool redraw) {
  // A window's own bars lie in its frame, a control is its whole self.
  if (redraw && bar == SB_CTL) invalidate(wnd);
}

// Keeps the shown flag and the window's style bit in step; a control has only the flag. Whatever
// isn't SB_CTL or SB_VERT is taken as horizontal, so callers split SB_BOTH first.
void set_shown(hwnd wnd, int bar, bool show) {
  Window* w = detail::find(wnd);
  if (!w) return;
  if (bar == SB_CTL) {
    w->ctl.shown = show;
    return;
  }
  ScrollBar& b = bar == SB_VERT ? w->vbar : w->hbar;
  const uint32_t style = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  b.shown = show;
  w->style = show ? (w->style | style) : (w->style & ~style);
}

}  // namespace

bool set_scroll_range(hwnd wnd, int bar, int min, int max, bool redraw) {
  ScrollBar* b = bar_of(wnd, bar);
  if (!b) {
    log::writef("SETSCROLLRANGE: no bar %d of window %u", bar, unsigned(wnd));
    return false;
  }
  // A span of 32767 is the widest taken: 0..32767 passes, -1..32767 is refused. A refused range
  // leaves the bar as it was.
  if (max < min || max - min > 32767) {
    log::writef("SETSCROLLRANGE: range %d..%d of window %u refused", min, max, unsigned(wnd));
    return false;
  }
  b->min = min;
  b->max = max;
  // The position follows the new range: 80 becomes 50 when 0..100 shrinks to 0..50. The check
  // above ensures min <= max, which std::clamp needs here and in set_scroll_pos.
  b->pos = std::clamp(b->pos, min, max);
  // A window's bar with nothing to scroll goes; a range brings it back.
  if (bar != SB_CTL) set_shown(wnd, bar, min != max);
  redraw_bar(wnd, bar, redraw);
  return true;
}

bool scroll_range(hwnd wnd, int bar, int* min, int* max) {
  ScrollBar* b = bar_of(wnd, bar);
  // Either pointer may be null. Without a bar both ends read 0 and the result is false.
  if (min) *min = b ? b->min : 0;
  if (max) *max = b ? b->max : 0;
  return b != nullptr;
}

int set_scroll_pos(hwnd wnd, int bar, int pos, bool redraw) {
  ScrollBar* b = bar_of(wnd, bar);
  if (!b) {
    log::writef("SETSCROLLPOS: no bar %d of window %u", bar, unsigned(wnd));
    return 0;
  }
  const int old = b->pos;
  // A bar starts with the range 0..0, which holds any position at 0, so the range has to be set
  // first.
  b->pos = std::clamp(pos, b->min, b->max);
  redraw_bar(wnd, bar, redraw);
  return old;
}

int scroll_pos(hwnd wnd, int bar) {
  ScrollBar* b = bar_of(wnd, bar);
  return b ? b->pos : 0;
}

bool show_scroll_bar(hwnd wnd, int bar, bool show) {
  // bar_of can't do this check, since it gives nullptr for SB_BOTH.
  if (!detail::find(wnd) || bar < SB_HORZ || bar > SB_BOTH) {
    log::writef("SHOWSCROLLBAR: no bar %d of window %u", bar, unsigned(wnd));
    return false;
  }
  if (bar == SB_BOTH) {
    set_shown(wnd, SB_HORZ, show);
    set_shown(wnd, SB_VERT, show);
  } else {
    set_shown(wnd, bar, show);
  }
  return true;
}

bool scroll_bar_shown(hwnd wnd, int bar) {
  ScrollBar* b = bar_of(wnd, bar);
  return b && b->shown;
}

// Only posts the message; the bar's pos stays put until someone calls set_scroll_pos.
bool scroll_event(hwnd wnd, int bar, uint16_t code, int pos) {
  ScrollBar* b = bar_of(wnd, bar);
  if (!b) log::writef("SCROLLBAR: no bar %d of window %u to work", bar, unsigned(wnd));
  if (!b || !b->shown || !detail::takes_input(wnd) || (bar == SB_CTL && !is_visible(wnd))) return false;
  // Cut to 16 bits so that a negative position can't spill into the high word: -1 becomes 65535.
  const uint32_t thumb = uint16_t(int16_t(pos));
  if (bar == SB_CTL) {
    const hwnd owner = parent(wnd);
    if (!owner) return false;
    const uint16_t message = (style_of(wnd) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // The owner gets the position in the low word and the control's handle in the high one:
    // control 5 at 10 gives 5 * 65536 + 10 = 327690.
    return post(owner, message, code, thumb | uint32_t(wnd) << 16);
  }
  return post(wnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code, thumb);
}

bool scroll_window(hwnd wnd, int dx, int dy, const Rect* rect, const Rect* clip) {
  Window* w = detail::find(wnd);
  if (!w) {
    log::writef("SCROLLWINDOW: no window %u", unsigned(wnd));
    return false;
  }
  gdi::Surface& s = w->surface;
  const Rect client = client_rect(wnd);
  // The area is held to the client area first and to clip after that; an empty one skips the cells
  // and strips, yet the result is still true.
  Rect area = rect ? *rect : client;
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, client.right);
  area.bottom = std::min(area.bottom, client.bottom);
  if (clip) {
    area.left = std::max(area.left, clip->left);
    area.top = std::max(area.top, clip->top);
    area.right = std::min(area.right, clip->right);
    area.bottom = std::min(area.bottom, clip->bottom);
  }
  // The cells move by whole cells; the area's cells that nothing moved
  // into are blanked and left for the window to repaint.
  if (!area.empty() && s.cols > 0 && s.rows > 0 && s.cell_width > 0 && s.cell_height > 0) {
    // Partly covered cells count: with cells 8 wide, an area from 4 to 20 gives c0 = 0 and c1 = 27
    // / 8 = 3, so columns 0 to 2.
    const int c0 = std::max(0, area.left / s.cell_width);
    const int r0 = std::max(0, area.top / s.cell_height);
    const int c1 = std::min(s.cols, (area.right + s.cell_width - 1) / s.cell_width);
    const int r1 = std::min(s.rows, (area.bottom + s.cell_height - 1) / s.cell_height);
    const int dc = dx / s.cell_width, dr = dy / s.cell_height;
    // Source and target overlap, so reading from s.cells itself would pick up cells already
    // overwritten.
    const std::vector<gdi::Cell> before = s.cells;
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c) {
        // Each cell fetches its content from where it came: with dr = -1, row 4 takes row 5.
        // Sources outside the area aren't used.
        const int fr = r - dr, fc = c - dc;
        gdi::Cell& cell = s.cells[size_t(r * s.cols + c)];
        if (fr >= r0 && fr < r1 && fc >= c0 && fc < c1)
          cell = before[size_t(fr * s.cols + fc)];
        else
          cell.ch = ' ';
      }
    ++s.generation;
  }
  if (!area.empty() && (dx != 0 || dy != 0)) {
    // For an area 0..100 wide, dx = -20 leaves h as 80..100. A shift larger than the area is
    // capped to the whole of it.
    Rect h = area, v = area;  // the strips uncovered across and down
    if (dx > 0) h.right = std::min(area.right, area.left + dx);
    if (dx < 0) h.left = std::max(area.left, area.right + dx);
    if (dy > 0) v.bottom = std::min(area.bottom, area.top + dy);
    if (dy < 0) v.top = std::max(area.top, area.bottom + dy);
    if (dx != 0) invalidate(wnd, &h);
    if (dy != 0) invalidate(wnd, &v);
  }
  // Children move only when the whole client area scrolls, whatever clip says.
  if (rect == nullptr) {
    for (hwnd c : detail::children_of(wnd)) {
      const Rect r = window_rect(c);
      set_window_pos(c, 0, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  const Caret k = caret();
  // With a rect, the caret moves only if it stands inside the clipped area, whose right and bottom
  // edges are outside.
  if (k.owner == wnd && (rect == nullptr || (k.x >= area.left && k.x < area.right && k.y >= area.top &&
                                             k.y < area.bottom)))
    set_caret_pos(k.x + dx, k.y + dy);
  return true;
}

}  // namespace qn::win
