// The page pool core (qn/dbfile/pool.h).
#include "qn/dbfile/pool.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "qn/blocks/bins.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/statcm.h"
#include "qn/bytes.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/page_format.h"

namespace qn::dbfile {

namespace {

constexpr int32_t kMinStride = PAGE_BYTES / 4;  // 1024

// The pools of this system hold at most 15 buffers (BINS2's 61440 bytes).
constexpr size_t kFewSlots = 16;

// Ages the slots in use and, when asked, answers the victim (the first
// slot of the lowest age below AGE_PINNED, slot 1 when there is none),
// tested before the ageing.  All N entries are worked on, those past the
// slots in use held at AGE_PINNED (never lowest) and not copied back:
// loops of a fixed length that the compiler turns into vector code.
template <size_t N>
int age_slots(uint8_t* age_table, int slots, bool victim) {
  int16_t ages[N];
  std::fill(std::begin(ages), std::end(ages), AGE_PINNED);
  move_bytes(ages, age_table, sizeof(int16_t) * size_t(slots));
  int lowest_slot = 1;
  if (victim) {
    int16_t lowest = AGE_PINNED;
    for (int16_t age : ages) lowest = std::min(lowest, age);
    if (lowest < AGE_PINNED)
      while (ages[lowest_slot - 1] != lowest) ++lowest_slot;
  }
  for (int16_t& age : ages) age = int16_t(age - (age > 0));
  move_bytes(age_table, ages, sizeof(int16_t) * size_t(slots));
  return lowest_slot;
}

}  // namespace

template <Blk B, typename T>
uint8_t* Pool::table_at(const Table<B, T>& t, int slots) const {
  return b_.at(B, t.base, t.stride * uint32_t(slots - 1) + sizeof(T));
}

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

int16_t Pool::age_of(int slot) const { return b_.get(bins::BUFFER_AGE, slot); }

bool Pool::changed(int slot) const {
  const uint8_t* map = b_.ptr(bins::CHANGED_PAGES);
  return slot >= 1 && slot <= int(bins::MAX_BUFFERS) && (map[(slot - 1) / 8] & (0x80 >> ((slot - 1) % 8)));
}

void Pool::set_changed(int slot, bool on) const {
  if (slot < 1 || slot > int(bins::MAX_BUFFERS)) return;
  if (on) own(slot);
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

void Pool::lend(int slot, uint8_t* image) const {
  if (slot < 1 || slot > int(bins::MAX_BUFFERS) || lending_ == nullptr || lending_->lender == nullptr) return;
  give_back(slot);
  lending_->image[slot] = image;
  lending_->owned[slot] = false;
}

uint8_t* Pool::unlend(int slot) const {
  if (!lent(slot)) return buffer(slot);
  uint8_t* own = b_.at(Blk::BINS2, 4 * uint32_t(position(slot)), PAGE_BYTES);
  std::memcpy(own, lending_->image[slot], PAGE_BYTES);
  give_back(slot);
  return own;
}

void Pool::own(int slot) const {
  if (lending_ == nullptr || lending_->image[slot] == nullptr || lending_->owned[slot]) return;
  lending_->lender->own(lending_->image[slot]);
  lending_->owned[slot] = true;
}

void Pool::give_back(int slot) const {
  if (lending_ == nullptr || lending_->image[slot] == nullptr) return;
  uint8_t* image = lending_->image[slot];
  lending_->image[slot] = nullptr;
  lending_->owned[slot] = false;
  lending_->lender->give_back(image);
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
  // The search runs over the directory's tables directly: each table is
  // checked once against the caller's block for the slots in use, and the
  // ages are worked on as one array (the victim is the first slot of the
  // lowest age below AGE_PINNED, slot 1 when there is none; then every
  // positive age drops by one).
  const int slots = layout_.slots;
  const uint8_t* pages = table_at(bins::PAGE_NUMBER, slots);
  const uint8_t* files = table_at(bins::BUFFER_FILE, slots);
  uint8_t* age_table = table_at(bins::BUFFER_AGE, slots);
  int match = 0;
  for (int s = 1; s <= slots; ++s) {
    size_t i = size_t(s - 1);
    if (ld<int32_t>(pages + 4 * i) == page && ld<int16_t>(files + 2 * i) == file) {
      match = s;
      break;
    }
  }
  // The victim is only needed when no slot holds the page.
  const int lowest_slot = slots <= int(kFewSlots) ? age_slots<kFewSlots>(age_table, slots, match == 0)
                                             : age_slots<bins::MAX_BUFFERS>(age_table, slots, match == 0);
  if (match == 0) choose(lowest_slot);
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
      // leaves nothing claiming it; an image it was lent goes back.
      give_back(s);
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
  // At most MAX_BUFFERS slots: the lists live on the stack, so a
  // write-back allocates nothing.
  int list[bins::MAX_BUFFERS];
  size_t count = 0;
  if (current_only) {
    if (start >= 1 && start <= layout_.slots) list[count++] = start;
  } else {
    for (int s = 1; s <= layout_.slots; ++s)
      if (changed(s)) list[count++] = s;
  }
  // Exchange passes forward and backward until a pass exchanges nothing.
  auto after = [&](int a, int c) {
    if (order == FlushOrder::FilePageAscending || order == FlushOrder::FilePageDescending) {
      int16_t fa = file_of(a), fc = file_of(c);
      if (fa != fc) return fa > fc;
      return order == FlushOrder::FilePageAscending ? page_of(a) > page_of(c) : page_of(a) < page_of(c);
    }
    uint8_t oa = OWNER.get(buffer(a)), oc = OWNER.get(buffer(c));
    if (oa != oc) return oa < oc;
    return page_of(a) < page_of(c);
  };
  for (bool swapped = count > 1; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < count; ++i)
      if (after(list[i], list[i + 1])) std::swap(list[i], list[i + 1]), swapped = true;
    for (size_t i = count - 1; i > 0; --i)
      if (after(list[i - 1], list[i])) std::swap(list[i - 1], list[i]), swapped = true;
  }

  int discarded[bins::MAX_BUFFERS];
  size_t dropped = 0;
  const uint8_t* clock = b_.ptr(envir::PAGE_STAMP);
  int32_t run = b_.get(statcm::PAGE_STAMP);
  for (size_t i = 0; i < count; ++i) {
    int s = list[i];
    choose(s);
    own(s);
    uint8_t* page = buffer(s);
    stamp(page, clock, run);
    WriteOutcome w = io.write(s, file_of(s), page_of(s), page);
    if (w == WriteOutcome::Failed) {
      ok = false;
      break;
    }
    if (w == WriteOutcome::Discarded) discarded[dropped++] = s;
    set_changed(s, false);
  }
  b_.put(filsts::CHOSEN_BUFFER, int16_t(start));
  io.flushed(std::span<const int>(discarded, dropped));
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
  give_back(slot);
  hold(slot, 0, 0);
  set_changed(slot, false);
}

}  // namespace qn::dbfile
