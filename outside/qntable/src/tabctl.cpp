// TABCTL: the report reader of the TABLE verb.  The command loop has read
// the FILE clause (FILPRE: the description of the file is in force) and
// chains TABCTL, which reads the rest of the request, up to END:
//
//   TABLE FILE EMP
//   PRINT EMP_ID LAST_NAME SALARY        fields by name or alias; PRINT *
//                                        prints every field; several
//                                        PRINT phrases add up
//   IF LAST_NAME EQ SM$TH                a screening condition: a field,
//   IF SALARY GE 10                      a relation (EQ NE LT LE GT GE CO
//   IF SALARY LE 20                      OM FROM .. TO, NOT-FROM .. TO
//   IF DEPT EQ A OR B OR C               INCLUDES EXCLUDES), its values;
//   END                                  "$" stands for any character
//
// and prints a heading of the field names, a line per record that passes
// every condition and "RECORDS READ: n" at the end.  The conditions are
// those of the screening reader (SCOND), which puts them into the
// screening tests; a QUARN database is read through the record layer's
// walk, which screens each instance there; an SQL table through the SQL
// translator, which makes the tests it can into the SELECT's WHERE, the
// engine screening the rows by the others; a file the external file
// adapter serves (SUFFIX=FIX, VSAM ...) through the adapter's read entry,
// segment by segment, every record screened here.
//
// A phrase that is not PRINT, IF or END, a field the description does
// not have, or a request that ends before its END is said, and nothing
// is read.  The reader sorts nothing, sums nothing and writes no headings
// of its own; it serves TABLE and TABLEF alone (the other report verbs and
// the follow-ups of a report are said not to be served).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/routing.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/field_names.h"
#include "qn/field_text.h"
#include "qn/library.h"
#include "qn/log.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/terminal.h"
#include "qn/verb_numbers.h"
#include "qn/table_module.h"
#include "reader.h"

QN_ENGINE_LIBRARY(QNTABLE)

namespace qn::table {

namespace {

// The longest field name the look-up compares.
constexpr size_t kNameRoom = 66;
constexpr int16_t kAlphanumeric = 6;
// The routine of the interface rows the external file adapter serves.
constexpr char kExternalAdapter[] = "VSAMX   ";
// The longest text of conditions the screening reader takes.
constexpr size_t kLongestConditions = 256;

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string trimmed(const uint8_t* p, size_t n) {
  return trim(std::string(reinterpret_cast<const char*>(p), n));
}

int32_t field_count() { return std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS)); }

// A field the password's DBA restrictions hide: its format text is "U2"
// and nothing of it is shown.
bool hidden(int32_t f) {
  return std::memcmp(recdes::field_format(uint32_t(f)).ptr(), "U2      ", recdes::FORMAT_BYTES) == 0;
}

// The field named (name or alias, else the one field whose name begins
// so); 0 when none, -1 when the name begins more than one.
int32_t field_of(const std::string& name) {
  if (name.empty() || name.size() > kNameRoom) return 0;
  uint8_t text[kNameRoom];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, name.data(), name.size());
  const int32_t direction = 0, first = 1, count = field_count(), length = int32_t(name.size());
  const int32_t f = RLKPXA(&direction, &first, &count, text, &length);
  return f == -1 ? -1 : f >= 1 && f <= count ? f : 0;
}

// The rest of the command line (the text after the FILE clause); the line
// is used up.
std::string take_rest_of_line() {
  const int32_t cap = int32_t(currnt::LINE_AREA.len);
  const int32_t pos = std::clamp<int32_t>(currnt::SCAN_POSITION.get(), 0, cap);
  const int32_t left = std::clamp<int32_t>(currnt::CHARS_LEFT.get(), 0, cap - pos);
  std::string rest(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr() + pos), size_t(left));
  currnt::SCAN_POSITION_32.put(pos + left);
  currnt::CHARS_LEFT_32.put(0);
  return rest;
}

// Reads the request's phrases up to END.  False when the request is not
// to run: a phrase or field was refused (said as it was met; the lines
// are read on to END all the same, so that none of them runs as a
// command), or the input ended first.
bool read_request(Request* r) {
  bool good = true;
  bool first = true;
  for (;;) {
    std::string text;
    if (first) {
      text = take_rest_of_line();
      first = false;
    } else {
      uint8_t buf[256] = {};
      int16_t n = 0, status = 0;
      const int32_t refused = term::refused_lines();
      TERMIN(&n, buf, &status);
      if (status != 0) {
        refuse(msgno::TABLE_REQUEST_WITHOUT_END, std::string());
        return false;
      }
      // A line too long to be read has been said and is lost: the request
      // without it would not be the one typed.
      if (term::refused_lines() != refused) {
        good = false;
        currnt::ERROR_FLAG.put(1);
      }
      text.assign(reinterpret_cast<const char*>(buf), size_t(std::clamp<int16_t>(n, 0, 255)));
    }
    text = trim(text);
    if (text.empty()) continue;
    const size_t blank = text.find(' ');
    const std::string verb = upper(text.substr(0, blank));
    const std::string rest = blank == std::string::npos ? std::string() : trim(text.substr(blank));
    if (verb == "END") return good;
    // The end of the input (or the user ending the session) before the
    // request's END: the request does not run.
    if (verb == "FIN") {
      refuse(msgno::TABLE_REQUEST_WITHOUT_END, std::string());
      return false;
    }
    if (!good) continue;
    if (verb == "PRINT") {
      size_t at = 0;
      bool any = false;
      while (at < rest.size()) {
        const size_t end = std::min(rest.find(' ', at), rest.size());
        const std::string name = upper(rest.substr(at, end - at));
        at = end + 1;
        if (name.empty()) continue;
        any = true;
        if (name == "*") {
          for (int32_t f = 1; f <= field_count(); ++f)
            if (!hidden(f)) r->fields.push_back(f);
          continue;
        }
        const int32_t f = field_of(name);
        if (f <= 0 || hidden(f)) {
          // A hidden field is no field of this user's description.
          refuse(f < 0 ? msgno::AMBIGUOUS_NAME : msgno::UNKNOWN_FIELD, name);
          good = false;
          break;
        }
        r->fields.push_back(f);
      }
      if (good && !any) {
        refuse(msgno::TABLE_NO_FIELDS, std::string());
        good = false;
      }
    } else if (verb == "IF") {
      if (rest.empty()) {
        refuse(msgno::UNRECOGNIZED_TABLE_PHRASE, verb);
        good = false;
        continue;
      }
      r->conditions += (r->conditions.empty() ? "" : ", ") + rest;
    } else {
      refuse(msgno::UNRECOGNIZED_TABLE_PHRASE, verb);
      good = false;
    }
  }
}

// Reads the lines of a request not served, up to its END (or the end of
// the input), so that none of them runs as a command.
void pass_request() {
  for (;;) {
    uint8_t buf[256] = {};
    int16_t n = 0, status = 0;
    TERMIN(&n, buf, &status);
    if (status != 0) return;
    const std::string text = trim(std::string(reinterpret_cast<const char*>(buf), size_t(std::clamp<int16_t>(n, 0, 255))));
    const std::string verb = upper(text.substr(0, text.find(' ')));
    if (verb == "END" || verb == "FIN") return;
  }
}

using ScondFn = int32_t(const int32_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int32_t*, const int32_t*,
                        const uint8_t*, const uint8_t*, const uint8_t*);

}  // namespace

void refuse(int32_t n, const std::string& word) {
  const std::string shown = word.substr(0, 80);
  currnt::WORD_LENGTH.put(int32_t(shown.size()));
  std::memset(currnt::WORD_AREA.ptr(), ' ', 88);
  std::memcpy(currnt::WORD_AREA.ptr(), shown.data(), shown.size());
  currnt::ERROR_FLAG.put(1);
  ERRMSG(&n);
}

void line_out(const std::string& text) {
  // The first character is the terminal's carriage control: a blank
  // writes the text from column 1 of a new line.
  std::string t = " " + text;
  t.erase(t.find_last_not_of(' ') + 1);
  // A record whose values are all blank is an empty line, not none.
  if (t.empty()) {
    TRMLIN();
    return;
  }
  const int16_t n = int16_t(std::min<size_t>(t.size(), 32767));
  int16_t status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(t.data()), &status);
}

bool screening_tests(const std::string& conditions, uint8_t* values) {
  clear_tests();
  if (conditions.empty()) return true;
  // The screening reader reads at most this much of a text: a longer one
  // would lose its last conditions.
  if (conditions.size() > kLongestConditions) {
    refuse(msgno::CONDITION_TOO_LONG, std::string());
    return false;
  }
  static ScondFn* const scond = host::bind_reported<ScondFn>("SCOND", "QNRECBRW");
  if (scond == nullptr) {
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  uint8_t segments[8] = {};
  uint8_t fields[recdes::MAX_DESCRIPTORS / 8] = {};
  const int32_t length = int32_t(conditions.size()), first = 1;
  int32_t count = 0;
  const uint8_t no = 0, yes = 1;
  currnt::ERROR_FLAG.put(0);
  const int32_t rc = scond(&length, reinterpret_cast<const uint8_t*>(conditions.data()), segments, values, fields,
                           &count, &first, &no, &no, &yes);
  if (rc != 0 || currnt::ERROR_FLAG.get() != 0) {
    clear_tests();
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  return true;
}

void clear_tests() {
  for (uint32_t s = 1; s <= 64; ++s) gtest::SEGMENT_WORD.at(s).put(0);
}

Report::Report(const std::vector<int32_t>& fields) : fields_(fields) {
  for (int32_t f : fields_) {
    const size_t name = trimmed(recdes::field_name(uint32_t(f)).ptr(), recdes::NAME_BYTES).size();
    const size_t display = size_t(std::max<int16_t>(recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(f)).get(), 0));
    widths_.push_back(std::max(name, display));
  }
}

void Report::heading() const {
  std::string l;
  for (size_t k = 0; k < fields_.size(); ++k) {
    std::string name = trimmed(recdes::field_name(uint32_t(fields_[k])).ptr(), recdes::NAME_BYTES);
    const bool text = recdes::FIELD_TYPE.at(uint32_t(fields_[k])).get() >= kAlphanumeric;
    name = text ? name + std::string(widths_[k] - name.size(), ' ') : std::string(widths_[k] - name.size(), ' ') + name;
    l += (k ? "  " : "") + name;
  }
  line_out(l);
}

void Report::line(const uint8_t* record) {
  std::string l;
  for (size_t k = 0; k < fields_.size(); ++k) {
    const int32_t f = fields_[k];
    const bool text = recdes::FIELD_TYPE.at(uint32_t(f)).get() >= kAlphanumeric;
    std::string v = field_text(f, record);
    if (text) {
      v.erase(v.find_last_not_of(' ') + 1);
      if (v.size() < widths_[k]) v += std::string(widths_[k] - v.size(), ' ');
    } else {
      v = trim(v);
      if (v.size() < widths_[k]) v.insert(0, widths_[k] - v.size(), ' ');
    }
    l += (k ? "  " : "") + v;
  }
  line_out(l);
  ++records_;
}

void Report::close() const { line_out("RECORDS READ: " + std::to_string(records_)); }

}  // namespace qn::table

QN_EXPORT void TABCTL() {
  using namespace qn;
  using namespace qn::table;
  currnt::ERROR_FLAG.put(0);
  const int32_t verb = funcm::VERB.get();
  if (verb != verbs::TABLE && verb != verbs::TABLEF) {
    // The other reports, and what follows a report (RETYPE, HOLD, SAVE),
    // are not served by this reader.
    std::string word;
    if (verb >= 1 && uint32_t(verb) <= funcm::VERB_COUNT) word = trimmed(funcm::verb_word(uint32_t(verb)).ptr(), 8);
    log::writef("QNTABLE: TABCTL: %s: facility not present", word.c_str());
    refuse(msgno::TABLE_VERB_NOT_SERVED, word);
    if (verb == verbs::GRAPH || verb == verbs::CROSSTAB || verb == verbs::PLOT || verb == verbs::REPORT ||
        verb == verbs::CHART || verb == verbs::TABULATE) {
      take_rest_of_line();
      pass_request();
    }
    return;
  }
  Request r;
  if (!read_request(&r)) {
    currnt::ERROR_FLAG.put(1);
    return;
  }
  if (r.fields.empty()) {
    refuse(msgno::TABLE_NO_FIELDS, std::string());
    return;
  }
  Report report(r.fields);
  // The file entry keeps the master's SUFFIX in 8 characters; the
  // description's suffix word is not enough, as a MODIFY run of the same
  // master leaves it "QRN" whatever the master's SUFFIX.
  char suffix[9] = {};
  std::memcpy(suffix, filctl::suffix(1).ptr(), 8);
  if (suffix[0] == ' ' || suffix[0] == 0) std::memcpy(suffix, recdes::SUFFIX.ptr(), 4);
  for (int k = 0; k < 8; ++k)
    if (suffix[k] == 0) suffix[k] = ' ';
  if (std::memcmp(suffix, "QRN", 3) == 0) {
    read_database(r, report);
  } else {
    int32_t row = -1;
    NTGTYP(suffix, &row);
    if (row < 0) {
      std::string word(suffix, 8);
      word.erase(word.find_last_not_of(' ') + 1);
      refuse(msgno::NO_ROUTE_FOR_SUFFIX, word);
      return;
    }
    // A row the external file adapter serves is no SQL table: its files
    // are read through the adapter's read entry.
    char routine[9] = {};
    NTGMNM(&row, routine);
    if (std::memcmp(routine, kExternalAdapter, 8) == 0) {
      read_external_file(r, row, report);
    } else {
      read_sql_table(r, row, report);
    }
  }
  clear_tests();
}
