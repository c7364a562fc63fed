// Moves, compares, fills, scans, bit maps, IVAL, the address steps, the
// directory length of a path, RFILL over RECDES and the cursor queries.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/primitives.h"
#include "reduced_install.h"

// QNCORE's refresh entry: takes a fresh pointer table.
extern "C" void QNCORE(const uint8_t* table);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
std::string text(const Bytes& b) { return text(b.data(), b.size()); }

// Views a literal as bytes without copying it, so the pointer stays good for the whole run and
// needs no release.
const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A fresh 64 KB segment and its native address.
struct Segment {
  // A size of 0 stands for a full unit here: base() asks for kUnit bytes from offset 0, and the
  // tests write as high as offset 40002.
  uint16_t sel = qn::mem::alloc(0);
  uint8_t* base() const { return qn::mem::at(qn::mkfp(sel, 0), qn::mem::kUnit); }
  // Turns an offset in this segment into the 32-bit form that MVCXA, MVCXB, MVCAA, CLCXA and IVAL
  // take by reference.
  uint32_t iaddr(uint16_t offset) const { return IADDR(qn::mkfp(sel, offset)); }
};

}  // namespace

// ---- Moves ------------------------------------------------------------------

TEST(ByteMoves, FixedLengthMovesCopyExactlyTheirBytes) {
  using Fixed = void (*)(const uint8_t*, uint8_t*);
  // The one-, two- and four-byte moves return a value, so they don't convert to the void function
  // type; the lambdas drop the result and let all rows share one table.
  struct Case {
    const char* name;
    Fixed fn;
    size_t n;
  } cases[] = {
      {"MVC3", MVC3, 3},
      {"MVC6", MVC6, 6},
      {"MVC8", MVC8, 8},
      {"MVC12", MVC12, 12},
      {"MVC1", [](const uint8_t* s, uint8_t* d) { MVC1(s, d); }, 1},
      {"MVC2", [](const uint8_t* s, uint8_t* d) { MVC2(s, d); }, 2},
      {"MVC4", [](const uint8_t* s, uint8_t* d) { MVC4(s, d); }, 4},
  };
  const char* source = "ABCDEFGHIJKLMNOP";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes dest(16, '.');
    c.fn(u8(source), dest.data());
    // The dots behind the first n bytes catch a move that copies too much: MVC3 must leave "ABC"
    // followed by 13 dots.
    EXPECT_EQ(text(dest), std::string(source, c.n) + std::string(16 - c.n, '.'));
  }
}

TEST(ByteMoves, ShortMovesReturnTheValueMoved) {
  uint8_t src[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  uint8_t dst[4] = {};
  // The one-byte result is zero-extended, so 0xFF comes back as 255, while the two-byte result on
  // the next line is sign-extended and FF FF comes back as -1.
  EXPECT_EQ(MVC1(src, dst), 255);
  EXPECT_EQ(MVC2(src, dst), -1);
  EXPECT_EQ(MVC4(src, dst), 0x7FFFFFFF);
  // The low byte comes first, so 34 12 reads as 0x1234.
  uint8_t word[2] = {0x34, 0x12};
  EXPECT_EQ(MVC2(word, dst), 0x1234);
}

TEST(ByteMoves, ForwardCopyRepeatsLeadingBytesThroughAnOverlap) {
  // A destination one byte into its source carries the first byte along.
  Bytes area = bytes("A.......");
  // Seven bytes starting at index 1 fill the area exactly. Each byte has to be stored before the
  // next is read: a copy that preserved the source, like memmove, would give "AA......" instead.
  int16_t len = 7;
  MVCX(&len, area.data(), area.data() + 1);
  EXPECT_EQ(text(area), "AAAAAAAA");

  // Two bytes in: the leading pair repeats.
  area = bytes("XY......");
  len = 6;
  MVCX(&len, area.data(), area.data() + 2);
  EXPECT_EQ(text(area), "XYXYXYXY");

  // A destination before its source is an ordinary shift left.
  area = bytes("..ABCDEF");
  // The length is still 6 from the step above. Six bytes move down by two, and the last two places
  // keep their old "EF".
  MVCX(&len, area.data() + 2, area.data());
  EXPECT_EQ(text(area), "ABCDEFEF");
}

TEST(ByteMoves, LengthBelowOneCopiesNothing) {
  // The lowest 16-bit value is included because a length read as unsigned would turn -32768 into a
  // copy of 32768 bytes.
  for (int16_t len : {0, -1, -32768}) {
    Bytes dest(4, '.');
    MVCX(&len, u8("ABCD"), dest.data());
    // MVC takes offsets counted from 0, whereas PMVCX takes positions counted from 1, so the first
    // byte is 0 for one and 1 for the other.
    int16_t zero_off = 0, one = 1;
    MVC(&len, u8("ABCD"), &zero_off, dest.data(), &zero_off);
    PMVCX(&len, u8("ABCD"), &one, dest.data(), &one);
    EXPECT_EQ(text(dest), "....") << len;
  }
}

TEST(ByteMoves, OffsetsAndPositionsAddressTheirBytes) {
  const char* src = "0123456789";
  Bytes dest(10, '.');
  int16_t len = 3, so = 2, doff = 4;
  // Offsets add straight to the bases: source + 2 is the '2', and it lands at index 4.
  MVC(&len, u8(src), &so, dest.data(), &doff);
  EXPECT_EQ(text(dest), "....234...");

  dest.assign(10, '.');
  int16_t sp = 3, dp = 2;  // source + 2 + 3 - 1, destination + 4 + 2 - 1
  PMVC(&len, u8(src), &so, &sp, dest.data(), &doff, &dp);
  EXPECT_EQ(text(dest), ".....456..");

  dest.assign(10, '.');
  int16_t one = 1, ten = 10;
  len = 1;
  // Position 10 is index 9, the last digit, and position 1 is the first byte of the destination.
  PMVCX(&len, u8(src), &ten, dest.data(), &one);
  EXPECT_EQ(text(dest), "9.........");
}

TEST(ByteMoves, PositionsBeyond32767ReachTheUpperHalfOfASegment) {
  Segment seg;
  uint8_t* base = seg.base();
  int16_t len = 4;
  // As a signed 16-bit value 40000 is -25536. Positions must therefore be widened as unsigned
  // before 1 is subtracted, giving offset 39999; a signed reading would point below the segment.
  // Lengths differ: there a negative value means nothing to copy.
  int16_t position = static_cast<int16_t>(40000);
  int16_t one = 1;
  PMVCX(&len, u8("WXYZ"), &one, base, &position);
  EXPECT_EQ(text(base + 39999, 4), "WXYZ");
  EXPECT_EQ(EFFADD(base, &position), base + 39999);
}

TEST(ByteMoves, PaddedMoves) {
  // The destination length decides how many bytes are written. A longer source is cut ("ABCDEF"
  // into 3 gives "ABC"), a shorter one is padded, and a source length of 0 or below counts as an
  // empty source, leaving padding only.
  struct Case {
    const char* source;
    int16_t source_length;
    int16_t destination_length;
    const char* blanks;  // MVCL result
    const char* zeros;   // MVCLZ result (0 shown as '0' below)
  } cases[] = {
      {"ABC", 3, 6, "ABC   ", "ABC000"},
      {"ABCDEF", 6, 3, "ABC", "ABC"},
      {"ABC", 3, 3, "ABC", "ABC"},
      {"ABC", 0, 4, "    ", "0000"},
      {"ABC", -5, 2, "  ", "00"},
      {"ABC", 3, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + std::string("/") + std::to_string(c.destination_length));
    Bytes d1(8, '.'), d2(8, '.');
    MVCL(&c.source_length, u8(c.source), &c.destination_length, d1.data());
    MVCLZ(&c.source_length, u8(c.source), &c.destination_length, d2.data());
    // The blank-padded text has no zero bytes, so strlen gives the number of bytes written, and
    // the same count serves for the zero-padded result.
    size_t n = std::strlen(c.blanks);
    EXPECT_EQ(text(d1.data(), n), c.blanks);
    std::string z = text(d2.data(), n);
    // Makes the padding zeros printable so they can be compared with the table's C strings. No
    // source text contains a '0', so the two can't be confused.
    for (char& ch : z)
      if (ch == 0) ch = '0';
    EXPECT_EQ(z, c.zeros);
    EXPECT_EQ(text(d1.data() + n, 8 - n), std::string(8 - n, '.'));
    EXPECT_EQ(text(d2.data() + n, 8 - n), std::string(8 - n, '.'));
  }
  Bytes d(8, '.');
  // Three bytes from position 2 are "ABC"; they go to position 3 and are padded to five bytes.
  // That fills indexes 2 to 6 and leaves index 7 as a dot.
  int16_t sl = 3, sp = 2, dl = 5, dp = 3;
  PMVCL(&sl, u8("xABCx"), &sp, &dl, d.data(), &dp);
  EXPECT_EQ(text(d), "..ABC  .");
}

TEST(ByteMoves, ThroughIntegerAddressesAndStoredPointers) {
  Segment seg;
  uint8_t* base = seg.base();
  std::memcpy(base + 100, "HELLO", 5);
  uint32_t at100 = seg.iaddr(100);
  uint32_t at200 = seg.iaddr(200);
  int16_t len = 5;

  Bytes dest(5, '.');
  // MVCXA takes its source through an integer address, MVCXB its destination, and MVCAA both. The
  // address itself is passed by reference, like the length.
  MVCXA(&len, &at100, dest.data());
  EXPECT_EQ(text(dest), "HELLO");

  MVCXB(&len, u8("WORLD"), &at200);
  EXPECT_EQ(text(base + 200, 5), "WORLD");

  uint32_t at300 = seg.iaddr(300);
  MVCAA(&len, &at100, &at300);
  EXPECT_EQ(text(base + 300, 5), "HELLO");

  Bytes wide(8, '.');
  int16_t pos = 3;
  PMVCXA(&len, &at200, wide.data(), &pos);
  EXPECT_EQ(text(wide), "..WORLD.");

  // The far pointer lies in a laid-out area; MVCVN copies to where it points.
  uint8_t stored[4];
  // What is stored is the far pointer from mkfp, not an IADDR value like those used above; MVCVN
  // reads it out of these four bytes.
  qn::st<uint32_t>(stored, qn::mkfp(seg.sel, 400));
  MVCVN(&len, u8("STORE"), reinterpret_cast<const uint32_t*>(stored));
  EXPECT_EQ(text(base + 400, 5), "STORE");

  EXPECT_EQ(CLCXA(&len, &at100, u8("HELLO")), 0);
  EXPECT_EQ(CLCXA(&len, &at100, u8("HELLP")), -1);
}

TEST(ByteMoves, IntegerAddressRangePastItsSegmentFaults) {
  // From offset 252, eight bytes would end at 260, past the 256 allocated, so both the read and
  // the write must fault. Four bytes end exactly at 256 and are still allowed.
  uint16_t sel = qn::mem::alloc(256);
  uint32_t near_end = IADDR(qn::mkfp(sel, 252));
  int16_t len = 8;
  Bytes dest(8);
  EXPECT_THROW(MVCXA(&len, &near_end, dest.data()), qn::MemFault);
  EXPECT_THROW(MVCXB(&len, dest.data(), &near_end), qn::MemFault);
  len = 4;
  EXPECT_NO_THROW(MVCXA(&len, &near_end, dest.data()));
}

// ---- Compares ---------------------------------------------------------------

TEST(ByteCompares, FixedLengthComparesSeeOnlyTheirBytes) {
  using Fixed = int32_t (*)(const uint8_t*, const uint8_t*);
  struct Case {
    const char* name;
    Fixed fn;
    size_t n;
  } cases[] = {{"CLC1", CLC1, 1}, {"CLC2", CLC2, 2}, {"CLC3", CLC3, 3},  {"CLC4", CLC4, 4},
               {"CLC6", CLC6, 6}, {"CLC8", CLC8, 8}, {"CLC12", CLC12, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes a(16, 'M'), b(16, 'M');
    // First a difference just behind the compared range must go unnoticed; then one in its last
    // byte must count. Together they pin the length from both sides.
    b[c.n] = 'Z';  // just past the compared bytes
    EXPECT_EQ(c.fn(a.data(), b.data()), 0);
    b[c.n - 1] = 'A';  // the last compared byte
    EXPECT_EQ(c.fn(a.data(), b.data()), 1);
    EXPECT_EQ(c.fn(b.data(), a.data()), -1);
  }
}

TEST(ByteCompares, ResultIsTheFirstDifferenceUnsigned) {
  EXPECT_EQ(CLC8(u8("ABCDEFGH"), u8("ABDDEFGH")), -1);
  EXPECT_EQ(CLC8(u8("ABCDEFGH"), u8("ABCDEFGH")), 0);
  // The third byte, 'D' against 'C', settles the result even though all later bytes point the
  // other way.
  EXPECT_EQ(CLC8(u8("ABDAAAAA"), u8("ABCZZZZZ")), 1);
  // Read as signed bytes, 0x80 would be -128 and sort below 0x7F; the expected 1 requires an
  // unsigned compare.
  uint8_t high[1] = {0x80}, low[1] = {0x7F};
  EXPECT_EQ(CLC1(high, low), 1);
  // With length 0 no byte is looked at, so even "A" and "B" compare equal.
  int16_t len = 0;
  EXPECT_EQ(CLC(&len, u8("A"), u8("B")), 0);
  len = 3;
  EXPECT_EQ(CLC(&len, u8("ABC"), u8("ABD")), -1);
}

TEST(ByteCompares, SecondOperandIsTakenBlankPadded) {
  struct Case {
    const char* a;
    int16_t la;
    const char* b;
    int16_t lb;
    int32_t result;
  } cases[] = {
      {"AB  ", 4, "AB", 2, 0},
      {"AB\0\0", 4, "AB", 2, -1},  // zero bytes sort below the padding blank
      {"ABCD", 4, "AB", 2, 1},
      {"AB", 2, "ABCDEF", 6, 0},   // only length-of-a bytes count
      {"AA", 2, "AB", 2, -1},
      {"", 0, "XYZ", 3, 0},
  };
  for (const Case& c : cases) {
    // The length is given explicitly because one row holds zero bytes, where a plain C string
    // would end early.
    SCOPED_TRACE(std::string(c.a, c.la) + "|" + c.b);
    EXPECT_EQ(CLCL(&c.la, u8(c.a), &c.lb, u8(c.b)), c.result);
  }
  // Longer than the classic 80-byte work area: still compared as padded.
  Bytes a(120, ' ');
  // The area is now 'K' and 119 blanks, which equals a one-byte "K" padded to 120. Changing the
  // very last byte below shows that the compare runs to the end.
  a[0] = 'K';
  int16_t la = 120, lb = 1;
  EXPECT_EQ(CLCL(&la, a.data(), &lb, u8("K")), 0);
  a[119] = 'Z';
  EXPECT_EQ(CLCL(&la, a.data(), &lb, u8("K")), 1);

  // Position 2 of "xAB " gives "AB " over three bytes, and position 3 of "yyAB" gives "AB", padded
  // to match. PCLC has one length for both sides and does not pad: "AB" against "AC" gives -1.
  int16_t pa = 2, pb = 3, l2 = 3, l1 = 2;
  EXPECT_EQ(PCLCL(&l2, u8("xAB "), &pa, &l1, u8("yyAB"), &pb), 0);
  EXPECT_EQ(PCLC(&l1, u8("xAB"), &pa, u8("yyAC"), &pb), -1);
}

// ---- Fills ------------------------------------------------------------------

TEST(ByteFills, FillTheirLengthOnly) {
  // The fills build on one another in the same buffer, so each expected text also shows what the
  // earlier fills left behind. Reordering the calls changes the later results.
  Bytes d(6, '.');
  int16_t len = 3;
  uint8_t star = '*';
  FILL(&len, d.data(), &star);
  EXPECT_EQ(text(d), "***...");
  BFILL(&len, d.data() + 1);
  EXPECT_EQ(text(d), "*   ..");
  ZFILL(&len, d.data() + 2);
  EXPECT_EQ(text(d), std::string("* \0\0\0.", 6));
  // Position 5 is index 4, so two bytes reach exactly the end of the six-byte buffer.
  int16_t pos = 5, two = 2;
  uint8_t hash = '#';
  PFILL(&two, d.data(), &pos, &hash);
  EXPECT_EQ(text(d), std::string("* \0\0##", 6));
  for (int16_t none : {0, -3}) {
    Bytes e(3, '.');
    FILL(&none, e.data(), &star);
    BFILL(&none, e.data());
    ZFILL(&none, e.data());
    PFILL(&none, e.data(), &pos, &star);
    EXPECT_EQ(text(e), "...");
  }
}

// RECDES allocated by the test and handed to QNCORE through its refresh
// entry, the way UPDATEALLCOMMONS hands a moved block to every library.
struct RecdesFill : ::testing::Test {
  uint16_t sel = 0;
  uint8_t* base = nullptr;
  uint32_t size = 0;

  // Has to run before RFILL is called, since it hands QNCORE the block that RFILL clears. The size
  // also sets which descriptor numbers are valid, so each test picks its own.
  void install(uint32_t bytes) {
    size = bytes;
    // The number of units reserved comes from the block's own description, while the second
    // argument is the size this test wants.
    sel = qn::mem::alloc_huge(qn::block_info(qn::Blk::RECDES).units, bytes);
    ASSERT_NE(sel, 0);
    uint8_t table[qn::kPointerTableBytes] = {};
    qn::set_slot_pointer(table, qn::slot_of(qn::Blk::RECDES), qn::mkfp(sel, 0));
    QNCORE(table);
    base = qn::mem::at(qn::mkfp(sel, 0), bytes);
    // A non-zero pattern is needed because RFILL writes zeros: on a cleared block, neither a
    // missing fill nor one that ran too far would show.
    std::memset(base, 0xEE, bytes);
  }
};

TEST_F(RecdesFill, RfillZeroesOneDescriptorEvenAcrossAUnitBoundary) {
  install(100000);
  struct Case {
    int16_t n;
  } cases[] = {{1}, {3}, {910}, {1000}};
  // No two of the numbers are neighbours, so the bytes just before and behind each descriptor have
  // not been zeroed by an earlier round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    uint32_t off = qn::recdes::descriptor_offset(static_cast<uint32_t>(c.n));
    RFILL(&c.n);
    for (uint32_t i = 0; i < qn::recdes::DESCRIPTOR_BYTES; ++i) ASSERT_EQ(base[off + i], 0) << i;
    EXPECT_EQ(base[off - 1], 0xEE);
    EXPECT_EQ(base[off + qn::recdes::DESCRIPTOR_BYTES], 0xEE);
  }
  // Descriptor 910 is the one that runs from the first unit into the second.
  uint32_t off910 = qn::recdes::descriptor_offset(910);
  // These two checks guard the choice of 910. If the header or descriptor size changes, they fail,
  // instead of the loop above quietly losing its boundary case.
  EXPECT_LT(off910, qn::mem::kUnit);
  EXPECT_GT(off910 + qn::recdes::DESCRIPTOR_BYTES, qn::mem::kUnit);
}

TEST_F(RecdesFill, RfillRefusesADescriptorOutsideTheBlock) {
  // The block ends exactly where descriptor 26 would begin, so 25 is the last that fits and 26 the
  // first that must fault.
  install(qn::recdes::descriptor_offset(26));  // room for 25 descriptors
  int16_t last = 25, past = 26, none = 0, negative = -4;
  EXPECT_NO_THROW(RFILL(&last));
  EXPECT_THROW(RFILL(&past), qn::MemFault);
  EXPECT_THROW(RFILL(&none), qn::MemFault);
  EXPECT_THROW(RFILL(&negative), qn::MemFault);
  // Nothing outside descriptor 25 was touched.
  EXPECT_EQ(base[qn::recdes::HEADER_BYTES - 1], 0xEE);
}

// ---- Scans ------------------------------------------------------------------

TEST(ByteScans, FindTheFirstOrLastMatchingByte) {
  using Scan = int32_t (*)(const int16_t*, const uint8_t*);
  using ScanChar = int32_t (*)(const int16_t*, const uint8_t*, const uint8_t*);
  // Each row sets just one of the two function pointers, depending on whether the scan takes a
  // byte to look for. The result is a position counted from 1, with 0 for no match; the backward
  // scans also count from the front, so the last 'B' of "ABCABC" is 5.
  struct Case {
    const char* name;
    Scan scan;
    ScanChar scan_char;
    const char* text;
    char ch;
    int32_t result;
  } cases[] = {
      {"SCNEQ", nullptr, SCNEQ, "ABCABC", 'B', 2},
      {"SCNEQ none", nullptr, SCNEQ, "ABCABC", 'X', 0},
      {"SCNEQB", nullptr, SCNEQB, "ABCABC", 'B', 5},
      {"SCNNE", nullptr, SCNNE, "AAAB", 'A', 4},
      {"SCNNE none", nullptr, SCNNE, "AAAA", 'A', 0},
      {"SCNNEB", nullptr, SCNNEB, "BAAA", 'A', 1},
      {"SCNFB", SCNFB, nullptr, "AB CD E", 0, 3},
      {"SCNLB", SCNLB, nullptr, "AB CD E", 0, 6},
      {"SCNFNB", SCNFNB, nullptr, "   X  Y", 0, 4},
      {"BLCLC", BLCLC, nullptr, "   X  Y", 0, 4},
      {"SCNLNB blanks", SCNLNB, nullptr, "        ", 0, 0},
      {"SCNLNB two", SCNLNB, nullptr, "AB      ", 0, 2},
      {"SCNLNB full", SCNLNB, nullptr, "ABCDEFGH", 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t len = static_cast<int16_t>(std::strlen(c.text));
    uint8_t ch = static_cast<uint8_t>(c.ch);
    int32_t r = c.scan ? c.scan(&len, u8(c.text)) : c.scan_char(&len, u8(c.text), &ch);
    EXPECT_EQ(r, c.result);
    // The same text is scanned again with lengths 0 and -1, so a row that does have a match shows
    // that the length is checked before any byte is.
    len = 0;
    r = c.scan ? c.scan(&len, u8(c.text)) : c.scan_char(&len, u8(c.text), &ch);
    EXPECT_EQ(r, 0) << "length 0";
    len = -1;
    r = c.scan ? c.scan(&len, u8(c.text)) : c.scan_char(&len, u8(c.text), &ch);
    EXPECT_EQ(r, 0) << "length -1";
  }
}

TEST(ByteScans, ScanStopsAtItsLength) {
  // In both texts the byte sought is the fourth, one past the length, so it must not be found.
  int16_t len = 3;
  EXPECT_EQ(SCNFB(&len, u8("ABC D")), 0);
  EXPECT_EQ(SCNLNB(&len, u8("   D")), 0);
}

// ---- Bit maps ---------------------------------------------------------------

TEST(BitMaps, BitOneIsTheHighBitOfTheFirstByte) {
  uint8_t map[4] = {0x80, 0, 0, 0};
  struct Case {
    int16_t bit;
    int32_t set;
  } cases[] = {{1, 1}, {2, 0}, {8, 0}, {9, 0}, {0, 0}, {-1, 0}};
  // Bits 0 and -1 lie before the map and read as not set.
  for (const Case& c : cases) EXPECT_EQ(TESBIT(&c.bit, map), c.set) << c.bit;

  // Bit 9 is the high bit of the second byte (0x80) and bit 16 its low bit (0x01), which together
  // give 0x81. Bit 32 is the low bit of the fourth byte.
  int16_t b9 = 9, b16 = 16, b32 = 32;
  ONEBIT(&b9, map);
  ONEBIT(&b16, map);
  ONEBIT(&b32, map);
  EXPECT_EQ(map[1], 0x81);
  EXPECT_EQ(map[3], 0x01);
  EXPECT_EQ(TESBIT(&b9, map), 1);
  EXPECT_EQ(TESBT2(&b16, map), 1);
  OFFBIT(&b9, map);
  EXPECT_EQ(map[1], 0x01);
  EXPECT_EQ(TESBIT(&b9, map), 0);

  // Setting or clearing a bit numbered 0 or below must change nothing, so the whole map is
  // compared with this copy.
  uint8_t before[4];
  std::memcpy(before, map, 4);
  int16_t zero = 0, negative = -7;
  ONEBIT(&zero, map);
  OFFBIT(&negative, map);
  ONEBIT(&negative, map);
  EXPECT_EQ(std::memcmp(before, map, 4), 0);
}

// ---- IVAL, EFFADD, PATHLN -------------------------------------------------------

TEST(Ival, ReadsTwoThreeOrFourBytesLittleEndianElseOne) {
  Segment seg;
  uint8_t* base = seg.base();
  // The third byte has its high bit set, which shows that a three-byte value is not sign-extended:
  // it stays 0x830201. With four bytes the top bit is the sign. Any other count, even 5 or -2,
  // reads just the first byte.
  const uint8_t data[5] = {0x01, 0x02, 0x83, 0xF4, 0x55};
  std::memcpy(base + 10, data, 5);
  uint32_t ia = seg.iaddr(10);
  struct Case {
    int16_t n;
    int32_t value;
  } cases[] = {{2, 0x0201},
               {3, 0x830201},
               {4, static_cast<int32_t>(0xF4830201u)},
               {1, 0x01},
               {5, 0x01},
               {0, 0x01},
               {-2, 0x01}};
  for (const Case& c : cases) EXPECT_EQ(IVAL(&c.n, &ia), c.value) << c.n;
  // MVC2 returns -1 for the same two bytes; IVAL has to return 65535.
  base[20] = 0xFF;
  base[21] = 0xFF;
  uint32_t ia20 = seg.iaddr(20);
  int16_t two = 2;
  EXPECT_EQ(IVAL(&two, &ia20), 0xFFFF);  // zero-extended
}

TEST(AddressSteps, PositionFormsAddBaseAndPositionLessOne) {
  uint16_t sel = qn::mem::alloc_huge(4, 4 * qn::mem::kUnit);
  uint8_t* base = qn::mem::at(qn::mkfp(sel, 0), 4 * qn::mem::kUnit);
  int16_t one = 1, ten = 10;
  EXPECT_EQ(EFFADD(base, &one), base);
  EXPECT_EQ(EFFADD(base, &ten), base + 9);
  // 32-bit positions into the huge area: whole units plus the offset.
  int32_t p1 = 1, unit2 = 2 * 65536 + 5, last = 4 * 65536;
  EXPECT_EQ(EFFADD4(base, &p1), base);
  EXPECT_EQ(EFFADD4(base, &unit2), base + 2 * 65536 + 4);
  EXPECT_EQ(EFFADD4(base, &last), base + 4 * 65536 - 1);
  // The native address names the same byte as the unit's selector does.
  EXPECT_EQ(qn::mem::far(EFFADD4(base, &unit2)),
            qn::mkfp(static_cast<uint16_t>(sel + 2 * qn::mem::kSelStep), 4));
}

TEST(PathLength, DirectoryLength) {
  // The length runs through the last backslash, or through the drive colon if there is none:
  // "C:\ABCD\" is 8 and "C:" is 2. A bare file name gives 0.
  struct Case {
    const char* path;
    int32_t length;
  } cases[] = {
      {"C:\\ABCD\\FILE.TXT", 8},
      {"FILE.TXT", 0},
      {"C:FILE.TXT", 2},
      {"\\A\\B\\C", 5},
      {"C:\\DIR\\ X\\Y", 7},  // the blank ends the path
      {"", 0},
      {"A:\\", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(PATHLN(c.path), c.length) << c.path;
}

// ---- Value twins ----------------------------------------------------------------

TEST(ValueTwins, PassTheirArgumentsInTheReferenceOrder) {
  const char* src = "0123456789";
  Bytes d(10, '.');
  _MVC(3, u8(src), 2, d.data(), 4);
  EXPECT_EQ(text(d), "....234...");
  d.assign(10, '.');
  _PMVC(3, u8(src), 2, 3, d.data(), 4, 2);
  EXPECT_EQ(text(d), ".....456..");
  d.assign(10, '.');
  // Position 9 is the digit '8', so "89" goes to index 2.
  _PMVCX(2, u8(src), 9, d.data(), 3);
  EXPECT_EQ(text(d), "..89......");
  d.assign(10, '.');
  // Each length stands before its own operand: two source bytes from position 9, then four
  // destination bytes from position 2, the last two of them blanks.
  _PMVCL(2, u8(src), 9, 4, d.data(), 2);
  EXPECT_EQ(text(d), ".89  .....");
  d.assign(10, '.');
  _MVCL(3, u8(src), 5, d.data());
  EXPECT_EQ(text(d), "012  .....");
  // The buffer is not reset from here on. The fills and the one-byte move patch the "012  ....."
  // left by _MVCL, and the last check covers them all at once.
  _PFILL(2, d.data(), 9, '#');
  EXPECT_EQ(text(d), "012  ...##");
  _FILL(1, d.data(), '!');
  _BFILL(1, d.data() + 1);
  _ZFILL(1, d.data() + 2);
  _MVCX(1, u8("Q"), d.data() + 5);
  EXPECT_EQ(text(d), std::string("! \0  Q..##", 10));

  EXPECT_EQ(_CLC(3, u8("ABC"), u8("ABD")), -1);
  EXPECT_EQ(_CLCL(4, u8("AB  "), 2, u8("AB")), 0);
  EXPECT_EQ(_PCLC(2, u8("xAB"), 2, u8("yyAB"), 3), 0);
  // "AB " is compared with "AC" padded to three bytes; the second byte decides.
  EXPECT_EQ(_PCLCL(3, u8("xAB "), 2, 2, u8("yyAC"), 3), -1);

  EXPECT_EQ(_SCNEQ(6, u8("ABCABC"), 'C'), 3);
  EXPECT_EQ(_SCNEQB(6, u8("ABCABC"), 'C'), 6);
  EXPECT_EQ(_SCNNE(3, u8("AAB"), 'A'), 3);
  EXPECT_EQ(_SCNNEB(3, u8("BAA"), 'A'), 1);
  EXPECT_EQ(_SCNFB(3, u8("A B")), 2);
  EXPECT_EQ(_SCNLB(4, u8(" A B")), 3);
  EXPECT_EQ(_SCNFNB(3, u8("  B")), 3);
  EXPECT_EQ(_SCNLNB(4, u8("AB  ")), 2);

  Segment seg;
  std::memcpy(seg.base() + 8, "IADDR", 5);
  // The three offsets are 8 apart, so the five-byte ranges don't overlap and each result can be
  // checked after all the moves.
  uint32_t at8 = seg.iaddr(8), at16 = seg.iaddr(16), at24 = seg.iaddr(24);
  Bytes e(6, '.');
  _MVCXA(5, &at8, e.data());
  EXPECT_EQ(text(e), "IADDR.");
  _MVCXB(2, u8("ZZ"), &at16);
  _MVCAA(5, &at8, &at24);
  EXPECT_EQ(text(seg.base() + 16, 2), "ZZ");
  EXPECT_EQ(text(seg.base() + 24, 5), "IADDR");
  e.assign(6, '.');
  _PMVCXA(2, &at8, e.data(), 5);
  EXPECT_EQ(text(e), "....IA");
  EXPECT_EQ(_CLCXA(5, &at8, u8("IADDR")), 0);
  uint8_t stored[4];
  qn::st<uint32_t>(stored, qn::mkfp(seg.sel, 40));
  _MVCVN(3, u8("VAL"), reinterpret_cast<const uint32_t*>(stored));
  EXPECT_EQ(text(seg.base() + 40, 3), "VAL");
}

// ---- Cursor queries -----------------------------------------------------------

namespace {
// One recorded call to SCREEN. The operands a and b are filled in for function 0x16 and stay 0 for
// every other function.
struct ScreenCall {
  int16_t function;
  int16_t a, b;
};
// Nothing empties this list, so the cursor tests' expected counts hold only if no earlier call in
// the same process reached SCREEN.
std::vector<ScreenCall> screen_calls;
}  // namespace

// Stands in for the screen module's service: the test program registers
// itself as QNSCREEN, so QNCORE binds this entry by name.
extern "C" __attribute__((visibility("default"))) void SCREEN(const int16_t* function, ...) {
  va_list args;
  va_start(args, function);
  ScreenCall call{*function, 0, 0};
  // The function number tells which arguments follow, and reading others than the caller passed
  // would be undefined. 0x18 passes two bytes to be filled in, 0x16 two 16-bit inputs; for other
  // numbers none are read.
  if (*function == 0x18) {
    uint8_t* row = va_arg(args, uint8_t*);
    uint8_t* column = va_arg(args, uint8_t*);
    *row = 17;
    *column = 203;
  } else if (*function == 0x16) {
    // Separate statements fix the order in which the arguments are taken, so a is the first
    // operand and b the second.
    call.a = *va_arg(args, const int16_t*);
    call.b = *va_arg(args, const int16_t*);
  }
  va_end(args);
  screen_calls.push_back(call);
}

TEST(CursorQuery, ReadsThePositionFromTheScreenModule) {
  // The running executable is registered as the module, before the first cursor call, so that the
  // SCREEN above is what the name lookup finds. A result of 0 means the registration failed.
  ASSERT_NE(qn::mod::register_program("QNSCREEN", "/proc/self/exe"), 0);
  // Starting from -1 shows that both bytes are written: if only the low byte were stored, row
  // would be 0xFF11, or -239, instead of 17. Likewise a sign-extended 203 would appear as -53.
  int16_t row = -1, column = -1;
  CURLIN(&row);
  CURCOL(&column);
  EXPECT_EQ(row, 17);
  EXPECT_EQ(column, 203);  // a byte value, high byte 0
  CURTOP();
  // Each of the three cursor calls reaches SCREEN exactly once, so index 2 is the call made by
  // CURTOP.
  ASSERT_EQ(screen_calls.size(), 3u);
  EXPECT_EQ(screen_calls[0].function, 0x18);
  EXPECT_EQ(screen_calls[2].function, 0x16);
  EXPECT_EQ(screen_calls[2].a, 1);
  EXPECT_EQ(screen_calls[2].b, 0);
}

TEST(CursorQuery, WithoutTheScreenModuleTheCursorIsAtZero) {
  // In the normal run the test only starts itself again without the screen library and expects an
  // empty string back. The checks below run in that reduced install.
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(qn::test::rerun_without({"libqnscreen.so"}), "");
    return;
  }
  // Makes sure the module really can't be loaded; otherwise the zeros below would prove nothing.
  ASSERT_EQ(qn::mod::load("QNSCREEN"), 0);
  // Starting from 99 shows that the queries store a 0 and don't merely leave the caller's
  // variables alone.
  int16_t row = 99, column = 99;
  CURLIN(&row);
  CURCOL(&column);
  CURTOP();
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  EXPECT_TRUE(screen_calls.empty());
}
