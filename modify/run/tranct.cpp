// TRANCT, the transaction controller of a MODIFY run: the set-up of the
// run, the transaction cycle (one loop over the continuation points),
// the entry of cases and the transfers of control (GOTO, PERFORM, the
// special labels), accept and reject processing, the automatic path that
// retrieves the segments a transaction reaches, the break-key and
// debugger hooks, and the end of the run.  What each element does is the
// element interpreter's (tranct_elements.cpp); the database is reached
// through DBCALL (dbcall.cpp).
#include "tranct_run.h"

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
#include "qn/blocks/filsts.h"
#include "qn/blocks/flycm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/console.h"
#include "qn/field_names.h"
#include "qn/commov.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/session.h"
#include "qn/share_input.h"
#include "qn/share_module.h"
#include "qn/terminal.h"
#include "crtread.h"
#include "debugger.h"
#include "readers.h"

namespace qn::modify::tranct {

namespace {
// The run under way, and the deepest its PERFORM stack grew.
Run* g_run = nullptr;
int32_t g_capacity = 0;
}  // namespace

Run& run() { return *g_run; }
bool running() { return g_run != nullptr; }

// ---- Helpers shared by the parts of the controller --------------------------

namespace {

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

}  // namespace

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
  std::memcpy(map, run().case_mask, parms::SEGMENT_MAP_BYTES);
  SEGAND(map, run().data_map);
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
// ---- Rejects ---------------------------------------------------------------

// listed: the record layer has listed the transaction already (a duplicate
// INREC refused), so it is not listed again.
void reject(int32_t category, int32_t message, bool listed) {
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
    DbArgs at;
    at.segment = r.segment;
    if (category == C_NOMATCH || category == C_INVALID) DBCALL(DB_MARK_NOMATCH, at);
    else if (r.segment < segment_count()) DBCALL(DB_MARK_DUPLICATE, at);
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
    DBCALL(DB_COMMIT);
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
// ---- The case logic ----------------------------------------------------------

// Directory word of level L (from 41 + 4L).
int16_t directory(int32_t level, int32_t k) { return word(41 + 4 * level + k); }

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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
// ---- Child positioning and the saved copy -----------------------------------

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
    DbArgs child;
    child.segment = c;
    DBCALL(DB_NEXT, child);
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
// The end of the chain a NEXT went along ends the run; the transaction
// that found nothing more did nothing and is not counted as accepted.
Point end_of_chain() {
  Run& r = run();
  r.reject_mode = 1;
  if (!r.in_main && statcm::ACCEPTED.get() > 0) statcm::ACCEPTED.put(statcm::ACCEPTED.get() - 1);
  return END_OF_RUN;
}
// ---- The forms module, the break key and the debugger -----------------------

namespace {

// The forms module's operation 4 for a handle (when QNSTUB is there).
void forms_operation_4(int32_t handle) {
  using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
  static IntelmFn* const intelm = host::bind<IntelmFn>("INTELM", "QNSTUB");
  if (intelm == nullptr) return;
  int32_t result = 0;
  const int32_t operation = 4;
  intelm(&result, &handle, &operation);
}

}  // namespace

// The forms module, when active, is told before each form and output.
void tell_forms_module() {
  if (crtstr::FORMS_ACTIVE.get() != 0) forms_operation_4(crtstr::FORMS_ACTIVE.get());
}

namespace {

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

}  // namespace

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
// ---- The automatic path -----------------------------------------------------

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

namespace {

// Segment a is s or one of its ancestors.
bool on_the_way_to(int32_t a, int32_t s) {
  for (int32_t k = s, guard = 0; k >= 1 && k <= segment_count() && guard <= segment_count(); ++guard) {
    if (k == a) return true;
    k = levcm::PARENT.at(uint32_t(k)).get();
  }
  return false;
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

}  // namespace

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

namespace {

Point segment_scan() {
  Run& r = run();
  const int32_t n = segment_count();
  for (int32_t i = std::max(r.scan_from, 1); i <= n; ++i) {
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
      DbArgs search;
      search.segment = s;
      search.keep = &r.keep_descendants;
      DBCALL(DB_KEYED_SEARCH, search);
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
    DbArgs segment;
    segment.segment = i;
    segment.keep = &r.keep_descendants;
    DBCALL(DB_MATCH, segment);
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
    DBCALL(DB_CHECK);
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
  return RUN_ACTION_ELEMENT;
}

// ---- The ends of the lists and of the run -----------------------------------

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
      DbArgs ancestor;
      ancestor.segment = a;
      DBCALL(DB_NEXT, ancestor);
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
  const int32_t first = 1;
  BITOFF(&i, process_map(), &first);
  crtstr::CURRENT_FORM.put(1);
  // The child positioning ends with the list it served.
  if (r.child_request == -1 || r.child_request == i) r.child_request = 0;
  if (r.child_active == i) r.child_active = 0;
  bool more = false;
  for (int32_t k = i + 1; r.reject_mode == 0 && k <= n; ++k)
    if (bit(process_map(), k) || (segment_has_present(k) && bit(r.case_mask, k))) more = true;
  if (more) {
    r.scan_from = i + 1;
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
      return RUN_MAIN_ELEMENT;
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
  r.scan_from = 1;
  return SEGMENT_SCAN;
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

// The TYPE elements of the list at directory level L (AT START, AT END).
void type_list(int32_t level) {
  const int32_t first = directory(level, 0), last = directory(level, 1);
  for (int32_t p = first; first != 0 && p < last;) {
    const int16_t k = word(p);
    const int32_t len = element_length(k);
    if (len <= 0) break;
    if (k == K_TYPE) type_element(p, word(p + 6));
    p += len;
  }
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
  if (r.index != 0 || r.table == 0) {
    enter_record(r.table ? 1 : 0);
    type_list(segment_count() + 2);
  }
  DBCALL(DB_CLOSE);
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

// ---- The start of the run ------------------------------------------------------

// Steps 1-4 of the start: the counters, the start line, the work areas
// (ADREC and ROWCM in the caller's work area or at the start of CORE),
// the paged holds and a form control list outside CTLSTR.
void set_up_work_areas() {
  Run& r = run();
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
}

// Steps 6-12: the trace's first line, the reset, the PERFORM stack, the
// IF target field, the case table and its AT START case, and the
// always-retrieve map.
void reset_run() {
  Run& r = run();
  trace_record("**** START OF TRACE ****");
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
}

// Step 16: the work records, the saved transaction copy and the text
// buffer.
void allocate_copies() {
  Run& r = run();
  r.reader_called = false;
  // The work records start empty, unless the call resumes a run that
  // stands inside a transaction.
  if (parms::RESUME_REQUEST.get() != 2) clear_work_records();
  r.keys_known.assign(parms::FIELD_MAP_BYTES, 0);
  const int32_t fields = recdes::FIELD_COUNT.get();
  int32_t length = 8;
  for (int32_t f = 1; f <= fields; ++f)
    length = std::max<int32_t>(length, field_word(f, recdes::DESCRIPTOR_POSITION) + field_word(f, recdes::DESCRIPTOR_LENGTH) + 8);
  r.saved.assign(size_t(length), 0);
  std::memcpy(r.saved.data(), linrec::LOAD_AREA.ptr(), std::min<size_t>(size_t(length), linrec::LOAD_AREA.len));
  r.text.assign(size_t(kTextRoom + 400), ' ');
}

// The forms of the run: the first is current, and the CRTFORM screens are
// laid out once: one in error ends the run before any is read.
void lay_out_screens() {
  // With screen input the first header word takes the number of forms
  // the procedure compiled (the layout below puts its screen count there);
  // the current form is the first.
  if (recdes::SOURCE_MODE.get() == 4) crtstr::CASE_FIRST_WORD.put(crtstr::INPUT_FORMS.get());
  crtstr::CURRENT_FORM.put(1);
  currnt::ERROR_FLAG.put(0);
  const int32_t limit_1 = parms::SCREEN_LIMIT_1.get(), limit_2 = parms::SCREEN_LIMIT_2.get();
  if (headcm::SCREEN_LINES.get() > 0 || recdes::SOURCE_MODE.get() == 4) CRTMEM(&limit_1, &limit_2);
  if (currnt::ERROR_FLAG.get() != 0) parms::STOP_RUN.put(1);
  currnt::ERROR_FLAG.put(0);
}

// DEBUG: the debugger is told how to read the procedure, set up, and
// stops before the first element.
void set_up_debugger() {
  DebugProcedure d;
  d.has_cases = run().table != 0;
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
    for (const PerformFrame& frame : run().stack) f.push_back({frame.keep_on_goto == 1, frame.case_number, frame.position});
    return f;
  };
  debug_procedure(d);
  const int16_t setup = 0, none = 0, case_number = int16_t(run().case_no);
  const int32_t element = 0;
  int32_t result = 0;
  DBGENT(&setup, &none, nullptr, &case_number, &element, &result);
  static const char kTitle[] = "DEBUG T QUARN MODIFY DEBUGGER: PRE-EXECUTION";
  const int16_t title = int16_t(sizeof kTitle - 1), zero = 0;
  DBGCMD(&title, &zero, reinterpret_cast<const uint8_t*>(kTitle), &result);
  if (result != 0) parms::STOP_RUN.put(1);
}

// ---- The transaction cycle ------------------------------------------------------

// NEXT TRANSACTION: the run ends (a stop, or a procedure whose lists read
// no transaction, after one pass), or the next transaction begins with
// its first case (the AT START case for the first one).
Point next_transaction(int steps) {
  Run& r = run();
  r.child_request = 0;
  r.child_active = 0;
  const bool idle = steps > 0 && !r.read_since_pass && !r.reader_called;
  r.read_since_pass = false;
  r.reader_called = false;
  if (parms::STOP_RUN.get() != 0 || idle) return END_OF_RUN;
  if (r.table == 0) return NEW_TRANSACTION;
  const int32_t n = r.first && r.at_start ? r.at_start : 1;
  r.first = false;
  return enter_case(n);
}

// NEW TRANSACTION: the transaction's state starts afresh.
Point new_transaction() {
  Run& r = run();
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
  return START_CASE;
}

// START CASE: the current case's main list from its first element.
Point start_case() {
  Run& r = run();
  r.steps.clear();
  r.main_case = r.case_no;
  r.in_main = true;
  r.pos = r.list_start = directory(0, 0);
  r.list_end = directory(0, 1);
  return r.pos == 0 ? END_OF_MAIN_LIST : RUN_MAIN_ELEMENT;
}

// The step past the element at the position, to the next one of the
// running list or to the list's end.
Point next_element(bool main) {
  Run& r = run();
  if (!main && r.pos == 0) return END_OF_ACTION_LIST;
  r.pos += std::max(element_length(word(r.pos)), 1);
  if (main) return r.pos < r.list_end ? RUN_MAIN_ELEMENT : END_OF_MAIN_LIST;
  return r.pos < r.list_end ? RUN_ACTION_ELEMENT : END_OF_ACTION_LIST;
}

// One continuation point: where the run goes on after it.
Point step(Point p, int steps) {
  Run& r = run();
  switch (p) {
    case RUN_MAIN_ELEMENT: return run_element(true);
    case RUN_ACTION_ELEMENT: return run_element(false);
    case NEXT_TRANSACTION: return next_transaction(steps);
    case NEW_TRANSACTION: return new_transaction();
    case START_CASE: return start_case();
    case NEXT_MAIN_ELEMENT: return r.in_main ? next_element(true) : NEXT_ACTION_ELEMENT;
    case NEXT_ACTION_ELEMENT: return next_element(false);
    case SEGMENT_SCAN: return segment_scan();
    case RETRIEVAL_DONE:
    case KEYED_SEARCH_DONE: return retrieval_done();
    case AT_ENDREPEAT: return repeat_end();
    case IF_DONE:
    case PUSH_FRAME: return r.in_main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
    case INTERNAL_ERROR:
      internal_error();
      return END_OF_RUN;
    case RUN_START: return NEXT_TRANSACTION;
    case END_OF_RUN: return END_OF_RUN;
    case END_OF_MAIN_LIST: return end_of_main_list();
    case END_OF_ACTION_LIST: return end_of_action_list();
  }
  return INTERNAL_ERROR;
}

// The transaction cycle from point p until the run ends.
void run_cycle(Point p) {
  for (int steps = 0;; ++steps) {
    if (p == RUN_MAIN_ELEMENT) p = run_element(true);
    if (p == RUN_ACTION_ELEMENT) p = run_element(false);
    if (p != RUN_MAIN_ELEMENT && p != RUN_ACTION_ELEMENT) p = step(p, steps);
    if (p == END_OF_RUN) break;
    if (oscom_stop()) {
      // A stop between two transactions leaves every count as it is.
      if (p != NEXT_TRANSACTION) take_back_unfinished();
      break;
    }
  }
}

// The whole run, from its start to its end.
void run_procedure() {
  Run state;
  g_run = &state;
  g_capacity = 0;
  reset_readers();
  // The memory context of the procedure is kept across the run.
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  set_up_work_areas();
  reset_run();
  // The open: a file the run cannot have ends it before it reads a
  // transaction.
  DBCALL(DB_OPEN);
  allocate_copies();
  // AT START: its TYPE elements.
  type_list(segment_count() + 1);
  lay_out_screens();
  if (crtstr::SOURCE_MAP_SWITCH.get() != 0) set_up_debugger();
  run_cycle(parms::RESUME_REQUEST.get() == 2
                ? transfer(std::string(reinterpret_cast<const char*>(parms::RESUME_LABEL.ptr()), 12), 0, NEXT_TRANSACTION)
                : NEXT_TRANSACTION);
  end_run();
  std::memcpy(bins::MEMORY_CONTEXT.ptr(), context, sizeof context);
  g_run = nullptr;
}

}  // namespace

}  // namespace qn::modify::tranct

int32_t qn::modify::perform_capacity() { return tranct::g_capacity; }

QN_EXPORT void TRANCT() {
  // The end of input and the end signals end the run's data, not the run.
  qn::console::DataRun data_run;
  qn::modify::tranct::run_procedure();
}

// One debugger command: the text after its "DEBUG " goes to the debugger's
// command routine; its answer is the return code (1 = stop the run).
QN_EXPORT void DBGCMD(const int16_t* length, const int16_t* reserved, const uint8_t* text, int32_t* rc) {
  using qn::modify::tranct::run;
  using qn::modify::tranct::running;
  static_cast<void>(reserved);
  *rc = 0;
  constexpr int16_t kWord = 6;  // "DEBUG "
  if (text == nullptr || length == nullptr || *length <= kWord) return;
  const int16_t mode = 1, n = int16_t(*length - kWord), case_number = running() ? int16_t(run().case_no) : int16_t(1);
  const int32_t element = running() ? run().pos : 0;
  DBGENT(&mode, &n, text + kWord, &case_number, &element, rc);
}
