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
#include "qn/code.h"
#include "qn/kermit.h"
#include "qn/qwterm.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term::kermit;
using namespace kermit_test;

namespace {

// One case's ground: pc is where our side sends from and stores to, peer is where the real program
// runs, and link is the path socat gives its pty. The constructor moves the whole process into pc,
// so the bare names the cases hand to kermit_dispatch are looked up there, while the programs
// change to peer in their own child process.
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

// One row of the table: a program missing from the PATH skips the row, and run holds the whole
// exchange with its checks.
struct Case {
  const char* name;
  std::vector<const char*> programs;
  std::function<void(Env&)> run;
};

// Operation 3 sends. The spec may be a wildcard, and the empty last argument leaves the files
// their own names. The line must be open already, and the transfer is over when this returns, so
// callers read result_byte() and the screen rows straight after it.
void send_batch(Env& e, const std::string& spec, uint8_t binary = 1) {
  kermit_setup(0, 0, 0, 1, 1);
  set_binary_mode(binary);
  kermit_dispatch(3, spec.c_str(), "");
}

// Row 6 is the state row: its label fills the first 22 columns, then comes "Completed", "Failed"
// or "Interrupted".
std::string status_row() { return qn::zra::row_text(6); }

const Case kCases[] = {
    {"K1_SendBinary",
     {"gkermit"},
     [](Env& e) {
       // Sizes and contents that meet the edges of packing: nothing, one byte, 88 and 89 bytes
       // around the data room K3 finds for a 94-byte packet, 4 MiB that hardly compresses, a long
       // run for the repeat count, and tildes, which are the repeat prefix itself.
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
       // Four rounds of the 256 byte values make 1024 bytes, so control characters, prefixes and
       // bytes above 127 pass next to one another.
       for (int r = 0; r < 4; ++r)
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
       files.push_back({"ALL.BIN", all});
       for (auto& [n, b] : files) write_file(e.pc + "/" + n, b);
       // The peer comes before open_line because the link exists only once socat has made it; the
       // constructor waits up to five seconds for that.
       Peer p(e.link, "gkermit -r -P -i -w", e.peer);
       ASSERT_TRUE(open_line(e.link));
       send_batch(e, "*.BIN");
       EXPECT_EQ(result_byte(), 0);
       EXPECT_NE(status_row().find("Completed"), std::string::npos) << status_row();
       // wait closes our end first, then collects the exit status, so the comparisons below read
       // files the program has finished writing.
       EXPECT_EQ(p.wait(20), 0);
       for (auto& [n, b] : files) EXPECT_TRUE(same_files(e.pc + "/" + n, e.peer + "/" + n)) << n;
     }},
    {"K2_ReceiveBinaryNoLocalName",
     {"gkermit"},
     [](Env& e) {
       // The three names try the change to DOS form: lower case goes to upper, "Text" is cut to
       // "TEX", and a name without an extension stays without one.
       write_file(e.peer + "/alpha.bin", random_bytes(30000, 7));
       write_file(e.peer + "/Beta.Text", random_bytes(5000, 8));
       write_file(e.peer + "/gamma", std::string(3000, '~'));
       Peer p(e.link, "gkermit -S -i -P -s alpha.bin Beta.Text gamma", e.peer);
       ASSERT_TRUE(open_line(e.link));
       kermit_setup(0, 0, 0, 1, 1);
       set_binary_mode(1);
       // Operation 4 receives. With both names empty the files are stored under the names the
       // sender announces.
       kermit_dispatch(4, "", "");
       EXPECT_EQ(result_byte(), 0);
       EXPECT_NE(status_row().find("Completed"), std::string::npos) << status_row();
       EXPECT_EQ(p.wait(20), 0);
       EXPECT_TRUE(same_files(e.peer + "/alpha.bin", e.pc + "/ALPHA.BIN"));
       EXPECT_TRUE(same_files(e.peer + "/Beta.Text", e.pc + "/BETA.TEX"));
       EXPECT_TRUE(same_files(e.peer + "/gamma", e.pc + "/GAMMA"));
     }},
    {"K3_DataRoomByTheReceiversLength",
     {"gkermit"},
     [](Env& e) {
       const std::string data = random_bytes(1 << 20, 11);
       write_file(e.pc + "/MEG.BIN", data);
       // The peer's length sets the room: 94 leaves 88 and 500 leaves 491, three more being lost
       // to the long-packet header. 9000 gives the same 991 as 1000, so our side stops at packets
       // of 1000. For 991 the bound below comes to 990 + 4 + 2 = 996 plus the check, at most 999
       // with a check of three.
       for (auto [length, room] : {std::pair{94, 88}, {500, 491}, {1000, 991}, {9000, 991}}) {
         // Without this the comparison could pass on the copy left by the round before.
         std::filesystem::remove(e.peer + "/MEG.BIN");
         Peer p(e.link, "gkermit -r -P -i -w -e " + std::to_string(length), e.peer);
         ASSERT_TRUE(open_line(e.link));
         send_batch(e, "MEG.BIN");
         EXPECT_EQ(result_byte(), 0) << length;
         EXPECT_EQ(last_data_room(), room) << length;
         // The longest packet the room allows: the last group past the room.
         EXPECT_LE(room - 1 + 4 + 2 + params().check, 1000) << length;
         EXPECT_EQ(p.wait(20), 0) << length;
         EXPECT_TRUE(same_files(e.pc + "/MEG.BIN", e.peer + "/MEG.BIN")) << length;
       }
     }},
    {"K4_K5_CheckTypeCarriedOver",
     {"kermit"},
     [](Env& e) {
       // C-Kermit picks the check type when it sends to us, and the send back names none, so the
       // type must outlast the second kermit_setup. Going from 3 to 2 shows that the type follows
       // the latest transfer and is not stuck at the first.
       for (int check : {3, 2}) {
         const std::string name = "F" + std::to_string(check) + ".BIN";
         write_file(e.peer + "/" + name, random_bytes(200000, static_cast<unsigned>(check)));
         {
           // The inner block ends this peer before the next one makes its pty at the same link.
           Peer p(e.link,
                  "kermit -Y -C 'set block-check " + std::to_string(check) + ", set window 8, send " + name +
                      ", exit'",
                  e.peer);
           ASSERT_TRUE(open_line(e.link));
           kermit_setup(0, 0, 0, 1, 1);
           set_binary_mode(1);
           kermit_dispatch(4, "", "");
           EXPECT_EQ(result_byte(), 0) << check;
           EXPECT_EQ(params().check, check);
           // The peer offers a window of 8; our side agrees to none.
           EXPECT_EQ(params().window, 0);
           p.wait(20);
           EXPECT_TRUE(same_files(e.peer + "/" + name, e.pc + "/" + name)) << check;
         }
         const std::string back = "B" + std::to_string(check) + ".BIN";
         write_file(e.pc + "/" + back, random_bytes(100000, static_cast<unsigned>(check + 10)));
         {
           Peer p(e.link, "kermit -Y -i -C 'receive, exit'", e.peer);
           ASSERT_TRUE(open_line(e.link));
           send_batch(e, back);
           EXPECT_EQ(result_byte(), 0) << check;
           // Our Send-Init proposed the type carried over, and it was agreed.
           EXPECT_EQ(params().check, check);
           p.wait(20);
           // C-Kermit stores names it receives in lower case.
           std::string lower = back;
           // The cast keeps a negative char away from tolower, which is undefined for it.
           for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
           EXPECT_TRUE(same_files(e.pc + "/" + back, e.peer + "/" + lower)) << check;
         }
       }
     }},
    {"K6_SevenDataBitsPrefixTheEighth",
     {"gkermit"},
     [](Env& e) {
       // Eight rounds make 2048 bytes, half of them with the eighth bit set, which a line of seven
       // data bits cannot carry as they are.
       std::string all;
       for (int r = 0; r < 8; ++r)
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
       write_file(e.pc + "/HIGH.BIN", all);
       Peer p(e.link, "gkermit -p s -r -i -P -w", e.peer);
       ASSERT_TRUE(open_line(e.link, 7, 0));
       kermit_setup(1, 0, 0, 1, 1);
       set_binary_mode(1);
       kermit_dispatch(3, "HIGH.BIN", "");
       EXPECT_EQ(result_byte(), 0);
       // The "&" prefix was agreed for the eighth bit; without it bytes from 128 up would arrive
       // with that bit lost.
       EXPECT_EQ(params().qbin, '&');
       EXPECT_EQ(p.wait(20), 0);
       EXPECT_TRUE(same_files(e.pc + "/HIGH.BIN", e.peer + "/HIGH.BIN"));
     }},
    {"K7_DamageThroughTheBridge",
     {"gkermit"},
     [](Env& e) {
       // One bridge serves both directions, ours at COMA and the peer at COMB, so its log keeps
       // growing from the first transfer into the second.
       Bridge br(e.dir.path(), {"--flip", "37", "--drop", "50", "--dup-ack", "20", "--seed", "7"});
       const std::string data = random_bytes(1 << 20, 21);
       write_file(e.pc + "/OUT.BIN", data);
       {
         OnLine peer(br.b, "gkermit -r -i -P -w -b 2", e.peer);
         ASSERT_TRUE(open_line(br.a));
         send_batch(e, "OUT.BIN");
         EXPECT_EQ(result_byte(), 0);
         // OnLine's wait, unlike Peer's, leaves our end open, so the line is closed by hand before
         // the second half opens it again.
         peer.wait(30);
         close_line();
         EXPECT_TRUE(same_files(e.pc + "/OUT.BIN", e.peer + "/OUT.BIN"));
       }
       const int damage_out = br.logged("flipped") + br.logged("dropped");
       // The count starts at column 22, after the label, and stoi stops at the blanks behind it.
       // It has to be read now, since the next transfer writes the same row.
       const int retries_out = std::stoi(qn::zra::row_text(10).substr(22));
       EXPECT_GT(damage_out, 0);
       EXPECT_GE(retries_out, 1);
       write_file(e.peer + "/IN.BIN", random_bytes(1 << 20, 22));
       {
         OnLine peer(br.b, "gkermit -S -s IN.BIN -i -P -b 2", e.peer);
         ASSERT_TRUE(open_line(br.a));
         kermit_setup(0, 0, 0, 1, 1);
         set_binary_mode(1);
         kermit_dispatch(4, "", "");
         EXPECT_EQ(result_byte(), 0);
         peer.wait(30);
         close_line();
         EXPECT_TRUE(same_files(e.peer + "/IN.BIN", e.pc + "/IN.BIN"));
       }
       // Every packet of ours the bridge damaged or dropped cost a retry
       // on some side; ours count those of the peer's packets too.
       const int damage = br.logged("flipped") + br.logged("dropped") - damage_out;
       const int retries = std::stoi(qn::zra::row_text(10).substr(22));
       EXPECT_GT(damage, 0);
       EXPECT_GE(retries, br.logged("B>A") > 0 ? 1 : 0);
       std::fprintf(stderr, "bridge: out %d damaged, %d retries; in %d damaged, %d retries\n", damage_out,
                    retries_out, damage, retries);
     }},
    {"K8_SilentAfterTenPackets",
     {"gkermit"},
     [](Env& e) {
       Bridge br(e.dir.path(), {"--silent-after", "10"});
       write_file(e.pc + "/OUT.BIN", random_bytes(200000, 31));
       OnLine peer(br.b, "gkermit -r -i -P -w -b 2", e.peer);
       ASSERT_TRUE(open_line(br.a));
       // Times the transfer alone, without the start of the bridge and the peer. With a time-out
       // of 2 s the limit below is 6 * 2 + 1 = 13 s.
       const auto start = std::chrono::steady_clock::now();
       send_batch(e, "OUT.BIN");
       const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
       EXPECT_EQ(result_byte(), 1);
       // The lengths 6 and 50 are those of the expected texts, which cuts off blanks that pad the
       // row.
       EXPECT_EQ(qn::zra::row_text(6).substr(22, 6), "Failed");
       EXPECT_EQ(qn::zra::row_text(11).substr(22, 50), "?Unable to receive an acknowledgment from the host");
       EXPECT_EQ(std::stoi(qn::zra::row_text(10).substr(22)), 5);
       // Five waits of the peer's time-out (2 s, so 2 s here), within six.
       EXPECT_LT(seconds, 6 * params().send_timeout + 1.0) << seconds;
     }},
    // gkermit 2.01 sends the file after a cancelled one without its data,
    // so the sender here is C-Kermit.
    {"K9_CtrlXDuringTheSecondFile",
     {"kermit"},
     [](Env& e) {
       // The letter is the seed (97, 98, 99), so the three files differ and a mix-up would show in
       // the comparison.
       for (const char* n : {"a", "b", "c"}) write_file(e.peer + "/" + n, random_bytes(6000, static_cast<unsigned>(n[0])));
       Peer p(e.link, "kermit -Y -i -s a b c", e.peer);
       ASSERT_TRUE(open_line(e.link));
       kermit_setup(0, 0, 0, 1, 1);
       set_binary_mode(1);
       // ^X as the packet count passes the middle of b.
       static int packets_seen;
       // The hook must be a plain function pointer and so cannot capture; its state is static and
       // is set anew here because statics outlast the case.
       packets_seen = 0;
       static uint32_t real_getc;
       // Kept so that the hook can call the real routine and so that the slot can be put back
       // after the transfer; otherwise later cases would still read through the hook.
       real_getc = *qn::term::slot(qn::term::GETC);
       *qn::term::slot(qn::term::GETC) = qn::code::of(+[]() -> int16_t {
         const int16_t c = qn::code::as<int16_t()>(real_getc)();
         // 1 is the mark that opens a packet, so this counts packets as they come in. Testing for
         // equality with 110 types the key once; 24 is the code of ^X.
         if (c == 1 && ++packets_seen == 110) qn::zra::type_key(45, 24, 0);
         return c;
       });
       kermit_dispatch(4, "", "");
       *qn::term::slot(qn::term::GETC) = real_getc;
       // Cancelling one file is no failure of the batch: the result stays 0, and B leaves no
       // partial file.
       EXPECT_EQ(result_byte(), 0);
       EXPECT_TRUE(same_files(e.peer + "/a", e.pc + "/A"));
       EXPECT_FALSE(std::filesystem::exists(e.pc + "/B"));
       EXPECT_TRUE(same_files(e.peer + "/c", e.pc + "/C"));
       EXPECT_NE(qn::zra::row_text(12).find("File interrupt"), std::string::npos);
       EXPECT_NE(qn::zra::row_text(6).find("Completed"), std::string::npos);
       p.wait(10);
     }},
    {"K10_ServerGetAndFinish",
     {"kermit"},
     [](Env& e) {
       write_file(e.peer + "/ONE.LOG", random_bytes(20000, 41));
       write_file(e.peer + "/TWO.LOG", random_bytes(30000, 42));
       write_file(e.peer + "/NOT.TXT", "no");
       Peer p(e.link, "kermit -Y -i -x", e.peer);
       ASSERT_TRUE(open_line(e.link));
       kermit_setup(0, 0, 0, 1, 1);
       set_binary_mode(1);
       // Operation 5 asks a server for files. The server expands the wildcard, so NOT.TXT must
       // stay behind.
       kermit_dispatch(5, "*.LOG", "");
       EXPECT_EQ(result_byte(), 0);
       EXPECT_TRUE(same_files(e.peer + "/ONE.LOG", e.pc + "/ONE.LOG"));
       EXPECT_TRUE(same_files(e.peer + "/TWO.LOG", e.pc + "/TWO.LOG"));
       EXPECT_FALSE(std::filesystem::exists(e.pc + "/NOT.TXT"));
       // The get left 0 here. A different value set by hand shows that kermit_finish leaves the
       // result alone.
       transfer().result = 2;
       kermit_finish();
       EXPECT_EQ(result_byte(), 2);
       // The server ends on the finish, so a status of 0 shows that the request reached it.
       EXPECT_EQ(p.wait(15), 0);
     }},
    {"K11_HostileAndRepeatedNames",
     {"gkermit"},
     [](Env& e) {
       write_file(e.peer + "/x", "payload");
       // Pairs of the name announced and the name stored. Directories go, an empty base becomes X,
       // a blank becomes X, and the extension is cut to three. The LEDGER rows depend on their
       // order, since each finds the files of those before it.
       const std::pair<const char*, const char*> names[] = {
           {"../../.bashrc", "X.BAS"}, {"C:\\DOS\\X.COM", "X.COM"}, {"my file.text", "MYXFILE.TEX"},
           {"LEDGER.TXT", "LEDGER.TXT"}, {"LEDGER.TXT", "LEDGER01.TXT"}, {"LEDGER.TXT", "LEDGER02.TXT"}};
       for (auto [as, stored] : names) {
         Peer p(e.link, std::string("gkermit -S -i -P -s x -a '") + as + "'", e.peer);
         ASSERT_TRUE(open_line(e.link));
         kermit_setup(0, 0, 0, 1, 1);
         set_binary_mode(1);
         kermit_dispatch(4, "", "");
         EXPECT_EQ(result_byte(), 0) << as;
         EXPECT_EQ(read_file(e.pc + "/" + stored), "payload") << as;
         p.wait(10);
       }
       // Counts regular files in the whole temporary tree, so a file stored in the wrong directory
       // there, or one too few, changes the sum. peer.sh is left out because Peer writes it
       // itself.
       size_t n = 0;
       for (auto& f : std::filesystem::recursive_directory_iterator(e.dir.path()))
         n += f.is_regular_file() && f.path().filename() != "peer.sh";
       EXPECT_EQ(n, 6u + 1u);  // the six received and the peer's x
     }},
    {"K12_TextModeToTheHost",
     {"gkermit"},
     [](Env& e) {
       // Byte 130 is the DOS e acute and 233 the Latin-1 one. Text mode translates it on the way
       // out, and the peer in text mode turns CR LF into LF.
       write_file(e.pc + "/DOS.TXT", "caf\x82 one\r\n\x82\x82 two\r\n");
       Peer p(e.link, "gkermit -r -T -P -w", e.peer);
       ASSERT_TRUE(open_line(e.link));
       kermit_setup(0, 0, 0, 1, 1);
       set_binary_mode(0);
       kermit_dispatch(3, "DOS.TXT", "");
       EXPECT_EQ(result_byte(), 0);
       EXPECT_EQ(p.wait(10), 0);
       EXPECT_EQ(read_file(e.peer + "/DOS.TXT"), "caf\xE9 one\n\xE9\xE9 two\n");
     }},
};

class KermitPeer : public ::testing::TestWithParam<Case> {};

TEST_P(KermitPeer, Holds) {
  const Case& c = GetParam();
  // A skip returns from the test, so nothing is made on disk when a program is missing.
  for (const char* prog : c.programs)
    if (!have(prog)) GTEST_SKIP() << prog << " is not installed";
  if (!have("socat")) GTEST_SKIP() << "socat is not installed";
  Env e;
  // A failed ASSERT inside the case returns from the lambda only, so control still comes back here
  // and the screen is printed below.
  c.run(e);
  if (HasFailure())
    for (int r = 0; r < 25; ++r) std::fprintf(stderr, "%2d|%s\n", r, qn::zra::row_text(r).c_str());
}

// gtest needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, KermitPeer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
