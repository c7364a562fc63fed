// The CORE pool as the engine libraries see it: QNHOST allocates the
// COMMON blocks with the 32-bit memory services (so CORE really grows),
// QNCORE is loaded by name, and its routines are called by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/core.h"
#include "qn/bytes.h"
#include "qn/core_memory.h"
#include "qn/exit.h"
#include "qn/iaddr.h"

using namespace qn;

// Exercises the CORE pool, which serves blocks in granules of 32 bytes out of up to 32 units of 64
// KB and marks used granules in a bitmap. A core offset holds the unit in its upper 16 bits and
// the byte within the unit in its lower 16; the helpers turn it into a far pointer when a test has
// to touch the memory. Each test starts on a new host with no unit in the pool, and the expected
// offsets rely on first fit, so adding or moving an allocation shifts those after it.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

// 32 units of 65536 bytes; the counts of used and left bytes add up to this even while the pool
// has no unit.
constexpr int32_t kPool = 2097152;

struct Got {
  int32_t where;
  int32_t rc;
};

// Fits any routine with GETCOR's signature, which is why the integer-address forms go through it
// too. Both outputs start at -1, so one that is left unwritten shows up.
Got call(const char* routine, int32_t size) {
  int32_t where = -1, rc = -1;
  test::core_fn<decltype(GETCOR)>(routine)(&size, &where, &rc);
  return {where, rc};
}
Got getcor(int32_t size) { return call("GETCOR", size); }
Got hgetcor(int32_t size) { return call("HGETCOR", size); }

// FRECOR writes to the offset it is given. Here that is the local parameter, so a caller sees the
// cleared or kept value only through left_offset.
int32_t frecor(int32_t size, int32_t offset, int32_t* left_offset = nullptr) {
  int32_t rc = -1;
  CORE(FRECOR)(&size, &offset, &rc);
  if (left_offset) *left_offset = offset;
  return rc;
}
int32_t hfrecor(int32_t size, int32_t offset) {
  int32_t rc = -1;
  CORE(HFRECOR)(&size, &offset, &rc);
  return rc;
}

struct Counts {
  int32_t used, left;
};
Counts counts() {
  Counts c{};
  CORE(CHKCOR)(&c.used, &c.left);
  return c;
}

uint16_t core_sel() { return fpsel(block_far(Blk::CORE)); }

// The pool's state is reached through the module's exported symbol; the 16-bit word at byte 2 is
// the number of units.
uint8_t* core_state() { return static_cast<uint8_t*>(mod::sym(mod::load("QNCORE"), "_S_CORE")); }
int16_t pool_units() { return ld<int16_t>(core_state() + 2); }

// Far pointer of a core offset: CORE's unit selector stepped by the unit.
farptr far_of(int32_t co) {
  // For example 0x00010020 becomes the selector one kSelStep after CORE's own, with offset 0x20.
  // Adding 1 to the selector instead would not reach the next unit.
  return mkfp(static_cast<uint16_t>(core_sel() + (uint32_t(co) >> 16) * mem::kSelStep),
              static_cast<uint16_t>(co & 0xFFFF));
}
// Position of a core offset counted from CORE's first byte.
int64_t linear(int32_t co) { return int64_t(uint32_t(co) >> 16) * mem::kUnit + (co & 0xFFFF); }

// 8192 bytes are 65536 bits, one for each 32-byte granule of the full pool. A unit takes 256 bytes
// of the map, and the highest bit of a byte is its first granule.
const uint8_t* bitmap() { return mem::at(core::BITMAP_POINTER.get(), 8192); }

struct Core : ::testing::Test {
  test::Host host;
  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    ASSERT_EQ(pool_units(), 0) << "the pool starts without a unit";
  }
};

}  // namespace

TEST_F(Core, FirstBlocksStartAtGranuleOneOfUnitZero) {
  EXPECT_EQ(mem::size(core_sel()), 8192u) << "CORE is its first piece until the pool needs a unit";
  Got a = getcor(1);
  // Offset 0 is never handed out because granule 0 of the unit is reserved, so a returned 0 can
  // stand for no block.
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.where, 32);
  EXPECT_EQ(counts().used, 32);
  EXPECT_EQ(getcor(1).where, 64);
  EXPECT_EQ(counts().used, 64);
  EXPECT_EQ(counts().left, kPool - 64);
  EXPECT_EQ(pool_units(), 1);
  EXPECT_EQ(mem::size(core_sel()), mem::kUnit) << "the first unit is CORE's first 64 KB";
  // The bitmap pointer in CORE's first bytes survives; the rest of unit 0
  // reads as zero.
  EXPECT_NE(core::BITMAP_POINTER.get(), 0u);
  const uint8_t* unit0 = mem::at(mkfp(core_sel(), 0), mem::kUnit);
  // The check starts at 8192, where CORE's first piece ended, and so looks only at bytes that came
  // with the growth to a whole unit.
  for (uint32_t i = 8192; i < mem::kUnit; i += 997) EXPECT_EQ(unit0[i], 0) << i;
  EXPECT_EQ(bitmap()[0], 0xE0) << "granule 0 reserved, granules 1 and 2 in use";
}

TEST_F(Core, BlockSizesAtAndAroundTheLimits) {
  struct Case {
    int32_t size;
    int32_t rc;
    int32_t used;  // bytes counted while the block is held
  } cases[] = {
      {1, 0, 32}, {32, 0, 32}, {33, 0, 64}, {65504, 0, 65504}, {65505, 1, 0}, {0, 1, 0}, {-1, 1, 0},
  };
  // 65504 is a unit less its reserved granule, 65536 - 32, and so the largest ordinary block. Each
  // block is freed before the next case, which keeps the expected offset at 32.
  for (const Case& c : cases) {
    Got g = getcor(c.size);
    EXPECT_EQ(g.rc, c.rc) << c.size;
    EXPECT_EQ(counts().used, c.used) << c.size;
    if (g.rc == 0) {
      EXPECT_EQ(g.where, 32) << "first fit after every release";
      EXPECT_NE(mem::ptr(far_of(g.where), uint32_t(c.size)), nullptr) << c.size;
      EXPECT_EQ(frecor(c.size, g.where), 0);
    } else {
      EXPECT_EQ(g.where, 0) << c.size;
    }
    EXPECT_EQ(counts().used, 0);
    EXPECT_EQ(counts().left, kPool);
  }
}

TEST_F(Core, AnOrdinaryBlockNeverSpansTwoUnits) {
  // The first block ends at 40032, leaving 25504 bytes in unit 0: too few for another 40000 but
  // enough for 20000. Byte 256 of the bitmap, checked below, is where unit 1 begins.
  Got a = getcor(40000), b = getcor(40000), c = getcor(20000);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  ASSERT_EQ(c.rc, 0);
  EXPECT_EQ(a.where, 0x00000020);
  EXPECT_EQ(b.where, 0x00010020) << "the second cannot share unit 0";
  EXPECT_EQ(c.where, 32 + 40000) << "a smaller one still fits behind the first";
  EXPECT_EQ(pool_units(), 2);
  EXPECT_EQ(mem::size(core_sel()), 2 * mem::kUnit);
  // Every unit's first granule stays reserved.
  EXPECT_EQ(bitmap()[256] & 0x80, 0x80);
}

TEST_F(Core, ThePoolStopsAtThirtyTwoUnits) {
  for (int u = 0; u < 32; ++u) {
    Got g = getcor(65504);
    ASSERT_EQ(g.rc, 0) << u;
    EXPECT_EQ(g.where, (u << 16) | 32);
  }
  EXPECT_EQ(pool_units(), 32);
  EXPECT_EQ(mem::size(core_sel()), uint32_t(kPool));
  EXPECT_EQ(getcor(1).rc, 1);
  EXPECT_EQ(hgetcor(65536).rc, 1);
  // This is 1024 bytes short of kPool, and those are the 32 reserved granules, so even a request
  // for one byte fails.
  EXPECT_EQ(counts().used, 32 * 65504);
  // A freed block is found again.
  EXPECT_EQ(frecor(65504, (7 << 16) | 32), 0);
  EXPECT_EQ(getcor(100).where, (7 << 16) | 32);
}

TEST_F(Core, FreeingChecksSizeAndOffset) {
  Got held = getcor(100);
  ASSERT_EQ(held.rc, 0);
  ASSERT_EQ(getcor(40000).rc, 0);
  // This second large block forces a unit 1 into the pool, so that the case with its reserved
  // granule is refused for the granule and not for a missing unit.
  ASSERT_EQ(getcor(40000).rc, 0);
  ASSERT_EQ(pool_units(), 2);
  const int32_t used = counts().used;
  struct Case {
    const char* what;
    int32_t size, offset;
  } refused[] = {
      {"size 0", 0, held.where},
      {"size above 65504", 65505, held.where},
      {"null offset", 100, 0},
      {"unit 32", 100, 32 << 16 | 32},
      {"a unit not in the pool", 100, 5 << 16 | 32},
      {"a unit's reserved first granule", 100, 1 << 16},
      {"a block running past its unit", 64, 0xFFE0},
  };
  // In the last case the block would run from 65504 to 65568, past the unit's end at 65536. A
  // refusal must leave both the offset and the counts alone.
  for (const Case& c : refused) {
    int32_t left = -1;
    EXPECT_EQ(frecor(c.size, c.offset, &left), 1) << c.what;
    EXPECT_EQ(left, c.offset) << c.what << ": the offset stays";
    EXPECT_EQ(counts().used, used) << c.what;
  }
  int32_t left = -1;
  EXPECT_EQ(frecor(100, held.where, &left), 0);
  EXPECT_EQ(left, 0) << "the caller's offset is cleared";
  // The 100 bytes occupied four granules, so 128 come back.
  EXPECT_EQ(counts().used, used - 128);
}

TEST_F(Core, SecondNamesServeTheSameOperations) {
  int32_t size = 10, co = 0, rc = -1;
  CORE(PNTGET)(&size, &co, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(co, 32);
  CORE(PNTFRE)(&size, &co, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(co, 0);
  EXPECT_EQ(counts().used, 0);
}

TEST_F(Core, IntegerAddressFormsAddTheOffsetToCoresFirstIndex) {
  const uint32_t base = CORE(IADDR)(mkfp(core_sel(), 0));
  for (const char* get : {"YGETCR", "CGETCR", "IGETCR", "MGETCR", "PGETCR"}) {
    Got a = call(get, 40000);
    ASSERT_EQ(a.rc, 0) << get;
    // The offset in unit 0 or 1, wherever first fit put it.
    uint32_t co = uint32_t(a.where) - base;
    // Taking base off the integer address leaves the plain core offset, which far_of can then
    // compare with what IADDR24 makes of the whole address.
    EXPECT_LT(co >> 16, 2u) << get;
    uint32_t ia = uint32_t(a.where), fp = 0;
    CORE(IADDR24)(&ia, &fp);
    EXPECT_EQ(fp, far_of(int32_t(co))) << get;
    // The matching free clears the address.
    int32_t size = 40000, where = a.where, rc = -1;
    // Replacing three letters from position 1 turns YGETCR into YFRECR, and likewise for the other
    // four names.
    std::string fre = std::string(get).replace(1, 3, "FRE");
    test::core_fn<decltype(YFRECR)>(fre.c_str())(&size, &where, &rc);
    EXPECT_EQ(rc, 0) << fre;
    EXPECT_EQ(where, 0) << fre;
  }
  EXPECT_EQ(counts().used, 0);
  int32_t size = 10, zero = 0, rc = -1;
  CORE(YFRECR)(&size, &zero, &rc);
  EXPECT_EQ(rc, 1) << "an integer address of 0 is no block";
  // The unit-1 block of a pair lands on CORE's second registered index.
  Got a = call("YGETCR", 40000), b = call("YGETCR", 40000);
  EXPECT_EQ(uint32_t(a.where), base + 32);
  EXPECT_EQ(uint32_t(b.where), base + 0x10020);
  // The upper 16 bits of an integer address are an index; the one after base's must lead to the
  // selector of unit 1.
  EXPECT_EQ(CORE(IADDR_CONVERT)(static_cast<uint16_t>((base >> 16) + 1)), core_sel() + mem::kSelStep);
}

TEST_F(Core, FarPointerBlocksAreZeroFilledAndTheirFailuresFatal) {
  Got dirty = getcor(500);
  // Leaves 0xAA in the granules that first fit will hand out next, so the zero check in the loop
  // can fail if filling is skipped.
  std::memset(mem::at(far_of(dirty.where), 500), 0xAA, 500);
  ASSERT_EQ(frecor(500, dirty.where), 0);
  for (const char* get : {"PCGETCOR", "GETCRS"}) {
    int16_t size = 500;
    uint32_t fp = 0;
    int32_t rc = -1;
    test::core_fn<decltype(PCGETCOR)>(get)(&size, &fp, &rc);
    ASSERT_EQ(rc, 0) << get;
    EXPECT_EQ(fp, far_of(32)) << get;
    const uint8_t* p = mem::at(fp, 500);
    EXPECT_EQ(std::count(p, p + 500, 0), 500) << get;
    std::memset(mem::at(fp, 500), 0x55, 500);
    // The third letter tells the pairs apart: PCGETCOR has G there and goes with PCFRECOR, GETCRS
    // has T and goes with FRECRS.
    test::core_fn<decltype(PCFRECOR)>(get[2] == 'G' ? "PCFRECOR" : "FRECRS")(&size, &fp, &rc);
    EXPECT_EQ(rc, 0);
    // p can still be read after the free because the unit remains part of CORE.
    EXPECT_EQ(std::count(p, p + 500, 0), 500) << "freed blocks are zeroed first";
    EXPECT_EQ(counts().used, 0);
  }
  // Sizes are 16-bit words read as unsigned.
  int16_t big = static_cast<int16_t>(40000);
  uint32_t fp = 0;
  int32_t rc = -1;
  // As a signed word the size is -25536; the count of 40000 below shows that it was not taken as
  // negative.
  CORE(PCGETCOR)(&big, &fp, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(counts().used, 40000);

  testing::internal::CaptureStdout();
  int16_t none = 0;
  // GETCOR answers a size of 0 with rc 1, but this form ends in EngineExit, so its callers cannot
  // carry on after a failure.
  EXPECT_THROW(CORE(PCGETCOR)(&none, &fp, &rc), EngineExit);
  // A far pointer outside CORE is refused before anything is written.
  uint32_t other = block_far(Blk::CURRNT);
  constexpr uint32_t kMarked = 16;
  // The pattern shows whether the refused free zeroed the foreign block, as a successful one
  // zeroes its memory.
  std::memset(block_ptr(Blk::CURRNT, 0, kMarked), 0x77, kMarked);
  int16_t sixteen = 16;
  EXPECT_THROW(CORE(PCFRECOR)(&sixteen, &other, &rc), EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("206"), std::string::npos) << out;
  EXPECT_EQ(block_ptr(Blk::CURRNT, 0, kMarked)[kMarked - 1], 0x77);
}

TEST_F(Core, HugeBlocksMaySpanUnits) {
  Got h = hgetcor(100000);
  ASSERT_EQ(h.rc, 0);
  EXPECT_EQ(h.where, 32) << "it starts in unit 0 and runs into unit 1";
  EXPECT_EQ(pool_units(), 2);
  EXPECT_EQ(counts().used, 100000) << "huge blocks count their exact size";
  EXPECT_NE(mem::ptr(far_of(h.where), 100000), nullptr);
  // The reserved marks are back after the call: ordinary blocks go after it.
  Got after = getcor(1);
  // The huge block ends at 32 + 100000 = 100032, already a multiple of 32, so the next block
  // starts at byte 34496 of unit 1.
  EXPECT_EQ(after.where, (1 << 16) | ((32 + 100000 + 31) / 32 * 32 - 65536));
  EXPECT_EQ(hfrecor(100000, h.where), 0);
  EXPECT_EQ(counts().used, 32);
  EXPECT_EQ(getcor(1).where, 32);

  struct Case {
    int32_t size;
  } refused[] = {{65535}, {1048577}, {0}};
  // Huge requests run from 65536 to 1048576 bytes. 65535 is refused even though it is also too big
  // for GETCOR, whose limit is 65504.
  for (const Case& c : refused) {
    Got g = hgetcor(c.size);
    EXPECT_EQ(g.rc, 1) << c.size;
    EXPECT_EQ(g.where, 0) << c.size;
  }
  EXPECT_EQ(hfrecor(100, 0), 1) << "null offset";
  EXPECT_EQ(hfrecor(1048577, 32), 1);
  EXPECT_EQ(hfrecor(1048576, 32), 1) << "a block running past the pool";

  Got biggest = hgetcor(1048576);
  ASSERT_EQ(biggest.rc, 0);
  EXPECT_NE(mem::ptr(far_of(biggest.where), 1048576), nullptr);
}

TEST_F(Core, HugeBlocksStayInsideUnitsThePoolHas) {
  // A pool of one unit with every granule free.
  Got one = getcor(1);
  ASSERT_EQ(frecor(1, one.where), 0);
  ASSERT_EQ(pool_units(), 1);
  // Starting at 32, the 65536 bytes end at 65568, which is 32 bytes into unit 1. Without that unit
  // the end of the block would lie outside CORE.
  Got h = hgetcor(65536);
  ASSERT_EQ(h.rc, 0);
  EXPECT_EQ(h.where, 32);
  EXPECT_EQ(pool_units(), 2) << "the block's last granule lies in unit 1, which is added first";
  EXPECT_NE(mem::ptr(far_of(h.where), 65536), nullptr);
}

TEST_F(Core, TwoLiveHugeBlocksNeverOverlap) {
  Got a = hgetcor(65536);
  Got b = hgetcor(65536);
  Got c = hgetcor(200000);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  ASSERT_EQ(c.rc, 0);
  struct Range {
    int64_t from, to;
  } r[] = {{linear(a.where), linear(a.where) + 65536},
           {linear(b.where), linear(b.where) + 65536},
           {linear(c.where), linear(c.where) + 200000}};
  // The ranges exclude their end, so two blocks that merely touch are accepted.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      EXPECT_TRUE(r[i].to <= r[j].from || r[j].to <= r[i].from) << i << " and " << j;
  // Freeing the first lets an ordinary block use its room again.
  EXPECT_EQ(hfrecor(65536, a.where), 0);
  EXPECT_EQ(getcor(1).where, 32);
}

TEST_F(Core, DebugLinesReportEveryCall) {
  *static_cast<uint8_t*>(mod::sym(mod::load("QNCORE"), "_MEMORY_DEBUG")) = 1;
  testing::internal::CaptureStdout();
  Got a = getcor(1);
  frecor(1, a.where);
  Got h = hgetcor(65536);
  hfrecor(65536, h.where);
  getcor(0);
  std::string out = testing::internal::GetCapturedStdout();
  // Apart from rc the numbers are hexadecimal: 1FFFE0 is the pool of 200000 less one granule of
  // 20. The failing request for 0 bytes is reported as well.
  EXPECT_EQ(out,
            "GETCOR - size: 1   address: 20   rc: 0   used: 20   left: 1FFFE0\n"
            "FRECOR - size: 1   offset: 20   rc: 0   used: 0   left: 200000\n"
            "HGETCOR -> size: 10000    address: 20    rc: 0    used: 10000    left: 1F0000\n"
            "hfrecor -> size: 10000    offset: 20    rc: 0    used: 0    left: 200000\n"
            "GETCOR - size: 0   address: 0   rc: 1   used: 0   left: 200000\n");
}

TEST_F(Core, CoreInfoReportsTheCounts) {
  getcor(100);
  testing::internal::CaptureStdout();
  CORE(COREINFO)();
  std::string out = testing::internal::GetCapturedStdout();
  // 100 bytes count as 128, and 2097152 - 128 leaves 2097024.
  EXPECT_NE(out.find("CORE USED: 128 BYTES, LEFT: 2097024 BYTES"), std::string::npos) << out;
}

TEST_F(Core, SaveAndRestoreLeaveThePoolAsItWas) {
  Got kept = getcor(1000);
  ASSERT_EQ(kept.rc, 0);
  std::vector<uint8_t> map(bitmap(), bitmap() + 8192);
  std::vector<uint8_t> state(core_state(), core_state() + 12);
  CORE(SAVCOR)();
  getcor(40000);
  getcor(40000);
  getcor(40000);
  hgetcor(300000);
  // Makes sure the pool really grew past its one saved unit, otherwise the restore would have
  // nothing to cut back.
  ASSERT_GT(pool_units(), 3);
  CORE(RESCOR)();
  EXPECT_EQ(std::vector<uint8_t>(bitmap(), bitmap() + 8192), map);
  EXPECT_EQ(std::vector<uint8_t>(core_state(), core_state() + 12), state);
  EXPECT_EQ(mem::size(core_sel()), mem::kUnit) << "CORE is cut back to the restored units";
  // The kept block fills 32 granules, so the next free offset is 32 + 1024 = 1056.
  EXPECT_EQ(getcor(10).where, kept.where + 1024) << "the pool hands out what was free at the save";
}

TEST_F(Core, RestoringAnEmptyPoolGoesBackToTheFirstPiece) {
  CORE(SAVCOR)();
  getcor(10);
  getcor(40000);
  CORE(RESCOR)();
  EXPECT_EQ(pool_units(), 0);
  EXPECT_EQ(counts().used, 0);
  EXPECT_EQ(counts().left, kPool);
  EXPECT_EQ(mem::size(core_sel()), 8192u);
  const uint8_t* bm = bitmap();
  // Without a unit every granule is marked used. Adding a unit clears the bits of its granules,
  // which keeps searches inside memory that exists.
  EXPECT_EQ(std::count(bm, bm + 8192, 0xFF), 8192);
  EXPECT_EQ(getcor(1).where, 32);
  // A second restore without a save changes nothing.
  CORE(RESCOR)();
  EXPECT_EQ(pool_units(), 1);
}

TEST_F(Core, UnitCountCanBeSet) {
  // The bounds are inclusive, so 33 and -1 are the nearest counts that must be ignored.
  CORE(_SET_S_CORE_SEGS)(3);
  EXPECT_EQ(pool_units(), 3);
  CORE(_SET_S_CORE_SEGS)(33);
  CORE(_SET_S_CORE_SEGS)(-1);
  EXPECT_EQ(pool_units(), 3) << "counts outside 0..32 are ignored";
  CORE(_SET_S_CORE_SEGS)(0);
  EXPECT_EQ(pool_units(), 0);
}

TEST_F(Core, ReallocatingABlockOfElements) {
  int32_t rc = -1, index = -1, left = -1;
  uint32_t block = 0, cursor = 0;
  // block, cursor and the other outputs are captured by reference and carry over from call to
  // call, while the sizes are fresh copies each time.
  auto corswp = [&](int32_t old_size, int32_t new_size, int32_t element, int32_t base) {
    CORE(_CORSWP)(&block, &old_size, &new_size, &element, &base, &index, &cursor, &left, &rc);
    return rc;
  };
  // A null block with a new size: a fresh zero-filled block.
  ASSERT_EQ(corswp(0, 100, 10, 0), 0);
  ASSERT_NE(block, 0u);
  const uint8_t* p = mem::at(block, 100);
  EXPECT_EQ(std::count(p, p + 100, 0), 100);
  for (int i = 0; i < 100; ++i) mem::at(block, 100)[i] = static_cast<uint8_t>(i + 1);

  struct Refusal {
    int32_t old_size, new_size, element, rc;
  } refusals[] = {{0, 200, 10, 2}, {100, 110, 10, 3}, {100, 119, 10, 3}};
  // Code 2 is for an old size of 0 with a block present, code 3 for growth of less than two
  // elements: 119 - 100 is 19 bytes, and two elements need 20. The block must stay where it is.
  for (const Refusal& r : refusals) {
    uint32_t before = block;
    EXPECT_EQ(corswp(r.old_size, r.new_size, r.element, 0), r.rc) << r.old_size << "->" << r.new_size;
    EXPECT_EQ(block, before);
  }

  // Growing by at least two elements: contents copied, the rest zero, the
  // cursor carried to the same element.
  uint32_t old_block = block;
  cursor = mem::add(block, 35);
  ASSERT_EQ(corswp(100, 200, 10, 2), 0);
  EXPECT_NE(block, old_block);
  const uint8_t* q = mem::at(block, 200);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i + 1) << i;
  EXPECT_EQ(std::count(q + 100, q + 200, 0), 100);
  EXPECT_EQ(index, 4) << "35 bytes in = element 4, rounded up";
  // The new cursor is base 2 plus 4 elements of 10 bytes, 42 in all, and 200 - 42 leaves the 158
  // bytes checked next.
  EXPECT_EQ(cursor, mem::add(block, 42));
  EXPECT_EQ(left, 158);
  // 200 bytes take seven granules, 224 bytes; a leaked old block would add another 128.
  EXPECT_EQ(counts().used, 224) << "the old block was freed";

  // A new size of 0 frees the block.
  ASSERT_EQ(corswp(200, 0, 10, 0), 0);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(counts().used, 0);

  // The outputs may share one scratch location.
  block = 0;
  int32_t scratch = 0;
  int32_t old_size = 0, new_size = 64, element = 8, base = 0;
  CORE(_CORSWP)(&block, &old_size, &new_size, &element, &base, &scratch, reinterpret_cast<uint32_t*>(&scratch),
                &scratch, &rc);
  EXPECT_EQ(rc, 0);
  // 64 is the room left in the new block, so of the three outputs sharing this location that one
  // has to be stored last.
  EXPECT_EQ(scratch, 64);
}

TEST_F(Core, ReallocationFailsWhenThePoolIsFull) {
  // Takes the largest ordinary block from each of the 32 units, so not one granule is free for the
  // 64 bytes asked below, and block has to stay null.
  for (int u = 0; u < 32; ++u) ASSERT_EQ(getcor(65504).rc, 0);
  int32_t rc = -1, index = 0, left = 0, old_size = 0, new_size = 64, element = 0, base = 0;
  uint32_t block = 0, cursor = 0;
  CORE(_CORSWP)(&block, &old_size, &new_size, &element, &base, &index, &cursor, &left, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(block, 0u);
}
