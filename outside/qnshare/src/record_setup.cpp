// The record layer's preparation of a run: MODSET (the walk-mode words of
// the segments an update run takes), FINIT (which segments bring their
// fields into the record image), TABSET (the record layer's own tables
// after the caller has changed the link table), RLCSA (what the record
// layer keeps between calls is let go), RETVW1 and RETVW2 (the segment
// table kept around the computing of navigation links), LUINIT (the
// look-up of a cross-reference segment at the start of a run).
#include <algorithm>
#include <cstring>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/page.h"
#include "qn/expressions.h"
#include "qn/message_numbers.h"
#include "qn/share_input.h"
#include "qn/share_module.h"
#include "record_layer.h"

namespace {

using namespace qn;

// Walk-mode bits (from 1 at the high bit of the word).
constexpr int kInWalk = 1;
constexpr int kFieldsMoved = 2;
constexpr int kDelivered = 3;
constexpr int kPhysicalOrder = 4;
constexpr int kChainEndStops = 5;
constexpr int kKeySearch = 6;
constexpr int kEmptyChainClears = 10;
constexpr int kParentMove = 11;
constexpr int kDeliveryPoint = 12;

// The bytes of a segment-table entry RETVW1 keeps: level, parent, type,
// OCCURS, data length, first and last field, pointer words, first child
// and next sibling (the words the navigation reads and orders by).
constexpr uint32_t kKeptEntryBytes = 20;

bool bit_set(const uint8_t* map, int32_t n) { return (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }

int32_t segments() { return std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS)); }

bool any_bit(const uint8_t* map, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i)
    if (map[i] != 0) return true;
  return false;
}

}  // namespace

QN_EXPORT void MODSET() {
  const dbfile::Blocks b = dbfile::Blocks::from_table(commons());
  const uint8_t* routed = parms::ROUTE_SEGMENTS.ptr();
  const uint8_t* parsed = parms::PARSER_SEGMENTS.ptr();
  const bool all = !any_bit(routed, parms::SEGMENT_MAP_BYTES) && !any_bit(parsed, parms::SEGMENT_MAP_BYTES);
  for (int32_t s = 1; s <= segments(); ++s) {
    const bool taken = all || bit_set(routed, s) || bit_set(parsed, s);
    for (int bit : {kPhysicalOrder, kKeySearch, kEmptyChainClears, kParentMove, kDeliveryPoint})
      dbfile::set_mode_bit(b, uint32_t(s), bit, false);
    for (int bit : {kInWalk, kFieldsMoved, kDelivered, kChainEndStops}) dbfile::set_mode_bit(b, uint32_t(s), bit, taken);
  }
  filsts::READ_IN_PLACE.put(0);
  filsts::RETRIEVAL_OUTCOME.put(0);
  share::forget_positions();
}

QN_EXPORT void FINIT(const uint8_t* field_set) {
  const dbfile::Blocks b = dbfile::Blocks::from_table(commons());
  const int32_t fields = recdes::FIELD_COUNT.get();
  for (int32_t s = 1; s <= segments(); ++s) {
    const int32_t first = std::max<int32_t>(levcm::FIRST_FIELD.at(uint32_t(s)).get(), 1);
    const int32_t last = std::min<int32_t>(levcm::LAST_FIELD.at(uint32_t(s)).get(), fields);
    bool wanted = false;
    for (int32_t f = first; f <= last && !wanted; ++f) wanted = bit_set(field_set, f);
    dbfile::set_mode_bit(b, uint32_t(s), kFieldsMoved, wanted);
  }
}

// LUINIT (file entry, segment, field map, status): the cross-reference
// segment s, whose instances lie in file entry k, starts its run with no
// instance and no kept look-up, so that its first read looks its instance
// up afresh through the other file's index.  Its fields (those among the
// map's 256) are taken out of the caller's map.  A segment that is no
// cross-reference of that file changes nothing and gives status 442,
// with the segment's name as the message's insert.
QN_EXPORT void LUINIT(const int32_t* file, const int32_t* segment, uint8_t* missing, int32_t* status) {
  const int32_t k = *file, s = *segment;
  if (s < 1 || s > segments() || levcm::TYPE.at(uint32_t(s)).get() <= 4 || levcm::FILE.at(uint32_t(s)).get() != k) {
    *status = msgno::NOT_A_CROSS_REFERENCE;
    if (s >= 1 && s <= segments()) {
      const Bytes<Blk::LEVCM> name = levcm::segment_name(uint32_t(s));
      std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
      std::memcpy(currnt::CURRENT_WORD.ptr(), name.ptr(), std::min<uint32_t>(name.len, currnt::CURRENT_WORD.len));
      currnt::WORD_LENGTH.put(int32_t(name.len));
    }
    return;
  }
  linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
  linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
  dbfile::WalkState& w = share::walk_state();
  w.flag = 0;
  w.xref_file = 0;
  share::start_look_up(s);
  const int32_t first = std::max<int32_t>(levcm::FIRST_FIELD.at(uint32_t(s)).get(), 1);
  const int32_t last = std::min<int32_t>(levcm::LAST_FIELD.at(uint32_t(s)).get(), 256);
  for (int32_t f = first; f <= last; ++f) missing[(f - 1) / 8] &= uint8_t(~(0x80 >> ((f - 1) % 8)));
  *status = 0;
}

QN_EXPORT void TABSET() {
  // The walk of a record-by-record reader over the active segments (LEVCM
  // 4-11): each belongs to the walk and brings its fields into DATREC; one
  // without an active child is delivered; the root's end of chain ends the
  // walk.  Bit 12 (deliver an active segment by itself) is the caller's
  // and stays; every other bit is set afresh.
  const dbfile::Blocks b = dbfile::Blocks::from_table(commons());
  const uint8_t* active = levcm::USED_SEGMENTS.ptr();
  for (int32_t s = 1; s <= segments(); ++s) {
    const bool each = dbfile::mode_bit(b, uint32_t(s), kDeliveryPoint);
    dbfile::set_mode_word(b, uint32_t(s), 0);
    if (each) dbfile::set_mode_bit(b, uint32_t(s), kDeliveryPoint);
    if (!bit_set(active, s)) continue;
    dbfile::set_mode_bit(b, uint32_t(s), kInWalk);
    dbfile::set_mode_bit(b, uint32_t(s), kFieldsMoved);
    bool active_child = false;
    for (int32_t c = 1; c <= segments(); ++c)
      if (c != s && levcm::PARENT.at(uint32_t(c)).get() == s && bit_set(active, c)) active_child = true;
    if (!active_child) dbfile::set_mode_bit(b, uint32_t(s), kDelivered);
    if (levcm::PARENT.at(uint32_t(s)).get() == 0) dbfile::set_mode_bit(b, uint32_t(s), kChainEndStops);
  }
  // The link table may hold positions restored from a copy: they become
  // the record layer's own (a next read steps on from them), and the
  // pointer slots of each current instance are read again from its page,
  // since the copy's slots may be older than the pages.
  share::EngineDb e;
  if (e.bound()) {
    for (int32_t s = 1; s <= segments(); ++s) {
      const int16_t position = linkt::CURRENT_SLOT.at(uint32_t(s)).get();
      const uint16_t page_no = linkt::CURRENT_PAGE.at(uint32_t(s)).get();
      const int16_t path = linkt::PATH_LENGTH.at(uint32_t(s)).get();
      const int16_t first = linkt::FIRST_SLOT.at(uint32_t(s)).get();
      const int16_t words = levcm::INSTANCE_WORDS.at(uint32_t(s)).get();
      if (position <= 0 || page_no == 0 || path < 1 || path > words || first < 1 ||
          uint32_t(first + path - 1) > linkt::MAX_POINTER_WORDS)
        continue;
      int32_t status = 0;
      const uint8_t* page = dbfile::load_page(e.db, linkt::FILE.at(uint32_t(s)).get(), page_no, &status);
      if (page == nullptr || !dbfile::instance_fits(uint32_t(position), uint32_t(words), dbfile::CAPACITY.get(page)))
        continue;
      dbfile::pointer_copy(e.b, uint32_t(path), page + dbfile::word_offset(uint32_t(position)), uint32_t(first),
                           uint32_t(s));
    }
  }
  share::remember_positions();
  share::walk_state().restart();
}

QN_EXPORT void RLCSA(const uint8_t*, const int16_t*, const int16_t*) {
  // The record layer keeps the walk state and the positions it left;
  // after the release every position is the caller's own again.
  share::forget_positions();
  share::forget_look_ups();
  share::release_paged_holds();
  // The compiled statements of the procedure go with them.
  qn::expr::release_core_chain();
}

QN_EXPORT void RETVW1(const int32_t* count, const uint8_t* segment_table, uint8_t* area, int32_t* kept) {
  *kept = 0;
  const int32_t n = *count;
  if (n < 1 || uint32_t(n) * kKeptEntryBytes > share::kNavigationArea) return;
  for (int32_t s = 0; s < n; ++s)
    std::memcpy(area + kKeptEntryBytes * uint32_t(s), segment_table + levcm::SEGMENT_BYTES * uint32_t(s),
                kKeptEntryBytes);
  *kept = n;
}

QN_EXPORT void RETVW2(const uint8_t* area, uint8_t* segment_table, const int32_t* count) {
  const int32_t n = *count;
  if (n < 1 || uint32_t(n) * kKeptEntryBytes > share::kNavigationArea) return;
  for (int32_t s = 0; s < n; ++s)
    std::memcpy(segment_table + levcm::SEGMENT_BYTES * uint32_t(s), area + kKeptEntryBytes * uint32_t(s),
                kKeptEntryBytes);
}
