// Growth of RECDES and HEADCM, and the large-block list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/core_memory.h"

using namespace qn;

// Checks how the RECDES and HEADCM blocks change size and how the list of large blocks hands out,
// takes back and reuses memory. Routines are fetched by name and called through their declared
// signatures, with arguments passed by address. The helpers capture console text as well, because
// a refused size announces itself there, and for RESZREC that text is the only sign besides the
// unchanged size. Each fixture test gets its own host, but steps inside one test build on the
// sizes left by the steps before.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

uint32_t block_bytes(Blk b) { return mem::size(fpsel(block_far(b))); }

// Runs f and returns what it wrote on the console (pop-ups included).
template <typename F>
std::string console(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

std::string reszrec(int16_t n) {
  return console([&] { CORE(RESZREC)(&n); });
}

// rc starts at -1, so a routine that never stored its result cannot pass for a success, which is
// 0.
int32_t reszheadcm(int32_t n, std::string* out = nullptr) {
  int32_t rc = -1;
  std::string text = console([&] { CORE(RESZHEADCM)(&n, &rc); });
  if (out) *out = text;
  return rc;
}

bool all_zero(farptr fp, uint32_t len) {
  const uint8_t* p = mem::at(fp, len);
  return std::all_of(p, p + len, [](uint8_t c) { return c == 0; });
}

struct HugeBlocks : ::testing::Test {
  test::Host host;
  void SetUp() override { ASSERT_EQ(host.docomminit(1), 0); }
};

const char kFieldsExceeded[] = " Number of fields exceeded...\n";
const char kNoCrtMemory[] = " Can Not Allocate Crt Memory Of That Size\n";

}  // namespace

// Sizes are 56 bytes plus 72 for each descriptor, so 25 give 1856. Growth adds 25 spare
// descriptors: 26 gives 51, and 3070 would give 3095 but stops at 3072. The order of the cases
// matters, since 40 needs no growth only because 26 came before it.
TEST_F(HugeBlocks, RecdesGrowsByFieldCount) {
  struct Case {
    int16_t fields;
    uint32_t bytes;      // RECDES afterwards
    const char* popup;   // console text, "" for none
  } cases[] = {
      {25, 1856, ""},                // the first 25 descriptors are there from the start
      {26, 51 * 72 + 56, ""},        // room for 25 more than asked
      {40, 51 * 72 + 56, ""},        // covered already
      {900, 65536 + 1120, ""},       // 925 descriptors: one whole unit and 1120 bytes more
      {3070, 221240, ""},            // capped at 3072 descriptors, the block's full size
      {3072, 221240, ""},
      {3073, 221240, kFieldsExceeded},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reszrec(c.fields), c.popup) << c.fields;
    EXPECT_EQ(block_bytes(Blk::RECDES), c.bytes) << c.fields;
  }
}

TEST_F(HugeBlocks, RecdesThatCannotGrowKeepsItsCapacity) {
  // The forced failure is used up by the next call, so the same request succeeds afterwards
  // without any reset here.
  mem::fail_after(1);
  EXPECT_EQ(reszrec(26), kFieldsExceeded);
  EXPECT_EQ(block_bytes(Blk::RECDES), 1856u);
  EXPECT_EQ(reszrec(26), "") << "the next call tries again";
  EXPECT_EQ(block_bytes(Blk::RECDES), 51u * 72 + 56);
}

TEST_F(HugeBlocks, HeadcmGrowsAndShrinksByUnits) {
  farptr head = block_far(Blk::HEADCM);
  EXPECT_EQ(reszheadcm(3), 0);
  EXPECT_EQ(block_bytes(Blk::HEADCM), 3 * mem::kUnit);
  EXPECT_TRUE(all_zero(mem::add(head, mem::kUnit), 2 * mem::kUnit));
  // The mark sits in the last of the three units, so the growth to five must extend the block
  // without clearing what it already holds.
  std::memset(mem::at(mem::add(head, 2 * mem::kUnit), 100), 0x5A, 100);

  int32_t rc = -1, add = 2;
  CORE(GROWHEADCM)(&add, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(block_bytes(Blk::HEADCM), 5 * mem::kUnit);
  EXPECT_EQ(*mem::at(mem::add(head, 2 * mem::kUnit), 1), 0x5A) << "units already there keep their bytes";

  EXPECT_EQ(reszheadcm(1), 0);
  EXPECT_EQ(block_bytes(Blk::HEADCM), mem::kUnit);
  add = 1;
  CORE(GROWHEADCM)(&add, &rc);
  EXPECT_EQ(block_bytes(Blk::HEADCM), 2 * mem::kUnit) << "growth counts from the current units";

  int32_t max = 0;
  CORE(MAXHEADCMSZ)(&max);
  EXPECT_EQ(max, 1048576);
  CORE(SIZEHEADCM)();
  EXPECT_EQ(reszheadcm(16), 0);
  EXPECT_EQ(block_bytes(Blk::HEADCM), 16 * mem::kUnit);
}

TEST_F(HugeBlocks, HeadcmRefusesCountsItCannotHold) {
  // 17 is one more than the 16 units HEADCM can have; zero and negative counts get the same
  // message and leave the single starting unit.
  for (int32_t n : {17, 0, -3}) {
    std::string out;
    EXPECT_NE(reszheadcm(n, &out), 0) << n;
    EXPECT_EQ(out, kNoCrtMemory) << n;
    EXPECT_EQ(block_bytes(Blk::HEADCM), mem::kUnit) << n;
  }
  mem::fail_after(1);
  std::string out;
  // A failed allocation is pinned to code 8, while the bad counts above need only give something
  // other than 0.
  EXPECT_EQ(reszheadcm(4, &out), 8);
  EXPECT_EQ(out, kNoCrtMemory);
  EXPECT_EQ(block_bytes(Blk::HEADCM), mem::kUnit);
  int32_t rc = -1, add = 1;
  CORE(GROWHEADCM)(&add, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(block_bytes(Blk::HEADCM), 2 * mem::kUnit) << "the failed call left the size as it was";
}

TEST(HugeBlocksGlobalMemory, HeadcmUnitsAreZeroedWhenTheBlockIsThereAlready) {
  // With global memory HEADCM has its 16 units from the start and a resize
  // does nothing, so only the zeroing makes a grown unit clean.
  test::Host host;
  ASSERT_EQ(host.docomminit(0), 0);
  farptr head = block_far(Blk::HEADCM);
  // Units 1 and 3 are dirtied beforehand: a resize to 3 must clear units 1 and 2 but stop short of
  // unit 3.
  std::memset(mem::at(mem::add(head, mem::kUnit), mem::kUnit), 0x33, mem::kUnit);
  std::memset(mem::at(mem::add(head, 3 * mem::kUnit), 10), 0x44, 10);
  EXPECT_EQ(reszheadcm(3), 0);
  EXPECT_TRUE(all_zero(mem::add(head, mem::kUnit), 2 * mem::kUnit));
  EXPECT_EQ(*mem::at(mem::add(head, 3 * mem::kUnit), 1), 0x44) << "units beyond the new size are left alone";
  std::string out;
  EXPECT_NE(reszheadcm(17, &out), 0);
  EXPECT_EQ(out, kNoCrtMemory);
}

TEST_F(HugeBlocks, BigBlocksAreReusedZeroed) {
  uint32_t a = CORE(_BIG_ALLOC)();
  uint32_t b = CORE(_BIG_ALLOC)();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  ASSERT_NE(mem::ptr(a, 54000), nullptr);
  // Filling the block with 0xEE makes the later zero check meaningful, since the same memory comes
  // back through c.
  std::memset(mem::at(a, 54000), 0xEE, 54000);

  EXPECT_EQ(CORE(_BIG_FREE)(a), 1);
  EXPECT_EQ(CORE(_BIG_FREE)(0), 0);
  EXPECT_EQ(CORE(_BIG_FREE)(mem::add(a, 16)), 0) << "only a block's start names it";
  uint32_t c = CORE(_BIG_ALLOC)();
  EXPECT_EQ(c, a) << "the freed block comes back";
  EXPECT_TRUE(all_zero(c, 54000));

  // A block given back is reused only for a request it can hold.
  EXPECT_EQ(CORE(_BIG_FREE)(b), 1);
  // 1000 * 100 is 100000 bytes, too many for the freed 54000-byte block b, which therefore stays
  // on the list until the 100-byte request takes it.
  uint32_t large = CORE(_BIG_CALLOC)(1000, 100);
  ASSERT_NE(large, 0u);
  EXPECT_NE(large, b);
  EXPECT_NE(mem::ptr(large, 100000), nullptr);
  uint32_t small = CORE(_BIG_CALLOC)(10, 10);
  EXPECT_EQ(small, b);
  EXPECT_EQ(CORE(_BIG_CALLOC)(0, 10), 0u);

  EXPECT_EQ(CORE(_BIG_FREEALL)(), 0);
  // a and b are in use again here under the names c and small, so this covers blocks in use, not
  // just ones given back.
  for (uint32_t fp : {a, b, large}) EXPECT_FALSE(mem::valid(fpsel(fp)));
  EXPECT_EQ(CORE(_BIG_FREE)(a), 0) << "the list is empty";
}
