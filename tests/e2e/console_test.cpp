// quarn on a terminal: the console window drawn full screen, and the
// terminal given back when quarn ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

TEST(ConsoleOnATerminal, TheEnginesWordsAppearWhereTheConsolePutThemAndTheTerminalIsUsableAfter) {
  Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  std::string program = install_without({"libqnscreen.so"});
  std::string cwd = temp_dir(), windir = temp_dir();
  t.line("cd " + cwd + " && QUARN_WINDIR=" + windir + " " + program + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for("quarn-ended-", 15000)) << t.text();
  std::vector<std::string> screen = t.screen();
  ASSERT_GE(screen.size(), 5u);
  // The console's text begins with a line feed: its first row stays blank
  // (the typed command line was cleared), the two lines follow.
  EXPECT_EQ(screen[0], "");
  EXPECT_EQ(screen[1], "Cannot find either qrnscr okexit or root");
  EXPECT_EQ(screen[2], "Fatal QUARN exit.");
  EXPECT_EQ(screen[3], "quarn-ended-1") << "the shell goes on below the console's last line";

  t.line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\\n' ' '; echo end");
  EXPECT_TRUE(t.wait_for("icanon echo end", 5000)) << t.text();
  t.line("echo us''able");
  EXPECT_TRUE(t.wait_for("usable\n", 5000)) << t.text();
}

TEST(ConsoleOnATerminal, PipedInputKeepsTheLineFace) {
  Invocation r;
  r.program = install_without({"libqnscreen.so"});
  r.input = "FIN\n";
  Result res = run(r);
  EXPECT_EQ(res.out.find("\x1b["), std::string::npos) << "no terminal sequences on a pipe";
  EXPECT_NE(res.out.find("Fatal QUARN exit.\n"), std::string::npos) << res.out;
}
