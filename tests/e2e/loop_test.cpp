// The command loop as a user meets it: commands typed on standard input or
// run from a procedure with EX, the engine's answers, and how it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

// What one finished run leaves for the checks: res carries the exit status and standard error, out
// is a copy of res.out that keeps the many text checks short. Each call of session() starts a new
// process, so nothing the engine remembers passes from one case to the next.
struct Session {
  Result res;
  std::string out;  // standard output
};

// Runs quarn on the typed lines in a working directory of its own, with the
// given files (name, text) in it.
Session session(const std::string& typed, const std::vector<std::pair<std::string, std::string>>& files = {},
                const std::string& program = "") {
  Invocation r;
  // The directory is new for each run and filled before quarn starts, so EX finds just the
  // procedures the test gave and a name such as NOSUCH stays unknown.
  r.cwd = temp_dir();
  for (const auto& [name, text] : files) write_file(r.cwd + "/" + name, text);
  r.input = typed;
  r.program = program;
  Session s;
  s.res = run(r);
  s.out = s.res.out;
  return s;
}

// Matches anywhere in the output, and the output also holds each line read, echoed after its ">>"
// prompt. A check for a bare typed word could be met by that echo, so look for message text or for
// ">>" with the word.
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Positions of the texts in the output, each looked for after the one
// before; npos where one is missing.
std::vector<size_t> in_order(const std::string& out, const std::vector<std::string>& texts) {
  std::vector<size_t> at;
  size_t from = 0;
  for (const std::string& t : texts) {
    size_t p = out.find(t, from);
    at.push_back(p);
    // The search moves past a text only when it is found, so one missing text does not hide the
    // later ones. For "A C" and the texts A, B, C the result is 0, npos, 2. The order is enforced
    // here, which is why callers need only compare each position with npos.
    if (p != std::string::npos) from = p + t.size();
  }
  return at;
}

TEST(Loop, AnUnknownWordGetsMessage10103WithTheWordAndTheEngineGoesOn) {
  Session s = session("FOOBAR\nFIN\n");
  EXPECT_TRUE(has(s.out, "(QRN10103) UNRECOGNIZED COMMAND: FOOBAR\n")) << s.out;
  EXPECT_TRUE(has(s.out, ">>FIN")) << "the next line is read: " << s.out;
  EXPECT_EQ(s.res.status, 0) << s.res.err;
}

TEST(Loop, FinEndsTheSessionAndNothingAfterItRuns) {
  Session s = session("FIN\nAFTERFIN\n");
  EXPECT_EQ(s.res.status, 0) << s.res.err;
  // Stronger than a check that the command did not run: a line that was merely read would show up
  // as an echo after the prompt.
  EXPECT_FALSE(has(s.out, "AFTERFIN")) << s.out;
}

TEST(Loop, TheEndOfInputEndsTheSessionInOrder) {
  // No FIN is typed here; running out of input must give the same zero status as FIN does.
  Session s = session("FOOBAR\n");
  EXPECT_TRUE(has(s.out, "UNRECOGNIZED COMMAND: FOOBAR")) << s.out;
  EXPECT_EQ(s.res.status, 0) << s.res.err;
}

TEST(Loop, VerbsAnswerWithTheirOwnMessages) {
  struct Case {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"RETYPE", "(QRN026) NO PREVIOUS REPORT FOR THIS COMMAND\n"},
      {"HOLD", "(QRN026) NO PREVIOUS REPORT FOR THIS COMMAND\n"},
      {"REMOTE", "(QRN10017) REMOTE REQUEST MISSING\n"},
      {"QUIT", "QUIT IGNORED AT COMMAND LEVEL\n"},
      {"INHERIT LATER", "Valid options are SAVE and RESTORE.\n"},
      {"CHECK STYLE LONGERTHAN8", "UNRECOGNIZED STYLESHEET FILE NAME"},
      {"LOAD DELETE NOSUCH", "NOT LOADED\n"},
      {"RUN NOSUCH", "(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH\n"},
      {"FILE", "(QRN10103) UNRECOGNIZED COMMAND: FILE"},
      {"SHELL", "Function SHELL    not implemented.\nPress ENTER to continue.\n"},
  };
  // A run for each verb keeps the answers independent: RETYPE and HOLD both count on a session in
  // which no report has been made.
  for (const Case& c : cases) {
    Session s = session(std::string(c.typed) + "\nFIN\n");
    EXPECT_TRUE(has(s.out, c.answer)) << c.typed << ":\n" << s.out;
    EXPECT_TRUE(has(s.out, ">>FIN")) << c.typed << ": the loop goes on:\n" << s.out;
    EXPECT_EQ(s.res.status, 0) << c.typed;
  }
}

TEST(Loop, CommentsAndEmptyLinesRunNothing) {
  Session s = session("*\n\nFIN\n");
  EXPECT_FALSE(has(s.out, "UNRECOGNIZED")) << s.out;
  // Any numbered message begins with "(QRN", so this covers every such complaint, not just the one
  // for unknown words.
  EXPECT_FALSE(has(s.out, "(QRN")) << s.out;
  // After an empty line the next prompt is headed by the engine's name.
  EXPECT_TRUE(has(s.out, "QUARN:")) << s.out;
}

TEST(Loop, LoadDeleteOfEverythingSaysNothing) {
  Session s = session("LOAD DELETE *\nFIN\n");
  // A single unknown name, as in LOAD DELETE NOSUCH, is answered with NOT LOADED; the asterisk
  // must not be taken for such a name.
  EXPECT_FALSE(has(s.out, "NOT LOADED")) << s.out;
}

// Piped input holds no reply: the invalid word ends the command and the
// next line is the next command.
TEST(Loop, AnInvalidLoadOptionEndsTheCommandInPipedInput) {
  Session s = session("LOAD BOGUS\nEND\nAFTER\nFIN\n");
  // END is the telling line. Were LOAD still waiting for a reply, it would swallow END; seeing it
  // after ">>" proves that it was read as a command.
  auto at = in_order(s.out, {"(QRN002) INVALID WORD: BOGUS\n", ">>END", "UNRECOGNIZED COMMAND: AFTER"});
  for (size_t p : at) EXPECT_NE(p, std::string::npos) << s.out;
  EXPECT_FALSE(has(s.out, "REPLY :")) << s.out;
  EXPECT_FALSE(has(s.out, "INVALID WORD: END")) << s.out;
}

TEST(Loop, ARoutineTheLoaderDoesNotKnowGivesItsPopUpAndFailsTheCommand) {
  // TSQL SYB... chains SYBTSQL, a routine of no command library here.
  Session s = session("TSQL SYBASE\nFIN\n");
  // The routine's name is padded to eight characters before the blank that follows it: SYBTSQL is
  // seen with two blanks after it, SHELL in the verb cases with four.
  EXPECT_TRUE(has(s.out, " Function SYBTSQL  not implemented.  Press ENTER to continue. ")) << s.out;
  EXPECT_TRUE(has(s.out, "(QRN227) FILE OR ROUTINE NOT FOUND:")) << s.out;
  EXPECT_EQ(s.res.status, 0);
}

TEST(Loop, AFailedRoutineStopsTheRestOfItsLine) {
  // SCRIPT goes on with the rest of its line when its routine succeeds;
  // here its library lacks the routine, the error flag is set, and the
  // rest of the line is not run.
  Session s = session("SCRIPT REMOTE\nFIN\n");
  EXPECT_TRUE(has(s.out, " Missing procedure SCRIPT in QNLINK.DLL")) << s.out;
  // REMOTE run by itself answers with QRN10017, so the absence of that message shows the rest of
  // the line was dropped.
  EXPECT_FALSE(has(s.out, "(QRN10017)")) << s.out;
  EXPECT_TRUE(has(s.out, ">>FIN")) << s.out;
}

TEST(Ex, AProcedureRunsItsCommandsInOrderThenTheTypedLinesFollow) {
  Session s = session("EX T\nFOOBAR\nFIN\n", {{"T.QEX", "-* a comment\r\nRETYPE\r\nREMOTE\r\n"}});
  // RETYPE and REMOTE serve as markers, since each gives a message of its own. Finding ">>FOOBAR"
  // after both shows that typed input waits until the procedure is done.
  auto at = in_order(s.out, {"(QRN026) NO PREVIOUS REPORT", "(QRN10017) REMOTE REQUEST MISSING",
                             ">>FOOBAR", "UNRECOGNIZED COMMAND: FOOBAR"});
  for (size_t p : at) EXPECT_NE(p, std::string::npos) << s.out;
  EXPECT_FALSE(has(s.out, "a comment")) << "comments are not run: " << s.out;
  EXPECT_EQ(s.res.status, 0);
}

TEST(Ex, ParametersReplaceTheirNamesInTheLines) {
  // The quotes let a value hold a blank, so &SECOND becomes the whole command INHERIT LATER. A
  // name without a value is left in the line with its ampersand, and the line is then refused as
  // an unknown word.
  Session s = session("EX PARMS FIRST=REMOTE, SECOND='INHERIT LATER'\nFIN\n",
                      {{"PARMS.QEX", "&FIRST\n&SECOND\n&UNKNOWN\n"}});
  auto at = in_order(s.out, {"(QRN10017) REMOTE REQUEST MISSING\n", "Valid options are SAVE and RESTORE.\n",
                             "UNRECOGNIZED COMMAND: &UNKNOWN\n"});
  for (size_t p : at) EXPECT_NE(p, std::string::npos) << s.out;
}

TEST(Ex, AProcedureRunByAProcedureRunsWhereItIsCalled) {
  Session s = session("EX OUTER\nFIN\n", {{"OUTER.QEX", "RETYPE\nEX INNER\nINHERIT LAST\n"},
                                          {"INNER.QEX", "REMOTE\n"}});
  // The middle message comes from INNER. If INNER were put off until OUTER had ended, the last
  // text would stand before it and in_order would give npos.
  auto at = in_order(s.out, {"(QRN026) NO PREVIOUS REPORT", "(QRN10017) REMOTE REQUEST MISSING",
                             "Valid options are SAVE and RESTORE."});
  for (size_t p : at) EXPECT_NE(p, std::string::npos) << s.out;
}

TEST(Ex, AnUnknownWordInAProcedureBypassesTheRestOfIt) {
  Session s = session("EX T\nAFTER\nFIN\n", {{"T.QEX", "NOSUCHVERB\nREMOTE\n"}});
  auto at = in_order(s.out, {"UNRECOGNIZED COMMAND: NOSUCHVERB\n", "BYPASSING TO END OF COMMAND.",
                             "UNRECOGNIZED COMMAND: AFTER"});
  for (size_t p : at) EXPECT_NE(p, std::string::npos) << s.out;
  // Messages such as those of RETYPE and REMOTE let a procedure go on; an unknown word drops its
  // remaining lines, here REMOTE, but not the typed ones.
  EXPECT_FALSE(has(s.out, "(QRN10017)")) << s.out;
}

TEST(Ex, AProcedureLineIsNamedWhenItFails) {
  Session s = session("EX T\nFIN\n", {{"T.QEX", "-* first\nRETYPE\n"}});
  EXPECT_TRUE(has(s.out, "ERROR AT OR NEAR LINE    2 OF PROCEDURE")) << s.out;
  EXPECT_TRUE(has(s.out, "T.QEX")) << s.out;
}

TEST(Ex, BadProceduresGetTheirMessagesAndTheEngineGoesOn) {
  struct Case {
    std::string typed;
    std::vector<std::pair<std::string, std::string>> files;
    std::string answer;
  } cases[] = {
      {"EX NOSUCH", {}, "(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH\n"},
      {"EX TOOLONGNAME", {}, "(QRN227) FILE OR ROUTINE NOT FOUND: TOOLONGNAME\n"},
      {"EX", {}, "(QRN295) MISSING VALUE FOR EX"},
      {"EX WIDE", {{"WIDE.QEX", "RETYPE\n" + std::string(81, 'W') + "\n"}},
       "(QRN10120) PROCEDURE LINE LONGER THAN 80 CHARACTERS IN WIDE\n"},
  };
  for (const Case& c : cases) {
    Session s = session(c.typed + "\nAFTER\nFIN\n", c.files);
    EXPECT_TRUE(has(s.out, c.answer)) << c.typed << ":\n" << s.out;
    EXPECT_TRUE(has(s.out, "UNRECOGNIZED COMMAND: AFTER")) << c.typed << ":\n" << s.out;
    // This matters for WIDE, whose first line is a valid RETYPE and whose second has 81
    // characters, one over the limit. Without QRN026 in the output, the length must have been
    // checked before the first line ran.
    EXPECT_FALSE(has(s.out, "(QRN026)")) << c.typed << ": nothing of the procedure runs:\n" << s.out;
  }
}

TEST(Ending, ADamagedOrMissingVerbFileEndsTheEngineWithTheFatalReport) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    const char* notice;
  } cases[] = {
      {"missing", false, "", " Qrnverb.bin: FILE NOT FOUND\n"},
      {"short", true, "QRNVERB1", " Qrnverb.bin: FILE IS DAMAGED\n"},
  };
  for (const Case& c : cases) {
    std::string program = install_without({"QRNVERB.BIN"});
    // The short file goes beside the program in the installation just made without it, so the two
    // cases differ only in whether the file is there, and the notice must tell them apart.
    if (c.present) write_file(program.substr(0, program.rfind('/')) + "/QRNVERB.BIN", c.bytes);
    Session s = session("FIN\n", {}, program);
    auto at = in_order(s.out, {c.notice, "\nCritical QUARN error !\n"});
    for (size_t p : at) EXPECT_NE(p, std::string::npos) << c.what << ":\n" << s.out;
    EXPECT_TRUE(has(s.res.err, "Quarn has experienced a fatal error.")) << c.what << ": " << s.res.err;
    EXPECT_NE(s.res.status, 0) << c.what;
    EXPECT_FALSE(has(s.out, ">>")) << c.what << ": no command is read:\n" << s.out;
  }
}

TEST(Ending, AMissingMessageFileIsAFatalErrorWithTheReport) {
  std::string program = install_without({"QRNERR.BIN"});
  // FOOBAR is typed because its answer needs a message text, so the missing file is met at the
  // latest there.
  Session s = session("FOOBAR\nFIN\n", {}, program);
  auto at = in_order(s.out, {" Qrnerr.bin: FILE NOT FOUND\n", "\nCritical QUARN error !\n"});
  for (size_t p : at) EXPECT_NE(p, std::string::npos) << s.out;
  EXPECT_NE(s.res.status, 0);
  // Only the prompt for FIN is ruled out; unlike the verb file's test, this one leaves open
  // whether a first command is read.
  EXPECT_FALSE(has(s.out, ">>FIN")) << "nothing more is read: " << s.out;
}

}  // namespace

TEST(Loop, StandardOutputIsATextStreamWithPlainLineEnds) {
  // The console's line ends (a line feed and a carriage return) become a
  // line feed alone; a carriage return inside a line stays.
  Session s = session("TYPE A.TXT\nFIN\n", {{"A.TXT", "alpha\r\nbe\rta\r\n\x1a"}});
  EXPECT_EQ(s.res.out.find("\n\r"), std::string::npos) << s.res.out;
  EXPECT_EQ(s.res.out.find("\r\n"), std::string::npos) << s.res.out;
  // Both line ends of the file come out as a single line feed, while the carriage return between
  // "be" and "ta" is kept, so removing every carriage return would fail here.
  EXPECT_TRUE(has(s.res.out, ">>TYPE A.TXT\nalpha\nbe\rta\n")) << s.res.out;
  EXPECT_EQ(s.res.status, 0);
}
