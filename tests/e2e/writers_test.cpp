// One writer at a time and durable checkpoints, as a user meets them: a
// second process that would change a database file another is changing is
// refused at its open and changes nothing; a sync or close of the file
// that fails is a write error; a load stopped without its close is told at
// the next open for change and a rerun completes it; a reader walking the
// file while it is loaded never meets damage.  The records are read back
// through the local database engine's example program (hlidemo).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A9, $\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, $\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D8, $\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Place {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  Place() { write_file(dir + "/EMP.MAS", kEmp); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
};

// The MODIFY procedure of a load: new keys are included, known ones
// rejected, or (update) the salary of a known key changed.
std::string procedure(bool update) {
  return std::string("MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n") +
         (update ? "ON MATCH UPDATE SALARY\n" : "ON MATCH REJECT\n") + "END\n";
}

// The same procedure reading its transactions from the file LOAD.DAT.
std::string procedure_from_file(bool update) {
  return std::string("FILEDEF EMPIN DISK LOAD.DAT\nMODIFY FILE EMP\nFREEFORM FROM EMPIN EMP_ID LAST_NAME SALARY\n"
                     "MATCH EMP_ID\nON NOMATCH INCLUDE\n") +
         (update ? "ON MATCH UPDATE SALARY\n" : "ON MATCH REJECT\n") + "END\n";
}

// LOAD.DAT: the records prefix000000 .. of a load from a file.
void data_file(const Place& p, const char* prefix, int from, int to) {
  std::string out;
  char line[64];
  for (int i = from; i < to; ++i) {
    std::snprintf(line, sizeof line, "%s%06d,N%d,%d\r\n", prefix, i, i, i);
    out += line;
  }
  write_file(p.path("LOAD.DAT"), out);
}

// Transactions prefix000000 .. with the salary `salary` (-1: the number).
std::string transactions(const char* prefix, int from, int to, int salary = -1) {
  std::string out;
  char line[64];
  for (int i = from; i < to; ++i) {
    std::snprintf(line, sizeof line, "%s%06d,N%d,%d,$\n", prefix, i, i, salary < 0 ? i : salary);
    out += line;
  }
  return out;
}

Result quarn(const Place& p, const std::string& typed, std::vector<std::string> env = {}, int timeout = 120) {
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.args = {"NOMENU"};
  r.input = typed;
  r.env = std::move(env);
  r.timeout_seconds = timeout;
  return run(r);
}

// The instances of EMP as the user program lists them, one line each
// ("EMPINFO  key  name  salary"); *status its exit status.
std::vector<std::string> listed(const Place& p, int* status = nullptr) {
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  Result res = run(r);
  if (status) *status = res.status;
  std::vector<std::string> lines;
  std::istringstream in(res.out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("EMPINFO  ", 0) == 0 && !has(l, "under SYSTEM")) lines.push_back(l);
  return lines;
}

int count_with(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines) n += has(l, part) ? 1 : 0;
  return n;
}

// A quarn that runs while the test goes on: what it was typed, its output
// so far, its end.
class Live {
 public:
  Live(const Place& p, const std::vector<std::string>& env = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QUARN_WINDIR=", 13) != 0 && std::strncmp(*e, "QRNLOAD=", 8) != 0 &&
          std::strncmp(*e, "QUARN_DDE_DIR=", 14) != 0)
        env_strings.emplace_back(*e);
    env_strings.push_back("QUARN_WINDIR=" + p.windir);
    env_strings.push_back("QUARN_DDE_DIR=" + p.windir + "/dde");
    for (const std::string& e : env) env_strings.push_back(e);
    std::vector<std::string> args = {std::string(QUARN_DIR) + "/quarn", "NOMENU"};
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : env_strings) envp.push_back(e.data());
      envp.push_back(nullptr);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      if (chdir(p.dir.c_str()) != 0) _exit(126);
      execve(args[0].c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
  }
  ~Live() {
    if (status_ < 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    if (in_ >= 0) close(in_);
    close(out_);
  }
  // Only short texts are typed (the pipe holds them whole): long inputs
  // come from files.
  void type(const std::string& text) {
    size_t put = 0;
    while (put < text.size() && in_ >= 0) {
      const ssize_t w = ::write(in_, text.data() + put, text.size() - put);
      if (w < 0) break;
      put += size_t(w);
      drain();
    }
  }
  // A short text typed: what quarn has not read stays in the pipe.
  void end_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void signal_it(int sig) { kill(pid_, sig); }
  bool running() {
    drain();
    if (status_ >= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return false;
    }
    return true;
  }
  // Waits (at most two minutes) until the condition holds; false when
  // quarn ended first or it never did.
  bool until(const std::function<bool()>& condition) {
    for (int i = 0; i < 12000; ++i) {
      if (condition()) return true;
      if (!running()) return condition();
      usleep(10000);
    }
    return false;
  }
  int wait() {
    for (int i = 0; i < 12000 && running(); ++i) usleep(10000);
    if (status_ < 0) {
      kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
      status_ = 999;
    }
    drain();
    return status_;
  }
  const std::string& out() {
    drain();
    return output_;
  }

 private:
  void drain() {
    char buf[65536];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, size_t(n));
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int status_ = -1;
  std::string output_;
};

std::string fault_log(const Place& p) { return p.windir + "/faults.log"; }

std::vector<std::string> faults(const Place& p, const std::string& calls, int after, const std::string& error,
                                bool stall = false) {
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=" + calls,
                                  "QN_FAULT_PATH=EMP.QRN", "QN_FAULT_AFTER=" + std::to_string(after),
                                  "QN_FAULT_ERRNO=" + error, "QN_FAULT_LOG=" + fault_log(p)};
  if (stall) {
    env.push_back("QN_FAULT_STALL=1");
    env.push_back("QN_FAULT_TIMES=1");
  }
  return env;
}

// The count the next open for change says the last checkpoint was at
// (-1 when it says nothing of an earlier run).
int said_checkpoint(const std::string& out) {
  if (!has(out, "(QRN244) THE LAST CHANGE RUN DID NOT END:")) return -1;
  const std::string lead = "(QRN245) TRANSACTIONS NOT STORED AFTER THE CHECKPOINT AT ";
  const size_t at = out.find(lead);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + lead.size());
}

}  // namespace

// Two writers of one file: the one that opened it first runs; the other,
// a MODIFY or a user program with update rights, is refused at its open
// with the file named, changes nothing and ends with a failure status.
TEST(Writers, ASecondWriterIsRefusedAtOpenAndChangesNothing) {
  Place p;
  ASSERT_EQ(quarn(p, procedure(false) + transactions("K", 0, 10) + "END\nFIN\n").status, 0);
  Live first(p);
  first.type(procedure(false) + transactions("A", 0, 3));
  // The first run waits for its next transaction, the file its own.
  ASSERT_TRUE(first.until([&] { return has(first.out(), ">A000002"); })) << first.out();

  Result second = quarn(p, procedure(false) + transactions("B", 0, 50) + "END\nFIN\n");
  EXPECT_TRUE(has(second.out, "(QRN243) DATABASE FILE IN USE BY ANOTHER PROCESS:")) << second.out;
  EXPECT_TRUE(has(second.out, "EMP.QRN")) << second.out;
  EXPECT_NE(second.status, 0);
  EXPECT_FALSE(has(second.out, "TRANSACTIONS: TOTAL")) << "no run: " << second.out;

  int status = 0;
  Invocation user;
  user.cwd = p.dir;
  user.windir = p.windir;
  user.program = QN_HLIDEMO;
  user.args = {"EMP"};
  user.input = "EMPINFO U1 USER 1\n";
  Result program = run(user);
  EXPECT_TRUE(has(program.out, "open: status 243")) << program.out;
  EXPECT_NE(program.status, 0);

  // A SCAN reads the file as it pleases, but its change is refused.
  Result scan = quarn(p, "SCAN FILE EMP\nNEXT\nCHANGE SALARY=999\nEND\nFIN\n");
  EXPECT_TRUE(has(scan.out, "(QRN243) DATABASE FILE IN USE BY ANOTHER PROCESS:")) << scan.out;
  EXPECT_FALSE(has(scan.out, "(QRN322)")) << scan.out;

  first.type("END\nFIN\n");
  first.end_input();
  EXPECT_EQ(first.wait(), 0) << first.out();
  EXPECT_TRUE(has(first.out(), "ACCEPTED=     3")) << first.out();
  EXPECT_FALSE(p.exists("EMP.QRL")) << "a run that ended in order leaves no marker";

  const std::vector<std::string> records = listed(p, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(records.size(), 13u);
  EXPECT_EQ(count_with(records, "EMPINFO  A0"), 3);
  EXPECT_EQ(count_with(records, "EMPINFO  B0"), 0);
  EXPECT_EQ(count_with(records, "EMPINFO  U1"), 0);
  EXPECT_EQ(count_with(records, " 999.00"), 0);

  // Once the first has ended, the second is let in.
  Result later = quarn(p, procedure(false) + transactions("B", 0, 50) + "END\nFIN\n");
  EXPECT_EQ(later.status, 0) << later.out;
  EXPECT_EQ(listed(p).size(), 63u);
}

// A failing sync or close of the database file, during a load or an
// update, is a write error: the file and the reason are said, quarn ends
// with a failure status, and every transaction stored by the last good
// checkpoint is there; the next open for change says the run did not end
// when the failure came before its close.
TEST(Writers, AFailedSyncOrCloseIsAWriteErrorAndLosesNothingStored) {
  struct Row {
    const char* call;
    const char* error;
    const char* reason;
    bool update;
  } rows[] = {
      {"fsync", "ENOSPC", "NO SPACE LEFT ON DEVICE", false},
      {"fsync", "EIO", "INPUT/OUTPUT ERROR", true},
      {"close", "EIO", "INPUT/OUTPUT ERROR", false},
      {"close", "ENOSPC", "NO SPACE LEFT ON DEVICE", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + row.error + (row.update ? " update" : " load"));
    Place p;
    ASSERT_EQ(quarn(p, procedure(false) + transactions("K", 0, 2000) + "END\nFIN\n").status, 0);
    // A load of new keys, or an update of every known one.
    const std::string typed = row.update ? procedure(true) + transactions("K", 0, 2000, 7) + "END\nFIN\n"
                                         : procedure(false) + transactions("L", 0, 2000) + "END\nFIN\n";
    // The sync of the second checkpoint fails (the first is good); a close
    // fails at the first close of the written file.
    const int after = std::string(row.call) == "fsync" ? 1 : 0;
    Result failed = quarn(p, typed, faults(p, row.call, after, row.error));
    ASSERT_TRUE(has(read_file(fault_log(p)), row.call == std::string("fsync") ? "fdatasync" : "close"))
        << "the fault was met";
    EXPECT_TRUE(has(failed.out, "(QRN246) WRITE ERROR ON FILE:")) << failed.out;
    EXPECT_TRUE(has(failed.out, "EMP.QRN")) << failed.out;
    EXPECT_TRUE(has(failed.out, row.reason)) << failed.out;
    EXPECT_NE(failed.status, 0);

    // What the next open for change says, and what the file holds.
    Result next = quarn(p, "MODIFY FILE EMP\nGOTO EXIT\nEND\nFIN\n");
    const int stored = said_checkpoint(next.out);
    int status = 0;
    const std::vector<std::string> records = listed(p, &status);
    ASSERT_EQ(status, 0);
    if (std::string(row.call) == "fsync") {
      // The first checkpoint, 500 transactions in, was good.
      EXPECT_EQ(stored, 500) << next.out;
    } else {
      // The run's close synced the file before the close failed.
      EXPECT_EQ(stored, -1) << next.out;
    }
    const int sure = stored < 0 ? 2000 : stored;
    if (row.update) {
      EXPECT_EQ(records.size(), 2000u);
      for (int i = 0; i < sure; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "EMPINFO  K%06d ", i);
        bool changed = false;
        for (const std::string& l : records) changed = changed || (l.rfind(key, 0) == 0 && has(l, " 7.00"));
        ASSERT_TRUE(changed) << key;
      }
    } else {
      EXPECT_GE(count_with(records, "EMPINFO  L0"), sure);
      EXPECT_EQ(count_with(records, "EMPINFO  K0"), 2000);
    }
  }
}

// A load stopped without its close (killed at twenty moments of its
// writing): each time the file opens and walks, the next open for change
// says the last run did not end, and a rerun of the load gives exactly
// its records.
TEST(Writers, AKilledLoadIsToldAtTheNextOpenAndARerunCompletesIt) {
  Place p;
  const int kRecords = 100000;
  // The file exists before the load (one record): each stop falls in the
  // load's own writing.
  ASSERT_EQ(quarn(p, procedure(false) + transactions("A", 0, 1) + "END\nFIN\n").status, 0);
  data_file(p, "K", 0, kRecords);
  const std::string load = procedure_from_file(false) + "FIN\n";
  size_t before = 0;
  bool told = true;
  for (int kill_at = 0; kill_at < 20; ++kill_at) {
    SCOPED_TRACE("kill " + std::to_string(kill_at));
    std::remove(fault_log(p).c_str());
    // The run is held inside a page write, at a point further on each time.
    Live run(p, faults(p, "pwrite", 10 + 7 * kill_at, "EIO", true));
    run.type(load);
    run.end_input();
    ASSERT_TRUE(run.until([&] { return has(read_file(fault_log(p)), "stalled pwrite"); })) << run.out().substr(0, 2000);
    // The open of the run that was stopped before says so.
    if (kill_at > 0) told = told && said_checkpoint(run.out()) >= 0;
    run.signal_it(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
    EXPECT_TRUE(p.exists("EMP.QRL")) << "the marker of the run that did not end";
    int status = 0;
    const std::vector<std::string> records = listed(p, &status);
    ASSERT_EQ(status, 0) << "the file opens and walks";
    EXPECT_GE(records.size(), before) << "nothing stored is lost";
    before = records.size();
  }
  EXPECT_TRUE(told) << "every open after a stopped run says so";
  Result rerun = quarn(p, load, {}, 300);
  EXPECT_EQ(rerun.status, 0);
  EXPECT_GE(said_checkpoint(rerun.out), 0) << rerun.out.substr(0, 2000);
  EXPECT_FALSE(p.exists("EMP.QRL"));
  const std::vector<std::string> records = listed(p);
  EXPECT_EQ(records.size(), size_t(kRecords) + 1);
  EXPECT_EQ(count_with(records, "EMPINFO  K0"), kRecords);
}

// A reader walking the file again and again while another process loads
// it never meets damage: pages added since it opened the file are read as
// the file's own.
TEST(Writers, AReaderWalkingDuringALoadNeverMeetsDamage) {
  Place p;
  ASSERT_EQ(quarn(p, procedure(false) + transactions("A", 0, 1) + "END\nFIN\n").status, 0);
  data_file(p, "K", 0, 50000);
  Live load(p);
  load.type(procedure_from_file(false) + "FIN\n");
  load.end_input();
  int walks = 0;
  while (load.running() || walks < 3) {
    Result walk = quarn(p, "SCAN FILE EMP\nNEXT 100000\nEND\nFIN\n");
    ++walks;
    EXPECT_EQ(walk.status, 0) << walk.out;
    EXPECT_FALSE(has(walk.out, "(QRN322)")) << walk.out;
    EXPECT_FALSE(has(walk.out, "READ ERROR")) << walk.out;
    EXPECT_TRUE(has(walk.out, " EOF:")) << walk.out;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(load.wait(), 0);
  EXPECT_EQ(listed(p).size(), 50001u);
}
