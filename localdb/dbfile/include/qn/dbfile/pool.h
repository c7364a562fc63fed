// The page pool core: the buffers of BINS2 and their directory in BINS,
// shared by the command engine's page cache (FINDBK, CLOSBX) and the local
// database engine's pool (qn/dbfile/store.h).  Each side brings its own
// physical page I/O and its own write-back order; everything else (search,
// ageing, victim choice, pinning, the changed map, forgetting a slot, the
// ordered write-back with its stamps) is done here, on the caller's blocks.
//
// The directory (BINS, qn/blocks/bins.h), slot i from 1:
//
//   20 + 4i   page held (0: none)        280  changed map, bit i (bit 1 =
//   294 + 2i  age                             high bit of byte 280)
//   422 + 2i  file number                590 + 2i owner word (i <= 64)
//
// Slot i's buffer is the 4096 bytes of BINS2 at ((i-1) x stride + base) x 4.
// FILSTS byte 16 (32-bit) names the chosen slot, byte 24 (16-bit) its
// buffer position in 4-byte words.
//
// Ageing: every search lowers each positive age by one; the chosen slot
// gets AGE_CHOSEN, a pinned one AGE_PINNED (and every other slot above
// AGE_CHOSEN drops by 16), so pinned pages outlive ordinary ones.  The
// victim is the first slot of the lowest age, tested before that slot's
// own ageing.
//
// A slot may read its page from an image that its side keeps elsewhere
// (the local file table's read cache, a Lender) instead of its buffer in
// BINS2: the image is lent, not copied.  buffer() then answers the image,
// whose place stays the page's for as long as the slot holds it; FILSTS
// byte 24 still names the slot's buffer, which nothing reads meanwhile.
// Before the page is changed or stamped the image becomes the slot's own
// (the lender answers no read from it any more), so that a change made
// through any pointer to the page is the slot's and reaches the disk at
// its write-back; when the slot lets the page go the image goes back.
#pragma once
#include <cstdint>
#include <span>

#include "qn/blocks/bins.h"
#include "qn/blocks/filsts.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/page.h"

namespace qn::dbfile {

inline constexpr int16_t AGE_CHOSEN = 32719;
inline constexpr int16_t AGE_PINNED = 32767;

// Where the buffers lie: slots in use, first buffer and stride in 4-byte
// words.  Never more slots than BINS2 holds or the directory names (64).
struct PoolLayout {
  int slots = 0;
  int32_t base = 0;
  int32_t stride = 1024;
};

// How the changed slots are ordered for write-back.
enum class FlushOrder {
  FilePageAscending,    // by file, then page, lowest first
  FilePageDescending,   // by file, then page, highest first: page 1 last
  OwnerPageDescending,  // by owner byte (page byte 3978), then page, highest first
};

enum class WriteOutcome {
  Written,    // on disk: the changed bit is cleared
  Discarded,  // not written and not to be written (the caller reports it)
  Failed,     // not written: the slot stays changed and the write-back stops
};

// A side's physical page I/O.  Statuses: 0 done, anything else failed.
class PageIO {
 public:
  virtual ~PageIO() = default;
  // Reads page `page` of `file` into the buffer of `slot` (FILSTS byte 16
  // already names the slot).
  virtual int32_t read(int slot, int16_t file, int32_t page, uint8_t* buffer) = 0;
  // Writes the stamped buffer of `slot` (FILSTS byte 16 names it).
  virtual WriteOutcome write(int slot, int16_t file, int32_t page, uint8_t* buffer) = 0;
  // Called at the end of every write-back with the slots whose pages were
  // discarded, in the order they came (the side reports them its way).
  virtual void flushed(std::span<const int> discarded) { (void)discarded; }
};

// A side that lends a pool the images it keeps of pages.
class Lender {
 public:
  virtual ~Lender() = default;
  // The image is the borrower's alone from now on: it is changed there
  // and never answered again for its page.
  virtual void own(const uint8_t* image) = 0;
  // The borrower is done with the image.
  virtual void give_back(const uint8_t* image) = 0;
};

// What a pool borrows from its lender: the image each slot reads (none:
// its buffer), and whether the slot owns it.  Kept by the side that lends,
// beside the directory (native pointers of this process: no laid-out area
// holds them).
struct Lending {
  Lender* lender = nullptr;
  uint8_t* image[bins::MAX_BUFFERS + 1] = {};
  bool owned[bins::MAX_BUFFERS + 1] = {};
};

class Pool {
 public:
  // The layout: slot count at BINS 4 (16-bit), base at BINS 8 (16-bit),
  // stride at BINS 20 (16-bit), bounded to what BINS2 and the directory
  // hold (a stride below 1024 words is taken as 1024).
  explicit Pool(const Blocks& b);

  const PoolLayout& layout() const { return layout_; }
  int32_t position(int slot) const { return layout_.base + (slot - 1) * layout_.stride; }
  // Inline, like the directory reads below: a walk asks for them at every
  // instance.
  // A slot whose page is lent answers the lent image.
  uint8_t* buffer(int slot) const {
    if (lending_ != nullptr && slot >= 1 && slot <= int(bins::MAX_BUFFERS) && lending_->image[slot] != nullptr)
      return lending_->image[slot];
    return b_.at(Blk::BINS2, 4 * uint32_t(position(slot)), PAGE_BYTES);
  }

  // Lending (see above): what the pool borrows, and the image slot `slot`
  // reads its page from (which the slot must have been given by the
  // lender since it was made to hold it).
  void set_lending(Lending* lending) { lending_ = lending; }
  void lend(int slot, uint8_t* image) const;
  // The slot's own buffer with a copy of the image it was lent, which
  // goes back unchanged; the buffer when nothing was lent.
  uint8_t* unlend(int slot) const;
  bool lent(int slot) const {
    return lending_ != nullptr && slot >= 1 && slot <= int(bins::MAX_BUFFERS) && lending_->image[slot] != nullptr;
  }

  int32_t page_of(int slot) const { return b_.get(bins::PAGE_NUMBER, slot); }
  int16_t file_of(int slot) const { return b_.get(bins::BUFFER_FILE, slot); }
  int16_t age_of(int slot) const;
  bool changed(int slot) const;
  void set_changed(int slot, bool on) const;
  void hold(int slot, int16_t file, int32_t page) const;

  // The slot chosen last (FILSTS byte 16), 0 when it names no slot.
  int chosen() const {
    const int16_t s = b_.get(filsts::CHOSEN_BUFFER);
    return s >= 1 && s <= layout_.slots ? s : 0;
  }
  void choose(int slot) const;

  // Makes page `page` of `file` current (page 0: a free buffer, nothing
  // read) and answers its slot.  A changed victim is written back first;
  // when that fails the victim keeps its page and is answered as it is.
  // When the read fails the slot is left holding no page and *status
  // holds the read's status (0 otherwise).
  int find(int16_t file, int32_t page, PageIO& io, FlushOrder order, int32_t* status) const;

  // Writes back every changed slot (current_only: the chosen slot, even
  // when its bit is clear), in the given order, each stamped first with
  // the 7 clock bytes ENVIR 101-107 and the run count STATCM 24.  Stops at
  // the first failure, whose status is answered by the I/O (the pages not
  // written stay changed).  FILSTS byte 16 is restored at the end.
  // False when a write failed.
  bool flush(bool current_only, PageIO& io, FlushOrder order) const;

  // Pins the chosen slot: age AGE_PINNED, every other age above
  // AGE_CHOSEN lowered by 16.
  void pin(int slot) const;
  // Forgets a slot: it holds no page any more (its changed bit cleared).
  void forget(int slot) const;
  // The slot that holds page `page` of `file`, 0 when none (no ageing).
  int holding(int16_t file, int32_t page) const;

 private:
  // Entries 1 to `slots` of a directory table, checked once.
  template <Blk B, typename T>
  uint8_t* table_at(const Table<B, T>& t, int slots) const;

  // The image of a lent slot becomes its own before it is written to.
  void own(int slot) const;
  // A lent slot lets its image go (the slot now reads its buffer).
  void give_back(int slot) const;

  const Blocks& b_;
  PoolLayout layout_;
  Lending* lending_ = nullptr;  // none: the pool reads its buffers only
};

}  // namespace qn::dbfile
