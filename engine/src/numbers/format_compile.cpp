// The FORMAT compiler FC1.  See qn/format.h.
#include <cstring>
#include <string>

#include "numbers/format_ops.h"
#include "qn/blocks/envir.h"
#include "qn/dates.h"
#include "qn/format.h"
#include "qn/mem.h"

namespace qn::fmt {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A date descriptor read from the FORMAT text.
struct DateDesc {
  int code = 0;
  uint8_t flags = 0;
  uint8_t separator = 0;
  int width = 1;
  bool has_mask = false;
  uint8_t mask[kMaskBytes] = {};
};

enum class DateRead { Date, NotDate, Error };

class Compiler {
 public:
  Compiler(const uint8_t* text, size_t length, uint8_t* program, size_t room, int mode)
      : t_(text), n_(length), prog_(program), room_(room), mode_(mode) {
    bool comma = block_base(Blk::ENVIR) != nullptr && envir::DECIMAL_COMMA.get() != 0;
    point_ = comma ? ',' : '.';
    separator_ = comma ? '.' : ',';
    reset();
  }

  uint32_t compile() {
    while (i_ < n_ && !done_ && !failed_) step();
    if (!done_ && !failed_) {
      flush_number();
      finish();  // the text ended without its closing parenthesis
    }
    uint32_t length = failed_ ? 4 : uint32_t(pos_);
    st<uint32_t>(prog_, length);
    return length;
  }

 private:
  // --- output -------------------------------------------------------------
  bool room_for(size_t k) {
    if (pos_ + k > room_) failed_ = true;
    return !failed_;
  }
  void emit(std::initializer_list<uint8_t> bytes) {
    if (!room_for(bytes.size())) return;
    for (uint8_t b : bytes) prog_[pos_++] = b;
  }
  // An edited element and its mask: the mask is shared when the same 26
  // bytes already stand in the program, else it follows the element.
  void emit_edited(uint8_t* element, const uint8_t* mask) {
    size_t offset = 0;
    if (mask != nullptr) {
      for (size_t p = 4; p + kMaskBytes <= pos_; ++p)
        if (std::memcmp(prog_ + p, mask, kMaskBytes) == 0) {
          offset = p;
          break;
        }
    }
    size_t need = kEditedBytes + (mask != nullptr && offset == 0 ? kMaskBytes : 0);
    if (!room_for(need)) return;
    if (mask != nullptr && offset == 0) offset = pos_ + kEditedBytes;
    MASK_OFFSET.set(element, uint16_t(offset));
    std::memcpy(prog_ + pos_, element, kEditedBytes);
    pos_ += kEditedBytes;
    if (mask != nullptr && offset == pos_) {
      std::memcpy(prog_ + pos_, mask, kMaskBytes);
      pos_ += kMaskBytes;
    }
  }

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

  void add_component(char c) {
    if (comps_.find(c) == std::string::npos) comps_ += c;
  }

  // --- reading --------------------------------------------------------------
  void step() {
    uint8_t c = t_[i_];
    if (is_digit(c)) {
      number_ = number_ * 10 + (c - '0');
      if (number_ > 32767) failed_ = true;
      have_number_ = true;
      ++i_;
      return;
    }
    flush_number();
    if (c >= 'a' && c <= 'z' && c != 'w' && c != 't') {
      if (c == 'r') {
        stop();
        return;
      }
      c = uint8_t(c - 32);
    }
    const bool extended = mode_ != 0;
    switch (c) {
      case ' ': ++i_; break;
      case ',': finish(); ++i_; break;
      case '/':
        finish();
        emit({kOpNewLine});
        ++i_;
        break;
      case '(': {
        int groups = 0;
        if (op_ != 0)
          finish();
        else
          groups = have_count_ ? count_ : 0;
        reset();
        if (groups > 255) {
          failed_ = true;
          return;
        }
        emit({kOpOpen, uint8_t(groups)});
        ++depth_;
        ++i_;
        break;
      }
      case ')':
        finish();
        emit({kOpClose});
        ++i_;
        if (--depth_ <= 0) done_ = true;
        break;
      case 0: op_ = kOpSkip; ++i_; break;
      case 'A': op_ = kOpA; ++i_; break;
      case 'Z': op_ = kOpZ; ++i_; break;
      case 'U': op_ = kOpU; ++i_; break;
      case 'X': op_ = kOpBlanks; ++i_; break;
      case 'I': op_ = kOpI; ++i_; break;
      case 'F': op_ = kOpF; ++i_; break;
      case 'P': op_ = kOpP; ++i_; break;
      case 'D':
        if (op_ == 0 && !have_count_) {
          DateRead r = read_date();
          if (r == DateRead::Date) break;
          if (r == DateRead::Error) {
            failed_ = true;
            return;
          }
        }
        if (op_ == 0) {
          op_ = kOpD;
        } else if (extended) {
          add_component('D');
          date_edit_ = true;
        }
        ++i_;
        break;
      case 'E':
        // The exponent form of I, F, D and P; E after other descriptors
        // has no meaning and is passed over.
        if (op_ == 0)
          op_ = kOpE;
        else if (opclass(op_) == kClassNumeric)
          op_ = uint8_t(op_ + 5);
        ++i_;
        break;
      case 'H': {
        ++i_;
        if (op_ != 0) break;
        size_t k = have_count_ ? size_t(count_) : 0;
        if (k > n_ - i_) k = n_ - i_;
        literal_.assign(reinterpret_cast<const char*>(t_ + i_), k);
        i_ += k;
        op_ = kOpHollerith;
        have_count_ = false;
        break;
      }
      case '\'': {
        if (op_ != 0) finish();
        int repeat = have_count_ ? count_ : 0;
        bool had = have_count_;
        reset();
        count_ = repeat;
        have_count_ = had;
        ++i_;
        while (i_ < n_) {
          if (t_[i_] == '\'') {
            if (i_ + 1 < n_ && t_[i_ + 1] == '\'') {
              literal_ += '\'';
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          literal_ += char(t_[i_++]);
        }
        op_ = kOpQuoted;
        break;
      }
      case '.':
        point_seen_ = true;
        after_point_ = true;
        ++i_;
        break;
      case 'S': flags_ |= kFlagBlankZero; ++i_; break;
      case 'L': flags_ |= kFlagLeadingZeros; ++i_; break;
      case 'B':
        if (extended) flags_ |= kFlagBrackets;
        ++i_;
        break;
      case 'R':
        if (extended) flags_ |= kFlagCredit;
        ++i_;
        break;
      case 'N':
        if (extended) flags_ |= kFlagLeftCurrency | kFlagCommas;
        ++i_;
        break;
      case 'C':
        if (extended && opcode(op_) < 16) flags_ |= kFlagCommas;
        ++i_;
        break;
      case 'M':
      case 'Y':
      case 'T':
      case 't':
        if (op_ == 0) {
          if (read_date() != DateRead::Date) failed_ = true;
          return;
        }
        if (c == 'M') {
          if (extended) flags_ |= kFlagFloatingCurrency | kFlagCommas;
          add_component('M');
        } else if (c == 'Y') {
          if (year_width_ < 4) year_width_ += 2;
          add_component('Y');
          if (extended) date_edit_ = true;
        } else if (extended) {
          month_name_ = true;
          date_edit_ = true;
        }
        ++i_;
        break;
      case 'J':
      case 'W':
      case 'w':
        if (op_ != 0 || read_date() != DateRead::Date) failed_ = true;
        return;
      case 'Q':
        if (have_count_ || op_ != 0) {
          if (op_ != 0) finish();
          op_ = kOpColumn;
          ++i_;
          break;
        }
        if (read_date() != DateRead::Date) failed_ = true;
        return;
      default:
        stop();
        return;
    }
  }

  // A character outside the grammar: the compilation ends where it stands,
  // with the elements compiled before it.
  void stop() { done_ = true; }

  // --- finishing an element -------------------------------------------------
  void finish() {
    if (failed_) return;
    if (op_ == 0) {
      reset();
      return;
    }
    int repeat = have_count_ && count_ > 0 ? count_ : 1;
    const int cls = opclass(op_);
    if (op_ == kOpDate) {
      finish_date(repeat);
    } else if (cls == kClassColumn) {
      if (op_ == kOpBlanks) {
        for (; repeat > 255; repeat -= 255) emit({op_, 255});
      } else if (repeat > 255) {
        failed_ = true;
      }
      emit({op_, uint8_t(repeat)});
    } else if (cls == kClassHollerith || cls == kClassQuoted) {
      finish_literal(repeat);
    } else if (cls == kClassText) {
      if (date_edit_ && (op_ == kOpA || op_ == kOpZ)) {
        finish_date_edit(kOpEditedText, repeat);
      } else {
        int w = have_width_ && width_ > 0 ? width_ : 1;
        if (w > 256) {
          failed_ = true;
        } else {
          for (; repeat > 255; repeat -= 255) emit({op_, 255, uint8_t(w - 1)});
          emit({op_, uint8_t(repeat), uint8_t(w - 1)});
        }
      }
    } else if (cls == kClassNumeric) {
      int oc = opcode(op_);
      if (date_edit_ && oc >= 10 && oc <= 13)
        finish_date_edit(op_, repeat);
      else
        finish_numeric(repeat);
    }
    reset();
  }

  void finish_literal(int repeat) {
    size_t n = literal_.size();
    if (n == 0) return;
    if (n > 256 && repeat > 1) {
      failed_ = true;
      return;
    }
    for (size_t at = 0; at < n && !failed_; at += 256) {
      size_t k = n - at < 256 ? n - at : 256;
      if (!room_for(3 + k)) return;
      prog_[pos_++] = op_;
      prog_[pos_++] = uint8_t(repeat);
      prog_[pos_++] = uint8_t(k - 1);
      std::memcpy(prog_ + pos_, literal_.data() + at, k);
      pos_ += k;
    }
  }

  // Repeat counts above 255 become several elements of the same kind.
  void emit_repeated(uint8_t* element, const uint8_t* mask, int repeat) {
    for (; repeat > 0 && !failed_; repeat -= 255) {
      REPEAT.set(element, uint8_t(repeat > 255 ? 255 : repeat));
      emit_edited(element, mask);
    }
  }

  void finish_numeric(int repeat) {
    const int w = have_width_ && width_ > 0 ? width_ : 1;
    const int d = decimals_;
    const int point = point_seen_ ? 1 : 0;
    uint8_t fl = flags_;
    if (mode_ != 0 && op_ == kOpD) fl |= kFlagCommas;
    if (d > 18) {
      failed_ = true;
      return;
    }
    int groups = 0;
    if (fl & kFlagCommas) {
      groups = (w - point - d - 1) / 3;
      if (groups < 0) groups = 0;
      // The digit area, its point and separators stay inside positions 2
      // to 26 of the mask.
      if (groups > 6 - point) groups = 6 - point;
    }
    uint8_t mask[kMaskBytes] = {};
    int p = 25;
    for (int k = 0; k < d; ++k) mask[p--] = kDigit;
    if (point) mask[p--] = uint8_t(point_);
    const int units = p;
    int placed = d, integer = 0, separators = 0;
    while (placed < 19) {
      if (integer > 0 && integer % 3 == 0 && separators < groups) {
        mask[p--] = uint8_t(separator_);
        ++separators;
      }
      mask[p--] = kDigit;
      ++placed;
      ++integer;
    }
    groups = separators;
    const int leftmost = p + 1;
    int start;
    if (!(fl & kFlagLeadingZeros)) {
      start = point ? units : 25;
      if (d == 0) start -= 1;
    } else {
      // Two positions left of the field.
      start = 24 - w - groups;
      if (start < leftmost) start = leftmost;
      while (start > leftmost && mask[start] != kDigit) --start;
    }
    mask[start] = kSignificance;
    int out_width = (fl & 3) + groups + w + ((fl & (kFlagFloatingCurrency | kFlagLeftCurrency)) ? 1 : 0);
    if (out_width > 256) {
      failed_ = true;
      return;
    }
    uint8_t element[kEditedBytes] = {op_, 0, uint8_t(out_width - 1), uint8_t(d), fl, 0, 0, 0};
    emit_repeated(element, mask, repeat);
  }

  // A date edit of a numeric or text value: its components as digits in
  // the order written, separated by "/" (by blanks with T, the month then
  // followed by one more blank, which the month name fills).
  void finish_date_edit(uint8_t op, int repeat) {
    std::string tmpl;  // '9' digit, other characters as they stand
    int month_at = -1, digits = 0;
    const char sep = month_name_ ? ' ' : '/';
    for (size_t k = 0; k < comps_.size(); ++k) {
      char c = comps_[k];
      int w = c == 'Y' ? year_width_ : 2;
      if (w == 0) continue;
      if (!tmpl.empty()) tmpl += sep;
      if (c == 'M') month_at = int(tmpl.size());
      tmpl.append(size_t(w), '9');
      digits += w;
      if (c == 'M' && month_name_) tmpl += ' ';
    }
    if (digits == 0) {
      failed_ = true;
      return;
    }
    uint8_t mask[kMaskBytes] = {};
    int start = int(kMaskBytes - tmpl.size());
    for (size_t k = 0; k < tmpl.size(); ++k)
      mask[start + int(k)] = tmpl[k] == '9' ? kDigit : uint8_t(tmpl[k]);
    mask[start - 1] = kSignificance;
    for (int k = 0; k < 19 - digits - 1; ++k) mask[start - 2 - k] = kDigit;
    uint8_t fl = kFlagBlankZero | (month_name_ ? kFlagMonthName : 0);
    uint8_t place = month_name_ && month_at >= 0 ? uint8_t(month_at + 1) : 0;
    uint8_t element[kEditedBytes] = {op, 0, uint8_t(tmpl.size() - 1), place, fl, uint8_t(digits - 1), 0, 0};
    emit_repeated(element, mask, repeat);
  }

  void finish_date(int repeat) {
    uint8_t element[kEditedBytes] = {kOpDate, 0, uint8_t(date_.width - 1), date_.separator, date_.flags,
                                     uint8_t(date_.code), 0, 0};
    emit_repeated(element, date_.has_mask ? date_.mask : nullptr, repeat);
  }

  // --- date descriptors -----------------------------------------------------
  bool at(size_t j, const char* word) const {
    for (size_t k = 0; word[k]; ++k)
      if (j + k >= n_ || t_[j + k] != uint8_t(word[k])) return false;
    return true;
  }

  static uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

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
      if (c == 't' || c == 'T') {
        if (month != 0) return DateRead::Error;
        month_cap = c == 't';
        ++j;
        if (j < n_ && (t_[j] == 'R' || t_[j] == 'r')) {
          month = 2;
          ++j;
        } else {
          month = 1;
        }
        continue;
      }
      if (c == 'w' || c == 'W') {
        if (weekday != 0) return DateRead::Error;
        weekday_cap = c == 'w';
        weekday_after = ncomp > 0;
        ++j;
        if (j < n_ && (t_[j] == 'R' || t_[j] == 'r')) {
          weekday = 2;
          ++j;
        } else {
          weekday = 1;
        }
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
      char order[5] = {};
      for (int k = 1; k <= ncomp; ++k)
        order[k - 1] = k == posY ? (four ? 'L' : 'Y') : k == posM ? 'M' : k == posD ? 'D' : 'Q';
      if (posQ != 0 && (posM != 0 || posD != 0)) return DateRead::Error;
      dd.code = date::code_of_order(order);
      if (dd.code == 0 || dd.code == 45) return DateRead::Error;
    }
    if ((sep != 0 || bare) && (month != 0 || weekday != 0)) return DateRead::Error;
    if (month != 0 && posM == 0) month = 0;  // no month to name
    const bool names = mode_ != 0;
    if (!names) {
      dd.flags = 0;
      dd.separator = 0;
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
      const char* ord = date::code_info(dd.code)->order;
      std::string tmpl;
      int digits = 0;
      for (const char* o = ord; *o; ++o) {
        if (!tmpl.empty() && dd.separator != 0) tmpl += char(dd.separator);
        if (*o == 'Q' && names && !bare) tmpl += 'Q';
        tmpl.append(size_t(date::component_width(*o)), '9');
        digits += date::component_width(*o);
      }
      int start = int(kMaskBytes - tmpl.size());
      for (size_t k = 0; k < tmpl.size(); ++k)
        dd.mask[start + int(k)] = tmpl[k] == '9' ? kDigit : uint8_t(tmpl[k]);
      dd.mask[start - 1] = kSignificance;
      for (int k = 0; k < 19 - digits - 1; ++k) dd.mask[start - 2 - k] = kDigit;
      dd.has_mask = true;
      width = int(tmpl.size());
      if (month != 0) width += (month == 2 ? 9 : 3) - 2;
    }
    int named = weekday != 0 ? (weekday == 2 ? 9 : 3) : 0;
    if (dd.code == 21 && named == 0) named = 1;  // the weekday number
    if (width > 0 && weekday != 0) width += 2;  // ", "
    dd.width = width + named;
    if (dd.width < 1) dd.width = 1;
    op_ = kOpDate;
    date_ = dd;
    i_ = j;
    return DateRead::Date;
  }

  const uint8_t* t_;
  size_t n_;
  size_t i_ = 0;
  uint8_t* prog_;
  size_t room_;
  size_t pos_ = 4;
  int mode_;
  bool failed_ = false, done_ = false;
  int depth_ = 0;
  char point_, separator_;
  int number_ = 0;
  bool have_number_ = false;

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

uint32_t compile(const uint8_t* text, size_t text_length, uint8_t* program, size_t room, int mode) {
  if (program == nullptr || room < 4) return 0;
  if (text == nullptr) text_length = 0;
  Compiler c(text, text_length, program, room, mode);
  return c.compile();
}

}  // namespace qn::fmt

QN_EXPORT void FC1(const uint8_t* text, uint8_t* program, const int16_t* mode) {
  using namespace qn::fmt;
  // The text is read up to its closing parenthesis, never past the bytes
  // text_room allows.
  qn::fmt::compile(text, text_room(text), program, area_room(program, kProgramBytes),
                   mode != nullptr ? *mode : 0);
}
