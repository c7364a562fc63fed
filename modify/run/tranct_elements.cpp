// The element interpreter of a MODIFY run: what each of the 83 element
// kinds does in a case's main list and in a segment's action list, from
// one table of kinds (run_element), with the form input the controller
// does around the readers (FREEFORM, PROMPT, FIXFORM, CRTFORM and the
// default reader), REPEAT, IF, NEXT and REPOSITION, the action lists'
// UPDATE, INCLUDE and DELETE, DEACTIVATE and ACTIVATE (CLEAR) and UMF.
#include "tranct_run.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elements.h"
#include "generic_route.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/expressions.h"
#include "qn/format.h"
#include "crtread.h"
#include "readers.h"

namespace qn::modify::tranct {

namespace {

// ---- Expressions -------------------------------------------------------------

// Runs the compiled statements of the handle: 0 held, nonzero failed.
int32_t evaluate(int32_t handle) {
  if (handle == 0) return 0;
  int32_t result = 0;
  XQPOLV(&handle, &result, present_map(), run().data_map);
  recompute_process_map();
  return result;
}
// ---- Form input -------------------------------------------------------------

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
  return r.in_main ? RUN_MAIN_ELEMENT : RUN_ACTION_ELEMENT;
}

void count_reference() {
  filsts::CURRENT_SEGMENT.put(0);
  Run& r = run();
  r.read_since_pass = true;
  if (++r.references >= std::max<int32_t>(parms::CHECKPOINT_INTERVAL.get(), 1)) {
    r.references = 0;
    DBCALL(DB_REFERENCE);
  }
}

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
    return RUN_MAIN_ELEMENT;
  }
  r.in_main = false;
  r.segment = resume;
  r.list_start = p1;
  r.list_end = p2;
  filsts::CURRENT_SEGMENT.put(resume);
  return RUN_ACTION_ELEMENT;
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
  r.reader_called = true;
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

}  // namespace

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
  return r.in_main ? RUN_MAIN_ELEMENT : RUN_ACTION_ELEMENT;  // run the element at pos itself
}

namespace {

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
// ---- The action lists' UPDATE, INCLUDE and DELETE ---------------------------

// The children read with the segment (a NEXT with segment -1 asked for
// them) go first: one that has an instance is updated with the fields the
// element names, one that has none and is given fields is added under
// the segment.  False when one of them refused the transaction (or the
// run ends: END_OF_RUN in `stop`).
bool update_children(std::vector<uint8_t>& map, Point& stop) {
  Run& r = run();
  const int32_t parent = r.segment;
  for (int32_t c : children_of(parent)) {
    if (!segment_has_present(c)) continue;
    if (bit(r.child_found, c)) {
      DbArgs child;
      child.segment = c;
      child.map = map.data();
      child.length = int32_t(map.size());
      DBCALL(DB_UPDATE, child);
      if (parms::STOP_RUN.get() != 0) {
        stop = END_OF_RUN;
        return false;
      }
      r.segment = c;
      const bool done = change_went_through(msgno::UPDATE_NOT_ALLOWED);
      if (done) changed();
      r.segment = parent;
      if (!done) return false;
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
      if (p == END_OF_RUN) {
        stop = END_OF_RUN;
        return false;
      }
      if (!done) return false;
      set(r.child_found, c);
    }
  }
  currnt::STATUS.put(0);
  currnt::ERROR_FLAG.put(0);
  return true;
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
  DbArgs update;
  update.segment = r.segment;
  update.map = map.data();
  update.length = int32_t(map.size());
  if (route::generic()) {
    if (DBCALL(DB_UPDATE, update) != 0) {
      reject(C_DUPL, 0);
      return NEXT_ACTION_ELEMENT;
    }
    changed();
    return NEXT_ACTION_ELEMENT;
  }
  if (r.child_active == r.segment) {
    Point stop = NEXT_ACTION_ELEMENT;
    if (!update_children(map, stop)) return stop;
  }
  DBCALL(DB_UPDATE, update);
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (change_went_through(msgno::UPDATE_NOT_ALLOWED)) changed();
  return NEXT_ACTION_ELEMENT;
}

}  // namespace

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
  DbArgs add;
  add.segment = r.segment;
  add.map = include;
  add.length = length;
  add.values = r.text.data();
  if (const int32_t rc = DBCALL(DB_INCLUDE, add); rc != 0) {
    // A duplicate key is REJECTED_SEGMENT_EXISTS; any other refusal was
    // shown with the database's own text.
    reject(C_DUPL, rc == msgno::REJECTED_SEGMENT_EXISTS ? msgno::REJECTED_SEGMENT_EXISTS : 0);
    return NEXT_ACTION_ELEMENT;
  }
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (!change_went_through(msgno::REJECTED_SEGMENT_EXISTS)) return NEXT_ACTION_ELEMENT;
  changed();
  // A pending child positioning applies to the retrievals that follow.
  if (r.child_request != 0) r.child_request = -1;
  uint8_t* const process = process_map();
  uint8_t* const present = present_map();
  const int32_t first = 1;
  BITOFF(&r.segment, process, &first);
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

namespace {

Point run_delete() {
  Run& r = run();
  if (refuse_route()) return NEXT_ACTION_ELEMENT;
  currnt::STATUS.put(0);
  currnt::ERROR_FLAG.put(0);
  DbArgs gone;
  gone.segment = r.segment;
  if (DBCALL(DB_DELETE, gone) != 0) {
    reject(C_DUPL, 0);
    return NEXT_ACTION_ELEMENT;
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

}  // namespace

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

namespace {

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

// REPOSITION: the segment in word 3 loses its position (and its
// descendants theirs), so that the next NEXT starts again at the head of
// its chain and the automatic path retrieves it again.
void run_reposition() {
  Run& r = run();
  const int32_t s = word(r.pos + 2);
  if (s < 1 || s > segment_count()) return;
  DbArgs reset;
  reset.segment = s;
  reset.option = s + 100;
  DBCALL(DB_NEXT, reset);
  r.next_segment = s;
}

// A UMF statement (SQL, SQLDBC, DO.): word 3 is the interface code, word
// 4 the text position (above 80: 100 more, and the text flag is set);
// the statement's 80 characters follow from word 5.  False when the run
// is to end.
bool run_umf() {
  Run& r = run();
  if (r.reject_mode == 0) r.action_taken = true;
  const int32_t interface = word(r.pos + 2);
  int32_t position = word(r.pos + 3), flag = 0;
  if (position > 80) {
    position -= 100;
    flag = 1;
  }
  const farptr text = mem::add(block_far(Blk::ADREC), 2 * int64_t(r.index + r.pos + 3));
  int32_t rc = 0;
  UMFCAL(&interface, &flag, &position, &text, &rc);
  return rc == 0;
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

// ---- One element ------------------------------------------------------------------

Point run_next(Point after);

// An element kind's behaviour in one of the two places it can run: the
// kind, and the point the walk goes on at when the element neither
// transfers control, rejects nor ends the run (NEXT MAIN ELEMENT in a
// main list, NEXT ACTION ELEMENT in an action list).
using Behaviour = Point (*)(int32_t kind, Point go_on);

bool in_main_list(Point go_on) { return go_on == NEXT_MAIN_ELEMENT; }

// A PERFORM of the label in words 3-8: the statement PERFORM ("%" in the
// low byte of word 9) keeps its frame across a GOTO, a GOSUB does not.
Point perform_label(Point go_on) {
  Run& r = run();
  return transfer(label_at(r.pos + 2), (word(r.pos + 8) & 0xFF) == '%' ? 1 : 2, go_on);
}

// COMPUTE in a main list: the result is not tested.
Point compute(int32_t, Point go_on) {
  Run& r = run();
  evaluate(long_at(r.pos + 2));
  return parms::STOP_RUN.get() != 0 ? END_OF_RUN : go_on;
}

// COMPUTE in an action list: an evaluation that fails rejects the
// transaction as INVALID.
Point compute_tested(int32_t, Point go_on) {
  Run& r = run();
  const int32_t failed = evaluate(long_at(r.pos + 2));
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (failed) reject(C_INVALID, msgno::REJECTED_INVALID_VALUE);
  return go_on;
}

// VALIDATE: the last VALIDATE becomes this one; a test that fails rejects
// the transaction as INVALID.  ON NOMATCH VALIDATE is an action taken.
Point validate(int32_t kind, Point go_on) {
  Run& r = run();
  if (kind == K_VALIDATE_NOMATCH) r.action_taken = true;
  r.reject_mode = 0;
  r.last_validate = long_at(r.pos + 2);
  const int32_t failed = evaluate(r.last_validate);
  if (parms::STOP_RUN.get() != 0) return END_OF_RUN;
  if (failed) reject(C_INVALID, msgno::REJECTED_INVALID_VALUE);
  return go_on;
}

// VALID TYPE and INVALID TYPE (only in reject mode): the TYPE when words
// 7-8 name the last VALIDATE.  In an action list INVALID TYPE is an
// action taken.
Point valid_type(int32_t kind, Point go_on) {
  Run& r = run();
  if (kind == K_INVALID_TYPE && r.reject_mode == 0) return go_on;
  if (kind == K_INVALID_TYPE && !in_main_list(go_on)) r.action_taken = true;
  if (long_at(r.pos + 6) == r.last_validate) type_element(r.pos, word(r.pos + 8));
  return go_on;
}

Point type_statement(int32_t, Point go_on) {
  Run& r = run();
  type_element(r.pos, word(r.pos + 6));
  return go_on;
}

// PROMPT, FREEFORM, FIXFORM and the default reader of a main list.
Point main_form(int32_t kind, Point) { return form_input(kind); }

// CRTFORM in a main list: nothing in reject mode.
Point main_screen(int32_t, Point go_on) {
  if (run().reject_mode != 0) return go_on;
  return screen_input();
}

Point action_screen(int32_t, Point) { return screen_input(); }

// ON MATCH and ON NOMATCH FIXFORM: a form met after another in this
// transaction is deferred; else it reads more of the transaction.
Point action_fixform(int32_t, Point go_on) {
  Run& r = run();
  if (r.form_shown) {
    put_off_form(r.segment);
    return go_on;
  }
  crtstr::CURRENT_FORM.put(word(r.pos + 2));
  r.form_shown = true;
  r.action_taken = true;
  return fixform_input(true);
}

// GOTO the label in words 3-8; nothing after a failed VALIDATE.
Point go_to(int32_t, Point go_on) {
  Run& r = run();
  if (r.reject_mode == 2) return go_on;
  return transfer(label_at(r.pos + 2), 0, go_on);
}

Point main_if(int32_t, Point go_on) { return run_if(go_on); }

// IF in an action list: nothing after a failed VALIDATE.
Point action_if(int32_t, Point go_on) {
  if (run().reject_mode == 2) return go_on;
  return run_if(go_on);
}

// INVALID GOTO: in reject mode, when words 9-10 name the last VALIDATE.
Point invalid_goto(int32_t, Point go_on) {
  Run& r = run();
  if (r.reject_mode != 0 && long_at(r.pos + 8) == r.last_validate) return transfer(label_at(r.pos + 2), 0, go_on);
  return go_on;
}

// SKIP SEG 0: the list ends at once.
Point skip_list(int32_t, Point go_on) {
  Run& r = run();
  r.pos = r.list_end;
  return go_on;
}

Point next(int32_t, Point go_on) { return run_next(go_on); }

// A NEXT below a matched parent in a main list: the parent is retrieved
// by the automatic path first, so the step waits for the end of its list.
Point step_below(int32_t kind, Point go_on) {
  Run& r = run();
  const int32_t parent = word(r.pos + 1), target = word(r.pos + 2);
  if (target == -1) {
    // A step without key fields: the segment in word 2 is read with its
    // children when the automatic path reaches it.
    r.child_request = parent >= 1 && parent <= segment_count() ? parent : -1;
    return go_on;
  }
  const int32_t t = target >= 200 ? target - 200 : target;
  if (parent >= 1 && parent <= segment_count() && t >= 1 && t <= segment_count()) r.steps.push_back({kind, parent, target});
  return go_on;
}

Point reposition(int32_t, Point go_on) {
  run_reposition();
  return go_on;
}

Point repeat(int32_t, Point) { return repeat_start(); }
Point endrepeat(int32_t, Point) { return AT_ENDREPEAT; }
Point gosub(int32_t, Point go_on) { return perform_label(go_on); }

// VALID PERFORM and INVALID PERFORM (only in reject mode): the PERFORM
// when words 10-11 name the last VALIDATE.
Point valid_perform(int32_t kind, Point go_on) {
  Run& r = run();
  if (kind == K_INVALID_PERFORM && r.reject_mode == 0) return go_on;
  if (long_at(r.pos + 9) == r.last_validate) return perform_label(go_on);
  return go_on;
}

// DO. is not carried out: the run ends.
Point do_statement(int32_t, Point) {
  show(msgno::DO_NOT_SUPPORTED);
  return END_OF_RUN;
}

Point hold(int32_t kind, Point) { return run_hold(kind); }
Point sorthold(int32_t, Point) { return run_sorthold(); }
Point clear_fields(int32_t, Point) { return run_clear(); }
Point umf(int32_t, Point go_on) { return run_umf() ? go_on : END_OF_RUN; }

// ON MATCH REJECT: a duplicate.
Point reject_match(int32_t, Point go_on) {
  Run& r = run();
  if (!r.stack.empty() && r.stack.back().keep_on_goto == 1) r.stack.clear();
  reject(C_DUPL, msgno::REJECTED_DUPLICATE);
  return go_on;
}

// ON NOMATCH REJECT: no match; past the end of the chain a NEXT went
// along, the end of the data (the transaction did nothing).
Point reject_nomatch(int32_t, Point go_on) {
  Run& r = run();
  if (r.segment == r.next_segment && r.next_segment != 0 && r.next_ends_run) return end_of_chain();
  if (!r.stack.empty() && r.stack.back().keep_on_goto == 1) r.stack.clear();
  reject(C_NOMATCH, msgno::REJECTED_NO_MATCH);
  return go_on;
}

Point update(int32_t, Point) { return run_update(); }
Point delete_instance(int32_t, Point) { return run_delete(); }
Point include(int32_t, Point) { return run_include(); }

// CONTINUE TO: the path goes on at the segment named, whatever the
// transaction gives for it.
Point continue_to(int32_t, Point go_on) {
  Run& r = run();
  const int32_t first = 1, count = r.segment;
  BITOFF(&count, process_map(), &first);
  if (r.reject_mode != 0) return go_on;
  const int32_t target = word(r.pos + 2);
  if (target < 1 || target > segment_count()) return go_on;
  crtstr::CURRENT_FORM.put(1);
  set(process_map(), target);
  r.continued_to = target;
  r.scan_from = target;
  return SEGMENT_SCAN;
}

// The table of kinds: what each kind does in a main list and in an action
// list; a kind without a behaviour in the place it stands is stepped over
// there (the MATCH steps, the reserved kinds and the statements this run
// time does not carry out among them).
struct KindBehaviour {
  Behaviour main = nullptr, action = nullptr;
};

std::array<KindBehaviour, kKindCount + 1> kind_table() {
  std::array<KindBehaviour, kKindCount + 1> k{};
  auto both = [&k](std::initializer_list<int> kinds, Behaviour b) {
    for (int n : kinds) k[size_t(n)].main = k[size_t(n)].action = b;
  };
  auto main = [&k](std::initializer_list<int> kinds, Behaviour b) {
    for (int n : kinds) k[size_t(n)].main = b;
  };
  auto action = [&k](std::initializer_list<int> kinds, Behaviour b) {
    for (int n : kinds) k[size_t(n)].action = b;
  };
  action({K_REJECT_MATCH}, reject_match);
  action({K_UPDATE}, update);
  action({K_DELETE}, delete_instance);
  action({K_COMPUTE_MATCH, K_COMPUTE_NOMATCH}, compute_tested);
  action({K_INCLUDE_MATCH, K_INCLUDE_NOMATCH}, include);
  action({K_VALIDATE_MATCH, K_VALIDATE_NOMATCH}, validate);
  action({K_CRTFORM_MATCH, K_CRTFORM_NOMATCH}, action_screen);
  action({K_TYPE_MATCH, K_TYPE_NOMATCH}, type_statement);
  action({K_REJECT_NOMATCH}, reject_nomatch);
  main({K_COMPUTE}, compute);
  main({K_VALIDATE}, validate);
  both({K_VALID_TYPE, K_INVALID_TYPE}, valid_type);
  main({K_PROMPT, K_FREEFORM, K_FIXFORM, K_NO_FORM}, main_form);
  main({K_CRTFORM}, main_screen);
  main({K_TYPE}, type_statement);
  action({K_CONTINUE_TO}, continue_to);
  action({K_FIXFORM_MATCH, K_FIXFORM_NOMATCH}, action_fixform);
  main({K_GOTO}, go_to);
  action({K_GOTO_MATCH, K_GOTO_NOMATCH}, go_to);
  main({K_IF}, main_if);
  action({K_IF_MATCH, K_IF_NOMATCH}, action_if);
  both({K_SKIP_SEG0}, skip_list);
  main({K_STEP}, next);
  main({K_STEP_MATCH, K_STEP_NOMATCH}, step_below);
  action({K_STEP_MATCH, K_STEP_NOMATCH}, next);
  both({K_INVALID_GOTO}, invalid_goto);
  action({K_REPEAT_MATCH, K_REPEAT_NOMATCH}, repeat);
  action({47, 48, 51, 54, 55, 58}, hold);  // INIT-HOLD, HOLD, GETHOLD
  action({49, 56}, endrepeat);
  action({50, 57}, gosub);
  action({K_CLEAR_MATCH, K_CLEAR_NOMATCH}, clear_fields);
  main({K_REPEAT}, repeat);
  main({61, 62, 65}, hold);  // INIT-HOLD, HOLD, GETHOLD
  main({63}, endrepeat);
  main({64}, gosub);
  main({K_CLEAR}, clear_fields);
  main({67}, reposition);
  action({68, 69}, reposition);
  main({K_UMF}, umf);
  action({K_UMF + 1, K_UMF + 2}, umf);
  main({73}, do_statement);
  action({74, 75}, do_statement);
  both({K_VALID_PERFORM, K_INVALID_PERFORM}, valid_perform);
  main({K_SORTHOLD}, sorthold);
  action({79, 80}, sorthold);
  return k;
}

const std::array<KindBehaviour, kKindCount + 1> kKinds = kind_table();

}  // namespace

// The element at the position: stepped over while the transaction is
// being rejected unless the skip table runs it; in an action list, an
// element the action table marks is an action taken.  The break key and
// the debugger look at every element before it runs.
Point run_element(bool main) {
  Run& r = run();
  const int32_t kind = word(r.pos);
  const Point go_on = main ? NEXT_MAIN_ELEMENT : NEXT_ACTION_ELEMENT;
  r.kind = kind;
  if (main && r.case_no == 1) r.stack.clear();
  if (r.reject_mode != 0 && !runs_while_rejecting(kind)) return go_on;
  if (!main && r.reject_mode == 0 && counts_as_action(kind)) r.action_taken = true;
  if (break_and_debug_hooks(true)) return END_OF_RUN;
  if (kind < 1 || kind > kKindCount) return INTERNAL_ERROR;
  const KindBehaviour& k = kKinds[size_t(kind)];
  const Behaviour b = main ? k.main : k.action;
  return b != nullptr ? b(kind, go_on) : go_on;
}

// ---- NEXT ----------------------------------------------------------------------------

namespace {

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

}  // namespace

// The NEXT of segment s (s + 200: its values are not copied into the
// transaction).
Point run_step_target(int32_t target, Point after) {
  Run& r = run();
  const bool copy = target < 200;
  const int32_t s = copy ? target : target - 200;
  if (s < 1 || s > segment_count()) return after;
  r.next_segment = s;
  r.segment = s;
  DbArgs next;
  next.segment = s;
  DBCALL(DB_NEXT, next);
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

}  // namespace qn::modify::tranct
