// Drawing on the headless windows: device contexts, pens, brushes,
// fonts, mapping modes, clipping, and each window's surface.
//
// The surface of a window is a grid of character cells in the window's
// client area, each with its character and its two colours; its cell
// size is that of the font last drawn with (a text drawn with a font of
// another size re-grids the surface, cleared).  Text in a fixed-pitch
// font and rectangle fills land there and are counted, so tests and the
// terminal that shows a window read back what was drawn; the last calls
// are kept in a log when a test asks for one.
//
// Beside the cells a window gets a raster of its client size (24-bit
// colour, one pixel a device unit) at the first drawing that needs pixels:
// a line, a shape, a pen or brush other than the default ones, a
// proportional font, a pixel set or read, a snapshot.  From then on every
// drawing lands in the raster as well, and the window's text is read
// through its projection: cells of 8 by 16 pixels, each glyph in the cell
// of its origin.  Shapes are drawn without antialiasing, so that a
// drawing gives the same pixels every time.
//
// A fixed-pitch font's metrics follow from its description alone: a cell
// as high as the requested height (16 pixels for height 0) and half as
// wide, rounded up, unless a width is asked for.  A proportional font
// (a face installed as proportional, "Arial" and "Times New Roman" among
// them, or any face asked for with VARIABLE_PITCH) has the true metrics
// of the face it is drawn with.  The screen has 96 pixels per inch.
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
using hgdiobj = uint16_t;  // a pen, brush, font or region
using hpen = uint16_t;
using hbrush = uint16_t;
using hrgn = uint16_t;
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
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int ave_char_width = 0;
  int max_char_width = 0;
  uint8_t pitch_and_family = 0;
  uint8_t charset = 0;
  int weight = 0;
  bool italic = false, underlined = false, struck_out = false;
  std::string face;   // the face asked for
  std::string drawn;  // the face drawn with
};

// CreateFontIndirect from a LOGFONT; 0 on failure.
QN_API hfont create_font(const uint8_t* logfont);
QN_API bool delete_font(hfont f);
// Stock fonts.
enum : int { OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13 };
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
// GetDeviceCaps: TECHNOLOGY is DT_RASDISPLAY on the screen and a window.
enum : int {
  DRIVERVERSION = 0,
  TECHNOLOGY = 2,
  HORZSIZE = 4,
  VERTSIZE = 6,
  HORZRES = 8,
  VERTRES = 10,
  BITSPIXEL = 12,
  PLANES = 14,
  NUMBRUSHES = 16,
  NUMPENS = 18,
  NUMFONTS = 22,
  NUMCOLORS = 24,
  RASTERCAPS = 38,
  LOGPIXELSX = 88,
  LOGPIXELSY = 90,
  SIZEPALETTE = 104,
  NUMRESERVED = 106,
  COLORRES = 108,
};
enum : int { DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2 };
enum : int {
  RC_BITBLT = 0x0001,
  RC_BANDING = 0x0002,
  RC_SCALING = 0x0004,
  RC_BITMAP64 = 0x0008,
  RC_DI_BITMAP = 0x0080,
  RC_PALETTE = 0x0100,
  RC_DIBTODEV = 0x0200,
  RC_STRETCHBLT = 0x0800,
  RC_STRETCHDIB = 0x2000,
};
QN_API int device_caps(hdc dc, int index);

// TextOut at a logical position, placed by the text alignment: in a
// fixed-pitch font each byte fills one cell of the font's size (the
// background only in opaque mode); in a proportional font the glyphs are
// drawn at their true advances.
QN_API bool text_out(hdc dc, int x, int y, const char* text, int n);
enum : unsigned {
  TA_NOUPDATECP = 0,
  TA_UPDATECP = 1,
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
};
// SetTextAlign: the previous alignment (0 for a false context).  With
// TA_UPDATECP a text starts at the current position, which it then
// advances by its extent.
QN_API unsigned set_text_align(hdc dc, unsigned align);
QN_API unsigned text_align(hdc dc);
// ExtTextOut: ETO_OPAQUE fills the rectangle with the background colour
// first, ETO_CLIPPED draws only inside it; dx (n advances, logical) places
// the characters when given.
enum : unsigned { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
QN_API bool ext_text_out(hdc dc, int x, int y, unsigned options, const win::Rect* r, const char* text, int n,
                         const int16_t* dx);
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
  DT_WORDBREAK = 0x0010,
  DT_SINGLELINE = 0x0020,
  DT_EXPANDTABS = 0x0040,
  DT_NOCLIP = 0x0100,
  DT_CALCRECT = 0x0400,
  DT_NOPREFIX = 0x0800,
};
// DrawText: the text (n bytes, -1 up to its NUL) in the rectangle, one
// line at a time (lines end at a line feed, a carriage return before it
// dropped) unless DT_SINGLELINE; DT_CENTER and DT_RIGHT place each line
// across, DT_VCENTER and DT_BOTTOM a single line down.  '&' marks the
// next character (shown without a mark on cells) and "&&" is one '&',
// unless DT_NOPREFIX.  DT_WORDBREAK breaks a line between words where
// the next word would pass the rectangle's right; DT_EXPANDTABS sets a tab
// stop every eight average character widths.  Text measures with the
// font's advances.  Cells outside the rectangle are not drawn unless
// DT_NOCLIP.  With DT_CALCRECT nothing is drawn: the rectangle's right
// and bottom are set to fit the text.  Returns the height of the text, 0
// for a false context or no text.
QN_API int draw_text(hdc dc, const char* text, int n, win::Rect* r, unsigned format);

// Mapping modes.  MM_TEXT is one logical unit a pixel; the metric and
// English modes fix the window extent to their unit (y up); MM_ISOTROPIC
// and MM_ANISOTROPIC take the extents given, and isotropic shrinks the
// viewport extent on the larger axis (keeping its sign) so one logical
// unit is as long both ways.  A device point is
// (logical - window origin) * viewport extent / window extent + viewport
// origin, rounded to the nearest.
enum : int {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8,
};
// SetMapMode: the previous mode, 0 for a false context or mode.
QN_API int set_map_mode(hdc dc, int mode);
QN_API int map_mode(hdc dc);
struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
// GetWindowExt / GetViewportExt / ...Org: (0, 0) for a false context.
QN_API Size window_ext(hdc dc);
QN_API Size viewport_ext(hdc dc);
QN_API Point window_org(hdc dc);
QN_API Point viewport_org(hdc dc);
// SetWindowExt / SetViewportExt: the previous extent; (0, 0) and the DC
// unchanged for a false context, a zero extent, or a mode whose extents
// are fixed.
QN_API Size set_window_ext(hdc dc, int cx, int cy);
QN_API Size set_viewport_ext(hdc dc, int cx, int cy);
QN_API Point set_window_org(hdc dc, int x, int y);
QN_API Point set_viewport_org(hdc dc, int x, int y);
// LPtoDP / DPtoLP over n points in place: false for a false context.
QN_API bool lp_to_dp(hdc dc, Point* pts, int n);
QN_API bool dp_to_lp(hdc dc, Point* pts, int n);

// SaveDC: the level saved (1 up), 0 for a false context.  RestoreDC: a
// positive level, or a negative count back from the last one saved;
// false when there is no such level.
QN_API int save_dc(hdc dc);
QN_API bool restore_dc(hdc dc, int level);

// Clipping, device coordinates.  Region types as GetClipBox answers them.
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
QN_API hrgn create_rect_rgn(int left, int top, int right, int bottom);
// IntersectClipRect (logical); SelectClipRgn (a copy of the region, 0
// for none).  The region type after, RGN_ERROR for a false context or
// region.
QN_API int intersect_clip_rect(hdc dc, int left, int top, int right, int bottom);
QN_API int select_clip_rgn(hdc dc, hrgn rgn);
// GetClipBox in logical units.
QN_API int clip_box(hdc dc, win::Rect* r);

// --- pens, brushes, stock objects ---

enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6 };
enum : int { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2 };
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };
enum : int {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  HOLLOW_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  DEVICE_DEFAULT_FONT = 14,
  SYSTEM_FIXED_FONT = 16,
};
// LOGPEN (10 bytes) and LOGBRUSH (8 bytes), as GetObject fills them.
namespace logpen {
inline constexpr At<uint16_t> STYLE{0};
inline constexpr At<int16_t> WIDTH{2};  // a POINT: x is the width
inline constexpr At<uint32_t> COLOR{6};
inline constexpr uint32_t BYTES = 10;
}  // namespace logpen
namespace logbrush {
inline constexpr At<uint16_t> STYLE{0};
inline constexpr At<uint32_t> COLOR{2};
inline constexpr At<int16_t> HATCH{6};
inline constexpr uint32_t BYTES = 8;
}  // namespace logbrush

// 0 for a style out of range.  A pen's width is logical (0: one pixel);
// a dashed or dotted pen wider than one pixel draws solid.
QN_API hpen create_pen(int style, int width, colorref c);
QN_API hbrush create_solid_brush(colorref c);
QN_API hbrush create_hatch_brush(int hatch, colorref c);
// GetStockObject: 0 for an unknown number.
QN_API hgdiobj stock_object(int which);
// SelectObject: the object of that kind it replaces; 0 for a false
// context or object.  A region answers its type, as SelectClipRgn.
QN_API hgdiobj select_object(hdc dc, hgdiobj obj);
// DeleteObject: false for a stock object, a false handle or an object
// still selected into a context.
QN_API bool delete_object(hgdiobj obj);
// GetObject: the bytes written (at most size) of the LOGPEN, LOGBRUSH or
// LOGFONT; 0 for a false handle.
QN_API int get_object(hgdiobj obj, int size, uint8_t* out);

// SetROP2: the previous mix, 0 for a false context or mix.  Each mix is
// a truth table over the pen (or brush) and the pixel under it.
enum : int {
  R2_BLACK = 1,
  R2_NOTMERGEPEN = 2,
  R2_MASKNOTPEN = 3,
  R2_NOTCOPYPEN = 4,
  R2_MASKPENNOT = 5,
  R2_NOT = 6,
  R2_XORPEN = 7,
  R2_NOTMASKPEN = 8,
  R2_MASKPEN = 9,
  R2_NOTXORPEN = 10,
  R2_NOP = 11,
  R2_MERGENOTPEN = 12,
  R2_COPYPEN = 13,
  R2_MERGEPENNOT = 14,
  R2_MERGEPEN = 15,
  R2_WHITE = 16,
};
QN_API int set_rop2(hdc dc, int mix);
QN_API int rop2(hdc dc);
// SetBkMode's answer for a false context is 0, as GetBkMode's.
QN_API int bk_mode(hdc dc);
QN_API colorref text_color(hdc dc);
QN_API colorref bk_color(hdc dc);

// --- drawing (logical coordinates) ---

// MoveTo: the previous current position; LineTo draws from it to the
// point, the point itself left out, and moves there.  False for a false
// context.
QN_API Point move_to(hdc dc, int x, int y);
QN_API Point current_position(hdc dc);
QN_API bool line_to(hdc dc, int x, int y);
QN_API bool polyline(hdc dc, const Point* pts, int n);
// Polygon: closed, filled alternate (even-odd), outlined.  At least two
// points.
QN_API bool polygon(hdc dc, const Point* pts, int n);
QN_API bool ellipse(hdc dc, int left, int top, int right, int bottom);
QN_API bool round_rect(hdc dc, int left, int top, int right, int bottom, int ellipse_w, int ellipse_h);
// FrameRect: a one-pixel border in the brush; InvertRect: every pixel's
// colour inverted.
QN_API bool frame_rect(hdc dc, const win::Rect& r, hbrush brush);
QN_API bool invert_rect(hdc dc, const win::Rect& r);
// PatBlt with a ternary raster operation that uses no source (the source
// is taken as 0): PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS and
// any other code alike.
enum : uint32_t {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328,
  NOTSRCCOPY = 0x00330008,
  NOTSRCERASE = 0x001100A6,
  MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226,
  PATCOPY = 0x00F00021,
  PATPAINT = 0x00FB0A09,
  PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};
QN_API bool pat_blt(hdc dc, int x, int y, int w, int h, uint32_t rop);
// The ternary operation's result for one bit of pattern, source and
// destination (bits 16-23 of the code are its truth table), applied to
// every bit of three colours.
constexpr uint32_t ternary(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  const uint32_t table = rop >> 16 & 0xFF;
  for (int i = 0; i < 8; ++i)
    if (table >> i & 1) out |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
  return out;
}
// SetPixel: the colour set, 0xFFFFFFFF outside the clip or for a false
// context.  GetPixel: the colour, 0xFFFFFFFF outside the surface.
QN_API colorref set_pixel(hdc dc, int x, int y, colorref c);
QN_API colorref get_pixel(hdc dc, int x, int y);

// --- bitmaps, DIBs and memory contexts ---

using hbitmap = uint16_t;
using hpalette = uint16_t;

// CreateCompatibleDC: a memory context drawing into the bitmap selected
// into it (at first a 1 by 1 monochrome one); its device caps are those
// of the context it was made for (the screen for 0; a printer's
// technology for a printer's).  0 for a false context.
QN_API hdc create_compatible_dc(hdc dc);
QN_API bool delete_dc(hdc dc);
// CreateCompatibleBitmap: colour (a memory context's own monochrome
// bitmap gives monochrome).  CreateBitmap: one plane of 1 bit (a mask,
// bit 7 of the first byte leftmost), 4 bits (the sixteen standard
// colours, the high half-byte leftmost), 8 bits (a 256-colour display's
// system palette: the default palette's first ten colours at 0-9, its
// last ten at 246-255, black between) or 24, rows of whole 16-bit words;
// bits may be null (white).  0 for sizes out of 1 to 16384 or bits too
// short.
QN_API hbitmap create_compatible_bitmap(hdc dc, int width, int height);
QN_API hbitmap create_bitmap(int width, int height, int planes, int bits_pixel, const uint8_t* bits,
                             size_t size);
// A bitmap's size and one pixel (0xFFFFFFFF outside it), for tests.
QN_API Size bitmap_size(hbitmap b);
QN_API colorref bitmap_pixel(hbitmap b, int x, int y);

// BITMAPINFOHEADER (40 bytes) and BITMAPCOREHEADER (12 bytes).
namespace bmih {
inline constexpr At<uint32_t> SIZE{0};
inline constexpr At<int32_t> WIDTH{4};
inline constexpr At<int32_t> HEIGHT{8};  // negative: top-down
inline constexpr At<uint16_t> PLANES{12};
inline constexpr At<uint16_t> BIT_COUNT{14};
inline constexpr At<uint32_t> COMPRESSION{16};
inline constexpr At<uint32_t> SIZE_IMAGE{20};
inline constexpr At<uint32_t> CLR_USED{32};
inline constexpr uint32_t BYTES = 40;
}  // namespace bmih
namespace bmch {
inline constexpr At<uint32_t> SIZE{0};
inline constexpr At<uint16_t> WIDTH{4};
inline constexpr At<uint16_t> HEIGHT{6};
inline constexpr At<uint16_t> PLANES{8};
inline constexpr At<uint16_t> BIT_COUNT{10};
inline constexpr uint32_t BYTES = 12;
}  // namespace bmch
enum : int { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : uint32_t { CBM_INIT = 4 };
inline constexpr int kMaxBitmapSide = 16384;

// The checked consumer of every DIB: the header (40-byte info or 12-byte
// core; 1, 4, 8 or 24 bits; BI_RGB only; sides 1 to 16384; at most
// 2^bits colours) and its colour table must lie inside the info bytes,
// and stride x height inside the bits.  The bytes of the header and
// colour table, 0 when the DIB fails.
QN_API size_t dib_header_bytes(const uint8_t* info, size_t info_size, int usage = DIB_RGB_COLORS);
// A BMP file (with or without its 14-byte file header) as a packed DIB
// (header, colour table, bits) that passes the consumer; empty when it
// does not.
QN_API std::vector<uint8_t> read_bmp(const std::vector<uint8_t>& bytes);

// CreateDIBitmap: a colour bitmap of the DIB's size, with its bits when
// init is CBM_INIT.  0 when the DIB fails.
QN_API hbitmap create_dib_bitmap(hdc dc, const uint8_t* info, size_t info_size, uint32_t init, const uint8_t* bits,
                                 size_t bits_size, int usage);
// GetDIBits: rows start .. start+lines of a bitmap (counted from the
// bottom, as a bottom-up DIB lays them) into bits in the format the info
// header asks: 24 bits; 1 bit against its two-colour table (a pixel of
// its second colour is 1); 4 or 8 bits, where the colour table is written
// after the header (every entry of the depth, CLR_USED 0): at 4 bits the
// sixteen standard colours, at 8 the context's palette (the default one
// when none is selected), black past its colours, or with DIB_PAL_COLORS
// the indexes 0, 1, 2 ...; each pixel gets its nearest colour's index.
// Bits null fills in the header's size (and the table).  The rows written,
// 0 for a false bitmap, a header the consumer refuses, an info too short
// for the table, or bits too short.
QN_API int get_dib_bits(hdc dc, hbitmap b, int start, int lines, uint8_t* bits, size_t bits_size, uint8_t* info,
                        size_t info_size, int usage);
// StretchDIBits: the DIB's source rectangle (rows counted from its
// bottom for a bottom-up DIB) into the destination rectangle with a
// raster operation; the lines drawn, 0 when the DIB fails or nothing is
// drawn.  SetDIBitsToDevice: the same without stretching, SRCCOPY.
QN_API int stretch_dib_bits(hdc dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const uint8_t* bits,
                            size_t bits_size, const uint8_t* info, size_t info_size, int usage, uint32_t rop);
QN_API int set_dib_bits_to_device(hdc dc, int x, int y, int w, int h, int sx, int sy, const uint8_t* bits,
                                  size_t bits_size, const uint8_t* info, size_t info_size, int usage);
// BitBlt / StretchBlt from another context (src may be 0 for operations
// that use no source).  Monochrome to colour: 0 bits take the
// destination's text colour, 1 bits its background.  Colour to
// monochrome: the source's background colour gives 1 (white), all else 0.
QN_API bool bit_blt(hdc dc, int x, int y, int w, int h, hdc src, int sx, int sy, uint32_t rop);
QN_API bool stretch_blt(hdc dc, int x, int y, int w, int h, hdc src, int sx, int sy, int sw, int sh, uint32_t rop);
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3 };
// SetStretchBltMode: the previous mode, 0 for a false context or mode.
QN_API int set_stretch_blt_mode(hdc dc, int mode);

// --- palettes ---

// Colours may name an entry of the selected palette (PALETTEINDEX) or
// ask for the nearest of it (PALETTERGB); on this true-colour surface
// the latter is the colour itself.
constexpr colorref palette_index(uint16_t i) { return 0x01000000u | i; }
constexpr colorref palette_rgb(uint8_t r, uint8_t g, uint8_t b) { return 0x02000000u | rgb(r, g, b); }
// LOGPALETTE: version 0x300, a count, then 4-byte entries (red, green,
// blue, flags).
struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};
enum : int { DEFAULT_PALETTE = 15 };
// CreatePalette: 0 for another version, no entries or more than 256, or
// entries past the bytes given.
QN_API hpalette create_palette(const uint8_t* logpalette, size_t size);
// SelectPalette: the palette it replaces, 0 for a false context or
// palette.  RealizePalette: the entries that changed in the system
// palette: none on true colour.
QN_API hpalette select_palette(hdc dc, hpalette pal, bool background);
QN_API int realize_palette(hdc dc);
QN_API int nearest_palette_index(hpalette pal, colorref c);
// GetPaletteEntries: the entries copied (n 0 with out null: how many there
// are).
QN_API int palette_entries(hpalette pal, int start, int n, PaletteEntry* out);

// --- metafiles ---

// A Windows metafile in memory: a 9-word header (type 1 or 2, header size
// 9, version 0x300, size in words, object count, largest record) and
// records (size in words, function, parameters last first), ended by a
// record of function 0.
//
//   | type | 9 | 0x300 | size (2 words) | objects | largest (2 words) | 0 |
//   | size (2 words) | function | parameters ... |  ...  | 3 0 | 0 |
using hmetafile = uint16_t;
// SetMetaFileBits: a metafile of a copy of the bytes; 0 when the header
// does not fit them.
QN_API hmetafile set_metafile_bits(const uint8_t* bytes, size_t size);
// GetMetaFileBits: the metafile's bytes (empty for a false handle); the
// handle stays valid.
QN_API std::vector<uint8_t> metafile_bits(hmetafile mf);
QN_API bool delete_metafile(hmetafile mf);
// PlayMetaFile: checks every record first (each at least 3 words and
// inside the body, point and character counts inside their record,
// object indexes below the header's count), then plays the state,
// object, line, shape, text, clip and DIB records (the DIBs through the
// checked consumer); other records are passed over by their size and
// escapes ignored.  The context's state is restored after.  False, with
// nothing drawn, when a check fails.
QN_API bool play_metafile(hdc dc, hmetafile mf);

// --- the surface ---

struct Cell {
  uint8_t ch = ' ';
  colorref fg = 0;
  colorref bg = 0;
  bool operator==(const Cell&) const = default;
};

// FONT: a font selected into a window's context (x its handle, y its
// height, text the face asked for), logged only after set_log_fonts(true).
struct DrawCall {
  enum Kind { TEXT, FILL, RECTANGLE, FONT } kind = TEXT;
  int x = 0, y = 0;
  std::string text;  // TEXT: the bytes drawn; FONT: the face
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
// One row of the surface as text (the cells' bytes; a window with a
// raster, its projection's).
QN_API std::string surface_row(win::hwnd wnd, int row);

// The text of a window's raster as cells of 8 by 16 device pixels: each
// glyph in the cell of its origin (a glyph whose cell a glyph before it
// in the same text took goes to the next), in its colours; a cell without
// a glyph is blank in the colour of the pixel at its middle.  A window
// without a raster projects its cells (re-gridded to 8 by 16 when its
// cells are of another size: each cell's character at the cell of its
// top left).  Empty for a false window.
struct Projection {
  int cols = 0, rows = 0;
  std::vector<Cell> cells;  // rows x cols
  const Cell& at(int row, int col) const { return cells[static_cast<size_t>(row * cols + col)]; }
  std::string row_text(int row) const {
    std::string text;
    for (int c = 0; row >= 0 && row < rows && c < cols; ++c) text.push_back(static_cast<char>(at(row, c).ch));
    return text;
  }
};
QN_API Projection projection(win::hwnd wnd);
// Whether a window has its raster yet.
QN_API bool has_raster(win::hwnd wnd);
// The colour of a pixel of a window's raster (made when there is none);
// 0xFFFFFFFF outside it or for a false window.
QN_API colorref pixel(win::hwnd wnd, int x, int y);
// The window's raster as a PNG file; false for a false window or when it
// cannot be written.
QN_API bool write_png(win::hwnd wnd, const char* path);
QN_API void clear_log(win::hwnd wnd);
// How many calls the log keeps (default 0: none; a test that reads the
// log asks for it).
QN_API void set_log_limit(size_t n);
// Whether the log also keeps the fonts selected (default no).
QN_API void set_log_fonts(bool on);

}  // namespace qn::gdi
