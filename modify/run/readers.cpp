// The FREEFORM, PROMPT and default transaction readers of a MODIFY run
// and the run's statistics lines (see readers.h).
#include "readers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/commons.h"
#include "qn/field_names.h"
#include "qn/format.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/scanner.h"
#include "qn/share_input.h"
#include "qn/share_module.h"
#include "qn/terminal.h"

namespace {

using namespace qn;
using namespace qn::modify;
namespace kv = qn::share::kv;

// Room of a reader's line buffer: a record longer than this less the
// ",$" it may get is refused with message 300 instead of being copied past
// the buffer's end.
constexpr int32_t kLineRoom = ctlstr::FIXED_RECORD_COLUMNS;
constexpr int32_t kMaxLevels = 8;

constexpr int32_t kPromptMode = -1;

struct Group {
  int32_t remaining = 0;
  int32_t first = 0;
};

struct ReaderState {
  uint8_t scan[kv::STATE_BYTES] = {};
  uint8_t token[kv::TOKEN_BYTES] = {};
  int32_t line_end = 0;          // characters of the current line (0: none read)
  bool scanning = false;         // a line is being scanned
  int32_t pending = 0;           // field named by "name=" awaiting its value
  int32_t first_of_line = 0;     // the list field the line began with
  int32_t depth = 0;             // FREEVAL's activation counter
  Group groups[kMaxLevels + 1];
  int32_t levels = 0;
  uint8_t given[parms::FIELD_MAP_BYTES] = {};
  uint8_t saved_present[parms::FIELD_MAP_BYTES] = {};
  // The default reader's state.
  bool skipping = false;
  int32_t lowest = 0;
  int32_t first_error = 0;
  int32_t column = 0;
  bool record_pending = false;
  // The last record the default reader read, as it was read (a terminal's
  // end word takes the buffer's place).
  std::string last_record;
  // The data ended while a rejected transaction was being skipped.
  bool rejected_at_end = false;
  // The records FIXFRM has read for the transaction (reset by its first
  // form): a record after the first is read as more of the transaction.
  int32_t fixed_records = 0;
  // The data ended inside a transaction FIXFRM rejected: the next FIXFRM
  // meets the end (a file read past its end would start again).
  bool fixed_ended = false;
  // The free-form readers' lines: whether one was read, and whether the
  // data's end (END, or the end of the input) was met.
  bool lines_read = false;
  bool data_ended = false;
  // The transaction being read is one passed over: its further forms of
  // the main list are read past as well.
  bool passing = false;
};

ReaderState& rs() {
  static ReaderState s;
  return s;
}

void set_bit(uint8_t* map, int32_t n) {
  if (n >= 1 && uint32_t(n) <= parms::FIELD_MAP_BYTES * 8) map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
}
void clear_bit(uint8_t* map, int32_t n) {
  if (n >= 1 && uint32_t(n) <= parms::FIELD_MAP_BYTES * 8) map[(n - 1) / 8] &= uint8_t(~(0x80 >> ((n - 1) % 8)));
}
void set_segment_bit(uint8_t* map, int32_t s) {
  if (s >= 1 && s <= int32_t(parms::SEGMENT_MAP_BYTES * 8)) map[(s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8));
}

int32_t field_count() { return std::clamp<int32_t>(recdes::FIELD_COUNT.get(), 0, int32_t(recdes::MAX_DESCRIPTORS)); }
int16_t field_word(int32_t n, uint32_t at) {
  return ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + at, 2));
}

void say(const std::string& text) {
  const int16_t n = int16_t(std::min<size_t>(text.size(), 256));
  int16_t status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text.data()), &status);
}

// The message insert: a text or a ddname.
void insert(const uint8_t* text, int32_t n) { currnt::set_insert(text, size_t(std::max(n, 0))); }

int32_t source_mode() { return recdes::SOURCE_MODE.get(); }

// Reads the next input record into line (the record layer's reader).
int32_t read_record(uint8_t* line, int32_t mode) {
  const int32_t n = share::read_input_record(line, mode);
  rs().lines_read = true;
  if (n == -1) rs().data_ended = true;
  return n;
}

bool line_has_dollar(const uint8_t* line, int32_t n) {
  while (n > 0 && line[n - 1] == ' ') --n;
  return n > 0 && line[n - 1] == '$';
}

void list_line(const uint8_t* line, int32_t n) {
  say(" " + std::string(reinterpret_cast<const char*>(line), size_t(std::clamp<int32_t>(n, 0, kLineRoom))));
}

std::string field_name(int32_t f) {
  uint8_t name[80];
  int32_t n = 0;
  GETNAM(name, &n, &f);
  return std::string(reinterpret_cast<const char*>(name), size_t(std::clamp<int32_t>(n, 0, 80)));
}

// The reader's error: the message with its insert, the line listed with
// the rejected transaction (kind FORMAT), FORMAT rejects counted.
void value_error(int32_t message, const uint8_t* text, int32_t n, const uint8_t* line) {
  insert(text, n);
  currnt::MESSAGE_NUMBER.put(message);
  statcm::FORMAT_REJECTS.put(statcm::FORMAT_REJECTS.get() + 1);
  const int32_t kind = share::L_FORMAT;
  const int32_t number = statcm::TRANSACTIONS.get() + 1;
  const int32_t zero = 0;
  const int32_t length = rs().line_end;
  TRANSP(&kind, &number, &zero, &length, line);
}

void reset_scan() {
  ReaderState& s = rs();
  std::memset(s.scan, 0, sizeof s.scan);
  s.line_end = 0;
  s.scanning = false;
  s.pending = 0;
  currnt::CHARS_LEFT_32.put(0);
  currnt::SCAN_POSITION_32.put(0);
}

}  // namespace

int32_t& qn::modify::passed_transactions() {
  static int32_t passed = 0;
  return passed;
}

int32_t qn::modify::reader_limit() {
  const int64_t limit = int64_t(parms::TRANSACTION_LIMIT.get()) - passed_transactions();
  return int32_t(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
}

void qn::modify::reset_readers() {
  rs() = ReaderState{};
  passed_transactions() = 0;
  // The fixed forms are located again in the new run.
  parms::FORM_LOCATED.put(0);
}

void qn::modify::skip_rest_of_terminal_data(bool none_read) {
  ReaderState& s = rs();
  const int32_t mode = source_mode();
  if (!(none_read || s.lines_read) || s.data_ended || !(mode == -1 || mode == -2 || mode == 3)) return;
  uint8_t line[kLineRoom];
  while (read_record(line, mode) != -1) {
  }
}

void qn::modify::write_reject_line(int32_t transaction) {
  uint8_t out[80];
  int16_t length = sizeof out;
  int16_t mode = 0;
  const int16_t count = 1;
  FCD(&count, &transaction, &length, out, reinterpret_cast<const uint8_t*>("(16H          TRANS ,I5,4H REJ)"), &mode);
}

QN_EXPORT void SKIPREJ(int32_t* end_of_data, uint8_t* line, int32_t* line_length) {
  ReaderState& s = rs();
  *end_of_data = 0;
  int32_t n = std::clamp<int32_t>(s.line_end, 0, kLineRoom);
  list_line(line, n);
  const int32_t mode = source_mode();
  while (!line_has_dollar(line, n)) {
    n = read_record(line, mode);
    if (n == -1) {
      *end_of_data = 1;
      break;
    }
    if (n == -2) n = kLineRoom - 2;
    insert(line, std::min<int32_t>(n, 80));
    currnt::MESSAGE_NUMBER.put(msgno::RECORD_SKIPPED);
    const int32_t kind = share::L_FORMAT;
    const int32_t number = statcm::TRANSACTIONS.get() + 1;
    const int32_t zero = 0;
    TRANSP(&kind, &number, &zero, &n, line);
  }
  currnt::ERROR_FLAG.put(1);
  *line_length = std::max(n, 80);
  reset_scan();
}

namespace {

// The prompt of a PROMPT value: the form's own text for the field (its
// list entry in CTLSTR), else the field's name (with its format when the
// field has one of its own) and "=".
std::string value_prompt(int32_t code, bool own_prompt, int32_t list_index) {
  std::string prompt = "+ ";
  if (own_prompt) {
    const int32_t at = ld<int16_t>(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(list_index - 1) + 2, 2));
    const int16_t n = ld<int16_t>(block_ptr(Blk::CTLSTR, uint32_t(at), 2));
    prompt += std::string(reinterpret_cast<const char*>(block_ptr(Blk::CTLSTR, uint32_t(at) + 2, uint32_t(std::max<int16_t>(n, 0)))), size_t(std::max<int16_t>(n, 0)));
    return prompt;
  }
  std::string name = field_name(code);
  if (name.size() < 12) name.resize(12, ' ');
  const int16_t conversion = code >= 1 && code <= field_count() ? field_word(code, recdes::DESCRIPTOR_CONVERSION) : 0;
  if (conversion & int16_t(0x8000)) {
    std::string format(reinterpret_cast<const char*>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(code)) + recdes::DESCRIPTOR_FORMAT, 8)), 8);
    format.erase(format.find_last_not_of(' ') + 1);
    return prompt + name + "(" + format + ") =";
  }
  return prompt + name + "=";
}

// The field a "name=" names: by its name, or by its number (up to three
// digits, 1 to 256).  0 with the message when there is none this user may
// give a value.
int32_t named_field(const uint8_t* text, int16_t n, int32_t& message) {
  int32_t f = 0;
  const int16_t context = 0;
  int16_t len = n;
  const int32_t found = FLDNAM(&len, text, &f, &context);
  if (found <= 0 || f <= 0) {
    f = 0;
    if (found == 0 && n <= 3) {
      int32_t number = 0;
      bool digits = true;
      for (int16_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') digits = false;
        else number = number * 10 + (text[i] - '0');
      }
      if (digits && number >= 1 && number <= 256) f = number;
    }
    if (f == 0) {
      message = found < 0 ? msgno::AMBIGUOUS_NAME : msgno::UNKNOWN_FIELD;
      return 0;
    }
  }
  if (f > field_count()) {
    message = msgno::FIELD_NUMBER_OUT_OF_RANGE;
    return 0;
  }
  // A field hidden from this user is as closed by its number as by its
  // name.
  if (std::memcmp(recdes::field_format(uint32_t(f)).ptr(), "U2      ", recdes::FORMAT_BYTES) == 0) {
    message = msgno::FIELD_NOT_USABLE_HERE;
    return 0;
  }
  return f;
}

}  // namespace

QN_EXPORT void FREEVAL(const int32_t* code_in, int32_t* field, int32_t* result, uint8_t* line, uint8_t* record,
                       uint8_t* present_map, int32_t* line_length, const int32_t* list_index,
                       const int32_t* repeat) {
  (void)list_index;
  (void)repeat;
  ReaderState& s = rs();
  ++s.depth;
  struct Leave {
    ~Leave() { --rs().depth; }
  } leave;
  const bool own_prompt = *code_in < 0;
  const int32_t code = own_prompt ? -*code_in : *code_in;
  const int32_t mode = source_mode();
  const bool prompting = mode == kPromptMode;
  if (!s.scanning) {
    s.first_of_line = code;
    const int32_t two = 2;
    SETRT(nullptr, &two, reinterpret_cast<const uint8_t*>(",="));
    std::memset(s.scan, 0, sizeof s.scan);
    s.line_end = 0;
  }
  std::memset(block_ptr(Blk::CURRNT, 4, 4), ' ', 4);
  *field = 0;
  *result = VR_STORED;
  auto fail = [&](int32_t message, const uint8_t* text, int32_t n) {
    value_error(message, text, n, line);
    if (prompting) {
      // The same field is asked again: the answer is dropped.
      std::memcpy(present_map, s.saved_present, parms::FIELD_MAP_BYTES);
      reset_scan();
      currnt::ERROR_FLAG.put(0);
      return false;
    }
    int32_t end = 0;
    SKIPREJ(&end, line, line_length);
    s.rejected_at_end = end != 0;
    *field = s.pending ? s.pending : code;
    *result = end ? VR_END_OF_DATA : VR_ERROR;
    if (!end) *result = VR_ERROR;
    return true;
  };
  for (;;) {
    if (kv::SCAN_POSITION.get(s.scan) >= s.line_end) {
      if (prompting) {
        say(value_prompt(code, own_prompt, *list_index));
        std::memcpy(s.saved_present, present_map, parms::FIELD_MAP_BYTES);
      }
      int32_t n = read_record(line, mode);
      if (n == -1) {
        *result = VR_END_OF_DATA;
        reset_scan();
        return;
      }
      if (n == -2) {
        // The record is cut and ended as a transaction of its own.
        line[kLineRoom - 2] = ',';
        line[kLineRoom - 1] = '$';
        s.line_end = kLineRoom;
        uint8_t head[80];
        const int32_t h = std::min<int32_t>(currnt::INSERT_LENGTH.get(), 80);
        std::memcpy(head, currnt::MESSAGE_INSERT.ptr(), size_t(h));
        if (fail(msgno::INVALID_DATA, head, h)) return;
        continue;
      }
      if (n == 0) n = 1;
      // One line is one transaction unless it ends with a comma; a PROMPT
      // answer is one value.
      if (!prompting && line[n - 1] != ',' && line[n - 1] != '$') {
        line[n++] = ',';
        line[n++] = '$';
      }
      s.line_end = n;
      s.scanning = true;
      kv::LINE_LENGTH.set(s.scan, int16_t(n));
      kv::SCAN_POSITION.set(s.scan, 0);
      currnt::CHARS_LEFT_32.put(std::max(n, 80));
      currnt::SCAN_POSITION_32.put(1);
      *line_length = std::max(n, 80);
    }
    KV(line, s.token, s.scan);
    const int16_t kind = kv::TOKEN_KIND.get(s.scan);
    int16_t n = kv::TOKEN_LENGTH.get(s.scan);
    const bool quoted = kv::QUOTED.get(s.scan) != 0;
    const uint8_t* text = quoted ? s.token : line + kv::TOKEN_OFFSET.get(s.scan);
    if (kind == kv::K_NOTHING) {
      if (s.pending == 0) continue;  // the value follows on the next line
    }
    if (kind == kv::K_EQUALS) {
      if (s.pending != 0 || n == 0) {
        if (fail(msgno::FIELD_NAME_OUT_OF_PLACE, text, n)) return;
        continue;
      }
      if (n > int16_t(recdes::NAME_BYTES)) {
        if (fail(msgno::FIELD_NAME_TOO_LONG, text, n)) return;
        continue;
      }
      int32_t message = 0;
      const int32_t f = named_field(text, n, message);
      if (f == 0) {
        if (fail(message, text, n)) return;
        continue;
      }
      s.pending = f;
      continue;
    }
    if (kind >= kv::K_OPEN_QUOTE) {
      if (fail(msgno::INVALID_DATA, text, n)) return;
      continue;
    }
    // A value.
    if (!quoted && n == 1) {
      const char c = char(text[0]);
      if (c == '$') {
        *result = VR_DOLLAR;
        s.pending = 0;
        return;
      }
      if (c == '?' || c == '!') {
        *result = VR_GROUP_END;
        s.pending = 0;
        return;
      }
      if (c == '"') {
        *field = s.pending ? s.pending : code;
        s.pending = 0;
        *result = VR_DITTO;
        return;
      }
    }
    const int32_t f = s.pending ? s.pending : code;
    if (f <= 0) {
      if (fail(msgno::VALUE_WITHOUT_FIELD, text, n)) return;
      continue;
    }
    if (f > field_count()) {
      if (fail(msgno::FIELD_NUMBER_OUT_OF_RANGE, text, n)) return;
      continue;
    }
    if (!quoted && n == 1 && text[0] == '.') {
      *field = f;
      s.pending = 0;
      *result = share::store_no_value(f, record) ? VR_STORED : VR_NO_VALUE;
      return;
    }
    uint8_t blank = ' ';
    if (n == 0) text = &blank, n = 1;
    const int32_t rc = share::store_value(f, text, n, record);
    if (rc != 0) {
      s.pending = 0;
      if (fail(rc, text, n)) return;
      continue;
    }
    if (field_word(f, recdes::DESCRIPTOR_ACCEPT_LIST) != 0) {
      int32_t passes = 1;
      VALCHK(&f, &passes);
      if (!passes) {
        const std::string name = field_name(f);
        s.pending = 0;
        if (fail(msgno::VALUE_NOT_ACCEPTED, reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size())))
          return;
        continue;
      }
    }
    s.pending = 0;
    *field = f;
    *result = VR_STORED;
    return;
  }
}

// A transaction the end of the data cut off is rejected as a format
// reject: a field it gave without a value (".") is named with 311, a
// field number the description does not hold with 308; else 311 names the
// list field still waiting for its value (none when every field had one
// but the last line asked for more).
void reject_cut_off(const uint8_t* given, const uint8_t* present_map, int32_t waiting) {
  const int32_t fields = recdes::FIELD_COUNT.get();
  int32_t m = msgno::TRANSACTION_REJECTED;
  std::string word;
  for (int32_t f = 1; f <= int32_t(8 * parms::FIELD_MAP_BYTES) && word.empty(); ++f) {
    if (!(given[(f - 1) / 8] & (0x80 >> ((f - 1) % 8)))) continue;
    if (f > fields) {
      word = std::to_string(f);
      m = msgno::FIELD_NUMBER_OUT_OF_RANGE;
    } else if (!(present_map[(f - 1) / 8] & (0x80 >> ((f - 1) % 8)))) {
      word = field_name(f);
    }
  }
  if (word.empty() && waiting >= 1 && waiting <= fields) word = field_name(waiting);
  value_error(m, reinterpret_cast<const uint8_t*>(word.data()), int32_t(word.size()), nullptr);
}

QN_EXPORT void FREEFM(int32_t* data_word, uint8_t* line, uint8_t* record, uint8_t* segment_map,
                      int32_t* line_length, uint8_t* present_map, int32_t* scan, int32_t* outcome,
                      const int32_t* restart, int32_t* saved_scan, int32_t* restart_form) {

  ReaderState& s = rs();
  const int16_t form = crtstr::CURRENT_FORM.get();
  const bool counted = form <= 1 || *outcome == -999;
  *outcome = FO_GO_ON;
  if (*restart) std::memcpy(scan, saved_scan, sizeof(int32_t) * kScanWords);
  else std::memcpy(saved_scan, scan, sizeof(int32_t) * kScanWords);
  *line_length = 80;
  std::memset(s.given, 0, sizeof s.given);
  const int32_t mode = source_mode();
  if (statcm::TRANSACTIONS.get() + 1 > parms::TRANSACTION_LIMIT.get()) {
    *data_word = 0;
    s.levels = 0;
    return;
  }
  const int32_t words = std::max(ctlstr::FORM_LIST_WORDS.get(), 0);
  const int32_t entries = words / 2;
  *data_word = std::max(words, 1);
  auto entry = [&](int32_t i, int32_t word) {
    return ld<int16_t>(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 4 * uint32_t(i - 1) + 2 * uint32_t(word), 2));
  };
  // Whether the list names a field at all.  A list that names none would
  // complete each transaction without reading a line, one after the
  // other without end: a PROMPT of no field asks for nothing, so its data
  // end there; a FREEFORM of no field reads its lines' values as free
  // values ("FIELD=value").
  bool asks = false;
  for (int32_t i = 1; i <= entries && !asks; ++i) {
    const int16_t c = entry(i, 0);
    if (c == ctlstr::FORM_LIST_END) break;
    asks = (c >= 1 && c < ctlstr::FORM_GROUP_END) || (c > ctlstr::FORM_PROMPTED && c < ctlstr::FORM_LIST_END);
  }
  if (mode == kPromptMode && !asks) {
    *data_word = 0;
    s.levels = 0;
    return;
  }
  if (mode == kPromptMode && counted && envir::QUIET.get() == 0) {
    uint8_t out[80];
    int16_t length = sizeof out;
    int16_t fmode = 0;
    const int16_t count = 1;
    const int32_t number = statcm::TRANSACTIONS.get() + 1;
    FCD(&count, &number, &length, out, reinterpret_cast<const uint8_t*>("(22H0 DATA FOR TRANSACTION,I5)"), &fmode);
    say(" ");
  }
  if (form <= 1) reset_scan();
  int32_t given = 0;
  auto finish = [&](int32_t out) {
    *outcome = out;
    scan[SCAN_GIVEN] = given;
    if (out == FO_COMPLETE) scan[SCAN_NEXT] = 0;
    if (out == FO_COMPLETE && counted) {
      statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
      if (logmsg::LOG_TRANS.get() == 1) {
        const int32_t kind = share::L_TRANS;
        const int32_t number = statcm::TRANSACTIONS.get();
        const int32_t zero = 0;
        TRANSP(&kind, &number, &zero, &s.line_end, line);
      }
    }
  };
  // List indexes are word indexes (entry i at words 2i - 1 and 2i).
  int32_t i = scan[SCAN_NEXT] >= 1 ? (scan[SCAN_NEXT] + 1) / 2 : 1;
  for (;;) {
    int32_t code = 0;
    int32_t list_index = 2 * i - 1;
    if (i <= entries) {
      const int16_t c = entry(i, 0);
      if (c == ctlstr::FORM_LIST_END) {
        // Values left on the line before its "$" are read as free values
        // (a PROMPT transaction ends with its last answer).
        if ((!s.scanning && asks) || mode == kPromptMode) {
          if (mode == kPromptMode) reset_scan();
          return finish(FO_COMPLETE);
        }
        i = entries + 1;
        continue;
      }
      if (c > ctlstr::FORM_GROUP_START && c < ctlstr::FORM_PROMPTED) {
        if (s.levels < kMaxLevels) {
          ++s.levels;
          s.groups[s.levels] = Group{entry(i, 1), i + 1};
        }
        ++i;
        continue;
      }
      if (c >= ctlstr::FORM_GROUP_END && c <= ctlstr::FORM_GROUP_END_LAST) {
        if (s.levels > 0 && --s.groups[s.levels].remaining > 0) {
          i = s.groups[s.levels].first;
        } else {
          if (s.levels > 0) --s.levels;
          ++i;
        }
        continue;
      }
      code = c > ctlstr::FORM_PROMPTED ? (mode == kPromptMode ? -(c - ctlstr::FORM_PROMPTED) : c - ctlstr::FORM_PROMPTED) : c;
    }
    scan[SCAN_CURRENT] = 2 * i - 1;
    int32_t f = 0;
    int32_t result = 0;
    const int32_t zero = 0;
    FREEVAL(&code, &f, &result, line, record, present_map, line_length, &list_index, &zero);
    if (result == VR_END_OF_DATA) {
      *data_word = 0;
      s.levels = 0;
      // A transaction begun and never ended is rejected, listed and counted
      // once like every other reject; it is not applied.
      if (s.rejected_at_end || given > 0) {
        if (!s.rejected_at_end) reject_cut_off(s.given, present_map, std::abs(code));
        statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
        write_reject_line(statcm::TRANSACTIONS.get());
        currnt::ERROR_FLAG.put(0);
      }
      s.rejected_at_end = false;
      reset_scan();
      scan[SCAN_NEXT] = 0;
      return;
    }
    if (result == VR_ERROR) {
      clear_bit(present_map, f);
      set_bit(s.given, f);
      statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
      write_reject_line(statcm::TRANSACTIONS.get());
      currnt::ERROR_FLAG.put(0);
      s.levels = 0;
      scan[SCAN_NEXT] = 0;
      *restart_form = 1;
      *outcome = FO_REJECTED;
      scan[SCAN_GIVEN] = given;
      return;
    }
    if (result == VR_GROUP_END) {
      if (s.levels > 0) {
        const int32_t level = s.levels--;
        int32_t j = i;
        while (j <= entries && entry(j, 0) != ctlstr::FORM_GROUP_END + level) ++j;
        i = j + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (result == VR_DOLLAR) {
      if (i <= entries) {
        // The transaction ended before its field list.
        reset_scan();
        s.line_end = 0;
        insert(reinterpret_cast<const uint8_t*>("$"), 1);
        currnt::MESSAGE_NUMBER.put(msgno::TRANSACTION_BEFORE_FIELDS);
        statcm::FORMAT_REJECTS.put(statcm::FORMAT_REJECTS.get() + 1);
        const int32_t kind = share::L_FORMAT;
        const int32_t number = statcm::TRANSACTIONS.get() + 1;
        TRANSP(&kind, &number, &zero, &zero, line);
        list_line(line, std::max<int32_t>(*line_length, 0));
        statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
        write_reject_line(statcm::TRANSACTIONS.get());
        scan[SCAN_NEXT] = 0;
        *restart_form = 1;
        *outcome = FO_REJECTED;
        return;
      }
      reset_scan();
      scan[SCAN_NEXT] = 0;
      return finish(FO_COMPLETE);
    }
    if (result == VR_STORED || result == VR_NO_VALUE || result == VR_DITTO) {
      if (f > 0 && result != VR_DITTO) {
        if (code != 0 && std::abs(code) != f) {
          // Named out of turn: the walk goes on after its entry.
          for (int32_t j = i; j <= entries; ++j) {
            const int16_t c = entry(j, 0);
            if (c == f || c == f + ctlstr::FORM_PROMPTED) {
              i = j;
              break;
            }
          }
        }
        const int32_t segment = field_word(f, recdes::DESCRIPTOR_SEGMENT);
        set_segment_bit(segment_map, segment);
        if (result == VR_STORED) set_bit(present_map, f);
        else clear_bit(present_map, f);
        set_bit(s.given, f);
        ++given;
      }
      if (i <= entries) ++i;
      scan[SCAN_NEXT] = 2 * i - 1;
      continue;
    }
  }
}

QN_EXPORT void FREERD(int32_t* highest_segment, uint8_t* buffer, uint8_t* linrec, const int32_t* source_mode_in,
                      uint8_t* segment_map, int32_t* fields_given, uint8_t* present_map,
                      const int32_t* continuing, const uint8_t* saved_copy, const int32_t* saved_length) {
  ReaderState& s = rs();
  const int32_t count = field_count();
  auto field_at = [&](int32_t f) { return int32_t(field_word(f, recdes::DESCRIPTOR_POSITION)); };
  auto refresh_from = [&](int32_t position) {
    const int32_t n = std::max<int32_t>(*saved_length - position, 0);
    if (position >= 0 && n > 0) std::memcpy(linrec + position, saved_copy + position, size_t(n));
  };
  auto start = [&]() {
    *highest_segment = 0;
    std::memset(segment_map, 0, parms::SEGMENT_MAP_BYTES);
    s.lowest = count;
    s.first_error = 0;
    refresh_from(0);
  };
  auto discard = [&]() {
    const int32_t first = s.first_error >= 1 ? s.first_error : 1;
    for (int32_t f = first; f <= count; ++f) clear_bit(present_map, f);
    const int32_t seg = first <= count ? field_word(first, recdes::DESCRIPTOR_SEGMENT) : 1;
    for (int32_t k = std::max(seg, 1); k <= int32_t(parms::SEGMENT_MAP_BYTES * 8); ++k)
      segment_map[(k - 1) / 8] &= uint8_t(~(0x80 >> ((k - 1) % 8)));
    if (first <= count) refresh_from(field_at(first));
    s.first_error = 0;
  };
  if (!*continuing) start();
  bool in_transaction = *continuing != 0;
  int32_t given_here = 0;
  // A rejected transaction (its message set): said with its record,
  // counted as a FORMAT reject, its values taken back from the field in
  // error on; the records up to the next "$" are skipped unless this one
  // ended the transaction.
  auto reject_transaction = [&](int32_t bad, bool ended_here) {
    statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
    statcm::FORMAT_REJECTS.put(statcm::FORMAT_REJECTS.get() + 1);
    int32_t m = currnt::MESSAGE_NUMBER.get();
    ERRMSG(&m);
    list_line(buffer, s.line_end);
    qn::modify::write_reject_line(statcm::TRANSACTIONS.get());
    if (bad > 0 && (s.first_error == 0 || bad < s.first_error)) s.first_error = bad;
    if (s.first_error == 0) s.first_error = s.lowest >= 1 ? s.lowest : 1;
    discard();
    s.record_pending = false;
    s.skipping = !ended_here;
    start();
    given_here = 0;
    in_transaction = false;
  };
  for (;;) {
    if (!s.record_pending) {
      if (!in_transaction && statcm::TRANSACTIONS.get() + 1 > parms::TRANSACTION_LIMIT.get()) {
        *highest_segment = 0;
        return;
      }
      int32_t n = read_record(buffer, *source_mode_in == 3 ? -2 : *source_mode_in);
      if (n == -1) {
        if (given_here > 0) {
          // The data ended inside a transaction (no "$" closed it): it is
          // rejected with its last record, never applied.
          const int32_t k = std::min<int32_t>(int32_t(s.last_record.size()), kLineRoom);
          std::memcpy(buffer, s.last_record.data(), size_t(k));
          s.line_end = k;
          insert(buffer, std::min<int32_t>(k, 80));
          currnt::MESSAGE_NUMBER.put(msgno::TRANSACTION_REJECTED);
          reject_transaction(0, true);
        }
        *highest_segment = 0;
        return;
      }
      const bool cut = n == -2;
      if (cut) n = kLineRoom - 2;
      s.last_record.assign(reinterpret_cast<const char*>(buffer), size_t(n));
      s.line_end = n;
      s.column = 0;
      s.record_pending = true;
      statcm::RECORDS_READ.put(statcm::RECORDS_READ.get() + 1);
      if (!*continuing && logmsg::LOG_TRANS.get() == 1) {
        const int32_t kind = share::L_TRANS;
        const int32_t number = statcm::TRANSACTIONS.get() + 1;
        const int32_t zero = 0;
        TRANSP(&kind, &number, &zero, &n, buffer);
      }
      if (s.skipping) {
        insert(buffer, std::min<int32_t>(n, 80));
        currnt::MESSAGE_NUMBER.put(msgno::RECORD_SKIPPED);
        int32_t m = msgno::RECORD_SKIPPED;
        ERRMSG(&m);
        list_line(buffer, n);
        s.record_pending = false;
        if (std::memchr(buffer, '$', size_t(n)) || (cut && share::cut_record_held_dollar())) {
          s.skipping = false;
          start();
          given_here = 0;
          in_transaction = false;
        }
        continue;
      }
      if (cut) {
        // A record longer than the reader takes is refused whole (300,
        // with its head): nothing of it is taken for a value.
        reject_transaction(0, share::cut_record_held_dollar());
        continue;
      }
    }
    const int16_t len = int16_t(s.line_end);
    int32_t more = 0;
    const int32_t answer = ELEMNT(block_ptr(Blk::RECDES, 0, recdes::HEADER_BYTES),
                                  block_ptr(Blk::RECDES, recdes::HEADER_BYTES, recdes::DESCRIPTOR_BYTES), buffer,
                                  linrec, &len, &s.column, &more, present_map);
    if (answer > 0) {
      in_transaction = true;
      const int32_t seg = field_word(answer, recdes::DESCRIPTOR_SEGMENT);
      set_segment_bit(segment_map, seg);
      ++*fields_given;
      ++given_here;
      s.lowest = std::min(s.lowest, answer);
      *highest_segment = std::max(*highest_segment, seg);
      if (!more) s.record_pending = false;
      continue;
    }
    if (answer == -1) {
      // The record is exhausted: the transaction goes on on the next one.
      s.record_pending = false;
      continue;
    }
    if (answer == -2) {
      const bool dollar_here = std::memchr(buffer + s.column, '$', size_t(std::max(s.line_end - s.column, 0))) != nullptr;
      reject_transaction(currnt::REJECT_NUMBER.get(), dollar_here);
      continue;
    }
    // "$": the end of the transaction.
    if (!more) s.record_pending = false;
    if (given_here == 0 && !*continuing) {
      in_transaction = false;
      continue;
    }
    statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
    if (!*continuing) {
      const int32_t lowest_at = s.lowest >= 1 && s.lowest <= count ? field_at(s.lowest) : 0;
      if (lowest_at > 0) std::memcpy(linrec, saved_copy, size_t(std::min(lowest_at, *saved_length)));
    }
    return;
  }
}

namespace {

// A fixed form as FIXFRM reads it: where each of its records begins in
// the form control list (the first at the form's list index, each later
// one after a next-record entry), where its end entry is, and each
// record's control words for REF2.
struct FixedForm {
  std::vector<int32_t> starts;
  int32_t end = 0;
  std::vector<std::array<int16_t, share::fixed::CONTROL_WORDS>> control;
};

// The forms are located once a run: PARMS 1794 is 0 at the run's start
// and the first FIXFRM of the run forgets the forms of the run before.
FixedForm& located_form(int32_t list) {
  static std::map<int32_t, FixedForm> forms;
  // The form read last, found again without a search.
  static int32_t last_list = 0;
  static FixedForm* last = nullptr;
  if (parms::FORM_LOCATED.get() == 0) {
    forms.clear();
    last = nullptr;
    parms::FORM_LOCATED.put(1);
  }
  if (last != nullptr && last_list == list) return *last;
  auto [at, fresh] = forms.try_emplace(list);
  last_list = list;
  last = &at->second;
  FixedForm& form = at->second;
  if (fresh) {
    const int32_t words = std::max(ctlstr::FORM_LIST_WORDS.get(), 0);
    form.starts.push_back(list);
    for (int32_t w = list; w + 1 <= words; w += 2) {
      const int16_t code = ld<int16_t>(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(w - 1), 2));
      if (code == ctlstr::FORM_LIST_END) {
        form.end = w;
        break;
      }
      if (code == ctlstr::FORM_NEXT_RECORD) form.starts.push_back(w + 2);
    }
    // Without its end entry a record read past gives no field either.
    if (form.end == 0) form.end = words + 1;
    form.control.resize(form.starts.size());
  }
  return form;
}

}  // namespace

QN_EXPORT void FIXFRM(int32_t* status, uint8_t* present_map, uint8_t* segment_map, int32_t* line_length,
                      uint8_t* line, const int32_t* redisplay, const int32_t* list_start, const int32_t* list_end,
                      const int32_t* position, int32_t* continuation_1, int32_t* continuation_2,
                      int32_t* continuation_3, const int32_t* mode, int32_t* answer, const int32_t* kept,
                      int32_t* deferred, const int32_t* word_4, const int32_t* word_5) {
  namespace fixed = share::fixed;
  static_cast<void>(word_5);
  *answer = 0;
  *continuation_1 = *list_start;
  *continuation_2 = *list_end;
  *continuation_3 = *position;
  // A deferred form waiting for this list is handed back, with where it
  // stands, and nothing is read.
  if (deferred_form_waits(*deferred, *mode, *position, kept)) {
    *answer = *deferred;
    *continuation_1 = kept[0];
    *continuation_2 = kept[1];
    *continuation_3 = kept[2];
    *deferred = 0;
    *status = 1;
    return;
  }
  ReaderState& s = rs();
  if (s.fixed_ended) {
    *status = 0;
    return;
  }
  FixedForm& form = located_form(std::max(*word_4, 1));
  const bool first_form = crtstr::CURRENT_FORM.get() <= 1;
  // A fixed form reads its records from the data file unless the source
  // is the terminal's without prompts (3).
  const int32_t source = std::max(source_mode(), 0);
  const int32_t limit = reader_limit(), start = parms::START_TRANSACTION.get();
  // The redisplay value goes to REF2 as the cursor: a record of a file has
  // nothing to show again.
  int16_t cursor = int16_t(std::clamp<int32_t>(*redisplay, INT16_MIN, INT16_MAX));
  uint8_t* record = linrec::LOAD_AREA.ptr();
  currnt::FORM_READ.put(0);
  *status = 1;
  // A transaction before the first one (START) is read past whole by the
  // main list's forms: its records are read, no field is taken, nothing
  // said or counted.  The form numbered 1 sees the number about to begin;
  // the transaction's further forms of the main list follow it.
  const bool main_list = *mode == 1;
  int32_t& passed = passed_transactions();
  if (main_list && (first_form ? passed + statcm::TRANSACTIONS.get() + 1 < start : s.passing)) {
    for (;;) {
      if (first_form) s.fixed_records = 0;
      int32_t text = 0;
      for (size_t k = 0; k < form.starts.size(); ++k) {
        int16_t* c = form.control[k].data();
        fixed::CONTROL_LIST.set(c, int16_t(-form.end));
        fixed::CONTROL_STATE.set(c, share::crt::STATE_READING);
        fixed::CONTROL_MODE.set(c, int16_t(source + (s.fixed_records > 0 ? fixed::FURTHER : 0)));
        trace::FORM_DATA.put(1);
        int32_t room = kLineRoom;
        REF2(&limit, &start, present_map, segment_map, line, record, &room, &cursor, c);
        if (trace::FORM_DATA.get() == 0) {
          // The end of the data while passing ends the input normally.
          if (s.fixed_records > 0) s.fixed_ended = true;
          *status = 0;
          return;
        }
        ++s.fixed_records;
        text += std::max(room, 0);
      }
      // Blank records make no transaction.
      if (first_form && text == 0) continue;
      break;
    }
    if (first_form) {
      ++passed;
      s.passing = true;
    }
    *status = FIXED_PASSED;
    return;
  }
  if (main_list && first_form) s.passing = false;
  for (;;) {
    if (first_form) s.fixed_records = 0;
    const int32_t records_before = s.fixed_records;
    size_t ended_at = 0;
    int32_t given = 0;
    int32_t length = 0;
    bool ended = false, refused = false, any = false, counted = false;
    // Reads record k of the form, or (past) one record with no field.
    auto read = [&](size_t k, bool past) {
      int16_t* c = form.control[k].data();
      fixed::CONTROL_LIST.set(c, int16_t(-(past ? form.end : form.starts[k])));
      fixed::CONTROL_STATE.set(c, share::crt::STATE_READING);
      fixed::CONTROL_MODE.set(c, int16_t(source + (s.fixed_records > 0 ? fixed::FURTHER : 0)));
      trace::FORM_DATA.put(1);
      int32_t room = kLineRoom;
      REF2(&limit, &start, present_map, segment_map, line, record, &room, &cursor, c);
      if (trace::FORM_DATA.get() == 0) return false;
      // The form numbered 1 counts its transaction once its first record
      // is read (REF2 lists a refused further record under that number).
      if (first_form && s.fixed_records == 0) {
        statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
        counted = true;
      }
      ++s.fixed_records;
      length = room;
      any = true;
      return true;
    };
    for (size_t k = 0; k < form.starts.size(); ++k) {
      if (!read(k, false)) {
        ended = true;
        ended_at = k;
        break;
      }
      given += fixed::CONTROL_GIVEN.get(form.control[k].data());
      if (currnt::ERROR_FLAG.get() != 0) {
        // The transaction's other records are read past: the next
        // transaction begins at its own first record.
        refused = true;
        for (size_t j = k + 1; j < form.starts.size(); ++j) {
          if (!read(j, true)) {
            s.fixed_ended = true;
            break;
          }
        }
        break;
      }
    }
    if (any) {
      *line_length = std::max(length, 80);
      s.line_end = length;
    }
    if (refused) {
      // A FORMAT reject: REF2 said the value and listed the record.
      write_reject_line(statcm::TRANSACTIONS.get());
      currnt::ERROR_FLAG.put(0);
      *status = 2;
      return;
    }
    if (ended && (given > 0 || (!first_form && records_before > 0))) {
      // A transaction the end of the data cut off is rejected, never
      // applied: 311 names the first field of the record it waited for.
      std::string waiting;
      const int32_t words = std::max(ctlstr::FORM_LIST_WORDS.get(), 0);
      for (int32_t w = form.starts[ended_at]; waiting.empty() && w + 1 <= words; w += 2) {
        const int16_t code = ld<int16_t>(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(w - 1), 2));
        if (code == ctlstr::FORM_LIST_END || code == ctlstr::FORM_NEXT_RECORD) break;
        if (code >= 1 && code <= field_count()) waiting = field_name(code);
      }
      value_error(msgno::TRANSACTION_REJECTED, reinterpret_cast<const uint8_t*>(waiting.data()),
                  int32_t(waiting.size()), nullptr);
      write_reject_line(statcm::TRANSACTIONS.get());
      currnt::ERROR_FLAG.put(0);
      s.fixed_ended = true;
      *status = 2;
      return;
    }
    // No transaction: the count goes back.
    if (ended) {
      if (counted) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
      *status = 0;
      return;
    }
    // A record with no field given is read past.
    int32_t first_given = 0;
    if (given > 0) {
      const int32_t fields = field_count();
      FIRSTB(&fields, present_map, &first_given);
    }
    if (first_given == 0) {
      if (counted) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
      continue;
    }
    if (logmsg::LOG_TRANS.get() == 1) {
      const int32_t kind = share::L_TRANS;
      const int32_t number = statcm::TRANSACTIONS.get();
      const int32_t zero = 0;
      TRANSP(&kind, &number, &zero, &length, line);
    }
    return;
  }
}
