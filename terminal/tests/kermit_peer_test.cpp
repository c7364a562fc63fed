// Kermit against real peers over ptys: gkermit and C-Kermit on the slave
// of a pty that socat makes, as their controlling terminal, the null-modem
// bridge between where damage is wanted, QWTERM on the other end through
// QWSERIAL.  "Identical" is cmp equal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kermit_peer.h"
#include "qn/kermit.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term::kermit;
using namespace kermit_test;

namespace {

struct Env {
  qn::test::TempDir dir{"kermit-peer-", "/tmp"};
  std::string pc, peer, link;
  Env() {
    pc = dir / "pc";
    peer = dir / "peer";
    link = dir / "COM1";
    std::filesystem::create_directories(pc);
    std::filesystem::create_directories(peer);
    if (::chdir(pc.c_str()) != 0) ADD_FAILURE() << "chdir";
    qn::zra::reset();
  }
};

struct Case {
  const char* name;
  std::vector<const char*> programs;
  std::function<void(Env&)> run;
};

void send_batch(Env& e, const std::string& spec, uint8_t binary = 1) {
  kermit_setup(0, 0, 0, 1, 1);
  set_binary_mode(binary);
  kermit_dispatch(3, spec.c_str(), "");
}

std::string status_row() { return qn::zra::row_text(6); }

const Case kCases[] = {
    {"K1_SendBinary",
     {"gkermit"},
     [](Env& e) {
       std::vector<std::pair<std::string, std::string>> files = {
           {"E0.BIN", ""},
           {"E1.BIN", "a"},
           {"E88.BIN", random_bytes(88, 1)},
           {"E89.BIN", random_bytes(89, 2)},
           {"E94.BIN", random_bytes(94, 3)},
           {"E1000.BIN", random_bytes(1000, 4)},
           {"RANDOM.BIN", random_bytes(4 << 20, 5)},
           {"ZEROS.BIN", std::string(10000, '\0')},
           {"TILDES.BIN", "xxxyy~~~"},
       };
       std::string all;
       for (int r = 0; r < 4; ++r)
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
       files.push_back({"ALL.BIN", all});
       for (auto& [n, b] : files) write_file(e.pc + "/" + n, b);
       Peer p(e.link, "gkermit -r -P -i -w", e.peer);
       ASSERT_TRUE(open_line(e.link));
       send_batch(e, "*.BIN");
       EXPECT_EQ(result_byte(), 0);
       EXPECT_NE(status_row().find("Completed"), std::string::npos) << status_row();
       EXPECT_EQ(p.wait(20), 0);
       for (auto& [n, b] : files) EXPECT_TRUE(same_files(e.pc + "/" + n, e.peer + "/" + n)) << n;
     }},
    {"K2_ReceiveBinaryNoLocalName",
     {"gkermit"},
     [](Env& e) {
       write_file(e.peer + "/alpha.bin", random_bytes(30000, 7));
       write_file(e.peer + "/Beta.Text", random_bytes(5000, 8));
       write_file(e.peer + "/gamma", std::string(3000, '~'));
       Peer p(e.link, "gkermit -S -i -P -s alpha.bin Beta.Text gamma", e.peer);
       ASSERT_TRUE(open_line(e.link));
       kermit_setup(0, 0, 0, 1, 1);
       set_binary_mode(1);
       kermit_dispatch(4, "", "");
       EXPECT_EQ(result_byte(), 0);
       EXPECT_NE(status_row().find("Completed"), std::string::npos) << status_row();
       EXPECT_EQ(p.wait(20), 0);
       EXPECT_TRUE(same_files(e.peer + "/alpha.bin", e.pc + "/ALPHA.BIN"));
       EXPECT_TRUE(same_files(e.peer + "/Beta.Text", e.pc + "/BETA.TEX"));
       EXPECT_TRUE(same_files(e.peer + "/gamma", e.pc + "/GAMMA"));
     }},
};

class KermitPeer : public ::testing::TestWithParam<Case> {};

TEST_P(KermitPeer, Holds) {
  const Case& c = GetParam();
  for (const char* prog : c.programs)
    if (!have(prog)) GTEST_SKIP() << prog << " is not installed";
  if (!have("socat")) GTEST_SKIP() << "socat is not installed";
  Env e;
  c.run(e);
}

INSTANTIATE_TEST_SUITE_P(Peers, KermitPeer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
