// scan_bench: SCAN's LOCATE over a large file beside SQLite counting the
// same condition.  The file (key, a 20-character name, an amount) is
// loaded through the local database engine (HLIOPN and HLICT1 in load
// mode); quarn then runs SCAN FILE BENCH with LOCALL AMOUNT GT x, which
// reads every instance and shows the few that pass, and once more with no
// LOCATE, whose time (start-up, master, set-up) is taken off.  SQLite
// counts WHERE amount > x on a table of the same rows, with a page cache as
// large as ours.  The sides take turns for several rounds; prints the
// medians as instances per second of each, the ratio and the spread.
//
//   scan_bench [count]      (1,000,000 when not given)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elf_dynamic.h"
#include "qndbeng.h"
#include "sqlite_peer.h"

using bench::Clock;
using bench::seconds_since;

namespace {

void fail(const char* what, long long status) {
  std::fprintf(stderr, "scan_bench: %s: %lld\n", what, status);
  std::exit(1);
}

void pad(char* dst, const char* src, size_t n) {
  size_t l = std::strlen(src);
  if (l > n) l = n;
  std::memcpy(dst, src, l);
  std::memset(dst + l, ' ', n - l);
}

void load(int n) {
  std::ofstream("BENCH.MAS") << "FILENAME=BENCH, SUFFIX=QRN,$\n"
                                "SEGNAME=ROWS,$\n"
                                "FIELDNAME=KEY, FORMAT=I9,$\n"
                                "FIELDNAME=NAME, FORMAT=A20,$\n"
                                "FIELDNAME=AMOUNT, FORMAT=D12.2,$\n";
  qn_fcb f;
  std::memset(&f, ' ', sizeof f);
  pad(f.name, "BENCH", 8);
  pad(f.type, "QRN", 8);
  pad(f.rights, "MODIFY", 8);
  std::memset(&f.newseg_number, 0, sizeof f - offsetof(qn_fcb, newseg_number));
  int32_t count = 3, mode = QN_HLI_CREATE_LOAD;
  HLIOPN(&count, nullptr, &f, &mode);
  if (f.status != 0) fail("open", f.status);
  char seg[8], name[32];
  pad(seg, "ROWS", 8);
  unsigned char row[32];
  int32_t option = 0;
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "name %-15d", i);
    const int32_t key = i;
    const double amount = i * 0.5;
    std::memcpy(row, &key, 4);
    pad(reinterpret_cast<char*>(row + 4), name, 20);
    std::memcpy(row + 24, &amount, 8);
    count = 6;
    HLICT1(&count, QN_HLI_INP, &f, row, seg, &option, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (f.status != 0) fail("INP", f.status);
  }
  count = 2;
  HLICT1(&count, QN_HLI_CLO, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (f.status != 0) fail("CLO", f.status);
}

bool copy(const std::string& from, const std::string& to) {
  std::ifstream src(from, std::ios::binary);
  std::ofstream dst(to, std::ios::binary);
  dst << src.rdbuf();
  struct stat st {};
  if (stat(from.c_str(), &st) == 0) chmod(to.c_str(), st.st_mode & 0777);
  return bool(src) && bool(dst);
}

// The quarn to run: the installation's own when its QNUPDATE sets files
// up for SCAN, else a copy of it with the stand-in the tests use.
std::string quarn_program(const std::string& dir) {
  auto elf = qn::test::read_elf_dynamic(std::string(QUARN_DIR) + "/libqnupdate.so");
  if (elf && elf->defined.count("MODCTL")) return std::string(QUARN_DIR) + "/quarn";
  const std::string install = dir + "/install";
  mkdir(install.c_str(), 0700);
  if (std::system(("cp -p '" + std::string(QUARN_DIR) + "'/* '" + install + "'/ 2>/dev/null").c_str()) < 0) {}
  if (!copy(QN_SCAN_SETUP_PEER, install + "/libqnupdate.so")) fail("the set-up stand-in", 0);
  return install + "/quarn";
}

// Runs quarn with the typed lines; its wall time, and the output lines
// that show a record.
double session(const std::string& quarn, const std::string& typed, long long* shown) {
  std::ofstream("typed.txt") << typed;
  auto start = Clock::now();
  const std::string command = "QUARN_WINDIR=\"$PWD/win\" '" + quarn + "' < typed.txt > out.txt 2>&1";
  if (std::system(command.c_str()) != 0) fail("quarn", 0);
  const double t = seconds_since(start);
  std::ifstream in("out.txt");
  *shown = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("(QRN") != std::string::npos) fail(line.c_str(), 0);
    if (line.find(" KEY=") != std::string::npos) ++*shown;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (n < 20) fail("usage: scan_bench [count of at least 20]", n);
  char dir[] = "/tmp/scan_bench-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) fail("temporary directory", 0);
  mkdir("win", 0700);
  // Nine instances pass: keys n - 9 to n - 1.
  const double limit = (n - 10) * 0.5;
  std::printf("loading %d instances through the local database engine...\n", n);
  std::fflush(stdout);
  load(n);
  const std::string quarn = quarn_program(dir);
  char condition[64];
  std::snprintf(condition, sizeof condition, "LOCALL AMOUNT GT %.1f", limit);

  bench::sqlite_peer("bench.sqlite", n, 0, fail);
  sqlite3* db = nullptr;
  if (sqlite3_open("bench.sqlite", &db) != SQLITE_OK) fail("sqlite open", 0);
  // Equal cache: SQLite's page cache as large as the database file's own
  // (its image cache of 2048 pages and its pool of 32, 4 KB each).
  sqlite3_exec(db, "PRAGMA cache_size = -8320", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM rows WHERE amount > ?", -1, &q, nullptr);
  auto count_rows = [&](long long* counted) {
    auto start = Clock::now();
    sqlite3_bind_double(q, 1, limit);
    if (sqlite3_step(q) != SQLITE_ROW) fail("sqlite count", 0);
    *counted = sqlite3_column_int64(q, 0);
    sqlite3_reset(q);
    return seconds_since(start);
  };
  // Each side warms its cache once; then the sides take turns, the one
  // that goes first changing from round to round, and the medians count.
  long long base_shown = 0, shown = 0, counted = 0;
  session(quarn, std::string("SCAN FILE BENCH\n") + condition + "\nEND\nFIN\n", &shown);
  count_rows(&counted);
  const int rounds = 5;
  std::vector<double> base_t, locate_t, theirs_t;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2) theirs_t.push_back(count_rows(&counted));
    base_t.push_back(session(quarn, "SCAN FILE BENCH\nEND\nFIN\n", &base_shown));
    locate_t.push_back(session(quarn, std::string("SCAN FILE BENCH\n") + condition + "\nEND\nFIN\n", &shown));
    if (round % 2 == 0) theirs_t.push_back(count_rows(&counted));
    if (shown != counted) fail("SCAN and SQLite found different counts", shown - counted);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double base = median(base_t), locate = median(locate_t), theirs = median(theirs_t);
  const double ours = locate - base;

  std::printf("%d instances, %lld pass AMOUNT GT %.1f\n", n, counted, limit);
  std::printf("SCAN LOCATE  %8.3f s  %12.0f instances/s  (quarn run %.3f s, of it %.3f s start and end)\n", ours,
              ours > 0 ? n / ours : 0.0, locate, base);
  std::printf("SQLite count %8.3f s  %12.0f instances/s\n", theirs, theirs > 0 ? n / theirs : 0.0);
  std::printf("ratio SCAN / SQLite %8.2f (goal: at most 1)\n", theirs > 0 ? ours / theirs : 0.0);
  std::printf("medians of %d rounds, the sides taking turns; SQLite's cache 8320 KB, as large as ours\n", rounds);
  std::printf("spread: SCAN LOCATE run %.3f to %.3f s, SQLite %.3f to %.3f s\n",
              *std::min_element(locate_t.begin(), locate_t.end()), *std::max_element(locate_t.begin(), locate_t.end()),
              *std::min_element(theirs_t.begin(), theirs_t.end()), *std::max_element(theirs_t.begin(), theirs_t.end()));
  if (::chdir("/") != 0) fail("chdir", 0);
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return 0;
}
