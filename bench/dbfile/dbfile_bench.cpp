// dbfile_bench: 100,000 instances of a one-segment master stored in key
// order, then walked in full and fetched one by one through the key's
// index; beside SQLite doing the same inserts (one transaction, a table
// of the same columns with an index on the key), a full scan and keyed
// look-ups.  Prints each time and the ratio of ours to SQLite's.
//
//   dbfile_bench [count]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
using bench::Times;

namespace {

void fail(const char* what, long long status) {
  std::fprintf(stderr, "dbfile_bench: %s: %lld\n", what, status);
  std::exit(1);
}

enum { KEY = 1, NAME, AMOUNT };

Times ours(const std::string& dir, int n) {
  Times t;
  LocalBlocks lb;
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
    std::snprintf(reinterpret_cast<char*>(linrec + 4), 21, "name %-15d", i);
    st<double>(linrec + 24, i * 0.5);
    if (int32_t s = store_new_instance(db, 1, nullptr)) fail("store", s);
  }
  if (int32_t s = store.flush_all()) fail("flush", s);
  t.insert = seconds_since(start);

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
    t.checksum += ld<int32_t>(datrec);
    ++seen;
  }
  t.scan = seconds_since(start);
  if (seen != n) fail("walked", seen);

  start = Clock::now();
  int entry = b.get(recdes::FIELD_INDEX_ENTRY, KEY);
  int16_t words = b.get(linkt::PATH_LENGTH, 1);
  uint32_t x = 12345;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    int32_t k = int32_t((x >> 8) % uint32_t(n));
    uint8_t key[4];
    st<int32_t>(key, k);
    uint32_t value = 0;
    if (ix_get(db, entry, key, 1, 4, &value) != IX_DONE) fail("look-up", k);
    Pointer p = split_pointer(value);
    int32_t status = 0;
    uint8_t* page = load_page(db, 1, p.page, &status);
    if (page == nullptr) fail("fetch", status);
    fldmove(b, 1, 3, page + word_offset(p.position + uint32_t(words)), 32, datrec, 4096);
    t.checksum += ld<int32_t>(datrec);
  }
  t.lookup = seconds_since(start);
  store.close_all();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  TempDir a, c;
  Times q = ours(a.path, n);
  Times s = bench::sqlite_peer(c.path + "/bench.sqlite", n, n, fail);
  if (q.checksum != s.checksum) fail("the two sides read different rows", q.checksum - s.checksum);
  std::printf("%d rows          qndbfile    sqlite    ratio\n", n);
  std::printf("store in order   %8.3fs  %8.3fs  %6.2f\n", q.insert, s.insert, q.insert / s.insert);
  std::printf("full walk        %8.3fs  %8.3fs  %6.2f\n", q.scan, s.scan, q.scan / s.scan);
  std::printf("fetch by key     %8.3fs  %8.3fs  %6.2f\n", q.lookup, s.lookup, q.lookup / s.lookup);
  return 0;
}
