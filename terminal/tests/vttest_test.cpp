// vttest on the far side of a pty line, its bytes fed to the emulator and
// its keys typed through _PUTS_DRV, screen for screen beside the same
// vttest run in tmux: at each "Push <RETURN>", once the line has been
// quiet for 300 ms, the 24 text rows of both are compared.  Characters
// outside printable ASCII are compared as "?" on both sides.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term;
using Clock = std::chrono::steady_clock;

namespace {

bool have(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string run(const std::string& cmd) {
  std::string out;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using Screen = std::vector<std::string>;

std::string joined(const Screen& s) {
  std::string t;
  for (const std::string& r : s) t += r + "\n";
  return t;
}

Screen ours() {
  Screen s;
  for (int row = 0; row < 24; ++row) {
    std::string r = qn::zra::row_text(row);
    for (char& c : r)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    s.push_back(rtrim(r));
  }
  return s;
}

// Feeds the line to the emulator until it has been quiet for 300 ms.
void pump() {
  auto last = Clock::now();
  const auto give_up = last + std::chrono::seconds(30);
  while (Clock::now() - last < std::chrono::milliseconds(300) && Clock::now() < give_up) {
    const int16_t c = drv_getc();
    if (c >= 0) {
      vt_put_char(static_cast<uint8_t>(c));
      last = Clock::now();
    }
  }
}

struct Tmux {
  std::string socket, session;
  Tmux(const std::string& name) : socket("i63vt-" + name), session("vt") {
    // No status bar: the pane is the whole 80 by 24.  vttest starts once
    // the option is in force.
    run("tmux -L " + socket + " -f /dev/null new-session -d -s " + session +
        " -x 80 -y 24 'sleep 0.3; env TERM=vt100 vttest' \\; set-option -t " + session + " status off 2>&1");
  }
  ~Tmux() { run("tmux -L " + socket + " kill-server 2>/dev/null"); }
  Screen capture() {
    const std::string text = run("tmux -L " + socket + " capture-pane -p -t " + session);
    Screen s;
    std::string row;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        s.push_back(rtrim(row));
        row.clear();
      } else if (c >= 0x80) {
        if ((c & 0xC0) != 0x80) row += '?';  // one mark per UTF-8 character
      } else {
        row += c < 0x20 ? '?' : static_cast<char>(c);
      }
    }
    s.resize(24);
    return s;
  }
  // The pane once it has not changed for 300 ms.
  Screen quiet() {
    Screen last = capture();
    auto same_since = Clock::now();
    const auto give_up = same_since + std::chrono::seconds(30);
    while (Clock::now() - same_since < std::chrono::milliseconds(300) && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Screen now = capture();
      if (now != last) {
        last = now;
        same_since = Clock::now();
      }
    }
    return last;
  }
  void type(const std::string& keys) { run("tmux -L " + socket + " send-keys -t " + session + " -l '" + keys + "'"); }
  void enter() { run("tmux -L " + socket + " send-keys -t " + session + " Enter"); }
};

struct Far {
  pid_t pid = -1;
  explicit Far(const std::string& link) {
    pid = fork();
    if (pid == 0) {
      setenv("TERM", "vt100", 1);
      const std::string pty = "PTY,link=" + link + ",raw,echo=0";
      execlp("socat", "socat", pty.c_str(), "EXEC:vttest,pty,setsid,ctty,stderr", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Far() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool contains(const Screen& s, const char* text) {
  for (const std::string& r : s)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// The screens that must be equal, by a text they show.
bool must_equal(const Screen& s) {
  static const char* const titles[] = {"WRAP AROUND", "column mode", "scroll down region", "rigin mode",
                                       "Graphic rendition test pattern", "Insert/Delete", "Test of leading zeros"};
  for (const char* t : titles)
    if (contains(s, t)) return true;
  return false;
}

// A screen that differs from tmux's as the terminal's design says is held
// to a reviewed golden, terminal/tests/vttest-golden/<menu>-<step>.txt,
// whose first line gives the reason.  QWTERM_WRITE_GOLDEN=1 writes the
// missing ones for review.
void compare_golden(const std::string& name, const Screen& mine, const Screen& theirs) {
  const std::string path = std::string(QUARN_SOURCE_ROOT) + "/terminal/tests/vttest-golden/" + name + ".txt";
  std::ifstream in(path);
  if (!in) {
    if (mine == theirs) return;
    if (std::getenv("QWTERM_WRITE_GOLDEN")) {
      std::ofstream out(path);
      out << "reason: \n" << joined(mine) << "--- tmux\n" << joined(theirs);
    } else {
      ADD_FAILURE() << name << " differs from tmux and has no reviewed golden:\n"
                    << joined(mine) << "--- tmux\n" << joined(theirs);
    }
    return;
  }
  std::string reason, row;
  std::getline(in, reason);
  Screen golden;
  while (golden.size() < 24 && std::getline(in, row)) golden.push_back(row);
  EXPECT_EQ(joined(mine), joined(golden)) << name << ": " << reason;
  EXPECT_NE(joined(mine), joined(theirs)) << name << " no longer differs from tmux: " << reason;
}

// tmux homes the cursor to row 0 after DECSTBM even in origin mode; the
// terminal homes it to the top margin, as a VT does, so vttest's first
// origin-mode screen is held to what it asks for instead.
bool origin_mode_bottom_screen(const Screen& mine, const Screen& theirs) {
  return contains(theirs, "Origin mode test. This line should be at the bottom");
}

// How many screens were held to tmux's and how many to goldens.
struct Compared {
  int equal = 0, held = 0;
};

// vt102: the emulation set to VT102 first, so that vttest takes the VT100
// paths tmux's answers lead it to.
Compared compare_menu(const std::string& choice, const std::string& name, bool every_screen, bool vt102 = false) {
  qn::test::TempDir dir("qwterm-vttest-", "/tmp");
  if (vt102) setup_block()[setup::EMULATION] = 1;
  Far far(dir / "line");
  std::vector<uint8_t> rec(qn::termrec::BYTES, 0);
  const std::string line = dir / "line";
  std::memcpy(rec.data() + qn::termrec::LINE_NAME, line.data(), line.size());
  qn::termrec::LINE_SPEED.set(rec.data(), 38400);
  qn::termrec::DATA_BITS.set(rec.data(), 8);
  int16_t status = 0;
  Compared n;
  if (_INIT_DRV(1, rec.data(), &status) == 0) {
    ADD_FAILURE() << "the line did not open, status " << status;
    return n;
  }
  Tmux tmux(name + std::to_string(getpid()));
  pump();
  tmux.quiet();
  drv_puts((choice + "\r").c_str());
  tmux.type(choice);
  tmux.enter();
  for (int step = 0; step < 20; ++step) {
    pump();
    const Screen theirs = tmux.quiet();
    const Screen mine = ours();
    if (contains(theirs, "Enter choice number")) break;  // back at a menu
    if (origin_mode_bottom_screen(mine, theirs)) {
      // The first screen, and the second (origin mode off again) over it.
      const bool second = contains(theirs, "This line should be at the top of the screen.");
      if (second)
        EXPECT_EQ(mine[0].rfind("This line should be at the top of the screen.", 0), 0u) << joined(mine);
      else
        EXPECT_EQ(mine[22].rfind("This line should be the one above the bottom of the screen.", 0), 0u)
            << joined(mine);
      EXPECT_EQ(mine[23], "Origin mode test. This line should be at the bottom of the screen.") << joined(mine);
      for (int row = 1; row < 22; ++row) EXPECT_EQ(mine[row], row == 1 ? "" : theirs[row]) << row;
      ++n.equal;
    } else if (every_screen || must_equal(theirs)) {
      EXPECT_EQ(joined(mine), joined(theirs)) << "screen " << step;
      ++n.equal;
    } else {
      compare_golden(name + "-" + std::to_string(step), mine, theirs);
      ++n.held;
    }
    drv_puts("\r");
    tmux.enter();
  }
  return n;
}

TEST(Vttest, ScreenFeaturesMenuMatchesTmux) {
  if (!have("vttest") || !have("socat") || !have("tmux")) GTEST_SKIP() << "vttest, socat or tmux missing";
  EXPECT_GT(compare_menu("2", "m2", false).equal, 0);
}

TEST(Vttest, Vt102FeaturesMenuMatchesTmux) {
  if (!have("vttest") || !have("socat") || !have("tmux")) GTEST_SKIP() << "vttest, socat or tmux missing";
  EXPECT_GT(compare_menu("8", "m8", true).equal, 0);
}

}  // namespace

namespace {

// The designation byte only gains bits, so once a graphics set has been
// designated SO and SI always switch graphics: every character-set screen
// differs from tmux and is held to its golden.
TEST(Vttest, CharacterSetsMenuHeldToGoldens) {
  if (!have("vttest") || !have("socat") || !have("tmux")) GTEST_SKIP() << "vttest, socat or tmux missing";
  EXPECT_GT(compare_menu("3", "m3", false, true).held, 0);
}

TEST(Vttest, CursorMovementsLeadingZerosMatchTmux) {
  if (!have("vttest") || !have("socat") || !have("tmux")) GTEST_SKIP() << "vttest, socat or tmux missing";
  EXPECT_GT(compare_menu("1", "m1", false).equal, 0);
}

}  // namespace

namespace {

// vttest's report screens (menu 6) as they show what the terminal
// answered: the status, two-digit position reports and the device
// attributes of the emulation chosen in the setup block.
Screen reports(const std::string& item, bool vt102) {
  qn::test::TempDir dir("qwterm-vttest-", "/tmp");
  Far far(dir / "line");
  setup_block()[setup::EMULATION] = vt102 ? 1 : 0;
  std::vector<uint8_t> rec(qn::termrec::BYTES, 0);
  const std::string line = dir / "line";
  std::memcpy(rec.data() + qn::termrec::LINE_NAME, line.data(), line.size());
  int16_t status = 0;
  if (_INIT_DRV(1, rec.data(), &status) == 0) return {};
  pump();
  drv_puts("6\r");
  pump();
  drv_puts((item + "\r").c_str());
  pump();
  return ours();
}

TEST(Vttest, ReportsAnswerAsTheEmulationSays) {
  if (!have("vttest") || !have("socat")) GTEST_SKIP() << "vttest or socat missing";
  const Screen dsr = reports("3", false);
  EXPECT_TRUE(contains(dsr, "Report is: <27> [ 0 n  -- means \"TERMINAL OK\"")) << joined(dsr);
  EXPECT_TRUE(contains(dsr, "Report is: <27> [ 0 5 ; 0 1 R")) << joined(dsr);
}

TEST(Vttest, PrimaryAttributesVt220) {
  if (!have("vttest") || !have("socat")) GTEST_SKIP() << "vttest or socat missing";
  const Screen da = reports("4", false);
  EXPECT_TRUE(contains(da, "Report is: <27> [ ? 6 2 ; 0 ; 2 ; 6 c")) << joined(da);
}

TEST(Vttest, PrimaryAttributesVt102) {
  if (!have("vttest") || !have("socat")) GTEST_SKIP() << "vttest or socat missing";
  const Screen da = reports("4", true);
  EXPECT_TRUE(contains(da, "Report is: <27> [ ? 6 c")) << joined(da);
}

}  // namespace

namespace {

// Feeds the line to the emulator until it has been quiet for 300 ms,
// keeping every byte it took.
void pump_recording(std::string* taken) {
  auto last = Clock::now();
  const auto give_up = last + std::chrono::seconds(30);
  while (Clock::now() - last < std::chrono::milliseconds(300) && Clock::now() < give_up) {
    const int16_t c = drv_getc();
    if (c >= 0) {
      vt_put_char(static_cast<uint8_t>(c));
      *taken += static_cast<char>(c);
      last = Clock::now();
    }
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The recorded bytes replayed by zraface at an 80 by 25 tmux pane: the
// rows it dumped from ZRAHOST's cells, and the pane as capture-pane gives
// it once it has been quiet (characters outside printable ASCII as '?').
std::pair<std::string, std::string> replay_on_face(const std::filesystem::path& dir, const std::string& bytes,
                                                   int n) {
  const std::string stream = dir / ("stream" + std::to_string(n) + ".vt");
  const std::string dumped = dir / ("cells" + std::to_string(n) + ".txt");
  std::ofstream(stream, std::ios::binary) << bytes;
  const std::string socket = "i63face-" + std::to_string(getpid()) + "-" + std::to_string(n);
  const std::string windir = dir / "windir";
  std::filesystem::create_directories(windir);
  run("tmux -L " + socket + " -f /dev/null new-session -d -s z -x 80 -y 25 'sleep 0.3; exec env QUARN_WINDIR=" +
      windir + " " + ZRAFACE + " " + stream + " " + dumped + "' \\; set-option -t z status off 2>&1");
  for (int i = 0; i < 2000 && !std::filesystem::exists(dumped); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string pane, last;
  auto same_since = Clock::now();
  const auto give_up = same_since + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = run("tmux -L " + socket + " capture-pane -p -t z");
    pane.clear();
    std::string row;
    for (unsigned char c : text) {
      if (c == '\n') {
        pane += rtrim(row) + "\n";
        row.clear();
      } else if (c >= 0x80) {
        if ((c & 0xC0) != 0x80) row += '?';
      } else {
        row += c < 0x20 ? '?' : static_cast<char>(c);
      }
    }
    if (pane != last) {
      last = pane;
      same_since = Clock::now();
    }
  } while (Clock::now() - same_since < std::chrono::milliseconds(300) && Clock::now() < give_up);
  run("tmux -L " + socket + " send-keys -t z q");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run("tmux -L " + socket + " kill-server 2>/dev/null");
  return {read_file(dumped), pane};
}

// A vttest run recorded from the line, replayed through ZRAHOST on the
// terminal face at a real terminal: at the main menu and at each of menu
// 2's first screens the pane shows ZRAHOST's cells row for row, and those
// are the screen the emulator drew while the run was recorded.
TEST(Vttest, ReplayOnTheFaceShowsTheDumpedCells) {
  if (!have("vttest") || !have("socat") || !have("tmux")) GTEST_SKIP() << "vttest, socat or tmux missing";
  qn::test::TempDir dir("qwterm-face-", "/tmp");
  Far far(dir / "line");
  std::vector<uint8_t> rec(qn::termrec::BYTES, 0);
  const std::string line = dir / "line";
  std::memcpy(rec.data() + qn::termrec::LINE_NAME, line.data(), line.size());
  int16_t status = 0;
  ASSERT_NE(_INIT_DRV(1, rec.data(), &status), 0) << status;
  std::string taken;
  pump_recording(&taken);
  std::vector<std::pair<std::string, Screen>> points{{taken, ours()}};
  drv_puts("2\r");
  for (int step = 0; step < 4; ++step) {
    pump_recording(&taken);
    points.push_back({taken, ours()});
    drv_puts("\r");
  }
  ASSERT_TRUE(contains(points[0].second, "Enter choice number")) << joined(points[0].second);
  ASSERT_TRUE(contains(points[1].second, "WRAP AROUND")) << joined(points[1].second);
  for (size_t n = 0; n < points.size(); ++n) {
    const auto [dumped, pane] = replay_on_face(dir.path(), points[n].first, static_cast<int>(n));
    ASSERT_FALSE(dumped.empty()) << "zraface wrote no cells at point " << n;
    EXPECT_EQ(pane, dumped) << "point " << n;
    EXPECT_EQ(dumped.substr(0, joined(points[n].second).size()), joined(points[n].second)) << "point " << n;
  }
}

}  // namespace
