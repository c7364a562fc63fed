// The installation's log: lines appended to quarn.log in the Windows
// directory, readable by its owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "log_lines.h"
#include "qn/log.h"
#include "qn/profile.h"
#include "temp_dir.h"

using namespace qn;

namespace {

struct Log : ::testing::Test {
  qn::test::TempDir temp{"quarn-log-"};
  std::string dir = temp.path();
  void SetUp() override {
    // Each test case runs in a process of its own: the Windows directory
    // is chosen at the first settings call, which is this test's.
    ::setenv("QUARN_WINDIR", dir.c_str(), 1);
  }
  std::string contents() {
    std::ifstream f(log::path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(Log, LinesAreAppendedToQuarnLogInTheWindowsDirectory) {
  ASSERT_EQ(profile::windir(), dir);
  EXPECT_EQ(log::path(), dir + "/quarn.log");
  log::write("QNSTUB: QSET: facility not present");
  log::write("ends with its own line end\n");
  EXPECT_EQ(log::writef("CHAIN is now calling -> %8.8s in %s.DLL", "SCANCL  ", "QNRECBRW"), 48);
  std::vector<std::string> lines = test::own_log_lines();
  ASSERT_EQ(lines.size(), 3u) << contents();
  EXPECT_EQ(lines[0], "QNSTUB: QSET: facility not present");
  EXPECT_EQ(lines[1], "ends with its own line end");
  EXPECT_EQ(lines[2], "CHAIN is now calling -> SCANCL   in QNRECBRW.DLL");

  // Every line is headed by the date, the time and the process id.
  const std::string all = contents();
  ASSERT_GE(all.size(), 20u);
  for (int at : {4, 7}) EXPECT_EQ(all[size_t(at)], '-') << all;
  for (int at : {13, 16}) EXPECT_EQ(all[size_t(at)], ':') << all;
  EXPECT_EQ(all.back(), '\n');
}

TEST_F(Log, OnlyItsOwnerMayReadIt) {
  log::write("first");
  struct stat st {};
  ASSERT_EQ(::stat(log::path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Log, AnExistingLogKeepsItsLines) {
  {
    std::ofstream f(dir + "/quarn.log", std::ios::binary);
    f << "an earlier line\n";
  }
  log::write("a later one");
  const std::string all = contents();
  EXPECT_EQ(all.rfind("an earlier line\n", 0), 0u) << all;
  EXPECT_EQ(test::own_log_lines(), std::vector<std::string>{"a later one"});
}

TEST_F(Log, ALongFormattedTextIsWrittenWhole) {
  const std::string word(3000, 'x');
  EXPECT_EQ(log::writef("<%s>", word.c_str()), 3002);
  EXPECT_EQ(test::own_log_lines(), std::vector<std::string>{"<" + word + ">"});
}

TEST_F(Log, ALogThatCannotBeWrittenLosesTheLineQuietly) {
  // A directory where the log should be.
  ASSERT_EQ(::mkdir((dir + "/quarn.log").c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  log::write("nowhere to go");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
