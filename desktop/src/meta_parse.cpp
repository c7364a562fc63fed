// The master-file reader: a scanner whose value layer turns the text after
// "=" into single value tokens and inserts the record markers, and a
// recursive-descent parser over its tokens that builds the parse tree.
//
// The scanner keeps the state of the value layer: the positional counter
// of a field record (1, 2, 3: the next positional value is the alias,
// format, actual; 4 none), the after-equals and after-comma flags, the
// ACCEPT and DEFINE modes, the open-string flag and whether the file record
// is closed and a segment was seen.  Keywords before "=" come from the one
// keyword table (data/masterkeys.txt), matched exactly in upper case;
// words elsewhere are compared with the grammar's word list.
#include "meta_parse.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "qn/dbfile/keywords.h"
#include "qn/log.h"
#include "qn/message_numbers.h"
#include "qn/meta.h"

namespace qn::meta {
namespace {

// T_KW covers both table keywords before "=" and grammar words elsewhere; before_eq tells them
// apart. T_FILENAME_M and T_SEGMENT_M have no text behind them: the scanner inserts them before a
// keyword. T_COMMA comes out of an ACCEPT value alone; other commas just steer the positional
// counter and the flags.
enum T {
  T_EOF, T_IDENT, T_IDENT1, T_INT, T_FLOAT, T_SQSTR, T_DQSTR, T_COMMA, T_EQUAL, T_SLASH, T_LPAR,
  T_RPAR, T_SEMI, T_KW, T_NOVALUE, T_WIERD, T_OPENSTR, T_ALIASV, T_FORMATV, T_ACTUALV, T_FILENAME_M,
  T_SEGMENT_M, T_DEFINE2, T_LEXERR,
};

// Used by report() for a token of length 0, which has no source text to quote.
const char* terminal_name(T t) {
  switch (t) {
    case T_NOVALUE: return "{no_value}";
    case T_WIERD: return "{wierd}";
    case T_OPENSTR: return "{OpenString}";
    case T_ALIASV: return "{Alias}";
    case T_FORMATV: return "{Format}";
    case T_ACTUALV: return "{Actual}";
    case T_FILENAME_M: return "{FileName}";
    case T_SEGMENT_M: return "{Segment}";
    case T_DEFINE2: return "{Define2}";
    default: return "<token>";
  }
}

// The grammar's words outside "=" (upper case, whole words).
const std::set<std::string_view>& word_list() {
  // The views point at string literals, which live as long as the program. A word followed by "="
  // is not looked up here but in the keyword table, so a name may be in one and not in the other.
  static const std::set<std::string_view> words = {
      "FIELD", "FIELDNAME", "GROUP", "GROUPNAME", "ALIAS", "SYNONYM", "FORMAT", "USAGE", "ACTUAL",
      "DESCRIPTION", "DEFINITION", "LOCATION", "CRFILENAME", "FIELDTYPE", "INDEX", "TITLE", "MESSAGE",
      "HELPMESSAGE", "MISSING", "NA", "ACCEPTS", "ACCEPTABLE", "SEGMENT", "SEGNAME", "DEFINE", "WITH",
      "DBA", "VALUE", "FILE", "FILENAME", "SUFFIX", "PARENT", "ENCRYPT", "ON", "OFF", "OCCURS",
      "SEGCOUNT", "POSITION", "STARTFIELD", "LASTFIELD", "ENDFIELD", "CRKEY", "VKEY", "CRSEGMENT",
      "CRSEGNAME", "SEGTYPE", "S", "U", "SH", "KU", "KM", "KL", "KLU", "DKU", "DKM", "DKL", "DKLU", "I",
      "OR", "TO", "FIND", "AS", "IN", "USER", "ACCESS", "R", "W", "RW", "RESTRICT", "PROGRAM", "SAME",
      "NOPRINT", "NAME", "END"};
  return words;
}

// Reaching the limit already fails: a DEFINE text of 7999 characters passes and one of 8000 does
// not. The blanks that join lines count too.
constexpr size_t kBodyLimit = 8000;

// start and line_start are offsets into the reader's buffer, so report() can cut out the source
// text and work out the column long after the scan has moved on. A T_DQSTR keeps its double quotes
// in text; single quotes are the ones removed.
struct Token {
  T t = T_EOF;
  std::string text;   // the value's text (a quoted string without its quotes)
  std::string kw;     // T_KW: the keyword (a table keyword by its first name)
  bool before_eq = false;
  bool value_place = false;  // right after "=" and followed by ",", "$" or the line end
  size_t start = 0, len = 0;
  int line = 1;
  size_t line_start = 0;
};

// Thrown after the report is written and caught in run(), so no grammar method has to pass a
// failure up. The half-built tree is freed by its unique_ptr on the way.
struct Failed {};

class Reader {
 public:
  explicit Reader(const std::string& text) : buf_(text) {
    // The byte 0x1A is the old DOS end-of-file mark; it and everything after it are cut off before
    // scanning.
    size_t eof = buf_.find('\x1a');
    if (eof != std::string::npos) buf_.resize(eof);
  }

  std::unique_ptr<Node> run() {
    try {
      // The grammar methods expect the current token to be loaded already, so the first one is
      // read here. Each method leaves tok_ on the first token it did not use.
      advance();
      auto root = std::make_unique<Node>(Node{K_MfdSpec, {}, {}});
      fil_spec(*root);
      if (tok_.t != T_EOF) qrn_spec(*root);
      // Whatever the grammar could not place stops it without an error of its own, for example a
      // repeated SUFFIX or an unknown keyword; the leftover token is reported here or in the
      // expect() that meets it.
      if (tok_.t != T_EOF) error();
      return root;
    } catch (const Failed&) {
      return nullptr;
    }
  }

 private:
  // ---- characters ----
  int at(size_t i) const { return i < buf_.size() ? (unsigned char)buf_[i] : -1; }
  // The line feed is left out because it ends values and counts lines. The end value -1 is not a
  // blank either, so loops that skip blanks stop at the end of the buffer.
  static bool blank(int c) { return c == ' ' || c == '\t' || c == '\f' || c == 0 || c == 0xFF || c == '\r'; }
  static bool letter(int c) {
    if (c < 0) return false;
    if (c > 127) return _PARNANSI(c) == 'A';
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  static bool digit(int c) {
    if (c < 0) return false;
    if (c > 127) return _PARNANSI(c) == '1';
    return c >= '0' && c <= '9';
  }
  // "." and "|" continue a name but cannot start one, so a format such as D12.2 is a single
  // T_IDENT and not a word followed by a number.
  static bool ident_char(int c) { return letter(c) || digit(c) || c == '.' || c == '|'; }

  // The next character that is not a blank from i (-1 at the end).
  int next_nb(size_t i) const {
    while (blank(at(i))) ++i;
    return at(i);
  }
  static bool value_stop(int c) { return c == ',' || c == '$' || c == '\n' || c < 0; }

  // Skips a run enclosed by 0x0E and 0x0F from i (after the 0x0E); the
  // index after it, or npos when no 0x0F closes it on the line (then the
  // 0x0E is an ordinary character).
  size_t shift_run(size_t i) const {
    while (i < buf_.size() && buf_[i] != '\x0f' && buf_[i] != '\n') ++i;
    return i < buf_.size() && buf_[i] == '\x0f' ? i + 1 : std::string::npos;
  }
  // Continues an identifier from i; the index after it.
  size_t ident_end(size_t i) const {
    // The bytes inside a 0x0E run are passed over untested, so a comma or "=" byte within it does
    // not end the name. An unclosed 0x0E ends the name just before it.
    for (;;) {
      int d = at(i);
      if (d == 0x0e) {
        size_t j = shift_run(i + 1);
        if (j == std::string::npos) return i;
        i = j;
      } else if (ident_char(d)) {
        ++i;
      } else {
        return i;
      }
    }
  }

  // A raw value from i: to the next "," on the line, else the next "$",
  // else the line end; trailing blanks removed.  p_ is left at its end.
  std::string raw_from(size_t i) {
    // A comma wins over a "$" that stands before it: "A$B, C" gives "A$B", while "A $ note" with
    // no comma gives "A". The end character itself is not consumed, because scan() still has to
    // act on it.
    size_t eol = buf_.find('\n', i);
    if (eol == std::string::npos) eol = buf_.size();
    size_t end = buf_.find(',', i);
    if (end == std::string::npos || end > eol) {
      end = buf_.find('$', i);
      if (end == std::string::npos || end > eol) end = eol;
    }
    p_ = end;
    size_t e = end;
    while (e > i && blank(at(e - 1))) --e;
    return buf_.substr(i, e - i);
  }

  // ---- lexical layer ----
  // Scans one lexical token at p_ into tok (a word, number or string).
  bool lex_word(Token& tok, bool& fatal) {
    // On success p_ moves past the token. On failure the caller either takes the text again as a
    // raw value from tok.start or gives up, so the p_ left behind matters little.
    size_t i = p_;
    int c = at(i);
    fatal = false;
    if (letter(c) || (c == 0x0e && shift_run(i + 1) != std::string::npos)) {
      i = ident_end(i);
      tok.t = T_IDENT;
    } else if (digit(c) || (c == '.' && digit(at(i + 1)))) {
      while (digit(at(i))) ++i;
      // Digits that run into a letter make a name: "12AB" and also "1E5" are T_IDENT1. An exponent
      // is read as part of a number after a decimal point alone, as in "1.5E3", and without a
      // sign.
      if (letter(at(i)) || (at(i) == 0x0e && shift_run(i + 1) != std::string::npos)) {
        i = ident_end(i);
        tok.t = T_IDENT1;
      } else if (at(i) == '.') {
        ++i;
        while (digit(at(i))) ++i;
        if ((at(i) == 'E' || at(i) == 'e') && digit(at(i + 1))) {
          ++i;
          while (digit(at(i))) ++i;
        }
        tok.t = T_FLOAT;
      } else {
        tok.t = T_INT;
      }
    } else if (c == '\'' || c == '"') {
      // A doubled quote is not treated as an escape: the string ends at the next matching quote.
      // After "=", word() then sees that more text follows and takes the whole value raw.
      ++i;
      while (true) {
        int d = at(i);
        if (d < 0 || d == '\n') {
          // An unclosed single quote ends the whole parse, but an unclosed double quote may still
          // be accepted as raw text by word() when it is a field's value.
          fatal = c == '\'';
          tok.t = T_LEXERR;
          p_ = i;
          tok.len = i - tok.start;
          return false;
        }
        if (d == 0x0e && shift_run(i + 1) != std::string::npos) {
          i = shift_run(i + 1);
          continue;
        }
        ++i;
        if (d == c) break;
      }
      tok.t = c == '\'' ? T_SQSTR : T_DQSTR;
    } else {
      tok.t = T_LEXERR;
      p_ = i + 1;
      tok.len = 1;
      return false;
    }
    p_ = i;
    tok.len = i - tok.start;
    tok.text = buf_.substr(tok.start, tok.len);
    if (tok.t == T_SQSTR) tok.text = tok.text.substr(1, tok.text.size() - 2);
    return true;
  }

  // ---- value layer ----
  void advance() { tok_ = scan(); }

  // The line is taken when the token is made, so a DEFINE text that spans lines is reported at the
  // line where it starts.
  Token make(T t, size_t start) {
    Token k;
    k.t = t;
    k.start = start;
    k.line = line_;
    k.line_start = line_start_;
    return k;
  }

  // Returns the next token, passing over blanks, remarks and commas that carry no meaning for the
  // grammar. The order matters: a pending DEFINE text comes first, because "$", commas and line
  // ends inside it must not be read as syntax.
  Token scan() {
    for (;;) {
      if (define_) {
        define_ = false;
        return body();
      }
      while (blank(at(p_))) ++p_;
      int c = at(p_);
      // A remark stops before its line feed, so the line end is still seen: "ALIAS= $ note" yields
      // T_NOVALUE at the end of the line.
      if (c == '$' || (c == '-' && at(p_ + 1) == '*')) {
        while (at(p_) >= 0 && at(p_) != '\n') ++p_;
        continue;
      }
      Token tok = make(T_EOF, p_);
      if (c < 0) return tok;
      if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
        // after_comma_ is left alone here, so a positional value may stand on the line after its
        // comma.
        if (after_eq_) {
          after_eq_ = false;
          tok.t = T_NOVALUE;
          return tok;
        }
        continue;
      }
      if (c == ',') {
        ++p_;
        tok.len = 1;
        // A second comma in a row skips a position: in "FIELDNAME=EMP,,A8,$" the first comma sets
        // after_comma_, the second moves the counter from 1 to 2, and A8 becomes the format. A
        // comma followed by "$" ends the positional values.
        if (counter_ >= 1 && counter_ <= 3) {
          if (next_nb(p_) == '$') counter_ = 0;
          else if (after_comma_) ++counter_;
        }
        after_comma_ = true;
        if (after_eq_) {
          after_eq_ = false;
          accept_ = false;
          tok.t = T_NOVALUE;
          return tok;
        }
        // Inside an ACCEPT the comma is passed on so that the grammar can see where the list ends.
        // Clearing the mode now means the next word is scanned by the ordinary rules.
        if (accept_) {
          accept_ = false;
          tok.t = T_COMMA;
          return tok;
        }
        continue;
      }
      if (c == '=') {
        ++p_;
        tok.len = 1;
        after_eq_ = true;
        after_comma_ = false;
        tok.t = T_EQUAL;
        return tok;
      }
      if (c == '(' || c == ')' || c == '/' || c == ';') {
        // A field's value may begin with one of these characters: "TITLE=(net)," is taken raw as
        // "(net)". An ACCEPT is left out because its parentheses enclose a list.
        if (after_eq_ && in_field_ && !accept_ && !value_stop(next_nb(p_ + 1))) return raw_token(tok);
        ++p_;
        tok.len = 1;
        tok.t = c == '(' ? T_LPAR : c == ')' ? T_RPAR : c == '/' ? T_SLASH : T_SEMI;
        tok.text = std::string(1, char(c));
        clear_value_flags();
        return tok;
      }
      return word(tok);
    }
  }

  void clear_value_flags() {
    open_str_ = false;
    after_eq_ = false;
    after_comma_ = false;
  }

  // A raw value from the token's start: a quoted string, an open string
  // or a {wierd}.
  Token raw_token(Token tok) {
    // The scan restarts at the token's start, so whatever lex_word() had consumed is included.
    // This is how 'it''s' becomes one T_SQSTR with the text it''s, the inner quotes kept as
    // written. The open-string flag must be read before the flags are cleared.
    std::string raw = raw_from(tok.start);
    tok.len = p_ - tok.start;
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
      tok.t = T_SQSTR;
      tok.text = raw.substr(1, raw.size() - 2);
    } else {
      tok.t = open_str_ ? T_OPENSTR : T_WIERD;
      tok.text = raw;
    }
    clear_value_flags();
    return tok;
  }

  // Classifies a word by its surroundings, in a fixed order: ACCEPT values, raw values after "=",
  // keywords, positional values, then plain tokens. An earlier case hides the later ones, so
  // moving one changes how values are read.
  Token word(Token tok) {
    bool fatal = false;
    bool ok = lex_word(tok, fatal);
    if (fatal) {
      // An unclosed single quote ends the parse; the report shows the text
      // from the quote to the next comma.
      size_t comma = buf_.find_first_of(",\n", tok.start);
      tok.len = (comma == std::string::npos ? buf_.size() : comma) - tok.start;
      report(tok);
      throw Failed{};
    }
    if (accept_) {
      // Values of an ACCEPT are separated by blanks; one that runs on into
      // other characters is taken to the next blank, "," or "$".
      int n = at(p_);
      // "-5" cannot be lexed and "A8/B" is cut at the slash, so both are read again as one
      // T_WIERD. The loop takes at least one character, since blanks, commas and "$" were handled
      // before word() was called.
      if (!ok || !(blank(n) || n == '(' || n == ')' || value_stop(n))) {
        size_t i = tok.start;
        while (at(i) >= 0 && !blank(at(i)) && !value_stop(at(i))) ++i;
        p_ = i;
        tok.t = T_WIERD;
        tok.len = i - tok.start;
        tok.text = buf_.substr(tok.start, tok.len);
        clear_value_flags();
        return tok;
      }
      if (tok.t == T_IDENT && word_list().count(tok.text)) {
        tok.t = T_KW;
        tok.kw = tok.text;
      }
      clear_value_flags();
      return tok;
    }
    if (!ok) {
      // Text that cannot be lexed is tolerated just as a field's value, for example "TITLE=*net";
      // anywhere else, segment attributes included, it is a syntax error.
      if (after_eq_ && in_field_) return raw_token(tok);
      report(tok);
      throw Failed{};
    }
    int next = next_nb(p_);
    // More text after the first word means the value is longer than one token: in "TITLE=Net pay,"
    // the word Net is followed by "p", so the value becomes "Net pay".
    if (after_eq_ && !value_stop(next)) return raw_token(tok);
    tok.value_place = after_eq_ && value_stop(next);
    if (tok.t == T_IDENT) {
      if (next == '=') {
        // Synonyms are replaced by the row's first name, so the grammar and keyword() test a
        // single spelling. A word the table does not know stays a T_IDENT.
        if (const dbfile::KeywordRow* row = dbfile::find_keyword(tok.text)) {
          tok.t = T_KW;
          tok.kw = row->first();
          tok.before_eq = true;
        }
      } else if (word_list().count(tok.text)) {
        tok.t = T_KW;
        tok.kw = tok.text;
      }
    }
    // The positional rule: a value after a comma in a field record takes
    // the next position.
    if (counter_ >= 1 && counter_ <= 3 && !after_eq_ && after_comma_ && next != '=') {
      Token pos = tok;
      // The value is taken again up to the comma, so a position may hold blanks or several words.
      // The keyword is cleared because a grammar word in this place is just a value.
      std::string raw = raw_from(tok.start);
      if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') raw = raw.substr(1, raw.size() - 2);
      pos.text = raw;
      pos.kw.clear();
      pos.before_eq = false;
      pos.len = p_ - tok.start;
      pos.t = counter_ == 1 ? T_ALIASV : counter_ == 2 ? T_FORMATV : T_ACTUALV;
      ++counter_;
      clear_value_flags();
      return pos;
    }
    if (tok.t == T_KW) return keyword(tok);
    clear_value_flags();
    return tok;
  }

  // The keyword actions.
  Token keyword(Token tok) {
    after_eq_ = false;
    after_comma_ = false;
    const std::string& k = tok.kw;
    if (!tok.before_eq) {
      open_str_ = false;
      // With no segment open, the marker comes first and DEFINE is scanned again afterwards. On
      // the second pass define_ makes the next scan() return the whole text as one token.
      if (k == "DEFINE") {
        if (!segment_) return marker(tok, T_SEGMENT_M, segment_);
        define_ = true;
        counter_ = 0;
        in_field_ = false;
      }
      return tok;
    }
    open_str_ = false;
    // The first field of a master without SEGNAME yields three tokens from one keyword:
    // T_FILENAME_M, T_SEGMENT_M, then the keyword itself. Each marker sets its flag, so the rescan
    // gets one step further each time.
    if (k == "FIELDNAME" || k == "GROUPNAME") {
      if (!file_closed_) return marker(tok, T_FILENAME_M, file_closed_);
      if (!segment_) return marker(tok, T_SEGMENT_M, segment_);
      counter_ = 1;
      in_field_ = true;
    } else if (k == "SEGNAME") {
      if (!file_closed_) return marker(tok, T_FILENAME_M, file_closed_);
      segment_ = true;
      counter_ = 0;
      in_field_ = false;
    } else if (k == "ALIAS") {
      // The counter moves on just when the named value is the one due next. After
      // "FIELDNAME=EMP,ALIAS=E1," a bare A8 is the format, but after "FIELDNAME=EMP,FORMAT=A8," a
      // bare value is still the alias.
      if (counter_ == 1) counter_ = 2;
    } else if (k == "FORMAT") {
      if (counter_ == 2) counter_ = 3;
    } else if (k == "ACTUAL") {
      if (counter_ == 3) counter_ = 4;
    } else if (k == "TITLE" || k == "DESCRIPTION" || k == "LOCATION" || k == "CRFILENAME" ||
               k == "HELPMESSAGE") {
      // A raw value then becomes T_OPENSTR instead of T_WIERD; the class C_VALID accepts the first
      // and refuses the second. Setting the counter to 4 ends the positional values of the field.
      open_str_ = true;
      counter_ = 4;
    } else if (k == "FIELDTYPE" || k == "MISSING" || k == "RESERVED" || k == "AUTHCODE" || k == "LIMIT") {
      counter_ = 4;
    } else if (k == "ACCEPTS") {
      accept_ = true;
      counter_ = 4;
    }
    return tok;
  }

  // Produces a record marker and scans the keyword again after it.
  Token marker(Token tok, T t, bool& flag) {
    // The flag must be set before the rescan, or the same marker would be produced without end.
    // Line numbers need no rewinding because a word does not cross a line. The length 0 makes
    // report() show the marker's name.
    flag = true;
    p_ = tok.start;
    tok.t = t;
    tok.len = 0;
    tok.text.clear();
    return tok;
  }

  // A DEFINE text: from here to the first ";", over any number of lines,
  // leading blanks of each line dropped and each line end one blank.
  Token body() {
    Token tok = make(T_DEFINE2, p_);
    std::string text;
    bool first = true;
    for (;;) {
      while (blank(at(p_))) ++p_;
      size_t eol = buf_.find('\n', p_);
      if (eol == std::string::npos) eol = buf_.size();
      size_t semi = buf_.find(';', p_);
      if (semi != std::string::npos && semi < eol) {
        text += buf_.substr(p_, semi - p_);
        // The ";" is left in place, so it comes out as the next token and def_spec() steps over
        // it.
        p_ = semi;
        break;
      }
      size_t e = eol;
      while (e > p_ && blank(at(e - 1))) --e;
      // "DEFINE" alone on its line adds nothing, while an empty line further down adds one blank.
      // "A/I4 = B +" followed by "C;" becomes "A/I4 = B + C".
      if (!(first && e == p_)) text += buf_.substr(p_, e - p_) + " ";
      first = false;
      if (text.size() >= kBodyLimit) break;
      // The end of the buffer also ends the text, without an error and with no ";" to follow.
      if (eol >= buf_.size()) {
        p_ = eol;
        break;
      }
      p_ = eol + 1;
      ++line_;
      line_start_ = p_;
    }
    if (text.size() >= kBodyLimit) {
      if (!quiet_)
        log::writef("QWMETA: (QRN%03d) DEFINE OR VALUE TEXT OF 8000 CHARACTERS OR MORE: LINE %d",
                    int(msgno::MASTER_BODY_TOO_LONG), tok.line);
      throw Failed{};
    }
    tok.text = text;
    tok.len = p_ - tok.start;
    return tok;
  }

  // ---- error report ----
  void report(const Token& tok) {
    if (quiet_) return;
    std::string shown;
    size_t len = tok.len;
    std::string text = buf_.substr(tok.start, len);
    if (tok.t == T_EOF) shown = " <eof> ";
    else if (len == 0) shown = std::string(" ") + terminal_name(tok.t) + " ";
    else if ((unsigned char)text[0] == '\n') shown = " <eol> ";
    else if ((unsigned char)text[0] < 32 || (unsigned char)text[0] == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " #%02x ", (unsigned char)text[0]);
      shown = hex;
    } else {
      shown = ">" + text + "<";
    }
    if (len >= 30) shown.clear();
    log::writef("QWMETA: (QRN%d) SYNTAX ERROR IN MASTER AT LINE %d: %s", int(msgno::MASTER_SYNTAX_ERROR),
                tok.line, shown.c_str());
    // The column counts from 1. A token of 3 characters at offset 4 gives "----vvv", printed above
    // the source line so that the v's point down at it. The pointer line is dropped when it would
    // run past the part of the source that is shown.
    size_t col = tok.start - tok.line_start + 1;
    if (col + len < 90) log::writef("QWMETA: %s%s", std::string(col - 1, '-').c_str(), std::string(len, 'v').c_str());
    size_t eol = buf_.find('\n', tok.line_start);
    std::string src = buf_.substr(tok.line_start, (eol == std::string::npos ? buf_.size() : eol) - tok.line_start);
    if (src.size() > 89) src.resize(89);
    log::writef("QWMETA: %s", src.c_str());
  }

  [[noreturn]] void error() {
    report(tok_);
    throw Failed{};
  }

  // ---- grammar ----
  bool is_kw(const char* k, bool before_eq) const {
    // With before_eq true, k must be the table's first name for the keyword; with false, it is the
    // word as written in the text.
    return tok_.t == T_KW && tok_.before_eq == before_eq && tok_.kw == k;
  }
  void expect(T t) {
    if (tok_.t != t) error();
    advance();
  }
  void expect_eq() { expect(T_EQUAL); }

  // A value token of one of the value classes; a keyword in a value place
  // (right after "=" and before ",", "$" or the line end) is a name.
  enum Class { C_ANY, C_VALID, C_PROGRAM, C_FORMAT, C_OCCURS, C_FIELD, C_FILE, C_SEG, C_FSP };
  bool accepts(Class c) const {
    T t = tok_.t;
    // Names may coincide with grammar words: in "ALIAS=TITLE," the token is T_KW, but it is judged
    // here as a plain name.
    if (t == T_KW && tok_.value_place) t = T_IDENT;
    switch (c) {
      case C_ANY: return t == T_SQSTR || t == T_DQSTR;
      case C_VALID: return t == T_SQSTR || t == T_DQSTR || t == T_IDENT || t == T_NOVALUE || t == T_OPENSTR;
      case C_PROGRAM: return t == T_IDENT || t == T_IDENT1 || t == T_NOVALUE;
      case C_FORMAT: return t == T_IDENT || t == T_NOVALUE || t == T_WIERD;
      case C_OCCURS: return t == T_IDENT || t == T_INT || t == T_NOVALUE || t == T_WIERD;
      case C_FIELD:
        return t == T_SQSTR || t == T_DQSTR || t == T_IDENT || t == T_IDENT1 || t == T_INT || t == T_NOVALUE ||
               t == T_WIERD;
      case C_FILE: return t == T_IDENT || t == T_IDENT1 || t == T_INT || t == T_NOVALUE || t == T_WIERD;
      case C_SEG:
        return t == T_SQSTR || t == T_DQSTR || t == T_IDENT || t == T_INT || t == T_NOVALUE || t == T_WIERD;
      case C_FSP: return t == T_IDENT || t == T_IDENT1 || t == T_NOVALUE || t == T_SQSTR;
    }
    return false;
  }
  std::string value_text() const { return tok_.t == T_NOVALUE ? std::string() : tok_.text; }
  // "=" and a value of class c, added as a node of kind k.
  Node* attr(Node& parent, int k, Class c) {
    // Called with tok_ on the keyword. The node is added before the last advance(), which
    // overwrites tok_. "ALIAS=" with no value still adds a node, with empty text, so it can be
    // told from an alias that was not given. The parent owns the returned node.
    advance();
    expect_eq();
    if (!accepts(c)) error();
    Node* n = parent.add(k, value_text());
    advance();
    return n;
  }
  void on_off(Node& parent, int k) {
    advance();
    expect_eq();
    if (tok_.t == T_NOVALUE) parent.add(k);
    else if (tok_.t == T_KW && (tok_.kw == "ON" || tok_.kw == "OFF")) parent.add(k, tok_.kw);
    else error();
    advance();
  }

  // The name and the suffix may come in either order, each at most once. The marker required at
  // the end is made by the first SEGNAME, FIELDNAME or GROUPNAME, so an empty text or a file
  // record alone fails.
  void fil_spec(Node& root) {
    Node* fil = root.add(K_FilSpec);
    bool name = false, suffix = false;
    for (;;) {
      if (!name && is_kw("FILENAME", true)) {
        name = true;
        attr(*fil, K_FileName, C_FILE);
      } else if (!suffix && (is_kw("SUFFIX", true) || is_kw("FILE", false))) {
        suffix = true;
        if (tok_.t == T_KW && tok_.kw == "FILE") {
          advance();
          if (!is_kw("SUFFIX", true)) error();
        }
        attr(*fil, K_SuffName, C_FSP);
      } else {
        break;
      }
    }
    expect(T_FILENAME_M);
  }

  void qrn_spec(Node& root) {
    Node* qrn = root.add(K_QrnSpec);
    while (is_kw("SEGNAME", true) || tok_.t == T_SEGMENT_M) lvl_spec(*qrn);
    if (is_kw("END", false)) end_card(*qrn);
    if (qrn->children.empty()) error();
  }

  void end_card(Node& qrn) {
    qrn.add(K_End, "END");
    advance();
  }

  void lvl_spec(Node& qrn) {
    Node* lvl = qrn.add(K_LvlSpec);
    Node* seg = lvl->add(K_SegSpec);
    // Fields that come before a SEGNAME form a level whose K_SegSpec has no children; there is no
    // K_SegName to look for.
    if (tok_.t == T_SEGMENT_M) {
      advance();
    } else {
      attr(*seg, K_SegName, C_SEG);
      // The attributes come in any order and repeats are not refused: each adds its own node, and
      // Node::find returns the first.
      for (;;) {
        if (is_kw("PARENT", true)) attr(*seg, K_Parent, C_SEG);
        else if (is_kw("LOCATION", true)) attr(*seg, K_Location, C_FILE);
        else if (is_kw("ENCRYPT", true)) on_off(*seg, K_Encrypt);
        else if (is_kw("OCCURS", true)) attr(*seg, K_Occurs, C_OCCURS);
        else if (is_kw("POSITION", true)) attr(*seg, K_Position, C_FIELD);
        else if (is_kw("LASTFIELD", true)) attr(*seg, K_LastField, C_FIELD);
        else if (is_kw("CRFILENAME", true)) attr(*seg, K_Crfile, C_FILE);
        else if (is_kw("CRKEY", true)) attr(*seg, K_Crkey, C_FIELD);
        else if (is_kw("CRSEGNAME", true)) attr(*seg, K_Crseg, C_SEG);
        else if (is_kw("SEGTYPE", true)) seg_type(*seg);
        else break;
      }
    }
    Node* blok = nullptr;
    for (;;) {
      bool field = is_kw("FIELDNAME", true), group = is_kw("GROUPNAME", true), def = is_kw("DEFINE", false);
      if (!field && !group && !def) break;
      // The block is created with its first field, so a segment without fields has no K_FldBlok
      // child.
      if (!blok) blok = lvl->add(K_FldBlok);
      if (def) def_spec(*blok);
      else fld_spec(*blok, group);
    }
  }

  void seg_type(Node& seg) {
    advance();
    expect_eq();
    // The order must match K_stS to K_stDKLU in the header, because the kind is computed from the
    // index: "KU" is at 3, and K_stS + 3 is K_stKU.
    static const char* const types[] = {"S", "U", "SH", "KU", "KM", "KL", "KLU", "DKU", "DKM", "DKL", "DKLU"};
    int kind = -1;
    if (tok_.t == T_KW) {
      for (int i = 0; i < 11; ++i)
        if (tok_.kw == types[i]) kind = K_stS + i;
      // Any other name, such as "S1", becomes K_stAny and keeps its text. A number or a quoted
      // string leaves kind at -1 and is an error.
      if (kind < 0 && tok_.value_place) kind = K_stAny;
    } else if (tok_.t == T_IDENT) {
      kind = K_stAny;
    } else if (tok_.t == T_NOVALUE) {
      kind = K_stBlank;
    } else if (tok_.t == T_WIERD) {
      kind = K_stWierd;
    }
    if (kind < 0) error();
    seg.add(kind, value_text());
    advance();
  }

  void fld_spec(Node& blok, bool group) {
    Node* f = blok.add(group ? K_GrpSpec : K_FldSpec);
    attr(*f, K_Field, C_FIELD);
    for (;;) {
      // Positional values produce the same node kinds as the named attributes, so the tree does
      // not show which way a value was written.
      if (tok_.t == T_ALIASV) f->add(K_Alias, tok_.text), advance();
      else if (tok_.t == T_FORMATV) f->add(K_Format, tok_.text), advance();
      else if (tok_.t == T_ACTUALV) f->add(K_Actual, tok_.text), advance();
      else if (is_kw("ALIAS", true)) attr(*f, K_Alias, C_FIELD);
      else if (is_kw("FORMAT", true)) attr(*f, K_Format, C_FORMAT);
      else if (is_kw("ACTUAL", true)) attr(*f, K_Actual, C_FORMAT);
      else if (is_kw("FIELDTYPE", true)) {
        advance();
        expect_eq();
        if (tok_.t == T_NOVALUE) f->add(K_Index);
        else if (tok_.t == T_KW && tok_.kw == "I") f->add(K_Index, "I");
        else error();
        advance();
      } else if (is_kw("TITLE", true)) attr(*f, K_Title, C_VALID);
      else if (is_kw("RESERVED", true) || is_kw("AUTHCODE", true) || is_kw("LIMIT", true)) dropped();
      else if (group) break;
      else if (is_kw("DESCRIPTION", true)) attr(*f, K_Desc, C_VALID);
      else if (is_kw("HELPMESSAGE", true)) attr(*f, K_Help, C_VALID);
      else if (is_kw("MISSING", true)) on_off(*f, K_Missing);
      else if (is_kw("LOCATION", true)) attr(*f, K_Location, C_FILE);
      else if (is_kw("ACCEPTS", true)) accept(*f);
      else break;
    }
  }

  // RESERVED, AUTHCODE and LIMIT: a value read and not kept.
  void dropped() {
    advance();
    expect_eq();
    if (!accepts(C_FIELD) && tok_.t != T_OPENSTR && tok_.t != T_FLOAT) error();
    advance();
  }

  bool accept_value_token() const {
    T t = tok_.t;
    if (t == T_KW)
      return tok_.kw == "OR" || tok_.kw == "TO" || tok_.kw == "IN" || tok_.kw == "AS" || tok_.kw == "FIND";
    return t == T_IDENT || t == T_IDENT1 || t == T_INT || t == T_SQSTR || t == T_DQSTR || t == T_FLOAT ||
           t == T_WIERD;
  }
  void accept_value(Node& parent) {
    if (!accept_value_token()) error();
    int k = K_AcceptIdn;
    switch (tok_.t) {
      case T_INT: k = K_AcceptInt; break;
      case T_SQSTR:
      case T_DQSTR: k = K_AcceptStr; break;
      case T_FLOAT: k = K_AcceptFlt; break;
      case T_WIERD: k = K_AcceptWrd; break;
      default: break;
    }
    parent.add(k, tok_.text);
    advance();
  }
  bool is_word(const char* w) const { return tok_.t == T_KW && !tok_.before_eq && tok_.kw == w; }

  void accept(Node& f) {
    Node* a = f.add(K_Accept);
    advance();
    expect_eq();
    if (tok_.t == T_NOVALUE) {
      a->add(K_AcceptEmpty);
      advance();
    } else if (is_word("FIND")) {
      Node* find = a->add(K_AcceptFind);
      advance();
      expect(T_LPAR);
      if (!accepts(C_FIELD) && !accept_value_token()) error();
      find->add(K_SrcFld, tok_.text);
      advance();
      if (is_word("AS")) {
        advance();
        if (!accepts(C_FIELD) && !accept_value_token()) error();
        find->add(K_TrgFld, tok_.text);
        advance();
      }
      if (!is_word("IN")) error();
      advance();
      if (!accepts(C_FILE) && !accept_value_token()) error();
      find->add(K_TrgFile, tok_.text);
      advance();
      expect(T_RPAR);
    } else {
      bool paren = tok_.t == T_LPAR;
      if (paren) advance();
      // The first value is read before it is known whether a range or a list follows, so it waits
      // in a temporary node and its children are then moved to the right one. "1 TO 9" gives a
      // K_AcceptRange with two K_AcceptInt children.
      Node list{K_AcceptList, {}, {}};
      accept_value(list);
      if (!paren && is_word("TO")) {
        advance();
        Node* range = a->add(K_AcceptRange);
        range->children = std::move(list.children);
        accept_value(*range);
      } else {
        Node* l = a->add(K_AcceptList);
        l->children = std::move(list.children);
        // OR is optional: "A B" and "A OR B" give the same children. TO is excluded because it
        // makes a range just after a single first value outside parentheses.
        for (;;) {
          if (is_word("OR")) {
            advance();
            accept_value(*l);
          } else if (accept_value_token() && !is_word("TO")) {
            accept_value(*l);
          } else {
            break;
          }
        }
        if (paren) expect(T_RPAR);
      }
    }
    if (tok_.t == T_COMMA) advance();
    // A closing comma has already cleared the mode in scan(); this covers a list that ended in
    // another way.
    accept_ = false;
  }

  void def_spec(Node& blok) {
    Node* d = blok.add(K_DefSpec);
    advance();
    // The scanner set define_ when it returned the DEFINE word, so the advance() above reads the
    // whole text as one token.
    if (tok_.t != T_DEFINE2) error();
    d->add(K_DefTxt, tok_.text);
    advance();
    if (tok_.t == T_SEMI) advance();
    for (;;) {
      if (is_kw("DESCRIPTION", true)) attr(*d, K_Desc, C_VALID);
      else if (is_kw("TITLE", true)) attr(*d, K_Title, C_VALID);
      else break;
    }
  }

  // Token offsets, p_ and line_start_ all index this copy, which must not change once scanning has
  // begun.
  std::string buf_;
  size_t p_ = 0;
  int line_ = 1;
  size_t line_start_ = 0;
  // The one token of lookahead. The scanner has already read it, so a change to the scanner's
  // state affects the token after it at the earliest.
  Token tok_;
  int counter_ = 0;
  bool after_eq_ = false, after_comma_ = false, accept_ = false, define_ = false, open_str_ = false;
  // segment_ and file_closed_ go from false to true once and stay so; in_field_ follows the
  // current record. A Reader therefore serves for one text.
  bool segment_ = false, file_closed_ = false, in_field_ = false;

 public:
  bool quiet_ = false;  // no reports in the log
};

}  // namespace

std::unique_ptr<Node> parse_text(const std::string& text, bool quiet) {
  Reader reader(text);
  // Must be set before run(), which may report an error on the first token.
  reader.quiet_ = quiet;
  return reader.run();
}

}  // namespace qn::meta
