// The local database engine's page store: its pool over the pool core
// (qn/dbfile/pool.h), its page transfers with the page cipher, direction
// tracking and I/O counts, the appending of a new page with its chaining
// and directory update, the page access of the index code, and the table
// of open DOS files.  Everything works on the caller's blocks:
//
//   FILSTS  0 (32) current file (FILCTL entry)   4 (32) current page
//           12 (16) owner recorded for a page whose owner byte is 0
//           16 (32) slot of the current page   20 (32) last DOS status
//           (0 done, 1 read failure or no DOS table entry, 2 write
//           failure)   24 (16) buffer position in BINS2 (4-byte words)
//   FILCTL  entry f: 2 direction (0 none, 1 read, 2 write), 4 1: writes
//           refused, 8 highest page, 20 name-type-mode name, 38 code word
//   STATCM  16 pages moved for files other than file 1; 64 for file 1
//   ENVIR   101-107 the write stamp's clock   PASSCM 60 the page key
//   LINKT   byte 20 of the owner's entry finds its directory entry
//
// Statuses (returned; the caller reports them its own way): 0 done,
// READ_FAILED, PAGE_DAMAGED (the file ends inside or before the page, or
// the page read names another page as its own), WRITE_FAILED,
// WRITES_REFUSED (the page stays changed).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qn/dbfile/blocks.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/pagefile.h"
#include "qn/dbfile/pool.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

inline constexpr int32_t WRITE_FAILED = msgno::PAGE_WRITE_ERROR;
inline constexpr int32_t READ_FAILED = msgno::PAGE_READ_ERROR;
inline constexpr int32_t PAGE_DAMAGED = msgno::PAGE_DAMAGED;
inline constexpr int32_t WRITES_REFUSED = msgno::FILE_READ_ONLY;

// Bytes of a DOS file table name: the 18-character name-type-mode name
// and the two bytes after it in the FILCTL entry.
inline constexpr uint32_t DOS_NAME_BYTES = 20;

// Raw 4096-byte transfers by DOS name (the DOS file table).  It may lend
// the pool the images it keeps (qn/dbfile/pool.h).
class RawFiles : public Lender {
 public:
  // 0 done, 1 failed or not open, SHORT_READ when the file ends before
  // the page does (a file cut short: its page is not there whole).
  virtual int32_t read(const uint8_t* name, int32_t page, uint8_t* buffer) = 0;
  static constexpr int32_t SHORT_READ = 3;
  // As read(), but a page it keeps an image of may be lent instead
  // (*image, then the buffer is left as it was; nullptr when the page was
  // read into the buffer).
  virtual int32_t read_lent(const uint8_t* name, int32_t page, uint8_t* buffer, uint8_t** image) {
    *image = nullptr;
    return read(name, page, buffer);
  }
  void own(const uint8_t*) override {}
  void give_back(const uint8_t*) override {}
  // 0 done, 2 failed or not open.
  virtual int32_t write(const uint8_t* name, int32_t page, const uint8_t* buffer) = 0;
  // Closes one file, or all of them when the name begins with "*".
  virtual void close(const uint8_t* name) = 0;
  // The whole pages the file holds on disk now (0 when it cannot be told).
  virtual uint32_t pages(const uint8_t* name) { return 0; }
  // Whether this process holds the file's claim (qn/dbfile/pagefile.h),
  // and so may write what only tidies a page (a repaired parent word).
  virtual bool claimed(const uint8_t* name) { return false; }
};

// The table of open DOS files: 32 entries of a 20-byte name and a file
// descriptor.  The caller's resolver gives a name's native path ("" when it
// has none); a file is opened read-write, created when missing, on its
// first transfer, and stays open (reads and writes alike) until it is
// closed by name or all are.  When the open fails because too many files
// are open, the on_too_many hook (write back every changed page) runs, all
// files are closed and the open is tried once more.
//
// Whole pages read are kept as they lie on disk in a read cache of
// CACHE_PAGES images (least recently used first out, by the clock rule),
// so a page the pool let go is not read again.  The cache holds up to
// 64 MB but takes memory only as its images are first filled, so what it
// costs follows the size of the files read: a file of up to 64 MB is held
// whole once its pages were read twice, and a look-up into it costs no
// system call however large the file is (with a cache of a fixed small
// size a look-up into a file several times larger would read nearly every
// page it touches from the disk).  A page is taken into the
// cache at its second transfer only (read or written) within the last
// GHOST_SLOTS pages met: a page read once and never again (a walk over a
// file larger than the cache) passes by without pushing out the pages
// that are read again and again (the upper nodes of an index).  The cache
// never answers what a read of the file would not:
//   - a page is kept only while its file is watched for changes by any
//     process (qn/dbfile/pagefile.h); the images of a file go when any
//     process changes it, when this table writes it under another name,
//     and when a write of it fails;
//   - a page this table writes is kept as written: the watch is asked for
//     changes just before the write (what it reports is another's) and
//     just after it (what it reports then is taken as the write's own);
//   - the images of a closed file are taken up again when the same file
//     is opened under the same name while its watch still stands, once
//     the watch has been asked for the changes made while it was closed;
//     a file put in its place is another file, with nothing kept;
//   - before a kept image is answered the watch is asked for changes: at
//     every read, or once per unit of work after begin_unit() (a unit: one
//     call of the user program's interface, which no other process is
//     ordered against); never for a file whose claim this process holds
//     with its lock (claim()): no other process changes it, so every
//     change the watch could report is this table's own;
//   - a short read (the end of the file) is never kept, and fails.
// The same holds for pages(): the size of a file claimed here is known
// from its own writes, and that of a watched file stands until the watch
// reports a change.
// A change another process makes in the microseconds between the two
// looks around a write is not told from the write's own.  Two processes
// never write one database at the same time: a writer holds the file's
// claim (qn/dbfile/pagefile.h), so no use of the files meets it.
class DosFileTable : public RawFiles {
 public:
  using Resolver = std::function<std::string(const uint8_t* name)>;
  explicit DosFileTable(Resolver resolver) : resolve_(std::move(resolver)) {}
  ~DosFileTable() override;
  DosFileTable(const DosFileTable&) = delete;
  DosFileTable& operator=(const DosFileTable&) = delete;

  // DBFRDPG, DBFWRPG: one whole page between a buffer and the file of
  // that name, opened on its first transfer; DBFCLOS: closes it, or every
  // file for a name that begins with "*".
  int32_t DBFRDPG(const uint8_t* name, int32_t page, uint8_t* buffer);
  int32_t DBFWRPG(const uint8_t* name, int32_t page, const uint8_t* buffer);
  void DBFCLOS(const uint8_t* name);
  int32_t read(const uint8_t* name, int32_t page, uint8_t* buffer) override { return DBFRDPG(name, page, buffer); }
  // An image is lent only of a file this process has not claimed: what it
  // reads of such a file it never changes (but for a repair, which owns
  // the image first).  A lent image stays in place until it is given
  // back; the cache neither answers nor reuses one that was owned.
  int32_t read_lent(const uint8_t* name, int32_t page, uint8_t* buffer, uint8_t** image) override;
  void own(const uint8_t* image) override;
  void give_back(const uint8_t* image) override;
  int32_t write(const uint8_t* name, int32_t page, const uint8_t* buffer) override {
    return DBFWRPG(name, page, buffer);
  }
  void close(const uint8_t* name) override { DBFCLOS(name); }
  uint32_t pages(const uint8_t* name) override;
  std::function<void()> on_too_many;

  // A unit of work begins: from now on changes by other processes are
  // looked for once in each unit, before its first answer from the cache.
  void begin_unit() {
    per_unit_ = true;
    checked_ = false;
  }

  // Whether a read of page `page` under `name` would now be answered
  // from the cache (when nothing changed the file since).
  bool holds(const uint8_t* name, int32_t page) const;

  // The claims this process holds, by the files' identities (dev, ino).
  // A claim taken with its lock means that no other process changes the
  // file; claim() first takes in every change the watch has to tell, so
  // that what another process did before the claim is not lost.
  void claim(uint64_t dev, uint64_t ino, bool locked);
  void unclaim(uint64_t dev, uint64_t ino);
  bool claimed(const uint8_t* name) override;

  // What the cache did since the table was made: images answered, pages
  // read from the disk, pages taken into the cache.
  struct Counts {
    uint64_t hits = 0, misses = 0, admitted = 0, lent = 0;
  };
  const Counts& counts() const { return counts_; }

  static constexpr int ENTRIES = 32;
  static constexpr uint32_t CACHE_PAGES = 16384;  // 64 MB
  static constexpr uint32_t GHOST_SLOTS = 2 * CACHE_PAGES;

 private:
  struct Entry {
    uint8_t name[DOS_NAME_BYTES] = {};
    int fd = -1;
    uint64_t serial = 0;  // names this open's images in the cache; 0: none kept
    int wd = -1;          // its watch, -1: not watched (nothing kept)
    bool tried = false;   // the watch was tried since the open
    uint32_t reads = 0;   // pages read since the open, until the watch
    bool known = false;   // dev and ino hold the file's identity
    uint64_t dev = 0, ino = 0;
    bool mine = false;    // this process holds the file's claim
    bool alone = false;   // ... with its lock: no other process changes it
    bool sized = false;   // pages_held is what the file holds
    uint32_t pages_held = 0;
    std::vector<uint32_t> frames;  // by page: its image + 1 when kept (0: none)
  };
  struct Held {
    uint64_t dev = 0, ino = 0;
    bool locked = false;
  };
  // The images of a closed open while its watch stands.
  struct Parked {
    uint8_t name[DOS_NAME_BYTES] = {};
    uint64_t dev = 0, ino = 0;
    int wd = -1;
    uint64_t serial = 0;
    std::vector<uint32_t> frames;
  };
  // DBFFIND: the entry holding the name open, else a free one, else -1.
  int DBFFIND(const uint8_t* name) const;
  // DBFOPEN: opens the entry's file; its descriptor, or -1.
  int DBFOPEN(int entry, const uint8_t* name);
  void park(Entry& e);
  void take_up(Entry& e);
  void forget_parked(int wd);
  void unretire(int wd);
  // Drops every image of an entry's open.
  void drop(Entry& e) { e.serial = e.wd >= 0 ? next_serial_++ : 0; }
  void look_for_changes();
  static void on_change(void* table, int wd, FileWatch::Change what);
  uint32_t image_of(const Entry& e, int32_t page) const;
  bool cached(const Entry& e, int32_t page, uint8_t* buffer);
  int32_t fetch(const uint8_t* name, int32_t page, uint8_t* buffer, uint8_t** image);
  uint32_t frame_of(const uint8_t* image) const;
  void keep(Entry& e, int32_t page, const uint8_t* buffer);
  bool touched_before(const Entry& e, int32_t page);
  void mark_claim(Entry& e) const;
  // Whether no other process can have changed the entry's file.
  bool alone(const Entry& e) const { return e.alone && !watch_.forked(); }

  Entry entries_[ENTRIES];
  Resolver resolve_;
  FileWatch watch_;
  std::vector<int> retired_;  // watches of files closed since, oldest first
  std::vector<Parked> parked_;
  int own_write_ = -1;  // the watch whose changes are this table's write
  bool per_unit_ = false;
  bool checked_ = false;
  uint64_t next_serial_ = 1;
  // The cache: image i at images_[i * PAGE_BYTES], its key (serial x 65536
  // + page, 0: free) and its recent-use mark; an entry's frames find an
  // image of its open.
  struct Unmap {
    void operator()(uint8_t* images) const;
  };
  std::unique_ptr<uint8_t[], Unmap> images_;
  bool no_images_ = false;  // the images' memory could not be had
  std::vector<uint64_t> keys_;
  std::vector<uint8_t> used_;
  std::vector<uint8_t> lent_;  // how many pool slots read the image (never reused while any does)
  uint32_t hand_ = 0;
  // The pages met lately, one key (file identity and page) a slot: a page
  // met again while its key stands is taken into the cache.
  std::vector<uint64_t> ghosts_;
  std::vector<Held> claims_;
  Counts counts_;
};

// What the creation and the set-up need of a page store.
class PageStore {
 public:
  virtual ~PageStore() = default;
  // Makes page `page` of `file` current (FILSTS 0 and 4); the buffer, or
  // nullptr with *status set when the page cannot be had.
  virtual uint8_t* load(int16_t file, int32_t page, int32_t* status) = 0;
  // A free buffer for page `page` of `file` that is not read (its content
  // is what the buffer held), current and marked changed.
  virtual uint8_t* fresh(int16_t file, int32_t page, int32_t* status) = 0;
  // Marks the current page changed.
  virtual void mark_changed() = 0;
  // Appends a page to the current file (see LocalStore::PGNEW).
  virtual int32_t new_page(int32_t previous, int32_t owner, int32_t* page) = 0;
  virtual int32_t flush_all() = 0;
  virtual void close_all() = 0;
};

// What the walk, the instance updates and the index wrappers need of a
// page store besides: the pool directory the store keeps its pages in;
// writing page `page` of the current file (FILSTS 0) back now when it is
// held and changed; forgetting the buffer that holds page `page` of the
// current file.  The local store and the engine's store are both one.
// damaged() is told of a page a reader found damaged, before its status
// PAGE_DAMAGED goes back to the caller: the local store leaves the status
// to its caller; the engine's store reports the page and ends the run.
class RecordStore : public PageStore {
 public:
  virtual const Pool& pool() const = 0;
  virtual int32_t write_through(int32_t page) = 0;
  virtual void forget(int32_t page) = 0;
  virtual void damaged(int16_t file, int32_t page) { (void)file, (void)page; }
  // Marks the buffer of pool slot `slot` changed; or repaired only (see
  // IndexPages::mark_repaired), which a store may write later than a
  // change.
  virtual void mark_slot_changed(int slot) { pool().set_changed(slot, true); }
  virtual void mark_slot_repaired(int slot) { mark_slot_changed(slot); }
  // The whole pages file `file` holds on disk now, which another process
  // changing it may have made more than this one's file table knows of
  // (0 when it cannot be told).
  virtual uint32_t file_pages(int16_t file) { return 0; }
};

class LocalStore : public RecordStore, private PageIO {
 public:
  LocalStore(const Blocks& b, RawFiles& files) : b_(b), files_(files), pool_(b) {
    lending_.lender = &files_;
    pool_.set_lending(&lending_);
  }
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  const Pool& pool() const override { return pool_; }

  // PGFIND: makes page FILSTS 4 of file FILSTS 0 current; answers the
  // buffer position (4-byte words); page 0 gives a free buffer unread.
  int32_t PGFIND(int32_t* status = nullptr);
  // PGFLUSH: the current slot (mode FLUSH_CURRENT) or every changed slot
  // (any other mode); its two entries flush_all and flush_current.
  static constexpr int16_t FLUSH_ALL = 1, FLUSH_CURRENT = 2;
  int32_t PGFLUSH(int16_t mode);
  int32_t flush_all() override;
  int32_t flush_current();
  // PGREAD, PGWRITE: one page between a buffer and the file.
  int32_t PGREAD(int16_t file, int32_t page, uint8_t* buffer);
  int32_t PGWRITE(int16_t file, int32_t page, uint8_t* buffer);
  // PGNEW: the current file's highest page grows by one and names the new
  // page; a previous page (0: none) is chained to it and gives it its owner
  // and cipher mark; the new page is formatted and marked changed; the
  // owner's directory entry on page 1 gets it as its last page and one
  // more page in its count; the page current before the call is current
  // again.  new_page is its entry for the record and index code.
  int32_t PGNEW(int32_t* page, int32_t previous, int32_t owner);
  int32_t new_page(int32_t previous, int32_t owner, int32_t* page) override;
  // PGLOAD: makes page `page` of the current file current unless it is.
  int32_t PGLOAD(int32_t page);
  // PGBUF, PGBUFW (marks the slot changed), PGPIN.
  uint8_t* PGBUF() const;
  uint8_t* PGBUFW();
  void PGPIN() const;
  // FILCLOS: closes file `file`'s DOS handle and clears its direction
  // word; its next transfer opens it again.
  void FILCLOS(int16_t file);
  // Ends a pin: the current slot's age becomes that of a page just chosen.
  void unpin() const;
  // Forgets the slot that holds page `page` of the current file.
  void forget(int32_t page) override;
  // Writes page `page` of the current file back now when it is in the
  // pool and changed (the write-through after an index split).
  int32_t write_through(int32_t page) override;
  uint32_t file_pages(int16_t file) override;

  uint8_t* load(int16_t file, int32_t page, int32_t* status) override;
  uint8_t* fresh(int16_t file, int32_t page, int32_t* status) override;
  void mark_changed() override;
  void close_all() override;
  void mark_slot_changed(int slot) override;
  void mark_slot_repaired(int slot) override;

  // Repairs.  A slot changed by repairs alone is not written when it
  // leaves the pool: its image waits, beside the pool, for the next
  // flush_all, which writes the waiting pages first (highest owner and page
  // first, as the pool's own) and then the pool's.  A page that waits is
  // read from there, not from the disk.  Only a file this process has
  // claimed takes repairs to the disk: another's file may be changing
  // under a reader, so a reader's repairs stay in its pool and go with the
  // slot.  At most DEFERRED_PAGES wait; one more writes them all first.
  static constexpr size_t DEFERRED_PAGES = 256;
  size_t deferred_pages() const { return deferred_.size(); }
  // Forgets every repair that waits (the caller forgets the pool's slots).
  void drop_deferred();

 private:
  int32_t read(int slot, int16_t file, int32_t page, uint8_t* buffer) override;
  WriteOutcome write(int slot, int16_t file, int32_t page, uint8_t* buffer) override;
  void flushed(std::span<const int>) override {}
  bool valid_file(int16_t f) const;
  const uint8_t* dos_name(int16_t f) const;
  int32_t read_in(int16_t f, int32_t n, uint8_t* buffer, uint8_t** lent);

  bool write_deferred();

  const Blocks& b_;
  RawFiles& files_;
  Lending lending_;
  Pool pool_;
  int32_t write_status_ = 0;
  // Slots changed by repairs alone, and the images of such slots that
  // left the pool, by file and page.
  bool repaired_[bins::MAX_BUFFERS + 1] = {};
  std::map<std::pair<int16_t, int32_t>, std::vector<uint8_t>> deferred_;
  bool finding_ = false;  // a write now is the victim's of a pool search
};

// A page store (the local one or the engine's) as the index code's page
// store for the indexes of one file: every call makes that file current
// first.  A new index page is
// owned by FILSTS byte 12 (the index's link-table entry, whose directory
// entry PGNEW then updates); a pinned page keeps the pinned age until it
// is unpinned; the pages a split changed are written back at once when the
// file's code word is not blank.
class LocalIndexPages : public IndexPages {
 public:
  LocalIndexPages(const Blocks& b, RecordStore& store, int16_t file) : b_(b), store_(store), file_(file) {}
  int32_t highest_page() override;
  uint8_t* load(int32_t page, int32_t* status) override;
  void mark_changed(int32_t page) override;
  void mark_repaired(int32_t page) override;
  uint8_t* repairable(int32_t page, uint8_t* bytes) override;
  bool repairs(int32_t page) override;
  void pin(int32_t page) override;
  void unpin(int32_t page) override;
  int32_t append(int32_t previous, int32_t owner, int32_t* page) override;
  int32_t renew(int32_t page, int32_t previous, int32_t owner) override;
  void forget(int32_t page) override;
  bool write_through() override;
  int32_t write_back(int32_t page) override;
  int32_t owner() override;

 private:
  int slot_of(int32_t page) const;
  const Blocks& b_;
  RecordStore& store_;
  int16_t file_;
};

// FILREG: the FILCTL entry of the file named `name` (8 characters), made
// from entry `model` when the table has none: the model's name-type-mode
// name with `name` over its first 8 characters, a blank code word, writes
// allowed, bytes 46-53 and the direction cleared.  Its registration word
// is set when the code word is blank (and writes are not refused), its
// highest page is 1 when the code word is not blank or `exists` finds the
// DOS file.  FILSTS 0 names the entry; *file too.  TABLE_FULL when all 50
// entries are in use.
inline constexpr int32_t TABLE_FULL = 788;
int32_t FILREG(const Blocks& b, const uint8_t* name, int model,
               const std::function<bool(const uint8_t* name_type_mode)>& exists, int* file);

}  // namespace qn::dbfile
