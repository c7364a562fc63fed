// The local engine's utility routines: look-ups, moves, number texts, bit
// maps, end words and the core allocator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbeng_support.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/utility.h"

using namespace qn::dbeng;
using dbeng_test::pad;
using dbeng_test::u8;

namespace {

// Entries of a 12-character name and a 12-character alias.
std::string names(std::initializer_list<std::pair<std::string, std::string>> e) {
  // An entry takes 24 bytes with the alias at offset 12, so the tests step by 24 and get the count
  // as size / 24.
  std::string t;
  for (auto& [n, a] : e) t += pad(n, 12) + pad(a, 12);
  return t;
}

TEST(Lookup, PlainAndAliasFormsFollowStrideAndKeyLength) {
  std::string t = pad("AAA", 8) + pad("BBB", 8) + pad("AAA", 8);
  struct Case {
    int16_t stride, keylen, count;
    std::string key;
    int32_t want;
  } cases[] = {
      {8, 8, 3, pad("AAA", 8), 1},   // first match from the start
      {-8, 8, 3, pad("AAA", 8), 3},  // a negative stride starts at the last entry
      {8, -8, 3, pad("AAA", 8), 2},  // a negative key length finds the first that differs
      {8, 3, 3, "BBB", 2},           // only the key's bytes count
      {8, 8, 0, pad("AAA", 8), 0},   // no entries
      {0, 8, 3, pad("AAA", 8), 0},   // no stride
      {8, 0, 3, pad("AAA", 8), 0},   // no key
      {8, 8, 3, pad("CCC", 8), 0},
  };
  // The answer is an entry number counted from 1 at the start of the table, even for a backward
  // search, and 0 when nothing fits.
  for (const auto& c : cases)
    EXPECT_EQ(LKP(u8(t), &c.stride, &c.keylen, &c.count, u8(c.key)), c.want)
        << c.stride << " " << c.keylen << " " << c.key;

  std::string fields = names({{"NAME", "N"}, {"CITY", "TOWN"}});
  int16_t stride = 24, keylen = 12, count = 2;
  std::string town = pad("TOWN", 12);
  // TOWN is only the alias of entry 2, so the plain form misses it and the alias form finds it.
  EXPECT_EQ(LKP(u8(fields), &stride, &keylen, &count, u8(town)), 0);
  EXPECT_EQ(LKPA(u8(fields), &stride, &keylen, &count, u8(town)), 2);
  // Positions are byte positions from 1: 25 is the first byte after one 24-byte entry, and 3 skips
  // the "xx" before the key. The answer counts from that position, so CITY is entry 1 rather than
  // 2.
  int16_t pos = 25, keypos = 3;
  std::string key = "xx" + pad("CITY", 12);
  EXPECT_EQ(PLKP(u8(fields), &pos, &stride, &keylen, &count, u8(key), &keypos), 1) << "the table from entry 2";
}

TEST(Lookup, AbbreviationsPreferAnExactMatchAndReportAmbiguity) {
  // An answer of -1 means that more than one entry fits. In the first row PLKPXA still gives -1
  // although entry 3 equals the key.
  struct Case {
    std::string table;
    int32_t lkpxa, plkpxa;
  } cases[] = {
      {names({{"NAME", ""}, {"NAMES", ""}, {"NA", ""}}), 3, -1},  // LKPXA goes on to the exact match
      {names({{"NAME", ""}, {"NAMES", ""}}), -1, -1},
      {names({{"NAME", ""}, {"CITY", ""}}), 1, 1},
      {names({{"NAME", "NAMED"}, {"CITY", ""}}), 1, 1},  // name and alias of one entry count once
      {names({{"CITY", ""}}), 0, 0},
  };
  int16_t stride = 24, namelen = 12, keylen = 2, pos = 1, keypos = 1;
  for (const auto& c : cases) {
    int16_t count = int16_t(c.table.size() / 24);
    EXPECT_EQ(LKPXA(u8(c.table), &stride, &namelen, &count, u8("NA"), &keylen), c.lkpxa);
    EXPECT_EQ(PLKPXA(u8(c.table), &pos, &stride, &namelen, &count, u8("NA"), &keypos, &keylen), c.plkpxa);
  }
  // A key longer than the 12-byte name is refused, even though its first 12 bytes equal the entry.
  int16_t count = 1, toolong = 13;
  EXPECT_EQ(LKPXA(u8(cases[2].table), &stride, &namelen, &count, u8("NAME         "), &toolong), 0);
}

TEST(Utility, MovesNumbersBitsAndEndWords) {
  uint8_t d[8];
  std::memset(d, 'x', 8);
  int16_t five = 5, eight = 8;
  // A shorter source is filled up with blanks to the target length. A longer one, as in the second
  // call, is cut at 5, and the three bytes beyond stay as they were.
  MVCLB(&five, u8("ABCDE"), &eight, d);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 8), "ABCDE   ");
  std::memset(d, 'x', 8);
  MVCLB(&eight, u8("ABCDEFGH"), &five, d);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 8), "ABCDExxx");

  // Texts have at least two digits. Values below 0 or above 9999 turn into four asterisks.
  struct N {
    int16_t v;
    std::string text;
  } numbers[] = {{7, "07"}, {0, "00"}, {99, "99"}, {123, "123"}, {9999, "9999"}, {10000, "****"}, {-1, "****"}};
  for (const auto& n : numbers) {
    char out[4];
    NUMTXT(&n.v, out);
    EXPECT_EQ(std::string(out, size_t(numtxt_width(n.v))), n.text);
  }

  // Bits count from 1 at the high end of each byte. 0x20 is the third bit of the second byte, so
  // the answer is 8 + 3 = 11. A limit of 10 stops short of it and gives 0.
  const uint8_t map[2] = {0x00, 0x20};
  int32_t n16 = 16, n10 = 10, n0 = 0, out = -1;
  FIRSTBIT(&n16, map, &out);
  EXPECT_EQ(out, 11);
  FIRSTBIT(&n10, map, &out);
  EXPECT_EQ(out, 0);
  FIRSTBIT(&n0, map, &out);
  EXPECT_EQ(out, 0);

  // Leading blanks and enclosing quotes are passed over, but the whole word has to match: QUITTER
  // is not QUIT.
  struct E {
    std::string line;
    int32_t want;
  } ends[] = {{"   QUIT", 3}, {"END", 1}, {"'RUN'", 5}, {"QUITTER", 0}, {"      ", 0}, {"TABLE FILE X", 0}};
  for (const auto& e : ends) {
    int16_t len = int16_t(e.line.size());
    ENDWORD(&out, &len, u8(e.line));
    EXPECT_EQ(out, e.want) << e.line;
  }
}

TEST(Utility, IntegerAddressesRoundTripThroughTheSelectorTable) {
  // The upper half of an integer address is an index into the selector table and the lower half is
  // the offset. The first and third addresses share selector 0x1234, so they share an index.
  uint32_t a = IADDRL(0x12340010), b = IADDRL(0x56780020), again = IADDRL(0x12340099);
  EXPECT_EQ(a >> 16, again >> 16) << "a selector is entered once";
  EXPECT_NE(a >> 16, b >> 16);
  EXPECT_EQ(far_of_iaddr(a), 0x12340010u);
  EXPECT_EQ(far_of_iaddr(b), 0x56780020u);
  EXPECT_EQ(far_of_iaddr(0x00FF0000u), 0u) << "an index not in use";
}

TEST(CoreAllocator, FirstFitOverThirtyTwoByteUnits) {
  int32_t a, b, c, err;
  CORGET(33, &a, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(a % 32, 0);
  EXPECT_GE(a, 256) << "the map's own units are never given out";
  CORGET(1, &b, &err);
  EXPECT_EQ(b, a + 64) << "33 bytes took two units";
  CORFRE(a, 33, &err);
  EXPECT_EQ(err, 0);
  // The 64 bytes need two units, which is just the hole that a left below b.
  CORGET(64, &c, &err);
  EXPECT_EQ(c, a) << "the freed run is found again";
  CORFRE(c, 64, &err);
  CORFRE(b, 1, &err);
  EXPECT_EQ(err, 0);
  CORFRE(b, 1, &err);
  EXPECT_EQ(err, 1) << "a unit not in use";
  CORFRE(128, 32, &err);
  EXPECT_EQ(err, 1) << "below the first unit given out";
  CORGET(0, &a, &err);
  EXPECT_EQ(err, 1);
  CORGET(61441, &a, &err);
  EXPECT_EQ(err, 1);
  // This succeeds only because every earlier block was given back: 61440 bytes are 1920 units, and
  // they have to form one run from 256.
  CORGET(61440, &a, &err);
  EXPECT_EQ(err, 0) << "every unit beside the map";
  EXPECT_EQ(a, 256);
  CORGET(1, &b, &err);
  EXPECT_EQ(err, 1) << "no room left";
  // Giving the run back leaves the allocator empty again for whatever runs next in the process.
  CORFRE(a, 61440, &err);
  EXPECT_EQ(err, 0);
}

}  // namespace
