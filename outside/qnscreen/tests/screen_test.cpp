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

struct Screen {
  qn::mod::hmodule h = qn::mod::load("QNSCREEN");
  ScreenFn* screen = sym<ScreenFn>("SCREEN");
  QrnscrFn* qrnscr = sym<QrnscrFn>("_QRNSCR");

  template <typename F>
  F* sym(const char* name) {
    void* p = qn::mod::sym(h, name);
    if (p == nullptr) ADD_FAILURE() << "QNSCREEN has no export " << name;
    return reinterpret_cast<F*>(p);
  }

  std::vector<std::string> rows() { return qn::screen::dump_rows(sym<uint32_t()>("_SCREEN_BUFFER")()); }

  // Character and attribute of cell p.
  std::pair<uint8_t, uint8_t> cell(int p) {
    uint8_t out[2] = {};
    int16_t f = 0x05, n = 1, pos = static_cast<int16_t>(p);
    screen(&f, out, &n, &pos);
    return {out[0], out[1]};
  }

  std::pair<int, int> cursor() {
    int16_t f = 0x18;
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
  int16_t ch = '*', count = 4, at = 160, a2 = 0x4F;
  s.screen(&fill_attr, &ch, &count, &at, &a2);  // row 2
  int16_t dash = '-', three = 3, at3 = 240;
  s.screen(&fill, &dash, &three, &at3);  // row 3, current attribute
  const uint8_t pair[4] = {'O', 0x70, 'K', 0x71};
  int16_t two = 2, at4 = 1998;
  s.screen(&cells, pair, &two, &at4);  // the last two cells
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
  int16_t get = 0x19, word = 0;
  s.screen(&get, &word);
  EXPECT_EQ(word, 0x1E);
}

TEST(VirtualScreen, WritesAreCutAtTheEndOfTheScreen) {
  Screen s;
  const int16_t write_text = 0x02, fill_attr = 0x03, read = 0x05;
  int16_t n = 10, pos = 1995;
  s.screen(&write_text, "ABCDEFGHIJ", &n, &pos);
  EXPECT_EQ(s.rows()[24], std::string(75, ' ') + "ABCDE");
  int16_t ch = 'X', big = 30000, start = 1990, a = 7;
  s.screen(&fill_attr, &ch, &big, &start, &a);
  int16_t beyond = 2000, neg = -5;
  s.screen(&fill_attr, &ch, &big, &beyond, &a);
  s.screen(&fill_attr, &ch, &big, &neg, &a);
  EXPECT_EQ(s.rows()[24], std::string(70, ' ') + std::string(10, 'X'));
  EXPECT_EQ(s.rows()[0], "");
  // Reading past the end fills only what lies on the screen.
  uint8_t out[8];
  memset(out, 0xEE, sizeof out);
  int16_t four = 4, last = 1998;
  s.screen(&read, out, &four, &last);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(out[4], 0xEE);
}

TEST(VirtualScreen, TheCursorMovesAndComesBack) {
  Screen s;
  const int16_t set = 0x08, restore = 0x09, top = 0x16;
  int16_t p = 5 * 80 + 7;
  s.screen(&set, &p);
  EXPECT_EQ(s.cursor(), std::make_pair(5, 7));  // 0x18 remembers this place
  int16_t q = 1999;
  s.screen(&set, &q);
  EXPECT_EQ(s.cursor(), std::make_pair(24, 79));
  s.screen(&set, &p);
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
  int16_t p = 23 * 80 + 78;
  s.screen(&set, &p);
  echo(s, "ABC");
  std::vector<std::string> rows = s.rows();
  EXPECT_EQ(rows[23], std::string(78, ' ') + "AB");
  EXPECT_EQ(rows[24], "C");  // wrapped to the next row
  EXPECT_EQ(s.cursor(), std::make_pair(24, 1));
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
  s.qrnscr(0x0200, "MORE. . .", 9, 1990, 0x0200);
  EXPECT_EQ(s.rows()[24], std::string(70, ' ') + "MORE. . .");
  EXPECT_EQ(s.cell(1990), Cell('M', 0x02));
  s.qrnscr(0x0200, "PLAIN", 5, 0, 0x4F);  // an attribute word below 256 is the attribute
  EXPECT_EQ(s.cell(0), Cell('P', 0x4F));
  s.qrnscr(0x0300, 0x1700 | '.', 2000, 0);
  for (const std::string& r : s.rows()) EXPECT_EQ(r, std::string(80, '.'));
  EXPECT_EQ(s.cell(1234).second, 0x17);
  s.sym<void(int16_t)>("_VIDWASH")(0x4E);
  EXPECT_EQ(s.cell(1234), Cell('.', 0x4E));
  int16_t set = 0x08, p = 999;
  s.screen(&set, &p);
  s.qrnscr(0x1600, 1);
  EXPECT_EQ(s.cursor(), std::make_pair(0, 0));
}

TEST(VirtualScreen, RecordAttributesGoThroughTheColourTable) {
  Screen s;
  const int16_t rec = 0x13;
  uint8_t out = 0;
  const uint8_t record[3] = {14, 1, 0};
  s.screen(&rec, record, &out);
  EXPECT_EQ(out, 0x1E);  // no table chosen: the colour numbers themselves
  auto* col_attr = s.sym<uint32_t>("_COL_ATTR");
  uint32_t mono = qn::mem::far(s.sym<uint8_t>("_MONO_ATTRIBUTES"));
  ASSERT_NE(mono, 0u);
  *col_attr = mono;
  const uint8_t bright[3] = {15, 1, 8};
  s.screen(&rec, bright, &out);
  EXPECT_EQ(out, 0x0F);  // white on black, intensity kept
  *col_attr = qn::mem::far(s.sym<uint8_t>("_COLOR_ATTRIBUTES"));
  s.screen(&rec, record, &out);
  EXPECT_EQ(out, 0x1E);
}

}  // namespace
