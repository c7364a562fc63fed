// Shared by the verb support steps: the scanner's current word and line in
// CURRNT, and the calls every step makes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/chain.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/terminal.h"

namespace qn::verb {

inline constexpr size_t kWordArea = 80;

inline std::string word() {
  int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return {};
  if (n > int32_t(kWordArea)) n = kWordArea;
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), static_cast<size_t>(n));
}

inline void set_word(std::string_view w) {
  uint8_t* p = currnt::CURRENT_WORD.ptr();
  std::memset(p, ' ', kWordArea);
  size_t n = w.size() < kWordArea ? w.size() : kWordArea;
  std::memcpy(p, w.data(), n);
  currnt::WORD_LENGTH.put(static_cast<int32_t>(n));
}

// The next word: PCNEXT reads new lines as needed, PCNEXTB only the
// current line.  "" when there is none.
inline std::string next() {
  currnt::WORD_LENGTH.put(0);
  PCNEXT();
  return word();
}
inline std::string next_b() {
  currnt::WORD_LENGTH.put(0);
  PCNEXTB();
  return word();
}

// Puts the current word back in front of the scan position.
inline void put_back() {
  int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return;
  int16_t length = static_cast<int16_t>(n), status = 0;
  UNNEXT(&length, currnt::CURRENT_WORD.ptr(), &status);
}

inline bool failed() { return currnt::ERROR_FLAG.get() != 0; }
inline void fail() { currnt::ERROR_FLAG.put(1); }

// The command line: the text blank-padded over `pad` characters (at least
// the text's own length), scan position and characters left as given.
inline void set_line(std::string_view text, int32_t position, int32_t left, size_t pad = 80) {
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  const size_t room = currnt::COMMAND_LINE.len;
  if (pad > room) pad = room;
  std::memset(line, ' ', pad);
  std::memcpy(line, text.data(), text.size() < room ? text.size() : room);
  currnt::SCAN_POSITION.put(static_cast<int16_t>(position));
  currnt::CHARS_LEFT.put(static_cast<int16_t>(left));
}

inline char* line() { return reinterpret_cast<char*>(currnt::COMMAND_LINE.ptr()); }

inline void chain(const char* name) {
  char routine[8];
  std::memset(routine, ' ', sizeof routine);
  std::memcpy(routine, name, std::strlen(name) < 8 ? std::strlen(name) : 8);
  static const int32_t unused = 0;
  CHAIN(routine, &unused);
}

inline void message(int32_t n) { ERRMSG(&n); }

inline void terminal(std::string_view text) {
  std::string l(text);
  int16_t n = static_cast<int16_t>(l.size()), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(l.c_str()), &status);
}

}  // namespace qn::verb
