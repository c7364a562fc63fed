// Date codes, the calendar, DATINT and DATCON.  See qn/dates.h.
#include "qn/dates.h"

#include <cstring>

#include "qn/bytes.h"
#include "qn/calendar.h"
#include "qn/mem.h"
#include "qn/numbers.h"
#include "qn/numread.h"

namespace qn::date {

namespace {

// Converts dates between numbers, text and stored forms, each named by a code. Codes 1 to 21 mean
// a running day, month or quarter number or a lone component; an edit code, 31 higher, means the
// same parts written side by side as decimal digits. Most conversions pass through Parts: a value
// is split, checked by valid(), fitted by adapt() to what the target needs and composed again.
// DATINT turns input, a number or text, into the internal value; DATCON splits, normalizes or
// converts a value as its descriptor says. No state is kept between calls.
const CodeInfo kCodes[] = {
    {nullptr, 0}, {"LMD", 8}, {"MDL", 8}, {"DML", 8}, {"YMD", 6}, {"MDY", 6}, {"DMY", 6},
    {"LM", 6},    {"ML", 6},  {"YM", 4},  {"MY", 4},  {"M", 2},   {"LQ", 5},  {"QL", 5},
    {"YQ", 3},    {"QY", 3},  {"Q", 1},   {"YJ", 5},  {"L", 4},   {"Y", 2},   {"D", 2},
    {"W", 1},
};
const CodeInfo kCode45 = {"LDM", 8};


// Rounds down for a positive b, where C++ division rounds toward zero: floor_div(-1, 12) is -((1 +
// 11) / 12) = -1. Values before the zero point of a count thus fall in the previous year.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// The position in kCodes is the code, so its entries must not be moved. For an edit code the
// caller subtracts 31 first; 0 and unknown codes give nullptr.
const CodeInfo* code_info(int code) {
  if (code >= 1 && code <= 21) return &kCodes[code];
  if (code == 45) return &kCode45;
  return nullptr;
}

int code_of_order(const char* order) {
  if (order[0] == '\0') return 21;
  // Starts at 1 because entry 0 has a null order, which strcmp cannot take.
  for (int c = 1; c <= 21; ++c)
    if (std::strcmp(kCodes[c].order, order) == 0) return c;
  if (std::strcmp(kCode45.order, order) == 0) return 45;
  return 0;
}

// Code 17 is a Day code because a year and a day of the year fix one day, so it shares its day
// numbers with codes 1 to 6. Edit codes above 31 give None.
Family family(int code) {
  if ((code >= 1 && code <= 6) || code == 17) return Family::Day;
  if (code >= 7 && code <= 10) return Family::Month;
  if (code >= 12 && code <= 15) return Family::Quarter;
  if (code == 11 || code == 16 || (code >= 18 && code <= 21)) return Family::Component;
  return Family::None;
}

// The calendar itself is the shared one (qn/calendar.h).
bool leap(int64_t y) { return calendar::leap(y); }
int month_length(int64_t y, int m) { return calendar::month_length(y, m); }
int64_t day_number(int64_t y, int m, int d) { return calendar::day_number(y, m, d); }
void split_day(int64_t n, int64_t* year, int* month, int* day) { calendar::split_day(n, year, month, day); }
int weekday(int64_t n) { return calendar::weekday(n); }
const char* month_name(int m) { return calendar::month_name(m); }
const char* day_name(int w) { return calendar::day_name(w); }

// ---------------------------------------------------------------------------
// Components of a date value and their validation.

struct Parts {
  int64_t year = 0;
  int month = 0;  // month, or quarter for quarter codes
  int day = 0;    // day of month, day of the year (code 17) or weekday
  // The flags tell which meaning month and day hold at the moment, since a quarter shares the
  // field of the month, and a day of the year or a weekday that of the day. Whoever changes a
  // meaning must change the flags with it.
  bool has_year = false, has_month = false, has_quarter = false, has_day = false;
  bool has_doy = false, has_weekday = false;
};

namespace {

int64_t pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The digit groups of a date-edit value of code (1-21, 45).
bool decompose(int64_t v, int code, Parts* p) {
  const CodeInfo* ci = code_info(code);
  // A value with more digits than the code has is refused here, as the loop would silently lose
  // the surplus on the left.
  if (ci == nullptr || v < 0 || v >= pow10(ci->digits)) return false;
  int n = int(std::strlen(ci->order));
  // Groups come off from the right: 20240315 under LMD gives day 15, then month 3, then year 2024.
  // Their ranges are left to valid().
  for (int i = n - 1; i >= 0; --i) {
    char c = ci->order[i];
    int w = component_width(c);
    int64_t g = v % pow10(w);
    v /= pow10(w);
    switch (c) {
      case 'L': p->year = g; p->has_year = true; break;
      case 'Y': p->year = 1900 + g; p->has_year = true; break;
      case 'M': p->month = int(g); p->has_month = true; break;
      case 'Q': p->month = int(g); p->has_quarter = true; break;
      case 'D': p->day = int(g); p->has_day = true; break;
      case 'J': p->day = int(g); p->has_doy = true; break;
      default: p->day = int(g); p->has_weekday = true; break;
    }
  }
  return true;
}

bool valid(const Parts& p) {
  if (p.has_year && (p.year < 0 || p.year > 9999)) return false;
  if (p.has_month && (p.month < 1 || p.month > 12)) return false;
  if (p.has_quarter && (p.month < 1 || p.month > 4)) return false;
  if (p.has_day) {
    // Without both year and month the length of the month is not known, so days up to 31 pass.
    int len = p.has_year && p.has_month ? month_length(p.year, p.month) : 31;
    if (p.day < 1 || p.day > len) return false;
  }
  if (p.has_doy) {
    int len = p.has_year && leap(p.year) ? 366 : 365;
    if (p.day < 1 || p.day > len) return false;
  }
  if (p.has_weekday && (p.day < 1 || p.day > 7)) return false;
  return true;
}

// Like a remainder, but a multiple of m gives m and not 0: 24 over 12 gives 12, 25 gives 1.
int64_t mod_or(int64_t v, int64_t m) {
  int64_t r = v % m;
  return r == 0 ? m : r;
}

// The parts of a family value or component of code (1-21).
bool parts_of_value(int64_t v, int code, Parts* p) {
  switch (family(code)) {
    case Family::Day: {
      int m, d;
      split_day(v, &p->year, &m, &d);
      p->has_year = true;
      if (code == 17) {
        p->day = int(v - day_number(p->year, 1, 1) + 1);
        p->has_doy = true;
      } else {
        p->month = m;
        p->day = d;
        p->has_month = p->has_day = true;
      }
      return true;
    }
    case Family::Month:
      // Month 0 is January 1901. For -1 floor_div gives -1, so the year is 1900 and the month is
      // -1 + 12 + 1 = 12, December.
      p->year = 1901 + floor_div(v, 12);
      p->month = int(v - floor_div(v, 12) * 12) + 1;
      p->has_year = p->has_month = true;
      return true;
    case Family::Quarter:
      // Quarters count the same way from the first quarter of 1901: 7 gives year 1902 and quarter
      // 4.
      p->year = 1901 + floor_div(v, 4);
      p->month = int(v - floor_div(v, 4) * 4) + 1;
      p->has_year = p->has_quarter = true;
      return true;
    case Family::Component:
      switch (code) {
        case 11: p->month = int(mod_or(v, 12)); p->has_month = true; break;
        case 16: p->month = int(mod_or(v, 4)); p->has_quarter = true; break;
        case 18: p->year = v; p->has_year = true; break;
        case 19: p->year = 1900 + v; p->has_year = true; break;
        case 20: p->day = int(mod_or(v, 31)); p->has_day = true; break;
        default: p->day = int(mod_or(v, 7)); p->has_weekday = true; break;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

// Writes just the parts the code holds and leaves the others as the caller set them. For code 17
// day is the day of the year and month is not touched.
bool split_value(int64_t v, int code, int64_t* year, int* month, int* day) {
  Parts p;
  if (code < 1 || code > 21 || !parts_of_value(v, code, &p)) return false;
  if (p.has_year) *year = p.year;
  if (p.has_month) *month = p.month;
  // A quarter is handed out as its first month: 3 becomes (3 - 1) * 3 + 1 = 7.
  if (p.has_quarter) *month = (p.month - 1) * 3 + 1;
  if (p.has_day || p.has_doy) *day = p.day;
  return true;
}

namespace {

// The parts of a value of code: a date edit above 31, else a family value.
bool parts_of(int64_t v, int code, Parts* p) {
  if (code > 31) return decompose(v, code - 31, p);
  return parts_of_value(v, code, p);
}

// The family value (or component) of validated parts under code 1-21.
bool family_value(const Parts& p, int code, int64_t* out) {
  // The reverse of parts_of_value, with the same zero points: March 2024 is 12 * 123 + 3 - 1 =
  // 1478. False means that a needed part is missing, and the output must then not be used.
  switch (family(code)) {
    case Family::Day:
      if (!p.has_year) return false;
      if (code == 17) {
        if (!p.has_doy) return false;
        *out = day_number(p.year, 1, 1) + p.day - 1;
      } else {
        if (!p.has_month || !p.has_day) return false;
        *out = day_number(p.year, p.month, p.day);
      }
      return true;
    case Family::Month:
      if (!p.has_year || !p.has_month) return false;
      *out = 12 * (p.year - 1901) + p.month - 1;
      return true;
    case Family::Quarter:
      if (!p.has_year || !p.has_quarter) return false;
      *out = 4 * (p.year - 1901) + p.month - 1;
      return true;
    case Family::Component:
      switch (code) {
        case 11: *out = p.month; return p.has_month;
        case 16: *out = p.month; return p.has_quarter;
        case 18: *out = p.year; return p.has_year;
        // The century is lost here: 1987 and 2087 both give 87, which parts_of_value reads back as
        // 1987.
        case 19: *out = p.year % 100; return p.has_year;
        case 20: *out = p.day; return p.has_day;
        default: *out = p.day; return p.has_weekday;
      }
    default:
      return false;
  }
}

// Converts parts to the form that code asks for: a quarter stands for its
// first month, a month gives its quarter, a missing day is the first, a
// full date gives its weekday.
bool adapt(Parts* p, const char* order) {
  // A day of the year has to become month and day before the loop looks at the flags, because it
  // sits in the field of the day: day 60 of 2024 turns into 29 February. Orders without M or D
  // keep it as it is.
  if (p->has_doy && p->has_year && !p->has_month &&
      (std::strchr(order, 'M') != nullptr || std::strchr(order, 'D') != nullptr)) {
    int64_t n = day_number(p->year, 1, 1) + p->day - 1;
    int64_t y;
    split_day(n, &y, &p->month, &p->day);
    p->has_month = p->has_day = true;
    p->has_doy = false;
  }
  for (const char* c = order; *c; ++c) {
    switch (*c) {
      case 'L':
      case 'Y':
        if (!p->has_year) return false;
        break;
      case 'M':
        if (!p->has_month) {
          if (!p->has_quarter) return false;
          // Quarter 3 becomes month 7. The flags swap because the number in month now has the
          // other meaning.
          p->month = 3 * (p->month - 1) + 1;
          p->has_month = true;
          p->has_quarter = false;
        }
        break;
      case 'Q':
        if (!p->has_quarter) {
          if (!p->has_month) return false;
          // Integer division groups the months by three: month 8 gives 7 / 3 + 1 = 3.
          p->month = (p->month - 1) / 3 + 1;
          p->has_quarter = true;
          p->has_month = false;
        }
        break;
      case 'D':
        if (!p->has_day) {
          p->day = 1;
          p->has_day = true;
        }
        break;
      case 'J':
        if (!p->has_doy) {
          if (!p->has_year) return false;
          int m = p->has_month ? p->month : 1;
          int d = p->has_day ? p->day : 1;
          // The distance from 1 January plus 1, so 1 March 2024 gives 61. It overwrites the day of
          // the month, which m and d have used up by then.
          p->day = int(day_number(p->year, m, d) - day_number(p->year, 1, 1) + 1);
          p->has_doy = true;
        }
        break;
      case 'W':
        if (!p->has_weekday) {
          // A weekday can be worked out from a full date alone, and it then replaces the day of
          // the month in the same field.
          if (!p->has_year || !p->has_month || !p->has_day) return false;
          p->day = weekday(day_number(p->year, p->month, p->day));
          p->has_weekday = true;
        }
        break;
    }
  }
  return true;
}

// Makes room for each group by its width and adds it: 15 March 2024 under MDY grows from 3 to 315
// to 31524. Missing parts are not noticed here, so adapt() must have run for the same order.
bool compose_edit(const Parts& p, int code, int64_t* out) {
  const CodeInfo* ci = code_info(code);
  if (ci == nullptr) return false;
  int64_t v = 0;
  for (const char* c = ci->order; *c; ++c) {
    int64_t g;
    switch (*c) {
      case 'L': g = p.year; break;
      case 'Y': g = p.year % 100; break;
      case 'M':
      case 'Q': g = p.month; break;
      default: g = p.day; break;
    }
    v = v * pow10(component_width(*c)) + g;
  }
  *out = v;
  return true;
}

// Takes the parts by value because adapt() rewrites them. The caller must have passed them through
// valid() first.
bool build(Parts p, int code, int64_t* out) {
  if (code > 31) {
    const CodeInfo* ci = code_info(code - 31);
    if (ci == nullptr || !adapt(&p, ci->order)) return false;
    return compose_edit(p, code - 31, out);
  }
  const CodeInfo* ci = code_info(code);
  if (ci == nullptr) return false;
  Parts q = p;
  // Codes 1 to 6 differ in the order of their parts but share one day number, so year, month and
  // day are needed whatever the order. Code 17 needs the day of the year instead.
  if (family(code) == Family::Day && code != 17) {
    if (!adapt(&q, "LMD")) return false;
  } else if (!adapt(&q, ci->order)) {
    return false;
  }
  return family_value(q, code, out);
}

// Free-form text dates --------------------------------------------------

enum class Word { N, N2, N4, Mon, Day, Q };

// value is the number itself for a digit word, the number of the month or weekday for a name, and
// 1 to 4 for a quarter.
struct Token {
  Word kind;
  int value;
};

// Digit words are told apart by length, since that decides whether a number can be a year: 5 is N,
// 05 is N2 and 1987 is N4.
bool classify(const uint8_t* w, int n, Token* t) {
  bool digits = true, letters = true;
  for (int i = 0; i < n; ++i) {
    digits = digits && w[i] >= '0' && w[i] <= '9';
    uint8_t u = w[i] >= 'a' && w[i] <= 'z' ? uint8_t(w[i] - 32) : w[i];
    letters = letters && u >= 'A' && u <= 'Z';
  }
  if (digits) {
    if (n > 4) return false;  // three digits, or five and more: no word of a date
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (w[i] - '0');
    if (n == 1 || n == 2) {
      *t = {n == 2 ? Word::N2 : Word::N, v};
      return true;
    }
    if (n == 4) {
      *t = {Word::N4, v};
      return true;
    }
    return false;
  }
  if (n == 2 && (w[0] == 'Q' || w[0] == 'q') && w[1] >= '1' && w[1] <= '4') {
    *t = {Word::Q, w[1] - '0'};
    return true;
  }
  // A name may be cut short, but three letters are needed to keep JUN and JUL apart. The word must
  // be the beginning of the name, in upper or lower case, and months are tried before weekdays.
  if (letters && n >= 3 && n <= 15) {
    auto begins = [&](const char* name) {
      if (int(std::strlen(name)) < n) return false;
      for (int i = 0; i < n; ++i) {
        uint8_t u = w[i] >= 'a' && w[i] <= 'z' ? uint8_t(w[i] - 32) : w[i];
        if (u != uint8_t(name[i])) return false;
      }
      return true;
    };
    for (int m = 1; m <= 12; ++m)
      if (begins(calendar::month_name(m))) {
        *t = {Word::Mon, m};
        return true;
      }
    for (int d = 1; d <= 7; ++d)
      if (begins(calendar::day_name(d))) {
        *t = {Word::Day, d};
        return true;
      }
  }
  return false;
}

bool is_n(Word w) { return w == Word::N || w == Word::N2; }

struct Pattern {
  int code;
  const char* roles;  // per word: y year, m month, d day, q quarter, w weekday
};

// The pattern of the words: code and the role of each word.
bool match(const Token* t, int n, int field_code, Pattern* out) {
  auto k = [&](int i) { return t[i].kind; };
  // A weekday name is taken only when it stands alone.
  for (int i = 0; i < n; ++i)
    if (k(i) == Word::Day && n != 1) return false;
  if (n == 3 && k(2) == Word::Q) return false;
  if (n == 3) {
    // The comma expression fills the output and returns true. The order of these tests counts: the
    // case of two 2-digit numbers around a month must stay ahead of the broader YMD and DMY tests
    // after it, which would also match it.
    if (k(0) == Word::N4 && k(1) == Word::Mon && is_n(k(2))) return *out = {1, "ymd"}, true;
    if (k(0) == Word::Mon && is_n(k(1)) && k(2) == Word::N4) return *out = {2, "mdy"}, true;
    if (is_n(k(0)) && k(1) == Word::Mon && k(2) == Word::N4) return *out = {3, "dmy"}, true;
    if (k(0) == Word::N2 && k(1) == Word::Mon && k(2) == Word::N2) {
      // Both YMD and DMY: YMD unless the field is not YMD and the first
      // number is a day of the named month.
      if (field_code != 4) {
        // For a field of another code 24 MAR 15 is thus 24 March 1915, but 31 APR 24 is 24 April
        // 1931, as April has 30 days.
        int64_t year = 1900 + t[2].value;
        if (t[0].value >= 1 && t[0].value <= month_length(year, t[1].value))
          return *out = {6, "dmy"}, true;
      }
      return *out = {4, "ymd"}, true;
    }
    if (k(0) == Word::N2 && k(1) == Word::Mon && is_n(k(2))) return *out = {4, "ymd"}, true;
    if (k(0) == Word::Mon && is_n(k(1)) && k(2) == Word::N2) return *out = {5, "mdy"}, true;
    if (is_n(k(0)) && k(1) == Word::Mon && k(2) == Word::N2) return *out = {6, "dmy"}, true;
    // Unusual orders are understood too when the year has four digits, because its length tells it
    // from the day.
    if (k(0) == Word::N4 && is_n(k(1)) && k(2) == Word::Mon) return *out = {1, "ydm"}, true;
    if (k(0) == Word::Mon && k(1) == Word::N4 && is_n(k(2))) return *out = {1, "myd"}, true;
    if (is_n(k(0)) && k(1) == Word::N4 && k(2) == Word::Mon) return *out = {1, "dym"}, true;
    return false;
  }
  if (n == 2) {
    if (k(0) == Word::N4 && k(1) == Word::Mon) return *out = {7, "ym"}, true;
    if (k(0) == Word::Mon && k(1) == Word::N4) return *out = {8, "my"}, true;
    if (k(0) == Word::N2 && k(1) == Word::Mon) return *out = {9, "ym"}, true;
    if (k(0) == Word::Mon && k(1) == Word::N2) return *out = {10, "my"}, true;
    if (k(0) == Word::N4 && k(1) == Word::Q) return *out = {12, "yq"}, true;
    if (k(0) == Word::Q && k(1) == Word::N4) return *out = {13, "qy"}, true;
    if (k(0) == Word::N2 && k(1) == Word::Q) return *out = {14, "yq"}, true;
    if (k(0) == Word::Q && k(1) == Word::N2) return *out = {15, "qy"}, true;
    return false;
  }
  if (n == 1) {
    if (k(0) == Word::Mon) return *out = {11, "m"}, true;
    if (k(0) == Word::Q) return *out = {16, "q"}, true;
    if (k(0) == Word::Day) return *out = {21, "w"}, true;
  }
  return false;
}

bool free_form(const uint8_t* text, int n, int field_code, int64_t* result) {
  Token tokens[3];
  int count = 0;
  int i = 0;
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    if (i == n) break;
    int start = i;
    while (i < n && text[i] != ' ') ++i;
    // Tested before the next token is stored, as there is room for three; a fourth word refuses
    // the whole text.
    if (count == 3) return false;
    if (!classify(text + start, i - start, &tokens[count])) return false;
    ++count;
  }
  if (count == 0) return false;
  Pattern pat;
  if (!match(tokens, count, field_code, &pat)) return false;
  if (count == 1) {
    // A lone month, quarter or weekday must fit the field's code exactly, and its number is then
    // the value.
    if (pat.code != field_code) return false;
    *result = tokens[0].value;
    return true;
  }
  // Two or three words need the same family, not the same code: MAR 1987 is accepted for a YM
  // field and gives the same month number as 87 MAR.
  if (family(pat.code) != family(field_code)) return false;
  Parts p;
  for (int w = 0; w < count; ++w) {
    int v = tokens[w].value;
    switch (pat.roles[w]) {
      case 'y':
        p.year = tokens[w].kind == Word::N4 ? v : 1900 + v;
        p.has_year = true;
        break;
      case 'm': p.month = v; p.has_month = true; break;
      case 'q': p.month = v; p.has_quarter = true; break;
      case 'd': p.day = v; p.has_day = true; break;
    }
  }
  // Checked before build(), which calculates with the parts as they are; 31 APR 1987 ends here.
  if (!valid(p)) return false;
  return build(p, field_code, result);
}

// A text of digits with "/" and "-" as separators: the digit groups
// placed by the code's component widths.
bool digit_text(const uint8_t* text, int n, int code, int64_t* out) {
  int i = 0;
  while (i < n && text[i] == ' ') ++i;
  int end = n;
  while (end > i && text[end - 1] == ' ') --end;
  if (i == end) return false;
  int groups[3], sizes[3], count = 0;
  int64_t whole = 0;
  int digits = 0;
  int size = 0, value = 0;
  // Runs one step past the last character so that k == end closes the last group. That test stands
  // first, so text[end] is not read.
  for (int k = i; k <= end; ++k) {
    if (k == end || text[k] == '/' || text[k] == '-') {
      // An empty group is refused, so a leading minus sign or a doubled separator fails, and so
      // does a fourth group.
      if (size == 0 || count == 3) return false;
      groups[count] = value;
      sizes[count++] = size;
      size = value = 0;
      continue;
    }
    if (text[k] < '0' || text[k] > '9') return false;
    // Eighteen digits fit in 64 bits, so whole cannot overflow.
    if (++digits > 18) return false;
    whole = whole * 10 + (text[k] - '0');
    // Nine digits fit in an int. A longer group keeps a cut value, which is not used: a single
    // group returns whole, and among several groups its size is refused below.
    if (size < 9) value = value * 10 + (text[k] - '0');
    ++size;
  }
  if (count == 1) {
    *out = whole;
    return true;
  }
  const CodeInfo* ci = code_info(code > 31 ? code - 31 : code);
  if (ci == nullptr || int(std::strlen(ci->order)) != count) return false;
  int64_t v = 0;
  for (int g = 0; g < count; ++g) {
    int w = component_width(ci->order[g]);
    // A group may be shorter than its width, and the multiplication then supplies the zeros:
    // 3/5/87 under MDY becomes 3, 305, 30587.
    if (sizes[g] > w) return false;
    v = v * pow10(w) + groups[g];
  }
  *out = v;
  return true;
}

// DATINT's conversion step: the number under the date code.
bool from_number(int64_t num, int code, int64_t* out) {
  // These codes take the number as it stands, without a range check.
  if (code == 0 || code == 18 || code == 19) {
    *out = num;
    return true;
  }
  if (code == 20) {
    *out = num;
    return num >= 1 && num <= 31;
  }
  if (code == 21) {
    *out = num;
    return num >= 1 && num <= 7;
  }
  Parts p;
  // An edit code keeps the number itself; it is split just to check its parts.
  if (code > 31) {
    *out = num;
    return decompose(num, code - 31, &p) && valid(p);
  }
  if (code > 21) return false;
  // The remaining codes read the number as side-by-side digits and return the running number: 8703
  // under YM is 12 * (1987 - 1901) + 3 - 1 = 1034.
  if (!decompose(num, code, &p) || !valid(p)) return false;
  return family_value(p, code, out);
}

int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

int64_t read_number(const void* value, int kind) {
  // Kind 1 is a 4-byte integer, kind 2 a 4-byte real that is widened first, and the others are
  // read as an 8-byte real.
  switch (kind) {
    case 1: return ld<int32_t>(value);
    case 2: return num::dtol(num::stod(ld<uint32_t>(value)));
    default: return num::dtol(ld<uint64_t>(value));
  }
}

}  // namespace
}  // namespace qn::date

using namespace qn;
using namespace qn::date;

QN_EXPORT int32_t DATINT(const int16_t* length, const void* value, const uint8_t* date_code,
                         const uint8_t* storage_kind, int32_t* internal, int16_t* error) {
  // The code is in the low six bits; the upper two are ignored.
  const int code = *date_code & 0x3F;
  const int kind = *storage_kind;
  const int n = *length;
  int64_t result = 0;
  bool ok = false;
  if (kind >= 6) {
    const uint8_t* text = static_cast<const uint8_t*>(value);
    if (n >= 0 && n <= 20 && code <= 31) {
      int64_t num;
      // Once the text reads as digits and separators, a refused number is an error and free_form
      // is not tried. Kind 8 goes straight to free_form.
      if (kind != 8 && digit_text(text, n, code, &num)) {
        ok = from_number(num, code, &result);
      } else if (free_form(text, n, code, &result)) {
        ok = true;
      } else {
        ok = true;
        // Neither reading fits: blanks, or a length of 0, count as the value 0 without an error,
        // while other text fails.
        for (int i = 0; i < n && ok; ++i) ok = text[i] == ' ';
        result = 0;
      }
    }
  } else {
    ok = from_number(read_number(value, kind), code, &result);
  }
  if (!ok) result = 0;
  int32_t r = clamp32(result);
  *internal = r;
  *error = ok ? 0 : -1;
  return r;
}

namespace {

bool read_source(const uint8_t* d, int64_t* out) {
  farptr src = date::SOURCE.get(d);
  int kind = date::SOURCE_KIND.get(d);
  if (kind == 6) {
    // The descriptor holds the length less one.
    int16_t len = int16_t(date::SOURCE_LENGTH.get(d) + 1);
    const uint8_t* text = mem::ptr(src, len);
    if (text == nullptr) return false;
    int32_t v = 0;
    int16_t k = 1, rc = 1, dec = 0;
    int32_t unused = 0;
    CHARCV(&len, text, &v, &k, &rc, &unused, &dec);
    if (rc != 0) return false;
    *out = v;
    return true;
  }
  // Kinds other than 1, 2 and 6 take 8 bytes, and kind 4 is read in the same way as kind 3.
  uint32_t size = kind == 1 || kind == 2 ? 4 : 8;
  const uint8_t* p = mem::ptr(src, size);
  if (p == nullptr) return false;
  *out = read_number(p, kind == 4 ? 3 : kind);
  return true;
}

bool store_result(const uint8_t* d, void* out, int64_t value) {
  switch (date::RESULT_KIND.get(d)) {
    case 1: st<int32_t>(out, clamp32(value)); return true;
    case 2: st<uint32_t>(out, num::dtos(num::ltod(value))); return true;
    case 3: st<uint64_t>(out, num::ltod(value)); return true;
    case 4: {
      int32_t v = clamp32(value);
      CONVI(&v, static_cast<char*>(out));
      return true;
    }
    case 6: {
      int len = date::RESULT_LENGTH.get(d) + 1;
      uint8_t* t = static_cast<uint8_t*>(out);
      uint64_t v = value < 0 ? 0 : uint64_t(value);
      // Fills from the right with leading zeros and drops what does not fit on the left: 1234 in
      // three positions gives 234. A negative value has become 0 above.
      for (int i = len - 1; i >= 0; --i) {
        t[i] = uint8_t('0' + v % 10);
        v /= 10;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

QN_EXPORT void DATCON(const uint8_t* d, void* year_or_result, int16_t* month, int16_t* day,
                      int32_t* error) {
  // In mode 0 b describes the source and a the result; in the other modes a describes the value
  // itself.
  const int a = date::CODE_A.get(d), b = date::CODE_B.get(d);
  const int mode = date::MODE.get(d);
  *error = -1;
  int64_t v;
  if (mode > 0) {
    Parts p;
    // read_source() has to come first because it sets v for the tests after it. Day number 0
    // counts as no date, and on failure year, month and day are returned as 0.
    bool ok = read_source(d, &v) && !(v == 0 && family(a) == Family::Day) && parts_of(v, a, &p) &&
              valid(p);
    if (!ok) p = Parts{};
    // For a quarter code month is the quarter, and for code 17 day is the day of the year.
    if (year_or_result != nullptr) st<int16_t>(year_or_result, int16_t(p.year));
    if (month != nullptr) *month = int16_t(p.month);
    if (day != nullptr) *day = int16_t(p.day);
    *error = ok ? 0 : -1;
    return;
  }
  // If the read fails, the error of -1 set above stands and the result area is left as it was.
  if (!read_source(d, &v)) return;
  if (mode < 0) {
    // Brings a component back into its range, so month 14 becomes 2 and month 0 becomes 12. Other
    // codes pass unchanged.
    switch (a) {
      case 11: v = mod_or(v, 12); break;
      case 16: v = mod_or(v, 4); break;
      case 19: v %= 100; break;
      case 20: v = mod_or(v, 31); break;
      case 21: v = mod_or(v, 7); break;
      default: break;
    }
    if (store_result(d, year_or_result, v)) *error = 0;
    return;
  }
  // With the same code on both sides the value is stored without the date checks below; just its
  // storage kind may change.
  if (a == b) {
    if (store_result(d, year_or_result, v)) *error = 0;
    return;
  }
  // A day or weekday alone cannot give another kind of date, so 0 is stored and the error stays
  // -1.
  if (b == 20 || b == 21) {
    store_result(d, year_or_result, 0);
    return;
  }
  Parts p;
  int64_t out = 0;
  // Each step runs only if the one before succeeded. Month number 1478 under code 7, asked for as
  // edit code 38, is split into March 2024 and built as 202403.
  bool ok = parts_of(v, b, &p) && valid(p) && build(p, a, &out);
  if (!ok) out = 0;
  // A failed conversion still stores 0, and the error is cleared only when both the conversion and
  // the storing succeed.
  if (store_result(d, year_or_result, out) && ok) *error = 0;
}
