// The page cache's hot path allocates nothing: finding a page held in a
// buffer, loading one over a changed victim (written back first, plain or
// enciphered) and the write-back at the end, with a message source in the
// pump as the running engine has.  Every allocation of the program is
// counted while a test watches.
#include <atomic>
#include <cstdlib>
#include <new>

#include "page_fixture.h"
#include "qn/win.h"

using namespace qn;
using namespace pagetest;

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

bool idle_source() { return false; }

struct Counted {
  Counted() {
    allocations = 0;
    counting = true;
  }
  ~Counted() { counting = false; }
};

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct CacheAllocations : Engine {};

TEST_F(CacheAllocations, HitsMissesAndWriteBacksAllocateNothing) {
  std::vector<Page> pages;
  for (uint16_t n = 1; n <= 12; ++n) pages.push_back(page_of(uint8_t(n), n));
  write_pages(native("CAR", "QRN"), pages);
  win::add_source(&idle_source);
  // The file is opened, claimed at its first write and the cache's blocks
  // found once, before counting; page 6 is to be enciphered from its first
  // write-back on.
  find(2, 1);
  dbfile::CIPHER_MARK.set(find(2, 6), dbfile::ENCIPHERED);
  mark_changed(chosen());
  CLOSBK();
  mark_changed(chosen());
  long before = io();

  long counted;
  {
    Counted watch;
    for (int round = 0; round < 3; ++round)
      for (int32_t n = 1; n <= 12; ++n) {
        uint8_t* p = find(2, n);  // 4 buffers: every search after the 4th is a miss
        p[20] = uint8_t(round);
        mark_changed(chosen());
        find(2, n);  // and a hit
      }
    CLOSBK();
    counted = allocations;
  }
  win::remove_source(&idle_source);
  EXPECT_EQ(counted, 0);
  EXPECT_GT(io() - before, 36) << "the searches read and wrote pages";
  for (int32_t n = 1; n <= 12; ++n) {
    uint8_t* p = find(2, n);
    EXPECT_EQ(p[20], 2) << "page " << n;
    EXPECT_EQ(p[0], n) << "page " << n;
  }
  EXPECT_NE(disk_page(native("CAR", "QRN"), 6)[0], 6) << "page 6 enciphered on disk";
}

}  // namespace
