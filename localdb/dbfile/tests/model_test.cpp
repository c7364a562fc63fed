// Random stores, updates and deletes over a three-level master with one
// index, checked against a model held in memory by full walks and index
// scans; the file then opens again from its page 1 and walks the same.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <set>

#include "walk_world.h"

using namespace dbtest;

namespace {

// Keys sit in ordered containers here and in ModelA, so walking the model gives ascending keys at
// each level, the order check() demands of the file's own walks.
struct ModelB {
  int32_t num = 0;
  std::set<int32_t> cs;
};
struct ModelA {
  std::string name;
  std::map<int32_t, ModelB> bs;
};
using Model = std::map<int32_t, ModelA>;

// Names come back from the file blank-filled to eight characters, so the model keeps them in that
// form: "N42" is held as "N42" and five blanks.
std::string name8(const std::string& s) {
  std::string out = s;
  out.resize(8, ' ');
  return out;
}

// The lists are compared in sequence, so a record out of order fails as surely as a lost one. An
// ASSERT here returns from check() only; a caller with more to do must test HasFailure() itself.
void check(World& w, const Model& m) {
  std::vector<std::pair<int32_t, std::string>> as, want_as;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> bs, want_bs, cs, want_cs;
  for (const auto& [ak, a] : m) {
    want_as.push_back({ak, a.name});
    for (const auto& [bk, b] : a.bs) {
      want_bs.push_back({ak, bk, b.num});
      for (int32_t ck : b.cs) want_cs.push_back({ak, bk, ck});
    }
  }
  ASSERT_EQ(w.walk_all("A", [&] { as.push_back({w.get_int(Blk::DATREC, AKEY), w.get_text(Blk::DATREC, ANAME)}); }),
            0);
  ASSERT_EQ(w.walk_all("B",
                       [&] {
                         bs.push_back({w.get_int(Blk::DATREC, AKEY), w.get_int(Blk::DATREC, BKEY),
                                       w.get_int(Blk::DATREC, BNUM)});
                       }),
            0);
  ASSERT_EQ(w.walk_all("C",
                       [&] {
                         cs.push_back({w.get_int(Blk::DATREC, AKEY), w.get_int(Blk::DATREC, BKEY),
                                       w.get_int(Blk::DATREC, CKEY)});
                       }),
            0);
  EXPECT_EQ(as, want_as);
  EXPECT_EQ(bs, want_bs);
  EXPECT_EQ(cs, want_cs);

  // The index holds one entry per root, each naming the root with its key.
  int entry = w.b().get(recdes::FIELD_INDEX_ENTRY, AKEY);
  // Both cursors live outside the loop because each ix_next call goes on from where the last one
  // left them.
  int32_t cursor_page = 0, cursor_position = 0;
  uint32_t value = 0;
  uint8_t key[4] = {};
  std::vector<int32_t> keys, want_keys;
  for (const auto& [ak, a] : m) want_keys.push_back(ak);
  // The bound ends a scan that would circle for ever; root keys come from 0 to 2999, so a sound
  // scan finishes far below it.
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t r = ix_next(w.db(), entry, key, 1, 0, &cursor_page, &cursor_position, &value);
    if (r != IX_DONE) {
      ASSERT_EQ(r, IX_MISSING);
      break;
    }
    Pointer p = split_pointer(value);
    if (p.page == 0) continue;  // the low-key entry that starts the tree
    int32_t st = 0;
    const uint8_t* page = load_page(w.db(), 1, p.page, &st);
    ASSERT_NE(page, nullptr);
    // The key is read from the record the entry points to, not from the entry, so an entry naming
    // the wrong record shows up. The record's data begin after its pointer words, hence the path
    // length added to the position.
    int32_t stored = ld<int32_t>(page + word_offset(p.position + uint32_t(w.b().get(linkt::PATH_LENGTH, 1))));
    keys.push_back(stored);
  }
  EXPECT_EQ(keys, want_keys);
}

TEST(Model, RandomStoresUpdatesAndDeletesAgreeWithTheModel) {
  TempDir dir;
  Model m;
  // The fixed seed makes each run draw the same sequence, so a step number in a failure message
  // can be reached again.
  std::mt19937 rng(20261227);
  // The map must not be empty, since the draw is taken modulo its size; callers test for that
  // first.
  auto pick = [&](auto& map) {
    auto it = map.begin();
    std::advance(it, rng() % map.size());
    return it;
  };
  int reused = 0;
  {
    World w(dir.path, true);
    std::set<std::tuple<int, uint16_t, uint16_t>> freed;
    // Relies on insert leaving the current position on the new record. Erasing the place counts it
    // once for each time it was freed.
    auto note_store = [&](int s) {
      auto at = std::tuple{s, w.b().get(linkt::CURRENT_PAGE, s), uint16_t(w.b().get(linkt::CURRENT_SLOT, s))};
      if (freed.erase(at)) ++reused;
    };
    for (int step = 1; step <= 10000; ++step) {
      unsigned op = rng() % 100;
      // Of 100 draws, 60 store, 15 update and 25 delete; an empty model forces a root store, as
      // the other operations need a record to pick.
      if (op < 60 || m.empty()) {
        unsigned level = m.empty() ? 0 : rng() % 10 < 4 ? 0 : 1 + rng() % 2;
        if (level == 0) {
          int32_t k = int32_t(rng() % 3000);
          std::string name = "N" + std::to_string(rng() % 100000);
          w.put_int(Blk::LINREC, AKEY, k);
          w.put_text(Blk::LINREC, ANAME, name);
          int32_t r = w.insert(1);
          // A key already present must be refused with -1, and the model then stays as it was.
          ASSERT_EQ(r, m.count(k) ? -1 : 0) << step;
          if (r == 0) {
            m[k].name = name8(name);
            note_store(1);
          }
        } else if (level == 1) {
          auto a = pick(m);
          int32_t k = int32_t(rng() % 40), num = int32_t(rng());
          // The insert below hangs the new record under the current parent, so the parent has to
          // be found first.
          ASSERT_TRUE(w.find(1, a->first)) << step;
          w.put_int(Blk::LINREC, BKEY, k);
          w.put_int(Blk::LINREC, BNUM, num);
          int32_t r = w.insert(2);
          ASSERT_EQ(r, a->second.bs.count(k) ? -1 : 0) << step;
          if (r == 0) {
            a->second.bs[k].num = num;
            note_store(2);
          }
        } else {
          auto a = pick(m);
          if (a->second.bs.empty()) continue;
          auto b = pick(a->second.bs);
          int32_t k = int32_t(rng() % 20);
          ASSERT_TRUE(w.find_path({a->first, b->first})) << step;
          w.put_int(Blk::LINREC, CKEY, k);
          int32_t r = w.insert(3);
          ASSERT_EQ(r, b->second.cs.count(k) ? -1 : 0) << step;
          if (r == 0) {
            b->second.cs.insert(k);
            note_store(3);
          }
        }
      } else if (op < 75) {
        auto a = pick(m);
        if (a->second.bs.empty() || rng() % 2) {
          ASSERT_TRUE(w.find(1, a->first)) << step;
          std::string name = "U" + std::to_string(rng() % 100000);
          w.put_int(Blk::DATREC, AKEY, a->first);
          w.put_text(Blk::DATREC, ANAME, name);
          // One bit stands for one field, counted from the high end: 0x40 is the second bit, and
          // 0x10 in the other branch the fourth.
          uint8_t map[8] = {0x40};  // ANAME
          ASSERT_EQ(write_changed_fields(w.db(), map, 1), 0) << step;
          a->second.name = name8(name);
        } else {
          auto b = pick(a->second.bs);
          ASSERT_TRUE(w.find_path({a->first, b->first})) << step;
          int32_t num = int32_t(rng());
          w.put_int(Blk::DATREC, BNUM, num);
          uint8_t map[8] = {0x10};  // BNUM
          ASSERT_EQ(write_changed_fields(w.db(), map, 2), 0) << step;
          b->second.num = num;
        }
      } else {
        auto a = pick(m);
        // This is the level aimed at; where the chosen record has no children the path stops
        // short, so a childless root is deleted whatever was drawn.
        unsigned level = rng() % 10 == 0 ? 0 : rng() % 2 ? 1 : 2;
        std::vector<int32_t> path = {a->first};
        if (level >= 1 && !a->second.bs.empty()) {
          auto b = pick(a->second.bs);
          path.push_back(b->first);
          if (level == 2 && !b->second.cs.empty()) {
            auto c = b->second.cs.begin();
            std::advance(c, rng() % b->second.cs.size());
            path.push_back(*c);
          }
        }
        int s = int(path.size());
        ASSERT_TRUE(w.find_path(path)) << step;
        if (rng() % 3 == 0) {  // a stale predecessor: the search walks the chain
          w.b().put(linkt::PREVIOUS_SLOT, s, 0);
          w.b().put(linkt::PREVIOUS_PAGE, s, 0);
        }
        // Noted before the delete, while the current position still names the record.
        freed.insert({s, w.b().get(linkt::CURRENT_PAGE, s), uint16_t(w.b().get(linkt::CURRENT_SLOT, s))});
        ASSERT_EQ(w.del(s), 0) << step;
        // Erasing a root or a B drops everything below it from the model, so the next check also
        // proves that del took the descendants.
        if (s == 1)
          m.erase(a);
        else if (s == 2)
          a->second.bs.erase(path[1]);
        else
          a->second.bs[path[1]].cs.erase(path[2]);
      }
      if (step % 500 == 0) {
        SCOPED_TRACE(step);
        check(w, m);
        if (HasFailure()) return;
      }
    }
    ASSERT_EQ(w.store->flush_all(), 0);
    w.store->close_all();
  }
  // Zero would mean no store ever landed in a freed place, leaving reuse of space untested.
  EXPECT_GT(reused, 0);
  World again(dir.path, false);
  check(again, m);
}

}  // namespace
