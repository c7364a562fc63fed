// SQL descriptor areas, column action lists and the value moves between
// engine records and row buffers (layouts in qn/sql/sqlda.h).
//
// Engine values by column type: 1 binary integer (2 or 4 bytes), 2 single,
// 3 double, 4 packed decimal, 6 text, 11 date (a 32-bit value of the
// field's date code), 12 long text: a 32-bit length word (the characters
// + 2) and the far address of the first text block; each block holds
// 3,944 characters and the far address of the next at its byte 3,944.
#include "qn/sql/sqlda.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "qn/api.h"
#include "qn/calendar.h"
#include "qn/mem.h"
#include "qn/sql/env_fields.h"
#include "dates.h"

namespace qn::sql {
namespace {

// Moves column values between engine records and SQL row buffers, and describes those buffers to
// the database through SQLDA entries. An action list entry gives a column's type, lengths and
// offsets; _QSAPNSDA turns such entries into descriptor entries that hold plain buffer offsets,
// and _QSSDAFX then turns the offsets into far addresses. _QSQN2SQL fills a row buffer from a
// record and _QSSQ2QRN fills a record from a fetched row, both led by an action list. They share
// one buffer layout: a two-byte null indicator at BUFFER_OFFSET and the value two bytes after it.
constexpr uint32_t kTextBlock = 3944;
// Cap on the length word of long text being sent; as that word counts two more than the
// characters, at most 4,094 characters go out.
constexpr uint32_t kLongTextMax = 4096;
constexpr uint32_t kFetchedTextMax = 4092;
// The missing-value table is indexed by type number at (type - 1) * 8, so the entry for a date
// (type 11) starts at byte 80.
constexpr uint32_t kMissingEntryBytes = 8;
constexpr uint32_t kRowBufferMax = 65535;
// A long-text engine value: its length word and the first block's address.
constexpr At<uint32_t> LT_LENGTH{0};
constexpr At<uint32_t> LT_BLOCK{4};
constexpr At<uint32_t> BLK_NEXT{kTextBlock};

// Single and double share FLOAT and are told apart by the length that goes with them; an unlisted
// type gives 0.
uint16_t sql_type_of(uint16_t type, uint16_t length) {
  switch (type) {
    case 1: return length == 2 ? sqltype::SMALLINT : sqltype::INTEGER;
    case 2:
    case 3: return sqltype::FLOAT;
    case 4: return sqltype::DECIMAL;
    case 6: return sqltype::CHAR;
    case 11: return sqltype::DATE;
    case 12: return sqltype::LONG_VARCHAR;
    case 13: return sqltype::GRAPHIC;
    default: return 0;
  }
}

uint16_t sql_length_of(uint16_t type, uint16_t length, uint16_t decimals) {
  // A decimal carries its precision in the high byte and its scale in the low byte: 8 packed bytes
  // hold 2 * 8 - 1 = 15 digits, so with 2 decimals the result is 0x0F02.
  if (type == 4) return static_cast<uint16_t>((2 * length - 1) << 8 | (decimals & 0xFF));
  // A GRAPHIC length counts two-byte characters, not bytes.
  if (type == 13) return length / 2;
  return length;
}

}  // namespace

// The 8-digit date YYYYMMDD of an engine date value of a date code, after
// the code's readings (11 as 9, 16 as 14, 19 as 18 with 1900 added); false
// for a code without a calendar date.
bool engine_date_digits(int32_t value, int code, bool defdate_old, std::string* digits) {
  if (code == 11) code = 9;
  if (code == 16) code = 14;
  if (code == 19) {
    code = 18;
    value += 1900;
  }
  int64_t y = 0;
  int m = 1, d = 1;
  if ((code >= 1 && code <= 6) || code == 17) {
    // Day number zero has fixed digits, so it is answered before the calendar split.
    if (value == 0) {
      *digits = defdate_old ? "19010101" : "19001231";
      return true;
    }
    calendar::split_day(value, &y, &m, &d);
  } else if (code >= 7 && code <= 10) {
    // Months counted from January 1901: 1187 is 98 years and 11 months, so December 1999. The day
    // stays 1.
    y = 1901 + value / 12;
    m = value % 12 + 1;
  } else if (code >= 12 && code <= 15) {
    y = 1901 + value / 4;
    // The first month of the quarter stands for it: 395 is 98 years and quarter index 3, so
    // October 1999.
    m = (value % 4) * 3 + 1;
  } else if (code == 18) {
    y = value;
  } else {
    return false;
  }
  // The digits must be exactly eight, because callers cut them at fixed positions.
  if (y < 1 || y > 9999) return false;
  char s[16];
  std::snprintf(s, sizeof s, "%04lld%02d%02d", static_cast<long long>(y), m, d);
  *digits = s;
  return true;
}

// The engine value of a date code for year, month and day.
bool engine_date_value(int y, int m, int d, int code, int32_t* value) {
  if (code == 11) code = 9;
  if (code == 16) code = 14;
  // Tested before any arithmetic, so an impossible date such as 30 February returns false and
  // leaves *value untouched.
  if (m < 1 || m > 12 || d < 1 || d > calendar::month_length(y, m)) return false;
  // The inverse of engine_date_digits, dropping what the code cannot hold: 15 December 1999
  // becomes 12 * 98 + 11 = 1187 as a month value and 4 * 98 + 3 = 395 as a quarter value.
  if ((code >= 1 && code <= 6) || code == 17) *value = static_cast<int32_t>(calendar::day_number(y, m, d));
  else if (code >= 7 && code <= 10) *value = 12 * (y - 1901) + m - 1;
  else if (code >= 12 && code <= 15) *value = 4 * (y - 1901) + (m - 1) / 3;
  else if (code == 18) *value = y;
  else if (code == 19) *value = y - 1900;
  else return false;
  return true;
}

}  // namespace qn::sql

using namespace qn;
using namespace qn::sql;

// Allocates an action list in a segment of its own and returns its far address, or 0 when n is not
// positive, the list exceeds one unit or storage runs out. Just the count is filled in; the
// entries are the caller's to set.
QN_EXPORT uint32_t _QSGACTL(int32_t n) {
  if (n <= 0) return 0;
  uint32_t size = actlist::HEADER_BYTES + actlist::ENTRY_BYTES * static_cast<uint32_t>(n);
  if (size > mem::kUnit) return 0;
  uint16_t sel = mem::alloc(size);
  if (sel == 0) return 0;
  farptr fp = mkfp(sel, 0);
  uint8_t* p = mem::at(fp, size);
  actlist::COUNT.set(p, static_cast<uint32_t>(n));
  return fp;
}

// Derives the row buffer's length from the last entry alone, so the entries must be in ascending
// buffer order. A last column at offset 100 with length 20 gives 122, the 2 being its indicator.
QN_EXPORT int32_t _QSGBUFL(uint32_t list) {
  uint8_t* h = list ? mem::ptr(list, actlist::HEADER_BYTES) : nullptr;
  if (h == nullptr) return 0;
  uint32_t n = actlist::COUNT.get(h);
  if (n == 0) return 0;
  uint8_t* e = mem::ptr(list + actlist::entry_at(n - 1), actlist::ENTRY_BYTES);
  if (e == nullptr) return 0;
  return static_cast<int32_t>(actlist::BUFFER_OFFSET.get(e) + actlist::SQL_LENGTH.get(e) + 2);
}

// Unlike _QSGACTL this accepts n = 0. The allocated count stored here is the limit that _QSAPNSDA
// later checks against.
QN_EXPORT uint32_t _QSALCSDA(int32_t n) {
  if (n < 0) return 0;
  uint32_t size = sqlda::bytes_for(static_cast<uint32_t>(n));
  if (size > mem::kUnit) return 0;
  uint16_t sel = mem::alloc(size);
  if (sel == 0) return 0;
  farptr fp = mkfp(sel, 0);
  uint8_t* p = mem::at(fp, size);
  std::memcpy(p, "SQLDA   ", 8);
  sqlda::TOTAL_LENGTH.set(p, size);
  sqlda::ALLOCATED.set(p, static_cast<uint16_t>(n));
  return fp;
}

namespace {

// The column name of a field from the field information's name list.
std::string column_name(uint32_t field_info, uint16_t field) {
  constexpr At<uint32_t> FI_NAMES{8}, FI_NAMES_LENGTH{12};
  constexpr At<uint16_t> CN_FIELD{0}, CN_LENGTH{4};
  constexpr uint32_t CN_NAME = 8;
  uint8_t* fi = field_info ? mem::ptr(field_info, 16) : nullptr;
  if (fi == nullptr) return {};
  uint32_t bytes = FI_NAMES_LENGTH.get(fi);
  uint8_t* l = FI_NAMES.get(fi) && bytes ? mem::ptr(FI_NAMES.get(fi), bytes) : nullptr;
  // The records vary in length, so each step adds the fixed 8 bytes and the name's own length; a
  // name that would run past the list ends the search with an empty result.
  for (uint32_t at = 0; l && at + CN_NAME <= bytes;) {
    uint16_t f = CN_FIELD.get(l + at), n = CN_LENGTH.get(l + at);
    if (at + CN_NAME + n > bytes) break;
    if (f == field) return std::string(reinterpret_cast<const char*>(l + at + CN_NAME), n);
    at += CN_NAME + n;
  }
  return {};
}

}  // namespace

// Appends n columns behind the entries already in use. Returns n when done and 0 when refused; a
// null area or an n of zero or less does nothing and hands n back.
QN_EXPORT int32_t _QSAPNSDA(uint32_t da, uint32_t entries, int32_t n, uint32_t field_info) {
  uint8_t* h = da ? mem::ptr(da, sqlda::HEADER_BYTES) : nullptr;
  if (h == nullptr || n <= 0) return n;
  uint16_t used = sqlda::IN_USE.get(h), room = sqlda::ALLOCATED.get(h);
  if (used + n > room) return 0;
  uint8_t* all = mem::ptr(da, sqlda::bytes_for(room));
  uint8_t* acts = mem::ptr(entries, actlist::ENTRY_BYTES * static_cast<uint32_t>(n));
  if (all == nullptr || acts == nullptr) return 0;
  // The row buffer is addressed by 16-bit offsets from one segment: a
  // column that would end past 65,535 bytes is refused, and the area with it.
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* a = acts + actlist::ENTRY_BYTES * k;
    const uint16_t type = actlist::TYPE.get(a), len = actlist::SQL_LENGTH.get(a);
    // Long text has a two-byte length ahead of its characters in the buffer.
    const uint32_t bytes = type == 12 ? 2u + len : len;
    if (actlist::BUFFER_OFFSET.get(a) + 2u + bytes > kRowBufferMax) return 0;
  }
  // Writing starts after all columns have passed the size check, so a refusal leaves the area as
  // it was.
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* a = acts + actlist::ENTRY_BYTES * k;
    uint8_t* e = all + sqlda::entry_at(used + k);
    uint16_t type = actlist::TYPE.get(a), len = actlist::SQL_LENGTH.get(a);
    sqlda::SQLTYPE.set(e, sql_type_of(type, len));
    sqlda::SQLLEN.set(e, sql_length_of(type, len, actlist::DECIMALS.get(a)));
    uint32_t off = actlist::BUFFER_OFFSET.get(a);
    // These are still offsets into the row buffer, not addresses; _QSSDAFX must run before the
    // database can use them.
    sqlda::INDICATOR.set(e, off);
    sqlda::DATA.set(e, off + 2);
    std::memset(e + sqlda::NAME, ' ', sqlda::NAME_BYTES);
    uint16_t field = actlist::FIELD.get(a);
    if (field != 0) {
      // The name is cut to the field's width or left blank-padded, and the length is then set to
      // the full width; a field that is not in the name list gets an all-blank name.
      std::string name = column_name(field_info, field).substr(0, sqlda::NAME_BYTES);
      std::memcpy(e + sqlda::NAME, name.data(), name.size());
      sqlda::NAME_LENGTH.set(e, sqlda::NAME_BYTES);
    } else {
      sqlda::NAME_LENGTH.set(e, 0);
    }
  }
  sqlda::IN_USE.set(h, static_cast<uint16_t>(used + n));
  return n;
}

// Run this once per entry: it adds base to whatever the low 16 bits hold, so a second run with a
// nonzero base would shift the addresses again. The sum is cut to 16 bits and stays in the given
// segment.
QN_EXPORT void _QSSDAFX(uint32_t first, int32_t n, uint32_t base, uint32_t segment) {
  for (int32_t k = 0; k < n; ++k) {
    uint8_t* e = mem::ptr(first + sqlda::ENTRY_BYTES * k, sqlda::ENTRY_BYTES);
    if (e == nullptr) return;
    uint16_t sel = static_cast<uint16_t>(segment);
    sqlda::DATA.set(e, mkfp(sel, static_cast<uint16_t>(base + (sqlda::DATA.get(e) & 0xFFFF))));
    sqlda::INDICATOR.set(e, mkfp(sel, static_cast<uint16_t>(base + (sqlda::INDICATOR.get(e) & 0xFFFF))));
  }
}

// Stores the far address of the type's name at name_out, if given, and returns the name's length.
QN_EXPORT int32_t SQLPRTYPE(int16_t code, uint32_t name_out) {
  static const struct {
    int16_t code;
    const char* name;
  } kNames[] = {
      {48, "tinyint"}, {52, "smallint"}, {56, "int"}, {60, "money"}, {62, "float"},
      {61, "datetime"}, {50, "bit"}, {47, "char"}, {39, "varchar"}, {37, "varbinary"},
      {34, "image"}, {38, "integer-null"}, {111, "datetime-null"}, {110, "money-null"},
      {109, "float-null"}, {77, "sum"}, {45, "binary"}, {35, "text"}, {79, "avg"},
      {75, "count"}, {81, "min"}, {82, "max"}, {58, "smalldatetime"}, {122, "smallmoney"},
      {59, "real"},
  };
  const char* name = "unrecognized type";
  for (const auto& row : kNames)
    if (row.code == code) name = row.name;
  // The names live in a segment of their own, made once.
  static farptr texts[26] = {};
  // Slots 0 to 24 match the table rows and slot 25 is for the unrecognized name. The row is found
  // by comparing pointers, which works because name was taken from the table itself.
  size_t slot = 25;
  for (size_t k = 0; k < 25; ++k)
    if (kNames[k].name == name) slot = k;
  // The copy is kept for later calls, which return the same address, so a caller must not free it.
  if (texts[slot] == 0) texts[slot] = mem::copy_text(name);
  if (uint8_t* p = name_out ? mem::ptr(name_out, 4) : nullptr) st<uint32_t>(p, texts[slot]);
  return static_cast<int32_t>(std::strlen(name));
}

namespace {

uint8_t* at_offset(uint32_t base, uint32_t off, uint32_t n) { return mem::ptr(mem::add(base, off), n); }

// A record or row buffer resolved once: offsets inside the block it starts
// in (its units are contiguous) are native at once, others go through the
// selector table.
struct Span {
  uint32_t base;
  uint8_t* native = nullptr;
  uint32_t size = 0;
  explicit Span(uint32_t b) : base(b) {
    const uint32_t whole = b ? mem::size(fpsel(b)) : 0;
    // The native range runs from the start offset to the end of the block; if the start lies
    // outside the block, size stays 0 and at() falls back to the selector table.
    if (whole > fpoff(b) && (native = mem::ptr(b, 1)) != nullptr) size = whole - fpoff(b);
  }
  uint8_t* at(uint32_t off, uint32_t n) const {
    // Testing off first keeps size - off from wrapping below zero, and avoids a sum off + n that
    // could overflow.
    if (native && off <= size && n <= size - off) return native + off;
    return at_offset(base, off, n);
  }
};

}  // namespace

// Returns how many columns were sent as null. A column whose indicator or value cannot be resolved
// is skipped and not counted.
QN_EXPORT int32_t _QSQN2SQL(uint32_t missing, int32_t n, uint32_t entries, uint32_t record,
                            uint32_t rowbuf, uint32_t envfp) {
  uint8_t* acts = n > 0 ? mem::ptr(entries, actlist::ENTRY_BYTES * static_cast<uint32_t>(n)) : nullptr;
  if (acts == nullptr) return 0;
  uint8_t* envb = envfp ? mem::ptr(envfp, env::kBlockBytes) : nullptr;
  const bool old = envb && (env::SETTINGS.get(envb) & env::SET_DEFDATE_OLD);
  int32_t nulls = 0;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* a = acts + actlist::ENTRY_BYTES * k;
    uint16_t type = actlist::TYPE.get(a), len = actlist::SQL_LENGTH.get(a);
    uint16_t stored = actlist::STORED_LENGTH.get(a);
    uint32_t boff = actlist::BUFFER_OFFSET.get(a), roff = actlist::RECORD_OFFSET.get(a);
    uint8_t* ind = at_offset(rowbuf, boff, 2);
    uint8_t* value = at_offset(record, roff, std::max<uint32_t>(stored, 1));
    if (ind == nullptr || value == nullptr) continue;
    uint8_t* out = at_offset(rowbuf, boff + 2, 1);
    // A column goes out as null when its switch is on and its value equals the missing value of
    // its type. The type >= 1 test guards the type - 1 index below.
    if (actlist::MISSING_SWITCH.get(a) && missing && type >= 1) {
      uint8_t* mv = mem::ptr(missing + (type - 1) * kMissingEntryBytes, kMissingEntryBytes);
      uint32_t cmp = std::min<uint32_t>(stored, kMissingEntryBytes);
      bool equal = mv && std::memcmp(mv, value, cmp) == 0;
      // Long text cannot be compared by its bytes: it is missing when the length word leaves no
      // characters (2 or less) or when it points at the same first block as the missing value.
      if (type == 12 && mv) equal = LT_LENGTH.get(value) <= 2 || LT_BLOCK.get(mv) == LT_BLOCK.get(value);
      if (equal) {
        st<int16_t>(ind, kIndNull);
        ++nulls;
        continue;
      }
    }
    st<int16_t>(ind, 0);
    if (type == 11) {
      std::string digits;
      // A value without a calendar date is sent as the base date, so the ten-character text below
      // can still be cut from eight digits.
      if (!engine_date_digits(ld<int32_t>(value), actlist::DECIMALS.get(a), old, &digits)) digits = old ? "19010101" : "19001231";
      std::string text = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
      if (uint8_t* o = at_offset(rowbuf, boff + 2, 10)) std::memcpy(o, text.data(), 10);
    } else if (type == 12) {
      uint32_t total = std::min(LT_LENGTH.get(value), kLongTextMax);
      uint32_t chars = total >= 2 ? total - 2 : 0;
      std::string text;
      farptr blockfp = LT_BLOCK.get(value);
      // Follows the block chain until enough characters are gathered: a length word of 4,000 means
      // 3,998 characters, 3,944 from the first block and 54 from the second. A zero or
      // unresolvable address ends the text early.
      while (text.size() < chars && blockfp) {
        uint8_t* blk = mem::ptr(blockfp, kTextBlock + 4);
        if (blk == nullptr) break;
        uint32_t take = std::min<uint32_t>(chars - static_cast<uint32_t>(text.size()), kTextBlock);
        text.append(reinterpret_cast<const char*>(blk), take);
        blockfp = BLK_NEXT.get(blk);
      }
      // Text without characters goes out as one blank, so the length written is at least 1.
      if (text.empty()) text = " ";
      if (uint8_t* o = at_offset(rowbuf, boff + 2, 2 + static_cast<uint32_t>(text.size()))) {
        st<uint16_t>(o, static_cast<uint16_t>(text.size()));
        std::memcpy(o + 2, text.data(), text.size());
      }
    } else if (type == 6 && (actlist::RELATION.get(a) == 9 || actlist::RELATION.get(a) == 10)) {
      // A contains / omits value: its length word (less one), then the
      // characters; it travels as %value%.
      uint16_t vl = static_cast<uint16_t>(ld<uint16_t>(value) + 1);
      uint8_t* chars = at_offset(record, roff + 2, vl);
      // Two bytes more than the characters are needed for the percent signs; a shorter value is
      // padded with blanks to the column length, so ABC in a column of 8 becomes %ABC% and three
      // blanks.
      if (uint8_t* o = at_offset(rowbuf, boff + 2, std::max<uint32_t>(vl + 2u, len)); o && chars) {
        std::memset(o, ' ', std::max<uint32_t>(vl + 2u, len));
        o[0] = '%';
        std::memcpy(o + 1, chars, vl);
        o[vl + 1] = '%';
      }
    } else if (type == 6 && (actlist::RELATION.get(a) == 2 || actlist::RELATION.get(a) == 4)) {
      // A mask: the engine's one-character wildcard "$" is SQL's "_".
      uint8_t* o = at_offset(rowbuf, boff + 2, len);
      uint8_t* v = at_offset(record, roff, len);
      if (o && v)
        for (uint32_t j = 0; j < len; ++j) o[j] = v[j] == '$' ? '_' : v[j];
    } else if (out) {
      uint32_t bytes = len;
      // The value is resolved again because the earlier check covered the stored length, while the
      // copy takes the SQL length.
      if (uint8_t* o = at_offset(rowbuf, boff + 2, bytes); o && (value = at_offset(record, roff, bytes)))
        std::memcpy(o, value, bytes);
    }
  }
  return nulls;
}

// Returns 1 when no column held a value, which includes an empty or unresolvable list, and 0 once
// one non-null column is met.
QN_EXPORT int32_t _QSSQ2QRN(uint32_t missing, int32_t n, uint32_t entries, uint32_t rowbuf,
                            uint32_t record) {
  if (n <= 0) return 1;
  uint8_t* acts = mem::ptr(entries, actlist::ENTRY_BYTES * static_cast<uint32_t>(n));
  if (acts == nullptr) return 1;
  int32_t all_null = 1;
  const Span rows(rowbuf), rec(record);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* a = acts + actlist::ENTRY_BYTES * k;
    uint16_t type = actlist::TYPE.get(a), len = actlist::SQL_LENGTH.get(a);
    uint16_t stored = actlist::STORED_LENGTH.get(a);
    uint32_t boff = actlist::BUFFER_OFFSET.get(a), roff = actlist::RECORD_OFFSET.get(a);
    uint8_t* ind = rows.at(boff, 2);
    uint8_t* field = rec.at(roff, std::max<uint32_t>(stored, 1));
    if (ind == nullptr || field == nullptr) continue;
    if (ld<int16_t>(ind) < 0) {
      uint8_t* mv = actlist::MISSING_SWITCH.get(a) && missing && type >= 1
                        ? mem::ptr(missing + (type - 1) * kMissingEntryBytes, kMissingEntryBytes)
                        : nullptr;
      // The type's missing value comes first; without it, text is blanked and other types are
      // zeroed.
      if (mv) {
        std::memcpy(field, mv, std::min<uint32_t>(stored, kMissingEntryBytes));
      } else if (type == 6 || type == 13) {
        std::memset(field, ' ', stored);
      } else {
        std::memset(field, 0, stored);
        // A packed decimal needs a sign in its last half byte: 0x0C is digit 0 with a plus sign,
        // which all-zero bytes would lack.
        if (type == 4 && stored) field[stored - 1] = 12;
        // The length word must be set after the clearing above; the block address stays zero.
        if (type == 12 && stored >= 8) LT_LENGTH.set(field, 4);
      }
      continue;
    }
    all_null = 0;
    uint8_t* data = rows.at(boff + 2, 1);
    if (type == 11) {
      uint8_t* t = rows.at(boff + 2, 10);
      int code = actlist::DECIMALS.get(a);
      if (t == nullptr) continue;
      auto num = [&](int from, int count) {
        int v = 0;
        // A character that is not a digit counts as 0, so a malformed date yields a zero month or
        // day, fails the range check in engine_date_value and is stored as 0.
        for (int j = 0; j < count; ++j) v = v * 10 + (t[from + j] >= '0' && t[from + j] <= '9' ? t[from + j] - '0' : 0);
        return v;
      };
      int y = num(0, 4), m = num(5, 2), d = num(8, 2);
      int32_t v = 0;
      if ((code == 11 || code == 16) && t[2] == '0' && t[3] == '0') v = 0;
      else if (!engine_date_value(y, m, d, code, &v)) v = 0;
      st<int32_t>(field, v);
    } else if (type == 12) {
      uint8_t* vs = data;
      uint16_t vl = std::min<uint16_t>(ld<uint16_t>(vs), kFetchedTextMax);
      // The characters are not copied: the field gets the address of the text inside the row
      // buffer, so it holds for as long as that buffer is kept and not refilled. The two marks are
      // written right behind the text and need two bytes there.
      if (uint8_t* chars = rows.at(boff + 4, vl + 2u)) {
        chars[vl] = '%';
        chars[vl + 1] = '$';
        LT_LENGTH.set(field, vl + 2u);
        if (stored >= 8) LT_BLOCK.set(field, mem::far(chars));
      }
    } else {
      // The copy runs for the SQL length, not the stored length that was checked above, so both
      // ends are resolved again.
      uint32_t bytes = len;
      uint8_t* src = rows.at(boff + 2, bytes);
      uint8_t* dst = rec.at(roff, bytes);
      if (src && dst) std::memcpy(dst, src, bytes);
    }
  }
  return all_null;
}
