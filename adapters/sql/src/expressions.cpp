// The SQL text of computed fields: each generated item whose tree goes into
// the SQL is written as one parenthesised expression and kept as a compact
// statement buffer.  Constants of a computed field are written as literals
// (every quote doubled): they come from the compiled request, not from a
// place in the engine record that a host variable could name.
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/message_ranges.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/sql/context.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/stmt_buffer.h"
#include "report.h"

namespace qn::sql::cd {
// Walks the expression trees of a request's items and writes them as SQL text. _CDGEN picks the
// SUBSTR dialect, then for each pending item empties the shared statement buffer, lets Writer
// append the tree to it recursively, and stores a compact copy in the item. Within Writer, write()
// handles leaves, infix operators and function calls and passes masks to edit(), which calls back
// into write() for the source field. Constants go through CDLITFMT by way of a temporary request
// block.
uint8_t* find_item(uint32_t ctx, int32_t number);
farptr alloc_zero(uint32_t n);
void release(farptr fp);
}  // namespace qn::sql::cd

using namespace qn;
using namespace qn::sql::cd;
namespace env = qn::sql::env;
using qn::sql::stmt::append;

QN_EXPORT void NTGPHY(const int32_t* row, char* word);

namespace {

// The request's file block: the interface row of its SUFFIX at 300.
constexpr uint32_t kFileBlockRow = 300;
constexpr At<int32_t> FB_ROW{kFileBlockRow};

// Indexed by operator code, so positions must not shift. Entry 34 is empty because write() takes
// the not-equal sign from the environment.
const char* kOpNames[52] = {
    "",     "f1",   "f2",  "f3",   "f4",        "f5",     "f6",      "f7",   "const", "EXISTS",
    "op10", "dateconv", "+", "-",  "*",         "/",      "-",       "**",   "LOG",   "SQRT",
    "INT",  "ABS",  "noop", "MDY", "YMD",       "DMY",    "DAYS SINCE", "MIN", "MAX", "EDIT",
    "USERFUN", "||", "||", "=",    "",          "<",      ">",       "<=",   ">=",    "LIKE",
    "LIKE", "AND",  "OR",  "NOT",  "IF",        "END",    "END",     "END",  "DECODE", "FRL CALC",
    "RELOCATE", "LIKE"};

// Operator 16 is left out although its name is also "-": it is written in function form, as
// (-(x)).
bool infix(int op) { return (op >= 12 && op <= 15) || op == 17 || (op >= 31 && op <= 42) || op == 51; }

// envb is null when the context has no environment block; each use tests for that and falls back
// to a default.
struct Writer {
  uint32_t ctx;
  uint32_t buf;
  uint8_t* envb;
  bool odbc_substr = false;
  bool sybase_substr = false;

  uint8_t* node(farptr n) { return n ? mem::ptr(n, kNodeBytes) : nullptr; }
  uint8_t* token(uint8_t* nd) { return ND_TOKEN.get(nd) ? mem::ptr(ND_TOKEN.get(nd), kTokenBytes) : nullptr; }

  std::string number(uint32_t v) { return std::to_string(v); }

  std::string constant_text(uint8_t* nd, uint8_t* tk, uint8_t like_bits) {
    uint32_t len = TK_LENGTH_LESS_1.get(tk) + 1u;
    farptr at = mem::add(ND_VALUES.get(nd), TK_VALUE_OFFSET.get(tk));
    uint32_t type = TK_TYPE.get(tk);
    // An integer constant with a date code is formatted as a date, and the code then travels in
    // the decimals field.
    if (type == 1 && TK_DATE_CODE.get(tk)) type = 11;
    farptr req = alloc_zero(kLitReqBytes);
    if (req == 0) return {};
    uint8_t* r = mem::at(req, kLitReqBytes);
    LR_VALUE.set(r, at);
    LR_LENGTH.set(r, len);
    LR_TYPE.set(r, type);
    LR_DECIMALS.set(r, type == 11 ? TK_DATE_CODE.get(tk) : 0);
    uint8_t a = 0x01;
    if (envb) {
      uint8_t ds = env::DATE_STYLE.get(envb);
      a = env::DECIMAL_POINT.get(envb) & 0x01;
      if (ds & 0x02) a |= 0x20;
      if (ds & 0x01) a |= 0x80;
      if (ds & 0x10) a |= 0x10;
    }
    LR_STYLE_A.set(r, a);
    LR_STYLE_B.set(r, like_bits);
    CDLITFMT(req);
    // The text must be copied out before the request block that holds it is released.
    std::string s(reinterpret_cast<char*>(r + LR_TEXT), LR_RESULT_LENGTH.get(r));
    release(req);
    return s;
  }

  bool constant_has_wildcards(uint8_t* nd) {
    uint8_t* tk = token(nd);
    // Whatever cannot be read as a constant counts as having wildcards, so the caller keeps LIKE.
    if (!tk || TK_OP.get(tk) != 8) return true;
    uint32_t len = TK_LENGTH_LESS_1.get(tk) + 1u;
    uint8_t* v = mem::ptr(mem::add(ND_VALUES.get(nd), TK_VALUE_OFFSET.get(tk)), len);
    if (!v) return true;
    for (uint32_t k = 0; k < len; ++k)
      if (v[k] == '%' || v[k] == '_') return true;
    return false;
  }

  void write(farptr n, uint8_t like_bits = 0) {
    uint8_t* nd = node(n);
    uint8_t* tk = nd ? token(nd) : nullptr;
    // A node or token that cannot be resolved writes nothing.
    if (!tk) return;
    int op = TK_OP.get(tk);
    // Under this switch a field or constant used as a date operand is wrapped as DAYS(x).
    bool days = envb && (env::TRANSLATOR_SWITCHES.get(envb) & env::TR_DATE6) &&
                (ND_AGGREGATE.get(nd) & AG_DATE_OPERAND);
    if (op >= 1 && op <= 8) {
      if (days) append(buf, "DAYS(");
      if (op == 8) {
        std::string lit = constant_text(nd, tk, like_bits);
        append(buf, lit.data(), static_cast<uint32_t>(lit.size()));
      } else {
        _CDGFLD(ctx, buf, TK_FIELD.get(tk), 0, 0);
      }
      if (days) append(buf, ")");
      return;
    }
    std::vector<farptr> kids;
    // The operands are the first child and its chain of siblings, in order.
    for (farptr c = ND_CHILD.get(nd); c; c = node(c) ? ND_SIBLING.get(node(c)) : 0) kids.push_back(c);
    if (op == 29) {
      edit(kids);
      return;
    }
    if (infix(op)) {
      std::string name = op < 52 ? kOpNames[op] : "";
      if (op == 34) {
        static const char* kNe[3] = {"^=", "!=", "<>"};
        uint16_t f = envb ? env::NOT_EQUAL_FORM.get(envb) : 0;
        // A form number beyond the three known ones falls back to the first.
        name = kNe[f < 3 ? f : 0];
      }
      if ((op == 31 || op == 32) && envb && (env::TRANSLATOR_SWITCHES.get(envb) & env::TR_BARS_6A))
        name = "\x6A\x6A";
      // Without % or _ in the pattern an equality test does the same job: 'ABC' gives (F = 'ABC'),
      // while 'AB%' keeps LIKE.
      if (op == 51 && kids.size() == 2 && !constant_has_wildcards(node(kids[1]))) name = "=";
      append(buf, "(");
      for (size_t k = 0; k < kids.size(); ++k) {
        if (k) {
          append(buf, " ");
          append(buf, name.c_str());
          append(buf, " ");
        }
        // Operator 32 differs from 31 by trimming its left operand: (TRIM(A) || B).
        bool trim = op == 32 && k == 0;
        if (trim) append(buf, "TRIM(");
        // The pattern of operators 39 and 40 is their second operand, and the bit tells the
        // literal formatter so.
        write(kids[k], (op == 39 || op == 40) && k == 1 ? 0x20 : 0);
        if (trim) append(buf, ")");
      }
      append(buf, ")");
      return;
    }
    // Function form has two pairs of parentheses, such as (ABS(x)), hence the double close at the
    // end.
    append(buf, "(");
    append(buf, op < 52 ? kOpNames[op] : "");
    append(buf, "(");
    for (size_t k = 0; k < kids.size(); ++k) {
      if (k) append(buf, ",");
      write(kids[k]);
    }
    append(buf, "))");
  }

  // EDIT of a field with a mask: "9" takes a source character, "$" skips
  // one, anything else is a literal character.
  void edit(const std::vector<farptr>& kids) {
    append(buf, "(");
    if (kids.size() < 2) {
      append(buf, ")");
      return;
    }
    uint8_t* mnode = node(kids[1]);
    uint8_t* mtk = mnode ? token(mnode) : nullptr;
    std::string mask;
    if (mtk) {
      uint32_t len = TK_LENGTH_LESS_1.get(mtk) + 1u;
      if (uint8_t* v = mem::ptr(mem::add(ND_VALUES.get(mnode), TK_VALUE_OFFSET.get(mtk)), len))
        mask.assign(reinterpret_cast<char*>(v), len);
    }
    const char* opener = odbc_substr ? "{fn SUBSTRING(" : sybase_substr ? "SUBSTRING(" : "SUBSTR(";
    const char* closer = odbc_substr ? ")}" : ")";
    // Runs of mask characters become pieces joined by ||. Mask 99-99 on field F gives (SUBSTR(F,
    // 1, 2) || '-' || SUBSTR(F, 3, 2)).
    enum { start, substring, literal } state = start;
    // p is the next source character, counted from 1, and q is the last one taken by the open
    // substring.
    uint32_t p = 1, q = 0;
    bool pieces = false;
    // The length is unknown until the run of 9s ends, so the text stops before it; close_sub adds
    // q - p + 1 and moves p past the run.
    auto open_sub = [&] {
      append(buf, opener);
      write(kids[0]);
      append(buf, ", ");
      append(buf, number(p).c_str());
      append(buf, ", ");
      q = p;
      state = substring;
    };
    auto close_sub = [&] {
      append(buf, number(q - p + 1).c_str());
      append(buf, closer);
      p = q + 1;
    };
    // One extra round after the last character closes a substring or quote that is still open.
    for (size_t k = 0; k <= mask.size(); ++k) {
      if (k == mask.size()) {
        if (state == substring) close_sub();
        else if (state == literal) append(buf, "'");
        break;
      }
      char ch = mask[k];
      if (ch == '9') {
        if (state == start) {
          // After a "$" the state is start again, so pieces is what tells whether a joining || is
          // needed.
          if (pieces) append(buf, " || ");
          pieces = true;
          open_sub();
        } else if (state == substring) {
          ++q;
        } else {
          append(buf, "' || ");
          open_sub();
        }
      } else if (ch == '$') {
        if (state == substring) close_sub();
        else if (state == literal) append(buf, "'");
        // This must follow close_sub, which resets p: mask 9$9 takes character 1, skips 2 and goes
        // on at 3.
        ++p;
        state = start;
      } else {
        if (state == start) {
          if (pieces) append(buf, " || ");
          pieces = true;
          append(buf, "'");
        } else if (state == substring) {
          close_sub();
          append(buf, " || '");
        }
        if (ch == '\'') append(buf, "''");
        else append(buf, &ch, 1);
        state = literal;
      }
    }
    append(buf, ")");
  }
};

}  // namespace

// Returns 0 when done or when there are no items, and -1 when storage runs out; items finished
// before that keep their new text.
QN_EXPORT int32_t _CDGEN(uint32_t ctx, uint32_t buf, int32_t literals) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr || CTX_ITEMS.get(cx) == 0) return 0;
  Writer w{ctx, buf, CTX_ENV.get(cx) ? mem::ptr(CTX_ENV.get(cx), env::kBlockBytes) : nullptr};
  // The SUBSTR dialect of the interface row's physical module (the file
  // block's word at 300): "{fn SUBSTRING(" for ODBC, SUBSTR( for every
  // other but SYBSET's "SUBSTRING(".
  w.odbc_substr = false;
  if (uint8_t* fb = CTX_FILE_BLOCK.get(cx) ? mem::ptr(CTX_FILE_BLOCK.get(cx), kFileBlockRow + 4) : nullptr) {
    const int32_t row = FB_ROW.get(fb);
    char phys[9] = {};
    NTGPHY(&row, phys);
    w.odbc_substr = std::memcmp(phys, "ODBC    ", 8) == 0;
    w.sybase_substr = std::memcmp(phys, "SYBSET  ", 8) == 0;
  }
  // The item list has no count; an item number of 0 ends it.
  for (uint32_t k = 0;; ++k) {
    uint8_t* it = mem::ptr(CTX_ITEMS.get(cx) + k * kItemBytes, kItemBytes);
    if (it == nullptr || IT_NUMBER.get(it) == 0) break;
    if (IT_STATE.get(it) != 1 || !IT_TREE.get(it)) continue;
    _QSSTMINI(buf);
    append(buf, "(");
    w.write(IT_TREE.get(it));
    append(buf, ")");
    farptr copy = _QSSTMCMP(buf);
    if (copy == 0) {
      qn::sql::report(qn::sql::kInterfaceSql, 1, qn::adapt::sql_message(msgno::SET_NO_STORAGE));
      return -1;
    }
    // The old text is released after the new copy exists, so a failed copy leaves the item's
    // previous text in place.
    release(IT_TEXT.get(it));
    IT_TEXT.set(it, copy);
  }
  return 0;
}
