// The caller's blocks resolved from a COMMON pointer table.
#include "qn/dbfile/blocks.h"

#include "qn/mem.h"

namespace qn::dbfile {

Blocks Blocks::from_table(const uint8_t* table) {
  Blocks b;
  for (unsigned i = 0; i < kBlockCount; ++i) {
    farptr fp = slot_pointer(table, i + 1);
    if (fp == 0) continue;
    uint32_t size = mem::size(fpsel(fp));
    if (size <= fpoff(fp)) continue;
    size -= fpoff(fp);
    uint8_t* base = mem::ptr(fp, size);
    if (base != nullptr) b.set(Blk(i), base, size);
  }
  return b;
}

}  // namespace qn::dbfile
