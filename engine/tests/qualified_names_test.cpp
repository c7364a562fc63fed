// Qualified field names: the qualified look-up, the qualification a name
// needs and the names built from it, the tag table, the walk in name
// order and the listing entries.
#include <cstring>

#include "names_fixture.h"

using namespace qn;
using namespace qn::test;

namespace {

struct QualifiedNames : NamesTest {
  // Two files joined: tag A holds fields 1-2 (segment S1), tag B fields
  // 3-4 (segment T1); each file has a field ID.
  void joined() {
    segment(1, "S1", 1, 2);
    segment(2, "T1", 3, 4);
    describe({{"ID", "AID", "A8", 1}, {"CITY_A", "CA", "A8", 1}, {"ID", "BID", "A8", 2}, {"CITY_B", "CB", "A8", 2}});
    tag("A", 1, 2);
    tag("B", 3, 2);
  }

  static void tag(const std::string& second, int32_t first, int32_t count) {
    CORE(QFSTAB)(u8(pad(second, 8)), &first, &count);
  }

  // QFQUAL's two values.
  static std::pair<int32_t, int32_t> qualification(int32_t n, int32_t kind = 1) {
    int32_t tag = 99, seg = 99, rc = 99;
    CORE(QFQUAL)(&n, &kind, &tag, &seg, &rc);
    EXPECT_EQ(rc, 0);
    return {tag, seg};
  }

  static std::string qfname(int32_t n) {
    uint8_t buffer[66];
    int32_t len = 0, rc = 9;
    CORE(QFNAME)(&n, buffer, &len, &rc);
    EXPECT_EQ(rc, 0);
    return std::string(reinterpret_cast<const char*>(buffer), size_t(len));
  }

  static std::string qfmurl(int32_t n, int32_t mode) {
    uint8_t buffer[66];
    int32_t len = 0, rc = 9;
    CORE(QFMURL)(&n, &mode, buffer, &len, &rc);
    EXPECT_EQ(rc, 0);
    return std::string(reinterpret_cast<const char*>(buffer), size_t(len));
  }

  static std::vector<int32_t> walk() {
    std::vector<int32_t> order;
    int32_t field = 0;
    for (int i = 0; i < 100; ++i) {
      if (CORE(QFNEXT)(&field) == 0) break;
      order.push_back(field);
    }
    return order;
  }
};

}  // namespace

TEST_F(QualifiedNames, QualifiedLookUp) {
  master();
  struct Case {
    std::string name;
    int32_t flags;
    int32_t first, count;
    int32_t expected;
  } cases[] = {
      {"S2.AMOUNT", 0, 1, 8, 6},
      {"S1.AMOUNT", 0, 1, 8, 2},
      {"AMOUNT", 0, 1, 8, 2},
      {"AMOUNT", 1, 1, 8, 6},               // backwards
      {"AMOUNT", 4, 1, 8, -2},              // a second match
      {"AMOUNT", 5, 1, 8, -2},
      {"AMOUNT", 4, 3, 6, 6},               // alone in fields 3-8
      {"S2.AMOUNT", 4, 1, 8, 6},
      {"S2.AMOU", 0, 1, 8, 6},              // abbreviation inside the segment
      {"S2.AMOU", 2, 1, 8, 0},              // exact names only
      {"S2.AMT2", 0, 1, 8, 6},              // an alias qualified
      {"S1.AMT2", 0, 1, 8, 0},
      {"S3.AMOUNT", 0, 1, 8, 0},            // unknown qualifier
      {"X.S2.AMOUNT", 0, 1, 8, 0},          // no tag X
      {"S2.AMOUNT", 0, 1, 5, 0},            // field 6 outside the range
      {"S1.CUSTOMER_POSTCO", 0, 1, 8, 3},   // unique in its segment
      {"CUSTOMER_POSTCO", 0, 1, 8, -1},     // ambiguous
      {"LINE", 4, 1, 8, 5},
      {"ID", 4, 1, 8, 1},
      {"S1.", 0, 1, 8, 0},
      {".AMOUNT", 0, 1, 8, 0},
      {"", 0, 1, 8, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qlkpxa(c.name, c.flags, c.first, c.count), c.expected) << c.name << " flags " << c.flags;

  // Without long names there are no qualifiers; bits 0-1 ask for an exact
  // name or alias.
  long_names(false);
  EXPECT_EQ(qlkpxa("S2.AMOUNT"), 0);
  EXPECT_EQ(qlkpxa("AMOUNT", 1), 6);
  EXPECT_EQ(qlkpxa("AMOU", 2), 0);
  EXPECT_EQ(qlkpxa("DISC", 0), 8);
  EXPECT_EQ(qlkpxa("AMOUNT", 4), -2);
}

TEST_F(QualifiedNames, FieldNamesThatHoldTheQualifierCharacter) {
  // A field named A.B: the whole text is tried first, then the splits.
  segment(1, "S1", 1, 2);
  describe({{"A.B", "", "A8", 1}, {"B", "", "A8", 1}});
  EXPECT_EQ(recsuf::MOST_QUALIFIERS.get(), 1);
  EXPECT_EQ(qlkpxa("A.B"), 1);
  EXPECT_EQ(qlkpxa("S1.A.B"), 1);
  EXPECT_EQ(qlkpxa("S1.B"), 2);
}

TEST_F(QualifiedNames, QualificationOfFieldsOfOneNameInTwoSegments) {
  master();
  EXPECT_EQ(qualification(2), std::make_pair(0, 1)) << "segment needed, no tag";
  EXPECT_EQ(qualification(6), std::make_pair(0, 2));
  EXPECT_EQ(qualification(1), std::make_pair(0, -1)) << "a unique name needs nothing";
  EXPECT_EQ(qfname(2), "S1.AMOUNT");
  EXPECT_EQ(qfname(6), "S2.AMOUNT");
  EXPECT_EQ(qfname(1), "ID");
  EXPECT_EQ(qlkpxa(qfname(6), 4), 6);

  // The alias kind.
  uint8_t buffer[66];
  int32_t len = 0, rc = 0, alias = 7, f2 = 2;
  CORE(QFXNME)(&alias, &f2, buffer, &len, &rc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "AMT1");

  // A segment with a second name is qualified by it.
  int32_t s2 = 2, eight = 8;
  CORE(SETSG2)(u8(std::string("LINES   ")), &eight, &s2);
  EXPECT_EQ(qfname(6), "LINES.AMOUNT");
  EXPECT_EQ(qlkpxa("LINES.AMOUNT"), 6);
  EXPECT_EQ(qlkpxa("S2.AMOUNT"), 6) << "the name still serves";
}

TEST_F(QualifiedNames, JoinedFilesNeedTheTag) {
  joined();
  EXPECT_EQ(qualification(1), std::make_pair(1, -1));
  EXPECT_EQ(qualification(3), std::make_pair(2, -2));
  EXPECT_EQ(qfname(1), "A.ID");
  EXPECT_EQ(qfname(3), "B.ID");
  EXPECT_EQ(qlkpxa("B.ID"), 3);
  EXPECT_EQ(qlkpxa("B.T1.ID"), 3);
  EXPECT_EQ(qlkpxa("A.T1.ID"), 0);
  EXPECT_EQ(qlkpxa("T1.ID"), 3);
  EXPECT_EQ(qlkpxa("C.ID"), 0);

  // A tag name set later becomes the display name.
  int32_t t1 = 1;
  CORE(QFSTAG)(u8(pad("ALPHA", 8)), &t1);
  EXPECT_EQ(qfname(1), "ALPHA.ID");
  EXPECT_EQ(qlkpxa("ALPHA.ID"), 1);
  EXPECT_EQ(qlkpxa("A.ID"), 0);

  uint8_t name[8];
  int32_t len = 0, rc = 9, t3 = 3;
  CORE(QFTBLN)(&t1, name, &len, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 8), "A       ");
  CORE(QFTBLN)(&t3, name, &len, &rc);
  EXPECT_EQ(rc, 1);
}

TEST_F(QualifiedNames, MoreThanSixteenFieldsOfOneNameUseBothQualifiers) {
  for (int32_t total : {17, 18}) {
    for (int32_t s = 1; s <= total; ++s) segment(s, "S" + std::to_string(s), int16_t(s), int16_t(s));
    std::vector<FieldDef> fields;
    for (int32_t s = 1; s <= total; ++s) fields.push_back({"X", "", "A4", int16_t(s)});
    describe(fields);
    recsuf::TAG_COUNT.put(0);
    tag("F", 1, total);
    // Sixteen others: the segment tells them apart; seventeen: both.
    EXPECT_EQ(qualification(1), total == 17 ? std::make_pair(-1, 1) : std::make_pair(1, 1)) << total;
  }
}

TEST_F(QualifiedNames, QfmakeAppendsWithinTheLongestName) {
  master();
  uint8_t buffer[66];
  std::memcpy(buffer, "XX", 2);
  int32_t len = 2, rc = 9, f2 = 2, kind = 1, tag = 0, seg = 1;
  CORE(QFMAKE)(&f2, &kind, &tag, &seg, buffer, &len, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "XXS1.AMOUNT");

  longcm::LONGEST_NAME.put(10);
  std::memset(buffer, '#', sizeof buffer);
  len = 5;
  CORE(QFMAKE)(&f2, &kind, &tag, &seg, buffer, &len, &rc);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 12), "#####S1.AM##");
  longcm::LONGEST_NAME.put(66);

  struct Bad {
    int32_t field, tag, seg;
  } bad[] = {{9, 0, 0}, {0, 0, 0}, {2, 1, 0}, {2, 0, 3}};
  for (const Bad& b : bad) {
    len = 0;
    rc = 0;
    CORE(QFMAKE)(&b.field, &kind, &b.tag, &b.seg, buffer, &len, &rc);
    EXPECT_EQ(rc, 1) << b.field << " " << b.tag << " " << b.seg;
    EXPECT_EQ(len, 0);
  }
}

TEST_F(QualifiedNames, GuidedToolModes) {
  joined();
  struct Case {
    int32_t field, mode;
    std::string expected;
  } cases[] = {
      {1, 0, "A.ID"},
      {1, 1, "A.S1.ID"},       // a needed tag brings the segment
      {1, 2, "A.S1.ID"},
      {2, 1, "CITY_A"},        // nothing needed
      {2, 2, "A.S1.CITY_A"},   // the segment always, the tag with two tags
      {2, 10, "A.CITY_A"},     // the tag always
      {2, 11, "A.CA"},         // the alias
  };
  for (const Case& c : cases) EXPECT_EQ(qfmurl(c.field, c.mode), c.expected) << c.field << " mode " << c.mode;

  // A tag named like a segment brings the segment along.
  int32_t s2 = 2, len = 1;
  CORE(LFNSETSEG)(u8(std::string("B")), &len, &s2);
  EXPECT_EQ(qfmurl(4, 10), "B.B.CITY_B");

  // Modes 10 and 11 need the qualifier ".".
  std::memcpy(penvir::QUALIFIER.ptr(), ":   ", 4);
  EXPECT_EQ(qfmurl(2, 10), "CITY_A");
}

TEST_F(QualifiedNames, FieldsInNameOrder) {
  master();
  EXPECT_EQ(walk(), (std::vector<int32_t>{2, 6, 3, 7, 8, 1, 5, 4}));
  // Fields of one name go by their segments' second names.
  int32_t s1 = 1, eight = 8;
  CORE(SETSG2)(u8(std::string("ZZ      ")), &eight, &s1);
  EXPECT_EQ(walk(), (std::vector<int32_t>{6, 2, 3, 7, 8, 1, 5, 4}));

  long_names(false);
  EXPECT_EQ(walk(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(QualifiedNames, NameOrderWithMoreThanSixteenOfOneName) {
  segment(1, "S1", 1, 21);
  std::vector<FieldDef> fields(20, FieldDef{"X", "", "A4", 1});
  fields.insert(fields.begin() + 7, FieldDef{"Y", "", "A4", 1});
  describe(fields);
  std::vector<int32_t> expected;
  for (int32_t n = 1; n <= 21; ++n)
    if (n != 8) expected.push_back(n);
  expected.push_back(8);
  EXPECT_EQ(walk(), expected);
}

TEST_F(QualifiedNames, ListingEntries) {
  master();
  auto with = [](int32_t n, int32_t room, const std::string& text, int32_t* rc) {
    uint8_t buffer[80];
    int32_t len = 0, tlen = int32_t(text.size());
    CORE(QFWITH)(&n, &room, buffer, &len, u8(text), &tlen, rc);
    return std::string(reinterpret_cast<const char*>(buffer), size_t(len));
  };
  int32_t rc = 9;
  EXPECT_EQ(with(2, 80, "", &rc), "AMOUNT");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(with(2, 80, "D12.2", &rc), "AMOUNT/D12.2");
  EXPECT_EQ(with(6, 80, "", &rc), "AMOUNT REDEFINES S2.AMOUNT");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(with(6, 21, "", &rc), "AMOUNT REDEFINES AMT2") << "the alias when the name does not fit";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(with(6, 20, "", &rc), "AMOUNT");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(with(6, 4, "", &rc), "AMOU");
  EXPECT_EQ(rc, 1);
}

TEST_F(QualifiedNames, TagsOfFields) {
  master();
  auto sgt = [](int32_t n) {
    int32_t tag = -9, seg = -9;
    CORE(GETSGT)(&n, &tag, &seg);
    return std::make_pair(tag, seg);
  };
  EXPECT_EQ(sgt(5), std::make_pair(0, 2)) << "no tags";
  tag("A", 1, 4);
  tag("B", 5, 4);
  EXPECT_EQ(sgt(4), std::make_pair(1, 1));
  EXPECT_EQ(sgt(5), std::make_pair(2, 2));
  // A field beyond the description takes its segment's first field.
  recdes::FIELD_SEGMENT.at(12).put(1);
  EXPECT_EQ(sgt(12), std::make_pair(1, 1));
  recdes::FIELD_SEGMENT.at(12).put(2);
  EXPECT_EQ(sgt(12), std::make_pair(2, 2));

  CORE(QFITAG)();
  EXPECT_EQ(recsuf::TAG_COUNT.get(), 0);
  EXPECT_EQ(sgt(5), std::make_pair(0, 2));
}

TEST_F(QualifiedNames, AFullTagTableRefusesAnotherTag) {
  for (int32_t t = 1; t <= 17; ++t) tag("T" + std::to_string(t), t, 1);
  EXPECT_EQ(recsuf::TAG_COUNT.get(), 17);
  const auto before = snapshot(Blk::RECSUF);
  tag("EXTRA", 18, 1);
  EXPECT_EQ(snapshot(Blk::RECSUF), before);
  int32_t t18 = 18;
  CORE(QFSTAG)(u8(pad("EXTRA", 8)), &t18);
  EXPECT_EQ(snapshot(Blk::RECSUF), before);
}
