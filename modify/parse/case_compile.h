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
  bool inconsistent = false;    // the steps contradict the segment tree (461 shown)
  // Where each element of the work area went: its work position and its
  // position in the record, in the order of the record.
  std::vector<std::pair<int, int>> moved;
};

// Builds the compiled record of the work area.  While ordering it warns of
// a segment the case refers to whose type the case logic does not serve
// (469, no default element for it) and of an action of a segment off the
// path that the steps before it took (467); both warnings are left out
// when ENVIR 96 is set.  A step from a segment that is not an ancestor of
// its target shows 461 and marks the case inconsistent.
CompiledCase compile_case(const CaseWork& work);

// Copies the record into the case-logic area: through the area allocator
// when `pooled` (a procedure with cases), else into a block of its own
// (CRTSTR 24 and 28).  The record's word index in the area; -1 when no
// room was found (message 206 has been shown).
int32_t store_case(const CompiledCase& c, bool pooled);

// The case's field tests: for every plain segment with elements in the
// case, one screening entry (equal to the transaction's value) in GTEST's
// test table for each field after the segment's keys whose bit is set in
// the case's field map (the fields its MATCH statements named); the
// segment's entries are chained, the first one's number goes to the
// segment's word of a 128-byte block from the area allocator, and the
// block's integer address to the stored record's positions 39-40.  No
// entry: no block.  False when the table or the area is full (message 455
// or 206 shown).
bool make_field_tests(int32_t record_index, const CompiledCase& c, const uint8_t* case_fields, int32_t map_bits);

// The word index, in the case-logic area, of an integer address in it.
int32_t area_word_index(uint32_t iaddr);

}  // namespace qn::modify
