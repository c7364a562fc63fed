// The B-tree index over index pages held in memory with a small pool that
// evicts: the node format after inserts, splits and deletes, the key
// orders, a model test against an ordered set, page allocation, and
// damaged trees that must end in a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <ostream>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/index_memory.h"
#include "qn/dbfile/index_node.h"
#include "qn/dbfile/page.h"

using namespace qn;
using namespace qn::dbfile;
namespace ix = qn::dbfile::ixnode;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text_key(const std::string& s, int k) {
  Bytes b(size_t(k), ' ');
  std::memcpy(b.data(), s.data(), std::min(s.size(), size_t(k)));
  return b;
}
Bytes int_key(int32_t v) {
  Bytes b(4);
  st<int32_t>(b.data(), v);
  return b;
}
Bytes real_key(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
Bytes float_key(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

int32_t pointer(int page, int position) { return int32_t(uint32_t(page) | (uint32_t(position) << 16)); }

struct Entry {
  Bytes key;
  int32_t value;
};

// One index in a file of its own: page 1 stands for the directory page,
// page 2 is the root, never formatted until the first insert.
struct Index {
  MemoryIndexPages pages;
  int16_t type, k;
  int32_t root, last, reusable = 0;

  Index(int16_t index_type, int16_t key_length, int slots = 3) : pages(slots), type(index_type), k(key_length) {
    pages.add_page();
    root = last = pages.add_page();
  }

  int32_t add(const Bytes& key, int32_t value, int32_t* leaf = nullptr, int32_t* pos = nullptr) {
    int32_t l = 0, p = 0;
    int32_t rc = IXADD(pages, root, key.data(), type, k, value, &l, &p, &last, &reusable);
    if (leaf) *leaf = l;
    if (pos) *pos = p;
    return rc;
  }
  int32_t del(const Bytes& key, int32_t value) {
    return IXDEL(pages, root, key.data(), type, k, value);
  }
  int32_t get(const Bytes& key, int32_t* value) {
    int32_t leaf, pos;
    return IXGET(pages, root, key.data(), type, k, value, &leaf, &pos, false);
  }
  // Every entry whose first `length` key bytes equal the key's, in scan
  // order; *rc takes the result that ended the scan.
  std::vector<Entry> scan(const Bytes& key, int16_t length, int32_t* rc = nullptr,
                          bool create = false, size_t bound = 1000000) {
    std::vector<Entry> out;
    int32_t page = 0, pos = 0, value = 0, second = 0;
    int32_t r = IXNEXT(pages, root, key.data(), type, length, &value, &second, &page, &pos, create);
    while (r == IX_DONE && out.size() < bound) {
      EXPECT_EQ(value, second);
      uint8_t* n = page_bytes(page);
      out.push_back({Bytes(n + ix::HEADER_BYTES + pos, n + ix::HEADER_BYTES + pos + k), value});
      r = IXNEXT(pages, root, key.data(), type, length, &value, &second, &page, &pos, create);
    }
    if (rc) *rc = r;
    return out;
  }
  std::vector<Entry> all(int32_t* rc = nullptr, size_t bound = 1000000) {
    return scan(Bytes(size_t(k)), 0, rc, false, bound);
  }
  // A page as the file holds it after the pool is written back.
  uint8_t* page_bytes(int32_t page) {
    pages.flush();
    return pages.file_page(page);
  }
};

// A page in the pool, to change it there.
uint8_t* raw(Index& t, int32_t page) {
  int32_t status = 0;
  return t.pages.load(page, &status);
}

uint16_t w(const uint8_t* n, uint32_t off) { return ld<uint16_t>(n + off); }
const uint8_t* entry(const uint8_t* n, int i, int e) { return n + ix::HEADER_BYTES + i * e; }
int child(const uint8_t* n, int i, int e, int k) { return ld<uint16_t>(entry(n, i, e) + k + 4); }

// ---------------------------------------------------------------------------
// Key order

struct OrderRow {
  const char* what;
  int16_t type;
  Bytes a, b;
  int expected;  // sign of a against b
};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(IndexKeyOrder, KeysOrderByTheirStoredTypeAndTheLowKeyIsBelowThemAll) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<OrderRow> rows = {
      {"bytes unsigned", 0, text_key("\x80", 1), text_key("\x7F", 1), 1},
      {"type 6 as bytes", 6, text_key("AB", 2), text_key("AC", 2), -1},
      {"integers by sign", 1, int_key(-1), int_key(1), -1},
      {"integers by value", 1, int_key(256), int_key(255), 1},
      {"integer elements, the first decides", 1, cat(int_key(-5), int_key(9)),
       cat(int_key(2), int_key(-9)), -1},
      {"integer elements, then the second", 1, cat(int_key(2), int_key(-9)),
       cat(int_key(2), int_key(7)), -1},
      {"single reals by sign", 2, float_key(-1.0f), float_key(0.5f), -1},
      {"negative single reals descend", 2, float_key(-2.0f), float_key(-1.0f), -1},
      {"doubles", 3, real_key(-3.5), real_key(-3.25), -1},
      {"doubles by sign and bits: -0 below 0", 3, real_key(-0.0), real_key(0.0), -1},
      {"type 4 as doubles", 4, real_key(1e300), real_key(-1e300), 1},
      {"a NaN above infinity", 3, real_key(nan), real_key(inf), 1},
      {"by value: 0 and -0 one value, then bytes", 5, real_key(0.0), real_key(-0.0), -1},
      {"by value", 5, real_key(-1.0), real_key(2.0), -1},
      {"doubles, then the bytes after them", 3, cat(real_key(1.0), text_key("B", 2)),
       cat(real_key(1.0), text_key("A", 2)), 1},
  };
  for (const OrderRow& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(r.a.size(), r.b.size());
    const int16_t k = int16_t(r.a.size());
    int c = ix_compare(r.a.data(), r.b.data(), uint32_t(k), r.type, k);
    EXPECT_EQ((c > 0) - (c < 0), r.expected);
    c = ix_compare(r.b.data(), r.a.data(), uint32_t(k), r.type, k);
    EXPECT_EQ((c > 0) - (c < 0), -r.expected);
    Bytes low(static_cast<size_t>(k), 0);
    ix_low_key(r.type, k, low.data());
    EXPECT_LE(ix_compare(low.data(), r.a.data(), uint32_t(k), r.type, k), 0);
    EXPECT_LE(ix_compare(low.data(), r.b.data(), uint32_t(k), r.type, k), 0);
  }
  // The low keys the types start from.
  Bytes low(4);
  ix_low_key(1, 4, low.data());
  EXPECT_EQ(ld<int32_t>(low.data()), std::numeric_limits<int32_t>::min());
  ix_low_key(2, 4, low.data());
  EXPECT_EQ(low, Bytes(4, 0xFF));
  Bytes low8(8);
  ix_low_key(5, 8, low8.data());
  EXPECT_EQ(low8, Bytes(8, 0xFF));
}

// ---------------------------------------------------------------------------
// The node format through inserts, splits and deletes

TEST(IndexTree, TheFirstInsertMakesANeverFormattedRootARootLeafWithItsLowKeyEntry) {
  Index t(0, 12);
  ASSERT_EQ(w(t.page_bytes(t.root), 0), ix::NEVER_FORMATTED);
  int32_t leaf, pos;
  ASSERT_EQ(t.add(text_key("SMITH", 12), pointer(7, 5), &leaf, &pos), IX_DONE);
  EXPECT_EQ(leaf, t.root);
  EXPECT_EQ(pos, 16);
  const uint8_t* n = t.page_bytes(t.root);
  EXPECT_EQ(w(n, 0), ix::ROOT_NODE);
  EXPECT_EQ(w(n, 2), 0);      // key type
  EXPECT_EQ(w(n, 4), 0);      // parent
  EXPECT_EQ(w(n, 6), 0);      // right
  EXPECT_EQ(w(n, 8), 12);     // K
  EXPECT_EQ(w(n, 10), 16);    // E
  EXPECT_EQ(w(n, 12), 246);   // M
  EXPECT_EQ(w(n, 14), 245 * 16);
  EXPECT_EQ(w(n, 16), 32);    // two entries
  EXPECT_EQ(w(n, 18), 0);
  EXPECT_EQ(Bytes(entry(n, 0, 16), entry(n, 0, 16) + 16), Bytes(16, 0));
  EXPECT_EQ(Bytes(entry(n, 1, 16), entry(n, 1, 16) + 12), text_key("SMITH", 12));
  EXPECT_EQ(ld<int32_t>(entry(n, 1, 16) + 12), pointer(7, 5));
  // The trailer is the page layer's, untouched.
  EXPECT_EQ(PAGE_NUMBER.get(n), t.root);
  EXPECT_EQ(CAPACITY.get(n), NEW_PAGE_CAPACITY);
}

TEST(IndexTree, ARootSplitKeepsTheRootPageOverTheOldRootsCopyAndTheNewRightNode) {
  Index t(1, 4, 2);
  const int e = 8, m = 3950 / e;  // 493 entries in a leaf
  // The low-key entry and m - 1 keys fill the root leaf to its split size.
  for (int i = 1; i < m - 1; ++i) ASSERT_EQ(t.add(int_key(i * 10), pointer(i, 1)), IX_DONE);
  ASSERT_EQ(w(t.page_bytes(t.root), 16), (m - 1) * e);
  ASSERT_EQ(t.pages.highest_page(), 2);

  int32_t leaf, pos;
  ASSERT_EQ(t.add(int_key(-7), pointer(900, 3), &leaf, &pos), IX_DONE);
  ASSERT_EQ(t.pages.highest_page(), 4);
  const int n1 = 3, n2 = 4;  // N1 is taken first, then the root's copy
  const uint8_t* r = t.page_bytes(t.root);
  EXPECT_EQ(w(r, 0), ix::ROOT_NODE);
  EXPECT_EQ(w(r, 10), 12);  // inner entries
  EXPECT_EQ(w(r, 16), 2 * 12);
  EXPECT_EQ(ld<int32_t>(entry(r, 0, 12)), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(child(r, 0, 12, 4), n2);
  EXPECT_EQ(child(r, 1, 12, 4), n1);

  const uint8_t* left = t.page_bytes(n2);
  const uint8_t* right = t.page_bytes(n1);
  EXPECT_EQ(w(left, 0), ix::INNER_OR_LEAF);
  EXPECT_EQ(w(right, 0), ix::INNER_OR_LEAF);
  EXPECT_EQ(w(left, 16), (m / 2) * e);
  EXPECT_EQ(w(right, 16), (m - m / 2) * e);
  EXPECT_EQ(w(left, 6), n1);
  EXPECT_EQ(w(right, 6), 0);
  EXPECT_EQ(w(left, 4), t.root);
  EXPECT_EQ(w(right, 4), t.root);
  // The separator is the right half's first key and value.
  EXPECT_EQ(Bytes(entry(r, 1, 12), entry(r, 1, 12) + 8), Bytes(entry(right, 0, e), entry(right, 0, e) + 8));
  // The new key went to the left half, second after the low-key entry.
  EXPECT_EQ(leaf, n2);
  EXPECT_EQ(pos, e);
  EXPECT_EQ(ld<int32_t>(entry(left, 1, e)), -7);
  // The moved half left zeros behind.
  EXPECT_EQ(Bytes(entry(left, m / 2, e), entry(left, m, e)), Bytes(size_t((m - m / 2) * e), 0));
  // Both pages of the split are chained after the root, in the order taken.
  EXPECT_EQ(NEXT_PAGE.get(t.page_bytes(t.root)), n1);
  EXPECT_EQ(NEXT_PAGE.get(t.page_bytes(n1)), n2);
  EXPECT_EQ(t.last, n2);
  EXPECT_GE(t.pages.most_pinned(), 1);
  EXPECT_EQ(t.all().size(), size_t(m - 1));
}

TEST(IndexTree, ALeafSplitHalvesItAndPutsTheRightHalfsFirstEntryInTheParent) {
  Index t(0, 200, 2);  // leaf E 204, M 19; inner E 208
  const int e = 204, m = 3950 / e;
  auto key = [](int i) { return text_key("K" + std::to_string(1000 + i), 200); };
  for (int i = 0; i < m - 1; ++i) ASSERT_EQ(t.add(key(i * 2), pointer(1, i + 1)), IX_DONE);
  // Now the root is inner over two leaves; fill the right one to M - 1.
  const uint8_t* r = t.page_bytes(t.root);
  ASSERT_EQ(w(r, 16), 2 * 208);
  const int right = child(r, 1, 208, 200);
  for (int j = 0; w(t.page_bytes(right), 16) < (m - 1) * e; ++j) {
    ASSERT_EQ(t.add(key(100 + 2 * j), pointer(2, 1)), IX_DONE);
  }
  const int before = t.pages.highest_page();
  int32_t leaf, pos;
  ASSERT_EQ(t.add(key(101), pointer(3, 3), &leaf, &pos), IX_DONE);
  ASSERT_EQ(t.pages.highest_page(), before + 1);
  const int n1 = before + 1;
  const uint8_t* p = t.page_bytes(right);
  const uint8_t* q = t.page_bytes(n1);
  EXPECT_EQ(w(p, 16), (m / 2) * e);
  EXPECT_EQ(w(q, 16), (m - m / 2) * e);
  EXPECT_EQ(w(p, 6), n1);
  r = t.page_bytes(t.root);
  ASSERT_EQ(w(r, 16), 3 * 208);
  EXPECT_EQ(child(r, 2, 208, 200), n1);
  EXPECT_EQ(Bytes(entry(r, 2, 208), entry(r, 2, 208) + 204), Bytes(entry(q, 0, e), entry(q, 0, e) + 204));
  // The placed entry is where IXADD says.
  const uint8_t* at = t.page_bytes(leaf);
  EXPECT_EQ(Bytes(at + 20 + pos, at + 20 + pos + 200), key(101));
}

TEST(IndexTree, EqualKeysAreKeptInTheOrderOfTheirValuesAndAnEqualPairIsRefused) {
  Index t(0, 8);
  const Bytes k = text_key("JONES", 8);
  // Values order by their bytes, page low byte first.
  ASSERT_EQ(t.add(k, pointer(0x0102, 9)), IX_DONE);
  ASSERT_EQ(t.add(k, pointer(0x0201, 9)), IX_DONE);
  ASSERT_EQ(t.add(k, pointer(0x0101, 9)), IX_DONE);
  ASSERT_EQ(t.add(text_key("ADAMS", 8), pointer(5, 5)), IX_DONE);
  EXPECT_EQ(t.add(k, pointer(0x0201, 9)), IX_DUPLICATE);
  std::vector<Entry> got = t.scan(k, 8);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].value, pointer(0x0101, 9));
  EXPECT_EQ(got[1].value, pointer(0x0201, 9));
  EXPECT_EQ(got[2].value, pointer(0x0102, 9));
  int32_t v = 0;
  EXPECT_EQ(t.get(k, &v), IX_DONE);
  EXPECT_EQ(v, pointer(0x0101, 9));
  EXPECT_EQ(t.get(text_key("BROWN", 8), &v), IX_MISSING);
  EXPECT_EQ(v, IX_NO_VALUE);
  EXPECT_EQ(t.del(k, pointer(0x0101, 9)), IX_DONE);
  EXPECT_EQ(t.del(k, pointer(0x0101, 9)), IX_MISSING);
  EXPECT_EQ(t.get(k, &v), IX_DONE);
  EXPECT_EQ(v, pointer(0x0201, 9));
}

TEST(IndexTree, APrefixScanCrossesLeavesAndPassesOverEmptyOnes) {
  Index t(0, 200, 3);
  auto key = [](char group, int i) { return text_key(std::string(1, group) + std::to_string(100 + i), 200); };
  for (char g : {'A', 'B', 'C'}) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(t.add(key(g, i), pointer(g, i + 1)), IX_DONE);
  }
  // Empty the leaves that hold B10 to B29 (and more) entirely.
  for (int i = 5; i < 35; ++i) ASSERT_EQ(t.del(key('B', i), pointer('B', i + 1)), IX_DONE);
  int empty_leaves = 0;
  for (int p = 3; p <= t.pages.highest_page(); ++p) {
    const uint8_t* n = t.page_bytes(p);
    if (w(n, 10) == 204 && w(n, 16) == 0) ++empty_leaves;
  }
  ASSERT_GE(empty_leaves, 1);
  std::vector<Entry> got = t.scan(text_key("B", 1), 1);
  ASSERT_EQ(got.size(), 10u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[size_t(i)].key, key('B', i));
  for (int i = 35; i < 40; ++i) EXPECT_EQ(got[size_t(i - 30)].key, key('B', i));
  EXPECT_EQ(t.all().size(), 90u);
  // A scan with the create flag links the leaves past the empty ones.
  int32_t rc;
  t.scan(text_key("B", 1), 1, &rc, true);
  EXPECT_EQ(rc, IX_MISSING);
  int linked_to_empty = 0;
  for (int p = 2; p <= t.pages.highest_page(); ++p) {
    const uint8_t* n = t.page_bytes(p);
    if (w(n, 10) != 204 || w(n, 16) == 0 || w(n, 6) == 0) continue;
    if (w(t.page_bytes(w(n, 6)), 16) == 0) ++linked_to_empty;
  }
  EXPECT_EQ(linked_to_empty, 0);
  EXPECT_EQ(t.scan(text_key("B", 1), 1).size(), 10u);
}

TEST(IndexTree, DeletingALeafsFirstEntryRewritesItsSeparatorsUpTheTree) {
  Index t(0, 400, 3);  // leaf E 404, M 9; inner E 408, M 9
  auto key = [](int i) { return text_key("N" + std::to_string(10000 + i), 400); };
  for (int i = 0; i < 200; ++i) ASSERT_EQ(t.add(key(i), pointer(1, i + 1)), IX_DONE);
  // Find an inner node below the root, and the first leaf under its
  // second child chain... simpler: the first entry of the root's second
  // child is the separator in the root and in every node down to a leaf.
  const uint8_t* r = t.page_bytes(t.root);
  ASSERT_EQ(w(r, 10), 408);
  ASSERT_GE(w(r, 16), 2 * 408);
  int page = child(r, 1, 408, 400);
  std::vector<int> path{t.root, page};
  while (w(t.page_bytes(page), 10) == 408) {
    page = child(t.page_bytes(page), 0, 408, 400);
    path.push_back(page);
  }
  ASSERT_GE(path.size(), 4u);  // root, two inner levels, the leaf
  const uint8_t* leaf = t.page_bytes(page);
  const Bytes first(entry(leaf, 0, 404), entry(leaf, 0, 404) + 404);
  const Bytes second(entry(leaf, 1, 404), entry(leaf, 1, 404) + 404);
  ASSERT_EQ(t.del(Bytes(first.begin(), first.begin() + 400), ld<int32_t>(first.data() + 400)), IX_DONE);
  // The root's entry and every inner first entry on the path now hold the
  // leaf's new first key and value.
  const uint8_t* root = t.page_bytes(t.root);
  EXPECT_EQ(Bytes(entry(root, 1, 408), entry(root, 1, 408) + 404), second);
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    const uint8_t* n = t.page_bytes(path[i]);
    EXPECT_EQ(Bytes(entry(n, 0, 408), entry(n, 0, 408) + 404), second) << "level " << i;
  }
  EXPECT_EQ(t.all().size(), 199u);
}

TEST(IndexTree, TheLowKeyEntryIsNeverDeletedAndTheRootNeverMoves) {
  Index t(1, 4);
  const Bytes low = int_key(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t.del(low, 0), IX_MISSING);
  ASSERT_EQ(t.add(low, pointer(3, 3)), IX_DONE);  // a real entry of the lowest key
  int32_t v;
  EXPECT_EQ(t.get(low, &v), IX_DONE);
  EXPECT_EQ(v, pointer(3, 3));
  EXPECT_EQ(t.del(low, 0), IX_MISSING);
  EXPECT_EQ(t.del(low, pointer(3, 3)), IX_DONE);
  EXPECT_EQ(t.get(low, &v), IX_MISSING);
  EXPECT_EQ(t.all().size(), 0u);
  EXPECT_EQ(w(t.page_bytes(t.root), 16), 8);
}

// IXCHECK and the first calls on a root that is not a valid one.
TEST(IndexTree, RootChecksAnswerByTheStateOfThePage) {
  struct Row {
    const char* what;
    std::function<void(Index&)> prepare;
    int16_t type, k;
    bool create;
    int32_t expected;
  };
  const std::vector<Row> rows = {
      {"never formatted", [](Index&) {}, 0, 12, false, -1},
      {"never formatted, created", [](Index&) {}, 0, 12, true, 1},
      {"never formatted, no key length to create with", [](Index&) {}, 0, 0, true, 0},
      {"a root", [](Index& t) { t.add(text_key("A", 12), 1); }, 0, 12, false, 1},
      {"a root, any key length", [](Index& t) { t.add(text_key("A", 12), 1); }, 0, 0, false, 1},
      {"another key length", [](Index& t) { t.add(text_key("A", 12), 1); }, 0, 10, false, 0},
      {"another key type", [](Index& t) { t.add(text_key("A", 12), 1); }, 6, 12, false, 0},
      {"a zeroed page", [](Index& t) { std::memset(raw(t, t.root), 0, 3970); t.pages.mark_changed(t.root); },
       0, 12, true, 0},
      {"a node that is not the root",
       [](Index& t) {
         t.add(text_key("A", 12), 1);
         uint8_t* n = raw(t, t.root);
         ix::MARKER.set(n, ix::INNER_OR_LEAF);
         t.pages.mark_changed(t.root);
       },
       0, 12, false, 0},
      {"a header that does not add up",
       [](Index& t) {
         t.add(text_key("A", 12), 1);
         uint8_t* n = raw(t, t.root);
         ix::CAPACITY.set(n, 300);
         t.pages.mark_changed(t.root);
       },
       0, 12, false, 0},
      {"a key type outside 0-6", [](Index&) {}, 7, 12, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Index t(0, 12);
    r.prepare(t);
    EXPECT_EQ(IXCHECK(t.pages, t.root, r.type, r.k, r.create), r.expected);
  }
  Index t(0, 12);
  EXPECT_EQ(IXCHECK(t.pages, 0, 0, 12, true), 0);
  EXPECT_EQ(IXCHECK(t.pages, 3, 0, 12, true), 0);  // beyond the file
  // A never-formatted root answers empty results.
  int32_t value = 9, leaf = 9, pos = 9, second = 9, cpage = 0, cpos = 9;
  EXPECT_EQ(IXGET(t.pages, t.root, text_key("A", 12).data(), 0, 12, &value, &leaf, &pos, false), IX_MISSING);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(leaf, 0);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(IXNEXT(t.pages, t.root, text_key("A", 12).data(), 0, 12, &value, &second, &cpage, &cpos, false), IX_MISSING);
  EXPECT_EQ(cpage, 0);
  EXPECT_EQ(cpos, 0);
  EXPECT_EQ(w(t.page_bytes(t.root), 0), ix::NEVER_FORMATTED);
  // Prefix lengths that do not end on a typed element are refused.
  Index n(1, 8);
  ASSERT_EQ(n.add(cat(int_key(1), int_key(2)), 5), IX_DONE);
  for (int16_t l : {1, 2, 3, 5, 9}) {
    cpage = 0;
    EXPECT_EQ(IXNEXT(n.pages, n.root, cat(int_key(1), int_key(2)).data(), 1, l, &value, &second, &cpage, &cpos, false), IX_INVALID) << l;
  }
  for (int16_t l : {0, 4, 8}) {
    cpage = 0;
    EXPECT_EQ(IXNEXT(n.pages, n.root, cat(int_key(1), int_key(2)).data(), 1, l, &value, &second, &cpage, &cpos, false), IX_DONE) << l;
  }
}

TEST(IndexTree, AFirstScanThatFindsNothingAnswersTheNeighboursValues) {
  Index t(0, 4);
  ASSERT_EQ(t.add(text_key("BB", 4), pointer(2, 2)), IX_DONE);
  ASSERT_EQ(t.add(text_key("DD", 4), pointer(4, 4)), IX_DONE);
  int32_t value, second, page = 0, pos = 0;
  EXPECT_EQ(IXNEXT(t.pages, t.root, text_key("CC", 4).data(), 0, 4, &value, &second, &page, &pos, false), IX_MISSING);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(value, pointer(4, 4));   // the next entry above
  EXPECT_EQ(second, pointer(2, 2));  // the entry before it
  EXPECT_EQ(IXNEXT(t.pages, t.root, text_key("EE", 4).data(), 0, 4, &value, &second, &page, &pos, false), IX_MISSING);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(second, pointer(4, 4));
}

// ---------------------------------------------------------------------------
// Page allocation

TEST(IndexPages, IXPAGETakesReusablePagesUnderTheirOwnNumbersThenAppends) {
  MemoryIndexPages pages(3, 4);
  pages.add_page();
  const int32_t last0 = pages.add_page();   // 2: the index's last page
  const int32_t r1 = pages.add_page();      // 3 -> 4 -> end: reusable
  const int32_t r2 = pages.add_page();
  const int32_t selfish = pages.add_page(); // 5 links to itself
  NEXT_PAGE.set(pages.file_page(r1), uint16_t(r2));
  NEXT_PAGE.set(pages.file_page(selfish), uint16_t(selfish));
  std::memset(pages.file_page(r1), 0x33, 100);
  OWNER.set(pages.file_page(last0), 9);

  int32_t last = last0, reusable = r1, page = 0;
  ASSERT_EQ(IXPAGE(pages, &last, &reusable, &page), IX_DONE);
  EXPECT_EQ(page, r1);
  EXPECT_EQ(last, r1);
  EXPECT_EQ(reusable, r2);
  pages.flush();
  EXPECT_EQ(NEXT_PAGE.get(pages.file_page(last0)), r1);
  const uint8_t* p = pages.file_page(r1);
  EXPECT_EQ(Bytes(p, p + 3970), Bytes(3970, 0));
  EXPECT_EQ(PAGE_NUMBER.get(p), r1);
  EXPECT_EQ(NEXT_PAGE.get(p), 0);
  EXPECT_EQ(OWNER.get(p), 9);  // the previous page's owner
  EXPECT_EQ(pages.highest_page(), 5);

  ASSERT_EQ(IXPAGE(pages, &last, &reusable, &page), IX_DONE);
  EXPECT_EQ(page, r2);
  EXPECT_EQ(reusable, 0);
  ASSERT_EQ(IXPAGE(pages, &last, &reusable, &page), IX_DONE);
  EXPECT_EQ(page, 6);  // appended
  EXPECT_EQ(pages.highest_page(), 6);

  reusable = selfish;
  ASSERT_EQ(IXPAGE(pages, &last, &reusable, &page), IX_DONE);
  EXPECT_EQ(page, selfish);
  EXPECT_EQ(reusable, 0);  // a page linked to itself ends the list

  // No chain: the new page is owned by the store's owner.
  int32_t none = 0;
  reusable = 0;
  ASSERT_EQ(IXPAGE(pages, &none, &reusable, &page), IX_DONE);
  pages.flush();
  EXPECT_EQ(OWNER.get(pages.file_page(page)), 4);
}

TEST(IndexPages, ASplitTakesTheReusablePagesFirst) {
  Index t(1, 4, 3);
  const int32_t a = t.pages.add_page(), b = t.pages.add_page();  // 3 -> 4
  NEXT_PAGE.set(t.pages.file_page(a), uint16_t(b));
  t.reusable = a;
  for (int i = 1; i < 493; ++i) ASSERT_EQ(t.add(int_key(i), pointer(1, 1)), IX_DONE);
  EXPECT_EQ(t.pages.highest_page(), 4);  // nothing appended
  EXPECT_EQ(t.reusable, 0);
  const uint8_t* r = t.page_bytes(t.root);
  EXPECT_EQ(child(r, 0, 12, 4), b);  // the root's copy took the second
  EXPECT_EQ(child(r, 1, 12, 4), a);  // the new right node the first
  EXPECT_EQ(NEXT_PAGE.get(t.page_bytes(t.root)), a);
  EXPECT_EQ(NEXT_PAGE.get(t.page_bytes(a)), b);
  EXPECT_EQ(t.all().size(), 492u);
}

TEST(IndexPages, AFullFileLeavesTheTreeAsItWasWhenASplitCannotHaveItsPages) {
  Index t(0, 400, 3);
  auto key = [](int i) { return text_key("F" + std::to_string(10000 + i), 400); };
  int i = 0;
  for (; t.pages.highest_page() < 6; ++i) ASSERT_EQ(t.add(key(i), pointer(1, i + 1)), IX_DONE);
  t.pages.set_page_limit(t.pages.highest_page());
  int32_t rc = IX_DONE;
  int added = i;
  while (rc == IX_DONE && i < 400) {
    rc = t.add(key(i), pointer(1, i + 1));
    if (rc == IX_DONE) added = ++i;
  }
  EXPECT_EQ(rc, MemoryIndexPages::WRITE_FAILED);
  std::vector<Entry> got = t.all();
  ASSERT_EQ(got.size(), size_t(added));
  for (int j = 0; j < added; ++j) EXPECT_EQ(got[size_t(j)].key, key(j));
  // Deletes and inserts that need no page still work.
  EXPECT_EQ(t.del(key(0), pointer(1, 1)), IX_DONE);
  EXPECT_EQ(t.add(key(0), pointer(1, 1)), IX_DONE);
}

TEST(IndexPages, WithWriteThroughASplitWritesItsPagesAtOnce) {
  for (bool through : {false, true}) {
    SCOPED_TRACE(through);
    Index t(1, 4, 9);
    t.pages.set_write_through(through);
    for (int i = 1; i < 492; ++i) ASSERT_EQ(t.add(int_key(i), pointer(1, 1)), IX_DONE);
    ASSERT_EQ(t.pages.highest_page(), 2);
    ASSERT_EQ(t.add(int_key(1000), pointer(1, 1)), IX_DONE);
    ASSERT_EQ(t.pages.highest_page(), 4);
    // The file's copy, without a flush of the pool.
    const uint8_t* root = t.pages.file_page(t.root);
    EXPECT_EQ(w(root, 10) == 12, through);
    EXPECT_EQ(w(t.pages.file_page(3), 0) == ix::INNER_OR_LEAF, through);
    EXPECT_EQ(w(t.pages.file_page(4), 0) == ix::INNER_OR_LEAF, through);
  }
}

// ---------------------------------------------------------------------------
// The model test: random inserts and deletes against an ordered set.

struct ModelConfig {
  const char* what;
  int16_t type, k;
  int slots;
  bool write_through = false;
};

class Model : public ::testing::TestWithParam<ModelConfig> {};

// The order the tree must keep, written independently of the library:
// keys by their type, then values by their bytes.
bool model_less(const ModelConfig& c, const Entry& a, const Entry& b) {
  auto value_bytes = [](int32_t v) { const uint32_t u = uint32_t(v);
    return (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24); };
  std::strong_ordering o = std::strong_ordering::equal;
  switch (c.type) {
    case 1:
      for (int i = 0; i < c.k / 4 && o == 0; ++i) o = ld<int32_t>(a.key.data() + 4 * i) <=> ld<int32_t>(b.key.data() + 4 * i);
      break;
    case 3: {
      double x, y;
      std::memcpy(&x, a.key.data(), 8);
      std::memcpy(&y, b.key.data(), 8);
      o = std::strong_order(x, y);
      break;
    }
    case 5: {
      double x, y;
      std::memcpy(&x, a.key.data(), 8);
      std::memcpy(&y, b.key.data(), 8);
      if (!std::isnan(x) && !std::isnan(y)) {
        o = x < y ? std::strong_ordering::less : (y < x ? std::strong_ordering::greater : std::strong_ordering::equal);
      } else {
        o = std::strong_order(x, y);
      }
      if (o == 0) {
        // Then the bytes from the start, the value's among them.
        Bytes fa = a.key, fb = b.key;
        fa.resize(fa.size() + 4);
        fb.resize(fb.size() + 4);
        st<int32_t>(fa.data() + c.k, a.value);
        st<int32_t>(fb.data() + c.k, b.value);
        return fa < fb;
      }
      break;
    }
    default:
      break;
  }
  if (o != 0) return o < 0;
  if (a.key != b.key) return a.key < b.key;
  return value_bytes(a.value) < value_bytes(b.value);
}

// Walks the tree from the root and checks every node: its header, its
// byte limits, the order of its entries, the separators against the
// children's first entries, one depth for every leaf, and the leaf chain.
void check_tree(Index& t, const std::vector<Entry>& expected) {
  t.pages.flush();
  const int k = t.k, le = ix::leaf_entry_bytes(uint32_t(k)), ie = ix::inner_entry_bytes(uint32_t(k));
  const int highest = t.pages.highest_page();
  // Every index page of the file lies within its limits.
  for (int p = 2; p <= highest; ++p) {
    const uint8_t* n = t.pages.file_page(p);
    ASSERT_TRUE(w(n, 0) == ix::ROOT_NODE || w(n, 0) == ix::INNER_OR_LEAF) << "page " << p;
    ASSERT_EQ(w(n, 0) == ix::ROOT_NODE, p == t.root);
    const int e = w(n, 10);
    ASSERT_TRUE(e == le || e == ie) << "page " << p;
    ASSERT_EQ(w(n, 2), uint16_t(t.type));
    ASSERT_EQ(w(n, 8), k);
    ASSERT_EQ(w(n, 12), 3950 / e);
    ASSERT_EQ(w(n, 14), (3950 / e - 1) * e);
    const int used = w(n, 16);
    ASSERT_EQ(used % e, 0);
    ASSERT_LE(used, (3950 / e - 1) * e) << "page " << p;
    ASSERT_LE(20 + used, 3970);
    ASSERT_EQ(w(n, 18), 0);
    for (int b = 20 + used; b < 3970; ++b) ASSERT_EQ(n[b], 0) << "page " << p << " byte " << b;
    ASSERT_EQ(PAGE_NUMBER.get(n), p);
  }
  // Down from the root.
  std::vector<int> level{t.root};
  std::vector<Entry> from_leaves;
  int depth = 0;
  while (true) {
    ASSERT_LT(++depth, 40);
    const uint8_t* first = t.pages.file_page(level.front());
    if (w(first, 10) == le) break;
    std::vector<int> below;
    for (int p : level) {
      const uint8_t* n = t.pages.file_page(p);
      ASSERT_EQ(w(n, 10), ie) << "every leaf lies at one depth";
      const int count = w(n, 16) / ie;
      ASSERT_GT(count, 0);
      for (int i = 0; i < count; ++i) {
        const int c = child(n, i, ie, k);
        ASSERT_GE(c, 2);
        ASSERT_LE(c, highest);
        const uint8_t* cn = t.pages.file_page(c);
        ASSERT_GT(w(cn, 16), 0) << "an empty node left its parent";
        ASSERT_EQ(0, std::memcmp(entry(n, i, ie), entry(cn, 0, w(cn, 10)), size_t(k + 4)))
            << "separator of page " << c;
        if (i > 0) {
          ASSERT_LT(ix_compare(entry(n, i - 1, ie), entry(n, i, ie), uint32_t(k + 4), t.type, t.k), 0);
        }
        below.push_back(c);
      }
    }
    level = below;
  }
  // The leaves reached from the root, in order, are the non-empty part of
  // the leaf chain from the leftmost leaf.
  std::vector<int> chain;
  for (int p = level.front(), steps = 0; p != 0; p = w(t.pages.file_page(p), 6)) {
    ASSERT_LT(++steps, highest + 1);
    if (w(t.pages.file_page(p), 16) > 0) chain.push_back(p);
  }
  ASSERT_EQ(chain, level);
  for (int p : level) {
    const uint8_t* n = t.pages.file_page(p);
    ASSERT_EQ(w(n, 10), le) << "every leaf lies at one depth";
    for (int i = 0; i < w(n, 16) / le; ++i) {
      const uint8_t* e = entry(n, i, le);
      from_leaves.push_back({Bytes(e, e + k), ld<int32_t>(e + k)});
    }
  }
  ASSERT_FALSE(from_leaves.empty());
  // The low-key entry first, then the model.
  Bytes low(static_cast<size_t>(k), 0);
  ix_low_key(t.type, t.k, low.data());
  ASSERT_EQ(from_leaves.front().key, low);
  ASSERT_EQ(from_leaves.front().value, 0);
  ASSERT_EQ(from_leaves.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(from_leaves[i + 1].key, expected[i].key) << i;
    ASSERT_EQ(from_leaves[i + 1].value, expected[i].value) << i;
  }
}

void expect_same(const std::vector<Entry>& got, const std::vector<Entry>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].key, want[i].key) << what << " " << i;
    ASSERT_EQ(got[i].value, want[i].value) << what << " " << i;
  }
}

TEST_P(Model, RandomInsertsAndDeletesKeepTheTreeEqualToAnOrderedSet) {
  const ModelConfig c = GetParam();
  Index t(c.type, c.k, c.slots);
  t.pages.set_write_through(c.write_through);
  auto less = [&c](const Entry& a, const Entry& b) { return model_less(c, a, b); };
  std::set<Entry, decltype(less)> model(less);
  std::vector<Entry> live;  // the model's entries, for picking one at random
  std::mt19937 rng(0x51AB + c.type * 7 + c.k);

  const std::vector<double> reals = {-0.0, 0.0, 1.0, -1.0, 2.5, -2.5, 1e-300, -1e300,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 3.0, 7.25, -7.25};
  auto random_key = [&]() {
    Bytes key(size_t(c.k), ' ');
    switch (c.type) {
      case 1:
        for (int i = 0; i < c.k / 4; ++i) st<int32_t>(key.data() + 4 * i, int32_t(rng() % 601) - 300);
        if (rng() % 50 == 0) st<int32_t>(key.data(), std::numeric_limits<int32_t>::min());
        break;
      case 3:
      case 5: {
        double v = reals[rng() % reals.size()] * (rng() % 4 == 0 ? 1.0 : double(rng() % 9 + 1));
        std::memcpy(key.data(), &v, 8);
        for (int i = 8; i < c.k; ++i) key[size_t(i)] = uint8_t('a' + rng() % 3);
        break;
      }
      default:
        // Two letters of eight, a third of five: many shared prefixes and
        // duplicate keys, and now and then a key of zeros.
        key[0] = uint8_t('A' + rng() % 8);
        key[1] = uint8_t('A' + rng() % 8);
        key[2] = uint8_t('a' + rng() % 5);
        if (rng() % 200 == 0) std::fill(key.begin(), key.end(), 0);
        break;
    }
    return key;
  };
  auto random_value = [&]() { return pointer(int(rng() % 3000) + 1, int(rng() % 993) + 1); };

  auto expected_prefix = [&](const Bytes& prefix, size_t l) {
    std::vector<Entry> out;
    for (const Entry& e : model) {
      if (std::memcmp(e.key.data(), prefix.data(), l) == 0) out.push_back(e);
    }
    return out;
  };

  for (int step = 1; step <= 20000; ++step) {
    // Growing for 14,000 steps, then shrinking, so that leaves empty out.
    const bool inserting = (rng() % 100) < (step <= 14000 ? 75u : 20u);
    if (inserting || live.empty()) {
      Entry e{random_key(), random_value()};
      int32_t leaf = 0, pos = 0;
      const int32_t rc = t.add(e.key, e.value, &leaf, &pos);
      if (model.count(e)) {
        ASSERT_EQ(rc, IX_DUPLICATE) << "step " << step;
      } else {
        ASSERT_EQ(rc, IX_DONE) << "step " << step;
        model.insert(e);
        live.push_back(e);
        const uint8_t* n = t.page_bytes(leaf);
        ASSERT_EQ(0, std::memcmp(n + 20 + pos, e.key.data(), size_t(c.k))) << "step " << step;
        ASSERT_EQ(ld<int32_t>(n + 20 + pos + c.k), e.value) << "step " << step;
      }
    } else if (rng() % 8 == 0) {
      Entry e{random_key(), random_value()};
      ASSERT_EQ(t.del(e.key, e.value), model.count(e) ? IX_DONE : IX_MISSING) << "step " << step;
      if (model.erase(e)) {
        live.erase(std::find_if(live.begin(), live.end(), [&](const Entry& x) { return x.key == e.key && x.value == e.value; }));
      }
    } else {
      const size_t i = rng() % live.size();
      const Entry e = live[i];
      ASSERT_EQ(t.del(e.key, e.value), IX_DONE) << "step " << step;
      model.erase(e);
      live[i] = live.back();
      live.pop_back();
    }

    if (step % 1000 != 0) continue;
    SCOPED_TRACE("after step " + std::to_string(step));
    const std::vector<Entry> want(model.begin(), model.end());
    ASSERT_NO_FATAL_FAILURE(check_tree(t, want));
    int32_t rc;
    ASSERT_NO_FATAL_FAILURE(expect_same(t.all(&rc), want, "full scan"));
    ASSERT_EQ(rc, IX_MISSING);
    // Prefix scans: one key whole, and shorter prefixes where the type
    // keeps them side by side.
    std::vector<int16_t> lengths{c.k};
    if (c.type == 0) lengths.insert(lengths.end(), {1, 2, 3});
    if (c.type == 1 && c.k > 4) lengths.push_back(4);
    if ((c.type == 3 || c.type == 5) && c.k > 8) lengths.push_back(8);
    for (int16_t l : lengths) {
      for (int probe = 0; probe < 4; ++probe) {
        const Bytes prefix = (probe % 2 == 0 && !live.empty()) ? live[rng() % live.size()].key : random_key();
        ASSERT_NO_FATAL_FAILURE(expect_same(t.scan(prefix, l, &rc), expected_prefix(prefix, size_t(l)),
                                            ("prefix of " + std::to_string(l)).c_str()));
        ASSERT_EQ(rc, IX_MISSING);
      }
    }
    // IXGET answers the first entry of a key.
    for (int probe = 0; probe < 8; ++probe) {
      const Bytes key = (probe % 2 == 0 && !live.empty()) ? live[rng() % live.size()].key : random_key();
      const std::vector<Entry> same = expected_prefix(key, size_t(c.k));
      int32_t v = 0;
      const int32_t g = t.get(key, &v);
      if (same.empty()) {
        EXPECT_EQ(g, IX_MISSING);
        EXPECT_EQ(v, IX_NO_VALUE);
      } else {
        EXPECT_EQ(g, IX_DONE);
        EXPECT_EQ(v, same.front().value);
      }
    }
  }
  // The run split nodes on more than one level and its pool evicted.
  EXPECT_GT(t.pages.highest_page(), 10);
  EXPECT_GT(t.pages.evictions(), 0);
}

void PrintTo(const ModelConfig& c, std::ostream* os) { *os << c.what; }

INSTANTIATE_TEST_SUITE_P(
    Configurations, Model,
    ::testing::Values(ModelConfig{"Text12", 0, 12, 3}, ModelConfig{"Text200TwoBuffers", 0, 200, 2},
                      ModelConfig{"Int4WriteThrough", 1, 4, 9, true}, ModelConfig{"Int8", 1, 8, 3},
                      ModelConfig{"Double8", 3, 8, 3}, ModelConfig{"ByValue12", 5, 12, 4}),
    [](const ::testing::TestParamInfo<ModelConfig>& i) { return std::string(i.param.what); });

// ---------------------------------------------------------------------------
// Damaged trees

// A tree of three levels (K 400: nine entries a node) and the pages of
// its leaves and inner nodes, left to right.
struct Built {
  Index t{0, 400, 3};
  std::vector<int> leaves, inner;
  static Bytes key(int i) { return text_key("D" + std::to_string(10000 + i), 400); }
  Built() {
    for (int i = 0; i < 150; ++i) EXPECT_EQ(t.add(key(i), pointer(1, i + 1)), IX_DONE);
    t.pages.flush();
    std::vector<int> level{t.root};
    while (w(t.pages.file_page(level.front()), 10) == 408) {
      std::vector<int> below;
      for (int p : level) {
        const uint8_t* n = t.pages.file_page(p);
        for (int i = 0; i < w(n, 16) / 408; ++i) below.push_back(child(n, i, 408, 400));
      }
      if (level.front() != t.root) inner.insert(inner.end(), level.begin(), level.end());
      level = below;
    }
    leaves = level;
    t.pages.drop_all();
  }
  uint8_t* page(int p) { return t.pages.file_page(p); }
  // A key and value held under page p that a descent reaches through p's
  // first entry: the second entry of the first leaf below it.
  Entry first_key(int p) {
    constexpr uint32_t k = 400;
    constexpr uint16_t branch = ix::inner_entry_bytes(k), leaf = ix::leaf_entry_bytes(k);
    for (int depth = 0; depth < 8 && ix::ENTRY_BYTES.get(page(p)) == branch; ++depth) p = child(page(p), 0, branch, k);
    const uint8_t* n = entry(page(p), 1, leaf);
    return Entry{Bytes(n, n + k), ld<int32_t>(n + k)};
  }
};

TEST(IndexDamage, DamagedNodesEndInAStatusNeverACrashOrALoop) {
  enum Op { Get, Scan, Add, Del };
  struct Row {
    const char* what;
    std::function<Entry(Built&)> damage;  // damages the file; answers an entry that reaches it
    Op op;
    int32_t expected;
  };
  const std::vector<Row> rows = {
      {"a leaf's marker is wrong",
       [](Built& b) { ix::MARKER.set(b.page(b.leaves[3]), 0x4141); return b.first_key(b.leaves[3]); }, Get, IX_DAMAGED},
      {"a leaf's marker is wrong, met by a scan",
       [](Built& b) { ix::MARKER.set(b.page(b.leaves[3]), 0xDDDD); return Entry{}; }, Scan, IX_DAMAGED},
      {"a leaf's used count passes 3950",
       [](Built& b) { ix::USED.set(b.page(b.leaves[2]), 3952); return b.first_key(b.leaves[2]); }, Add, IX_DAMAGED},
      {"an inner node's used count passes 3950",
       [](Built& b) { ix::USED.set(b.page(b.inner[0]), 3960); return b.first_key(b.leaves[0]); }, Get, IX_DAMAGED},
      {"a used count that is no multiple of the entry size",
       [](Built& b) { ix::USED.set(b.page(b.leaves[1]), 405); return b.first_key(b.leaves[1]); }, Del, IX_DAMAGED},
      {"the root's marker is wrong",
       [](Built& b) { ix::MARKER.set(b.page(b.t.root), ix::INNER_OR_LEAF); return b.first_key(b.leaves[1]); }, Add, IX_INVALID},
      {"a right-link chain turns back to the first leaf",
       [](Built& b) { ix::RIGHT.set(b.page(b.leaves.back()), uint16_t(b.leaves[0])); return Entry{}; }, Scan, IX_DAMAGED},
      {"a leaf linked to itself",
       [](Built& b) { ix::RIGHT.set(b.page(b.leaves[4]), uint16_t(b.leaves[4])); return Entry{}; }, Scan, IX_DAMAGED},
      {"a cycle of empty leaves",
       [](Built& b) {
         const int x = b.leaves[2], y = b.leaves[3];
         ix::USED.set(b.page(x), 0);
         ix::USED.set(b.page(y), 0);
         ix::RIGHT.set(b.page(x), uint16_t(y));
         ix::RIGHT.set(b.page(y), uint16_t(x));
         return b.first_key(x);
       },
       Get, IX_DAMAGED},
      {"a cycle of empty leaves, met by a scan",
       [](Built& b) {
         const int x = b.leaves[2], y = b.leaves[3];
         ix::USED.set(b.page(x), 0);
         ix::USED.set(b.page(y), 0);
         ix::RIGHT.set(b.page(x), uint16_t(y));
         ix::RIGHT.set(b.page(y), uint16_t(x));
         return Entry{};
       },
       Scan, IX_DAMAGED},
      {"a child pointing at its own node",
       [](Built& b) {
         const int p = b.inner[1];
         const Entry e = b.first_key(p);
         st<uint16_t>(b.page(p) + 20 + 404, uint16_t(p));
         return e;
       },
       Get, IX_DAMAGED},
      {"a child pointing at the root",
       [](Built& b) {
         const int p = b.inner[1];
         const Entry e = b.first_key(p);
         st<uint16_t>(b.page(p) + 20 + 404, uint16_t(b.t.root));
         return e;
       },
       Add, IX_DAMAGED},
      {"a child pointing at its parent",
       [](Built& b) {
         // The root's second child points back up to a node of its own level.
         const int p = b.inner[1];
         const Entry e = b.first_key(p);
         st<uint16_t>(b.page(p) + 20 + 404, uint16_t(b.inner[0]));
         st<uint16_t>(b.page(b.inner[0]) + 20 + 408 * (w(b.page(b.inner[0]), 16) / 408 - 1) + 404, uint16_t(p));
         return e;
       },
       Del, IX_DAMAGED},
      {"a child beyond the file",
       [](Built& b) {
         const Entry e = b.first_key(b.leaves[0]);
         st<uint16_t>(b.page(b.inner[0]) + 20 + 404, uint16_t(b.t.pages.highest_page() + 3));
         return e;
       },
       Add, IX_DAMAGED},
      {"a child page 0",
       [](Built& b) {
         const Entry e = b.first_key(b.inner[1]);
         st<uint16_t>(b.page(b.t.root) + 20 + 408 + 404, 0);
         return e;
       },
       Get, IX_DAMAGED},
      {"a right link beyond the file",
       [](Built& b) { ix::RIGHT.set(b.page(b.leaves[5]), 60000); return Entry{}; }, Scan, IX_DAMAGED},
      {"a node of another key length",
       [](Built& b) { ix::KEY_BYTES.set(b.page(b.leaves[1]), 12); return b.first_key(b.leaves[1]); }, Get, IX_DAMAGED},
      {"an entry size that does not fit the key length",
       [](Built& b) { ix::ENTRY_BYTES.set(b.page(b.leaves[1]), 13); return b.first_key(b.leaves[1]); }, Add, IX_DAMAGED},
      {"an inner root with no entries",
       [](Built& b) { ix::USED.set(b.page(b.t.root), 0); return b.first_key(b.leaves[1]); }, Get, IX_INVALID},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Built b;
    ASSERT_GE(b.leaves.size(), 8u);
    ASSERT_GE(b.inner.size(), 2u);
    const Entry probe = r.damage(b);
    const Bytes key = probe.key.empty() ? Built::key(70) : probe.key;
    int32_t value = 0, leaf = 0, pos = 0, rc = -1;
    // The scan ends within one call per entry the file could hold.
    const size_t bound = size_t(b.t.pages.highest_page()) * 10 + 10;
    switch (r.op) {
      case Get: rc = IXGET(b.t.pages, b.t.root, key.data(), 0, 400, &value, &leaf, &pos, true); break;
      case Scan: b.t.all(&rc, bound); break;
      case Add: rc = b.t.add(key, pointer(9, 9)); break;
      case Del: rc = b.t.del(key, probe.value); break;
    }
    EXPECT_EQ(rc, r.expected);
    // Whatever else is asked of the damaged tree ends, with a result.
    for (int i = 0; i < 150; i += 7) {
      IXGET(b.t.pages, b.t.root, Built::key(i).data(), 0, 400, &value, &leaf, &pos, true);
      b.t.add(Built::key(i + 1000), pointer(2, i + 1));
      b.t.del(Built::key(i), pointer(1, i + 1));
    }
    int32_t end = -1;
    EXPECT_LT(b.t.all(&end, bound).size(), bound);
    EXPECT_NE(end, IX_DONE);
  }
}

TEST(IndexDamage, ACursorThatNamesNoLeafEndsTheScan) {
  Built b;
  struct Row {
    const char* what;
    int32_t page, position;
  };
  const std::vector<Row> rows = {
      {"beyond the file", b.t.pages.highest_page() + 1, 0},
      {"an inner node", b.inner[0], 0},
      {"a position inside an entry", b.leaves[1], 3},
      {"a negative position", b.leaves[1], -404},
      {"the directory page", 1, 0},
  };
  const Bytes key(400, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int32_t value = 7, second = 7, page = r.page, pos = r.position;
    EXPECT_EQ(IXNEXT(b.t.pages, b.t.root, key.data(), 0, 0, &value, &second, &page, &pos, false), IX_DAMAGED);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(second, 1);
  }
}

}  // namespace
