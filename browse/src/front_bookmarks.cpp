// BRWBOOK, BRWBKCLR, BRWBKCNT: the bookmark list of the BROWSE front end.
// The bookmarks are SCAN's, kept in SMCM: slot i is bookmark i + 1, S
// entries of 14 bytes (S the file's segments) from byte 14 S (i + 1), used
// when its first word is not 0; at most ten are offered.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "front_step.h"
#include "qn/blocks/levcm.h"
#include "qn/bytes.h"

namespace qn::browse::front::step {

// The number of bookmarks set (their slot's first word not 0).
int BRWBKCNT() {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  int n = 0;
  for (int i = 0; i < 10 && 14 * segments * (i + 2) <= 5000; ++i)
    if (ld<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2)) != 0) ++n;
  return n;
}

// The bookmark slots SCAN keeps in SMCM: slot i is bookmark i + 1, S
// entries of 14 bytes from byte 14 S (i + 1), used when its first word is
// not 0.  At most ten are offered.
int BRWBOOK(bool to_set) {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  std::vector<bool> used;
  for (int i = 0; i < 10 && 14 * segments * (i + 2) <= 5000; ++i)
    used.push_back(ld<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2)) != 0);
  if (used.empty()) return -1;
  std::vector<std::string> items;
  std::vector<bool> enabled;
  if (to_set) {
    // Every slot, a used one with the check mark in its first column.
    for (size_t i = 0; i < used.size(); ++i) {
      items.push_back(std::string(1, used[i] ? char(kCheck) : ' ') + text(12, 2) + std::to_string(i + 1));
      enabled.push_back(true);
    }
  } else {
    // Up to the last used slot; the slots not used before it disabled.
    size_t last = used.size();
    while (last > 0 && !used[last - 1]) --last;
    for (size_t i = 0; i < last; ++i) {
      items.push_back(text(12, 2) + std::to_string(i + 1));
      enabled.push_back(used[i]);
    }
    if (last == 0) {
      pick_list(text(12, 1), {text(12, 3)}, {false}, 0, pop::QUESTIONS);
      return -1;
    }
  }
  return pick_list(text(12, to_set ? 0 : 1), items, enabled, 0, pop::QUESTIONS);
}

// Every bookmark slot marked as not used (its first word 0).
void BRWBKCLR() {
  const int segments = std::max<int>(levcm::SEGMENT_COUNT.get(), 1);
  for (int i = 0; 14 * segments * (i + 2) <= 5000; ++i)
    qn::st<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * (i + 1)), 2), int16_t(0));
}

}  // namespace qn::browse::front::step
