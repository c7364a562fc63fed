// The page pool core on one fixture under both write-back orders (the
// command engine's file-and-page order and the local engine's descending
// owner-and-page order), and the local engine's page store on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "local_blocks.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/index_node.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/pagefile.h"
#include "qn/dbfile/pool.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/store.h"

using namespace dbtest;

namespace {

// Physical I/O that records what moves; pages read carry their number in
// the first word and the owner the test gave them.
struct Recorder : PageIO {
  struct Move {
    char kind;
    int16_t file;
    int32_t page;
    bool operator==(const Move&) const = default;
  };
  std::vector<Move> moves;
  std::map<int32_t, uint8_t> owners;
  int32_t fail_reads_of = -1;
  int32_t fail_writes_of = -1;
  int32_t read(int, int16_t file, int32_t page, uint8_t* buffer) override {
    moves.push_back({'r', file, page});
    if (page == fail_reads_of) return 1;
    std::memset(buffer, 0, PAGE_BYTES);
    st<int32_t>(buffer, page);
    OWNER.set(buffer, owners.count(page) ? owners[page] : 2);
    return 0;
  }
  WriteOutcome write(int, int16_t file, int32_t page, uint8_t*) override {
    moves.push_back({'w', file, page});
    return page == fail_writes_of ? WriteOutcome::Failed : WriteOutcome::Written;
  }
  std::vector<int32_t> written() const {
    std::vector<int32_t> w;
    for (const Move& m : moves)
      if (m.kind == 'w') w.push_back(m.page);
    return w;
  }
};

class PoolCore : public ::testing::TestWithParam<FlushOrder> {
 protected:
  LocalBlocks lb;
  Recorder io;
  int find(int16_t file, int32_t page, int32_t* status = nullptr) {
    return Pool(lb.b).find(file, page, io, GetParam(), status);
  }
  void change(int slot) { Pool(lb.b).set_changed(slot, true); }
};

TEST_P(PoolCore, AskingTwiceForAPageGivesItsSlotWithoutAReadAndAgesTheOthers) {
  int a = find(2, 10);
  int b = find(2, 11);
  Pool pool(lb.b);
  int16_t age_a = pool.age_of(a);
  io.moves.clear();
  EXPECT_EQ(find(2, 11), b);
  EXPECT_TRUE(io.moves.empty());
  EXPECT_EQ(pool.age_of(a), age_a - 1);
  EXPECT_EQ(pool.age_of(b), AGE_CHOSEN);
  EXPECT_EQ(lb.b.get(filsts::BUFFER_POSITION), pool.position(b));
  // Page 0 asks for a free buffer and reads nothing.
  io.moves.clear();
  int free_slot = find(2, 0);
  EXPECT_TRUE(io.moves.empty());
  EXPECT_EQ(pool.page_of(free_slot), 0);
}

TEST_P(PoolCore, ChangedPagesGoBackInThePolicysOrderWithTheirStamps) {
  struct Case {
    std::vector<std::pair<int32_t, uint8_t>> pages;  // page, owner
    std::vector<int32_t> by_file_and_page, by_owner_and_page;
  } cases[] = {
      {{{7, 2}, {3, 2}, {5, 2}}, {3, 5, 7}, {7, 5, 3}},
      {{{5, 2}, {9, 2}, {3, 7}}, {3, 5, 9}, {3, 9, 5}},
  };
  for (const Case& c : cases) {
    LocalBlocks fresh;
    lb.b = fresh.b;
    std::swap(lb.mem, fresh.mem);
    io.moves.clear();
    lb.b.put(statcm::PAGE_STAMP, 77);
    for (auto [page, owner] : c.pages) {
      io.owners[page] = owner;
      change(find(2, page));
    }
    Pool pool(lb.b);
    int current = pool.chosen();
    io.moves.clear();
    EXPECT_TRUE(pool.flush(false, io, GetParam()));
    EXPECT_EQ(io.written(), GetParam() == FlushOrder::FilePageAscending ? c.by_file_and_page
                                                                         : c.by_owner_and_page);
    EXPECT_EQ(pool.chosen(), current);
    for (int s = 1; s <= 3; ++s) {
      EXPECT_FALSE(pool.changed(s));
      EXPECT_EQ(RUN_STAMP.get(pool.buffer(s)), 77);
      EXPECT_EQ(0, std::memcmp(pool.buffer(s) + CLOCK_STAMP, kClock, 7));
    }
  }
}

TEST_P(PoolCore, NineChangedSlotsWriteBackExactlyTheVictimForATenthPage) {
  for (int32_t page = 1; page <= 9; ++page) change(find(2, page));
  io.moves.clear();
  int slot = find(2, 10);
  // The first page chosen is the oldest: its slot is the victim.
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(io.moves, (std::vector<Recorder::Move>{{'w', 2, 1}, {'r', 2, 10}}));
  Pool pool(lb.b);
  EXPECT_EQ(pool.page_of(1), 10);
  for (int s = 2; s <= 9; ++s) EXPECT_TRUE(pool.changed(s));
}

TEST_P(PoolCore, APinnedPageIsNeverTheVictim) {
  int pinned = find(2, 50);
  Pool(lb.b).pin(pinned);
  io.moves.clear();
  for (int32_t page = 1; page <= 40; ++page) EXPECT_NE(find(2, page), pinned);
  EXPECT_EQ(Pool(lb.b).page_of(pinned), 50);
  for (const Recorder::Move& m : io.moves) EXPECT_NE(m.page, 50) << m.kind;
}

TEST_P(PoolCore, AFailedWriteKeepsThePagesChangedAndAFailedReadLeavesTheSlotEmpty) {
  for (int32_t page = 1; page <= 9; ++page) change(find(2, page));
  // The victim (page 1) cannot be written: it keeps its page and stays
  // changed; the tenth page is not read over it.
  io.fail_writes_of = 1;
  io.moves.clear();
  int slot = find(2, 10);
  Pool pool(lb.b);
  EXPECT_EQ(pool.page_of(slot), 1);
  EXPECT_TRUE(pool.changed(slot));
  EXPECT_EQ(io.written(), std::vector<int32_t>{1});
  // A write-back of all stops at the failure; what was not written stays
  // changed.
  EXPECT_FALSE(pool.flush(false, io, GetParam()));
  int still_changed = 0;
  for (int s = 1; s <= 9; ++s) still_changed += pool.changed(s);
  EXPECT_GE(still_changed, 1);
  EXPECT_TRUE(pool.changed(slot));
  io.fail_writes_of = -1;
  EXPECT_TRUE(pool.flush(false, io, GetParam()));
  // A read that fails: the slot holds no page afterwards.
  io.fail_reads_of = 20;
  int32_t status = 0;
  slot = find(2, 20, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(pool.page_of(slot), 0);
  EXPECT_EQ(pool.holding(2, 20), 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PoolCore,
                         ::testing::Values(FlushOrder::FilePageAscending, FlushOrder::OwnerPageDescending),
                         [](const ::testing::TestParamInfo<FlushOrder>& order) {
                           return std::string(order.param == FlushOrder::FilePageAscending ? "FileAndPage"
                                                                                          : "OwnerAndPage");
                         });

// ---------------------------------------------------------------------------
// The local engine's page store on files.

class Store : public ::testing::Test {
 protected:
  TempDir dir;
  LocalBlocks lb;
  DosFileTable files{resolver_in(dir.path)};
  std::unique_ptr<LocalStore> store;
  void SetUp() override {
    build_master(lb, {{"ROOT", 0, 1, 8, 1}}, {}, {"ONE", "TWO", "THREE"});
    store = std::make_unique<LocalStore>(lb.b, files);
  }
  std::vector<uint8_t> page_on_disk(const std::string& name, int n) {
    std::vector<uint8_t> all = slurp(dir.file(name));
    if (all.size() < size_t(n) * PAGE_BYTES) return {};
    return {all.begin() + (n - 1) * PAGE_BYTES, all.begin() + n * PAGE_BYTES};
  }
};

TEST_F(Store, AMarkedPageIsEncipheredOnDiskExceptInFileOneOrUnderACodeWord) {
  std::vector<uint8_t> page(PAGE_BYTES, 0);
  for (uint32_t i = 0; i < DATA_BYTES; ++i) page[i] = uint8_t(i * 3);
  CIPHER_MARK.set(page.data(), ENCIPHERED);
  PAGE_NUMBER.set(page.data(), 1);
  const std::vector<uint8_t> plain = page;
  for (int16_t f : {1, 2}) ASSERT_EQ(store->PGWRITE(f, 1, page.data()), 0);
  EXPECT_EQ(page, plain) << "the buffer stays plain";
  EXPECT_EQ(page_on_disk("one.qrn", 1), plain);
  std::vector<uint8_t> disk = page_on_disk("two.qrn", 1);
  std::vector<uint8_t> expected = plain;
  cipher_page(BUILT_IN_PAGE_KEY, expected.data());
  EXPECT_EQ(disk, expected);
  std::vector<uint8_t> back(PAGE_BYTES);
  ASSERT_EQ(store->PGREAD(2, 1, back.data()), 0);
  EXPECT_EQ(back, plain);
  // A code word that begins with two non-blank characters: returned as it
  // lies on disk.
  std::memcpy(lb.b.ptr(filctl::code_word(2)), "XYZ     ", 8);
  ASSERT_EQ(store->PGREAD(2, 1, back.data()), 0);
  EXPECT_EQ(back, expected);
  EXPECT_EQ(lb.b.get(statcm::FILE1_IO), 1);
  EXPECT_EQ(lb.b.get(statcm::OTHER_FILES_IO), 3);
}

TEST_F(Store, PageNumbersOutsideTheFormatAndRefusedWritesMoveNothing) {
  std::vector<uint8_t> page(PAGE_BYTES, 7);
  EXPECT_EQ(store->PGWRITE(2, 65536, page.data()), WRITE_FAILED);
  EXPECT_EQ(store->PGWRITE(2, 0, page.data()), WRITE_FAILED);
  EXPECT_EQ(store->PGREAD(2, 65536, page.data()), READ_FAILED);
  EXPECT_EQ(::access(dir.file("two.qrn").c_str(), F_OK), -1) << "no transfer was tried";
  // Writes refused: status 395, and through the pool the page stays changed.
  lb.b.put(filctl::WRITES_REFUSED, 3, 1);
  int32_t rc = 0;
  std::memset(store->fresh(3, 1, &rc), 1, 16);
  EXPECT_EQ(store->flush_all(), WRITES_REFUSED);
  EXPECT_TRUE(store->pool().changed(store->pool().chosen()));
  EXPECT_EQ(::access(dir.file("three.qrn").c_str(), F_OK), -1);
}

// The DOS file stays open from its first transfer, reads and writes
// alike: a change of direction moves the direction word, never the file.
// (Were it opened again by its name, the page written after the rename
// below would go to a new file of the old name.)
TEST_F(Store, TheFileStaysOpenAcrossChangesOfDirection) {
  std::vector<uint8_t> page(PAGE_BYTES, 0);
  for (int32_t n = 1; n <= 3; ++n) {
    std::fill(page.begin(), page.end(), uint8_t(n));
    PAGE_NUMBER.set(page.data(), uint16_t(n));
    ASSERT_EQ(store->PGWRITE(2, n, page.data()), 0);
  }
  EXPECT_EQ(lb.b.get(filctl::DIRECTION, 2), 2);
  std::vector<uint8_t> back(PAGE_BYTES);
  ASSERT_EQ(store->PGREAD(2, 1, back.data()), 0);
  EXPECT_EQ(lb.b.get(filctl::DIRECTION, 2), 1);
  ASSERT_EQ(::rename(dir.file("two.qrn").c_str(), dir.file("moved.qrn").c_str()), 0);
  std::fill(page.begin(), page.end(), uint8_t(9));
  PAGE_NUMBER.set(page.data(), 3);
  ASSERT_EQ(store->PGWRITE(2, 3, page.data()), 0);
  EXPECT_EQ(lb.b.get(filctl::DIRECTION, 2), 2);
  ASSERT_EQ(store->PGREAD(2, 2, back.data()), 0);
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(lb.b.get(filctl::DIRECTION, 2), 1);
  EXPECT_EQ(::access(dir.file("two.qrn").c_str(), F_OK), -1) << "the file was opened again by its name";
  EXPECT_EQ(page_on_disk("moved.qrn", 3)[0], 9);
}

// A file this process reads but does not change, its pages read often
// enough to be kept by the file table: the pool reads them from the kept
// images, not from copies in its buffers.
class LentPages : public Store {
 protected:
  static constexpr int32_t kPages = 100;
  int other = -1;
  uint8_t* bins2 = nullptr;
  void SetUp() override {
    Store::SetUp();
    other = ::open(dir.file("two.qrn").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    for (int32_t n = 1; n <= kPages; ++n) ASSERT_EQ(write_page(other, n, disk_image(n, 0).data()), long(PAGE_BYTES));
    bins2 = lb.b.at(Blk::BINS2, 0, lb.b.area(Blk::BINS2).size);
    files.begin_unit();
    // Read three times: watched after the first pages, kept at the second
    // reading under the watch.
    for (int pass = 0; pass < 3; ++pass)
      for (int32_t n = 1; n <= kPages; ++n) ASSERT_NE(load(n), nullptr);
  }
  void TearDown() override {
    if (other >= 0) ::close(other);
  }
  // Page n as it lies on disk in generation g: its number in place, g in
  // every byte of its data area.
  static std::vector<uint8_t> disk_image(int32_t n, uint8_t g) {
    std::vector<uint8_t> p(PAGE_BYTES, g);
    PAGE_NUMBER.set(p.data(), uint16_t(n));
    CIPHER_MARK.set(p.data(), 0);
    return p;
  }
  uint8_t* load(int32_t n) {
    int32_t rc = 0;
    uint8_t* p = store->load(2, n, &rc);
    EXPECT_EQ(rc, 0) << "page " << n;
    return p;
  }
  bool in_bins2(const uint8_t* p) const {
    return p >= bins2 && p < bins2 + lb.b.area(Blk::BINS2).size;
  }
  // The name the store's file table knows file f by.
  const uint8_t* dos_name(int16_t f) const { return lb.b.ptr(filctl::name_type_mode(f)); }
  // The byte the file table answers for page n of file 2 now (its cache or
  // the disk), and whether it answers from the cache.
  int table_byte(int32_t n, size_t at) {
    std::vector<uint8_t> p(PAGE_BYTES, 0xEE);
    return files.read(dos_name(2), n, p.data()) == 0 ? int(p[at]) : -1;
  }
  bool kept(int32_t n) const { return files.holds(dos_name(2), n); }
};

TEST_F(LentPages, AReadPageIsTheKeptImageAndAChangeOwnsItWithoutReachingTheCache) {
  const uint64_t lent = files.counts().lent;
  uint8_t* p = load(7);
  ASSERT_NE(p, nullptr);
  const int slot = store->pool().chosen();
  EXPECT_TRUE(store->pool().lent(slot));
  EXPECT_FALSE(in_bins2(p)) << "the page was copied into a buffer";
  EXPECT_EQ(files.counts().lent, lent + 1);
  EXPECT_EQ(PAGE_NUMBER.get(p), 7);
  EXPECT_EQ(p[100], 0);
  // Changed through the pointer first and marked after, as the index code
  // repairs a parent word: the change is the slot's, never the cache's.
  p[100] = 0x55;
  store->mark_changed();
  EXPECT_EQ(store->pool().buffer(slot), p) << "the page stays where it was";
  EXPECT_FALSE(kept(7)) << "the image changed is still answered";
  EXPECT_EQ(table_byte(7, 100), 0) << "the cache answers what the disk holds";
  // Let go unwritten (a reader's repair): the next read is the disk's.
  store->forget(7);
  uint8_t* again = load(7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[100], 0);
  // Changed and written: the disk and every later read hold the change.
  again[200] = 0x66;
  store->mark_changed();
  ASSERT_EQ(store->flush_all(), 0);
  EXPECT_EQ(page_on_disk("two.qrn", 7)[200], 0x66);
  EXPECT_EQ(table_byte(7, 200), 0x66);
  EXPECT_TRUE(kept(7)) << "kept as written";
  store->forget(7);
  EXPECT_EQ(load(7)[200], 0x66);
}

// A descent's repair of a parent word, which a reader never writes, goes
// into a copy of the slot's own: the image lent stays as the disk holds
// it and goes on answering the page.
TEST_F(LentPages, ARepairIsWrittenIntoACopyAndTheImageGoesOnAnsweringThePage) {
  LocalIndexPages index(lb.b, *store, 2);
  uint8_t* p = load(8);
  ASSERT_TRUE(store->pool().lent(store->pool().chosen()));
  uint8_t* q = index.repairable(8, p);
  EXPECT_TRUE(in_bins2(q));
  EXPECT_EQ(std::memcmp(p, q, PAGE_BYTES), 0);
  q[100] = 0x77;
  index.mark_repaired(8);
  EXPECT_EQ(store->pool().buffer(store->pool().chosen()), q);
  EXPECT_EQ(p[100], 0) << "the repair reached the image lent";
  EXPECT_TRUE(kept(8)) << "the image no longer answers the page";
  EXPECT_EQ(table_byte(8, 100), 0);
  store->forget(8);
  EXPECT_EQ(load(8)[100], 0);
  EXPECT_TRUE(store->pool().lent(store->pool().chosen()));
}

// A reader's descent through a node whose parent word is stale (a split
// moved it and no descent has been that way since) reads the node where
// it lies: the repair, which a reader never writes and nothing it does
// reads, is not made in a copy of the page at every look-up.
TEST_F(LentPages, AReadersDescentThroughAStaleParentWordCopiesNoPage) {
  namespace ix = ixnode;
  constexpr int32_t kRoot = 20, kLeft = 21, kRight = 22;
  constexpr uint16_t K = 4;
  // Keys of four bytes compared as bytes (type 0); entry (key, value[,
  // child]).
  auto node = [&](int32_t n, uint16_t marker, uint16_t parent, bool leaf,
                  std::vector<std::pair<uint8_t, int32_t>> entries, std::vector<int32_t> children) {
    std::vector<uint8_t> p = disk_image(n, 0);
    std::fill(p.begin(), p.begin() + ix::NODE_BYTES, uint8_t(0));
    const uint16_t e = leaf ? ix::leaf_entry_bytes(K) : ix::inner_entry_bytes(K);
    ix::MARKER.set(p.data(), marker);
    ix::PARENT.set(p.data(), parent);
    ix::KEY_BYTES.set(p.data(), K);
    ix::ENTRY_BYTES.set(p.data(), e);
    ix::CAPACITY.set(p.data(), ix::capacity_of(e));
    ix::SPLIT_ABOVE.set(p.data(), uint16_t((ix::capacity_of(e) - 1) * e));
    ix::USED.set(p.data(), uint16_t(entries.size() * e));
    for (size_t i = 0; i < entries.size(); ++i) {
      uint8_t* at = p.data() + ix::HEADER_BYTES + i * e;
      at[K - 1] = entries[i].first;
      st<int32_t>(at + K, entries[i].second);
      if (!leaf) st<uint16_t>(at + K + 4, uint16_t(children[i]));
    }
    ASSERT_EQ(write_page(other, n, p.data()), long(PAGE_BYTES));
  };
  node(kRoot, ix::ROOT_NODE, 0, false, {{0, 0}, {100, 5}}, {kLeft, kRight});
  node(kLeft, ix::INNER_OR_LEAF, kRoot, true, {{0, 0}}, {});
  node(kRight, ix::INNER_OR_LEAF, 0, true, {{100, 5}, {200, 6}}, {});  // its parent word is stale
  files.begin_unit();
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t n : {kRoot, kLeft, kRight}) {
      store->forget(n);
      ASSERT_NE(load(n), nullptr);
    }
  for (int32_t n : {kRoot, kLeft, kRight}) store->forget(n);
  lb.b.put(filctl::HIGHEST_PAGE, 2, uint16_t(kPages));
  LocalIndexPages index(lb.b, *store, 2);
  const uint8_t key[K] = {0, 0, 0, 200};
  for (int lookup = 0; lookup < 2; ++lookup) {
    int32_t value = 0, leaf = 0, position = 0;
    ASSERT_EQ(IXGET(index, kRoot, key, 0, K, &value, &leaf, &position, false), IX_DONE);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(leaf, kRight);
    const int slot = store->pool().holding(2, kRight);
    ASSERT_NE(slot, 0);
    EXPECT_TRUE(store->pool().lent(slot)) << "look-up " << lookup << ": the stale node was copied to be repaired";
    EXPECT_FALSE(in_bins2(store->pool().buffer(slot)));
    EXPECT_FALSE(store->pool().changed(slot)) << "a reader's slot marked changed";
  }
  EXPECT_EQ(ix::PARENT.get(page_on_disk("two.qrn", kRight).data()), 0) << "a reader wrote a repair";
  EXPECT_TRUE(kept(kRight));
}

TEST_F(LentPages, ALentImageStaysThePagesWhileTheCacheTakesInMoreThanItHolds) {
  uint8_t* p = load(9);
  const int slot = store->pool().chosen();
  ASSERT_TRUE(store->pool().lent(slot));
  // Another file of more pages than the cache holds, read twice through
  // the table: every image but the lent ones is taken for its pages.
  const int32_t pages = int32_t(DosFileTable::CACHE_PAGES + 100);
  int fd = ::open(dir.file("three.qrn").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  for (int32_t n = 1; n <= pages; ++n) ASSERT_EQ(write_page(fd, n, disk_image(n, 3).data()), long(PAGE_BYTES));
  ::close(fd);
  const uint8_t* three = dos_name(3);
  std::vector<uint8_t> buffer(PAGE_BYTES);
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t n = 1; n <= pages; ++n) ASSERT_EQ(files.read(three, n, buffer.data()), 0);
  EXPECT_TRUE(files.holds(three, pages)) << "the other file's pages were not kept";
  EXPECT_EQ(store->pool().buffer(slot), p);
  EXPECT_EQ(PAGE_NUMBER.get(p), 9) << "the lent image was taken for another page";
  EXPECT_EQ(p[100], 0);
  for (int32_t n = 1; n <= pages; ++n) {
    ASSERT_EQ(files.read(three, n, buffer.data()), 0);
    ASSERT_EQ(PAGE_NUMBER.get(buffer.data()), n);
    ASSERT_EQ(buffer[100], 3);
  }
}

TEST_F(LentPages, AnEncipheredPageAndAFileThisProcessChangesAreCopied) {
  // An enciphered page is deciphered into the slot's buffer.
  std::vector<uint8_t> marked = disk_image(11, 0);
  CIPHER_MARK.set(marked.data(), ENCIPHERED);
  cipher_page(BUILT_IN_PAGE_KEY, marked.data());
  ASSERT_EQ(write_page(other, 11, marked.data()), long(PAGE_BYTES));
  files.begin_unit();
  for (int pass = 0; pass < 3; ++pass) {
    store->forget(11);
    uint8_t* p = load(11);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(in_bins2(p));
    EXPECT_EQ(p[100], 0) << "deciphered";
  }
  // Claimed with its lock: read from copies.
  struct stat st{};
  ASSERT_EQ(::fstat(other, &st), 0);
  files.claim(uint64_t(st.st_dev), uint64_t(st.st_ino), true);
  store->forget(7);
  EXPECT_TRUE(in_bins2(load(7)));
  files.unclaim(uint64_t(st.st_dev), uint64_t(st.st_ino));
  store->forget(7);
  EXPECT_FALSE(in_bins2(load(7)));
}

// A page the file holds only part of, or none of, or that names another
// page as its own, is damage: never answered as if it were the page.
TEST_F(Store, APageCutShortOrOutOfPlaceIsDamaged) {
  {
    std::ofstream out(dir.file("two.qrn"), std::ios::binary);
    out << std::string(100, 'x');
  }
  std::vector<uint8_t> page(PAGE_BYTES, 0);
  EXPECT_EQ(store->PGREAD(2, 1, page.data()), PAGE_DAMAGED) << "100 bytes of a page";
  EXPECT_EQ(store->PGREAD(2, 2, page.data()), PAGE_DAMAGED) << "beyond the end";
  EXPECT_NE(lb.b.get(filsts::TRANSFER_STATUS), 0);
  std::vector<uint8_t> whole(PAGE_BYTES, 0);
  for (uint16_t own : {uint16_t(0), uint16_t(2), uint16_t(1)}) {
    PAGE_NUMBER.set(whole.data(), own);
    {
      std::ofstream out(dir.file("two.qrn"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(whole.data()), PAGE_BYTES);
    }
    const uint8_t all[DOS_NAME_BYTES] = {'*'};
    files.close(all);
    EXPECT_EQ(store->PGREAD(2, 1, page.data()), own == 1 ? 0 : PAGE_DAMAGED) << "page 1 naming itself " << own;
  }
}

TEST_F(Store, ANewPageIsChainedFormattedAndCountedInItsOwnersDirectoryEntry) {
  // Page 1 of file 1 with directory entry 1 for segment 1.
  lb.b.put(filsts::CURRENT_FILE, 1);
  int32_t rc = 0;
  uint8_t* d = store->fresh(1, 1, &rc);
  ASSERT_NE(d, nullptr);
  std::memset(d, 0, PAGE_BYTES);
  st<uint16_t>(d + 3950 + 0, 1);   // first page
  st<uint16_t>(d + 3950 + 2, 1);   // last page
  st<uint16_t>(d + 3950 + 16, 1);  // pages
  lb.b.put(filctl::HIGHEST_PAGE, 1, 1);
  int32_t first = 0, second = 0;
  ASSERT_EQ(store->new_page(0, 1, &first), 0);
  ASSERT_EQ(store->new_page(first, 9, &second), 0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
  ASSERT_EQ(store->flush_all(), 0);
  std::vector<uint8_t> p2 = page_on_disk("one.qrn", 2), p3 = page_on_disk("one.qrn", 3);
  ASSERT_EQ(p3.size(), PAGE_BYTES);
  EXPECT_EQ(NEXT_PAGE.get(p2.data()), 3);
  EXPECT_EQ(OWNER.get(p3.data()), 1) << "the previous page gives its owner";
  EXPECT_EQ(PAGE_NUMBER.get(p3.data()), 3);
  EXPECT_EQ(CAPACITY.get(p3.data()), 993);
  EXPECT_EQ(NEXT_UNUSED.get(p3.data()), 1);
  EXPECT_EQ(p3[0], UNFORMATTED);
  EXPECT_EQ(p3[3975], UNFORMATTED);
  std::vector<uint8_t> p1 = page_on_disk("one.qrn", 1);
  EXPECT_EQ(ld<uint16_t>(p1.data() + 3950 + 2), 3);
  EXPECT_EQ(ld<uint16_t>(p1.data() + 3950 + 16), 3);
  EXPECT_EQ(lb.b.get(filctl::HIGHEST_PAGE, 1), 3);
  // A page written through at once, the others left changed.
  store->load(1, 2, &rc)[0] = 0x42;
  store->mark_changed();
  store->load(1, 3, &rc)[0] = 0x43;
  store->mark_changed();
  ASSERT_EQ(store->write_through(2), 0);
  EXPECT_EQ(page_on_disk("one.qrn", 2)[0], 0x42);
  EXPECT_EQ(page_on_disk("one.qrn", 3)[0], UNFORMATTED);
  EXPECT_EQ(store->PGBUF()[0], 0x43) << "the current page stays current";

  // The index code's view: page 2 made again under its own number, the
  // file's highest page kept.
  LocalIndexPages index(lb.b, *store, 1);
  EXPECT_EQ(index.highest_page(), 3);
  index.forget(2);
  ASSERT_EQ(index.renew(2, 0, 1), 0);
  EXPECT_EQ(lb.b.get(filctl::HIGHEST_PAGE, 1), 3);
  uint8_t* again = index.load(2, &rc);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], UNFORMATTED);
  EXPECT_EQ(NEXT_PAGE.get(again), 0);
  EXPECT_EQ(PAGE_NUMBER.get(again), 2);
  EXPECT_EQ(index.renew(4, 0, 1), WRITE_FAILED) << "only a page the file has";
  EXPECT_FALSE(index.write_through());
  std::memcpy(lb.b.ptr(filctl::code_word(1)), "NODE1   ", 8);
  EXPECT_TRUE(index.write_through());
}

}  // namespace

namespace {

TEST(Registration, AFileGetsItsEntryOnceAndItsHighestPageSaysWhetherItExists) {
  LocalBlocks lb;
  build_master(lb, {{"ROOT", 0, 1, 8, 1}}, {}, {"CARS"});
  Blocks& b = lb.b;
  b.put(filctl::HIGHEST_PAGE, 1, 7);
  std::vector<std::string> asked;
  auto exists = [&](const uint8_t* ntm) {
    asked.emplace_back(reinterpret_cast<const char*>(ntm), 18);
    return asked.back().substr(0, 8) == "CARS    ";
  };
  int f = 0;
  const uint8_t* sales = reinterpret_cast<const uint8_t*>("SALES   ");
  ASSERT_EQ(FILREG(b, sales, 1, exists, &f), 0);
  EXPECT_EQ(f, 2);
  EXPECT_EQ(b.get(filctl::FILES_IN_USE), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ptr(filctl::name_type_mode(2))), 18), "SALES   QRN     A ");
  EXPECT_EQ(b.get(filctl::HIGHEST_PAGE, 2), 0) << "no such file yet";
  EXPECT_EQ(b.get(filctl::REGISTRATION, 2), 1);
  EXPECT_EQ(b.ptr(filctl::suffix(2))[0], 0);
  EXPECT_EQ(b.get(filsts::CURRENT_FILE), 2);
  // Registered again: the same entry; an existing file has page 1.
  ASSERT_EQ(FILREG(b, reinterpret_cast<const uint8_t*>("CARS    "), 1, exists, &f), 0);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(b.get(filctl::FILES_IN_USE), 2);
  EXPECT_EQ(b.get(filctl::HIGHEST_PAGE, 1), 1);
  // A full table refuses a fiftieth-first file.
  b.put(filctl::FILES_IN_USE, 50);
  EXPECT_EQ(FILREG(b, reinterpret_cast<const uint8_t*>("NEWONE  "), 1, exists, &f), TABLE_FULL);
}

}  // namespace

// Every field and table access is checked against the block the caller
// really supplied: a field past a short block, an entry outside its
// table's count or a block not supplied raises BlockFault naming the block,
// and nothing outside is read or written.
TEST(CallerBlocks, AccessesOutsideThemAreRefusedWithTheBlock) {
  std::vector<uint8_t> filsts(filsts::CHOSEN_BUFFER.off + 2, 0), linkt(linkt::position_offset(2) + linkt::POSITION_BYTES + 4, 0xAA);
  Blocks b;
  b.set(Blk::FILSTS, filsts.data(), uint32_t(filsts.size()));
  b.set(Blk::LINKT, linkt.data(), uint32_t(linkt.size()));
  b.set(Blk::STATCM, nullptr, 100);
  struct Case {
    const char* what;
    std::function<void()> access;
    bool refused;
    Blk block;
  };
  const Case cases[] = {
      {"a field inside", [&] { b.put(filsts::CHOSEN_BUFFER, 3); }, false, Blk::FILSTS},
      {"a field past the block's end", [&] { b.put(filsts::CHOSEN_BUFFER_32, 1); }, true, Blk::FILSTS},
      {"a range past the end", [&] { (void)b.at(Blk::FILSTS, uint32_t(filsts.size()) - 2, 3); }, true, Blk::FILSTS},
      {"an offset that wraps", [&] { (void)b.at(Blk::FILSTS, 0xFFFFFFFFu, 2); }, true, Blk::FILSTS},
      {"entry 2 of a table", [&] { b.put(linkt::CURRENT_SLOT, 2, 7); }, false, Blk::LINKT},
      {"entry 0", [&] { (void)b.get(linkt::CURRENT_SLOT, 0); }, true, Blk::LINKT},
      {"an entry past the table's count",
       [&] { (void)b.get(linkt::CURRENT_SLOT, linkt::MAX_SEGMENTS + 1); }, true, Blk::LINKT},
      {"an entry past the short block", [&] { b.put(linkt::CURRENT_SLOT, 3, 7); }, true, Blk::LINKT},
      {"a block not supplied", [&] { (void)b.get(bins::PAGE_BUFFERS); }, true, Blk::BINS},
      {"an empty range of a block not supplied", [&] { (void)b.at(Blk::BINS, 0, 0); }, true, Blk::BINS},
      {"a block given a size but no place", [&] { (void)b.at(Blk::STATCM, 0, 1); }, true, Blk::STATCM},
      {"an empty range at the block's end", [&] { (void)b.at(Blk::FILSTS, uint32_t(filsts.size()), 0); }, false,
       Blk::FILSTS},
      {"a pointer slot beyond the slots", [&] { set_slot(b, linkt::MAX_POINTER_WORDS + 1, {}); }, true, Blk::LINKT},
      {"the walk-mode bits past the block", [&] { set_mode_bit(b, 3, 1); }, true, Blk::LINKT},
      // An entry taken whole is checked once, for all its fields.
      {"entry 2 taken whole", [&] { b.entry<Blk::LINKT, 0, linkt::POSITION_BYTES>(2, linkt::MAX_SEGMENTS).put(linkt::CHAIN_INDEX, 5); },
       false, Blk::LINKT},
      {"entry 0 taken whole", [&] { (void)b.entry<Blk::LINKT, 0, linkt::POSITION_BYTES>(0, linkt::MAX_SEGMENTS); }, true,
       Blk::LINKT},
      {"an entry taken whole past the short block",
       [&] { b.entry<Blk::LINKT, 0, linkt::POSITION_BYTES>(3, linkt::MAX_SEGMENTS).put(linkt::CHAIN_INDEX, 5); }, true,
       Blk::LINKT},
      {"a path's pointers copied past the block",
       [&] {
         const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         pointer_copy(b, 2, source, 1, 2);
       },
       true, Blk::LINKT},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> filsts_before = filsts, linkt_before = linkt;
    try {
      c.access();
      EXPECT_FALSE(c.refused) << c.what;
    } catch (const BlockFault& f) {
      EXPECT_TRUE(c.refused) << c.what;
      EXPECT_EQ(f.block, c.block) << c.what;
      EXPECT_EQ(filsts, filsts_before) << c.what;
      EXPECT_EQ(linkt, linkt_before) << c.what;
    }
  }
  EXPECT_EQ(b.get(filsts::CHOSEN_BUFFER), 3);
  EXPECT_EQ(b.get(linkt::CURRENT_SLOT, 2), 7);
  EXPECT_EQ(b.get(linkt::CHAIN_INDEX, 2), 5);
}
