// The text-mode pop-ups on the real virtual screen (QNSCREEN) with keys
// from the keyboard ring read through QNKEYIN: menus and their windows,
// boxes fitted to the screen, edit fields, menu bars; and the progress
// window and the status line.
#include <cstring>

#include "popup_support.h"
#include "qn/blocks/penvir.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::test;
using namespace qn::popup;
namespace k = qn::test::keys;

namespace {

using MenuFn = int32_t(uint8_t*);
using VtFn = int32_t(int16_t*, uint8_t*);
using VtaFn = int32_t(const int16_t*, int16_t*, uint8_t*);
using DispFn = void(const int16_t*, uint8_t*);
using RecFn = void(uint8_t*);
using HzFn = int32_t(int16_t*, int16_t*, uint8_t*);

// Item numbers start at 0, so the text "Item 05" belongs to the item for which a menu returns 5.
// The padding keeps each text at seven characters up to 99 items, which the seven-character reads
// below rely on.
std::vector<Text> numbered(int n) {
  std::vector<Text> v;
  for (int i = 0; i < n; ++i) v.push_back({"Item " + std::string(i < 10 ? "0" : "") + std::to_string(i)});
  return v;
}

// Rows and columns count from 0. A column beyond the end of the row makes substr throw rather than
// return an empty string.
std::string at(int row, int column, size_t n) { return screen_row(row).substr(size_t(column), n); }

using Popups = PopupTest;

// Height 7 less two frame rows leaves five lines. Five Downs lead from item 0 to item 5, so the
// window has to start at item 1: row 10 shows item 1 and row 14 shows item 5.
TEST_F(Popups, TwelveItemsInFiveLinesScrollWithTheCursorAndTheScreenComesBack) {
  paint_pattern();
  // Taken over a painted pattern, so that a menu which merely blanked its area on leaving would
  // not compare equal at the end.
  const std::vector<uint8_t> before = screen_cells();
  Record m(numbered(12), {}, 7);  // five visible lines, centred: rows 9 to 15, columns 33 to 45
  type_keys({k::DOWN, k::DOWN, k::DOWN, k::DOWN, k::DOWN});
  // The checks inside the lambda count for nothing if it does not run, so the flag is tested after
  // the call.
  bool looked = false;
  // When the lambda looks, the five Downs have already been handled. It must queue a key that ends
  // the menu itself, because no other key is left for the call to return on.
  when_waiting([&] {
    looked = true;
    const uint8_t highlight = HIGHLIGHT_ATTRIBUTE.get(m.rec);
    EXPECT_EQ(at(14, 36, 7), "Item 05") << "the highlighted item on the last line";
    EXPECT_EQ(attribute_at(14, 36), highlight);
    EXPECT_NE(attribute_at(13, 36), highlight);
    EXPECT_EQ(at(10, 36, 7), "Item 01") << "the window moved one line";
    EXPECT_EQ(char_at(10, 44), MARK_BOTH) << "items above and below";
    EXPECT_EQ(char_at(9, 33), DOUBLE_FRAME[0]);
    EXPECT_EQ(char_at(15, 45), DOUBLE_FRAME[3]);
    type_keys({k::ENTER});
  });
  EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 5);
  EXPECT_TRUE(looked);
  EXPECT_EQ(screen_cells(), before) << "the screen as it was before the menu";
}

TEST_F(Popups, AMenuTallerThanTheScreenIsFittedAndKeepsItsItemInView) {
  paint_pattern();
  const std::vector<uint8_t> before = screen_cells();
  // Forty items and the frame ask for 42 rows, but the screen has 25. That leaves 23 item lines in
  // rows 1 to 23, and with item 30 on the last of them the first shows item 30 - 22 = 8.
  Record m(numbered(40), {}, 42);
  bool looked = false;
  when_waiting([&] {
    looked = true;
    EXPECT_EQ(m.get(TOP), 0);
    EXPECT_EQ(m.get(HEIGHT), 25);
    const int left = m.get(LEFT);
    EXPECT_EQ(at(23, left + 3, 7), "Item 30") << "the start item on the window's last line";
    EXPECT_EQ(attribute_at(23, left + 3), HIGHLIGHT_ATTRIBUTE.get(m.rec));
    EXPECT_EQ(at(1, left + 3, 7), "Item 08");
    type_keys({k::ENTER});
  });
  // TPOPVT takes the start item through this variable, whereas TPOPUP has no such argument.
  int16_t item = 30;
  EXPECT_EQ(core<VtFn>("TPOPVT")(&item, m.rec), 30);
  EXPECT_TRUE(looked);
  EXPECT_EQ(screen_cells(), before);
}

TEST_F(Popups, TheScrollMarkShowsWhereItemsLie) {
  struct Case {
    std::vector<int16_t> keys;
    uint8_t mark;
  } cases[] = {
      {{}, MARK_BELOW},
      {{k::END}, MARK_ABOVE},
      {{k::DOWN, k::DOWN, k::DOWN, k::DOWN, k::DOWN}, MARK_BOTH},
      {{k::UP}, MARK_ABOVE},  // wraps to the last item
  };
  for (const Case& c : cases) {
    // A new record for each case keeps the window position left by one run from influencing the
    // next.
    Record m(numbered(12), {}, 7);
    for (int16_t key : c.keys) type_keys({key});
    uint8_t mark = 0;
    when_waiting([&] {
      // The mark sits on the first item row, just inside the right frame: the box covers columns
      // 33 to 45, so the mark is in column 44.
      mark = char_at(10, 44);
      type_keys({k::ESC});
    });
    EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), CODE_ESC);
    EXPECT_EQ(mark, c.mark) << c.keys.size() << " keys";
  }
  // Height 5 gives three lines for three items, so nothing lies outside the window.
  Record all(numbered(3), {}, 5);
  uint8_t mark = 0;
  int16_t width = 0, left = 0;
  when_waiting([&] {
    // The position is read while the menu is up, because fitting the box writes the final place
    // and size into the record. The mark's column, left + width - 2, is the same spot as column 44
    // in the cases above.
    width = all.get(WIDTH), left = all.get(LEFT);
    mark = char_at(all.get(TOP) + 1, left + width - 2);
    type_keys({k::ESC});
  });
  core<MenuFn>("TPOPUP")(all.rec);
  EXPECT_EQ(mark, ' ') << "no mark when every item fits";
}

TEST_F(Popups, NavigationSkipsSeparatorsAndDisabledItems) {
  // Only items 0, 3 and 6 can be chosen. Items 1 and 5 are disabled, and 2 and 4 are separators,
  // recognised by their leading @ whatever follows it. Separators still take up an index, so Gamma
  // is 3 and not 1.
  const std::vector<Text> items = {{"Alpha"}, off("Beta"), {"@"}, {"Gamma"}, {"@----"}, off("Delta"), {"Omega"}};
  struct Case {
    const char* what;
    // A start item that cannot be chosen moves forward to the next one that can (1 becomes 3),
    // while a start beyond the count falls back to the first.
    int16_t start;
    std::vector<int16_t> keys;
    int32_t result;
  } cases[] = {
      {"a disabled start item", 1, {k::ENTER}, 3},
      {"a start beyond the count", 20, {k::ENTER}, 0},
      {"Down over a disabled item and a separator", 0, {k::DOWN, k::ENTER}, 3},
      {"Down over a long separator and a disabled item", 0, {k::DOWN, k::DOWN, k::ENTER}, 6},
      {"Up wraps to the last", 0, {k::UP, k::ENTER}, 6},
      {"Down wraps to the first", 6, {k::DOWN, k::ENTER}, 0},
      {"Right and Left", 0, {k::RIGHT, k::RIGHT, k::LEFT, k::ENTER}, 3},
      {"Shift-Tab one back", 3, {k::SHIFT_TAB, k::ENTER}, 0},
      {"PgDn by the window", 0, {k::PGDN, k::ENTER}, 3},
      {"PgDn stops at the last", 0, {k::PGDN, k::PGDN, k::PGDN, k::ENTER}, 6},
      {"PgUp", 6, {k::PGUP, k::ENTER}, 3},
      {"Home and End", 3, {k::END, k::HOME, k::ENTER}, 0},
      {"End", 0, {k::END, k::ENTER}, 6},
      {"a hot letter", 0, {'g', k::ENTER}, 3},
      {"a hot letter in upper case", 0, {'O', k::ENTER}, 6},
      {"the hot letter of a disabled item", 0, {'d', k::ENTER}, 0},
      {"a blank moves one on", 0, {k::SPACE, k::ENTER}, 3},
      {"Esc", 3, {k::ESC}, CODE_ESC},
      {"F3", 3, {k::F3}, CODE_F3},
      {"Tab", 3, {k::TAB}, CODE_TAB},
      {"F1 without its flag does nothing", 3, {k::F1, k::ENTER}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seven items in three lines, so these keys also have to scroll the window.
    Record m(items, {}, 5);  // three visible lines
    for (int16_t key : c.keys) type_keys({key});
    int16_t item = c.start;
    EXPECT_EQ(core<VtFn>("TPOPVT")(&item, m.rec), c.result);
    // This holds for the ending codes too: after Esc the variable contains CODE_ESC, and the start
    // item is lost.
    EXPECT_EQ(item, c.result) << "the item becomes the result";
    // The menu must have read each key that was typed; one left in the ring would be taken as the
    // first key of the next case.
    EXPECT_EQ(key::pending(), 0);
  }
}

TEST_F(Popups, FlagsChangeWhatEndsTheMenu) {
  {
    Record m(numbered(4), {}, 0, FLAG_NO_ESC);
    // If Esc ended the menu, the result would be CODE_ESC. Instead the Down after it moves to item
    // 1 and Enter chooses that.
    type_keys({k::ESC, k::DOWN, k::ENTER});
    EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 1) << "Esc is ignored";
  }
  {
    Record m(numbered(4), {}, 0, FLAG_F1);
    type_keys({k::DOWN, k::DOWN, k::F1});
    // Unlike Esc, which overwrites this variable with its code, F1 leaves the cursor's item in it,
    // so a caller can tell which item help was asked for.
    int16_t item = 0;
    EXPECT_EQ(core<VtFn>("TPOPVT")(&item, m.rec), CODE_F1);
    EXPECT_EQ(item, 2) << "F1 leaves the item under the cursor";
  }
  {
    Record m({{"C:\\DATA\\SALES.QRN"}, {"C:\\DATA\\ACCOUNTS.QRN"}, {"D:PAYROLL.QRN"}}, {}, 0, FLAG_PATHS);
    // Only PAYROLL, after the colon of "D:", has a name starting with P; the texts themselves
    // begin with C, C and D.
    type_keys({'p', k::ENTER});
    EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 2) << "the hot letter follows the last \\ or :";
  }
  {
    Record m(numbered(3), {}, 0, FLAG_STAY);
    type_keys({k::ENTER});
    EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 0);
    EXPECT_EQ(at(m.get(TOP) + 1, m.get(LEFT) + 3, 7), "Item 00") << "the box stays";
    // With FLAG_STAY the box outlives the call, and TPBYE with the same record is what takes it
    // off the screen.
    core<RecFn>("TPBYE")(m.rec);
    EXPECT_EQ(at(m.get(TOP) + 1, m.get(LEFT) + 3, 7), "       ");
  }
}

TEST_F(Popups, AHotKeyListEndsTheLoopOnlyOnItsKeys) {
  // The first word is the number of keys that follow. The result is a place in the list counted
  // from 0, so F3 would give 0 and Enter gives 1; the chosen item comes back through the item
  // variable instead.
  const int16_t list[] = {2, k::F3, k::ENTER};
  Record m(numbered(5));
  type_keys({k::DOWN, k::ESC, k::TAB, k::DOWN, k::ENTER});
  int16_t item = 0;
  EXPECT_EQ(core<VtaFn>("TPOPVTA")(list, &item, m.rec), 1) << "Enter's place in the list";
  EXPECT_EQ(item, 2) << "Esc and Tab did nothing";

  Record h(numbered(5), {}, 0, FLAG_HORIZONTAL);
  // Left stands at place 0 of this list, yet the result is CODE_LEFT: the horizontal codes take
  // precedence over places. Right is not listed at all and still ends the menu with its own code.
  const int16_t with_left[] = {2, k::LEFT, k::ENTER};
  type_keys({k::DOWN, k::LEFT});
  item = 0;
  EXPECT_EQ(core<VtaFn>("TPOPVTA")(with_left, &item, h.rec), CODE_LEFT) << "in horizontal use Left leaves the menu";
  EXPECT_EQ(item, CODE_LEFT);
  type_keys({k::DOWN, k::RIGHT});
  item = 0;
  EXPECT_EQ(core<VtaFn>("TPOPVTA")(with_left, &item, h.rec), CODE_RIGHT);
}

TEST_F(Popups, HorizontalUseEndsOnLeftRightAndAltKeys) {
  struct Case {
    int16_t key;
    // An Alt key is reported as the complement of its lower-case letter: 'v' is 118, so Alt+V
    // gives -119. Being negative, it cannot be mistaken for an item number.
    int32_t result;
  } cases[] = {
      {k::LEFT, CODE_LEFT},
      {k::SHIFT_TAB, CODE_LEFT},
      {k::RIGHT, CODE_RIGHT},
      {k::alt(0x2F), int16_t(~'v')},  // Alt+V
  };
  for (const Case& c : cases) {
    Record m(numbered(3), {}, 0, FLAG_HORIZONTAL);
    type_keys({c.key});
    EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), c.result);
  }
  // Without FLAG_HORIZONTAL the same key is plain navigation, from item 0 to item 1.
  Record m(numbered(3));
  type_keys({k::RIGHT, k::ENTER});
  EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 1) << "outside horizontal use Right moves on";
}

TEST_F(Popups, NothingToChooseDrawsNothing) {
  const std::vector<uint8_t> before = screen_cells();
  Record m({off("One"), {"@"}, off("Two")});
  // No key is queued here, so the call has to return without waiting for one.
  EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), CODE_ESC);
  EXPECT_EQ(screen_cells(), before);
  Record empty({});
  EXPECT_EQ(core<MenuFn>("TPOPUP")(empty.rec), CODE_ESC);
  // Two titles, the tee line under them and the two frame rows already need five rows, and the
  // height is three.
  Record tiny(numbered(3), {{"A title"}, {"Another"}}, 3);  // no room for the titles
  EXPECT_EQ(core<MenuFn>("TPOPUP")(tiny.rec), CODE_ESC);
  EXPECT_EQ(screen_cells(), before);
}

// Centring halves the free space: a height of 7 gives row (25 - 7) / 2 = 9, and a width of 20
// gives column (80 - 20) / 2 = 30. A shadow needs cells beyond the box, so a box ending in column
// 79 or row 24 loses it.
TEST_F(Popups, BoxesAreFittedToTheScreen) {
  struct Case {
    const char* what;
    int16_t top, left, height, width, flags;
    int16_t want_top, want_left, want_height, want_width;
    bool shadow;
  } cases[] = {
      {"row 30 is centred", 30, 10, 7, 20, 0, 9, 10, 7, 20, false},
      {"row -1 is centred", -1, 10, 7, 20, 0, 9, 10, 7, 20, false},
      {"column -1 is centred", 2, -1, 7, 20, 0, 2, 30, 7, 20, false},
      {"a shadow that fits stays", 2, 10, 7, 20, SHADOW, 2, 10, 7, 20, true},
      {"a shadow touching the right edge is dropped", 2, 60, 7, 20, SHADOW, 2, 60, 7, 20, false},
      {"a shadow below the last row is dropped", 18, 10, 7, 20, SHADOW, 18, 10, 7, 20, false},
      {"taller than the screen", 5, 10, 40, 20, 0, 0, 10, 25, 20, false},
      {"wider than the screen", 5, 10, 7, 100, 0, 5, 0, 7, 80, false},
      {"an unframed box is not fitted", 30, 10, 7, 20, FLAG_NO_FRAME, 30, 10, 7, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    paint_pattern();
    const std::vector<uint8_t> before = screen_cells();
    Record m(numbered(3), {}, c.height, c.flags, c.top, c.left, c.width);
    // With 0 here TDISP draws the box and returns without waiting for a key, so the result can be
    // examined directly.
    const int16_t no_wait = 0;
    core<DispFn>("TDISP")(&no_wait, m.rec);
    EXPECT_EQ(m.get(TOP), c.want_top);
    EXPECT_EQ(m.get(LEFT), c.want_left);
    EXPECT_EQ(m.get(HEIGHT), c.want_height);
    EXPECT_EQ(m.get(WIDTH), c.want_width);
    // A dropped shadow is visible to the caller, because its bit is cleared in the record's own
    // flags.
    EXPECT_EQ((m.get(FLAGS) & SHADOW) != 0, c.shadow);
    // Skips the screen checks for the unframed box, which stays at row 30 and so lies below the
    // screen; the other cases all fit.
    if (c.want_top + c.want_height <= 25 && c.want_left + c.want_width <= 80) {
      const int row = c.want_top + ((c.flags & FLAG_NO_FRAME) ? 0 : 1);
      EXPECT_EQ(at(row, c.want_left + 3, 7), "Item 00");
      if (c.shadow) {
        // The shadow shows in the row just below the box and in the columns right of it. For the
        // box at row 2, column 10 these cells are row 9, column 15 and row 5, column 31.
        EXPECT_EQ(attribute_at(c.want_top + c.want_height, c.want_left + 5), 7);
        EXPECT_EQ(attribute_at(c.want_top + 3, c.want_left + c.want_width + 1), 7);
      }
    }
    core<RecFn>("TPBYE")(m.rec);
    EXPECT_EQ(screen_cells(), before) << "the cells under the box, shadow included, come back";
  }
}

TEST_F(Popups, TitlesFramesAndItemKinds) {
  Record m({{"First"}, {"@"}, {"\x01="}, {"Last"}}, {{"Heading"}, {"@"}, {"Sub"}}, 0, FLAG_SINGLE_FRAME, 2, 4);
  // The item is replaced after construction, so its address must go into both places: the test's
  // own list and, on the next line, the pointer table in the record's segment, where item 2 is 2 *
  // 4 = 8 bytes in.
  m.items[2] = m.text({std::string("\x01", 1) + "=====" });  // a fill line of length 6: "=" six times
  st<uint32_t>(mem::at(mkfp(m.sel, Record::kItems + 8), 4), m.items[2]);
  // Four items, three titles, the tee line under the titles and two frame rows make 10. From row 2
  // the titles take rows 3 to 5, the tee line row 6 and the items rows 7 to 10.
  popup::HEIGHT.set(m.rec, int16_t(4 + 3 + 1 + 2));
  const int16_t no_wait = 0;
  core<DispFn>("TDISP")(&no_wait, m.rec);
  const int w = m.get(WIDTH);
  EXPECT_EQ(w, 7 + 6) << "the longest title or item plus two margins";
  EXPECT_EQ(char_at(2, 4), SINGLE_FRAME[0]);
  EXPECT_EQ(at(3, 7, 7), "Heading");
  EXPECT_EQ(char_at(4, 4), SINGLE_FRAME[4]) << "a title beginning with @ is a tee line";
  EXPECT_EQ(char_at(4, 5), SINGLE_FRAME[6]);
  EXPECT_EQ(at(5, 7, 3), "Sub");
  EXPECT_EQ(char_at(6, 4 + w - 1), SINGLE_FRAME[5]) << "the tee line under the titles";
  EXPECT_EQ(at(7, 7, 5), "First");
  EXPECT_EQ(char_at(8, 4), SINGLE_FRAME[4]) << "a separator item";
  // The seventh character is a blank: the fill runs for the length of the text, 6, and not across
  // the whole seven-column line.
  EXPECT_EQ(at(9, 7, 7), "====== ") << "a fill line";
  EXPECT_EQ(at(10, 7, 4), "Last");
  core<RecFn>("TPBYE")(m.rec);
}

TEST_F(Popups, DisabledItemsLoseTheirIntensity) {
  Record m({{"On"}, off("Off")}, {}, 0, 0, 2, 2);
  popup::NORMAL_COLOUR_1.set(m.rec, 15);  // bright white on blue: the intensity bit is set
  popup::NORMAL_COLOUR_2.set(m.rec, 1);
  const int16_t no_wait = 0;
  core<DispFn>("TDISP")(&no_wait, m.rec);
  // Read after TDISP, at the point where the record's attribute can be compared with what was
  // drawn.
  const uint8_t normal = NORMAL_ATTRIBUTE.get(m.rec);
  // If the normal attribute lacked the intensity bit, both items would look alike and the last
  // comparison would prove nothing.
  ASSERT_TRUE(normal & 0x08);
  EXPECT_EQ(attribute_at(3, 5), normal);
  EXPECT_EQ(attribute_at(4, 5), normal & ~0x08);
  core<RecFn>("TPBYE")(m.rec);
}

TEST_F(Popups, TextsBeginningWithPlusAreMeasured) {
  Record m({{"+Continue"}, {"+Stop"}}, {{"+Break"}}, 0, FLAG_MEASURE, 0, 0);
  type_keys({k::DOWN, k::ENTER});
  EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 1);
  // "Continue" is the longest text without its plus sign, 8 characters, and 6 more columns go to
  // frame and margins. The first byte of each text then holds its measured length, 8 for the item
  // and 5 for "Break".
  EXPECT_EQ(m.get(WIDTH), 8 + 6);
  EXPECT_EQ(mem::at(m.items[0])[0], 8);
  EXPECT_EQ(mem::at(m.titles[0])[0], 5);
}

TEST_F(Popups, LengthArraysAndTheFirstItemShownCarryOver) {
  Record m(numbered(12), {}, 7, FLAG_LENGTH_ARRAYS);
  // Texts without length bytes: the arrays hold length and disabled bit.
  uint8_t* base = mem::at(mkfp(m.sel, 0), 65536);
  for (int i = 0; i < 12; ++i) {
    // Slots of 16 bytes, placed 8000 bytes past the usual text area; the longest text, "Entry 11",
    // takes 8.
    farptr t = mkfp(m.sel, uint16_t(Record::kTexts + 16 * i + 8000));
    std::string s = "Entry " + std::to_string(i);
    std::memcpy(mem::at(t, 16), s.data(), s.size());
    st<uint32_t>(base, Record::kItems + 4 * uint32_t(i), t);
    // Bit 0x80 of the length word disables the item. Entry 1 has 7 characters, so its word is
    // 0x87.
    st<uint16_t>(base, Record::kLengths + 2 * uint32_t(i), uint16_t(s.size() | (i == 1 ? 0x80 : 0)));
  }
  popup::ITEM_LENGTHS.set(m.rec, mkfp(m.sel, Record::kLengths));
  popup::WIDTH.set(m.rec, 16);
  // Item 1 is skipped, so five Downs go 2, 3, 4, 5, 6. With five visible lines item 6 forces the
  // window to start at 6 - 4 = 2.
  type_keys({k::DOWN, k::DOWN, k::DOWN, k::DOWN, k::DOWN, k::ENTER});
  EXPECT_EQ(core<MenuFn>("TPOPUP")(m.rec), 6) << "item 1 is disabled by its length word";
  EXPECT_EQ(m.get(FIRST_SHOWN), 2);
  bool looked = false;
  when_waiting([&] {
    looked = true;
    EXPECT_EQ(at(m.get(TOP) + 1, m.get(LEFT) + 3, 7), "Entry 2") << "the window starts where it was left";
    type_keys({k::ENTER});
  });
  // Item 4 would also be visible in a window starting at 0, so finding "Entry 2" on the first line
  // shows that the stored start was used.
  int16_t item = 4;
  EXPECT_EQ(core<VtFn>("TPOPVT")(&item, m.rec), 4);
  EXPECT_TRUE(looked);
}

TEST_F(Popups, HilitRowColAndColour) {
  Record m(numbered(4), {}, 0, FLAG_STAY, 3, 10);
  const int16_t no_wait = 0;
  core<DispFn>("TDISP")(&no_wait, m.rec);
  const uint8_t hl = HIGHLIGHT_ATTRIBUTE.get(m.rec), normal = NORMAL_ATTRIBUTE.get(m.rec);
  const int16_t two = 2;
  core<void(const int16_t*, uint8_t*)>("TPHILIT")(&two, m.rec);
  EXPECT_EQ(at(5, 13, 7), "Item 01");
  EXPECT_EQ(attribute_at(5, 13), hl);
  EXPECT_EQ(attribute_at(5, 12), normal);
  // TPCOLOR counts columns from the start of the text, which is column 13. Column 2 is therefore
  // 13 + 2 = 15, and a count of 3 colours columns 15 to 17.
  const int16_t line = 3, column = 2, count = 3;
  core<void(const int16_t*, const int16_t*, const int16_t*, uint8_t*)>("TPCOLOR")(&line, &column, &count, m.rec);
  EXPECT_EQ(attribute_at(6, 14), normal);
  EXPECT_EQ(attribute_at(6, 15), hl);
  EXPECT_EQ(attribute_at(6, 17), hl);
  EXPECT_EQ(attribute_at(6, 18), normal);
  // TPROWCOL, by contrast, counts from the left edge of the box: column 10 + 5 = 15 and row 3 + 4
  // = 7.
  const int16_t l4 = 4, c5 = 5;
  core<void(const int16_t*, const int16_t*, uint8_t*)>("TPROWCOL")(&l4, &c5, m.rec);
  uint8_t row = 0, col = 0;
  const int16_t where = 0x18;
  mod::hmodule s = mod::load("QNSCREEN");
  // SCREEN fills in row and col, which shows where TPROWCOL has put the cursor.
  reinterpret_cast<void (*)(const int16_t*, ...)>(mod::sym(s, "SCREEN"))(&where, &row, &col);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 15);
  core<RecFn>("TPBYE")(m.rec);
}

TEST_F(Popups, EditFieldsReportTheirLength) {
  // For an edit field ITEMS points straight at the text rather than at a table of pointers, and
  // ITEM_COUNT holds the size of the buffer. The text must not exceed the 10 bytes set aside;
  // shorter texts are padded with zeros.
  auto field = [](Record& r, const char* text) {
    farptr buffer = mkfp(r.sel, 20000);
    std::memset(mem::at(buffer, 10), 0, 10);
    std::memcpy(mem::at(buffer, 10), text, std::strlen(text));
    popup::ITEMS.set(r.rec, buffer);
    popup::ITEM_COUNT.set(r.rec, 10);
    popup::HEIGHT.set(r.rec, 3);
    popup::WIDTH.set(r.rec, 18);
    return buffer;
  };
  {
    const std::vector<uint8_t> before = screen_cells();
    Record r({});
    farptr buffer = field(r, "abc");
    // Typing overwrites from the first character: x, y and z replace "abc", and w extends the text
    // to length 4.
    type_keys({'x', 'y', 'z', 'w', k::ENTER});
    EXPECT_EQ(core<MenuFn>("TPEDIT")(r.rec), 4);
    EXPECT_EQ(r.get(ITEM_COUNT), 10) << "TPEDIT keeps word 34";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::at(buffer, 4)), 4), "xyzw");
    EXPECT_EQ(screen_cells(), before);
  }
  {
    Record r({});
    field(r, "abc");
    // The x replaces only the a, leaving "xbc", hence the stored length of 3.
    type_keys({'x', k::TAB});
    const int16_t keys[] = {2, k::ENTER, k::TAB};
    EXPECT_EQ(core<int32_t(const int16_t*, uint8_t*)>("TPEDITA")(keys, r.rec), 1) << "Tab's place in the list";
    EXPECT_EQ(r.get(ITEM_COUNT), 3) << "TPEDITA stores the new length";
  }
  {
    Record r({}, {}, 0, FLAG_LENGTH_ARRAYS);
    field(r, "abc       ");  // blank-padded: the text is as long as its non-blank part
    popup::EDIT_REPORT.set(r.rec, mkfp(r.sel, 30000));
    // End goes behind the last non-blank character, position 3, although the buffer is full of
    // blanks up to 10. The two letters then bring both length and cursor to 5.
    type_keys({k::END, 'd', 'e', k::ENTER});
    EXPECT_EQ(core<MenuFn>("TPEDIT")(r.rec), 5);
    const uint8_t* report = mem::at(mkfp(r.sel, 30000), 4);
    EXPECT_EQ(popup::REPORT_CHANGES.get(report), 2) << "two changes";
    EXPECT_EQ(popup::REPORT_CURSOR.get(report), 5) << "the cursor";
  }
  {
    Record r({});
    farptr buffer = field(r, "abc");
    type_keys({'x', 'y', 'z', 'w', k::ESC});
    EXPECT_EQ(core<MenuFn>("TPEDIT")(r.rec), -1);
    type_keys({'x', 'y', 'z', 'w', k::F3});
    // Without a key list F3 still ends the edit, with -2 where Esc gives -1. TPEDITA stores a
    // length even then, that of the old text, so ITEM_COUNT goes from 10 to 3.
    EXPECT_EQ(core<int32_t(const int16_t*, uint8_t*)>("TPEDITA")(nullptr, r.rec), -2);
    EXPECT_EQ(r.get(ITEM_COUNT), 3) << "an abandoned edit keeps the text and its length";
    // The explicit length 4 keeps the zero byte in the comparison, which proves that the typed w
    // is gone.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::at(buffer, 4)), 4), std::string("abc\0", 4));
  }
}

// A menu bar whose titles are the entries and whose item pointers lead to whole menu records
// instead of texts. The two run in parallel, so pointer i must belong to title i. Edit contains
// nothing but separators, so it cannot be entered. The menus are members so that they live as long
// as the bar that points to them.
struct Bar {
  Record file{{{"Open"}, {"Save"}}};
  Record edit{{{"@"}, {"@"}}};
  Record view{{{"Zoom"}, {"Fit"}}};
  Record bar{{}, {{"File"}, {"Edit"}, {"View"}}, 3, 0, 0, 0};
  Bar() {
    uint8_t* base = mem::at(mkfp(bar.sel, 0), 65536);
    farptr entries[] = {file.far(), edit.far(), view.far()};
    for (uint32_t i = 0; i < 3; ++i) st<uint32_t>(base, Record::kItems + 4 * i, entries[i]);
    // The bar was built with an empty item list, so the count has to be set by hand to match the
    // three pointers.
    popup::ITEM_COUNT.set(bar.rec, 3);
  }
};

TEST_F(Popups, AMenuBarSkipsAnEntryWithNothingToChoose) {
  paint_pattern();
  const std::vector<uint8_t> before = screen_cells();
  struct Case {
    const char* what;
    std::vector<int16_t> keys;
    int32_t result;
    // Both variables go in as the start position and come back as the end position. When Esc ends
    // the bar, the entry stays and the item receives the code.
    int16_t entry, item;
  } cases[] = {
      {"Right over Edit", {k::RIGHT, k::ENTER}, 0, 2, 0},
      {"Left wraps over Edit", {k::LEFT, k::DOWN, k::ENTER}, 1, 2, 1},
      {"Right, Left", {k::RIGHT, k::LEFT, k::DOWN, k::ENTER}, 1, 0, 1},
      {"Alt+V", {k::alt(0x2F), k::ENTER}, 0, 2, 0},
      {"Alt+E is disabled", {k::alt(0x12), k::ENTER}, 0, 0, 0},
      {"Esc", {k::ESC}, CODE_ESC, 0, CODE_ESC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The menus' records are rebuilt as well, so each case starts from untouched positions.
    Bar b;
    for (int16_t key : c.keys) type_keys({key});
    int16_t entry = 0, item = 0;
    EXPECT_EQ(core<HzFn>("TPOPHZ")(&entry, &item, b.bar.rec), c.result);
    EXPECT_EQ(entry, c.entry);
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(screen_cells(), before);
  }
}

TEST_F(Popups, AMenuBarPlacesEachMenuUnderItsTitle) {
  Bar b;
  type_keys({k::RIGHT});
  // The start item 1 applies to the File menu. After Right the View menu opens on its item 0,
  // which is why Enter returns 0.
  int16_t entry = 0, item = 1;
  bool looked = false;
  when_waiting([&] {
    looked = true;
    EXPECT_EQ(at(1, 3, 4), "File");
    EXPECT_EQ(at(1, 10, 4), "Edit");
    EXPECT_EQ(at(1, 17, 4), "View") << "title 2 begins 3 + (4 + 3) + (4 + 3) columns in";
    EXPECT_EQ(attribute_at(1, 17), HIGHLIGHT_ATTRIBUTE.get(b.bar.rec));
    // The bar occupies rows 0 to 2, so the menu begins at row 3. Its left edge is the title's
    // column less 3, 17 - 3 = 14, which puts the item texts exactly under the title.
    EXPECT_EQ(b.view.get(TOP), 3);
    EXPECT_EQ(b.view.get(LEFT), 14);
    EXPECT_EQ(at(4, 17, 4), "Zoom");
    type_keys({k::ENTER});
  });
  EXPECT_EQ(core<HzFn>("TPOPHZ")(&entry, &item, b.bar.rec), 0);
  EXPECT_TRUE(looked);
  // The bar's width is worked out from its titles: 3 columns in front, then 4 letters and a gap of
  // 3 for each title, 24 in all.
  EXPECT_EQ(b.bar.get(WIDTH), 3 + 7 * 3);
}

}  // namespace
