// The retrieval walk and the key search (qn/dbfile/walk.h).
#include "qn/dbfile/walk.h"

#include <cstring>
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
#include "qn/dbfile/screen.h"

namespace qn::dbfile {

namespace {

constexpr uint32_t TEST_RESULT = 28;
constexpr uint32_t END_CODE = 32;

int segment_count(const Blocks& b) { return b.get(levcm::SEGMENT_COUNT); }
int16_t seg_file(const Blocks& b, int s) { return b.get(linkt::FILE, s); }
int pointer_count(const Blocks& b, int s) { return b.get(linkt::CHILD_CHAINS, s) - 1; }
int path_length(const Blocks& b, int s) { return b.get(linkt::PATH_LENGTH, s); }

int32_t test_result(const Blocks& b) { return b.get(Field<Blk::FILSTS, int32_t>{TEST_RESULT}); }
void set_test_result(const Blocks& b, int32_t v) { b.put(Field<Blk::FILSTS, int32_t>{TEST_RESULT}, v); }
void set_end(const Blocks& b, int32_t v) { b.put(Field<Blk::FILSTS, int32_t>{END_CODE}, v); }

void trace_accept(const Blocks& b, int s) {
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

class Step {
 public:
  Step(const Db& d, WalkState& w) : d_(d), b_(d.b), w_(w) {}
  int32_t run(bool cont);

 private:
  enum class At { Next, Element, Move, Reached, Screen, Rise, Sequence, End, Done };
  At element();
  At dispatch(uint32_t pos, int e, Pointer p);
  At empty(int code, int e);
  At skip() {
    b_.put(linkt::CHAIN_INDEX, s_, int16_t(b_.get(linkt::CHAIN_INDEX, s_) + 1));
    return At::Element;
  }
  At move(int e, Pointer p);
  At reached();
  At key_search();
  At screen();
  At rise(int e);
  At sequence();
  At end() {
    set_end(b_, 3);
    set_test_result(b_, 0);
    if (b_.has(Blk::TRACE)) b_.put(trace::WORD_8, 0);
    return At::Done;
  }
  At finish(int code) {
    set_end(b_, code);
    return At::Done;
  }
  At fail(int32_t status) {
    status_ = status;
    return At::Done;
  }
  uint8_t* page(int16_t file, int32_t n) {
    int32_t st = 0;
    uint8_t* p = load_page(d_, file, n, &st);
    if (p == nullptr) status_ = st;
    return p;
  }
  bool bit(int s, int n) const { return mode_bit(b_, uint32_t(s), n); }

  const Db& d_;
  const Blocks& b_;
  WalkState& w_;
  int s_ = 0;
  int32_t status_ = 0;
  uint8_t* page_ = nullptr;  // the page of the instance reached
};

int32_t Step::run(bool cont) {
  s_ = b_.get(filsts::CURRENT_SEGMENT);
  if (s_ < 1 || s_ > segment_count(b_)) return DAMAGED;
  b_.put(Field<Blk::FILSTS, int16_t>{34}, 0);
  At at = At::Element;
  if (cont) {
    at = At::Reached;
  } else {
    b_.put(filsts::CURRENT_FILE, seg_file(b_, s_));
    b_.put(filsts::CURRENT_PAGE_32, b_.get(linkt::CURRENT_PAGE, s_));
  }
  uint64_t bound = walk_bound(b_);
  for (; at != At::Done; ++w_.passed) {
    if (w_.passed > bound) return DAMAGED;  // a cyclic chain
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

Step::At Step::element() {
  int16_t walk = b_.get(linkt::CHAIN_INDEX, s_);
  int len = path_length(b_, s_);
  if (walk < 0 || len < 0) return fail(DAMAGED);
  if (walk >= len) return rise(b_.get(levcm::PARENT, s_));
  uint32_t pos = uint32_t(b_.get(linkt::FIRST_SLOT, s_) + walk);
  if (pos < 1 || pos > linkt::MAX_PATH_WORDS) return fail(DAMAGED);
  int e = b_.get(linkt::PATH_WORD, pos);
  if (e == 0) return rise(b_.get(levcm::PARENT, s_));
  if (e < 1 || e > segment_count(b_)) return fail(DAMAGED);
  if (!bit(e, 1)) return skip();
  return dispatch(pos, e, slot(b_, pos));
}

Step::At Step::dispatch(uint32_t pos, int e, Pointer p) {
  (void)pos;
  w_.last_code = p.code;
  switch (p.code) {
    case CHAIN_HEAD:
      if (p.page == 0) return empty(CHAIN_HEAD, e);
      if (test_result(b_) == 0) return skip();
      b_.put(linkt::PREVIOUS_SLOT, e, 0);
      b_.put(linkt::PREVIOUS_PAGE, e, 0);
      return move(e, p);
    case NEXT_TWIN:
      if (p.page == 0) return empty(NEXT_TWIN, e);
      if (bit(e, 4)) return At::Sequence;
      b_.put(linkt::PREVIOUS_SLOT, e, b_.get(linkt::CURRENT_SLOT, e));
      b_.put(linkt::PREVIOUS_PAGE, e, b_.get(linkt::CURRENT_PAGE, e));
      return move(e, p);
    case PARENT_POINTER:
      if (p.page == 0) return empty(PARENT_POINTER, e);
      if (bit(s_, 11)) {
        b_.put(linkt::PREVIOUS_SLOT, e, 0);
        b_.put(linkt::PREVIOUS_PAGE, e, 0);
        return move(e, p);
      }
      return rise(e);
    case FREED:
      return At::Sequence;
    case SKIP:
      if (e != s_ && test_result(b_) != 0) set_test_result(b_, 0);
      return skip();
    default:
      // Cross-references are followed only through the index code of
      // another file, which this walk does not do; every other code ends it.
      if (p.code == UNIQUE_XREF_HEAD || p.code == MULTIPLE_XREF_HEAD || p.code == UNIQUE_XREF_KEPT ||
          p.code == MULTIPLE_XREF_KEPT)
        return skip();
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
  if (bit(e, 10)) set_test_result(b_, 0);
  return skip();
}

Step::At Step::move(int e, Pointer p) {
  b_.put(linkt::CURRENT_SLOT, e, int16_t(p.position));
  b_.put(linkt::CURRENT_PAGE, e, p.page);
  b_.put(linkt::CHAIN_INDEX, e, 0);
  b_.put(filsts::CURRENT_PAGE_32, p.page);
  b_.put(filsts::CURRENT_FILE, seg_file(b_, e));
  b_.put(filsts::CURRENT_SEGMENT, e);
  s_ = e;
  return At::Reached;
}

Step::At Step::reached() {
  uint16_t position = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  page_ = page(seg_file(b_, s_), b_.get(linkt::CURRENT_PAGE, s_));
  if (page_ == nullptr) return At::Done;
  uint32_t words = uint32_t(b_.get(levcm::INSTANCE_WORDS, s_));
  int len = path_length(b_, s_);
  if (len < 1 || uint32_t(len) > words || !instance_fits(position, words, CAPACITY.get(page_))) return fail(DAMAGED);
  int32_t base = b_.has(Blk::FILSTS) ? b_.get(filsts::BUFFER_POSITION) : 0;
  b_.put(Field<Blk::FILSTS, int32_t>{8}, base + position - 1 + len);
  if (!holds_instance(page_ + word_offset(position))) return At::Sequence;
  if (bit(s_, 6)) return key_search();
  return At::Screen;
}

Step::At Step::key_search() {
  uint16_t position = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  int len = path_length(b_, s_);
  const uint8_t* data = page_ + word_offset(position + len);
  const uint8_t* linrec = b_.at(Blk::LINREC, 0, b_.area(Blk::LINREC).size);
  int first = b_.get(levcm::FIRST_FIELD, s_);
  int keys = b_.get(levcm::KEY_FIELDS, s_);
  int type = b_.get(levcm::TYPE, s_);
  uint32_t room = 4 * (uint32_t(b_.get(levcm::INSTANCE_WORDS, s_)) - len);
  int r = 0;
  for (int f = first; f < first + keys && r == 0; ++f) {
    uint32_t at = uint16_t(b_.get(recdes::FIELD_POSITION, f)), off = uint16_t(b_.get(recdes::FIELD_SOURCE_OFFSET, f));
    uint32_t n = uint16_t(b_.get(recdes::FIELD_LENGTH, f));
    if (at + n > b_.area(Blk::LINREC).size || off + n > room) return fail(DAMAGED);
    r = compare_value(b_.get(recdes::FIELD_TYPE, f), linrec + at, data + off, n);
  }
  if (r == 0) return At::Screen;
  if ((r > 0 && type == 2) || (r < 0 && type == 4)) {
    pointer_copy(b_, uint32_t(len), page_ + word_offset(position), uint32_t(b_.get(linkt::FIRST_SLOT, s_)),
                 uint32_t(s_));
    set_test_result(b_, 0);
    b_.put(linkt::CHAIN_INDEX, s_, int16_t(pointer_count(b_, s_)));
    return bit(s_, 4) ? At::Sequence : At::Element;
  }
  int16_t q = b_.get(linkt::PREVIOUS_SLOT, s_);
  uint16_t qg = b_.get(linkt::PREVIOUS_PAGE, s_);
  b_.put(linkt::CURRENT_SLOT, s_, q);
  b_.put(linkt::CURRENT_PAGE, s_, qg);
  set_test_result(b_, 0);
  if (q > 0 && qg != 0) {
    b_.put(filsts::CURRENT_PAGE_32, qg);
    b_.put(filsts::CURRENT_FILE, seg_file(b_, s_));
    return finish(1);
  }
  int parent = b_.get(levcm::PARENT, s_);
  if (parent != 0) {
    b_.put(linkt::CHAIN_INDEX, parent, int16_t(b_.get(linkt::PARENT_CHAIN, s_) - 1));
    b_.put(filsts::CURRENT_SEGMENT, parent);
    b_.put(filsts::CURRENT_PAGE_32, b_.get(linkt::CURRENT_PAGE, parent));
    b_.put(filsts::CURRENT_FILE, seg_file(b_, parent));
  }
  return finish(2);
}

Step::At Step::screen() {
  uint16_t position = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  int len = path_length(b_, s_);
  uint32_t words = uint32_t(b_.get(levcm::INSTANCE_WORDS, s_));
  pointer_copy(b_, uint32_t(len), page_ + word_offset(position), uint32_t(b_.get(linkt::FIRST_SLOT, s_)), uint32_t(s_));
  int first_test = b_.has(Blk::GTEST) && s_ <= 64 ? b_.get(gtest::SEGMENT_WORD, uint32_t(s_)) : 0;
  int result = 1;
  if (first_test != 0) {
    // The tests read the instance; the page may not move before they end.
    const uint8_t* data = page_ + word_offset(position + len);
    std::vector<uint8_t> copy(data, data + 4 * (words - len));
    result = evaluate_tests(d_, first_test, copy.data(), uint32_t(copy.size()));
    page_ = page(seg_file(b_, s_), b_.get(linkt::CURRENT_PAGE, s_));
    if (page_ == nullptr) return At::Done;
  }
  set_test_result(b_, result > 0 ? 1 : 0);
  if (result > 0) {
    trace_accept(b_, s_);
    if (bit(s_, 2) && b_.get(levcm::NO_MOVE, s_) == 0) {
      const uint8_t* data = page_ + word_offset(position + len);
      fldmove(b_, b_.get(levcm::FIRST_FIELD, s_), b_.get(levcm::LAST_FIELD, s_), data, 4 * (words - len),
              b_.at(Blk::DATREC, 0, b_.area(Blk::DATREC).size), b_.area(Blk::DATREC).size);
    }
    if (bit(s_, 3) || bit(s_, 12)) return finish(0);
    return At::Element;
  }
  if (result < 0 && b_.get(levcm::PARENT, s_) == 0) return At::End;
  if (result < 0 && b_.get(levcm::TYPE, s_) <= 4 && len > 1) {
    b_.put(linkt::CHAIN_INDEX, s_, int16_t(pointer_count(b_, s_) + 1));
    return At::Element;
  }
  b_.put(linkt::CHAIN_INDEX, s_, int16_t(pointer_count(b_, s_)));
  return bit(s_, 4) ? At::Sequence : At::Element;
}

Step::At Step::rise(int e) {
  if (e == 0) return At::End;
  if (e < 1 || e > segment_count(b_)) return fail(DAMAGED);
  b_.put(linkt::CHAIN_INDEX, e, b_.get(linkt::PARENT_CHAIN, s_));
  set_test_result(b_, 1);
  b_.put(filsts::CURRENT_SEGMENT, e);
  s_ = e;
  b_.put(filsts::CURRENT_FILE, seg_file(b_, e));
  b_.put(filsts::CURRENT_PAGE_32, b_.get(linkt::CURRENT_PAGE, e));
  return At::Element;
}

Step::At Step::sequence() {
  b_.put(linkt::CHAIN_INDEX, s_, 0);
  int16_t file = seg_file(b_, s_);
  uint32_t words = uint32_t(b_.get(levcm::INSTANCE_WORDS, s_));
  if (words < 1) return fail(DAMAGED);
  uint32_t position = uint16_t(b_.get(linkt::CURRENT_SLOT, s_));
  uint16_t page_no = b_.get(linkt::CURRENT_PAGE, s_);
  uint32_t pages_passed = 0;
  for (;;) {
    uint8_t* p = page(file, page_no);
    if (p == nullptr) return At::Done;
    position += words;
    if (position + words > CAPACITY.get(p) || position + words > NEXT_UNUSED.get(p)) {
      uint16_t next = NEXT_PAGE.get(p);
      if (next == 0) return At::End;
      if (++pages_passed > b_.get(filctl::HIGHEST_PAGE, file)) return fail(DAMAGED);
      page_no = next;
      position = 1 - words;
      continue;
    }
    if (holds_instance(p + word_offset(position))) break;
  }
  b_.put(linkt::PREVIOUS_SLOT, s_, b_.get(linkt::CURRENT_SLOT, s_));
  b_.put(linkt::PREVIOUS_PAGE, s_, b_.get(linkt::CURRENT_PAGE, s_));
  b_.put(linkt::CURRENT_SLOT, s_, int16_t(position));
  b_.put(linkt::CURRENT_PAGE, s_, page_no);
  b_.put(filsts::CURRENT_PAGE_32, page_no);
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
  w.passed = 0;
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

int32_t resolve_walk(const Db& d, WalkState& w, const uint8_t* anchor_name, const uint8_t* target_name, int command,
                     int* target, int* anchor) {
  const Blocks& b = d.b;
  w.passed = 0;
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
  for (int s = 1; s <= segment_count(b); ++s) set_mode_word(b, uint32_t(s), 0);
  for (int s = 1; s <= segment_count(b); ++s)
    if (b.get(levcm::TYPE, s) == 9 && b.get(levcm::PARENT, s) != 0) {
      set_mode_bit(b, uint32_t(b.get(levcm::PARENT, s)), 10);
      set_mode_bit(b, uint32_t(b.get(levcm::PARENT, s)), 11);
    }
  b.put(linkt::CHAIN_INDEX, t, int16_t(pointer_count(b, t)));
  set_mode_bit(b, uint32_t(t), type == 5 ? 8 : 3);
  int start = 0, topmost = t;
  for (int s = t, n = 0; s != 0 && n <= segment_count(b); s = b.get(levcm::PARENT, s), ++n) {
    set_mode_bit(b, uint32_t(s), 1);
    set_mode_bit(b, uint32_t(s), 2);
    if (b.get(levcm::TYPE, s) == 6) set_mode_bit(b, uint32_t(s), 4);
    if (s != t) b.put(linkt::CHAIN_INDEX, s, 0);
    if (b.get(levcm::PARENT, s) == a && a != 0) set_mode_bit(b, uint32_t(s), 5);
    if (start == 0 && b.get(linkt::CURRENT_SLOT, s) != 0) start = s;
    topmost = s;
    if (s == a) break;
  }
  // Under SYSTEM the walk runs to the end of the root chain and ends with
  // code 3; an anchor segment stops it at the end of its own chains.
  if (a != 0) set_mode_bit(b, uint32_t(topmost), 5);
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

int32_t key_search(const Db& d, WalkState& w, int s) {
  const Blocks& b = d.b;
  w.passed = 0;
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
  int32_t st = step_next(d, w);
  if (st != 0) return st;
  // Without an instance to go after, the new one goes first.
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
