// The local engine's formatted conversion.  See qn/dbeng/fcv.h.
//
// Item layouts in the work area (byte 0 the type, byte 1 the repeat
// count, byte 2 the width - 1 unless said otherwise):
//   0  a stored edit pattern, 26 bytes beginning with a 0 byte
//   1  ")"                                1 byte
//   2  "/"                                1 byte
//   3  "("                                2 bytes, byte 1 the group count (0: none)
//   4  nX                                 2 bytes, byte 1 n
//   5  nH or '...'                        3 + n bytes, the text from byte 3
//   6  the NUL character                  3 bytes
//   7, 8, 9  A, Z, U                      3 bytes
//   10-13 I, F, D, P; 16, 17 F and D with E; 14 A or Z with date letters
//                                         8 bytes: 3 decimals (14 with T: the
//                                         month's place), 4 edit flags, 5 the
//                                         significance start (14: digits - 1),
//                                         6-7 the offset of the item's pattern
//   15 nQ or nV                           2 bytes, byte 1 n
//   21 a date picture                     10 bytes: 2 date code, 3-5 the first,
//                                         second and weekday separators, 6 month
//                                         style, 7 weekday style, 8 no-separator
//                                         flag, 9 width
#include "qn/dbeng/fcv.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/envir.h"
#include "qn/calendar.h"
#include "qn/decimal_edit.h"
#include "qn/dbeng/dates.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/utility.h"
#include "qn/mem.h"

namespace qn::dbeng::fcv {

namespace {

// The characters a FORMAT text may hold; any other ends the compile.
constexpr char kCharacters[] = "0123456789 ,/)(AaIiFfDdEePpJjZzUuXxQqVv.Hh'\0SsLlBbRrCcNnTtYyMmWw";
bool in_set(uint8_t c) {
  for (size_t i = 0; i + 1 < sizeof kCharacters; ++i)
    if (uint8_t(kCharacters[i]) == c) return true;
  return false;
}
// The characters of a date picture; a blank, ")" or "," ends it.
bool in_picture(uint8_t c) { return c != 0 && std::strchr("YyMmDdQqTtBb-.JjWwRr", c) != nullptr; }

bool numeric(uint8_t t) { return (t >= kI && t <= kP) || t == kFE || t == kDE; }
bool plain_mode(int mode) { return mode == 0 || mode == 3; }

// ENVIR settings (defaults when the block is not there).
struct Settings {
  bool comma = false;
  int line_width = 80;
  uint8_t missing[12] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  int missing_length = 1;
};
Settings settings() {
  Settings s;
  const dbfile::Blocks& b = frame().blocks;
  if (!b.has(Blk::ENVIR)) return s;
  s.comma = b.get(envir::DECIMAL_COMMA) != 0;
  s.line_width = int16_t(b.get(envir::LINE_WIDTH_COPY));
  // The text is 12 characters from ENVIR 308; what is written of it is
  // the text without its trailing blanks.
  std::memcpy(s.missing, b.ptr(envir::MISSING_TEXT), 12);
  s.missing_length = 12;
  while (s.missing_length > 1 && s.missing[s.missing_length - 1] == ' ') --s.missing_length;
  return s;
}

// Width digits of the date codes 1-21 (21: without a weekday name).
constexpr int kCodeDigits[22] = {0, 8, 8, 8, 6, 6, 6, 6, 6, 4, 4, 2, 5, 5, 3, 3, 1, 5, 4, 2, 2, 1};
int code_separators(int code) {
  if ((code >= 1 && code <= 6) || (code >= 12 && code <= 15)) return 2;
  if ((code >= 7 && code <= 10) || code == 16 || code == 17) return 1;
  return 0;
}
bool quarter_code(int code) { return code >= 12 && code <= 16; }
int code_of(const std::string& comps) {
  static const char* const kCodes[] = {"YYMD", "MDYY", "DMYY", "YMD", "MDY", "DMY", "YYM", "MYY", "YM", "MY",
                                       "M",    "YYQ",  "QYY",  "YQ",  "QY",  "Q",   "J",   "YY",  "Y",  "D",
                                       ""};
  for (int i = 0; i < 21; ++i)
    if (comps == kCodes[i]) return i + 1;
  return 0;
}

class Compiler {
 public:
  Compiler(const uint8_t* text, size_t room, uint8_t* work, int mode, bool comma)
      : t_(text), n_(room), w_(work), mode_(mode), point_char_(comma ? ',' : '.'), sep_char_(comma ? '.' : ',') {}

  size_t compile() {
    pos_ = kFirstItem;
    while (!done_ && !failed_ && i_ < n_) step();
    if (!done_ && !failed_) {
      take_number();
      close_item();
    }
    return pos_;
  }

 private:
  const uint8_t* t_;
  size_t n_;
  uint8_t* w_;
  int mode_;
  uint8_t point_char_, sep_char_;
  size_t i_ = 0, pos_ = 0;
  int depth_ = 0;
  bool done_ = false, failed_ = false;
  std::vector<size_t> patterns_;

  // The number being read and the current item.
  int32_t number_ = 0;
  bool have_number_ = false;
  uint8_t type_ = 0;
  int count_ = 0;
  bool have_count_ = false;
  int width_ = 0;
  bool have_width_ = false;
  int decimals_ = 0;
  bool point_ = false, after_point_ = false;
  uint8_t flags_ = 0;
  std::string comps_;  // digit-date groups in the order written: Y, M, D
  int year_digits_ = 0;
  bool month_name_ = false;

  void reset() {
    type_ = 0;
    count_ = width_ = decimals_ = year_digits_ = 0;
    have_count_ = have_width_ = point_ = after_point_ = month_name_ = false;
    flags_ = 0;
    comps_.clear();
  }

  bool room(size_t k) {
    if (pos_ + k > kWorkBytes) failed_ = true;
    return !failed_;
  }
  void emit(std::initializer_list<uint8_t> bytes) {
    if (!room(bytes.size())) return;
    for (uint8_t b : bytes) w_[pos_++] = b;
  }

  void take_number() {
    if (!have_number_) return;
    if (after_point_) {
      decimals_ = number_;
      after_point_ = false;
    } else if (type_ == 0) {
      count_ = number_;
      have_count_ = true;
    } else if (!have_width_) {
      width_ = number_;
      have_width_ = true;
    }
    have_number_ = false;
    number_ = 0;
  }

  void step() {
    const uint8_t raw = t_[i_];
    if (!in_set(raw)) {
      failed_ = true;
      return;
    }
    if (raw >= '0' && raw <= '9') {
      number_ = number_ * 10 + (raw - '0');
      if (number_ > 32767) failed_ = true;
      have_number_ = true;
      ++i_;
      return;
    }
    take_number();
    const uint8_t c = raw >= 'a' && raw <= 'z' ? uint8_t(raw - 32) : raw;
    const bool descriptor = type_ != 0;
    const bool dates = !plain_mode(mode_);
    switch (c) {
      case ' ': ++i_; return;
      case ',': close_item(); ++i_; return;
      case '/': close_item(); emit({kNewLine}); ++i_; return;
      case '(': {
        int groups = !descriptor && have_count_ ? count_ : 0;
        close_item();
        if (groups > 255) {
          failed_ = true;
          return;
        }
        emit({kOpen, uint8_t(groups)});
        ++depth_;
        ++i_;
        return;
      }
      case ')':
        close_item();
        emit({kClose});
        ++i_;
        if (--depth_ <= 0) done_ = true;
        return;
      case 0: begin(kSkip); ++i_; return;
      case 'A': begin(kA); ++i_; return;
      case 'Z': begin(kZ); ++i_; return;
      case 'U': begin(kU); ++i_; return;
      case 'I': begin(kI); ++i_; return;
      case 'F': begin(kF); ++i_; return;
      case 'P': begin(kP); ++i_; return;
      case 'X': begin(kBlanks); ++i_; return;
      case 'D':
        if (descriptor) {
          if (dates && digit_date_item()) add_group('D');
          ++i_;
          return;
        }
        // D with a count, a width, a point or an exponent is the descriptor;
        // otherwise it begins a date picture.
        if (have_count_ || (i_ + 1 < n_ && std::strchr("0123456789.Ee", t_[i_ + 1]) != nullptr && t_[i_ + 1] != 0)) {
          begin(kD);
          ++i_;
          return;
        }
        picture();
        return;
      case 'E':
        if (type_ == kF) type_ = kFE;
        if (type_ == kD) type_ = kDE;
        ++i_;
        return;
      case 'Q':
        if (!descriptor && !have_count_) {
          picture();
          return;
        }
        [[fallthrough]];
      case 'V':
        if (!descriptor) {
          int n = have_count_ ? count_ : 0;
          if (n > 255) {
            failed_ = true;
            return;
          }
          reset();
          emit({kTab, uint8_t(n)});
        }
        ++i_;
        return;
      case 'H': {
        ++i_;
        if (descriptor) return;
        size_t n = have_count_ ? size_t(count_) : 0;
        if (n > 255 || i_ + n > n_) {
          failed_ = true;
          return;
        }
        literal(t_ + i_, n, 1);
        i_ += n;
        reset();
        return;
      }
      case '\'': {
        ++i_;
        std::string s;
        for (;;) {
          if (i_ >= n_) {
            failed_ = true;
            return;
          }
          if (t_[i_] == '\'') {
            if (i_ + 1 < n_ && t_[i_ + 1] == '\'') {
              s += '\'';
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          s += char(t_[i_++]);
        }
        if (s.size() > 255) {
          failed_ = true;
          return;
        }
        int repeat = !descriptor && have_count_ ? count_ : 1;
        close_item();
        literal(reinterpret_cast<const uint8_t*>(s.data()), s.size(), repeat);
        return;
      }
      case '.':
        point_ = true;
        after_point_ = true;
        ++i_;
        return;
      case 'S': flag(kFlagBlankZero, true); return;
      case 'L': flag(kFlagLeadingZeros, true); return;
      case 'B': flag(kFlagBrackets, false); return;
      case 'R': flag(kFlagCredit, false); return;
      case 'C': flag(kFlagCommas, false); return;
      case 'N': flag(uint8_t(kFlagLeftCurrency | kFlagCommas), false); return;
      case 'M':
        if (!descriptor) {
          picture();
          return;
        }
        if (dates && digit_date_item()) add_group('M');
        ++i_;
        return;
      case 'Y':
        if (!descriptor) {
          picture();
          return;
        }
        if (dates && digit_date_item()) add_group('Y');
        ++i_;
        return;
      case 'T':
        if (!descriptor) {
          picture();
          return;
        }
        if (dates && digit_date_item()) month_name_ = true;
        ++i_;
        return;
      case 'J':
      case 'W':
        // A date picture, also after a descriptor, which it replaces.
        reset();
        picture();
        return;
      default:
        failed_ = true;
        return;
    }
  }

  // A new descriptor closes the item before it.
  void begin(uint8_t type) {
    if (type_ != 0) close_item();
    type_ = type;
    if (!have_count_) count_ = 1;
  }
  bool digit_date_item() const { return (type_ >= kI && type_ <= kP) || type_ == kA || type_ == kZ; }
  void add_group(char g) {
    if (g == 'Y') {
      if (year_digits_ < 4) year_digits_ += 2;
    }
    if (comps_.find(g) == std::string::npos) comps_ += g;
  }
  void flag(uint8_t f, bool plain) {
    ++i_;
    if (!numeric(type_)) return;
    if (!plain && plain_mode(mode_)) return;
    flags_ |= f;
  }

  void literal(const uint8_t* s, size_t n, int repeat) {
    if (n == 0) return;
    if (repeat < 1) repeat = 1;
    if (repeat > 255) {
      failed_ = true;
      return;
    }
    if (!room(kLiteralText + n)) return;
    w_[pos_] = kLiteral;
    w_[pos_ + 1] = uint8_t(repeat);
    w_[pos_ + 2] = uint8_t(n - 1);
    std::memcpy(w_ + pos_ + kLiteralText, s, n);
    pos_ += kLiteralText + n;
  }

  // Stores an edited item with its pattern, sharing an equal one.
  void emit_edited(uint8_t* item, const uint8_t* pattern) {
    size_t at = 0;
    for (size_t p : patterns_)
      if (std::memcmp(w_ + p, pattern, kPatternBytes) == 0) at = p;
    const size_t need = kEditedBytes + (at == 0 ? kPatternBytes : 0);
    if (!room(need)) return;
    if (at == 0) at = pos_ + kEditedBytes;
    PATTERN.set(item, uint16_t(at));
    std::memcpy(w_ + pos_, item, kEditedBytes);
    pos_ += kEditedBytes;
    if (at == pos_) {
      std::memcpy(w_ + pos_, pattern, kPatternBytes);
      patterns_.push_back(pos_);
      pos_ += kPatternBytes;
    }
  }

  void close_item() {
    const uint8_t type = type_;
    if (type == 0) {
      reset();
      return;
    }
    int repeat = count_ < 1 ? 1 : count_;
    int width = width_ < 1 ? 1 : width_;
    if (repeat > 255) {
      failed_ = true;
      return;
    }
    // M alone after a descriptor is the currency flag; with a year, a day
    // or a month name the letters are a digit date.
    const bool date = !comps_.empty() && (comps_ != "M" || month_name_);
    if (!date && comps_ == "M" && numeric(type) && !plain_mode(mode_)) flags_ |= kFlagCurrency | kFlagCommas;
    if (date && digit_date_item()) {
      digit_date(type, repeat);
    } else if (type == kBlanks) {
      emit({kBlanks, uint8_t(have_count_ ? (count_ > 255 ? 255 : count_) : 1)});
    } else if (type == kSkip) {
      emit({kSkip, 1, 0});
    } else if (type == kA || type == kZ || type == kU) {
      if (width > 256) return fail();
      emit({type, uint8_t(repeat), uint8_t(width - 1)});
    } else if (numeric(type)) {
      number_item(type, repeat, width);
    }
    reset();
  }
  void fail() { failed_ = true; }

  // The edit pattern of a numeric item: 19 digit selectors (with the
  // point and the thousands separators) right-aligned in 26 bytes.
  void number_item(uint8_t type, int repeat, int w) {
    uint8_t flags = flags_;
    if (type == kD && !plain_mode(mode_)) flags |= kFlagCommas;
    const int d = decimals_, p = point_ ? 1 : 0;
    int k = 0;
    if (flags & kFlagCommas) {
      k = (w - d - p - 1) / 3;
      if (k < 0) k = 0;
      if (k > 6 - p) k = 6 - p;  // the pattern holds the 19 digits with at most this many
    }
    uint8_t pattern[kPatternBytes] = {};
    const int selectors = 19 + p + k;
    for (int j = int(kPatternBytes) - selectors; j < int(kPatternBytes); ++j) pattern[j] = decimal::kDigit;
    int units = int(kPatternBytes) - 1;
    // The 19 digits hold at most 18 decimals beside a units digit.
    if (d > 18) return fail();
    if (p != 0) {
      pattern[kPatternBytes - 1 - size_t(d)] = point_char_;
      units = int(kPatternBytes) - 2 - d;
    }
    for (int j = 0; j < k && units - 3 - 4 * j >= 1; ++j) pattern[units - 3 - 4 * j] = sep_char_;
    int significance = d > 0 ? units : units - 1;
    if (flags & kFlagLeadingZeros) significance = int(kPatternBytes) - 2 - w - k;
    const int first = int(kPatternBytes) - selectors;
    if (significance < first) significance = first;
    while (significance < int(kPatternBytes) && pattern[significance] != decimal::kDigit) ++significance;
    int stored = w + k;
    if (type == kFE || type == kDE) {
      stored = w;
    } else {
      if (flags & (kFlagCurrency | kFlagLeftCurrency)) stored += 1;
      if ((flags & kFlagCredit) == kFlagCredit)
        stored += 3;
      else if (flags & kFlagBrackets)
        stored += 2;
    }
    if (stored > 256 || d > 255) return fail();
    uint8_t item[kEditedBytes] = {type, uint8_t(repeat), uint8_t(stored - 1), uint8_t(d), flags,
                                  uint8_t(significance), 0, 0};
    emit_edited(item, pattern);
  }

  // A numeric, A or Z item followed by date letters: its groups in the
  // order written under a pattern that shows every digit.
  void digit_date(uint8_t type, int repeat) {
    std::string form;  // '9' a digit, other characters as they stand
    int digits = 0, month_at = -1;
    const char sep = month_name_ ? ' ' : '/';
    for (char g : comps_) {
      const int n = g == 'Y' ? year_digits_ : 2;
      if (!form.empty()) form += sep;
      if (g == 'M') month_at = int(form.size());
      form.append(size_t(n), '9');
      digits += n;
      if (g == 'M' && month_name_) form += ' ';
    }
    if (digits == 0 || form.size() - size_t(digits) > 6) return fail();
    uint8_t pattern[kPatternBytes] = {};
    const int start = int(kPatternBytes - form.size());
    for (size_t j = 0; j < form.size(); ++j) pattern[size_t(start) + j] = form[j] == '9' ? decimal::kDigit : uint8_t(form[j]);
    for (int j = 1; j <= 19 - digits; ++j) pattern[start - j] = decimal::kDigit;
    uint8_t flags = kFlagBlankZero | (month_name_ && month_at >= 0 ? kFlagMonthName : 0);
    const bool text = type == kA || type == kZ;
    uint8_t item[kEditedBytes] = {text ? uint8_t(kDigitDate) : type,
                                  uint8_t(repeat),
                                  uint8_t(form.size() - 1),
                                  uint8_t(month_at >= 0 && month_name_ ? month_at : 0),
                                  flags,
                                  uint8_t(text ? digits - 1 : start - 1),
                                  0,
                                  0};
    emit_edited(item, pattern);
  }

  // --- date pictures ----------------------------------------------------------
  bool word(const char* w) {
    size_t n = std::strlen(w);
    if (i_ + n > n_) return false;
    for (size_t j = 0; j < n; ++j) {
      uint8_t c = t_[i_ + j];
      if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
      if (c != uint8_t(w[j])) return false;
    }
    i_ += n;
    return true;
  }

  void picture() {
    close_item();
    std::string comps;
    int components = 0;
    uint8_t sep[3] = {0, 0, 0};  // first, second, weekday
    int month_style = 0, weekday_style = 0;
    bool weekday_alone_number = false;
    auto component = [&](char c) {
      if (c == 'Y' && comps.find('Y') != std::string::npos) {
        if (comps.find("YY") == std::string::npos) comps.insert(comps.find('Y'), "Y");
        return;
      }
      comps += c;
      ++components;
    };
    while (i_ < n_ && in_picture(t_[i_])) {
      const uint8_t c = t_[i_];
      if (word("QUARTER") || word("QTR")) {
        component('Q');
      } else if (word("JULIAN") || word("JUL")) {
        component('J');
      } else if (word("MONTH") || word("MON")) {
        component('M');
      } else if (word("DATE")) {
        component('Y');
        component('Y');
        component('M');
        component('D');
      } else if (word("DAY")) {
        component('D');
      } else if (c == 'Y' || c == 'y') {
        component('Y');
        ++i_;
      } else if (c == 'M' || c == 'm') {
        component('M');
        ++i_;
      } else if (c == 'D' || c == 'd') {
        component('D');
        ++i_;
      } else if (c == 'Q' || c == 'q') {
        component('Q');
        ++i_;
      } else if (c == 'J' || c == 'j') {
        component('J');
        ++i_;
      } else if (c == 'T' || c == 't') {
        ++i_;
        const bool full = i_ < n_ && (t_[i_] == 'R' || t_[i_] == 'r');
        if (full) ++i_;
        month_style = c == 'T' ? (full ? 2 : 1) : (full ? 4 : 3);
      } else if (c == 'W' || c == 'w') {
        ++i_;
        int style = components > 0 ? 1 : 5;
        int add = c == 'w' ? 2 : 0;
        if (i_ + 1 < n_ && t_[i_] == 'T' && t_[i_ + 1] == 'R') {
          add = 1, i_ += 2;
        } else if (i_ + 1 < n_ && t_[i_] == 't' && (t_[i_ + 1] == 'R' || t_[i_ + 1] == 'r')) {
          add = 3, i_ += 2;
        } else if (i_ < n_ && t_[i_] == 'R') {
          add = c == 'w' ? 3 : 1, ++i_;
        } else if (i_ < n_ && t_[i_] == 'r') {
          add = 3, ++i_;
        } else if (i_ < n_ && t_[i_] == 't') {
          add = 2, ++i_;
        }
        weekday_style = style + add;
        // A W alone that ends the picture is the weekday number.
        const bool ends = i_ >= n_ || !in_picture(t_[i_]);
        if (components == 0 && ends && add == 0 && c == 'W') weekday_alone_number = true;
      } else if (c == '-' || c == '.' || c == 'B' || c == 'b') {
        ++i_;
        const uint8_t s = c == 'B' || c == 'b' ? uint8_t(' ') : c;
        if (components == 1)
          sep[0] = s;
        else if (components == 2)
          sep[1] = s;
        else
          sep[2] = s;
      } else {
        break;  // R or r on its own
      }
    }
    const int code = code_of(comps);
    if (code == 0) return fail();
    if (weekday_alone_number) weekday_style = 0;
    if ((code >= 7 && code <= 16) || code == 18 || code == 19) weekday_style = kNoDay;
    if (quarter_code(code)) month_style = kQuarter;
    const bool plain = plain_mode(mode_);
    const bool weekday_name = weekday_style >= 1 && weekday_style <= 8;
    const bool month_name = month_style >= 1 && month_style <= 4;
    uint8_t no_sep = 0;
    int width = kCodeDigits[code];
    if (plain) {
      no_sep = 1;
      if (month_name) month_style = 0;
      if (weekday_name) weekday_style = 0;
    } else {
      if (code == 21 && weekday_name) width = weekday_style % 2 == 1 ? 3 : 9;
      width += code_separators(code);
      if (month_name) width += month_style % 2 == 1 ? 1 : 7;
      if (weekday_name && code != 21) {
        const bool three = weekday_style % 2 == 1;
        width += width == 2 ? (three ? 1 : 7) : (three ? 4 : 10);
      }
      if (code <= 6 && weekday_name) {
        const uint8_t named[3] = {' ', ' ', ','}, digit[3] = {'/', '/', ','};
        std::memcpy(sep, month_name ? named : digit, 3);
        width += 1;
      } else if (month_name && !weekday_name && (code == 1 || code == 4 || code == 7 || code == 9)) {
        sep[0] = ',', sep[1] = ' ', sep[2] = ' ';
        width += 1;
      } else if (month_name && !weekday_name && (code == 2 || code == 3 || code == 5 || code == 6 || code == 8 || code == 10)) {
        sep[0] = ' ', sep[1] = ',', sep[2] = ' ';
        width += 1;
      } else if (code == 17 && weekday_name) {
        sep[0] = ' ';
      }
      if (!(code == 11 || code == 16 || code >= 18)) {
        const uint8_t unset = quarter_code(code) ? ' ' : '/';
        for (uint8_t& s : sep)
          if (s == 0) s = unset;
      }
    }
    if (width > 255) return fail();
    uint8_t item[kDateBytes] = {kDate,
                                1,
                                uint8_t(code),
                                sep[0],
                                sep[1],
                                sep[2],
                                uint8_t(month_style),
                                uint8_t(weekday_style),
                                no_sep,
                                uint8_t(width)};
    if (!room(kDateBytes)) return;
    std::memcpy(w_ + pos_, item, kDateBytes);
    pos_ += kDateBytes;
  }
};

// ---------------------------------------------------------------------------
// The run.

constexpr uint8_t kCellPassed = 0x20, kCellMissing = 0x40, kCellNoValue = 0x80;
constexpr int kMaxGroups = 20;

class Runner {
 public:
  Runner(const uint8_t* work, size_t end, int16_t count, const void* values, uint8_t* out, int mode,
         const Settings& s)
      : w_(work), end_(end), out_(out), mode_(mode), s_(s) {
    cells_ = count & 0x7FFF;
    indirect_ = (uint16_t(count) & 0x8000) != 0;
    base_ = static_cast<const uint8_t*>(values);
    if (base_ == nullptr || 4 * cells_ >= 32768) cells_ = 0;
  }

  size_t run() {
    size_t pc = kFirstItem;
    bool took = false;  // a value was taken since the run last went back
    while (!stop_ && pc < end_) {
      const uint8_t t = w_[pc];
      size_t next = pc + size_of(pc);
      if (next > end_) break;
      switch (t) {
        case kPattern: break;
        case kClose: {
          if (!groups_.empty() && --groups_.back().left > 0) {
            next = groups_.back().first;
            break;
          }
          if (!groups_.empty()) groups_.pop_back();
          if (groups_.empty()) {
            // The FORMAT's own group ended: go back while values remain,
            // unless the pass took none (it would take none again).
            if (!remaining() || !took || reversion_ == 0) return finish();
            took = false;
            next = reversion_;
            // Going back into an inner group re-enters the FORMAT's own
            // group around it.
            if (reversion_ != outermost_) groups_.push_back({0, 1});
          }
          break;
        }
        case kOpen:
          if (groups_.size() >= size_t(kMaxGroups)) return finish();
          if (groups_.empty()) outermost_ = pc;
          groups_.push_back({next, w_[pc + 1] == 0 ? 1 : int(w_[pc + 1])});
          if (w_[pc + 1] == 0) reversion_ = pc;
          break;
        case kNewLine: new_line(); break;
        case kBlanks: blanks(w_[pc + 1]); break;
        case kLiteral:
          for (int r = 0; r < w_[pc + 1]; ++r) put(w_ + pc + kLiteralText, size_t(w_[pc + 2]) + 1);
          break;
        case kSkip:
          pass_cell();
          break;
        case kTab: tab(w_[pc + 1]); break;
        default:
          if (t > kDate || t == 18) return finish();
          took = value_item(pc) || took;
          break;
      }
      pc = next;
    }
    return finish();
  }

 private:
  struct Group {
    size_t first;
    int left;
  };
  const uint8_t* w_;
  size_t end_;
  uint8_t* out_;
  int mode_;
  const Settings& s_;
  const uint8_t* base_;
  int cells_;
  bool indirect_;
  int next_cell_ = 0;
  size_t pos_ = 0, high_ = 0, line_start_ = 0, reversion_ = 0, outermost_ = 0;
  bool stop_ = false;
  std::vector<Group> groups_;

  size_t size_of(size_t pc) const {
    switch (w_[pc]) {
      case kPattern: return kPatternBytes;
      case kClose:
      case kNewLine: return 1;
      case kOpen:
      case kBlanks:
      case kTab: return 2;
      case kLiteral: return pc + 2 < end_ ? kLiteralText + size_t(w_[pc + 2]) + 1 : end_;
      case kSkip:
      case kA:
      case kZ:
      case kU: return 3;
      case 19:
      case 20:
      case kDate: return kDateBytes;
      default: return kEditedBytes;
    }
  }
  size_t finish() {
    if (pos_ > high_) high_ = pos_;
    return high_;
  }

  // --- output ---------------------------------------------------------------
  void put(const uint8_t* s, size_t n) {
    if (pos_ + n > kMaxOutput) {
      n = pos_ < kMaxOutput ? kMaxOutput - pos_ : 0;
      stop_ = true;
    }
    std::memcpy(out_ + pos_, s, n);
    pos_ += n;
    if (pos_ > high_) high_ = pos_;
  }
  void fill(uint8_t c, size_t n) {
    if (pos_ + n > kMaxOutput) {
      n = pos_ < kMaxOutput ? kMaxOutput - pos_ : 0;
      stop_ = true;
    }
    std::memset(out_ + pos_, c, n);
    pos_ += n;
    if (pos_ > high_) high_ = pos_;
  }
  void blanks(size_t n) { fill(' ', n); }
  void new_line() {
    if (s_.line_width <= 0) return;  // no line width: the caller's error
    const size_t lw = size_t(s_.line_width);
    blanks((pos_ / lw + 1) * lw - pos_);
    line_start_ = pos_;
  }
  void tab(size_t n) {
    if (pos_ > high_) high_ = pos_;
    const size_t target = line_start_ + n;
    if (target > high_) {
      pos_ = high_;
      blanks(target - high_);
    } else {
      pos_ = target;
    }
  }

  // --- values ---------------------------------------------------------------
  uint32_t cell(int k) const { return ld<uint32_t>(base_ + 4 * size_t(k)); }
  bool remaining() const {
    if (!indirect_) return next_cell_ < cells_;
    for (int k = next_cell_; k < cells_; ++k)
      if ((cell(k) >> 24 & kCellPassed) == 0) return true;
    return false;
  }
  void pass_cell() {
    if (indirect_)
      while (next_cell_ < cells_ && (cell(next_cell_) >> 24 & kCellPassed) != 0) ++next_cell_;
    if (next_cell_ < cells_) ++next_cell_;
  }
  // The next value of size bytes, or nullptr (and the run ends) when the
  // list is used up; *flags receives the cell's flag byte.  A value an
  // indirect cell does not reach is taken as no value.
  const uint8_t* take(size_t size, uint8_t* flags) {
    *flags = 0;
    if (!indirect_) {
      const int cells = int((size + 3) / 4);
      if (next_cell_ + cells > cells_) return stop(), nullptr;
      const uint8_t* v = base_ + 4 * size_t(next_cell_);
      next_cell_ += cells;
      return v;
    }
    while (next_cell_ < cells_ && (cell(next_cell_) >> 24 & kCellPassed) != 0) ++next_cell_;
    if (next_cell_ >= cells_) return stop(), nullptr;
    const uint32_t ia = cell(next_cell_++);
    *flags = uint8_t(ia >> 24);
    static const uint8_t kNothing[8] = {};
    if (*flags & (kCellNoValue | kCellMissing)) return kNothing;
    const uint32_t fp = far_of_iaddr(ia & 0x00FFFFFF);
    const uint8_t* v = fp != 0 ? mem::ptr(fp, uint32_t(size)) : nullptr;
    if (v == nullptr) *flags |= kCellNoValue;
    return v != nullptr ? v : kNothing;
  }
  void stop() { stop_ = true; }

  // A field left blank for a value that is not there; with a missing
  // value the missing-value text goes into it (not in mode 0).
  void absent(size_t width, uint8_t flags, bool right) {
    const size_t at = pos_;
    blanks(width);
    if ((flags & kCellMissing) == 0 || mode_ == 0 || stop_) return;
    size_t n = size_t(s_.missing_length);
    if (n > width) n = width;
    std::memcpy(out_ + at + (right ? width - n : 0), s_.missing, n);
  }

  // An item that takes values: true when it took one.
  bool value_item(size_t pc) {
    const uint8_t t = w_[pc];
    const int repeat = t >= 19 ? 1 : (w_[pc + 1] < 1 ? 1 : w_[pc + 1]);
    bool took = false;
    for (int r = 0; r < repeat && !stop_; ++r) {
      uint8_t flags = 0;
      const uint8_t* v = take(value_size(pc), &flags);
      if (v == nullptr) break;
      took = true;
      if (t >= 19) {
        const size_t width = w_[pc + DATE_WIDTH.off];
        if (flags & (kCellNoValue | kCellMissing))
          absent(width, flags, false);
        else
          date(pc, ld<int32_t>(v));
        continue;
      }
      const size_t width = t == kU ? 2 * (size_t(w_[pc + 2]) + 1) : size_t(w_[pc + 2]) + 1;
      if (flags & (kCellNoValue | kCellMissing)) {
        absent(width, flags, !(t == kA || t == kZ || t == kU));
        continue;
      }
      switch (t) {
        case kA:
        case kZ: put(v, width); break;
        case kU: hex(v, width / 2); break;
        case kI: integer(pc, ld<int32_t>(v)); break;
        case kF: real(pc, double(ld<float>(v))); break;
        case kD:
        case kP: real(pc, ld<double>(v)); break;
        case kFE: exponent(pc, double(ld<float>(v))); break;
        case kDE: exponent(pc, ld<double>(v)); break;
        case kDigitDate: digit_text(pc, v); break;
        default: break;
      }
    }
    return took;
  }
  size_t value_size(size_t pc) const {
    switch (w_[pc]) {
      case kA:
      case kZ:
      case kU: return size_t(w_[pc + 2]) + 1;
      case kD:
      case kP:
      case kDE: return 8;
      case kDigitDate: return size_t(w_[pc + SIGNIFICANCE.off]) + 1;
      default: return 4;
    }
  }

  void hex(const uint8_t* v, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t j = 0; j < n && !stop_; ++j) {
      const uint8_t two[2] = {uint8_t(kHex[v[j] >> 4]), uint8_t(kHex[v[j] & 15])};
      put(two, 2);
    }
  }

  size_t width_of(size_t pc) const { return size_t(w_[pc + 2]) + 1; }

  void integer(size_t pc, int32_t v) {
    if (v == 0 && (w_[pc + FLAGS.off] & kFlagBlankZero)) return blanks(width_of(pc));
    uint8_t digits[20];
    decimal::digits19(v, digits);
    edit(pc, digits, v < 0);
  }

  // |v| x 10 ** decimals rounded, halves upward, with the engine's
  // truncating additions: false when it reaches 2 ** 53.
  static bool scaled(double v, int decimals, int64_t* out) {
    double x = std::fabs(v);
    for (int d = 0; d < decimals && x < 9007199254740992.0; ++d) x *= 10.0;
    if (!(x < 9007199254740992.0)) return false;  // also a NaN
    const int was = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    volatile double half = x;
    half = half + 0.5;
    volatile double whole = half;
    whole = whole + 4503599627370496.0;
    const double sum = whole;
    std::fesetround(was);
    *out = half < 4503599627370496.0 ? int64_t(sum - 4503599627370496.0) : int64_t(half);
    return true;
  }

  void real(size_t pc, double v) {
    const uint8_t flags = w_[pc + FLAGS.off];
    if (v == 0 && (flags & kFlagBlankZero)) return blanks(width_of(pc));
    int64_t n = 0;
    // A digit date with a month name keeps the month's place in byte 3.
    const int decimals = (flags & kFlagMonthName) ? 0 : w_[pc + DECIMALS.off];
    if (!scaled(v, decimals, &n)) return fill('*', width_of(pc));
    if (n == 0 && (flags & kFlagBlankZero)) return blanks(width_of(pc));
    uint8_t digits[20];
    decimal::digits19(n, digits);
    edit(pc, digits, v < 0 && n != 0);
  }

  // Edits 19 digits under the item's pattern and places the text
  // right-aligned in its field.
  void edit(size_t pc, uint8_t* digits, bool negative) {
    const uint8_t flags = w_[pc + FLAGS.off];
    const size_t width = width_of(pc);
    const uint16_t at = PATTERN.get(w_ + pc);
    if (at == 0 || size_t(at) + kPatternBytes > end_) return blanks(width);
    if (negative) digits[19] = '-';
    uint8_t pattern[kPatternBytes + 3];
    std::memcpy(pattern, w_ + at, kPatternBytes);
    pattern[0] = ' ';
    pattern[w_[pc + SIGNIFICANCE.off] % kPatternBytes] = decimal::kSignificance;
    size_t length = kPatternBytes;
    const bool credit = (flags & kFlagCredit) == kFlagCredit, brackets = !credit && (flags & kFlagBrackets);
    if (credit) {
      std::memcpy(pattern + length, " CR", 3);
      length += 3;
    } else if (brackets) {
      pattern[length++] = ')';
    }
    const int mark = decimal::edit(pattern, digits, int(length)) & 0xFFFF;
    const uint8_t last = w_[at + kPatternBytes - 1];
    if (last == s_point()) pattern[kPatternBytes - 1] = last;  // a closing point always shows
    std::string text(reinterpret_cast<const char*>(pattern) + mark, length - size_t(mark));
    if ((flags & kFlagLeadingZeros) && !text.empty() && text[0] == '0') text.erase(0, 1);
    if (flags & kFlagCurrency) text.insert(0, "$");
    if (negative && !credit) text.insert(0, brackets ? "(" : "-");
    const bool left_currency = (flags & kFlagLeftCurrency) && mode_ == 2;
    const bool exact_allowed = !left_currency && !brackets && !credit;
    if (!(text.size() < width || (exact_allowed && text.size() == width))) return fill('*', width);
    if (left_currency) {
      put(reinterpret_cast<const uint8_t*>("$"), 1);
      blanks(width - 1 - text.size());
    } else {
      blanks(width - text.size());
    }
    put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (flags & kFlagMonthName) month_name(pos_ - width + w_[pc + DECIMALS.off]);
  }
  uint8_t s_point() const { return s_.comma ? ',' : '.'; }

  // The two month digits at place and the character after them become
  // the month's first three letters (digits other than 01-12 stay).
  void month_name(size_t place) {
    if (place + 3 > pos_) return;
    const uint8_t a = out_[place], b = out_[place + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return;
    const int m = (a - '0') * 10 + (b - '0');
    if (m < 1 || m > 12) return;
    std::memcpy(out_ + place, calendar::month_name(m), 3);
  }

  // Type 14: the value's digit text under the date pattern.
  void digit_text(size_t pc, const uint8_t* v) {
    const size_t n = size_t(w_[pc + SIGNIFICANCE.off]) + 1;
    size_t first = 0;
    while (first < n && v[first] == ' ') ++first;
    if (first == n) return blanks(width_of(pc));
    uint8_t digits[20];
    std::memset(digits, '0', 19);
    digits[19] = '+';
    const size_t k = n - first < 19 ? n - first : 19;
    std::memcpy(digits + 19 - k, v + n - k, k);
    const uint8_t flags = w_[pc + FLAGS.off];
    const size_t width = width_of(pc);
    const uint16_t at = PATTERN.get(w_ + pc);
    if (at == 0 || size_t(at) + kPatternBytes > end_) return blanks(width);
    uint8_t pattern[kPatternBytes];
    std::memcpy(pattern, w_ + at, kPatternBytes);
    pattern[0] = ' ';
    const int start = int(kPatternBytes - width);
    if (start >= 1) pattern[start - 1] = decimal::kSignificance;
    const int mark = decimal::edit(pattern, digits, int(kPatternBytes)) & 0xFFFF;
    const size_t shown = kPatternBytes - size_t(mark);
    if (shown > width) return fill('*', width);
    blanks(width - shown);
    put(pattern + mark, shown);
    if (flags & kFlagMonthName) month_name(pos_ - width + w_[pc + DECIMALS.off]);
  }

  // The exponent form: "0", the point, d digits, "D", the exponent's sign
  // and two digits, after a "-" for a negative value and blanks.
  void exponent(size_t pc, double v) {
    const size_t width = width_of(pc);
    const int d = w_[pc + DECIMALS.off];
    const bool negative = v < 0;
    std::string digits;
    int k = 0;
    double x = std::fabs(v);
    if (!std::isfinite(x)) return fill('*', width);
    if (x == 0) {
      digits.assign(size_t(d), '0');
    } else {
      k = 1;
      while (x >= 10.0) x /= 10.0, ++k;
      while (x < 1.0) x *= 10.0, --k;
      int64_t n = 0;
      if (!scaled(x, d - 1 < 0 ? 0 : d - 1, &n)) return fill('*', width);
      digits = std::to_string(n);
      if (d == 0) digits.clear();
      if (int(digits.size()) > d && d > 0) {
        digits.resize(size_t(d));
        ++k;
      }
      while (int(digits.size()) < d) digits.insert(0, "0");
    }
    if (int(width) < d + (negative ? 7 : 6) || k > 99 || k < -99) return fill('*', width);
    std::string text = negative ? "-0" : "0";
    text += char(s_point());
    text += digits;
    text += 'D';
    text += k < 0 ? '-' : '+';
    const int a = k < 0 ? -k : k;
    text += char('0' + a / 10);
    text += char('0' + a % 10);
    blanks(width - text.size());
    put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  // --- date pictures ----------------------------------------------------------
  void date(size_t pc, int32_t value) {
    const uint8_t* item = w_ + pc;
    const size_t width = item[DATE_WIDTH.off];
    const size_t start = pos_;
    blanks(width);
    if (value == 0 || stop_) return;
    const int code = item[DATE_CODE.off];
    const uint8_t sep1 = item[FIRST_SEPARATOR.off], sep2 = item[SECOND_SEPARATOR.off],
                  wsep = item[WEEKDAY_SEPARATOR.off];
    const int mstyle = item[MONTH_STYLE.off], wstyle = item[WEEKDAY_STYLE.off];
    const bool no_sep = item[NO_SEPARATORS.off] != 0;
    const int divisor = code <= 11 ? 12 : code <= 16 ? 4 : code == 21 ? 7 : 0;
    int16_t year = 0, month = 0, day = 0;
    datsplit(value, code, divisor, &year, &month, &day);
    int weekday = int((int64_t(value) - 30316) % 7);
    if (weekday <= 0) weekday += 7;
    if (code == 21) weekday = value;

    auto digits = [](int v, int n) {
      std::string s;
      if (v < 0) v = -v;
      for (int j = 0; j < n; ++j, v /= 10) s.insert(s.begin(), char('0' + v % 10));
      return s;
    };
    auto cased = [](std::string s, bool lower) {
      if (lower)
        for (size_t j = 1; j < s.size(); ++j) s[j] = char(std::tolower(uint8_t(s[j])));
      return s;
    };
    const bool four = code == 1 || code == 2 || code == 3 || code == 7 || code == 8 || code == 12 || code == 13 ||
                      code == 18;
    const std::string y = four ? digits(year, 4) : digits(year % 100, 2);
    std::string m;
    if (mstyle == kQuarter)
      m = (no_sep ? "" : "Q") + digits(month, 1);
    else if (mstyle >= 1 && mstyle <= 4)
      m = cased(std::string(calendar::month_name(month)).substr(0, mstyle % 2 == 1 ? 3 : std::string::npos), mstyle >= 3);
    else
      m = digits(month, 2);
    std::string dd = code == 17 ? digits(day, 3) : code == 21 ? digits(day, 1) : digits(day, 2);
    if (mstyle != 0 && dd.size() > 1 && dd[0] == '0') dd[0] = ' ';
    const bool has_day = wstyle != kNoDay;

    std::string out;
    auto sep = [&](uint8_t s, bool after_year) {
      if (no_sep || s == 0) return;
      out += char(s);
      if (s == ',' && after_year) out += ' ';
    };
    switch (code) {
      case 1: case 4: case 7: case 9: case 12: case 14:
        out += y;
        sep(sep1, true);
        out += m;
        if (has_day) {
          sep(sep2, false);
          out += dd;
        }
        break;
      case 17:
        out += y;
        sep(sep1, true);
        out += dd;
        break;
      case 2: case 5: case 8: case 10: case 13: case 15:
        out += m;
        if (has_day) {
          sep(sep1, false);
          out += dd;
          if (!no_sep && sep2 == ',') out += ',', out += ' ';
          else sep(sep2, false);
        } else {
          const uint8_t s = mstyle != kQuarter ? sep2 : sep1;
          if (!no_sep && s == ',') out += ',', out += ' ';
          else sep(s, false);
        }
        out += y;
        break;
      case 3: case 6:
        out += dd;
        sep(sep1, false);
        out += m;
        if (!no_sep && sep2 == ',') out += ',', out += ' ';
        else sep(sep2, false);
        out += y;
        break;
      case 11: case 16:
        out += m;
        if (has_day) {
          sep(sep2, false);
          out += dd;
        }
        break;
      case 18: case 19: out += y; break;
      case 20: out += dd; break;
      case 21:
        if (wstyle == 0) out += dd;
        break;
      default: break;
    }
    if (wstyle >= 1 && wstyle <= 8) {
      std::string name = cased(calendar::day_name(weekday), wstyle == 3 || wstyle == 4 || wstyle == 7 || wstyle == 8);
      if (wstyle % 2 == 1) name.resize(name.size() < 3 ? name.size() : 3);
      std::string s = no_sep || wsep == 0 ? std::string() : std::string(1, char(wsep));
      if (code == 21)
        out = name;
      else if (wstyle <= 4)
        out += s + " " + name;
      else
        out = name + s + " " + out;
    }
    // What is written may run past the field's width; the next item
    // begins at the field's end all the same.
    size_t n = out.size();
    if (start + n > kMaxOutput) n = kMaxOutput - start;
    std::memcpy(out_ + start, out.data(), n);
    if (start + n > high_) high_ = start + n;
  }
};

}  // namespace

size_t compile(const uint8_t* text, size_t room, uint8_t* work, int mode) {
  std::memset(work, 0, kWorkBytes);
  if (text == nullptr) return kFirstItem;
  return Compiler(text, room, work, mode, settings().comma).compile();
}

size_t run(const uint8_t* work, size_t end, int16_t count, const void* values, uint8_t* output, int mode) {
  if (output == nullptr) return 0;
  const Settings s = settings();
  return Runner(work, end, count, values, output, mode, s).run();
}

namespace {
// The bytes of a FORMAT text that may be read: in emulated memory the
// rest of its segment; a native text is a C string, which ends at its
// first NUL (the NUL item needs a text in emulated memory).
size_t text_room(const uint8_t* text) {
  constexpr size_t kMaxText = 4096;
  if (text == nullptr) return 0;
  if (const farptr fp = mem::far(text)) {
    size_t n = 0;
    while (n < kMaxText && mem::ptr(fp + uint32_t(n), 1) != nullptr && (fp & 0xFFFF) + n < 0x10000) ++n;
    return n;
  }
  return strnlen(reinterpret_cast<const char*>(text), kMaxText);
}
}  // namespace

void convert(const int16_t* count, const void* values, int16_t* out_length, uint8_t* output, const uint8_t* format,
             int16_t* mode) {
  if (out_length != nullptr) *out_length = 0;
  if (count == nullptr || out_length == nullptr || output == nullptr || format == nullptr) return;
  const int m = mode != nullptr ? *mode : 0;
  uint8_t work[kWorkBytes];
  const size_t end = compile(format, text_room(format), work, m);
  *out_length = int16_t(run(work, end, *count, values, output, m));
  if (mode != nullptr && *mode == 2) *mode = 1;
}

}  // namespace qn::dbeng::fcv
