// scale_bench: how our database file grows with its size.  At 10,000,
// 100,000 and 1,000,000 instances, a user program's load (load mode, then
// SAV: the file synced at the end), full walk (FST and NEX) and keyed fetch
// (NXD with an EQ test on the indexed key) through the local database
// engine's public header, beside the fair SQLite peer (sqlite_peer.h) in
// both its tables: the rowid table with an index and the keyed table
// (INTEGER PRIMARY KEY), synced at its load's COMMIT, its cache the size of
// ours.  Every side runs its load in one child process and its walk and
// fetch in another (a new open of the file, as a reporting program makes),
// so each side's peak memory is its own (the larger of its two children's
// getrusage).  Each size runs `rounds` times, the sides in a new order each
// round; prints per-record costs (median and spread), peak memory and file
// sizes of every side, the ratios ours over each peer, and the growth of the
// keyed cost from the smallest size to the largest.  Every answer is
// checked against the rows; a difference, or a file that does not open,
// ends the bench with a failure.
//
//   scale_bench [rounds] [largest size] [look-ups]   (defaults 3, 1000000, 100000)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hli_side.h"
#include "samples.h"
#include "sqlite_peer.h"

using namespace bench;

namespace {

void fail(const char* what, long long status) {
  std::fprintf(stderr, "scale_bench: %s: %lld\n", what, status);
  std::exit(1);
}

constexpr int kSides = 3;
const char* side_name(int s) { return s == 0 ? "HLI" : peer_name(s == 1 ? PeerTable::INDEXED : PeerTable::KEYED); }

std::string peer_file(int s) { return s == 1 ? "indexed.sqlite" : "keyed.sqlite"; }

// Runs `work` in a child in `dir`; its figures come back through a pipe.
// *peak_kb: the child's peak resident memory.
template <typename Work>
PeerTimes in_child(const std::string& dir, Work work, long* peak_kb, const char* what, int n) {
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe", 0);
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork", 0);
  if (pid == 0) {
    ::close(fds[0]);
    if (::chdir(dir.c_str()) != 0) _exit(2);
    PeerTimes t;
    work(&t);
    const ssize_t put = ::write(fds[1], &t, sizeof t);
    _exit(put == ssize_t(sizeof t) ? 0 : 3);
  }
  ::close(fds[1]);
  PeerTimes t;
  const ssize_t got = ::read(fds[0], &t, sizeof t);
  ::close(fds[0]);
  int status = 0;
  rusage use{};
  if (::wait4(pid, &status, 0, &use) != pid) fail("wait", 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != ssize_t(sizeof t)) {
    std::fprintf(stderr, "scale_bench: the %s side failed at %d instances\n", what, n);
    std::exit(1);
  }
  *peak_kb = std::max(*peak_kb, long(use.ru_maxrss));
  return t;
}

long long file_bytes(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

struct Side {
  Samples load, walk, fetch, peak;
  long long bytes = 0;
};

void row(const char* what, Side (&s)[kSides], Samples Side::*m, double scale, const char* format) {
  std::printf("  %-16s", what);
  for (int k = 0; k < kSides; ++k) std::printf(" %-26s", shown(s[k].*m, scale, format).c_str());
  std::printf(" %-18s %s\n", ratio_shown(s[0].*m, s[1].*m).c_str(), ratio_shown(s[0].*m, s[2].*m).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int largest = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const int lookups = argc > 3 ? std::atoi(argv[3]) : 100000;
  if (rounds < 1 || largest < 10 || lookups < 1) fail("usage: scale_bench [rounds] [largest size] [look-ups]", 0);
  std::vector<int> sizes;
  for (int n : {10000, 100000, 1000000})
    if (n <= largest) sizes.push_back(n);
  if (sizes.empty() || sizes.back() != largest) sizes.push_back(largest);
  char tmpl[] = "/tmp/scale_bench-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("temporary directory", 0);
  const std::string root = tmpl;
  constexpr int kWalks = 3;
  std::printf("load, full walk and keyed fetch; %d look-ups at each size; %d rounds, sides alternated; "
              "median (lowest-highest)\n",
              lookups, rounds);
  std::printf("every side syncs its file at the end of the load; SQLite's cache %ld pages of 4096 bytes, as ours "
              "(%ld in the pool, %ld images)\n",
              kOurCachePages, kOurPoolPages, kOurCachePages - kOurPoolPages);
  double keyed_first[kSides] = {}, keyed_last[kSides] = {};
  bool all_met = true;
  for (size_t z = 0; z < sizes.size(); ++z) {
    const int n = sizes[z];
    const std::vector<int32_t> keys = lookup_keys(n, lookups);
    std::vector<int32_t> every(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) every[size_t(i)] = i;
    const long long want_walk = expected_digest(every), want_fetch = expected_digest(keys);
    Side sides[kSides];
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < kSides; ++k) {
        const int s = (r + k) % kSides;
        // Every side and round in a directory of its own, from no files.
        const std::string dir = root + "/" + std::to_string(n) + "-" + std::to_string(r) + "-" + std::to_string(s);
        if (::mkdir(dir.c_str(), 0700) != 0) fail("mkdir", 0);
        long peak = 0;
        PeerTimes t;
        if (s == 0) {
          t.load = in_child(dir, [&](PeerTimes* c) { c->load = hli_load(n, fail); }, &peak, side_name(s), n).load;
          const PeerTimes read =
              in_child(dir, [&](PeerTimes* c) { hli_read(keys, kWalks, c, fail); }, &peak, side_name(s), n);
          t.walk = read.walk, t.fetch = read.fetch, t.walked = read.walked;
          t.walk_digest = read.walk_digest, t.fetch_digest = read.fetch_digest;
          sides[s].bytes = file_bytes(dir + "/BENCH.QRN");
        } else {
          PeerSetup setup;
          setup.table = s == 1 ? PeerTable::INDEXED : PeerTable::KEYED;
          setup.sync = true;
          const std::string file = peer_file(s);
          t.load = in_child(dir, [&](PeerTimes* c) { c->load = peer_load(file, setup, n, {}, fail); }, &peak,
                            side_name(s), n)
                       .load;
          const PeerTimes read =
              in_child(dir, [&](PeerTimes* c) { peer_read(file, setup, keys, kWalks, c, fail); }, &peak, side_name(s), n);
          t.walk = read.walk, t.fetch = read.fetch, t.walked = read.walked;
          t.walk_digest = read.walk_digest, t.fetch_digest = read.fetch_digest;
          sides[s].bytes = file_bytes(dir + "/" + file);
        }
        if (t.walked != n) {
          std::fprintf(stderr, "scale_bench: the %s side walked %lld instances of %d\n", side_name(s), t.walked, n);
          return 1;
        }
        check_answer("scale_bench", "full walk", side_name(s), t.walk_digest, want_walk);
        check_answer("scale_bench", "keyed fetch", side_name(s), t.fetch_digest, want_fetch);
        sides[s].load.add(t.load / n);
        sides[s].walk.add(t.walk / n);
        sides[s].fetch.add(t.fetch / lookups);
        sides[s].peak.add(double(peak) / 1024);
        std::system(("rm -rf '" + dir + "'").c_str());
      }
    }
    std::printf("\n%d instances        %-26s %-26s %-26s %-18s %s\n", n, side_name(0), side_name(1), side_name(2),
                "HLI / rowid+index", "HLI / keyed table");
    row("load us/instance", sides, &Side::load, 1e6, "%.3f");
    row("walk us/instance", sides, &Side::walk, 1e6, "%.3f");
    row("keyed us/look-up", sides, &Side::fetch, 1e6, "%.3f");
    row("peak memory MB", sides, &Side::peak, 1, "%.1f");
    std::printf("  %-16s", "file MB");
    for (const Side& s : sides) std::printf(" %-26.1f", double(s.bytes) / 1048576);
    std::printf(" %-18.2f %.2f\n", double(sides[0].bytes) / double(sides[1].bytes),
                double(sides[0].bytes) / double(sides[2].bytes));
    auto ratio = [&](Samples Side::*m, int peer) { return (sides[0].*m).median() / (sides[peer].*m).median(); };
    const bool met = ratio(&Side::load, 1) <= 1 && ratio(&Side::walk, 1) <= 1 && ratio(&Side::fetch, 1) <= 1 &&
                     ratio(&Side::fetch, 2) <= 1.5 && ratio(&Side::peak, 1) <= 2 && ratio(&Side::peak, 2) <= 2;
    all_met = all_met && met;
    std::printf("  goals (load, walk, keyed at most 1 over rowid+index; keyed at most 1.5 over the keyed table; "
                "peak memory at most 2): %s\n",
                met ? "met" : "NOT met");
    for (int s = 0; s < kSides; ++s) {
      if (z == 0) keyed_first[s] = sides[s].fetch.median();
      keyed_last[s] = sides[s].fetch.median();
    }
  }
  if (sizes.size() > 1) {
    std::printf("\ngrowth of the keyed cost from %d to %d instances:", sizes.front(), sizes.back());
    for (int s = 0; s < kSides; ++s) std::printf("  %s %.2f", side_name(s), keyed_last[s] / keyed_first[s]);
    const double ours = keyed_last[0] / keyed_first[0];
    std::printf("\n  goal (ours at most 2.5): %s\n", ours <= 2.5 ? "met" : "NOT met");
    all_met = all_met && ours <= 2.5;
  }
  std::printf("all goals: %s\n", all_met ? "met" : "NOT met");
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
