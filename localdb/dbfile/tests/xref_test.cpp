// Cross-references over a two-file fixture: orders in one file refer to
// parts (unique) and stock rows (multiple) kept in files of their own and
// found through those files' indexes.
#include <gtest/gtest.h>

#include <map>

#include "walk_world.h"

using namespace dbtest;

namespace {

// Main master: 1 ORDER (ONUM, OPART), 2 PART unique by OPART (PKEY,
// PDESC) in PARTS, 3 STOCK multiple by OPART (SPART, SQTY) in STOCKS.
enum : int { ONUM = 1, OPART, PKEY, PDESC, SPART, SQTY };

// The pointer word k (from 1) of the root instance whose first field is n
// (0 when none is found).
Pointer root_head(World& w, int32_t n, int k) {
  int32_t st = 0;
  uint8_t* p1 = load_page(w.db(), 1, 1, &st);
  if (p1 == nullptr) return {};
  Pointer at = unpack(p1 + dir::ROOT_CHAIN);
  int pc = w.b().get(linkt::CHILD_CHAINS, 1) - 1;
  for (int guard = 0; at.page != 0 && guard < 100; ++guard) {
    uint8_t* p = load_page(w.db(), 1, at.page, &st);
    if (p == nullptr) return {};
    int32_t first = ld<int32_t>(p + word_offset(at.position + uint32_t(w.b().get(linkt::PATH_LENGTH, 1))));
    if (first == n) return unpack(p + word_offset(at.position + uint32_t(k - 1)));
    at = unpack(p + word_offset(at.position + uint32_t(pc)));
  }
  return {};
}

// Sets pointer word k of root instance n.
void set_root_head(World& w, int32_t n, int k, Pointer v) {
  int32_t st = 0;
  Pointer at = unpack(load_page(w.db(), 1, 1, &st) + dir::ROOT_CHAIN);
  int pc = w.b().get(linkt::CHILD_CHAINS, 1) - 1;
  for (int guard = 0; at.page != 0 && guard < 100; ++guard) {
    uint8_t* p = load_page(w.db(), 1, at.page, &st);
    ASSERT_NE(p, nullptr);
    if (ld<int32_t>(p + word_offset(at.position + uint32_t(w.b().get(linkt::PATH_LENGTH, 1)))) == n) {
      pack(p + word_offset(at.position + uint32_t(k - 1)), v);
      w.store->mark_changed();
      return;
    }
    at = unpack(p + word_offset(at.position + uint32_t(pc)));
  }
  FAIL() << "no root instance " << n;
}

// The file of parts (key, description), a one-segment master of its own
// whose key is indexed.
void make_parts(const std::string& dir, const std::vector<std::pair<int32_t, std::string>>& parts) {
  World p(dir, true, {{"PART", 0, 1, 12, 1}}, {{"PKEY", 1, 1, 4, true}, {"PDESC", 1, 6, 8}}, {"PARTS"});
  for (auto& [k, d] : parts) {
    p.put_int(Blk::LINREC, 1, k);
    p.put_text(Blk::LINREC, 2, d);
    EXPECT_EQ(store_new_instance(p.db(), 1, nullptr), 0);
  }
  EXPECT_EQ(p.store->flush_all(), 0);
  p.store->close_all();
}

// A main master created empty and opened again.
std::unique_ptr<World> make_main(const std::string& dir, const std::vector<Seg>& segs, const std::vector<Fld>& fields,
                                 const std::vector<std::string>& names, const std::function<void(Blocks&)>& xrefs) {
  {
    World w(dir, true, segs, fields, names, xrefs);
    EXPECT_EQ(w.store->flush_all(), 0);
    w.store->close_all();
  }
  return std::make_unique<World>(dir, false, segs, fields, names, xrefs);
}

struct Files {
  TempDir dir;
  std::unique_ptr<World> main;

  // parts: (key, description); stock: (part, quantity); orders: (number, part).
  Files(const std::vector<std::pair<int32_t, std::string>>& parts, const std::vector<std::pair<int32_t, int32_t>>& stock,
        const std::vector<std::pair<int32_t, int32_t>>& orders, bool registered) {
    std::vector<Seg> segs = {{"ORDER", 0, 1, 8, 1}, {"PART", 1, 5, 12, 2}, {"STOCK", 1, 6, 8, 3}};
    std::vector<Fld> fields = {{"ONUM", 1, 1, 4}, {"OPART", 1, 1, 4}, {"PKEY", 2, 1, 4},
                               {"PDESC", 2, 6, 8}, {"SPART", 3, 1, 4}, {"SQTY", 3, 1, 4}};
    auto xrefs = [](Blocks& b) {
      b.put(levcm::KEY_FIELD, 2, OPART);
      b.put(levcm::MATCH_FIELD, 2, PKEY);
      b.put(levcm::KEY_FIELD, 3, OPART);
      b.put(levcm::MATCH_FIELD, 3, SPART);
    };
    {
      World w(dir.path, true, segs, fields, {"ORDERS", "PARTS", "STOCKS"}, xrefs);
      EXPECT_EQ(w.store->flush_all(), 0);
      w.store->close_all();
    }
    {
      World p(dir.path, true, {{"PART", 0, 1, 12, 1}}, {{"PKEY", 1, 1, 4, true}, {"PDESC", 1, 6, 8}}, {"PARTS"});
      for (auto& [k, d] : parts) {
        p.put_int(Blk::LINREC, 1, k);
        p.put_text(Blk::LINREC, 2, d);
        EXPECT_EQ(store_new_instance(p.db(), 1, nullptr), 0);
      }
      EXPECT_EQ(p.store->flush_all(), 0);
      p.store->close_all();
    }
    {
      World s(dir.path, true, {{"STOCK", 0, 1, 8, 1}}, {{"SPART", 1, 1, 4, true}, {"SQTY", 1, 1, 4}}, {"STOCKS"});
      for (auto& [k, q] : stock) {
        s.put_int(Blk::LINREC, 1, k);
        s.put_int(Blk::LINREC, 2, q);
        EXPECT_EQ(store_new_instance(s.db(), 1, nullptr), 0);
      }
      EXPECT_EQ(s.store->flush_all(), 0);
      s.store->close_all();
    }
    main = std::make_unique<World>(dir.path, false, segs, fields, std::vector<std::string>{"ORDERS", "PARTS", "STOCKS"},
                                   xrefs);
    main->b().put(filctl::REGISTRATION, 1, int16_t(registered ? 1 : 0));
    for (auto& [n, part] : orders) {
      main->put_int(Blk::LINREC, ONUM, n);
      main->put_int(Blk::LINREC, OPART, part);
      EXPECT_EQ(store_new_instance(main->db(), 1, nullptr), 0);
    }
  }
  // The chain-head word of order n's instance for child ordinal k.
  Pointer head_of(int32_t n, int k) { return root_head(*main, n, k); }
};

// For each order in turn (NEX ORDER under SYSTEM), every instance of
// `target` under it (FST, then NEX, under ORDER); `seen` gets the record
// image of each.
template <typename F>
int32_t per_order(World& w, const char* target, F seen) {
  for (int s = 1; s <= 3; ++s) {
    w.b().put(linkt::CURRENT_SLOT, s, 0);
    w.b().put(linkt::CURRENT_PAGE, s, 0);
  }
  uint8_t sys[8], order[8], t[8];
  text(sys, "SYSTEM", 8);
  text(order, "ORDER", 8);
  text(t, target, 8);
  int ts = 0, as = 0;
  int32_t st = resolve_walk(w.db(), w.ws, sys, order, COMMAND_FST, &ts, &as);
  for (int n = 0; st == 0 && n < 100; ++n) {
    if ((st = step_next(w.db(), w.ws)) != 0 || w.end_code() != 0) break;
    if ((st = resolve_walk(w.db(), w.ws, order, t, COMMAND_FST, &ts, &as)) != 0) break;
    for (int k = 0; k < 100; ++k) {
      if ((st = step_next(w.db(), w.ws)) != 0 || w.end_code() != 0) break;
      seen();
    }
    if (st == 0) st = resolve_walk(w.db(), w.ws, sys, order, 0, &ts, &as);
  }
  return st;
}

TEST(CrossReference, UniqueHitMissAndMultipleTwins) {
  Files f({{7, "BOLT"}, {8, "NUT"}, {9, "WASHER"}}, {{8, 80}, {7, 70}, {8, 81}, {9, 90}},
          {{1, 8}, {2, 99}, {3, 7}}, true);
  World& w = *f.main;
  std::vector<std::tuple<int32_t, int32_t, std::string>> parts;
  ASSERT_EQ(per_order(w, "PART",
                       [&] {
                         parts.push_back({w.get_int(Blk::DATREC, ONUM), w.get_int(Blk::DATREC, PKEY),
                                          w.get_text(Blk::DATREC, PDESC)});
                       }),
            0);
  std::vector<std::tuple<int32_t, int32_t, std::string>> want = {
      {1, 8, "NUT     "}, {2, 0, "        "}, {3, 7, "BOLT    "}};
  EXPECT_EQ(parts, want);

  std::vector<std::tuple<int32_t, int32_t>> stock;
  ASSERT_EQ(per_order(w, "STOCK", [&] { stock.push_back({w.get_int(Blk::DATREC, ONUM), w.get_int(Blk::DATREC, SQTY)}); }),
            0);
  std::vector<std::tuple<int32_t, int32_t>> want_stock = {{1, 80}, {1, 81}, {3, 70}};
  EXPECT_EQ(stock, want_stock);
}

TEST(CrossReference, TheVirtualInstanceOfAMissIsScreenedLikeAStoredOne) {
  Files f({{7, "BOLT"}}, {}, {{1, 7}, {2, 99}}, true);
  World& w = *f.main;
  // PKEY NE 0: the empty instance of the miss fails.
  uint8_t* r = w.b().at(Blk::GTEST, test_offset(1), TEST_BYTES);
  std::memset(r, 0, TEST_BYTES);
  TEST_FIELD.set(r, PKEY);
  TEST_RELATION.set(r, 3);
  TEST_TYPE.set(r, 1);
  TEST_COUNT.set(r, 1);
  TEST_FIELD_OFFSET.set(r, 0);
  TEST_FIELD_LENGTH.set(r, 3);
  constexpr uint16_t kValueAt = 40;
  st<int32_t>(w.values.data() + kValueAt, 0);
  TEST_VALUES_LOW.set(r, kValueAt);
  w.b().put(gtest::SEGMENT_WORD, 2, 1);
  std::vector<int32_t> orders;
  ASSERT_EQ(per_order(w, "PART", [&] { orders.push_back(w.get_int(Blk::DATREC, ONUM)); }), 0);
  EXPECT_EQ(orders, (std::vector<int32_t>{1}));
}

TEST(CrossReference, TheFoundPointerIsRememberedOnlyWithTheRegistrationWord) {
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered);
    Files f({{7, "BOLT"}, {8, "NUT"}}, {}, {{1, 8}}, registered);
    World& w = *f.main;
    ASSERT_EQ(per_order(w, "PART", [] {}), 0);
    Pointer kept = f.head_of(1, 1);
    EXPECT_EQ(kept.code, UNIQUE_XREF_HEAD);
    EXPECT_EQ(kept.page != 0, registered);
    if (!registered) continue;
    // A remembered pointer whose key no longer matches is looked up again.
    std::vector<std::string> seen;
    ASSERT_EQ(per_order(w, "PART", [&] { seen.push_back(w.get_text(Blk::DATREC, PDESC)); }), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"NUT     "}));
    int32_t st = 0;
    uint8_t* p = load_page(w.db(), 1, 1, &st);
    (void)p;
    Pointer at = unpack(load_page(w.db(), 1, 1, &st) + dir::ROOT_CHAIN);
    uint8_t* op = load_page(w.db(), 1, at.page, &st);
    pack(op + word_offset(at.position), {kept.page, uint16_t(kept.position == 1 ? 2 + 2 : 1), UNIQUE_XREF_HEAD});
    w.store->mark_changed();
    seen.clear();
    ASSERT_EQ(per_order(w, "PART", [&] { seen.push_back(w.get_text(Blk::DATREC, PDESC)); }), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"NUT     "}));
  }
}

// A kept pointer of a multiple cross-reference (code 11) is followed like
// a remembered one, but the walk never writes a found pointer back over it
// (walk flag 91).
TEST(CrossReference, KeptPointersAreFollowedButNeverRewritten) {
  struct Case {
    int child;  // 1 PART (unique), 2 STOCK (multiple)
    uint8_t kept;
    int16_t flag;
    std::vector<int32_t> seen;
  };
  // (A unique cross-reference here is the order's first child: its word is
  // the instance's first, where a code of 8 or more marks a freed place,
  // so it cannot be kept there.)
  for (const Case& c : {Case{2, MULTIPLE_XREF_KEPT, 91, {80, 81}}}) {
    SCOPED_TRACE(c.child);
    Files f({{7, "BOLT"}, {8, "NUT"}}, {{8, 80}, {7, 70}, {8, 81}}, {{1, 8}}, true);
    World& w = *f.main;
    const char* target = c.child == 1 ? "PART" : "STOCK";
    const int field = c.child == 1 ? PKEY : SQTY;
    // The order's chain-head word made a kept pointer that names a place
    // holding no such instance: it is looked up again.
    int32_t st = 0;
    Pointer at = unpack(load_page(w.db(), 1, 1, &st) + dir::ROOT_CHAIN);
    uint8_t* op = load_page(w.db(), 1, at.page, &st);
    ASSERT_NE(op, nullptr);
    const Pointer stale{1, 3, c.kept};
    pack(op + word_offset(at.position + uint32_t(c.child - 1)), stale);
    w.store->mark_changed();
    std::vector<int32_t> seen;
    ASSERT_EQ(per_order(w, target, [&] { seen.push_back(w.get_int(Blk::DATREC, field)); }), 0);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(f.head_of(1, c.child), stale) << "the kept pointer stays as it was";
    EXPECT_EQ(w.ws.flag, c.flag);
  }
}


// Orders with lines, each line referring to one part (unique) in PARTS:
// 1 ORDER (ONUM), 2 LINE (LNUM, LPART), 3 PART by LPART (PKEY, PDESC).
namespace lines {
enum : int { ONUM = 1, LNUM, LPART, PKEY, PDESC };

struct Lines {
  TempDir dir;
  std::unique_ptr<World> main;
  Lines(const std::vector<std::pair<int32_t, std::string>>& parts,
        const std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>>& orders) {
    make_parts(dir.path, parts);
    main = make_main(dir.path, {{"ORDER", 0, 1, 4, 1}, {"LINE", 1, 1, 8, 1}, {"PART", 2, 5, 12, 2}},
                     {{"ONUM", 1, 1, 4}, {"LNUM", 2, 1, 4}, {"LPART", 2, 1, 4}, {"PKEY", 3, 1, 4}, {"PDESC", 3, 6, 8}},
                     {"ORDERS", "PARTS"}, [](Blocks& b) {
                       b.put(levcm::KEY_FIELD, 3, LPART);
                       b.put(levcm::MATCH_FIELD, 3, PKEY);
                     });
    World& w = *main;
    w.b().put(filctl::REGISTRATION, 1, int16_t(1));
    for (auto& [n, ls] : orders) {
      w.put_int(Blk::LINREC, ONUM, n);
      EXPECT_EQ(store_new_instance(w.db(), 1, nullptr), 0);
      // The lines of this order go first under it.
      w.b().put(linkt::CURRENT_SLOT, 2, 0);
      w.b().put(linkt::CURRENT_PAGE, 2, 0);
      for (auto& [l, part] : ls) {
        w.put_int(Blk::LINREC, LNUM, l);
        w.put_int(Blk::LINREC, LPART, part);
        EXPECT_EQ(store_new_instance(w.db(), 2, nullptr), 0);
      }
    }
  }
  // The PART chain head of every line, by line number (a walk of LINE
  // without tests).
  std::map<int32_t, Pointer> heads() {
    World& w = *main;
    std::vector<int16_t> saved;
    for (int s = 1; s <= 3; ++s) saved.push_back(w.b().get(gtest::SEGMENT_WORD, uint32_t(s)));
    for (int s = 1; s <= 3; ++s) w.b().put(gtest::SEGMENT_WORD, uint32_t(s), 0);
    std::map<int32_t, Pointer> out;
    int32_t st = w.walk_all("LINE", [&] {
      int32_t status = 0;
      uint8_t* p = load_page(w.db(), 1, w.b().get(linkt::CURRENT_PAGE, 2), &status);
      out[w.get_int(Blk::DATREC, LNUM)] = unpack(p + word_offset(uint16_t(w.b().get(linkt::CURRENT_SLOT, 2))));
    });
    EXPECT_EQ(st, 0);
    for (int s = 1; s <= 3; ++s) w.b().put(gtest::SEGMENT_WORD, uint32_t(s), saved[size_t(s - 1)]);
    return out;
  }
};

// A line whose part is in no instance of PARTS gets an empty part, which
// fails "PKEY NE 0"; a line with LNUM 5 fails "LNUM NE 5" itself.
void screen_parts_and_lines(World& w) {
  st<int32_t>(w.values.data() + 40, 0);
  st<int32_t>(w.values.data() + 44, 5);
  add_test(w, 1, 3, PKEY, 3, 1, 40);
  add_test(w, 9, 2, LNUM, 3, 1, 44);
}

// Positions order n (ORDER under SYSTEM) and a line of it (a part's key
// lies in the line), then walks PART under the order from its first line:
// (line, part) of each delivery, the walk's status.
int32_t parts_of_order(World& w, int32_t n, std::vector<std::pair<int32_t, int32_t>>* seen) {
  for (int s = 1; s <= 3; ++s) {
    w.b().put(linkt::CURRENT_SLOT, s, 0);
    w.b().put(linkt::CURRENT_PAGE, s, 0);
  }
  uint8_t sys[8], order[8], line[8], part[8];
  text(sys, "SYSTEM", 8);
  text(order, "ORDER", 8);
  text(line, "LINE", 8);
  text(part, "PART", 8);
  int ts = 0, as = 0;
  int32_t st = resolve_walk(w.db(), w.ws, sys, order, COMMAND_FST, &ts, &as);
  for (int k = 0; st == 0 && k < 10; ++k) {
    if ((st = step_next(w.db(), w.ws)) != 0 || w.end_code() != 0) return st != 0 ? st : -1;
    if (w.get_int(Blk::DATREC, ONUM) == n) break;
  }
  if (st == 0) st = resolve_walk(w.db(), w.ws, order, line, COMMAND_FST, &ts, &as);
  if (st == 0) st = step_next(w.db(), w.ws);
  if (st == 0 && w.end_code() != 0) return -1;
  if (st == 0) st = resolve_walk(w.db(), w.ws, order, part, COMMAND_FST, &ts, &as);
  for (int k = 0; st == 0 && k < 10; ++k) {
    if ((st = step_next(w.db(), w.ws)) != 0 || w.end_code() != 0) break;
    seen->push_back({w.get_int(Blk::DATREC, LNUM), w.get_int(Blk::DATREC, PKEY)});
  }
  return st;
}

TEST(CrossReference, AFailedUniqueReferenceFailsTheInstanceAboveIt) {
  Lines f({{7, "BOLT"}, {8, "NUT"}, {9, "WASHER"}},
          {{1, {{1, 7}, {2, 99}}}, {2, {{5, 8}, {6, 9}}}, {3, {{7, 99}, {8, 8}}}});
  World& w = *f.main;
  screen_parts_and_lines(w);
  // Each walk ends at the end of the order's lines (code 1); the test
  // result tells whether the last line's reference held.
  struct Case {
    int32_t order;
    std::vector<std::pair<int32_t, int32_t>> delivered;  // (line, part)
    int32_t result;
  };
  // Order 3: the line after a failed reference is still walked.
  for (const Case& c : {Case{1, {{1, 7}}, 0}, Case{2, {{6, 9}}, 1}, Case{3, {{8, 8}}, 1}}) {
    SCOPED_TRACE(c.order);
    std::vector<std::pair<int32_t, int32_t>> seen;
    ASSERT_EQ(parts_of_order(w, c.order, &seen), 0);
    EXPECT_EQ(seen, c.delivered);
    EXPECT_EQ(w.end_code(), 1);
    EXPECT_EQ(w.b().get(Field<Blk::FILSTS, int32_t>{28}), c.result);
  }
  // A line that failed its own test never looked its part up, so it
  // remembers nothing; nor does one whose part is missing.
  std::map<int32_t, bool> remembered;
  for (auto& [l, p] : f.heads()) remembered[l] = p.page != 0;
  std::map<int32_t, bool> want_remembered = {{1, true}, {2, false}, {5, false}, {6, true}, {7, false}, {8, true}};
  EXPECT_EQ(remembered, want_remembered);
}
}  // namespace lines

// A kept unique cross-reference (code 10) in a word other than the
// instance's first (a first word of code 8 or more marks a freed place):
// 1 ORDER (ONUM, OPART), 2 NOTE, 3 PART by OPART (PKEY, PDESC), the part's
// chain head being the order's second pointer word.
TEST(CrossReference, AKeptUniquePointerIsCheckedAndNeverRewritten) {
  enum : int { ONUM = 1, OPART, NTEXT, PKEY, PDESC };
  struct Case {
    uint8_t code;
    bool rewritten;  // the stale pointer is replaced by the one found
    int16_t flag;
  };
  for (const Case& c : {Case{UNIQUE_XREF_HEAD, true, 0}, Case{UNIQUE_XREF_KEPT, false, 90}}) {
    SCOPED_TRACE(int(c.code));
    TempDir dir;
    make_parts(dir.path, {{7, "BOLT"}, {8, "NUT"}});
    auto main = make_main(dir.path, {{"ORDER", 0, 1, 8, 1}, {"NOTE", 1, 1, 4, 1}, {"PART", 1, 5, 12, 2}},
                          {{"ONUM", 1, 1, 4}, {"OPART", 1, 1, 4}, {"NTEXT", 2, 6, 4}, {"PKEY", 3, 1, 4}, {"PDESC", 3, 6, 8}},
                          {"ORDERS", "PARTS"}, [](Blocks& b) {
                            b.put(levcm::KEY_FIELD, 3, OPART);
                            b.put(levcm::MATCH_FIELD, 3, PKEY);
                          });
    World& w = *main;
    w.b().put(filctl::REGISTRATION, 1, int16_t(1));
    for (auto [n, part] : {std::pair{1, 8}, {2, 7}}) {
      w.put_int(Blk::LINREC, ONUM, n);
      w.put_int(Blk::LINREC, OPART, part);
      ASSERT_EQ(store_new_instance(w.db(), 1, nullptr), 0);
    }
    // A first walk remembers where each order's part is.
    ASSERT_EQ(per_order(w, "PART", [] {}), 0);
    const Pointer nut = root_head(w, 1, 2), bolt = root_head(w, 2, 2);
    ASSERT_NE(nut.page, 0);
    ASSERT_NE(bolt.page, 0);
    // Order 1's pointer made to name BOLT's place under the code of the
    // case; order 2's cleared.
    const Pointer stale{bolt.page, bolt.position, c.code};
    set_root_head(w, 1, 2, stale);
    set_root_head(w, 2, 2, {0, 0, UNIQUE_XREF_HEAD});
    std::vector<std::string> seen;
    std::vector<int16_t> flags;
    ASSERT_EQ(per_order(w, "PART",
                        [&] {
                          seen.push_back(w.get_text(Blk::DATREC, PDESC));
                          flags.push_back(w.ws.flag);
                        }),
              0);
    EXPECT_EQ(seen, (std::vector<std::string>{"NUT     ", "BOLT    "})) << "the key is checked, then looked up";
    EXPECT_EQ(flags, (std::vector<int16_t>{c.flag, 0}));
    if (c.rewritten)
      EXPECT_EQ(root_head(w, 1, 2), nut);
    else
      EXPECT_EQ(root_head(w, 1, 2), stale);
    // The next reference, an ordinary one, is remembered again.
    EXPECT_EQ(root_head(w, 2, 2), bolt);
  }
}

}  // namespace
