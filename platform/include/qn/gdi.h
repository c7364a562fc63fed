// Drawing on the headless windows: device contexts, fonts with fixed
// metrics, and each window's surface.
//
// A font's metrics follow from its description alone: a cell as high as
// the requested height (16 pixels for height 0) and half as wide,
// rounded up, unless a width is asked for.  Every face is drawn fixed
// pitch.  The screen has 96 pixels per inch.
//
// The surface of a window is a grid of character cells in the window's
// client area, each with its character and its two colours; its cell
// size is that of the font last drawn with (a text drawn with a font of
// another size re-grids the surface, cleared).  Text output and
// rectangle fills land there and are counted, so tests and the terminal
// that shows a window read back what was drawn; the last calls are kept
// in a log when a test asks for one.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/win.h"

namespace qn::gdi {

using hdc = uint16_t;
using hfont = uint16_t;
using colorref = uint32_t;  // 0x00BBGGRR

constexpr colorref rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}
constexpr uint8_t red(colorref c) { return static_cast<uint8_t>(c); }
constexpr uint8_t green(colorref c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t blue(colorref c) { return static_cast<uint8_t>(c >> 16); }

// LOGFONT (50 bytes).
namespace logfont {
inline constexpr At<int16_t> HEIGHT{0};
inline constexpr At<int16_t> WIDTH{2};
inline constexpr At<int16_t> ESCAPEMENT{4};
inline constexpr At<int16_t> ORIENTATION{6};
inline constexpr At<int16_t> WEIGHT{8};
inline constexpr At<uint8_t> ITALIC{10};
inline constexpr At<uint8_t> UNDERLINE{11};
inline constexpr At<uint8_t> STRIKEOUT{12};
inline constexpr At<uint8_t> CHARSET{13};
inline constexpr At<uint8_t> OUT_PRECISION{14};
inline constexpr At<uint8_t> CLIP_PRECISION{15};
inline constexpr At<uint8_t> QUALITY{16};
inline constexpr At<uint8_t> PITCH_AND_FAMILY{17};
inline constexpr uint32_t FACE_NAME = 18;
inline constexpr uint32_t FACE_SIZE = 32;
inline constexpr uint32_t BYTES = 50;
}  // namespace logfont

enum : uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, OEM_CHARSET = 255 };
enum : uint8_t { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2, FF_MODERN = 0x30 };
// Text-metric pitch-and-family bits.
enum : uint8_t { TMPF_FIXED_PITCH = 0x01, TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04, TMPF_DEVICE = 0x08 };
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };

struct TextMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int ave_char_width = 0;
  int max_char_width = 0;
  uint8_t pitch_and_family = 0;
  uint8_t charset = 0;
  std::string face;
};

// CreateFontIndirect from a LOGFONT; 0 on failure.
QN_API hfont create_font(const uint8_t* logfont);
QN_API bool delete_font(hfont f);
// Stock fonts.
enum : int { OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, SYSTEM_FONT = 13 };
hfont stock_font(int which);
// The metrics of a font without a device context.
QN_API bool font_metrics(hfont f, TextMetrics* out);

// Device contexts of a window's client area (0 for the screen).
QN_API hdc get_dc(win::hwnd wnd);
QN_API bool release_dc(win::hwnd wnd, hdc dc);

// BeginPaint/EndPaint: the invalid area (the whole client area when
// none), which is validated; the caret is hidden meanwhile.
struct PaintInfo {
  hdc dc = 0;
  win::Rect area;
};
QN_API hdc begin_paint(win::hwnd wnd, PaintInfo* ps);
QN_API void end_paint(win::hwnd wnd, const PaintInfo& ps);

QN_API hfont select_font(hdc dc, hfont f);
QN_API colorref set_text_color(hdc dc, colorref c);
QN_API colorref set_bk_color(hdc dc, colorref c);
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
QN_API int set_bk_mode(hdc dc, int mode);
QN_API bool text_metrics(hdc dc, TextMetrics* out);
// Width in pixels of a text in the selected font.
QN_API int text_extent(hdc dc, const char* text, int n);
enum : int { LOGPIXELSX = 88, LOGPIXELSY = 90 };
QN_API int device_caps(hdc dc, int index);

// TextOut at a pixel position: each byte fills one cell of the font's
// size (the background only in opaque mode).
QN_API bool text_out(hdc dc, int x, int y, const char* text, int n);
QN_API bool fill_rect(hdc dc, const win::Rect& r, colorref c);

// Rectangle with the default pen and brush (a black outline round a white
// inside; right and bottom are outside it): the cells under the outline
// take '+' at the corners, '-' and '|' along the sides, the cells inside
// are blanked white.  False for a false context.
QN_API bool rectangle(hdc dc, int left, int top, int right, int bottom);

// DrawText formats.
enum : unsigned {
  DT_TOP = 0x0000,
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_RIGHT = 0x0002,
  DT_VCENTER = 0x0004,
  DT_BOTTOM = 0x0008,
  DT_SINGLELINE = 0x0020,
  DT_NOCLIP = 0x0100,
  DT_CALCRECT = 0x0400,
  DT_NOPREFIX = 0x0800,
};
// DrawText: the text (n bytes, -1 up to its NUL) in the rectangle, one
// line at a time (lines end at a line feed, a carriage return before it
// dropped) unless DT_SINGLELINE; DT_CENTER and DT_RIGHT place each line
// across, DT_VCENTER and DT_BOTTOM a single line down.  '&' marks the
// next character (shown without a mark on cells) and "&&" is one '&',
// unless DT_NOPREFIX.  Cells outside the rectangle are not drawn unless
// DT_NOCLIP.  With DT_CALCRECT nothing is drawn: the rectangle's right
// and bottom are set to fit the text.  Returns the height of the text, 0
// for a false context or no text.
QN_API int draw_text(hdc dc, const char* text, int n, win::Rect* r, unsigned format);

// Mapping modes: only MM_TEXT (one logical unit a pixel), whose window
// and viewport extents are both (1, 1); another mode is refused (0, the
// mode kept).
enum : int { MM_TEXT = 1 };
QN_API int set_map_mode(hdc dc, int mode);
QN_API int map_mode(hdc dc);
struct Size {
  int cx = 0, cy = 0;
};
// GetWindowExt / GetViewportExt: (0, 0) for a false context.
QN_API Size window_ext(hdc dc);
QN_API Size viewport_ext(hdc dc);

// --- the surface ---

struct Cell {
  uint8_t ch = ' ';
  colorref fg = 0;
  colorref bg = 0;
  bool operator==(const Cell&) const = default;
};

struct DrawCall {
  enum Kind { TEXT, FILL, RECTANGLE } kind = TEXT;
  int x = 0, y = 0;
  std::string text;  // TEXT: the bytes drawn
  win::Rect rect;    // FILL, RECTANGLE
  colorref fg = 0, bg = 0;
};

struct Surface {
  int cell_width = 8, cell_height = 16;
  int cols = 0, rows = 0;
  std::vector<Cell> cells;     // rows x cols
  uint64_t generation = 0;     // counts every change
  uint64_t text_outs = 0;      // text-out calls so far
  std::deque<DrawCall> log;    // the last calls, oldest first
  const Cell& at(int row, int col) const { return cells[static_cast<size_t>(row * cols + col)]; }
};

// A window that holds back painting while output streams (the console)
// gives a routine that paints what it held back.  Reading a surface runs
// them first, so what is read is what the window shows.
using HeldPaint = void (*)();
QN_API void add_held_paint(HeldPaint f);
QN_API void remove_held_paint(HeldPaint f);
QN_API void paint_held();

// The surface of a window; nullptr when the window does not exist.
QN_API const Surface* surface(win::hwnd wnd);
// One row of the surface as text (the cells' bytes).
QN_API std::string surface_row(win::hwnd wnd, int row);
QN_API void clear_log(win::hwnd wnd);
// How many calls the log keeps (default 0: none; a test that reads the
// log asks for it).
QN_API void set_log_limit(size_t n);

}  // namespace qn::gdi
