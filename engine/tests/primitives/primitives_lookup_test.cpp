// Table look-ups: LKP and LKPA (first entry with a key), LKPX and LKPXA
// (exact name or unique abbreviation), their position forms, and tables
// that run from one 64 KB unit of RECDES into the next.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/recdes.h"
#include "qn/mem.h"
#include "qn/primitives.h"

namespace {

const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A table of entries of `stride` bytes; each string is put at the start of
// its entry and the rest of the entry is blank.
std::vector<uint8_t> table(const std::vector<std::string>& entries, size_t stride) {
  std::vector<uint8_t> t(entries.size() * stride, ' ');
  for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&t[i * stride], entries[i].data(), entries[i].size());
  return t;
}

// Entries of a 12-byte name and a 12-byte alias.
std::vector<uint8_t> aliased(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<uint8_t> t(entries.size() * 24, ' ');
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(&t[i * 24], entries[i].first.data(), entries[i].first.size());
    std::memcpy(&t[i * 24 + 12], entries[i].second.data(), entries[i].second.size());
  }
  return t;
}

int32_t lkp(const std::vector<uint8_t>& t, int16_t stride, int16_t key_length, int16_t count,
            const char* key) {
  return LKP(t.data(), &stride, &key_length, &count, u8(key));
}

int32_t lkpx(const std::vector<uint8_t>& t, int16_t stride, int16_t width, int16_t count,
             const char* key) {
  int16_t key_length = static_cast<int16_t>(std::strlen(key));
  return LKPX(t.data(), &stride, &width, &count, u8(key), &key_length);
}

}  // namespace

TEST(KeyLookup, FirstEntryInSearchOrder) {
  auto t = table({"AAAAAAAA", "MATCHKEY", "BBBBBBBB", "MATCHKEY", "CCCCCCCC"}, 8);
  struct Case {
    const char* what;
    int16_t stride, key_length, count;
    const char* key;
    int32_t result;
  } cases[] = {
      {"forwards finds the first match", 8, 8, 5, "MATCHKEY", 2},
      {"backwards finds the last, numbered from the start", -8, 8, 5, "MATCHKEY", 4},
      {"count limits the search", 8, 8, 1, "MATCHKEY", 0},
      {"no match", 8, 8, 5, "NOTTHERE", 0},
      {"a shorter key matches a prefix", 8, 5, 5, "MATCH", 2},
      {"count 0", 8, 8, 0, "MATCHKEY", 0},
      {"negative count", 8, 8, -3, "MATCHKEY", 0},
      {"stride 0", 0, 8, 5, "MATCHKEY", 0},
      {"key length 0", 8, 0, 5, "MATCHKEY", 0},
      {"inverted: first entry that differs", 8, -8, 5, "AAAAAAAA", 2},
      {"inverted, backwards", -8, -8, 5, "CCCCCCCC", 4},
      {"inverted, all equal", 8, -1, 1, "A", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lkp(t, c.stride, c.key_length, c.count, c.key), c.result) << c.what;

  // Key length -8 over a table whose first entry equals the key and whose
  // second differs.
  auto two = table({"GETVERB ", "OTHER   "}, 8);
  EXPECT_EQ(lkp(two, 8, -8, 2, "GETVERB "), 2);
}

TEST(KeyLookup, VerbTableOfAHundredWords) {
  std::vector<std::string> verbs;
  for (int i = 1; i <= 100; ++i) verbs.push_back("VERB" + std::to_string(i));
  auto t = table(verbs, 8);
  EXPECT_EQ(lkp(t, 8, 8, 100, "VERB1   "), 1);
  EXPECT_EQ(lkp(t, 8, 8, 100, "VERB57  "), 57);
  EXPECT_EQ(lkp(t, 8, 8, 100, "VERB100 "), 100);
  EXPECT_EQ(lkp(t, 8, 8, 100, "VERB101 "), 0);
}

TEST(KeyLookup, AliasMatchesWhenTheNameDoesNot) {
  auto t = aliased({{"FIRST", "ONE"}, {"SECOND", "TWO"}, {"THIRD", "TWO"}, {"TWO", "X"}});
  int16_t stride = 24, len = 3, count = 4;
  EXPECT_EQ(LKPA(t.data(), &stride, &len, &count, u8("TWO")), 2);
  EXPECT_EQ(LKP(t.data(), &stride, &len, &count, u8("TWO")), 4);
  stride = -24;
  EXPECT_EQ(LKPA(t.data(), &stride, &len, &count, u8("TWO")), 4);
  // Inverted: an entry passes when its name or its alias differs.
  auto same = aliased({{"K", "K"}, {"K", "Z"}});
  stride = 24;
  len = -1;
  count = 2;
  EXPECT_EQ(LKPA(same.data(), &stride, &len, &count, u8("K")), 2);
}

TEST(NameLookup, ExactMatchOrUniqueAbbreviation) {
  struct Case {
    std::vector<std::string> names;
    const char* key;
    int16_t width;
    int32_t result;
  } cases[] = {
      {{"DEFINE", "DELETE", "DE"}, "DE", 12, 3},  // the exact match wins over earlier abbreviations
      {{"DEFINE", "DELETE"}, "DE", 12, -1},
      {{"DEFINE"}, "DE", 12, 1},
      {{"DEFINE", "DELETE"}, "DEL", 12, 2},
      {{"DEFINE", "DELETE"}, "DELETE", 12, 2},
      {{"DEFINE", "DELETE"}, "DELETES", 12, 0},
      {{"DEFINE", "DELETE"}, "X", 12, 0},
      {{"DEFINEXXXXXX"}, "DEFINEXXXXXX", 12, 1},  // key as long as the field: exact
      {{"DEFINE"}, "DEFINE", 4, 0},               // key longer than the field
      {{"ABCD", "ABCDEF"}, "ABCD", 4, 1},         // only the field width counts
  };
  for (const Case& c : cases) {
    auto t = table(c.names, 16);
    EXPECT_EQ(lkpx(t, 16, c.width, static_cast<int16_t>(c.names.size()), c.key), c.result)
        << c.key << " over " << c.names.size() << " names";
  }
}

TEST(NameLookup, RefusedArguments) {
  auto t = table({"DE"}, 8);
  int16_t stride = 8, width = 8, count = 1, zero = 0, minus = -1;
  EXPECT_EQ(LKPX(t.data(), &stride, &width, &count, u8("DE"), &zero), 0);
  EXPECT_EQ(LKPX(t.data(), &stride, &width, &count, u8("DE"), &minus), 0);
  EXPECT_EQ(LKPX(t.data(), &zero, &width, &count, u8("DE"), &count), 0);
  EXPECT_EQ(LKPX(t.data(), &stride, &zero, &count, u8("DE"), &count), 0);
  EXPECT_EQ(LKPX(t.data(), &stride, &width, &zero, u8("DE"), &count), 0);
}

TEST(NameLookup, BackwardsTheLastExactMatchAndTheSameAmbiguity) {
  auto t = table({"PRINT", "PRINTER", "PRINT", "PROMPT"}, 12);
  EXPECT_EQ(lkpx(t, -12, 12, 4, "PRINT"), 3);
  EXPECT_EQ(lkpx(t, 12, 12, 4, "PRINT"), 1);
  EXPECT_EQ(lkpx(t, -12, 12, 4, "PRO"), 4);
  EXPECT_EQ(lkpx(t, -12, 12, 4, "PR"), -1);
}

TEST(NameLookup, AliasFieldTwelveBytesIn) {
  auto t = aliased({{"SALARY", "PAY"}, {"PAYMENT", "AMT"}, {"NAME", "PAYEE"}});
  int16_t stride = 24, width = 12, count = 3;
  struct Case {
    const char* key;
    int32_t alias, plain;
  } cases[] = {
      {"PAY", 1, 2},     // alias of entry 1 is exact; the name abbreviations do not matter
      {"AMT", 2, 0},     // exact through the alias
      {"PAYE", 3, 0},    // unique abbreviation of an alias
      {"PAYM", 2, 2},    // the name of entry 2
      {"PA", -1, 2},     // several entries begin with it (through names or aliases)
      {"NAME", 3, 3},
  };
  for (const Case& c : cases) {
    int16_t len = static_cast<int16_t>(std::strlen(c.key));
    EXPECT_EQ(LKPXA(t.data(), &stride, &width, &count, u8(c.key), &len), c.alias) << c.key;
    EXPECT_EQ(LKPX(t.data(), &stride, &width, &count, u8(c.key), &len), c.plain) << c.key;
  }
}

TEST(PositionLookups, TableAndKeyPositions) {
  std::vector<uint8_t> t(4 + 3 * 8, '#');
  std::memcpy(&t[4], "ALPHA   BETA    GAMMA   ", 24);
  const char* keys = "xxBETA    ";
  int16_t tp = 5, kp = 3, stride = 8, len = 4, width = 8, count = 3;
  EXPECT_EQ(PLKP(t.data(), &tp, &stride, &len, &count, u8(keys), &kp), 2);
  EXPECT_EQ(PLKPA(t.data(), &tp, &stride, &len, &count, u8(keys), &kp), 2);
  int16_t two = 2;
  EXPECT_EQ(PLKPX(t.data(), &tp, &stride, &width, &count, u8(keys), &kp, &two), 2);
  EXPECT_EQ(_PLKP(t.data(), 5, 8, 4, 3, u8(keys), 3), 2);
  EXPECT_EQ(_PLKPA(t.data(), 5, 8, 4, 3, u8(keys), 3), 2);
  EXPECT_EQ(_PLKPX(t.data(), 5, 8, 8, 3, u8("GA"), 1, 2), 3);
  EXPECT_EQ(_LKP(t.data() + 4, 8, 5, 3, u8("GAMMA")), 3);
  EXPECT_EQ(_LKPA(t.data() + 4, 8, 1, 3, u8("A")), 1);
  EXPECT_EQ(_LKPX(t.data() + 4, 8, 8, 3, u8("AL"), 2), 1);

  auto a = aliased({{"NAME", "ALIAS"}});
  std::vector<uint8_t> shifted(2 + a.size(), '#');
  std::memcpy(&shifted[2], a.data(), a.size());
  int16_t p3 = 3, one = 1, s24 = 24, w12 = 12, five = 5;
  EXPECT_EQ(PLKPXA(shifted.data(), &p3, &s24, &w12, &one, u8("ALIAS"), &one, &five), 1);
  EXPECT_EQ(_PLKPXA(shifted.data(), 3, 24, 12, 1, u8("ALI"), 1, 3), 1);
  EXPECT_EQ(_LKPXA(a.data(), 24, 12, 1, u8("ALIAS"), 5), 1);
}

// Tables inside RECDES cross from one 64 KB unit into the next: entries
// that straddle the boundary are found like any other.
TEST(HugeTableLookup, EntriesStraddlingAUnitBoundary) {
  const uint32_t size = 3 * qn::mem::kUnit;
  uint16_t sel = qn::mem::alloc_huge(4, size);
  ASSERT_NE(sel, 0);
  uint8_t* base = qn::mem::at(qn::mkfp(sel, 0), size);
  std::memset(base, ' ', size);

  // A table of 16-byte entries starting 6 bytes before the boundary: entry
  // 1 runs across it.
  uint8_t* t = base + qn::mem::kUnit - 6;
  const char* names[] = {"STRADDLE", "SECOND", "THIRD"};
  for (int i = 0; i < 3; ++i) std::memcpy(t + 16 * i, names[i], std::strlen(names[i]));
  int16_t stride = 16, len = 8, count = 3, width = 12;
  EXPECT_EQ(LKP(t, &stride, &len, &count, u8("STRADDLE")), 1);
  int16_t three = 3;
  EXPECT_EQ(LKPX(t, &stride, &width, &count, u8("STR"), &three), 1);
  stride = -16;
  EXPECT_EQ(LKP(t, &stride, &len, &count, u8("STRADDLE")), 1);

  // Field descriptors: 72 bytes from byte 56; descriptor 910 is the one
  // that crosses into the second unit, 1820 the one crossing into the third.
  for (uint32_t n : {910u, 1500u, 1820u}) {
    uint8_t* d = base + qn::recdes::descriptor_offset(n);
    std::string name = "FIELD" + std::to_string(n);
    std::string alias = "F" + std::to_string(n);
    std::memcpy(d, name.data(), name.size());
    std::memcpy(d + 12, alias.data(), alias.size());
  }
  uint8_t* fields = base + qn::recdes::HEADER_BYTES;
  int16_t d_stride = 72, d_width = 12, d_count = 2000;
  for (uint32_t n : {910u, 1500u, 1820u}) {
    std::string name = "FIELD" + std::to_string(n);
    std::string alias = "F" + std::to_string(n);
    int16_t nl = static_cast<int16_t>(name.size()), al = static_cast<int16_t>(alias.size());
    EXPECT_EQ(LKPX(fields, &d_stride, &d_width, &d_count, u8(name.c_str()), &nl), static_cast<int32_t>(n));
    EXPECT_EQ(LKPXA(fields, &d_stride, &d_width, &d_count, u8(alias.c_str()), &al), static_cast<int32_t>(n));
    int16_t neg = -72;
    EXPECT_EQ(LKP(fields, &neg, &nl, &d_count, u8(name.c_str())), static_cast<int32_t>(n));
  }
  uint32_t off1820 = qn::recdes::descriptor_offset(1820);
  EXPECT_LT(off1820, 2 * qn::mem::kUnit);
  EXPECT_GT(off1820 + 72, 2 * qn::mem::kUnit);
}
