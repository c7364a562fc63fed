// The terminal face on a real terminal (tmux): the terminal's keys reach
// the console window as PC key records, resizes do no harm, and the
// terminal is given back however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tmux_session.h"
#include "temp_dir.h"

using qn::test::Tmux;

namespace {

std::string temp_dir() { return qn::test::temp_dir_for_run("qn-keyecho-", "/tmp"); }

// Starts keyecho in the session; its process id is written to a file.
struct KeyEcho {
  std::string dir = temp_dir();
  std::string pid_file = dir + "/pid";
  explicit KeyEcho(Tmux& t) {
    t.line("cd " + dir + " && QUARN_WINDIR=" + dir + " sh -c 'echo $$ > pid; exec " + KEYECHO + "'; echo rc=$?");
  }
  pid_t pid() const {
    std::ifstream f(pid_file);
    pid_t p = 0;
    f >> p;
    return p;
  }
};

// The terminal echoes what is typed and reads it a line at a time.
void expect_usable(Tmux& t) {
  t.line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\\n' ' '; echo end");
  ASSERT_TRUE(t.wait_for("icanon echo end", 5000)) << t.text();
  t.line("echo us''able");
  EXPECT_TRUE(t.wait_for("usable\n", 5000)) << t.text();
}

}  // namespace

TEST(TerminalFace, TheTerminalsKeysBecomeKeyRecords) {
  Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  KeyEcho echo(t);
  ASSERT_TRUE(t.wait_for("ready", 10000)) << t.text();
  struct Case {
    const char* keys;
    const char* record;
  } cases[] = {
      {"a", "key 61 1E 0000"},      {"A", "key 41 1E 0002"},       {"Up", "key 00 48 0000"},
      {"M-q", "key 71 10 0008"},    {"C-Home", "key 00 77 0004"},  {"F1", "key 00 3B 0000"},
      {"C-F1", "key 00 5E 0004"},   {"M-F1", "key 00 68 0008"},    {"F12", "key 00 58 0000"},
      {"Enter", "key 0D 1C 0000"},  {"Tab", "key 09 0F 0000"},     {"BTab", "key 09 0F 0002"},
      {"BSpace", "key 08 0E 0000"}, {"Escape", "key 1B 01 0000"},  {"DC", "key 00 53 0000"},
      {"NPage", "key 00 51 0000"},  {"C-a", "key 01 1E 0004"},     {"End", "key 00 4F 0000"},
      // A cell window without a menu gets Alt combinations as keys.
      {"M-k", "key 6B 25 0008"},    {"M-1", "key 31 78 0008"},
  };
  for (const Case& c : cases) {
    t.keys(c.keys);
    EXPECT_TRUE(t.wait_for(c.record, 3000)) << c.keys << "\n" << t.text();
  }
  // Every common encoding of the editing keys gives the same key record,
  // the one the field editors act on: Home, End, Del and Insert as xterm,
  // the Linux console, application mode and rxvt send them.
  struct Encoding {
    const char* bytes;  // in hex, as tmux sends raw bytes
    const char* record;
  } encodings[] = {
      {"1b 5b 31 7e", "key 00 47 0000"}, {"1b 5b 48", "key 00 47 0000"},    {"1b 4f 48", "key 00 47 0000"},
      {"1b 5b 37 7e", "key 00 47 0000"}, {"1b 5b 34 7e", "key 00 4F 0000"}, {"1b 5b 46", "key 00 4F 0000"},
      {"1b 4f 46", "key 00 4F 0000"},    {"1b 5b 38 7e", "key 00 4F 0000"}, {"1b 5b 33 7e", "key 00 53 0000"},
      {"1b 5b 32 7e", "key 00 52 0080"},
  };
  // The last key record shown; a plain z between two keys tells them apart.
  auto last_key = [&] {
    const std::vector<std::string> rows = t.screen();
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
      if (r->rfind("key ", 0) == 0) return *r;
    return std::string();
  };
  for (const Encoding& e : encodings) {
    t.keys(std::string("-H ") + e.bytes);
    EXPECT_TRUE(t.wait_until([&] { return last_key() == e.record; }, 3000)) << e.bytes << "\n" << t.text();
    t.keys("z");
    ASSERT_TRUE(t.wait_until([&] { return last_key().rfind("key 7A 2C", 0) == 0; }, 3000)) << t.text();
  }
  // Insert, last, turned insert mode on in the shift state: off again.
  t.keys("IC");
  ASSERT_TRUE(t.wait_until([&] { return last_key() == "key 00 52 0000"; }, 3000)) << t.text();
  // Ctrl+C opens the interrupt dialog and stores no key; Esc continues.
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("QUARN Interrupted", 3000)) << t.text();
  t.keys("Escape");
  EXPECT_TRUE(t.wait_until([&] { return t.text().find("QUARN Interrupted") == std::string::npos; }, 3000))
      << t.text();
  t.type("\xc3\xa9");
  EXPECT_TRUE(t.wait_for("key 82 00 0000", 3000)) << "an ANSI character in OEM form\n" << t.text();
  EXPECT_EQ(t.text().find("key 03"), std::string::npos);
  t.keys("q");
  ASSERT_TRUE(t.wait_for("rc=0", 5000)) << t.text();
  expect_usable(t);
}

TEST(TerminalFace, ResizingDrawsWhatFitsAndGoesOn) {
  Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  KeyEcho echo(t);
  ASSERT_TRUE(t.wait_for("ready", 10000)) << t.text();
  for (auto [cols, rows] : {std::pair{40, 10}, std::pair{10, 3}, std::pair{120, 40}, std::pair{80, 25}}) {
    t.resize(cols, rows);
    t.keys("x");
    usleep(200000);
    EXPECT_LE(t.screen().size(), size_t(rows));
  }
  ASSERT_TRUE(t.wait_for("key 78 2D 0000", 3000)) << t.text();
  EXPECT_EQ(t.screen()[0], "ready") << "redrawn from the top after the resizes";
  t.keys("q");
  ASSERT_TRUE(t.wait_for("rc=0", 5000)) << t.text();
  expect_usable(t);
}

TEST(TerminalFace, TheTerminalIsGivenBackWhenTheProgramIsKilled) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Tmux t;
    if (!t.ok()) GTEST_SKIP() << "no tmux";
    KeyEcho echo(t);
    ASSERT_TRUE(t.wait_for("ready", 10000)) << t.text();
    pid_t pid = echo.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    // The shell reports the signal, except that it drops the rest of the
    // command line after an interrupt and prompts at once.
    ASSERT_TRUE(t.wait_for(sig == SIGINT ? "\n$\n" : "rc=" + std::to_string(128 + sig), 5000)) << t.text();
    expect_usable(t);
  }
}
