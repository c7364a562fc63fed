// modify_bench: `count` FREEFORM transactions (MATCH on the key, ON NOMATCH
// INCLUDE, ON MATCH UPDATE) loaded into a new file through quarn, timed as
// whole processes, beside the sqlite3 program importing the same rows and
// upserting them, at equal durability: quarn syncs the file at every
// checkpoint (500 transactions) and at its close; the sqlite3 script runs
// with synchronous=FULL and commits every 500 rows (the rows imported into
// a temporary table, then upserted 500 at a time, each statement its own
// synced commit).  SQLite's cache is the size of ours.  The runs:
//
//   DATA ON      the transactions in key order, read from a FILEDEF'd file
//   piped        the same transactions piped into quarn after the procedure
//   shuffled     the transactions in random key order, DATA ON
//   sqlite3      the import of the sorted rows and of the shuffled rows,
//                each into the rowid table with a unique index and into the
//                keyed table (key TEXT PRIMARY KEY, WITHOUT ROWID)
//
// Each run starts from no files; the runs take turns, in a new order each
// round, and each figure is the median (with the spread) of `rounds`.  A run
// of ours that has not ended after `limit` seconds is stopped and shown as
// not ended (it is not run again).  Both sides' results are checked: quarn's
// totals line says every transaction was accepted, and the file read back
// through the local database engine holds exactly the rows (key, name and
// amount of each); the sqlite3 table read back holds the same.  A
// difference ends the bench with a failure, saying which run.
//
//   modify_bench [count [rounds [limit]]]        (defaults 100000, 3, 120)
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hli_side.h"
#include "samples.h"
#include "sqlite_peer.h"

using bench::Samples;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "modify_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs the program in dir with stdin from a file and stdout to another; the
// seconds it took, or a negative number when it was stopped at the limit.
double run(const std::string& dir, const std::vector<std::string>& args, const std::string& in,
           const std::string& out, double limit) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout)) _exit(127);
    setenv("QUARN_WINDIR", (dir + "/win").c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) fail("waitpid");
    if (std::chrono::duration<double>(Clock::now() - start).count() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " failed (its output: " + out + ")");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One stored row folded into a digest: key (8 characters), name (20,
// blank-padded) and amount.
long long digest(const char* key8, const char* name20, double amount) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 8; ++i) h = (h ^ uint8_t(key8[i])) * 1099511628211ull;
  for (int i = 0; i < 20; ++i) h = (h ^ uint8_t(name20[i])) * 1099511628211ull;
  return (long long)(h >> 16) + (long long)(amount * 2);
}

struct Row {
  char key[16], name[32];
  double amount;
};

Row row_of(int i) {
  Row r;
  std::snprintf(r.key, sizeof r.key, "K%07d", i);
  std::snprintf(r.name, sizeof r.name, "%-20s", ("NAME " + std::to_string(i)).c_str());
  r.amount = i + 0.5;
  return r;
}

// The rows, read back through the local database engine in a child (the
// engine keeps its directory from its first open): their number and digest.
void read_ours(const std::string& dir, long long* rows, long long* sum) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(fds[0]);
    if (chdir(dir.c_str()) != 0) _exit(2);
    qn_fcb f;
    std::memset(&f, ' ', sizeof f);
    bench::pad(f.name, "ROWS", 8);
    bench::pad(f.type, "QRN", 8);
    bench::pad(f.rights, "", 8);
    std::memset(&f.newseg_number, 0, sizeof f - offsetof(qn_fcb, newseg_number));
    int32_t count = 2;
    HLIOPN(&count, nullptr, &f, nullptr);
    if (f.status != 0) _exit(3);
    char seg[8], system[8];
    bench::pad(seg, "ROW", 8);
    bench::pad(system, "SYSTEM", 8);
    // The answer layout: KEY (A8) at 0, NAME (A20) at 8, AMOUNT (D, on a
    // boundary of 8) at 32.
    unsigned char b[64];
    long long out[2] = {0, 0};
    for (const char* word = QN_HLI_FST;; word = QN_HLI_NEX) {
      count = 5;
      HLICT1(&count, word, &f, b, seg, system, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (f.status != 0) break;
      double amount;
      std::memcpy(&amount, b + 32, 8);
      out[1] += digest(reinterpret_cast<char*>(b), reinterpret_cast<char*>(b + 8), amount);
      ++out[0];
    }
    if (f.status != QN_HLI_END_OF_CHAIN) _exit(4);
    _exit(write(fds[1], out, sizeof out) == ssize_t(sizeof out) ? 0 : 5);
  }
  close(fds[1]);
  long long got[2] = {-1, -1};
  const ssize_t n = read(fds[0], got, sizeof got);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != ssize_t(sizeof got) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the database file does not read back through the engine (status " + std::to_string(WEXITSTATUS(status)) +
         ")");
  *rows = got[0];
  *sum = got[1];
}

void read_sqlite(const std::string& file, long long* rows, long long* sum) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT key, name, amount FROM rows", -1, &st, nullptr) != SQLITE_OK)
    fail("the sqlite3 table does not read back: " + file);
  *rows = *sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    char key[8], name[20];
    std::memset(key, ' ', 8);
    std::memset(name, ' ', 20);
    const int kl = std::min(sqlite3_column_bytes(st, 0), 8), nl = std::min(sqlite3_column_bytes(st, 1), 20);
    std::memcpy(key, sqlite3_column_text(st, 0), size_t(kl));
    std::memcpy(name, sqlite3_column_text(st, 1), size_t(nl));
    *sum += digest(key, name, sqlite3_column_double(st, 2));
    ++*rows;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

std::string totals(const std::string& file) {
  std::ifstream q(file);
  std::string l, t;
  while (std::getline(q, l))
    if (l.find("TRANSACTIONS:") != std::string::npos) t = l;
  return t;
}

struct Run {
  std::string name;
  bool ours;
  std::string input;  // the procedure or script, in the directory
  std::string db;     // the file it makes
  Samples times;
  bool stopped = false;
  std::string last_totals;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const double limit = argc > 3 ? std::atof(argv[3]) : 120;
  if (count < 1 || rounds < 1 || limit <= 0) fail("usage: modify_bench [count [rounds [limit]]]");
  char tmpl[] = "/tmp/modify_bench-XXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp");
  const std::string dir = tmpl;
  if (mkdir((dir + "/win").c_str(), 0700) != 0) fail("mkdir");
  std::ofstream(dir + "/ROWS.MAS") << "FILENAME=ROWS, SUFFIX=QUARN,$\n"
                                      "SEGNAME=ROW, SEGTYPE=S1,$\n"
                                      "FIELDNAME=KEY, ALIAS=K, FORMAT=A8,$\n"
                                      "FIELDNAME=NAME, ALIAS=N, FORMAT=A20,$\n"
                                      "FIELDNAME=AMOUNT, ALIAS=A, FORMAT=D12.2,$\n";
  std::vector<int> sorted(static_cast<size_t>(count)), shuffled;
  for (int i = 0; i < count; ++i) sorted[size_t(i)] = i;
  shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20261228));
  long long want = 0;
  for (int i = 0; i < count; ++i) {
    const Row r = row_of(i);
    want += digest(r.key, r.name, r.amount);
  }
  const std::string procedure =
      "MODIFY FILE ROWS\nFREEFORM KEY NAME AMOUNT\nMATCH KEY\nON NOMATCH INCLUDE\nON MATCH UPDATE NAME AMOUNT\n";
  std::ofstream piped(dir + "/piped.txt");
  piped << "CREATE FILE ROWS\n" << procedure << "END\n";
  for (const char* order : {"sorted", "shuffled"}) {
    const std::vector<int>& keys = order[1] == 'o' ? sorted : shuffled;
    std::ofstream data(dir + "/" + order + ".dat");
    std::ofstream csv(dir + "/" + order + ".csv");
    char line[96];
    for (int i : keys) {
      std::snprintf(line, sizeof line, "K%07d,NAME %d,%d.5", i, i, i);
      data << line << "\r\n";
      csv << line << "\n";
      if (order[1] == 'o') piped << line << "\n";
    }
    std::ofstream(dir + "/" + order + "-on.txt") << "CREATE FILE ROWS\nFILEDEF ROWSIN DISK " << order << ".dat\n"
                                                 << procedure << "DATA ON ROWSIN\nEND\nFIN\n";
    for (bool keyed : {false, true}) {
      std::ofstream sql(dir + "/" + order + (keyed ? "-keyed.sql" : "-indexed.sql"));
      sql << "PRAGMA page_size = 4096;\nPRAGMA cache_size = -" << bench::kOurCachePages * 4
          << ";\nPRAGMA synchronous = FULL;\n"
          << (keyed ? "CREATE TABLE rows (key TEXT PRIMARY KEY, name TEXT, amount REAL) WITHOUT ROWID;\n"
                    : "CREATE TABLE rows (key TEXT, name TEXT, amount REAL);\n"
                      "CREATE UNIQUE INDEX rows_key ON rows (key);\n")
          << "CREATE TEMP TABLE incoming (key TEXT, name TEXT, amount REAL);\n"
             ".import --csv " << order << ".csv incoming\n";
      for (int from = 1; from <= count; from += 500)
        sql << "INSERT INTO rows SELECT key, name, amount FROM incoming WHERE rowid BETWEEN " << from << " AND "
            << from + 499 << " ON CONFLICT(key) DO UPDATE SET name = excluded.name, amount = excluded.amount;\n";
      sql << "SELECT count(*) FROM rows;\n";
    }
  }
  piped << "END\nFIN\n";
  piped.close();

  std::vector<Run> runs = {
      {"quarn DATA ON, sorted", true, "sorted-on.txt", "ROWS.QRN", {}, false, {}},
      {"quarn piped, sorted", true, "piped.txt", "ROWS.QRN", {}, false, {}},
      {"quarn DATA ON, shuffled", true, "shuffled-on.txt", "ROWS.QRN", {}, false, {}},
      {"sqlite3 rowid+index, sorted", false, "sorted-indexed.sql", "rows.db", {}, false, {}},
      {"sqlite3 keyed table, sorted", false, "sorted-keyed.sql", "rows.db", {}, false, {}},
      {"sqlite3 rowid+index, shuffled", false, "shuffled-indexed.sql", "rows.db", {}, false, {}},
      {"sqlite3 keyed table, shuffled", false, "shuffled-keyed.sql", "rows.db", {}, false, {}},
  };
  const std::string quarn = QUARN_PROGRAM;
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < runs.size(); ++k) {
      Run& x = runs[(size_t(r) + k) % runs.size()];
      if (x.stopped) continue;
      for (const char* f : {"ROWS.QRN", "ROWS.QRL", "rows.db", "rows.db-journal"}) std::remove((dir + "/" + f).c_str());
      const std::string out = dir + "/" + x.input + ".out";
      const double t = x.ours ? run(dir, {quarn, "NOMENU"}, dir + "/" + x.input, out, limit)
                              : run(dir, {SQLITE3_PROGRAM, "rows.db"}, dir + "/" + x.input, out, 1e9);
      if (t < 0) {
        x.stopped = true;
        continue;
      }
      long long rows = 0, sum = 0;
      if (x.ours) {
        x.last_totals = totals(out);
        char accepted[64];
        std::snprintf(accepted, sizeof accepted, "ACCEPTED=%6d  REJECTED=     0", count);
        if (x.last_totals.find(accepted) == std::string::npos)
          fail(x.name + ": quarn did not accept every transaction: " + x.last_totals);
        read_ours(dir, &rows, &sum);
      } else {
        read_sqlite(dir + "/rows.db", &rows, &sum);
      }
      if (rows != count || sum != want)
        fail(x.name + ": the file holds " + std::to_string(rows) + " rows, not the " + std::to_string(count) +
             " transactions' rows" + (rows == count ? " (their values differ)" : ""));
      x.times.add(t);
    }
  std::printf("transactions: %d, %d rounds, runs alternated: median (lowest-highest) seconds\n", count, rounds);
  std::printf("equal durability: quarn syncs at every checkpoint (500) and at the close; sqlite3 commits and syncs "
              "every 500 rows; SQLite's cache %ld pages, as ours\n",
              bench::kOurCachePages);
  for (const Run& x : runs) {
    if (x.stopped)
      std::printf("  %-31s not ended after %.0f s: stopped\n", x.name.c_str(), limit);
    else
      std::printf("  %-31s %s  %s\n", x.name.c_str(), bench::shown(x.times).c_str(), x.last_totals.c_str());
  }
  auto ratio = [&](size_t a, size_t b, const char* what, double goal) {
    if (runs[b].stopped) {
      std::printf("  %-48s none (the second run did not end)\n", what);
      return;
    }
    if (runs[a].stopped) {
      std::printf("  %-48s more than %.1f (not ended)  goal at most %.1f: NOT met\n", what,
                  limit / runs[b].times.median(), goal);
      return;
    }
    const double m = runs[a].times.median() / runs[b].times.median();
    std::printf("  %-48s %s  goal at most %.1f: %s\n", what, bench::ratio_shown(runs[a].times, runs[b].times).c_str(),
                goal, m <= goal ? "met" : "NOT met");
  };
  std::printf("ratios (medians; the spread of the ratios run by run):\n");
  ratio(1, 0, "piped / DATA ON", 1.5);
  ratio(1, 3, "piped / sqlite3 rowid+index", 1);
  ratio(1, 4, "piped / sqlite3 keyed table", 1);
  ratio(0, 3, "DATA ON / sqlite3 rowid+index", 1);
  ratio(0, 4, "DATA ON / sqlite3 keyed table", 1);
  ratio(2, 0, "shuffled / sorted (DATA ON)", 2);
  ratio(2, 5, "shuffled / sqlite3 rowid+index, shuffled", 1.5);
  ratio(2, 6, "shuffled / sqlite3 keyed table, shuffled", 1.5);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
