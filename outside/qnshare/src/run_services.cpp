// Services of the MODIFY run time: PSUBTP writes one TYPE line from its
// compact items (text, and fields in their display format with the
// transaction's or the database's value), and the native route's key match
// of a sorted segment.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/expressions.h"
#include "qn/field_text.h"
#include "qn/format.h"
#include "qn/recio.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "record_layer.h"

using namespace qn;

QN_EXPORT void PSUBTP(const uint8_t* items, const uint8_t* linrec, const uint8_t* datrec, const int32_t* mode,
                      const uint8_t* destination, uint8_t* out, const int32_t* width) {
  (void)mode;
  std::string line;
  for (uint32_t at = 0; items[at] != 0 && line.size() < 256;) {
    if (items[at] == expr::kItemText) {
      const uint8_t n = expr::ITEM_TEXT_LENGTH.get(items + at);
      line.append(reinterpret_cast<const char*>(items + at + expr::ITEM_TEXT), n);
      at += expr::ITEM_TEXT + n;
    } else if (items[at] == expr::kItemField) {
      const int16_t f = expr::ITEM_FIELD.get(items + at);
      const bool database = expr::ITEM_DISPLAY.get(items + at) == 1;
      if (f >= 1 && f <= recdes::FIELD_COUNT.get()) line += field_text(f, database ? datrec : linrec);
      at += expr::FIELD_ITEM_BYTES;
    } else {
      break;
    }
  }
  // A TYPE line is cut at 80 characters.
  const size_t room = size_t(std::clamp<int32_t>(*width, 1, 80));
  if (line.size() > room) line.resize(room);
  std::memset(out, ' ', 80);
  std::memcpy(out, line.data(), line.size());
  std::string dd(reinterpret_cast<const char*>(destination), 8);
  const std::string record = " " + line;
  const int16_t n = int16_t(record.size());
  int16_t rc = 0;
  if (dd == "        " || dd == "SYSPRINT" || dd == "OFFLINE ") {
    TERMOT(&n, reinterpret_cast<const uint8_t*>(record.data()), &rc);
  } else {
    const int16_t m = int16_t(line.size());
    PUTREC(&m, destination, reinterpret_cast<const uint8_t*>(line.data()), &rc);
  }
}

namespace {

// The cross-reference segments whose look-up LUINIT started, for the
// description of the master named (RECDES 44) when it did.
struct LookUps {
  uint8_t master[8] = {};
  bool on[linkt::MAX_SEGMENTS + 1] = {};
};
LookUps& look_ups() {
  static LookUps l;
  return l;
}

constexpr uint32_t kFilstsKept = 40;  // file, page, position, segment, outcome...
constexpr uint32_t kTraceKept = 12;   // the segments accepted and the last one

// Each cross-reference child of `host` whose look-up was started reads its
// instance under the host's new one: found through the other file's index
// (a unique one that is not there is an empty instance), its fields go to
// DATREC.  The host's read stays the outcome: FILSTS and TRACE are as it
// left them.
int32_t look_up_cross_references(int32_t host) {
  LookUps& l = look_ups();
  if (std::memcmp(l.master, recdes::DESCRIPTION_NAME.ptr(), 8) != 0) return 0;
  const int32_t segments = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS));
  int32_t rc = 0;
  for (int32_t c = 1; c <= segments && rc == 0; ++c) {
    if (!l.on[c] || levcm::PARENT.at(uint32_t(c)).get() != host || levcm::TYPE.at(uint32_t(c)).get() <= 4) continue;
    uint8_t filsts_kept[kFilstsKept], trace_kept[kTraceKept];
    std::memcpy(filsts_kept, block_ptr(Blk::FILSTS, 0, kFilstsKept), kFilstsKept);
    std::memcpy(trace_kept, block_ptr(Blk::TRACE, 0, kTraceKept), kTraceKept);
    share::EngineDb e;
    if (!e.bound()) return dbfile::READ_FAILED;
    linkt::CURRENT_SLOT.at(uint32_t(c)).put(0);
    linkt::CURRENT_PAGE.at(uint32_t(c)).put(0);
    dbfile::set_mode_bit(e.db.b, uint32_t(c), 2);
    uint8_t anchor[8], target[8];
    std::memcpy(anchor, levcm::segment_name(uint32_t(host)).ptr(), 8);
    std::memcpy(target, levcm::segment_name(uint32_t(c)).ptr(), 8);
    filsts::CURRENT_SEGMENT.put(c);
    int t = 0, a = 0;
    rc = dbfile::resolve_walk(e.db, share::walk_state(), anchor, target, dbfile::COMMAND_FST, &t, &a);
    if (rc == 0) rc = dbfile::step_next(e.db, share::walk_state());
    if (rc == dbfile::NO_CURRENT) rc = 0;
    std::memcpy(block_ptr(Blk::FILSTS, 0, kFilstsKept), filsts_kept, kFilstsKept);
    std::memcpy(block_ptr(Blk::TRACE, 0, kTraceKept), trace_kept, kTraceKept);
  }
  share::remember_positions();
  return rc;
}

}  // namespace

void qn::share::start_look_up(int32_t segment) {
  LookUps& l = look_ups();
  if (std::memcmp(l.master, recdes::DESCRIPTION_NAME.ptr(), 8) != 0) {
    l = LookUps{};
    std::memcpy(l.master, recdes::DESCRIPTION_NAME.ptr(), 8);
  }
  if (segment >= 1 && uint32_t(segment) <= linkt::MAX_SEGMENTS) l.on[segment] = true;
}

void qn::share::forget_look_ups() { look_ups() = LookUps{}; }

int32_t qn::share::match_key(int32_t segment, bool go_on, bool* from_head) {
  if (from_head) *from_head = !go_on;
  filsts::RETRIEVAL_OUTCOME.put(1);
  if (segment < 1 || segment > levcm::SEGMENT_COUNT.get()) return dbfile::DAMAGED;
  EngineDb e;
  if (!e.bound()) return dbfile::READ_FAILED;
  filsts::CURRENT_SEGMENT.put(segment);
  const int16_t start_slot = linkt::CURRENT_SLOT.at(uint32_t(segment)).get();
  const uint16_t start_page = linkt::CURRENT_PAGE.at(uint32_t(segment)).get();
  bool head = !go_on;
  int32_t rc = go_on ? dbfile::key_search_on(e.db, walk_state(), segment, &head, &key_index())
                     : dbfile::key_search(e.db, walk_state(), segment, &key_index());
  if (from_head) *from_head = head;
  if (rc != 0) return rc;
  if (filsts::RETRIEVAL_OUTCOME.get() != 0) {
    const bool stayed = !head && start_slot > 0 && linkt::CURRENT_SLOT.at(uint32_t(segment)).get() == start_slot &&
                        linkt::CURRENT_PAGE.at(uint32_t(segment)).get() == start_page;
    remember_positions();
    if (stayed) remember_no_match(segment);
    filsts::RETRIEVAL_OUTCOME.put(1);
    return 0;
  }
  // The instance with the key is current: read again in place with its
  // values moved into DATREC.  The read leaves its screening result in
  // FILSTS 28 (1: the instance passed), as every read does, so that a
  // walk going on from it enters its dependants.
  dbfile::set_mode_bit(e.db.b, uint32_t(segment), 2);
  rc = dbfile::step_continue(e.db, walk_state());
  remember_positions();
  if (rc == 0 && filsts::RETRIEVAL_OUTCOME.get() == 0) rc = look_up_cross_references(segment);
  return rc;
}

namespace {
bool deferred = false;
}  // namespace

bool qn::share::write_back_deferred() { return deferred; }

void qn::share::forget_key_index() { key_index().clear(); }

void qn::share::defer_write_back(bool on) { deferred = on; }

int32_t qn::share::write_back() {
  EngineDb e;
  if (!e.bound()) return dbfile::READ_FAILED;
  return e.flush();
}

int32_t qn::share::next_instance(int32_t segment) {
  filsts::RETRIEVAL_OUTCOME.put(1);
  if (segment < 1 || segment > levcm::SEGMENT_COUNT.get()) return dbfile::DAMAGED;
  EngineDb e;
  if (!e.bound()) return dbfile::READ_FAILED;
  const int32_t parent = levcm::PARENT.at(uint32_t(segment)).get();
  uint8_t anchor[8], target[8];
  std::memcpy(target, levcm::segment_name(uint32_t(segment)).ptr(), 8);
  if (parent >= 1 && parent <= levcm::SEGMENT_COUNT.get())
    std::memcpy(anchor, levcm::segment_name(uint32_t(parent)).ptr(), 8);
  else
    std::memcpy(anchor, "SYSTEM  ", 8);
  int t = 0, a = 0;
  int32_t rc = dbfile::resolve_walk(e.db, walk_state(), anchor, target, 0, &t, &a);
  if (rc == dbfile::NO_CURRENT) return 0;  // no parent instance: nothing next
  if (rc != 0) return rc;
  rc = dbfile::step_next(e.db, walk_state());
  remember_positions();
  if (rc != 0) return rc;
  const bool delivered = filsts::RETRIEVAL_OUTCOME.get() == 0 && filsts::CURRENT_SEGMENT.get() == segment;
  filsts::RETRIEVAL_OUTCOME.put(delivered ? 0 : 1);
  filsts::CURRENT_SEGMENT.put(segment);
  return delivered ? look_up_cross_references(segment) : 0;
}
