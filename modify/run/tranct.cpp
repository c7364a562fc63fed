// TRANCT: the transaction controller and the interpreter of the case
// logic (see tranct.h).  The controller's internal routines resume at
// numbered continuation points dispatched from one loop; a routine that
// can be entered from several places stores the point its caller goes on
// at (a PERFORM frame keeps it across a performed case).
#include "tranct.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elements.h"
#include "generic_route.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/colcm.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/chain.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/flycm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/blocks/trace.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/expressions.h"
#include "qn/field_names.h"
#include "qn/format.h"
#include "qn/commov.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/session.h"
#include "qn/share_input.h"
#include "qn/share_module.h"
#include "qn/page_pool.h"
#include "qn/terminal.h"
#include "crtread.h"
#include "debugger.h"
#include "readers.h"
#include "type_pool.h"

namespace {

using namespace qn;
using namespace qn::modify;

// The continuation points.
enum Point : int32_t {
  RUN_START, NEXT_MAIN_ELEMENT, NEW_TRANSACTION, START_CASE, NEXT_ACTION_ELEMENT, INTERNAL_ERROR, IF_DONE,
  RETRIEVAL_DONE, NEXT_TRANSACTION, KEYED_SEARCH_DONE, AT_ENDREPEAT, PUSH_FRAME, SEGMENT_SCAN, END_OF_RUN
};

// Reject categories (the TRANSP kinds).
enum Category { C_NOMATCH = 1, C_INVALID = 2, C_DUPL = 4 };

constexpr int32_t kTextRoom = 400;
constexpr int32_t kRedisplay = -999;
constexpr uint32_t kDelrecWork = 3120;

struct Run {
  // The case logic.
  uint32_t table = 0;      // integer address of the case table (0: one case)
  int32_t cases = 0;
  int32_t case_no = 1;
  int32_t index = 0;       // word index of the current case record in ADREC
  int32_t main_case = 0;
  int32_t at_start = 0;
  bool first = true;
  // Where the interpreter stands.
  int32_t pos = 0, list_end = 0;
  int32_t list_start = 0;  // where the running list began
  bool in_main = true;
  int32_t segment = 0;     // segment of the running action list (0: main list)
  int32_t kind = 0;
  // Transaction state.
  int32_t reject_mode = 0;
  // The counters as the transaction began (see take_back_unfinished).
  struct Begun {
    int32_t total = 0, accepted = 0, changes = 0, rejects = 0;
  } begun;
  bool action_taken = false, form_shown = false;
  // A CRTFORM met after another in the same transaction is put off to the
  // next one: the deferred flag (-1 a main-list form, else the segment of
  // its action list) and where it stands (list start, list end, position).
  int32_t deferred = 0;
  int32_t kept[3] = {};
  int32_t kept_case = 0;  // the case whose record holds the deferred form
  bool screen_again = false;  // F7 runs a CRTFORM element again: it is no further form
  bool screen_counted = false;  // a screen of this transaction counted it
  bool shown_again = false;     // a rejected screen transaction is shown again with its values
  // Where the last screen read ends (its case and the position after its
  // element): a CRTFORM that stands there continues that screen.
  int32_t screen_end_case = 0, screen_end = 0;
  int32_t last_validate = 0;
  int32_t last_input = 0;
  // -999 after a main-list INVALID with input from a file (source modes 0
  // and 1) in the first case: the next form read shows the error again.
  int32_t redisplay = 0;
  uint8_t data_map[8] = {}, case_mask[8] = {};
  std::vector<uint8_t> saved;  // the previous transaction's values
  std::vector<uint8_t> text;   // the transaction text buffer
  int32_t text_length = 0, previous_length = 0;
  // The readers' state.
  int32_t scan[4] = {}, saved_scan[4] = {}, outcome = 0, restart = 0, resume_form = 0;
  // The screens of the form being read, in the order shown (F7 goes back
  // along them); a first screen gone back to is not counted again.
  std::vector<int32_t> form_screens;
  bool back_to_first = false;
  // PERFORM stack.
  std::vector<PerformFrame> stack;
  int32_t capacity = 0;
  // REPEAT.
  int32_t repeat_counter = 0, repeat_limit = 0, repeat_outcome = 0;
  std::vector<uint8_t> repeat_present;
  uint8_t repeat_process[8] = {};
  // Counters.
  int32_t references = 0, changes = 0;
  bool opened = false;
  bool read_since_pass = false;  // a reader was called since the last NEXT TRANSACTION
  int32_t mdif_position = -1;
  int32_t transfer_kind = 0;
  char target[12] = {};
  int32_t next_segment = 0;       // the segment the last NEXT asked for
  // Child positioning (a step with segment -1): the segment whose
  // retrieval reads its direct children with it (-1: the next segment
  // retrieved), the segment whose children were read, and which of them
  // have an instance.
  int32_t child_request = 0;
  int32_t child_active = 0;
  uint8_t child_found[8] = {};
  int32_t searches_from_head = 0;  // key searches that started at the head of a sorted chain
  // The NEXT steps of the main list that name a segment below a matched
  // parent (kinds 43 and 45): run once the parent's retrieval found it and
  // its list ended, the ancestors between them (45) first.
  struct Step {
    int32_t kind, parent, target;
  };
  std::vector<Step> steps;
  bool next_ends_run = false;      // the pending NEXT is a root's: the end of its chain is the end of the data
  // The generic interface: a match the database refused (the transaction
  // is rejected, not unmatched), and the counts at its last commit, which
  // are what a run whose connection went away has stored.
  bool match_refused = false;
  int32_t committed[4] = {0, 0, 0, 0};  // accepted, input, updated, deleted
  bool lost_at_open = false;            // the connection could not be made
  int32_t marker = 0;              // pending reposition: -s after a NOMATCH or INVALID reject at s, s after a DUPL
  // The keyed search of the run (ENVIR 194 names its field at the open):
  // the field's segment, the root page and file of its index, its key
  // type, and its place and length in LINREC.
  struct Keyed {
    int32_t segment = 0, field = 0, root = 0, file = 0, type = 0, position = 0, length = 0;
  } keyed;
  uint8_t found_map[8] = {};       // segments whose last retrieval found an instance
  // The segments read again even when a transaction gives them the keys
  // of the instance they stand on: those the procedure includes or
  // deletes (see build_always_retrieve).
  uint8_t always_retrieve[8] = {};
  // The keep-descendants argument of the automatic path's retrievals: the
  // segment whose descendants keep their positions, 0 for none.  Each
  // retrieval takes it and sets it back to 0.
  int32_t keep_descendants = 0;
  // The segments whose positions a read again of an ancestor with
  // unchanged keys took away: their next search starts at the head of
  // the chain without the transactions being out of key order.
  uint8_t restarted[8] = {};
  uint8_t deleted_map[8] = {};     // segments whose current instance a DELETE has taken away
  // The key fields whose values the run has: given by a transaction that
  // reached the database, or read from an instance found.  A key no
  // transaction of the run gave is no key to look for.
  std::vector<uint8_t> keys_known;
  // The segment a CONTINUE TO sent the path on to: it is looked for with
  // whatever the transaction gives for it.
  int32_t continued_to = 0;
};

Run* g_run = nullptr;
int32_t g_capacity = 0;

Run& run() { return *g_run; }

// OSCOM 12 = 1 stops the run.
bool oscom_stop() { return oscom::BREAK.get() == 1; }

// What the run has stored (segments input, updated, deleted) and the
// transactions it has rejected with a reason.
int32_t changes_made() {
  return statcm::SEGMENTS_INPUT.get() + statcm::SEGMENTS_UPDATED.get() + statcm::SEGMENTS_DELETED.get();
}
int32_t rejects_said() {
  return statcm::NOMATCH_REJECTS.get() + statcm::DUPLICATE_REJECTS.get() + statcm::FORMAT_REJECTS.get() +
         statcm::INVALID_REJECTS.get();
}

int32_t segment_count() { return std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, 64); }
int32_t bitmap_words() { return std::max<int32_t>((recdes::OWN_FIELDS.get() - 1) / 16 + 1, 1); }

bool bit(const uint8_t* map, int32_t n) { return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }
void set(uint8_t* map, int32_t n) {
  if (n >= 1) map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
}
void clear(uint8_t* map, int32_t n) {
  if (n >= 1) map[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
}

uint8_t* present_map() { return parms::PRESENT_FIELDS.ptr(); }
uint8_t* process_map() { return parms::PROCESS_SEGMENTS.ptr(); }

// Word p (from 1) of the current case record.
int16_t word(int32_t p) {
  return ld<int16_t>(block_ptr(Blk::ADREC, 2u * uint32_t(run().index + p - 1), 2));
}
void put_word(int32_t p, int16_t v) { st<int16_t>(block_ptr(Blk::ADREC, 2u * uint32_t(run().index + p - 1), 2), v); }
int32_t long_at(int32_t p) { return int32_t(uint16_t(word(p))) | (int32_t(word(p + 1)) << 16); }
std::string label_at(int32_t p) {
  std::string s(reinterpret_cast<const char*>(block_ptr(Blk::ADREC, 2u * uint32_t(run().index + p - 1), 12)), 12);
  return s;
}

int32_t element_length(int32_t kind) { return kind_length(kind, bitmap_words()); }

int16_t field_word(int32_t f, uint32_t at) {
  return ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(f)) + at, 2));
}

// The fields of segment s have a present bit.
bool segment_has_present(int32_t s) {
  const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
  const int32_t last = levcm::LAST_FIELD.at(uint32_t(s)).get();
  for (int32_t f = std::max(first, 1); f <= last; ++f)
    if (bit(present_map(), f)) return true;
  return false;
}

void recompute_process_map() {
  uint8_t* map = process_map();
  const Run& r = run();
  for (int i = 0; i < 8; ++i) map[i] = uint8_t(r.case_mask[i] & r.data_map[i]);
}

void say(const char* text) {
  const int16_t n = int16_t(std::strlen(text));
  int16_t rc = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text), &rc);
}

// Screen input on the full screen: the form is up.  What the console says
// lies behind the form, and a refused transaction is followed at once by
// the next form, so the console's message would never be seen.
bool form_is_up() { return recdes::SOURCE_MODE.get() == 4 && session::face() != session::Face::Line; }

// The message (with the insert as it stands) said on the form's message
// row; the next form drawn says it again, until the user is done with it.
void say_on_form(int32_t message) {
  char text[128];
  int32_t length = 0;
  currnt::MESSAGE_NUMBER.put(message);
  ERRFSC(&message, text, &length);
  const int32_t zero = 0, mode = -99999;
  length = std::clamp<int32_t>(length, 0, int32_t(sizeof text));
  FIDERR(&length, reinterpret_cast<const uint8_t*>(text), &zero, &zero, &mode);
}

void show(int32_t message) {
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
}

// A message about the transaction being refused: on the form while one
// is up, else where every message goes.
void show_refusal(int32_t message) {
  if (form_is_up()) say_on_form(message);
  else show(message);
}

void insert_text(const std::string& s) { currnt::set_insert(s.data(), s.size()); }

std::string field_name(int32_t f) {
  uint8_t name[80];
  int32_t n = 0;
  GETNAM(name, &n, &f);
  std::string s(reinterpret_cast<const char*>(name), size_t(std::clamp<int32_t>(n, 0, 80)));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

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

// DBCALL 2: the instance of segment s whose key the transaction gives.
void clear_descendants(int32_t s);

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

bool keys_unchanged(int32_t i);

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

// The positions below s belong to its former instance: their searches
// start again under the new one.
void clear_descendants(int32_t s) {
  const int16_t level = levcm::LEVEL.at(uint32_t(s)).get();
  for (int32_t k = s + 1; k <= segment_count() && levcm::LEVEL.at(uint32_t(k)).get() > level; ++k) {
    linkt::CURRENT_PAGE.at(uint32_t(k)).put(0);
    linkt::CURRENT_SLOT.at(uint32_t(k)).put(0);
  }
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

// ---- Rejects ---------------------------------------------------------------

// listed: the record layer has listed the transaction already (a duplicate
// INREC refused), so it is not listed again.
void reject(int32_t category, int32_t message, bool listed = false) {
  Run& r = run();
  currnt::MESSAGE_NUMBER.put(message);
  if (category == C_INVALID) {
    const int32_t f = currnt::REJECT_NUMBER.get();
    insert_text(f >= 1 && f <= recdes::FIELD_COUNT.get() ? field_name(f) : std::string());
    statcm::INVALID_REJECTS.put(statcm::INVALID_REJECTS.get() + 1);
    if (r.reject_mode == 0) r.reject_mode = 2;
    // Input from a file in the first case: the input element is
    // forgotten and the next form read shows the error again.
    const int32_t source = recdes::SOURCE_MODE.get();
    if (r.in_main && (source == 0 || source == 1) && r.case_no < 2) {
      r.last_input = 0;
      r.redisplay = kRedisplay;
    }
  } else {
    currnt::REJECT_NUMBER.put(r.segment);
    insert_text("");
    if (category == C_NOMATCH) statcm::NOMATCH_REJECTS.put(statcm::NOMATCH_REJECTS.get() + 1);
    else statcm::DUPLICATE_REJECTS.put(statcm::DUPLICATE_REJECTS.get() + 1);
    if (r.reject_mode == 0) r.reject_mode = 1;
  }
  if (!r.in_main) statcm::ACCEPTED.put(statcm::ACCEPTED.get() - 1);
  // The reposition marker of the segment the transaction failed at.
  if (!r.in_main && r.segment >= 1) {
    if (category == C_NOMATCH || category == C_INVALID) mark_reposition(r.segment, true);
    else if (r.segment < segment_count()) mark_reposition(r.segment, false);
  }
  const int32_t kind = category;
  const int32_t number = statcm::TRANSACTIONS.get();
  const int32_t at = currnt::REJECT_NUMBER.get();
  const int32_t length = std::max(r.text_length, r.previous_length);
  if (message != 0 && form_is_up()) {
    // The listing's message is said on the form instead of the console,
    // when the event's message switch lets it be said at all.
    const int32_t event = share::log_event(kind);
    if (event >= 1 && event <= 4 && logmsg::MESSAGE_SWITCH.at(uint32_t(event)).get() == 1) say_on_form(message);
    if (!listed) {
      currnt::MESSAGE_NUMBER.put(0);
      TRANSP(&kind, &number, &at, &length, r.text.data());
      currnt::MESSAGE_NUMBER.put(message);
    }
  } else if (!listed) {
    TRANSP(&kind, &number, &at, &length, r.text.data());
  }
  currnt::ERROR_FLAG.put(0);
}

// A change of the database went through: listed with LOG ACCEPT, counted
// towards the checkpoint.
void changed() {
  Run& r = run();
  if (logmsg::LOG_ACCEPT.get() == 1) {
    const int32_t kind = share::L_ACCEPT;
    const int32_t number = statcm::TRANSACTIONS.get();
    const int32_t zero = 0;
    const int32_t length = std::max(r.text_length, r.previous_length);
    TRANSP(&kind, &number, &zero, &length, r.text.data());
  }
  clear(r.data_map, r.segment);
  if (++r.changes >= std::max<int32_t>(parms::CHECKPOINT_INTERVAL.get(), 1)) {
    r.changes = 0;
    commit();
  }
}

// The outcome of a database change: false (and the transaction rejected)
// when the record layer refused it.
bool change_went_through(int32_t refused_message) {
  const int32_t status = currnt::STATUS.get();
  if (currnt::ERROR_FLAG.get() != 0 || status != 0) {
    // The record layer's status names what went wrong (a duplicate key,
    // a page that could not be written ...); it is shown, and the
    // transaction is not counted as done.
    int32_t message = status != 0 ? status : refused_message;
    currnt::ERROR_FLAG.put(0);
    currnt::STATUS.put(0);
    // A key the record layer found there already: INREC has listed the
    // transaction as a duplicate and said why through the terminal, which
    // on the full screen lies behind the form: there the form says it.
    const bool listed = message == msgno::REJECTED_SEGMENT_EXISTS && native_route() && !route::generic();
    if (listed && !form_is_up()) {
      reject(C_DUPL, message, true);
      return false;
    }
    if (recdes::SOURCE_MODE.get() == 4 && run().segment != 1 && message != 0) {
      // Screen input: the message is said on the form's message row.
      insert_text("");
      say_on_form(message);
      message = 0;
    }
    reject(C_DUPL, message, listed);
    return false;
  }
  return true;
}

bool refuse_route() {
  if (native_route() || route::generic()) return false;
  insert_text(route_suffix());
  const int32_t m = msgno::NO_ROUTE_FOR_SUFFIX;
  currnt::MESSAGE_NUMBER.put(m);
  Run& r = run();
  statcm::DUPLICATE_REJECTS.put(statcm::DUPLICATE_REJECTS.get() + 1);
  if (!r.in_main) statcm::ACCEPTED.put(statcm::ACCEPTED.get() - 1);
  r.reject_mode = 1;
  show_refusal(m);
  return true;
}

// ---- TYPE output -------------------------------------------------------------

void type_out(int32_t text_word, const uint8_t* ddname) {
  const uint32_t pool = crtstr::TYPE_POOL_ADDRESS.get();
  if (pool == 0 || text_word <= 0) return;
  const int32_t used = typepool::USED.get(ia::ptr(pool, 4));
  static const uint8_t kMarker[] = "%M%R%O%F";
  const bool marker = std::memcmp(ddname, kMarker, 8) == 0;
  // The text's entry, found by its number.
  for (uint32_t at = typepool::FIRST_TEXT; int32_t(at + typepool::TEXT_HEADER) <= used;) {
    const uint8_t* entry = ia::ptr(pool + at, typepool::TEXT_HEADER);
    const int32_t bytes = typepool::TEXT_BYTES.get(entry);
    if (bytes < int32_t(typepool::TEXT_HEADER)) break;
    if (typepool::TEXT_NUMBER.get(entry) == text_word) {
      const int16_t lines = typepool::TEXT_LINES.get(entry);
      uint32_t line = at + typepool::TEXT_HEADER;
      for (int16_t l = 0; l < lines && line < at + uint32_t(bytes); ++l) {
        const int16_t n = typepool::LINE_BYTES.get(ia::ptr(pool + line, typepool::LINE_HEADER));
        if (n < 0) break;
        if (!marker) {
          const uint8_t* items = ia::ptr(pool + line + typepool::LINE_HEADER, uint32_t(std::max<int16_t>(n, 1)));
          const int32_t mode = recdes::SOURCE_MODE.get();
          const int32_t width = 80;
          PSUBTP(items, linrec::LOAD_AREA.ptr(), datrec::LOAD_AREA.ptr(), &mode, ddname, currnt::OUTPUT_LINE.ptr(),
                 &width);
        }
        line += typepool::LINE_HEADER + uint32_t(n);
      }
      break;
    }
    at += uint32_t(bytes);
  }
  currnt::ERROR_FLAG.put(0);
  currnt::END_OF_INPUT.put(0);
}

// ---- Expressions -------------------------------------------------------------

// Runs the compiled statements of the handle: 0 held, nonzero failed.
int32_t evaluate(int32_t handle) {
  if (handle == 0) return 0;
  int32_t result = 0;
  XQPOLV(&handle, &result, present_map(), run().data_map);
  recompute_process_map();
  return result;
}

}  // namespace

int32_t qn::modify::perform_capacity() { return g_capacity; }

namespace {

// ---- The case logic ----------------------------------------------------------

// Directory word of level L (from 41 + 4L).
int16_t directory(int32_t level, int32_t k) { return word(41 + 4 * level + k); }

// The current case's field tests go to GTEST's per-segment words, where the
// record layer screens each instance it reads: the case record's 128-byte
// field-test block (addressed by positions 39-40), or zeros when the case
// tests no field beyond the keys.
void load_field_tests() {
  Run& r = run();
  uint8_t* words = gtest::FIELD_TEST_AREA.ptr();
  const uint32_t block = r.index > 0 ? uint32_t(long_at(kFieldTestBlockPosition)) : 0;
  if (block != 0) std::memcpy(words, ia::ptr(block, gtest::FIELD_TEST_AREA.len), gtest::FIELD_TEST_AREA.len);
  else std::memset(words, 0, gtest::FIELD_TEST_AREA.len);
}

void enter_record(int32_t n) {
  Run& r = run();
  if (r.table != 0 && n >= 1 && n <= r.cases) {
    const uint8_t* entry = ia::ptr(r.table + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(n - 1),
                                   crtstr::CASE_TABLE_ENTRY_BYTES);
    r.index = CASE_ENTRY_RECORD.get(entry);
    std::memcpy(r.case_mask, entry + CASE_ENTRY_MASK, 8);
  } else {
    r.index = crtstr::CASE_RECORD_INDEX.get();
    std::memset(r.case_mask, 0xFF, 8);
  }
  r.case_no = n;
  load_field_tests();
}

// The always-retrieve map takes besides the segments the parser marked
// (the stand-alone INCLUDE and DELETE statements) every segment an
// INCLUDE or DELETE element of any case changes, ON MATCH DELETE and ON
// NOMATCH INCLUDE among them.  Case 1 (or the single case) is current
// afterwards.
void build_always_retrieve() {
  Run& r = run();
  const int32_t n = segment_count();
  for (int32_t c = r.table ? 1 : 0; c <= (r.table ? r.cases : 0); ++c) {
    enter_record(c);
    // Each segment's ON MATCH and ON NOMATCH lists.
    for (int32_t segment = 1; segment <= n; ++segment)
      for (int32_t k : {0, 2}) {
        const int32_t first = directory(segment, k), last = directory(segment, k + 1);
        for (int32_t p = first; first > 0 && p < last;) {
          const int16_t kind = word(p);
          const int32_t len = element_length(kind);
          if (len <= 0) break;
          if (kind == K_DELETE || kind == K_INCLUDE_MATCH || kind == K_INCLUDE_NOMATCH) {
            const int32_t s = word(p + 1);
            if (s >= 1 && s <= n) set(r.always_retrieve, s);
          }
          p += len;
        }
      }
  }
  enter_record(r.table ? 1 : 0);
}

// The case whose name is the label (from the second entry), 0 none.
int32_t case_named(const std::string& label) {
  Run& r = run();
  for (int32_t n = 1; r.table != 0 && n <= r.cases; ++n) {
    const uint8_t* entry = ia::ptr(r.table + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(n - 1),
                                   crtstr::CASE_TABLE_ENTRY_BYTES);
    if (std::memcmp(entry, label.data(), 12) == 0) return n;
  }
  return 0;
}

// The trace, to HLIPRINT while TRACE is on.
void trace_record(const std::string& text) {
  if (crtstr::TRACE_SWITCH.get() != 1) return;
  const int16_t n = int16_t(std::min<size_t>(text.size(), 80));
  int16_t rc = 0;
  PUTREC(&n, reinterpret_cast<const uint8_t*>("HLIPRINT"), reinterpret_cast<const uint8_t*>(text.data()), &rc);
}

// "TRACE ===> AT CASE" in columns 2-19, the case name in 21-32, the
// transfer column in 35-46, the PERFORM depth from 48.
void trace_case(const char* transfer_column) {
  Run& r = run();
  if (crtstr::TRACE_SWITCH.get() != 1) return;
  std::string line(80, ' ');
  line.replace(1, 18, "TRACE ===> AT CASE");
  std::string name = "TOP";
  if (r.table != 0 && r.case_no >= 1 && r.case_no <= r.cases)
    name.assign(reinterpret_cast<const char*>(ia::ptr(r.table + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(r.case_no - 1), 12)), 12);
  name.resize(12, ' ');
  line.replace(20, 12, name);
  std::string column = transfer_column;
  column.resize(12, ' ');
  line.replace(34, 12, column);
  if (!r.stack.empty()) {
    char depth[8];
    std::snprintf(depth, sizeof depth, "%-3d", int(r.stack.size()));
    line.replace(47, 3, depth);
  }
  line.erase(line.find_last_not_of(' ') + 1);
  trace_record(line);
}

Point enter_case(int32_t n) {
  Run& r = run();
  enter_record(n);
  trace_case("");
  recompute_process_map();
  filsts::CURRENT_SEGMENT.put(0);
  r.in_main = true;
  r.segment = 0;
  if (n == 1) return NEW_TRANSACTION;
  r.reject_mode = 0;
  r.last_validate = 0;
  return START_CASE;
}

void push_frame(bool keep_on_goto) {
  Run& r = run();
  if (int32_t(r.stack.size()) == r.capacity) {
    // Room for four frames more: the old ones are moved into the larger stack.
    r.capacity += kFrameGrowth;
    r.stack.reserve(size_t(r.capacity));
    g_capacity = std::max(g_capacity, r.capacity);
  }
  r.stack.push_back(PerformFrame{r.case_no, r.pos, r.list_end, r.in_main ? 0 : r.segment, r.segment, r.kind,
                                 keep_on_goto ? 1 : 0, r.reject_mode, r.last_validate,
                                 filsts::RETRIEVAL_OUTCOME.get(), r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT});
}

Point return_from_perform() {
  Run& r = run();
  if (r.stack.empty()) return NEXT_TRANSACTION;
  const PerformFrame f = r.stack.back();
  r.stack.pop_back();
  enter_record(f.case_number);
  trace_case("(RETURNING)");
  r.pos = f.position;
  r.list_end = f.list_end;
  r.segment = f.listing_segment;
  r.in_main = f.segment == 0;
  r.kind = f.kind;
  r.reject_mode = f.reject_mode;
  r.last_validate = f.last_validate;
  filsts::RETRIEVAL_OUTCOME.put(f.outcome);
  return Point(f.continuation);
}

// Transfer of control to a 12-character label.
Point transfer(std::string label, int32_t kind, Point go_on) {
  Run& r = run();
  r.form_shown = false;
  r.deferred = 0;
  label.resize(12, ' ');
  for (int tries = 0; tries < 4; ++tries) {
    const std::string word_of = label.substr(0, label.find_last_not_of(' ') + 1);
    if (word_of.empty()) return go_on;
    if (word_of == "ENDREPEAT" || word_of == "EXITREPEAT") {
      const bool exit = word_of == "EXITREPEAT";
      for (int32_t p = r.pos; p < r.list_end;) {
        const int16_t k = word(p);
        const int32_t n = element_length(k);
        if (n <= 0) break;
        if (k == 49 || k == 56 || k == 63) {
          r.pos = p;
          if (exit) return r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
          return AT_ENDREPEAT;
        }
        p += n;
      }
      return INTERNAL_ERROR;
    }
    if (word_of == "TOP") return r.table ? enter_case(1) : NEXT_TRANSACTION;
    if (word_of == "ENDCASE") return r.stack.empty() ? (r.table ? enter_case(1) : NEXT_TRANSACTION) : return_from_perform();
    if (word_of == "EXIT") return END_OF_RUN;
    if (const int32_t n = case_named(label)) {
      if (n == 1) return enter_case(1);
      if (kind == 0) {
        while (!r.stack.empty() && r.stack.back().keep_on_goto != 1) r.stack.pop_back();
      } else {
        push_frame(kind == 1);
      }
      return enter_case(n);
    }
    // An alphanumeric field of at least 12 characters holds the label.
    int16_t len = int16_t(word_of.size());
    int32_t f = 0;
    const int16_t context = 0;
    if (FLDNAM(&len, reinterpret_cast<const uint8_t*>(word_of.data()), &f, &context) > 0 && f > 0 &&
        field_word(f, recdes::DESCRIPTOR_TYPE) >= 5 && field_word(f, recdes::DESCRIPTOR_LENGTH) >= 12) {
      label.assign(reinterpret_cast<const char*>(linrec::LOAD_AREA.ptr() + field_word(f, recdes::DESCRIPTOR_POSITION)), 12);
      continue;
    }
    return go_on;
  }
  return go_on;
}

// ---- Form input --------------------------------------------------------------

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

// A CRTFORM element about to be read: a first screen begins the form's
// list of screens, a further one (or a continuing statement's) joins it.
void note_screen(bool first) {
  Run& r = run();
  if (first) {
    if (!r.back_to_first || r.form_screens.empty() || r.form_screens.back() != r.pos) r.form_screens.assign(1, r.pos);
  } else if (r.form_screens.empty() || r.form_screens.back() != r.pos) {
    r.form_screens.push_back(r.pos);
  }
}

// F7: the screen before this one in the form, or this one again when it
// is the first; the values typed so far stay in the transaction.
Point previous_screen() {
  Run& r = run();
  r.screen_again = true;
  if (r.form_screens.size() >= 2 && r.form_screens.back() == r.pos) {
    r.form_screens.pop_back();
    r.pos = r.form_screens.back();
    // Back to the form's first screen, whose transaction is counted.
    if (word(r.pos + 3) == 0 && r.in_main) r.back_to_first = true;
  }
  return r.in_main ? Point(-1) : Point(-2);
}

void count_reference() {
  filsts::CURRENT_SEGMENT.put(0);
  Run& r = run();
  r.read_since_pass = true;
  if (++r.references >= std::max<int32_t>(parms::CHECKPOINT_INTERVAL.get(), 1)) {
    r.references = 0;
    reference_line();
  }
}

// The main-list form elements; the point to go on at.
bool reader_called = false;

// A form met after another of the same list is put off (unless one is
// waiting already) and the list ends: flag -1 for the main list, else
// the segment; its list, place and case are kept for the next read.
void put_off_form(int32_t flag) {
  Run& r = run();
  if (r.deferred == 0) {
    r.deferred = flag;
    r.kept[0] = r.list_start;
    r.kept[1] = r.list_end;
    r.kept[2] = r.pos;
    r.kept_case = r.case_no;
  }
  r.pos = r.list_end;
}

// A deferred form handed back by its reader: the run goes on at it, in
// the case and list it was kept in (answer: -2 the next transaction, -1
// the main list, else the segment of its action list).
Point resume_deferred(int32_t resume, int32_t p1, int32_t p2, int32_t p3) {
  Run& r = run();
  r.form_shown = false;
  if (resume == NEXT_TRANSACTION_ANSWER) return NEXT_TRANSACTION;
  // The positions are those of the case the form was kept in.
  if (r.kept_case != r.case_no) {
    enter_record(r.kept_case);
    r.main_case = r.case_no;
  }
  r.pos = p3;
  if (resume == MAIN_ELEMENT_ANSWER) {
    r.in_main = true;
    r.segment = 0;
    return Point(-1);
  }
  r.in_main = false;
  r.segment = resume;
  r.list_start = p1;
  r.list_end = p2;
  filsts::CURRENT_SEGMENT.put(resume);
  return Point(-2);
}

// A FIXFORM element, in the main list or an action list: FIXFRM reads
// the element's fields from the next record.  A deferred form waiting for
// this list (a segment's form, or another form of the same list) is
// handed back first, as a screen's reader does.  A further form of a
// transaction reads more of it: the transaction is counted once.
Point fixform_input(bool further) {
  Run& r = run();
  const Point go_on = r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  const int32_t mode = r.in_main ? 1 : r.segment;
  uint8_t from[8];
  std::memcpy(from, block_ptr(Blk::ADREC, 2u * uint32_t(r.index + r.pos + 6 - 1), 8), 8);
  uint8_t kept_ddname[8];
  std::memcpy(kept_ddname, recdes::DATA_DDNAME.ptr(), 8);
  const int32_t kept_mode = recdes::SOURCE_MODE.get();
  const bool named = std::any_of(from, from + 8, [](uint8_t c) { return c != ' ' && c != 0; });
  if (named) {
    std::memcpy(recdes::DATA_DDNAME.ptr(), from, 8);
    recdes::SOURCE_MODE.put(0);
  }
  int32_t status = 0, length = 0, answer = 0;
  // After an INVALID the form starts again at its first field (word 5).
  if (r.in_main && r.redisplay == kRedisplay) put_word(r.pos + 4, 1);
  const int32_t word_4 = word(r.pos + 3), word_5 = word(r.pos + 4);
  const int32_t redisplay = r.redisplay;
  int32_t p1 = r.list_start, p2 = r.list_end, p3 = r.pos;
  r.previous_length = r.text_length;
  FIXFRM(&status, present_map(), r.data_map, &length, r.text.data(), &redisplay, &r.list_start, &r.list_end, &r.pos,
         &p1, &p2, &p3, &mode, &answer, r.kept, &r.deferred, &word_4, &word_5);
  r.text_length = std::min<int32_t>(std::max<int32_t>(length, 0), kTextRoom);
  recompute_process_map();
  if (r.in_main || recdes::SOURCE_MODE.get() == 0) std::memcpy(recdes::DATA_DDNAME.ptr(), kept_ddname, 8);
  recdes::SOURCE_MODE.put(kept_mode);
  // A deferred form handed back: the run goes on at it.
  if (answer != 0) return resume_deferred(answer, p1, p2, p3);
  if (r.in_main) r.redisplay = 0;
  if (status == 0) return END_OF_RUN;
  if (status == FIXED_PASSED) {
    // A transaction before the first one: the main list's later FIXFORM
    // elements read the rest of it past, nothing else of the list runs,
    // and the run goes on at the next transaction.
    if (further || !r.in_main) return NEXT_TRANSACTION;
    for (int32_t at = r.pos + std::max(element_length(word(r.pos)), 1); at < r.list_end;
         at += std::max(element_length(word(at)), 1)) {
      if (word(at) != K_FIXFORM) continue;
      r.pos = at;
      crtstr::CURRENT_FORM.put(word(r.pos + 2));
      if (fixform_input(true) == END_OF_RUN) return END_OF_RUN;
    }
    return NEXT_TRANSACTION;
  }
  // FIXFRM counts the transaction its form number 1 reads: read again in
  // the transaction, that form reads more of a transaction counted
  // already; a transaction whose first form is a later one is counted
  // here.
  const bool counted = crtstr::CURRENT_FORM.get() <= 1;
  if (further && counted) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
  if (!further && !counted) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
  if (status == 2 || currnt::ERROR_FLAG.get() != 0) {
    // A record refused in an action list rejects a transaction its main
    // list had accepted.
    if (!r.in_main && statcm::ACCEPTED.get() > 0) statcm::ACCEPTED.put(statcm::ACCEPTED.get() - 1);
    return NEXT_TRANSACTION;
  }
  if (further) return go_on;
  count_reference();
  return go_on;
}

Point form_input(int32_t kind) {
  Run& r = run();
  reader_called = true;
  // A FIXFORM met after a form of this transaction reads on, unless a
  // deferred CRTFORM waits: that ends the main list.
  if (r.form_shown && kind == K_FIXFORM && r.deferred != 0) {
    r.pos = r.list_end;
    return NEXT_MAIN_ELEMENT;
  }
  if (r.form_shown && kind != K_NO_FORM && kind != K_FIXFORM) return NEXT_MAIN_ELEMENT;
  const bool further_form = r.form_shown;
  r.last_input = r.pos;
  crtstr::CURRENT_FORM.put(word(r.pos + 2));
  if (!r.form_shown && (r.main_case <= 1)) {
    std::memset(present_map(), 0, parms::FIELD_MAP_BYTES);
    std::memset(r.data_map, 0, 8);
    std::memset(process_map(), 0, 8);
  }
  r.form_shown = true;
  r.previous_length = r.text_length;
  if (kind == K_NO_FORM) {
    int32_t highest = 0, given = 0, continuing = 0;
    const int32_t mode = recdes::SOURCE_MODE.get();
    const int32_t length = int32_t(r.saved.size());
    FREERD(&highest, r.text.data(), linrec::LOAD_AREA.ptr(), &mode, r.data_map, &given, present_map(), &continuing,
           r.saved.data(), &length);
    r.text_length = 80;
    recompute_process_map();
    if (highest == 0) return END_OF_RUN;
    count_reference();
    return NEXT_MAIN_ELEMENT;
  }
  if (kind == K_FIXFORM) {
    if (r.reject_mode != 0) return NEXT_MAIN_ELEMENT;
    return fixform_input(further_form);
  }
  // PROMPT and FREEFORM.
  uint8_t ddname[8];
  std::memcpy(ddname, block_ptr(Blk::ADREC, 2u * uint32_t(r.index + r.pos + 6 - 1), 8), 8);
  uint8_t kept_ddname[8];
  std::memcpy(kept_ddname, recdes::DATA_DDNAME.ptr(), 8);
  const bool from = std::any_of(ddname, ddname + 8, [](uint8_t c) { return c != ' ' && c != 0; });
  if (kind == K_PROMPT) {
    recdes::SOURCE_MODE.put(-1);
  } else if (from) {
    recdes::SOURCE_MODE.put(-3);
    std::memcpy(recdes::DATA_DDNAME.ptr(), ddname, 8);
  } else if (recdes::SOURCE_MODE.get() != -2 && recdes::SOURCE_MODE.get() != -3) {
    const uint8_t* word36 = recdes::SUFFIX.ptr();
    const bool blank = std::all_of(word36, word36 + 4, [](uint8_t c) { return c == ' '; });
    const int32_t mode = recdes::SOURCE_MODE.get();
    recdes::SOURCE_MODE.put(mode == 2 ? -3 : (blank || mode == 3 ? -2 : -3));
  }
  const int32_t list = word(r.pos + 3);
  r.scan[0] = list;
  if (!(r.case_no == 1 && (crtstr::CURRENT_FORM.get() > 1 || r.resume_form != 0))) r.scan[1] = r.scan[2] = list;
  int32_t data = 1, length = 0, form_out = 0;
  FREEFM(&data, r.text.data(), linrec::LOAD_AREA.ptr(), r.data_map, &length, present_map(), r.scan, &r.outcome,
         &r.restart, r.saved_scan, &form_out);
  r.text_length = std::min<int32_t>(std::max<int32_t>(length, 0), kTextRoom);
  recompute_process_map();
  if (recdes::SOURCE_MODE.get() == -3) std::memcpy(recdes::DATA_DDNAME.ptr(), kept_ddname, 8);
  r.restart = 0;
  r.resume_form = 0;
  if (data == 0) return END_OF_RUN;
  if (r.outcome == FO_REJECTED) {
    r.scan[0] = r.scan[3] = 0;
    return NEXT_TRANSACTION;
  }
  count_reference();
  return NEXT_MAIN_ELEMENT;
}

// ---- REPEAT ------------------------------------------------------------------

Point repeat_start() {
  Run& r = run();
  const int32_t counter_field = crtstr::REPEATCOUNT_FIELD.get();
  auto put_counter = [&](int32_t v) {
    if (counter_field >= 1 && counter_field <= recdes::FIELD_COUNT.get())
      st<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(counter_field, recdes::DESCRIPTOR_POSITION)), v);
  };
  put_counter(1);
  int64_t limit = uint16_t(word(r.pos + 3));
  const int32_t f = word(r.pos + 2);
  if (f >= 1 && f <= recdes::FIELD_COUNT.get()) {
    const int32_t v = ld<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(f, recdes::DESCRIPTOR_POSITION)));
    if (limit == 0 || v < limit) limit = v;
  }
  r.repeat_present.assign(present_map(), present_map() + parms::FIELD_MAP_BYTES);
  std::memcpy(r.repeat_process, process_map(), 8);
  r.repeat_outcome = filsts::RETRIEVAL_OUTCOME.get();
  r.repeat_counter = 1;
  if (limit == 0) return transfer("EXITREPEAT", 0, r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT);
  if (limit < 0 || limit > 65535) {
    char text[16];
    uint8_t out[16];
    int16_t length = sizeof out;
    int16_t mode = 0;
    const int16_t count = 1;
    const int32_t v = int32_t(limit);
    FCV(&count, &v, &length, out, reinterpret_cast<const uint8_t*>("(I5)"), &mode);
    std::memcpy(text, out, size_t(std::clamp<int16_t>(length, 0, 15)));
    text[std::clamp<int16_t>(length, 0, 15)] = 0;
    insert_text(text);
    show(msgno::INVALID_REPEAT_COUNT);
    return END_OF_RUN;
  }
  r.repeat_limit = int32_t(limit);
  return r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
}

Point repeat_end() {
  Run& r = run();
  if (!r.repeat_present.empty()) std::memcpy(present_map(), r.repeat_present.data(), parms::FIELD_MAP_BYTES);
  std::memcpy(process_map(), r.repeat_process, 8);
  filsts::RETRIEVAL_OUTCOME.put(r.repeat_outcome);
  if (++r.repeat_counter > r.repeat_limit) return r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  const int32_t counter_field = crtstr::REPEATCOUNT_FIELD.get();
  if (counter_field >= 1 && counter_field <= recdes::FIELD_COUNT.get())
    st<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(counter_field, recdes::DESCRIPTOR_POSITION)), r.repeat_counter);
  r.pos = word(r.pos + 2);
  return r.in_main ? Point(-1) : Point(-2);  // run the element at pos itself
}

// ---- IF ------------------------------------------------------------------------

Point run_if(Point go_on) {
  Run& r = run();
  if (r.mdif_position < 0) return go_on;
  uint8_t* target = linrec::LOAD_AREA.ptr() + r.mdif_position;
  std::memset(target, ' ', 12);
  evaluate(long_at(r.pos + 2));
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  const std::string label(reinterpret_cast<const char*>(target), 12);
  const bool perform = target[12] == '%';
  return transfer(label, perform ? 1 : 0, go_on);
}

// ---- The action lists' database statements ---------------------------------------

// The direct children of segment s, in segment order.
std::vector<int32_t> children_of(int32_t s) {
  std::vector<int32_t> out;
  for (int32_t c = s + 1; c <= segment_count(); ++c)
    if (levcm::PARENT.at(uint32_t(c)).get() == s) out.push_back(c);
  return out;
}

// Child positioning: each direct child of segment s (whose instance was
// just found) is read under it; a child without an instance has its
// fields reset in DATREC, so that its database values read as empty.
// The parent stays the current segment with its outcome.
void position_children(int32_t s) {
  Run& r = run();
  std::memset(r.child_found, 0, sizeof r.child_found);
  for (int32_t c : children_of(s)) {
    linkt::CURRENT_PAGE.at(uint32_t(c)).put(0);
    linkt::CURRENT_SLOT.at(uint32_t(c)).put(0);
    currnt::STATUS.put(0);
    next_instance(c);
    if (filsts::RETRIEVAL_OUTCOME.get() == 0) {
      set(r.child_found, c);
    } else {
      const int32_t first = levcm::FIRST_FIELD.at(uint32_t(c)).get(), last = levcm::LAST_FIELD.at(uint32_t(c)).get();
      SFINIT(&first, &last, datrec::LOAD_AREA.ptr(), block_ptr(Blk::RECDES, recdes::descriptor_offset(1), 72));
    }
  }
  currnt::STATUS.put(0);
  filsts::CURRENT_SEGMENT.put(s);
  filsts::LAST_SEGMENT.put(s);
  filsts::RETRIEVAL_OUTCOME.put(0);
  r.child_active = s;
}

Point run_include();
void note_keys(int32_t i, bool all);
bool keys_missing(int32_t i);

// The values of segment k in the transaction go into the saved copy.
void save_segment(int32_t k) {
  Run& r = run();
  const int32_t last = levcm::LAST_FIELD.at(uint32_t(k)).get();
  for (int32_t f = std::max<int32_t>(levcm::FIRST_FIELD.at(uint32_t(k)).get(), 1); f <= last; ++f) {
    const int32_t at = field_word(f, recdes::DESCRIPTOR_POSITION);
    const int32_t size = field_word(f, recdes::DESCRIPTOR_LENGTH);
    if (at >= 0 && size > 0 && size_t(at + size) <= r.saved.size())
      std::memcpy(r.saved.data() + at, linrec::LOAD_AREA.ptr() + at, size_t(size));
  }
}

Point run_update() {
  Run& r = run();
  if (levcm::TYPE.at(uint32_t(r.segment)).get() > 4) return NEXT_ACTION_ELEMENT;
  if (refuse_route()) return NEXT_ACTION_ELEMENT;
  // The element's map holds field f at bit 0x8000 >> (f - 1) % 16 of
  // its word (f - 1) / 16; the record layer's maps hold it at bit
  // 0x80 >> (f - 1) % 8 of byte (f - 1) / 8.
  const int32_t w = bitmap_words();
  std::vector<uint8_t> map(size_t(2 * w), 0);
  // A field the transaction did not give (or that was deactivated) keeps
  // its database value.
  for (int32_t f = 1; f <= 16 * w; ++f)
    if ((uint16_t(word(r.pos + 2 + (f - 1) / 16)) & (0x8000 >> ((f - 1) % 16))) && bit(present_map(), f))
      set(map.data(), f);
  std::memcpy(parms::UPDATE_FIELDS.ptr(), map.data(), std::min<size_t>(map.size(), parms::UPDATE_FIELDS.len));
  currnt::STATUS.put(0);
  currnt::ERROR_FLAG.put(0);
  if (route::generic()) {
    smcm::ROUTE_SEGMENT.put(r.segment);
    std::memset(smcm::ROUTE_CHANGES.ptr(), 0, smcm::ROUTE_CHANGES.len);
    std::memcpy(smcm::ROUTE_CHANGES.ptr(), map.data(), std::min<size_t>(map.size(), smcm::ROUTE_CHANGES.len));
    smcm::ROUTE_MAP_LENGTH.put(int32_t(map.size()));
    if (route::request(route::kUpdate) != 0) {
      reject(C_DUPL, 0);
      return NEXT_ACTION_ELEMENT;
    }
    statcm::SEGMENTS_UPDATED.put(statcm::SEGMENTS_UPDATED.get() + smcm::ROUTE_UPDATED.get());
    changed();
    return NEXT_ACTION_ELEMENT;
  }
  if (r.child_active == r.segment) {
    // The children read with the segment go first: one that has an
    // instance is updated with the fields the element names, one that
    // has none and is given fields is added under the segment.
    const int32_t parent = r.segment;
    for (int32_t c : children_of(parent)) {
      if (!segment_has_present(c)) continue;
      if (bit(r.child_found, c)) {
        UPREC(&c, map.data());
        if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
        r.segment = c;
        const bool done = change_went_through(msgno::UPDATE_NOT_ALLOWED);
        if (done) changed();
        r.segment = parent;
        if (!done) return NEXT_ACTION_ELEMENT;
        // Done with its parent: the automatic path does not look for it
        // again.
        clear(process_map(), c);
        for (int32_t f = levcm::FIRST_FIELD.at(uint32_t(c)).get(); f <= levcm::LAST_FIELD.at(uint32_t(c)).get(); ++f)
          clear(present_map(), f);
      } else {
        if (!bit(r.data_map, c)) set(r.data_map, c);
        r.segment = c;
        const int32_t before = r.reject_mode;
        const Point p = run_include();
        const bool done = r.reject_mode == before;
        r.segment = parent;
        if (p == END_OF_RUN) return END_OF_RUN;
        if (!done) return NEXT_ACTION_ELEMENT;
        set(r.child_found, c);
      }
    }
    currnt::STATUS.put(0);
    currnt::ERROR_FLAG.put(0);
  }
  UPREC(&r.segment, map.data());
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (change_went_through(msgno::UPDATE_NOT_ALLOWED)) changed();
  return NEXT_ACTION_ELEMENT;
}

Point run_include() {
  Run& r = run();
  if (refuse_route()) return NEXT_ACTION_ELEMENT;
  const int32_t n = segment_count();
  uint8_t include[8] = {};
  set(include, r.segment);
  const int16_t level = levcm::LEVEL.at(uint32_t(r.segment)).get();
  for (int32_t k = r.segment + 1; k <= n && levcm::LEVEL.at(uint32_t(k)).get() > level; ++k)
    if (bit(r.data_map, k)) set(include, k);
  // A segment stored with this one needs its keys as much as one the
  // automatic path looks for: without them nothing of the set is stored.
  for (int32_t k = r.segment + 1; k <= n; ++k) {
    if (!bit(include, k)) continue;
    note_keys(k, false);
    if (keys_missing(k)) {
      reject(C_DUPL, msgno::REJECTED_NO_SEGMENT_LEFT);
      return NEXT_ACTION_ELEMENT;
    }
  }
  // The values of the set are the ones the next transaction starts from.
  for (int32_t k = r.segment; k <= n; ++k)
    if (bit(include, k)) save_segment(k);
  currnt::STATUS.put(0);
  currnt::ERROR_FLAG.put(0);
  const int32_t length = r.text_length;
  // The record layer clears the bit of every segment it stored; the
  // included set is the one asked for.
  uint8_t included[8];
  std::memcpy(included, include, sizeof included);
  if (route::generic()) {
    // The interface stores one segment a request (each segment is a table
    // of its own): the segment and then each descendant of the set, parent
    // before child, as the record layer stores them in one call.
    for (int32_t k = r.segment; k <= n; ++k) {
      if (!bit(include, k)) continue;
      smcm::ROUTE_SEGMENT.put(k);
      smcm::ROUTE_SECOND.put(k);
      std::memcpy(smcm::ROUTE_SEGMENT_MAP.ptr(), include, sizeof include);
      if (const int32_t rc = route::request(route::kInclude); rc != 0) {
        // A duplicate key is REJECTED_SEGMENT_EXISTS; any other refusal was shown with
        // the database's own text.
        reject(C_DUPL, rc == msgno::REJECTED_SEGMENT_EXISTS ? msgno::REJECTED_SEGMENT_EXISTS : 0);
        return NEXT_ACTION_ELEMENT;
      }
      statcm::SEGMENTS_INPUT.put(statcm::SEGMENTS_INPUT.get() + smcm::ROUTE_OPTION.get());
    }
  } else {
    INREC(&r.segment, include, &length, r.text.data());
  }
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (!change_went_through(msgno::REJECTED_SEGMENT_EXISTS)) return NEXT_ACTION_ELEMENT;
  changed();
  // A pending child positioning applies to the retrievals that follow.
  if (r.child_request != 0) r.child_request = -1;
  uint8_t* const process = process_map();
  uint8_t* const present = present_map();
  for (int32_t k = 1; k <= r.segment; ++k) clear(process, k);
  for (int32_t k = 1; k <= n; ++k) {
    if (!bit(included, k)) continue;
    // A segment stored with this one is done: the automatic path does not
    // look for it again.
    clear(r.deleted_map, k);
    clear(r.data_map, k);
    clear(process, k);
    const int32_t last = levcm::LAST_FIELD.at(uint32_t(k)).get();
    for (int32_t f = levcm::FIRST_FIELD.at(uint32_t(k)).get(); f <= last; ++f) clear(present, f);
  }
  return NEXT_ACTION_ELEMENT;
}

Point run_delete() {
  Run& r = run();
  if (refuse_route()) return NEXT_ACTION_ELEMENT;
  std::vector<uint8_t> work(kDelrecWork);
  currnt::STATUS.put(0);
  currnt::ERROR_FLAG.put(0);
  if (route::generic()) {
    smcm::ROUTE_SEGMENT.put(r.segment);
    if (route::request(route::kDelete) != 0) {
      reject(C_DUPL, 0);
      return NEXT_ACTION_ELEMENT;
    }
    statcm::SEGMENTS_DELETED.put(statcm::SEGMENTS_DELETED.get() + smcm::ROUTE_OPTION.get());
  } else if (bit(r.deleted_map, r.segment)) {
    // The instance is gone already: there is no current one to delete.
    currnt::STATUS.put(msgno::NO_INSTANCE_TO_DELETE);
  } else {
    DELREC(&r.segment, work.data());
  }
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (!change_went_through(msgno::DELETE_NOT_ALLOWED)) return NEXT_ACTION_ELEMENT;
  changed();
  const int32_t n = segment_count();
  const int16_t level = levcm::LEVEL.at(uint32_t(r.segment)).get();
  for (int32_t k = r.segment; k <= n && (k == r.segment || levcm::LEVEL.at(uint32_t(k)).get() > level); ++k) {
    if (!route::generic()) set(r.deleted_map, k);
    clear(r.data_map, k);
    for (int32_t f = levcm::FIRST_FIELD.at(uint32_t(k)).get(); f <= levcm::LAST_FIELD.at(uint32_t(k)).get(); ++f)
      clear(present_map(), f);
  }
  return NEXT_ACTION_ELEMENT;
}

// ---- HOLD, GETHOLD and SORTHOLD ------------------------------------------------------

// The REPEAT loop around the element ends: the walk goes on after its
// ENDREPEAT.
Point end_repeat_loop() { return transfer("EXITREPEAT", 0, run().in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT); }

Point run_hold(int32_t kind) {
  Run& r = run();
  const Point go_on = r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  const int32_t k = word(r.pos + 2);
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS || crtstr::HOLD_COLUMNS.at(uint32_t(k)).get() <= 0) {
    if (kind == 61 || kind == 47 || kind == 54) return go_on;
    show(msgno::HOLD_AREA_IO);
    return END_OF_RUN;
  }
  int32_t rc = 0;
  if (kind == 61 || kind == 47 || kind == 54) {
    const int32_t holdindex = crtstr::HOLD_HOLDINDEX.at(uint32_t(k)).get();
    if (holdindex >= 1) st<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(holdindex, recdes::DESCRIPTOR_POSITION)), 1);
    if (word(r.pos + 3) == 1) return go_on;
    crtstr::HOLD_INITIALISED.put(1);
    const int32_t reset = 3;
    POKONO(&reset, &k, present_map(), r.data_map, &rc);
    if (rc == 100) return end_repeat_loop();
    if (rc != 0) {
      show(msgno::HOLD_AREA_FULL);
      return END_OF_RUN;
    }
    return go_on;
  }
  if (kind == 62 || kind == 48 || kind == 55) {
    const int32_t add = 1;
    POKONO(&add, &k, present_map(), r.data_map, &rc);
    if (rc == 100) return end_repeat_loop();
    if (rc != 0) {
      show(rc == 1 ? msgno::HOLD_AREA_FULL : msgno::HOLD_AREA_IO);
      return END_OF_RUN;
    }
    return go_on;
  }
  const int32_t get = 2;
  POKONO(&get, &k, present_map(), r.data_map, &rc);
  if (rc != 0) {
    show(msgno::HOLD_AREA_IO);
    return END_OF_RUN;
  }
  recompute_process_map();
  return go_on;
}

// SORTHOLD: the hold's records ordered by up to eight of its columns, the
// least significant key first, each pass after the first stable.  0 done,
// 11 a field that is no column of the hold.
struct HoldKey {
  int32_t at, length, type;
  bool down;
};

// The key of record a against the key in b: -1, 0 or 1, turned round for
// a descending key.  Reals compare by value, characters as unsigned bytes,
// every other type as signed 32-bit integers.
int hold_compare(const HoldKey& k, const uint8_t* a, const uint8_t* b) {
  int r = 0;
  const uint8_t* x = a + k.at;
  const uint8_t* y = b + k.at;
  if (k.type == 2) {
    const float p = ld<float>(x, 0), q = ld<float>(y, 0);
    r = p < q ? -1 : (p > q ? 1 : 0);
  } else if (k.type == 3 || k.type == 4) {
    const double p = ld<double>(x, 0), q = ld<double>(y, 0);
    r = p < q ? -1 : (p > q ? 1 : 0);
  } else if (k.type == 5 || k.type == 6) {
    r = std::memcmp(x, y, size_t(k.length));
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else {
    const int32_t p = ld<int32_t>(x, 0), q = ld<int32_t>(y, 0);
    r = p < q ? -1 : (p > q ? 1 : 0);
  }
  return k.down ? -r : r;
}

// The records of a paged hold, reached one at a time through the record
// layer: a record's bytes stay where they are only until the next record
// is placed, so every move goes through the two record buffers.
struct PagedRecords {
  int32_t hold = 0, length = 0;
  uint32_t window = 0;
  bool failed = false;
  std::vector<uint8_t> one, two;  // buffers 1 and 2
  std::vector<uint8_t> spare;     // stands in for a record that could not be placed

  uint8_t* at(int32_t n) {
    colcm::HOLD_PAGED_SLOT.put(int16_t(hold));
    int32_t position = 0;
    PKCEXP(&length, &n, &position);
    if (position < 1) {
      failed = true;
      spare.assign(size_t(length), 0);
      return spare.data();
    }
    return ia::ptr(window + uint32_t(position - 1), uint32_t(length));
  }
  void get(int32_t n, std::vector<uint8_t>& to) { std::memcpy(to.data(), at(n), size_t(length)); }
  void put(int32_t n, const std::vector<uint8_t>& from) {
    std::vector<uint8_t> copy = from;  // `from` may be the scratch record
    std::memcpy(at(n), copy.data(), size_t(length));
  }
  int compare(const HoldKey& k, int32_t n, const std::vector<uint8_t>& b) { return hold_compare(k, at(n), b.data()); }
  void swap(int32_t i, int32_t j) {
    get(i, one);
    get(j, two);
    put(i, two);
    put(j, one);
  }
};

// The stable insertion pass over records 1..n: from the end down, a record
// greater than its successor moves up behind the last record it is
// greater than; records between move one place down, in one block move
// when both ends lie in the resident page.
void insertion_pass(PagedRecords& h, const HoldKey& k, int32_t n) {
  if (n < 2 || h.length < 1 || k.length < 1) return;
  for (int32_t i = n - 1; i >= 1 && !h.failed; --i) {
    h.get(i + 1, h.one);
    if (h.compare(k, i, h.one) != 1) continue;
    int32_t p = n;
    for (; p > i; --p) {
      h.get(p, h.one);
      if (h.compare(k, i, h.one) == 1) break;
    }
    h.get(i, h.one);
    uint8_t* first = h.at(i);
    const int16_t page = colcm::RESIDENT_PAGE.get();
    uint8_t* last = h.at(p);
    if (colcm::RESIDENT_PAGE.get() == page && last > first) {
      std::memmove(first, first + h.length, size_t(last - first));
    } else {
      for (int32_t q = i + 1; q <= p; ++q) {
        h.get(q, h.two);
        h.put(q - 1, h.two);
      }
    }
    h.put(p, h.one);
  }
}

// The quicksort pass: ranges kept on a stack of 75 pairs, the larger part
// pushed and the smaller sorted next (so the stack never holds more pairs
// than the count has binary digits).  Not stable.
void quicksort_pass(PagedRecords& h, const HoldKey& k, int32_t n) {
  struct Range {
    int32_t first, last;
  };
  std::vector<Range> stack;
  constexpr size_t kPairs = 75;
  Range r{1, n};
  for (;;) {
    if (h.failed) return;
    if (r.last - r.first < 1) {
      if (stack.empty()) return;
      r = stack.back();
      stack.pop_back();
      continue;
    }
    if (r.last - r.first == 1) {
      h.get(r.last, h.one);
      if (h.compare(k, r.first, h.one) == 1) h.swap(r.first, r.last);
      r = Range{1, 0};
      continue;
    }
    const int32_t middle = (r.first + r.last) / 2;
    std::vector<uint8_t> pivot(size_t(h.length));
    h.get(middle, pivot);
    h.get(r.first, h.one);
    h.put(middle, h.one);
    int32_t i = r.first + 1, j = r.last;
    for (;;) {
      while (i <= j && h.compare(k, i, pivot) != 1) ++i;
      while (j >= i && h.compare(k, j, pivot) != -1) --j;
      if (i >= j) break;
      h.swap(i, j);
      --j;
    }
    h.get(j, h.one);
    h.put(r.first, h.one);
    h.put(j, pivot);
    if (stack.size() >= kPairs) return;
    if (r.first + r.last >= 2 * j) {
      stack.push_back({j + 1, r.last});
      r = Range{r.first, j - 1};
    } else {
      stack.push_back({r.first, j - 1});
      r = Range{j + 1, r.last};
    }
  }
}

int32_t sort_hold(int32_t k, uint8_t descending, const int16_t* fields) {
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS) return 11;
  const uint32_t slot = uint32_t(k);
  const int32_t countfield = crtstr::HOLD_HOLDCOUNT.at(slot).get();
  const int32_t n = countfield >= 1 ? ld<int32_t>(linrec::LOAD_AREA.ptr(), uint32_t(field_word(countfield, recdes::DESCRIPTOR_POSITION))) : 0;
  if (n <= 1) return 0;
  const int32_t length = crtstr::HOLD_RECORD_LENGTH.at(slot).get();
  const int32_t columns = crtstr::HOLD_COLUMNS.at(slot).get();
  if (length < 1 || columns < 1 || crtstr::HOLD_TABLE_ADDRESS.get() == 0) return 11;
  const uint8_t* entries = ia::ptr(crtstr::HOLD_TABLE_ADDRESS.get(), 16u * uint32_t(columns));
  std::vector<HoldKey> keys;
  for (int j = 0; j < 8 && fields[j] != 0; ++j) {
    const int32_t f = fields[j];
    if (f < 1 || f > recdes::FIELD_COUNT.get()) return 11;
    const int16_t pos = field_word(f, recdes::DESCRIPTOR_POSITION);
    const int16_t len = field_word(f, recdes::DESCRIPTOR_LENGTH), written = field_word(f, recdes::DESCRIPTOR_WRITTEN_LENGTH);
    int32_t found = -1;
    for (int32_t c = 0; c < columns && found < 0; ++c) {
      const uint8_t* e = entries + 16u * uint32_t(c);
      if (HOLD_COLUMN_LINREC.get(e) == pos && (HOLD_COLUMN_LENGTH.get(e) == len || HOLD_COLUMN_LENGTH.get(e) == written))
        found = c;
    }
    if (found < 0) return 11;
    const uint8_t* e = entries + 16u * uint32_t(found);
    const HoldKey key{HOLD_COLUMN_START.get(e) - 1, HOLD_COLUMN_LENGTH.get(e), field_word(f, recdes::DESCRIPTOR_TYPE),
                      (descending & (0x80 >> j)) != 0};
    if (key.at < 0 || key.length < 1 || key.at + key.length > length) return 11;
    keys.push_back(key);
  }
  if (colcm::HOLD_PAGED.get() == 1) {
    // Paged: the first pass (the least significant key) is a quicksort
    // when there are more than 256 records, the others insertion passes.
    PagedRecords h;
    h.hold = k;
    h.length = length;
    h.window = crtstr::HOLD_WORK_ADDRESS.at(slot).get();
    if (h.window == 0) return 12;
    h.one.assign(size_t(length), 0);
    h.two.assign(size_t(length), 0);
    for (size_t j = keys.size(); j-- > 0;) {
      if (j + 1 == keys.size() && n > 256) quicksort_pass(h, keys[j], n);
      else insertion_pass(h, keys[j], n);
    }
    return h.failed ? 12 : 0;
  }
  // Unpaged: every record is in the work area; each pass is a stable sort
  // (the order the insertion pass gives, at far fewer moves).
  uint8_t* area = ia::ptr(crtstr::HOLD_WORK_ADDRESS.at(slot).get(), uint32_t(n * length));
  std::vector<std::vector<uint8_t>> records(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) records[size_t(i)].assign(area + i * length, area + (i + 1) * length);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const HoldKey kk = *key;
    std::stable_sort(records.begin(), records.end(), [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      return hold_compare(kk, a.data(), b.data()) < 0;
    });
  }
  for (int32_t i = 0; i < n; ++i) std::memcpy(area + i * length, records[size_t(i)].data(), size_t(length));
  return 0;
}

Point run_sorthold() {
  Run& r = run();
  int16_t fields[8];
  for (int j = 0; j < 8; ++j) fields[j] = word(r.pos + 4 + j);
  const uint8_t order = uint8_t(uint16_t(word(r.pos + 3)) & 0xFF);
  if (sort_hold(word(r.pos + 2), order, fields) != 0) return INTERNAL_ERROR;
  return r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
}

// ---- DEACTIVATE and ACTIVATE (CLEAR) ------------------------------------------------

// The empty value of field n at value: zeros for a number (the type's
// missing pattern for a field with MISSING), blanks for characters (the
// missing character first for a field with MISSING), zeros for a text
// field.  A packed field with MISSING keeps what it holds when
// keep_packed_missing is set, else it is zeros.
void empty_value(int32_t n, uint8_t* value, int16_t size, bool keep_packed_missing) {
  const int16_t type = field_word(n, recdes::DESCRIPTOR_TYPE);
  const bool missing = bit(trace::MISSING_FIELDS.ptr(), n);
  if (type == 1 || type == 2 || type == 4) {
    if (missing) std::memcpy(value, trace::missing_pattern(uint32_t(type)).ptr(), std::min<size_t>(8, size_t(size)));
    else std::memset(value, 0, size_t(size));
  } else if (type == 3) {
    if (!missing || !keep_packed_missing) std::memset(value, 0, size_t(size));
  } else {
    const uint8_t* format = block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + recdes::DESCRIPTOR_FORMAT, 2);
    if (format[0] == 'T' && format[1] == 'X') {
      std::memset(value, 0, size_t(size));
    } else {
      std::memset(value, ' ', size_t(size));
      if (missing) value[0] = trace::MISSING_CHARACTER.get();
    }
  }
}

// The work records at the start of a run: every field of the transaction
// record (LINREC) and of the database record (DATREC) holds its empty
// value, so that a field no transaction gives is stored empty in a new
// instance and nothing of the procedure's text or of an earlier run's
// records is taken for a value.
void clear_work_records() {
  const int32_t all = std::clamp<int32_t>(recdes::FIELD_COUNT.get(), 0, int32_t(recdes::MAX_DESCRIPTORS));
  const uint32_t room = std::min(block_size(Blk::LINREC), block_size(Blk::DATREC));
  for (int32_t n = 1; n <= all; ++n) {
    const int16_t at = field_word(n, recdes::DESCRIPTOR_POSITION);
    const int16_t size = field_word(n, recdes::DESCRIPTOR_LENGTH);
    if (at < 0 || size <= 0 || uint32_t(at) + uint32_t(size) > room) continue;
    uint8_t* value = block_ptr(Blk::LINREC, uint32_t(at), uint32_t(size));
    empty_value(n, value, size, false);
    std::memcpy(block_ptr(Blk::DATREC, uint32_t(at), uint32_t(size)), value, size_t(size));
  }
}

Point run_clear() {
  Run& r = run();
  const Point go_on = r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  const int16_t mode = word(r.pos + 2);
  const int32_t own = std::clamp<int32_t>(recdes::OWN_FIELDS.get(), 0, int32_t(recdes::MAX_DESCRIPTORS));
  const int32_t all = std::clamp<int32_t>(recdes::FIELD_COUNT.get(), 0, int32_t(recdes::MAX_DESCRIPTORS));
  auto drop_computed = [&] {
    for (int32_t f = own + 1; f <= all; ++f) clear(present_map(), f);
  };
  if (mode == 4) {
    crtstr::HOLD_INITIALISED.put(1);
    return go_on;
  }
  if (mode == 5) {
    drop_computed();
    return go_on;
  }
  const bool activate = mode == 1 || mode == 3 || mode == 6;
  int32_t reset = 0;
  for (int32_t n = 1; n <= own; ++n) {
    if (!(uint16_t(word(r.pos + 3 + (n - 1) / 16)) & (0x8000 >> ((n - 1) % 16)))) continue;
    const int16_t at = field_word(n, recdes::DESCRIPTOR_POSITION);
    const int16_t size = field_word(n, recdes::DESCRIPTOR_LENGTH);
    if (at < 0 || size <= 0) continue;
    uint8_t* value = linrec::LOAD_AREA.ptr() + at;
    if (activate) {
      if (!bit(present_map(), n) || mode == 6) {
        if (mode != 3) std::memcpy(value, datrec::LOAD_AREA.ptr() + at, size_t(size));
        set(present_map(), n);
      }
      continue;
    }
    clear(present_map(), n);
    if (mode == 2) continue;
    empty_value(n, value, size, true);
    std::memcpy(datrec::LOAD_AREA.ptr() + at, value, size_t(size));
    ++reset;
  }
  if (reset == own) drop_computed();
  const int32_t segments = segment_count();
  for (int32_t s = 1; s <= segments; ++s) {
    const bool any = segment_has_present(s);
    if (activate && any) {
      set(r.data_map, s);
      set(process_map(), s);
    } else if (!activate && !any) {
      clear(r.data_map, s);
    }
  }
  for (int i = 0; i < 8; ++i) process_map()[i] &= uint8_t(r.data_map[i] & r.case_mask[i]);
  return go_on;
}

// ---- One element ---------------------------------------------------------------

// Skip table: the kinds still run while a transaction is being rejected.
bool runs_rejecting(int32_t kind) { return runs_while_rejecting(kind); }

// The first segment the automatic path looks at.
int32_t scan_from = 1;

Point run_next(Point after);
Point run_step_target(int32_t target, Point after);

// REPOSITION: the segment in word 3 loses its position (and its
// descendants theirs), so that the next NEXT starts again at the head of
// its chain and the automatic path retrieves it again.
void run_reposition() {
  Run& r = run();
  const int32_t s = word(r.pos + 2);
  if (s < 1 || s > segment_count()) return;
  linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
  linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
  clear_descendants(s);
  r.next_segment = s;
}

// The end of the chain a NEXT went along ends the run; the transaction
// that found nothing more did nothing and is not counted as accepted.
Point end_of_chain() {
  Run& r = run();
  r.reject_mode = 1;
  if (!r.in_main && statcm::ACCEPTED.get() > 0) statcm::ACCEPTED.put(statcm::ACCEPTED.get() - 1);
  return END_OF_RUN;
}

// A UMF statement (SQL, SQLDBC, DO.): on the generic interface route the
// element's text goes to the interface as one statement; a status it
// leaves ends the run.  Off that route nothing happens.
bool run_umf() {
  Run& r = run();
  if (r.reject_mode == 0) r.action_taken = true;
  if (parms::QSET_ROUTE.get() == 0 || !route::generic()) return true;
  const int32_t interface = word(r.pos + 2);
  int32_t position = word(r.pos + 3), flag = 0;
  if (position > 80) {
    position -= 100;
    flag = 1;
  }
  const farptr text = mem::add(block_far(Blk::ADREC), 2 * int64_t(r.index + r.pos + 3));
  return route::statement(interface, flag, position, IADDR(text)) == 0 && parms::ROUTE_RETURN_CODE.get() == 0;
}

// The forms module's operation 4 for a handle (when QNSTUB is there).
void forms_operation_4(int32_t handle) {
  using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
  static IntelmFn* const intelm = host::bind<IntelmFn>("INTELM", "QNSTUB");
  if (intelm == nullptr) return;
  int32_t result = 0;
  const int32_t operation = 4;
  intelm(&result, &handle, &operation);
}

// The forms module, when active, is told before each form and output.
void tell_forms_module() {
  if (crtstr::FORMS_ACTIVE.get() != 0) forms_operation_4(crtstr::FORMS_ACTIVE.get());
}

// The debugger is told to the forms module (its switch).
void tell_forms_debugger() { forms_operation_4(crtstr::DEBUG_SWITCH.get()); }

// Where the run stands, for the debugger: the case, the element and the
// PERFORM depth.  The PERFORM frames live in the controller's own storage
// (the debugger reads them through its procedure description), so the
// stack has no base address in the block.
void show_debugger_where() {
  Run& r = run();
  flycm::CURRENT_CASE.put(r.case_no);
  flycm::CURRENT_ELEMENT.put(r.pos);
  flycm::PERFORM_BASE.put(0);
  flycm::PERFORM_DEPTH.put(int32_t(r.stack.size()));
}

// The break key (OSCOM 12 = 2), before every element and after a screen
// form: the break word and the terminal's end-of-input status are cleared;
// with DEBUG on the debugger takes the keyboard.  With `element` the
// debugger then looks at the element about to run.  Answers true when the
// run is to end.
bool break_and_debug_hooks(bool element) {
  Run& r = run();
  const bool debug = crtstr::DEBUG_SWITCH.get() != 0;
  if (oscom::BREAK.get() == 2) {
    oscom::BREAK.put(0);
    currnt::END_OF_INPUT.put(0);
    if (debug) {
      tell_forms_debugger();
      show_debugger_where();
      static const char kTitle[] = "DEBUG T DEBUG: FROM KEYBOARD";
      const int16_t length = int16_t(sizeof kTitle - 1), none = 0;
      int32_t answer = 0;
      DBGCMD(&length, &none, reinterpret_cast<const uint8_t*>(kTitle), &answer);
      if (answer == 1) return true;
    }
  }
  if (debug && element) {
    tell_forms_debugger();
    show_debugger_where();
    const int16_t mode = 2, length = 0, case_number = int16_t(r.case_no);
    const int32_t position = r.pos;
    int32_t result = 0;
    DBGENT(&mode, &length, nullptr, &case_number, &position, &result);
    if (result == 1) return true;
  }
  return false;
}

// A CRTFORM element, in the main list or an action list.  A statement met
// after a form was read in this transaction is deferred: kept with where
// it stands, it ends its list and is read at the start of the next
// transaction.  The further screens of one statement (a generated form's,
// a CRTFORM continuing another) are more of the same transaction, paged
// with F8 and F7.
Point screen_input() {
  Run& r = run();
  const bool main = r.in_main;
  // A further screen of a generated form, or a CRTFORM right after the one
  // read (it continues that statement's screen), is more of the same
  // transaction.
  const bool continues = r.screen_end != 0 && r.pos == r.screen_end && r.case_no == r.screen_end_case;
  const bool new_statement = word(r.pos + 3) == 0 && !continues;
  const Point go_on = main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  const bool again_by_key = r.screen_again;
  r.screen_again = false;
  // In the main list only a screen read before defers it: after another
  // kind of form it reads on (deferred there, it would never be read, as
  // the deferral waiting ends the main list before it each time).
  const bool after_screen = !main || (r.last_input > 0 && word(r.last_input) == K_CRTFORM);
  if (r.form_shown && new_statement && !r.back_to_first && !again_by_key && after_screen) {
    put_off_form(main ? MAIN_ELEMENT_ANSWER : r.segment);
    return go_on;
  }
  crtstr::CURRENT_FORM.put(word(r.pos + 2));
  const bool form_before = r.form_shown;
  if (main) {
    r.last_input = r.pos;
    if (!r.form_shown && new_statement && r.main_case <= 1 && !r.shown_again) {
      std::memset(present_map(), 0, parms::FIELD_MAP_BYTES);
      std::memset(r.data_map, 0, 8);
      std::memset(process_map(), 0, 8);
    }
    // A computed field is never given by a form: its present bit goes.
    const int32_t last = std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(parms::FIELD_MAP_BYTES * 8));
    for (int32_t f = recdes::OWN_FIELDS.get() + 1; f <= last; ++f) clear(present_map(), f);
  } else {
    r.action_taken = true;
  }
  r.form_shown = true;
  r.shown_again = false;
  note_screen(new_statement);
  // A further screen, the first screen gone back to with F7, or a screen
  // after another form of the transaction is more of a transaction
  // counted already.
  const bool again = new_statement && r.back_to_first;
  const bool further = !new_statement;
  if (again) r.back_to_first = false;
  const bool counted_before = main && (again || further || (form_before && !again_by_key) || r.screen_counted);
  if (counted_before) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
  tell_forms_module();
  // After a VALIDATE refused the transaction, the main list's next screen
  // is told to say why (the redisplay value).
  int32_t data = 1, cursor = main ? r.redisplay : 0, resume = 0;
  if (main) r.redisplay = 0;
  int32_t length = int32_t(r.text.size());
  int32_t p1 = r.list_start, p2 = r.list_end, p3 = r.pos;
  const int32_t mode = main ? MAIN_ELEMENT_ANSWER : r.segment;
  r.previous_length = r.text_length;
  // A transaction before the first one (START): its screens are read
  // into areas of their own and forgotten (the screen and the CRTFORM
  // elements right after it that continue it); nothing is counted,
  // nothing else of the main list runs, and the run goes on at the next
  // transaction.
  if (main && new_statement && !form_before && !counted_before &&
      int64_t(passed_transactions()) + statcm::TRANSACTIONS.get() + 1 < parms::START_TRANSACTION.get()) {
    std::vector<uint8_t> record(linrec::LOAD_AREA.ptr(), linrec::LOAD_AREA.ptr() + linrec::LOAD_AREA.len);
    bool passed = false;
    for (bool first = true;; first = false) {
      uint8_t present[parms::FIELD_MAP_BYTES] = {}, segments[8] = {};
      crtstr::CURRENT_FORM.put(word(r.pos + 2));
      data = 1;
      resume = 0;
      length = int32_t(r.text.size());
      crt_passing(true);
      CRTREAD(&data, present, segments, &length, r.text.data(), &cursor, &r.list_start, &r.pos, &r.list_end, &p1,
              &p2, &p3, &mode, r.kept, &resume, &r.deferred);
      crt_passing(false);
      std::memcpy(linrec::LOAD_AREA.ptr(), record.data(), record.size());
      r.text_length = std::clamp<int32_t>(length, 0, kTextRoom);
      if (break_and_debug_hooks(false)) return END_OF_RUN;
      if (currnt::END_OF_INPUT.get() > 0) return END_OF_RUN;
      // F7 or a restart on the screen: the transaction is read again.
      if (crt_previous_asked() || resume == NEXT_TRANSACTION_ANSWER) break;
      if (resume != 0 || data == 0) {
        if (first) return END_OF_RUN;
        break;
      }
      passed = true;
      const int32_t next = r.pos + std::max(element_length(word(r.pos)), 1);
      if (next >= r.list_end || word(next) != K_CRTFORM) break;
      r.pos = next;
    }
    // Counted once its screens are read: they are read past as one.
    if (passed) ++passed_transactions();
    // A reader was called: the run is not idle.
    r.read_since_pass = true;
    r.form_shown = false;
    return NEXT_TRANSACTION;
  }
  CRTREAD(&data, present_map(), r.data_map, &length, r.text.data(), &cursor, &r.list_start, &r.pos, &r.list_end, &p1,
          &p2, &p3, &mode, r.kept, &resume, &r.deferred);
  r.text_length = std::clamp<int32_t>(length, 0, kTextRoom);
  recompute_process_map();
  // A break key pressed while the screen was up.
  if (break_and_debug_hooks(false)) return END_OF_RUN;
  const bool ended = currnt::END_OF_INPUT.get() > 0;
  const bool read = !crt_previous_asked() && !ended && resume == 0 && data != 0;
  // Not read after all: the count goes back, unless a screen gone back to
  // was emptied (then it is no transaction).
  if (counted_before && !read && !(again && data == 0 && !ended)) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
  if (main && read) r.screen_counted = true;
  if (read) {
    r.screen_end_case = r.case_no;
    r.screen_end = r.pos + std::max(element_length(word(r.pos)), 1);
  }
  if (crt_previous_asked()) return previous_screen();
  if (ended) return END_OF_RUN;
  if (resume != 0) return resume_deferred(resume, p1, p2, p3);
  if (!main || further) return go_on;
  if (again) return data != 0 ? go_on : END_OF_RUN;
  if (counted_before) return read ? go_on : END_OF_RUN;
  // End of data, a screen in error or a screen left empty end the input.
  if (!read) return END_OF_RUN;
  count_reference();
  return go_on;
}

Point run_main_element() {
  Run& r = run();
  const int32_t kind = word(r.pos);
  r.kind = kind;
  if (r.case_no == 1) r.stack.clear();
  if (r.reject_mode != 0 && !runs_rejecting(kind)) return NEXT_MAIN_ELEMENT;
  // The break key and the debugger look at every element before it runs.
  if (break_and_debug_hooks(true)) return END_OF_RUN;
  switch (kind) {
    case K_COMPUTE:
      evaluate(long_at(r.pos + 2));
      return parms::STOP_RUN.get() != 0 ? END_OF_RUN : NEXT_MAIN_ELEMENT;
    case K_VALIDATE: {
      r.reject_mode = 0;
      r.last_validate = long_at(r.pos + 2);
      const int32_t failed = evaluate(r.last_validate);
      if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
      if (failed) reject(C_INVALID, msgno::REJECTED_INVALID_VALUE);
      return NEXT_MAIN_ELEMENT;
    }
    case K_VALID_TYPE:
    case K_INVALID_TYPE:
      if (kind == K_INVALID_TYPE && r.reject_mode == 0) return NEXT_MAIN_ELEMENT;
      if (long_at(r.pos + 6) == r.last_validate)
        type_out(word(r.pos + 8), block_ptr(Blk::ADREC, 2u * uint32_t(r.index + r.pos + 1), 8));
      return NEXT_MAIN_ELEMENT;
    case K_PROMPT:
    case K_FREEFORM:
    case K_NO_FORM:
    case K_FIXFORM:
      return form_input(kind);
    case K_CRTFORM:
      if (r.reject_mode != 0) return NEXT_MAIN_ELEMENT;
      return screen_input();
    case K_TYPE:
      type_out(word(r.pos + 6), block_ptr(Blk::ADREC, 2u * uint32_t(r.index + r.pos + 1), 8));
      return NEXT_MAIN_ELEMENT;
    case K_GOTO:
      if (r.reject_mode == 2) return NEXT_MAIN_ELEMENT;
      return transfer(label_at(r.pos + 2), 0, NEXT_MAIN_ELEMENT);
    case K_IF:
      return run_if(NEXT_MAIN_ELEMENT);
    case K_SKIP_SEG0:
      r.pos = r.list_end;
      return NEXT_MAIN_ELEMENT;
    case K_STEP:
      return run_next(NEXT_MAIN_ELEMENT);
    case K_STEP_MATCH:
    case K_STEP_NOMATCH: {
      // A NEXT below a matched parent: the parent is retrieved by the
      // automatic path first, so the step waits for the end of its list.
      const int32_t parent = word(r.pos + 1), target = word(r.pos + 2);
      if (target == -1) {
        // A step without key fields: the segment in word 2 is read with
        // its children when the automatic path reaches it.
        r.child_request = parent >= 1 && parent <= segment_count() ? parent : -1;
        return NEXT_MAIN_ELEMENT;
      }
      const int32_t t = target >= 200 ? target - 200 : target;
      if (parent >= 1 && parent <= segment_count() && t >= 1 && t <= segment_count())
        r.steps.push_back({kind, parent, target});
      return NEXT_MAIN_ELEMENT;
    }
    case 67:
      run_reposition();
      return NEXT_MAIN_ELEMENT;
    case K_INVALID_GOTO:
      if (r.reject_mode != 0 && long_at(r.pos + 8) == r.last_validate)
        return transfer(label_at(r.pos + 2), 0, NEXT_MAIN_ELEMENT);
      return NEXT_MAIN_ELEMENT;
    case K_REPEAT:
      return repeat_start();
    case 63:
      return AT_ENDREPEAT;
    case 64:
      return transfer(label_at(r.pos + 2), (word(r.pos + 8) & 0xFF) == '%' ? 1 : 2, NEXT_MAIN_ELEMENT);
    case K_VALID_PERFORM:
    case K_INVALID_PERFORM:
      if (kind == K_INVALID_PERFORM && r.reject_mode == 0) return NEXT_MAIN_ELEMENT;
      if (long_at(r.pos + 9) == r.last_validate)
        return transfer(label_at(r.pos + 2), (word(r.pos + 8) & 0xFF) == '%' ? 1 : 2, NEXT_MAIN_ELEMENT);
      return NEXT_MAIN_ELEMENT;
    case 73:
      show(msgno::DO_NOT_SUPPORTED);
      return END_OF_RUN;
    case 61:
    case 62:
    case 65:
      return run_hold(kind);
    case K_SORTHOLD:
      return run_sorthold();
    case K_CLEAR:
      return run_clear();
    case K_UMF:
      return run_umf() ? NEXT_MAIN_ELEMENT : END_OF_RUN;
    default:
      if (kind < 1 || kind > kKindCount) return INTERNAL_ERROR;
      // MATCH steps, the reserved slots and the statements this run time
      // does not carry out are stepped over.
      return NEXT_MAIN_ELEMENT;
  }
}

Point run_action_element() {
  Run& r = run();
  const int32_t kind = word(r.pos);
  r.kind = kind;
  if (r.reject_mode != 0 && !runs_rejecting(kind)) return NEXT_ACTION_ELEMENT;
  if (r.reject_mode == 0 && counts_as_action(kind)) r.action_taken = true;
  if (break_and_debug_hooks(true)) return END_OF_RUN;
  switch (kind) {
    case K_REJECT_MATCH:
      if (!r.stack.empty() && r.stack.back().keep_on_goto == 1) r.stack.clear();
      reject(C_DUPL, msgno::REJECTED_DUPLICATE);
      return NEXT_ACTION_ELEMENT;
    case K_REJECT_NOMATCH:
      // Past the end of the chain a NEXT went along: the end of the data
      // (the transaction did nothing).
      if (r.segment == r.next_segment && r.next_segment != 0 && r.next_ends_run) return end_of_chain();
      if (!r.stack.empty() && r.stack.back().keep_on_goto == 1) r.stack.clear();
      reject(C_NOMATCH, msgno::REJECTED_NO_MATCH);
      return NEXT_ACTION_ELEMENT;
    case K_UPDATE:
      return run_update();
    case K_DELETE:
      return run_delete();
    case K_INCLUDE_MATCH:
    case K_INCLUDE_NOMATCH:
      return run_include();
    case K_COMPUTE_MATCH:
    case K_COMPUTE_NOMATCH: {
      const int32_t failed = evaluate(long_at(r.pos + 2));
      if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
      if (failed) reject(C_INVALID, msgno::REJECTED_INVALID_VALUE);
      return NEXT_ACTION_ELEMENT;
    }
    case K_VALIDATE_MATCH:
    case K_VALIDATE_NOMATCH: {
      if (kind == K_VALIDATE_NOMATCH) r.action_taken = true;
      r.reject_mode = 0;
      r.last_validate = long_at(r.pos + 2);
      const int32_t failed = evaluate(r.last_validate);
      if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
      if (failed) reject(C_INVALID, msgno::REJECTED_INVALID_VALUE);
      return NEXT_ACTION_ELEMENT;
    }
    case K_TYPE_MATCH:
    case K_TYPE_NOMATCH:
      type_out(word(r.pos + 6), block_ptr(Blk::ADREC, 2u * uint32_t(r.index + r.pos + 1), 8));
      return NEXT_ACTION_ELEMENT;
    case K_CRTFORM_MATCH:
    case K_CRTFORM_NOMATCH:
      return screen_input();
    case K_FIXFORM_MATCH:
    case K_FIXFORM_NOMATCH:
      // A form met after another in this transaction is deferred; else it
      // reads more of the transaction.
      if (r.form_shown) {
        put_off_form(r.segment);
        return NEXT_ACTION_ELEMENT;
      }
      crtstr::CURRENT_FORM.put(word(r.pos + 2));
      r.form_shown = true;
      r.action_taken = true;
      return fixform_input(true);
    case K_VALID_TYPE:
    case K_INVALID_TYPE:
      if (kind == K_INVALID_TYPE && r.reject_mode == 0) return NEXT_ACTION_ELEMENT;
      if (kind == K_INVALID_TYPE) r.action_taken = true;
      if (long_at(r.pos + 6) == r.last_validate)
        type_out(word(r.pos + 8), block_ptr(Blk::ADREC, 2u * uint32_t(r.index + r.pos + 1), 8));
      return NEXT_ACTION_ELEMENT;
    case K_GOTO_MATCH:
    case K_GOTO_NOMATCH:
      if (r.reject_mode == 2) return NEXT_ACTION_ELEMENT;
      return transfer(label_at(r.pos + 2), 0, NEXT_ACTION_ELEMENT);
    case K_IF_MATCH:
    case K_IF_NOMATCH:
      if (r.reject_mode == 2) return NEXT_ACTION_ELEMENT;
      return run_if(NEXT_ACTION_ELEMENT);
    case K_INVALID_GOTO:
      if (r.reject_mode != 0 && long_at(r.pos + 8) == r.last_validate)
        return transfer(label_at(r.pos + 2), 0, NEXT_ACTION_ELEMENT);
      return NEXT_ACTION_ELEMENT;
    case K_REPEAT_MATCH:
    case K_REPEAT_NOMATCH:
      return repeat_start();
    case 49:
    case 56:
      return AT_ENDREPEAT;
    case 50:
    case 57:
      return transfer(label_at(r.pos + 2), (word(r.pos + 8) & 0xFF) == '%' ? 1 : 2, NEXT_ACTION_ELEMENT);
    case K_VALID_PERFORM:
    case K_INVALID_PERFORM:
      if (kind == K_INVALID_PERFORM && r.reject_mode == 0) return NEXT_ACTION_ELEMENT;
      if (long_at(r.pos + 9) == r.last_validate)
        return transfer(label_at(r.pos + 2), (word(r.pos + 8) & 0xFF) == '%' ? 1 : 2, NEXT_ACTION_ELEMENT);
      return NEXT_ACTION_ELEMENT;
    case 74:
    case 75:
      show(msgno::DO_NOT_SUPPORTED);
      return END_OF_RUN;
    case K_SKIP_SEG0:
      r.pos = r.list_end;
      return NEXT_ACTION_ELEMENT;
    case K_STEP_MATCH:
    case K_STEP_NOMATCH:
      return run_next(NEXT_ACTION_ELEMENT);
    case 68:
    case 69:
      run_reposition();
      return NEXT_ACTION_ELEMENT;
    case K_CONTINUE_TO: {
      // The path goes on at the segment named, whatever the transaction
      // gives for it.
      for (int32_t k = 1; k <= r.segment; ++k) clear(process_map(), k);
      if (r.reject_mode != 0) return NEXT_ACTION_ELEMENT;
      const int32_t target = word(r.pos + 2);
      if (target < 1 || target > segment_count()) return NEXT_ACTION_ELEMENT;
      crtstr::CURRENT_FORM.put(1);
      set(process_map(), target);
      r.continued_to = target;
      scan_from = target;
      return SEGMENT_SCAN;
    }
    case 47:
    case 48:
    case 51:
    case 54:
    case 55:
    case 58:
      return run_hold(kind);
    case 79:
    case 80:
      return run_sorthold();
    case K_CLEAR_MATCH:
    case K_CLEAR_NOMATCH:
      return run_clear();
    case K_UMF + 1:
    case K_UMF + 2:
      return run_umf() ? NEXT_ACTION_ELEMENT : END_OF_RUN;
    default:
      if (kind < 1 || kind > kKindCount) return INTERNAL_ERROR;
      return NEXT_ACTION_ELEMENT;
  }
}

// ---- The automatic path ------------------------------------------------------------

// NEXT: the next instance of the segment in word 3 (200 more: its
// values are not copied into the transaction); -1 only asks that an
// UPDATE or INCLUDE positions the children first.  The found instance's
// key goes into the transaction and its values into the saved copy, and
// the segment's ON NEXT or ON NONEXT list follows.
Point run_next(Point after) {
  Run& r = run();
  int32_t s = word(r.pos + 2);
  if (s == -1) {
    // Nothing is read now: the next UPDATE or INCLUDE positions the
    // children first.
    r.child_request = -1;
    return after;
  }
  const bool copy = s < 200;
  if (!copy) s -= 200;
  if (s < 1 || s > segment_count()) return after;
  if (r.in_main) {
    // The transaction leaves its main list here, as on the automatic path.
    if (statcm::ACCEPTED.get() < statcm::TRANSACTIONS.get()) statcm::ACCEPTED.put(statcm::ACCEPTED.get() + 1);
    r.in_main = false;
  }
  // A root's chain ends with the data; a NEXT of a lower segment in an
  // action list steps along the chain under its parent.
  r.next_ends_run = levcm::LEVEL.at(uint32_t(s)).get() <= 1;
  return run_step_target(copy ? s : s + 200, after);
}

// The NEXT of segment s (s + 200: its values are not copied into the
// transaction).
Point run_step_target(int32_t target, Point after) {
  Run& r = run();
  const bool copy = target < 200;
  const int32_t s = copy ? target : target - 200;
  if (s < 1 || s > segment_count()) return after;
  r.next_segment = s;
  r.segment = s;
  next_instance(s);
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (copy && filsts::RETRIEVAL_OUTCOME.get() == 0) {
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
    const int32_t keys = levcm::KEY_FIELDS.at(uint32_t(s)).get();
    const int32_t last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    for (int32_t f = std::max(first, 1); f <= last; ++f) {
      const int32_t at = field_word(f, recdes::DESCRIPTOR_POSITION);
      const int32_t size = field_word(f, recdes::DESCRIPTOR_LENGTH);
      if (at < 0 || size <= 0) continue;
      const uint8_t* value = block_ptr(Blk::DATREC, uint32_t(at), uint32_t(size));
      if (f < first + std::max(keys, 1)) std::memcpy(linrec::LOAD_AREA.ptr() + at, value, size_t(size));
      if (size_t(at + size) <= r.saved.size()) std::memcpy(r.saved.data() + at, value, size_t(size));
    }
  }
  return RETRIEVAL_DONE;
}

// The transaction gives segment i the keys of the instance the last
// transaction found there: the segment is read again where it stands and
// the positions below it are kept, so that a NEXT below it goes on along
// its chain.
bool keys_unchanged(int32_t i) {
  Run& r = run();
  if (!bit(r.found_map, i) || linkt::CURRENT_PAGE.at(uint32_t(i)).get() == 0) return false;
  const int32_t first = levcm::FIRST_FIELD.at(uint32_t(i)).get();
  const int32_t keys = levcm::KEY_FIELDS.at(uint32_t(i)).get();
  const int32_t last = keys > 0 ? first + keys - 1 : levcm::LAST_FIELD.at(uint32_t(i)).get();
  if (first < 1 || last < first || last > recdes::FIELD_COUNT.get()) return false;
  for (int32_t f = first; f <= last; ++f) {
    const int32_t at = field_word(f, recdes::DESCRIPTOR_POSITION), size = field_word(f, recdes::DESCRIPTOR_LENGTH);
    if (at < 0 || size <= 0 || size_t(at + size) > r.saved.size()) return false;
  }
  return RCLC(&first, &last, linrec::LOAD_AREA.ptr(), r.saved.data()) == 0;
}

// Segment a is s or one of its ancestors.
bool on_the_way_to(int32_t a, int32_t s) {
  for (int32_t k = s, guard = 0; k >= 1 && k <= segment_count() && guard <= segment_count(); ++guard) {
    if (k == a) return true;
    k = levcm::PARENT.at(uint32_t(k)).get();
  }
  return false;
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

// The keep-descendants argument of the retrieval of segment i.  A segment
// the transaction gives the keys of the instance it stands on is read
// again where it stands.  When it is one the procedure includes or
// deletes, that read is a retrieval of its own, which keeps the positions
// below it only in source modes below 2 (PROMPT and FREEFORM among them)
// and on screens (mode 4); a run reading its transactions from the
// terminal or a DATA ON file (modes 2, 3 and 5) starts them afresh.  Any other
// segment with unchanged keys is only passed by, and its descendants stay
// where they are in every mode.
int32_t keep_argument(int32_t i) {
  if (!keys_unchanged(i)) return 0;
  if (!bit(run().always_retrieve, i)) return i;
  const int32_t mode = recdes::SOURCE_MODE.get();
  return mode < 2 || mode == 4 ? i : 0;
}

// The key fields of segment i (first and last field number), for the
// segments that are found by their keys (types 2 and 4).  False for the
// others.
bool key_fields(int32_t i, int32_t& first, int32_t& last) {
  const int16_t type = levcm::TYPE.at(uint32_t(i)).get();
  if (type != 2 && type != 4) return false;
  first = levcm::FIRST_FIELD.at(uint32_t(i)).get();
  last = first + levcm::KEY_FIELDS.at(uint32_t(i)).get() - 1;
  return first >= 1 && last >= first && last <= std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(8 * parms::FIELD_MAP_BYTES));
}

// The keys of segment i become known to the run: those the transaction
// gives (present), or all of them (an instance was found).
void note_keys(int32_t i, bool all) {
  Run& r = run();
  int32_t first = 0, last = 0;
  if (r.keys_known.size() < parms::FIELD_MAP_BYTES || !key_fields(i, first, last)) return;
  for (int32_t f = first; f <= last; ++f)
    if (all || bit(present_map(), f)) set(r.keys_known.data(), f);
}

// Segment i is to be looked for by keys that neither this transaction nor
// an earlier one of the run gave: the value in the record is none the
// user gave, and nothing may be found or included under it.
bool keys_missing(int32_t i) {
  Run& r = run();
  int32_t first = 0, last = 0;
  if (r.keys_known.size() < parms::FIELD_MAP_BYTES || !key_fields(i, first, last)) return false;
  for (int32_t f = first; f <= last; ++f)
    if (!bit(r.keys_known.data(), f)) return true;
  return false;
}

Point segment_scan() {
  Run& r = run();
  const int32_t n = segment_count();
  for (int32_t i = std::max(scan_from, 1); i <= n; ++i) {
    if (!bit(process_map(), i) && !segment_has_present(i)) continue;
    if (!bit(r.case_mask, i)) continue;
    r.segment = i;
    r.in_main = false;
    r.keep_descendants = keep_argument(i);
    const bool continued = r.continued_to == i;
    r.continued_to = 0;
    if (r.keyed.segment >= i && envir::KEYED_SEGMENT.get() >= i && on_the_way_to(i, r.keyed.segment)) {
      // The segment of the search field is found through its index at
      // once, its ancestors' retrievals passed by; when the index has no
      // instance and the ordinary retrieval is asked for, it follows.
      const int32_t s = r.keyed.segment;
      r.segment = s;
      keyed_search(s, r.keep_descendants);
      if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
      if (filsts::RETRIEVAL_OUTCOME.get() != 5) return KEYED_SEARCH_DONE;
      filsts::RETRIEVAL_OUTCOME.put(0);
      r.segment = i;
    }
    note_keys(i, false);
    if (!continued && keys_missing(i)) {
      // A transaction without the keys of the segment it reaches is
      // rejected: it has no segment left to process.
      r.keep_descendants = 0;
      reject(C_DUPL, msgno::REJECTED_NO_SEGMENT_LEFT);
      return NEXT_TRANSACTION;
    }
    match(i, r.keep_descendants);
    if (r.match_refused) {
      // The interface said why (the database's text, a value that does
      // not convert, a connection that is gone).
      r.match_refused = false;
      reject(C_DUPL, 0);
      return parms::STOP_RUN.get() != 0 ? END_OF_RUN : NEXT_TRANSACTION;
    }
    if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
    return RETRIEVAL_DONE;
  }
  if (!r.stack.empty()) return return_from_perform();
  r.in_main = false;
  reject(C_DUPL, msgno::REJECTED_NO_SEGMENT_LEFT);
  return NEXT_TRANSACTION;
}

Point retrieval_done() {
  Run& r = run();
  const int32_t i = r.segment;
  if (filsts::RETRIEVAL_OUTCOME.get() == 4) {
    // DBCALL 11: the record layer checks the instance it stopped at.
    OUTCHK();
    return END_OF_RUN;
  }
  const bool found = filsts::RETRIEVAL_OUTCOME.get() == 0;
  if (found) set(r.found_map, i);
  else clear(r.found_map, i);
  if (found && i >= 1) note_keys(i, true);
  clear(r.deleted_map, i);
  if (found && i >= 1 && (r.child_request == i || r.child_request == -1)) {
    position_children(i);
    if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  }
  // The segment's values go into the saved transaction copy.
  save_segment(i);
  const int32_t start = directory(i, found ? 0 : 2);
  const int32_t end = directory(i, found ? 1 : 3);
  r.action_taken = false;
  r.reject_mode = 0;
  r.form_shown = false;
  r.last_validate = 0;
  if (start == 0) {
    // The end of the chain a NEXT went along is the end of the data.
    if (!found && i == r.next_segment && r.next_ends_run) return end_of_chain();
    if (!found) {
      statcm::NOMATCH_REJECTS.put(statcm::NOMATCH_REJECTS.get() + 1);
      currnt::MESSAGE_NUMBER.put(msgno::REJECTED_NO_MATCH);
    }
    r.pos = r.list_end = 0;
    return NEXT_ACTION_ELEMENT;
  }
  r.pos = r.list_start = start;
  r.list_end = end;
  return Point(-2);
}

// The NEXT steps that wait for segment i: when its retrieval found an
// instance and the transaction stands, the ancestors between it and the
// step's segment get an instance (the first under their parent when they
// have none), then the step's segment its next one.  0 when none waits.
Point waiting_step(int32_t i) {
  Run& r = run();
  if (r.reject_mode != 0 || !bit(r.found_map, i)) return Point(0);
  for (size_t k = 0; k < r.steps.size(); ++k) {
    if (r.steps[k].parent != i || r.steps[k].kind != K_STEP_MATCH) continue;
    const int32_t target = r.steps[k].target;
    // The ancestors of this step are the kind-45 steps of the same parent
    // that follow it.
    std::vector<int32_t> between;
    size_t end = k + 1;
    for (; end < r.steps.size() && r.steps[end].kind == K_STEP_NOMATCH && r.steps[end].parent == i; ++end)
      between.push_back(r.steps[end].target);
    r.steps.erase(r.steps.begin() + std::ptrdiff_t(k), r.steps.begin() + std::ptrdiff_t(end));
    for (int32_t a : between) {
      if (a < 1 || a > segment_count() || linkt::CURRENT_PAGE.at(uint32_t(a)).get() != 0) continue;
      next_instance(a);
      if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
      if (filsts::RETRIEVAL_OUTCOME.get() != 0) {
        // No instance on the way down: the step's segment has no next.
        r.segment = target >= 200 ? target - 200 : target;
        r.next_segment = r.segment;
        r.next_ends_run = false;
        filsts::RETRIEVAL_OUTCOME.put(1);
        return RETRIEVAL_DONE;
      }
    }
    r.next_ends_run = false;
    return run_step_target(target, RETRIEVAL_DONE);
  }
  return Point(0);
}

Point end_of_action_list() {
  Run& r = run();
  const int32_t i = r.segment;
  if (const Point step = waiting_step(i); step != Point(0)) return step;
  const int32_t n = segment_count();
  for (int32_t k = 1; k <= i; ++k) clear(process_map(), k);
  crtstr::CURRENT_FORM.put(1);
  // The child positioning ends with the list it served.
  if (r.child_request == -1 || r.child_request == i) r.child_request = 0;
  if (r.child_active == i) r.child_active = 0;
  bool more = false;
  for (int32_t k = i + 1; r.reject_mode == 0 && k <= n; ++k)
    if (bit(process_map(), k) || (segment_has_present(k) && bit(r.case_mask, k))) more = true;
  if (more) {
    scan_from = i + 1;
    return SEGMENT_SCAN;
  }
  if (r.reject_mode != 0) return NEXT_TRANSACTION;
  if (!r.stack.empty()) return return_from_perform();
  if (r.action_taken) return NEXT_TRANSACTION;
  reject(C_DUPL, msgno::REJECTED_DUPLICATE);
  return NEXT_TRANSACTION;
}

Point end_of_main_list() {
  Run& r = run();
  if (!r.stack.empty()) {
    const int32_t n = segment_count();
    bool later = false;
    for (int32_t k = r.segment + 1; k <= n; ++k)
      if (bit(r.case_mask, k)) later = true;
    if (r.segment == n || !later) return return_from_perform();
  }
  if (r.reject_mode != 0) {
    const int32_t mode = recdes::SOURCE_MODE.get();
    if (r.case_no == 1 && (mode == -1 || mode == 4) && r.last_input > 0) {
      // PROMPT or a screen form: the transaction is asked for again.  The
      // form keeps what was typed, to be mended; each showing is counted.
      r.reject_mode = 0;
      r.form_shown = false;
      r.shown_again = mode == 4;
      r.screen_counted = false;
      r.pos = r.last_input;
      return Point(-1);
    }
    return NEXT_TRANSACTION;
  }
  if (statcm::ACCEPTED.get() < statcm::TRANSACTIONS.get()) statcm::ACCEPTED.put(statcm::ACCEPTED.get() + 1);
  const int32_t n = segment_count();
  bool any = false;
  for (int32_t k = 1; k <= n; ++k) {
    if (bit(process_map(), k)) any = true;
  }
  if (!any) {
    for (int32_t k = std::max(r.segment, 0) + 1; k <= n; ++k)
      if (segment_has_present(k)) set(process_map(), k);
    if (r.table != 0)
      for (int i = 0; i < 8; ++i) process_map()[i] &= r.case_mask[i];
    for (int32_t k = 1; k <= n; ++k)
      if (bit(process_map(), k)) any = true;
  }
  if (!any) {
    // Nothing to retrieve: a screen transaction (or one of a procedure
    // without cases) is done, back to the PERFORM, or on to the next
    // transaction, which starts at TOP.
    if (r.table == 0) return r.stack.empty() ? NEXT_TRANSACTION : return_from_perform();
    if (recdes::SOURCE_MODE.get() == 4) return r.stack.empty() ? NEXT_TRANSACTION : return_from_perform();
    r.in_main = false;
    reject(C_DUPL, msgno::REJECTED_NO_SEGMENT);
    return NEXT_TRANSACTION;
  }
  scan_from = 1;
  return SEGMENT_SCAN;
}

void internal_error() {
  Run& r = run();
  show(msgno::TRANSACTION_INTERNAL_ERROR);
  uint8_t out[80];
  int16_t length = sizeof out;
  int16_t mode = 0;
  const int16_t count = 2;
  const int32_t values[2] = {r.kind, r.case_no};
  FCV(&count, values, &length, out, reinterpret_cast<const uint8_t*>("(' TRAN TOKEN:',I3,' CASE:',I4)"), &mode);
  std::memset(currnt::OUTPUT_LINE.ptr(), ' ', currnt::OUTPUT_LINE.len);
  std::memcpy(currnt::OUTPUT_LINE.ptr(), out, size_t(std::clamp<int16_t>(length, 0, 80)));
}

// A stop that ends the run inside a transaction of which nothing was
// stored and which was not rejected: the run ends before it, so it counts
// neither as read nor as accepted (it would otherwise stand as a reject
// with no reason).  A transaction that stored part of itself stays counted.
void take_back_unfinished() {
  const Run::Begun& b = run().begun;
  if (statcm::TRANSACTIONS.get() != b.total + 1 || changes_made() != b.changes || rejects_said() != b.rejects) return;
  statcm::TRANSACTIONS.put(b.total);
  statcm::ACCEPTED.put(std::min(statcm::ACCEPTED.get(), b.accepted));
}

void end_run() {
  Run& r = run();
  // A screen run shows its form a last time.
  if (recdes::SOURCE_MODE.get() == 4) {
    int32_t data = 0, length = 0, cursor = 0, p1 = 0, p2 = 0, p3 = 0, resume = 0;
    const int32_t show = SHOW_ONLY_SEGMENT;
    CRTREAD(&data, present_map(), r.data_map, &length, nullptr, &cursor, &r.list_start, &r.pos, &r.list_end, &p1, &p2,
            &p3, &show, r.kept, &resume, &r.deferred);
  }
  // AT END: the TYPE elements of the list.
  const int32_t n = segment_count();
  if (r.index != 0 || r.table == 0) {
    enter_record(r.table ? 1 : 0);
    const int32_t first = directory(n + 2, 0), last = directory(n + 2, 1);
    for (int32_t p = first; first != 0 && p < last;) {
      const int16_t k = word(p);
      const int32_t len = element_length(k);
      if (len <= 0) break;
      if (k == K_TYPE) type_out(word(p + 6), block_ptr(Blk::ADREC, 2u * uint32_t(r.index + p + 1), 8));
      p += len;
    }
  }
  close_source();
  if (route::generic() && route::lost()) {
    // The interface lost its connection: what it had not committed is not
    // stored, and the statistics say what is.
    statcm::ACCEPTED.put(r.committed[0]);
    statcm::SEGMENTS_INPUT.put(r.committed[1]);
    statcm::SEGMENTS_UPDATED.put(r.committed[2]);
    statcm::SEGMENTS_DELETED.put(r.committed[3]);
    skip_rest_of_terminal_data(r.lost_at_open);
  }
  // The keyed search words serve one run.
  if (std::any_of(envir::KEYED_SEARCH.ptr(), envir::KEYED_SEARCH.ptr() + envir::KEYED_SEARCH.len, [](uint8_t c) { return c != 0; }))
    std::memset(envir::KEYED_SEARCH.ptr(), 0, envir::KEYED_SEARCH.len);
  // The paged hold area lives as long as the run.
  if (colcm::HOLD_PAGED.get() == 1) {
    share::release_paged_holds();
    std::memset(block_ptr(Blk::COLCM, 0, 8), 0, 8);
  }
  // The description's suffix word the parser blanked is the engine's own
  // again.
  std::memcpy(recdes::SUFFIX.ptr(), "QRN ", recdes::SUFFIX.len);
  if (statcm::ACCEPTED.get() < 0) statcm::ACCEPTED.put(0);
  if (statcm::ACCEPTED.get() > statcm::TRANSACTIONS.get()) statcm::ACCEPTED.put(statcm::TRANSACTIONS.get());
  write_statistics();
}

}  // namespace

QN_EXPORT void TRANCT() {
  // The end of input and the end signals end the run's data, not the run.
  console::DataRun data_run;
  Run state;
  g_run = &state;
  Run& r = state;
  g_capacity = 0;
  reset_readers();
  // The memory context of the procedure is kept across the run.
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  // The parser's two segment maps as it left them start the always-retrieve map.
  for (uint32_t k = 0; k < parms::SEGMENT_MAP_BYTES; ++k)
    r.always_retrieve[k] = uint8_t(parms::PROCESS_SEGMENTS.ptr()[k] | parms::PARSER_SEGMENTS.ptr()[k]);
  statcm::TRANSACTIONS.put(0);
  statcm::ACCEPTED.put(0);
  statcm::TRANSACTION_TEXT.put(0);
  filsts::RETRIEVAL_OUTCOME.put(0);
  if (envir::START_LINE_OFF.get() == 0) {
    const int32_t base = parms::CONTROL_WORDS.get();
    const int16_t start = base != 0 ? ctlstr::control_word(base, ctlstr::START_LINE_WORD) : 0;
    say(start == 1 || start == 3 ? "  START:" : "  STARTING:");
  }
  // The work areas: ADREC (the case logic) and ROWCM where the parser had
  // them, the caller's work area or the start of CORE.
  {
    const uint16_t work_segment = envir::WORK_AREA_SELECTOR.get();
    farptr area = block_far(Blk::CORE);
    if (work_segment != 0 && envir::WORK_AREA_ENABLED.get() != 0)
      area = mkfp(uint16_t(work_segment + (envir::WORK_AREA_STEP_32.get() << mem::kHugeShift)), 0);
    const uint32_t adrec = block_far(Blk::ADREC), rowcm = block_far(Blk::ROWCM), to = area;
    COMMOV(&adrec, &to);
    if (crtstr::FORMS_RUN.get() == 0) COMMOV(&rowcm, &to);
  }
  // Paged holds: with a HOLD table, the record layer is asked for the
  // paged area; the holds stay in their work areas when it cannot be had.
  colcm::HOLD_PAGED.put(0);
  if (crtstr::HOLD_TABLE_SIZE.get() != 0) {
    int32_t answer = 1;
    PKAEXP(reinterpret_cast<const int32_t*>(block_ptr(Blk::COLCM, colcm::PAGING_ARGUMENT, 4)), &answer);
    if (answer == 0) {
      colcm::HOLD_PAGED_SLOT.put(1);
      colcm::HOLD_PAGED.put(1);
      colcm::WORD_4.put(0);
    }
  }
  // A form control list that outgrew CTLSTR lies in a block of its own.
  if (parms::FORM_LIST_ADDRESS.get() != 0 && parms::FORM_LIST_SIZE.get() > 0) {
    const uint32_t ctlstr = block_far(Blk::CTLSTR);
    const uint32_t list = mem::far(ia::ptr(parms::FORM_LIST_ADDRESS.get(), uint32_t(parms::FORM_LIST_SIZE.get())));
    COMMOV(&ctlstr, &list);
  }
  trace_record("**** START OF TRACE ****");
  // Reset.
  parms::STOP_RUN.put(0);
  crtstr::HOLD_INITIALISED.put(0);
  filsts::CURRENT_SEGMENT.put(1);
  std::memset(present_map(), 0, parms::FIELD_MAP_BYTES);
  r.capacity = kFrameGrowth;
  r.stack.reserve(size_t(r.capacity));
  g_capacity = r.capacity;
  {
    int16_t len = 8;
    int32_t f = 0;
    const int16_t context_word = 0;
    if (FLDNAM(&len, reinterpret_cast<const uint8_t*>("MDIF0101"), &f, &context_word) > 0 && f > 0)
      r.mdif_position = field_word(f, recdes::DESCRIPTOR_POSITION);
  }
  r.table = crtstr::CASE_TABLE_ADDRESS.get();
  r.cases = r.table ? crtstr::CASE_COUNT.get() : 0;
  if (r.table) {
    std::string at_start = " AT    START";
    for (int32_t n = 2; n <= r.cases; ++n)
      if (case_named(at_start) == n) r.at_start = n;
  }
  build_always_retrieve();
  if (r.table == 0) r.case_no = 1;
  currnt::ERROR_FLAG.put(0);
  // Open: the checkpoint interval as parsed, unless the procedure set
  // none: then every 500 transactions (10 when the source is negative).
  // The changes go back to the file at every checkpoint and at the close,
  // not page by page at every change.
  r.opened = true;
  // The generic interface's open: when the table cannot be had (the
  // report was shown) every change is rejected and the run goes on.
  if (route::generic()) {
    route::open();
    r.lost_at_open = route::lost();
  }
  // The engine's own files are the run's alone until its close (the
  // set-up claimed them already; a procedure loaded and run claims them
  // here): a file another process changes ends the run before it reads
  // a transaction, with nothing changed.
  if (!route::generic() && native_route() && pages::begin_change_run_of_description() != 0) {
    r.opened = false;
    parms::STOP_RUN.put(1);
    currnt::ERROR_FLAG.put(1);
  }
  share::defer_write_back(true);
  keep_search_field();
  // Screen input commits after every transaction.
  if (parms::CHECKPOINT_SET.get() == 0) {
    if (recdes::SOURCE_MODE.get() == 4) parms::CHECKPOINT_INTERVAL.put(1);
    else if (parms::CHECKPOINT_INTERVAL.get() == 1000)
      parms::CHECKPOINT_INTERVAL.put(recdes::SOURCE_MODE.get() < 0 ? 10 : 500);
  }
  reader_called = false;
  // The work records start empty, unless the call resumes a run that
  // stands inside a transaction.
  if (parms::RESUME_REQUEST.get() != 2) clear_work_records();
  r.keys_known.assign(parms::FIELD_MAP_BYTES, 0);
  // The saved copy and the text buffer.
  const int32_t fields = recdes::FIELD_COUNT.get();
  int32_t length = 8;
  for (int32_t f = 1; f <= fields; ++f)
    length = std::max<int32_t>(length, field_word(f, recdes::DESCRIPTOR_POSITION) + field_word(f, recdes::DESCRIPTOR_LENGTH) + 8);
  r.saved.assign(size_t(length), 0);
  std::memcpy(r.saved.data(), linrec::LOAD_AREA.ptr(), std::min<size_t>(size_t(length), linrec::LOAD_AREA.len));
  r.text.assign(size_t(kTextRoom + 400), ' ');
  // AT START: its TYPE elements.
  {
    const int32_t n = segment_count();
    const int32_t first = directory(n + 1, 0), last = directory(n + 1, 1);
    for (int32_t p = first; first != 0 && p < last;) {
      const int16_t k = word(p);
      const int32_t len = element_length(k);
      if (len <= 0) break;
      if (k == K_TYPE) type_out(word(p + 6), block_ptr(Blk::ADREC, 2u * uint32_t(r.index + p + 1), 8));
      p += len;
    }
  }
  // With screen input the first header word takes the number of forms
  // the procedure compiled (the layout below puts its screen count there);
  // the current form is the first.
  if (recdes::SOURCE_MODE.get() == 4) crtstr::CASE_FIRST_WORD.put(crtstr::INPUT_FORMS.get());
  crtstr::CURRENT_FORM.put(1);
  {
    // The CRTFORM screens are laid out once: one in error ends the run
    // before any is read.
    currnt::ERROR_FLAG.put(0);
    const int32_t limit_1 = parms::SCREEN_LIMIT_1.get(), limit_2 = parms::SCREEN_LIMIT_2.get();
    if (headcm::SCREEN_LINES.get() > 0 || recdes::SOURCE_MODE.get() == 4) CRTMEM(&limit_1, &limit_2);
    if (currnt::ERROR_FLAG.get() != 0) parms::STOP_RUN.put(1);
    currnt::ERROR_FLAG.put(0);
  }
  if (crtstr::SOURCE_MAP_SWITCH.get() != 0) {
    // DEBUG: the debugger is set up and stops before the first element.
    DebugProcedure d;
    d.has_cases = r.table != 0;
    d.case_named = [](const char* name) { return case_named(std::string(name, 12)); };
    d.word_at = [](int32_t p) { return word(p); };
    d.length_of = [](int32_t kind) { return element_length(kind); };
    d.list_of = [](int32_t p) {
      const int32_t n = segment_count();
      for (int32_t level = 1; level <= n + 2; ++level)
        for (int32_t k = 0; k < 4; k += 2)
          if (directory(level, k) != 0 && p >= directory(level, k) && p < directory(level, k + 1)) {
            if (level == n + 1) return std::string("   AT-START");
            if (level == n + 2) return std::string("   AT-END");
            std::string name(reinterpret_cast<const char*>(
                                 block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(level)) + levcm::SEGMENT_NAME, 8)),
                             8);
            return name + (k == 0 ? " ON MATCH" : " ON NOMATCH");
          }
      return std::string();
    };
    d.case_name = [] {
      Run& rr = run();
      if (rr.table == 0 || rr.case_no < 1 || rr.case_no > rr.cases) return std::string("NO  CASES   ");
      return std::string(reinterpret_cast<const char*>(
                             ia::ptr(rr.table + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(rr.case_no - 1), 12)),
                         12);
    };
    d.first_element = [](int32_t) {
      int32_t first = 0;
      for (int32_t level = 0; level <= segment_count() + 2; ++level)
        for (int32_t k = 0; k < 4; k += 2)
          if (directory(level, k) > 0 && (first == 0 || directory(level, k) < first)) first = directory(level, k);
      return first;
    };
    d.case_end = [] {
      int32_t end = 0;
      for (int32_t level = 0; level <= segment_count() + 2; ++level)
        for (int32_t k = 1; k < 4; k += 2) end = std::max<int32_t>(end, directory(level, k));
      return end;
    };
    d.frames = [] {
      std::vector<DebugProcedure::Frame> f;
      for (const PerformFrame& frame : run().stack)
        f.push_back({frame.keep_on_goto == 1, frame.case_number, frame.position});
      return f;
    };
    debug_procedure(d);
    const int16_t setup = 0, none = 0, case_number = int16_t(r.case_no);
    const int32_t element = 0;
    int32_t result = 0;
    DBGENT(&setup, &none, nullptr, &case_number, &element, &result);
    static const char kTitle[] = "DEBUG T QUARN MODIFY DEBUGGER: PRE-EXECUTION";
    const int16_t title = int16_t(sizeof kTitle - 1), zero = 0;
    DBGCMD(&title, &zero, reinterpret_cast<const uint8_t*>(kTitle), &result);
    if (result != 0) parms::STOP_RUN.put(1);
  }
  Point p = parms::RESUME_REQUEST.get() == 2
                ? transfer(std::string(reinterpret_cast<const char*>(parms::RESUME_LABEL.ptr()), 12), 0, NEXT_TRANSACTION)
                : NEXT_TRANSACTION;
  for (int steps = 0;; ++steps) {
    if (p == Point(-1)) p = run_main_element();
    if (p == Point(-2)) p = run_action_element();
    switch (p) {
      case NEXT_TRANSACTION: {
        r.child_request = 0;
        r.child_active = 0;
        // A procedure whose lists read no transaction ends after one pass.
        const bool idle = steps > 0 && !r.read_since_pass && !reader_called;
        r.read_since_pass = false;
        reader_called = false;
        if (parms::STOP_RUN.get() != 0 || idle) {
          p = END_OF_RUN;
        } else if (r.table == 0) {
          p = NEW_TRANSACTION;
        } else {
          const int32_t n = r.first && r.at_start ? r.at_start : 1;
          r.first = false;
          p = enter_case(n);
        }
        break;
      }
      case NEW_TRANSACTION:
        r.begun = {statcm::TRANSACTIONS.get(), statcm::ACCEPTED.get(), changes_made(), rejects_said()};
        currnt::ERROR_FLAG.put(0);
        std::memset(present_map(), 0, parms::FIELD_MAP_BYTES);
        currnt::END_OF_INPUT.put(0);
        r.form_shown = false;
        r.screen_counted = false;
        r.screen_end = 0;
        r.form_screens.clear();
        r.back_to_first = false;
        r.reject_mode = 0;
        r.last_validate = 0;
        r.segment = 0;
        r.continued_to = 0;
        r.in_main = true;
        if (r.table == 0) trace_case("");
        p = START_CASE;
        break;
      case START_CASE:
        r.steps.clear();
        r.main_case = r.case_no;
        r.in_main = true;
        r.pos = r.list_start = directory(0, 0);
        r.list_end = directory(0, 1);
        if (r.pos == 0) {
          p = Point(1000);
          break;
        }
        p = Point(-1);
        break;
      case NEXT_MAIN_ELEMENT: {
        if (!r.in_main) {
          p = NEXT_ACTION_ELEMENT;
          break;
        }
        const int32_t len = element_length(word(r.pos));
        r.pos += std::max(len, 1);
        p = r.pos < r.list_end ? Point(-1) : Point(1000);
        break;
      }
      case NEXT_ACTION_ELEMENT: {
        if (r.pos == 0) {
          p = Point(1001);
          break;
        }
        const int32_t len = element_length(word(r.pos));
        r.pos += std::max(len, 1);
        p = r.pos < r.list_end ? Point(-2) : Point(1001);
        break;
      }
      case SEGMENT_SCAN:
        p = segment_scan();
        break;
      case RETRIEVAL_DONE:
      case KEYED_SEARCH_DONE:
        p = retrieval_done();
        break;
      case AT_ENDREPEAT:
        p = repeat_end();
        break;
      case IF_DONE:
      case PUSH_FRAME:
        p = r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
        break;
      case INTERNAL_ERROR:
        internal_error();
        p = END_OF_RUN;
        break;
      case RUN_START:
        p = NEXT_TRANSACTION;
        break;
      case END_OF_RUN:
        break;
      default:
        if (p == Point(1000)) p = end_of_main_list();
        else if (p == Point(1001)) p = end_of_action_list();
        else if (p != Point(-1) && p != Point(-2)) p = INTERNAL_ERROR;
        break;
    }
    if (p == END_OF_RUN) break;
    if (oscom_stop()) {
      // A stop between two transactions leaves every count as it is.
      if (p != NEXT_TRANSACTION) take_back_unfinished();
      break;
    }
  }
  end_run();
  std::memcpy(bins::MEMORY_CONTEXT.ptr(), context, sizeof context);
  g_run = nullptr;
}

// One debugger command: the text after its "DEBUG " goes to the debugger's
// command routine; its answer is the return code (1 = stop the run).
QN_EXPORT void DBGCMD(const int16_t* length, const int16_t* reserved, const uint8_t* text, int32_t* rc) {
  static_cast<void>(reserved);
  *rc = 0;
  constexpr int16_t kWord = 6;  // "DEBUG "
  if (text == nullptr || length == nullptr || *length <= kWord) return;
  const int16_t mode = 1, n = int16_t(*length - kWord), case_number = g_run ? int16_t(g_run->case_no) : int16_t(1);
  const int32_t element = g_run ? g_run->pos : 0;
  DBGENT(&mode, &n, text + kWord, &case_number, &element, rc);
}
