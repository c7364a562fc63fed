// One record of a fixed-column form, read for REF2: the record from the
// data file or the terminal, the fields of the record's part of the form
// list in their columns, a refused value said with the record listed.
#include "fixed_records.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "field_maps.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/ending.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/scanner.h"
#include "qn/share_input.h"
#include "qn/terminal.h"

namespace qn::share {

namespace {

// The columns of a record the reader holds; a record longer than this
// less two columns is cut there (the form's fields end within them).
constexpr int32_t kColumns = ctlstr::FIXED_RECORD_COLUMNS;
// The most of a record or value a message insert takes.
constexpr int32_t kInsertMost = 80;

int32_t field_count() {
  return std::clamp<int32_t>(recdes::FIELD_COUNT.get(), 0, int32_t(recdes::MAX_DESCRIPTORS));
}

// The message insert: a text or a ddname.
void insert(const uint8_t* text, int32_t n) { currnt::set_insert(text, size_t(std::max(n, 0))); }

bool from_terminal(int32_t mode) { return mode == -1 || mode == -2 || mode == 3; }

// The room a record is taken into holds the longest one GETREC can give
// (a line as long as the file's record length, or its own limit when the
// file has none), so that a line longer than a reader takes is cut and
// refused instead of written past the room.
constexpr size_t kRecordRoom = size_t(std::max<int32_t>(INT16_MAX, recio::kDefaultLimit)) + 8;

// Whether the record cut last held a "$".
bool g_cut_held_dollar = false;

}  // namespace

bool cut_record_held_dollar() { return g_cut_held_dollar; }

bool stop_requested() { return block_far(Blk::OSCOM) != 0 && oscom::BREAK.get() == 1; }

int32_t read_input_record(uint8_t* line, int32_t mode) {
  int16_t n = 0;
  int16_t rc = 0;
  uint8_t room[kRecordRoom];
  // A stop of the command (the break menu's, the interrupt dialog's Kill
  // Execution) ends the data: no record is read after it, and the line a
  // waiting read returned with (the Enter that woke it) is no record.
  if (stop_requested()) return -1;
  if (from_terminal(mode)) {
    TERMIN(&n, room, &rc);
    if (rc != 0 || stop_requested()) return -1;
  } else {
    // An end signal ends a run's data read from a file as it ends the
    // data typed: the run closes its file and reports before the end.
    if (ending::pending_signal() != 0 && console::data_run()) return -1;
    GETREC(&n, recdes::DATA_DDNAME.ptr(), room, &rc);
    if (rc != 0 && n <= 0) {
      if (rc != 1 && rc != 2) {
        // A read error, as against the end of the file.
        insert(recdes::DATA_DDNAME.ptr(), 8);
        currnt::MESSAGE_NUMBER.put(msgno::DATA_FILE_READ_ERROR);
        int32_t m = msgno::DATA_FILE_READ_ERROR;
        ERRMSG(&m);
        currnt::ERROR_FLAG.put(1);
      }
      return -1;
    }
    if (n <= 0) return -1;
  }
  n = std::clamp<int16_t>(n, 0, int16_t(recio::kMaxTextRecord));
  while (n > 0 && room[n - 1] == ' ') --n;
  if (n > kColumns - 2) {
    g_cut_held_dollar = std::memchr(room, '$', size_t(n)) != nullptr;
    std::memcpy(line, room, size_t(kColumns - 2));
    std::memset(line + kColumns - 2, ' ', 2);
    insert(room, std::min<int32_t>(n, kInsertMost));
    currnt::MESSAGE_NUMBER.put(msgno::INVALID_DATA);
    return -2;
  }
  std::memcpy(line, room, size_t(n));
  std::memset(line + n, ' ', size_t(kColumns - n));
  if (n > 0) {
    int16_t end_word = 0;
    ENDR(&end_word, &n, line);
    if (end_word != 0) return -1;
  }
  return n;
}

namespace {

// The record written to the terminal after a refused value.
void list_record(const uint8_t* text, int32_t n) {
  const std::string out = " " + std::string(reinterpret_cast<const char*>(text), size_t(std::clamp(n, 0, kColumns)));
  const int16_t k = int16_t(out.size());
  int16_t status = 0;
  TERMOT(&k, reinterpret_cast<const uint8_t*>(out.data()), &status);
}

int16_t list_word(int32_t word) {
  return ld<int16_t>(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(word - 1), 2));
}

}  // namespace

void read_fixed_record(const int32_t* limit, uint8_t* present_map, uint8_t* segment_map, uint8_t* line,
                       uint8_t* record, int32_t* line_length, int16_t* control) {
  const int32_t room = line_length != nullptr ? std::clamp<int32_t>(*line_length, 0, kColumns) : 0;
  fixed::CONTROL_GIVEN.set(control, 0);
  int32_t mode = fixed::CONTROL_MODE.get(control);
  const bool further = mode >= fixed::FURTHER_FROM;
  if (further) mode -= fixed::FURTHER;
  // No transaction past the limit is begun; the records after a
  // transaction's first finish it.
  if (!further && statcm::TRANSACTIONS.get() + 1 > *limit) {
    trace::FORM_DATA.put(0);
    return;
  }
  // The record is read into the line when it holds every column.
  uint8_t own[kColumns];
  uint8_t* text = line != nullptr && room == kColumns ? line : own;
  const int32_t n = read_input_record(text, mode);
  if (n == -1) {
    trace::FORM_DATA.put(0);
    return;
  }
  const int32_t length = n == -2 ? kColumns - 2 : n;
  if (text == own && line != nullptr && room > 0) {
    std::memset(line, ' ', size_t(room));
    std::memcpy(line, text, size_t(std::min(room, length)));
  }
  if (line_length != nullptr) *line_length = length;
  // The fields take their columns in the list's order.
  const int32_t words = std::max(ctlstr::FORM_LIST_WORDS.get(), 0);
  int32_t column = 0, given = 0;
  for (int32_t w = -int32_t(fixed::CONTROL_LIST.get(control)); w >= 1 && w + 1 <= words; w += 2) {
    const int16_t code = list_word(w), second = list_word(w + 1);
    if (code == ctlstr::FORM_LIST_END || code == ctlstr::FORM_NEXT_RECORD) break;
    if (code == ctlstr::FORM_COLUMN_MOVE) {
      column = std::clamp<int32_t>(column + second, 0, kColumns);
      continue;
    }
    if (code < 1 || code > field_count()) continue;
    const int32_t width = second > 0 ? second : recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(code)).get();
    const int32_t from = std::min(column, kColumns);
    const int32_t take = std::clamp<int32_t>(std::min(width, kColumns - from), 0, kColumns);
    column += std::max(width, 0);
    const uint8_t* value = text + from;
    int32_t last = take;
    while (last > 0 && value[last - 1] == ' ') --last;
    int32_t first = 0;
    while (first < last && value[first] == ' ') ++first;
    if (last == 0) continue;  // blank columns: the field is not given
    const int32_t refused = store_value(code, value + first, last - first, record);
    if (refused != 0) {
      // A FORMAT reject: the message with the value, the record listed.
      clear_bit(present_map, code, parms::FIELD_MAP_BYTES);
      insert(value + first, std::min(last - first, kInsertMost));
      currnt::MESSAGE_NUMBER.put(refused);
      statcm::FORMAT_REJECTS.put(statcm::FORMAT_REJECTS.get() + 1);
      // A further record's transaction is counted already.
      const int32_t kind = L_FORMAT, number = statcm::TRANSACTIONS.get() + (further ? 0 : 1), zero = 0;
      TRANSP(&kind, &number, &zero, &length, text);
      list_record(text, length);
      currnt::ERROR_FLAG.put(1);
      fixed::CONTROL_GIVEN.set(control, int16_t(given));
      return;
    }
    set_bit(present_map, code, parms::FIELD_MAP_BYTES);
    set_bit(segment_map, recdes::FIELD_SEGMENT.at(uint32_t(code)).get(), parms::SEGMENT_MAP_BYTES);
    ++given;
  }
  fixed::CONTROL_GIVEN.set(control, int16_t(given));
}

}  // namespace qn::share
