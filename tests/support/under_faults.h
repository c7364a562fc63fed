// Test support: runs the current test again in a child process with the
// fault-injection library preloaded (tests/support/fault_inject.c), so
// that chosen file calls of the code under test fail.
//
//   TEST(Suite, UnderAFullDisk) {
//     if (!qn::test::in_faulted_run()) {
//       EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=pwrite", ...}), "");
//       return;
//     }
//     ... the test proper, in the child, where the faults strike ...
//   }
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

#include <gtest/gtest.h>

namespace qn::test {

inline bool in_faulted_run() { return std::getenv("QN_FAULTED_RUN") != nullptr; }

// Runs the current test in the child under the given settings of the
// fault library; "" when it passed there, else what the child wrote.
inline std::string rerun_under_faults(const std::vector<std::string>& settings) {
#ifndef QN_FAULT_LIBRARY
  return "no fault library known to this test program";
#else
  TempDir made("quarn-faulted-", "/tmp");
  const std::string out_path = made / "child.out";
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    for (const std::string& s : settings) putenv(const_cast<char*>(s.c_str()));
    setenv("LD_PRELOAD", QN_FAULT_LIBRARY, 1);
    setenv("QN_FAULTED_RUN", "1", 1);
    execl("/proc/self/exe", "test", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out_path);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos)
    return "";
  return out.empty() ? "the child ended without a word" : out;
#endif
}

}  // namespace qn::test
