// The styled line renderer on the pixel surface at 96 pixels per inch:
// runs, rules, boxes, fonts, page breaks, search, hit test and images;
// and a small fixture line held to a reviewed snapshot.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iso_mapper.h"
#include "qn/gdi.h"
#include "reduced_install.h"
#include "qn/win.h"
#include "styled_doc.h"
#include "styled_draw.h"
#include "styled_fixture.h"
#include "styled_line.h"

using namespace qn;
using namespace styled_test;
using qn::styled::CStyledLine;
using qn::styled::CStyledReportDoc;

namespace {

int32_t plain_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

win::hwnd canvas(int cx, int cy) {
  win::WndClass c;
  c.name = "styledline";
  c.proc = &plain_proc;
  win::register_class(c);
  win::hwnd w = win::create_window("styledline", "", win::WS_CHILD, 0, 0, cx, cy, 0, 1);
  win::move_window(w, 0, 0, cx, cy, false);
  return w;
}

constexpr gdi::colorref kWhite = gdi::rgb(255, 255, 255), kBlack = 0;

class StyledRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = enter_temp_dir();
    gdi::set_log_limit(256);
    gdi::set_log_fonts(true);
    wnd_ = canvas(640, 120);
    dc_ = gdi::get_dc(wnd_);
    gdi::fill_rect(dc_, win::Rect{0, 0, 640, 120}, kWhite);
    gdi::set_text_align(dc_, gdi::TA_BASELINE | gdi::TA_UPDATECP);
    gdi::set_bk_mode(dc_, gdi::TRANSPARENT);
    gdi::clear_log(wnd_);
  }
  void TearDown() override { gdi::release_dc(wnd_, dc_); }
  // The first line of a report that qnstyrec writes from the fixture.
  std::unique_ptr<CStyledLine> line_of(const std::string& fixture, int32_t line = 0) {
    if (styrec(fixture, "L.TMP") != 0) {
      ADD_FAILURE() << read_bytes("L.TMP.err");
      return nullptr;
    }
    CStyledReportDoc doc("L.TMP");
    EXPECT_EQ(doc.Open(), 1);
    return std::make_unique<CStyledLine>(doc, line);
  }
  std::vector<gdi::DrawCall> calls(gdi::DrawCall::Kind kind) const {
    std::vector<gdi::DrawCall> out;
    for (const gdi::DrawCall& c : gdi::surface(wnd_)->log)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  int fonts_selected(const std::string& face) const {
    int n = 0;
    for (const gdi::DrawCall& c : calls(gdi::DrawCall::FONT)) n += c.text == face;
    return n;
  }
  std::string dir_;
  win::hwnd wnd_ = 0;
  gdi::hdc dc_ = 0;
};

TEST_F(StyledRender, RightAlignedRunEndsAtItsPosition) {
  // A text 50 pixels wide in a run font: digits at some size.
  std::string text;
  int size = 0;
  gdi::hdc screen = gdi::get_dc(0);
  for (int s = 6; s <= 40 && text.empty(); ++s)
    for (int n = 1; n <= 12 && text.empty(); ++n) {
      const gdi::hfont f = styled::CreateRunFont(1, s, 0, 96);
      const gdi::hfont old = gdi::select_font(screen, f);
      const std::string t(size_t(n), '8');
      if (gdi::text_extent(screen, t.c_str(), n) == 50) text = t, size = s;
      gdi::select_font(screen, old);
    }
  styled::DeleteRunFont();
  gdi::release_dc(0, screen);
  ASSERT_FALSE(text.empty()) << "no run text of 50 pixels";
  auto l = line_of("LINE\nRUN font=1 size=" + std::to_string(size) + " x=-144 \"" + text + "\"\n");
  EXPECT_EQ(l->Draw(dc_, 96, 60, 40, false), 0);
  const auto texts = calls(gdi::DrawCall::TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].x, 238);
  EXPECT_EQ(texts[0].y, 60);
  EXPECT_EQ(texts[0].text, text);
}

TEST_F(StyledRender, BoxRuleAndMove) {
  struct Case {
    const char* what;
    const char* elements;
    std::vector<std::pair<gdi::Point, gdi::colorref>> pixels;
  };
  // Baseline 50, rules at 10, left margin 96.  HEIGHT 20 5: 27 pixels,
  // descent 7, so the line runs from 30 to 57.  Points to pixels: 36 is
  // 48, 300 is 400.
  const Case cases[] = {
      {"box 0x19: the band filled, its top edge 2 points thick in black",
       "HEIGHT 20 5\nBOX 36 300 0000FF00 25\n",
       {{{200, 45}, gdi::rgb(0, 255, 0)}, {{200, 29}, kBlack}, {{200, 30}, kBlack}, {{200, 31}, kBlack},
        {{200, 28}, kWhite}, {{200, 32}, gdi::rgb(0, 255, 0)}, {{200, 56}, gdi::rgb(0, 255, 0)}, {{200, 57}, kWhite},
        {{47, 45}, kWhite}, {{400, 45}, kWhite}}},
      {"box 0x12: the band and the bottom edge in the context's pen", "HEIGHT 20 5\nBOX 36 300 00FF0000 18\n",
       {{{200, 45}, gdi::rgb(0, 0, 255)}, {{200, 57}, kBlack}, {{200, 30}, gdi::rgb(0, 0, 255)}}},
      {"box 0x04: a vertical edge, no band", "HEIGHT 20 5\nBOX 36 300 00FF0000 4\n",
       {{{48, 40}, kBlack}, {{200, 45}, kWhite}}},
      {"box 0x08 alone draws nothing", "HEIGHT 20 5\nBOX 36 300 00FF0000 8\n", {{{48, 30}, kWhite}, {{200, 30}, kWhite}}},
      {"a rule of colour FFFFFFFF is black", "RULE 100 36 FFFFFFFF\n",
       {{{48, 10}, kBlack}, {{180, 10}, kBlack}, {{182, 10}, kWhite}, {{100, 11}, kWhite}}},
      {"a rule in its colour", "RULE 100 36 000000FF\n", {{{100, 10}, gdi::rgb(255, 0, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gdi::fill_rect(dc_, win::Rect{0, 0, 640, 120}, kWhite);
    auto l = line_of(std::string("LINE\n") + c.elements);
    EXPECT_EQ(l->Draw(dc_, 96, 50, 10, false), 0);
    for (const auto& [at, colour] : c.pixels)
      EXPECT_EQ(gdi::pixel(wnd_, at.x, at.y), colour) << at.x << "," << at.y;
  }
  // A move places the next run.
  gdi::clear_log(wnd_);
  auto l = line_of("LINE\nMOVE 72\nRUN font=1 size=10 x=0 \"a\"\n");
  l->Draw(dc_, 96, 50, 10, false);
  ASSERT_EQ(calls(gdi::DrawCall::TEXT).size(), 1u);
  EXPECT_EQ(calls(gdi::DrawCall::TEXT)[0].x, 96) << "a run at x = 0 starts at the margin, whatever the move";
}

TEST_F(StyledRender, RunFontsAreMadeOnlyWhenTheyChange) {
  // Equal font, size and flags over two runs: one font, two colours.
  auto l = line_of(
      "LINE\nRUN font=1 size=12 colour=000000FF \"red\"\nRUN font=1 size=12 colour=00FF0000 x=100 \"blue\"\n");
  l->Draw(dc_, 96, 50, 10, false);
  EXPECT_EQ(fonts_selected("Arial"), 1);
  auto texts = calls(gdi::DrawCall::TEXT);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].fg, gdi::rgb(255, 0, 0));
  EXPECT_EQ(texts[1].fg, gdi::rgb(0, 0, 255));
  // A zero-length run draws nothing but becomes the remembered font: the
  // run after it makes its own font again.
  gdi::clear_log(wnd_);
  l = line_of("LINE\nRUN font=1 size=12 \"a\"\nRUN font=2 size=12 \"\"\nRUN font=1 size=12 x=50 \"b\"\n");
  l->Draw(dc_, 96, 50, 10, false);
  EXPECT_EQ(fonts_selected("Arial"), 2);
  EXPECT_EQ(fonts_selected("Times"), 1);
  EXPECT_EQ(calls(gdi::DrawCall::TEXT).size(), 2u);
  // Every run font made is deleted again: at each change and at the end.
  for (const gdi::DrawCall& c : calls(gdi::DrawCall::FONT)) {
    gdi::TextMetrics tm;
    if (c.text != "System") {
      EXPECT_FALSE(gdi::font_metrics(static_cast<gdi::hfont>(c.x), &tm)) << c.text;
    }
  }
  // Bold, italic and underline reach the font; the previous font comes
  // back at the end of the line.
  uint8_t lf[gdi::logfont::BYTES];
  styled::BuildRunLogFont(lf, 0, 10, 7, 96);
  EXPECT_EQ(gdi::logfont::HEIGHT.get(lf), -13);
  EXPECT_EQ(gdi::logfont::WEIGHT.get(lf), 700);
  EXPECT_EQ(gdi::logfont::ITALIC.get(lf), 1);
  EXPECT_EQ(gdi::logfont::UNDERLINE.get(lf), 1);
  EXPECT_EQ(gdi::logfont::PITCH_AND_FAMILY.get(lf), 0x12);
  EXPECT_STREQ(reinterpret_cast<const char*>(lf + gdi::logfont::FACE_NAME), "Courier New");
  const gdi::hfont before = gdi::select_font(dc_, static_cast<gdi::hfont>(gdi::stock_object(gdi::SYSTEM_FONT)));
  l->Draw(dc_, 96, 50, 10, false);
  EXPECT_EQ(gdi::select_font(dc_, before), static_cast<gdi::hfont>(gdi::stock_object(gdi::SYSTEM_FONT)));
}

TEST(StyledFaces, WithoutQwlooksEveryRunIsTimesNewRoman) {
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(styled::FaceName(1), "Arial");
    EXPECT_EQ(qn::test::rerun_without({"libqwlooks.so"}), "");
    return;
  }
  for (int index : {-1, 0, 1, 2, 7}) EXPECT_EQ(styled::FaceName(index), "Times New Roman") << index;
}

TEST_F(StyledRender, PageBreakLine) {
  styled::PageMetrics m;
  m.top = 30;
  m.bottom = 20;
  auto first = line_of("PAGE\nLINE\n", 0);
  const uint64_t generation = gdi::surface(wnd_)->generation;
  EXPECT_EQ(first->Draw(dc_, 96, 50, 10, false), 1);
  EXPECT_EQ(gdi::surface(wnd_)->generation, generation) << "nothing drawn";
  EXPECT_EQ(first->GetText(), "\x0C");
  EXPECT_EQ(first->GetTextLength(), 1);
  EXPECT_FALSE(first->FindText("", false, true));
  EXPECT_EQ(first->GetHeight(m), 30);
  auto later = line_of("LINE\nPAGE\n", 1);
  int descent = -1;
  EXPECT_EQ(later->GetMetrics(descent, m), 50);
  EXPECT_EQ(descent, 0);
  // An ordinary line's height comes from its first element alone.
  auto tall = line_of("LINE\nHEIGHT 18 4\nRUN \"x\"\n");
  EXPECT_EQ(tall->GetMetrics(descent, m), 24);
  EXPECT_EQ(descent, 5);
  auto flat = line_of("LINE\nRUN \"x\"\nHEIGHT 18 4\n");
  EXPECT_EQ(flat->GetMetrics(descent, m), 0);
  EXPECT_EQ(flat->GetText(), "\tx\r\n");
  EXPECT_EQ(flat->GetTextLength(), 2 + 2);
}

TEST_F(StyledRender, EveryWalkStopsAtTheRecordsLength) {
  // RAW bytes: a run header of 22 bytes is 08 00, font, size, flags,
  // colour (4), x, length, 2 unread, field, drill.
  const std::string head_len50 = "08 00 00 00 0A 00 00 00 00 00 00 00 00 00 32 00 00 00 00 00 FF FF";
  struct Case {
    const char* what;
    std::string elements;
    std::string text;
  };
  const Case cases[] = {
      {"a run header cut short", "RUN \"ok\"\nRAW 08 00 01\n", "\tok\r\n"},
      {"a graphic command cut short", "RUN \"ok\"\nRAW 06 01 00 00\n", "\tok\r\n"},
      {"a run's text past the end", "RUN \"ok\"\nRAW " + head_len50 + " 61 62 63\n", "\tok\r\n"},
      {"other bytes are skipped one at a time", "RAW 41 00 FF\nRUN \"z\"\n", "\tz\r\n"},
      {"a run over 1,023 bytes gives its first 1,023", "RUN \"" + std::string(1500, 'x') + "\"\nRUN \"after\"\n",
       "\t" + std::string(1023, 'x') + "\tafter\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = line_of("LINE\n" + c.elements);
    EXPECT_EQ(l->GetText(), c.text);
    EXPECT_EQ(l->GetTextLength(), int(c.text.size()));
    EXPECT_EQ(l->Draw(dc_, 10, 50, 10, false), 0);
    EXPECT_FALSE(l->FindText("abc", false, true));
  }
  // An image name without its NUL ends at the record's end: the bitmap of
  // that name is drawn.
  write_bytes("logo.bmp", bmp24(2, 2, [](int x, int y) { return x == 1 && y == 1 ? 0xFFFFFFu : 0x0000FFu; }));
  gdi::fill_rect(dc_, win::Rect{0, 0, 640, 120}, kWhite);
  auto img = line_of("LINE\nRAW 06 06 00 00 00 00 00 00 00 00 00 00 6C 6F 67 6F 2E 62 6D 70\n");
  EXPECT_TRUE(img->IsImageLine());
  img->Draw(dc_, 30, 60, 10, false);
  EXPECT_EQ(gdi::pixel(wnd_, 30, 60), gdi::rgb(255, 0, 0));
  EXPECT_EQ(qn::styled::SkipGraphic(1, img->Data(), uint32_t(img->Length())), uint32_t(img->Length()));
}

TEST_F(StyledRender, FindText) {
  auto l = line_of("LINE\nRUN \"\"\nRUN \"ab\"\nRUN \"xABCx\"\n");
  struct Case {
    const char* text;
    bool match_case, anywhere, found;
  };
  const Case cases[] = {{"abc", false, true, true},  {"abc", false, false, false}, {"abc", true, true, false},
                        {"ABC", true, true, true},   {"xab", false, false, true},  {"ab", true, false, true},
                        {"xABCxy", false, true, false}, {"BCx", true, true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(l->FindText(c.text, c.match_case, c.anywhere), c.found)
        << c.text << " case " << c.match_case << " anywhere " << c.anywhere;
}

TEST_F(StyledRender, HitTestIncludesTheRunsEnds) {
  auto l = line_of("LINE\nHEIGHT 14 3\nRUN font=1 size=10 x=36 field=3 drill=2 \"hello\"\n"
                   "RUN font=1 size=10 x=-400 \"right\"\n");
  styled::PageMetrics m;
  m.left = 96;
  CISOMAPPER mapper(1000, 0, 0);
  gdi::hdc screen = gdi::get_dc(0);
  const gdi::hfont old = gdi::select_font(screen, styled::CreateRunFont(1, 10, 0, 96));
  const int hello = gdi::text_extent(screen, "hello", 5), right = gdi::text_extent(screen, "right", 5);
  gdi::select_font(screen, old);
  styled::DeleteRunFont();
  gdi::release_dc(0, screen);
  struct Case {
    int x;
    bool hit;
    int run;  // offset of the run's header
  };
  const int end = 96 + 48 + hello, right_end = 96 + 533;
  // The first run's header follows the 12-byte height command, the
  // second follows the first run's 22 bytes and 5 of text.
  const Case cases[] = {{96 + 47, false, 0},  {96 + 48, true, 13},           {end, true, 13},
                        {end + 1, false, 0},  {right_end, true, 13 + 27},    {right_end - right, true, 40},
                        {right_end + 1, false, 0}};
  for (const Case& c : cases) {
    char* copy = nullptr;
    int length = 0, run = -1;
    EXPECT_EQ(l->HitTest(m, c.x, mapper, &copy, &length, &run), c.hit) << c.x;
    std::unique_ptr<char[]> hold(copy);
    if (!c.hit) {
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    EXPECT_EQ(run, c.run) << c.x;
    ASSERT_EQ(length, l->Length());
    EXPECT_EQ(std::memcmp(copy, l->Data(), size_t(length)), 0);
  }
  // The mapper turns the view position into a page position first.
  mapper.SETSCALE(200);
  EXPECT_TRUE(l->HitTest(m, (96 + 48 + 1) / 2, mapper, nullptr, nullptr, nullptr));
}

TEST_F(StyledRender, ImagesByTheirNames) {
  write_bytes("logo.bmp", bmp24(4, 3, [](int x, int y) { return x == 0 ? 0x0000FFu : y == 0 ? 0xFF0000u : 0x00FF00u; }));
  auto l = line_of("LINE\nIMAGE logo.bmp 0 0 0 0\n");
  EXPECT_TRUE(l->IsImageLine());
  l->Draw(dc_, 96, 50, 10, false);
  EXPECT_EQ(gdi::pixel(wnd_, 96, 50), gdi::rgb(255, 0, 0));
  EXPECT_EQ(gdi::pixel(wnd_, 97, 50), gdi::rgb(0, 0, 255));
  EXPECT_EQ(gdi::pixel(wnd_, 99, 52), kWhite) << "green, the colour at (1, 1), is transparent";
  EXPECT_EQ(gdi::pixel(wnd_, 100, 50), kWhite);
  // Other names: the placeholders.
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"LOGO.PCX", "Unrecognized image format: LOGO.PCX"},
                        {"gone.wmf", "Not a placeable metafile: gone.wmf"},
                        {"logo.bmp.wmf", ""},  // ".BMP" is looked for first
                        {"missing.BMP", ""}};
  write_bytes("logo.bmp.wmf", read_bytes("logo.bmp"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gdi::clear_log(wnd_);
    auto img = line_of(std::string("LINE\nIMAGE ") + c.name + " 0 0 300 30\n");
    img->Draw(dc_, 0, 0, 0, false);
    std::string drawn;
    for (const gdi::DrawCall& t : calls(gdi::DrawCall::TEXT)) drawn += t.text;
    EXPECT_EQ(drawn, c.text);
  }
}

// A placeable metafile: its 22-byte header (bounding box 0, 0, right,
// bottom at units per inch) and a body of one rectangle over the box.
std::string placeable(int right, int bottom, int inch, bool good_sum, size_t pad_words = 0) {
  std::string h = le32(int32_t(0x9AC6CDD7)) + le16(0) + le16(0) + le16(0) + le16(right) + le16(bottom) + le16(inch) +
                  le32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(h[i]) | uint8_t(h[i + 1]) << 8);
  h += le16(good_sum ? sum : sum ^ 1);
  // META_RECTANGLE (041B hex): bottom, right, top, left.  A padding
  // record of function 0x0000 would end the file, so an escape pads.
  std::vector<uint16_t> recs = {7, 0, 0x041B, uint16_t(bottom), uint16_t(right), 0, 0};
  if (pad_words) {
    const uint32_t size = uint32_t(pad_words + 5);
    recs.insert(recs.end(), {uint16_t(size), uint16_t(size >> 16), 0x0626, 0, uint16_t(pad_words * 2)});
    recs.insert(recs.end(), pad_words, 0);
  }
  recs.insert(recs.end(), {3, 0, 0});
  const uint32_t total = uint32_t(9 + recs.size());
  std::string body = le16(1) + le16(9) + le16(0x300) + le32(int32_t(total)) + le16(0) + le32(7) + le16(0);
  for (uint16_t w : recs) body += le16(w);
  return h + body;
}

TEST_F(StyledRender, PlaceableMetafiles) {
  struct Case {
    const char* what;
    std::string bytes;
    bool drawn;
  };
  const Case cases[] = {
      {"one inch by half an inch", placeable(100, 50, 100, true), true},
      {"a wrong checksum", placeable(100, 50, 100, false), false},
      {"a body over 65,535 bytes", placeable(100, 50, 100, true, 33000), false},
      {"cut in its header", placeable(100, 50, 100, true).substr(0, 20), false},
      {"not placeable", std::string(60, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const gdi::hbrush green = gdi::create_solid_brush(gdi::rgb(0, 255, 0));
    const gdi::hgdiobj old = gdi::select_object(dc_, green);
    gdi::pat_blt(dc_, 0, 0, 640, 120, gdi::PATCOPY);
    gdi::select_object(dc_, old);
    gdi::delete_object(green);
    gdi::clear_log(wnd_);
    write_bytes("pic.wmf", c.bytes);
    auto l = line_of("LINE\nIMAGE pic.wmf 0 0 72 36\n");
    l->Draw(dc_, 10, 10, 0, false);
    // The command gives the size: 72 by 36 points, 96 by 48 pixels from
    // (10, 10).  The box's outline is black, its inside the white of the
    // default brush; the placeholder outlines the same place and leaves
    // its inside as it was.
    EXPECT_EQ(gdi::pixel(wnd_, 10, 30), kBlack);
    EXPECT_EQ(gdi::pixel(wnd_, 50, 40) == kWhite, c.drawn);
    EXPECT_EQ(gdi::pixel(wnd_, 120, 30), gdi::rgb(0, 255, 0));
    std::string drawn;
    for (const gdi::DrawCall& t : calls(gdi::DrawCall::TEXT)) drawn += t.text;
    // The placeholder's text, word-wrapped into the box, begins its lines
    // with "Not a" and "placeable".
    if (c.drawn)
      EXPECT_EQ(drawn, "");
    else
      EXPECT_EQ(drawn.rfind("Not aplaceable", 0), 0u) << drawn;
  }
}

// Compares the window's raster with a reviewed snapshot pixel for pixel;
// a missing or different one leaves what was drawn in the test's folder.
void expect_snapshot(win::hwnd w, const std::string& name) {
  const std::string actual = std::string(QUARN_DIR) + "/../viewers/snapshot-" + name + ".png";
  ASSERT_TRUE(gdi::write_png(w, actual.c_str()));
  const std::string path = std::string(STYLED_GOLDEN_DIR) + "/" + name + ".png";
  cairo_surface_t* g = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << "no snapshot " << path << "; drawn: " << actual;
  const int gw = cairo_image_surface_get_width(g), gh = cairo_image_surface_get_height(g);
  const int stride = cairo_image_surface_get_stride(g);
  const unsigned char* data = cairo_image_surface_get_data(g);
  int differ = 0;
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) {
      uint32_t word;
      std::memcpy(&word, data + y * stride + x * 4, 4);
      if (gdi::pixel(w, x, y) != gdi::rgb(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word))) ++differ;
    }
  EXPECT_EQ(gdi::pixel(w, gw, 0), 0xFFFFFFFFu) << "the snapshot is narrower than the raster";
  EXPECT_EQ(differ, 0) << name << "; drawn: " << actual;
  cairo_surface_destroy(g);
  if (differ == 0) std::remove(actual.c_str());
}

TEST_F(StyledRender, FixtureLineSnapshot) {
  write_bytes("logo.bmp", bmp24(16, 12, [](int x, int y) {
                return (x + y) % 5 == 0 ? 0xFFFFFFu : x < 8 ? 0x2040C0u : 0xC04020u;
              }));
  const std::string fixture =
      "LINE\n"
      "HEIGHT 30 8\n"
      "BOX 0 420 00E0F0FF 16\n"
      "RULE 400 10 00808080\n"
      "RUN font=0 size=10 colour=00000000 x=0 \"Courier\"\n"
      "RUN font=1 size=12 flags=B colour=000000C0 x=90 \"Arial bold\"\n"
      "RUN font=2 size=14 flags=I colour=00C00000 x=-400 \"Times 1,234.50\"\n"
      "IMAGE logo.bmp 410 -20 0 0\n";
  auto l = line_of(fixture);
  gdi::hdc dc = dc_;
  l->Draw(dc, 24, 60, 20, false);
  expect_snapshot(wnd_, "fixture-line");
  // The text projection reads the run texts in order.
  const gdi::Projection p = gdi::projection(wnd_);
  std::string all;
  for (int r = 0; r < p.rows; ++r) all += p.row_text(r) + "\n";
  const size_t a = all.find("Courier"), b = all.find("Arial bold"), c = all.find("Times 1,234.50");
  EXPECT_NE(a, std::string::npos) << all;
  EXPECT_NE(b, std::string::npos) << all;
  EXPECT_NE(c, std::string::npos) << all;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(l->GetText(), "\tCourier\tArial bold\tTimes 1,234.50\r\n");
}

TEST_F(StyledRender, FixtureLineSelectedAndMagnifiedSnapshot) {
  // The same kind of line, selected, in a context the mapper prepares at
  // a scale of 50 (page positions drawn twice as large) scrolled 10 right.
  write_bytes("logo.bmp", bmp24(8, 6, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFFFFFFu : 0x008000u; }));
  auto l = line_of(
      "LINE\nHEIGHT 14 4\nBOX 0 200 0000FFFF 17\nRUN font=1 size=10 colour=000000FF x=0 \"Selected\"\n"
      "RUN font=0 size=8 flags=U x=-200 \"12.50\"\nIMAGE logo.bmp 150 -8 0 0\n");
  CISOMAPPER mapper(1000, 0, 0);
  mapper.SETSCALE(50);
  mapper.MAPDC(dc_, 10, 0);
  l->Draw(dc_, 20, 40, 20, true);
  expect_snapshot(wnd_, "fixture-line-selected-x2");
}

}  // namespace
