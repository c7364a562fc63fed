/*
 * Hands out memory blocks under handles, each the first selector of its block. The memory lives in
 * mem, while the map here holds the lock counts and decides what is a handle: a selector that
 * alloc did not return is refused. Locks are only counted, and free does not look at them.
 */
#include "qn/global.h"

#include <map>

namespace qn::global {
namespace {
std::map<hglobal, int>& locks() {
  static std::map<hglobal, int> l;
  return l;
}
}  // namespace

hglobal alloc(unsigned flags, uint32_t size) {
  if (size == 0) size = 1;
  uint16_t sel;
  if (size <= mem::kUnit) {
    sel = mem::alloc(size);
  } else {
    uint32_t units = (size + mem::kUnit - 1) / mem::kUnit;
    sel = mem::alloc_huge(units, size);
  }
  if (sel != 0) locks()[sel] = 0;
  return sel;
}

farptr lock(hglobal h) {
  auto it = locks().find(h);
  if (it == locks().end()) return 0;
  ++it->second;
  return mkfp(h, 0);
}

bool unlock(hglobal h) {
  auto it = locks().find(h);
  if (it == locks().end() || it->second == 0) return false;
  // True while locks remain: after two locks the first unlock gives true, the second false.
  return --it->second > 0;
}

hglobal realloc(hglobal h, uint32_t size, unsigned flags) {
  if (locks().find(h) == locks().end()) return 0;
  if (size == 0) size = 1;
  return mem::resize(h, size) ? h : 0;
}

hglobal free(hglobal h) {
  auto it = locks().find(h);
  if (it == locks().end()) return h;
  locks().erase(it);
  return mem::free(h) ? 0 : h;
}

hglobal handle(uint16_t selector) {
  uint16_t first = mem::block_of(selector);
  return locks().count(first) ? first : 0;
}

uint32_t size(hglobal h) { return locks().count(h) ? mem::size(h) : 0; }

}  // namespace qn::global
