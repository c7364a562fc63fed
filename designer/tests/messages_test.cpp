// The designer's message pop-ups as the screen shows them: drawn in the
// screen layer's numbered windows, the screen and the painter cursor given
// back when they close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "host_loader.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/popup.h"
#include "qn/virtual_screen.h"
#include "screen.h"

using namespace qn;
using namespace qn::design;

namespace {

// Each test gets a screen of dots and fresh run and painter states. Keys are queued with type
// before a pop-up opens, since the call returns only after reading them.
struct Popups : ::testing::Test {
  test::Host host;
  mod::hmodule screen = 0;
  void SetUp() override {
    // Static, so the start-up runs once in the process; later set-ups check the stored result.
    static const int16_t started = host.docomminit(1);
    ASSERT_EQ(started, 0);
    reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"))(commons());
    screen = mod::load("QNSCREEN");
    ASSERT_NE(screen, 0);
    headcm::DESIGN_MODE.put(0);
    envir::COLOUR_SCREEN_16.put(1);
    run() = RunState{};
    painter() = Painter{};
    allocate(10);
    ASSERT_TRUE(load_message_file());
    ASSERT_TRUE(load_fixed_texts());
    CRTCLR_like();
  }
  void TearDown() override { release_chain(); }
  // Fills 25 rows of 80 cells with dots, so whatever a window leaves behind stands out. The cell
  // offset is row times 80, row 3 beginning at 240; the attribute is the high byte, the character
  // the low one.
  void CRTCLR_like() {
    using QrnscrFn = int16_t(int, ...);
    auto* q = reinterpret_cast<QrnscrFn*>(mod::sym(screen, "_QRNSCR"));
    for (int r = 0; r < 25; ++r) q(0x0300, r * 80, 80, 0x0700 | '.');
  }
  std::vector<std::string> rows() {
    return screen::dump_rows(reinterpret_cast<uint32_t (*)()>(mod::sym(screen, "_SCREEN_BUFFER"))());
  }
  void type(std::initializer_list<std::pair<uint8_t, uint8_t>> keys) {
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (auto [ch, scan] : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = ch;
      rec[1] = scan;
      keyboard(key::PUT, rec);
    }
  }
};

TEST_F(Popups, AMessageWindowIsAScreenLayerWindowAndGivesTheScreenBack) {
  const std::vector<std::string> before = rows();
  // A place other than the origin, so the check after closing shows the cursor was restored and
  // not just reset.
  scr_set_cursor(3, 7);
  const farptr block = find_message(9);
  ASSERT_NE(block, 0u);
  const int w = open_message_window(block, 2, false);
  // The first window takes slot 0, which the slot checks here rely on.
  ASSERT_EQ(w, 0);
  EXPECT_TRUE(run().slots[0].in_use);
  const uint8_t* rec = mem::at(window_record(w), 60);
  const int top = popup::TOP.get(rec), left = popup::LEFT.get(rec);
  EXPECT_GE(top, 0) << "centred, the real place kept";
  const std::vector<std::string> shown = rows();
  // The text begins one row below the window's top and two columns right of its left edge; 20 is
  // the length of the message.
  EXPECT_EQ(shown[size_t(top + 1)].substr(size_t(left + 2), 20), "Saving the screen...");
  close_window(w);
  free_text_block(block);
  EXPECT_FALSE(run().slots[0].in_use);
  // Compares all rows, so the frame must be gone too.
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(painter().row, 3);
  EXPECT_EQ(painter().column, 7);

  // The file-error pop-up: message 56 with the code, until a key.
  type({{'k', 0x25}});
  msg_file_error("005");
  EXPECT_EQ(run().file_error, "005");
  // Nothing is left in the queue: the pop-up took the key itself, and the question below starts
  // with its own.
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(rows(), before);

  // A question: Enter takes the first choice (yes), Esc cancels; the
  // slot is free again after each.
  type({{13, 0x1C}});
  EXPECT_EQ(ask_question(75, 5), 1);
  type({{27, 0x01}});
  EXPECT_EQ(ask_question(75, 5), -1);
  EXPECT_FALSE(run().slots[0].in_use);
  EXPECT_EQ(rows(), before);
}

}  // namespace
