// The case compiler: turns the case work area into a compiled case
// record.  The elements are sorted into the lists of their directory
// levels (the main line, each segment's ON MATCH and ON NOMATCH lists,
// AT START and AT END), every list ends with the end element (41, 0), and
// the record is copied into the case-logic area.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "case_work.h"

namespace qn::modify {

struct CompiledCase {
  std::vector<int16_t> record;  // the compiled record, position 1 first
  int32_t lowest_level = 0;     // the lowest level whose list is not empty
  uint8_t segments[8] = {};     // segments 1..N with elements (bit L)
  // Where each element of the work area went: its work position and its
  // position in the record, in the order of the record.
  std::vector<std::pair<int, int>> moved;
};

// Builds the compiled record of the work area.
CompiledCase compile_case(const CaseWork& work);

// Copies the record into the case-logic area: through the area allocator
// when `pooled` (a procedure with cases), else into a block of its own
// (CRTSTR 24 and 28).  The record's word index in the area; -1 when no
// room was found (message 206 has been shown).
int32_t store_case(const CompiledCase& c, bool pooled);

// The word index, in the case-logic area, of an integer address in it.
int32_t area_word_index(uint32_t iaddr);

}  // namespace qn::modify
