// The start-up options, the profile procedure, the parameter file, the
// inherited state and the FILEDEF command as a user meets them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

// Checks quarn from the outside by feeding it typed lines and searching what it prints for text
// that must or must not be there. A Start describes one run, session() turns it into an Invocation
// and returns the captured output, and has() does the searching. The test that answers a prompt
// drives a terminal through tmux instead, because piped input gets no prompt for a missing word.
// The Inherit tests hold on to one Installation, since the QUARN.ENV that one run saves has to be
// found by the next.
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

struct Session {
  Result res;
  std::string out;
};

// The defaults alone make a complete run: no options, and a FIN that ends the engine. A test that
// replaces typed has to put its own FIN at the end.
struct Start {
  std::vector<std::string> args;
  std::string typed = "FIN\n";
  // Pairs of file name and text; the names are relative to the run's working directory.
  std::vector<std::pair<std::string, std::string>> files;
  // When empty, session() asks temp_dir() for a directory on each call and does not store the
  // choice here.
  std::string cwd;
  std::string program;
  std::vector<std::string> env;
};

// The Start is only read, so a test can change one field and pass it again; the files are then
// written anew for the second run.
Session session(const Start& start) {
  Invocation r;
  r.args = start.args;
  r.cwd = start.cwd.empty() ? temp_dir() : start.cwd;
  // The files must be in place before the run, because the profile and the parameter file are read
  // at start-up. The path uses r.cwd, as start.cwd may be empty.
  for (const auto& [name, text] : start.files) write_file(r.cwd + "/" + name, text);
  r.input = start.typed;
  r.program = start.program;
  r.env = start.env;
  Session s;
  s.res = qn::e2e::run(r);
  s.out = s.res.out;
  return s;
}

}  // namespace

// ---- the help option ----------------------------------------------------------------

TEST(Options, HelpWithoutItsFileSaysSoAndEnds) {
  Start start;
  start.args = {"HELP"};
  start.program = install_without({"CONFIG.ERR"});
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "Missing CONFIG.ERR help file\n")) << s.out;
  // The prompt is followed by the line it read, so ">>FIN" in the output proves that the engine
  // got as far as reading FIN, and its absence that it ended earlier.
  EXPECT_FALSE(has(s.out, ">>FIN")) << "the engine ends before its first command: " << s.out;
  EXPECT_EQ(s.res.status, 0);
}

TEST(Options, EveryHelpWordShowsTheHelpTextAndEnds) {
  for (const char* word : {"?", "HELP", "/?", "/HELP"}) {
    Start start;
    // The help word comes second, so it has to be recognised behind another option too.
    start.args = {"NOMENU", word};
    Session s = session(start);
    EXPECT_TRUE(has(s.out, "QUARN COMMAND-LINE OPTIONS")) << word << ": " << s.out;
    EXPECT_TRUE(has(s.out, "NODOS")) << word;
    EXPECT_FALSE(has(s.out, ">>FIN")) << word << ": " << s.out;
    EXPECT_EQ(s.res.status, 0) << word;
  }
}

TEST(Options, AnOptionWordInsideAValueOrAnotherWordIsNoOption) {
  Start start;
  // The first word ends in "?" and the second in "HELP"; a search for the help words inside the
  // arguments would wrongly show the help text for either.
  start.args = {"TITLE=WHAT?", "NOHELP"};
  Session s = session(start);
  EXPECT_FALSE(has(s.out, "COMMAND-LINE OPTIONS")) << s.out;
  EXPECT_TRUE(has(s.out, ">>FIN")) << s.out;
}

TEST(Options, TheMenuIsAskedForUnlessNomenuIsGiven) {
  EXPECT_TRUE(has(session(Start{}).out, "MENU ENDED"));
  Start start;
  start.args = {"NOMENU"};
  EXPECT_FALSE(has(session(start).out, "MENU ENDED"));
}

TEST(Options, NodosAndNeverdosRefuseTheBareCommandInterpreter) {
  for (const char* option : {"NODOS", "NEVERDOS"}) {
    Start start;
    start.args = {option, "NOMENU"};
    // FIN follows the refused DOS, so seeing it echoed at the prompt shows that the refusal did
    // not end the session.
    start.typed = "DOS\nFIN\n";
    Session s = session(start);
    EXPECT_FALSE(has(s.out, "COMMAND INTERPRETER")) << option << ": " << s.out;
    EXPECT_TRUE(has(s.out, ">>FIN")) << option << ": the engine goes on: " << s.out;
  }
}

// ---- the profile procedure and the parameter file ---------------------------------------

TEST(Profile, ProfileQexRunsFirstAndNoprofSkipsIt) {
  Start start;
  // FROMPROFILE is deliberately no command: the complaint that names it is the evidence that the
  // procedure was executed.
  start.files = {{"PROFILE.QEX", "FROMPROFILE\n"}};
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "UNRECOGNIZED COMMAND: FROMPROFILE")) << s.out;
  // The same Start is used again, so PROFILE.QEX is still present and only the option can explain
  // its silence.
  start.args = {"NOPROF"};
  s = session(start);
  EXPECT_FALSE(has(s.out, "FROMPROFILE")) << s.out;
  EXPECT_TRUE(has(s.out, ">>FIN")) << s.out;
}

TEST(Profile, ExNamesTheProcedureAndNoprofThenHasNoEffect) {
  Start start;
  start.args = {"NOPROF", "EX", "SALES"};
  // Both procedures exist, which shows that the one named by EX runs in place of the profile and
  // not in addition to it.
  start.files = {{"SALES.QEX", "FROMSALES\n"}, {"PROFILE.QEX", "FROMPROFILE\n"}};
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "UNRECOGNIZED COMMAND: FROMSALES")) << s.out;
  EXPECT_FALSE(has(s.out, "FROMPROFILE")) << s.out;
}

TEST(Profile, PercentReferencesInTheCommandLineAreReplacedByTheirValues) {
  // With QNPROC=SALES, %QNPROC% becomes SALES and SALES.QEX runs. A word without its closing sign,
  // or one naming a variable that is not set, stays as typed and is looked up as a procedure name;
  // the message then shows its first eight characters, %QNABSEN for %QNABSENT%.
  struct Case {
    std::string word;
    std::string seen;
  } cases[] = {
      {"%QNPROC%", "UNRECOGNIZED COMMAND: FROMSALES"},
      {"%QNPROC", "(QRN227) FILE OR ROUTINE NOT FOUND: %QNPROC"},  // no closing sign
      {"%QNABSENT%", "(QRN227) FILE OR ROUTINE NOT FOUND: %QNABSEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Start start;
    start.args = {"EX", c.word};
    start.env = {"QNPROC=SALES"};
    start.files = {{"SALES.QEX", "FROMSALES\n"}};
    Session s = session(start);
    EXPECT_TRUE(has(s.out, c.seen)) << s.out;
    EXPECT_TRUE(has(s.out, ">>FIN")) << s.out;
  }
}

TEST(Profile, ANamedProcedureThatIsMissingGetsMessage227) {
  Start start;
  // A missing procedure is reported but does not end the engine, so the later check expects FIN to
  // be read as usual.
  start.args = {"EX", "NOSUCH"};
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH")) << s.out;
  EXPECT_TRUE(has(s.out, ">>FIN")) << s.out;
}

TEST(Profile, WithoutProfileQexTheDollarProfileAlongTheSearchPathRuns) {
  Start start;
  start.files = {{"PROFILE$.QEX", "FROMDOLLAR\n"}};
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "UNRECOGNIZED COMMAND: FROMDOLLAR")) << s.out;
}

TEST(Profile, TheParameterFileRunsAsASetCommandUnlessNoqrnparm) {
  Start start;
  start.args = {"NOMENU"};
  start.files = {{"QRNPARM.CFG", "ANYTHING\n"}};
  Session s = session(start);
  // SET reads the file's parameters and names the one it does not know.
  EXPECT_TRUE(has(s.out, "(QRN10140) UNKNOWN SET PARAMETER: ANYTHING")) << s.out;
  // NOQRNPARM has to win even though another option names an existing file.
  start.args = {"NOMENU", "NOQRNPARM", "QRNPARM=QRNPARM.CFG"};
  s = session(start);
  EXPECT_FALSE(has(s.out, "QRN10140")) << s.out;
  start.args = {"NOMENU", "QRNPARM", "QRNPARM.CFG"};
  s = session(start);
  EXPECT_FALSE(has(s.out, "QRN10140")) << "QRNPARM without '=' does nothing: " << s.out;
  // A file's settings hold for the session.
  start.args = {"NOMENU"};
  // The "-*" line is a remark in front of the setting. SET ? is typed afterwards to show that the
  // value is still in force at the prompt.
  start.files = {{"QRNPARM.CFG", "-* the full screen for SCAN\nSCREEN = ON\n"}};
  start.typed = "SET ?\nFIN\n";
  s = session(start);
  EXPECT_TRUE(has(s.out, "  SCREEN   = ON")) << s.out;
}

// ---- FILEDEF -------------------------------------------------------------------------

TEST(Filedef, ADefinitionIsListedAndClearedAgain) {
  Start start;
  start.args = {"NOMENU"};
  start.typed = "FILEDEF OUT DISK REPORT.TXT\n? FILEDEF\nFILEDEF OUT CL\n? FI\nFIN\n";
  Session s = session(start);
  // The three entries that are listed without any FILEDEF. Joining the next expected text directly
  // to them also checks that nothing stands in between.
  const std::string listing = "SYSIN       TERMINAL\nSYSPRINT    TERMINAL\nOFFLINE     PRINTER\n";
  size_t first = s.out.find(listing + "OUT         .\\REPORT.TXT\n");
  // This has to stop the test: npos + 1 wraps to 0, and the search below would then start from the
  // beginning again.
  ASSERT_NE(first, std::string::npos) << s.out;
  // The prompt directly behind OFFLINE means that no entry follows it. Starting at first + 1
  // passes over the earlier listing.
  size_t second = s.out.find(listing + ">>FIN", first + 1);
  EXPECT_NE(second, std::string::npos) << "after CLEAR (abbreviated CL) OUT is gone:\n" << s.out;
  EXPECT_FALSE(has(s.out, "QRNSTACK")) << s.out;
  EXPECT_FALSE(has(s.out, "MODPIPE")) << s.out;
}

TEST(Filedef, WordsAreRefusedInTheCommandsOwnWords) {
  // In the last two cases the whole paths are 69 and 70 characters long, but their directories are
  // 56 and 63. The first is refused for the whole path, the second already for its directory,
  // hence the different messages.
  struct Case {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"FILEDEF X DISK A.B (LOWER", "'LOWER' IS ONLY VALID FOR TERMINAL INPUT"},
      {"FILEDEF X DIAL (RECFM F\nEND", "(QRN002) INVALID WORD: (RECFM"},
      {"FILEDEF X FLOPPY\nEND", "(QRN002) INVALID WORD: FLOPPY"},
      {"FILEDEF TOOLONGNAME DISK A\nEND", "(QRN002) INVALID WORD: TOOLONGNAME"},
      {"FILEDEF X DISK A RECFM Q\nEND", "(QRN002) INVALID WORD: Q"},
      {"FILEDEF\nEND", "(QRN295) MISSING VALUE FOR DDNAME"},
      {"FILEDEF X\nEND", "(QRN295) MISSING VALUE FOR DEVICE"},
      {"FILEDEF X DISK\nEND", "(QRN295) MISSING VALUE FOR FILENAME"},
      {"FILEDEF NEVER CLEAR", "ERROR ... DDNAME NOT FOUND"},
      // A path whose directory fits its entry but whose whole does not, and
      // one whose directory alone is too long.
      {"FI X DISK C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\ABCDEFGH.TXT",
       "ERROR ... PATH TOO LONG"},
      {"FI X DISK C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGG\\XX.TXT",
       "(QRNERROR) PATH TOO LONG FOR ITS FIELD"},
  };
  for (const Case& c : cases) {
    Start start;
    start.args = {"NOMENU"};
    // The listing is asked for after each refused command, so that a definition left behind by
    // mistake would show up.
    start.typed = std::string(c.typed) + "\n? FILEDEF\nFIN\n";
    Session s = session(start);
    EXPECT_TRUE(has(s.out, c.answer)) << c.typed << ":\n" << s.out;
    // An entry starts its line with the name padded to twelve columns. The leading newline keeps
    // the X in the echoed command from matching.
    EXPECT_FALSE(has(s.out, "\nX           ")) << c.typed << ": nothing is defined:\n" << s.out;
    EXPECT_TRUE(has(s.out, ">>FIN")) << c.typed;
  }
}

TEST(Filedef, AMissingWordIsAskedForAndTheReplyGoesOn) {
  Tmux t;
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string cwd = temp_dir(), windir = temp_dir();
  // The shell prints the exit status behind the marker. The echoed command line shows "$?" there,
  // so waiting for quarn-ended-0 can only be met by the real end.
  t.line("cd " + cwd + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + std::string(QUARN_DIR) +
         "/quarn NOMENU; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", 30000)) << t.text();
  t.line("FILEDEF OUT");
  ASSERT_TRUE(t.wait_for("REPLY :", 30000)) << t.text();
  t.line("DISK");
  ASSERT_TRUE(t.wait_for("(QRN295) MISSING VALUE FOR FILENAME", 30000)) << t.text();
  t.line("NEW.TXT");
  // Sent without waiting for a new prompt; the listing line awaited next shows that both the file
  // name and this command were taken.
  t.line("? FILEDEF");
  EXPECT_TRUE(t.wait_for("OUT         .\\NEW.TXT", 30000)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", 30000)) << t.text();
}

// Piped input holds no replies: the missing word ends the command, which
// defines nothing, and the next line runs as the command it is.
TEST(Filedef, AMissingWordInPipedInputEndsTheCommand) {
  Start start;
  start.args = {"NOMENU"};
  start.typed = "FILEDEF OUT\nDISK\nNEW.TXT\n? FILEDEF\nFIN\n";
  Session s = session(start);
  EXPECT_FALSE(has(s.out, "REPLY :")) << s.out;
  EXPECT_TRUE(has(s.out, "(QRN10103) UNRECOGNIZED COMMAND: DISK")) << s.out;
  EXPECT_TRUE(has(s.out, "(QRN10103) UNRECOGNIZED COMMAND: NEW.TXT")) << s.out;
  // The newline ties OUT to the start of a line, as the echoed FILEDEF command holds the same
  // word.
  EXPECT_FALSE(has(s.out, "\nOUT ")) << "nothing is defined\n" << s.out;
}

TEST(Filedef, TheOperatingSystemVerbRunsFiledefAndStateInsideTheEngine) {
  Start start;
  // NODOS is set on purpose: FILEDEF behind DOS is still carried out, while FINIS gets a message
  // of its own.
  start.args = {"NOMENU", "NODOS"};
  start.typed = "DOS FILEDEF OUT DISK X.TXT\n? FILEDEF\nDOS FINIS X\nFIN\n";
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "OUT         .\\X.TXT\n")) << s.out;
  EXPECT_TRUE(has(s.out, "(QRN10011) COMMAND NOT SUPPORTED: FINIS")) << s.out;
}

// ---- the inherited state -----------------------------------------------------------------

namespace {

// An installation of its own: QUARN.ENV lies in the main program's
// directory.
struct Installation {
  std::string program = install_without({});
  // Computed from program, so it must stay declared after it; members are initialised in the order
  // of their declaration.
  std::string dir = program.substr(0, program.rfind('/'));
  std::string env() const { return dir + "/QUARN.ENV"; }
};

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, which the callers' checks on size or first bytes then catch.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary and closes at the end of the statement, so the bytes are on file
// before the next run starts.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Leaves a QUARN.ENV that holds the definition of OUT, the mark by which later runs tell whether
// the state was restored.
Session saved_with_out(const Installation& inst) {
  Start start;
  start.program = inst.program;
  start.args = {"NOMENU"};
  start.typed = "FILEDEF OUT DISK REPORT.TXT\nINHERIT SAVE\nFIN\n";
  return session(start);
}

// Shares only the program with the saving run. The working directory is chosen anew, so a
// definition of OUT can come back only through the saved state.
Session inherit(const Installation& inst) {
  Start start;
  start.program = inst.program;
  start.args = {"NOMENU", "/INHERIT"};
  start.typed = "? FILEDEF\nFIN\n";
  return session(start);
}

}  // namespace

TEST(Inherit, ASavedStateComesBackInTheNextRun) {
  Installation inst;
  Session saved = saved_with_out(inst);
  EXPECT_FALSE(has(saved.out, "(QRN100")) << saved.out;
  Session s = inherit(inst);
  EXPECT_TRUE(has(s.out, "OUT         .\\REPORT.TXT\n")) << s.out;
  // The prefix covers the numbers 10090 to 10099, among them the messages for a missing and for a
  // damaged file.
  EXPECT_FALSE(has(s.out, "QRN1009")) << s.out;
}

TEST(Inherit, ADamagedOrForeignFileIsRefusedAndTheEngineStartsClean) {
  Installation inst;
  saved_with_out(inst);
  const std::string good = slurp(inst.env());
  // Guards the fixed positions changed below, bytes 8 and 16 and the fifth from the end.
  ASSERT_GT(good.size(), 64u);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"with bytes behind it", good + "x"},
      {"a changed byte", [&] {
         std::string b = good;
         // Exclusive-or with a nonzero value always alters the byte, whatever was saved there.
         b[b.size() - 5] = static_cast<char>(b[b.size() - 5] ^ 0x40);
         return b;
       }()},
      {"another layout", [&] {
         std::string b = good;
         b[16] = static_cast<char>(b[16] ^ 1);
         return b;
       }()},
      {"another version", [&] {
         std::string b = good;
         // Byte 8 is the first behind the eight-byte mark QUARNENV. Setting it to 2 is a change
         // only as long as the saved value is a different one.
         b[8] = 2;
         return b;
       }()},
      {"not a saved state", std::string("[MISC]\r\nFIELDNAME=OLD\r\n")},
  };
  for (const Case& c : cases) {
    // Each case overwrites the file completely, so the order of the cases does not matter and no
    // new save is needed.
    spit(inst.env(), c.bytes);
    Session s = inherit(inst);
    EXPECT_TRUE(has(s.out, "(QRN10096) QUARN.ENV IS FROM ANOTHER BUILD OR DAMAGED, NOT RESTORED")) << c.what << ":\n"
                                                                                                   << s.out;
    EXPECT_FALSE(has(s.out, "\nOUT ")) << c.what << ": nothing was restored:\n" << s.out;
    EXPECT_TRUE(has(s.out, ">>FIN")) << c.what;
  }
}

TEST(Inherit, RestoreWithoutASavedStateSaysSo) {
  Installation inst;
  Start start;
  start.program = inst.program;
  start.args = {"NOMENU"};
  start.typed = "INHERIT RESTORE\nFIN\n";
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "(QRN10095) NO SAVED STATE TO RESTORE, QUARN.ENV NOT FOUND")) << s.out;
}

TEST(Inherit, ASaveReplacesTheFileWhole) {
  Installation inst;
  spit(inst.env(), "old contents");
  saved_with_out(inst);
  const std::string now = slurp(inst.env());
  EXPECT_EQ(now.substr(0, 8), "QUARNENV");
  // Restoring is the stronger check: bytes of the old contents left behind the new state would
  // make the file be refused.
  Session s = inherit(inst);
  EXPECT_TRUE(has(s.out, "OUT         .\\REPORT.TXT\n")) << s.out;
}

// ---- the FILE clause ------------------------------------------------------------------------

TEST(FileClause, AMissingMasterAndALongNameAreRefused) {
  Start start;
  start.args = {"NOMENU"};
  // The first TABLE has no END of its own; the second must still be read as a new command after
  // the first is refused.
  start.typed = "TABLE FILE SALES\nTABLE FILE TOOLONGNAME\nEND\nFIN\n";
  Session s = session(start);
  EXPECT_TRUE(has(s.out, "(QRN216) MASTER FILE CANNOT BE READ: SALES")) << s.out;
  EXPECT_TRUE(has(s.out, "(QRN205) INVALID FILE NAME OR UNREADABLE FILE: TOOLONGNAME")) << s.out;
  EXPECT_TRUE(has(s.out, ">>FIN")) << s.out;
}
