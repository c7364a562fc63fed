// The page cache keeps the native places of its blocks between calls:
// these tests change the blocks under it (another buffer block named in
// the COMMON table, a buffer block grown or shrunk) and check that the
// next search works on the blocks as they are now.
#include "page_fixture.h"

#include "qn/mem.h"

using namespace qn;
using namespace pagetest;

namespace {

struct CacheBlocks : Engine {
  // Forgets every buffer's page.
  void empty_directory() {
    for (int b = 1; b <= int(bins::MAX_BUFFERS); ++b) {
      bins::PAGE_NUMBER.at(b).put(0);
      bins::BUFFER_FILE.at(b).put(0);
      bins::BUFFER_AGE.at(b).put(0);
    }
    std::memset(bins::CHANGED_PAGES.ptr(), 0, bins::MAX_BUFFERS / 8);
  }
};

TEST_F(CacheBlocks, ANewBufferBlockInTheTableIsTheOneReadIntoAndWrittenFrom) {
  write_pages(native("CAR", "QRN"), {page_of(1, 1), page_of(2, 2), page_of(3, 3)});
  uint8_t* old_buffer = find(2, 1);
  ASSERT_EQ(old_buffer[0], 1);

  // BINS2 moves to a block of its own, as a caller that wants more
  // buffers sets it up.
  uint16_t sel = mem::alloc_huge(1, 8 * 4096);
  ASSERT_NE(sel, 0);
  uint8_t* fresh = mem::ptr(mkfp(sel, 0), 8 * 4096);
  set_slot_pointer(commons(), slot_of(Blk::BINS2), mkfp(sel, 0));
  QNCORE(commons());
  empty_directory();
  std::memset(old_buffer, 0xEE, 4096);

  uint8_t* two = find(2, 2);
  EXPECT_GE(two, fresh);
  EXPECT_LT(two, fresh + 8 * 4096) << "the page went into the block the table names now";
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(old_buffer[0], 0xEE) << "the old block was left alone";

  two[7] = 0x77;
  mark_changed(chosen());
  CLOSBK();
  EXPECT_EQ(disk_page(native("CAR", "QRN"), 2)[7], 0x77) << "written from the new block";
  EXPECT_EQ(disk_page(native("CAR", "QRN"), 1)[0], 1);
}

TEST_F(CacheBlocks, AShrunkBufferBlockBoundsTheBuffersOfTheNextSearch) {
  uint16_t sel = mem::alloc_huge(1, 4 * 4096);
  ASSERT_NE(sel, 0);
  set_slot_pointer(commons(), slot_of(Blk::BINS2), mkfp(sel, 0));
  QNCORE(commons());
  empty_directory();
  write_pages(native("CAR", "QRN"), {page_of(1, 1), page_of(2, 2), page_of(3, 3)});
  find(2, 1);
  find(2, 2);
  find(2, 3);
  EXPECT_NE(holder(2, 1), holder(2, 3)) << "four buffers: no page pushed out yet";

  // Room for two buffers only: the search must not reach past them.
  ASSERT_TRUE(mem::resize(sel, 2 * 4096));
  empty_directory();
  for (int32_t page : {1, 2, 3, 1, 2, 3}) {
    uint8_t* p = find(2, page);
    EXPECT_EQ(p[0], page);
    EXPECT_LE(chosen(), 2) << "page " << page;
    EXPECT_LT(filsts::BUFFER_POSITION.get(), 2 * 1024);
  }
}

TEST_F(CacheBlocks, AFieldAccessAfterTheBlockShrankIsCheckedAgain) {
  // The span this program took of the block before the resize must not
  // serve a range the block no longer holds.
  // A span in the block's second half, which the resize gives back.
  constexpr uint32_t kHalf = 4096;
  uint16_t sel = mem::alloc_huge(1, 2 * kHalf);
  ASSERT_NE(sel, 0);
  set_slot_pointer(commons(), slot_of(Blk::BINS2), mkfp(sel, 0));
  QNCORE(commons());
  EXPECT_EQ(block_ptr(Blk::BINS2, kHalf, 16), mem::ptr(mkfp(sel, 0), 2 * kHalf) + kHalf);
  ASSERT_TRUE(mem::resize(sel, kHalf));
  EXPECT_THROW(block_ptr(Blk::BINS2, kHalf, 16), MemFault);
  EXPECT_NE(block_ptr(Blk::BINS2, 0, 16), nullptr);
}

// A block the COMMON table does not name (entry 0) is refused at every
// access, an empty range at its start too, both before this program has
// kept a span of it and after; named again, it is served.
TEST_F(CacheBlocks, ABlockTheTableDoesNotNameIsRefusedWithOrWithoutAKeptSpan) {
  const farptr was = block_far(Blk::NETCOR);
  uint16_t sel = mem::alloc(64);
  ASSERT_NE(sel, 0);
  uint8_t* native = mem::ptr(mkfp(sel, 0), 64);
  struct Step {
    const char* what;
    farptr base;
    uint32_t off, len;
    bool refused;
  } steps[] = {
      {"never named, empty range", 0, 0, 0, true},
      {"never named", 0, 0, 1, true},
      {"named", mkfp(sel, 0), 0, 1, false},
      {"named, empty range", mkfp(sel, 0), 0, 0, false},
      {"no longer named, empty range", 0, 0, 0, true},
      {"no longer named", 0, 0, 1, true},
      {"named again", mkfp(sel, 0), 0, 1, false},
  };
  for (const Step& st : steps) {
    set_slot_pointer(commons(), slot_of(Blk::NETCOR), st.base);
    if (st.refused) {
      EXPECT_THROW(block_ptr(Blk::NETCOR, st.off, st.len), MemFault) << st.what;
    } else {
      EXPECT_EQ(block_ptr(Blk::NETCOR, st.off, st.len), native + st.off) << st.what;
    }
  }
  set_slot_pointer(commons(), slot_of(Blk::NETCOR), was);
  mem::free(sel);
}

TEST(MemoryLayout, EveryMakeResizeAndFreeChangesTheGeneration) {
  uint32_t g = mem::layout_generation();
  uint16_t sel = mem::alloc(100);
  ASSERT_NE(sel, 0);
  EXPECT_NE(mem::layout_generation(), g) << "made";
  g = mem::layout_generation();
  ASSERT_TRUE(mem::resize(sel, 200));
  EXPECT_NE(mem::layout_generation(), g) << "resized";
  g = mem::layout_generation();
  EXPECT_EQ(mem::size(sel), 200u);
  EXPECT_EQ(mem::layout_generation(), g) << "a lookup changes nothing";
  ASSERT_TRUE(mem::free(sel));
  EXPECT_NE(mem::layout_generation(), g) << "freed";
  EXPECT_EQ(mem::ptr(mkfp(sel, 0), 1), nullptr);
  uint16_t again = mem::alloc(50);
  ASSERT_NE(again, 0);
  EXPECT_EQ(mem::size(again), 50u) << "a selector used again names its new block";
  mem::free(again);
}

}  // namespace
