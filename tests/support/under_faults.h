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
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "rerun_test.h"
#include "temp_dir.h"

namespace qn::test {

inline bool in_faulted_run() { return std::getenv("QN_FAULTED_RUN") != nullptr; }

// Runs the current test in the child under the given settings of the
// fault library; "" when it passed there, else what the child wrote.
inline std::string rerun_under_faults(const std::vector<std::string>& settings) {
#ifndef QN_FAULT_LIBRARY
  return "no fault library known to this test program";
#else
  TempDir made("quarn-faulted-", "/tmp");
  std::vector<std::pair<std::string, std::string>> env;
  for (const std::string& s : settings) {
    const size_t eq = s.find('=');
    env.emplace_back(s.substr(0, eq), eq == std::string::npos ? std::string() : s.substr(eq + 1));
  }
  env.emplace_back("LD_PRELOAD", QN_FAULT_LIBRARY);
  env.emplace_back("QN_FAULTED_RUN", "1");
  return rerun_current_test(made / "child.out", env);
#endif
}

}  // namespace qn::test
