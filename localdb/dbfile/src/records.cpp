// Record images, pointer slots, index wrappers, and the storing and
// deleting of instances (qn/dbfile/records.h).
#include "qn/dbfile/records.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/setup.h"

namespace qn::dbfile {

namespace {

// The pages of an index's file, with FILSTS 12 naming the index's
// link-table entry as the owner of the pages a split appends while the
// call runs (the walk's current segment is put back afterwards).
class IndexCall {
 public:
  // The walk's segment is read into saved_ in the initialiser list, before the body overwrites
  // CURRENT_SEGMENT. Initialisers run in declaration order, so saved_ must stay a member set
  // there, not in the body after the put.
  IndexCall(const Db& d, int entry)
      : b_(d.b), saved_(d.b.get(filsts::CURRENT_SEGMENT)), pages_(d.b, d.store, d.b.get(linkt::FILE, entry)) {
    b_.put(filsts::CURRENT_PAGE_32, 0);
    b_.put(filsts::CURRENT_SEGMENT, entry);
  }
  // Runs on every return from the ix_ functions, errors included, so the walk's segment comes back
  // on each path. CURRENT_PAGE_32 is not put back.
  ~IndexCall() { b_.put(filsts::CURRENT_SEGMENT, saved_); }
  LocalIndexPages& pages() { return pages_; }

 private:
  // Held by reference, so an IndexCall must not outlive the Db it was made from; the ix_ functions
  // keep it as a local.
  const Blocks& b_;
  int32_t saved_;
  LocalIndexPages pages_;
};

int16_t seg_file(const Blocks& b, int s) { return b.get(linkt::FILE, s); }
// The result is also the offset of the next-twin word, because the chain heads come first in an
// instance. With CHILD_CHAINS 3 there are two heads at offsets 0 and 1, and the next twin is at
// offset 2.
int pointer_count(const Blocks& b, int s) { return b.get(linkt::CHILD_CHAINS, s) - 1; }
int path_length(const Blocks& b, int s) { return b.get(linkt::PATH_LENGTH, s); }
int instance_words(const Blocks& b, int s) { return b.get(levcm::INSTANCE_WORDS, s); }

// True when word w (1-based) lies inside the page before its trailer's
// next-page word (the root chain pointer at word 994 included).
bool word_inside(uint32_t w) { return w >= 1 && 4 * w <= NEXT_PAGE.off; }

// True when an instance of segment s at position p fits its page.
bool instance_inside(const Blocks& b, int s, const uint8_t* page, uint32_t p) {
  // The path words count towards the instance's words, so a path longer than the instance is
  // refused before any caller computes words - n, which would wrap around as an unsigned value.
  uint32_t words = uint32_t(instance_words(b, s));
  int n = path_length(b, s);
  return n >= 1 && uint32_t(n) <= words && instance_fits(p, words, CAPACITY.get(page));
}

// The imaginary instance above the root on page 1.
uint16_t imaginary_position(const Blocks& b) { return uint16_t(995 - b.get(linkt::CHILD_CHAINS, 1)); }

// Bits count from 1, the highest bit of each byte first: n = 10 tests byte 1 with mask 0x40. An n
// below 1 answers false; the upper end is the caller's to keep.
bool map_bit(const uint8_t* map, int n) { return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }
// Has no range test of its own, so n must already have passed map_bit, as it has in
// store_new_instance.
void clear_map_bit(uint8_t* map, int n) { map[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8))); }

// The indexed fields of segment s: every field of s whose descriptor
// names an index entry.
std::vector<int> indexed_fields(const Blocks& b, int s) {
  std::vector<int> out;
  // A segment without an index entry is answered without looking at its field descriptors.
  if (b.get(levcm::FIRST_INDEX, s) == 0) return out;
  int first = b.get(levcm::FIRST_FIELD, s), last = b.get(levcm::LAST_FIELD, s);
  // A first field of 0 ends the loop at once, so a segment without fields gives an empty list.
  for (int f = first; f >= 1 && f <= last; ++f)
    if (b.get(recdes::FIELD_INDEX, f) != 0 && b.get(recdes::FIELD_INDEX_ENTRY, f) != 0) out.push_back(f);
  return out;
}

// The bound on chain steps within one file: every position of every page.
uint64_t step_bound(const Blocks& b, int16_t file) { return uint64_t(b.get(filctl::HIGHEST_PAGE, file)) * 1024 + 1; }

// The status goes to the caller's block only when that block was passed; the return codes carry
// the failure either way.
void report_status(const Blocks& b, int32_t status) {
  if (b.has(Blk::CURRNT)) {
    b.put(currnt::STATUS, status);
    b.put(currnt::ERROR_FLAG, 1);
  }
}

// Adding a key that is there and deleting one that is not both count as success, so repeating a
// change does no harm. Both damage codes of the index become DAMAGED and other codes pass
// unchanged. The index pages are made current here, so a caller holding a page pointer loads that
// page again afterwards.
int32_t index_key_change(const Db& d, int f, const uint8_t* key, uint32_t value, bool add) {
  int entry = d.b.get(recdes::FIELD_INDEX_ENTRY, f);
  int16_t type = d.b.get(recdes::FIELD_TYPE, f), length = d.b.get(recdes::FIELD_LENGTH, f);
  int32_t r = add ? ix_add(d, entry, key, type, length, value) : ix_del(d, entry, key, type, length, value);
  if (r == IX_DONE || r == IX_DUPLICATE || (!add && r == IX_MISSING)) return 0;
  return r == IX_DAMAGED || r == IX_INVALID ? DAMAGED : r;
}

}  // namespace

// Position keeps its low 10 bits and code its low 6, so larger values lose their upper bits:
// position 1030 would be stored as 6. Index values are made with code 0.
uint32_t make_pointer(uint8_t code, uint16_t position, uint16_t page) {
  uint8_t at[4];
  pack(at, {page, uint16_t(position & 0x3FF), uint8_t(code & 0x3F)});
  return ld<uint32_t>(at);
}

// Goes back through the same four bytes that make_pointer packs, so the two stay inverses whatever
// the byte order of the integer.
Pointer split_pointer(uint32_t value) {
  uint8_t at[4];
  st<uint32_t>(at, value);
  return unpack(at);
}

// Each field is read at FIELD_POSITION and written at FIELD_SOURCE_OFFSET, so despite its name the
// latter is the place in the stored data. A field that would pass the end of either image is
// skipped without an error, and the target keeps what it held there.
void move_segment_fields(const Blocks& b, int j, const uint8_t* source, uint32_t source_bytes, uint8_t* target,
                         uint32_t target_bytes) {
  int first = b.get(levcm::FIRST_FIELD, j), last = b.get(levcm::LAST_FIELD, j);
  for (int f = first; f >= 1 && f <= last; ++f) {
    uint32_t n = uint16_t(b.get(recdes::FIELD_LENGTH, f));
    uint32_t from = uint16_t(b.get(recdes::FIELD_POSITION, f));
    uint32_t to = uint16_t(b.get(recdes::FIELD_SOURCE_OFFSET, f));
    if (uint64_t(from) + n > source_bytes || uint64_t(to) + n > target_bytes) continue;
    std::memmove(target + to, source + from, n);
  }
}

namespace {
// Types from blank_from to blank_to are filled with blanks and the others with zero bytes. The
// range is what separates the two callers: clear_fields blanks type 6 alone, empty_stored_record
// types 5 to 7. A field that passes the end of the image is left untouched.
void fill_fields(const Blocks& b, int first, int last, uint8_t* image, uint32_t bytes, int blank_from,
                 int blank_to) {
  for (int f = first; f >= 1 && f <= last; ++f) {
    uint32_t n = uint16_t(b.get(recdes::FIELD_LENGTH, f));
    uint32_t at = uint16_t(b.get(recdes::FIELD_POSITION, f));
    if (uint64_t(at) + n > bytes) continue;
    int type = b.get(recdes::FIELD_TYPE, f);
    std::memset(image + at, type >= blank_from && type <= blank_to ? ' ' : 0, n);
  }
}
}  // namespace

void clear_fields(const Blocks& b, int first, int last, uint8_t* image, uint32_t bytes) {
  fill_fields(b, first, last, image, bytes, 6, 6);
}
void empty_stored_record(const Blocks& b, int first, int last, uint8_t* image, uint32_t bytes) {
  fill_fields(b, first, last, image, bytes, 5, 7);
}

// Types 1, 2 and 3 compare as numbers, but only when the length covers the whole number; a shorter
// one falls through to the byte comparison. That comparison takes bytes as unsigned, so it follows
// the stored byte order and no language's sorting rules.
int compare_value(int type, const uint8_t* a, const uint8_t* b, uint32_t length) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (type == 1 && length >= 4) return sign(ld<int32_t>(a), ld<int32_t>(b));
  if (type == 2 && length >= 4) return sign(double(ld<float>(a)), double(ld<float>(b)));
  if (type == 3 && length >= 8) return sign(ld<double>(a), ld<double>(b));
  int r = std::memcmp(a, b, length);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// The first field that differs decides, so the order of the descriptors is the order of
// significance. Both images use the same FIELD_POSITION layout and must be long enough for each
// field, since no size is passed to test against. An empty field range compares equal.
int compare_keys(const Blocks& b, int first, int last, const uint8_t* a, const uint8_t* b_image) {
  for (int f = first; f >= 1 && f <= last; ++f) {
    uint32_t at = uint16_t(b.get(recdes::FIELD_POSITION, f));
    int r = compare_value(b.get(recdes::FIELD_TYPE, f), a + at, b_image + at, uint16_t(b.get(recdes::FIELD_LENGTH, f)));
    if (r != 0) return r;
  }
  return 0;
}

// Mode bit 11 rotates and mode bit 16 steps over kept slots. Rotating three pointers into slots
// from 5 puts the first in slot 6, the second in slot 7 and the last in slot 5.
void pointer_copy(const Blocks& b, uint32_t n, const uint8_t* source, uint32_t first, uint32_t mode_segment) {
  bool skip_kept = mode_bit(b, mode_segment, 16);
  bool rotate = mode_bit(b, mode_segment, 11);
  if (!skip_kept && n >= 1 && first >= 1 && first + n - 1 <= linkt::MAX_POINTER_WORDS) {
    // The n slots from first, checked once: each pointer goes to the next
    // slot, or (rotating) the last pointer to the first slot and the
    // others one slot on.
    uint8_t* slots = b.at(Blk::LINKT, linkt::POINTER_WORD_BASE + 4 * (first - 1), 4 * n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t to = !rotate ? i : i + 1 == n ? 0 : i + 1;
      pack(slots + 4 * to, unpack(source + 4 * i));
    }
    return;
  }
  // The slot-by-slot way serves the cases the block copy cannot: slots to be skipped, or a range
  // that is not wholly inside the pointer words.
  uint32_t target = first;
  for (uint32_t i = 0; i < n; ++i) {
    Pointer p = unpack(source + 4 * i);
    if (rotate && i + 1 == n) {
      set_slot(b, first, p);
      break;
    }
    // Slot first is left open for the last pointer, which the branch above puts there.
    if (rotate && target == first) ++target;
    // A kept slot has page 0 and one of the two kept codes. The pointer meant for it moves on to
    // the next free slot, and so do those after it, because target is not reset.
    while (skip_kept && target < linkt::MAX_POINTER_WORDS) {
      Pointer t = slot(b, target);
      if (t.page == 0 && (t.code == UNIQUE_XREF_KEPT || t.code == MULTIPLE_XREF_KEPT))
        ++target;
      else
        break;
    }
    set_slot(b, target++, p);
  }
}

// LAST_PAGE is passed in and may come back changed by a split, so it is stored again whatever the
// result was.
int32_t ix_add(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, uint32_t value) {
  IndexCall call(d, entry);
  LocalIndexPages& pages = call.pages();
  int32_t leaf = 0, position = 0, last = d.b.get(linkt::LAST_PAGE, entry), reusable = 0;
  int32_t highest = pages.highest_page();
  int32_t r = IXADD(pages, d.b.get(linkt::FIRST_PAGE, entry), key, type, length, int32_t(value), &leaf, &position,
                    &last, &reusable);
  d.b.put(linkt::LAST_PAGE, entry, uint16_t(last));
  // A higher page count than before means the add appended pages. They are written back now,
  // except in load mode. A failed write shows only when the add itself gave IX_DONE; another
  // result code is kept.
  if (pages.highest_page() > highest && !d.load_mode) {
    int32_t w = pages.write_back(last);
    if (w != 0 && r == IX_DONE) r = w;
  }
  return r;
}

// Neither the last page nor a write-back is handled here; changed pages stay with the page store.
int32_t ix_del(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, uint32_t value) {
  IndexCall call(d, entry);
  LocalIndexPages& pages = call.pages();
  return IXDEL(pages, d.b.get(linkt::FIRST_PAGE, entry), key, type, length, int32_t(value));
}

// The value is 0 for every result other than IX_DONE, so the caller must judge by the return code
// and not by the value.
int32_t ix_get(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, uint32_t* value) {
  IndexCall call(d, entry);
  LocalIndexPages& pages = call.pages();
  int32_t v = 0, leaf = 0, position = 0;
  int32_t r = IXGET(pages, d.b.get(linkt::FIRST_PAGE, entry), key, type, length, &v, &leaf, &position, false);
  *value = r == IX_DONE ? uint32_t(v) : 0;
  return r;
}

// The cursor page and position belong to the caller and carry the scan from one call to the next.
// When a call ends with anything but IX_DONE the position is set to 0, so it no longer points at
// an entry.
int32_t ix_next(const Db& d, int entry, const uint8_t* key, int16_t type, int16_t length, int32_t* cursor_page,
                int32_t* cursor_position, uint32_t* value) {
  IndexCall call(d, entry);
  LocalIndexPages& pages = call.pages();
  int32_t v = 0, second = 0;
  int32_t r = IXNEXT(pages, d.b.get(linkt::FIRST_PAGE, entry), key, type, length, &v, &second, cursor_page,
                     cursor_position, false);
  *value = r == IX_DONE ? uint32_t(v) : 0;
  if (r != IX_DONE) *cursor_position = 0;
  return r;
}

bool file_reaches(const Db& d, int16_t file, int32_t page) {
  // The file number is tested first because it indexes the file table in the next step.
  if (file < 1 || uint32_t(file) > filctl::LOCAL_MAX_FILES || page < 1) return false;
  const int32_t known = d.b.get(filctl::HIGHEST_PAGE, file);
  if (page <= known) return true;
  // A page past what the file table knows: another process changing the
  // file may have added it since.  The file table takes what the disk
  // holds now, never less than it knew.
  const uint32_t now = d.store.file_pages(file);
  // Both counts are widened so that the unsigned page count is not compared with a signed one.
  // With 10 known and 14 on disk, page 12 raises the table to 14 and is reached; page 15 also
  // raises it but is refused.
  if (int64_t(now) <= int64_t(known)) return false;
  d.b.put(filctl::HIGHEST_PAGE, file, uint16_t(now));
  return page <= int32_t(now);
}

// A null return comes with a nonzero status, so callers can return the status as it stands. A page
// outside the file gives DAMAGED without a read, which also covers a current page of 0.
uint8_t* load_page(const Db& d, int16_t file, int32_t page, int32_t* status) {
  *status = 0;
  if (!file_reaches(d, file, page)) {
    *status = DAMAGED;
    return nullptr;
  }
  uint8_t* p = d.store.load(file, page, status);
  // Keeps the promise above when the store gives no page and no reason.
  if (p == nullptr && *status == 0) *status = READ_FAILED;
  return p;
}

// Checks only that the current instance still exists before an update: its first word must lie in
// the page and must not carry FREED. It does not check that the whole instance fits.
int32_t update_check(const Db& d) {
  int s = d.b.get(filsts::CURRENT_SEGMENT);
  int32_t st = 0;
  uint16_t p = uint16_t(d.b.get(linkt::CURRENT_SLOT, s));
  uint8_t* page = load_page(d, seg_file(d.b, s), d.b.get(linkt::CURRENT_PAGE, s), &st);
  if (page == nullptr) return st;
  if (!word_inside(p)) return DAMAGED;
  return unpack(page + word_offset(p)).code == FREED ? INSTANCE_GONE : 0;
}

namespace {

// The word that links to s's chain from above: the parent's chain-head
// word for s, or for the root the imaginary instance's next-twin word.
struct Link {
  // The file is part of the link because a child's chain head lies in the parent's file, which
  // need not be the child's own.
  int16_t file = 0;
  uint16_t page = 0;
  uint16_t word = 0;
};
int32_t chain_link(const Db& d, int s, Link* out) {
  int parent = d.b.get(levcm::PARENT, s);
  // The root has no parent instance, so its link is a fixed word of page 1; dividing the byte
  // offset by 4 and adding 1 gives the 1-based word number.
  if (parent == 0) {
    *out = {seg_file(d.b, s), 1, uint16_t(dir::ROOT_CHAIN / 4 + 1)};
    return 0;
  }
  uint16_t pp = uint16_t(d.b.get(linkt::CURRENT_SLOT, parent));
  uint16_t pg = d.b.get(linkt::CURRENT_PAGE, parent);
  // Without a current parent there is no chain to speak of, and the caller gets INSTANCE_GONE.
  // PARENT_CHAIN counts from 1, so a parent at word 100 with PARENT_CHAIN 2 has its head at word
  // 101.
  if (pp == 0 || pg == 0) return INSTANCE_GONE;
  *out = {seg_file(d.b, parent), pg, uint16_t(pp + d.b.get(linkt::PARENT_CHAIN, s) - 1)};
  return 0;
}

}  // namespace

// Sets PREVIOUS_SLOT and PREVIOUS_PAGE to the instance before the current one, as delete_instance
// needs them. It tries the words already there first, then walks the chain from its head. Both
// ways end in done().
int32_t find_predecessor(const Db& d, int s) {
  const Blocks& b = d.b;
  int16_t file = seg_file(b, s);
  uint16_t p = uint16_t(b.get(linkt::CURRENT_SLOT, s));
  uint16_t g = b.get(linkt::CURRENT_PAGE, s);
  int pc = pointer_count(b, s);
  int32_t st = 0;
  // Loads the instance's own page last, so that page is the current one on success although the
  // search went through others.
  auto done = [&]() -> int32_t {
    b.put(filsts::CURRENT_SEGMENT, s);
    b.put(linkt::CHAIN_INDEX, s, 0);
    b.put(filsts::CURRENT_FILE, file);
    b.put(filsts::CURRENT_PAGE_32, g);
    return load_page(d, file, g, &st) ? 0 : st;
  };
  // The previous-instance words may still be right.
  uint16_t q = uint16_t(b.get(linkt::PREVIOUS_SLOT, s));
  uint16_t qg = b.get(linkt::PREVIOUS_PAGE, s);
  if (int16_t(q) > 0 && qg != 0) {
    uint8_t* page = load_page(d, file, qg, &st);
    // Old previous words may name a page the file does not have, so DAMAGED only means that they
    // are no use and the walk decides. A real read error is returned.
    if (page == nullptr && st != DAMAGED) return st;
    if (page != nullptr && word_inside(q + pc) && unpack(page + word_offset(q)).code < FREED) {
      // The old words are accepted only if that instance is not freed and its next twin is exactly
      // the current one.
      Pointer nt = unpack(page + word_offset(q + pc));
      if (nt.page == g && nt.position == p) return done();
    }
  }
  // Walk the chain from its head.
  Link link;
  if ((st = chain_link(d, s, &link)) != 0) return st;
  uint8_t* page = load_page(d, link.file, link.page, &st);
  if (page == nullptr) return st;
  if (!word_inside(link.word)) return DAMAGED;
  Pointer at = unpack(page + word_offset(link.word));
  uint16_t before = 0, before_page = 0;
  if (b.get(levcm::PARENT, s) == 0) {
    // Here 995 - CHILD_CHAINS plus pc, which is CHILD_CHAINS - 1, makes 994 for segment 1: the
    // next-twin word of the imaginary instance is the root chain pointer. The root's first
    // instance thus gets a predecessor like any other.
    before = imaginary_position(b);
    before_page = 1;
  }
  for (uint64_t steps = 0; steps < step_bound(b, file); ++steps) {
    if (at.page == 0) return INSTANCE_GONE;
    if (at.page == g && at.position == p) {
      // For the first instance of a child chain both words become 0, which tells delete_instance
      // to change the parent's chain head instead.
      b.put(linkt::PREVIOUS_SLOT, s, int16_t(before));
      b.put(linkt::PREVIOUS_PAGE, s, before_page);
      return done();
    }
    page = load_page(d, file, at.page, &st);
    if (page == nullptr) return st;
    // Each instance passed is checked before its next-twin word is used, so a bad pointer stops
    // the walk and is not followed.
    if (!instance_inside(b, s, page, at.position)) return DAMAGED;
    if (unpack(page + word_offset(at.position)).code >= FREED) return DAMAGED;
    before = at.position;
    before_page = at.page;
    at = unpack(page + word_offset(at.position + pc));
  }
  return DAMAGED;  // the chain returns to a place it has passed
}

namespace {

// A plain address with its segment. It holds no page pointer, so it stays valid while other pages
// are loaded.
struct Place {
  int s;
  uint16_t page, position;
};

// Every instance below the one at (page, position) of segment s, through
// the chain heads of its children, depth first.  DAMAGED on a chain that
// leaves its file's pages or returns to a place it has passed.
int32_t collect_dependants(const Db& d, int s, uint16_t page_no, uint16_t position, std::vector<Place>& out,
                           std::set<std::pair<int, uint32_t>>& seen, int depth) {
  const Blocks& b = d.b;
  // Each level down is another segment, so a depth beyond the largest number of segments means the
  // segment table loops.
  if (depth > int(linkt::MAX_SEGMENTS)) return DAMAGED;
  int32_t st = 0;
  int16_t file = seg_file(b, s);
  uint8_t* page = load_page(d, file, page_no, &st);
  if (page == nullptr) return st;
  if (!instance_inside(b, s, page, position)) return DAMAGED;
  // The heads are copied out before any child page is loaded, so nothing below depends on this
  // page staying in its buffer.
  std::vector<std::pair<int, Pointer>> heads;
  int k = 0;
  for (int c = b.get(levcm::FIRST_CHILD, s); c != 0 && k < pointer_count(b, s); c = b.get(levcm::NEXT_SIBLING, c)) {
    if (c < 1 || c > b.get(levcm::SEGMENT_COUNT)) return DAMAGED;
    Pointer h = unpack(page + word_offset(position + k));
    // Counted before the type test, because a cross-reference takes up a chain-head word too;
    // otherwise the later children would read the wrong word.
    ++k;
    if (b.get(levcm::TYPE, c) > 4) continue;  // a cross-reference: the instances belong to another file
    heads.push_back({c, h});
  }
  for (auto [c, at] : heads) {
    int16_t cfile = seg_file(b, c);
    int cpc = pointer_count(b, c);
    for (uint64_t steps = 0; at.page != 0; ++steps) {
      if (steps > step_bound(b, cfile)) return DAMAGED;
      // The key is the file with page and position in one number: page 3, position 20 gives
      // 0x30014. A second visit to the same place means two chains meet or one loops, and would
      // free an instance twice.
      if (!seen.insert({cfile, uint32_t(at.page) << 16 | at.position}).second) return DAMAGED;
      uint8_t* cp = load_page(d, cfile, at.page, &st);
      if (cp == nullptr) return st;
      if (!instance_inside(b, c, cp, at.position) || unpack(cp + word_offset(at.position)).code >= FREED)
        return DAMAGED;
      // Read before the recursion, which loads other pages.
      Pointer next = unpack(cp + word_offset(at.position + cpc));
      out.push_back({c, at.page, at.position});
      if ((st = collect_dependants(d, c, at.page, at.position, out, seen, depth + 1)) != 0) return st;
      at = next;
    }
  }
  return 0;
}

// Frees the place of an instance of segment s: its index keys first.
int32_t free_place_of(const Db& d, int s, uint16_t page_no, uint16_t position) {
  // Index keys go first because they are read from the instance itself, and free_place gives the
  // place up. The chain is not touched here: delete_instance unlinks before it calls this.
  const Blocks& b = d.b;
  int16_t file = seg_file(b, s);
  int32_t st = 0;
  uint8_t* page = load_page(d, file, page_no, &st);
  if (page == nullptr) return st;
  uint32_t words = uint32_t(instance_words(b, s));
  int n = path_length(b, s);
  if (CAPACITY.get(page) < position + words - 1 || n < 1 || uint32_t(n) > words || position < 1) {
    report_status(b, PLACE_OUTSIDE);
    return PLACE_OUTSIDE;
  }
  // An instance freed already is reported and not freed a second time.
  if (unpack(page + word_offset(position)).code == FREED) return INSTANCE_GONE;
  std::vector<int> fields = indexed_fields(b, s);
  if (!fields.empty()) {
    // The keys are copied because removing the first one loads index pages, after which data may
    // no longer show this page.
    std::vector<std::vector<uint8_t>> keys;
    const uint8_t* data = page + word_offset(position + n);
    uint32_t room = 4 * (words - n);
    for (int f : fields) {
      uint32_t at = uint16_t(b.get(recdes::FIELD_SOURCE_OFFSET, f)), len = uint16_t(b.get(recdes::FIELD_LENGTH, f));
      if (at + len > room) return DAMAGED;
      keys.emplace_back(data + at, data + at + len);
    }
    // Code 0, as in store_instance_at: the value must equal the one the key was added with or the
    // index entry is not matched.
    uint32_t value = make_pointer(0, position, page_no);
    for (size_t i = 0; i < fields.size(); ++i)
      if ((st = index_key_change(d, fields[i], keys[i].data(), value, false)) != 0) return st;
    // Loaded again because the index work made other pages current, and mark_changed takes no page
    // argument.
    page = load_page(d, file, page_no, &st);
    if (page == nullptr) return st;
  }
  // The last argument tells whether the file's use count is above zero; store_instance_at takes
  // freed places only while that count is zero.
  if (!free_place(page, position, words, uint32_t(n), b.get(filctl::USE_COUNT, file) > 0)) {
    report_status(b, PLACE_OUTSIDE);
    return PLACE_OUTSIDE;
  }
  d.store.mark_changed();
  return 0;
}

void count_deleted(const Blocks& b) {
  if (b.has(Blk::STATCM)) b.put(statcm::SEGMENTS_DELETED, b.get(statcm::SEGMENTS_DELETED) + 1);
}

}  // namespace

// Frees the current instance's place and index keys alone. The links to it and its dependants are
// left as they are.
int32_t free_instance(const Db& d) {
  int s = d.b.get(filsts::CURRENT_SEGMENT);
  return free_place_of(d, s, d.b.get(linkt::CURRENT_PAGE, s), uint16_t(d.b.get(linkt::CURRENT_SLOT, s)));
}

// Deletes the current instance of s with all that hangs below it. PREVIOUS_SLOT and PREVIOUS_PAGE
// must name its predecessor, as find_predecessor leaves them, or be 0 for the head of a child
// chain. The steps are: collect the dependants, unlink, free, then set the walk back. A type above
// 4 is a cross-reference and does nothing.
int32_t delete_instance(const Db& d, int s) {
  const Blocks& b = d.b;
  int type = b.get(levcm::TYPE, s);
  if (type > 4) return 0;
  int16_t file = seg_file(b, s);
  int pc = pointer_count(b, s);
  uint16_t p = uint16_t(b.get(linkt::CURRENT_SLOT, s));
  uint16_t g = b.get(linkt::CURRENT_PAGE, s);
  b.put(linkt::CHAIN_INDEX, s, 0);
  int32_t st = 0;
  uint8_t* page = load_page(d, file, g, &st);
  if (page == nullptr) return st;
  if (!instance_inside(b, s, page, p)) return DAMAGED;
  if (unpack(page + word_offset(p)).code >= FREED) return INSTANCE_GONE;
  // Taken while the instance is intact, since it becomes the target of the link that now leads
  // here.
  Pointer successor = unpack(page + word_offset(p + pc));

  // Everything below it is found before anything changes: a damaged chain
  // leaves the file as it was.
  std::vector<Place> dependants;
  std::set<std::pair<int, uint32_t>> seen;
  if ((st = collect_dependants(d, s, g, p, dependants, seen, 0)) != 0) return st;

  // Unlink.
  uint16_t q = uint16_t(b.get(linkt::PREVIOUS_SLOT, s));
  uint16_t qg = b.get(linkt::PREVIOUS_PAGE, s);
  int parent = b.get(levcm::PARENT, s);
  // With no predecessor the root falls back to the imaginary instance; a child keeps 0 and takes
  // the chain-head branch below.
  if (int16_t(q) <= 0 || qg == 0) {
    if (parent == 0) {
      q = imaginary_position(b);
      qg = 1;
    }
  }
  if (int16_t(q) > 0 && qg != 0) {
    uint8_t* pp = load_page(d, file, qg, &st);
    if (pp == nullptr) return st;
    if (!word_inside(q + pc)) return DAMAGED;
    Pointer old = unpack(pp + word_offset(q + pc));
    // Only page and position change; the link keeps its own code. The copy in the link table gets
    // the same value, so the walk and the page agree.
    pack(pp + word_offset(q + pc), {successor.page, successor.position, old.code});
    d.store.mark_changed();
    int first = b.get(linkt::FIRST_SLOT, s);
    set_slot(b, uint32_t(first + pc), {successor.page, successor.position, old.code});
  } else {
    Link link;
    if ((st = chain_link(d, s, &link)) != 0) return st;
    uint8_t* pp = load_page(d, link.file, link.page, &st);
    if (pp == nullptr) return st;
    if (!word_inside(link.word)) return DAMAGED;
    Pointer head{successor.page, successor.position, CHAIN_HEAD};
    pack(pp + word_offset(link.word), head);
    d.store.mark_changed();
    // The parent's copy of its chain head is one of its slots in the link table, counted from 1
    // like the word in the page.
    set_slot(b, uint32_t(b.get(linkt::FIRST_SLOT, parent) + b.get(linkt::PARENT_CHAIN, s) - 1), head);
  }

  // Unlinking came first, so if freeing fails part way no chain leads to a freed place; what is
  // left over is merely out of reach.
  if ((st = free_place_of(d, s, g, p)) != 0) return st;
  count_deleted(b);
  for (const Place& x : dependants) {
    if ((st = free_place_of(d, x.s, x.page, x.position)) != 0) return st;
    count_deleted(b);
  }

  // The walk goes on from the predecessor: its next twin is the successor.
  int level = b.get(levcm::LEVEL, s);
  // The segments below s follow it directly with a higher level. With levels 1, 2, 3, 2, deleting
  // in the second segment clears the third and stops at the fourth. Their positions were under the
  // deleted instance.
  for (int t = s + 1; t <= b.get(levcm::SEGMENT_COUNT); ++t) {
    if (b.get(levcm::LEVEL, t) <= level) break;
    b.put(linkt::CHAIN_INDEX, t, 0);
    b.put(linkt::CURRENT_SLOT, t, 0);
    b.put(linkt::CURRENT_PAGE, t, 0);
  }
  if (int16_t(q) > 0 && qg != 0) {
    b.put(linkt::CURRENT_SLOT, s, int16_t(q));
    b.put(linkt::CURRENT_PAGE, s, qg);
    b.put(linkt::CHAIN_INDEX, s, int16_t(pc));
    b.put(filsts::CURRENT_SEGMENT, s);
  } else {
    b.put(linkt::CURRENT_SLOT, s, 0);
    b.put(linkt::CURRENT_PAGE, s, 0);
    // With no predecessor the walk stands on the parent, at the 0-based index of its chain head
    // for s, which now names the successor.
    b.put(linkt::CHAIN_INDEX, parent, int16_t(b.get(linkt::PARENT_CHAIN, s) - 1));
    b.put(filsts::CURRENT_SEGMENT, parent);
  }
  b.put(linkt::PREVIOUS_SLOT, s, 0);
  b.put(linkt::PREVIOUS_PAGE, s, 0);
  return 0;
}

namespace {

// store_instance with page pg of s's file (the link's page) made current
// by the caller just before, when in_hand is that page's buffer.
int32_t store_instance_at(const Db& d, int s, uint16_t w, uint16_t pg, Pointer n, uint8_t c, uint8_t* in_hand) {
  // Word w of page pg is the link to change, n what it pointed to and c its kind. The order is:
  // find a place, add index keys, write the instance, and link it last, so that an error on the
  // way leaves no chain leading to a half-written instance.
  const Blocks& b = d.b;
  int16_t file = seg_file(b, s);
  uint32_t words = uint32_t(instance_words(b, s));
  int npath = path_length(b, s);
  int pc = pointer_count(b, s);
  int parent = b.get(levcm::PARENT, s);
  bool reuse = b.get(filctl::USE_COUNT, file) == 0;
  int32_t st = 0;
  // The next-twin word at offset pc must be one of the path words, or the pack further down would
  // write outside the pointer buffer.
  if (npath < 1 || uint32_t(npath) > words || pc < 0 || pc >= npath) return DAMAGED;

  // The page of s's file made current last here.  Asked for again with
  // no other page made current in between, it is that same buffer, and
  // the store's own words for it stand as its look-up left them.
  uint16_t current_no = in_hand ? pg : 0;
  uint8_t* current = in_hand;
  auto load = [&](int16_t f, uint16_t no) -> uint8_t* {
    if (current != nullptr && f == file && no == current_no) return current;
    uint8_t* p = load_page(d, f, no, &st);
    // A page of another file is not remembered, since the test above compares page numbers within
    // this file only.
    current = f == file ? p : nullptr;
    current_no = no;
    return p;
  };

  // Place.
  uint16_t page_no = 0, position = 0;
  bool freed = false, appended = false;
  // Success with page_no still 0 means the candidate has no place to offer, and the caller goes on
  // to the next. A free list that exists but yields no place for these words counts as damage.
  auto take = [&](uint16_t candidate, bool unused_allowed) -> int32_t {
    uint8_t* page = load(file, candidate);
    if (page == nullptr) return st;
    if (reuse && FREE_LIST.get(page) != 0) {
      uint32_t at = take_freed_place(page, words);
      if (at == 0) return DAMAGED;
      d.store.mark_changed();
      page_no = candidate;
      position = uint16_t(at);
      freed = true;
      return 0;
    }
    if (unused_allowed) {
      page_no = candidate;
      position = NEXT_UNUSED.get(page);
      if (position < 1) return DAMAGED;
    }
    return 0;
  };
  uint16_t last = b.get(linkt::LAST_PAGE, s);
  // The twin's page is tried first to keep a chain together, but its unused end may be taken only
  // when it is the last page.
  if (c == NEXT_TWIN && (st = take(pg, pg == last)) != 0) return st;
  if (page_no == 0 && (st = take(last, true)) != 0) return st;
  // Runs at most twice: once for the place found and once for a new page. A freed place was
  // already fitted by size and skips the loop.
  for (int tries = 0; !freed; ++tries) {
    uint8_t* page = load(file, page_no);
    if (page == nullptr) return st;
    // CAPACITY is one past the last usable word: position 900 with 50 words fits a capacity of
    // 950, and 51 words do not. The second test refuses a page whose capacity exceeds what a page
    // can hold.
    if (position + words <= CAPACITY.get(page) && CAPACITY.get(page) <= DATA_BYTES / 4 + 1) break;
    if (tries > 0) return DAMAGED;
    int32_t fresh = 0;
    b.put(filsts::CURRENT_FILE, file);
    current = nullptr;  // the new page's chaining makes other pages current
    if ((st = d.store.new_page(last, s, &fresh)) != 0) return st;
    last = uint16_t(fresh);
    b.put(linkt::LAST_PAGE, s, last);
    appended = true;
    page_no = last;
    page = load(file, page_no);
    if (page == nullptr) return st;
    position = NEXT_UNUSED.get(page);
  }

  // Indexes.
  const uint8_t* linrec = b.at(Blk::LINREC, 0, b.area(Blk::LINREC).size);
  uint32_t value = make_pointer(0, position, page_no);
  for (int f : indexed_fields(b, s)) {
    uint32_t at = uint16_t(b.get(recdes::FIELD_POSITION, f)), len = uint16_t(b.get(recdes::FIELD_LENGTH, f));
    if (at + len > b.area(Blk::LINREC).size) return DAMAGED;
    current = nullptr;  // the index pages are made current
    // A failure here returns before the instance is written or linked.
    if ((st = index_key_change(d, f, linrec + at, value, true)) != 0) return st;
  }

  // Pointer words and data.
  uint8_t* page = load(file, page_no);
  if (page == nullptr) return st;
  // The pointer words are built on the stack for any path the link table
  // can hold (every instance stored takes this way).
  uint8_t held[4 * linkt::MAX_PATH_WORDS];
  std::vector<uint8_t> longer;
  uint8_t* pointers = held;
  if (uint32_t(npath) > linkt::MAX_PATH_WORDS) {
    longer.resize(4 * size_t(npath));
    pointers = longer.data();
  }
  const size_t pointer_bytes = 4 * size_t(npath);
  Pointer up{};
  if (parent != 0) up = {b.get(linkt::CURRENT_PAGE, parent), uint16_t(b.get(linkt::CURRENT_SLOT, parent)), PARENT_POINTER};
  // The next-twin word is set after this call, so the caller's successor replaces whatever the
  // call put there.
  if (new_instance_pointers(b, s, up, pointers, npath) != npath) return DAMAGED;
  pack(pointers + 4 * pc, {n.page, n.position, NEXT_TWIN});
  uint8_t* place = page + word_offset(position);
  // Clears the whole place first: a reused one holds old data, and fields that move_segment_fields
  // skips must read as zero.
  std::memset(place, 0, 4 * words);
  std::memcpy(place, pointers, pointer_bytes);
  int first = b.get(linkt::FIRST_SLOT, s);
  for (int i = 0; i < npath; ++i) set_slot(b, uint32_t(first + i), unpack(place + 4 * i));
  move_segment_fields(b, s, linrec, b.area(Blk::LINREC).size, place + 4 * npath, 4 * (words - npath));
  // A reused place lies below the unused area, so advancing for it would lose or overlap space.
  // For a new one the area starts right after this instance.
  if (!freed) NEXT_UNUSED.set(page, uint16_t(position + words));
  d.store.mark_changed();

  b.put(linkt::CHAIN_INDEX, s, int16_t(pc));
  // Must come before CURRENT_SLOT and CURRENT_PAGE are overwritten: the instance that was current
  // is the new one's predecessor when linked as a twin.
  b.put(linkt::PREVIOUS_SLOT, s, b.get(linkt::CURRENT_SLOT, s));
  b.put(linkt::PREVIOUS_PAGE, s, b.get(linkt::CURRENT_PAGE, s));
  b.put(linkt::CURRENT_SLOT, s, int16_t(position));
  b.put(linkt::CURRENT_PAGE, s, page_no);

  // Link.
  int16_t link_file = file;
  // Any code other than NEXT_TWIN is treated as a chain head. The new instance then has no
  // predecessor, and the link lies in the parent's file.
  if (c != NEXT_TWIN) {
    c = CHAIN_HEAD;
    b.put(linkt::PREVIOUS_SLOT, s, 0);
    b.put(linkt::PREVIOUS_PAGE, s, 0);
    b.put(linkt::CHAIN_INDEX, s, 0);
    if (parent == 0) return DAMAGED;
    link_file = seg_file(b, parent);
  }
  uint8_t* lp = load(link_file, pg);
  if (lp == nullptr) return st;
  if (!word_inside(w)) return DAMAGED;
  // From here on the chain leads to the new instance, whose own next twin already holds the old
  // target of this word.
  pack(lp + word_offset(w), {page_no, position, c});
  d.store.mark_changed();
  if (c == CHAIN_HEAD)
    set_slot(b, uint32_t(b.get(linkt::FIRST_SLOT, parent) + b.get(linkt::PARENT_CHAIN, s) - 1),
             {page_no, position, c});
  if (appended && !d.load_mode) return write_through(d, page_no, s);
  return 0;
}

}  // namespace

int32_t store_instance(const Db& d, int s, uint16_t w, uint16_t pg, Pointer n, uint8_t c) {
  // Without a page in hand, the first page asked for is looked up in the store.
  return store_instance_at(d, s, w, pg, n, c, nullptr);
}

// Stores new instances of s and, when a map is given, of the marked segments below it. Segments
// are taken in table order, so a parent stored here is current by the time its child asks
// chain_link for the link.
int32_t store_new_instance(const Db& d, int s, uint8_t* segment_map) {
  const Blocks& b = d.b;
  int count = b.get(levcm::SEGMENT_COUNT);
  int level = b.get(levcm::LEVEL, s);
  bool stored = false;
  for (int t = s; t <= count; ++t) {
    if (t > s && b.get(levcm::LEVEL, t) <= level) break;
    if (segment_map == nullptr ? t != s : !map_bit(segment_map, t)) continue;
    if (b.get(levcm::TYPE, t) > 4) continue;
    int16_t file = seg_file(b, t);
    int pc = pointer_count(b, t);
    uint16_t cur = uint16_t(b.get(linkt::CURRENT_SLOT, t));
    uint16_t cg = b.get(linkt::CURRENT_PAGE, t);
    int parent = b.get(levcm::PARENT, t);
    int32_t st = 0;
    uint16_t w = 0, pg = 0;
    uint8_t c = NEXT_TWIN;
    // With a current instance the new one goes right after it; without one it becomes the first of
    // its chain.
    if (int16_t(cur) <= 0 || cg == 0) {
      if (parent == 0) {
        cur = imaginary_position(b);
        cg = 1;
      } else {
        Link link;
        if ((st = chain_link(d, t, &link)) != 0) {
          report_status(b, ENGINE_ABSENT);
          return NO_PLACE;
        }
        w = link.word;
        pg = link.page;
        c = CHAIN_HEAD;
        file = link.file;
      }
    }
    if (c == NEXT_TWIN) {
      w = uint16_t(cur + pc);
      pg = cg;
    }
    uint8_t* page = load_page(d, file, pg, &st);
    if (page == nullptr) return st;
    if (!word_inside(w)) return DAMAGED;
    // What the link points to now becomes the next twin of the new instance, so the rest of the
    // chain stays attached.
    Pointer n = unpack(page + word_offset(w));
    // The page just read is in hand for the store when it lies in the
    // segment's own file (a next-twin link always does).
    uint8_t* in_hand = file == seg_file(b, t) ? page : nullptr;
    if ((st = store_instance_at(d, t, w, pg, n, c, in_hand)) != 0) return st;
    // The bit is cleared only after a successful store, so on an error the map still shows what
    // remains to be done.
    if (segment_map != nullptr) clear_map_bit(segment_map, t);
    if (t == s) stored = true;
  }
  if (!stored) {
    // The segment asked for was not stored (a cross-reference has no
    // instances of its own here): the engine's message for it is absent.
    report_status(b, ENGINE_ABSENT);
    return NOT_STORED;
  }
  return 0;
}

// Writes the fields marked in field_map, and in update_map when there is one, from DATREC into the
// current instance. The instance keeps its place, so one index value serves all keys.
int32_t write_changed_fields(const Db& d, const uint8_t* field_map, int s, const uint8_t* update_map) {
  const Blocks& b = d.b;
  int16_t file = seg_file(b, s);
  uint16_t p = uint16_t(b.get(linkt::CURRENT_SLOT, s));
  uint16_t g = b.get(linkt::CURRENT_PAGE, s);
  int npath = path_length(b, s);
  uint32_t words = uint32_t(instance_words(b, s));
  int32_t st = 0;
  uint8_t* page = load_page(d, file, g, &st);
  if (page == nullptr) return st;
  if (!instance_inside(b, s, page, p)) return DAMAGED;
  if (unpack(page + word_offset(p)).code >= FREED) return INSTANCE_GONE;
  const uint8_t* datrec = b.at(Blk::DATREC, 0, b.area(Blk::DATREC).size);
  uint32_t room = 4 * (words - npath);
  uint32_t value = make_pointer(0, p, g);
  int first = b.get(levcm::FIRST_FIELD, s), last = b.get(levcm::LAST_FIELD, s);
  for (int f = first; f >= 1 && f <= last; ++f) {
    if (!map_bit(field_map, f) || (update_map != nullptr && !map_bit(update_map, f))) continue;
    uint32_t from = uint16_t(b.get(recdes::FIELD_POSITION, f)), to = uint16_t(b.get(recdes::FIELD_SOURCE_OFFSET, f));
    uint32_t len = uint16_t(b.get(recdes::FIELD_LENGTH, f));
    if (from + len > b.area(Blk::DATREC).size || to + len > room) return DAMAGED;
    // Loaded for each field because the index work for the one before may have made other pages
    // current.
    page = load_page(d, file, g, &st);
    if (page == nullptr) return st;
    uint8_t* data = page + word_offset(p + npath);
    // The old bytes are copied since the next step overwrites them and the index needs them to
    // find the key to remove.
    std::vector<uint8_t> old(data + to, data + to + len);
    // An unchanged field costs no index work and marks nothing changed.
    if (std::memcmp(old.data(), datrec + from, len) == 0) continue;
    std::memcpy(data + to, datrec + from, len);
    d.store.mark_changed();
    if (b.get(recdes::FIELD_INDEX, f) != 0 && b.get(recdes::FIELD_INDEX_ENTRY, f) != 0) {
      if ((st = index_key_change(d, f, old.data(), value, false)) != 0) return st;
      if ((st = index_key_change(d, f, datrec + from, value, true)) != 0) return st;
    }
  }
  // Reached even when no field differed; a failure of the write becomes the result of the whole
  // update.
  return write_through(d, g, s);
}

int32_t write_through(const Db& d, int32_t page, int s) {
  if (d.load_mode) return 0;
  // The store is given only a page number, so the file is named through CURRENT_FILE.
  d.b.put(filsts::CURRENT_FILE, seg_file(d.b, s));
  if (!d.b.has(Blk::STATCM)) return d.store.write_through(page);
  // A page written through carries the count of accepted transactions in
  // its run stamp instead of the run count the write-back stamps with.
  const int32_t run = d.b.get(statcm::PAGE_STAMP);
  // Pool::flush reads this word as the run stamp for the pages it writes, so the count is put
  // there for this one write and the run count restored after it, whether or not the write
  // succeeded.
  d.b.put(statcm::PAGE_STAMP, d.b.get(statcm::ACCEPTED));
  const int32_t rc = d.store.write_through(page);
  d.b.put(statcm::PAGE_STAMP, run);
  return rc;
}

}  // namespace qn::dbfile
