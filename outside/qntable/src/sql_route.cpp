// The records of an SQL table: the master's SUFFIX names the interface row
// whose driver reads it.  The table is the one the access description
// (name.ACX: SEGNAME, TABLENAME) gives the first segment, else the file's
// name; its columns are the fields of the first segment, named as the
// translator names a field's column: by its alias, else by its name.
//
// The screening tests go to the SQL translator: those it can write become
// the WHERE of the SELECT (masks as LIKE, adjacent bounds as BETWEEN, the
// values as literals, quotes doubled, dates as the database's dates); the
// others stay with the engine, which screens each row the database
// returns by them.  The statement is written to the trace stream FSTRACE4
// when it is defined.  Each row comes back as texts, converted into the
// fields' own forms: what the report prints is what the same values in a
// QUARN database print.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn/adapt/access_description.h"
#include "qn/adapt/environment.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/trace.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/calendar.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/engine_store.h"
#include "qn/dbfile/screen.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/packed_decimal.h"
#include "qn/qnodbc.h"
#include "qn/sql/context.h"
#include "qn/sql/sqlda.h"
#include "qn/sql/stmt_buffer.h"
#include "reader.h"

namespace qn::table {

namespace {

namespace da = qn::sql::sqlda;
namespace env = qn::adapt::env;
namespace ty = qn::sql::sqltype;
namespace cd = qn::sql::cd;
namespace acx = qn::adapt::acx;

// Every value is fetched as a text this long.
constexpr uint16_t kTextColumn = 254;
constexpr uint16_t kDateFormat = 0x8000;
constexpr uint16_t kDateCode = 0x3F;
constexpr uint32_t kMissingTable = 8 * 13;

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const size_t end = s.find_last_not_of(std::string(" \0", 2));
  s.erase(end == std::string::npos ? 0 : end + 1);
  const size_t begin = s.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

bool identifier(const std::string& s) {
  if (s.empty() || s.size() > 30 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

void bad_name(const std::string& name) {
  _NTCERR(adapt::kConversionInterface, 1, adapt::conversion_message(msgno::SQL_NAME_NOT_IDENTIFIER),
          int32_t(std::min<size_t>(name.size(), 30)), name.data(), 0, nullptr);
  currnt::ERROR_FLAG.put(1);
}

// The table of the first segment: the access description's record of its
// name (or its first record), else the file's name.  Empty when the reader
// refused the description for a record too long to read (its message shown).
std::string table_name(const std::string& file) {
  std::vector<acx::TableRecord> records;
  if (!acx::read_table_records(file, &records)) return std::string();
  const std::string segname = upper(trimmed(levcm::segment_name(1).ptr(), 8));
  for (const acx::TableRecord& r : records)
    if (r.segment == segname) return r.table;
  return records.empty() ? file : records.front().table;
}

// The driver's calls on one statement slot.
struct Driver {
  env::DriverFn* fn = nullptr;
  uint32_t block = 0;
  int32_t entry = 0;
  Held words{16};
  static constexpr At<int32_t> STATUS{0};
  static constexpr At<int32_t> SECOND{4};
  static constexpr At<int32_t> OPERATION{8};
  static constexpr At<uint32_t> ARGUMENT{12};
  int32_t call(int32_t op, uint32_t arg) {
    if (fn == nullptr || words.p == nullptr) return odbc::kFailed;
    STATUS.set(words.p, odbc::kEnvironmentCall);
    SECOND.set(words.p, 0);
    OPERATION.set(words.p, op);
    ARGUMENT.set(words.p, arg);
    const uint32_t f = words.fp;
    fn(0, f + STATUS.off, f + SECOND.off, uint32_t(entry), 0, 0, 0, 0, f + OPERATION.off, f + ARGUMENT.off, block, 0,
       0, 0, 0);
    return STATUS.get(words.p);
  }
  int32_t second() const { return SECOND.get(words.p); }
};

// A fetched text into the field's own form at `v`; false when the text is
// no value of the field.
bool convert(int32_t f, const std::string& text, uint8_t* v) {
  const int16_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
  const int16_t length = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
  const uint16_t item = uint16_t(recdes::FIELD_CONVERSION.at(uint32_t(f)).get());
  const char* s = text.c_str();
  char* end = nullptr;
  switch (type) {
    case 1: {
      if ((item & kDateFormat) != 0) {
        // A date as the database writes one: YYYY-MM-DD, perhaps with a
        // time after it; the field's day number.
        const uint8_t code = uint8_t(item & kDateCode);
        int y = 0, m = 0, d = 0;
        char tail = 0;
        const int got = std::sscanf(s, "%4d-%2d-%2d%c", &y, &m, &d, &tail);
        if (got < 3 || (got == 4 && tail != ' ' && tail != 'T') || m < 1 || m > 12 || d < 1 ||
            d > calendar::month_length(y, m))
          return false;
        // The value the field's date code keeps (see qn/dates.h).
        int64_t value = 0;
        if ((code >= 1 && code <= 6) || code == 17) value = calendar::day_number(y, m, d);
        else if (code >= 7 && code <= 10) value = 12 * (int64_t(y) - 1901) + m - 1;
        else if (code >= 12 && code <= 15) value = 4 * (int64_t(y) - 1901) + (m - 1) / 3;
        else if (code == 11) value = m;
        else if (code == 16) value = (m - 1) / 3 + 1;
        else if (code == 18) value = y;
        else if (code == 19) value = y % 100;
        else if (code == 20) value = d;
        else if (code == 21) value = calendar::weekday(calendar::day_number(y, m, d));
        else return false;
        st<int32_t>(v, int32_t(value));
        return true;
      }
      const long n = std::strtol(s, &end, 10);
      if (end == s || *end != 0 || n < INT32_MIN || n > INT32_MAX) return false;
      st<int32_t>(v, int32_t(n));
      return true;
    }
    case 2: {
      const float x = std::strtof(s, &end);
      if (end == s || *end != 0) return false;
      std::memcpy(v, &x, 4);
      return true;
    }
    case 3: {
      const double x = std::strtod(s, &end);
      if (end == s || *end != 0) return false;
      std::memcpy(v, &x, 8);
      return true;
    }
    case 4: {
      // Packed: two digits a byte, the sign in the last half byte; digits
      // past the field's scale are rounded half away from zero.
      const int16_t decimals = int16_t(item & 0x0F);
      packed::Decimal d;
      if (length < 1 || length > 16 || !packed::from_text(text, decimals, &d) || d.significant() > 2 * length - 1)
        return false;
      return packed::write_packed(d, v, length);
    }
    default:
      if (length <= 0) return false;
      std::memset(v, ' ', size_t(length));
      std::memcpy(v, text.data(), std::min<size_t>(text.size(), size_t(length)));
      return true;
  }
}

// The field's value when the column is NULL: blanks, or zero.
void missing(int32_t f, uint8_t* v) {
  const int16_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
  const int16_t length = std::max<int16_t>(recdes::FIELD_LENGTH.at(uint32_t(f)).get(), 0);
  if (type >= 5) std::memset(v, ' ', size_t(length));
  else if (type == 4) convert(f, "0", v);
  else std::memset(v, 0, size_t(length));
}

// The translator's view of the description: the descriptors (RECDES'
// own), their number and the column names of the fields.
struct FieldInfo {
  Held header{8};
  Held info{cd::kFieldInfoBytes};
  std::unique_ptr<Held> names;
  FieldInfo(int32_t count, const std::vector<std::string>& columns) {
    // Each entry: the field's number, its name's length, the name.
    constexpr At<uint16_t> ENTRY_FIELD{0};
    constexpr At<uint16_t> ENTRY_LENGTH{4};
    constexpr size_t kEntryHead = 8;
    std::string list;
    for (int32_t f = 1; f <= count; ++f) {
      std::string entry(kEntryHead, '\0');
      ENTRY_FIELD.set(reinterpret_cast<uint8_t*>(entry.data()), uint16_t(f));
      ENTRY_LENGTH.set(reinterpret_cast<uint8_t*>(entry.data()), uint16_t(columns[size_t(f)].size()));
      list += entry + columns[size_t(f)];
    }
    names = std::make_unique<Held>(uint32_t(std::max<size_t>(list.size(), 1)));
    if (!ok()) return;
    std::memcpy(names->p, list.data(), list.size());
    cd::FH_STORED.set(header.p, uint32_t(count));
    cd::FI_HEADER.set(info.p, header.fp);
    cd::FI_DESCRIPTORS.set(info.p, mem::far(block_ptr(Blk::RECDES, recdes::descriptor_offset(1), recdes::DESCRIPTOR_BYTES)));
    cd::FI_NAMES.set(info.p, names->fp);
    cd::FI_NAMES_LENGTH.set(info.p, uint32_t(list.size()));
  }
  bool ok() const { return header.p && info.p && names && names->p; }
};

// The tests of the first segment's chain that the translator left with
// the engine, linked as a chain of their own; its first test, 0 when
// none.  `pushed` holds the flags of the translator's tests in the order
// it took them from the chain.
int32_t engine_chain(const std::vector<bool>& pushed) {
  std::vector<int32_t> chain, kept;
  for (int32_t t = gtest::SEGMENT_WORD.at(1).get(); t > 0 && chain.size() < 192;) {
    if (std::find(chain.begin(), chain.end(), t) != chain.end()) break;
    chain.push_back(t);
    t = dbfile::TEST_NEXT.get(block_ptr(Blk::GTEST, dbfile::test_offset(uint32_t(t)), dbfile::TEST_BYTES));
  }
  size_t taken = 0;
  const int32_t stored = recdes::FIELD_COUNT.get();
  for (int32_t t : chain) {
    const uint8_t* e = block_ptr(Blk::GTEST, dbfile::test_offset(uint32_t(t)), dbfile::TEST_BYTES);
    const int32_t field = dbfile::TEST_FIELD.get(e);
    const uint32_t relation = dbfile::TEST_RELATION.get(e);
    // The translator takes the tests of the segment's fields with the
    // relations it knows, in chain order.
    const bool taken_by_translator = field >= 1 && field <= stored && relation >= 1 && relation <= 14 &&
                                     recdes::FIELD_SEGMENT.at(uint32_t(field)).get() == 1;
    bool in_sql = false;
    if (taken_by_translator) in_sql = taken < pushed.size() && pushed[taken++];
    if (!in_sql) kept.push_back(t);
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    uint8_t* e = block_ptr(Blk::GTEST, dbfile::test_offset(uint32_t(kept[k])), dbfile::TEST_BYTES);
    dbfile::TEST_NEXT.set(e, int16_t(k + 1 < kept.size() ? kept[k + 1] : 0));
  }
  return kept.empty() ? 0 : kept.front();
}

const uint8_t* resolve(uint32_t address, uint32_t n) {
  try {
    return ia::ptr(address, n);
  } catch (...) {
    return nullptr;
  }
}

// The field names (the translator's column names where a field has no
// alias), from 1.
std::vector<std::string> column_names(int32_t count) {
  std::vector<std::string> columns(size_t(count) + 1);
  for (int32_t f = 1; f <= count; ++f)
    columns[size_t(f)] = upper(trimmed(recdes::field_name(uint32_t(f)).ptr(), recdes::NAME_BYTES));
  return columns;
}

// A field of another segment has no column in the table read: false (said)
// when the request prints one.
bool fields_in_first_segment(const Request& r, const std::vector<std::string>& columns) {
  for (int32_t f : r.fields)
    if (recdes::FIELD_SEGMENT.at(uint32_t(f)).get() != 1) {
      refuse(msgno::FIELD_NOT_IN_SEGMENT, columns[size_t(f)]);
      return false;
    }
  return true;
}

// A test of a segment past the first has no column to test: false (said).
bool tests_in_first_segment() {
  for (uint32_t s = 2; s <= 64; ++s)
    if (gtest::SEGMENT_WORD.at(s).get() != 0) {
      refuse(msgno::FIELD_NOT_IN_SEGMENT, upper(trimmed(levcm::segment_name(s).ptr(), 8)));
      return false;
    }
  return true;
}

// The columns read: the fields printed and those the tests left with the
// engine may need, in field order; a field the DBA restrictions hide is
// never read.
std::vector<int32_t> columns_read(const Request& r, int32_t count) {
  std::vector<bool> wanted(size_t(count) + 1, false);
  for (int32_t f : r.fields) wanted[size_t(f)] = true;
  for (int32_t t = gtest::SEGMENT_WORD.at(1).get(), guard = 0; t > 0 && guard < 192; ++guard) {
    const uint8_t* e = block_ptr(Blk::GTEST, dbfile::test_offset(uint32_t(t)), dbfile::TEST_BYTES);
    const int32_t f = dbfile::TEST_FIELD.get(e);
    if (f >= 1 && f <= count) wanted[size_t(f)] = true;
    t = dbfile::TEST_NEXT.get(e);
  }
  std::vector<int32_t> selected;
  for (int32_t f = 1; f <= count; ++f) {
    const bool hidden = std::memcmp(recdes::field_format(uint32_t(f)).ptr(), "U2      ", recdes::FORMAT_BYTES) == 0;
    if (wanted[size_t(f)] && recdes::FIELD_SEGMENT.at(uint32_t(f)).get() == 1 && !hidden) selected.push_back(f);
  }
  return selected;
}

bool no_adapter_storage() {
  _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
  currnt::ERROR_FLAG.put(1);
  return false;
}

// The first segment's tests handed to the translator's context: for each
// test it took from the chain, whether it went into the SQL.
std::vector<bool> tests_to_translator(uint32_t ctx, const Held& result, const Held& flag) {
  std::vector<bool> pushed;
  const uint32_t heads = mem::far(block_ptr(Blk::GTEST, 0, 128));
  const uint32_t chain = mem::far(block_ptr(Blk::GTEST, dbfile::TEST_AREA, 2));
  _CDIFS(ctx, heads, chain, 1, result.fp, flag.fp, 0);
  uint8_t* cx = mem::ptr(ctx, cd::kContextBytes);
  uint8_t* action = cx ? mem::ptr(cd::CTX_ACTIONS.get(cx), cd::kActionBytes) : nullptr;
  const uint32_t n = action ? cd::AC_TEST_COUNT.get(action) : 0;
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* t = mem::ptr(cd::AC_TESTS.get(action) + k * cd::kTestBytes, cd::kTestBytes);
    pushed.push_back(t && (cd::TS_FLAGS.get(t) & cd::F_SQL));
  }
  return pushed;
}

void append_text(uint32_t to, const std::string& text) {
  Held held(uint32_t(std::max<size_t>(text.size(), 1)));
  if (held.p == nullptr) return;
  std::memcpy(held.p, text.data(), text.size());
  _QSSTMM(to, held.fp, int32_t(text.size()));
}

// The SELECT into `buf`: the columns as the translator names them, under
// the table's correlation name, and the WHERE the translator makes of the
// tests in `where`.
void compose_select(uint32_t ctx, uint32_t buf, uint32_t where, const std::vector<int32_t>& selected,
                    const std::string& table, bool tests) {
  append_text(buf, "SELECT ");
  for (size_t k = 0; k < selected.size(); ++k) {
    if (k) append_text(buf, ", ");
    _CDGFLD(ctx, buf, selected[k], 0, 0);
  }
  append_text(buf, " FROM " + table + " T1");
  if (tests) _CDIFRL(ctx, 1, where, 1, 0, 0);
  if (!_QSSTMEMP(where)) {
    append_text(buf, " WHERE ");
    _QSSTMCNC(buf, where);
  }
}

// The fetched row's columns into the record (fields at their record
// positions) and the instance image (at their offsets in a stored
// instance) the tests read.  A text no value of its field shows as
// missing, said once a field.
void row_into_record(const std::vector<int32_t>& selected, const std::vector<std::string>& columns,
                     const uint8_t* rowbuf, std::vector<uint8_t>& record, std::vector<uint8_t>& image,
                     std::vector<bool>& said) {
  for (uint32_t k = 0; k < selected.size(); ++k) {
    const int32_t f = selected[k];
    const uint8_t* at = rowbuf + k * (kTextColumn + 4);
    const int16_t indicator = ld<int16_t>(at);
    // The text without the blanks (or NULs) after it; a text field keeps
    // the blanks it begins with.
    std::string text(reinterpret_cast<const char*>(at + 2), kTextColumn);
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    if (recdes::FIELD_TYPE.at(uint32_t(f)).get() < 5) text = trimmed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t value[256] = {};
    if (indicator < 0) {
      missing(f, value);
    } else if (!convert(f, text, value)) {
      if (!said[size_t(f)]) {
        said[size_t(f)] = true;
        const std::string name = columns[size_t(f)];
        _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::VALUE_NOT_CONVERTED),
                int32_t(name.size()), name.data(), 0, nullptr);
      }
      missing(f, value);
    }
    const int16_t len = std::clamp<int16_t>(recdes::FIELD_LENGTH.at(uint32_t(f)).get(), 0, 256);
    std::memcpy(record.data() + std::max<int16_t>(recdes::FIELD_POSITION.at(uint32_t(f)).get(), 0), value, size_t(len));
    std::memcpy(image.data() + std::max<int16_t>(recdes::FIELD_SOURCE_OFFSET.at(uint32_t(f)).get(), 0), value,
                size_t(len));
  }
}

// The statement `lw` run on the driver of the environment `block` (row
// `row`) and its rows reported, those the tests left with the engine
// (from `first_kept`) screening them, the tests cleared and the report
// closed at the end; false when the driver failed (a failure before the
// first fetch leaves the tests and the report as they are).
bool report_rows(uint32_t block, int32_t row, env::DriverFn* fn, uint32_t lw, const std::vector<int32_t>& selected,
                 const std::vector<std::string>& columns, int32_t first_kept, Report& report) {
  dbfile::EngineCache cache;
  cache.findbk = host::bind<int32_t()>("FINDBK", "QNCORE");
  cache.closbk = host::bind<void()>("CLOSBK", "QNCORE");
  cache.clotst = host::bind<void()>("CLOTST", "QNCORE");
  cache.basbk = host::bind<void(const int16_t*, const int32_t*)>("BASBK", "QNCORE");
  const dbfile::Blocks blocks = dbfile::Blocks::from_table(commons());
  dbfile::EngineStore store{blocks, cache};
  const dbfile::Db db{blocks, store, resolve};

  int32_t entry = 0;
  if (_QSENVRU(0, &block, 0, 2, row, 0, &entry) != 0) return no_adapter_storage();
  Driver d;
  d.fn = fn;
  d.block = block;
  d.entry = entry;
  struct EntryGoes {
    uint32_t* block;
    int32_t row;
    int32_t entry;
    ~EntryGoes() { _QSENVRU(0, block, 0, 3, row, 0, &entry); }
  } entry_goes{&block, row, entry};
  auto failed = [&] {
    if (uint8_t* e = mem::ptr(block, env::kBlockBytes)) _QSERR2(0, " ", 0, e, 0);
    currnt::ERROR_FLAG.put(1);
    return false;
  };
  if (d.call(odbc::kPrepare, lw) != odbc::kDone || d.call(odbc::kExecute, 0) != odbc::kDone) return failed();
  const uint32_t n = uint32_t(selected.size());
  Held sqlda(da::bytes_for(n));
  Held rowbuf(n * (2 + kTextColumn + 2));
  if (sqlda.p == nullptr || rowbuf.p == nullptr) {
    d.call(odbc::kClose, 0);
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  std::memcpy(sqlda.p, "SQLDA   ", 8);
  da::TOTAL_LENGTH.set(sqlda.p, da::bytes_for(n));
  da::ALLOCATED.set(sqlda.p, uint16_t(n));
  if (d.call(odbc::kDescribe, sqlda.fp) != odbc::kDone || d.second() != int32_t(n)) {
    d.call(odbc::kClose, 0);
    return failed();
  }
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* e = sqlda.p + da::entry_at(k);
    da::SQLTYPE.set(e, ty::CHAR);
    da::SQLLEN.set(e, kTextColumn);
    da::INDICATOR.set(e, rowbuf.fp + k * (kTextColumn + 4));
    da::DATA.set(e, rowbuf.fp + k * (kTextColumn + 4) + 2);
  }
  uint32_t record_bytes = 8, image_bytes = 8;
  for (int32_t f : selected) {
    const uint32_t len = uint32_t(std::max<int16_t>(recdes::FIELD_LENGTH.at(uint32_t(f)).get(), 0));
    record_bytes = std::max(record_bytes, uint32_t(std::max<int16_t>(recdes::FIELD_POSITION.at(uint32_t(f)).get(), 0)) + len);
    image_bytes = std::max(image_bytes, uint32_t(std::max<int16_t>(recdes::FIELD_SOURCE_OFFSET.at(uint32_t(f)).get(), 0)) + len);
  }
  std::vector<uint8_t> record(record_bytes + 8), image(image_bytes + 8);
  std::vector<bool> said(columns.size(), false);
  report.heading();
  int32_t rc = odbc::kDone;
  bool stopped = false;
  for (;;) {
    rc = d.call(odbc::kFetch, sqlda.fp);
    if (rc != odbc::kDone) break;
    row_into_record(selected, columns, rowbuf.p, record, image, said);
    if (first_kept != 0 && dbfile::evaluate_tests(db, first_kept, image.data(), uint32_t(image.size())) != 1) continue;
    report.line(record.data());
    // The break key ends the report after the line shown.
    if (oscom::BREAK.get() != 0) {
      stopped = true;
      break;
    }
  }
  const bool good = rc == odbc::kNoMoreRows || stopped;
  if (!good) failed();
  d.call(odbc::kClose, 0);
  clear_tests();
  report.close();
  return good;
}

}  // namespace

bool read_sql_table(const Request& r, int32_t row, Report& report) {
  const int32_t count = std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS));
  const std::vector<std::string> columns = column_names(count);
  if (!fields_in_first_segment(r, columns)) return false;
  const std::string file = upper(trimmed(recdes::DESCRIPTION_NAME.ptr(), 8));
  const std::string table = table_name(file);
  if (table.empty()) return false;
  if (!identifier(table)) {
    bad_name(table);
    return false;
  }

  CoreArea values;
  if (values.p == nullptr) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  if (!screening_tests(r.conditions, values.p)) return false;
  if (!tests_in_first_segment()) return false;
  const std::vector<int32_t> selected = columns_read(r, count);

  uint32_t block = env::environment_block(row);
  uint8_t* environment = block ? mem::ptr(block, env::kBlockBytes) : nullptr;
  auto* fn = environment ? code::as<env::DriverFn>(env::DRIVER.get(environment)) : nullptr;
  if (fn == nullptr) return no_adapter_storage();

  // The WHERE: the translator's tests of the first segment.
  FieldInfo info(count, columns);
  Held missing_values(kMissingTable), segment_list(4), result(4), flag(4);
  if (!info.ok() || !missing_values.p || !segment_list.p || !result.p || !flag.p) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  // One action entry, for the first segment.
  constexpr At<uint32_t> ACTION_SEGMENT{0};
  ACTION_SEGMENT.set(segment_list.p, 1);
  const uint32_t ctx = _CDTAB(0, 0, block, missing_values.fp, info.info.fp, 0, 0, 0, 0, segment_list.fp, 1, 0);
  if (ctx == 0) {
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  struct ContextGoes {
    uint32_t ctx;
    ~ContextGoes() { _CDCLU(ctx); }
  } context_goes{ctx};
  const bool tests = gtest::SEGMENT_WORD.at(1).get() != 0;
  const std::vector<bool> pushed = tests ? tests_to_translator(ctx, result, flag) : std::vector<bool>();

  const uint32_t buf = _QSSTMCRT(block);
  const uint32_t where = _QSSTMCRT(block);
  struct BuffersGo {
    uint32_t a, b;
    ~BuffersGo() {
      if (a) _QSSTMDST(a);
      if (b) _QSSTMDST(b);
    }
  } buffers_go{buf, where};
  if (buf == 0 || where == 0) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  compose_select(ctx, buf, where, selected, table, tests);
  Held out(8);
  const uint32_t lw = out.p ? _QSSTMSQL(buf, 1, 0, out.fp, out.fp + 4) : 0;
  if (lw == 0) {
    // The translator has said why.
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  const uint32_t copy = ld<uint32_t>(out.p);
  struct CopyGoes {
    uint32_t fp;
    ~CopyGoes() {
      if (fp) mem::free(fpsel(fp));
    }
  } copy_goes{copy};
  const uint16_t length = ld<uint16_t>(mem::at(lw, 2));
  const std::string statement(reinterpret_cast<const char*>(mem::at(lw + 2, std::max<uint16_t>(length, 1))), length);
  if (_NTTROP(4)) _PRINTF4("%s\n", statement.c_str());

  // The tests the rows are screened by here.
  const int32_t first_kept = tests ? engine_chain(pushed) : 0;
  return report_rows(block, row, fn, lw, selected, columns, first_kept, report);
}

}  // namespace qn::table
