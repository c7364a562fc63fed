// The page pool core (qn/dbfile/pool.h).
#include "qn/dbfile/pool.h"

#include <algorithm>
#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/page.h"

namespace qn::dbfile {

namespace {

constexpr int32_t kMinStride = PAGE_BYTES / 4;  // 1024

}  // namespace

Pool::Pool(const Blocks& b) : b_(b) {
  int slots = b.get(bins::PAGE_BUFFERS);
  if (slots < 1) slots = 1;
  if (slots > int(bins::MAX_BUFFERS)) slots = bins::MAX_BUFFERS;
  layout_.base = uint16_t(b.get(bins::FIRST_BUFFER_POSITION));
  layout_.stride = b.get(bins::BUFFER_WORDS);
  if (layout_.stride < kMinStride) layout_.stride = kMinStride;
  uint32_t room = b.area(Blk::BINS2).size;
  while (slots > 1 &&
         4 * (uint64_t(layout_.base) + uint64_t(slots - 1) * layout_.stride) + PAGE_BYTES > room)
    --slots;
  layout_.slots = slots;
}

uint8_t* Pool::buffer(int slot) const {
  return b_.at(Blk::BINS2, 4 * uint32_t(position(slot)), PAGE_BYTES);
}

int32_t Pool::page_of(int slot) const { return b_.get(bins::PAGE_NUMBER, slot); }
int16_t Pool::file_of(int slot) const { return b_.get(bins::BUFFER_FILE, slot); }
int16_t Pool::age_of(int slot) const { return b_.get(bins::BUFFER_AGE, slot); }

bool Pool::changed(int slot) const {
  const uint8_t* map = b_.ptr(bins::CHANGED_PAGES);
  return slot >= 1 && slot <= int(bins::MAX_BUFFERS) && (map[(slot - 1) / 8] & (0x80 >> ((slot - 1) % 8)));
}

void Pool::set_changed(int slot, bool on) const {
  if (slot < 1 || slot > int(bins::MAX_BUFFERS)) return;
  uint8_t* map = b_.ptr(bins::CHANGED_PAGES);
  uint8_t bit = uint8_t(0x80 >> ((slot - 1) % 8));
  if (on)
    map[(slot - 1) / 8] |= bit;
  else
    map[(slot - 1) / 8] &= uint8_t(~bit);
}

void Pool::hold(int slot, int16_t file, int32_t page) const {
  b_.put(bins::BUFFER_FILE, slot, file);
  b_.put(bins::PAGE_NUMBER, slot, page);
}

int Pool::chosen() const {
  int16_t s = b_.get(filsts::CHOSEN_BUFFER);
  return s >= 1 && s <= layout_.slots ? s : 0;
}

void Pool::choose(int slot) const { b_.put(filsts::CHOSEN_BUFFER, int16_t(slot)); }

int Pool::holding(int16_t file, int32_t page) const {
  for (int s = 1; s <= layout_.slots; ++s)
    if (page_of(s) == page && file_of(s) == file) return s;
  return 0;
}

int Pool::find(int16_t file, int32_t page, PageIO& io, FlushOrder order, int32_t* status) const {
  if (status) *status = 0;
  b_.put(filsts::CHOSEN_BUFFER_32, 1);
  int16_t lowest = AGE_PINNED;
  int lowest_slot = 1, match = 0;
  for (int s = 1; s <= layout_.slots; ++s) {
    if (match == 0 && page_of(s) == page && file_of(s) == file) match = s;
    int16_t age = age_of(s);
    if (age < lowest) {
      lowest_slot = s;
      lowest = age;
    }
    if (age > 0) b_.put(bins::BUFFER_AGE, s, int16_t(age - 1));
  }
  choose(lowest_slot);
  int s = match;
  if (s != 0) {
    choose(s);
  } else {
    s = lowest_slot;
    bool ready = true;
    if (changed(s)) {
      flush(true, io, order);
      ready = !changed(s);  // a victim that could not be written keeps its page
    }
    if (ready) {
      // While the page is read the slot holds no page, so a failed read
      // leaves nothing claiming it.
      hold(s, 0, 0);
      int32_t rc = 0;
      if (page != 0) rc = io.read(s, file, page, buffer(s));
      if (rc == 0)
        hold(s, file, page);
      else if (status)
        *status = rc;
    }
  }
  b_.put(bins::BUFFER_AGE, s, AGE_CHOSEN);
  b_.put(filsts::BUFFER_POSITION, int16_t(position(s)));
  return s;
}

bool Pool::flush(bool current_only, PageIO& io, FlushOrder order) const {
  bool ok = true;
  int start = b_.get(filsts::CHOSEN_BUFFER);
  std::vector<int> list;
  if (current_only) {
    if (start >= 1 && start <= layout_.slots) list.push_back(start);
  } else {
    for (int s = 1; s <= layout_.slots; ++s)
      if (changed(s)) list.push_back(s);
  }
  // Exchange passes forward and backward until a pass exchanges nothing.
  auto after = [&](int a, int c) {
    if (order == FlushOrder::FilePageAscending) {
      int16_t fa = file_of(a), fc = file_of(c);
      if (fa != fc) return fa > fc;
      return page_of(a) > page_of(c);
    }
    uint8_t oa = OWNER.get(buffer(a)), oc = OWNER.get(buffer(c));
    if (oa != oc) return oa < oc;
    return page_of(a) < page_of(c);
  };
  for (bool swapped = list.size() > 1; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < list.size(); ++i)
      if (after(list[i], list[i + 1])) std::swap(list[i], list[i + 1]), swapped = true;
    for (size_t i = list.size() - 1; i > 0; --i)
      if (after(list[i - 1], list[i])) std::swap(list[i - 1], list[i]), swapped = true;
  }

  std::vector<int> discarded;
  const uint8_t* clock = b_.ptr(envir::PAGE_STAMP);
  int32_t run = b_.get(statcm::PAGE_STAMP);
  for (int s : list) {
    choose(s);
    uint8_t* page = buffer(s);
    stamp(page, clock, run);
    WriteOutcome w = io.write(s, file_of(s), page_of(s), page);
    if (w == WriteOutcome::Failed) {
      ok = false;
      break;
    }
    if (w == WriteOutcome::Discarded) discarded.push_back(s);
    set_changed(s, false);
  }
  b_.put(filsts::CHOSEN_BUFFER, int16_t(start));
  io.flushed(discarded);
  return ok;
}

void Pool::pin(int slot) const {
  for (int s = 1; s <= layout_.slots; ++s) {
    int16_t age = age_of(s);
    if (s == slot)
      b_.put(bins::BUFFER_AGE, s, AGE_PINNED);
    else if (age > AGE_CHOSEN)
      b_.put(bins::BUFFER_AGE, s, int16_t(age - 16));
  }
}

void Pool::forget(int slot) const {
  if (slot < 1 || slot > layout_.slots) return;
  hold(slot, 0, 0);
  set_changed(slot, false);
}

}  // namespace qn::dbfile
