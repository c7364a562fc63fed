/*
 * Checks segmented memory, code handles, module names and short byte moves through their public
 * calls. The memory tests follow one pattern: allocate a selector, form far pointers with mkfp,
 * resolve them to native addresses and back, then free the selector. Far pointers are compared
 * with native ones in both directions, so the two mappings must agree after each resize. The
 * remaining tests need no segment, and the move test takes memmove's result as its reference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/mem.h"
#include "qn/module.h"

using namespace qn;

TEST(Memory, SegmentsResolveAndFaultOutsideTheirSize) {
  uint16_t sel = mem::alloc(100);
  ASSERT_NE(sel, 0);
  EXPECT_EQ(sel % mem::kSelStep, 0);
  uint8_t* p = mem::ptr(mkfp(sel, 0), 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 0);  // zero filled
  // The whole range must lie inside the segment: offset 99 is valid for one byte of the 100, but
  // two bytes would end at 101. ptr answers null for this, while at throws MemFault.
  EXPECT_EQ(mem::ptr(mkfp(sel, 99), 2), nullptr);
  EXPECT_THROW(mem::at(mkfp(sel, 100), 1), MemFault);
  EXPECT_EQ(mem::far(p + 10), mkfp(sel, 10));
  ASSERT_TRUE(mem::resize(sel, 65536));
  EXPECT_EQ(mem::ptr(mkfp(sel, 0xFFFF), 1), p + 0xFFFF);  // same native address after growth
  // Shrunk again, the bytes past the new size are no longer the segment's:
  // no far pointer names them, though the native memory stays reserved.
  ASSERT_TRUE(mem::resize(sel, 200));
  EXPECT_EQ(mem::far(p + 199), mkfp(sel, 199));
  EXPECT_EQ(mem::far(p + 200), 0u);
  EXPECT_EQ(mem::far(p + 0xFFFF), 0u);
  EXPECT_TRUE(mem::free(sel));
  EXPECT_EQ(mem::ptr(mkfp(sel, 0), 1), nullptr);
}

TEST(Memory, HugeBlocksTakeConsecutiveSelectors) {
  uint16_t sel = mem::alloc_huge(4, 1856);
  ASSERT_NE(sel, 0);
  uint16_t next = sel + mem::kSelStep;
  EXPECT_EQ(mem::block_of(next), sel);
  EXPECT_EQ(mem::ptr(mkfp(next, 0), 1), nullptr);  // not grown yet
  // The block may grow to the four units asked for at allocation, so three succeed and five are
  // refused further down. Growth makes the following selectors resolvable.
  ASSERT_TRUE(mem::resize(sel, 3 * mem::kUnit));
  uint8_t* base = mem::ptr(mkfp(sel, 0), 1);
  EXPECT_EQ(mem::ptr(mkfp(next, 5), 1), base + mem::kUnit + 5);
  EXPECT_EQ(mem::far(base + 2 * mem::kUnit + 7), mkfp(sel + 2 * mem::kSelStep, 7));
  // Far arithmetic carries into the selector: one past offset 0xFFFF is offset 0 of the next
  // selector, kSelStep higher, and stepping back borrows the same way.
  EXPECT_EQ(mem::add(mkfp(sel, 0xFFFF), 1), mkfp(next, 0));
  EXPECT_EQ(mem::add(mkfp(next, 0), -1), mkfp(sel, 0xFFFF));
  EXPECT_FALSE(mem::resize(sel, 5 * mem::kUnit));
  mem::free(sel);
}

TEST(Memory, FailHookFailsTheNthAllocation) {
  mem::fail_after(2);
  uint16_t a = mem::alloc(10);
  uint16_t b = mem::alloc(10);
  uint16_t c = mem::alloc(10);
  // The count covers one failure: the second allocation returns 0 and the third works again
  // without resetting the hook.
  EXPECT_NE(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_NE(c, 0);
  mem::free(a);
  mem::free(c);
}

static int seven() { return 7; }

TEST(Memory, TextsAreCopiedIntoASegmentAndReadNoFurtherThanItsEnd) {
  farptr fp = mem::copy_text("C:\\QUARN\\DATA");
  ASSERT_NE(fp, 0u);
  EXPECT_EQ(fpoff(fp), 0);
  EXPECT_EQ(mem::size(fpsel(fp)), 14u) << "the text and its NUL";
  std::string_view text;
  ASSERT_TRUE(mem::text_at(fp, &text));
  EXPECT_EQ(text, "C:\\QUARN\\DATA");
  // Offset 3 skips the drive, colon and backslash, so a text may start inside a segment.
  ASSERT_TRUE(mem::text_at(fp + 3, &text));
  EXPECT_EQ(text, "QUARN\\DATA");
  // The last byte of the segment made a letter: no NUL inside it.
  mem::at(fp + 13)[0] = 'X';
  EXPECT_FALSE(mem::text_at(fp, &text));
  EXPECT_FALSE(mem::text_at(0, &text));
  EXPECT_TRUE(mem::free(fpsel(fp)));
  EXPECT_FALSE(mem::text_at(fp, &text)) << "a freed segment";
  EXPECT_EQ(mem::copy_text(std::string(mem::kUnit, 'A')), 0u) << "a text and its NUL must fit one segment";
}

TEST(CodeHandles, StableAndCallable) {
  code::handle h = code::of(&seven);
  EXPECT_EQ(h, code::of(&seven));
  EXPECT_GE(h >> 16, 0xC000u);
  EXPECT_EQ(code::as<int()>(h)(), 7);
  EXPECT_EQ(code::get(0), nullptr);
  EXPECT_EQ(code::get(0x00100000), nullptr);
}

TEST(Modules, NamesAreCheckedAndMapped) {
  EXPECT_EQ(mod::normalize("qncore.dll"), "QNCORE");
  EXPECT_EQ(mod::normalize("QNCORE.DLL"), "QNCORE");
  EXPECT_EQ(mod::normalize("QNCORE"), "QNCORE");
  EXPECT_EQ(mod::normalize("../evil"), "");
  EXPECT_EQ(mod::normalize("C:\\X\\QNCORE.DLL"), "");
  EXPECT_EQ(mod::normalize("TOOLONGNAME"), "");
  EXPECT_EQ(mod::normalize(""), "");
  EXPECT_EQ(mod::load("NOSUCHMD"), 0);
  EXPECT_EQ(mod::dir(), QUARN_DIR);
}

// Short moves are made inline: every length up to and past the inline
// ones, apart and overlapping either way, moves what memmove moves and
// touches no byte outside the destination.
TEST(Bytes, MovesOfEveryShortLengthMoveWhatMemmoveMoves) {
  for (size_t n = 0; n <= 80; ++n) {
    // With 80 bytes, a shift of 100 keeps the ranges apart and the small shifts overlap them. The
    // highest byte written is 279, inside the 300.
    for (int shift : {-9, -1, 0, 1, 7, 100}) {
      uint8_t mine[300], theirs[300];
      for (size_t i = 0; i < sizeof mine; ++i) mine[i] = theirs[i] = uint8_t(i * 7 + 3);
      const size_t from = 100, to = size_t(int(from) + shift);
      move_bytes(mine + to, mine + from, n);
      std::memmove(theirs + to, theirs + from, n);
      // Comparing the whole arrays also catches a write before or after the destination.
      EXPECT_EQ(std::string_view(reinterpret_cast<char*>(mine), sizeof mine),
                std::string_view(reinterpret_cast<char*>(theirs), sizeof theirs))
          << n << " bytes moved by " << shift;
    }
  }
}
