// VERBCM: verb state that the command loop keeps between commands.
#pragma once
#include "qn/commons.h"

namespace qn::verbcm {

// Skip the after-command clean-up once.
inline constexpr Field<Blk::VERBCM, int32_t> SKIP_CLEANUP{1178};
// Companion flag (-1 idle).
inline constexpr Field<Blk::VERBCM, int32_t> COMPANION{1222};

// Verb code of the report writer: 0 for RETYPE and REPLOT, 29 for the
// hold clause without a report.
inline constexpr Field<Blk::VERBCM, int32_t> REPORT_VERB_CODE{0};

// SCAN's last accepted subcommand line: its length and, from byte 6, up
// to 80 characters of text (bytes 4-5 stand before the text).
inline constexpr Field<Blk::VERBCM, int32_t> LAST_LINE_LENGTH{0};
inline constexpr uint32_t LAST_LINE_LEAD = 4;
inline constexpr Bytes<Blk::VERBCM> LAST_LINE{6, 80};

// The CRTFORM screen table: eight 16-bit words a screen (s from 1) from
// the word index held in CKIVEN 8; word 6 names the control word of the
// screen's first part, word 7 its cursor (the field where typing resumes).
namespace screens {
inline constexpr uint32_t ENTRY_WORDS = 8;
// Where the table is put when CKIVEN names none: 64 entries end before
// the words the command loop keeps from byte 1178.
inline constexpr int32_t DEFAULT_INDEX = 78;
inline constexpr int32_t MAX_SCREENS = 64;
// Word 1: the form number the screen is read under (CRTSTR 4 then holds
// it); entries are kept by the screen's statement number, 1 to 64, so
// that form numbers above 64 are found too.
inline constexpr uint32_t FORM_NUMBER_WORD = 1;
inline constexpr uint32_t FIRST_PART_WORD = 6;
inline constexpr uint32_t CURSOR_WORD = 7;
// Byte offset in VERBCM of word w (from 1) of screen s's entry.
inline constexpr uint32_t word_offset(int32_t table_index, int32_t s, uint32_t w) {
  return 2u * static_cast<uint32_t>(table_index + (s - 1) * static_cast<int32_t>(ENTRY_WORDS) + static_cast<int32_t>(w) - 1);
}
}  // namespace screens

}  // namespace qn::verbcm
