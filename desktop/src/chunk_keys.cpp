// The chunk parser's two keyword tables, exported as laid-out data: 24
// bytes a record (qn/chunk.h draws it), little-endian, the word
// NUL-padded.  The first record of each table stands for a line without
// words; the last, of length 0, ends the table.
#include <cstddef>
#include <cstdint>

#include "qn/chunk.h"

namespace {

constexpr KEYWORD key(const char* word, uint16_t alone, uint16_t prefix, uint16_t kind, uint16_t type) {
  KEYWORD k{};
  uint16_t n = 0;
  while (word[n] != '\0' && n < qn::chunk::WORD_BYTES) {
    k.bytes[n] = static_cast<uint8_t>(word[n]);
    ++n;
  }
  const uint16_t fields[5] = {n, alone, prefix, kind, type};
  for (size_t i = 0; i < 5; ++i) {
    k.bytes[14 + 2 * i] = static_cast<uint8_t>(fields[i] & 0xFF);
    k.bytes[15 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
  }
  return k;
}

}  // namespace

//                                     word       alone prefix kind type
QN_EXPORT const KEYWORD INITIAL_KEYS[29] = {
    key(" ", 0, 0, 3, 21),
    key("TABLEF", 0, 0, 1, 2),
    key("TABLEF", 1, 0, 1, 2),
    key("TABLE", 0, 0, 1, 1),
    key("TABLE", 1, 0, 1, 1),
    key("DEFINE", 0, 0, 1, 3),
    key("DEFINE", 1, 0, 1, 3),
    key("MODIFY", 0, 0, 1, 4),
    key("MODIFY", 1, 0, 1, 4),
    key("GRAPH", 0, 0, 1, 5),
    key("GRAPH", 1, 0, 1, 5),
    key("USE", 0, 0, 1, 12),
    key("USE", 1, 0, 1, 12),
    key("LET", 1, 0, 1, 13),
    key("LET", 0, 0, 0, 13),
    key("-WINFORM", 0, 0, 2, 8),
    key("FILEDEF", 0, 0, 0, 9),
    key("JOIN", 1, 0, 1, 10),
    key("JOIN", 0, 0, 0, 10),
    key("FI", 0, 0, 0, 9),
    key("SET", 0, 0, 0, 11),
    key("-*", 0, 1, 0, 19),
    key("-*", 1, 1, 0, 19),
    key("EXEC", 0, 0, 2, 14),
    key("EX", 0, 0, 2, 14),
    key("LINK", 0, 0, 2, 16),
    key("-INCLUDE", 0, 0, 2, 15),
    key("SCRIPT", 0, 0, 2, 22),
    key("", 0, 0, 3, 20),
};

QN_EXPORT const KEYWORD TERMINAL_KEYS[4] = {
    key(" ", 0, 0, 3, 21),
    key("END", 1, 0, 3, 20),
    key("DATA", 1, 0, 3, 20),
    key("", 1, 0, 3, 20),
};
