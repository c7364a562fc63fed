// The command scanner: words of the command line, new lines when the line
// is used up, quoting, the END/RUN/QUIT lines and the function-key lines.
#include <algorithm>
#include <cstring>

#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/letcm.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "scanner/scanner_internal.h"

namespace qn::scan {
namespace {

constexpr int kBlockBytes = static_cast<int>(block_size(Blk::CURRNT));
constexpr int kLineStart = static_cast<int>(currnt::LINE_START);
// A word that keeps turning into LET words (a text that names itself)
// ends after this many substitutions as a line that is too long.
constexpr int kMaxSubstitutions = 64;

// The line just read is a function-key line ("!" digit, any character,
// blank).
bool function_key_line = false;

bool scheduler_event_waits() {
  return schdcm::WAITING_FOR_INPUT.get() == 1 && schdcm::EVENT_PENDING.get() != 0;
}

const char kEndWords[6][9] = {"END     ", "RUN     ", "QUIT    ", "'END'   ", "'RUN'   ", "'QUIT'  "};

}  // namespace

Cursor Cursor::load() {
  Cursor c;
  c.pos = std::clamp<int>(currnt::SCAN_POSITION.get(), -kLineStart, kLineCapacity);
  c.left = std::clamp<int>(currnt::CHARS_LEFT.get(), -kLineCapacity, kLineCapacity - c.pos);
  return c;
}

void Cursor::save() const {
  currnt::SCAN_POSITION_32.put(pos);
  currnt::CHARS_LEFT_32.put(left);
}

uint8_t Cursor::at(int i) {
  int abs = kLineStart + i;
  if (abs < 0 || abs >= kBlockBytes) return ' ';
  return *block_ptr(Blk::CURRNT, static_cast<uint32_t>(abs), 1);
}

void Cursor::skip_blanks() {
  while (left > 0 && at(pos) == ' ') {
    ++pos;
    --left;
  }
}

uint8_t* line() { return currnt::LINE_AREA.ptr(); }

void blank_line(int from, int to) {
  from = std::clamp(from, 0, kLineCapacity);
  to = std::clamp(to, from, kLineCapacity);
  if (to > from) std::memset(line() + from, ' ', static_cast<size_t>(to - from));
}

Word take_word(Cursor& c) {
  Word w;
  int start = c.pos;
  int end = c.pos + c.left;  // one past the last character
  int consumed;
  if (Cursor::at(start) == '\'') {
    w.single_quoted = true;
    w.delimiter = '\'';
    int close = start + 1;
    while (close < end && Cursor::at(close) != '\'') ++close;
    int last = close;
    if (close >= end) {
      // No closing quote: the word runs to the line's last non-blank.
      while (last > start + 1 && Cursor::at(last - 1) == ' ') --last;
      consumed = end - start;
    } else {
      consumed = close + 1 - start;
    }
    for (int i = start + 1; i < last; ++i) w.text.push_back(static_cast<char>(Cursor::at(i)));
  } else {
    w.double_quoted = Cursor::at(start) == '"';
    if (w.double_quoted) w.delimiter = '"';
    int stop = start;
    while (stop < end && Cursor::at(stop) != ' ') ++stop;
    for (int i = start; i < stop; ++i) w.text.push_back(static_cast<char>(Cursor::at(i)));
    consumed = stop - start;
  }
  if (static_cast<int>(w.text.size()) > kMaxWord) {
    w.text.resize(kMaxWord);
    w.cut = true;
  }
  c.pos += consumed;
  c.left -= consumed;
  return w;
}

void deliver(const std::string& w, int32_t* length, uint8_t* out) {
  if (length) *length = static_cast<int32_t>(w.size());
  if (out) {
    std::memcpy(out, w.data(), w.size());
    std::memset(out + w.size(), ' ', 8);
  }
}

int32_t endr(const uint8_t* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i >= length) return 0;
  // Every end word begins with one of these: any other line (every data
  // record but the last) is answered before its word is made.
  const uint8_t first = text[i];
  if (first != 'E' && first != 'R' && first != 'Q' && first != '\'') return 0;
  char word[8];
  for (int k = 0; k < 8; ++k) word[k] = i + k < length ? static_cast<char>(text[i + k]) : ' ';
  for (int e = 0; e < 6; ++e)
    if (std::memcmp(word, kEndWords[e], 8) == 0) return e + 1;
  return 0;
}

bool read_terminal_line() {
  int16_t n = 0;
  int16_t status = 0;
  blank_line(0, static_cast<int>(currnt::COMMAND_LINE.len));
  TERMIN(&n, line(), &status);
  if (wenvir::STOP.get() != 0 || scheduler_event_waits()) return false;
  n = std::clamp<int16_t>(n, 0, term::kLineLength);
  blank_line(n, n + 22);
  const uint8_t* l = line();
  function_key_line = l[0] == '!' && l[1] >= '1' && l[1] <= '9' && l[3] == ' ';
  Cursor c;
  c.pos = 0;
  c.left = std::max<int>(n, term::kLineLength);
  c.save();
  return status == 0;
}

namespace {

// NEXT's new-line step: a pending line of a multi-line text, or a new line from
// the terminal input.  False when no line came.
bool new_line() {
  if (letcm::LINES_PENDING.get() != 0) {
    int16_t n = 0, status = 0;
    LETGET(&n, line(), &status);
    if (n > 0) {
      function_key_line = false;
      Cursor c;
      c.pos = 0;
      c.left = n;
      c.save();
      return true;
    }
  }
  blank_line(0, static_cast<int>(currnt::COMMAND_LINE.len));
  currnt::CHARS_LEFT_32.put(0);
  if (scheduler_event_waits()) return false;
  return read_terminal_line();
}

// The extent of the line for ENDR and the echo: up to its last non-blank.
int line_extent() {
  const uint8_t* l = line();
  int n = kLineCapacity;
  while (n > 0 && l[n - 1] == ' ') --n;
  return n;
}

void echo_function_key_line() {
  const uint8_t* l = line();
  if (std::memcmp(l, "!1  ", 4) == 0 || std::memcmp(l, "!2  ", 4) == 0 || std::memcmp(l, "!10 ", 4) == 0) return;
  int n = std::max(line_extent(), 1);
  uint8_t text[kLineCapacity + 1];
  text[0] = ' ';  // carriage control
  text[1] = ' ';  // the line's first character, shown as a blank
  std::memcpy(text + 2, l + 1, static_cast<size_t>(n - 1));
  int16_t len = static_cast<int16_t>(n + 1), status = 0;
  TERMOT(&len, text, &status);
}

// A word made LET words too many times over.
void substitution_loop(const Word& w) { too_long(w.text); }

enum class Took { Word, Substituted, Failed };

// Takes the word at the cursor.  A LET word is replaced in the line by its
// value (kind 1 for NEXT, 2 for NEXTB): Substituted, or Failed when the
// value cannot be put in or the substitutions run away.
Took take_or_substitute(Cursor& c, int kind, int& substitutions, Word& w) {
  w = take_word(c);
  c.save();
  int32_t entry = let_entry(w);
  if (entry < 0) return Took::Word;
  if (++substitutions > kMaxSubstitutions) {
    substitution_loop(w);
    return Took::Failed;
  }
  return let_substitute(entry, kind) ? Took::Substituted : Took::Failed;
}

}  // namespace

void next_word(int32_t* length, uint8_t* out) {
  enum Step { CONTINUE_LINE, NEW_LINE, SCAN } step = CONTINUE_LINE;
  bool continued = false;
  int substitutions = 0;
  for (;;) {
    if (step == CONTINUE_LINE) {
      Cursor c = Cursor::load();
      continued = c.left > 0;
      step = continued ? SCAN : NEW_LINE;
    }
    if (step == NEW_LINE) {
      continued = false;
      if (!new_line()) {
        deliver("", length, out);
        return;
      }
    }
    Cursor c = Cursor::load();
    c.skip_blanks();
    if (c.left <= 0) {
      c.left = 0;
      c.save();
      step = NEW_LINE;
      continue;
    }
    Word w;
    const Took took = take_or_substitute(c, 1, substitutions, w);
    if (took == Took::Failed) {
      deliver("", length, out);
      return;
    }
    if (took == Took::Substituted) {
      if (function_key_line && line()[0] == '.') line()[0] = ' ';
      step = Cursor::load().left > 0 ? SCAN : NEW_LINE;
      continue;
    }
    deliver(w.text, length, out);
    currnt::DELIMITER.put(w.delimiter);
    if (continued) return;
    if (function_key_line) echo_function_key_line();
    if (w.text == "?F" && funcm::VERB.get() != 0) {
      QFILE();
      step = CONTINUE_LINE;
      continue;
    }
    int32_t status = endr(line(), line_extent());
    currnt::LINE_STATUS.put(status);
    if (status != 0 && length) *length = 0;
    return;
  }
}

void next_word_of_line(int32_t* length, uint8_t* out) {
  int substitutions = 0;
  for (;;) {
    Cursor c = Cursor::load();
    c.skip_blanks();
    if (c.left <= 0) {
      c.left = 0;
      c.save();
      deliver("", length, out);
      return;
    }
    Word w;
    const Took took = take_or_substitute(c, 2, substitutions, w);
    if (took == Took::Failed) {
      deliver("", length, out);
      return;
    }
    if (took == Took::Substituted) continue;
    deliver(w.text, length, out);
    currnt::DELIMITER.put(w.delimiter);
    return;
  }
}

namespace {

// The word just read into the current word (CURRNT 0 and 8).
void store_current_word(int32_t length, const uint8_t* word) {
  currnt::WORD_LENGTH.put(length);
  std::memcpy(currnt::WORD_AREA.ptr(), word, static_cast<size_t>(length) + 8);
}

int32_t token_result() {
  uint8_t* area = currnt::WORD_AREA.ptr();
  int32_t length = currnt::WORD_LENGTH.get();
  if (currnt::LINE_STATUS.get() != 0) {
    int n = 0;
    while (n < kMaxWord && area[n] != ' ') ++n;
    area[n] = 0;
    return 3;
  }
  length = std::clamp<int32_t>(length, 0, kMaxWord);
  area[length] = 0;
  return length;
}

}  // namespace

}  // namespace qn::scan

using namespace qn;
using namespace qn::scan;

QN_EXPORT void NEXT(int32_t* length, uint8_t* word) { next_word(length, word); }

QN_EXPORT void NEXTB(int32_t* length, uint8_t* word) { next_word_of_line(length, word); }

QN_EXPORT void PCNEXT() {
  uint8_t word[kMaxWord + 8];
  int32_t length = 0;
  next_word(&length, word);
  store_current_word(length, word);
}

QN_EXPORT void PCNEXTB() {
  uint8_t word[kMaxWord + 8];
  int32_t length = 0;
  next_word_of_line(&length, word);
  store_current_word(length, word);
}

QN_EXPORT int32_t _GET_NEXT_TOKEN() {
  PCNEXT();
  return token_result();
}

QN_EXPORT int32_t _GET_NEXTB_TOKEN() {
  PCNEXTB();
  return token_result();
}

QN_EXPORT void UNNEXT(const int16_t* length, const uint8_t* word, int16_t* status) {
  int n = length ? std::clamp<int>(*length, 0, kMaxWord) : 0;
  if (status) *status = 0;
  if (word == nullptr) n = 0;
  Cursor c = Cursor::load();
  if (c.left < 0) c.left = 0;
  int back = c.pos - (n + 1);
  if (back > 0) {
    uint8_t* l = line();
    l[back] = ' ';
    if (n > 0) std::memcpy(l + back + 1, word, static_cast<size_t>(n));
    c.pos = back;
    c.left += n + 1;
    c.save();
    return;
  }
  std::string rest;
  for (int i = 0; i < c.left; ++i) rest.push_back(static_cast<char>(Cursor::at(c.pos + i)));
  std::string joined(reinterpret_cast<const char*>(word), static_cast<size_t>(n));
  if (c.pos == 0) joined.push_back(' ');
  joined += rest;
  if (static_cast<int>(joined.size()) >= kLineCapacity) {
    if (status) *status = 1;
    return;
  }
  std::memcpy(line(), joined.data(), joined.size());
  blank_line(static_cast<int>(joined.size()), kLineCapacity);
  c.pos = 0;
  c.left = static_cast<int>(joined.size());
  c.save();
}

QN_EXPORT void ENDR(int16_t* status, const int16_t* length, const uint8_t* text) {
  int32_t r = endr(text, length ? *length : 0);
  if (status) *status = static_cast<int16_t>(r);
}
