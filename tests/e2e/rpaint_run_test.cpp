// RPAINT at the terminal (tmux, 80x25): RPAINT FILE typed at the engine's
// prompt loads the master and opens the report painter on the procedure
// named, in its three sections under their title bars; text typed in the
// heading and saved with F4 is a new report block in the file; a report
// opened again shows its rows, fields and request rows as they were, and
// Esc on it unchanged leaves the file alone and gives the prompt back.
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

std::string emp_dir() {
  const std::string dir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  r.input = "S1 A100 SMITH\nS1 A300 JONES\n";
  EXPECT_EQ(run(r).status, 0);
  return dir;
}

struct ReportPainter {
  Tmux t{80, 25};
  std::string dir = emp_dir();
  bool start() {
    t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + temp_dir() + " " + scan_quarn() +
           "; echo quarn-ended-$?");
    return t.wait_for(">>", kWaitMs);
  }
  // Open on `title` with the sections' bars drawn, the menu bar closed.
  bool open(const std::string& command, const std::string& title) {
    t.line(command);
    if (!t.wait_for(title, kWaitMs) || !t.wait_for("< Request >", kWaitMs) || !t.wait_for("Column  1", kWaitMs))
      return false;
    t.keys("Escape");
    return t.wait_until([&] { return !has(t.text(), "Block"); }, kWaitMs);
  }
  bool prompt_back() {
    return t.wait_until([&] {
      for (const std::string& row : t.screen())
        if (row.rfind(">>", 0) == 0) return !has(t.text(), "Column ");
      return false;
    }, kWaitMs);
  }
};

const char kReport[] =
    "TABLE FILE EMP\r\n-*RPAINT START\r\n\"Employees <LN><15>\"\r\nPRINT LAST_NAME BY EMP_ID\r\n"
    "-*RPAINT SCREEN 2\r\n\"Page footing\"\r\nEND\r\n";

TEST(RpaintRun, AHeadingTypedAndSavedIsANewReportBlockAndAReportOpensAsItWas) {
  ReportPainter p;
  if (!p.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(p.start()) << p.t.text();
  ASSERT_TRUE(p.open("RPAINT FILE EMP SALES", "SALES.QEX")) << p.t.text();
  p.t.type("Sales");
  ASSERT_TRUE(p.t.wait_for("Column  6", kWaitMs)) << p.t.text();
  p.t.keys("F4");
  // The save asks the request builder first: Esc keeps the request.
  ASSERT_TRUE(p.t.wait_for("Keep the request as it is", kWaitMs)) << p.t.text();
  p.t.keys("Escape");
  ASSERT_TRUE(p.t.wait_for("Leave the painter", kWaitMs)) << p.t.text();
  p.t.keys("Enter");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/SALES.QEX"),
            "TABLE FILE EMP     \r\n-*RPAINT OPEN\r\n-*RPAINT START\r\n\"Sales\"\r\n-*RPAINT SCREEN 2\r\nEND\r\n");

  // A report with a field by its alias and a request row opens with them
  // in their sections; Esc leaves it as it was.
  write_file(p.dir + "/REPORT.QEX", kReport);
  ASSERT_TRUE(p.open("RPAINT FILE EMP REPORT", "REPORT.QEX")) << p.t.text();
  EXPECT_TRUE(p.t.wait_for("Employees", kWaitMs)) << p.t.text();
  EXPECT_TRUE(p.t.wait_for("PRINT LAST_NAME BY EMP_ID", kWaitMs)) << p.t.text();
  EXPECT_TRUE(p.t.wait_for("Page footing", kWaitMs)) << p.t.text();
  p.t.keys("Escape");
  ASSERT_TRUE(p.prompt_back()) << p.t.text();
  EXPECT_EQ(read_file(p.dir + "/REPORT.QEX"), kReport);
  p.t.line("FIN");
  EXPECT_TRUE(p.t.wait_for("quarn-ended-0", kWaitMs)) << p.t.text();
}

}  // namespace
