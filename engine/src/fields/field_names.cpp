// Field-name tables: the view of a name table, the long-name slots and
// their sorted index, storing and fetching names, and the range look-ups
// by name, alias and abbreviation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fields/names_internal.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/penvir.h"
#include "qn/core_memory.h"
#include "qn/field_names.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/primitives.h"

namespace qn::names {

using namespace qn::nametab;

// ---- Views --------------------------------------------------------------------

uint8_t* at(farptr base, uint32_t off, uint32_t len) {
  // A base of 0 stands for a block that is absent. The null returned here is what lets the View
  // getters below answer 0 or false instead of reading through a bad pointer.
  if (base == 0) return nullptr;
  return mem::ptr(off == 0 ? base : mem::add(base, off), len);
}

int32_t View::field_count() const {
  uint8_t* p = at(pointer(FIELD_COUNT), 0, 4);
  return p ? ld<int32_t>(p) : 0;
}

uint8_t* View::descriptor(int32_t n) const {
  // Descriptors count from 1, so n = 3 starts two descriptor lengths into the array. Numbers
  // outside 1 .. MAX_DESCRIPTORS give nullptr, which callers have to test.
  if (n < 1 || n > int32_t(recdes::MAX_DESCRIPTORS)) return nullptr;
  return at(pointer(DESCRIPTORS), recdes::DESCRIPTOR_BYTES * uint32_t(n - 1), recdes::DESCRIPTOR_BYTES);
}

// Unlike descriptor(), this makes no range check, so n has to be checked first, as GETINF does by
// calling descriptor(n) before it.
farptr View::descriptor_far(int32_t n) const {
  return mem::add(pointer(DESCRIPTORS), int64_t(recdes::DESCRIPTOR_BYTES) * (n - 1));
}

int32_t View::field_segment(int32_t n) const {
  uint8_t* d = descriptor(n);
  // A missing descriptor also reads as segment 0, so the result alone does not tell the two cases
  // apart.
  return d ? ld<int16_t>(d + recdes::DESCRIPTOR_SEGMENT) : 0;
}

bool View::long_names() const {
  uint8_t* p = at(pointer(LONG_NAMES), 0, 4);
  return p && ld<int32_t>(p) != 0;
}

int32_t View::longest() const {
  uint8_t* p = at(pointer(LONGEST_NAME), 0, 4);
  int32_t n = p ? ld<int32_t>(p) : 0;
  // Callers use the result as a text length, so a negative value counts as 0.
  return n < 0 ? 0 : n;
}

uint8_t View::qualifier() const {
  uint8_t* p = at(pointer(QUALIFIER), 0, 1);
  return p ? *p : 0;
}

int32_t View::segment_count() const {
  uint8_t* p = at(pointer(SEGMENTS), levcm::SEGMENT_COUNT.off, 2);
  int32_t n = p ? ld<int16_t>(p) : 0;
  // Clamped to the range that segment() accepts, so that a loop over 1 .. segment_count() stays
  // inside the table.
  return std::clamp(n, 0, int32_t(levcm::MAX_SEGMENTS));
}

uint8_t* View::segment(int32_t s) const {
  if (s < 1 || s > int32_t(levcm::MAX_SEGMENTS)) return nullptr;
  return at(pointer(SEGMENTS), levcm::segment_offset(uint32_t(s)), levcm::SEGMENT_BYTES);
}

namespace {

farptr far_in(Blk b, uint32_t off) {
  // An absent block has to stay 0: adding the offset would give a non-zero pointer that at() could
  // no longer recognise as missing.
  farptr base = block_far(b);
  return base == 0 ? 0 : mem::add(base, off);
}

}  // namespace

uint8_t* default_table() {
  alignas(8) static uint8_t table[TABLE_BYTES];
  static bool adopted = false;
  if (!adopted) {
    mem::adopt(table, TABLE_BYTES);
    adopted = true;
  }
  // The pointers are worked out afresh at each call, so a block whose far address has changed
  // since the last call is picked up. The table is one static area: every default View shares it.
  FIELD_COUNT.set(table, far_in(Blk::RECDES, recdes::FIELD_COUNT.off));
  DESCRIPTORS.set(table, far_in(Blk::RECDES, recdes::HEADER_BYTES));
  LONG_NAME_TABLE.set(table, far_in(Blk::RECSUF, 0));
  SEGMENTS.set(table, far_in(Blk::LEVCM, 0));
  LONG_NAMES.set(table, far_in(Blk::PENVIR, penvir::LONG_NAMES.off));
  LONGEST_NAME.set(table, far_in(Blk::LONGCM, longcm::LONGEST_NAME.off));
  SEGMENT_NAME_LENGTH.set(table, far_in(Blk::LONGCM, longcm::SEGMENT_NAME_LENGTH.off));
  QUALIFIER.set(table, far_in(Blk::PENVIR, penvir::QUALIFIER_CHAR.off));
  WORD_776.set(table, far_in(Blk::LONGCM, longcm::WORD_776.off));
  return table;
}

View default_view() { return View(default_table()); }

// ---- Texts --------------------------------------------------------------------

int compare_padded(std::string_view a, std::string_view b) {
  // The shorter text counts as if filled with blanks: "AB" equals "AB  ", and "AB" sorts before
  // "ABC". Bytes compare unsigned. The name index is sorted by this rule and searched by it, so a
  // change here would put the stored entries out of order.
  size_t m = std::min(a.size(), b.size());
  for (size_t i = 0; i < m; ++i) {
    uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  for (size_t i = m; i < a.size(); ++i)
    if (uint8_t(a[i]) != kBlank) return uint8_t(a[i]) < kBlank ? -1 : 1;
  for (size_t i = m; i < b.size(); ++i)
    if (uint8_t(b[i]) != kBlank) return kBlank < uint8_t(b[i]) ? -1 : 1;
  return 0;
}

bool begins_with(std::string_view text, std::string_view key) {
  for (size_t i = 0; i < key.size(); ++i) {
    // Past its end the text counts as blanks, as in compare_padded, so "AB" begins with "AB ". An
    // empty key matches everything; abbreviated() turns it away beforehand.
    char c = i < text.size() ? text[i] : char(kBlank);
    if (c != key[i]) return false;
  }
  return true;
}

int32_t trimmed_length(const uint8_t* p, int32_t n) {
  while (n > 0 && p[n - 1] == kBlank) --n;
  return n < 0 ? 0 : n;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && uint8_t(s.back()) == kBlank) s.remove_suffix(1);
  return s;
}

std::string_view first_word(std::string_view s) {
  // A text that starts with a blank gives an empty word; one without a blank comes back whole.
  size_t b = s.find(char(kBlank));
  return b == std::string_view::npos ? s : s.substr(0, b);
}

void put_padded(uint8_t* out, int32_t n, std::string_view text) {
  if (n <= 0) return;
  // Longer text is cut at n, shorter text is filled with blanks, and no terminating zero is
  // written.
  size_t k = std::min(size_t(n), text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (k > 0) std::memcpy(out, text.data(), k);
  std::memset(out + k, kBlank, size_t(n) - k);
}

// ---- Slots and the index ------------------------------------------------------------

namespace {

// The sizes of the slot array and of the index are both derived from this number, so it is clamped
// once here for all of them.
int32_t capacity(const View& v) { return std::clamp(v.get(recsuf::SLOT_CAPACITY), 0, kMaxCapacity); }

// Field n's slot (12 bytes); nullptr beyond the capacity.
uint8_t* slot(const View& v, int32_t n) {
  if (n < 1 || n > capacity(v)) return nullptr;
  return at(v.get(recsuf::SLOTS), recsuf::SLOT_BYTES * uint32_t(n - 1), recsuf::SLOT_BYTES);
}

uint8_t* slot_item(uint8_t* s, bool alias) {
  // A slot holds two items of the same layout, a 16-bit length and a far pointer at
  // SLOT_ITEM_POINTER from the item's start, so the code that reads one also serves the other.
  return s + (alias ? recsuf::SLOT_ALIAS_LENGTH.off : recsuf::SLOT_NAME_LENGTH.off);
}

// The view points straight into the name pool. It goes stale when the pool is compacted or
// released, so copy the text if it has to outlive a pool_name call. A cleared slot has length 0
// and gives an empty text.
std::string_view slot_text(const uint8_t* item) {
  int32_t len = ld<int16_t>(item);
  if (len <= 0) return {};
  const uint8_t* p = mem::ptr(ld<uint32_t>(item + recsuf::SLOT_ITEM_POINTER), uint32_t(len));
  return p ? text_of(p, len) : std::string_view();
}

void set_index_count(const View& v, int32_t n) { v.put(recsuf::INDEX_COUNT, n); }

uint8_t* index_words(const View& v) {
  int32_t cap = capacity(v);
  // Each field has room for two 16-bit entries, its name and its alias, hence 4 bytes a field.
  return cap ? at(v.get(recsuf::INDEX), 0, 4 * uint32_t(cap)) : nullptr;
}

// Keeps the index entries whose fields keep is true for, in their order.
template <typename Keep>
void filter_index(const View& v, Keep keep) {
  uint8_t* words = index_words(v);
  if (!words) return;
  int32_t n = std::clamp(v.get(recsuf::INDEX_COUNT), 0, 2 * capacity(v)), kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint16_t w = ld<uint16_t>(words + 2 * i);
    // Entries move down in place. kept does not run ahead of i, so no unread entry is overwritten,
    // and as the order is unchanged the index stays sorted.
    if (keep(w)) st<uint16_t>(words + 2 * kept++, w);
  }
  set_index_count(v, kept);
}

}  // namespace

bool reallocate(uint32_t* block, int32_t old_size, int32_t new_size) {
  // The callers use this for three jobs: an old size of 0 allocates, a new size of 0 frees,
  // anything else resizes. The far pointer is passed by address, so the caller has to store the
  // block's value again after a call.
  int32_t element = 0, base = 0, index = 0, left = 0, rc = 0;
  uint32_t cursor = 0;
  _CORSWP(block, &old_size, &new_size, &element, &base, &index, &cursor, &left, &rc);
  return rc == 0;
}

namespace {

// The slot array and the index hold field n: they grow in steps of 64
// fields (the index by 256 bytes, the slots by 768).
bool ensure_capacity(const View& v, int32_t n) {
  int32_t cap = capacity(v);
  if (n <= cap) return true;
  // A table without a long-name block has nowhere to record the capacity, so it cannot grow.
  if (n > kMaxCapacity || !v.recsuf(recsuf::SLOT_CAPACITY.off, 4)) return false;
  // Rounded up to a whole step: with steps of 64, n = 64 gives 64 and n = 65 gives (65 + 63) / 64
  // * 64 = 128.
  int32_t grown = (n + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
  // With capacity 0 the stored pointers are ignored and both blocks are allocated from nothing.
  uint32_t index = cap ? v.get(recsuf::INDEX) : 0;
  uint32_t slots = cap ? v.get(recsuf::SLOTS) : 0;
  if (!reallocate(&index, 4 * cap, 4 * grown)) return false;
  if (!reallocate(&slots, int32_t(recsuf::SLOT_BYTES) * cap, int32_t(recsuf::SLOT_BYTES) * grown)) {
    // The index goes back to its old size (freed when it had none), so
    // that its size stays four bytes a field.
    if (!reallocate(&index, 4 * grown, 4 * cap)) {
      // The index block's size is not stored but worked out from the capacity. If it cannot go
      // back to the old size the two no longer agree, so this ends as a fatal error.
      int32_t fatal = msgno::INSUFFICIENT_MEMORY;
      BDBOOM(&fatal);
    }
    return false;
  }
  // Recorded together, after both blocks have grown: slot() and index_words() trust the capacity
  // to describe both of them.
  v.put(recsuf::INDEX, index);
  v.put(recsuf::SLOTS, slots);
  v.put(recsuf::SLOT_CAPACITY, grown);
  // A first allocation holds no entries yet, so a count left over from earlier must not be
  // believed.
  if (cap == 0) set_index_count(v, 0);
  return true;
}

}  // namespace

namespace {

// Set while compact_pool runs. It stores the live texts through pool_name, which would otherwise
// start another compaction as soon as a new block filled up. The flag is shared by all tables.
bool g_compacting = false;

// The pool keeps every text stored in it, those no slot points to any
// more among them: each command that adds fields (QRCURRENT, a COMPUTE's
// own fields) and adds them again at its next run leaves their old texts
// behind, and a long session would run out of core.  Before the pool grows
// by a block, when it holds more blocks than its live texts need, the live
// ones (the texts the fields' slots and the segments point to) are stored
// afresh in a new chain and the old chain goes back; true when it was
// done.
bool compact_pool(const View& v) {
  // The text is a copy because the old chain is freed before the texts are stored again. The
  // pointer is the place in the slot or segment entry that receives the new address.
  struct Live {
    uint8_t* pointer;  // where its far pointer is kept
    std::string text;
  };
  std::vector<Live> live;
  size_t bytes = 0;
  // Every slot's texts (a text a slot no longer points to is garbage: the
  // slot of a field added again took a new one) and the segments'.
  const int32_t cap = capacity(v);
  for (int32_t n = 1; n <= cap; ++n) {
    uint8_t* s = slot(v, n);
    if (!s) continue;
    for (bool alias : {false, true}) {
      uint8_t* item = slot_item(s, alias);
      // Length 0 or less means that the item holds no text, whatever its pointer field contains.
      if (ld<int16_t>(item) <= 0) continue;
      std::string t(slot_text(item));
      if (t.empty()) continue;
      bytes += t.size();
      live.push_back({item + recsuf::SLOT_ITEM_POINTER, std::move(t)});
    }
  }
  for (int32_t sg = 1; sg <= v.segment_count(); ++sg) {
    uint8_t* e = v.segment(sg);
    // Entries with a non-zero SEGMENT_NAME halfword are passed over, so their pointer fields are
    // neither read nor rewritten here.
    if (!e || ld<int16_t>(e + levcm::SEGMENT_NAME) != 0) continue;
    std::string t = segment_name(v, sg);
    if (t.empty()) continue;
    bytes += t.size();
    live.push_back({e + levcm::SEGMENT_NAME_POINTER, std::move(t)});
  }
  // Upper limit for walking the chain: a damaged chain that links back to itself still comes to an
  // end.
  constexpr int kMaxBlocks = int(coremem::kPoolBytes / namepool::BLOCK_BYTES);
  int blocks = 0;
  for (farptr fp = v.get(recsuf::FIRST_NAME_BLOCK); fp != 0 && blocks < kMaxBlocks; ++blocks) {
    const uint8_t* block = mem::ptr(fp, namepool::BLOCK_BYTES);
    // Nothing has been changed up to this point, so giving up leaves the pool as it was.
    if (!block) return false;
    fp = namepool::NAME_NEXT.get(block);
  }
  const size_t room = namepool::BLOCK_BYTES - namepool::NAME_FIRST_TEXT;
  // Compacting has to pay for itself. Live texts that fill two and a half blocks give 2 + 1 = 3: a
  // chain of three blocks is left alone, one of four is rebuilt.
  if (size_t(blocks) <= bytes / room + 1) return false;
  // All live texts are copied by now. Both block pointers must be 0 before the first pool_name
  // call, or it would write into a block just freed.
  free_chain(v.get(recsuf::FIRST_NAME_BLOCK));
  v.put(recsuf::FIRST_NAME_BLOCK, 0);
  v.put(recsuf::NAME_BLOCK, 0);
  // The index needs no update: its entries refer to slots, not to pool addresses, and the texts
  // that set their order are the same as before.
  for (const Live& l : live) st<uint32_t>(l.pointer, pool_name(v, l.text));
  return true;
}

}  // namespace

farptr pool_name(const View& v, std::string_view text) {
  using namespace qn::namepool;
  // Returns the far pointer of the stored text, or 0 for an empty one. The text must not itself
  // lie in the pool, since a compaction frees the old blocks before the text is copied.
  if (text.empty()) return 0;
  farptr current = v.get(recsuf::NAME_BLOCK);
  uint8_t* block = at(current, 0, BLOCK_BYTES);
  if (block && NAME_FILL.get(block) + text.size() > BLOCK_BYTES && !g_compacting) {
    struct Compacting {
      Compacting() { g_compacting = true; }
      ~Compacting() { g_compacting = false; }
    };
    bool compacted = false;
    {
      Compacting now;
      compacted = compact_pool(v);
    }
    if (compacted) {
      // The chain was rebuilt, so the old block pointer is dead. When no text was live there is no
      // current block at all, and the next step allocates one.
      current = v.get(recsuf::NAME_BLOCK);
      block = at(current, 0, BLOCK_BYTES);
    }
  }
  // A text is kept whole in one block, so the unused tail of the previous block is given up.
  if (!block || NAME_FILL.get(block) + text.size() > BLOCK_BYTES) {
    int16_t size = int16_t(BLOCK_BYTES);
    int32_t rc = 0;
    uint32_t fresh = 0;
    PCGETCOR(&size, &fresh, &rc);
    uint8_t* nb = mem::at(fresh, BLOCK_BYTES);
    NAME_NEXT.set(nb, 0);
    NAME_FILL.set(nb, NAME_FIRST_TEXT);
    // The new block is linked behind the current one, or becomes the head of the chain when there
    // is none. free_chain and compact_pool find the blocks through these links.
    if (block)
      NAME_NEXT.set(block, fresh);
    else
      v.put(recsuf::FIRST_NAME_BLOCK, fresh);
    v.put(recsuf::NAME_BLOCK, fresh);
    current = fresh;
    block = nb;
  }
  // NAME_FILL counts from the start of the block, header included. With a fill of f, a text of 5
  // characters goes to offset f and leaves a fill of f + 5. No length is stored with the text; the
  // slot keeps it.
  uint16_t fill = NAME_FILL.get(block);
  std::memcpy(block + fill, text.data(), text.size());
  NAME_FILL.set(block, uint16_t(fill + text.size()));
  return mem::add(current, fill);
}

// Takes a snapshot of capacity, count and block addresses. After anything that grows or filters
// the index or adds an entry, a new Index has to be built.
Index::Index(const View& v) {
  capacity_ = capacity(v);
  if (capacity_ == 0) return;
  words_ = at(v.get(recsuf::INDEX), 0, 4 * uint32_t(capacity_));
  slots_ = at(v.get(recsuf::SLOTS), 0, recsuf::SLOT_BYTES * uint32_t(capacity_));
  // If either block is missing the index acts as one without capacity, and text() gives empty
  // texts.
  if (!words_ || !slots_) {
    capacity_ = 0;
    return;
  }
  count_ = std::clamp(v.get(recsuf::INDEX_COUNT), 0, 2 * capacity_);
}

std::string_view Index::text(uint16_t w) const {
  // The low 15 bits give the slot's place in units of 4 bytes. Slots are 12 bytes long, so 0, 3
  // and 6 stand for fields 1, 2 and 3. word_alias(w) then chooses between name and alias.
  uint32_t pos = 4u * (w & 0x7FFF);
  // A word that points past the slot array reads as an empty text.
  if (pos + recsuf::SLOT_BYTES > recsuf::SLOT_BYTES * uint32_t(capacity_)) return {};
  return slot_text(slot_item(slots_ + pos, word_alias(w)));
}

int32_t Index::lower_bound(std::string_view key) const {
  // Finds the first entry whose text is not below the key, or count_ if there is none. For the
  // texts A, B, B, C and the key B this gives 1, and upper_bound gives 3.
  int32_t lo = 0, hi = count_;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (compare_padded(text_at(mid), key) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

int32_t Index::upper_bound(std::string_view key) const {
  int32_t lo = 0, hi = count_;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    // The <= is the one difference from lower_bound: equal texts are stepped over, so the last
    // equal entry, if there is one, stands just before the result.
    if (compare_padded(text_at(mid), key) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

int32_t Index::place(std::string_view t, uint16_t w) const {
  // Order of the index: by text, then by slot, and for the same slot the word with bit 15 clear
  // first. Since no two different words tie, each entry has exactly one place. exact() relies on
  // equal texts standing in field order.
  auto before = [&](int32_t i) {
    uint16_t e = word(i);
    int c = compare_padded(text(e), t);
    if (c != 0) return c < 0;
    if ((e & 0x7FFF) != (w & 0x7FFF)) return (e & 0x7FFF) < (w & 0x7FFF);
    return e < w;
  };
  int32_t lo = 0, hi = count_;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

namespace {

// IN2FLD: enters field n's name or alias into the index at its place; an
// entry with the same text and word is overwritten in place.
void enter(const View& v, int32_t n, bool alias) {
  uint8_t* s = slot(v, n);
  if (!s) return;
  std::string_view t = slot_text(slot_item(s, alias));
  // Empty and all-blank texts are not indexed, so a blank key does not find unnamed fields.
  if (t.find_first_not_of(char(kBlank)) == std::string_view::npos) return;
  // The slot must already hold its new text, and an entry made for the old text must be gone,
  // because the search for the place compares the texts that the entries refer to now.
  Index ix(v);
  uint8_t* words = index_words(v);
  if (!words) return;
  uint16_t w = index_word(n, alias);
  int32_t pos = ix.place(t, w);
  // The entry is already at its place, so there is nothing to write.
  if (pos < ix.count() && ix.word(pos) == w) return;
  if (ix.count() >= 2 * capacity(v)) return;
  // Opens a gap of one 16-bit entry; source and destination overlap, hence memmove.
  std::memmove(words + 2 * (pos + 1), words + 2 * pos, 2 * size_t(ix.count() - pos));
  st<uint16_t>(words + 2 * pos, w);
  set_index_count(v, ix.count() + 1);
}

}  // namespace

// ---- Storing and fetching names ------------------------------------------------------

void store_name(const View& v, int item, const uint8_t* text, int32_t length, int32_t n) {
  // A field number without a descriptor is ignored, with no message.
  uint8_t* d = v.descriptor(n);
  if (!d) return;
  const bool alias = item == kAlias;
  const bool long_names = v.long_names();
  const int32_t longest = long_names ? v.longest() : int32_t(recdes::NAME_BYTES);
  // A negative length asks for the text up to its last non-blank, so the caller's buffer must be
  // readable for longest characters, or for 12 without long names.
  int32_t len = length < 0 ? trimmed_length(text, longest) : length;
  if (long_names) len = std::min({len, longest, kNameRoom});
  std::string_view t = text_of(text, len);
  // The descriptor gets the first 12 characters in both modes: CUSTOMER_ADDRESS is kept there as
  // CUSTOMER_ADD, while the full text goes to the pool.
  put_padded(d + (alias ? recdes::DESCRIPTOR_ALIAS : recdes::DESCRIPTOR_NAME), recdes::NAME_BYTES, t);
  if (!long_names) return;

  const char q = char(v.qualifier());
  // With '.' as the qualifier, A.B.C counts 2. MOST_QUALIFIERS is only ever raised here;
  // release_name_pool sets it back to 0.
  int32_t qualifiers = q ? int32_t(std::count(t.begin(), t.end(), q)) : 0;
  if (qualifiers > v.get(recsuf::MOST_QUALIFIERS)) v.put(recsuf::MOST_QUALIFIERS, qualifiers);

  // If the slots cannot grow, the short name in the descriptor remains but the long one is not
  // stored.
  if (!ensure_capacity(v, n)) return;
  uint8_t* item_at = slot_item(slot(v, n), alias);
  // A text that replaces an earlier one leaves no stale entry behind.
  if (ld<int16_t>(item_at) > 0) {
    // The old entry has to go while its text is still in the slot. An entry left behind would be
    // sorted by the old text but compared by the new one, and the binary searches would go astray.
    uint16_t w = index_word(n, alias);
    filter_index(v, [w](uint16_t e) { return e != w; });
  }
  // Must come before the slot is changed: pool_name may compact the pool, which reads the length
  // and pointer in each slot, and a new length beside an old pointer would save the wrong text.
  farptr stored = pool_name(v, t);
  st<int16_t>(item_at, int16_t(len));
  st<uint32_t>(item_at + recsuf::SLOT_ITEM_POINTER, stored);
  if (len > 0) enter(v, n, alias);
}

std::string field_text(const View& v, int32_t n, int item) {
  const bool alias = item == kAlias;
  // With long names the text comes from the slot, otherwise from the descriptor without its
  // trailing blanks. Either way it is a copy, so later changes to the pool do not touch it.
  if (v.long_names()) {
    uint8_t* s = slot(v, n);
    return s ? std::string(slot_text(slot_item(s, alias))) : std::string();
  }
  uint8_t* d = v.descriptor(n);
  if (!d) return {};
  const uint8_t* p = d + (alias ? recdes::DESCRIPTOR_ALIAS : recdes::DESCRIPTOR_NAME);
  return std::string(text_of(p, trimmed_length(p, recdes::NAME_BYTES)));
}

void delete_names(const View& v, int32_t first, int32_t last) {
  int32_t cap = capacity(v);
  // The range is cut to the slots that exist. The descriptors are left alone, and the pool keeps
  // the old texts until it is compacted or released.
  int32_t a = std::max(first, 1), b = std::min(last, cap);
  for (int32_t n = a; n <= b; ++n)
    if (uint8_t* s = slot(v, n)) std::memset(s, 0, recsuf::SLOT_BYTES);
  // Clearing the slots first does no harm here, because the filter looks at the field number in
  // each word and not at the text.
  filter_index(v, [&](uint16_t w) {
    int32_t f = word_field(w);
    return f < first || f > last;
  });
}

void shrink_names(const View& v, int32_t count) {
  // Drops the names of all fields above count; with 0, as FLDMODE passes through SHRFLD, every
  // slot and index entry is cleared.
  int32_t cap = capacity(v);
  for (int32_t n = std::max(count + 1, 1); n <= cap; ++n)
    if (uint8_t* s = slot(v, n)) std::memset(s, 0, recsuf::SLOT_BYTES);
  filter_index(v, [&](uint16_t w) { return word_field(w) <= count; });
}

void free_chain(farptr first) {
  constexpr int kMaxBlocks = int(coremem::kPoolBytes / namepool::BLOCK_BYTES);
  farptr fp = first;
  for (int i = 0; fp != 0 && i < kMaxBlocks; ++i) {
    uint8_t* block = mem::ptr(fp, namepool::BLOCK_BYTES);
    if (!block) break;
    // The link lies inside the block, so it must be read before the block is freed. Callers have
    // to clear their own pointers to the chain.
    farptr next = namepool::NAME_NEXT.get(block);
    int16_t size = int16_t(namepool::BLOCK_BYTES);
    int32_t rc = 0;
    uint32_t here = fp;
    PCFRECOR(&size, &here, &rc);
    fp = next;
  }
}

void release_name_pool(const View& v) {
  // Empties the table but keeps the slot and index blocks at their present capacity, ready for new
  // names. release_long_names gives those back too.
  free_chain(v.get(recsuf::FIRST_NAME_BLOCK));
  v.put(recsuf::FIRST_NAME_BLOCK, 0);
  v.put(recsuf::NAME_BLOCK, 0);
  v.put(recsuf::MOST_QUALIFIERS, 0);
  v.put(recsuf::SECOND_NAMES_COUNT, 0);
  // The slots pointed into the pool: the long-name table is empty now.
  if (int32_t cap = capacity(v))
    if (uint8_t* s = at(v.get(recsuf::SLOTS), 0, recsuf::SLOT_BYTES * uint32_t(cap)))
      std::memset(s, 0, recsuf::SLOT_BYTES * size_t(cap));
  set_index_count(v, 0);
}

void release_long_names(const View& v) {
  // This has to run first, since it clears the slots through the pointer and capacity that are
  // reset below.
  release_name_pool(v);
  int32_t cap = capacity(v);
  uint32_t index = v.get(recsuf::INDEX), slots = v.get(recsuf::SLOTS);
  if (cap > 0) {
    reallocate(&index, 4 * cap, 0);
    reallocate(&slots, int32_t(recsuf::SLOT_BYTES) * cap, 0);
  }
  v.put(recsuf::INDEX, 0);
  v.put(recsuf::SLOTS, 0);
  // Capacity 0 makes slot() return nullptr and the index empty, so nothing reaches the freed
  // blocks until ensure_capacity allocates new ones.
  v.put(recsuf::SLOT_CAPACITY, 0);
  release_second_names(v);
}

void release_second_names(const View& v) {
  uint32_t block = v.get(recsuf::SECOND_NAMES);
  int32_t size = v.get(recsuf::SECOND_NAMES_SIZE);
  // The block has to be released with the size it was allocated with, so both values are read
  // before they are cleared.
  if (block != 0 && size > 0) reallocate(&block, size, 0);
  v.put(recsuf::SECOND_NAMES, 0);
  v.put(recsuf::SECOND_NAMES_SIZE, 0);
  v.put(recsuf::SECOND_NAMES_COUNT, 0);
}

}  // namespace qn::names

// ---- Range look-ups -------------------------------------------------------------------

using namespace qn;
using namespace qn::names;

namespace {

enum class Kinds { Names, Aliases, Both };

// The fields of a range that lie inside RECDES: count cut so that the
// last descriptor is inside the block.
int32_t inside(const View& v, int32_t first, int32_t count) {
  if (first < 1 || count < 1) return 0;
  // With first on the last possible descriptor and count 5, this leaves 1. The subtraction is done
  // in 64 bits so that it cannot overflow.
  count = std::min<int64_t>(count, int64_t(recdes::MAX_DESCRIPTORS) - first + 1);
  while (count > 0 && !v.descriptor(first + count - 1)) --count;
  return count;
}

int32_t in_range(int32_t f, int32_t first, int32_t count) {
  // The look-ups return a position inside the range, counted from 1, with 0 for outside: field 12
  // in a range of 5 starting at 10 gives 3. The 64-bit sum keeps a large count from overflowing.
  return f >= first && int64_t(f) < int64_t(first) + count ? f - first + 1 : 0;
}

// Exact look-up: the first entry of the key's text (the last one for a
// non-zero direction) whose field lies in the range and whose kind is
// accepted.  Without long names: LKP/LKPA over the descriptors, on the
// key's first 12 characters.
int32_t exact(const View& v, int32_t direction, int32_t first, int32_t count, std::string_view key,
              Kinds kinds) {
  if (!v.long_names()) {
    int16_t n = int16_t(inside(v, first, count));
    if (n == 0) return 0;
    uint8_t key12[recdes::NAME_BYTES];
    // The key may be shorter than 12 characters, so it is compared from a blank-filled copy.
    put_padded(key12, recdes::NAME_BYTES, key);
    // The direction is handed on as the sign of the stride, while the table pointer remains the
    // first descriptor of the range.
    int16_t stride = int16_t(direction ? -int32_t(recdes::DESCRIPTOR_BYTES) : recdes::DESCRIPTOR_BYTES);
    int16_t width = int16_t(recdes::NAME_BYTES);
    uint8_t* table = v.descriptor(first);
    switch (kinds) {
      case Kinds::Names: return LKP(table, &stride, &width, &n, key12);
      case Kinds::Aliases: return LKP(table + recdes::DESCRIPTOR_ALIAS, &stride, &width, &n, key12);
      case Kinds::Both: return LKPA(table, &stride, &width, &n, key12);
    }
    return 0;
  }
  Index ix(v);
  auto accept = [&](uint16_t w) {
    bool alias = word_alias(w);
    if (kinds == Kinds::Names && alias) return 0;
    if (kinds == Kinds::Aliases && !alias) return 0;
    return in_range(word_field(w), first, count);
  };
  // Equal texts stand in field order, so the forward walk finds the lowest field in the range and
  // the backward walk the highest. With X in fields 4 and 9 and the range 1 .. 10, direction 0
  // gives 4 and any other gives 9.
  if (!direction) {
    for (int32_t i = ix.lower_bound(key); i < ix.count() && compare_padded(ix.text_at(i), key) == 0; ++i)
      if (int32_t p = accept(ix.word(i))) return p;
  } else {
    for (int32_t i = ix.upper_bound(key) - 1; i >= 0 && compare_padded(ix.text_at(i), key) == 0; --i)
      if (int32_t p = accept(ix.word(i))) return p;
  }
  return 0;
}

// Exact name or alias, else the one field that the key abbreviates; -1
// when two fields do.
int32_t abbreviated(const View& v, int32_t direction, int32_t first, int32_t count,
                    std::string_view key) {
  if (!v.long_names()) {
    int16_t n = int16_t(inside(v, first, count));
    if (n == 0 || key.empty()) return 0;
    int16_t stride = int16_t(direction ? -int32_t(recdes::DESCRIPTOR_BYTES) : recdes::DESCRIPTOR_BYTES);
    int16_t width = int16_t(recdes::NAME_BYTES);
    int16_t len = int16_t(std::min<size_t>(key.size(), 0x7FFF));
    return LKPXA(v.descriptor(first), &stride, &width, &n, reinterpret_cast<const uint8_t*>(key.data()), &len);
  }
  // An empty key would count as an abbreviation of every entry.
  if (key.empty()) return 0;
  Index ix(v);
  int32_t exact_field = 0, abbreviation = 0;
  bool ambiguous = false;
  // Texts that begin with the key stand together from the lower bound on, so the first one that
  // does not ends the walk.
  for (int32_t i = ix.lower_bound(key); i < ix.count(); ++i) {
    std::string_view t = ix.text_at(i);
    if (!begins_with(t, key)) break;
    int32_t f = word_field(ix.word(i));
    // Fields outside the range are skipped before anything is compared, so they cannot make a key
    // ambiguous.
    if (!in_range(f, first, count)) continue;
    if (compare_padded(t, key) == 0) {
      // The walk goes on after an exact match, because another field with the same text may be the
      // one that the direction prefers.
      if (exact_field == 0 || (direction ? f > exact_field : f < exact_field)) exact_field = f;
    } else if (abbreviation == 0) {
      abbreviation = f;
    } else if (abbreviation != f) {
      // Two entries of one field, its name and its alias, do not count as ambiguous; a second
      // field does.
      ambiguous = true;
    }
  }
  // An exact match outranks any ambiguity. With fields AMT, AMT1 and AMT2, the key AMT finds the
  // first, while AM gives -1.
  if (exact_field) return exact_field - first + 1;
  if (ambiguous) return -1;
  return abbreviation ? abbreviation - first + 1 : 0;
}

std::string_view longest_key(const View& v, const uint8_t* name) {
  // The key is read at full width, so name has to be a buffer of longest() characters, or 12
  // without long names. Blank filling does not affect the comparison.
  return text_of(name, v.long_names() ? v.longest() : int32_t(recdes::NAME_BYTES));
}

void get_item(const View& v, int item, uint8_t* buffer, int32_t* length, int32_t n) {
  std::string t = field_text(v, n, item);
  // The caller's buffer must hold this many bytes, since it is filled with blanks to the full
  // width. The length returned is that of the text without the filling.
  int32_t width = v.long_names() ? v.longest() : std::max<int32_t>(v.longest(), recdes::NAME_BYTES);
  if (int32_t(t.size()) > width) t.resize(size_t(width));
  put_padded(buffer, width, t);
  *length = int32_t(t.size());
}

int item_of(int32_t item) { return item == kAlias ? kAlias : kName; }

}  // namespace

QN_EXPORT int32_t RLKP(const int32_t* direction, const int32_t* first, const int32_t* count,
                       const uint8_t* name) {
  View v = default_view();
  return exact(v, *direction, *first, *count, longest_key(v, name), Kinds::Names);
}

QN_EXPORT int32_t RLKP12(const int32_t* direction, const int32_t* first, const int32_t* count,
                         const uint8_t* name) {
  // Reads 12 characters in either mode, for callers whose name buffer is no longer than that.
  View v = default_view();
  return exact(v, *direction, *first, *count, text_of(name, recdes::NAME_BYTES), Kinds::Names);
}

QN_EXPORT int32_t RLKPA(const int32_t* direction, const int32_t* first, const int32_t* count,
                        const uint8_t* name) {
  View v = default_view();
  return exact(v, *direction, *first, *count, longest_key(v, name), Kinds::Both);
}

QN_EXPORT int32_t SLKPA(const int32_t* direction, const int32_t* first, const int32_t* count,
                        const uint8_t* name, int32_t* result) {
  return *result = RLKPA(direction, first, count, name);
}

QN_EXPORT int32_t RLKPXA(const int32_t* direction, const int32_t* first, const int32_t* count,
                         const uint8_t* name, const int32_t* length) {
  // Besides a position or 0, the result can be -1 for an ambiguous abbreviation, so callers must
  // not test for non-zero alone.
  return abbreviated(default_view(), *direction, *first, *count, text_of(name, *length));
}

QN_EXPORT int32_t SLKPXA(const int32_t* direction, const int32_t* first, const int32_t* count,
                         const uint8_t* name, const int32_t* length, int32_t* result) {
  return *result = RLKPXA(direction, first, count, name, length);
}

QN_EXPORT int32_t SLKPF(const int32_t* direction, const int32_t* first, const int32_t* count,
                        int32_t* kind, const uint8_t* name, int32_t* result) {
  View v = default_view();
  std::string_view key = longest_key(v, name);
  int32_t found = 0;
  // kind is both input and output. kName or kAlias limits the search to that kind; any other value
  // tries names first, then aliases. On success it tells which kind matched, and if nothing is
  // found it keeps its value.
  if (*kind != kAlias && (found = exact(v, *direction, *first, *count, key, Kinds::Names)) != 0)
    *kind = kName;
  else if (*kind != kName && (found = exact(v, *direction, *first, *count, key, Kinds::Aliases)) != 0)
    *kind = kAlias;
  return *result = found;
}

QN_EXPORT int32_t SLKPP(const int32_t* direction, const int32_t* first, const int32_t* count,
                        const uint8_t* text, const int32_t* prefix_length, int32_t* result) {
  View v = default_view();
  int32_t p = std::clamp(*prefix_length, 0, 4);
  // The prefix comes from the name of the last field in the range. With a prefix length of 2, a
  // last field T1CITY and the text NAME, the key becomes T1NAME.
  std::string key = field_text(v, *first + *count - 1, kName);
  // Cuts a longer name to the prefix and fills a shorter one with blanks, so that the text starts
  // at the same column in both cases.
  key.resize(size_t(p), char(kBlank));
  key.append(longest_key(v, text));
  return *result = exact(v, *direction, *first, *count, key, Kinds::Names);
}

QN_EXPORT int32_t CMPFN(const uint8_t* name, const int32_t* item, const int32_t* field) {
  // Gives -1, 0 or 1 in the order of the index. The given name is read as 12 characters, the
  // field's own text in full.
  return compare_padded(text_of(name, recdes::NAME_BYTES), field_text(default_view(), *field, item_of(*item)));
}

QN_EXPORT void GETXNM(const int32_t* item, uint8_t* buffer, int32_t* length, const int32_t* field) {
  get_item(default_view(), item_of(*item), buffer, length, *field);
}

QN_EXPORT void GETNAM(uint8_t* buffer, int32_t* length, const int32_t* field) {
  get_item(default_view(), kName, buffer, length, *field);
}

QN_EXPORT void GETALI(uint8_t* buffer, int32_t* length, const int32_t* field) {
  get_item(default_view(), kAlias, buffer, length, *field);
}

QN_EXPORT void SETXNB(const int32_t* item, const uint8_t* text, const int32_t* length,
                      const int32_t* field) {
  store_name(default_view(), item_of(*item), text, *length, *field);
}

QN_EXPORT void SETNMB(const uint8_t* text, const int32_t* length, const int32_t* field) {
  store_name(default_view(), kName, text, *length, *field);
}

QN_EXPORT void SETALB(const uint8_t* text, const int32_t* length, const int32_t* field) {
  store_name(default_view(), kAlias, text, *length, *field);
}

QN_EXPORT void GETINF(const int32_t* item, const int32_t* field, uint32_t* text, int32_t* length) {
  View v = default_view();
  const int32_t k = *item, n = *field;
  *text = 0;
  *length = 0;
  if (v.long_names() && (k == kName || k == kAlias)) {
    // The pointer returned leads into the pool itself, not to a copy, so it holds only until the
    // pool is compacted or released.
    uint8_t* s = slot(v, n);
    if (!s) return;
    uint8_t* it = slot_item(s, k == kAlias);
    *length = std::max<int32_t>(ld<int16_t>(it), 0);
    *text = *length ? ld<uint32_t>(it + recsuf::SLOT_ITEM_POINTER) : 0;
    return;
  }
  // Here the item is the number of a halfword in the descriptor, counted from 1: item 1 is offset
  // 0 and item 7 is offset 12.
  const int32_t off = 2 * k - 2;
  uint8_t* d = v.descriptor(n);
  // All 12 bytes from the offset must lie inside the descriptor; otherwise the pointer and length
  // stay 0.
  if (!d || off < 0 || off + int32_t(recdes::NAME_BYTES) > int32_t(recdes::DESCRIPTOR_BYTES)) return;
  *text = mem::add(v.descriptor_far(n), off);
  *length = trimmed_length(d + off, recdes::NAME_BYTES);
}

QN_EXPORT void IN2FLD(const int32_t* field, const int32_t* item) {
  // Enters a text that the slot already holds; for a field without a slot or with a blank text
  // nothing happens.
  enter(default_view(), *field, *item == kAlias);
}

QN_EXPORT void SHRFLD(const int32_t* count) { shrink_names(default_view(), *count); }

QN_EXPORT void LFNDELFLD(const int32_t* first, const int32_t* last) {
  delete_names(default_view(), *first, *last);
}

QN_EXPORT void RLSNAM() { release_name_pool(default_view()); }

QN_EXPORT void _H_GETNAM(uint8_t* table, uint8_t* buffer, int32_t* length, const int32_t* field) {
  // The _H_ entries do the same work on a table supplied by the caller instead of the one built by
  // default_table.
  get_item(View(table), kName, buffer, length, *field);
}

QN_EXPORT void _H_GETALI(uint8_t* table, uint8_t* buffer, int32_t* length, const int32_t* field) {
  get_item(View(table), kAlias, buffer, length, *field);
}

QN_EXPORT void _H_SETNMB(uint8_t* table, const uint8_t* text, const int32_t* length,
                         const int32_t* field) {
  store_name(View(table), kName, text, *length, *field);
}

// Goes further than RLSNAM: the slot, index and second-name blocks are given back as well as the
// pool.
QN_EXPORT void _H_RLSLFN(uint8_t* table) { release_long_names(View(table)); }
