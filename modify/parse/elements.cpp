/*
 * Answers questions about an element kind from fixed tables indexed by kind - 1. The lengths let a
 * reader step from one element to the next, so a wrong entry would misplace everything behind it
 * in a list. Kinds outside 1..83 get length 0 and false from every test.
 */
#include "elements.h"

#include <string_view>

namespace qn::modify {

namespace {

// Lengths of kinds 1..83; kinds 2, 52, 59 and 66 as stored.
constexpr int16_t kLengths[kKindCount] = {
    2,  0,  2,  4,  2,  4,  10, 7,  2,  4,  2,  4,  10, 7,  4,  4,  9,  9,  10, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 10, 7,  3,  10, 10, 10, 8,  8,  8,  4,  4,  4,  2,  3,
    3,  10, 3,  4,  4,  3,  3,  9,  3,  3,  4,  4,  3,  3,  9,  3,  3,  4,  4,  3,  3,
    9,  3,  3,  3,  3,  3,  44, 44, 44, 7,  7,  7,  11, 11, 12, 12, 12, 10, 10, 10};

// Y/N by kind 1..80, then 81..83.
constexpr std::string_view kFlagA =
    "NNNNNYNNNNNYNNNNNYYNYYNYYYYYYNNNNYYYYNYYNNNYNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNYNNN"
    "YYY";
constexpr std::string_view kFlagB =
    "YYYYYYNYYYYNNYNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNYYYYYYYYYYYYYYNNNNNNNNYYNNNNYYNYNYY"
    "YNN";
// A flag string that is one letter short or long would shift or lose the answers of later kinds,
// so the build stops.
static_assert(kFlagA.size() == kKindCount && kFlagB.size() == kKindCount);

bool flag(std::string_view table, int kind) { return kind >= 1 && kind <= kKindCount && table[size_t(kind - 1)] == 'Y'; }

}  // namespace

// UPDATE yields 0 here, so a list cannot be walked with stored lengths until the full ones are
// set.
int stored_kind_length(int kind) {
  if (kind < 1 || kind > kKindCount) return 0;
  if (kind == 52 || kind == 59 || kind == 66) return 3;
  return kLengths[kind - 1];
}

int kind_length(int kind, int bitmap_words) {
  // With a 3-word bit map UPDATE takes 5 words and the CLEAR kinds take 6.
  if (kind == K_UPDATE) return bitmap_words + 2;
  if (kind == 52 || kind == 59 || kind == 66) return bitmap_words + 3;
  return stored_kind_length(kind);
}

bool runs_while_rejecting(int kind) { return flag(kFlagA, kind); }
bool counts_as_action(int kind) { return flag(kFlagB, kind); }

// No kind is in both this set and that of is_nomatch_kind. Kinds such as 35 (GOTO) and 42 (STEP)
// are in neither, so false here does not mean ON NOMATCH.
bool is_match_kind(int kind) {
  return (kind >= 1 && kind <= 8) || kind == 19 || kind == 20 || kind == 21 || kind == 31 || kind == 32 ||
         kind == 36 || kind == 39 || kind == 43 || (kind >= 46 && kind <= 52) || kind == 68 || kind == 71 ||
         kind == 74 || kind == 79 || kind == 82;
}

bool is_nomatch_kind(int kind) {
  return (kind >= 9 && kind <= 14) || kind == 22 || kind == 23 || kind == 24 || kind == 33 || kind == 37 ||
         kind == 40 || kind == 45 || (kind >= 53 && kind <= 59) || kind == 69 || kind == 72 || kind == 75 ||
         kind == 80 || kind == 83;
}

}  // namespace qn::modify
