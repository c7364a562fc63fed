#include "statement_reader.h"

#include <algorithm>
#include <cstring>

#include "case_compile.h"
#include "echo.h"
#include "elements.h"
#include "qn/chain.h"
#include "qn/iaddr.h"
#include "keywords.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/core_memory.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/flycm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/field_names.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/primitives.h"
#include "qn/recio.h"
#include "qn/qualified_names.h"
#include "qn/scanner.h"
#include "qn/terminal.h"

namespace qn::modify {

namespace {

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The leading part of a number word as a 32-bit integer; false when the
// word is not a whole number.
bool whole_number(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  int16_t len = int16_t(text.size()), kind = 1, rc = 1, decimals = 0;
  int32_t unused = 0;
  CHARCV(&len, reinterpret_cast<const uint8_t*>(text.data()), &value, &kind, &rc, &unused, &decimals);
  return rc == 0;
}

constexpr int32_t kDefaultStop = 110000000;
// GTEST's 8-byte map of the MATCH key fields.
constexpr uint32_t kGtestKeyMap = 144;
constexpr int32_t kDefaultCheckpoint = 1000;
// The type code of D, E and P fields (doubles).
constexpr int16_t kDoubleType = 3;
// Segment type of a unique segment (one instance at most under its parent).
constexpr int16_t kUniqueSegment = 3;
// Positions in a case-table entry after the 12-character name.
constexpr uint32_t kCaseRecordAt = 12;
constexpr uint32_t kCaseLevelAt = 16;
constexpr uint32_t kCaseSegmentsAt = 20;

}  // namespace

StatementReader::StatementReader() = default;

// ---- The scanner ---------------------------------------------------------

bool StatementReader::read_word() {
  if (ended_) return false;
  PCNEXT();
  ended_ = currnt::LINE_STATUS.get() > 0;
  return !ended_;
}

std::string StatementReader::word() const {
  int32_t n = currnt::WORD_LENGTH.get();
  if (n < 0) n = 0;
  if (n > int32_t(currnt::CURRENT_WORD.len)) n = int32_t(currnt::CURRENT_WORD.len);
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

const uint8_t* StatementReader::padded_word() const { return currnt::CURRENT_WORD.ptr(); }

bool StatementReader::word_is_statement() const {
  return currnt::WORD_LENGTH.get() > 0 && lookup(kStatements, padded_word()) > 0;
}

// A field name the description does not hold: 406, then 432 through the
// repair path.
bool StatementReader::unknown_field() {
  int32_t n = msgno::INVALID_FIELD_NAME;
  ERRMSG(&n);
  return syntax_error(msgno::FIELD_NOT_IN_FILE);
}

bool StatementReader::syntax_error(int32_t message) {
  currnt::MESSAGE_NUMBER.put(message);
  REPAIR(&message);
  // An END, RUN or QUIT reply, a flushed procedure or a reply that could
  // not be read ends the parse; any other reply is read in the word's place.
  if (currnt::LINE_STATUS.get() > 0 || currnt::ERROR_FLAG.get() != 0) {
    fail();
    return false;
  }
  return true;
}

void StatementReader::direct_failure(int32_t message) {
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
  fail();
}

void StatementReader::fail() { failed_ = true; }

// ---- Start-up ------------------------------------------------------------

void StatementReader::start_up() {
  currnt::ERROR_FLAG.put(0);
  std::memset(crtstr::CASE_WORK_AREA.ptr(), 0, crtstr::CASE_WORK_AREA.len);
  std::memset(block_ptr(Blk::CTLSTR, 0, 4040), 0, 4040);
  gtest::NEXT_TEST_ENTRY.put(1);
  // MATCH sets its key fields' bits in the key map; it starts all ones.
  std::memset(block_ptr(Blk::GTEST, kGtestKeyMap, 8), 0xFF, 8);
  std::memset(parms::ACTION_SEGMENTS.ptr(), 0, parms::ACTION_SEGMENTS.len);
  parms::START_TRANSACTION.put(0);
  parms::TRANSACTION_LIMIT.put(kDefaultStop);
  parms::CHECKPOINT_INTERVAL.put(kDefaultCheckpoint);
  parms::CHECKPOINT_SET.put(0);
  parms::MAIN_VALIDATE.put(0);
  parms::MAIN_COMPUTE.put(0);
  for (uint32_t k = 1; k <= logmsg::EVENT_COUNT; ++k) {
    uint8_t* entry = logmsg::event(k).ptr();
    st<int16_t>(entry, 0);
    logmsg::MESSAGE_SWITCH.at(k).put(1);
  }
  std::memcpy(recdes::SUFFIX.ptr(), "    ", 4);
  enter_system_field();
  refused_at_start_ = term::refused_lines();
  recdes::SOURCE_MODE.put(3);
  crtstr::TRACE_SWITCH.put(0);
  crtstr::SOURCE_MAP_SWITCH.put(0);
  // The hold words and slots start empty.
  std::memset(crtstr::HOLD_AREA.ptr(), 0, crtstr::HOLD_AREA.len);
  crtstr::HOLD_SLOTS_CLEARED.put(8);

  work_ = CaseWork();
  work_.start_case();
  work_.write_no_form_slot();
  // The form control list's first ten words.
  const int16_t control[10] = {1, 0, 1, 7, 1, 0, 0, 0, 6, 11};
  for (uint32_t k = 0; k < 10; ++k) st<int16_t>(block_ptr(Blk::CTLSTR, 2 * k, 2), control[k]);
}

// QRCURRENT (I4), the number of the current transaction, is added to the
// description once.
void StatementReader::enter_system_field() {
  const std::string padded_name = pad(std::string(kCurrentField), 12);
  const uint8_t* name = reinterpret_cast<const uint8_t*>(padded_name.data());
  const int32_t direction = 1, first = 1, count = recdes::FIELD_COUNT.get();
  if (count > 0 && RLKP12(&direction, &first, &count, name) > 0) return;
  const int32_t segment = 0;
  const uint8_t flag = 0;
  SETFLD(name, reinterpret_cast<const uint8_t*>("I4      "), &segment, &flag);
  if (currnt::ERROR_FLAG.get() == 0) recdes::ADDED_FIELDS.put(recdes::ADDED_FIELDS.get() + 1);
  currnt::ERROR_FLAG.put(0);
}

// ---- The parse loop ------------------------------------------------------

bool StatementReader::run() {
  start_up();
  bool pending = false;
  for (;;) {
    if (failed_) break;
    currnt::ERROR_FLAG.put(0);
    if (!work_.room_for_statement(repeat_state_ != 0)) {
      report_work_area_full(case_open_ && !cases_.empty() ? cases_.back().c_str() : nullptr);
      fail();
      break;
    }
    if (ended_ || (!pending && !read_word())) {
      if (!end_of_procedure()) fail();
      break;
    }
    pending = false;
    currnt::MESSAGE_NUMBER.put(msgno::UNRECOGNIZED_STATEMENT);
    if (word() == "*") {
      // A comment: the rest of the line goes with it.
      currnt::CHARS_LEFT_32.put(0);
      continue;
    }
    int number = lookup(kStatements, padded_word());
    if (number == 0) {
      if (syntax_error(msgno::UNRECOGNIZED_STATEMENT)) continue;
      break;
    }
    if (number != ST_CASE && number != ST_ENDCASE && number != ST_ECHO && number != ST_TRACE && number != ST_DEBUG)
      executable_ = true;
    ++statements_;
    note_statement_line();
    const int slot = work_.header_size() + 1;
    const int16_t slot_before = work_.word(slot);
    Step step = statement(number);
    if (slot_before == K_NO_FORM && work_.word(slot) != K_NO_FORM && work_.word(slot) != K_NULL_FORM &&
        !statement_lines_.empty())
      statement_lines_.emplace_back(slot, statement_lines_.back().second);  // the form took the reserved slot
    if (step == Step::Fail) fail();
    pending = step == Step::Pending;
  }
  if (failed_) {
    release_after_failure();
    currnt::ERROR_FLAG.put(1);
    if (currnt::LINE_STATUS.get() <= 2 && !echo_only_) {
      int32_t n = msgno::MODIFY_NOT_RUN;
      ERRMSG(&n);
    }
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  return true;
}

StatementReader::Step StatementReader::statement(int number) {
  switch (number) {
    case ST_CASE:
      return case_statement();
    case ST_ENDCASE:
      return endcase_statement();
    case ST_GOTO:
      return goto_statement();
    case ST_MATCH:
    case ST_NEXT:
    case ST_NEXT_DOT:
      return match_statement(number);
    case ST_ON:
      return on_statement();
    case ST_DELETE:
      return delete_include(false);
    case ST_INCLUDE:
      return delete_include(true);
    case ST_START:
      return start_stop(true);
    case ST_STOP:
      return start_stop(false);
    case ST_CHECK:
      return check_statement();
    case ST_LOG:
      return log_statement();
    case ST_TRACE:
      return trace_statement();
    case ST_ECHO:
      if (!define_listing()) return Step::Fail;
      echo_ = true;
      return Step::Next;
    case ST_DEBUG:
      if (bins::COMPILE_STATE.get() == 0) {
        crtstr::SOURCE_MAP_SWITCH.put(1);
        // The debugger's FLYCM area is grown to a whole segment.
        using GrowFn = void(int16_t*, int16_t*);
        int16_t flag = 0, result = 2;
        if (auto* grow = host::bind<GrowFn>("FLYGROW", "QNUPDATE")) grow(&flag, &result);
        if (result != 1) {
          crtstr::SOURCE_MAP_SWITCH.put(0);
          int32_t n = msgno::DEBUG_NO_MEMORY;
          ERRMSG(&n);
        } else {
          // The procedure's source (blank when the lines were typed) and an
          // empty source-line map, for the debugger's window and DISA.
          uint8_t* name = flycm::SOURCE_NAME.ptr();
          if (envir::PROCEDURE_INPUT.get() != 0 && envir::PROCEDURE_LINE.get() > 0)
            std::memcpy(name, envir::PROCEDURE_NAME.ptr(), flycm::SOURCE_NAME.len);
          else
            std::memset(name, ' ', flycm::SOURCE_NAME.len);
          flycm::MAP_ENTRIES.put(0);
          for (uint32_t c = 1; c <= flycm::MAX_MAP_CASES; ++c) flycm::CASE_FIRST_ENTRY.at(c).put(0);
          statement_lines_.clear();
        }
      }
      return Step::Next;
    case ST_NOMATCH:
    case ST_LOOKUP:
    case ST_AUTO:
    case ST_AUTORUN: {
      int32_t n = msgno::STATEMENT_IGNORED;
      ERRMSG(&n);
      return skip_statement();
    }
    case ST_VSAM:
    case ST_QUARN:
      return refuse_statement(nullptr);
    case ST_DATA:
      return data_statement();
    default:
      return dispatch(number, Context{});
  }
}

// The words up to the next statement keyword are passed over.
StatementReader::Step StatementReader::skip_statement() {
  for (;;) {
    if (!read_word()) return Step::Pending;
    if (word_is_statement()) return Step::Pending;
  }
}

StatementReader::Step StatementReader::refuse_statement(const char*) {
  // The FORMAT (' SUBCOMMAND RECOGNIZED BUT NOT SUPPRTED: ',A8) applied
  // to the word, into the command line buffer.
  std::string line = std::string(" SUBCOMMAND RECOGNIZED BUT NOT SUPPRTED: ") + pad(word(), 8).substr(0, 8);
  uint8_t* buffer = currnt::COMMAND_LINE.ptr();
  std::memset(buffer, ' ', currnt::COMMAND_LINE.len);
  std::memcpy(buffer, line.data(), line.size());
  currnt::ERROR_FLAG.put(1);
  return Step::Fail;
}

// ---- Cases and targets ---------------------------------------------------

StatementReader::Step StatementReader::case_statement() {
  for (;;) {
    // Nothing the reply could say mends these: the reply is read as the
    // next statement.
    if (case_open_ || repeat_state_ != 0) return syntax_error(msgno::CASE_IN_OPEN_BLOCK) ? Step::Next : Step::Fail;
    if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
    std::string name = word();
    if (name == "AT") {
      if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
      if (word() != "START") {
        if (syntax_error(msgno::INVALID_OPTION)) continue;
        return Step::Fail;
      }
      if (statements_ <= 1) return syntax_error(msgno::CASE_AT_START_MISPLACED) ? Step::Next : Step::Fail;
      name = std::string(kAtStartCase);
    } else if (name.size() > 12) {
      if (syntax_error(msgno::CASE_NAME_TOO_LONG)) continue;
      return Step::Fail;
    }
    if (cases_.empty()) {
      if (!make_case_table()) return Step::Fail;
      if (executable_) {
        // The statements before the first CASE make the TOP case.
        if (!add_case_entry(std::string(kTopCase)) || !close_case()) return Step::Fail;
      }
    } else if (compiled_ == int(cases_.size())) {
      work_.start_case();
    }
    if (!add_case_entry(pad(name, 12))) return Step::Fail;
    case_open_ = true;
    return Step::Next;
  }
}

StatementReader::Step StatementReader::endcase_statement() {
  if (!case_open_) return syntax_error(msgno::ENDCASE_WITHOUT_CASE) ? Step::Next : Step::Fail;
  if (repeat_state_ != 0) return syntax_error(msgno::END_BLOCK_OUT_OF_PLACE) ? Step::Next : Step::Fail;
  return close_case() ? Step::Next : Step::Fail;
}

namespace {
constexpr int32_t kFirstCaseCapacity = 64;
constexpr int32_t kCaseGrowth = 32;
using PoolFn = void(int32_t*, const int32_t*, int32_t*);

uint32_t pool_block(int32_t bytes) {
  int32_t iaddr = 0;
  if (auto* pool = host::bind_reported<PoolFn>("POOLGT", "QNUPDATE"))
    pool(reinterpret_cast<int32_t*>(crtstr::POOL_CHAIN.ptr()), &bytes, &iaddr);
  if (iaddr == 0) {
    int32_t n = msgno::INSUFFICIENT_MEMORY;
    currnt::MESSAGE_NUMBER.put(n);
    ERRMSG(&n);
    return 0;
  }
  std::memset(ia::ptr(uint32_t(iaddr), uint32_t(bytes)), 0, size_t(bytes));
  return uint32_t(iaddr);
}
}  // namespace

bool StatementReader::make_case_table() {
  const uint32_t table = pool_block(kFirstCaseCapacity * int32_t(crtstr::CASE_TABLE_ENTRY_BYTES));
  if (table == 0) return false;
  crtstr::CASE_TABLE_ADDRESS.put(table);
  crtstr::CASE_COUNT.put(0);
  case_capacity_ = kFirstCaseCapacity;
  return true;
}

bool StatementReader::add_case_entry(const std::string& name) {
  const int32_t count = crtstr::CASE_COUNT.get();
  const uint32_t entry_bytes = crtstr::CASE_TABLE_ENTRY_BYTES;
  if (count + 1 > case_capacity_) {
    // A table 32 entries larger, the entries so far copied into it.
    const int32_t capacity = case_capacity_ + kCaseGrowth;
    const uint32_t table = pool_block(capacity * int32_t(entry_bytes));
    if (table == 0) return false;
    std::memcpy(ia::ptr(table, uint32_t(count) * entry_bytes),
                ia::ptr(crtstr::CASE_TABLE_ADDRESS.get(), uint32_t(count) * entry_bytes), size_t(count) * entry_bytes);
    crtstr::CASE_TABLE_ADDRESS.put(table);
    case_capacity_ = capacity;
  }
  uint8_t* entry = ia::ptr(crtstr::CASE_TABLE_ADDRESS.get() + uint32_t(count) * entry_bytes, entry_bytes);
  std::memcpy(entry, pad(name, 12).data(), 12);
  crtstr::CASE_COUNT.put(count + 1);
  cases_.push_back(pad(name, 12));
  return true;
}

bool StatementReader::close_case() {
  case_open_ = false;
  const CompiledCase c = compile_case(work_);
  if (c.inconsistent) {
    fail();
    return false;
  }
  const bool pooled = !cases_.empty();
  const int32_t index = store_case(c, pooled);
  if (index < 0) return false;
  const bool tested = make_field_tests(index, c, case_fields_, int32_t(8 * sizeof case_fields_));
  std::memset(case_fields_, 0, sizeof case_fields_);
  if (crtstr::SOURCE_MAP_SWITCH.get() > 0) write_source_map(c, compiled_ + 1);
  statement_lines_.clear();
  if (!tested) return false;
  if (pooled) {
    const uint32_t entry_bytes = crtstr::CASE_TABLE_ENTRY_BYTES;
    uint8_t* entry = ia::ptr(crtstr::CASE_TABLE_ADDRESS.get() + uint32_t(compiled_) * entry_bytes, entry_bytes);
    st<int32_t>(entry + kCaseRecordAt, index);
    st<int32_t>(entry + kCaseLevelAt, c.lowest_level);
    std::memcpy(entry + kCaseSegmentsAt, c.segments, 8);
  }
  if (echo_ && !modify::echo_case(compiled_ + 1, pooled ? cases_[size_t(compiled_)] : std::string(12, ' '), c.record)) return false;
  ++compiled_;
  compiled_cases_.push_back(c);
  // The work area is cleared for the next case; its header words stay.
  work_.start_case();
  return true;
}

// While DEBUG is on, the procedure line on which a statement begins is
// noted with the work position of its first element.
void StatementReader::note_statement_line() {
  if (crtstr::SOURCE_MAP_SWITCH.get() <= 0 || envir::PROCEDURE_INPUT.get() == 0) return;
  const int32_t line = envir::PROCEDURE_LINE.get();
  if (line <= 0) return;
  statement_lines_.emplace_back(work_.count() + 1, line);
}

// The source-line map of a compiled case: one entry for every procedure
// line on which an element begins (the first element of the line), in
// line order, the element given by its position in the compiled record.
void StatementReader::write_source_map(const CompiledCase& c, int case_number) {
  if (statement_lines_.empty() || case_number < 1 || uint32_t(case_number) > flycm::MAX_MAP_CASES) return;
  std::vector<std::pair<int32_t, int>> entries;  // line, compiled position
  for (const auto& [work_position, compiled_position] : c.moved) {
    // The statement that began nearest before the element (the later one
    // of two that began at the same place).
    int32_t line = 0, nearest = 0;
    for (const auto& [start, l] : statement_lines_)
      if (start <= work_position && start >= nearest) nearest = start, line = l;
    if (line == 0) continue;
    bool known = false;
    for (auto& e : entries)
      if (e.first == line) {
        known = true;
        break;
      }
    if (!known) entries.emplace_back(line, compiled_position);
  }
  std::sort(entries.begin(), entries.end());
  int32_t count = flycm::MAP_ENTRIES.get();
  for (const auto& [line, position] : entries) {
    if (uint32_t(count) >= flycm::MAX_MAP_ENTRIES) break;
    ++count;
    if (flycm::CASE_FIRST_ENTRY.at(uint32_t(case_number)).get() == 0)
      flycm::CASE_FIRST_ENTRY.at(uint32_t(case_number)).put(int16_t(count));
    flycm::MAP_ELEMENT.at(uint32_t(count)).put(int16_t(position));
    flycm::MAP_LINE.at(uint32_t(count)).put(int16_t(line));
  }
  flycm::MAP_ENTRIES.put(int16_t(count));
}

bool StatementReader::append_name_element(int16_t kind, const std::string& name) {
  return append_name_element(kind, 0, name);
}

bool StatementReader::append_name_element(int16_t kind, int16_t segment, const std::string& name) {
  const int16_t length = int16_t(kind_length(kind, work_.bitmap_words()));
  int before = work_.count();
  if (!work_.begin_element(kind, segment) || !work_.append_text(name, 12)) return false;
  while (work_.count() - before < length)
    if (!work_.append(int16_t(0))) return false;
  return true;
}

StatementReader::Step StatementReader::goto_statement() {
  for (;;) {
    if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
    std::string name = word();
    if (name.size() > 12) {
      if (syntax_error(msgno::CASE_NAME_TOO_LONG)) continue;
      return Step::Fail;
    }
    if (!append_name_element(K_GOTO, name)) {
      report_work_area_full(case_open_ && !cases_.empty() ? cases_.back().c_str() : nullptr);
      return Step::Fail;
    }
    return keep_target(name) ? Step::Next : Step::Fail;
  }
}

bool StatementReader::check_targets() {
  bool ok = true;
  // The names kept in the case-name reference table (the targets of IF
  // branches among them), and those of this reader's own statements.
  std::vector<std::string> all;
  const uint32_t table = crtstr::CASE_NAME_REF_ADDRESS.get();
  const int32_t refs = crtstr::CASE_NAME_REFS.get();
  for (int32_t i = 0; table != 0 && i < refs; ++i)
    all.emplace_back(reinterpret_cast<const char*>(ia::ptr(table + uint32_t(i) * crtstr::CASE_NAME_REF_BYTES, 12)), 12);
  for (const std::string& t : targets_)
    if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
  for (const std::string& target : all) {
    bool known = lookup(kReservedTargets, reinterpret_cast<const uint8_t*>(target.data())) > 0;
    for (const std::string& c : cases_) known = known || c == target;
    if (!known) {
      // The name of an alphanumeric field of at least 12 characters, whose
      // value names the case at run time.
      std::string name = target.substr(0, target.find_last_not_of(' ') + 1);
      const int32_t field = find_field(name);
      known = field > 0 && recdes::field_format(uint32_t(field)).ptr()[0] == 'A' &&
              recdes::FIELD_LENGTH.at(uint32_t(field)).get() >= 12;
    }
    if (!known) {
      std::string shown = pad(target.substr(0, target.find_last_not_of(' ') + 1), 8);
      std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
      std::memcpy(currnt::CURRENT_WORD.ptr(), shown.data(), std::min(shown.size(), size_t(currnt::CURRENT_WORD.len)));
      currnt::WORD_LENGTH.put(int32_t(target.find_last_not_of(' ') + 1));
      int32_t n = msgno::UNDEFINED_TARGET;
      currnt::MESSAGE_NUMBER.put(n);
      ERRMSG(&n);
      ok = false;
    }
  }
  return ok;
}

// ---- MATCH, NEXT and the ON actions ------------------------------------

// The number of the field a procedure names (0 when there is none).
int32_t StatementReader::find_field(const std::string& name) const {
  if (name.empty() || name.size() > 0x7FFF) return 0;
  int16_t len = int16_t(name.size()), context = 0;
  int32_t field = 0;
  FLDNAM(&len, reinterpret_cast<const uint8_t*>(name.data()), &field, &context);
  return field > 0 ? field : 0;
}

int StatementReader::find_segment(const std::string& name) const {
  std::string key = pad(name, levcm::SEGMENT_NAME_BYTES);
  for (int s = 1; s <= levcm::SEGMENT_COUNT.get(); ++s)
    if (std::memcmp(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_NAME, 8), key.data(),
                    8) == 0)
      return s;
  return 0;
}

// Whether `segment` is `deepest` or one of its ancestors.
bool StatementReader::on_path(int segment, int deepest) const {
  for (int s = deepest, guard = 0; s > 0 && guard <= int(levcm::MAX_SEGMENTS); ++guard) {
    if (s == segment) return true;
    s = levcm::PARENT.at(uint32_t(s)).get();
  }
  return false;
}

bool StatementReader::element(const int16_t* words, int n) {
  if (!work_.begin_element(words[0], words[1]) || !work_.append(words + 2, n - 2)) {
    report_work_area_full(case_open_ && !cases_.empty() ? cases_.back().c_str() : nullptr);
    return false;
  }
  return true;
}

StatementReader::Step StatementReader::match_statement(int number) {
  std::vector<int32_t> fields;
  Step ended = Step::Next;
  bool with_uniques = false;
  for (;;) {
    if (!read_word()) break;
    if (word_is_statement()) {
      ended = Step::Pending;
      break;
    }
    std::string name = word();
    if (name == "WITH-UNIQUES") {
      with_uniques = true;
      continue;
    }
    if (name == "KEYS" || name == "SEG") {
      // All key fields of the segment named next.
      if (!read_word()) return direct_failure(msgno::INVALID_SEGMENT), Step::Fail;
      int s = find_segment(word());
      if (s == 0) {
        if (syntax_error(msgno::INVALID_SEGMENT)) continue;
        return Step::Fail;
      }
      int first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
      int keys = ld<int16_t>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_KEY_FIELDS, 2));
      if (keys <= 0) keys = 1;
      for (int k = 0; k < keys; ++k) fields.push_back(first + k);
      continue;
    }
    int32_t field = find_field(name);
    if (field <= 0) {
      if (unknown_field()) continue;
      return Step::Fail;
    }
    fields.push_back(field);
  }
  if (fields.empty()) {
    direct_failure(msgno::INVALID_FIELD_NAME);
    return Step::Fail;
  }
  // A real key field is matched by its packed digits only: a D or E field
  // would compare inexact values.
  for (int32_t f : fields) {
    if (recdes::FIELD_TYPE.at(uint32_t(f)).get() != kDoubleType) continue;
    const uint8_t* format = recdes::field_format(uint32_t(f)).ptr();
    size_t i = 0;
    while (i + 1 < recdes::FORMAT_BYTES && format[i] == ' ') ++i;
    if (format[i] == 'P') continue;
    const std::string name(reinterpret_cast<const char*>(recdes::field_name(uint32_t(f)).ptr()), recdes::NAME_BYTES);
    std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
    std::memcpy(currnt::CURRENT_WORD.ptr(), name.data(), name.size());
    currnt::WORD_LENGTH.put(int32_t(name.find_last_not_of(' ') + 1));
    direct_failure(msgno::MATCH_FIELD_NOT_PACKED);
    return Step::Fail;
  }
  // The deepest segment among the fields becomes the current segment.
  int deepest = 0, depth = -1;
  for (int32_t f : fields) {
    int s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
    int d = s > 0 ? levcm::LEVEL.at(uint32_t(s)).get() : 0;
    if (d > depth) deepest = s, depth = d;
  }
  for (int32_t f : fields) {
    int16_t bit = int16_t(f);
    ONEBIT(&bit, parms::PRESENT_FIELDS.ptr());
    if (f >= 1 && uint32_t(f) <= 8 * sizeof case_fields_) ONEBIT(&bit, case_fields_);
    if (f <= 64) ONEBIT(&bit, block_ptr(Blk::GTEST, kGtestKeyMap, 8));
    int s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
    if (!on_path(s, deepest)) {
      int32_t n = msgno::SEGMENT_NOT_ON_MATCH_PATH;
      ERRMSG(&n);
    }
  }
  if (matched_ && current_segment_ > 0 && !on_path(current_segment_, deepest)) {
    direct_failure(msgno::INVALID_SEGMENT);
    return Step::Fail;
  }
  if (deepest == 0) ++unplaced_matches_;
  previous_segment_ = matched_ ? current_segment_ : 0;
  current_segment_ = deepest;
  matched_ = true;
  // WITH-UNIQUES: each unique child of the segment gets a step without key
  // fields (segment -1), which has the run read the children together with
  // the segment and update or add them with it.  Word 2 names the segment
  // the children belong to.  They come before the segment's own step, which
  // leaves the main list at once when it is the first.
  if (with_uniques && deepest > 0) {
    for (int c = deepest + 1; c <= levcm::SEGMENT_COUNT.get(); ++c) {
      if (levcm::PARENT.at(uint32_t(c)).get() != deepest || levcm::TYPE.at(uint32_t(c)).get() != kUniqueSegment) continue;
      const int16_t unique[3] = {K_STEP_MATCH, int16_t(deepest), -1};
      if (!element(unique, 3)) return Step::Fail;
    }
  }
  // The keyed MATCH is the transaction controller's own path: only NEXT
  // writes its steps.
  if (number != ST_MATCH && deepest > 0) {
    int16_t kind = (previous_segment_ == 0 || deepest == 1) ? K_STEP : K_STEP_MATCH;
    int16_t target = int16_t(deepest + (number == ST_NEXT_DOT ? 200 : 0));
    const int16_t step[3] = {kind, int16_t(previous_segment_), target};
    if (!element(step, 3)) return Step::Fail;
    // The ancestors between the previous segment and the new one, from
    // the top down.
    std::vector<int> between;
    for (int s = levcm::PARENT.at(uint32_t(deepest)).get(); s > 0 && s != previous_segment_;
         s = levcm::PARENT.at(uint32_t(s)).get())
      between.insert(between.begin(), s);
    for (int s : between) {
      const int16_t down[3] = {K_STEP_NOMATCH, int16_t(previous_segment_), int16_t(s)};
      if (!element(down, 3)) return Step::Fail;
    }
  }
  return ended;
}

StatementReader::Step StatementReader::goto_action(int16_t kind, int16_t segment, bool both) {
  for (;;) {
    if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
    std::string name = word();
    if (name.size() > 12) {
      if (syntax_error(msgno::CASE_NAME_TOO_LONG)) continue;
      return Step::Fail;
    }
    bool ok = append_name_element(kind, segment, name) &&
              (!both || append_name_element(K_GOTO_NOMATCH, segment, name));
    if (!ok) {
      report_work_area_full(case_open_ && !cases_.empty() ? cases_.back().c_str() : nullptr);
      return Step::Fail;
    }
    return keep_target(name) ? Step::Next : Step::Fail;
  }
}

// ON MATCH CONTINUE TO segment: the matched segment goes on at another.
// A bare ON MATCH CONTINUE, ended by the next statement or by the end of
// the procedure, asks for what an empty ON MATCH list does: the path goes
// on as it would.  It appends nothing, and the word after it is left to
// the statement it starts.
StatementReader::Step StatementReader::continue_to(int16_t segment) {
  if (!read_word()) return Step::Next;
  if (word_is_statement()) return Step::Pending;
  // Any other word must be TO; a repaired word is read in its place.
  for (bool have = true; !(have && word() == "TO");) {
    if (!syntax_error(msgno::INVALID_WORD)) return Step::Fail;
    have = read_word();
  }
  for (;;) {
    const int target = read_word() ? find_segment(word()) : 0;
    if (target != 0) {
      const int16_t e[3] = {K_CONTINUE_TO, segment, int16_t(target)};
      return element(e, 3) ? Step::Next : Step::Fail;
    }
    if (!syntax_error(msgno::INVALID_WORD)) return Step::Fail;
  }
}

// ON VALID and ON INVALID: TYPE, GOTO and PERFORM after a VALIDATE.
StatementReader::Step StatementReader::valid_action(bool valid) {
  if (!validated_) return syntax_error(msgno::VALID_WITHOUT_VALIDATE) ? Step::Next : Step::Fail;
  const Context c{valid ? Side::Valid : Side::Invalid, int16_t(current_segment_)};
  for (;;) {
    if (!read_word()) return direct_failure(msgno::ON_MATCH_WITHOUT_ACTION), Step::Fail;
    const std::string w = word();
    if (w == "TYPE") return type_statement(c);
    if (w == "PERFORM") return gosub_statement(true, c);
    if (w == "GOTO" && !valid) {
      if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
      const std::string name = word();
      if (name.size() > 12) {
        if (syntax_error(msgno::CASE_NAME_TOO_LONG)) continue;
        return Step::Fail;
      }
      std::vector<int16_t> e = {K_INVALID_GOTO, c.segment};
      std::string padded = pad(name, 12);
      for (size_t i = 0; i < 12; i += 2) e.push_back(int16_t(uint8_t(padded[i]) | (uint8_t(padded[i + 1]) << 8)));
      e.push_back(int16_t(uint32_t(last_validate_) & 0xFFFF));
      e.push_back(int16_t(uint32_t(last_validate_) >> 16));
      if (!element(e.data(), int(e.size()))) return Step::Fail;
      return keep_target(name) ? Step::Next : Step::Fail;
    }
    if (syntax_error(msgno::INVALID_MATCH_ACTION)) continue;
    return Step::Fail;
  }
}

StatementReader::Step StatementReader::on_statement() {
  int condition = 0;
  for (;;) {
    if (!read_word()) return direct_failure(msgno::UNKNOWN_ON_CONDITION), Step::Fail;
    condition = lookup(kOnConditions, padded_word());
    if (condition > 0) break;
    if (syntax_error(msgno::UNKNOWN_ON_CONDITION)) continue;
    return Step::Fail;
  }
  OnSide side = on_side(condition);
  if (side == OnSide::Valid || side == OnSide::Invalid) return valid_action(side == OnSide::Valid);
  if (!matched_) return syntax_error(msgno::ON_BEFORE_MATCH) ? Step::Next : Step::Fail;
  const int16_t segment = int16_t(current_segment_);
  if (segment > 0) {
    int16_t bit = segment;
    ONEBIT(&bit, parms::ACTION_SEGMENTS.ptr());
  } else {
    ++unplaced_actions_;
  }
  for (;;) {
    if (!read_word()) return direct_failure(msgno::ON_MATCH_WITHOUT_ACTION), Step::Fail;
    if (side == OnSide::Match) {
      int a = lookup(kOnMatchActions, padded_word());
      if (a == 0) {
        if (syntax_error(msgno::INVALID_MATCH_ACTION)) continue;
        return Step::Fail;
      }
      const std::string w = pad(word(), 8).substr(0, 8);
      if (w == "INCLUDE ") return syntax_error(msgno::NO_MATCH_FOR_ACTION) ? Step::Next : Step::Fail;
      if (w == "REJECT  " || w == "DELETE  ") {
        const int16_t e[2] = {w == "REJECT  " ? K_REJECT_MATCH : K_DELETE, segment};
        return element(e, 2) ? Step::Next : Step::Fail;
      }
      if (w == "GOTO    ") return goto_action(K_GOTO_MATCH, segment, false);
      if (w == "CONTINUE") return continue_to(segment);
      if (w == "INCLUDE " || w == "VSAM    " || w == "QUARN   ") return refuse_statement(nullptr);
      return dispatch(lookup(kStatements, padded_word()), Context{Side::Match, segment});
    }
    int a = lookup(kOnNomatchActions, padded_word());
    if (a == 0 || (side == OnSide::Both && !allowed_on_both(a))) {
      if (syntax_error(msgno::INVALID_NOMATCH_ACTION)) continue;
      return Step::Fail;
    }
    const std::string w = pad(word(), 8).substr(0, 8);
    if (side == OnSide::Nomatch && (w == "REJECT  " || w == "INCLUDE ")) {
      const int16_t e[2] = {w == "REJECT  " ? K_REJECT_NOMATCH : K_INCLUDE_NOMATCH, segment};
      return element(e, 2) ? Step::Next : Step::Fail;
    }
    if (w == "GOTO    ")
      return side == OnSide::Both ? goto_action(K_GOTO_MATCH, segment, true) : goto_action(K_GOTO_NOMATCH, segment, false);
    if (w == "VSAM    " || w == "QUARN   ") return refuse_statement(nullptr);
    return dispatch(lookup(kStatements, padded_word()), Context{side == OnSide::Both ? Side::Both : Side::Nomatch, segment});
  }
}

StatementReader::Step StatementReader::delete_include(bool include) {
  if (!matched_) return syntax_error(msgno::NO_MATCH_FOR_ACTION) ? Step::Next : Step::Fail;
  int segment = current_segment_;
  Step ended = Step::Next;
  if (!read_word()) {
    ended = Step::Next;
  } else if (word_is_statement()) {
    ended = Step::Pending;
  } else {
    segment = find_segment(word());
    if (segment == 0 || !on_path(segment, current_segment_)) {
      direct_failure(msgno::SEGMENT_NOT_CHANGEABLE_HERE);
      return Step::Fail;
    }
  }
  const int16_t e[2] = {include ? K_INCLUDE_NOMATCH : K_DELETE, int16_t(segment)};
  if (!element(e, 2)) return Step::Fail;
  uint8_t* map = include ? parms::ROUTE_SEGMENTS.ptr() : parms::PARSER_SEGMENTS.ptr();
  int16_t bit = int16_t(segment);
  ONEBIT(&bit, map);
  if (include) ONEBIT(&bit, parms::PROCESS_SEGMENTS.ptr());
  return ended;
}

// ---- Run settings --------------------------------------------------------

StatementReader::Step StatementReader::start_stop(bool start) {
  for (;;) {
    if (!read_word()) return direct_failure(msgno::START_STOP_NEEDS_NUMBER), Step::Fail;
    if (word() == "*") return Step::Next;
    int32_t value = 0;
    if (!whole_number(word(), value)) {
      if (syntax_error(msgno::START_STOP_NEEDS_NUMBER)) continue;
      return Step::Fail;
    }
    (start ? parms::START_TRANSACTION : parms::TRANSACTION_LIMIT).put(value);
    return Step::Next;
  }
}

StatementReader::Step StatementReader::check_statement() {
  for (;;) {
    if (!read_word()) return direct_failure(msgno::INVALID_CHECK), Step::Fail;
    int which = lookup(kCheckWords, padded_word());
    if (which == 1 || which == 2) {
      bins::CHECK_OFF.put(which == 2 ? 1 : 0);
      return Step::Next;
    }
    int32_t value = 0;
    if (whole_number(word(), value) && value > 0) {
      parms::CHECKPOINT_INTERVAL.put(value);
      parms::CHECKPOINT_SET.put(1);
      return Step::Next;
    }
    if (syntax_error(msgno::INVALID_CHECK)) continue;
    return Step::Fail;
  }
}

StatementReader::Step StatementReader::trace_statement() {
  crtstr::TRACE_SWITCH.put(1);
  if (!read_word()) return Step::Pending;
  if (word() == "NEW") {
    crtstr::TRACE_SWITCH.put(0);
    no_slot_ = true;
    return Step::Next;
  }
  return Step::Pending;
}

StatementReader::Step StatementReader::log_statement() {
  int event = 0;
  for (;;) {
    if (!read_word()) return direct_failure(msgno::UNKNOWN_LOG_EVENT), Step::Fail;
    event = lookup(kLogEvents, padded_word());
    if (event > 0) break;
    if (syntax_error(msgno::UNKNOWN_LOG_EVENT)) continue;
    return Step::Fail;
  }
  for (;;) {
    if (!read_word()) return Step::Pending;
    std::string w = word();
    if (w == "ON") {
      if (!read_word()) return direct_failure(msgno::DDNAME_NOT_DEFINED), Step::Fail;
      std::string ddname = word();
      if (ddname == kTypeDdname) {
        direct_failure(msgno::SYSPRINT_NOT_HERE);
        return Step::Fail;
      }
      if (ddname.size() > 8) {
        if (syntax_error(msgno::DDNAME_NOT_DEFINED)) continue;
        return Step::Fail;
      }
      std::memcpy(logmsg::event(uint32_t(event)).ptr() + 8, pad(ddname, 8).data(), 8);
      continue;
    }
    if (w == "MSG") {
      for (;;) {
        if (!read_word()) return direct_failure(msgno::LOG_MSG_NEEDS_ON_OFF), Step::Fail;
        int which = lookup(kLogMsgWords, padded_word());
        if (which > 0) {
          logmsg::MESSAGE_SWITCH.at(uint32_t(event)).put(which == 2 ? 1 : 0);
          break;
        }
        if (!syntax_error(msgno::LOG_MSG_NEEDS_ON_OFF)) return Step::Fail;
      }
      continue;
    }
    if (word_is_statement()) return Step::Pending;
    if (!syntax_error(msgno::INVALID_LOG_OPTION)) return Step::Fail;
  }
}

// ---- End -------------------------------------------------------------------

// A failed parse keeps nothing: the TYPE text pool, the case-name
// reference table, the HOLD column table and the area allocator's blocks
// go back, and the record
// layer releases its field tables and the compiled statements.
void StatementReader::release_after_failure() {
  int32_t rc = 0;
  if (uint32_t pool = crtstr::TYPE_POOL_ADDRESS.get()) {
    int32_t size = crtstr::TYPE_POOL_SIZE.get(), at = int32_t(pool);
    YFRECR(&size, &at, &rc);
    crtstr::TYPE_POOL_ADDRESS.put(0);
    crtstr::TYPE_POOL_SIZE.put(0);
  }
  if (uint32_t table = crtstr::CASE_NAME_REF_ADDRESS.get()) {
    int32_t size = int32_t(crtstr::CASE_NAME_REF_BYTES) * crtstr::CASE_NAME_REF_CAPACITY.get(), at = int32_t(table);
    if (size > 0) YFRECR(&size, &at, &rc);
    crtstr::CASE_NAME_REF_ADDRESS.put(0);
    crtstr::CASE_NAME_REFS.put(0);
    crtstr::CASE_NAME_REF_CAPACITY.put(0);
  }
  if (crtstr::POOL_CHAIN.get() != 0) {
    using FreeFn = void(int32_t*);
    if (auto* pool_free = host::bind<FreeFn>("POOLFR", "QNUPDATE"))
      pool_free(reinterpret_cast<int32_t*>(crtstr::POOL_CHAIN.ptr()));
    crtstr::POOL_CHAIN.put(0);
    crtstr::CASE_TABLE_ADDRESS.put(0);
    crtstr::CASE_COUNT.put(0);
  }
  using RlcsaFn = void(const uint8_t*, const int16_t*, const int16_t*);
  using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
  if (crtstr::FORMS_RUN.get() != 0) {
    // The debugger-interface facility releases what it holds.
    if (auto* intelm = host::bind<IntelmFn>("INTELM", "QNSTUB")) {
      int32_t result = 0;
      const int32_t handle = 0, mode = 6;
      intelm(&result, &handle, &mode);
    }
  } else if (auto* rlcsa = host::bind<RlcsaFn>("RLCSA", "QNSHARE")) {
    const int16_t nine = 9;
    rlcsa(reinterpret_cast<const uint8_t*>("        "), &nine, &nine);
  }
  if (uint32_t list = parms::FORM_LIST_ADDRESS.get()) {
    // The form control list that outgrew CTLSTR (the host puts the CTLSTR
    // slot back itself).
    int32_t size = parms::FORM_LIST_SIZE.get(), at = int32_t(list);
    if (size > 0) YFRECR(&size, &at, &rc);
    parms::FORM_LIST_ADDRESS.put(0);
    parms::FORM_LIST_SIZE.put(0);
  }
  if (uint32_t table = crtstr::HOLD_TABLE_ADDRESS.get()) {
    // The HOLD column table.
    int32_t size = crtstr::HOLD_TABLE_SIZE.get(), at = int32_t(table);
    if (size > 0) PFRECR(&size, &at, &rc);
    crtstr::HOLD_TABLE_ADDRESS.put(0);
    crtstr::HOLD_TABLE_SIZE.put(0);
  }
  parms::MAIN_COMPUTE.put(0);
  parms::MAIN_VALIDATE.put(0);
}

// The value restrictions of the user's password: each text is compiled as
// a restriction and a COMPUTE element is appended for each segment it
// names.
bool StatementReader::value_restrictions() {
  using ComctmFn = void(const int32_t*, const int32_t*, uint8_t*, int32_t*);
  auto* comctm = host::bind_reported<ComctmFn>("COMCTM", "QNSHARE");
  if (!comctm) return false;
  const int32_t count = passcm::RESTRICTION_COUNT.get();
  int32_t offset = passcm::RESTRICTION_OFFSET.get();
  const int32_t was = envir::PROCEDURE_INPUT.get();
  envir::PROCEDURE_INPUT.put(1);
  uint8_t saved[256];
  std::memcpy(saved, currnt::LINE_AREA.ptr(), sizeof saved);
  bool ok = true;
  for (int32_t k = 0; k < count && ok; ++k) {
    const int32_t length = ld<int32_t>(block_ptr(Blk::CORE, uint32_t(offset), 4));
    if (length < 0 || length > int32_t(currnt::LINE_AREA.len)) break;
    std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
    std::memcpy(currnt::LINE_AREA.ptr(), block_ptr(Blk::CORE, uint32_t(offset) + 4, uint32_t(length)), size_t(length));
    currnt::SCAN_POSITION_32.put(0);
    currnt::CHARS_LEFT_32.put(length);
    offset += 4 + length;
    const int32_t kind = 3, segment = current_segment_ > 0 ? current_segment_ : 1;
    uint8_t map[8] = {};
    int32_t status = 0;
    comctm(&kind, &segment, map, &status);
    if (status != 0) {
      direct_failure(status);
      ok = false;
      break;
    }
    for (int s = 1; s <= std::min<int>(levcm::SEGMENT_COUNT.get(), 64); ++s) {
      if (!(map[(s - 1) / 8] & (0x80 >> ((s - 1) % 8)))) continue;
      const int32_t handle = parms::MATCH_HANDLE.at(uint32_t(s)).get();
      const int16_t e[4] = {K_COMPUTE_MATCH, int16_t(s), int16_t(uint32_t(handle) & 0xFFFF), int16_t(uint32_t(handle) >> 16)};
      if (!element(e, 4)) {
        ok = false;
        break;
      }
      parms::MATCH_HANDLE.at(uint32_t(s)).put(0);
    }
  }
  std::memcpy(currnt::LINE_AREA.ptr(), saved, sizeof saved);
  envir::PROCEDURE_INPUT.put(was);
  return ok;
}

bool StatementReader::end_of_procedure() {
  if (currnt::LINE_STATUS.get() == 3) return false;
  // A line of the procedure was refused as it was read: the procedure is
  // not whole, and none of it runs.
  if (term::refused_lines() != refused_at_start_) return false;
  if (statements_ == 0) {
    direct_failure(msgno::NO_STATEMENTS);
    return false;
  }
  if (repeat_state_ != 0) {
    // The procedure ended inside its REPEAT block: the message names the
    // END that came too early.
    std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
    std::memcpy(currnt::CURRENT_WORD.ptr(), "END", 3);
    currnt::WORD_LENGTH.put(3);
    direct_failure(msgno::END_BLOCK_OUT_OF_PLACE);
    return false;
  }
  // The procedure's MATCH statements and ON actions must each reach a
  // segment of the database: a MATCH or NEXT on procedure fields alone
  // matches nothing, and the ON actions after it would act on no segment.
  if (unplaced_actions_ > 0) {
    direct_failure(msgno::ON_INCONSISTENT);
    return false;
  }
  if (unplaced_matches_ > 0) {
    direct_failure(msgno::MATCH_INCONSISTENT);
    return false;
  }
  // The cross-reference set-up of the procedure's files.
  if (!cross_reference_setup()) return false;
  // The user's value restrictions join the procedure.
  if (passcm::ACCESS_LEVEL.get() != 0 && passcm::RESTRICTION_COUNT.get() != 0 && !value_restrictions()) return false;
  if (!matched_) {
    if (passcm::ACCESS_LEVEL.get() == 4) {
      direct_failure(msgno::NO_MATCH_FOR_ACTION);
      return false;
    }
    // Without MATCH every field and segment counts as given.
    const int32_t bytes = std::min<int32_t>((recdes::FIELD_COUNT.get() + 7) / 8, int32_t(parms::PRESENT_FIELDS.len));
    std::memset(parms::PRESENT_FIELDS.ptr(), 0xFF, size_t(std::max(bytes, 0)));
    std::memset(parms::ROUTE_SEGMENTS.ptr(), 0xFF, parms::ROUTE_SEGMENTS.len);
  } else {
    std::memcpy(trace::MATCHED_SEGMENTS.ptr(), levcm::USED_SEGMENTS.ptr(), 8);
    // A key field of a keyed segment the MATCH statements leave out is
    // worth a warning.
    for (int s = std::min<int>(levcm::SEGMENT_COUNT.get(), 64); s >= 1; --s) {
      int16_t bit = int16_t(s);
      if (TESBIT(&bit, levcm::USED_SEGMENTS.ptr()) == 0) continue;
      const int type = levcm::TYPE.at(uint32_t(s)).get();
      if (type != 2 && type != 4) continue;
      const int first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
      int keys = ld<int16_t>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_KEY_FIELDS, 2));
      if (keys <= 0) keys = 1;
      for (int f = first; f < first + keys; ++f) {
        int16_t fb = int16_t(f);
        if (TESBIT(&fb, parms::PRESENT_FIELDS.ptr()) != 0 || envir::QUIET.get() != 0) continue;
        const std::string name(reinterpret_cast<const char*>(recdes::field_name(uint32_t(f)).ptr()), 12);
        std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
        std::memcpy(currnt::CURRENT_WORD.ptr(), name.data(), 12);
        currnt::WORD_LENGTH.put(int32_t(name.find_last_not_of(' ') + 1));
        int32_t n = msgno::KEY_NEVER_REFERENCED;
        ERRMSG(&n);
      }
    }
  }
  if (!check_targets()) return false;
  if (case_open_ || cases_.empty()) {
    if (!close_case()) return false;
  }
  if (echo_ && crtstr::TRACE_SWITCH.get() == 0) {
    // The ECHO run lists the procedure and does not run it.
    if (echo_memory_report()) echo_statistics();
    int32_t n = msgno::ECHO_ONLY;
    ERRMSG(&n);
    const std::string dd = pad(std::string(kListingDdname), 8);
    CLOSE(reinterpret_cast<const uint8_t*>(dd.data()), nullptr);
    echo_only_ = true;
    return false;
  }
  // The forms facility checks the procedure's WINFORM statements.
  if (penvir::FORMS_STATE.get() != -1) {
    using CheckFn = int32_t();
    using CleanupFn = void(const int16_t*);
    auto* check = host::bind<CheckFn>("FRM_CHECK", "QNSTUB");
    if (check && check() != 0) {
      if (auto* cleanup = host::bind<CleanupFn>("FRM_CLEANUP", "QNSTUB")) {
        const int16_t mode = 1;
        cleanup(&mode);
      }
      return false;
    }
  }
  // A demonstration run holds START and STOP to 100 transactions.
  if (envir::TRANSACTION_CAP.get() != 0) {
    if (parms::START_TRANSACTION.get() > 100) parms::START_TRANSACTION.put(100);
    const int32_t stop = parms::TRANSACTION_LIMIT.get();
    if (stop < 1 || stop > 100) parms::TRANSACTION_LIMIT.put(100);
  }
  return true;
}

}  // namespace qn::modify
