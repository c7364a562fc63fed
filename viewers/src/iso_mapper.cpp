// CISOMAPPER and the drawing objects (iso_mapper.h); the bitmap file
// loader and the transparent draw.
//
// A bitmap file as the loader reads it (little-endian):
//
//   | "BM" | file size (4) | 0 (4) | bits offset (4) |     the file header, 14 bytes, may be missing
//   | info header: 40 bytes (size 40) or a core header: 12 bytes (size 12) |
//   | colour table: 4-byte entries (3-byte after a core header) |
//   | bits: rows of whole 32-bit words, bottom row first |
//
// What is checked before a byte is used: the header lies in the file, its
// size is 12 or 40, both sides are 1 to 16,384, the colour table and the
// bits lie inside the file (an image size given in the header included).
// A file that fails leaves the object empty, which draws nothing.
#include "iso_mapper.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/log.h"

using namespace qn;

namespace {

// Size of the optional file header. Load skips this many bytes only when the "BM" mark is found;
// otherwise the information header is taken to start at byte 0.
constexpr uint32_t kFileHeader = 14;
constexpr At<uint16_t> FILE_TYPE{0};
constexpr At<uint32_t> FILE_BITS_OFFSET{10};
constexpr uint16_t kBmType = 0x4D42;  // "BM"
constexpr uint32_t kNotXnor = 0x00990066;  // destination XNOR source
// LOGPALETTE: version, count, then 4-byte entries (red, green, blue, flags).
constexpr At<uint16_t> PAL_VERSION{0};
constexpr At<uint16_t> PAL_COUNT{2};
// Bytes before the first palette entry: the 16-bit version and the 16-bit count.
constexpr uint32_t kPalHead = 4;

// Mapper fields are 16 bits wide while callers pass int, so a value outside -32,768 to 32,767
// keeps only its low 16 bits: 40,000 becomes -25,536.
int16_t s16(int v) { return static_cast<int16_t>(v); }

// The whole file through the engine host's streams; empty when it cannot
// be opened or read.
std::vector<uint8_t> read_whole(const std::string& name) {
  // An empty vector is the single failure signal: a missing file, a zero-length file, a short read
  // and a lack of memory all look the same to Load, whose first size check then refuses them.
  std::vector<uint8_t> bytes;
  qn::farptr f = _FOPEN(name.c_str(), "rb");
  if (!f) return bytes;
  // The length is found by seeking to the end (origin 2) and asking for the position; the second
  // seek goes back to the start before reading.
  if (_FSEEK(f, 0, 2) == 0) {
    const int32_t size = _FTELL(f);
    if (size > 0 && _FSEEK(f, 0, 0) == 0) {
      // The exception is caught here so that control still reaches _FCLOSE below and the stream is
      // not left open.
      try {
        bytes.resize(static_cast<size_t>(size));
      } catch (const std::bad_alloc&) {
        bytes.clear();
      }
      // The file is read as one item of its full size, so anything but a complete read returns 0
      // items and the partial bytes are dropped.
      if (!bytes.empty() && _FREAD(bytes.data(), bytes.size(), 1, f) != 1) bytes.clear();
    }
  }
  _FCLOSE(f);
  return bytes;
}

// Bit 0 of TECHNOLOGY tells a raster display (1) from a raster printer (2) or a plotter (0). Both
// Draw methods choose their screen or paper path by it.
bool raster_display(gdi::hdc dc) { return (gdi::device_caps(dc, gdi::TECHNOLOGY) & 1) != 0; }

}  // namespace

// --- CISOMAPPER ---

CISOMAPPER::CISOMAPPER(int base, int originX, int originY)
    : scaled_(s16(base)), base_(s16(base)), origin_x_(s16(originX)), origin_y_(s16(originY)), scale_(100) {}

// Goes from client to page units, in step with the window MAPDC sets up. With base 1000, scale 50
// and origin 30, scaled_ is 500 and client 200 gives 200 * 500 / 1000 + 30 = 130.
int CISOMAPPER::MAPX(int x) const { return win::mul_div(x, scaled_, base_) + origin_x_; }
int CISOMAPPER::MAPY(int y) const { return win::mul_div(y, scaled_, base_) + origin_y_; }
int CISOMAPPER::INVMAPX(int x) const { return win::mul_div(x, base_, scaled_) - origin_x_; }
int CISOMAPPER::INVMAPY(int y) const { return win::mul_div(y, base_, scaled_) - origin_y_; }

// The scale is stored twice: as the percentage for GETSCALE and as the extent the mapping uses.
// With base 1000, 150 percent gives scaled_ 1500, so one client unit covers 1.5 page units and a
// larger percentage draws smaller. The return value is the percentage used, which differs from the
// argument only for 0.
int CISOMAPPER::SETSCALE(int percent) {
  // Zero would make scaled_ 0, which is both a window extent in MAPDC and the divisor in the
  // inverse mapping.
  if (percent == 0) percent = 1;
  scale_ = s16(percent);
  scaled_ = s16(win::mul_div(percent, base_, 100));
  return percent;
}

void CISOMAPPER::SETORG(int x, int y) {
  origin_x_ = s16(x);
  origin_y_ = s16(y);
}

// Sets the device context so that scaled_ page units span base_ device units and the stored origin
// lands at the viewport origin. The context's previous mapping is not saved, so a caller that
// needs it must save it first.
void CISOMAPPER::MAPDC(gdi::hdc dc) const {
  gdi::set_map_mode(dc, gdi::MM_ISOTROPIC);
  // In MM_ISOTROPIC the window extent has to be set before the viewport extent, because GDI
  // adjusts the viewport to keep both axes equal using the window extent already in place.
  gdi::set_window_ext(dc, scaled_, scaled_);
  gdi::set_viewport_ext(dc, base_, base_);
  gdi::set_window_org(dc, origin_x_, origin_y_);
}

// The new origin stays in the mapper after the call, so later MAPX and MAPY results move with it.
void CISOMAPPER::MAPDC(gdi::hdc dc, int x, int y) {
  SETORG(x, y);
  MAPDC(dc);
}

// --- the drawing objects ---

CDRAWOBJECT::~CDRAWOBJECT() = default;

// Left and top edges count as inside, right and bottom do not: a rectangle from 10 to 20 is hit at
// 10 through 19. A zero or negative size is therefore never hit. The rectangle comes from the
// virtual BoundingRect, so derived shapes need not override this test.
bool CDRAWOBJECT::HitTest(gdi::Point p) const {
  const win::Rect r = BoundingRect();
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

gdi::hpen CDRAWOBJECT::GetOutlinePen() const { return gdi::create_pen(gdi::PS_SOLID, 1, gdi::rgb(70, 0, 0)); }

// Hands back the previous operation so that a caller can put it back afterwards.
uint32_t CDRAWOBJECT::SETROP(uint32_t rop) {
  const uint32_t old = rop_;
  rop_ = rop;
  return old;
}

CSHAPEOBJECT::~CSHAPEOBJECT() = default;

win::Rect CSHAPEOBJECT::BoundingRect() const {
  return {position_.x, position_.y, position_.x + size_.cx, position_.y + size_.cy};
}

CBITMAPOBJECT::CBITMAPOBJECT(gdi::Point position, gdi::Size size, uint32_t rop, gdi::hbitmap bitmap,
                             gdi::hpalette palette, bool owns)
    : CSHAPEOBJECT(position, size, rop), owns_(owns ? 1 : 0), palette_(palette), bitmap_(bitmap) {}

// Handles are deleted only for an owning object; otherwise they remain the business of whoever
// passed them in.
CBITMAPOBJECT::~CBITMAPOBJECT() {
  if (!owns_) return;
  if (bitmap_) gdi::delete_object(bitmap_);
  if (palette_) gdi::delete_object(palette_);
}

gdi::hpen CBITMAPOBJECT::GetOutlinePen() const { return gdi::create_pen(gdi::PS_DOT, 1, gdi::rgb(0, 70, 0)); }

gdi::Size CBITMAPOBJECT::NaturalSize() const { return bitmap_ ? gdi::bitmap_size(bitmap_) : gdi::Size{}; }

// Works in stages: find and normalise the header, check sizes, build a packed DIB in memory,
// derive a palette, then let GDI convert the DIB for the screen. The members are assigned only
// after the last step has succeeded, so each early return leaves them as they were.
bool CBITMAPOBJECT::Load(const std::string& fileName) {
  const std::vector<uint8_t> file = read_whole(fileName);
  const size_t size = file.size();
  // The file header, or none: the information header at the start.
  size_t at = 0, bits_offset = 0;
  if (size >= kFileHeader && FILE_TYPE.get(file.data()) == kBmType) {
    bits_offset = FILE_BITS_OFFSET.get(file.data());
    at = kFileHeader;
  }
  // The shorter of the two headers must fit before its size field is read; the longer one is
  // checked again once the size is known.
  if (size < at + gdi::bmch::BYTES) return false;
  const uint32_t header_size = gdi::bmih::SIZE.get(file.data() + at);
  // Both header kinds end up in this 40-byte form, so the code below handles one layout. For a
  // core header the fields it lacks stay zero, which later means an image size computed from the
  // dimensions.
  uint8_t info[gdi::bmih::BYTES] = {};
  size_t table_entry = 4;
  if (header_size == gdi::bmch::BYTES) {
    const uint8_t* core = file.data() + at;
    gdi::bmih::SIZE.set(info, gdi::bmih::BYTES);
    gdi::bmih::WIDTH.set(info, gdi::bmch::WIDTH.get(core));
    gdi::bmih::HEIGHT.set(info, gdi::bmch::HEIGHT.get(core));
    gdi::bmih::PLANES.set(info, gdi::bmch::PLANES.get(core));
    gdi::bmih::BIT_COUNT.set(info, gdi::bmch::BIT_COUNT.get(core));
    table_entry = 3;
    at += gdi::bmch::BYTES;
  } else if (header_size == gdi::bmih::BYTES && size >= at + gdi::bmih::BYTES) {
    std::memcpy(info, file.data() + at, gdi::bmih::BYTES);
    at += gdi::bmih::BYTES;
  } else {
    return false;
  }
  const int32_t width = gdi::bmih::WIDTH.get(info), height = gdi::bmih::HEIGHT.get(info);
  const int bit_count = gdi::bmih::BIT_COUNT.get(info);
  // A negative height marks a top-down bitmap. It is widened to 64 bits before negation because
  // the smallest 32-bit value has no positive counterpart.
  const int64_t rows = height < 0 ? -int64_t(height) : height;
  if (width < 1 || width > gdi::kMaxBitmapSide || rows < 1 || rows > gdi::kMaxBitmapSide) return false;
  uint32_t colours = gdi::bmih::CLR_USED.get(info);
  // A count of zero means the full table for the depth: 2, 16 or 256 colours. Other depths get no
  // table.
  if (colours == 0) colours = bit_count == 1 ? 2 : bit_count == 4 ? 16 : bit_count == 8 ? 256 : 0;
  if (header_size == gdi::bmch::BYTES) gdi::bmih::CLR_USED.set(info, colours);
  // The subtraction cannot wrap, since the header checks have already shown that at is no greater
  // than size.
  if (colours > 256 || size - at < size_t(colours) * table_entry) return false;
  // Rows are padded to whole 32-bit words. A 24-bit row 5 pixels wide has 120 bits, (120 + 31) /
  // 32 = 4 words, so 16 bytes.
  const uint64_t stride = (uint64_t(width) * uint64_t(bit_count) + 31) / 32 * 4;
  uint64_t image = gdi::bmih::SIZE_IMAGE.get(info);
  if (image == 0) image = stride * uint64_t(rows);
  // The packed DIB: header, the table widened to 4-byte entries, the bits.
  std::vector<uint8_t> dib(gdi::bmih::BYTES + size_t(colours) * 4, 0);
  std::memcpy(dib.data(), info, gdi::bmih::BYTES);
  // Three colour bytes are copied from either entry size; the fourth byte keeps the zero the
  // vector was filled with.
  for (uint32_t i = 0; i < colours; ++i)
    std::memcpy(dib.data() + gdi::bmih::BYTES + 4 * i, file.data() + at + table_entry * i, 3);
  at += size_t(colours) * table_entry;
  // An offset from the file header takes precedence, which allows a gap between table and bits.
  // Without one the bits follow the table directly.
  if (bits_offset != 0) at = bits_offset;
  // The position is tested first so that size - at cannot wrap around in the second test.
  if (at > size || image > size - at) return false;
  // Remembers where the bits begin, because header, table and bits share one buffer and
  // create_dib_bitmap takes them as two ranges.
  const size_t head = dib.size();
  dib.insert(dib.end(), file.begin() + long(at), file.begin() + long(at + image));

  // The palette: the colours of the table, or the colour cube of a 24-bit
  // bitmap without one.
  std::vector<uint8_t> logpal;
  auto add_entry = [&](uint8_t r, uint8_t g, uint8_t b) {
    logpal.insert(logpal.end(), {r, g, b, 0});
  };
  if (colours > 0) {
    // DIB table entries are stored blue, green, red while palette entries are red, green, blue,
    // hence the reversed indexes.
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* q = dib.data() + gdi::bmih::BYTES + 4 * i;
      add_entry(q[2], q[1], q[0]);
    }
  } else if (bit_count == 24) {
    // Eight reds, eight greens and four blues make 8 * 8 * 4 = 256 entries. Red and green run from
    // 0 to 224 in steps of 32, blue from 0 to 192 in steps of 64.
    for (int b = 0; b < 4; ++b)
      for (int g = 0; g < 8; ++g)
        for (int r = 0; r < 8; ++r) add_entry(uint8_t(r * 32), uint8_t(g * 32), uint8_t(b * 64));
  }
  // Stays 0 for a 16-bit or 32-bit bitmap without a table; the steps below then skip the palette
  // handling.
  gdi::hpalette palette = 0;
  if (!logpal.empty()) {
    std::vector<uint8_t> lp(kPalHead);
    PAL_VERSION.set(lp.data(), 0x300);
    PAL_COUNT.set(lp.data(), static_cast<uint16_t>(logpal.size() / 4));
    lp.insert(lp.end(), logpal.begin(), logpal.end());
    palette = gdi::create_palette(lp.data(), lp.size());
  }

  // The device-dependent bitmap, made on the screen under the wait cursor.
  const win::hcursor was = win::set_cursor(win::load_cursor(0, win::IDC_WAIT));
  gdi::hdc screen = gdi::get_dc(0);
  // The palette has to be selected and realized before the bitmap is created, since the colours
  // are matched against the screen context's palette at that moment. The old palette goes back
  // before the context is released.
  gdi::hpalette old_palette = palette ? gdi::select_palette(screen, palette, false) : 0;
  if (palette) gdi::realize_palette(screen);
  const gdi::hbitmap b = gdi::create_dib_bitmap(screen, dib.data(), head, gdi::CBM_INIT, dib.data() + head,
                                                dib.size() - head, gdi::DIB_RGB_COLORS);
  if (palette) gdi::select_palette(screen, old_palette, false);
  gdi::release_dc(0, screen);
  win::set_cursor(was);
  // No object takes over the palette on this path, so it is deleted here.
  if (!b) {
    if (palette) gdi::delete_object(palette);
    return false;
  }
  bitmap_ = b;
  palette_ = palette;
  // A width of 0 asks for the bitmap's own size. Both sides are then replaced, so a height given
  // with width 0 is not kept.
  if (size_.cx == 0) size_ = gdi::bitmap_size(b);
  return true;
}

// On a raster display the bitmap is stretched straight from a memory context. On other devices it
// is first turned into 24-bit device-independent bits, because a bitmap made for the screen does
// not suit a printer's context. Both paths fill the bounding rectangle and use rop_.
void CBITMAPOBJECT::Draw(gdi::hdc dc) {
  if (!bitmap_) return;
  const win::Rect r = BoundingRect();
  const gdi::Size own = gdi::bitmap_size(bitmap_);
  gdi::hdc mem = gdi::create_compatible_dc(dc);
  const gdi::hgdiobj old = gdi::select_object(mem, bitmap_);
  if (raster_display(dc)) {
    gdi::stretch_blt(dc, r.left, r.top, r.width(), r.height(), mem, 0, 0, own.cx, own.cy, rop_);
  } else {
    uint8_t info[gdi::bmih::BYTES] = {};
    gdi::bmih::SIZE.set(info, gdi::bmih::BYTES);
    gdi::bmih::WIDTH.set(info, own.cx);
    gdi::bmih::HEIGHT.set(info, own.cy);
    gdi::bmih::PLANES.set(info, 1);
    gdi::bmih::BIT_COUNT.set(info, 24);
    // Each row is rounded up to a multiple of 4 bytes: 5 pixels need 15 bytes and take 16.
    std::vector<uint8_t> bits(size_t((own.cx * 3 + 3) / 4 * 4) * size_t(own.cy));
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // before the call rather than at the end. That is why this branch cleans up and returns by
    // itself.
    gdi::select_object(mem, old);
    if (gdi::get_dib_bits(mem, bitmap_, 0, own.cy, bits.data(), bits.size(), info, sizeof info, gdi::DIB_RGB_COLORS))
      gdi::stretch_dib_bits(dc, r.left, r.top, r.width(), r.height(), 0, 0, own.cx, own.cy, bits.data(), bits.size(),
                            info, sizeof info, gdi::DIB_RGB_COLORS, rop_);
    gdi::delete_dc(mem);
    return;
  }
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
}

CTRANSBITMAPOBJECT::CTRANSBITMAPOBJECT(const char* fileName, gdi::Point position, gdi::Size size, uint32_t rop,
                                       uint8_t transparentColour)
    : CBITMAPOBJECT(position, size, rop, 0, 0, true), transparent_(transparentColour) {
  // A failed load is not reported from here: bitmap_ stays 0 and Draw returns at once. With a null
  // name nothing is loaded.
  if (fileName) Load(fileName);
}

CTRANSBITMAPOBJECT::~CTRANSBITMAPOBJECT() = default;

// Builds the picture in an off-screen bitmap of the bitmap's own size, using a monochrome mask to
// keep the background where the transparent colour lies, then stretches the result into the
// bounding rectangle. rop_ is used on the paper path only; on the display the composite already
// includes the background and is simply copied.
void CTRANSBITMAPOBJECT::Draw(gdi::hdc dc) {
  if (!bitmap_) return;
  const win::Rect r = BoundingRect();
  const gdi::Size own = gdi::bitmap_size(bitmap_);
  const int w = own.cx, h = own.cy;
  // COLORONCOLOR drops surplus rows and columns instead of combining them, so shrinking does not
  // merge neighbouring pixels' colours. The old mode is put back at the end.
  const int old_stretch = gdi::set_stretch_blt_mode(dc, gdi::COLORONCOLOR);
  const bool display = raster_display(dc);
  // On paper the composite is made on the screen over white.
  gdi::hdc screen = display ? 0 : gdi::get_dc(0);
  const gdi::hdc base = display ? dc : screen;
  gdi::hdc mask_dc = gdi::create_compatible_dc(base), image_dc = gdi::create_compatible_dc(base),
           work_dc = gdi::create_compatible_dc(base);
  gdi::hbitmap mask = gdi::create_bitmap(w, h, 1, 1, nullptr, 0);
  // Made from base and not from work_dc: a new memory context holds a monochrome bitmap, and a
  // bitmap compatible with it would be monochrome too.
  gdi::hbitmap work = gdi::create_compatible_bitmap(base, w, h);
  const gdi::hgdiobj old_mask = gdi::select_object(mask_dc, mask);
  const gdi::hgdiobj old_image = gdi::select_object(image_dc, bitmap_);
  const gdi::hgdiobj old_work = gdi::select_object(work_dc, work);
  if (display)
    gdi::bit_blt(work_dc, 0, 0, w, h, dc, r.left, r.top, gdi::SRCCOPY);
  else
    gdi::pat_blt(work_dc, 0, 0, w, h, gdi::WHITENESS);
  // The transparent colour is that of the pixel at (1, 1); its pixels
  // become white in the mask, all others black.
  gdi::set_bk_color(image_dc, gdi::get_pixel(image_dc, 1, 1));
  // Copying from colour to monochrome turns pixels equal to the source's background colour white,
  // so the background colour must be set before this copy.
  gdi::bit_blt(mask_dc, 0, 0, w, h, image_dc, 0, 0, gdi::SRCCOPY);
  // First of three steps. For background D and image S this leaves D XNOR S: D = 5A and S = 0F
  // give AA (hexadecimal).
  gdi::bit_blt(work_dc, 0, 0, w, h, image_dc, 0, 0, kNotXnor);
  // MERGEPAINT computes (NOT mask) OR work. Where the mask is white the AA stays; where it is
  // black the result is FF.
  gdi::bit_blt(work_dc, 0, 0, w, h, mask_dc, 0, 0, gdi::MERGEPAINT);
  // A second XNOR with S undoes the first where the value was kept: AA with 0F gives 5A, the
  // background. Where it was FF the result is 0F, the image.
  gdi::bit_blt(work_dc, 0, 0, w, h, image_dc, 0, 0, kNotXnor);
  if (display) {
    gdi::stretch_blt(dc, r.left, r.top, r.width(), r.height(), work_dc, 0, 0, w, h, gdi::SRCCOPY);
  } else {
    // Through a device-independent copy in the object's palette.
    uint8_t info[gdi::bmih::BYTES] = {};
    gdi::bmih::SIZE.set(info, gdi::bmih::BYTES);
    gdi::bmih::WIDTH.set(info, w);
    gdi::bmih::HEIGHT.set(info, h);
    gdi::bmih::PLANES.set(info, 1);
    gdi::bmih::BIT_COUNT.set(info, 24);
    std::vector<uint8_t> bits(size_t((w * 3 + 3) / 4 * 4) * size_t(h));
    // The composite must be out of its context before get_dib_bits reads it, which is why the
    // shared cleanup below restores work_dc only for the display.
    gdi::select_object(work_dc, old_work);
    const gdi::hpalette pal = palette_ ? palette_ : static_cast<gdi::hpalette>(gdi::stock_object(gdi::DEFAULT_PALETTE));
    const gdi::hpalette old_pal = gdi::select_palette(screen, pal, false);
    if (gdi::get_dib_bits(screen, work, 0, h, bits.data(), bits.size(), info, sizeof info, gdi::DIB_RGB_COLORS))
      gdi::stretch_dib_bits(dc, r.left, r.top, r.width(), r.height(), 0, 0, w, h, bits.data(), bits.size(), info,
                            sizeof info, gdi::DIB_RGB_COLORS, rop_);
    if (old_pal) gdi::select_palette(screen, old_pal, false);
  }
  // Bitmaps are taken out of their contexts before anything is deleted, since GDI does not delete
  // a selected bitmap. It also frees bitmap_ for the next Draw, as a bitmap can be selected into
  // only one context at a time.
  gdi::select_object(mask_dc, old_mask);
  gdi::select_object(image_dc, old_image);
  if (display) gdi::select_object(work_dc, old_work);
  gdi::delete_dc(mask_dc);
  gdi::delete_dc(image_dc);
  gdi::delete_dc(work_dc);
  gdi::delete_object(mask);
  gdi::delete_object(work);
  if (screen) gdi::release_dc(0, screen);
  // A previous mode of 0 means the earlier call failed, so the GDI default is set instead.
  gdi::set_stretch_blt_mode(dc, old_stretch ? old_stretch : gdi::BLACKONWHITE);
}

// --- flat exports ---

void CISOMAPPER__CISOMAPPER(CISOMAPPER* m, int base, int originX, int originY) {
  // Constructs in storage the caller supplies, which must be large enough and aligned for a
  // CISOMAPPER. Nothing is allocated, and the class holds only integers, so no matching destructor
  // export is needed.
  new (m) CISOMAPPER(base, originX, originY);
}
int CISOMAPPER__MAPX(const CISOMAPPER* m, int x) { return m->MAPX(x); }
int CISOMAPPER__MAPY(const CISOMAPPER* m, int y) { return m->MAPY(y); }
// The pointer selects the overload that writes the converted value back through it; the returned
// copy is ignored.
void CISOMAPPER__MAPPOINT(const CISOMAPPER* m, gdi::Point* p) { m->MAP(p); }
void CISOMAPPER__MAPSIZE(const CISOMAPPER* m, gdi::Size* s) { m->MAP(s); }
void CISOMAPPER__MAPRECT(const CISOMAPPER* m, win::Rect* r) { m->MAP(r); }
int CISOMAPPER__INVMAPX(const CISOMAPPER* m, int x) { return m->INVMAPX(x); }
int CISOMAPPER__INVMAPY(const CISOMAPPER* m, int y) { return m->INVMAPY(y); }
void CISOMAPPER__INVMAPPOINT(const CISOMAPPER* m, gdi::Point* p) { m->INVMAP(p); }
void CISOMAPPER__INVMAPSIZE(const CISOMAPPER* m, gdi::Size* s) { m->INVMAP(s); }
void CISOMAPPER__INVMAPRECT(const CISOMAPPER* m, win::Rect* r) { m->INVMAP(r); }
int CISOMAPPER__SETSCALE(CISOMAPPER* m, int percent) { return m->SETSCALE(percent); }
int CISOMAPPER__GETSCALE(const CISOMAPPER* m) { return m->GETSCALE(); }
void CISOMAPPER__SETORG(CISOMAPPER* m, int x, int y) { m->SETORG(x, y); }
void CISOMAPPER__GETORG(const CISOMAPPER* m, gdi::Point* out) { *out = m->GETORG(); }
void CISOMAPPER__MAPDC(CISOMAPPER* m, gdi::hdc dc) { m->MAPDC(dc); }
// Unlike CISOMAPPER__MAPDC, this replaces the mapper's stored origin.
void CISOMAPPER__MAPDCAT(CISOMAPPER* m, gdi::hdc dc, int x, int y) { m->MAPDC(dc, x, y); }
// The destructor is virtual, so any derived object may be released through this base pointer. The
// object must have come from new.
void CDRAWOBJECT__DESTRUCTOR(CDRAWOBJECT* o) { delete o; }
void CDRAWOBJECT__ANCHORBOUNDINGRECT(const CDRAWOBJECT* o, win::Rect* out) { *out = o->ANCHORBOUNDINGRECT(); }
int CDRAWOBJECT__HITTEST(const CDRAWOBJECT* o, int x, int y) { return o->HITTEST({x, y}) ? 1 : 0; }
// Reaches the virtual SetPoint, so a derived class's own handling of a move applies to flat
// callers too.
void CDRAWOBJECT__SETPOINT(CDRAWOBJECT* o, int x, int y) { o->SETPOINT(x, y); }
void CDRAWOBJECT__GETPOINT(const CDRAWOBJECT* o, gdi::Point* out) { *out = o->GETPOINT(); }
uint32_t CDRAWOBJECT__SETROP(CDRAWOBJECT* o, uint32_t rop) { return o->SETROP(rop); }
uint32_t CDRAWOBJECT__GETROP(const CDRAWOBJECT* o) { return o->GETROP(); }
void CSHAPEOBJECT__SETSIZE(CSHAPEOBJECT* o, int cx, int cy) { o->SETSIZE(cx, cy); }
void CSHAPEOBJECT__GETSIZE(const CSHAPEOBJECT* o, gdi::Size* out) { *out = o->GETSIZE(); }
void CSHAPEOBJECT__BOUNDINGRECT(const CSHAPEOBJECT* o, win::Rect* out) { *out = o->BOUNDINGRECT(); }
CTRANSBITMAPOBJECT* CTRANSBITMAPOBJECT__CTRANSBITMAPOBJECT(const char* fileName, int x, int y, int cx, int cy,
                                                           uint32_t rop, uint8_t colour) {
  // Returns null when there is no memory for the object itself. A file that cannot be loaded still
  // yields an object, so a non-null result does not prove that there is a picture. The caller
  // releases it with one of the destructor exports.
  return new (std::nothrow) CTRANSBITMAPOBJECT(fileName, {x, y}, {cx, cy}, rop, colour);
}
void CTRANSBITMAPOBJECT__DESTRUCTOR(CTRANSBITMAPOBJECT* o) { delete o; }
void CTRANSBITMAPOBJECT__DRAW(CTRANSBITMAPOBJECT* o, gdi::hdc dc) { o->Draw(dc); }
uint8_t CTRANSBITMAPOBJECT__GETTRANSCOLOR(const CTRANSBITMAPOBJECT* o) { return o->GETTRANSCOLOR(); }
// Returns the colour number held before the call.
uint8_t CTRANSBITMAPOBJECT__SETTRANSCOLOR(CTRANSBITMAPOBJECT* o, uint8_t c) { return o->SETTRANSCOLOR(c); }
