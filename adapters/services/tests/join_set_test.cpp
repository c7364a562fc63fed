// Join sets through QNADAPT's exports: sets from the segment entry and the
// request's join definitions, sets from lists of names, their conversion
// lists and the test of the further pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/join_set.h"
#include "qn/iaddr.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::test;
namespace js = qn::adapt::js;
namespace seg = qn::adapt::seg;

namespace {

// REGION's place in the internal record (the parent's side of a pair).
constexpr int16_t kRegionInternal = 8;

// Two segments, ORDERS under CUSTOMER, with their fields, and a request area for the calls. A
// field's number is its place in the order of the add() calls, which is what the ranges 1 to 3 and
// 4 to 6 refer to.
struct JoinSets : Services {
  Fields fields;
  // Zeroed, so neither segment has a cross-reference until a test sets the key fields itself.
  uint8_t segments[2 * seg::kBytes] = {};
  Area request{512};
  void SetUp() override {
    Services::SetUp();
    // Segment 1 (CUSTOMER): fields 1-3; segment 2 (ORDERS): 4-6 under it.
    fields.add("CUSTNO", {6, 6}, 0, {6, 6}, 0);
    fields.add("REGION", {1, 4}, 6, {1, 4}, kRegionInternal);
    fields.add("NAME", {6, 10}, 10, {6, 10}, 12);
    fields.add("ORDCUST", {6, 6}, 0, {6, 6}, 24);
    // ORDREGION is packed outside and an integer inside, while REGION is an integer on both sides,
    // so comparing the two takes a conversion.
    fields.add("ORDREGION", {4, 3}, 6, {1, 4}, 32);
    fields.add("AMOUNT", {4, 5}, 9, {3, 8}, 40);
    segment(1, "CUSTOMER", 0, 1, 3);
    segment(2, "ORDERS", 1, 4, 6);
  }
  // Segment numbers start at 1. Only the name, parent and field range are written, and other parts
  // of the entry keep their values. A name must fit NAME_BYTES, as the copy isn't limited.
  void segment(int s, const char* name, int parent, int first, int last) {
    uint8_t* e = segments + seg::kBytes * (s - 1);
    std::memset(e + seg::NAME, ' ', seg::NAME_BYTES);
    std::memcpy(e + seg::NAME, name, std::strlen(name));
    seg::PARENT.set(e, int16_t(parent));
    seg::FIRST_FIELD.set(e, int16_t(first));
    seg::LAST_FIELD.set(e, int16_t(last));
  }
  // Builds a set for segment 2 from two lists of names separated by slashes, each passed with its
  // length.
  int32_t from_names(const char* parents, const char* owns, uint32_t* set) {
    return _NTJSETAC(2, segments, fields.data(), request.p, 0, nullptr, int32_t(std::strlen(parents)), parents,
                     int32_t(std::strlen(owns)), owns, 0, set);
  }
};

TEST_F(JoinSets, ASegmentWithoutACrossReferenceHasNoSet) {
  // Starting from 7 proves that the call writes 0 and doesn't merely leave the variable alone.
  uint32_t set = 7;
  EXPECT_EQ(_NTJSET(2, segments, fields.data(), request.p, 0, &set), 0);
  EXPECT_EQ(set, 0u);
  segment(1, "CUSTOMER", 0, 1, 3);
  // Segment 1 is a root with parent 0, so it gets no set even though names are supplied.
  EXPECT_EQ(_NTJSETAC(1, segments, fields.data(), request.p, 0, nullptr, 6, "CUSTNO", 7, "ORDCUST", 0, &set), 0);
  EXPECT_EQ(set, 0u);
}

TEST_F(JoinSets, TwoNameListsGiveTheirPairsAndTheFurtherPairAgreesOrNot) {
  uint32_t set = 0;
  // The blanks around the slash and at the end aren't part of the names. The pairs are made by
  // position: CUSTNO with ORDCUST, then REGION with ORDREGION.
  ASSERT_EQ(from_names("CUSTNO/REGION", "ORDCUST / ORDREGION  ", &set), 0);
  ASSERT_NE(set, 0u);
  const uint8_t* b = mem::ptr(set, 792);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 8), "NTJM_T  ");
  EXPECT_EQ(js::COUNT.get(b), 2);
  EXPECT_EQ(js::PARENT_FIELD.get(b + js::entry_offset(1)), 2);
  EXPECT_EQ(js::OWN_FIELD.get(b + js::entry_offset(1)), 5);
  // Looks up the parent's field for one of the segment's own: field 5 gives 2, and field 6, which
  // is in no pair, gives 0.
  EXPECT_EQ(_NTJGET(5, set), 2);
  EXPECT_EQ(_NTJGET(6, set), 0);
  // Adds the conversion lists to the set. The first pair gets one towards the own field only, and
  // the further pair gets one towards the parent, which the comparison below needs.
  ASSERT_EQ(_NTJSTST(fields.data(), set), 0);
  EXPECT_NE(js::TO_OWN.get(b + js::entry_offset(0)), 0u);
  EXPECT_EQ(js::TO_PARENT.get(b + js::entry_offset(0)), 0u);
  EXPECT_NE(js::TO_PARENT.get(b + js::entry_offset(1)), 0u);

  uint8_t parent[32] = {}, candidate[32] = {};
  st<int32_t>(parent + kRegionInternal, 42);
  // 00 04 2C is packed +42. The parent record holds REGION as an integer at its internal offset 8,
  // so the two agree by value although their bytes differ.
  const uint8_t packed42[3] = {0x00, 0x04, 0x2C};
  std::memcpy(candidate + 6, packed42, 3);  // ORDREGION, external offset 6
  EXPECT_EQ(_NTJXTST(parent, candidate, set), 1);
  st<int32_t>(parent + kRegionInternal, 43);
  EXPECT_EQ(_NTJXTST(parent, candidate, set), 0);
  _NTJDRP(&set);
  EXPECT_EQ(set, 0u);
  // Dropping again with the handle already 0 has to return normally.
  _NTJDRP(&set);
}

TEST_F(JoinSets, NameListsThatDoNotMatchGiveTheirMessagesAndNoSet) {
  // The lists must match in number, and each name must belong to its own side. AMOUNT exists but
  // is a field of ORDERS, so it isn't found when given for the parent; the message still names
  // ORDERS, the segment being joined.
  struct Case {
    const char* parents;
    const char* owns;
    const char* message;
  } cases[] = {
      {"CUSTNO/REGION", "ORDCUST", "(QRN1146) JOIN FIELD LISTS HAVE DIFFERENT LENGTHS : ORDERS"},
      {"", "ORDCUST", "(QRN1144) JOIN HAS FIELDS OF ITS OWN BUT NONE OF THE PARENT : ORDERS"},
      {"CUSTNO", "", "(QRN1145) JOIN HAS FIELDS OF THE PARENT BUT NONE OF ITS OWN : ORDERS"},
      {"CUSTNO", "NOSUCH", "(QRN1131) JOIN FIELD NOT FOUND IN SEGMENT : ORDERS  /NOSUCH"},
      {"AMOUNT", "ORDCUST", "(QRN1131) JOIN FIELD NOT FOUND IN SEGMENT : ORDERS  /AMOUNT"},
  };
  // The first message makes the message control block; what a refused
  // set allocated is freed again.
  { uint32_t warm = 0; output_of([&] { from_names("CUSTNO/REGION", "ORDCUST", &warm); }); }
  // Taken after the warm-up call, since the message control block it creates stays allocated and
  // would otherwise look like a leak in the final comparison.
  const uint32_t before = mem::in_use();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parents) + " | " + c.owns);
    uint32_t set = 5;
    int32_t rc = 0;
    const std::string out = output_of([&] { rc = from_names(c.parents, c.owns, &set); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(set, 0u);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  EXPECT_EQ(mem::in_use(), before);
  // No names on either side: no set, and nothing to say.
  uint32_t set = 5;
  // Two empty lists are not an error, unlike one empty list, which gives message 1144 or 1145.
  EXPECT_EQ(output_of([&] { EXPECT_EQ(from_names("", "", &set), 0); }), "");
  EXPECT_EQ(set, 0u);
}

TEST_F(JoinSets, TheRequestsJoinDefinitionBringsTheFurtherPairsOfTheSegmentOnly) {
  // The cross-reference in the segment entry supplies the first pair, ORDCUST with CUSTNO. The
  // request's definition repeats it as its pair 0, yet the set counts only two pairs.
  seg::OWN_KEY_FIELD.set(segments + seg::kBytes, 4);
  seg::PARENT_FIELD.set(segments + seg::kBytes, 1);
  Area table(8), defs(64), pairs(3 * 60), bitmap(384);
  adapt::jointab::COUNT.set(table.p, 1);
  adapt::request::JOIN_TABLE.set(request.p, table.fp);
  adapt::request::JOIN_DEFINITIONS.set(request.p, defs.fp);
  adapt::request::FIELD_BIT_MAP.set(request.p, bitmap.fp);
  uint8_t* je = defs.p + adapt::joindef::ENTRIES;
  adapt::joindef::FIRST_PAIR.set(je, pairs.fp);
  adapt::joindef::PAIRS.set(je, 2);
  auto pair = [&](int i, int parent, int own) {
    uint8_t* p = pairs.p + 60 * i;
    adapt::joindef::PARENT_FIELD.set(p, parent);
    adapt::joindef::OWN_FIELD.set(p, own);
    // Pairs are chained by far address, and each one is linked from the slot before it. The slots
    // are 60 bytes apart.
    if (i > 0) adapt::joindef::NEXT_PAIR.set(pairs.p + 60 * (i - 1), mem::add(pairs.fp, 60 * i));
  };
  pair(0, 1, 4);
  pair(1, 2, 5);
  uint32_t set = 0;
  ASSERT_EQ(_NTJSET(2, segments, fields.data(), request.p, 16, &set), 0);
  // The 16 passed to _NTJSET reserves 16 extra bytes for each of 16 entries behind the 792 bytes
  // of the set. Entry 1 therefore has its extra part at 792 + 16.
  const uint8_t* b = mem::ptr(set, 792 + 16 * 16);
  EXPECT_EQ(js::COUNT.get(b), 2);
  EXPECT_EQ(js::OWN_FIELD.get(b + js::entry_offset(1)), 5);
  EXPECT_EQ(js::EXTRA.get(b + js::entry_offset(1)), mem::add(set, 792 + 16));
  // REGION, the parent's field of the further pair, has been marked in the request's field bit
  // map.
  EXPECT_TRUE(adapt::test_bit(bitmap.p, 2));
  _NTJDRP(&set);

  pair(1, 2, 3);  // a field of the parent segment
  // The pair is refused because field 3 lies outside the 4 to 6 of ORDERS. The call returns 1 and
  // clears the handle.
  const std::string out = output_of([&] { EXPECT_EQ(_NTJSET(2, segments, fields.data(), request.p, 0, &set), 1); });
  EXPECT_EQ(set, 0u);
  EXPECT_NE(out.find("(QRN1131) JOIN FIELD NOT FOUND IN SEGMENT : ORDERS"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST_F(JoinSets, TheKeyFieldsOfAJoinAreListedOnTheWorkStorageChain) {
  // index counts from 1, so 2 selects the second element of segs. NTCONK takes its numbers by
  // address, which is why even the zero has a variable.
  const int32_t segs[2] = {1, 2}, index = 2;
  const char parents[] = "CUSTNO/REGION", owns[] = "ORDCUST/ORDREGION";
  // sizeof counts the terminating zero, so one is taken off to get the length of the names.
  const int32_t zero = 0, pl = int32_t(sizeof parents - 1), ol = int32_t(sizeof owns - 1);
  int32_t chain = 0, host_at = 0, hosts = -1, target = 0, targets = -1, status = -1;
  NTCONK(segs, &index, segments, fields.data(), request.p, &zero, nullptr, &pl, parents, &ol, owns, &chain, &host_at,
         &hosts, &target, &targets, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(hosts, 2);
  EXPECT_EQ(targets, 2);
  // These lists are found through ia::ptr, not through mem::ptr as the sets are. Each holds 4-byte
  // field numbers, the parent's in the first and the segment's own in the second.
  const uint8_t* h = ia::ptr(uint32_t(host_at), 64);
  const uint8_t* t = ia::ptr(uint32_t(target), 64);
  EXPECT_EQ(ld<int32_t>(h), 1);
  EXPECT_EQ(ld<int32_t>(h + sizeof(int32_t)), 2);
  EXPECT_EQ(ld<int32_t>(t), 4);
  EXPECT_EQ(ld<int32_t>(t + sizeof(int32_t)), 5);
  EXPECT_NE(chain, 0) << "the lists are on the caller's chain";
}

}  // namespace
