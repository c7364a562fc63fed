// Storing and deleting instances: the chain words each case changes, read
// back from the pages themselves, as one table of cases.
#include <gtest/gtest.h>

#include <functional>

#include "walk_world.h"

using namespace dbtest;

namespace {

// Where an instance lies: its page and the word position in that page. The cases compare places
// taken before and after a change.
struct Place {
  uint16_t page = 0, position = 0;
  bool operator==(const Place&) const = default;
};

// The inserting helpers fill LINREC, the record an insert takes its fields from. A failed ASSERT
// in them leaves only the helper; the case that called it runs on.
void add_root(World& w, int32_t k) {
  w.put_int(Blk::LINREC, AKEY, k);
  w.put_text(Blk::LINREC, ANAME, "R" + std::to_string(k));
  ASSERT_EQ(w.insert(1), 0);
}
// The find makes root a the current one, and the insert at level 2 hangs the new instance under
// it. A level 3 insert needs both levels above it current, hence the path in add_c.
void add_b(World& w, int32_t a, int32_t k) {
  ASSERT_TRUE(w.find(1, a));
  w.put_int(Blk::LINREC, BKEY, k);
  w.put_int(Blk::LINREC, BNUM, k);
  ASSERT_EQ(w.insert(2), 0);
}
void add_c(World& w, int32_t a, int32_t bk, int32_t k) {
  ASSERT_TRUE(w.find_path({a, bk}));
  w.put_int(Blk::LINREC, CKEY, k);
  ASSERT_EQ(w.insert(3), 0);
}
// Finds the instance and reads its place from LINKT at the depth of the path, so {1, 2} is read at
// level 2. This moves the current position: a case that wants to delete something else must find
// it again after calling this.
Place place_of(World& w, const std::vector<int32_t>& path) {
  EXPECT_TRUE(w.find_path(path));
  int s = int(path.size());
  return {w.b().get(linkt::CURRENT_PAGE, s), uint16_t(w.b().get(linkt::CURRENT_SLOT, s))};
}
// The pointer word `word` of the instance at p.
Pointer word_of(World& w, Place p, int word) {
  // Counting starts at the instance's own position. In a root, word 0 is the head of its B chain;
  // in a B, word 1 is the next twin and word 3 the key.
  int32_t st = 0;
  uint8_t* page = load_page(w.db(), 1, p.page, &st);
  EXPECT_NE(page, nullptr);
  return unpack(page + word_offset(uint32_t(p.position + word)));
}
// The keys of the B chain under root a, read from the pages.
std::vector<int32_t> b_chain(World& w, int32_t a) {
  std::vector<int32_t> keys;
  Pointer at = word_of(w, place_of(w, {a}), 0);
  for (int guard = 0; at.page != 0 && guard < 1000; ++guard) {
    int32_t st = 0;
    uint8_t* page = load_page(w.db(), 1, at.page, &st);
    keys.push_back(ld<int32_t>(page + word_offset(at.position + 3u)));
    at = unpack(page + word_offset(at.position + 1u));
  }
  return keys;
}
// The walk brings the fields of the levels above along with the target, so asking for AKEY on a
// walk to B gives the root key of each B.
std::vector<int32_t> walk_keys(World& w, const char* target, int field) {
  std::vector<int32_t> keys;
  EXPECT_EQ(w.walk_all(target, [&] { keys.push_back(w.get_int(Blk::DATREC, field)); }), 0);
  return keys;
}

TEST(Storage, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(World&)> run;
  } cases[] = {
      {"deleting the first of a chain makes the parent's chain head name the successor",
       [](World& w) {
         add_root(w, 1);
         for (int k : {1, 2, 3}) add_b(w, 1, k);
         // The place is taken before the delete, and the first B is found again after it, because
         // place_of has just made the second one current.
         Place second = place_of(w, {1, 2});
         ASSERT_TRUE(w.find_path({1, 1}));
         ASSERT_EQ(w.del(2), 0);
         Pointer head = word_of(w, place_of(w, {1}), 0);
         // The head takes over the successor's page and position but keeps its own kind,
         // CHAIN_HEAD, not the NEXT_TWIN that a pointer between twins carries.
         EXPECT_EQ(head, (Pointer{second.page, second.position, CHAIN_HEAD}));
         EXPECT_EQ(b_chain(w, 1), (std::vector<int32_t>{2, 3}));
       }},
      {"deleting the only one of a chain leaves an empty chain head",
       [](World& w) {
         add_root(w, 1);
         add_b(w, 1, 1);
         ASSERT_TRUE(w.find_path({1, 1}));
         ASSERT_EQ(w.del(2), 0);
         // An emptied chain keeps its kind as well; only page and position become 0.
         EXPECT_EQ(word_of(w, place_of(w, {1}), 0), (Pointer{0, 0, CHAIN_HEAD}));
       }},
      {"deleting in the middle changes only the predecessor's next twin",
       [](World& w) {
         add_root(w, 1);
         for (int k : {1, 2, 3}) add_b(w, 1, k);
         Pointer head = word_of(w, place_of(w, {1}), 0);
         Place third = place_of(w, {1, 3});
         ASSERT_TRUE(w.find_path({1, 2}));
         ASSERT_EQ(w.del(2), 0);
         EXPECT_EQ(word_of(w, place_of(w, {1}), 0), head);
         // The first B now names the third directly, while the head read before the delete is
         // unchanged.
         EXPECT_EQ(word_of(w, place_of(w, {1, 1}), 1), (Pointer{third.page, third.position, NEXT_TWIN}));
         EXPECT_EQ(b_chain(w, 1), (std::vector<int32_t>{1, 3}));
       }},
      {"deleting the first root changes the root chain pointer",
       [](World& w) {
         add_root(w, 1);
         add_root(w, 2);
         Place second = place_of(w, {2});
         ASSERT_TRUE(w.find(1, 1));
         ASSERT_EQ(w.del(1), 0);
         int32_t st = 0;
         uint8_t* p1 = load_page(w.db(), 1, 1, &st);
         // The pointer to the first root lies in page 1 and is of the kind NEXT_TWIN, unlike the
         // chain heads inside instances.
         EXPECT_EQ(unpack(p1 + dir::ROOT_CHAIN), (Pointer{second.page, second.position, NEXT_TWIN}));
         EXPECT_EQ(walk_keys(w, "A", AKEY), (std::vector<int32_t>{2}));
       }},
      {"deleting an instance frees and counts every dependant, and the index loses its key",
       [](World& w) {
         add_root(w, 1);
         add_root(w, 2);
         add_b(w, 1, 1);
         add_b(w, 1, 2);
         add_b(w, 2, 1);
         add_c(w, 1, 1, 1);
         add_c(w, 1, 1, 2);
         add_c(w, 1, 2, 3);
         add_c(w, 2, 1, 4);
         // Set to 0 so that only the coming delete is counted: root 1, its two Bs and the three Cs
         // below them make 6. Root 2 with one B and C 4 must remain.
         w.b().put(statcm::SEGMENTS_DELETED, 0);
         ASSERT_TRUE(w.find(1, 1));
         ASSERT_EQ(w.del(1), 0);
         EXPECT_EQ(w.b().get(statcm::SEGMENTS_DELETED), 6);
         EXPECT_EQ(walk_keys(w, "C", CKEY), (std::vector<int32_t>{4}));
         EXPECT_EQ(walk_keys(w, "B", AKEY), (std::vector<int32_t>{2}));
         uint8_t key[4];
         uint32_t value = 0;
         int entry = w.b().get(recdes::FIELD_INDEX_ENTRY, AKEY);
         st<int32_t>(key, 1);
         EXPECT_EQ(ix_get(w.db(), entry, key, 1, 4, &value), IX_MISSING);
         st<int32_t>(key, 2);
         EXPECT_EQ(ix_get(w.db(), entry, key, 1, 4, &value), IX_DONE);
         Place two = place_of(w, {2});
         // The index value packs page and position only, so the kind comes out as 0.
         EXPECT_EQ(split_pointer(value), (Pointer{two.page, two.position, 0}));
       }},
      {"after a delete the walk goes on with the successor",
       [](World& w) {
         add_root(w, 1);
         for (int k : {1, 2, 3}) add_b(w, 1, k);
         std::vector<int32_t> keys;
         ASSERT_EQ(w.walk_all("B",
                              [&] {
                                int32_t k = w.get_int(Blk::DATREC, BKEY);
                                keys.push_back(k);
                                // The instance the walk stands on is deleted under it. The walk
                                // must still reach 3, so all three keys are seen although the
                                // chain ends up as 1, 3.
                                if (k == 2) {
                                  ASSERT_EQ(w.del(2), 0);
                                }
                              }),
                   0);
         EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3}));
         EXPECT_EQ(b_chain(w, 1), (std::vector<int32_t>{1, 3}));
       }},
      {"a delete after another user deleted the predecessor finds the true one",
       [](World& w) {
         add_root(w, 1);
         for (int k : {1, 2, 3}) add_b(w, 1, k);
         ASSERT_TRUE(w.find_path({1, 3}));
         // A copy of the position block plays the part of a second user, who stands on 3 while 2
         // is still its predecessor. Putting it back after 2 is deleted gives that user an
         // outdated position.
         std::vector<uint8_t> mine(w.image(Blk::LINKT), w.image(Blk::LINKT) + 3120);
         ASSERT_TRUE(w.find_path({1, 2}));
         ASSERT_EQ(w.del(2), 0);
         std::memcpy(w.image(Blk::LINKT), mine.data(), mine.size());
         // Were the outdated predecessor 2 updated, instance 1 would go on naming the deleted 3.
         // The chain of 1 alone shows that the true predecessor was looked up.
         ASSERT_EQ(w.del(2), 0);
         EXPECT_EQ(b_chain(w, 1), (std::vector<int32_t>{1}));
         EXPECT_EQ(walk_keys(w, "B", BKEY), (std::vector<int32_t>{1}));
       }},
      {"the current instance freed by another user fails the update check",
       [](World& w) {
         add_root(w, 1);
         add_b(w, 1, 1);
         ASSERT_TRUE(w.find_path({1, 1}));
         std::vector<uint8_t> mine(w.image(Blk::LINKT), w.image(Blk::LINKT) + 3120);
         ASSERT_EQ(w.del(2), 0);
         std::memcpy(w.image(Blk::LINKT), mine.data(), mine.size());
         // The place is already free, so the second delete must report INSTANCE_GONE and not free
         // it once more.
         EXPECT_EQ(w.del(2), INSTANCE_GONE);
       }},
      {"a new instance that does not fit goes to a new page chained after the last",
       [](World& w) {
         add_root(w, 1);
         uint16_t first = w.b().get(linkt::LAST_PAGE, 2);
         int words = w.b().get(levcm::INSTANCE_WORDS, 2);
         // Instances start at word 1, so one word is taken off before dividing, and a remainder is
         // lost. With a capacity of 101 and 7 words, for example, 100 / 7 gives 14 to a page; 16
         // are then added and two land on the new page.
         int per_page = (NEW_PAGE_CAPACITY - 1) / words;
         for (int k = 1; k <= per_page + 2; ++k) add_b(w, 1, k);
         uint16_t last = w.b().get(linkt::LAST_PAGE, 2);
         ASSERT_NE(last, first);
         int32_t st = 0;
         uint8_t* p = load_page(w.db(), 1, first, &st);
         EXPECT_EQ(NEXT_PAGE.get(p), last);
         p = load_page(w.db(), 1, last, &st);
         // Two instances from word 1 on: with 7 words each the next unused word would be 15.
         EXPECT_EQ(NEXT_UNUSED.get(p), 1 + 2 * words);
         EXPECT_EQ(OWNER.get(p), 2);
         p = load_page(w.db(), 1, 1, &st);
         // The new last page is recorded in three places that must agree: the chain from the old
         // page, the directory in page 1 and LAST_PAGE in LINKT.
         EXPECT_EQ(dir::last_page(p, 2), last);
         EXPECT_EQ(b_chain(w, 1).size(), size_t(per_page + 2));
       }},
      {"with use count 0 the most recently freed place is taken first",
       [](World& w) {
         add_root(w, 1);
         for (int k = 1; k <= 5; ++k) add_b(w, 1, k);
         Place two = place_of(w, {1, 2}), four = place_of(w, {1, 4});
         ASSERT_TRUE(w.find_path({1, 2}));
         ASSERT_EQ(w.del(2), 0);
         ASSERT_TRUE(w.find_path({1, 4}));
         ASSERT_EQ(w.del(2), 0);
         add_b(w, 1, 6);
         // Places come back in reverse order of freeing: 4 was freed last, so 6 gets its place and
         // 7 gets that of 2. The chain keeps its own order whatever place an instance lies in.
         EXPECT_EQ(place_of(w, {1, 6}), four);
         add_b(w, 1, 7);
         EXPECT_EQ(place_of(w, {1, 7}), two);
         EXPECT_EQ(b_chain(w, 1), (std::vector<int32_t>{1, 3, 5, 6, 7}));
       }},
      {"with use count above 0 a freed place is never taken",
       [](World& w) {
         // The use count is raised before anything is stored or deleted, so the whole case runs
         // under it.
         w.b().put(filctl::USE_COUNT, 1, 1);
         add_root(w, 1);
         for (int k = 1; k <= 3; ++k) add_b(w, 1, k);
         Place two = place_of(w, {1, 2}), three = place_of(w, {1, 3});
         ASSERT_TRUE(w.find_path({1, 2}));
         ASSERT_EQ(w.del(2), 0);
         add_b(w, 1, 4);
         Place four = place_of(w, {1, 4});
         EXPECT_NE(four, two);
         EXPECT_EQ(four.page, three.page);
         // The new instance lies directly behind the third, one instance length further on in the
         // same page, although the place of 2 is free.
         EXPECT_EQ(four.position, three.position + w.b().get(levcm::INSTANCE_WORDS, 2));
       }},
      {"changed fields reach the instance and its index",
       [](World& w) {
         add_root(w, 1);
         ASSERT_TRUE(w.find(1, 1));
         w.put_int(Blk::DATREC, AKEY, 9);
         w.put_text(Blk::DATREC, ANAME, "CHANGED");
         // Fields count from the high bit of the first byte: 0x80 is field 1 and 0x40 is field 2,
         // together 0xC0.
         uint8_t map[8] = {0xC0};  // fields 1 and 2
         ASSERT_EQ(write_changed_fields(w.db(), map, 1), 0);
         std::vector<std::string> names;
         ASSERT_EQ(w.walk_all("A", [&] { names.push_back(w.get_text(Blk::DATREC, ANAME)); }), 0);
         // The name comes back filled with a blank to its 8 characters.
         EXPECT_EQ(names, (std::vector<std::string>{"CHANGED "}));
         uint8_t key[4];
         uint32_t value = 0;
         int entry = w.b().get(recdes::FIELD_INDEX_ENTRY, AKEY);
         st<int32_t>(key, 1);
         // A changed key has to move in the index: the old key 1 is gone and the new key 9 is
         // found.
         EXPECT_EQ(ix_get(w.db(), entry, key, 1, 4, &value), IX_MISSING);
         st<int32_t>(key, 9);
         EXPECT_EQ(ix_get(w.db(), entry, key, 1, 4, &value), IX_DONE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case gets a directory and a World of its own, so places, free chains and counts start
    // afresh. The directory is declared first and therefore outlives the World that uses it.
    World w(dir.path, true);
    c.run(w);
  }
}

}  // namespace
