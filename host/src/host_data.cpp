/*
 * Hands out pieces of one fixed 16 KB area, rounded up to four bytes and not taken back; a request
 * that does not fit throws.
 */
#include "qn/host_data.h"

#include <stdexcept>

namespace qn::host {

namespace {
alignas(16) uint8_t data[16384];
uint32_t used = 0;
}  // namespace

Area host_data(uint32_t n) {
  static uint16_t sel = mem::adopt(data, sizeof data);
  n = (n + 3) & ~3u;
  if (sel == 0 || used + n > sizeof data) throw std::logic_error("QNHOST data area exhausted");
  Area a{data + used, mkfp(sel, static_cast<uint16_t>(used))};
  used += n;
  return a;
}

}  // namespace qn::host
