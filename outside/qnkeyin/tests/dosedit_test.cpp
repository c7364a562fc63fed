// The line editor reading keys typed into the host's keyboring ring, and
// what it leaves on the virtual screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/keyboard.h"
#include "qn/keyin_module.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/virtual_screen.h"

namespace {

using namespace qn;

// One keystroke as the ring stores it. A ch of 0 or 0xE0 with a nonzero scan stands for an
// extended key; {0xE0, 0} is an ordinary character.
struct Key {
  uint8_t ch;
  uint8_t scan;
};

// The cast keeps characters above 127 as byte values 128 to 255 instead of negative numbers.
Key ch(char c) { return {static_cast<uint8_t>(c), 0}; }
constexpr Key kEnter{13, 0x1C}, kBack{8, 0x0E}, kEsc{27, 0x01}, kTab{9, 0x0F};
constexpr Key kLeft{0, keyin::LEFT}, kRight{0, keyin::RIGHT}, kHome{0, keyin::HOME}, kEnd{0, keyin::END},
    kIns{0, keyin::INSERT}, kDel{0, keyin::DELETE}, kUp{0, keyin::UP}, kF3{0, 0x3D}, kF10{0, keyin::F10},
    kGreyLeft{0xE0, keyin::LEFT};

struct Modules {
  mod::hmodule host = mod::load("QNHOST");
  mod::hmodule keyin = mod::load("QNKEYIN");
  mod::hmodule screen = mod::load("QNSCREEN");

  Modules() { ui::set_quiet(true); }

  template <typename F>
  F* fn(mod::hmodule h, const char* name) {
    void* p = mod::sym(h, name);
    // ADD_FAILURE is used because a fatal ASSERT cannot stand in a function that returns a value.
    if (p == nullptr) ADD_FAILURE() << "no export " << name;
    return reinterpret_cast<F*>(p);
  }

  void type(const std::vector<Key>& keys) {
    auto* keyboard = fn<int16_t(int16_t, void*)>(host, "KEYBOARD");
    for (Key k : keys) {
      // Zeroing the whole record leaves the shift state clear, so these keys arrive with neither
      // Alt nor Ctrl held.
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = k.ch;
      rec[1] = k.scan;
      keyboard(key::PUT, rec);
    }
  }

  // Queues all the keys first and only then calls the editor, so keys must include one that ends
  // the line: Enter, or a function key such as F3 or F10.
  std::string edit(const std::vector<Key>& keys, int16_t upper = 0, int16_t* length_out = nullptr) {
    type(keys);
    uint8_t buffer[96];
    // The 0xAA fill lets the check on buffer[81] tell an untouched byte from one the editor wrote.
    std::memset(buffer, 0xAA, sizeof buffer);
    // Starting at -1 makes an editor that never stores a length fail the range check below.
    int16_t length = -1;
    fn<int16_t(uint8_t*, int16_t*, const int16_t*)>(keyin, "_DOSEDIT")(buffer, &length, &upper);
    if (length_out) *length_out = length;
    EXPECT_GE(length, 0);
    EXPECT_LE(length, 80);
    // A shorter line is followed by a carriage return; at the full 80 characters the byte after
    // the text is not checked.
    if (length < 80) { EXPECT_EQ(buffer[length], '\r'); }
    EXPECT_EQ(buffer[81], 0xAA);  // nothing written past the line's room
    // A failed EXPECT does not stop the function, so a negative length is raised to 0 before the
    // cast could turn it into a huge size.
    return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(std::max<int16_t>(length, 0)));
  }

  std::vector<std::string> screen_rows() { return screen::dump_rows(fn<uint32_t()>(screen, "_SCREEN_BUFFER")()); }
};

std::vector<Key> text(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(ch(c));
  return keys;
}

// Lets key sequences be chained with text(). A bare braced list cannot be an operand of +, which
// is why the callers spell out std::vector<Key>.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* what;
  std::vector<Key> keys;
  std::string line;
};

TEST(LineEditor, EditingKeys) {
  // In "delete under the cursor", Home and Right put the cursor on B of ABCD, and two deletes take
  // B and then C, leaving AD. The function key rows have no Enter: the key itself ends the line
  // and puts "!" and its number, padded to four columns, before the text.
  const std::vector<Case> cases = {
      {"plain text", text("TABLE FILE CAR") + std::vector<Key>{kEnter}, "TABLE FILE CAR"},
      {"backspace", text("ABX") + std::vector<Key>{kBack} + text("C") + std::vector<Key>{kEnter}, "ABC"},
      {"backspace at the start", std::vector<Key>{kBack} + text("A") + std::vector<Key>{kEnter}, "A"},
      {"left then overwrite", text("ABC") + std::vector<Key>{kLeft, kLeft} + text("X") + std::vector<Key>{kEnter},
       "AXC"},
      {"insert mode pushes right",
       text("ACD") + std::vector<Key>{kHome, kRight, kIns} + text("B") + std::vector<Key>{kEnter}, "ABCD"},
      {"insert then insert again is overwrite",
       text("AB") + std::vector<Key>{kHome, kIns, kIns} + text("X") + std::vector<Key>{kEnter}, "XB"},
      {"delete under the cursor", text("ABCD") + std::vector<Key>{kHome, kRight, kDel, kDel} +
                                      std::vector<Key>{kEnter},
       "AD"},
      {"delete at the end does nothing", text("AB") + std::vector<Key>{kDel, kEnter}, "AB"},
      {"home and end", text("BC") + std::vector<Key>{kHome, kIns} + text("A") + std::vector<Key>{kEnd} + text("D") +
                           std::vector<Key>{kEnter},
       "ABCD"},
      {"right stops at the end", text("AB") + std::vector<Key>{kHome, kRight, kRight, kRight} + text("C") +
                                     std::vector<Key>{kEnter},
       "ABC"},
      {"escape clears the line", text("WRONG") + std::vector<Key>{kEsc} + text("OK") + std::vector<Key>{kEnter}, "OK"},
      {"tab types a blank", text("A") + std::vector<Key>{kTab} + text("B") + std::vector<Key>{kEnter}, "A B"},
      {"grey cursor keys", text("AC") + std::vector<Key>{kGreyLeft, kIns} + text("B") + std::vector<Key>{kEnter},
       "ABC"},
      {"unknown keys are refused", text("A") + std::vector<Key>{kUp, ch('\x01')} + text("B") +
                                       std::vector<Key>{kEnter},
       "AB"},
      {"function key with text", text("CAR") + std::vector<Key>{kF3}, "!3  CAR"},
      {"F10", std::vector<Key>{kF10}, "!10 "},
      {"empty line", std::vector<Key>{kEnter}, ""},
  };
  // All cases share one set of modules, so state left by one line would show in the next. The
  // "insert mode pushes right" case ends with insert on; were that kept, the two Ins presses of
  // the following case would end in insert mode and give XAB instead of XB.
  Modules m;
  for (const Case& c : cases) EXPECT_EQ(m.edit(c.keys), c.line) << c.what;
}

TEST(LineEditor, UpperCaseFlagFoldsLettersAsTheyAreTyped) {
  Modules m;
  // Only the letters a to z are expected to change; the ä must come through with its bytes as
  // typed.
  EXPECT_EQ(m.edit(text("let x=y ä") + std::vector<Key>{kEnter}, 1), "LET X=Y ä");
  EXPECT_EQ(m.edit(text("let x") + std::vector<Key>{kEnter}, 0), "let x");
}

TEST(LineEditor, AnOverlongLineIsRefusedPastEightyCharactersWithTheBell) {
  Modules m;
  std::string typed(95, 'A');
  // A repeating alphabet rather than one letter, so that a lost or shifted character shows up in
  // the comparison.
  for (int i = 0; i < 95; ++i) typed[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
  int before = ui::beep_count();
  int16_t length = 0;
  std::string line = m.edit(text(typed) + std::vector<Key>{kEnter}, 0, &length);
  EXPECT_EQ(length, 80);
  EXPECT_EQ(line, typed.substr(0, 80));
  // 95 characters typed less the 80 kept leaves 15 refused, one bell for each; the Enter that
  // follows rings none.
  EXPECT_EQ(ui::beep_count() - before, 15);
  // Insert mode in a full line is refused too; overwriting is not.
  std::string full(80, 'X');
  // The count is taken again because the first line has already rung the bell 15 times.
  before = ui::beep_count();
  EXPECT_EQ(m.edit(text(full) + std::vector<Key>{kHome, kIns} + text("Y") + std::vector<Key>{kIns} + text("Z") +
                   std::vector<Key>{kEnter}),
            "Z" + std::string(79, 'X'));
  // The single bell is for Y, refused in insert mode. The 80th X and the overwriting Z ring none.
  EXPECT_EQ(ui::beep_count() - before, 1);
}

TEST(LineEditor, TheEchoShowsTheEditedLineOnTheScreen) {
  Modules m;
  // Backspace drops the X, two Lefts put the cursor on the L of MODLE, Del leaves MODE, and Right
  // then L makes MODEL before End and the rest.
  EXPECT_EQ(m.edit(text("PRINT MODLEX") + std::vector<Key>{kBack, kLeft, kLeft, kDel, kRight} + text("L") +
                   std::vector<Key>{kEnd} + text(" BY CAR") + std::vector<Key>{kEnter}),
            "PRINT MODEL BY CAR");
  // Deleting the first letter shifts the rest left, so the echo must also blank the column where
  // the old last letter stood.
  m.edit(text("SECOND") + std::vector<Key>{kHome, kDel, kEnter});
  std::vector<std::string> rows = m.screen_rows();
  // Fatal, unlike the other checks, because the rows are indexed next.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "PRINT MODEL BY CAR");
  EXPECT_EQ(rows[1], "ECOND");
  EXPECT_EQ(rows[2], "");
}

TEST(Keys, ExtendedKeysGiveTheirScanCode) {
  Modules m;
  // The grey key's 0xE0 prefix must give the same result as a 0 prefix: the scan code in the high
  // byte and nothing in the low one.
  m.type({ch('a'), kLeft, kGreyLeft, {0xE0, 0}});
  auto* getkey = m.fn<int16_t()>(m.keyin, "GETKEY");
  EXPECT_EQ(getkey(), 'a');
  EXPECT_EQ(getkey(), keyin::LEFT << 8);
  EXPECT_EQ(getkey(), keyin::LEFT << 8);
  EXPECT_EQ(getkey(), 0xE0);  // a character of its own without a scan code
  m.type({kF3, ch('z')});
  auto* tgetch = m.fn<void(uint8_t*)>(m.keyin, "TGETCH");
  // Starts as 0xFF so that reading 0 proves the call stored something.
  uint8_t b = 0xFF;
  tgetch(&b);
  EXPECT_EQ(b, 0);
  tgetch(&b);
  EXPECT_EQ(b, 0x3D);
  tgetch(&b);
  EXPECT_EQ(b, 'z');
}

// The screen designer's reader: one byte a call, 0 announcing the scan
// code of an extended key.
TEST(Keys, IbgetchGivesOneByteACall) {
  Modules m;
  const Key kAltW{0, 0x11}, kAlt8{0, 0x7F}, kCtrlPgUp{0, 0x84}, kAltF4{0, 0x6B}, kGreyUp{0xE0, keyin::UP};
  m.type({kF10, kAltW, kAlt8, kCtrlPgUp, kAltF4, kGreyUp, ch('x'), {0xE0, 0}, kEnter});
  auto* ibgetch = m.fn<int16_t()>(m.keyin, "IBGETCH");
  std::vector<int> got;
  // Six extended keys at two bytes each and three plain characters make 15 calls. Scan codes above
  // 127, such as 0x84, must come back as 132 and not as a negative number.
  for (int i = 0; i < 15; ++i) got.push_back(ibgetch());
  EXPECT_EQ(got, (std::vector<int>{0, 68, 0, 17, 0, 127, 0, 132, 0, 107, 0, keyin::UP, 'x', 0xE0, 13}));
  // The scan code waits for the next call, whatever is typed meanwhile.
  m.type({kF3});
  EXPECT_EQ(ibgetch(), 0);
  // The q enters the ring while F3 is half read, yet 0x3D has to come out before it.
  m.type({ch('q')});
  EXPECT_EQ(ibgetch(), 0x3D);
  EXPECT_EQ(ibgetch(), 'q');
}

// The console's record of Alt and a letter or digit keeps the character
// typed; the reader gives the key as the PC keyboard does, 0 and then its
// Alt scan code, so that Alt-R and Alt-8 reach the designer as keys.
TEST(Keys, AltWithALetterOrDigitIsAnExtendedKey) {
  Modules m;
  auto* keyboard = m.fn<int16_t(int16_t, void*)>(m.host, "KEYBOARD");
  struct Held {
    uint8_t ch, scan;
    uint16_t shift;
  } held[] = {
      {'r', 0x13, key::ALT},              // Alt-R
      {'8', 0x7F, key::ALT},              // Alt-8, its scan code already the Alt one
      {'r', 0x13, 0},                     // r
      {'@', 0x10, key::ALT | key::CTRL},  // AltGr-Q: a character
      {'r', 0x13, key::ALT},
  };
  for (const Held& h : held) {
    uint8_t rec[key::RECORD_BYTES] = {};
    rec[0] = h.ch;
    rec[1] = h.scan;
    // The shift state is what separates the two meanings of the same 'r' and 0x13: with Alt alone
    // it is an extended key, without Alt a character. Alt together with Ctrl also stays a
    // character.
    key::SHIFT.set(rec, h.shift);
    keyboard(key::PUT, rec);
  }
  auto* ibgetch = m.fn<int16_t()>(m.keyin, "IBGETCH");
  std::vector<int> got;
  // Two calls for each of the first two records and one each for r and @ make six, which leaves
  // the last Alt-R in the ring for GETKEY.
  for (int i = 0; i < 6; ++i) got.push_back(ibgetch());
  EXPECT_EQ(got, (std::vector<int>{0, 0x13, 0, 0x7F, 'r', '@'}));
  auto* getkey = m.fn<int16_t()>(m.keyin, "GETKEY");
  const int16_t alt_r = getkey();
  EXPECT_EQ(alt_r, 0x1300);
  auto* is_alt = m.fn<int16_t(const int16_t*)>(m.keyin, "IS_ALT_KEY");
  // The scan code alone must lead back to the letter, since GETKEY has dropped the 'r': 0x1300
  // gives ~114, which is -115.
  EXPECT_EQ(is_alt(&alt_r), static_cast<int16_t>(~'r'));
}

TEST(Keys, AltLettersComeBackAsComplements) {
  Modules m;
  auto* is_alt = m.fn<int16_t(const int16_t*)>(m.keyin, "IS_ALT_KEY");
  struct {
    int16_t key;
    // The complement of a letter or digit is negative, so 0 is free to mean that the key is not
    // one of these Alt keys.
    int16_t expected;
  } cases[] = {
      {0x1E00, static_cast<int16_t>(~'a')}, {0x2C00, static_cast<int16_t>(~'z')},
      {0x1900, static_cast<int16_t>(~'p')}, {0x7800, static_cast<int16_t>(~'1')},
      {static_cast<int16_t>(0x8100), static_cast<int16_t>(~'0')}, {'a', 0},
      {0x3B00, 0},                          {0x1C0D, 0},
  };
  for (auto& c : cases) EXPECT_EQ(is_alt(&c.key), c.expected) << std::hex << c.key;
  auto* enter = m.fn<int16_t(const int16_t*)>(m.keyin, "KEYENTER");
  // Enter is recognised by its character, 13 or 10; the last value has Enter's scan code but no
  // character and must be rejected.
  int16_t keys[] = {13, 10, 'a', 0x1C00};
  EXPECT_NE(enter(&keys[0]), 0);
  EXPECT_NE(enter(&keys[1]), 0);
  EXPECT_EQ(enter(&keys[2]), 0);
  EXPECT_EQ(enter(&keys[3]), 0);
}

TEST(Keys, FlushEmptiesTheRingAndTheBellRings) {
  Modules m;
  m.type(text("XYZ"));
  auto* keyboard = m.fn<int16_t(int16_t, void*)>(m.host, "KEYBOARD");
  uint8_t rec[key::RECORD_BYTES];
  // The peek before the flush shows that keys really were waiting, so the 0 after it is the
  // flush's doing.
  EXPECT_EQ(keyboard(key::PEEK, rec), 1);
  m.fn<void()>(m.keyin, "KBDFLUSH")();
  EXPECT_EQ(keyboard(key::PEEK, rec), 0);
  int before = ui::beep_count();
  uint8_t bell = 7;
  m.fn<void(const uint8_t*)>(m.keyin, "TPUTCH")(&bell);
  EXPECT_EQ(ui::beep_count(), before + 1);
  m.fn<void(const char*)>(m.keyin, "MESSAG")("ERROR: Missing X$ignored");
  // The text stops before the "$". It also has to start at the first column of the first row, so
  // the bell sent before it must not have drawn a character or moved the cursor.
  EXPECT_EQ(m.screen_rows()[0], "ERROR: Missing X");
}

}  // namespace
