// Index pages: the nodes of the B-tree of an indexed field.  An index page
// is a database page (qn/dbfile/page.h; its trailer from byte 3976 is left
// as the page layer keeps it) whose bytes 0-3969 hold one node.  The
// routines that read and write nodes are in qn/dbfile/btree.h; the node is
// drawn as it lies on disk at the top of localdb/dbfile/src/btree.cpp.
//
//   0-1    marker: ROOT_NODE, INNER_OR_LEAF (any node but the root),
//          NEVER_FORMATTED (0xDDDD: the page layer's fill)
//   2-3    key type (0-6, the storage type of the indexed field)
//   4-5    parent node's page number (0 for the root)
//   6-7    next node of the same level to the right (0: the last)
//   8-9    key length K
//   10-11  entry size E: K + 4 (leaf) or K + 8 (inner), rounded up to 4
//   12-13  capacity M = 3950 / E
//   14-15  (M - 1) x E: a node whose entries pass this size is split
//   16-17  bytes used by entries (number of entries x E)
//   18-19  0
//   20-3969 entries, E bytes each, ascending
//
// Entry (offsets within the entry): key at 0 (K bytes), value at K (4
// bytes: an instance pointer), and in an inner node the child's page
// number at K + 4 (16 bits) followed by a 0 word; zeros up to E.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::dbfile::ixnode {

inline constexpr At<uint16_t> MARKER{0};
inline constexpr At<uint16_t> KEY_TYPE{2};
inline constexpr At<uint16_t> PARENT{4};
inline constexpr At<uint16_t> RIGHT{6};
inline constexpr At<uint16_t> KEY_BYTES{8};
inline constexpr At<uint16_t> ENTRY_BYTES{10};
inline constexpr At<uint16_t> CAPACITY{12};
inline constexpr At<uint16_t> SPLIT_ABOVE{14};
inline constexpr At<uint16_t> USED{16};
inline constexpr At<uint16_t> SPARE{18};

inline constexpr uint32_t HEADER_BYTES = 20;
inline constexpr uint32_t ENTRY_AREA_BYTES = 3950;
// Bytes 0-3969: the part of the page that the node owns.
inline constexpr uint32_t NODE_BYTES = HEADER_BYTES + ENTRY_AREA_BYTES;

inline constexpr uint16_t ROOT_NODE = 0xFF00;
inline constexpr uint16_t INNER_OR_LEAF = 0xFF01;
inline constexpr uint16_t NEVER_FORMATTED = 0xDDDD;

// Bytes of an entry's value, and the inner entry's child word after it.
inline constexpr uint32_t VALUE_BYTES = 4;
inline constexpr uint32_t CHILD_BYTES = 4;

// The highest key type.
inline constexpr uint16_t LAST_KEY_TYPE = 6;
// The longest key: an inner node must hold at least three entries, or a
// root split would leave a root that must split again at once.
inline constexpr uint16_t MAX_KEY_BYTES = 1308;

constexpr uint32_t round4(uint32_t n) { return (n + 3) / 4 * 4; }
constexpr uint16_t leaf_entry_bytes(uint32_t k) { return uint16_t(round4(k + VALUE_BYTES)); }
constexpr uint16_t inner_entry_bytes(uint32_t k) {
  return uint16_t(round4(k + VALUE_BYTES + CHILD_BYTES));
}
// A node is a leaf when its entries have no room for a child word.
constexpr bool is_leaf(uint32_t e, uint32_t k) { return e - k < VALUE_BYTES + CHILD_BYTES; }
constexpr uint16_t capacity_of(uint32_t e) { return uint16_t(ENTRY_AREA_BYTES / e); }

static_assert(capacity_of(inner_entry_bytes(MAX_KEY_BYTES)) == 3);
static_assert(capacity_of(inner_entry_bytes(MAX_KEY_BYTES + 1)) == 2);
static_assert(capacity_of(leaf_entry_bytes(12)) == 246 && capacity_of(inner_entry_bytes(12)) == 197);

}  // namespace qn::dbfile::ixnode
