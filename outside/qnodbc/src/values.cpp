// The driver's text and value work: the lexer pass over a translated
// statement, declared types to SQLDA types, fetched values into the row
// buffer by SQLDA type, and SQLDA parameters into values.
//
// Row-buffer forms by SQL type:
//   453 CHAR(n)       n bytes, blank-padded
//   457 LONG VARCHAR  16-bit length, then the characters (at most n)
//   497 INTEGER       4 bytes, little-endian      501 SMALLINT  2 bytes
//   481 FLOAT         8 bytes (n = 8) or 4 bytes (n = 4), IEEE
//   485 DECIMAL(p,s)  n = p << 8 | s; p / 2 + 1 bytes packed, sign nibble
//                     C (plus) or D (minus) last
//   385 DATE          10 characters YYYY-MM-DD
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver.h"
#include "qn/bytes.h"
#include "qn/sql/sqlda.h"

namespace qn::odbc {
namespace {

namespace t = qn::sql::sqltype;

// w must be given in capitals, as only the characters of s are folded. What follows the word is
// not looked at; lex() tests for the blank itself.
bool word_at(const std::string& s, size_t i, const char* w) {
  size_t n = std::strlen(w);
  if (i + n > s.size()) return false;
  for (size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(s[i + k])) != w[k]) return false;
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A decimal number text (optional sign, digits, optional point and digits,
// optional exponent) as digits scaled to `scale` decimals: false when it is
// no number or needs more than `digits` digits.
bool scaled_digits(const std::string& text, int scale, int digits, bool* negative,
                   std::string* out) {
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  errno = 0;
  // Exact path for plain decimal texts; an exponent goes through strtod.
  bool has_exp = std::strpbrk(p, "eE") != nullptr;
  std::string intpart, frac;
  *negative = false;
  // strtod reads the exponent form and "%.*f" writes it back without an exponent, so the second
  // call takes the plain path and the recursion ends there. "1.5E3" at scale 2 comes back as
  // "1500.00".
  if (has_exp) {
    double d = std::strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(d)) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", scale, d);
    return scaled_digits(buf, scale, digits, negative, out);
  }
  if (*p == '-' || *p == '+') *negative = *p++ == '-';
  while (std::isdigit(static_cast<unsigned char>(*p))) intpart += *p++;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) frac += *p++;
  }
  while (*p == ' ') ++p;
  if (*p || (intpart.empty() && frac.empty())) return false;
  // Round half away from zero at `scale` decimals.
  bool round_up = static_cast<int>(frac.size()) > scale && frac[scale] >= '5';
  // The fraction is cut or filled to exactly scale digits once the first dropped digit has been
  // looked at. "2.345" at scale 2 leaves "234" with round_up set, which becomes "235".
  frac.resize(scale, '0');
  std::string all = intpart + frac;
  if (round_up) {
    // The carry runs left through the nines. "9.99" at scale 1 starts as "99", turns into "00"
    // with k at -1, and gets a leading 1: "100", which is 10.0.
    int k = static_cast<int>(all.size()) - 1;
    while (k >= 0 && all[k] == '9') all[k--] = '0';
    if (k < 0) all.insert(all.begin(), '1');
    else ++all[k];
  }
  // Leading zeros do not count against digits. The result is then filled with zeros on the left
  // again, so out has exactly digits characters, as the packing loop in store_value() expects.
  size_t nz = all.find_first_not_of('0');
  all = nz == std::string::npos ? std::string() : all.substr(nz);
  if (static_cast<int>(all.size()) > digits) return false;
  // A value rounded to nothing loses its sign: "-0.001" at scale 2 is packed as plus zero.
  if (all.empty()) *negative = false;
  *out = std::string(digits - all.size(), '0') + all;
  return true;
}

// Gives the characters that a number shows in a character column. A null gives an empty text,
// though store_value() deals with nulls before it gets here.
std::string text_of(const Value& v) {
  char buf[64];
  switch (v.kind) {
    case Value::integer: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i)); return buf;
    case Value::real: return shortest_text(v.d);
    case Value::text: return v.s;
    default: return {};
  }
}

// Converts only without loss: 3.0 gives 3, while 3.5 and the text "3.0" are refused. Blanks may
// surround a number in a text, but nothing else may follow it.
bool integer_of(const Value& v, int64_t* out) {
  if (v.kind == Value::integer) {
    *out = v.i;
    return true;
  }
  if (v.kind == Value::real) {
    // The bound of 9.2e18 lies just under the largest 64-bit integer, about 9.22e18, so the cast
    // below always has a defined result.
    if (!std::isfinite(v.d) || v.d != std::floor(v.d) || std::fabs(v.d) > 9.2e18) return false;
    *out = static_cast<int64_t>(v.d);
    return true;
  }
  const char* p = v.s.c_str();
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  *out = n;
  return true;
}

// Takes texts by the same rule as integer_of(): the whole text must be a number, apart from blanks
// around it, and one outside the range of a double is refused.
bool real_of(const Value& v, double* out) {
  if (v.kind == Value::integer) {
    *out = static_cast<double>(v.i);
    return true;
  }
  if (v.kind == Value::real) {
    *out = v.d;
    return true;
  }
  const char* p = v.s.c_str();
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(p, &end);
  if (end == p || errno == ERANGE) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  *out = d;
  return true;
}

bool is_date(const std::string& s) {
  // The length is tested first, so the fixed positions read below exist. The test covers the form
  // and the ranges 1 to 12 and 1 to 31; it does not look up how long the month is.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int k : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  int month = (s[5] - '0') * 10 + (s[6] - '0'), day = (s[8] - '0') * 10 + (s[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}


// The value as an integer scaled by 10^scale (rounded half away from zero);
// false when it is no number or does not fit 18 digits.
bool scaled_integer(const Value& v, int scale, int64_t* out) {
  static const int64_t kPow[19] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                   1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL,
                                   10000000000000LL, 100000000000000LL, 1000000000000000LL,
                                   10000000000000000LL, 100000000000000000LL, 1000000000000000000LL};
  // The scale indexes kPow, whose last entry is 10^18.
  if (scale < 0 || scale > 18) return false;
  if (v.kind == Value::integer) {
    // The limit is divided rather than the value multiplied, so the test itself cannot overflow.
    // Using -INT64_MAX also shuts out the lowest 64-bit integer, which store_value() could not
    // negate.
    if (v.i > INT64_MAX / kPow[scale] || v.i < -INT64_MAX / kPow[scale]) return false;
    *out = v.i * kPow[scale];
    return true;
  }
  if (v.kind == Value::real) {
    double x = v.d * static_cast<double>(kPow[scale]);
    // The limit keeps the result within the range of llround, which rounds halves away from zero
    // as the text path does.
    if (!std::isfinite(x) || std::fabs(x) >= 9.0e17) return false;
    *out = std::llround(x);
    return true;
  }
  const char* p = v.s.c_str();
  while (*p == ' ') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  int64_t n = 0;
  int digits = 0, frac = 0;
  bool any = false, round_up = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Every digit taken into n counts, leading zeros too. With at most 18 of them n stays below
    // 10^18 and cannot overflow.
    if (++digits > 18) return false;
    n = n * 10 + (*p++ - '0');
    any = true;
  }
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      if (frac < scale) {
        if (++digits > 18) return false;
        n = n * 10 + (*p - '0');
        ++frac;
      } else if (frac == scale) {
        // Only the first digit beyond the scale decides the rounding. frac then stands at scale +
        // 1, so later digits are passed over: "2.345" at scale 2 gives n = 234 with round_up set,
        // and then 235.
        round_up = *p >= '5';
        ++frac;
      }
      ++p;
      any = true;
    }
  }
  while (*p == ' ') ++p;
  if (*p || !any) return false;
  // Missing decimals are made up with zeros: "7.5" at scale 3 has n = 75 and frac = 1, and two
  // turns give 7500. The minimum is needed because frac may stand one above scale.
  for (int k = std::min(frac, scale); k < scale; ++k) {
    if (++digits > 18) return false;
    n *= 10;
  }
  // Rounding works on the magnitude before the sign is put on, so -2.345 at scale 2 gives -235,
  // away from zero.
  if (round_up) ++n;
  *out = neg ? -n : n;
  return true;
}

}  // namespace

// Tries more and more digits until the text reads back as the same double: 0.1 stops at one digit,
// while 0.1 + 0.2 needs all 17. Seventeen digits are enough for every finite double.
std::string shortest_text(double d) {
  char buf[64];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

// Copies the text in one pass, taking the ODBC escapes out of their braces and giving parameters
// the form of the database. "{fn UCASE(NAME)} = :A002" becomes "UCASE(NAME) = $2" for PostgreSQL
// and "UCASE(NAME) = :A002" for SQLite.
std::string lex(const std::string& text, Dialect dialect) {
  std::string out;
  out.reserve(text.size() + 16);
  std::vector<char> open;  // 'f' for {fn, 'd' for {d
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      // A quoted text (its doubled quotes included) is copied as it stands.
      size_t j = i + 1;
      while (j < text.size()) {
        // A doubled quote, as in 'O''BRIEN', stands for the character and does not end the text.
        // Without this test a brace or a :Annn after it could be taken for an escape or a
        // parameter.
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // A quote that is never closed takes in the rest of the text, which is left for the database
      // to judge.
      size_t end = j < text.size() ? j + 1 : j;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (c == '{' && word_at(text, i + 1, "FN") && i + 3 < text.size() && text[i + 3] == ' ') {
      open.push_back('f');
      i += 3;
      while (i < text.size() && text[i] == ' ') ++i;
      continue;
    }
    if (c == '{' && word_at(text, i + 1, "D") && i + 2 < text.size() && text[i + 2] == ' ') {
      open.push_back('d');
      i += 2;
      while (i < text.size() && text[i] == ' ') ++i;
      // {d '2024-01-31'} becomes DATE '2024-01-31' for PostgreSQL. SQLite gets just the quoted
      // text, the form in which this driver also passes date parameters.
      if (dialect == Dialect::postgresql) out += "DATE ";
      continue;
    }
    // Only a brace that closes an open escape is dropped; one without a partner is copied like any
    // other character.
    if (c == '}' && !open.empty()) {
      open.pop_back();
      ++i;
      continue;
    }
    // Exactly three digits must follow the letter, with no letter or digit after them, so :A0012
    // is copied unchanged. Quoted texts were passed over above and cannot match.
    if (c == ':' && i + 4 < text.size() + 0 && (text[i + 1] == 'A' || text[i + 1] == 'a') &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 4])) &&
        (i + 5 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 5])))) {
      // The number loses its leading zeros: :A012 becomes $12. SQLite keeps the name as written,
      // and its statement class reads the number from it when binding.
      if (dialect == Dialect::postgresql)
        out += "$" + std::to_string(std::atoi(text.substr(i + 2, 3).c_str()));
      else
        out.append(text, i, 5);
      i += 5;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The order of the tests matters: SMALLINT and BIGINT also contain INT, and FLOAT4 begins with
// FLOAT, so the narrower names come first. The column's name is kept, and on false the column is
// left untouched.
bool column_of_declared(const std::string& decl_in, Column* c) {
  std::string d = upper(decl_in);
  int a = -1, b = -1;
  if (size_t lp = d.find('('); lp != std::string::npos) {
    std::sscanf(d.c_str() + lp, "(%d,%d", &a, &b);
    // The second form allows a blank before the comma. "DECIMAL(10 , 2)" gives only a = 10 at the
    // first try and b = 2 at this one; for "VARCHAR(20)" b stays -1 after both.
    if (b < 0) std::sscanf(d.c_str() + lp, "( %d , %d", &a, &b);
  }
  auto base = [&](const char* w) { return d.rfind(w, 0) == 0; };
  if (base("SMALLINT") || base("INT2") || base("BOOL")) {
    *c = {c->name, t::SMALLINT, 2};
  } else if (base("BIGINT") || base("INT8")) {
    *c = {c->name, t::DECIMAL, static_cast<uint16_t>(19 << 8)};
  } else if (d.find("INT") != std::string::npos) {
    *c = {c->name, t::INTEGER, 4};
  } else if (base("DECIMAL") || base("NUMERIC")) {
    // A precision missing or outside 1 to 31 becomes 15, and a scale above the precision becomes
    // 0. DECIMAL(10,2) ends up with p = 11 and s = 2, so its length word is 11 * 256 + 2 = 2818.
    int p = a > 0 && a <= 31 ? a : 15, s = b >= 0 && b <= p ? b : 0;
    if (p % 2 == 0) ++p;  // a packed field holds an odd number of digits
    *c = {c->name, t::DECIMAL, static_cast<uint16_t>(p << 8 | s)};
  } else if (base("DATE")) {
    *c = {c->name, t::DATE, 10};
  } else if (base("REAL") || base("FLOAT4")) {
    *c = {c->name, t::FLOAT, 4};
  } else if (base("FLOAT") || base("DOUBLE")) {
    *c = {c->name, t::FLOAT, 8};
  } else if ((d.find("CHAR") != std::string::npos) && a > 0 && a <= 32767) {
    *c = {c->name, t::CHAR, static_cast<uint16_t>(a)};
  } else if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos ||
             d.find("CLOB") != std::string::npos) {
    *c = {c->name, t::LONG_VARCHAR, 4096};
  } else {
    // The caller then chooses a type by its own rule; the SQLite side goes by the first row's
    // value.
    return false;
  }
  return true;
}

// Writes one value and its 16-bit indicator. Zero means the value was stored whole, a positive
// number is the full length of a cut text, and the negative marks stand for null or not converted;
// with those the data bytes may keep what they held before.
void store_value(const Value& v, uint16_t sqltype, uint16_t sqllen, uint8_t* data, uint8_t* ind) {
  if (v.kind == Value::null) {
    st<int16_t>(ind, qn::sql::kIndNull);
    return;
  }
  // A text holding a NUL byte (which one database keeps and another
  // cannot hold) does not convert, on every database alike.
  if (v.kind == Value::text && v.s.find('\0') != std::string::npos) {
    st<int16_t>(ind, qn::sql::kIndNotConverted);
    return;
  }
  int16_t indicator = 0;
  switch (sqltype) {
    case t::CHAR: {
      std::string tmp;
      // tmp keeps a converted number alive while s refers to it; a text value is used in place
      // without a copy.
      const std::string& s = v.kind == Value::text ? v.s : (tmp = text_of(v));
      std::memset(data, ' ', sqllen);
      std::memcpy(data, s.data(), std::min<size_t>(s.size(), sqllen));
      // A cut text shows its full length in the indicator.
      if (s.size() > sqllen) indicator = static_cast<int16_t>(std::min<size_t>(s.size(), 32767));
      break;
    }
    case t::LONG_VARCHAR: {
      std::string tmp;
      const std::string& s = v.kind == Value::text ? v.s : (tmp = text_of(v));
      size_t n = std::min<size_t>(s.size(), sqllen);
      // The length word holds what was stored and the indicator what there was: 5000 characters in
      // a field of 4096 give 4096 here and 5000 there.
      st<uint16_t>(data, static_cast<uint16_t>(n));
      std::memcpy(data + 2, s.data(), n);
      if (s.size() > n) indicator = static_cast<int16_t>(std::min<size_t>(s.size(), 32767));
      break;
    }
    case t::INTEGER:
    case t::SMALLINT: {
      int64_t n = 0;
      bool ok = integer_of(v, &n);
      if (sqltype == t::SMALLINT) {
        // A number outside the column's range is not cut down to fit: 40000 in a SMALLINT is
        // marked as not converted.
        if (ok && n >= -32768 && n <= 32767) st<int16_t>(data, static_cast<int16_t>(n));
        else indicator = qn::sql::kIndNotConverted;
      } else {
        if (ok && n >= INT32_MIN && n <= INT32_MAX) st<int32_t>(data, static_cast<int32_t>(n));
        else indicator = qn::sql::kIndNotConverted;
      }
      break;
    }
    case t::FLOAT: {
      double d = 0;
      if (!real_of(v, &d)) {
        indicator = qn::sql::kIndNotConverted;
      } else if (sqllen == 4) {
        float f = static_cast<float>(d);
        std::memcpy(data, &f, 4);
      } else {
        std::memcpy(data, &d, 8);
      }
      break;
    }
    case t::DECIMAL: {
      int p = sqllen >> 8, s = sqllen & 0xFF;
      // Two digits go into each byte, and the last byte has one digit and the sign. Precisions 4
      // and 5 both take 3 bytes with 5 digit places, so an even precision has a place to spare and
      // needs its own limit check.
      int bytes = p / 2 + 1, digits = 2 * bytes - 1;
      int64_t n = 0;
      bool ok = s <= p && scaled_integer(v, s, &n);
      if (!ok && v.kind == Value::text) {
        // An exponent form: the slow, exact path.
        bool neg = false;
        std::string ds;
        // Texts that scaled_integer() turned down, such as exponent forms or more than 18 digits,
        // are tried here digit by digit. The count of digits from the first non-zero one must not
        // exceed p; for an all-zero text the minimum makes that count 0.
        if (s <= p && scaled_digits(v.s, s, digits, &neg, &ds) && ds.size() - std::min(ds.size(), ds.find_first_not_of('0')) <= static_cast<size_t>(p)) {
          for (int k = 0; k < bytes; ++k) {
            int hi = ds[2 * k] - '0';
            int lo = 2 * k + 1 < digits ? ds[2 * k + 1] - '0' : (neg ? 0xD : 0xC);
            data[k] = static_cast<uint8_t>(hi << 4 | lo);
          }
          break;
        }
      }
      bool neg = n < 0;
      uint64_t m = static_cast<uint64_t>(neg ? -n : n);
      // At most p significant digits.
      uint64_t limit = 1;
      // The loop stops before limit would overflow, at 10^19 for p of 19 or more. That is above
      // any 64-bit signed magnitude, so larger precisions need no further check.
      for (int k = 0; k < p && limit <= UINT64_MAX / 10; ++k) limit *= 10;
      if (!ok || m >= limit) {
        indicator = qn::sql::kIndNotConverted;
        break;
      }
      // Packing runs from the right. With p = 5, 12345 puts 5 and the sign in the last byte as 5C,
      // then 34, then 12.
      data[bytes - 1] = static_cast<uint8_t>(((m % 10) << 4) | (neg ? 0xD : 0xC));
      m /= 10;
      for (int k = bytes - 2; k >= 0; --k) {
        data[k] = static_cast<uint8_t>((m % 10) | ((m / 10) % 10) << 4);
        m /= 100;
      }
      break;
    }
    case t::DATE: {
      std::string tmp;
      const std::string& s = v.kind == Value::text ? v.s : (tmp = text_of(v));
      if (!is_date(s)) {
        indicator = qn::sql::kIndNotConverted;
        break;
      }
      std::memcpy(data, s.data(), 10);
      break;
    }
    default:
      indicator = qn::sql::kIndNotConverted;
      break;
  }
  st<int16_t>(ind, indicator);
}

bool load_param(uint16_t sqltype, uint16_t sqllen, const uint8_t* data, int16_t indicator,
                Param* p, std::string* why) {
  p->v = Value{};
  // A negative indicator means a null parameter: the data is not read, and p keeps the fresh
  // Value.
  if (indicator < 0) return true;
  switch (sqltype) {
    case t::CHAR: {
      std::string s(reinterpret_cast<const char*>(data), sqllen);
      // The engine's texts are blank-padded; the database compares them as
      // they were typed.
      while (!s.empty() && s.back() == ' ') s.pop_back();
      p->v.kind = Value::text;
      p->v.s = std::move(s);
      return true;
    }
    case t::LONG_VARCHAR: {
      // The characters are taken by their length word, and trailing blanks stay, unlike those of
      // CHAR.
      uint16_t n = ld<uint16_t>(data);
      p->v.kind = Value::text;
      p->v.s.assign(reinterpret_cast<const char*>(data + 2), n);
      return true;
    }
    case t::INTEGER:
      p->v.kind = Value::integer;
      p->v.i = ld<int32_t>(data);
      return true;
    case t::SMALLINT:
      p->v.kind = Value::integer;
      p->v.i = ld<int16_t>(data);
      return true;
    case t::FLOAT:
      p->v.kind = Value::real;
      if (sqllen == 4) {
        float f;
        std::memcpy(&f, data, 4);
        p->v.d = f;
      } else {
        std::memcpy(&p->v.d, data, 8);
      }
      // Infinities are refused here along with values that are not numbers, before anything is
      // bound.
      if (!std::isfinite(p->v.d)) {
        *why = "FLOAT VALUE IS NOT A NUMBER";
        return false;
      }
      return true;
    case t::DECIMAL: {
      int prec = sqllen >> 8, s = sqllen & 0xFF;
      int bytes = prec / 2 + 1, digits = 2 * bytes - 1;
      // Without this test digits - s would be negative and the substr calls below would be given a
      // position far outside the text.
      if (s > digits) {
        *why = "DECIMAL SCALE ABOVE ITS PRECISION";
        return false;
      }
      std::string ds;
      for (int k = 0; k < digits; ++k) {
        // Even places are the high half of a byte and odd ones the low half. The loop ends one
        // half short of the end, where the sign is.
        int nib = k % 2 == 0 ? data[k / 2] >> 4 : data[k / 2] & 0xF;
        if (nib > 9) {
          *why = "PACKED VALUE HAS A BAD DIGIT";
          return false;
        }
        ds += static_cast<char>('0' + nib);
      }
      int sign = data[bytes - 1] & 0xF;
      if (sign < 0xA) {
        *why = "PACKED VALUE HAS A BAD SIGN";
        return false;
      }
      // A sign half of B or D means minus; the other values from A to F count as plus.
      bool neg = sign == 0xB || sign == 0xD;
      // The number travels as text, so no digit is lost in a double: the bytes 12 34 5C at scale 2
      // give "123.45".
      std::string text = (neg ? "-" : "") + ds.substr(0, digits - s);
      if (s > 0) text += "." + ds.substr(digits - s);
      p->v.kind = Value::text;
      p->v.s = text;
      return true;
    }
    case t::DATE: {
      std::string s(reinterpret_cast<const char*>(data), 10);
      // The field is fixed at 10 characters whatever sqllen says, and it passes the same test that
      // store_value() applies to dates on the way out.
      if (!is_date(s)) {
        *why = "DATE VALUE IS NOT YYYY-MM-DD";
        return false;
      }
      p->v.kind = Value::text;
      p->v.s = s;
      return true;
    }
    default:
      *why = "SQL TYPE " + std::to_string(sqltype) + " HAS NO PARAMETER FORM";
      return false;
  }
}

}  // namespace qn::odbc
