// Record I/O on named files: variable and fixed records written and read
// back through ddnames, text files through name-type-mode names, the
// terminal with its carriage control, and the failures of opening.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/recio.h"

using namespace qn;
using namespace qn::test;

namespace {

struct Records : FilesTest {
  static int16_t put(const char* ddname, const std::string& record) {
    int16_t len = static_cast<int16_t>(record.size()), rc = -1;
    CORE(PUTREC)(&len, Dd(ddname), reinterpret_cast<const uint8_t*>(record.data()), &rc);
    return rc;
  }

  // Every record GETREC delivers until it gives length 0 (at most 20).
  static std::vector<std::string> get_all(const char* ddname) {
    std::vector<std::string> out;
    for (int k = 0; k < 20; ++k) {
      uint8_t buffer[200] = {};
      int16_t len = -1, rc = -1;
      CORE(GETREC)(&len, Dd(ddname), buffer, &rc);
      EXPECT_EQ(rc, 0);
      if (len <= 0) break;
      out.emplace_back(reinterpret_cast<char*>(buffer), len);
    }
    return out;
  }

  static std::string errget(int32_t n, const Ntm& name, int32_t* pos = nullptr) {
    uint8_t buffer[600] = {};
    int16_t len = -1;
    int32_t p = CORE(ERRGET)(&n, name, buffer, &len);
    if (pos) *pos = p;
    return len < 0 ? "(error)" : std::string(reinterpret_cast<char*>(buffer), len);
  }

  static int16_t errput(int16_t mode, const Ntm& name, const std::string& record) {
    int16_t len = static_cast<int16_t>(record.size()), rc = -1;
    CORE(ERRPUT)(&mode, name, reinterpret_cast<const uint8_t*>(record.data()), &len, &rc);
    return rc;
  }

  static void close(const char* ddname) { CORE(CLOSE)(Dd(ddname), nullptr); }
};

}  // namespace

TEST_F(Records, VariableRecordsAreLinesWithTheClosingMark) {
  ASSERT_EQ(define("OUT", Ntm("OUT", "TXT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(put("OUT", " FIRST LINE"), 0);
  EXPECT_EQ(put("OUT", "ABC   "), 0);  // trailing blanks are dropped
  EXPECT_EQ(put("OUT", ""), 0);        // nothing is written, and that is no failure
  EXPECT_EQ(put("OUT", "X"), 0);
  close("OUT");
  EXPECT_EQ(read_bytes(at("OUT.TXT")), " FIRST LINE\r\nABC\r\nX\r\n\x1A");
  // Read back: the closing mark ends the file.
  EXPECT_EQ(get_all("OUT"), (std::vector<std::string>{" FIRST LINE", "ABC", "X"}));
  // Written again from the start on the next first record.
  EXPECT_EQ(put("OUT", "AGAIN"), 0);
  close("OUT");
  EXPECT_EQ(read_bytes(at("OUT.TXT")), "AGAIN\r\n\x1A");
}

TEST_F(Records, GetrecAcceptsEveryLineEndAndDeliversTheLastLine) {
  write_bytes(at("IN.TXT"), "one\r\ntwo\nthree\r\n\r\nfo\tur\nlast");
  ASSERT_EQ(define("IN", Ntm("IN", "TXT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(get_all("IN"), (std::vector<std::string>{"one", "two", "three", " ", "fo ur", "last"}));
  // At the end the file was closed: reading again starts at the top.
  EXPECT_EQ(get_all("IN").front(), "one");
  // A record length limits the bytes kept of a line.
  ASSERT_EQ(define("IN", Ntm("IN", "TXT"), 'V', 3, ' ', 'D'), 0);
  EXPECT_EQ(get_all("IN"), (std::vector<std::string>{"one", "two", "thr", " ", "fo ", "las"}));
}

// Line ends of every kind, alone and next to each other, the end mark
// and a line without its end: each line as its bytes say, an empty line
// as one blank.
TEST_F(Records, GetrecSplitsLinesAtEachKindOfLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\r\nc", {"a", "b", "c"}},
      {"a\r\r\nb", {"a", " ", "b"}},
      {"a\n\rb\n", {"a", " ", "b"}},
      {"a\n\n\r\n", {"a", " ", " "}},
      {"x\r", {"x"}},
      {"x\r\n\x1Ay\r\n", {"x"}},
      {"x\x1Ay", {"x"}},
      {"\r\n", {" "}},
      {"tab\tend\r\n", {"tab end"}},
  };
  for (const Case& c : cases) {
    write_bytes(at("ENDS.TXT"), c.bytes);
    ASSERT_EQ(define("ENDS", Ntm("ENDS", "TXT"), 'V', 0, ' ', 'D'), 0);
    EXPECT_EQ(get_all("ENDS"), c.lines) << testing::PrintToString(c.bytes);
  }
}

// A CR LF, a CR alone or an LF that falls on the edge of what is read
// ahead at once ends its line the same as anywhere else.  The first
// line's length moves every line end through each place of the file.
TEST_F(Records, GetrecLinesHoldAcrossTheReadAheadEdge) {
  for (const char* end : {"\r\n", "\r", "\n"}) {
    for (int first = 1; first <= 12; ++first) {
      std::string bytes = std::string(size_t(first), 'F') + end;
      std::vector<std::string> want{std::string(size_t(first), 'F')};
      for (int k = 0; k < 1200; ++k) {
        char line[16];
        std::snprintf(line, sizeof line, "L%07d", k);
        bytes += std::string(line) + end;
        want.emplace_back(line);
      }
      write_bytes(at("EDGE.TXT"), bytes);
      ASSERT_EQ(define("EDGE", Ntm("EDGE", "TXT"), 'V', 0, ' ', 'D'), 0);
      std::vector<std::string> got;
      for (size_t k = 0; k <= want.size(); ++k) {
        uint8_t buffer[64] = {};
        int16_t len = -1, rc = -1;
        CORE(GETREC)(&len, Dd("EDGE"), buffer, &rc);
        if (len <= 0) break;
        got.emplace_back(reinterpret_cast<char*>(buffer), size_t(len));
      }
      ASSERT_EQ(got, want) << "first line " << first << " ended by " << testing::PrintToString(std::string(end));
    }
  }
}

TEST_F(Records, FixedRecordsArePaddedAndNeverReadPastTheCallersRecord) {
  ASSERT_EQ(define("FIX", Ntm("FIX", "DAT"), 'F', 10, ' ', 'D'), 0);
  // The record sits at the very end of readable memory: a read past it
  // would fault.
  long page = ::sysconf(_SC_PAGESIZE);
  auto* area = static_cast<uint8_t*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(::mprotect(area + page, page, PROT_NONE), 0);
  uint8_t* rec = area + page - 6;
  std::memcpy(rec, "ABC   ", 6);
  int16_t len = 6, rc = -1;
  CORE(PUTREC)(&len, Dd("FIX"), rec, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(put("FIX", "0123456789TOOLONG"), 0);
  close("FIX");
  ::munmap(area, 2 * page);
  EXPECT_EQ(read_bytes(at("FIX.DAT")), std::string("ABC       0123456789\x1A"));
  // Read back record by record; the short closing mark ends the file.
  std::vector<std::string> got;
  for (int k = 0; k < 5; ++k) {
    uint8_t buffer[16] = {};
    int16_t n = -1, r = -1;
    CORE(GETREC)(&n, Dd("FIX"), buffer, &r);
    if (n <= 0) break;
    got.emplace_back(reinterpret_cast<char*>(buffer), n);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"ABC       ", "0123456789"}));
}

TEST_F(Records, DispositionModAppendsAfterTheOldText) {
  write_bytes(at("LOG.TXT"), "old\r\n\x1A");
  ASSERT_EQ(define("LOG", Ntm("LOG", "TXT"), 'V', 0, 'M', 'D'), 0);
  EXPECT_EQ(put("LOG", "new"), 0);
  close("LOG");
  EXPECT_EQ(read_bytes(at("LOG.TXT")), "old\r\nnew\r\n");
  EXPECT_EQ(get_all("LOG"), (std::vector<std::string>{"old", "new"})) << "and it reads as it is";
  // A mod file that does not exist yet is made.
  ASSERT_EQ(define("LOG2", Ntm("LOG2", "TXT"), 'V', 0, 'M', 'D'), 0);
  EXPECT_EQ(put("LOG2", "first"), 0);
  close("LOG2");
  EXPECT_EQ(read_bytes(at("LOG2.TXT")), "first\r\n");
}

TEST_F(Records, OpenFailuresLoseNothing) {
  // A read-only file is not written and stays as it was.
  write_bytes(at("RO.TXT"), "keep\r\n");
  ::chmod(at("RO.TXT").c_str(), 0444);
  ASSERT_EQ(define("RO", Ntm("RO", "TXT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(put("RO", "lost?"), 1);
  EXPECT_EQ(read_bytes(at("RO.TXT")), "keep\r\n");
  EXPECT_EQ(errput(1, Ntm("RO", "TXT"), "lost?"), 1);
  EXPECT_EQ(read_bytes(at("RO.TXT")), "keep\r\n");
  // A missing file.
  ASSERT_EQ(define("NONE", Ntm("NONE", "TXT"), 'V', 0, ' ', 'D'), 0);
  uint8_t buffer[20];
  int16_t len = -1, rc = -1;
  CORE(GETREC)(&len, Dd("NONE"), buffer, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(errget(1, Ntm("NONE", "TXT")), "");
  int32_t n = 1;
  EXPECT_EQ(CORE(ERRGET)(&n, Ntm("NONE", "TXT"), buffer, &len), -1);
  // A directory that does not exist.
  ASSERT_EQ(define("NODIR", Ntm("X", "TXT", "Q "), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(put("NODIR", "text"), 1);
}

TEST_F(Records, ErrgetKeepsItsPlaceAndDeliversTheLastLine) {
  write_bytes(at("CFG.TXT"), "alpha\r\nbeta\n\r\ngamma\tx\r\ndelta");
  Ntm cfg("CFG", "TXT");
  EXPECT_EQ(errget(1, cfg), "alpha");
  EXPECT_EQ(errget(2, cfg), "beta");
  EXPECT_EQ(errget(3, cfg), " ");
  EXPECT_EQ(errget(2, cfg), "beta") << "an earlier record starts again at the top";
  EXPECT_EQ(errget(4, cfg), "gamma x") << "a later one reads on";
  int32_t pos = 0;
  EXPECT_EQ(errget(5, cfg, &pos), "delta");
  EXPECT_EQ(pos, 28);
  EXPECT_EQ(errget(6, cfg, &pos), "");
  EXPECT_EQ(pos, 28);
  // ERRSEEK reads the record that starts at a position.
  uint8_t buffer[600] = {};
  int32_t n = 9, pl = 7;
  EXPECT_EQ(CORE(ERRSEEK)(&n, cfg, buffer, &pl), 12);
  EXPECT_EQ(pl, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "beta");
  EXPECT_EQ(errget(10, cfg), " ") << "and counts it as record n";
}

TEST_F(Records, ErrgetDeliversALongLineInPieces) {
  std::string longline(600, 'L');
  longline[511] = 'E';
  longline[512] = 'S';
  write_bytes(at("LONG.TXT"), "short\r\n" + longline + "\r\nafter\r\n");
  Ntm name("LONG", "TXT");
  EXPECT_EQ(errget(1, name), "short");
  std::string a = errget(2, name), b = errget(3, name);
  EXPECT_EQ(a.size(), 512u);
  EXPECT_EQ(a.back(), 'E');
  EXPECT_EQ(b, "S" + std::string(87, 'L'));
  EXPECT_EQ(errget(4, name), "after");
}

TEST_F(Records, ErrputWritesLinesAndFinisCloses) {
  Ntm name("LIST", "TXT");
  EXPECT_EQ(errput(1, name, "first   "), 0);
  EXPECT_EQ(errput(0, name, "     "), 0);  // an all-blank record keeps one blank
  EXPECT_EQ(errput(0, name, ""), 1);       // an empty one writes nothing
  EXPECT_EQ(errput(0, name, "last"), 0);
  CORE(FINIS)(name);
  EXPECT_EQ(read_bytes(at("LIST.TXT")), "first\r\n \r\nlast\r\n\x1A");
  // Appending to it later.
  EXPECT_EQ(errput(0, name, "more"), 0);
  CORE(FINIS)(Ntm("*", ""));
  EXPECT_EQ(read_bytes(at("LIST.TXT")), "first\r\n \r\nlast\r\nmore\r\n");
  EXPECT_EQ(errget(4, name), "more");
}

TEST_F(Records, TerminalOutputFollowsTheCarriageControl) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(put("SYSPRINT", " HELLO   "), 0);
  EXPECT_EQ(put("SYSPRINT", "+SAME "), 0);
  EXPECT_EQ(put("SYSPRINT", " LINE"), 0);
  EXPECT_EQ(put("SYSPRINT", "0DOUBLE"), 0);
  EXPECT_EQ(put("sysprint", " "), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "HELLO\n\rSAMELINE\n\r\n\rDOUBLE\n\r\n\r");
}

TEST_F(Records, PipeDevicesAreRefusedWithAMessage) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(put("MODPIPE", " X"), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("'N' not a supported device [QRNOPEN]"), std::string::npos) << out;
  EXPECT_NE(out.find("'N' not a supported device [PUTREC]"), std::string::npos) << out;
}

TEST_F(Records, GetrevReadsBytesAtAPosition) {
  write_bytes(at("BYTES.BIN"), "0123456789");
  ASSERT_EQ(define("BYTES", Ntm("BYTES", "BIN"), 'F', 10, ' ', 'D'), 0);
  int32_t pos = 4;
  int16_t len = 3, count = -1, rc = -1;
  uint8_t buffer[8] = {};
  CORE(GETREV)(&pos, &len, &count, Dd("BYTES"), buffer, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "456");
  pos = 8;
  CORE(GETREV)(&pos, &len, &count, Dd("BYTES"), buffer, &rc);
  EXPECT_EQ(count, 2);
}

TEST_F(Records, CarriageControlTranslation) {
  struct Case {
    uint8_t in, out;
  } cases[] = {{'0', '\n'}, {'1', 0x0C}, {'2', 0x0C}, {' ', ' '}, {'+', '+'}};
  for (const Case& c : cases) {
    uint8_t b = c.in;
    CORE(CCXLATE)(&b);
    EXPECT_EQ(b, c.out) << c.in;
  }
}

TEST_F(Records, TerminalDdnamesBoundToFilesAreClosedLikeOthers) {
  ASSERT_EQ(define("SYSPRINT", Ntm("REPORT", "TXT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(put("SYSPRINT", " PAGE 1"), 0);
  EXPECT_EQ(put("SYSPRINT", " TOTAL"), 0);
  close("SYSPRINT");
  EXPECT_EQ(read_bytes(at("REPORT.TXT")), " PAGE 1\r\n TOTAL\r\n\x1A");
  write_bytes(at("INPUT.TXT"), "TABLE FILE CAR\r\nEND\r\n");
  ASSERT_EQ(define("SYSIN", Ntm("INPUT", "TXT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(get_all("SYSIN"), (std::vector<std::string>{"TABLE FILE CAR", "END"}));
  // Cleared, both go back to the terminal.
  EXPECT_EQ(clear("SYSIN"), 0);
  EXPECT_EQ(clear("SYSPRINT"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(put("SYSPRINT", " ON SCREEN"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ON SCREEN\n\r");
}

TEST_F(Records, AFullDiskIsReportedWhenTheFileIsClosed) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  uint8_t ntm[18];
  int16_t len = 11;
  CORE(DO2CMS)(&len, "C:\\DEV\\FULL", ntm);
  ASSERT_EQ(ntm[16], '+');
  Ntm full("", "");
  std::memcpy(full.b, ntm, 18);
  ASSERT_EQ(define("FULL", full, 'V', 0, ' ', 'D'), 0);
  testing::internal::CaptureStdout();
  int16_t rc = 0;
  for (int k = 0; k < 1000 && rc == 0; ++k) rc = put("FULL", " a line that fills the disk");
  EXPECT_EQ(rc, 1) << "a write that fails is reported";
  close("FULL");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error closing file: FULL     [CLOSE]"), std::string::npos) << out;
}
