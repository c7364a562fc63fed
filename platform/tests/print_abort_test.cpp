// A printed document's abort routine (asked at every page end and before
// each text output, its 0 drops the document unkept and unsent), and the
// drawing calls on a printer's context, read back from the PDF.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/gdi.h"
#include "qn/print.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// Counts the routine's calls within one document; tests reset it before starting one.
int calls = 0;
int answer_at = 0;  // the call that answers 0 (0: never)

// Counts the call first and then compares, so the first call is number 1 and an answer_at of 0 can
// never match. The code checked is 0, meaning no error to report.
int abort_routine(prn::hdc, int code) {
  EXPECT_EQ(code, 0);
  return ++calls == answer_at ? 0 : 1;
}

// Lists names ending in capital .PDF; the length test leaves out a file called just .PDF. A
// directory that cannot be opened gives an empty list.
std::vector<std::string> pdfs(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".PDF") out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

// Makes a fresh directory current for the life of the object, because documents printed to FILE:
// appear in the current directory. The destructor's body runs before the member dir is destroyed,
// so the process has left the directory by then. The old path falls back to the root if it cannot
// be read.
struct InDir {
  test::TempDir dir;
  std::string was;
  InDir() {
    char buf[4096];
    was = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
  }
  ~InDir() { (void)!chdir(was.c_str()); }
};

}  // namespace

TEST(PrintAbort, AZeroFromTheRoutineDropsTheDocument) {
  InDir here;
  // One document asks the routine three times: before each of its two texts and at the page end.
  // So 3 refuses at the page end with both texts accepted, 1 refuses the first text, and 0 lets
  // the document finish.
  struct Case {
    int answer_at;
    bool through_escape;
    bool kept;
  } cases[] = {{3, false, false}, {3, true, false}, {1, false, false}, {0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zero at " << c.answer_at << (c.through_escape ? " (escape)" : ""));
    // The cases share one directory, so PDFs of an earlier case must go before this one counts its
    // own.
    for (const std::string& f : pdfs(here.dir.path())) unlink((here.dir.path() + "/" + f).c_str());
    calls = 0;
    answer_at = c.answer_at;
    prn::hdc dc = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
    ASSERT_NE(dc, 0);
    if (c.through_escape) {
      const code::handle h = code::reg(reinterpret_cast<code::fnptr>(&abort_routine));
      // The escape takes the routine as a 32-bit handle in four bytes, lowest byte first, not as a
      // native pointer.
      const uint8_t in[4] = {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)};
      EXPECT_EQ(prn::escape(dc, prn::SETABORTPROC, 4, in, nullptr), 1);
    } else {
      EXPECT_EQ(prn::set_abort_proc(dc, &abort_routine), 1);
    }
    const size_t jobs_before = prn::jobs().size();
    ASSERT_GT(prn::start_doc(dc, "Cancelled"), 0);
    prn::start_page(dc);
    const bool first = prn::text_out(dc, 0, 0, "one", 3);
    const bool second = prn::text_out(dc, 0, 50, "two", 3);
    const int page = prn::end_page(dc);
    const int doc = prn::end_doc(dc);
    if (c.kept) {
      EXPECT_TRUE(first && second);
      EXPECT_GT(page, 0);
      EXPECT_GT(doc, 0);
      EXPECT_EQ(pdfs(here.dir.path()).size(), 1u);
      ASSERT_EQ(prn::jobs().size(), jobs_before + 1);
      EXPECT_FALSE(prn::jobs().back().aborted);
    } else {
      if (c.answer_at == 3) {
        EXPECT_TRUE(first && second);
        EXPECT_EQ(page, prn::SP_APPABORT);
      } else {
        // A refusal at the first text ends the document at once: the second text fails too,
        // without the routine being asked again.
        EXPECT_FALSE(first) << "the first line is not drawn";
        EXPECT_FALSE(second);
      }
      EXPECT_LE(doc, 0) << "nothing left to end";
      EXPECT_TRUE(pdfs(here.dir.path()).empty()) << "no PDF kept";
      // A dropped document still leaves an entry in the job list, marked as aborted and not
      // spooled.
      ASSERT_EQ(prn::jobs().size(), jobs_before + 1);
      EXPECT_TRUE(prn::jobs().back().aborted);
      EXPECT_FALSE(prn::jobs().back().spooled);
      EXPECT_EQ(prn::jobs().back().name, "Cancelled");
    }
    // No call follows the one that answered 0, so the count stops there; without a refusal it
    // reaches the full three.
    EXPECT_EQ(calls, c.answer_at ? c.answer_at : 3);
    prn::delete_dc(dc);
  }
  EXPECT_EQ(prn::set_abort_proc(0x1234, &abort_routine), prn::SP_ERROR);
  EXPECT_EQ(prn::escape(0x1234, prn::SETABORTPROC, 0, nullptr, nullptr), prn::SP_ERROR);
}

namespace {

// Returns the command's standard output as bytes, appended by length so that zero bytes in image
// data survive. A command that cannot be started gives an empty string, and the exit status is not
// reported.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The colour of a pixel of a binary PPM file.
gdi::colorref ppm_pixel(const std::string& ppm, int x, int y) {
  int w = 0, h = 0, max = 0, used = 0;
  // The %n stores where the header's last number ends and does not count towards the 3 results.
  // The value returned for a bad header or a position outside the picture has its top byte set,
  // which no gdi::rgb colour has.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || x >= w || y >= h) return 0xFFFFFFFF;
  // One white-space byte separates the header from the pixels, which follow row by row from the
  // top with three bytes each. In a picture 600 wide, pixel (2, 1) starts 602 * 3 = 1806 bytes
  // into the data.
  const size_t at = size_t(used) + 1 + (size_t(y) * size_t(w) + size_t(x)) * 3;
  if (at + 3 > ppm.size()) return 0xFFFFFFFF;
  return gdi::rgb(uint8_t(ppm[at]), uint8_t(ppm[at + 1]), uint8_t(ppm[at + 2]));
}

}  // namespace

// The drawing calls on a printer's context go into the page in vectors:
// a proportional bold "Name" over a rule reads back as text.
TEST(PrinterDrawing, TextAndRulesGoIntoTheDocument) {
  InDir here;
  prn::hdc dc = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(gdi::device_caps(dc, gdi::TECHNOLOGY), gdi::DT_RASPRINTER);
  EXPECT_EQ(gdi::device_caps(dc, gdi::LOGPIXELSY), 300);
  calls = 0;
  answer_at = 0;
  prn::set_abort_proc(dc, &abort_routine);
  ASSERT_GT(prn::start_doc(dc, "Parity"), 0);
  prn::start_page(dc);
  uint8_t lf[gdi::logfont::BYTES] = {};
  // 12 * 300 / 72 = 50. The negative sign asks for the height of the characters rather than of the
  // whole cell.
  gdi::logfont::HEIGHT.set(lf, -50);  // 12 points at 300 per inch
  gdi::logfont::WEIGHT.set(lf, gdi::FW_BOLD);
  std::strcpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), "Arial");
  gdi::hfont f = gdi::create_font(lf);
  gdi::select_font(dc, f);
  gdi::TextMetrics tm;
  gdi::text_metrics(dc, &tm);
  EXPECT_EQ(tm.drawn, "Liberation Sans");
  ASSERT_TRUE(gdi::text_out(dc, 300, 300, "Name", 4));
  EXPECT_EQ(calls, 1) << "the abort routine is asked before the text";
  gdi::select_object(dc, gdi::create_pen(gdi::PS_SOLID, 4, 0));
  // The rule lies 6 device pixels below the text cell, and its length is the measured width of the
  // text.
  gdi::move_to(dc, 300, 300 + tm.height + 6);
  EXPECT_TRUE(gdi::line_to(dc, 300 + gdi::text_extent(dc, "Name", 4), 300 + tm.height + 6));
  EXPECT_TRUE(gdi::ellipse(dc, 600, 600, 900, 800));
  ASSERT_GT(prn::end_page(dc), 0);
  ASSERT_GT(prn::end_doc(dc), 0);
  const std::string pdf = prn::jobs().back().path;
  ASSERT_FALSE(pdf.empty());
  EXPECT_NE(run("pdftotext -layout '" + pdf + "' -").find("Name"), std::string::npos);
  const std::string info = run("pdfinfo '" + pdf + "'");
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
  // The rule is drawn under the text: black at its middle.
  const std::string ppm = run("pdftoppm -r 300 -f 1 -l 1 -x 300 -y 300 -W 600 -H 200 '" + pdf + "'");
  // The crop starts at 300, while the drawing is shifted by a margin of 75 pixels, a quarter inch
  // at 300 per inch. With a text height of 60, for example, the rule is at row 75 + 60 + 6 = 141
  // of the crop.
  const int rule_y = 75 + 300 + tm.height + 6 - 300;
  EXPECT_EQ(ppm_pixel(ppm, 75 + 20, rule_y), 0u);
  // Eight rows lower is clear of the pen, which is 4 wide, so the page must be white there.
  EXPECT_EQ(ppm_pixel(ppm, 75 + 20, rule_y + 8), gdi::rgb(255, 255, 255));
  prn::delete_dc(dc);
  gdi::delete_font(f);
}

// The transparency rule on a page: the page keeps no pixels, so white
// pixels of the picture print white over the page's WHITENESS.
TEST(PrinterDrawing, APictureDrawnTransparentPrintsWhiteWhereItIsWhite) {
  InDir here;
  prn::hdc dc = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
  ASSERT_GT(prn::start_doc(dc, "Picture"), 0);
  prn::start_page(dc);
  // A 2 by 2 picture of 24 bits: white, red / green, blue.
  std::vector<uint8_t> dib(40 + 16, 0);
  // The header's size, width and height. A positive height means that the rows are stored from the
  // bottom up.
  const uint32_t head[] = {40, 2, 2};
  std::memcpy(dib.data(), head, sizeof head);
  // One plane at offset 12 and 24 bits per pixel at offset 14.
  dib[12] = 1, dib[14] = 24;
  // Pixels are stored as blue, green, red. Two pixels take 6 bytes and each row is padded to 8,
  // which makes 16 in all; without the padding the upper row would be read from the wrong place.
  const uint8_t rows[16] = {0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0};  // bottom row first
  std::memcpy(dib.data() + 40, rows, 16);
  gdi::hdc image = gdi::create_compatible_dc(dc);
  gdi::hbitmap bm = gdi::create_dib_bitmap(dc, dib.data(), 40, gdi::CBM_INIT, dib.data() + 40, 16, gdi::DIB_RGB_COLORS);
  ASSERT_NE(bm, 0);
  gdi::select_object(image, bm);
  gdi::hdc mask = gdi::create_compatible_dc(dc);
  gdi::select_object(mask, gdi::create_bitmap(2, 2, 1, 1, nullptr, 0));
  // Copying colour to a one-bit bitmap turns pixels of the background colour into 1 and others
  // into 0. The mask is therefore 1 where the picture is white, and the colour has to be set
  // before the copy.
  gdi::set_bk_color(image, gdi::rgb(255, 255, 255));
  gdi::bit_blt(mask, 0, 0, 2, 2, image, 0, 0, gdi::SRCCOPY);
  EXPECT_TRUE(gdi::pat_blt(dc, 0, 0, 600, 600, gdi::WHITENESS));
  // The three steps belong together and in this order. On a pixel surface the first inverts by the
  // picture, the second clears where the mask is 0, and the third inverts again: masked pixels
  // return to what was there, and cleared ones take the picture's colour.
  EXPECT_TRUE(gdi::stretch_blt(dc, 0, 0, 600, 600, image, 0, 0, 2, 2, gdi::SRCINVERT));
  EXPECT_TRUE(gdi::stretch_blt(dc, 0, 0, 600, 600, mask, 0, 0, 2, 2, gdi::SRCAND));
  EXPECT_TRUE(gdi::stretch_blt(dc, 0, 0, 600, 600, image, 0, 0, 2, 2, gdi::SRCINVERT));
  prn::end_page(dc);
  ASSERT_GT(prn::end_doc(dc), 0);
  const std::string ppm = run("pdftoppm -r 30 -f 1 -l 1 '" + prn::jobs().back().path + "'");
  // At 30 per inch the picture's pixels are 30 wide, from the margin at 7.5.
  EXPECT_EQ(ppm_pixel(ppm, 22, 22), gdi::rgb(255, 255, 255));
  // The sample points are pixel centres: 7.5 + 15 = 22.5 for the first column or row and 7.5 + 45
  // = 52.5 for the second. Colours are checked against limits, which leaves room for small
  // differences in rendering.
  const gdi::colorref red = ppm_pixel(ppm, 52, 22);
  EXPECT_GT(gdi::red(red), 200);
  EXPECT_LT(gdi::green(red), 60);
  const gdi::colorref blue = ppm_pixel(ppm, 52, 52);
  EXPECT_GT(gdi::blue(blue), 200);
  EXPECT_LT(gdi::red(blue), 60);
  gdi::delete_dc(image);
  gdi::delete_dc(mask);
  prn::delete_dc(dc);
}
