// Device contexts, fonts and the windows' surfaces.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include <strings.h>

#include "qn/gdi.h"
#include "qn/log.h"
#include "win_internal.h"

namespace qn::gdi {
namespace {

struct Font {
  TextMetrics tm;
};

struct Dc {
  win::hwnd wnd = 0;
  hfont font = 0;
  colorref fg = 0x000000;
  colorref bg = 0xFFFFFF;
  int mode = OPAQUE;
};

struct State {
  std::map<hfont, Font> fonts;
  std::map<hdc, Dc> dcs;
  hfont next_font = 0x2000;
  hdc next_dc = 0x3000;
  size_t log_limit = 0;
  std::vector<HeldPaint> held;
  hfont stock[3] = {};
};

State& state() {
  static State s;
  return s;
}

bool raster_face(const std::string& face) {
  static const char* const kRaster[] = {"System", "Terminal", "Fixedsys", "Courier"};
  for (const char* r : kRaster)
    if (strcasecmp(face.c_str(), r) == 0) return true;
  return false;
}

hfont add_font(int height, int width, const std::string& face, uint8_t charset) {
  State& s = state();
  if (height < 0) height = -height;
  if (height == 0) height = 16;
  if (width < 0) width = -width;
  if (width == 0) width = (height + 1) / 2;
  Font f;
  f.tm.height = height;
  f.tm.ascent = height * 4 / 5;
  f.tm.descent = height - f.tm.ascent;
  f.tm.ave_char_width = width;
  f.tm.max_char_width = width;
  f.tm.charset = charset;
  f.tm.face = face;
  // A raster face has neither the vector nor the TrueType bit; the
  // fixed-pitch bit clear means fixed pitch.
  f.tm.pitch_and_family = FF_MODERN | (raster_face(face) ? 0 : TMPF_VECTOR | TMPF_TRUETYPE);
  hfont h = s.next_font;
  s.next_font = static_cast<hfont>(s.next_font + 2);
  s.fonts[h] = f;
  return h;
}

const TextMetrics* metrics_of(hfont f) {
  auto it = state().fonts.find(f);
  return it == state().fonts.end() ? nullptr : &it->second.tm;
}

Dc* dc_of(hdc dc) {
  auto it = state().dcs.find(dc);
  return it == state().dcs.end() ? nullptr : &it->second;
}

// Sets one attribute of a context; its previous value, 0 for no context.
template <typename T>
T exchange_attribute(hdc dc, T Dc::*attribute, T value) {
  Dc* d = dc_of(dc);
  if (!d) return 0;
  T old = d->*attribute;
  d->*attribute = value;
  return old;
}

const TextMetrics& dc_metrics(const Dc& d) {
  const TextMetrics* tm = metrics_of(d.font);
  if (!tm) tm = metrics_of(stock_font(SYSTEM_FONT));
  return *tm;
}

void log_call(Surface& s, DrawCall c) {
  size_t limit = state().log_limit;
  if (limit == 0) return;
  while (s.log.size() >= limit) s.log.pop_front();
  s.log.push_back(std::move(c));
}

}  // namespace

hfont create_font(const uint8_t* lf) {
  if (lf == nullptr) return 0;
  char face[logfont::FACE_SIZE + 1] = {};
  std::memcpy(face, lf + logfont::FACE_NAME, logfont::FACE_SIZE);
  return add_font(logfont::HEIGHT.get(lf), logfont::WIDTH.get(lf), face, logfont::CHARSET.get(lf));
}

bool delete_font(hfont f) {
  State& s = state();
  for (hfont st : s.stock)
    if (st == f) return false;
  return s.fonts.erase(f) != 0;
}

hfont stock_font(int which) {
  State& s = state();
  int i = which == OEM_FIXED_FONT ? 0 : which == ANSI_FIXED_FONT ? 1 : 2;
  if (s.stock[i] == 0) {
    static const char* const kFaces[] = {"Terminal", "Courier", "System"};
    s.stock[i] = add_font(16, 8, kFaces[i], i == 0 ? OEM_CHARSET : ANSI_CHARSET);
  }
  return s.stock[i];
}

bool font_metrics(hfont f, TextMetrics* out) {
  const TextMetrics* tm = metrics_of(f);
  if (!tm) return false;
  if (out) *out = *tm;
  return true;
}

hdc get_dc(win::hwnd wnd) {
  if (wnd != 0 && !win::is_window(wnd)) return 0;
  State& s = state();
  // Handles run from 0x3000 to 0xFFFE and start again: a handle never
  // wraps round to 0, which would read as a failure.
  hdc h = s.next_dc;
  do h = static_cast<hdc>(h >= 0xFFFE || h < 0x3000 ? 0x3000 : h + 2);
  while (s.dcs.count(h));
  s.next_dc = h;
  s.dcs[h] = Dc{wnd, stock_font(SYSTEM_FONT)};
  return h;
}

bool release_dc(win::hwnd, hdc dc) { return state().dcs.erase(dc) != 0; }

hdc begin_paint(win::hwnd wnd, PaintInfo* ps) {
  if (!win::is_window(wnd)) return 0;
  win::Rect area;
  if (!win::update_rect(wnd, &area)) area = win::client_rect(wnd);
  win::validate(wnd);
  win::hide_caret(wnd);
  hdc dc = get_dc(wnd);
  if (ps) *ps = PaintInfo{dc, area};
  return dc;
}

void end_paint(win::hwnd wnd, const PaintInfo& ps) {
  release_dc(wnd, ps.dc);
  win::show_caret(wnd);
}

hfont select_font(hdc dc, hfont f) {
  Dc* d = dc_of(dc);
  if (!d || !metrics_of(f)) return 0;
  hfont old = d->font;
  d->font = f;
  return old;
}

colorref set_text_color(hdc dc, colorref c) { return exchange_attribute(dc, &Dc::fg, c); }

colorref set_bk_color(hdc dc, colorref c) { return exchange_attribute(dc, &Dc::bg, c); }

int set_bk_mode(hdc dc, int mode) {
  return exchange_attribute<int>(dc, &Dc::mode, mode == TRANSPARENT ? TRANSPARENT : OPAQUE);
}

bool text_metrics(hdc dc, TextMetrics* out) {
  Dc* d = dc_of(dc);
  if (!d) return false;
  if (out) *out = dc_metrics(*d);
  return true;
}

int text_extent(hdc dc, const char* text, int n) {
  Dc* d = dc_of(dc);
  if (!d || text == nullptr || n <= 0) return 0;
  return n * dc_metrics(*d).ave_char_width;
}

int device_caps(hdc, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

bool text_out(hdc dc, int x, int y, const char* text, int n) {
  Dc* d = dc_of(dc);
  if (!d || text == nullptr || n < 0) return false;
  win::detail::Window* w = win::detail::find(d->wnd);
  if (!w) return d->wnd == 0;  // the screen draws nowhere
  const TextMetrics& tm = dc_metrics(*d);
  Surface& s = w->surface;
  if (s.cell_width != tm.ave_char_width || s.cell_height != tm.height)
    win::detail::fit_surface(*w, tm.ave_char_width, tm.height);
  int row = y >= 0 ? y / s.cell_height : -1;
  int col0 = x >= 0 ? x / s.cell_width : (x - s.cell_width + 1) / s.cell_width;
  if (row >= 0 && row < s.rows) {
    for (int i = 0; i < n; ++i) {
      int col = col0 + i;
      if (col < 0 || col >= s.cols) continue;
      Cell& c = s.cells[static_cast<size_t>(row * s.cols + col)];
      c.ch = static_cast<uint8_t>(text[i]);
      c.fg = d->fg;
      if (d->mode == OPAQUE) c.bg = d->bg;
    }
  }
  ++s.generation;
  ++s.text_outs;
  if (state().log_limit == 0) return true;
  DrawCall call;
  call.kind = DrawCall::TEXT;
  call.x = x;
  call.y = y;
  call.text.assign(text, static_cast<size_t>(n));
  call.fg = d->fg;
  call.bg = d->bg;
  log_call(s, std::move(call));
  return true;
}

bool fill_rect(hdc dc, const win::Rect& r, colorref c) {
  Dc* d = dc_of(dc);
  if (!d) return false;
  win::detail::Window* w = win::detail::find(d->wnd);
  if (!w) return d->wnd == 0;
  Surface& s = w->surface;
  if (!r.empty()) {
    int r0 = std::max(0, r.top / s.cell_height), r1 = std::min(s.rows - 1, (r.bottom - 1) / s.cell_height);
    int c0 = std::max(0, r.left / s.cell_width), c1 = std::min(s.cols - 1, (r.right - 1) / s.cell_width);
    for (int row = r0; row <= r1; ++row)
      for (int col = c0; col <= c1; ++col) {
        Cell& cell = s.cells[static_cast<size_t>(row * s.cols + col)];
        cell.ch = ' ';
        cell.bg = c;
      }
  }
  ++s.generation;
  if (state().log_limit == 0) return true;
  DrawCall call;
  call.kind = DrawCall::FILL;
  call.rect = r;
  call.bg = c;
  log_call(s, std::move(call));
  return true;
}

bool rectangle(hdc dc, int left, int top, int right, int bottom) {
  Dc* d = dc_of(dc);
  if (!d) return false;
  win::detail::Window* w = win::detail::find(d->wnd);
  if (!w) return d->wnd == 0;
  Surface& s = w->surface;
  const win::Rect r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!r.empty() && s.cols > 0 && s.rows > 0) {
    // The cells the outline's pixels fall in: first and last of each way.
    const int c0 = r.left / s.cell_width, c1 = (r.right - 1) / s.cell_width;
    const int r0 = r.top / s.cell_height, r1 = (r.bottom - 1) / s.cell_height;
    for (int row = std::max(0, r0); row <= std::min(s.rows - 1, r1); ++row)
      for (int col = std::max(0, c0); col <= std::min(s.cols - 1, c1); ++col) {
        Cell& cell = s.cells[static_cast<size_t>(row * s.cols + col)];
        const bool edge_row = row == r0 || row == r1, edge_col = col == c0 || col == c1;
        cell.ch = edge_row && edge_col ? '+' : edge_row ? '-' : edge_col ? '|' : ' ';
        cell.fg = rgb(0, 0, 0);
        cell.bg = rgb(255, 255, 255);
      }
  }
  ++s.generation;
  if (state().log_limit == 0) return true;
  DrawCall call;
  call.kind = DrawCall::RECTANGLE;
  call.rect = r;
  call.fg = rgb(0, 0, 0);
  call.bg = rgb(255, 255, 255);
  log_call(s, std::move(call));
  return true;
}

int draw_text(hdc dc, const char* text, int n, win::Rect* r, unsigned format) {
  Dc* d = dc_of(dc);
  if (!d || text == nullptr || r == nullptr) return 0;
  const std::string all = n < 0 ? std::string(text) : std::string(text, size_t(n));
  // The lines, their prefixes taken out.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (!(format & DT_SINGLELINE) && c == '\n') {
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
      lines.emplace_back();
      continue;
    }
    if (!(format & DT_NOPREFIX) && c == '&') {
      if (i + 1 < all.size() && all[i + 1] == '&') lines.back() += '&', ++i;
      continue;
    }
    lines.back() += c;
  }
  const TextMetrics tm = dc_metrics(*d);
  int widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, int(l.size()) * tm.ave_char_width);
  const int height = int(lines.size()) * tm.height;
  if (format & DT_CALCRECT) {
    r->right = r->left + widest;
    r->bottom = r->top + height;
    return height;
  }
  int y = r->top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = r->top + (r->height() - tm.height) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = r->bottom - tm.height;
  for (const std::string& l : lines) {
    const int width = int(l.size()) * tm.ave_char_width;
    int x = r->left;
    if (format & DT_CENTER) x = r->left + (r->width() - width) / 2;
    else if (format & DT_RIGHT) x = r->right - width;
    if (format & DT_NOCLIP) {
      text_out(dc, x, y, l.data(), int(l.size()));
    } else if (y >= r->top && y + tm.height <= r->bottom) {
      // Only the characters wholly inside the rectangle.
      int first = 0, last = int(l.size());
      while (first < last && x + first * tm.ave_char_width < r->left) ++first;
      while (last > first && x + last * tm.ave_char_width > r->right) --last;
      if (last > first) text_out(dc, x + first * tm.ave_char_width, y, l.data() + first, last - first);
    }
    y += tm.height;
  }
  return height;
}

int set_map_mode(hdc dc, int mode) {
  Dc* d = dc_of(dc);
  if (!d) return 0;
  if (mode != MM_TEXT) {
    log::writef("SETMAPMODE: mode %d is not drawn here; MM_TEXT kept", mode);
    return 0;
  }
  return MM_TEXT;
}

int map_mode(hdc dc) { return dc_of(dc) ? MM_TEXT : 0; }

Size window_ext(hdc dc) { return dc_of(dc) ? Size{1, 1} : Size{}; }

Size viewport_ext(hdc dc) { return dc_of(dc) ? Size{1, 1} : Size{}; }

void add_held_paint(HeldPaint f) {
  std::vector<HeldPaint>& v = state().held;
  if (f && std::find(v.begin(), v.end(), f) == v.end()) v.push_back(f);
}

void remove_held_paint(HeldPaint f) { std::erase(state().held, f); }

void paint_held() {
  State& s = state();
  for (size_t i = 0; i < s.held.size(); ++i) s.held[i]();
}

const Surface* surface(win::hwnd wnd) {
  paint_held();
  win::detail::Window* w = win::detail::find(wnd);
  return w ? &w->surface : nullptr;
}

std::string surface_row(win::hwnd wnd, int row) {
  const Surface* s = surface(wnd);
  std::string text;
  if (!s || row < 0 || row >= s->rows) return text;
  for (int c = 0; c < s->cols; ++c) text.push_back(static_cast<char>(s->at(row, c).ch));
  return text;
}

void clear_log(win::hwnd wnd) {
  if (win::detail::Window* w = win::detail::find(wnd)) w->surface.log.clear();
}

void set_log_limit(size_t n) { state().log_limit = n; }

}  // namespace qn::gdi
