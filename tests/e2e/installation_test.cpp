// A copy of the installation is whole in itself: its program and modules
// find their libraries beside them and never in the build tree they came
// from.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "elf_dynamic.h"
#include "quarn_run.h"

using namespace qn::e2e;

TEST(Installation, EveryProgramAndModuleLooksForItsLibrariesBesideItselfOnly) {
  DIR* d = opendir(QUARN_DIR);
  ASSERT_NE(d, nullptr);
  int elves = 0;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    auto dyn = qn::test::read_elf_dynamic(std::string(QUARN_DIR) + "/" + name);
    if (!dyn) continue;  // a data file
    ++elves;
    EXPECT_EQ(dyn->runpath, "$ORIGIN") << name;
  }
  closedir(d);
  EXPECT_GE(elves, 3);
}

TEST(Installation, ACopyWithoutThePlatformLibraryDoesNotStart) {
  // The build tree still holds the library; the copy must not reach it.
  Invocation r;
  r.program = install_without({"libqnplatform.so"});
  // No input: the program never starts to read it.
  Result res = run(r);
  EXPECT_EQ(res.status, 127) << res.out << res.err;
  EXPECT_NE(res.err.find("libqnplatform.so"), std::string::npos) << res.err;
}

TEST(Installation, ACopyWithoutTheEngineHostMissesIt) {
  Invocation r;
  r.program = install_without({"libqnhost.so"});
  Result res = run(r);
  EXPECT_NE(res.status, 0) << res.out << res.err;
}

TEST(Installation, AWholeCopyRunsAndEnds) {
  Invocation r;
  r.program = install_without({});
  r.input = "FIN\n";
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
}

TEST(Installation, WithoutTheOptionalFacilitiesModuleTheEngineStillRuns) {
  // The engine binds QNSTUB's entries by name: the missing module is named
  // where an entry of it is needed, and the commands that need none run.
  Invocation r;
  r.program = install_without({"libqnstub.so"});
  r.cwd = temp_dir();
  r.windir = temp_dir();
  write_file(r.cwd + "/A.TXT", "a line of text\r\n");
  r.input = "TYPE A.TXT\nFIN\n";
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  EXPECT_NE(res.out.find("a line of text"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("Missing procedure INRUPC in QNSTUB.DLL"), std::string::npos) << res.out;
}
