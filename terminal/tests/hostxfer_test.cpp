// The host file transfer's line dialogue against a scripted host: the
// request line, the shift code both ways, frames each way with their
// length rules, the answers and their counts, and the confinement of the
// files the host names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/dosname.h"
#include "qn/hostxfer.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/zrahost.h"
#include "temp_dir.h"
#include "under_faults.h"

using namespace qn::term::hostxfer;

namespace {

// The line: what the host has sent and not yet been read, what the PC
// sent, and the host's answer to each line the PC ends with CR.  Time is
// virtual: it moves on only when the dialogue sleeps.
struct Host {
  // All members are static because the driver slots take plain functions with no object to go with
  // them. State therefore outlives a test, and bind() has to clear it.
  static inline std::deque<uint8_t> in;
  static inline std::string out;
  static inline std::string current;
  static inline std::vector<std::string> lines;  // each line the PC sent, without its CR
  static inline std::function<std::string(const std::string&)> answer;
  // Not reset by bind(), so it runs on from test to test; tests compare differences, not absolute
  // times.
  static inline uint64_t clock = 0;

  static int16_t getc() {
    if (in.empty()) return -1;
    const uint8_t c = in.front();
    in.pop_front();
    return c;
  }
  static void putc(int16_t b) {
    out += static_cast<char>(b);
    // CR completes a line, and the answer is queued before putc returns. With "AK" and CR sent,
    // "AK" is added to lines and answer("AK") is ready for the next getc.
    if (b == '\r') {
      const std::string l = current;
      current.clear();
      lines.push_back(l);
      if (answer) feed(answer(l));
    } else {
      current += static_cast<char>(b);
    }
  }
  static int16_t puts(const char* t) {
    // Goes through putc, so that a line sent as a string is recorded and answered like one sent
    // byte by byte.
    for (; *t; ++t) putc(static_cast<uint8_t>(*t));
    return 0;
  }
  static int16_t bufcnt() { return static_cast<int16_t>(in.size()); }
  static void flush() { in.clear(); }
  static uint64_t now() { return clock; }
  // Moves the clock without waiting, so a timeout of a minute passes at once.
  static void sleep(uint32_t ms) { clock += ms; }
  static void feed(const std::string& s) {
    for (char c : s) in.push_back(static_cast<uint8_t>(c));
  }
  static void bind() {
    using namespace qn::term;
    *slot(GETC) = qn::code::of(&getc);
    *slot(PUTC) = qn::code::of(&putc);
    *slot(PUTS) = qn::code::of(&puts);
    *slot(BUFCNT) = qn::code::of(&bufcnt);
    *slot(FLUSH) = qn::code::of(&flush);
    set_time(&now, &sleep);
    in.clear();
    out.clear();
    current.clear();
    lines.clear();
    // The host stays silent until a test sets an answer. As Session calls bind(), the answer must
    // be set after the Session is made.
    answer = nullptr;
  }
};

std::string read_file(const std::string& path) {
  // A missing file reads as empty, so a comparison with "" does not prove that the file exists.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Trailing blanks are cut, so expected texts need no padding to the width of the screen.
std::string row(int r) {
  std::string t = qn::zra::row_text(r);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A session in a directory of its own: the record's working directory
// that directory (or empty, the current directory then being it).
struct Session {
  qn::test::TempDir dir{"hostxfer-", "/tmp"};
  std::vector<uint8_t> record = std::vector<uint8_t>(qn::termrec::BYTES, 0);
  explicit Session(bool working_directory = true) {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    qn::dos::reload_drives();
    qn::zra::reset();
    qn::term::load_text_tables();
    if (working_directory) {
      // Only the characters of the name are copied; the zero-filled record supplies the
      // terminator.
      const std::string d = qn::dos::to_dos(dir.path());
      std::memcpy(record.data() + qn::termrec::WORKING_DIRECTORY, d.data(), d.size());
    }
    qn::term::set_session_record(record.data());
    Host::bind();
  }
  ~Session() {
    // The record is a member, so it has to be withdrawn from the terminal code before it is
    // destroyed.
    qn::term::set_session_record(nullptr);
    if (::chdir("/tmp") != 0) ADD_FAILURE() << "chdir";  // out of the directory about to go
  }
  std::string operator/(const std::string& n) const { return dir / n; }
  int16_t result() const { return qn::termrec::TRANSFER_RESULT.get(record.data()); }
  void prompt(const char* p) { std::strcpy(reinterpret_cast<char*>(record.data() + qn::termrec::HOST_PROMPT), p); }
};

// A host frame: "+", the length of the records, the records, "+", the sum.
std::string host_frame(const std::string& records, int length = -1) {
  char head[8];
  std::snprintf(head, sizeof head, "%04d", length < 0 ? static_cast<int>(records.size()) : length);
  // The sum covers the length digits and the records but neither plus sign. It is taken after a
  // false length has been put in, so such a frame is wrong in its length alone.
  const std::string body = std::string(head) + records;
  char sum[8];
  std::snprintf(sum, sizeof sum, "%04u", checksum(body));
  return "+" + body + "+" + sum;
}

std::string record(const std::string& encoded) {
  char head[8];
  // The four digits count the encoded characters: "*OK" becomes "0003*OK", and an empty record is
  // "0000".
  std::snprintf(head, sizeof head, "%04zu", encoded.size());
  return head + encoded;
}

// --- the shift code ---

TEST(HostShiftCode, EncodesAsTheTableSays) {
  // In the code "*" leads lower case, "." upper case and "+" other signs. A line starts with the
  // upper-case set in force, so "A1 z" needs just one prefix, before the Z. A prefix is written
  // when the set changes, blanks need none, and CR, LF or NUL ends the line.
  const struct {
    std::string line, code;
  } cases[] = {
      {"ab C", "*AB .C"},
      {"{x}", "+6*X+8"},
      {"    ", "    "},
      {"", ""},
      {"\x7F" "a", "*A"},
      {"a\x7F" "b", "*A*B"},  // the dropped character leaves no set in force
      {"A1 z", "A1 *Z"},
      {"a\tb", "*A. *B"},  // TAB is a blank of set 0
      {"[\\]^_`@!/:?", "+123450ZAOPU"},
      {"x\r\ny", "*X"},
      {std::string("x\0y", 3), "*X"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_line(c.line, builtin_table()), c.code) << c.line;
}

TEST(HostShiftCode, EveryRepresentableLineDecodesBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    // The high byte of a table entry is the set and the low byte the code within it. Sets 0 to 2
    // can be sent; a higher one marks a character that has to be dropped.
    const int set = builtin_table()[b] >> 8;
    if (set <= 2 && b != '\t' && b != '\r' && b != '\n') all += static_cast<char>(b);
  }
  EXPECT_EQ(all.size(), 95u);  // the printable ASCII characters
  EXPECT_EQ(decode_record(encode_line(all, builtin_table()), builtin_table()), all);
  // The same characters backwards pass through the sets in the opposite order, which tests the
  // other changes of prefix.
  std::string reversed(all.rbegin(), all.rend());
  EXPECT_EQ(decode_record(encode_line(reversed, builtin_table()), builtin_table()), reversed);
  // A character with no byte in its set is dropped.
  EXPECT_EQ(decode_record("*A1B", builtin_table()), "ab");
}

TEST(HostShiftCode, AsciiebcDicReplacesTheTableOnlyWhenWhole) {
  Session s;
  std::string bytes;
  // The file holds 256 entries of two bytes, low byte first, or 512 bytes in all.
  for (int b = 0; b < 256; ++b) {
    uint16_t e = builtin_table()[b];
    // Set 15 is above 2, so Q counts as not representable. The built-in table sends Q, so the
    // change shows which table is in use.
    if (b == 'Q') e = 0x0F00;  // not representable in this table
    bytes += static_cast<char>(e & 0xFF);
    bytes += static_cast<char>(e >> 8);
  }
  // One byte short of a whole table: it must be refused, and the table in force must stay.
  write_file(s / "asciiebc.dic", bytes.substr(0, 511));
  EXPECT_FALSE(load_table());
  EXPECT_EQ(encode_line("QA", table()), "QA");
  write_file(s / "asciiebc.dic", bytes);
  EXPECT_TRUE(load_table());
  EXPECT_EQ(encode_line("QA", table()), ".A");  // Q dropped, so A carries its prefix
  // The table is shared by the process, so the built-in one is put back for the tests that follow.
  use_builtin_table();
}

// --- the request line ---

TEST(HostRequest, InitTtyXferTakesThePairAndTheName) {
  // The index identifies the letter pair, with 0 for an unknown pair and -1 for an empty line. A
  // prefix of 1 puts the working directory before a plain name, but not before one that already
  // has a drive or a directory.
  const struct {
    std::string line;
    int prefix;
    bool working_directory;
    int index;
    std::string name;  // "@" stands for the working directory
  } cases[] = {
      {"FT LEDGER.TXT", 0, true, 1, "LEDGER.TXT"},  // ended by the end of the line
      {"FT LEDGER.TXT", 1, true, 1, "@\\LEDGER.TXT"},
      {"FT LEDGER.TXT", 1, false, 1, "LEDGER.TXT"},
      {"FR A:X.DAT\r\n", 1, true, 2, "A:X.DAT"},
      {"KB SUB\\Y more\r\n", 1, true, 11, "SUB\\Y"},
      {"KV X\tY", 0, true, 10, "X"},
      {"ZZ NAME", 0, true, 0, "NAME"},
      {"", 0, true, -1, ""},
  };
  for (const auto& c : cases) {
    Session s(c.working_directory);
    Host::feed(c.line);
    char out[kNameBytes];
    const int16_t index = _INITTTYXFER(out, kRequestLine, static_cast<int16_t>(c.prefix));
    EXPECT_EQ(index, c.index) << c.line;
    std::string want = c.name;
    // The "@" can be replaced only here, because the directory gets its name when the Session is
    // made.
    if (!want.empty() && want[0] == '@') want = qn::dos::to_dos(s.dir.path()) + want.substr(1);
    EXPECT_EQ(std::string(out), want) << c.line;
  }
}

TEST(HostRequest, TheHostPromptEndsALine) {
  // What is left unread shows where reading stopped: right after the two characters of the prompt,
  // or right after the first character that may not stand before it.
  const struct {
    int16_t selector;
    std::string sent;
    bool ok;
    std::string left;  // what stays unread
  } cases[] = {
      {0, "FT NAME\r\n$ XX", true, "XX"},
      {2, "FT NAME\r\n$ XX", true, "XX"},
      {0, "\r\n" + host_frame(record("A")) + "\r\n$ XX", true, "XX"},  // control characters before the prompt
      {0, host_frame(record("A")) + "Q$ XX", false, "$ XX"},                // anything else is failure
      {3, "no prompt at all", false, ""},
  };
  for (const auto& c : cases) {
    Session s;
    s.prompt("$ ");
    qn::termrec::PROMPT_SELECTOR.set(s.record.data(), c.selector);
    Host::feed(c.sent);
    std::string line;
    EXPECT_EQ(read_host_line(&line, 77), c.ok) << c.sent;
    EXPECT_EQ(std::string(Host::in.begin(), Host::in.end()), c.left) << c.sent;
  }
}

// --- host to PC ---

TEST(HostSendsAFile, FramesAreAnsweredAndTheRecordsWritten) {
  Session s;
  // A PC frame's length counts 4 more than its records. For the five characters of record("A"), 9
  // would thus be right from the PC, but from the host it has to be 5.
  const std::vector<std::string> frames = {
      host_frame(record("A")),                                 // the length counts the records only
      host_frame(record("*AB .C") + record("+6*X+8") + record("")),
      host_frame(record("A"), 9),                              // the PC's own rule: rejected
      host_frame(record("B")).replace(7, 1, "C"),              // a wrong sum
      host_frame(record("D")),
  };
  size_t next = 0;
  Host::answer = [&](const std::string& l) -> std::string {
    // An NK brings the next frame too, not the rejected one again, so each entry in frames is
    // judged once.
    if (l == "<<HSER" || l == "AK" || l == "NK") return next < frames.size() ? frames[next++] + "\r\n" : "ET\r\n";
    return "";
  };
  Host::feed("FT OUT.TXT\r\n");
  EXPECT_EQ(line_dialogue(), 0);
  EXPECT_EQ(read_file(s / "OUT.TXT"), "A\r\nab C\r\n{x}\r\n\r\nD\r\n");
  // The answers follow the frames in order: two accepted, two rejected, one accepted, then ET for
  // ET. The accepted frames hold 1, 3 and 1 records, hence the 5 records and 2 failures on the
  // progress line.
  const std::vector<std::string> want = {"<<HSER", "AK", "AK", "NK", "NK", "AK", "ET"};
  EXPECT_EQ(Host::lines, want);
  EXPECT_EQ(row(24).substr(41), "   2 FAILURES      5 RECORDS RECEIVED.");
  EXPECT_EQ(s.result(), 0);
}

TEST(HostSendsAFile, NineFailuresInARowEndTheTransfer) {
  Session s;
  // Every line but ET draws the same bad frame. No good one comes between, so the failures add up
  // in a row.
  Host::answer = [](const std::string& l) -> std::string { return l == "ET" ? "" : "+0001X+0000\r\n"; };
  Host::feed("FE OUT.TXT\r\n");
  EXPECT_EQ(line_dialogue(), -1);
  std::vector<std::string> want = {"<<HSER"};
  for (int i = 0; i < 9; ++i) want.push_back("NK");
  want.push_back("ET");
  want.push_back("ET");
  EXPECT_EQ(Host::lines, want);
  EXPECT_EQ(row(24).substr(0, 27), "RECEIVE FAILED FOR OUT.TXT.");
}

TEST(HostSendsAFile, TheHostAborts) {
  Session s;
  // The abort arrives where the first frame is expected, after the request has already been
  // accepted.
  Host::answer = [](const std::string& l) -> std::string { return l == "<<HSER" ? "[[FA\r\n" : ""; };
  Host::feed("FT OUT.TXT\r\n");
  qn::termrec::TERMINAL_TYPE.set(s.record.data(), 0);
  start_transfer();
  EXPECT_EQ(row(22), qn::term::text(2, 15));
  EXPECT_EQ(s.result(), 3);
  EXPECT_EQ(read_file(s / "OUT.TXT"), "");
}

TEST(HostSendsAFile, AFrameOverHalfTheBufferDoublesIt) {
  Session s;
  // 900 characters: within 1024, over half of it; then a frame of 1500
  // that only the doubled buffer holds.
  const std::string big1 = record(std::string(896, 'A'));
  const std::string big2 = record(std::string(1496, 'B'));
  int n = 0;
  Host::answer = [&](const std::string& l) -> std::string {
    if (l == "ET") return "";
    ++n;
    if (n == 1) return host_frame(big1) + "\r\n";
    if (n == 2) return host_frame(big2) + "\r\n";
    return "ET\r\n";
  };
  Host::feed("FT OUT.TXT\r\n");
  EXPECT_EQ(line_dialogue(), 0);
  EXPECT_EQ(read_file(s / "OUT.TXT"), std::string(896, 'A') + "\r\n" + std::string(1496, 'B') + "\r\n");
  // There is no NK for the second frame: it was taken whole at the first attempt.
  const std::vector<std::string> want = {"<<HSER", "AK", "AK", "ET"};
  EXPECT_EQ(Host::lines, want);
}

// --- PC to host ---

struct SentFrame {
  std::string frame;
  int records = 0;
};
// The PC's frames as sent: its length is the records plus 4, its sum right.
std::vector<SentFrame> frames_sent() {
  std::vector<SentFrame> f;
  for (const std::string& l : Host::lines) {
    if (l.empty() || l[0] != '+') continue;
    SentFrame s{l, 0};
    // Searched from the end, because "+" is also a prefix in the encoded records, while the sum
    // after the last one is digits only.
    const size_t last = l.rfind('+');
    // The records fill positions 5 to last - 1. With 20 characters of records the last plus is at
    // 25 and the stated length must be 24.
    EXPECT_EQ(std::stoi(l.substr(1, 4)), static_cast<int>(last - 5) + 4) << l;
    EXPECT_EQ(std::stoul(l.substr(last + 1)), checksum(l.substr(1, last - 1))) << l;
    // Steps from record to record by its four length digits plus the length they give, and so
    // counts records without decoding them.
    for (size_t at = 5; at + 4 <= last; at += 4 + std::stoul(l.substr(at, 4))) ++s.records;
    f.push_back(s);
  }
  return f;
}

TEST(HostReceivesAFile, OneFrameAndTheClosingLines) {
  Session s;
  // The bare LF ends a line just as CR LF does, and 0x1A ends the text, so "after" must not be
  // sent.
  write_file(s / "IN.TXT", "ab C\r\n{x}\n\x1A" "after");
  Host::answer = [](const std::string& l) -> std::string {
    // The PC also sends an empty line at the end. Index 0 of an empty std::string is the
    // terminating NUL, so the test needs no length check.
    if (l[0] == '+') return "AK\r\n";
    if (l == "ET") return "DONE\r\n";
    return "";
  };
  Host::feed("FR IN.TXT\r\n");
  EXPECT_EQ(line_dialogue(), 0);
  const std::string frame = pc_frame(record("*AB .C") + record("+6*X+8"));
  // Each record is 4 digits and 6 characters, together 20, and the PC's length adds 4.
  EXPECT_EQ(frame.substr(0, 5), "+0024");
  const std::vector<std::string> want = {"<<OKER", frame, "ET", ""};
  EXPECT_EQ(Host::lines, want);
  EXPECT_EQ(row(24).substr(41), "   0 FAILURES      2 RECORDS SENT.");
}

TEST(HostReceivesAFile, AnswersAndTheirCounts) {
  // A resend counts as a frame: seven NKs and the final AK make 8. The eighth NK ends the send
  // with 8 frames as well, so the result has to tell these two cases apart.
  const struct {
    const char* what;
    std::vector<std::string> answers;  // to each frame in turn, then "AK"
    int result;
    int frames_sent;
  } cases[] = {
      {"seven NKs resend", {"NK", "NK", "NK", "NK", "NK", "NK", "NK"}, 0, 8},
      {"the eighth NK ends", {"NK", "NK", "NK", "NK", "NK", "NK", "NK", "NK"}, -1, 8},
      {"two letters, + and AK is AK", {"XY+AK"}, 0, 1},
      {"UN and nothing are failures", {"UN", "", "??"}, 0, 4},
      {"ET ends", {"ET"}, -1, 1},
  };
  for (const auto& c : cases) {
    Session s;
    write_file(s / "IN.TXT", "LINE\r\n");
    size_t n = 0;
    Host::answer = [&](const std::string& l) -> std::string {
      if (l[0] != '+') return "";
      // Once the listed answers are used up the host accepts everything, so a send that got past
      // them ends well.
      const std::string a = n < c.answers.size() ? c.answers[n] : "AK";
      ++n;
      return a + "\r\n";
    };
    Host::feed("FR IN.TXT\r\n");
    EXPECT_EQ(line_dialogue(), c.result) << c.what;
    EXPECT_EQ(frames_sent().size(), static_cast<size_t>(c.frames_sent)) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(row(24).substr(0, 23), "SEND FAILED FOR IN.TXT.") << c.what;
    }
  }
}

TEST(HostReceivesAFile, TheFrameLimitGrowsAfterFourAcksAndABellResetsTheCount) {
  for (bool bell : {false, true}) {
    Session s;
    // Well above 80, so that the frame limit has room to grow.
    qn::termrec::RECORD_LIMIT.set(s.record.data(), 200);
    std::string text;
    for (int i = 0; i < 100; ++i) text += "A\r\n";
    write_file(s / "IN.TXT", text);
    int n = 0;
    Host::answer = [&](const std::string& l) -> std::string {
      if (l[0] != '+') return "";
      ++n;
      // The bell comes with an answer that still counts as AK, so the fourth frame is accepted and
      // only the run of acknowledgements starts again.
      return bell && n == 4 ? "XY+AK\a\r\n" : "AK\r\n";
    };
    Host::feed("FR IN.TXT\r\n");
    EXPECT_EQ(line_dialogue(), 0);
    const auto f = frames_sent();
    // Guards the indexing below, which goes up to f[4].
    ASSERT_GE(f.size(), 6u);
    // Records of 5 characters: 15 fit below 80.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f[static_cast<size_t>(i)].records, 15) << i;
    // Sixteen records make 80 characters, which the first limit does not admit. After four AKs in
    // a row the limit has grown and the sixteenth fits; with the bell the fifth frame still has
    // 15.
    EXPECT_EQ(f[4].records, bell ? 15 : 16) << bell;
  }
}

TEST(HostReceivesAFile, AnEmptyFileFails) {
  Session s;
  write_file(s / "IN.TXT", "");
  Host::feed("FR IN.TXT\r\n");
  EXPECT_EQ(line_dialogue(), -1);
  EXPECT_TRUE(frames_sent().empty());
}

// --- the other requests ---

TEST(HostRequest, TheRequestsThatMoveNoFile) {
  Session s;
  // None of these requests sets 9, so the 2 read after XE was written by that request.
  qn::termrec::TRANSFER_RESULT.set(s.record.data(), 9);
  Host::feed("XE\r\n");
  EXPECT_EQ(line_dialogue(), 0);
  EXPECT_EQ(s.result(), 2);
  Host::feed("OK\r\n");
  EXPECT_EQ(line_dialogue(), 0);
  EXPECT_EQ(s.result(), 2);  // OK leaves the result
  Host::feed("FA\r\n");
  EXPECT_EQ(line_dialogue(), 0);
  EXPECT_EQ(s.result(), 0);
  Host::feed("QQ\r\n");
  EXPECT_EQ(line_dialogue(), -1);
  EXPECT_TRUE(Host::lines.empty());
}

// --- confinement ---

TEST(HostNames, OnlyAPlainNameInTheWorkingDirectoryIsOpened) {
  qn::test::TempDir outside("hostxfer-outside-", "/tmp");
  write_file(outside / "TARGET", "outside");
  // Each name leaves the plain form in its own way: a parent directory, a drive, an absolute path,
  // a subdirectory, a device name with or without extension. LINK.TXT looks plain, but is a link
  // that leads out of the directory.
  const char* names[] = {"..\\X", "C:\\AUTOEXEC.BAT", "/etc/passwd", "sub/x", "NUL", "COM1", "LPT2.TXT", "..", "LINK.TXT"};
  // The reason is the number of the message in text table 2: 11 for FT, KT and KV, 13 for FR, KR
  // and KB.
  const struct {
    const char* pair;
    int reason;
  } kinds[] = {{"FT", 11}, {"FR", 13}, {"KT", 11}, {"KR", 13}, {"KV", 11}, {"KB", 13}};
  for (const auto& k : kinds) {
    for (const char* name : names) {
      Session s;
      std::filesystem::create_directory(s / "sub");
      std::filesystem::create_symlink(outside / "TARGET", s / "LINK.TXT");
      Host::answer = [](const std::string&) -> std::string { return "ET\r\n"; };
      Host::feed(std::string(k.pair) + " " + name + "\r\n");
      EXPECT_EQ(line_dialogue(), -1) << k.pair << " " << name;
      // The refusal is the only line sent, so no transfer was begun and then broken off.
      EXPECT_EQ(Host::lines, std::vector<std::string>{"<<FA"}) << k.pair << " " << name;
      EXPECT_EQ(row(24), std::string("PC FILE ") + name + " " + qn::term::text(2, k.reason)) << k.pair << " " << name;
      EXPECT_EQ(read_file(outside / "TARGET"), "outside");
      size_t files = 0;
      for (auto& e : std::filesystem::recursive_directory_iterator(s.dir.path())) files += !e.is_directory();
      EXPECT_EQ(files, 1u) << k.pair << " " << name;  // the link alone
    }
  }
}

TEST(HostNames, APlainNameLandsInTheWorkingDirectory) {
  // Session makes its directory the current one in both cases, so the file must land in the same
  // place whether or not the record names a working directory.
  for (bool working_directory : {true, false}) {
    Session s(working_directory);
    Host::answer = [](const std::string& l) -> std::string {
      return l == "<<HSER" ? host_frame(record("*OK")) + "\r\n" : l == "AK" ? "ET\r\n" : "";
    };
    Host::feed("FT Plain.Txt\r\n");
    EXPECT_EQ(line_dialogue(), 0);
    EXPECT_EQ(read_file(s / "Plain.Txt"), "ok\r\n") << working_directory;
  }
}

// --- the screen dialogue ---

// A block-mode session: the emulator painting the shadow screen only, as
// during a transfer; the host paints with cursor moves.
struct ScreenSession : Session {
  explicit ScreenSession(int16_t type = 2) {
    qn::term::vt_soft_reset();
    qn::term::set_shadow_only(true);
    // The shadow screen outlives a test; without clearing it, a request painted by the test before
    // could be found again.
    qn::term::vt_put_string("\x1b[H\x1b[2J");
    qn::termrec::TERMINAL_TYPE.set(record.data(), type);
  }
  ~ScreenSession() { qn::term::set_shadow_only(false); }
};

// Text at (row, column), 0-based, as the host paints it.
std::string at(int r, int c, const std::string& t) {
  // The escape sequence counts from 1, so at(18, 0, "+") moves to row 19, column 1 before it
  // writes the plus.
  return "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H" + t;
}
// Cells are numbered row by row, 80 to a row, and the low byte of a cell is its character.
char shadow_char(int r, int c) { return static_cast<char>(qn::term::shadow_cell(r * 80 + c) & 0xFF); }

TEST(HostScreenRequest, MarkerAndName) {
  // The marker "[[" or "<<" gives system 0, "<<<" gives 1, and no marker gives -1. The result is 2
  // for FT, 1 for FR and 0 for no known request. A name ends at a blank or after 15 characters,
  // which with its terminator fill the 16-byte buffer.
  const struct {
    std::string row0;
    int system;
    int result;
    std::string name;
  } cases[] = {
      {"[[FT LEDGER.TXT      ", 0, 2, "LEDGER.TXT"},
      {"<<<FT LEDGER.TXT     ", 1, 2, "LEDGER.TXT"},
      {"<<XFR LEDGER.TXT     ", 0, 0, ""},  // "<<" then another character: system 0, "XF" no request
      {"<<FR ABCDEFGHIJKLMNOPQRS", 0, 1, "ABCDEFGHIJKLMNO"},
      {"[[FR A B               ", 0, 1, "A"},
      {"NOTHING HERE            ", -1, 0, ""},
  };
  for (const auto& c : cases) {
    ScreenSession s;
    Host::feed(at(0, 0, c.row0));
    int16_t system = 7;
    char name[16];
    // Filled with a character other than NUL, so that the terminator has to come from the call,
    // even for an empty name.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(_GET_SYS_N_FNAME(&system, name), c.result) << c.row0;
    EXPECT_EQ(system, c.system) << c.row0;
    EXPECT_EQ(std::string(name), c.name) << c.row0;
  }
}

TEST(HostScreenReceive, ScreensOfRecordsIntoTheFile) {
  ScreenSession s(2);
  int screen = 0;
  Host::answer = [&](const std::string& l) -> std::string {
    // The first "  $$" answers the request and brings screen 1, the second brings screen 2, and
    // the third gets no reply because "-FE" has ended the file. The sign changes from one screen
    // to the next, and the same sign stands in row 18.
    if (l != "  $$") return "";
    ++screen;
    if (screen == 1) return at(0, 0, "+0005HELLO0007ab{}\x8B  0000") + at(18, 0, "+");
    if (screen == 2) return at(0, 0, "-0003END0000") + at(18, 0, "-FE");
    return "";
  };
  Host::feed(at(0, 0, "[[FT LEDGER.TXT      "));
  EXPECT_EQ(screen_dialogue(2), 0);
  // The second record is 7 characters long: its byte 0x8B is written as "^" and its two trailing
  // blanks are dropped.
  EXPECT_EQ(read_file(s / "LEDGER.TXT"), "HELLO\r\nab{}^\r\nEND\r\n");
  // Each screen is answered, the last one too.
  const std::vector<std::string> want = {"  $$", "  $$", "  $$"};
  EXPECT_EQ(Host::lines, want);
  EXPECT_EQ(s.result(), 0);
}

TEST(HostScreenReceive, ACodeInPlaceOfALengthIsTheResult) {
  ScreenSession s(2);
  Host::answer = [&](const std::string& l) -> std::string {
    return l == "  $$" ? at(0, 0, "+1402") + at(18, 0, "+FA") : "";
  };
  Host::feed(at(0, 0, "[[FT LEDGER.TXT      "));
  EXPECT_EQ(screen_dialogue(2), 1402);
  EXPECT_EQ(s.result(), 1402);
}

TEST(HostScreenReceive, NoScreenWithinTheWait) {
  ScreenSession s(2);
  Host::feed(at(0, 0, "[[FT LEDGER.TXT      "));
  // The virtual clock runs on from earlier tests, so only the difference tells how long the
  // dialogue waited.
  const uint64_t start = Host::clock;
  EXPECT_EQ(screen_dialogue(2), 1);
  EXPECT_GE(Host::clock - start, 60000u);
  EXPECT_LE(Host::clock - start, 90000u);
  // A second session takes over the record and clears the line and the screen, so the first
  // request can no longer be found.
  ScreenSession none(2);
  EXPECT_EQ(screen_dialogue(2), 4);  // no request at all
  EXPECT_EQ(none.result(), 4);
}

TEST(HostScreenReceive, WhichTypesClearTheShadowScreen) {
  // The last column is what the PC sends after each screen. Types 2 and 1 send "  $$" and types 5
  // and 3 an empty line, whether or not they clear the shadow screen.
  const struct {
    int16_t type;
    bool cleared_before, cleared_after;
    const char* answer;
  } cases[] = {{2, true, true, "  $$"}, {1, true, false, "  $$"}, {5, false, false, ""}, {3, true, true, ""}};
  for (const auto& c : cases) {
    ScreenSession s(c.type);
    char before = 0, after = 0;
    int n = 0;
    Host::answer = [&](const std::string& l) -> std::string {
      ++n;
      if (n == 1) {
        // Column 6 of row 0 holds the E of "[[FT LEDGER.TXT". After the first screen,
        // "+0002AB0000", it holds the B, unless the shadow screen was cleared in between.
        before = shadow_char(0, 6);  // a character of the request
        return at(0, 0, "+0002AB0000") + at(18, 0, "+");
      }
      after = shadow_char(0, 6);
      EXPECT_EQ(l, c.answer) << c.type;
      return at(0, 0, "-0000") + at(18, 0, "-FE");
    };
    Host::feed(at(0, 0, "[[FT LEDGER.TXT      "));
    EXPECT_EQ(screen_dialogue(c.type), 0) << c.type;
    EXPECT_EQ(before, c.cleared_before ? ' ' : 'E') << c.type;
    EXPECT_EQ(after, c.cleared_after ? ' ' : 'B') << c.type;
    EXPECT_EQ(read_file(s / "LEDGER.TXT"), "AB\r\n") << c.type;
  }
}

TEST(HostScreenSend, BatchesWithinTheRecordLimit) {
  // The second field is what each type must send ahead of the data: a blank, or one of the two
  // cursor-right sequences.
  const struct {
    int16_t type;
    const char* move;
  } types[] = {{0, " "}, {2, "\x1b[C"}, {6, "\x1bOC"}};
  for (const auto& t : types) {
    ScreenSession s(t.type);
    // The length digits count towards the limit: "0001A" and the empty line, sent as "0001 ", make
    // exactly 10, so "BC" has to wait for the next batch.
    qn::termrec::RECORD_LIMIT.set(s.record.data(), 10);
    write_file(s / "OUT.TXT", "HELLOWORLDXX\r\nA\r\n\r\nBC\n");
    char marker = '+';
    Host::answer = [&](const std::string&) -> std::string {
      const std::string paint = at(0, 0, std::string(1, marker)) + at(21, 0, std::string(1, marker));
      // The marker changes with each paint, so that every screen can be told from the one before
      // it.
      marker = marker == '+' ? '-' : '+';
      return paint;
    };
    Host::feed(at(0, 0, "[[FR OUT.TXT         "));
    EXPECT_EQ(screen_dialogue(t.type), 0) << t.type;
    const std::string m = t.move;
    // The record over the limit still goes, alone, and ends with "0000".
    const std::vector<std::string> want = {"  $$", m + "0012HELLOWORLDXX0000", m + "0001A0001 0000", m + "0002BC0000", ""};
    EXPECT_EQ(Host::lines, want) << t.type;
  }
}

TEST(HostScreenNames, OnlyAPlainNameIsOpened) {
  qn::test::TempDir outside("hostxfer-outside-", "/tmp");
  write_file(outside / "TARGET", "outside");
  const char* names[] = {"..\\X", "C:\\AUTOEXEC.BAT", "/etc/passwd", "sub/x", "NUL", "COM1", "LINK.TXT"};
  for (const char* pair : {"FT", "FR"}) {
    for (const char* name : names) {
      ScreenSession s(2);
      std::filesystem::create_directory(s / "sub");
      std::filesystem::create_symlink(outside / "TARGET", s / "LINK.TXT");
      // The blanks end the name on the screen, as the request has no line end that could do so.
      Host::feed(at(0, 0, std::string("[[") + pair + " " + name + std::string(20, ' ')));
      EXPECT_EQ(screen_dialogue(2), 2) << pair << " " << name;
      EXPECT_EQ(Host::lines, std::vector<std::string>{"  FA"}) << pair << " " << name;
      EXPECT_EQ(read_file(outside / "TARGET"), "outside");
      size_t files = 0;
      for (auto& e : std::filesystem::recursive_directory_iterator(s.dir.path())) files += !e.is_directory();
      EXPECT_EQ(files, 1u) << pair << " " << name;
    }
  }
}

TEST(HostSendsAFile, AFullDiskEndsTheTransferWithoutAcceptingTheFrame) {
  // The first run only starts the test again with the fault settings in its environment. The child
  // takes the other branch, where the first write to OUT.TXT succeeds and later ones fail as on a
  // full disk.
  if (!qn::test::in_faulted_run()) {
    EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_AFTER=1", "QN_FAULT_ERRNO=ENOSPC",
                                            "QN_FAULT_PATH=OUT.TXT"}),
              "");
    return;
  }
  {
    Session s;
    int n = 0;
    Host::answer = [&](const std::string& l) -> std::string {
      if (l == "ET") return "";
      // Both frames are well formed, so the failed write is the only cause for the second one to
      // be turned down.
      return host_frame(record(++n == 1 ? "ONE" : "TWO")) + "\r\n";
    };
    Host::feed("FT OUT.TXT\r\n");
    EXPECT_EQ(line_dialogue(), -1);
    // The second frame, not written, is not accepted.
    const std::vector<std::string> want = {"<<HSER", "AK", "ET"};
    EXPECT_EQ(Host::lines, want);
    EXPECT_EQ(row(24).substr(0, 27), "RECEIVE FAILED FOR OUT.TXT.");
  }
}

TEST(HostScreenReceive, AFullDiskAnswersFA) {
  if (!qn::test::in_faulted_run()) {
    EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_AFTER=1", "QN_FAULT_ERRNO=ENOSPC",
                                            "QN_FAULT_PATH=OUT.TXT"}),
              "");
    return;
  }
  {
    ScreenSession s(2);
    // Counts the answers; odd ones get "+" and even ones "-", so the second screen is taken as a
    // new one and its record reaches the failing write.
    int screen = 0;
    Host::answer = [&](const std::string&) -> std::string {
      ++screen;
      const char m = screen % 2 ? '+' : '-';
      return at(0, 0, std::string(1, m) + "0003ONE0000") + at(18, 0, std::string(1, m));
    };
    Host::feed(at(0, 0, "[[FT OUT.TXT         "));
    EXPECT_EQ(screen_dialogue(2), 2);
    // The first line answers the request and the second accepts screen 1. Screen 2 could not be
    // stored, so FA takes the place of its acceptance.
    const std::vector<std::string> want = {"  $$", "  $$", "  FA"};
    EXPECT_EQ(Host::lines, want);
  }
}

}  // namespace
