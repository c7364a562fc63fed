// Look-ups in the MODIFY keyword tables.
#include "keywords.h"

#include "qn/primitives.h"

namespace qn::modify {

int lookup(const KeywordTable& table, const uint8_t* word) {
  int16_t stride = table.width, compare = table.compare, count = table.count();
  return LKP(reinterpret_cast<const uint8_t*>(table.entries.data()), &stride, &compare, &count, word);
}

// The two-sided conditions, and any number outside the table, come out as Both.
OnSide on_side(int condition) {
  switch (condition) {
    case ON_MATCH:
    case ON_NEXT:
    case ON_NEXT_DOT:
      return OnSide::Match;
    case ON_NOMATCH:
    case ON_NONEXT:
      return OnSide::Nomatch;
    case ON_VALID:
      return OnSide::Valid;
    case ON_INVALID:
      return OnSide::Invalid;
    default:
      return OnSide::Both;
  }
}

// The numbers are entry positions in kOnNomatchActions, so a change to that table's order must be
// repeated here. TYPE, entry 12, is the gap between IF and REPT.
bool allowed_on_both(int nomatch_action) {
  // CRTFORM 5, PROMPT 6, GOTO 10, IF 11, REPT. 13 to SORTHOLD 30, WINFORM 31.
  return nomatch_action == 5 || nomatch_action == 6 || nomatch_action == 10 || nomatch_action == 11 ||
         (nomatch_action >= 13 && nomatch_action <= 31);
}

}  // namespace qn::modify
