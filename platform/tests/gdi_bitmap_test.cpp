// Bitmaps, DIBs through their checked consumer, memory contexts, raster
// operations with a source, stretching, palettes, and the transparent
// drawing built from them.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/print.h"
#include "qn/win.h"

using namespace qn;

namespace {

// Passes every message to the default handler. The tests draw straight into device contexts, so
// the window needs no behaviour of its own.
int32_t plain_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// Makes a drawing surface of cx by cy pixels that the caller must end with win::destroy. The class
// is registered again on each call and the result is ignored, so tests can call it in any order.
// Several tests count on the surface starting white, since they compare undrawn pixels with
// kWhite.
win::hwnd canvas(int cx, int cy) {
  win::WndClass c;
  c.name = "bitmaps";
  c.proc = &plain_proc;
  win::register_class(c);
  win::hwnd w = win::create_window("bitmaps", "", win::WS_CHILD, 0, 0, cx, cy, 0, 1);
  win::move_window(w, 0, 0, cx, cy, false);
  return w;
}

// Writes v low byte first, so 0x0300 is stored as 00 03. The vector must already reach past at +
// 1, because nothing here grows it.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A BMP file: the file header, a 40-byte info (or 12-byte core) header,
// the colour table and bottom-up rows of indexes.
struct Bmp {
  // The defaults fit the 16 by 16 icon. A caller that changes width or height must supply index
  // with exactly that many pixels, because bytes() reads width x height entries without checking.
  int width = 16, height = 16, bpp = 8;
  bool core = false;
  std::vector<gdi::colorref> table;
  std::vector<uint8_t> index;  // width x height, top row first
  std::vector<uint8_t> bytes() const {
    // A core header has 3-byte colour entries and an info header has 4-byte ones, so both the
    // start of the bits and the size of the file depend on this choice.
    const size_t head = core ? 12 : 40, entry = core ? 3 : 4;
    // Rows are padded to whole 32-bit words. Six pixels of 4 bits are 24 bits, (24 + 31) / 32 = 1
    // word, so 4 bytes with one of padding; sixteen pixels of 8 bits take 16 bytes.
    const size_t stride = (size_t(width) * size_t(bpp) + 31) / 32 * 4;
    // Everything starts as zero, which the packing below needs: the 4-bit and 1-bit cases OR their
    // pixels in, and reserved and padding bytes are never written.
    std::vector<uint8_t> b(14 + head + table.size() * entry + stride * size_t(height), 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    // The offset of the bits counts from the start of the file: for the icon 14 + 40 + 1024 =
    // 1078.
    put32(b, 10, uint32_t(14 + head + table.size() * entry));
    put32(b, 14, uint32_t(head));
    if (core) {
      // The core header keeps width and height in 16 bits, so the planes and the depth sit at 22
      // and 24 instead of 26 and 28. It has no field for the number of colours.
      put16(b, 18, uint16_t(width)), put16(b, 20, uint16_t(height)), put16(b, 22, 1), put16(b, 24, uint16_t(bpp));
    } else {
      put32(b, 18, uint32_t(width)), put32(b, 22, uint32_t(height)), put16(b, 26, 1), put16(b, 28, uint16_t(bpp));
      put32(b, 46, uint32_t(table.size()));
    }
    size_t at = 14 + head;
    for (gdi::colorref c : table) {
      // Colour entries are stored blue, green, red. With an info header the fourth byte stays
      // zero.
      b[at] = gdi::blue(c), b[at + 1] = gdi::green(c), b[at + 2] = gdi::red(c);
      at += entry;
    }
    for (int y = 0; y < height; ++y) {
      // The index is top row first but the file is bottom row first, so y = 0 goes to the last
      // stride and y = height - 1 directly after the table.
      uint8_t* row = b.data() + at + stride * size_t(height - 1 - y);
      for (int x = 0; x < width; ++x) {
        // Within a byte the leftmost pixel takes the highest bits: at 4 bits an even x goes to the
        // high half, at 1 bit x = 0 goes to bit 7.
        const uint8_t v = index[size_t(y * width + x)];
        if (bpp == 8) row[x] = v;
        else if (bpp == 4) row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
        else if (bpp == 1) row[x / 8] |= uint8_t((v & 1) << (7 - x % 8));
      }
    }
    return b;
  }
};

constexpr gdi::colorref kWhite = gdi::rgb(255, 255, 255), kBlue = gdi::rgb(0, 0, 255);

// The icon of the transparency rule: white at (1, 1) and along the
// diagonal, red and green elsewhere.
Bmp icon() {
  Bmp b;
  // All 256 entries are present, so an info header and a core header describe the same full table.
  // Entries 4 to 255 are black and no pixel uses them.
  b.table.assign(256, 0);
  b.table[1] = kWhite, b.table[2] = gdi::rgb(200, 0, 0), b.table[3] = gdi::rgb(0, 150, 0);
  b.index.assign(256, 2);
  // White runs down one diagonal and green down the other. With an even width they never meet, as
  // i = 15 - i has no whole solution, so exactly 16 pixels are white.
  for (int i = 0; i < 16; ++i) b.index[size_t(i * 16 + i)] = 1, b.index[size_t(i * 16 + 15 - i)] = 3;
  b.index[1 * 16 + 1] = 1;
  return b;
}

}  // namespace

TEST(Dibs, TheConsumerRefusesWhatDoesNotFit) {
  const std::vector<uint8_t> good = icon().bytes();
  ASSERT_FALSE(gdi::read_bmp(good).empty());
  // What read_bmp returns is the DIB alone: header, table and bits without the 14-byte file
  // header, 1334 - 14 = 1320 bytes for the icon.
  std::vector<uint8_t> packed = gdi::read_bmp(good);
  EXPECT_EQ(gdi::dib_header_bytes(packed.data(), packed.size()), 40u + 256 * 4);
  // Without its file header a BMP reads the same.
  EXPECT_EQ(gdi::read_bmp(std::vector<uint8_t>(good.begin() + 14, good.end())), packed);

  struct Case {
    const char* what;
    // Offsets count from the start of the file, so each is 14 more than the field's place in the
    // info header: the width at 4 is reached at 18, the colour count at 32 at 46.
    size_t at;
    uint32_t value;
    int width;  // 2 or 4 bytes
  } cases[] = {
      {"width 0", 18, 0, 4},          {"width 16385", 18, 16385, 4}, {"height 0", 22, 0, 4},
      {"height -16385", 22, uint32_t(-16385), 4},                   {"3 bits", 28, 3, 2},
      {"16 bits", 28, 16, 2},         {"two planes", 26, 2, 2},      {"compressed", 30, 1, 4},
      {"300 colours", 46, 300, 4},    {"header of 20", 14, 20, 4},   {"header past the bytes", 14, 0x7FFFFFF0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so one field is wrong at a time and a refusal can be put
    // down to that field.
    std::vector<uint8_t> b = good;
    if (c.width == 2) put16(b, c.at, uint16_t(c.value));
    else put32(b, c.at, c.value);
    EXPECT_TRUE(gdi::read_bmp(b).empty());
    const uint8_t* info = b.data() + 14;
    // The same damaged header is also given to create_dib_bitmap, past read_bmp. The pointer and
    // length of the bits stay right for the undamaged icon, so the header alone must cause the
    // refusal.
    EXPECT_EQ(gdi::create_dib_bitmap(0, info, b.size() - 14, gdi::CBM_INIT, b.data() + 14 + 40 + 1024,
                                     b.size() - 14 - 40 - 1024, gdi::DIB_RGB_COLORS),
              0);
  }
  // Bits short by one byte, a table cut, a DIB of nothing.
  for (size_t cut : {size_t(1), size_t(64 * 16 - 1 + 3), good.size() - 14 - 41}) {
    // The three cuts leave 1333, 308 and 55 bytes: the last pixel missing, 254 of the table's 1024
    // bytes, and the two headers with one byte after them.
    std::vector<uint8_t> b(good.begin(), good.end() - ptrdiff_t(cut));
    EXPECT_TRUE(gdi::read_bmp(b).empty()) << cut;
  }
  EXPECT_TRUE(gdi::read_bmp({}).empty());
  EXPECT_TRUE(gdi::read_bmp({'B', 'M'}).empty());
  win::hwnd w = canvas(16, 16);
  gdi::hdc dc = gdi::get_dc(w);
  // The bits begin at 40 + 1024 = 1064 and take 16 x 16 = 256 bytes; 255 are offered. A refusal
  // shows as zero rows.
  EXPECT_EQ(gdi::stretch_dib_bits(dc, 0, 0, 16, 16, 0, 0, 16, 16, packed.data() + 1064, packed.size() - 1064 - 1,
                                  packed.data(), packed.size(), gdi::DIB_RGB_COLORS, gdi::SRCCOPY),
            0)
      << "bits one byte short";
  EXPECT_EQ(gdi::stretch_dib_bits(dc, 0, 0, 16, 16, 0, 0, 16, 16, packed.data() + 1064, packed.size() - 1064,
                                  packed.data(), packed.size(), 7, gdi::SRCCOPY),
            0)
      << "a false usage";
  // Header, bits and usage are right here, so it is the context handle, which no call in this test
  // returned, that brings the refusal.
  EXPECT_EQ(gdi::stretch_dib_bits(0x7777, 0, 0, 16, 16, 0, 0, 16, 16, packed.data() + 1064, packed.size() - 1064,
                                  packed.data(), packed.size(), gdi::DIB_RGB_COLORS, gdi::SRCCOPY),
            0);
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Dibs, ACoreHeaderBmpGivesItsWholePalette) {
  Bmp b = icon();
  b.core = true;
  const std::vector<uint8_t> packed = gdi::read_bmp(b.bytes());
  ASSERT_FALSE(packed.empty());
  EXPECT_EQ(gdi::dib_header_bytes(packed.data(), packed.size()), 12u + 256 * 3);
  // Three bytes an entry put the bits at 12 + 768 = 780. Reading the table with 4-byte entries
  // would look for them 256 bytes too far on.
  const size_t head = 12 + 256 * 3;
  gdi::hbitmap bm = gdi::create_dib_bitmap(0, packed.data(), packed.size(), gdi::CBM_INIT, packed.data() + head,
                                           packed.size() - head, gdi::DIB_RGB_COLORS);
  ASSERT_NE(bm, 0);
  EXPECT_EQ(gdi::bitmap_size(bm), (gdi::Size{16, 16}));
  EXPECT_EQ(gdi::bitmap_pixel(bm, 1, 1), kWhite);
  EXPECT_EQ(gdi::bitmap_pixel(bm, 2, 1), gdi::rgb(200, 0, 0));
  // Green lies at x = 0 in row 15 alone. If the rows were read top down, this place would show the
  // white pixel of row 0.
  EXPECT_EQ(gdi::bitmap_pixel(bm, 0, 15), gdi::rgb(0, 150, 0)) << "rows bottom-up";
  EXPECT_TRUE(gdi::delete_object(bm));
}

// The rule of a transparent picture: a mask where the picture is white,
// then the picture XORed, the mask ANDed, the picture XORed again.
TEST(Dibs, WhitePixelsOfAPictureDrawnTransparentShowWhatIsUnder) {
  const std::vector<uint8_t> packed = gdi::read_bmp(icon().bytes());
  ASSERT_FALSE(packed.empty());
  const size_t head = gdi::dib_header_bytes(packed.data(), packed.size());
  win::hwnd w = canvas(32, 32);
  gdi::hdc screen = gdi::get_dc(w);
  gdi::fill_rect(screen, win::Rect{0, 0, 32, 32}, kBlue);

  gdi::hdc image = gdi::create_compatible_dc(screen);
  gdi::hbitmap picture = gdi::create_dib_bitmap(screen, packed.data(), packed.size(), gdi::CBM_INIT,
                                                packed.data() + head, packed.size() - head, gdi::DIB_RGB_COLORS);
  ASSERT_NE(picture, 0);
  // Keeps the bitmap the new context started with. It has to be selected again before the picture
  // can be deleted.
  gdi::hgdiobj first = gdi::select_object(image, picture);
  EXPECT_NE(first, 0);
  gdi::hdc mask = gdi::create_compatible_dc(screen);
  gdi::hbitmap bits = gdi::create_bitmap(16, 16, 1, 1, nullptr, 0);
  gdi::select_object(mask, bits);
  // Copying colour to a one-bit bitmap sets the bits whose pixel equals the source context's
  // background colour. White here makes the mask 1 where the picture is white and 0 elsewhere.
  gdi::set_bk_color(image, kWhite);
  ASSERT_TRUE(gdi::bit_blt(mask, 0, 0, 16, 16, image, 0, 0, gdi::SRCCOPY));
  EXPECT_EQ(gdi::bitmap_pixel(bits, 1, 1), kWhite);
  EXPECT_EQ(gdi::bitmap_pixel(bits, 2, 1), 0u);

  // When the one-bit mask is drawn on the screen, its 0 bits take the text colour and its 1 bits
  // the background colour. Black and white make the AND clear or keep whole pixels; other colours
  // would tint the result.
  gdi::set_text_color(screen, 0);
  gdi::set_bk_color(screen, kWhite);
  // Take a blue pixel D under a picture pixel P. Where P is white the mask is white: D ^ P, AND
  // white leaves it, ^ P again gives D. Where P is red the mask is black: the AND gives 0, and 0 ^
  // P is P. The three steps must stay in this order.
  ASSERT_TRUE(gdi::bit_blt(screen, 8, 8, 16, 16, image, 0, 0, gdi::SRCINVERT));
  ASSERT_TRUE(gdi::bit_blt(screen, 8, 8, 16, 16, mask, 0, 0, gdi::SRCAND));
  ASSERT_TRUE(gdi::bit_blt(screen, 8, 8, 16, 16, image, 0, 0, gdi::SRCINVERT));
  int white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The expected value is read from the picture itself, so the loop checks every pixel against
      // the rule without repeating how the icon is laid out.
      const gdi::colorref was = gdi::bitmap_pixel(picture, x, y);
      const gdi::colorref shown = gdi::pixel(w, 8 + x, 8 + y);
      if (was == kWhite) {
        ++white;
        EXPECT_EQ(shown, kBlue) << x << "," << y;
      } else {
        EXPECT_EQ(shown, was) << x << "," << y;
      }
    }
  EXPECT_EQ(white, 16);
  // The picture was drawn from (8, 8), so this pixel lies just outside its corner and must keep
  // the fill.
  EXPECT_EQ(gdi::pixel(w, 7, 7), kBlue);
  EXPECT_FALSE(gdi::delete_object(picture)) << "still selected";
  // Putting the first bitmap back frees the picture from the context, after which the same delete
  // succeeds.
  gdi::select_object(image, first);
  EXPECT_TRUE(gdi::delete_object(picture));
  EXPECT_TRUE(gdi::delete_dc(image));
  EXPECT_TRUE(gdi::delete_dc(mask));
  // The handle ended with the first delete, so a second one must report failure.
  EXPECT_FALSE(gdi::delete_dc(image));
  gdi::release_dc(w, screen);
  win::destroy(w);
}

// Named and unnamed operations against the truth table: each pixel one
// of the eight combinations of pattern, source and destination bits.
TEST(Dibs, RasterOperationsFollowTheTernaryTruthTable) {
  const uint32_t rops[] = {gdi::SRCCOPY,  gdi::SRCAND,    gdi::SRCINVERT, gdi::SRCPAINT, gdi::MERGEPAINT,
                           0x00990066,    gdi::WHITENESS, gdi::DSTINVERT, gdi::MERGECOPY, gdi::NOTSRCERASE,
                           0x00B8074A,    0x00E20746,     0x001D0000,     0x006A0000};
  win::hwnd w = canvas(8, 1);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::hdc src = gdi::create_compatible_dc(dc);
  gdi::hbitmap sb = gdi::create_compatible_bitmap(dc, 8, 1);
  gdi::select_object(src, sb);
  // The source runs 0, 0, 1, 1 and the destination below runs 0, 1, 0, 1, so four neighbouring
  // pixels hold the four pairs of source and destination. The black and white brushes supply the
  // pattern bit and bring it to eight.
  for (int i = 0; i < 8; ++i) gdi::set_pixel(src, i, 0, (i >> 1 & 1) ? kWhite : 0);
  for (uint32_t rop : rops)
    for (int p = 0; p < 2; ++p) {
      SCOPED_TRACE(testing::Message() << std::hex << rop << " p" << p);
      // The destination is drawn again before each blit, because the one before has overwritten
      // it.
      for (int i = 0; i < 8; ++i) gdi::set_pixel(dc, i, 0, (i & 1) ? kWhite : 0);
      gdi::select_object(dc, gdi::stock_object(p ? gdi::WHITE_BRUSH : gdi::BLACK_BRUSH));
      ASSERT_TRUE(gdi::bit_blt(dc, 0, 0, 8, 1, src, 0, 0, rop));
      for (int i = 0; i < 4; ++i) {
        const int s = i >> 1 & 1, d = i & 1;
        // Bits 16 to 23 of the code are the truth table, indexed by pattern x 4 + source x 2 +
        // destination. For 0x00B8074A the byte is 0xB8: p0 s1 d1 reads bit 3, which is 1 and gives
        // white; p1 s1 d0 reads bit 6, which is 0 and gives black.
        const bool bit = (rop >> 16 >> (p * 4 + s * 2 + d) & 1) != 0;
        EXPECT_EQ(gdi::pixel(w, i, 0), bit ? kWhite : 0u) << "s" << s << " d" << d;
      }
    }
  EXPECT_FALSE(gdi::bit_blt(dc, 0, 0, 8, 1, 0, 0, 0, gdi::SRCCOPY)) << "no source for a source operation";
  // WHITENESS gives 1 for all eight combinations, so it does not depend on a source and works
  // without one.
  EXPECT_TRUE(gdi::bit_blt(dc, 0, 0, 8, 1, 0, 0, 0, gdi::WHITENESS));
  EXPECT_EQ(gdi::device_caps(src, gdi::TECHNOLOGY), gdi::DT_RASDISPLAY);
  gdi::delete_dc(src);
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Dibs, AFourBitDibStretchedThreeTimesMatchesItsGolden) {
  Bmp b;
  b.width = 6, b.height = 5, b.bpp = 4;
  // Red rises by 16 while green falls by 16, so all sixteen colours differ and a pixel taken from
  // a wrong index cannot pass unnoticed.
  for (int i = 0; i < 16; ++i) b.table.push_back(gdi::rgb(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)));
  // Thirty pixels count through sixteen indexes and wrap: the pixel at (4, 2) has 4 + 12 = 16 and
  // so index 0 again.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) b.index.push_back(uint8_t((x + y * 6) % 16));
  const std::vector<uint8_t> packed = gdi::read_bmp(b.bytes());
  ASSERT_FALSE(packed.empty());
  const size_t head = gdi::dib_header_bytes(packed.data(), packed.size());
  win::hwnd w = canvas(18, 15);
  gdi::hdc dc = gdi::get_dc(w);
  // The setter returns the mode it replaces, which also checks the default. COLORONCOLOR repeats
  // pixels without mixing them, and the exact comparisons below need that.
  EXPECT_EQ(gdi::set_stretch_blt_mode(dc, gdi::COLORONCOLOR), gdi::BLACKONWHITE);
  // The result counts the source rows used, 5, not the 15 rows drawn.
  EXPECT_EQ(gdi::stretch_dib_bits(dc, 0, 0, 18, 15, 0, 0, 6, 5, packed.data() + head, packed.size() - head,
                                  packed.data(), packed.size(), gdi::DIB_RGB_COLORS, gdi::SRCCOPY),
            5);
  // Each source pixel covers a 3 by 3 block. The pixel at (10, 7) comes from column 3, row 2: 3 +
  // 2 x 6 = 15, the last colour.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 18; ++x)
      ASSERT_EQ(gdi::pixel(w, x, y), b.table[size_t((x / 3 + y / 3 * 6) % 16)]) << x << "," << y;
  // The drawing is saved before the golden is opened. A failing assertion leaves the test before
  // the remove at its end, so the picture stays on disk to be looked at.
  const std::string actual = "golden-dib4-stretched.png";
  ASSERT_TRUE(gdi::write_png(w, actual.c_str()));
  cairo_surface_t* g =
      cairo_image_surface_create_from_png((std::string(QUARN_SOURCE_ROOT) + "/platform/tests/golden/dib4-stretched.png").c_str());
  ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << "drawn: " << actual;
  const unsigned char* data = cairo_image_surface_get_data(g);
  const int stride = cairo_image_surface_get_stride(g);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 18; ++x) {
      // Cairo keeps a pixel as one 32-bit word in the machine's byte order, with red in bits 16 to
      // 23 and blue lowest. Reading it as a word and not byte by byte keeps this independent of
      // that order.
      uint32_t word;
      std::memcpy(&word, data + y * stride + x * 4, 4);
      ASSERT_EQ(gdi::pixel(w, x, y), gdi::rgb(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word))) << x << "," << y;
    }
  cairo_surface_destroy(g);
  std::remove(actual.c_str());
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Palettes, EntriesNearestAndIndexedColours) {
  // The palette is a version word, a count word and then 4-byte entries of red, green, blue and
  // flags, 16 bytes for three entries.
  std::vector<uint8_t> lp(4 + 3 * 4, 0);
  put16(lp, 0, 0x300);
  put16(lp, 2, 3);
  const uint8_t entries[] = {10, 20, 30, 0, 200, 0, 0, 0, 0, 0, 250, 0};
  std::memcpy(lp.data() + 4, entries, sizeof entries);
  gdi::hpalette pal = gdi::create_palette(lp.data(), lp.size());
  ASSERT_NE(pal, 0);
  // Asking for no entries with no buffer returns how many the palette has.
  EXPECT_EQ(gdi::palette_entries(pal, 0, 0, nullptr), 3);
  gdi::PaletteEntry got[3];
  // Five entries are asked for from index 1 but two remain. The count is cut to what exists, and
  // got[2] is not needed.
  EXPECT_EQ(gdi::palette_entries(pal, 1, 5, got), 2);
  EXPECT_EQ(got[0], (gdi::PaletteEntry{200, 0, 0, 0}));
  // By squared differences entry 1, (200, 0, 0), is 400 + 900 + 100 = 1400 away and entry 0 is
  // 29400 away.
  EXPECT_EQ(gdi::nearest_palette_index(pal, gdi::rgb(180, 30, 10)), 1);
  EXPECT_EQ(gdi::nearest_palette_index(pal, gdi::rgb(0, 0, 200)), 2);
  // Another version, no entries, or entries past the bytes: refused.
  std::vector<uint8_t> bad = lp;
  put16(bad, 0, 0x200);
  EXPECT_EQ(gdi::create_palette(bad.data(), bad.size()), 0);
  // Three entries need 16 bytes and 15 are given, so the last entry would reach past the end.
  EXPECT_EQ(gdi::create_palette(lp.data(), lp.size() - 1), 0);
  // The version is put right again, so that the count of zero is the one thing wrong.
  put16(bad, 0, 0x300), put16(bad, 2, 0);
  EXPECT_EQ(gdi::create_palette(bad.data(), bad.size()), 0);

  win::hwnd w = canvas(8, 8);
  gdi::hdc dc = gdi::get_dc(w);
  EXPECT_EQ(gdi::select_palette(dc, pal, false), gdi::stock_object(gdi::DEFAULT_PALETTE));
  EXPECT_EQ(gdi::realize_palette(dc), 0) << "true colour: nothing changes";
  // The brush holds an index and not a colour. It is resolved through the palette selected above,
  // whose entry 2 is (0, 0, 250), so the palette must be selected before the fill.
  gdi::select_object(dc, gdi::create_solid_brush(gdi::palette_index(2)));
  gdi::pat_blt(dc, 0, 0, 8, 8, gdi::PATCOPY);
  EXPECT_EQ(gdi::pixel(w, 3, 3), gdi::rgb(0, 0, 250));
  // The palette has no entry (1, 2, 3), yet the exact colour is expected: it is not moved to the
  // nearest entry.
  gdi::fill_rect(dc, win::Rect{0, 0, 8, 8}, gdi::palette_rgb(1, 2, 3));
  EXPECT_EQ(gdi::pixel(w, 3, 3), gdi::rgb(1, 2, 3));
  EXPECT_EQ(gdi::palette_entries(gdi::stock_object(gdi::DEFAULT_PALETTE), 0, 0, nullptr), 20);
  EXPECT_EQ(gdi::device_caps(dc, gdi::SIZEPALETTE), 0);
  EXPECT_FALSE(gdi::delete_object(pal)) << "still selected";
  EXPECT_EQ(gdi::select_palette(dc, 0x7777, false), 0);
  // Releasing the context gives up its hold on the palette, so this must come before the delete
  // that is expected to succeed.
  gdi::release_dc(w, dc);
  EXPECT_TRUE(gdi::delete_object(pal));
  win::destroy(w);
}

TEST(Dibs, AMemoryContextTakesItsTargetsTechnology) {
  gdi::hdc screen = gdi::get_dc(0);
  gdi::hdc mem = gdi::create_compatible_dc(screen);
  EXPECT_EQ(gdi::device_caps(mem, gdi::TECHNOLOGY), gdi::DT_RASDISPLAY);
  // A printer context gives the second kind of target, so the two memory contexts can be told
  // apart by the technology they report.
  prn::hdc printer = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
  ASSERT_NE(printer, 0);
  gdi::hdc pmem = gdi::create_compatible_dc(printer);
  EXPECT_EQ(gdi::device_caps(pmem, gdi::TECHNOLOGY), gdi::DT_RASPRINTER);
  EXPECT_EQ(gdi::create_compatible_dc(0x7777), 0);
  EXPECT_FALSE(gdi::delete_dc(screen)) << "a window's context is released, not deleted";
  gdi::delete_dc(mem);
  gdi::delete_dc(pmem);
  // The printer context came from prn and is ended there, while the memory context made from it is
  // an ordinary gdi one.
  prn::delete_dc(printer);
  gdi::release_dc(0, screen);
}

namespace {

// A metafile written record by record.
struct Wmf {
  // The records so far, header and end record left out. bytes() adds those to a copy, so more
  // records may be added and bytes() called again.
  std::vector<uint16_t> words;
  // The number of object slots the header declares. Records that select an object must use an
  // index below it, so 0 or 1 by default.
  uint16_t objects = 2;
  size_t largest = 0;
  void rec(uint16_t function, std::vector<uint16_t> params) {
    // A record's size is counted in 16-bit words and includes its own size (two words) and
    // function (one word). A record with one parameter has size 4.
    const size_t size = 3 + params.size();
    largest = std::max(largest, size);
    words.push_back(uint16_t(size)), words.push_back(uint16_t(size >> 16)), words.push_back(function);
    words.insert(words.end(), params.begin(), params.end());
  }
  std::vector<uint8_t> bytes() {
    // The nine words are type, header size in words, version, total size in two words, object
    // slots, largest record in two words, and an unused zero.
    std::vector<uint16_t> all = {1, 9, 0x300, 0, 0, objects, uint16_t(largest), uint16_t(largest >> 16), 0};
    all.insert(all.end(), words.begin(), words.end());
    all.insert(all.end(), {3, 0, 0});
    // The total can be filled in only here, once the records and the end record of three words are
    // in place, because it counts them all and the header too.
    all[3] = uint16_t(all.size()), all[4] = uint16_t(all.size() >> 16);
    std::vector<uint8_t> b;
    for (uint16_t w : all) b.push_back(uint8_t(w)), b.push_back(uint8_t(w >> 8));
    return b;
  }
};

// A 32-bit value takes two words in a record, the low one first.
uint16_t lo(uint32_t v) { return uint16_t(v); }
uint16_t hi(uint32_t v) { return uint16_t(v >> 16); }

}  // namespace

TEST(Metafiles, PlayedRecordsDrawAndTheStateComesBack) {
  Wmf m;
  // Created objects take slots in order, so the brush is 0 and the pen 1. The two select records
  // below refer to them by these numbers. Parameters of drawing records are stored last argument
  // first, as in y before x.
  m.rec(0x02FC, {gdi::BS_SOLID, lo(0x0000FF), hi(0x0000FF), 0});         // a red brush, slot 0
  m.rec(0x02FA, {gdi::PS_NULL, 0, 0, 0, 0});                             // a null pen, slot 1
  m.rec(0x012D, {0});
  m.rec(0x012D, {1});
  m.rec(0x0103, {gdi::MM_ANISOTROPIC});
  // With the viewport extent this scales by 40 / 100, so the rectangle's 51 units come to 20.4 and
  // end at device pixel 20.
  m.rec(0x020C, {100, 100});                                             // window extent
  m.rec(0x020E, {40, 40});                                               // viewport extent
  m.rec(0x041B, {51, 51, 0, 0});                                         // rectangle 0,0,51,51: device 0..20
  m.rec(0x0626, {15, 4, 1, 2});                                          // an escape: passed over
  m.rec(0x7777, {1, 2, 3});                                              // unknown: passed over
  m.rec(0x0521, {2, 'o' | 'k' << 8, 0, 0});                              // TEXTOUT "ok" at (0, 0)
  std::vector<uint8_t> bytes = m.bytes();
  gdi::hmetafile mf = gdi::set_metafile_bits(bytes.data(), bytes.size());
  ASSERT_NE(mf, 0);
  EXPECT_EQ(gdi::metafile_bits(mf), bytes);

  win::hwnd w = canvas(64, 64);
  gdi::hdc dc = gdi::get_dc(w);
  ASSERT_TRUE(gdi::play_metafile(dc, mf));
  // Two points inside the scaled rectangle and one at 25 outside it. Without the scaling the
  // rectangle would reach 51 and the third would be red.
  EXPECT_EQ(gdi::pixel(w, 12, 12), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::pixel(w, 18, 18), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::pixel(w, 25, 25), kWhite);
  EXPECT_EQ(gdi::surface_row(w, 0).substr(0, 2), "ok");
  EXPECT_EQ(gdi::map_mode(dc), gdi::MM_TEXT) << "the state comes back after play";
  // Selecting returns the brush that was there before. Getting the stock white one shows the
  // metafile's red brush did not stay selected.
  EXPECT_EQ(gdi::select_object(dc, gdi::stock_object(gdi::WHITE_BRUSH)), gdi::stock_object(gdi::WHITE_BRUSH));
  EXPECT_TRUE(gdi::delete_metafile(mf));
  EXPECT_FALSE(gdi::delete_metafile(mf));
  EXPECT_FALSE(gdi::play_metafile(dc, mf));
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Metafiles, AMetafileFailingItsChecksDrawsNothing) {
  struct Case {
    const char* what;
    void (*damage)(Wmf&, std::vector<uint8_t>&);
  } cases[] = {
      {"an object index past the count", [](Wmf& m, std::vector<uint8_t>& b) {
         // The default header declares two slots, so index 2 is the first one outside.
         m.rec(0x012D, {2});
         b = m.bytes();
       }},
      {"points past the record", [](Wmf& m, std::vector<uint8_t>& b) {
         // Forty points are announced while the record holds two.
         m.rec(0x0324, {40, 1, 1, 5, 5});
         b = m.bytes();
       }},
      {"text past the record", [](Wmf& m, std::vector<uint8_t>& b) {
         // The count promises 30 bytes of text, but the record ends after the text's first word
         // and two coordinates.
         m.rec(0x0521, {30, 'a', 0, 0});
         b = m.bytes();
       }},
      {"a record past the body", [](Wmf& m, std::vector<uint8_t>& b) {
         b = m.bytes();
         // The 18 bytes of header, 18 of the fill and 14 of the brush record come first, so byte
         // 50 is the size of the record after them. It now claims 255 words with three left.
         b[18 + 32] = 0xFF;  // the first record's size
       }},
      {"a record of two words", [](Wmf& m, std::vector<uint8_t>& b) {
         b = m.bytes();
         // Two words cannot hold even the size and the function, so the smallest size a record can
         // have is three.
         b[18 + 32] = 2;
       }},
      {"no end record", [](Wmf& m, std::vector<uint8_t>& b) {
         b = m.bytes();
         b.resize(b.size() - 6);
         // The header's total is made to match the shortened data, 25 words. Otherwise the wrong
         // size would be refused first and the missing end record never reached.
         b[6] = uint8_t(b.size() / 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wmf m;
    // A black fill first, which a failing metafile must not draw.
    m.rec(0x061D, {lo(gdi::BLACKNESS), hi(gdi::BLACKNESS), 10, 10, 0, 0});
    m.rec(0x02FC, {gdi::BS_SOLID, 0, 0, 0});
    std::vector<uint8_t> b;
    // A case may add a record to the metafile or change finished bytes, so it is given both and
    // must leave the result in b.
    c.damage(m, b);
    win::hwnd w = canvas(16, 16);
    gdi::hdc dc = gdi::get_dc(w);
    gdi::hmetafile mf = gdi::set_metafile_bits(b.data(), b.size());
    // The header fits, so the handle is granted; it is playing that has to fail. The pixel at (2,
    // 2) lies inside the first record's fill, so its staying white shows that the records are
    // checked before any is drawn.
    ASSERT_NE(mf, 0);
    EXPECT_FALSE(gdi::play_metafile(dc, mf));
    EXPECT_EQ(gdi::pixel(w, 2, 2), kWhite);
    gdi::delete_metafile(mf);
    gdi::release_dc(w, dc);
    win::destroy(w);
  }
  // Headers that do not fit their bytes.
  Wmf m;
  std::vector<uint8_t> good = m.bytes();
  // The low bytes of the type, the header size, the version and the total size in words, damaged
  // one at a time.
  for (size_t at : {size_t(0), size_t(2), size_t(4), size_t(6)}) {
    std::vector<uint8_t> b = good;
    b[at] = 0x55;
    EXPECT_EQ(gdi::set_metafile_bits(b.data(), b.size()), 0) << at;
  }
  // One byte less than the 18-byte header.
  EXPECT_EQ(gdi::set_metafile_bits(good.data(), 17), 0);
  EXPECT_EQ(gdi::set_metafile_bits(nullptr, 0), 0);
}

TEST(Metafiles, ADibRecordGoesThroughTheConsumer) {
  // A 2 by 1 DIB of 24 bits: blue, green.
  std::vector<uint8_t> dib(40 + 8, 0);
  const uint32_t head[] = {40, 2, 1};
  std::memcpy(dib.data(), head, sizeof head);
  dib[12] = 1, dib[14] = 24;
  const uint8_t px[] = {255, 0, 0, 0, 255, 0};
  std::memcpy(dib.data() + 40, px, sizeof px);
  std::vector<uint16_t> words;
  // The record is made of words, so the DIB's bytes are joined in pairs, low byte first, and come
  // out unchanged when bytes() splits them.
  for (size_t i = 0; i < dib.size(); i += 2) words.push_back(uint16_t(dib[i] | dib[i + 1] << 8));
  for (bool cut : {false, true}) {
    Wmf m;
    // STRETCHDIB: rop, usage, source h w y x, destination h w y x, the DIB.
    std::vector<uint16_t> p = {lo(gdi::SRCCOPY), hi(gdi::SRCCOPY), 0, 1, 2, 0, 0, 4, 8, 0, 0};
    // The cut drops two words, 4 of the row's 8 bytes. The record's size is worked out from what
    // is left, so the record stays well formed and just the DIB in it is short.
    p.insert(p.end(), words.begin(), words.end() - (cut ? 2 : 0));
    m.rec(0x0F43, p);
    std::vector<uint8_t> b = m.bytes();
    win::hwnd w = canvas(16, 16);
    gdi::hdc dc = gdi::get_dc(w);
    gdi::hmetafile mf = gdi::set_metafile_bits(b.data(), b.size());
    // Playing succeeds in both rounds: a bad DIB costs its own record, whereas a malformed record
    // in the test above stops the whole metafile.
    EXPECT_TRUE(gdi::play_metafile(dc, mf));
    // The 2 by 1 picture is stretched to 8 by 4, so blue covers x 0 to 3 and green 4 to 7.
    EXPECT_EQ(gdi::pixel(w, 1, 1), cut ? kWhite : kBlue) << "a DIB cut short is not drawn";
    EXPECT_EQ(gdi::pixel(w, 6, 1), cut ? kWhite : gdi::rgb(0, 255, 0));
    gdi::delete_metafile(mf);
    gdi::release_dc(w, dc);
    win::destroy(w);
  }
}

TEST(Dibs, GetDibBitsGivesRowsBottomUp) {
  // Created without bits, the bitmap starts white; the masks below count on that for the pixels
  // not set here.
  gdi::hbitmap bm = gdi::create_bitmap(3, 2, 1, 24, nullptr, 0);
  gdi::hdc mem = gdi::create_compatible_dc(0);
  gdi::select_object(mem, bm);
  gdi::set_pixel(mem, 0, 0, gdi::rgb(1, 2, 3));  // top left
  gdi::set_pixel(mem, 2, 1, 0);                  // bottom right
  // Room for a header and two colour entries, which the one-bit request further down uses.
  std::vector<uint8_t> info(40 + 8, 0);
  put32(info, 0, 40);
  // Without a buffer for the bits the call fills in the header from the bitmap, given just the
  // header's size.
  EXPECT_EQ(gdi::get_dib_bits(mem, bm, 0, 2, nullptr, 0, info.data(), info.size(), gdi::DIB_RGB_COLORS), 2);
  EXPECT_EQ(gdi::bmih::WIDTH.get(info.data()), 3);
  EXPECT_EQ(gdi::bmih::BIT_COUNT.get(info.data()), 24);
  std::vector<uint8_t> bits(24, 0xAA);  // rows of 12 bytes
  EXPECT_EQ(gdi::get_dib_bits(mem, bm, 0, 2, bits.data(), bits.size(), info.data(), info.size(), gdi::DIB_RGB_COLORS), 2);
  // A row is 3 x 3 = 9 bytes padded to 12. The pixel at x = 2 begins at byte 6, and the top row
  // begins at byte 12 with blue, green, red.
  EXPECT_EQ(bits[6], 0) << "the bottom row first: its right pixel black";
  EXPECT_EQ(bits[12 + 0], 3);
  EXPECT_EQ(bits[12 + 2], 1);
  EXPECT_EQ(gdi::get_dib_bits(mem, bm, 0, 2, bits.data(), 23, info.data(), info.size(), gdi::DIB_RGB_COLORS), 0)
      << "bits too short";
  // As a mask of one bit against black and white: white is 1.
  gdi::bmih::BIT_COUNT.set(info.data(), 1);
  gdi::bmih::CLR_USED.set(info.data(), 2);
  // Entry 1 begins at 40 + 4 = 44 and becomes white; entry 0 is still zero and so black.
  info[44] = info[45] = info[46] = 255;
  std::vector<uint8_t> mask(8, 0);
  EXPECT_EQ(gdi::get_dib_bits(mem, bm, 0, 2, mask.data(), mask.size(), info.data(), info.size(), gdi::DIB_RGB_COLORS), 2);
  // Bits 1, 1, 0 from the highest down are 0xC0. In the top row the dark colour is 0 and two
  // whites follow, 011, which is 0x60.
  EXPECT_EQ(mask[0], 0xC0) << "the bottom row: white, white, black";
  EXPECT_EQ(mask[4], 0x60) << "the top row: the colour, white, white";
  EXPECT_EQ(gdi::get_dib_bits(mem, 0x7777, 0, 2, mask.data(), mask.size(), info.data(), info.size(), 0), 0);
  gdi::delete_dc(mem);
}

TEST(Dibs, CreateBitmapTakesFourAndEightBitDeviceRows) {
  // 3 pixels a row: 4 bits give 12 bits, one word; 8 bits 3 bytes, two words.
  const std::vector<uint8_t> four = {0x9C, 0xF0, 0x87, 0x00};  // red, blue, white / dark grey, light grey, black
  gdi::hbitmap b4 = gdi::create_bitmap(3, 2, 1, 4, four.data(), four.size());
  ASSERT_NE(b4, 0);
  EXPECT_EQ(gdi::bitmap_pixel(b4, 0, 0), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::bitmap_pixel(b4, 1, 0), gdi::rgb(0, 0, 255));
  EXPECT_EQ(gdi::bitmap_pixel(b4, 2, 0), gdi::rgb(255, 255, 255));
  EXPECT_EQ(gdi::bitmap_pixel(b4, 0, 1), gdi::rgb(128, 128, 128));
  EXPECT_EQ(gdi::bitmap_pixel(b4, 1, 1), gdi::rgb(192, 192, 192));
  EXPECT_EQ(gdi::bitmap_pixel(b4, 2, 1), 0u);
  // The fourth byte of each row, 0xEE, is padding and must not turn up as a pixel.
  const std::vector<uint8_t> eight = {9, 250, 100, 0xEE, 255, 246, 0, 0xEE};
  gdi::hbitmap b8 = gdi::create_bitmap(3, 2, 1, 8, eight.data(), eight.size());
  ASSERT_NE(b8, 0);
  EXPECT_EQ(gdi::bitmap_pixel(b8, 0, 0), gdi::rgb(166, 202, 240)) << "a static colour of the low ten";
  EXPECT_EQ(gdi::bitmap_pixel(b8, 1, 0), gdi::rgb(0, 255, 0)) << "a static colour of the high ten";
  EXPECT_EQ(gdi::bitmap_pixel(b8, 2, 0), 0u) << "no colour between the static ones";
  EXPECT_EQ(gdi::bitmap_pixel(b8, 0, 1), gdi::rgb(255, 255, 255));
  EXPECT_EQ(gdi::bitmap_pixel(b8, 1, 1), gdi::rgb(255, 251, 240));
  // Two rows of 4 bytes need 8, padding included, and 7 are given.
  EXPECT_EQ(gdi::create_bitmap(3, 2, 1, 8, eight.data(), eight.size() - 1), 0) << "bits too short";
  EXPECT_EQ(gdi::create_bitmap(3, 2, 1, 2, nullptr, 0), 0) << "no 2-bit depth";
  gdi::delete_object(b4);
  gdi::delete_object(b8);
}

TEST(Dibs, GetDibBitsAtFourAndEightBitsWritesTheTableAndNearestIndexes) {
  gdi::hbitmap bm = gdi::create_bitmap(3, 1, 1, 24, nullptr, 0);
  gdi::hdc mem = gdi::create_compatible_dc(0);
  gdi::select_object(mem, bm);
  // By squared differences red at 255 is 55 x 55 = 3025 away and dark red at 128 is 72 x 72 =
  // 5184.
  gdi::set_pixel(mem, 0, 0, gdi::rgb(200, 0, 0));   // nearer red than dark red
  gdi::set_pixel(mem, 1, 0, gdi::rgb(10, 10, 120)); // dark blue
  // pixel 2 stays white
  // 4 bits: the sixteen standard colours, written after the header.
  std::vector<uint8_t> info(40 + 16 * 4, 0xAA);
  std::fill(info.begin(), info.begin() + 40, 0);
  put32(info, 0, 40);
  put32(info, 4, 3), put32(info, 8, 1), put16(info, 12, 1), put16(info, 14, 4);
  std::vector<uint8_t> bits(4, 0xAA);
  ASSERT_EQ(gdi::get_dib_bits(mem, bm, 0, 1, bits.data(), bits.size(), info.data(), info.size(), gdi::DIB_RGB_COLORS), 1);
  // Index 9 in the high half and 4 in the low half. The third pixel, 15, then shares its byte with
  // padding.
  EXPECT_EQ(bits[0], 0x94) << "red, dark blue";
  EXPECT_EQ(bits[1], 0xF0) << "white, then the padding cleared";
  EXPECT_EQ(info[40 + 9 * 4 + 2], 255) << "entry 9 is red";
  EXPECT_EQ(info[40 + 8 * 4 + 0], 128) << "entry 8 is dark grey";
  EXPECT_EQ(info[40 + 15 * 4 + 1], 255) << "entry 15 is white";
  EXPECT_EQ(info[40 + 15 * 4 + 3], 0) << "the reserved byte cleared";
  // The info buffer ends one entry short of sixteen, so the table would not fit.
  EXPECT_EQ(gdi::get_dib_bits(mem, bm, 0, 1, bits.data(), bits.size(), info.data(), 40 + 15 * 4,
                              gdi::DIB_RGB_COLORS), 0)
      << "no room for the table";

  // 8 bits against a palette selected into the context: the palette's
  // colours are the table, black after them; a round trip through the
  // DIB gives the palette's colours back.
  std::vector<uint8_t> lp = {0x00, 0x03, 3, 0, 255, 0, 0, 0, 0, 0, 128, 0, 255, 255, 255, 0};
  gdi::hpalette pal = gdi::create_palette(lp.data(), lp.size());
  ASSERT_NE(pal, 0);
  // The palette in the context, not one passed to the call, decides the table and the indexes, so
  // it must be selected before the bits are asked for.
  gdi::select_palette(mem, pal, false);
  std::vector<uint8_t> info8(40 + 256 * 4, 0xAA);
  std::fill(info8.begin(), info8.begin() + 40, 0);
  put32(info8, 0, 40);
  put32(info8, 4, 3), put32(info8, 8, 1), put16(info8, 12, 1), put16(info8, 14, 8);
  std::vector<uint8_t> bits8(4, 0xAA);
  ASSERT_EQ(gdi::get_dib_bits(mem, bm, 0, 1, bits8.data(), bits8.size(), info8.data(), info8.size(),
                              gdi::DIB_RGB_COLORS), 1);
  EXPECT_EQ(bits8[0], 0);
  EXPECT_EQ(bits8[1], 1);
  EXPECT_EQ(bits8[2], 2);
  EXPECT_EQ(bits8[3], 0) << "the padding cleared";
  EXPECT_EQ(info8[40 + 1 * 4 + 0], 128) << "entry 1 is the palette's blue";
  EXPECT_EQ(info8[40 + 3 * 4 + 0], 0) << "past the palette: black";
  // Zero colours used means the full table for the depth, 256 entries at 8 bits, which is why the
  // rest of the table has to be filled.
  EXPECT_EQ(gdi::bmih::CLR_USED.get(info8.data()), 0u);
  gdi::hbitmap back = gdi::create_dib_bitmap(mem, info8.data(), info8.size(), gdi::CBM_INIT, bits8.data(),
                                             bits8.size(), gdi::DIB_RGB_COLORS);
  ASSERT_NE(back, 0);
  // The first pixel was (200, 0, 0); through index 0 it comes back as the palette's pure red.
  EXPECT_EQ(gdi::bitmap_pixel(back, 0, 0), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::bitmap_pixel(back, 1, 0), gdi::rgb(0, 0, 128));
  EXPECT_EQ(gdi::bitmap_pixel(back, 2, 0), gdi::rgb(255, 255, 255));

  // With palette indexes the table is 0, 1, 2 ... and the bits the same.
  std::vector<uint8_t> infop(40 + 256 * 2, 0xAA);
  std::fill(infop.begin(), infop.begin() + 40, 0);
  put32(infop, 0, 40);
  put32(infop, 4, 3), put32(infop, 8, 1), put16(infop, 12, 1), put16(infop, 14, 8);
  ASSERT_EQ(gdi::get_dib_bits(mem, bm, 0, 1, bits8.data(), bits8.size(), infop.data(), infop.size(),
                              gdi::DIB_PAL_COLORS), 1);
  EXPECT_EQ(infop[40 + 2 * 2], 2);
  EXPECT_EQ(infop[40 + 255 * 2], 255);
  EXPECT_EQ(bits8[1], 1);
  gdi::delete_object(back);
  // The context goes first, because it still has the bitmap and the palette selected and objects
  // in use are not deleted.
  gdi::delete_dc(mem);
  gdi::delete_object(pal);
  gdi::delete_object(bm);
}
