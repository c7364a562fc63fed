// Failing disks as a user meets them: every writer of quarn run with the
// preloaded fault library (tests/support/fault_inject.c), so that chosen
// file calls fail with ENOSPC or EIO after a number of successes.  Each
// run must leave the old file as it was or the new one whole (a stream
// of output: what the file holds is the start of the whole, no holes),
// and a fault that was met must be reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

struct Place {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  std::string path(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
};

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
  std::function<std::string(const Place&)> file;  // the file written (native path)
  bool stream;                         // output as it comes: a start of the whole is allowed
  std::function<std::string(const Place&)> filter;  // the path part the faults are limited to
  const char* report;                  // what the report of a failure says
  std::vector<std::string> args = {"NOMENU"};
  std::function<std::string(const Place&)> program = nullptr;
};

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

Outcome run_writer(const Writer& w, Place& p, const Fault* f) {
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.args = w.args;
  r.input = w.typed;
  if (w.program) r.program = w.program(p);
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
  if (o.exists) o.bytes = slurp(target);
  o.met = ::access(log.c_str(), F_OK) == 0;
  return o;
}

std::string in_dir(const Place& p) { return p.dir + "/"; }

// The installation of a test of its own (QUARN.ENV lies beside the
// program); made once.
const std::string& own_installation() {
  static std::string program = install_without({});
  return program;
}
std::string installation_dir() { return own_installation().substr(0, own_installation().rfind('/')); }

const std::string kOld = "the old contents\r\n";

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
         for (int i = 0; i < 40; ++i) write_file(p.path("F" + std::to_string(i) + ".TXT"), "x");
       },
       "DIR > LIST.TXT\nFIN\n", [](const Place& p) { return p.path("LIST.TXT"); }, true,
       [](const Place& p) { return p.path("LIST.TXT"); }, "Error writing file LIST.TXT: "},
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
      {"the settings writer",
       [](Place& p) { write_file(p.windir + "/WQUARN.EIS", "[Other]\r\nKEEP=1\r\n\r\n[More]\r\nALSO=2\r\n"); },
       "FIN\n", [](const Place& p) { return p.windir + "/WQUARN.EIS"; }, false,
       [](const Place& p) { return p.windir + "/WQUARN.EIS"; }, "Cannot write "},
  };
}

std::vector<Fault> faults() {
  std::vector<Fault> all;
  for (const char* error : {"ENOSPC", "EIO"}) {
    for (int after : {0, 2, 25}) all.push_back({"write", error, after, 0});
    all.push_back({"write", error, 2, 1});  // one write fails, the next ones pass
    for (const char* call : {"fsync", "close", "rename", "ftruncate"}) all.push_back({call, error, 0, 0});
  }
  return all;
}

class FailingDisk : public ::testing::TestWithParam<int> {};

TEST_P(FailingDisk, TheWriterKeepsTheOldFileOrWritesTheNewOneWholeAndSaysSo) {
  const Writer w = writers()[static_cast<size_t>(GetParam())];
  Place clean;
  w.setup(clean);
  Outcome whole = run_writer(w, clean, nullptr);
  ASSERT_TRUE(whole.exists) << w.name << ":\n" << whole.res.out << whole.res.err;
  ASSERT_FALSE(has(whole.res.out + whole.res.err, w.report)) << w.name;
  for (const Fault& f : faults()) {
    Place p;
    w.setup(p);
    std::string old = w.file(p);
    bool had_old = ::access(old.c_str(), F_OK) == 0;
    std::string old_bytes = had_old ? slurp(old) : std::string();
    Outcome o = run_writer(w, p, &f);
    const std::string what = std::string(w.name) + " with " + f.calls + " failing (" + f.error + ") after " +
                             std::to_string(f.after) + (f.times ? " once" : "") + ":\n" + o.res.out + o.res.err;
    EXPECT_LT(o.res.status, 128) << what;
    // Every writer writes: its first write is always met.
    if (f.calls == "write" && f.after == 0) EXPECT_TRUE(o.met) << what;
    if (w.stream) {
      EXPECT_EQ(whole.bytes.compare(0, o.bytes.size(), o.bytes), 0) << "a hole or foreign bytes: " << what;
    } else if (o.exists != had_old || o.bytes != old_bytes) {
      EXPECT_TRUE(o.exists && o.bytes == whole.bytes) << "neither old nor whole: " << what;
    }
    if (o.met) {
      EXPECT_TRUE(has(o.res.out + o.res.err, w.report)) << "not reported: " << what;
      if (w.stream) EXPECT_NE(o.res.status, 0) << what;
    } else {
      EXPECT_EQ(o.bytes, whole.bytes) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, FailingDisk, ::testing::Range(0, static_cast<int>(writers().size())),
                         [](const ::testing::TestParamInfo<int>& i) {
                           std::string n = writers()[static_cast<size_t>(i.param)].name;
                           std::string id;
                           for (char c : n) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

}  // namespace
