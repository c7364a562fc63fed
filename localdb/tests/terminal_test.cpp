// Records written to the terminal unit: the line counter their carriage
// control moves, the page end at the page length, and the "MORE. . ."
// pause when paging is on and a person types at the terminal (a
// pseudo-terminal stands in for one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbeng_support.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/hlicm.h"
#include "qn/dbeng/frame.h"

using namespace qn::dbeng;
using namespace dbeng_test;

namespace {

const uint8_t kSysprint[8] = {'S', 'Y', 'S', 'P', 'R', 'I', 'N', 'T'};
const uint8_t kSysin[8] = {'S', 'Y', 'S', 'I', 'N', ' ', ' ', ' '};

// The terminal's output goes to a file of the work directory while a test
// runs, and its input comes from a pipe or a pseudo-terminal.
struct TerminalUnit : ::testing::Test {
  WorkDir dir;
  const qn::dbfile::Blocks& blocks = frame().blocks;
  int saved_out = -1, saved_in = -1, master = -1;

  void SetUp() override {
    reset_units();
    ASSERT_TRUE(blocks.has(qn::Blk::HLICM));
    blocks.put(qn::hlicm::TERMINAL_LINES, int16_t(0));
    blocks.put(qn::envir::PAGE_LENGTH, 24);
    blocks.put(qn::envir::MORE_PAUSE, 0);
    std::fflush(stdout);
    saved_out = ::dup(1);
    saved_in = ::dup(0);
    const int f = ::open(dir.file("screen.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(f, 0);
    ::dup2(f, 1);
    ::close(f);
  }
  void TearDown() override {
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::dup2(saved_in, 0);
    ::close(saved_out);
    ::close(saved_in);
    std::clearerr(stdin);
    if (master >= 0) ::close(master);
    reset_units();
  }
  // Standard input from a pseudo-terminal whose keyboard already holds
  // the typed text.
  void typed_at_terminal(const std::string& typed) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ::dup2(slave, 0);
    ::close(slave);
    ASSERT_EQ(::write(master, typed.data(), typed.size()), ssize_t(typed.size()));
  }
  // Standard input from a pipe holding the text.
  void piped(const std::string& text) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], text.data(), text.size()), ssize_t(text.size()));
    ::close(p[1]);
    ::dup2(p[0], 0);
    ::close(p[0]);
  }
  int16_t lines() const { return blocks.get(qn::hlicm::TERMINAL_LINES); }
  void put(const std::string& record) {
    EXPECT_EQ(UPUTREC(int16_t(record.size()), kSysprint, u8(record)), 0);
  }
  std::string screen() {
    std::fflush(stdout);
    return dir.read("screen.txt");
  }
};

}  // namespace

TEST_F(TerminalUnit, CarriageControlMovesTheLineCounter) {
  struct Step {
    std::string record;
    int16_t lines;
  };
  const Step steps[] = {
      {" ONE", 1}, {"0TWO", 3}, {"+OVER", 2}, {"1PAGE", 3}, {"", 4}, {"+", 3},
  };
  for (const Step& s : steps) {
    put(s.record);
    EXPECT_EQ(lines(), s.lines) << "after \"" << s.record << "\"";
  }
  EXPECT_EQ(screen(), "ONE\n\nTWO\nOVERPAGE\n\n");
  blocks.put(qn::hlicm::TERMINAL_LINES, int16_t(0));
  put("+BACK");
  EXPECT_EQ(lines(), 0) << "the counter does not go below 0";
}

TEST_F(TerminalUnit, ThePageLengthStartsTheCounterAgain) {
  for (int k = 1; k <= 22; ++k) put(" LINE " + std::to_string(k));
  EXPECT_EQ(lines(), 22);
  put(" LINE 23");
  EXPECT_EQ(lines(), 0) << "the line before the page's last starts a new page";
  put("0DOUBLE");
  EXPECT_EQ(lines(), 2);
  blocks.put(qn::envir::PAGE_LENGTH, 0);
  for (int k = 0; k < 40; ++k) put(" MORE");
  EXPECT_EQ(lines(), 42) << "no page length: no page ends";
}

TEST_F(TerminalUnit, PagingWaitsForAKeyAtTheEndOfEachPage) {
  blocks.put(qn::envir::MORE_PAUSE, 1);
  typed_at_terminal("\n\n");
  for (int k = 1; k <= 30; ++k) put(" LINE " + std::to_string(k));
  const std::string out = screen();
  const size_t more = out.find("MORE. . .");
  ASSERT_NE(more, std::string::npos) << out;
  EXPECT_EQ(out.find("MORE. . .", more + 1), std::string::npos) << "one page end in 30 lines";
  EXPECT_LT(out.find("LINE 22\n"), more);
  EXPECT_GT(out.find("LINE 23\n"), more) << "the pause comes before the page's last line";
  EXPECT_EQ(out.substr(more, 20), "MORE. . .\r         \r") << "the prompt is blanked again";
  // One typed line was taken by the pause; the other is still there.
  int16_t got = 0;
  uint8_t buffer[80];
  EXPECT_EQ(UGETREC(&got, kSysin, buffer, sizeof buffer), 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(lines(), 0) << "terminal input ends the page";
}

TEST_F(TerminalUnit, NoPauseWithoutAPersonAtTheTerminalOrWithPagingOff) {
  blocks.put(qn::envir::MORE_PAUSE, 1);
  piped("KEPT\n");
  for (int k = 1; k <= 30; ++k) put(" LINE " + std::to_string(k));
  EXPECT_EQ(screen().find("MORE"), std::string::npos);
  int16_t got = 0;
  uint8_t buffer[80];
  EXPECT_EQ(UGETREC(&got, kSysin, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(got)), "KEPT") << "no input was taken";

  blocks.put(qn::envir::MORE_PAUSE, 0);
  typed_at_terminal("\n");
  for (int k = 1; k <= 30; ++k) put(" LINE " + std::to_string(k));
  EXPECT_EQ(screen().find("MORE"), std::string::npos);
}
