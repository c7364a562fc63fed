// Device contexts, pens, brushes, fonts, mapping, clipping, and the
// windows' surfaces: cells always, a raster from the first drawing that
// needs pixels (gdi_raster.h).
//
// Every drawing works in device pixels: a call maps its logical points
// through the context's window and viewport, then builds the set of
// pixels it covers (a mask) inside the clip, and mixes the pen or brush
// into each pixel once with the context's mix.  Text in a proportional
// font is drawn by the drawing library at the font's true advances; text
// in a fixed-pitch font fills cells, and is drawn into the raster as well
// when the window has one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>
#include <strings.h>

#include "cairo_lib.h"
#include "gdi_printer.h"
#include "gdi_raster.h"
#include "qn/codepage.h"
#include "qn/gdi.h"
#include "qn/log.h"
#include "qn/print.h"
#include "win_internal.h"

namespace qn::gdi {
namespace {

using detail::Raster;
using detail::ref_of;
using detail::word_of;

// Declared ahead because the raster code comes first and already calls the palette lookup and the
// printer routines, which are defined further down beside the tables and the page code they use.
struct Dc;
struct Font;
struct Object;
hpalette default_palette();
// A stored colour may still be a reference into a palette, so the mask code passes it through here
// at the last moment, with the context whose palette counts.
colorref resolve(const Dc& d, colorref c);
// Drawing on a printer's page (below).
bool vshape(Dc& d, int shape, const win::Rect& box, double rw, double rh);
// A null fill strokes the points alone, as line_to and polyline ask; polygon passes its brush and
// closes the run.
void vlines(Dc& d, const std::vector<Point>& p, bool closed, const Object* fill);
void vfill(const Dc& d, const win::Rect& r, colorref c);
void vtext(Dc& d, Font& f, const TextMetrics& tm, int left, int top, const std::vector<double>& adv, const char* text,
           int n, colorref fg, colorref bg, const win::Rect* box, bool opaque_box, bool clipped);

// Besides the answer to a resolution query, this is the base for printed patterns: dash and hatch
// lengths are given in screen pixels and multiplied by the page's dpi over 96, so at 300 dpi they
// grow 3.125 times.
constexpr int kScreenDpi = 96;
// Returned by the pixel calls when there is no pixel to answer for. It has bits set above the 24
// that resolve lets through, so it cannot be mistaken for a resolved colour.
constexpr colorref kNoColor = 0xFFFFFFFF;

// --- fonts ---

struct Font {
  TextMetrics tm;  // logical, at one device pixel a unit
  // The bytes the font was asked for with, kept untouched so that get_object can hand them back
  // whatever face was chosen in the end.
  uint8_t lf[logfont::BYTES] = {};
  bool proportional = false;
  std::string family;  // the face drawn with
  bool bold = false, italic = false;
  double em = 16;  // the em in logical units (proportional fonts)
  // Made by face_of at the first use and released by delete_font. Font has no destructor, so
  // moving or copying one copies only this pointer; the entry in State's font table is the one
  // that owns it.
  cairo_font_face_t* face = nullptr;
  // One table of 256 advances per size used, filled by advances() and kept as long as the font. An
  // em of 16 pixels has the key 1024.
  std::map<long, std::array<double, 256>> advances;  // by em in 1/64 pixels
};

enum class Kind { PEN, BRUSH, REGION, BITMAP, PALETTE };

// One record serves for the objects that are not fonts; kind says which of the fields mean
// something. Code that takes a handle for a certain purpose, such as a region or a palette, has to
// test kind first.
struct Object {
  Kind kind = Kind::PEN;
  // A BS_ value for a brush and a PS_ value for a pen. The default 0 is BS_SOLID or PS_SOLID,
  // which is why the stock brushes need not set it.
  int style = 0;  // pen or brush style
  int width = 0;  // pen width (logical)
  int hatch = 0;
  // Kept as the caller gave it, palette reference included, and resolved against the drawing
  // context; the same pen can therefore give different colours in contexts with different
  // palettes.
  colorref color = 0;
  // In device pixels: select_clip_rgn copies it into the clip without passing it through the
  // mapping.
  win::Rect rect;  // a region's
  // Makes delete_object refuse the object, since its handle is remembered elsewhere and handed out
  // again.
  bool stock = false;
  // Shared with the memory context the bitmap is selected into, so what is drawn through that
  // context is at once what the bitmap holds.
  std::shared_ptr<Raster> bits;  // a bitmap's pixels
  bool mono = false;             // a bitmap of one bit a pixel
  std::vector<PaletteEntry> entries;  // a palette's
};

// The part of a context that save_dc copies and restore_dc puts back as one value. A field added
// here is saved without further work; the selected bitmap, the palette, the stretch mode and the
// dash position lie outside it and are not restored.
struct DcState {
  hfont font = 0;
  hpen pen = 0;
  hbrush brush = 0;
  colorref fg = 0x000000;
  colorref bg = 0xFFFFFF;
  int mode = OPAQUE;
  int mix = R2_COPYPEN;
  unsigned align = 0;
  int map_mode = MM_TEXT;
  // The window origin (logical) and the viewport origin (device): the logical point wo lands on
  // the device point vo.
  Point wo, vo;
  // The scale is ve over we on each axis, with the signs giving the direction. Both are used as
  // divisors, we on the way to device pixels and ve on the way back, so set_extent turns zeros
  // away.
  Size we{1, 1}, ve{1, 1};
  // While false the clip rectangle below is ignored and drawing is bounded by the raster or the
  // page alone.
  bool clipped = false;
  // Held in device pixels, so a later change of mapping leaves the clipped area where it was.
  win::Rect clip;  // device
  Point cp;        // the current position (logical)
};

struct Dc {
  // 0 for the screen, for memory contexts and for printers. Drawing calls that find no pixels
  // return whether this is 0: true for a context that has no window to draw in, false for one
  // whose window is gone.
  win::hwnd wnd = 0;
  bool is_memory = false;        // CreateCompatibleDC's
  int technology = DT_RASDISPLAY;
  // The pixels drawn on. They are shared with the bitmap object, so the two stay one image.
  std::shared_ptr<Raster> memory;  // a memory context's selected bitmap
  uint16_t bitmap = 0;             // its handle (0: the default one)
  bool mono = false;               // the selected bitmap is monochrome
  hpalette palette = 0;
  int stretch_mode = BLACKONWHITE;
  // A printer's: the page drawn in vectors (null between documents), the
  // printable area's corner on it, the resolution, and the routine asked
  // before each text.
  bool printer = false;
  // Lent by set_printer_page; nothing here destroys it. While it is null the printer drawings find
  // no page and draw nothing.
  cairo_t* page = nullptr;
  int page_x = 0, page_y = 0;
  // The fixed mapping modes and the printed dash and hatch lengths are computed from this, so a
  // printer's context needs its own value before a mapping mode is set.
  int dpi = kScreenDpi;
  bool (*before_text)(uint16_t) = nullptr;
  DcState st;
  std::vector<DcState> saved;
  // Counted in pixels along the line. mask_line moves it on and move_to sets it back to 0, so a
  // row of line_to calls continues one pattern round its corners.
  int dash = 0;  // where a styled pen's pattern stands
};

// All that the calls share. The tables are std::map, whose nodes do not move: a pointer from
// font_of, object_of or dc_of outlives additions and other deletions, and dies only when its own
// handle is erased.
struct State {
  std::map<hfont, Font> fonts;
  std::map<hgdiobj, Object> objects;
  std::map<hdc, Dc> dcs;
  // Fonts, contexts and other objects count up from different bases in steps of two. Fonts and
  // objects share one handle space for select_object and delete_object, which look among the fonts
  // first, so add_object also skips numbers held by fonts.
  hfont next_font = 0x2000;
  hgdiobj next_object = 0x6000;
  hdc next_dc = 0x3000;
  size_t log_limit = 0;
  bool log_fonts = false;
  std::vector<HeldPaint> held;
  // Filled at first request, 0 until then; the index is the one stock_font works out, not the
  // number the caller passes.
  hfont stock[4] = {};
  // Indexed directly by the stock number, from WHITE_BRUSH to NULL_PEN, and filled at first
  // request.
  hgdiobj stock_objects[9] = {};
  hpalette default_palette = 0;
};

State& state() {
  // A local static is built at the first call, so code that runs during start-up, before main, can
  // already use the tables.
  static State s;
  return s;
}

bool raster_face(const std::string& face) {
  // These names count in two places: resolve_face gives them cell metrics unless variable pitch is
  // asked for, and add_font reports them without the vector and TrueType bits. The comparison
  // ignores case.
  static const char* const kRaster[] = {"System", "Terminal", "Fixedsys", "Courier"};
  for (const char* r : kRaster)
    if (strcasecmp(face.c_str(), r) == 0) return true;
  return false;
}

// The face a font is drawn with and whether it is proportional.  The
// common faces map to their metric-compatible namesakes; another face is
// taken when installed; the rest fall back to DejaVu.  A face asked for
// fixed pitch, and a face found nowhere unless asked for variable pitch,
// keep cell metrics.
void resolve_face(const std::string& face, uint8_t pitch, std::string* family, bool* proportional) {
  struct Map {
    const char* face;
    const char* family;
    bool proportional;
  };
  // The last column is what the face is by nature; a request for fixed pitch still overrides it.
  // Arial asked for with FIXED_PITCH is drawn with Liberation Sans but laid out in cells.
  static const Map kMap[] = {{"Times New Roman", "Liberation Serif", true},
                             {"Times", "Liberation Serif", true},
                             {"Arial", "Liberation Sans", true},
                             {"Helvetica", "Liberation Sans", true},
                             {"Courier New", "Liberation Mono", false}};
  // The low two bits are the pitch; the rest of the byte is the font family, which plays no part
  // in the choice.
  const int asked = pitch & 3;
  for (const Map& m : kMap)
    if (strcasecmp(face.c_str(), m.face) == 0) {
      *proportional = m.proportional && asked != FIXED_PITCH;
      // A fixed-pitch font is looked up only when drawn in pixels, so
      // that making one (a printer's own font) loads no font library.
      bool mono = false;
      *family = !*proportional || gfx::face_installed(m.family, &mono) ? m.family
                : m.proportional                                       ? "DejaVu Sans"
                                                                       : "DejaVu Sans Mono";
      return;
    }
  // These need no search among the installed fonts. Fixedsys with the default pitch gives DejaVu
  // Sans Mono in cells, while the same name with VARIABLE_PITCH is switched to DejaVu Sans with
  // true advances just below.
  if (asked == FIXED_PITCH || raster_face(face) || face.empty()) {
    *proportional = false;
    *family = "DejaVu Sans Mono";
    if (asked == VARIABLE_PITCH) {
      *proportional = true;
      *family = "DejaVu Sans";
    }
    return;
  }
  bool mono = false;
  // An installed face is used under its own name, but keeps true advances only if it is not
  // monospaced and fixed pitch was not asked for; otherwise it is laid out in cells like the rest.
  if (gfx::face_installed(face.c_str(), &mono)) {
    *family = face;
    *proportional = !mono && asked != FIXED_PITCH;
    return;
  }
  *proportional = asked == VARIABLE_PITCH;
  *family = *proportional ? "DejaVu Sans" : "DejaVu Sans Mono";
}

const cairo_font_options_t* font_options() {
  // Built once and kept for the life of the program. Measuring and drawing share this one object,
  // so the advances found by advances() are those the glyphs are later drawn with.
  static cairo_font_options_t* o = [] {
    cairo_font_options_t* f = gfx::cairo().font_options_create();
    // Metrics scale with the size alone, so a text measures the same on
    // the screen and the printed page.
    gfx::cairo().font_options_set_hint_metrics(f, CAIRO_HINT_METRICS_OFF);
    gfx::cairo().font_options_set_hint_style(f, CAIRO_HINT_STYLE_NONE);
    // Grey smoothing rather than subpixel colour, so the edge pixels of black text on white stay
    // neutral grey.
    gfx::cairo().font_options_set_antialias(f, CAIRO_ANTIALIAS_GRAY);
    return f;
  }();
  return o;
}

cairo_font_face_t* face_of(Font& f) {
  // The face is looked up by name, slant and weight at the first use only, so a font that is made
  // but neither measured nor drawn costs nothing here. delete_font releases it.
  if (f.face == nullptr)
    f.face = gfx::cairo().toy_font_face_create(f.family.c_str(), f.italic ? CAIRO_FONT_SLANT_ITALIC
                                                                          : CAIRO_FONT_SLANT_NORMAL,
                                               f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  return f.face;
}

void set_font(cairo_t* cr, Font& f, double em) {
  // Measuring and drawing both come through here, which keeps face, size and options the same for
  // the two. The em is in the units of the context given: device pixels in this code.
  gfx::cairo().set_font_face(cr, face_of(f));
  gfx::cairo().set_font_size(cr, em);
  gfx::cairo().set_font_options(cr, font_options());
}

// A context over a one-pixel surface, for measuring.
cairo_t* scratch() {
  static cairo_t* cr = [] {
    cairo_surface_t* s = gfx::cairo().image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* c = gfx::cairo().create(s);
    // The context holds its own reference to the surface, so dropping ours here does not take it
    // away; the surface lives as long as the context, which is never destroyed.
    gfx::cairo().surface_destroy(s);
    return c;
  }();
  return cr;
}

std::string utf8_of(uint8_t c, uint8_t charset) {
  // Control characters and DEL are measured and drawn as a space, so a stray byte takes ordinary
  // room in the line and shows nothing.
  if (c < 0x20 || c == 0x7F) c = ' ';
  return cp::utf8(charset == OEM_CHARSET ? cp::oem_glyph(c) : cp::ansi_to_unicode(c));
}

// The advances of the 256 characters at an em (device pixels).
const std::array<double, 256>& advances(Font& f, double em) {
  // Sizes are told apart to 1/64 of a pixel: 16.004 times 64 is 1024.26 and shares the table of
  // 16. Without the rounding, tiny differences in a computed em would each add a table of 256
  // measurements.
  long key = std::lround(em * 64);
  auto it = f.advances.find(key);
  if (it != f.advances.end()) return it->second;
  std::array<double, 256> a{};
  cairo_t* cr = scratch();
  set_font(cr, f, em);
  for (int c = 0; c < 256; ++c) {
    cairo_text_extents_t te;
    // Each character is measured by itself, so a run's width is the plain sum of its advances with
    // no kerning; draw_glyphs places characters one by one to match.
    gfx::cairo().text_extents(cr, utf8_of(uint8_t(c), f.tm.charset).c_str(), &te);
    a[size_t(c)] = te.x_advance;
  }
  // The reference stays good while tables for other sizes are added, since map nodes do not move;
  // it goes when the font is deleted.
  return f.advances.emplace(key, a).first->second;
}

// True metrics of a proportional font at an em.
void true_metrics(Font& f, double em, TextMetrics* tm) {
  cairo_t* cr = scratch();
  set_font(cr, f, em);
  cairo_font_extents_t fe;
  gfx::cairo().font_extents(cr, &fe);
  // Ascent and descent are rounded first and the height is their sum, so the three agree. With
  // 14.3 and 3.4 the height is 14 + 3 = 17, where rounding the sum would give 18 and leave a row
  // belonging to neither.
  tm->ascent = int(std::lround(fe.ascent));
  tm->descent = int(std::lround(fe.descent));
  tm->height = tm->ascent + tm->descent;
  // The advance of a lower-case x stands for the average width. Only these five fields are
  // written; the caller's weight, charset and face stay as they were.
  tm->ave_char_width = int(std::lround(advances(f, em)['x']));
  tm->max_char_width = int(std::lround(fe.max_x_advance));
}

// Makes a font from the bytes of a LOGFONT. The face is settled first, since it decides how the
// size is read: a proportional font is measured by the drawing library, a cell font takes its
// numbers straight from height and width.
hfont add_font(const uint8_t* lf) {
  State& s = state();
  Font f;
  std::memcpy(f.lf, lf, logfont::BYTES);
  // One byte longer than the field and zeroed, so a name that fills the field without a terminator
  // still ends.
  char face_name[logfont::FACE_SIZE + 1] = {};
  std::memcpy(face_name, lf + logfont::FACE_NAME, logfont::FACE_SIZE);
  const std::string face = face_name;
  int height = logfont::HEIGHT.get(lf), width = logfont::WIDTH.get(lf);
  f.tm.charset = logfont::CHARSET.get(lf);
  f.tm.face = face;
  // A weight of 0 means no preference and is reported as FW_NORMAL. From 600 up the bold face is
  // drawn.
  f.tm.weight = logfont::WEIGHT.get(lf) == 0 ? int(FW_NORMAL) : int(logfont::WEIGHT.get(lf));
  f.tm.italic = logfont::ITALIC.get(lf) != 0;
  f.tm.underlined = logfont::UNDERLINE.get(lf) != 0;
  f.tm.struck_out = logfont::STRIKEOUT.get(lf) != 0;
  f.bold = f.tm.weight >= 600;
  f.italic = f.tm.italic;
  resolve_face(face, logfont::PITCH_AND_FAMILY.get(lf), &f.family, &f.proportional);
  // Without the drawing library nothing can be measured, so the font falls back to cell metrics
  // and still gets usable sizes.
  if (f.proportional && gfx::load_cairo() == nullptr) f.proportional = false;
  f.tm.drawn = f.family;
  if (f.proportional) {
    if (height < 0) {
      // A negative height is the em itself: -12 gives an em of 12, and the cell comes out somewhat
      // taller.
      f.em = -height;
    } else {
      // A positive height is the cell's: the em that gives that cell.
      TextMetrics unit;
      // Measured at an em of 100 to learn the ratio of cell to em. If that cell is 115 high, a
      // height of 16 gives an em of 16 * 100 / 115, about 13.9. A height of 0 counts as 16.
      true_metrics(f, 100, &unit);
      f.em = (height == 0 ? 16 : height) * 100.0 / std::max(1, unit.height);
    }
    true_metrics(f, f.em, &f.tm);
    // The bit named for fixed pitch is set here because the interface defines it the other way
    // round: set means variable pitch.
    f.tm.pitch_and_family = uint8_t(TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE);
  } else {
    if (height < 0) height = -height;
    if (height == 0) height = 16;
    if (width < 0) width = -width;
    // With no width given a cell is half as wide as high, rounded up: height 15 gives 8. The sign
    // of height and width has no meaning for a cell font and is dropped above.
    if (width == 0) width = (height + 1) / 2;
    f.tm.height = height;
    // Four fifths above the baseline: height 16 gives an ascent of 12 and, by subtraction, a
    // descent of 4, so the two add up to the height whatever the division dropped.
    f.tm.ascent = height * 4 / 5;
    f.tm.descent = height - f.tm.ascent;
    f.tm.ave_char_width = width;
    f.tm.max_char_width = width;
    // A raster face has neither the vector nor the TrueType bit; the
    // fixed-pitch bit clear means fixed pitch.
    f.tm.pitch_and_family = FF_MODERN | (raster_face(face) ? 0 : TMPF_VECTOR | TMPF_TRUETYPE);
  }
  hfont h = s.next_font;
  s.next_font = static_cast<hfont>(s.next_font + 2);
  // From here the table's copy owns the cairo face that measuring may have made; the local one is
  // left without duties.
  s.fonts[h] = std::move(f);
  return h;
}

Font* font_of(hfont f) {
  // 0 and unknown handles give null. The pointer is into the table and holds until that font is
  // deleted.
  auto it = state().fonts.find(f);
  return it == state().fonts.end() ? nullptr : &it->second;
}

const TextMetrics* metrics_of(hfont f) {
  // Serves as the test for "is this handle a font" in select_object and delete_object as well as
  // for reading the metrics.
  Font* p = font_of(f);
  return p ? &p->tm : nullptr;
}

Dc* dc_of(hdc dc) {
  // Code that calls out to a routine it was given, or plays a record, looks the context up again
  // afterwards instead of keeping the pointer, since the context may have been erased meanwhile.
  auto it = state().dcs.find(dc);
  return it == state().dcs.end() ? nullptr : &it->second;
}

Object* object_of(hgdiobj h) {
  auto it = state().objects.find(h);
  return it == state().objects.end() ? nullptr : &it->second;
}

// Stores a copy under the next free even number. Numbers in use by objects or fonts are stepped
// over, and after 0xFFFE counting starts again at 0x6000, so a handle is never 0.
hgdiobj add_object(const Object& o) {
  State& s = state();
  hgdiobj h = s.next_object;
  while (s.objects.count(h) || s.fonts.count(h)) h = static_cast<hgdiobj>(h >= 0xFFFE ? 0x6000 : h + 2);
  // Moved past the handle just given, so a deleted number is not handed out again at once; an old
  // handle kept by mistake then finds nothing rather than somebody else's object.
  s.next_object = static_cast<hgdiobj>(h >= 0xFFFE ? 0x6000 : h + 2);
  s.objects[h] = o;
  return h;
}

Font& dc_font(const Dc& d) {
  Font* f = font_of(d.st.font);
  // delete_font does not ask whether a context still uses the font, so the selected handle may be
  // dead. The system font steps in, and as a stock font it cannot be deleted, so the dereference
  // below has something to point at.
  if (!f) f = font_of(stock_font(SYSTEM_FONT));
  return *f;
}

// Sets one attribute of a context; its previous value, 0 for no context.
template <typename T>
T exchange_attribute(hdc dc, T DcState::*attribute, T value) {
  // The value is stored unchecked; setters that accept only certain values filter them before
  // calling.
  Dc* d = dc_of(dc);
  if (!d) return 0;
  T old = d->st.*attribute;
  d->st.*attribute = value;
  return old;
}

void log_call(Surface& s, DrawCall c) {
  // A limit of 0 means no logging. Otherwise the oldest calls are dropped until there is room:
  // with a limit of 100 the 101st call pushes out the first.
  size_t limit = state().log_limit;
  if (limit == 0) return;
  while (s.log.size() >= limit) s.log.pop_front();
  s.log.push_back(std::move(c));
}

// --- mapping ---

// Device coordinates are 16-bit, as on the system's own devices: a point
// mapped past them stops at their edge.
int device_clamp(double v) { return int(std::lround(std::clamp(v, -32768.0, 32767.0))); }
// Computed in double and rounded once, so no product overflows and no fraction is lost early. With
// 100 units to 96 pixels, x = 50 gives 48; on the y axis of the same mode the viewport extent is
// -96 and y = 50 gives -48.
int device_x(const DcState& st, int x) { return device_clamp(double(x - st.wo.x) * st.ve.cx / st.we.cx + st.vo.x); }
int device_y(const DcState& st, int y) { return device_clamp(double(y - st.wo.y) * st.ve.cy / st.we.cy + st.vo.y); }
// The inverse of device_x, rounded to the nearest unit. Where several units share a pixel, a round
// trip need not come back to the unit it started from.
int logical_x(const DcState& st, int x) {
  return int(std::lround(double(x - st.vo.x) * st.we.cx / st.ve.cx + st.wo.x));
}
int logical_y(const DcState& st, int y) {
  return int(std::lround(double(y - st.vo.y) * st.we.cy / st.ve.cy + st.wo.y));
}
// For lengths that have no direction, such as pen widths and advances: the sign of an extent turns
// an axis round but must not make a width negative.
double scale_x(const DcState& st) { return std::fabs(double(st.ve.cx) / st.we.cx); }
double scale_y(const DcState& st) { return std::fabs(double(st.ve.cy) / st.we.cy); }

// Both corners are mapped and then sorted, since in a mode with y upwards the logical top has the
// larger device y. Mapping corners instead of sizes makes rectangles that share a logical edge
// share the device edge too.
win::Rect device_rect(const DcState& st, int l, int t, int r, int b) {
  int x0 = device_x(st, l), x1 = device_x(st, r), y0 = device_y(st, t), y1 = device_y(st, b);
  return win::Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Isotropic extents: the viewport extent shrunk on the axis where it is
// the larger in proportion, keeping its sign.
void fit_isotropic(DcState& st) {
  if (st.map_mode != MM_ISOTROPIC) return;
  // Pixels per unit on each axis. With a window of 100 by 100 and a viewport of 200 by 100 these
  // are 2 and 1, so the viewport's width is cut to 1 * 100 = 100 and both axes end at 1.
  double sx = std::fabs(double(st.ve.cx) / st.we.cx), sy = std::fabs(double(st.ve.cy) / st.we.cy);
  if (sx > sy) {
    int cx = int(std::lround(sy * std::abs(st.we.cx)));
    st.ve.cx = st.ve.cx < 0 ? -cx : cx;
  } else if (sy > sx) {
    int cy = int(std::lround(sx * std::abs(st.we.cy)));
    st.ve.cy = st.ve.cy < 0 ? -cy : cy;
  }
  // Rounding can bring a small extent down to 0, which logical_x and logical_y would then divide
  // by.
  if (st.ve.cx == 0) st.ve.cx = 1;
  if (st.ve.cy == 0) st.ve.cy = 1;
}

// --- the raster of a window ---

win::detail::Window* window_of(const Dc& d) { return win::detail::find(d.wnd); }

// Draws a fixed-pitch run into a raster: each byte in its cell, the face
// fitted to the cell, and into the text layer.
void raster_cells_text(Raster& r, int x, int top, const TextMetrics& tm, const char* text, int n, colorref fg,
                       colorref bg, bool opaque, const win::Rect& clip);

// The way from cells to pixels. The first call makes the raster and from then on the window has
// one; later calls only bring it to the client area's present size. Calling this merely to look
// therefore changes how later fixed-pitch text and rectangles are drawn; raster_if_any avoids
// that.
Raster* raster_of(win::detail::Window& w) {
  int cx = 0, cy = 0;
  win::detail::client_size(w, &cx, &cy);
  if (!w.raster) {
    const Surface& s = w.surface;
    w.raster = std::make_shared<Raster>(cx, cy, rgb(255, 255, 255));
    Raster& r = *w.raster;
    // What the cells show is carried into the raster, once anything was
    // drawn on them; a window drawn in pixels from the start is white.
    for (int row = 0; row < (w.cells_drawn ? s.rows : 0); ++row)
      for (int col = 0; col < s.cols; ++col) {
        const Cell& c = s.at(row, col);
        for (int y = row * s.cell_height; y < std::min(cy, (row + 1) * s.cell_height); ++y)
          for (int x = col * s.cell_width; x < std::min(cx, (col + 1) * s.cell_width); ++x) r.put(x, y, c.bg);
      }
    // The cells know only their size, so metrics are made up for them with the ascent add_font
    // uses, four fifths of the height.
    TextMetrics tm;
    tm.height = s.cell_height;
    tm.ave_char_width = s.cell_width;
    tm.ascent = s.cell_height * 4 / 5;
    const win::Rect all{0, 0, cx, cy};
    // Characters come in a second pass, after every background is down; a glyph that reaches past
    // its cell is then not painted over by its neighbour's background. That is also why they are
    // drawn with opaque false.
    for (int row = 0; row < (w.cells_drawn ? s.rows : 0); ++row)
      for (int col = 0; col < s.cols; ++col) {
        const Cell& c = s.at(row, col);
        if (c.ch != ' ') {
          char ch = char(c.ch);
          raster_cells_text(r, col * s.cell_width, row * s.cell_height, tm, &ch, 1, c.fg, c.bg, false, all);
        }
      }
  } else if (w.raster->width() != cx || w.raster->height() != cy) {
    w.raster->resize(cx, cy);
  }
  return w.raster.get();
}

// Leaves a window that has only cells as it is. When there is a raster it still goes through
// raster_of, so the size is brought up to date before drawing.
Raster* raster_if_any(win::detail::Window& w) { return w.raster ? raster_of(w) : nullptr; }

// The clip in device pixels, inside the raster.
win::Rect clip_of(const Dc& d, const Raster& r) {
  // Starts from the raster's own bounds, so loops over the result stay inside the pixels even if
  // the selected clip is larger or lies partly outside.
  win::Rect c{0, 0, r.width(), r.height()};
  if (d.st.clipped) {
    c.left = std::max(c.left, d.st.clip.left);
    c.top = std::max(c.top, d.st.clip.top);
    c.right = std::min(c.right, d.st.clip.right);
    c.bottom = std::min(c.bottom, d.st.clip.bottom);
    // A clip that misses the raster would give a negative width; it is made empty instead, so
    // loops do nothing and a Mask built from it has size 0.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
  }
  return c;
}

// The pixels a drawing covers: what each takes.
enum : uint8_t { M_NONE = 0, M_PEN = 1, M_GAP = 2, M_BRUSH = 3 };

// Drawings mark pixels here first and apply() mixes them afterwards. A pixel touched by several
// segments or pen squares is thus mixed once; with an exclusive-or mix a second touch would undo
// the first.
struct Mask {
  win::Rect box;  // inside the clip
  std::vector<uint8_t> m;
  Mask(const win::Rect& clip, const win::Rect& bounds) {
    // Only the part of the bounds inside the clip is stored, which keeps the mask small and does
    // the clipping: what falls outside the box is dropped by set().
    box = win::Rect{std::max(clip.left, bounds.left), std::max(clip.top, bounds.top),
                    std::min(clip.right, bounds.right), std::min(clip.bottom, bounds.bottom)};
    if (box.right < box.left) box.right = box.left;
    if (box.bottom < box.top) box.bottom = box.top;
    m.assign(size_t(box.width()) * size_t(box.height()), M_NONE);
  }
  bool in(int x, int y) const { return x >= box.left && x < box.right && y >= box.top && y < box.bottom; }
  // The last mark wins. Points outside the box are ignored, so callers may pass positions that
  // were never clipped.
  void set(int x, int y, uint8_t v) {
    if (in(x, y)) m[size_t(y - box.top) * size_t(box.width()) + size_t(x - box.left)] = v;
  }
  // Unlike set() this does not check: x and y must lie in the box, as they do in apply(), which
  // walks the box itself.
  uint8_t get(int x, int y) const { return m[size_t(y - box.top) * size_t(box.width()) + size_t(x - box.left)]; }
  // x1 is left out, as with the right edge of a rectangle.
  void span(int x0, int x1, int y, uint8_t v) {
    for (int x = std::max(x0, box.left); x < std::min(x1, box.right); ++x) set(x, y, v);
  }
};

// A mix of the pen (or brush) colour p over the pixel d.
uint32_t mix2(int mix, uint32_t p, uint32_t d) {
  // The mix number less one is a truth table with a bit for each pair of pen and screen bits, pen
  // counting 2 and screen 1. R2_COPYPEN is 13: 12 has bits 2 and 3 set, the cases where the pen is
  // 1. R2_XORPEN is 7: 6 has bits 1 and 2 set, where exactly one is 1.
  const int table = mix - 1;
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i)
    if (table >> i & 1) out |= (i & 2 ? p : ~p) & (i & 1 ? d : ~d);
  // The inversions set the byte above the colour as well; it is cut off here.
  return out & 0xFFFFFF;
}

// Whether a hatch brush sets the pixel (x, y): 8 by 8 patterns from the
// device origin.
bool hatched(int hatch, int x, int y) {
  // Taking the low three bits also works for negative positions, so the pattern runs on without a
  // jump across the origin. Because it hangs on device positions, neighbouring shapes with the
  // same hatch join up.
  const int xm = x & 7, ym = y & 7;
  switch (hatch) {
    case HS_HORIZONTAL: return ym == 0;
    case HS_VERTICAL: return xm == 0;
    case HS_FDIAGONAL: return ((xm - ym) & 7) == 0;
    case HS_BDIAGONAL: return ((xm + ym) & 7) == 7;
    case HS_CROSS: return xm == 0 || ym == 0;
    case HS_DIAGCROSS: return ((xm - ym) & 7) == 0 || ((xm + ym) & 7) == 7;
    default: return false;
  }
}

// The colour of a brush at a pixel; false where it leaves the pixel.
bool brush_color(const Object& b, const DcState& st, int x, int y, colorref* c) {
  // A false return leaves *c unwritten. Callers decide what that means: apply() skips the pixel,
  // pat_blt takes the pixel's own colour, blit takes 0.
  if (b.style == BS_NULL) return false;
  if (b.style == BS_HATCHED) {
    if (hatched(b.hatch, x, y)) {
      *c = b.color;
      return true;
    }
    // Between the hatch lines the background mode decides: transparent leaves the pixel, opaque
    // gives the background colour.
    if (st.mode == TRANSPARENT) return false;
    *c = st.bg;
    return true;
  }
  *c = b.color;
  return true;
}

// Turns the marks into pixels. The mask says which of pen, gap or brush a pixel takes, the colour
// is resolved against the context's palette, and the mix combines it with what is there. Pass a
// null brush when only lines were marked.
void apply(Raster& r, const Mask& m, const Dc& d, const Object* brush) {
  const Object* pen = object_of(d.st.pen);
  for (int y = m.box.top; y < m.box.bottom; ++y)
    for (int x = m.box.left; x < m.box.right; ++x) {
      uint8_t v = m.get(x, y);
      if (v == M_NONE) continue;
      colorref c = 0;
      if (v == M_PEN) c = pen ? pen->color : 0;
      else if (v == M_GAP) c = d.st.bg;
      else if (!brush || !brush_color(*brush, d.st, x, y, &c)) continue;
      r.put(x, y, ref_of(mix2(d.st.mix, word_of(resolve(d, c)), word_of(r.get(x, y)))));
    }
  r.end_draw();
}

// The pen's width in device pixels (0 for the null pen).
int pen_width(const Dc& d) {
  const Object* p = object_of(d.st.pen);
  if (!p || p->style == PS_NULL) return 0;
  // Widths 0 and 1 mean one pixel at whatever scale. Wider pens follow the x scale but stay at
  // least one pixel: width 10 at 96 pixels to 254 units is 3.78, so 4; width 2 is 0.76, so 1.
  if (p->width <= 1) return 1;
  return std::max(1, int(std::lround(p->width * scale_x(d.st))));
}

// Whether a styled pen's pattern is on at a step (pixels).
bool pattern_on(int style, int step, bool* gap) {
  // Lengths in pixels, drawn and left out by turns, so an odd place in the list is a gap.
  static const int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const int* p = nullptr;
  int n = 0;
  switch (style) {
    case PS_DASH: p = kDash, n = 2; break;
    case PS_DOT: p = kDot, n = 2; break;
    case PS_DASHDOT: p = kDashDot, n = 4; break;
    case PS_DASHDOTDOT: p = kDashDotDot, n = 6; break;
    default: *gap = false; return true;
  }
  int total = 0;
  for (int i = 0; i < n; ++i) total += p[i];
  // The step is brought into one period and walked through the list. For PS_DASH step 20 lies past
  // the 18 drawn pixels, leaving 2, which is inside the 6 of the gap, so *gap is set and the
  // answer is false.
  int at = step % total;
  for (int i = 0; i < n; ++i) {
    if (at < p[i]) {
      *gap = i % 2 == 1;
      return !*gap;
    }
    at -= p[i];
  }
  *gap = false;
  return true;
}

// A line from (x0, y0) to (x1, y1) in device pixels, its last point left
// out, into the mask with the pen.
void mask_line(Mask& m, Dc& d, int x0, int y0, int x1, int y1) {
  // Walks from point to point one pixel at a time, marking a pixel or, for a wide pen, a square of
  // the pen's width. The walk stops on reaching the end, so the end point is not marked and a line
  // of no length marks nothing.
  const Object* pen = object_of(d.st.pen);
  const int w = pen_width(d);
  if (w == 0) return;
  // Patterns apply to one-pixel pens; a wide pen is drawn solid whatever its style.
  const bool styled = w == 1 && pen && pen->style >= PS_DASH && pen->style <= PS_DASHDOTDOT;
  // dy is kept negative so that a single error term serves both axes. From (0, 0) to (3, 1): dx =
  // 3, dy = -1, err = 2; the walk marks (0, 0), (1, 0) and (2, 1) and ends at (3, 1).
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (x != x1 || y != y1) {
    if (w == 1) {
      uint8_t v = M_PEN;
      if (styled) {
        bool gap = false;
        // In a gap an opaque context marks the pixel for the background colour, while a
        // transparent one leaves it out. The position in the pattern moves on either way, and also
        // for pixels outside the clip, so clipping does not shift the dashes.
        v = pattern_on(pen->style, d.dash, &gap) ? M_PEN : d.st.mode == OPAQUE ? M_GAP : M_NONE;
        ++d.dash;
      }
      if (v != M_NONE) m.set(x, y, v);
    } else {
      // The square is centred as far as whole pixels allow: a width of 4 at x = 10 covers 8 to 11.
      const int l = x - w / 2, t = y - w / 2;
      // Once a square covers the whole box further steps can add nothing. Stopping here spares a
      // very wide pen from filling the same box again at each step of a long line.
      if (l <= m.box.left && t <= m.box.top && l + w >= m.box.right && t + w >= m.box.bottom) {
        // One square covers all that can be drawn.
        for (int yy = m.box.top; yy < m.box.bottom; ++yy) m.span(m.box.left, m.box.right, yy, M_PEN);
        return;
      }
      for (int yy = std::max(t, m.box.top); yy < std::min(t + w, m.box.bottom); ++yy) m.span(l, l + w, yy, M_PEN);
    }
    int e2 = 2 * err;
    // Both tests use the e2 taken before either change, so one step can move along x and y
    // together, which is how diagonals come out connected.
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// The pen's full width is added on each side, more than its half needs, and one more at the right
// and bottom because those edges are left out of a rectangle.
win::Rect line_bounds(int x0, int y0, int x1, int y1, int w) {
  return win::Rect{std::min(x0, x1) - w, std::min(y0, y1) - w, std::max(x0, x1) + w + 1, std::max(y0, y1) + w + 1};
}

bool inside_ellipse(int x, int y, double cx, double cy, double a, double b) {
  // An inset as large as the radius leaves no inside. draw_shape relies on this: with a pen wider
  // than the shape, every pixel of the shape then counts as outline.
  if (a <= 0 || b <= 0) return false;
  // The middle of the pixel is tested, not its corner, which keeps the shape symmetrical in its
  // box.
  double u = (x + 0.5 - cx) / a, v = (y + 0.5 - cy) / b;
  return u * u + v * v <= 1.0;
}

// Whether the pixel (x, y) lies inside a rectangle with rounded corners
// (corner radii rw, rh; 0 for square corners).
bool inside_round_rect(int x, int y, double l, double t, double r, double b, double rw, double rh) {
  if (r <= l || b <= t) return false;
  const double px = x + 0.5, py = y + 0.5;
  if (px < l || px > r || py < t || py > b) return false;
  // Radii larger than half a side are cut to it, so opposite corners meet at most; a very round
  // rectangle turns into an ellipse.
  rw = std::min(rw, (r - l) / 2);
  rh = std::min(rh, (b - t) / 2);
  if (rw <= 0 || rh <= 0) return true;
  // For a pixel in a corner's square this is the centre of that corner's arc; elsewhere it is the
  // pixel's own position. With l = 0, r = 20 and a radius of 5, px = 2.5 gives 5 while px = 10.5
  // gives 10.5, and a match on either axis means the pixel is off the corners.
  double cx = px < l + rw ? l + rw : px > r - rw ? r - rw : px;
  double cy = py < t + rh ? t + rh : py > b - rh ? b - rh : py;
  if (cx == px || cy == py) return true;
  double u = (px - cx) / rw, v = (py - cy) / rh;
  return u * u + v * v <= 1.0;
}

// Where a context draws: a memory context's bitmap, a window's raster
// (made now), or nothing (the screen).
Raster* pixels_of(Dc& d, win::detail::Window* w) {
  // Null means there is nothing to draw on: the screen, a printer, a window that is gone, or a
  // memory context left without pixels. Printer calls must branch off before this. For a live
  // window it also makes the raster, so the window no longer draws rectangles as cells.
  if (d.is_memory) return d.memory.get();
  return w ? raster_of(*w) : nullptr;
}

void bump(win::detail::Window* w) {
  // Marks a window's surface as changed for the drawings that are not logged. Memory contexts have
  // no window, and null is accepted for them.
  if (w) ++w->surface.generation;
}

Dc* drawing_dc(hdc dc, win::detail::Window** w) {
  // Leaves *w untouched when the context is unknown, so callers set it to null beforehand.
  Dc* d = dc_of(dc);
  if (!d) return nullptr;
  *w = window_of(*d);
  return d;
}

}  // namespace

namespace {

void set_source(cairo_t* cr, colorref c) {
  // Takes a plain colour: a palette reference has to be resolved before it gets here.
  gfx::cairo().set_source_rgb(cr, red(c) / 255.0, green(c) / 255.0, blue(c) / 255.0);
}

void fill_pixels(Raster& r, const win::Rect& box, const win::Rect& clip, colorref c) {
  // Overwrites without regard to the context's mix; used where a drawing replaces pixels, as a
  // text background or a filled rectangle does.
  for (int y = std::max(box.top, clip.top); y < std::min(box.bottom, clip.bottom); ++y)
    for (int x = std::max(box.left, clip.left); x < std::min(box.right, clip.right); ++x) r.put(x, y, c);
}

// Puts a run's characters into the text layer: each in the cell of its
// origin (its left edge at the middle of its line), or the next cell
// when one before it took that one.
void layer_text(Raster& r, const std::vector<int>& origins, int top, int height, const char* text, int n,
                colorref fg, colorref bg, bool opaque, const win::Rect& clip) {
  // A line of text may overlap two rows of the text layer; it goes into the one its middle falls
  // in.
  const int mid = top + height / 2;
  if (mid < clip.top || mid >= clip.bottom || mid < 0) return;
  const int row = mid / detail::kProjHeight;
  if (row >= r.rows()) return;
  int last = -1;
  for (int i = 0; i < n; ++i) {
    // A character whose left edge is clipped away is not recorded, even if part of it still shows
    // in pixels.
    if (origins[size_t(i)] < clip.left || origins[size_t(i)] >= clip.right) continue;
    // Narrow letters can start in the same cell. If cells were 8 wide, origins 0, 5 and 10 would
    // name cells 0, 0 and 1; keeping each past the one before gives 0, 1 and 2, so no letter is
    // lost from the text that is read back.
    int col = std::max(origins[size_t(i)] >= 0 ? origins[size_t(i)] / detail::kProjWidth : -1, last + 1);
    if (col < 0 || col >= r.cols()) continue;
    last = col;
    detail::TextCell& t = r.text(row, col);
    uint8_t ch = uint8_t(text[i]);
    t.cell.ch = ch < 0x20 ? uint8_t(' ') : ch;
    t.cell.fg = fg;
    const int px = std::min(r.width() - 1, col * detail::kProjWidth + detail::kProjWidth / 2);
    // For transparent text the background is read from the raster near the top middle of the cell.
    // This has to happen before the glyphs are drawn, or a stroke of the letter could be taken for
    // the background; the limits keep the probe inside when the last cell is cut off.
    t.cell.bg = opaque ? bg : r.get(px, std::min(r.height() - 1, row * detail::kProjHeight + 1));
    t.glyph = true;
  }
}

// Draws glyphs at their origins on the baseline, clipped.
void draw_glyphs(cairo_t* cr, const std::vector<double>& xs, double baseline, const char* text, int n,
                 uint8_t charset) {
  // Reads the face and size set on the context, so set_font must come first.
  cairo_scaled_font_t* sf = gfx::cairo().get_scaled_font(cr);
  std::vector<cairo_glyph_t> glyphs;
  for (int i = 0; i < n; ++i) {
    std::string u = utf8_of(uint8_t(text[i]), charset);
    cairo_glyph_t* g = nullptr;
    int count = 0;
    // Characters are converted one at a time at position 0 and then moved to their own x. The
    // library thus has no say in the spacing, and the text takes exactly the advances the caller
    // worked out.
    if (gfx::cairo().scaled_font_text_to_glyphs(sf, 0, 0, u.c_str(), int(u.size()), &g, &count, nullptr, nullptr,
                                                nullptr) == CAIRO_STATUS_SUCCESS) {
      for (int k = 0; k < count; ++k) {
        cairo_glyph_t glyph = g[k];
        glyph.x += xs[size_t(i)];
        glyph.y += baseline;
        glyphs.push_back(glyph);
      }
    }
    // Reached after a failure too; freeing a null list is allowed.
    gfx::cairo().glyph_free(g);
  }
  // One call for the whole run, and none for an empty one.
  if (!glyphs.empty()) gfx::cairo().show_glyphs(cr, glyphs.data(), int(glyphs.size()));
}

// Null when the raster offers no surface to draw on; end_text is then not to be called. The clip
// is set here so the glyph code need not test pixels.
cairo_t* begin_text(Raster& r, const win::Rect& clip) {
  cairo_surface_t* s = r.begin_draw();
  if (s == nullptr) return nullptr;
  cairo_t* cr = gfx::cairo().create(s);
  gfx::cairo().rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
  gfx::cairo().clip(cr);
  return cr;
}

void end_text(Raster& r, cairo_t* cr) {
  // The context goes first, so that nothing still refers to the surface through it when the raster
  // closes the drawing.
  gfx::cairo().destroy(cr);
  r.end_draw();
}

// The face fixed-pitch text is drawn with on a raster.
Font& cell_face() {
  // Made once, at the first cell text drawn in pixels. Only its face matters: the callers work out
  // an em that fits their own cell, so the height left at 0 is of no account.
  static hfont h = [] {
    uint8_t lf[logfont::BYTES] = {};
    logfont::PITCH_AND_FAMILY.set(lf, FIXED_PITCH);
    std::memcpy(lf + logfont::FACE_NAME, "Courier New", 11);
    return create_font(lf);
  }();
  return *font_of(h);
}

}  // namespace

namespace {

void raster_cells_text(Raster& r, int x, int top, const TextMetrics& tm, const char* text, int n, colorref fg,
                       colorref bg, bool opaque, const win::Rect& clip) {
  const int cw = tm.ave_char_width;
  // The order matters here: background first, then the text layer, which may read the background
  // back, and the glyphs last on top.
  if (opaque) fill_pixels(r, win::Rect{x, top, x + n * cw, top + tm.height}, clip, bg);
  std::vector<int> origins;
  std::vector<double> xs;
  for (int i = 0; i < n; ++i) origins.push_back(x + i * cw), xs.push_back(x + double(i) * cw);
  layer_text(r, origins, top, tm.height, text, n, fg, bg, opaque, clip);
  if (cairo_t* cr = begin_text(r, clip)) {
    Font& f = cell_face();
    // The face is fitted to the cell: it advances by the cell width and
    // its em is no taller than the cell.
    double adv = advances(f, 1.0)['M'];
    set_font(cr, f, std::min(cw / (adv > 0 ? adv : 0.6), double(tm.height)));
    set_source(cr, fg);
    draw_glyphs(cr, xs, top + tm.ascent, text, n, tm.charset);
    end_text(r, cr);
  } else {
    r.end_draw();
  }
}

// The device advances of a run: the font's own, or the dx array's.
std::vector<double> run_advances(Dc& d, Font& f, const char* text, int n, const int16_t* dx) {
  std::vector<double> a(size_t(n), 0.0);
  const double sx = scale_x(d.st);
  // Spacing given by the caller is in logical units and is scaled. A proportional font is measured
  // at its device size instead, since scaling rounded logical widths would lose the fractions.
  if (dx) {
    for (int i = 0; i < n; ++i) a[size_t(i)] = dx[i] * sx;
  } else if (f.proportional) {
    const std::array<double, 256>& adv = advances(f, f.em * scale_y(d.st));
    for (int i = 0; i < n; ++i) a[size_t(i)] = adv[uint8_t(text[i])];
  } else {
    for (int i = 0; i < n; ++i) a[size_t(i)] = f.tm.ave_char_width * sx;
  }
  // Left unrounded: callers add the values up and round each position, so errors do not pile up
  // along the run. Advances of 7.4 put the fourth character at 22.2, so at 22; whole pixels of 7
  // would give 21.
  return a;
}

// The device metrics of the DC's font.
TextMetrics device_metrics(const Dc& d, Font& f) {
  TextMetrics tm = f.tm;
  const double sy = scale_y(d.st);
  if (f.proportional && sy != 1.0) {
    // Measured afresh at the scaled em, so the rounding is done once on the true size. Cell fonts
    // have no outline to measure and are scaled below by arithmetic.
    true_metrics(f, f.em * sy, &tm);
  } else if (sy != 1.0) {
    tm.height = int(std::lround(tm.height * sy));
    tm.ascent = int(std::lround(tm.ascent * sy));
    tm.descent = tm.height - tm.ascent;
    tm.ave_char_width = int(std::lround(tm.ave_char_width * scale_x(d.st)));
    tm.max_char_width = tm.ave_char_width;
  }
  return tm;
}

// The text output of TextOut and ExtTextOut.
bool output_text(hdc dc, int x, int y, unsigned options, const win::Rect* rect, const char* text, int n,
                 const int16_t* dx) {
  // The text path: position and advances are worked out in device pixels, the current position is
  // moved, alignment shifts the corner, and then the run goes to the printer's page, to the
  // window's cells, to a raster, or to cells and raster both.
  Dc* d = dc_of(dc);
  if (!d || text == nullptr || n < 0) return false;
  win::detail::Window* w = window_of(*d);
  // Resolved once here; what is drawn and what is logged are plain colours.
  const colorref fg = resolve(*d, d->st.fg), bg = resolve(*d, d->st.bg);
  if ((d->st.align & TA_UPDATECP) != 0) x = d->st.cp.x, y = d->st.cp.y;
  Font& f = dc_font(*d);
  const TextMetrics tm = device_metrics(*d, f);
  const std::vector<double> adv = run_advances(*d, f, text, n, dx);
  double total = 0;
  for (double a : adv) total += a;
  const int extent = int(std::lround(total));
  // The move is in logical units and happens before it is known whether there is anything to draw
  // on, so a screen context keeps a correct position too. Centred text leaves it where it was.
  if ((d->st.align & TA_UPDATECP) != 0) {
    const int logical = int(std::lround(total / scale_x(d->st)));
    const unsigned h = d->st.align & TA_CENTER;
    if (h == TA_LEFT) d->st.cp.x += logical;
    else if (h == TA_RIGHT) d->st.cp.x -= logical;
  }
  if (!w && !d->is_memory && !d->printer) return d->wnd == 0;  // the screen draws nowhere
  int left = device_x(d->st, x), top = device_y(d->st, y);
  // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask for the horizontal choice,
  // and TA_BASELINE likewise for the vertical one. The shift is made in device pixels, after
  // mapping, and is thus the same in modes with y upwards.
  switch (d->st.align & TA_CENTER) {
    case TA_RIGHT: left -= extent; break;
    case TA_CENTER: left -= extent / 2; break;
    default: break;
  }
  switch (d->st.align & TA_BASELINE) {
    case TA_BASELINE: top -= tm.ascent; break;
    case TA_BOTTOM: top -= tm.height; break;
    default: break;
  }
  win::Rect box;
  if (rect) box = device_rect(d->st, rect->left, rect->top, rect->right, rect->bottom);
  const bool opaque_box = rect && (options & ETO_OPAQUE);
  const bool clipped = rect && (options & ETO_CLIPPED);
  if (d->printer) {
    // The abort routine may stop the document before the text.
    if (d->before_text && !d->before_text(dc)) return false;
    // The routine just called may have ended the document and detached the context, so the pointer
    // is fetched anew before it is used.
    d = dc_of(dc);
    if (!d) return false;
    vtext(*d, f, tm, left, top, adv, text, n, fg, bg, rect ? &box : nullptr, opaque_box, clipped);
    return true;
  }
  Surface scratch_surface;
  Surface& s = w ? w->surface : scratch_surface;
  // Proportional text cannot be shown in cells, so it makes the window's raster if there is none.
  // Fixed-pitch text writes to a raster only when the window already has one.
  Raster* r = d->is_memory ? d->memory.get() : f.proportional ? raster_of(*w) : raster_if_any(*w);

  if (!f.proportional && w) {
    // The cells.
    if (s.cell_width != tm.ave_char_width || s.cell_height != tm.height)
      win::detail::fit_surface(*w, tm.ave_char_width, tm.height);
    if (opaque_box) {
      // The box is widened to whole cells: 10 to 30 in cells 8 wide covers columns 1 to 3, from 10
      // / 8 up to but not including (30 + 7) / 8 = 4.
      for (int row = std::max(0, box.top / s.cell_height); row < std::min(s.rows, (box.bottom + s.cell_height - 1) / s.cell_height); ++row)
        for (int col = std::max(0, box.left / s.cell_width); col < std::min(s.cols, (box.right + s.cell_width - 1) / s.cell_width); ++col) {
          Cell& c = s.cells[size_t(row * s.cols + col)];
          c.ch = ' ';
          c.bg = bg;
        }
    }
    // The row of the text's top edge. Text that starts above the surface gets -1 and is left out,
    // where plain division would pull it into row 0.
    int row = top >= 0 ? top / s.cell_height : -1;
    double at = left;
    if (row >= 0 && row < s.rows) {
      for (int i = 0; i < n; ++i) {
        const int px = int(std::lround(at));
        at += adv[size_t(i)];
        // Rounds down for negative positions: -3 in cells 8 wide gives (-3 - 8 + 1) / 8 = -1,
        // which is skipped, whereas -3 / 8 would be 0 and put the character in the first column.
        int col = px >= 0 ? px / s.cell_width : (px - s.cell_width + 1) / s.cell_width;
        if (col < 0 || col >= s.cols) continue;
        // A cell cannot be cut, so with clipping asked for a character that does not fit the box
        // entirely is left out.
        if (clipped && (px < box.left || px + s.cell_width > box.right)) continue;
        Cell& c = s.cells[static_cast<size_t>(row * s.cols + col)];
        c.ch = static_cast<uint8_t>(text[i]);
        c.fg = fg;
        if (d->st.mode == OPAQUE) c.bg = bg;
      }
    }
    ++s.text_outs;
    // Tells raster_of that the cells hold something to carry over if this window is later drawn in
    // pixels.
    w->cells_drawn = true;
  }

  if (r) {
    win::Rect clip = clip_of(*d, *r);
    if (opaque_box) {
      // The box is filled under the clip as it stood, before the clip is narrowed to the same box,
      // and the text layer below it is emptied so that old characters are not read back.
      fill_pixels(*r, box, clip, bg);
      r->clear_text(box.left, box.top, box.right, box.bottom);
    }
    if (clipped) {
      clip.left = std::max(clip.left, box.left), clip.top = std::max(clip.top, box.top);
      clip.right = std::min(clip.right, box.right), clip.bottom = std::min(clip.bottom, box.bottom);
      if (clip.right < clip.left) clip.right = clip.left;
      if (clip.bottom < clip.top) clip.bottom = clip.top;
    }
    // Evenly spaced cell text has its own routine. With a spacing array the positions are uneven,
    // so fixed-pitch text then takes the same way as proportional text, with the face still fitted
    // to the cell.
    if (!f.proportional && !dx) {
      raster_cells_text(*r, left, top, tm, text, n, fg, bg, d->st.mode == OPAQUE, clip);
    } else {
      std::vector<int> origins;
      std::vector<double> xs;
      double at = left;
      for (int i = 0; i < n; ++i) {
        xs.push_back(at);
        origins.push_back(int(std::lround(at)));
        at += adv[size_t(i)];
      }
      const bool opaque = d->st.mode == OPAQUE;
      if (opaque) fill_pixels(*r, win::Rect{left, top, left + extent, top + tm.height}, clip, bg);
      layer_text(*r, origins, top, tm.height, text, n, fg, bg, opaque, clip);
      if (cairo_t* cr = begin_text(*r, clip)) {
        Font& face = f.proportional ? f : cell_face();
        double em = f.proportional ? f.em * scale_y(d->st) : std::min(double(tm.height), tm.ave_char_width / std::max(0.1, advances(face, 1.0)['M']));
        set_font(cr, face, em);
        set_source(cr, fg);
        draw_glyphs(cr, xs, top + tm.ascent, text, n, f.tm.charset);
        end_text(*r, cr);
      }
    }
    // Underline and strike-out: rules as long as the run, in fixed-pitch
    // and proportional fonts alike.
    const int thick = std::max(1, tm.height / 16);
    if (f.tm.underlined)
      fill_pixels(*r, win::Rect{left, top + tm.ascent + 1, left + extent, top + tm.ascent + 1 + thick}, clip, fg);
    if (f.tm.struck_out) {
      // A third of the ascent above the baseline: with an ascent of 12 the rule lies 8 pixels
      // below the top of the text.
      const int at_y = top + tm.ascent - tm.ascent / 3;
      fill_pixels(*r, win::Rect{left, at_y, left + extent, at_y + thick}, clip, fg);
    }
    // Fixed-pitch text in a window was counted when its cells were written.
    if (f.proportional) ++s.text_outs;
  }
  ++s.generation;
  if (state().log_limit == 0) return true;
  DrawCall call;
  call.kind = DrawCall::TEXT;
  // The position is the logical one, already replaced by the current position when the alignment
  // asked for that.
  call.x = x;
  call.y = y;
  call.text.assign(text, static_cast<size_t>(n));
  call.fg = fg;
  call.bg = bg;
  log_call(s, std::move(call));
  return true;
}

}  // namespace


// --- fonts ---

hfont create_font(const uint8_t* lf) {
  if (lf == nullptr) return 0;
  return add_font(lf);
}

bool delete_font(hfont f) {
  State& s = state();
  // A stock font's handle stays in State::stock and would be given out again after its font was
  // gone.
  for (hfont st : s.stock)
    if (st == f) return false;
  Font* p = font_of(f);
  if (!p) return false;
  // The face exists only if the font was measured or drawn. Whether a context still has the font
  // selected is not asked here but in delete_object; dc_font copes with a missing one.
  if (p->face) gfx::cairo().font_face_destroy(p->face);
  s.fonts.erase(f);
  return true;
}

hfont stock_font(int which) {
  State& s = state();
  // Any number other than the three named ones means the system font, place 2 in the table.
  int i = which == OEM_FIXED_FONT ? 0 : which == ANSI_FIXED_FONT ? 1 : which == ANSI_VAR_FONT ? 3 : 2;
  if (s.stock[i] == 0) {
    static const char* const kFaces[] = {"Terminal", "Courier", "System", "Arial"};
    uint8_t lf[logfont::BYTES] = {};
    logfont::HEIGHT.set(lf, 16);
    // The three cell fonts are 8 by 16. Place 3, Arial, leaves the width open and asks for
    // variable pitch, so its widths come from the face.
    logfont::WIDTH.set(lf, i == 3 ? 0 : 8);
    logfont::CHARSET.set(lf, i == 0 ? OEM_CHARSET : ANSI_CHARSET);
    logfont::PITCH_AND_FAMILY.set(lf, i == 3 ? VARIABLE_PITCH : FIXED_PITCH);
    // The terminator is not copied; the array was zeroed, and these names are shorter than the
    // field.
    std::memcpy(lf + logfont::FACE_NAME, kFaces[i], std::strlen(kFaces[i]));
    s.stock[i] = add_font(lf);
    // The system's own faces report as they always did: fixed pitch is the
    // bit clear.
    if (i != 3) font_of(s.stock[i])->tm.pitch_and_family = FF_MODERN;
  }
  return s.stock[i];
}

// With out null this only tells whether the font exists.
bool font_metrics(hfont f, TextMetrics* out) {
  const TextMetrics* tm = metrics_of(f);
  if (!tm) return false;
  if (out) *out = *tm;
  return true;
}

// --- contexts ---

hdc get_dc(win::hwnd wnd) {
  // Window 0 asks for the screen. Each call makes a new context with default attributes; nothing
  // is carried over from an earlier one of the same window.
  if (wnd != 0 && !win::is_window(wnd)) return 0;
  State& s = state();
  // Handles run from 0x3000 to 0xFFFE and start again: a handle never
  // wraps round to 0, which would read as a failure.
  hdc h = s.next_dc;
  // The number is moved on before it is tested, so the first handle given is 0x3002. Handles still
  // open are stepped over when the count comes round again.
  do h = static_cast<hdc>(h >= 0xFFFE || h < 0x3000 ? 0x3000 : h + 2);
  while (s.dcs.count(h));
  s.next_dc = h;
  Dc d;
  d.wnd = wnd;
  // A new context has live handles selected from the start, so drawing code meets a real font, pen
  // and brush even if nothing was selected. Asking for them creates the stock objects the first
  // time.
  d.st.font = stock_font(SYSTEM_FONT);
  d.st.pen = stock_object(BLACK_PEN);
  d.st.brush = stock_object(WHITE_BRUSH);
  s.dcs[h] = d;
  return h;
}

// The saved states go with the context; objects selected into it stay and can be deleted
// afterwards. The result is false for an unknown handle.
bool release_dc(win::hwnd, hdc dc) { return state().dcs.erase(dc) != 0; }

hdc begin_paint(win::hwnd wnd, PaintInfo* ps) {
  if (!win::is_window(wnd)) return 0;
  win::Rect area;
  // The area has to be read before the window is validated, since that clears it. With nothing
  // marked for repainting the whole client area is given.
  if (!win::update_rect(wnd, &area)) area = win::client_rect(wnd);
  win::validate(wnd);
  // Hidden so that the painting does not cross the caret; end_paint shows it again, so the two
  // calls must be paired.
  win::hide_caret(wnd);
  hdc dc = get_dc(wnd);
  if (ps) *ps = PaintInfo{dc, area};
  return dc;
}

void end_paint(win::hwnd wnd, const PaintInfo& ps) {
  // The context ends here; its handle is of no use after the painting.
  release_dc(wnd, ps.dc);
  win::show_caret(wnd);
}

hfont select_font(hdc dc, hfont f) {
  Dc* d = dc_of(dc);
  // A handle that is not a font leaves the old selection in place and gives 0, which is not a
  // font's handle, so the caller can tell.
  if (!d || !metrics_of(f)) return 0;
  hfont old = d->st.font;
  d->st.font = f;
  // When a test asks for it, the log keeps each font selected into a
  // window's context, so the test sees which fonts a drawing made and used.
  if (state().log_limit != 0 && state().log_fonts && d->wnd != 0)
    if (win::detail::Window* w = win::detail::find(d->wnd)) {
      DrawCall call;
      call.kind = DrawCall::FONT;
      call.x = f;
      if (const TextMetrics* tm = metrics_of(f)) {
        call.y = tm->height;
        call.text = tm->face;
      }
      log_call(w->surface, std::move(call));
    }
  return old;
}

// Stored as given. A palette reference is turned into a colour only when drawing, so it follows
// the palette selected at that time, and the old value returned is again the reference.
colorref set_text_color(hdc dc, colorref c) { return exchange_attribute(dc, &DcState::fg, c); }
colorref set_bk_color(hdc dc, colorref c) { return exchange_attribute(dc, &DcState::bg, c); }
colorref text_color(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.fg : 0;
}
colorref bk_color(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.bg : 0;
}

int set_bk_mode(hdc dc, int mode) {
  // Whatever is not TRANSPARENT counts as OPAQUE, so the drawing code needs to tell only two cases
  // apart. Both are non-zero, which leaves 0 to mean no such context.
  return exchange_attribute<int>(dc, &DcState::mode, mode == TRANSPARENT ? TRANSPARENT : OPAQUE);
}
int bk_mode(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.mode : 0;
}

int set_rop2(hdc dc, int mix) {
  // mix2 takes the number less one as a table of four bits, so only 1 to 16 make sense.
  if (mix < R2_BLACK || mix > R2_WHITE) return 0;
  return exchange_attribute<int>(dc, &DcState::mix, mix);
}
int rop2(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.mix : 0;
}

unsigned set_text_align(hdc dc, unsigned align) {
  // Bits that output_text does not look at are dropped, so they do not come back as the old value
  // either.
  return exchange_attribute<unsigned>(dc, &DcState::align, align & (TA_UPDATECP | TA_CENTER | TA_BASELINE));
}
unsigned text_align(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.align : 0;
}

bool text_metrics(hdc dc, TextMetrics* out) {
  Dc* d = dc_of(dc);
  if (!d) return false;
  Font& f = dc_font(*d);
  // Measured at the device size and then brought back to logical units. At two pixels a unit a
  // 16-unit cell font measures 32 pixels and is reported as 16; for a proportional font the result
  // keeps the rounding of the size it is drawn at.
  TextMetrics tm = device_metrics(*d, f);
  const double sx = scale_x(d->st), sy = scale_y(d->st);
  if (sx != 1.0 || sy != 1.0) {
    tm.height = int(std::lround(tm.height / sy));
    tm.ascent = int(std::lround(tm.ascent / sy));
    // Taken as the difference so that ascent and descent still add up to the height after each was
    // rounded.
    tm.descent = tm.height - tm.ascent;
    tm.ave_char_width = int(std::lround(tm.ave_char_width / sx));
    tm.max_char_width = int(std::lround(tm.max_char_width / sx));
  }
  if (out) *out = tm;
  return true;
}

int text_extent(hdc dc, const char* text, int n) {
  Dc* d = dc_of(dc);
  if (!d || text == nullptr || n <= 0) return 0;
  Font& f = dc_font(*d);
  // Cell text needs no measuring: the width is in logical units already. Proportional text is
  // measured at device size, summed, and rounded once, in line with how far output_text moves the
  // current position.
  if (!f.proportional) return n * f.tm.ave_char_width;
  double total = 0;
  for (double a : run_advances(*d, f, text, n, nullptr)) total += a;
  return int(std::lround(total / scale_x(d->st)));
}

// A false context answers as the screen.
int device_caps(hdc dc, int index) {
  const Dc* d = dc_of(dc);
  if (d && d->printer && index != TECHNOLOGY) {
    // The printer is asked first; an answer of 0 means it has none and the screen's follows.
    // TECHNOLOGY is left to the context, which also knows it for memory contexts made to match a
    // printer.
    if (int v = prn::device_caps(dc, index)) return v;
  }
  switch (index) {
    case DRIVERVERSION: return 0x300;
    case TECHNOLOGY: return d ? d->technology : DT_RASDISPLAY;
    case HORZRES: return win::system_metrics(win::SM_CXSCREEN);
    case VERTRES: return win::system_metrics(win::SM_CXSCREEN + 1);
    // Millimetres from pixels at 96 to the inch: 1920 pixels give 1920 * 25.4 / 96 = 508.
    case HORZSIZE: return int(std::lround(win::system_metrics(win::SM_CXSCREEN) * 25.4 / kScreenDpi));
    case VERTSIZE: return int(std::lround(win::system_metrics(win::SM_CXSCREEN + 1) * 25.4 / kScreenDpi));
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;  // more than a palette holds
    case NUMFONTS: return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return kScreenDpi;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    default: return 0;
  }
}

bool text_out(hdc dc, int x, int y, const char* text, int n) { return output_text(dc, x, y, 0, nullptr, text, n, nullptr); }

bool ext_text_out(hdc dc, int x, int y, unsigned options, const win::Rect* r, const char* text, int n,
                  const int16_t* dx) {
  // A call that only fills its rectangle may pass no text at all. output_text refuses a null
  // pointer, so an empty string stands in.
  if (text == nullptr && n == 0) text = "";
  return output_text(dc, x, y, options, r, text, n, dx);
}

// Fills with a plain colour, ignoring the selected brush and the mix. In a window both the cells
// and any raster are filled so that they agree: the cells in whole cells, the raster to the exact
// pixel within the clip.
bool fill_rect(hdc dc, const win::Rect& lr, colorref given) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (!d) return false;
  const colorref c = resolve(*d, given);
  const win::Rect r = device_rect(d->st, lr.left, lr.top, lr.right, lr.bottom);
  if (d->printer) {
    vfill(*d, r, c);
    return true;
  }
  if (d->is_memory) {
    if (d->memory) fill_pixels(*d->memory, r, clip_of(*d, *d->memory), c);
    return true;
  }
  if (!w) return d->wnd == 0;
  Surface& s = w->surface;
  if (!r.empty()) {
    w->cells_drawn = true;
    // First and last cell touched: a rectangle from 10 to 30 in cells 16 high covers rows 0 and 1,
    // since the last pixel, 29, lies in row 1.
    int r0 = std::max(0, r.top / s.cell_height), r1 = std::min(s.rows - 1, (r.bottom - 1) / s.cell_height);
    int c0 = std::max(0, r.left / s.cell_width), c1 = std::min(s.cols - 1, (r.right - 1) / s.cell_width);
    for (int row = r0; row <= r1; ++row)
      for (int col = c0; col <= c1; ++col) {
        Cell& cell = s.cells[static_cast<size_t>(row * s.cols + col)];
        cell.ch = ' ';
        cell.bg = c;
      }
    if (Raster* ras = raster_if_any(*w)) {
      fill_pixels(*ras, r, clip_of(*d, *ras), c);
      // The text layer is emptied as well, or projection() would still report characters that the
      // fill has covered.
      ras->clear_text(r.left, r.top, r.right, r.bottom);
    }
  }
  ++s.generation;
  if (state().log_limit == 0) return true;
  DrawCall call;
  call.kind = DrawCall::FILL;
  call.rect = lr;
  call.bg = c;
  log_call(s, std::move(call));
  return true;
}

namespace {

// Whether a context draws a rectangle as cells: the default pen and
// brush, one logical unit a pixel from the corner, the copy mix, and no
// raster yet.
bool cell_rectangle(const Dc& d, const win::detail::Window& w) {
  const DcState& st = d.st;
  return !w.raster && st.pen == stock_object(BLACK_PEN) && st.brush == stock_object(WHITE_BRUSH) &&
         st.mix == R2_COPYPEN && st.map_mode == MM_TEXT && st.wo == Point{} && st.vo == Point{} && !st.clipped;
}

void note_shape(win::detail::Window* w, DrawCall::Kind kind, const win::Rect& r) {
  // Null for a memory context, which has no surface to count or log on. The rectangle is logged in
  // logical units as the caller gave it.
  if (!w) return;
  Surface& s = w->surface;
  ++s.generation;
  if (state().log_limit == 0) return;
  DrawCall call;
  call.kind = kind;
  call.rect = r;
  log_call(s, std::move(call));
}

// Draws a rectangle, an ellipse or a rounded rectangle in pixels: the
// brush inside the pen, the pen round the inside edge of the box.
enum class Shape { RECT, ELLIPSE, ROUND };

// The shape's pixels are sorted into outline and inside with a pair of tests, one at the edge and
// one a pen's width further in, and then applied in a single pass. Calling it for a window gives
// the window a raster, after which rectangle() also draws in pixels.
bool draw_shape(hdc dc, Shape shape, int l, int t, int r, int b, int ew, int eh) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (!d) return false;
  if (d->printer)
    return vshape(*d, shape == Shape::ELLIPSE ? 1 : shape == Shape::ROUND ? 2 : 0, device_rect(d->st, l, t, r, b),
                  std::abs(int(std::lround(ew * scale_x(d->st)))) / 2.0, std::abs(int(std::lround(eh * scale_y(d->st)))) / 2.0);
  Raster* rp = pixels_of(*d, w);
  if (!rp) return d->wnd == 0;
  Raster& ras = *rp;
  const win::Rect box = device_rect(d->st, l, t, r, b);
  const int pw = pen_width(*d);
  const Object* brush = object_of(d->st.brush);
  Mask m(clip_of(*d, ras), box);
  // With no pen the shape is one pixel smaller each way, as the outline
  // would have been drawn over its right and bottom.
  const int shrink = pw == 0 ? 1 : 0;
  const double L = box.left, T = box.top, R = box.right - shrink, B = box.bottom - shrink;
  // The caller gives the full width and height of the corner ellipse; half of each is the radius.
  // A width of 20 at scale 1 gives 10.
  const double rw = std::abs(int(std::lround(ew * scale_x(d->st)))) / 2.0,
               rh = std::abs(int(std::lround(eh * scale_y(d->st)))) / 2.0;
  auto inside = [&](int x, int y, double inset) {
    switch (shape) {
      case Shape::RECT: return inside_round_rect(x, y, L + inset, T + inset, R - inset, B - inset, 0, 0);
      case Shape::ELLIPSE:
        return inside_ellipse(x, y, (L + R) / 2, (T + B) / 2, (R - L) / 2 - inset, (B - T) / 2 - inset);
      // The corner radii shrink with the inset, so the inner edge of the outline runs parallel to
      // the outer one; where the pen is wider than the radius the inner corner becomes square.
      case Shape::ROUND:
        return inside_round_rect(x, y, L + inset, T + inset, R - inset, B - inset, std::max(0.0, rw - inset),
                                 std::max(0.0, rh - inset));
    }
    return false;
  };
  const Object* pen = object_of(d->st.pen);
  const bool styled_rect = shape == Shape::RECT && pw == 1 && pen && pen->style >= PS_DASH &&
                           pen->style <= PS_DASHDOTDOT;
  for (int y = m.box.top; y < m.box.bottom; ++y)
    for (int x = m.box.left; x < m.box.right; ++x) {
      if (!inside(x, y, 0)) continue;
      // Inside the shape but not inside the shape drawn in by the pen's width: the outline. In a
      // box from 0 with a pen of 2, pixel 1 has its middle at 1.5 and is pen; pixel 2, at 2.5, is
      // brush.
      if (pw > 0 && !inside(x, y, pw)) {
        // For a dashed outline the edge is left unmarked here, because the four lines below decide
        // which of its pixels are drawn, and a transparent gap must leave the pixel alone.
        if (!styled_rect) m.set(x, y, M_PEN);
      } else {
        m.set(x, y, M_BRUSH);
      }
    }
  if (styled_rect) {
    // A styled outline runs round the box as four lines.
    d->dash = 0;
    // The box leaves out its right and bottom, so the last pixels lie one before them. Each line
    // omits its end point, which the next line starts with, so the corners are marked once and the
    // pattern runs on round the box.
    const int x0 = box.left, y0 = box.top, x1 = box.right - 1, y1 = box.bottom - 1;
    mask_line(m, *d, x0, y0, x1, y0);
    mask_line(m, *d, x1, y0, x1, y1);
    mask_line(m, *d, x1, y1, x0, y1);
    mask_line(m, *d, x0, y1, x0, y0);
  }
  apply(ras, m, *d, brush);
  // The text layer is emptied only where the fill really hides what was there: a solid brush with
  // the copy mix. With a hatch or another mix the text below may still show.
  if (shape == Shape::RECT && brush && brush->style == BS_SOLID && d->st.mix == R2_COPYPEN)
    ras.clear_text(box.left + pw, box.top + pw, box.right - pw, box.bottom - pw);
  note_shape(w, DrawCall::RECTANGLE, win::Rect{l, t, r, b});
  return true;
}

}  // namespace

bool rectangle(hdc dc, int left, int top, int right, int bottom) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (!d) return false;
  // Cells can show only the plain case, so a change of pen, brush, mix, mapping or clip sends the
  // rectangle to the pixels, as does a raster that already exists.
  if (d->is_memory || d->printer || (w && !cell_rectangle(*d, *w))) return draw_shape(dc, Shape::RECT, left, top, right, bottom, 0, 0);
  if (!w) return d->wnd == 0;
  Surface& s = w->surface;
  const win::Rect r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!r.empty() && s.cols > 0 && s.rows > 0) {
    w->cells_drawn = true;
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

bool ellipse(hdc dc, int left, int top, int right, int bottom) {
  return draw_shape(dc, Shape::ELLIPSE, left, top, right, bottom, 0, 0);
}

bool round_rect(hdc dc, int left, int top, int right, int bottom, int ew, int eh) {
  return draw_shape(dc, Shape::ROUND, left, top, right, bottom, ew, eh);
}

Point move_to(hdc dc, int x, int y) {
  Dc* d = dc_of(dc);
  if (!d) return Point{};
  Point old = d->st.cp;
  d->st.cp = Point{x, y};
  // A new starting point begins the pen's pattern afresh, while line_to on its own carries it on.
  d->dash = 0;
  return old;
}

Point current_position(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.cp : Point{};
}

namespace {

// Lines through device points (closed: back to the first) with the pen.
void stroke_points(Raster& ras, Dc& d, const std::vector<Point>& p, bool closed) {
  if (p.size() < 2) return;
  int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
  for (const Point& q : p) minx = std::min(minx, q.x), maxx = std::max(maxx, q.x), miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
  const int pw = pen_width(d);
  // One mask for the whole run. Neighbouring segments overlap at their joints, most of all with a
  // wide pen, and are still mixed only once.
  Mask m(clip_of(d, ras), line_bounds(minx, miny, maxx, maxy, pw));
  // Each segment leaves its end to the next one, so an open run lacks its very last point, and the
  // pen's pattern continues over the joints. The caller sets where the pattern starts.
  for (size_t i = 0; i + 1 < p.size(); ++i) mask_line(m, d, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
  if (closed) mask_line(m, d, p.back().x, p.back().y, p[0].x, p[0].y);
  apply(ras, m, d, nullptr);
}

std::vector<Point> device_points(const Dc& d, const Point* pts, int n) {
  std::vector<Point> v;
  // Rounded to whole pixels here, so filling and outline of a polygon work from the same corners.
  for (int i = 0; i < n; ++i) v.push_back(Point{device_x(d.st, pts[i].x), device_y(d.st, pts[i].y)});
  return v;
}

}  // namespace

bool line_to(hdc dc, int x, int y) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (!d) return false;
  const Point from = d->st.cp;
  // The position moves even when nothing can be drawn, so following calls start from the right
  // place.
  d->st.cp = Point{x, y};
  if (d->printer) {
    vlines(*d, {Point{device_x(d->st, from.x), device_y(d->st, from.y)}, Point{device_x(d->st, x), device_y(d->st, y)}},
           false, nullptr);
    return true;
  }
  Raster* rp = pixels_of(*d, w);
  if (!rp) return d->wnd == 0;
  Raster& ras = *rp;
  const int x0 = device_x(d->st, from.x), y0 = device_y(d->st, from.y);
  const int x1 = device_x(d->st, x), y1 = device_y(d->st, y);
  // The dash position is left alone: joined calls of line_to draw one continuous pattern.
  Mask m(clip_of(*d, ras), line_bounds(x0, y0, x1, y1, pen_width(*d)));
  mask_line(m, *d, x0, y0, x1, y1);
  apply(ras, m, *d, nullptr);
  // Lines are logged under the rectangle kind with their two end points, unsorted, so the
  // direction can be read from the entry.
  note_shape(w, DrawCall::RECTANGLE, win::Rect{from.x, from.y, x, y});
  return true;
}

bool polyline(hdc dc, const Point* pts, int n) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  // A single point makes no line and is refused. The current position is neither used nor moved.
  if (!d || pts == nullptr || n < 2) return false;
  if (d->printer) {
    vlines(*d, device_points(*d, pts, n), false, nullptr);
    return true;
  }
  Raster* rp = pixels_of(*d, w);
  if (!rp) return d->wnd == 0;
  d->dash = 0;
  stroke_points(*rp, *d, device_points(*d, pts, n), false);
  bump(w);
  return true;
}

bool polygon(hdc dc, const Point* pts, int n) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (!d || pts == nullptr || n < 2) return false;
  if (d->printer) {
    vlines(*d, device_points(*d, pts, n), true, object_of(d->st.brush));
    return true;
  }
  Raster* rp = pixels_of(*d, w);
  if (!rp) return d->wnd == 0;
  Raster& ras = *rp;
  const std::vector<Point> p = device_points(*d, pts, n);
  int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
  for (const Point& q : p) minx = std::min(minx, q.x), maxx = std::max(maxx, q.x), miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
  // The inside, alternate: pixels whose middle lies an odd number of
  // edges from the left.
  Mask m(clip_of(*d, ras), win::Rect{minx, miny, maxx + 1, maxy + 1});
  std::vector<double> xs;
  // For each row the crossings with the edges are found at the height of the pixel's middle,
  // sorted, and filled in pairs. For the corners (0, 0), (10, 0), (0, 10) row 2 is crossed at 0
  // and 7.5, which fills pixels 0 to 6.
  for (int y = m.box.top; y < m.box.bottom; ++y) {
    const double py = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < p.size(); ++i) {
      const Point& a = p[i];
      // The last corner joins back to the first, so the caller need not repeat it.
      const Point& b = p[(i + 1) % p.size()];
      // Corners lie on whole numbers and py on halves, so a row never passes through a corner and
      // each crossing counts once. A level edge is never crossed, which keeps the divisor from
      // being 0.
      if ((a.y <= py && b.y > py) || (b.y <= py && a.y > py)) xs.push_back(a.x + (py - a.y) * (b.x - a.x) / double(b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      for (int x = m.box.left; x < m.box.right; ++x)
        if (x + 0.5 >= xs[i] && x + 0.5 < xs[i + 1]) m.set(x, y, M_BRUSH);
  }
  // The inside is mixed before the outline and in a mask of its own, so the outline lies on top
  // and mixes with pixels already filled.
  apply(ras, m, *d, object_of(d->st.brush));
  d->dash = 0;
  stroke_points(ras, *d, p, true);
  bump(w);
  return true;
}

bool frame_rect(hdc dc, const win::Rect& lr, hbrush brush) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  const Object* b = object_of(brush);
  if (!d || !b || b->kind != Kind::BRUSH) return false;
  Raster* rp = pixels_of(*d, w);
  if (!rp) return d->wnd == 0;
  Raster& ras = *rp;
  const win::Rect r = device_rect(d->st, lr.left, lr.top, lr.right, lr.bottom);
  Mask m(clip_of(*d, ras), r);
  // One pixel wide whatever the mapping. The mask drops what lies outside the clip, so the loop
  // can run over the whole rectangle.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1) m.set(x, y, M_BRUSH);
  // A frame is drawn with the copy mix whatever the context's.
  Dc copy = *d;
  copy.st.mix = R2_COPYPEN;
  apply(ras, m, copy, b);
  bump(w);
  return true;
}

bool invert_rect(hdc dc, const win::Rect& lr) {
  // The destination is inverted and the brush plays no part, so a second call on the same
  // rectangle brings the first picture back.
  return pat_blt(dc, lr.left, lr.top, lr.right - lr.left, lr.bottom - lr.top, DSTINVERT);
}

bool pat_blt(hdc dc, int x, int y, int cx, int cy, uint32_t rop) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (!d) return false;
  if (d->printer) {
    // A page keeps no pixels to mix with: the operations that leave the
    // pattern, white or black are drawn, the others logged.
    const win::Rect r = device_rect(d->st, x, y, x + cx, y + cy);
    const Object* brush = object_of(d->st.brush);
    if (rop == WHITENESS || rop == BLACKNESS) vfill(*d, r, rop == WHITENESS ? rgb(255, 255, 255) : 0);
    else if (rop == PATCOPY && brush) vshape(*d, 3, r, 0, 0);
    else log::writef("PATBLT: operation %06X is not drawn on a printer", unsigned(rop));
    return true;
  }
  Raster* rp = pixels_of(*d, w);
  if (!rp) return d->wnd == 0;
  Raster& ras = *rp;
  const win::Rect r = device_rect(d->st, x, y, x + cx, y + cy);
  const win::Rect clip = clip_of(*d, ras);
  const Object* brush = object_of(d->st.brush);
  for (int py = std::max(r.top, clip.top); py < std::min(r.bottom, clip.bottom); ++py)
    for (int px = std::max(r.left, clip.left); px < std::min(r.right, clip.right); ++px) {
      colorref pat = 0;
      // Where a hatch leaves a pixel alone in transparent mode, the pixel's own colour takes the
      // pattern's place, so that PATCOPY leaves it unchanged.
      if (brush && !brush_color(*brush, d->st, px, py, &pat)) pat = ras.get(px, py);
      // The pattern operations have no source, and 0 is given for it.
      ras.put(px, py, ref_of(ternary(rop, word_of(resolve(*d, pat)), 0, word_of(ras.get(px, py))) & 0xFFFFFF));
    }
  // These three replace the pixels, so the characters recorded there are gone; after other
  // operations, such as an inversion, the text can still be read.
  if (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) ras.clear_text(r.left, r.top, r.right, r.bottom);
  bump(w);
  return true;
}

colorref set_pixel(hdc dc, int x, int y, colorref c) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  if (d && d->printer) {
    const int px = device_x(d->st, x), py = device_y(d->st, y);
    vfill(*d, win::Rect{px, py, px + 1, py + 1}, c);
    return resolve(*d, c);
  }
  Raster* rp = d ? pixels_of(*d, w) : nullptr;
  if (!rp) return kNoColor;
  Raster& ras = *rp;
  const int px = device_x(d->st, x), py = device_y(d->st, y);
  const win::Rect clip = clip_of(*d, ras);
  // A pixel outside the clip is not set, and the answer says so. The mix is not applied to single
  // pixels.
  if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom) return kNoColor;
  ras.put(px, py, c & 0xFFFFFF);
  bump(w);
  // The colour read back from the raster, which is what a later get_pixel would return.
  return ras.get(px, py);
}

colorref get_pixel(hdc dc, int x, int y) {
  win::detail::Window* w = nullptr;
  Dc* d = drawing_dc(dc, &w);
  Raster* rp = d ? pixels_of(*d, w) : nullptr;
  if (!rp) return kNoColor;
  Raster& ras = *rp;
  const int px = device_x(d->st, x), py = device_y(d->st, y);
  // Reading is bounded by the raster only; the clip holds back drawing, not looking. A window
  // without a raster gets one first, filled from its cells.
  return ras.inside(px, py) ? ras.get(px, py) : kNoColor;
}

// --- objects ---

hpen create_pen(int style, int width, colorref c) {
  // Of the two ends the style is checked, while a negative width is simply taken without its sign.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
  Object o;
  o.kind = Kind::PEN;
  o.style = style;
  o.width = std::abs(width);
  o.color = c & 0x03FFFFFF;  // a palette index or colour kept as such
  return add_object(o);
}

hbrush create_solid_brush(colorref c) {
  Object o;
  o.kind = Kind::BRUSH;
  o.style = BS_SOLID;
  o.color = c & 0x03FFFFFF;  // a palette index or colour kept as such
  return add_object(o);
}

hbrush create_hatch_brush(int hatch, colorref c) {
  // hatched() knows these patterns only; another number would give a brush whose lines never show.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
  Object o;
  o.kind = Kind::BRUSH;
  o.style = BS_HATCHED;
  o.hatch = hatch;
  o.color = c & 0x03FFFFFF;  // a palette index or colour kept as such
  return add_object(o);
}

namespace {
// The 1 by 1 monochrome bitmap a memory context starts with.
hbitmap stock_bitmap() {
  // Its handle is what select_object returns while a memory context still has its first bitmap, so
  // that the usual "select the old one back" has something to pass.
  static hbitmap h = 0;
  if (h == 0) {
    Object o;
    o.kind = Kind::BITMAP;
    o.stock = true;
    o.mono = true;
    o.bits = std::make_shared<Raster>(1, 1, rgb(255, 255, 255));
    h = add_object(o);
  }
  return h;
}
}  // namespace

hgdiobj stock_object(int which) {
  // The palette, like the fonts further down, is kept outside the table of nine, so these are
  // dealt with before the number is used as an index.
  if (which == DEFAULT_PALETTE) return default_palette();
  switch (which) {
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT: return stock_font(which);
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT: return stock_font(ANSI_FIXED_FONT);
    default: break;
  }
  if (which < WHITE_BRUSH || which > NULL_PEN) return 0;
  State& s = state();
  // A reference into the table, so storing through it below makes the next request return the same
  // handle.
  hgdiobj& h = s.stock_objects[which];
  if (h == 0) {
    Object o;
    o.stock = true;
    static const colorref kBrush[] = {rgb(255, 255, 255), rgb(192, 192, 192), rgb(128, 128, 128), rgb(64, 64, 64), 0};
    // The brushes run from white to black in the order of kBrush; the hollow brush and the three
    // pens follow them.
    if (which <= BLACK_BRUSH) {
      o.kind = Kind::BRUSH;
      o.color = kBrush[which];
    } else if (which == NULL_BRUSH) {
      o.kind = Kind::BRUSH;
      o.style = BS_NULL;
    } else {
      o.kind = Kind::PEN;
      o.style = which == NULL_PEN ? PS_NULL : PS_SOLID;
      o.color = which == WHITE_PEN ? rgb(255, 255, 255) : 0;
    }
    h = add_object(o);
  }
  return h;
}

hgdiobj select_object(hdc dc, hgdiobj obj) {
  Dc* d = dc_of(dc);
  if (!d) return 0;
  // Fonts live in a table of their own, so they are tried first; for the rest kind decides which
  // slot the handle goes to. The return value is the handle replaced, which the caller selects
  // back when done.
  if (metrics_of(obj)) return select_font(dc, obj);
  Object* o = object_of(obj);
  if (!o) return 0;
  hgdiobj old = 0;
  switch (o->kind) {
    case Kind::PEN: old = d->st.pen, d->st.pen = obj; break;
    case Kind::BRUSH: old = d->st.brush, d->st.brush = obj; break;
    // A region is copied into the clip and not held, so there is no old handle to return; the
    // caller gets the kind of region.
    case Kind::REGION: return static_cast<hgdiobj>(select_clip_rgn(dc, obj));
    case Kind::BITMAP:
      // Only into a memory context, and only a bitmap no other holds.
      if (!d->is_memory) return 0;
      // Two contexts drawing on one bitmap is ruled out. The default bitmap escapes this because
      // selecting it records 0, so no context counts as its holder.
      for (const auto& [h, other] : state().dcs)
        if (h != dc && other.bitmap == obj) return 0;
      old = d->bitmap ? d->bitmap : stock_bitmap();
      d->bitmap = obj == stock_bitmap() ? 0 : obj;
      // Shares the pixels and takes over whether they are monochrome, which from now on steers the
      // conversions in blit and stretch_blt.
      d->memory = o->bits;
      d->mono = o->mono;
      return old;
    case Kind::PALETTE: return 0;
  }
  return old;
}

bool delete_object(hgdiobj obj) {
  State& s = state();
  if (metrics_of(obj)) {
    // A font that is selected, or that waits in a saved state, is kept: restore_dc would otherwise
    // bring back a handle to nothing.
    for (const auto& [h, d] : s.dcs) {
      if (d.st.font == obj) return false;
      for (const DcState& st : d.saved)
        if (st.font == obj) return false;
    }
    return delete_font(obj);
  }
  Object* o = object_of(obj);
  // Stock objects are refused with false and stay.
  if (!o || o->stock) return false;
  // The same rule for the others: what a context has selected, or would get back on restore, is
  // not deleted. Regions are not looked for, because selecting one copies its rectangle.
  for (const auto& [h, d] : s.dcs) {
    if (d.st.pen == obj || d.st.brush == obj || d.bitmap == obj || d.palette == obj) return false;
    for (const DcState& st : d.saved)
      if (st.pen == obj || st.brush == obj) return false;
  }
  s.objects.erase(obj);
  return true;
}

int get_object(hgdiobj obj, int size, uint8_t* out) {
  if (out == nullptr || size <= 0) return 0;
  // The largest of the structures written below fits in this; each branch fills the front and says
  // in n how much of it counts.
  uint8_t b[logfont::BYTES] = {};
  uint32_t n = 0;
  if (Font* f = font_of(obj)) {
    std::memcpy(b, f->lf, logfont::BYTES);
    n = logfont::BYTES;
  } else if (const Object* o = object_of(obj)) {
    if (o->kind == Kind::PEN) {
      logpen::STYLE.set(b, uint16_t(o->style));
      logpen::WIDTH.set(b, int16_t(o->width));
      logpen::COLOR.set(b, o->color);
      n = logpen::BYTES;
    } else if (o->kind == Kind::BITMAP) {
      // BITMAP: type, width, height, bytes a row, planes, bits a pixel.
      const int w = o->bits->width(), bpp = o->mono ? 1 : 24;
      At<int16_t>{2}.set(b, int16_t(w));
      At<int16_t>{4}.set(b, int16_t(o->bits->height()));
      // Bytes in a row, rounded up to whole words: 10 pixels at 1 bit take 2 bytes, at 24 bits 30.
      At<int16_t>{6}.set(b, int16_t((w * bpp + 15) / 16 * 2));
      b[8] = 1;
      b[9] = uint8_t(bpp);
      // The last four bytes, the place of a pointer to the bits, stay 0.
      n = 14;
    } else if (o->kind == Kind::PALETTE) {
      At<uint16_t>{0}.set(b, uint16_t(o->entries.size()));
      n = 2;
    } else if (o->kind == Kind::BRUSH) {
      logbrush::STYLE.set(b, uint16_t(o->style));
      logbrush::COLOR.set(b, o->color);
      logbrush::HATCH.set(b, int16_t(o->hatch));
      n = logbrush::BYTES;
    }
  }
  // A short buffer gets the beginning of the structure; the return value is the number of bytes
  // really copied, 0 for an unknown handle.
  n = std::min<uint32_t>(n, uint32_t(size));
  std::memcpy(out, b, n);
  return int(n);
}

// --- mapping, state, clipping ---

int set_map_mode(hdc dc, int mode) {
  Dc* d = dc_of(dc);
  // The mode before is at least MM_TEXT, which is 1, so 0 can only mean failure.
  if (!d || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  DcState& st = d->st;
  const int old = st.map_mode;
  st.map_mode = mode;
  // The fixed modes: logical units per inch on the window, pixels per
  // inch on the viewport, y up.
  const int dpi = d->dpi;
  switch (mode) {
    case MM_TEXT: st.we = {1, 1}, st.ve = {1, 1}; break;
    // A tenth of a millimetre a unit: 254 units make an inch, so at 96 dpi x = 254 lands on pixel
    // 96. The other fixed modes differ only in the units to an inch. The origins are left alone in
    // all of them.
    case MM_LOMETRIC: st.we = {254, 254}, st.ve = {dpi, -dpi}; break;
    case MM_HIMETRIC: st.we = {2540, 2540}, st.ve = {dpi, -dpi}; break;
    case MM_LOENGLISH: st.we = {100, 100}, st.ve = {dpi, -dpi}; break;
    case MM_HIENGLISH: st.we = {1000, 1000}, st.ve = {dpi, -dpi}; break;
    case MM_TWIPS: st.we = {1440, 1440}, st.ve = {dpi, -dpi}; break;
    // Takes the extents in force and evens them out, so a switch to this mode can already change
    // the viewport.
    case MM_ISOTROPIC: fit_isotropic(st); break;
    default: break;  // anisotropic keeps the extents it had
  }
  return old;
}

int map_mode(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.map_mode : 0;
}

Size window_ext(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.we : Size{};
}
Size viewport_ext(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.ve : Size{};
}
Point window_org(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.wo : Point{};
}
Point viewport_org(hdc dc) {
  Dc* d = dc_of(dc);
  return d ? d->st.vo : Point{};
}

namespace {
Size set_extent(hdc dc, Size DcState::*which, int cx, int cy) {
  Dc* d = dc_of(dc);
  // Extents are divisors in the mapping, so 0 is refused and nothing changes.
  if (!d || cx == 0 || cy == 0) return Size{};
  DcState& st = d->st;
  const Size old = st.*which;
  // In a fixed mode the extents belong to the mode: the call is ignored but still reports the
  // present ones.
  if (st.map_mode != MM_ISOTROPIC && st.map_mode != MM_ANISOTROPIC) return old;
  st.*which = Size{cx, cy};
  // Either extent refits the viewport, so the order shows. From 1 by 1, a window of 2 by 1 and
  // then a viewport of 200 by 100 keeps 200 by 100. The viewport first is cut to 100 by 100, and
  // the window then brings it to 100 by 50.
  fit_isotropic(st);
  return old;
}
}  // namespace

Size set_window_ext(hdc dc, int cx, int cy) { return set_extent(dc, &DcState::we, cx, cy); }
Size set_viewport_ext(hdc dc, int cx, int cy) { return set_extent(dc, &DcState::ve, cx, cy); }

Point set_window_org(hdc dc, int x, int y) {
  Dc* d = dc_of(dc);
  if (!d) return Point{};
  Point old = d->st.wo;
  // The logical point that falls on the viewport's origin; raising x moves drawings to the left
  // where the axis runs to the right.
  d->st.wo = Point{x, y};
  return old;
}

Point set_viewport_org(hdc dc, int x, int y) {
  Dc* d = dc_of(dc);
  if (!d) return Point{};
  Point old = d->st.vo;
  d->st.vo = Point{x, y};
  return old;
}

bool lp_to_dp(hdc dc, Point* pts, int n) {
  Dc* d = dc_of(dc);
  // A null pointer passes when there are no points to convert. The points are replaced in place.
  if (!d || (pts == nullptr && n > 0)) return false;
  for (int i = 0; i < n; ++i) pts[i] = Point{device_x(d->st, pts[i].x), device_y(d->st, pts[i].y)};
  return true;
}

bool dp_to_lp(hdc dc, Point* pts, int n) {
  Dc* d = dc_of(dc);
  if (!d || (pts == nullptr && n > 0)) return false;
  for (int i = 0; i < n; ++i) pts[i] = Point{logical_x(d->st, pts[i].x), logical_y(d->st, pts[i].y)};
  return true;
}

int save_dc(hdc dc) {
  Dc* d = dc_of(dc);
  if (!d) return 0;
  d->saved.push_back(d->st);
  // The depth after saving, from 1 up, which is the very number restore_dc takes to come back to
  // this state; 0 means failure.
  return int(d->saved.size());
}

bool restore_dc(hdc dc, int level) {
  Dc* d = dc_of(dc);
  if (!d || level == 0) return false;
  const int n = int(d->saved.size());
  // A positive level counts from the bottom, a negative one back from the top. With three states
  // saved, 1 picks the first and -1 the third; 0, 4 and -4 are refused.
  const int at = level > 0 ? level - 1 : n + level;
  if (at < 0 || at >= n) return false;
  d->st = d->saved[size_t(at)];
  // The restored state is dropped along with those saved after it, so a level can be restored only
  // once.
  d->saved.resize(size_t(at));
  return true;
}

hrgn create_rect_rgn(int left, int top, int right, int bottom) {
  Object o;
  o.kind = Kind::REGION;
  // Sorted so that a region has no negative sides, whichever corners were given.
  o.rect = win::Rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return add_object(o);
}

namespace {
int region_type(const win::Rect& r) { return r.empty() ? NULLREGION : SIMPLEREGION; }

win::Rect client_box(const Dc& d) {
  win::detail::Window* w = window_of(d);
  int cx = 0, cy = 0;
  if (w) win::detail::client_size(*w, &cx, &cy);
  return win::Rect{0, 0, cx, cy};
}
}  // namespace

int intersect_clip_rect(hdc dc, int left, int top, int right, int bottom) {
  Dc* d = dc_of(dc);
  if (!d) return RGN_ERROR;
  const win::Rect r = device_rect(d->st, left, top, right, bottom);
  // With no clip selected yet the client area is the starting point, so the result describes what
  // can really be drawn in the window.
  const win::Rect c = d->st.clipped ? d->st.clip : client_box(*d);
  win::Rect out{std::max(c.left, r.left), std::max(c.top, r.top), std::min(c.right, r.right), std::min(c.bottom, r.bottom)};
  if (out.right < out.left) out.right = out.left;
  if (out.bottom < out.top) out.bottom = out.top;
  // Stored in device pixels under the mapping of this moment. Repeated calls can only make the
  // clip smaller; select_clip_rgn with 0 takes it away.
  d->st.clip = out;
  d->st.clipped = true;
  return region_type(out);
}

int select_clip_rgn(hdc dc, hrgn rgn) {
  Dc* d = dc_of(dc);
  if (!d) return RGN_ERROR;
  if (rgn == 0) {
    d->st.clipped = false;
    return SIMPLEREGION;
  }
  const Object* o = object_of(rgn);
  if (!o || o->kind != Kind::REGION) return RGN_ERROR;
  // A copy of the rectangle: the region may be changed or deleted afterwards without touching the
  // clip.
  d->st.clip = o->rect;
  d->st.clipped = true;
  return region_type(o->rect);
}

int clip_box(hdc dc, win::Rect* r) {
  Dc* d = dc_of(dc);
  if (!d || r == nullptr) return RGN_ERROR;
  const win::Rect c = d->st.clipped ? d->st.clip : client_box(*d);
  // Turned back into logical units for the caller and sorted again, as the axes may run the other
  // way.
  int x0 = logical_x(d->st, c.left), x1 = logical_x(d->st, c.right);
  int y0 = logical_y(d->st, c.top), y1 = logical_y(d->st, c.bottom);
  *r = win::Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  return region_type(c);
}


// --- printers: the same calls drawn in vectors ---

namespace {

const gfx::Cairo& cg() { return gfx::cairo(); }

// Starts a drawing on a printer's page: the printable area's corner, the
// clip.  Null when no page is open.
cairo_t* vbegin(const Dc& d) {
  cairo_t* cr = d.page;
  // With a null result nothing was saved, so vend is to be called only after vbegin returned a
  // context, and then exactly once on each way out.
  if (cr == nullptr) return nullptr;
  cg().save(cr);
  // Moves the origin to the corner of the printable area, so device coordinates mean the same here
  // as on a raster. The clip comes after it because it is kept in those coordinates.
  cg().translate(cr, d.page_x, d.page_y);
  if (d.st.clipped) {
    cg().rectangle(cr, d.st.clip.left, d.st.clip.top, d.st.clip.width(), d.st.clip.height());
    cg().clip(cr);
  }
  // The library's save does not cover the path, so anything left from an earlier drawing is
  // dropped here.
  cg().new_path(cr);
  return cr;
}

void vend(cairo_t* cr) { cg().restore(cr); }

void vsource(cairo_t* cr, const Dc& d, colorref c) { set_source(cr, resolve(d, c)); }

// The pen set up for a stroke; false when it draws nothing.  The mixes
// that need the page's pixels draw as the pen.
bool vpen(cairo_t* cr, Dc& d) {
  const Object* pen = object_of(d.st.pen);
  const int w = pen_width(d);
  // Checked before anything is set, so a false return leaves the context as it was and the caller
  // skips the stroke.
  if (!pen || w == 0 || d.st.mix == R2_NOP) return false;
  colorref c = resolve(d, pen->color);
  if (d.st.mix == R2_BLACK) c = 0;
  else if (d.st.mix == R2_WHITE) c = rgb(255, 255, 255);
  else if (d.st.mix == R2_NOTCOPYPEN) c = ~c & 0xFFFFFF;
  set_source(cr, c);
  cg().set_line_width(cr, w);
  cg().set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Dash lengths are meant in screen pixels. At 300 dpi the 18 of a dash become 56.25 units on the
  // page, the same length to the eye.
  const double k = d.dpi / double(kScreenDpi);
  static const double kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const double* p = nullptr;
  int n = 0;
  if (w == 1) switch (pen->style) {
      case PS_DASH: p = kDash, n = 2; break;
      case PS_DOT: p = kDot, n = 2; break;
      case PS_DASHDOT: p = kDashDot, n = 4; break;
      case PS_DASHDOTDOT: p = kDashDotDot, n = 6; break;
      default: break;
    }
  double dashes[6];
  for (int i = 0; i < n; ++i) dashes[i] = p[i] * k;
  // A count of 0 turns dashing off, which a solid or wide pen needs.
  cg().set_dash(cr, n ? dashes : nullptr, n, 0);
  return true;
}

// Fills the current path with a brush, keeping the path.  A hatch is
// drawn as its lines, eight screen pixels apart, inside the path.
void vbrush(cairo_t* cr, const Dc& d, const Object* brush, const win::Rect& box) {
  if (!brush || brush->style == BS_NULL || d.st.mix == R2_NOP) return;
  if (brush->style == BS_SOLID) {
    vsource(cr, d, brush->color);
    cg().fill_preserve(cr);
    return;
  }
  // The background goes under the hatch lines in opaque mode; in transparent mode the paper
  // between them stays as it is.
  if (d.st.mode == OPAQUE) {
    vsource(cr, d, d.st.bg);
    cg().fill_preserve(cr);
  }
  cg().save(cr);
  // The shape becomes the clip, so the lines below can run across the whole box without being cut
  // to the outline by hand.
  cg().clip_preserve(cr);
  cg().new_path(cr);
  // The pattern's eight pixels at page resolution: 25 units at 300 dpi.
  const double step = 8.0 * d.dpi / kScreenDpi;
  const int h = brush->hatch;
  const double w = box.width(), hh = box.height();
  // Starts a box height to the left of the box, because a diagonal that begins there still crosses
  // the lower or upper left part of it. Upright lines are drawn only for the offsets inside the
  // box.
  for (double t = -hh; t <= w + hh; t += step) {
    if ((h == HS_VERTICAL || h == HS_CROSS) && t >= 0 && t <= w)
      cg().move_to(cr, box.left + t, box.top), cg().line_to(cr, box.left + t, box.bottom);
    if (h == HS_FDIAGONAL || h == HS_DIAGCROSS)
      cg().move_to(cr, box.left + t, box.top), cg().line_to(cr, box.left + t + hh, box.bottom);
    if (h == HS_BDIAGONAL || h == HS_DIAGCROSS)
      cg().move_to(cr, box.left + t, box.bottom), cg().line_to(cr, box.left + t + hh, box.top);
  }
  for (double t = 0; (h == HS_HORIZONTAL || h == HS_CROSS) && t <= hh; t += step)
    cg().move_to(cr, box.left, box.top + t), cg().line_to(cr, box.right, box.top + t);
  vsource(cr, d, brush->color);
  cg().set_line_width(cr, std::max(1.0, d.dpi / double(kScreenDpi)));
  // Turns off any dash pattern so the hatch comes out in unbroken lines.
  cg().set_dash(cr, nullptr, 0, 0);
  cg().stroke(cr);
  cg().restore(cr);
}

void vrect_path(cairo_t* cr, double l, double t, double r, double b, double rw, double rh) {
  // Without corner radii a plain rectangle will do; the arcs below would need a scale of 0.
  if (rw <= 0 || rh <= 0) {
    cg().rectangle(cr, l, t, r - l, b - t);
    return;
  }
  rw = std::min(rw, (r - l) / 2), rh = std::min(rh, (b - t) / 2);
  struct Corner {
    double cx, cy, from;
  } const corners[] = {{r - rw, t + rh, -M_PI / 2}, {r - rw, b - rh, 0}, {l + rw, b - rh, M_PI / 2}, {l + rw, t + rh, M_PI}};
  for (const Corner& c : corners) {
    cg().save(cr);
    cg().translate(cr, c.cx, c.cy);
    cg().scale(cr, rw, rh);
    cg().arc(cr, 0, 0, 1, c.from, c.from + M_PI / 2);
    // The scale that turns the unit circle into an ellipse is taken back before stroking, or the
    // pen's width would be stretched with it.
    cg().restore(cr);
  }
  cg().close_path(cr);
}

void vellipse_path(cairo_t* cr, double l, double t, double r, double b) {
  // An empty box leaves the path empty. A scale of 0 would put the drawing context into an error
  // state and stop the drawing that follows.
  if (r <= l || b <= t) return;
  cg().save(cr);
  cg().translate(cr, (l + r) / 2, (t + b) / 2);
  cg().scale(cr, (r - l) / 2, (b - t) / 2);
  cg().arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cg().restore(cr);
  cg().close_path(cr);
}

// The printed counterpart of draw_shape: 0 is a rectangle, 1 an ellipse, 2 a rounded rectangle,
// and 3 fills the box with the brush alone for a pattern blit. With no page open it answers true
// without drawing.
bool vshape(Dc& d, int shape, const win::Rect& box, double rw, double rh) {
  cairo_t* cr = vbegin(d);
  if (!cr) return true;
  const int pw = shape == 3 ? 0 : pen_width(d);  // 3: the brush alone, the whole box
  const double shrink = pw == 0 && shape != 3 ? 1 : 0;
  const double L = box.left, T = box.top, R = box.right - shrink, B = box.bottom - shrink;
  auto path = [&](double inset) {
    cg().new_path(cr);
    if (shape == 1) vellipse_path(cr, L + inset, T + inset, R - inset, B - inset);
    else vrect_path(cr, L + inset, T + inset, R - inset, B - inset, shape == 2 ? rw - inset : 0, shape == 2 ? rh - inset : 0);
  };
  // The fill stays within the pen's inner edge, and the pen is then centred half its width inside
  // the box: a width of 4 runs along 2 and covers 0 to 4, so nothing reaches past the box.
  path(pw);
  vbrush(cr, d, object_of(d.st.brush), box);
  if (shape != 3 && pw > 0 && vpen(cr, d)) {
    // Built anew, since filling with a hatch puts its lines in the path's place.
    path(pw / 2.0);
    cg().stroke(cr);
  }
  vend(cr);
  return true;
}

void vlines(Dc& d, const std::vector<Point>& p, bool closed, const Object* fill) {
  cairo_t* cr = vbegin(d);
  if (!cr || p.size() < 2) {
    // A run too short to draw still has to undo what vbegin saved.
    if (cr) vend(cr);
    return;
  }
  auto path = [&] {
    cg().new_path(cr);
    // Half a unit in, to the middle of the pixel: a line one wide along y = 10 then covers 10 to
    // 11, the row it would take on a raster.
    cg().move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (size_t i = 1; i < p.size(); ++i) cg().line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
    if (closed) cg().close_path(cr);
  };
  if (fill) {
    int minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
    for (const Point& q : p) minx = std::min(minx, q.x), maxx = std::max(maxx, q.x), miny = std::min(miny, q.y), maxy = std::max(maxy, q.y);
    path();
    // The same alternate rule as the raster's polygon, so the inside of a star stays open on paper
    // as well. The setting ends with vend.
    cg().set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    vbrush(cr, d, fill, win::Rect{minx, miny, maxx + 1, maxy + 1});
  }
  if (vpen(cr, d)) {
    // The path is laid again because a hatched fill has replaced it.
    path();
    cg().stroke(cr);
  }
  vend(cr);
}

void vfill(const Dc& d, const win::Rect& r, colorref c) {
  cairo_t* cr = vbegin(d);
  if (!cr) return;
  cg().rectangle(cr, r.left, r.top, r.width(), r.height());
  vsource(cr, d, c);
  cg().fill(cr);
  vend(cr);
}

// A source image drawn stretched into a rectangle, embedded as an image.
// The page cannot mix with what is under it: every operation that uses
// the source paints it.
template <typename Get>
void vimage(const Dc& d, const win::Rect& dst, int sw, int sh, bool flip_x, bool flip_y, Get get) {
  cairo_t* cr = vbegin(d);
  if (!cr) return;
  // Nothing to show, or a source without pixels that would lead to a division by 0 in the scale
  // below.
  if (sw <= 0 || sh <= 0 || dst.empty()) {
    vend(cr);
    return;
  }
  cairo_surface_t* img = cg().image_surface_create(CAIRO_FORMAT_RGB24, sw, sh);
  if (cg().surface_status(img) == CAIRO_STATUS_SUCCESS) {
    // The pixels are written directly into the image's memory, which the library asks to have
    // framed by this call before and surface_mark_dirty after.
    cg().surface_flush(img);
    unsigned char* data = cg().image_surface_get_data(img);
    const int stride = cg().image_surface_get_stride(img);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        // Mirroring is done while copying: with flip_x and a width of 10 the first column is read
        // from source column 9.
        const uint32_t w = word_of(get(flip_x ? sw - 1 - x : x, flip_y ? sh - 1 - y : y));
        std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &w, 4);
      }
    cg().surface_mark_dirty(img);
    cg().rectangle(cr, dst.left, dst.top, dst.width(), dst.height());
    cg().clip(cr);
    cg().translate(cr, dst.left, dst.top);
    // Set after moving the origin to the rectangle's corner, so the image's own pixels are the
    // units: a source 100 wide in a rectangle 300 wide is drawn at 3.
    cg().scale(cr, double(dst.width()) / sw, double(dst.height()) / sh);
    cg().set_source_surface(cr, img, 0, 0);
    // Enlarged pixels keep hard edges rather than running into each other, as they do when
    // stretched on a raster.
    cg().pattern_set_filter(cg().get_source(cr), CAIRO_FILTER_NEAREST);
    cg().paint(cr);
  }
  cg().surface_destroy(img);
  vend(cr);
}

// Text on a printer's page: the background, the glyphs at their
// advances, the rules.
void vtext(Dc& d, Font& f, const TextMetrics& tm, int left, int top, const std::vector<double>& adv, const char* text,
           int n, colorref fg, colorref bg, const win::Rect* box, bool opaque_box, bool clipped) {
  cairo_t* cr = vbegin(d);
  if (!cr) return;
  double total = 0;
  for (double a : adv) total += a;
  // Filled before the clip is set to the same box; box is null when the caller gave no rectangle,
  // and then neither flag is set.
  if (opaque_box) {
    cg().rectangle(cr, box->left, box->top, box->width(), box->height());
    set_source(cr, bg);
    cg().fill(cr);
  }
  if (clipped) {
    cg().rectangle(cr, box->left, box->top, box->width(), box->height());
    cg().clip(cr);
  }
  if (d.st.mode == OPAQUE) {
    // The exact sum of the advances is used here and for the rules below; a page has no pixels to
    // round to.
    cg().rectangle(cr, left, top, total, tm.height);
    set_source(cr, bg);
    cg().fill(cr);
  }
  std::vector<double> xs;
  double at = left;
  for (int i = 0; i < n; ++i) xs.push_back(at), at += adv[size_t(i)];
  Font& face = f.proportional ? f : cell_face();
  // A proportional font is drawn at its scaled em. A cell font gets the em whose M is as wide as
  // the cell, though no taller than the cell; the 0.1 guards the division if no width was
  // measured.
  const double em = f.proportional ? f.em * scale_y(d.st)
                                   : std::min(double(tm.height), tm.ave_char_width / std::max(0.1, advances(face, 1.0)['M']));
  set_font(cr, face, em);
  set_source(cr, fg);
  draw_glyphs(cr, xs, top + tm.ascent, text, n, f.tm.charset);
  const double thick = std::max(1.0, tm.height / 16.0);
  // The rules are gathered in the path and filled together, in the text colour that is still set.
  if (f.tm.underlined) cg().rectangle(cr, left, top + tm.ascent + 1, total, thick);
  if (f.tm.struck_out) cg().rectangle(cr, left, top + tm.ascent - tm.ascent / 3.0, total, thick);
  if (f.tm.underlined || f.tm.struck_out) cg().fill(cr);
  vend(cr);
}

}  // namespace

namespace detail {

bool attach_printer(uint16_t dc, int dpi, uint16_t font, bool (*before_text)(uint16_t)) {
  State& s = state();
  // The caller chooses the handle, so one already in use is refused rather than replaced.
  if (s.dcs.count(dc)) return false;
  Dc d;
  d.printer = true;
  d.technology = DT_RASPRINTER;
  d.dpi = dpi;
  d.before_text = before_text;
  d.st.font = font;
  // Given the same stock pen and brush as a window's context; the font comes from the caller and
  // stays that caller's to look after.
  d.st.pen = stock_object(BLACK_PEN);
  d.st.brush = stock_object(WHITE_BRUSH);
  s.dcs[dc] = d;
  return true;
}

void detach_printer(uint16_t dc) {
  Dc* d = dc_of(dc);
  // A handle of another sort is left alone, so a window's or memory context cannot be removed this
  // way.
  if (d && d->printer) state().dcs.erase(dc);
}

void set_printer_page(uint16_t dc, cairo_t* cr, int x, int y) {
  Dc* d = dc_of(dc);
  if (!d || !d->printer) return;
  // The page is only borrowed. Pass null when it is finished, and further drawing falls silent
  // until the next one is set.
  d->page = cr;
  d->page_x = x;
  d->page_y = y;
}

bool dc_exists(uint16_t dc) { return state().dcs.count(dc) != 0; }

}  // namespace detail

// --- bitmaps and DIBs ---

namespace {

// The twenty colours of the default palette.
const PaletteEntry kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

hpalette default_palette() {
  // Made at the first request and marked as stock, so delete_object leaves it and contexts without
  // a palette can rely on it.
  State& s = state();
  if (s.default_palette == 0) {
    Object o;
    o.kind = Kind::PALETTE;
    o.stock = true;
    o.entries.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
    s.default_palette = add_object(o);
  }
  return s.default_palette;
}

const std::vector<PaletteEntry>& dc_palette(const Dc& d) {
  const Object* p = object_of(d.palette);
  // Covers the usual case of no palette selected, whose handle 0 finds no object.
  if (!p || p->kind != Kind::PALETTE) p = object_of(default_palette());
  return p->entries;
}

// The colour a reference stands for in a context: a palette index names
// an entry of its palette, a palette colour is the colour.
colorref resolve(const Dc& d, colorref c) {
  // A top byte of 1 marks a palette index in the low 16 bits: 0x01000009 is entry 9, in the
  // default palette (166, 202, 240). An index past the end gives black. For other top bytes the
  // low 24 bits are the colour.
  if ((c >> 24) == 1) {
    const std::vector<PaletteEntry>& e = dc_palette(d);
    const size_t i = c & 0xFFFF;
    return i < e.size() ? rgb(e[i].red, e[i].green, e[i].blue) : 0;
  }
  return c & 0xFFFFFF;
}

// The sixteen colours of a 4-bit device: the default palette without its
// four extra colours (entries 8 to 11).
colorref standard_colour(int i) {
  // Number 8 becomes entry 12, the middle grey, and number 15 entry 19, white.
  const PaletteEntry& e = kDefaultPalette[i < 8 ? i : i + 4];
  return rgb(e.red, e.green, e.blue);
}

// What an index of a device-dependent bitmap's bits stands for: at 4 bits
// one of the sixteen standard colours; at 8 bits an entry of a 256-colour
// display's system palette, whose static colours lie at 0-9 and 246-255
// (the entries between hold no colour until a palette is realized: black).
colorref device_colour(int bpp, unsigned index) {
  if (bpp == 4) return standard_colour(int(index & 0xF));
  if (index >= 10 && index < 246) return 0;
  // The upper ten static colours follow the lower ten in the table: index 250 is entry 14, bright
  // green.
  const PaletteEntry& e = kDefaultPalette[index < 10 ? index : index - 236];
  return rgb(e.red, e.green, e.blue);
}

// The colours GetDIBits lays pixels against at 4 or 8 bits: the sixteen
// standard colours at 4 bits, the context's palette (the default one when
// none is selected) at 8.
std::vector<colorref> dib_colours(const Dc* d, int bpp) {
  std::vector<colorref> out;
  if (bpp == 4) {
    for (int i = 0; i < 16; ++i) out.push_back(standard_colour(i));
    return out;
  }
  const std::vector<PaletteEntry>& e = d ? dc_palette(*d) : object_of(default_palette())->entries;
  // May give fewer than 256 colours, 20 with the default palette; the caller has to fill up its
  // table.
  for (size_t i = 0; i < e.size() && i < 256; ++i) out.push_back(rgb(e[i].red, e[i].green, e[i].blue));
  return out;
}

// A DIB read through the checks: its size, its colour table, and where
// each row's bits start.
struct Dib {
  int width = 0, height = 0, bpp = 0;
  bool top_down = false;
  // Empty for 24-bit pixels, which hold their colours themselves.
  std::vector<colorref> table;
  // Points into the caller's memory, so a Dib must not outlive the call it was read in. It is set
  // by read_dib alone; a header by itself leaves it null, and at() may not be used then.
  const uint8_t* bits = nullptr;
  size_t stride = 0;
  // The colour of a pixel, rows counted from the top.
  colorref at(int x, int y) const {
    // Rows are normally stored from the bottom: in a height of 10, row 0 of the picture is the
    // tenth in memory.
    const uint8_t* row = bits + stride * size_t(top_down ? y : height - 1 - y);
    size_t index = 0;
    switch (bpp) {
      // The leftmost pixel is the highest bit: x = 9 is bit 6 of the second byte. At 4 bits, just
      // below, an even x takes the upper half of its byte.
      case 1: index = row[x >> 3] >> (7 - (x & 7)) & 1; break;
      case 4: index = row[x >> 1] >> (x & 1 ? 0 : 4) & 0xF; break;
      case 8: index = row[x]; break;
      default: return rgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    }
    // An index past a shortened colour table gives black instead of reading beyond it.
    return index < table.size() ? table[index] : 0;
  }
};

// Reads the header and colour table; the header's bytes, 0 on failure.
size_t read_dib_header(const uint8_t* info, size_t size, int usage, const Dc* d, Dib* out) {
  // Size checks come before each read: the length field first, then the whole header it announces,
  // then the colour table. The return value is where the table ends, which is also where packed
  // bits begin.
  if (info == nullptr || size < 4) return 0;
  const uint32_t hsize = bmih::SIZE.get(info);
  int64_t w = 0, h = 0;
  int planes = 0, bpp = 0;
  uint32_t colours = 0, entry = 4;
  bool top_down = false;
  // The older, shorter header: sizes of 16 bits, table entries of three bytes, and always a full
  // table, since it has no field for the number of colours.
  if (hsize == bmch::BYTES) {
    if (size < bmch::BYTES) return 0;
    w = bmch::WIDTH.get(info), h = bmch::HEIGHT.get(info);
    planes = bmch::PLANES.get(info), bpp = bmch::BIT_COUNT.get(info);
    entry = 3;
  } else if (hsize >= bmih::BYTES && hsize <= 1024) {
    if (size < hsize) return 0;
    w = bmih::WIDTH.get(info), h = bmih::HEIGHT.get(info);
    planes = bmih::PLANES.get(info), bpp = bmih::BIT_COUNT.get(info);
    if (bmih::COMPRESSION.get(info) != 0) return 0;  // only BI_RGB
    colours = bmih::CLR_USED.get(info);
    // A negative height means the rows are stored from the top. The value is held in 64 bits, so
    // turning the sign of even the smallest 32-bit number does not overflow.
    if (h < 0) top_down = true, h = -h;
  } else {
    return 0;
  }
  // The limit on the sides also keeps the products of stride and height worked out later within
  // range.
  if (w < 1 || h < 1 || w > kMaxBitmapSide || h > kMaxBitmapSide || planes != 1) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return 0;
  const uint32_t most = bpp == 24 ? 256u : 1u << bpp;
  if (colours > most) return 0;
  // 0 stands for a full table: 2, 16 or 256 entries. At 24 bits it really means none, though a
  // table may be given and is then stepped over.
  if (colours == 0 && bpp <= 8) colours = most;
  // With DIB_PAL_COLORS the table holds two-byte indexes into the context's palette in place of
  // colours.
  if (usage == DIB_PAL_COLORS) entry = 2;
  else if (usage != DIB_RGB_COLORS) return 0;
  const size_t table_end = size_t(hsize) + size_t(colours) * entry;
  if (table_end > size) return 0;
  // Without an out the call only measures and checks, as dib_header_bytes uses it.
  if (out) {
    out->width = int(w), out->height = int(h), out->bpp = bpp, out->top_down = top_down;
    // Rows are filled up to four bytes: 10 pixels at 4 bits are 40 bits, which makes 8 bytes.
    out->stride = (size_t(w) * size_t(bpp) + 31) / 32 * 4;
    out->table.clear();
    for (uint32_t i = 0; i < (bpp == 24 ? 0 : colours); ++i) {
      const uint8_t* e = info + hsize + size_t(i) * entry;
      if (usage == DIB_PAL_COLORS) {
        const uint16_t index = uint16_t(e[0] | e[1] << 8);
        // The index is looked up now, so the table holds plain colours from here on; with no
        // context there is no palette to ask and the entry is black.
        out->table.push_back(d ? resolve(*d, palette_index(index)) : 0);
      } else {
        out->table.push_back(rgb(e[2], e[1], e[0]));
      }
    }
  }
  return table_end;
}

// The whole check: header, table and bits.
bool read_dib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size, int usage, const Dc* d,
              Dib* out) {
  if (read_dib_header(info, info_size, usage, d, out) == 0 || bits == nullptr) return false;
  // Worked out from the header's own size, so at() cannot run past the bits for a pixel inside the
  // picture.
  if (out->stride * size_t(out->height) > bits_size) return false;
  out->bits = bits;
  return true;
}

// A white raster; null when there is no memory for it (a bitmap of
// 16384 by 16384 takes a gigabyte).
std::shared_ptr<Raster> new_raster(int w, int h) {
  try {
    // Only the lack of memory is caught and becomes a null result; callers must test for it and
    // fail their call.
    return std::make_shared<Raster>(w, h, rgb(255, 255, 255));
  } catch (const std::bad_alloc&) {
    log::writef("GDI: no memory for a bitmap of %d by %d", w, h);
    return nullptr;
  }
}

hbitmap add_bitmap(std::shared_ptr<Raster> r, bool mono) {
  Object o;
  o.kind = Kind::BITMAP;
  o.bits = std::move(r);
  o.mono = mono;
  return add_object(o);
}

// Where a context's pixels are for reading, and whether they are
// monochrome.
Raster* source_of(Dc& d, bool* mono) {
  *mono = d.is_memory && d.mono;
  // Reading from a window makes its raster when there is none yet, filled from the cells.
  return pixels_of(d, window_of(d));
}

// Going from colour to monochrome, what has the background colour turns white and everything else
// black; this is how a mask is cut from a picture.
colorref to_mono_color(colorref c, colorref background) { return c == background ? rgb(255, 255, 255) : 0; }

// Mixes a source image into a context's rectangle, stretched.  get(x, y)
// gives the source pixel already converted to the destination's form.
template <typename Get>
bool blit(Dc& d, Raster& dst, int x, int y, int w, int h, int sw, int sh, uint32_t rop, Get get) {
  // The core of the copying calls. It walks the destination pixels inside the clip, finds for each
  // the source pixels that fall on it, and combines pattern, source and destination by the
  // operation. The signs of sw and sh say only that the source was given backwards.
  const win::Rect r = device_rect(d.st, x, y, x + w, y + h);
  const win::Rect clip = clip_of(d, dst);
  const int dw = r.width(), dh = r.height();
  if (dw <= 0 || dh <= 0 || sw == 0 || sh == 0) return false;
  // A negative extent on either side mirrors.
  const bool flip_x = (sw < 0) != (device_x(d.st, x + w) < device_x(d.st, x));
  // The two sides are compared, so a source and a destination both given backwards cancel out and
  // the picture stands upright.
  const bool flip_y = (sh < 0) != (device_y(d.st, y + h) < device_y(d.st, y));
  const int aw = std::abs(sw), ah = std::abs(sh);
  const Object* brush = object_of(d.st.brush);
  const bool shrinking = aw > dw || ah > dh;
  for (int j = std::max(0, clip.top - r.top); j < std::min(dh, clip.bottom - r.top); ++j) {
    const int py = r.top + j;
    const int jj = flip_y ? dh - 1 - j : j;
    // The source rows that fall on this one: shrinking 10 rows to 4, row 0 takes 0 and 1, row 1
    // takes 2 to 4. When stretching, the range may come out empty, so at least one row is taken.
    // The products need 64 bits for large bitmaps.
    const int sy0 = int(int64_t(jj) * ah / dh), sy1 = std::max(sy0 + 1, int(int64_t(jj + 1) * ah / dh));
    for (int i = std::max(0, clip.left - r.left); i < std::min(dw, clip.right - r.left); ++i) {
      const int px = r.left + i;
      const int ii = flip_x ? dw - 1 - i : i;
      const int sx0 = int(int64_t(ii) * aw / dw), sx1 = std::max(sx0 + 1, int(int64_t(ii + 1) * aw / dw));
      uint32_t src = word_of(get(sx0, sy0));
      // Combining is needed only when several source pixels share one destination pixel;
      // COLORONCOLOR just keeps the first of them.
      if (shrinking && d.stretch_mode != COLORONCOLOR) {
        // The source pixels that fall on one: ANDed keeps black,
        // ORed keeps white.
        for (int sy = sy0; sy < sy1; ++sy)
          for (int sx = sx0; sx < sx1; ++sx) {
            const uint32_t v = word_of(get(sx, sy));
            src = d.stretch_mode == WHITEONBLACK ? src | v : src & v;
          }
      }
      colorref pat = 0;
      // A gap in a transparent hatch counts as black in the pattern here.
      if (brush && !brush_color(*brush, d.st, px, py, &pat)) pat = 0;
      uint32_t out = ternary(rop, word_of(resolve(d, pat)), src, word_of(dst.get(px, py))) & 0xFFFFFF;
      // A monochrome bitmap may hold only black and white, whatever the operation made: the three
      // parts together decide, and 384, an average of 128, is already white.
      if (d.is_memory && d.mono) out = (out >> 16 & 0xFF) + (out >> 8 & 0xFF) + (out & 0xFF) >= 384 ? 0xFFFFFF : 0;
      dst.put(px, py, ref_of(out));
    }
  }
  // The characters recorded below the rectangle are dropped, since pixels now stand in their
  // place.
  dst.clear_text(r.left, r.top, r.right, r.bottom);
  dst.end_draw();
  return true;
}

}  // namespace

hdc create_compatible_dc(hdc dc) {
  int technology = DT_RASDISPLAY;
  if (dc != 0) {
    // The kind of device is passed on, so a memory context made for a printer answers as one.
    // Handle 0 means the screen; an unknown handle is refused.
    if (Dc* d = dc_of(dc)) technology = d->technology;
    else if (prn::is_printer_dc(dc)) technology = DT_RASPRINTER;
    else return 0;
  }
  hdc h = get_dc(0);
  Dc* d = dc_of(h);
  d->is_memory = true;
  d->technology = technology;
  // It starts with a one-pixel monochrome bitmap of its own. A bitmap made compatible with it is
  // therefore monochrome too until a colour bitmap is selected; to get a colour one, ask with the
  // window's context.
  d->mono = true;
  d->memory = new_raster(1, 1);
  return h;
}

bool delete_dc(hdc dc) {
  Dc* d = dc_of(dc);
  // Window and printer contexts are refused, as they have their own ways to end. The selected
  // bitmap is not deleted and is free for another context afterwards.
  if (!d || !d->is_memory) return false;
  return state().dcs.erase(dc) != 0;
}

hbitmap create_compatible_bitmap(hdc dc, int width, int height) {
  Dc* d = dc_of(dc);
  if ((!d && dc != 0 && !prn::is_printer_dc(dc)) || width < 1 || height < 1 || width > kMaxBitmapSide ||
      height > kMaxBitmapSide)
    return 0;
  std::shared_ptr<Raster> r = new_raster(width, height);
  // Monochrome only when the context is a memory context holding a monochrome bitmap; the others
  // give a colour bitmap. No handle is made if the memory was lacking.
  return r ? add_bitmap(r, d && d->is_memory && d->mono) : 0;
}

hbitmap create_bitmap(int width, int height, int planes, int bpp, const uint8_t* bits, size_t size) {
  if (width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide || planes != 1) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return 0;
  // Rows end on whole words, unlike a DIB's, which end on four bytes: 10 pixels at 1 bit take 2
  // bytes here and 4 there.
  const size_t stride = (size_t(width) * size_t(bpp) + 15) / 16 * 2;  // rows of whole words
  if (bits && stride * size_t(height) > size) return 0;
  std::shared_ptr<Raster> r = new_raster(width, height);
  if (!r) return 0;
  if (bits)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The first row in memory is the top one.
        const uint8_t* row = bits + stride * size_t(y);
        colorref c = 0;
        switch (bpp) {
          // A set bit is white. The deeper formats carry no colour table, so 4 and 8 bits are read
          // against the fixed colours of device_colour.
          case 1: c = row[x >> 3] >> (7 - (x & 7)) & 1 ? rgb(255, 255, 255) : 0; break;
          case 4: c = device_colour(4, row[x >> 1] >> (x & 1 ? 0 : 4) & 0xF); break;
          case 8: c = device_colour(8, row[x]); break;
          default: c = rgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
        }
        r->put(x, y, c);
      }
  // Only one bit a pixel makes the bitmap monochrome; without bits it is left white.
  return add_bitmap(r, bpp == 1);
}

Size bitmap_size(hbitmap b) {
  const Object* o = object_of(b);
  if (!o || o->kind != Kind::BITMAP) return Size{};
  return Size{o->bits->width(), o->bits->height()};
}

colorref bitmap_pixel(hbitmap b, int x, int y) {
  const Object* o = object_of(b);
  if (!o || o->kind != Kind::BITMAP || !o->bits->inside(x, y)) return kNoColor;
  return o->bits->get(x, y);
}

size_t dib_header_bytes(const uint8_t* info, size_t info_size, int usage) {
  return read_dib_header(info, info_size, usage, nullptr, nullptr);
}

std::vector<uint8_t> read_bmp(const std::vector<uint8_t>& bytes) {
  size_t start = 0;
  // The 14-byte file header is optional: a picture without it is taken to start at its information
  // header.
  if (bytes.size() >= 14 && bytes[0] == 'B' && bytes[1] == 'M') start = 14;
  const uint8_t* info = bytes.data() + start;
  const size_t size = bytes.size() - start;
  Dib dib;
  const size_t head = read_dib_header(info, size, DIB_RGB_COLORS, nullptr, &dib);
  if (head == 0) return {};
  // The bits follow the colour table (a file header's offset may place
  // them further on).
  size_t bits_at = head;
  if (start == 14) {
    const uint32_t off = uint32_t(bytes[10]) | uint32_t(bytes[11]) << 8 | uint32_t(bytes[12]) << 16 |
                         uint32_t(bytes[13]) << 24;
    // The offset counts from the start of the file, so the file header is taken off. One that
    // points into the header or table, or past the end, is ignored and the bits are taken to
    // follow the table.
    if (off >= 14 + head && off <= bytes.size()) bits_at = off - 14;
  }
  const size_t need = dib.stride * size_t(dib.height);
  // Written as a subtraction after the first test, so the sum of offset and length cannot wrap
  // round.
  if (bits_at > size || size - bits_at < need) return {};
  // The result is packed, header, table and bits without a gap, so the length from
  // dib_header_bytes leads straight to the bits.
  std::vector<uint8_t> out(info, info + head);
  out.insert(out.end(), info + bits_at, info + bits_at + need);
  return out;
}

hbitmap create_dib_bitmap(hdc dc, const uint8_t* info, size_t info_size, uint32_t init, const uint8_t* bits,
                          size_t bits_size, int usage) {
  Dc* d = dc_of(dc);
  Dib dib;
  if (read_dib_header(info, info_size, usage, d, &dib) == 0) return 0;
  std::shared_ptr<Raster> r = new_raster(dib.width, dib.height);
  if (!r) return 0;
  // Without the flag the header alone gives the size, the bits are not looked at, and the bitmap
  // stays white. With it the whole DIB is checked before a pixel is set, and on failure the raster
  // just made is let go.
  if (init & CBM_INIT) {
    if (!read_dib(info, info_size, bits, bits_size, usage, d, &dib)) return 0;
    for (int y = 0; y < dib.height; ++y)
      for (int x = 0; x < dib.width; ++x) r->put(x, y, dib.at(x, y));
  }
  // A colour bitmap even from a one-bit DIB, because the two colours of its table need not be
  // black and white.
  return add_bitmap(r, false);
}

int get_dib_bits(hdc dc, hbitmap bm, int start, int lines, uint8_t* bits, size_t bits_size, uint8_t* info,
                 size_t info_size, int usage) {
  const Object* o = object_of(bm);
  if (!o || o->kind != Kind::BITMAP || info == nullptr || info_size < bmih::BYTES) return 0;
  const Raster& r = *o->bits;
  if (bmih::SIZE.get(info) != bmih::BYTES) return 0;
  // A width of 0 asks to be told: size and depth are filled in and the call goes on as if the
  // caller had asked for 24 bits.
  if (bmih::WIDTH.get(info) == 0) {
    bmih::WIDTH.set(info, r.width());
    bmih::HEIGHT.set(info, r.height());
    bmih::PLANES.set(info, 1);
    bmih::BIT_COUNT.set(info, 24);
  }
  // At 4 and 8 bits the colour table is the answer's: it is written after
  // the header (every entry of the depth, those past the colours black),
  // and each pixel gets the index of its nearest colour.
  const Dc* d = dc_of(dc);
  const int depth = bmih::BIT_COUNT.get(info);
  std::vector<colorref> colours;
  if (depth == 4 || depth == 8) {
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return 0;
    const size_t entry = usage == DIB_PAL_COLORS ? 2 : 4, count = size_t(1) << depth;
    // The table is written into the caller's header block, so the room for all 16 or 256 entries
    // is checked before the first byte.
    if (info_size < bmih::BYTES + count * entry) return 0;
    colours = dib_colours(d, depth);
    if (colours.size() > count) colours.resize(count);
    // 0 means a full table, which is what is written next, and makes read_dib_header below agree
    // with it.
    bmih::CLR_USED.set(info, 0);
    uint8_t* table = info + bmih::BYTES;
    std::memset(table, 0, count * entry);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* e = table + i * entry;
      if (usage == DIB_PAL_COLORS) {
        // With palette indexes each entry simply names itself, since the pixels are matched
        // against that same palette.
        e[0] = uint8_t(i), e[1] = uint8_t(i >> 8);
      } else if (i < colours.size()) {
        e[0] = blue(colours[i]), e[1] = green(colours[i]), e[2] = red(colours[i]);
      }
    }
  }
  Dib dib;
  // Read back through the ordinary check, after the table was written, to get the stride and, for
  // one bit a pixel, the caller's own two colours.
  if (read_dib_header(info, info_size, usage, d, &dib) == 0) return 0;
  // Rows are copied one to one, without stretching.
  if (dib.width != r.width()) return 0;
  bmih::SIZE_IMAGE.set(info, uint32_t(dib.stride * size_t(dib.height)));
  // No buffer is a question about the header only, and the answer is the number of rows there are.
  if (bits == nullptr) return r.height();
  start = std::max(0, start);
  lines = std::min(lines, r.height() - start);
  // The rows are cut to those that exist, but a buffer too small for them is refused as a whole,
  // not filled in part.
  if (lines <= 0 || dib.stride * size_t(lines) > bits_size) return 0;
  // At one bit a pixel a bit is set where the colour equals the table's second entry exactly, or
  // white if the table has none; the rest stay 0.
  const colorref one = dib.table.size() > 1 ? dib.table[1] : rgb(255, 255, 255);
  std::unordered_map<colorref, uint8_t> nearest;  // pictures repeat their colours
  auto index_of = [&](colorref c) -> uint8_t {
    auto it = nearest.find(c);
    if (it != nearest.end()) return it->second;
    size_t best = 0;
    long best_d = -1;
    for (size_t i = 0; i < colours.size(); ++i) {
      const long dr = long(red(colours[i])) - red(c), dg = long(green(colours[i])) - green(c),
                 db = long(blue(colours[i])) - blue(c);
      const long dist = dr * dr + dg * dg + db * db;
      // Strictly smaller, so of equally near colours the first one wins.
      if (best_d < 0 || dist < best_d) best_d = dist, best = i;
    }
    return nearest[c] = uint8_t(best);
  };
  for (int k = 0; k < lines; ++k) {
    uint8_t* row = bits + dib.stride * size_t(k);
    // Cleared first because the 4-bit and 1-bit cases only add bits, and so that the padding at
    // the end of the row is 0.
    std::memset(row, 0, dib.stride);
    // Scan lines count from the bottom: in a bitmap 10 high, start 0 gives picture row 9 first.
    const int y = r.height() - 1 - (start + k);  // bottom-up
    for (int x = 0; x < r.width(); ++x) {
      const colorref c = r.get(x, y);
      switch (dib.bpp) {
        case 24: row[x * 3] = blue(c), row[x * 3 + 1] = green(c), row[x * 3 + 2] = red(c); break;
        case 8: row[x] = index_of(c); break;
        case 4: row[x >> 1] |= uint8_t(index_of(c) << (x & 1 ? 0 : 4)); break;
        default:
          if (c == one) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
    }
  }
  return lines;
}

int stretch_dib_bits(hdc dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const uint8_t* bits,
                     size_t bits_size, const uint8_t* info, size_t info_size, int usage, uint32_t rop) {
  win::detail::Window* win = nullptr;
  Dc* d = drawing_dc(dc, &win);
  Dib dib;
  // Nothing is drawn unless header, table and bits all pass; 0 tells the caller.
  if (!d || !read_dib(info, info_size, bits, bits_size, usage, d, &dib)) return 0;
  if (d->printer) {
    // The DIB is embedded as an image of its source rectangle, no larger
    // than the DIB.
    const int ax = std::min(sx, sx + sw), aw = std::min(std::abs(sw), dib.width), ah = std::min(std::abs(sh), dib.height);
    // A bottom-up DIB counts sy from its lowest row. With a height of 100, sy = 10 and sh = 20 the
    // rectangle covers rows 70 to 89 from the top.
    const int top = dib.top_down ? std::min(sy, sy + sh) : dib.height - std::max(sy, sy + sh);
    const bool flip_x = (sw < 0) != (device_x(d->st, x + w) < device_x(d->st, x));
    const bool flip_y = (sh < 0) != (device_y(d->st, y + h) < device_y(d->st, y));
    vimage(*d, device_rect(d->st, x, y, x + w, y + h), aw, ah, flip_x, flip_y, [&](int i, int j) -> colorref {
      const int px = ax + i, py = top + j;
      return px < 0 || py < 0 || px >= dib.width || py >= dib.height ? 0 : dib.at(px, py);
    });
    return ah;
  }
  Raster* dst = pixels_of(*d, win);
  if (!dst) return d->wnd == 0 ? std::abs(sh) : 0;
  // The source rectangle from the top; a bottom-up DIB counts its rows
  // from the bottom.
  const int ax = std::min(sx, sx + sw), aw = std::abs(sw), ah = std::abs(sh);
  const int top = dib.top_down ? std::min(sy, sy + sh) : dib.height - std::max(sy, sy + sh);
  const bool to_mono = d->is_memory && d->mono;
  auto get = [&](int i, int j) -> colorref {
    const int px = ax + i, py = top + j;
    // The source rectangle may reach past the DIB; what lies outside reads as black.
    if (px < 0 || py < 0 || px >= dib.width || py >= dib.height) return 0;
    colorref c = dib.at(px, py);
    return to_mono ? to_mono_color(c, d->st.bg) : c;
  };
  if (!blit(*d, *dst, x, y, w, h, sw < 0 ? -aw : aw, sh < 0 ? -ah : ah, rop, get)) return 0;
  bump(win);
  return ah;
}

int set_dib_bits_to_device(hdc dc, int x, int y, int w, int h, int sx, int sy, const uint8_t* bits, size_t bits_size,
                           const uint8_t* info, size_t info_size, int usage) {
  // Source and destination extents are the same here, and the source is copied as it is.
  return stretch_dib_bits(dc, x, y, w, h, sx, sy, w, h, bits, bits_size, info, info_size, usage, SRCCOPY);
}

bool stretch_blt(hdc dc, int x, int y, int w, int h, hdc src, int sx, int sy, int sw, int sh, uint32_t rop) {
  win::detail::Window* win = nullptr;
  Dc* d = drawing_dc(dc, &win);
  if (!d) return false;
  Raster* dst = pixels_of(*d, win);
  // An operation whose table does not depend on the source needs none.
  const uint32_t t = rop >> 16 & 0xFF;
  // The table byte has a bit for each combination of pattern, source and destination, source
  // counting 2. Comparing the halves with and without the source shows whether it matters:
  // SRCCOPY, 0xCC, gives 0x33 against 0, so it does; PATCOPY, 0xF0, gives 0x30 twice, so it does
  // not.
  const bool uses_source = ((t >> 2) & 0x33) != (t & 0x33);
  Dc* s = src ? dc_of(src) : nullptr;
  if (uses_source && !s) return false;
  if (d->printer) {
    const win::Rect r = device_rect(d->st, x, y, x + w, y + h);
    // Without a source the operation is a pattern fill, which knows what a page can show.
    if (!uses_source) return pat_blt(dc, x, y, w, h, rop);
    bool src_mono = false;
    Raster* from = source_of(*s, &src_mono);
    if (!from) return s->wnd == 0;
    const int ox = device_x(s->st, std::min(sx, sx + sw)), oy = device_y(s->st, std::min(sy, sy + sh));
    // Measured in the source's device pixels and held to the size of its raster, so the embedded
    // image is no larger than what there is to read.
    const int dsw = std::min(from->width(), std::abs(device_x(s->st, sx + sw) - device_x(s->st, sx))),
              dsh = std::min(from->height(), std::abs(device_y(s->st, sy + sh) - device_y(s->st, sy)));
    const bool flip_x = (sw < 0) != (device_x(d->st, x + w) < device_x(d->st, x));
    const bool flip_y = (sh < 0) != (device_y(d->st, y + h) < device_y(d->st, y));
    vimage(*d, r, dsw, dsh, flip_x, flip_y, [&](int i, int j) -> colorref {
      const int px = ox + i, py = oy + j;
      if (!from->inside(px, py)) return 0;
      const colorref c = from->get(px, py);
      // A monochrome source has no colours of its own: white takes the destination's background
      // colour and black its text colour.
      return src_mono ? (c == rgb(255, 255, 255) ? resolve(*d, d->st.bg) : resolve(*d, d->st.fg)) : c;
    });
    return true;
  }
  if (!dst) return d->wnd == 0;
  bool src_mono = false;
  Raster* from = s ? source_of(*s, &src_mono) : nullptr;
  // A source context without pixels, such as the screen's, copies nothing and still reports
  // success; a window that is gone reports failure.
  if (uses_source && !from) return s->wnd == 0;
  const bool dst_mono = d->is_memory && d->mono;
  // Source coordinates go through the source context's own mapping, which may differ from the
  // destination's; from here on only pixels are counted.
  const int ox = s ? device_x(s->st, std::min(sx, sx + sw)) : 0, oy = s ? device_y(s->st, std::min(sy, sy + sh)) : 0;
  const int dsw = s ? std::abs(device_x(s->st, sx + sw) - device_x(s->st, sx)) : std::abs(sw);
  const int dsh = s ? std::abs(device_y(s->st, sy + sh) - device_y(s->st, sy)) : std::abs(sh);
  auto get = [&](int i, int j) -> colorref {
    // Reached when the operation does not use the source; the value then has no effect.
    if (!from) return 0;
    const int px = ox + i, py = oy + j;
    if (!from->inside(px, py)) return 0;
    colorref c = from->get(px, py);
    if (src_mono && !dst_mono) return c == rgb(255, 255, 255) ? resolve(*d, d->st.bg) : resolve(*d, d->st.fg);
    // The other way round, the source context's background colour decides what turns white, so a
    // caller picks the transparent colour by setting it there.
    if (!src_mono && dst_mono) return to_mono_color(c, resolve(*s, s->st.bg));
    return c;
  };
  // Sizes in pixels with the caller's signs put back, for blit to see the mirroring.
  if (!blit(*d, *dst, x, y, w, h, sw < 0 ? -dsw : dsw, sh < 0 ? -dsh : dsh, rop, get)) return false;
  bump(win);
  return true;
}

bool bit_blt(hdc dc, int x, int y, int w, int h, hdc src, int sx, int sy, uint32_t rop) {
  Dc* s = src ? dc_of(src) : nullptr;
  Dc* d = dc_of(dc);
  if (!d) return false;
  // The source extent is the destination's, in device pixels.
  int sw = w, sh = h;
  if (s) {
    // Copying must not stretch, so the source extent is found from the destination's size in
    // pixels. A width of 100 units that covers 96 pixels asks for 96 units of a source at one
    // pixel a unit. The signed differences keep mirroring as it was.
    const int dw = device_x(d->st, x + w) - device_x(d->st, x), dh = device_y(d->st, y + h) - device_y(d->st, y);
    sw = logical_x(s->st, device_x(s->st, sx) + dw) - sx;
    sh = logical_y(s->st, device_y(s->st, sy) + dh) - sy;
  }
  return stretch_blt(dc, x, y, w, h, src, sx, sy, sw, sh, rop);
}

int set_stretch_blt_mode(hdc dc, int mode) {
  Dc* d = dc_of(dc);
  // The modes run from 1 to 4, so a return of 0 means the call failed and nothing was changed.
  if (!d || mode < BLACKONWHITE || mode > 4) return 0;
  const int old = d->stretch_mode;
  d->stretch_mode = mode == 4 ? COLORONCOLOR : mode;  // halftone: colour on colour
  return old;
}

// --- palettes ---

hpalette create_palette(const uint8_t* lp, size_t size) {
  if (lp == nullptr || size < 4) return 0;
  const uint16_t version = uint16_t(lp[0] | lp[1] << 8), count = uint16_t(lp[2] | lp[3] << 8);
  // Version and count come first, then four bytes an entry; the count is checked against the bytes
  // given before one is read. An empty palette is refused.
  if (version != 0x300 || count == 0 || count > 256 || 4 + size_t(count) * 4 > size) return 0;
  Object o;
  o.kind = Kind::PALETTE;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = lp + 4 + i * 4;
    o.entries.push_back(PaletteEntry{e[0], e[1], e[2], e[3]});
  }
  return add_object(o);
}

hpalette select_palette(hdc dc, hpalette pal, bool) {
  Dc* d = dc_of(dc);
  const Object* o = object_of(pal);
  if (!d || !o || o->kind != Kind::PALETTE) return 0;
  // With none selected before, the default palette is named as the old one, and selecting it back
  // works as with a real one. The last parameter has no effect.
  const hpalette old = d->palette ? d->palette : default_palette();
  d->palette = pal;
  return old;
}

// Colours are resolved at drawing time, so there is nothing to load into a device: no entry
// changes for a live context, and -1 reports an unknown one.
int realize_palette(hdc dc) { return dc_of(dc) ? 0 : -1; }

int nearest_palette_index(hpalette pal, colorref c) {
  const Object* o = object_of(pal);
  if (!o || o->kind != Kind::PALETTE) return -1;
  int best = 0;
  long best_d = -1;
  for (size_t i = 0; i < o->entries.size(); ++i) {
    const PaletteEntry& e = o->entries[i];
    const long dr = e.red - red(c), dg = e.green - green(c), db = e.blue - blue(c);
    const long dist = dr * dr + dg * dg + db * db;
    // Nearest by the sum of the squared differences; the first of equal ones is kept. A palette
    // made here has at least one entry, so there is always an answer.
    if (best_d < 0 || dist < best_d) best_d = dist, best = int(i);
  }
  return best;
}

int palette_entries(hpalette pal, int start, int n, PaletteEntry* out) {
  const Object* o = object_of(pal);
  if (!o || o->kind != Kind::PALETTE) return 0;
  const int count = int(o->entries.size());
  // No buffer and no count together ask how many entries there are.
  if (out == nullptr) return n == 0 ? count : 0;
  if (start < 0 || start >= count || n <= 0) return 0;
  // A request that runs over the end gets what there is, and the return value says how many.
  const int k = std::min(n, count - start);
  for (int i = 0; i < k; ++i) out[i] = o->entries[size_t(start + i)];
  return k;
}


// --- metafiles ---

namespace {

enum : uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_REALIZEPALETTE = 0x0035,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DELETEOBJECT = 0x01F0,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPALETTE = 0x00F7,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_TEXTOUT = 0x0521,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_ESCAPE = 0x0626,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_DIBSTRETCHBLT = 0x0B41,
  META_SETDIBTODEV = 0x0D33,
  META_STRETCHDIB = 0x0F43,
};

struct Metafile {
  std::vector<uint8_t> bytes;
};

std::map<hmetafile, Metafile>& metafiles() {
  // Kept apart from the other objects, but numbered from the same counter in set_metafile_bits so
  // that one handle does not name two things.
  static std::map<hmetafile, Metafile> m;
  return m;
}

// The header's length in 16-bit words, the unit in which a metafile gives its sizes; in bytes it
// is 18.
constexpr size_t kHeaderWords = 9;

// One record: where its parameters are and how many words they take.
struct Record {
  uint16_t function = 0;
  const uint8_t* p = nullptr;  // the parameters
  size_t words = 0;            // of parameters
  // A word past the end of the record reads as 0, so play() can name the parameters it expects
  // without testing the length of each record.
  int16_t w(size_t i) const { return i < words ? int16_t(p[i * 2] | p[i * 2 + 1] << 8) : 0; }
  uint16_t u(size_t i) const { return uint16_t(w(i)); }
  // Low word first.
  uint32_t u32(size_t i) const { return uint32_t(u(i)) | uint32_t(u(i + 1)) << 16; }
};

// Walks the records of a metafile whose header was checked; false at the
// first that does not fit.
template <typename Each>
bool walk(const std::vector<uint8_t>& b, Each each) {
  // The length comes from the header in words; header_fits has made sure that many bytes are
  // present, and set_metafile_bits stored just that many.
  const size_t total = size_t(b[6] | b[7] << 8 | b[8] << 16 | b[9] << 24) * 2;
  size_t at = kHeaderWords * 2;
  while (at < total) {
    if (total - at < 6) return false;
    const size_t size = size_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | size_t(b[at + 3]) << 24) * 2;
    // A record has at least its length and function, three words. Without this test a length of 0
    // would keep the walk on the same spot for ever.
    if (size < 6 || size > total - at) return false;
    Record r;
    r.function = uint16_t(b[at + 4] | b[at + 5] << 8);
    r.p = b.data() + at + 6;
    r.words = (size - 6) / 2;
    // Only an end record gives success; each() returning false stops the walk early.
    if (r.function == META_EOF) return true;
    if (!each(r)) return false;
    at += size;
  }
  return false;  // no end record inside the body
}

bool header_fits(const uint8_t* b, size_t size) {
  if (b == nullptr || size < kHeaderWords * 2) return false;
  const uint16_t type = uint16_t(b[0] | b[1] << 8), head = uint16_t(b[2] | b[3] << 8),
                 version = uint16_t(b[4] | b[5] << 8);
  const uint64_t words = uint64_t(b[6] | b[7] << 8 | b[8] << 16) | uint64_t(b[9]) << 24;
  const uint64_t largest = uint64_t(b[12] | b[13] << 8 | b[14] << 16) | uint64_t(b[15]) << 24;
  // There must be room for the header and at least an end record of three words, and the body may
  // not claim more than was given nor its largest record more than the whole.
  return (type == 1 || type == 2) && head == kHeaderWords && version == 0x300 && words >= kHeaderWords + 3 &&
         words * 2 <= size && largest <= words;
}

// The structural check of one record: its counts inside it, its object
// indexes below the header's count.
bool record_fits(const Record& r, uint16_t objects, uint32_t largest) {
  // The three words in front of the parameters count towards a record's length.
  if (r.words + 3 > largest) return false;
  switch (r.function) {
    case META_SELECTOBJECT:
    case META_DELETEOBJECT:
    case META_SELECTPALETTE: return r.words >= 1 && r.u(0) < objects;
    case META_POLYGON:
    // One word for the count and two for each point: a triangle needs 7.
    case META_POLYLINE: return r.words >= 1 && size_t(r.u(0)) * 2 + 1 <= r.words;
    // The count, the characters rounded up to whole words, then y and x: five characters need 1 +
    // 3 + 2 = 6 words.
    case META_TEXTOUT: return r.words >= 1 && (size_t(r.u(0)) + 1) / 2 + 3 <= r.words;
    case META_EXTTEXTOUT: {
      if (r.words < 4) return false;
      // The rectangle's four words are there only when one of these options is set, which moves
      // the text along by as much.
      const size_t rect = (r.u(3) & (ETO_OPAQUE | ETO_CLIPPED)) ? 4 : 0;
      return 4 + rect + (size_t(r.u(2)) + 1) / 2 <= r.words;
    }
    // The fields ahead of the face name have to be complete; the name itself may be cut short.
    case META_CREATEFONTINDIRECT: return r.words * 2 >= 18;
    case META_CREATEPALETTE: return r.words >= 2 && 2 + size_t(r.u(1)) * 2 <= r.words;
    default: return true;
  }
}

// Plays one record; the object table holds the handles made so far.
void play(hdc dc, const Record& r, std::vector<hgdiobj>& table) {
  // Records name objects by their place in the table, on the understanding that each new one takes
  // the lowest free place.
  auto add = [&](hgdiobj h) {
    if (h == 0) return;
    for (hgdiobj& slot : table)
      if (slot == 0) {
        slot = h;
        return;
      }
    delete_object(h);  // the table is full: the object is not kept
  };
  // A DIB at a word of the record: the consumer checks it against what
  // is left of the record.
  auto dib_at = [&](size_t word, const uint8_t** info, size_t* bytes) {
    *info = r.p + word * 2;
    *bytes = word <= r.words ? (r.words - word) * 2 : 0;
  };
  switch (r.function) {
    case META_SAVEDC: save_dc(dc); break;
    case META_RESTOREDC: restore_dc(dc, r.w(0)); break;
    case META_SETBKMODE: set_bk_mode(dc, r.w(0)); break;
    case META_SETMAPMODE: set_map_mode(dc, r.w(0)); break;
    case META_SETROP2: set_rop2(dc, r.w(0)); break;
    case META_SETSTRETCHBLTMODE: set_stretch_blt_mode(dc, r.w(0)); break;
    case META_SETTEXTALIGN: set_text_align(dc, r.u(0)); break;
    case META_SETBKCOLOR: set_bk_color(dc, r.u32(0)); break;
    case META_SETTEXTCOLOR: set_text_color(dc, r.u32(0)); break;
    // Parameters are stored last one first, so y comes before x and a rectangle runs bottom,
    // right, top, left. The cases below read them backwards for this reason.
    case META_SETWINDOWORG: set_window_org(dc, r.w(1), r.w(0)); break;
    case META_SETWINDOWEXT: set_window_ext(dc, r.w(1), r.w(0)); break;
    case META_SETVIEWPORTORG: set_viewport_org(dc, r.w(1), r.w(0)); break;
    case META_SETVIEWPORTEXT: set_viewport_ext(dc, r.w(1), r.w(0)); break;
    case META_MOVETO: move_to(dc, r.w(1), r.w(0)); break;
    case META_LINETO: line_to(dc, r.w(1), r.w(0)); break;
    case META_RECTANGLE: rectangle(dc, r.w(3), r.w(2), r.w(1), r.w(0)); break;
    case META_ELLIPSE: ellipse(dc, r.w(3), r.w(2), r.w(1), r.w(0)); break;
    case META_ROUNDRECT: round_rect(dc, r.w(5), r.w(4), r.w(3), r.w(2), r.w(1), r.w(0)); break;
    case META_INTERSECTCLIPRECT: intersect_clip_rect(dc, r.w(3), r.w(2), r.w(1), r.w(0)); break;
    case META_PATBLT: pat_blt(dc, r.w(5), r.w(4), r.w(3), r.w(2), r.u32(0)); break;
    case META_POLYGON:
    case META_POLYLINE: {
      std::vector<Point> pts;
      // The points are the exception: they follow the count as x, y pairs in their natural order.
      for (size_t i = 0; i < r.u(0); ++i) pts.push_back(Point{r.w(1 + 2 * i), r.w(2 + 2 * i)});
      if (r.function == META_POLYGON) polygon(dc, pts.data(), int(pts.size()));
      else polyline(dc, pts.data(), int(pts.size()));
      break;
    }
    case META_TEXTOUT: {
      // The text starts at word 1 and is followed by y and x. With 5 characters it fills words 1
      // to 3, y is word 4 and x word 5.
      const size_t n = r.u(0), at = 1 + (n + 1) / 2;
      text_out(dc, r.w(at + 1), r.w(at), reinterpret_cast<const char*>(r.p + 2), int(n));
      break;
    }
    case META_EXTTEXTOUT: {
      const unsigned options = r.u(3);
      const size_t n = r.u(2);
      size_t at = 4;
      win::Rect box;
      const bool has_rect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (has_rect) box = win::Rect{r.w(4), r.w(5), r.w(6), r.w(7)}, at = 8;
      const char* text = reinterpret_cast<const char*>(r.p + at * 2);
      at += (n + 1) / 2;
      std::vector<int16_t> dx;
      // The spacing is optional: it is used only if the record has a word for each character after
      // the text.
      if (at + n <= r.words)
        for (size_t i = 0; i < n; ++i) dx.push_back(r.w(at + i));
      ext_text_out(dc, r.w(1), r.w(0), options, has_rect ? &box : nullptr, text, int(n), dx.empty() ? nullptr : dx.data());
      break;
    }
    case META_CREATEPENINDIRECT: add(create_pen(r.w(0), r.w(1), r.u32(3))); break;
    case META_CREATEBRUSHINDIRECT: {
      const int style = r.w(0);
      const colorref c = r.u32(1);
      hbrush h = style == BS_HATCHED ? create_hatch_brush(r.w(3), c) : create_solid_brush(c);
      // Hollow brushes are made through the solid one and changed in place, as no call makes them
      // directly; without this they would be drawn in their colour.
      if (Object* o = object_of(h); o && style == BS_NULL) o->style = BS_NULL;
      add(h);
      break;
    }
    case META_CREATEFONTINDIRECT: {
      uint8_t lf[logfont::BYTES] = {};
      // A shorter record leaves the rest 0, which reads as the defaults and ends the face name.
      std::memcpy(lf, r.p, std::min<size_t>(logfont::BYTES, r.words * 2));
      add(create_font(lf));
      break;
    }
    case META_CREATEPALETTE: add(create_palette(r.p, r.words * 2)); break;
    case META_SELECTOBJECT:
      // An index past the table or to an empty place is passed over, so an object that could not
      // be made leaves the previous one selected.
      if (r.u(0) < table.size() && table[r.u(0)]) select_object(dc, table[r.u(0)]);
      break;
    case META_SELECTPALETTE:
      if (r.u(0) < table.size() && table[r.u(0)]) select_palette(dc, table[r.u(0)], false);
      break;
    case META_DELETEOBJECT:
      // The place is freed only if the object is really gone. One still selected is kept in the
      // table, and play_metafile deletes it at the end.
      if (r.u(0) < table.size() && table[r.u(0)] && delete_object(table[r.u(0)])) table[r.u(0)] = 0;
      break;
    case META_REALIZEPALETTE: realize_palette(dc); break;
    case META_STRETCHDIB:
    case META_DIBSTRETCHBLT:
    case META_DIBBITBLT:
    case META_SETDIBTODEV: {
      // The DIB follows the parameters: the consumer finds where its bits
      // start and checks them against the rest of the record.
      size_t first = 0;
      int usage = DIB_RGB_COLORS;
      // Four record layouts are brought into one order, source before destination and height
      // before width, so that one call below serves them all. first is the word where the DIB
      // begins.
      int16_t a[9] = {};
      uint32_t rop = SRCCOPY;
      if (r.function == META_STRETCHDIB) {
        first = 11, rop = r.u32(0), usage = r.w(2);
        for (int i = 0; i < 8; ++i) a[i] = r.w(3 + size_t(i));  // srcH srcW srcY srcX dstH dstW dstY dstX
      } else if (r.function == META_DIBSTRETCHBLT) {
        first = 10, rop = r.u32(0);
        for (int i = 0; i < 8; ++i) a[i] = r.w(2 + size_t(i));
      } else if (r.function == META_DIBBITBLT) {
        // Here the size is given once and is used for source and destination both, so nothing is
        // stretched.
        first = 8, rop = r.u32(0);
        // srcY srcX height width dstY dstX
        a[2] = r.w(2), a[3] = r.w(3), a[0] = a[4] = r.w(4), a[1] = a[5] = r.w(5), a[6] = r.w(6), a[7] = r.w(7);
      } else {
        // usage, scan count, start scan, srcY, srcX, height, width, dstY, dstX
        first = 9, usage = r.w(0);
        a[2] = r.w(3), a[3] = r.w(4), a[0] = a[4] = r.w(5), a[1] = a[5] = r.w(6), a[6] = r.w(7), a[7] = r.w(8);
      }
      const uint8_t* info = nullptr;
      size_t bytes = 0;
      dib_at(first, &info, &bytes);
      // Gives the length of header and table and with it the place of the bits; a DIB that does
      // not pass is skipped and the playing goes on.
      const size_t head = dib_header_bytes(info, bytes, usage);
      if (head == 0) break;
      stretch_dib_bits(dc, a[7], a[6], a[5], a[4], a[3], a[2], a[1], a[0], info + head, bytes - head, info, head, usage, rop);
      break;
    }
    default: break;  // an escape or a record not drawn here: passed over
  }
}

}  // namespace

hmetafile set_metafile_bits(const uint8_t* bytes, size_t size) {
  // Only the header is checked here. The records are checked when played, so a handle may be given
  // for a metafile that then refuses to play.
  if (!header_fits(bytes, size)) return 0;
  State& s = state();
  hgdiobj h = s.next_object;
  while (s.objects.count(h) || s.fonts.count(h) || metafiles().count(h)) h = static_cast<hgdiobj>(h >= 0xFFFE ? 0x6000 : h + 2);
  s.next_object = static_cast<hgdiobj>(h >= 0xFFFE ? 0x6000 : h + 2);
  const size_t words = size_t(bytes[6] | bytes[7] << 8 | bytes[8] << 16 | size_t(bytes[9]) << 24);
  // A copy of exactly the length the header states; bytes beyond it are left behind, and the
  // caller's memory may be freed.
  metafiles()[h].bytes.assign(bytes, bytes + words * 2);
  return h;
}

std::vector<uint8_t> metafile_bits(hmetafile mf) {
  auto it = metafiles().find(mf);
  return it == metafiles().end() ? std::vector<uint8_t>{} : it->second.bytes;
}

bool delete_metafile(hmetafile mf) { return metafiles().erase(mf) != 0; }

bool play_metafile(hdc dc, hmetafile mf) {
  auto it = metafiles().find(mf);
  if (it == metafiles().end() || !dc_of(dc)) return false;
  const std::vector<uint8_t> b = it->second.bytes;  // a record may not delete what is played
  const uint16_t objects = uint16_t(b[10] | b[11] << 8);
  const uint32_t largest = uint32_t(b[12] | b[13] << 8 | b[14] << 16) | uint32_t(b[15]) << 24;
  // A first walk checks all the records before any is played, so a damaged metafile draws nothing
  // at all instead of half a picture.
  if (!walk(b, [&](const Record& r) { return record_fits(r, objects, largest); })) return false;
  std::vector<hgdiobj> table(objects, 0);
  // The records may change mapping, clip and objects at will. Going back to this level also drops
  // states they saved and did not restore.
  const int level = save_dc(dc);
  walk(b, [&](const Record& r) {
    play(dc, r, table);
    // Stops if the context has gone while a record was played, for instance with a printer's
    // document that ended.
    return dc_of(dc) != nullptr;
  });
  restore_dc(dc, level);
  // Only after the restore: until then the objects may still be selected, and delete_object would
  // refuse them.
  for (hgdiobj h : table)
    if (h) delete_object(h);
  return true;
}

namespace {

// The width of a DrawText line, its tabs expanded when asked.
int line_width(hdc dc, const std::string& l, bool tabs, int tab_width) {
  if (!tabs) return text_extent(dc, l.data(), int(l.size()));
  int x = 0;
  size_t start = 0;
  for (size_t i = 0; i <= l.size(); ++i) {
    if (i == l.size() || l[i] == '\t') {
      x += text_extent(dc, l.data() + start, int(i - start));
      // On to the next stop, a full one if the text already ends on a stop: with stops every 64, a
      // width of 10 goes to 64 and a width of 64 to 128.
      if (i < l.size()) x = (x / tab_width + 1) * tab_width;
      start = i + 1;
    }
  }
  return x;
}

}  // namespace

int draw_text(hdc dc, const char* text, int n, win::Rect* r, unsigned format) {
  // The text is first cut into lines and rid of its marks, then wrapped if asked, then measured;
  // with DT_CALCRECT it ends there. Otherwise each line is placed and sent out through text_out or
  // ext_text_out, which do the mapping and the drawing.
  Dc* d = dc_of(dc);
  if (!d || text == nullptr || r == nullptr) return 0;
  const std::string all = n < 0 ? std::string(text) : std::string(text, size_t(n));
  const bool tabs = (format & DT_EXPANDTABS) != 0;
  // The lines, their prefixes taken out.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (!(format & DT_SINGLELINE) && c == '\n') {
      // A line feed ends the line; the carriage return of a pair is taken off again.
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
      lines.emplace_back();
      continue;
    }
    if (!(format & DT_NOPREFIX) && c == '&') {
      // A doubled ampersand stands for one that is shown. A single one is dropped and the letter
      // after it drawn like the rest.
      if (i + 1 < all.size() && all[i + 1] == '&') lines.back() += '&', ++i;
      continue;
    }
    if (c == '\t' && !tabs) continue;
    lines.back() += c;
  }
  TextMetrics tm;
  text_metrics(dc, &tm);
  // A tab stop every eight average characters, and at least one unit, as line_width divides by it.
  const int tab_width = std::max(1, 8 * tm.ave_char_width);
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
    // Each line broken between words where the next word would pass the
    // right; a word wider than the rectangle stands alone.
    std::vector<std::string> broken;
    const int room = r->width();
    for (const std::string& l : lines) {
      std::string cur;
      size_t i = 0;
      while (i < l.size()) {
        // i to j are the blanks before a word and j to k the word. If the line would become too
        // wide the word starts a new one without its blanks; otherwise both are added.
        size_t j = i;
        while (j < l.size() && l[j] == ' ') ++j;
        size_t k = j;
        while (k < l.size() && l[k] != ' ') ++k;
        std::string next = cur + l.substr(i, k - i);
        // An empty line takes the next word whatever its width, so a long word cannot hold up the
        // loop.
        if (!cur.empty() && line_width(dc, next, tabs, tab_width) > room) {
          broken.push_back(cur);
          cur = l.substr(j, k - j);
        } else {
          cur = next;
        }
        i = k;
      }
      while (!cur.empty() && cur.back() == ' ') cur.pop_back();
      // An empty line of the text is kept as one, so it still takes up its height.
      broken.push_back(cur);
    }
    lines = broken;
  }
  int widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, line_width(dc, l, tabs, tab_width));
  const int height = int(lines.size()) * tm.height;
  if (format & DT_CALCRECT) {
    // Only the right and bottom are changed, to the widest line and the sum of the lines; nothing
    // is drawn.
    r->right = r->left + widest;
    r->bottom = r->top + height;
    return height;
  }
  const bool fixed = !dc_font(*d).proportional;
  const unsigned align = d->st.align;
  // Positions below are top left corners, so the context's own alignment is set aside and put back
  // at the end.
  d->st.align = 0;
  int y = r->top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = r->top + (r->height() - tm.height) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = r->bottom - tm.height;
  for (const std::string& l : lines) {
    const int width = line_width(dc, l, tabs, tab_width);
    int x = r->left;
    if (format & DT_CENTER) x = r->left + (r->width() - width) / 2;
    else if (format & DT_RIGHT) x = r->right - width;
    // The runs between tabs, each at its stop.
    std::vector<std::pair<int, std::string>> runs;
    if (tabs) {
      int at = 0;
      size_t start = 0;
      for (size_t i = 0; i <= l.size(); ++i)
        if (i == l.size() || l[i] == '\t') {
          runs.emplace_back(at, l.substr(start, i - start));
          at += text_extent(dc, l.data() + start, int(i - start));
          // The same rule for tab stops as in line_width, so that runs land where the measuring
          // put them.
          if (i < l.size()) at = (at / tab_width + 1) * tab_width;
          start = i + 1;
        }
    } else {
      runs.emplace_back(0, l);
    }
    for (const auto& [offset, run] : runs) {
      const int rx = x + offset;
      if (format & DT_NOCLIP) {
        text_out(dc, rx, y, run.data(), int(run.size()));
      } else if (!fixed) {
        // Proportional text can be cut within a letter, so clipping is left to the drawing. Cell
        // text is cut by whole characters below, and a line that does not fit the height is left
        // out.
        ext_text_out(dc, rx, y, ETO_CLIPPED, r, run.data(), int(run.size()), nullptr);
      } else if (y >= r->top && y + tm.height <= r->bottom) {
        // Only the characters wholly inside the rectangle.
        int first = 0, last = int(run.size());
        while (first < last && rx + first * tm.ave_char_width < r->left) ++first;
        while (last > first && rx + last * tm.ave_char_width > r->right) --last;
        // The start moves right by as many characters as were dropped in front, so those left keep
        // their places.
        if (last > first) text_out(dc, rx + first * tm.ave_char_width, y, run.data() + first, last - first);
      }
    }
    y += tm.height;
  }
  // Looked up again, because a printer's routine may have ended the context during the text.
  d = dc_of(dc);
  if (d) d->st.align = align;
  return height;
}

void add_held_paint(HeldPaint f) {
  std::vector<HeldPaint>& v = state().held;
  // A function is entered once however often it is added, so it is not run twice for one reading.
  if (f && std::find(v.begin(), v.end(), f) == v.end()) v.push_back(f);
}

void remove_held_paint(HeldPaint f) { std::erase(state().held, f); }

void paint_held() {
  State& s = state();
  // Counted by index with the size read anew each time, since a function that runs may add to or
  // take from the list, which would invalidate an iterator.
  for (size_t i = 0; i < s.held.size(); ++i) s.held[i]();
}

const Surface* surface(win::hwnd wnd) {
  // What is held back is painted before the surface is looked at, and the window is looked up
  // after that. The pointer belongs to the window and is not for keeping.
  paint_held();
  win::detail::Window* w = win::detail::find(wnd);
  return w ? &w->surface : nullptr;
}

std::string surface_row(win::hwnd wnd, int row) {
  const Surface* s = surface(wnd);
  std::string text;
  if (!s || row < 0) return text;
  // With a raster the cells are no longer the whole picture, so the row is read from the
  // projection, and row then counts in its grid, which need not match the cells.
  if (has_raster(wnd)) return projection(wnd).row_text(row);
  if (row >= s->rows) return text;
  for (int c = 0; c < s->cols; ++c) text.push_back(static_cast<char>(s->at(row, c).ch));
  return text;
}

Projection projection(win::hwnd wnd) {
  Projection p;
  const Surface* s = surface(wnd);
  win::detail::Window* w = win::detail::find(wnd);
  if (!s || !w) return p;
  // A window with a raster answers from its text layer; one without has its own cells spread over
  // the same fixed grid, so a reader sees one kind of grid for both.
  if (Raster* r = raster_if_any(*w)) {
    p.cols = r->cols();
    p.rows = r->rows();
    p.cells.resize(size_t(p.cols) * size_t(p.rows));
    for (int row = 0; row < p.rows; ++row)
      for (int col = 0; col < p.cols; ++col) {
        const detail::TextCell& t = r->text(row, col);
        Cell& c = p.cells[size_t(row * p.cols + col)];
        if (t.glyph) {
          c = t.cell;
        } else {
          // A place without a character is a blank in the colour found at the middle of its area.
          c = Cell{' ', 0, r->get(col * detail::kProjWidth + detail::kProjWidth / 2,
                                  row * detail::kProjHeight + detail::kProjHeight / 2)};
        }
      }
    return p;
  }
  int cx = 0, cy = 0;
  win::detail::client_size(*w, &cx, &cy);
  // Only whole cells of the grid count; a strip left at the right or bottom is not shown.
  p.cols = cx / detail::kProjWidth;
  p.rows = cy / detail::kProjHeight;
  p.cells.assign(size_t(p.cols) * size_t(p.rows), Cell{' ', 0, rgb(255, 255, 255)});
  if (s->cell_width <= 0 || s->cell_height <= 0) return p;
  for (int row = 0; row < p.rows; ++row)
    for (int col = 0; col < p.cols; ++col) {
      // The surface cell under the top left corner of this place. If the grid were 8 by 16 and the
      // surface's cells 16 by 16, columns 2 and 3 would both fall on surface column 1, and only
      // the first shows the character.
      const int sr = row * detail::kProjHeight / s->cell_height, sc = col * detail::kProjWidth / s->cell_width;
      if (sr < s->rows && sc < s->cols) {
        Cell c = s->at(sr, sc);
        // A wider cell shows its character once, at its top left.
        if (sr * s->cell_height / detail::kProjHeight != row || sc * s->cell_width / detail::kProjWidth != col)
          c.ch = ' ';
        p.cells[size_t(row * p.cols + col)] = c;
      }
    }
  return p;
}

bool has_raster(win::hwnd wnd) {
  win::detail::Window* w = win::detail::find(wnd);
  return w && w->raster;
}

colorref pixel(win::hwnd wnd, int x, int y) {
  win::detail::Window* w = win::detail::find(wnd);
  if (!w) return kNoColor;
  // Makes the raster if the window has none, so looking at a pixel moves a window of cells over to
  // pixels. Held paints are not run here.
  Raster& r = *raster_of(*w);
  return r.inside(x, y) ? r.get(x, y) : kNoColor;
}

bool write_png(win::hwnd wnd, const char* path) {
  paint_held();
  win::detail::Window* w = win::detail::find(wnd);
  if (!w || path == nullptr) return false;
  // As with pixel(), a window drawn in cells gets its raster now, and the picture is made from
  // that.
  return raster_of(*w)->write_png(path);
}

void clear_log(win::hwnd wnd) {
  if (win::detail::Window* w = win::detail::find(wnd)) w->surface.log.clear();
}

// 0 turns logging off for all windows but leaves entries already logged; clear_log removes those
// of one window.
void set_log_limit(size_t n) { state().log_limit = n; }
void set_log_fonts(bool on) { state().log_fonts = on; }

}  // namespace qn::gdi
