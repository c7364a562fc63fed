// What the walk, storage and model tests share: a three-level master with
// one index (A over B and D, C under B), created in a temporary directory
// and set up from its page 1, with the record images and the test block,
// and small helpers that store, find and walk instances through the
// library's own entries.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "local_blocks.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/screen.h"
#include "qn/dbfile/setup.h"
#include "qn/dbfile/walk.h"

namespace dbtest {

// Segments: 1 A (sorted, key AKEY indexed, ANAME), 2 B under A (sorted,
// BKEY, BNUM), 3 C under B (sorted, CKEY), 4 D under A (unsorted, DNAME).
enum : int { AKEY = 1, ANAME, BKEY, BNUM, CKEY, DNAME };

inline std::vector<Seg> tree_segments() {
  return {{"A", 0, 2, 12, 1}, {"B", 1, 2, 8, 1}, {"C", 2, 2, 4, 1}, {"D", 1, 1, 4, 1}};
}
inline std::vector<Fld> tree_fields() {
  return {{"AKEY", 1, 1, 4, true}, {"ANAME", 1, 6, 8}, {"BKEY", 2, 1, 4},
          {"BNUM", 2, 1, 4},       {"CKEY", 3, 1, 4},  {"DNAME", 4, 6, 4}};
}

// The descriptor words the master reader fills: each segment's field
// range and key count, the stored offsets within the instance and the
// record positions.
inline void finish_master(Blocks& b) {
  int nseg = b.get(levcm::SEGMENT_COUNT), nf = b.get(recdes::FIELD_COUNT);
  int position = 0;
  std::vector<int> offset(size_t(nseg) + 1, 0);
  for (int f = 1; f <= nf; ++f) {
    int s = b.get(recdes::FIELD_SEGMENT, f);
    if (b.get(levcm::FIRST_FIELD, s) == 0) b.put(levcm::FIRST_FIELD, s, int16_t(f));
    b.put(levcm::LAST_FIELD, s, int16_t(f));
    int len = b.get(recdes::FIELD_LENGTH, f);
    b.put(recdes::FIELD_SOURCE_OFFSET, f, int16_t(offset[size_t(s)]));
    b.put(recdes::FIELD_POSITION, f, int16_t(position));
    offset[size_t(s)] += (len + 3) / 4 * 4;
    position += (len + 3) / 4 * 4;
  }
  for (int s = 1; s <= nseg; ++s) b.put(levcm::KEY_FIELDS, s, int16_t(b.get(levcm::TYPE, s) == 1 ? 0 : 1));
}

struct World {
  std::string dir;
  std::vector<Seg> segs;
  std::vector<Fld> fields;
  std::vector<std::string> file_names;
  LocalBlocks lb;
  std::unique_ptr<DosFileTable> files;
  std::unique_ptr<LocalStore> store;
  std::vector<uint8_t> values = std::vector<uint8_t>(4096, 0);
  WalkState ws;
  std::unique_ptr<Db> dbp;

  World(const std::string& d, bool create, std::vector<Seg> s = tree_segments(), std::vector<Fld> f = tree_fields(),
        std::vector<std::string> names = {"TREE"}, const std::function<void(Blocks&)>& prepare = nullptr)
      : dir(d), segs(std::move(s)), fields(std::move(f)), file_names(std::move(names)) {
    for (auto [blk, size] : {std::pair{Blk::DATREC, 4096u}, {Blk::LINREC, 4096u}, {Blk::GTEST, 3636u},
                             {Blk::TRACE, 2184u}}) {
      lb.mem[blk].assign(size, 0);
      lb.b.set(blk, lb.mem[blk].data(), size);
    }
    build_master(lb, segs, fields, file_names);
    finish_master(lb.b);
    if (prepare) prepare(lb.b);
    files = std::make_unique<DosFileTable>(resolver_in(dir));
    store = std::make_unique<LocalStore>(lb.b, *files);
    lb.b.put(funcm::VERB, 10);
    if (create) {
      EXPECT_EQ(create_files(lb.b, *store), 0);
    }
    // Every file that exists is registered with its first page.
    for (size_t i = 0; i < file_names.size(); ++i)
      if (::access(resolver_in(dir)(lb.b.ptr(filctl::name_type_mode(int(i) + 1))).c_str(), F_OK) == 0)
        lb.b.put(filctl::HIGHEST_PAGE, int(i) + 1, 1);
    lb.b.put(filsts::CURRENT_FILE, 1);
    EXPECT_EQ(setup_from_page1(lb.b, *store), 0);
    dbp = std::make_unique<Db>(Db{lb.b, *store, [this](uint32_t a, uint32_t n) -> const uint8_t* {
                                    uint32_t off = a & 0xFFFF;
                                    return off + n <= values.size() ? values.data() + off : nullptr;
                                  }});
  }
  const Db& db() const { return *dbp; }
  Blocks& b() { return lb.b; }

  uint8_t* image(Blk blk) { return lb.mem[blk].data(); }
  void put_int(Blk blk, int field, int32_t v) {
    st<int32_t>(image(blk) + b().get(recdes::FIELD_POSITION, field), v);
  }
  void put_text(Blk blk, int field, const std::string& t) {
    text(image(blk) + b().get(recdes::FIELD_POSITION, field), t, size_t(b().get(recdes::FIELD_LENGTH, field)));
  }
  int32_t get_int(Blk blk, int field) { return ld<int32_t>(image(blk) + b().get(recdes::FIELD_POSITION, field)); }
  std::string get_text(Blk blk, int field) {
    const char* p = reinterpret_cast<const char*>(image(blk) + b().get(recdes::FIELD_POSITION, field));
    return std::string(p, size_t(b().get(recdes::FIELD_LENGTH, field)));
  }
  int32_t end_code() { return b().get(Field<Blk::FILSTS, int32_t>{32}); }

  // Key search for the key in LINREC; 0 and the end code, or a status.
  int32_t search(int s, int32_t* code) {
    int32_t st = key_search(db(), ws, s);
    *code = end_code();
    return st;
  }
  // Finds the instance of s with key k under the current parent: true when
  // it is now current.
  bool find(int s, int32_t key) {
    put_int(Blk::LINREC, b().get(levcm::FIRST_FIELD, s), key);
    int32_t code = -1;
    return search(s, &code) == 0 && code == 0;
  }
  // Finds the path of keys from the root down; true when all are found.
  bool find_path(const std::vector<int32_t>& keys) {
    static const int chain[] = {1, 2, 3};
    for (size_t i = 0; i < keys.size(); ++i)
      if (!find(chain[i], keys[i])) return false;
    return true;
  }
  // Stores a new instance of sorted s from LINREC at its key's place;
  // 0, or -1 for a key that is there already, or a status.
  int32_t insert(int s) {
    int32_t code = -1;
    int32_t st = search(s, &code);
    if (st != 0) return st;
    if (code == 0) return -1;
    return store_new_instance(db(), s, nullptr);
  }
  int32_t del(int s) {
    b().put(filsts::CURRENT_SEGMENT, s);
    int32_t st = update_check(db());
    if (st == 0) st = find_predecessor(db(), s);
    if (st == 0) st = delete_instance(db(), s);
    return st;
  }
  // Walks every instance of target under SYSTEM from the start; each
  // delivery hands the record image to `seen`.  The walk's status.
  template <typename F>
  int32_t walk_all(const char* target, F seen, int limit = 1000000) {
    for (int s = 1; s <= b().get(levcm::SEGMENT_COUNT); ++s) {
      b().put(linkt::CURRENT_SLOT, s, 0);
      b().put(linkt::CURRENT_PAGE, s, 0);
    }
    uint8_t t[8], a[8];
    text(t, target, 8);
    text(a, "SYSTEM", 8);
    int ts = 0, as = 0;
    int32_t st = resolve_walk(db(), ws, a, t, COMMAND_FST, &ts, &as);
    if (st != 0) return st;
    for (int n = 0; n < limit; ++n) {
      if ((st = step_next(db(), ws)) != 0) return st;
      if (end_code() != 0) return 0;
      seen();
    }
    return -1;
  }
};

// A test record at word t for segment s (chained after the segment's
// tests): field f, relation, the value's offset in the value area.
inline void add_test(World& w, int t, int s, int f, int relation, int count, uint32_t value_offset) {
  uint8_t* r = w.b().at(Blk::GTEST, test_offset(uint32_t(t)), TEST_BYTES);
  std::memset(r, 0, TEST_BYTES);
  TEST_FIELD.set(r, int16_t(f));
  TEST_RELATION.set(r, uint8_t(relation));
  TEST_TYPE.set(r, uint8_t(w.b().get(recdes::FIELD_TYPE, f)));
  TEST_COUNT.set(r, uint16_t(count));
  TEST_FIELD_OFFSET.set(r, uint16_t(w.b().get(recdes::FIELD_SOURCE_OFFSET, f)));
  TEST_FIELD_LENGTH.set(r, uint8_t(w.b().get(recdes::FIELD_LENGTH, f) - 1));
  TEST_VALUES_LOW.set(r, uint16_t(value_offset));
  int first = w.b().get(gtest::SEGMENT_WORD, uint32_t(s));
  if (first == 0) {
    w.b().put(gtest::SEGMENT_WORD, uint32_t(s), int16_t(t));
    return;
  }
  while (true) {
    uint8_t* p = w.b().at(Blk::GTEST, test_offset(uint32_t(first)), TEST_BYTES);
    int next = TEST_NEXT.get(p);
    if (next == 0) {
      TEST_NEXT.set(p, int16_t(t));
      return;
    }
    first = next;
  }
}

}  // namespace dbtest
