// CTLSTR: the form control list of the MODIFY procedure (the control
// entries of its input forms and their field entries).  When the list
// outgrows the block, CTLSTR is re-pointed to a larger area; a compiled
// procedure loaded into memory has CTLSTR re-pointed to CORE.  Control
// words are therefore placed relative to wherever the CTLSTR slot points,
// not checked against the block's own 4096 bytes.
#pragma once
#include "qn/commons.h"

namespace qn::ctlstr {

// Control word k (from 1) of the running procedure is CTLSTR word
// base + k, words counted from 1, base being the word index kept in
// PARMS 1780.  Byte offset of that word from the block's start.
inline constexpr uint32_t control_word_offset(int32_t base, uint32_t k) {
  return 2u * static_cast<uint32_t>(base + static_cast<int32_t>(k) - 1);
}

// The procedure's start-line word: 0 or 2 write "  STARTING:", 1 or 3
// write "  START:".
inline constexpr uint32_t START_LINE_WORD = 2;
// The input-element word: set from the PROMPT or FREEFORM element's fifth
// word when that element runs.
inline constexpr uint32_t INPUT_ELEMENT_WORD = 21;
// Cleared before PROMPT and FREEFORM run.
inline constexpr uint32_t INPUT_ELEMENT_WORD_2 = 22;

// Read and write control word k through the CTLSTR slot; a word outside the
// area the slot points to raises MemFault.
inline int16_t control_word(int32_t base, uint32_t k) {
  return ld<int16_t>(block_ptr(Blk::CTLSTR, control_word_offset(base, k), 2));
}
inline void set_control_word(int32_t base, uint32_t k, int16_t v) {
  st<int16_t>(block_ptr(Blk::CTLSTR, control_word_offset(base, k), 2), v);
}

// The user's name, filled at start-up (QNSTART GETUSRNM), blank-padded.
inline constexpr Bytes<Blk::CTLSTR> USER_NAME{0, 8};

// SCAN's display FORMAT text.
inline constexpr Bytes<Blk::CTLSTR> DISPLAY_FORMAT{0, 3600};

}  // namespace qn::ctlstr
