// piped_bench: piped quarn typing a file of report lines
// (`printf 'TYPE BIG.TXT\nFIN\n' | quarn > out`) beside `cat BIG.TXT > out`,
// each run as a whole process, in turn for several rounds; prints the
// median wall time of each and their ratio.  Every quarn run is checked
// to have written the file's bytes whole, after the echo of its command.
//
//   build/bench/piped_bench [lines [rounds]]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUARN_PROGRAM
#error "QUARN_PROGRAM names the quarn program"
#endif

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv with standard input from `in` and standard output to `out`
// in the directory `dir`; the wall time in seconds, or -1 when it failed.
double timed(const std::vector<std::string>& argv, const std::string& dir, const std::string& in,
             const std::string& out, const std::string& windir) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fi = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open("/dev/null", O_WRONLY);
    if (fi < 0 || fo < 0 || fe < 0) _exit(126);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    setenv("QUARN_WINDIR", windir.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  char tmpl[] = "/tmp/piped_benchXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl, windir = dir + "/windir";
  if (mkdir(windir.c_str(), 0700) != 0) return 1;

  std::string text;
  char line[128];
  for (long i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "%8ld  CUSTOMER %-20s  REGION %-6s  AMOUNT %12.2f\n", i + 1,
                  i % 3 ? "SMITH AND SONS" : "JONES LTD", i % 2 ? "NORTH" : "SOUTH", (i % 977) * 13.25);
    text += line;
  }
  std::ofstream(dir + "/BIG.TXT", std::ios::binary) << text;
  std::ofstream(dir + "/in.txt", std::ios::binary) << "TYPE BIG.TXT\nFIN\n";
  // The file stands in the output after the echoed command, followed by
  // the empty rest of its last line.
  const std::string expect = ">>TYPE BIG.TXT\n" + text + "\n>>";

  std::vector<double> quarn, cat;
  for (int r = 0; r < rounds + 1; ++r) {  // the first round warms up and is not counted
    double tq = timed({QUARN_PROGRAM}, dir, dir + "/in.txt", dir + "/quarn.out", windir);
    double tc = timed({"cat", "BIG.TXT"}, dir, "/dev/null", dir + "/cat.out", windir);
    if (tq < 0 || tc < 0) {
      std::fprintf(stderr, "piped_bench: a run failed\n");
      return 1;
    }
    std::string out = read_file(dir + "/quarn.out");
    if (out.find(expect) == std::string::npos || read_file(dir + "/cat.out") != text) {
      std::fprintf(stderr, "piped_bench: quarn's output does not hold the file whole (%s/quarn.out)\n",
                   dir.c_str());
      return 1;
    }
    if (r == 0) continue;
    quarn.push_back(tq);
    cat.push_back(tc);
  }
  double mq = median(quarn), mc = median(cat);
  std::printf("TYPE of %ld lines (%zu bytes), %d rounds, medians of wall time:\n", lines, text.size(), rounds);
  std::printf("  quarn  %8.4f s\n  cat    %8.4f s\n  quarn / cat: %.1f (goal: at most 10)\n", mq, mc,
              mc > 0 ? mq / mc : 0.0);
  std::printf("output checked: the file's bytes whole in every run\n");
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
