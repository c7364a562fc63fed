// Integer addresses: the 32-bit values the engine stores wherever it keeps
// a pointer inside a COMMON block or a saved structure.  The high word
// indexes QNCORE's table of 256 selectors, the low word is the offset.
// Index 0 is a marker that names nothing; every 64 KB unit of every COMMON
// block is registered at start-up, in descriptor order, from index 1.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

QN_EXPORT uint32_t IADDR(uint32_t far_pointer);
QN_EXPORT int16_t SEG_CONVERT(uint16_t selector);
QN_EXPORT void IADDR24(const uint32_t* iaddr, uint32_t* far_pointer);
QN_EXPORT void _IADDR24_FROM32(const uint32_t* iaddr, uint32_t* far_pointer);
QN_EXPORT uint16_t IADDR_CONVERT(uint16_t index);
QN_EXPORT uint32_t _IADDR_FROM32(uint32_t far_pointer, uint32_t value);
QN_EXPORT int32_t _IADDR_CHECK(uint32_t value);

namespace qn::ia {

// Far pointer of an integer address (fatal for an index outside the table).
farptr to_far(uint32_t iaddr);
// Native address of len bytes at an integer address; MemFault when the
// range is not inside the segment.
QN_API uint8_t* ptr(uint32_t iaddr, uint32_t len = 1);
// Integer address of a native address inside emulated memory.
uint32_t of(const void* p);
// Entries in use (the count, marker included): an index from the count on
// names no segment.
QN_API uint16_t count();

}  // namespace qn::ia
