// Terminal input and output: lines typed at the keyboard, SYSIN and
// SYSPRINT bound to the terminal and to files, the stacked-command file,
// the offline file, the typing switch and the scheduler's wake-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/core_memory.h"
#include "qn/keyboard.h"
#include "qn/msgbox.h"
#include "qn/recio.h"
#include "qn/terminal.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::test;

namespace {

// Drives TERMIN and TERMOT as a program would and keeps what they print. Lines must be queued with
// type() before termin() is called, because TERMIN otherwise waits for the keyboard.
struct Terminal : FilesTest {
  // Grows over successive termin() and termot() calls, so prompts and output stay in order. A test
  // that wants a fresh start clears it.
  std::string out;

  void SetUp() override {
    FilesTest::SetUp();
    ui::set_quiet(true);
  }

  // The carriage return stands for the Enter key that ends a line; an empty string therefore
  // queues a bare Enter.
  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::string t = l + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
  }

  // The same 80-character buffer seen twice: text is cut to the count TERMIN gave, padded is the
  // full width whatever the count.
  struct Line {
    std::string text;  // the characters given
    std::string padded;
    int16_t status;
  };

  // Reads one line and adds what was printed meanwhile to out.
  Line termin() {
    uint8_t line[100];
    // The buffer is longer than a line and filled with a byte that is not text, so a write beyond
    // character 80 shows up.
    std::memset(line, 0xEE, sizeof line);
    int16_t n = -1, status = -1;
    testing::internal::CaptureStdout();
    CORE(TERMIN)(&n, line, &status);
    out += testing::internal::GetCapturedStdout();
    EXPECT_EQ(line[80], 0xEE) << "nothing past the 80 characters";
    // A count left at -1 is raised to 0 first; as a size_t it would be a huge length.
    return {std::string(reinterpret_cast<char*>(line), static_cast<size_t>(std::max<int16_t>(n, 0))),
            std::string(reinterpret_cast<char*>(line), 80), status};
  }

  // The first character of text is the carriage control, not part of the message.
  int16_t termot(const std::string& text) {
    int16_t n = static_cast<int16_t>(text.size()), status = -1;
    testing::internal::CaptureStdout();
    CORE(TERMOT)(&n, reinterpret_cast<const uint8_t*>(text.data()), &status);
    out += testing::internal::GetCapturedStdout();
    return status;
  }

  // The capture buffer behind the DF table.
  static const uint8_t* capture() { return df_entry(0) + df::kTableBytes; }

  // Gives verb n its name in the table. The entry is 8 bytes, filled up with blanks, so word must
  // not be longer than that.
  static void verb_word(int n, const char* word) {
    uint8_t* w = funcm::verb_word(static_cast<uint32_t>(n)).ptr();
    std::memset(w, ' ', 8);
    std::memcpy(w, word, std::strlen(word));
  }
};

TEST_F(Terminal, TypedLinesComeInUpperCasePaddedTo80) {
  type({"table file car"});
  Line l = termin();
  // 14 characters typed and 66 blanks make up the 80.
  EXPECT_EQ(l.text, "TABLE FILE CAR");
  EXPECT_EQ(l.padded, "TABLE FILE CAR" + std::string(66, ' '));
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(out, ">>TABLE FILE CAR\r\n");  // the prompt, then the echo of the typed line
  // 0 marks a line from the keyboard; a line from the stack sets 1.
  EXPECT_EQ(envir::PROCEDURE_INPUT.get(), 0);
}

TEST_F(Terminal, AnEmptyLineIsNotReturnedAndTheNextPromptHasAHeader) {
  // One termin() call uses up both lines, since TERMIN prompts again after an empty one. The
  // header therefore appears between the two prompts of a single call.
  type({"", "X"});
  EXPECT_EQ(termin().text, "X");
  EXPECT_EQ(out, ">>\r\nQUARN:\r\n>>X\r\n");
  // A line of blanks is a line; after it no header.
  out.clear();
  type({"  ", "Y"});
  EXPECT_EQ(termin().text, "  ");
  EXPECT_EQ(termin().text, "Y");
  EXPECT_EQ(out, ">>  \r\n>>Y\r\n");
}

TEST_F(Terminal, ThePromptNamesTheVerbThatRuns) {
  verb_word(8, "MODIFY");
  // The prompt takes the first three letters of the verb's name, "MOD>", while the header after an
  // empty line has the whole word.
  funcm::VERB.put(8);
  type({"", "MATCH X"});
  EXPECT_EQ(termin().text, "MATCH X");
  EXPECT_EQ(out, "MOD>\r\nMODIFY:\r\nMOD>MATCH X\r\n");
  out.clear();
  // While a command runs, the prompt shrinks to a bare ">" even though the verb is still set.
  oscom::COMMAND_RUNNING.put(1);
  type({"GO"});
  EXPECT_EQ(termin().text, "GO");
  EXPECT_EQ(out, ">GO\r\n");
}

TEST_F(Terminal, WithoutTheUpperCaseFlagLettersStayAsTyped) {
  ASSERT_EQ(define("SYSIN", Ntm("", ""), 'V', 0, ' ', 'T', 0), 0);
  type({"Mixed Case"});
  EXPECT_EQ(termin().text, "Mixed Case");
}

TEST_F(Terminal, SysinOnAFileReadsItsLinesCutAt80) {
  // The second line is ten characters too long. They are dropped, not given out as a further line:
  // the third read returns "last".
  write_bytes(at("CMDS.TXT"), "first line\r\n" + std::string(90, 'L') + "\r\nlast\r\n");
  ASSERT_EQ(define("SYSIN", Ntm("CMDS", "TXT"), 'V', 0, ' ', 'D', 1), 0);
  // Typing is switched off beforehand to show that reading SYSIN from a file switches it on again.
  oscom::TYPING_OFF.put(1);
  Line a = termin();
  EXPECT_EQ(a.text, "first line");  // no folding for a file
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(oscom::TYPING_OFF.get(), 0);
  Line b = termin();
  EXPECT_EQ(b.text, std::string(80, 'L'));
  EXPECT_EQ(termin().text, "last");
  EXPECT_EQ(out, "");  // no prompt for a file
  // At the end of the file SYSIN is the terminal again, once: the file is
  // not read from its top anew.
  type({"after", "again"});
  EXPECT_EQ(termin().text, "AFTER");
  EXPECT_NE(out.find("SYSIN ENDED, INPUT FROM THE TERMINAL"), std::string::npos) << out;
  EXPECT_NE(out.find(">>AFTER"), std::string::npos) << out;
  EXPECT_EQ(termin().text, "AGAIN");
  // The change is made in the DF entry itself, which is why later reads stay with the keyboard.
  EXPECT_EQ(df::DEVICE.get(df_entry(0)), 'T');
}

TEST_F(Terminal, SysinOnAMissingFileSaysSoAndReadsTheTerminal) {
  ASSERT_EQ(define("SYSIN", Ntm("NOSUCH", "TXT"), 'V', 0, ' ', 'D', 1), 0);
  // The line is queued first because the same call that fails to open the file goes on to read the
  // keyboard.
  type({"typed"});
  EXPECT_EQ(termin().text, "TYPED");
  EXPECT_NE(out.find("(QRN403) DDNAME CANNOT BE OPENED: SYSIN"), std::string::npos) << out;
  EXPECT_EQ(df::DEVICE.get(df_entry(0)), 'T');
}

TEST_F(Terminal, StackedLinesComeFirstWithTheirStateBytes) {
  // Each record is 102 bytes: 80 of command text and 22 state bytes. The state is 'b' in the first
  // record and 'c' in the second, so a mix-up of the two would show.
  for (int i = 1; i <= 2; ++i) {
    std::string rec = "STACKED " + std::to_string(i);
    rec.resize(80, ' ');
    std::string state(22, static_cast<char>('a' + i));
    rec += state;
    int16_t n = static_cast<int16_t>(rec.size()), rc = -1;
    CORE(PUTREC)(&n, Dd("QRNSTACK"), reinterpret_cast<const uint8_t*>(rec.data()), &rc);
    ASSERT_EQ(rc, 0);
  }
  // The file is closed after writing so that TERMIN opens it anew and reads from the first record.
  CORE(CLOSE)(Dd("QRNSTACK"), nullptr);
  // The count, not the end of the file, tells TERMIN how many stacked lines are due. Each read
  // takes one off.
  envir::STACKED_PENDING.put(2);
  type({"TYPED"});
  Line a = termin();
  EXPECT_EQ(a.padded, "STACKED 1" + std::string(71, ' '));
  // A stacked line is given with its full 80 characters; its trailing blanks are not taken off the
  // count.
  EXPECT_EQ(a.text.size(), 80u);
  EXPECT_EQ(envir::PROCEDURE_INPUT.get(), 1);
  EXPECT_EQ(envir::STACKED_PENDING.get(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(envir::STACKED_STATE.ptr()), 22), std::string(22, 'b'));
  Line b = termin();
  EXPECT_EQ(b.padded.substr(0, 9), "STACKED 2");
  EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(envir::STACKED_STATE.ptr()), 22), std::string(22, 'c'));
  EXPECT_EQ(out, "");
  EXPECT_EQ(termin().text, "TYPED");  // then the keyboard again
  EXPECT_EQ(envir::PROCEDURE_INPUT.get(), 0);
}

// The interrupt dialog's stop, taken while the pump runs: the record
// layer lets the waiting messages through before each read.
void (*stop_the_command)() = nullptr;
// A window procedure gets no pointer of the test's own, so the routine to call comes from the
// global above. Messages other than WM_USER are ignored.
int32_t stop_on_message(win::hwnd, uint16_t message, uint16_t, uint32_t) {
  if (message == win::WM_USER && stop_the_command) stop_the_command();
  return 0;
}

// A stop that comes while a stacked line is being read, and a stack file
// that ends before its count: the stacked input is over, the count is 0
// (never below), and the next line is the typed one; no stacked line is
// read again.
TEST_F(Terminal, StackedInputEndsAtAStopDuringItsReadAndAtTheEndOfItsFile) {
  stop_the_command = host.fn<void()>("BRKKILLEXICUTION");
  ASSERT_NE(stop_the_command, nullptr);
  // In the first case there are enough records and the stop ends the input; in the second one
  // record stands against a count of 3, so the second read meets the end of the file.
  struct Case {
    const char* what;
    int records;
    int32_t count;
    bool stop;
  } cases[] = {{"a stop during the second read", 3, 3, true}, {"a count beyond the file", 1, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closed before it is deleted, so that the records written next form a new file and do not
    // follow those of the case before.
    CORE(CLOSE)(Dd("QRNSTACK"), nullptr);
    ::unlink(at("QRNSTACK").c_str());
    for (int i = 1; i <= c.records; ++i) {
      std::string rec = "STACKED " + std::to_string(i);
      rec.resize(102, ' ');
      int16_t n = 102, rc = -1;
      CORE(PUTREC)(&n, Dd("QRNSTACK"), reinterpret_cast<const uint8_t*>(rec.data()), &rc);
      ASSERT_EQ(rc, 0);
    }
    CORE(CLOSE)(Dd("QRNSTACK"), nullptr);
    envir::STACKED_PENDING.put(c.count);
    oscom::BREAK.put(0);
    // The first line is read before the window exists, so it comes through normally in both cases.
    EXPECT_EQ(termin().padded.substr(0, 9), "STACKED 1");
    win::hwnd w = win::create("stopper", &stop_on_message);
    ASSERT_NE(w, 0);
    // Posting just queues the message. It is delivered when the second read lets messages through,
    // which places the stop inside that read.
    if (c.stop) win::post(w, win::WM_USER, 0, 0);
    Line none = termin();
    EXPECT_EQ(none.text, "");
    EXPECT_NE(none.status, 0) << "no line came";
    EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
    EXPECT_EQ(oscom::BREAK.get(), c.stop ? 1 : 0);
    win::destroy(w);
    type({"TYPED"});
    EXPECT_EQ(termin().text, "TYPED");
    EXPECT_EQ(envir::PROCEDURE_INPUT.get(), 0);
    // Drops any keys still queued, so they cannot turn up as input for the next case.
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::FLUSH, nullptr);
  }
  // The first case sets the break flag through the stop, and it must not stay set after the test.
  oscom::BREAK.put(0);
}

TEST_F(Terminal, AReportVerbInServerModeGetsQuitWhenTheStackedLinesRunOut) {
  std::string rec(102, ' ');
  rec.replace(0, 5, "PRINT");
  int16_t n = 102, rc = -1;
  CORE(PUTREC)(&n, Dd("QRNSTACK"), reinterpret_cast<const uint8_t*>(rec.data()), &rc);
  CORE(CLOSE)(Dd("QRNSTACK"), nullptr);
  envir::STACKED_PENDING.put(1);
  EXPECT_EQ(termin().padded.substr(0, 5), "PRINT");
  // These are set after the stacked line was read, when the count has fallen to 0. The next read
  // then makes up a QUIT itself, with status 0, and needs neither a record nor a key.
  wenvir::SHELL.put(1);
  wenvir::BUSY.put(1);
  funcm::VERB.put(1);
  Line q = termin();  // nothing typed: it must not wait
  EXPECT_EQ(q.text, "QUIT");
  EXPECT_EQ(q.status, 0);
}

TEST_F(Terminal, ASchedulerEventEndsTheWaitWithNoLine) {
  schdcm::WAITING_FOR_INPUT.put(1);
  // Any nonzero value counts as an event, -1 as well as 1. The waiting word is stricter: the last
  // row below shows that 2 does not count as waiting.
  schdcm::EVENT_PENDING.put(-1);
  EXPECT_EQ(CORE(SWOKEUP)(), 1);
  Line l = termin();
  EXPECT_EQ(l.text, "");
  struct Case {
    int16_t waiting, event;
    int32_t woken;
  } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}};
  for (auto& c : cases) {
    schdcm::WAITING_FOR_INPUT.put(c.waiting);
    schdcm::EVENT_PENDING.put(c.event);
    EXPECT_EQ(CORE(SWOKEUP)(), c.woken) << c.waiting << " " << c.event;
  }
}

TEST_F(Terminal, OutputGoesToTheTerminalWithCarriageControl) {
  EXPECT_EQ(termot(" HELLO"), 0);
  EXPECT_EQ(termot("+>"), 0);
  EXPECT_EQ(termot("0DOUBLE"), 0);
  // Called outside the capture, so what TRMLIN itself prints does not reach out. The expected text
  // comes from the three termot() calls: '+' leaves its line open, and the '0' line starts with a
  // line end.
  CORE(TRMLIN)();
  EXPECT_EQ(out, "HELLO\n\r>\n\rDOUBLE\n\r");
  // The width is copied when a line is put out, so the check needs a termot() call after the
  // change.
  envir::LINE_WIDTH.put(160);
  termot(" X");
  EXPECT_EQ(envir::LINE_WIDTH_COPY.get(), 160);
}

TEST_F(Terminal, TypingSwitchedOffDropsOutputSilently) {
  oscom::TYPING_OFF.put(1);
  // The status is 0 although nothing is shown: a dropped line is no error to the caller.
  EXPECT_EQ(termot(" GONE"), 0);
  EXPECT_EQ(out, "");
}

TEST_F(Terminal, SysprintOnAFileTakesTheLines) {
  ASSERT_EQ(define("SYSPRINT", Ntm("LISTING", "TXT"), 'V', 0, ' ', 'D'), 0);
  termot(" LINE ONE");
  termot(" LINE TWO   ");
  CORE(CLOSE)(Dd("SYSPRINT"), nullptr);
  // In a file the carriage control character stays as the first character of the line, trailing
  // blanks are cut, and the closed file ends with the byte 0x1A.
  EXPECT_EQ(read_bytes(at("LISTING.TXT")), " LINE ONE\r\n LINE TWO\r\n\x1A");
  EXPECT_EQ(out, "");
}

TEST_F(Terminal, CoreReportFollowsSysprint) {
  ASSERT_EQ(define("SYSPRINT", Ntm("CORE", "TXT"), 'V', 0, ' ', 'D'), 0);
  CORE(COREINFO)();
  CORE(CLOSE)(Dd("SYSPRINT"), nullptr);
  const std::string got = read_bytes(at("CORE.TXT"));
  // rfind with start 0 can match just at the beginning, so this asks whether the report starts
  // with the words.
  EXPECT_EQ(got.rfind(" CORE USED: ", 0), 0u) << got;
  EXPECT_NE(got.find(" BYTES, LEFT: "), std::string::npos) << got;
  // A percent sign in the report would mean that a number was not put into its format.
  EXPECT_EQ(got.find('%'), std::string::npos) << got;
  EXPECT_EQ(out, "");
}

TEST_F(Terminal, OfflineModeWritesToTheOfflineFile) {
  ASSERT_EQ(define("OFFLINE", Ntm("PRINT", "OUT"), 'V', 0, ' ', 'D'), 0);
  envir::OUTPUT_MODE.put(2);
  envir::LINE_WIDTH.put(132);
  termot("1PAGE HEAD");
  termot(" BODY");
  CORE(CLOSE)(Dd("OFFLINE"), nullptr);
  // Here the carriage control is carried out, not stored: '1' becomes a form feed and the blank
  // vanishes, unlike on SYSPRINT.
  EXPECT_EQ(read_bytes(at("PRINT.OUT")), "\fPAGE HEAD\r\nBODY\r\n\x1A");
  EXPECT_EQ(envir::OFFLINE_WIDTH.get(), 132);
  EXPECT_EQ(df_entry(2)[113], 0) << "no print job for a disk file";
  EXPECT_EQ(out, "");
}

TEST_F(Terminal, ErrorTextIsGatheredInShellMode) {
  wenvir::SHELL_OUTPUT.put(1);
  // Any nonzero number starts the gathering, and 0 ends it.
  const int16_t start = 7, stop = 0;
  CORE(TERMOT_ERROR)(&start);
  termot(" SOMETHING FAILED");
  termot(" SECOND LINE");
  EXPECT_EQ(out, "");  // gathered, not shown
  // The first line keeps its carriage control blank, the later one loses it, and each ends with a
  // single newline.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(capture())), " SOMETHING FAILED\nSECOND LINE\n");
  ui::clear_boxes();
  CORE(TERMOT_ERROR)(&stop);
  // Ending the gathering empties the buffer, so the next message starts from nothing and output is
  // shown again.
  EXPECT_EQ(capture()[0], 0);
  termot(" SHOWN");
  EXPECT_EQ(out, "SHOWN\n\r");
  // Outside server and shell modes nothing is gathered.
  wenvir::SHELL_OUTPUT.put(0);
  out.clear();
  CORE(TERMOT_ERROR)(&start);
  termot(" PLAIN");
  EXPECT_EQ(out, "PLAIN\n\r");
}

TEST_F(Terminal, SysinOnAPipeIsRefused) {
  // Device 'N' is neither the terminal nor a disk file. TERMIN gives an empty line with a message
  // and does not turn to the keyboard, so no line is typed here.
  ASSERT_EQ(define("SYSIN", Ntm("PIPE", "DAT"), 'V', 0, ' ', 'N'), 0);
  ui::clear_boxes();
  Line l = termin();
  EXPECT_EQ(l.text, "");
  EXPECT_NE(out.find("'N' not a supported device [TERMIN]"), std::string::npos) << out;
}

}  // namespace
