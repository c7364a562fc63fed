// The command engine's page store (qn/dbfile/engine_store.h).
#include "qn/dbfile/engine_store.h"

#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/linkt.h"
#include "qn/bytes.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/page_format.h"

namespace qn::dbfile {

// Gives the record layer pages of the engine's files through a shared buffer pool. A request
// passes through the shared status fields: find stores file and page there, calls the cache, then
// reads back the return code and the chosen slot. load skips that search when the chosen slot
// already holds the page, and fresh and new_page build on both. mark_changed acts on the chosen
// slot, so it must come after loading the page meant and before loading another.
bool EngineStore::valid_file(int16_t f) const {
  return f >= 1 && uint32_t(f) <= filctl::MAX_FILES &&
         uint64_t(filctl::entry_offset(uint32_t(f))) + filctl::ENTRY_BYTES <= b_.area(Blk::FILCTL).size;
}

uint8_t* EngineStore::find(int16_t file, int32_t page, int32_t* status) {
  // Page 0 is let through although it is no valid page: fresh uses it to get a buffer for a page
  // that is not in the file yet.
  if (!valid_file(file) || (page != 0 && !valid_page(page)) || !cache_.bound()) {
    if (status) *status = READ_FAILED;
    return nullptr;
  }
  b_.put(filsts::CURRENT_FILE, file);
  // The field is a signed 16-bit number. Page 40000 is stored as -25536, and reading it back
  // through uint16_t, as new_page does, gives 40000 again.
  b_.put(filsts::CURRENT_PAGE, int16_t(uint16_t(page)));
  b_.put(filsts::POOL_RETURN_CODE, 0);
  const int32_t position = cache_.findbk();
  const int32_t rc = b_.get(filsts::POOL_RETURN_CODE);
  const int slot = pool_.chosen();
  // A zero return code is not enough: the chosen slot must also hold the page asked for, or the
  // caller would change another page's bytes.
  if (rc != 0 || slot == 0 || (page != 0 && pool_.page_of(slot) != page)) {
    if (status) *status = rc != 0 ? rc : READ_FAILED;
    return nullptr;
  }
  if (status) *status = 0;
  try {
    // The position counts 4-byte words from the start of the block, hence the multiplication.
    return b_.at(Blk::BINS2, uint32_t(position) * 4, PAGE_BYTES);
  } catch (const BlockFault&) {
    if (status) *status = READ_FAILED;
    return nullptr;
  }
}

// A page that the cache's chosen slot holds already is answered from that
// slot without a search of the pool: the record layer asks for one page
// several times over in a row (the place of a new instance, its pointer
// words, the link to it).  The slot is the most recently used one either
// way, so the least-recently-used order of the others stays as it was.
uint8_t* EngineStore::load(int16_t file, int32_t page, int32_t* status) {
  const int held = pool_.chosen();
  if (held != 0 && page >= 1 && pool_.page_of(held) == page && pool_.file_of(held) == file && valid_file(file) &&
      valid_page(page) && cache_.bound()) {
    // findbk is not called on this path, so the shared fields for the current page, return code
    // and buffer position are set here.
    b_.put(filsts::CURRENT_FILE, file);
    b_.put(filsts::CURRENT_PAGE, int16_t(uint16_t(page)));
    b_.put(filsts::POOL_RETURN_CODE, 0);
    b_.put(filsts::BUFFER_POSITION, int16_t(pool_.position(held)));
    if (status) *status = 0;
    try {
      return pool_.buffer(held);
    } catch (const BlockFault&) {
      if (status) *status = READ_FAILED;
      return nullptr;
    }
  }
  return find(file, page, status);
}

uint8_t* EngineStore::fresh(int16_t file, int32_t page, int32_t* status) {
  uint8_t* p = find(file, 0, status);
  if (p == nullptr) return nullptr;
  const int slot = pool_.chosen();
  // The buffer is relabelled with the new page number and marked changed at once, since its
  // content has yet to reach the file.
  pool_.hold(slot, file, page);
  pool_.set_changed(slot, true);
  b_.put(filsts::CURRENT_PAGE, int16_t(uint16_t(page)));
  return p;
}

void EngineStore::mark_changed() {
  const int slot = pool_.chosen();
  if (slot != 0) pool_.set_changed(slot, true);
}

int32_t EngineStore::new_page(int32_t previous, int32_t owner, int32_t* page) {
  const int16_t file = b_.get(filsts::CURRENT_FILE_16);
  if (!valid_file(file)) return WRITE_FAILED;
  // Remembered because the loads below move the current page; the last step makes this one current
  // again.
  const int32_t was_page = uint16_t(b_.get(filsts::CURRENT_PAGE));
  const uint32_t n = uint32_t(b_.get(filctl::HIGHEST_PAGE, uint32_t(file))) + 1;
  if (!valid_page(n)) return WRITE_FAILED;  // the file holds every page it can
  int32_t rc = 0;
  bool mark = false;
  if (previous != 0) {
    uint8_t* p = load(file, previous, &rc);
    if (p == nullptr) return rc;
    // The old end of the chain gets its link first. The new page then inherits that page's owner
    // and encipher mark, whatever owner was passed in.
    NEXT_PAGE.set(p, uint16_t(n));
    mark_changed();
    mark = enciphered(p);
    owner = OWNER.get(p);
  }
  b_.put(filctl::HIGHEST_PAGE, uint32_t(file), uint16_t(n));
  uint8_t* p = fresh(file, int32_t(n), &rc);
  if (p == nullptr) return rc;
  format_new(p, uint16_t(n), uint8_t(owner), mark, b_.ptr(envir::PAGE_STAMP));
  const int slot = pool_.chosen();
  // The slot is checked because it indexes the table of owner words.
  if (slot >= 1 && slot <= int(bins::MAX_BUFFERS)) b_.put(bins::PAGE_OWNER_WORD, uint32_t(slot), int16_t(uint8_t(owner)));
  if (page) *page = int32_t(n);

  // The owner's directory entry on page 1: its last page and page count.
  uint8_t* d = load(file, 1, &rc);
  if (d == nullptr) return rc;
  if (owner >= 1 && uint32_t(owner) <= linkt::MAX_SEGMENTS) {
    const int32_t link = b_.get(linkt::INDEX_ENTRY, uint32_t(owner));
    // The place depends on whether the segment has an index entry. Owner 2 without one has its
    // last page at 3972 - 40 = 3932 and its count at 3946; with a link of 100 they are at 3774 and
    // 3788.
    const int32_t last = link != 0 ? 3974 - 2 * link : 3972 - 20 * owner;
    const int32_t count = last + 14;
    // A place outside the data area is left untouched, so a strange link value cannot write past
    // the page.
    if (last >= 0 && count + 2 <= int32_t(DATA_BYTES)) {
      mark_changed();
      st<uint16_t>(d + last, uint16_t(n));
      st<uint16_t>(d + count, uint16_t(ld<uint16_t>(d + count) + 1));
    }
  }
  if (was_page != 0) load(file, was_page, &rc);
  return rc;
}

int32_t EngineStore::flush_all() {
  if (!cache_.bound()) return WRITE_FAILED;
  // closbk returns no value here, so the return code is cleared first; otherwise an older failure
  // would be taken for this one.
  b_.put(filsts::POOL_RETURN_CODE, 0);
  cache_.closbk();
  return b_.get(filsts::POOL_RETURN_CODE) != 0 ? WRITE_FAILED : 0;
}

int32_t EngineStore::write_through(int32_t page) {
  const int slot = pool_.holding(b_.get(filsts::CURRENT_FILE_16), page);
  // A page that is not in the pool, or is there unchanged, has nothing to write, and that counts
  // as success.
  if (slot == 0 || !pool_.changed(slot)) return 0;
  if (!cache_.bound()) return WRITE_FAILED;
  const int current = pool_.chosen();
  // clotst takes no argument and works from the chosen slot, so the slot is switched for the call
  // and then put back; the caller's next mark_changed depends on that.
  pool_.choose(slot);
  b_.put(filsts::POOL_RETURN_CODE, 0);
  cache_.clotst();
  const int32_t rc = b_.get(filsts::POOL_RETURN_CODE);
  pool_.choose(current);
  return rc != 0 ? WRITE_FAILED : 0;
}

void EngineStore::forget(int32_t page) {
  const int slot = pool_.holding(b_.get(filsts::CURRENT_FILE_16), page);
  if (slot != 0) pool_.forget(slot);
}

void EngineStore::close_all() {
  if (!cache_.bound()) return;
  cache_.closbk();
  const int32_t files = b_.get(filctl::FILES_IN_USE);
  for (int16_t f = 1; f <= files && valid_file(f); ++f) {
    const int32_t none = 0;
    cache_.basbk(&f, &none);
  }
}

}  // namespace qn::dbfile
