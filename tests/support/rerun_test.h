// Test support: runs the current test again in a child process (this test
// program, filtered to the one test) with some variables set in the
// child's environment; the helpers that rerun a test under the fault
// library or without some installed files build on it.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qn::test {

// "" when the test passed in the child, else what the child wrote (its
// standard output and error go to `out_path`).
inline std::string rerun_current_test(const std::string& out_path,
                                      const std::vector<std::pair<std::string, std::string>>& env) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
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
}

}  // namespace qn::test
