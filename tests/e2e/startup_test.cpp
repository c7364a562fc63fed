// Starting quarn as a user does.
#include <gtest/gtest.h>

#include "quarn_run.h"

using namespace qn::e2e;

TEST(Startup, WithoutTheScreenModuleTheEngineCannotStart) {
  Invocation r;
  r.program = install_without({"libqnscreen.so"});
  r.input = "FIN\n";
  Result res = run(r);
  // The exact text and a nonzero status are both required, so a run that prints the message but
  // reports success fails.
  EXPECT_NE(res.out.find("Cannot find either qrnscr okexit or root\nFatal QUARN exit.\n"), std::string::npos)
      << res.out;
  EXPECT_NE(res.status, 0);
}
