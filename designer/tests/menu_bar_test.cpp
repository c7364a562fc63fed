// PAINT's menu bar on QNSCREEN's buffer with typed keys: what the bar
// hands the key loop for an item or a hot key, the hot-key list the bar
// runs with, and the items menu 5 offers with and without a new master.
#include <gtest/gtest.h>

#include <cstring>

#include "area.h"
#include "canvas_fixture.h"
#include "field_pick.h"
#include "menu_bar.h"
#include "paint_run.h"
#include "qn/blocks/headcm.h"
#include "qn/popup.h"
#include "view.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

constexpr Key kRightKey{0, 77}, kF4{0, 62}, kAltM{0, 50}, kAltI{0, 23}, kAltF3{0, 106},
    kCtrlP{16, 0x19}, kCtrlT{20, 0x14}, kEndKey{0, 79};

struct PaintMenu : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
    paint_run() = PaintRun{};
    paint_run().menu_mode = true;
    area_state() = AreaState{};
    clipboard_reset();
    placement_options() = PlacementOptions{};
    menu_run_start();
  }
  struct Answer {
    int result;
    uint8_t character, scan;
  };
  Answer run_with(const std::vector<Key>& keys) {
    type(keys);
    Answer a{};
    a.result = menu_run(&a.character, &a.scan);
    EXPECT_EQ(key::pending(), 0) << "every key typed was read";
    return a;
  }
};

TEST_F(PaintMenu, TheHotKeyListBeginsWithEnterF1EscAndAltMSoThePositionNamesTheAnswer) {
  menu_prepare();
  const int16_t* keys = menu_hot_keys();
  ASSERT_EQ(keys[0], 26);
  EXPECT_EQ(keys[1], 13);
  EXPECT_EQ(keys[2], 0x3B00);
  EXPECT_EQ(keys[3], 27);
  EXPECT_EQ(keys[4], 0x3200);
  EXPECT_EQ(keys[5], 0x3E00) << "F4 is the first of the mode's keys";
  EXPECT_EQ(keys[26], 0x1F00) << "Alt-S is the last";
  // With no clipboard and no field the bar does not take Ctrl-P, Alt-I or
  // F5.
  EXPECT_EQ(keys[12], 0);
  EXPECT_EQ(keys[15], 0);
  EXPECT_EQ(keys[16], 0);
  // The bar record as the pop-up package reads it: six menus, their
  // records' far pointers in the list at word 36, 60 bytes apart.
  const uint8_t* bar = mem::at(menu_state().area, menuarea::BYTES);
  EXPECT_EQ(popup::ITEM_COUNT.get(bar), kMenus);
  const farptr list = popup::ITEMS.get(bar);
  for (int m = 0; m < kMenus; ++m)
    EXPECT_EQ(ld<uint32_t>(mem::at(list + 4 * uint32_t(m), 4)), mem::add(menu_state().area, 60 + 60 * uint32_t(m)));
}

TEST_F(PaintMenu, AnItemOrAHotKeyHandsTheLoopItsKeyAndEscOrAltMLeaveTheBar) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    Answer answer;
  } cases[] = {
      {"menu 0 item 8 is Ctrl-Q, as if typed", {kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, {13, 17, 0}},
      {"Esc leaves the bar with F10", {kEsc}, {-1, 0, 68}},
      {"Alt-M leaves it too", {kAltM}, {-1, 0, 68}},
      {"F4 is menu 0 item 2", {kF4}, {13, 0, 62}},
      {"Alt-F3 from another menu", {kRightKey, kRightKey, kAltF3}, {13, 0, 106}},
      {"Ctrl-T is menu 5 item 0", {kCtrlT}, {13, 20, 0}},
      {"Alt-I without a field is not taken", {kAltI, kEsc}, {-1, 0, 68}},
      {"Ctrl-P without a clipboard is not taken", {kCtrlP, kEsc}, {-1, 0, 68}},
      {"F1 shows the item's help and the bar stays open", {kF1, kEsc, kF4}, {13, 0, 62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menu_run_start();
    const std::vector<std::string> before = rows();
    const Answer a = run_with(c.keys);
    EXPECT_EQ(a.result, c.answer.result);
    EXPECT_EQ(a.character, c.answer.character);
    EXPECT_EQ(a.scan, c.answer.scan);
    // The bar and its menu are gone again; the status line is on the
    // prompt row.
    std::vector<std::string> after = rows();
    for (int r = 0; r < 24; ++r) EXPECT_EQ(after[size_t(r)], before[size_t(r)]) << "row " << r;
    EXPECT_NE(after[24].find("Help"), std::string::npos) << after[24];
  }
}

TEST_F(PaintMenu, MenuFiveShowsItemsZeroToSixOnlyWithoutANewMaster) {
  struct Case {
    int16_t new_master;
    int items;
    Answer last;  // what End and Enter in menu 5 give
    int kind;
  } cases[] = {
      // Items 5 and 6 are greyed without fields: the last item taken is
      // Alt-S (item 3).
      {0, 7, {13, 0, 31}, 0},
      // Item 10 sets the new-field kind 2.
      {1, 11, {13, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_master);
    headcm::DESIGN_NEW_MASTER.put(c.new_master);
    menu_run_start();
    placement_options() = PlacementOptions{};
    menu_prepare();
    EXPECT_EQ(popup::ITEM_COUNT.get(mem::at(menu_state().area + menuarea::pulldown(5), 60)), c.items);
    EXPECT_EQ(menu_item_text(5, 6), " Reset colours");
    EXPECT_EQ(menu_item_text(5, 8).empty(), c.items == 7);
    const Answer a = run_with({kRightKey, kRightKey, kRightKey, kRightKey, kRightKey, kEndKey, kEnter});
    EXPECT_EQ(a.result, c.last.result);
    EXPECT_EQ(a.character, c.last.character);
    EXPECT_EQ(a.scan, c.last.scan);
    EXPECT_EQ(placement_options().new_field_kind, c.kind);
  }
}

TEST_F(PaintMenu, OptionsAreTickedAndFieldItemsGreyedByWhatTheCanvasHolds) {
  menu_prepare();
  EXPECT_TRUE(menu_item_greyed(3, 1)) << "Alt-I without a field";
  EXPECT_EQ(uint8_t(menu_item_text(4, 4)[0]), ' ');
  // Ctrl-E switches option 9; the bar shows its tick.
  menu_option_toggle();
  FieldEntry f = field(1, 1, 5, 4);
  ASSERT_GE(field_append(f), 0);
  menu_prepare();
  EXPECT_EQ(uint8_t(menu_item_text(4, 4)[0]), 251);
  EXPECT_FALSE(menu_item_greyed(3, 1));
  EXPECT_EQ(menu_hot_keys()[15], 0x1700) << "Alt-I is taken with a field";
}

}  // namespace

namespace {

TEST_F(PaintMenu, MoveAsksThePlaceThenMarksThenPutsTheBlockWhereItsOutlineStands) {
  store_text(4, "ABCD", colours().canvas);
  paint_show(0, true);
  scr_set_cursor(4, 1);
  const Answer a = run_with({
      kRightKey, kDown, kDown, kEnter,  // Block menu, item 3 (Paste, item 2, is greyed)
      kEnter,                                  // the place: where the cursor stands
      kRightKey, kEnter,                       // the area AB, taken out
      kDown, kDown, kEnter,                    // its outline two rows down, put there
  });
  EXPECT_EQ(a.result, 13);
  EXPECT_EQ(a.character, 0);
  EXPECT_EQ(a.scan, 0);
  paint_store_view(false);
  EXPECT_EQ(line_text(4), "  CD");
  EXPECT_EQ(line_text(6), "AB");
  EXPECT_TRUE(run().modified);
}

}  // namespace
