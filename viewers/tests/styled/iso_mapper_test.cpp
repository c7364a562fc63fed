// The mapper and the drawing objects through QWVIEW2's flat exports and
// its C++ classes: scale and mapping, bounding rectangles and hit tests,
// the bitmap files the loader takes and refuses, their palettes, and the
// transparency rule on the screen and on paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iso_mapper.h"
#include "qn/gdi.h"
#include "qn/module.h"
#include "qn/print.h"
#include "qn/win.h"
#include "styled_fixture.h"

using namespace qn;
using namespace styled_test;

namespace {

// The scale is a percentage and the extent follows it: 1000 * 200 / 100 = 2000. SETSCALE returns
// the scale now in force, which may differ from the one asked for: 0 is raised to 1, so the extent
// becomes 1000 * 1 / 100 = 10.
TEST(IsoMapper, ScaleAndMapping) {
  CISOMAPPER m(1000, 0, 0);
  EXPECT_EQ(m.SETSCALE(200), 200);
  EXPECT_EQ(m.SCALEDEXTENT(), 2000);
  m.SETORG(5, 7);
  struct Case {
    const char* what;
    int got, want;
  };
  int in_place = 200;
  // The row order matters. Braced initializers run from left to right, so the pointer form of
  // INVMAPY has already overwritten in_place when the last row reads it: 200 * 100 / 200 - 7 = 93.
  // MAPX scales and then adds the origin, 100 -> 200 + 5; INVMAPX unscales first and then
  // subtracts it, 200 -> 100 - 5.
  const Case cases[] = {
      {"MAPX(100) at 200 %", m.MAPX(100), 200 + 5},
      {"INVMAPX(200) at 200 %", m.INVMAPX(200), 100 - 5},
      {"MAPY(100) at 200 %", m.MAPY(100), 200 + 7},
      {"INVMAPY in place uses origin y", m.INVMAPY(&in_place), 100 - 7},
      {"the value converted in place", in_place, 93},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(m.SETSCALE(0), 1);
  EXPECT_EQ(m.GETSCALE(), 1);
  EXPECT_EQ(m.SCALEDEXTENT(), 10);
  // No scale is set here, and 10 maps to 10 + 5 = 15, so a new mapper starts at 100 %. The pointer
  // form of MAP both returns the point and changes it in place. INVMAP takes the origin off all
  // round: 15 - 5 = 10 on the left, 37 - 7 = 30 at the bottom.
  CISOMAPPER n(1000, 5, 7);
  EXPECT_EQ(n.MAP(gdi::Size{10, 10}), (gdi::Size{15, 17})) << "the origin is added to a size too";
  gdi::Point p{10, 20};
  EXPECT_EQ(n.MAP(&p), (gdi::Point{15, 27}));
  EXPECT_EQ(p, (gdi::Point{15, 27}));
  const win::Rect r = n.INVMAP(win::Rect{15, 27, 25, 37});
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 30);
  // By now m has the same 1000 and the same origin (5, 7) as n, so what tells them apart is the
  // scale, 1 against 100. Comparing extents and origins alone would fail here.
  EXPECT_TRUE(n != m);
  CISOMAPPER copy = n;
  EXPECT_TRUE(copy == n);
}

TEST(IsoMapper, MapDcDrawsPagePositionsAtTheScale) {
  CISOMAPPER m(1000, 0, 0);
  m.SETSCALE(50);
  gdi::hdc dc = gdi::get_dc(0);
  // MAPDC does more than set up the context: it leaves (100, 40) as the mapper's own origin. m was
  // built with origin 0, yet MAPX(400) below gives 400 * 50 / 100 + 100 = 300.
  m.MAPDC(dc, 100, 40);
  EXPECT_EQ(gdi::map_mode(dc), gdi::MM_ISOTROPIC);
  // Page 300 draws at (300 - 100) * 1000 / 500 = 400.
  gdi::Point p{300, 40};
  gdi::lp_to_dp(dc, &p, 1);
  EXPECT_EQ(p, (gdi::Point{400, 0}));
  // MAPX turns the client position back into the page position.
  EXPECT_EQ(m.MAPX(400), 300);
  gdi::release_dc(0, dc);
}

TEST(IsoMapper, FlatExportsOfTheLibrary) {
  mod::hmodule lib = mod::load("QWVIEW2");
  ASSERT_NE(lib, 0);
  // The casts are unchecked, so each function type has to match its export exactly; a wrong
  // parameter list would compile and fail at the call. The pointers are tested before use because
  // a lookup by name can come back null.
  auto make = reinterpret_cast<void (*)(CISOMAPPER*, int, int, int)>(mod::sym(lib, "CISOMAPPER__CISOMAPPER"));
  auto scale = reinterpret_cast<int (*)(CISOMAPPER*, int)>(mod::sym(lib, "CISOMAPPER__SETSCALE"));
  auto mapx = reinterpret_cast<int (*)(const CISOMAPPER*, int)>(mod::sym(lib, "CISOMAPPER__MAPX"));
  auto invmapsize = reinterpret_cast<void (*)(const CISOMAPPER*, gdi::Size*)>(mod::sym(lib, "CISOMAPPER__INVMAPSIZE"));
  ASSERT_TRUE(make && scale && mapx && invmapsize);
  // This constructor export builds the mapper in storage the caller supplies, so the buffer needs
  // the class's size and alignment. CTRANSBITMAPOBJECT's export below takes no storage and returns
  // a pointer instead.
  alignas(CISOMAPPER) unsigned char space[sizeof(CISOMAPPER)];
  CISOMAPPER* m = reinterpret_cast<CISOMAPPER*>(space);
  make(m, 1000, 3, 0);
  EXPECT_EQ(scale(m, 200), 200);
  EXPECT_EQ(mapx(m, 100), 203);
  gdi::Size s{40, 40};
  invmapsize(m, &s);
  // Sizes lose the origin too: 40 / 2 - 3 = 17 across, 40 / 2 - 0 = 20 down.
  EXPECT_EQ(s, (gdi::Size{17, 20}));
  auto load = reinterpret_cast<CTRANSBITMAPOBJECT* (*)(const char*, int, int, int, int, uint32_t, uint8_t)>(
      mod::sym(lib, "CTRANSBITMAPOBJECT__CTRANSBITMAPOBJECT"));
  auto setcolour = reinterpret_cast<uint8_t (*)(CTRANSBITMAPOBJECT*, uint8_t)>(
      mod::sym(lib, "CTRANSBITMAPOBJECT__SETTRANSCOLOR"));
  auto hit = reinterpret_cast<int (*)(const CDRAWOBJECT*, int, int)>(mod::sym(lib, "CDRAWOBJECT__HITTEST"));
  auto destroy = reinterpret_cast<void (*)(CTRANSBITMAPOBJECT*)>(mod::sym(lib, "CTRANSBITMAPOBJECT__DESTRUCTOR"));
  ASSERT_TRUE(load && setcolour && hit && destroy);
  CTRANSBITMAPOBJECT* o = load(nullptr, 10, 20, 30, 40, gdi::SRCCOPY, 136);
  ASSERT_NE(o, nullptr);
  // Unlike SETSCALE, this setter returns the value it replaces, here the 136 given to the
  // constructor.
  EXPECT_EQ(setcolour(o, 7), 136);
  EXPECT_EQ(o->GETTRANSCOLOR(), 7);
  EXPECT_EQ(hit(o, 10, 20), 1);
  // Right and bottom edges lie outside the object: from (10, 20) with size 30 by 40 the last point
  // hit is (39, 59), and x = 40 misses.
  EXPECT_EQ(hit(o, 39, 59), 1);
  EXPECT_EQ(hit(o, 40, 20), 0);
  // The object goes before the library, since its destructor is the library's code.
  destroy(o);
  mod::release(lib);
}

TEST(DrawObjects, BoundingRectsPensAndRops) {
  // With no file name the object keeps the size it is given, so the bottom is 20 + 40 = 60.
  CTRANSBITMAPOBJECT o(nullptr, {10, 20}, {30, 40}, gdi::SRCCOPY, 136);
  const win::Rect r = o.BOUNDINGRECT();
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 60);
  o.SETPOINT(0, 0);
  o.SETSIZE(5, 6);
  EXPECT_EQ(o.GETSIZE(), (gdi::Size{5, 6}));
  EXPECT_EQ(o.ANCHORBOUNDINGRECT().right, 5);
  EXPECT_EQ(o.SETROP(gdi::SRCAND), gdi::SRCCOPY);
  EXPECT_EQ(o.GETROP(), gdi::SRCAND);
  uint8_t pen[gdi::logpen::BYTES];
  // The caller gets a pen of its own to delete, as done at the end of the test.
  const gdi::hpen p = o.GetOutlinePen();
  ASSERT_EQ(gdi::get_object(p, sizeof pen, pen), int(gdi::logpen::BYTES));
  EXPECT_EQ(gdi::logpen::STYLE.get(pen), gdi::PS_DOT);
  EXPECT_EQ(gdi::logpen::COLOR.get(pen), gdi::rgb(0, 70, 0));
  gdi::delete_object(p);
}

// Gives each test a temporary directory before its body runs, so the bitmaps can be written and
// loaded by bare names.
class BitmapFiles : public ::testing::Test {
 protected:
  void SetUp() override { enter_temp_dir(); }
};

TEST_F(BitmapFiles, WhatTheLoaderTakesAndRefuses) {
  // Pixel functions return colours with red in the low byte, so 0x0000FF is red.
  const auto red = [](int, int) { return 0x0000FFu; };
  const std::string good = bmp24(3, 2, red);
  std::string lying_size = good;
  // Offsets count past the 14-byte file header: 0 is the info header's own length, 4 the width and
  // 20 the image size. Each damaged copy differs from the good file in one field, so a refusal has
  // one possible cause.
  lying_size.replace(14 + 20, 4, le32(1 << 20));  // an image size past the file
  std::string huge = good;
  huge.replace(14 + 4, 4, le32(20000));  // wider than 16,384
  std::string header_64 = good;
  header_64.replace(14, 4, le32(64));
  struct Case {
    const char* what;
    std::string bytes;
    gdi::Size size;  // (0, 0): refused, the object empty
  };
  const Case cases[] = {
      {"with its file header", good, {3, 2}},
      {"without the 14-byte file header", bmp24(3, 2, red, false), {3, 2}},
      {"a core header, 8 bits", bmp8_core(5, 4, [](int x, int) { return x; }), {5, 4}},
      {"cut short in its bits", good.substr(0, good.size() - 4), {0, 0}},
      {"an image size past the file", lying_size, {0, 0}},
      {"wider than 16,384", huge, {0, 0}},
      {"a header of 64 bytes", header_64, {0, 0}},
      {"a file of 5 bytes", "BM\x01\x02\x03", {0, 0}},
      {"an empty file", "", {0, 0}},
  };
  // The object is given size (0, 0), so a loaded bitmap shows its own size in GETSIZE and a
  // refused one leaves (0, 0) in both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes("pic.bmp", c.bytes);
    CTRANSBITMAPOBJECT o("pic.bmp", {0, 0}, {0, 0}, gdi::SRCCOPY, 136);
    EXPECT_EQ(o.NaturalSize(), c.size);
    EXPECT_EQ(o.GETSIZE(), c.size);
  }
  // A missing file keeps the size it was given.
  CTRANSBITMAPOBJECT missing("none.bmp", {0, 0}, {7, 8}, gdi::SRCCOPY, 136);
  EXPECT_EQ(missing.NaturalSize(), (gdi::Size{0, 0}));
  EXPECT_EQ(missing.GETSIZE(), (gdi::Size{7, 8}));
}

TEST_F(BitmapFiles, Palettes) {
  // A core-header 8-bit bitmap: 256 entries from its 3-byte colours.
  write_bytes("core.bmp", bmp8_core(4, 4, [](int x, int y) { return x + 4 * y; }));
  CTRANSBITMAPOBJECT core("core.bmp", {0, 0}, {0, 0}, gdi::SRCCOPY, 136);
  ASSERT_NE(core.Palette(), 0);
  // With no buffer and a count of 0 the call just returns the number of entries.
  ASSERT_EQ(gdi::palette_entries(core.Palette(), 0, 0, nullptr), 256);
  std::vector<gdi::PaletteEntry> e(256);
  gdi::palette_entries(core.Palette(), 0, 256, e.data());
  EXPECT_EQ(e[0], (gdi::PaletteEntry{0, 255, 0, 0}));
  EXPECT_EQ(e[200], (gdi::PaletteEntry{200, 55, 100, 0}));
  // Pixel (1, 0) holds index 1 + 4 * 0 = 1, whose colour is (1, 254, 0).
  EXPECT_EQ(gdi::bitmap_pixel(core.Bitmap(), 1, 0), gdi::rgb(1, 254, 0));
  // A 24-bit bitmap: the 8 x 8 x 4 colour cube, red fastest.
  write_bytes("deep.bmp", bmp24(2, 2, [](int, int) { return 0x123456u; }));
  CTRANSBITMAPOBJECT deep("deep.bmp", {0, 0}, {0, 0}, gdi::SRCCOPY, 136);
  ASSERT_NE(deep.Palette(), 0);
  gdi::palette_entries(deep.Palette(), 0, 256, e.data());
  // Entry r + 8 * g + 64 * b holds (32r, 32g, 64b). The last is 7 + 8 * 7 + 64 * 3 = 255, giving
  // (224, 224, 192).
  EXPECT_EQ(e[1], (gdi::PaletteEntry{32, 0, 0, 0}));
  EXPECT_EQ(e[8], (gdi::PaletteEntry{0, 32, 0, 0}));
  EXPECT_EQ(e[64], (gdi::PaletteEntry{0, 0, 64, 0}));
  EXPECT_EQ(e[255], (gdi::PaletteEntry{224, 224, 192, 0}));
}

int32_t plain_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

TEST(DrawObjects, OpaqueBitmapStretchedOntoItsRectangle) {
  // A 2 by 1 bitmap, red then blue (24 bits, rows of whole words).
  const uint8_t bits[] = {0, 0, 255, 255, 0, 0, 0, 0};
  // Bytes run blue, green, red, so 0, 0, 255 is the red pixel. Two pixels take 6 bytes, padded to
  // 8.
  const gdi::hbitmap b = gdi::create_bitmap(2, 1, 1, 24, bits, sizeof bits);
  ASSERT_NE(b, 0);
  win::WndClass c;
  c.name = "opaque";
  c.proc = [](win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) -> int32_t {
    return win::def_window_proc(w, m, wp, lp);
  };
  win::register_class(c);
  win::hwnd w = win::create_window("opaque", "", win::WS_CHILD, 0, 0, 20, 20, 0, 1);
  win::move_window(w, 0, 0, 20, 20, false);
  gdi::hdc dc = gdi::get_dc(w);
  {
    // Stretching 2 by 1 onto 8 by 2 makes each source pixel 4 wide and 2 high: red in columns 4 to
    // 7, blue in 8 to 11, rows 4 and 5. The inner block ends the object's life before the check
    // that its bitmap is gone.
    CBITMAPOBJECT o({4, 4}, {8, 2}, gdi::SRCCOPY, b, 0, true);
    o.Draw(dc);
    EXPECT_EQ(gdi::pixel(w, 4, 4), gdi::rgb(255, 0, 0));
    EXPECT_EQ(gdi::pixel(w, 7, 5), gdi::rgb(255, 0, 0));
    EXPECT_EQ(gdi::pixel(w, 8, 4), gdi::rgb(0, 0, 255));
    EXPECT_EQ(gdi::pixel(w, 11, 5), gdi::rgb(0, 0, 255));
    EXPECT_NE(gdi::pixel(w, 12, 4), gdi::rgb(0, 0, 255));
  }
  EXPECT_FALSE(gdi::delete_object(b)) << "the object owned the bitmap and deleted it";
  gdi::release_dc(w, dc);
}

TEST_F(BitmapFiles, TransparentOnTheScreenWhiteOnPaper) {
  // White at (1, 1): every white pixel is left out on the screen.
  write_bytes("t.bmp", bmp24(4, 4, [](int x, int y) { return (x + y) % 2 == 0 ? 0xFFFFFFu : 0x0000FFu; }));
  win::WndClass c;
  c.name = "transparent";
  c.proc = &plain_proc;
  win::register_class(c);
  win::hwnd w = win::create_window("transparent", "", win::WS_CHILD, 0, 0, 40, 40, 0, 1);
  win::move_window(w, 0, 0, 40, 40, false);
  gdi::hdc dc = gdi::get_dc(w);
  // Green occurs in neither bitmap, so a green pixel afterwards is one that Draw left alone.
  const gdi::hbrush green = gdi::create_solid_brush(gdi::rgb(0, 255, 0));
  const gdi::hgdiobj old = gdi::select_object(dc, green);
  gdi::pat_blt(dc, 0, 0, 40, 40, gdi::PATCOPY);
  // The brush has to be out of the context before it is deleted.
  gdi::select_object(dc, old);
  gdi::delete_object(green);
  // A bitmap all of its transparent colour leaves what is under it.
  write_bytes("all.bmp", bmp24(3, 3, [](int, int) { return 0x0000FFu; }));
  // The colour left out comes from the picture and is not fixed at white: red vanishes here, while
  // t.bmp, loaded with the same 136, shows its red pixels.
  CTRANSBITMAPOBJECT all("all.bmp", {20, 20}, {0, 0}, gdi::SRCCOPY, 136);
  all.Draw(dc);
  EXPECT_EQ(gdi::pixel(w, 20, 20), gdi::rgb(0, 255, 0));
  EXPECT_EQ(gdi::pixel(w, 22, 22), gdi::rgb(0, 255, 0));
  // The 4 by 4 bitmap covers 10 to 13 each way. Screen (11, 10) is its pixel (1, 0), an odd sum
  // and so red; (13, 13) is (3, 3), an even sum and so white.
  CTRANSBITMAPOBJECT o("t.bmp", {10, 10}, {0, 0}, gdi::SRCCOPY, 136);
  o.Draw(dc);
  EXPECT_EQ(gdi::pixel(w, 10, 10), gdi::rgb(0, 255, 0)) << "white shows the background";
  EXPECT_EQ(gdi::pixel(w, 11, 10), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::pixel(w, 13, 13), gdi::rgb(0, 255, 0));
  EXPECT_EQ(gdi::pixel(w, 14, 10), gdi::rgb(0, 255, 0)) << "nothing past the bitmap";
  gdi::release_dc(w, dc);
  // On paper the same bitmap prints whole, white where it is white: the
  // composite is made over white and stretched onto the page.  A memory
  // context made for a printer has the printer's technology and draws
  // into its bitmap, so the page's pixels can be read.
  const prn::hdc printer = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
  ASSERT_NE(printer, 0);
  const gdi::hdc page = gdi::create_compatible_dc(printer);
  // Without the printer's technology the drawing below would not exercise the paper case, so the
  // test stops here if it is missing.
  ASSERT_EQ(gdi::device_caps(page, gdi::TECHNOLOGY), gdi::DT_RASPRINTER);
  const gdi::hbitmap sheet = gdi::create_bitmap(40, 40, 1, 24, nullptr, 0);
  // A new memory context has just a 1 by 1 bitmap, so the sheet must be selected before anything
  // is drawn.
  const gdi::hgdiobj old_sheet = gdi::select_object(page, sheet);
  const gdi::hbrush green2 = gdi::create_solid_brush(gdi::rgb(0, 255, 0));
  const gdi::hgdiobj old_brush = gdi::select_object(page, green2);
  gdi::pat_blt(page, 0, 0, 40, 40, gdi::PATCOPY);
  gdi::select_object(page, old_brush);
  gdi::delete_object(green2);
  // The same object that left white out on the screen now covers the green with white at (10, 10);
  // column 14, past its edge, stays green.
  o.Draw(page);
  EXPECT_EQ(gdi::bitmap_pixel(sheet, 10, 10), gdi::rgb(255, 255, 255)) << "white on paper";
  EXPECT_EQ(gdi::bitmap_pixel(sheet, 11, 10), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::bitmap_pixel(sheet, 14, 10), gdi::rgb(0, 255, 0));
  // Teardown runs backwards: the sheet leaves the context before it is deleted, and the page
  // context goes before the printer it was made from.
  gdi::select_object(page, old_sheet);
  gdi::delete_object(sheet);
  gdi::delete_dc(page);
  prn::delete_dc(printer);
}

}  // namespace
