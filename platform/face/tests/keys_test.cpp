// Terminal key sequences decoded into PC keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/face/keys.h"

using namespace qn::face;

namespace {

// Builds an expected event from its fields. Each letter of mods sets one flag, s for Shift, c for
// Ctrl and a for Alt, and a letter outside these is ignored.
KeyEvent k(uint8_t vk, uint8_t scan, bool ext, uint8_t ch, const char* mods = "") {
  KeyEvent e;
  e.vk = vk;
  e.scan = scan;
  e.extended = ext;
  e.ch = ch;
  for (const char* m = mods; *m; ++m) {
    if (*m == 's') e.shift = true;
    if (*m == 'c') e.ctrl = true;
    if (*m == 'a') e.alt = true;
  }
  return e;
}

// Feeds the bytes in one go to a fresh decoder and collects events until next() has none. With
// idle true the decoder is told that input has paused, so a lone Esc comes out as a key instead of
// waiting for more.
std::vector<KeyEvent> decode(const std::string& bytes, bool idle = true) {
  KeyDecoder d;
  d.feed(bytes.data(), bytes.size());
  std::vector<KeyEvent> out;
  // One event serves every call, so a flag left over from the previous key shows as a mismatch: in
  // the modifiers case a stale ctrl from Ctrl+Home would spoil Alt+F1.
  KeyEvent e;
  while (d.next(&e, idle)) out.push_back(e);
  return out;
}

std::string describe(const std::vector<KeyEvent>& v) {
  std::string s;
  char buf[64];
  for (const KeyEvent& e : v) {
    // With two-digit values and every flag set the text is 41 characters and a terminator, which
    // fits buf; snprintf would cut anything longer.
    std::snprintf(buf, sizeof buf, "[vk %02X scan %02X%s ch %02X%s%s%s] ", e.vk, e.scan, e.extended ? " ext" : "", e.ch,
                  e.shift ? " shift" : "", e.ctrl ? " ctrl" : "", e.alt ? " alt" : "");
    s += buf;
  }
  return s;
}

}  // namespace

TEST(TerminalKeys, SequencesBecomeKeys) {
  struct Case {
    const char* name;
    // Built from a literal, so it ends at the first zero byte. A \x escape also takes in every hex
    // digit after it, so a letter from a to f straight after one needs a split literal.
    std::string bytes;
    // A modifier parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4: in "1;5H" 5 - 1
    // = 4, so Ctrl+Home.
    std::vector<KeyEvent> want;
  } cases[] = {
      {"letters", "aZ", {k('A', 0x1E, false, 'a'), k('Z', 0x2C, false, 'Z', "s")}},
      {"digits and symbols", "1!/ ", {k('1', 0x02, false, '1'), k('1', 0x02, false, '!', "s"),
                                      k(0xBF, 0x35, false, '/'), k(0x20, 0x39, false, ' ')}},
      {"Enter, Tab, Backspace", "\r\t\x7f\x08", {k(0x0D, 0x1C, false, 13), k(0x09, 0x0F, false, 9),
                                                  k(0x08, 0x0E, false, 8), k(0x08, 0x0E, false, 8)}},
      {"Esc alone", "\x1b", {k(0x1B, 0x01, false, 27)}},
      {"Ctrl+C and Ctrl+A", "\x03\x01", {k('C', 0x2E, false, 3, "c"), k('A', 0x1E, false, 1, "c")}},
      {"Ctrl+\\ is the break key", "\x1c", {k(0x03, 0x46, true, 0, "c")}},
      {"Alt+q", "\x1bq", {k('Q', 0x10, false, 'q', "a")}},
      {"Alt+Esc", "\x1b\x1b", {k(0x1B, 0x01, false, 27, "a")}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {k(0x26, 0x48, true, 0), k(0x28, 0x50, true, 0), k(0x27, 0x4D, true, 0),
                                               k(0x25, 0x4B, true, 0)}},
      {"application-mode arrows", "\x1bOA", {k(0x26, 0x48, true, 0)}},
      {"Home and End, two ways", "\x1b[H\x1b[1~\x1b[F\x1b[4~",
       {k(0x24, 0x47, true, 0), k(0x24, 0x47, true, 0), k(0x23, 0x4F, true, 0), k(0x23, 0x4F, true, 0)}},
      {"Home and End in application mode and as rxvt sends them", "\x1bOH\x1b[7~\x1bOF\x1b[8~",
       {k(0x24, 0x47, true, 0), k(0x24, 0x47, true, 0), k(0x23, 0x4F, true, 0), k(0x23, 0x4F, true, 0)}},
      {"Insert, Delete, Page Up, Page Down", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {k(0x2D, 0x52, true, 0), k(0x2E, 0x53, true, 0), k(0x21, 0x49, true, 0), k(0x22, 0x51, true, 0)}},
      {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {k(0x70, 0x3B, false, 0), k(0x71, 0x3C, false, 0), k(0x72, 0x3D, false, 0), k(0x73, 0x3E, false, 0)}},
      {"F5, F10, F11, F12", "\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
       {k(0x74, 0x3F, false, 0), k(0x79, 0x44, false, 0), k(0x7A, 0x57, false, 0), k(0x7B, 0x58, false, 0)}},
      {"the Linux console's F1", "\x1b[[A", {k(0x70, 0x3B, false, 0)}},
      {"modifiers", "\x1b[1;5H\x1b[1;3P\x1b[1;2A\x1b[3;5~",
       {k(0x24, 0x47, true, 0, "c"), k(0x70, 0x3B, false, 0, "a"), k(0x26, 0x48, true, 0, "s"),
        k(0x2E, 0x53, true, 0, "c")}},
      {"Shift+Tab", "\x1b[Z", {k(0x09, 0x0F, false, 9, "s")}},
      {"the keypad's Enter", "\x1bOM", {k(0x0D, 0x1C, true, 13)}},
      {"Alt with a cursor key", "\x1b\x1b[A", {k(0x26, 0x48, true, 0, "a")}},
      {"UTF-8 of code page 1252", "\xc3\xa9\xe2\x82\xac", {k(0, 0, false, 0xE9), k(0, 0, false, 0x80)}},
      {"a character 1252 lacks is dropped", "\xe2\x95\x94x", {k('X', 0x2D, false, 'x')}},
      {"unknown sequences are dropped whole", "\x1b[?1;2c\x1b[200~\x1b[99;7q\x1b[Ix",
       {k('X', 0x2D, false, 'x')}},
      {"broken UTF-8 is dropped", "\xff\x80\xc3x", {k('X', 0x2D, false, 'x')}},
  };
  // The streamed text is evaluated only on failure, and decoding again gives the same events
  // because each call has its own decoder.
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.want) << c.name << ": " << describe(decode(c.bytes));
}

// Passes idle as false while a sequence is still arriving, so next() must keep the partial bytes
// between feeds.
TEST(TerminalKeys, HalfASequenceWaitsForTheRest) {
  KeyDecoder d;
  KeyEvent e;
  d.feed("\x1b", 1);
  EXPECT_FALSE(d.next(&e, false)) << "Esc may begin a sequence";
  d.feed("[1;", 3);
  EXPECT_FALSE(d.next(&e, false));
  // Completes Esc [ 1 ; 5 C across three feeds, which is Ctrl+Right.
  d.feed("5C", 2);
  ASSERT_TRUE(d.next(&e, false));
  EXPECT_EQ(e, k(0x27, 0x4D, true, 0, "c"));
  // Two of the three bytes of the euro sign, which is 0x80 in code page 1252.
  d.feed("\xe2\x82", 2);
  EXPECT_FALSE(d.next(&e, false));
  d.feed("\xac", 1);
  ASSERT_TRUE(d.next(&e, false));
  EXPECT_EQ(e.ch, 0x80);
  d.feed("\x1b[1;", 4);
  EXPECT_FALSE(d.next(&e, true)) << "a sequence cut short is dropped once input pauses";
  // The cut bytes must be gone, or they would run into whatever is fed next.
  EXPECT_FALSE(d.pending());
  // Unlike the sequence with a parameter, a bare Esc [ at a pause is a key of its own.
  EXPECT_EQ(decode("\x1b["), std::vector<KeyEvent>{k(0xDB, 0x1A, false, '[', "a")}) << "Alt+[";
}

TEST(TerminalKeys, AnyBytesDecodeWithoutHarm) {
  // Every short byte string decodes to something or nothing, and the
  // decoder always empties once input pauses.
  for (int a = 0; a < 256; ++a)
    for (int b : {0x1B, int('['), int('O'), int('1'), int(';'), int('~'), int('A'), 0xC3, 0x80, int('x')}) {
      // Listing the chars keeps a zero byte and fixes the length at three, which a C string would
      // not.
      std::string s{static_cast<char>(0x1B), static_cast<char>(a), static_cast<char>(b)};
      KeyDecoder d;
      d.feed(s.data(), s.size());
      KeyEvent e;
      // Stops the loop at the tenth event, so a decoder that never runs dry fails the test instead
      // of hanging it.
      int guard = 0;
      while (d.next(&e, true) && ++guard < 10) {
      }
      EXPECT_FALSE(d.pending()) << a << " " << b;
    }
}
