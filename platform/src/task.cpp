/*
 * Keeps one 256-byte block, adopted into emulated memory on first use, whose upper half holds the
 * length-prefixed command tail.
 */
#include "qn/task.h"

#include <cstring>

namespace qn::task {
namespace {
alignas(16) uint8_t prefix[256];
uint16_t selector() {
  static uint16_t sel = mem::adopt(prefix, sizeof prefix);
  return sel;
}
}  // namespace

void set_command_tail(const std::string& text) {
  selector();
  size_t n = text.size() > 126 ? 126 : text.size();
  std::memset(prefix + 0x80, 0, 128);
  prefix[0x80] = static_cast<uint8_t>(n);
  std::memcpy(prefix + 0x81, text.data(), n);
  // A full tail of 126 bytes puts this at 0xFF, the last byte of prefix.
  prefix[0x81 + n] = '\r';
}

farptr command_tail() { return mkfp(selector(), 0x80); }
uint16_t psp() { return selector(); }

}  // namespace qn::task
