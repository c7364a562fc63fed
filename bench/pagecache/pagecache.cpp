// Page cache benchmark: 100,000 random page reads and writes over a 50 MB
// database file through FINDBK (and CLOSBK at the end) with 16 and with 64
// buffers, beside plain pread/pwrite of the same pages in the same order.
// Prints pages per second for each and the ratio of cache to plain.
//
//   build/bench/pagecache [operations] [megabytes]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qn/blocks/bins.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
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

struct Op {
  int32_t page;
  bool write;
};

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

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
  auto start = Clock::now();
  for (const Op& op : ops) {
    qn::filsts::CURRENT_PAGE.put(int16_t(op.page));
    int32_t position = FINDBK();
    uint8_t* page = qn::block_ptr(qn::Blk::BINS2, 4 * uint32_t(position), 4096);
    if (op.write) {
      page[17] ^= 1;
      int16_t bit = qn::filsts::CHOSEN_BUFFER.get();
      ONEBIT(&bit, qn::bins::CHANGED_PAGES.ptr());
    } else {
      volatile uint8_t sink = page[17];
      (void)sink;
    }
  }
  CLOSBK();
  return seconds(start, Clock::now());
}

double plain(const std::vector<Op>& ops, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return 0;
  uint8_t page[4096];
  auto start = Clock::now();
  for (const Op& op : ops) {
    off_t at = off_t(op.page - 1) * 4096;
    if (op.write) {
      std::memset(page, op.page & 0xFF, sizeof page);
      if (::pwrite(fd, page, sizeof page, at) != ssize_t(sizeof page)) break;
    } else if (::pread(fd, page, sizeof page, at) != ssize_t(sizeof page)) {
      break;
    }
  }
  double s = seconds(start, Clock::now());
  ::close(fd);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long operations = argc > 1 ? std::atol(argv[1]) : 100000;
  long megabytes = argc > 2 ? std::atol(argv[2]) : 50;
  int32_t pages = int32_t(megabytes * 1024 * 1024 / 4096);
  if (operations <= 0 || pages < 1 || pages > 65535) {
    std::fprintf(stderr, "usage: pagecache [operations] [megabytes, at most 255]\n");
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
  std::string path = data + "/BENCH.QRN";
  {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    std::vector<uint8_t> page(4096, 0x5A);
    for (int32_t n = 1; n <= pages; ++n) ::pwrite(fd, page.data(), page.size(), off_t(n - 1) * 4096);
    ::close(fd);
  }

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
  uint16_t buffers = qn::mem::alloc_huge(4, 64 * 4096);
  qn::set_slot_pointer(qn::commons(), qn::slot_of(qn::Blk::BINS2), qn::mkfp(buffers, 0));
  QNCORE(qn::commons());
  const char name[] = "BENCH   QRN     Q ";
  std::memcpy(qn::filctl::name_type_mode(2).ptr(), name, 18);
  std::memset(qn::filctl::remote_node(2).ptr(), ' ', 8);
  qn::filctl::FILE_COUNT.put(2);

  std::mt19937 rng(20240601);
  std::vector<Op> ops(static_cast<size_t>(operations));
  for (Op& op : ops) op = {int32_t(rng() % uint32_t(pages)) + 1, (rng() & 1) != 0};

  double base = plain(ops, path);
  std::printf("%ld random page reads and writes over %ld MB (%d pages)\n", operations, megabytes,
              pages);
  std::printf("  plain pread/pwrite   %10.0f pages/s\n", double(operations) / base);
  for (int n : {16, 64}) {
    double s = through_cache(ops, n);
    std::printf("  FINDBK, %2d buffers   %10.0f pages/s   ratio to plain %.2f\n", n,
                double(operations) / s, base / s);
  }
  BASCLO("*");
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
