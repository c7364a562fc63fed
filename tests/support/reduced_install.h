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
#include "rerun_test.h"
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

  // The search path wins over the program's own library path.
  return rerun_current_test(dir + "/child.out", {{"LD_LIBRARY_PATH", dir}, {"QN_REDUCED_INSTALL", "1"}});
#endif
}

}  // namespace qn::test
