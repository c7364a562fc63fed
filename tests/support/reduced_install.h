// Test support: runs the current test again in a child process whose
// installation lacks some files (a module that is not installed, say).
// The child is this test program itself, with the libraries taken from a
// copy of the installation directory without those files; the module
// loader looks for modules where the platform library lies, so the
// missing ones are really missing there.
//
//   TEST(Suite, WithoutTheModule) {
//     if (!qn::test::in_reduced_install()) {
//       EXPECT_EQ(qn::test::rerun_without({"libqnscreen.so"}), "");
//       return;
//     }
//     ... the test proper, in the child ...
//   }
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_copy.h"
#include "temp_dir.h"

namespace qn::test {

inline bool in_reduced_install() { return std::getenv("QN_REDUCED_INSTALL") != nullptr; }

// Runs the current test in the child; returns "" when it passed, else what
// the child wrote.
inline std::string rerun_without(const std::vector<std::string>& files) {
#ifndef QUARN_DIR
  return "no installation directory known to this test program";
#else
  TempDir made("quarn-reduced-", "/tmp");
  const std::string& dir = made.path();
  if (!copy_installation(QUARN_DIR, dir, files)) return "no installation directory";

  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  const std::string out_path = dir + "/child.out";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // The search path wins over the program's own library path.
    setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    setenv("QN_REDUCED_INSTALL", "1", 1);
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
