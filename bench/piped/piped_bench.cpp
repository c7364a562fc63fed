// piped_bench: quarn with standard input and output on pipes, as whole
// processes, each beside its peer; the sides take turns for several rounds
// and the medians of their wall times and the ratio of the medians are
// printed, with the spread (least and most) of each side.
//
//   TYPE     `printf 'TYPE BIG.TXT\nFIN\n' | quarn | reader` beside
//            `cat BIG.TXT | reader`: both write into a pipe that the bench
//            drains; every run's output is checked to hold the file whole.
//   MODIFY   a FREEFORM load of transactions piped after the procedure
//            beside the same transactions read through DATA ON a FILEDEF'd
//            file; each run starts from a new file and both must say they
//            accepted every transaction.
//
//   build/bench/piped_bench [lines [transactions [rounds [quarn]]]]
//        (defaults 1,000,000, 100,000, 5 and the quarn of this build)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef QUARN_PROGRAM
#error "QUARN_PROGRAM names the quarn program"
#endif

namespace {

struct Run {
  double seconds = -1;  // wall time, -1 when the program failed
  std::string& out;     // what it wrote into the pipe
};

// The reader's buffer: its room is kept from run to run, so that reading
// costs a copy and no more, as `cat > file` would.
std::string& reader_buffer() {
  static std::string b;
  return b;
}

// Runs argv in `dir` with standard input from the file `in` and standard
// output into a pipe that is read here to its end, as a reader would.
Run run_into_pipe(const std::vector<std::string>& argv, const std::string& dir, const std::string& in,
                  const std::string& windir) {
  Run r{-1, reader_buffer()};
  r.out.clear();
  int p[2];
  if (pipe(p) != 0) return r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fi = open(in.c_str(), O_RDONLY);
    const int fe = open("/dev/null", O_WRONLY);
    if (fi < 0 || fe < 0) _exit(126);
    dup2(fi, 0);
    dup2(p[1], 1);
    dup2(fe, 2);
    close(p[0]);
    close(p[1]);
    setenv("QUARN_WINDIR", windir.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(p[1]);
  static char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(p[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.seconds = t;
  return r;
}

struct Times {
  std::vector<double> v;
  double median() const {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  double least() const { return *std::min_element(v.begin(), v.end()); }
  double most() const { return *std::max_element(v.begin(), v.end()); }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "piped_bench: %s\n", what.c_str());
  std::exit(1);
}

void report(const char* name, const Times& t) {
  std::printf("  %-22s median %8.4f s   (least %.4f, most %.4f)\n", name, t.median(), t.least(), t.most());
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long transactions = argc > 2 ? std::atol(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  if (lines < 1 || transactions < 1) fail("usage: piped_bench [lines [transactions [rounds]]]");
  char tmpl[] = "/tmp/piped_benchXXXXXX";
  if (mkdtemp(tmpl) == nullptr) fail("mkdtemp");
  const std::string dir = tmpl, windir = dir + "/windir";
  if (mkdir(windir.c_str(), 0700) != 0) fail("mkdir");
  const std::string quarn = argc > 4 ? argv[4] : QUARN_PROGRAM;

  // ---- TYPE into a pipe, beside cat into a pipe ----
  std::string text;
  char line[128];
  for (long i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "%8ld  CUSTOMER %-20s  REGION %-6s  AMOUNT %12.2f\n", i + 1,
                  i % 3 ? "SMITH AND SONS" : "JONES LTD", i % 2 ? "NORTH" : "SOUTH", (i % 977) * 13.25);
    text += line;
  }
  std::ofstream(dir + "/BIG.TXT", std::ios::binary) << text;
  reader_buffer().reserve(text.size() + (1 << 20));
  std::ofstream(dir + "/type.txt", std::ios::binary) << "TYPE BIG.TXT\nFIN\n";
  // The file stands in the output after the echoed command, followed by
  // the empty rest of its last line.
  const std::string expect = ">>TYPE BIG.TXT\n" + text + "\n>>";
  Times type_q, type_cat;
  for (int r = 0; r <= rounds; ++r) {  // the first round warms up and is not counted
    for (int side = 0; side < 2; ++side) {
      const bool ours = (side == 0) == (r % 2 == 0);  // the sides alternate which goes first
      Run run = ours ? run_into_pipe({quarn}, dir, dir + "/type.txt", windir)
                     : run_into_pipe({"cat", "BIG.TXT"}, dir, "/dev/null", windir);
      if (run.seconds < 0) fail(ours ? "quarn's TYPE failed" : "cat failed");
      if (ours ? run.out.find(expect) == std::string::npos : run.out != text)
        fail(std::string(ours ? "quarn" : "cat") + "'s output does not hold the file whole");
      if (r > 0) (ours ? type_q : type_cat).v.push_back(run.seconds);
    }
  }
  std::printf("TYPE of %ld lines (%zu bytes) into a pipe, %d rounds:\n", lines, text.size(), rounds);
  report("quarn TYPE", type_q);
  report("cat", type_cat);
  std::printf("  quarn / cat: %.2f (goal: at most 5)\n", type_q.median() / type_cat.median());
  std::printf("  output checked: the file's bytes whole in every run of both\n");
  text.clear();
  text.shrink_to_fit();

  // ---- MODIFY: transactions piped beside the same through DATA ON ----
  std::ofstream(dir + "/ROWS.MAS") << "FILENAME=ROWS, SUFFIX=QRN,$\n"
                                      "SEGNAME=ROW, SEGTYPE=S1,$\n"
                                      "FIELDNAME=KEY, ALIAS=K, FORMAT=A8,$\n"
                                      "FIELDNAME=NAME, ALIAS=N, FORMAT=A20,$\n"
                                      "FIELDNAME=AMOUNT, ALIAS=A, FORMAT=D12.2,$\n";
  const std::string procedure = "MATCH KEY\nON NOMATCH INCLUDE\nON MATCH UPDATE NAME AMOUNT\nEND\n";
  {
    std::ofstream data(dir + "/ROWS.DAT", std::ios::binary);
    std::ofstream piped(dir + "/piped.txt", std::ios::binary);
    piped << "CREATE FILE ROWS\nMODIFY FILE ROWS\nFREEFORM KEY NAME AMOUNT\n" << procedure;
    for (long i = 0; i < transactions; ++i) {
      std::snprintf(line, sizeof line, "K%07ld,NAME %ld,%ld.5", i, i, i);
      data << line << "\r\n";
      piped << line << "\n";
    }
    piped << "END\nFIN\n";
  }
  std::ofstream(dir + "/file.txt", std::ios::binary)
      << "CREATE FILE ROWS\nFILEDEF ROWSIN DISK ROWS.DAT\nMODIFY FILE ROWS\nFREEFORM FROM ROWSIN KEY NAME AMOUNT\n"
      << procedure << "FIN\n";
  char totals[128];
  std::snprintf(totals, sizeof totals, "TOTAL=%6ld  ACCEPTED=%6ld  REJECTED=     0", transactions, transactions);
  Times piped_t, file_t;
  for (int r = 0; r <= rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      const bool piped = (side == 0) == (r % 2 == 0);
      std::remove((dir + "/ROWS.QRN").c_str());
      Run run = run_into_pipe({quarn, "NOMENU"}, dir, dir + (piped ? "/piped.txt" : "/file.txt"), windir);
      if (run.seconds < 0) fail(piped ? "the piped MODIFY failed" : "the MODIFY through DATA ON failed");
      if (run.out.find(totals) == std::string::npos)
        fail(std::string(piped ? "the piped MODIFY" : "the MODIFY through DATA ON") + " did not say " + totals);
      if (r > 0) (piped ? piped_t : file_t).v.push_back(run.seconds);
    }
  }
  std::printf("MODIFY of %ld FREEFORM transactions, %d rounds:\n", transactions, rounds);
  report("piped", piped_t);
  report("through DATA ON a file", file_t);
  std::printf("  piped / DATA ON: %.2f (goal: at most 1.5)\n", piped_t.median() / file_t.median());
  std::printf("  results checked: both sides accepted every transaction in every run\n");

  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
