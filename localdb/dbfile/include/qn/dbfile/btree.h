// The B-tree index of an indexed field: search, ordered and prefix scans,
// insertion with splits, deletion and the allocation of index pages.  The
// node format is qn/dbfile/index_node.h.
//
// The routines keep no state between calls.  Every call gets the pages it
// works on through an IndexPages (below): the local engine's page pool and
// the engine side's page cache each bring their own, and tests bring one
// held in memory (qn/dbfile/index_memory.h).
//
// Keys are ordered by the key type (the field's storage type):
//   0, 6  bytes, unsigned
//   1     32-bit signed integers, element by element, then bytes
//   2     the first 4 bytes as a single-precision real by sign and bits
//         (negative reals descending below the positive ones), then bytes
//   3, 4  the first 8 bytes as a double-precision real by sign and bits,
//         then bytes
//   5     the first 8 bytes as a double-precision real by value (0 and -0
//         equal), then the bytes from the start
// The typed part covers the key only; the 4 bytes of the value are always
// compared as unsigned bytes, so entries of one key are ordered by their
// value's bytes (page low byte first).
//
// Results: the IX_ values below.
#pragma once
#include <cstdint>

namespace qn::dbfile {

// Results of the routines below.
inline constexpr int32_t IX_INVALID = 0;    // not a valid root for this call
inline constexpr int32_t IX_DONE = 1;       // done, or an entry was found or read
inline constexpr int32_t IX_DUPLICATE = 2;  // IXADD: the key and value are present
inline constexpr int32_t IX_MISSING = 3;    // no such entry; a scan has ended
inline constexpr int32_t IX_DAMAGED = 4;    // a node breaks its format
inline constexpr int32_t IX_PAGE_FAILED = 5;  // a page failed with a status below 6
// Any other result is the page store's own status for a page that could
// not be read, written or allocated.

// What the index code needs of a page store.  Page numbers are those of
// the file that holds the tree.
class IndexPages {
 public:
  virtual ~IndexPages() = default;
  // The highest page of the file: every page number read from a node is
  // checked against it, and it bounds every walk along links.
  virtual int32_t highest_page() = 0;
  // Makes page `page` current and answers its 4096 bytes, or nullptr with
  // *status set (not 0) when the page cannot be had.  The bytes stay
  // valid until the next call that loads or allocates a page, or, for a
  // pinned page, until it is unpinned.
  virtual uint8_t* load(int32_t page, int32_t* status) = 0;
  // Marks a page that is in the pool (the current one or a pinned one) as
  // changed.
  virtual void mark_changed(int32_t page) = 0;
  // Marks a page in the pool whose parent word a descent has just put
  // right: a change that nothing else relies on (every descent puts the
  // word right again), which a store may write at its next write-back of
  // everything rather than whenever the page leaves the pool.
  virtual void mark_repaired(int32_t page) { mark_changed(page); }
  // The bytes of loaded page `page` (`bytes`, as load answered them) where
  // a repair may be written: a copy of the pool's own when the pool only
  // borrowed them (qn/dbfile/pool.h), so that a repair that is never
  // written leaves what was lent as the disk holds it.
  virtual uint8_t* repairable(int32_t page, uint8_t* bytes) { return bytes; }
  // Whether a descent repairs the parent word of loaded page `page` at
  // all.  Not where the pool only borrowed the page for a reader: such a
  // repair is never written and nothing a reader does reads the word,
  // while making it costs a copy of the whole page at every descent.
  virtual bool repairs(int32_t page) { return true; }
  // Keeps a loaded page in the pool while other pages are allocated.
  virtual void pin(int32_t page) = 0;
  virtual void unpin(int32_t page) = 0;
  // Appends a new page to the file, chained after `previous` (0: none;
  // when there is one, its owner byte and cipher mark go to the new page),
  // owned by `owner`; the new page is formatted as a new database page,
  // current and changed.  0 and *page set, or a status.
  virtual int32_t append(int32_t previous, int32_t owner, int32_t* page) = 0;
  // Creates page `page` of the file again under its own number, as
  // append does for a new one.  0 or a status.
  virtual int32_t renew(int32_t page, int32_t previous, int32_t owner) = 0;
  // Drops the pool slot that holds page `page` (its content is not
  // written).
  virtual void forget(int32_t page) = 0;
  // True when the file's code word is not blank: the pages a split
  // changed are then written back at once.
  virtual bool write_through() = 0;
  // Writes page `page` back now when it is changed.  0 or a status.
  virtual int32_t write_back(int32_t page) = 0;
  // The owner recorded for a new index page (FILSTS byte 12).
  virtual int32_t owner() = 0;
};

// IXCHECK: 1 when `page` is a valid root of key type `type` (and key
// length k, unless k is 0); 0 when it is not; -1 when it was never
// formatted and `create` is clear.  With `create` set a never-formatted
// page becomes an empty root leaf (its low-key entry only) and answers 1.
// A page that cannot be loaded answers the store's status.
int32_t IXCHECK(IndexPages& pages, int32_t page, int16_t type, int16_t k, bool create);

// IXINIT: formats page `page` as a root node of key type `type` and key
// length k holding the low-key entry: a leaf when `child` is 0, else an
// inner node whose entry points to `child`.
int32_t IXINIT(IndexPages& pages, int32_t page, int16_t type, int16_t k, int32_t child);

// IXPAGE: allocates an index page: the head of the reusable pages when
// there is one (*reusable moves on along its chain link), else a page
// appended to the file.  The page is chained after *last_page (when not
// 0), owned by the store's owner, its bytes 0-3969 cleared; *last_page and
// *page take its number.
int32_t IXPAGE(IndexPages& pages, int32_t* last_page, int32_t* reusable, int32_t* page);

// IXADD: inserts (key, value) into the tree whose root is `root`.
// *leaf and *position (a byte offset among the leaf's entries) tell where
// the new entry now lies.  Splits take their pages through IXPAGE with
// *last_page and *reusable; every page a split needs is taken before any
// node changes, so a failed allocation leaves the tree as it was.
int32_t IXADD(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k,
              int32_t value, int32_t* leaf, int32_t* position, int32_t* last_page,
              int32_t* reusable);

// IXDEL: deletes the entry (key, value).  IX_MISSING when there is none;
// the low-key entry that starts every tree is never deleted.
int32_t IXDEL(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k,
              int32_t value);

// IXGET: the value of the first entry whose key equals the key (IX_DONE),
// with its leaf page and position.  IX_MISSING when there is none: *value
// is then 256 x 65536 (no instance), *leaf and *position name the next
// entry above the key (0 and -1: none); for a never-formatted root without
// `create`, *value and *leaf are 0 and *position -1.
int32_t IXGET(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t k,
              int32_t* value, int32_t* leaf, int32_t* position, bool create);

// The value IXGET leaves when it finds nothing.
inline constexpr int32_t IX_NO_VALUE = 256 * 65536;

// IXNEXT: ordered scan of the entries whose first `length` key bytes equal
// the first `length` bytes of `key` (length 0: every entry from the lowest;
// length K: one key).  A cursor page of 0 starts a scan at the first such
// entry; each later call moves the cursor to the next entry.  When an
// entry is read (IX_DONE) *value and *second take its value and the cursor
// names it.  When there is none (IX_MISSING) the cursor page becomes 0;
// on the first call *value is then the value of the next entry above the
// wanted ones (0: none) and *second that of the entry before it, on later
// calls both are 0.  A cursor that does not name a leaf ends the scan with
// *second 1 (IX_DAMAGED).  The length must be 0, K, or end on the border
// of a typed part of the key (a multiple of 4 for type 1; at least 4 for
// type 2 and 8 for types 3-5): the entries with one prefix then lie side
// by side.  Other lengths answer IX_INVALID.
int32_t IXNEXT(IndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t length,
               int32_t* value, int32_t* second, int32_t* cursor_page, int32_t* cursor_position,
               bool create);

// The key that orders below or equal to every key of its type and length,
// into k bytes: the smallest value of each typed element, zeros after.
void ix_low_key(int16_t type, int16_t k, uint8_t* out);

// Compares two keys (or keys with their values) over `length` bytes in
// the order of key type `type` for key length k: below 0, 0, above 0.
int ix_compare(const uint8_t* a, const uint8_t* b, uint32_t length, int16_t type, int16_t k);

}  // namespace qn::dbfile
