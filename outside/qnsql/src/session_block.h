// What QNSQL's commands share: the interface row's environment block and
// blocks of emulated memory held for the length of a call.
#pragma once
#include <cstdint>

#include "qn/adapt/environment.h"
#include "qn/adapt/routing.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::sql {

// The environment block of the interface row, made (and kept in the row's
// context slot) the first time a command needs it; 0 when the row has no
// slot or no block can be made.
inline uint32_t environment_block(int32_t row) {
  farptr slot = 0;
  NTGCTX(&row, &slot);
  uint8_t* slot_bytes = slot ? mem::ptr(slot, 4) : nullptr;
  if (slot_bytes == nullptr) return 0;
  uint32_t block = ld<uint32_t>(slot_bytes);
  if (block == 0) {
    if (_QSENVRU(0, &block, 0, 1, row, 0, nullptr) != 0 || block == 0) return 0;
    st<uint32_t>(slot_bytes, block);
  }
  return block;
}

// A block of emulated memory for as long as the holder lives (a new
// segment reads as zero); p is null when it could not be had.
struct Held {
  uint32_t fp = 0;
  uint8_t* p = nullptr;
  explicit Held(uint32_t n) {
    if (n && n <= mem::kUnit)
      if (const uint16_t sel = mem::alloc(n)) {
        fp = mkfp(sel, 0);
        p = mem::ptr(fp, n);
      }
  }
  ~Held() {
    if (fp) mem::free(fpsel(fp));
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace qn::sql
