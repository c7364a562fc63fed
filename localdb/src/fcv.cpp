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
#include "qn/common/format_compiler.h"
#include "qn/decimal_edit.h"
#include "qn/dbeng/dates.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/utility.h"
#include "qn/mem.h"

namespace qn::dbeng::fcv {

namespace {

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

// The compiler is the one the local engine shares with QNCORE, writing
// this library's item layout; a compile that fails keeps the items
// compiled before it.
size_t compile(const uint8_t* text, size_t room, uint8_t* work, int mode) {
  std::memset(work, 0, kWorkBytes);
  if (text == nullptr) return kFirstItem;
  return format::compile(format::Dialect::Local, text, room, work, kWorkBytes, mode, settings().comma).end;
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
