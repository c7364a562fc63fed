// The SET command typed at quarn: the full-screen setting of SCAN, the
// parameter files, and the messages for parameters and values SET does not
// take (the setting then stays as it was).
#include <gtest/gtest.h>

#include <string>

#include "quarn_run.h"

namespace {

using qn::e2e::Invocation;
using qn::e2e::Result;

// Each test feeds quarn a short script through run_lines, which adds the closing FIN, and checks
// the captured output. The setting is read from inside the same session: scripts end with SET ?,
// and screen_setting picks the SCREEN value out of that listing. A call without dir gets a fresh
// temp_dir(); a test with parameter files passes the directory it wrote them to, which becomes the
// working directory.
Result run_lines(const std::string& lines, const std::string& dir = qn::e2e::temp_dir()) {
  Invocation in;
  in.cwd = dir;
  in.input = lines + "FIN\n";
  return qn::e2e::run(in);
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// What SET ? shows after the lines; blank when it was not shown.
std::string screen_setting(const std::string& out) {
  // Takes the last listing, since a script may print several, as "SET SCREEN = ON, ?" followed by
  // SET ? does.
  const size_t at = out.rfind("  SCREEN   = ");
  if (at == std::string::npos) return {};
  const size_t from = at + 13;
  return out.substr(from, out.find('\n', from) - from);
}

TEST(Set, TheFullScreenSettingIsTurnedOnAndOffInEachSpelling) {
  struct Case {
    const char* lines;
    const char* shown;
  } cases[] = {
      {"", "OFF"},
      {"SET SCREEN = ON\n", "ON"},
      {"SET SCREEN=ON\n", "ON"},
      {"SET screen on\n", "ON"},
      {"SET SCREEN = ON\nSET SCREEN = OFF\n", "OFF"},
      {"SET SCREEN = ON, ?\n", "ON"},
  };
  for (const Case& c : cases) {
    const Result r = run_lines(std::string(c.lines) + "SET ?\n");
    EXPECT_EQ(screen_setting(r.out), c.shown) << c.lines << r.out;
    // The cut-off number matches (QRN10140) through (QRN10144) alike, so one check rules out every
    // SET message tested below.
    EXPECT_FALSE(has(r.out, "(QRN101")) << c.lines << r.out;
  }
}

TEST(Set, WhatSetDoesNotTakeIsNamedAndChangesNothing) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"SET COLOUR = RED", "(QRN10140) UNKNOWN SET PARAMETER: COLOUR"},
      {"SET SCREEN = MAYBE", "(QRN10141) SET SCREEN TAKES ON OR OFF, NOT: MAYBE"},
      {"SET SCREEN", "(QRN10141) SET SCREEN TAKES ON OR OFF, NOT: SCREEN"},
      {"SET USING = NOSUCH.CFG", "(QRN10142) SET PARAMETER FILE NOT FOUND: NOSUCH.CFG"},
      {"SET", "(QRN10144) SET PARAMETER MISSING AFTER: SET"},
      {"SET SCREEN = OFF,", "(QRN10144) SET PARAMETER MISSING AFTER: SET"},
      // A parameter refused stops the command: what follows it is not set.
      {"SET COLOUR = RED, SCREEN = OFF", "(QRN10140) UNKNOWN SET PARAMETER: COLOUR"},
  };
  for (const Case& c : cases) {
    // Starts from ON because a fresh session shows OFF: a refused line that reset the setting
    // would otherwise go unnoticed.
    const Result r = run_lines("SET SCREEN = ON\n" + std::string(c.line) + "\nSET ?\n");
    EXPECT_TRUE(has(r.out, c.message)) << c.line << "\n" << r.out;
    // Parameters take effect from left to right, so OFF is already set when the trailing comma is
    // found to lack a parameter.
    EXPECT_EQ(screen_setting(r.out), std::string(c.line) == "SET SCREEN = OFF," ? "OFF" : "ON")
        << c.line << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << c.line << r.err;
  }
}

TEST(Set, AParameterFileIsReadLineByLineAndAFileNamingItselfEnds) {
  const std::string dir = qn::e2e::temp_dir();
  qn::e2e::write_file(dir + "/ON.CFG", "-* SCAN on the whole screen\n\nSCREEN = ON\n");
  qn::e2e::write_file(dir + "/LOOP.CFG", "USING = LOOP.CFG\n");
  Result r = run_lines("SET USING = ON.CFG\nSET ?\n", dir);
  EXPECT_EQ(screen_setting(r.out), "ON") << r.out;
  EXPECT_FALSE(has(r.out, "(QRN101")) << r.out;
  // A new session in the same directory, so the ON from the first run is gone and OFF is expected.
  r = run_lines("SET USING=LOOP.CFG\nSET ?\n", dir);
  EXPECT_TRUE(has(r.out, "(QRN10143) SET PARAMETER FILES NESTED TOO DEEPLY AT: LOOP.CFG")) << r.out;
  EXPECT_EQ(screen_setting(r.out), "OFF") << r.out;
}

}  // namespace
