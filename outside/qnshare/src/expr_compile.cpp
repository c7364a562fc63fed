// COMCTM: the compiler of COMPUTE, VALIDATE and IF statements (the grammar
// and the handles are in qn/expressions.h, the compiled block in
// qn/expr_chain.h).
//
// The statements are read character by character from the raw command
// line, because the word scanner strips quotes and splits at blanks only.
// An expression is compiled by recursive descent straight into postfix
// tokens; a static type (number, text of a known length, logical value)
// is kept for every stack entry, so that a relation between a number and
// a text, or an A13 branch into a numeric field, is refused at compile
// time, and the deepest stack the statement needs is known.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "expr_internal.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dates.h"
#include "qn/expr_chain.h"
#include "qn/expressions.h"
#include "qn/fieldfmt.h"
#include "qn/iaddr.h"
#include "qn/numread.h"
#include "qn/qualified_names.h"
#include "qn/scanner.h"

using namespace qn;
using namespace qn::exprchain;
using namespace qn::expr;

namespace {

// ---- Errors -------------------------------------------------------------------

// A syntax or type error: the kind's own message (420 COMPUTE, 412
// VALIDATE) is chosen where the error is reported.
constexpr int32_t kSyntax = -1;

struct CompileError {
  int32_t number;
  std::string token;
};

[[noreturn]] void fail(int32_t number, std::string token) { throw CompileError{number, std::move(token)}; }

// The field an IF statement is compiled into ("MDIF0101/A13=" and the
// statement's text after IF).
constexpr const char* kIfField = "MDIF0101";

// Most tokens one statement may compile to (its block stays below 64 KB).
constexpr size_t kMostTokens = 2000;
// Longest chain walked to find a tail: a damaged chain ends there.
constexpr int kMostBlocks = 1 << 20;

// ---- The raw command line ---------------------------------------------------------

// The command line from the scan position, read character by character;
// further lines come through the scanner.
class Source {
 public:
  Source() {
    pos_ = std::max<int>(0, currnt::SCAN_POSITION_32.get());
    int left = currnt::CHARS_LEFT_32.get();
    end_ = std::clamp(pos_ + left, pos_, scan::kLineCapacity);
  }

  int pos() const { return pos_; }
  int line() const { return line_; }
  bool lines_read() const { return line_ > 0; }
  bool ended() const { return ended_; }

  // The character at the cursor (0 at the line's end).
  char peek(int k = 0) const {
    int i = pos_ + k;
    return i < end_ ? char(text()[i]) : '\0';
  }
  void advance(int n = 1) { pos_ = std::min(end_, pos_ + n); }
  void skip_blanks() {
    while (pos_ < end_ && (text()[pos_] == ' ' || text()[pos_] == '\t')) ++pos_;
  }
  bool at_line_end() {
    skip_blanks();
    return pos_ >= end_;
  }

  // The next line of the procedure; false at the end of the input (the
  // scanner's end state is then left as it is).
  bool next_line() {
    if (ended_) return false;
    currnt::SCAN_POSITION_32.put(end_);
    currnt::CHARS_LEFT_32.put(0);
    int32_t length = 0;
    uint8_t word[scan::kMaxWord + 8];
    NEXT(&length, word);
    if (length <= 0 || currnt::LINE_STATUS.get() != 0) {
      ended_ = true;
      return false;
    }
    // NEXT has taken the line's first word: the line is read again from
    // its start.
    const int total = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
    pos_ = 0;
    end_ = std::clamp(total, 0, scan::kLineCapacity);
    ++line_;
    return true;
  }

  // Leaves the scan position at character p of the current line.
  void leave_at(int p) const {
    if (ended_) return;
    currnt::SCAN_POSITION_32.put(p);
    currnt::CHARS_LEFT_32.put(end_ - p);
  }

 private:
  static const uint8_t* text() { return currnt::LINE_AREA.ptr(); }
  int pos_ = 0;
  int end_ = 0;
  int line_ = 0;
  bool ended_ = false;
};

// ---- Lexemes -------------------------------------------------------------------------

enum class Lex { End, Name, Number, Text, Punct };

struct Lexeme {
  Lex kind = Lex::End;
  std::string text;  // names upper-cased; texts without their quotes
  std::string raw;   // as written, for messages
  double number = 0;
  int start = 0;     // position on its line
  int line = 0;
};

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '@'; }
bool name_char(char c) { return name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class Lexer {
 public:
  explicit Lexer(Source& s) : src_(s) {}

  // Lexeme k ahead.  Lines are read while `more_lines` allows; a lexeme
  // that would need a line past the first lexeme's line when `same_line`
  // is asked for comes back as End.
  const Lexeme& peek(size_t k = 0) {
    while (buffer_.size() <= k) {
      Lexeme l = read(buffer_.empty() ? -1 : buffer_.front().line);
      buffer_.push_back(l);
      if (l.kind == Lex::End) break;
    }
    return buffer_[std::min(k, buffer_.size() - 1)];
  }
  Lexeme take() {
    peek();
    Lexeme l = buffer_.front();
    if (l.kind != Lex::End) buffer_.erase(buffer_.begin());
    return l;
  }
  void drop_lookahead() { buffer_.clear(); }

  // Whether lexing may read further lines, and whether only the line of
  // the first buffered lexeme may be read (the look-ahead for a further
  // statement, which must be able to leave the scan position before it).
  bool more_lines = true;
  bool same_line = false;

 private:
  Lexeme read(int first_line) {
    for (;;) {
      if (!src_.at_line_end()) break;
      if (!more_lines || (same_line && first_line >= 0) || !src_.next_line()) {
        Lexeme e;
        e.start = src_.pos();
        e.line = src_.line();
        return e;
      }
    }
    Lexeme l;
    l.start = src_.pos();
    l.line = src_.line();
    const char c = src_.peek();
    if (name_start(c)) {
      int n = 0;
      while (name_char(src_.peek(n))) ++n;
      std::string word = word_at(n);
      // IS-NOT and NOT-FROM are single relation words.
      std::string u = upper(word);
      for (const char* tail : {"-NOT", "-FROM"}) {
        const int len = int(std::strlen(tail));
        if ((u == "IS" && std::strcmp(tail, "-NOT") == 0) || (u == "NOT" && std::strcmp(tail, "-FROM") == 0)) {
          std::string next;
          for (int i = 0; i < len; ++i) next += char(std::toupper(static_cast<unsigned char>(src_.peek(n + i))));
          if (next == tail && !name_char(src_.peek(n + len))) {
            n += len;
            word = word_at(n);
          }
        }
      }
      src_.advance(n);
      l.kind = Lex::Name;
      l.raw = word;
      l.text = upper(word);
      return l;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(src_.peek(1))))) {
      // Under the decimal-comma setting a comma between digits is the
      // number's decimal separator ("1,5" is 1.5); a comma followed by
      // anything else (a blank, a sign, a name) still separates the
      // arguments of MIN, MAX and EDIT.
      const bool comma = envir::DECIMAL_COMMA.get() != 0;
      auto digit = [&](int k) { return std::isdigit(static_cast<unsigned char>(src_.peek(k))) != 0; };
      int n = 0;
      while (digit(n) || src_.peek(n) == '.' || (comma && src_.peek(n) == ',' && n > 0 && digit(n + 1))) ++n;
      const char e = char(std::toupper(static_cast<unsigned char>(src_.peek(n))));
      if (e == 'D' || e == 'E') {
        int k = n + 1;
        if (src_.peek(k) == '+' || src_.peek(k) == '-') ++k;
        if (std::isdigit(static_cast<unsigned char>(src_.peek(k)))) {
          while (std::isdigit(static_cast<unsigned char>(src_.peek(k)))) ++k;
          n = k;
        }
      }
      std::string raw = word_at(n);
      while (name_char(src_.peek(n))) raw += src_.peek(n++);  // "12AB": one bad token
      src_.advance(n);
      l.raw = raw;
      std::string digits = upper(raw);
      std::replace(digits.begin(), digits.end(), 'E', 'D');
      double v = 0;
      int16_t len = int16_t(digits.size()), kind = 3, rc = 1, decimals = 0;
      int32_t unused = 0;
      if (digits.size() < 64) CHARCV(&len, reinterpret_cast<const uint8_t*>(digits.data()), &v, &kind, &rc, &unused, &decimals);
      if (rc != 0) fail(kSyntax, raw);
      l.kind = Lex::Number;
      l.number = v;
      l.text = digits;
      return l;
    }
    if (c == '\'') {
      std::string value;
      int n = 1;
      for (;;) {
        const char d = src_.peek(n);
        if (d == '\0') {
          src_.advance(n);
          fail(kSyntax, word_at(0) + "'" + value);
        }
        if (d == '\'') {
          if (src_.peek(n + 1) == '\'') {
            value += '\'';
            n += 2;
            continue;
          }
          ++n;
          break;
        }
        value += d;
        ++n;
      }
      l.raw = word_at(n);
      src_.advance(n);
      if (value.size() > size_t(kMaxText)) fail(kSyntax, l.raw.substr(0, 80));
      l.kind = Lex::Text;
      l.text = value;
      return l;
    }
    static const char* const kPairs[] = {"**", "||", "<=", ">=", "<>"};
    for (const char* p : kPairs) {
      if (c == p[0] && src_.peek(1) == p[1]) {
        src_.advance(2);
        l.kind = Lex::Punct;
        l.text = l.raw = p;
        return l;
      }
    }
    if (std::strchr("=;(),+-*/|<>", c) != nullptr) {
      src_.advance(1);
      l.kind = Lex::Punct;
      l.text = l.raw = std::string(1, c);
      return l;
    }
    src_.advance(1);
    fail(kSyntax, std::string(1, c));
  }

  std::string word_at(int n) const {
    std::string w;
    for (int i = 0; i < n; ++i) w += src_.peek(i);
    return w;
  }

  Source& src_;
  std::vector<Lexeme> buffer_;
};

// text blank-padded (or cut) into n bytes.
void pad_into(uint8_t* out, size_t n, const std::string& text) {
  std::memset(out, ' ', n);
  std::memcpy(out, text.data(), std::min(n, text.size()));
}

bool is_punct(const Lexeme& l, const char* p) { return l.kind == Lex::Punct && l.text == p; }
bool is_word(const Lexeme& l, const char* w) { return l.kind == Lex::Name && l.text == w; }

// Words that are never field names inside an expression.
bool keyword(const std::string& w) {
  static const char* const kWords[] = {"OR",      "AND",  "NOT",      "EQ",       "IS",    "NE",   "IS-NOT",
                                       "LT",      "LE",   "GT",       "EXCEEDS",  "GE",    "FROM", "TO",
                                       "NOT-FROM", "CONTAINS", "OMITS", "IF",    "THEN", "ELSE",
                                       "GOTO",    "PERFORM", "CONTINUE"};
  for (const char* k : kWords)
    if (w == k) return true;
  return false;
}

// ---- Static types ------------------------------------------------------------------------

struct Type {
  char cls = 'N';  // N number, A text, L logical value
  int length = 8;  // text length
  int date = 0;    // a number that is a date: its date-format code
  bool numeric() const { return cls != 'A'; }
};

// The date-format code of a field whose format is a date (YMD, MDYY, JUL,
// ...): its value is the date's internal number under that code.  0 for
// any other field (a date edit such as I6YMD holds plain digits).
int date_code_of(int32_t n) {
  const FieldInfo f = field_info(n);
  const uint16_t conversion = uint16_t(f.conversion);
  if (f.type != TYPE_INTEGER || (conversion & uint16_t(ff::kPureDate)) == 0) return 0;
  return conversion & kDateCodeBits;
}

// ---- One statement --------------------------------------------------------------------------

struct Statement {
  int16_t target = 0;  // field number; 0 a bare test
  int16_t target_type = 0;
  int16_t target_length = 0;
  int16_t segment = 0;
  uint16_t flags = 0;
  bool defines_only = false;
  bool is_if = false;  // the target is the compiled IF's field
  bool has_entry = false;
  uint8_t entry[FIELD_ENTRY_BYTES] = {};
  std::vector<std::array<uint8_t, TOKEN_BYTES>> tokens;
  std::vector<uint8_t> values;
  int highest_segment = 0;  // highest segment of the database fields named
};

class Compiler {
 public:
  Compiler(Lexer& lx, int32_t kind) : lx_(lx), kind_(kind) {}

  // One statement, from its first lexeme to its ";".
  Statement statement() {
    st_ = Statement{};
    depth_ = 0;
    const Lexeme first = lx_.peek();
    if (first.kind == Lex::End) fail(kMissingExpression, "");
    const bool assignment = first.kind == Lex::Name && !keyword(first.text) &&
                            (is_punct(lx_.peek(1), "=") || is_punct(lx_.peek(1), "/"));
    if (!assignment) {
      if (kind_ != RESTRICTION) fail(kSyntax, first.raw);
      Type t = parse_or();
      if (!t.numeric()) fail(kSyntax, first.raw);
      end_statement();
      return st_;
    }
    Lexeme name = lx_.take();
    st_.is_if = name.text == kIfField;
    std::string format;
    if (is_punct(lx_.peek(), "/")) {
      lx_.take();
      Lexeme f = lx_.take();
      if (f.kind != Lex::Name || f.text.size() > recdes::FORMAT_BYTES) fail(kSyntax, f.raw);
      format = f.text;
    }
    // What the target will be, before the right-hand side is read (a
    // branch value needs to know it is an A13 target).
    int16_t type = 0, internal = 0;
    int want_date = 0;
    int32_t existing = lookup(name.text);
    if (!format.empty()) {
      uint8_t fmt[recdes::FORMAT_BYTES];
      pad_into(fmt, sizeof fmt, format);
      int16_t display = 0, written = 0, decimals = ff::kAskDateCode;
      FSIZE(fmt, &type, &internal, &display, &written, &decimals);
      if (type <= 0) fail(kSyntax, name.raw + "/" + format);
      if (type == TYPE_INTEGER && (uint16_t(decimals) & uint16_t(ff::kPureDate)) != 0)
        want_date = decimals & kDateCodeBits;
      if (name.text.size() > recdes::NAME_BYTES || name.text.find('.') != std::string::npos) fail(kBadField, name.raw);
    } else {
      if (existing <= 0) fail(kBadField, name.raw);
      FieldInfo f = field_info(existing);
      type = f.type;
      internal = f.length;
      want_date = date_code_of(existing);
    }
    target_type_ = type;
    target_length_ = internal;
    Lexeme eq = lx_.take();
    if (!is_punct(eq, "=")) fail(kSyntax, eq.raw);
    const bool defines_only = is_punct(lx_.peek(), ";");
    // The target: a field added by this procedure under the same name and
    // format is reused; another format makes a new field.  It is made before
    // the right-hand side is read, which may name it ("N/I5=N+1;" counts).
    int32_t target = 0;
    if (!format.empty()) {
      uint8_t fmt[recdes::FORMAT_BYTES];
      pad_into(fmt, sizeof fmt, format);
      if (existing > recdes::OWN_FIELDS.get() &&
          std::memcmp(recdes::field_format(uint32_t(existing)).ptr(), fmt, sizeof fmt) == 0) {
        target = existing;
      } else {
        uint8_t nm[recdes::NAME_BYTES];
        pad_into(nm, sizeof nm, name.text);
        const int32_t before = recdes::FIELD_COUNT.get();
        const int32_t segment = 0;
        const uint8_t flag = 0;
        const uint8_t pending = currnt::ERROR_FLAG.get();
        currnt::ERROR_FLAG.put(0);
        SETFLD(nm, fmt, &segment, &flag);
        // SETFLD has shown its own message when it refused.
        if (currnt::ERROR_FLAG.get() != 0 || recdes::FIELD_COUNT.get() != before + 1)
          fail(std::max<int32_t>(1, currnt::MESSAGE_NUMBER.get()), name.raw);
        currnt::ERROR_FLAG.put(pending);
        target = before + 1;
        st_.flags |= kAddedField;
      }
      st_.has_entry = true;
      std::memcpy(st_.entry + ENTRY_NAME, recdes::field_name(uint32_t(target)).ptr(), ENTRY_NAME_BYTES);
      std::memcpy(st_.entry + ENTRY_FORMAT, fmt, ENTRY_FORMAT_BYTES);
      ENTRY_SEGMENT.set(st_.entry, 0);
      ENTRY_FLAGS.set(st_.entry, 0);
    } else {
      target = existing;
      note_segment(target);
    }
    if (defines_only) {
      lx_.take();
      st_.defines_only = true;
    } else {
      Type t = parse_value(want_date);
      if (numeric_type(type) != t.numeric()) fail(kSyntax, name.raw);
      end_statement();
    }
    st_.target = int16_t(target);
    st_.target_type = type;
    st_.target_length = internal;
    return st_;
  }

 private:
  // ---- Emitting ----
  std::array<uint8_t, TOKEN_BYTES>& emit(uint8_t op, int pops, int pushes, const Lexeme* at = nullptr) {
    if (st_.tokens.size() >= kMostTokens) fail(kSyntax, at ? at->raw : "");
    depth_ -= pops;
    depth_ += pushes;
    if (depth_ > kMaxStack) fail(kSyntax, at ? at->raw : "");
    st_.tokens.push_back({});
    auto& t = st_.tokens.back();
    TOKEN_OP.set(t.data(), op);
    return t;
  }
  uint16_t place_value(const void* data, size_t n, size_t align) {
    while (st_.values.size() % align) st_.values.push_back(0);
    const size_t at = st_.values.size();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    st_.values.insert(st_.values.end(), p, p + n);
    if (st_.values.size() > 60000) fail(kSyntax, "");
    return uint16_t(at);
  }
  Type constant_number(double v, const Lexeme* at) {
    auto& t = emit(OP_CONSTANT, 0, 1, at);
    TOKEN_TYPE.set(t.data(), TYPE_DOUBLE);
    TOKEN_LENGTH_LESS_ONE.set(t.data(), 7);
    TOKEN_VALUE_OFFSET.set(t.data(), place_value(&v, sizeof v, 8));
    return Type{'N', 8};
  }
  Type constant_text(std::string s, const Lexeme* at) {
    if (s.empty()) s = " ";
    const uint16_t off = place_value(s.data(), s.size(), 1);
    auto& t = emit(OP_CONSTANT, 0, 1, at);
    TOKEN_TYPE.set(t.data(), TYPE_ALPHA);
    TOKEN_LENGTH_LESS_ONE.set(t.data(), uint8_t(s.size() - 1));
    TOKEN_VALUE_OFFSET.set(t.data(), off);
    last_text_ = s;
    return Type{'A', int(s.size())};
  }
  Type field_operand(int32_t n, bool database) {
    FieldInfo f = field_info(n);
    auto& t = emit(database ? OP_DB_FIELD : OP_FIELD, 0, 1);
    const bool num = numeric_type(f.type);
    TOKEN_TYPE.set(t.data(), num ? uint8_t(f.type) : TYPE_ALPHA);
    const int len = std::clamp<int>(f.length, 1, 256);
    TOKEN_LENGTH_LESS_ONE.set(t.data(), uint8_t(len - 1));
    const uint32_t at = std::min<uint32_t>(f.position, 31775);
    TOKEN_FAR.set(t.data(), database ? Bytes<Blk::DATREC>(at, 1).far() : Bytes<Blk::LINREC>(at, 1).far());
    TOKEN_FIELD.set(t.data(), int16_t(n));
    const int date = date_code_of(n);
    TOKEN_DATE_FORMAT.set(t.data(), uint8_t(date));
    note_segment(n);
    return num ? Type{'N', 8, date} : Type{'A', std::max<int>(1, f.length)};
  }
  void note_segment(int32_t n) {
    if (n >= 1 && n <= recdes::OWN_FIELDS.get()) st_.highest_segment = std::max<int>(st_.highest_segment, field_info(n).segment);
  }
  // The ";" that ends a statement; a restriction may also end with its
  // text.
  void end_statement() {
    Lexeme semi = lx_.peek();
    if (!(kind_ == RESTRICTION && semi.kind == Lex::End)) {
      semi = lx_.take();
      if (!is_punct(semi, ";")) fail(kSyntax, semi.raw);
    }
    emit(OP_END, 1, 0, &semi);
  }

  static int32_t lookup(const std::string& name) {
    if (name.empty() || name.size() > 66) return 0;
    const int32_t flags = 1, first = 1, count = recdes::FIELD_COUNT.get(), length = int32_t(name.size());
    if (count <= 0) return 0;
    return QLKPXA(&flags, &first, &count, reinterpret_cast<const uint8_t*>(name.data()), &length);
  }

  // ---- Grammar ----
  // A value; `want` is the date-format code of a date target (0: none),
  // into which every value that is not already such a date is converted.
  Type parse_value(int want) {
    const Lexeme& l = lx_.peek();
    if (is_word(l, "IF")) {
      lx_.take();
      Type c = parse_or();
      return conditional(c, want);
    }
    if (is_word(l, "GOTO") || is_word(l, "PERFORM") || is_word(l, "CONTINUE")) return branch();
    const std::string first = l.raw;
    const size_t start = st_.tokens.size();
    Type e = parse_or();
    if (is_word(lx_.peek(), "THEN")) return conditional(e, want);
    return to_date(e, want, start, st_.tokens.size(), first);
  }

  // The value of tokens [start, end) made a date of code `want`.  A lone
  // constant is converted now, through the engine's date reader: digits
  // or a text such as '950131' or '1995/01/31' in the code's order, a
  // zero or a blank text the empty date; one that is no date of that code
  // is refused with its own text.  Any other value gets a date token
  // after it, which converts it when the statement runs: a date of
  // another code through the engine's date conversion, a plain number or
  // text as the constant would be read.
  Type to_date(Type t, int want, size_t start, size_t end, const std::string& where) {
    if (want == 0 || t.cls == 'L' || t.date == want) return t;
    if (end == start + 1 && TOKEN_OP.get(st_.tokens[start].data()) == OP_CONSTANT && t.date == 0) {
      uint8_t* tok = st_.tokens[start].data();
      const uint16_t off = TOKEN_VALUE_OFFSET.get(tok);
      const uint8_t code = uint8_t(want);
      int32_t internal = 0;
      int16_t error = 0;
      if (TOKEN_TYPE.get(tok) == TYPE_ALPHA) {
        const int16_t n = int16_t(TOKEN_LENGTH_LESS_ONE.get(tok) + 1);
        const uint8_t kind = TYPE_ALPHA;
        DATINT(&n, st_.values.data() + off, &code, &kind, &internal, &error);
      } else {
        const double v = ld<double>(st_.values.data() + off);
        if (v != std::trunc(v) || std::fabs(v) > 1e9) fail(kSyntax, where);
        if (v != 0) {
          const int32_t digits = int32_t(v);
          const int16_t n = 4;
          const uint8_t kind = TYPE_INTEGER;
          DATINT(&n, &digits, &code, &kind, &internal, &error);
        }
      }
      if (error != 0) fail(kSyntax, where);
      const uint16_t at = place_value(&internal, sizeof internal, 4);
      tok = st_.tokens[start].data();
      TOKEN_TYPE.set(tok, TYPE_INTEGER);
      TOKEN_LENGTH_LESS_ONE.set(tok, 3);
      TOKEN_DATE_FORMAT.set(tok, code);
      TOKEN_VALUE_OFFSET.set(tok, at);
      return Type{'N', 8, want};
    }
    if (st_.tokens.size() >= kMostTokens) fail(kSyntax, where);
    std::array<uint8_t, TOKEN_BYTES> conversion{};
    TOKEN_OP.set(conversion.data(), OP_DATE_FORMAT);
    TOKEN_TYPE.set(conversion.data(), TYPE_INTEGER);
    TOKEN_LENGTH_LESS_ONE.set(conversion.data(), 3);
    TOKEN_DATE_FORMAT.set(conversion.data(), uint8_t(want));
    TOKEN_SOURCE_DATE_FORMAT.set(conversion.data(), uint8_t(t.date));
    st_.tokens.insert(st_.tokens.begin() + std::ptrdiff_t(end), conversion);
    return Type{'N', 8, want};
  }

  // A relation or difference of two values one of which is a date: the
  // other is made a date of the same code.
  void same_dates(Type& a, size_t a_start, size_t a_end, Type& b, size_t b_start, const std::string& where) {
    if (a.date != 0) {
      b = to_date(b, a.date, b_start, st_.tokens.size(), where);
    } else if (b.date != 0) {
      a = to_date(a, b.date, a_start, a_end, where);
    }
  }

  Type conditional(Type cond, int want) {
    Lexeme then = lx_.take();
    if (!is_word(then, "THEN")) fail(kSyntax, then.raw);
    if (!cond.numeric()) fail(kSyntax, then.raw);
    const size_t then_at = st_.tokens.size();
    emit(OP_THEN, 1, 0, &then);
    Type a = parse_value(want);
    const size_t else_at = st_.tokens.size();
    Lexeme els;
    const bool has_else = is_word(lx_.peek(), "ELSE");
    if (has_else) els = lx_.take();
    emit(OP_ELSE, 1, 0, has_else ? &els : &then);
    TOKEN_JUMP.set(st_.tokens[then_at].data(), int16_t(st_.tokens.size()));
    Type b;
    if (has_else) {
      b = parse_value(want);
    } else if (a.numeric()) {
      const size_t zero_at = st_.tokens.size();
      b = constant_number(0, &then);
      b = to_date(b, want, zero_at, st_.tokens.size(), then.raw);
    } else {
      b = constant_text(std::string(size_t(a.length), ' '), &then);
    }
    if (a.numeric() != b.numeric()) fail(kSyntax, has_else ? els.raw : then.raw);
    TOKEN_JUMP.set(st_.tokens[else_at].data(), int16_t(st_.tokens.size()));
    emit(OP_END_IF, 0, 0, &then);
    if (a.numeric()) return Type{'N', 8, a.date == b.date ? a.date : 0};
    return Type{'A', std::max(a.length, b.length)};
  }

  // GOTO label, PERFORM label, CONTINUE: 13 characters into an A13 target.
  Type branch() {
    Lexeme w = lx_.take();
    if (target_type_ != TYPE_ALPHA || target_length_ != kBranchBytes) fail(kSyntax, w.raw);
    if (w.text == "CONTINUE") return constant_text(std::string(kBranchBytes, ' '), &w);
    Lexeme label = lx_.take();
    if (label.kind != Lex::Name) fail(kSyntax, label.raw);
    if (label.text.size() > size_t(kLabelBytes)) fail(kLabelTooLong, label.raw);
    std::string value = label.text;
    value.resize(kLabelBytes, ' ');
    int32_t status = 0;
    CASELG(reinterpret_cast<const uint8_t*>(value.data()), &status);
    if (status != 0) fail(status, label.raw);
    value += w.text == "PERFORM" ? kPerformMark : ' ';
    return constant_text(value, &w);
  }

  // OR over ANDs, AND over NOTs: a left-associated run of the word over
  // numeric operands of the next level, giving a logical value.
  template <typename Operand>
  Type parse_logic(const char* word, Operand operand, decltype(OP_OR) code) {
    Type a = operand();
    while (is_word(lx_.peek(), word)) {
      Lexeme op = lx_.take();
      Type b = operand();
      if (!a.numeric() || !b.numeric()) fail(kSyntax, op.raw);
      emit(code, 2, 1, &op);
      a = Type{'L', 8};
    }
    return a;
  }
  Type parse_or() { return parse_logic("OR", [this] { return parse_and(); }, OP_OR); }
  Type parse_and() { return parse_logic("AND", [this] { return parse_not(); }, OP_AND); }
  Type parse_not() {
    if (is_word(lx_.peek(), "NOT")) {
      Lexeme op = lx_.take();
      Type a = parse_not();
      if (!a.numeric()) fail(kSyntax, op.raw);
      emit(OP_NOT, 1, 1, &op);
      return Type{'L', 8};
    }
    return parse_relation();
  }

  // The expression op code of a relation word or sign (0: none; FROM and
  // NOT-FROM are taken apart).
  static int relation_of(const Lexeme& l) {
    if (l.kind != Lex::Punct && l.kind != Lex::Name) return 0;
    const RelationWord* r = relation_word(l.text.data(), l.text.size());
    return r ? r->op : 0;
  }

  Type parse_relation() {
    const size_t start = st_.tokens.size();
    Type a = parse_concat();
    const size_t end = st_.tokens.size();
    const Lexeme& l = lx_.peek();
    if (is_word(l, "FROM") || is_word(l, "NOT-FROM")) {
      Lexeme op = lx_.take();
      const std::string lo_text = lx_.peek().raw;
      const size_t lo_at = st_.tokens.size();
      Type lo = parse_concat();
      lo = to_date(lo, a.date, lo_at, st_.tokens.size(), lo_text);
      if (a.numeric() != lo.numeric()) fail(kSyntax, op.raw);
      emit(OP_GE, 2, 1, &op);
      // x is needed twice: its tokens are written again.
      for (size_t i = start; i < end; ++i) {
        const auto copy = st_.tokens[i];
        const uint8_t code = TOKEN_OP.get(copy.data());
        const int pops = code == OP_FIELD || code == OP_DB_FIELD || code == OP_CONSTANT ? 0 : operands(copy);
        emit(code, pops, 1, &op) = copy;
      }
      Lexeme to = lx_.take();
      if (!is_word(to, "TO")) fail(kSyntax, to.raw);
      const std::string hi_text = lx_.peek().raw;
      const size_t hi_at = st_.tokens.size();
      Type hi = parse_concat();
      hi = to_date(hi, a.date, hi_at, st_.tokens.size(), hi_text);
      if (a.numeric() != hi.numeric()) fail(kSyntax, to.raw);
      emit(OP_LE, 2, 1, &to);
      emit(OP_AND, 2, 1, &to);
      if (op.text == "NOT-FROM") emit(OP_NOT, 1, 1, &op);
      return Type{'L', 8};
    }
    const int rel = relation_of(l);
    if (rel == 0) return a;
    Lexeme op = lx_.take();
    const std::string b_text = lx_.peek().raw;
    const size_t b_at = st_.tokens.size();
    Type b = parse_concat();
    if (rel != OP_CONTAINS && rel != OP_OMITS) same_dates(a, start, end, b, b_at, a.date != 0 ? b_text : op.raw);
    if (a.numeric() != b.numeric()) fail(kSyntax, op.raw);
    if ((rel == OP_CONTAINS || rel == OP_OMITS) && a.numeric()) fail(kSyntax, op.raw);
    emit(uint8_t(rel), 2, 1, &op);
    return Type{'L', 8};
  }

  // Operands a copied operator token takes off the stack.
  static int operands(const std::array<uint8_t, TOKEN_BYTES>& t) {
    switch (TOKEN_OP.get(t.data())) {
      case OP_MINUS:
      case OP_LOG:
      case OP_SQRT:
      case OP_INT:
      case OP_ABS:
      case OP_NOT:
        return 1;
      case OP_EDIT:
        return TOKEN_OPERANDS_LESS_ONE.get(t.data()) + 1;
      default:
        return 2;
    }
  }

  Type parse_concat() {
    Type a = parse_add();
    while (is_punct(lx_.peek(), "|") || is_punct(lx_.peek(), "||")) {
      Lexeme op = lx_.take();
      Type b = parse_add();
      if (a.numeric() || b.numeric()) fail(kSyntax, op.raw);
      auto& t = emit(op.text == "|" ? OP_CONCAT : OP_STRONG_CONCAT, 2, 1, &op);
      a = Type{'A', a.length + b.length};
      TOKEN_TYPE.set(t.data(), TYPE_ALPHA);
      TOKEN_LENGTH_LESS_ONE.set(t.data(), uint8_t(std::min(a.length, 256) - 1));
    }
    return a;
  }
  Type parse_add() {
    Type a = parse_mul();
    while (is_punct(lx_.peek(), "+") || is_punct(lx_.peek(), "-")) {
      Lexeme op = lx_.take();
      const bool plus = op.text == "+";
      const std::string b_text = lx_.peek().raw;
      const size_t b_at = st_.tokens.size();
      Type b = parse_mul();
      // Date arithmetic works on the dates' internal numbers: a date plus
      // or minus a number is a date of its code (days, months or quarters
      // later or earlier); a date less a date (another code, or a text
      // constant, converted to the first one's) is their distance.
      if (a.date != 0 && b.cls == 'A') b = to_date(b, a.date, b_at, st_.tokens.size(), b_text);
      if (!a.numeric() || !b.numeric()) fail(kSyntax, op.raw);
      int date = 0;
      if (a.date != 0 && b.date != 0) {
        if (!plus) b = to_date(b, a.date, b_at, st_.tokens.size(), b_text);
      } else if (a.date != 0) {
        date = a.date;
      } else if (b.date != 0 && plus) {
        date = b.date;
      }
      emit(plus ? OP_ADD : OP_SUBTRACT, 2, 1, &op);
      a = Type{'N', 8, date};
    }
    return a;
  }
  Type parse_mul() {
    Type a = parse_power();
    while (is_punct(lx_.peek(), "*") || is_punct(lx_.peek(), "/")) {
      Lexeme op = lx_.take();
      Type b = parse_power();
      if (!a.numeric() || !b.numeric()) fail(kSyntax, op.raw);
      emit(op.text == "*" ? OP_MULTIPLY : OP_DIVIDE, 2, 1, &op);
      a = Type{'N', 8};
    }
    return a;
  }
  Type parse_power() {
    Type a = parse_unary();
    if (is_punct(lx_.peek(), "**")) {
      Lexeme op = lx_.take();
      Type b = parse_power();
      if (!a.numeric() || !b.numeric()) fail(kSyntax, op.raw);
      emit(OP_POWER, 2, 1, &op);
      a = Type{'N', 8};
    }
    return a;
  }
  Type parse_unary() {
    if (is_punct(lx_.peek(), "-")) {
      Lexeme op = lx_.take();
      Type a = parse_unary();
      if (!a.numeric()) fail(kSyntax, op.raw);
      emit(OP_MINUS, 1, 1, &op);
      return Type{'N', 8};
    }
    if (is_punct(lx_.peek(), "+")) {
      Lexeme op = lx_.take();
      Type a = parse_unary();
      if (!a.numeric()) fail(kSyntax, op.raw);
      return a;
    }
    return parse_primary();
  }

  Type parse_primary() {
    Lexeme l = lx_.take();
    switch (l.kind) {
      case Lex::Number:
        return constant_number(l.number, &l);
      case Lex::Text:
        return constant_text(l.text, &l);
      case Lex::Punct:
        if (l.text == "(") {
          Type a = parse_or();
          Lexeme close = lx_.take();
          if (!is_punct(close, ")")) fail(kSyntax, close.raw);
          return a;
        }
        fail(kSyntax, l.raw);
      case Lex::End:
        fail(kSyntax, "");
      case Lex::Name:
        break;
    }
    if (is_punct(lx_.peek(), "(")) {
      static const char* const kFunctions[] = {"ABS", "INT", "SQRT", "LOG", "MIN", "MAX", "EDIT"};
      for (const char* f : kFunctions)
        if (l.text == f) return function(l);
    }
    if (keyword(l.text)) fail(kSyntax, l.raw);
    if (l.text.size() > 2 && l.text.compare(0, 2, "D.") == 0) {
      const int32_t n = lookup(l.text.substr(2));
      if (n <= 0 || n > recdes::OWN_FIELDS.get()) fail(kBadField, l.raw);
      return field_operand(n, true);
    }
    const int32_t n = lookup(l.text);
    if (n <= 0) fail(kBadField, l.raw);
    return field_operand(n, false);
  }

  Type function(const Lexeme& name) {
    lx_.take();  // "("
    std::vector<Type> args;
    std::vector<std::string> texts;
    int field_width = 0;  // the display length of a lone field argument
    for (;;) {
      last_text_.clear();
      const size_t before = st_.tokens.size();
      args.push_back(parse_or());
      const bool lone = st_.tokens.size() == before + 1;
      const uint8_t code = lone ? TOKEN_OP.get(st_.tokens.back().data()) : 0;
      texts.push_back(code == OP_CONSTANT ? last_text_ : std::string());
      if (args.size() == 1 && (code == OP_FIELD || code == OP_DB_FIELD))
        field_width = recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(TOKEN_FIELD.get(st_.tokens.back().data()))).get();
      Lexeme sep = lx_.take();
      if (is_punct(sep, ")")) break;
      if (!is_punct(sep, ",")) fail(kSyntax, sep.raw);
    }
    const std::string& f = name.text;
    if (f == "EDIT") {
      if (args.size() == 1) {
        if (args[0].numeric()) {
          // A field's digits fill its display length with leading zeros;
          // any other number gives as many digits as it has.
          const int width = std::clamp(field_width, 0, kEditDigits);
          auto& t = emit(OP_EDIT, 1, 1, &name);
          TOKEN_OPERANDS_LESS_ONE.set(t.data(), 0);
          TOKEN_TYPE.set(t.data(), TYPE_ALPHA);
          TOKEN_LENGTH_LESS_ONE.set(t.data(), uint8_t((width > 0 ? width : kEditDigits) - 1));
          TOKEN_EDIT_WIDTH.set(t.data(), int16_t(width));
          return Type{'A', width > 0 ? width : kEditDigits};
        }
        auto& t = emit(OP_EDIT, 1, 1, &name);
        TOKEN_OPERANDS_LESS_ONE.set(t.data(), 0);
        TOKEN_TYPE.set(t.data(), TYPE_DOUBLE);
        TOKEN_LENGTH_LESS_ONE.set(t.data(), 7);
        return Type{'N', 8};
      }
      if (args.size() != 2 || args[0].numeric() || args[1].numeric() || texts[1].empty()) fail(kSyntax, name.raw);
      const int length = int(std::count_if(texts[1].begin(), texts[1].end(), [](char c) { return c != '$'; }));
      auto& t = emit(OP_EDIT, 2, 1, &name);
      TOKEN_OPERANDS_LESS_ONE.set(t.data(), 1);
      TOKEN_TYPE.set(t.data(), TYPE_ALPHA);
      TOKEN_LENGTH_LESS_ONE.set(t.data(), uint8_t(std::clamp(length, 1, 256) - 1));
      return Type{'A', std::max(length, 1)};
    }
    for (const Type& a : args)
      if (!a.numeric()) fail(kSyntax, name.raw);
    if (f == "MIN" || f == "MAX") {
      if (args.size() < 2) fail(kSyntax, name.raw);
      for (size_t i = 1; i < args.size(); ++i) emit(f == "MIN" ? OP_MIN : OP_MAX, 2, 1, &name);
      return Type{'N', 8};
    }
    if (args.size() != 1) fail(kSyntax, name.raw);
    const uint8_t op = f == "ABS" ? OP_ABS : f == "INT" ? OP_INT : f == "SQRT" ? OP_SQRT : OP_LOG;
    emit(op, 1, 1, &name);
    return Type{'N', 8};
  }

  static constexpr int kEditDigits = 16;

  Lexer& lx_;
  int32_t kind_;
  Statement st_;
  int depth_ = 0;
  int16_t target_type_ = 0;
  int16_t target_length_ = 0;
  std::string last_text_;
};

// ---- Blocks ---------------------------------------------------------------------------------

struct Built {
  uint32_t address = 0;
  int32_t size = 0;
  int16_t segment = 0;
  bool joins_chain = false;
};

void release(std::vector<Built>& blocks) {
  for (Built& b : blocks) {
    int32_t a = int32_t(b.address), size = b.size, rc = 0;
    if (a != 0) YFRECR(&size, &a, &rc);
  }
  blocks.clear();
}

// The block of one compiled statement.
Built build_block(const Statement& s, int32_t kind, int16_t segment) {
  const uint32_t entries = s.has_entry ? 1 : 0;
  const uint32_t tokens_at = OP_HEADER_BYTES + FIELD_ENTRY_BYTES * entries;
  const uint32_t ntok = uint32_t(s.tokens.size());
  uint32_t values_at = tokens_at + TOKEN_BYTES * ntok;
  values_at = (values_at + OP_AREA + 7) / 8 * 8 - OP_AREA;  // doubles on a multiple of 8
  const uint32_t values_bytes = uint32_t(s.values.size());
  uint32_t list_at = (values_at + values_bytes + 1) / 2 * 2;
  const uint32_t list_words = ntok > 0 ? ntok + 1 : 0;
  const uint32_t op_bytes = list_at + 2 * list_words;
  const uint32_t size = OP_AREA + op_bytes;
  if (size > 0xFFF0) fail(kSyntax, "");
  Built b;
  int32_t want = int32_t(size), address = 0, rc = 0;
  YGETCR(&want, &address, &rc);
  if (rc != 0 || address == 0) fail(kNoMemory, "");
  b.address = uint32_t(address);
  b.size = int32_t(size);
  b.segment = segment;
  b.joins_chain = !s.defines_only;
  uint8_t* blk = ia::ptr(b.address, size);
  std::memset(blk, 0, size);
  NEXT_BLOCK.set(blk, 0);
  BLOCK_SIZE.set(blk, uint16_t(size));
  std::memcpy(blk + FILE_NAME, recdes::DESCRIPTION_NAME.ptr(), FILE_NAME_BYTES);
  SEGMENT.set(blk, segment);
  STATEMENT_KIND.set(blk, int16_t(kind));
  BLOCK_KIND.set(blk, kStatementBlock);
  uint8_t* op = blk + OP_AREA;
  const uint32_t value_address = b.address + OP_AREA + values_at;
  VALUE_AREA_ADDRESS.set(op, value_address);
  TARGET_FIELD.set(op, s.target);
  TARGET_TYPE.set(op, s.target_type);
  TARGET_LENGTH.set(op, s.target_length);
  FIRST_TOKEN.set(op, uint16_t(tokens_at));
  TOKEN_COUNT.set(op, uint16_t(ntok));
  VALUE_AREA.set(op, uint16_t(values_at));
  VALUE_AREA_BYTES.set(op, uint16_t(values_bytes));
  uint32_t far = 0;
  IADDR24(&value_address, &far);
  VALUE_AREA_FAR.set(op, far);
  FLAGS.set(op, s.flags);
  FIELD_ENTRIES.set(op, uint16_t(entries));
  if (entries) std::memcpy(op + FIELD_ENTRY_AREA, s.entry, FIELD_ENTRY_BYTES);
  for (uint32_t i = 0; i < ntok; ++i) std::memcpy(op + tokens_at + TOKEN_BYTES * i, s.tokens[i].data(), TOKEN_BYTES);
  if (values_bytes) std::memcpy(op + values_at, s.values.data(), values_bytes);
  if (ntok > 0) {
    // A 0 word, then the offset of every token: read downwards from the
    // last word, the list ends at the 0.
    st<uint16_t>(op, list_at, 0);
    for (uint32_t i = 0; i < ntok; ++i) st<uint16_t>(op, list_at + 2 * (i + 1), uint16_t(tokens_at + TOKEN_BYTES * i));
    OP_LIST_LAST.set(op, uint16_t(list_at + 2 * ntok));
  }
  return b;
}

// The last block of a chain whose links lie at `link` in each block.
uint32_t tail_of(uint32_t first, uint32_t link) {
  uint32_t at = first;
  for (int i = 0; i < kMostBlocks; ++i) {
    const uint32_t next = ld<uint32_t>(ia::ptr(at + link, 4));
    if (next == 0) return at;
    at = next;
  }
  return at;
}

// Links the built blocks: every block at the core chain's tail, the
// statements into the chains of their segments' handle slots.
void link(const std::vector<Built>& blocks, int32_t kind, int32_t segment, uint8_t* map) {
  uint32_t core_tail = bins::CORE_CHAIN.get() == 0 ? 0 : tail_of(bins::CORE_CHAIN.get(), 0);
  for (const Built& b : blocks) {
    if (core_tail == 0)
      bins::CORE_CHAIN.put(b.address);
    else
      st<uint32_t>(ia::ptr(core_tail, 4), 0, b.address);
    core_tail = b.address;
    if (!b.joins_chain) continue;
    Field<Blk::PARMS, int32_t> slot = kind == VALIDATE && segment == 0 ? parms::MAIN_VALIDATE
                                      : segment == 0 && kind != RESTRICTION ? parms::MAIN_COMPUTE
                                                                            : parms::MATCH_HANDLE.at(uint32_t(b.segment));
    const uint32_t head = uint32_t(slot.get());
    if (head == 0) {
      slot.put(int32_t(b.address));
    } else {
      const uint32_t last = tail_of(head, OP_AREA + NEXT_STATEMENT.off);
      st<uint32_t>(ia::ptr(last + OP_AREA + NEXT_STATEMENT.off, 4), 0, b.address);
    }
    if (b.segment > 0) set_map_bit(map, b.segment, true);
  }
}

void report(int32_t number, const std::string& token, int32_t* status) {
  std::string w = token.substr(0, std::min<size_t>(token.size(), currnt::CURRENT_WORD.len - 8));
  uint8_t* out = currnt::CURRENT_WORD.ptr();
  std::memset(out, ' ', currnt::CURRENT_WORD.len);
  std::memcpy(out, w.data(), w.size());
  currnt::WORD_LENGTH.put(int32_t(w.size()));
  currnt::MESSAGE_NUMBER.put(number);
  *status = number;
}

}  // namespace

QN_EXPORT void COMCTM(const int32_t* kind, const int32_t* segment, uint8_t* segment_map, int32_t* status) {
  const int32_t k = (*kind == VALIDATE || *kind == RESTRICTION) ? *kind : COMPUTE;
  const int32_t seg = std::clamp<int32_t>(*segment, 0, 64);
  std::memset(segment_map, 0, parms::SEGMENT_MAP_BYTES);
  *status = 0;
  Source src;
  Lexer lx(src);
  Compiler c(lx, k);
  std::vector<Built> blocks;
  try {
    // The first statement may begin on a later line.
    const bool started_here = !src.at_line_end();
    for (;;) {
      // A restriction is its own text: its tests, separated by ";", are
      // never continued on a procedure line.
      lx.more_lines = k != RESTRICTION;
      lx.same_line = false;
      Statement s = c.statement();
      int16_t chain_segment = 0;
      if (seg > 0 || k == RESTRICTION) chain_segment = int16_t(s.highest_segment > 0 ? s.highest_segment : std::max(seg, 1));
      if (!s.defines_only || s.has_entry) blocks.push_back(build_block(s, k, chain_segment));
      if (k == RESTRICTION) {
        if (lx.peek().kind == Lex::End) break;
        continue;
      }
      // The compiled IF is one statement.
      if (s.is_if) break;
      // Another statement follows when the next word is a name followed by
      // "=" or "/", on this line or the next ones; after a statement that
      // only defines its field and stood on the caller's line (a text the
      // caller put in the line area, whose own line it puts back) only the
      // rest of the line is looked at.
      lx.more_lines = !(s.defines_only && started_here);
      lx.same_line = true;
      const Lexeme next = lx.peek();
      if (next.kind == Lex::End) break;
      const Lexeme after = lx.peek(1);
      if (next.kind == Lex::Name && !keyword(next.text) && (is_punct(after, "=") || is_punct(after, "/"))) continue;
      break;
    }
    lx.more_lines = false;
    // The scan position goes before the word that ended the chain.
    src.leave_at(lx.peek().start);
    link(blocks, k, seg, segment_map);
  } catch (const CompileError& e) {
    release(blocks);
    const int32_t number = e.number == kSyntax ? (k == VALIDATE ? kValidateError : kComputeError) : e.number;
    report(number, e.token, status);
  }
}

void qn::expr::release_core_chain() {
  uint32_t at = bins::CORE_CHAIN.get();
  bins::CORE_CHAIN.put(0);
  for (int i = 0; at != 0 && i < kMostBlocks; ++i) {
    const uint8_t* blk = ia::ptr(at, OP_AREA);
    const uint32_t next = NEXT_BLOCK.get(blk);
    int32_t size = BLOCK_SIZE.get(blk), address = int32_t(at), rc = 0;
    YFRECR(&size, &address, &rc);
    at = next;
  }
}
