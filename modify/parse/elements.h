// The element kinds of the case logic: the words each kind takes, the two
// flag tables the run time steps by, and the kinds that belong to a
// segment's ON MATCH and ON NOMATCH lists.
#pragma once
#include <cstdint>

namespace qn::modify {

inline constexpr int kKindCount = 83;

// Position (in words, from 1) of a case record's 32-bit integer address of
// its 128-byte field-test block; 0 when the case tests no field.
inline constexpr int kFieldTestBlockPosition = 39;

// Element kinds the parser writes by name.
enum Kind : int16_t {
  K_REJECT_MATCH = 1, K_UPDATE = 2, K_DELETE = 3, K_COMPUTE_MATCH = 4, K_INCLUDE_MATCH = 5,
  K_VALIDATE_MATCH = 6, K_CRTFORM_MATCH = 7, K_TYPE_MATCH = 8, K_REJECT_NOMATCH = 9,
  K_COMPUTE_NOMATCH = 10, K_INCLUDE_NOMATCH = 11, K_VALIDATE_NOMATCH = 12, K_CRTFORM_NOMATCH = 13,
  K_TYPE_NOMATCH = 14, K_COMPUTE = 15, K_VALIDATE = 16, K_VALID_TYPE = 17, K_INVALID_TYPE = 18,
  K_FREEFORM_MATCH = 19, K_PROMPT_MATCH = 20, K_FREEFORM_NOMATCH = 22, K_PROMPT_NOMATCH = 23,
  K_PROMPT = 25, K_FREEFORM = 26, K_CRTFORM = 27, K_FIXFORM = 28, K_NO_FORM = 29, K_TYPE = 30,
  K_CONTINUE_TO = 31, K_FIXFORM_MATCH = 32, K_FIXFORM_NOMATCH = 33, K_NULL_FORM = 34, K_GOTO = 35,
  K_GOTO_MATCH = 36, K_GOTO_NOMATCH = 37, K_IF = 38, K_IF_MATCH = 39, K_IF_NOMATCH = 40,
  K_SKIP_SEG0 = 41, K_STEP = 42, K_STEP_MATCH = 43, K_INVALID_GOTO = 44, K_STEP_NOMATCH = 45,
  K_REPEAT_MATCH = 46, K_CLEAR_MATCH = 52, K_REPEAT_NOMATCH = 53, K_CLEAR_NOMATCH = 59,
  K_REPEAT = 60, K_CLEAR = 66, K_UMF = 70, K_VALID_PERFORM = 76, K_INVALID_PERFORM = 77,
  K_SORTHOLD = 78, K_WINFORM = 81, K_WINFORM_MATCH = 82, K_WINFORM_NOMATCH = 83
};

// Length in words of an element of the kind (kind word included), with
// the field bit map of W words where the kind carries one; 0 for a kind
// outside 1..83.
int kind_length(int kind, int bitmap_words);

// The lengths as they are kept in a compiled procedure: kinds 2, 52, 59
// and 66 hold 0, 3, 3 and 3, set to their full length at run-time start.
int stored_kind_length(int kind);

// Flag A: the element is still run while a transaction is being rejected.
bool runs_while_rejecting(int kind);
// Flag B: running the element in a segment's action list counts as an
// action taken.
bool counts_as_action(int kind);

// The kinds of a segment's ON MATCH list and of its ON NOMATCH list.
bool is_match_kind(int kind);
bool is_nomatch_kind(int kind);
inline bool is_repeat_kind(int kind) { return kind == 46 || kind == 53 || kind == 60; }

}  // namespace qn::modify
