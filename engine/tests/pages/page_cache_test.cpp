// The page cache through FINDBK, CLOSBK, READBK and WRITBK on real files:
// buffer choice and ageing, write-back order and stamps, the page cipher
// on the way to and from the disk, failed reads and writes, read-only
// files, a full disk and its dialog, and the cipher routines.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "page_fixture.h"
#include "under_faults.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/dbfile/cipher.h"
#include "qn/session.h"
#include "qn/exit.h"
#include "qn/iaddr.h"
#include "qn/module.h"

using namespace qn;
using namespace pagetest;

// ---------------------------------------------------------------------
// Stand-ins for routines of other parts of the engine.

namespace {


struct Script {
  std::deque<int16_t> keys;                  // GETKEY results
  std::vector<std::vector<std::string>> screens;  // the screen's rows at each key asked for
  std::function<void(int16_t)> on_key;
};
Script& script() {
  static Script s;
  return s;
}

// The rows of the virtual screen (QNSCREEN's own cells), trailing blanks
// cut.
std::vector<std::string> screen_rows() {
  mod::hmodule h = mod::load("QNSCREEN");
  auto* buffer = reinterpret_cast<uint32_t (*)()>(mod::sym(h, "_SCREEN_BUFFER"));
  std::vector<std::string> rows;
  if (buffer == nullptr) return rows;
  const uint8_t* c = mem::at(buffer(), 4000);
  for (int r = 0; r < 25; ++r) {
    std::string row;
    for (int i = 0; i < 80; ++i) row.push_back(char(c[2 * (r * 80 + i)]));
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  return rows;
}

bool watching = false;
std::vector<Write> written;

}  // namespace

void pagetest::watch_writes(bool on) {
  watching = on;
  if (on) written.clear();
}
std::vector<Write> pagetest::writes() { return written; }

// The dialog's keys: the test program stands in for the keyboard module.
QN_EXPORT int16_t GETKEY() {
  Script& s = script();
  s.screens.push_back(screen_rows());
  if (s.keys.empty()) return 0x001B;
  int16_t k = s.keys.front();
  s.keys.pop_front();
  if (s.on_key) s.on_key(k);
  return k;
}

// Every page write of the library goes through here while a test watches.
QN_EXPORT ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  using Real = ssize_t(int, const void*, size_t, off_t);
  static Real* real = reinterpret_cast<Real*>(dlsym(RTLD_NEXT, "pwrite"));
  if (watching) {
    char link[64], target[4096] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = ::readlink(link, target, sizeof target - 1);
    std::string path(target, len > 0 ? size_t(len) : 0);
    written.push_back({path.substr(path.rfind('/') + 1), offset / 4096 + 1});
  }
  return real(fd, buffer, n, offset);
}

namespace {

struct Cache : Engine {};

TEST_F(Cache, TheSamePageTwiceIsTheSameBufferWithoutASecondRead) {
  write_pages(native("CAR", "QRN"), {page_of(1, 1), page_of(2, 2), page_of(3, 3)});
  uint8_t* first = find(2, 3);
  int16_t b = chosen();
  EXPECT_EQ(first[0], 3);
  EXPECT_EQ(io(), 1);
  EXPECT_EQ(bins::BUFFER_AGE.at(b).get(), bins::AGE_CHOSEN);
  uint8_t* again = find(2, 3);
  EXPECT_EQ(again, first);
  EXPECT_EQ(chosen(), b);
  EXPECT_EQ(io(), 1) << "no second read";
  // Every search ages every buffer.
  for (int o = 1; o <= 4; ++o)
    if (o != b) {
      EXPECT_LE(bins::BUFFER_AGE.at(o).get(), 0);
    }
  EXPECT_EQ(filctl::OPEN_STATE.at(2).get(), 1);
  EXPECT_EQ(statcm::OTHER_FILES_IO.get(), 1);
  EXPECT_EQ(statcm::FILE1_IO.get(), 0);
}

TEST_F(Cache, TheLeastRecentlyChosenBufferIsTheVictimAndIsWrittenBackFirst) {
  std::vector<Page> pages;
  for (uint16_t n = 1; n <= 6; ++n) pages.push_back(page_of(uint8_t(n), n));
  write_pages(native("CAR", "QRN"), pages);
  uint8_t* one = find(2, 1);
  int16_t b1 = chosen();
  for (int32_t n = 2; n <= 4; ++n) find(2, n);
  find(2, 2);  // page 2 chosen again: page 1 stays the oldest
  one[10] = 0xAB;
  mark_changed(b1);

  watch_writes(true);
  uint8_t* five = find(2, 5);
  watch_writes(false);
  EXPECT_EQ(chosen(), b1) << "the buffer of page 1 was chosen least recently";
  EXPECT_EQ(five, one);
  EXPECT_EQ(five[0], 5) << "page 5 read into it";
  EXPECT_EQ(writes(), (std::vector<Write>{{"CAR.QRN", 1}}));
  EXPECT_EQ(disk_page(native("CAR", "QRN"), 1)[10], 0xAB) << "the change reached the disk first";
  EXPECT_FALSE(is_changed(b1));
  EXPECT_EQ(holder(2, 1), 0);
  EXPECT_EQ(holder(2, 5), b1);
}

TEST_F(Cache, PageZeroChoosesABufferWithoutReading) {
  find(2, 0);
  EXPECT_EQ(io(), 0);
  EXPECT_EQ(bins::BUFFER_FILE.at(chosen()).get(), 2);
  EXPECT_EQ(bins::PAGE_NUMBER.at(chosen()).get(), 0);
}

// Within a file the highest page goes first and page 1 last, so that what
// a page points to is on the disk before the page.
TEST_F(Cache, ChangedPagesGoBackByFileHighestPageFirstWithTheirStamps) {
  bins::PAGE_BUFFERS.put(8);
  std::vector<Page> pages;
  for (uint16_t n = 1; n <= 8; ++n) pages.push_back(page_of(uint8_t(n), n));
  write_pages(native("CAR", "QRN"), pages);
  write_pages(native("DICT", "QRN"), {page_of(0x51, 1), page_of(0x52, 2)});
  const uint8_t stamp[7] = {3, 14, 95, 26, 53, 58, 9};
  std::memcpy(envir::PAGE_STAMP.ptr(), stamp, 7);
  envir::STAMP_LEAD.put(0);
  statcm::PAGE_STAMP.put(4711);

  struct Changed {
    int16_t file;
    int32_t page;
  } changed[] = {{2, 7}, {1, 2}, {2, 3}, {2, 5}, {1, 1}};
  for (const Changed& c : changed) {
    uint8_t* p = find(c.file, c.page);
    p[100] = 0xC0 | uint8_t(c.page);
    mark_changed(chosen());
  }
  int16_t before = chosen();
  watch_writes(true);
  CLOSBK();
  watch_writes(false);
  EXPECT_EQ(writes(), (std::vector<Write>{{"DICT.QRN", 2}, {"DICT.QRN", 1}, {"CAR.QRN", 7},
                                          {"CAR.QRN", 5}, {"CAR.QRN", 3}}));
  EXPECT_EQ(chosen(), before);
  for (const Changed& c : changed) {
    Page p = disk_page(native(c.file == 1 ? "DICT" : "CAR", "QRN"), c.page);
    EXPECT_EQ(p[100], 0xC0 | c.page);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 3989, p.begin() + 3996),
              std::vector<uint8_t>(stamp, stamp + 7));
    EXPECT_EQ(dbfile::RUN_STAMP.get(p.data()), 4711);
    EXPECT_EQ(dbfile::CIPHER_MARK.get(p.data()), 0) << "the stamp leaves byte 3988 alone";
  }
  for (int b = 1; b <= 8; ++b) EXPECT_FALSE(is_changed(int16_t(b)));
  EXPECT_EQ(filctl::OPEN_STATE.at(2).get(), 2);
  watch_writes(true);
  CLOSBK();
  watch_writes(false);
  EXPECT_TRUE(writes().empty()) << "nothing changed since";
}

TEST_F(Cache, AMarkedPageIsEncipheredOnDiskKeepsItsMarkAndReadsBackPlain) {
  Page plain = page_of(0, 1);
  for (uint32_t i = 0; i < dbfile::DATA_BYTES; ++i) plain[i] = uint8_t(i % 251);
  dbfile::CIPHER_MARK.set(plain.data(), dbfile::ENCIPHERED);
  write_pages(native("CAR", "QRN"), {page_of(9, 1), page_of(9, 2)});
  envir::STAMP_LEAD.put(0);  // the clock's zero byte: never lands on the mark

  uint8_t* p = find(2, 2);
  std::memcpy(p, plain.data(), 4096);
  dbfile::PAGE_NUMBER.set(p, 2);
  for (int round = 0; round < 3; ++round) {
    p[7] = uint8_t(round);
    mark_changed(chosen());
    statcm::PAGE_STAMP.put(round);
    CLOSBK();
    EXPECT_EQ(p[7], round) << "the cache keeps the page plain";
    EXPECT_EQ(p[8], 8);
    Page disk = disk_page(native("CAR", "QRN"), 2);
    EXPECT_EQ(disk[3988], 'E') << "round " << round;
    Page expect(p, p + 4096);
    dbfile::cipher(0x12345678, expect.data(), dbfile::DATA_BYTES, expect.data());
    for (uint32_t i = 0; i < dbfile::DATA_BYTES; ++i)
      ASSERT_NE(disk[i], p[i]) << "byte " << i << " is stored enciphered";
    EXPECT_EQ(disk, expect) << "the database file's cipher under the key at PASSCM 60";
  }
  // Forget the buffer and read the page again.
  bins::PAGE_NUMBER.at(chosen()).put(0);
  uint8_t* q = find(2, 2);
  EXPECT_EQ(q[7], 2);
  EXPECT_TRUE(std::equal(q + 8, q + dbfile::DATA_BYTES, plain.begin() + 8));
  EXPECT_EQ(q[3988], 'E');
}

TEST_F(Cache, MarkedPagesOfFileOneOrOfAServedFileStayAsTheyAreOnDisk) {
  Page marked = page_of(0x33, 1);
  dbfile::CIPHER_MARK.set(marked.data(), dbfile::ENCIPHERED);
  write_pages(native("DICT", "QRN"), {marked});
  write_pages(native("CAR", "QRN"), {marked});
  EXPECT_EQ(find(1, 1)[0], 0x33) << "file 1 is never deciphered";
  mark_changed(chosen());
  CLOSBK();
  EXPECT_EQ(disk_page(native("DICT", "QRN"), 1)[0], 0x33) << "nor enciphered";

  // A file served by another node is read without deciphering, also from
  // its local copy.
  define(2, ntm("CAR", "QRN"), "N1      ");
  filctl::LOCAL_COPY.at(2).put(1);
  filctl::LOCAL_COPY_LIMIT.at(2).put(1);
  EXPECT_EQ(find(2, 1)[0], 0x33);
}

TEST_F(Cache, AFailedReadLeavesNoBufferClaimingThePage) {
  write_pages(native("CAR", "QRN"), {page_of(1, 1), page_of(2, 2)});
  find(2, 1);
  testing::internal::CaptureStdout();
  EXPECT_THROW(find(2, 9), EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  // Beyond the end of the file: the file was cut short.
  EXPECT_NE(out.find("DATABASE DAMAGED AT PAGE     9 FILE Q:CAR.QRN"), std::string::npos) << out;
  EXPECT_EQ(holder(2, 9), 0);
  EXPECT_NE(holder(2, 1), 0) << "the other pages stay";
  EXPECT_NE(filsts::POOL_RETURN_CODE.get(), 0);
  // The report's integer addresses name the page number and the path.
  EXPECT_EQ(ld<int32_t>(ia::ptr(bins::FAILED_PAGE_ADDRESS.get(), 4)), 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ia::ptr(bins::FAILED_PATH_ADDRESS.get(), 64)), 9),
            "Q:CAR.QRN");
}

TEST_F(Cache, PageNumbersOutsideTheFileFormatAreRefusedWithoutATransfer) {
  write_pages(native("CAR", "QRN"), {page_of(1, 1)});
  Page buffer(4096, 0);
  for (int32_t bad : {0, -5, 65536}) {
    int16_t f = 2;
    testing::internal::CaptureStdout();
    EXPECT_THROW(READBK(&f, &bad, buffer.data()), EngineExit) << bad;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("READ ERROR FOR PAGE"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_THROW(WRITBK(&f, &bad, buffer.data()), EngineExit) << bad;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WRITE ERROR ON PAGE"), std::string::npos);
  }
  EXPECT_EQ(io(), 0);
  EXPECT_EQ(slurp(native("CAR", "QRN")).size(), 4096u);
  // An unknown file number is reported the same way, never a crash.
  int16_t none = 0;
  int32_t one = 1;
  testing::internal::CaptureStdout();
  EXPECT_THROW(READBK(&none, &one, buffer.data()), EngineExit);
  testing::internal::GetCapturedStdout();
}

TEST_F(Cache, AWriteToAReadOnlyFileReportsReadOnlyNotDiskFull) {
  std::string path = native("CAR", "QRN");
  write_pages(path, {page_of(1, 1), page_of(2, 2)});
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  uint8_t* p = find(2, 2);
  EXPECT_EQ(p[0], 2) << "a read-only file still reads";
  p[0] = 0x77;
  int16_t b = chosen();
  mark_changed(b);
  script().screens.clear();
  testing::internal::CaptureStdout();
  EXPECT_THROW(CLOSBK(), EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WRITE ERROR ON PAGE     2 FILE Q:CAR.QRN"), std::string::npos) << out;
  EXPECT_NE(out.find("\rFile is Read-Only."), std::string::npos) << out;
  EXPECT_TRUE(script().screens.empty()) << "no disk-full dialog";
  EXPECT_EQ(filsts::POOL_RETURN_CODE.get(), 3);
  EXPECT_EQ(pages::last_put_failure(), pages::PutFailure::ReadOnly);
  EXPECT_TRUE(is_changed(b)) << "the change is still in the cache";
  EXPECT_EQ(disk_page(path, 2)[0], 2) << "the file is unchanged";
}

TEST_F(Cache, ChangesToAFileMarkedReadOnlyAreNotWrittenAndSaidSo) {
  std::string path = native("CAR", "QRN");
  write_pages(path, {page_of(1, 1)});
  filctl::READ_ONLY.at(2).put(1);
  uint8_t* p = find(2, 1);
  p[0] = 0x99;
  mark_changed(chosen());
  testing::internal::CaptureStdout();
  CLOSBK();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("395"), std::string::npos) << out;
  EXPECT_FALSE(is_changed(chosen()));
  EXPECT_EQ(disk_page(path, 1)[0], 1);
  // WRITBK itself refuses the file and ends the engine.
  int16_t f = 2;
  int32_t one = 1;
  testing::internal::CaptureStdout();
  EXPECT_THROW(WRITBK(&f, &one, p), EngineExit);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(disk_page(path, 1)[0], 1);
}

// A file-size limit stands in for a full disk.
struct FullDisk : Cache {
  rlimit saved{};
  void SetUp() override {
    // The test program answers the dialog's keys in place of the keyboard
    // module; it registers before the COMMON set-up binds the module.
    mod::register_program("QNKEYIN", "/proc/self/exe");
    Cache::SetUp();
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved);
  }
  void TearDown() override {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    Cache::TearDown();
  }
  void limit(rlim_t bytes) {
    rlimit l = saved;
    l.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &l), 0);
  }
  void unlimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST_F(FullDisk, AWriteThatDoesNotFitEndsTheEngineAndLosesNothing) {
  std::string path = native("CAR", "QRN");
  write_pages(path, {page_of(1, 1), page_of(2, 2)});
  uint8_t* p = find(2, 2);
  p[0] = 0x22;
  mark_changed(chosen());
  uint8_t* q = find(2, 0);
  std::memcpy(q, page_of(5, 5).data(), 4096);
  bins::PAGE_NUMBER.at(chosen()).put(5);
  int16_t b5 = chosen();
  mark_changed(b5);
  script().keys = {0x5000, 0x000D};  // "Return to DOS", should the dialog be offered
  limit(2 * 4096);
  testing::internal::CaptureStdout();
  EXPECT_THROW(CLOSBK(), EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  unlimit();
  EXPECT_EQ(pages::last_put_failure(), pages::PutFailure::DiskFull);
  if (!pages::disk_full_dialog_available()) {
    EXPECT_NE(out.find("WRITE ERROR ON PAGE     5"), std::string::npos) << out;
  }
  // Page 5 goes first (highest first) and does not fit; page 2 waits.
  EXPECT_EQ(disk_page(path, 2)[0], 2) << "page 2 is not written after the failure";
  EXPECT_EQ(slurp(path).size(), 2u * 4096) << "page 5 did not fit";
  EXPECT_TRUE(is_changed(b5)) << "page 5 is still changed in the cache";
  // With room again the same write-back succeeds.
  CLOSBK();
  EXPECT_EQ(disk_page(path, 5)[0], 5);
  EXPECT_EQ(disk_page(path, 2)[0], 0x22);
  EXPECT_FALSE(is_changed(b5));
}

TEST_F(FullDisk, WithoutATerminalTheDialogTakesItsDefaultAndTheFileIsNamed) {
  session::set_face(session::Face::Line);
  std::string path = native("CAR", "QRN");
  write_pages(path, {page_of(1, 1)});
  uint8_t* q = find(2, 0);
  std::memcpy(q, page_of(5, 5).data(), 4096);
  bins::PAGE_NUMBER.at(chosen()).put(5);
  mark_changed(chosen());
  script().keys = {};  // nothing would ever answer
  limit(4096);
  EXPECT_THROW(CLOSBK(), EngineExit) << "the engine ends rather than wait";
  unlimit();
  EXPECT_FALSE(pages::disk_full_dialog_available());
  EXPECT_TRUE(script().screens.empty()) << "no dialog";
  session::set_face(session::Face::None);
}

// A page write that fails (the disk full or failing) ends the engine with
// the page and its file named; the page on disk stays as it was and the
// cache keeps the change.  The faults come from the preloaded library, in
// a run of this test of its own.
TEST_F(FullDisk, AFailedPageWriteEndsTheEngineNamingTheFileAndLosesNothing) {
  if (!test::in_faulted_run()) {
    for (const char* error : {"QN_FAULT_ERRNO=EIO", "QN_FAULT_ERRNO=ENOSPC"})
      // The fixture writes the file's three pages first.
      for (const char* after : {"QN_FAULT_AFTER=3", "QN_FAULT_AFTER=4"})
        EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=pwrite,write", error, after, "QN_FAULT_PATH=CAR.QRN"}), "")
            << error << " " << after;
    return;
  }
  std::string path = native("CAR", "QRN");
  write_pages(path, {page_of(1, 1), page_of(2, 2), page_of(3, 3)});
  script().keys = {0x5000, 0x000D};  // "Return to DOS", when the disk-full dialog asks
  uint8_t* p = find(2, 2);
  p[0] = 0x22;
  int16_t b2 = chosen();
  mark_changed(b2);
  uint8_t* q = find(2, 3);
  q[0] = 0x33;
  int16_t b3 = chosen();
  mark_changed(b3);
  testing::internal::CaptureStdout();
  EXPECT_THROW(CLOSBK(), EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  // Page 3 goes first: written, or the page whose write failed.
  const bool three_written = disk_page(path, 3)[0] == 0x33;
  EXPECT_TRUE(three_written || disk_page(path, 3)[0] == 3) << "page 3 whole, old or new";
  EXPECT_EQ(disk_page(path, 2)[0], 2) << "the page whose write failed, or the one after it, is as it was";
  EXPECT_TRUE(is_changed(b2)) << "the cache still holds the change";
  EXPECT_EQ(is_changed(b3), !three_written);
  EXPECT_NE(out.find("WRITE ERROR ON PAGE"), std::string::npos) << out;
  EXPECT_NE(out.find("CAR.QRN"), std::string::npos) << out;
}

// The same failure on the other ways a page goes to the disk: the write
// that frees a buffer for another page, and the write of an enciphered
// page.  Each ends the engine in order (no other exception escapes), names
// the page's file and leaves the page on disk as it was.
TEST_F(FullDisk, AFailedWriteToFreeABufferOrOfAnEncipheredPageEndsTheEngineInOrder) {
  if (!test::in_faulted_run()) {
    for (const char* way : {"QN_PAGE_WAY=free", "QN_PAGE_WAY=cipher"})
      for (const char* error : {"QN_FAULT_ERRNO=EIO", "QN_FAULT_ERRNO=ENOSPC"})
        EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=pwrite,write", error, "QN_FAULT_AFTER=6",
                                            "QN_FAULT_PATH=CAR.QRN", way}),
                  "")
            << way << " " << error;
    return;
  }
  const bool cipher = std::string(std::getenv("QN_PAGE_WAY")) == "cipher";
  std::string path = native("CAR", "QRN");
  std::vector<Page> pages;
  for (uint16_t n = 1; n <= 6; ++n) pages.push_back(page_of(uint8_t(n), n));
  write_pages(path, pages);  // six writes, then the faults strike
  script().keys = {0x5000, 0x000D};  // "Return to DOS", should the dialog ask
  uint8_t* one = find(2, 1);
  int16_t b1 = chosen();
  for (int32_t n = 2; n <= 4; ++n) find(2, n);
  one[10] = 0xAB;
  if (cipher) dbfile::CIPHER_MARK.set(one, dbfile::ENCIPHERED);
  mark_changed(b1);
  testing::internal::CaptureStdout();
  if (cipher)
    EXPECT_THROW(CLOSBK(), EngineExit);
  else
    EXPECT_THROW(find(2, 5), EngineExit) << "page 1 is written to free its buffer for page 5";
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(disk_page(path, 1), page_of(1, 1)) << "the page whose write failed is as it was";
  EXPECT_TRUE(is_changed(b1)) << "the cache still holds the change";
  EXPECT_NE(out.find("WRITE ERROR ON PAGE     1"), std::string::npos) << out;
  EXPECT_NE(out.find("CAR.QRN"), std::string::npos) << out;
}

// The test program stands in for the keyboard module: registered before
// the blocks are allocated, since the host binds the keyboard module's
// mouse entry while it allocates them.
struct FullDiskAsked : FullDisk {
  void SetUp() override {
    mod::register_program("QNKEYIN", "/proc/self/exe");
    FullDisk::SetUp();
  }
};

TEST_F(FullDiskAsked, TheDialogDeletesFilesNotInUseAndTriesTheWriteAgain) {
  ASSERT_NE(mod::handle("QNKEYIN"), 0);
  ASSERT_TRUE(pages::disk_full_dialog_available());
  std::string path = native("CAR", "QRN");
  write_pages(path, {page_of(1, 1)});
  {
    std::ofstream junk(data + "/JUNK.TMP");
    junk << std::string(1000, 'j');
  }
  ::mkdir((data + "/SUB").c_str(), 0700);
  uint8_t* p = find(2, 0);
  std::memcpy(p, page_of(3, 3).data(), 4096);
  bins::PAGE_NUMBER.at(chosen()).put(3);
  mark_changed(chosen());

  Script& s = script();
  // Enter on "Delete some files".  Files listed: CAR.QRN (in use),
  // JUNK.TMP.  Enter on CAR.QRN, Down, Enter on JUNK.TMP, then F2 and Esc
  // (back from the directory list), then Esc: retry, with room again.
  s.keys = {0x000D, 0x000D, 0x5000, 0x000D, 0x3C00, 0x001B, 0x001B};
  s.on_key = [this](int16_t k) {
    if (k == 0x001B && script().keys.empty()) unlimit();
  };
  const std::vector<std::string> screen_before = screen_rows();
  std::string before = dos::full_current_dir(17);
  limit(4096);
  CLOSBK();
  s.on_key = nullptr;

  EXPECT_EQ(disk_page(path, 3)[0], 3) << "the retried write went through";
  EXPECT_EQ(::access((data + "/JUNK.TMP").c_str(), F_OK), -1) << "the file was deleted";
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  ASSERT_FALSE(s.screens.empty());
  auto on = [](const std::vector<std::string>& rows, const std::string& t) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(t) != std::string::npos; });
  };
  for (const char* t : {" Disk full error on file:", "Q:CAR.QRN", "Delete some files", "Return to DOS"})
    EXPECT_TRUE(on(s.screens[0], t)) << "the first menu shows " << t;
  auto shown = [&](const std::string& t) {
    return std::any_of(s.screens.begin() + 1, s.screens.end(), [&](const auto& rows) { return on(rows, t); });
  };
  EXPECT_TRUE(shown("File in use: CAR.QRN"));
  EXPECT_TRUE(shown("File Deleted"));
  EXPECT_TRUE(shown("JUNK.TMP      1000"));
  EXPECT_TRUE(shown("Directory: Q:\\"));
  EXPECT_TRUE(shown("\x19 Next File  \x11\xD9 Delete this File  Esc to End  F2 to Change Directory"));
  EXPECT_TRUE(shown("\x19 Next Directory  \x11\xD9 Select directory  Esc to End"));
  EXPECT_TRUE(shown("Free Space: "));
  EXPECT_EQ(screen_rows(), screen_before) << "the pop-ups are removed";
  EXPECT_EQ(dos::full_current_dir(17), before) << "the drive's directory is set again";
}

TEST_F(Cache, FilesOfTheFileTableAreNeverDeletedForRoom) {
  write_pages(native("CAR", "QRN"), {page_of(1, 1)});
  write_pages(native("DICT", "QRN"), {page_of(1, 1)});
  {
    std::ofstream other(data + "/OTHER.DAT");
    other << "x";
  }
  ::mkdir((data + "/DIR").c_str(), 0700);
  {
    std::ofstream ro(data + "/RO.DAT");
    ro << "x";
  }
  ::chmod((data + "/RO.DAT").c_str(), 0444);
  using pages::Deleted;
  struct Case {
    const char* path;
    Deleted want;
  } cases[] = {
      {"Q:\\CAR.QRN", Deleted::InUse},      {"Q:\\dict.qrn", Deleted::InUse},
      {"Q:\\OTHER.DAT", Deleted::Done},     {"Q:\\OTHER.DAT", Deleted::NotFound},
      {"Q:\\RO.DAT", Deleted::AccessDenied}, {"Q:\\DIR", Deleted::AccessDenied},
      {"Q:\\NO\\SUCH.DAT", Deleted::NotDeleted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pages::delete_for_room(c.path, "Q:WRITING.QRN"), c.want) << c.path;
  EXPECT_EQ(pages::delete_for_room("Q:\\RO.DAT", "Q:RO.DAT"), Deleted::InUse);
  EXPECT_EQ(::access(native("CAR", "QRN").c_str(), F_OK), 0);
  EXPECT_EQ(::access(native("DICT", "QRN").c_str(), F_OK), 0);
}

TEST(Cipher, TheEnginesRoutinesUseTheDatabaseFilesCipher) {
  uint8_t key[4];
  st<uint32_t>(key, 0xCAFEF00D);
  std::string text = "FORMS AND MASTERS, LINE BY LINE";
  std::vector<uint8_t> in(text.begin(), text.end()), out(in.size()), back(in.size());
  int16_t n = int16_t(in.size()), out_length = -1;
  ENCIPH(key, in.data(), &n, out.data(), &out_length);
  EXPECT_EQ(out_length, n);
  std::vector<uint8_t> expect = in;
  dbfile::cipher(0xCAFEF00D, expect.data(), uint32_t(n), expect.data());
  EXPECT_EQ(out, expect);
  DECIPH(key, out.data(), &n, back.data(), &out_length);
  EXPECT_EQ(back, in);
  // The page entries: the same operation with the key last, in place.
  std::vector<uint8_t> page = in;
  ENCIPF(nullptr, page.data(), &n, page.data(), key);
  EXPECT_EQ(page, expect);
  DECIPF(nullptr, page.data(), &n, page.data(), key);
  EXPECT_EQ(page, in);
  int16_t none = 0;
  ENCIPH(key, in.data(), &none, out.data(), &out_length);
  EXPECT_EQ(out_length, 0);
  EXPECT_EQ(out, expect) << "a length of 0 changes nothing";
}

}  // namespace
