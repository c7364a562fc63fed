// What a run of quarn maps: a console-only session loads neither the
// drawing library nor the font library, which are loaded by name only
// when something is drawn in pixels or printed.
#include <gtest/gtest.h>

#include "quarn_run.h"

using namespace qn::e2e;

TEST(Libraries, AConsoleOnlyRunMapsNoDrawingLibrary) {
  Invocation r;
  r.input = "FIN\n";
  // The dynamic loader lists every library it opens, at start and later.
  r.env = {"LD_DEBUG=files"};
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out;
  EXPECT_NE(res.out.find(">>FIN"), std::string::npos) << res.out;
  ASSERT_NE(res.err.find("libqnplatform.so"), std::string::npos) << "the loader's list was not given";
  EXPECT_EQ(res.err.find("libcairo"), std::string::npos);
  EXPECT_EQ(res.err.find("libfontconfig"), std::string::npos);
}
