// hli_bench: a user program's load, full retrieval and keyed retrieval
// through HLIOPN and HLICT1, beside SQLite doing the same work (one
// transaction, a table of the same columns, an index on the key).  The
// load adds `count` instances of a one-segment master (load mode), the full
// retrieval reads them all with FST and NEX (five times on each side, the
// fastest run counted), the keyed retrieval finds
// `lookups` pseudo-random keys through the key's index (NXD with an EQ
// test), the same keys in the same order on both sides, each answer's
// three fields read and checked against the row stored for its key.
// The whole comparison runs `rounds` times, the two sides taking turns, each
// round from no files; prints each side's median time of every
// phase and the ratio of the medians (ours to SQLite's).
//
//   hli_bench [count] [lookups] [rounds]     (defaults 100000, 20000 and 5)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sqlite_peer.h"

#include "qndbeng.h"

using bench::Clock;
using bench::seconds_since;
using bench::Times;

namespace {

void fail(const char* what, long long status) {
  std::fprintf(stderr, "hli_bench: %s: %lld\n", what, status);
  std::exit(1);
}

void pad(char* dst, const char* src, size_t n) {
  size_t l = std::strlen(src);
  if (l > n) l = n;
  std::memcpy(dst, src, l);
  std::memset(dst + l, ' ', n - l);
}

// The answer layout of the master: KEY at 0, NAME at 4, AMOUNT at 24.
struct Row {
  unsigned char b[32];
  void set(int32_t key, const char* name, double amount) {
    std::memcpy(b, &key, 4);
    pad(reinterpret_cast<char*>(b + 4), name, 20);
    std::memcpy(b + 24, &amount, 8);
  }
  int32_t key() const {
    int32_t k;
    std::memcpy(&k, b, 4);
    return k;
  }
  // Whether the name and amount are those stored for the row's key.
  bool whole() const {
    char want[32];
    double amount = 0, got = 0;
    bench::expected_row(key(), want, &amount);
    std::memcpy(&got, b + 24, 8);
    return std::memcmp(b + 4, want, 20) == 0 && got == amount;
  }
};

// The full retrieval runs this many times on each side; the time shown is
// the fastest run's (a loaded machine slows some runs, never speeds one up).
constexpr int kScans = 5;

Times ours(int n, int lookups) {
  Times t;
  std::ofstream("BENCH.MAS") << "FILENAME=BENCH, SUFFIX=QRN,$\n"
                                "SEGNAME=ROWS,$\n"
                                "FIELDNAME=KEY, FORMAT=I9, FIELDTYPE=I,$\n"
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
  char seg[8], system[8], name[32];
  pad(seg, "ROWS", 8);
  pad(system, "SYSTEM", 8);
  Row row;
  int32_t option = 0;
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    double amount = 0;
    bench::expected_row(i, name, &amount);
    row.set(i, name, amount);
    count = 6;
    HLICT1(&count, QN_HLI_INP, &f, row.b, seg, &option, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (f.status != 0) fail("INP", f.status);
  }
  count = 2;
  HLICT1(&count, QN_HLI_SAV, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  t.insert = seconds_since(start);

  for (int r = 0; r < kScans; ++r) {
    start = Clock::now();
    const char* word = QN_HLI_FST;
    for (;; word = QN_HLI_NEX) {
      count = 5;
      HLICT1(&count, word, &f, row.b, seg, system, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (f.status != 0) break;
      t.checksum += row.key();
    }
    if (f.status != QN_HLI_END_OF_CHAIN) fail("NEX", f.status);
    const double took = seconds_since(start);
    if (r == 0 || took < t.scan) t.scan = took;
  }

  char relations[12];
  pad(relations, "EQ", 12);
  int32_t ntest = 1;
  Row value;
  start = Clock::now();
  uint32_t x = 12345;
  for (int i = 0; i < lookups; ++i) {
    x = x * 1103515245u + 12345u;
    value.set(int32_t((x >> 8) % uint32_t(n)), "", 0);
    unsigned char cursor[64] = {};
    char field[12];
    pad(field, "KEY", 12);
    count = 9;
    HLICT1(&count, QN_HLI_NXD, &f, row.b, seg, field, &ntest, relations, value.b, cursor, nullptr);
    if (f.status != 0) fail("keyed NXD", f.status);
    if (!row.whole()) fail("keyed NXD answer", row.key());
    t.checksum += row.key();
  }
  t.lookup = seconds_since(start);
  count = 2;
  HLICT1(&count, QN_HLI_CLO, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return t;
}

}  // namespace

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t k = v.size();
  return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  int lookups = argc > 2 ? std::atoi(argv[2]) : 20000;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (n < 1 || lookups < 0 || rounds < 1) fail("usage: hli_bench [count] [lookups] [rounds]", 0);
  char dir[] = "/tmp/hli_bench-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) fail("temporary directory", 0);
  std::vector<double> our_load, our_scan, our_keyed, their_load, their_scan, their_keyed;
  for (int r = 0; r < rounds; ++r) {
    // Each round starts from no files.  The rounds share the directory: the
    // engine keeps its own current directory from the first open on.
    std::system("rm -f BENCH.* bench.sqlite*");
    Times a = ours(n, lookups);
    Times b = bench::sqlite_peer("bench.sqlite", n, lookups, fail, true, kScans);
    if (a.checksum != b.checksum) fail("the two disagree", a.checksum - b.checksum);
    our_load.push_back(a.insert);
    our_scan.push_back(a.scan);
    our_keyed.push_back(a.lookup);
    their_load.push_back(b.insert);
    their_scan.push_back(b.scan);
    their_keyed.push_back(b.lookup);
  }
  const double al = median(our_load), as = median(our_scan), ak = median(our_keyed);
  const double bl = median(their_load), bs = median(their_scan), bk = median(their_keyed);
  std::printf("%d instances, %d keyed look-ups, %d rounds (median times)\n", n, lookups, rounds);
  std::printf("load     HLI %8.3f s   SQLite %8.3f s   ratio %6.2f\n", al, bl, al / bl);
  std::printf("retrieve HLI %8.3f s   SQLite %8.3f s   ratio %6.2f\n", as, bs, as / bs);
  std::printf("keyed    HLI %8.3f s   SQLite %8.3f s   ratio %6.2f\n", ak, bk, bk > 0 ? ak / bk : 0.0);
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return 0;
}
