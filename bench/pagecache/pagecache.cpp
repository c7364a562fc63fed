// Page cache benchmark.
//
// Random page reads and changes over a database file through FINDBK (and
// CLOSBK at the end) with 16 and with 64 buffers, beside two peers doing
// the same operations on the same pages in the same order:
//   - plain:  pread for a read, a bare pwrite of a whole new page for a
//             change (it never reads the page it changes, so it does less
//             than any cache can);
//   - fair:   pread for a read, pread then pwrite for a change (the page
//             is read before it is changed, as the cache must).
// Then a run whose working set fits the buffers (every operation after the
// first touch of a page is a hit), beside the same pages held in memory:
// each operation works on its page where it lies (the cache copies
// nothing either: its caller works in the buffer), a page is read at its
// first touch and the changed pages are written at the end.
//
// The file is written just before the runs and read through once, so it
// sits in the operating system's file cache: the times are system-call and
// memory costs, not disk transfers.
//
// Every run's change stores the operation's sequence number in the page;
// after each run every page of the file is read back and must hold the
// number of the last change made to it (and its untouched bytes), or the
// bench fails.  Each measurement is repeated in rounds, the runs of a
// round interleaved, and the median of the rounds is printed.  Ratios are
// cache time over peer time; the goals read "at most 1.5" over the fair
// peer and "at most 1.1" over the pages in memory.
//
//   build/bench/pagecache [operations] [megabytes] [rounds]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qn/blocks/bins.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/statcm.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/dbfile/page.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/page_cache.h"
#include "qn/page_pool.h"
#include "qn/primitives.h"
#include "qn/profile.h"

extern "C" void QNCORE(const uint8_t* table);

// The DOS path of a name-type-mode name: the mode letter as the drive,
// then NAME.TYP.  Used only while QNCORE has no conversion of its own.
QN_EXPORT void NTM2DOS(const char* name, char* path) {
  std::string out = std::string(1, name[16]) + ":";
  for (int i = 0; i < 8 && name[i] != ' '; ++i) out += name[i];
  out += '.';
  for (int i = 8; i < 11 && name[i] != ' '; ++i) out += name[i];
  std::strcpy(path, out.c_str());
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPage = 4096;
constexpr uint32_t kMark = 100;    // where a change stores its sequence number
constexpr uint8_t kFill = 0x5A;    // every other byte of the data area

struct Op {
  int32_t page;
  bool write;
};

struct Setup {
  std::string path;
  int32_t pages = 0;
};

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A fresh page: the fill, sequence number 0, and in its trailer its own
// number (a page that names another is taken for a damaged file), no
// cipher mark.
void fresh(uint8_t* page, int32_t n = 0) {
  std::memset(page, kFill, kPage);
  qn::st<uint32_t>(page + kMark, 0);
  std::memset(page + qn::dbfile::DATA_BYTES, 0, kPage - qn::dbfile::DATA_BYTES);
  qn::dbfile::PAGE_NUMBER.set(page, uint16_t(n));
}

// Writes every page of the file fresh, then reads it through once so that
// the file is in the OS cache.
void reset_file(const Setup& s) {
  int fd = ::open(s.path.c_str(), O_RDWR | O_CREAT, 0644);
  std::vector<uint8_t> page(kPage);
  for (int32_t n = 1; n <= s.pages; ++n) {
    fresh(page.data(), n);
    if (::pwrite(fd, page.data(), kPage, off_t(n - 1) * kPage) != ssize_t(kPage)) std::abort();
  }
  for (int32_t n = 1; n <= s.pages; ++n)
    if (::pread(fd, page.data(), kPage, off_t(n - 1) * kPage) != ssize_t(kPage)) std::abort();
  ::close(fd);
}

// The sequence number each page must hold after the operations: that of
// the last change made to it, 0 when none.
std::vector<uint32_t> expected_marks(const std::vector<Op>& ops, int32_t pages) {
  std::vector<uint32_t> mark(size_t(pages) + 1, 0);
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].write) mark[size_t(ops[i].page)] = uint32_t(i + 1);
  return mark;
}

// Every page on disk holds what was last written to it.  The last 128
// bytes (the page trailer, stamped by the cache) are not compared.
bool check_file(const Setup& s, const std::vector<uint32_t>& mark, const char* run) {
  int fd = ::open(s.path.c_str(), O_RDONLY);
  std::vector<uint8_t> page(kPage);
  int bad = 0;
  for (int32_t n = 1; n <= s.pages; ++n) {
    bool ok = ::pread(fd, page.data(), kPage, off_t(n - 1) * kPage) == ssize_t(kPage) &&
              qn::ld<uint32_t>(page.data() + kMark) == mark[size_t(n)];
    for (uint32_t i = 0; ok && i < kPage - 128; ++i)
      if ((i < kMark || i >= kMark + 4) && page[i] != kFill) ok = false;
    if (!ok && bad++ < 5)
      std::fprintf(stderr, "pagecache: %s: page %d holds %u, last written %u\n", run, n,
                   qn::ld<uint32_t>(page.data() + kMark), mark[size_t(n)]);
  }
  ::close(fd);
  return bad == 0;
}

// --- the runs; each answers its time ---

double plain(const Setup& s, const std::vector<Op>& ops) {
  int fd = ::open(s.path.c_str(), O_RDWR);
  alignas(64) uint8_t page[kPage];
  fresh(page);
  auto start = Clock::now();
  for (size_t i = 0; i < ops.size(); ++i) {
    off_t at = off_t(ops[i].page - 1) * kPage;
    if (ops[i].write) {
      qn::st<uint32_t>(page + kMark, uint32_t(i + 1));
      if (::pwrite(fd, page, kPage, at) != ssize_t(kPage)) std::abort();
    } else if (::pread(fd, page, kPage, at) != ssize_t(kPage)) {
      std::abort();
    }
  }
  double t = seconds(start, Clock::now());
  ::close(fd);
  return t;
}

double fair(const Setup& s, const std::vector<Op>& ops) {
  int fd = ::open(s.path.c_str(), O_RDWR);
  alignas(64) uint8_t page[kPage];
  auto start = Clock::now();
  for (size_t i = 0; i < ops.size(); ++i) {
    off_t at = off_t(ops[i].page - 1) * kPage;
    if (::pread(fd, page, kPage, at) != ssize_t(kPage)) std::abort();
    if (ops[i].write) {
      qn::st<uint32_t>(page + kMark, uint32_t(i + 1));
      if (::pwrite(fd, page, kPage, at) != ssize_t(kPage)) std::abort();
    } else {
      volatile uint8_t sink = page[kMark];
      (void)sink;
    }
  }
  double t = seconds(start, Clock::now());
  ::close(fd);
  return t;
}

// The pages of the working set held in memory, worked on where they lie,
// as the cache's caller works on a buffer: a read looks at its page, a
// change stores into it; nothing is copied.  A page is read from the file
// at its first touch and the changed pages are written back at the end, as
// the cache does.
double pages_in_memory(const Setup& s, const std::vector<Op>& ops) {
  int fd = ::open(s.path.c_str(), O_RDWR);
  std::vector<uint8_t> store(size_t(s.pages + 1) * kPage);
  std::vector<uint8_t> loaded(size_t(s.pages) + 1, 0), changed(size_t(s.pages) + 1, 0);
  auto start = Clock::now();
  for (size_t i = 0; i < ops.size(); ++i) {
    size_t n = size_t(ops[i].page);
    uint8_t* held = store.data() + n * kPage;
    if (!loaded[n]) {
      if (::pread(fd, held, kPage, off_t(n - 1) * kPage) != ssize_t(kPage)) std::abort();
      loaded[n] = 1;
    }
    if (ops[i].write) {
      qn::st<uint32_t>(held + kMark, uint32_t(i + 1));
      changed[n] = 1;
    } else {
      volatile uint8_t sink = held[kMark];
      (void)sink;
    }
  }
  for (size_t n = 1; n <= size_t(s.pages); ++n)
    if (changed[n] && ::pwrite(fd, store.data() + n * kPage, kPage, off_t(n - 1) * kPage) !=
                          ssize_t(kPage))
      std::abort();
  double t = seconds(start, Clock::now());
  ::close(fd);
  return t;
}

// Pages the cache read and wrote in its last run (each one system call).
long cache_transfers = 0;

double through_cache(const std::vector<Op>& ops, int buffers) {
  qn::bins::PAGE_BUFFERS.put(int16_t(buffers));
  qn::bins::FIRST_BUFFER_POSITION.put(0);
  qn::bins::BUFFER_WORDS.put(1024);
  for (int b = 1; b <= int(qn::bins::MAX_BUFFERS); ++b) {
    qn::bins::PAGE_NUMBER.at(b).put(0);
    qn::bins::BUFFER_FILE.at(b).put(0);
    qn::bins::BUFFER_AGE.at(b).put(0);
  }
  std::memset(qn::bins::CHANGED_PAGES.ptr(), 0, qn::bins::MAX_BUFFERS / 8);
  qn::filsts::CURRENT_FILE_16.put(2);
  uint8_t* buffers_base = qn::block_ptr(qn::Blk::BINS2, 0, uint32_t(buffers) * kPage);
  // The caller's own fields, found once as a caller inside the engine
  // would hold them.
  uint8_t* changed_map = qn::bins::CHANGED_PAGES.ptr();
  uint8_t* current_page = qn::filsts::CURRENT_PAGE.ptr();
  uint8_t* chosen = qn::filsts::CHOSEN_BUFFER.ptr();
  int32_t io_before = qn::statcm::OTHER_FILES_IO.get();
  auto start = Clock::now();
  for (size_t i = 0; i < ops.size(); ++i) {
    qn::st<int16_t>(current_page, int16_t(ops[i].page));
    int32_t position = FINDBK();
    uint8_t* page = buffers_base + 4 * size_t(position);
    if (ops[i].write) {
      qn::st<uint32_t>(page + kMark, uint32_t(i + 1));
      int16_t bit = qn::ld<int16_t>(chosen);
      ONEBIT(&bit, changed_map);
    } else {
      volatile uint8_t sink = page[kMark];
      (void)sink;
    }
  }
  CLOSBK();
  double t = seconds(start, Clock::now());
  cache_transfers = qn::statcm::OTHER_FILES_IO.get() - io_before;
  BASCLO("*");  // the next reset of the file starts from a closed slot
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  const char* name;
  std::function<double()> run;
  std::vector<double> times;
  long transfers = -1;  // a cache run's page reads and writes
};

// Runs every entry once per round, interleaved, each round starting with
// the next entry, resetting and checking the file around each; false when
// a check fails.
bool measure(const Setup& s, const std::vector<Op>& ops, std::vector<Run>& runs, int rounds) {
  std::vector<uint32_t> mark = expected_marks(ops, s.pages);
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < runs.size(); ++k) {
      Run& run = runs[(size_t(r) + k) % runs.size()];
      reset_file(s);
      cache_transfers = -1;
      run.times.push_back(run.run());
      run.transfers = cache_transfers;
      if (!check_file(s, mark, run.name)) return false;
    }
  return true;
}

void print(const Run& run, long operations, const Run* against1, const Run* against2) {
  double t = median(run.times);
  const auto [low, high] = std::minmax_element(run.times.begin(), run.times.end());
  std::printf("  %-28s %8.1f ms (%.1f-%.1f) %10.0f ops/s", run.name, 1000 * t, 1000 * *low, 1000 * *high,
              double(operations) / t);
  for (const Run* a : {against1, against2})
    if (a) std::printf("   %s %.2f", a->name, t / median(a->times));
  std::printf("\n");
  if (run.transfers >= 0)
    std::printf("  %-28s %ld page reads and writes, %.3f per operation\n", "", run.transfers,
                double(run.transfers) / double(operations));
}

}  // namespace

int main(int argc, char** argv) {
  long operations = argc > 1 ? std::atol(argv[1]) : 100000;
  long megabytes = argc > 2 ? std::atol(argv[2]) : 50;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  int32_t pages = int32_t(megabytes * 1024 * 1024 / kPage);
  if (operations <= 0 || pages < 64 || pages > 65535 || rounds < 1) {
    std::fprintf(stderr, "usage: pagecache [operations] [megabytes, 1 to 255] [rounds]\n");
    return 2;
  }

  char tmpl[] = "/tmp/qnpagecache-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  std::string win = root + "/win", data = root + "/data";
  ::mkdir(win.c_str(), 0700);
  ::mkdir(data.c_str(), 0700);
  ::setenv("QUARN_WINDIR", win.c_str(), 1);
  qn::profile::write_string("Drives", "Q", data.c_str(), "WQUARN.INI");
  qn::dos::reload_drives();
  Setup setup{data + "/BENCH.QRN", pages};

  // The engine's blocks, with BINS2 grown to hold 64 buffers.
  qn::ui::set_quiet(true);
  qn::mod::hmodule host = qn::mod::load("QNHOST");
  auto docomminit = reinterpret_cast<int16_t (*)(int16_t)>(qn::mod::sym(host, "_DOCOMMINIT"));
  auto get_commons = reinterpret_cast<void (*)(uint8_t*)>(qn::mod::sym(host, "_GET_COMMONS"));
  if (!docomminit || !get_commons || docomminit(1) != 0) {
    std::fprintf(stderr, "pagecache: the engine's blocks could not be allocated\n");
    return 1;
  }
  get_commons(qn::commons());
  uint16_t buffers = qn::mem::alloc_huge(4, 64 * kPage);
  qn::set_slot_pointer(qn::commons(), qn::slot_of(qn::Blk::BINS2), qn::mkfp(buffers, 0));
  QNCORE(qn::commons());
  const char name[] = "BENCH   QRN     Q ";
  std::memcpy(qn::filctl::name_type_mode(2).ptr(), name, 18);
  std::memset(qn::filctl::remote_node(2).ptr(), ' ', 8);
  qn::filctl::FILE_COUNT.put(2);

  std::mt19937 rng(20240601);
  std::vector<Op> ops(static_cast<size_t>(operations));
  for (Op& op : ops) op = {int32_t(rng() % uint32_t(pages)) + 1, (rng() & 1) != 0};

  std::printf("page cache: %ld random page reads and changes (half each) over %ld MB (%d pages)\n",
              operations, megabytes, pages);
  std::printf("the file is in the OS cache (written and read through just before each run):\n"
              "the times are system calls and memory, not disk transfers; median (lowest-highest) of %d "
              "rounds, the runs in a new order each round\n",
              rounds);
  std::vector<Run> random = {
      {"plain pread/pwrite", [&] { return plain(setup, ops); }, {}},
      {"fair (read before change)", [&] { return fair(setup, ops); }, {}},
      {"FINDBK, 16 buffers", [&] { return through_cache(ops, 16); }, {}},
      {"FINDBK, 64 buffers", [&] { return through_cache(ops, 64); }, {}},
  };
  bool ok = measure(setup, ops, random, rounds);
  if (ok) {
    print(random[0], operations, nullptr, nullptr);
    print(random[1], operations, &random[0], nullptr);
    print(random[2], operations, &random[1], &random[0]);
    print(random[3], operations, &random[1], &random[0]);
    double r16 = median(random[2].times) / median(random[1].times);
    double r64 = median(random[3].times) / median(random[1].times);
    std::printf("  goal: cache time over fair time at most 1.5: 16 buffers %.2f %s, 64 buffers "
                "%.2f %s\n",
                r16, r16 <= 1.5 ? "met" : "NOT met", r64, r64 <= 1.5 ? "met" : "NOT met");
  }

  // The working set fits the buffers: 3/4 of them, every page touched
  // many times.
  for (int n : {16, 64}) {
    if (!ok) break;
    int set = n * 3 / 4;
    std::vector<Op> hot(ops.size());
    std::mt19937 hot_rng{uint32_t(n)};
    for (Op& op : hot) {
      int32_t k = int32_t(hot_rng() % uint32_t(set));
      op = {k * 97 % pages + 1, (hot_rng() & 1) != 0};
    }
    std::vector<Run> runs = {
        {"pages in memory", [&] { return pages_in_memory(setup, hot); }, {}},
        {n == 16 ? "FINDBK, 16 buffers" : "FINDBK, 64 buffers",
         [&, n] { return through_cache(hot, n); }, {}},
    };
    std::printf("working set of %d pages in %d buffers, %ld operations:\n", set, n, operations);
    ok = measure(setup, hot, runs, rounds);
    if (!ok) break;
    print(runs[0], operations, nullptr, nullptr);
    print(runs[1], operations, &runs[0], nullptr);
    double r = median(runs[1].times) / median(runs[0].times);
    std::printf("  goal: cache time over pages in memory at most 1.1: %.2f %s\n", r,
                r <= 1.1 ? "met" : "NOT met");
  }
  if (ok) std::printf("every page on disk held what was last written to it after every run\n");
  BASCLO("*");
  std::system(("rm -rf '" + root + "'").c_str());
  return ok ? 0 : 1;
}
