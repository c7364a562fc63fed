// DBCALL, the database actions of a MODIFY run: the one place where the
// run time touches data.  The open and the close of the data source, the
// retrievals (match, keyed search through the index of the search field,
// next instance), update, delete and include, the reposition markers a
// reject leaves, the check, the reference line and the commit, on the
// native route (the engine's own files through QNSHARE's record layer) and
// on the generic interface route.
#include "tranct_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generic_route.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/format.h"
#include "qn/messages.h"
#include "qn/share_input.h"
#include "qn/share_module.h"
#include "qn/page_pool.h"

namespace qn::modify::tranct {

// ---- The database actions of the native route ---------------------------------

// The route of the run: the engine's own files, or one this installation
// cannot change (a data adapter or the QSET route).
bool native_route() {
  if (parms::QSET_ROUTE.get() != 0) return false;
  const int32_t file = std::max<int32_t>(filsts::CURRENT_FILE.get(), 1);
  if (file > int32_t(filctl::MAX_FILES)) return true;
  const uint8_t* suffix = filctl::suffix(uint32_t(file)).ptr();
  for (int i = 0; i < 8; ++i)
    if (suffix[i] != ' ' && suffix[i] != 0) return false;
  return true;
}

std::string route_suffix() {
  const int32_t file = std::clamp<int32_t>(filsts::CURRENT_FILE.get(), 1, int32_t(filctl::MAX_FILES));
  std::string s(reinterpret_cast<const char*>(filctl::suffix(uint32_t(file)).ptr()), 8);
  s.erase(s.find_last_not_of(' ') + 1);
  return s.empty() ? std::string("QSET") : s;
}

// The positions below s belong to its former instance: their searches
// start again under the new one.
void clear_descendants(int32_t s) {
  const int16_t level = levcm::LEVEL.at(uint32_t(s)).get();
  for (int32_t k = s + 1; k <= segment_count() && levcm::LEVEL.at(uint32_t(k)).get() > level; ++k) {
    linkt::CURRENT_PAGE.at(uint32_t(k)).put(0);
    linkt::CURRENT_SLOT.at(uint32_t(k)).put(0);
  }
}

namespace {

// DBCALL 9 and 10: a reject at segment s leaves a reposition marker (-s
// after a NOMATCH or an invalid value, s after a duplicate); the segments
// below s leave the process map.  The next retrieval takes it up.
void mark_reposition(int32_t s, bool nomatch) {
  if (s < 1 || s > segment_count()) return;
  run().marker = nomatch ? -s : s;
  const int16_t level = levcm::LEVEL.at(uint32_t(s)).get();
  for (int32_t k = s + 1; k <= segment_count() && levcm::LEVEL.at(uint32_t(k)).get() > level; ++k)
    clear(process_map(), k);
}

// The marker taken up by the next retrieval: the positions below the
// rejected segment belong to the transaction that failed there, so their
// chains start afresh, even when the next transaction keeps the keys.
void take_marker() {
  Run& r = run();
  if (r.marker == 0) return;
  const int32_t m = r.marker < 0 ? -r.marker : r.marker;
  r.marker = 0;
  if (m >= 1 && m <= segment_count()) clear_descendants(m);
}

// keep_descendants: the caller's keep-descendants argument, taken and set
// to 0 before the record layer is asked; when it names s, the positions
// below s stay where they are.
void match(int32_t s, int32_t& keep_descendants) {
  const bool keep = keep_descendants == s && s >= 1;
  keep_descendants = 0;
  // The same keys read again, its descendants starting afresh.
  const bool restarting = !keep && keys_unchanged(s);
  run().next_segment = 0;
  take_marker();
  filsts::CURRENT_SEGMENT.put(s);
  if (route::generic()) {
    // The generic interface answers the outcome: 0 found (values in
    // DATREC), 1 none.  A read the database refuses finds nothing.
    smcm::ROUTE_SEGMENT.put(s);
    smcm::ROUTE_STATUS.put(filsts::RETRIEVAL_OUTCOME.get());
    const int32_t rc = route::request(route::kMatch);
    filsts::RETRIEVAL_OUTCOME.put(rc == 0 ? smcm::ROUTE_STATUS.get() : 1);
    filsts::LAST_SEGMENT.put(s);
    run().match_refused = rc != 0;
    return;
  }
  if (!native_route()) {
    // No route of this installation reads the file: nothing is found.
    filsts::RETRIEVAL_OUTCOME.put(1);
    return;
  }
  // Sorted segments: a key at or above the one the segment stands on goes
  // on from there (next instance), a lower one starts again at the head of
  // the chain (first instance); the record layer compares the keys.
  const int16_t type = levcm::TYPE.at(uint32_t(s)).get();
  const bool go_on = (type == 2 || type == 4) && linkt::CURRENT_PAGE.at(uint32_t(s)).get() != 0;
  bool from_head = true;
  const int32_t rc = share::match_key(s, go_on, &from_head);
  // The tenth search from the head of a sorted chain says, once a run,
  // that the transactions are not in key order.
  Run& r = run();
  const bool restarted = bit(r.restarted, s) && !go_on;
  clear(r.restarted, s);
  if ((type == 2 || type == 4) && from_head && !restarted && ++r.searches_from_head == 10 &&
      penvir::NO_UNIQUE_WARNINGS.get() != 1 && recdes::SOURCE_MODE.get() != 4 && recdes::SOURCE_MODE.get() != -1) {
    for (int32_t m : {msgno::TRANSACTIONS_NOT_IN_ORDER, msgno::SORT_TO_SPEED_UP}) ERRWARN(&m);
  }
  if (rc != 0) {
    currnt::STATUS.put(rc);
    filsts::RETRIEVAL_OUTCOME.put(1);
  }
  filsts::LAST_SEGMENT.put(s);
  if (keep) return;
  const int16_t level = levcm::LEVEL.at(uint32_t(s)).get();
  for (int32_t k = s + 1; k <= segment_count() && levcm::LEVEL.at(uint32_t(k)).get() > level; ++k) {
    if (restarting && linkt::CURRENT_PAGE.at(uint32_t(k)).get() != 0) set(r.restarted, k);
    else clear(r.restarted, k);
  }
  clear_descendants(s);
}

// DBCALL 5: the next instance of segment s along its chain (the first
// when it has none).
void next_instance(int32_t s) {
  take_marker();
  filsts::CURRENT_SEGMENT.put(s);
  if (!native_route()) {
    filsts::RETRIEVAL_OUTCOME.put(1);
    return;
  }
  const int32_t rc = share::next_instance(s);
  if (rc != 0) {
    currnt::STATUS.put(rc);
    filsts::RETRIEVAL_OUTCOME.put(1);
  }
  filsts::LAST_SEGMENT.put(s);
  clear_descendants(s);
}

// DBCALL 14: the commit.  The pages the run changed since the last one
// are written back; on the generic interface route the interface commits
// its transaction (as its AUTOCOMMIT setting says).
void commit() {
  if (route::generic()) {
    Run& r = run();
    if (r.opened && route::save() == 0 && !route::lost()) {
      r.committed[0] = statcm::ACCEPTED.get();
      r.committed[1] = statcm::SEGMENTS_INPUT.get();
      r.committed[2] = statcm::SEGMENTS_UPDATED.get();
      r.committed[3] = statcm::SEGMENTS_DELETED.get();
    }
    return;
  }
  const int32_t rc = share::write_back();
  if (rc != 0) {
    currnt::STATUS.put(rc);
    show(rc);
    return;
  }
  // The pages written reach the disk: every transaction read so far is
  // stored, as the run's marker now says.
  pages::checkpoint_change_runs(statcm::TRANSACTIONS.get());
}

// DBCALL 12: the close.  What the run changed is written back, and the
// record layer writes through again; the adapter's password never
// outlives the run.
void close_source() {
  if (run().opened && route::generic()) route::close();
  else if (run().opened) commit();
  // The run ended in order: its files are let go and their markers go.
  if (run().opened && !route::generic()) pages::end_change_runs();
  share::defer_write_back(false);
  share::forget_key_index();
  std::memset(tlcom::PASSWORD.ptr(), 0, tlcom::PASSWORD.len);
  run().opened = false;
}
// DBCALL 13: the reference line of the transactions read so far.
void reference_line() {
  const int32_t mode = recdes::SOURCE_MODE.get();
  if (envir::QUIET.get() != 0 || mode == 4 || mode == -1) return;
  uint8_t out[80];
  int16_t length = sizeof out;
  int16_t fmode = 0;
  const int16_t count = 1;
  const int32_t total = statcm::TRANSACTIONS.get();
  FCD(&count, &total, &length, out, reinterpret_cast<const uint8_t*>("(23H  REFERENCE...AT TRANS ,I7)"), &fmode);
}
// The search field ENVIR 194 names, kept at the open of the native route
// when it is an indexed field of the description.
void keep_search_field() {
  Run& r = run();
  r.keyed = Run::Keyed{};
  const int32_t f = envir::SEARCH_FIELD.get();
  if (f < 1 || f > recdes::OWN_FIELDS.get() || route::generic() || !native_route()) return;
  const int32_t entry = recdes::FIELD_INDEX_ENTRY.at(uint32_t(f)).get();
  const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
  if (entry < 1 || uint32_t(entry) > linkt::MAX_SEGMENTS || s < 1 || s > segment_count()) return;
  Run::Keyed k;
  k.segment = s;
  k.field = f;
  k.root = linkt::FIRST_PAGE.at(uint32_t(entry)).get();
  k.file = linkt::FILE.at(uint32_t(entry)).get();
  k.position = recdes::FIELD_POSITION.at(uint32_t(f)).get();
  k.length = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
  int32_t key_length = 0;
  filsts::CURRENT_FILE.put(k.file);
  INDQUE(&k.root, &k.type, &key_length);
  if (k.type == 0 || key_length != k.length || k.position < 0 || k.length < 1) return;  // no index root there
  r.keyed = k;
}

// DBCALL 4: segment s found through the index of the search field by the
// key the transaction gives it.  The candidates are tried from the last
// to the first; the first live one that still holds the key is read.
// None: outcome 5 when the ordinary retrieval is to follow (the segment's
// bit in PARMS 0), else 1.
void keyed_search(int32_t s, int32_t& keep_descendants) {
  Run& r = run();
  // Only the segment itself keeps its descendants: under an ancestor that
  // kept its keys, s may be found at another instance.
  const bool keep = keep_descendants == s && s >= 1;
  keep_descendants = 0;
  take_marker();
  filsts::CURRENT_SEGMENT.put(s);
  filsts::RETRIEVAL_OUTCOME.put(0);
  std::memset(smcm::CANDIDATE_HEADER.ptr(), 0, smcm::CANDIDATE_HEADER.len);
  for (int32_t k = 1; k <= s; ++k) {
    linkt::CURRENT_PAGE.at(uint32_t(k)).put(0);
    linkt::CURRENT_SLOT.at(uint32_t(k)).put(0);
  }
  if (!keep) clear_descendants(s);
  const Run::Keyed& k = r.keyed;
  std::vector<uint8_t> key(linrec::LOAD_AREA.ptr() + k.position, linrec::LOAD_AREA.ptr() + k.position + k.length);
  int32_t usable = 0;
  const int32_t flag = levcm::TYPE.at(uint32_t(s)).get() == 4 ? 1 : 0;
  REVBIT(key.data(), &k.length, &flag, &k.type, &usable);
  bool found = false;
  if (usable != 0) {
    auto* count = reinterpret_cast<int16_t*>(smcm::CANDIDATE_HEADER.ptr());
    auto* more = reinterpret_cast<int16_t*>(smcm::CANDIDATE_HEADER.ptr() + 2);
    const int32_t kind = share::kEqualKey;
    auto* candidates =
        reinterpret_cast<int32_t*>(block_ptr(Blk::SMCM, smcm::CANDIDATE.base, 4 * smcm::MAX_CANDIDATES));
    while (!found) {
      // A full list leaves the header where the search stands: the next
      // call goes on from there.
      currnt::ERROR_FLAG.put(0);
      filsts::CURRENT_FILE.put(k.file);
      INDOTM(&k.root, &k.type, &k.length, key.data(), candidates, &kind, count, more, &k.file);
      if (currnt::ERROR_FLAG.get() != 0) {
        // The index could not be read: shown, and nothing is found.
        const int32_t status = currnt::STATUS.get();
        currnt::ERROR_FLAG.put(0);
        if (status != 0) show(status);
        break;
      }
      filsts::CURRENT_SEGMENT.put(s);
      const int32_t n = std::clamp<int32_t>(*count, 0, int32_t(smcm::MAX_CANDIDATES));
      for (int32_t c = n; c >= 1 && !found; --c) {
        const uint32_t pointer = uint32_t(smcm::CANDIDATE.at(uint32_t(c)).get());
        int32_t type = 0, position = 0, page = 0;
        UPOINT(&pointer, &type, &position, &page);
        if (page == 0) break;
        if (type >= 8) continue;  // a freed instance
        // The candidate is read where it stands.
        linkt::CURRENT_SLOT.at(uint32_t(s)).put(int16_t(position));
        linkt::CURRENT_PAGE.at(uint32_t(s)).put(uint16_t(page));
        linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(0);
        linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(0);
        linkt::CHAIN_INDEX.at(uint32_t(s)).put(0);
        filsts::CURRENT_SEGMENT.put(s);
        filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(s)).get());
        currnt::ERROR_FLAG.put(0);
        OUTRC2();
        currnt::ERROR_FLAG.put(0);
        found = filsts::RETRIEVAL_OUTCOME.get() == 0 && filsts::CURRENT_SEGMENT.get() == s &&
                std::memcmp(datrec::LOAD_AREA.ptr() + k.position, key.data(), size_t(k.length)) == 0;
      }
      if (*more == 0 || n == 0) break;
    }
  }
  filsts::CURRENT_SEGMENT.put(s);
  filsts::LAST_SEGMENT.put(s);
  if (found) {
    filsts::RETRIEVAL_OUTCOME.put(0);
    envir::KEYED_SEGMENT.put(int16_t(s));
    return;
  }
  linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
  linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
  filsts::RETRIEVAL_OUTCOME.put(bit(parms::ROUTE_SEGMENTS.ptr(), s) ? 5 : 1);
}

// DBCALL 1: the open.  On the generic interface route the interface opens
// the table (when it cannot, the report was shown, every change is
// rejected and the run goes on).  The engine's own files are the run's
// alone until its close (the set-up claimed them already; a procedure
// loaded and run claims them here): a file another process changes ends
// the run before it reads a transaction, with nothing changed.  The
// changes go back to the file at every checkpoint and at the close, not
// page by page at every change.  The checkpoint interval stays as parsed,
// unless the procedure set none: screen input commits after every
// transaction, else every 500 transactions (10 when the source is
// negative).
void open_source() {
  Run& r = run();
  r.opened = true;
  if (route::generic()) {
    route::open();
    r.lost_at_open = route::lost();
  }
  if (!route::generic() && native_route() && pages::begin_change_run_of_description() != 0) {
    r.opened = false;
    parms::STOP_RUN.put(1);
    currnt::ERROR_FLAG.put(1);
  }
  share::defer_write_back(true);
  keep_search_field();
  if (parms::CHECKPOINT_SET.get() == 0) {
    if (recdes::SOURCE_MODE.get() == 4) parms::CHECKPOINT_INTERVAL.put(1);
    else if (parms::CHECKPOINT_INTERVAL.get() == 1000)
      parms::CHECKPOINT_INTERVAL.put(recdes::SOURCE_MODE.get() < 0 ? 10 : 500);
  }
}

// DBCALL 6: the update of the current instance of the segment with the
// fields of the change map.  The generic interface answers a status and
// the count it updated.
int32_t update(DbArgs& a) {
  if (!route::generic()) {
    UPREC(&a.segment, a.map);
    return 0;
  }
  smcm::ROUTE_SEGMENT.put(a.segment);
  std::memset(smcm::ROUTE_CHANGES.ptr(), 0, smcm::ROUTE_CHANGES.len);
  std::memcpy(smcm::ROUTE_CHANGES.ptr(), a.map, std::min<size_t>(size_t(a.length), smcm::ROUTE_CHANGES.len));
  smcm::ROUTE_MAP_LENGTH.put(a.length);
  if (const int32_t rc = route::request(route::kUpdate); rc != 0) return rc;
  statcm::SEGMENTS_UPDATED.put(statcm::SEGMENTS_UPDATED.get() + smcm::ROUTE_UPDATED.get());
  return 0;
}

// DBCALL 7: the delete of the current instance of the segment.  One a
// DELETE has taken away already leaves the status "no instance to
// delete" for the caller's test.
int32_t delete_instance(const DbArgs& a) {
  constexpr uint32_t kDelrecWork = 3120;
  if (route::generic()) {
    smcm::ROUTE_SEGMENT.put(a.segment);
    if (const int32_t rc = route::request(route::kDelete); rc != 0) return rc;
    statcm::SEGMENTS_DELETED.put(statcm::SEGMENTS_DELETED.get() + smcm::ROUTE_OPTION.get());
    return 0;
  }
  if (bit(run().deleted_map, a.segment)) {
    currnt::STATUS.put(msgno::NO_INSTANCE_TO_DELETE);
    return 0;
  }
  std::vector<uint8_t> work(kDelrecWork);
  int32_t segment = a.segment;
  DELREC(&segment, work.data());
  return 0;
}

// DBCALL 8: the include of the segment and the segments of the include
// map below it, with the transaction's values.  The generic interface
// stores one segment a request (each segment is a table of its own): the
// segment and then each descendant of the set, parent before child, as
// the record layer stores them in one call; the first status it answers
// ends the include.
int32_t include(DbArgs& a) {
  if (!route::generic()) {
    INREC(&a.segment, a.map, &a.length, a.values);
    return 0;
  }
  uint8_t map[8];
  std::memcpy(map, a.map, sizeof map);
  for (int32_t k = a.segment; k <= segment_count(); ++k) {
    if (!bit(map, k)) continue;
    smcm::ROUTE_SEGMENT.put(k);
    smcm::ROUTE_SECOND.put(k);
    std::memcpy(smcm::ROUTE_SEGMENT_MAP.ptr(), map, sizeof map);
    if (const int32_t rc = route::request(route::kInclude); rc != 0) return rc;
    statcm::SEGMENTS_INPUT.put(statcm::SEGMENTS_INPUT.get() + smcm::ROUTE_OPTION.get());
  }
  return 0;
}

// DBCALL 5: the next instance of the segment, or with the option 100 + s
// only the reset of segment s: it and its descendants lose their
// positions.
void next(const DbArgs& a) {
  if (a.option < 100) {
    next_instance(a.segment);
    return;
  }
  const int32_t s = a.option - 100;
  linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
  linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
  clear_descendants(s);
}

}  // namespace

// DBCALL: one operation with its arguments.  The operations of the
// adapter route's pass-through (15-17) and the climb (3) are not asked
// for by this run time: the record layer climbs itself, and the generic
// interface takes its requests through operation 18.
int32_t DBCALL(int32_t operation, DbArgs& a) {
  switch (operation) {
    case DB_OPEN: open_source(); return 0;
    case DB_MATCH: match(a.segment, *a.keep); return 0;
    case DB_KEYED_SEARCH: keyed_search(a.segment, *a.keep); return 0;
    case DB_NEXT: next(a); return 0;
    case DB_UPDATE: return update(a);
    case DB_DELETE: return delete_instance(a);
    case DB_INCLUDE: return include(a);
    case DB_MARK_NOMATCH: mark_reposition(a.segment, true); return 0;
    case DB_MARK_DUPLICATE: mark_reposition(a.segment, false); return 0;
    case DB_CHECK: OUTCHK(); return 0;
    case DB_CLOSE: close_source(); return 0;
    case DB_REFERENCE: reference_line(); return 0;
    case DB_COMMIT: commit(); return 0;
    case DB_REQUEST:
      return route::statement(a.request[0], a.request[1], a.request[2], uint32_t(a.request[3]));
    default: return 0;
  }
}

}  // namespace qn::modify::tranct
