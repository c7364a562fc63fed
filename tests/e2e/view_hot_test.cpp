// VIEW HOT file at the quarn prompt: the file's lines go to the hot
// screen through QNVIEWSV; the user's file is only read, the hot screen's
// store files are gone when quarn ends, a missing file is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qn/dosname.h"
#include "quarn_run.h"

using namespace qn::e2e;

namespace {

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

}  // namespace
