// The styled report document over triples that qnstyrec writes: the
// cache window, the indexes and their growth, the files deleted at the
// end, and damaged files read as failed lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qn/bytes.h"
#include "qn/styled_files.h"
#include "styled_doc.h"
#include "styled_fixture.h"
#include "styled_line.h"

namespace {

using namespace styled_test;
using qn::styled::CStyledLine;
using qn::styled::CStyledReportDoc;

// Overwrites the 2-byte length of a line's record in X.TMP, found through
// the line index.
void patch_length(int line, int value) {
  const std::string lid = read_bytes("X.lid");
  patch("X.TMP", qn::ld<int32_t>(lid.data() + line * 8), le16(value));
}

class StyledDoc : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = enter_temp_dir(); }
  // The text of a line as the line object gives it, "" when it failed.
  static std::string text_of(CStyledReportDoc& doc, int32_t line) {
    CStyledLine l(doc, line);
    return l.GetLineNumber() < 0 ? std::string() : l.GetText();
  }
  std::string dir_;
};

TEST_F(StyledDoc, RoundTripOfEveryElementKind) {
  const std::string fixture =
      "LINE\n"
      "HEIGHT 14 3\n"
      "RUN font=1 size=10 flags=B colour=0000FF x=-288 field=3 drill=0 \"12.50\"\n"
      "MOVE 20\n"
      "RULE 100 36 FFFFFFFF\n"
      "BOX 36 300 00C0C0C0 0x19\n"
      "RUN font=2 size=12 flags=IU x=40 \"caf\\x82 \\\"quoted\\\"\"\n"
      "PAGE\n"
      "LINE\n"
      "IMAGE logo.bmp 0 0 0 0\n"
      "RAW 41 42\n"
      "RUN \"last\"\n";
  ASSERT_EQ(styrec(fixture, "R1.TMP"), 0) << read_bytes("R1.TMP.err");
  CStyledReportDoc doc("R1.TMP");
  ASSERT_EQ(doc.Open(), 1);
  EXPECT_EQ(doc.GetLineCount(), 3);
  EXPECT_EQ(doc.GetPageCount(), 2);
  EXPECT_EQ(doc.GetFirstLineOfPage(1), 1);
  EXPECT_EQ(doc.GetPageOfLine(2), 1);
  EXPECT_EQ(text_of(doc, 0), "\t12.50\tcaf\xE9 \"quoted\"\r\n");
  EXPECT_EQ(text_of(doc, 1), "\x0C");
  EXPECT_EQ(text_of(doc, 2), "\tlast\r\n");
  // The record is the bytes the fixture names, element for element.
  char* copy = nullptr;
  const int n = doc.ReadLine(2, &copy);
  std::unique_ptr<char[]> hold(copy);
  ASSERT_EQ(n, 1 + 12 + 9 + 2 + 22 + 4);
  EXPECT_EQ(std::string(copy + 13, 9), std::string("logo.bmp\0", 9));
  EXPECT_EQ(std::string(copy + 22, 2), "AB");
}

TEST_F(StyledDoc, FixtureErrorsWriteNothing) {
  EXPECT_NE(styrec("RUN \"before a line\"\n", "BAD.TMP"), 0);
  EXPECT_NE(styrec("LINE\nBOX 1 2\n", "BAD.TMP"), 0);
  EXPECT_NE(styrec("LINE\nRUN \"open\n", "BAD.TMP"), 0);
  EXPECT_FALSE(exists("BAD.TMP"));
  EXPECT_NE(read_bytes("BAD.TMP.err").find("BAD.TMP.fixture:2:"), std::string::npos);
}

TEST_F(StyledDoc, EdgeCases) {
  // Three empty files.
  {
    write_bytes("E.TMP", "");
    write_bytes("E.lid", "");
    write_bytes("E.pid", "");
    CStyledReportDoc doc("E.TMP");
    ASSERT_EQ(doc.Open(), 1);
    EXPECT_EQ(doc.GetLineCount(), 0);
    EXPECT_EQ(doc.GetPageCount(), 0);
    char* copy = reinterpret_cast<char*>(1);
    EXPECT_EQ(doc.ReadLine(0, &copy), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(doc.GetFirstLineOfPage(0), 0);
    EXPECT_EQ(doc.GetPageOfLine(3), 0);
  }
  // A page index of one entry: no page complete; it is the page being
  // written, and every page number clamps to it.
  {
    ASSERT_EQ(styrec(numbered_lines(3), "P.TMP"), 0);
    write_bytes("P.pid", le32(2));
    CStyledReportDoc doc("P.TMP");
    ASSERT_EQ(doc.Open(), 1);
    EXPECT_EQ(doc.GetPageCount(), 0);
    EXPECT_EQ(doc.GetFirstLineOfPage(0), 2);
    EXPECT_EQ(doc.GetFirstLineOfPage(7), 2);
    EXPECT_EQ(doc.GetFirstLineOfPage(-1), 2);
  }
  // One line: the preload holds it.
  {
    ASSERT_EQ(styrec(numbered_lines(1), "ONE.TMP"), 0);
    CStyledReportDoc doc("ONE.TMP");
    ASSERT_EQ(doc.Open(), 1);
    EXPECT_EQ(doc.CacheFirst(), 0);
    EXPECT_EQ(doc.CacheLast(), 0);
    EXPECT_EQ(text_of(doc, 0), numbered_text(0));
  }
}

TEST_F(StyledDoc, ReadsOutsideTheLinesTouchNoFile) {
  ASSERT_EQ(styrec(numbered_lines(400), "O.TMP"), 0);
  CStyledReportDoc doc("O.TMP");
  ASSERT_EQ(doc.Open(), 1);
  // The report emptied under the document: a read that went to the file
  // would fail or refill the window.
  write_bytes("O.TMP", "");
  for (int32_t line : {-1, 400, 100000}) {
    char* copy = reinterpret_cast<char*>(1);
    EXPECT_EQ(doc.ReadLine(line, &copy), 0) << line;
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(doc.CacheFirst(), 0);
    EXPECT_EQ(doc.CacheLast(), 299);
  }
  EXPECT_EQ(text_of(doc, 299), numbered_text(299));
}

TEST_F(StyledDoc, CacheWindowFollowsTheDirectionOfTravel) {
  ASSERT_EQ(styrec(numbered_lines(6300), "W.TMP"), 0);
  CStyledReportDoc doc("W.TMP");
  ASSERT_EQ(doc.Open(), 1);
  struct Step {
    int32_t line, first, last;
  };
  // 0 hits the preload; 1000 forward loads 900-1199; 999 is a hit; 6000
  // forward loads 5900-6199; 5000 backward loads 4800-5099; 6299 near the
  // end loads up to the last line.
  const Step steps[] = {{0, 0, 299},       {1000, 900, 1199},  {999, 900, 1199},
                        {6000, 5900, 6199}, {5000, 4800, 5099}, {6299, 6199, 6299}};
  for (const Step& s : steps) {
    EXPECT_EQ(text_of(doc, s.line), numbered_text(s.line)) << s.line;
    EXPECT_EQ(doc.CacheFirst(), s.first) << s.line;
    EXPECT_EQ(doc.CacheLast(), s.last) << s.line;
  }
}

TEST_F(StyledDoc, GrowthReadsOnlyWhatWasAnnounced) {
  // Lines 0-12 on page 0, a page break at 13 beginning page 1, 14-19.
  std::string fixture = numbered_lines(13) + "PAGE\n";
  for (int k = 14; k < 20; ++k) fixture += "LINE\nRUN \"line " + std::to_string(k) + "\"\n";
  // The whole report is written; the index of only its first 5 lines.
  ASSERT_EQ(styrec(fixture, "G.TMP"), 0);
  const std::string whole_lid = read_bytes("G.lid"), whole_pid = read_bytes("G.pid");
  ASSERT_EQ(whole_pid, le32(0) + le32(13) + le32(20));
  ASSERT_EQ(styrec(fixture, "G.TMP", 5), 0);
  CStyledReportDoc doc("G.TMP");
  ASSERT_EQ(doc.Open(), 1);
  EXPECT_EQ(doc.GetLineCount(), 5);
  EXPECT_EQ(doc.GetPageCount(), 0);
  EXPECT_EQ(text_of(doc, 5), "");
  // The formatter appends 8 more entries and announces 10.
  append_bytes("G.lid", whole_lid.substr(5 * 8, 8 * 8));
  doc.GrowIndexes(0, 15);
  EXPECT_EQ(doc.GetLineCount(), 15);
  EXPECT_EQ(text_of(doc, 12), numbered_text(12));
  // The next step reads on from the announced total: the entries of lines
  // 13 and 14 keep their zero fill (page 0), line 15 gets its own.
  append_bytes("G.lid", whole_lid.substr(13 * 8));
  append_bytes("G.pid", whole_pid.substr(4));
  doc.GrowIndexes(2, 20);
  EXPECT_EQ(doc.GetLineCount(), 20);
  EXPECT_EQ(doc.GetPageCount(), 2);
  EXPECT_EQ(doc.GetFirstLineOfPage(1), 13);
  EXPECT_EQ(doc.GetFirstLineOfPage(2), 20);
  EXPECT_EQ(doc.GetPageOfLine(13), 0);
  EXPECT_EQ(doc.GetPageOfLine(14), 0);
  EXPECT_EQ(doc.GetPageOfLine(15), 1);
  EXPECT_EQ(doc.GetPageOfLine(19), 1);
  EXPECT_EQ(text_of(doc, 13), "\x0C");
  for (int32_t k : {15, 17, 19}) EXPECT_EQ(text_of(doc, k), numbered_text(k)) << k;
  EXPECT_FALSE(doc.Frozen());
  // A growth step that cannot be had freezes the indexes; later ones are
  // ignored and the document goes on with what it has.
  doc.GrowIndexes(2, -7);
  EXPECT_TRUE(doc.Frozen());
  doc.GrowIndexes(3, 25);
  EXPECT_EQ(doc.GetLineCount(), 20);
  EXPECT_EQ(doc.GetPageCount(), 2);
  EXPECT_EQ(text_of(doc, 19), numbered_text(19));
}

TEST_F(StyledDoc, DestructorDeletesTheThreeFiles) {
  // After a good Open, and after an Open that failed on a missing page
  // index: the other two go all the same.
  for (bool whole : {true, false}) {
    ASSERT_EQ(styrec(numbered_lines(2), "D.TMP"), 0);
    if (!whole) ::unlink("D.pid");
    {
      CStyledReportDoc doc("D.TMP");
      EXPECT_EQ(doc.Open(), whole ? 1 : 0);
    }
    EXPECT_FALSE(exists("D.TMP"));
    EXPECT_FALSE(exists("D.lid"));
    EXPECT_FALSE(exists("D.pid"));
  }
}

TEST_F(StyledDoc, IndexNames) {
  struct Case {
    const char* report;
    const char* lid;
    const char* pid;
  };
  const Case cases[] = {{"R1234.TMP", "R1234.lid", "R1234.pid"},
                        {"R1234", "R1234.lid", "R1234.pid"},
                        {"C:\\WORK.D\\R1234", "C:\\WORK.D\\R1234.lid", "C:\\WORK.D\\R1234.pid"},
                        {"A.B.C", "A.B.lid", "A.B.pid"}};
  for (const Case& c : cases) {
    CStyledReportDoc doc(c.report);
    EXPECT_EQ(doc.LineIndexName(), c.lid);
    EXPECT_EQ(doc.PageIndexName(), c.pid);
  }
  // A report without a "." opens and reads through those names.
  ASSERT_EQ(styrec(numbered_lines(2), "NODOT"), 0);
  ASSERT_TRUE(exists("NODOT.lid"));
  CStyledReportDoc doc("NODOT");
  ASSERT_EQ(doc.Open(), 1);
  EXPECT_EQ(text_of(doc, 1), numbered_text(1));
}

// Damaged files: the damaged line reads as failed (or its page as the
// clamped value), every other line as written.
TEST_F(StyledDoc, DamagedFiles) {
  constexpr int kLines = 400;
  struct Case {
    const char* what;
    int line;  // the damaged line, -1 for none
    void (*damage)(int line);
    int lines_after;  // the line count after Open
    int page_line = -1, page = 0;  // a line whose page reads as another than 0
    bool window_start = false;     // the damage shows when a window starts at the line
  };
  const Case cases[] = {
      {"length 0 in the preload", 5, [](int l) { patch_length(l, 0); }, kLines},
      {"length -1 in a later window", 350, [](int l) { patch_length(l, -1); }, kLines},
      {"length 40000", 320, [](int l) { patch_length(l, 40000); }, kLines},
      {"offset past the end", 250, [](int l) { patch("X.lid", l * 8, le32(1 << 30)); }, kLines, -1, 0, true},
      {"negative offset", 251, [](int l) { patch("X.lid", l * 8, le32(-4)); }, kLines, -1, 0, true},
      {"record cut short", kLines - 1,
       [](int) {
         const std::string r = read_bytes("X.TMP");
         write_bytes("X.TMP", r.substr(0, r.size() - 3));
       },
       kLines},
      {"page number -5", -1, [](int) { patch("X.lid", 7 * 8 + 4, le32(-5)); }, kLines},
      {"page number past the pages", -1, [](int) { patch("X.lid", 8 * 8 + 4, le32(99)); }, kLines, 8, 1},
      {"line index of 7 bytes", -1,
       [](int) { write_bytes("X.lid", read_bytes("X.lid").substr(0, 7)); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(styrec(numbered_lines(kLines), "X.TMP"), 0);
    c.damage(c.line);
    CStyledReportDoc doc("X.TMP");
    ASSERT_EQ(doc.Open(), 1);
    ASSERT_EQ(doc.GetLineCount(), c.lines_after);
    EXPECT_EQ(doc.GetPageCount(), 1);
    if (c.window_start) {
      // A forward read at line + 100 starts the window there: the line
      // fails, the rest of the window reads.
      EXPECT_EQ(text_of(doc, c.line + 100), numbered_text(c.line + 100));
      ASSERT_EQ(doc.CacheFirst(), c.line);
      EXPECT_EQ(text_of(doc, c.line), "");
      for (int k = c.line + 1; k < c.line + 300 && k < kLines; ++k) EXPECT_EQ(text_of(doc, k), numbered_text(k)) << k;
      EXPECT_EQ(doc.CacheFirst(), c.line);
    }
    // Forwards, then backwards from the end.  A damaged offset is only
    // used where a window starts, so its line may read in another window.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < c.lines_after; ++i) {
        const int k = pass == 0 ? i : c.lines_after - 1 - i;
        const std::string got = text_of(doc, k);
        if (k == c.line && c.window_start && !got.empty()) continue;
        EXPECT_EQ(got, k == c.line ? std::string() : numbered_text(k)) << k;
      }
    for (int32_t k = 0; k < c.lines_after; ++k) EXPECT_EQ(doc.GetPageOfLine(k), k == c.page_line ? c.page : 0) << k;
    char* copy = reinterpret_cast<char*>(1);
    if (c.line >= 0 && !c.window_start) {
      EXPECT_EQ(doc.ReadLine(c.line, &copy), 0);
      EXPECT_EQ(copy, nullptr);
    }
  }
}

}  // namespace
