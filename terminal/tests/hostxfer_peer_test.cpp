// The host file transfer against the host-side peer `hostxfer` on a pty:
// files each way by frames (with rejected frames resent) and by the Kermit
// hand-over to gkermit, in the session's working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kermit_peer.h"
#include "qn/dosname.h"
#include "qn/hostxfer.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace kermit_test;

namespace {

std::string without_cr(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// Reads the line until the host's marker "[[" has come; false after 20 s.
bool wait_for_marker() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int brackets = 0;
  while (std::chrono::steady_clock::now() < end) {
    const int16_t c = qn::term::drv_getc();
    if (c < 0) continue;
    brackets = c == '[' ? brackets + 1 : 0;
    if (brackets == 2) return true;
  }
  return false;
}

TEST(HostTransferPeer, FilesEachWay) {
  if (!have("socat") || !have("gkermit")) GTEST_SKIP() << "socat and gkermit are needed";
  const std::string text = "First line\r\nab C {x} [y] ~`@|\r\n\r\nTAB here \\ end\r\n";
  const struct {
    const char* what;
    std::string peer;  // the peer's arguments
    bool pc_receives;
  } cases[] = {
      {"frames, host to PC", "ft LEDGER.TXT src.txt", true},
      {"frames, PC to host", "fr LEDGER.TXT got.txt", false},
      {"frames, PC to host, three NKs", "fr LEDGER.TXT got.txt --nk 3", false},
      {"Kermit, host to PC", "kt LEDGER.TXT", true},
      {"Kermit, PC to host", "kr LEDGER.TXT", false},
  };
  for (const auto& c : cases) {
    qn::test::TempDir pc("hostxfer-pc-", "/tmp"), host("hostxfer-host-", "/tmp");
    if (::chdir(pc.path().c_str()) != 0) FAIL();
    qn::dos::reload_drives();
    qn::zra::reset();
    qn::term::load_text_tables();
    std::vector<uint8_t> record(qn::termrec::BYTES, 0);
    const std::string wd = qn::dos::to_dos(pc.path());
    std::memcpy(record.data() + qn::termrec::WORKING_DIRECTORY, wd.data(), wd.size());
    qn::term::set_session_record(record.data());
    qn::term::hostxfer::set_time(nullptr, nullptr);
    // The host's file: for the frames as a host keeps text (LF), for
    // Kermit under the name it sends.
    write_file(host / "src.txt", without_cr(text));
    if (c.peer.rfind("kt", 0) == 0) write_file(host / "LEDGER.TXT", without_cr(text));
    if (!c.pc_receives) write_file(pc / "LEDGER.TXT", text);
    const std::string link = host / "COM1";
    Peer peer(link, std::string(QUARN_TEST_DIR) + "/hostxfer " + c.peer, host.path());
    ASSERT_TRUE(open_line(link)) << c.what;
    ASSERT_TRUE(wait_for_marker()) << c.what;
    EXPECT_EQ(qn::term::hostxfer::line_dialogue(), 0) << c.what;
    EXPECT_EQ(peer.wait(30), 0) << c.what;
    if (c.pc_receives) {
      EXPECT_EQ(read_file(pc / "LEDGER.TXT"), text) << c.what;
    } else {
      // gkermit keeps a received name in lower case.
      const std::string got = c.peer[0] == 'k' ? host / "ledger.txt" : host / "got.txt";
      EXPECT_EQ(read_file(got), without_cr(text)) << c.what;
    }
    // Nothing else was made in the working directory.
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(pc.path())) n += e.is_regular_file();
    EXPECT_EQ(n, 1u) << c.what;
    qn::term::set_session_record(nullptr);
    if (::chdir("/tmp") != 0) ADD_FAILURE() << "chdir";
  }
}

}  // namespace

namespace {

// A host that asks for a file and then answers nothing: eight frames go
// unanswered and the send ends, told on the progress line.
TEST(HostTransferPeer, ASilentHostEndsTheSend) {
  if (!have("socat")) GTEST_SKIP() << "socat is needed";
  qn::test::TempDir pc("hostxfer-pc-", "/tmp"), host("hostxfer-host-", "/tmp");
  if (::chdir(pc.path().c_str()) != 0) FAIL();
  qn::dos::reload_drives();
  qn::zra::reset();
  qn::term::load_text_tables();
  std::vector<uint8_t> record(qn::termrec::BYTES, 0);
  qn::term::set_session_record(record.data());
  qn::term::hostxfer::set_time(nullptr, nullptr);
  write_file(pc / "LEDGER.TXT", "ONE\r\nTWO\r\n");
  const std::string link = host / "COM1";
  Peer peer(link, std::string(QUARN_TEST_DIR) + "/hostxfer raw '[[FR LEDGER.TXT'", host.path());
  ASSERT_TRUE(open_line(link));
  ASSERT_TRUE(wait_for_marker());
  EXPECT_EQ(qn::term::hostxfer::line_dialogue(), -1);
  std::string progress = qn::zra::row_text(24);
  EXPECT_EQ(progress.substr(0, 27), "SEND FAILED FOR LEDGER.TXT.");
  EXPECT_EQ(progress.substr(41, 38), "   8 FAILURES      0 RECORDS SENT.    ");
  peer.wait(15);
  if (::chdir("/tmp") != 0) ADD_FAILURE() << "chdir";
  qn::term::set_session_record(nullptr);
}

}  // namespace
