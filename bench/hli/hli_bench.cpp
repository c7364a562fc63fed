// hli_bench: a user program's load, full retrieval and keyed retrieval
// through HLIOPN and HLICT1, beside the fair SQLite peer (sqlite_peer.h) in
// both its tables, the rowid table with an index and the keyed table.  The
// load adds `count` instances of a one-segment master in load mode and
// saves them; the file is opened again with read rights for the full
// retrieval (FST and NEX, five times, the fastest counted) and the keyed
// retrieval of `lookups` pseudo-random keys (NXD with an EQ test), the same
// keys in the same order on every side, every answer's three fields
// checked against the rows.  Both sides sync the file at the end of the
// load (our SAV, SQLite's COMMIT).  The comparison runs `rounds` times from
// no files, the sides taking turns in a new order each round; prints each
// side's median and spread of every phase and the ratios ours over each
// peer.  A side whose answer differs ends the bench with a failure.
//
//   hli_bench [count] [lookups] [rounds]     (defaults 100000, 20000 and 5)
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
  std::fprintf(stderr, "hli_bench: %s: %lld\n", what, status);
  std::exit(1);
}

struct Side {
  const char* name;
  Samples load, walk, fetch;
};

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int lookups = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (n < 1 || lookups < 0 || rounds < 1) fail("usage: hli_bench [count] [lookups] [rounds]", 0);
  char dir[] = "/tmp/hli_bench-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) fail("temporary directory", 0);
  const std::vector<int32_t> keys = lookup_keys(n, lookups);
  std::vector<int32_t> all(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) all[size_t(i)] = i;
  const long long want_walk = expected_digest(all), want_fetch = expected_digest(keys);
  Side sides[3] = {{"HLI", {}, {}, {}}, {peer_name(PeerTable::INDEXED), {}, {}, {}},
                   {peer_name(PeerTable::KEYED), {}, {}, {}}};
  constexpr int kWalks = 5;
  for (int r = 0; r < rounds; ++r) {
    // Each round starts from no files.  The rounds share the directory: the
    // engine keeps its own current directory from the first open on.
    for (const char* f : {"BENCH.QRN", "BENCH.QRL", "bench.sqlite", "bench.sqlite-journal"}) std::remove(f);
    for (int k = 0; k < 3; ++k) {
      const int s = (r + k) % 3;
      PeerTimes t;
      if (s == 0) {
        t.load = hli_load(n, fail);
        hli_read(keys, kWalks, &t, fail);
      } else {
        PeerSetup setup;
        setup.table = s == 1 ? PeerTable::INDEXED : PeerTable::KEYED;
        setup.sync = true;
        const std::string file = s == 1 ? "bench.sqlite" : "keyed.sqlite";
        std::remove(file.c_str());
        t = sqlite_peer(file, setup, n, keys, kWalks, fail);
      }
      if (t.walked != n) fail("a side walked another number of rows", t.walked);
      check_answer("hli_bench", "full retrieval", sides[s].name, t.walk_digest, want_walk);
      check_answer("hli_bench", "keyed retrieval", sides[s].name, t.fetch_digest, want_fetch);
      sides[s].load.add(t.load);
      sides[s].walk.add(t.walk);
      sides[s].fetch.add(t.fetch);
    }
  }
  std::printf("%d instances, %d keyed look-ups, %d rounds, sides alternated: median (lowest-highest) seconds\n",
              n, lookups, rounds);
  std::printf("both sides sync the file at the end of the load; SQLite's cache %ld pages of 4096 bytes (ours: "
              "%ld in the pool, %ld images)\n",
              kOurCachePages, kOurPoolPages, kOurCachePages - kOurPoolPages);
  struct Phase {
    const char* name;
    Samples Side::*s;
  };
  for (Phase p : {Phase{"load", &Side::load}, Phase{"retrieve", &Side::walk}, Phase{"keyed", &Side::fetch}}) {
    std::printf("%-9s HLI %s  %s %s  %s %s\n", p.name, shown(sides[0].*p.s).c_str(), sides[1].name,
                shown(sides[1].*p.s).c_str(), sides[2].name, shown(sides[2].*p.s).c_str());
    std::printf("%-9s ratio HLI / %s %s   HLI / %s %s\n", "", sides[1].name,
                ratio_shown(sides[0].*p.s, sides[1].*p.s).c_str(), sides[2].name,
                ratio_shown(sides[0].*p.s, sides[2].*p.s).c_str());
  }
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return 0;
}
