/*
 * Turns the elements collected for a case into one record of 16-bit words, regrouped by segment
 * level and by match or nomatch side, with a directory of where each group begins and ends.
 * compile_case builds the record in a vector, and store_case copies it to engine memory and gives
 * its word index from ADREC. make_field_tests comes last, because it needs that index to write the
 * address of its test block into the stored record. The segment map in CompiledCase tells it which
 * segments have actions. Positions in the work area and the record are 1-based, hence the many
 * offsets of one.
 */
#include "case_compile.h"

#include <algorithm>
#include <cstring>

#include "elements.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/screen.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"

namespace qn::modify {

namespace {

// Positions in a compiled record's header.
constexpr int kWorkCountPosition = 2;
constexpr int kTypePoolPosition = 5;
constexpr int kRecordBlockPosition = 13;
constexpr int kTestBlockPosition = kFieldTestBlockPosition;
// The directory has four words a level: the first and last position of the match list, then those
// of the nomatch list. The nomatch list of level 2 thus stands at 41 + 8 + 2 = 51 and 52. The
// highest level is n + 2, so the header must reach position 4n + 52.
constexpr int kDirectoryPosition = 41;

// The directory level and list of an element: true for the ON NOMATCH
// list.
struct Place {
  int level = 0;
  bool nomatch = false;
};

Place place_of(int kind, int segment_word, int levels) {
  // The MATCH and NEXT steps run on the main line, in order.
  if (kind == K_STEP || kind == K_STEP_MATCH || kind == K_STEP_NOMATCH) return {0, false};
  // A segment word outside 0 to levels falls back to level 0, which keeps the index into the lists
  // in range.
  int level = segment_word < 0 || segment_word > levels ? 0 : segment_word;
  if (is_nomatch_kind(kind)) return {level, true};
  return {level, false};
}

// The position is 1-based and the low word comes first: 0x00012345 at position 5 puts 0x2345 in
// r[4] and 1 in r[5].
void put_long(std::vector<int16_t>& r, int position, int32_t v) {
  r[size_t(position - 1)] = int16_t(uint32_t(v) & 0xFFFF);
  r[size_t(position)] = int16_t(uint32_t(v) >> 16);
}

using PoolFn = void(int32_t*, const int32_t*, int32_t*);

// The highest segment type the case logic walks (plain, keyed, unique);
// above it lie the cross-references.
constexpr int16_t kPlainSegmentTypeLast = 4;
// A NEXT. step's target carries this much more than the segment.
constexpr int kNextDotMark = 200;
// Field-test entries are numbered in words of the test table, 8 to an entry.
constexpr int32_t kTestEntryStep = 8;
// The screening relation "equal to the value".
constexpr int32_t kEqualTest = 1;

// Links an entry to the next entry of its segment.
void dbfile_next(int32_t entry_number, int16_t next) {
  // Entry numbers count words from 1, so entry 9 begins at byte 16 of the table.
  dbfile::TEST_NEXT.set(gtest::TEST_TABLE.ptr() + 2 * uint32_t(entry_number - 1), next);
}

// The highest bit of the first byte is segment 1; segment 10 is 0x40 of the second byte. A number
// outside 1 to 64 counts as not set.
bool segment_bit(const uint8_t* map, int s) { return s >= 1 && s <= 64 && (map[(s - 1) / 8] & (0x80 >> ((s - 1) % 8))) != 0; }

// Whether `segment` is `deepest` or one of its ancestors.
bool on_path(int segment, int deepest) {
  // The climb ends at parent 0; guard also ends it should the parent words form a loop.
  for (int s = deepest, guard = 0; s > 0 && guard <= int(levcm::MAX_SEGMENTS); ++guard) {
    if (s == segment) return true;
    s = levcm::PARENT.at(uint32_t(s)).get();
  }
  return false;
}

// A message naming segment s, shown with the parser's error state left as
// it was.
void segment_message(int32_t number, int s) {
  std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
  std::memcpy(currnt::CURRENT_WORD.ptr(), levcm::segment_name(uint32_t(s)).ptr(), levcm::SEGMENT_NAME_BYTES);
  currnt::WORD_LENGTH.put(int32_t(levcm::SEGMENT_NAME_BYTES));
  const uint8_t pending = currnt::ERROR_FLAG.get();
  ERRMSG(&number);
  currnt::ERROR_FLAG.put(pending);
}

}  // namespace

int32_t area_word_index(uint32_t iaddr) {
  // Gives the distance in 16-bit words from ADREC, counted from 0; make_field_tests turns it back
  // into an address by doubling it and adding the base.
  const uint32_t base = IADDR(block_far(Blk::ADREC));
  return int32_t((iaddr - base) / 2);
}

CompiledCase compile_case(const CaseWork& work) {
  const int n = work.segments();
  const int levels = n + 2;
  const int header = work.header_size();
  const int w = work.bitmap_words();
  std::memset(parms::EXPRESSION_WORK.ptr(), 0, parms::EXPRESSION_WORK.len);

  CompiledCase c;
  const bool quiet = envir::QUIET.get() != 0;
  // The elements of each list, in statement order.  The steps are checked
  // against the segment tree on the way: each goes down from its previous
  // segment, and an action after them stays on the path they took.
  std::vector<std::vector<int>> lists(size_t(2 * (levels + 1)));
  int reached = 0;
  uint8_t warned[8] = {};
  for (int p = header + 1; p <= work.count();) {
    const int kind = work.word(p);
    const int length = kind_length(kind, w);
    // Without a length the next element cannot be found, and a length of 0 would never advance p.
    if (length <= 0) break;
    const Place at = place_of(kind, work.word(p + 1), levels);
    if (kind == K_STEP || kind == K_STEP_MATCH || kind == K_STEP_NOMATCH) {
      const int from = work.word(p + 1);
      int to = work.word(p + 2);
      if (to > kNextDotMark) to -= kNextDotMark;
      if (to >= 1 && to <= n) {
        // A step must go down: its start has to be the target or one of its ancestors. The error
        // is given once a case, and the walk still goes on to place the remaining elements.
        if (from > 0 && !on_path(from, to) && !c.inconsistent) {
          int32_t number = msgno::SEGMENT_ORDER_INCONSISTENT;
          currnt::MESSAGE_NUMBER.put(number);
          ERRMSG(&number);
          c.inconsistent = true;
        }
        reached = to;
      }
    } else if (at.level >= 1 && at.level <= n && reached > 0 && !on_path(at.level, reached) &&
               !segment_bit(warned, at.level)) {
      warned[(at.level - 1) / 8] |= uint8_t(0x80 >> ((at.level - 1) % 8));
      if (!quiet) segment_message(msgno::SEGMENT_OUT_OF_ORDER, at.level);
    }
    lists[size_t(2 * at.level + (at.nomatch ? 1 : 0))].push_back(p);
    p += length;
  }

  c.record.assign(size_t(header), 0);
  c.record[size_t(kWorkCountPosition - 1)] = int16_t(work.count());
  put_long(c.record, kTypePoolPosition, int32_t(crtstr::TYPE_POOL_ADDRESS.get()));
  put_long(c.record, kTypePoolPosition + 2, crtstr::TYPE_POOL_SIZE.get());
  put_long(c.record, kTypePoolPosition + 4, int32_t(crtstr::TYPE_POOL_BASE.get()));
  put_long(c.record, kRecordBlockPosition, int32_t(crtstr::RECORD_BLOCK_ADDRESS.get()));
  put_long(c.record, kRecordBlockPosition + 2, crtstr::RECORD_BLOCK_SIZE.get());
  put_long(c.record, kTestBlockPosition, 0);

  c.lowest_level = -1;
  for (int level = 0; level <= levels; ++level) {
    for (int side = 0; side < 2; ++side) {
      std::vector<int> elements = lists[size_t(2 * level + side)];
      // A plain segment without ON NOMATCH actions rejects a transaction
      // that does not match it.  The case logic does not walk a segment of
      // a higher type: one the case refers to is reported once.
      const bool segment = level >= 1 && level <= n;
      const bool plain = segment && levcm::TYPE.at(uint32_t(level)).get() <= kPlainSegmentTypeLast;
      if (segment && !plain && side == 0 && !quiet &&
          (segment_bit(levcm::USED_SEGMENTS.ptr(), level) || !elements.empty() ||
           !lists[size_t(2 * level + 1)].empty()))
        segment_message(msgno::SEGMENT_TYPE_UNSUPPORTED, level);
      // The reject is made only when the nomatch list is empty, so each plain segment ends up with
      // a nomatch list, either its own or this one.
      const bool default_reject = side == 1 && plain && elements.empty();
      if (elements.empty() && !default_reject) continue;
      const int first = int(c.record.size()) + 1;
      int repeat_start = 0;
      if (default_reject) {
        c.record.push_back(K_REJECT_NOMATCH);
        c.record.push_back(int16_t(level));
      }
      for (int p : elements) {
        const int kind = work.word(p);
        const int length = kind_length(kind, w);
        const int at = int(c.record.size()) + 1;
        for (int i = 0; i < length; ++i) c.record.push_back(work.word(p + i));
        // Pairs the element's position in the work area with its new one in the record, since
        // regrouping by level changes the statement order.
        c.moved.emplace_back(p, at);
        // The sixth word of these elements holds the element's own position in the record, which
        // is known only after the move.
        if (kind == K_NO_FORM || kind == K_NULL_FORM) c.record[size_t(at + 4)] = int16_t(at);
        if (is_repeat_kind(kind)) repeat_start = at + length;
        // The third word of these kinds receives the position just after the latest repeat element
        // of the same list: for one at 81 with length 3 that is 84. It is 0 when the list has had
        // none, as the start is reset for each list.
        if (kind == 49 || kind == 56 || kind == 63) c.record[size_t(at + 1)] = int16_t(repeat_start);
      }
      // This is the position of the closing skip element, not of the last action, so even a list
      // with one element has two different directory words.
      const int last = int(c.record.size()) + 1;
      c.record.push_back(K_SKIP_SEG0);
      c.record.push_back(0);
      c.record[size_t(kDirectoryPosition + 4 * level + 2 * side - 1)] = int16_t(first);
      c.record[size_t(kDirectoryPosition + 4 * level + 2 * side)] = int16_t(last);
      // A reject made here counts neither for the lowest level nor for the segment map, so
      // make_field_tests passes over a segment that has nothing else.
      if (!default_reject && c.lowest_level < 0) c.lowest_level = level;
      if (!default_reject && level >= 1 && level <= n && level <= 64)
        c.segments[(level - 1) / 8] |= uint8_t(0x80 >> ((level - 1) % 8));
    }
  }
  if (c.lowest_level < 0) c.lowest_level = 0;
  return c;
}

int32_t store_case(const CompiledCase& c, bool pooled) {
  int32_t bytes = int32_t(2 * c.record.size()), iaddr = 0;
  if (pooled) {
    // If POOLGT cannot be bound the address stays 0, and the same message and -1 follow as when
    // there is no room.
    if (auto* pool = host::bind_reported<PoolFn>("POOLGT", "QNUPDATE"))
      pool(reinterpret_cast<int32_t*>(crtstr::POOL_CHAIN.ptr()), &bytes, &iaddr);
  } else {
    int32_t rc = 1;
    CGETCR(&bytes, &iaddr, &rc);
    if (rc != 0) iaddr = 0;
    if (iaddr != 0) {
      crtstr::RECORD_BLOCK_ADDRESS.put(uint32_t(iaddr));
      crtstr::RECORD_BLOCK_SIZE.put(bytes);
    }
  }
  if (iaddr == 0) {
    int32_t n = msgno::INSUFFICIENT_MEMORY;
    currnt::MESSAGE_NUMBER.put(n);
    ERRMSG(&n);
    return -1;
  }
  std::memcpy(ia::ptr(uint32_t(iaddr), uint32_t(bytes)), c.record.data(), size_t(bytes));
  const int32_t index = area_word_index(uint32_t(iaddr));
  if (!pooled) crtstr::CASE_RECORD_INDEX.put(index);
  return index;
}

bool make_field_tests(int32_t record_index, const CompiledCase& c, const uint8_t* case_fields, int32_t map_bits) {
  const int n = std::min<int>(levcm::SEGMENT_COUNT.get(), int(gtest::SEGMENT_WORD.count));
  std::vector<int16_t> first(size_t(n) + 1, 0);
  bool any = false;
  using PactesFn = void(uint8_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                        const int32_t*, const int32_t*, const int32_t*, const int32_t*);
  PactesFn* pactes = nullptr;
  const uint32_t linrec = IADDR(block_far(Blk::LINREC));
  for (int level = 1; level <= n; ++level) {
    if (!segment_bit(c.segments, level) || levcm::TYPE.at(uint32_t(level)).get() > kPlainSegmentTypeLast) continue;
    const int type = levcm::TYPE.at(uint32_t(level)).get();
    int keys = 0;
    // The key fields come first in the segment and get no test. At least one is assumed for types
    // 2 and 4; with first field 5 and two keys the tests begin at field 7.
    if (type == 2 || type == 4) keys = std::max<int>(1, levcm::KEY_FIELDS.at(uint32_t(level)).get());
    const int from = levcm::FIRST_FIELD.at(uint32_t(level)).get() + keys;
    // The map's size limits the range, so that no bit past the end of case_fields is read.
    const int to = std::min<int>(levcm::LAST_FIELD.at(uint32_t(level)).get(), map_bits);
    int previous = 0;
    for (int f = std::max(from, 1); f <= to; ++f) {
      if ((case_fields[(f - 1) / 8] & (0x80 >> ((f - 1) % 8))) == 0) continue;
      const int32_t number = gtest::NEXT_TEST_ENTRY.get();
      if (number < 1 || gtest::TEST_TABLE.off + 2 * uint32_t(number - 1) + gtest::TEST_ENTRY_BYTES >
                            gtest::TEST_TABLE.off + gtest::TEST_TABLE.len) {
        int32_t full = msgno::SYSPRINT_NOT_HERE;
        currnt::MESSAGE_NUMBER.put(full);
        ERRMSG(&full);
        return false;
      }
      if (pactes == nullptr) pactes = host::bind_reported<PactesFn>("PACTES", "QNSHARE");
      if (pactes == nullptr) return false;
      uint8_t* entry = gtest::TEST_TABLE.ptr() + 2 * uint32_t(number - 1);
      const int32_t field = f, relation = kEqualTest, kind = recdes::FIELD_TYPE.at(uint32_t(f)).get();
      const int32_t one = 1, offset = recdes::FIELD_SOURCE_OFFSET.at(uint32_t(f)).get();
      const int32_t length = std::max<int16_t>(1, recdes::FIELD_LENGTH.at(uint32_t(f)).get());
      const int32_t value = int32_t(linrec + uint32_t(recdes::FIELD_POSITION.at(uint32_t(f)).get())), last = 0;
      pactes(entry, &field, &relation, &kind, &one, &offset, &length, &length, &value, &last);
      // The entries of one segment form a chain in field order; first keeps the head, from which
      // the others are reached.
      if (previous != 0) dbfile_next(previous, int16_t(number));
      else first[size_t(level)] = int16_t(number);
      previous = number;
      gtest::NEXT_TEST_ENTRY.put(number + kTestEntryStep);
      any = true;
    }
  }
  if (!any) return true;
  int32_t bytes = int32_t(gtest::FIELD_TEST_AREA.len), iaddr = 0;
  if (auto* pool = host::bind_reported<PoolFn>("POOLGT", "QNUPDATE"))
    pool(reinterpret_cast<int32_t*>(crtstr::POOL_CHAIN.ptr()), &bytes, &iaddr);
  if (iaddr == 0) {
    int32_t none = msgno::INSUFFICIENT_MEMORY;
    currnt::MESSAGE_NUMBER.put(none);
    ERRMSG(&none);
    return false;
  }
  uint8_t* block = ia::ptr(uint32_t(iaddr), uint32_t(bytes));
  std::memset(block, 0, size_t(bytes));
  // The block begins with one word a segment, the number of its first entry, or 0 where it has no
  // tests.
  for (int level = 1; level <= n; ++level) st<int16_t>(block + 2 * (level - 1), first[size_t(level)]);
  // The record is already stored, so the address goes into that copy and not into c; record_index
  // must therefore come from a store_case that succeeded.
  const uint32_t record = IADDR(block_far(Blk::ADREC)) + 2 * uint32_t(record_index);
  st<uint32_t>(ia::ptr(record + 2 * (kTestBlockPosition - 1), 4), uint32_t(iaddr));
  return true;
}

}  // namespace qn::modify
