// VIEW HOT file at the quarn prompt: the file's lines go to the hot
// screen through QNVIEWSV; the user's file is only read, the hot screen's
// store files are gone when quarn ends, a missing file is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qn/dosname.h"
#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;

namespace {

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

std::vector<std::string> hot_files(const std::string& dir) {
  std::vector<std::string> names, out;
  qn::dos::directory_names(dir, &names);
  for (const std::string& n : names)
    if (n.rfind("HOT", 0) == 0) out.push_back(n);
  return out;
}

TEST(ViewHot, TheFileIsOnlyReadAndNoStoreFileOutlivesQuarn) {
  const std::string dir = temp_dir(), windir = temp_dir();
  // A report with a binary byte, a long line, a Ctrl-Z inside and no
  // final line end after it.
  std::string report;
  for (int i = 1; i <= 60; ++i) report += "line " + std::to_string(i) + "\r\n";
  report += std::string(20000, 'L') + "\n";
  report += std::string("bin\0ary\r\n", 9) + "end\x1a" + "after";
  write_file(dir + "/REPORT.TXT", report);
  Invocation r;
  r.cwd = dir;
  r.windir = windir;
  r.input = "VIEW HOT REPORT.TXT\nVIEW HOT NOSUCH.TXT\nVIEW SOMETHING\nFIN\n";
  const Result out = run(r);
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_NE(out.out.find("(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH.TXT"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("Function VIEW     not implemented."), std::string::npos) << out.out;
  EXPECT_EQ(read_file(dir + "/REPORT.TXT"), report);
  EXPECT_TRUE(hot_files(dir).empty());
  const std::string log = read_file(windir + "/quarn.log");
  EXPECT_NE(log.find("QNVIEW1: the program ends with 1 hot screen(s) open"), std::string::npos) << log;
}

TEST(ViewHot, WithoutQnview1TheSessionGoesOnAsBefore) {
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/REPORT.TXT", "one\r\ntwo\r\n");
  Invocation r;
  r.program = install_without({"libqnview1.so"});
  r.cwd = dir;
  r.windir = windir;
  r.input = "VIEW HOT REPORT.TXT\n-TYPE STILL HERE\nFIN\n";
  const Result out = run(r);
  EXPECT_EQ(out.status, 0);
  EXPECT_NE(out.out.find("STILL HERE"), std::string::npos) << out.out;
  EXPECT_NE(read_file(windir + "/quarn.log").find("QNVIEWSV: QNVIEW1 cannot be loaded"), std::string::npos);
  EXPECT_TRUE(hot_files(dir).empty());
}

// At a terminal the hot screen takes the console's place with its menu
// bar and keys; Ctrl+F12 goes to the console and back; Release, then
// Exit, closes it with one SETHOTDONE, the settings written and the
// user's file as it was.
TEST(ViewHot, AtATerminalTheHotScreenShowsAndCloses) {
  qn::test::Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  std::string report;
  for (int i = 1; i <= 60; ++i) report += "Report line " + std::to_string(i) + (i == 33 ? " ZEBRA" : "") + "\r\n";
  write_file(dir + "/REPORT.TXT", report);
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + QUARN_DIR + "/quarn; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", 20000)) << t.text();
  t.line("VIEW HOT REPORT.TXT");
  ASSERT_TRUE(t.wait_for("File  Edit  Search", 10000)) << t.text();
  ASSERT_TRUE(t.wait_for("Report line 1 ", 10000)) << t.text();
  EXPECT_FALSE(has(t.text(), ">>VIEW HOT")) << "the console is not shown under it\n" << t.text();
  EXPECT_FALSE(has(t.text(), "ZEBRA")) << t.text();
  // The find dialog is drawn over the hot screen and takes what is typed;
  // Enter is its Find Next, Esc its Cancel.
  t.keys("C-f");
  ASSERT_TRUE(t.wait_for("Find What", 10000)) << "Ctrl+F shows the find dialog\n" << t.text();
  t.type("ZEBRA");
  ASSERT_TRUE(t.wait_for("ZEBRA", 10000)) << "the word typed shows in its field\n" << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Report line 33 ZEBRA", 10000)) << "the word is found on line 33\n" << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Find What"); }, 10000)) << t.text();
  t.keys("C-End");
  ASSERT_TRUE(t.wait_for("Report line 60", 10000)) << t.text();
  // The go-to-line dialog's field takes the digits typed.
  t.keys("C-g");
  ASSERT_TRUE(t.wait_for("Go To Line", 10000)) << t.text();
  t.type("12");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Report line 12 ", 10000)) << "Ctrl+G 12 goes to line 12\n" << t.text();
  EXPECT_FALSE(has(t.text(), "Not a legal line number")) << t.text();
  EXPECT_FALSE(has(t.text(), "Go To Line")) << t.text();
  t.keys("C-F12");
  ASSERT_TRUE(t.wait_for(">>VIEW HOT REPORT.TXT", 10000)) << "Ctrl+F12 shows the console\n" << t.text();
  t.keys("C-F12");
  ASSERT_TRUE(t.wait_for("File  Edit  Search", 10000)) << "and the hot screen again\n" << t.text();
  t.keys("M-f");
  ASSERT_TRUE(t.wait_for("Release Quarn!", 10000)) << t.text();
  t.keys("r");
  t.keys("M-f");
  ASSERT_TRUE(t.wait_for("Exit", 10000)) << t.text();
  t.keys("x");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "File  Edit  Search"); }, 10000)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", 20000)) << t.text();
  EXPECT_EQ(read_file(dir + "/REPORT.TXT"), report);
  EXPECT_TRUE(hot_files(dir).empty());
  EXPECT_TRUE(has(read_file(windir + "/wquarn.ini"), "[HOT STUFF]")) << read_file(windir + "/wquarn.ini");
  const std::string log = read_file(windir + "/quarn.log");
  size_t n = 0;
  for (size_t at = log.find("SETHOTDONE"); at != std::string::npos; at = log.find("SETHOTDONE", at + 1)) ++n;
  EXPECT_EQ(n, 1u) << log;
}

}  // namespace
