// SCOND: the conditions and assignments typed after a SCAN subcommand.
//
//   LAST_NAME EQ SMITH, SALARY FROM 1000 TO 2000      screening
//   LAST_NAME=JONES, SALARY=1500                      assignment
//   A100, JONES, 1500                                 positional values
//
// A condition is a field name, a relation word (EQ when none) and one or
// more values ("OR" adds one, "TO" the end of a FROM range); a value runs
// over blanks up to a comma, AND, OR or TO.  In screening mode each
// condition becomes a 16-bit-word test entry in GTEST (filled by the
// record layer's PACTES), chained by segment in the order typed, and its
// values are packed, converted to the field's stored form, in the value
// area; in assignment mode each value goes to its field's record position
// in the value area.  A condition that hits an error is dropped and the
// scan resumes after the next comma.
//
// Test entries of CO and OM carry their text after the 16 bytes of the
// entry (the length less one, then the characters padded to a word), as
// the record layer's evaluator reads them; the next entry follows that.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/browse_module.h"
#include "qn/dates.h"
#include "qn/dbfile/screen.h"
#include "qn/field_names.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "scan_internal.h"

namespace {

using namespace qn;
using qn::browse::bit;
using qn::browse::set_bit;

constexpr struct {
  const char* word;
  int code;
} kRelations[] = {{"IS", 1},        {"EQ", 1},       {"IS-NOT", 3},   {"NE", 3},       {"IS-LESS-", 6},
                  {"LT", 6},        {"TO", 5},       {"IS-MORE-", 8}, {"GT", 8},       {"EXCEEDS", 8},
                  {"IS-FROM", 7},   {"FROM", 7},     {"GE", 7},       {"LE", 5},       {"CONTAINS", 9},
                  {"OMITS", 10},    {"INCLUDES", 11}, {"EXCLUDES", 12}, {"NOT-FROM", 13}, {"CO", 9},
                  {"OM", 10},       {"IS-SIMIL", 49}, {"SIMILAR", 49}, {"SIMIL", 49},    {"SI", 49}};

constexpr int EQ = 1, EQ_MASK = 2, NE = 3, NE_MASK = 4, GE = 7, CONTAINS = 9, OMITS = 10, NOT_FROM = 13, RANGE = 14;
constexpr int16_t kAlphanumeric = 6;
constexpr int16_t kInteger = 1;
// The conversion item of an integer field that holds a date: the mark and
// the date code.
constexpr uint16_t kDateFormat = 0x8000;
constexpr uint16_t kDateCode = 0x3F;
constexpr uint32_t kTestWords = 1536;  // 192 entries of 8 words
constexpr size_t kLongestToken = 255;
// The text of a CO or OM test follows its length word after the entry.
constexpr uint32_t kTestText = dbfile::TEST_TEXT_LENGTH.off + 2;

enum Class { COMPLETE = 1, EQUALS = 2, BLANKS = 3, END = 4, TOO_LONG = 5, STRAY = 6, OPEN_QUOTE = 7, WORD_BLANKS = 8 };

// The tokenizer: words split at blanks, commas and equals signs; a word
// in single quotes may hold them ('' is a quote inside).
struct Tokens {
  std::string text;
  size_t pos = 0;
  std::string token;
  int cls = END;

  void skip_blanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  // The next non-blank character, 0 at the end.
  char peek() {
    size_t p = pos;
    while (p < text.size() && text[p] == ' ') ++p;
    return p < text.size() ? text[p] : 0;
  }
  std::string peek_word() {
    size_t p = pos;
    while (p < text.size() && text[p] == ' ') ++p;
    size_t e = p;
    while (e < text.size() && text[e] != ' ' && text[e] != ',' && text[e] != '=') ++e;
    std::string w = text.substr(p, e - p);
    for (char& c : w) c = char(std::toupper(static_cast<unsigned char>(c)));
    return w;
  }
  // Moves past the next comma; false when there is none.
  bool past_comma() {
    size_t c = text.find(',', pos);
    if (c == std::string::npos) {
      pos = text.size();
      return false;
    }
    pos = c + 1;
    return true;
  }
  void next() {
    token.clear();
    skip_blanks();
    if (pos >= text.size()) {
      cls = END;
      return;
    }
    bool quoted = false;
    if (text[pos] == '=') {
      ++pos;
      token = "=";
      cls = STRAY;
      return;
    }
    if (text[pos] == ',') {
      ++pos;
      cls = COMPLETE;  // an empty value
      return;
    }
    if (text[pos] == '\'') {
      quoted = true;
      ++pos;
      for (;;) {
        if (pos >= text.size()) {
          cls = OPEN_QUOTE;
          return;
        }
        if (text[pos] == '\'') {
          if (pos + 1 < text.size() && text[pos + 1] == '\'') {
            token += '\'';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        token += text[pos++];
      }
    } else {
      while (pos < text.size() && text[pos] != ' ' && text[pos] != ',' && text[pos] != '=') token += text[pos++];
    }
    if (token.size() > kLongestToken) {
      cls = TOO_LONG;
      return;
    }
    if (pos >= text.size()) {
      cls = COMPLETE;
      return;
    }
    if (text[pos] == ',') {
      ++pos;
      cls = COMPLETE;
      return;
    }
    if (text[pos] == '=') {
      ++pos;
      cls = EQUALS;
      return;
    }
    skip_blanks();
    if (pos >= text.size()) {
      cls = COMPLETE;
      return;
    }
    if (text[pos] == ',') {
      ++pos;
      cls = COMPLETE;
      return;
    }
    cls = quoted ? BLANKS : WORD_BLANKS;
  }
};

bool is_connective(const std::string& w) { return w == "AND" || w == "OR" || w == "TO"; }

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Parser {
  Tokens t;
  uint8_t* segments;
  uint8_t* values;
  uint8_t* fields;
  int32_t* count;
  bool assign, no_tests, engine_messages;
  bool failed = false;
  int32_t field = 1;
  uint32_t fill = 0;
  int32_t next_test = 1;
  bool stop = false;

  void put_word(const std::string& w) {
    const size_t n = std::min<size_t>(w.size(), 120);
    std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
    std::memcpy(currnt::CURRENT_WORD.ptr(), w.data(), n);
    currnt::WORD_LENGTH.put(int32_t(n));
  }

  // Errors 3, 11, 15, 210, 257 through the SCAN error display.
  void error(int32_t n, const std::string& w) {
    failed = true;
    put_word(w);
    currnt::STATUS.put(n);
    const int16_t verb = funcm::VERB_16.get();
    if (!engine_messages && (verb == 10 || verb == 88)) SCANER(&n);
    else ERRMSG(&n);
  }
  // Messages 33057-33062: the text without its identifier.
  void engine(int32_t n, const std::string& w) {
    failed = true;
    put_word(w);
    SCANNP(&n);
  }
  // Drops the condition: the scan resumes after the next comma (or with
  // the next condition when the token ended one).
  void resync() {
    if (t.cls == COMPLETE) return;
    if (!t.past_comma()) stop = true;
  }

  bool known(int32_t f) { return f >= 1 && f <= recdes::FIELD_COUNT.get(); }

  // Reads a value from the current token on; false after an error.
  bool read_value(std::string* v) {
    v->clear();
    for (;;) {
      *v += t.token;
      switch (t.cls) {
        case COMPLETE: case END: return true;
        case EQUALS:
          engine(msgno::ONLY_FIELD_EQUALS_VALUE, t.token);
          if (!t.past_comma()) stop = true;
          return false;
        case TOO_LONG: engine(msgno::CONDITION_TOO_LONG, t.token); stop = true; return false;
        case STRAY: error(257, t.token); resync(); return false;
        case OPEN_QUOTE: engine(msgno::UNBALANCED_QUOTE, t.token); resync(); return false;
        default: {
          const std::string w = t.peek_word();
          if (w.empty() || is_connective(w)) return true;
          // The value goes on over the blanks to the next word.
          size_t p = t.pos;
          size_t back = p;
          while (back > 0 && t.text[back - 1] == ' ') --back;
          *v += t.text.substr(back, p - back);
          t.next();
        }
      }
    }
  }

  // Converts and places one value of field f; false after an error.
  bool store(int32_t f, int* relation, std::string v, int32_t* first_address, int32_t* value_count) {
    const int16_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
    const int32_t display = recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(f)).get();
    const int32_t internal = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
    if (internal <= 0 || internal > 256) {
      error(210, v);
      return false;
    }
    if (display > 0 && int32_t(v.size()) > display) {
      error(15, v);
      v.resize(size_t(display));
    }
    uint8_t converted[256];
    std::memset(converted, type == kAlphanumeric ? ' ' : 0, sizeof converted);
    if (type == kAlphanumeric) {
      if ((*relation == EQ || *relation == NE) && v.find('$') != std::string::npos)
        *relation = *relation == EQ ? EQ_MASK : NE_MASK;
      std::memcpy(converted, v.data(), std::min<size_t>(v.size(), size_t(internal)));
    } else {
      const std::string trimmed = v.substr(0, v.find_last_not_of(' ') + 1);
      int16_t length = int16_t(trimmed.size()), kind = type, rc = 1;
      int16_t decimals = recdes::FIELD_CONVERSION.at(uint32_t(f)).get();
      const int32_t eight = 8;
      if (type == kInteger) decimals = 0;
      const uint16_t item = uint16_t(recdes::FIELD_CONVERSION.at(uint32_t(f)).get());
      if (type == kInteger && (item & kDateFormat) != 0) {
        // A date: the text (a one-character one padded) to its day number.
        std::string d = trimmed.size() == 1 ? trimmed + " " : trimmed;
        int16_t dl = int16_t(d.size()), error = -1;
        const uint8_t code = uint8_t(item & kDateCode), text_kind = kAlphanumeric;
        int32_t day = 0;
        if (!d.empty()) DATINT(&dl, d.data(), &code, &text_kind, &day, &error);
        rc = error == 0 ? 0 : 1;
        if (rc == 0) std::memcpy(converted, &day, 4);
      } else if (trimmed.empty() || type > 4 || type < 1) rc = 1;
      else CHARCV(&length, reinterpret_cast<const uint8_t*>(trimmed.data()), converted, &kind, &rc, &eight, &decimals);
      if (rc != 0) {
        error(210, v);
        return false;
      }
    }
    if (assign) {
      const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
      if (at >= 0) std::memcpy(values + at, converted, size_t(internal));
      ++*value_count;
      return true;
    }
    const bool text_relation = *relation == CONTAINS || *relation == OMITS;
    if (*value_count == 0 && (mem::far(values + fill) & 1)) ++fill;
    if (text_relation) {
      // The typed length less one, then the text.
      std::string tv = v.substr(0, v.find_last_not_of(' ') + 1);
      if (tv.empty()) tv = " ";
      st<int16_t>(values + fill, int16_t(tv.size() - 1));
      if (*value_count == 0) *first_address = int32_t(IADDR(mem::far(values + fill)));
      fill += 2;
      std::memcpy(converted, tv.data(), std::min<size_t>(tv.size(), size_t(internal)));
      last_text = tv.substr(0, size_t(internal));
    } else if (*value_count == 0) {
      *first_address = int32_t(IADDR(mem::far(values + fill)));
    }
    std::memcpy(values + fill, converted, size_t(internal));
    fill += uint32_t(internal);
    ++*value_count;
    return true;
  }

  std::string last_text;

  // Files the finished condition on field f.
  void finish(int32_t f, int relation, int32_t value_count, int32_t first_address) {
    const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
    set_bit(fields, f);
    set_bit(segments, s);
    if (!no_tests && s >= 1 && s <= 64) {
      const bool text_relation = relation == CONTAINS || relation == OMITS;
      const int32_t extra = text_relation ? 1 + int32_t((last_text.size() + 1) / 2) : 0;
      if (uint32_t(next_test + 7 + extra) > kTestWords) {
        engine(msgno::CONDITION_TOO_LONG, std::string());
        stop = true;
        return;
      }
      const int32_t t_no = next_test;
      uint8_t* entry = gtest::TEST_TABLE.ptr() + 2 * uint32_t(t_no - 1);
      const int32_t offset = recdes::FIELD_SOURCE_OFFSET.at(uint32_t(f)).get();
      const int32_t stored = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
      const int32_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
      const int32_t text_length = int32_t(last_text.size());
      int32_t zero = 0;
      const auto& layer = qn::browse::record_layer();
      layer.pactes(entry, &f, &relation, &type, &value_count, &offset, &stored, &text_length, &first_address, &zero);
      if (text_relation) std::memcpy(entry + kTestText, last_text.data(), last_text.size());
      // The chain stays circular while the call runs, its head the newest.
      const int16_t head = gtest::SEGMENT_WORD.at(uint32_t(s)).get();
      if (head == 0) {
        dbfile::TEST_NEXT.set(entry, int16_t(t_no));
      } else {
        uint8_t* h = gtest::TEST_TABLE.ptr() + 2 * uint32_t(head - 1);
        dbfile::TEST_NEXT.set(entry, dbfile::TEST_NEXT.get(h));
        dbfile::TEST_NEXT.set(h, int16_t(t_no));
      }
      gtest::SEGMENT_WORD.at(uint32_t(s)).put(int16_t(t_no));
      next_test = t_no + 8 + extra;
      gtest::NEXT_TEST_ENTRY.put(next_test);
    }
    field = f + 1;
    ++*count;
  }

  // One condition from the current token on.
  void condition() {
    int relation = EQ;
    int32_t f = field;
    std::string value;
    bool open = false;
    switch (t.cls) {
      case COMPLETE:
        if (!known(f)) {
          error(3, t.token);
          resync();
          return;
        }
        value = t.token;
        break;
      case EQUALS: case BLANKS: case WORD_BLANKS: {
        bool equals = t.cls == EQUALS;
        if (!equals && t.peek() == '=') {
          t.pos = t.text.find('=', t.pos) + 1;
          equals = true;
        }
        const std::string name = t.token;
        const int32_t found = qn::browse::field_of(name);
        if (found <= 0 || !known(found)) {
          const std::string w = t.peek_word();
          if (!equals && t.cls == WORD_BLANKS && (w == "AND" || w == "OR") && known(f)) {
            // A word that names no field, followed by AND or OR: a value.
            value = name;
            open = true;
            break;
          }
          error(3, name);
          resync();
          return;
        }
        f = found;
        if (!equals) {
          t.next();
          if (t.cls == END) {
            value.clear();
            break;
          }
          if (t.cls == TOO_LONG) { engine(msgno::CONDITION_TOO_LONG, t.token); stop = true; return; }
          if (t.cls == STRAY) { error(257, t.token); resync(); return; }
          if (t.cls == OPEN_QUOTE) { engine(msgno::UNBALANCED_QUOTE, t.token); resync(); return; }
          const std::string rel = upper(t.token).substr(0, 8);
          int code = 0;
          for (const auto& r : kRelations)
            if (rel == r.word) {
              code = r.code;
              break;
            }
          if (code == 0) {
            error(11, t.token);
            resync();
            return;
          }
          if (no_tests && code != EQ) {
            engine(msgno::ONLY_FIELD_EQUALS_VALUE, t.token);
            resync();
            return;
          }
          if (t.cls != BLANKS && t.cls != WORD_BLANKS) {
            engine(msgno::BLANK_AFTER_RELATION, t.token);
            resync();
            return;
          }
          relation = code;
        }
        t.next();
        if (!read_value(&value)) return;
        open = t.cls == BLANKS || t.cls == WORD_BLANKS;
        break;
      }
      default:
        engine(msgno::CONDITION_BAD_START, t.token);
        return;
    }
    int32_t first_address = 0, value_count = 0;
    last_text.clear();
    for (;;) {
      if (!store(f, &relation, value, &first_address, &value_count)) {
        if (currnt::STATUS.get() != msgno::VALUE_LONGER_THAN_FIELD) {
          resync();
          return;
        }
      }
      if (!open) break;
      if (t.peek() == ',') {
        t.past_comma();
        break;
      }
      t.next();
      if (t.cls == END) break;
      const std::string w = upper(t.token);
      if (t.cls == COMPLETE || t.cls == EQUALS) {
        engine(msgno::AND_OR_TO_EXPECTED, t.token);
        return;
      }
      if (t.cls == TOO_LONG) { engine(msgno::CONDITION_TOO_LONG, t.token); stop = true; return; }
      if (t.cls == STRAY) { error(257, t.token); resync(); return; }
      if (t.cls == OPEN_QUOTE) { engine(msgno::UNBALANCED_QUOTE, t.token); resync(); return; }
      if (w == "AND") break;
      if (w == "OR" || (w == "TO" && (relation == NOT_FROM || relation == RANGE || relation == GE))) {
        if (w == "TO" && relation == GE) relation = RANGE;
        t.next();
        if (!read_value(&value)) return;
        open = t.cls == BLANKS || t.cls == WORD_BLANKS;
        continue;
      }
      engine(msgno::AND_OR_TO_EXPECTED, t.token);
      resync();
      return;
    }
    finish(f, relation, value_count, first_address);
  }
};

}  // namespace

QN_EXPORT int32_t SCOND(const int32_t* length, const uint8_t* text, uint8_t* segments, uint8_t* values,
                        uint8_t* fields, int32_t* count, const int32_t* first_field, const uint8_t* assign,
                        const uint8_t* no_tests, const uint8_t* engine_messages) {
  gtest::NEXT_TEST_ENTRY.put(1);
  const int32_t nsegments = levcm::SEGMENT_COUNT.get();
  if (nsegments <= 0) return 0;
  if (!qn::browse::record_layer().complete()) return -1;
  Parser p;
  const int32_t n = *length & 0xFFFF;
  p.t.text.assign(reinterpret_cast<const char*>(text), size_t(std::max(0, std::min(n, 256))));
  p.segments = segments;
  p.values = values;
  p.fields = fields;
  p.count = count;
  p.assign = *assign != 0;
  p.no_tests = *no_tests != 0;
  p.engine_messages = *engine_messages != 0;
  p.field = *first_field;
  if (!p.no_tests)
    for (int32_t s = 1; s <= nsegments && s <= 64; ++s) gtest::SEGMENT_WORD.at(uint32_t(s)).put(0);
  currnt::STATUS.put(0);
  while (!p.stop) {
    p.t.next();
    if (p.t.cls == END) break;
    if (p.t.cls == TOO_LONG) {
      p.engine(msgno::CONDITION_TOO_LONG, p.t.token);
      break;
    }
    if (p.t.cls == STRAY) {
      p.error(257, p.t.token);
      p.resync();
      continue;
    }
    if (p.t.cls == OPEN_QUOTE) {
      p.engine(msgno::UNBALANCED_QUOTE, p.t.token);
      p.resync();
      continue;
    }
    p.condition();
  }
  if (p.failed) *count = 0;
  if (!p.no_tests) {
    // Each circular chain opens at its oldest entry.
    for (int32_t s = 1; s <= nsegments && s <= 64; ++s) {
      const int16_t head = gtest::SEGMENT_WORD.at(uint32_t(s)).get();
      if (head == 0) continue;
      uint8_t* h = gtest::TEST_TABLE.ptr() + 2 * uint32_t(head - 1);
      gtest::SEGMENT_WORD.at(uint32_t(s)).put(dbfile::TEST_NEXT.get(h));
      dbfile::TEST_NEXT.set(h, 0);
    }
  }
  return p.failed ? -1 : 0;
}
