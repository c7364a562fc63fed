// Creation of the database files and the set-up of the link table from
// their directory pages (qn/dbfile/setup.h; the page layout is drawn in
// qn/dbfile/directory.h).
#include "qn/dbfile/setup.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/page.h"

namespace qn::dbfile {

namespace {

// Bounds the tables indexed by file number in format_directory and create_files; they have one
// element more, because file numbers start at 1.
constexpr uint32_t kMaxFiles = 64;

// A failed step: the status where the open reports it, with the name it
// concerns.
int32_t fail(const Blocks& b, int32_t status, const uint8_t* name = nullptr) {
  b.put(currnt::STATUS, status);
  b.put(currnt::ERROR_FLAG, 1);
  if (name != nullptr) {
    // Eight bytes are copied whatever the name, so callers must pass a pointer with at least eight
    // readable bytes.
    b.put(currnt::WORD_LENGTH, 8);
    std::memcpy(b.at(Blk::CURRNT, 8, 8), name, 8);
  }
  return status;
}

// The master as the set-up reads it, every number checked against the
// caller's blocks.
struct MasterView {
  // The three counts are taken once, in the constructor, while the accessors below read the blocks
  // afresh at each call. A change of the segment count, as by remove_dynamic_xrefs, therefore
  // needs a new view.
  const Blocks& b;
  int segments;  // S
  int fields;    // RECDES count
  int indexed;   // I

  explicit MasterView(const Blocks& blocks) : b(blocks) {
    segments = b.get(levcm::SEGMENT_COUNT);
    // Only whole segment entries that fit in the caller's block count. A larger SEGMENT_COUNT is
    // cut to this, so that loops up to segments stay inside the block.
    uint32_t room = (b.area(Blk::LEVCM).size - levcm::SEGMENT_BASE) / levcm::SEGMENT_BYTES;
    if (segments < 0) segments = 0;
    if (uint32_t(segments) > room) segments = int(room);
    fields = b.get(recdes::FIELD_COUNT);
    uint32_t descriptors = (b.area(Blk::RECDES).size - recdes::HEADER_BYTES) / recdes::DESCRIPTOR_BYTES;
    if (fields < 0) fields = 0;
    if (uint32_t(fields) > descriptors) fields = int(descriptors);
    indexed = b.get(recdes::INDEXED_FIELDS);
    if (indexed < 0) indexed = 0;
  }
  int16_t type(int s) const { return b.get(levcm::TYPE, s); }
  int16_t level(int s) const { return b.get(levcm::LEVEL, s); }
  int16_t parent(int s) const { return b.get(levcm::PARENT, s); }
  int16_t pointers(int s) const { return b.get(levcm::POINTER_WORDS, s); }
  int16_t first_child(int s) const { return b.get(levcm::FIRST_CHILD, s); }
  int16_t next_sibling(int s) const { return b.get(levcm::NEXT_SIBLING, s); }
  int16_t data_length(int s) const { return b.get(levcm::DATA_LENGTH, s); }
  int16_t word40(int s) const { return b.get(levcm::FIRST_INDEX, s); }
  int16_t file(int s) const { return b.get(levcm::FILE, s); }
  bool enciphered(int s) const { return b.get(levcm::CIPHER, s) == ENCIPHERED; }
  const uint8_t* name(int s) const { return b.ptr(levcm::segment_name(s)); }
  bool valid(int s) const { return s >= 1 && s <= segments; }
  // A cross-reference type with word 40 above zero. Such segments get no directory entry in
  // format_directory and no pointer word in new instances.
  bool dynamic(int s) const { return type(s) > 4 && word40(s) > 0; }
  // Rounds the byte length up to 4-byte words: 10 bytes take 3 words, 8 bytes take 2. The cast
  // reads the stored length as unsigned.
  int data_words(int s) const { return (uint16_t(data_length(s)) + 3) / 4; }

  int16_t field_segment(int i) const { return b.get(recdes::FIELD_SEGMENT, i); }
  bool field_indexed(int i) const { return b.get(recdes::FIELD_INDEX, i) != 0; }
  const uint8_t* field_name(int i) const { return b.ptr(recdes::field_name(i)); }
  const uint8_t* field_alias(int i) const { return b.ptr(recdes::field_alias(i)); }
  // An indexed field whose segment is an ordinary one: it has an index.
  bool has_index(int i) const {
    if (!field_indexed(i)) return false;
    int s = field_segment(i);
    return valid(s) && type(s) <= 4;
  }

  // The children of s in chain order; false when the chain is damaged (a
  // child outside the table, or more children than segments).
  bool children(int s, std::vector<int>* out) const {
    out->clear();
    int c = first_child(s);
    while (c != 0) {
      // A sound chain cannot name more children than there are segments, so this test also ends a
      // chain that loops back on itself.
      if (!valid(c) || int(out->size()) >= segments) return false;
      out->push_back(c);
      c = next_sibling(c);
    }
    return true;
  }

  // W9: the pointer words of an instance of s.
  int w9(int s) const {
    // Two words beyond the stored count are for the twin and parent pointers; the root, segment 1,
    // has no parent pointer and gives one back. A stored count of 3 with one dynamic child gives 3
    // + 2 - 1 = 4 below the root. If the child chain is damaged, nothing is deducted for children.
    int n = pointers(s) + 2;
    std::vector<int> kids;
    if (children(s, &kids))
      for (int c : kids)
        if (dynamic(c)) --n;
    return s == 1 ? n - 1 : n;
  }
};

int dynamic_count(const Blocks& b) { return b.get(filctl::DYNAMIC_XREFS); }

bool valid_file(const Blocks& b, int f) {
  // The sum is made in 64 bits so that it cannot wrap, and the whole FILCTL entry must lie inside
  // the caller's block.
  return f >= 1 && uint32_t(f) <= filctl::LOCAL_MAX_FILES &&
         uint64_t(filctl::entry_offset(f)) + filctl::ENTRY_BYTES <= b.area(Blk::FILCTL).size;
}

// Only raises the mark: a lower page number or an invalid file leaves everything as it was, so
// callers can feed it entries in any order.
void grow_highest(const Blocks& b, int f, uint16_t last) {
  if (!valid_file(b, f)) return;
  if (last > b.get(filctl::HIGHEST_PAGE, f)) b.put(filctl::HIGHEST_PAGE, f, last);
}

// The password check of a directory page: true when it has none or when
// the master's DBA password is the same.
bool password_matches(const Blocks& b, const uint8_t* page, uint32_t) {
  return check_page1_password(page, b.ptr(passcm::DBA_PASSWORD), b.get(passcm::PAGE_KEY)) == 0;
}

void set_path_word(const Blocks& b, int i, int16_t v) { b.put(linkt::PATH_WORD, i, v); }

// Ordinary types whose path ends in the extra positions of a walk through
// another file.
bool walks_elsewhere(int type) {
  return type == 0 || type == 5 || type == 6 || type == 7 || type == 9 || type > 10;
}

}  // namespace

// ---------------------------------------------------------------------------

int new_instance_pointers(const Blocks& b, int s, Pointer parent, uint8_t* out, int room) {
  // Writes packed pointers in a fixed order: one chain head for each child that is not dynamic,
  // the twin pointer, then the parent pointer below the root level. Two ordinary children at level
  // 2 give 4 pointers, 16 bytes. Returns that number, or -1 for a bad segment, a damaged child
  // chain or too little room; out may then be partly written.
  MasterView m(b);
  std::vector<int> kids;
  if (!m.valid(s) || !m.children(s, &kids)) return -1;
  int n = 0;
  auto put = [&](Pointer p) {
    if (n >= room) return false;
    pack(out + 4 * n++, p);
    return true;
  };
  for (int c : kids)
    if (!m.dynamic(c) && !put(empty_chain_head(m.type(c)))) return -1;
  if (!put(Pointer{0, 0, NEXT_TWIN})) return -1;
  if (m.level(s) > 1 && !put(Pointer{parent.page, parent.position, PARENT_POINTER})) return -1;
  return n;
}

int32_t walk_chain(PageStore& store, int16_t file, uint16_t first, uint16_t highest,
                   const std::function<bool(uint16_t page, const uint8_t* buffer)>& visit) {
  // A chain within pages 1 to highest visits each page at most once, so more steps than highest
  // means a loop and is reported as LAYOUT_DIFFERS. A first page of 0 is an empty chain and
  // succeeds.
  uint32_t steps = 0;
  for (uint16_t page = first; page != 0;) {
    if (page > highest || ++steps > highest) return LAYOUT_DIFFERS;
    int32_t rc = 0;
    const uint8_t* p = store.load(file, page, &rc);
    if (p == nullptr) return rc;
    // A visitor that returns false ends the walk early, and that counts as success. The link to
    // the next page is read from the same buffer after the visit, so the visitor must leave it
    // intact.
    if (!visit(page, p)) return 0;
    page = NEXT_PAGE.get(p);
  }
  return 0;
}

// Builds page 1 of a file from the master: first the empty page and its trailer, then one entry
// for each stored segment and index, last the counts and the password. The same entries go into
// the directory of each file; only OWNER and FIRST_SEGMENT depend on the argument first.
int32_t format_directory(const Blocks& b, PageStore& store, int16_t file, int first) {
  MasterView m(b);
  uint32_t entries = uint32_t(m.segments + m.indexed);
  int dyn = dynamic_count(b);
  // If the dynamic count exceeds the entries, this unsigned difference wraps to a huge number, and
  // the test of k below turns it away.
  uint32_t k = entries - uint32_t(dyn > 0 ? dyn : 0);
  if (entries > dir::MAX_ENTRIES || k > dir::MAX_ENTRIES) return fail(b, TOO_MANY_ENTRIES);
  int32_t rc = 0;
  uint8_t* p = store.fresh(file, 1, &rc);
  if (p == nullptr) return fail(b, rc);
  // The cleared tail is sized by all entries, dynamic ones included, whereas the COUNT written
  // later is k, without them.
  uint32_t z = dir::cleared_tail(entries);
  uint32_t n = dir::last_word(z);
  std::memset(p, UNFORMATTED, UNFORMATTED_BYTES);
  // The area keeps its filler except for the last z bytes, where the entries go; these and the
  // rest of the page must start as zeros, because later steps set only some of the fields.
  std::memset(p + (UNFORMATTED_BYTES - z), 0, z);
  std::memset(p + UNFORMATTED_BYTES, 0, PAGE_BYTES - UNFORMATTED_BYTES);
  // The trailer of a new page, with the directory's capacity.
  std::memcpy(p + CLOCK_STAMP + 3, b.ptr(envir::PAGE_STAMP) + 3, 4);
  NEXT_UNUSED.set(p, 1);
  PAGE_NUMBER.set(p, 1);
  OWNER.set(p, uint8_t(first));
  dir::FIRST_SEGMENT.set(p, uint8_t(first));
  dir::LAST_WORD.set(p, uint16_t(n));
  pack(p + dir::ROOT_CHAIN, Pointer{0, 0, NEXT_TWIN});

  // The entries: every segment but the dynamic cross-references, then
  // every index; each with the page it will have in its own file.
  uint16_t ordinal[kMaxFiles + 1] = {};
  uint32_t j = 0;
  // Counts the chains of each file separately, starting at 1, the directory page itself. With
  // segments 1 and 2 in file 1 and segment 3 in file 2 the pages are 1, 2 and 1. create_files
  // allocates in the same order, segments before indexes, so the two loops must stay in step.
  auto next_page = [&](int f) -> uint16_t {
    if (f < 1 || uint32_t(f) > kMaxFiles) return 0;
    return ++ordinal[f];
  };
  for (int s = 1; s <= m.segments; ++s) {
    if (m.dynamic(s)) continue;
    uint8_t* e = p + dir::entry_offset(++j);
    // Cross-references own no data pages, so their entries carry page 0; setup_segment_from_file
    // relies on that zero when it matches cross-reference children.
    uint16_t page = m.type(s) <= 4 ? next_page(m.file(s)) : 0;
    int w9 = m.w9(s);
    st<uint16_t>(e + dir::FIRST_PAGE, page);
    st<uint16_t>(e + dir::LAST_PAGE, page);
    std::memcpy(e + dir::NAME, m.name(s), dir::SEGMENT_NAME_BYTES);
    // W6 is the pointer words plus the data words: 4 pointer words and 10 data bytes give 4 + 3 =
    // 7. setup_from_page1 subtracts W9 again and compares the rest with the master's data length.
    st<uint16_t>(e + dir::W6, uint16_t(w9 + m.data_words(s)));
    st<uint16_t>(e + dir::PARENT, uint16_t(m.parent(s)));
    // Only a chain that begins on page 1 has a page already, this one; the others get theirs in
    // create_files.
    st<uint16_t>(e + dir::PAGE_COUNT, page == 1 ? 1 : 0);
    st<uint16_t>(e + dir::W9, uint16_t(w9));
  }
  // Stops at k entries even if more fields qualify, so that entries are not written past the
  // counted ones.
  for (int i = 1; i <= m.fields && j < k; ++i) {
    if (!m.has_index(i)) continue;
    uint8_t* e = p + dir::entry_offset(++j);
    uint16_t page = next_page(m.file(m.field_segment(i)));
    st<uint16_t>(e + dir::FIRST_PAGE, page);
    st<uint16_t>(e + dir::LAST_PAGE, page);
    std::memcpy(e + dir::NAME, m.field_name(i), dir::FIELD_NAME_BYTES);
    st<uint16_t>(e + dir::PAGE_COUNT, 0);
    st<uint16_t>(e + dir::W9, 0);
  }
  dir::COUNT.set(p, uint16_t(k));
  // The number of segment entries, without the dynamic ones, is kept at a place that moves down 20
  // bytes with each entry: for k = 10 it is at byte 3750.
  st<uint16_t>(p + 3950 - 20 * k, uint16_t(m.segments - (dyn > 0 ? dyn : 0)));
  const uint8_t* dba = b.ptr(passcm::DBA_PASSWORD);
  // A blank DBA password leaves the password place as it was cleared.
  if (!blank(dba, 8)) page1_password(dba, b.get(passcm::PAGE_KEY), p + dir::password_offset(n));
  rc = store.flush_all();
  return rc == 0 ? 0 : fail(b, rc);
}

// ---------------------------------------------------------------------------

void remove_dynamic_xrefs(const Blocks& b) {
  // Works in a strict order: mark, unlink, blank the fields, assign new numbers, translate the
  // links, and only then move the entries. The view m reads the blocks live, so each pass sees
  // what the passes before it wrote; its segment count stays the old one until the end.
  MasterView m(b);
  int S = m.segments;
  if (S == 0) {
    b.put(filctl::DYNAMIC_XREFS, 0);
    return;
  }
  // Which segments go: the dynamic ones and everything below them.
  std::vector<char> gone(S + 1, 0);
  for (int s = 1; s <= S; ++s) {
    int t = s, steps = 0;
    // Climbs from s through its parents until a dynamic cross-reference or the top is met. The
    // step limit ends the climb if the parent links form a loop.
    while (m.valid(t) && steps++ <= S) {
      if ((m.type(t) == 5 || m.type(t) == 6) && m.word40(t) > 0) {
        gone[s] = 1;
        break;
      }
      t = m.parent(t);
    }
  }
  // Unlink every removed segment whose parent stays.
  for (int s = 1; s <= S; ++s) {
    if (!gone[s]) continue;
    int p = m.parent(s);
    // Only the top of each removed subtree is unlinked. Segments whose parent goes too need no
    // repair, as their parent's entry is cleared or overwritten later.
    if (!m.valid(p) || gone[p]) continue;
    if (m.first_child(p) == s) {
      b.put(levcm::FIRST_CHILD, p, m.next_sibling(s));
    } else {
      int c = m.first_child(p), steps = 0;
      while (m.valid(c) && steps++ <= S && m.next_sibling(c) != s) c = m.next_sibling(c);
      if (m.valid(c) && m.next_sibling(c) == s) b.put(levcm::NEXT_SIBLING, c, m.next_sibling(s));
    }
    // The parent loses the pointer word it counted for this child.
    b.put(levcm::POINTER_WORDS, p, int16_t(m.pointers(p) - 1));
  }
  // Their fields lose their names and indexes.
  for (int i = 1; i <= m.fields; ++i) {
    int s = m.field_segment(i);
    if (!m.valid(s) || !gone[s]) continue;
    std::memset(b.ptr(recdes::field_name(i)), 0, 2 * recdes::NAME_BYTES);
    // With a zero here has_index is false for the field, so later set-ups give it no index.
    b.put(recdes::FIELD_INDEX, i, 0);
  }
  // Renumbering: word 34 holds each segment's new number while the table
  // is compacted; the words are restored afterwards.
  std::vector<int16_t> saved(S + 1);
  int next = 0;
  for (int s = 1; s <= S; ++s) {
    saved[s] = b.get(levcm::RENUMBER, s);
    // Removed segments get 0, the others close the gaps: with segment 3 of 5 removed the new
    // numbers are 1, 2, 0, 3, 4.
    b.put(levcm::RENUMBER, s, int16_t(gone[s] ? 0 : ++next));
  }
  // Translates an old number into the new one; a number outside the table, or of a removed
  // segment, becomes 0, which also ends a child or sibling chain. It needs the new numbers still
  // in word 34 at the old places, so it cannot be used once compaction starts.
  auto renumber = [&](int16_t v) -> int16_t { return m.valid(v) ? b.get(levcm::RENUMBER, v) : 0; };
  for (int s = 1; s <= S; ++s) {
    if (gone[s]) continue;
    b.put(levcm::PARENT, s, renumber(m.parent(s)));
    b.put(levcm::FIRST_CHILD, s, renumber(m.first_child(s)));
    int16_t sib = m.next_sibling(s);
    while (m.valid(sib) && gone[sib]) sib = m.next_sibling(sib);
    b.put(levcm::NEXT_SIBLING, s, renumber(sib));
  }
  for (int i = 1; i <= m.fields; ++i) {
    int s = m.field_segment(i);
    if (m.valid(s)) b.put(recdes::FIELD_SEGMENT, i, renumber(int16_t(s)));
  }
  std::vector<uint8_t> entry(levcm::SEGMENT_BYTES);
  // Going upwards is essential: an entry never moves to a higher number, so its target has already
  // been moved or is removed. Word 34 is put back before the move, so the saved value travels with
  // its entry.
  for (int s = 1; s <= S; ++s) {
    if (gone[s]) continue;
    int to = b.get(levcm::RENUMBER, s);
    b.put(levcm::RENUMBER, s, saved[s]);
    if (to != s)
      std::memmove(b.at(Blk::LEVCM, levcm::segment_offset(to), levcm::SEGMENT_BYTES),
                   b.at(Blk::LEVCM, levcm::segment_offset(s), levcm::SEGMENT_BYTES), levcm::SEGMENT_BYTES);
  }
  // Clears the entries left over at the end, which hold old copies after the move.
  for (int s = next + 1; s <= S; ++s)
    std::memset(b.at(Blk::LEVCM, levcm::segment_offset(s), levcm::SEGMENT_BYTES), 0, levcm::SEGMENT_BYTES);
  b.put(levcm::SEGMENT_COUNT, int16_t(next));
  b.put(filctl::DYNAMIC_XREFS, 0);
}

// ---------------------------------------------------------------------------

int32_t setup_segment_from_file(const Blocks& b, PageStore& store, int v) {
  // Sets up the link entry of one segment from the directory of the file it names.
  // setup_from_page1 calls it for ordinary segments in other files and for cross-references, after
  // it has built the paths, because PATH_LENGTH is read here and may be replaced.
  MasterView m(b);
  if (!m.valid(v)) return fail(b, LAYOUT_DIFFERS);
  int f = m.file(v);
  // Cleared before any check, so a failure or the early return below leaves no stale page numbers.
  b.put(linkt::FIRST_PAGE, v, 0);
  b.put(linkt::LAST_PAGE, v, 0);
  b.put(filsts::OWNER_TO_RECORD, 1);
  if (!valid_file(b, f)) return fail(b, NO_FITTING_ENTRY, m.name(v));
  const uint8_t* suffix = b.ptr(filctl::suffix(f));
  // No SUFFIX (zeros, or the blanks the command engine keeps for its own
  // files) is a file of this library's own.
  bool unset = (suffix[0] == 0 && suffix[1] == 0 && suffix[2] == 0) ||
               std::memcmp(suffix, "        ", 8) == 0;
  bool ours = std::memcmp(suffix, "QUARN", 5) == 0 || std::memcmp(suffix, "QRN", 3) == 0;
  // A file with another suffix, or with no pages known, is not opened: the segment gets its file
  // number and a count taken from its path, no pages, and the call succeeds.
  if ((!unset && !ours) || b.get(filctl::HIGHEST_PAGE, f) == 0) {
    b.put(linkt::CHILD_KINDS, v, int16_t(b.get(linkt::PATH_LENGTH, v) + 1));
    b.put(linkt::FILE, v, int16_t(f));
    return 0;
  }
  int32_t rc = 0;
  const uint8_t* p = store.load(int16_t(f), 1, &rc);
  if (p == nullptr) return fail(b, rc);
  dir::Shape shape = dir::shape(p);
  if (shape.damage == dir::Damage::TooManyEntries) return fail(b, TOO_MANY_ENTRIES);
  if (shape.damage != dir::Damage::None) return fail(b, NO_FITTING_ENTRY, m.name(v));
  uint32_t k = shape.count;
  if (!password_matches(b, p, shape.last_word))
    return fail(b, WRONG_PASSWORD, b.ptr(filctl::name_type_mode(f)));

  int type = m.type(v);
  // Cross-references may be found by a field's name in the directory. Word 40 decides whether the
  // key field or the match field is looked for first.
  int search = b.get(levcm::KEY_FIELD, v);
  if (m.word40(v) != 0) search = b.get(levcm::MATCH_FIELD, v);
  bool second_try = false;
  uint32_t jv = 0;
  // Runs at most twice: the second pass looks for the match field, and only if that differs from
  // the field tried first.
  for (;;) {
    jv = 0;
    uint32_t jp = 0, jl = 0;
    int ordinals = 0, found = 0;
    auto set_up_from = [&](uint32_t j) {
      b.put(linkt::FIRST_PAGE, v, dir::first_page(p, j));
      b.put(linkt::LAST_PAGE, v, dir::last_page(p, j));
      // Entries are ten words long, so entry 3 is recorded as 31.
      b.put(linkt::INDEX_ENTRY, v, int16_t(10 * j + 1));
      b.put(linkt::FILE, v, int16_t(f));
      if (jv != 0) {
        int w9 = dir::w9(p, jv);
        b.put(linkt::PATH_LENGTH, v, int16_t(w9));
        // Entry 1 is the root and has no parent pointer, so its pointer words are taken whole; for
        // other entries one is left out. This block applies only if the segment's own entry has
        // been met by now.
        b.put(linkt::CHILD_CHAINS, v, int16_t(jv == 1 ? w9 : w9 - 1));
      }
      ++found;
    };
    const uint8_t* parent_name = m.valid(m.parent(v)) ? m.name(m.parent(v)) : nullptr;
    for (uint32_t j = 1; j <= k; ++j) {
      const uint8_t* name = dir::name(p, j);
      bool named = std::memcmp(name, m.name(v), 8) == 0;
      // The first entry with the segment's name and a first page is kept; later ones with the same
      // name do not replace it.
      if (named && dir::first_page(p, j) != 0 && jv == 0) jv = j;
      grow_highest(b, f, dir::last_page(p, j));
      if (type <= 4) {
        if (j == jv) set_up_from(j);
      } else if (type == 7 || type == 8) {
        if (jl == 0) {
          // Counts the entries below the parent's entry up to and including the segment's own,
          // which gives its place among the parent's children. With the parent at entry 2 and its
          // children at 3 and 4, a segment found at 4 gets 2. The count must come before the name
          // test, or the segment itself would be left out.
          if (jp != 0 && dir::parent(p, j) == jp) ++ordinals;
          bool usable = dir::first_page(p, j) != 0 && dir::parent(p, j) <= 64;
          if (named && usable) {
            jl = j;
            set_up_from(j);
          } else if (parent_name && usable && std::memcmp(name, parent_name, 8) == 0) {
            jp = j;
          }
        }
      } else if (search >= 1 && search <= m.fields) {
        if (std::memcmp(name, m.field_name(search), 12) == 0 ||
            std::memcmp(name, m.field_alias(search), 12) == 0)
          set_up_from(j);
      }
    }
    // Types 7 and 8 need both their own entry and that of their parent; for the other types one
    // match is enough.
    bool missing = found == 0 || ((type == 7 || type == 8) && (jp == 0 || jl == 0));
    if (missing) {
      int alternative = b.get(levcm::MATCH_FIELD, v);
      if (!second_try && alternative != search) {
        search = alternative;
        second_try = true;
        continue;
      }
      return fail(b, NO_FITTING_ENTRY, m.name(v));
    }
    if (type == 7 || type == 8) {
      // No counted child means the segment's entry does not lie below the parent's entry; the
      // parent's pointer words are then recorded and the chain number is 0.
      if (ordinals == 0) {
        b.put(linkt::CHILD_KINDS, v, int16_t(dir::w9(p, jp)));
        b.put(linkt::PARENT_CHAIN, v, 0);
      } else {
        b.put(linkt::CHILD_KINDS, v, int16_t(ordinals));
        b.put(linkt::PARENT_CHAIN, v, int16_t(ordinals));
      }
    }
    break;
  }
  // Cross-reference children: matched in order with the same-named child
  // entries of V's entry.
  std::vector<int> kids;
  if (!m.children(v, &kids)) return fail(b, LAYOUT_DIFFERS, m.name(v));
  for (size_t ci = 0; ci < kids.size(); ++ci) {
    int c = kids[ci];
    if (m.type(c) != 5 && m.type(c) != 6) continue;
    // Children may share a name, so the n-th child of that name is to take the n-th such entry. It
    // starts at 1 and grows by one for each earlier child with the name.
    int n = 1;
    for (size_t e = 0; e < ci; ++e)
      if (std::memcmp(m.name(kids[e]), m.name(c), 8) == 0) ++n;
    int ordinal = 0;
    bool done = false;
    for (uint32_t jj = jv == 0 ? 1 : jv; jj <= k && !done; ++jj) {
      if (!dir::segment_entry(p, jj) || dir::parent(p, jj) != jv || jj == jv) continue;
      // Each child entry of V counts, whatever its name, because the ordinal is the child's place
      // among all the chains of the parent.
      ++ordinal;
      if (std::memcmp(dir::name(p, jj), m.name(c), 8) != 0) continue;
      --n;
      // n goes on falling below zero, so an entry that has pages is passed over and a later one
      // without pages can still be taken.
      if (n <= 0 && dir::first_page(p, jj) == 0) {
        b.put(linkt::PARENT_CHAIN, c, int16_t(ordinal));
        done = true;
      }
    }
    if (!done) return fail(b, NO_XREF_CHILD_ENTRY, m.name(c));
  }
  return 0;
}

// ---------------------------------------------------------------------------

int32_t setup_from_page1(const Blocks& b, PageStore& store) {
  // Fills LINKT from page 1 of the current file in three stages: pages and paths for each entry,
  // then segments that lie in other files and cross-references, then the indexes. Later stages
  // overwrite values of the earlier ones, so their order matters. Any failure returns through fail
  // with LINKT partly filled.
  int start_file = b.get(filsts::CURRENT_FILE);
  if (!valid_file(b, start_file)) return fail(b, LAYOUT_DIFFERS);
  int32_t rc = 0;
  const uint8_t* p = store.load(int16_t(start_file), 1, &rc);
  if (p == nullptr) return fail(b, rc);
  dir::Shape shape = dir::shape(p);
  if (shape.damage == dir::Damage::TooManyEntries) return fail(b, TOO_MANY_ENTRIES);
  if (shape.damage != dir::Damage::None) return fail(b, LAYOUT_DIFFERS);
  if (!password_matches(b, p, shape.last_word)) return fail(b, WRONG_PASSWORD, b.ptr(recdes::DESCRIPTION_NAME));

  if (b.get(levcm::SEGMENT_COUNT) >= 1) b.put(levcm::PARENT, 1, 0);
  std::memset(b.at(Blk::LINKT, linkt::PATH_LIST_BASE, 2 * linkt::MAX_PATH_WORDS), 0, 2 * linkt::MAX_PATH_WORDS);
  std::memset(b.at(Blk::LINKT, linkt::POINTER_WORD_BASE, 4 * linkt::MAX_POINTER_WORDS), 0,
              4 * linkt::MAX_POINTER_WORDS);
  int dyn = dynamic_count(b);
  int verb = b.get(funcm::VERB);
  // Must come before the view m is made, since it changes the segment count that m copies.
  if (dyn != 0 && (verb == 8 || verb == 10)) remove_dynamic_xrefs(b);

  MasterView m(b);
  const uint32_t page_k = shape.count;
  const uint32_t s0 = dir::segment_entries(p, page_k);
  uint32_t k = page_k;
  // The link table has to cover both the page's entries and the master's segments and indexes,
  // whichever are more.
  if (k < uint32_t(m.segments + m.indexed)) k = uint32_t(m.segments + m.indexed);
  if (k > dir::MAX_ENTRIES) return fail(b, TOO_MANY_ENTRIES);
  std::memset(b.at(Blk::LINKT, 0, 30 * k + 4), 0, 30 * k + 4);
  // Set to zero so that grow_highest can rebuild it from the last pages of the directory entries.
  b.put(filctl::HIGHEST_PAGE, start_file, 0);

  int path = 1;  // the next path-list index
  auto append = [&](int16_t word) -> bool {
    if (path > int(linkt::MAX_PATH_WORDS)) return false;
    set_path_word(b, path++, word);
    return true;
  };
  std::vector<int> kids;
  for (uint32_t v = 1; v <= k; ++v) {
    // Each entry gets a first slot, even those past the segments, whose path is empty.
    b.put(linkt::FIRST_SLOT, v, int16_t(path));
    if (v <= page_k) {
      b.put(linkt::FIRST_PAGE, v, dir::first_page(p, v));
      b.put(linkt::LAST_PAGE, v, dir::last_page(p, v));
      b.put(linkt::INDEX_ENTRY, v, 0);
      grow_highest(b, start_file, dir::last_page(p, v));
    }
    if (v > uint32_t(m.segments)) continue;
    int s = int(v), type = m.type(s);
    uint32_t entry = 0;
    // The usual case is a directory in the master's order, where the entry with the same number
    // has the same name; only otherwise is a search made.
    if (v <= page_k && std::memcmp(dir::name(p, v), m.name(s), 8) == 0) entry = v;
    // A cross-reference needs no entry here if its parent is one too, or if its word 40 is set. A
    // parent outside the table is replaced by the segment itself, which has the same effect as a
    // cross-reference parent.
    bool needs_entry = !(type > 4 && (m.type(m.valid(m.parent(s)) ? m.parent(s) : s) > 4 || m.word40(s) != 0));
    if (entry == 0 && needs_entry) {
      // Searches backwards over the segment entries only, so the last fitting name wins. An
      // ordinary segment passes over entries without a first page, which may be cross-references
      // of the same name.
      for (uint32_t j = s0 < page_k ? s0 : page_k; j >= 1 && entry == 0; --j) {
        if (std::memcmp(dir::name(p, j), m.name(s), 8) != 0) continue;
        if (type < 5 && dir::first_page(p, j) == 0) continue;
        entry = j;
      }
      if (entry == 0) return fail(b, NO_DIRECTORY_ENTRY, m.name(s));
      b.put(linkt::FIRST_PAGE, v, dir::first_page(p, entry));
      b.put(linkt::LAST_PAGE, v, dir::last_page(p, entry));
    }
    b.put(linkt::FILE, v, int16_t(m.file(s)));
    b.put(linkt::CHILD_CHAINS, v, int16_t(m.pointers(s) + 1));
    // W6 less W9 is the data length in words as the file was created. A difference from the master
    // means the records would be cut at the wrong places, so the open fails.
    if (type < 5 && entry != 0 && m.data_words(s) != int(dir::w6(p, entry)) - int(dir::w9(p, entry)))
      return fail(b, LAYOUT_DIFFERS, m.name(s));
    // The path: the children, the segment itself, its parent below the root.
    if (!m.children(s, &kids)) return fail(b, LAYOUT_DIFFERS, m.name(s));
    int sixes = 0, xrefs = 0, ordinal = 0;
    for (int c : kids) {
      if (!append(int16_t(c))) return fail(b, PATH_TOO_LONG);
      // The child's chain number below this parent; setup_segment_from_file may replace it with
      // the one the other file's directory gives.
      b.put(linkt::PARENT_CHAIN, c, int16_t(++ordinal));
      if (m.type(c) == 6) ++sixes;
      if (m.type(c) > 4) ++xrefs;
    }
    // A type 6 child counts in both numbers: one of type 5 and one of type 6 give 127 * 1 + 2 =
    // 129.
    b.put(linkt::CHILD_KINDS, v, int16_t(127 * sixes + xrefs));
    if (!append(int16_t(s))) return fail(b, PATH_TOO_LONG);
    if (m.level(s) > 1 && !append(m.parent(s))) return fail(b, PATH_TOO_LONG);
    // Taken before the extra positions are added, so they are not part of the length. Two children
    // at level 2 make a path of 4: both children, the segment and its parent.
    b.put(linkt::PATH_LENGTH, v, int16_t(path - b.get(linkt::FIRST_SLOT, v)));
    if (walks_elsewhere(type)) {
      // The walk's extra positions: the entry after the last, a closing 0,
      // and for a multiple cross-reference seven words of index cursor.
      int extra = type == 6 ? 9 : 2;
      for (int x = 0; x < extra; ++x)
        if (!append(int16_t(x == 0 ? k + 1 : 0))) return fail(b, PATH_TOO_LONG);
    }
  }
  if (k < dir::MAX_ENTRIES) {
    b.put(linkt::FIRST_SLOT, k + 1, int16_t(path));
    b.put(linkt::FLAGS_WORD, k + 1, 0);
  }

  // Segments stored elsewhere, and the cross-references.
  for (int s = 1; s <= m.segments; ++s) {
    int type = m.type(s);
    // Type 10 is changed to 8 in the master itself, so the call below and every later reader treat
    // it as type 8.
    if (type == 10) b.put(levcm::TYPE, s, int16_t(type = 8));
    if ((type <= 4 && m.file(s) != start_file) || type > 4) {
      rc = setup_segment_from_file(b, store, s);
      if (rc != 0) return rc;
    }
    // Must follow the call above, which can replace PATH_LENGTH with the pointer words of the
    // directory entry.
    b.put(levcm::INSTANCE_WORDS, s, int16_t(m.data_words(s) + b.get(linkt::PATH_LENGTH, s)));
  }

  // The indexes.
  int n = m.segments, previous_file = start_file;
  const uint8_t* d = p;
  uint32_t dk = page_k;
  // The loop above loads pages of other files, so page 1 of the starting file is loaded again
  // before the search for its indexes.
  if (store.load(int16_t(start_file), 1, &rc) == nullptr) return fail(b, rc);
  for (int i = 1; i <= m.fields; ++i) {
    if (!m.has_index(i)) {
      b.put(recdes::FIELD_INDEX_ENTRY, i, 0);
      continue;
    }
    if (++n > int(dir::MAX_ENTRIES)) return fail(b, TOO_MANY_ENTRIES);
    int f = m.file(m.field_segment(i));
    bool usable = valid_file(b, f) && (f == start_file || b.get(filctl::HIGHEST_PAGE, f) != 0);
    // The directory is loaded and checked only when the file changes, so neighbouring fields in
    // one file share it. An unusable file leaves d as it was, and the search is skipped.
    if (usable && f != previous_file) {
      d = store.load(int16_t(f), 1, &rc);
      if (d == nullptr) return fail(b, rc);
      dir::Shape sh = dir::shape(d);
      if (sh.damage != dir::Damage::None) return fail(b, sh.damage == dir::Damage::TooManyEntries ? TOO_MANY_ENTRIES : LAYOUT_DIFFERS);
      dk = sh.count;
      previous_file = f;
    }
    uint32_t found = 0;
    if (usable) {
      // The field's name is tried over all index entries before its alias, so a match by name has
      // precedence.
      for (const uint8_t* key : {m.field_name(i), m.field_alias(i)}) {
        for (uint32_t j = dk; j >= 1 && found == 0; --j)
          if (!dir::segment_entry(d, j) && std::memcmp(dir::name(d, j), key, 12) == 0) found = j;
        if (found) break;
      }
    }
    if (found) {
      b.put(linkt::FIRST_PAGE, n, dir::first_page(d, found));
      b.put(linkt::LAST_PAGE, n, dir::last_page(d, found));
      b.put(linkt::INDEX_ENTRY, n, int16_t(10 * found + 1));
      grow_highest(b, f, dir::last_page(d, found));
    } else {
      // An index that is not in the directory is no error: the entry stays without pages.
      b.put(linkt::FIRST_PAGE, n, 0);
      b.put(linkt::LAST_PAGE, n, 0);
      b.put(linkt::INDEX_ENTRY, n, 0);
    }
    b.put(linkt::FILE, n, int16_t(f));
    // For an index this word holds the field number, and the field in turn holds the link entry.
    // create_files reads the field number back from here to set up the index root.
    b.put(linkt::CHILD_KINDS, n, int16_t(i));
    b.put(recdes::FIELD_INDEX_ENTRY, i, int16_t(n));
  }
  // The files hold every page their chains reach: the highest last page
  // of the chains each file holds (segments of types 1-4 and indexes) is
  // read, so that a file cut short fails here, at the open, and not half
  // way through a walk.  (A directory also lists the chains of the other
  // files, with their pages: those are not this file's.)  While the files
  // are being created (function code 1) the pages promised are allocated
  // after this set-up.
  if (b.get(funcm::VERB) != 1) {
    std::vector<std::pair<int, uint16_t>> highest;  // file, its last page
    for (int e = 1; e <= n; ++e) {
      if (e <= m.segments && m.type(e) > 4) continue;
      const int f = b.get(linkt::FILE, e);
      const uint16_t last = b.get(linkt::LAST_PAGE, e);
      if (!valid_file(b, f)) continue;
      auto it = std::find_if(highest.begin(), highest.end(), [f](const auto& h) { return h.first == f; });
      if (it == highest.end())
        highest.push_back({f, last});
      else if (last > it->second)
        it->second = last;
    }
    for (const auto& [f, last] : highest)
      if (last > 1 && store.load(int16_t(f), last, &rc) == nullptr) return fail(b, rc);
  }
  if (store.load(int16_t(start_file), 1, &rc) == nullptr) return fail(b, rc);
  return 0;
}

// ---------------------------------------------------------------------------

int32_t create_files(const Blocks& b, PageStore& store, const IndexPagesOf& index_pages) {
  // Creates the files in two rounds. First each file gets its directory page, then
  // setup_from_page1 fills LINKT from the primary one, and after that a first page is allocated
  // for each remaining chain. The function code is changed for the second round, so each exit from
  // there on has to put it back.
  if (dynamic_count(b) != 0) remove_dynamic_xrefs(b);
  MasterView m(b);
  int primary = b.get(filctl::FIRST_FILE);
  if (!valid_file(b, primary)) return fail(b, LAYOUT_DIFFERS);
  if (m.segments + m.indexed > int(dir::MAX_ENTRIES)) return fail(b, TOO_MANY_ENTRIES);
  b.put(filsts::CURRENT_FILE, primary);
  int first_of[kMaxFiles + 1] = {};
  int32_t rc = 0;
  for (int s = 1; s <= m.segments; ++s) {
    if (m.type(s) >= 5) continue;
    int f = m.file(s);
    if (!valid_file(b, f) || uint32_t(f) > kMaxFiles) return fail(b, LAYOUT_DIFFERS, m.name(s));
    if (first_of[f] == 0) first_of[f] = s;
    // The primary file is formatted for segment 1, any other file for the first ordinary segment
    // stored in it, so no directory is written twice.
    if ((s == 1 || f != primary) && first_of[f] == s) {
      b.put(filsts::CURRENT_FILE, f);
      rc = format_directory(b, store, int16_t(f), s);
      if (rc != 0) return rc;
      // The directory page also starts the chain of the file's first segment, so it carries that
      // segment's cipher mark.
      if (m.enciphered(s)) {
        uint8_t* p = store.load(int16_t(f), 1, &rc);
        if (p == nullptr) return fail(b, rc);
        CIPHER_MARK.set(p, ENCIPHERED);
        store.mark_changed();
      }
    }
  }
  if ((rc = store.flush_all()) != 0) return fail(b, rc);

  b.put(filsts::CURRENT_FILE, primary);
  if (store.load(int16_t(primary), 1, &rc) == nullptr) return fail(b, rc);
  int32_t verb = b.get(funcm::VERB);
  // Function code 1 keeps setup_from_page1 from loading the last pages, which the directories
  // already name but which do not exist yet.
  b.put(funcm::VERB, 1);
  auto restore = [&](int32_t status) {
    b.put(funcm::VERB, verb);
    return status;
  };
  rc = setup_from_page1(b, store);
  if (rc != 0) return restore(rc);

  // The set-up raised these marks to the pages promised in the directories; so far each file has
  // only page 1, so they are set back before the allocation.
  b.put(filctl::HIGHEST_PAGE, primary, 1);
  for (int f = 1; f <= int(kMaxFiles); ++f)
    if (first_of[f] != 0) b.put(filctl::HIGHEST_PAGE, int(b.get(linkt::FILE, first_of[f])), 1);
  if (std::memcmp(b.ptr(recdes::FILE_NAME), "MASTER  ", 8) == 0 && b.get(filctl::MASTER_DATABASE) == 0)
    b.put(filctl::MASTER_DATABASE, 1);

  int entries = m.segments + m.indexed;
  for (int k = 1; k <= entries; ++k) {
    bool segment = k <= m.segments;
    if (segment && m.type(k) > 4) continue;
    int f = b.get(linkt::FILE, k);
    if (!valid_file(b, f)) continue;
    // The first segment of a file starts on its directory page, so no page is allocated for it.
    if (segment && uint32_t(f) <= kMaxFiles && first_of[f] == k) {
      b.put(linkt::FIRST_PAGE, k, 1);
      b.put(linkt::LAST_PAGE, k, 1);
      continue;
    }
    if (k == 1) continue;
    // new_page is given no file number, so the file has to be made current first.
    b.put(filsts::CURRENT_FILE, f);
    int32_t page = 0;
    if ((rc = store.new_page(0, k, &page)) != 0) return restore(fail(b, rc));
    b.put(linkt::FIRST_PAGE, k, uint16_t(page));
    b.put(linkt::LAST_PAGE, k, uint16_t(page));
    uint8_t* buffer = store.load(int16_t(f), page, &rc);
    if (buffer == nullptr) return restore(fail(b, rc));
    if (segment && m.enciphered(k)) CIPHER_MARK.set(buffer, ENCIPHERED);
    store.mark_changed();
    if (!segment) {
      // The index's root: an empty leaf with the low key of its type.
      int field = b.get(linkt::CHILD_KINDS, k);
      if (field >= 1 && field <= m.fields && index_pages) {
        int32_t ix = IXINIT(*index_pages(int16_t(f)), page, b.get(recdes::FIELD_TYPE, field),
                            b.get(recdes::FIELD_LENGTH, field), 0);
        // IX_INVALID is let through like IX_DONE; any other result stops the creation with that
        // status.
        if (ix != IX_DONE && ix != IX_INVALID) return restore(fail(b, ix));
      }
    }
    if ((rc = store.flush_all()) != 0) return restore(fail(b, rc));
  }
  // The function code is restored and the files are closed before the result is looked at, so both
  // also happen when the last flush fails.
  rc = store.flush_all();
  b.put(funcm::VERB, verb);
  store.close_all();
  return rc == 0 ? 0 : fail(b, rc);
}

}  // namespace qn::dbfile
