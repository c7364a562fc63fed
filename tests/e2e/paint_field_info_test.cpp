// PAINT at the terminal (tmux, 80x25): on a placed field H shows the
// field's details (its name, format, alias and segment) until a key, and
// F5 deletes the field, so that the form saved holds no field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

// The first row of the screen that holds `needle` (the panel stands above
// the field line), -1 when none does.
int row_of(const std::vector<std::string>& screen, const std::string& needle) {
  for (size_t r = 0; r < screen.size(); ++r)
    if (has(screen[r], needle)) return int(r);
  return -1;
}

std::string emp_dir() {
  const std::string dir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  return dir;
}

TEST(PaintFieldInfo, HShowsTheFieldsDetailsAndF5DeletesIt) {
  Tmux t{80, 25};
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = emp_dir();
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + temp_dir() + " " + scan_quarn() +
         "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("PAINT FILE EMP EMPG.BRC");
  ASSERT_TRUE(t.wait_for("Column  1", kWaitMs) && t.wait_for("Attributes", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Attributes"); }, kWaitMs)) << t.text();
  t.type("Name");
  ASSERT_TRUE(t.wait_for("Column  5", kWaitMs)) << t.text();
  t.keys("F6");
  ASSERT_TRUE(t.wait_for("New field", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Field:<EMP_ID>", kWaitMs)) << t.text();

  t.type("h");
  ASSERT_TRUE(t.wait_for("Segment:", kWaitMs)) << t.text();
  const std::vector<std::string> panel = t.screen();
  const int row = row_of(panel, "Field:");
  ASSERT_GE(row, 0) << t.text();
  EXPECT_TRUE(has(panel[size_t(row)], "EMP_ID")) << panel[size_t(row)];
  EXPECT_TRUE(has(panel[size_t(row)], "A6")) << panel[size_t(row)];
  EXPECT_TRUE(has(panel[size_t(row) + 1], "Alias:       EID")) << panel[size_t(row) + 1];
  EXPECT_TRUE(has(panel[size_t(row) + 2], "S1")) << panel[size_t(row) + 2];
  t.keys("Space");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Segment:"); }, kWaitMs)) << t.text();

  t.keys("F5");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Field:<EMP_ID>"); }, kWaitMs)) << t.text();
  t.keys("F4");
  ASSERT_TRUE(t.wait_for("Leave the painter", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Column "); }, kWaitMs)) << t.text();
  // The field is gone; its cells are blanks in the colour they showed.
  const std::string form = read_file(dir + "/EMPG.BRC");
  EXPECT_EQ(form, "FORM START 1 \r\n\"<.HYB. <1>Name<.HWR.<5> <13><.HYB.<13> \"\r\n-*\r\nEND\r\n");
  EXPECT_FALSE(has(form, "EMP_ID")) << form;
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

}  // namespace
