// lrzsz's sz on the far side of the line as a robustness peer: its
// ZMODEM start shows as text, the CAN bytes it sends change nothing in
// ground, and once it has given up the emulator draws a screen as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

// Feeds the line to the emulator until it has been quiet for 300 ms or
// has hung up.
void pump() {
  auto last = Clock::now();
  const auto give_up = last + std::chrono::seconds(30);
  while (Clock::now() - last < std::chrono::milliseconds(300) && Clock::now() < give_up) {
    if (drv_bufcnt() < 0) return;
    const int16_t c = drv_getc();
    if (c >= 0) {
      vt_put_char(static_cast<uint8_t>(c));
      last = Clock::now();
    }
  }
}

std::vector<uint16_t> cells() {
  std::vector<uint16_t> v;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) v.push_back(qn::zra::cell(r, c));
  return v;
}

TEST(Lrzsz, SendingPeerShowsItsStartAndLeavesTheEmulatorSound) {
  if (!have("sz") || !have("socat")) GTEST_SKIP() << "lrzsz or socat missing";
  qn::test::TempDir dir("qwterm-lrzsz-", "/tmp");
  { std::ofstream(dir / "f") << "a file to send\n"; }
  const std::string link = dir / "line";
  const pid_t far = fork();
  if (far == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const std::string pty = "PTY,link=" + link + ",raw,echo=0";
    execlp("socat", "socat", pty.c_str(), "EXEC:sz -b -t 10 f,pty,raw,echo=0", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<uint8_t> rec(qn::termrec::BYTES, 0);
  std::memcpy(rec.data() + qn::termrec::LINE_NAME, link.data(), link.size());
  int16_t status = 0;
  ASSERT_NE(_INIT_DRV(1, rec.data(), &status), 0);

  pump();
  // "rz" CR "**" CAN "B00000000000000" CR 0x8A XON: the CAN is ignored,
  // the text overwrites "rz", and the C1 byte 0x8A, which is no control
  // of the terminal's, is shown in column 0 after the CR.
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 17), "\x8A*B00000000000000");
  EXPECT_EQ(vt_view().cursor, 1);
  EXPECT_NE(vt_view().parser_state, 1);

  const std::vector<uint16_t> before = cells();
  const uint16_t cursor = vt_view().cursor;
  for (int i = 0; i < 5; ++i) vt_put_char(0x18);
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(vt_view().cursor, cursor);

  // Five CANs from this side make sz give up; what it sends then is
  // shown like any other bytes.
  EXPECT_EQ(drv_puts("\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18"), 0);
  pump();
  ::kill(far, SIGTERM);
  ::waitpid(far, nullptr, 0);

  const char screen[] = "\x1b[2J\x1b[H\x1b[0m****\r\nThis should be three identical lines\x1b[3;5HX";
  for (const char* p = screen; *p; ++p) vt_put_char(static_cast<uint8_t>(*p));
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 5), "**** ");
  EXPECT_EQ(qn::zra::row_text(1).substr(0, 37), "This should be three identical lines ");
  EXPECT_EQ(qn::zra::row_text(2).substr(0, 6), "    X ");
  EXPECT_EQ(qn::zra::cell(2, 4) >> 8, 0x07);
  EXPECT_EQ(vt_view().cursor, 2 << 8 | 5);
  EXPECT_EQ(vt_view().parser_state, 0);
}

}  // namespace
