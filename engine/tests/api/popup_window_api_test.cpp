// The progress window WNPOPUP and the status line, through QNCORE's
// entries linked in (the window's parts are read back through qn::popup).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "qn/module.h"
#include "qn/popup.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::popup;

namespace {

// Texts received by _ExternalShellCommand, in order of arrival. Nothing here empties the list, and
// the status line test compares it as a whole.
std::vector<std::string> shell_commands;

// The commons must be set up before QNCORE is called with them; every test here relies on both
// steps.
struct ProgressWindow : ::testing::Test {
  test::Host host;
  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
  }
};

// The length goes by pointer and includes the first character, which is the carriage control.
void termot(const char* s) {
  int16_t n = int16_t(std::strlen(s));
  POPUPTERMOT(&n, s);
}

}  // namespace

// The desktop shell's command entry, found by name in QWDESK.
extern "C" __attribute__((visibility("default"))) int16_t _ExternalShellCommand(const char* text) {
  // Stored as a string of its own, so the caller may reuse its buffer.
  shell_commands.push_back(text);
  return 1;
}

TEST_F(ProgressWindow, TwoLinesFilledLineByLine) {
  POPUPCREATE();
  EXPECT_EQ(progress_window(), 0) << "not made while the pop-up setting is off";
  termot(" nothing");
  EXPECT_EQ(POPUPOK2CLOSE(), 0);

  penvir::GUI.put(1);
  // The /QA flag as the engine keeps it (found by name: the program's own
  // reference would be a copy of its own).
  auto* qa = static_cast<uint8_t*>(mod::sym(mod::load("QNCORE"), "_QA_FLAG"));
  ASSERT_NE(qa, nullptr);
  *qa = 1;
  // The pop-up setting is on by now, so only the flag can keep the window from being made.
  POPUPCREATE();
  EXPECT_EQ(progress_window(), 0) << "not made in the engine's test mode";
  *qa = 0;
  POPUPCREATE();
  ASSERT_NE(progress_window(), 0);
  struct Case {
    const char* text;
    const char* line1;
    const char* line2;
  } cases[] = {
      {"1Loading", "", "Loading"},
      {" Sorting", "Loading", "Sorting"},
      {"+Merging", "Loading", "Merging"},
      {" Writing", "Merging", "Writing"},
      {"0Done", "", "Done"},
      {" Again", "Done", "Again"},
      {"1Fresh", "", "Fresh"},
  };
  for (const Case& c : cases) {
    termot(c.text);
    EXPECT_EQ(progress_line(1), c.line1) << c.text;
    EXPECT_EQ(progress_line(2), c.line2) << c.text;
  }
  const int16_t n = 5;
  // The title is cut by the length, not by the terminator: 5 characters give "Sort!".
  POPUPTITLE(&n, "Sort!ignored");
  EXPECT_EQ(win::text_of(progress_window()), "Sort!");

  POPUPCREATE();
  EXPECT_EQ(progress_line(1), "") << "a second create blanks both lines";
  EXPECT_EQ(progress_line(2), "");
  POPUPDESTROY();
  EXPECT_EQ(progress_window(), 0);
  // Destroying again without a window is accepted and returns 0.
  EXPECT_EQ(POPUPDESTROY(), 0);
}

TEST_F(ProgressWindow, ClosedByTheUserOnlyOnceAllowed) {
  penvir::GUI.put(1);
  POPUPCREATE();
  // The handle is kept because progress_window() gives 0 once the window is closed, and is_window
  // still needs it.
  const uint16_t d = progress_window();
  ASSERT_NE(d, 0);
  win::send(d, win::WM_CLOSE, 0, 0);
  win::send(d, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  win::send(d, win::WM_COMMAND, PROGRESS_OK, 0);
  EXPECT_EQ(progress_window(), d) << "OK and Close are not allowed yet";
  // Only this call makes the window closable; the same OK message that was ignored above now
  // closes it.
  POPUPOK2CLOSE();
  EXPECT_TRUE(progress_closable());
  EXPECT_EQ(win::active_window(), d);
  win::send(d, win::WM_COMMAND, PROGRESS_OK, 0);
  EXPECT_EQ(progress_window(), 0);
  EXPECT_FALSE(win::is_window(d));

  POPUPCREATE();
  POPUPOK2CLOSE();
  win::send(progress_window(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  EXPECT_EQ(progress_window(), 0) << "the system menu's Close";
}

TEST_F(ProgressWindow, TheStatusLineGoesToTheDesktopShell) {
  // Registered under both names, the test program is where the look-up finds
  // _ExternalShellCommand.
  mod::register_program("QRNSHELL", "/proc/self/exe");
  mod::register_program("QWDESK", "/proc/self/exe");
  auto bar = [](const char* s) {
    int16_t n = int16_t(std::strlen(s));
    STATBARTERMOT(&n, s);
  };
  bar("1Reading CAR\r\n");
  // A blank control character appends to the text before it. The line end of the first text is
  // dropped and so is the control character, which gives "Reading CAR, record 10"; '0' then starts
  // afresh.
  bar(" , record 10");
  bar("0Done");
  EXPECT_EQ(shell_commands, (std::vector<std::string>{"STATBAR Reading CAR", "STATBAR Reading CAR, record 10",
                                                      "STATBAR Done"}));
}
