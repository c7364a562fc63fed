// The record layer's updates of the engine's own database files: INREC
// stores the new instances of a transaction, DELREC deletes the current
// instance with its dependants, OUTCHK checks that the current instance is
// still there.  The instance code is the database-file library's; its
// pages lie in the engine's page cache (the pool directory of BINS and the
// buffers of BINS2), moved by a page store over the engine's blocks whose
// DOS files are the data files the file table names.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/commons.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/store.h"
#include "qn/dbfile/walk.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/iaddr.h"
#include "qn/share_module.h"

namespace {

using namespace qn;

// A key that is there already.
constexpr int32_t kDuplicate = 430;
// The LINKT bytes DELREC puts aside in the caller's work area.
constexpr uint32_t kLinktSave = 3120;

std::string native_of(const uint8_t* name_type_mode) {
  std::string dos_path;
  if (!df::ntm_to_dos(name_type_mode, &dos_path)) return {};
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Create);
  return r.error == 0 ? r.native : std::string();
}

// The library's view of the engine's database for one call.
struct EngineDb {
  dbfile::Blocks b = dbfile::Blocks::from_table(commons());
  dbfile::DosFileTable files{native_of};
  dbfile::LocalStore store{b, files};
  dbfile::Db db{b, store, [](uint32_t address, uint32_t n) -> const uint8_t* {
                  try {
                    return ia::ptr(address, n);
                  } catch (...) {
                    return nullptr;
                  }
                }};
  ~EngineDb() { store.flush_all(); }
};

// The walk state of the engine's record layer, kept from call to call.
dbfile::WalkState& walk() {
  static dbfile::WalkState w;
  return w;
}

void report(int32_t status) {
  if (status == 0) return;
  currnt::STATUS.put(status);
  currnt::ERROR_FLAG.put(1);
}

bool valid_segment(int32_t s) { return s >= 1 && s <= levcm::SEGMENT_COUNT.get() && uint32_t(s) <= levcm::MAX_SEGMENTS; }

}  // namespace

QN_EXPORT void INREC(const int32_t* segment, uint8_t* segment_map, const int32_t* length, const uint8_t* text) {
  (void)length;
  (void)text;
  filsts::RETRIEVAL_OUTCOME.put(0);
  if (!valid_segment(*segment)) return report(dbfile::DAMAGED);
  EngineDb e;
  int32_t rc = dbfile::key_search(e.db, walk(), *segment);
  if (rc == 0 && filsts::RETRIEVAL_OUTCOME.get() == 0) {
    // The key is there already: the transaction is a duplicate.
    currnt::STATUS.put(kDuplicate);
    return;
  }
  if (rc == 0) rc = dbfile::store_new_instance(e.db, *segment, segment_map);
  if (rc == 0) rc = e.store.flush_all();
  if (rc == 0) {
    // One instance of the segment, and one of each deeper segment marked.
    int32_t stored = 1;
    for (int32_t k = *segment + 1; segment_map && k <= levcm::SEGMENT_COUNT.get(); ++k)
      if (segment_map[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))) ++stored;
    statcm::SEGMENTS_INPUT.put(statcm::SEGMENTS_INPUT.get() + stored);
  }
  report(rc);
}

QN_EXPORT void DELREC(const int32_t* segment, uint8_t* work) {
  if (!valid_segment(*segment)) return report(dbfile::DAMAGED);
  if (work) std::memcpy(work, block_ptr(Blk::LINKT, 0, kLinktSave), kLinktSave);
  EngineDb e;
  filsts::CURRENT_SEGMENT.put(*segment);
  int32_t rc = dbfile::update_check(e.db);
  if (rc == 0) rc = dbfile::find_predecessor(e.db, *segment);
  if (rc == 0) rc = dbfile::delete_instance(e.db, *segment);
  if (rc == 0) rc = e.store.flush_all();
  report(rc);
}

QN_EXPORT void OUTCHK() {
  EngineDb e;
  const int32_t rc = dbfile::update_check(e.db);
  if (rc != 0) currnt::STATUS.put(rc);
  filsts::RETRIEVAL_OUTCOME.put(rc == 0 ? 0 : 3);
}

QN_EXPORT void OUTREC() {
  EngineDb e;
  report(dbfile::step_next(e.db, walk()));
}

QN_EXPORT void OUTRC2() {
  EngineDb e;
  report(dbfile::step_continue(e.db, walk()));
}

// The walk of a record-by-record reader (SCAN) over the active segments
// (LEVCM 4-11): each belongs to the walk and brings its fields into
// DATREC; one without an active child is delivered; the root's end of
// chain ends the walk.  Bit 12 (deliver every active segment by itself)
// is the caller's and stays as it is; every other bit is set afresh.
QN_EXPORT void TABSET() {
  const int32_t n = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS));
  const uint8_t* active = levcm::USED_SEGMENTS.ptr();
  auto is_active = [&](int32_t s) { return (active[(s - 1) / 8] & (0x80 >> ((s - 1) % 8))) != 0; };
  dbfile::Blocks b = dbfile::Blocks::from_table(commons());
  for (int32_t s = 1; s <= n; ++s) {
    // Only bit 12 stays: the bits of a keyed place search or another walk
    // go.
    const bool each = dbfile::mode_bit(b, uint32_t(s), 12);
    dbfile::set_mode_word(b, uint32_t(s), 0);
    if (each) dbfile::set_mode_bit(b, uint32_t(s), 12);
    if (!is_active(s)) continue;
    dbfile::set_mode_bit(b, uint32_t(s), 1);
    dbfile::set_mode_bit(b, uint32_t(s), 2);
    bool active_child = false;
    for (int32_t c = 1; c <= n; ++c)
      if (c != s && levcm::PARENT.at(uint32_t(c)).get() == s && is_active(c)) active_child = true;
    if (!active_child) dbfile::set_mode_bit(b, uint32_t(s), 3);
    if (levcm::PARENT.at(uint32_t(s)).get() == 0) dbfile::set_mode_bit(b, uint32_t(s), 5);
  }
}

QN_EXPORT void UPREC(const int32_t* segment, const uint8_t* field_map) {
  if (!valid_segment(*segment)) return report(dbfile::DAMAGED);
  // The changed fields come from the transaction's record image.
  const int32_t first = levcm::FIRST_FIELD.at(uint32_t(*segment)).get();
  const int32_t last = levcm::LAST_FIELD.at(uint32_t(*segment)).get();
  for (int32_t n = std::max(first, 1); n <= last && uint32_t(n) <= recdes::MAX_DESCRIPTORS; ++n) {
    if (!(field_map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8)))) continue;
    const int32_t at = recdes::FIELD_POSITION.at(uint32_t(n)).get();
    const int32_t length = recdes::FIELD_LENGTH.at(uint32_t(n)).get();
    if (at < 0 || length <= 0) continue;
    std::memcpy(block_ptr(Blk::DATREC, uint32_t(at), uint32_t(length)),
                block_ptr(Blk::LINREC, uint32_t(at), uint32_t(length)), size_t(length));
  }
  EngineDb e;
  filsts::CURRENT_SEGMENT.put(*segment);
  int32_t rc = dbfile::update_check(e.db);
  if (rc == 0) rc = dbfile::write_changed_fields(e.db, field_map, *segment);
  if (rc == 0) rc = e.store.flush_all();
  if (rc == 0) statcm::SEGMENTS_UPDATED.put(statcm::SEGMENTS_UPDATED.get() + 1);
  report(rc);
}
