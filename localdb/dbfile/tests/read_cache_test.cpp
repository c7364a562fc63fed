// The DOS file table's read cache on real files: whatever changes a file
// (another descriptor's write, a truncation, a write of this table under
// another name of the same file, a forked child, a file put in place of
// the one that was open, a change while the table's file was closed), the
// next read answers what the file now holds, and what the table writes
// itself is kept as written.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "local_blocks.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/pagefile.h"
#include "qn/dbfile/store.h"

using namespace dbtest;

namespace {

constexpr int kPages = 100;

// A 20-byte DOS table name: the 8-character file name, blanks after.
struct Name {
  uint8_t b[DOS_NAME_BYTES];
  explicit Name(const char* n) {
    std::memset(b, ' ', sizeof b);
    std::memcpy(b, n, std::strlen(n));
  }
};

// The bytes page n holds: its number and a generation in every byte pair.
std::vector<uint8_t> image(int32_t n, uint8_t generation) {
  std::vector<uint8_t> p(PAGE_BYTES);
  for (size_t i = 0; i < p.size(); i += 2) {
    p[i] = uint8_t(n);
    p[i + 1] = generation;
  }
  return p;
}

void put_page(int fd, int32_t n, uint8_t generation) {
  ASSERT_EQ(write_page(fd, n, image(n, generation).data()), long(PAGE_BYTES));
}

class ReadCache : public ::testing::Test {
 public:
  TempDir dir;
  std::string path = dir.file("one.qrn");
  DosFileTable files{resolver_in(dir.path)};
  Name one{"ONE"};
  int other = -1;  // a descriptor of the file outside the table

  void SetUp() override {
    other = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    for (int32_t n = 1; n <= kPages; ++n) put_page(other, n, 0);
  }
  void TearDown() override {
    if (other >= 0) ::close(other);
    if (living > 0) {
      ::kill(living, SIGKILL);
      ::waitpid(living, nullptr, 0);
    }
  }
  pid_t living = -1;  // a writer process that stays alive through the reads

  // The generation page n reads as through the table (-1: not read).
  int read_generation(const Name& name, int32_t n) {
    std::vector<uint8_t> p(PAGE_BYTES, 0xEE);
    if (files.read(name.b, n, p.data()) != 0) return -1;
    EXPECT_EQ(p[0], uint8_t(n)) << "page " << n;
    return p[1];
  }
  // Every page read twice: the cache then holds them all.
  void warm(const Name& name) {
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t n = 1; n <= kPages; ++n) ASSERT_EQ(read_generation(name, n), 0);
    ASSERT_TRUE(files.holds(name.b, 7)) << "the pages read are kept";
  }
};

// Each way of changing page 7 of the file, with the table's reads in
// units (as the user program's interface runs them) or not.
struct Change {
  const char* what;
  bool units;
  std::function<void(ReadCache&)> apply;
};

class ReadCacheChanges : public ReadCache, public ::testing::WithParamInterface<int> {};

const std::vector<Change>& changes() {
  static const std::vector<Change> all = {
      {"another descriptor's write", false, [](ReadCache& t) { put_page(t.other, 7, 1); }},
      {"another descriptor's write, seen at the next unit", true,
       [](ReadCache& t) { put_page(t.other, 7, 1); }},
      {"a truncation below the page and the page written again", true,
       [](ReadCache& t) {
         ASSERT_EQ(::ftruncate(t.other, 3 * int64_t(PAGE_BYTES)), 0);
         for (int32_t n = 4; n <= kPages; ++n) put_page(t.other, n, n == 7 ? 1 : 0);
       }},
      {"a write of another process", true,
       [](ReadCache& t) {
         pid_t child = ::fork();
         if (child == 0) {
           int fd = ::open(t.path.c_str(), O_RDWR);
           _exit(fd >= 0 && write_page(fd, 7, image(7, 1).data()) == long(PAGE_BYTES) ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }},
      {"a write of another process that goes on running, told through a pipe", true,
       [](ReadCache& t) {
         int told[2];
         ASSERT_EQ(::pipe(told), 0);
         pid_t child = ::fork();
         if (child == 0) {
           int fd = ::open(t.path.c_str(), O_RDWR);
           const char done = fd >= 0 && write_page(fd, 7, image(7, 1).data()) == long(PAGE_BYTES) ? 'y' : 'n';
           if (::write(told[1], &done, 1) != 1) _exit(1);
           ::pause();  // alive until the parent has read
           _exit(0);
         }
         char done = 0;
         ASSERT_EQ(::read(told[0], &done, 1), 1);
         ::close(told[0]);
         ::close(told[1]);
         // The reads follow at once; the writer stays until the test ends.
         t.living = child;
         EXPECT_EQ(done, 'y');
       }},
      {"a forked child that writes and reads through the same table", true,
       [](ReadCache& t) {
         // The child shares the parent's watch queue: were it to take the
         // change from it, the parent would never see it.
         pid_t child = ::fork();
         if (child == 0) {
           int fd = ::open(t.path.c_str(), O_RDWR);
           bool ok = fd >= 0 && write_page(fd, 7, image(7, 1).data()) == long(PAGE_BYTES);
           for (int32_t n = 1; n <= kPages; ++n) ok = t.read_generation(t.one, n) == (n == 7 ? 1 : 0) && ok;
           _exit(ok ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child reads the change too";
       }},
      {"a write of this table under another name of the same file, in the same unit", true,
       [](ReadCache& t) {
         ASSERT_EQ(::link(t.path.c_str(), t.dir.file("alias.qrn").c_str()), 0);
         Name alias("ALIAS");
         ASSERT_EQ(t.files.write(alias.b, 7, image(7, 1).data()), 0);
       }},
      {"a write of this table under its own name, in the same unit", true,
       [](ReadCache& t) { ASSERT_EQ(t.files.write(t.one.b, 7, image(7, 1).data()), 0); }},
      {"another descriptor's write, then a write of this table of another page, in the same unit", true,
       [](ReadCache& t) {
         // The change before the table's write is not the write's own.
         put_page(t.other, 7, 1);
         ASSERT_EQ(t.files.write(t.one.b, 9, image(9, 0).data()), 0);
       }},
      {"a write of this table, then another descriptor's write", true,
       [](ReadCache& t) {
         ASSERT_EQ(t.files.write(t.one.b, 9, image(9, 0).data()), 0);
         put_page(t.other, 7, 1);
       }},
      {"another descriptor's write while the table's file is closed", true,
       [](ReadCache& t) {
         t.files.close(t.one.b);
         put_page(t.other, 7, 1);
       }},
      {"the table's file closed, written by another process and by this table under another name", true,
       [](ReadCache& t) {
         t.files.close(t.one.b);
         ASSERT_EQ(::link(t.path.c_str(), t.dir.file("alias.qrn").c_str()), 0);
         Name alias("ALIAS");
         ASSERT_EQ(t.files.write(alias.b, 7, image(7, 1).data()), 0);
       }},
      {"another file put in its place, the table's file closed and opened again", true,
       [](ReadCache& t) {
         const std::string fresh = t.dir.file("fresh.qrn");
         int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         for (int32_t n = 1; n <= kPages; ++n) put_page(fd, n, n == 7 ? 1 : 0);
         ::close(fd);
         ASSERT_EQ(::rename(fresh.c_str(), t.path.c_str()), 0);
         t.files.close(t.one.b);
       }},
  };
  return all;
}

TEST_P(ReadCacheChanges, TheNextReadAnswersWhatTheFileNowHolds) {
  const Change& c = changes()[size_t(GetParam())];
  SCOPED_TRACE(c.what);
  if (c.units) files.begin_unit();
  warm(one);
  c.apply(*this);
  if (c.units && std::string(c.what).find("same unit") == std::string::npos) files.begin_unit();
  EXPECT_EQ(read_generation(one, 7), 1);
  for (int32_t n : {1, 6, 8, kPages}) EXPECT_EQ(read_generation(one, n), 0) << "page " << n;
  // Kept again after the change: a further read answers the same.
  for (int32_t n = 1; n <= kPages; ++n) read_generation(one, n);
  if (c.units) files.begin_unit();
  EXPECT_EQ(read_generation(one, 7), 1);
}

INSTANTIATE_TEST_SUITE_P(EachChange, ReadCacheChanges, ::testing::Range(0, int(changes().size())));

// Changes to two watched files by turns, far more than the watch can
// note between two looks: every one is still seen at the next unit, and
// the watch goes on seeing those that follow.
TEST_F(ReadCache, ManyChangesToTwoFilesBetweenTwoUnitsAreAllSeen) {
  const std::string two_path = dir.file("two.qrn");
  const int two = ::open(two_path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(two, 0);
  for (int32_t n = 1; n <= kPages; ++n) put_page(two, n, 0);
  const Name second("TWO");
  files.begin_unit();
  warm(one);
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t n = 1; n <= kPages; ++n) ASSERT_EQ(read_generation(second, n), 0);
  ASSERT_TRUE(files.holds(second.b, 7));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    for (int k = 0; k < 200; ++k) {
      put_page(k % 2 == 0 ? other : two, 7, uint8_t(round));
      ASSERT_EQ(::fchmod(k % 2 == 0 ? other : two, k % 4 < 2 ? 0600 : 0644), 0);
    }
    files.begin_unit();
    EXPECT_EQ(read_generation(one, 7), round);
    EXPECT_EQ(read_generation(second, 7), round);
    for (int32_t n = 1; n <= kPages; ++n) {
      read_generation(one, n);
      read_generation(second, n);
    }
  }
  ::close(two);
}

// Reads from another thread than the one that began watching see a
// change at once too, and so does that thread afterwards.
TEST_F(ReadCache, AChangeIsSeenFromAnotherThreadAndThenFromTheFirst) {
  files.begin_unit();
  warm(one);
  put_page(other, 7, 1);
  int seen = -1;
  std::thread reader([&] {
    files.begin_unit();
    seen = read_generation(one, 7);
  });
  reader.join();
  EXPECT_EQ(seen, 1);
  put_page(other, 7, 2);
  files.begin_unit();
  EXPECT_EQ(read_generation(one, 7), 2);
}

TEST_F(ReadCache, WhatIsKeptGoesWithTheCloseAndAShortLastPageIsNeverKept) {
  // A last page of half a page.
  ASSERT_EQ(::ftruncate(other, (kPages - 1) * int64_t(PAGE_BYTES) + PAGE_BYTES / 2), 0);
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t n = 1; n < kPages; ++n) ASSERT_EQ(read_generation(one, n), 0);
  std::vector<uint8_t> p(PAGE_BYTES, 0xEE);
  ASSERT_EQ(files.read(one.b, kPages, p.data()), RawFiles::SHORT_READ) << "a page cut short is not there";
  EXPECT_EQ(p[PAGE_BYTES / 2], 0xEE) << "beyond the end nothing is moved";
  EXPECT_TRUE(files.holds(one.b, kPages - 1));
  EXPECT_FALSE(files.holds(one.b, kPages));
  files.close(one.b);
  EXPECT_FALSE(files.holds(one.b, kPages - 1));
  // Opened again, the same file unchanged: what was kept is kept again.
  EXPECT_EQ(read_generation(one, 3), 0);
  EXPECT_TRUE(files.holds(one.b, kPages - 1));
  EXPECT_FALSE(files.holds(one.b, kPages));
}

TEST_F(ReadCache, WhatAClosedNameKeptGoesWhenTheFileIsWrittenUnderAnother) {
  ASSERT_EQ(::link(path.c_str(), dir.file("alias.qrn").c_str()), 0);
  Name alias("ALIAS");
  files.begin_unit();
  warm(alias);
  files.close(alias.b);
  warm(one);  // the same file, watched under the same watch
  ASSERT_EQ(files.write(one.b, 7, image(7, 1).data()), 0);
  files.begin_unit();
  EXPECT_EQ(read_generation(alias, 7), 1);
  EXPECT_EQ(read_generation(one, 7), 1);
  EXPECT_EQ(read_generation(alias, 8), 0);
}

TEST_F(ReadCache, MoreFilesThanTheCacheHoldsStayRightPageForPage) {
  // Two files of more pages together than the cache holds, read in turn:
  // every image answered is its own file's page.
  const int32_t pages = int32_t(DosFileTable::CACHE_PAGES / 2 + 50);
  Name two("TWO");
  int fd = ::open(dir.file("two.qrn").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  for (int32_t n = 1; n <= pages; ++n) {
    put_page(other, n, 0);
    put_page(fd, n, 2);
  }
  ::close(fd);
  files.begin_unit();
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t n = 1; n <= pages; ++n) {
      ASSERT_EQ(read_generation(one, n), 0) << "pass " << pass;
      ASSERT_EQ(read_generation(two, n), 2) << "pass " << pass;
    }
}

}  // namespace

namespace {

TEST_F(ReadCache, AChangeSeenWhileTheFileWasClosedIsNotForgottenAtItsReopen) {
  // The look that tells of the change is made by a read of another file:
  // what the closed file kept must go then, not wait for its reopen.
  Name two("TWO");
  int fd = ::open(dir.file("two.qrn").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  for (int32_t n = 1; n <= kPages; ++n) put_page(fd, n, 2);
  ::close(fd);
  files.begin_unit();
  warm(one);
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t n = 1; n <= kPages; ++n) ASSERT_EQ(read_generation(two, n), 2);
  files.close(one.b);
  put_page(other, 7, 1);
  files.begin_unit();
  EXPECT_EQ(read_generation(two, 5), 2);
  EXPECT_EQ(read_generation(one, 7), 1);
  EXPECT_EQ(read_generation(one, 8), 0);
}

TEST(ReadCacheNames, ANameThatNowNamesAnotherFileAnswersThatFilesPages) {
  // The same DOS name opened again after the directory it is taken in
  // has changed (a user program's own change of directory): the images
  // of the first file are not the second's.
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
  for (const char* sub : {"a", "b"}) {
    int fd = ::open(dir.file(std::string(sub) + "/one.qrn").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    for (int32_t n = 1; n <= kPages; ++n) put_page(fd, n, sub[0] == 'a' ? 0 : 3);
    ::close(fd);
  }
  std::string where = dir.file("a");
  DosFileTable files{[&where](const uint8_t* name) { return resolver_in(where)(name); }};
  Name one("ONE");
  auto generation = [&](int32_t n) {
    std::vector<uint8_t> p(PAGE_BYTES, 0xEE);
    return files.read(one.b, n, p.data()) == 0 ? int(p[1]) : -1;
  };
  files.begin_unit();
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t n = 1; n <= kPages; ++n) ASSERT_EQ(generation(n), 0);
  ASSERT_TRUE(files.holds(one.b, 7));
  files.close(one.b);
  where = dir.file("b");
  files.begin_unit();
  EXPECT_EQ(generation(7), 3);
  EXPECT_EQ(generation(kPages), 3);
}

}  // namespace

namespace {

// A file of 16 MB (twice what a cache of 8 MB held) read again and again,
// as keyed look-ups into it read it: once each page was read twice, every
// later read is answered from the cache, none from the disk.
TEST(ReadCacheSize, AFileOfSixteenMegabytesReadAgainIsAnsweredWholeFromTheCache) {
  TempDir dir;
  constexpr int32_t kBig = 4096;
  {
    int fd = ::open(dir.file("big.qrn").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    for (int32_t n = 1; n <= kBig; ++n) put_page(fd, n, 5);
    ::close(fd);
  }
  DosFileTable files{resolver_in(dir.path)};
  Name big("BIG");
  std::vector<uint8_t> p(PAGE_BYTES);
  files.begin_unit();
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t n = 1; n <= kBig; ++n) ASSERT_EQ(files.read(big.b, n, p.data()), 0);
  const uint64_t misses = files.counts().misses;
  // In an order of their own, as look-ups come.
  for (int32_t i = 0; i < kBig; ++i) {
    const int32_t n = 1 + int32_t((uint32_t(i) * 2654435761u) % uint32_t(kBig));
    ASSERT_EQ(files.read(big.b, n, p.data()), 0);
    ASSERT_EQ(p[0], uint8_t(n));
    ASSERT_EQ(p[1], 5);
  }
  EXPECT_EQ(files.counts().misses, misses) << "pages read from the disk again";
  for (int32_t n = 1; n <= kBig; ++n) EXPECT_TRUE(files.holds(big.b, n)) << n;
}

// The pages read again and again (the upper nodes of an index) stay in the
// cache through a walk that reads each page of a file of three times as
// many pages as the cache holds once: a page comes in at its second
// reading, so the walk's pages pass by.  The walk's pages read a second
// time soon after come in then.
TEST(ReadCacheAdmission, PagesReadAgainStayThroughAWalkOverMoreThanTheCacheHolds) {
  TempDir dir;
  const int32_t pages = int32_t(3 * DosFileTable::CACHE_PAGES);
  {
    int fd = ::open(dir.file("big.qrn").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    for (int32_t n = 1; n <= pages; ++n) put_page(fd, n, 4);
    ::close(fd);
  }
  DosFileTable files{resolver_in(dir.path)};
  Name big("BIG");
  auto generation = [&](int32_t n) {
    std::vector<uint8_t> p(PAGE_BYTES, 0xEE);
    return files.read(big.b, n, p.data()) == 0 && p[0] == uint8_t(n) ? int(p[1]) : -1;
  };
  constexpr int32_t kHot = 40;
  files.begin_unit();
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t n = 1; n <= kHot; ++n) ASSERT_EQ(generation(n), 4);
  for (int32_t n = 1; n <= kHot; ++n) ASSERT_TRUE(files.holds(big.b, n)) << n;
  const uint64_t admitted = files.counts().admitted;

  for (int32_t n = kHot + 1; n <= pages; ++n) ASSERT_EQ(generation(n), 4);
  for (int32_t n = 1; n <= kHot; ++n) EXPECT_TRUE(files.holds(big.b, n)) << "hot page " << n;
  EXPECT_FALSE(files.holds(big.b, pages - 1)) << "a page read once";
  EXPECT_EQ(files.counts().admitted, admitted) << "the walk took no page in";

  // Read again while the walk is still remembered: they come in.
  const uint64_t hits = files.counts().hits;
  for (int32_t n = pages - 100; n <= pages; ++n) ASSERT_EQ(generation(n), 4);
  for (int32_t n = pages - 100; n <= pages; ++n) EXPECT_TRUE(files.holds(big.b, n)) << n;
  for (int32_t n = 1; n <= kHot; ++n) ASSERT_EQ(generation(n), 4);
  EXPECT_EQ(files.counts().hits, hits + kHot) << "the hot pages answered from the cache";
}

}  // namespace
