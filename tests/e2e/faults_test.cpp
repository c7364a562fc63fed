// Failing disks as a user meets them: every writer of quarn run with the
// preloaded fault library (tests/support/fault_inject.c), so that chosen
// file calls fail with ENOSPC or EIO after a number of successes.  Each
// run must leave the old file as it was or the new one whole (a stream
// of output: what the file holds is the start of the whole, no holes),
// and a fault that was met must be reported.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

// Runs each writer of quarn once undisturbed and once for each fault, and judges the faulty file
// against the undisturbed one. A Place gives such a run its own directories, run_writer turns a
// Writer and a Fault into an Outcome, and FailingDisk compares the Outcomes. The tests after that
// need quarn alive while they look at it, so Live holds it on pipes, and a stalled call noted in
// the fault log tells them when to send a signal. The same Live serves the DDE socket tests, which
// press on the number of links and on the bytes held for them. The last test checks what COPY
// keeps of the file it replaces.
extern char** environ;

namespace {

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// One run's surroundings: dir is the working directory, windir the Windows directory. The fault
// log goes into windir, so a listing or a fault filter on dir does not take it in.
struct Place {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  std::string path(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
};

// Each line carries its number, so a lost or repeated block shows up when bytes are compared. 3000
// lines of "the big file" come to 79893 bytes, enough for a writer to need many blocks of 4096.
std::string numbered_lines(int n, const char* what) {
  std::ostringstream s;
  for (int i = 1; i <= n; ++i) s << "line " << i << " of " << what << "\r\n";
  return s.str();
}

// What a writer is given and what it writes.
struct Writer {
  const char* name;
  std::function<void(Place&)> setup;   // the files before the run
  std::string typed;                   // the commands
  // Takes the Place because the target may lie in dir, in windir or in the shared installation.
  std::function<std::string(const Place&)> file;  // the file written (native path)
  bool stream;                         // output as it comes: a start of the whole is allowed
  // Passed on as QN_FAULT_PATH. Writers judged as old-or-whole that work through a second file
  // need the whole directory here, or faults on that second file would be missed.
  std::function<std::string(const Place&)> filter;  // the path part the faults are limited to
  // Must be absent from the output of an undisturbed run and present once a fault was met;
  // FailingDisk checks both.
  const char* report;                  // what the report of a failure says
  std::vector<std::string> args = {"NOMENU"};
  std::function<std::string(const Place&)> program = nullptr;
  // Whether two writings of the file are the same document (default: the
  // same bytes).
  std::function<bool(const std::string&, const std::string&)> same = nullptr;
  // What of the output is the same from run to run (default: all of it).
  std::function<std::string(std::string)> steady = nullptr;
};

// A directory listing's free space is the disk's, which other programs
// change between two runs: its digits are left out.
std::string without_free_space(std::string listing) {
  // Only what follows the line with "file(s)" is masked, one '#' for each digit, so lengths stay
  // as they were: "512 free" becomes "### free". A listing cut off before that line comes back
  // unchanged and can still be compared as a start of the whole.
  size_t at = listing.find("file(s)");
  if (at != std::string::npos) at = listing.find('\n', at);
  if (at == std::string::npos) return listing;
  for (size_t i = at; i < listing.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(listing[i]))) listing[i] = '#';
  return listing;
}

bool same_bytes(const Writer& w, const std::string& a, const std::string& b) { return w.same ? w.same(a, b) : a == b; }

// Two PDF documents of the same output: only their dates differ.
bool same_document(const std::string& a, const std::string& b) {
  // The end mark may be followed by two bytes at most: in a document of 1000 bytes the search
  // starts at 993, where "%%EOF\r\n" would begin. The size test comes first because size() is
  // unsigned and size() - 7 would wrap round on a shorter string.
  auto whole = [](const std::string& d) {
    return d.rfind("%PDF-", 0) == 0 && d.size() > 6 && d.find("%%EOF", d.size() - 7) != std::string::npos;
  };
  // Equal sizes stand in for equal contents, since a date of fixed width changes bytes but not the
  // length, while a lost block changes the length.
  return whole(a) && whole(b) && a.size() == b.size();
}

// One setting of the fault library: the named calls succeed "after" times and then fail with
// error. With after 2 and times 1, the third call fails and the fourth passes.
struct Fault {
  std::string calls;
  const char* error;
  int after;
  int times;  // 0: every call from the first failure on
};

struct Outcome {
  Result res;
  bool exists = false;
  std::string bytes;
  bool met = false;  // the fault library made a call fail
};

std::string slurp(const std::string& path) { return read_file(path); }

// Runs the writer in p, with the fault library preloaded only when f is given. The caller has run
// w.setup on p before; nothing is set up here.
Outcome run_writer(const Writer& w, Place& p, const Fault* f) {
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.args = w.args;
  r.input = w.typed;
  if (w.program) r.program = w.program(p);
  // The mere existence of this log is read as "a fault was met" below, so one from an earlier run
  // has to go first.
  std::string log = p.windir + "/faults.log";
  ::unlink(log.c_str());
  if (f) {
    r.env = {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY,
             "QN_FAULT_CALLS=" + f->calls,
             std::string("QN_FAULT_ERRNO=") + f->error,
             "QN_FAULT_AFTER=" + std::to_string(f->after),
             "QN_FAULT_TIMES=" + std::to_string(f->times),
             "QN_FAULT_PATH=" + w.filter(p),
             "QN_FAULT_LOG=" + log};
  }
  Outcome o;
  o.res = run(r);
  const std::string target = w.file(p);
  o.exists = ::access(target.c_str(), F_OK) == 0;
  // Both the reference and the faulty file pass through steady, so they are compared in the same
  // form.
  if (o.exists) o.bytes = w.steady ? w.steady(slurp(target)) : slurp(target);
  o.met = ::access(log.c_str(), F_OK) == 0;
  return o;
}

// The closing slash keeps the filter to what lies inside the directory.
std::string in_dir(const Place& p) { return p.dir + "/"; }

// The installation of a test of its own (QUARN.ENV lies beside the
// program); made once.
const std::string& own_installation() {
  // Built on the first call and shared by all later ones in this process, so a saved state written
  // there outlives the run that wrote it.
  static std::string program = install_without({});
  return program;
}
std::string installation_dir() { return own_installation().substr(0, own_installation().rfind('/')); }

const std::string kOld = "the old contents\r\n";

// The position in this table is the test parameter and the name becomes the test's name, so names
// must stay distinct. The table is built anew on each call, and setups capture big by value
// because it would otherwise be gone when they run.
std::vector<Writer> writers() {
  const std::string big = numbered_lines(3000, "the big file");
  return {
      {"FILEDEF'd output",
       [big](Place& p) { write_file(p.path("BIG.TXT"), big); },
       "FILEDEF SYSPRINT DISK OUT.TXT\nTYPE BIG.TXT\nFILEDEF SYSPRINT TERMINAL\nFIN\n",
       [](const Place& p) { return p.path("OUT.TXT"); }, true,
       [](const Place& p) { return p.path("OUT.TXT"); }, "Error writing file .\\OUT.TXT: "},
      {"DIR >",
       [](Place& p) {
         // The files listed bear one time, whenever the run is: the
         // listing shows their times to the minute.
         const utimbuf when{981173100, 981173100};
         // The names F0.TXT to F39.TXT match the F*.TXT that is typed, while the output LIST.TXT
         // does not and so stays out of its own listing.
         for (int i = 0; i < 40; ++i) {
           const std::string f = p.path("F" + std::to_string(i) + ".TXT");
           write_file(f, "x");
           ::utime(f.c_str(), &when);
         }
       },
       "DIR F*.TXT > LIST.TXT\nFIN\n", [](const Place& p) { return p.path("LIST.TXT"); }, true,
       [](const Place& p) { return p.path("LIST.TXT"); }, "Error writing file LIST.TXT: ", {"NOMENU"}, nullptr,
       nullptr, without_free_space},
      {"TYPE >",
       [big](Place& p) {
         write_file(p.path("BIG.TXT"), big);
         write_file(p.path("OUT.TXT"), kOld);
       },
       "TYPE BIG.TXT > OUT.TXT\nFIN\n", [](const Place& p) { return p.path("OUT.TXT"); }, false, in_dir,
       "Error writing file OUT.TXT: "},
      {"TYPE >>",
       [](Place& p) {
         write_file(p.path("MORE.TXT"), numbered_lines(200, "more"));
         // The old file ends with the DOS end-of-file byte 1A, so appending is tried on a file
         // that carries one.
         write_file(p.path("OUT.TXT"), kOld + "\x1A");
       },
       "TYPE MORE.TXT >> OUT.TXT\nFIN\n", [](const Place& p) { return p.path("OUT.TXT"); }, false, in_dir,
       "Error writing file OUT.TXT: "},
      {"COPY",
       [big](Place& p) {
         write_file(p.path("BIG.TXT"), big);
         write_file(p.path("OUT.TXT"), kOld);
       },
       "COPY BIG.TXT OUT.TXT\nFIN\n", [](const Place& p) { return p.path("OUT.TXT"); }, false, in_dir,
       "Error writing file OUT.TXT: "},
      {"INHERIT SAVE",
       [](Place&) { write_file(installation_dir() + "/QUARN.ENV", "an old saved state"); },
       "FILEDEF OUT DISK REPORT.TXT\nINHERIT SAVE\nFIN\n",
       [](const Place&) { return installation_dir() + "/QUARN.ENV"; }, false,
       [](const Place&) { return installation_dir() + "/QUARN.ENV"; }, "(QRN10097)", {"NOMENU"},
       [](const Place&) { return own_installation(); }},
      {"print to PDF",
       [big](Place& p) { write_file(p.path("BIG.TXT"), big); },
       "FILEDEF SYSPRINT PRINTER\nTYPE BIG.TXT\nFILEDEF SYSPRINT TERMINAL\nFIN\n",
       [](const Place& p) { return p.path("QUARN001.PDF"); }, false,
       [](const Place& p) { return p.path("QUARN0"); }, "The output could not be printed: ", {"NOMENU"}, nullptr,
       same_document},
      {"the settings writer",
       [](Place& p) { write_file(p.windir + "/WQUARN.EIS", "[Other]\r\nKEEP=1\r\n\r\n[More]\r\nALSO=2\r\n"); },
       "FIN\n", [](const Place& p) { return p.windir + "/WQUARN.EIS"; }, false,
       [](const Place& p) { return p.windir + "/WQUARN.EIS"; }, "Cannot write "},
  };
}

// Sixteen faults, eight for each error. Not every writer reaches each of them, for instance a 26th
// write or an ftruncate; such a run has met no fault and must give the whole file.
std::vector<Fault> faults() {
  std::vector<Fault> all;
  for (const char* error : {"ENOSPC", "EIO"}) {
    // Fails the first write, the third, or the 26th, and every one after it, as a disk that stays
    // full would.
    for (int after : {0, 2, 25}) all.push_back({"write", error, after, 0});
    all.push_back({"write", error, 2, 1});  // one write fails, the next ones pass
    for (const char* call : {"fsync", "close", "rename", "ftruncate"}) all.push_back({call, error, 0, 0});
  }
  return all;
}

// The parameter is an index into writers().
class FailingDisk : public ::testing::TestWithParam<int> {};

TEST_P(FailingDisk, TheWriterKeepsTheOldFileOrWritesTheNewOneWholeAndSaysSo) {
  const Writer w = writers()[static_cast<size_t>(GetParam())];
  Place clean;
  w.setup(clean);
  // The reference for all faults of this writer. It must not contain the report text itself, or
  // the later check for a report would pass without one.
  Outcome whole = run_writer(w, clean, nullptr);
  ASSERT_TRUE(whole.exists) << w.name << ":\n" << whole.res.out << whole.res.err;
  ASSERT_FALSE(has(whole.res.out + whole.res.err, w.report)) << w.name;
  for (const Fault& f : faults()) {
    // A new Place for each fault, so nothing written under one fault is taken for the old file of
    // the next.
    Place p;
    w.setup(p);
    std::string old = w.file(p);
    bool had_old = ::access(old.c_str(), F_OK) == 0;
    std::string old_bytes = had_old ? (w.steady ? w.steady(slurp(old)) : slurp(old)) : std::string();
    Outcome o = run_writer(w, p, &f);
    const std::string what = std::string(w.name) + " with " + f.calls + " failing (" + f.error + ") after " +
                             std::to_string(f.after) + (f.times ? " once" : "") + ":\n" + o.res.out + o.res.err;
    EXPECT_LT(o.res.status, 128) << what;
    // Every writer writes: its first write is always met.
    if (f.calls == "write" && f.after == 0) { EXPECT_TRUE(o.met) << what; }
    // Compares only as many bytes as were written: 8192 bytes are held against the first 8192 of
    // the whole. An empty or missing file passes, and one longer than the whole fails. The other
    // writers must either have left the target untouched, absent if it was absent, or have written
    // it whole.
    if (w.stream) {
      EXPECT_EQ(whole.bytes.compare(0, o.bytes.size(), o.bytes), 0) << "a hole or foreign bytes: " << what;
    } else if (o.exists != had_old || o.bytes != old_bytes) {
      EXPECT_TRUE(o.exists && same_bytes(w, o.bytes, whole.bytes)) << "neither old nor whole: " << what;
    }
    if (o.met) {
      EXPECT_TRUE(has(o.res.out + o.res.err, w.report)) << "not reported: " << what;
      // The exit status is required to tell of the failure only for streams and for the writer
      // with its own comparison, the PDF; for the rest the message is enough.
      if (w.stream || w.same) { EXPECT_NE(o.res.status, 0) << what; }
    } else {
      // When the fault was never reached, the run counts as undisturbed and a partial stream is
      // not accepted either.
      EXPECT_TRUE(same_bytes(w, o.bytes, whole.bytes)) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, FailingDisk, ::testing::Range(0, static_cast<int>(writers().size())),
                         [](const ::testing::TestParamInfo<int>& i) {
                           std::string n = writers()[static_cast<size_t>(i.param)].name;
                           std::string id;
                           // Test names may hold only letters, digits and underscores. "TYPE >"
                           // becomes "TYPE__" and "TYPE >>" becomes "TYPE___", so these two differ
                           // by a single underscore.
                           for (char c : n) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

}  // namespace

// ---- ends in the middle of the work ------------------------------------------------

namespace {

// quarn running in the background: lines are typed into it while it runs,
// and it can be sent a signal.
class Live {
 public:
  // Starts quarn with its input on one pipe and its output and errors together on another. The env
  // entries are added last; args follow the program name and may be empty.
  Live(const Place& p, const std::vector<std::string>& env, std::vector<std::string> args = {"NOMENU"}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env_strings;
    // The inherited environment is copied without these two variables: with two entries of one
    // name, getenv would commonly find the first, the inherited one.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QUARN_WINDIR=", 13) != 0 && std::strncmp(*e, "QRNLOAD=", 8) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("QUARN_WINDIR=" + p.windir);
    env_strings.push_back("QUARN_DDE_DIR=" + p.windir + "/dde");
    for (const std::string& e : env) env_strings.push_back(e);
    std::string program = std::string(QUARN_DIR) + "/quarn";
    args.insert(args.begin(), program);
    pid_ = fork();
    if (pid_ == 0) {
      // The pointers refer to strings built before the fork, which must live until execve.
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : env_strings) envp.push_back(e.data());
      envp.push_back(nullptr);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      // A copy of in[1] left open here would keep quarn from ever seeing the end of its own input.
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      if (chdir(p.dir.c_str()) != 0) _exit(126);
      execve(program.c_str(), argv.data(), envp.data());
      // _exit leaves out the exit handlers and buffered output that the child has copied from the
      // test program.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    // Lets drain stop when the pipe is empty instead of waiting for quarn's next output.
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Live() {
    // Kills and reaps a quarn that a failed assertion left running. The test on pid_ matters as
    // well: after a failed fork it is -1, and kill(-1) would reach every process the user may
    // signal.
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    if (in_ >= 0) close(in_);
    close(out_);
  }

  void type(const std::string& text) {
    if (in_ >= 0 && ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    }
  }
  void end_input() {
    close(in_);
    // Marks the input as closed, so type and the destructor leave the descriptor number alone,
    // which may by then belong to something else.
    in_ = -1;
  }
  void signal(int sig) { kill(pid_, sig); }
  bool running() {
    drain();
    return status_ < 0 && waitpid(pid_, &raw_, WNOHANG) == 0;
  }
  // Waits (at most a minute: the machine may be slow) until the condition
  // holds; false when quarn ended first or it never did.
  bool until(const std::function<bool()>& condition) {
    // 6000 rounds of 10 ms make the minute.
    for (int i = 0; i < 6000; ++i) {
      if (condition()) return true;
      if (status_ >= 0) return false;
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // The shell's way of counting: an exit keeps its code, a death by SIGTERM (15) gives 143,
        // by SIGHUP (1) 129.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // Asked once more, since quarn may have made the condition true between the last check and
        // its end.
        return condition();
      }
      // Empties the pipe in each round; a full one would block quarn in its own output and the
      // condition might never come.
      drain();
      usleep(10000);
    }
    return false;
  }
  int wait() {
    // A status already known is returned again, so wait may be called after until has reaped the
    // process, and the destructor may follow either.
    if (status_ < 0) {
      int st = 0;
      for (int i = 0; i < 6000; ++i) {
        drain();
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          break;
        }
        usleep(10000);
      }
      if (status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        // No real end gives 999: exit codes stop at 255, and signals stay below that too. A test
        // that compares the status fails.
        status_ = 999;
      }
    }
    // Output written just before the end is still in the pipe.
    drain();
    return status_;
  }
  const std::string& out() const { return output_; }

 private:
  void drain() {
    char buf[4096];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  // Below zero until the process has been reaped and its status recorded.
  int status_ = -1;
  int raw_ = 0;
  std::string output_;
};

// Lets the chosen call stall once after the given number of successes instead of failing. Tests
// wait for "stalled" in the log before they act.
std::vector<std::string> stall_env(const std::string& calls, const std::string& path, int after, const std::string& log) {
  return {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=" + calls, "QN_FAULT_PATH=" + path,
          "QN_FAULT_AFTER=" + std::to_string(after), "QN_FAULT_TIMES=1", "QN_FAULT_STALL=1", "QN_FAULT_LOG=" + log};
}

bool file_has(const std::string& path, const std::string& text) { return has(read_file(path), text); }

std::vector<std::string> work_files(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Matches names such as .QN1.CPY and QUARN.ENV.1, but not QUARN.ENV itself, which lacks the
      // second dot.
      if ((n.rfind(".QN", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".CPY") == 0) ||
          n.rfind("QUARN.ENV.", 0) == 0)
        found.push_back(n);
    }
    closedir(d);
  }
  return found;
}

}  // namespace

TEST(FiledefOutput, ReachesTheFileBeforeQuarnWaitsForInput) {
  Place p;
  write_file(p.path("BIG.TXT"), numbered_lines(3000, "the big file"));
  Live q(p, {});
  q.type("FILEDEF SYSPRINT DISK OUT.TXT\nTYPE BIG.TXT\n");
  // quarn now waits at its prompt: all of the listing is in the file.
  EXPECT_TRUE(q.until([&] { return file_has(p.path("OUT.TXT"), "line 3000 of the big file\r\n"); })) << q.out();
  // Shows that the file was complete while quarn was still alive, and not through a flush at its
  // exit.
  EXPECT_TRUE(q.running());
  q.type("FIN\n");
  q.end_input();
  EXPECT_EQ(q.wait(), 0) << q.out();
}

TEST(FiledefOutput, AnEndSignalInTheMiddleLeavesWholeLines) {
  for (int sig : {SIGTERM, SIGHUP}) {
    Place p;
    const std::string big = numbered_lines(3000, "the big file");
    write_file(p.path("BIG.TXT"), big);
    const std::string log = p.windir + "/faults.log";
    // The fourth write to OUT.TXT stalls, which fixes the moment at which the signal arrives.
    Live q(p, stall_env("write", p.path("OUT.TXT"), 3, log));
    q.type("FILEDEF SYSPRINT DISK OUT.TXT\nTYPE BIG.TXT\nFIN\n");
    ASSERT_TRUE(q.until([&] { return file_has(log, "stalled"); })) << q.out();
    q.signal(sig);
    EXPECT_EQ(q.wait(), 128 + sig) << q.out();
    const std::string got = read_file(p.path("OUT.TXT"));
    ASSERT_GT(got.size(), 3u * 4096) << "what was written before the signal is kept";
    EXPECT_EQ(got.compare(got.size() - 2, 2, "\r\n"), 0) << "the file ends mid-line";
  }
}

TEST(WorkFiles, AnEndSignalRemovesThePartialCopyAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::string typed;
    std::function<std::string(const Place&)> dir;
    std::function<std::string(const Place&)> filter;
    std::vector<std::string> args;
  } cases[] = {
      {"COPY", "COPY BIG.TXT OUT.TXT\nFIN\n", [](const Place& p) { return p.dir; },
       [](const Place& p) { return p.dir + "/.QN"; }, {"NOMENU"}},
  };
  for (const Case& c : cases)
    for (int sig : {SIGTERM, SIGHUP}) {
      Place p;
      write_file(p.path("BIG.TXT"), numbered_lines(20000, "the big file"));
      write_file(p.path("OUT.TXT"), kOld);
      const std::string log = p.windir + "/faults.log";
      Live q(p, stall_env("write", c.filter(p), 2, log), c.args);
      q.type(c.typed);
      ASSERT_TRUE(q.until([&] { return file_has(log, "stalled"); })) << c.what << q.out();
      // Without a partial copy in place at this point, finding none after the signal would prove
      // nothing.
      EXPECT_EQ(work_files(c.dir(p)).size(), 1u) << c.what;
      q.signal(sig);
      EXPECT_EQ(q.wait(), 128 + sig) << c.what << q.out();
      EXPECT_TRUE(work_files(c.dir(p)).empty()) << c.what << " with signal " << sig;
      EXPECT_EQ(read_file(p.path("OUT.TXT")), kOld) << c.what;
    }
}

TEST(WorkFiles, TheNextStartRemovesThoseOfKilledRunsOnly) {
  Place p;
  write_file(p.path("BIG.TXT"), numbered_lines(20000, "the big file"));
  const std::string log = p.windir + "/faults.log";
  {
    Live killed(p, stall_env("write", p.dir + "/.QN", 2, log));
    killed.type("COPY BIG.TXT OUT.TXT\n");
    ASSERT_TRUE(killed.until([&] { return file_has(log, "stalled"); })) << killed.out();
    // SIGKILL cannot be caught, so quarn gets no chance to clean up.
    killed.signal(SIGKILL);
    killed.wait();
  }
  ASSERT_EQ(work_files(p.dir).size(), 1u) << "a killed run leaves its partial copy";
  const std::string left = work_files(p.dir).front();
  // The next start removes it; a run that is still copying keeps its own,
  // also when yet another run starts.
  ::unlink(log.c_str());
  // The log was removed just before; its "stalled" from the killed run would otherwise end the
  // wait below before the new copy has begun.
  Live busy(p, stall_env("write", p.dir + "/.QN", 2, log));
  busy.type("COPY BIG.TXT OTHER.TXT\n");
  ASSERT_TRUE(busy.until([&] { return file_has(log, "stalled"); })) << busy.out();
  std::vector<std::string> now = work_files(p.dir);
  ASSERT_EQ(now.size(), 1u);
  // One file with another name: the leftover is gone and the one present belongs to the busy run.
  EXPECT_NE(now.front(), left);

  Invocation next;
  next.cwd = p.dir;
  next.windir = p.windir;
  next.args = {"NOMENU"};
  next.input = "FIN\n";
  run(next);
  EXPECT_EQ(work_files(p.dir), now) << "the busy run's copy stays";
}

// ---- the DDE bridge's limits ---------------------------------------------------------

namespace {

int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Always ends the path with a zero byte, cutting one too long for sun_path. The caller owns the
  // descriptor returned, -1 when the connection failed.
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The connection was ended by quarn (end of file or reset).
bool ended(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A timeout of zero makes this a mere look: a quiet open link gives no event and counts as not
  // ended.
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  // Peeking leaves waiting data in the socket, so the check can be repeated; 0 means end of file,
  // a negative result a reset.
  return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace

TEST(DdeBridge, ConnectionsAreCappedByTheSettingAndBeyondItRefused) {
  Place p;
  write_file(p.windir + "/WQUARN.INI", "[DDE]\r\nMaxConnections=5\r\n");
  Live q(p, {}, {});
  const std::string socket_path = p.windir + "/dde/qrnserv";
  ASSERT_TRUE(q.until([&] { return ::access(socket_path.c_str(), F_OK) == 0; })) << q.out();
  std::vector<int> fds;
  // All eight connects can succeed, because the kernel completes them before quarn accepts; a
  // refusal shows only afterwards, as the end of the link.
  for (int i = 0; i < 8; ++i) fds.push_back(connect_to(socket_path));
  for (int fd : fds) ASSERT_GE(fd, 0);
  // The three beyond the cap are ended; the five stay.
  ASSERT_TRUE(q.until([&] {
    int n = 0;
    for (int fd : fds) n += ended(fd) ? 1 : 0;
    return n >= 3;
  })) << q.out();
  int gone = 0;
  // Counted again because the wait was content with three or more, while the cap of 5 out of 8
  // means exactly three.
  for (int fd : fds) gone += ended(fd) ? 1 : 0;
  EXPECT_EQ(gone, 3);
  for (int fd : fds) close(fd);
  q.type("FIN\n");
  q.end_input();
  EXPECT_EQ(q.wait(), 0) << q.out();
}

TEST(DdeBridge, APartialFrameBeyondWhatAllLinksMayHoldEndsItsLink) {
  Place p;
  Live q(p, {}, {});
  const std::string socket_path = p.windir + "/dde/qrnserv";
  ASSERT_TRUE(q.until([&] { return ::access(socket_path.c_str(), F_OK) == 0; })) << q.out();
  // Five links each send most of a legal 15 MB frame and hold it there.
  std::vector<int> fds;
  const uint32_t len = 15u << 20;
  std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 5; ++i) {
    int fd = connect_to(socket_path);
    ASSERT_GE(fd, 0);
    // The length goes out lowest byte first: 15 MB is 0x00F00000, sent as 00 00 F0 00, followed by
    // the byte 1.
    unsigned char head[5] = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24), 1};
    ASSERT_EQ(send(fd, head, 5, MSG_NOSIGNAL), 5);
    // Once quarn stops reading, a blocking send would hang the test here.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    fds.push_back(fd);
  }
  // Each sends 14 MB of its frame (as much as quarn will take).
  for (int mb = 0; mb < 14; ++mb)
    for (int fd : fds) {
      size_t sent = 0;
      // Gives up on a chunk after 2000 tries, about two seconds of waiting, or when the link is
      // ended. MSG_NOSIGNAL keeps a send on an ended link from killing the test with SIGPIPE.
      for (int tries = 0; sent < chunk.size() && tries < 2000 && !ended(fd); ++tries) {
        ssize_t k = send(fd, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
        if (k > 0) sent += static_cast<size_t>(k);
        else usleep(1000);
      }
    }
  ASSERT_TRUE(q.until([&] {
    for (int fd : fds)
      if (ended(fd)) return true;
    return false;
  })) << "no link was ended: 70 MB held";
  for (int fd : fds) close(fd);
  // Only a link may be lost, not quarn itself.
  EXPECT_TRUE(q.running()) << q.out();
  q.type("FIN\n");
  q.end_input();
  EXPECT_EQ(q.wait(), 0) << q.out();
}

TEST(Copy, TheNewFileKeepsTheOldOnesModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Place p;
  write_file(p.path("NEW.TXT"), numbered_lines(10, "the new file"));
  write_file(p.path("OUT.TXT"), kOld);
  // Mode 0640 and owner 65534 differ from what root's new files usually get, so finding them
  // afterwards means they were carried over.
  ASSERT_EQ(chmod(p.path("OUT.TXT").c_str(), 0640), 0);
  ASSERT_EQ(chown(p.path("OUT.TXT").c_str(), 65534, 65534), 0);
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.args = {"NOMENU"};
  r.input = "COPY NEW.TXT OUT.TXT\nFIN\n";
  Result res = run(r);
  EXPECT_TRUE(has(res.out, "Copied")) << res.out;
  EXPECT_EQ(read_file(p.path("OUT.TXT")), numbered_lines(10, "the new file"));
  struct stat st {};
  ASSERT_EQ(stat(p.path("OUT.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}
