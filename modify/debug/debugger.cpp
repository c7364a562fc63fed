#include "debugger.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/colcm.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/blocks/flycm.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/filedef.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/screen_services.h"
#include "qn/share_input.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/field_names.h"
#include "echo.h"
#include "qn/field_text.h"
#include "qn/iaddr.h"
#include "qn/blocks/oscom.h"
#include "debug_window.h"
#include "tranct.h"
#include <cstdio>
#include <optional>

namespace qn::modify {

namespace {

DebugProcedure procedure;

// State kept between calls: the step request (1 line mode, 2 from the
// window), the case at the last return, whether the command input has
// ended, the result of the call and the message the window opens with.
struct DebugState {
  int step = 0;
  int32_t last_case = -999;
  bool input_ended = false;
  int32_t result = 0;
  std::string window_message;
};
DebugState& state() {
  static DebugState s;
  return s;
}

bool window_mode() { return flycm::WINDOW_MODE.get() == 1; }

constexpr const char* kMessages[] = {
    "DEBUG01  UNKNOWN DEBUG COMMAND:", "DEBUG02  UNKNOWN FIELD NAME:", "DEBUG03  NO MODIFY TOKEN AT:",
    "DEBUG04  NOT IN A PERFORM:", "DEBUG05  UNKNOWN OPTION:"};

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string trimmed(std::string s) {
  const size_t last = s.find_last_not_of(' ');
  s.resize(last == std::string::npos ? 0 : last + 1);
  return s;
}

void put_line(const uint8_t* ddname, const std::string& line) {
  const int16_t n = int16_t(std::min<size_t>(line.size(), 132));
  int16_t rc = 0;
  PUTREC(&n, ddname, reinterpret_cast<const uint8_t*>(line.data()), &rc);
}

void out(const std::string& text) {
  const int16_t n = int16_t(std::min<size_t>(text.size(), 80));
  DBGOUT(reinterpret_cast<const uint8_t*>(text.data()), &n);
}

void message(int16_t number, const std::string& text) {
  const int16_t n = int16_t(std::min<size_t>(text.size(), 40));
  DBGMSG(&number, reinterpret_cast<const uint8_t*>(text.data()), &n);
}

int32_t location(int16_t c, int16_t e) { return int32_t(uint32_t(uint16_t(c)) | (uint32_t(uint16_t(e)) << 16)); }
int16_t case_half(int32_t l) { return int16_t(uint32_t(l) & 0xFFFF); }
int16_t element_half(int32_t l) { return int16_t(uint32_t(l) >> 16); }

// The ddnames are defined on the terminal unless the user defined them.
bool define_ddnames() {
  for (const uint8_t* dd : {flycm::OUTPUT_DDNAME.ptr(), flycm::INPUT_DDNAME.ptr()}) {
    int16_t flag = 0;
    QFDEF(dd, &flag);
    if (flag != 0) continue;
    std::string words = "FILEDEF " + std::string(reinterpret_cast<const char*>(dd), 8) + "TERM    ????????";
    int32_t rc = 0;
    OPCALL(reinterpret_cast<const uint8_t*>(words.data()), &rc);
    if ((rc & 0xFFFF) != 0) {
      int32_t n = msgno::DEBUG_FILES_NOT_DEFINED;
      ERRMSG(&n);
      return false;
    }
  }
  return true;
}

int16_t descriptor_word(int32_t n, uint32_t at) {
  return ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + at, 2));
}

std::string right(int32_t v, int width) {
  std::string t = std::to_string(v);
  if (int(t.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - t.size(), ' ') + t;
}

// ---- the cases of the procedure ---------------------------------------------------

bool has_cases() { return crtstr::CASE_TABLE_ADDRESS.get() != 0 && crtstr::CASE_COUNT.get() > 0; }
int32_t case_count() { return has_cases() ? crtstr::CASE_COUNT.get() : 1; }

std::string case_name(int32_t c) {
  if (!has_cases() || c < 1 || c > crtstr::CASE_COUNT.get()) return "NO  CASES   ";
  return std::string(reinterpret_cast<const char*>(
                         ia::ptr(crtstr::CASE_TABLE_ADDRESS.get() + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(c - 1), 12)),
                     12);
}

// A compiled case record: its words by position (1 the first), its
// directory and the element lengths.
struct CaseView {
  int32_t number = 1;
  int32_t index = 0;
  explicit CaseView(int32_t c) : number(c) {
    if (has_cases() && c >= 1 && c <= crtstr::CASE_COUNT.get()) {
      const uint8_t* entry = ia::ptr(crtstr::CASE_TABLE_ADDRESS.get() + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(c - 1),
                                     crtstr::CASE_TABLE_ENTRY_BYTES);
      index = CASE_ENTRY_RECORD.get(entry);
    } else {
      index = crtstr::CASE_RECORD_INDEX.get();
    }
  }
  int16_t word(int32_t p) const { return ld<int16_t>(block_ptr(Blk::ADREC, 2u * uint32_t(index + p - 1), 2)); }
  std::string text(int32_t p, uint32_t n) const {
    return std::string(reinterpret_cast<const char*>(block_ptr(Blk::ADREC, 2u * uint32_t(index + p - 1), n)), n);
  }
  uint32_t iaddr(int32_t p) const { return IADDR(block_far(Blk::ADREC) + 2u * uint32_t(index + p - 1)); }
  int32_t segments() const { return std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, 64); }
  int16_t directory(int32_t level, int32_t k) const { return word(41 + 4 * level + k); }
  int32_t first() const {
    int32_t f = 0;
    for (int32_t level = 0; level <= segments() + 2; ++level)
      for (int32_t k = 0; k < 4; k += 2)
        if (directory(level, k) > 0 && (f == 0 || directory(level, k) < f)) f = directory(level, k);
    return f;
  }
  int32_t end() const {
    int32_t e = 0;
    for (int32_t level = 0; level <= segments() + 2; ++level)
      for (int32_t k = 1; k < 4; k += 2) e = std::max<int32_t>(e, directory(level, k));
    return e;
  }
  // The list column of a position: blank on the main list.
  std::string list_of(int32_t p) const {
    const int32_t n = segments();
    for (int32_t level = 1; level <= n + 2; ++level)
      for (int32_t k = 0; k < 4; k += 2)
        if (directory(level, k) != 0 && p >= directory(level, k) && p < directory(level, k + 1)) {
          if (level == n + 1) return "   AT-START";
          if (level == n + 2) return "   AT-END";
          return segment_name(level) + (k == 0 ? " ON MATCH" : " ON NOMATCH");
        }
    return std::string();
  }
  static std::string segment_name(int32_t g) {
    if (g < 1 || g > std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, 64)) return std::string(8, ' ');
    return std::string(
        reinterpret_cast<const char*>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(g)) + levcm::SEGMENT_NAME, 8)), 8);
  }
};

// An element's length in words: the table's, the UPDATE and CLEAR kinds
// growing with the field bit map.
int32_t element_length(int32_t kind) { return procedure.length_of ? procedure.length_of(kind) : 0; }

// ---- the option list ------------------------------------------------------------

// Option bits in table order, bit 1 the high bit.
constexpr const char* kOptions[] = {"*", "HEX", "AT", "FROM", "TO", "?", "CASE", "SPA", "SEG", "PERF"};
constexpr uint32_t option_bit(int n) { return 0x80000000u >> (n - 1); }
enum : int { O_ALL = 1, O_HEX, O_AT, O_FROM, O_TO, O_QUERY, O_CASE, O_SPA, O_SEG, O_PERF };

struct Options {
  std::string names;  // the name part
  uint32_t bits = 0;
  int32_t from = 1, to = 1;
  bool ok = true;
  bool has(int n) const { return (bits & option_bit(n)) != 0; }
};

// The option list begins after the last " (" of the argument, or after a
// "(" in its first column; each word is looked up among the option names
// (first match of its length); FROM and TO take the next word as a number.
// DBGOPT: the name part and the option word of a display's argument.
Options DBGOPT(const std::string& argument) {
  Options o;
  size_t open = std::string::npos;
  if (!argument.empty() && argument[0] == '(') open = 0;
  const size_t last = argument.rfind(" (");
  if (last != std::string::npos) open = last + 1;
  o.names = open == std::string::npos ? argument : argument.substr(0, open);
  if (open == std::string::npos) return o;
  const std::string list = argument.substr(open + 1);
  for (size_t at = 0; at < list.size();) {
    const size_t first = list.find_first_not_of(' ', at);
    if (first == std::string::npos) break;
    const size_t end = std::min(list.find(' ', first), list.size());
    std::string w = list.substr(first, end - first);
    if (!w.empty() && w.back() == ')') w.pop_back();
    at = end;
    if (w.empty()) continue;
    int found = 0;
    for (int n = 1; n <= 10 && found == 0; ++n)
      if (w.size() <= 4 && std::strncmp(kOptions[n - 1], w.c_str(), w.size()) == 0) found = n;
    if (found == 0) {
      message(5, w);
      o.ok = false;
      return o;
    }
    o.bits |= option_bit(found);
    if (found == O_FROM || found == O_TO) {
      const size_t f2 = list.find_first_not_of(' ', at);
      const size_t e2 = f2 == std::string::npos ? std::string::npos : std::min(list.find(' ', f2), list.size());
      const std::string number = f2 == std::string::npos ? std::string() : list.substr(f2, e2 - f2);
      if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos) {
        message(5, w + " " + number);
        o.ok = false;
        return o;
      }
      (found == O_FROM ? o.from : o.to) = std::stoi(number);
      at = e2;
    }
  }
  return o;
}

// ---- LIST -------------------------------------------------------------------------

// The LIST line of field n: the column before the number (blank for a
// database field, " | " beyond), the number, the name, the display
// format, the active mark (the field present in the transaction) and the
// transaction value (LINREC) and database value (DATREC) side by side.
// Bytes of a hold column table entry.
constexpr uint32_t HOLD_COLUMN_BYTES = 16;

// A held record's values: the record's columns laid over a copy of the
// transaction record at their fields' places (empty when record r is not
// held).
std::vector<uint8_t> held_record(int32_t r) {
  std::vector<uint8_t> values;
  const int32_t held = crtstr::HOLD_HELD.at(1).get(), columns = crtstr::HOLD_COLUMNS.at(1).get();
  const int32_t length = crtstr::HOLD_RECORD_LENGTH.at(1).get();
  const uint32_t table = crtstr::HOLD_TABLE_ADDRESS.get(), area = crtstr::HOLD_WORK_ADDRESS.at(1).get();
  if (r < 1 || r > held || columns <= 0 || length <= 0 || table == 0 || area == 0) return values;
  // The record layer makes the record resident and gives its place.
  if (colcm::HOLD_PAGED.get() == 1) colcm::HOLD_PAGED_SLOT.put(1);
  int32_t at = 0;
  PKCEXP(&length, &r, &at);
  if (at < 1) return values;
  values.assign(linrec::LOAD_AREA.ptr(), linrec::LOAD_AREA.ptr() + linrec::LOAD_AREA.len);
  const uint8_t* record = ia::ptr(area + uint32_t(at - 1), uint32_t(length));
  const uint8_t* entries = ia::ptr(table, HOLD_COLUMN_BYTES * uint32_t(columns));
  for (int32_t j = 0; j < columns; ++j) {
    const uint8_t* e = entries + HOLD_COLUMN_BYTES * uint32_t(j);
    const int16_t len = HOLD_COLUMN_LENGTH.get(e), to = HOLD_COLUMN_LINREC.get(e), from = HOLD_COLUMN_START.get(e);
    if (len <= 0 || from < 1 || from - 1 + len > length || to < 0 || size_t(to) + size_t(len) > values.size()) continue;
    std::memcpy(values.data() + to, record + from - 1, size_t(len));
  }
  return values;
}

// DBGJUST: the text from its first to its last non-blank character,
// left-aligned in `width` characters (cut to them).
std::string DBGJUST(const std::string& text, size_t width) {
  const size_t f = text.find_first_not_of(' ');
  const std::string v = f == std::string::npos ? std::string() : trimmed(text.substr(f));
  return padded(v.substr(0, width), width);
}

// DBGVAL: the LIST line of field n, or of field n of held record `held`.
void DBGVAL(int32_t n, int32_t held = 0) {
  std::string name(reinterpret_cast<const char*>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)), 12)), 12);
  std::string format(reinterpret_cast<const char*>(
                         block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + recdes::DESCRIPTOR_FORMAT, 8)),
                     8);
  const uint8_t* present = parms::PRESENT_FIELDS.ptr();
  const bool active = (present[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0;
  const int display = std::clamp<int>(descriptor_word(n, recdes::DESCRIPTOR_DISPLAY_LENGTH), 0, 17);
  std::vector<uint8_t> record;
  if (held > 0) {
    record = held_record(held);
    if (record.empty()) return;
  }
  std::string t = field_text(n, held > 0 ? record.data() : linrec::LOAD_AREA.ptr()),
              d = field_text(n, datrec::LOAD_AREA.ptr());
  const int16_t type = descriptor_word(n, recdes::DESCRIPTOR_TYPE);
  int gap = 17 - display;
  if (type == 6) {
    format = "A16     ";
    t.resize(std::min<size_t>(t.size(), 16));
    d.resize(std::min<size_t>(d.size(), 16));
    gap = 0;
  }
  const std::string mark = n > recdes::OWN_FIELDS.get() ? " | " : "   ";
  // A held record: its number after the name.
  const std::string number = held > 0 ? "(" + right(held, 3) + ")" : std::string();
  if (window_mode()) {
    // Each value left-aligned in 16 characters.
    auto just = [](const std::string& v) { return DBGJUST(v, 16); };
    if (held > 0)
      out("   " + right(n, 4) + " " + name + number + " " + format + " " + (active ? "Yes " : "No  ") + " " + just(t) +
          "   " + just(d));
    else
      out(mark + right(n, 4) + " " + name + std::string(6, ' ') + format + " " + (active ? "Yes " : "No  ") + " " +
          just(t) + "   " + just(d));
    return;
  }
  out((held > 0 ? right(n, 4) + " " + name + number : mark + right(n, 4) + " " + name) + " " + format + " " +
      (active ? "ACTV" : "NACT") + " T:" + t + std::string(size_t(gap), ' ') + " D:" + d);
}

int32_t field_of(const std::string& w) {
  if (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos && w.size() <= 5) {
    const int32_t n = std::stoi(w);
    return n >= 1 && n <= recdes::FIELD_COUNT.get() ? n : 0;
  }
  int16_t len = int16_t(std::min<size_t>(w.size(), 66)), context = 0;
  int32_t f = 0;
  FLDNAM(&len, reinterpret_cast<const uint8_t*>(w.data()), &f, &context);
  return f >= 1 && f <= recdes::FIELD_COUNT.get() ? f : 0;
}

// The fields of segment g: its first to its last field.
bool segment_fields(int32_t g, int32_t* from, int32_t* to) {
  if (g < 1 || g > std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, 64)) return false;
  *from = levcm::FIRST_FIELD.at(uint32_t(g)).get();
  *to = levcm::LAST_FIELD.at(uint32_t(g)).get();
  return *from >= 1 && *to >= *from;
}

// The fields and held records one LIST name selects.
struct ListRange {
  int32_t from = 0, to = 0;               // fields
  int32_t first_held = 0, last_held = 0;  // held records (none: 0)
};

// DBGNAM: one LIST name resolved: "*", "R.*", "SEG." and a field name or
// segment number, a field name or number, two joined by "*"; false (with
// message 2) for anything else.
bool DBGNAM(const std::string& word, ListRange& range) {
  // A suffix in parentheses selects held records: "*" all, n record n,
  // n*m the records from n to m (a number out of range is 1).
  std::string w = word;
  int32_t first_held = 0, last_held = 0;
  if (const size_t open = w.find('('); open != std::string::npos && open > 0) {
    std::string inside = w.substr(open + 1);
    if (!inside.empty() && inside.back() == ')') inside.pop_back();
    w = w.substr(0, open);
    const int32_t held = crtstr::HOLD_HELD.at(1).get();
    if (held > 0) {
      auto number = [held](const std::string& t) {
        const int32_t v = !t.empty() && t.size() <= 5 && t.find_first_not_of("0123456789") == std::string::npos ? std::stoi(t) : 0;
        return v >= 1 && v <= held ? v : 1;
      };
      if (inside == "*") {
        first_held = 1, last_held = held;
      } else if (const size_t star = inside.find('*'); star != std::string::npos) {
        first_held = number(inside.substr(0, star)), last_held = number(inside.substr(star + 1));
      } else {
        first_held = last_held = number(inside);
      }
    }
  }
  int32_t from = 0, to = 0;
  if (w == "*") {
    from = 1, to = recdes::FIELD_COUNT.get();
  } else if (w == "R.*") {
    from = 1, to = recdes::OWN_FIELDS.get();
  } else if (w.rfind("SEG.", 0) == 0 && w.size() > 4) {
    const std::string rest = w.substr(4);
    int32_t g = 0;
    if (rest.find_first_not_of("0123456789") == std::string::npos && rest.size() <= 3)
      g = std::stoi(rest);
    else if (const int32_t f = field_of(rest); f > 0)
      g = descriptor_word(f, recdes::DESCRIPTOR_SEGMENT);
    if (!segment_fields(g, &from, &to)) from = to = 0;
  } else if (const size_t star = w.find('*'); star != std::string::npos && star > 0 && star + 1 < w.size()) {
    from = field_of(w.substr(0, star));
    to = field_of(w.substr(star + 1));
    if (from == 0 || to == 0) from = to = 0;
  } else {
    from = to = field_of(w);
  }
  if (from == 0) {
    message(2, w);
    return false;
  }
  range = ListRange{from, to, first_held, last_held};
  return true;
}

// One LIST name's lines: each field's, then each held record's.
bool list_name(const std::string& word) {
  ListRange r;
  if (!DBGNAM(word, r)) return false;
  for (int32_t n = r.from; n <= r.to; ++n) DBGVAL(n);
  for (int32_t h = r.first_held; h >= 1 && h <= r.last_held; ++h)
    for (int32_t n = r.from; n <= r.to; ++n) DBGVAL(n, h);
  return true;
}

void list(const std::string& argument) {
  for (size_t at = 0; at < argument.size();) {
    const size_t first = argument.find_first_not_of(' ', at);
    if (first == std::string::npos) break;
    const size_t end = std::min(argument.find(' ', first), argument.size());
    const std::string w = argument.substr(first, end - first);
    at = end;
    if (!list_name(w)) return;
  }
}

// ---- DISA ---------------------------------------------------------------------------

// The DISA name of an element: the kind's, or its sub-code's, interface's
// or operand's form.
std::string element_name(const CaseView& v, int32_t p, int16_t kind) {
  static const char* const kSubCodes[] = {"DEACTIVATE", "ACTIVATE", "DEACTIVATE RET", "ACTIVATE  RET",
                                          "DEACTIVATE INV", "DEACTIVATE COMP", "ACTIVATE MOVE"};
  static const char* const kInterfaces[] = {"SQL", "VSAM", "IMS", "QUARN"};
  if (kind >= 81 && kind <= 83) return "WINFORM";
  if ((kind == 50 || kind == 57 || kind == 64) && v.text(p + 2, 1)[0] == '%') return "PERFORM";
  if (kind == 52 || kind == 59 || kind == 66) {
    const int16_t sub = v.word(p + 2);
    if (sub >= 0 && sub <= 6) return kSubCodes[sub];
  }
  if (kind >= 70 && kind <= 72) {
    const int16_t code = v.word(p + 2);
    if (code >= 1 && code <= 4) return kInterfaces[code - 1];
  }
  if (kind == 42) {
    const int16_t operand = v.word(p + 2);
    if (operand == -1) return "APPEND UNIQUES";
    if (operand >= 200) return "NEXT.";
  }
  return trimmed(echo_kind_name(kind));
}

std::string operand_name(const CaseView& v, int32_t p, int16_t kind) {
  switch (kind) {
    case 35: case 36: case 37: case 44: case 50: case 57: case 64: case 76: case 77:
      return v.text(p + 2, 12);
    case 42: case 67: case 68: case 69: {
      const int16_t operand = v.word(p + 2);
      return operand == -1 ? std::string() : CaseView::segment_name(operand % 200);
    }
    default:
      return std::string();
  }
}

// The source line of an element: its map entry's line, read from the
// source file.
void element_source_line(int32_t c, int32_t p) {
  const int32_t map_case = c > 0 ? c : 1;
  if (uint32_t(map_case) > flycm::MAX_MAP_CASES) return;
  const int32_t entries = std::clamp<int32_t>(flycm::MAP_ENTRIES.get(), 0, int32_t(flycm::MAX_MAP_ENTRIES));
  const int32_t first = flycm::CASE_FIRST_ENTRY.at(uint32_t(map_case)).get();
  if (first <= 0) return;
  for (int32_t k = first; k <= entries; ++k) {
    if (k > first) {
      bool other_case = false;
      for (uint32_t cc = 1; cc <= flycm::MAX_MAP_CASES && !other_case; ++cc)
        if (cc != uint32_t(map_case) && flycm::CASE_FIRST_ENTRY.at(cc).get() == k) other_case = true;
      if (other_case) return;
    }
    if (flycm::MAP_ELEMENT.at(uint32_t(k)).get() != p) continue;
    const int32_t line = flycm::MAP_LINE.at(uint32_t(k)).get();
    bool found = false;
    const std::string text = source_line(line, &found);
    if (found) out(" " + right(line, 4) + "." + padded(text, 80));
    return;
  }
}

// DBGELM: the display of the element of case c at position p: its length in
// words, 0 at the end of the case or on an error.  options 2 (CASE
// alone) leaves the source line out; options 1 (SPA alone) shows the
// element's length and integer address.
int32_t DBGELM(int32_t c, int32_t p, uint32_t options) {
  if (!procedure.length_of) return 0;
  const CaseView v(c);
  if (p >= v.end()) {
    out("END OF CASE");
    return 0;
  }
  const int16_t kind = v.word(p);
  if (kind < 1 || kind > 83) {
    message(3, std::to_string(p));
    return 0;
  }
  const int32_t length = element_length(kind);
  if (options != option_bit(O_CASE)) element_source_line(c, p);
  const std::string head = " " + padded(case_name(c), 12) + ":" + right(p, 4) + " (";
  const std::string name = padded(element_name(v, p, kind), 16), list_column = padded(v.list_of(p), 19);
  if (options == option_bit(O_SPA)) {
    char address[16];
    std::snprintf(address, sizeof address, "%08X", unsigned(v.iaddr(p)));
    out(head + right(length, 4) + ")    " + list_column + " " + name + address);
  } else {
    out(head + right(p + length, 4) + ")    " + list_column + " " + name + " " + padded(operand_name(v, p, kind), 16));
  }
  return length > 0 ? length : 0;
}

int32_t current_case() { return has_cases() ? std::max<int32_t>(flycm::CURRENT_CASE.get(), 1) : 1; }

// DISA: "*" every case in full, a whole case in full, else TO elements
// from the location.
void disassemble(const std::string& argument) {
  Options o = DBGOPT(argument);
  if (!o.ok) return;
  const std::string where = trimmed(o.names);
  const uint32_t shown = o.bits & ~(option_bit(O_TO) | option_bit(O_FROM) | option_bit(O_HEX));
  auto whole = [&](int32_t c) {
    const CaseView v(c);
    for (int32_t p = v.first(); p > 0;) {
      const int32_t length = DBGELM(c, p, shown);
      if (length == 0) break;
      p += length;
    }
  };
  if (where == "*") {
    for (int32_t c = 1; c <= std::max<int32_t>(case_count(), 1); ++c) whole(c);
    return;
  }
  int16_t c = 0, e = 0, status = 0;
  const int16_t n = int16_t(where.size());
  DBGLOC(&n, reinterpret_cast<const uint8_t*>(where.data()), &c, &e, &status);
  if (status == 0) return;
  const int32_t cn = has_cases() ? (c > 0 ? c : current_case()) : 1;
  if (e == -1) {
    whole(cn);
    return;
  }
  int32_t p = e == 0 ? CaseView(cn).first() : e;
  for (int32_t i = 0; i < std::max<int32_t>(o.to, 1); ++i) {
    const int32_t length = DBGELM(cn, p, shown);
    if (length == 0) break;
    p += length;
  }
}

// ---- INFO ---------------------------------------------------------------------------

void info_counts() {
  int32_t size = 0;
  for (int32_t n = 1; n <= recdes::FIELD_COUNT.get(); ++n)
    size = std::max<int32_t>(size, descriptor_word(n, recdes::DESCRIPTOR_POSITION) + descriptor_word(n, recdes::DESCRIPTOR_LENGTH));
  out("  DATABASE FIELDS:" + right(recdes::OWN_FIELDS.get(), 4) + "  ALL FIELDS:" + right(recdes::FIELD_COUNT.get(), 4) +
      " TOTAL SIZE:" + right(size, 5));
}

// The case schematic: the bounds of each directory entry's MATCH and
// NOMATCH lists.
void info_case(int32_t c) {
  const CaseView v(c);
  out(" SCHEMATIC FOR CASE:" + case_name(c));
  const int32_t n = v.segments();
  for (int32_t k = 0; k <= n + 1; ++k) {
    const std::string label = k == 0 ? std::string("  ----  ") : k <= n ? CaseView::segment_name(k) : std::string("AT ST/EN");
    out("  SEG:" + label + "  MATCH:" + right(v.directory(k, 0), 5) + " - " + right(v.directory(k, 1), 5) +
        " NOMATCH:" + right(v.directory(k, 2), 5) + " - " + right(v.directory(k, 3), 5));
  }
}

void info_segments() {
  static const char* const kOutcomes[] = {"MATCHED   ", "NOMATCHED ", "NO CHILD  ", "END CHAIN "};
  const int32_t outcome = filsts::RETRIEVAL_OUTCOME.get();
  out(std::string("  LAST MATCH RESULT:") + (outcome >= 0 && outcome <= 3 ? kOutcomes[outcome] : "PREM EOF  "));
  const int32_t segments = std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, 64);
  const uint8_t* current = parms::PROCESS_SEGMENTS.ptr();
  for (int32_t g = 1; g <= segments; ++g) {
    const bool active = (current[(g - 1) / 8] & (0x80 >> ((g - 1) % 8))) != 0;
    const bool exits = (linkt::FLAGS.at(uint32_t(g)).get() & 0x20) != 0;
    out("  " + CaseView::segment_name(g) + "  " + (active ? "ACTV" : "NACT") + "  " + (exits ? "EXIT" : "CONT"));
  }
}

// The HOLD counters: the current values of HOLDINDEX and HOLDCOUNT.
void info_hold() {
  auto value = [](int32_t f) {
    if (f < 1 || f > recdes::FIELD_COUNT.get()) return 0;
    const std::string t = trimmed(field_text(f, linrec::LOAD_AREA.ptr()));
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    try {
      return std::stoi(t.substr(first));
    } catch (...) {
      return 0;
    }
  };
  out("  HOLDINDEX:" + right(value(crtstr::HOLD_HOLDINDEX.at(1).get()), 5) + "  HOLDCOUNT:" +
      right(value(crtstr::HOLD_HOLDCOUNT.at(1).get()), 5));
}

void info_breakpoints() {
  const int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
  for (int32_t b = 1; b <= count; ++b) {
    const int16_t e = flycm::BREAKPOINT_ELEMENT.at(uint32_t(b)).get();
    const int16_t c = flycm::BREAKPOINT_CASE.at(uint32_t(b)).get();
    const std::string text(reinterpret_cast<const char*>(flycm::breakpoint_text(uint32_t(b)).ptr()), 40);
    const std::string name = !has_cases() ? "NO  CASES   " : c == -1 ? "           *" : case_name(c);
    out(name + (e == -1 ? std::string(":*       ") + text : ":" + right(e, 5) + "  " + text));
  }
}

void info_perform() {
  const std::vector<DebugProcedure::Frame> frames = procedure.frames ? procedure.frames() : std::vector<DebugProcedure::Frame>{};
  if (frames.empty()) {
    message(4, std::string());
    return;
  }
  out("LEVEL TYPE         CASE:OFFSET");
  for (size_t k = frames.size(); k >= 1; --k) {
    const DebugProcedure::Frame& f = frames[k - 1];
    out("  " + right(int32_t(k), 4) + " " + (f.perform ? "PERFORM " : "GOSUB   ") + " " + case_name(f.case_number) + ":" +
        right(f.position, 4));
  }
}

// DBGINF: INFO display `kind` (1 counts, 2 the schematic of case c, 3
// segments, 4 HOLD, 5 breakpoints, 6 the PERFORM stack).
void DBGINF(int kind, int32_t c = 0) {
  switch (kind) {
    case 1:
      info_counts();
      break;
    case 2:
      info_case(c);
      break;
    case 3:
      info_segments();
      break;
    case 4:
      info_hold();
      break;
    case 5:
      info_breakpoints();
      break;
    case 6:
      info_perform();
      break;
    default:
      break;
  }
}

// INFO: without options the counts; then, in this order, PERF, "?",
// CASE, SPA, AT and SEG for each option given.
void info(const std::string& argument) {
  const Options o = DBGOPT(argument);
  if (!o.ok) return;
  if ((o.bits & ~(option_bit(O_FROM) | option_bit(O_TO) | option_bit(O_HEX))) == 0) {
    DBGINF(1);
    return;
  }
  if (o.has(O_PERF)) DBGINF(6);
  if (o.has(O_QUERY)) DBGINF(1);
  if (o.has(O_CASE)) {
    const std::string where = trimmed(o.names);
    if (o.has(O_ALL) || where == "*") {
      for (int32_t c = 1; c <= case_count(); ++c) DBGINF(2, c);
    } else if (where.empty()) {
      DBGINF(2, current_case());
    } else {
      int16_t c = 0, e = 0, status = 0;
      const int16_t n = int16_t(where.size());
      DBGLOC(&n, reinterpret_cast<const uint8_t*>(where.data()), &c, &e, &status);
      if (status != 0) DBGINF(2, has_cases() && c > 0 ? c : current_case());
    }
  }
  if (o.has(O_SPA)) DBGINF(4);
  if (o.has(O_AT)) DBGINF(5);
  if (o.has(O_SEG)) DBGINF(3);
}

// DBGDSP: the display of kind 1 LIST, 2 DISA or 3 INFO for the
// command's argument.
void DBGDSP(const std::string& argument, int kind) {
  if (kind == 1)
    list(argument);
  else if (kind == 2)
    disassemble(argument);
  else if (kind == 3)
    info(argument);
}

// ---- the command loop -------------------------------------------------------------

enum class Next { Go, Leave, Window };

// The window, and what its answer makes of the call: GO, STEP and QUIT
// leave; 0 switches to line mode.
Next open_window(const std::string& message_text) {
  DebugState& s = state();
  flycm::WINDOW_MODE.put(1);
  const int16_t n = int16_t(std::min<size_t>(message_text.size(), 78));
  const int32_t answer = DBGWIN(reinterpret_cast<const uint8_t*>(message_text.data()), &n, flycm::SOURCE_NAME.ptr());
  switch (answer) {
    case 1:
      s.result = 0;
      return Next::Leave;
    case 2:
      s.step = 2;
      s.result = 0;
      return Next::Leave;
    case 3:
      s.result = 1;
      return Next::Leave;
    default:
      flycm::WINDOW_MODE.put(0);
      // A message the window could not show is written in line mode.
      if (message_text.size() >= 2 && !window_was_shown()) out(message_text);
      return Next::Go;
  }
}

// One command; Leave when the run is to go on or end.
Next command(const std::string& text) {
  DebugState& s = state();
  const size_t blank = text.find(' ');
  std::string w = text.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  static const char* const kCommands[] = {"LIST", "DISA", "INFO", "AT",   "?",    "GO",
                                          "QUIT", "OFF",  "TYPE", "FLIP", "VIEW", "STEP"};
  static const char* const kKeys[] = {"?", "LIST", "QUIT", "FLIP", "GO", "VIEW", "", "STEP", "AT", ""};
  if (w.size() > 1 && w[0] == '!') {
    const std::string digits = w.substr(1);
    const int key = digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos ? std::stoi(digits) : 0;
    w = key >= 1 && key <= 10 ? kKeys[key - 1] : "";
    if (w.empty()) {
      message(1, text);
      return Next::Go;
    }
  }
  const char* chosen = nullptr;
  if (!w.empty() && w.size() <= 4)
    for (const char* c : kCommands)
      if (std::strncmp(c, w.c_str(), w.size()) == 0 && std::strlen(c) >= w.size()) {
        chosen = c;
        break;
      }
  if (chosen == nullptr) {
    message(1, text);
    return Next::Go;
  }
  const std::string name = chosen;
  const int16_t n = int16_t(std::min<size_t>(argument.size(), 80));
  const uint8_t* a = reinterpret_cast<const uint8_t*>(argument.data());
  if (name == "LIST" || name == "DISA" || name == "INFO") {
    DBGDSP(argument, name == "LIST" ? 1 : name == "DISA" ? 2 : 3);
  } else if (name == "AT" || name == "OFF") {
    const int16_t kind = name == "AT" ? 1 : 2;
    DBGAT(&n, a, &kind);
  } else if (name == "?") {
    const int16_t help = 3;
    DBGHLP(&help);
  } else if (name == "GO") {
    s.result = 0;
    return Next::Leave;
  } else if (name == "QUIT") {
    s.result = 1;
    return Next::Leave;
  } else if (name == "STEP") {
    s.step = 1;
    s.result = 0;
    return Next::Leave;
  } else if (name == "FLIP") {
    // The user's screen until a key, then a clear screen for the debugger.
    MOVSCN();
    CRTCLR();
  } else if (name == "TYPE") {
    if (window_mode()) {
      s.window_message = argument;
      return Next::Window;
    }
    out(argument);
  } else if (name == "VIEW") {
    return Next::Window;
  }
  return Next::Go;
}

// Runs the commands of a text separated by ";": after each command in
// window mode the window opens; true when the debugger returns.
bool run_text(const std::string& text) {
  DebugState& s = state();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(';', at), text.size());
    std::string c = text.substr(at, end - at);
    at = end + 1;
    const size_t first = c.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    c = trimmed(c.substr(first));
    s.window_message.clear();
    const Next next = command(c);
    if (next == Next::Leave) return true;
    if (next == Next::Window || window_mode()) {
      const std::string m = s.window_message;
      s.window_message.clear();
      if (open_window(m) == Next::Leave) return true;
    }
  }
  return false;
}

// The command loop: the text, then the window (window mode) or lines read
// after the prompt (line mode).
void command_loop(const std::string& text) {
  DebugState& s = state();
  if (run_text(text)) return;
  for (;;) {
    if (window_mode()) {
      if (open_window(std::string()) == Next::Leave) return;
      continue;
    }
    if (s.input_ended) {
      s.result = 0;
      return;
    }
    oscom::TYPING_OFF.put(0);
    out(" DEBUG: ");
    uint8_t line[256];
    std::memset(line, ' ', sizeof line);
    int16_t n = 0, rc = 0;
    GETREC(&n, flycm::INPUT_DDNAME.ptr(), line, &rc);
    if (rc != 0 && n <= 0) {
      // No more commands: the run goes on without stopping again.
      s.input_ended = true;
      s.result = 0;
      return;
    }
    n = std::clamp<int16_t>(n, 0, int16_t(sizeof line));
    while (n > 0 && line[n - 1] == ' ') --n;
    std::string typed(reinterpret_cast<const char*>(line), size_t(n));
    if (n > 80) {
      // A command line longer than the buffer is not run, cut or whole.
      message(1, typed.substr(0, 40));
      continue;
    }
    for (char& ch : typed)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (run_text(typed)) return;
  }
}

// The stop at an element: in line mode the element is shown first.
void stop(int32_t current_case_number, int32_t element, const std::string& text) {
  if (!window_mode()) DBGELM(has_cases() ? current_case_number : 1, element, option_bit(O_CASE));
  if (penvir::FORMS_STATE.get() != penvir::NO_FORMS)
    if (auto* hook = host::bind<void()>("FRM_DEBUG", "QNSTUB")) hook();
  command_loop(text);
}

bool stops_at(int32_t current_case_number, int32_t element) {
  DebugState& s = state();
  if (s.step == 1) {
    s.step = 0;
    stop(current_case_number, element, std::string());
    return true;
  }
  if (s.step == 2) {
    s.step = 0;
    if (open_window(std::string()) == Next::Go) command_loop(std::string());
    return true;
  }
  const int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
  const bool cases = procedure.has_cases;
  for (int32_t b = 1; b <= count; ++b) {
    const int16_t c = flycm::BREAKPOINT_CASE.at(uint32_t(b)).get();
    const int16_t e = flycm::BREAKPOINT_ELEMENT.at(uint32_t(b)).get();
    bool hit = (c == -1 && e == -1) || (!cases && e == -1) || (c == current_case_number && e == -1) ||
               (c == -1 && e == 0 && current_case_number != s.last_case) || (!cases && e == element) ||
               (c == current_case_number && e == element) ||
               (c == current_case_number && e == 0 && current_case_number != s.last_case);
    if (hit) {
      const std::string t(reinterpret_cast<const char*>(flycm::breakpoint_text(uint32_t(b)).ptr()), 40);
      stop(current_case_number, element, t);
      return true;
    }
  }
  return false;
}

// The forms interface's answer to the debugger's word (QNSTUB's INTELM,
// operation 4): nonzero refuses the debugger.
int32_t forms_interface(int16_t word) {
  using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
  static IntelmFn* const intelm = host::bind<IntelmFn>("INTELM", "QNSTUB");
  if (intelm == nullptr) return 0;
  int32_t result = 0;
  const int32_t handle = word, operation = 4;
  intelm(&result, &handle, &operation);
  return result;
}

void forms_debugger_hook() {
  if (auto* hook = host::bind<void()>("FRM_DEBUG", "QNSTUB")) hook();
}

// The forms interface refused: said, a key awaited (a second after an
// extended key's NUL), and DEBUG off for the rest of the run.
void refused() {
  crtstr::DEBUG_SWITCH.put(0);
  for (int32_t m : {int32_t(msgno::FORMS_REFUSED_DEBUG), int32_t(msgno::PRESS_ANY_KEY)}) ERRMSG(&m);
  using GetkeyFn = int16_t();
  if (auto* getkey = host::bind<GetkeyFn>("GETKEY", "QNKEYIN"))
    if (getkey() == 0) getkey();
}

}  // namespace

void debug_procedure(const DebugProcedure& p) {
  procedure = p;
  state() = DebugState{};
}

void debug_line(const std::string& text) { out(text); }

void debug_list_names(const std::string& names) { list(names); }

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

QN_EXPORT void DBGENT(const int16_t* mode, const int16_t* length, const uint8_t* text, const int16_t* case_number,
                      const int32_t* element, int32_t* result) {
  DebugState& s = state();
  *result = 0;
  if (crtstr::DEBUG_SWITCH.get() == 0) return;
  if (*mode == 0) {
    // The forms interface is told that the debugger takes the run; it may
    // refuse, and the run goes on without it.
    crtstr::DEBUG_SWITCH.put(int16_t(-std::abs(int(crtstr::DEBUG_SWITCH.get()))));
    if (forms_interface(crtstr::DEBUG_SWITCH.get()) != 0) return refused();
    std::memcpy(flycm::INPUT_DDNAME.ptr(), "HLITERM ", 8);
    std::memcpy(flycm::OUTPUT_DDNAME.ptr(), "HLIPRINT", 8);
    flycm::DEBUGGER_STATE.put(0);
    flycm::CURRENT_CASE.put(0);
    flycm::CURRENT_ELEMENT.put(0);
    flycm::BREAKPOINT_COUNT.put(0);
    // The window is the debugger's default face; without a source file
    // to show it gives way to line mode at its first opening.
    flycm::WINDOW_MODE.put(1);
    s.step = 0;
    s.input_ended = false;
    const int32_t prepare = -1;
    uint8_t line[80];
    int16_t n = 0;
    DBGTXT(&prepare, flycm::SOURCE_NAME.ptr(), line, &n);
    if (penvir::FORMS_STATE.get() != penvir::NO_FORMS) forms_debugger_hook();
    return;
  }
  if (forms_interface(crtstr::DEBUG_SWITCH.get()) != 0) return refused();
  if (flycm::DEBUGGER_STATE.get() == -1) return;
  flycm::CLEAR_BEFORE_LINE.put(1);
  if (flycm::DEBUGGER_STATE.get() != 1) {
    if (!define_ddnames()) {
      flycm::DEBUGGER_STATE.put(-1);
      return;
    }
    flycm::DEBUGGER_STATE.put(1);
    s.last_case = -999;
  }
  s.result = 0;
  if (*mode == 2) {
    flycm::CURRENT_CASE.put(*case_number);
    flycm::CURRENT_ELEMENT.put(*element);
    if (!s.input_ended || s.step == 2 || window_mode()) stops_at(*case_number, *element);
  } else {
    const int16_t n = std::clamp<int16_t>(length ? *length : 0, 0, 80);
    command_loop(std::string(reinterpret_cast<const char*>(text), size_t(n)));
  }
  s.last_case = flycm::CURRENT_CASE.get();
  *result = s.result;
  if (crtstr::FORMS_ACTIVE.get() != 0) forms_interface(crtstr::FORMS_ACTIVE.get());
}

QN_EXPORT void DBGLOC(const int16_t* length, const uint8_t* text, int16_t* case_number, int16_t* element,
                      int16_t* status) {
  *status = 0;
  std::string t(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 80)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  const size_t colon = t.find(':');
  const std::string head = t.substr(0, colon);
  const std::string tail = colon == std::string::npos ? std::string() : t.substr(colon + 1);
  auto bad = [&] { message(3, t); };
  if (head.empty() || head.size() > 12) return bad();
  const bool cases = procedure.has_cases;
  int32_t c = 0, e = 0;
  if (head == "$") {
    c = cases ? flycm::CURRENT_CASE.get() : 1;
    e = tail == "*" ? -1 : flycm::CURRENT_ELEMENT.get();
    if (!tail.empty() && tail != "*") return bad();
  } else if (head == "*") {
    c = -1;
    e = -1;
    if (!tail.empty()) {
      if (tail.find_first_not_of("0123456789") != std::string::npos || tail.size() > 5) return bad();
      e = std::stoi(tail);
    }
  } else {
    if (cases) {
      c = procedure.case_named ? procedure.case_named(padded(head, 12).c_str()) : 0;
      if (c <= 0) return bad();
    }
    // A case alone: its first element, kept as element 0 of the case (the
    // stop on entering it).
    const int32_t first = 0;
    if (tail.empty()) {
      e = first;
    } else if (tail == "*") {
      e = -1;
    } else {
      if (tail.find_first_not_of("0123456789") != std::string::npos || tail.size() > 5) return bad();
      e = std::max(std::stoi(tail), first);
    }
    if (e != -1 && procedure.is_element && !procedure.is_element(c, e)) return bad();
  }
  *case_number = int16_t(c);
  *element = int16_t(e);
  *status = 1;
}

QN_EXPORT void DBGAT(const int16_t* length, const uint8_t* text, const int16_t* kind) {
  std::string t(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 80)));
  const size_t first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first);
  const std::string where = t.substr(0, t.find(' '));
  if (!where.empty() && where[0] == '?') {
    const int32_t count = flycm::BREAKPOINT_COUNT.get();
    for (int32_t b = 1; b <= count; ++b) {
      const int32_t l = flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get();
      out("AT " + std::to_string(case_half(l)) + ":" + std::to_string(element_half(l)) + " " +
          std::string(reinterpret_cast<const char*>(flycm::breakpoint_text(uint32_t(b)).ptr()), 40));
    }
    return;
  }
  // The location word ends at a blank, "(" or "/".
  const size_t cut = t.find_first_of(" (/");
  const std::string word = t.substr(0, cut);
  int16_t c = 0, e = 0, status = 0;
  const int16_t n = int16_t(word.size());
  DBGLOC(&n, reinterpret_cast<const uint8_t*>(word.data()), &c, &e, &status);
  if (status == 0) return;
  const int32_t where_at = location(c, e);
  const int16_t tl = int16_t(t.size());
  DBGATL(&tl, reinterpret_cast<const uint8_t*>(t.data()), &where_at, kind);
}

QN_EXPORT void DBGATL(const int16_t* length, const uint8_t* text, const int32_t* where, const int16_t* kind) {
  const std::string t = text ? std::string(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 80)))
                             : std::string();
  const int32_t where_at = *where;
  const int16_t c = case_half(where_at), e = element_half(where_at);
  int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
  if (*kind == 1) {
    const size_t open = t.find_first_of("(/");
    const std::string command = padded(open == std::string::npos ? std::string() : t.substr(open + 1), 40);
    for (int32_t b = 1; b <= count; ++b)
      if (flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get() == where_at) {
        std::memcpy(flycm::breakpoint_text(uint32_t(b)).ptr(), command.data(), 40);
        return;
      }
    if (count >= int32_t(flycm::MAX_BREAKPOINTS)) {
      put_line(flycm::OUTPUT_DDNAME.ptr(), padded(" MAXIMUM NUMBER OF ADSTOPS (10) EXC EEDED!", 80));
      return;
    }
    ++count;
    flycm::BREAKPOINT_LOCATION.at(uint32_t(count)).put(where_at);
    std::memcpy(flycm::breakpoint_text(uint32_t(count)).ptr(), command.data(), 40);
    flycm::BREAKPOINT_COUNT.put(count);
    return;
  }
  if (c == -1 && e == -1) {
    flycm::BREAKPOINT_COUNT.put(0);
    return;
  }
  for (int32_t b = 1; b <= count;) {
    const int32_t l = flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get();
    if (case_half(l) == c && (element_half(l) == e || e == -1)) {
      for (int32_t m = b; m < count; ++m)
        std::memmove(flycm::breakpoint_text(uint32_t(m)).ptr() - flycm::BREAKPOINT_TEXT,
                     flycm::breakpoint_text(uint32_t(m + 1)).ptr() - flycm::BREAKPOINT_TEXT, flycm::BREAKPOINT_BYTES);
      --count;
      continue;  // the breakpoint moved into this place is examined too
    }
    ++b;
  }
  flycm::BREAKPOINT_COUNT.put(count);
}

QN_EXPORT void DBGMSG(const int16_t* number, const uint8_t* text, const int16_t* length) {
  const int16_t n = *number;
  if (n < 1 || n > 5) return;
  const std::string arg(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 40)));
  const std::string line = " " + padded(kMessages[n - 1], 40) + padded(arg, 40);
  if (window_mode()) {
    // In the window a message is shown at once, with what was collected.
    debug_popup_line(line);
    debug_popup_show();
    return;
  }
  put_line(flycm::OUTPUT_DDNAME.ptr(), line);
}

QN_EXPORT void DBGOUT(const uint8_t* text, const int16_t* length) {
  const int16_t n = std::clamp<int16_t>(*length, 0, 80);
  const std::string line = padded(" " + std::string(reinterpret_cast<const char*>(text), size_t(n)), 81);
  if (window_mode()) {
    debug_popup_line(line);
    return;
  }
  if (flycm::CLEAR_BEFORE_LINE.get() == 1) {
    CRTCLR();
    flycm::CLEAR_BEFORE_LINE.put(0);
  }
  if (oscom::TYPING_OFF.get() == 1) return;
  put_line(flycm::OUTPUT_DDNAME.ptr(), line);
}
