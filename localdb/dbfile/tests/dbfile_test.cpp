// The database-file library: the page format held fixed by a golden file
// that was built from the written description alone, the page cipher, its
// key setting, and page transfers on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qn/dbfile/cipher.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/page_format.h"
#include "qn/dbfile/pagefile.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::dbfile;

namespace {

using Page = std::vector<uint8_t>;

// The seven bytes are copied in this order by stamp. format_new takes only the last four, 50, 59,
// 58 and 23, and leaves the first three zero.
const uint8_t kClock[7] = {12, 31, 99, 50, 59, 58, 23};

// A file that cannot be opened gives an empty vector and no error, so callers compare the size
// before they look at bytes.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the members matters: path is initialised from dir, and members are initialised in
// the order they are declared.
struct TempDir {
  qn::test::TempDir dir{"qndbfile-"};
  std::string path = dir.path();
  std::string file(const char* name) const { return path + "/" + name; }
};

// Sets the fields after the data area except the cipher mark and the stamps, which golden_page
// adds where a page needs them. A page that starts as zeros is therefore unenciphered until the
// mark is set.
void trailer(Page& p, uint16_t next, uint8_t owner, uint16_t number, uint16_t free_list,
             uint16_t next_unused) {
  NEXT_PAGE.set(p.data(), next);
  OWNER.set(p.data(), owner);
  CAPACITY.set(p.data(), NEW_PAGE_CAPACITY);
  PAGE_NUMBER.set(p.data(), number);
  FREE_LIST.set(p.data(), free_list);
  NEXT_UNUSED.set(p.data(), next_unused);
}

// The three pages of the golden file, built through the library.
Page golden_page(int n) {
  Page p(PAGE_BYTES, 0);
  if (n == 1) {
    // The step of 7 is odd, so the pattern runs through all 256 byte values before it repeats:
    // byte 36 is 255 and byte 37 wraps to 6.
    for (uint32_t i = 0; i < DATA_BYTES; ++i) p[i] = uint8_t(i * 7 + 3);
    trailer(p, 0, 1, 1, 0, 41);
    // Four different bytes in the run stamp, so that a changed byte order shows up against the
    // golden file.
    stamp(p.data(), kClock, 0x01020304);
  } else if (n == 2) {
    const std::string text = "QUARN GOLDEN PAGE, ENCIPHERED ON DISK. ";
    for (uint32_t i = 0; i < DATA_BYTES; ++i) p[i] = uint8_t(text[i % text.size()]);
    trailer(p, 3, 2, 2, 17, 120);
    // Only the mark is set; the data area is returned as plain text. Whoever writes the page must
    // encipher it first, and whoever reads it back must decipher it before comparing.
    CIPHER_MARK.set(p.data(), ENCIPHERED);
    // A negative run stamp, to hold the signed form of the field fixed as well.
    stamp(p.data(), kClock, -2);
  } else {
    // This page comes from format_new instead of trailer, so the golden file also fixes what a new
    // page looks like. The stamp must come second, because format_new writes the clock field too.
    format_new(p.data(), 3, 2, false, kClock);
    stamp(p.data(), kClock, 7);
  }
  return p;
}

std::string golden_path() { return std::string(DBFILE_GOLDEN_DIR) + "/pages.qrn"; }

TEST(DatabaseFile, PagesWrittenByTheLibraryMatchTheGoldenFileByteForByte) {
  TempDir dir;
  std::string path = dir.file("golden.qrn");
  int fd = open_file(path, Access::ReadWrite);
  ASSERT_GE(fd, 0);
  // Out of order, so that each page must land at its own offset.
  for (int n : {3, 1, 2}) {
    Page p = golden_page(n);
    // write_page stores the bytes as they are given. The same call both enciphers and restores, so
    // it must run exactly once before the write; a second run would put plain text on disk.
    if (enciphered(p.data())) cipher_page(BUILT_IN_PAGE_KEY, p.data());
    ASSERT_EQ(write_page(fd, n, p.data()), long(PAGE_BYTES)) << "page " << n;
  }
  ASSERT_EQ(close_file(fd), 0);

  std::vector<uint8_t> want = slurp(golden_path());
  // A missing golden file reads as empty and stops here with its path. The size checks also keep
  // the indexes of the byte loop within both vectors.
  ASSERT_EQ(want.size(), 3u * PAGE_BYTES) << golden_path();
  std::vector<uint8_t> got = slurp(path);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "page " << i / PAGE_BYTES + 1 << " byte " << i % PAGE_BYTES;
}

TEST(DatabaseFile, TheGoldenFileReadsBackThroughTheLibrary) {
  int fd = open_file(golden_path(), Access::ReadOnly);
  ASSERT_GE(fd, 0);
  Page p(PAGE_BYTES);
  ASSERT_EQ(read_page(fd, 2, p.data()), long(PAGE_BYTES));
  ASSERT_TRUE(enciphered(p.data()));
  EXPECT_NE(std::memcmp(p.data(), "QUARN", 5), 0) << "the data area is enciphered on disk";
  // Ciphering again with the same key gives the plain page back, with the mark still set, just as
  // golden_page(2) returns it.
  cipher_page(BUILT_IN_PAGE_KEY, p.data());
  EXPECT_EQ(p, golden_page(2));
  EXPECT_EQ(PAGE_NUMBER.get(p.data()), 2);
  EXPECT_EQ(NEXT_PAGE.get(p.data()), 3);

  ASSERT_EQ(read_page(fd, 3, p.data()), long(PAGE_BYTES));
  EXPECT_EQ(p, golden_page(3));
  EXPECT_EQ(read_page(fd, 4, p.data()), 0) << "beyond the end of the file";
  close_file(fd);
}

TEST(DatabaseFile, ANewPageHasTheFormatOfANewPage) {
  // The buffer starts with a value that a new page does not hold, so a byte that format_new
  // forgets to write is noticed.
  Page p(PAGE_BYTES, 0x77);
  // Page number 513 does not fit in one byte, so both bytes of the field have to be written.
  format_new(p.data(), 513, 9, true, kClock);
  for (uint32_t i = 0; i < 3976; ++i) ASSERT_EQ(p[i], UNFORMATTED) << i;
  EXPECT_EQ(NEXT_PAGE.get(p.data()), 0);
  EXPECT_EQ(OWNER.get(p.data()), 9);
  EXPECT_EQ(p[3979], 0);
  EXPECT_EQ(CAPACITY.get(p.data()), 993);
  EXPECT_EQ(PAGE_NUMBER.get(p.data()), 513);
  EXPECT_EQ(FREE_LIST.get(p.data()), 0);
  EXPECT_EQ(NEXT_UNUSED.get(p.data()), 1);
  EXPECT_TRUE(enciphered(p.data()));
  // The last four bytes are those of kClock; the first three stay zero until the page is stamped.
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 3989, p.begin() + 3996),
            (std::vector<uint8_t>{0, 0, 0, 50, 59, 58, 23}));
  for (uint32_t i = 3996; i < PAGE_BYTES; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(DatabaseFile, TheStampNeverTouchesTheCipherMark) {
  Page p(PAGE_BYTES, 0);
  CIPHER_MARK.set(p.data(), ENCIPHERED);
  const uint8_t clock[7] = {1, 2, 3, 4, 5, 6, 7};
  // Stamping again replaces the earlier stamp: after 100, 101 and 102 the page holds 102. The mark
  // lies close to these fields, and losing it would make an enciphered page be taken for a plain
  // one.
  for (int i = 0; i < 3; ++i) stamp(p.data(), clock, 100 + i);
  EXPECT_TRUE(enciphered(p.data()));
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 3989, p.begin() + 3996),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(RUN_STAMP.get(p.data()), 102);
}

TEST(PageCipher, ChangesEveryByteAndRestoresItWithTheSameKey) {
  for (uint32_t key : {0u, 1u, BUILT_IN_PAGE_KEY, 0x9E3779B9u, 0xFFFFFFFFu}) {
    // The lengths lie on both sides of a four-byte word, with nothing at all and a long range at
    // the ends, so that a tail of one to three bytes is covered.
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 3972u}) {
      std::vector<uint8_t> plain(n), out(n);
      for (uint32_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 31 + key);
      cipher(key, plain.data(), n, out.data());
      for (uint32_t i = 0; i < n; ++i) ASSERT_NE(out[i], plain[i]) << "key " << key << " byte " << i;
      std::vector<uint8_t> back = out;
      // Source and destination are the same buffer here, which cipher has to allow because pages
      // are enciphered where they lie.
      cipher(key, back.data(), n, back.data());  // in place
      EXPECT_EQ(back, plain) << "key " << key << " length " << n;
    }
  }
}

TEST(PageCipher, DifferentKeysGiveDifferentBytesAndOnlyTheDataAreaChanges) {
  Page a(PAGE_BYTES, 0), b(PAGE_BYTES, 0);
  cipher_page(1, a.data());
  cipher_page(2, b.data());
  EXPECT_NE(a, b);
  // The bytes after the data area must stay readable without a key: the mark that says whether a
  // page is enciphered is among them.
  for (uint32_t i = DATA_BYTES; i < PAGE_BYTES; ++i) ASSERT_EQ(a[i], 0) << i;
  // A range's keystream restarts with the range: a prefix enciphers alike.
  std::vector<uint8_t> head(10, 0);
  cipher(1, head.data(), 10, head.data());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), a.begin()));
}

TEST(PageKey, SettingTextsAreNumbersOrIgnored) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t key;
  } cases[] = {
      {"12345", true, 12345},         {"0x1A2b", true, 0x1A2B},     {"  77  ", true, 77},
      {"4294967295", true, 0xFFFFFFFF}, {"0XFFFFFFFF", true, 0xFFFFFFFF},
      {"4294967296", false, 0},       {"-1", false, 0},             {"", false, 0},
      {"0x", false, 0},               {"12ab", false, 0},           {"key", false, 0},
  };
  for (const Case& c : cases) {
    // A starting value that none of the texts gives, to show that a refused text leaves the
    // caller's key untouched. 4294967295 is the largest number accepted; one more no longer fits
    // in 32 bits and is refused instead of wrapping to 0.
    uint32_t key = 99;
    EXPECT_EQ(parse_page_key(c.text, &key), c.ok) << c.text;
    EXPECT_EQ(key, c.ok ? c.key : 99u) << c.text;
  }
}

TEST(PageKey, TheSettingOverridesTheBuiltInKey) {
  TempDir dir;
  ::setenv("QUARN_WINDIR", dir.path.c_str(), 1);
  EXPECT_EQ(page_key_setting(), BUILT_IN_PAGE_KEY) << "no settings file";
  {
    // The block around the stream closes the file, so its text is on disk before page_key_setting
    // reads it.
    std::ofstream ini(dir.file("WQUARN.INI"));
    ini << "[Database]\r\nPageKey=0x0BADF00D\r\n";
  }
  EXPECT_EQ(page_key_setting(), 0x0BADF00Du);
  {
    // Opening the stream empties the file, so the valid key from before cannot be what is found.
    // The result also shows that the setting is read anew at each call.
    std::ofstream ini(dir.file("WQUARN.INI"));
    ini << "[database]\r\npagekey=not a key\r\n";
  }
  EXPECT_EQ(page_key_setting(), BUILT_IN_PAGE_KEY) << "a malformed value is not used";
}

TEST(PageFile, PagesLandAtTheirOffsetsAndShortOrMissingPagesReadShort) {
  TempDir dir;
  std::string path = dir.file("short.qrn");
  int fd = open_file(path, Access::ReadWrite);
  ASSERT_GE(fd, 0);
  Page p(PAGE_BYTES, 0x11);
  ASSERT_EQ(write_page(fd, 2, p.data()), long(PAGE_BYTES));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Page 2 starts at one page length. Writing it into an empty file leaves a gap where page 1
  // belongs and makes the file two pages long.
  EXPECT_EQ(st.st_size, 2 * long(PAGE_BYTES));
  // Leaves page 1 whole and the first 100 bytes of page 2.
  ASSERT_EQ(::ftruncate(fd, PAGE_BYTES + 100), 0);
  Page q(PAGE_BYTES, 0);
  EXPECT_EQ(read_page(fd, 2, q.data()), 100) << "a cut page reads short";
  EXPECT_EQ(read_page(fd, 3, q.data()), 0);
  // Page numbers start at 1 and must fit in sixteen bits, so 65536 is the first one too large.
  // These calls fail with EINVAL, unlike a page beyond the end, which reads as 0 bytes.
  for (int64_t bad : {0LL, -1LL, 65536LL}) {
    errno = 0;
    EXPECT_EQ(read_page(fd, bad, q.data()), -1) << bad;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(write_page(fd, bad, q.data()), -1) << bad;
  }
  close_file(fd);
}

TEST(PageFile, AReadOnlyFileIsNeverOpenedForWriting) {
  TempDir dir;
  std::string path = dir.file("ro.qrn");
  int fd = open_file(path, Access::ReadWrite);
  ASSERT_GE(fd, 0);
  Page p(PAGE_BYTES, 0x42);
  ASSERT_EQ(write_page(fd, 1, p.data()), long(PAGE_BYTES));
  close_file(fd);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  errno = 0;
  // The open has to fail outright and not fall back to reading, or the caller would learn of it
  // only at its first write.
  EXPECT_EQ(open_file(path, Access::ReadWrite), -1);
  EXPECT_EQ(errno, EACCES);
  fd = open_file(path, Access::ReadOnly);
  ASSERT_GE(fd, 0);
  Page q(PAGE_BYTES, 0);
  EXPECT_EQ(read_page(fd, 1, q.data()), long(PAGE_BYTES));
  EXPECT_EQ(q, p);
  errno = 0;
  EXPECT_EQ(write_page(fd, 1, q.data()), -1);
  // The two helpers sort the errno of a failed write: a descriptor opened for reading counts as
  // refused, not as a full disk.
  EXPECT_TRUE(write_refused(errno));
  EXPECT_FALSE(disk_full(errno));
  close_file(fd);
  EXPECT_EQ(slurp(path), std::vector<uint8_t>(p.begin(), p.end())) << "nothing changed";
}

TEST(PageFile, AMissingFileIsCreatedEmpty) {
  TempDir dir;
  std::string path = dir.file("new.qrn");
  int fd = open_file(path, Access::ReadWrite);
  ASSERT_GE(fd, 0);
  Page q(PAGE_BYTES, 0);
  EXPECT_EQ(read_page(fd, 1, q.data()), 0);
  close_file(fd);
  // Only the file itself is created; a missing directory in the path is an error.
  EXPECT_EQ(open_file(dir.file("no/such/dir.qrn"), Access::ReadWrite), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
