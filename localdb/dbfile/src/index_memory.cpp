// The index page store held in memory (qn/dbfile/index_memory.h).
#include "qn/dbfile/index_memory.h"

#include <algorithm>
#include <cstring>

#include "qn/dbfile/page_format.h"

namespace qn::dbfile {

namespace {
// Keeps index pages in a growing byte array that plays the disk, with a few buffers in front of
// it. load brings a page into a slot, mark_changed notes that it must be written back, and victim
// frees a slot when none is empty. Pinned slots are passed over by victim, so a caller holding one
// page while loading another must pin the first or its pointer may go stale. append and renew
// start a page in a buffer, linked from a previous page when one is given.
const uint8_t kNoClock[7] = {};
}

MemoryIndexPages::MemoryIndexPages(int slots, int32_t owner) : owner_(owner) {
  slots_.resize(size_t(std::max(slots, 2)));  // a split needs two buffers at once
  // Unused buffers carry the eviction fill, so reading through a stale pointer shows the fill and
  // not old page content.
  for (Slot& s : slots_) s.bytes.assign(PAGE_BYTES, EVICTED_FILL);
}

MemoryIndexPages::Slot* MemoryIndexPages::holding(int32_t page) {
  // Page 0 marks an empty slot, so it must not be found as a held page.
  if (page == 0) return nullptr;
  for (Slot& s : slots_) {
    if (s.page == page) return &s;
  }
  return nullptr;
}

void MemoryIndexPages::write(Slot& s) {
  std::memcpy(disk_.data() + page_offset(s.page), s.bytes.data(), PAGE_BYTES);
  s.changed = false;
  ++writes_;
}

void MemoryIndexPages::evict(Slot& s) {
  // A changed page is written before its slot is emptied. Callers that want the content thrown
  // away clear changed first.
  if (s.page != 0 && s.changed) write(s);
  if (s.page != 0) ++evictions_;
  s.page = 0;
  s.changed = false;
  s.pins = 0;
  std::fill(s.bytes.begin(), s.bytes.end(), EVICTED_FILL);
}

MemoryIndexPages::Slot* MemoryIndexPages::victim() {
  Slot* best = nullptr;
  for (Slot& s : slots_) {
    if (s.page == 0) return &s;
    // loaded is set when a page enters a slot and not on later hits, so the oldest arrival goes
    // first, however recently it was used. With every slot pinned the result is null.
    if (s.pins == 0 && (best == nullptr || s.loaded < best->loaded)) best = &s;
  }
  if (best != nullptr) evict(*best);
  return best;
}

uint8_t* MemoryIndexPages::load(int32_t page, int32_t* status) {
  if (page < 1 || page > highest_page()) {
    *status = READ_FAILED;
    return nullptr;
  }
  Slot* s = holding(page);
  if (s == nullptr) {
    s = victim();
    if (s == nullptr) {
      *status = READ_FAILED;
      return nullptr;
    }
    std::memcpy(s->bytes.data(), disk_.data() + page_offset(page), PAGE_BYTES);
    s->page = page;
    s->changed = false;
    s->loaded = ++clock_;
    ++reads_;
  }
  return s->bytes.data();
}

void MemoryIndexPages::mark_changed(int32_t page) {
  if (Slot* s = holding(page)) s->changed = true;
}

void MemoryIndexPages::pin(int32_t page) {
  // Pins are counted, so each pin needs its own unpin before the slot can be chosen again.
  if (Slot* s = holding(page)) ++s->pins;
  int pinned = 0;
  for (const Slot& s : slots_) pinned += s.pins > 0;
  most_pinned_ = std::max(most_pinned_, pinned);
}

void MemoryIndexPages::unpin(int32_t page) {
  if (Slot* s = holding(page); s != nullptr && s->pins > 0) --s->pins;
}

// Takes owner and encipher mark from the previous page, so a chain keeps one owner; with no
// previous page the caller's owner stands. It also leaves that page loaded for the callers' next
// step.
int32_t MemoryIndexPages::chain(int32_t previous, int32_t* owner, bool* mark) {
  *mark = false;
  if (previous == 0) return 0;
  int32_t status = 0;
  uint8_t* p = load(previous, &status);
  if (p == nullptr) return status;
  *owner = OWNER.get(p);
  *mark = enciphered(p);
  return 0;
}

void MemoryIndexPages::format(Slot& s, int32_t page, int32_t owner, bool mark) {
  format_new(s.bytes.data(), uint16_t(page), uint8_t(owner), mark, kNoClock);
  s.page = page;
  s.changed = true;
  s.loaded = ++clock_;
}

int32_t MemoryIndexPages::append(int32_t previous, int32_t owner, int32_t* page) {
  const int32_t number = highest_page() + 1;
  if (number > page_limit_ || number > int32_t(LAST_PAGE)) return WRITE_FAILED;
  bool mark;
  int32_t status = chain(previous, &owner, &mark);
  if (status != 0) return status;
  // The array grows first, so the new number already has a place on disk when its buffer is
  // written back.
  disk_.resize(disk_.size() + PAGE_BYTES, 0);
  if (previous != 0) {
    // chain has just loaded this page and nothing was evicted since, so this finds it in its slot.
    uint8_t* p = load(previous, &status);
    NEXT_PAGE.set(p, uint16_t(number));
    mark_changed(previous);
  }
  // The victim may be the previous page itself; it is already marked changed, so its new link
  // reaches the disk.
  Slot* s = victim();
  if (s == nullptr) {
    disk_.resize(disk_.size() - PAGE_BYTES);
    return WRITE_FAILED;
  }
  format(*s, number, owner, mark);
  *page = number;
  return 0;
}

int32_t MemoryIndexPages::renew(int32_t page, int32_t previous, int32_t owner) {
  // A page following itself would make an endless chain.
  if (page < 1 || page > highest_page() || previous == page) return WRITE_FAILED;
  bool mark;
  int32_t status = chain(previous, &owner, &mark);
  if (status != 0) return status;
  if (previous != 0) {
    uint8_t* p = load(previous, &status);
    NEXT_PAGE.set(p, uint16_t(page));
    mark_changed(previous);
  }
  if (Slot* old = holding(page)) {
    // The old content is being replaced, so it is dropped unwritten; the emptied slot also ensures
    // that victim finds one.
    old->changed = false;
    evict(*old);
  }
  Slot* s = victim();
  if (s == nullptr) return WRITE_FAILED;
  format(*s, page, owner, mark);
  return 0;
}

void MemoryIndexPages::forget(int32_t page) {
  if (Slot* s = holding(page)) {
    s->changed = false;
    evict(*s);
  }
}

int32_t MemoryIndexPages::write_back(int32_t page) {
  // The page stays in its slot, now unchanged, so pointers to it remain good.
  if (Slot* s = holding(page); s != nullptr && s->changed) write(*s);
  return 0;
}

// Formats the page straight in the disk array, leaving the slots and the read and write counts
// alone.
int32_t MemoryIndexPages::add_page(uint8_t owner) {
  const int32_t number = highest_page() + 1;
  disk_.resize(disk_.size() + PAGE_BYTES, 0);
  format_new(disk_.data() + page_offset(number), uint16_t(number), owner, false, kNoClock);
  return number;
}

void MemoryIndexPages::flush() {
  for (Slot& s : slots_) {
    if (s.page != 0 && s.changed) write(s);
  }
}

void MemoryIndexPages::drop_all() {
  // Pinned slots are emptied too, and their changed pages are written first.
  for (Slot& s : slots_) evict(s);
}

uint8_t* MemoryIndexPages::file_page(int32_t page) {
  if (page < 1 || page > highest_page()) return nullptr;
  // This is the disk copy: changes still in a slot do not show until they are written, and adding
  // a page may move the array and end this pointer's use.
  return disk_.data() + page_offset(page);
}

}  // namespace qn::dbfile
