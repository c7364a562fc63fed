// The retrieval walk over created files: SYSTEM walks every root, an
// instance that fails its tests is not descended into, the key search ends
// 0, 1 and 2, a physical pass skips freed places and follows the page
// chain, and damaged chains end in a status.
#include <gtest/gtest.h>

#include <algorithm>

#include "walk_world.h"

using namespace dbtest;

namespace {

// Stores roots with the keys given (names "N<key>") and, under each, B
// instances with keys 1 .. per_root.
void populate(World& w, const std::vector<int32_t>& roots, int per_root) {
  for (int32_t k : roots) {
    w.put_int(Blk::LINREC, AKEY, k);
    w.put_text(Blk::LINREC, ANAME, "N" + std::to_string(k));
    ASSERT_EQ(w.insert(1), 0) << k;
    for (int j = 1; j <= per_root; ++j) {
      ASSERT_TRUE(w.find(1, k));
      w.put_int(Blk::LINREC, BKEY, j);
      w.put_int(Blk::LINREC, BNUM, k * 100 + j);
      ASSERT_EQ(w.insert(2), 0);
    }
  }
}

TEST(Walk, SystemWalksAllRootsInKeyOrderAndEndsWithCode3) {
  TempDir dir;
  World w(dir.path, true);
  populate(w, {30, 10, 20, 40}, 0);
  std::vector<std::pair<int32_t, std::string>> seen;
  ASSERT_EQ(w.walk_all("A", [&] { seen.push_back({w.get_int(Blk::DATREC, AKEY), w.get_text(Blk::DATREC, ANAME)}); }),
            0);
  EXPECT_EQ(w.end_code(), 3);
  std::vector<std::pair<int32_t, std::string>> want = {
      {10, "N10     "}, {20, "N20     "}, {30, "N30     "}, {40, "N40     "}};
  EXPECT_EQ(seen, want);
}

TEST(Walk, ChildrenUnderSystemCarryTheirParentsFieldsAndAFailingParentIsNotDescended) {
  TempDir dir;
  World w(dir.path, true);
  populate(w, {1, 2, 3}, 2);
  // A test on A: AKEY NE 2.
  st<int32_t>(w.values.data() + 16, 2);
  add_test(w, 1, 1, AKEY, 3, 1, 16);
  std::vector<std::tuple<int32_t, int32_t, int32_t>> seen;
  ASSERT_EQ(w.walk_all("B",
                       [&] {
                         seen.push_back({w.get_int(Blk::DATREC, AKEY), w.get_int(Blk::DATREC, BKEY),
                                         w.get_int(Blk::DATREC, BNUM)});
                       }),
            0);
  EXPECT_EQ(w.end_code(), 3);
  std::vector<std::tuple<int32_t, int32_t, int32_t>> want = {{1, 1, 101}, {1, 2, 102}, {3, 1, 301}, {3, 2, 302}};
  EXPECT_EQ(seen, want);
}

// Bit 12, which a caller adds after the set-up, makes a segment a delivery
// point of a walk to a deeper target: the walk stops on each of its
// instances too, those without children among them.
TEST(Walk, Bit12MakesAnAncestorADeliveryPoint) {
  struct Case {
    const char* name;
    int bit;  // 0: none
    std::vector<std::pair<int, int32_t>> seen;  // (segment, key)
  };
  const Case cases[] = {
      {"B the target only", 0, {{2, 1}, {2, 2}, {2, 1}}},
      {"A a delivery point", 12, {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    World w(dir.path, true);
    populate(w, {1, 2}, 2);
    populate(w, {3}, 0);
    // Root 2 keeps only its first B.
    ASSERT_TRUE(w.find_path({2, 2}));
    ASSERT_EQ(w.del(2), 0);
    for (int s = 1; s <= w.b().get(levcm::SEGMENT_COUNT); ++s) {
      w.b().put(linkt::CURRENT_SLOT, s, 0);
      w.b().put(linkt::CURRENT_PAGE, s, 0);
    }
    uint8_t t[8], a[8];
    text(t, "B", 8);
    text(a, "SYSTEM", 8);
    int ts = 0, as = 0;
    ASSERT_EQ(resolve_walk(w.db(), w.ws, a, t, COMMAND_FST, &ts, &as), 0);
    if (c.bit) set_mode_bit(w.b(), 1, c.bit);
    std::vector<std::pair<int, int32_t>> seen;
    for (int n = 0; n < 50; ++n) {
      ASSERT_EQ(step_next(w.db(), w.ws), 0);
      if (w.end_code() != 0) break;
      const int s = w.b().get(filsts::CURRENT_SEGMENT);
      seen.push_back({s, w.get_int(Blk::DATREC, s == 1 ? AKEY : BKEY)});
    }
    EXPECT_EQ(w.end_code(), 3);
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(Walk, KeySearchEndsZeroOneOrTwo) {
  TempDir dir;
  World w(dir.path, true);
  populate(w, {5}, 0);
  for (int32_t k : {20, 40, 60}) {
    ASSERT_TRUE(w.find(1, 5));
    w.put_int(Blk::LINREC, BKEY, k);
    ASSERT_EQ(w.insert(2), 0);
  }
  struct Case {
    int32_t key;
    int32_t code;
    int32_t current_key;  // the key of B's current instance afterwards (0: none)
  } cases[] = {{10, 2, 0}, {20, 0, 20}, {30, 1, 20}, {60, 0, 60}, {70, 1, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(w.find(1, 5));
    w.put_int(Blk::LINREC, BKEY, c.key);
    int32_t code = -1;
    ASSERT_EQ(w.search(2, &code), 0);
    EXPECT_EQ(code, c.code);
    int16_t cur = w.b().get(linkt::CURRENT_SLOT, 2);
    if (c.current_key == 0) {
      EXPECT_EQ(cur, 0);
      continue;
    }
    int32_t st = 0;
    uint8_t* p = load_page(w.db(), 1, w.b().get(linkt::CURRENT_PAGE, 2), &st);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ld<int32_t>(p + word_offset(uint32_t(cur) + w.b().get(linkt::PATH_LENGTH, 2))), c.current_key);
  }
  // An empty chain: the first under a parent without children.
  populate(w, {6}, 0);
  ASSERT_TRUE(w.find(1, 6));
  w.put_int(Blk::LINREC, BKEY, 1);
  int32_t code = -1;
  ASSERT_EQ(w.search(2, &code), 0);
  EXPECT_EQ(code, 2);
}

TEST(Walk, APhysicalPassSkipsFreedPlacesAndFollowsThePageChain) {
  TempDir dir;
  World w(dir.path, true);
  // Enough B instances under one root to fill more than a page.
  populate(w, {1}, 0);
  int n = 0;
  for (int j = 1; j <= 300; ++j) {
    ASSERT_TRUE(w.find(1, 1));
    w.put_int(Blk::LINREC, BKEY, j);
    ASSERT_EQ(w.insert(2), 0);
    ++n;
  }
  ASSERT_GT(w.b().get(linkt::LAST_PAGE, 2), w.b().get(linkt::FIRST_PAGE, 2));
  for (int32_t k : {2, 3, 150}) {
    ASSERT_TRUE(w.find_path({1, k}));
    ASSERT_EQ(w.del(2), 0);
  }
  // From the first B, in physical order (bit 4 on B).
  ASSERT_TRUE(w.find_path({1, 1}));
  for (int s = 1; s <= 4; ++s) set_mode_word(w.b(), uint32_t(s), 0);
  set_mode_word(w.b(), 2, 0x00F0);
  w.b().put(filsts::CURRENT_SEGMENT, 2);
  w.b().put(linkt::CHAIN_INDEX, 2, 0);
  std::vector<int32_t> keys;
  int32_t st = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    ASSERT_EQ(st = step_next(w.db(), w.ws), 0);
    if (w.end_code() != 0) break;
    keys.push_back(w.get_int(Blk::DATREC, BKEY));
  }
  EXPECT_EQ(w.end_code(), 3);
  std::vector<int32_t> want;
  for (int j = 4; j <= 300; ++j)
    if (j != 150) want.push_back(j);
  EXPECT_EQ(keys, want);
}

TEST(Walk, DamagedChainsEndInAStatus) {
  TempDir dir;
  World w(dir.path, true);
  populate(w, {1, 2}, 0);
  int32_t st = 0;
  // The second root's next twin made to point back at the first.
  ASSERT_TRUE(w.find(1, 1));
  uint16_t first = uint16_t(w.b().get(linkt::CURRENT_SLOT, 1));
  ASSERT_TRUE(w.find(1, 2));
  uint16_t second = uint16_t(w.b().get(linkt::CURRENT_SLOT, 1));
  uint8_t* p = load_page(w.db(), 1, 1, &st);
  ASSERT_NE(p, nullptr);
  int pc = w.b().get(linkt::CHILD_CHAINS, 1) - 1;
  pack(p + word_offset(second + pc), {1, first, NEXT_TWIN});
  w.store->mark_changed();
  int delivered = 0;
  // Found where the chain comes back, before anything is delivered twice;
  // the page that leads back is named.
  EXPECT_EQ(w.walk_all("A", [&] { ++delivered; }), PAGE_DAMAGED);
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(w.b().get(filsts::CURRENT_PAGE_32), 1);
  EXPECT_EQ(w.del(1) == 0, true);  // the first root still unlinks: its own chain is sound
  // A pointer to a page beyond the file, and a position outside the page
  // (which names the page).
  for (Pointer bad : {Pointer{900, 1, NEXT_TWIN}, Pointer{1, 1020, NEXT_TWIN}}) {
    const int32_t expected = bad.page == 900 ? DAMAGED : PAGE_DAMAGED;
    p = load_page(w.db(), 1, 1, &st);
    ASSERT_NE(p, nullptr);
    pack(p + dir::ROOT_CHAIN, bad);
    w.store->mark_changed();
    EXPECT_EQ(w.walk_all("A", [] {}), expected);
    w.put_int(Blk::LINREC, AKEY, 7);
    EXPECT_EQ(w.insert(1), expected);
  }
}

// A twin's pointer whose code word was damaged into "chain head" leads
// the walk back into its own chain: the loop is found where it comes back,
// as for any twin, and not watched afresh at every lap.
TEST(Walk, ATwinPointerDamagedIntoAChainHeadIsFoundWhereTheChainComesBack) {
  TempDir dir;
  World w(dir.path, true);
  populate(w, {1, 2, 3}, 0);
  int32_t st = 0;
  ASSERT_TRUE(w.find(1, 1));
  const uint16_t first = uint16_t(w.b().get(linkt::CURRENT_SLOT, 1));
  ASSERT_TRUE(w.find(1, 3));
  const uint16_t third = uint16_t(w.b().get(linkt::CURRENT_SLOT, 1));
  uint8_t* p = load_page(w.db(), 1, 1, &st);
  ASSERT_NE(p, nullptr);
  const int pc = w.b().get(linkt::CHILD_CHAINS, 1) - 1;
  pack(p + word_offset(third + pc), {1, first, CHAIN_HEAD});
  w.store->mark_changed();
  int delivered = 0;
  EXPECT_EQ(w.walk_all("A", [&] { ++delivered; }), PAGE_DAMAGED);
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(w.b().get(filsts::CURRENT_PAGE_32), 1);
}

}  // namespace

namespace {

TEST(Walk, ADescendingSegmentKeepsItsTwinsFromTheLargestKey) {
  TempDir dir;
  World w(dir.path, true, {{"R", 0, 1, 4, 1}, {"K", 1, 4, 4, 1}}, {{"RK", 1, 1, 4}, {"KK", 2, 1, 4}}, {"DESC"});
  w.put_int(Blk::LINREC, 1, 1);
  ASSERT_EQ(store_new_instance(w.db(), 1, nullptr), 0);
  for (int32_t k : {10, 30, 20, 40, 5}) {
    uint8_t sys[8], r[8];
    text(sys, "SYSTEM", 8);
    text(r, "R", 8);
    int t = 0, a = 0;
    for (int s = 1; s <= 2; ++s) w.b().put(linkt::CURRENT_SLOT, s, 0);
    ASSERT_EQ(resolve_walk(w.db(), w.ws, sys, r, COMMAND_FST, &t, &a), 0);
    ASSERT_EQ(step_next(w.db(), w.ws), 0);
    ASSERT_EQ(w.end_code(), 0);
    w.put_int(Blk::LINREC, 2, k);
    ASSERT_EQ(w.insert(2), 0) << k;
  }
  std::vector<int32_t> keys;
  ASSERT_EQ(w.walk_all("K", [&] { keys.push_back(w.get_int(Blk::DATREC, 2)); }), 0);
  EXPECT_EQ(keys, (std::vector<int32_t>{40, 30, 20, 10, 5}));
}

TEST(Walk, AncestorsArePositionedThroughTheParentPointers) {
  TempDir dir;
  World w(dir.path, true);
  populate(w, {1, 2}, 2);
  ASSERT_TRUE(w.find_path({2, 2}));
  // Only B is current now, as after a physical pass; its record image
  // holds nothing of A.
  w.b().put(linkt::CURRENT_SLOT, 1, 0);
  w.b().put(linkt::CURRENT_PAGE, 1, 0);
  w.put_int(Blk::DATREC, AKEY, 0);
  int result = -1;
  ASSERT_EQ(position_ancestors(w.db(), w.ws, 0, 2, 0, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(w.get_int(Blk::DATREC, AKEY), 2);
  EXPECT_EQ(w.get_text(Blk::DATREC, ANAME), "N2      ");
  EXPECT_NE(w.b().get(linkt::CURRENT_SLOT, 1), 0);
  // Nothing to position: the result says so.
  ASSERT_EQ(position_ancestors(w.db(), w.ws, 0, 2, 0, &result), 0);
  EXPECT_EQ(result, 1);
  w.b().put(linkt::CURRENT_SLOT, 2, 0);
  ASSERT_EQ(position_ancestors(w.db(), w.ws, 0, 2, COMMAND_FST, &result), 0);
  EXPECT_EQ(result, 1);
}

}  // namespace

namespace {

// The key of A's current instance, 0 when none or the place above the
// first root.
int32_t current_root_key(World& w) {
  const int16_t cur = w.b().get(linkt::CURRENT_SLOT, 1);
  if (cur <= 0 || (w.b().get(linkt::CURRENT_PAGE, 1) == 1 && cur == 995 - w.b().get(linkt::CHILD_CHAINS, 1))) return 0;
  int32_t st = 0;
  uint8_t* p = load_page(w.db(), 1, w.b().get(linkt::CURRENT_PAGE, 1), &st);
  if (p == nullptr) return -1;
  return ld<int32_t>(p + word_offset(uint32_t(cur) + w.b().get(linkt::PATH_LENGTH, 1)));
}

}  // namespace

TEST(Walk, AKeySearchGoesOnFromTheCurrentInstanceAndStartsAgainForALowerKey) {
  TempDir dir;
  World w(dir.path, true);
  // A load in key order: every search starts where the last store left
  // the segment and passes a few places only, however long the chain.
  uint64_t most = 0;
  for (int32_t k = 10; k <= 3000; k += 10) {
    w.put_int(Blk::LINREC, AKEY, k);
    w.put_text(Blk::LINREC, ANAME, "N" + std::to_string(k));
    ASSERT_EQ(key_search_on(w.db(), w.ws, 1), 0);
    ASSERT_NE(w.end_code(), 0) << k;
    most = std::max(most, w.ws.passed);
    ASSERT_EQ(store_new_instance(w.db(), 1, nullptr), 0) << k;
  }
  EXPECT_LE(most, 8u);

  struct Case {
    int32_t from;  // the key of the instance A stands on
    int32_t key;
    int32_t code;
    int32_t current_key;  // A's current instance afterwards (0: none)
  } cases[] = {
      {1500, 1500, 0, 1500},  // the current instance itself
      {1500, 1510, 0, 1510},  // the next one
      {1500, 1505, 1, 1500},  // between: goes after the current one
      {1500, 2990, 0, 2990},  // further on
      {1500, 3005, 1, 3000},  // past the end: after the last
      {1500, 700, 0, 700},    // lower: from the head again
      {1500, 5, 1, 0},        // lower than all: first, after the place above the roots
      {10, 15, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.key));
    ASSERT_TRUE(w.find(1, c.from));
    w.put_int(Blk::LINREC, AKEY, c.key);
    ASSERT_EQ(key_search_on(w.db(), w.ws, 1), 0);
    EXPECT_EQ(w.end_code(), c.code);
    EXPECT_EQ(current_root_key(w), c.current_key);
  }

  // A store after a search that went on lands in key order.
  ASSERT_TRUE(w.find(1, 1500));
  w.put_int(Blk::LINREC, AKEY, 1505);
  w.put_text(Blk::LINREC, ANAME, "N1505");
  ASSERT_EQ(key_search_on(w.db(), w.ws, 1), 0);
  ASSERT_EQ(store_new_instance(w.db(), 1, nullptr), 0);
  std::vector<int32_t> keys;
  ASSERT_EQ(w.walk_all("A", [&] { keys.push_back(w.get_int(Blk::DATREC, AKEY)); }), 0);
  std::vector<int32_t> expected;
  for (int32_t k = 10; k <= 3000; k += 10) {
    expected.push_back(k);
    if (k == 1500) expected.push_back(1505);
  }
  EXPECT_EQ(keys, expected);
}

namespace {

// A segment of type 9 under P marks P's walk (bits 10 and 11): 1 R
// (RKEY), 2 G under R (GKEY), 3 P under G (PKEY), 4 X under P (XKEY), of
// the type given.  A type-9 X names a file of its own (never written), and
// is read in the file of the instance above that it takes over.
struct Nine {
  TempDir dir;
  std::unique_ptr<World> w;
  explicit Nine(int x_type) {
    std::vector<Seg> segs = {{"R", 0, 1, 4, 1}, {"G", 1, 1, 4, 1}, {"P", 2, 1, 4, 1}, {"X", 3, x_type, 4, x_type == 9 ? 2 : 1}};
    std::vector<Fld> fields = {{"RKEY", 1, 1, 4}, {"GKEY", 2, 1, 4}, {"PKEY", 3, 1, 4}, {"XKEY", 4, 1, 4}};
    {
      World c(dir.path, true, segs, fields, {"NINE", "XS"});
      EXPECT_EQ(c.store->flush_all(), 0);
      c.store->close_all();
    }
    w = std::make_unique<World>(dir.path, false, segs, fields, std::vector<std::string>{"NINE", "XS"});
    w->b().put(linkt::FILE, 4, 1);
  }
  // Stores an instance of s with the key k after s's current one; the
  // deeper segments lose their positions, so their next instance goes
  // first under this one.
  void put(int s, int32_t k) {
    w->put_int(Blk::LINREC, s, k);
    ASSERT_EQ(store_new_instance(w->db(), s, nullptr), 0);
    for (int d = s + 1; d <= 4; ++d) {
      w->b().put(linkt::CURRENT_SLOT, d, 0);
      w->b().put(linkt::CURRENT_PAGE, d, 0);
    }
  }
  // Positions R's first instance and sets a walk of target under it up.
  int32_t under_r(const char* target) {
    for (int s = 1; s <= 4; ++s) {
      w->b().put(linkt::CURRENT_SLOT, s, 0);
      w->b().put(linkt::CURRENT_PAGE, s, 0);
    }
    uint8_t sys[8], r[8], t[8];
    text(sys, "SYSTEM", 8);
    text(r, "R", 8);
    text(t, target, 8);
    int ts = 0, as = 0;
    int32_t st = resolve_walk(w->db(), w->ws, sys, r, COMMAND_FST, &ts, &as);
    if (st == 0) st = step_next(w->db(), w->ws);
    if (st == 0 && w->end_code() != 0) return -1;
    return st != 0 ? st : resolve_walk(w->db(), w->ws, r, t, COMMAND_FST, &ts, &as);
  }
};

// Bit 10: a G instance whose P chain is empty clears the test result,
// so the walk ends under R reporting the failure.
TEST(Walk, AnEmptyChainOfATypeNinesParentClearsTheTestResult) {
  struct Case {
    int x_type;
    int32_t result;
  };
  for (const Case& c : {Case{9, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.x_type);
    Nine n(c.x_type);
    World& w = *n.w;
    n.put(1, 1);
    n.put(2, 10);
    ASSERT_EQ(n.under_r("P"), 0);
    // Only the parent of a type-9 segment carries bits 10 and 11.
    for (int s = 1; s <= 4; ++s) {
      EXPECT_EQ(mode_bit(w.b(), uint32_t(s), 10), c.x_type == 9 && s == 3) << s;
      EXPECT_EQ(mode_bit(w.b(), uint32_t(s), 11), c.x_type == 9 && s == 3) << s;
    }
    ASSERT_EQ(step_next(w.db(), w.ws), 0);
    EXPECT_EQ(w.end_code(), 1);
    EXPECT_EQ(w.b().get(Field<Blk::FILSTS, int32_t>{28}), c.result);
  }
}

// Bit 11: P's parent pointer, which P's pointer copy puts into its first
// slot (X's), is followed as a move: X takes the G instance above P as
// its current one and is delivered.  An ordinary X under P has an empty
// chain and nothing is delivered.
TEST(Walk, TheParentPointerOfATypeNinesParentIsFollowedAsAMove) {
  struct Case {
    int x_type;
    int32_t end_code;
  };
  for (const Case& c : {Case{9, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.x_type);
    Nine n(c.x_type);
    World& w = *n.w;
    n.put(1, 1);
    n.put(2, 10);
    n.put(3, 100);
    ASSERT_EQ(n.under_r("X"), 0);
    ASSERT_EQ(step_next(w.db(), w.ws), 0);
    EXPECT_EQ(w.end_code(), c.end_code);
    EXPECT_EQ(w.get_int(Blk::DATREC, 3), 100) << "P was reached on the way";
    if (c.x_type != 9) continue;
    EXPECT_EQ(w.b().get(filsts::CURRENT_SEGMENT), 4);
    EXPECT_EQ(w.b().get(linkt::CURRENT_SLOT, 4), w.b().get(linkt::CURRENT_SLOT, 2));
    EXPECT_EQ(w.b().get(linkt::CURRENT_PAGE, 4), w.b().get(linkt::CURRENT_PAGE, 2));
    EXPECT_EQ(w.b().get(linkt::PREVIOUS_SLOT, 4), 0);
    // The walk goes on from there through X's own path and ends under R
    // without a status.
    int32_t st = 0;
    for (int k = 0; k < 10 && st == 0 && w.end_code() == 0; ++k) st = step_next(w.db(), w.ws);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(w.end_code(), 1);
  }
}

}  // namespace

namespace {

// What a walk leaves after a step: the blocks it works on and the walk
// state the next step reads.
struct AfterStep {
  int32_t status = 0;
  std::vector<uint8_t> linkt, filsts, trace, datrec, bins;
  uint64_t passed = 0;
  int16_t last_code = 0;
  bool operator==(const AfterStep&) const = default;
};

AfterStep after_step(World& w, int32_t status) {
  AfterStep a;
  a.status = status;
  for (auto [blk, to] : {std::pair{Blk::LINKT, &a.linkt}, {Blk::FILSTS, &a.filsts}, {Blk::DATREC, &a.datrec},
                         {Blk::BINS, &a.bins}})
    *to = w.lb.mem[blk];
  a.trace.assign(w.image(Blk::TRACE), w.image(Blk::TRACE) + 12);
  a.passed = w.ws.passed;
  a.last_code = w.ws.last_code;
  return a;
}

}  // namespace

// A step to a plain next twin is made in one move when everything on its
// course allows it (Step::twin); each walk here runs once with that move
// and once through the full states alone, in worlds built alike, and must
// leave the same blocks, pool directory and walk state after every step.
// Walks that screen their target never take it; the others take it for
// most instances and fall back at every end of chain and change of page.
TEST(Walk, AStepToAPlainNextTwinLeavesWhatTheFullStepsLeave) {
  struct Case {
    const char* name;
    const char* target;
    int roots, per_root;
    bool screened;     // a test on the target (BNUM NE 3 or AKEY NE 2)
    bool delete_some;  // every third root is deleted first
    bool bit12;        // A is made a delivery point too
    bool shortcut;     // whether the one move is taken at all
  };
  const Case cases[] = {
      {"roots over several pages", "A", 400, 0, false, false, false, true},
      {"roots with some deleted", "A", 60, 0, false, true, false, true},
      {"a child segment under its parents", "B", 4, 6, false, false, false, true},
      {"an ancestor as a delivery point", "B", 3, 4, false, false, true, true},
      {"a screened child", "B", 4, 6, true, false, false, false},
      {"screened roots", "A", 30, 0, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AfterStep> runs[2];
    uint64_t shortcut_steps[2] = {};
    for (int way = 0; way < 2; ++way) {
      TempDir dir;
      World w(dir.path, true);
      std::vector<int32_t> keys;
      for (int k = 1; k <= c.roots; ++k) keys.push_back(k);
      populate(w, keys, c.per_root);
      if (c.delete_some)
        for (int32_t k = 3; k <= c.roots; k += 3) {
          ASSERT_TRUE(w.find(1, k));
          ASSERT_EQ(w.del(1), 0);
        }
      if (c.screened) {
        const bool child = std::string(c.target) == "B";
        st<int32_t>(w.values.data() + 16, child ? 3 : 2);
        add_test(w, 1, child ? 2 : 1, child ? BNUM : AKEY, 3, 1, 16);
        if (child) st<int32_t>(w.values.data() + 16, 103);
      }
      for (int s = 1; s <= w.b().get(levcm::SEGMENT_COUNT); ++s) {
        w.b().put(linkt::CURRENT_SLOT, s, 0);
        w.b().put(linkt::CURRENT_PAGE, s, 0);
      }
      w.ws.shortcut = way == 0;
      uint8_t t[8], a[8];
      text(t, c.target, 8);
      text(a, "SYSTEM", 8);
      int ts = 0, as = 0;
      ASSERT_EQ(resolve_walk(w.db(), w.ws, a, t, COMMAND_FST, &ts, &as), 0);
      if (c.bit12) set_mode_bit(w.b(), 1, 12);
      for (int n = 0; n < 5000; ++n) {
        const int32_t status = step_next(w.db(), w.ws);
        runs[way].push_back(after_step(w, status));
        if (status != 0 || w.end_code() != 0) break;
      }
      EXPECT_EQ(w.end_code(), 3);
      shortcut_steps[way] = w.ws.shortcut_steps;
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) EXPECT_TRUE(runs[0][i] == runs[1][i]) << "after step " << i + 1;
    EXPECT_EQ(shortcut_steps[1], 0u);
    if (c.shortcut) {
      // Every step but the first of each chain and the end.
      EXPECT_GT(shortcut_steps[0], runs[0].size() / 2);
    } else {
      EXPECT_EQ(shortcut_steps[0], 0u);
    }
  }
}
