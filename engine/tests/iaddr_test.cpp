// Integer addresses: the selector table behind them, its limits and the
// fatal ends of a conversion that names nothing.
#include <gtest/gtest.h>

#include "host_loader.h"
#include "qn/exit.h"

using namespace qn;

namespace {

// Turns far pointers into integer addresses and back through the engine's exported routines, and
// checks where the conversion ends the process. An integer address has a table index in its upper
// 16 bits and the offset in its lower 16. The fixture starts the host first and then looks the
// routines up by name; iaddr and seg_convert add segments to the table, and iaddr24 reads it. A
// fatal end arrives as an EngineExit exception, which the tests catch to see its fatal flag.
struct IntegerAddresses : ::testing::Test {
  test::Host host;
  uint32_t (*iaddr)(uint32_t) = nullptr;
  int16_t (*seg_convert)(uint16_t) = nullptr;
  void (*iaddr24)(const uint32_t*, uint32_t*) = nullptr;
  uint32_t (*from32)(uint32_t, uint32_t) = nullptr;
  int32_t (*check)(uint32_t) = nullptr;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    iaddr = test::core_fn<uint32_t(uint32_t)>("IADDR");
    seg_convert = test::core_fn<int16_t(uint16_t)>("SEG_CONVERT");
    iaddr24 = test::core_fn<void(const uint32_t*, uint32_t*)>("IADDR24");
    from32 = test::core_fn<uint32_t(uint32_t, uint32_t)>("_IADDR_FROM32");
    check = test::core_fn<int32_t(uint32_t)>("_IADDR_CHECK");
  }

  // The fatal end an integer-address conversion takes, as the process sees it.
  bool ends_fatally(uint32_t ia) {
    uint32_t fp = 0;
    // Keeps the text of a fatal end out of the test output. The exception is caught inside, so the
    // capture is released on both paths.
    testing::internal::CaptureStdout();
    bool fatal = false;
    try {
      iaddr24(&ia, &fp);
    } catch (const EngineExit& e) {
      fatal = e.fatal;
    }
    testing::internal::GetCapturedStdout();
    return fatal;
  }
};

}  // namespace

TEST_F(IntegerAddresses, OneIndexPerSegmentAndBackAgain) {
  uint16_t a = mem::alloc(100), b = mem::alloc(100);
  uint32_t ia1 = iaddr(mkfp(a, 10)), ia2 = iaddr(mkfp(a, 90)), ib = iaddr(mkfp(b, 0));
  EXPECT_EQ(ia1 >> 16, ia2 >> 16) << "the same segment keeps its index";
  EXPECT_EQ(ib >> 16, (ia1 >> 16) + 1) << "a new segment is appended";
  EXPECT_EQ(ia1 & 0xFFFF, 10u);
  uint32_t fp = 0;
  iaddr24(&ia2, &fp);
  EXPECT_EQ(fp, mkfp(a, 90));
}

TEST_F(IntegerAddresses, AnIndexAtOrPastTheCountIsFatal) {
  uint32_t last = iaddr(mkfp(mem::alloc(16), 0));
  // The segment just added has the highest index, so one more is the count and also the first
  // index that names nothing.
  uint32_t count = (last >> 16) + 1;
  EXPECT_FALSE(ends_fatally(last));
  EXPECT_TRUE(ends_fatally(count << 16));
  EXPECT_TRUE(ends_fatally(0xFFFF0000u));
  // Done by hand because ends_fatally covers only the way back, from integer address to far
  // pointer.
  testing::internal::CaptureStdout();
  bool fatal = false;
  try {
    iaddr(mkfp(0, 5));
  } catch (const EngineExit& e) {
    fatal = e.fatal;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fatal) << "a null selector is fatal";
}

TEST_F(IntegerAddresses, AFullTableRefusesNewSegmentsAndTheirAddressesNameNothing) {
  std::vector<uint16_t> sels;
  int16_t index = 0;
  while (true) {
    uint16_t s = mem::alloc(16);
    ASSERT_NE(s, 0);
    index = seg_convert(s);
    if (index < 0) break;
    sels.push_back(s);
    // Ends the test if the table takes 300 segments without ever refusing one.
    ASSERT_LT(sels.size(), 300u);
  }
  EXPECT_EQ(index, -1);
  uint16_t extra = mem::alloc(16);
  uint32_t ia = iaddr(mkfp(extra, 7));
  // The refused index -1 becomes 0xFFFF in the upper half, and the offset 7 is kept in the lower.
  EXPECT_EQ(ia, 0xFFFF0007u);
  EXPECT_TRUE(ends_fatally(ia)) << "the refused address converts back only to a fatal end";
  EXPECT_GE(seg_convert(sels.front()), 1) << "known segments still convert";
}

TEST(IntegerAddressCheck, FindsTheLastEntryNotAboveAValue) {
  // A fresh table (no COMMON blocks registered): the first two segments
  // given linear values take indices 1 and 2.
  auto* from32 = test::core_fn<uint32_t(uint32_t, uint32_t)>("_IADDR_FROM32");
  auto* check = test::core_fn<int32_t(uint32_t)>("_IADDR_CHECK");
  EXPECT_EQ(from32(mkfp(mem::alloc(16), 0), 1000) >> 16, 1u);
  EXPECT_EQ(from32(mkfp(mem::alloc(16), 0), 2000) >> 16, 2u);
  struct Case {
    uint32_t value;
    // 500 lies below both entries and gives 0, while 1500 falls between them and gives 1. From
    // 2000 on the last entry would be the match, and the answer is -1 instead of 2.
    int32_t index;
  } cases[] = {{500, 0}, {1000, 1}, {1500, 1}, {2000, -1}, {2500, -1}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(check(c.value), c.index) << c.value;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "IADDR_CHECK... 2 entries in iaddr_table\n");
  }
}
