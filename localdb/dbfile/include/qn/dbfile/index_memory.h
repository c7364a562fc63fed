// An index page store held in memory: a file of pages in a vector and a
// small pool of page buffers in front of it that evicts the unpinned slot
// whose page was read first (a page in use is not kept by being used: only
// a pin keeps it).  Tests and fuzz targets run the
// B-tree (qn/dbfile/btree.h) over it.  A buffer that leaves the pool is
// filled with EVICTED_FILL, so bytes used after their page was evicted
// show at once.
#pragma once
#include <cstdint>
#include <vector>

#include "qn/dbfile/btree.h"
#include "qn/dbfile/page.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

class MemoryIndexPages : public IndexPages {
 public:
  // Statuses: a page outside the file or no buffer free (every slot
  // pinned); a page the file cannot take (beyond its page limit).
  static constexpr int32_t READ_FAILED = msgno::PAGE_READ_ERROR;
  static constexpr int32_t WRITE_FAILED = msgno::PAGE_WRITE_ERROR;
  static constexpr uint8_t EVICTED_FILL = 0xEE;

  explicit MemoryIndexPages(int slots = 9, int32_t owner = 1);

  int32_t highest_page() override { return int32_t(disk_.size() / PAGE_BYTES); }
  uint8_t* load(int32_t page, int32_t* status) override;
  void mark_changed(int32_t page) override;
  void pin(int32_t page) override;
  void unpin(int32_t page) override;
  int32_t append(int32_t previous, int32_t owner, int32_t* page) override;
  int32_t renew(int32_t page, int32_t previous, int32_t owner) override;
  void forget(int32_t page) override;
  bool write_through() override { return write_through_; }
  int32_t write_back(int32_t page) override;
  int32_t owner() override { return owner_; }

  // Adds a page to the file as the page layer formats a new one (bytes
  // 0-3999 unformatted), without chaining; its number.
  int32_t add_page(uint8_t owner = 1);
  // Writes every changed slot back to the file.
  void flush();
  // Drops every slot (changed ones are written first): the next load of
  // any page reads the file.
  void drop_all();
  // The file's copy of a page (flush first to see the pool's changes); a
  // test may change it after drop_all.
  uint8_t* file_page(int32_t page);

  void set_write_through(bool on) { write_through_ = on; }
  // Appends beyond this many pages fail with WRITE_FAILED.
  void set_page_limit(int32_t pages) { page_limit_ = pages; }

  // What happened so far.
  int reads() const { return reads_; }
  int writes() const { return writes_; }
  int evictions() const { return evictions_; }
  int most_pinned() const { return most_pinned_; }

 private:
  struct Slot {
    int32_t page = 0;
    bool changed = false;
    int pins = 0;
    uint64_t loaded = 0;
    std::vector<uint8_t> bytes;
  };
  Slot* holding(int32_t page);
  // A slot for a page that is not in the pool: a free one or the least
  // recently used unpinned one, written back when changed.
  Slot* victim();
  void write(Slot& s);
  void evict(Slot& s);
  int32_t chain(int32_t previous, int32_t* owner, bool* mark);
  void format(Slot& s, int32_t page, int32_t owner, bool mark);

  std::vector<uint8_t> disk_;
  std::vector<Slot> slots_;
  int32_t owner_;
  bool write_through_ = false;
  int32_t page_limit_ = int32_t(LAST_PAGE);
  uint64_t clock_ = 0;
  int reads_ = 0, writes_ = 0, evictions_ = 0, most_pinned_ = 0;
};

}  // namespace qn::dbfile
