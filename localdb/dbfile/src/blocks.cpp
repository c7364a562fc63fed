// The caller's blocks resolved from a COMMON pointer table.
#include "qn/dbfile/blocks.h"

#include "qn/mem.h"

namespace qn::dbfile {

namespace {

// Block i comes from table slot i + 1. Its size is what remains of the segment past the pointer's
// offset: 100 bytes at offset 40 give 60. A zero pointer, or an offset at or past the end, leaves
// the block unset.
void resolve(Blocks& b, const uint8_t* table, unsigned i) {
  farptr fp = slot_pointer(table, i + 1);
  if (fp == 0) return;
  uint32_t size = mem::size(fpsel(fp));
  if (size <= fpoff(fp)) return;
  size -= fpoff(fp);
  uint8_t* base = mem::ptr(fp, size);
  if (base != nullptr) b.set(Blk(i), base, size);
}

}  // namespace

void Blocks::fault(Blk b) { throw BlockFault(b); }

Blocks Blocks::from_table(const uint8_t* table) {
  Blocks b;
  for (unsigned i = 0; i < kBlockCount; ++i) resolve(b, table, i);
  return b;
}

// Blocks not in `wanted` stay unset, even when the table has pointers for them.
Blocks Blocks::from_table(const uint8_t* table, std::initializer_list<Blk> wanted) {
  Blocks b;
  for (Blk w : wanted) resolve(b, table, unsigned(w));
  return b;
}

}  // namespace qn::dbfile
