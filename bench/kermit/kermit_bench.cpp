// kermit_bench: Kermit throughput of QWTERM beside gkermit, all four runs
// through one null-modem bridge (no faults) in a temporary directory.
//
//   kermit_bench [MIB]     (default 8: MIB of random data plus MIB of text)
//
//   (a) gkermit -S -i -s  to  gkermit -S -r -i -e 1000   the two files
//   (b) QWTERM sending    to  the same receiver          the two files
//   (c) gkermit -S -i -s  to  gkermit -S -r -i -e 94     1 MiB
//   (d) the same sender   to  QWTERM receiving           1 MiB
//
// Prints each run's seconds and MiB/s, b's throughput over a's and d's
// over c's (goal: at least 0.8 each), and the CPU seconds per MiB of each
// side.  Every received file is compared with what was sent.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kermit_peer.h"
#include "qn/kermit.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace kermit_test;
using namespace qn::term::kermit;

namespace {

double cpu_of(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double seconds = 0, ours_cpu = 0, peers_cpu = 0;
  bool same = false;
};

std::string text_of(size_t n) {
  std::string t;
  unsigned k = 1;
  while (t.size() < n) {
    t += "Line " + std::to_string(k++) + " of the ledger: 1234.56 credit, 789.01 debit, balance carried\r\n";
  }
  t.resize(n);
  return t;
}

// Waits for a peer and adds its CPU time.
void reap(OnLine& p, int seconds, double* cpu) {
  const double before = cpu_of(RUSAGE_CHILDREN);
  p.wait(seconds);
  *cpu += cpu_of(RUSAGE_CHILDREN) - before;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 8;
  if (!have("gkermit")) {
    std::fprintf(stderr, "kermit_bench: gkermit is not installed\n");
    return 2;
  }
  qn::test::TempDir dir("kermit-bench-", "/tmp");
  const std::string a = dir / "a", b = dir / "b", pc = dir / "pc";
  for (const std::string& d : {a, b, pc}) std::filesystem::create_directories(d);
  if (::chdir(pc.c_str()) != 0) return 2;
  const std::string random = random_bytes(mib << 20, 1), text = text_of(mib << 20), meg = random_bytes(1 << 20, 2);
  for (const std::string& d : {a, pc}) {
    write_file(d + "/RANDOM.BIN", random);
    write_file(d + "/TEXT.TXT", text);
  }
  write_file(a + "/MEG.BIN", meg);
  Bridge br(dir.path(), {});
  const double total = 2.0 * static_cast<double>(mib);
  Run ra, rb, rc, rd;

  auto clear = [&](const std::string& d) {
    for (const char* n : {"RANDOM.BIN", "TEXT.TXT", "MEG.BIN"}) std::filesystem::remove(d + "/" + n);
  };
  // (a) gkermit to gkermit.
  clear(b);
  {
    const double t0 = now();
    OnLine rcv(br.b, "gkermit -S -r -i -P -w -e 1000", b);
    OnLine snd(br.a, "gkermit -S -i -P -s RANDOM.BIN TEXT.TXT", a);
    double cpu = 0;
    reap(snd, 600, &cpu);
    reap(rcv, 30, &cpu);
    ra.seconds = now() - t0;
    ra.peers_cpu = cpu;
    ra.same = same_files(a + "/RANDOM.BIN", b + "/RANDOM.BIN") && same_files(a + "/TEXT.TXT", b + "/TEXT.TXT");
  }
  // (b) QWTERM to the same receiver.
  clear(b);
  {
    OnLine rcv(br.b, "gkermit -S -r -i -P -w -e 1000", b);
    if (!open_line(br.a)) return 2;
    screen::set_quiet(true);
    kermit_setup(0, 0, 0, 1, 1);
    set_binary_mode(1);
    const double c0 = cpu_of(RUSAGE_SELF), t0 = now();
    kermit_dispatch(3, "*.*", "");
    rb.seconds = now() - t0;
    rb.ours_cpu = cpu_of(RUSAGE_SELF) - c0;
    close_line();
    reap(rcv, 30, &rb.peers_cpu);
    rb.same = result_byte() == 0 && same_files(pc + "/RANDOM.BIN", b + "/RANDOM.BIN") &&
              same_files(pc + "/TEXT.TXT", b + "/TEXT.TXT");
  }
  // (c) gkermit to gkermit with normal packets.
  clear(b);
  {
    const double t0 = now();
    OnLine rcv(br.b, "gkermit -S -r -i -P -w -e 94", b);
    OnLine snd(br.a, "gkermit -S -i -P -s MEG.BIN", a);
    double cpu = 0;
    reap(snd, 600, &cpu);
    reap(rcv, 30, &cpu);
    rc.seconds = now() - t0;
    rc.peers_cpu = cpu;
    rc.same = same_files(a + "/MEG.BIN", b + "/MEG.BIN");
  }
  // (d) the same sender to QWTERM.
  std::filesystem::remove(pc + "/MEG.BIN");
  {
    OnLine snd(br.b, "gkermit -S -i -P -s MEG.BIN", a);
    if (!open_line(br.a)) return 2;
    kermit_setup(0, 0, 0, 1, 1);
    set_binary_mode(1);
    const double c0 = cpu_of(RUSAGE_SELF), t0 = now();
    kermit_dispatch(4, "", "");
    rd.seconds = now() - t0;
    rd.ours_cpu = cpu_of(RUSAGE_SELF) - c0;
    close_line();
    reap(snd, 30, &rd.peers_cpu);
    rd.same = result_byte() == 0 && same_files(a + "/MEG.BIN", pc + "/MEG.BIN");
  }
  auto show = [](const char* what, const Run& r, double mb) {
    std::printf("%-40s %8.2f s %7.2f MiB/s  cpu/MiB: ours %.3f s, peers %.3f s  %s\n", what, r.seconds,
                mb / r.seconds, r.ours_cpu / mb, r.peers_cpu / mb, r.same ? "identical" : "DIFFERENT");
  };
  show("(a) gkermit -> gkermit -e 1000", ra, total);
  show("(b) QWTERM  -> gkermit -e 1000", rb, total);
  show("(c) gkermit -> gkermit -e 94", rc, 1);
  show("(d) gkermit -> QWTERM", rd, 1);
  std::printf("b over a: %.2f (goal 0.8)\n", ra.seconds / rb.seconds);
  std::printf("d over c: %.2f (goal 0.8)\n", rc.seconds / rd.seconds);
  return ra.same && rb.same && rc.same && rd.same ? 0 : 1;
}
