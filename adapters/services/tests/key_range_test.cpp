// Key-range lists and segment-index descriptions through QNADAPT's
// exports, over screening tests laid out in GTEST as the record layer
// lays them out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/segment_index.h"
#include "qn/iaddr.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::test;
namespace kr = qn::adapt::kr;
namespace hr = qn::adapt::hr;
namespace seg = qn::adapt::seg;

namespace {

// Tests start at byte 528 of GTEST and their values at 2400. At 16 bytes a test, 117 fit before
// they would run into the values.
constexpr uint32_t kTestsAt = 528, kValuesAt = 2400;

// Provides one segment with three fields, a description of it, and helpers that lay out screening
// tests in GTEST and read the resulting ranges. A test chains its conditions with test(), passes
// the first one's number to ntltint and compares what ranges() returns.
struct KeyRanges : Services {
  Fields fields;
  Area segtable{4}, segments{4 * seg::kBytes}, request{512}, descriptors{72 * 8};
  uint32_t description = 0;
  uint32_t value_at = kValuesAt;
  int tests = 0;
  uint8_t* gtest() { return block_base(Blk::GTEST); }
  uint32_t tests_far() { return mem::add(block_far(Blk::GTEST), kTestsAt); }

  void SetUp() override {
    Services::SetUp();
    fields.add("NAME", {6, 2}, 0, {6, 2}, 0);
    fields.add("NUMBER", {1, 4}, 0, {1, 4}, 0);
    fields.add("PRICE", {4, 3}, 0, {4, 3}, 0);
    // The descriptors are copied into an area because the request refers to them by far address.
    // This has to follow the add() calls, and the copy must fit the 576 bytes set aside.
    std::memcpy(descriptors.p, fields.data(), fields.bytes.size());
    st<int16_t>(segtable.p, 1);
    seg::LEVEL.set(segments.p, 1);
    adapt::request::SEGMENT_TABLE.set(request.p, segtable.fp);
    adapt::request::FIRST_SEGMENT.set(request.p, segments.fp);
    adapt::request::FIRST_DESCRIPTOR.set(request.p, descriptors.fp);
    // The leftmost bit stands for segment 1, so 0x80 selects just that one.
    uint8_t mask[8] = {0x80};
    _NTHR(mask, request.p, 0, 0, &description);
    ASSERT_NE(description, 0u);
  }
  void TearDown() override { _NTHRDRP(&description); }

  // Adds a test of the field with the values (each `length` bytes), in
  // front of the chain; returns the number of its first word.
  int test(int field, int relation, int type, int length, const std::vector<std::vector<uint8_t>>& values,
           int next) {
    // Tests are numbered by their first 2-byte word, counted from 1, and take 8 words each: the
    // first is 1 at offset 528, the second is 9 at 544. A next of 0 ends the chain.
    const int word = 1 + 8 * tests++;
    uint8_t* t = gtest() + kTestsAt + 2 * (word - 1);
    kr::TEST_FIELD.set(t, int16_t(field));
    kr::TEST_RELATION.set(t, uint8_t(relation));
    kr::TEST_TYPE.set(t, uint8_t(type));
    kr::TEST_COUNT.set(t, uint16_t(values.size()));
    // Stored as the length less one, so a 4-byte value is recorded as 3.
    kr::TEST_LENGTH.set(t, uint8_t(length - 1));
    // Taken before the loop moves value_at, so it addresses the first value. The address is kept
    // in two parts, its low 16 bits and the 8 above them.
    const uint32_t ia = IADDR(mem::add(block_far(Blk::GTEST), value_at));
    kr::TEST_VALUES_LOW.set(t, uint16_t(ia & 0xFFFF));
    kr::TEST_VALUES_HIGH.set(t, uint8_t(ia >> 16));
    kr::TEST_NEXT.set(t, int16_t(next));
    // Values of types 5 and 6 are spaced at even distances, a length of 3 taking 4 bytes. Others
    // follow each other directly, as the 3-byte packed values do.
    const int stride = (type == 5 || type == 6) ? (length + 1) & ~1 : length;
    for (const auto& v : values) {
      std::memcpy(gtest() + value_at, v.data(), v.size());
      value_at += uint32_t(stride);
    }
    return word;
  }

  struct Got {
    std::string low, high;
    uint16_t flags;
  };
  // Reads the list to its end, so a second call gives nothing until ntltrst sets it back. The two
  // key buffers are used again for every range, which is why each key is copied out at once, and a
  // key may be at most 64 bytes.
  std::vector<Got> ranges(uint32_t list) {
    Area range(kr::kRangeBytes), low(64), high(64);
    kr::LOW_KEY.set(range.p, low.fp);
    kr::HIGH_KEY.set(range.p, high.fp);
    std::vector<Got> out;
    while (ntltget(list, range.p) == 1) {
      out.push_back({std::string(reinterpret_cast<char*>(low.p), size_t(kr::LOW_LENGTH.get(range.p))),
                     std::string(reinterpret_cast<char*>(high.p), size_t(kr::HIGH_LENGTH.get(range.p))),
                     kr::FLAGS.get(range.p)});
    }
    return out;
  }
};

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
std::vector<uint8_t> integer(int32_t v) {
  std::vector<uint8_t> b(4);
  st<int32_t>(b.data(), v);
  return b;
}
std::string as_int(int32_t v) {
  const auto b = integer(v);
  return std::string(b.begin(), b.end());
}

TEST_F(KeyRanges, EqualValuesAreSortedAndTheirRepeatsDropped) {
  // Relation 1 asks for equality with any of the values. B, A, B comes back as the two exact
  // ranges A and B.
  const int first = test(1, 1, 6, 2, {text("B "), text("A "), text("B ")}, 0);
  uint32_t list = 0;
  ASSERT_EQ(ntltint(description, 1, tests_far(), int16_t(first), 0, &list), 0);
  const uint8_t* l = mem::ptr(list, kr::kListBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(l), 8), "NTLT    ");
  EXPECT_EQ(kr::RANGES.get(l), 2);
  EXPECT_EQ(kr::EXACT.get(l), 1);
  const auto got = ranges(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].low, "A ");
  EXPECT_EQ(got[1].low, "B ");
  EXPECT_EQ(got[1].flags, kr::kFlagExact);
  EXPECT_TRUE(ranges(list).empty()) << "an exhausted list";
  ntltrst(list);
  EXPECT_EQ(ranges(list).size(), 2u);
  ntltrel(&list);
  EXPECT_EQ(list, 0u);
}

TEST_F(KeyRanges, NumbersAreOrderedByValueNeverByTheirBytes) {
  // In memory 256 is 00 01 00 00 and 1 is 01 00 00 00, so a comparison of bytes would put 256
  // first and -1, all FF, last. The expected order is -1, 1, 256.
  const int first = test(2, 1, 1, 4, {integer(256), integer(1), integer(-1), integer(256)}, 0);
  uint32_t list = 0;
  ASSERT_EQ(ntltint(description, 2, tests_far(), int16_t(first), 0, &list), 0);
  const auto got = ranges(list);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].low, as_int(-1));
  EXPECT_EQ(got[1].low, as_int(1));
  EXPECT_EQ(got[2].low, as_int(256));
  ntltrel(&list);

  // Starts again at the first test slot, now that the list built from it is released. value_at
  // isn't reset, so the new values go behind the old ones.
  tests = 0;
  // By bytes, 5 (5C) would come before -7 (7D); by value -7 is the first.
  const std::vector<uint8_t> p5 = {0x00, 0x00, 0x5C}, m7 = {0x00, 0x00, 0x7D}, p12 = {0x00, 0x01, 0x2C};
  const int packed = test(3, 1, 4, 3, {p12, m7, p5}, 0);
  ASSERT_EQ(ntltint(description, 3, tests_far(), int16_t(packed), 0, &list), 0);
  const auto p = ranges(list);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].low, std::string(m7.begin(), m7.end()));
  EXPECT_EQ(p[2].low, std::string(p12.begin(), p12.end()));
  ntltrel(&list);
}

TEST_F(KeyRanges, FromToRangesMergeAndAnInvertedRangeGivesTheGaps) {
  uint32_t list = 0;
  // Relation 14 takes its values in pairs, from and to. 20 to 10 is empty, and then the call still
  // returns 0 but gives no list, so a caller must look at the handle as well.
  int first = test(2, 14, 1, 4, {integer(20), integer(10)}, 0);
  EXPECT_EQ(ntltint(description, 2, tests_far(), int16_t(first), 0, &list), 0);
  EXPECT_EQ(list, 0u) << "from above to gives no range";

  // 1 to 5 and 3 to 8 overlap and merge into 1 to 8, although 10 to 12 stands between them in the
  // input.
  first = test(2, 14, 1, 4, {integer(1), integer(5), integer(10), integer(12), integer(3), integer(8)}, 0);
  ASSERT_EQ(ntltint(description, 2, tests_far(), int16_t(first), 0, &list), 0);
  auto got = ranges(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].low, as_int(1));
  EXPECT_EQ(got[0].high, as_int(8));
  EXPECT_EQ(got[0].flags, kr::kFlagLow | kr::kFlagLowIn | kr::kFlagHigh | kr::kFlagHighIn);
  EXPECT_EQ(got[1].low, as_int(10));
  ntltrel(&list);

  // Relation 13 is the inverse: what lies below 10 and above 20. The flags for included bounds are
  // absent, so 10 and 20 themselves don't belong, and the open end has a key of length 0.
  first = test(2, 13, 1, 4, {integer(10), integer(20)}, 0);
  ASSERT_EQ(ntltint(description, 2, tests_far(), int16_t(first), 0, &list), 0);
  got = ranges(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].low, "");
  EXPECT_EQ(got[0].high, as_int(10));
  EXPECT_EQ(got[0].flags, kr::kFlagHigh);
  EXPECT_EQ(got[1].low, as_int(20));
  EXPECT_EQ(got[1].flags, kr::kFlagLow);
  ntltrel(&list);
}

TEST_F(KeyRanges, ABoundOfEachKindIsOneRangeAndAMaskIsALeadingPart) {
  uint32_t list = 0;
  const int upper = test(2, 6, 1, 4, {integer(9)}, 0);
  // Chained to the upper bound through next, so both conditions apply at once: from 3, included,
  // up to 9, excluded.
  const int lower = test(2, 7, 1, 4, {integer(3)}, upper);
  ASSERT_EQ(ntltint(description, 2, tests_far(), int16_t(lower), 0, &list), 0);
  auto got = ranges(list);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, kr::kFlagLow | kr::kFlagLowIn | kr::kFlagHigh);
  ntltrel(&list);

  // Relation 2 is a mask in which "$" stands for any character. B$ becomes the range from B with a
  // zero byte to B with FF. It isn't marked exact.
  const int mask = test(1, 2, 6, 2, {text("B$")}, 0);
  ASSERT_EQ(ntltint(description, 1, tests_far(), int16_t(mask), 0, &list), 0);
  got = ranges(list);
  ASSERT_EQ(got.size(), 1u);
  // The length is given because the key contains a zero byte, at which a plain literal would end.
  EXPECT_EQ(got[0].low, std::string("B\0", 2));
  EXPECT_EQ(got[0].high, "B\xFF");
  EXPECT_EQ(got[0].flags, 0x0331);
  EXPECT_EQ(kr::EXACT.get(mem::ptr(list, kr::kListBytes)), 0);
  ntltrel(&list);
}

TEST_F(KeyRanges, AnExactValueCombinedWithARangeGivesOneRangeOfTheJoinedKeys) {
  uint32_t a = 0, b = 0, c = 0;
  const int ta = test(1, 1, 6, 2, {text("A ")}, 0);
  ASSERT_EQ(ntltint(description, 1, tests_far(), int16_t(ta), 0, &a), 0);
  const int tb = test(1, 14, 6, 2, {text("B1"), text("B2")}, 0);
  ASSERT_EQ(ntltint(description, 1, tests_far(), int16_t(tb), 0, &b), 0);
  // The exact value is put in front of both ends of the range, so A with B1 to B2 becomes A B1 to
  // A B2 with a key length of 2 + 2. The inputs stay allocated, and all three lists are released
  // below.
  ASSERT_EQ(ntltunt(a, b, &c), 0);
  EXPECT_EQ(kr::KEY_LENGTH.get(mem::ptr(c, kr::kListBytes)), 4);
  const auto got = ranges(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].low, "A B1");
  EXPECT_EQ(got[0].high, "A B2");
  ntltrel(&a);
  ntltrel(&b);
  ntltrel(&c);
}

TEST_F(KeyRanges, ASegmentIndexDescriptionGroupsItsSegmentsIntoFiles) {
  // Root 1; children 2 and 3; grandchild 4 under 2, cross-referenced.
  Area segs(4 * seg::kBytes), fctl(24 + 2 * 76);
  // Fills one segment entry. Each segment has field 1 as its whole field range, which is enough
  // here because only the key of segment 4 is used.
  auto segment = [&](int s, int level, int parent, int file, int key) {
    uint8_t* e = segs.p + seg::kBytes * (s - 1);
    seg::LEVEL.set(e, int16_t(level));
    seg::PARENT.set(e, int16_t(parent));
    seg::FILE_NUMBER.set(e, uint8_t(file));
    seg::OWN_KEY_FIELD.set(e, int16_t(key));
    seg::FIRST_FIELD.set(e, 1);
    seg::LAST_FIELD.set(e, 1);
  };
  segment(1, 1, 0, 1, 0);
  segment(2, 2, 1, 1, 0);
  segment(3, 2, 1, 1, 0);
  segment(4, 3, 2, 2, 1);
  adapt::filctl::COUNT.set(fctl.p, 2);
  for (int f = 0; f < 2; ++f) {
    uint8_t* e = fctl.p + adapt::filctl::ENTRIES + 76 * f;
    std::memset(e, ' ', 76);
    std::memcpy(e + adapt::filctl::FILE_NAME, "EMPDATA ", 8);  // both over one physical file
  }
  // Only the first file gets an identifier; the second keeps its blanks, which the last check of
  // this test relies on.
  std::memcpy(fctl.p + adapt::filctl::ENTRIES + adapt::filctl::IDENTIFIER, "NODE1   ", 8);
  st<int16_t>(segtable.p, 4);
  adapt::request::FIRST_SEGMENT.set(request.p, segs.fp);
  adapt::request::FILE_CONTROL.set(request.p, fctl.fp);
  uint8_t all[8] = {0xF0}, none[8] = {};
  uint32_t d = 0;
  // 0xF0 selects segments 1 to 4. They lie in two files, but both files carry the name EMPDATA and
  // so count as one physical file.
  _NTHR(all, request.p, 8, 4, &d);
  ASSERT_NE(d, 0u);
  const uint8_t* p = mem::ptr(d, hr::AREAS);
  EXPECT_EQ(hr::COUNT.get(p), 4);
  EXPECT_EQ(hr::FILE_COUNT.get(p), 2);
  EXPECT_EQ(hr::PHYSICAL_COUNT.get(p), 1);
  // The map holds a 2-byte file number for each segment: 1, 1, 1 and then 2 for the
  // cross-referenced segment.
  EXPECT_EQ(ld<uint16_t>(p + hr::MAP_TO_FILE), 1);
  EXPECT_EQ(ld<uint16_t>(p + hr::MAP_TO_FILE + 2), 1);
  EXPECT_EQ(ld<uint16_t>(p + hr::MAP_TO_FILE + 4), 1);
  EXPECT_EQ(ld<uint16_t>(p + hr::MAP_TO_FILE + 6), 2);
  const uint8_t* physical = mem::ptr(hr::PHYSICAL.get(p), hr::kPhysicalBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(physical + hr::PHYSICAL_IDENTIFIER), 8), "NODE1   ");
  // The second table: parents, descendants and the cross-referenced
  // segment's join set.
  seg::PARENT_FIELD.set(segs.p + 3 * seg::kBytes, 1);
  // Needs the parent field set just above; together with the segment's own key field it gives the
  // pair for segment 4's join set. The second table is looked up only after this call.
  ASSERT_EQ(_NTHRBAC(4, 0, d), 0);
  const uint8_t* second = mem::ptr(hr::SECOND_TABLE.get(p), 4 * (hr::kSecondBytes + 4));
  ASSERT_NE(second, nullptr);
  const uint8_t* e2 = second + hr::kSecondBytes;
  const uint8_t* e4 = second + 3 * hr::kSecondBytes;
  EXPECT_EQ(hr::SECOND_PARENT_INDEX.get(e2), 1);
  // Bits count from the left as in the mask: 0x70 is segments 2, 3 and 4. For segment 2, below,
  // 0x10 is segment 4 alone.
  EXPECT_EQ(second[hr::SECOND_DESCENDANTS], 0x70) << "segments 2, 3 and 4 descend from the root";
  EXPECT_EQ(e2[hr::SECOND_DESCENDANTS], 0x10);
  EXPECT_NE(hr::SECOND_JOIN_SET.get(e4), 0u);
  EXPECT_EQ(hr::SECOND_FLAGS.get(e4) & 6, 6);
  _NTHRDRP(&d);
  EXPECT_EQ(d, 0u);
  _NTHRDRP(&d);
  // An empty mask still yields a description, with zero counts, and it has to be dropped like a
  // full one.
  _NTHR(none, request.p, 0, 0, &d);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(hr::COUNT.get(mem::ptr(d, hr::AREAS)), 0);
  EXPECT_EQ(hr::FILE_COUNT.get(mem::ptr(d, hr::AREAS)), 0);
  _NTHRDRP(&d);
  char id[8];
  const int32_t two = 2;
  // Asks for the identifier of the second file entry, which was left blank.
  NTHRID(fctl.p + adapt::filctl::ENTRIES, &two, request.p, id);
  EXPECT_EQ(std::string(id, 8), "        ");
}

}  // namespace
