// Page trailer stamps and the format of a new page.
#include <cstring>

#include "qn/dbfile/page_format.h"

namespace qn::dbfile {

void stamp(uint8_t* page, const uint8_t* clock, int32_t run) {
  std::memcpy(page + CLOCK_STAMP, clock, CLOCK_STAMP_BYTES);
  RUN_STAMP.set(page, run);
}

void format_new(uint8_t* page, uint16_t number, uint8_t owner, bool mark, const uint8_t* clock) {
  std::memset(page, UNFORMATTED, UNFORMATTED_BYTES);
  std::memset(page + NEXT_PAGE.off, 0, PAGE_BYTES - NEXT_PAGE.off);
  // Hundredths, seconds, minutes and hours: the last four clock bytes.
  std::memcpy(page + CLOCK_STAMP + 3, clock + 3, 4);
  if (mark) CIPHER_MARK.set(page, ENCIPHERED);
  NEXT_UNUSED.set(page, 1);
  CAPACITY.set(page, NEW_PAGE_CAPACITY);
  PAGE_NUMBER.set(page, number);
  OWNER.set(page, owner);
}

}  // namespace qn::dbfile
