// Terminal sessions over a pty whose far side is a scripted program
// (socat running sh): QWEMUL's start, the loop's events, the receive
// step's transfer markers, the keystroke script and the end of a session.
// Keys are typed and the screen read from a timer that the loop's message
// pump fires, as a user at the keyboard would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_session.h"
#include "qn/term_texts.h"
#include "qn/win.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term;

namespace {

bool have(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// socat with a pty at `link` whose far side runs `script` in sh, on a
// pty in canonical mode (a CR typed ends a line, as at a host's shell),
// or raw (every byte as sent).
struct FarSide {
  pid_t pid = -1;
  FarSide(const std::string& link, const std::string& script, bool raw = false) {
    // The script in a file beside the line, out of socat's quoting.
    const std::string file = link + ".sh";
    std::ofstream(file) << script << "\n";
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const std::string pty = "PTY,link=" + link + ",raw,echo=0";
      const std::string exec = "EXEC:sh " + file + (raw ? ",pty,raw,echo=0" : ",pty,echo=0");
      execlp("socat", "socat", pty.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void kill_it() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~FarSide() { kill_it(); }
};

// The steps a test takes while the session runs: each waits until its
// condition holds, then acts.  A step that waits too long fails the test
// and ends the session.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};
std::vector<Step> g_steps;
size_t g_next = 0;
std::chrono::steady_clock::time_point g_since;
bool g_timed_out = false;

void on_timer(qn::win::hwnd, uint16_t, uint16_t, uint32_t) {
  if (g_next >= g_steps.size()) return;
  if (g_steps[g_next].ready()) {
    g_steps[g_next].act();
    ++g_next;
    g_since = std::chrono::steady_clock::now();
  } else if (std::chrono::steady_clock::now() - g_since > std::chrono::seconds(20)) {
    g_timed_out = true;
    std::fprintf(stderr, "step %zu waited too long; the screen:\n", g_next);
    for (int r = 0; r < 25; ++r) std::fprintf(stderr, "%2d|%s|\n", r, qn::zra::row_text(r).c_str());
    g_next = g_steps.size();
    qn::zra::type_key(0x4F, 0, 0x0004);  // Ctrl+End
  }
}

bool screen_has(const std::string& text) {
  for (int r = 0; r < 25; ++r)
    if (qn::zra::row_text(r).find(text) != std::string::npos) return true;
  return false;
}

void type_text(const std::string& s) {
  for (char c : s) qn::zra::type_key(c == '\r' ? 0x1C : 0x10, static_cast<uint8_t>(c), 0);
}

void ctrl_end() { qn::zra::type_key(0x4F, 0, 0x0004); }

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    ::setenv("QRNLOAD", qn::dos::to_dos(QUARN_DIR).c_str(), 1);
    qn::ui::set_quiet(true);
    qn::zra::reset();
    sel_ = qn::mem::alloc(qn::termrec::BYTES);
    record_ = qn::mem::at(qn::mkfp(sel_, 0), qn::termrec::BYTES);
    const std::string line = dir_ / "COM1";
    std::memcpy(record_ + qn::termrec::LINE_NAME, line.data(), line.size());
    qn::termrec::LINE_SPEED.set(record_, 9600);
    qn::termrec::DATA_BITS.set(record_, 8);
    g_steps.clear();
    g_next = 0;
    g_timed_out = false;
  }
  void TearDown() override {
    if (sel_) qn::mem::free(sel_);
    if (old_cwd_[0]) {
      ASSERT_EQ(::chdir(old_cwd_), 0);
    }
  }
  int16_t run(const std::string& command_line) {
    const uint32_t line = qn::mem::copy_text(command_line);
    g_since = std::chrono::steady_clock::now();
    const uint16_t timer = qn::win::set_timer(0, 0, 20, &on_timer);
    const int16_t status = QWEMUL(line, qn::mkfp(sel_, 0));
    qn::win::kill_timer(0, timer);
    qn::mem::free(qn::fpsel(line));
    EXPECT_FALSE(g_timed_out) << "step " << g_next << " never became ready";
    return status;
  }
  qn::test::TempDir dir_{"qwterm-session-"};
  char old_cwd_[4096] = {};
  uint16_t sel_ = 0;
  uint8_t* record_ = nullptr;
};

}  // namespace

TEST_F(Session, TypedCommandsShowTheFarSidesAnswerAndCtrlEndEnds) {
  FarSide far(dir_ / "COM1", "while read l; do echo \"got $l\"; done");
  g_steps = {
      {[] { return screen_has("VT102/VT220 Terminal Emulator") && screen_has("PRN:None"); },
       [] { type_text("hello\r"); }},
      {[] { return screen_has("got hello"); }, [] { ctrl_end(); }},
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_STREQ(session_facts().title, "VT Session");
  EXPECT_EQ(qn::ui::boxes().size(), 0u);
}

TEST_F(Session, TransferMarkers) {
  struct Case {
    const char* what;
    const char* sent;     // printf format the far side writes
    const char* shown;    // what row 1 then shows
  };
  const Case cases[] = {
      {"[[ at column 0 of a VT100 session shows one [", "[[", "["},
      {"[[ at column 3 is not a marker", "abc[[", "abc[["},
      {"[< is not a marker", "[<", "[<"},
      {"<< at column 1 is one", "a<<", "a<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn::zra::reset();
    g_steps.clear();
    g_next = 0;
    std::filesystem::remove(dir_ / "COM1");
    FarSide far(dir_ / "COM1", std::string("sleep 0.3; printf \"%s\" \"") + c.sent + "\"; sleep 30", true);
    const std::string sent = c.sent;
    g_steps = {{[sent] { return screen_has("PRN:None"); }, [] {}},
               {[&c] { return qn::zra::row_text(1).rfind(c.shown, 0) == 0; }, [] { ctrl_end(); }}};
    EXPECT_EQ(run(""), 0);
    // After a marker the emulator wrote to the shadow screen only until
    // the transfer was over; nothing else reached the screen.
    EXPECT_EQ(qn::zra::row_text(1).substr(0, std::strlen(c.shown) + 1), std::string(c.shown) + " ");
  }
}

TEST_F(Session, KillingTheFarSideGivesLineLostAndOneClose) {
  auto far = std::make_unique<FarSide>(dir_ / "COM1", "echo ready; sleep 30");
  g_steps = {{[] { return screen_has("ready"); }, [&far] { far->kill_it(); }}};
  EXPECT_EQ(run(""), 0);
  ASSERT_FALSE(qn::ui::boxes().empty());
  EXPECT_EQ(qn::ui::boxes().back().text, text(2, 9));
  EXPECT_EQ(qn::ui::boxes().back().caption, "VT Session");
  EXPECT_EQ(session_facts().close_calls, 1u);
}

TEST_F(Session, TransferAndKermitModes) {
  FarSide far(dir_ / "COM1", "sleep 30");
  // "/X" wins over "/K"; neither enters the loop (no key is read).
  EXPECT_EQ(run("/K /X"), 0);
  EXPECT_FALSE(screen_has("VT102/VT220 Terminal Emulator")) << "no banner in transfer mode";
  EXPECT_EQ(run("/K"), 0);
  EXPECT_EQ(qn::zra::keys_waiting(), 0u);
}

TEST_F(Session, TheScriptSendsItsLinesWithTheirPauses) {
  // The far side prints what it receives, byte by byte in hex.
  FarSide far(dir_ / "COM1", "od -An -tx1 -v -w1", true);
  std::ofstream(dir_ / "TABLEMUR.QEX", std::ios::binary) << "ab\n\n\tc\fd\n";
  qn::termrec::LINE_SPEED.set(record_, 0);
  qn::termrec::RUN_SCRIPT.set(record_, 1);
  const uint64_t slept = qn::zra::slept_ms();
  // What the far side received, its hex digits read off the screen.
  static const auto received = [] {
    std::string hex;
    for (int r = 1; r < 24; ++r)
      for (char ch : qn::zra::row_text(r))
        if (ch != ' ') hex += ch;
    return hex;
  };
  g_steps = {{[] { return received().size() >= 16; }, [] { ctrl_end(); }}};
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(qn::termrec::LINE_SPEED.get(record_), 9600) << "a speed of 0 is written back as 9600";
  EXPECT_EQ(session_facts().script_pauses[0], 30) << "300 ms between lines";
  EXPECT_EQ(session_facts().script_pauses[1], 30);
  EXPECT_EQ(qn::termrec::RUN_SCRIPT.get(record_), 0);
  // a b CR CR TAB c d CR: the empty line gives CR, the TAB goes, the form
  // feed does not.
  EXPECT_EQ(received(), "61620d0d0963640d");
  EXPECT_GE(qn::zra::slept_ms() - slept, 2u * 300u) << "two characters after a line break";
}

TEST_F(Session, ALineThatIsNotADeviceIsReported) {
  std::ofstream(dir_ / "COM1") << "not a line";
  EXPECT_NE(run(""), 0);
  ASSERT_FALSE(qn::ui::boxes().empty());
  EXPECT_EQ(qn::ui::boxes().back().text, text(2, 6));
}

TEST_F(Session, ALatServiceWithoutAChannelIsNamed) {
  // The LAT stand-in opens no channel: the session reports the service
  // and ends with 0xFE01 instead of running on unbound driver slots.
  qn::termrec::CONNECTION_KIND.set(record_, qn::termrec::KIND_LAT);
  std::memcpy(record_ + qn::termrec::LAT_SERVICE, "HOSTA", 5);
  EXPECT_EQ(static_cast<uint16_t>(run("")), 0xFE01);
  ASSERT_FALSE(qn::ui::boxes().empty());
  EXPECT_EQ(qn::ui::boxes().back().text, std::string(text(2, 5)) + " HOSTA.");
  EXPECT_FALSE(screen_has("Internal Error."));
}

TEST_F(Session, AKindSevenLineThatDoesNotOpenShowsItsStatusAndWaitsForAKey) {
  std::ofstream(dir_ / "COM1") << "not a line";
  qn::termrec::CONNECTION_KIND.set(record_, 7);
  qn::zra::type_key(0x1C, 0x0D, 0);
  const int16_t status = run("");
  EXPECT_NE(status, 0);
  EXPECT_EQ(qn::zra::row_text(0).substr(0, std::strlen(text(2, 4)) + 1), std::string(text(2, 4)) + " ");
  EXPECT_NE(qn::zra::row_text(0).find(std::to_string(status) + "."), std::string::npos) << qn::zra::row_text(0);
  EXPECT_EQ(qn::zra::keys_waiting(), 0u) << "the key was awaited";
  EXPECT_TRUE(qn::ui::boxes().empty());
}
