// RPAINT at the terminal (tmux, 80x25): a field put down from the field
// list in the heading, and the request builder on Ctrl-S
// composes a report request from its menus, the field list and a value
// entry; the rows land in the request section, F4 saves them as the
// report block's request (the builder asked first, Esc keeping the
// request), and a second RPAINT on the file shows them again.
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

struct Builder {
  Tmux t{80, 25};
  std::string dir = temp_dir();

  bool start() {
    write_file(dir + "/EMP.MAS",
               "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
               "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
               "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
    t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + temp_dir() + " " + scan_quarn() +
           "; echo quarn-ended-$?");
    return t.wait_for(">>", kWaitMs);
  }
  // RPAINT open on SALES with its menu bar closed.
  bool open() {
    t.line("RPAINT FILE EMP SALES");
    if (!t.wait_for("< Body >", kWaitMs) || !t.wait_for("Column  1", kWaitMs)) return false;
    t.keys("Escape");
    return t.wait_until([&] { return !has(t.text(), "Save as..."); }, kWaitMs);
  }
  // Picks the item of the menu or list on screen that shows `text`.
  void pick(int downs, const std::string& seen) {
    ASSERT_TRUE(t.wait_for(seen, kWaitMs)) << t.text();
    for (int k = 0; k < downs; ++k) t.keys("Down");
    t.keys("Enter");
  }
  bool prompt_back() {
    return t.wait_until([&] { return !has(t.text(), "< Body >") && has(t.text(), ">>"); }, kWaitMs);
  }
};

TEST(RpaintRequest, TheBuilderComposesTheRequestThatF4SavesAndASecondRunShows) {
  Builder b;
  if (!b.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(b.start()) << b.t.text();
  ASSERT_TRUE(b.open()) << b.t.text();
  // A heading with LAST_NAME put down from the field list (F6).
  b.t.type("Name ");
  ASSERT_TRUE(b.t.wait_for("Column  6", kWaitMs)) << b.t.text();
  b.t.keys("F6");
  b.pick(1, "SALARY");
  ASSERT_TRUE(b.t.wait_until([&] { return !has(b.t.text(), "SALARY"); }, kWaitMs)) << b.t.text();

  b.t.keys("C-s");
  b.pick(2, "Build a new request");
  b.pick(1, "Print a field");
  b.pick(1, "LAST_NAME");
  ASSERT_TRUE(b.t.wait_for("PRINT LAST_NAME", kWaitMs)) << "the text window shows the growing request\n"
                                                         << b.t.text();
  b.pick(2, "Sort by a field");
  b.pick(0, "EMP_ID");
  b.pick(0, "Go on to the selection");
  b.pick(1, "Select on a field");
  b.pick(1, "LAST_NAME");
  b.pick(0, "Equal to");
  ASSERT_TRUE(b.t.wait_for("VALUE", kWaitMs)) << b.t.text();
  b.t.type("SMITH");
  b.t.keys("Enter");
  b.pick(0, "No more values");
  b.pick(0, "End the request");
  // The builder's windows go and section 1 shows the request rows.
  auto section = [&] {
    std::string rows;
    for (const std::string& row : b.t.screen()) rows += row + "\n";
    return rows;
  };
  EXPECT_TRUE(b.t.wait_until(
      [&] { return has(section(), "PRINT LAST_NAME\nBY EMP_ID\nIF LAST_NAME EQ 'SMITH'"); }, kWaitMs))
      << section();

  b.t.keys("F4");
  ASSERT_TRUE(b.t.wait_for("Keep the request as it is", kWaitMs)) << "the save asks the builder first\n"
                                                                   << b.t.text();
  b.t.keys("Escape");
  ASSERT_TRUE(b.t.wait_for("Leave the painter", kWaitMs)) << b.t.text();
  b.t.keys("Enter");
  ASSERT_TRUE(b.prompt_back()) << b.t.text();
  EXPECT_EQ(read_file(b.dir + "/SALES.QEX"),
            "TABLE FILE EMP     \r\n-*RPAINT OPEN\r\n-*RPAINT START\r\n\"Name <LAST_NAME><18>\"\r\n"
            "PRINT LAST_NAME\r\nBY EMP_ID\r\nIF LAST_NAME EQ 'SMITH'\r\n-*RPAINT SCREEN 2\r\nEND\r\n");

  // Opened again: the heading and the request rows as saved; Ctrl-S and item 4 of the
  // add menu cancel without a change, and Esc leaves.
  ASSERT_TRUE(b.open()) << b.t.text();
  EXPECT_TRUE(b.t.wait_for("IF LAST_NAME EQ 'SMITH'", kWaitMs)) << b.t.text();
  EXPECT_TRUE(has(b.t.text(), "Name \u2219\u2219\u2219")) << b.t.text();
  b.t.keys("C-s");
  b.pick(2, "Build a new request");
  b.pick(4, "Print a field");
  ASSERT_TRUE(b.t.wait_until([&] { return !has(b.t.text(), "REQUEST:"); }, kWaitMs)) << b.t.text();
  EXPECT_TRUE(has(b.t.text(), "PRINT LAST_NAME")) << b.t.text();
  b.t.keys("Escape");
  ASSERT_TRUE(b.prompt_back()) << b.t.text();
  b.t.line("FIN");
  EXPECT_TRUE(b.t.wait_for("quarn-ended-0", kWaitMs)) << b.t.text();
}

// Seven printed fields are more rows than the six the text window shows:
// it scrolls by one, the first row out of sight; taking the last two steps
// back and ending saves the six rows left.
TEST(RpaintRequest, TheTextWindowScrollsPastSixRows) {
  Builder b;
  if (!b.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(b.start()) << b.t.text();
  ASSERT_TRUE(b.open()) << b.t.text();
  b.t.keys("C-s");
  b.pick(2, "Build a new request");
  const char* names[] = {"LAST_NAME", "EMP_ID", "SALARY"};
  for (int k = 0; k < 7; ++k) {
    b.pick(1, "Print a field");
    b.pick(k % 3 == 0 ? 1 : k % 3 == 1 ? 0 : 2, "SALARY");
    ASSERT_TRUE(b.t.wait_for("Go on to the selection", kWaitMs)) << b.t.text();
  }
  // The window: row 17 its frame, rows 18-23 the text rows 1-6, row 0 out
  // of sight.
  const std::vector<std::string> s = b.t.screen();
  EXPECT_TRUE(has(s[18], std::string("PRINT ") + names[1])) << b.t.text();
  EXPECT_TRUE(has(s[23], std::string("PRINT ") + names[0])) << b.t.text();
  b.t.keys("Escape");
  ASSERT_TRUE(b.t.wait_for("FIELDS", kWaitMs)) << "the field step is asked again\n" << b.t.text();
  b.t.keys("Escape");
  b.pick(0, "Go on to the selection");
  b.pick(0, "End the request");
  ASSERT_TRUE(b.t.wait_until([&] { return !has(b.t.text(), "REQUEST:"); }, kWaitMs)) << b.t.text();
  b.t.keys("F4");
  ASSERT_TRUE(b.t.wait_for("Keep the request as it is", kWaitMs)) << b.t.text();
  b.t.keys("Escape");
  ASSERT_TRUE(b.t.wait_for("Leave the painter", kWaitMs)) << b.t.text();
  b.t.keys("Enter");
  ASSERT_TRUE(b.prompt_back()) << b.t.text();
  EXPECT_EQ(read_file(b.dir + "/SALES.QEX"),
            "TABLE FILE EMP     \r\n-*RPAINT OPEN\r\n-*RPAINT START\r\nPRINT LAST_NAME\r\nPRINT EMP_ID\r\n"
            "PRINT SALARY\r\nPRINT LAST_NAME\r\nPRINT EMP_ID\r\nPRINT SALARY\r\n-*RPAINT SCREEN 2\r\nEND\r\n");
  b.t.line("FIN");
  EXPECT_TRUE(b.t.wait_for("quarn-ended-0", kWaitMs)) << b.t.text();
}

}  // namespace
