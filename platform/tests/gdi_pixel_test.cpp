// The pixel surface: pens, brushes, shapes and mixes pixel for pixel
// against goldens, mapping modes and saved states, clipping, device caps,
// proportional fonts with their true metrics, text alignment and the
// text projection.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/win.h"

using namespace qn;

namespace {

int32_t plain_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// A frameless window of a client size.
win::hwnd canvas(int cx, int cy) {
  // The class is registered again under the same name on every call and the result is not looked
  // at, so a repeated registration must leave create_window working.
  win::WndClass c;
  c.name = "pixels";
  c.proc = &plain_proc;
  win::register_class(c);
  win::hwnd w = win::create_window("pixels", "", win::WS_CHILD, 0, 0, cx, cy, 0, 1);
  win::move_window(w, 0, 0, cx, cy, false);
  return w;
}

// QUARN_SOURCE_ROOT must be defined as a string literal by the build. The name comes without its
// extension and is the same one that expect_golden uses for the drawn file.
std::string golden_path(const std::string& name) {
  return std::string(QUARN_SOURCE_ROOT) + "/platform/tests/golden/" + name + ".png";
}

// Compares a window's raster with its golden pixel for pixel; a missing
// or different golden leaves what was drawn beside the test program.
void expect_golden(win::hwnd w, const std::string& name) {
  // The raster is written before the golden is even opened, because a failed ASSERT below returns
  // at once and the picture must already be there to look at. The path is relative, so it lands in
  // the working directory.
  const std::string actual = "golden-" + name + ".png";
  ASSERT_TRUE(gdi::write_png(w, actual.c_str()));
  // cairo hands back a surface in an error state, not a null pointer, when the file is missing or
  // unreadable, so the status is what has to be tested.
  cairo_surface_t* g = cairo_image_surface_create_from_png(golden_path(name).c_str());
  ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << "no golden " << name << "; drawn: " << actual;
  const int gw = cairo_image_surface_get_width(g), gh = cairo_image_surface_get_height(g);
  const int stride = cairo_image_surface_get_stride(g);
  const unsigned char* data = cairo_image_surface_get_data(g);
  const gdi::Surface* s = gdi::surface(w);
  ASSERT_NE(s, nullptr);
  int differ = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      uint32_t word;
      // Rows are stepped by the stride, which may be larger than four bytes times the width. The
      // word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. It is rebuilt
      // through gdi::rgb so both sides compare in colorref order, and the top byte is dropped.
      std::memcpy(&word, data + y * stride + x * 4, 4);
      const gdi::colorref want = gdi::rgb(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word));
      if (gdi::pixel(w, x, y) != want) {
        if (differ++ == 0) first_x = x, first_y = y;
      }
    }
  // gdi::pixel answers 0xFFFFFFFF outside the raster, so the first column past the golden must
  // give that value. A golden wider than the raster fails in the loop instead, since no 24-bit
  // colour equals it.
  EXPECT_EQ(gdi::pixel(w, gw, 0), 0xFFFFFFFFu) << name << ": the golden is narrower than the raster";
  EXPECT_EQ(differ, 0) << name << ": first at (" << first_x << ", " << first_y << "); drawn: " << actual;
  cairo_surface_destroy(g);
  if (differ == 0) std::remove(actual.c_str());
}

// White is also what the tests expect from a canvas pixel that nothing has drawn on.
constexpr gdi::colorref kWhite = gdi::rgb(255, 255, 255), kBlack = gdi::rgb(0, 0, 0);

}  // namespace

TEST(PixelSurface, CellDrawingMakesNoRasterAndPixelsMakeOne) {
  // Cells are 8 by 16 pixels, so this canvas has 10 columns and 3 rows. The text, the fill and the
  // rectangle below each start on a row boundary: 0, 16 and 32.
  win::hwnd w = canvas(80, 48);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::text_out(dc, 0, 0, "cells", 5);
  gdi::fill_rect(dc, win::Rect{0, 16, 80, 32}, 0x112233);
  EXPECT_TRUE(gdi::rectangle(dc, 0, 32, 40, 48));
  EXPECT_FALSE(gdi::has_raster(w)) << "fixed-pitch text, fills and the default rectangle stay cells";
  // The projection of a cell window reads its cells.
  EXPECT_EQ(gdi::projection(w).row_text(0), "cells     ");
  // A line one pixel high cannot be held as a cell, so it forces the raster. The checks after it
  // see both the line and what the cells held before.
  gdi::move_to(dc, 0, 47);
  gdi::line_to(dc, 10, 47);
  EXPECT_TRUE(gdi::has_raster(w));
  // The cells were carried over: the fill's colour, and the text read
  // back through the projection.
  EXPECT_EQ(gdi::pixel(w, 70, 20), 0x112233u);
  EXPECT_EQ(gdi::surface_row(w, 0), "cells     ");
  EXPECT_EQ(gdi::pixel(w, 0, 47), kBlack);
  EXPECT_EQ(gdi::pixel(w, 10, 47), kWhite) << "a line leaves out its last point";
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(PixelSurface, ShapesMatchTheirGoldens) {
  // The lambdas capture nothing, which is what lets them convert to a plain function pointer. The
  // name doubles as the golden's file name, so renaming a case means renaming its picture.
  struct Case {
    const char* name;
    void (*draw)(gdi::hdc);
  } cases[] = {
      {"dashed-line",
       [](gdi::hdc dc) {
         gdi::hpen pen = gdi::create_pen(gdi::PS_DASH, 1, gdi::rgb(0, 0, 255));
         gdi::select_object(dc, pen);
         // With a transparent background the gaps between the dashes keep what lies under them; an
         // opaque one would paint them in the background colour.
         gdi::set_bk_mode(dc, gdi::TRANSPARENT);
         gdi::move_to(dc, 2, 4);
         gdi::line_to(dc, 62, 4);
         gdi::move_to(dc, 2, 10);
         gdi::line_to(dc, 60, 28);
       }},
      {"hatched-rectangle",
       [](gdi::hdc dc) {
         gdi::select_object(dc, gdi::create_hatch_brush(gdi::HS_DIAGCROSS, gdi::rgb(255, 0, 0)));
         // The gaps of a hatch take the background colour in the opaque mode, so this must be set
         // before the rectangle is drawn: red lines over yellow.
         gdi::set_bk_color(dc, gdi::rgb(255, 255, 0));
         gdi::rectangle(dc, 4, 4, 60, 28);
       }},
      {"ellipse",
       [](gdi::hdc dc) {
         gdi::select_object(dc, gdi::create_pen(gdi::PS_SOLID, 2, gdi::rgb(0, 128, 0)));
         gdi::select_object(dc, gdi::create_solid_brush(gdi::rgb(0, 0, 128)));
         gdi::ellipse(dc, 3, 2, 61, 30);
       }},
      {"xor-line-twice",
       [](gdi::hdc dc) {
         gdi::fill_rect(dc, win::Rect{0, 0, 64, 32}, gdi::rgb(0, 0, 255));
         // The right half gets another colour so that the crossing lines mix with two different
         // backgrounds.
         gdi::fill_rect(dc, win::Rect{32, 0, 64, 32}, gdi::rgb(200, 100, 50));
         gdi::select_object(dc, gdi::create_pen(gdi::PS_SOLID, 3, gdi::rgb(255, 255, 0)));
         gdi::set_rop2(dc, gdi::R2_XORPEN);
         // Xor with the same pen undoes itself. On the left (0, 0, 255) becomes (255, 255, 255)
         // and then (0, 0, 255) again; on the right (200, 100, 50) becomes (55, 155, 50) and
         // returns.
         for (int i = 0; i < 2; ++i) {
           // line_to leaves the current position at its end, so the second pass has to go back to
           // the start or it would draw nothing.
           gdi::move_to(dc, 2, 2);
           gdi::line_to(dc, 62, 30);
         }
         // One more, once: the golden shows it, so the mix is drawn.
         gdi::move_to(dc, 2, 30);
         gdi::line_to(dc, 62, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window and DC for each case keep the pens, background modes and mixes of one drawing
    // out of the next.
    win::hwnd w = canvas(64, 32);
    gdi::hdc dc = gdi::get_dc(w);
    c.draw(dc);
    // A failed ASSERT inside returns from expect_golden, not from this test, so the release and
    // the destroy below still run.
    expect_golden(w, c.name);
    gdi::release_dc(w, dc);
    win::destroy(w);
  }
}

TEST(PixelSurface, XorLineDrawnTwiceLeavesTheBackground) {
  win::hwnd w = canvas(40, 20);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::fill_rect(dc, win::Rect{0, 0, 40, 20}, gdi::rgb(10, 20, 30));
  gdi::select_object(dc, gdi::create_pen(gdi::PS_SOLID, 4, gdi::rgb(255, 0, 255)));
  gdi::set_rop2(dc, gdi::R2_XORPEN);
  gdi::move_to(dc, 1, 1);
  gdi::line_to(dc, 38, 18);
  // Checked between the two passes: without it a line that drew nothing at all would pass the loop
  // below. Here (10, 20, 30) mixed with the pen gives (245, 20, 225).
  EXPECT_NE(gdi::pixel(w, 1, 1), gdi::rgb(10, 20, 30));
  gdi::move_to(dc, 1, 1);
  gdi::line_to(dc, 38, 18);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(gdi::pixel(w, x, y), gdi::rgb(10, 20, 30)) << x << "," << y;
  gdi::release_dc(w, dc);
  win::destroy(w);
}

// Every mix against its truth table over the pen and pixel bits.
TEST(PixelSurface, MixesFollowTheirTruthTables) {
  win::hwnd w = canvas(16, 4);
  gdi::hdc dc = gdi::get_dc(w);
  // In the red and green bytes these two values give all four pairs of pen bit and pixel bit. In
  // the blue byte, 0x55 against 0xAA, the bits always differ.
  const gdi::colorref pen = gdi::rgb(0xF0, 0x0F, 0x55), under = gdi::rgb(0xCC, 0x33, 0xAA);
  for (int mix = gdi::R2_BLACK; mix <= gdi::R2_WHITE; ++mix) {
    SCOPED_TRACE(mix);
    // Back to plain copying before each round, since the set_rop2 below is expected to return
    // R2_COPYPEN as the previous mix.
    gdi::set_rop2(dc, gdi::R2_COPYPEN);
    gdi::set_pixel(dc, 0, 0, under);
    gdi::set_pixel(dc, 1, 0, under);
    gdi::hpen p = gdi::create_pen(gdi::PS_SOLID, 1, pen);
    gdi::hgdiobj old = gdi::select_object(dc, p);
    EXPECT_EQ(gdi::set_rop2(dc, mix), gdi::R2_COPYPEN);
    gdi::move_to(dc, 0, 0);
    // The line runs from 0 to 1 and leaves out its end, so exactly one pixel is mixed and its
    // neighbour shows any overrun.
    gdi::line_to(dc, 1, 0);
    uint32_t want = 0;
    for (int bit = 0; bit < 24; ++bit) {
      const int pb = pen >> bit & 1, db = under >> bit & 1;
      // The mix number less one is a four-entry truth table, indexed by pen bit times two plus
      // pixel bit. Mix 7 gives 6, binary 0110, which is set where the bits differ: 0xF0 over 0xCC
      // becomes 0x3C.
      want |= uint32_t((mix - 1) >> (pb * 2 + db) & 1) << bit;
    }
    EXPECT_EQ(gdi::pixel(w, 0, 0), want);
    EXPECT_EQ(gdi::pixel(w, 1, 0), under) << "the last point is left out";
    // The old pen goes back first because delete_object refuses an object that is still selected.
    gdi::select_object(dc, old);
    EXPECT_TRUE(gdi::delete_object(p));
  }
  // Mixes run from 1 to 16. A number on either side is refused with 0, which can't be mistaken for
  // a previous mix.
  EXPECT_EQ(gdi::set_rop2(dc, 17), 0);
  EXPECT_EQ(gdi::set_rop2(dc, 0), 0);
  gdi::release_dc(w, dc);
  win::destroy(w);
}

// PatBlt's raster operations, named and unnamed, against the truth table
// over one-bit patterns: black and white brushes over black and white.
TEST(PixelSurface, PatternOperationsFollowTheTernaryTable) {
  win::hwnd w = canvas(8, 2);
  gdi::hdc dc = gdi::get_dc(w);
  // In the notes on the unnamed codes D is the destination, P the pattern, and a, o and n are and,
  // or and not, written in postfix order: PDna is P and not D.
  const uint32_t rops[] = {gdi::PATCOPY, gdi::PATINVERT, gdi::DSTINVERT, gdi::BLACKNESS, gdi::WHITENESS,
                           gdi::PATPAINT, 0x00A000C9 /* DPa */, 0x000F0001 /* Pn */, 0x00500325 /* PDna */,
                           0x00AF0229 /* DPno */};
  for (uint32_t rop : rops)
    for (int p = 0; p < 2; ++p)
      for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(testing::Message() << std::hex << rop << " p" << p << " d" << d);
        gdi::fill_rect(dc, win::Rect{0, 0, 8, 2}, d ? kWhite : kBlack);
        // Stock brushes belong to the system and need no delete_object, so they can be selected
        // afresh in each round.
        gdi::select_object(dc, gdi::stock_object(p ? gdi::WHITE_BRUSH : gdi::BLACK_BRUSH));
        EXPECT_TRUE(gdi::pat_blt(dc, 0, 0, 4, 2, rop));
        // The table index is pattern times four, source times two and destination times one.
        const int index = p * 4 + d;  // no source: S is 0
        // The truth table sits in bits 16 to 23 of the code. For 0x00500325 it is 0x50, binary
        // 01010000: a white brush over black has index 4 and gives 1, over white index 5 and gives
        // 0. Black and white are all zeros and all ones, so one table entry decides the whole
        // pixel.
        const bool bit = (rop >> 16 >> index & 1) != 0;
        EXPECT_EQ(gdi::pixel(w, 1, 1), bit ? kWhite : kBlack);
        EXPECT_EQ(gdi::pixel(w, 5, 1), d ? kWhite : kBlack) << "outside the rectangle nothing changes";
      }
  // The arguments after the code are pattern, source and destination, as this case shows by
  // returning the third argument unchanged.
  EXPECT_EQ(gdi::ternary(gdi::SRCCOPY, 0, 0xABCDEF, 0x123456), 0xABCDEFu);
  EXPECT_EQ(gdi::ternary(gdi::SRCINVERT, 0, 0xFF00FF, 0x0F0F0F) & 0xFFFFFF, 0xF00FF0u);
  // The complement of an exclusive or: 0xF0 and 0xCC differ in 0x3C, and the other bits of the
  // byte are 0xC3. The mask drops the higher bytes, which are zero in both inputs and therefore
  // come out set.
  EXPECT_EQ(gdi::ternary(0x00990066, 0, 0xF0, 0xCC) & 0xFF, 0xC3u);  // DSxn
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(PixelSurface, ObjectsAnswerAsStoredAndRefuseFalseHandles) {
  gdi::hpen pen = gdi::create_pen(gdi::PS_DOT, 3, 0x123456);
  uint8_t lp[gdi::logpen::BYTES] = {};
  EXPECT_EQ(gdi::get_object(pen, sizeof lp, lp), int(gdi::logpen::BYTES));
  EXPECT_EQ(gdi::logpen::STYLE.get(lp), gdi::PS_DOT);
  EXPECT_EQ(gdi::logpen::WIDTH.get(lp), 3);
  EXPECT_EQ(gdi::logpen::COLOR.get(lp), 0x123456u);
  gdi::hbrush b = gdi::create_hatch_brush(gdi::HS_CROSS, 0xFF);
  uint8_t lb[gdi::logbrush::BYTES] = {};
  EXPECT_EQ(gdi::get_object(b, 4, lb), 4) << "at most the size asked";
  // A pen style or hatch number outside the known ones yields no object, reported as handle 0.
  EXPECT_EQ(gdi::create_pen(9, 1, 0), 0);
  EXPECT_EQ(gdi::create_hatch_brush(6, 0), 0);
  EXPECT_FALSE(gdi::delete_object(gdi::stock_object(gdi::BLACK_PEN)));
  EXPECT_FALSE(gdi::delete_object(0x7777));
  EXPECT_EQ(gdi::select_object(0x7777, pen), 0);
  EXPECT_EQ(gdi::get_object(0x7777, 10, lp), 0);
  gdi::hdc dc = gdi::get_dc(0);
  // select_object returns what was selected before, which on a fresh DC is the stock black pen.
  EXPECT_EQ(gdi::select_object(dc, pen), gdi::stock_object(gdi::BLACK_PEN));
  EXPECT_FALSE(gdi::delete_object(pen)) << "still selected";
  // Selecting another pen releases this one, and the same delete that was just refused then
  // succeeds.
  gdi::select_object(dc, gdi::stock_object(gdi::NULL_PEN));
  EXPECT_TRUE(gdi::delete_object(pen));
  EXPECT_TRUE(gdi::delete_object(b));
  // The first delete retires the handle, so a second one is treated like any false handle.
  EXPECT_FALSE(gdi::delete_object(b));
  EXPECT_FALSE(gdi::line_to(0x7777, 1, 1));
  EXPECT_FALSE(gdi::ellipse(0x7777, 0, 0, 1, 1));
  // The failure value lies outside the 24-bit colours, so it can't be confused with a pixel that
  // was read or set.
  EXPECT_EQ(gdi::set_pixel(0x7777, 0, 0, 0), 0xFFFFFFFFu);
  gdi::release_dc(0, dc);
}

TEST(Mapping, ExtentsOriginsAndSavedStates) {
  gdi::hdc dc = gdi::get_dc(0);
  ASSERT_EQ(gdi::set_map_mode(dc, gdi::MM_ISOTROPIC), gdi::MM_TEXT);
  // The window extent is set before the viewport extent because the isotropic mode fits the
  // viewport to the window extent it finds. The scale here is one half, so 100 becomes 50.
  gdi::set_window_ext(dc, 2000, 2000);
  gdi::set_viewport_ext(dc, 1000, 1000);
  gdi::Point p{100, 100};
  gdi::lp_to_dp(dc, &p, 1);
  EXPECT_EQ(p.x, 50);
  gdi::dp_to_lp(dc, &p, 1);
  EXPECT_EQ(p.x, 100);

  // The viewport is what viewport_ext must report after asking for 1000 by 500 against a window of
  // 1000 by 1000. Isotropic takes the smaller scale, one half, for both axes and gives 500 by 500;
  // anisotropic keeps what was asked.
  struct Case {
    int mode;
    gdi::Size viewport;
  } cases[] = {{gdi::MM_ISOTROPIC, {500, 500}}, {gdi::MM_ANISOTROPIC, {1000, 500}}};
  for (const Case& c : cases) {
    gdi::set_map_mode(dc, c.mode);
    gdi::set_window_ext(dc, 1000, 1000);
    gdi::set_viewport_ext(dc, 1000, 500);
    EXPECT_EQ(gdi::viewport_ext(dc), c.viewport) << c.mode;
  }
  // Isotropic keeps the sign of the extent it shrinks.
  gdi::set_map_mode(dc, gdi::MM_ISOTROPIC);
  gdi::set_window_ext(dc, 100, 100);
  // The scales are 4 across and 2 down, so the smaller one gives 200 on each axis, with y still
  // negative.
  gdi::set_viewport_ext(dc, 400, -200);
  EXPECT_EQ(gdi::viewport_ext(dc), (gdi::Size{200, -200}));
  // A zero extent is refused and changes nothing.
  EXPECT_EQ(gdi::set_window_ext(dc, 0, 10), gdi::Size{});
  EXPECT_EQ(gdi::window_ext(dc), (gdi::Size{100, 100}));

  // Saved and restored: the mode, the extents and the origins.
  const int level = gdi::save_dc(dc);
  EXPECT_EQ(level, 1);
  gdi::set_map_mode(dc, gdi::MM_LOMETRIC);
  gdi::set_window_org(dc, 5, 5);
  EXPECT_EQ(gdi::save_dc(dc), 2);
  gdi::set_map_mode(dc, gdi::MM_TEXT);
  // Minus one means the latest saved state. That is the second one, taken after the switch to
  // MM_LOMETRIC, so the mode returns to it and not yet to the isotropic one.
  EXPECT_TRUE(gdi::restore_dc(dc, -1));
  EXPECT_EQ(gdi::map_mode(dc), gdi::MM_LOMETRIC);
  EXPECT_TRUE(gdi::restore_dc(dc, -1));
  EXPECT_EQ(gdi::map_mode(dc), gdi::MM_ISOTROPIC);
  EXPECT_EQ(gdi::window_ext(dc), (gdi::Size{100, 100}));
  EXPECT_EQ(gdi::viewport_ext(dc), (gdi::Size{200, -200}));
  // The origin of 5, 5 was set after the first save, so the restore takes it back to zero.
  EXPECT_EQ(gdi::window_org(dc), gdi::Point{});
  EXPECT_FALSE(gdi::restore_dc(dc, -1)) << "nothing left to restore";
  EXPECT_FALSE(gdi::restore_dc(dc, 3));

  // The metric modes: a tenth of a millimetre, y up, at 96 per inch.
  gdi::set_map_mode(dc, gdi::MM_LOMETRIC);
  // 254 tenths of a millimetre are 25.4 mm, or one inch, hence 96 pixels. Device y grows
  // downwards, so the logical height turns negative.
  gdi::Point q{254, 254};
  gdi::lp_to_dp(dc, &q, 1);
  EXPECT_EQ(q, (gdi::Point{96, -96}));
  EXPECT_EQ(gdi::set_window_ext(dc, 7, 7), (gdi::Size{254, 254})) << "a fixed mode keeps its extents";
  EXPECT_EQ(gdi::window_ext(dc), (gdi::Size{254, 254}));
  gdi::set_map_mode(dc, gdi::MM_TWIPS);
  // A twip is 1/1440 of an inch: 1440 is a whole inch, 96 pixels, and 720 is half of one, 48.
  q = gdi::Point{1440, 720};
  gdi::lp_to_dp(dc, &q, 1);
  EXPECT_EQ(q, (gdi::Point{96, -48}));
  EXPECT_EQ(gdi::set_map_mode(dc, 9), 0);
  EXPECT_EQ(gdi::set_map_mode(0x7777, gdi::MM_TEXT), 0);
  gdi::release_dc(0, dc);
}

TEST(Mapping, DrawingGoesThroughTheMappingAndTheClip) {
  win::hwnd w = canvas(64, 64);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::set_map_mode(dc, gdi::MM_ANISOTROPIC);
  gdi::set_window_ext(dc, 200, 200);
  // Four logical units now make one pixel, so the coordinates below are to be divided by four.
  gdi::set_viewport_ext(dc, 50, 50);
  gdi::select_object(dc, gdi::stock_object(gdi::NULL_PEN));
  gdi::select_object(dc, gdi::stock_object(gdi::BLACK_BRUSH));
  gdi::rectangle(dc, 40, 40, 81, 81);  // device 10 to 20, the null pen taking one off
  EXPECT_EQ(gdi::pixel(w, 10, 10), kBlack);
  EXPECT_EQ(gdi::pixel(w, 18, 18), kBlack);
  EXPECT_EQ(gdi::pixel(w, 19, 19), kWhite);
  EXPECT_EQ(gdi::pixel(w, 9, 10), kWhite);

  // A clip rectangle in logical units, then a region in device ones.
  EXPECT_EQ(gdi::intersect_clip_rect(dc, 120, 0, 200, 200), gdi::SIMPLEREGION);
  win::Rect box;
  gdi::clip_box(dc, &box);
  // The box comes back in logical units: 120 here, which is column 30 on the device.
  EXPECT_EQ(box.left, 120);
  // This covers device columns 0 to 49 and rows 40 to 49, apart from the edge the null pen drops.
  // The clip cuts it at column 30, which is why 29 stays white and 30 turns black.
  gdi::rectangle(dc, 0, 160, 201, 201);
  EXPECT_EQ(gdi::pixel(w, 29, 45), kWhite);
  EXPECT_EQ(gdi::pixel(w, 30, 45), kBlack);
  gdi::hrgn rgn = gdi::create_rect_rgn(0, 0, 5, 5);
  // The region replaces the earlier clip instead of narrowing it: columns from 30 on and a region
  // of 0 to 5 share nothing, and pixel 4, 4 would otherwise stay white.
  EXPECT_EQ(gdi::select_clip_rgn(dc, rgn), gdi::SIMPLEREGION);
  gdi::set_map_mode(dc, gdi::MM_TEXT);
  gdi::rectangle(dc, 0, 0, 64, 64);
  EXPECT_EQ(gdi::pixel(w, 4, 4), kBlack);
  EXPECT_EQ(gdi::pixel(w, 5, 5), kWhite);
  // Handle 0 removes the clip, which leaves the whole surface for the intersections below.
  EXPECT_EQ(gdi::select_clip_rgn(dc, 0), gdi::SIMPLEREGION);
  EXPECT_EQ(gdi::select_clip_rgn(dc, 0x7777), gdi::RGN_ERROR);
  EXPECT_EQ(gdi::intersect_clip_rect(dc, 50, 50, 10, 10), gdi::SIMPLEREGION) << "corners in either order";
  // The clip is now 10 to 50 on both axes, so a rectangle at the corner 0 to 1 doesn't touch it
  // and the result is empty.
  EXPECT_EQ(gdi::intersect_clip_rect(dc, 0, 0, 1, 1), gdi::NULLREGION);
  EXPECT_TRUE(gdi::delete_object(rgn));
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Mapping, DeviceCapsOfTheScreen) {
  gdi::hdc dc = gdi::get_dc(0);
  EXPECT_EQ(gdi::device_caps(dc, gdi::TECHNOLOGY), gdi::DT_RASDISPLAY);
  EXPECT_EQ(gdi::device_caps(dc, gdi::LOGPIXELSX), 96);
  EXPECT_EQ(gdi::device_caps(dc, gdi::BITSPIXEL), 24);
  // A device with this colour depth reports minus one in place of a colour count.
  EXPECT_EQ(gdi::device_caps(dc, gdi::NUMCOLORS), -1);
  EXPECT_EQ(gdi::device_caps(dc, gdi::SIZEPALETTE), 0);
  EXPECT_EQ(gdi::device_caps(dc, gdi::RASTERCAPS) & gdi::RC_PALETTE, 0) << "true colour";
  EXPECT_NE(gdi::device_caps(dc, gdi::RASTERCAPS) & gdi::RC_STRETCHDIB, 0);
  gdi::release_dc(0, dc);
}

namespace {

// A negative height asks for the character height without internal leading, so -16 means 16 pixels
// to the em under MM_TEXT. The caller owns the handle that is returned.
gdi::hfont make_font(const char* face, int height, int weight = gdi::FW_NORMAL, uint8_t pitch = 0) {
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::logfont::HEIGHT.set(lf, int16_t(height));
  gdi::logfont::WEIGHT.set(lf, int16_t(weight));
  gdi::logfont::PITCH_AND_FAMILY.set(lf, pitch);
  // The record starts out zeroed and at most FACE_SIZE - 1 bytes are copied, so a long name is cut
  // and still ends in a zero.
  std::strncpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), face, gdi::logfont::FACE_SIZE - 1);
  return gdi::create_font(lf);
}

// The ink of a window's raster: the box of pixels not of a colour.
win::Rect ink(win::hwnd w, gdi::colorref paper) {
  const gdi::Surface* s = gdi::surface(w);
  (void)s;
  // The box starts inside out so that the first ink pixel sets all four sides. Right and bottom
  // lie one past the last ink, and a raster with no ink returns this starting box, left greater
  // than right.
  win::Rect r{1 << 20, 1 << 20, -1, -1};
  // There is no size to ask for here: both loops run until gdi::pixel answers 0xFFFFFFFF, its
  // value outside the raster.
  for (int y = 0; gdi::pixel(w, 0, y) != 0xFFFFFFFFu; ++y)
    for (int x = 0; gdi::pixel(w, x, y) != 0xFFFFFFFFu; ++x)
      if (gdi::pixel(w, x, y) != paper) {
        r.left = std::min(r.left, x), r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
      }
  return r;
}

}  // namespace

// What cairo itself gives for Liberation Sans Bold at 16 pixels (12
// points at 96 per inch), metrics as hinting leaves them.
TEST(Fonts, ArialBoldHasTheTrueMetricsOfLiberationSansBold) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 16);
  cairo_font_options_t* o = cairo_font_options_create();
  // Metric hinting would round the advances to whole pixels before they are summed. Turned off,
  // the reference values stay fractional and are rounded once, in the comparisons below.
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t name, x;
  cairo_text_extents(cr, "Name", &name);
  cairo_text_extents(cr, "x", &x);
  cairo_font_options_destroy(o);
  cairo_destroy(cr);
  cairo_surface_destroy(s);

  gdi::hfont f = make_font("Arial", -16, gdi::FW_BOLD);
  gdi::hdc dc = gdi::get_dc(0);
  gdi::select_font(dc, f);
  gdi::TextMetrics tm;
  ASSERT_TRUE(gdi::text_metrics(dc, &tm));
  EXPECT_EQ(tm.drawn, "Liberation Sans");
  EXPECT_EQ(tm.ascent, std::lround(fe.ascent));
  EXPECT_EQ(tm.descent, std::lround(fe.descent));
  // The two parts are rounded before they are added. With 14.4 and 3.4, for instance, that makes
  // 17, while rounding the sum would make 18.
  EXPECT_EQ(tm.height, std::lround(fe.ascent) + std::lround(fe.descent));
  EXPECT_EQ(tm.ave_char_width, std::lround(x.x_advance));
  EXPECT_EQ(tm.max_char_width, std::lround(fe.max_x_advance));
  EXPECT_EQ(tm.weight, gdi::FW_BOLD);
  EXPECT_NE(tm.pitch_and_family & gdi::TMPF_FIXED_PITCH, 0) << "the bit set means variable pitch";
  EXPECT_EQ(gdi::text_extent(dc, "Name", 4), std::lround(name.x_advance));
  EXPECT_NE(gdi::text_extent(dc, "iiii", 4), gdi::text_extent(dc, "MMMM", 4)) << "proportional";
  // At twice the scale the metrics are the same in logical units.
  gdi::set_map_mode(dc, gdi::MM_ANISOTROPIC);
  gdi::set_window_ext(dc, 1, 1);
  gdi::set_viewport_ext(dc, 2, 2);
  // One logical unit is now two pixels, yet the extent is still given in logical units. The
  // tolerance of one allows for rounding at the larger scale.
  EXPECT_NEAR(gdi::text_extent(dc, "Name", 4), std::lround(name.x_advance), 1);
  gdi::release_dc(0, dc);
  gdi::delete_font(f);
}

TEST(Fonts, FacesFallBackToDejaVuAndFixedFacesKeepTheirCells) {
  // An unknown face falls back by its pitch: variable gives DejaVu Sans, anything else the mono
  // face. A known face keeps its own substitute, and asking for fixed pitch changes how it is
  // measured, not which face is drawn.
  struct Case {
    const char* face;
    uint8_t pitch;
    const char* drawn;
    bool proportional;
  } cases[] = {
      {"NoSuchFace", gdi::VARIABLE_PITCH, "DejaVu Sans", true},
      {"NoSuchFace", 0, "DejaVu Sans Mono", false},
      {"Times New Roman", 0, "Liberation Serif", true},
      {"times", 0, "Liberation Serif", true},
      {"Courier New", 0, "Liberation Mono", false},
      {"DejaVu Serif", 0, "DejaVu Serif", true},
      {"Arial", gdi::FIXED_PITCH, "Liberation Sans", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " " << int(c.pitch));
    gdi::hfont f = make_font(c.face, -20, gdi::FW_NORMAL, c.pitch);
    gdi::TextMetrics tm;
    ASSERT_TRUE(gdi::font_metrics(f, &tm));
    EXPECT_EQ(tm.drawn, c.drawn);
    // The face reports the name that was asked for, even where another one is drawn.
    EXPECT_EQ(tm.face, c.face);
    EXPECT_EQ((tm.pitch_and_family & gdi::TMPF_FIXED_PITCH) != 0, c.proportional);
    if (!c.proportional) {
      // Fixed faces keep cells half as wide as they are high, so a height of 20 gives a width of
      // 10, Arial with fixed pitch included.
      EXPECT_EQ(tm.height, 20);
      EXPECT_EQ(tm.ave_char_width, 10);
    }
    gdi::delete_font(f);
  }
}

TEST(Fonts, UnderlinesInFixedAndProportionalFacesAlike) {
  for (const char* face : {"Courier New", "Arial"}) {
    SCOPED_TRACE(face);
    win::hwnd w = canvas(120, 40);
    gdi::hdc dc = gdi::get_dc(w);
    // Text in a fixed face and fills would stay cells, and the test looks at single pixel rows, so
    // one pixel is set first to force the raster.
    gdi::set_pixel(dc, 0, 0, kWhite);  // the raster, white
    gdi::fill_rect(dc, win::Rect{0, 0, 120, 40}, kWhite);
    uint8_t lf[gdi::logfont::BYTES] = {};
    gdi::logfont::HEIGHT.set(lf, -16);
    gdi::logfont::UNDERLINE.set(lf, 1);
    std::strncpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), face, gdi::logfont::FACE_SIZE - 1);
    const gdi::hfont f = gdi::create_font(lf);
    const gdi::hfont old = gdi::select_font(dc, f);
    // The y passed to text_out is then the baseline itself, so the rule can be looked for in row
    // 21 whatever the ascent of the face.
    gdi::set_text_align(dc, gdi::TA_BASELINE);
    gdi::text_out(dc, 10, 20, "mmmm", 4);
    const int extent = gdi::text_extent(dc, "mmmm", 4);
    // The rule one pixel under the baseline, as long as the run.
    for (int x = 10; x < 10 + extent; ++x) EXPECT_EQ(gdi::pixel(w, x, 21), kBlack) << x;
    EXPECT_EQ(gdi::pixel(w, 10 + extent, 21), kWhite);
    gdi::select_font(dc, old);
    gdi::delete_font(f);
    gdi::release_dc(w, dc);
  }
}

TEST(Fonts, AlignmentPlacesRunsByTheirTrueExtent) {
  win::hwnd w = canvas(160, 64);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::select_font(dc, make_font("Arial", -16, gdi::FW_BOLD));
  gdi::set_bk_mode(dc, gdi::TRANSPARENT);
  EXPECT_EQ(gdi::set_text_align(dc, gdi::TA_RIGHT | gdi::TA_BASELINE), 0u);
  ASSERT_TRUE(gdi::text_out(dc, 120, 40, "Name", 4));
  // The limits below leave a pixel or two for the space beside the last letter and for smoothed
  // edges. Right and bottom are one past the ink, so ink ending in row 39 gives a bottom of 40.
  const win::Rect r = ink(w, kWhite);
  EXPECT_LE(r.right, 120) << "the run ends at x";
  EXPECT_GE(r.right, 118);
  EXPECT_LE(r.bottom, 41) << "no descender: the ink sits on the baseline";
  EXPECT_GE(r.bottom, 39);
  EXPECT_GE(r.left, 120 - gdi::text_extent(dc, "Name", 4) - 1);

  // The current position advances by each run's extent.
  gdi::set_text_align(dc, gdi::TA_UPDATECP);
  gdi::move_to(dc, 10, 0);
  gdi::text_out(dc, 999, 999, "Total", 5);
  gdi::text_out(dc, 999, 999, " 12.50", 6);
  EXPECT_EQ(gdi::current_position(dc).x, 10 + gdi::text_extent(dc, "Total", 5) + gdi::text_extent(dc, " 12.50", 6));
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Fonts, TheProjectionReadsProportionalText) {
  win::hwnd w = canvas(160, 48);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::select_font(dc, make_font("Arial", -16));
  gdi::set_text_color(dc, gdi::rgb(0, 0, 200));
  gdi::set_bk_color(dc, gdi::rgb(255, 255, 0));
  ASSERT_TRUE(gdi::text_out(dc, 0, 0, "Total 12.50", 11));
  // 160 by 48 pixels in cells of 8 by 16 make 20 columns and 3 rows.
  const gdi::Projection p = gdi::projection(w);
  EXPECT_EQ(p.cols, 20);
  EXPECT_EQ(p.rows, 3);
  // The run reads as one character per cell from the cell it starts in, although its glyphs don't
  // line up with the cells.
  EXPECT_EQ(p.row_text(0).substr(0, 11), "Total 12.50");
  EXPECT_EQ(gdi::surface_row(w, 0).substr(0, 11), "Total 12.50");
  EXPECT_EQ(p.at(0, 0).fg, gdi::rgb(0, 0, 200));
  EXPECT_EQ(p.at(0, 0).bg, gdi::rgb(255, 255, 0));
  EXPECT_EQ(p.row_text(1), std::string(20, ' '));
  // A fill over the text blanks its cells; a text drawn lower lands in
  // its own row.
  gdi::fill_rect(dc, win::Rect{0, 0, 160, 16}, gdi::rgb(0, 128, 0));
  EXPECT_EQ(gdi::surface_row(w, 0), std::string(20, ' '));
  // The arguments are row and column: there are only three rows, so the 3 has to be the column.
  EXPECT_EQ(gdi::projection(w).at(0, 3).bg, gdi::rgb(0, 128, 0));
  // Pixel 16, 32 is column 2 of row 2, hence the two blanks before the text.
  gdi::text_out(dc, 16, 32, "ok", 2);
  EXPECT_EQ(gdi::surface_row(w, 2).substr(0, 4), "  ok");
  EXPECT_EQ(gdi::projection(99).cols, 0);
  gdi::release_dc(w, dc);
  win::destroy(w);
}

TEST(Fonts, ExtTextOutAndDrawTextMeasureWithTheFont) {
  win::hwnd w = canvas(200, 80);
  gdi::hdc dc = gdi::get_dc(w);
  gdi::select_font(dc, make_font("Arial", -16));
  // An opaque rectangle, and a clip that keeps the text inside it.
  const win::Rect box{10, 10, 40, 30};
  ASSERT_TRUE(gdi::ext_text_out(dc, 12, 12, gdi::ETO_OPAQUE | gdi::ETO_CLIPPED, &box, "WWWWWWWW", 8, nullptr));
  EXPECT_EQ(gdi::pixel(w, 10, 10), kWhite) << "the background colour";
  // The first fill was white on white and could not be told from the paper. The same call in red
  // shows that the rectangle really is filled.
  gdi::set_bk_color(dc, gdi::rgb(200, 0, 0));
  ASSERT_TRUE(gdi::ext_text_out(dc, 12, 12, gdi::ETO_OPAQUE | gdi::ETO_CLIPPED, &box, "WWWWWWWW", 8, nullptr));
  EXPECT_EQ(gdi::pixel(w, 10, 29), gdi::rgb(200, 0, 0));
  const win::Rect r = ink(w, kWhite);
  // The red fill counts as ink, so the box found is the rectangle itself. Text running past it
  // would push the right side beyond 40.
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 40) << "nothing drawn past the clip";
  // Given advances place the characters.
  const int16_t dx[] = {30, 30};
  gdi::fill_rect(dc, win::Rect{0, 0, 200, 80}, kWhite);
  // The background colour is still red. Drawn opaque, it would count as ink in this check and in
  // the right-aligned one at the end.
  gdi::set_bk_mode(dc, gdi::TRANSPARENT);
  gdi::ext_text_out(dc, 0, 40, 0, nullptr, "ll", 2, dx);
  EXPECT_GE(ink(w, kWhite).right, 31);

  // DrawText: right-aligned by the true width, words broken to fit, tabs
  // expanded to stops of eight average widths.
  gdi::TextMetrics tm;
  gdi::text_metrics(dc, &tm);
  win::Rect calc{0, 0, 30, 0};
  // A length of -1 means the text ends at its zero. DT_CALCRECT draws nothing and writes the size
  // needed into the rectangle; at a width of 30 each word takes a line of its own.
  EXPECT_EQ(gdi::draw_text(dc, "one two three", -1, &calc, gdi::DT_WORDBREAK | gdi::DT_CALCRECT), 3 * tm.height);
  EXPECT_EQ(calc.right, gdi::text_extent(dc, "three", 5)) << "a word wider than the rectangle stands alone";
  win::Rect wide{0, 0, 1000, 0};
  EXPECT_EQ(gdi::draw_text(dc, "one two three", -1, &wide, gdi::DT_WORDBREAK | gdi::DT_CALCRECT), tm.height);
  win::Rect tabs{0, 0, 0, 0};
  gdi::draw_text(dc, "a\tb", -1, &tabs, gdi::DT_EXPANDTABS | gdi::DT_CALCRECT);
  // The letter before the tab is narrower than the first stop, so the one after it starts exactly
  // at eight average widths.
  EXPECT_EQ(tabs.right, 8 * tm.ave_char_width + gdi::text_extent(dc, "b", 1));
  gdi::fill_rect(dc, win::Rect{0, 0, 200, 80}, kWhite);
  win::Rect right{0, 0, 150, 20};
  gdi::draw_text(dc, "Name", -1, &right, gdi::DT_RIGHT | gdi::DT_SINGLELINE);
  const win::Rect ir = ink(w, kWhite);
  EXPECT_LE(ir.right, 150);
  // Three pixels of slack allow for the blank space to the right of the last letter.
  EXPECT_GE(ir.right, 147);
  gdi::release_dc(w, dc);
  win::destroy(w);
}
