// Painted rows in the PAINT form: what the writer puts into a new block
// for canvas rows, what the reader makes of rows it did not write, the
// canvas read back from its own text as it was, and the browse form's
// rule that it takes database fields only.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "block.h"
#include "block_read.h"
#include "canvas_fixture.h"
#include "painted_forms.h"
#include "qn/blocks/headcm.h"
#include "rows_paint.h"
#include "temp_dir.h"
#include "view.h"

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

// One cell.
struct C {
  uint8_t ch, at;
  bool operator==(const C&) const = default;
};

struct Rows : Painted {
  test::TempDir dir{"designer-rows-", "/tmp"};
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_MASTER_ANSWER_LENGTH.put(0);
    reset_blocks();
    paint_rows() = PaintRows{};
    recdes::OWN_FIELDS.put(0);
  }
  void TearDown() override {
    close_block_files();
    Painted::TearDown();
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  // Saves the canvas as a new block of a new file; the file's text.
  std::string save_new(const std::string& name) {
    EXPECT_TRUE(set_target_path(dos_of(file(name)), "002"));
    blocks().new_file = true;
    blocks().current = 0;
    EXPECT_EQ(save_block_paint(), 1);
    return slurp(file(name));
  }
  int read_back(const std::string& name) {
    EXPECT_TRUE(set_target_path(dos_of(file(name)), "001"));
    reset_blocks();
    return read_block_paint(true, 0, 0);
  }
  static std::vector<C> cells_of(int line) {
    std::vector<C> out;
    for (int k = 0; k < kPaintRowCells; ++k) {
      C c{};
      line_cell(line, k, &c.ch, &c.at);
      out.push_back(c);
    }
    return out;
  }
  // Puts a field of length n at 1-based column `column` of canvas line a:
  // marker, cells, marker (not for display only), and its entry.
  static void place(int16_t id, int a, int column, int n, uint8_t flags = 0, uint8_t colour = 0x07) {
    std::vector<uint8_t> cells(2 * kPaintRowCells);
    for (int k = 0; k < kPaintRowCells; ++k) line_cell(a, k, &cells[2 * k], &cells[2 * k + 1]);
    int k = column - 1;
    cells[2 * k] = kMarkerCell, cells[2 * k + 1] = colours().canvas;
    for (int j = 0; j < n; ++j) cells[2 * (k + 1 + j)] = kFieldCell, cells[2 * (k + 1 + j) + 1] = colour;
    const bool display = flags & kFlagDisplayOnly;
    if (!display) cells[2 * (k + 1 + n)] = kMarkerCell, cells[2 * (k + 1 + n) + 1] = colours().canvas;
    int length = kPaintRowCells;
    while (length > 0 && cells[2 * (length - 1)] == ' ' && cells[2 * (length - 1) + 1] == colours().canvas) --length;
    line_store(a, cells.data(), length);
    FieldEntry f = field(id, a + 1, column, n + (display ? 1 : 2));
    f.flags = flags;
    ASSERT_GE(field_append(f), 0);
  }
};

const std::string kHead = "FORM START 1 \r\n";
const std::string kEnd = "-*\r\nEND\r\n";

TEST_F(Rows, TheWriterTurnsCanvasRowsIntoTheseLines) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // canvas lines from 0
    bool colours_off;
    std::string rows;  // the block lines between head and end
  } cases[] = {
      {"a gap of 3 is 3 blanks, a gap of 4 a column marker", {"A   B", "A    B"}, true,
       "\"A   B\"\r\n\"A <6>B\"\r\n"},
      {"three blank rows then text; trailing blanks and blank rows after it are not written",
       {"", "", "", "X  "}, true, "\" \"\r\n\" \"\r\n\" \"\r\n\"X\"\r\n"},
      {"with colours the first row carries its attribute", {"HELLO"}, false, "\"<.W. <1>HELLO\"\r\n"},
      {"a row of 78 characters goes on in a second line", {std::string(78, 'x')}, true,
       "\"" + std::string(73, 'x') + "<0X>\r\n<74>xxxxx\"\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_clear_all(false);
    paint_rows().colours_off = c.colours_off;
    for (size_t i = 0; i < c.lines.size(); ++i) store_text(int(i), c.lines[i]);
    EXPECT_EQ(save_new("ROWS" + std::to_string(n++) + ".BRC"), kHead + c.rows + kEnd);
  }
  // A colour change inside a row, and back.
  canvas_clear_all(false);
  paint_rows().colours_off = false;
  std::vector<uint8_t> cells;
  for (int k = 0; k < 9; ++k) {
    cells.push_back(uint8_t("AB CD  EF"[k]));
    cells.push_back(k >= 3 && k < 5 ? 0x1E : 0x07);
  }
  line_store(0, cells.data(), 9);
  EXPECT_EQ(save_new("COLOUR.BRC"), kHead + "\"<.W. <1>AB <.HYB.<4>CD<.W.<6>  EF\"\r\n" + kEnd);
  // With colours off the same row has no markers and reads back in the
  // canvas attribute.
  paint_rows().colours_off = true;
  EXPECT_EQ(save_new("PLAIN.BRC"), kHead + "\"AB CD  EF\"\r\n" + kEnd);
  ASSERT_EQ(read_back("PLAIN.BRC"), 1);
  for (const C& c : cells_of(0)) EXPECT_EQ(c.at, colours().canvas);
  EXPECT_EQ(line_text(0), "AB CD  EF");
}

TEST_F(Rows, TheReaderTakesRowsItDidNotWrite) {
  // A slash length makes a temporary field without a prompt; "|" and "\"
  // leave the names; a blank run, a back-step, a row skip.
  type({kEsc});  // would end a prompt; none is to come
  std::ofstream(file("IN.QEX"), std::ios::binary)
      << "CRTFORM\r\n\"<NEW/7> <A|B\\C/3>\"\r\n\"X<+5>Y<-2>Z\"\r\n\"ONE</3TWO\"\r\n";
  ASSERT_EQ(read_back("IN.QEX"), 1);
  EXPECT_EQ(key::pending(), 1) << "no length was asked for";
  ASSERT_EQ(temp_next(), 3);
  EXPECT_EQ(temp_name(1), "NEW");
  EXPECT_EQ(temp_length(1), 7);
  EXPECT_EQ(temp_name(2), "ABC");
  EXPECT_EQ(temp_length(2), 3);
  ASSERT_EQ(field_count(), 2);
  EXPECT_EQ(field_get(0).id, -1);
  EXPECT_EQ(field_get(0).column, 1);
  EXPECT_EQ(field_get(0).width, 9);
  EXPECT_EQ(field_get(1).column, 11);
  EXPECT_EQ(line_text(0), "\xFF\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xFF \xFF\xF9\xF9\xF9\xFF");
  EXPECT_EQ(line_text(1), "X    ZY");
  EXPECT_EQ(line_text(2), "ONE");
  EXPECT_EQ(line_text(3), "");
  EXPECT_EQ(line_text(4), "");
  EXPECT_EQ(line_text(5), "TWO");
  // A skip that would cross the end of the page of 20 rows goes on at the
  // next page's first row.
  {
    std::ofstream out(file("PAGE.QEX"), std::ios::binary);
    out << "CRTFORM\r\n";
    for (int k = 0; k < 18; ++k) out << "\"x\"\r\n";
    out << "\"LAST</5NEXT\"\r\n";
  }
  ASSERT_EQ(read_back("PAGE.QEX"), 1);
  EXPECT_EQ(line_text(18), "LAST");
  EXPECT_EQ(line_text(19), "");
  EXPECT_EQ(line_text(20), "NEXT");
  // A file without a block reads nothing.
  std::ofstream(file("NONE.QEX"), std::ios::binary) << "nothing here\r\n";
  EXPECT_EQ(read_back("NONE.QEX"), 0);
}

TEST_F(Rows, ACanvasReadBackFromItsTextIsTheSameCanvas) {
  masters({{"NAME", "NM"}, {"CITY", "CT"}});
  paint_rows().colours_off = false;
  store_text(0, "Staff");
  std::vector<uint8_t> cells;
  for (int k = 0; k < 12; ++k) {
    cells.push_back(uint8_t("Name:   Pay:"[k]));
    cells.push_back(k < 5 ? 0x1E : 0x07);
  }
  line_store(2, cells.data(), 12);
  place(1, 2, 14, 10, kFlagOwnColour, 0x4F);
  place(2, 4, 3, 10, kFlagDisplayOnly | kFlagAlias);
  ASSERT_EQ(temp_add("TOTAL", 12, 1), 1);
  place(-1, 4, 30, 12, kFlagTurnaround);
  store_text(8, "end");
  // The field numbered 3.
  FieldEntry numbered = field_get(0);
  numbered.number = 3;
  field_set(0, numbered);
  std::vector<std::vector<C>> before;
  for (int a = 0; a < 10; ++a) before.push_back(cells_of(a));
  std::vector<FieldEntry> fields_before;
  for (int k = 0; k < field_count(); ++k) fields_before.push_back(field_get(k));
  const std::string text = save_new("SAME.QEX");
  ASSERT_EQ(read_back("SAME.QEX"), 1) << text;
  for (int a = 0; a < 10; ++a) EXPECT_EQ(cells_of(a), before[size_t(a)]) << "line " << a << "\n" << text;
  ASSERT_EQ(field_count(), int(fields_before.size())) << text;
  for (size_t k = 0; k < fields_before.size(); ++k) {
    const FieldEntry a = fields_before[k], b = field_get(int(k));
    EXPECT_EQ(a.id, b.id) << k << text;
    EXPECT_EQ(a.line, b.line) << k << text;
    EXPECT_EQ(a.column, b.column) << k << text;
    EXPECT_EQ(a.width, b.width) << k << text;
    EXPECT_EQ(a.flags, b.flags) << k << text;
    EXPECT_EQ(a.number, b.number) << k << text;
  }
  EXPECT_EQ(temp_name(1), "TOTAL");
  EXPECT_EQ(temp_length(1), 12);
  EXPECT_EQ(temp_flag(1), 1);
  // And the text written again from it is the same text.
  std::filesystem::remove(file("SAME.QEX"));
  EXPECT_EQ(save_new("SAME.QEX"), text);
}

TEST_F(Rows, ABrowseFormTakesDatabaseFieldsOnly) {
  masters({{"NAME", "NM"}});
  paint_rows().browse_form = true;
  store_text(0, "Name");
  place(1, 0, 6, 10);
  ASSERT_EQ(temp_add("X", 3, 0), 1);
  place(-1, 1, 6, 3);
  std::ofstream(file("FORM.BRC"), std::ios::binary) << "FORM\r\n\"old\"\r\n";
  ASSERT_TRUE(set_target_path(dos_of(file("FORM.BRC")), "001"));
  type({kEnter});
  EXPECT_EQ(save_block_paint(), 0);
  EXPECT_EQ(key::pending(), 0) << "message 993 was shown";
  EXPECT_EQ(slurp(file("FORM.BRC")), "FORM\r\n\"old\"\r\n");
  EXPECT_FALSE(std::filesystem::exists(file("FORM.BAK")));
  // Without the temporary field it is saved, in no dash form.
  field_remove(1);
  line_store(1, nullptr, 0);
  blocks().dash_form = true;
  EXPECT_EQ(save_new("NEW.BRC"), kHead + "\"<.W. <1>Name <NAME><18>\"\r\n" + kEnd);
}

}  // namespace

namespace {

// Browse forms as the writer saves them, held to the texts the end-to-end
// test opens in BROWSE.
TEST_F(Rows, BrowseFormsAsTheEndToEndTestOpensThem) {
  masters({{"EMP_ID", "EID"}, {"LAST_NAME", "LN"}, {"SALARY", "SAL"}});
  paint_rows().browse_form = true;
  store_text(0, "Employee number");
  place(1, 0, 17, 6);
  place(2, 2, 17, 12, kFlagDisplayOnly);
  std::vector<uint8_t> cells;
  for (int k = 0; k < 11; ++k) cells.push_back(uint8_t("Monthly pay"[k])), cells.push_back(0x1E);
  line_store(4, cells.data(), 11);
  place(3, 4, 17, 10, kFlagOwnColour | kFlagTurnaround, 0x4F);
  EXPECT_EQ(save_new("A.BRC"), e2e::painted::kFieldsAndColours);
  canvas_clear_all(false);
  store_text(0, std::string(70, '-') + "Number");
  place(1, 1, 3, 6);
  store_text(6, "Far down");
  EXPECT_EQ(save_new("B.BRC"), e2e::painted::kLongRows);
}

}  // namespace

namespace {

// Blocks past the reader's limits: the read abandoned with the message of
// its reason, the canvas left empty, the file as it was.
TEST_F(Rows, ABlockPastTheLimitsIsRefused) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a row past canvas line 230", [] {
         std::string t = "FORM\r\n";
         for (int k = 0; k < 232; ++k) t += "\"x\"\r\n";
         return t;
       }()},
      {"more than 100 temporary fields", [] {
         std::string t = "FORM\r\n";
         for (int k = 0; k < 101; ++k) t += "\"<T" + std::to_string(k) + "/2>\"\r\n";
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file("LIMIT.BRC"), std::ios::binary | std::ios::trunc) << c.text;
    type({kEnter});
    EXPECT_EQ(read_back("LIMIT.BRC"), 0);
    EXPECT_EQ(key::pending(), 0) << "the reason's message was shown";
    EXPECT_EQ(field_count(), 0);
    EXPECT_EQ(temp_next(), 1);
    EXPECT_EQ(slurp(file("LIMIT.BRC")), c.text);
  }
  // A row longer than its line takes what fits and no more.
  std::ofstream(file("WIDE.BRC"), std::ios::binary | std::ios::trunc)
      << "FORM\r\n\"" << std::string(150, 'w') << "<300>x\"\r\n";
  EXPECT_EQ(read_back("WIDE.BRC"), 1);
  EXPECT_EQ(line_length(0), kPaintRowCells);
}

}  // namespace
