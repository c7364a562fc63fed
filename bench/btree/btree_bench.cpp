// btree_bench: the B-tree index over an in-memory page store of nine
// buffers, as the local engine's pool has: random inserts, lookups, one
// full scan and deletes of n entries (default 200,000) with 12-byte keys,
// each timed, with the pages the pool read and wrote.
//
//   btree_bench [entries]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "qn/bytes.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/index_memory.h"

using namespace qn::dbfile;

namespace {

using Clock = std::chrono::steady_clock;

// Keys are made before the clock starts, then four phases run on one index, each building on the
// one before: the inserts fill it, the lookups and the scan read it, and the deletes take out the
// same key and value pairs. Each phase restarts the clock and ends in report, which adds the page
// counts kept by the pool. The generator has a fixed seed, so runs with the same number of entries
// do the same work.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void report(const char* what, long n, double s, const MemoryIndexPages& pages) {
  // A phase too short for the clock would divide by zero, so its rate is shown as 0.
  std::printf("%-8s %8ld in %7.3f s  %9.0f a second  (pages read %d, written %d)\n", what, n, s,
              s > 0 ? double(n) / s : 0.0, pages.reads(), pages.writes());
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 200000;
  const int16_t k = 12;
  MemoryIndexPages pages(9, 1);
  pages.add_page();
  // last and reusable are handed to every insert by address, so they have to live across the whole
  // loop.
  int32_t root = pages.add_page(), last = root, reusable = 0;
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> keys(static_cast<size_t>(n), std::vector<uint8_t>(static_cast<size_t>(k)));
  for (auto& key : keys) {
    for (auto& c : key) c = uint8_t('A' + rng() % 26);
  }
  // Both halves are at least 1: entry 0 gives 0x00010001, and entry 60000 has 1 below and 421
  // above. The deletes compute the value again from i instead of storing it.
  auto value = [](long i) { return int32_t(((i % 60000) + 1) | (((i % 993) + 1) << 16)); };

  Clock::time_point t = Clock::now();
  for (long i = 0; i < n; ++i) {
    int32_t leaf, pos;
    if (IXADD(pages, root, keys[size_t(i)].data(), 0, k, value(i), &leaf, &pos, &last, &reusable) !=
        IX_DONE) {
      std::fprintf(stderr, "insert %ld failed\n", i);
      return 1;
    }
  }
  report("insert", n, seconds_since(t), pages);

  t = Clock::now();
  for (long i = 0; i < n; ++i) {
    int32_t v, leaf, pos;
    IXGET(pages, root, keys[size_t(rng() % n)].data(), 0, k, &v, &leaf, &pos, false);
  }
  report("lookup", n, seconds_since(t), pages);

  t = Clock::now();
  long seen = 0;
  // page and pos carry the scan's place from one call to the next; starting both at 0 with no key
  // begins the full scan. The count reported is the entries really met, not n.
  int32_t v, second, page = 0, pos = 0;
  for (int32_t rc = IXNEXT(pages, root, nullptr, 0, 0, &v, &second, &page, &pos, false); rc == IX_DONE;
       rc = IXNEXT(pages, root, nullptr, 0, 0, &v, &second, &page, &pos, false))
    ++seen;
  report("scan", seen, seconds_since(t), pages);

  t = Clock::now();
  for (long i = 0; i < n; ++i) IXDEL(pages, root, keys[size_t(i)].data(), 0, k, value(i));
  report("delete", n, seconds_since(t), pages);
  std::printf("%d pages in the file\n", pages.highest_page());
  return 0;
}
