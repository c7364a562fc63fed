// FUNCM: the current verb, the verb of the last report and the verb table
// through which the command loop turns a command word into a verb number.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::funcm {

// Current verb number (IFUN); 8 = MODIFY.
inline constexpr Field<Blk::FUNCM, int32_t> VERB{0};
// The same number where it is read or written as a 16-bit word.
inline constexpr Field<Blk::FUNCM, int16_t> VERB_16{0};
inline constexpr int32_t VERB_MODIFY = 8;
// Verb number of the last report (LFUNCT).
inline constexpr Field<Blk::FUNCM, int32_t> LAST_REPORT_VERB{4};

// The verb table: 100 blank-padded 8-character words; verb n is entry n.
inline constexpr uint32_t VERB_COUNT = 100;
inline constexpr uint32_t VERB_WORD_BYTES = 8;
inline constexpr Bytes<Blk::FUNCM> VERB_TABLE{8, VERB_COUNT * VERB_WORD_BYTES};
// Word of verb n (from 1).
inline constexpr Bytes<Blk::FUNCM> verb_word(uint32_t n) {
  if (n < 1 || n > VERB_COUNT) throw std::out_of_range("verb number out of range");
  return {8 + VERB_WORD_BYTES * (n - 1), VERB_WORD_BYTES};
}

}  // namespace qn::funcm
