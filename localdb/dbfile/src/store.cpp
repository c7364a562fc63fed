// The local database engine's page store (qn/dbfile/store.h).
#include "qn/dbfile/store.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "qn/blocks/bins.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/page_format.h"
#include "qn/dbfile/pagefile.h"

namespace qn::dbfile {

// ---------------------------------------------------------------------------
// The DOS file table.

namespace {
// Pages an open reads before its file is watched and its pages kept.
constexpr uint32_t kReadsBeforeWatch = 64;
// Watches of closed files kept for their next open.
constexpr size_t kRetiredWatches = 8;
// How often a page that looks damaged is read before it counts as such,
// and the pause between two reads.
constexpr int kDamagedReadTries = 3;
constexpr int kDamagedReadPauseMs = 5;
}  // namespace

namespace {
constexpr size_t kImageBytes = size_t(DosFileTable::CACHE_PAGES) * PAGE_BYTES;

// The images a small file fills: in small pages of memory.
constexpr size_t kSmallPagedBytes = size_t(2048) * PAGE_BYTES;
static_assert(kImageBytes > kSmallPagedBytes);

// The images' memory: reserved whole and given pages by the system only
// as images are first written (the clock takes them in order while any is
// free), so a file costs the memory of the pages it fills.  Past the
// first 8 MB in large pages where the system has them: a look-up into a
// large file touches images all over the cache, and with small pages
// nearly every touch would miss the processor's cache of page tables.
uint8_t* map_images() {
  void* m = ::mmap(nullptr, kImageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  ::madvise(static_cast<uint8_t*>(m) + kSmallPagedBytes, kImageBytes - kSmallPagedBytes, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(m);
}
}  // namespace

void DosFileTable::Unmap::operator()(uint8_t* images) const { ::munmap(images, kImageBytes); }

DosFileTable::~DosFileTable() {
  for (Entry& e : entries_)
    if (e.fd >= 0) close_file(e.fd);
}

// DBFFIND: the entry that holds the name open, else the first free one,
// else -1.
int DosFileTable::DBFFIND(const uint8_t* name) const {
  for (int i = 0; i < ENTRIES; ++i)
    if (std::memcmp(entries_[i].name, name, DOS_NAME_BYTES) == 0 && entries_[i].fd >= 0) return i;
  for (int i = 0; i < ENTRIES; ++i)
    if (entries_[i].fd < 0) return i;
  return -1;
}

// DBFOPEN: the entry's file opened read-write (created when missing);
// its descriptor, -1 when it cannot be opened.
int DosFileTable::DBFOPEN(int entry, const uint8_t* name) {
  Entry& e = entries_[entry];
  if (e.fd >= 0) return e.fd;
  std::string path = resolve_ ? resolve_(name) : std::string();
  if (path.empty()) return -1;
  int fd = open_file(path, Access::ReadWrite);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    if (on_too_many) on_too_many();
    const uint8_t all[DOS_NAME_BYTES] = {'*'};
    DBFCLOS(all);
    fd = open_file(path, Access::ReadWrite);
  }
  if (fd < 0) return -1;
  e.fd = fd;
  e.serial = 0;
  e.wd = -1;
  e.tried = false;
  e.reads = 0;
  e.sized = false;
  struct stat st{};
  e.known = ::fstat(fd, &st) == 0;
  e.dev = e.known ? uint64_t(st.st_dev) : 0;
  e.ino = e.known ? uint64_t(st.st_ino) : 0;
  mark_claim(e);
  std::memcpy(e.name, name, DOS_NAME_BYTES);
  take_up(e);
  return fd;
}

void DosFileTable::mark_claim(Entry& e) const {
  e.mine = e.alone = false;
  if (!e.known) return;
  for (const Held& h : claims_)
    if (h.dev == e.dev && h.ino == e.ino) {
      e.mine = true;
      e.alone = h.locked;
    }
}

void DosFileTable::claim(uint64_t dev, uint64_t ino, bool locked) {
  // What the watch holds now happened before the claim: another
  // process's change, to be taken in before the file counts as this
  // process's alone.
  look_for_changes();
  unclaim(dev, ino);
  claims_.push_back(Held{dev, ino, locked});
  for (Entry& e : entries_)
    if (e.fd >= 0) mark_claim(e);
}

void DosFileTable::unclaim(uint64_t dev, uint64_t ino) {
  std::erase_if(claims_, [&](const Held& h) { return h.dev == dev && h.ino == ino; });
  for (Entry& e : entries_) {
    if (e.fd < 0 || !e.known || e.dev != dev || e.ino != ino) continue;
    // From now on another process may change the file: its size is
    // taken from the disk again, its images stand by the watch.
    e.sized = false;
    mark_claim(e);
  }
}

bool DosFileTable::claimed(const uint8_t* name) {
  const int i = DBFFIND(name);
  if (i < 0 || DBFOPEN(i, name) < 0) return false;
  return entries_[i].mine;
}

// A closed open's images wait for the file to be opened again while its
// watch stands (the watch follows the file, not the descriptor, so it saw
// every change made while the file was closed).
void DosFileTable::park(Entry& e) {
  if (e.wd < 0 || e.serial == 0 || !e.known) return;
  forget_parked(e.wd);
  Parked p;
  std::memcpy(p.name, e.name, DOS_NAME_BYTES);
  p.dev = e.dev;
  p.ino = e.ino;
  p.wd = e.wd;
  p.serial = e.serial;
  p.frames = std::move(e.frames);
  e.frames.clear();
  parked_.push_back(std::move(p));
}

// Takes up the images parked under the name of a newly opened entry when
// the descriptor is of the same file.  The changes made while it was
// closed are the watch's to tell, as any other: at the next look, which
// comes before the next answer from the cache unless this unit of work
// has looked already.
void DosFileTable::take_up(Entry& e) {
  auto named = [&e](const Parked& p) { return std::memcmp(p.name, e.name, DOS_NAME_BYTES) == 0; };
  if (watch_.forked() || std::none_of(parked_.begin(), parked_.end(), named)) return;
  struct stat st{};
  if (::fstat(e.fd, &st) != 0) return;
  const auto it = std::find_if(parked_.begin(), parked_.end(), [&](const Parked& p) {
    return named(p) && p.dev == uint64_t(st.st_dev) && p.ino == uint64_t(st.st_ino);
  });
  if (it == parked_.end()) return;
  Parked& p = *it;
  const int wd = p.wd;
  e.wd = wd;
  e.tried = true;
  e.known = true;
  e.dev = p.dev;
  e.ino = p.ino;
  e.serial = p.serial;
  e.frames = std::move(p.frames);
  parked_.erase(it);
  unretire(wd);
}

void DosFileTable::unretire(int wd) {
  for (size_t r = 0; r < retired_.size(); ++r)
    if (retired_[r] == wd) retired_.erase(retired_.begin() + long(r));
}

void DosFileTable::forget_parked(int wd) {
  for (size_t k = parked_.size(); k-- > 0;)
    if (wd < 0 || parked_[k].wd == wd) parked_.erase(parked_.begin() + long(k));
}

void DosFileTable::on_change(void* table, int wd, FileWatch::Change what) {
  auto* t = static_cast<DosFileTable*>(table);
  // This table's own write, seen right after it was made.
  if (wd >= 0 && wd == t->own_write_ && what == FileWatch::Change::Changed) return;
  t->forget_parked(wd);
  if (what == FileWatch::Change::Gone) {
    if (wd < 0) t->retired_.clear();
    t->unretire(wd);
  }
  for (Entry& e : t->entries_) {
    if (e.fd < 0 || e.wd < 0 || (wd >= 0 && e.wd != wd)) continue;
    // A file no other process changes: what the watch tells of it is this
    // table's own writes, each kept as written.
    if (what == FileWatch::Change::Changed && t->alone(e)) continue;
    t->drop(e);
    e.sized = false;
    if (what == FileWatch::Change::Gone) {
      // The watch has ended: nothing of this open is kept any more.
      e.wd = -1;
      e.serial = 0;
    }
  }
}

void DosFileTable::look_for_changes() { watch_.changes(&DosFileTable::on_change, this); }

// The image kept of page `page` of an entry's open, or CACHE_PAGES when
// none is.
uint32_t DosFileTable::image_of(const Entry& e, int32_t page) const {
  if (e.serial == 0 || page < 0 || size_t(page) >= e.frames.size()) return CACHE_PAGES;
  const uint32_t at = e.frames[size_t(page)];
  return at != 0 && keys_[at - 1] == e.serial * 65536 + uint64_t(uint32_t(page)) ? at - 1 : CACHE_PAGES;
}

bool DosFileTable::cached(const Entry& e, int32_t page, uint8_t* buffer) {
  const uint32_t at = image_of(e, page);
  if (at == CACHE_PAGES) return false;
  std::memcpy(buffer, images_.get() + size_t(at) * PAGE_BYTES, PAGE_BYTES);
  used_[at] = 1;
  return true;
}

// Whether the page was met lately (its key stands among the ghosts); the
// page's key takes its slot either way.  A key names the file by its
// identity, so it outlives the file's opens and the changes that drop its
// images.  The pages of one file lie in consecutive slots from a place of
// the file's own, so that no two of its pages less than GHOST_SLOTS apart
// share a slot (two that did, read by turns, would never come in).
bool DosFileTable::touched_before(const Entry& e, int32_t page) {
  if (ghosts_.empty()) ghosts_.assign(GHOST_SLOTS, 0);
  uint64_t file = e.known ? e.dev * 0x9E3779B97F4A7C15ULL ^ e.ino : e.serial;
  file *= 0xFF51AFD7ED558CCDULL;
  file ^= file >> 33;
  const uint64_t key = (file << 16 | uint64_t(uint16_t(page))) | 1ULL << 63;
  uint64_t& slot = ghosts_[size_t((file + uint64_t(uint32_t(page))) % GHOST_SLOTS)];
  const bool again = slot == key;
  slot = key;
  return again;
}

void DosFileTable::keep(Entry& e, int32_t page, const uint8_t* buffer) {
  if (page < 0) return;
  uint32_t at = e.serial == 0 || !images_ ? CACHE_PAGES : image_of(e, page);
  bool admitted = at != CACHE_PAGES;
  if (admitted && lent_[at] != 0) {
    // A pool slot reads that image as it was: it goes with the slot, and
    // the page takes another.
    keys_[at] = 0;
    at = CACHE_PAGES;
  }
  // A page the cache does not hold comes in at its second touch.
  if (!admitted && !touched_before(e, page)) return;
  if (e.serial == 0) return;
  if (!images_) {
    // Left uninitialised: the clock takes the images in order while any
    // is free, so the memory of a file smaller than the cache is never
    // touched beyond what the file's pages fill.
    if (no_images_) return;
    images_.reset(map_images());
    if (!images_) {
      no_images_ = true;  // no memory for it: nothing is kept, and it is not asked for again
      return;
    }
    keys_.assign(CACHE_PAGES, 0);
    used_.assign(CACHE_PAGES, 0);
    lent_.assign(CACHE_PAGES, 0);
  }
  if (at == CACHE_PAGES) {
    if (!admitted) ++counts_.admitted;
    // The clock: the first image not used since the hand last passed it
    // and not lent to the pool.  (An entry's index may still name an image
    // that has gone to another page, or one of an open whose images were
    // dropped: the key tells.)
    while (lent_[hand_] != 0 || (keys_[hand_] != 0 && used_[hand_])) {
      used_[hand_] = 0;
      hand_ = (hand_ + 1) % CACHE_PAGES;
    }
    at = hand_;
    hand_ = (hand_ + 1) % CACHE_PAGES;
    keys_[at] = e.serial * 65536 + uint64_t(uint32_t(page));
    if (e.frames.size() <= size_t(page)) e.frames.resize(size_t(page) + 1, 0);
    e.frames[size_t(page)] = at + 1;
  }
  std::memcpy(images_.get() + size_t(at) * PAGE_BYTES, buffer, PAGE_BYTES);
  used_[at] = 1;
}

uint32_t DosFileTable::frame_of(const uint8_t* image) const {
  if (!images_ || image < images_.get()) return CACHE_PAGES;
  const size_t at = size_t(image - images_.get()) / PAGE_BYTES;
  return at < CACHE_PAGES && images_.get() + at * PAGE_BYTES == image ? uint32_t(at) : CACHE_PAGES;
}

void DosFileTable::own(const uint8_t* image) {
  const uint32_t at = frame_of(image);
  if (at != CACHE_PAGES) keys_[at] = 0;
}

void DosFileTable::give_back(const uint8_t* image) {
  const uint32_t at = frame_of(image);
  if (at != CACHE_PAGES && lent_[at] != 0) --lent_[at];
}

bool DosFileTable::holds(const uint8_t* name, int32_t page) const {
  for (const Entry& e : entries_)
    if (e.fd >= 0 && std::memcmp(e.name, name, DOS_NAME_BYTES) == 0)
      return image_of(e, page) != CACHE_PAGES;
  return false;
}

// DBFRDPG: one whole page read through the table.
int32_t DosFileTable::DBFRDPG(const uint8_t* name, int32_t page, uint8_t* buffer) {
  return fetch(name, page, buffer, nullptr);
}

int32_t DosFileTable::read_lent(const uint8_t* name, int32_t page, uint8_t* buffer, uint8_t** image) {
  *image = nullptr;
  return fetch(name, page, buffer, image);
}

// A page read into the buffer, or with `image` lent from the cache when
// it keeps the page and the file is not this process's to change.
int32_t DosFileTable::fetch(const uint8_t* name, int32_t page, uint8_t* buffer, uint8_t** image) {
  int i = DBFFIND(name);
  if (i < 0) return 1;
  int fd = DBFOPEN(i, name);
  if (fd < 0) return 1;
  Entry& e = entries_[i];
  if (!e.tried && ++e.reads > kReadsBeforeWatch) {
    // Watched before the first page kept is read, so that no change
    // after that read goes unseen.  An open that reads only a few pages
    // before it is closed again (the change of direction after each
    // write) is not worth the watch.
    e.tried = true;
    e.wd = watch_.watch(fd, &e.dev, &e.ino);
    if (e.wd >= 0) unretire(e.wd);
    e.known = e.known || e.wd >= 0;
    e.serial = 0;
    e.sized = false;  // a change before the watch stood is not told
    drop(e);
  }
  if (e.serial != 0 && images_) {
    if (watch_.forked() || (!alone(e) && (!per_unit_ || !checked_))) {
      look_for_changes();
      checked_ = true;
    }
    if (image != nullptr && !e.mine) {
      const uint32_t at = image_of(e, page);
      if (at != CACHE_PAGES && lent_[at] < UINT8_MAX) {
        *image = images_.get() + size_t(at) * PAGE_BYTES;
        ++lent_[at];
        used_[at] = 1;
        ++counts_.hits;
        ++counts_.lent;
        return 0;
      }
    }
    if (cached(e, page, buffer)) {
      ++counts_.hits;
      return 0;
    }
  }
  ++counts_.misses;
  long got = read_page(fd, page, buffer);
  if (got < 0) return 1;
  // A file that ends inside the page, or before it, does not hold it.
  if (got < long(PAGE_BYTES)) return SHORT_READ;
  keep(e, page, buffer);
  return 0;
}

// DBFWRPG: one whole page written through the table.
int32_t DosFileTable::DBFWRPG(const uint8_t* name, int32_t page, const uint8_t* buffer) {
  int i = DBFFIND(name);
  if (i < 0) return 2;
  int fd = DBFOPEN(i, name);
  if (fd < 0) return 2;
  Entry& e = entries_[i];
  // With the file's images kept, what the watch reports before the write
  // is another's change and drops them; what it reports right after is
  // the write's own.
  // A file no other process changes needs no look: every change is this
  // table's.
  const bool keeping = e.serial != 0 && images_ && !watch_.forked();
  const bool looking = keeping && !alone(e);
  if (looking) look_for_changes();
  const long put = write_page(fd, page, buffer);
  bool kept = keeping && e.serial != 0 && put == long(PAGE_BYTES);
  if (kept && looking) {
    own_write_ = e.wd;
    look_for_changes();
    own_write_ = -1;
    kept = e.serial != 0;  // the watch may have ended meanwhile
  }
  if (put != long(PAGE_BYTES))
    e.sized = false;
  else if (e.sized)
    e.pages_held = std::max(e.pages_held, uint32_t(page));
  // What another name of the file keeps while it is closed goes too.
  if (e.wd >= 0) forget_parked(e.wd);
  // The file's images go under any other name of the same file; under
  // this one the page is kept as written (a write that failed part way
  // leaves the page unknown: nothing of the file is kept).
  for (Entry& o : entries_) {
    if (&o == &e || o.fd < 0 || o.wd < 0) continue;
    if (!e.known) {
      struct stat st{};
      if (::fstat(fd, &st) == 0) {
        e.dev = uint64_t(st.st_dev);
        e.ino = uint64_t(st.st_ino);
        e.known = true;
      }
    }
    if (!e.known || (o.dev == e.dev && o.ino == e.ino)) drop(o);
  }
  if (kept)
    keep(e, page, buffer);
  else
    drop(e);
  return put == long(PAGE_BYTES) ? 0 : 2;
}

uint32_t DosFileTable::pages(const uint8_t* name) {
  struct stat st{};
  for (Entry& e : entries_)
    if (e.fd >= 0 && std::memcmp(e.name, name, DOS_NAME_BYTES) == 0) {
      // The size taken last stands while no other process can have
      // changed the file, or while the watch tells of no change.
      const bool watched = e.wd >= 0 && !watch_.forked();
      if (watched && !alone(e) && (!per_unit_ || !checked_)) {
        look_for_changes();
        checked_ = true;
      }
      if (e.sized && (alone(e) || watched)) return e.pages_held;
      if (::fstat(e.fd, &st) != 0) return 0;
      e.pages_held = uint32_t(std::min<off_t>(st.st_size / PAGE_BYTES, 65535));
      e.sized = alone(e) || watched;
      return e.pages_held;
    }
  const std::string path = resolve_ ? resolve_(name) : std::string();
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return uint32_t(std::min<off_t>(st.st_size / PAGE_BYTES, 65535));
}

// DBFCLOS: closes the file of that name, or every file for a name that
// begins with "*".
void DosFileTable::DBFCLOS(const uint8_t* name) {
  bool all = name[0] == '*';
  for (Entry& e : entries_) {
    if (e.fd < 0) continue;
    if (!all && std::memcmp(e.name, name, DOS_NAME_BYTES) != 0) continue;
    close_file(e.fd);
    e.fd = -1;
    park(e);
    e.serial = 0;
    e.sized = false;
    e.mine = e.alone = false;
    if (e.wd >= 0) {
      // Two names of one file share a watch: it is retired with the last.
      // A retired watch stands until kRetiredWatches newer ones are
      // retired: ending a watch is slow, and the file is most often
      // opened again soon (the change of direction after a write), when
      // its watch is taken up again.
      bool shared = false;
      for (const Entry& o : entries_) shared = shared || (&o != &e && o.fd >= 0 && o.wd == e.wd);
      if (!shared) {
        retired_.push_back(e.wd);
        if (retired_.size() > kRetiredWatches) {
          forget_parked(retired_.front());
          watch_.unwatch(retired_.front());
          retired_.erase(retired_.begin());
        }
      }
    }
    e.wd = -1;
    e.tried = false;
    std::memset(e.name, ' ', DOS_NAME_BYTES);
    if (!all) break;
  }
}

// ---------------------------------------------------------------------------
// The pool.

bool LocalStore::valid_file(int16_t f) const {
  return f >= 1 && uint32_t(f) <= filctl::LOCAL_MAX_FILES &&
         uint64_t(filctl::entry_offset(f)) + filctl::ENTRY_BYTES <= b_.area(Blk::FILCTL).size;
}

const uint8_t* LocalStore::dos_name(int16_t f) const {
  return b_.ptr(filctl::name_type_mode(f)) ;
}

int32_t LocalStore::PGFIND(int32_t* status) {
  int16_t file = int16_t(b_.get(filsts::CURRENT_FILE));
  int32_t page = b_.get(filsts::CURRENT_PAGE_32);
  int32_t rc = 0;
  write_status_ = 0;
  finding_ = true;
  int slot = pool_.find(file, page, *this, FlushOrder::OwnerPageDescending, &rc);
  finding_ = false;
  if (rc == 0 && write_status_ != 0) rc = write_status_;  // the victim could not be written
  if (status) *status = rc;
  (void)slot;
  return b_.get(filsts::BUFFER_POSITION);
}

uint32_t LocalStore::file_pages(int16_t file) {
  return valid_file(file) ? files_.pages(dos_name(file)) : 0;
}

// PGFLUSH: mode FLUSH_CURRENT writes the current slot back, any other
// mode every changed slot (the repairs that wait first).
int32_t LocalStore::PGFLUSH(int16_t mode) {
  write_status_ = 0;
  if (mode == FLUSH_CURRENT) {
    pool_.flush(true, *this, FlushOrder::OwnerPageDescending);
    return write_status_;
  }
  if (!write_deferred()) return write_status_;
  pool_.flush(false, *this, FlushOrder::OwnerPageDescending);
  return write_status_;
}

int32_t LocalStore::flush_all() { return PGFLUSH(FLUSH_ALL); }

// Writes the repaired pages that wait, highest owner first and, within an
// owner, highest page first; false (write_status_ set) when one fails,
// which waits on with those not written.
bool LocalStore::write_deferred() {
  if (deferred_.empty()) return true;
  std::vector<decltype(deferred_)::iterator> order;
  order.reserve(deferred_.size());
  for (auto it = deferred_.begin(); it != deferred_.end(); ++it) order.push_back(it);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& c) {
    const uint8_t oa = OWNER.get(a->second.data()), oc = OWNER.get(c->second.data());
    if (oa != oc) return oa > oc;
    return a->first.second > c->first.second;
  });
  for (const auto& it : order) {
    const int32_t rc = PGWRITE(it->first.first, it->first.second, it->second.data());
    // A file whose writes are refused takes no repair: it was never needed.
    if (rc != 0 && rc != WRITES_REFUSED) {
      write_status_ = rc;
      return false;
    }
    deferred_.erase(it);
  }
  return true;
}

void LocalStore::drop_deferred() {
  deferred_.clear();
  std::fill(std::begin(repaired_), std::end(repaired_), false);
}

void LocalStore::mark_slot_changed(int slot) {
  if (slot < 1 || slot > int(bins::MAX_BUFFERS)) return;
  pool_.set_changed(slot, true);
  repaired_[slot] = false;
}

void LocalStore::mark_slot_repaired(int slot) {
  if (slot < 1 || slot > int(bins::MAX_BUFFERS) || pool_.changed(slot)) return;
  pool_.set_changed(slot, true);
  repaired_[slot] = true;
}

int32_t LocalStore::flush_current() { return PGFLUSH(FLUSH_CURRENT); }

int32_t LocalStore::read(int slot, int16_t file, int32_t page, uint8_t* buffer) {
  const bool in_range = slot >= 1 && slot <= int(bins::MAX_BUFFERS);
  if (in_range) repaired_[slot] = false;
  if (!deferred_.empty()) {
    // A repaired page that waits is newer than the disk's: it comes back
    // into the pool still waiting to be written.
    const auto it = deferred_.find({file, page});
    if (it != deferred_.end()) {
      std::memcpy(buffer, it->second.data(), PAGE_BYTES);
      deferred_.erase(it);
      b_.put(filsts::TRANSFER_STATUS, 0);
      if (file != 1 && in_range) b_.put(bins::PAGE_OWNER_WORD, slot, int16_t(OWNER.get(buffer)));
      if (in_range) {
        pool_.set_changed(slot, true);
        repaired_[slot] = true;
      }
      return 0;
    }
  }
  uint8_t* image = nullptr;
  const int32_t rc = read_in(file, page, buffer, in_range ? &image : nullptr);
  if (image != nullptr) pool_.lend(slot, image);
  return rc;
}

WriteOutcome LocalStore::write(int slot, int16_t file, int32_t page, uint8_t* buffer) {
  if (slot >= 1 && slot <= int(bins::MAX_BUFFERS) && repaired_[slot]) {
    repaired_[slot] = false;
    // Nothing but a repair: a reader's is not written (its slot is let go
    // as if it were); a writer's waits for the next flush_all when the
    // page leaves the pool.
    if (!valid_file(file) || !files_.claimed(dos_name(file))) return WriteOutcome::Written;
    if (finding_) {
      if (deferred_.size() >= DEFERRED_PAGES && !write_deferred()) return WriteOutcome::Failed;
      deferred_[{file, page}].assign(buffer, buffer + PAGE_BYTES);
      return WriteOutcome::Written;
    }
  }
  int32_t rc = PGWRITE(file, page, buffer);
  if (rc == 0) return WriteOutcome::Written;
  write_status_ = rc;
  return WriteOutcome::Failed;
}

int32_t LocalStore::PGREAD(int16_t f, int32_t n, uint8_t* buffer) { return read_in(f, n, buffer, nullptr); }

// PGREAD into the buffer, or, with `lent`, from an image the file table
// lends (*lent; the buffer is not touched) when it keeps the page as the
// pool would hold it: not one to decipher.
int32_t LocalStore::read_in(int16_t f, int32_t n, uint8_t* buffer, uint8_t** lent) {
  if (lent) *lent = nullptr;
  if (!valid_page(n) || !valid_file(f)) {
    b_.put(filsts::TRANSFER_STATUS, 1);
    return READ_FAILED;
  }
  // The direction word follows the transfers; the file stays open
  // across a change of direction.
  // A page that looks damaged is read again before it is called so: a
  // program changing the file may have been writing it as it was read.
  // Damage that stays through the reads is real.
  int32_t rc = 0;
  uint8_t* image = nullptr;
  for (int attempt = 1;; ++attempt) {
    rc = lent != nullptr && attempt == 1 ? files_.read_lent(dos_name(f), n, buffer, &image)
                                         : files_.read(dos_name(f), n, buffer);
    const uint8_t* got = image != nullptr ? image : buffer;
    const bool looks_damaged = rc == RawFiles::SHORT_READ || (rc == 0 && !in_place(got, n));
    if (!looks_damaged || attempt == kDamagedReadTries) break;
    if (image != nullptr) {
      files_.give_back(image);
      image = nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kDamagedReadPauseMs));
  }
  const bool decipher = rc == 0 && f != 1 && enciphered(image != nullptr ? image : buffer) && [&] {
    const uint8_t* code = b_.ptr(filctl::code_word(f));
    bool all_zero = true;
    for (int i = 0; i < 8; ++i) all_zero = all_zero && code[i] == 0;
    return all_zero || (code[0] == ' ' && code[1] == ' ');
  }();
  if (image != nullptr && decipher) {
    // The pool keeps the page plain: a copy of its own.
    std::memcpy(buffer, image, PAGE_BYTES);
    files_.give_back(image);
    image = nullptr;
  }
  const uint8_t* page = image != nullptr ? image : buffer;
  b_.put(filsts::TRANSFER_STATUS, rc == 0 ? 0 : 1);
  uint8_t owner = OWNER.get(page);
  if (owner == 0) owner = uint8_t(b_.get(filsts::OWNER_TO_RECORD));
  int slot = b_.get(filsts::CHOSEN_BUFFER);
  if (f != 1 && slot >= 1 && slot <= int(bins::MAX_BUFFERS))
    b_.put(bins::PAGE_OWNER_WORD, slot, int16_t(owner));
  const auto& counter = f == 1 ? statcm::FILE1_IO : statcm::OTHER_FILES_IO;
  b_.put(counter, b_.get(counter) + 1);
  auto refuse = [&](int32_t status) {
    if (image != nullptr) files_.give_back(image);
    return status;
  };
  if (rc == RawFiles::SHORT_READ) return refuse(PAGE_DAMAGED);
  if (rc != 0) return refuse(READ_FAILED);
  b_.put(filctl::DIRECTION, f, 1);
  if (!in_place(page, n)) {
    b_.put(filsts::TRANSFER_STATUS, 1);
    return refuse(PAGE_DAMAGED);
  }
  if (decipher) cipher_page(b_.get(passcm::PAGE_KEY), buffer);
  if (lent) *lent = image;
  return 0;
}

int32_t LocalStore::PGWRITE(int16_t f, int32_t n, uint8_t* buffer) {
  if (!valid_page(n) || !valid_file(f)) {
    b_.put(filsts::TRANSFER_STATUS, 2);
    return WRITE_FAILED;
  }
  if (b_.get(filctl::WRITES_REFUSED, f) == 1) return WRITES_REFUSED;
  int32_t rc;
  if (enciphered(buffer) && f != 1) {
    // Enciphered on the way to the disk only: the pool keeps the page plain.
    uint32_t key = b_.get(passcm::PAGE_KEY);
    cipher_page(key, buffer);
    rc = files_.write(dos_name(f), n, buffer);
    cipher_page(key, buffer);
  } else {
    rc = files_.write(dos_name(f), n, buffer);
  }
  b_.put(filsts::TRANSFER_STATUS, rc);
  const auto& counter = f == 1 ? statcm::FILE1_IO : statcm::OTHER_FILES_IO;
  b_.put(counter, b_.get(counter) + 1);
  if (rc != 0) return WRITE_FAILED;
  b_.put(filctl::DIRECTION, f, 2);
  return 0;
}

uint8_t* LocalStore::load(int16_t file, int32_t page, int32_t* status) {
  b_.put(filsts::CURRENT_FILE, file);
  b_.put(filsts::CURRENT_PAGE_32, page);
  int32_t rc = 0;
  PGFIND(&rc);
  if (status) *status = rc;
  if (rc != 0) return nullptr;
  return PGBUF();
}

uint8_t* LocalStore::fresh(int16_t file, int32_t page, int32_t* status) {
  b_.put(filsts::CURRENT_FILE, file);
  b_.put(filsts::CURRENT_PAGE_32, 0);
  int32_t rc = 0;
  PGFIND(&rc);
  if (status) *status = rc;
  if (rc != 0) return nullptr;
  int slot = pool_.chosen();
  pool_.hold(slot, file, page);
  mark_slot_changed(slot);
  // The page is made afresh: a repair of its earlier self must never be
  // written over it.
  if (!deferred_.empty()) deferred_.erase({file, page});
  b_.put(filsts::CURRENT_PAGE_32, page);
  return PGBUF();
}

int32_t LocalStore::PGLOAD(int32_t page) {
  int slot = pool_.chosen();
  int16_t file = int16_t(b_.get(filsts::CURRENT_FILE));
  if (b_.get(filsts::CURRENT_PAGE_32) == page && slot != 0 && pool_.page_of(slot) == page &&
      pool_.file_of(slot) == file)
    return 0;
  b_.put(filsts::CURRENT_PAGE_32, page);
  int32_t rc = 0;
  PGFIND(&rc);
  return rc;
}

uint8_t* LocalStore::PGBUF() const {
  int slot = pool_.chosen();
  return slot == 0 ? nullptr : pool_.buffer(slot);
}

uint8_t* LocalStore::PGBUFW() {
  int slot = pool_.chosen();
  if (slot == 0) return nullptr;
  mark_slot_changed(slot);
  return pool_.buffer(slot);
}

void LocalStore::mark_changed() { PGBUFW(); }

void LocalStore::PGPIN() const {
  int slot = pool_.chosen();
  if (slot != 0) pool_.pin(slot);
}

void LocalStore::unpin() const {
  int slot = pool_.chosen();
  if (slot != 0) b_.put(bins::BUFFER_AGE, slot, AGE_CHOSEN);
}

int32_t LocalStore::write_through(int32_t page) {
  int slot = pool_.holding(int16_t(b_.get(filsts::CURRENT_FILE)), page);
  if (slot == 0 || !pool_.changed(slot)) return 0;
  int current = b_.get(filsts::CHOSEN_BUFFER);
  pool_.choose(slot);
  int32_t rc = flush_current();
  pool_.choose(current);
  return rc;
}

void LocalStore::forget(int32_t page) {
  const int16_t file = int16_t(b_.get(filsts::CURRENT_FILE));
  int slot = pool_.holding(file, page);
  if (slot != 0) {
    pool_.forget(slot);
    if (slot <= int(bins::MAX_BUFFERS)) repaired_[slot] = false;
  }
  if (!deferred_.empty()) deferred_.erase({file, page});
}

void LocalStore::close_all() {
  const uint8_t all[DOS_NAME_BYTES] = {'*'};
  files_.close(all);
}

// FILCLOS: the file's DOS handle is closed and its direction word cleared;
// the next transfer opens it again.
void LocalStore::FILCLOS(int16_t file) {
  if (!valid_file(file)) return;
  files_.close(dos_name(file));
  b_.put(filctl::DIRECTION, file, 0);
}

int32_t LocalStore::new_page(int32_t previous, int32_t owner, int32_t* page) { return PGNEW(page, previous, owner); }

int32_t LocalStore::PGNEW(int32_t* page, int32_t previous, int32_t owner) {
  int16_t file = int16_t(b_.get(filsts::CURRENT_FILE));
  if (!valid_file(file)) return WRITE_FAILED;
  int32_t was_page = b_.get(filsts::CURRENT_PAGE_32);
  uint32_t n = uint32_t(b_.get(filctl::HIGHEST_PAGE, file)) + 1;
  if (!valid_page(n)) return WRITE_FAILED;  // the file holds 65535 pages already
  int32_t rc = 0;
  bool mark = false;
  if (previous != 0) {
    uint8_t* p = load(file, previous, &rc);
    if (p == nullptr) return rc;
    NEXT_PAGE.set(PGBUFW(), uint16_t(n));
    mark = enciphered(p);
    owner = OWNER.get(p);
  }
  b_.put(filctl::HIGHEST_PAGE, file, uint16_t(n));
  uint8_t* p = fresh(file, int32_t(n), &rc);
  if (p == nullptr) return rc;
  format_new(p, uint16_t(n), uint8_t(owner), mark, b_.ptr(envir::PAGE_STAMP));
  int slot = pool_.chosen();
  if (slot >= 1 && slot <= int(bins::MAX_BUFFERS))
    b_.put(bins::PAGE_OWNER_WORD, slot, int16_t(uint8_t(owner)));
  if (page) *page = int32_t(n);

  // The owner's directory entry on page 1: its last page and page count.
  uint8_t* d = load(file, 1, &rc);
  if (d == nullptr) return rc;
  if (owner >= 1 && uint32_t(owner) <= linkt::MAX_SEGMENTS) {
    int32_t link = b_.get(linkt::INDEX_ENTRY, uint32_t(owner));
    int32_t last = link != 0 ? 3974 - 2 * link : 3972 - 20 * owner;
    int32_t count = last + 14;
    if (last >= 0 && count + 2 <= int32_t(DATA_BYTES)) {
      PGBUFW();
      st<uint16_t>(d + last, uint16_t(n));
      st<uint16_t>(d + count, uint16_t(ld<uint16_t>(d + count) + 1));
    }
  }
  if (was_page != 0) load(file, was_page, &rc);
  return rc;
}

// ---------------------------------------------------------------------------
// The index code's page store.

int LocalIndexPages::slot_of(int32_t page) const { return store_.pool().holding(file_, page); }

int32_t LocalIndexPages::highest_page() {
  if (file_ < 1 || uint32_t(file_) > filctl::LOCAL_MAX_FILES) return 0;
  return b_.get(filctl::HIGHEST_PAGE, file_);
}

uint8_t* LocalIndexPages::load(int32_t page, int32_t* status) { return store_.load(file_, page, status); }

void LocalIndexPages::mark_changed(int32_t page) {
  int slot = slot_of(page);
  if (slot != 0) store_.mark_slot_changed(slot);
}

void LocalIndexPages::mark_repaired(int32_t page) {
  int slot = slot_of(page);
  if (slot != 0) store_.mark_slot_repaired(slot);
}

uint8_t* LocalIndexPages::repairable(int32_t page, uint8_t* bytes) {
  const int slot = slot_of(page);
  return slot != 0 && store_.pool().lent(slot) ? store_.pool().unlend(slot) : bytes;
}

bool LocalIndexPages::repairs(int32_t page) {
  // A lent page is a reader's (a file this process claims is never lent).
  const int slot = slot_of(page);
  return slot == 0 || !store_.pool().lent(slot);
}

void LocalIndexPages::pin(int32_t page) {
  int slot = slot_of(page);
  if (slot != 0) store_.pool().pin(slot);
}

void LocalIndexPages::unpin(int32_t page) {
  int slot = slot_of(page);
  if (slot != 0 && store_.pool().age_of(slot) > AGE_CHOSEN) b_.put(bins::BUFFER_AGE, slot, AGE_CHOSEN);
}

int32_t LocalIndexPages::append(int32_t previous, int32_t owner, int32_t* page) {
  b_.put(filsts::CURRENT_FILE, file_);
  int32_t rc = store_.new_page(previous, owner, page);
  if (rc != 0) return rc;
  store_.load(file_, *page, &rc);
  return rc;
}

int32_t LocalIndexPages::renew(int32_t page, int32_t previous, int32_t owner) {
  // The page is made again under its own number: the file's highest page
  // is set just below it for the call and restored afterwards.
  if (!valid_page(page) || page > highest_page()) return WRITE_FAILED;
  uint16_t highest = b_.get(filctl::HIGHEST_PAGE, file_);
  b_.put(filctl::HIGHEST_PAGE, file_, uint16_t(page - 1));
  int32_t made = 0;
  int32_t rc = append(previous, owner, &made);
  b_.put(filctl::HIGHEST_PAGE, file_, highest);
  return rc;
}

void LocalIndexPages::forget(int32_t page) {
  b_.put(filsts::CURRENT_FILE, file_);
  store_.forget(page);
}

bool LocalIndexPages::write_through() {
  if (file_ < 1 || uint32_t(file_) > filctl::LOCAL_MAX_FILES) return false;
  return !blank(b_.ptr(filctl::code_word(file_)), 8);
}

int32_t LocalIndexPages::write_back(int32_t page) {
  b_.put(filsts::CURRENT_FILE, file_);
  return store_.write_through(page);
}

int32_t LocalIndexPages::owner() { return b_.get(filsts::OWNER_TO_RECORD); }

// ---------------------------------------------------------------------------
// Registration of a file.

int32_t FILREG(const Blocks& b, const uint8_t* name, int model,
               const std::function<bool(const uint8_t* name_type_mode)>& exists, int* file) {
  int32_t count = b.get(filctl::FILES_IN_USE);
  int limit = int((b.area(Blk::FILCTL).size - filctl::ENTRY_BASE) / filctl::ENTRY_BYTES);
  if (limit > int(filctl::LOCAL_MAX_FILES)) limit = filctl::LOCAL_MAX_FILES;
  if (count < 0) count = 0;
  if (count > limit) count = limit;
  if (model < 1 || model > limit) return TABLE_FULL;
  int f = 0;
  for (int i = 1; i <= count && f == 0; ++i)
    if (std::memcmp(b.ptr(filctl::file_name(i)), name, 8) == 0) f = i;
  if (f == 0) {
    if (count >= limit) return TABLE_FULL;
    f = ++count;
    b.put(filctl::FILES_IN_USE, count);
    uint8_t entry[filctl::ENTRY_BYTES];
    std::memcpy(entry, b.at(Blk::FILCTL, filctl::entry_offset(model), filctl::ENTRY_BYTES), sizeof entry);
    std::memcpy(entry + filctl::FILE_NAME, name, 8);
    std::memcpy(entry + filctl::FILE_NAME_TYPE_MODE, name, 8);
    std::memset(entry + filctl::FILE_CODE_WORD, ' ', 8);
    st<int16_t>(entry + filctl::FILE_READ_ONLY, 0);
    std::memset(entry + filctl::FILE_SUFFIX, 0, 8);
    st<int16_t>(entry + filctl::FILE_OPEN_STATE, 0);
    std::memcpy(b.at(Blk::FILCTL, filctl::entry_offset(f), filctl::ENTRY_BYTES), entry, sizeof entry);
  }
  b.put(filsts::CURRENT_FILE, f);
  b.put(filctl::REGISTRATION, f, 0);
  b.put(filctl::HIGHEST_PAGE, f, 0);
  uint8_t* code = b.ptr(filctl::code_word(f));
  bool zero = true, blanks = true;
  for (int i = 0; i < 8; ++i) {
    zero = zero && code[i] == 0;
    blanks = blanks && code[i] == ' ';
  }
  if (zero || blanks) {
    std::memset(code, ' ', 8);
    b.put(filctl::REGISTRATION, f, 1);
  } else {
    b.put(filctl::HIGHEST_PAGE, f, 1);
  }
  if (b.get(filctl::WRITES_REFUSED, f) == 1) b.put(filctl::REGISTRATION, f, 0);
  if (exists && exists(b.ptr(filctl::name_type_mode(f)))) b.put(filctl::HIGHEST_PAGE, f, 1);
  if (file) *file = f;
  return 0;
}

}  // namespace qn::dbfile
