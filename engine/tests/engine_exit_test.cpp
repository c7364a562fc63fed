// How the engine ends: the orderly end OKEXIT and the fatal end BDEXIT with
// its report, both unwinding to the main program as qn::EngineExit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/wenvir.h"
#include "qn/commons.h"
#include "qn/exit.h"
#include "qn/msgbox.h"

using namespace qn;

namespace {

// SetUp keeps an order: docomminit first has QNHOST build the COMMON blocks, then QNCORE is given
// their table, so that both modules and this test's accessors work on the same storage. The boxes
// are cleared last, so that the counts in the tests cover just what the end under test shows.
struct Exits : ::testing::Test {
  test::Host host;
  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    ui::clear_boxes();
  }

  // Runs an end; what it printed and how it unwound.
  struct Ended {
    std::string out;
    bool unwound = false;
    // The status -1 is a placeholder that the orderly end's 0 cannot be mistaken for; a test reads
    // it as a result only once unwound is true.
    EngineExit how{-1, false};
  };
  template <typename F>
  Ended end(F f) {
    Ended e;
    testing::internal::CaptureStdout();
    try {
      f();
    } catch (const EngineExit& x) {
      e.unwound = true;
      e.how = x;
    }
    e.out = testing::internal::GetCapturedStdout();
    return e;
  }
};

TEST_F(Exits, OkexitEndsInOrderWithoutAReport) {
  Ended e = end([] { test::core_fn<void()>("OKEXIT")(); });
  ASSERT_TRUE(e.unwound);
  EXPECT_EQ(e.how.status, 0);
  EXPECT_FALSE(e.how.fatal);
  EXPECT_EQ(e.out.find("Critical"), std::string::npos) << e.out;
  EXPECT_TRUE(ui::boxes().empty());
  EXPECT_EQ(wenvir::STOP.get(), 1) << "the message pump is asked to stop";
}

TEST_F(Exits, BdexitShowsTheBoxWritesTheReportAndEndsFatally) {
  Ended e = end([] { test::core_fn<int16_t()>("BDEXIT")(); });
  ASSERT_TRUE(e.unwound);
  EXPECT_NE(e.how.status, 0);
  EXPECT_TRUE(e.how.fatal);
  EXPECT_NE(e.out.find("\nCritical QUARN error !\n"), std::string::npos) << e.out;
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Quarn has experienced a fatal error.");
  EXPECT_EQ(ui::boxes()[0].caption, "Quarn Error");
  EXPECT_TRUE(ui::boxes()[0].style & ui::MB_SYSTEMMODAL);

  // Once the end has unwound, a later fatal error ends the engine again.
  ui::clear_boxes();
  // The box list was emptied just before, so a size of 1 below means this second end showed its
  // own box rather than being swallowed as a repeat.
  Ended again = end([] { test::core_fn<int16_t()>("BDEXIT")(); });
  EXPECT_TRUE(again.unwound);
  EXPECT_EQ(ui::boxes().size(), 1u);
  EXPECT_NE(again.out.find("Critical QUARN error !"), std::string::npos) << again.out;
}

TEST_F(Exits, AQuititCommandLineEndsWithoutTheReport) {
  // Six bytes are copied without a NUL; whatever follows them in the command line stays as
  // start-up left it.
  std::memcpy(currnt::COMMAND_LINE.ptr(), "QUITIT", 6);
  int16_t v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  Ended e = end([&v] {
    test::core_fn<void(const int16_t*, const int16_t*, const int16_t*, const int16_t*, const int16_t*,
                       const int16_t*, const int16_t*, const int16_t*, const int16_t*, const int16_t*)>("BDEXIT2")(
        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  });
  EXPECT_TRUE(e.unwound);
  EXPECT_EQ(e.out.find("Critical"), std::string::npos) << e.out;
}

TEST_F(Exits, TheHostsExitReachesTheFatalEnd) {
  // The call goes in through QNHOST's export, yet the report it must produce is the one BDEXIT
  // writes.
  Ended e = end([this] { host.fn<void(int16_t)>("_EXIT")(3); });
  ASSERT_TRUE(e.unwound);
  EXPECT_TRUE(e.how.fatal);
  EXPECT_NE(e.out.find("Critical QUARN error !"), std::string::npos) << e.out;
}

}  // namespace
