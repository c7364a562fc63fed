// Piped input as a script gives it: a question that would destroy data
// takes only a yes, and no line that is no answer to it; a syntax error
// asks for no reply; the end of the input and an end signal end MODIFY's
// data in order; and a MODIFY that is refused runs none of its data.  At
// the terminal the same question and the same signals.  The file is read
// back through the database engine's user program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A9, $\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, $\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D8, $\n";

const char* const kLoad = "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n";

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

size_t count(const std::string& s, const std::string& t) {
  size_t n = 0;
  for (size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + 1)) ++n;
  return n;
}

struct Session {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  Session() { write_file(dir + "/EMP.MAS", kEmp); }
  Result quarn(const std::string& typed) {
    Invocation r;
    r.cwd = dir;
    r.windir = windir;
    r.args = {"NOMENU"};
    r.input = typed;
    return run(r);
  }
  // The EMP_ID of every instance, in the order the engine walks them.
  std::vector<std::string> ids() {
    Invocation r;
    r.cwd = dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {"EMP"};
    const Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::vector<std::string> out;
    size_t at = 0;
    while (at < res.out.size()) {
      size_t end = res.out.find('\n', at);
      if (end == std::string::npos) end = res.out.size();
      const std::string line = res.out.substr(at, end - at);
      if (line.rfind("EMPINFO  ", 0) == 0 && !has(line, " under ")) {
        const std::string rest = line.substr(9);
        out.push_back(rest.substr(0, rest.find(' ')));
      }
      at = end + 1;
    }
    return out;
  }
  void load_two() {
    const Result res = quarn("CREATE FILE EMP\n" + std::string(kLoad) + "A1,ONE,1\nA2,TWO,2\nEND\nFIN\n");
    ASSERT_EQ(res.status, 0) << res.out;
    ASSERT_EQ(ids(), (std::vector<std::string>{"A1", "A2"}));
  }
};

const std::vector<std::string> kNone;
const std::vector<std::string> kTwo{"A1", "A2"};

TEST(PipedInput, CreateOverALoadedFileRecreatesItOnlyOnYes) {
  struct Case {
    const char* after;  // what follows CREATE FILE EMP
    const std::vector<std::string>& kept;
    const char* shown;  // what the run shows after the question
  } cases[] = {
      // The end verb is no answer: the question ends, the file is kept and
      // FIN ends the session.
      {"FIN\n", kTwo, "REPLY :>FIN\n>>FIN"},
      {"N\nFIN\n", kTwo, "REPLY :>N\n>>FIN"},
      {"Q\nFIN\n", kTwo, "REPLY :>Q\n>>FIN"},
      // A command is no answer: it runs as the command it is.
      {"BOGUS\nFIN\n", kTwo, "(QRN10103) UNRECOGNIZED COMMAND: BOGUS"},
      {"YESTERDAY\nFIN\n", kTwo, "UNRECOGNIZED COMMAND: YESTERDAY"},
      // The input ends at the question.
      {"", kTwo, "REPLY :>FIN\n>>FIN"},
      {"Y\nFIN\n", kNone, "REPLY :>Y\n>>FIN"},
      {"yes\nFIN\n", kNone, "REPLY :>YES\n>>FIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Session s;
    s.load_two();
    const Result res = s.quarn(std::string("CREATE FILE EMP\n") + c.after);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, "(QRN441) THE FILE EXISTS. REPLY Y TO CREATE IT AGAIN, ANYTHING ELSE TO STOP\n"))
        << res.out;
    EXPECT_TRUE(has(res.out, c.shown)) << res.out;
    EXPECT_EQ(s.ids(), c.kept) << res.out;
  }
}

TEST(PipedInput, DeletingEveryFileTakesOnlyYes) {
  struct Case {
    const char* after;  // what follows DEL *.*
    bool deleted;
    const char* shown;
  } cases[] = {
      {"YESTERDAY\nFIN\n", false, "UNRECOGNIZED COMMAND: YESTERDAY"},
      {"FIN\n", false, "(Y/N)? FIN\n>>FIN"},
      {"NO\nFIN\n", false, "(Y/N)? NO\n>>FIN"},
      {"", false, ">>FIN"},
      {"YES\nFIN\n", true, "(Y/N)? YES\n>>FIN"},
      {"y\nFIN\n", true, "(Y/N)? y\n>>FIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Session s;
    write_file(s.dir + "/A.TXT", "a");
    const Result res = s.quarn(std::string("DOS DEL *.*\n") + c.after);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, "Are you sure (Y/N)? ")) << res.out;
    EXPECT_TRUE(has(res.out, c.shown)) << res.out;
    EXPECT_EQ(access((s.dir + "/A.TXT").c_str(), F_OK) != 0, c.deleted) << res.out;
  }
}

TEST(PipedInput, TheEndOfTheInputEndsModifysDataInOrder) {
  struct Case {
    const char* data;  // after the procedure; the input ends there
    std::vector<std::string> stored;
    const char* totals;
  } cases[] = {
      {"F1,OK,1\n", {"A1", "A2", "F1"}, "TOTAL=     1  ACCEPTED=     1  REJECTED=     0"},
      // A transaction the input cuts short is rejected as incomplete.
      {"F1,OK,1\nF2,CUT,\n", {"A1", "A2", "F1"}, "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
      {"F1,OK,1\nF2,CUT,", {"A1", "A2", "F1"}, "TOTAL=     2  ACCEPTED=     1  REJECTED=     1"},
      {"", {"A1", "A2"}, "TOTAL=     0  ACCEPTED=     0  REJECTED=     0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Session s;
    s.load_two();
    const Result res = s.quarn(std::string(kLoad) + c.data);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, c.totals)) << res.out;
    EXPECT_TRUE(has(res.out, " SEGMENTS:     INPUT=")) << res.out;
    EXPECT_FALSE(has(res.out, "FIN,$")) << "the end verb is no data line\n" << res.out;
    EXPECT_TRUE(has(res.out, ">>FIN")) << "the session ends after the run\n" << res.out;
    EXPECT_EQ(s.ids(), c.stored) << res.out;
  }
  // PROMPT asks for each field, a CRTFORM screen reads one line a field:
  // the input (or the end word) comes after the second transaction's first
  // field, which is then rejected naming the field it waited for.
  const std::string crtform =
      "MODIFY FILE EMP\nCRTFORM\n\"<5>ID: <EMP_ID>\"\n\"<30>NAME: <LAST_NAME>\"\n\"</2<5>PAY: <SALARY>\"\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n";
  const struct {
    const char* name;
    std::string typed;
  } per_field[] = {
      {"PROMPT", "MODIFY FILE EMP\nPROMPT EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\nP1\nPP\n5\nP2\n"},
      {"CRTFORM", crtform + "P1\nPP\n5\nP2\n"},
      {"CRTFORM, the end word", crtform + "P1\nPP\n5\nP2\nEND\nFIN\n"},
  };
  for (const auto& c : per_field) {
    SCOPED_TRACE(c.name);
    Session s;
    s.load_two();
    const Result res = s.quarn(c.typed);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, "(QRN311) TRANSACTION REJECTED: LAST_NAME")) << res.out;
    EXPECT_TRUE(has(res.out, "TOTAL=     2  ACCEPTED=     1  REJECTED=     1")) << res.out;
    EXPECT_EQ(s.ids(), (std::vector<std::string>{"A1", "A2", "P1"})) << res.out;
  }
}

// quarn reading a FIFO, its output in a file.
struct OnFifo {
  std::string fifo, out;
  pid_t pid = -1;
  int writer = -1;
  explicit OnFifo(const Session& s, const std::vector<std::string>& env = {})
      : fifo(s.dir + "/in.fifo"), out(s.dir + "/out.txt") {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid = fork();
    if (pid == 0) {
      if (chdir(s.dir.c_str()) != 0) _exit(126);
      setenv("QUARN_WINDIR", s.windir.c_str(), 1);
      unsetenv("QRNLOAD");
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      int in = open(fifo.c_str(), O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0) _exit(126);
      dup2(in, 0);
      dup2(o, 1);
      dup2(o, 2);
      const std::string program = std::string(QUARN_DIR) + "/quarn";
      execl(program.c_str(), program.c_str(), "NOMENU", static_cast<char*>(nullptr));
      _exit(127);
    }
    writer = open(fifo.c_str(), O_WRONLY);
  }
  void send(const std::string& text) { ASSERT_EQ(write(writer, text.data(), text.size()), ssize_t(text.size())); }
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (has(read_file(out), text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The end of the input: the writer closes the FIFO.
  void finish() {
    if (writer >= 0) close(writer);
    writer = -1;
  }
  int end(int sig) {
    if (sig != 0) kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  ~OnFifo() {
    if (writer >= 0) close(writer);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(PipedInput, AnEndSignalWhileModifyWaitsStoresWhatWasAccepted) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Session s;
    s.load_two();
    OnFifo q(s);
    q.send(std::string(kLoad) + "S1,A,1\nS2,B,2\nS3,C,3\n");
    ASSERT_TRUE(q.wait_for(">S3,C,3\n>")) << read_file(q.out);
    EXPECT_EQ(q.end(sig), 128 + sig) << read_file(q.out);
    const std::string out = read_file(q.out);
    EXPECT_TRUE(has(out, "TOTAL=     3  ACCEPTED=     3  REJECTED=     0")) << out;
    EXPECT_TRUE(has(out, " SEGMENTS:     INPUT=     3")) << out;
    EXPECT_EQ(s.ids(), (std::vector<std::string>{"A1", "A2", "S1", "S2", "S3"})) << out;
  }
}

// The signal comes while the run works: a page write of the file is held
// until it comes, and the run reads no more of its data file after it.
TEST(PipedInput, AnEndSignalWhileModifyReadsAFileStoresWhatWasAccepted) {
  Session s;
  s.load_two();
  std::string data;
  for (int i = 1; i <= 3000; ++i) data += "D" + std::to_string(i) + ",N,1,$\n";
  write_file(s.dir + "/D.DAT", data);
  const std::string log = s.dir + "/fault.log";
  OnFifo q(s, {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=pwrite,write", "QN_FAULT_PATH=EMP.QRN",
               "QN_FAULT_AFTER=3", "QN_FAULT_TIMES=1", "QN_FAULT_STALL=1", "QN_FAULT_LOG=" + log});
  q.send("FILEDEF DDATA DISK D.DAT\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nDATA ON DDATA\nCHECK 100\n"
         "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n");
  bool stalled = false;
  for (int i = 0; i < 3000 && !stalled; ++i) {
    stalled = has(read_file(log), "stalled");
    if (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stalled) << read_file(q.out);
  EXPECT_EQ(q.end(SIGTERM), 128 + SIGTERM) << read_file(q.out);
  const std::string out = read_file(q.out);
  const size_t at = out.find("ACCEPTED=");
  ASSERT_NE(at, std::string::npos) << out;
  const int accepted = std::stoi(out.substr(at + 9, 6));
  EXPECT_GT(accepted, 0) << out;
  EXPECT_LT(accepted, 3000) << "the data ended at the signal\n" << out;
  EXPECT_TRUE(has(out, " SEGMENTS:     INPUT=")) << out;
  EXPECT_EQ(s.ids().size(), size_t(accepted) + 2) << out;
}

// The write system calls a running process has made.
long writes_made(pid_t pid) {
  const std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
  const size_t at = io.find("syscw: ");
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

// Piped transactions flow as lines from a file do: no write to standard
// output for each one (the output leaves in large pieces, and at least
// once in 20 ms), yet every echo and both statistics lines are there
// once the engine waits for the next command.
TEST(PipedInput, PipedTransactionsLeaveInLargeWrites) {
  Session s;
  s.load_two();
  std::string data;
  for (int i = 1; i <= 2000; ++i) data += "P" + std::to_string(i) + ",N,1\n";
  OnFifo q(s);
  q.send(std::string(kLoad) + data + "END\n");
  ASSERT_TRUE(q.wait_for(" SEGMENTS:     INPUT=  2000")) << read_file(q.out).substr(0, 2000);
  ASSERT_TRUE(q.wait_for("\n>>")) << read_file(q.out).substr(0, 2000);
  const long writes = writes_made(q.pid);
  ASSERT_GE(writes, 0) << "the process's counts cannot be read";
  EXPECT_LT(writes, 1000) << "writes for 2000 transactions, the file's pages among them";
  q.send("FIN\n");
  q.finish();
  EXPECT_EQ(q.end(0), 0);
  const std::string out = read_file(q.out);
  const std::string tail = out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  EXPECT_TRUE(has(out, "TOTAL=  2000  ACCEPTED=  2000  REJECTED=     0")) << tail;
  EXPECT_EQ(count(out, ",N,1\n"), 2000u);
  EXPECT_TRUE(has(out, "\n>P1,N,1\n>P2,N,1\n")) << out.substr(0, 2000);
  EXPECT_TRUE(has(out, ">P2000,N,1\n")) << tail;
  EXPECT_TRUE(has(out, "\n>>FIN")) << tail;
  EXPECT_EQ(s.ids().size(), 2002u);
}

// A writer that pauses: what the engine wrote reaches the reader before
// it waits for the next line (the prompt after the echo), whether the
// pause falls between lines or inside one; the input may end mid-line.
TEST(PipedInput, AWriterThatPausesSeesTheOutputBeforeTheEngineWaits) {
  Session s;
  s.load_two();
  OnFifo q(s);
  q.send(std::string(kLoad) + "S1,A,1\n");
  ASSERT_TRUE(q.wait_for(">S1,A,1\n>")) << read_file(q.out);
  q.send("S2,B");
  // Half a line is not typed: nothing of it is echoed yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(has(read_file(q.out), ">S2")) << read_file(q.out);
  q.send(",2\nS3,C,3\nEND\n");
  ASSERT_TRUE(q.wait_for(" SEGMENTS:     INPUT=     3")) << read_file(q.out);
  ASSERT_TRUE(q.wait_for(">>")) << read_file(q.out);
  EXPECT_TRUE(has(read_file(q.out), ">S2,B,2\n>S3,C,3\n>END\n")) << read_file(q.out);
  // The last command has no line feed: the end of the input ends it.
  q.send("TYPE NOSUCH.TXT");
  q.finish();
  EXPECT_EQ(q.end(0), 0) << read_file(q.out);
  const std::string out = read_file(q.out);
  EXPECT_TRUE(has(out, ">>TYPE NOSUCH.TXT\nCannot open source file NOSUCH.TXT for TYPE command\n(QRN10029) OPERATING SYSTEM COMMAND FAILED\n>>FIN")) << out;
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"A1", "A2", "S1", "S2", "S3"})) << out;
}

// Another program started from the session writes to the same output: it
// comes between the engine's lines in the order they were written, the
// engine's output held in its buffer brought out before the program runs.
TEST(PipedInput, AProgramsOutputComesBetweenTheEnginesLinesInOrder) {
  Session s;
  std::string a, b;
  for (int i = 0; i < 3000; ++i) {
    a += "ALPHA " + std::to_string(i) + "\r\n";
    b += "BRAVO " + std::to_string(i) + "\r\n";
  }
  write_file(s.dir + "/A.TXT", a);
  write_file(s.dir + "/B.TXT", b);
  std::string echo = "C:/bin/echo";
  for (char& c : echo)
    if (c == '/') c = '\\';
  const Result res = s.quarn("TYPE A.TXT\nDOS " + echo + " MIDDLE\nTYPE B.TXT\nDOS " + echo + " LAST\nFIN\n");
  EXPECT_EQ(res.status, 0) << res.err;
  const size_t last_a = res.out.find("ALPHA 2999\n"), middle = res.out.find("\nMIDDLE\n"),
               first_b = res.out.find("BRAVO 0\n"), last_b = res.out.find("BRAVO 2999\n"),
               last = res.out.find("\nLAST\n");
  ASSERT_NE(last_a, std::string::npos) << res.out.substr(0, 500);
  ASSERT_NE(middle, std::string::npos) << res.out.substr(0, 500);
  ASSERT_NE(last, std::string::npos) << res.out.substr(res.out.size() > 500 ? res.out.size() - 500 : 0);
  EXPECT_LT(last_a, middle);
  EXPECT_LT(middle, first_b);
  EXPECT_LT(last_b, last);
  EXPECT_EQ(count(res.out, "ALPHA "), 3000u);
  EXPECT_EQ(count(res.out, "BRAVO "), 3000u);
}

// An end signal while the run works and its output waits in the buffer:
// the run ends its data, closes the file and says what it stored; every
// transaction it counts as accepted is in the file and was echoed.
TEST(PipedInput, AnEndSignalWhileOutputIsBufferedLosesNothingAccepted) {
  Session s;
  s.load_two();
  std::string data;
  for (int i = 1; i <= 3000; ++i) data += "B" + std::to_string(i) + ",N,1\n";
  const std::string log = s.dir + "/fault.log";
  OnFifo q(s, {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=pwrite,write", "QN_FAULT_PATH=EMP.QRN",
               "QN_FAULT_AFTER=3", "QN_FAULT_TIMES=1", "QN_FAULT_STALL=1", "QN_FAULT_LOG=" + log});
  q.send("MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nCHECK 100\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + data);
  bool stalled = false;
  for (int i = 0; i < 3000 && !stalled; ++i) {
    stalled = has(read_file(log), "stalled");
    if (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stalled) << read_file(q.out);
  EXPECT_EQ(q.end(SIGTERM), 128 + SIGTERM) << read_file(q.out);
  const std::string out = read_file(q.out);
  const size_t at = out.find("ACCEPTED=");
  ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  const int accepted = std::stoi(out.substr(at + 9, 6));
  EXPECT_GT(accepted, 0) << out;
  EXPECT_LT(accepted, 3000) << "the data ended at the signal";
  EXPECT_TRUE(has(out, " SEGMENTS:     INPUT=")) << out;
  for (int i = 1; i <= accepted; ++i)
    ASSERT_TRUE(has(out, ">B" + std::to_string(i) + ",N,1\n")) << "the echo of B" << i << " is missing";
  EXPECT_EQ(s.ids().size(), size_t(accepted) + 2) << out;
}

TEST(PipedInput, ARefusedModifyRunsNoneOfItsData) {
  // Each data line would show "RAN" or make X.TXT, were it run as a command.
  const std::string data = "DOS ECHO RAN\nDOS ECHO X > X.TXT\nZ9,NEW,9\nEND\n";
  struct Case {
    const char* name;
    std::string typed;
    const char* refusal;
    int status = 0;  // a master that cannot be read fails the session
  } cases[] = {
      {"unknown suffix", "MODIFY FILE ODD\nFREEFORM EMP_ID\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + data,
       "(QRN438) UNKNOWN FILE SUFFIX: XYZ\n"},
      {"no master", "MODIFY FILE NOSUCH\nFREEFORM EMP_ID\nEND\n" + data, "(QRN216)", 1},
      // The second error's line would have been taken as the first's
      // reply, and the procedure run.
      {"two errors",
       "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME NOSUCH\nSALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n" + data,
       "(QRN10074) MODIFY REQUEST IN ERROR, NOT RUN"},
      // An error found at the END: what follows is the data.
      {"error at its end", "MODIFY FILE EMP\nMATCH EMP_ID\nON NOMATCH GOTO NOWHERE\nEND\n" + data, "(QRN473)"},
      {"in a procedure", "EX REFUSED\n", "(QRN438) UNKNOWN FILE SUFFIX: XYZ\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.load_two();
    write_file(s.dir + "/ODD.MAS", "FILENAME=ODD, SUFFIX=XYZ,$\nSEGNAME=S1, SEGTYPE=S1,$\nFIELDNAME=EMP_ID, FORMAT=A9,$\n");
    write_file(s.dir + "/REFUSED.QEX",
               "MODIFY FILE ODD\r\nFREEFORM EMP_ID\r\nEND\r\nDOS ECHO RAN\r\nDOS ECHO X > X.TXT\r\nZ9,NEW,9\r\nEND\r\n"
               "DOS ECHO AFTER\r\n");
    const Result res = s.quarn(c.typed + "DOS ECHO AFTER\nFIN\n");
    EXPECT_EQ(res.status, c.status) << res.out;
    EXPECT_TRUE(has(res.out, c.refusal)) << res.out;
    EXPECT_FALSE(has(res.out, "REPLY :")) << "piped input holds no replies\n" << res.out;
    EXPECT_FALSE(has(res.out, "\nRAN\n")) << res.out;
    EXPECT_FALSE(has(res.out, "UNRECOGNIZED COMMAND")) << res.out;
    EXPECT_FALSE(has(res.out, "STARTING")) << res.out;
    for (const char* line : {"DOS ECHO RAN", "DOS ECHO X > X.TXT", "Z9,NEW,9"})
      EXPECT_EQ(count(res.out, std::string("(QRN10161) NOT APPLIED: ") + line + "\n"), 1u) << line << "\n" << res.out;
    EXPECT_EQ(count(res.out, "NOT APPLIED"), 3u) << "the procedure's lines are no data\n" << res.out;
    EXPECT_TRUE(has(res.out, "\nAFTER\n")) << "the command after the data runs\n" << res.out;
    EXPECT_NE(access((s.dir + "/X.TXT").c_str(), F_OK), 0);
    EXPECT_EQ(s.ids(), kTwo) << res.out;
  }
}

// quarn on the tmux terminal in the session's directory.
struct OnTerminal {
  Tmux t;
  Session& s;
  explicit OnTerminal(Session& session) : s(session) {}
  bool start() {
    if (!t.ok()) return false;
    t.line("cd " + s.dir + " && env -u QRNLOAD QUARN_WINDIR=" + s.windir + " sh -c 'echo $$ > pid; exec " +
           std::string(QUARN_DIR) + "/quarn NOMENU'; echo quarn-ended-$?");
    return t.wait_for(">>", 30000);
  }
  // A line typed as it stands (tmux would take END for the End key).
  void line(const std::string& text) {
    t.type(text);
    t.keys("Enter");
  }
  pid_t pid() { return pid_t(std::stol("0" + read_file(s.dir + "/pid"))); }
};

TEST(TerminalInput, CreateOverALoadedFileRecreatesItOnlyOnYes) {
  Session s;
  s.load_two();
  OnTerminal q(s);
  if (!q.start()) GTEST_SKIP() << "no tmux";
  q.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("REPLY :", 30000)) << q.t.text();
  q.line("GO");
  ASSERT_TRUE(q.t.wait_for("REPLY :>GO\n>>", 30000)) << q.t.text();
  EXPECT_EQ(s.ids(), kTwo) << q.t.text();
  q.line("CREATE FILE EMP");
  ASSERT_TRUE(q.t.wait_for("REPLY :>GO\n>>CREATE FILE EMP", 30000)) << q.t.text();
  ASSERT_TRUE(q.t.wait_until([&] { return count(q.t.text(), "REPLY :") == 2; }, 30000)) << q.t.text();
  q.line("Y");
  ASSERT_TRUE(q.t.wait_for("REPLY :>Y\n>>", 30000)) << q.t.text();
  EXPECT_EQ(s.ids(), kNone) << q.t.text();
  q.line("FIN");
  EXPECT_TRUE(q.t.wait_for("quarn-ended-0", 30000)) << q.t.text();
}

TEST(TerminalInput, AnEndSignalWhileModifyWaitsStoresWhatWasAccepted) {
  Session s;
  s.load_two();
  OnTerminal q(s);
  if (!q.start()) GTEST_SKIP() << "no tmux";
  for (const char* l : {"MODIFY FILE EMP", "FREEFORM EMP_ID LAST_NAME SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE",
                        "END", "T1,ONE,1", "T2,TWO,2"})
    q.line(l);
  // A line half typed is no transaction.
  q.t.type("T3,HALF");
  ASSERT_TRUE(q.t.wait_for(">T3,HALF", 30000)) << q.t.text();
  ASSERT_EQ(kill(q.pid(), SIGTERM), 0);
  ASSERT_TRUE(q.t.wait_for("quarn-ended-143", 30000)) << q.t.text();
  EXPECT_TRUE(q.t.wait_for("TOTAL=     2  ACCEPTED=     2  REJECTED=     0", 1000)) << q.t.text();
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"A1", "A2", "T1", "T2"})) << q.t.text();
}

}  // namespace
