// The local engine's format reader and field definer.
#include "qn/dbfile/fsize.h"

#include <algorithm>
#include <cstring>

#include "qn/bytes.h"

namespace qn::dbfile {
namespace {

// Works out what an eight-character format text means and uses the result to build and find field
// descriptors. local_fsize tries the date forms first and falls back to the ordinary ones, giving
// type, stored size, display width, length and decimals. FLDADD calls a routine of that same
// shape, fills a descriptor and moves the record offset on. FLDFIND searches a table of such
// descriptors by name or alias.
constexpr int kText = 8;

// All zeros stands for a refused format; type 0 is what FLDADD tests for.
struct Out {
  int16_t type = 0, stored = 0, display = 0, length = 0, decimals = 0;
};

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Date codes by the order of the components.
int date_code(const char* order, bool based) {
  struct Code {
    const char* order;
    int code;
    bool based_only;
  };
  // Codes 12 to 15 also appear in quarter_code. The two sets do not meet: these orders need a base
  // such as I4, and a quarter is read only without one.
  static const Code codes[] = {
      {"YYMD", 1, false}, {"MDYY", 2, false}, {"DMYY", 3, false}, {"YMD", 4, false},  {"MDY", 5, false},
      {"DMY", 6, false},  {"YYM", 7, false},  {"MYY", 8, false},  {"YM", 9, false},   {"MY", 10, false},
      {"M", 11, false},   {"YY", 18, false},  {"Y", 19, false},   {"D", 20, false},   {"MD", 12, true},
      {"DM", 13, true},   {"YYDM", 14, true}, {"YDM", 15, true},
  };
  for (const Code& c : codes)
    if (std::strcmp(c.order, order) == 0) return (c.based_only && !based) ? 0 : c.code;
  return 0;
}

int quarter_code(const char* order) {
  if (!std::strcmp(order, "YYQ")) return 12;
  if (!std::strcmp(order, "QYY")) return 13;
  if (!std::strcmp(order, "YQ")) return 14;
  if (!std::strcmp(order, "QY")) return 15;
  if (!std::strcmp(order, "Q")) return 16;
  return 0;
}

// NotDate sends local_fsize on to read_ordinary, while Error ends the attempt with a refused
// format.
enum class Date { Yes, NotDate, Error };

// A word that would run past the eighth character does not match. Only the word's own length is
// compared, so JUL also matches the start of JULIAN and callers must test the longer word first.
bool match(const uint8_t* t, int p, const char* word) {
  for (int i = 0; word[i]; ++i)
    if (p + i >= kText || t[p + i] != uint8_t(word[i])) return false;
  return true;
}

bool blank_from(const uint8_t* t, int p) {
  for (; p < kText; ++p)
    if (t[p] != ' ') return false;
  return true;
}

// The date forms: Yes with the results in o (decimals holding the code
// with its kind), NotDate to read the text as an ordinary format, Error
// for a refused date form.
Date read_date(const uint8_t* t, int p, Out& o) {
  int base_type = 0, base_len = 0;
  if (t[p] == 'I' || t[p] == 'P' || t[p] == 'A') {
    int q = p + 1, n = 0, nd = 0;
    while (q < kText && digit(t[q])) n = n * 10 + (t[q++] - '0'), ++nd;
    if (nd == 0) return Date::NotDate;
    // A base can hold 2, 4, 6 or 8 date digits. I5 is therefore left to the ordinary reading.
    if (n != 2 && n != 4 && n != 6 && n != 8) return Date::NotDate;
    base_type = t[p] == 'I' ? 1 : t[p] == 'P' ? 3 : 6;
    base_len = n;
    p = q;
  }
  const bool based = base_type != 0;
  // DATE is tested before the component loop, which would take its D for a day.
  if (!based && p + 4 <= kText && match(t, p, "DATE") && blank_from(t, p + 4)) {
    o = {1, 4, 10, 8, int16_t(DATE_DAY_NUMBER | 1)};
    return Date::Yes;
  }
  if (!based && (match(t, p, "JULIAN") || match(t, p, "JUL") || t[p] == 'J')) {
    int len = match(t, p, "JULIAN") ? 6 : match(t, p, "JUL") ? 3 : 1;
    if (!blank_from(t, p + len)) return Date::NotDate;
    o = {1, 4, 6, 5, int16_t(DATE_DAY_NUMBER | 17)};
    return Date::Yes;
  }
  // Collects the component letters for the code tables; add refuses a letter that would leave no
  // room for the terminator.
  char order[8] = {};
  int components = 0, digits = 0, extra = 0, separators = 0, bars = 0;
  // text_mark is set when a T asks for text within the components, and t_seen stops a second T.
  // The T after a complete based date sets t_seen alone, so it costs one column and not two.
  bool year = false, month = false, day = false, quarter = false, week = false, text_mark = false, t_seen = false;
  bool week_long = false, ended = false;
  auto add = [&](const char* c) {
    if (std::strlen(order) + std::strlen(c) >= sizeof order) return false;
    std::strcat(order, c);
    ++components;
    return true;
  };
  while (p < kText) {
    uint8_t c = t[p];
    if (c == ' ') {
      ended = true;
      ++p;
      continue;
    }
    if (ended) return based ? Date::NotDate : Date::Error;  // a component after a blank
    // From here the components are complete: after I6YMD has collected 6 digits, further letters
    // are edit options and not parts of the date.
    if (based && digits >= base_len) {
      // At the base's number of digits: a T, then edit letters only.
      if ((c == 'T') && !t_seen) {
        t_seen = true;
        ++extra;
        ++p;
        continue;
      }
      if (std::strchr("SLCMNRBE", c)) {
        ++p;
        continue;
      }
      return Date::NotDate;
    }
    bool ymd = false;
    if (c == 'Y') {
      if (year) return Date::NotDate;
      year = true;
      // YY stands for a four-digit year and a single Y for two digits; the digits total is later
      // compared with the base length.
      if (p + 1 < kText && t[p + 1] == 'Y') {
        if (!add("YY")) return Date::NotDate;
        digits += 4;
        p += 2;
      } else {
        if (!add("Y")) return Date::NotDate;
        digits += 2;
        p += 1;
      }
      ymd = true;
    } else if (c == 'M') {
      if (month) return Date::NotDate;
      month = true;
      if (!add("M")) return Date::NotDate;
      digits += 2;
      // Longer spellings go first, or MONTH would stop after MON. With a base the single letter M
      // is taken.
      if (!based && match(t, p, "MONTH")) p += 5;
      else if (!based && match(t, p, "MON")) p += 3;
      else p += 1;
      if (p < kText && (t[p] == 'T' || (!based && t[p] == 't'))) {
        ++extra;
        text_mark = true;
        t_seen = true;
        ++p;
        // The R after a month's T widens it by 6 more columns. MTRDYY has 8 digits, 7 extra, 2
        // separators and 1 for the text mark: a display of 18.
        if (!based && p < kText && (t[p] == 'R' || t[p] == 'r')) {
          extra += 6;
          ++p;
        }
      }
      ymd = true;
    } else if (c == 'D') {
      if (day) return Date::NotDate;
      day = true;
      if (!add("D")) return Date::NotDate;
      digits += 2;
      p += (!based && match(t, p, "DAY")) ? 3 : 1;
      ymd = true;
    } else if ((c == 'W' || c == 'w') && !based && !quarter && !week) {
      week = true;
      ++p;
      if (p < kText && (t[p] == 'T' || t[p] == 't')) week_long = true, ++p;
      if (p < kText && (t[p] == 'R' || t[p] == 'r')) week_long = true, ++p;
      continue;
    } else if (c == 'Q' && !based && !month && !day && !week && !quarter) {
      quarter = true;
      if (!add("Q")) return Date::NotDate;
      digits += 1;
      if (match(t, p, "QUARTER")) p += 7;
      else if (match(t, p, "QTR")) p += 3;
      else p += 1;
      continue;
    } else if ((c == 'T' || c == 't') && !t_seen) {
      t_seen = true;
      text_mark = true;
      ++extra;
      ++p;
      continue;
    } else {
      return Date::NotDate;
    }
    if (ymd && !based && p < kText && std::strchr("B-.|", t[p])) {
      // A bar asks for no separator. YY|M|D counts two bars against its two gaps and displays 8
      // columns, where YYMD displays 10.
      if (t[p] == '|') ++bars;
      ++p;
      // A separator must lead to another component, so a trailing one makes the text no date.
      if (p >= kText || !std::strchr("YMD", t[p])) return Date::NotDate;
    }
  }
  // The components must fill the base exactly. I8YMD has 6 digits, goes back as NotDate, and
  // read_ordinary then refuses its Y.
  if (based && digits != base_len) return Date::NotDate;
  if (components == 0 && !week) return Date::NotDate;
  int code = 0;
  // A week alone has no entry in the order tables, so its result is set here: 3 columns wide, or 4
  // in the longer form.
  if (week && components == 0) {
    o.type = 1;
    o.stored = 4;
    o.length = 2;
    o.display = int16_t(2 + (week_long ? 2 : 1));
    o.decimals = int16_t(DATE_DAY_NUMBER | 21);
    return Date::Yes;
  }
  // Beside other components, a week needs year, month and day together.
  if (week && !(year && month && day)) return Date::Error;
  if (week) extra += 3;
  if (quarter) {
    code = quarter_code(order);
    if (code == 0) return Date::Error;
    // YYQ has 5 digits and 2 extra columns, 7 in all; a lone Q takes 2.
    separators = year ? 2 : 1;
  } else {
    code = date_code(order, based);
    if (code == 0) return based ? Date::NotDate : Date::Error;
    separators = (components - 1) - bars;
    if (separators < 0) separators = 0;
  }
  int display = digits + extra + separators + ((text_mark && components > 1) ? 1 : 0);
  // I2M can also mean a two-digit integer with the edit letter M, and that reading wins. I2MT
  // displays 3 columns and stays a date.
  if (based && display == 2 && !std::strcmp(order, "M")) return Date::NotDate;
  if (based) {
    // A based date keeps the storage of its base. I8YYMD gives type 1, 4 bytes stored, length 8,
    // display 10, and DATE_EDITED with 1 + 31 = 32.
    o.type = int16_t(base_type);
    o.stored = int16_t(base_type == 6 ? base_len : base_type == 3 ? 8 : 4);
    o.decimals = int16_t(DATE_EDITED | (code + 31));
  } else {
    o.type = 1;
    o.stored = 4;
    o.decimals = int16_t(DATE_DAY_NUMBER | code);
  }
  o.display = int16_t(display);
  o.length = int16_t(digits);
  return Date::Yes;
}

// Reads a letter, a length, optional decimals and edit letters. Display is the length plus the
// columns the edit letters add; an unknown or repeated letter refuses the format, apart from S and
// L, which add nothing.
bool read_ordinary(const uint8_t* t, int p, Out& o) {
  struct Kind {
    char letter;
    int16_t type, stored, longest;
    bool decimals;
  };
  // longest is the greatest length accepted. A stored size of 0 means the size is the length
  // written in the format.
  static const Kind kinds[] = {
      {'I', 1, 4, 10, false}, {'F', 2, 4, 9, true},    {'D', 3, 8, 19, true},   {'P', 3, 8, 19, true},
      {'Z', 5, 0, 16, true},  {'A', 6, 0, 256, false}, {'U', 7, 0, 256, false}, {'E', 3, 8, 25, true},
  };
  const Kind* k = nullptr;
  for (const Kind& kind : kinds)
    if (t[p] == uint8_t(kind.letter)) k = &kind;
  if (!k) return false;
  const char letter = k->letter;
  ++p;
  while (p < kText && t[p] == ' ') ++p;
  int n = 0, nd = 0;
  while (p < kText && digit(t[p])) {
    n = n * 10 + (t[p++] - '0');
    // At most three digits are read, which keeps n small enough for the 16-bit results.
    if (++nd > 3) return false;
  }
  if (nd == 0 || n < 1 || n > k->longest) return false;
  int decimals = 0;
  bool point = false;
  if (p < kText && t[p] == '.') {
    // The point itself takes a column of the length, so decimals may be at most n - 1, and kinds
    // without decimals refuse a point.
    if (!k->decimals) return false;
    point = true;
    ++p;
    int dd = 0;
    while (p < kText && digit(t[p])) {
      decimals = decimals * 10 + (t[p++] - '0');
      if (++dd > 2) return false;
    }
    if (decimals > n - 1) return false;
  }
  // A U field counts two positions per character: U2 stores 2 bytes and has length 4.
  const int length = letter == 'U' ? 2 * n : n;
  // The number of thousands separators the whole part can need. For D12.2 it is (12 - 2 - 1 - 1) /
  // 3 = 2, and since D includes them without a C, the display is 14.
  int c = (length - decimals - (point ? 1 : 0) - 1) / 3;
  if (c < 0) c = 0;
  int extras = letter == 'D' ? c : 0;
  bool C = false, MN = false, R = false, B = false, E = false;
  for (; p < kText; ++p) {
    switch (t[p]) {
      case ' ': case 'S': case 'L': break;
      case 'C':
        if (C) return false;
        C = true;
        if (letter != 'D') extras += c;
        break;
      case 'M': case 'N':
        if (MN) return false;
        MN = true;
        extras += 1;
        break;
      case 'R':
        if (R) return false;
        R = true;
        extras += 3;
        break;
      case 'B':
        if (B) return false;
        B = true;
        extras += 2;
        break;
      case 'E':
        if (E || letter != 'D') return false;
        E = true;
        break;
      default: return false;
    }
  }
  // M or N without C implies the separators (a D field has them already).
  if (MN && !C && letter != 'D') extras += c;
  // E takes the separators back out, so D12.2E displays 12. It is accepted for D alone, whose
  // extras began with c.
  if (E) extras -= c;
  o.type = k->type;
  o.stored = int16_t(k->stored ? k->stored : n);
  o.length = int16_t(length);
  o.display = int16_t(length + extras);
  o.decimals = int16_t(decimals);
  return true;
}

}  // namespace

// decimals is also an input: -1 asks for the date code in that place, and with another value a
// date format reports 0 there. A refused format sets all five results to 0.
void local_fsize(const uint8_t* format, int16_t* type, int16_t* stored, int16_t* display, int16_t* length,
                 int16_t* decimals) {
  const bool ask_date = *decimals == -1;
  Out o;
  int p = 0;
  while (p < kText && format[p] == ' ') ++p;
  bool ok = false;
  if (p < kText) {
    Date d = Date::NotDate;
    // The first letter cannot settle the matter: D8.2 begins like a day, but read_date gives up at
    // the 8 and the ordinary reading takes over.
    if (std::strchr("YMDWwQJTtIPA", format[p])) d = read_date(format, p, o);
    if (d == Date::Yes) {
      ok = true;
      if (!ask_date) o.decimals = 0;
    } else if (d == Date::NotDate) {
      o = Out{};
      ok = read_ordinary(format, p, o);
    }
  }
  if (!ok) o = Out{};
  *type = o.type;
  *stored = o.stored;
  *display = o.display;
  *length = o.length;
  *decimals = o.decimals;
}

// Builds one descriptor at d and advances offset past the field. When the format is refused, both
// are left unchanged. The caller passes 12 bytes of name and 8 of format, blank-padded for the
// comparisons in FLDFIND.
bool FLDADD(uint8_t* d, const uint8_t* name12, const uint8_t* format8, int16_t segment, uint8_t flags,
            FormatRoutine format_routine, uint32_t* offset) {
  // Starting decimals at -1 asks the format routine for the date code, which is then kept in the
  // descriptor.
  int16_t type = 0, stored = 0, display = 0, length = 0, decimals = -1;
  format_routine(format8, &type, &stored, &display, &length, &decimals);
  if (type == 0) return false;
  std::memset(d, 0, FD_BYTES);
  std::memcpy(d + FD_NAME, name12, 12);
  std::memset(d + FD_ALIAS, ' ', 12);
  std::memcpy(d + FD_FORMAT, format8, 8);
  d[FD_FLAGS] = flags;
  uint32_t at = *offset;
  // Types 2 and 3 start on an 8-byte boundary. At offset 12, a type 3 field of 8 bytes is placed
  // at 16 and the offset becomes 24.
  if (type == 2 || type == 3) at = (at + 7) / 8 * 8;
  // Storage is taken in whole 4-byte words, so 10 stored bytes use 3 words.
  const int16_t words = int16_t((stored + 3) / 4);
  st<int16_t>(d + FD_SEGMENT, segment);
  st<int16_t>(d + FD_TYPE, type);
  st<int16_t>(d + FD_DECIMALS, decimals);
  st<int16_t>(d + FD_STORED, stored);
  st<int16_t>(d + FD_WORDS, words);
  st<int16_t>(d + FD_DISPLAY, display);
  st<int16_t>(d + FD_OFFSET, int16_t(at));
  st<int16_t>(d + FD_WORD_62, 6);
  st<int16_t>(d + FD_LENGTH, length);
  *offset = at + 4u * uint32_t(words);
  return true;
}

}  // namespace qn::dbfile

namespace qn::dbfile {
namespace {

// Compares all 12 bytes, so the key must be padded with blanks; an abbreviation does not match.
bool names_match(const uint8_t* d, const uint8_t* key) {
  return std::memcmp(d + FD_NAME, key, 12) == 0 || std::memcmp(d + FD_ALIAS, key, 12) == 0;
}

}  // namespace

// Returns the field's number from 1, or 0. Virtual fields follow the own fields in the table and
// are searched first, so they hide an own field of the same name.
int32_t FLDFIND(const FieldTable& t, const uint8_t* name, int32_t length, int32_t mode,
                int32_t function_code) {
  if (length < 1 || length > 12 || !t.descriptors || t.count < 1) return 0;
  uint8_t key[12];
  std::memset(key, ' ', 12);
  std::memcpy(key, name, size_t(length));
  auto desc = [&](int32_t n) { return t.descriptors + FD_BYTES * uint32_t(n - 1); };
  for (;;) {
    int32_t found = 0;
    bool is_virtual = false;
    if (t.virtual_count != 0) {
      int32_t count = t.virtual_count;
      if (function_code == 8 || function_code == 50 || function_code == 54) count = t.count - t.own;
      // Runs from the last virtual field back, so a later definition wins over an earlier one. The
      // smaller of the two counts keeps the index within the table.
      for (int32_t i = std::min(count, t.count - t.own); i >= 1 && !found; --i)
        if (names_match(desc(t.own + i), key)) found = t.own + i, is_virtual = true;
    }
    for (int32_t n = 1; n <= t.count && !found; ++n)
      if (names_match(desc(n), key)) found = n;
    if (!found) {
      // A plural: the name without its last S.
      if (mode == FIND_PLURAL && length > 1 && key[length - 1] == 'S') {
        // PRICES becomes PRICE and the whole search starts again, virtual fields included.
        key[--length] = ' ';
        mode = 4;
        continue;
      }
      return 0;
    }
    // A virtual hit is exchanged for the own field with the same name and offset when there is
    // one; otherwise the virtual field stands.
    if (mode == FIND_REAL && is_virtual) {
      const int16_t at = ld<int16_t>(desc(found) + FD_OFFSET);
      for (int32_t n = 1; n <= t.own; ++n)
        if (names_match(desc(n), key) && ld<int16_t>(desc(n) + FD_OFFSET) == at) return n;
    }
    // The comparison covers the 8-byte format and the 4 bytes after it. Such a field stays hidden
    // unless the mode is FIND_INTERNAL, and the search does not go on to another field of that
    // name.
    if (std::memcmp(desc(found) + FD_FORMAT, "U2      STHE", 12) == 0 && mode != FIND_INTERNAL) return 0;
    return found;
  }
}

}  // namespace qn::dbfile
