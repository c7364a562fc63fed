// SQL text of fields, verbs, screening tests, joins and computed fields,
// and the SQL literals of constants.
//
// Relation codes of a test, as the screening reader makes them:
//   1 EQ  2 EQ mask  3 NE  4 NE mask  5 LE  6 LT  7 GE  8 GT  9 contains
//   10 omits  11/12 includes / excludes (never translated)  13 NOT-FROM
//   14 FROM-TO
// A mask's "$" is SQL's "_"; a contains / omits value is read after its
// 16-bit length word (the typed length less one) and written '%v%'.
//
// Values go into the SQL as host variables unless the caller asks for
// literals; a literal doubles every quote inside it.  A LIKE test whose
// value holds "%", "_" or "\" stays with the engine (its meaning would
// change), and so does a test whose value list holds the missing value
// beside other values; a single EQ / NE test on the missing value is
// written IS NULL / IS NOT NULL.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dates.h"
#include "qn/mem.h"
#include "qn/sql/context.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/records.h"
#include "qn/sql/stmt_buffer.h"
#include "report.h"

namespace qn::sql::cd {

uint8_t* find_item(uint32_t ctx, int32_t number);
farptr alloc_zero(uint32_t n);
void release(farptr fp);

namespace {

namespace env = qn::sql::env;
using stmt::append;

uint8_t* context(uint32_t ctx) { return ctx ? mem::ptr(ctx, kContextBytes) : nullptr; }

// Gives null when the context is null or names no environment block; the callers then act as if
// the switches they read were off.
uint8_t* env_of(uint8_t* c) {
  uint32_t e = c ? CTX_ENV.get(c) : 0;
  return e ? mem::ptr(e, env::kBlockBytes) : nullptr;
}

// ne_form picks one of three spellings of not-equal, and a value of 3 or more falls back to the
// first. Relations without an SQL operator, such as 11 and 12, give an empty string.
const char* operator_of(uint32_t relation, uint16_t ne_form) {
  static const char* kNe[3] = {" ^= ", " != ", " <> "};
  switch (relation) {
    case 1: return " = ";
    case 3: return kNe[ne_form < 3 ? ne_form : 0];
    case 2:
    case 9: return " LIKE ";
    case 4:
    case 10: return " NOT LIKE ";
    case 5: return " <= ";
    case 6: return " < ";
    case 7: return " >= ";
    case 8: return " > ";
    case 13: return " NOT BETWEEN ";
    case 14: return " BETWEEN ";
    default: return "";
  }
}

// Several values of a negated relation must all be passed, so they are joined by AND: not like A
// and not like B. The positive ones need one match and take OR. Relation 3 is not listed because
// _CDIFRL writes its several values as NOT IN.
const char* joiner_of(uint32_t relation) {
  return relation == 4 || relation == 10 || relation == 13 ? ") AND (" : ") OR (";
}

bool is_contains(uint32_t r) { return r == 9 || r == 10; }
bool is_mask(uint32_t r) { return r == 2 || r == 4; }
bool is_range_pair(uint32_t r) { return r == 13 || r == 14; }

// Distance between two values of a test: the length rounded up to even, plus the length word for
// contains and omits. A length of 5 gives 6, or 8 with the word.
uint32_t stride_of(const uint8_t* t) {
  uint32_t len = TS_VALUE_LENGTH.get(t);
  return (len + (len & 1)) + (is_contains(TS_RELATION.get(t)) ? 2 : 0);
}

std::string format_literal(uint32_t value, uint32_t length, uint32_t type, uint32_t decimals,
                           uint8_t a, uint8_t b, uint8_t c);

// Writes one value of a test: a literal, or a host variable recorded in
// the test's parameter list.
void write_value(uint8_t* cx, uint8_t* t, uint32_t buf, uint32_t k, farptr base) {
  uint32_t relation = TS_RELATION.get(t), type = TS_TYPE.get(t);
  farptr at = TS_VALUES.get(t) + k * stride_of(t);
  // Markers and parameter entries are made in the same order, so the nth entry filled describes
  // the nth marker of this test. The count starts at 0 each time _CDIFRL writes the test.
  if (TS_FLAGS.get(t) & F_HOST) {
    uint32_t filled = TS_PARAM_FILLED.get(t);
    uint8_t* col = filled < TS_PARAM_CAPACITY.get(t) ? mem::ptr(TS_PARAMS.get(t) + filled * kColBytes, kColBytes)
                                                     : nullptr;
    // A date travels as its 10 characters YYYY-MM-DD; a contains value as
    // '%v%'.
    uint32_t length = type == 11 ? 10 : TS_VALUE_LENGTH.get(t) + (is_contains(relation) ? 2 : 0);
    if (col) {
      CO_FIELD.set(col, TS_FIELD.get(t));
      CO_TYPE.set(col, type);
      CO_DECIMALS.set(col, TS_DECIMALS.get(t));
      CO_LENGTH.set(col, length);
      CO_EXTRA.set(col, TS_VALUE_LENGTH.get(t));
      CO_CHECK.set(col, 0);
      // The entry keeps the value's distance from the base, not the value itself. For contains and
      // omits this is the place of the length word, as the address has not been moved past it
      // here.
      CO_RECORD_OFFSET.set(col, at - base);
      TS_PARAM_FILLED.set(t, filled + 1);
    }
    _QSGPRM(buf, 0, 0, static_cast<int32_t>(type), static_cast<int32_t>(TS_DECIMALS.get(t)),
            static_cast<int32_t>(length));
    return;
  }
  uint8_t* e = env_of(cx);
  uint8_t a = 0, bb = 0, cc = 0;
  if (e) {
    // Rearranges the environment's settings into the three style bytes that format_literal reads.
    // Several date bits may be set together; the order of the checks in format_literal then
    // decides which form wins.
    uint8_t ds = env::DATE_STYLE.get(e);
    if (env::DECIMAL_POINT.get(e) & 0x01) a |= 0x01;
    if (env::SETTINGS.get(e) & env::SET_DEFDATE_OLD) a |= 0x02;
    if (ds & 0x10) a |= 0x10;
    if (ds & 0x02) a |= 0x20;
    if (ds & 0x01) a |= 0x80;
    if (ds & 0x04) bb |= 0x01;
    if (ds & 0x08) bb |= 0x02;
    if (ds & 0x20) cc |= 0x01;
  }
  uint32_t length = TS_VALUE_LENGTH.get(t);
  if (is_contains(relation)) {
    uint8_t* lw = mem::ptr(at, 2);
    // A word of 2 means 3 characters, so ABC is read from behind the word and comes out as
    // '%ABC%'. A word that cannot be mapped gives length 0.
    length = lw ? ld<uint16_t>(lw) + 1u : 0;
    at += 2;
    bb |= 0x20;
  } else if (is_mask(relation)) {
    bb |= 0x40;
  }
  std::string lit = format_literal(at, length, type, TS_DECIMALS.get(t), a, bb, cc);
  append(buf, lit.data(), static_cast<uint32_t>(lit.size()));
}

// A value that cannot be read counts as holding a special character, so analyse_test leaves the
// test to the engine. The mask sign "$" is not looked for, since format_literal turns it into "_"
// afterwards.
bool holds_like_specials(const uint8_t* t) {
  uint32_t relation = TS_RELATION.get(t);
  for (uint32_t k = 0; k < TS_VALUE_COUNT.get(t); ++k) {
    farptr at = TS_VALUES.get(t) + k * stride_of(t);
    uint32_t length = TS_VALUE_LENGTH.get(t);
    if (is_contains(relation)) {
      uint8_t* lw = mem::ptr(at, 2);
      length = lw ? ld<uint16_t>(lw) + 1u : 0;
      at += 2;
    }
    const uint8_t* v = length ? mem::ptr(at, length) : nullptr;
    if (length && v == nullptr) return true;
    for (uint32_t j = 0; j < length; ++j)
      if (v[j] == '%' || v[j] == '_' || v[j] == '\\') return true;
  }
  return false;
}

// Works out beforehand whether format_literal would return an empty string for a text that is too
// long. The two must agree on blanks, quotes and the limit, or a test could be marked for SQL and
// then be written without its value.
bool literal_fits(const uint8_t* t) {
  uint32_t relation = TS_RELATION.get(t);
  for (uint32_t k = 0; k < TS_VALUE_COUNT.get(t); ++k) {
    farptr at = TS_VALUES.get(t) + k * stride_of(t);
    uint32_t length = TS_VALUE_LENGTH.get(t);
    if (is_contains(relation)) {
      uint8_t* lw = mem::ptr(at, 2);
      length = lw ? ld<uint16_t>(lw) + 1u : 0;
      at += 2;
    }
    const uint8_t* v = length ? mem::ptr(at, length) : nullptr;
    if (length && v == nullptr) return false;
    uint32_t end = length;
    // Trailing blanks are not counted because format_literal drops them, except in a contains or
    // omits value, where they belong to the searched text.
    if (!is_contains(relation))
      while (end > 0 && v[end - 1] == ' ') --end;
    // The 3 covers two quotes and the G prefix of type 13, and the further 2 the percent signs.
    // O'NEIL counts 6 + 3 + 1 = 10, one more than the 9 characters type 6 needs, as the G is
    // counted for both types.
    uint32_t size = end + 3 + (is_contains(relation) ? 2 : 0);
    for (uint32_t j = 0; j < end; ++j) size += v[j] == '\'' ? 1 : 0;
    if (size > kLiteralMax) return false;
  }
  return true;
}

// Whether value k of a test is the missing value of its type.
bool is_missing(uint8_t* cx, const uint8_t* t, uint32_t k) {
  uint32_t type = TS_TYPE.get(t);
  farptr table = CTX_MISSING.get(cx);
  if (table == 0 || type < 1 || is_contains(TS_RELATION.get(t))) return false;
  // The table holds 8 bytes per type, starting with type 1, so type 3 is found at offset 16.
  uint8_t* mv = mem::ptr(table + (type - 1) * 8, 8);
  uint32_t n = std::min<uint32_t>(TS_VALUE_LENGTH.get(t), 8);
  uint8_t* v = n ? mem::ptr(TS_VALUES.get(t) + k * stride_of(t), n) : nullptr;
  if (mv == nullptr || v == nullptr) return false;
  if (type == 6 || type == 13) {
    // A text's missing value is compared over the value's own length.
    std::string val(reinterpret_cast<char*>(mem::ptr(TS_VALUES.get(t) + k * stride_of(t), TS_VALUE_LENGTH.get(t))),
                    TS_VALUE_LENGTH.get(t));
    std::string miss(reinterpret_cast<char*>(mv), 8);
    while (!val.empty() && val.back() == ' ') val.pop_back();
    while (!miss.empty() && (miss.back() == ' ' || miss.back() == 0)) miss.pop_back();
    // Both texts have lost their trailing blanks by now, so padding makes no difference. A missing
    // value that is blank throughout matches nothing, which keeps ordinary blank values from being
    // taken as missing.
    return !miss.empty() && val == miss;
  }
  // Other types are compared byte by byte over the value's length, at most 8 bytes, so a number
  // must have the same stored form as the table entry to count as missing.
  return std::memcmp(mv, v, n) == 0;
}

}  // namespace

// Decides from an expression's flags f and the translator switches w whether it may go into SQL.
// Some flags are accepted when their switch is on, others refuse whatever the switches say, and
// one refusal is enough.
bool translatable(uint32_t f, uint16_t w) {
  if ((f & AG_STRONG_CONCAT) && !(w & env::TR_TRIM)) return false;
  if (f & (AG_DATE_FORMAT | AG_BIT11)) return false;
  if ((f & AG_LIKE) && !(w & env::TR_LIKE)) return false;
  // Either of the two date switches is enough here.
  if ((f & AG_DATE_OPERAND) && !(w & (env::TR_DATE5 | env::TR_DATE6))) return false;
  const uint32_t always = AG_IF | AG_USERFUN | AG_SUBSTR | AG_DATE_EXPR | AG_COMPILED | AG_BAD | AG_EDIT |
                          AG_DECODE | AG_SELF | AG_MIXED | AG_NO_TREE;
  if (f & always) return false;
  if ((f & AG_NASTY) && !(w & env::TR_NASTY)) return false;
  if ((f & AG_MINMAX) && !(w & env::TR_MINMAX)) return false;
  return true;
}

// Decides whether a test goes into the SQL and in which form, and leaves the answer in its flags.
// Without F_SQL the test is skipped by _CDIFRL and stays with the engine. This has to run before
// the merge and before _CDIFRL, as both read those flags.
void analyse_test(uint32_t ctx, uint8_t* t) {
  uint8_t* cx = context(ctx);
  if (cx == nullptr) return;
  uint8_t* e = env_of(cx);
  uint16_t w = e ? env::TRANSLATOR_SWITCHES.get(e) : 0;
  uint32_t relation = TS_RELATION.get(t), count = TS_VALUE_COUNT.get(t);
  // Drops the answer of an earlier run, so that a return further down leaves the test with the
  // engine. Later steps build on this cleared copy; F_HOST, F_TAKEN and F_MERGED are kept.
  uint16_t flags = TS_FLAGS.get(t) & static_cast<uint16_t>(~(F_SQL | F_BARE | F_NOT | F_NULL | F_NOT_NULL));
  TS_FLAGS.set(t, flags);
  // The state named range covers the ordering relations 5 to 8 as well as the pairs 13 and 14.
  // Relations outside 1 to 14 are refused along with 11 and 12.
  enum { equal, not_equal, like, refused, range } state =
      relation == 1 ? equal : relation == 3 ? not_equal
      : (relation == 2 || relation == 4 || relation == 9 || relation == 10) ? like
      : (relation == 11 || relation == 12 || relation < 1 || relation > 14) ? refused : range;
  if (state == refused || count == 0) return;
  // The missing value: alone in an EQ / NE test it is IS [NOT] NULL; beside
  // other values the test stays with the engine.
  bool any_missing = false;
  for (uint32_t k = 0; k < count; ++k) any_missing = any_missing || is_missing(cx, t, k);
  // A LIKE or ordering test on a missing value also returns here without F_SQL, even when that is
  // its single value.
  if (any_missing) {
    if (count == 1 && state == equal) TS_FLAGS.set(t, flags | F_SQL | F_NULL);
    if (count == 1 && state == not_equal) TS_FLAGS.set(t, flags | F_SQL | F_NOT_NULL);
    return;
  }
  if (uint8_t* it = TS_ITEM.get(t) ? mem::ptr(TS_ITEM.get(t), kItemBytes) : nullptr) {
    uint8_t* node = IT_TREE.get(it) ? mem::ptr(IT_TREE.get(it), kNodeBytes) : nullptr;
    // The item is itself a relation, so its SQL text is a condition and not a value that could be
    // compared with a number. Only a test against true or false can be expressed, by writing the
    // condition as it is or inside NOT().
    if (node && (ND_AGGREGATE.get(node) & AG_RELATION)) {
      if (count != 1 || (state != equal && state != not_equal)) return;
      uint8_t* v = mem::ptr(TS_VALUES.get(t), std::max<uint32_t>(TS_VALUE_LENGTH.get(t), 1));
      if (v == nullptr) return;
      // Starting from NAN makes both comparisons below fail for types other than 1, 2 and 3, which
      // leaves such a test with the engine.
      double x = NAN;
      uint32_t type = TS_TYPE.get(t), len = TS_VALUE_LENGTH.get(t);
      if (type == 1) x = len == 2 ? ld<int16_t>(v) : ld<int32_t>(v);
      else if (type == 2) x = ld<float>(v);
      else if (type == 3) x = ld<double>(v);
      bool truth = x == 1.0, falsity = x == 0.0;
      if (!truth && !falsity) return;
      // EQ 1 and NE 0 want the condition to hold and write it bare; EQ 0 and NE 1 write it
      // negated. For EQ 0, state == equal is true and truth is false, so bare is false and F_NOT
      // is set.
      bool bare = (state == equal) == truth;
      TS_FLAGS.set(t, flags | F_SQL | (bare ? F_BARE : F_NOT));
      return;
    }
  }
  if (TS_TYPE.get(t) == 11) {
    // For type 11 the decimals field carries the date code that format_literal hands to
    // engine_date_digits; codes outside 1 to 6 stay with the engine.
    uint32_t code = TS_DECIMALS.get(t);
    if (code < 1 || code > 6) return;
  }
  if (state == like) {
    // A LIKE on a plain field passes without the switch; a test with an item or with F_TAKEN needs
    // TR_LIKE.
    if ((TS_ITEM.get(t) || (flags & F_TAKEN)) && !(w & env::TR_LIKE)) return;
    if (holds_like_specials(t)) return;
  }
  // A text literal that would not fit its 300 characters is never written.
  if (!(flags & F_HOST) && (TS_TYPE.get(t) == 6 || TS_TYPE.get(t) == 13) && !literal_fits(t)) return;
  TS_FLAGS.set(t, flags | F_SQL);
  // One entry per value is enough, because write_value makes one entry for each marker; a FROM-TO
  // pair counts as two values and takes two. A list that is already there is kept.
  if ((flags & F_HOST) && TS_PARAMS.get(t) == 0) {
    farptr params = alloc_zero(count * kColBytes);
    TS_PARAMS.set(t, params);
    TS_PARAM_CAPACITY.set(t, params ? count : 0);
    TS_PARAM_FILLED.set(t, 0);
    if (params == 0) TS_FLAGS.set(t, flags);  // no room for its values: the engine tests it
  }
}

// Starts at the beginning of the work area, so values placed there by an earlier merge are
// overwritten. Lists that share the area must go through merge_ranges_from with one running count.
void merge_ranges(uint32_t ctx, uint32_t tests, uint32_t count) {
  uint32_t used = 0;
  merge_ranges_from(ctx, tests, count, &used);
}

// The merge with the work area's first *used bytes taken by lists merged
// before (the record tests of several action entries share the area).
void merge_ranges_from(uint32_t ctx, uint32_t tests, uint32_t count, uint32_t* used_bytes) {
  uint8_t* cx = context(ctx);
  if (cx == nullptr || count < 2) return;
  uint32_t need = 0;
  // Each test asks for two values with a byte of padding each. Length 5 asks for 12 bytes, which
  // is what a merged pair of that length takes.
  for (uint32_t k = 0; k < count; ++k)
    if (uint8_t* t = mem::ptr(tests + k * kTestBytes, kTestBytes)) need += 2 * (TS_VALUE_LENGTH.get(t) + 1);
  farptr area = CTX_RANGE_AREA.get(cx);
  if (area == 0) {
    area = alloc_zero(need + 2);
    CTX_RANGE_AREA.set(cx, area);
  }
  if (area == 0) return;
  uint32_t& used = *used_bytes;
  for (uint32_t k = 0; k + 1 < count; ++k) {
    uint8_t* a = mem::ptr(tests + k * kTestBytes, kTestBytes);
    uint8_t* b = mem::ptr(tests + (k + 1) * kTestBytes, kTestBytes);
    if (!a || !b || TS_FIELD.get(a) != TS_FIELD.get(b)) continue;
    if (TS_RELATION.get(a) != 5 || TS_VALUE_COUNT.get(a) != 1 || (TS_FLAGS.get(a) & F_MERGED)) continue;
    if (TS_RELATION.get(b) != 7 || TS_VALUE_COUNT.get(b) != 1) continue;
    // Host variables name places in the engine record: their values are
    // not moved, so such pairs stay two tests.
    if (((TS_FLAGS.get(a) | TS_FLAGS.get(b)) & F_HOST) || !(TS_FLAGS.get(a) & TS_FLAGS.get(b) & F_SQL)) continue;
    uint32_t la = TS_VALUE_LENGTH.get(a), lb = TS_VALUE_LENGTH.get(b);
    // A test has a single value length, from which stride_of finds the second value, so the two
    // bounds must be equally long.
    if (la != lb) continue;
    uint32_t step = lb + (lb & 1);
    uint8_t* dst = mem::ptr(area + used, 2 * step);
    uint8_t* vb = mem::ptr(TS_VALUES.get(b), lb);
    uint8_t* va = mem::ptr(TS_VALUES.get(a), la);
    if (!dst || !va || !vb) continue;
    // BETWEEN needs the low bound first, so the GE value is copied ahead of the LE value. The
    // copies are needed because the two values come from separate lists and must now lie one
    // stride apart.
    std::memcpy(dst, vb, lb);
    std::memcpy(dst + step, va, la);
    TS_RELATION.set(b, 14);
    TS_VALUE_COUNT.set(b, 2);
    // The test now points into the work area, which must therefore stay allocated and unchanged
    // until _CDIFRL has written the test.
    TS_VALUES.set(b, area + used);
    // After the merge the second test has relation 14, so it fails the LE check when the loop
    // comes to it as the first of the next pair.
    TS_FLAGS.set(a, TS_FLAGS.get(a) | F_MERGED);
    used += 2 * step;
  }
}

namespace {

// Turns a packed decimal into text. Every half byte is a digit except the last, which is the sign:
// the bytes 12 34 5C with 2 decimals give 123.45. A wrong digit or sign clears *ok, and the caller
// then drops the text. The length must be at least 1, which format_literal ensures by refusing an
// unmapped value.
std::string packed_text(const uint8_t* v, uint32_t length, uint32_t decimals, bool point, bool* ok) {
  std::string digits;
  *ok = true;
  for (uint32_t k = 0; k < 2 * length - 1; ++k) {
    int nib = k % 2 == 0 ? v[k / 2] >> 4 : v[k / 2] & 0xF;
    if (nib > 9) *ok = false;
    digits += static_cast<char>('0' + (nib > 9 ? 0 : nib));
  }
  int sign = length ? v[length - 1] & 0xF : 0xC;
  if (sign < 0xA) *ok = false;
  // B and D are the negative signs; A, C, E and F count as positive.
  bool neg = sign == 0xB || sign == 0xD;
  // Pads on the left so that one digit is left before the point. The digit 5 with 2 decimals
  // becomes 005 and ends as 0.05; without this, the subtraction in the next step would wrap
  // around.
  if (decimals >= digits.size()) digits.insert(0, decimals - digits.size() + 1, '0');
  std::string ip = digits.substr(0, digits.size() - decimals), fp = digits.substr(digits.size() - decimals);
  size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  std::string s = (neg ? "-" : "") + ip;
  if (decimals) s += (point ? "." : ",") + fp;
  return s;
}

const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Returns the SQL literal, or an empty string when the value cannot be written: an unknown type, a
// bad packed number or date, no date style, or a text over the limit. Bytes a, b and c select the
// style. An empty text of type 6 is still a valid value and gives ''.
std::string format_literal(uint32_t value, uint32_t length, uint32_t type, uint32_t decimals,
                           uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t* v = length ? mem::ptr(value, length) : nullptr;
  if (v == nullptr && type != 6) return {};
  char s[64];
  // With 0x80 set the text comes out bare, and its inner quotes are then not doubled either.
  // write_value does not set this bit, so it can only come from a CDLITFMT request.
  const bool quotes = !(b & 0x80);
  switch (type) {
    case 1:
      std::snprintf(s, sizeof s, "%d", length == 2 ? ld<int16_t>(v) : ld<int32_t>(v));
      return s;
    case 2:
      // Eight places after the point make nine significant digits, enough to get the same float
      // back; 1.5 is written 1.50000000E+00.
      std::snprintf(s, sizeof s, "%.8E", static_cast<double>(ld<float>(v)));
      return s;
    case 3:
      std::snprintf(s, sizeof s, "%.15E", ld<double>(v));
      return s;
    case 4: {
      bool ok = true;
      std::string t = packed_text(v, length, decimals, a & 0x01, &ok);
      return ok ? t : std::string();
    }
    case 6:
    case 13: {
      std::string text(v ? reinterpret_cast<const char*>(v) : "", length);
      // True for a mask (0x40) or a contains value (0x20). Masks lose their trailing blanks in the
      // next branch, before "$" is replaced, while contains values keep theirs as part of what is
      // searched for.
      bool like = b & 0x60;
      if (!like)
        while (!text.empty() && text.back() == ' ') text.pop_back();
      if (b & 0x40) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        for (char& ch : text)
          if (ch == '$') ch = '_';
      }
      // The percent signs are added after the mask step and before quoting, so they end up inside
      // the quotes.
      if (b & 0x20) text = "%" + text + "%";
      std::string out = type == 13 ? "G" : "";
      if (quotes) out += "'";
      for (char ch : text) {
        out += ch;
        if (ch == '\'' && quotes) out += '\'';
      }
      if (quotes) out += "'";
      // The limit applies to the finished literal, with quotes, prefix and doubled quotes
      // included. A longer one is dropped whole, since a cut literal would lose its closing quote.
      return out.size() > kLiteralMax ? std::string() : out;
    }
    case 11: {
      std::string d;
      // The digits come back as year, month and day in the order YYYYMMDD, which the substr calls
      // below rely on.
      if (!qn::sql::engine_date_digits(ld<int32_t>(v), static_cast<int>(decimals), a & 0x02, &d)) return {};
      std::string q = quotes ? "'" : "";
      std::string y = d.substr(0, 4), m = d.substr(4, 2), dd = d.substr(6, 2);
      int mi = std::stoi(m);
      // The first style bit found wins, so the order of these lines matters. For the digits
      // 20240315 they give '2024-03-15', '03/15/2024', '24/03/15', '15-MAR-24', a TO_DATE call on
      // 15-MAR-2024, 1240315 and {d '2024-03-15'}.
      if (a & 0x20) return q + y + "-" + m + "-" + dd + q;
      if (a & 0x40) return q + m + "/" + dd + "/" + y + q;
      if (a & 0x80) return q + y.substr(2) + "/" + m + "/" + dd + q;
      if (b & 0x01) return q + dd + "-" + kMonths[mi - 1] + "-" + y.substr(2) + q;
      if (b & 0x02) return "TO_DATE('" + dd + "-" + kMonths[mi - 1] + "-" + y + "','DD-MON-YYYY')";
      // Written as a plain number without quotes, counting the years from 1900: 20240315 -
      // 19000000 = 1240315.
      if (a & 0x10) return std::to_string(std::stol(d) - 19000000);
      if (c & 0x01) return "{d '" + y + "-" + m + "-" + dd + "'}";
      return {};
    }
    default:
      return {};
  }
}

}  // namespace
}  // namespace qn::sql::cd

using namespace qn;
using namespace qn::sql::cd;
namespace env = qn::sql::env;
using qn::sql::stmt::append;

QN_EXPORT int32_t _QSFORMT(uint32_t entry, int32_t n, uint32_t descriptors, int32_t limit, int32_t actual);

using qn::sql::records::FM_DECIMALS;
using qn::sql::records::FM_LENGTH;
using qn::sql::records::FM_TYPE;
using qn::sql::records::kFormatBytes;

// Formats one constant for a caller that passes a request block, and writes the text and its
// length back into the same block. A result length of 0 means that no literal could be made. The
// text gets no closing null, so readers must go by the length.
QN_EXPORT void CDLITFMT(uint32_t req) {
  uint8_t* r = req ? mem::ptr(req, kLitReqBytes) : nullptr;
  if (r == nullptr) return;
  std::string lit = format_literal(LR_VALUE.get(r), LR_LENGTH.get(r), LR_TYPE.get(r), LR_DECIMALS.get(r),
                                   LR_STYLE_A.get(r), LR_STYLE_B.get(r), LR_STYLE_C.get(r));
  // format_literal checks the limit for texts but not for packed numbers, so this keeps the copy
  // below within kLiteralMax for all types.
  if (lit.size() > kLiteralMax) lit.clear();
  LR_RESULT_LENGTH.set(r, static_cast<uint16_t>(lit.size()));
  std::memcpy(r + LR_TEXT, lit.data(), lit.size());
}

// Appends a field's SQL form to buf. Numbers from 1 to the stored count are real columns; others
// are looked up as items and written with their own SQL text. A number that is neither appends
// nothing. The return value is 0 in all cases, so it tells nothing about success.
QN_EXPORT int32_t _CDGFLD(uint32_t ctx, uint32_t buf, int32_t field, int32_t cast, int32_t actual) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  uint8_t* fi = cx && CTX_FIELD_INFO.get(cx) ? mem::ptr(CTX_FIELD_INFO.get(cx), kFieldInfoBytes) : nullptr;
  if (fi == nullptr) return 0;
  uint8_t* hdr = FI_HEADER.get(fi) ? mem::ptr(FI_HEADER.get(fi), 8) : nullptr;
  int32_t stored = hdr ? static_cast<int32_t>(FH_STORED.get(hdr)) : 0;
  if (field >= 1 && field <= stored) {
    uint8_t* d = mem::ptr(FI_DESCRIPTORS.get(fi) + (field - 1) * kDescriptorBytes, kDescriptorBytes);
    // The correlation number is read as a signed 16-bit value and keeps its sign when passed to
    // _QSGCOL.
    int32_t corr = d ? static_cast<int16_t>(DS_CORRELATION.get(d)) : 0;
    _QSGCOL(buf, field, CTX_FIELD_INFO.get(cx), corr);
  } else if (uint8_t* it = find_item(ctx, field)) {
    if (IT_TEXT.get(it)) _QSSTMCNC(buf, IT_TEXT.get(it));
  }
  if (cast) {
    // The cast of the field's SQL form.
    farptr format = alloc_zero(kFormatBytes);
    if (format) {
      // Passing the stored count as the limit lets _QSFORMT tell stored fields from computed ones.
      // If no room was found for the entry, the field stays in the SQL without its cast.
      _QSFORMT(format, field, FI_DESCRIPTORS.get(fi), stored, actual);
      uint8_t* f = mem::at(format, kFormatBytes);
      _QSGCAST(FM_TYPE.get(f), FM_LENGTH.get(f), FM_DECIMALS.get(f), buf);
      release(format);
    }
  }
  return 0;
}

// Appends a verb's aggregate with its argument, such as SUM(column). Verbs are numbered from 0, so
// no 1 is subtracted when indexing, unlike for fields and actions.
QN_EXPORT int32_t _CDGVRB(uint32_t ctx, uint32_t buf, int32_t verb, int32_t cast) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr || verb < 0) return 0;
  // The verb table is reached through a further far address stored at CTX_VERB_TABLE, while
  // CTX_VERB_FORMATS points straight at its entries. Both are indexed by verb and use the same
  // entry size.
  uint8_t* vt_ref = CTX_VERB_TABLE.get(cx) ? mem::ptr(CTX_VERB_TABLE.get(cx), 4) : nullptr;
  uint8_t* ve = vt_ref ? mem::ptr(ld<uint32_t>(vt_ref) + verb * kVerbBytes, kVerbBytes) : nullptr;
  uint8_t* vf = CTX_VERB_FORMATS.get(cx) ? mem::ptr(CTX_VERB_FORMATS.get(cx) + verb * kVerbBytes, kVerbBytes)
                                         : nullptr;
  if (ve == nullptr) return 0;
  uint16_t code = VB_AGGREGATE.get(ve);
  const char* opener = code == 0 ? " SUM(" : code == 1 ? " AVG(" : code == 2 ? " MAX(" : code == 3 ? " MIN("
                       : code == 9 ? " COUNT(" : nullptr;
  // An aggregate without an SQL counterpart here puts the word ERROR into the text, and neither an
  // argument nor a cast follows.
  if (opener == nullptr) {
    append(buf, " ERROR");
    return 0;
  }
  append(buf, opener);
  uint8_t* e = env_of(cx);
  // A count is written COUNT(*) unless the environment has switch 0x01 on, in which case it names
  // the field as the other aggregates do.
  if (code == 9 && !(e && (env::COUNT_SWITCHES.get(e) & 0x01))) append(buf, "*");
  else if (vf) _CDGFLD(ctx, buf, static_cast<int32_t>(VF_FIELD.get(vf)), 0, 0);
  append(buf, ")");
  if (cast) {
    // A count is cast to type 1 with length 4 and no decimals, whatever format its field has.
    if (code == 9) _QSGCAST(1, 4, 0, buf);
    else if (vf)
      _QSGCAST(static_cast<int32_t>(VF_TYPE.get(vf)), static_cast<int32_t>(VF_LENGTH.get(vf)),
               static_cast<int32_t>(VF_DECIMALS.get(vf)), buf);
  }
  return 0;
}

// Appends the tests marked by analyse_test as conditions joined by AND. An n of 0 takes the
// context's own tests, and 1 or more those of that action. A nonzero fields argument makes the
// test numbers field numbers, otherwise they are verbs. Base offset and segment form the address
// from which parameter places are measured.
QN_EXPORT int32_t _CDIFRL(uint32_t ctx, int32_t n, uint32_t buf, int32_t fields, uint32_t base_offset,
                          uint32_t base_segment) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr) return 0;
  farptr tests = 0;
  uint32_t count = 0;
  if (n == 0) {
    tests = CTX_TESTS.get(cx);
    count = CTX_TEST_COUNT.get(cx);
  } else if (static_cast<uint32_t>(n) <= CTX_ACTION_COUNT.get(cx)) {
    if (uint8_t* a = mem::ptr(CTX_ACTIONS.get(cx) + (n - 1) * kActionBytes, kActionBytes)) {
      tests = AC_TESTS.get(a);
      count = AC_TEST_COUNT.get(a);
    }
  }
  const farptr base = mkfp(static_cast<uint16_t>(base_segment), static_cast<uint16_t>(base_offset));
  uint8_t* e = env_of(cx);
  const uint16_t ne_form = e ? env::NOT_EQUAL_FORM.get(e) : 0;
  bool first = true;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* t = mem::ptr(tests + k * kTestBytes, kTestBytes);
    if (t == nullptr) continue;
    uint16_t flags = TS_FLAGS.get(t);
    // Verbs count from 0, fields from 1.
    if (!(flags & F_SQL) || (flags & F_MERGED) || (fields && TS_FIELD.get(t) == 0)) continue;
    // A test on an item without SQL text is passed over. This and the other skips must come before
    // the AND is appended, or the condition would hold an AND with nothing after it.
    if (uint8_t* it = TS_ITEM.get(t) ? mem::ptr(TS_ITEM.get(t), kItemBytes) : nullptr; it && !IT_TEXT.get(it))
      continue;
    // Starts the parameter list afresh, so writing the same test again refills its entries instead
    // of running past the capacity.
    TS_PARAM_FILLED.set(t, 0);
    if (!first) append(buf, " AND ");
    first = false;
    append(buf, "(");
    auto column = [&] {
      if (fields) _CDGFLD(ctx, buf, static_cast<int32_t>(TS_FIELD.get(t)), 0, 0);
      else _CDGVRB(ctx, buf, static_cast<int32_t>(TS_FIELD.get(t)), 0);
    };
    uint32_t relation = TS_RELATION.get(t), values = TS_VALUE_COUNT.get(t);
    // The special forms come first because they write no value of the test and so record no
    // parameters.
    if (flags & F_BARE) {
      column();
    } else if (flags & F_NOT) {
      append(buf, "NOT(");
      column();
      append(buf, ")");
    } else if (flags & (F_NULL | F_NOT_NULL)) {
      column();
      append(buf, " IS");
      if (flags & F_NOT_NULL) append(buf, " NOT");
      append(buf, " NULL");
    } else {
      // Relations 13 and 14 use two values for each range, so 4 values make 2 rounds of the loop.
      uint32_t v = is_range_pair(relation) ? values / 2 : values;
      // Several EQ or NE values become one list, as in X NOT IN(1,2,3); a single value takes the
      // plain operator below.
      if ((relation == 1 || relation == 3) && v >= 2) {
        column();
        if (relation == 3) append(buf, " NOT");
        append(buf, " IN(");
        for (uint32_t j = 0; j < v; ++j) {
          if (j) append(buf, ",");
          write_value(cx, t, buf, j, base);
        }
        append(buf, ")");
      } else {
        // joiner_of closes one bracket and opens the next, so several values need this extra pair.
        // With the outer brackets, two masks give ((X LIKE 'A_') OR (X LIKE 'B_')).
        if (v > 1) append(buf, "(");
        for (uint32_t j = 0; j < v; ++j) {
          if (j) append(buf, joiner_of(relation));
          column();
          append(buf, operator_of(relation, ne_form));
          // Values 2j and 2j + 1 are the low and high bound of range j, the layout that
          // merge_ranges_from also produces.
          if (is_range_pair(relation)) {
            write_value(cx, t, buf, 2 * j, base);
            append(buf, " AND ");
            write_value(cx, t, buf, 2 * j + 1, base);
          } else {
            write_value(cx, t, buf, j, base);
          }
        }
        if (v > 1) append(buf, ")");
      }
    }
    append(buf, ")");
  }
  return 0;
}

// Appends the join condition of action n, counted from 1, as bracketed equalities joined by AND.
// Returns the number of join fields, or 0 when the action or its join list cannot be found, in
// which case nothing is appended.
QN_EXPORT int32_t _CDJOIN(uint32_t ctx, int32_t n, uint32_t buf, int32_t mode, int32_t sw, uint32_t table) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr || n < 1 || static_cast<uint32_t>(n) > CTX_ACTION_COUNT.get(cx)) return 0;
  uint8_t* a = mem::ptr(CTX_ACTIONS.get(cx) + (n - 1) * kActionBytes, kActionBytes);
  if (a == nullptr) return 0;
  uint32_t d = AC_JOIN_COUNT.get(a);
  uint8_t* joins = d ? mem::ptr(AC_JOIN_FIELDS.get(a), 4 * d) : nullptr;
  uint8_t* items = AC_ITEM_COUNT.get(a) ? mem::ptr(AC_ITEMS.get(a), 4 * AC_ITEM_COUNT.get(a)) : nullptr;
  if (joins == nullptr) return 0;
  for (uint32_t k = 0; k < d; ++k) {
    if (k) append(buf, " AND ");
    append(buf, "(");
    int32_t jf = ld<int32_t>(joins + 4 * k);
    _CDGFLD(ctx, buf, jf, 0, 0);
    append(buf, " = ");
    // With mode 1 and sw 0 the right side is a host variable, to be given a value when the
    // statement runs. Otherwise it is the paired field, and the equality links two columns.
    if (mode == 1 && sw == 0) {
      int32_t v1 = 0, v2 = 0, v3 = 0;
      // The caller's 30-byte field entries: three values for the parameter.
      constexpr uint32_t kEntryBytes = 30;
      constexpr At<int32_t> FE_VALUE1{4}, FE_VALUE2{14}, FE_VALUE3{24};
      // The table is indexed by field number from 1, not by the position in the join list. Without
      // a table the three values stay 0.
      if (uint8_t* te = table ? mem::ptr(table + (jf - 1) * kEntryBytes, kEntryBytes) : nullptr) {
        v1 = FE_VALUE1.get(te);
        v2 = FE_VALUE2.get(te);
        v3 = FE_VALUE3.get(te);
      }
      // The three values go where write_value passes the type, the decimals and the length.
      _QSGPRM(buf, 0, 0, v1, v2, v3);
    } else if (items && k < AC_ITEM_COUNT.get(a)) {
      _CDGFLD(ctx, buf, ld<int32_t>(items + 4 * k), 0, 0);
    }
    append(buf, ")");
  }
  return static_cast<int32_t>(d);
}
