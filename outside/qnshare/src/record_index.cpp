// The record layer's index routines: what an index holds (INDQUE), a key
// made ready for a search (REVBIT) and the instances whose indexed field
// holds a key (INDOTM).  The index is the B-tree of the database-file
// library, its pages in the engine's page cache.
//
// An index is named by its root page in the file FILSTS 0 names (the
// index's link-table entry keeps it at byte 16).  Keys are held in the
// index as the field holds them in its instance, ordered by the field's
// storage type (qn/dbfile/btree.h), so a search key needs no change of
// bytes; REVBIT says whether a key can be searched for at all.
#include <cmath>
#include <cstring>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/smcm.h"
#include "qn/bytes.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/index_node.h"
#include "qn/dbfile/records.h"
#include "qn/share_module.h"
#include "record_layer.h"

namespace {

using namespace qn;

// Storage types whose keys begin with a real (single, double, double by
// value): the typed part must be there and be a number.
constexpr int16_t kSingle = 2;
constexpr int16_t kDouble = 3;
constexpr int16_t kLastRealType = 5;

// The search header the caller hands INDOTM (its first two words are the
// candidate count and the more-candidates flag): where a search that
// returned a full list stands, so that the next call goes on from there.
constexpr uint32_t kCursorPageAt = 4;
constexpr uint32_t kCursorPositionAt = 8;

void report(int32_t status) {
  currnt::STATUS.put(status);
  currnt::ERROR_FLAG.put(1);
}

int32_t index_status(int32_t r) { return r == dbfile::IX_DAMAGED || r == dbfile::IX_INVALID ? dbfile::DAMAGED : r; }

bool usable_key(const uint8_t* key, int32_t length, int32_t type) {
  if (key == nullptr || length < 1 || length > int32_t(dbfile::ixnode::MAX_KEY_BYTES)) return false;
  if (type < 0 || type > int32_t(dbfile::ixnode::LAST_KEY_TYPE)) return false;
  if (type == kSingle) {
    if (length < 4) return false;
    float f;
    std::memcpy(&f, key, sizeof f);
    return !std::isnan(f);
  }
  if (type >= kDouble && type <= kLastRealType) {
    if (length < 8) return false;
    double v;
    std::memcpy(&v, key, sizeof v);
    return !std::isnan(v);
  }
  return true;
}

}  // namespace

QN_EXPORT void INDQUE(const int32_t* index, int32_t* key_type, int32_t* key_length) {
  *key_type = 0;
  *key_length = 0;
  share::EngineDb e;
  if (!e.bound()) return;
  const int16_t file = filsts::CURRENT_FILE_16.get();
  dbfile::LocalIndexPages pages(e.b, e.store, file);
  if (*index < 1 || *index > pages.highest_page()) return;
  int32_t status = 0;
  const uint8_t* root = pages.load(*index, &status);
  if (root == nullptr || dbfile::ixnode::MARKER.get(root) != dbfile::ixnode::ROOT_NODE) return;
  *key_type = dbfile::ixnode::KEY_TYPE.get(root);
  *key_length = dbfile::ixnode::KEY_BYTES.get(root);
}

QN_EXPORT void REVBIT(uint8_t* key, const int32_t* length, const int32_t* flag, const int32_t* type, int32_t* usable) {
  // A key of a segment kept in descending order (flag 1) is indexed in the
  // same form as any other: the index orders by value, the chain keeps the
  // segment's own order.
  (void)flag;
  *usable = usable_key(key, *length, *type) ? 1 : 0;
}

QN_EXPORT void INDOTM(const int32_t* index, const int32_t* type, const int32_t* length, const uint8_t* key,
                      int32_t* candidates, const int32_t* kind, int16_t* count, int16_t* more, const int32_t* file) {
  uint8_t* header = reinterpret_cast<uint8_t*>(count);
  const bool going_on = *more != 0 && ld<int32_t>(header + kCursorPageAt) != 0;
  int32_t cursor_page = going_on ? ld<int32_t>(header + kCursorPageAt) : 0;
  int32_t cursor_position = going_on ? ld<int32_t>(header + kCursorPositionAt) : 0;
  *count = 0;
  *more = 0;
  st<int32_t>(header + kCursorPageAt, 0);
  st<int32_t>(header + kCursorPositionAt, 0);
  if (*kind != share::kEqualKey || !usable_key(key, *length, *type)) return;
  share::EngineDb e;
  if (!e.bound()) return report(dbfile::READ_FAILED);
  dbfile::LocalIndexPages pages(e.b, e.store, int16_t(*file));
  if (*index < 1 || *index > pages.highest_page()) return report(dbfile::DAMAGED);
  int16_t n = 0;
  int32_t last_page = 0, last_position = 0;
  for (;;) {
    int32_t value = 0, second = 0;
    const int32_t r = dbfile::IXNEXT(pages, *index, key, int16_t(*type), int16_t(*length), &value, &second,
                                     &cursor_page, &cursor_position, false);
    if (r == dbfile::IX_MISSING) break;
    if (r != dbfile::IX_DONE) return report(index_status(r));
    if (uint32_t(n) == smcm::MAX_CANDIDATES) {
      // The list is full: the entry just read is taken first next time.
      *more = 1;
      break;
    }
    candidates[n++] = value;
    last_page = cursor_page;
    last_position = cursor_position;
  }
  *count = n;
  if (*more != 0) {
    st<int32_t>(header + kCursorPageAt, last_page);
    st<int32_t>(header + kCursorPositionAt, last_position);
  }
}
