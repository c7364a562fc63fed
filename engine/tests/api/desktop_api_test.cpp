// The desktop tool step and its waits, as the command loop calls them: a
// desktop stands in as an input source of the message pump that changes
// the tool and command states the way the desktop does from inside the
// pump.
#include <gtest/gtest.h>

#include <string>

#include "host_loader.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/wenvir.h"
#include "qn/external_programs.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;

namespace {

struct Desktop : ::testing::Test {
  test::Host host;
  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    ui::clear_boxes();
    rounds = 0;
  }
  void TearDown() override { win::remove_source(&desktop); }

  // The stand-in desktop: after a few rounds of the pump it sets the state
  // it was given.
  static inline int rounds = 0;
  static inline int16_t tool_state_to_set = -1;
  static inline int16_t command_state_to_set = -1;
  static bool desktop() {
    if (++rounds == 3) {
      if (tool_state_to_set >= 0) wenvir::DESKTOP_TOOL_STATE.put(tool_state_to_set);
      if (command_state_to_set >= 0) wenvir::DESKTOP_COMMAND_STATE.put(command_state_to_set);
    }
    return false;
  }
  void desktop_sets(int16_t tool, int16_t command) {
    tool_state_to_set = tool;
    command_state_to_set = command;
    win::add_source(&desktop);
  }

  static int32_t step(const std::string& text, int32_t wait = 0) {
    return ext::desktop_tool_step(static_cast<int32_t>(text.size()), text.c_str(), wait);
  }
};

TEST_F(Desktop, ATextForTheShellReturnsAtOnce) {
  for (const char* text : {"MORVELANE REPARSE X", "QUARN SHOW HIDE", "QUARN SHOW MAX", "SOMETHING ELSE", ""}) {
    wenvir::DESKTOP_TOOL_STATE.put(0);
    EXPECT_EQ(step(text), 1) << text;
    EXPECT_EQ(wenvir::DESKTOP_TOOL_STATE.get(), 0) << text;
  }
}

TEST_F(Desktop, ATextThatStartsAToolWaitsUntilTheToolHasFinished) {
  desktop_sets(2, -1);
  EXPECT_EQ(step("morvelane,open"), 1);
  EXPECT_GE(rounds, 3) << "the pump ran while the engine waited";
  EXPECT_EQ(wenvir::DESKTOP_TOOL_STATE.get(), 0);
}

TEST_F(Desktop, AToolWithACommandForTheEngineEndsTheWaitWithoutClearingIt) {
  desktop_sets(3, -1);
  EXPECT_EQ(step("", 1), 0);
  EXPECT_EQ(wenvir::DESKTOP_TOOL_STATE.get(), 3);
  // While the tool has its command, the step does not start another.
  EXPECT_EQ(step("MORVELANE OPEN"), 1);
  EXPECT_EQ(wenvir::DESKTOP_TOOL_STATE.get(), 3);
}

TEST_F(Desktop, ABreakEndsTheWaits) {
  oscom::BREAK.put(1);
  EXPECT_EQ(step("MORVELANE OPEN"), 1);
  EXPECT_EQ(wenvir::DESKTOP_TOOL_STATE.get(), 0);
  wenvir::DESKTOP_COMMAND_STATE.put(10);
  EXPECT_EQ(ext::desktop_command_wait(), 0);
}

TEST_F(Desktop, TheDesktopsCommandEndsItsWait) {
  wenvir::DESKTOP_COMMAND_STATE.put(10);
  desktop_sets(-1, 11);
  EXPECT_EQ(ext::desktop_command_wait(), 1);
  wenvir::DESKTOP_COMMAND_STATE.put(10);
  rounds = 0;
  desktop_sets(-1, 0);
  EXPECT_EQ(ext::desktop_command_wait(), 0);
}

TEST_F(Desktop, AStatisticsShellThatCannotStartSaysSo) {
  EXPECT_EQ(step("ANLSHELL"), 1);
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().text, "Could not load anlshell.exe");
  EXPECT_EQ(ui::boxes().back().caption, "error");
  EXPECT_EQ(wenvir::DESKTOP_TOOL_STATE.get(), 0);
  EXPECT_EQ(ext::close_statistics_shell(), 0) << "no statistics shell window";
}

}  // namespace
