// Dates of the local engine: DATINT (a date value to the integer form of
// its date code) and DATSPLIT (that integer back to its components).  The
// calendar is the one QNCORE uses (qn/calendar.h); what differs from the
// command engine's DATINT is this library's interface: a 16-bit date-code
// word of codes 1-23, an error flag of 1, and English names only.
#include "qn/dbeng/dates.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "qn/bytes.h"
#include "qn/calendar.h"
#include "qn/mem.h"

namespace qn::dbeng {

namespace {

// Digits a numeric value supplies, by code (index 0 unused).
// The quarter forms supply the digits of their components (year and
// quarter: 5 or 3), which is what the FORMAT editor writes for them.
constexpr int kDigits[24] = {0, 8, 8, 8, 6, 6, 6, 6, 6, 4, 4, 2, 5, 5, 3, 3, 2, 5, 4, 2, 2, 2, 8, 6};

// Component layouts: Y year, M month, D day, Q quarter, J day of year,
// W weekday; width 0 is "digits - 4" for a year, or "the rest" for the
// last component of an open code.
struct Comp {
  char kind;
  int width;
};
struct Layout {
  Comp c[3];
  int n;
};
// Indexed by date code. An open year works because the two components beside it take 4 digits:
// under code 1, 8 digits give a 4-digit year and 6 digits a 2-digit one.
const Layout kLayout[24] = {
    {},
    {{{'Y', 0}, {'M', 2}, {'D', 2}}, 3},  // 1 YYMD
    {{{'M', 2}, {'D', 2}, {'Y', 0}}, 3},  // 2 MDYY
    {{{'D', 2}, {'M', 2}, {'Y', 0}}, 3},  // 3 DMYY
    {{{'Y', 0}, {'M', 2}, {'D', 2}}, 3},  // 4 YMD
    {{{'M', 2}, {'D', 2}, {'Y', 0}}, 3},  // 5 MDY
    {{{'D', 2}, {'M', 2}, {'Y', 0}}, 3},  // 6 DMY
    {{{'Y', 4}, {'M', 2}}, 2},            // 7 YYM
    {{{'M', 2}, {'Y', 4}}, 2},            // 8 MYY
    {{{'Y', 2}, {'M', 2}}, 2},            // 9 YM
    {{{'M', 2}, {'Y', 2}}, 2},            // 10 MY
    {{{'M', 0}}, 1},                      // 11 M
    {{{'Y', 4}, {'Q', 1}}, 2},            // 12 YYQ
    {{{'Q', 1}, {'Y', 4}}, 2},            // 13 QYY
    {{{'Y', 2}, {'Q', 1}}, 2},            // 14 YQ
    {{{'Q', 1}, {'Y', 2}}, 2},            // 15 QY
    {{{'Q', 0}}, 1},                      // 16 Q
    {{{'Y', 2}, {'J', 3}}, 2},            // 17 Julian
    {{{'Y', 0}}, 1},                      // 18 YY
    {{{'Y', 0}}, 1},                      // 19 Y
    {{{'D', 0}}, 1},                      // 20 D
    {{{'W', 0}}, 1},                      // 21 W
    {{{'Y', 0}, {'D', 2}, {'M', 2}}, 3},  // 22 year, day, month
    {{{'Y', 0}, {'D', 2}, {'M', 2}}, 3},  // 23
};

// -1 marks a component the input did not supply; result() tells it apart from a supplied 0 that is
// merely out of range.
struct Parts {
  int64_t year = -1, month = -1, day = -1, quarter = -1, julian = -1, weekday = -1;
};

// Year as a count from 1900: two digits (or fewer) as given, a full year
// less 1900.
int64_t from_1900(int64_t year) { return year >= 100 ? year - 1900 : year; }

// Checks the components the code needs and writes *out only when they form a valid date, so a
// false return leaves the caller's value alone. Components the code does not use are ignored, such
// as a weekday given with a full date.
bool result(int code, const Parts& p, int32_t* out) {
  auto need = [](int64_t v) { return v >= 0; };
  switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 22: case 23: {
      if (!need(p.year) || !need(p.month) || !need(p.day)) return false;
      if (p.month < 1 || p.month > 12) return false;
      // Years below 100 fall in the 1900s and larger ones are taken whole: 45 gives 1945, 2024
      // gives 2024.
      int64_t y = 1900 + from_1900(p.year);
      if (p.day < 1 || p.day > calendar::month_length(y, int(p.month))) return false;
      *out = int32_t(calendar::day_number(y, int(p.month), int(p.day)));
      return true;
    }
    case 17: {
      if (!need(p.year) || !need(p.julian)) return false;
      int64_t y = 1900 + from_1900(p.year);
      if (p.julian < 1 || p.julian > (calendar::leap(y) ? 366 : 365)) return false;
      *out = int32_t(calendar::day_number(y, 1, 1) - 1 + p.julian);
      return true;
    }
    case 7: case 8: case 9: case 10:
      // Months are counted from January 1901 as 0. March 1999 is 12 * (99 - 1) + 3 - 1 = 1178, and
      // the months of 1900 come out as -12 to -1.
      if (!need(p.year) || !need(p.month) || p.month < 1 || p.month > 12) return false;
      *out = int32_t(12 * (from_1900(p.year) - 1) + p.month - 1);
      return true;
    case 11:
      if (!need(p.month) || p.month < 1 || p.month > 12) return false;
      *out = int32_t(p.month);
      return true;
    case 12: case 13: case 14: case 15:
      // The same count in quarters: the second quarter of 1999 is 4 * 98 + 2 - 1 = 393.
      if (!need(p.year) || !need(p.quarter) || p.quarter < 1 || p.quarter > 4) return false;
      *out = int32_t(4 * (from_1900(p.year) - 1) + p.quarter - 1);
      return true;
    case 16:
      if (!need(p.quarter) || p.quarter < 1 || p.quarter > 4) return false;
      *out = int32_t(p.quarter);
      return true;
    case 18:
      if (!need(p.year)) return false;
      *out = int32_t(p.year >= 100 ? p.year : p.year - 1);
      return true;
    case 19:
      if (!need(p.year)) return false;
      *out = int32_t(from_1900(p.year));
      return true;
    case 20:
      if (!need(p.day) || p.day < 1 || p.day > 31) return false;
      *out = int32_t(p.day);
      return true;
    case 21:
      if (!need(p.weekday) || p.weekday < 1 || p.weekday > 7) return false;
      *out = int32_t(p.weekday);
      return true;
    default:
      return false;
  }
}

void put(Parts* p, char kind, int64_t v) {
  switch (kind) {
    case 'Y': p->year = v; break;
    case 'M': p->month = v; break;
    case 'D': p->day = v; break;
    case 'Q': p->quarter = v; break;
    case 'J': p->julian = v; break;
    case 'W': p->weekday = v; break;
  }
}

bool numeric(const std::string& digits, int code, int32_t* out) {
  const Layout& l = kLayout[code];
  int n = int(digits.size());
  if (n == 0) return false;
  Parts p;
  int at = 0;
  for (int k = 0; k < l.n; ++k) {
    int w = l.c[k].width;
    if (w == 0) w = l.n == 1 ? n - at : n - 4;  // open last component, or the variable year
    // Too few digits end here: with 4 digits under code 1 the open year would get a width of 0.
    if (w <= 0 || at + w > n) return false;
    put(&p, l.c[k].kind, std::stoll(digits.substr(size_t(at), size_t(w))));
    at += w;
  }
  // Six digits under code 9 fail here, since its layout uses only four.
  if (at != n) return false;  // every digit must be used
  return result(code, p, out);
}

const char* const kWeekdays[7] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};

// Reads a date containing words: up to two numbers, a quarter as Q1 to Q4, and month or weekday
// names in any order. What the numbers mean is settled only after the scan, from the date code and
// the size of the first one.
bool textual(const std::string& t, int code, int32_t* out) {
  Parts p;
  int64_t numbers[2];
  int found = 0;
  size_t i = 0;
  while (i < t.size()) {
    unsigned char c = uint8_t(t[i]);
    if (c == ' ') {
      ++i;
      continue;
    }
    if (std::isdigit(c)) {
      // The bound in the loop stops a number at nine digits, which keeps v from overflowing;
      // digits beyond that start another number.
      int64_t v = 0;
      while (i < t.size() && std::isdigit(uint8_t(t[i])) && v < 100000000) v = v * 10 + (t[i++] - '0');
      if (found == 2) return false;
      numbers[found++] = v;
      continue;
    }
    char u = char(std::toupper(c));
    // These are the first letters of the month and weekday names, plus Q. strchr also finds the
    // terminating NUL, hence the separate test for 0. Only blanks may stand between the parts, so
    // a comma or hyphen fails the text.
    if (!std::strchr("ADFJMNOQSTW", u) || u == 0) return false;
    if (u == 'Q' && i + 1 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '4') {
      p.quarter = t[i + 1] - '0';
      i += 2;
      continue;
    }
    std::string word;
    while (i < t.size() && std::isalpha(uint8_t(t[i]))) word += char(std::toupper(uint8_t(t[i++])));
    // Three letters are enough to tell all the names apart (JUN and JUL, MAR and MAY). Longer
    // words must still be a prefix of a name, so MARC matches and MARS does not.
    if (word.size() < 3) return false;
    bool matched = false;
    for (int d = 0; d < 7 && !matched; ++d)
      if (word.size() <= std::strlen(kWeekdays[d]) && std::strncmp(kWeekdays[d], word.c_str(), word.size()) == 0)
        p.weekday = d + 1, matched = true;
    for (int m = 1; m <= 12 && !matched; ++m) {
      const char* name = calendar::month_name(m);
      if (word.size() <= std::strlen(name) && std::strncmp(name, word.c_str(), word.size()) == 0)
        p.month = m, matched = true;
    }
    if (!matched) return false;
  }
  if (code <= 15) {
    // With a full date the first number is the day unless it exceeds 31: "15 MAR 2024" and "2024
    // MAR 15" give the same date. Codes 7 to 15 have no day, so their first number is the year.
    bool year_first = code > 6 || (found >= 1 && numbers[0] > 31);
    if (found >= 1) {
      if (year_first) {
        p.year = numbers[0];
        if (found == 2) p.day = numbers[1];
      } else {
        p.day = numbers[0];
        if (found == 2) p.year = numbers[1];
      }
    }
  } else if (found >= 1) {
    switch (code) {
      case 17: p.year = numbers[0]; if (found == 2) p.julian = numbers[1]; break;
      case 18: case 19: p.year = numbers[0]; break;
      case 20: p.day = numbers[0]; break;
      case 21: p.weekday = numbers[0]; break;
      default: p.year = numbers[0]; if (found == 2) p.day = numbers[1]; break;
    }
  }
  return result(code, p, out);
}

}  // namespace

int32_t date_digits(int code) { return code >= 1 && code <= 23 ? kDigits[code] : 0; }

void datint(int16_t length, const void* value, int16_t code_word, int16_t storage, int32_t* out, int32_t* flag) {
  *out = 0;
  *flag = 0;
  // Only the low 14 bits carry the code; the top two are dropped.
  int code = code_word & 0x3FFF;
  std::string text;
  if (storage >= 6) {
    if (length < 0 || length > 20) {
      *flag = 1;
      return;
    }
    text.assign(static_cast<const char*>(value), size_t(length));
  } else {
    int64_t v;
    if (storage == 1) {
      v = ld<int32_t>(static_cast<const uint8_t*>(value));
    } else if (storage == 2) {
      float f;
      std::memcpy(&f, value, 4);
      // NaN, infinity and values too large become 0, which is refused below; otherwise the
      // fraction is cut off.
      v = std::isfinite(f) && std::fabs(f) < 2.2e9f ? int64_t(f) : 0;
    } else {
      double d;
      std::memcpy(&d, value, 8);
      v = std::isfinite(d) && std::fabs(d) < 2.2e9 ? int64_t(d) : 0;
    }
    v = int32_t(v);
    // A numeric 0 is an error, unlike the text "0 " further down, which yields 0 without the flag.
    if (v == 0 || date_digits(code) == 0) {
      *flag = 1;
      return;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "%019lld", static_cast<long long>(v < 0 ? -v : v));
    // Keeps just the low digits the code calls for, with leading zeros. Under code 4, 20240315
    // becomes "240315" and so a date in 1924; under code 1, 240315 becomes "00240315", also 1924.
    // The sign is lost.
    text = std::string(buf).substr(size_t(19 - date_digits(code)));
  }
  // This precedes the code check, so such a text gives 0 without an error even for an unknown
  // code.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == ' ' || text[1] == ',')) return;
  if (code < 1 || code > 23) {
    *flag = 1;
    return;
  }
  std::string digits;
  bool any_digit = false, is_text = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
      any_digit = true;
    } else if (c == ' ') {
      // Blanks before the first digit stand for zeros, so " 3/15/2024" under code 2 gives
      // "03152024". Later blanks are dropped like separators.
      if (!any_digit) digits += '0';
    } else if (std::strchr("|Bb./-", c)) {
      // a separator
    } else {
      is_text = true;
      break;
    }
  }
  // textual() rescans the whole text from its start; the digits gathered so far serve numeric()
  // alone.
  bool ok = is_text ? textual(text, code, out) : numeric(digits, code, out);
  if (!ok) {
    *out = 0;
    *flag = 1;
  }
}

// Reverses datint's integer forms. A quarter is returned in *month, a day of the year or a weekday
// in *day, and parts the code lacks stay 0.
void datsplit(int32_t v, int code, int divisor, int16_t* year, int16_t* month, int16_t* day) {
  *year = *month = *day = 0;
  code &= 0xFF;
  if ((code >= 1 && code <= 6) || code == 17) {
    int64_t y;
    int m, d;
    calendar::split_day(v, &y, &m, &d);
    *year = int16_t(y);
    if (code == 17) {
      *day = int16_t(v - calendar::day_number(y, 1, 1) + 1);
    } else {
      *month = int16_t(m);
      *day = int16_t(d);
    }
  } else if ((code >= 7 && code <= 10) || (code >= 12 && code <= 15)) {
    int c = divisor > 0 ? divisor : (code <= 10 ? 12 : 4);
    // Undoes the count made in result(). For 1178, k = 1179 gives q = 98 and r = 3, hence March
    // 1999; for 1187, k = 1188 gives r = 0, which becomes month 12 with q left at 99. Division
    // truncates toward zero, so negative counts work as well: -12 gives January 1900. The 64-bit k
    // keeps the + 1 from overflowing.
    int64_t k = int64_t(v) + 1, q = k / c, r = k % c;
    if (r > 0)
      q += 1;
    else
      r += c;
    *year = int16_t(1900 + q);
    *month = int16_t(r);
  } else if (code == 11 || code == 16) {
    int c = divisor > 0 ? divisor : (code == 11 ? 12 : 4);
    // A remainder of 0 means the last of the cycle: 12 stays 12, while 14 becomes 2.
    int r = int(v % c);
    *month = int16_t(r == 0 ? c : r);
  } else if (code == 18 || code == 19) {
    *year = int16_t(v);
  } else if (code == 20) {
    *day = int16_t(v);
  } else if (code == 21) {
    // Adding 7 brings small negative values into range: -1 gives 6, and 0 is reported as 7.
    int64_t w = v < 0 ? int64_t(v) + 7 : v;
    int r = int(w % 7);
    *day = int16_t(r == 0 ? 7 : r);
  }
}

void DATSPLIT(const uint8_t* request, int16_t* year, int16_t* month, int16_t* day) {
  *year = *month = *day = 0;
  if (request == nullptr) return;
  // The request holds a far pointer to the value, not the value itself; if it does not resolve to
  // 4 bytes, the three results stay 0.
  const uint8_t* value = mem::ptr(splitreq::VALUE.get(request), 4);
  if (value == nullptr) return;
  datsplit(ld<int32_t>(value), splitreq::CODE.get(request), splitreq::DIVISOR.get(request), year, month, day);
}

}  // namespace qn::dbeng
