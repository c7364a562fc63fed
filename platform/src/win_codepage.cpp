// Code pages 437 and 1252 and the conversions between them.
#include <array>

#include "qn/codepage.h"

namespace qn::cp {
namespace {

// Code page 437, bytes 0x80-0xFF.
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Pictures of the control range on a PC text screen.
constexpr char16_t kOemLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Code page 1252, bytes 0x80-0x9F (0 where the code page has no
// character).
constexpr char16_t kAnsi80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Closest plain forms of characters one of the two code pages lacks.
struct Fold {
  char16_t u;
  // Plain ASCII, so the same byte is valid in both code pages and one table serves both
  // directions.
  char to;
};
constexpr Fold kFolds[] = {
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'}, {0x00CA, 'E'},
    {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D0, 'D'},
    {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D7, 'x'}, {0x00D8, 'O'},
    {0x00D9, 'U'}, {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DD, 'Y'}, {0x00E3, 'a'}, {0x00F0, 'd'},
    {0x00F5, 'o'}, {0x00F8, 'o'}, {0x00FD, 'y'}, {0x00A6, '|'}, {0x00A9, 'c'}, {0x00AE, 'r'},
    {0x00AD, '-'}, {0x00B3, '3'}, {0x00B9, '1'}, {0x00B4, '\''}, {0x00B8, ','}, {0x00A8, '"'},
    {0x00AF, '-'}, {0x0160, 'S'}, {0x0161, 's'}, {0x0152, 'O'}, {0x0153, 'o'}, {0x017D, 'Z'},
    {0x017E, 'z'}, {0x0178, 'Y'}, {0x201A, ','}, {0x201E, '"'}, {0x2026, '.'}, {0x2020, '+'},
    {0x2021, '+'}, {0x02C6, '^'}, {0x2030, '%'}, {0x2039, '<'}, {0x203A, '>'}, {0x2018, '\''},
    {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x2013, '-'}, {0x2014, '-'}, {0x02DC, '~'},
    {0x2122, 'T'}, {0x2022, '*'},
    // Only in code page 437.
    {0x03B1, 'a'}, {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'}, {0x03C4, 't'},
    {0x03A6, 'F'}, {0x0398, 'T'}, {0x03A9, 'O'}, {0x03B4, 'd'}, {0x221E, '8'}, {0x03C6, 'f'},
    {0x03B5, 'e'}, {0x2229, 'n'}, {0x2261, '='}, {0x2265, '>'}, {0x2264, '<'}, {0x2320, '|'},
    {0x2321, '|'}, {0x2248, '~'}, {0x2219, '.'}, {0x221A, 'v'}, {0x207F, 'n'}, {0x20A7, 'P'},
    {0x2310, '-'},
};

// Returns the substitute as a byte, or -1 when there is none. Both byte converters call it only
// after the exact lookup has failed, so an entry here never overrides a real match in the target
// code page.
int fold(char32_t u) {
  for (const Fold& f : kFolds)
    if (f.u == u) return static_cast<unsigned char>(f.to);
  // Box drawing: straight lines keep their direction, everything else
  // is a corner or a junction.
  if (u >= 0x2500 && u <= 0x257F) {
    // Single and double lines fold alike: 0x2550 gives '-' just as 0x2500 does, while the corner
    // 0x2554 gives '+'.
    switch (u) {
      case 0x2500: case 0x2550: return '-';
      case 0x2502: case 0x2551: return '|';
      default: return '+';
    }
  }
  if (u >= 0x2580 && u <= 0x25A0) return '#';  // blocks and shades
  return -1;
}

// Inverse of the two byte-to-Unicode functions for bytes 0x80-0xFF, indexed directly by code
// point.
struct Reverse {
  // The offset of one lets zero-initialised slots mean "no byte". OEM byte 0x81 is U+00FC, so
  // oem[0xFC] holds 0x82. Byte 0xFF is stored as 0x100, which is why the elements are wider than a
  // byte.
  std::array<uint16_t, 0x10000> oem{}, ansi{};  // byte + 1, 0 when none
  Reverse() {
    // ASCII is left out because lookup() answers it without the tables.
    for (int c = 0x80; c < 0x100; ++c) {
      oem[oem_to_unicode(static_cast<uint8_t>(c))] = static_cast<uint16_t>(c + 1);
      ansi[ansi_to_unicode(static_cast<uint8_t>(c))] = static_cast<uint16_t>(c + 1);
    }
  }
};

// Built on the first call and then shared. Static storage also keeps the two tables, 256 KB
// together, off the stack.
const Reverse& reverse() {
  static const Reverse r;
  return r;
}

// Returns the byte for u, or -1 when the code page lacks it.
int lookup(const std::array<uint16_t, 0x10000>& t, char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  // The range test must come first, since t has no slot above 0xFFFF.
  if (u > 0xFFFF || t[u] == 0) return -1;
  return t[u] - 1;
}

}  // namespace

char32_t oem_to_unicode(uint8_t c) { return c < 0x80 ? c : kOemHigh[c - 0x80]; }

char32_t ansi_to_unicode(uint8_t c) {
  // From 0xA0 up, code page 1252 bytes equal their Unicode values.
  if (c < 0x80 || c >= 0xA0) return c;
  char16_t u = kAnsi80[c - 0x80];
  // An unassigned byte maps to its own value, so 0x81 becomes U+0081 and unicode_to_ansi() turns
  // it back into 0x81.
  return u ? u : c;
}

// For display, not text conversion: byte 0x01 gives U+263A here but stays U+0001 in
// oem_to_unicode(). unicode_to_oem() does not undo the pictures and returns -1 for U+263A.
char32_t oem_glyph(uint8_t c) {
  if (c < 0x20) return kOemLow[c];
  if (c == 0x7F) return 0x2302;
  return oem_to_unicode(c);
}

// Exact matches only; -1 tells the caller to choose its own fallback.
int unicode_to_oem(char32_t u) {
  return lookup(reverse().oem, u);
}

int unicode_to_ansi(char32_t u) { return lookup(reverse().ansi, u); }

// Tries the exact character, then its fold, then '?'. Byte 0xE9 becomes 0x82, 0xC0 has no OEM form
// and becomes 'A', and 0x81 ends as '?'. Folding loses information, so a round trip may not
// restore the input.
uint8_t ansi_to_oem(uint8_t c) {
  if (c < 0x80) return c;
  char32_t u = ansi_to_unicode(c);
  int o = unicode_to_oem(u);
  if (o < 0) o = fold(u);
  return static_cast<uint8_t>(o < 0 ? '?' : o);
}

// Same three steps in the other direction: 0x82 becomes 0xE9, the corner 0xC9 becomes '+', and the
// full block 0xDB becomes '#'.
uint8_t oem_to_ansi(uint8_t c) {
  if (c < 0x80) return c;
  char32_t u = oem_to_unicode(c);
  int a = unicode_to_ansi(u);
  if (a < 0) a = fold(u);
  return static_cast<uint8_t>(a < 0 ? '?' : a);
}

// One byte in gives one byte out, so dst needs exactly n bytes and may equal src. Zero bytes are
// copied as they are, and a terminator is written only if n covers it.
void ansi_to_oem(const char* src, char* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(ansi_to_oem(static_cast<uint8_t>(src[i])));
}

void oem_to_ansi(const char* src, char* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(oem_to_ansi(static_cast<uint8_t>(src[i])));
}

// Encodes one code point in one to four bytes. The lead byte carries the length and top bits, and
// each following byte carries six more: U+00E9 gives C3 A9, U+2554 gives E2 95 94.
std::string utf8(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (u >> 6)));
    s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (u >> 12)));
    s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (u >> 18)));
    s.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return s;
}

}  // namespace qn::cp
