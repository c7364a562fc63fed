// The field-name tables: look-ups by name, alias and abbreviation over a
// two-segment description, with long names and without; the sorted index
// under many insertions and removals; fetching and storing names; segment
// names and second names; the long-text pool; the forms over a name table
// of the caller's.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "names_fixture.h"

using namespace qn;
using namespace qn::test;

namespace {

enum class Look { Rlkp, Rlkp12, Rlkpa, Rlkpxa };

struct LookCase {
  Look look;
  std::string name;
  int32_t direction, first, count;
  int32_t expected;
};

int32_t look(const LookCase& c) {
  std::string key = pad(c.name, 66);
  int32_t len = int32_t(c.name.size());
  switch (c.look) {
    case Look::Rlkp: return CORE(RLKP)(&c.direction, &c.first, &c.count, u8(key));
    case Look::Rlkp12: return CORE(RLKP12)(&c.direction, &c.first, &c.count, u8(pad(c.name, 12)));
    case Look::Rlkpa: return CORE(RLKPA)(&c.direction, &c.first, &c.count, u8(key));
    case Look::Rlkpxa: return CORE(RLKPXA)(&c.direction, &c.first, &c.count, u8(key), &len);
  }
  return 99;
}

using FieldNames = NamesTest;

}  // namespace

TEST_F(FieldNames, LongNameLookUps) {
  master();
  const LookCase cases[] = {
      {Look::Rlkp, "AMOUNT", 0, 1, 8, 2},                  // the first in the range
      {Look::Rlkp, "AMOUNT", 1, 1, 8, 6},                  // backward: the last
      {Look::Rlkp, "AMOUNT", 0, 5, 4, 2},                  // position in the range: field 6
      {Look::Rlkp, "AMOUNT", 0, 3, 3, 0},                  // neither in fields 3-5
      {Look::Rlkp, "CUSTOMER_POSTCODE_A", 0, 1, 8, 3},     // 19 characters, padded
      {Look::Rlkp, "AMT2", 0, 1, 8, 0},                    // an alias is no name
      {Look::Rlkpa, "AMT2", 0, 1, 8, 6},
      {Look::Rlkpa, "IDENT", 0, 1, 8, 1},
      {Look::Rlkpa, "ID", 0, 1, 8, 1},
      {Look::Rlkp12, "ORDER_DATE", 0, 1, 8, 4},
      {Look::Rlkp12, "CUSTOMER_POS", 0, 1, 8, 0},          // a longer name is not its first 12
      {Look::Rlkpxa, "CUSTOMER_POSTCODE_A", 0, 1, 8, 3},   // the full name still finds it
      {Look::Rlkpxa, "CUSTOMER_POSTCO", 0, 1, 8, -1},      // 15 characters of two names
      {Look::Rlkpxa, "CUSTOMER_POSTCO", 0, 1, 4, 3},       // unique among fields 1-4
      {Look::Rlkpxa, "DISCOUNT_RATE_P", 0, 1, 8, 8},       // 15 characters of one name
      {Look::Rlkpxa, "AMOU", 0, 1, 8, -1},                 // two fields begin so
      {Look::Rlkpxa, "AMOUNT", 0, 1, 8, 2},                // exact beats the abbreviation
      {Look::Rlkpxa, "AMOUNT", 1, 1, 8, 6},
      {Look::Rlkpxa, "IDEN", 0, 1, 8, 1},                  // abbreviation of an alias
      {Look::Rlkpxa, "AMT", 0, 1, 8, -1},                  // AMT1 and AMT2
      {Look::Rlkpxa, "ZZZ", 0, 1, 8, 0},
  };
  for (const LookCase& c : cases)
    EXPECT_EQ(look(c), c.expected) << c.name << " dir " << c.direction << " " << c.first << "+" << c.count;
}

TEST_F(FieldNames, WithoutLongNamesTheDescriptorNamesAreSearched) {
  master();
  long_names(false);
  const LookCase cases[] = {
      {Look::Rlkp, "CUSTOMER_POS", 0, 1, 8, 3},            // a long name by its first 12 characters
      {Look::Rlkp, "CUSTOMER_POS", 1, 1, 8, 7},
      {Look::Rlkp, "CUSTOMER_POSTCODE_A", 0, 1, 8, 3},     // only 12 characters are compared
      {Look::Rlkp, "AMOUNT", 1, 1, 8, 6},
      {Look::Rlkpa, "AMT1", 0, 1, 8, 2},
      {Look::Rlkpxa, "CUSTOMER_POSTCODE_A", 0, 1, 8, 0},   // longer than the 12-character field
      {Look::Rlkpxa, "DISC", 0, 1, 8, 8},
      {Look::Rlkpxa, "AMOUNT", 0, 5, 4, 2},
      {Look::Rlkpxa, "AM", 0, 1, 8, -1},
  };
  for (const LookCase& c : cases)
    EXPECT_EQ(look(c), c.expected) << c.name << " dir " << c.direction;

  auto [text, len] = name_of(3);
  EXPECT_EQ(len, 12);
  EXPECT_EQ(text.substr(0, 13), "CUSTOMER_POS#") << "12 characters, the longest name without long names";

  // Where a name stands: in the descriptor.
  const int32_t f5 = 5, alias_item = 7;
  uint32_t where = 0;
  int32_t length = 0;
  CORE(GETINF)(&alias_item, &f5, &where, &length);
  EXPECT_EQ(where, recdes::field_alias(5).far());
  EXPECT_EQ(length, 2);
}

TEST_F(FieldNames, NameKindsAndPrefixedLookUps) {
  master();
  struct Case {
    int32_t kind_in;
    std::string name;
    int32_t expected, kind_out;
  } cases[] = {
      {1, "AMT1", 0, 1},     // names only
      {7, "AMT1", 2, 7},
      {3, "AMT1", 2, 7},     // names first, then aliases
      {3, "LINE_NO", 5, 1},
      {7, "LINE_NO", 0, 7},
  };
  const int32_t dir = 0, first = 1, count = 8;
  for (const Case& c : cases) {
    int32_t kind = c.kind_in, result = -9;
    EXPECT_EQ(CORE(SLKPF)(&dir, &first, &count, &kind, u8(pad(c.name, 66)), &result), c.expected) << c.name;
    EXPECT_EQ(result, c.expected);
    if (c.expected) {
      EXPECT_EQ(kind, c.kind_out) << c.name;
    }
  }

  // SLKPP: the first characters of the range's last name before the text.
  // Field 8 is DISCOUNT_RATE_PERCENTAGE; "DI" + "D" is no field, "DI" +
  // "SCOUNT_RATE_PERCENTAGE" is field 8.
  int32_t prefix = 2, result = 0;
  EXPECT_EQ(CORE(SLKPP)(&dir, &first, &count, u8(pad("SCOUNT_RATE_PERCENTAGE", 66)), &prefix, &result), 8);
  EXPECT_EQ(CORE(SLKPP)(&dir, &first, &count, u8(pad("D", 66)), &prefix, &result), 0);

  const int32_t name_item = 1, alias_item = 7, f2 = 2;
  EXPECT_EQ(CORE(CMPFN)(u8(pad("AMOUNT", 12)), &name_item, &f2), 0);
  EXPECT_EQ(CORE(CMPFN)(u8(pad("AMT1", 12)), &alias_item, &f2), 0);
  EXPECT_EQ(CORE(CMPFN)(u8(pad("AMOUNS", 12)), &name_item, &f2), -1);
  EXPECT_EQ(CORE(CMPFN)(u8(pad("AMOUNU", 12)), &name_item, &f2), 1);
  EXPECT_EQ(CORE(CMPFN)(u8(pad("AMOUN", 12)), &name_item, &f2), -1);
}

TEST_F(FieldNames, NamesAreStoredInTheDescriptorAndTheLongNameTable) {
  master();
  // The descriptor holds the first 12 characters, blank-padded.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::field_name(8).ptr()), 12), "DISCOUNT_RAT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::field_alias(5).ptr()), 12), "LN          ");

  auto [text, len] = name_of(8);
  EXPECT_EQ(len, 24);
  EXPECT_EQ(text, pad("DISCOUNT_RATE_PERCENTAGE", 66));

  // Items 1 and 7 from the slots; other items from the descriptor.
  const int32_t f8 = 8, name_item = 1, format_item = 13;
  uint32_t where = 0;
  int32_t length = 0;
  CORE(GETINF)(&name_item, &f8, &where, &length);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem::at(where, 24)), 24), "DISCOUNT_RATE_PERCENTAGE");
  CORE(GETINF)(&format_item, &f8, &where, &length);
  EXPECT_EQ(where, recdes::field_format(8).far());
  const int32_t beyond = 30;
  CORE(GETINF)(&name_item, &beyond, &where, &length);
  EXPECT_EQ(where, 0u) << "a field beyond the slots";
  EXPECT_EQ(length, 0);

  // A negative length measures the text up to its last non-blank; a
  // second SETNMB replaces the name and leaves no stale index entry.
  const int32_t f5 = 5, minus = -1;
  std::string renamed = pad("POSITION", 66);
  CORE(SETNMB)(u8(renamed), &minus, &f5);
  EXPECT_EQ(name_of(5).second, 8);
  int32_t dir = 0, first = 1, count = 8;
  EXPECT_EQ(CORE(RLKP)(&dir, &first, &count, u8(pad("POSITION", 66))), 5);
  EXPECT_EQ(CORE(RLKP)(&dir, &first, &count, u8(pad("LINE_NO", 66))), 0);
  EXPECT_EQ(index_entries().size(), 16u);

  // A text longer than the longest name is cut to it.
  std::string long_text(80, 'Q');
  const int32_t len80 = 80;
  CORE(SETNMB)(u8(long_text), &len80, &f5);
  EXPECT_EQ(name_of(5).second, 66);
  EXPECT_EQ(name_of(5).first, std::string(66, 'Q'));
}

TEST_F(FieldNames, TheIndexStaysSortedThroughInsertionsAndRemovals) {
  // 300 fields (the slots and the index grow in steps of 64) with names
  // drawn from a small set, entered in random order; names and aliases.
  std::mt19937 rng(1234);
  const char* stems[] = {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON_LONGER_NAME", "ZETA", "A", "AB"};
  const int32_t kFields = 300;
  make_room(kFields);
  std::vector<int32_t> order(kFields);
  for (int32_t i = 0; i < kFields; ++i) order[size_t(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  std::map<int32_t, std::string> names, aliases;
  for (int32_t n : order) {
    std::string name = std::string(stems[rng() % 8]) + (rng() % 3 ? "" : "_" + std::to_string(rng() % 5));
    std::string alias = "AL" + std::to_string(rng() % 40);
    int32_t len = int32_t(name.size());
    CORE(SETNMB)(u8(name), &len, &n);
    len = int32_t(alias.size());
    CORE(SETALB)(u8(alias), &len, &n);
    names[n] = name;
    aliases[n] = alias;
  }
  recdes::FIELD_COUNT.put(kFields);
  EXPECT_GE(recsuf::SLOT_CAPACITY.get(), kFields);
  EXPECT_EQ(recsuf::SLOT_CAPACITY.get() % 64, 0);

  auto check = [&](int32_t up_to) {
    auto entries = index_entries();
    ASSERT_EQ(entries.size(), size_t(2 * up_to));
    std::set<uint16_t> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& [text, w] = entries[i];
      int32_t n = (w & 0x7FFF) / 3 + 1;
      ASSERT_LE(n, up_to);
      EXPECT_EQ(text, (w & 0x8000) ? aliases[n] : names[n]);
      EXPECT_TRUE(seen.insert(w).second) << "entry twice: " << w;
      if (i > 0) {
        const auto& [prev, pw] = entries[i - 1];
        std::string a = pad(prev, 66), b = pad(text, 66);
        ASSERT_LE(a, b) << "out of order at " << i;
        if (a == b) {
          EXPECT_LT(pw & 0x7FFF, w & 0x7FFF);
        }
      }
    }
    // Every name is found, the first field of its name in the range.
    for (int32_t n = 1; n <= up_to; ++n) {
      int32_t first_of_name = 0;
      for (int32_t m = 1; m <= up_to && !first_of_name; ++m)
        if (names[m] == names[n]) first_of_name = m;
      int32_t dir = 0, first = 1;
      EXPECT_EQ(CORE(RLKP)(&dir, &first, &up_to, u8(pad(names[n], 66))), first_of_name) << names[n];
    }
  };
  check(kFields);

  // SHRFLD removes exactly the entries of the fields above the count.
  const int32_t keep = 117;
  CORE(SHRFLD)(&keep);
  check(keep);

  // LFNDELFLD removes fields 20 to 29 only.
  const int32_t a = 20, b = 29;
  CORE(LFNDELFLD)(&a, &b);
  auto entries = index_entries();
  EXPECT_EQ(entries.size(), size_t(2 * (keep - 10)));
  for (const auto& [text, w] : entries) {
    int32_t n = (w & 0x7FFF) / 3 + 1;
    EXPECT_TRUE(n < a || n > b) << n;
  }
  EXPECT_EQ(name_of(25).second, 0);
}

TEST_F(FieldNames, OutOfRangeFieldsWriteNothing) {
  master();
  const auto recdes_before = snapshot(Blk::RECDES);
  const auto recsuf_before = snapshot(Blk::RECSUF);
  const int32_t used_before = core_used();
  // RECDES holds 25 descriptors; field 3000 lies outside it, field 0 and
  // negative numbers name nothing.
  for (int32_t n : {3000, 26, 0, -4}) {
    const int32_t len = 6, item = 7;
    CORE(SETNMB)(u8(std::string("ABCDEF")), &len, &n);
    CORE(SETXNB)(&item, u8(std::string("ABCDEF")), &len, &n);
    CORE(IN2FLD)(&n, &item);
    uint8_t buffer[80];
    int32_t got = -1;
    CORE(GETNAM)(buffer, &got, &n);
    EXPECT_EQ(got, 0) << n;
  }
  EXPECT_EQ(snapshot(Blk::RECDES), recdes_before);
  EXPECT_EQ(snapshot(Blk::RECSUF), recsuf_before);
  EXPECT_EQ(core_used(), used_before);

  // Segments outside the table give nothing.
  uint8_t buffer[80];
  int32_t len = -1;
  for (int32_t s : {0, 97, -1}) {
    CORE(GETSEG)(buffer, &len, &s);
    EXPECT_EQ(len, 0);
  }
}

TEST_F(FieldNames, RlsnamFreesThePoolAndEmptiesTheTable) {
  const int32_t before = core_used();
  master();
  EXPECT_GT(core_used(), before);
  const int32_t zero = 0;
  CORE(SHRFLD)(&zero);
  CORE(RLSNAM)();
  EXPECT_EQ(recsuf::INDEX_COUNT.get(), 0);
  EXPECT_EQ(recsuf::FIRST_NAME_BLOCK.get(), 0u);
  EXPECT_EQ(recsuf::NAME_BLOCK.get(), 0u);
  EXPECT_EQ(recsuf::MOST_QUALIFIERS.get(), 0);
  // The name pool is gone; the index and the slot array stay for reuse.
  const int32_t capacity = recsuf::SLOT_CAPACITY.get();
  EXPECT_EQ(core_used() - before, int32_t(4 * capacity + 12 * capacity));
  EXPECT_EQ(name_of(2).second, 0);

  CORE(_H_RLSLFN)(engine_table());
  EXPECT_EQ(core_used(), before);
  EXPECT_EQ(recsuf::SLOT_CAPACITY.get(), 0);
}

TEST_F(FieldNames, SegmentNames) {
  master();
  int32_t s3 = 3;
  segment(3, "SEGMENT_WITH_A_LONG_NAME", 9, 9);
  EXPECT_EQ(levcm::NAME_MARKER.at(3).get(), 0);
  EXPECT_EQ(levcm::NAME_LENGTH.at(3).get(), 24);

  uint8_t buffer[80];
  int32_t len = 0;
  CORE(GETSEG)(buffer, &len, &s3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "SEGMENT_WITH_A_LONG_NAME");
  int32_t s1 = 1;
  CORE(GETSEG)(buffer, &len, &s1);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 8), "S1      ");

  struct Case {
    std::string name;
    int32_t first, count, expected;
  } cases[] = {
      {"S2", 1, 8, 2},
      {"S2", 1, 7, 0},   // its last field lies beyond the range
      {"S2", 6, 3, 0},   // its first field lies before it
      {"S1", 1, 4, 1},
      {"SEGMENT_WITH_A_LONG_NAME", 1, 9, 3},
      {"SEGMENT_WITH", 1, 9, 0},
      {"S9", 1, 9, 0},
  };
  for (const Case& c : cases) {
    int32_t l = int32_t(c.name.size());
    EXPECT_EQ(CORE(SEGLKP)(&c.first, &c.count, u8(c.name), &l), c.expected) << c.name;
  }

  // Without long names a long segment name would be cut to 8 characters.
  long_names(false);
  int32_t s4 = 4;
  std::string name = "ANOTHER_LONG_NAME";
  len = int32_t(name.size());
  CORE(LFNSETSEG)(u8(name), &len, &s4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(levcm::segment_name(4).ptr()), 8), "ANOTHER_");
}

TEST_F(FieldNames, SegmentSecondNames) {
  master();
  int32_t s1 = 1, s2 = 2, eight = 8;
  uint8_t buffer[8];
  int32_t len = 0;
  CORE(GETSG2)(buffer, &len, &s1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 8), "S1      ") << "the name without a second name";

  CORE(SETSG2)(u8(std::string("ORDERS  ")), &eight, &s1);
  CORE(GETSG2)(buffer, &len, &s1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "ORDERS");
  EXPECT_EQ(recsuf::SECOND_NAMES_COUNT.get(), 1);
  EXPECT_EQ(recsuf::SECOND_NAMES_SIZE.get(), 160);

  // Seventeen segments' second names grow the table by another 16 entries.
  for (int32_t s = 3; s <= 18; ++s) CORE(SETSG2)(u8(std::string("X       ")), &eight, &s);
  EXPECT_EQ(recsuf::SECOND_NAMES_COUNT.get(), 17);
  EXPECT_EQ(recsuf::SECOND_NAMES_SIZE.get(), 320);
  CORE(GETSG2)(buffer, &len, &s1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "ORDERS");

  // A flagged entry no longer answers to its segment; clearing the flags
  // makes it segment w's.
  int32_t w = 2;
  CORE(CHGSG2)(&s1, &w);
  CORE(GETSG2)(buffer, &len, &s1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "S1");
  CORE(GETSG2)(buffer, &len, &s2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "S2");
  int32_t all = 0;
  CORE(CHGSG2)(&all, &w);
  CORE(GETSG2)(buffer, &len, &s2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(len)), "ORDERS");

  // Without long names nothing changes.
  long_names(false);
  const auto before = snapshot(Blk::RECSUF);
  int32_t s5 = 5;
  EXPECT_EQ(CORE(SETSG2)(u8(std::string("NEW     ")), &eight, &s5), 0);
  std::memset(buffer, '#', 8);
  EXPECT_EQ(CORE(GETSG2)(buffer, &len, &s2), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(snapshot(Blk::RECSUF), before);

  long_names(true);
  CORE(RLSPLS)();
  EXPECT_EQ(recsuf::SECOND_NAMES.get(), 0u);
  EXPECT_EQ(recsuf::SECOND_NAMES_SIZE.get(), 0);
}

TEST_F(FieldNames, LongTextPool) {
  const int32_t before = core_used();
  auto put = [](const std::string& text) {
    std::vector<uint8_t> h(12);
    int32_t len = int32_t(text.size());
    CORE(PUTPOL)(u8(text), &len, h.data());
    return h;
  };
  auto get = [](const std::vector<uint8_t>& h) {
    uint8_t buffer[66];
    int32_t len = -1;
    CORE(GETPOL)(buffer, &len, h.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + len), size_t(66 - len)), std::string(size_t(66 - len), ' '));
    return std::string(reinterpret_cast<const char*>(buffer), size_t(len));
  };

  auto shorter = put("SHORT TEXT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(shorter.data()), 12), "SHORT TEXT  ");
  EXPECT_EQ(get(shorter), "SHORT TEXT");
  EXPECT_EQ(core_used(), before) << "a text of 12 characters stays in its handle";

  const std::string t1 = "A TEXT LONGER THAN TWELVE CHARACTERS", t2 = "AND ANOTHER ONE THAT IS LONG";
  auto h1 = put(t1), h2 = put(t2);
  EXPECT_EQ(namepool::HANDLE_MARK.get(h1.data()), 0);
  EXPECT_EQ(namepool::HANDLE_LENGTH.get(h1.data()), int16_t(t1.size()));
  EXPECT_EQ(get(h1), t1);
  EXPECT_EQ(get(h2), t2);
  farptr block = recsuf::TEXT_BLOCK.get();
  ASSERT_NE(block, 0u);
  EXPECT_EQ(namepool::HANDLE_BLOCK.get(h2.data()), block);
  EXPECT_EQ(namepool::TEXT_LIVE.get(mem::at(block, 1024)), 2) << "two live texts";
  EXPECT_EQ(core_used(), before + 1024);

  CORE(RLSPOL)(h1.data());
  EXPECT_EQ(h1, std::vector<uint8_t>(12, 0));
  EXPECT_EQ(namepool::TEXT_LIVE.get(mem::at(block, 1024)), 1);
  EXPECT_EQ(get(h2), t2);
  CORE(RLSPOL)(h2.data());
  EXPECT_EQ(recsuf::TEXT_BLOCK.get(), 0u) << "the last text takes its block with it";
  EXPECT_EQ(core_used(), before);

  // Releasing again, or a handle whose block is no pool block, touches
  // nothing but the handle.
  CORE(RLSPOL)(h2.data());
  auto h3 = put(t1);
  auto forged = h3;
  namepool::HANDLE_BLOCK.set(forged.data(), recdes::FIELD_COUNT.far());
  const auto recdes_before = snapshot(Blk::RECDES);
  CORE(RLSPOL)(forged.data());
  EXPECT_EQ(snapshot(Blk::RECDES), recdes_before);
  EXPECT_EQ(get(h3), t1);

  // Without long names any text stays in the handle, cut to 12.
  long_names(false);
  auto cut = put(t1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.data()), 12), "A TEXT LONGE");
}

TEST_F(FieldNames, FormsOverATableOfTheCallersOwn) {
  master();
  // A second description in segments of its own: one field, no segments.
  const uint16_t counts = mem::alloc(64), descriptors = mem::alloc(72 * 4), suffix = mem::alloc(1652),
                 segments = mem::alloc(4622), table_sel = mem::alloc(nametab::TABLE_BYTES);
  ASSERT_TRUE(counts && descriptors && suffix && segments && table_sel);
  // The words the table points to, at places of this test's choosing.
  constexpr uint16_t kCount = 0, kSwitch = 8, kLongest = 12, kSegmentName = 16, kQualifier = 20, kWord776 = 24;
  uint8_t* words = mem::at(mkfp(counts, 0), 64);
  st<int32_t>(words + kCount, 1);
  st<int32_t>(words + kSwitch, 1);
  st<int32_t>(words + kLongest, 66);
  st<int32_t>(words + kSegmentName, 8);
  words[kQualifier] = '.';
  uint8_t* table = mem::at(mkfp(table_sel, 0), nametab::TABLE_BYTES);
  nametab::FIELD_COUNT.set(table, mkfp(counts, kCount));
  nametab::DESCRIPTORS.set(table, mkfp(descriptors, 0));
  nametab::LONG_NAME_TABLE.set(table, mkfp(suffix, 0));
  nametab::SEGMENTS.set(table, mkfp(segments, 0));
  nametab::LONG_NAMES.set(table, mkfp(counts, kSwitch));
  nametab::LONGEST_NAME.set(table, mkfp(counts, kLongest));
  nametab::SEGMENT_NAME_LENGTH.set(table, mkfp(counts, kSegmentName));
  nametab::QUALIFIER.set(table, mkfp(counts, kQualifier));
  nametab::WORD_776.set(table, mkfp(counts, kWord776));

  const auto default_before = snapshot(Blk::RECSUF);
  const int32_t one = 1;
  const std::string name = "A_PRIVATE_FIELD_NAME";
  const int32_t len = int32_t(name.size());
  CORE(_H_SETNMB)(table, u8(name), &len, &one);

  uint8_t buffer[66];
  int32_t got = 0;
  CORE(_H_GETNAM)(table, buffer, &got, &one);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(got)), name);
  EXPECT_EQ(name_of(1).first.substr(0, 3), "ID ") << "the default description is untouched";
  EXPECT_EQ(snapshot(Blk::RECSUF), default_before);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem::at(mkfp(descriptors, 0), 12)), 12), "A_PRIVATE_FI");

  const int32_t flags = 0, count = 1;
  const std::string abbreviation = "A_PRIV";
  const int32_t alen = int32_t(abbreviation.size());
  EXPECT_EQ(CORE(_H_QLKPXA)(table, &flags, &one, &count, u8(abbreviation), &alen), 1);
  EXPECT_EQ(qlkpxa(abbreviation), 0) << "not in the default description";

  int32_t field = 0;
  EXPECT_EQ(CORE(_H_QFNEXT)(table, &field), 1);
  EXPECT_EQ(CORE(_H_QFNEXT)(table, &field), 0);

  const int32_t used = core_used();
  CORE(_H_RLSLFN)(table);
  EXPECT_LT(core_used(), used);
  EXPECT_EQ(ld<int32_t>(mem::at(mkfp(suffix, recsuf::SLOT_CAPACITY.off), 4)), 0);
  EXPECT_EQ(snapshot(Blk::RECSUF), default_before);
}

// Names given again and again to the same fields (as each MODIFY of a
// session adds its own fields again): the texts no field points to any
// more are let go as the pool fills, so the core in use stays bounded,
// every name and the segments' long names still read as given, and the
// index still finds them.
TEST_F(FieldNames, NamesGivenAgainAndAgainLetTheOldTextsGo) {
  master();
  segment(1, "FIRST_SEGMENT_OF_A_LONG_NAME", 1, 4);
  const int32_t used_before = core_used();
  std::string last[9];
  for (int32_t round = 0; round < 40000; ++round) {
    for (int32_t n = 5; n <= 8; ++n) {
      last[n] = "F" + std::to_string(round) + "_" + std::to_string(n);
      const int32_t len = int32_t(last[n].size());
      CORE(SETNMB)(u8(last[n]), &len, &n);
    }
  }
  EXPECT_LT(core_used() - used_before, 8 * 1024) << "the pool of names grew with every name given";
  for (int32_t n = 5; n <= 8; ++n) {
    uint8_t buffer[80];
    int32_t got = 0;
    CORE(GETNAM)(buffer, &got, &n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(std::max(got, 0))), last[n]);
  }
  uint8_t buffer[80];
  int32_t got = 0, one = 1;
  CORE(GETSEG)(buffer, &got, &one);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(std::max(got, 0))), "FIRST_SEGMENT_OF_A_LONG_NAME");
  const LookCase found{Look::Rlkp, last[6], 0, 1, 8, 6};
  EXPECT_EQ(look(found), 6);
  // A field whose name was given once keeps it through the compactions.
  int32_t three = 3;
  CORE(GETNAM)(buffer, &got, &three);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(std::max(got, 0))), "CUSTOMER_POSTCODE_A");
  const LookCase kept{Look::Rlkp, "CUSTOMER_POSTCODE_A", 0, 1, 8, 3};
  EXPECT_EQ(look(kept), 3);
}
