// Terminal key sequences to PC keys.
#include "qn/face/keys.h"

#include <vector>

#include "qn/codepage.h"
#include "qn/win.h"

namespace qn::face {
namespace {

using namespace qn::win;

// Turns the bytes a terminal sends into PC key events: virtual key, scan code, modifiers and
// character. The buffer buf_ holds what is not decoded yet; KeyDecoder::next hands it to parse,
// which reports a whole key, bytes to throw away, or a beginning that may still grow. Plain bytes
// go through single, UTF-8 through the code page, and Esc sequences to letter_key, tilde_key or
// the keypad table. The idle flag settles what an unfinished sequence means: while it is false the
// bytes wait in the buffer, and once it is true they are taken as they stand, so a lone Esc
// becomes the Esc key.
constexpr uint8_t kEsc = 0x1B;

// The key of each printable ASCII character on a US keyboard: virtual
// key, scan code, and whether Shift gives it.
struct Ascii {
  uint8_t vk, scan;
  bool shift;
};

// Returns a pointer into static tables, so it stays valid and must not be freed; null means c is
// no printable ASCII character.
const Ascii* ascii_key(uint8_t c) {
  static const Ascii kLetters[26] = {
      {'A', 0x1E, false}, {'B', 0x30, false}, {'C', 0x2E, false}, {'D', 0x20, false}, {'E', 0x12, false},
      {'F', 0x21, false}, {'G', 0x22, false}, {'H', 0x23, false}, {'I', 0x17, false}, {'J', 0x24, false},
      {'K', 0x25, false}, {'L', 0x26, false}, {'M', 0x32, false}, {'N', 0x31, false}, {'O', 0x18, false},
      {'P', 0x19, false}, {'Q', 0x10, false}, {'R', 0x13, false}, {'S', 0x1F, false}, {'T', 0x14, false},
      {'U', 0x16, false}, {'V', 0x2F, false}, {'W', 0x11, false}, {'X', 0x2D, false}, {'Y', 0x15, false},
      {'Z', 0x2C, false}};
  // Same keys as kLetters with Shift set. Windows names a letter key by its capital in both cases,
  // so 'a' and 'A' differ here in the shift flag alone.
  static const Ascii kUpper[26] = {
      {'A', 0x1E, true}, {'B', 0x30, true}, {'C', 0x2E, true}, {'D', 0x20, true}, {'E', 0x12, true},
      {'F', 0x21, true}, {'G', 0x22, true}, {'H', 0x23, true}, {'I', 0x17, true}, {'J', 0x24, true},
      {'K', 0x25, true}, {'L', 0x26, true}, {'M', 0x32, true}, {'N', 0x31, true}, {'O', 0x18, true},
      {'P', 0x19, true}, {'Q', 0x10, true}, {'R', 0x13, true}, {'S', 0x1F, true}, {'T', 0x14, true},
      {'U', 0x16, true}, {'V', 0x2F, true}, {'W', 0x11, true}, {'X', 0x2D, true}, {'Y', 0x15, true},
      {'Z', 0x2C, true}};
  struct Other {
    char c;
    Ascii key;
  };
  static const Other kOthers[] = {
      {' ', {VK_SPACE, 0x39, false}},     {'1', {'1', 0x02, false}},         {'!', {'1', 0x02, true}},
      {'2', {'2', 0x03, false}},          {'@', {'2', 0x03, true}},          {'3', {'3', 0x04, false}},
      {'#', {'3', 0x04, true}},           {'4', {'4', 0x05, false}},         {'$', {'4', 0x05, true}},
      {'5', {'5', 0x06, false}},          {'%', {'5', 0x06, true}},          {'6', {'6', 0x07, false}},
      {'^', {'6', 0x07, true}},           {'7', {'7', 0x08, false}},         {'&', {'7', 0x08, true}},
      {'8', {'8', 0x09, false}},          {'*', {'8', 0x09, true}},          {'9', {'9', 0x0A, false}},
      {'(', {'9', 0x0A, true}},           {'0', {'0', 0x0B, false}},         {')', {'0', 0x0B, true}},
      {'-', {VK_OEM_MINUS, 0x0C, false}}, {'_', {VK_OEM_MINUS, 0x0C, true}}, {'=', {VK_OEM_PLUS, 0x0D, false}},
      {'+', {VK_OEM_PLUS, 0x0D, true}},   {'[', {VK_OEM_4, 0x1A, false}},    {'{', {VK_OEM_4, 0x1A, true}},
      {']', {VK_OEM_6, 0x1B, false}},     {'}', {VK_OEM_6, 0x1B, true}},     {';', {VK_OEM_1, 0x27, false}},
      {':', {VK_OEM_1, 0x27, true}},      {'\'', {VK_OEM_7, 0x28, false}},   {'"', {VK_OEM_7, 0x28, true}},
      {'`', {VK_OEM_3, 0x29, false}},     {'~', {VK_OEM_3, 0x29, true}},     {'\\', {VK_OEM_5, 0x2B, false}},
      {'|', {VK_OEM_5, 0x2B, true}},      {',', {VK_OEM_COMMA, 0x33, false}}, {'<', {VK_OEM_COMMA, 0x33, true}},
      {'.', {VK_OEM_PERIOD, 0x34, false}}, {'>', {VK_OEM_PERIOD, 0x34, true}}, {'/', {VK_OEM_2, 0x35, false}},
      {'?', {VK_OEM_2, 0x35, true}},
  };
  if (c >= 'a' && c <= 'z') return &kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return &kUpper[c - 'A'];
  // Compared as unsigned bytes, so a c of 0x80 or more matches nothing and falls through to null.
  for (const Other& o : kOthers)
    if (static_cast<uint8_t>(o.c) == c) return &o.key;
  return nullptr;
}

// The modifier flags are left as KeyEvent sets them up; callers add shift, alt and ctrl
// afterwards. A ch of 0 stands for a key that types no character.
KeyEvent key(uint8_t vk, uint8_t scan, bool extended, uint8_t ch = 0) {
  KeyEvent e;
  e.vk = vk;
  e.scan = scan;
  e.extended = extended;
  e.ch = ch;
  return e;
}

// One byte below 0x80 as the key that gives it.
bool single(uint8_t c, KeyEvent* out) {
  KeyEvent e;
  if (const Ascii* a = ascii_key(c)) {
    e = key(a->vk, a->scan, false, c);
    e.shift = a->shift;
  } else if (c == 0x0D) {
    e = key(VK_RETURN, 0x1C, false, 13);
  } else if (c == 0x09) {
    e = key(VK_TAB, 0x0F, false, 9);
  } else if (c == 0x08 || c == 0x7F) {
    e = key(VK_BACK, 0x0E, false, 8);
  } else if (c == kEsc) {
    e = key(VK_ESCAPE, 0x01, false, 27);
  } else if (c == 0x00) {
    // A terminal sends NUL for Ctrl+Space; the event carries a blank as its character, not 0.
    e = key(VK_SPACE, 0x39, false, ' ');
    e.ctrl = true;
  } else if (c >= 0x01 && c <= 0x1A) {
    // Control codes count from Ctrl+A = 1, so 0x03 gives 'a' + 2 = 'c'. The event has the key of
    // C, with the control code itself as its character.
    const Ascii* letter = ascii_key(static_cast<uint8_t>('a' + c - 1));
    e = key(letter->vk, letter->scan, false, c);
    e.ctrl = true;
  } else if (c == 0x1C) {
    // Ctrl+\ is the terminal's break key: Ctrl+Break, which gives no
    // character.
    e = key(VK_CANCEL, 0x46, true);
    e.ctrl = true;
  } else if (c == 0x1D) {
    e = key(VK_OEM_6, 0x1B, false, c);
    e.ctrl = true;
  } else if (c == 0x1E || c == 0x1F) {
    // These two characters, ^ and _, need Shift on a US keyboard, so the event has both Ctrl and
    // Shift.
    e = c == 0x1E ? key('6', 0x07, false, c) : key(VK_OEM_MINUS, 0x0C, false, c);
    e.ctrl = e.shift = true;
  } else {
    // Every value below 0x80 has a branch above, so this is reached for 0x80 and up and leaves
    // *out untouched. That is why parse may ignore the result for '[' and 'O'.
    return false;
  }
  *out = e;
  return true;
}

KeyEvent function_key(int n) {
  // Scan codes run in three pieces: F1 to F10 are 0x3B to 0x44, F11 and F12 are 0x57 and 0x58, and
  // F13 onwards starts at 0x64, so F16 gives 0x67. The callers pass 1 to 16.
  uint8_t scan = n <= 10 ? static_cast<uint8_t>(0x3A + n) : n == 11 ? 0x57 : n == 12 ? 0x58 : static_cast<uint8_t>(0x64 + n - 13);
  return key(static_cast<uint8_t>(VK_F1 + n - 1), scan, false);
}

// The key of a cursor-key letter (CSI or SS3 final byte).
bool letter_key(char c, KeyEvent* out) {
  switch (c) {
    // The extended flag tells the cursor keys from the numeric keypad, which shares their scan
    // codes: keypad 8 in kPad is also 0x48, but not extended.
    case 'A': *out = key(VK_UP, 0x48, true); return true;
    case 'B': *out = key(VK_DOWN, 0x50, true); return true;
    case 'C': *out = key(VK_RIGHT, 0x4D, true); return true;
    case 'D': *out = key(VK_LEFT, 0x4B, true); return true;
    case 'H': *out = key(VK_HOME, 0x47, true); return true;
    case 'F': *out = key(VK_END, 0x4F, true); return true;
    case 'E': *out = key(0x0C, 0x4C, false); return true;  // keypad 5
    case 'P': case 'Q': case 'R': case 'S': *out = function_key(c - 'P' + 1); return true;
    default: return false;
  }
}

// The key of a "CSI n ~" sequence.
bool tilde_key(int n, KeyEvent* out) {
  switch (n) {
    case 1: case 7: *out = key(VK_HOME, 0x47, true); return true;
    case 2: *out = key(VK_INSERT, 0x52, true); return true;
    case 3: *out = key(VK_DELETE, 0x53, true); return true;
    case 4: case 8: *out = key(VK_END, 0x4F, true); return true;
    case 5: *out = key(VK_PRIOR, 0x49, true); return true;
    case 6: *out = key(VK_NEXT, 0x51, true); return true;
    default: break;
  }
  // A table and not a formula, because the numbers have gaps: 16, 22 and 27 belong to no key. F5
  // is 15 while F6 is 17.
  static const int kFunctions[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7}, {19, 8},
                                      {20, 9}, {21, 10}, {23, 11}, {24, 12}, {25, 13}, {26, 14}, {28, 15}, {29, 16}};
  for (const auto& f : kFunctions)
    if (f[0] == n) {
      *out = function_key(f[1]);
      return true;
    }
  return false;
}

// The parameter is one more than a bit set of Shift 1, Alt 2 and Ctrl 4: "Esc [ 1 ; 6 C" has 6, so
// m is 5, which is Ctrl+Shift+Right. A missing parameter arrives as 0 or -1 and changes nothing.
// Flags already set are kept, so back-tab does not lose its Shift.
void apply_modifiers(int param, KeyEvent* e) {
  if (param < 2) return;
  int m = param - 1;
  e->shift = e->shift || (m & 1);
  e->alt = e->alt || (m & 2);
  e->ctrl = e->ctrl || (m & 4);
}

// On NEED_MORE neither *used nor the buffer changes, and the same bytes are parsed again from the
// start later. With idle true, parse does not return it.
enum class Parse { NEED_MORE, KEY, DROP };

// Decodes one key at the start of s; *used is the number of bytes taken
// (for KEY and DROP).
Parse parse(const std::string& s, size_t at, bool idle, KeyEvent* out, size_t* used) {
  size_t n = s.size() - at;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[at + i]); };
  uint8_t c = byte(0);
  if (c != kEsc) {
    if (c < 0x80) {
      *used = 1;
      return single(c, out) ? Parse::KEY : Parse::DROP;
    }
    // UTF-8.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // 0x80 to 0xC1 cannot begin a valid UTF-8 character, nor can anything above 0xF4; one byte is
    // dropped and decoding resumes at the next.
    if (len == 0 || c > 0xF4) {
      *used = 1;
      return Parse::DROP;
    }
    if (n < len) {
      if (!idle) return Parse::NEED_MORE;
      *used = n;
      return Parse::DROP;
    }
    // Masks off the length bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // For C3 A9 that leaves 3, and 3 << 6 | 0x29 is U+00E9.
    char32_t u = c & (0x3F >> (len - 1));
    for (size_t i = 1; i < len; ++i) {
      // The byte that breaks the character is not counted in *used, so it is read next as a key of
      // its own; an Esc there still starts its sequence.
      if ((byte(i) & 0xC0) != 0x80) {
        *used = i;
        return Parse::DROP;
      }
      u = u << 6 | (byte(i) & 0x3F);
    }
    *used = len;
    int ansi = cp::unicode_to_ansi(u);
    if (ansi < 0x80) return Parse::DROP;  // no character of the code page (or an overlong form)
    *out = key(0, 0, false, static_cast<uint8_t>(ansi));
    return Parse::KEY;
  }
  if (n == 1) {
    // A lone Esc may be the key or the start of a sequence whose rest has not arrived; only idle
    // decides for the key.
    if (!idle) return Parse::NEED_MORE;
    *used = 1;
    return single(kEsc, out) ? Parse::KEY : Parse::DROP;
  }
  uint8_t second = byte(1);
  if (second == '[') {
    // Must come before the general scan, which would take the second '[' as a final byte and leave
    // the letter behind as typed text.
    if (n >= 3 && byte(2) == '[') {  // the Linux console's F1 to F5
      if (n < 4) {
        if (!idle) return Parse::NEED_MORE;
        *used = n;
        return Parse::DROP;
      }
      *used = 4;
      uint8_t f = byte(3);
      if (f >= 'A' && f <= 'E') {
        *out = function_key(f - 'A' + 1);
        return Parse::KEY;
      }
      return Parse::DROP;
    }
    // A CSI sequence is parameter bytes, then intermediate bytes, then one final byte. Afterwards
    // i is the index of the final byte, or n if it has not come.
    size_t i = 2;
    while (i < n && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
    while (i < n && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    if (i >= n) {
      if (!idle) return Parse::NEED_MORE;
      if (n == 2) {  // Esc and '[' on their own: Alt+[
        *used = 2;
        single('[', out);
        out->alt = true;
        return Parse::KEY;
      }
      *used = n;
      return Parse::DROP;
    }
    uint8_t final_byte = byte(i);
    *used = i + 1;
    if (final_byte < 0x40 || final_byte > 0x7E) {
      *used = i;  // not a sequence after all; the stray byte is read on its own
      return Parse::DROP;
    }
    std::string params = s.substr(at + 2, i - 2);
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return Parse::DROP;  // private forms
    std::vector<int> p;
    // -1 marks an empty parameter, which matches no key in tilde_key and no modifier.
    int v = -1;
    for (char ch : params) {
      if (ch >= '0' && ch <= '9') {
        v = (v < 0 ? 0 : v) * 10 + (ch - '0');
        // Keeps a long run of digits from overflowing the int.
        if (v > 9999) v = 9999;
      } else if (ch == ';') {
        p.push_back(v);
        v = -1;
      } else {
        return Parse::DROP;  // intermediates: no key uses them
      }
    }
    // The last parameter has no ';' after it. Pushing it here also means p has at least one
    // element, so p[0] is valid even for "Esc [ A".
    p.push_back(v);
    int modifiers = p.size() > 1 ? p[1] : 0;
    KeyEvent e;
    if (final_byte == '~') {
      if (!tilde_key(p[0], &e)) return Parse::DROP;
    } else if (final_byte == 'Z') {
      e = key(VK_TAB, 0x0F, false, 9);
      e.shift = true;
    } else if (!letter_key(static_cast<char>(final_byte), &e)) {
      return Parse::DROP;
    }
    apply_modifiers(modifiers, &e);
    *out = e;
    return Parse::KEY;
  }
  if (second == 'O') {
    if (n < 3) {
      if (!idle) return Parse::NEED_MORE;
      *used = 2;
      // The capital O brings Shift along, so this is Alt+Shift+O.
      single('O', out);
      out->alt = true;
      return Parse::KEY;
    }
    *used = 3;
    uint8_t f = byte(2);
    if (letter_key(static_cast<char>(f), out)) return Parse::KEY;
    if (f == 'M') {
      *out = key(VK_RETURN, 0x1C, true, 13);
      return Parse::KEY;
    }
    struct Pad {
      char f;
      uint8_t vk, scan, ch;
      bool extended;
    };
    static const Pad kPad[] = {
        {'j', VK_MULTIPLY, 0x37, '*', false}, {'k', VK_ADD, 0x4E, '+', false}, {'m', VK_SUBTRACT, 0x4A, '-', false},
        {'n', VK_DECIMAL, 0x53, '.', false},  {'o', VK_DIVIDE, 0x35, '/', true}, {'p', VK_NUMPAD0, 0x52, '0', false},
        {'q', VK_NUMPAD0 + 1, 0x4F, '1', false}, {'r', VK_NUMPAD0 + 2, 0x50, '2', false},
        {'s', VK_NUMPAD0 + 3, 0x51, '3', false}, {'t', VK_NUMPAD0 + 4, 0x4B, '4', false},
        {'u', VK_NUMPAD0 + 5, 0x4C, '5', false}, {'v', VK_NUMPAD0 + 6, 0x4D, '6', false},
        {'w', VK_NUMPAD0 + 7, 0x47, '7', false}, {'x', VK_NUMPAD0 + 8, 0x48, '8', false},
        {'y', VK_NUMPAD0 + 9, 0x49, '9', false},
    };
    for (const Pad& pad : kPad)
      if (pad.f == f) {
        *out = key(pad.vk, pad.scan, pad.extended, pad.ch);
        return Parse::KEY;
      }
    return Parse::DROP;
  }
  // Esc before another key: that key with Alt.
  size_t inner = 0;
  // The recursion also handles Esc before a whole sequence: Esc Esc [ A uses 3 bytes inside and 4
  // in all, and gives Alt+Up. A dropped inner sequence takes its leading Esc with it.
  Parse r = parse(s, at + 1, idle, out, &inner);
  if (r == Parse::NEED_MORE) return r;
  *used = inner + 1;
  if (r == Parse::KEY) out->alt = true;
  return r;
}

}  // namespace

bool KeyDecoder::next(KeyEvent* out, bool idle) {
  // Dropped bytes do not end the loop, so false means that the buffer is empty or holds an
  // unfinished sequence.
  while (!buf_.empty()) {
    size_t used = 0;
    KeyEvent e;
    Parse r = parse(buf_, 0, idle, &e, &used);
    if (r == Parse::NEED_MORE) return false;
    // Taking at least one byte guarantees that the loop moves on. The erase comes before the
    // return, so the next call starts at the following key.
    buf_.erase(0, used == 0 ? 1 : used);
    if (r == Parse::KEY) {
      *out = e;
      return true;
    }
  }
  return false;
}

}  // namespace qn::face
