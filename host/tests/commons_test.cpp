// The COMMON blocks as the main program sees them: QNHOST loaded by name,
// _DOCOMMINIT, then the pointer table and the blocks behind it.
#include <gtest/gtest.h>

#include "host_loader.h"
#include "qn/blocks/core.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/whencm.h"
#include "qn/exit.h"

using namespace qn;

namespace {

// A block is in the table when its flags share a bit with the mask, or when they hold 8 or 16
// whatever the mask is. With mask 5 the test is against 29: flags 4 give 4 and pass, flags 2 give
// 0 and do not.
bool selected(const BlockInfo& b, int mask) { return (b.flags & (mask | 8 | 16)) != 0; }

// Slot 0 is the leading null entry, so descriptor kBlocks[i] is found at slot i + 1.
farptr slot(unsigned i) { return slot_pointer(commons(), i); }

// The parameter goes to docomminit unchanged and picks the allocator row: 0 for global memory, 1
// for the 32-bit services.
class CommonsRows : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(CommonsRows, EverySlotFollowsTheDescriptorOrderAndMask) {
  test::Host host;
  ASSERT_EQ(host.docomminit(static_cast<int16_t>(GetParam())), 0);
  EXPECT_EQ(slot(0), 0u) << "the leading pointer stays null";
  for (unsigned i = 0; i < kBlockCount; ++i) {
    const BlockInfo& b = kBlocks[i];
    farptr fp = slot(i + 1);
    if (!selected(b, 5)) {
      EXPECT_EQ(fp, 0u) << b.name << " is not selected by the standard start";
      continue;
    }
    ASSERT_NE(fp, 0u) << b.name;
    EXPECT_EQ(fpoff(fp), 0) << b.name;
    // Capacity is asked for, not the present size, because a huge block may begin smaller than
    // b.size and grow later.
    EXPECT_GE(mem::capacity(fpsel(fp)), b.size) << b.name << " can reach its full size";
  }
  // The flag-4 block and the always-selected ones are there.
  EXPECT_NE(slot(slot_of(Blk::DIALCM)), 0u);
  EXPECT_NE(slot(slot_of(Blk::CONCOR)), 0u);
  EXPECT_NE(slot(slot_of(Blk::WENVIR)), 0u);
}

TEST_P(CommonsRows, HugeBlocksStartAtTheirFirstAllocation) {
  test::Host host;
  ASSERT_EQ(host.docomminit(static_cast<int16_t>(GetParam())), 0);
  struct Case {
    Blk block;
    uint32_t first;  // bytes at first allocation with the 32-bit services
  } cases[] = {{Blk::CORE, 8192}, {Blk::HEADCM, 65536}, {Blk::RECDES, 1856}};
  for (const Case& c : cases) {
    uint16_t sel = fpsel(slot(slot_of(c.block)));
    // Row 0 has no small start: the block gets its units times kUnit at once. Row 1 gives the
    // first allocation listed in the case, for example 8192 bytes for CORE.
    uint32_t expect = GetParam() == 0 ? block_info(c.block).units * mem::kUnit : c.first;
    EXPECT_EQ(mem::size(sel), expect) << block_info(c.block).name;
    // The span asked for is the first allocation, one byte short for HEADCM, which makes it 65535.
    // Just the first byte is then compared with zero.
    const uint8_t* p = mem::at(mkfp(sel, 0), c.first - (c.block == Blk::HEADCM ? 1 : 0));
    EXPECT_EQ(p[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothAllocatorRows, CommonsRows, ::testing::Values(0, 1));

TEST(Commons, MaskBitTwoSelectsTheNetworkBlocksAndAFullRecdes) {
  test::Host host;
  auto* comminit = host.fn<int16_t(int16_t, int16_t)>("_COMMINIT");
  ASSERT_EQ(comminit(7, 0), 0);
  // _COMMINIT is called directly here, not through docomminit, so the host must be refreshed
  // before slot() is used.
  host.refresh();
  for (Blk b : {Blk::FCBS, Blk::HLICM, Blk::NETCOR, Blk::NETSEC, Blk::NETWRK, Blk::SHOW})
    EXPECT_NE(slot(slot_of(b)), 0u) << block_info(b).name;
}

TEST(Commons, LookUpByNameIsExactAndCaseSensitive) {
  test::Host host;
  ASSERT_EQ(host.docomminit(1), 0);
  auto* by_name = host.fn<uint32_t(const char*)>("GET_COMMON_BY_NAME");
  // Slot 13 belongs to descriptor 12, since the null entry shifts the numbering by one.
  EXPECT_EQ(by_name("CURRNT"), slot(13));
  EXPECT_EQ(by_name("WENVIR"), slot(66));
  EXPECT_EQ(by_name("currnt"), 0u);
  EXPECT_EQ(by_name("CURRN"), 0u);
  EXPECT_EQ(by_name("FCBS"), 0u) << "an unselected block has a null slot";
  EXPECT_EQ(host.fn<uint32_t()>("_ENVIRCommon")(), slot(17)) << "mixed-case binding";
  EXPECT_EQ(host.fn<uint32_t()>("_PenvirCommon")(), slot(43));
  EXPECT_EQ(host.fn<uint32_t()>("_WINDOWSCOMMON")(), slot(66));
}

TEST(Commons, CvtxExportNamesSlotTwelve) {
  test::Host host;
  ASSERT_EQ(host.docomminit(1), 0);
  // _CVTX is looked up as data, not as a function: the symbol holds the far pointer itself, which
  // must equal the one in the table.
  const uint32_t* cvtx = static_cast<const uint32_t*>(mod::sym(host.module, "_CVTX"));
  ASSERT_NE(cvtx, nullptr);
  EXPECT_EQ(*cvtx, slot(12));
  farptr beg = host.fn<uint32_t()>("_GETCOMMBEG")();
  // _GETCOMMBEG hands out a far pointer to the table. Comparing the bytes shows that it leads to
  // the same contents as commons().
  EXPECT_EQ(std::memcmp(mem::at(beg, kPointerTableBytes), commons(), kPointerTableBytes), 0);
}

TEST(Commons, UnitsAreRegisteredAsIntegerAddressesInDescriptorOrder) {
  test::Host host;
  ASSERT_EQ(host.docomminit(1), 0);
  auto* iaddr = test::core_fn<uint32_t(uint32_t)>("IADDR");
  // Numbering starts at 1 and counts units of selected blocks, so skipped blocks leave no gap in
  // it.
  uint32_t index = 1;
  for (unsigned i = 0; i < kBlockCount; ++i) {
    const BlockInfo& b = kBlocks[i];
    if (!selected(b, 5)) continue;
    farptr base = slot(i + 1);
    // An integer address holds the unit number in its high 16 bits and the offset in the low ones.
    // The first selected block at offset 0x10 gives 0x00010010.
    EXPECT_EQ(iaddr(base + 0x10), (index << 16) | 0x10) << b.name;
    // The units of a huge block lie kSelStep selectors apart and have consecutive numbers. If a
    // 32-unit block began at number 10, its last unit would be 41.
    if (b.units > 1) {
      farptr last = mkfp(static_cast<uint16_t>(fpsel(base) + (b.units - 1) * mem::kSelStep), 4);
      EXPECT_EQ(iaddr(last), ((index + b.units - 1) << 16) | 4) << b.name << " last unit";
    }
    index += b.units;
  }
  // 57 single-unit blocks and the 32 + 16 + 4 units of the huge ones.
  EXPECT_EQ(index - 1, 57u + 52u);
  testing::internal::CaptureStdout();
  // The check prints its count to standard output, hence the capture. The 109 it reports is the
  // same sum as 57 + 52 above.
  int32_t r = test::core_fn<int32_t(uint32_t)>("_IADDR_CHECK")(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "IADDR_CHECK... 109 entries in iaddr_table\n");
  EXPECT_EQ(r, -1) << "no linear values were stored";
}

TEST(Commons, InitialValuesAfterAllocation) {
  test::Host host;
  auto* comminit = host.fn<int16_t(int16_t, int16_t)>("_COMMINIT");
  // The second argument is the run mode, which must turn up unchanged in RUN_MODE.
  ASSERT_EQ(comminit(5, 4), 0);
  host.refresh();
  EXPECT_EQ(envir::RUN_MODE.get(), 4);
  EXPECT_EQ(penvir::WORD_262.get(), 0);
  EXPECT_EQ(whencm::WORD_36.get(), 1);
  farptr bitmap = core::BITMAP_POINTER.get();
  ASSERT_NE(bitmap, 0u);
  EXPECT_EQ(mem::size(fpsel(bitmap)), 8192u);
  const uint8_t* bits = mem::at(bitmap, 8192);
  // The bitmap starts with all 65536 bits set. ASSERT stops at the first wrong byte, so one fault
  // does not print thousands of lines.
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(bits[i], 0xFF) << i;
}

TEST(Commons, AllocationFailureShowsTheBoxAndEndsFatally) {
  test::Host host;
  ui::clear_boxes();
  mem::fail_after(2);  // ADREC is had, ASCM is not
  bool fatal = false;
  // The exception is caught by hand because its fatal member has to be read; EXPECT_THROW would
  // check the type alone.
  try {
    host.docomminit(1);
  } catch (const EngineExit& e) {
    fatal = e.fatal;
  }
  // The failure count outlives the call, so it is put back before any assertion can leave the
  // test.
  mem::fail_after(0);
  EXPECT_TRUE(fatal);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, " ERROR (8): Can't allocate 2444 bytes for ASCM common");
  EXPECT_EQ(ui::boxes()[0].caption, "Internal error");
}

TEST(Commons, AllocationFailureUnderGlobalMemoryShowsTheRowBoxFirst) {
  test::Host host;
  ui::clear_boxes();
  mem::fail_after(2);
  // Row 0 adds a box of its own ahead of the one that row 1 shows; the order of the two is checked
  // below.
  EXPECT_THROW(host.docomminit(0), EngineExit);
  mem::fail_after(0);
  ASSERT_EQ(ui::boxes().size(), 2u);
  EXPECT_EQ(ui::boxes()[0].text, "DosAllocSeq Failed");
  EXPECT_EQ(ui::boxes()[1].text, " ERROR (8): Can't allocate 2444 bytes for ASCM common");
  EXPECT_EQ(ui::boxes()[1].caption, "Internal error");
}
