// XQPOLV: runs the compiled statements of one chain (qn/expressions.h).
//
// Each statement's tokens are read from its block by the offsets in its op
// area; fields are found by their numbers in RECDES and read at their
// record positions in LINREC (database values in DATREC), so nothing
// depends on the far pointers the blocks carry for relocation.  Every
// offset taken from a block is checked against the block's size: a
// damaged block ends the chain as an evaluation error.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "expr_internal.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/dates.h"
#include "qn/expr_chain.h"
#include "qn/expressions.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/numbers.h"

using namespace qn;
using namespace qn::exprchain;
using namespace qn::expr;

namespace {

constexpr int kMostStatements = 1 << 20;
// The first byte of a date conversion request.
constexpr uint8_t kDateRequest = 11;

struct Value {
  bool missing = false;
  bool text = false;
  double number = 0;
  std::string chars;
};

// An evaluation error: the statement's target keeps its value.
struct EvalError {};
// A block that does not hold together.
struct Damaged {};

bool truth(const Value& v) { return !v.missing && !v.text && v.number != 0; }

Value logical(bool b) {
  Value v;
  v.number = b ? 1 : 0;
  return v;
}

double checked(double d) {
  if (!std::isfinite(d)) throw EvalError{};
  return d;
}

// Two texts compared with the shorter padded with blanks.
int compare_text(const std::string& a, const std::string& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Whether the pattern (its trailing blanks dropped; "$" stands for any one
// character) occurs in the text.
bool contains(const std::string& text, std::string pattern) {
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  if (pattern.empty()) return true;
  if (pattern.size() > text.size()) return false;
  for (size_t at = 0; at + pattern.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < pattern.size() && (pattern[i] == '$' || pattern[i] == text[at + i])) ++i;
    if (i == pattern.size()) return true;
  }
  return false;
}

// EDIT of a text with a mask: "9" takes the next character, "$" drops it,
// any other mask character is written as it stands.
std::string edit_mask(const std::string& text, const std::string& mask) {
  std::string out;
  size_t i = 0;
  for (char m : mask) {
    if (m == '9') {
      out += i < text.size() ? text[i] : ' ';
      ++i;
    } else if (m == '$') {
      ++i;
    } else {
      out += m;
    }
  }
  return out;
}

// EDIT of a text: its digits (and a leading sign) as a number.
double edit_number(const std::string& text) {
  double v = 0;
  bool negative = false;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// EDIT of a number: its integer part as digits, with leading zeros to the
// width when one is given.
std::string edit_digits(double v, size_t width) {
  const double t = std::trunc(v);
  const double a = std::fabs(t);
  if (a >= 1e15) throw EvalError{};
  const std::string digits = std::to_string(static_cast<long long>(a));
  std::string out = t < 0 ? "-" : "";
  while (out.size() + digits.size() < width) out += '0';
  out += digits;
  if (width > 0 && out.size() > width) out = out.substr(out.size() - width);
  return out;
}

class Runner {
 public:
  Runner(uint8_t* present, const uint8_t* segments) : present_(present), segments_(segments) {}

  // One statement: the result code of qn/expressions.h.
  int32_t run(uint32_t address) {
    const uint8_t* head = ia::ptr(address, OP_AREA + OP_HEADER_BYTES);
    const uint32_t size = BLOCK_SIZE.get(head);
    if (size < OP_AREA + OP_HEADER_BYTES || BLOCK_KIND.get(head) != kStatementBlock) throw Damaged{};
    const uint8_t* blk = ia::ptr(address, size);
    const uint8_t* op = blk + OP_AREA;
    const uint32_t op_bytes = size - OP_AREA;
    const int32_t kind = STATEMENT_KIND.get(blk);
    const int32_t target = TARGET_FIELD.get(op);
    if (OP_LIST_LAST.get(op) == 0) return kHolds;  // defines its field only
    const uint32_t first = FIRST_TOKEN.get(op), count = TOKEN_COUNT.get(op);
    const uint32_t values = VALUE_AREA.get(op), value_bytes = VALUE_AREA_BYTES.get(op);
    if (first + TOKEN_BYTES * count > op_bytes || values + value_bytes > op_bytes) throw Damaged{};
    const uint8_t* value_area = op + values;

    std::vector<Value> stack;
    auto pop = [&]() {
      if (stack.empty()) throw Damaged{};
      Value v = std::move(stack.back());
      stack.pop_back();
      return v;
    };
    Value result;
    bool ended = false;
    uint32_t steps = 0;
    for (uint32_t pc = 0; pc < count && !ended;) {
      if (++steps > 4 * count + 16) throw Damaged{};
      const uint8_t* t = op + first + TOKEN_BYTES * pc;
      const uint8_t code = TOKEN_OP.get(t);
      ++pc;
      switch (code) {
        case OP_FIELD:
        case OP_DB_FIELD:
          stack.push_back(read_field(TOKEN_FIELD.get(t), code == OP_DB_FIELD));
          break;
        case OP_CONSTANT: {
          Value v;
          const uint32_t off = TOKEN_VALUE_OFFSET.get(t);
          if (TOKEN_TYPE.get(t) == TYPE_ALPHA) {
            const uint32_t n = uint32_t(TOKEN_LENGTH_LESS_ONE.get(t)) + 1;
            if (off + n > value_bytes) throw Damaged{};
            v.text = true;
            v.chars.assign(reinterpret_cast<const char*>(value_area + off), n);
          } else if (TOKEN_TYPE.get(t) == TYPE_INTEGER) {
            // A date constant: its internal number.
            if (off + 4 > value_bytes) throw Damaged{};
            const int32_t i = ld<int32_t>(value_area + off);
            FCLTD(&v.number, &i);
          } else {
            if (off + 8 > value_bytes) throw Damaged{};
            v.number = ld<double>(value_area + off);
          }
          stack.push_back(std::move(v));
          break;
        }
        case OP_ADD:
        case OP_SUBTRACT:
        case OP_MULTIPLY:
        case OP_DIVIDE:
        case OP_POWER:
        case OP_MIN:
        case OP_MAX: {
          Value b = pop(), a = pop();
          stack.push_back(arithmetic(code, a, b));
          break;
        }
        case OP_MINUS:
        case OP_LOG:
        case OP_SQRT:
        case OP_INT:
        case OP_ABS: {
          Value a = pop();
          stack.push_back(function(code, a));
          break;
        }
        case OP_DATE_FORMAT: {
          Value a = pop();
          stack.push_back(to_date(a, TOKEN_DATE_FORMAT.get(t), TOKEN_SOURCE_DATE_FORMAT.get(t)));
          break;
        }
        case OP_EDIT: {
          const int n = TOKEN_OPERANDS_LESS_ONE.get(t) + 1;
          const size_t length = size_t(TOKEN_LENGTH_LESS_ONE.get(t)) + 1;
          Value r;
          if (n == 2) {
            Value mask = pop(), a = pop();
            r.text = true;
            r.missing = a.missing;
            if (!r.missing) r.chars = edit_mask(a.chars, mask.chars);
          } else {
            Value a = pop();
            r.missing = a.missing;
            if (a.text) {
              if (!r.missing) r.number = edit_number(a.chars);
            } else {
              r.text = true;
              const size_t width = size_t(std::max<int16_t>(0, TOKEN_EDIT_WIDTH.get(t)));
              r.chars = r.missing ? std::string(width > 0 ? width : length, ' ') : edit_digits(a.number, width);
            }
          }
          stack.push_back(std::move(r));
          break;
        }
        case OP_CONCAT:
        case OP_STRONG_CONCAT: {
          Value b = pop(), a = pop();
          Value r;
          r.text = true;
          r.missing = a.missing || b.missing;
          if (code == OP_CONCAT) {
            r.chars = a.chars + b.chars;
          } else {
            // The left text's trailing blanks go to the end.
            std::string left = a.chars;
            size_t keep = left.find_last_not_of(' ');
            keep = keep == std::string::npos ? 0 : keep + 1;
            r.chars = left.substr(0, keep) + b.chars + std::string(left.size() - keep, ' ');
          }
          stack.push_back(std::move(r));
          break;
        }
        case OP_EQ:
        case OP_NE:
        case OP_LT:
        case OP_GT:
        case OP_LE:
        case OP_GE:
        case OP_CONTAINS:
        case OP_OMITS: {
          Value b = pop(), a = pop();
          stack.push_back(logical(relation(code, a, b)));
          break;
        }
        case OP_AND: {
          Value b = pop(), a = pop();
          stack.push_back(logical(truth(a) && truth(b)));
          break;
        }
        case OP_OR: {
          Value b = pop(), a = pop();
          stack.push_back(logical(truth(a) || truth(b)));
          break;
        }
        case OP_NOT: {
          Value a = pop();
          stack.push_back(logical(!truth(a)));
          break;
        }
        case OP_THEN: {
          Value c = pop();
          if (!truth(c)) pc = jump(t, count);
          break;
        }
        case OP_ELSE:
          pc = jump(t, count);
          break;
        case OP_END_IF:
          break;
        case OP_END:
          result = pop();
          ended = true;
          break;
        default:
          throw Damaged{};
      }
    }
    if (!ended) throw Damaged{};
    if (target == 0) return truth(result) ? kHolds : fails(0);
    store(target, result);
    if (kind == VALIDATE) {
      const bool holds = !result.missing && (result.text ? result.chars.find_first_not_of(' ') != std::string::npos
                                                        : result.number != 0);
      if (!holds) return fails(target);
    }
    return kHolds;
  }

 private:
  static uint32_t jump(const uint8_t* t, uint32_t count) {
    const int16_t to = TOKEN_JUMP.get(t);
    if (to < 0 || uint32_t(to) > count) throw Damaged{};
    return uint32_t(to);
  }

  static int32_t fails(int32_t field) {
    currnt::REJECT_NUMBER.put(field);
    return kTestFailed;
  }

  bool present(const FieldInfo& f, bool database) const {
    const bool segment_has_data = f.segment >= 1 && f.segment <= 64 && map_bit(segments_, f.segment);
    if (database) return segment_has_data;
    if (f.number > recdes::OWN_FIELDS.get()) return true;
    return segment_has_data || map_bit(present_, f.number);
  }

  static uint8_t* value_at(const FieldInfo& f, bool database) {
    const uint32_t len = uint32_t(std::max<int16_t>(f.length, 1));
    return database ? block_ptr(Blk::DATREC, f.position, len) : block_ptr(Blk::LINREC, f.position, len);
  }

  Value read_field(int32_t n, bool database) const {
    if (n < 1 || n > recdes::FIELD_COUNT.get()) throw Damaged{};
    const FieldInfo f = field_info(n);
    Value v;
    v.missing = !present(f, database);
    const uint8_t* p = value_at(f, database);
    switch (f.type) {
      case 1: {
        const int32_t i = ld<int32_t>(p);
        FCLTD(&v.number, &i);
        break;
      }
      case 2: {
        const float s = ld<float>(p);
        FCSTD(&v.number, &s);
        break;
      }
      case 3:
        v.number = ld<double>(p);
        break;
      default:
        v.text = true;
        v.chars.assign(reinterpret_cast<const char*>(p), size_t(std::max<int16_t>(f.length, 1)));
    }
    return v;
  }

  void store(int32_t n, const Value& v) {
    if (n < 1 || n > recdes::FIELD_COUNT.get()) throw Damaged{};
    const FieldInfo f = field_info(n);
    uint8_t* p = value_at(f, false);
    const size_t len = size_t(std::max<int16_t>(f.length, 1));
    // Everything is worked out before the field is written, so an error
    // leaves it as it was.
    switch (f.type) {
      case 1: {
        // The engine's truncating conversion; a value beyond 32 bits is an
        // overflow (the conversion would give the largest integer).
        const double d = v.missing ? 0 : checked(v.number);
        if (d >= 2147483648.0 || d <= -2147483649.0) throw EvalError{};
        int32_t i = 0;
        FCDTL(&i, &d);
        st<int32_t>(p, i);
        break;
      }
      case 2: {
        const double d = v.missing ? 0 : checked(v.number);
        if (std::fabs(d) > double(FLT_MAX)) throw EvalError{};
        float s = 0;
        FCDTS(&s, &d);
        st<float>(p, s);
        break;
      }
      case 3:
        st<double>(p, v.missing ? 0 : checked(v.number));
        break;
      default: {
        std::string s = v.missing ? std::string() : v.chars;
        s.resize(len, ' ');
        std::memcpy(p, s.data(), len);
      }
    }
    set_map_bit(present_, n, !v.missing);
  }

  static Value arithmetic(uint8_t code, const Value& a, const Value& b) {
    Value r;
    if (a.missing || b.missing) {
      r.missing = true;
      return r;
    }
    // The engine's own real arithmetic, which rounds as the rest of the
    // engine does; its overflow pattern is not a finite number.
    double x = a.number;
    const double y = b.number;
    switch (code) {
      case OP_ADD:
        FDADD(&x, &y);
        break;
      case OP_SUBTRACT:
        FDSUB(&x, &y);
        break;
      case OP_MULTIPLY:
        FDMUL(&x, &y);
        break;
      case OP_DIVIDE:
        if (y == 0) throw EvalError{};
        FDDIV(&x, &y);
        break;
      case OP_POWER:
        // A negative number has a real power only for a whole exponent.
        if (x < 0 && y != std::trunc(y)) throw EvalError{};
        if (x == 0 && y < 0) throw EvalError{};
        FDPOW(&x, &y);
        break;
      case OP_MIN:
        if (FDCMP(&y, &x) < 0) x = y;
        break;
      default:
        if (FDCMP(&y, &x) > 0) x = y;
    }
    r.number = checked(x);
    return r;
  }

  static Value function(uint8_t code, const Value& a) {
    Value r;
    if (a.missing) {
      r.missing = true;
      return r;
    }
    double x = a.number;
    switch (code) {
      case OP_MINUS:
        FDNEG(&x);
        break;
      case OP_LOG: {
        if (x <= 0) throw EvalError{};
        const double in = x;
        FDLN(&x, &in);
        break;
      }
      case OP_SQRT:
        // The square root is exact to the last bit in IEEE arithmetic.
        if (x < 0) throw EvalError{};
        x = std::sqrt(x);
        break;
      case OP_INT:
        FDINT(&x);
        break;
      default:
        FDABS(&x);
    }
    r.number = checked(x);
    return r;
  }

  // A value made a date of code `want`: a date of code `from` through the
  // engine's date conversion, digits or a text (from 0) through its date
  // reader.  A value that is no date of the code is an evaluation error.
  static Value to_date(const Value& a, uint8_t want, uint8_t from) {
    Value r;
    if (a.missing) {
      r.missing = true;
      return r;
    }
    int32_t internal = 0;
    if (a.text) {
      std::string t = a.chars;
      const size_t last = t.find_last_not_of(' ');
      t.resize(last == std::string::npos ? 0 : last + 1);
      int16_t error = 0;
      if (!t.empty()) {
        if (t.size() == 1) t += ' ';
        const int16_t n = int16_t(std::min<size_t>(t.size(), 64));
        const uint8_t kind = TYPE_ALPHA;
        DATINT(&n, t.data(), &want, &kind, &internal, &error);
      }
      if (error != 0) throw EvalError{};
    } else {
      const double d = checked(a.number);
      if (d >= 2147483648.0 || d <= -2147483649.0) throw EvalError{};
      int32_t whole = 0;
      FCDTL(&whole, &d);
      if (whole != 0 && from != 0) {
        // The source goes through the expression work area, which the
        // conversion reads by its far address; what the area held is put
        // back.
        uint8_t* work = parms::EXPRESSION_WORK.ptr();
        uint8_t held[sizeof whole];
        std::memcpy(held, work, sizeof held);
        st<int32_t>(work, whole);
        uint8_t descriptor[date::DESCRIPTOR_BYTES] = {};
        descriptor[0] = kDateRequest;
        date::RESULT_KIND.set(descriptor, TYPE_INTEGER);
        date::SOURCE.set(descriptor, parms::EXPRESSION_WORK.far());
        date::SOURCE_KIND.set(descriptor, TYPE_INTEGER);
        date::SOURCE_LENGTH.set(descriptor, 3);
        date::CODE_A.set(descriptor, want);
        date::CODE_B.set(descriptor, from);
        int32_t error = 0;
        DATCON(descriptor, &internal, nullptr, nullptr, &error);
        std::memcpy(work, held, sizeof held);
        if (error != 0) throw EvalError{};
      } else if (whole != 0) {
        const int16_t n = 4;
        const uint8_t kind = TYPE_INTEGER;
        int16_t error = 0;
        DATINT(&n, &whole, &want, &kind, &internal, &error);
        if (error != 0) throw EvalError{};
      }
    }
    FCLTD(&r.number, &internal);
    return r;
  }

  static bool relation(uint8_t code, const Value& a, const Value& b) {
    if (a.missing || b.missing) return false;
    if (code == OP_CONTAINS) return contains(a.chars, b.chars);
    if (code == OP_OMITS) return !contains(a.chars, b.chars);
    int c;
    if (a.text)
      c = compare_text(a.chars, b.chars);
    else
      c = FDCMP(&a.number, &b.number);
    switch (code) {
      case OP_EQ:
        return c == 0;
      case OP_NE:
        return c != 0;
      case OP_LT:
        return c < 0;
      case OP_GT:
        return c > 0;
      case OP_LE:
        return c <= 0;
      default:
        return c >= 0;
    }
  }

  uint8_t* present_;
  const uint8_t* segments_;
};

}  // namespace

QN_EXPORT void XQPOLV(const int32_t* handle, int32_t* result, uint8_t* present_map, const uint8_t* segment_map) {
  *result = kHolds;
  uint32_t at = uint32_t(*handle);
  Runner r(present_map, segment_map);
  try {
    for (int i = 0; at != 0 && i < kMostStatements; ++i) {
      const int32_t code = r.run(at);
      if (code != kHolds) {
        *result = code;
        return;
      }
      at = ld<uint32_t>(ia::ptr(at + OP_AREA + NEXT_STATEMENT.off, 4));
    }
  } catch (const EvalError&) {
    *result = kEvaluationError;
  } catch (const Damaged&) {
    *result = kEvaluationError;
  } catch (const MemFault&) {
    *result = kEvaluationError;
  }
}
