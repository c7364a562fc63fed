// Field formats: XFSIZE and its two modes.  See qn/fieldfmt.h.
#include "qn/fieldfmt.h"

#include <array>
#include <cstring>
#include <string>

#include "qn/blocks/penvir.h"
#include "qn/dates.h"

namespace qn::ff {

namespace {

// One type letter with its limits. Mode 0 has only an upper limit on the length; mode 1 has both
// ends.
struct TypeRow {
  char letter;
  int code;
  int internal;  // 0: the written length
  int max0, max1, min1;
  bool dec0, dec1;  // decimals allowed in mode 0, mode 1
};

// D, P and E share code 3, so after parsing the code alone does not tell these letters apart. E
// has no length in mode 1.
constexpr TypeRow kTypes[] = {
    {'I', 1, 4, 11, 8, 1, false, true},      {'F', 2, 4, 19, 4, 4, true, true},
    {'D', 3, 8, 19, 8, 8, true, true},       {'P', 3, 8, 19, 9, 1, true, true},
    {'Z', 5, 0, 16, 16, 1, true, true},      {'A', 6, 0, 256, 256, 1, false, false},
    {'U', 7, 0, 256, 256, 1, false, false},  {'E', 3, 8, 25, 0, 0, true, false},
};

const TypeRow* row_of(uint8_t c) {
  for (const TypeRow& t : kTypes)
    if (t.letter == c) return &t;
  return nullptr;
}

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Without a PENVIR block, short P lengths are refused.
bool short_packed_allowed() {
  if (block_base(Blk::PENVIR) == nullptr) return false;
  return penvir::SHORT_PACKED.get() >= 2;
}

// D5 passes in mode 0, but mode 1 takes only D8, since both its limits are 8. A P length below 8
// in mode 1 also needs the environment setting.
bool length_ok(const TypeRow& t, int len, int mode) {
  if (len < 1) return false;
  if (mode == 0) return len <= t.max0;
  if (t.letter == 'E' || len > t.max1 || len < t.min1) return false;
  if (t.letter == 'P' && len < 8 && !short_packed_allowed()) return false;
  return true;
}

// All zeros is also what a refused format reports.
struct Out {
  int type = 0, internal = 0, display = 0, written = 0, decimals = 0;
};

// A type-letter format: letter, length, decimals, edit options.  For a
// date edit (D, Y or T options) *edit_code receives its date code.
bool type_letter(const uint8_t* f, int mode, Out* o, int* edit_code) {
  // The format is eight characters with no terminator, so every step checks i against 8 before it
  // reads.
  int i = 0;
  while (i < 8 && f[i] == ' ') ++i;
  if (i == 8) return false;
  const TypeRow* t = row_of(f[i]);
  if (t == nullptr || (t->letter == 'E' && mode != 0)) return false;
  ++i;
  while (i < 8 && f[i] == ' ') ++i;
  // nd counts the digits read, which tells a missing length from a length of 0.
  int len = 0, nd = 0;
  while (i < 8 && digit(f[i])) len = len * 10 + (f[i++] - '0'), ++nd;
  if (nd == 0 || !length_ok(*t, len, mode)) return false;
  int dec = 0, point = 0;
  if (i < 8 && f[i] == '.') {
    ++i;
    int n2 = 0;
    while (i < 8 && digit(f[i])) dec = dec * 10 + (f[i++] - '0'), ++n2;
    if (n2 == 0) return false;
    point = 1;
    if (!(mode == 0 ? t->dec0 : t->dec1)) return false;
    // In mode 0 the length includes the decimal point, so F5.4 passes and F5.5 does not. In mode 1
    // the length counts storage, and no such comparison applies.
    if (mode == 0 && (len == 1 || dec >= len)) return false;
  }
  std::array<bool, 128> seen{};
  int years = 0;
  // Starting as true for type E makes the checks below refuse M, N, R and B on it.
  bool exponent = t->letter == 'E';
  std::string comps;
  for (; i < 8; ++i) {
    const uint8_t c = f[i];
    switch (c) {
      case ' ':
      case 'S':
      case 'L':
      case 'H': break;
      case 'Y':
        // Up to two Y are taken. Only the first is entered in comps, so it fixes the place of the
        // year; the count tells a two-digit from a four-digit year.
        if (years == 2) return false;
        if (years++ == 0) comps += 'Y';
        seen['Y'] = true;
        break;
      case 'C':
      case 'M':
      case 'N':
      case 'R':
      case 'B':
      case 'D':
      case 'T':
      case 'E':
        if (seen[c]) return false;
        if ((c == 'M' || c == 'N') && (seen['M'] || seen['N'])) return false;
        if ((c == 'M' || c == 'N' || c == 'R' || c == 'B') && exponent) return false;
        if (c == 'E') {
          // The check above refuses these options after an E; this one refuses E after them, so
          // their order does not matter.
          if (seen['M'] || seen['N'] || seen['R'] || seen['B']) return false;
          if (t->letter != 'F' && t->letter != 'D') return false;
          exponent = true;
        }
        // M may be a month or an ordinary edit option. It is noted here, and the test for D, Y or
        // T after the loop decides.
        if (c == 'M' || c == 'D') comps += char(c);
        seen[c] = true;
        break;
      default: return false;
    }
  }
  o->type = t->code;
  o->internal = t->internal != 0 ? t->internal : len;
  // U is written with two characters per unit of length: U10 has an internal length of 10 and a
  // written length of 20.
  o->written = t->letter == 'U' ? 2 * len : len;
  o->decimals = dec;
  if (seen['D'] || seen['Y'] || seen['T']) {
    // A date edit needs a month and a field of type I, A or U.
    if (!seen['M'] || (t->code != 1 && t->code != 6)) return false;
    // Counts pairs of digits, where each Y is one pair, and the written length must match. I8YYMD
    // has 2 + 1 + 1 = 4 pairs, so 8 is right.
    int count = years + 1 + (seen['D'] ? 1 : 0);
    if (o->written != 2 * count) return false;
    std::string order;
    // A four-digit year is passed to the date table as L: YYMD becomes LMD.
    for (char c : comps) order += c == 'Y' ? (years == 2 ? 'L' : 'Y') : c;
    int code = date::code_of_order(order.c_str());
    if (code == 0 || code == 21) return false;
    *edit_code = code;
    // One separator is added for a day and one for a year, so I8YYMD displays in 10. T adds one
    // more.
    o->display = o->written + (seen['D'] ? 1 : 0) + (years ? 1 : 0) + (seen['T'] ? 1 : 0);
    return true;
  }
  // Thousands separators, one per three digits before the point beyond the first position. I7
  // gives (7 - 1) / 3 = 2; D12.2 gives (12 - 2 - 1 - 1) / 3 = 2.
  int seps = (len - dec - point - 1) / 3;
  if (seps < 0) seps = 0;
  // D has separators without asking; C, M and N request them. D12.2M displays in 12 + 2 + 1 = 15.
  bool separators = t->letter == 'D' || seen['C'] || seen['M'] || seen['N'];
  int display = o->written;
  if (separators && !exponent) display += seps;
  if (seen['M']) display += 1;
  if (seen['N']) display += 1;
  if (seen['R']) display += 3;
  if (seen['B']) display += 2;
  o->display = display;
  return true;
}

// TypeLetter means the text is no date format and may still be an ordinary one. Refuse ends the
// parse with no second attempt.
enum class Path { Refuse, TypeLetter, Accept };

// Also false when the word would run past the eighth character.
bool at(const uint8_t* f, int i, const char* word) {
  for (int k = 0; word[k]; ++k)
    if (i + k >= 8 || f[i + k] != uint8_t(word[k])) return false;
  return true;
}

// A date format: date letters, or I, P or A with a length and date
// letters.
Path date_format(const uint8_t* f, int mode, Out* o, int* code_out, bool* prefixed) {
  int i = 0;
  while (i < 8 && f[i] == ' ') ++i;
  if (i == 8) return Path::TypeLetter;
  const TypeRow* prefix = nullptr;
  int plen = 0;
  // I, P and A are types that can carry a date. The length must follow directly; otherwise the
  // text is left to type_letter.
  if (f[i] == 'I' || f[i] == 'P' || f[i] == 'A') {
    prefix = row_of(f[i]);
    int j = i + 1, nd = 0;
    while (j < 8 && digit(f[j])) plen = plen * 10 + (f[j++] - '0'), ++nd;
    if (nd == 0) return Path::TypeLetter;
    i = j;
  }
  // The pos variables hold the place of each component, counted from 1, with 0 for absent. letters
  // counts date letters only, not separators.
  int letters = 0, ncomp = 0, posY = 0, posM = 0, posD = 0, posQ = 0;
  bool four_digit_year = false, no_separators = false, separator = false, julian = false;
  int month_name = 0, weekday = 0;  // 1 short, 2 full
  // Width beyond the written digits. Each component adds one for a separator, and the surplus one
  // is taken off at the end.
  int extra = 0;
  while (i < 8 && f[i] != ' ') {
    const uint8_t c = f[i];
    switch (c) {
      case 'Y':
        if (posY == 0) {
          posY = ++ncomp;
          extra += 1;
        } else if (!four_digit_year) {
          four_digit_year = true;
        } else {
          return Path::TypeLetter;
        }
        ++i;
        break;
      case 'M':
        if (posM != 0) return Path::TypeLetter;
        posM = ++ncomp;
        extra += 1;
        ++i;
        // M may be spelled MON or MONTH; DAY, QTR, QUARTER, JUL and JULIAN are taken in the same
        // way.
        if (at(f, i, "ON")) {
          i += 2;
          if (at(f, i, "TH")) i += 2;
        }
        break;
      case 'D':
        // The word DATE standing alone is the one format without a prefix that mode 1 accepts. It
        // must be tested before D is read as a day.
        if (mode == 1 && letters == 0 && prefix == nullptr && at(f, i, "DATE") &&
            (i + 4 == 8 || f[i + 4] == ' ')) {
          *o = {1, 4, 10, 4, 0};
          *code_out = 1;
          *prefixed = false;
          return Path::Accept;
        }
        // D is also a type letter. D12.2 is taken as a day first, then the digit 1 falls to the
        // default case and hands the text to type_letter.
        if (posD != 0) return Path::TypeLetter;
        posD = ++ncomp;
        extra += 1;
        ++i;
        if (at(f, i, "AY")) i += 2;
        break;
      case 'Q':
        if (prefix != nullptr && mode == 0) return Path::Refuse;
        if (posQ != 0) return Path::TypeLetter;
        posQ = ++ncomp;
        extra += 2;
        ++i;
        if (at(f, i, "TR"))
          i += 2;
        else if (at(f, i, "UARTER"))
          i += 6;
        break;
      case 'T':
      case 't':
        if (month_name != 0) return Path::TypeLetter;
        ++i;
        if (i < 8 && (f[i] == 'R' || f[i] == 'r')) {
          if (mode == 1 || prefix != nullptr) return Path::Refuse;
          month_name = 2;
          // A full month name needs up to 9 characters in place of 2 digits, hence 7 more; the
          // short name needs 3, hence 1 more.
          extra += 7;
          ++i;
        } else {
          month_name = 1;
          extra += 1;
        }
        break;
      case 'W':
      case 'w':
        if (mode == 1 || prefix != nullptr) return Path::Refuse;
        if (weekday != 0) return Path::TypeLetter;
        ++i;
        if (i < 8 && (f[i] == 'R' || f[i] == 'r')) {
          weekday = 2;
          extra += 10;
          ++i;
        } else {
          weekday = 1;
          extra += 1;
        }
        break;
      case 'J':
        // J must be the first date letter, and the check below makes it the last as well.
        if (letters != 0 || (prefix != nullptr && mode == 0)) return Path::TypeLetter;
        ++i;
        if (at(f, i, "UL")) {
          i += 2;
          if (at(f, i, "IAN")) i += 3;
        }
        if (i < 8 && f[i] != ' ') return Path::TypeLetter;
        julian = true;
        extra = 2;
        break;
      case '|':
        if (ncomp == 0) return Path::TypeLetter;
        no_separators = true;
        ++i;
        // continue skips the count of letters, so a separator mark does not count as a date
        // letter.
        continue;
      case 'B':
      case '.':
      case '-':
        if (ncomp == 0) return Path::TypeLetter;
        separator = true;
        ++i;
        continue;
      default:
        return Path::TypeLetter;
    }
    ++letters;
  }
  // Plain fields such as I8 or A20 leave here: a prefix with no date letters is not a date.
  if (letters == 0) return Path::TypeLetter;
  if (prefix == nullptr && mode == 1) return Path::Refuse;
  if ((no_separators || separator) && (weekday != 0 || month_name != 0)) return Path::Refuse;
  int code;
  if (julian) {
    code = 17;
  } else {
    if (weekday != 0 && posD != 0) {
      // A weekday beside a day of the month is allowed only in a full date with year and month.
      if (posY == 0 || posM == 0) return Path::Refuse;
      if (weekday != 2) extra += 3;
    }
    // With no date component there are no digits for a name to replace, so the width is set afresh
    // instead of added to.
    if (weekday != 0 && ncomp == 0) {
      if (weekday == 2) extra -= 1;
      if (month_name == 1) extra = 3;
      if (month_name == 2) extra = 9;
    }
    // Each of the four components can occur once, so five places hold the longest order and its
    // terminating zero.
    char order[5] = {};
    for (int p = 1; p <= ncomp; ++p) {
      char c = p == posY ? (four_digit_year ? 'L' : 'Y') : p == posM ? 'M' : p == posD ? 'D' : 'Q';
      order[p - 1] = c;
    }
    if (posQ != 0) {
      // A quarter combines only with a year, and a separator makes sense only when that year is
      // present.
      if (weekday != 0 || month_name != 0 || posM != 0 || posD != 0) return Path::Refuse;
      if (separator && posY == 0) return Path::Refuse;
      code = date::code_of_order(order);
      if (code < 12 || code > 16) return Path::Refuse;
    } else {
      code = date::code_of_order(order);
      if (code == 0) return Path::TypeLetter;
    }
  }
  if (month_name != 0 && code < 11) extra += 1;
  if (weekday != 0 && code != 21) extra += 1;
  if (code == 11 && prefix != nullptr && mode == 0) return Path::TypeLetter;
  // code is not 0 by now, whichever branch set it, so the table lookup is made with a code already
  // accepted above. Keep that true when adding branches.
  const int digits = date::code_info(code)->digits;
  if (prefix == nullptr) {
    if (code == 45) return Path::Refuse;
    *o = {1, 4, 0, digits, 0};
  } else {
    if (!length_ok(*prefix, plen, mode)) return Path::TypeLetter;
    if (mode == 0) {
      if (plen != digits) return Path::TypeLetter;
    } else if (prefix->letter == 'A' ? plen < digits : plen < (digits + 1) / 2) {
      return Path::TypeLetter;
    }
    *o = {prefix->code, prefix->internal != 0 ? prefix->internal : plen, 0, plen, 0};
  }
  // For I6YMD extra is 3, so the display is 6 + 3 - 1 = 8, with two separators. With a bar the
  // display is just the digits.
  o->display = no_separators ? o->written : o->written + extra - 1;
  *code_out = code;
  *prefixed = prefix != nullptr;
  return Path::Accept;
}

// One record for the whole engine, overwritten by each XFSIZE call.
LastFormat last;

}  // namespace

// The reference follows later calls; copy the record to keep it.
const LastFormat& last_format() { return last; }

}  // namespace qn::ff

using namespace qn::ff;

QN_EXPORT void XFSIZE(const uint8_t* format, int16_t* type, int16_t* internal, int16_t* display,
                      int16_t* written, int16_t* decimals, const int16_t* mode) {
  // decimals carries a request on entry and the answer on return, so it is read before anything is
  // written.
  const int request = *decimals;
  const int m = *mode != 0 ? 1 : 0;
  Out o;
  int code = 0, edit_code = 0;
  bool prefixed = false, date = false, ok;
  if (request == kTypeLetterOnly) {
    ok = type_letter(format, m, &o, &edit_code);
  } else {
    // The date reading comes first, because date formats can begin with the type letters I, P, A
    // and D.
    switch (date_format(format, m, &o, &code, &prefixed)) {
      case Path::Accept: ok = date = true; break;
      case Path::Refuse: ok = false; break;
      default: ok = type_letter(format, m, &o, &edit_code); break;
    }
  }
  // type_letter may have filled in part of o before it refused, so all the sizes go back to zero.
  if (!ok) o = Out{};
  int dec = o.decimals;
  // On request the decimals give way to a date code. A plain date sets the top bit, so the 16-bit
  // answer is negative. A date held in a typed field gets code + 31 with the kDateEdit mark, so
  // code 3 is sent as 34; code 45 keeps its number.
  if (ok && request == kAskDateCode) {
    if (date && !prefixed)
      dec = code | 0x8000;
    else if (date)
      dec = (code == 45 ? 45 : code + 31) | kDateEdit;
    else if (edit_code != 0)
      dec = (edit_code == 45 ? 45 : edit_code + 31) | kDateEdit;
  }
  *type = int16_t(o.type);
  *internal = int16_t(o.internal);
  *display = int16_t(o.display);
  *written = int16_t(o.written);
  *decimals = int16_t(dec);
  // Refused formats are recorded too, with zero sizes. The decimals kept are the answer, not the
  // request.
  std::memcpy(last.text, format, 8);
  last.type = *type;
  last.internal = *internal;
  last.display = *display;
  last.written = *written;
  last.decimals = *decimals;
  last.mode = int16_t(m);
}

QN_EXPORT void FSIZE(const uint8_t* format, int16_t* type, int16_t* internal, int16_t* display,
                     int16_t* written, int16_t* decimals) {
  // The request in decimals passes through unchanged, so FSIZE and FSIZEX can ask for a date code
  // too.
  const int16_t mode = 0;
  XFSIZE(format, type, internal, display, written, decimals, &mode);
}

QN_EXPORT void FSIZEX(const uint8_t* format, int16_t* type, int16_t* internal, int16_t* display,
                      int16_t* written, int16_t* decimals) {
  const int16_t mode = 1;
  XFSIZE(format, type, internal, display, written, decimals, &mode);
}
