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

// The field list of the FREEFORM or PROMPT form being read: its length in
// 16-bit words (32-bit at byte 40) and its entries of two words from byte
// 44 (entry i at words 2i - 1 and 2i): code 1-1999 field number; 2000-2100
// end of a repeat group; 3001-3999 start of the group of level code - 3000
// with its repeat count; 4001-4999 field code - 4000 with the CTLSTR byte
// offset of its prompt text (length word, then the text); 5000 the end.
inline constexpr Field<Blk::CTLSTR, int32_t> FORM_LIST_WORDS{40};
inline constexpr uint32_t FORM_LIST_BASE = 44;
inline constexpr int16_t FORM_GROUP_END = 2000;
inline constexpr int16_t FORM_GROUP_END_LAST = 2100;
inline constexpr int16_t FORM_GROUP_START = 3000;
inline constexpr int16_t FORM_PROMPTED = 4000;
inline constexpr int16_t FORM_LIST_END = 5000;
// FIXFORM column control: move by the second word's columns (negative:
// back), and go on at the first column of the transaction's next record.
inline constexpr int16_t FORM_COLUMN_MOVE = 6000;
inline constexpr int16_t FORM_NEXT_RECORD = 6001;
// The columns of a FIXFORM record the reader holds: a field must end
// within them.
inline constexpr int32_t FIXED_RECORD_COLUMNS = 300;

}  // namespace qn::ctlstr
