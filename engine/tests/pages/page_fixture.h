// What the page-cache and buffer-pool tests share: an engine with its
// COMMON blocks, a drive Q: mapped to a fresh directory, a file table of
// database files on it, and helpers that look at the files on disk.
//
// The test program stands in (in page_cache_test.cpp) for the routines of
// other parts of the engine that the page cache calls: the text pop-ups,
// and the optional-facilities and keyboard modules (the program registers
// itself under their module names when a test needs them).  It also watches the page writes that
// reach the disk.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/statcm.h"
#include "qn/commons.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/pagefile.h"
#include "qn/dosname.h"
#include "qn/page_cache.h"
#include "qn/page_pool.h"
#include "qn/primitives.h"
#include "qn/profile.h"
#include "temp_dir.h"

extern "C" void QNCORE(const uint8_t* table);

namespace pagetest {

// Page writes that reached the disk while watching: (file, page).  Each
// start of watching forgets the writes seen before.
struct Write {
  std::string path;
  int64_t page;
  bool operator==(const Write&) const = default;
};
void watch_writes(bool on);
std::vector<Write> writes();

using Page = std::vector<uint8_t>;

inline std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An 18-character name-type-mode name on drive Q.
inline std::string ntm(const std::string& name, const std::string& type) {
  std::string s = name;
  s.resize(8, ' ');
  std::string t = type;
  t.resize(8, ' ');
  return s + t + "Q ";
}

// A plain page whose data area is filled with one byte, with its own
// number in the trailer.
inline Page page_of(uint8_t fill, uint16_t number) {
  Page p(qn::dbfile::PAGE_BYTES, 0);
  std::memset(p.data(), fill, qn::dbfile::DATA_BYTES);
  qn::dbfile::PAGE_NUMBER.set(p.data(), number);
  return p;
}

struct Engine : ::testing::Test {
  qn::test::TempDir temp{"qnpages-", "/tmp"};
  std::string root = temp.path(), data;
  qn::test::Host host;

  void SetUp() override {
    std::string win = root + "/win";
    data = root + "/data";
    ::mkdir(win.c_str(), 0700);
    ::mkdir(data.c_str(), 0700);
    ::setenv("QUARN_WINDIR", win.c_str(), 1);
    ASSERT_TRUE(qn::profile::write_string("Drives", "Q", data.c_str(), "WQUARN.INI"));
    qn::dos::reload_drives();
    ASSERT_EQ(host.docomminit(1), 0);
    QNCORE(qn::commons());
    qn::bins::PAGE_BUFFERS.put(4);
    qn::bins::FIRST_BUFFER_POSITION.put(0);
    qn::bins::BUFFER_WORDS.put(1024);
    qn::passcm::PAGE_KEY.put(0x12345678);
    // File 1 is the dictionary file, file 2 a data file.
    define(1, ntm("DICT", "QRN"));
    define(2, ntm("CAR", "QRN"));
  }

  void TearDown() override {
    BASCLO("*");
  }

  void define(int16_t f, const std::string& name, const std::string& node = std::string(8, ' ')) {
    std::memcpy(qn::filctl::name_type_mode(f).ptr(), name.data(), 18);
    std::memcpy(qn::filctl::remote_node(f).ptr(), node.data(), 8);
    if (qn::filctl::FILE_COUNT.get() < f) qn::filctl::FILE_COUNT.put(f);
  }

  // The native file of a name-type-mode name given by its parts; work
  // files (QRNSORT.FTM ...) have their per-task names.
  std::string native(const std::string& name, const std::string& type) const {
    char file[64] = {};
    std::snprintf(file, sizeof file, "%s.%s", name.c_str(), type.c_str());
    host.fn<char*(char*)>("_CHANGE_FTM")(file);
    return data + "/" + file;
  }

  void write_pages(const std::string& path, const std::vector<Page>& pages) {
    int fd = qn::dbfile::open_file(path, qn::dbfile::Access::ReadWrite);
    ASSERT_GE(fd, 0) << path;
    for (size_t i = 0; i < pages.size(); ++i)
      ASSERT_EQ(qn::dbfile::write_page(fd, int64_t(i + 1), pages[i].data()), 4096);
    qn::dbfile::close_file(fd);
  }

  Page disk_page(const std::string& path, int64_t n) {
    Page p(qn::dbfile::PAGE_BYTES, 0);
    int fd = qn::dbfile::open_file(path, qn::dbfile::Access::ReadOnly);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(qn::dbfile::read_page(fd, n, p.data()), 4096) << path << " page " << n;
    qn::dbfile::close_file(fd);
    return p;
  }

  // FINDBK for a file and page; the buffer it chose.
  uint8_t* find(int16_t file, int32_t page) {
    qn::filsts::CURRENT_FILE_16.put(file);
    qn::filsts::CURRENT_PAGE.put(int16_t(page));
    int32_t position = FINDBK();
    EXPECT_EQ(position, qn::filsts::BUFFER_POSITION.get());
    return qn::block_ptr(qn::Blk::BINS2, 4 * uint32_t(position), 4096);
  }
  int16_t chosen() const { return qn::filsts::CHOSEN_BUFFER.get(); }

  void mark_changed(int16_t b) { ONEBIT(&b, qn::bins::CHANGED_PAGES.ptr()); }
  bool is_changed(int16_t b) { return TESBIT(&b, qn::bins::CHANGED_PAGES.ptr()) != 0; }

  // The buffer that claims a file's page, 0 when none does.
  int holder(int16_t file, int32_t page) {
    for (int b = 1; b <= qn::bins::PAGE_BUFFERS.get(); ++b)
      if (qn::bins::PAGE_NUMBER.at(b).get() == page && qn::bins::BUFFER_FILE.at(b).get() == file)
        return b;
    return 0;
  }

  int32_t io() const { return qn::statcm::OTHER_FILES_IO.get() + qn::statcm::FILE1_IO.get(); }
};

}  // namespace pagetest
