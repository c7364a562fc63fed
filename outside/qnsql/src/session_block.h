// What QNSQL's commands share: the interface row's environment block and
// blocks of emulated memory held for the length of a call.
#pragma once
#include <cstdint>

#include "qn/adapt/environment.h"
#include "qn/adapt/routing.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::sql {

using adapt::env::environment_block;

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
