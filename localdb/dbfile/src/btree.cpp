// The B-tree index of an indexed field (qn/dbfile/btree.h): its nodes are
// index pages of the database file.  A node lies in bytes 0-3969 of its
// page, the page trailer after it (qn/dbfile/page.h):
//
//    0       2      4        6       8     10    12    14          16     18  20
//   +-------+------+--------+-------+-----+-----+-----+-----------+------+---+
//   |marker | type | parent | right |  K  |  E  |  M  | (M-1) x E | used | 0 |
//   +-------+------+--------+-------+-----+-----+-----+-----------+------+---+
//   20                                             20 + used                3970
//   +-----------+-----------+-----+----------------+---------------------------+
//   | entry 0   | entry 1   | ... | entry used/E-1 | zeros                     |
//   +-----------+-----------+-----+----------------+---------------------------+
//
//   leaf entry:   | key (K) | value (4) | zeros to E |
//   inner entry:  | key (K) | value (4) | child (2) | 0 (2) | zeros to E |
//
//   marker 0xFF00 the root, 0xFF01 every other node, 0xDDDD never formatted;
//   E = K + 4 (leaf) or K + 8 (inner) rounded up to 4, M = 3950 / E.
//
// What holds between calls:
//   - Entries are in ascending order of (key, value) in the key type's
//     order; no two entries have the same key and value.
//   - Every inner entry holds the key and value of its child's first
//     entry; a node's entries order below its right neighbour's.
//   - The root's page number never changes.  The root and every node down
//     its leftmost path start with the low-key entry (value 0), which no
//     key orders below; it is never deleted.
//   - A node at rest uses at most (M - 1) x E bytes; for the moment of its
//     split it holds M entries, which still fit in 3950 bytes.
//   - Parent words are repaired on every descent; the nodes moved by a
//     split keep a stale one until then.  Deleted entries leave zeros; a
//     node that becomes empty leaves its parent and stays in its level's
//     chain until a scan with the create flag links past it.
//
// Every value read from a node is checked before it is used: the marker,
// the key type, K, E, M and the split size against each other, the used
// size against the split size, page numbers against the file's highest
// page.  Every walk (down, up, along right links) is bounded by the
// file's page count, and a right-link chain must rise in key order, so a
// damaged file ends in IX_DAMAGED, never in a loop.
//
// Choices this file makes where the format leaves them open:
//   - When a node becomes empty its entry in the parent is found by the
//     child page number: a floor search with the removed entry first (the
//     entry the separator was made from), then, when the entry found does
//     not name the node, every entry of the parent.
//   - IXADD answers the leaf page and position where the new entry lies
//     after any splits, so that a caller can build its pointer from them.
//     A scan's cursor is the leaf page and the byte position of the entry
//     among the leaf's entries; what a caller keeps of it is its own.
//   - The pages a split will need (one per full node on the way up, two
//     for the root) are allocated before any node is changed; when an
//     allocation fails the tree is left as it was and the pages already
//     taken stay in the index's chain, unused.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qn/bytes.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/index_node.h"
#include "qn/dbfile/page.h"

namespace qn::dbfile {

namespace ix = ixnode;

namespace {

// Bytes of the typed part at the start of a key of type `type` and
// length k; the bytes after it are compared as unsigned bytes.
uint32_t typed_head(int type, uint32_t k) {
  switch (type) {
    case 1: return k / 4 * 4;
    case 2: return k >= 4 ? 4 : 0;
    case 3:
    case 4:
    case 5: return k >= 8 ? 8 : 0;
    default: return 0;
  }
}

// Reals by sign and bits: the bit pattern turned into an unsigned number
// that orders as the real does (negative ones below the positive ones).
uint32_t real_order(uint32_t u) { return (u & 0x80000000u) ? ~u : (u | 0x80000000u); }
uint64_t real_order(uint64_t u) { return (u >> 63) ? ~u : (u | (uint64_t(1) << 63)); }

template <typename T>
int three_way(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The order of keys of one type and length: the typed head is worked
// out once for the many comparisons of a search.
struct KeyOrder {
  int16_t type;
  uint32_t head;
  KeyOrder(int16_t t, int16_t k) : type(t), head(typed_head(t, k > 0 ? uint32_t(k) : 0)) {}

  // <0, 0 or >0 as a orders below, with or above b over `length` bytes.
  int compare(const uint8_t* a, const uint8_t* b, uint32_t length) const {
    uint32_t from = 0;
    if (type == 1) {
      const uint32_t n = std::min(length, head) / 4;
      for (uint32_t i = 0; i < n; ++i) {
        const int c = three_way(ld<int32_t>(a + 4 * i), ld<int32_t>(b + 4 * i));
        if (c != 0) return c;
      }
      from = 4 * n;
    } else if (head > 0 && length >= head) {
      int c;
      if (head == 4) {
        c = three_way(real_order(ld<uint32_t>(a)), real_order(ld<uint32_t>(b)));
        from = 4;
      } else {
        uint64_t x = ld<uint64_t>(a), y = ld<uint64_t>(b);
        if (type == 5) {
          // By value: 0 and -0 are one value; the bytes from the start then
          // tell them apart.
          if ((x << 1) == 0) x = 0;
          if ((y << 1) == 0) y = 0;
        }
        c = three_way(real_order(x), real_order(y));
        from = type == 5 ? 0 : 8;
      }
      if (c != 0) return c;
    }
    for (uint32_t i = from; i < length; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
};

bool valid_type(int32_t type) { return type >= 0 && type <= ix::LAST_KEY_TYPE; }
bool valid_key_bytes(int32_t k) { return k >= 1 && k <= ix::MAX_KEY_BYTES; }

// The shape of a node, read from its header and checked.
struct Shape {
  uint16_t type = 0, k = 0, e = 0, m = 0, split = 0, used = 0;
  bool leaf = false;
};

bool shape_of(const uint8_t* n, Shape* s) {
  s->type = ix::KEY_TYPE.get(n);
  s->k = ix::KEY_BYTES.get(n);
  s->e = ix::ENTRY_BYTES.get(n);
  s->m = ix::CAPACITY.get(n);
  s->split = ix::SPLIT_ABOVE.get(n);
  s->used = ix::USED.get(n);
  if (!valid_type(s->type) || !valid_key_bytes(s->k)) return false;
  if (s->e == ix::leaf_entry_bytes(s->k)) {
    s->leaf = true;
  } else if (s->e == ix::inner_entry_bytes(s->k)) {
    s->leaf = false;
  } else {
    return false;
  }
  if (s->m != ix::capacity_of(s->e) || s->split != uint32_t(s->m - 1) * s->e) return false;
  return s->used % s->e == 0 && s->used <= s->split;
}

// A page's status as a result: the store's statuses that could be taken
// for one of the results of this file become IX_PAGE_FAILED.
int32_t failed(int32_t status) {
  return (status >= IX_INVALID && status <= IX_PAGE_FAILED) ? IX_PAGE_FAILED : status;
}

// Loads a page that the caller or a node names; nullptr and *rc set when
// it is no page of the file or cannot be had.
uint8_t* fetch(IndexPages& pages, int32_t page, int32_t* rc) {
  if (page < 1 || page > LAST_PAGE || page > pages.highest_page()) {
    *rc = IX_DAMAGED;
    return nullptr;
  }
  int32_t status = 0;
  uint8_t* b = pages.load(page, &status);
  if (b == nullptr) *rc = failed(status == 0 ? IX_PAGE_FAILED : status);
  return b;
}

uint8_t* entry_at(uint8_t* n, int32_t position) { return n + ix::HEADER_BYTES + position; }
const uint8_t* entry_at(const uint8_t* n, int32_t position) {
  return n + ix::HEADER_BYTES + position;
}
int32_t value_at(const uint8_t* n, int32_t position, uint32_t k) {
  return ld<int32_t>(entry_at(n, position) + k);
}
int32_t child_at(const uint8_t* n, int32_t position, uint32_t k) {
  return ld<uint16_t>(entry_at(n, position) + k + ix::VALUE_BYTES);
}

// The tree one call works on.
struct Tree {
  IndexPages& pages;
  int32_t root;
  uint16_t type;
  uint16_t k;
  uint32_t full() const { return uint32_t(k) + ix::VALUE_BYTES; }  // key and value
};

// Checks a node's bytes: the root's marker or another node's, the tree's
// key type and K, a consistent header.
uint8_t* checked_node(const Tree& t, uint8_t* n, bool root, Shape* s, int32_t* rc) {
  if (ix::MARKER.get(n) != (root ? ix::ROOT_NODE : ix::INNER_OR_LEAF) || !shape_of(n, s) ||
      s->type != t.type || s->k != t.k) {
    *rc = IX_DAMAGED;
    return nullptr;
  }
  return n;
}

// Loads a node of the tree and checks it.
uint8_t* node(Tree& t, int32_t page, bool root, Shape* s, int32_t* rc) {
  uint8_t* n = fetch(t.pages, page, rc);
  if (n == nullptr) return nullptr;
  return checked_node(t, n, root, s, rc);
}

// Formats bytes 0-3969 of a page as a root node holding the low-key entry
// (value 0): a leaf when child is 0, else an inner node over child.
void init_node(uint8_t* n, uint16_t type, uint16_t k, int32_t child) {
  std::memset(n, 0, ix::NODE_BYTES);
  const uint16_t e = child != 0 ? ix::inner_entry_bytes(k) : ix::leaf_entry_bytes(k);
  const uint16_t m = ix::capacity_of(e);
  ix::MARKER.set(n, ix::ROOT_NODE);
  ix::KEY_TYPE.set(n, type);
  ix::KEY_BYTES.set(n, k);
  ix::ENTRY_BYTES.set(n, e);
  ix::CAPACITY.set(n, m);
  ix::SPLIT_ABOVE.set(n, uint16_t((m - 1) * e));
  ix::USED.set(n, e);
  ix_low_key(int16_t(type), int16_t(k), entry_at(n, 0));
  if (child != 0) st<uint16_t>(entry_at(n, 0) + k + ix::VALUE_BYTES, uint16_t(child));
}

struct Place {
  int32_t page = 0;
  int32_t position = -1;
};

// IXBSRCH: binary search of a node's entries over `length` bytes.  Floor
// mode gives the last entry not above the key, ceiling mode the first not
// below it (-1: none); an equal entry ends the search and answers true.
// The search runs over entry numbers (the byte position is the number
// times E), so that no step divides; the entries it compares are the
// same as halving the byte range would give.
template <typename Compare>
bool binary_search(const uint8_t* n, const Shape& s, Compare compare, bool ceiling, int32_t* position) {
  const int32_t e = s.e;
  int32_t low = 0, high = int32_t(s.used) / e - 1;
  *position = -1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t at = mid * e;
    const int c = compare(entry_at(n, at));
    if (c == 0) {
      *position = at;
      return true;
    }
    if (c > 0) {
      if (!ceiling) *position = at;
      low = mid + 1;
    } else {
      if (ceiling) *position = at;
      high = mid - 1;
    }
  }
  return false;
}

bool IXBSRCH(const uint8_t* n, const Shape& s, const uint8_t* key, uint32_t length, bool ceiling,
             int32_t* position) {
  const KeyOrder order(s.type, s.k);
  if (order.type == 1 && order.head == 4 && length == 8) {
    // One integer and the four bytes after it (an entry's value): the
    // search of an integer field's index.  Bytes in turn order as the
    // bytes swapped into one number.
    constexpr uint32_t kInteger = sizeof(int32_t);
    const int32_t want = ld<int32_t>(key);
    const uint32_t then = __builtin_bswap32(ld<uint32_t>(key + kInteger));
    return binary_search(
        n, s,
        [want, then](const uint8_t* entry) {
          const int c = three_way(want, ld<int32_t>(entry));
          return c != 0 ? c : three_way(then, __builtin_bswap32(ld<uint32_t>(entry + kInteger)));
        },
        ceiling, position);
  }
  return binary_search(
      n, s, [&order, key, length](const uint8_t* entry) { return order.compare(key, entry, length); }, ceiling,
      position);
}

// IXSRCH, and the descent of IXFIND: from the root down to the leaf where
// the key has its place, repairing parent words on the way; in the leaf a
// floor search (IXSRCH) or a ceiling search (IXFIND).  `root_bytes`, when
// not null, are the root's bytes as the page last loaded, so the root is
// not looked up again; the leaf's bytes and shape are answered in
// *leaf_bytes and *leaf_shape when asked for (valid until the next load).
int32_t descend(Tree& t, const uint8_t* key, uint32_t length, bool ceiling, int32_t* leaf,
                int32_t* position, bool* found, uint8_t* root_bytes = nullptr,
                uint8_t** leaf_bytes = nullptr, Shape* leaf_shape = nullptr) {
  int32_t page = t.root, previous = 0;
  const int32_t limit = t.pages.highest_page();
  for (int32_t depth = 0; depth <= limit; ++depth) {
    Shape s;
    int32_t rc;
    uint8_t* n = depth == 0 && root_bytes != nullptr ? checked_node(t, root_bytes, true, &s, &rc)
                                                     : node(t, page, depth == 0, &s, &rc);
    if (n == nullptr) return rc;
    if (ix::PARENT.get(n) != previous && t.pages.repairs(page)) {
      n = t.pages.repairable(page, n);
      ix::PARENT.set(n, uint16_t(previous));
      t.pages.mark_repaired(page);
    }
    if (s.leaf) {
      *leaf = page;
      *found = IXBSRCH(n, s, key, length, ceiling, position);
      if (leaf_bytes != nullptr) *leaf_bytes = n;
      if (leaf_shape != nullptr) *leaf_shape = s;
      return IX_DONE;
    }
    int32_t at;
    IXBSRCH(n, s, key, length, false, &at);
    // An inner node's first entry is its own first key: nothing that was
    // led here orders below it.
    if (at < 0) return IX_DAMAGED;
    const int32_t child = child_at(n, at, s.k);
    if (child == page) return IX_DAMAGED;
    previous = page;
    page = child;
  }
  return IX_DAMAGED;
}

int32_t IXSRCH(Tree& t, const uint8_t* key, uint32_t length, bool* found, int32_t* position,
               int32_t* leaf) {
  return descend(t, key, length, false, leaf, position, found);
}

// IXSKIP: from page `start` along the right links to the first leaf that
// holds entries (0: none).  With `relink` the right link of `from` is set
// to it when it is not `start`.  The leaf reached must order above the
// last entry of `from`: a chain that turns back is damaged.
int32_t IXSKIP(Tree& t, int32_t from, int32_t start, bool relink, int32_t* reached) {
  uint8_t last[ix::ENTRY_AREA_BYTES];
  bool have_last = false;
  {
    Shape s;
    int32_t rc;
    const uint8_t* n = node(t, from, from == t.root, &s, &rc);
    if (n == nullptr) return rc;
    if (s.used > 0) {
      std::memcpy(last, entry_at(n, s.used - s.e), t.full());
      have_last = true;
    }
  }
  int32_t page = start;
  const int32_t limit = t.pages.highest_page();
  for (int32_t steps = 0; page != 0; ++steps) {
    if (steps >= limit) return IX_DAMAGED;
    Shape s;
    int32_t rc;
    const uint8_t* n = node(t, page, false, &s, &rc);
    if (n == nullptr) return rc;
    if (!s.leaf) return IX_DAMAGED;
    if (s.used > 0) {
      if (have_last && ix_compare(entry_at(n, 0), last, t.full(), t.type, t.k) <= 0) {
        return IX_DAMAGED;
      }
      break;
    }
    page = ix::RIGHT.get(n);
  }
  *reached = page;
  if (page != start && relink) {
    int32_t rc;
    uint8_t* n = fetch(t.pages, from, &rc);
    if (n == nullptr) return rc;
    ix::RIGHT.set(n, uint16_t(page));
    t.pages.mark_changed(from);
  }
  return IX_DONE;
}

// IXFIND: the ceiling of the key over `length` bytes (the first entry not
// below it, in this leaf or, past its end, in the next leaf with entries)
// and the floor (the entry before the ceiling, when it lies in the same
// walk).  The ceiling entry is copied to `entry` (zeros when none).
// `root_bytes` as for descend.
int32_t IXFIND(Tree& t, bool create, const uint8_t* key, uint32_t length, bool* found,
               Place* ceiling, Place* floor, int32_t* floor_value, uint8_t* entry,
               uint8_t* root_bytes = nullptr) {
  int32_t leaf, at;
  Shape s;
  uint8_t* n = nullptr;
  int32_t rc = descend(t, key, length, true, &leaf, &at, found, root_bytes, &n, &s);
  if (rc != IX_DONE) return rc;
  // The leaf is the page descend loaded last: its bytes are still valid.
  *floor = Place{};
  *floor_value = 0;
  if (at >= 0) {
    *ceiling = Place{leaf, at};
    if (at >= s.e) {
      *floor = Place{leaf, at - s.e};
      *floor_value = value_at(n, at - s.e, s.k);
    }
    std::memcpy(entry, entry_at(n, at), ix::leaf_entry_bytes(t.k));
    return IX_DONE;
  } else {
    // Every entry of the leaf is below the key.
    if (s.used > 0) {
      *floor = Place{leaf, s.used - s.e};
      *floor_value = value_at(n, s.used - s.e, s.k);
    }
    int32_t next = 0;
    rc = IXSKIP(t, leaf, ix::RIGHT.get(n), create, &next);
    if (rc != IX_DONE) return rc;
    *ceiling = next != 0 ? Place{next, 0} : Place{};
  }
  std::memset(entry, 0, ix::leaf_entry_bytes(t.k));
  if (ceiling->page != 0) {
    const uint8_t* c = fetch(t.pages, ceiling->page, &rc);
    if (c == nullptr) return rc;
    std::memcpy(entry, entry_at(c, ceiling->position), ix::leaf_entry_bytes(t.k));
  }
  return IX_DONE;
}

// Counts the pages that inserting one entry into `page` will take: one
// for each full node from there up, two when the root splits.  Nothing is
// changed.
int32_t pages_for_insert(Tree& t, int32_t page, int32_t* need) {
  *need = 0;
  const int32_t limit = t.pages.highest_page();
  for (int32_t level = 0; level <= limit; ++level) {
    Shape s;
    int32_t rc;
    const uint8_t* n = node(t, page, page == t.root, &s, &rc);
    if (n == nullptr) return rc;
    if (level > 0 && s.leaf) return IX_DAMAGED;
    if (s.used + s.e <= s.split) return IX_DONE;
    if (page == t.root) {
      *need += 2;
      return IX_DONE;
    }
    *need += 1;
    const int32_t parent = ix::PARENT.get(n);
    if (parent == 0 || parent == page) return IX_DAMAGED;
    page = parent;
  }
  return IX_DAMAGED;
}

// IXSPLIT: node P holds M entries.  P keeps H = M / 2 of them, a new right
// neighbour N1 takes the rest; a root first moves whole into a new page N2,
// which then plays P's part, and becomes an inner root over it, so that
// the root keeps its page number.  Answers the separator for the parent
// (N1's first key and value, child N1) and the parent's page, and moves
// *placed along when the entry it names moved.
int32_t IXSPLIT(Tree& t, int32_t p_page, const std::vector<int32_t>& fresh, size_t* next_fresh,
                uint8_t* separator, int32_t* parent, Place* placed, std::vector<int32_t>* changed) {
  if (*next_fresh + (p_page == t.root ? 2 : 1) > fresh.size()) return IX_DAMAGED;
  Shape s;
  int32_t rc;
  uint8_t* p = node(t, p_page, p_page == t.root, &s, &rc);
  if (p == nullptr) return rc;
  if (s.used != s.split) return IX_DAMAGED;
  t.pages.pin(p_page);
  const int32_t e = s.e, m = s.m, h = m / 2;
  const uint16_t old_right = ix::RIGHT.get(p);
  const int32_t n1 = fresh[(*next_fresh)++];
  ix::MARKER.set(p, ix::INNER_OR_LEAF);
  ix::RIGHT.set(p, uint16_t(n1));
  ix::USED.set(p, uint16_t(h * e));
  t.pages.mark_changed(p_page);

  int32_t role = p_page;
  uint8_t* r = p;
  if (p_page == t.root) {
    ix::PARENT.set(p, uint16_t(t.root));
    const int32_t n2 = fresh[(*next_fresh)++];
    uint8_t* b2 = fetch(t.pages, n2, &rc);  // the root stays in the pool: it is pinned
    if (b2 == nullptr) {
      t.pages.unpin(p_page);
      return rc;
    }
    std::memcpy(b2, p, ix::NODE_BYTES);
    t.pages.mark_changed(n2);
    init_node(p, t.type, t.k, n2);
    t.pages.mark_changed(p_page);
    t.pages.unpin(p_page);
    t.pages.pin(n2);
    role = n2;
    r = b2;
    if (placed->page == p_page) placed->page = n2;
  }

  uint8_t* b1 = fetch(t.pages, n1, &rc);  // `r` stays valid: its page is pinned
  if (b1 == nullptr) {
    t.pages.unpin(role);
    return rc;
  }
  std::memcpy(b1, r, ix::HEADER_BYTES);
  ix::RIGHT.set(b1, old_right);
  ix::USED.set(b1, uint16_t((m - h) * e));
  std::memcpy(entry_at(b1, 0), entry_at(r, h * e), size_t(m - h) * e);
  std::memset(entry_at(b1, (m - h) * e), 0, ix::ENTRY_AREA_BYTES - size_t(m - h) * e);
  t.pages.mark_changed(n1);
  std::memset(entry_at(r, h * e), 0, size_t(m - h) * e);
  t.pages.mark_changed(role);
  *parent = ix::PARENT.get(r);
  t.pages.unpin(role);

  if (placed->page == role && placed->position >= h * e) {
    *placed = Place{n1, placed->position - h * e};
  }
  std::memset(separator, 0, ix::inner_entry_bytes(t.k));
  std::memcpy(separator, entry_at(b1, 0), t.full());
  st<uint16_t>(separator + t.full(), uint16_t(n1));
  changed->insert(changed->end(), {*parent, role, n1});
  return IX_DONE;
}

// IXINSE: puts `entry` after `position` of node `page` (-1: first),
// splitting the node, and its parents in turn, when it overflows.
// *placed tells where the entry lies at the end.
int32_t IXINSE(Tree& t, int32_t page, int32_t position, const uint8_t* entry, int32_t* last_page,
               int32_t* reusable, Place* placed) {
  int32_t need = 0;
  int32_t rc = pages_for_insert(t, page, &need);
  if (rc != IX_DONE) return rc;
  std::vector<int32_t> fresh;
  for (int32_t i = 0; i < need; ++i) {
    int32_t p = 0;
    rc = IXPAGE(t.pages, last_page, reusable, &p);
    if (rc != IX_DONE) return rc;
    fresh.push_back(p);
  }
  size_t next_fresh = 0;
  std::vector<int32_t> changed;

  uint8_t carry[ix::ENTRY_AREA_BYTES] = {};
  std::memcpy(carry, entry, ix::leaf_entry_bytes(t.k));
  const int32_t limit = t.pages.highest_page();
  bool done = false;
  for (int32_t level = 0; level <= limit && !done; ++level) {
    Shape s;
    uint8_t* n = node(t, page, page == t.root, &s, &rc);
    if (n == nullptr) return rc;
    if (level > 0) {
      if (s.leaf) return IX_DAMAGED;
      IXBSRCH(n, s, carry, t.full(), false, &position);
    }
    if (position < -1 || position >= int32_t(s.used) || (position >= 0 && position % s.e != 0)) {
      return IX_DAMAGED;
    }
    const int32_t at = position < 0 ? 0 : position + s.e;
    std::memmove(entry_at(n, at + s.e), entry_at(n, at), size_t(s.used - at));
    std::memcpy(entry_at(n, at), carry, s.e);
    t.pages.mark_changed(page);
    if (level == 0) *placed = Place{page, at};
    if (s.used + s.e <= s.split) {
      ix::USED.set(n, uint16_t(s.used + s.e));
      done = true;
      break;
    }
    // Full: the header still counts M - 1 entries, the bytes hold M.
    int32_t parent = 0;
    rc = IXSPLIT(t, page, fresh, &next_fresh, carry, &parent, placed, &changed);
    if (rc != IX_DONE) return rc;
    page = parent;
  }
  if (!done) return IX_DAMAGED;
  if (!changed.empty() && t.pages.write_through()) {
    // Each split's parent, node and new neighbour, the highest split first.
    for (size_t g = changed.size(); g >= 3; g -= 3) {
      for (size_t i = g - 3; i < g; ++i) {
        const int32_t status = t.pages.write_back(changed[i]);
        if (status != 0) return failed(status);
      }
    }
  }
  return IX_DONE;
}

// IXREMV: removes the entry at `position` of node `page` (mode 0), or
// carries up a first entry that the caller replaced (mode 1).  A node
// whose first entry changed gives its parent entry the new first key and
// value; a node that became empty leaves its parent.
int32_t IXREMV(Tree& t, int32_t page, int32_t position, int mode) {
  uint8_t hint[ix::ENTRY_AREA_BYTES];
  const int32_t limit = t.pages.highest_page();
  for (int32_t level = 0; level <= limit; ++level) {
    Shape s;
    int32_t rc;
    uint8_t* n = node(t, page, page == t.root, &s, &rc);
    if (n == nullptr) return rc;
    if (level > 0 && s.leaf) return IX_DAMAGED;
    if (position < 0 || position % s.e != 0 || position >= int32_t(s.used)) return IX_DAMAGED;
    uint32_t used = s.used;
    if (mode == 0) {
      std::memcpy(hint, entry_at(n, position), t.full());
      std::memmove(entry_at(n, position), entry_at(n, position + s.e),
                   size_t(used - position - s.e));
      std::memset(entry_at(n, used - s.e), 0, s.e);
      used -= s.e;
      ix::USED.set(n, uint16_t(used));
      t.pages.mark_changed(page);
    }
    const int32_t parent = ix::PARENT.get(n);
    if (parent == 0 || position != 0) return IX_DONE;
    if (parent == page) return IX_DAMAGED;
    const bool empty = used == 0;
    if (!empty) std::memcpy(hint, entry_at(n, 0), t.full());

    Shape ps;
    uint8_t* pn = node(t, parent, parent == t.root, &ps, &rc);
    if (pn == nullptr) return rc;
    if (ps.leaf) return IX_DAMAGED;
    int32_t q;
    IXBSRCH(pn, ps, hint, t.full(), false, &q);
    if (q < 0 || child_at(pn, q, t.k) != page) {
      q = -1;
      for (int32_t x = 0; x < int32_t(ps.used); x += ps.e) {
        if (child_at(pn, x, t.k) == page) {
          q = x;
          break;
        }
      }
    }
    if (q < 0) return IX_DAMAGED;
    if (!empty) {
      std::memcpy(entry_at(pn, q), hint, t.full());
      t.pages.mark_changed(parent);
      mode = 1;
    } else {
      mode = 0;
    }
    page = parent;
    position = q;
  }
  return IX_DAMAGED;
}

// A prefix length whose entries lie side by side in the order of the
// type: 0, K, or one that ends on the border of a typed element.
bool prefix_allowed(int type, uint32_t k, uint32_t length) {
  if (length > k) return false;
  if (length == 0 || length == k || length >= typed_head(type, k)) return true;
  return type == 1 && length % 4 == 0;
}

bool is_low_key(const uint8_t* key, int16_t type, int16_t k) {
  uint8_t low[ix::MAX_KEY_BYTES];
  ix_low_key(type, k, low);
  return std::memcmp(key, low, size_t(k)) == 0;
}

// Checks the arguments every operation on a tree takes and the root.
int32_t open_tree(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k) {
  if (key == nullptr || !valid_type(type) || !valid_key_bytes(k)) return IX_INVALID;
  const int32_t rc = IXCHECK(pages, root, type, k, true);
  if (rc == 1) return IX_DONE;
  return rc == 0 || rc == -1 ? IX_INVALID : rc;
}

}  // namespace

void ix_low_key(int16_t type, int16_t k, uint8_t* out) {
  if (k <= 0) return;
  std::memset(out, 0, size_t(k));
  const uint32_t head = typed_head(type, uint32_t(k));
  if (type == 1) {
    for (uint32_t i = 3; i < head; i += 4) out[i] = 0x80;  // INT32_MIN, element by element
  } else if (head > 0) {
    std::memset(out, 0xFF, head);  // the lowest real by sign and bits
  }
}

int ix_compare(const uint8_t* a, const uint8_t* b, uint32_t length, int16_t type, int16_t k) {
  return KeyOrder(type, k).compare(a, b, length);
}

namespace {

// IXCHECK, answering also the root's bytes in *bytes when it answers 1
// (the root is then the page last loaded; nullptr when it was formatted
// here).
int32_t check_root(IndexPages& pages, int32_t page, int16_t type, int16_t k, bool create,
                   uint8_t** bytes) {
  *bytes = nullptr;
  if (!valid_type(type) || k < 0 || k > int16_t(ix::MAX_KEY_BYTES)) return 0;
  if (page < 1 || page > LAST_PAGE || page > pages.highest_page()) return 0;
  int32_t rc;
  uint8_t* n = fetch(pages, page, &rc);
  if (n == nullptr) return rc;
  if (ix::MARKER.get(n) == ix::NEVER_FORMATTED) {
    if (!create) return -1;
    if (k == 0) return 0;
    rc = IXINIT(pages, page, type, k, 0);
    return rc == IX_DONE ? 1 : rc;
  }
  if (k != 0 && ix::KEY_BYTES.get(n) != uint16_t(k)) return 0;
  Shape s;
  if (ix::MARKER.get(n) == ix::ROOT_NODE && shape_of(n, &s) && s.type == uint16_t(type) &&
      s.used >= s.e) {
    *bytes = n;
    return 1;
  }
  return 0;
}

}  // namespace

int32_t IXCHECK(IndexPages& pages, int32_t page, int16_t type, int16_t k, bool create) {
  uint8_t* bytes;
  return check_root(pages, page, type, k, create, &bytes);
}

int32_t IXINIT(IndexPages& pages, int32_t page, int16_t type, int16_t k, int32_t child) {
  if (!valid_type(type) || !valid_key_bytes(k)) return IX_INVALID;
  if (child != 0 && (child < 1 || child > LAST_PAGE || child == page)) return IX_INVALID;
  int32_t rc;
  uint8_t* n = fetch(pages, page, &rc);
  if (n == nullptr) return rc;
  init_node(n, uint16_t(type), uint16_t(k), child);
  pages.mark_changed(page);
  return IX_DONE;
}

int32_t IXPAGE(IndexPages& pages, int32_t* last_page, int32_t* reusable, int32_t* page) {
  if (last_page == nullptr || reusable == nullptr || page == nullptr) return IX_INVALID;
  const int32_t owner = pages.owner();
  int32_t fresh = 0;
  if (*reusable != 0) {
    const int32_t head = *reusable;
    int32_t rc;
    const uint8_t* b = fetch(pages, head, &rc);
    if (b == nullptr) return rc;
    int32_t next = NEXT_PAGE.get(b);
    // A link to itself or out of the file ends the list of reusable pages.
    if (next == head || next > pages.highest_page()) next = 0;
    pages.forget(head);
    const int32_t status = pages.renew(head, *last_page, owner);
    if (status != 0) return failed(status);
    *reusable = next;
    fresh = head;
  } else {
    const int32_t status = pages.append(*last_page, owner, &fresh);
    if (status != 0) return failed(status);
  }
  int32_t rc;
  uint8_t* b = fetch(pages, fresh, &rc);
  if (b == nullptr) return rc;
  std::memset(b, 0, ix::NODE_BYTES);
  pages.mark_changed(fresh);
  *last_page = fresh;
  *page = fresh;
  return IX_DONE;
}

int32_t IXADD(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k,
              int32_t value, int32_t* leaf, int32_t* position, int32_t* last_page,
              int32_t* reusable) {
  if (leaf == nullptr || position == nullptr || last_page == nullptr || reusable == nullptr) {
    return IX_INVALID;
  }
  int32_t rc = open_tree(pages, root, key, type, k);
  if (rc != IX_DONE) return rc;
  Tree t{pages, root, uint16_t(type), uint16_t(k)};
  uint8_t entry[ix::ENTRY_AREA_BYTES] = {};
  std::memcpy(entry, key, size_t(k));
  st<int32_t>(entry + k, value);
  bool found = false;
  int32_t at = -1, leaf_page = 0;
  rc = IXSRCH(t, entry, t.full(), &found, &at, &leaf_page);
  if (rc != IX_DONE) return rc;
  if (found) return IX_DUPLICATE;
  Place placed;
  rc = IXINSE(t, leaf_page, at, entry, last_page, reusable, &placed);
  if (rc != IX_DONE) return rc;
  *leaf = placed.page;
  *position = placed.position;
  return IX_DONE;
}

int32_t IXDEL(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k,
              int32_t value) {
  int32_t rc = open_tree(pages, root, key, type, k);
  if (rc != IX_DONE) return rc;
  // The low-key entry holds the leftmost path together.
  if (value == 0 && is_low_key(key, type, k)) return IX_MISSING;
  Tree t{pages, root, uint16_t(type), uint16_t(k)};
  uint8_t entry[ix::ENTRY_AREA_BYTES] = {};
  std::memcpy(entry, key, size_t(k));
  st<int32_t>(entry + k, value);
  bool found = false;
  int32_t at = -1, leaf_page = 0;
  rc = IXSRCH(t, entry, t.full(), &found, &at, &leaf_page);
  if (rc != IX_DONE) return rc;
  if (!found) return IX_MISSING;
  return IXREMV(t, leaf_page, at, 0);
}

int32_t IXGET(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k,
              int32_t* value, int32_t* leaf, int32_t* position, bool create) {
  if (value == nullptr || leaf == nullptr || position == nullptr) return IX_INVALID;
  if (key == nullptr || !valid_type(type) || !valid_key_bytes(k)) return IX_INVALID;
  uint8_t* root_bytes;
  int32_t rc = check_root(pages, root, type, k, create, &root_bytes);
  if (rc == -1) {
    *value = 0;
    *leaf = 0;
    *position = -1;
    return IX_MISSING;
  }
  if (rc == 0) return IX_INVALID;
  if (rc != 1) return rc;
  Tree t{pages, root, uint16_t(type), uint16_t(k)};
  // The first entry of the key: the search value 0, or for the low key
  // the least value above the low-key entry's.
  // Only the key and value bytes take part in the search (the rest of
  // the area is never read, so it is not cleared).
  uint8_t search[ix::ENTRY_AREA_BYTES];
  std::memset(search, 0, ix::leaf_entry_bytes(uint32_t(k)));
  std::memcpy(search, key, size_t(k));
  st<int32_t>(search + k, is_low_key(key, type, k) ? IX_NO_VALUE : 0);
  bool found = false;
  Place ceiling, floor;
  int32_t floor_value = 0;
  uint8_t entry[ix::ENTRY_AREA_BYTES];
  rc = IXFIND(t, create, search, t.full(), &found, &ceiling, &floor, &floor_value, entry,
              root_bytes);
  if (rc != IX_DONE) return rc;
  *leaf = ceiling.page;
  *position = ceiling.position;
  if (ceiling.page != 0 && ix_compare(entry, key, uint32_t(k), type, k) == 0) {
    *value = ld<int32_t>(entry + k);
    return IX_DONE;
  }
  *value = IX_NO_VALUE;
  return IX_MISSING;
}

int32_t IXNEXT(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t length,
               int32_t* value, int32_t* second, int32_t* cursor_page, int32_t* cursor_position,
               bool create) {
  if (value == nullptr || second == nullptr || cursor_page == nullptr ||
      cursor_position == nullptr) {
    return IX_INVALID;
  }
  *value = 0;
  if (!valid_type(type) || length < 0 || length > int16_t(ix::MAX_KEY_BYTES) ||
      (length > 0 && key == nullptr)) {
    *second = 0;
    *cursor_page = 0;
    return IX_INVALID;
  }
  const uint32_t l = uint32_t(length);
  int32_t rc;

  if (*cursor_page == 0) {
    *second = 0;
    // Any key length passes here; the prefix is checked against the root's.
    uint8_t* r;
    rc = check_root(pages, root, type, 0, false, &r);
    if (rc == -1 && create && length > 0) rc = check_root(pages, root, type, length, true, &r);
    if (rc == -1) {
      *cursor_position = 0;
      return IX_MISSING;
    }
    if (rc == 0) return IX_INVALID;
    if (rc != 1) return rc;
    if (r == nullptr) r = fetch(pages, root, &rc);
    if (r == nullptr) return rc;
    const uint16_t k = ix::KEY_BYTES.get(r);
    if (!prefix_allowed(type, k, l)) return IX_INVALID;
    Tree t{pages, root, uint16_t(type), k};
    // The prefix completed by the low key's bytes: the least key with it.
    // Only the key and value bytes take part in the search (the rest of
    // the area is never read, so it is not cleared).
    uint8_t search[ix::ENTRY_AREA_BYTES];
    std::memset(search, 0, ix::leaf_entry_bytes(k));
    ix_low_key(type, int16_t(k), search);
    if (l > 0) std::memcpy(search, key, l);
    st<int32_t>(search + k, is_low_key(search, type, int16_t(k)) ? IX_NO_VALUE : 0);
    bool found = false;
    Place ceiling, floor;
    int32_t floor_value = 0;
    uint8_t entry[ix::ENTRY_AREA_BYTES];
    rc = IXFIND(t, create, search, t.full(), &found, &ceiling, &floor, &floor_value, entry, r);
    if (rc != IX_DONE) return rc;
    if (ceiling.page != 0) *value = ld<int32_t>(entry + k);
    if (ceiling.page != 0 && (l == 0 || std::memcmp(entry, key, l) == 0)) {
      *second = *value;
      *cursor_page = ceiling.page;
      *cursor_position = ceiling.position;
      return IX_DONE;
    }
    *second = floor_value;
    return IX_MISSING;
  }

  // A later call: the entry after the cursor.
  const int32_t page = *cursor_page;
  *cursor_page = 0;
  *second = 1;
  const uint8_t* n = fetch(pages, page, &rc);
  if (n == nullptr) return rc;
  Shape s;
  const uint16_t marker = ix::MARKER.get(n);
  if ((marker != ix::ROOT_NODE && marker != ix::INNER_OR_LEAF) || !shape_of(n, &s) || !s.leaf ||
      s.type != uint16_t(type)) {
    return IX_DAMAGED;
  }
  int32_t at = *cursor_position;
  if (at < 0 || at % s.e != 0) return IX_DAMAGED;
  *second = 0;
  if (!prefix_allowed(type, s.k, l)) return IX_INVALID;
  at += s.e;
  int32_t here = page;
  if (at >= int32_t(s.used)) {
    Tree t{pages, root, uint16_t(type), s.k};
    int32_t next = 0;
    rc = IXSKIP(t, page, ix::RIGHT.get(n), create, &next);
    if (rc != IX_DONE) {
      *second = 1;
      return rc;
    }
    if (next == 0) return IX_MISSING;
    n = fetch(pages, next, &rc);
    if (n == nullptr) return rc;
    here = next;
    at = 0;
  }
  const uint8_t* e = entry_at(n, at);
  if (l == 0 || std::memcmp(e, key, l) == 0) {
    *value = *second = ld<int32_t>(e + s.k);
    *cursor_page = here;
    *cursor_position = at;
    return IX_DONE;
  }
  return IX_MISSING;
}

}  // namespace qn::dbfile
