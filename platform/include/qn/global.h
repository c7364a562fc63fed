// Global memory on selectors.  A global block is one segment, or a huge
// block of consecutive selectors when it is larger than 64 KB; its handle
// is its first selector, and locking it yields the far pointer
// selector:0.  Blocks never move, so a lock only counts.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

namespace qn::global {

using hglobal = uint16_t;

enum : unsigned { GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040 };

QN_API hglobal alloc(unsigned flags, uint32_t size);
QN_API farptr lock(hglobal h);
QN_API bool unlock(hglobal h);
// Grows or shrinks the block in place up to the largest size it was
// reserved for (64 KB for a segment); returns 0 when it cannot.
QN_API hglobal realloc(hglobal h, uint32_t size, unsigned flags);
QN_API hglobal free(hglobal h);  // 0 on success, h on failure
QN_API hglobal handle(uint16_t selector);  // 0 when the selector names no global block
QN_API uint32_t size(hglobal h);

}  // namespace qn::global
