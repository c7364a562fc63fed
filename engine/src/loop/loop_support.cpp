// Helpers of the command loop over the scanner's state and the calls that
// every verb makes, and the report of an absent routine.
#include <cstdio>
#include <cstring>

#include "loop/loop_imports.h"
#include "loop/loop_internal.h"
#include "qn/chain.h"
#include "qn/messages.h"
#include "scanner/command_line.h"

namespace qn::loop {

namespace {
constexpr uint32_t kWordArea = 80;
constexpr uint32_t kLineBytes = 140;
}  // namespace

// A negative length gives an empty view and one above 80 is cut to 80. The view points into the
// CURRNT word area, so copy it before the next word is read or set.
std::string_view word_view() {
  int32_t n = word_length();
  if (n < 0) n = 0;
  if (n > int32_t(kWordArea)) n = kWordArea;
  return {word(), static_cast<size_t>(n)};
}

bool word_is(std::string_view text) { return word_view() == text; }

// Ignores the word's length, so a blank in the text marks the word's end: "QNM " over 4 characters
// matches QNM but not QNMX.
bool word_starts(const char* text, size_t n) { return std::memcmp(word(), text, n) == 0; }

bool word_abbreviates(std::string_view text) {
  std::string_view w = word_view();
  return !w.empty() && w.size() <= text.size() && text.substr(0, w.size()) == w;
}

// The area is blanked before the copy, so the text must not be a view of the current word itself.
void set_word(std::string_view text) {
  uint8_t* w = currnt::CURRENT_WORD.ptr();
  std::memset(w, ' ', kWordArea);
  size_t n = text.size() < kWordArea ? text.size() : kWordArea;
  std::memcpy(w, text.data(), n);
  currnt::WORD_LENGTH.put(static_cast<int32_t>(n));
}

int32_t next_word() {
  // Cleared first so that the previous word's length cannot pass for a new word.
  currnt::WORD_LENGTH.put(0);
  PCNEXT();
  return word_length();
}

int32_t next_word_b() {
  currnt::WORD_LENGTH.put(0);
  PCNEXTB();
  return word_length();
}

void put_back() {
  int32_t n = word_length();
  if (n <= 0) return;
  int16_t length = static_cast<int16_t>(n), status = 0;
  UNNEXT(&length, reinterpret_cast<const uint8_t*>(word()), &status);
}

// Position and count are stored unchecked: source_step passes 26 characters with 27 left, which
// takes in one padding blank.
void set_line(std::string_view text, int32_t position, int32_t left) {
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  std::memset(line, ' ', kLineBytes);
  std::memcpy(line, text.data(), text.size() < kLineBytes ? text.size() : kLineBytes);
  currnt::SCAN_POSITION.put(static_cast<int16_t>(position));
  currnt::CHARS_LEFT.put(static_cast<int16_t>(left));
}

std::string rest_of_line() { return scan::rest_of_line(); }

std::string verb_word(int32_t n) {
  if (n < 1 || n > int32_t(funcm::VERB_COUNT)) return "????????";
  return std::string(reinterpret_cast<const char*>(funcm::verb_word(uint32_t(n)).ptr()), funcm::VERB_WORD_BYTES);
}

// One static value serves every chain call, so a change made through the reference lasts into the
// next.
int32_t& chain_parameter() {
  static int32_t parameter = 0;
  return parameter;
}

void chain(const char* name) {
  // Blank-padded with no NUL: "MODCTL" becomes six letters and two blanks.
  char routine[8];
  std::memset(routine, ' ', sizeof routine);
  std::memcpy(routine, name, std::strlen(name) < 8 ? std::strlen(name) : 8);
  CHAIN(routine, &chain_parameter());
}

void message(int32_t n) { ERRMSG(&n); }

void repair(int32_t n) { REPAIR(&n); }

void terminal(std::string_view text) {
  int16_t n = static_cast<int16_t>(text.size()), status = 0;
  // A view need not end in a NUL, so the copy supplies one.
  std::string line(text);
  TERMOT(&n, reinterpret_cast<const uint8_t*>(line.c_str()), &status);
}

void release_work_areas() { BASFRE(); }

}  // namespace qn::loop
