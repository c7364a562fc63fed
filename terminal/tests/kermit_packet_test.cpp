// The Kermit packet layer against a scripted line: the bytes of packets
// sent, the outcome of packets read, the encoder, the Send-Init fields
// both ways, the data room and the waits with their time-outs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kermit_fake_line.h"
#include "qn/kermit.h"
#include "qn/zrahost.h"

using namespace qn::term::kermit;
using kermit_test::FakeLine;
using kermit_test::make_packet;

namespace {

// Rebinding the line empties the record of sent bytes, so the result holds this one packet and
// nothing from an earlier call. On refusal the caller gets the word "refused" and can still look
// at FakeLine::out. bind leaves params() alone, so the check type is set here each time.
std::string sent_with(char type, int seq, const std::string& data, int check) {
  FakeLine::bind();
  params().check = static_cast<uint8_t>(check);
  Packet& k = packet();
  k.seq = seq;
  k.len = static_cast<int>(data.size());
  std::copy(data.begin(), data.end(), k.data);
  if (!spack(type)) return "refused";
  return FakeLine::out;
}

TEST(KermitSpack, BytesOnTheLine) {
  struct Case {
    const char* what;
    char type;
    int seq, n, check;
    std::string want_head;  // MARK through the header
    std::string want_tail;  // the check characters and the EOL
  };
  // The head shows where the form changes. With check 1, 91 characters give L = 91 + 2 + 1 = 94,
  // the last value one LEN character holds, sent as '~'. With 92, L is 95, so LEN becomes a blank
  // and 95 - 2 = 93 goes out as the digits 0 and 93, a blank and 0x7d. An empty tail means the
  // ending is not compared.
  const Case cases[] = {
      {"empty Y, check 1", 'Y', 0, 0, 1, "\x01# Y", ">\r"},
      {"empty N, check 3", 'N', 0, 0, 3, "\x01% N", "++/\r"},
      {"91 data characters stay normal", 'D', 1, 91, 1, "\x01~!D", ""},
      {"92 data characters go extended", 'D', 1, 92, 1, std::string("\x01 !D \x7d", 6), ""},
  };
  for (const Case& c : cases) {
    const std::string out = sent_with(c.type, c.seq, std::string(static_cast<size_t>(c.n), 'a'), c.check);
    ASSERT_GE(out.size(), c.want_head.size()) << c.what;
    EXPECT_EQ(out.substr(0, c.want_head.size()), c.want_head) << c.what;
    if (!c.want_tail.empty()) {
      EXPECT_EQ(out.substr(out.size() - c.want_tail.size()), c.want_tail) << c.what;
    }
    // The packet reads back whole through the reader.
    FakeLine::bind();
    params().check = static_cast<uint8_t>(c.check);
    FakeLine::feed(out);
    echo_check_flag() = 1;  // read back as the peer's, not as our echo
    params().long_recv = 1000;
    ASSERT_TRUE(rpack()) << c.what;
    EXPECT_EQ(packet().type, c.type) << c.what;
    EXPECT_EQ(packet().len, c.n) << c.what;
  }
}

TEST(KermitSpack, ExtendedHeaderCheckAndTheLimit) {
  // 92 characters: LENX1 tochar(0), LENX2 tochar(93), then HCHECK over
  // LEN, SEQ, TYPE and the two digits.
  const std::string out = sent_with('D', 0, std::string(92, 'x'), 1);
  // The header sum is 32 + 32 + 68 + 32 + 125 = 289, with SEQ 0 as the second blank. MARK is not
  // part of it.
  const uint32_t s = ' ' + ' ' + 'D' + ' ' + (93 + 32);
  uint8_t h;
  block_check(1, s, 0, &h);
  EXPECT_EQ(static_cast<uint8_t>(out[6]), h);
  // MARK, six header characters with HCHECK as the last, the data, one check character and the EOL
  // make 101.
  EXPECT_EQ(out.size(), 1u + 6 + 92 + 1 + 1);
  // L = 1000 goes; 1001 is refused and nothing is sent.
  EXPECT_NE(sent_with('D', 0, std::string(997, 'x'), 1), "refused");
  // L counts the data, two more and the check, so 997 characters make 1000 and 998 make 1001.
  EXPECT_EQ(sent_with('D', 0, std::string(998, 'x'), 1), "refused");
  EXPECT_TRUE(FakeLine::out.empty());
}

TEST(KermitCrc, TheNineDigits) {
  // The customary test string for CRCs. A change of bit order or starting value in crc16 gives
  // another number here, and check type 3 would no longer agree with other Kermits.
  const std::string t = "123456789";
  EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0x2189);
}

// One packet, or broken packet, and what rpack makes of it. A zero type means the type is not
// compared, and len is compared only when the read should succeed.
struct ReadCase {
  const char* what;
  std::string bytes;
  bool ok;
  char type;
  int len;
  int check_after;  // the check type in force afterwards, 0: not looked at
  int check_before = 1;
};

TEST(KermitRpack, OutcomesOfPacketsRead) {
  const std::string good = make_packet('D', 5, "hello");
  std::string flipped = good;
  // Index 6 is the first 'l' of "hello", after MARK, LEN, SEQ, TYPE, 'h' and 'e'. It becomes 'm',
  // so the sum is off by one while the header stays whole, and the failed read still reports type
  // D.
  flipped[6] ^= 1;
  std::string len2 = good;
  // LEN has to cover at least SEQ, TYPE and one check character, so 2 is too small.
  len2[1] = static_cast<char>(tochar(2));
  std::string eol_inside = good;
  eol_inside[5] = '\r';
  // An N carries no data, so LEN - 2 is its check type, whatever type was in force: 3 gives 1, 5
  // gives 3, and 6 would give 4, which does not exist. DEL as LEN stands for 127 - 32 = 95, which
  // is 90 data characters, 2, and a check of 3.
  const ReadCase cases[] = {
      {"a good packet", good, true, 'D', 5, 1},
      {"noise before the mark is dropped", "xyz\r\x7f" + good, true, 'D', 5, 1},
      {"a flipped data byte", flipped, false, 'D', 0, 0},
      {"DEL and BEL inside the data are data", make_packet('D', 1, "a\x7f\x07z"), true, 'D', 4, 1},
      {"LEN of tochar(2)", len2, false, 0, 0, 0},
      {"an EOL inside the packet", eol_inside, false, 0, 0, 0},
      {"a mark inside restarts there", good.substr(0, 5) + good, true, 'D', 5, 1},
      {"extended, 93 data characters", make_packet('D', 1, std::string(93, 'q')), true, 'D', 93, 1},
      {"extended, 94 data characters, too long", make_packet('D', 1, std::string(94, 'q')), false, 0, 0, 0},
      {"normal, 91 data characters", make_packet('D', 1, std::string(91, 'q')), true, 'D', 91, 1},
      {"normal with DEL as LEN, as C-Kermit sends it", "\x01\x7f!D" + std::string(90, 'q') + "/Z?\r", true, 'D',
       90, 3, 3},
      {"N with LEN tochar(3) makes check 1", make_packet('N', 0, ""), true, 'N', 0, 1, 2},
      {"N with LEN tochar(5) makes check 3", "\x01% N++/\r", true, 'N', 0, 3},
      {"N with LEN tochar(6) is bad", "\x01& Nabcd\r", false, 0, 0, 0},
      {"three length digits are refused", "\x01! D  !!\"\r", false, 0, 0, 0},
      {"nothing at all times out as T", "", false, 'T', 0, 0},
  };
  for (const ReadCase& c : cases) {
    FakeLine::bind();
    params().check = static_cast<uint8_t>(c.check_before);
    FakeLine::feed(c.bytes);
    const bool ok = rpack();
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.type) {
      EXPECT_EQ(packet().type, c.type) << c.what;
    }
    if (c.ok) {
      EXPECT_EQ(packet().len, c.len) << c.what;
    }
    if (c.check_after) {
      EXPECT_EQ(params().check, c.check_after) << c.what;
    }
  }
}

TEST(KermitRpack, OwnEchoIsDroppedOncePerPacketSent) {
  FakeLine::bind();
  // spack is given only the type; the sequence number and length come from the shared packet, so
  // they are set first.
  packet().len = 0;
  packet().seq = 3;
  ASSERT_TRUE(spack('N'));
  const std::string echo = FakeLine::out;
  // The peer's N has the same type as the packet just sent. A reader that dropped each N, and not
  // just the one echo, would lose it and return the Y first.
  FakeLine::feed(echo + make_packet('N', 4, "") + make_packet('Y', 3, ""));
  ASSERT_TRUE(rpack());
  // The echo went; the peer's own N right after it is read.
  EXPECT_EQ(packet().type, 'N');
  EXPECT_EQ(packet().seq, 4);
  ASSERT_TRUE(rpack());
  EXPECT_EQ(packet().type, 'Y');
}

TEST(KermitRpack, CheckTypesTwoAndThree) {
  for (int check : {2, 3}) {
    FakeLine::bind();
    params().check = static_cast<uint8_t>(check);
    FakeLine::feed(make_packet('D', 9, "some ~data~", check));
    ASSERT_TRUE(rpack()) << check;
    // The '~' characters come back as they were sent: rpack hands over the data field still
    // encoded, and undoing prefixes is left to decode.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet().data), static_cast<size_t>(packet().len)), "some ~data~");
    // A packet with another type's check is bad.
    FakeLine::feed(make_packet('D', 9, "some ~data~", check == 2 ? 3 : 2));
    // The two packets differ in LEN as well as in the check, so a reader set for 2 takes the first
    // of three check characters as data and compares the wrong two.
    EXPECT_FALSE(rpack()) << check;
  }
}

// --- waits ---

TEST(KermitWait, ADeadlineAfterMidnightStillTimesOut) {
  FakeLine::bind();
  // The clock counts hundredths and wraps at 8640000. Starting at 8639800, a deadline 800 later
  // falls at 600 of the new day, which is a smaller number than the start. bind does not reset now
  // or step, so tests that depend on them set them.
  FakeLine::now = (23u * 3600 + 59 * 60 + 58) * 100;  // 23:59:58
  FakeLine::step = 50;
  params().send_timeout = 8;
  EXPECT_FALSE(rpack());
  EXPECT_EQ(packet().type, 'T');
  // It took the 8 seconds, not a day: the clock went round midnight.
  EXPECT_LT(FakeLine::now, 1000u);
  EXPECT_GE(FakeLine::now, 600u);
}

TEST(KermitWait, TimeZeroWaitsUntilReturn) {
  FakeLine::bind();
  FakeLine::step = 100000;  // a thousand seconds a look
  params().send_timeout = 0;
  // getc counts the empty read before it calls the hook, so the test for equality types Return
  // exactly once. At this step an ordinary deadline would pass within a look or two, so getting to
  // 5000 shows that 0 sets none.
  FakeLine::on_empty = [] {
    if (FakeLine::empty_reads == 5000) qn::zra::type_key(28, 13, 0);
  };
  EXPECT_FALSE(rpack());
  // Return ends the wait with the same result as a time-out, a failed read of type T.
  EXPECT_EQ(packet().type, 'T');
  EXPECT_GE(FakeLine::empty_reads, 5000u);
}

TEST(KermitWait, InterruptKeys) {
  struct Case {
    uint8_t key;
    char interrupt;
    bool fails;
    char state;
    bool error_packet;
  };
  // The keys are control characters, the letter less 64: 'X' is 88, so 24. X and Z only leave
  // their mark and the read goes on; C and E make it fail and set state 'A', and of these only E
  // also sends a packet to the peer.
  const Case cases[] = {
      {24, 'X', false, 0, false},
      {26, 'Z', false, 0, false},
      {3, 'C', true, 'A', false},
      {5, 'E', true, 'A', true},
  };
  for (const Case& c : cases) {
    FakeLine::bind();
    // bind does not touch the transfer record, so marks from the case before are cleared by hand.
    transfer().interrupt = 0;
    transfer().state = 0;
    qn::zra::type_key(0, c.key, 0);
    // A good packet is already waiting, so a failed read can come only from the key.
    FakeLine::feed(make_packet('Y', 0, ""));
    EXPECT_EQ(rpack(), !c.fails) << int(c.key);
    EXPECT_EQ(transfer().interrupt, c.interrupt);
    EXPECT_EQ(transfer().state, c.state);
    const bool e_sent = FakeLine::out.find("User intervention") != std::string::npos;
    EXPECT_EQ(e_sent, c.error_packet) << int(c.key);
  }
}

// --- the encoder ---

std::string encoded(const std::vector<uint8_t>& src, int room = 990) {
  // The encoder looks at the room only before it starts a group, so the last group may run past
  // it. The 16 spare bytes take that overrun.
  std::vector<uint8_t> out(static_cast<size_t>(room) + 16);
  size_t pos = 0;
  const int n = encode(src.data(), src.size(), &pos, out.data(), room, false, nullptr);
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

TEST(KermitEncode, Cases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> src;
    std::string want;
  };
  // A count is sent as tochar of the run, so 3 is '#', 94 is '~' and 6 is '&'. Control bytes are
  // sent as '#' and the byte with bit 64 turned over: 13 gives 77, 'M', and 0x8D gives 0xCD, its
  // high bit kept because no 8th-bit prefix is in use.
  const Case cases[] = {
      {"a run of 2 is plain", {'a', 'a'}, "aa"},
      {"a run of 3 uses the prefix", {'a', 'a', 'a'}, "~#a"},
      {"100 equal bytes: 94 and 6", std::vector<uint8_t>(100, 'b'), "~~b~&b"},
      {"#", {'#'}, "##"},
      {"~ while repeat counts are on", {'~'}, "#~"},
      {"127", {127}, "#?"},
      {"CR", {13}, "#M"},
      {"a high control byte", {0x8D}, std::string("#\xCD", 2)},
      {"two #", {'#', '#'}, "####"},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.src), c.want) << c.what;
}

TEST(KermitEncode, RoomAndCtrlZ) {
  // Encoding stops once the room is used up at the start of a byte.
  std::vector<uint8_t> src(50, 1);
  // Alternating bytes form no runs, so repeat counts cannot shorten the output and each pair takes
  // three characters.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 2 ? 1 : 'x');
  uint8_t out[200];
  size_t pos = 0;
  const int n = encode(src.data(), src.size(), &pos, out, 11, false, nullptr);
  // After seven source bytes 10 characters are out, still under 11, so the two of "#A" go in as
  // well.
  EXPECT_EQ(n, 12);  // x #A x #A x #A x #A : the last group passes the room
  EXPECT_EQ(pos, 8u);
  // In Ctrl-Z mode a byte 26 ends the source.
  const std::vector<uint8_t> z = {'a', 26, 'b'};
  bool eof = false;
  pos = 0;
  EXPECT_EQ(encode(z.data(), z.size(), &pos, out, 90, true, &eof), 1);
  EXPECT_TRUE(eof);
  const std::vector<uint8_t> first = {26, 'a'};
  // encode reads from pos and moves it on, so it must go back to 0 for a new source.
  pos = 0;
  eof = false;
  EXPECT_EQ(encode(first.data(), first.size(), &pos, out, 90, true, &eof), 0);
  EXPECT_TRUE(eof);
}

TEST(KermitEncode, EighthBitPrefixAndBackThroughTheDecoder) {
  params().qbin = '&';
  std::vector<uint8_t> all;
  for (int r = 0; r < 4; ++r)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  // The run of 300 is longer than one count can hold and splits into three of 94 and one of 18,
  // each with an 8th-bit prefix to carry.
  all.insert(all.end(), 300, 0xE9);
  // A single byte takes at most three characters, prefix, '#' and the byte, so 5000 holds the
  // whole source in one call.
  const std::string enc = encoded(all, 5000);
  for (char c : enc) EXPECT_EQ(static_cast<uint8_t>(c) & 0x80, 0) << "8th bit in the encoded data";
  EXPECT_EQ(encoded({0xE9}), "&i");
  EXPECT_EQ(encoded({'&'}), "#&");
  std::string back;
  decode(reinterpret_cast<const uint8_t*>(enc.data()), static_cast<int>(enc.size()),
         [](const uint8_t* b, size_t n, void* c) {
           static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(b), n);
           return true;
         },
         &back);
  EXPECT_EQ(back, std::string(all.begin(), all.end()));
}

// --- Send-Init ---

TEST(KermitInit, OurFieldsWithTheDefaults) {
  uint8_t d[16];
  // The last two fields are the long length in base 95, 0 * 95 + 94 = 94, so by default no more
  // than a normal packet is offered.
  ASSERT_EQ(make_init_data(d), 13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 13), "~- @-#Y1~\"  ~");
  EXPECT_EQ(d[9], tochar(2));
  EXPECT_EQ(d[10], tochar(0));
  EXPECT_EQ(d[11], tochar(0));
  EXPECT_EQ(d[12], tochar(94));
}

TEST(KermitInit, PeerFields) {
  struct Case {
    const char* what;
    std::string fields;
    uint8_t check, qbin, timeout, send_size;
    bool repeat;
    uint16_t long_send;
  };
  // Fields the peer leaves out take defaults: check 1, time-out 8, no repeat counts. Long lengths
  // are two base-95 digits: "*R" is 10 * 95 + 50 = 1000, '%' and 25 make 500, and 94 with 94 makes
  // 9024, which is cut to 1000. They count only if the capability field before them has bit 2 set.
  const Case cases[] = {
      {"only MAXL", "~", 1, 'Y', 8, 94, false, 94},
      {"TIME 13 gives 18", "~-", 1, 'Y', 18, 94, false, 94},
      {"TIME 5", "~%", 1, 'Y', 5, 94, false, 94},
      {"MAXL 10 is raised to 20", "*", 1, 'Y', 8, 20, false, 20},
      {"long packets of 1000, check 3", "~* @-#Y3~\" *R", 3, 'Y', 10, 94, true, 1000},
      {"long packets of 500", std::string("~* @-#Y1~\" %") + static_cast<char>(tochar(500 % 95)), 1, 'Y', 10, 94,
       true, 500},
      {"long packets of 9000 are capped", std::string("~* @-#Y1~\" ") + static_cast<char>(tochar(94)) +
                                              static_cast<char>(tochar(94)),
       1, 'Y', 10, 94, true, 1000},
      {"no long-packet capability", "~* @-#Y1~  !!", 1, 'Y', 10, 94, true, 94},
      {"an 8th-bit prefix proposed", "~* @-#&1~", 1, '&', 10, 94, true, 94},
      {"a bad CHKT", "~* @-#Y9", 1, 'Y', 10, 94, false, 94},
  };
  for (const Case& c : cases) {
    params() = Params{};
    // The prefix is kept outside Params, and a peer without repeat counts turns it off for good,
    // so it must be restored before each case.
    repeat_prefix() = '~';
    take_init_data(static_cast<int>(c.fields.size()), reinterpret_cast<const uint8_t*>(c.fields.data()));
    EXPECT_EQ(params().check, c.check) << c.what;
    EXPECT_EQ(params().qbin, c.qbin) << c.what;
    EXPECT_EQ(params().send_timeout, c.timeout) << c.what;
    EXPECT_EQ(params().send_size, c.send_size) << c.what;
    EXPECT_EQ(repeat_prefix() != 0, c.repeat) << c.what;
    EXPECT_EQ(params().long_send, c.long_send) << c.what;
  }
}

TEST(KermitInit, EighthBitAgreement) {
  struct Case {
    uint8_t ours, peers, agreed;
  };
  // A prefix is agreed when one side names it and the other says Y or names the same one. Two
  // different prefixes, an N from either side, or '#', already the control prefix, give N. A
  // letter such as 'A' is no prefix and leaves our Y.
  const Case cases[] = {
      {'Y', 'Y', 'Y'}, {'Y', '&', '&'}, {'&', 'Y', '&'}, {'&', '&', '&'}, {'&', 'N', 'N'},
      {'&', '%', 'N'}, {'N', '&', 'N'}, {'Y', 'A', 'Y'}, {'Y', '#', 'N'},
  };
  for (const Case& c : cases) {
    params() = Params{};
    params().qbin = c.ours;
    const std::string f = std::string("~* @-#") + static_cast<char>(c.peers);
    take_init_data(7, reinterpret_cast<const uint8_t*>(f.data()));
    EXPECT_EQ(params().qbin, c.agreed) << c.ours << " " << c.peers;
  }
}

TEST(KermitInit, RepeatCountsOffStayOff) {
  repeat_prefix() = '~';
  const std::string without = "~* @-#Y1 ";
  take_init_data(9, reinterpret_cast<const uint8_t*>(without.data()));
  EXPECT_EQ(repeat_prefix(), 0);
  const std::string with = "~* @-#Y1~";
  take_init_data(9, reinterpret_cast<const uint8_t*>(with.data()));
  // A later offer from the peer does not bring repeat counts back, and our own next Send-Init
  // shows a blank in that field.
  EXPECT_EQ(repeat_prefix(), 0);
  uint8_t d[16];
  make_init_data(d);
  EXPECT_EQ(d[8], ' ');
}

TEST(KermitInit, DataRoom) {
  params() = Params{};
  repeat_prefix() = '~';
  const std::string normal = "~* @-#Y1~\"  ~";
  take_init_data(13, reinterpret_cast<const uint8_t*>(normal.data()));
  // With check 1, 88 characters make L = 91, so a last group that passes the room by up to three
  // still fits in 94.
  EXPECT_EQ(data_room(), 88);
  const std::string long1000 = std::string("~* @-#Y1~\" ") + static_cast<char>(tochar(10)) +
                               static_cast<char>(tochar(50));
  take_init_data(13, reinterpret_cast<const uint8_t*>(long1000.data()));
  EXPECT_EQ(params().long_send, 1000);
  // For long packets the room is nine under the length agreed, 1000 - 9.
  EXPECT_EQ(data_room(), 991);
}

}  // namespace
