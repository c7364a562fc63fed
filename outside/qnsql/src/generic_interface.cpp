// The generic interface of the relational interfaces: the database actions
// of a MODIFY run over a master whose SUFFIX names an interface row, and
// the CREATE of its table.  QNSTUB's QMFOPN, QMFINT, QMFCLO and QMFCRT hand
// on to the entries of the same names here.
//
// Request and answer: the run's request block (SMCM from byte 4096, see
// qn/blocks/smcm.h) and the operation number:
//   1 open    a table for every segment: the access description's record
//             of the segment (name.ACX: SEGNAME, TABLENAME, KEYS) names
//             it and its key columns (KEYS=n: the first n columns, or one
//             column's name), else the file name (the first segment) or
//             the segment's name and the first field; the fields are the
//             table's columns, a child's after its parent's key columns,
//             each named by the field's alias, else by its name (the
//             name the SQL translator gives it too);
//             the request's segment (SMCM 4096) chooses the table
//   2 match   SELECT of the segment's columns by the keys the transaction
//             gives; the values go into DATREC, the outcome word is 0 when
//             a row was found, 1 when none
//   6 update  UPDATE of the changed fields by the key
//   7 delete  DELETE by the key
//   8 include INSERT of every field of the segment
//   16 statement a statement of the procedure (SQL, SQLDBC, DO.): the
//             element's 80 characters run as one statement, under a
//             savepoint of their own
//   14 commit the checkpoint commit: COMMIT and a new transaction, unless
//             SET AUTOCOMMIT ON FIN keeps the whole run one transaction
// Every value travels as a host variable, never inside the statement text;
// every table and column name is checked to be an identifier.  Each change
// runs inside the run's transaction under a savepoint, so a change the
// database refuses is undone alone and the run goes on; the transaction
// commits at the close and at the run's checkpoints.  A refused change
// shows the database's own text (message 1400) and answers status 4; the
// run rejects the transaction.  A connection that cannot be made or goes
// away, or a table the open finds missing, is said once and answers 16
// from then on: the run ends.  Date fields travel as SQL dates
// (YYYY-MM-DD), doubles and singles as their shortest exact decimal, and
// a fetched value that is no value of its field is named (message 1130)
// and refuses the operation.  With FSTRACE4 defined every statement, its
// values and its answer are traced (sql_trace.h).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qn/adapt/access_description.h"
#include "qn/adapt/environment.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/bytes.h"
#include "qn/calendar.h"
#include "qn/code.h"
#include "qn/dates.h"
#include "qn/dbfile/master.h"
#include "qn/dbfile/master_cipher.h"
#include "qn/dosname.h"
#include "qn/ending.h"
#include "qn/field_names.h"
#include "qn/fieldfmt.h"
#include "qn/filesearch.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/packed_decimal.h"
#include "qn/qnodbc.h"
#include "qn/sql/sqlda.h"
#include "qn/terminal.h"
#include "session_block.h"
#include "sql_trace.h"

namespace {

using namespace qn;
using sql::Held;
namespace da = qn::sql::sqlda;
namespace env = qn::adapt::env;
namespace acx = qn::adapt::acx;
namespace ty = qn::sql::sqltype;

constexpr int32_t kRefused = 4;        // the database refused the statement
constexpr int32_t kNotOpen = 8;        // no open description
// The connection could not be made or is gone, or a table of the master
// cannot be had: said once, and the run ends (the MODIFY run keeps this
// status, which stops it).
constexpr int32_t kLost = 16;
constexpr uint16_t kTextColumn = 254;  // fetched values arrive as texts this long


// A block of emulated memory kept between calls, grown when a call needs
// more: the driver's words, the host variables and the fetched row are
// laid out in it for every statement without a new segment each time.
struct Scratch {
  uint32_t fp = 0;
  uint32_t size = 0;
  uint8_t* get(uint32_t n) {
    if (n == 0) n = 1;
    if (n > size) {
      release();
      if (n > mem::kUnit) return nullptr;
      const uint16_t sel = mem::alloc(n);
      if (sel == 0) return nullptr;
      fp = mkfp(sel, 0);
      size = n;
    }
    uint8_t* p = mem::ptr(fp, n);
    std::memset(p, 0, n);
    return p;
  }
  void release() {
    if (fp) mem::free(fpsel(fp));
    fp = 0;
    size = 0;
  }
};

struct Column {
  std::string name;        // the column: the field's alias, else its name
  std::string field_name;  // the field's name, which KEYS may give too
  std::string sql;  // its SQL type (CREATE FILE)
  int32_t field = 0;
  int16_t type = 0;
  int16_t length = 0;
  int16_t position = 0;
  int16_t decimals = 0;
  int16_t date_code = 0;  // a date format's code (0: no date)
};

// The table of one segment: its columns (a child's begin with its
// parent's key columns) and its key columns.
struct SegmentTable {
  std::string name;
  std::vector<Column> columns;
  std::vector<size_t> keys;
};

struct Session {
  bool open = false;
  int32_t row = -1;
  uint32_t block = 0;
  int32_t entry = 0;  // the slot of the statement in use
  int32_t base = 0;   // the slot taken at the connection
  std::vector<SegmentTable> tables;  // by segment number; an empty name: none
  size_t current = 1;         // the segment of the operation in hand
  bool in_transaction = false;
  bool lost = false;  // the connection went away (or was never made)
  int32_t depth = 0;  // savepoints held under the batch's first
  // Each statement text keeps a slot of its own, prepared once.
  std::map<std::string, int32_t> prepared;
  Scratch words, param_da, values, result_da, fetched;
};

Session& session() {
  static Session s;
  return s;
}

// The table of the operation in hand.
SegmentTable& cur() { return session().tables[session().current]; }

// Column names run to the longest field name, as the SQL translator's do.
constexpr size_t kColumnNameBytes = 66;

bool identifier(const std::string& s, size_t longest = 30) {
  if (s.empty() || s.size() > longest) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const size_t end = s.find_last_not_of(std::string(" \0", 2));
  s.erase(end == std::string::npos ? 0 : end + 1);
  const size_t begin = s.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void bad_name(const std::string& name) {
  // The translator's message of the conversion set (2501), as its own
  // statement buffers give it.
  _NTCERR(adapt::kConversionInterface, 1, adapt::conversion_message(msgno::SQL_NAME_NOT_IDENTIFIER),
          int32_t(std::min<size_t>(name.size(), 30)), name.data(), 0, nullptr);
}

// One call of the interface's driver on the session's statement slot.
int32_t driver_call(int32_t op, uint32_t arg, int32_t* second = nullptr) {
  Session& s = session();
  uint8_t* environment = mem::ptr(s.block, env::kBlockBytes);
  auto* fn = environment ? code::as<env::DriverFn>(env::DRIVER.get(environment)) : nullptr;
  if (fn == nullptr) return odbc::kFailed;
  // The four words the call names by address.
  static constexpr At<int32_t> STATUS{0};
  static constexpr At<int32_t> SECOND{4};
  static constexpr At<int32_t> OPERATION{8};
  static constexpr At<uint32_t> ARGUMENT{12};
  constexpr uint32_t kWordsBytes = 16;
  uint8_t* w = s.words.get(kWordsBytes);
  if (w == nullptr) return odbc::kFailed;
  const uint32_t f = s.words.fp;
  STATUS.set(w, odbc::kEnvironmentCall);
  OPERATION.set(w, op);
  ARGUMENT.set(w, arg);
  fn(0, f + STATUS.off, f + SECOND.off, uint32_t(s.entry), 0, 0, 0, 0, f + OPERATION.off, f + ARGUMENT.off, s.block,
     0, 0, 0, 0);
  w = mem::ptr(f, kWordsBytes);
  if (second) *second = SECOND.get(w);
  const int32_t status = STATUS.get(w);
  if (status == odbc::kLost) s.lost = true;
  return status;
}

// A host variable's value: its SQL type and its bytes, or NULL.
struct Param {
  uint16_t type = ty::CHAR;
  std::string bytes;
  bool null = false;
};

// The database's report of the last failure, after message 1400.
void show_failure() {
  Session& s = session();
  if (uint8_t* environment = mem::ptr(s.block, env::kBlockBytes)) _QSERR2(0, " ", 0, environment, 0);
  // A run that lost its connection lost what it had not committed: the
  // program's exit status says so.
  if (s.lost) ending::note_failure();
}

// Makes the slot of the statement text current, preparing it on its
// first use.
bool use_statement(const std::string& text) {
  Session& s = session();
  if (auto it = s.prepared.find(text); it != s.prepared.end()) {
    s.entry = it->second;
    return true;
  }
  if (text.size() > 32000) return false;
  int32_t entry = 0;
  // Taking a slot clears the block's SQL code; a failure's report still to
  // be shown (a refused row is said after its key is looked up) keeps it.
  uint8_t* before = mem::ptr(s.block, env::kBlockBytes);
  const int32_t kept = before ? env::SQL_CODE.get(before) : 0;
  if (_QSENVRU(0, &s.block, 0, 2, s.row, 0, &entry) != 0) return false;
  if (uint8_t* environment = mem::ptr(s.block, env::kBlockBytes)) env::SQL_CODE.set(environment, kept);
  s.entry = entry;
  Held statement(uint32_t(text.size() + 2));
  if (statement.p == nullptr) return false;
  st<uint16_t>(statement.p, uint16_t(text.size()));
  std::memcpy(statement.p + 2, text.data(), text.size());
  if (driver_call(odbc::kPrepare, statement.fp) != odbc::kDone) {
    uint8_t* environment = mem::ptr(s.block, env::kBlockBytes);
    const int32_t code = environment ? env::SQL_CODE.get(environment) : 0;
    _QSENVRU(0, &s.block, 0, 3, s.row, 0, &entry);
    if ((environment = mem::ptr(s.block, env::kBlockBytes)) != nullptr) env::SQL_CODE.set(environment, code);
    return false;
  }
  s.prepared[text] = entry;
  return true;
}

// A statement that failed is prepared afresh at its next use (the
// connection may have been made anew meanwhile).
void forget_statement(const std::string& text) {
  Session& s = session();
  if (auto it = s.prepared.find(text); it != s.prepared.end()) {
    int32_t entry = it->second;
    s.prepared.erase(it);
    // Giving the slot back clears the block's SQL code; the failure's
    // report is still to be shown with it.
    uint8_t* environment = mem::ptr(s.block, env::kBlockBytes);
    const int32_t code = environment ? env::SQL_CODE.get(environment) : 0;
    _QSENVRU(0, &s.block, 0, 3, s.row, 0, &entry);
    if ((environment = mem::ptr(s.block, env::kBlockBytes)) != nullptr) env::SQL_CODE.set(environment, code);
  }
}

// A double as the shortest decimal text that reads back as the same
// double.
std::string shortest(double d) {
  char buf[64];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

// A host variable's value as the trace shows it.
std::string traced(const Param& p) {
  if (p.null) return "NULL";
  if (p.type == ty::INTEGER && p.bytes.size() == 4) return std::to_string(ld<int32_t>(reinterpret_cast<const uint8_t*>(p.bytes.data())));
  if (p.type == ty::FLOAT && p.bytes.size() == 8) {
    double d = 0;
    std::memcpy(&d, p.bytes.data(), 8);
    return shortest(d);
  }
  return sql::trace::quoted(p.bytes);
}

bool run_prepared(const std::string& text, const std::vector<Param>& params);

// Prepares (once) and runs one statement with its host variables; the
// trace (stream 4) shows the statement, its values and the answer.
// A query's answer is its rows, traced by the reader (`query`).
bool execute(const std::string& text, const std::vector<Param>& params, bool query = false) {
  Session& s = session();
  if (s.lost) return false;
  const bool tracing = sql::trace::on();
  if (tracing) {
    sql::trace::statement(text);
    for (size_t k = 0; k < params.size(); ++k) sql::trace::value(k + 1, traced(params[k]));
  }
  const bool ok = run_prepared(text, params);
  if (tracing) {
    if (!ok) sql::trace::refused(s.block);
    else if (!query) sql::trace::answer("DONE");
  }
  return ok;
}

bool run_prepared(const std::string& text, const std::vector<Param>& params) {
  Session& s = session();
  if (!use_statement(text)) return false;
  if (params.empty()) {
    if (driver_call(odbc::kExecute, 0) == odbc::kDone) return true;
    forget_statement(text);
    return false;
  }
  uint8_t* h = s.param_da.get(da::bytes_for(uint32_t(params.size())));
  if (h == nullptr) return false;
  const uint32_t sqlda = s.param_da.fp;
  std::memcpy(h, "SQLDA   ", 8);
  da::TOTAL_LENGTH.set(h, da::bytes_for(uint32_t(params.size())));
  da::ALLOCATED.set(h, uint16_t(params.size()));
  uint32_t room = 0;
  for (const Param& p : params) room += 2 + uint32_t(std::max<size_t>(p.bytes.size(), 1)) + 1;
  struct {
    uint8_t* p;
    uint32_t fp;
  } values{s.values.get(room), s.values.fp};
  bool ok = values.p != nullptr;
  uint32_t at = 0;
  for (size_t k = 0; ok && k < params.size(); ++k) {
    const Param& p = params[k];
    uint8_t* e = h + da::entry_at(uint32_t(k));
    da::SQLTYPE.set(e, p.type);
    da::SQLLEN.set(e, uint16_t(std::max<size_t>(p.bytes.size(), 1)));
    st<int16_t>(values.p + at, p.null ? int16_t(-1) : int16_t(0));
    da::INDICATOR.set(e, values.fp + at);
    da::DATA.set(e, values.fp + at + 2);
    std::memcpy(values.p + at + 2, p.bytes.data(), p.bytes.size());
    if (p.bytes.empty()) values.p[at + 2] = ' ';
    at += 2 + uint32_t(std::max<size_t>(p.bytes.size(), 1));
    at += at & 1;
  }
  if (ok) {
    da::IN_USE.set(h, uint16_t(params.size()));
    ok = driver_call(odbc::kExecute, sqlda) == odbc::kDone;
  }
  if (!ok) forget_statement(text);
  return ok;
}

bool execute(const std::string& text) { return execute(text, {}); }

// Packed decimals: two digits a byte, the last byte's low half the sign
// (0xD or 0xB negative, 0xC or 0xF positive); `decimals` digits after the
// point.
bool unpack(const uint8_t* v, int16_t length, int16_t decimals, std::string* text) {
  if (length < 1 || length > 16 || decimals < 0) return false;
  std::string digits;
  for (int32_t k = 0; k < 2 * length - 1; ++k) {
    const int nib = k % 2 == 0 ? v[k / 2] >> 4 : v[k / 2] & 0xF;
    if (nib > 9) return false;
    digits += char('0' + nib);
  }
  const int sign = v[length - 1] & 0xF;
  if (sign < 0xA) return false;
  const size_t scale = size_t(decimals);
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  std::string whole = digits.substr(0, digits.size() - scale);
  const size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  *text = (sign == 0xB || sign == 0xD ? "-" : "") + whole;
  if (scale) *text += "." + digits.substr(digits.size() - scale);
  return true;
}

// A decimal text into a packed field: false when it is no number or does
// not fit (the field is then left as it was).  Digits past the scale are
// rounded half away from zero.
bool pack(const std::string& text, int16_t length, int16_t decimals, uint8_t* v) {
  packed::Decimal d;
  if (length < 1 || length > 16 || !packed::from_text(text, decimals, &d) || d.significant() > 2 * length - 1)
    return false;
  return packed::write_packed(d, v, length);
}

// Date fields: the value's calendar date by the family of its code (a
// day, the first day of a month or of a quarter); false for a code whose
// values are no dates (a month or a weekday alone).
bool date_of(int16_t code, int32_t value, int64_t* year, int* month, int* day) {
  switch (date::family(code)) {
    case date::Family::Day:
      date::split_day(value, year, month, day);
      return true;
    case date::Family::Month: {
      const int64_t m = value >= 0 ? value : value - 11;
      *year = 1901 + m / 12;
      *month = int(value - 12 * (*year - 1901)) + 1;
      *day = 1;
      return true;
    }
    case date::Family::Quarter: {
      const int64_t q = value >= 0 ? value : value - 3;
      *year = 1901 + q / 4;
      *month = 3 * int(value - 4 * (*year - 1901)) + 1;
      *day = 1;
      return true;
    }
    default:
      return false;
  }
}

// A date the database gives ("YYYY-MM-DD", a timestamp beginning so, or
// a text of that form) into the field's value; false when it is no date.
bool value_of_date(int16_t code, const std::string& text, int32_t* value) {
  const char* p = text.c_str();
  char* end = nullptr;
  const long long y = std::strtoll(p, &end, 10);
  if (end == p || *end != '-' || end - p < 4) return false;
  const char* q = end + 1;
  if (!std::isdigit(static_cast<unsigned char>(q[0])) || !std::isdigit(static_cast<unsigned char>(q[1])) || q[2] != '-' ||
      !std::isdigit(static_cast<unsigned char>(q[3])) || !std::isdigit(static_cast<unsigned char>(q[4])))
    return false;
  const int m = (q[0] - '0') * 10 + (q[1] - '0'), d = (q[3] - '0') * 10 + (q[4] - '0');
  if (q[5] != 0 && q[5] != ' ' && q[5] != 'T') return false;
  if (m < 1 || m > 12 || d < 1 || d > calendar::month_length(y, m)) return false;
  int64_t n = 0;
  switch (date::family(code)) {
    case date::Family::Day: n = date::day_number(y, m, d); break;
    case date::Family::Month: n = 12 * (y - 1901) + m - 1; break;
    case date::Family::Quarter: n = 4 * (y - 1901) + (m - 1) / 3; break;
    default: return false;
  }
  if (n < INT32_MIN || n > INT32_MAX) return false;
  *value = int32_t(n);
  return true;
}

// The value of field column c in the record area as a host variable.
Param param_of(const Column& c, const uint8_t* record) {
  Param p;
  const uint8_t* v = record + c.position;
  switch (c.type) {
    case 1: {
      int64_t y = 0;
      int m = 0, d = 0;
      if (c.date_code != 0 && date_of(c.date_code, ld<int32_t>(v), &y, &m, &d)) {
        // A date field travels as the SQL date; a year of other than four
        // digits as its text, for the database to judge.
        char text[32];
        std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(y), m, d);
        p.type = y >= 1 && y <= 9999 ? ty::DATE : ty::CHAR;
        p.bytes = text;
        break;
      }
      p.type = ty::INTEGER;
      p.bytes.assign(reinterpret_cast<const char*>(v), 4);
      break;
    }
    case 2: {
      // A single as the shortest text that is the same single: its
      // widening to a double would add digits it never had.
      const float f = ld<float>(v);
      char buf[32];
      for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(f));
        if (std::strtof(buf, nullptr) == f) break;
      }
      p.type = ty::CHAR;
      p.bytes = buf;
      break;
    }
    case 3:
      p.type = ty::FLOAT;
      p.bytes.assign(reinterpret_cast<const char*>(v), 8);
      break;
    case 4: {
      // A packed value travels as its decimal text; one whose digits or
      // sign are not packed ones goes as NULL rather than as a wrong number.
      std::string text;
      if (unpack(v, c.length, c.decimals, &text)) p.bytes = text;
      else p.null = true;
      p.type = ty::CHAR;
      break;
    }
    default: {
      std::string t(reinterpret_cast<const char*>(v), size_t(std::max<int16_t>(c.length, 0)));
      while (!t.empty() && (t.back() == ' ' || t.back() == 0)) t.pop_back();
      p.type = ty::CHAR;
      p.bytes = t;
      break;
    }
  }
  return p;
}

// A whole number in a text ("12", "-7", "12.000"); false for anything
// else or one outside 32 bits.
bool whole_number(const std::string& text, int32_t* out) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
  if (*end == '.')
    for (++end; *end == '0'; ++end) {
    }
  if (*end != 0) return false;
  *out = int32_t(n);
  return true;
}

bool real_number(const std::string& text, double* out) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(p, &end);
  if (end == p || *end != 0 || errno == ERANGE) return false;
  *out = d;
  return true;
}

// A fetched text into field column c of the record area: false (the
// field left as it was) when the text is no value of the field's kind.
// NULL gives the field's zero or blanks.
bool store(const Column& c, const std::string& text, bool null, uint8_t* record) {
  uint8_t* v = record + c.position;
  switch (c.type) {
    case 1: {
      int32_t i = 0;
      if (!null && !(c.date_code != 0 ? value_of_date(c.date_code, text, &i) : whole_number(text, &i))) return false;
      st<int32_t>(v, i);
      return true;
    }
    case 2: {
      double d = 0;
      if (!null && !real_number(text, &d)) return false;
      const float f = float(d);
      std::memcpy(v, &f, 4);
      return true;
    }
    case 3: {
      double d = 0;
      if (!null && !real_number(text, &d)) return false;
      std::memcpy(v, &d, 8);
      return true;
    }
    case 4:
      if (null) return pack("0", c.length, c.decimals, v);
      return pack(text, c.length, c.decimals, v);
    default:
      std::memset(v, ' ', size_t(std::max<int16_t>(c.length, 0)));
      if (!null) std::memcpy(v, text.data(), std::min<size_t>(text.size(), size_t(std::max<int16_t>(c.length, 0))));
      return true;
  }
}

// The text of a fetched column: its trailing blanks (the padding of the
// fetch area) dropped, its leading ones kept.
std::string fetched_text(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const size_t end = s.find_last_not_of(std::string(" \0", 2));
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// Runs a query and moves its first row into the record area: 1 a row,
// 0 none, -1 a failure (the database's report waiting in the block), -2 a
// value that does not convert into its field (said with the field's
// name).
int32_t first_row(const std::string& text, const std::vector<Param>& params, uint8_t* record) {
  Session& s = session();
  if (!execute(text, params, true)) return -1;
  const int32_t n = int32_t(cur().columns.size());
  uint8_t* h = s.result_da.get(da::bytes_for(uint32_t(n)));
  if (h == nullptr) return -1;
  const uint32_t sqlda = s.result_da.fp;
  std::memcpy(h, "SQLDA   ", 8);
  da::TOTAL_LENGTH.set(h, da::bytes_for(uint32_t(n)));
  da::ALLOCATED.set(h, uint16_t(n));
  int32_t count = 0;
  int32_t rc = driver_call(odbc::kDescribe, sqlda, &count);
  struct {
    uint8_t* p;
    uint32_t fp;
  } row{s.fetched.get(uint32_t(n) * (2 + kTextColumn + 2)), s.fetched.fp};
  h = mem::ptr(sqlda, da::bytes_for(uint32_t(n)));
  if (rc != odbc::kDone || count != n || row.p == nullptr) {
    driver_call(odbc::kClose, 0);
    return -1;
  }
  for (int32_t k = 0; k < n; ++k) {
    uint8_t* e = h + da::entry_at(uint32_t(k));
    da::SQLTYPE.set(e, ty::CHAR);
    da::SQLLEN.set(e, kTextColumn);
    da::INDICATOR.set(e, row.fp + uint32_t(k) * (kTextColumn + 4));
    da::DATA.set(e, row.fp + uint32_t(k) * (kTextColumn + 4) + 2);
  }
  rc = driver_call(odbc::kFetch, sqlda);
  int32_t result = rc == odbc::kDone ? 1 : rc == odbc::kNoMoreRows ? 0 : -1;
  if (sql::trace::on()) {
    if (result < 0) sql::trace::refused(s.block);
    else sql::trace::answer(result == 1 ? "1 ROW" : "NO ROW");
  }
  if (result == 1) {
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* at = row.p + uint32_t(k) * (kTextColumn + 4);
      const int16_t ind = ld<int16_t>(at);
      const Column& c = cur().columns[size_t(k)];
      if (ind == sql::kIndNotConverted || !store(c, fetched_text(at + 2, kTextColumn), ind < 0, record)) {
        // The message names the field, as the procedure does.
        _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::VALUE_NOT_CONVERTED),
                int32_t(c.field_name.size()), c.field_name.data(), 0, nullptr);
        result = -2;
        break;
      }
    }
  }
  driver_call(odbc::kClose, 0);
  return result;
}

std::string column_list() {
  std::string l;
  for (const Column& c : cur().columns) l += (l.empty() ? "" : ", ") + c.name;
  return l;
}

std::string host(size_t k) {
  char s[8];
  std::snprintf(s, sizeof s, ":A%03zu", k);
  return s;
}

// The interface row, environment block and statement slot of the master's
// SUFFIX.
bool connect_session() {
  Session& s = session();
  // The file entry keeps the master's SUFFIX (the description's own word
  // is blanked while a procedure is parsed).
  char suffix[9] = {};
  std::memcpy(suffix, filctl::suffix(1).ptr(), 8);
  if (suffix[0] == ' ' || suffix[0] == 0) std::memcpy(suffix, recdes::SUFFIX.ptr(), 8);
  int32_t row = -1;
  NTGTYP(suffix, &row);
  if (row < 0) return false;
  uint32_t block = sql::environment_block(row);
  if (block == 0) return false;
  int32_t entry = 0;
  if (_QSENVRU(0, &block, 0, 2, row, 0, &entry) != 0) return false;
  s.row = row;
  s.block = block;
  s.entry = entry;
  s.base = entry;
  return true;
}

void release_session() {
  Session& s = session();
  if (s.block != 0) {
    for (auto& [text, entry] : s.prepared) _QSENVRU(0, &s.block, 0, 3, s.row, 0, &entry);
    _QSENVRU(0, &s.block, 0, 3, s.row, 0, &s.base);
  }
  for (Scratch* area : {&s.words, &s.param_da, &s.values, &s.result_da, &s.fetched}) area->release();
  s = Session{};
}

// The records of the access description: segment name, table, KEYS.
// The key columns the access description's KEYS gives: a number n (the
// first n columns) or one column's name (or, as access descriptions
// written before columns took the aliases give it, the field's name);
// none given, the first column.
bool key_columns(const std::string& key, const std::vector<Column>& columns, std::vector<size_t>* keys) {
  keys->clear();
  if (key.empty()) {
    if (!columns.empty()) keys->push_back(0);
    return !columns.empty();
  }
  if (std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const size_t n = size_t(std::atoi(key.c_str()));
    if (n < 1 || n > columns.size()) return false;
    for (size_t k = 0; k < n; ++k) keys->push_back(k);
    return true;
  }
  if (!identifier(key, kColumnNameBytes)) return false;
  for (size_t k = 0; k < columns.size() && keys->empty(); ++k)
    if (columns[k].name == key) keys->push_back(k);
  for (size_t k = 0; k < columns.size() && keys->empty(); ++k)
    if (columns[k].field_name == key) keys->push_back(k);
  return !keys->empty();
}

// The column of field f: its alias as the engine keeps it, else its
// name, the same name the SQL translator gives the field's column.
std::string column_name(int32_t f, const std::string& field_name) {
  // GETALI pads to the longest name length (66 at most) of the description.
  std::vector<uint8_t> alias(size_t(std::max<int32_t>(256, longcm::LONGEST_NAME.get() + 1)), ' ');
  int32_t length = 0;
  GETALI(alias.data(), &length, &f);
  const std::string name = upper(trimmed(alias.data(), size_t(std::clamp<int32_t>(length, 0, int32_t(kColumnNameBytes)))));
  return name.empty() ? field_name : name;
}

// "K1 = :Ann AND K2 = :Ann+1 ..." with the key values appended to params.
std::string key_condition(const uint8_t* record, std::vector<Param>* params);

std::vector<std::string> actual_formats(const std::string& file);
std::string actual_of(int32_t f);
std::string sql_type_of(const std::string& actual);

// The tables of the description, one per segment in use: the access
// description's record of the segment's name gives the table and KEYS
// (the first segment takes the first record when none names it, then the
// file's name; another segment its own name).  A child's table begins
// with its parent's key columns, which the transaction's record holds
// too; KEYS counts over that list, and without KEYS the key is those
// columns and the segment's first field.  With `types` each column gets
// its SQL type.  False (the name shown) when a name is no identifier or a
// key cannot be had, or when the access description is refused.
bool describe_tables(const std::string& file, bool types, std::vector<SegmentTable>* tables) {
  std::vector<acx::TableRecord> records;
  if (!acx::read_table_records(file, &records)) return false;
  const std::vector<std::string> actuals = types ? actual_formats(file) : std::vector<std::string>();
  const int32_t segments = std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, int32_t(levcm::MAX_SEGMENTS));
  tables->assign(size_t(segments) + 1, SegmentTable{});
  for (int32_t seg = 1; seg <= segments; ++seg) {
    if (levcm::LEVEL.at(uint32_t(seg)).get() == 0) continue;
    const std::string segname = upper(trimmed(levcm::segment_name(uint32_t(seg)).ptr(), 8));
    SegmentTable& t = (*tables)[size_t(seg)];
    std::string key;
    t.name = seg == 1 ? file : segname;
    bool named = false;
    for (const acx::TableRecord& r : records)
      if (r.segment == segname && !named) {
        t.name = r.table;
        key = r.keys;
        named = true;
      }
    if (!named && seg == 1 && !records.empty()) {
      t.name = records.front().table;
      key = records.front().keys;
    }
    if (!identifier(t.name)) {
      bad_name(t.name);
      return false;
    }
    const int32_t parent = levcm::PARENT.at(uint32_t(seg)).get();
    size_t inherited = 0;
    if (parent >= 1 && parent < seg && !(*tables)[size_t(parent)].name.empty()) {
      const SegmentTable& p = (*tables)[size_t(parent)];
      for (size_t k : p.keys) t.columns.push_back(p.columns[k]);
      inherited = t.columns.size();
    }
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(seg)).get(), last = levcm::LAST_FIELD.at(uint32_t(seg)).get();
    for (int32_t f = std::max<int32_t>(first, 1); f <= last && f <= recdes::FIELD_COUNT.get(); ++f) {
      Column c;
      c.field_name = upper(trimmed(recdes::field_name(uint32_t(f)).ptr(), recdes::NAME_BYTES));
      c.name = column_name(f, c.field_name);
      if (!identifier(c.name, kColumnNameBytes)) {
        bad_name(c.name);
        return false;
      }
      c.field = f;
      c.type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
      c.length = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
      c.position = recdes::FIELD_POSITION.at(uint32_t(f)).get();
      const int16_t conversion = recdes::FIELD_CONVERSION.at(uint32_t(f)).get();
      if (c.type == 1 && (conversion & ff::kPureDate) != 0) c.date_code = int16_t(conversion & 0x3F);
      else c.decimals = int16_t(conversion & 0x0F);
      if (types) {
        // The master's ACTUAL format when it gives one; a packed one in
        // bytes ("P8") has 2n - 1 digits and the field's own scale.
        std::string actual = size_t(f) <= actuals.size() ? upper(actuals[size_t(f) - 1]) : std::string();
        if (actual.size() > 1 && actual[0] == 'P' && actual.find('.') == std::string::npos) {
          const int32_t bytes = std::atoi(actual.c_str() + 1);
          if (bytes >= 1 && bytes <= 16) actual = "P" + std::to_string(2 * bytes - 1) + "." + std::to_string(c.decimals);
        }
        c.sql = sql_type_of(actual.empty() ? actual_of(f) : actual);
        if (c.sql.empty()) {
          bad_name(c.name);
          return false;
        }
      }
      t.columns.push_back(c);
    }
    if (t.columns.size() == inherited) {
      bad_name(t.name);
      return false;
    }
    if (key.empty() && inherited > 0) key = std::to_string(inherited + 1);
    if (!key_columns(key, t.columns, &t.keys)) {
      bad_name(key.empty() ? t.name : key);
      return false;
    }
  }
  return segments >= 1 && !(*tables)[1].name.empty();
}

// Operation 1: the description, its tables and columns.
int32_t open_description() {
  Session& s = session();
  if (s.open) release_session();
  const std::string file = upper(trimmed(recdes::FILE_NAME.ptr(), 8));
  std::vector<SegmentTable> tables;
  if (!describe_tables(file, false, &tables)) return kRefused;
  if (!connect_session()) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
    return kRefused;
  }
  s.tables = std::move(tables);
  s.current = 1;
  s.open = true;
  if (!execute("BEGIN")) {
    show_failure();
    const bool lost = s.lost;
    release_session();
    // A connection that cannot be made ends the run: no transaction of it
    // could be stored, and none is reported as not found.
    return lost ? kLost : kRefused;
  }
  s.in_transaction = true;
  // Every table is asked for its columns once: a table or column that is
  // not there is said once, and no transaction of the run could be
  // stored, so it ends.
  for (size_t seg = 1; seg < s.tables.size(); ++seg) {
    if (s.tables[seg].name.empty()) continue;
    s.current = seg;
    std::vector<uint8_t> scratch(datrec::LOAD_AREA.len);
    if (first_row("SELECT " + column_list() + " FROM " + cur().name + " WHERE 1 = 0", {}, scratch.data()) < 0) {
      show_failure();
      release_session();
      ending::note_failure();
      return kLost;
    }
  }
  s.current = 1;
  return 0;
}

// A change under its own savepoint: undone alone when refused.  The
// savepoints of succeeding changes are not released one by one: they nest
// under the first of a batch, which is released after kBatch of them (one
// statement fewer per change); a refused change rolls back to its own.
// The database's report is shown unless the caller keeps it (`quiet`).
constexpr int32_t kBatch = 32;

bool change(const std::string& text, const std::vector<Param>& params, bool quiet = false) {
  Session& s = session();
  const char* name = s.depth == 0 ? "QNBATCH" : "QNCHANGE";
  const bool guarded = s.in_transaction && execute(std::string("SAVEPOINT ") + name);
  if (execute(text, params)) {
    if (guarded && ++s.depth >= kBatch) {
      execute("RELEASE SAVEPOINT QNBATCH");
      s.depth = 0;
    }
    return true;
  }
  if (!quiet || s.lost) show_failure();
  if (guarded && !s.lost) {
    execute(std::string("ROLLBACK TO SAVEPOINT ") + name);
    ++s.depth;
    // A connection that goes while the change is undone ends the run: it
    // is said, and the exit status says so.
    if (s.lost) show_failure();
  }
  return false;
}

std::string key_condition(const uint8_t* record, std::vector<Param>* params) {
  std::string where;
  for (size_t k : cur().keys) {
    const Column& c = cur().columns[k];
    params->push_back(param_of(c, record));
    where += (where.empty() ? "" : " AND ") + c.name + " = " + host(params->size());
  }
  return where;
}

bool is_key(const Column& c) {
  for (size_t k : cur().keys)
    if (&cur().columns[k] == &c) return true;
  return false;
}

// True when the table holds a row with the record's key.
bool key_exists(const uint8_t* record) {
  std::vector<uint8_t> scratch(datrec::LOAD_AREA.len);
  std::vector<Param> params;
  const std::string where = key_condition(record, &params);
  return first_row("SELECT " + column_list() + " FROM " + cur().name + " WHERE " + where, params, scratch.data()) == 1;
}

int32_t operate_on(int32_t op);

// Once the connection is gone every operation answers so, without a word
// more: the report was shown when it went.
int32_t operate(int32_t op) {
  Session& s = session();
  if (s.open && s.lost) return kLost;
  const int32_t rc = operate_on(op);
  return s.open && s.lost ? kLost : rc;
}

int32_t operate_on(int32_t op) {
  Session& s = session();
  if (!s.open) return kNotOpen;
  if (op >= 2 && op <= 8) {
    // The segment the request names; one without a table is refused.
    const int32_t seg = smcm::ROUTE_SEGMENT.get();
    if (seg < 1 || size_t(seg) >= s.tables.size() || s.tables[size_t(seg)].name.empty()) return kRefused;
    s.current = size_t(seg);
  }
  const uint8_t* record = linrec::LOAD_AREA.ptr();
  switch (op) {
    case 2: case 3: case 4: case 5: {
      std::vector<Param> keys;
      const std::string where = key_condition(record, &keys);
      const int32_t r = first_row("SELECT " + column_list() + " FROM " + cur().name + " WHERE " + where, keys,
                                  datrec::LOAD_AREA.ptr());
      if (r < 0) {
        // A read the database refuses, or a value that does not convert
        // into its field, rejects the transaction: it is no "not found".
        if (r == -1) show_failure();
        smcm::ROUTE_STATUS.put(1);
        return kRefused;
      }
      smcm::ROUTE_STATUS.put(r == 1 ? 0 : 1);
      return 0;
    }
    case 6: {
      // The fields whose bits the change map sets, high bit first.
      const uint8_t* map = smcm::ROUTE_CHANGES.ptr();
      std::string sets;
      std::vector<Param> params;
      for (const Column& c : cur().columns) {
        const int32_t f = c.field - 1;
        if (uint32_t(f / 8) >= smcm::ROUTE_CHANGE_MAP_BYTES || !(map[f / 8] & (0x80 >> (f % 8)))) continue;
        if (is_key(c)) continue;
        params.push_back(param_of(c, record));
        sets += (sets.empty() ? "" : ", ") + c.name + " = " + host(params.size());
      }
      smcm::ROUTE_UPDATED.put(0);
      if (sets.empty()) return 0;
      const std::string where = key_condition(record, &params);
      if (!change("UPDATE " + cur().name + " SET " + sets + " WHERE " + where, params))
        return kRefused;
      smcm::ROUTE_UPDATED.put(1);
      return 0;
    }
    case 7: {
      smcm::ROUTE_OPTION.put(0);
      std::vector<Param> keys;
      const std::string where = key_condition(record, &keys);
      if (!change("DELETE FROM " + cur().name + " WHERE " + where, keys))
        return kRefused;
      smcm::ROUTE_OPTION.put(1);
      return 0;
    }
    case 8: {
      std::vector<Param> params;
      std::string places;
      for (const Column& c : cur().columns) {
        params.push_back(param_of(c, record));
        places += (places.empty() ? "" : ", ") + host(params.size());
      }
      smcm::ROUTE_OPTION.put(0);
      if (!change("INSERT INTO " + cur().name + " (" + column_list() + ") VALUES (" + places + ")", params, true)) {
        // A row with the key is a duplicate (430); any other refusal shows
        // the database's report.
        if (s.lost) return kLost;
        if (key_exists(record)) return msgno::REJECTED_SEGMENT_EXISTS;
        show_failure();
        return kRefused;
      }
      smcm::ROUTE_SECOND.put(1);
      smcm::ROUTE_OPTION.put(1);
      return 0;
    }
    case 14: {
      // The checkpoint commit; AUTOCOMMIT ON FIN commits only at the close.
      uint8_t* environment = mem::ptr(s.block, env::kBlockBytes);
      const bool at_fin = environment && (env::SETTINGS.get(environment) & (1u << env::kAutocommitFin)) != 0;
      if (at_fin || !s.in_transaction) return 0;
      s.in_transaction = false;
      s.depth = 0;
      if (!execute("COMMIT")) {
        show_failure();
        return kRefused;
      }
      if (!execute("BEGIN")) {
        show_failure();
        return kRefused;
      }
      s.in_transaction = true;
      return 0;
    }
    default:
      return 0;
  }
}

// Operation 16: the request block names the element's text by its
// integer address (the block's fourth longword).
int32_t run_statement(const uint8_t* block) {
  Session& s = session();
  if (!s.open) return kNotOpen;
  static constexpr At<uint32_t> TEXT{12};
  constexpr uint32_t kTextBytes = 80;
  const uint32_t at = block ? TEXT.get(block) : 0;
  const uint8_t* text = at && (at >> 16) < ia::count() ? ia::ptr(at, kTextBytes) : nullptr;
  if (text == nullptr) return kRefused;
  const std::string statement = trimmed(text, kTextBytes);
  if (statement.empty()) return 0;
  return change(statement, {}) ? 0 : kRefused;
}

int32_t close_description() {
  Session& s = session();
  if (!s.open) return 0;
  int32_t rc = s.lost ? kLost : 0;
  if (!s.lost && s.in_transaction && !execute("COMMIT")) {
    show_failure();
    rc = s.lost ? kLost : kRefused;
  }
  release_session();
  return rc;
}

// The SQL type of a field's ACTUAL format ("A20", "I9", "D12.2", "P9.2",
// "YMD" ...): "" when it has none.
std::string sql_type_of(const std::string& actual) {
  if (actual.empty()) return {};
  const char t = actual[0];
  const std::string rest = actual.substr(1);
  const auto digits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  };
  if (actual == "DATE" || actual == "YMD" || actual == "MDY" || actual == "DMY") return "DATE";
  if (t == 'A' && digits(rest) && rest.find('.') == std::string::npos) return "VARCHAR(" + rest + ")";
  if (t == 'I') return "INTEGER";
  if (t == 'F') return "REAL";
  if (t == 'D') return "DOUBLE PRECISION";
  if (t == 'P' && digits(rest)) {
    const size_t dot = rest.find('.');
    const std::string p = rest.substr(0, dot), sc = dot == std::string::npos ? "0" : rest.substr(dot + 1);
    if (p.empty() || sc.empty()) return {};
    return "DECIMAL(" + p + "," + sc + ")";
  }
  return {};
}

// The native path of a file along the search list ("" when none).
std::string found_native(const std::string& file) {
  std::string path;
  if (!search::find(file.c_str(), &path)) return {};
  if (!path.empty() && path[0] == '/') return path;
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  return r.error == 0 && !r.is_dir ? r.native : std::string();
}

// The ACTUAL formats the master gives its fields, in field order ("" for
// a field without one): the description blocks keep only the stored
// formats, so the master is read again.  A master that cannot be read
// gives none.
std::vector<std::string> actual_formats(const std::string& file) {
  struct Opener : dbfile::MasterOpener {
    std::vector<std::unique_ptr<dbfile::TextLines>> opened;
    dbfile::LineSource* open(const uint8_t* name) override {
      const std::string path = found_native(trimmed(name, 8) + ".MAS");
      if (path.empty()) return nullptr;
      opened.push_back(std::make_unique<dbfile::TextLines>(dbfile::TextLines::from_file(path)));
      return opened.back()->readable() ? opened.back().get() : nullptr;
    }
  } others;
  const std::string path = found_native(file + ".MAS");
  if (path.empty()) return {};
  dbfile::TextLines lines = dbfile::TextLines::from_file(path);
  if (!lines.readable()) return {};
  dbfile::ReaderRules rules;
  rules.format = FSIZE;
  rules.actual = FSIZEX;
  rules.name_chars = dbfile::LONG_NAME_CHARS;
  rules.max_fields = recdes::MAX_DESCRIPTORS - 1;
  rules.master_key = dbfile::master_key_setting();
  uint8_t name8[8];
  std::memset(name8, ' ', sizeof name8);
  std::memcpy(name8, file.data(), std::min<size_t>(file.size(), sizeof name8));
  dbfile::Master m;
  dbfile::Failure failure;
  if (dbfile::read_master(name8, lines, others, rules, m, failure) != 0) return {};
  return m.actuals;
}

// The format of field f told by its stored type and length; a field
// whose format is packed ("P9.2", stored as a double) keeps its digits
// and scale, the display decimals giving a stored packed value its scale.
std::string actual_of(int32_t f) {
  const std::string format = upper(trimmed(recdes::field_format(uint32_t(f)).ptr(), recdes::FORMAT_BYTES));
  if (format.size() > 1 && format[0] == 'P') {
    size_t k = 1;
    while (k < format.size() && (std::isdigit(static_cast<unsigned char>(format[k])) || format[k] == '.')) ++k;
    const std::string digits = format.substr(1, k - 1);
    if (!digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0])))
      return "P" + digits + (digits.find('.') == std::string::npos ? ".0" : "");
  }
  const int16_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
  const int16_t length = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
  const int16_t conversion = recdes::FIELD_CONVERSION.at(uint32_t(f)).get();
  if ((conversion & int16_t(0x8000)) != 0) return "YMD";
  switch (type) {
    case 1: return "I4";
    case 2: return "F4";
    case 3: return "D8";
    case 4: return "P" + std::to_string(std::max<int32_t>(2 * length - 1, 1)) + "." + std::to_string(conversion & 0x0F);
    default: return "A" + std::to_string(std::max<int16_t>(length, 1));
  }
}

}  // namespace

QN_EXPORT void QMFOPN(uint8_t*, const char*, int32_t* status, const int32_t*, uint8_t*) {
  const int32_t rc = open_description();
  if (status) *status = rc;
}

QN_EXPORT void QMFINT(uint8_t*, const char*, int32_t* status, const int32_t* operation, uint8_t*, uint8_t* answer) {
  const int32_t op = operation ? *operation : 0;
  int32_t rc = op == 16 ? run_statement(answer) : operate(op);
  if (session().open && session().lost) rc = kLost;
  if (status) *status = rc;
}

QN_EXPORT void QMFCLO(uint8_t*, const char*, int32_t* status, const int32_t*, uint8_t*) {
  const int32_t rc = close_description();
  if (status) *status = rc;
}

// CREATE FILE of a master the generic interface serves: the table named by
// the access description (or the file name), one column per field of the
// first segment, the key column the primary key.
QN_EXPORT void QMFCRT(uint8_t*, int32_t* status, const char*) {
  if (status) *status = kRefused;
  const std::string file = upper(trimmed(recdes::FILE_NAME.ptr(), 8));
  std::vector<SegmentTable> tables;
  if (!describe_tables(file, true, &tables)) return;
  if (!connect_session()) return;
  Session& s = session();
  s.open = true;
  bool ok = true;
  for (const SegmentTable& t : tables) {
    if (t.name.empty() || !ok) continue;
    std::string columns, key;
    for (const Column& c : t.columns) columns += (columns.empty() ? "" : ", ") + c.name + " " + c.sql;
    for (size_t k : t.keys) key += (key.empty() ? "" : ", ") + t.columns[k].name;
    ok = execute("CREATE TABLE " + t.name + " (" + columns + ", PRIMARY KEY (" + key + "))");
    if (!ok) show_failure();
  }
  release_session();
  if (status) *status = ok ? 0 : kRefused;
}
