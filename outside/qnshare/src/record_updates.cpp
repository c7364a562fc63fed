// The record layer's updates of the engine's own database files: INREC
// stores the new instances of a transaction, DELREC deletes the current
// instance with its dependants, OUTCHK checks that the current instance is
// still there.  The instance code is the database-file library's; its
// pages lie in the engine's page cache (the pool directory of BINS and the
// buffers of BINS2), found and written back by QNCORE's FINDBK, CLOSBK and
// CLOTST, so that one cache and one disk I/O serve the record layer and
// the engine's own direct page calls.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/walk.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/share_module.h"
#include "record_layer.h"

namespace {

using namespace qn;

// The listing kind of a transaction whose key is there already.
constexpr int32_t kDuplicateListing = 4;
// The saved position of an instance delivered without a known
// predecessor.
constexpr int16_t kNoPredecessor = -1;
// The LINKT bytes DELREC puts aside in the caller's work area.
constexpr uint32_t kLinktSave = 3120;

using share::EngineDb;

dbfile::WalkState& walk() { return share::walk_state(); }

void report(int32_t status) {
  if (status == 0) return;
  currnt::STATUS.put(status);
  currnt::ERROR_FLAG.put(1);
}

bool valid_segment(int32_t s) { return s >= 1 && s <= levcm::SEGMENT_COUNT.get() && uint32_t(s) <= levcm::MAX_SEGMENTS; }

using share::remember_positions;

bool left_as_it_was(int32_t s) { return share::left_as_it_was(s); }

// One retrieval step.  A walk the caller has re-positioned starts its
// count of places passed afresh, so that a run of many retrievals is not
// taken for a cyclic chain; a walk that only steps on keeps counting.
void retrieve(bool in_place, bool twins_only = false) {
  EngineDb e;
  if (!e.bound()) return report(dbfile::READ_FAILED);
  const int32_t s = filsts::CURRENT_SEGMENT.get();
  if (!valid_segment(s)) return report(dbfile::DAMAGED);
  if (!left_as_it_was(s)) walk().restart();
  // Along the twin chain only: the walk goes on at the next-twin pointer
  // of the current instance (its place in the path after the chain heads
  // of the children).
  if (twins_only) linkt::CHAIN_INDEX.at(uint32_t(s)).put(int16_t(linkt::CHILD_CHAINS.at(uint32_t(s)).get() - 1));
  const int32_t rc = in_place ? dbfile::step_continue(e.db, walk()) : dbfile::step_next(e.db, walk());
  // An instance delivered without a known predecessor (read where the
  // caller put it, or the first of its chain) is marked so (-1): a saved
  // position of 0 stays the caller's sign of a position to be read.
  const int32_t got = filsts::CURRENT_SEGMENT.get();
  if (rc == 0 && filsts::RETRIEVAL_OUTCOME.get() == 0 && valid_segment(got) &&
      linkt::PREVIOUS_SLOT.at(uint32_t(got)).get() == 0 && linkt::PREVIOUS_PAGE.at(uint32_t(got)).get() == 0)
    linkt::PREVIOUS_SLOT.at(uint32_t(got)).put(kNoPredecessor);
  remember_positions();
  report(rc);
}

// A position the caller has set to be read where it stands: saved
// position 0, or another place than the record layer left.
bool placed_by_caller(int32_t s) {
  if (!valid_segment(s)) return false;
  return !left_as_it_was(s) ||
         (linkt::PREVIOUS_SLOT.at(uint32_t(s)).get() == 0 && linkt::PREVIOUS_PAGE.at(uint32_t(s)).get() == 0);
}

}  // namespace

QN_EXPORT void INREC(const int32_t* segment, uint8_t* segment_map, const int32_t* length, const uint8_t* text) {
  filsts::RETRIEVAL_OUTCOME.put(0);
  if (!valid_segment(*segment)) return report(dbfile::DAMAGED);
  EngineDb e;
  if (!e.bound()) return report(dbfile::READ_FAILED);
  // The place of the new instance: where the match of the same key left
  // it when nothing has moved since (a search again would end there), else
  // from the position the match left when the record layer left it so (one
  // or two steps), else from the head of the chain.
  int32_t rc = 0;
  if (!share::no_match_stands(*segment))
    rc = left_as_it_was(*segment) ? dbfile::key_search_on(e.db, walk(), *segment, nullptr, &share::key_index())
                                  : dbfile::key_search(e.db, walk(), *segment, &share::key_index());
  if (rc == 0 && filsts::RETRIEVAL_OUTCOME.get() == 0) {
    // The key is there already: the transaction is a duplicate, listed
    // as one (the rest of its line with it) when the listing routine is
    // there.
    currnt::STATUS.put(msgno::REJECTED_SEGMENT_EXISTS);
    remember_positions();
    using Listing = void(const int32_t*, const int32_t*, const int32_t*, const int32_t*, const uint8_t*);
    if (auto* transp = host::bind<Listing>("TRANSP", "QNSHARE")) {
      const int32_t kind = kDuplicateListing, number = statcm::TRANSACTIONS.get();
      const int32_t rest = length && text ? std::max(*length, 0) : 0;
      const uint8_t none = ' ';
      transp(&kind, &number, segment, &rest, rest > 0 ? text : &none);
    }
    return;
  }
  // One instance of the segment, and one of each deeper segment marked:
  // counted before the store, which clears the bit of each it stored.
  int32_t stored = 1;
  for (int32_t k = *segment + 1; segment_map && k <= levcm::SEGMENT_COUNT.get(); ++k)
    if (segment_map[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))) ++stored;
  // The instance each segment stored goes after: its current one (none:
  // first under its parent; the root's imaginary instance on page 1 is
  // none either).
  const int32_t segments = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS));
  std::vector<dbfile::Pointer> after(size_t(segments) + 1);
  std::vector<bool> marked(size_t(segments) + 1, false);
  for (int32_t k = *segment; k <= segments; ++k) {
    marked[size_t(k)] = k == *segment || (segment_map && (segment_map[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))));
    const uint16_t page = linkt::CURRENT_PAGE.at(uint32_t(k)).get();
    const int16_t slot = linkt::CURRENT_SLOT.at(uint32_t(k)).get();
    const bool imaginary = levcm::PARENT.at(uint32_t(k)).get() == 0 && page == 1 &&
                           slot == 995 - linkt::CHILD_CHAINS.at(uint32_t(k)).get();
    if (page != 0 && slot > 0 && !imaginary)
      after[size_t(k)] = {page, uint16_t(slot), dbfile::NEXT_TWIN};
  }
  if (rc == 0) rc = dbfile::store_new_instance(e.db, *segment, segment_map);
  // The key index takes each instance stored (the store clears the map
  // bit of each deeper one it stored); a store that failed part way
  // leaves the chains it may have touched unindexed.
  for (int32_t k = *segment; k <= segments; ++k) {
    if (!marked[size_t(k)]) continue;
    const bool stored_here =
        rc == 0 && (k == *segment || !(segment_map && (segment_map[(k - 1) / 8] & (0x80 >> ((k - 1) % 8)))));
    if (stored_here) share::key_index().stored(e.db, k, after[size_t(k)]);
    else share::key_index().forget(e.db, k);
  }
  if (rc == 0 && !share::write_back_deferred()) rc = e.flush();
  remember_positions();
  if (rc == 0) statcm::SEGMENTS_INPUT.put(statcm::SEGMENTS_INPUT.get() + stored);
  report(rc);
}

QN_EXPORT void DELREC(const int32_t* segment, uint8_t* work) {
  if (!valid_segment(*segment)) return report(dbfile::DAMAGED);
  if (work) std::memcpy(work, block_ptr(Blk::LINKT, 0, kLinktSave), kLinktSave);
  EngineDb e;
  if (!e.bound()) return report(dbfile::READ_FAILED);
  filsts::CURRENT_SEGMENT.put(*segment);
  int32_t rc = dbfile::update_check(e.db);
  if (rc == 0) rc = dbfile::find_predecessor(e.db, *segment);
  if (rc == 0) share::key_index().deleting(e.db, *segment);
  if (rc == 0) rc = dbfile::delete_instance(e.db, *segment);
  if (rc == 0) share::key_index().deleted(e.db, *segment);
  else share::key_index().forget(e.db, *segment);
  if (rc == 0 && !share::write_back_deferred()) rc = e.flush();
  remember_positions();
  report(rc);
}

QN_EXPORT void OUTCHK() {
  EngineDb e;
  if (!e.bound()) return report(dbfile::READ_FAILED);
  const int32_t rc = dbfile::update_check(e.db);
  if (rc != 0) currnt::STATUS.put(rc);
  filsts::RETRIEVAL_OUTCOME.put(rc == 0 ? 0 : 3);
}

QN_EXPORT void OUTREC() {
  // The walk steps on from the position the link table holds.  FILSTS 28
  // is the current instance's screening result, left there by the read
  // that delivered it: 1 (accepted) keeps the walk at that instance, so
  // that the step enters its dependants' chains before it moves to its
  // next twin; 0 passes the dependants by.  A caller that re-positions a
  // segment (to its next twin, into a child's chain, or at the root
  // chain's anchor at the top of the file) sets the read cursor and
  // FILSTS 28 itself.
  retrieve(false);
}

QN_EXPORT void OUTRC2() {
  const bool placed = placed_by_caller(filsts::CURRENT_SEGMENT.get());
  retrieve(placed, !placed);
}

namespace {

// The run's update-field map, where its select word puts it (4 bytes a
// step from the first); the first when the word would put it outside
// PARMS.
const uint8_t* update_field_map() {
  const int32_t select = parms::UPDATE_MAP_SELECT.get();
  const uint32_t bytes = parms::FIELD_MAP_BYTES;
  const uint64_t at = uint64_t(parms::UPDATE_FIELDS.off) + 4 * uint64_t(select < 0 ? 0 : select);
  if (select < 0 || at + bytes > block_size(Blk::PARMS)) return parms::UPDATE_FIELDS.ptr();
  return block_ptr(Blk::PARMS, uint32_t(at), bytes);
}

}  // namespace

QN_EXPORT void UPREC(const int32_t* segment, const uint8_t* field_map) {
  if (!valid_segment(*segment)) return report(dbfile::DAMAGED);
  // The changed fields come from the transaction's record image.
  const int32_t first = levcm::FIRST_FIELD.at(uint32_t(*segment)).get();
  const int32_t last = levcm::LAST_FIELD.at(uint32_t(*segment)).get();
  const int32_t keys_end = first + levcm::KEY_FIELDS.at(uint32_t(*segment)).get();
  bool key_changed = false;
  for (int32_t n = std::max(first, 1); n <= last && uint32_t(n) <= recdes::MAX_DESCRIPTORS; ++n) {
    if (!(field_map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8)))) continue;
    const int32_t at = recdes::FIELD_POSITION.at(uint32_t(n)).get();
    const int32_t length = recdes::FIELD_LENGTH.at(uint32_t(n)).get();
    if (at < 0 || length <= 0) continue;
    if (n < keys_end && std::memcmp(block_ptr(Blk::DATREC, uint32_t(at), uint32_t(length)),
                                    block_ptr(Blk::LINREC, uint32_t(at), uint32_t(length)), size_t(length)) != 0)
      key_changed = true;
    std::memcpy(block_ptr(Blk::DATREC, uint32_t(at), uint32_t(length)),
                block_ptr(Blk::LINREC, uint32_t(at), uint32_t(length)), size_t(length));
  }
  EngineDb e;
  if (!e.bound()) return report(dbfile::READ_FAILED);
  filsts::CURRENT_SEGMENT.put(*segment);
  int32_t rc = dbfile::update_check(e.db);
  // Only the fields that the run's update map allows reach the instance.
  if (rc == 0) rc = dbfile::write_changed_fields(e.db, field_map, *segment, update_field_map());
  // An instance given another key may stand elsewhere in its chain's key
  // order: the chain is indexed afresh at its next search.
  if (key_changed) share::key_index().forget(e.db, *segment);
  if (rc == 0 && !share::write_back_deferred()) rc = e.flush();
  if (rc == 0) statcm::SEGMENTS_UPDATED.put(statcm::SEGMENTS_UPDATED.get() + 1);
  report(rc);
}
