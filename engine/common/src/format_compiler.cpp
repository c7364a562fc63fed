// The FORMAT compiler of both sides.  See qn/common/format_compiler.h.
//
// One reader walks the text; the element it builds is written in the
// dialect's layout when the element ends.  Op bytes are kept in the
// engine's form (class in bits 7-5, opcode in bits 4-0); the local side
// writes the opcode alone, which is its item type.
#include "qn/common/format_compiler.h"

#include <cstring>
#include <string>
#include <vector>

namespace qn::format {

namespace {

// Op bytes.
constexpr uint8_t kOpClose = 0x01;
constexpr uint8_t kOpNewLine = 0x02;
constexpr uint8_t kOpOpen = 0x03;
constexpr uint8_t kOpBlanks = 0x24;
constexpr uint8_t kOpColumn = 0x2F;
constexpr uint8_t kOpSkip = 0x46;
constexpr uint8_t kOpA = 0x47;
constexpr uint8_t kOpZ = 0x48;
constexpr uint8_t kOpU = 0x49;
constexpr uint8_t kOpEditedText = 0x4E;
constexpr uint8_t kOpI = 0x6A;
constexpr uint8_t kOpF = 0x6B;
constexpr uint8_t kOpD = 0x6C;
constexpr uint8_t kOpP = 0x6D;
constexpr uint8_t kOpFE = 0x70;
constexpr uint8_t kOpDE = 0x71;
constexpr uint8_t kOpE = 0x72;
constexpr uint8_t kOpHollerith = 0x85;
constexpr uint8_t kOpQuoted = 0xA5;
constexpr uint8_t kOpDate = 0xD5;

constexpr int kClassColumn = 1;
constexpr int kClassText = 2;
constexpr int kClassNumeric = 3;
constexpr int kClassHollerith = 4;
constexpr int kClassQuoted = 5;

constexpr int opclass(uint8_t op) { return op >> 5; }
constexpr int opcode(uint8_t op) { return op & 0x1F; }

// Edit flags.
constexpr uint8_t kFlagBrackets = 0x02;
constexpr uint8_t kFlagCredit = 0x03;
constexpr uint8_t kFlagCommas = 0x04;
constexpr uint8_t kFlagMonthName = 0x08;
constexpr uint8_t kFlagBlankZero = 0x10;
constexpr uint8_t kFlagLeadingZeros = 0x20;
constexpr uint8_t kFlagFloatingCurrency = 0x40;
constexpr uint8_t kFlagLeftCurrency = 0x80;

// The engine's name flags of a date descriptor (byte 4).
constexpr uint8_t kDateMonthName = 0x01;
constexpr uint8_t kDateMonthFull = 0x02;
constexpr uint8_t kDateMonthCapital = 0x04;
constexpr uint8_t kDateWeekday = 0x08;
constexpr uint8_t kDateWeekdayFull = 0x10;
constexpr uint8_t kDateWeekdayCapital = 0x20;
constexpr uint8_t kDateWeekdayAfter = 0x40;

// The local side's month and weekday styles of a date picture.
constexpr uint8_t kQuarter = 0x10;
constexpr uint8_t kNoDay = 0x10;

constexpr uint8_t kDigit = 0xA0;
constexpr uint8_t kSignificance = 0xA1;

constexpr size_t kEditedBytes = 8;
constexpr size_t kMaskBytes = 26;
constexpr size_t kPictureBytes = 10;
constexpr size_t kFirst = 4;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// The characters the local side reads; any other ends its compile.
constexpr char kLocalCharacters[] = "0123456789 ,/)(AaIiFfDdEePpJjZzUuXxQqVv.Hh'\0SsLlBbRrCcNnTtYyMmWw";
bool in_local_set(uint8_t c) {
  for (size_t i = 0; i + 1 < sizeof kLocalCharacters; ++i)
    if (uint8_t(kLocalCharacters[i]) == c) return true;
  return false;
}
// The characters of a local date picture; a blank, ")" or "," ends it.
bool in_picture(uint8_t c) { return c != 0 && std::strchr("YyMmDdQqTtBb-.JjWwRr", c) != nullptr; }

// The component orders of the date codes 1-21: L a four-digit year, Y a
// two-digit year, M month, Q quarter, D day, J day of the year, W the
// weekday alone.
constexpr const char* kOrders[22] = {"",   "LMD", "MDL", "DML", "YMD", "MDY", "DMY", "LM", "ML", "YM", "MY",
                                     "M",  "LQ",  "QL",  "YQ",  "QY",  "Q",   "YJ",  "L",  "Y",  "D",  "W"};
int code_of_order(const std::string& order) {
  if (order.empty()) return 21;
  for (int c = 1; c <= 20; ++c)
    if (order == kOrders[c]) return c;
  return 0;
}
int component_width(char c) { return c == 'L' ? 4 : c == 'J' ? 3 : (c == 'Q' || c == 'W') ? 1 : 2; }

// The local side's pictures: digits of each code's field (21 without a
// weekday name) and the separators it holds.
constexpr int kCodeDigits[22] = {0, 8, 8, 8, 6, 6, 6, 6, 6, 4, 4, 2, 5, 5, 3, 3, 1, 5, 4, 2, 2, 1};
int code_separators(int code) {
  if ((code >= 1 && code <= 6) || (code >= 12 && code <= 15)) return 2;
  if ((code >= 7 && code <= 10) || code == 16 || code == 17) return 1;
  return 0;
}
bool quarter_code(int code) { return code >= 12 && code <= 16; }
// The code of a picture's components as the local side writes them (Y a
// year's two digits, a second Y its other two, J the Julian form).
int picture_code(const std::string& comps) {
  if (comps == "J") return 17;
  if (comps.find('J') != std::string::npos) return 0;
  std::string order = comps;
  const size_t yy = order.find("YY");
  if (yy != std::string::npos) order.replace(yy, 2, "L");
  return code_of_order(order);
}

enum class DateRead { Date, NotDate, Error };

// An engine date descriptor read from the text.
struct DateDesc {
  int code = 0;
  uint8_t flags = 0;
  uint8_t separator = 0;
  int width = 1;
  bool has_mask = false;
  uint8_t mask[kMaskBytes] = {};
};

class Compiler {
 public:
  Compiler(Dialect d, const uint8_t* text, size_t length, uint8_t* out, size_t room, int mode, bool comma)
      : local_(d == Dialect::Local),
        t_(text),
        n_(length),
        out_(out),
        room_(room),
        // Which edit options take effect: all of them unless the mode is
        // plain (engine: 0; local: 0 and 3).
        extended_(local_ ? !(mode == 0 || mode == 3) : mode != 0),
        point_(comma ? ',' : '.'),
        separator_(comma ? '.' : ',') {
    reset();
  }

  Compiled compile() {
    while (i_ < n_ && !done_ && !failed_) step();
    if (!done_ && !failed_) {
      flush_number();
      finish();  // the text ended without its closing parenthesis
    }
    return {pos_, failed_};
  }

 private:
  // --- output -------------------------------------------------------------
  uint8_t code(uint8_t op) const { return local_ ? uint8_t(opcode(op)) : op; }
  bool room_for(size_t k) {
    if (pos_ + k > room_) failed_ = true;
    return !failed_;
  }
  void emit(std::initializer_list<uint8_t> bytes) {
    if (!room_for(bytes.size())) return;
    for (uint8_t b : bytes) out_[pos_++] = b;
  }
  // An edited element and its mask: the mask is shared when the same 26
  // bytes already stand in the buffer, else it follows the element.  The
  // engine shares any earlier 26 bytes (the first found), the local side
  // only a stored mask (the last found).
  void emit_edited(uint8_t* element, const uint8_t* mask) {
    size_t offset = 0;
    if (mask != nullptr) {
      if (local_) {
        for (size_t p : masks_)
          if (std::memcmp(out_ + p, mask, kMaskBytes) == 0) offset = p;
      } else {
        // The mask's last byte is tested first: most places fail there.
        const uint8_t last = mask[kMaskBytes - 1];
        for (size_t p = kFirst; p + kMaskBytes <= pos_; ++p)
          if (out_[p + kMaskBytes - 1] == last && std::memcmp(out_ + p, mask, kMaskBytes) == 0) {
            offset = p;
            break;
          }
      }
    }
    const bool append = mask != nullptr && offset == 0;
    if (!room_for(kEditedBytes + (append ? kMaskBytes : 0))) return;
    if (append) offset = pos_ + kEditedBytes;
    element[6] = uint8_t(offset);
    element[7] = uint8_t(offset >> 8);
    std::memcpy(out_ + pos_, element, kEditedBytes);
    pos_ += kEditedBytes;
    if (append) {
      std::memcpy(out_ + pos_, mask, kMaskBytes);
      if (local_) masks_.push_back(pos_);
      pos_ += kMaskBytes;
    }
  }
  // The engine writes a repeat count above 255 as several elements of the
  // same kind; the local side has refused it before.
  void emit_repeated(uint8_t* element, const uint8_t* mask, int repeat) {
    for (; repeat > 0 && !failed_; repeat -= 255) {
      element[1] = uint8_t(repeat > 255 ? 255 : repeat);
      emit_edited(element, mask);
    }
  }
  void emit_literal(const uint8_t* s, size_t n, int repeat) {
    if (n == 0) return;
    if (local_) {
      if (repeat < 1) repeat = 1;
      if (repeat > 255) return fail();
    } else if (n > 256 && repeat > 1) {
      return fail();
    }
    // A text longer than 256 characters goes into pieces of 256.
    for (size_t at = 0; at < n && !failed_; at += 256) {
      const size_t k = n - at < 256 ? n - at : 256;
      if (!room_for(3 + k)) return;
      out_[pos_++] = code(op_ == 0 ? kOpHollerith : op_);
      out_[pos_++] = uint8_t(repeat);
      out_[pos_++] = uint8_t(k - 1);
      std::memcpy(out_ + pos_, s + at, k);
      pos_ += k;
    }
  }
  void fail() { failed_ = true; }

  // --- element state ------------------------------------------------------
  void reset() {
    op_ = 0;
    count_ = 0;
    have_count_ = false;
    width_ = 0;
    have_width_ = false;
    decimals_ = 0;
    point_seen_ = false;
    after_point_ = false;
    flags_ = 0;
    date_edit_ = false;
    month_name_ = false;
    year_width_ = 0;
    comps_.clear();
    literal_.clear();
    date_ = DateDesc{};
  }

  void flush_number() {
    if (!have_number_) return;
    if (after_point_) {
      decimals_ = number_;
      after_point_ = false;
    } else if (op_ == 0) {
      count_ = number_;
      have_count_ = true;
    } else if (!have_width_) {
      width_ = number_;
      have_width_ = true;
    }
    have_number_ = false;
    number_ = 0;
  }

  // A descriptor letter.  The local side closes the element before it and
  // takes a repeat of 1 when none was written; the engine's letter takes
  // the element over.
  void descriptor(uint8_t op) {
    if (local_) {
      if (op_ != 0) finish();
      op_ = op;
      if (!have_count_) count_ = 1;
    } else {
      op_ = op;
    }
    ++i_;
  }
  bool local_numeric() const {
    return (op_ >= kOpI && op_ <= kOpP) || op_ == kOpFE || op_ == kOpDE;
  }
  // Whether date letters make a digit date of the local element.
  bool local_digit_date() const { return (op_ >= kOpI && op_ <= kOpP) || op_ == kOpA || op_ == kOpZ; }

  // An edit option letter.  plain: S and L, which take effect in every
  // mode.  The local side takes options only on a numeric element.
  void option(uint8_t flag, bool plain) {
    ++i_;
    if (local_ && !local_numeric()) return;
    if (!plain && !extended_) return;
    flags_ |= flag;
  }

  void add_component(char c) {
    if (c == 'Y' && year_width_ < 4) year_width_ += 2;
    if (comps_.find(c) == std::string::npos) comps_ += c;
  }

  // A quoted text from the character after the opening quote; two quotes
  // stand for one.  False when the text ends before the closing quote.
  bool read_quoted(std::string* s) {
    while (i_ < n_) {
      if (t_[i_] == '\'') {
        if (i_ + 1 < n_ && t_[i_ + 1] == '\'') {
          *s += '\'';
          i_ += 2;
          continue;
        }
        ++i_;
        return true;
      }
      *s += char(t_[i_++]);
    }
    return false;
  }

  // --- reading --------------------------------------------------------------
  void step() {
    uint8_t c = t_[i_];
    // The local side ends at a character outside its set.
    if (local_ && !in_local_set(c)) return fail();
    if (is_digit(c)) {
      number_ = number_ * 10 + (c - '0');
      if (number_ > 32767) failed_ = true;
      have_number_ = true;
      ++i_;
      return;
    }
    flush_number();
    // Lower case reads as upper case; on the engine's side "w" and "t" are
    // letters of their own and "r" is not read.
    if (c >= 'a' && c <= 'z') {
      if (!local_ && c == 'r') return stop();
      if (local_ || (c != 'w' && c != 't')) c = uint8_t(c - 32);
    }
    switch (c) {
      case ' ': ++i_; return;
      case ',': finish(); ++i_; return;
      case '/':
        finish();
        emit({kOpNewLine});
        ++i_;
        return;
      case '(': {
        const int groups = op_ == 0 && have_count_ ? count_ : 0;
        finish();
        if (groups > 255) return fail();
        emit({kOpOpen, uint8_t(groups)});
        ++depth_;
        ++i_;
        return;
      }
      case ')':
        finish();
        emit({kOpClose});
        ++i_;
        if (--depth_ <= 0) done_ = true;
        return;
      case 0: return descriptor(kOpSkip);
      case 'A': return descriptor(kOpA);
      case 'Z': return descriptor(kOpZ);
      case 'U': return descriptor(kOpU);
      case 'X': return descriptor(kOpBlanks);
      case 'I': return descriptor(kOpI);
      case 'F': return descriptor(kOpF);
      case 'P': return descriptor(kOpP);
      case 'D': return letter_d();
      case 'E':
        // The exponent form.  Engine: of I, F, D and P (op + 5), or E alone;
        // E after other descriptors is passed over.  Local: of F and D.
        if (local_) {
          if (op_ == kOpF) op_ = kOpFE;
          if (op_ == kOpD) op_ = kOpDE;
        } else if (op_ == 0) {
          op_ = kOpE;
        } else if (opclass(op_) == kClassNumeric) {
          op_ = uint8_t(op_ + 5);
        }
        ++i_;
        return;
      case 'H': return hollerith();
      case '\'': return quoted();
      case '.':
        point_seen_ = true;
        after_point_ = true;
        ++i_;
        return;
      case 'S': return option(kFlagBlankZero, true);
      case 'L': return option(kFlagLeadingZeros, true);
      case 'B': return option(kFlagBrackets, false);
      case 'R': return option(kFlagCredit, false);
      case 'N': return option(kFlagLeftCurrency | kFlagCommas, false);
      case 'C':
        // The engine takes commas only below the exponent forms.
        if (!local_ && opcode(op_) >= 16) {
          ++i_;
          return;
        }
        return option(kFlagCommas, false);
      case 'M':
      case 'Y':
      case 'T':
      case 't': return date_letter(c);
      case 'J':
      case 'W':
      case 'w':
        if (local_) {
          // A date picture, also after a descriptor, which it replaces.
          reset();
          return picture();
        }
        if (op_ != 0 || read_date() != DateRead::Date) failed_ = true;
        return;
      case 'Q':
        if (local_) {
          if (op_ == 0 && !have_count_) return picture();
          return tab();
        }
        if (have_count_ || op_ != 0) {
          if (op_ != 0) finish();
          op_ = kOpColumn;
          ++i_;
          return;
        }
        if (read_date() != DateRead::Date) failed_ = true;
        return;
      case 'V':
        if (local_) return tab();
        return stop();
      default:
        if (local_) return fail();
        return stop();
    }
  }

  // A character outside the grammar: the compilation ends where it stands,
  // with the elements compiled before it.
  void stop() { done_ = true; }

  void letter_d() {
    if (local_) {
      if (op_ != 0) {
        if (extended_ && local_digit_date()) add_component('D');
        ++i_;
        return;
      }
      // D with a count, a width, a point or an exponent is the descriptor;
      // otherwise it begins a date picture.
      if (have_count_ || (i_ + 1 < n_ && t_[i_ + 1] != 0 && std::strchr("0123456789.Ee", t_[i_ + 1]) != nullptr))
        return descriptor(kOpD);
      return picture();
    }
    if (op_ == 0 && !have_count_) {
      const DateRead r = read_date();
      if (r == DateRead::Date) return;
      if (r == DateRead::Error) return fail();
    }
    if (op_ == 0) {
      op_ = kOpD;
    } else if (extended_) {
      add_component('D');
      date_edit_ = true;
    }
    ++i_;
  }

  // M, Y, T and t: a date when they begin an element; after a descriptor
  // the currency flag (M) or the components of a digit date.
  void date_letter(uint8_t c) {
    if (op_ == 0) {
      if (local_) return picture();
      if (read_date() != DateRead::Date) failed_ = true;
      return;
    }
    ++i_;
    if (local_) {
      // The currency flag of M alone is decided when the element ends.
      if (!extended_ || !local_digit_date()) return;
      if (c == 'T')
        month_name_ = true;
      else
        add_component(char(c));
      return;
    }
    if (c == 'M') {
      if (extended_) flags_ |= kFlagFloatingCurrency | kFlagCommas;
      add_component('M');
    } else if (c == 'Y') {
      add_component('Y');
      if (extended_) date_edit_ = true;
    } else if (extended_) {
      month_name_ = true;
      date_edit_ = true;
    }
  }

  // nQ and nV on the local side: a tab to column n.  After a descriptor
  // the letter is passed over.
  void tab() {
    if (op_ == 0) {
      const int n = have_count_ ? count_ : 0;
      if (n > 255) return fail();
      reset();
      emit({code(kOpColumn), uint8_t(n)});
    }
    ++i_;
  }

  // nH and the n characters after it.  Engine: ignored after a descriptor,
  // n cut to the text, the element written when it ends.  Local: a text
  // that runs past the FORMAT or over 255 characters ends the compile;
  // the item is written at once.
  void hollerith() {
    ++i_;
    if (op_ != 0) return;
    size_t k = have_count_ ? size_t(count_) : 0;
    if (local_) {
      if (k > 255 || i_ + k > n_) return fail();
      emit_literal(t_ + i_, k, 1);
      i_ += k;
      reset();
      return;
    }
    if (k > n_ - i_) k = n_ - i_;
    literal_.assign(reinterpret_cast<const char*>(t_ + i_), k);
    i_ += k;
    op_ = kOpHollerith;
    have_count_ = false;
  }

  // A quoted text.  Engine: the text ends the element before it and is
  // one of its own, the count before it its repeat; an unclosed quote runs
  // to the end.  Local: an unclosed quote or a text over 255 characters
  // ends the compile; a count before it (not after a descriptor) repeats
  // it; the item is written at once.
  void quoted() {
    if (local_) {
      ++i_;
      std::string s;
      if (!read_quoted(&s) || s.size() > 255) return fail();
      const int repeat = op_ == 0 && have_count_ ? count_ : 1;
      finish();
      op_ = kOpQuoted;
      emit_literal(reinterpret_cast<const uint8_t*>(s.data()), s.size(), repeat);
      op_ = 0;
      return;
    }
    if (op_ != 0) finish();
    const int repeat = have_count_ ? count_ : 0;
    const bool had = have_count_;
    reset();
    count_ = repeat;
    have_count_ = had;
    ++i_;
    read_quoted(&literal_);
    op_ = kOpQuoted;
  }

  // --- finishing an element -------------------------------------------------
  void finish() {
    if (failed_) return;
    if (op_ == 0) return reset();
    if (local_)
      finish_local();
    else
      finish_engine();
    if (!failed_) reset();
  }

  void finish_engine() {
    int repeat = have_count_ && count_ > 0 ? count_ : 1;
    const int cls = opclass(op_);
    if (op_ == kOpDate) {
      uint8_t element[kEditedBytes] = {kOpDate, 0, uint8_t(date_.width - 1), date_.separator, date_.flags,
                                       uint8_t(date_.code), 0, 0};
      emit_repeated(element, date_.has_mask ? date_.mask : nullptr, repeat);
    } else if (cls == kClassColumn) {
      if (op_ == kOpBlanks) {
        for (; repeat > 255; repeat -= 255) emit({op_, 255});
      } else if (repeat > 255) {
        return fail();
      }
      emit({op_, uint8_t(repeat)});
    } else if (cls == kClassHollerith || cls == kClassQuoted) {
      emit_literal(reinterpret_cast<const uint8_t*>(literal_.data()), literal_.size(), repeat);
    } else if (cls == kClassText) {
      if (date_edit_ && (op_ == kOpA || op_ == kOpZ)) return digit_date(repeat);
      const int w = have_width_ && width_ > 0 ? width_ : 1;
      if (w > 256) return fail();
      for (; repeat > 255; repeat -= 255) emit({op_, 255, uint8_t(w - 1)});
      emit({op_, uint8_t(repeat), uint8_t(w - 1)});
    } else if (cls == kClassNumeric) {
      const int oc = opcode(op_);
      if (date_edit_ && oc >= 10 && oc <= 13) return digit_date(repeat);
      numeric(repeat);
    }
  }

  void finish_local() {
    const int repeat = count_ < 1 ? 1 : count_;
    const int width = width_ < 1 ? 1 : width_;
    if (repeat > 255) return fail();
    // M alone after a descriptor is the currency flag; with a year, a day
    // or a month name the letters are a digit date.
    const bool date = !comps_.empty() && (comps_ != "M" || month_name_);
    if (!date && comps_ == "M" && local_numeric() && extended_) flags_ |= kFlagFloatingCurrency | kFlagCommas;
    if (date && local_digit_date()) {
      digit_date(repeat);
    } else if (op_ == kOpBlanks) {
      emit({code(kOpBlanks), uint8_t(have_count_ ? (count_ > 255 ? 255 : count_) : 1)});
    } else if (op_ == kOpSkip) {
      emit({code(kOpSkip), 1, 0});
    } else if (op_ == kOpA || op_ == kOpZ || op_ == kOpU) {
      if (width > 256) return fail();
      emit({code(op_), uint8_t(repeat), uint8_t(width - 1)});
    } else if (local_numeric()) {
      numeric(repeat);
    }
  }

  // The edit mask of a numeric element: 19 digit positions (with the
  // point and the thousands separators) right-aligned in 26 bytes.
  void numeric(int repeat) {
    const int w = have_width_ && width_ > 0 ? width_ : 1;
    const int d = decimals_;
    const int point = point_seen_ ? 1 : 0;
    uint8_t fl = flags_;
    if (extended_ && op_ == kOpD) fl |= kFlagCommas;
    // The 19 digits hold at most 18 decimals beside a units digit.
    if (d > 18) return fail();
    int groups = 0;
    if (fl & kFlagCommas) {
      groups = (w - point - d - 1) / 3;
      if (groups < 0) groups = 0;
      // The digit area, its point and separators stay inside the mask.
      if (groups > 6 - point) groups = 6 - point;
      // The engine counts only the separators that stand between the
      // integer digits.
      if (!local_ && groups > (18 - d) / 3) groups = (18 - d) / 3;
    }
    uint8_t mask[kMaskBytes] = {};
    const int first = int(kMaskBytes) - (19 + point + groups);
    for (int j = first; j < int(kMaskBytes); ++j) mask[j] = kDigit;
    int units = int(kMaskBytes) - 1;
    if (point) {
      mask[kMaskBytes - 1 - size_t(d)] = uint8_t(point_);
      units = int(kMaskBytes) - 2 - d;
    }
    for (int j = 0; j < groups && units - 3 - 4 * j >= 1; ++j) mask[units - 3 - 4 * j] = uint8_t(separator_);
    // The significance start: the digit before the point (the last but
    // one without decimals); with L two places left of the field, moved
    // onto a digit position (engine: leftwards; local: rightwards).
    int start = d > 0 ? units : units - 1;
    if (fl & kFlagLeadingZeros) start = int(kMaskBytes) - 2 - w - groups;
    if (local_ || (fl & kFlagLeadingZeros)) {
      if (start < first) start = first;
      if (local_) {
        while (start < int(kMaskBytes) && mask[start] != kDigit) ++start;
      } else {
        while (start > first && mask[start] != kDigit) --start;
      }
    }
    int stored = w + groups;
    if (local_ && (op_ == kOpFE || op_ == kOpDE)) {
      stored = w;
    } else {
      if (fl & (kFlagFloatingCurrency | kFlagLeftCurrency)) stored += 1;
      stored += (fl & kFlagCredit) == kFlagCredit ? 3 : (fl & kFlagBrackets) ? 2 : 0;
    }
    if (stored > 256) return fail();
    // The engine marks the start in the mask; the local side keeps the
    // mask's digit and names the place in byte 5.
    uint8_t element[kEditedBytes] = {code(op_), 0, uint8_t(stored - 1), uint8_t(d), fl, 0, 0, 0};
    if (local_) {
      element[1] = uint8_t(repeat);
      element[5] = uint8_t(start);
      emit_edited(element, mask);
    } else {
      mask[start] = kSignificance;
      emit_repeated(element, mask, repeat);
    }
  }

  // A date edit of a numeric or text value: its components as digits in
  // the order written, separated by "/" (by blanks with T, the month then
  // followed by one more blank, which the month name fills).  A and Z
  // become the edited text (opcode 14).
  void digit_date(int repeat) {
    std::string form;  // '9' a digit, other characters as they stand
    int month_at = -1, digits = 0;
    const char sep = month_name_ ? ' ' : '/';
    for (char c : comps_) {
      const int w = c == 'Y' ? year_width_ : 2;
      if (!form.empty()) form += sep;
      if (c == 'M') month_at = int(form.size());
      form.append(size_t(w), '9');
      digits += w;
      if (c == 'M' && month_name_) form += ' ';
    }
    if (digits == 0) return fail();
    if (local_ && form.size() - size_t(digits) > 6) return fail();
    uint8_t mask[kMaskBytes] = {};
    const int start = int(kMaskBytes - form.size());
    for (size_t k = 0; k < form.size(); ++k) mask[size_t(start) + k] = form[k] == '9' ? kDigit : uint8_t(form[k]);
    for (int k = 1; k <= 19 - digits; ++k) mask[start - k] = kDigit;
    const bool text = op_ == kOpA || op_ == kOpZ;
    const bool named = month_name_ && month_at >= 0;
    // The month's place: the engine counts it from 1, the local side from 0.
    uint8_t element[kEditedBytes] = {code(text ? kOpEditedText : op_),
                                     0,
                                     uint8_t(form.size() - 1),
                                     uint8_t(named ? month_at + (local_ ? 0 : 1) : 0),
                                     uint8_t(kFlagBlankZero | ((local_ ? named : month_name_) ? kFlagMonthName : 0)),
                                     uint8_t(text || !local_ ? digits - 1 : start - 1),
                                     0,
                                     0};
    if (local_) {
      element[1] = uint8_t(repeat);
      emit_edited(element, mask);
    } else {
      mask[start - 1] = kSignificance;
      emit_repeated(element, mask, repeat);
    }
  }

  // --- the engine's date descriptors ---------------------------------------
  bool at(size_t j, const char* word) const {
    for (size_t k = 0; word[k]; ++k)
      if (j + k >= n_ || t_[j + k] != uint8_t(word[k])) return false;
    return true;
  }

  DateRead read_date() {
    size_t j = i_;
    int posY = 0, posM = 0, posD = 0, posQ = 0, ncomp = 0;
    bool four = false, julian = false, bare = false;
    uint8_t sep = 0;
    int month = 0, weekday = 0;  // 1 three letters, 2 full
    bool month_cap = false, weekday_cap = false, weekday_after = false;
    while (j < n_) {
      uint8_t c = t_[j];
      if (c == ' ' || c == ',' || c == ')' || c == '/') break;
      if (c == 't' || c == 'T' || c == 'w' || c == 'W') {
        const bool is_month = c == 't' || c == 'T';
        int& which = is_month ? month : weekday;
        if (which != 0) return DateRead::Error;
        if (is_month) {
          month_cap = c == 't';
        } else {
          weekday_cap = c == 'w';
          weekday_after = ncomp > 0;
        }
        ++j;
        which = j < n_ && (t_[j] == 'R' || t_[j] == 'r') ? 2 : 1;
        if (which == 2) ++j;
        continue;
      }
      if (c == 'r') return DateRead::NotDate;
      c = upper(c);
      switch (c) {
        case 'Y':
          if (posY == 0)
            posY = ++ncomp;
          else if (!four)
            four = true;
          else
            return DateRead::Error;
          ++j;
          break;
        case 'M':
          if (posM != 0) return DateRead::Error;
          posM = ++ncomp;
          ++j;
          if (at(j, "ON")) {
            j += 2;
            if (at(j, "TH")) j += 2;
          }
          break;
        case 'D':
          if (posD != 0) return DateRead::Error;
          posD = ++ncomp;
          ++j;
          if (at(j, "AY")) j += 2;
          break;
        case 'Q':
          if (posQ != 0) return DateRead::Error;
          posQ = ++ncomp;
          ++j;
          if (at(j, "TR"))
            j += 2;
          else if (at(j, "UARTER"))
            j += 6;
          break;
        case 'J':
          if (julian) return DateRead::Error;
          julian = true;
          ++j;
          if (at(j, "UL")) {
            j += 2;
            if (at(j, "IAN")) j += 3;
          }
          break;
        case '|': bare = true; ++j; break;
        case 'B': sep = ' '; ++j; break;
        case '-':
        case '.': sep = c; ++j; break;
        default: return DateRead::NotDate;
      }
    }
    DateDesc dd;
    if (julian) {
      if (ncomp != 0) return DateRead::Error;
      dd.code = 17;
    } else {
      std::string order;
      for (int k = 1; k <= ncomp; ++k)
        order += k == posY ? (four ? 'L' : 'Y') : k == posM ? 'M' : k == posD ? 'D' : 'Q';
      if (posQ != 0 && (posM != 0 || posD != 0)) return DateRead::Error;
      dd.code = code_of_order(order);
      if (dd.code == 0) return DateRead::Error;
    }
    if ((sep != 0 || bare) && (month != 0 || weekday != 0)) return DateRead::Error;
    if (month != 0 && posM == 0) month = 0;  // no month to name
    const bool names = extended_;
    if (!names) {
      month = weekday = 0;
    } else {
      if (month) dd.flags |= kDateMonthName | (month == 2 ? kDateMonthFull : 0) | (month_cap ? kDateMonthCapital : 0);
      if (weekday)
        dd.flags |= kDateWeekday | (weekday == 2 ? kDateWeekdayFull : 0) |
                    (weekday_cap ? kDateWeekdayCapital : 0) | (weekday_after ? kDateWeekdayAfter : 0);
      if (bare)
        dd.separator = 0;
      else if (sep != 0)
        dd.separator = sep;
      else
        dd.separator = (posQ != 0 || month != 0) ? ' ' : '/';
    }
    // The date digits and their mask, the separators between components
    // and "Q" before a quarter digit.
    int width = 0;
    if (dd.code != 21) {
      std::string tmpl;
      int digits = 0;
      for (const char* o = kOrders[dd.code]; *o; ++o) {
        if (!tmpl.empty() && dd.separator != 0) tmpl += char(dd.separator);
        if (*o == 'Q' && names && !bare) tmpl += 'Q';
        tmpl.append(size_t(component_width(*o)), '9');
        digits += component_width(*o);
      }
      const int start = int(kMaskBytes - tmpl.size());
      for (size_t k = 0; k < tmpl.size(); ++k)
        dd.mask[size_t(start) + k] = tmpl[k] == '9' ? kDigit : uint8_t(tmpl[k]);
      dd.mask[start - 1] = kSignificance;
      for (int k = 0; k < 19 - digits - 1; ++k) dd.mask[start - 2 - k] = kDigit;
      dd.has_mask = true;
      width = int(tmpl.size());
      if (month != 0) width += (month == 2 ? 9 : 3) - 2;
    }
    int named = weekday != 0 ? (weekday == 2 ? 9 : 3) : 0;
    if (dd.code == 21 && named == 0) named = 1;  // the weekday number
    if (width > 0 && weekday != 0) width += 2;   // ", "
    dd.width = width + named;
    if (dd.width < 1) dd.width = 1;
    op_ = kOpDate;
    date_ = dd;
    i_ = j;
    return DateRead::Date;
  }

  // --- the local side's date pictures ---------------------------------------
  bool word(const char* w) {
    const size_t n = std::strlen(w);
    if (i_ + n > n_) return false;
    for (size_t j = 0; j < n; ++j)
      if (upper(t_[i_ + j]) != uint8_t(w[j])) return false;
    i_ += n;
    return true;
  }

  void picture() {
    finish();
    if (failed_) return;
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
        for (char k : {'Y', 'Y', 'M', 'D'}) component(k);
      } else if (word("DAY")) {
        component('D');
      } else if (std::strchr("YMDQJ", upper(c)) != nullptr) {
        component(char(upper(c)));
        ++i_;
      } else if (c == 'T' || c == 't') {
        ++i_;
        const bool full = i_ < n_ && (t_[i_] == 'R' || t_[i_] == 'r');
        if (full) ++i_;
        month_style = c == 'T' ? (full ? 2 : 1) : (full ? 4 : 3);
      } else if (c == 'W' || c == 'w') {
        ++i_;
        const int style = components > 0 ? 1 : 5;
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
        sep[components == 1 ? 0 : components == 2 ? 1 : 2] = s;
      } else {
        break;  // R or r on its own
      }
    }
    const int dcode = picture_code(comps);
    if (dcode == 0) return fail();
    if (weekday_alone_number) weekday_style = 0;
    if ((dcode >= 7 && dcode <= 16) || dcode == 18 || dcode == 19) weekday_style = kNoDay;
    if (quarter_code(dcode)) month_style = kQuarter;
    const bool weekday_name = weekday_style >= 1 && weekday_style <= 8;
    const bool month_name = month_style >= 1 && month_style <= 4;
    uint8_t no_sep = 0;
    int width = kCodeDigits[dcode];
    if (!extended_) {
      no_sep = 1;
      if (month_name) month_style = 0;
      if (weekday_name) weekday_style = 0;
    } else {
      if (dcode == 21 && weekday_name) width = weekday_style % 2 == 1 ? 3 : 9;
      width += code_separators(dcode);
      if (month_name) width += month_style % 2 == 1 ? 1 : 7;
      if (weekday_name && dcode != 21) {
        const bool three = weekday_style % 2 == 1;
        width += width == 2 ? (three ? 1 : 7) : (three ? 4 : 10);
      }
      if (dcode <= 6 && weekday_name) {
        const uint8_t by_name[3] = {' ', ' ', ','}, by_digit[3] = {'/', '/', ','};
        std::memcpy(sep, month_name ? by_name : by_digit, 3);
        width += 1;
      } else if (month_name && !weekday_name && (dcode == 1 || dcode == 4 || dcode == 7 || dcode == 9)) {
        sep[0] = ',', sep[1] = ' ', sep[2] = ' ';
        width += 1;
      } else if (month_name && !weekday_name &&
                 (dcode == 2 || dcode == 3 || dcode == 5 || dcode == 6 || dcode == 8 || dcode == 10)) {
        sep[0] = ' ', sep[1] = ',', sep[2] = ' ';
        width += 1;
      } else if (dcode == 17 && weekday_name) {
        sep[0] = ' ';
      }
      if (!(dcode == 11 || dcode == 16 || dcode >= 18)) {
        const uint8_t unset = quarter_code(dcode) ? ' ' : '/';
        for (uint8_t& s : sep)
          if (s == 0) s = unset;
      }
    }
    if (width > 255) return fail();
    if (!room_for(kPictureBytes)) return;
    const uint8_t item[kPictureBytes] = {code(kOpDate),
                                         1,
                                         uint8_t(dcode),
                                         sep[0],
                                         sep[1],
                                         sep[2],
                                         uint8_t(month_style),
                                         uint8_t(weekday_style),
                                         no_sep,
                                         uint8_t(width)};
    std::memcpy(out_ + pos_, item, kPictureBytes);
    pos_ += kPictureBytes;
  }

  const bool local_;
  const uint8_t* t_;
  size_t n_;
  size_t i_ = 0;
  uint8_t* out_;
  size_t room_;
  size_t pos_ = kFirst;
  bool extended_;
  bool failed_ = false, done_ = false;
  int depth_ = 0;
  char point_, separator_;
  int number_ = 0;
  bool have_number_ = false;
  std::vector<size_t> masks_;  // where the local side's stored masks stand

  uint8_t op_;
  int count_;
  bool have_count_;
  int width_;
  bool have_width_;
  int decimals_;
  bool point_seen_, after_point_;
  uint8_t flags_;
  bool date_edit_, month_name_;
  int year_width_;
  std::string comps_;
  std::string literal_;
  DateDesc date_;
};

}  // namespace

Compiled compile(Dialect dialect, const uint8_t* text, size_t length, uint8_t* out, size_t room, int mode,
                 bool comma) {
  if (out == nullptr || room < kFirst) return {0, true};
  if (text == nullptr) length = 0;
  return Compiler(dialect, text, length, out, room, mode, comma).compile();
}

}  // namespace qn::format
