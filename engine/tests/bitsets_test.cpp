// Bit sets, long copies and pointer arithmetic of QNCORE, called by name.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "qn/bitsets.h"
#include "qn/bytes.h"
#include "qn/iaddr.h"
#include "qn/mem.h"

using namespace qn;

#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

using SetOp = void(const int16_t*, uint8_t*, const uint8_t*, int16_t*);

TEST(BitSets, CombineWordByWordAndReportAnyBitLeft) {
  // BNOTA keeps the source bits that the target lacks: target 0x00FF and source 0x0FFF leave
  // 0x0F00. The flag tells whether any bit of the whole result is set, so the words before the
  // last must come out zero.
  struct Case {
    const char* op;
    uint16_t target, source, result;
    int16_t flag;
  } cases[] = {
      {"ORR", 0, 0, 0, 0},           {"ORR", 0, 0x0100, 0x0100, 1},
      {"ANDD", 0xFF00, 0x0FF0, 0x0F00, 1}, {"ANDD", 0xF000, 0x0F00, 0, 0},
      {"XORR", 0xFFFF, 0xFFFF, 0, 0}, {"XORR", 0x00F0, 0x0F00, 0x0FF0, 1},
      {"BNOTA", 0xFFFF, 0x1234, 0, 0}, {"BNOTA", 0x00FF, 0x0FFF, 0x0F00, 1},
  };
  for (const Case& c : cases) {
    // Three units: six words; only the last word carries the case.
    constexpr int kLastWord = 10;
    uint8_t t[12] = {}, s[12] = {};
    st16(t + kLastWord, c.target);
    st16(s + kLastWord, c.source);
    if (std::string(c.op) == "BNOTA")
      for (int i = 0; i < kLastWord; i += 2) st16(t + i, 0xFFFF);
    // The count is in units of four bytes, so 3 covers all 12. The flag starts at 7, neither of
    // its two results, so an unwritten flag shows.
    int16_t n = 3, flag = 7;
    test::core_fn<SetOp>(c.op)(&n, t, s, &flag);
    EXPECT_EQ(ldu16(t + kLastWord), c.result) << c.op;
    EXPECT_EQ(flag, c.flag) << c.op;
  }
  // Two units make eight bytes; the first and the last byte show that the whole length was
  // inverted.
  uint8_t t[8] = {0x0F, 0, 0, 0, 0, 0, 0, 0};
  int16_t one = 2;
  CORE(NOTT)(&one, t);
  EXPECT_EQ(t[0], 0xF0);
  EXPECT_EQ(t[7], 0xFF);
}

TEST(BitSets, CountsOutsideTheRangeDoNothing) {
  // 16384 units would be 65536 bytes, a length that no longer fits 16 bits. Neither the target nor
  // the flag may change.
  for (int16_t n : {int16_t(0), int16_t(-1), int16_t(16384)}) {
    uint8_t t[4] = {1, 2, 3, 4}, s[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int16_t flag = 7;
    CORE(ORR)(&n, t, s, &flag);
    EXPECT_EQ(flag, 7) << n;
    EXPECT_EQ(t[0], 1) << n;
  }
}

// Three consecutive units of 64K, allocated afresh for each test and freed after it. Unit i has
// the selector sel + i * kSelStep, counting from 0.
struct Huge : ::testing::Test {
  test::Blocks blocks;
  uint16_t sel = mem::alloc_huge(3, 3 * mem::kUnit);
  void TearDown() override { mem::free(sel); }
};

TEST_F(Huge, LongCopyThatStartsBeforeAUnitEndContinuesInTheNextUnit) {
  std::vector<uint8_t> src(70000);
  // The multiplier is odd, so the bytes repeat only after 256, and a copy shifted by a few bytes
  // would not match.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 3);
  const uint32_t start = mem::kUnit - 100;
  // IADDR turns the far pointer into an integer address, which the copy can advance across a unit
  // boundary; the offset half of a far pointer would wrap there.
  uint32_t dest = CORE(IADDR)(mkfp(sel, uint16_t(start)));
  int32_t len = 70000;
  CORE(MVCXBL)(&len, src.data(), &dest);
  EXPECT_EQ(std::memcmp(mem::at(mkfp(sel, uint16_t(start)), 100), src.data(), 100), 0);
  // The first 100 bytes fill up the first unit. The other 69900 exceed 64K, so they fill the
  // second unit and run 4364 bytes into the third.
  const uint16_t next = uint16_t(sel + mem::kSelStep);
  EXPECT_EQ(std::memcmp(mem::at(mkfp(next, 0), 69900), src.data() + 100, 69900), 0);

  // And back again, from an integer address into native memory.
  std::vector<uint8_t> back(70000, 0);
  CORE(MVCXAL)(&len, &dest, back.data());
  EXPECT_EQ(back, src);

  // Both ends in emulated memory: the first unit to the second.
  uint8_t* from = mem::at(mkfp(sel, 0), 1000);
  std::memset(from, 0x5A, 1000);
  uint8_t* to = mem::at(mkfp(next, 60000), 1000);
  int32_t k = 1000;
  CORE(MVCXLG)(&k, from, to);
  EXPECT_EQ(to[0], 0x5A);
  EXPECT_EQ(to[999], 0x5A);

  int32_t zero = 0;
  CORE(MVCXLG)(&zero, nullptr, nullptr);  // a length of 0 copies nothing
}

TEST_F(Huge, LongCopyPastTheBlockEndIsAMemoryFault) {
  std::vector<uint8_t> src(1000, 1);
  // Only 100 bytes are left in the last unit, so a copy of 1000 would run 900 past the block.
  uint32_t dest = CORE(IADDR)(mkfp(uint16_t(sel + 2 * mem::kSelStep), uint16_t(mem::kUnit - 100)));
  int32_t len = 1000;
  EXPECT_THROW(CORE(MVCXBL)(&len, src.data(), &dest), MemFault);
}

TEST_F(Huge, PointerArithmetic) {
  // PNADDR counts from 1: element 5 is four bytes on, and 0xFFFE + 4 = 0x10002 carries into the
  // next selector with offset 2. Element 1 is the base itself.
  uint8_t* base = mem::at(mkfp(sel, 0xFFFE), 1);
  int16_t n = 5;
  EXPECT_EQ(CORE(PNADDR)(base, &n), mkfp(uint16_t(sel + mem::kSelStep), 2));
  n = 1;
  EXPECT_EQ(CORE(PNADDR)(base, &n), mkfp(sel, 0xFFFE));
  uint8_t native[4];
  // A native address lies outside the emulated memory and has no far pointer, so the answer is 0.
  EXPECT_EQ(CORE(PNADDR)(native, &n), 0u);
  uint32_t fp = 0x12340100;
  // PIADDR adds the full count, not one less: the low half goes from 0x0100 to 0x0105.
  n = 5;
  EXPECT_EQ(CORE(PIADDR)(&fp, &n), 0x00100105u);
}

TEST_F(Huge, CopiesThroughStoredPointers) {
  uint8_t* area = mem::at(mkfp(sel, 0), 64);
  std::memcpy(area, "ABCDEFGH", 8);
  // The routines below get the address of a stored far pointer, not the pointer itself: MVCNA for
  // the source, MVCNB for the destination, MVCN for both.
  uint32_t src_ptr = mkfp(sel, 0), dst_ptr = mkfp(sel, 32);
  uint8_t out[12];
  int16_t four = 4;
  CORE(MVCNA)(&four, &src_ptr, out);
  EXPECT_EQ(std::memcmp(out, "ABCD", 4), 0);
  CORE(MVCNB)(&four, (const uint8_t*)"wxyz", &dst_ptr);
  EXPECT_EQ(std::memcmp(area + 32, "wxyz", 4), 0);
  int16_t eight = 8;
  CORE(MVCN)(&eight, &src_ptr, &dst_ptr);
  EXPECT_EQ(std::memcmp(area + 32, "ABCDEFGH", 8), 0);
  // The destination is longer than the source, and the remaining nine bytes are filled with
  // blanks.
  int16_t twelve = 12, three = 3;
  std::memset(out, '#', 12);
  CORE(MVCNAL)(&three, &src_ptr, &twelve, out);
  EXPECT_EQ(std::string((char*)out, 12), "ABC         ");
  // A forward copy over itself repeats what it has copied.
  uint32_t shifted = mkfp(sel, 1);
  // Bytes go one at a time in rising order, so the "A" written at offset 1 is the source of the
  // next byte, and so on. A memmove would give "AABCD".
  CORE(MVCN)(&four, &src_ptr, &shifted);
  EXPECT_EQ(std::memcmp(area, "AAAAA", 5), 0);
}

}  // namespace
