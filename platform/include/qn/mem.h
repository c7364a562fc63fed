// Emulated segmented memory: the selector table, far pointers and huge
// blocks.
//
// Every area the system lays out byte by byte lives here.  A selector
// names a segment of up to 64 KB; a far pointer is selector << 16 |
// offset; selector 0 is null.  A huge block takes consecutive selectors
// stepped by 1 << kHugeShift, one per 64 KB unit; its units are
// contiguous in native memory, so an access may run on from one unit into
// the next.
//
// Each segment keeps its native address for its whole life (address space
// is reserved for the largest size it may reach), so a native pointer
// obtained from ptr() stays valid until the segment is freed.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "qn/api.h"

namespace qn {

using farptr = uint32_t;

constexpr farptr mkfp(uint16_t sel, uint16_t off) { return (uint32_t(sel) << 16) | off; }
constexpr uint16_t fpsel(farptr f) { return static_cast<uint16_t>(f >> 16); }
constexpr uint16_t fpoff(farptr f) { return static_cast<uint16_t>(f & 0xFFFF); }

// An access outside every segment: the emulated general-protection fault.
struct QN_API MemFault : std::runtime_error {
  farptr at;
  uint32_t len;
  MemFault(farptr a, uint32_t l);
  // Defined in the platform library, so that the type's information is
  // emitted there alone.
  ~MemFault() override;
};

namespace mem {

inline constexpr unsigned kHugeShift = 3;
inline constexpr uint16_t kSelStep = 1u << kHugeShift;
inline constexpr uint32_t kUnit = 65536;

// Allocates one segment of size bytes (1 to 65536; 0 means 65536), zero
// filled.  Returns the selector, 0 when no selector or memory is left.
QN_API uint16_t alloc(uint32_t size);

// How many times the system refused memory for a new block (the address
// space or memory ran out).  Callers that fail for another reason tell a
// shortage from a missing file by comparing it before and after.
QN_API uint32_t shortages();
// Counts a shortage met outside this allocator (a std::bad_alloc caught).
QN_API void note_shortage();

// Allocates a huge block that may grow to max_units units and starts with
// size bytes (at most max_units * 64 KB).  Returns the first selector.
QN_API uint16_t alloc_huge(uint32_t max_units, uint32_t size);

// Changes the size of the block whose first selector is sel.  A segment
// may grow to 65536 bytes, a huge block to its maximum units.  Bytes
// beyond the old size read as zero the first time the block grows.
QN_API bool resize(uint16_t sel, uint32_t size);

QN_API bool free(uint16_t sel);

// Gives a selector to size bytes (at most 65536) of a library's own static
// data, so that far pointers and integer addresses can name it.  The
// memory stays the caller's; free() only forgets the selector.
QN_API uint16_t adopt(void* p, uint32_t size);

// Current size of the block named by sel, counted from that selector's
// own unit (so the size of unit k of a huge block excludes the k units
// before it).  0 for a selector not in use.
QN_API uint32_t size(uint16_t sel);

// A number that changes whenever any block is made, resized or freed: a
// caller that keeps native addresses and sizes of blocks knows they still
// hold while it is unchanged.
QN_API uint32_t layout_generation();

// Where that number lives, for look-ups inline in other libraries that
// must check it on every call (qn::block_ptr): each library asks once and
// reads it there.  The variable itself is not exported, since a program
// that named it would be given a copy of its own that is never written.
QN_API const uint32_t* layout_stamp_address();

// Maximum size the block of sel may reach, from that selector's unit on.
QN_API uint32_t capacity(uint16_t sel);

// First selector of the block that sel belongs to; 0 when not in use.
QN_API uint16_t block_of(uint16_t sel);

QN_API bool valid(uint16_t sel);

// Native address of [offset, offset + len) of fp, or nullptr when that
// range is not inside the block's current size.
QN_API uint8_t* ptr(farptr fp, uint32_t len = 1);

// As ptr(), but an access outside the block raises MemFault.
QN_API uint8_t* at(farptr fp, uint32_t len = 1);

// The far pointer of a native address inside emulated memory (for a huge
// block, the selector of the unit it lies in); 0 when p is not inside any
// block's current size.
QN_API farptr far(const void* p);

// Step a far pointer by delta bytes inside a huge area: offsets that run
// past 64 KB move to the following unit's selector.
QN_API farptr add(farptr fp, int64_t delta);

// A NUL-terminated copy of a text in a segment of its own (freed with
// free(fpsel(fp))); 0 when it does not fit one segment or memory runs out.
QN_API farptr copy_text(std::string_view text);

// The NUL-terminated text at fp, read no further than the end of its
// segment; false for a null pointer, one outside every segment, or a text
// whose NUL is not inside the segment.
QN_API bool text_at(farptr fp, std::string_view* out);

// Number of selectors in use (for tests and leak checks).
QN_API uint32_t in_use();

// Test hook: the n-th following allocation (1 = the next) fails.  0 turns
// the hook off.
QN_API void fail_after(uint32_t n);

}  // namespace mem
}  // namespace qn
