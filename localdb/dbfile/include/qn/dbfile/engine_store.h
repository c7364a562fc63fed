// The command engine's side of the page store: every page goes through
// the engine's own page cache (FINDBK, CLOSBK, CLOTST and BASBK of
// QNCORE, which the caller binds by name and hands in), so that the record
// layer, the set-up from page 1, the creation of a file and every direct
// FINDBK call of the engine share one cache over BINS and BINS2.
//
// A page is made current as FINDBK expects: FILSTS 0 the file, FILSTS 4
// (16-bit) the page; the buffer is BINS2 at the position FINDBK answers
// (4-byte words).  FINDBK's read status is FILSTS 20.  A fresh page is a
// free buffer (page 0 to FINDBK) then held under its number and marked
// changed in the pool directory; a new page is appended to the current
// file as the local store appends it (highest page + 1, chained from the
// previous page, the owner's directory entry on page 1 updated).
#pragma once
#include <cstdint>

#include "qn/dbfile/blocks.h"
#include "qn/dbfile/pool.h"
#include "qn/dbfile/store.h"

namespace qn::dbfile {

struct EngineCache {
  int32_t (*findbk)() = nullptr;
  void (*closbk)() = nullptr;
  void (*clotst)() = nullptr;
  void (*basbk)(const int16_t* file, const int32_t* page) = nullptr;
  // DAMGBK: reports a damaged page and ends the engine (optional).
  void (*damgbk)(const int16_t* file, const int32_t* page) = nullptr;
  // The whole pages a file-table entry's file holds on disk now (may be
  // left unbound: 0 then).
  uint32_t (*file_pages)(int16_t file) = nullptr;
  bool bound() const { return findbk && closbk && clotst && basbk; }
};

class EngineStore : public RecordStore {
 public:
  // `b` holds the engine's blocks (BINS, BINS2, FILSTS, FILCTL, ENVIR,
  // LINKT at least); `cache` must be bound.
  EngineStore(const Blocks& b, const EngineCache& cache) : b_(b), cache_(cache), pool_(b) {}

  uint8_t* load(int16_t file, int32_t page, int32_t* status) override;
  uint8_t* fresh(int16_t file, int32_t page, int32_t* status) override;
  void mark_changed() override;
  int32_t new_page(int32_t previous, int32_t owner, int32_t* page) override;
  int32_t flush_all() override;
  // Writes every changed page back and closes the DOS files of the
  // described files.
  void close_all() override;
  const Pool& pool() const override { return pool_; }
  // One changed page goes back through CLOTST (the cache's write-back of
  // its current buffer); the buffer chosen before is chosen again.
  int32_t write_through(int32_t page) override;
  void forget(int32_t page) override;
  void damaged(int16_t file, int32_t page) override {
    if (cache_.damgbk) cache_.damgbk(&file, &page);
  }
  uint32_t file_pages(int16_t file) override {
    return cache_.file_pages && valid_file(file) ? cache_.file_pages(file) : 0;
  }

 private:
  bool valid_file(int16_t f) const;
  uint8_t* find(int16_t file, int32_t page, int32_t* status);

  const Blocks& b_;
  EngineCache cache_;
  Pool pool_;
};

}  // namespace qn::dbfile
