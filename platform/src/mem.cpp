// The selector table behind far pointers.  See qn/mem.h.
#include "qn/mem.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace qn {

static std::string fault_text(farptr a, uint32_t l) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "memory fault at %04X:%04X (%u bytes)", fpsel(a), fpoff(a), l);
  return buf;
}

MemFault::MemFault(farptr a, uint32_t l) : std::runtime_error(fault_text(a, l)), at(a), len(l) {}
MemFault::~MemFault() = default;

namespace mem {
namespace {

// Changes whenever any block is made, resized or freed.
uint32_t layout_stamp = 0;

// Data selectors stay below 0xC000; code handles use the high words above.
constexpr uint32_t kSlots = 0xC000 >> kHugeShift;

struct Block {
  uint8_t* base = nullptr;
  uint32_t size = 0;      // current bytes
  uint32_t cap = 0;       // reserved bytes (largest size)
  uint32_t units = 0;     // selectors the block takes
  uint32_t touched = 0;   // high-water mark of bytes ever part of the block
  bool adopted = false;   // native memory owned by the caller
};

struct Slot {
  uint16_t first = 0;     // first selector of the block this slot belongs to; 0 = free
  Block* block = nullptr;  // that block (map nodes keep their address)
};

struct Table {
  std::vector<Slot> slots = std::vector<Slot>(kSlots);
  std::map<uint16_t, Block> blocks;            // by first selector
  std::map<uintptr_t, uint16_t> by_address;    // native base -> first selector
  uint32_t hint = 1;
  uint32_t used = 0;
  uint32_t fail_countdown = 0;
};

Table& table() {
  static Table t;
  return t;
}

// The native address of every selector's unit and the bytes the block holds
// from it on, kept beside the table for the far-pointer look-up that nearly
// every block access goes through: one array read with no map node, no
// guarded static and no call.  make_block, resize and free keep it in step;
// an empty entry (base null) is a selector no block owns.
struct Direct {
  uint8_t* base = nullptr;  // native address of the unit's byte 0
  int64_t bytes = 0;        // block size less the units before this one (may be negative)
};

Direct direct[kSlots];

void set_direct(uint32_t first, const Block& b) {
  for (uint32_t i = 0; i < b.units; ++i)
    direct[first + i] = Direct{b.base + uint64_t(i) * kUnit, int64_t(b.size) - int64_t(uint64_t(i) * kUnit)};
}

bool should_fail() {
  Table& t = table();
  if (t.fail_countdown == 0) return false;
  return --t.fail_countdown == 0;
}

// Finds `units` consecutive free slots; returns the first slot index or 0.
uint32_t find_run(uint32_t units) {
  Table& t = table();
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t start = pass == 0 ? t.hint : 1;
    uint32_t run = 0;
    for (uint32_t i = start; i < kSlots; ++i) {
      if (t.slots[i].first == 0) {
        if (++run == units) return i - units + 1;
      } else {
        run = 0;
      }
    }
  }
  return 0;
}

uint32_t refused = 0;

uint16_t make_block(uint32_t units, uint32_t cap, uint32_t size, void* native = nullptr) {
  if (native == nullptr && should_fail()) return 0;
  Table& t = table();
  uint32_t first = find_run(units);
  if (first == 0) return 0;
  void* p = native;
  if (p == nullptr) {
    p = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
             0);
    if (p == MAP_FAILED) {
      ++refused;
      return 0;
    }
  }
  uint16_t sel = static_cast<uint16_t>(first << kHugeShift);
  Block b;
  b.base = static_cast<uint8_t*>(p);
  b.size = size;
  b.cap = cap;
  b.units = units;
  b.touched = size;
  b.adopted = native != nullptr;
  Block* kept = &(t.blocks[sel] = b);
  ++layout_stamp;
  for (uint32_t i = 0; i < units; ++i) t.slots[first + i] = Slot{sel, kept};
  set_direct(first, *kept);
  t.by_address[reinterpret_cast<uintptr_t>(p)] = sel;
  t.hint = first + units;
  t.used += units;
  return sel;
}

const Block* find(uint16_t sel, uint32_t* unit) {
  if (sel == 0 || (sel & (kSelStep - 1)) != 0) return nullptr;
  uint32_t idx = sel >> kHugeShift;
  if (idx >= kSlots) return nullptr;
  Table& t = table();
  const Slot& slot = t.slots[idx];
  if (slot.first == 0 || slot.block == nullptr) return nullptr;
  *unit = (sel - slot.first) >> kHugeShift;
  return slot.block;
}

}  // namespace

uint32_t shortages() { return refused; }
void note_shortage() { ++refused; }

uint16_t alloc(uint32_t size) {
  if (size == 0) size = kUnit;
  if (size > kUnit) return 0;
  return make_block(1, kUnit, size);
}

uint16_t alloc_huge(uint32_t max_units, uint32_t size) {
  if (max_units == 0 || max_units > 256) return 0;
  if (size > max_units * kUnit) return 0;
  return make_block(max_units, max_units * kUnit, size);
}

uint16_t adopt(void* p, uint32_t size) {
  if (p == nullptr || size == 0 || size > kUnit) return 0;
  return make_block(1, size, size, p);
}

bool resize(uint16_t sel, uint32_t size) {
  uint32_t unit;
  const Block* cb = find(sel, &unit);
  if (cb == nullptr || unit != 0 || cb->adopted) return false;
  if (size > cb->cap) return false;
  if (should_fail()) return false;
  Block& b = table().blocks[sel];
  if (size < b.size) {
    // Shrinking: the bytes given back read as zero if the block grows again.
    std::memset(b.base + size, 0, b.size - size);
  } else if (size > b.touched) {
    b.touched = size;
  }
  b.size = size;
  set_direct(sel >> kHugeShift, b);
  ++layout_stamp;
  return true;
}

bool free(uint16_t sel) {
  uint32_t unit;
  const Block* cb = find(sel, &unit);
  if (cb == nullptr || unit != 0) return false;
  Table& t = table();
  Block b = *cb;
  if (!b.adopted) munmap(b.base, b.cap);
  uint32_t first = sel >> kHugeShift;
  for (uint32_t i = 0; i < b.units; ++i) {
    t.slots[first + i] = Slot{};
    direct[first + i] = Direct{};
  }
  t.by_address.erase(reinterpret_cast<uintptr_t>(b.base));
  t.blocks.erase(sel);
  ++layout_stamp;
  t.used -= b.units;
  if (first < t.hint) t.hint = first;
  return true;
}

uint32_t layout_generation() { return layout_stamp; }
const uint32_t* layout_stamp_address() { return &layout_stamp; }

uint32_t size(uint16_t sel) {
  uint32_t unit;
  const Block* b = find(sel, &unit);
  if (b == nullptr) return 0;
  uint32_t skip = unit * kUnit;
  return b->size > skip ? b->size - skip : 0;
}

uint32_t capacity(uint16_t sel) {
  uint32_t unit;
  const Block* b = find(sel, &unit);
  if (b == nullptr) return 0;
  return b->cap - unit * kUnit;
}

uint16_t block_of(uint16_t sel) {
  uint32_t unit;
  const Block* b = find(sel, &unit);
  return b == nullptr ? 0 : static_cast<uint16_t>(sel - (unit << kHugeShift));
}

bool valid(uint16_t sel) {
  uint32_t unit;
  return find(sel, &unit) != nullptr;
}

uint8_t* ptr(farptr fp, uint32_t len) {
  const uint16_t sel = fpsel(fp);
  if ((sel & (kSelStep - 1)) != 0) return nullptr;
  const uint32_t idx = sel >> kHugeShift;
  if (idx >= kSlots) return nullptr;
  const Direct& d = direct[idx];
  if (d.base == nullptr) return nullptr;
  if (int64_t(fpoff(fp)) + int64_t(len) > d.bytes) return nullptr;
  return d.base + fpoff(fp);
}

uint8_t* at(farptr fp, uint32_t len) {
  uint8_t* p = ptr(fp, len);
  if (p == nullptr) throw MemFault(fp, len);
  return p;
}

farptr far(const void* p) {
  Table& t = table();
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  auto it = t.by_address.upper_bound(a);
  if (it == t.by_address.begin()) return 0;
  --it;
  const Block& b = t.blocks[it->second];
  uintptr_t delta = a - it->first;
  if (delta >= b.size) return 0;
  uint32_t unit = static_cast<uint32_t>(delta / kUnit);
  return mkfp(static_cast<uint16_t>(it->second + (unit << kHugeShift)),
              static_cast<uint16_t>(delta % kUnit));
}

farptr add(farptr fp, int64_t delta) {
  int64_t pos = int64_t(fpoff(fp)) + delta;
  int64_t units = pos >= 0 ? pos / kUnit : -((-pos + kUnit - 1) / kUnit);
  int64_t off = pos - units * kUnit;
  uint16_t sel = static_cast<uint16_t>(fpsel(fp) + units * kSelStep);
  return mkfp(sel, static_cast<uint16_t>(off));
}

farptr copy_text(std::string_view text) {
  if (text.size() + 1 > kUnit) return 0;
  const uint32_t size = static_cast<uint32_t>(text.size() + 1);
  uint16_t sel = alloc(size);
  if (sel == 0) return 0;
  uint8_t* p = at(mkfp(sel, 0), size);
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return mkfp(sel, 0);
}

bool text_at(farptr fp, std::string_view* out) {
  if (fp == 0) return false;
  const uint8_t* p = ptr(fp, 1);
  if (p == nullptr) return false;
  const uint32_t avail = size(fpsel(fp)) - fpoff(fp);
  const void* nul = std::memchr(p, 0, avail);
  if (nul == nullptr) return false;
  *out = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(nul) - p));
  return true;
}

uint32_t in_use() { return table().used; }

void fail_after(uint32_t n) { table().fail_countdown = n; }

}  // namespace mem
}  // namespace qn
