// The retrieval walk and the key search (qn/dbfile/walk.h).
#include "qn/dbfile/walk.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "qn/blocks/bins.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/fields.h"
#include "qn/dbfile/key_index.h"
#include "qn/dbfile/screen.h"

namespace qn::dbfile {

namespace {

// The data position of the instance looked at (the word index of its
// first data word in the page buffers; minus the record-image position of
// a virtual one), the test result and the end-of-walk code.
constexpr uint32_t DATA_POSITION = 8;
constexpr uint32_t TEST_RESULT = 28;
constexpr uint32_t END_CODE = 32;

int segment_count(const Blocks& b) { return b.get(levcm::SEGMENT_COUNT); }
int16_t seg_file(const Blocks& b, int s) { return b.get(linkt::FILE, s); }
int pointer_count(const Blocks& b, int s) { return b.get(linkt::CHILD_CHAINS, s) - 1; }
int path_length(const Blocks& b, int s) { return b.get(linkt::PATH_LENGTH, s); }

// A segment's link-table entry and its segment-table entry, each checked
// once against the caller's block; the walk reads their fields through
// these at every step.
using LinkEntry = Blocks::Entry<Blk::LINKT, 0, linkt::POSITION_BYTES>;
using SegmentEntry = Blocks::Entry<Blk::LEVCM, levcm::SEGMENT_BASE, levcm::SEGMENT_BYTES>;
LinkEntry link_of(const Blocks& b, int s) {
  return b.entry<Blk::LINKT, 0, linkt::POSITION_BYTES>(uint32_t(s), linkt::MAX_SEGMENTS);
}
SegmentEntry segment_of(const Blocks& b, int s) {
  return b.entry<Blk::LEVCM, levcm::SEGMENT_BASE, levcm::SEGMENT_BYTES>(uint32_t(s), levcm::MAX_SEGMENTS);
}
int pointers(const LinkEntry& l) { return l.get(linkt::CHILD_CHAINS) - 1; }
// Walk-mode bit n of an entry (as mode_bit reads it).
bool entry_bit(const LinkEntry& l, int n) {
  const uint8_t* w = l.bytes() + linkt::POSITION_FLAGS;
  return (w[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0;
}

void set_test_result(const Blocks& b, int32_t v) { b.put(Field<Blk::FILSTS, int32_t>{TEST_RESULT}, v); }

[[gnu::always_inline]] inline void trace_accept(const Blocks& b, int s) {
  if (!b.has(Blk::TRACE)) return;
  uint8_t* map = b.at(Blk::TRACE, 0, 8);
  if (s >= 1 && s <= 64) map[(s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8));
  b.put(trace::WORD_8, s);
}

// Looks an 8-character segment name up; 0 when none.
int find_segment(const Blocks& b, const uint8_t* name) {
  for (int s = 1; s <= segment_count(b); ++s)
    if (std::memcmp(b.ptr(levcm::segment_name(uint32_t(s))), name, 8) == 0) return s;
  return 0;
}

bool is_system(const uint8_t* name) { return std::memcmp(name, "SYSTEM  ", 8) == 0; }

// The walk's bound: no walk passes more places than all files hold.
uint64_t walk_bound(const Blocks& b) {
  uint64_t n = 64;
  for (uint32_t f = 1; f <= filctl::LOCAL_MAX_FILES; ++f) n += uint64_t(b.get(filctl::HIGHEST_PAGE, f)) * 1100;
  return n * 4;
}

// The key fields of segment s in LINREC against those of the instance
// at inst (its pointer words first): *r > 0 when LINREC's key is the
// higher.  false when the fields do not fit their areas.
bool compare_keys(const Blocks& b, int s, const uint8_t* inst, int* r) {
  int len = path_length(b, s);
  const uint8_t* data = inst + 4 * uint32_t(len);
  const uint8_t* linrec = b.at(Blk::LINREC, 0, b.area(Blk::LINREC).size);
  int first = b.get(levcm::FIRST_FIELD, s);
  int keys = b.get(levcm::KEY_FIELDS, s);
  uint32_t room = 4 * (uint32_t(b.get(levcm::INSTANCE_WORDS, s)) - len);
  *r = 0;
  for (int f = first; f < first + keys && *r == 0; ++f) {
    uint32_t at = uint16_t(b.get(recdes::FIELD_POSITION, f)), off = uint16_t(b.get(recdes::FIELD_SOURCE_OFFSET, f));
    uint32_t n = uint16_t(b.get(recdes::FIELD_LENGTH, f));
    if (at + n > b.area(Blk::LINREC).size || off + n > room) return false;
    *r = compare_value(b.get(recdes::FIELD_TYPE, f), linrec + at, data + off, n);
  }
  return true;
}

class Step {
 public:
  Step(const Db& d, WalkState& w)
      : d_(d), b_(d.b), w_(w), fs_(b_.head<Blk::FILSTS, STATUS_BYTES>()), lc_(b_.head<Blk::LEVCM, 2>()) {}
  int32_t run(bool cont);

 private:
  enum class At { Next, Element, Move, Reached, Screen, Rise, Sequence, End, Done };
  bool twin();
  At element();
  At dispatch(uint32_t pos, int e, const LinkEntry& le, Pointer p);
  At empty(int code, int e);
  At skip() {
    const LinkEntry lk = link_of(b_, s_);
    lk.put(linkt::CHAIN_INDEX, int16_t(lk.get(linkt::CHAIN_INDEX) + 1));
    return At::Element;
  }
  At move(int e, Pointer p) { return move(e, link_of(b_, e), p); }
  At move(int e, const LinkEntry& le, Pointer p);
  At unique_xref(uint32_t pos, int e, Pointer p);
  At multiple_xref(uint32_t pos, int e, Pointer p);
  At virtual_instance(int e, bool set_slots);
  bool xref_key(int e, std::vector<uint8_t>* key, int16_t* type);
  void remember(uint32_t pos, Pointer found);
  uint32_t cursor_word(int e) const {
    return uint32_t(b_.get(linkt::FIRST_SLOT, e) + path_length(b_, e) + 1);
  }
  uint8_t* cursor(int e, uint32_t k) const {
    return b_.at(Blk::LINKT, linkt::PATH_LIST_BASE + 2 * (cursor_word(e) + k - 1), 4);
  }
  At xref_reached();
  At reached();
  At key_search();
  At screen();
  At rise(int e);
  bool current_tests(int32_t* result);
  // Back from a cross-reference that found nothing: the parent's path
  // goes on after it.
  At rise_back(int e) {
    b_.put(linkt::CHAIN_INDEX, s_, int16_t(b_.get(linkt::CHAIN_INDEX, s_) + 1));
    (void)e;
    return At::Element;
  }
  At sequence();
  At end() {
    set_end(3);
    set_test_result(0);
    if (b_.has(Blk::TRACE)) b_.put(trace::WORD_8, 0);
    return At::Done;
  }
  At finish(int code) {
    set_end(code);
    return At::Done;
  }
  At fail(int32_t status) {
    status_ = status;
    return At::Done;
  }
  // A damaged page: FILSTS names it, the store is told, the step ends.
  At damaged(int16_t file, int32_t n) {
    fs_.put(filsts::CURRENT_FILE, file);
    fs_.put(filsts::CURRENT_PAGE_32, n);
    d_.store.damaged(file, n);
    return fail(PAGE_DAMAGED);
  }
  // Whether segment e's twin chain, going on from its current instance
  // (le) to the place p, comes back to a place it has passed: to the
  // instance it leaves, to the first one the walk passed, or to the place
  // its loop watch keeps (moved on at doubling distances, so that any
  // other loop is found within about twice its length).
  bool loops(int e, const LinkEntry& le, Pointer p) {
    const uint16_t cur_page = le.get(linkt::CURRENT_PAGE), cur_slot = uint16_t(le.get(linkt::CURRENT_SLOT));
    if (p.page == cur_page && p.position == cur_slot) return true;
    if (e < 1 || e >= int(std::size(w_.laps))) return false;
    WalkState::Lap& l = w_.laps[e];
    if (l.first_page == 0) {
      // A chain watched from here on (its head is recorded when the walk
      // enters it from above).
      l.first_page = p.page;
      l.first_slot = uint16_t(p.position);
    } else if (l.first_page == p.page && l.first_slot == p.position) {
      return true;
    }
    if (l.span != 0 && l.page == p.page && l.slot == p.position) return true;
    if (l.span == 0 || ++l.steps >= l.span) {
      l.page = p.page;
      l.slot = uint16_t(p.position);
      l.steps = 0;
      l.span = l.span == 0 ? 1 : (l.span < 0x80000000u ? 2 * l.span : l.span);
    }
    return false;
  }
  // The same watch over the page chain of the segment the walk takes in
  // stored order (its places are pages).
  bool page_loops(uint16_t next, uint16_t from) {
    if (next == from) return true;
    if (s_ < 1 || s_ >= int(std::size(w_.laps))) return false;
    WalkState::Lap& l = w_.laps[s_];
    if (l.first_page == 0) {
      l.first_page = from;
    } else if (l.first_page == next && l.first_slot == 0) {
      return true;
    }
    if (l.span != 0 && l.page == next && l.slot == 0) return true;
    if (l.span == 0 || ++l.steps >= l.span) {
      l.page = next;
      l.slot = 0;
      l.steps = 0;
      l.span = l.span == 0 ? 1 : (l.span < 0x80000000u ? 2 * l.span : l.span);
    }
    return false;
  }
  // Whether a page holds instances of segment s: its owner byte names s,
  // or (a master whose segments were numbered otherwise when the file was
  // made) names the directory entry of s's name.  Types above 4 live in
  // another file under its own master's numbers and are not checked.
  bool owned(int s, const uint8_t* pg, int16_t file) {
    const uint8_t owner = OWNER.get(pg);
    if (owner == s || segment_of(b_, s).get(levcm::TYPE) > 4) return true;
    int32_t st = 0;
    const uint8_t* one = load_page(d_, file, 1, &st);
    if (one == nullptr) return false;
    const dir::Shape shape = dir::shape(one);
    return shape.damage == dir::Damage::None && owner >= 1 && owner <= shape.count &&
           std::memcmp(dir::name(one, owner), b_.ptr(levcm::segment_name(uint32_t(s))), 8) == 0;
  }
  // The page is loaded unless the pool's current slot already holds it
  // (a walk through one page asks for it at every instance).
  uint8_t* page(int16_t file, int32_t n) {
    const Pool& pool = d_.store.pool();
    int held = pool.chosen();
    if (held != 0 && n >= 1 && pool.page_of(held) == n && pool.file_of(held) == file && file >= 1 &&
        uint32_t(file) <= filctl::LOCAL_MAX_FILES && n <= int32_t(b_.get(filctl::HIGHEST_PAGE, file))) {
      fs_.put(filsts::CURRENT_FILE, file);
      fs_.put(filsts::CURRENT_PAGE_32, n);
      return pool.buffer(held);
    }
    int32_t st = 0;
    uint8_t* p = load_page(d_, file, n, &st);
    if (p == nullptr) status_ = st;
    return p;
  }
  bool bit(int s, int n) const { return entry_bit(link_of(b_, s), n); }

  // The walk's status words and the segment count, checked once.
  static constexpr uint32_t STATUS_BYTES = END_CODE + 4;
  int segments() const { return lc_.get(levcm::SEGMENT_COUNT); }
  int32_t test_result() const { return fs_.get(Field<Blk::FILSTS, int32_t>{TEST_RESULT}); }
  void set_test_result(int32_t v) const { fs_.put(Field<Blk::FILSTS, int32_t>{TEST_RESULT}, v); }
  void set_end(int32_t v) const { fs_.put(Field<Blk::FILSTS, int32_t>{END_CODE}, v); }

  const Db& d_;
  const Blocks& b_;
  WalkState& w_;
  Blocks::Head<Blk::FILSTS, STATUS_BYTES> fs_;
  Blocks::Head<Blk::LEVCM, 2> lc_;
  int s_ = 0;
  int32_t status_ = 0;
  uint8_t* page_ = nullptr;  // the page of the instance reached
  bool virtual_ = false;     // the instance reached is a virtual empty one
};

int32_t Step::run(bool cont) {
  s_ = fs_.get(filsts::CURRENT_SEGMENT);
  if (s_ < 1 || s_ > segments()) return DAMAGED;
  fs_.put(Field<Blk::FILSTS, int16_t>{34}, 0);
  struct Leave {
    const Blocks& b;
    WalkState& w;
    ~Leave() {
      const int s = b.get(filsts::CURRENT_SEGMENT);
      w.left = {s, s >= 1 && s <= int(linkt::MAX_SEGMENTS) ? int16_t(b.get(linkt::CURRENT_SLOT, s)) : int16_t(0),
                s >= 1 && s <= int(linkt::MAX_SEGMENTS) ? uint16_t(b.get(linkt::CURRENT_PAGE, s)) : uint16_t(0)};
    }
  } leave{b_, w_};
  At at = At::Element;
  if (cont) {
    // An instance the caller positioned: the walk goes on from there afresh.
    w_.restart();
    at = At::Reached;
  } else {
    const LinkEntry lk = link_of(b_, s_);
    if (w_.left.segment != s_ || w_.left.slot != lk.get(linkt::CURRENT_SLOT) ||
        w_.left.page != uint16_t(lk.get(linkt::CURRENT_PAGE)))
      w_.restart();
    fs_.put(filsts::CURRENT_FILE, seg_file(b_, s_));
    fs_.put(filsts::CURRENT_PAGE_32, b_.get(linkt::CURRENT_PAGE, s_));
    if (w_.shortcut && twin()) {
      ++w_.shortcut_steps;
      return status_;
    }
  }
  for (; at != At::Done; ++w_.passed) {
    if (w_.passed > w_.bound) {
      // The files may have grown since the bound was taken (also by
      // another process changing them: the file table takes what the disk
      // holds now).
      for (int16_t f = 1; uint32_t(f) <= filctl::LOCAL_MAX_FILES; ++f)
        if (b_.get(filctl::HIGHEST_PAGE, f) != 0) file_reaches(d_, f, int32_t(b_.get(filctl::HIGHEST_PAGE, f)) + 1);
      w_.bound = walk_bound(b_);
      if (w_.passed > w_.bound) return DAMAGED;  // a cyclic chain
    }
    switch (at) {
      case At::Element: at = element(); break;
      case At::Reached: at = reached(); break;
      case At::Screen: at = screen(); break;
      case At::Sequence: at = sequence(); break;
      case At::End: at = end(); break;
      default: at = At::Done; break;
    }
  }
  return status_;
}

// The step a plain walk takes at almost every instance, made in one move:
// the segment the walk stands on goes along its twin chain to the next
// twin (past the chain heads of children off the walk), which lies in the
// page the pool chose last, has no tests of its segment to pass and is
// delivered.  Every condition of that course is
// checked before anything is written; when one fails (an end of chain, a
// screened segment, another page, a freed place, a key search, a
// cross-reference, a walk that goes on past the instance) the ordinary
// states take the step from its start.  What it writes, and in which
// order, is what those states write on the same course: element, move,
// reached (through the page the pool holds), screen and finish.
bool Step::twin() {
  const LinkEntry lk = link_of(b_, s_);
  const int len = lk.get(linkt::PATH_LENGTH);
  // The path elements before the next twin that are not on the walk (the
  // chain heads of children off it) are passed over, one place each.
  uint32_t pos = 0;
  uint64_t passed_over = 0;
  for (int16_t walk = lk.get(linkt::CHAIN_INDEX);; ++walk, ++passed_over) {
    if (walk < 0 || walk >= len) return false;
    pos = uint32_t(lk.get(linkt::FIRST_SLOT) + walk);
    if (pos < 1 || pos > linkt::MAX_PATH_WORDS) return false;
    const int e = b_.get(linkt::PATH_WORD, pos);
    if (e == s_) break;
    if (e < 1 || e > segments() || entry_bit(link_of(b_, e), 1)) return false;
  }
  // Walk-mode bits: 1 on the walk, 4 not physical order, 6 no key search,
  // 3 or 12 delivered here, 11 no rotated pointers, 16 no kept references
  // passed over.
  if (!entry_bit(lk, 1) || entry_bit(lk, 4) || entry_bit(lk, 6) || !(entry_bit(lk, 3) || entry_bit(lk, 12)) ||
      entry_bit(lk, 11) || entry_bit(lk, 16))
    return false;
  const Pointer p = slot(b_, pos);
  if (p.code != NEXT_TWIN || p.page == 0) return false;
  const int16_t file = lk.get(linkt::FILE);
  const Pool& pool = d_.store.pool();
  const int held = pool.chosen();
  if (held == 0 || pool.page_of(held) != int32_t(p.page) || pool.file_of(held) != file || file < 1 ||
      uint32_t(file) > filctl::LOCAL_MAX_FILES || int32_t(p.page) > int32_t(b_.get(filctl::HIGHEST_PAGE, file)))
    return false;
  uint8_t* const pg = pool.buffer(held);
  const SegmentEntry lv = segment_of(b_, s_);
  const uint32_t words = uint32_t(lv.get(levcm::INSTANCE_WORDS));
  // A place of the segment's own page (the ordinary states check the
  // rest, and name the damage).
  if (len < 1 || uint32_t(len) > words || !instance_fits(p.position, words, CAPACITY.get(pg)) ||
      (p.position - 1) % words != 0 || p.position + words > NEXT_UNUSED.get(pg) || OWNER.get(pg) != s_ ||
      !holds_instance(pg + word_offset(p.position)))
    return false;
  if (lv.get(levcm::TYPE) == 5) return false;
  if (b_.has(Blk::GTEST) && s_ <= 64 && b_.get(gtest::SEGMENT_WORD, uint32_t(s_)) != 0) return false;
  const uint32_t first = uint32_t(lk.get(linkt::FIRST_SLOT));
  if (first < 1 || first + uint32_t(len) - 1 > linkt::MAX_POINTER_WORDS) return false;
  const bool move_fields = entry_bit(lk, 2) && lv.get(levcm::NO_MOVE) == 0;
  if (move_fields && !b_.has(Blk::DATREC)) return false;
  // The states it stands for count three places besides those passed over.
  if (w_.passed + passed_over + 2 > w_.bound) return false;
  if (loops(s_, lk, p)) {
    damaged(file, lk.get(linkt::CURRENT_PAGE));
    return true;
  }

  w_.last_code = NEXT_TWIN;
  lk.put(linkt::PREVIOUS_SLOT, lk.get(linkt::CURRENT_SLOT));
  lk.put(linkt::PREVIOUS_PAGE, lk.get(linkt::CURRENT_PAGE));
  lk.put(linkt::CURRENT_SLOT, int16_t(p.position));
  lk.put(linkt::CURRENT_PAGE, p.page);
  lk.put(linkt::CHAIN_INDEX, 0);
  fs_.put(filsts::CURRENT_PAGE_32, p.page);
  fs_.put(filsts::CURRENT_FILE, file);
  fs_.put(filsts::CURRENT_SEGMENT, s_);
  page_ = pg;
  fs_.put(Field<Blk::FILSTS, int32_t>{DATA_POSITION}, fs_.get(filsts::BUFFER_POSITION) + p.position - 1 + len);
  // The instance's pointers into its slots as they stand (no rotation, no
  // slot passed over).
  move_bytes(b_.at(Blk::LINKT, linkt::POINTER_WORD_BASE + 4 * (first - 1), 4 * uint32_t(len)),
             pg + word_offset(p.position), 4 * size_t(len));
  set_test_result(1);
  trace_accept(b_, s_);
  if (move_fields)
    fldmove(b_, lv.get(levcm::FIRST_FIELD), lv.get(levcm::LAST_FIELD), pg + word_offset(p.position + uint32_t(len)),
            4 * (words - uint32_t(len)), b_.at(Blk::DATREC, 0, b_.area(Blk::DATREC).size),
            b_.area(Blk::DATREC).size);
  set_end(0);
  w_.passed += passed_over + 3;
  return true;
}

Step::At Step::element() {
  const LinkEntry lk = link_of(b_, s_);
  int16_t walk = lk.get(linkt::CHAIN_INDEX);
  int len = lk.get(linkt::PATH_LENGTH);
  if (walk < 0 || len < 0) return fail(DAMAGED);
  if (walk >= len) return rise(segment_of(b_, s_).get(levcm::PARENT));
  uint32_t pos = uint32_t(lk.get(linkt::FIRST_SLOT) + walk);
  if (pos < 1 || pos > linkt::MAX_PATH_WORDS) return fail(DAMAGED);
  int e = b_.get(linkt::PATH_WORD, pos);
  if (e == 0) return rise(segment_of(b_, s_).get(levcm::PARENT));
  if (e < 1 || e > segments()) return fail(DAMAGED);
  const LinkEntry le = link_of(b_, e);
  if (!entry_bit(le, 1)) {
    lk.put(linkt::CHAIN_INDEX, int16_t(walk + 1));
    return At::Element;
  }
  return dispatch(pos, e, le, slot(b_, pos));
}

Step::At Step::dispatch(uint32_t pos, int e, const LinkEntry& le, Pointer p) {
  w_.last_code = p.code;
  switch (p.code) {
    case CHAIN_HEAD:
      if (p.page == 0) return empty(CHAIN_HEAD, e);
      if (test_result() == 0) return skip();
      le.put(linkt::PREVIOUS_SLOT, 0);
      le.put(linkt::PREVIOUS_PAGE, 0);
      if (e == s_) {
        // A segment's own twin place holds a chain head only where the
        // walk was set up at the start of the root chain (its watch is
        // fresh then); a twin whose pointer says chain head is damaged,
        // and is watched like any twin so that a loop through it is found.
        if (loops(e, le, p)) return damaged(le.get(linkt::FILE), le.get(linkt::CURRENT_PAGE));
      } else if (e < int(std::size(w_.laps))) {
        w_.laps[e] = WalkState::Lap{p.page, uint16_t(p.position)};
      }
      return move(e, le, p);
    case NEXT_TWIN:
      if (p.page == 0) return empty(NEXT_TWIN, e);
      if (entry_bit(le, 4)) return At::Sequence;
      if (loops(e, le, p)) return damaged(le.get(linkt::FILE), le.get(linkt::CURRENT_PAGE));
      le.put(linkt::PREVIOUS_SLOT, le.get(linkt::CURRENT_SLOT));
      le.put(linkt::PREVIOUS_PAGE, le.get(linkt::CURRENT_PAGE));
      return move(e, le, p);
    case PARENT_POINTER:
      if (p.page == 0) return empty(PARENT_POINTER, e);
      if (bit(s_, 11)) {
        // Followed like a chain head.  The pointer copy of such a segment
        // (the parent of one of type 9) puts its parent pointer into its
        // first slot, so the path element here is its first child, which
        // takes the instance above as its own.
        if (test_result() == 0) return skip();
        b_.put(linkt::PREVIOUS_SLOT, e, 0);
        b_.put(linkt::PREVIOUS_PAGE, e, 0);
        return move(e, p);
      }
      return rise(e);
    case FREED:
      return At::Sequence;
    case SKIP:
      if (e != s_ && test_result() != 0) set_test_result(0);
      return skip();
    // The walk flag tells the look-up whether it came through a kept
    // pointer (which is never written back) or an ordinary chain head.
    case UNIQUE_XREF_HEAD:
    case UNIQUE_XREF_KEPT:
      w_.flag = p.code == UNIQUE_XREF_KEPT ? 90 : 0;
      return unique_xref(pos, e, p);
    case MULTIPLE_XREF_HEAD:
    case MULTIPLE_XREF_KEPT:
      w_.flag = p.code == MULTIPLE_XREF_KEPT ? 91 : 0;
      return multiple_xref(pos, e, p);
    default:
      return At::End;
  }
}

Step::At Step::empty(int code, int e) {
  if (code == NEXT_TWIN || code == PARENT_POINTER) {
    if (bit(s_, 4)) return At::Sequence;
    if (bit(e, 5)) return finish(code == NEXT_TWIN ? 1 : 2);
    return skip();
  }
  if (bit(e, 5)) return finish(2);
  if (bit(e, 10)) set_test_result(0);
  return skip();
}

Step::At Step::move(int e, const LinkEntry& le, Pointer p) {
  le.put(linkt::CURRENT_SLOT, int16_t(p.position));
  le.put(linkt::CURRENT_PAGE, p.page);
  le.put(linkt::CHAIN_INDEX, 0);
  fs_.put(filsts::CURRENT_PAGE_32, p.page);
  fs_.put(filsts::CURRENT_FILE, le.get(linkt::FILE));
  fs_.put(filsts::CURRENT_SEGMENT, e);
  s_ = e;
  return At::Reached;
}

// The key of a cross-reference e: the value of e's key field (a field of
// its parent) in the record image, with that field's length and type.
bool Step::xref_key(int e, std::vector<uint8_t>* key, int16_t* type) {
  int k = b_.get(levcm::KEY_FIELD, e);
  if (k < 1 || k > b_.get(recdes::FIELD_COUNT)) return false;
  uint32_t at = uint16_t(b_.get(recdes::FIELD_POSITION, k)), n = uint16_t(b_.get(recdes::FIELD_LENGTH, k));
  if (n == 0 || uint64_t(at) + n > b_.area(Blk::DATREC).size) return false;
  const uint8_t* v = b_.at(Blk::DATREC, at, n);
  key->assign(v, v + n);
  *type = b_.get(recdes::FIELD_TYPE, k);
  return true;
}

// The found instance remembered in the parent's own instance, in the
// pointer word of this path position, when the parent's file keeps
// registrations and the walk did not come through a kept pointer.
void Step::remember(uint32_t pos, Pointer found) {
  int16_t file = seg_file(b_, s_);
  if (w_.flag != 0 || file < 1 || b_.get(filctl::REGISTRATION, file) == 0) return;
  uint16_t cur = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  uint16_t pg = b_.get(linkt::CURRENT_PAGE, s_);
  if (cur == 0 || pg == 0 || b_.get(levcm::TYPE, s_) > 4) return;
  uint8_t* p = page(file, pg);
  if (p == nullptr) {
    status_ = 0;  // the look-up stands; only the remembering is lost
    return;
  }
  uint32_t word = cur + (pos - uint32_t(b_.get(linkt::FIRST_SLOT, s_)));
  if (!instance_fits(cur, uint32_t(b_.get(levcm::INSTANCE_WORDS, s_)), CAPACITY.get(p)) || 4 * word > NEXT_PAGE.off)
    return;
  Pointer old = unpack(p + word_offset(word));
  pack(p + word_offset(word), {found.page, found.position, old.code});
  d_.store.mark_changed();
}

Step::At Step::virtual_instance(int e, bool set_slots) {
  int first = b_.get(linkt::FIRST_SLOT, e), len = path_length(b_, e);
  if (set_slots && len >= 1) {
    // Every slot is passed over; the last leads back to the parent when
    // the path ends in it (a path set up from the other file ends without
    // it, and the walk rises when the path is used up).
    bool up = b_.get(linkt::PATH_WORD, uint32_t(first + len - 1)) == b_.get(levcm::PARENT, e);
    for (int i = 0; i < len; ++i) set_slot(b_, uint32_t(first + i), {0, 0, SKIP});
    if (up) set_slot(b_, uint32_t(first + len - 1), {1, 1, PARENT_POINTER});
  }
  int f1 = b_.get(levcm::FIRST_FIELD, e), f2 = b_.get(levcm::LAST_FIELD, e);
  empty_stored_record(b_, f1, f2, b_.at(Blk::DATREC, 0, b_.area(Blk::DATREC).size), b_.area(Blk::DATREC).size);
  fs_.put(filsts::CURRENT_SEGMENT, e);
  b_.put(linkt::CHAIN_INDEX, e, 0);
  b_.put(linkt::CURRENT_SLOT, e, 0);
  b_.put(linkt::CURRENT_PAGE, e, 0);
  int32_t words = f1 >= 1 ? b_.get(recdes::FIELD_POSITION, f1) / 4 : 0;
  fs_.put(Field<Blk::FILSTS, int32_t>{DATA_POSITION}, -words);
  s_ = e;
  virtual_ = true;
  return At::Screen;
}

Step::At Step::unique_xref(uint32_t pos, int e, Pointer p) {
  b_.put(linkt::CHAIN_INDEX, e, 0);
  std::vector<uint8_t> key;
  int16_t type = 0;
  if (!xref_key(e, &key, &type)) return fail(DAMAGED);
  int16_t xfile = seg_file(b_, e);
  w_.xref_file = seg_file(b_, s_);
  fs_.put(filsts::CURRENT_FILE, xfile);
  if (xfile < 1 || b_.get(filctl::HIGHEST_PAGE, xfile) == 0) return virtual_instance(e, false);
  if (p.page != 0 && p.page <= b_.get(filctl::HIGHEST_PAGE, xfile)) {
    // The remembered instance, when its key still matches.
    int m = b_.get(levcm::MATCH_FIELD, e);
    uint8_t* x = page(xfile, p.page);
    if (x == nullptr) return At::Done;
    uint32_t words = uint32_t(b_.get(levcm::INSTANCE_WORDS, e));
    int len = path_length(b_, e);
    if (m >= 1 && instance_fits(p.position, words, CAPACITY.get(x)) && holds_instance(x + word_offset(p.position))) {
      uint32_t off = uint16_t(b_.get(recdes::FIELD_SOURCE_OFFSET, m));
      int own = len - (b_.get(levcm::LEVEL, e) > 1 ? 1 : 0);
      if (off + key.size() <= 4 * (words - own) &&
          std::memcmp(x + word_offset(p.position + own) + off, key.data(), key.size()) == 0) {
        b_.put(linkt::CURRENT_SLOT, e, int16_t(p.position));
        b_.put(linkt::CURRENT_PAGE, e, p.page);
        fs_.put(filsts::CURRENT_SEGMENT, e);
        fs_.put(filsts::CURRENT_PAGE_32, p.page);
        s_ = e;
        page_ = x;
        return xref_reached();
      }
    }
  }
  uint32_t value = 0;
  int32_t r = ix_get(d_, e, key.data(), type, int16_t(key.size()), &value);
  if (r != IX_DONE && r != IX_MISSING) return fail(r == IX_DAMAGED || r == IX_INVALID ? DAMAGED : r);
  Pointer found = split_pointer(value);
  if (r == IX_MISSING || found.page == 0) return virtual_instance(e, true);
  remember(pos, found);
  if (status_ != 0) return At::Done;
  move(e, found);
  return xref_reached();
}

Step::At Step::multiple_xref(uint32_t pos, int e, Pointer p) {
  std::memset(cursor(e, 0), 0, 14);
  int16_t xfile = seg_file(b_, e);
  if (xfile >= 1 && p.page <= b_.get(filctl::HIGHEST_PAGE, xfile)) {
    st<uint16_t>(cursor(e, 5), p.page);
    st<uint16_t>(cursor(e, 6), make_pointer(p.code, p.position, 0) >> 16);
  }
  b_.put(linkt::CHAIN_INDEX, e, 0);
  b_.put(linkt::PREVIOUS_SLOT, e, 0);
  b_.put(linkt::PREVIOUS_PAGE, e, 0);
  std::vector<uint8_t> key;
  int16_t type = 0;
  if (!xref_key(e, &key, &type)) return fail(DAMAGED);
  w_.xref_file = seg_file(b_, s_);
  fs_.put(filsts::CURRENT_FILE, xfile);
  if (xfile < 1 || b_.get(filctl::HIGHEST_PAGE, xfile) == 0) return rise_back(e);
  int32_t cp = 0, cpos = 0;
  uint32_t value = 0;
  int32_t r = ix_next(d_, e, key.data(), type, int16_t(key.size()), &cp, &cpos, &value);
  if (r != IX_DONE && r != IX_MISSING) return fail(r == IX_DAMAGED || r == IX_INVALID ? DAMAGED : r);
  if (r == IX_MISSING) return rise_back(e);
  st<int32_t>(cursor(e, 1), cp);
  st<int32_t>(cursor(e, 3), cpos);
  Pointer leaf{uint16_t(cp), uint16_t((cpos / 4) & 0x3FF), MULTIPLE_XREF_KEPT};
  if (!(leaf.page == p.page && leaf.position == p.position)) remember(pos, leaf);
  if (status_ != 0) return At::Done;
  Pointer found = split_pointer(value);
  set_slot(b_, cursor_word(e), found);
  move(e, found);
  return xref_reached();
}

// A cross-referenced instance lies in another file, where it is a root:
// its own pointers fill e's slots and the last slot leads back up.
Step::At Step::xref_reached() {
  uint16_t position = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  page_ = page(seg_file(b_, s_), b_.get(linkt::CURRENT_PAGE, s_));
  if (page_ == nullptr) return At::Done;
  uint32_t words = uint32_t(b_.get(levcm::INSTANCE_WORDS, s_));
  if (!instance_fits(position, words, CAPACITY.get(page_))) return fail(DAMAGED);
  if (!holds_instance(page_ + word_offset(position))) {
    if (b_.get(levcm::TYPE, s_) == 6) return At::Sequence;
    return fail(DAMAGED);
  }
  return At::Screen;
}

Step::At Step::reached() {
  const LinkEntry lk = link_of(b_, s_);
  const SegmentEntry lv = segment_of(b_, s_);
  uint16_t position = uint16_t(lk.get(linkt::CURRENT_SLOT));
  const int16_t file = lk.get(linkt::FILE);
  const uint16_t pg = lk.get(linkt::CURRENT_PAGE);
  page_ = page(file, pg);
  if (page_ == nullptr) return At::Done;
  if (!owned(s_, page_, file)) return damaged(file, pg);
  // The owner check may have read the directory page: the instance's
  // page is made current again.
  if ((page_ = page(file, pg)) == nullptr) return At::Done;
  uint32_t words = uint32_t(lv.get(levcm::INSTANCE_WORDS));
  int len = lk.get(linkt::PATH_LENGTH);
  if (len < 1 || uint32_t(len) > words) return fail(DAMAGED);
  if (!instance_fits(position, words, CAPACITY.get(page_))) return damaged(file, pg);
  // The places of a segment's pages follow each other from word 1, one
  // instance long each, below the page's next unused word; a pointer to
  // any other word would read an instance out of the words of others.
  // (The imaginary instance above the root, on page 1, is no place.)
  const bool above_root = lv.get(levcm::PARENT) == 0 && pg == 1 &&
                          position == uint16_t(995 - lk.get(linkt::CHILD_CHAINS));
  if (!above_root && segment_of(b_, s_).get(levcm::TYPE) <= 4 &&
      ((position - 1) % words != 0 || position + words > NEXT_UNUSED.get(page_)))
    return damaged(file, pg);
  int32_t base = fs_.get(filsts::BUFFER_POSITION);
  fs_.put(Field<Blk::FILSTS, int32_t>{DATA_POSITION}, base + position - 1 + len);
  if (!holds_instance(page_ + word_offset(position))) return At::Sequence;
  if (entry_bit(lk, 6)) return key_search();
  return At::Screen;
}

Step::At Step::key_search() {
  const LinkEntry lk = link_of(b_, s_);
  const SegmentEntry lv = segment_of(b_, s_);
  uint16_t position = uint16_t(lk.get(linkt::CURRENT_SLOT));
  int len = lk.get(linkt::PATH_LENGTH);
  int type = lv.get(levcm::TYPE);
  int r = 0;
  if (!compare_keys(b_, s_, page_ + word_offset(position), &r)) return fail(DAMAGED);
  if (r == 0) return At::Screen;
  if ((r > 0 && type == 2) || (r < 0 && type == 4)) {
    pointer_copy(b_, uint32_t(len), page_ + word_offset(position), uint32_t(lk.get(linkt::FIRST_SLOT)),
                 uint32_t(s_));
    set_test_result(0);
    lk.put(linkt::CHAIN_INDEX, int16_t(pointers(lk)));
    return entry_bit(lk, 4) ? At::Sequence : At::Element;
  }
  int16_t q = lk.get(linkt::PREVIOUS_SLOT);
  uint16_t qg = lk.get(linkt::PREVIOUS_PAGE);
  lk.put(linkt::CURRENT_SLOT, q);
  lk.put(linkt::CURRENT_PAGE, qg);
  set_test_result(0);
  if (q > 0 && qg != 0) {
    fs_.put(filsts::CURRENT_PAGE_32, qg);
    fs_.put(filsts::CURRENT_FILE, lk.get(linkt::FILE));
    return finish(1);
  }
  int parent = lv.get(levcm::PARENT);
  if (parent != 0) {
    b_.put(linkt::CHAIN_INDEX, parent, int16_t(lk.get(linkt::PARENT_CHAIN) - 1));
    fs_.put(filsts::CURRENT_SEGMENT, parent);
    fs_.put(filsts::CURRENT_PAGE_32, b_.get(linkt::CURRENT_PAGE, parent));
    fs_.put(filsts::CURRENT_FILE, seg_file(b_, parent));
  }
  return finish(2);
}

Step::At Step::screen() {
  const LinkEntry lk = link_of(b_, s_);
  const SegmentEntry lv = segment_of(b_, s_);
  int len = lk.get(linkt::PATH_LENGTH);
  int type = lv.get(levcm::TYPE);
  int parent = lv.get(levcm::PARENT);
  uint16_t position = uint16_t(lk.get(linkt::CURRENT_SLOT));
  uint32_t words = uint32_t(lv.get(levcm::INSTANCE_WORDS));
  bool was_virtual = virtual_;
  virtual_ = false;
  std::vector<uint8_t> copy;
  const uint8_t* record = nullptr;
  uint32_t record_bytes = 0;
  if (was_virtual) {
    // The tests read the empty fields where the record image holds them.
    int f1 = lv.get(levcm::FIRST_FIELD);
    int32_t base = f1 >= 1 ? b_.get(recdes::FIELD_POSITION, f1) - b_.get(recdes::FIELD_SOURCE_OFFSET, f1) : 0;
    if (base < 0 || uint32_t(base) > b_.area(Blk::DATREC).size) return fail(DAMAGED);
    record = b_.at(Blk::DATREC, uint32_t(base), 0);
    record_bytes = b_.area(Blk::DATREC).size - uint32_t(base);
  } else {
    int own = len;
    uint32_t first = uint32_t(lk.get(linkt::FIRST_SLOT));
    pointer_copy(b_, uint32_t(own), page_ + word_offset(position), first, uint32_t(s_));
    // A unique reference has no twins: its own next twin in the other file
    // is not followed.
    if (type == 5 && pointers(lk) < len) set_slot(b_, first + uint32_t(pointers(lk)), {0, 0, NEXT_TWIN});
    record = page_ + word_offset(position + own);
    record_bytes = 4 * (words - own);
  }
  int first_test = b_.has(Blk::GTEST) && s_ <= 64 ? b_.get(gtest::SEGMENT_WORD, uint32_t(s_)) : 0;
  uint8_t held[DATA_BYTES];
  if (first_test != 0 && !was_virtual) {
    // The tests may resolve values through the caller; the instance is
    // read from a copy so that no page can move under them (an instance
    // lies within a page's data area, so the room on the stack holds it).
    if (record_bytes <= sizeof held) {
      std::memcpy(held, record, record_bytes);
      record = held;
    } else {
      copy.assign(record, record + record_bytes);
      record = copy.data();
    }
  }
  int result = first_test != 0 ? evaluate_tests(d_, first_test, record, record_bytes) : 1;
  set_test_result(result > 0 ? 1 : 0);
  if (result > 0) {
    trace_accept(b_, s_);
    if (entry_bit(lk, 2) && lv.get(levcm::NO_MOVE) == 0 && !was_virtual)
      fldmove(b_, lv.get(levcm::FIRST_FIELD), lv.get(levcm::LAST_FIELD), record, record_bytes,
              b_.at(Blk::DATREC, 0, b_.area(Blk::DATREC).size), b_.area(Blk::DATREC).size);
    if (entry_bit(lk, 3) || entry_bit(lk, 12)) return finish(0);
    return At::Element;
  }
  if (result < 0 && parent == 0) return At::End;
  if (result < 0 && type <= 4 && len > 1) {
    lk.put(linkt::CHAIN_INDEX, int16_t(pointers(lk) + 1));
    return At::Element;
  }
  lk.put(linkt::CHAIN_INDEX, int16_t(pointers(lk)));
  return entry_bit(lk, 4) ? At::Sequence : At::Element;
}

Step::At Step::rise(int e) {
  if (e == 0) return At::End;
  if (e < 1 || e > segments()) return fail(DAMAGED);
  const LinkEntry lk = link_of(b_, s_), le = link_of(b_, e);
  le.put(linkt::CHAIN_INDEX, lk.get(linkt::PARENT_CHAIN));
  if (entry_bit(lk, 8)) {
    // A unique cross-reference target screens its ancestors on the way up:
    // a reference that failed its tests fails the parent's instance with
    // it, whose further children are passed over, and the test result
    // stays as the reference left it.
    int type = b_.get(levcm::TYPE, s_);
    if (type == 3 || type == 5 || type == 8 || type == 9) {
      if (test_result() == 0) b_.put(linkt::CHAIN_INDEX, e, int16_t(pointer_count(b_, e)));
    } else {
      int32_t result = 0;
      if (!current_tests(&result)) return At::Done;
      set_test_result(result);
      if (b_.has(Blk::TRACE)) b_.put(trace::WORD_8, s_);
      if (bit(s_, 10) && result != 0) {
        trace_accept(b_, s_);
        return finish(0);
      }
    }
  } else {
    set_test_result(1);
  }
  fs_.put(filsts::CURRENT_SEGMENT, e);
  s_ = e;
  fs_.put(filsts::CURRENT_FILE, le.get(linkt::FILE));
  fs_.put(filsts::CURRENT_PAGE_32, le.get(linkt::CURRENT_PAGE));
  return At::Element;
}

// The tests of the current segment evaluated on its current instance:
// *result 1 when they hold (or there are none), else 0.  false (with the
// status set) when the instance cannot be read.
bool Step::current_tests(int32_t* result) {
  *result = 1;
  int first_test = b_.has(Blk::GTEST) && s_ <= 64 ? b_.get(gtest::SEGMENT_WORD, uint32_t(s_)) : 0;
  if (first_test == 0) return true;
  uint16_t position = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  uint16_t pg = b_.get(linkt::CURRENT_PAGE, s_);
  if (position == 0 || pg == 0) {
    *result = 0;
    return true;
  }
  uint8_t* p = page(seg_file(b_, s_), pg);
  if (p == nullptr) return false;
  uint32_t words = uint32_t(b_.get(levcm::INSTANCE_WORDS, s_));
  int len = path_length(b_, s_);
  if (len < 1 || uint32_t(len) > words || !instance_fits(position, words, CAPACITY.get(p))) {
    status_ = DAMAGED;
    return false;
  }
  std::vector<uint8_t> copy(p + word_offset(position + uint32_t(len)), p + word_offset(position + words));
  *result = evaluate_tests(d_, first_test, copy.data(), uint32_t(copy.size())) > 0 ? 1 : 0;
  return true;
}

Step::At Step::sequence() {
  const LinkEntry lk = link_of(b_, s_);
  const SegmentEntry lv = segment_of(b_, s_);
  lk.put(linkt::CHAIN_INDEX, 0);
  if (lv.get(levcm::TYPE) == 6) {
    // The next twin of a multiple cross-reference: the next index entry of
    // the same key.
    int32_t cp = ld<int32_t>(cursor(s_, 1)), cpos = ld<int32_t>(cursor(s_, 3));
    if (cp == 0) return rise(lv.get(levcm::PARENT));
    std::vector<uint8_t> key;
    int16_t type = 0;
    if (!xref_key(s_, &key, &type)) return fail(DAMAGED);
    uint32_t value = 0;
    int32_t r = ix_next(d_, s_, key.data(), type, int16_t(key.size()), &cp, &cpos, &value);
    if (r != IX_DONE && r != IX_MISSING) return fail(r == IX_DAMAGED || r == IX_INVALID ? DAMAGED : r);
    st<int32_t>(cursor(s_, 1), r == IX_DONE ? cp : 0);
    st<int32_t>(cursor(s_, 3), r == IX_DONE ? cpos : 0);
    if (r == IX_MISSING) return rise(lv.get(levcm::PARENT));
    lk.put(linkt::PREVIOUS_SLOT, lk.get(linkt::CURRENT_SLOT));
    lk.put(linkt::PREVIOUS_PAGE, lk.get(linkt::CURRENT_PAGE));
    Pointer found = split_pointer(value);
    set_slot(b_, cursor_word(s_), found);
    move(s_, found);
    return xref_reached();
  }
  int16_t file = lk.get(linkt::FILE);
  uint32_t words = uint32_t(lv.get(levcm::INSTANCE_WORDS));
  if (words < 1) return fail(DAMAGED);
  uint32_t position = uint16_t(lk.get(linkt::CURRENT_SLOT));
  uint16_t page_no = lk.get(linkt::CURRENT_PAGE);
  uint32_t pages_passed = 0;
  for (;;) {
    uint8_t* p = page(file, page_no);
    if (p == nullptr) return At::Done;
    position += words;
    if (position + words > CAPACITY.get(p) || position + words > NEXT_UNUSED.get(p)) {
      uint16_t next = NEXT_PAGE.get(p);
      if (next == 0) return At::End;
      if (++pages_passed > b_.get(filctl::HIGHEST_PAGE, file) && !file_reaches(d_, file, int32_t(pages_passed)))
        return fail(DAMAGED);
      // A next page beyond the file (as the disk holds it now: another
      // process may have added pages since the open), or one the chain
      // has passed (this page itself, or the page its loop watch keeps):
      // the page's chain word is damaged.
      if (!file_reaches(d_, file, next) || page_loops(next, page_no)) return damaged(file, page_no);
      // The next page must be one of this segment's own (checked before
      // any place of it is looked at: an empty page of another segment
      // would otherwise end the chain unseen).
      const uint8_t* q = page(file, next);
      if (q == nullptr) return At::Done;
      if (!owned(s_, q, file)) return damaged(file, page_no);
      page_no = next;
      position = 1 - words;
      continue;
    }
    if (holds_instance(p + word_offset(position))) break;
  }
  lk.put(linkt::PREVIOUS_SLOT, lk.get(linkt::CURRENT_SLOT));
  lk.put(linkt::PREVIOUS_PAGE, lk.get(linkt::CURRENT_PAGE));
  lk.put(linkt::CURRENT_SLOT, int16_t(position));
  lk.put(linkt::CURRENT_PAGE, page_no);
  fs_.put(filsts::CURRENT_PAGE_32, page_no);
  return At::Reached;
}

}  // namespace

int32_t ancestor_check(const Blocks& b, int a, int c) {
  int high = a > c ? a : c, low = a > c ? c : a;
  for (int s = high, n = 0; n <= segment_count(b) + 1; ++n) {
    if (s == low) return 0;
    if (s == 0) break;
    s = b.get(levcm::PARENT, s);
  }
  return NOT_ON_ONE_PATH;
}

int32_t root_reset(const Db& d, WalkState& w) {
  w.restart();
  const Blocks& b = d.b;
  int16_t file = seg_file(b, 1);
  b.put(filsts::CURRENT_PAGE_32, 1);
  b.put(filsts::CURRENT_FILE, file);
  int32_t st = 0;
  uint8_t* p = load_page(d, file, 1, &st);
  if (p == nullptr) return st;
  int pc = pointer_count(b, 1);
  b.put(linkt::CHAIN_INDEX, 1, int16_t(pc));
  set_slot(b, uint32_t(b.get(linkt::FIRST_SLOT, 1) + pc), unpack(p + dir::ROOT_CHAIN));
  b.put(linkt::CURRENT_SLOT, 1, int16_t(995 - (pc + 1)));
  b.put(linkt::CURRENT_PAGE, 1, 1);
  b.put(linkt::PREVIOUS_SLOT, 1, 0);
  b.put(linkt::PREVIOUS_PAGE, 1, 0);
  b.put(filsts::CURRENT_SEGMENT, 1);
  set_test_result(b, 1);
  return 0;
}

namespace {

// NEX's set-up over a kept walk: the positions of resolve_walk's path loop
// again (the walk-mode words stand as it left them).  false when the walk
// must be set up in full (no current instance on the path).
bool positions_again(const Blocks& b, WalkState& w) {
  const int t = w.kept.target_segment, a = w.kept.anchor_segment;
  const int segments = segment_count(b);
  if (t < 1 || t > segments || a < 0 || a > t) return false;
  // One pass up the path, each segment's two entries checked once.  The
  // chain indexes are put as it goes: when no instance on the path is
  // current, the full set-up that follows puts the same ones again.
  int start = 0;
  for (int s = t, n = 0; s != 0 && n <= segments; ++n) {
    const LinkEntry lk = link_of(b, s);
    if (start == 0 && lk.get(linkt::CURRENT_SLOT) != 0) start = s;
    lk.put(linkt::CHAIN_INDEX, int16_t(s == t ? pointers(lk) : 0));
    if (s == a) break;
    s = segment_of(b, s).get(levcm::PARENT);
  }
  if (start == 0) return false;
  b.put(filsts::CURRENT_SEGMENT, start);
  set_test_result(b, 1);
  return true;
}

}  // namespace

int32_t resolve_walk(const Db& d, WalkState& w, const uint8_t* anchor_name, const uint8_t* target_name, int command,
                     int* target, int* anchor, bool unchanged) {
  const Blocks& b = d.b;
  // A NEX that goes on with the walk it set up last keeps its count of
  // places passed and its loop watches (a chain that loops is found across
  // calls too); the step restarts them when the walk was moved since.
  if (unchanged && command != COMMAND_FST && w.kept.valid && std::memcmp(w.kept.anchor, anchor_name, 8) == 0 &&
      std::memcmp(w.kept.target, target_name, 8) == 0 && positions_again(b, w)) {
    *target = w.kept.target_segment;
    *anchor = w.kept.anchor_segment;
    return 0;
  }
  w.kept.valid = false;
  w.restart();
  int a = is_system(anchor_name) ? 0 : find_segment(b, anchor_name);
  if (a == 0 && !is_system(anchor_name)) return NAME_NOT_FOUND;
  int t = find_segment(b, target_name);
  if (t == 0) return NAME_NOT_FOUND;
  if (ancestor_check(b, t, a) != 0) return NOT_ON_ONE_PATH;
  *target = t;
  *anchor = a;
  int type = b.get(levcm::TYPE, t);
  if (type == 5) {
    int k = b.get(levcm::KEY_FIELD, t);
    int ks = k >= 1 ? b.get(recdes::FIELD_SEGMENT, k) : 0;
    if (ks < 1 || ks > segment_count(b) || b.get(linkt::CURRENT_SLOT, ks) == 0) return KEY_SEGMENT_NOT_CURRENT;
    b.put(linkt::PREVIOUS_SLOT, t, 0);
  }
  if (t < a) return 0;
  const int segments = segment_count(b);
  for (int s = 1; s <= segments; ++s) set_mode_word(b, uint32_t(s), 0);
  for (int s = 1; s <= segments; ++s)
    if (b.get(levcm::TYPE, s) == 9 && b.get(levcm::PARENT, s) != 0) {
      set_mode_bit(b, uint32_t(b.get(levcm::PARENT, s)), 10);
      set_mode_bit(b, uint32_t(b.get(levcm::PARENT, s)), 11);
    }
  b.put(linkt::CHAIN_INDEX, t, int16_t(pointer_count(b, t)));
  // A unique cross-reference target is delivered like any other and also
  // screens its ancestors when the walk rises from it.
  set_mode_bit(b, uint32_t(t), 3);
  if (type == 5) set_mode_bit(b, uint32_t(t), 8);
  int start = 0, topmost = t;
  for (int s = t, n = 0; s != 0 && n <= segments; ++n) {
    const int parent = b.get(levcm::PARENT, s);
    // The anchor's fields reach the record image, but the walk does not
    // go on to its next twin: it ends under the anchor's current instance.
    if (s != a) set_mode_bit(b, uint32_t(s), 1);
    set_mode_bit(b, uint32_t(s), 2);
    if (b.get(levcm::TYPE, s) == 6) set_mode_bit(b, uint32_t(s), 4);
    if (s != t) b.put(linkt::CHAIN_INDEX, s, 0);
    if (parent == a && a != 0) set_mode_bit(b, uint32_t(s), 5);
    if (start == 0 && b.get(linkt::CURRENT_SLOT, s) != 0) start = s;
    topmost = s;
    if (s == a) break;
    s = parent;
  }
  // Under SYSTEM the walk runs to the end of the root chain and ends with
  // code 3; an anchor segment stops it at the end of its own chains.
  if (a != 0) set_mode_bit(b, uint32_t(topmost), 5);
  // The walk-mode words now stand for this walk (type 5 targets check
  // their key segment at every set-up and are not kept).
  if (type != 5) {
    w.kept.valid = true;
    std::memcpy(w.kept.anchor, anchor_name, 8);
    std::memcpy(w.kept.target, target_name, 8);
    w.kept.anchor_segment = a;
    w.kept.target_segment = t;
  }
  if (command == COMMAND_FST) {
    if (a == 0) return root_reset(d, w);
    if (b.get(linkt::CURRENT_SLOT, a) == 0) return NO_CURRENT;
    b.put(linkt::CHAIN_INDEX, a, 0);
    b.put(filsts::CURRENT_SEGMENT, a);
    set_test_result(b, 1);
    return 0;
  }
  if (start == 0) {
    if (a != 0) return NO_CURRENT;
    return root_reset(d, w);
  }
  b.put(filsts::CURRENT_SEGMENT, start);
  set_test_result(b, 1);
  return 0;
}

int32_t step_next(const Db& d, WalkState& w) { return Step(d, w).run(false); }
int32_t step_continue(const Db& d, WalkState& w) { return Step(d, w).run(true); }

int32_t key_search(const Db& d, WalkState& w, int s, KeyIndex* index) {
  const Blocks& b = d.b;
  w.restart();
  for (int t = 1; t <= segment_count(b); ++t) set_mode_word(b, uint32_t(t), 0);
  for (int bitn : {1, 3, 5, 6}) set_mode_bit(b, uint32_t(s), bitn);
  int parent = b.get(levcm::PARENT, s);
  b.put(linkt::CURRENT_SLOT, s, 0);
  b.put(linkt::CURRENT_PAGE, s, 0);
  b.put(linkt::PREVIOUS_SLOT, s, 0);
  b.put(linkt::PREVIOUS_PAGE, s, 0);
  if (parent == 0) {
    int32_t st = root_reset(d, w);
    if (st != 0) return st;
  } else {
    uint16_t pp = uint16_t(b.get(linkt::CURRENT_SLOT, parent));
    uint16_t pg = b.get(linkt::CURRENT_PAGE, parent);
    if (pp == 0 || pg == 0) return NO_CURRENT;
    // The parent's chain head for s, read again from its instance.
    int32_t st = 0;
    uint8_t* p = load_page(d, seg_file(b, parent), pg, &st);
    if (p == nullptr) return st;
    uint32_t word = pp + b.get(linkt::PARENT_CHAIN, s) - 1;
    if (4 * word > NEXT_PAGE.off) return DAMAGED;
    uint32_t head = uint32_t(b.get(linkt::FIRST_SLOT, parent) + b.get(linkt::PARENT_CHAIN, s) - 1);
    set_slot(b, head, unpack(p + word_offset(word)));
    b.put(linkt::CHAIN_INDEX, parent, int16_t(b.get(linkt::PARENT_CHAIN, s) - 1));
    b.put(filsts::CURRENT_SEGMENT, parent);
    set_mode_bit(b, uint32_t(parent), 1);
    set_test_result(b, 1);
  }
  // With the chain's key index, the walk takes up at the last instance
  // whose key lies before LINREC's, as the walk from the head would have
  // reached it (its predecessor the previous instance), and goes on from
  // there: the same steps from that instance on, the same end.
  Pointer last, previous;
  int32_t st = 0;
  // The index's own page reads leave FILSTS as the set-up left it when
  // the walk goes from the head after all.
  uint8_t filsts_kept[40];
  const bool keep = index != nullptr && b.area(Blk::FILSTS).size >= sizeof filsts_kept;
  if (keep) std::memcpy(filsts_kept, b.at(Blk::FILSTS, 0, sizeof filsts_kept), sizeof filsts_kept);
  if (index != nullptr && index->before(d, s, &last, &previous) && last.page != 0) {
    // The first root instance is reached from the imaginary one above it.
    if (previous.page == 0 && parent == 0) previous = {1, uint16_t(995 - b.get(linkt::CHILD_CHAINS, 1)), NEXT_TWIN};
    b.put(linkt::CURRENT_SLOT, s, int16_t(last.position));
    b.put(linkt::CURRENT_PAGE, s, last.page);
    b.put(linkt::PREVIOUS_SLOT, s, int16_t(previous.position));
    b.put(linkt::PREVIOUS_PAGE, s, previous.page);
    b.put(filsts::CURRENT_SEGMENT, s);
    b.put(filsts::CURRENT_FILE, seg_file(b, s));
    b.put(filsts::CURRENT_PAGE_32, last.page);
    set_test_result(b, 1);
    st = step_continue(d, w);
  } else {
    if (keep) std::memcpy(b.at(Blk::FILSTS, 0, sizeof filsts_kept), filsts_kept, sizeof filsts_kept);
    st = step_next(d, w);
    if (index != nullptr) index->walked(d, s, w.passed);
  }
  if (st != 0) return st;
  // Without an instance to go after, the new one goes first.
  int32_t code = b.get(Field<Blk::FILSTS, int32_t>{END_CODE});
  if (code == 2 || code == 3) {
    b.put(linkt::CURRENT_SLOT, s, 0);
    b.put(linkt::CURRENT_PAGE, s, 0);
  }
  return 0;
}

int32_t key_search_on(const Db& d, WalkState& w, int s, bool* from_head, KeyIndex* index) {
  const Blocks& b = d.b;
  bool head = true;
  struct Tell {
    bool* to;
    const bool& value;
    ~Tell() {
      if (to) *to = value;
    }
  } tell{from_head, head};
  if (s < 1 || s > segment_count(b)) return DAMAGED;
  const int type = b.get(levcm::TYPE, s);
  const int16_t cur = b.get(linkt::CURRENT_SLOT, s);
  const uint16_t pg = b.get(linkt::CURRENT_PAGE, s);
  const bool anchor = b.get(levcm::PARENT, s) == 0 && pg == 1 && cur == 995 - b.get(linkt::CHILD_CHAINS, s);
  if ((type != 2 && type != 4) || cur <= 0 || pg == 0 || anchor || b.get(levcm::KEY_FIELDS, s) < 1)
    return key_search(d, w, s, index);
  int32_t st = 0;
  const uint8_t* p = load_page(d, seg_file(b, s), pg, &st);
  if (p == nullptr) return st;
  const uint32_t words = uint32_t(b.get(levcm::INSTANCE_WORDS, s));
  if (!instance_fits(uint16_t(cur), words, CAPACITY.get(p)) || !holds_instance(p + word_offset(uint16_t(cur))))
    return key_search(d, w, s, index);
  int r = 0;
  if (!compare_keys(b, s, p + word_offset(uint16_t(cur)), &r)) return DAMAGED;
  // A key below the current one lies behind it in the chain: the search
  // starts again at the head.
  if ((type == 2 && r < 0) || (type == 4 && r > 0)) return key_search(d, w, s, index);
  head = false;
  if (index != nullptr && index->indexed(d, s)) {
    // When the next instance's key lies before LINREC's too, the walk on
    // from here could pass a long part of the chain: the key index finds
    // the place instead (the same place, so the same answers).
    const Pointer next = unpack(p + word_offset(uint16_t(cur) + uint32_t(pointer_count(b, s))));
    if (next.code == NEXT_TWIN && next.page != 0 && next.page <= b.get(filctl::HIGHEST_PAGE, seg_file(b, s))) {
      const uint8_t* q = load_page(d, seg_file(b, s), next.page, &st);
      int r2 = 0;
      if (q != nullptr && instance_fits(next.position, words, CAPACITY.get(q)) &&
          holds_instance(q + word_offset(next.position)) && compare_keys(b, s, q + word_offset(next.position), &r2) &&
          ((type == 2 && r2 > 0) || (type == 4 && r2 < 0)))
        return key_search(d, w, s, index);
      st = 0;
    }
  }
  w.restart();
  for (int t = 1; t <= segment_count(b); ++t) set_mode_word(b, uint32_t(t), 0);
  for (int bitn : {1, 3, 5, 6}) set_mode_bit(b, uint32_t(s), bitn);
  b.put(linkt::PREVIOUS_SLOT, s, 0);
  b.put(linkt::PREVIOUS_PAGE, s, 0);
  b.put(filsts::CURRENT_SEGMENT, s);
  b.put(filsts::CURRENT_FILE, seg_file(b, s));
  b.put(filsts::CURRENT_PAGE_32, pg);
  set_test_result(b, 1);
  if ((st = step_continue(d, w)) != 0) return st;
  if (index != nullptr) index->walked(d, s, w.passed);
  int32_t code = b.get(Field<Blk::FILSTS, int32_t>{END_CODE});
  if (code == 2 || code == 3) {
    b.put(linkt::CURRENT_SLOT, s, 0);
    b.put(linkt::CURRENT_PAGE, s, 0);
  }
  return 0;
}

int32_t position_ancestors(const Db& d, WalkState& w, int t, int s, int command, int* result) {
  const Blocks& b = d.b;
  *result = 1;
  for (int x = 1; x <= segment_count(b); ++x) set_mode_word(b, uint32_t(x), 0);
  for (int x = s, n = 0; x != 0 && n <= segment_count(b); x = b.get(levcm::PARENT, x), ++n)
    set_mode_word(b, uint32_t(x), 0x00E8);
  if (b.get(linkt::CURRENT_SLOT, s) == 0) return 0;
  bool positioned = false;
  int child = s;
  for (int a = b.get(levcm::PARENT, s), n = 0; a != 0 && a != t && n <= segment_count(b);
       child = a, a = b.get(levcm::PARENT, a), ++n) {
    if (b.get(linkt::CURRENT_SLOT, a) != 0) continue;
    int32_t st = 0;
    uint8_t* p = load_page(d, seg_file(b, child), b.get(linkt::CURRENT_PAGE, child), &st);
    if (p == nullptr) return st;
    uint32_t last = uint16_t(b.get(linkt::CURRENT_SLOT, child)) + path_length(b, child) - 1;
    if (4 * last > NEXT_PAGE.off) return DAMAGED;
    Pointer up = unpack(p + word_offset(last));
    if (up.page == 0) return 0;
    b.put(linkt::CURRENT_SLOT, a, int16_t(up.position));
    b.put(linkt::CURRENT_PAGE, a, up.page);
    b.put(linkt::PREVIOUS_SLOT, a, int16_t(-int(up.position)));
    b.put(filsts::CURRENT_SEGMENT, a);
    if ((st = step_continue(d, w)) != 0) return st;
    if (b.get(Field<Blk::FILSTS, int32_t>{END_CODE}) == 3) return 0;
    positioned = true;
  }
  *result = positioned || command == COMMAND_FST ? 0 : 1;
  return 0;
}

}  // namespace qn::dbfile
