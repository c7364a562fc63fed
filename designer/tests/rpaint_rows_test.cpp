// Report blocks in the RPAINT form: a block read and written again
// without change is the same bytes, beside a PAINT block in one file too;
// what the reader makes of forms it does not write (row skips across a
// page, blank runs, back-steps); the bounds it refuses (a row over 128
// cells, a section over its lines) with the file as it was; and a save
// the disk refuses.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "block.h"
#include "canvas_fixture.h"
#include "qn/blocks/headcm.h"
#include "qn/keyboard.h"
#include "rows_paint.h"
#include "rows_rpaint.h"
#include "rpaint_canvas.h"
#include "temp_dir.h"
#include "under_faults.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

std::string crlf(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// A report block with request rows, section-0 rows holding master fields
// (by name and by alias, with a number), temporary fields, a label with a
// keyword, blank rows, and section-2 rows; procedure text around it.
const std::string kBefore = crlf({"-* A procedure before the report", "-DEFAULT &REGION = EAST"});
const std::string kReport = crlf({
    "TABLE FILE EMP",
    "-*RPAINT OPEN",
    "-*RPAINT START",
    "-*TEMPTOTAL       A12",
    "-*TEMPABCDEFGHIJKLA3",
    "\"   SALES BY REGION\"",
    "\" \"",
    "\"Name <:NM.LAST_NAME><16> Total <:T.CNT.TOTAL><35>\"",
    "\"<10><AVE.EMP_ID(2)><20>x\"",
    "\" \"",
    "PRINT LAST_NAME BY EMP_ID",
    "  IF REGION EQ 'EAST'",
    "-*RPAINT SCREEN 2",
    "\"Footing <ABCDEFGHIJKL><12> <LN><23>\"",
    "\" \"",
    "\"<40>end\"",
    "END",
});
const std::string kAfter = crlf({"-RUN"});

struct RpaintRows : Painted {
  test::TempDir dir{"designer-rrows-", "/tmp"};
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(1);
    reset_blocks();
    paint_rows() = PaintRows{};
    painter().right_margin = 79;
    painter().left_margin = 0;
    rpaint_start();
    masters({{"LAST_NAME", "LN"}, {"EMP_ID", "EID"}});
  }
  void TearDown() override {
    close_block_files();
    headcm::DESIGN_MODE.put(0);
    Painted::TearDown();
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
  }
  int read(const std::string& name, int index = 0) {
    EXPECT_TRUE(set_target_path(dos_of(file(name)), "001"));
    reset_blocks();
    return read_block_rpaint(true, index, 0);
  }
};

TEST_F(RpaintRows, AReportBlockReadAndWrittenAgainIsTheSameBytes) {
  write("R.QEX", kBefore + kReport + kAfter);
  ASSERT_EQ(read("R.QEX"), 1);
  // What the reader built: the sections, fields and request rows.
  EXPECT_EQ(line_text(0), "   SALES BY REGION");
  EXPECT_EQ(view().section0_lines, 5);
  EXPECT_EQ(rpaint_sections().request_rows, 2);
  EXPECT_EQ(section_text(0), "PRINT LAST_NAME BY EMP_ID");
  EXPECT_EQ(section_text(1), "  IF REGION EQ 'EAST'");
  ASSERT_EQ(field_count(), 5);
  const FieldEntry name = field_get(0), total = field_get(1), id = field_get(2), temp = field_get(3),
                   alias = field_get(4);
  EXPECT_EQ(name.id, 1);
  EXPECT_EQ(label_text(name.label), "NM");
  EXPECT_EQ(name.line, 3);
  EXPECT_EQ(name.column, 5);
  EXPECT_EQ(name.width, 10);
  EXPECT_LT(total.id, 0);
  EXPECT_EQ(total.keyword, 2);
  EXPECT_EQ(label_text(total.label), "T");
  EXPECT_EQ(total.width, 12);
  EXPECT_EQ(id.number, 2);
  EXPECT_EQ(id.keyword, 3);
  EXPECT_EQ(temp.line, 71);
  EXPECT_EQ(temp.width, 3);
  EXPECT_EQ(alias.id, 1);
  EXPECT_TRUE(alias.flags & kFlagAlias);
  EXPECT_EQ(temp_next(), 3);
  // Written again without a change.
  type({kEsc});  // the request builder first: its opening menu left, the request kept
  ASSERT_EQ(save_block_rpaint(), 1);
  EXPECT_EQ(slurp(file("R.QEX")), kBefore + kReport + kAfter);
  EXPECT_EQ(slurp(file("R.BAK")), kBefore + kReport + kAfter);
}

TEST_F(RpaintRows, APaintBlockAndAReportBlockEachRewrittenLeaveTheOtherAsItWas) {
  // The PAINT block as its writer makes a new one.
  headcm::DESIGN_MODE.put(0);
  store_text(0, "Painted");
  ASSERT_TRUE(set_target_path(dos_of(file("P.QEX")), "002"));
  blocks().new_file = true;
  blocks().current = 0;
  ASSERT_EQ(save_block_paint(), 1);
  const std::string painted = slurp(file("P.QEX"));
  ASSERT_NE(painted.find("Painted"), std::string::npos);
  canvas_clear_all(false);
  const std::string both = painted + kReport + kAfter;
  write("B.QEX", both);

  headcm::DESIGN_MODE.put(1);
  ASSERT_EQ(read("B.QEX"), 1);
  EXPECT_EQ(rpaint_sections().request_rows, 2);
  type({kEsc});  // the request builder first: its opening menu left, the request kept
  ASSERT_EQ(save_block_rpaint(), 1);
  EXPECT_EQ(slurp(file("B.QEX")), both);

  headcm::DESIGN_MODE.put(0);
  EXPECT_TRUE(set_target_path(dos_of(file("B.QEX")), "001"));
  reset_blocks();
  ASSERT_EQ(read_block_paint(true, 0, 0), 1);
  EXPECT_EQ(line_text(0).substr(0, 8), "Painted") << line_text(0);
  ASSERT_EQ(save_block_paint(), 1);
  const std::string after = slurp(file("B.QEX"));
  ASSERT_GE(after.size(), kReport.size() + kAfter.size());
  EXPECT_EQ(after.substr(after.size() - kReport.size() - kAfter.size()), kReport + kAfter);
  EXPECT_NE(after.find("Painted"), std::string::npos);
}

TEST_F(RpaintRows, TheReaderTakesFormsItDoesNotWrite) {
  // Section 0 shows 10 rows a page: a skip of 3 from line 8 would cross
  // into the next page and goes to its top, line 10; one from line 0 stays.
  write("S.QEX", crlf({"TABLE FILE EMP", "\"a</3b\"", "\"c\"", "\"d\"", "\"e\"", "\"f\"", "\"ij</3kl\"",
                        "\"AB<+5>C<-2>DE\"", "END"}));
  ASSERT_EQ(read("S.QEX"), 1);
  EXPECT_EQ(line_text(0), "a");
  EXPECT_EQ(line_text(3), "b");
  EXPECT_EQ(line_text(4), "c");
  EXPECT_EQ(line_text(7), "f");
  EXPECT_EQ(line_text(8), "ij");
  EXPECT_EQ(line_text(9), "");
  EXPECT_EQ(line_text(10), "kl");
  EXPECT_EQ(line_text(11), "AB    DE");
  // A name not found with a length becomes a temporary field without a
  // prompt; "|" and "\" are dropped from names.
  write("T.QEX", crlf({"TABLE FILE EMP", "\"<NE|W\\F/7>\"", "END"}));
  ASSERT_EQ(read("T.QEX"), 1);
  ASSERT_EQ(field_count(), 1);
  EXPECT_EQ(temp_name(1), "NEWF");
  EXPECT_EQ(temp_length(1), 7);
  EXPECT_EQ(qn::key::pending(), 0);
}

TEST_F(RpaintRows, RowsAndSectionsOverTheirBoundsAreRefusedAndTheFileStays) {
  // 128 cells are read; 129 are refused with message 982.
  write("W.QEX", crlf({"TABLE FILE EMP", ("\"" + std::string(128, 'w') + "\"").c_str(), "END"}));
  ASSERT_EQ(read("W.QEX"), 1);
  EXPECT_EQ(line_length(0), 128);
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"129 cells", crlf({"TABLE FILE EMP", ("\"" + std::string(129, 'w') + "\"").c_str(), "END"})},
      {"a column marker past 128", crlf({"TABLE FILE EMP", "\"<129>x\"", "END"})},
      {"67 rows in section 0", [] {
         std::string t = "TABLE FILE EMP\r\n";
         for (int k = 0; k < 67; ++k) t += "\"x\"\r\n";
         return t + "END\r\n";
       }()},
      {"41 request rows", [] {
         std::string t = "TABLE FILE EMP\r\n";
         for (int k = 0; k < 41; ++k) t += "PRINT X\r\n";
         return t + "END\r\n";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("BAD.QEX", c.text);
    type({kEnter});
    EXPECT_EQ(read("BAD.QEX"), 0);
    EXPECT_EQ(key::pending(), 0) << "the message was shown";
    EXPECT_EQ(field_count(), 0);
    EXPECT_EQ(line_length(0), 0);
    EXPECT_EQ(rpaint_sections().request_rows, 0);
    EXPECT_EQ(slurp(file("BAD.QEX")), c.text);
  }
}

TEST_F(RpaintRows, ANewReportBlockGetsItsHeadAndOpeningLines) {
  std::memcpy(recdes::FILE_NAME.ptr(), "EMP     ", 8);
  ASSERT_TRUE(set_target_path(dos_of(file("N.QEX")), "002"));
  reset_blocks();
  ASSERT_EQ(read_block_rpaint(false, 0, 0), 1);
  EXPECT_TRUE(blocks().new_file);
  // Typed in the text colours, not the canvas attribute: the blanks after
  // it are still no part of the row.
  store_text(0, "Top", 0x1E);
  canvas_show(view().top_line, true);
  section_append_text("PRINT LAST_NAME BY EMP_ID");
  store_text(70, "Bottom");
  type({kEsc});  // the request builder first: its opening menu left, the request kept
  ASSERT_EQ(save_block_rpaint(), 1);
  EXPECT_EQ(slurp(file("N.QEX")), crlf({"TABLE FILE EMP     ", "-*RPAINT OPEN", "-*RPAINT START", "\"Top\"",
                                        "PRINT LAST_NAME BY EMP_ID", "-*RPAINT SCREEN 2", "\"Bottom\"", "END"}));
  // And it reads back as it was painted.
  ASSERT_EQ(read("N.QEX"), 1);
  EXPECT_EQ(line_text(0), "Top");
  EXPECT_EQ(line_text(70), "Bottom");
  EXPECT_EQ(section_text(0), "PRINT LAST_NAME BY EMP_ID");
}

TEST_F(RpaintRows, AFullDiskLeavesTheReportAsItWas) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_PATH=/PA"}), "");
    return;
  }
  write("F.QEX", kBefore + kReport + kAfter);
  ASSERT_EQ(read("F.QEX"), 1);
  type({kEsc, kEnter});  // the request kept, then the file-error pop-up
  EXPECT_EQ(save_block_rpaint(), 0);
  EXPECT_EQ(run().file_error, "003");
  EXPECT_EQ(slurp(file("F.QEX")), kBefore + kReport + kAfter);
}

}  // namespace
