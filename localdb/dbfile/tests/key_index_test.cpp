// The key index of a run against the walk from the head: the same search
// through the index ends in the same state of the link table and the same
// end (found, after an instance, first), for keys present and absent,
// under the root and under many parents, while instances are stored and
// deleted in random order; and it passes a few places, not the chain.  A
// chain out of key order is left to the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "qn/dbfile/key_index.h"
#include "walk_world.h"

using namespace dbtest;

namespace {

// The words of FILSTS a search answers in (file, page, segment, test
// result, end code); the others name pool buffers, which another order
// of page reads fills otherwise.
std::vector<int32_t> answer(World& w) {
  std::vector<int32_t> v;
  for (uint32_t at : {0u, 4u, 12u, 28u, 32u}) v.push_back(w.b().get(Field<Blk::FILSTS, int32_t>{at}));
  return v;
}

std::vector<uint8_t> link_table(World& w) {
  const uint8_t* p = w.b().at(Blk::LINKT, 0, w.b().area(Blk::LINKT).size);
  return std::vector<uint8_t>(p, p + w.b().area(Blk::LINKT).size);
}

// The search of s for LINREC's key twice from the same state, by the walk
// from the head and through the index: the same state afterwards, and
// the index's search passing at most a few places.
void same_search(World& w, KeyIndex& index, int s, const std::string& what) {
  SCOPED_TRACE(what);
  const std::vector<uint8_t> before = link_table(w);
  const std::vector<uint8_t> filsts(w.b().at(Blk::FILSTS, 0, 40), w.b().at(Blk::FILSTS, 0, 40) + 40);
  ASSERT_EQ(key_search(w.db(), w.ws, s), 0);
  const std::vector<uint8_t> walked = link_table(w);
  const std::vector<int32_t> walked_answer = answer(w);
  std::memcpy(w.b().at(Blk::LINKT, 0, uint32_t(before.size())), before.data(), before.size());
  std::memcpy(w.b().at(Blk::FILSTS, 0, 40), filsts.data(), 40);
  const bool ready = index.indexed(w.db(), s);
  ASSERT_EQ(key_search(w.db(), w.ws, s, &index), 0);
  EXPECT_EQ(answer(w), walked_answer);
  EXPECT_TRUE(link_table(w) == walked) << "the link tables differ";
  if (ready && index.indexed(w.db(), s)) {
    EXPECT_LE(w.ws.passed, 8u);
  }
}

// Stores LINREC's instance of s where the search through the index puts
// it, as the record layer does, and tells the index.
void store(World& w, KeyIndex& index, int s) {
  ASSERT_EQ(key_search(w.db(), w.ws, s, &index), 0);
  ASSERT_NE(w.end_code(), 0) << "the key is there already";
  Pointer after{w.b().get(linkt::CURRENT_PAGE, s), uint16_t(w.b().get(linkt::CURRENT_SLOT, s)), NEXT_TWIN};
  const bool imaginary = s == 1 && after.page == 1 && after.position == 995 - w.b().get(linkt::CHILD_CHAINS, 1);
  if (int16_t(after.position) <= 0 || imaginary) after = {};
  ASSERT_EQ(store_new_instance(w.db(), s, nullptr), 0);
  index.stored(w.db(), s, after);
}

std::vector<int32_t> walk_keys(World& w, const char* segment, int field) {
  std::vector<int32_t> keys;
  EXPECT_EQ(w.walk_all(segment, [&] { keys.push_back(w.get_int(Blk::DATREC, field)); }), 0);
  return keys;
}

}  // namespace

// The keys of one run: a number (compared as a binary number) or a text
// of eight characters (compared byte by byte, so that the index keeps
// what neighbouring keys share once a chunk).
struct KeyKind {
  const char* what;
  bool text;
};

std::vector<Fld> fields_for(const KeyKind& kind) {
  std::vector<Fld> f = tree_fields();
  if (kind.text) f[0] = {"AKEY", 1, 6, 8, true};
  return f;
}

void put_key(World& w, const KeyKind& kind, int32_t k) {
  if (!kind.text) return w.put_int(Blk::LINREC, AKEY, k);
  char t[16];
  std::snprintf(t, sizeof t, "K%07d", k);
  w.put_text(Blk::LINREC, AKEY, t);
}

std::vector<int32_t> walk_a_keys(World& w, const KeyKind& kind) {
  if (!kind.text) return walk_keys(w, "A", AKEY);
  std::vector<int32_t> keys;
  EXPECT_EQ(w.walk_all("A", [&] { keys.push_back(std::stoi(w.get_text(Blk::DATREC, AKEY).substr(1))); }), 0);
  return keys;
}

class KeyIndexKinds : public ::testing::TestWithParam<KeyKind> {};

TEST_P(KeyIndexKinds, SearchesThroughTheIndexEndAsTheWalkFromTheHead) {
  const KeyKind kind = GetParam();
  TempDir dir;
  World w(dir.path, true, tree_segments(), fields_for(kind));
  KeyIndex index;
  std::mt19937 g(45);
  std::vector<int32_t> keys;
  for (int32_t k = 1; k <= 1200; ++k) keys.push_back(k * 10);
  std::shuffle(keys.begin(), keys.end(), g);
  std::set<int32_t> present;
  for (size_t i = 0; i < keys.size(); ++i) {
    put_key(w, kind, keys[i]);
    w.put_text(Blk::LINREC, ANAME, "N" + std::to_string(keys[i]));
    store(w, index, 1);
    present.insert(keys[i]);
    if (i % 50 == 49) {
      // A key present, one between two, one below all and one above all.
      for (int32_t probe : {keys[i / 2], keys[i / 3] + 5, 1, 99999}) {
        put_key(w, kind, probe);
        same_search(w, index, 1, std::to_string(i) + " probe " + std::to_string(probe));
      }
    }
  }
  EXPECT_GT(index.entries(), 1000u) << "the root chain is indexed";
  EXPECT_EQ(walk_a_keys(w, kind), std::vector<int32_t>(present.begin(), present.end()));
  if (kind.text) {
    // Neighbours share most of their eight characters: an entry costs its
    // place and little more.
    EXPECT_LT(double(index.bytes()) / double(index.entries()), 10.0);
  }

  // Deletes in random order, each found first as a match finds it; the
  // searches after them still end as the walk's.
  std::shuffle(keys.begin(), keys.end(), g);
  for (size_t i = 0; i < 500; ++i) {
    put_key(w, kind, keys[i]);
    ASSERT_EQ(key_search(w.db(), w.ws, 1, &index), 0);
    ASSERT_EQ(w.end_code(), 0) << keys[i];
    w.b().put(filsts::CURRENT_SEGMENT, 1);
    ASSERT_EQ(update_check(w.db()), 0);
    ASSERT_EQ(find_predecessor(w.db(), 1), 0);
    index.deleting(w.db(), 1);
    ASSERT_EQ(delete_instance(w.db(), 1), 0);
    index.deleted(w.db(), 1);
    present.erase(keys[i]);
    if (i % 25 == 0)
      for (int32_t probe : {keys[i], keys[i + 600], keys[i] + 5}) {
        put_key(w, kind, probe);
        same_search(w, index, 1, "after delete " + std::to_string(i) + " probe " + std::to_string(probe));
      }
  }
  EXPECT_EQ(walk_a_keys(w, kind), std::vector<int32_t>(present.begin(), present.end()));
  // Keys that share nothing with their chunk's neighbours come in: the
  // searches still end as the walk's.
  if (kind.text) {
    for (const char* odd : {"A", "ZZZZZZZZ", "K", "K0005555", "k0000001"}) {
      w.put_text(Blk::LINREC, AKEY, odd);
      w.put_text(Blk::LINREC, ANAME, "ODD");
      store(w, index, 1);
      same_search(w, index, 1, std::string("after ") + odd);
      w.put_text(Blk::LINREC, AKEY, "K0005556");
      same_search(w, index, 1, std::string("K0005556 after ") + odd);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, KeyIndexKinds,
                         ::testing::Values(KeyKind{"number", false}, KeyKind{"text", true}),
                         [](const auto& p) { return std::string(p.param.what); });

TEST(KeyIndex, EachParentsChainHasItsOwnIndex) {
  TempDir dir;
  World w(dir.path, true);
  KeyIndex index;
  std::mt19937 g(7);
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (int32_t a = 1; a <= 12; ++a) {
    w.put_int(Blk::LINREC, AKEY, a);
    w.put_text(Blk::LINREC, ANAME, "P");
    store(w, index, 1);
    for (int32_t b = 1; b <= 150; ++b) rows.push_back({a, b * 2});
  }
  std::shuffle(rows.begin(), rows.end(), g);
  int n = 0;
  for (auto [a, b] : rows) {
    ASSERT_TRUE(w.find(1, a));
    w.put_int(Blk::LINREC, BKEY, b);
    w.put_int(Blk::LINREC, BNUM, a * 1000 + b);
    store(w, index, 2);
    if (++n % 97 == 0)
      for (int32_t probe : {b, b + 1, 0, 1000}) {
        w.put_int(Blk::LINREC, BKEY, probe);
        same_search(w, index, 2, "row " + std::to_string(n) + " probe " + std::to_string(probe));
      }
  }
  EXPECT_GE(index.chains(), 12u);
  std::vector<int32_t> under_each;
  for (int32_t b = 1; b <= 150; ++b) under_each.push_back(b * 2);
  for (int32_t a = 1; a <= 12; ++a) {
    ASSERT_TRUE(w.find(1, a));
    std::vector<int32_t> got;
    uint8_t t[8], an[8];
    text(t, "B", 8);
    text(an, "A", 8);
    int ts = 0, as = 0;
    ASSERT_EQ(resolve_walk(w.db(), w.ws, an, t, COMMAND_FST, &ts, &as), 0);
    while (step_next(w.db(), w.ws) == 0 && w.end_code() == 0) got.push_back(w.get_int(Blk::DATREC, BKEY));
    EXPECT_EQ(got, under_each) << a;
  }
  // A parent deleted with its chain: the chain's index goes with it.
  ASSERT_TRUE(w.find(1, 5));
  w.b().put(filsts::CURRENT_SEGMENT, 1);
  ASSERT_EQ(find_predecessor(w.db(), 1), 0);
  const size_t chains = index.chains();
  index.deleting(w.db(), 1);
  ASSERT_EQ(delete_instance(w.db(), 1), 0);
  index.deleted(w.db(), 1);
  EXPECT_LT(index.chains(), chains);
}

TEST(KeyIndex, AChainOutOfKeyOrderIsLeftToTheWalk) {
  TempDir dir;
  World w(dir.path, true);
  KeyIndex index;
  // Stored without a search, each after the one before: out of order.
  for (int32_t k : {50, 10, 40, 20, 30}) {
    for (int i = 0; i < 30; ++i) {
      w.put_int(Blk::LINREC, AKEY, k + i);
      w.put_text(Blk::LINREC, ANAME, "X");
      ASSERT_EQ(store_new_instance(w.db(), 1, nullptr), 0);
    }
  }
  for (int32_t probe : {25, 42, 10, 1, 500}) {
    w.put_int(Blk::LINREC, AKEY, probe);
    same_search(w, index, 1, "first " + std::to_string(probe));  // walks long: the chain is wanted
    same_search(w, index, 1, "again " + std::to_string(probe));  // built, found out of order
  }
  EXPECT_FALSE(index.indexed(w.db(), 1));
  EXPECT_EQ(index.entries(), 0u);
}
