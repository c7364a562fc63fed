// The virtual screen as the engine drives it: loaded by name, written
// through SCREEN and _QRNSCR, read back through its cell dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/virtual_screen.h"

namespace {

using Cell = std::pair<uint8_t, uint8_t>;

using ScreenFn = void(const int16_t*, ...);
using QrnscrFn = int16_t(int, ...);

// Drives the module purely through its exported names. The handle is declared first because the
// members after it look their entries up through it as they are initialised. Nothing here clears
// the cells or resets the cursor, the attribute or the colour table, so the tests that expect
// blank rows need a module whose state is still fresh.
struct Screen {
  qn::mod::hmodule h = qn::mod::load("QNSCREEN");
  ScreenFn* screen = sym<ScreenFn>("SCREEN");
  QrnscrFn* qrnscr = sym<QrnscrFn>("_QRNSCR");

  // F may be a function type or a data type, so the same lookup serves SCREEN and variables such
  // as _SCREEN_SIZE. A missing name records a failure without stopping the test, and the caller
  // still gets the null pointer.
  template <typename F>
  F* sym(const char* name) {
    void* p = qn::mod::sym(h, name);
    if (p == nullptr) ADD_FAILURE() << "QNSCREEN has no export " << name;
    return reinterpret_cast<F*>(p);
  }

  // The dump drops trailing blanks: a blank row compares equal to "", and text in column 3 keeps
  // just its three leading spaces.
  std::vector<std::string> rows() { return qn::screen::dump_rows(sym<uint32_t()>("_SCREEN_BUFFER")()); }

  // Character and attribute of cell p.
  std::pair<uint8_t, uint8_t> cell(int p) {
    // Zeros stay in place when the position is off the screen, because the read then writes
    // nothing; such a cell comes back as {0, 0}.
    uint8_t out[2] = {};
    // SCREEN takes every argument by address, and for a read the order is buffer, count, position.
    int16_t f = 0x05, n = 1, pos = static_cast<int16_t>(p);
    screen(&f, out, &n, &pos);
    return {out[0], out[1]};
  }

  // Asking for the cursor has a side effect: function 0x18 also stores the answer as the place
  // that function 0x09 goes back to.
  std::pair<int, int> cursor() {
    int16_t f = 0x18;
    // 0xFF is no valid row or column, so an answer that was never written shows up in the
    // comparison.
    uint8_t r = 0xFF, c = 0xFF;
    screen(&f, &r, &c);
    return {r, c};
  }
};

TEST(VirtualScreen, StartsBlankInTheNormalAttribute) {
  Screen s;
  ASSERT_NE(s.h, 0);
  std::vector<std::string> rows = s.rows();
  ASSERT_EQ(rows.size(), 25u);
  for (const std::string& r : rows) EXPECT_EQ(r, "");
  EXPECT_EQ(s.cell(0), Cell(' ', 0x07));
  // Cell 1999 is row 24, column 79, the last one.
  EXPECT_EQ(s.cell(1999).second, 0x07);
  int16_t rows_n = 0, cols_n = 0;
  s.sym<void(int16_t*, int16_t*)>("SCSIZE")(&rows_n, &cols_n);
  EXPECT_EQ(rows_n, 25);
  EXPECT_EQ(cols_n, 80);
  EXPECT_EQ(*s.sym<int16_t>("_SCREEN_SIZE"), 2000);
}

TEST(VirtualScreen, WritesLandWhereTheFunctionsPutThem) {
  Screen s;
  const int16_t write_text = 0x02, set_attr = 0x07, fill_attr = 0x03, fill = 0x04, cells = 0x01, attrs = 0x1C;
  int16_t attr = 0x1E;
  s.screen(&set_attr, &attr);
  int16_t n = 5, pos = 80 + 3;
  s.screen(&write_text, "HELLO", &n, &pos);  // row 1, column 3
  // The module reads the character and the attribute as single bytes through these addresses; an
  // int16_t works because its low byte comes first on a little-endian machine.
  int16_t ch = '*', count = 4, at = 160, a2 = 0x4F;
  s.screen(&fill_attr, &ch, &count, &at, &a2);  // row 2
  // The count must not be 0 here, since function 0x04 with count 0 echoes the character at the
  // cursor instead of filling.
  int16_t dash = '-', three = 3, at3 = 240;
  s.screen(&fill, &dash, &three, &at3);  // row 3, current attribute
  const uint8_t pair[4] = {'O', 0x70, 'K', 0x71};
  int16_t two = 2, at4 = 1998;
  s.screen(&cells, pair, &two, &at4);  // the last two cells
  // Cell 82 is the blank before "HELLO" and cell 87 its "O", so the run ends exactly where the
  // text does and cell 88 must keep 0x07.
  int16_t six = 6, at5 = 82, a5 = 0x02;
  s.screen(&attrs, &a5, &six, &at5);  // attributes only, cells 82-87

  std::vector<std::string> rows = s.rows();
  EXPECT_EQ(rows[1], "   HELLO");
  EXPECT_EQ(rows[2], "****");
  EXPECT_EQ(rows[3], "---");
  EXPECT_EQ(rows[24], std::string(78, ' ') + "OK");
  EXPECT_EQ(s.cell(83), Cell('H', 0x02));
  EXPECT_EQ(s.cell(88).second, 0x07);  // untouched cell
  EXPECT_EQ(s.cell(87), Cell('O', 0x02));
  EXPECT_EQ(s.cell(161), Cell('*', 0x4F));
  EXPECT_EQ(s.cell(242), Cell('-', 0x1E));
  EXPECT_EQ(s.cell(1999), Cell('K', 0x71));
  // The current attribute is still the one set at the start: the calls that carried their own
  // attributes did not change it.
  int16_t get = 0x19, word = 0;
  s.screen(&get, &word);
  EXPECT_EQ(word, 0x1E);
}

TEST(VirtualScreen, WritesAreCutAtTheEndOfTheScreen) {
  Screen s;
  const int16_t write_text = 0x02, fill_attr = 0x03, read = 0x05;
  // Ten characters from cell 1995 leave room for 2000 - 1995 = 5, so "FGHIJ" is dropped and does
  // not wrap to the top.
  int16_t n = 10, pos = 1995;
  s.screen(&write_text, "ABCDEFGHIJ", &n, &pos);
  EXPECT_EQ(s.rows()[24], std::string(75, ' ') + "ABCDE");
  int16_t ch = 'X', big = 30000, start = 1990, a = 7;
  s.screen(&fill_attr, &ch, &big, &start, &a);
  // A start outside 0 to 1999 cancels the whole write. The run from -5 is not trimmed to the part
  // that would reach cell 0, which is why row 0 stays empty.
  int16_t beyond = 2000, neg = -5;
  s.screen(&fill_attr, &ch, &big, &beyond, &a);
  s.screen(&fill_attr, &ch, &big, &neg, &a);
  EXPECT_EQ(s.rows()[24], std::string(70, ' ') + std::string(10, 'X'));
  EXPECT_EQ(s.rows()[0], "");
  // Reading past the end fills only what lies on the screen.
  uint8_t out[8];
  memset(out, 0xEE, sizeof out);
  // Two of the four cells exist, so four bytes are written and out[4] keeps its 0xEE.
  int16_t four = 4, last = 1998;
  s.screen(&read, out, &four, &last);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(out[4], 0xEE);
}

TEST(VirtualScreen, TheCursorMovesAndComesBack) {
  Screen s;
  const int16_t set = 0x08, restore = 0x09, top = 0x16;
  // Position 407 splits into row 407 / 80 = 5 and column 407 % 80 = 7.
  int16_t p = 5 * 80 + 7;
  s.screen(&set, &p);
  EXPECT_EQ(s.cursor(), std::make_pair(5, 7));  // 0x18 remembers this place
  int16_t q = 1999;
  s.screen(&set, &q);
  EXPECT_EQ(s.cursor(), std::make_pair(24, 79));
  s.screen(&set, &p);
  // Needed for its side effect: the check before it stored (24, 79) as the place to restore, and
  // this call replaces that with (5, 7).
  s.cursor();
  s.screen(&set, &q);
  s.screen(&restore);
  EXPECT_EQ(s.cursor(), std::make_pair(5, 7));
  int16_t one = 1, zero = 0;
  s.screen(&top, &one, &zero);
  EXPECT_EQ(s.cursor(), std::make_pair(0, 0));
}

// The line editor's echo, one character at a time through SCREEN or a
// run at once through SCRECHO: the same teletype rules either way.
struct EchoWay {
  // Becomes part of the test's name, so it must be unique and hold only characters GoogleTest
  // accepts there.
  const char* what;
  bool run;
};

class VirtualScreenEcho : public ::testing::TestWithParam<EchoWay> {
 protected:
  void echo(Screen& s, const std::string& text) {
    if (GetParam().run) {
      const int16_t n = static_cast<int16_t>(text.size());
      s.sym<void(const uint8_t*, const int16_t*)>("SCRECHO")(reinterpret_cast<const uint8_t*>(text.data()), &n);
      return;
    }
    const int16_t fill = 0x04;
    // Count 0 selects the echo; the position is passed along but has no influence on it.
    int16_t zero = 0, any = 0;
    for (char c : text) {
      int16_t ch = static_cast<uint8_t>(c);
      s.screen(&fill, &ch, &zero, &any);
    }
  }
};

TEST_P(VirtualScreenEcho, EchoFollowsTheTeletypeRules) {
  Screen s;
  const int16_t set = 0x08;
  // Two cells before the end of row 23. "A" and "B" fill them, the column then stands at 80, and
  // the wrap happens only when "C" arrives.
  int16_t p = 23 * 80 + 78;
  s.screen(&set, &p);
  echo(s, "ABC");
  std::vector<std::string> rows = s.rows();
  EXPECT_EQ(rows[23], std::string(78, ' ') + "AB");
  EXPECT_EQ(rows[24], "C");  // wrapped to the next row
  EXPECT_EQ(s.cursor(), std::make_pair(24, 1));
  // The first backspace goes from column 1 to 0, the second to the end of the row above. Neither
  // erases, so "C" stays in row 24.
  echo(s, "\b\b");  // back over the wrap
  EXPECT_EQ(s.cursor(), std::make_pair(23, 79));
  echo(s, "Z");
  EXPECT_EQ(s.rows()[23], std::string(78, ' ') + "AZ");
  echo(s, "\r\n");
  EXPECT_EQ(s.cursor(), std::make_pair(24, 0));
  echo(s, "\n");  // on the last row: scrolls
  rows = s.rows();
  EXPECT_EQ(rows[22], std::string(78, ' ') + "AZ");
  EXPECT_EQ(rows[23], "C");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(s.cursor(), std::make_pair(24, 0));
  // The count is compared with an earlier reading, so beeps from before this point do not matter.
  int before = qn::ui::beep_count();
  echo(s, "\a");
  EXPECT_EQ(qn::ui::beep_count(), before + 1);
  // A run with the bell inside it: the bell rings and is no cell.
  echo(s, "X\aY");
  EXPECT_EQ(qn::ui::beep_count(), before + 2);
  EXPECT_EQ(s.rows()[24], "XY");
  EXPECT_EQ(s.cursor(), std::make_pair(24, 2));
}

INSTANTIATE_TEST_SUITE_P(EachWay, VirtualScreenEcho,
                         ::testing::Values(EchoWay{"EachCharacter", false}, EchoWay{"OneRun", true}),
                         [](const auto& w) { return std::string(w.param.what); });

TEST(VirtualScreen, RunsOfTheQrnscrEntry) {
  Screen s;
  // The last 0x0200 is the attribute word, not the function again: from 256 up the attribute is
  // its high byte, here 0x02.
  s.qrnscr(0x0200, 1990, 9, 0x0200, "MORE. . .");
  EXPECT_EQ(s.rows()[24], std::string(70, ' ') + "MORE. . .");
  EXPECT_EQ(s.cell(1990), Cell('M', 0x02));
  s.qrnscr(0x0200, 0, 5, 0x4F, "PLAIN");  // an attribute word below 256 is the attribute
  EXPECT_EQ(s.cell(0), Cell('P', 0x4F));
  // The fill word holds the character in its low byte and the attribute in its high byte.
  s.qrnscr(0x0300, 0, 2000, 0x1700 | '.');
  for (const std::string& r : s.rows()) EXPECT_EQ(r, std::string(80, '.'));
  EXPECT_EQ(s.cell(1234).second, 0x17);
  s.sym<void(int16_t)>("_VIDWASH")(0x4E);
  EXPECT_EQ(s.cell(1234), Cell('.', 0x4E));
  int16_t set = 0x08, p = 999;
  s.screen(&set, &p);
  s.qrnscr(0x1600, 1);
  EXPECT_EQ(s.cursor(), std::make_pair(0, 0));
}

// The functions the screen designer draws with, each on a screen of '.' in
// attribute 0x17 with cells 400-402 (row 5) set apart as 'x' in 0x42.
TEST(VirtualScreen, TheDesignersFunctionsTakePositionCountAndWord) {
  Screen s;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*call)(QrnscrFn*);
    std::vector<Cell> want;  // cells 399-404 afterwards
  };
  const Cell dot('.', 0x17), x('x', 0x42);
  const Case cases[] = {
      {"0x0200 word 0: characters only", [](QrnscrFn* q) { q(0x0200, 80 * 5, 3, 0, "ABC"); },
       {dot, {'A', 0x42}, {'B', 0x42}, {'C', 0x42}, dot, dot}},
      {"0x0200 word 0x1E: the attribute", [](QrnscrFn* q) { q(0x0200, 80 * 5, 3, 0x1E, "ABC"); },
       {dot, {'A', 0x1E}, {'B', 0x1E}, {'C', 0x1E}, dot, dot}},
      {"0x0200 word 0x1E00: the high byte", [](QrnscrFn* q) { q(0x0200, 80 * 5, 2, 0x1E00, "ABC"); },
       {dot, {'A', 0x1E}, {'B', 0x1E}, x, dot, dot}},
      {"0x0100 cells with their own attributes",
       [](QrnscrFn* q) {
         // With word 0 the attributes in these pairs stand; any other word would be laid over them
         // after the copy.
         static const uint8_t cells[] = {'O', 0x70, 'K', 0x71};
         q(0x0100, 80 * 5 + 1, 2, 0, cells);
       },
       {dot, x, {'O', 0x70}, {'K', 0x71}, dot, dot}},
      {"0x0300 fills on over the row", [](QrnscrFn* q) { q(0x0300, 80 * 5 - 1, 4, 0x3000 | '#'); },
       {{'#', 0x30}, {'#', 0x30}, {'#', 0x30}, {'#', 0x30}, dot, dot}},
      {"0x0300 count 0 writes one cell", [](QrnscrFn* q) { q(0x0300, 80 * 5 + 2, 0, 0x3000 | '#'); },
       {dot, x, x, {'#', 0x30}, dot, dot}},
      {"0x0400 characters, attributes unchanged", [](QrnscrFn* q) { q(0x0400, 80 * 5 + 1, 3, '-'); },
       {dot, x, {'-', 0x42}, {'-', 0x42}, {'-', 0x17}, dot}},
      {"0x0400 count 0 writes nothing", [](QrnscrFn* q) { q(0x0400, 80 * 5, 0, '-'); }, {dot, x, x, x, dot, dot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fills run before every case, the full screen first, so no case sees what the one before
    // it left.
    s.qrnscr(0x0300, 0, 2000, 0x1700 | '.');
    s.qrnscr(0x0300, 400, 3, 0x4200 | 'x');
    c.call(s.qrnscr);
    std::vector<Cell> got;
    // One cell before the marked run and two after it are included, so a write that starts early
    // or runs on is noticed.
    for (int p = 399; p <= 404; ++p) got.push_back(s.cell(p));
    EXPECT_EQ(got, c.want);
  }

  // Reading back: 0x0500 cell pairs, 0x0600 one byte a character.
  s.qrnscr(0x0200, 1998, 2, 0x5A, "YZ");
  // The pairs fit three cells exactly; the fourth character byte is a guard that must keep 0xEE.
  uint8_t pairs[6], chars[4];
  std::memset(pairs, 0xEE, sizeof pairs);
  std::memset(chars, 0xEE, sizeof chars);
  // The 0 fills the place of the attribute word. Reads do not use it, but it is taken before the
  // buffer and cannot be left out.
  s.qrnscr(0x0500, 1997, 3, 0, pairs);
  s.qrnscr(0x0600, 1997, 3, 0, chars);
  EXPECT_EQ(std::vector<uint8_t>(pairs, pairs + 6), (std::vector<uint8_t>{'.', 0x17, 'Y', 0x5A, 'Z', 0x5A}));
  EXPECT_EQ(std::vector<uint8_t>(chars, chars + 4), (std::vector<uint8_t>{'.', 'Y', 'Z', 0xEE}));

  // 0x07aa makes aa current; 0x0900 places the cursor by column x 256 + row.
  s.qrnscr(0x0763);
  int16_t get = 0x19, word = 0;
  s.screen(&get, &word);
  EXPECT_EQ(word, 0x63);
  s.qrnscr(0x0900, 0, 0, 79 * 256 + 24);
  EXPECT_EQ(s.cursor(), std::make_pair(24, 79));
  s.qrnscr(0x0900, 0, 0, 7 * 256 + 3);
  EXPECT_EQ(s.cursor(), std::make_pair(3, 7));
  // 0x1700 is the cursor shape of SCREEN's 0x1A.
  int16_t shape_word = 0x1A, op = 0, shape = -1;
  // Each value differs from the one before it, so a call that changed nothing would be caught.
  for (int want : {0, 2, 1}) {
    s.qrnscr(0x1700, want);
    s.screen(&shape_word, &op, &shape);
    EXPECT_EQ(shape, want);
  }
}

TEST(VirtualScreen, ColourTriplesToAttributes) {
  Screen s;
  // The colour numbers of a triple as palette nibbles.
  const uint8_t map[16] = {0, 0, 4, 2, 6, 1, 5, 3, 7, 12, 10, 14, 9, 13, 11, 15};
  for (int first = 0; first < 16; ++first) {
    for (int second = 0; second < 16; ++second) {
      for (uint8_t mode : {uint8_t{0}, uint8_t{8}}) {
        const uint8_t triple[3] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second), mode};
        uint8_t answer = 0xEE;
        s.qrnscr(0x1300, 0, 0, 0, triple, &answer);
        // The second colour is the background in mode 0 and the first in mode 8: for 15 and 5 that
        // gives 0x1F and 0xF1.
        const int want = mode == 0 ? map[second] * 16 + map[first] : map[first] * 16 + map[second];
        ASSERT_EQ(answer, want) << first << "," << second << " mode " << int(mode);
      }
    }
  }
  // The blink bit is masked off before the lookup: 0x8F gives colour 15, nibble 15, and 5 gives
  // nibble 1. That makes 0x1F, and the bit is then added for 0x9F.
  const uint8_t blinking[3] = {0x80 | 15, 5, 0};
  uint8_t answer = 0;
  s.qrnscr(0x1300, 0, 0, 0, blinking, &answer);
  EXPECT_EQ(answer, 0x80 | 0x1F);
}

TEST(VirtualScreen, RecordAttributesGoThroughTheColourTable) {
  Screen s;
  const int16_t rec = 0x13;
  uint8_t out = 0;
  // Byte 0 is the foreground, byte 1 the background, and bit 8 of byte 2 adds intensity.
  const uint8_t record[3] = {14, 1, 0};
  s.screen(&rec, record, &out);
  EXPECT_EQ(out, 0x1E);  // no table chosen: the colour numbers themselves
  auto* col_attr = s.sym<uint32_t>("_COL_ATTR");
  uint32_t mono = qn::mem::far(s.sym<uint8_t>("_MONO_ATTRIBUTES"));
  // A far pointer of 0 would mean "no table" to the module, and the next check would then not go
  // through the monochrome table.
  ASSERT_NE(mono, 0u);
  *col_attr = mono;
  // The monochrome table turns 15 into 15 and 1 into 0, which gives 0x0F.
  const uint8_t bright[3] = {15, 1, 8};
  s.screen(&rec, bright, &out);
  EXPECT_EQ(out, 0x0F);  // white on black, intensity kept
  *col_attr = qn::mem::far(s.sym<uint8_t>("_COLOR_ATTRIBUTES"));
  // The colour table maps each number to itself, so the result equals the one without a table.
  s.screen(&rec, record, &out);
  EXPECT_EQ(out, 0x1E);
}

}  // namespace
