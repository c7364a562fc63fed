// FLYCM: the debugger's state: its ddnames, the current location, the
// breakpoints, the PERFORM stack, the window mode and the source-line map.
//
// The block is registered with 2 bytes and grown to one 64 KB segment for a
// run with DEBUG on (shrunk back at the end of the run), so its fields are
// declared against the grown size: a declaration past 64 KB does not
// compile, and reaching a field while the block is small raises MemFault.
#pragma once
#include <stdexcept>
#include <type_traits>

#include "qn/commons.h"

namespace qn::flycm {

// Size of the block while a DEBUG run holds it.
inline constexpr uint32_t GROWN_BYTES = 65536;

// A field of the grown block.
template <typename T>
struct GrownField {
  static_assert(std::is_trivially_copyable_v<T>);
  uint32_t off;
  constexpr GrownField(uint32_t o) : off(o) {
    if (o + sizeof(T) > GROWN_BYTES) throw std::logic_error("field lies past the end of its block");
  }
  T get() const { return ld<T>(block_ptr(Blk::FLYCM, off, sizeof(T))); }
  void put(std::type_identity_t<T> v) const { st<T>(block_ptr(Blk::FLYCM, off, sizeof(T)), v); }
  uint8_t* ptr() const { return block_ptr(Blk::FLYCM, off, sizeof(T)); }
  farptr far() const { return block_far(Blk::FLYCM) + off; }
};

// count fields of type T, the first at base, stride bytes apart; at(i)
// counts from 1.
template <typename T>
struct GrownTable {
  uint32_t base;
  uint32_t stride;
  uint32_t count;
  constexpr GrownTable(uint32_t b, uint32_t s, uint32_t c) : base(b), stride(s), count(c) {
    if (c == 0 || b + s * (c - 1) + sizeof(T) > GROWN_BYTES)
      throw std::logic_error("table lies past the end of its block");
  }
  GrownField<T> at(uint32_t i) const {
    if (i < 1 || i > count) throw std::out_of_range("table entry out of range");
    return GrownField<T>(base + stride * (i - 1));
  }
};

// A run of bytes of the grown block.
struct GrownBytes {
  uint32_t off;
  uint32_t len;
  constexpr GrownBytes(uint32_t o, uint32_t l) : off(o), len(l) {
    if (l == 0 || o + l > GROWN_BYTES) throw std::logic_error("bytes lie past the end of their block");
  }
  uint8_t* ptr() const { return block_ptr(Blk::FLYCM, off, len); }
  farptr far() const { return block_far(Blk::FLYCM) + off; }
};

// Debugger state: 0 ddnames not yet defined, 1 ready, -1 unusable for the
// run.
inline constexpr GrownField<int32_t> DEBUGGER_STATE{0};
// Command input ddname, "HLITERM ".
inline constexpr GrownBytes INPUT_DDNAME{4, 8};
// Output ddname, "HLIPRINT".
inline constexpr GrownBytes OUTPUT_DDNAME{12, 8};
// Current case of the run, for the debugger.
inline constexpr GrownField<int32_t> CURRENT_CASE{20};
// Current element position of the run, for the debugger.
inline constexpr GrownField<int32_t> CURRENT_ELEMENT{24};
// Number of breakpoints set.
inline constexpr GrownField<int32_t> BREAKPOINT_COUNT{28};

// Breakpoint n (from 1): 44 bytes from 32 + 44(n-1).
inline constexpr uint32_t BREAKPOINT_BASE = 32;
inline constexpr uint32_t BREAKPOINT_BYTES = 44;
inline constexpr uint32_t MAX_BREAKPOINTS = 10;
// Positions inside a breakpoint.
inline constexpr uint32_t BREAKPOINT_WHERE = 0;       // 32-bit location: case in the low word, element in the high
inline constexpr uint32_t BREAKPOINT_TEXT = 4;        // 40-character command text
inline constexpr uint32_t BREAKPOINT_TEXT_BYTES = 40;

// Location of breakpoint n (case in the low 16 bits, element in the high).
inline constexpr GrownTable<int32_t> BREAKPOINT_LOCATION{BREAKPOINT_BASE + BREAKPOINT_WHERE, BREAKPOINT_BYTES, MAX_BREAKPOINTS};
// The two halves of that location.
inline constexpr GrownTable<int16_t> BREAKPOINT_CASE{BREAKPOINT_BASE + BREAKPOINT_WHERE, BREAKPOINT_BYTES, MAX_BREAKPOINTS};
inline constexpr GrownTable<int16_t> BREAKPOINT_ELEMENT{BREAKPOINT_BASE + BREAKPOINT_WHERE + 2, BREAKPOINT_BYTES, MAX_BREAKPOINTS};
// Command text of breakpoint n.
inline constexpr GrownBytes breakpoint_text(uint32_t n) {
  if (n < 1 || n > MAX_BREAKPOINTS) throw std::out_of_range("breakpoint out of range");
  return {BREAKPOINT_BASE + BREAKPOINT_BYTES * (n - 1) + BREAKPOINT_TEXT, BREAKPOINT_TEXT_BYTES};
}

// Base of the PERFORM stack (40-byte entries).
inline constexpr GrownField<int32_t> PERFORM_BASE{912};
// PERFORM depth.
inline constexpr GrownField<int32_t> PERFORM_DEPTH{916};
// Clear the screen before the next line-mode output.
inline constexpr GrownField<int32_t> CLEAR_BEFORE_LINE{928};
// Window mode: 1 window (the default), 0 line mode.
inline constexpr GrownField<uint8_t> WINDOW_MODE{932};
// Name-type-mode word of the procedure source (18 characters).
inline constexpr GrownBytes SOURCE_NAME{934, 18};

// Source-line map.
// Number of map entries.
inline constexpr GrownField<int16_t> MAP_ENTRIES{958};
// Cases whose first map entry the block has room for.
inline constexpr uint32_t MAX_MAP_CASES = 512;
// First map entry of case c.
inline constexpr GrownTable<int16_t> CASE_FIRST_ENTRY{960, 4, MAX_MAP_CASES};
// Map entry k (from 1): 4 bytes from 3008 + 4(k-1), the element position
// and then the source line.
inline constexpr uint32_t MAP_BASE = 3008;
inline constexpr uint32_t MAP_ENTRY_BYTES = 4;
inline constexpr uint32_t MAX_MAP_ENTRIES = (GROWN_BYTES - MAP_BASE) / MAP_ENTRY_BYTES;
inline constexpr GrownTable<int16_t> MAP_ELEMENT{MAP_BASE, MAP_ENTRY_BYTES, MAX_MAP_ENTRIES};
inline constexpr GrownTable<int16_t> MAP_LINE{MAP_BASE + 2, MAP_ENTRY_BYTES, MAX_MAP_ENTRIES};

}  // namespace qn::flycm
