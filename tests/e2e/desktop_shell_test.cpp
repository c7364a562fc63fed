// The shell stand-in inside quarn ([Shell] InProcess=1 of WQUARN.INI):
// the DESKTOP words the engine hands it, piped and on the terminal, the
// frame's caption, and a quarn without the setting, where nothing of it
// happens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

size_t count(const std::string& s, const std::string& t) {
  size_t n = 0;
  for (size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + 1)) ++n;
  return n;
}

// The DOS name of a native path under C:, which maps to "/".
std::string dos(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

// A fresh working directory with the application SALES (its file lists
// SALES.QEX) and its procedure, and a settings directory whose
// WQUARN.INI has the lines given.
struct Desk {
  std::string cwd = temp_dir(), windir = temp_dir();
  explicit Desk(const std::string& settings, const std::string& sales = "TYPE S.TXT\r\n") {
    write_file(windir + "/WQUARN.INI", "[Shell]\nPXBPath=" + dos(cwd) + "\n" + settings);
    write_file(cwd + "/SALES.PXB",
               "PXB rev 2.0\r\n1\r\n0\r\n*.QEX\r\n*.MAS\r\nQRNEX=\r\nQRNDATA=\r\nQRNPATH=\r\n\r\n\r\n\r\n"
               "SALES.QEX\r\nsales\r\n");
    write_file(cwd + "/SALES.QEX", sales);
    write_file(cwd + "/S.TXT", "SALES RAN\r\n");
  }
  Result run(const std::string& input, std::vector<std::string> env = {}) {
    Invocation i;
    i.input = input;
    i.cwd = cwd;
    i.windir = windir;
    i.env = std::move(env);
    return qn::e2e::run(i);
  }
  std::string log() { return read_file(windir + "/quarn.log"); }
};

const std::string kInProcess = "InProcess=1\n";

TEST(DesktopShell, TheProcedureChosenInTheListRunsOnceAfterThePromptReturns) {
  Desk d(kInProcess);
  Result r = d.run("DESKTOP PROCLIST SALES\n", {"QUARN_DIALOGS=10033=SALES+1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "SALES RAN"), 1u) << r.out;
  // The prompts: the DESKTOP command, the EX typed for it, the end; an
  // empty command from the typed line end would add one.
  EXPECT_EQ(count(r.out, ">>"), 3u) << r.out;
  EXPECT_LT(r.out.find(">>DESKTOP PROCLIST SALES"), r.out.find(">>EX SALES")) << r.out;
  EXPECT_LT(r.out.find(">>EX SALES"), r.out.find("SALES RAN")) << r.out;
  EXPECT_FALSE(has(r.err, "double free")) << r.err;

  Result cancelled = d.run("DESKTOP PROCLIST SALES\n", {"QUARN_DIALOGS=2"});
  EXPECT_FALSE(has(cancelled.out, "SALES RAN")) << cancelled.out;
  EXPECT_EQ(count(cancelled.out, ">>"), 2u) << cancelled.out;
}

TEST(DesktopShell, AToolsLinesRunAsTheWaitingEnginesToolProcedure) {
  Desk d(kInProcess);
  const std::string temp = temp_dir();
  write_file(d.cwd + "/T1.TXT", "TYPE A.TXT\r\nTYPE B.TXT\r\n");
  write_file(d.cwd + "/A.TXT", "FROM A\r\n");
  write_file(d.cwd + "/B.TXT", "FROM B\r\n");
  write_file(d.windir + "/WQUARN.INI",
             read_file(d.windir + "/WQUARN.INI") + "[Tools]\nT1=" + dos(d.cwd) + "\\T1.TXT\n");
  Result r = d.run("DESKTOP MORVELANE T1\nDESKTOP MORVELANE T9\nTYPE S.TXT\n", {"QRNTEMP=" + dos(temp)});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(has(r.out, "FROM A")) << r.out;
  EXPECT_LT(r.out.find("FROM A"), r.out.find("FROM B")) << r.out;
  EXPECT_EQ(read_file(temp + "/QRNTOOL1.QEX"), "TYPE A.TXT\r\nTYPE B.TXT\r\n");
  struct stat sb {};
  ASSERT_EQ(::stat((temp + "/QRNTOOL1.QEX").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // A tool without a file ends the engine's wait: the next command runs.
  EXPECT_TRUE(has(d.log(), "QRNSHELL: MORVELANE T9: no tool file")) << d.log();
  EXPECT_TRUE(has(r.out, "SALES RAN")) << r.out;
}

TEST(DesktopShell, TheStatusTextReachesTheShellAndABadInterfaceIdOpensNothing) {
  Desk d(kInProcess);
  Result r = d.run("DESKTOP STATBAR ABC\nDESKTOP SERVER 3\nDESKTOP SERVER 24986X\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = d.log();
  EXPECT_TRUE(has(log, "QRNSHELL: caption QUARN  [" + dos(d.cwd) + "] - ABC")) << log;
  EXPECT_TRUE(has(log, "QRNSHELL: SERVER 3: not an interface id")) << log;
  EXPECT_TRUE(has(log, "QRNSHELL: SERVER 24986X: not an interface id")) << log;
  EXPECT_FALSE(has(r.err, "Server Settings")) << r.err;
  EXPECT_TRUE(has(log, "QRNSHELL: INPUT WRITE DESKTOP STATBAR ABC")) << log;
}

// The remembered ZRA server and user id of WQUARN.INI.
const std::string kZraSettings = kInProcess + "[ZRA Servers]\nSRV1=srv1.db\n[ZRA]\nServerName=SRV1\nUserId=ME\n";

TEST(DesktopShell, TheServerSettingsDialogGivesWhatItsOkTook) {
  Desk d(kZraSettings);
  const std::string before = read_file(d.windir + "/WQUARN.INI");
  Result r = d.run("DESKTOP SERVER 24983\nDESKTOP SERVER\n", {"QUARN_DIALOGS=24912=SRV1+1,2"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = d.log();
  EXPECT_TRUE(has(log, "QRNSHELL: SERVER 24983: server SRV1, database , user ME, source ")) << log;
  EXPECT_TRUE(has(log, "QRNSHELL: SERVER 0: cancelled")) << log;
  EXPECT_EQ(read_file(d.windir + "/WQUARN.INI"), before) << "the settings OK kept were those remembered";
}

TEST(DesktopShell, TheRemoteMasterRetrievalSaysWhenItsServerDoesNotOpen) {
  Desk d(kZraSettings);
  Result r = d.run("DESKTOP ZRAMAS\n", {"QUARN_DIALOGS=24807+2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[ZRA Error] Unable to connect to server.")) << r.err;
  EXPECT_TRUE(has(d.log(), "QRNSHELL: ZRAMAS: ended")) << d.log();
  EXPECT_TRUE(has(d.log(), "ZRAWN3: the server SRV1 cannot be opened")) << d.log();
}

TEST(DesktopShell, WithoutTheSettingNothingOfTheShellHappens) {
  Desk d("InProcess=0\n");
  Result r = d.run("DESKTOP PROCLIST SALES\nDESKTOP STATBAR ABC\n", {"QUARN_DIALOGS=10033=SALES+1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.out, "SALES RAN")) << r.out;
  EXPECT_FALSE(has(r.err, "QrnExec")) << r.err;
  EXPECT_FALSE(has(d.log(), "QRNSHELL")) << d.log();
}

TEST(DesktopShell, OnTheTerminalTheListIsDrawnAndTheChoiceRunsWhileTheTitleSaysBusy) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "TYPE S.TXT\r\n";
  Desk d(kInProcess, lines);
  t.line("cd " + d.cwd + " && env -u QRNLOAD QUARN_WINDIR=" + d.windir + " " QUARN_DIR "/quarn; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", 30000)) << t.text();

  // Esc closes the list and nothing runs.
  t.line("DESKTOP PROCLIST SALES");
  ASSERT_TRUE(t.wait_for("QrnExec File List", 30000)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "QrnExec File List"); }, 30000)) << t.text();
  EXPECT_FALSE(has(t.text(), "SALES RAN")) << t.text();

  t.line("DESKTOP PROCLIST SALES");
  ASSERT_TRUE(t.wait_for("QrnExec File List", 30000)) << t.text();
  const std::vector<std::string> rows = t.screen();
  bool listed = false;
  for (const std::string& row : rows)
    if (has(row, "SALES ") && !has(row, "Application")) listed = true;
  EXPECT_TRUE(listed) << t.text();
  t.keys("Down");
  t.keys("Enter");
  EXPECT_TRUE(t.wait_until([&] { return has(t.pane_title(), "busy"); }, 30000)) << t.pane_title();
  ASSERT_TRUE(t.wait_for("SALES RAN", 30000)) << t.text();
  EXPECT_TRUE(t.wait_until([&] { return !has(t.pane_title(), "busy"); }, 60000)) << t.pane_title();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", 30000)) << t.text();
}

// F1 in a dialog is the shell's help command: help for the dialog's
// context, and "Developer Message" when help cannot be given.
TEST(DesktopShell, OnTheTerminalF1InADialogAsksTheShellForHelp) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  Desk d(kInProcess);
  t.line("cd " + d.cwd + " && env -u QRNLOAD QUARN_WINDIR=" + d.windir + " " QUARN_DIR "/quarn; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", 30000)) << t.text();
  t.line("DESKTOP PROCLIST SALES");
  ASSERT_TRUE(t.wait_for("QrnExec File List", 30000)) << t.text();
  // No help file: the box names the dialog's context (its template id,
  // 20579 = 0x5063, with bit 31 set).
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("Developer Message", 30000)) << t.text();
  EXPECT_TRUE(has(t.text(), "Help is not available for context -2147463069 [0x80005063].")) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Developer Message"); }, 30000)) << t.text();
  EXPECT_TRUE(has(t.text(), "QrnExec File List")) << t.text();
  // With the file in the current directory help answers, and no box.
  write_file(d.cwd + "/QRNSHELL.HLP", "help");
  t.keys("F1");
  ASSERT_TRUE(t.wait_until([&] { return count(d.log(), "QRNSHELL: help") == 2; }, 30000)) << d.log();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "QrnExec File List"); }, 30000)) << t.text();
  EXPECT_FALSE(has(t.text(), "Developer Message")) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", 30000)) << t.text();
  const std::string log = d.log();
  EXPECT_EQ(count(log, "WINHELP: QRNSHELL.HLP command 1 data 2147504227: no such help file"), 1u) << log;
  EXPECT_EQ(count(log, "WINHELP: QRNSHELL.HLP command 1 data 2147504227: answered"), 1u) << log;
  // Help was asked for, so it is told to close as the shell goes.
  EXPECT_EQ(count(log, "WINHELP: QRNSHELL.HLP command 2 data 0"), 1u) << log;
}

// At the terminal: the server settings dialog drawn with its labels, the
// password typed as asterisks, Esc writing nothing; the remote master
// retrieval signing on, listing T and writing T.MAS.
TEST(DesktopShell, OnTheTerminalTheServerAndMasterDialogsAreDrawnAndPlayed) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3";
  Desk d(kInProcess + "[ZRA Servers]\nSRV1=srv1.db\n");
  t.line("sqlite3 " + d.windir + "/srv1.db 'CREATE TABLE T(ID INTEGER, PRICE DECIMAL(9,2), NAME CHAR(10), D DATE);'");
  t.line("cd " + d.cwd + " && env -u QRNLOAD QUARN_WINDIR=" + d.windir + " " QUARN_DIR "/quarn; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", 30000)) << t.text();
  const std::string before = read_file(d.windir + "/WQUARN.INI");

  t.line("DESKTOP SERVER 24986");
  ASSERT_TRUE(t.wait_for("Server Settings", 30000)) << t.text();
  for (const char* label : {"Database Type:", "Server Name:", "Database:", "User Id:", "Password:", "Oracle"})
    EXPECT_TRUE(has(t.text(), label)) << label << "\n" << t.text();
  // The source list, which has nothing chosen, has the focus; Tab goes on
  // through the database and the user id to the password, which is drawn
  // as asterisks.
  t.keys("Tab Tab Tab");
  t.type("SECRET");
  ASSERT_TRUE(t.wait_for("******", 10000)) << t.text();
  EXPECT_FALSE(has(t.text(), "SECRET")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return has(d.log(), "QRNSHELL: SERVER 24986: cancelled"); }, 30000)) << d.log();
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Server Settings"); }, 30000)) << t.text();
  EXPECT_EQ(read_file(d.windir + "/WQUARN.INI"), before);
  EXPECT_FALSE(has(d.log(), "SECRET"));

  t.line("DESKTOP ZRAMAS");
  ASSERT_TRUE(t.wait_for("ZRA MASTER RETRIEVAL", 30000)) << t.text();
  t.type("ME");
  t.keys("Tab");
  t.type("PW");
  t.keys("Tab Down");
  ASSERT_TRUE(t.wait_for("SRV1", 10000)) << t.text();
  // Enter is Connect: T is listed.
  t.keys("Enter");
  auto listed = [&] {
    for (const std::string& row : t.screen())
      if (has(row, "\u2502 T  ")) return true;
    return false;
  };
  ASSERT_TRUE(t.wait_until(listed, 30000)) << t.text();
  // From the password to the server and the list; Space selects T, Tab
  // reaches Retrieve.
  t.keys("Tab Tab Space");
  t.keys("Tab Enter");
  ASSERT_TRUE(t.wait_until([&] { return has(read_file(d.cwd + "/T.MAS"), "FIELDNAME=D,"); }, 30000)) << t.text();
  EXPECT_TRUE(has(read_file(d.cwd + "/T.MAS"), "FILENAME=T,SUFFIX=ZRA\r\n")) << read_file(d.cwd + "/T.MAS");
  // The access file is written after the master.
  const std::string acx = "SEGNAME=ONE, TABLENAME=T,KEYS=1,WRITE=YES,SERVER=SRV1,$\r\n";
  EXPECT_TRUE(t.wait_until([&] { return read_file(d.cwd + "/T.ACX") == acx; }, 30000)) << read_file(d.cwd + "/T.ACX");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return has(d.log(), "QRNSHELL: ZRAMAS: ended"); }, 30000)) << d.log();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", 30000)) << t.text();
}

}  // namespace
