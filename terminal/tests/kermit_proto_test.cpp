// The Kermit procedures, file handling and transfer screen against a
// scripted peer on the fake line: the packets each side sends, the files
// made, the names they are stored under, the fields of the form and the
// result byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

#include "kermit_fake_line.h"
#include "kermit_peer.h"
#include "qn/bytes.h"
#include "qn/dosname.h"
#include "qn/kermit.h"
#include "qn/kermit_request.h"
#include "qn/mem.h"
#include "qn/term_record.h"
#include "qn/zrahost.h"
#include "temp_dir.h"
#include "under_faults.h"

using namespace qn::term::kermit;
using namespace kermit_test;

namespace {

// Numbers travel as characters 32 higher: "~" is 126 - 32 = 94, "*" is 42 - 32 = 10 and "-" is 45
// - 32 = 13. The long length is the last two characters, 0 * 95 + 94 = 94, so even with long
// packets allowed this peer takes no more than 94.
std::string peer_init(char check = '1') {
  // MAXL 94, TIME 10, no padding, EOL CR, "#", "Y", check, "~", long packets, no windows, 94.
  return std::string("~* @-#Y") + check + "~\"  ~";
}

// A receiving peer: acknowledges every packet we send (its Send-Init in the
// answer to S), after `answer` has had its say; records what came.
struct Receiver {
  // In order of arrival, repeats included.
  std::vector<Sent> got;
  std::function<bool(const Sent&)> answer;  // false: no answer at all
  std::string init = peer_init();
  // The hook holds a pointer to this object, so the Receiver must stay in place until the transfer
  // is over.
  void bind() {
    FakeLine::on_packet = [this](const std::string& p) {
      Sent s = parse_sent(p, params().check);
      // Recorded before answer is asked, so packets left without a reply are counted too, and
      // answer finds the current packet at the end of types().
      got.push_back(s);
      if (answer && !answer(s)) return;
      // The reply to S carries the peer's parameters. An E gets no reply, as it ends the exchange.
      if (s.type == 'S') FakeLine::feed(make_packet('Y', s.seq, init));
      else if (s.type != 'E') FakeLine::feed(make_packet('Y', s.seq, "", s.type == 'S' ? 1 : params().check));
    };
  }
  // One letter for each packet, so an exchange reads as a word: "SFZB" is an empty file sent.
  std::string types() const {
    std::string t;
    for (const Sent& s : got) t += s.type;
    return t;
  }
};

// A sending peer: sends its packets one after another, the next on each
// acknowledgement; a NAK gets the same one again.
struct Sender {
  struct P {
    char type;
    std::string data;
  };
  // The place in the script gives the sequence number, modulo 64, so the list must begin with S
  // and hold every packet in sending order.
  std::vector<P> script;
  size_t next = 0;
  std::vector<Sent> acks;
  // Called with the index of the packet being answered, before the script moves on.
  std::function<void(size_t)> on_ack;
  void push(size_t i) {
    // Past the end nothing is sent, so the acknowledgement of the last packet leaves the line
    // silent.
    if (i >= script.size()) return;
    // A Send-Init has a check of one character whatever was agreed before; the rest use the agreed
    // type.
    const int check = script[i].type == 'S' ? 1 : params().check;
    FakeLine::feed(make_packet(script[i].type, static_cast<int>(i % 64), script[i].data, check));
  }
  void start() {
    FakeLine::on_packet = [this](const std::string& p) {
      // The reply to S is read with check type 1, since the agreed type holds only from the packet
      // after it.
      const Sent s = parse_sent(p, next == 0 ? 1 : params().check);
      acks.push_back(s);
      if (on_ack) on_ack(next);
      // Only a Y with the expected number moves on. Anything else, a NAK or an old Y, falls
      // through to push and gets the same packet again.
      if (s.type == 'Y' && s.seq == static_cast<int>(next % 64)) ++next;
      push(next);
    };
    // S goes out at once, without waiting to be asked, and stays on the fake line until the
    // receive reads it.
    push(0);
  }
};

// A fresh directory, screen, fake line and setup for one run, with the process moved into the
// directory. Tests that loop over cases make one in each round, so files and settings do not leak
// between them. A case that needs another mode calls kermit_setup and set_binary_mode again after
// this.
struct Dir {
  qn::test::TempDir dir{"kermit-proto-", "/tmp"};
  Dir() {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    qn::zra::reset();
    FakeLine::bind();
    kermit_setup(0, 0, 0, 1, 1);
    set_binary_mode(1);
  }
  std::string operator/(const std::string& n) const { return dir / n; }
};

// Trailing blanks go, so an empty row compares equal to "". Values start at column 22, and
// substr(22) throws on a row trimmed shorter than that.
std::string row(int r) {
  std::string t = qn::zra::row_text(r);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void receive(const std::string& local = "") { kermit_dispatch(4, "", local.c_str()); }

// --- sending ---

TEST(KermitSend, EmptyFileGoesFThenZThenB) {
  Dir d;
  write_file(d / "EMPTY.DAT", "");
  Receiver r;
  r.bind();
  kermit_dispatch(3, "EMPTY.DAT", "");
  // No D goes between F and Z: an empty file has a header and an end, but no data packet.
  EXPECT_EQ(r.types(), "SFZB");
  EXPECT_EQ(result_byte(), 0);
  EXPECT_EQ(row(6).substr(22), "Completed");
  EXPECT_EQ(row(5), "");  // no percentage for an empty file
}

TEST(KermitSend, FileNotFoundSendsNothing) {
  Dir d;
  Receiver r;
  r.bind();
  kermit_dispatch(3, "*.TXT", "");
  // The search comes before the Send-Init, so the host hears nothing when no file matches.
  EXPECT_TRUE(r.got.empty());
  EXPECT_EQ(last_message(), "Unable to find file");
  EXPECT_EQ(result_byte(), 1);
}

TEST(KermitSend, SilentHostGetsFifteenSendInits) {
  Dir d;
  write_file(d / "A.TXT", "abc");
  FakeLine::step = 100;  // a second a look: each wait ends soon
  Receiver r;
  r.answer = [](const Sent&) { return false; };
  r.bind();
  kermit_dispatch(3, "A.TXT", "");
  // Fifteen tries of S and one closing E make 16. The text sent to the host and the text shown
  // here differ.
  ASSERT_EQ(r.got.size(), 16u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(r.got[static_cast<size_t>(i)].type, 'S') << i;
  EXPECT_EQ(r.got[15].type, 'E');
  EXPECT_EQ(r.got[15].data, "Unable to send init packet");
  EXPECT_EQ(last_message(), "Unable to get response from host");
  EXPECT_EQ(result_byte(), 1);
  // The display stays quiet for the rest of the library's life.
  EXPECT_TRUE(screen::quiet());
}

TEST(KermitSend, CtrlZEndsTheBatch) {
  Dir d;
  write_file(d / "A.TXT", random_bytes(3000, 1));
  write_file(d / "B.TXT", random_bytes(3000, 2));
  Receiver r;
  r.answer = [&r](const Sent& s) {
    // The packet is already recorded, so "DD" is true from the second data packet on. The key may
    // be typed more than once; it stops when a Z has been sent.
    if (s.type == 'D' && r.types().find("DD") != std::string::npos && r.types().find("Z") == std::string::npos)
      qn::zra::type_key(44, 26, 0);
    return true;
  };
  r.bind();
  kermit_dispatch(3, "*.TXT", "");
  const std::string t = r.types();
  // The file is closed with a Z carrying "D", which tells the receiver to discard it, and the
  // batch then ends properly. One F in the list shows that B.TXT was not begun.
  EXPECT_EQ(t.substr(t.size() - 2), "ZB") << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), 'F'), 1) << t;
  const Sent& z = r.got[r.got.size() - 2];
  EXPECT_EQ(z.data, "D");
  EXPECT_EQ(result_byte() & 1, 1);
  EXPECT_EQ(row(6).substr(22), "Interrupted");
}

TEST(KermitSend, TheReceiverCancelsAFile) {
  Dir d;
  write_file(d / "A.TXT", random_bytes(3000, 1));
  write_file(d / "B.TXT", random_bytes(300, 2));
  Receiver r;
  bool cancelled = false;
  r.answer = [&](const Sent& s) {
    // The first D is acknowledged here by hand with "X", the receiver's wish to skip this file.
    // Returning false keeps Receiver from sending a second acknowledgement.
    if (s.type == 'D' && !cancelled) {
      cancelled = true;
      FakeLine::feed(make_packet('Y', s.seq, "X"));
      return false;
    }
    return true;
  };
  r.bind();
  kermit_dispatch(3, "*.TXT", "");
  // A's Z carries "D"; B is sent whole; the batch completes.
  const std::string t = r.types();
  // 3000 bytes need many packets, so a Z straight after the first D shows that the rest of A was
  // dropped.
  EXPECT_EQ(t.substr(0, 4), "SFDZ") << t;
  EXPECT_EQ(r.got[3].data, "D");
  EXPECT_EQ(std::count(t.begin(), t.end(), 'F'), 2) << t;
  EXPECT_EQ(t.back(), 'B');
  EXPECT_EQ(result_byte(), 0);
}

TEST(KermitSend, SilentReceiverAfterTheHeader) {
  Dir d;
  write_file(d / "A.TXT", random_bytes(3000, 3));
  FakeLine::step = 100;
  Receiver r;
  // The header is acknowledged and data is not, so the retries fall on the first D.
  r.answer = [](const Sent& s) { return s.type != 'D'; };
  r.bind();
  kermit_dispatch(3, "A.TXT", "");
  const std::string t = r.types();
  // The same D goes five times before the E, against fifteen tries for a Send-Init.
  EXPECT_EQ(t, "SFDDDDDE") << t;
  EXPECT_EQ(r.got.back().data, "Unable to send data");
  EXPECT_EQ(row(11).substr(22), "?Unable to receive an acknowledgment from the host");
  EXPECT_EQ(row(6).substr(22), "Failed");
  EXPECT_EQ(result_byte(), 1);
}

TEST(KermitSend, TextModeAndCtrlZ) {
  struct Case {
    const char* what;
    std::string file;
    uint8_t binary, ctrl_z;
    std::string data;  // the decoded D data the peer sees
  };
  // The literals are split after \x1A because a hex escape takes every hex digit that follows, and
  // "a" to "f" are such digits.
  const Case cases[] = {
      {"text: 130 goes as 233", "a\x82z", 0, 0, "a\xE9z"},
      {"binary: 130 unchanged", "a\x82z", 1, 0, "a\x82z"},
      {"Ctrl-Z ends the file", "ab\x1A" "cd", 1, 1, "ab"},
      {"a first byte 26 sends an empty file", "\x1A" "abc", 1, 1, ""},
  };
  for (const Case& c : cases) {
    Dir d;
    write_file(d / "T.TXT", c.file);
    // The second argument turns on Ctrl-Z handling: in "ab", 26, "cd" the file ends at the 26, and
    // neither it nor "cd" is sent.
    kermit_setup(0, c.ctrl_z, 0, 1, 1);
    set_binary_mode(c.binary);
    Receiver r;
    r.bind();
    kermit_dispatch(3, "T.TXT", "");
    std::string data;
    for (const Sent& s : r.got)
      if (s.type == 'D') {
        std::string out;
        // Packets are decoded before comparing, so prefixes and repeat counts do not matter to the
        // test. A prefixed group does not run over into the next packet, so each can be decoded
        // alone. The callback captures nothing and reaches the string through the void pointer.
        decode(reinterpret_cast<const uint8_t*>(s.data.data()), static_cast<int>(s.data.size()),
               [](const uint8_t* b, size_t n, void* x) {
                 static_cast<std::string*>(x)->append(reinterpret_cast<const char*>(b), n);
                 return true;
               },
               &out);
        data += out;
      }
    EXPECT_EQ(data, c.data) << c.what;
    EXPECT_EQ(result_byte(), 0) << c.what;
  }
}

TEST(KermitSend, RunAcrossABlockBoundaryIsTwoGroups) {
  Dir d;
  // 500 + 12 = 512 is the block size, which is why the run of 30 splits into 12 and 18.
  std::string f(500, 'a');
  f += std::string(30, 'b');  // 12 b's end the first block, 18 begin the second
  write_file(d / "R.TXT", f);
  Receiver r;
  r.bind();
  kermit_dispatch(3, "R.TXT", "");
  std::string all;
  for (const Sent& s : r.got)
    if (s.type == 'D') all += s.data;
  // tochar adds 32, so 12 becomes "," and 18 becomes "2", and the text sought is "~,b~2b". One
  // group for the whole run would read "~>b". The data of the packets is joined first, so a packet
  // ending between the groups does no harm.
  EXPECT_NE(all.find(std::string("~") + static_cast<char>(tochar(12)) + "b~" + static_cast<char>(tochar(18)) + "b"),
            std::string::npos);
}

TEST(KermitScreen, SendingAHundredBytes) {
  Dir d;
  write_file(d / "H.TXT", std::string(100, 'h'));
  Receiver r;
  r.bind();
  kermit_dispatch(3, "H.TXT", "");
  EXPECT_EQ(row(1), "           PC-QUARN Pellidor: V2.301  28 July 1988");
  EXPECT_EQ(row(3), "           File name: H.TXT");
  // Whole kilobytes are shown, so 100 bytes count as 0 although the percentage reaches 100.
  EXPECT_EQ(row(4), "  KBytes transferred: 0");
  EXPECT_EQ(row(5), " Percent transferred: 100%");
  EXPECT_EQ(row(6), "             Sending: Completed");
  EXPECT_EQ(row(10), "   Number of retries: 0");
  EXPECT_EQ(row(11), "          Last error: None");
  EXPECT_EQ(row(12), "        Last warning: None");
}

TEST(KermitScreen, PacketLengthShown) {
  Dir d;
  screen::setup(false);
  // 91 bytes with number, type and a one-character check make 94, the most a one-character length
  // can give, and 95 is shown. One byte more needs the long-packet header, three characters
  // longer: 92 + 4 + 3 = 99.
  for (auto [n, shown] : {std::pair{91, "95"}, std::pair{92, "99"}}) {
    packet().len = n;
    packet().seq = 0;
    spack('D');
    EXPECT_EQ(row(9).substr(22), shown) << n;
  }
}

// --- receiving ---

TEST(KermitReceive, NamesAsStored) {
  struct Case {
    const char* what;
    std::vector<std::string> existing;
    std::string sent;
    std::string stored;
    std::string file_row;
    std::string warning_row;
  };
  // The file row adds "as" when the name itself had to change, not when a drive and directory were
  // dropped or a number was added; a number shows in the warning row. LEDGER has room for two
  // digits, while LONGNAME fills its eight places and gives up its last letter for one digit.
  const Case cases[] = {
      {"a plain name", {}, "LEDGER.TXT", "LEDGER.TXT", "LEDGER.TXT", "None"},
      {"an existing name gets 01", {"LEDGER.TXT"}, "LEDGER.TXT", "LEDGER01.TXT", "LEDGER.TXT",
       "Renaming file to LEDGER01.TXT"},
      {"01 to 09 taken gives 10",
       {"LEDGER.TXT", "LEDGER01.TXT", "LEDGER02.TXT", "LEDGER03.TXT", "LEDGER04.TXT", "LEDGER05.TXT",
        "LEDGER06.TXT", "LEDGER07.TXT", "LEDGER08.TXT", "LEDGER09.TXT"},
       "LEDGER.TXT", "LEDGER10.TXT", "LEDGER.TXT", "Renaming file to LEDGER10.TXT"},
      {"an 8-letter base", {"LONGNAME.TXT"}, "LONGNAME.TXT", "LONGNAM1.TXT", "LONGNAME.TXT",
       "Renaming file to LONGNAM1.TXT"},
      {"a drive and directory are dropped", {}, "C:\\DOS\\X.COM", "X.COM", "C:\\DOS\\X.COM", "None"},
      {"a blank and a long extension", {}, "my file.text", "MYXFILE.TEX", "my file.text  as  MYXFILE.TEX", "None"},
      {"a path climbing out", {}, "../../.bashrc", "X.BAS", "../../.bashrc  as  X.BAS", "None"},
      {"a device name", {}, "NUL", "XNUL", "NUL  as  XNUL", "None"},
  };
  for (const Case& c : cases) {
    Dir d;
    // Files already there hold "old" and the one sent holds "new", so overwriting any of them
    // would show.
    for (const std::string& e : c.existing) write_file(d / e, "old");
    Sender s;
    s.script = {{'S', peer_init()}, {'F', c.sent}, {'D', "new"}, {'Z', ""}, {'B', ""}};
    s.start();
    receive();
    EXPECT_EQ(result_byte(), 0) << c.what;
    EXPECT_EQ(read_file(d / c.stored), "new") << c.what;
    for (const std::string& e : c.existing) EXPECT_EQ(read_file(d / e), "old") << c.what;
    EXPECT_EQ(row(3).substr(22), c.file_row) << c.what;
    EXPECT_EQ(row(12).substr(22), c.warning_row) << c.what;
    EXPECT_EQ(row(5), "") << c.what;  // no percentage while receiving
    // Nothing was made anywhere else.
    size_t n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(d.dir.path())) n += e.is_regular_file();
    // With ten names taken, eleven files must be there: a stray copy or one in another directory
    // breaks the count.
    EXPECT_EQ(n, c.existing.size() + 1) << c.what;
  }
}

TEST(KermitReceive, ASymbolicLinkInThePlaceIsNotFollowed) {
  Dir d;
  qn::test::TempDir outside("kermit-outside-", "/tmp");
  // The link points at a target that does not exist, so following it would create the file outside
  // the test directory.
  std::filesystem::create_symlink(outside / "target", d / "LEDGER.TXT");
  Sender s;
  s.script = {{'S', peer_init()}, {'F', "LEDGER.TXT"}, {'D', "new"}, {'Z', ""}, {'B', ""}};
  s.start();
  receive();
  // The name is taken, by a link the search does not see: creating it
  // new fails, and nothing is written through the link.
  EXPECT_FALSE(std::filesystem::exists(outside / "target"));
  // The row shows the name, while the E packet to the host ends after "file ", so the two texts
  // are compared apart.
  EXPECT_EQ(row(11).substr(22), "?Unable to create file LEDGER.TXT");
  bool e = false;
  for (const Sent& a : s.acks) e = e || (a.type == 'E' && a.data == "?Unable to create file ");
  EXPECT_TRUE(e);
  EXPECT_EQ(result_byte(), 2);
}

TEST(KermitReceive, TextModeTranslatesAndCtrlZAppends) {
  struct Case {
    const char* what;
    uint8_t binary, ctrl_z;
    std::string stored;
  };
  // Text mode turns 233 into 130, the reverse of sending, and binary keeps it. Ctrl-Z mode adds a
  // single 26 at the end of the stored file.
  const Case cases[] = {
      {"text", 0, 0, "a\x82z"},
      {"binary", 1, 0, "a\xE9z"},
      {"Ctrl-Z mode", 1, 1, "a\xE9z\x1A"},
  };
  for (const Case& c : cases) {
    Dir d;
    // Called again because Dir has set up with Ctrl-Z off and binary on.
    kermit_setup(0, c.ctrl_z, 0, 1, 1);
    set_binary_mode(c.binary);
    Sender s;
    s.script = {{'S', peer_init()}, {'F', "T.TXT"}, {'D', "a\xE9z"}, {'Z', ""}, {'B', ""}};
    s.start();
    receive();
    EXPECT_EQ(read_file(d / "T.TXT"), c.stored) << c.what;
  }
}

TEST(KermitReceive, CtrlXCancelsTheSecondOfThree) {
  Dir d;
  Sender s;
  // Counting from 0, B's header is packet 4 and its data are 5 and 6. The script is fixed and does
  // not react to the "X"; its Z with "D" at 7 plays a sender that does.
  s.script = {{'S', peer_init()}, {'F', "A"}, {'D', "aaa"}, {'Z', ""},     {'F', "B"}, {'D', "bbb"},
              {'D', "bbb"},       {'Z', "D"}, {'F', "C"},   {'D', "ccc"}, {'Z', ""},  {'B', ""}};
  s.on_ack = [](size_t next) {
    if (next == 5) qn::zra::type_key(45, 24, 0);  // ^X as B's first data arrives
  };
  s.start();
  receive();
  EXPECT_EQ(read_file(d / "A"), "aaa");
  EXPECT_FALSE(std::filesystem::exists(d / "B"));
  EXPECT_EQ(read_file(d / "C"), "ccc");
  // The interrupt is a warning about one file, so the batch still ends as completed with result 0.
  EXPECT_EQ(row(12).substr(22), "File interrupt");
  EXPECT_EQ(row(6).substr(22), "Completed");
  EXPECT_EQ(result_byte(), 0);
  // The acknowledgement after the ^X carried "X".
  bool x = false;
  for (const Sent& a : s.acks) x = x || a.data == "X";
  EXPECT_TRUE(x);
}

TEST(KermitReceive, CtrlCIsInterruptedWithoutWarning) {
  Dir d;
  Sender s;
  s.script = {{'S', peer_init()}, {'F', "A"}, {'D', "aaa"}, {'D', "aaa"}, {'Z', ""}, {'B', ""}};
  s.on_ack = [](size_t next) {
    // 3 is the code of ^C, typed while the first data packet is being answered. It ends the whole
    // batch, unlike ^X, so the result is 2 and the partial file is removed.
    if (next == 2) qn::zra::type_key(46, 3, 0);
  };
  s.start();
  receive();
  EXPECT_EQ(row(6).substr(22), "Interrupted");
  EXPECT_EQ(row(12).substr(22), "None");
  EXPECT_FALSE(std::filesystem::exists(d / "A"));
  EXPECT_EQ(result_byte(), 2);
}

TEST(KermitReceive, AnErrorPacketFromTheHost) {
  Dir d;
  Sender s;
  s.script = {{'S', peer_init()}, {'F', "A"}, {'D', "aaa"}, {'E', "Disk on fire"}};
  s.start();
  receive();
  // The host's own words are shown as they came, without the "?" that begins several of our
  // messages.
  EXPECT_EQ(row(11).substr(22), "Disk on fire");
  EXPECT_FALSE(std::filesystem::exists(d / "A"));
  EXPECT_EQ(row(6).substr(22), "Failed");
  EXPECT_EQ(result_byte(), 2);
}

TEST(KermitReceive, DamagedAndRepeatedPacketsAreAnswered) {
  Dir d;
  Sender s;
  s.script = {{'S', peer_init()}, {'F', "A"}, {'D', "one"}, {'D', "two"}, {'Z', ""}, {'B', ""}};
  // on_ack runs again with the same index when a packet has to be repeated. Without these flags
  // the extra packets would be fed on every such turn.
  bool damaged = false, repeated = false;
  s.on_ack = [&](size_t next) {
    // After the first D's acknowledgement: a damaged packet, then the first
    // D again, before the second D goes.
    if (next == 2 && !damaged) {
      damaged = true;
      std::string bad = make_packet('D', 3, "two");
      // One bit is changed after the check was computed, so the check no longer matches.
      bad[5] ^= 1;
      FakeLine::feed(bad);
    } else if (next == 3 && !repeated) {
      repeated = true;
      // The second copy of packet 2 must be acknowledged but not written, or the file would read
      // "oneonetwo" or the like.
      FakeLine::feed(make_packet('D', 2, "one"));
    }
  };
  s.start();
  receive();
  EXPECT_EQ(read_file(d / "A"), "onetwo");
  EXPECT_EQ(result_byte(), 0);
  // The damaged packet has to count as a retry.
  EXPECT_GE(std::stoi(row(10).substr(22)), 1);
}

TEST(KermitReceive, AFullDiskDeletesThePartialFile) {
  // The test has two halves. The ordinary run starts this same test again with the write faults
  // set and expects an empty report; the run under faults goes on to the body below.
  if (!qn::test::in_faulted_run()) {
    EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_AFTER=1", "QN_FAULT_ERRNO=ENOSPC",
                                            "QN_FAULT_PATH=BIG.DAT"}),
              "");
    return;
  }
  Dir d;
  Sender s;
  s.script = {{'S', peer_init()}, {'F', "BIG.DAT"}, {'D', "one"}, {'D', "two"}, {'Z', ""}, {'B', ""}};
  s.start();
  receive();
  // The screen names the write as the cause, while the host is told "?Unable to receive data" in
  // an E packet. The partial file must be gone.
  EXPECT_EQ(row(11).substr(22), "?Error writing file");
  EXPECT_FALSE(std::filesystem::exists(d / "BIG.DAT"));
  bool e = false;
  for (const Sent& a : s.acks) e = e || (a.type == 'E' && a.data == "?Unable to receive data");
  EXPECT_TRUE(e);
  EXPECT_EQ(result_byte(), 2);
}

// --- the server operations ---

TEST(KermitGet, AServerThatAnswersIWithEStillGetsR) {
  Dir d;
  std::vector<char> types;
  // Neither Receiver nor Sender fits a server that refuses, so the replies are given by hand.
  FakeLine::on_packet = [&](const std::string& p) {
    const Sent s = parse_sent(p, 1);
    types.push_back(s.type);
    if (s.type == 'I') FakeLine::feed(make_packet('E', 0, "Unimplemented"));
    if (s.type == 'R') FakeLine::feed(make_packet('E', 0, "No such file"));
  };
  kermit_dispatch(5, "X.LOG", "");
  // At least two, since the test does not settle whether something more is sent after the refusal.
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], 'I');
  EXPECT_EQ(types[1], 'R');
  EXPECT_EQ(last_message(), "No such file");
  EXPECT_EQ(result_byte(), 2);
}

TEST(KermitFinish, LeavesTheResultAndTheCheckType) {
  Dir d;
  // Values the finish could disturb. The packet itself goes with check type 1, as the parsing
  // below shows, and 3 must be back afterwards.
  params().check = 3;
  transfer().result = 2;
  std::string sent;
  FakeLine::on_packet = [&](const std::string& p) {
    const Sent s = parse_sent(p, 1);
    sent += s.type;
    sent += s.data;
    FakeLine::feed(make_packet('Y', 0, ""));
  };
  kermit_finish();
  // Type G with data F, and nothing before or after it.
  EXPECT_EQ(sent, "GF");
  EXPECT_EQ(params().check, 3);
  EXPECT_EQ(result_byte(), 2);
}

}  // namespace

// --- requests ---

namespace request {

// A request block and a session record in emulated memory.
struct Block {
  uint32_t block = 0, record = 0;
  Block(uint16_t operation, const std::string& local, const std::string& remote, const std::string& workdir = "") {
    using namespace qn::term::kreq;
    // Blocks are reached through far pointers: the allocation gives the segment, and the offset is
    // 0.
    block = qn::mkfp(qn::mem::alloc(kBytes), 0);
    uint8_t* b = qn::mem::at(block, kBytes);
    // Three bytes take in the closing zero.
    std::memcpy(b + kCommand, "/K", 3);
    qn::st<uint16_t>(b + kOperation, operation);
    b[kBinary] = 1;
    qn::st<uint32_t>(b + kLocalName, qn::mem::copy_text(local));
    qn::st<uint32_t>(b + kRemoteName, qn::mem::copy_text(remote));
    record = qn::mkfp(qn::mem::alloc(qn::termrec::BYTES), 0);
    // The zero at the end is copied too. The length is not checked against the field, so the
    // directory must be short enough for the record.
    std::memcpy(qn::mem::at(record, qn::termrec::BYTES) + qn::termrec::WORKING_DIRECTORY, workdir.c_str(),
                workdir.size() + 1);
    // The session record is shared state: the Block made last decides the working directory of the
    // next request.
    set_session_record(record);
  }
};

// "/tmp/x" becomes "C:\tmp\x".
std::string dos(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

// The current directory as DOS names see it.
std::string cwd() { return qn::dos::full_current_dir(); }

}  // namespace request

TEST(KermitRequest, TheWorkingDirectoryForTheOperationOnly) {
  struct Case {
    const char* what;
    std::string workdir;  // relative to the test directory's KERMIT
    bool with_drive;
  };
  const Case cases[] = {
      {"a drive and a trailing backslash", "\\", true},
      {"a directory without a drive", "", false},
  };
  for (const Case& c : cases) {
    Dir d;
    std::filesystem::create_directories(d / "KERMIT");
    // The file is in KERMIT alone, so the send works only if the directory was really changed.
    write_file(d / "KERMIT/A.TXT", "in kermit");
    const std::string before = request::cwd();
    const std::string workdir = c.with_drive ? request::dos(d / "KERMIT") + c.workdir : std::string("KERMIT");
    request::Block b(qn::term::kreq::SEND, "A.TXT", "", workdir);
    std::string during;
    Receiver r;
    r.answer = [&](const Sent&) {
      // Taken at the first packet, while the request is running, since afterwards the directory is
      // back to what it was.
      if (during.empty()) during = request::cwd();
      return true;
    };
    r.bind();
    EXPECT_EQ(qn::term::kermit_request(b.block), 0);
    EXPECT_TRUE(qn::dos::same_name(during, request::dos(d / "KERMIT"))) << c.what << ": " << during;
    EXPECT_EQ(request::cwd(), before) << c.what;
    EXPECT_EQ(result_byte(), 0) << c.what;
  }
}

TEST(KermitRequest, WildcardsAndTheRemoteName) {
  struct Case {
    const char* what;
    std::string local, remote;
    std::vector<std::string> announced;
  };
  // A "*" in the local name makes the remote name be ignored. With "?" it is used for each match,
  // so two files go out as OUT.TXT. Blanks before the remote name are dropped.
  const Case cases[] = {
      {"* sends each file under its own name", "*.TXT", "OUT.TXT", {"A1.TXT", "A2.TXT", "B.TXT"}},
      {"? alone announces the remote name", "A?.TXT", "OUT.TXT", {"OUT.TXT", "OUT.TXT"}},
      {"one file under the remote name", "B.TXT", "  OUT.TXT", {"OUT.TXT"}},
  };
  for (const Case& c : cases) {
    Dir d;
    for (const char* n : {"A1.TXT", "A2.TXT", "B.TXT"}) write_file(d / n, n);
    request::Block b(qn::term::kreq::SEND, c.local, c.remote);
    Receiver r;
    r.bind();
    qn::term::kermit_request(b.block);
    std::vector<std::string> names;
    for (const Sent& s : r.got)
      if (s.type == 'F') names.push_back(s.data);
    // The order in which a directory lists its files is not fixed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.announced) << c.what;
  }
}

TEST(KermitRequest, GetByWildcardKeepsTheServersNames) {
  Dir d;
  request::Block b(qn::term::kreq::GET, "", "*.LOG");
  std::vector<std::string> asked;
  Sender s;
  s.script = {{'S', peer_init()}, {'F', "ONE.LOG"}, {'D', "1"}, {'Z', ""}, {'F', "TWO.LOG"},
              {'D', "2"},         {'Z', ""},        {'B', ""}};
  FakeLine::on_packet = [&](const std::string& p) {
    const Sent sent = parse_sent(p, 1);
    if (sent.type == 'I') FakeLine::feed(make_packet('Y', 0, peer_init()));
    // The server's reply to R is its own Send-Init: start puts the Sender in charge of the line
    // and sends the first packet of the script.
    if (sent.type == 'R') {
      asked.push_back(sent.data);
      s.start();
    }
  };
  qn::term::kermit_request(b.block);
  ASSERT_EQ(asked.size(), 1u);
  // The wildcard goes to the server as it stands, in a single R. With no local name, the files
  // keep the names in the F packets.
  EXPECT_EQ(asked[0], "*.LOG");
  EXPECT_EQ(read_file(d / "ONE.LOG"), "1");
  EXPECT_EQ(read_file(d / "TWO.LOG"), "2");
  EXPECT_EQ(result_byte(), 0);
}

TEST(KermitRequest, EmptyNamesAndUnknownOperationsSendNothing) {
  Dir d;
  // 3 is a value the transfers tested here do not end with, so finding it afterwards shows that no
  // request touched the result.
  transfer().result = 3;
  Receiver r;
  r.bind();
  // A send without a local name, a get without a remote name, and two unknown operations with both
  // names given. Each request still returns 0.
  for (auto [op, local, remote] : {std::tuple<uint16_t, const char*, const char*>{3, "", "X"},
                                   {5, "X", ""}, {9, "X", "Y"}, {2, "X", "Y"}}) {
    request::Block b(op, local, remote);
    EXPECT_EQ(qn::term::kermit_request(b.block), 0);
  }
  EXPECT_TRUE(r.got.empty());
  EXPECT_EQ(result_byte(), 3);
}
