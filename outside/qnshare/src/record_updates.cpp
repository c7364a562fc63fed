// The record layer's updates of the engine's own database files: INREC
// stores the new instances of a transaction, DELREC deletes the current
// instance with its dependants, OUTCHK checks that the current instance is
// still there.  The instance code is the database-file library's; its
// pages lie in the engine's page cache (the pool directory of BINS and the
// buffers of BINS2), moved by a page store over the engine's blocks whose
// DOS files are the data files the file table names.
#include <cstring>
#include <memory>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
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
