// modify_bench: a load of `count` FREEFORM transactions into a new file
// through quarn (MATCH on the key, ON NOMATCH INCLUDE, ON MATCH UPDATE),
// timed as the whole quarn process, beside the sqlite3 program importing
// the same rows into a table with an index on the key and then upserting
// them.  Each side runs `runs` times, the two taking turns so that a change
// in the machine's load falls on both; prints each side's median time and
// the ratio of the medians (ours to sqlite3's).
//
//   modify_bench [count [runs]]        (defaults 100000 and 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void fail(const char* what) {
  std::fprintf(stderr, "modify_bench: %s\n", what);
  std::exit(1);
}

// Runs the program with stdin from a file and stdout to another, in dir.
double run(const std::string& dir, const char* program, const char* arg, const std::string& in, const std::string& out) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout)) _exit(127);
    execl(program, program, arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(program);
  return seconds_since(start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (count < 1) fail("count must be positive");
  if (runs < 1) fail("runs must be positive");
  char tmpl[] = "/tmp/modify_bench-XXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp");
  const std::string dir = tmpl;
  std::ofstream(dir + "/ROWS.MAS") << "FILENAME=ROWS, SUFFIX=QUARN,$\n"
                                      "SEGNAME=ROW, SEGTYPE=S1,$\n"
                                      "FIELDNAME=KEY, ALIAS=K, FORMAT=A8,$\n"
                                      "FIELDNAME=NAME, ALIAS=N, FORMAT=A20,$\n"
                                      "FIELDNAME=AMOUNT, ALIAS=A, FORMAT=D12.2,$\n";
  {
    std::ofstream data(dir + "/ROWS.DAT");
    std::ofstream csv(dir + "/rows.csv");
    char line[96];
    for (int i = 0; i < count; ++i) {
      std::snprintf(line, sizeof line, "K%07d,NAME %d,%d.5", i, i, i);
      data << line << "\r\n";
      csv << line << "\n";
    }
  }
  std::ofstream(dir + "/load.txt") << "CREATE FILE ROWS\nFILEDEF ROWSIN DISK ROWS.DAT\nMODIFY FILE ROWS\n"
                                      "FREEFORM FROM ROWSIN KEY NAME AMOUNT\nMATCH KEY\nON NOMATCH INCLUDE\n"
                                      "ON MATCH UPDATE NAME AMOUNT\nEND\nFIN\n";
  std::ofstream(dir + "/load.sql") << "CREATE TABLE rows (key TEXT, name TEXT, amount REAL);\n"
                                      "CREATE UNIQUE INDEX rows_key ON rows (key);\n"
                                      "CREATE TABLE incoming (key TEXT, name TEXT, amount REAL);\n"
                                      ".mode csv\n.import rows.csv incoming\n"
                                      "INSERT INTO rows SELECT * FROM incoming WHERE true\n"
                                      "  ON CONFLICT(key) DO UPDATE SET name = excluded.name, amount = excluded.amount;\n"
                                      "SELECT count(*) FROM rows;\n";
  const std::string quarn = std::string(QUARN_PROGRAM);
  // Both sides start from nothing every run: each one's database file is
  // removed first (quarn's CREATE FILE would otherwise ask whether to go on).
  std::vector<double> our_times, their_times;
  for (int r = 0; r < runs; ++r) {
    std::remove((dir + "/ROWS.QRN").c_str());
    our_times.push_back(run(dir, quarn.c_str(), "NOMENU", dir + "/load.txt", dir + "/quarn.out"));
    std::remove((dir + "/rows.db").c_str());
    their_times.push_back(run(dir, SQLITE3_PROGRAM, "rows.db", dir + "/load.sql", dir + "/sqlite.out"));
  }
  const double ours = median(our_times);
  const double theirs = median(their_times);
  std::ifstream q(dir + "/quarn.out");
  std::string l, totals;
  while (std::getline(q, l))
    if (l.find("TRANSACTIONS:") != std::string::npos) totals = l;
  std::printf("transactions: %d, runs: %d (median times)\n", count, runs);
  std::printf("quarn MODIFY:   %8.3f s  %s\n", ours, totals.c_str());
  std::printf("sqlite3 import: %8.3f s\n", theirs);
  std::printf("ratio (quarn / sqlite3): %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
