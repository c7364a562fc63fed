// dbfile_bench: 100,000 instances of a one-segment master stored in key
// order through the database-file library, then walked in full and fetched
// one by one through the key's index; beside the fair SQLite peer
// (sqlite_peer.h) in both its tables, doing the same inserts in one
// transaction, the walk and the keyed look-ups in one read transaction.
// Neither side syncs (the library's page store writes its pages back at
// the end and never syncs; SQLite runs with synchronous=OFF).  Every
// answer's three fields are folded into a digest checked against the rows.
// Runs `rounds` times from no files, the sides in a new order each round;
// prints medians, spreads and the ratios ours over each peer.
//
//   dbfile_bench [count] [rounds]      (defaults 100000 and 5)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cstring>
#include <vector>

#include "samples.h"
#include "sqlite_peer.h"

#include "local_blocks.h"
#include "qn/blocks/funcm.h"
#include "qn/dbfile/fields.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/setup.h"
#include "qn/dbfile/walk.h"

using namespace dbtest;
using bench::Clock;
using bench::seconds_since;
using bench::PeerTimes;
using bench::Samples;

namespace {

void fail(const char* what, long long status) {
  std::fprintf(stderr, "dbfile_bench: %s: %lld\n", what, status);
  std::exit(1);
}

enum { KEY = 1, NAME, AMOUNT };

PeerTimes ours(const std::string& dir, int n, const std::vector<int32_t>& keys) {
  PeerTimes t;
  dbtest::LocalBlocks lb;
  for (auto [blk, size] : {std::pair{Blk::DATREC, 4096u}, {Blk::LINREC, 4096u}, {Blk::GTEST, 3636u},
                           {Blk::TRACE, 2184u}}) {
    lb.mem[blk].assign(size, 0);
    lb.b.set(blk, lb.mem[blk].data(), size);
  }
  Blocks& b = lb.b;
  b.put(bins::PAGE_BUFFERS, 15);
  build_master(lb, {{"ROWS", 0, 1, 32, 1}}, {{"KEY", 1, 1, 4, true}, {"NAME", 1, 6, 20}, {"AMOUNT", 1, 3, 8}},
               {"BENCH"});
  b.put(levcm::FIRST_FIELD, 1, 1);
  b.put(levcm::LAST_FIELD, 1, 3);
  const int16_t offsets[] = {0, 4, 24};
  for (int f = 1; f <= 3; ++f) {
    b.put(recdes::FIELD_SOURCE_OFFSET, f, offsets[f - 1]);
    b.put(recdes::FIELD_POSITION, f, offsets[f - 1]);
  }
  DosFileTable files(resolver_in(dir));
  LocalStore store(b, files);
  b.put(funcm::VERB, 10);
  if (int32_t st = create_files(b, store)) fail("create", st);
  b.put(filctl::HIGHEST_PAGE, 1, 1);
  b.put(filsts::CURRENT_FILE, 1);
  if (int32_t st = setup_from_page1(b, store)) fail("set-up", st);
  Db db{b, store};
  uint8_t* linrec = lb.mem[Blk::LINREC].data();
  uint8_t* datrec = lb.mem[Blk::DATREC].data();

  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    st<int32_t>(linrec, i);
    char name[32];
    double amount = 0;
    bench::expected_row(i, name, &amount);
    std::memcpy(linrec + 4, name, 20);
    st<double>(linrec + 24, amount);
    if (int32_t s = store_new_instance(db, 1, nullptr)) fail("store", s);
  }
  if (int32_t s = store.flush_all()) fail("flush", s);
  t.load = seconds_since(start);

  start = Clock::now();
  WalkState w;
  uint8_t target[8], anchor[8];
  text(target, "ROWS", 8);
  text(anchor, "SYSTEM", 8);
  int ts = 0, as = 0;
  for (int s = 1; s <= 2; ++s) b.put(linkt::CURRENT_SLOT, s, 0);
  if (int32_t s = resolve_walk(db, w, anchor, target, COMMAND_FST, &ts, &as)) fail("resolve", s);
  int seen = 0;
  for (;;) {
    if (int32_t s = step_next(db, w)) fail("walk", s);
    if (b.get(Field<Blk::FILSTS, int32_t>{32}) != 0) break;
    t.walk_digest += bench::row_digest(ld<int32_t>(datrec), datrec + 4, ld<double>(datrec + 24));
    ++seen;
  }
  t.walk = seconds_since(start);
  t.walked = seen;

  start = Clock::now();
  int entry = b.get(recdes::FIELD_INDEX_ENTRY, KEY);
  int16_t words = b.get(linkt::PATH_LENGTH, 1);
  for (int32_t k : keys) {
    uint8_t key[4];
    st<int32_t>(key, k);
    uint32_t value = 0;
    if (ix_get(db, entry, key, 1, 4, &value) != IX_DONE) fail("look-up", k);
    Pointer p = split_pointer(value);
    int32_t status = 0;
    uint8_t* page = load_page(db, 1, p.page, &status);
    if (page == nullptr) fail("fetch", status);
    fldmove(b, 1, 3, page + word_offset(p.position + uint32_t(words)), 32, datrec, 4096);
    t.fetch_digest += bench::row_digest(ld<int32_t>(datrec), datrec + 4, ld<double>(datrec + 24));
  }
  t.fetch = seconds_since(start);
  store.close_all();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (n < 1 || rounds < 1) fail("usage: dbfile_bench [count] [rounds]", 0);
  const std::vector<int32_t> keys = bench::lookup_keys(n, n);
  std::vector<int32_t> every(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) every[size_t(i)] = i;
  const long long want_walk = bench::expected_digest(every), want_fetch = bench::expected_digest(keys);
  const char* names[3] = {"qndbfile", bench::peer_name(bench::PeerTable::INDEXED),
                          bench::peer_name(bench::PeerTable::KEYED)};
  Samples load[3], walk[3], fetch[3];
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 3; ++k) {
      const int s = (r + k) % 3;
      TempDir dir;
      PeerTimes t;
      if (s == 0) {
        t = ours(dir.path, n, keys);
      } else {
        bench::PeerSetup setup;
        setup.table = s == 1 ? bench::PeerTable::INDEXED : bench::PeerTable::KEYED;
        setup.sync = false;
        t = bench::sqlite_peer(dir.path + "/bench.sqlite", setup, n, keys, 1, fail);
      }
      if (t.walked != n) fail("a side walked another number of rows", t.walked);
      bench::check_answer("dbfile_bench", "full walk", names[s], t.walk_digest, want_walk);
      bench::check_answer("dbfile_bench", "fetch by key", names[s], t.fetch_digest, want_fetch);
      load[s].add(t.load);
      walk[s].add(t.walk);
      fetch[s].add(t.fetch);
    }
  std::printf("%d rows, %d rounds, sides alternated: median (lowest-highest) seconds; neither side syncs;\n"
              "SQLite's cache %ld pages of 4096 bytes, as ours\n",
              n, rounds, bench::kOurCachePages);
  struct Phase {
    const char* name;
    Samples* s;
  };
  for (Phase p : {Phase{"store in order", load}, Phase{"full walk", walk}, Phase{"fetch by key", fetch}}) {
    std::printf("%-15s %s %s  %s %s  %s %s\n", p.name, names[0], bench::shown(p.s[0]).c_str(), names[1],
                bench::shown(p.s[1]).c_str(), names[2], bench::shown(p.s[2]).c_str());
    std::printf("%-15s ratio over %s %s   over %s %s\n", "", names[1], bench::ratio_shown(p.s[0], p.s[1]).c_str(),
                names[2], bench::ratio_shown(p.s[0], p.s[2]).c_str());
  }
  return 0;
}
