// Directory page, instance places and pointers (qn/dbfile/directory.h).
#include "qn/dbfile/directory.h"

#include <cstring>

namespace qn::dbfile {

namespace dir {

// Reads the tables of a directory page and keeps a page's list of freed instance places. shape
// checks the entry count before using it to find the table's edge, then checks that the password
// after the last word ends before that edge. The free list runs through the freed places
// themselves: free_place puts a place at the head and take_freed_place removes the head, so the
// last one freed is the first reused.
Shape shape(const uint8_t* page) {
  Shape s;
  s.count = COUNT.get(page);
  s.last_word = LAST_WORD.get(page);
  if (s.count > MAX_ENTRIES) {
    s.damage = Damage::TooManyEntries;
  } else if (password_offset(s.last_word) + PASSWORD_BYTES > entry_offset(s.count)) {
    s.damage = Damage::LastWord;
  }
  return s;
}

uint32_t segment_entries(const uint8_t* page, uint32_t k) {
  if (k > MAX_ENTRIES) k = MAX_ENTRIES;
  // Searches downward, so gaps among the lower entries do not matter; when none of them is set the
  // answer is k + 1, outside the range asked about.
  for (uint32_t j = k; j >= 1; --j)
    if (segment_entry(page, j)) return j;
  return k + 1;
}

uint16_t highest_page(const uint8_t* page, uint32_t k) {
  if (k > MAX_ENTRIES) k = MAX_ENTRIES;
  uint16_t h = 0;
  for (uint32_t j = 1; j <= k; ++j)
    if (last_page(page, j) > h) h = last_page(page, j);
  return h;
}

bool has_password(const uint8_t* page, uint32_t n) {
  uint32_t at = password_offset(n);
  if (at + PASSWORD_BYTES > DATA_BYTES) return false;
  return ld<uint32_t>(page + at) != 0;
}

}  // namespace dir

bool free_place(uint8_t* page, uint32_t p, uint32_t words, uint32_t pointers, bool in_use) {
  // Nothing is written until the place is known to fit, so a refusal leaves the page and its list
  // as they were.
  if (pointers < 1 || pointers > words || !instance_fits(p, words, CAPACITY.get(page))) return false;
  uint8_t* place = page + word_offset(p);
  uint8_t first[4];
  std::memcpy(first, place, 4);
  uint16_t head = FREE_LIST.get(page);
  Pointer freed{uint16_t(in_use ? PAGE_NUMBER.get(page) : 0), uint16_t(head & 0x3FF), FREED};
  pack(place, freed);
  if (words > pointers) {
    // With 5 words and 2 pointers, word 0 becomes the link, word 1 is left alone, word 2 receives
    // the old word 0, and words 3 and 4 become freed pointers.
    std::memcpy(place + 4 * pointers, first, 4);
    for (uint32_t w = pointers + 1; w < words; ++w) pack(place + 4 * w, freed);
  }
  FREE_LIST.set(page, uint16_t(p));
  return true;
}

uint32_t take_freed_place(uint8_t* page, uint32_t words) {
  uint16_t head = FREE_LIST.get(page);
  if (head == 0 || !instance_fits(head, words, CAPACITY.get(page))) return 0;
  Pointer p = unpack(page + word_offset(head));
  if (p.code != FREED) return 0;
  if (p.position == head) return 0;  // a list that names itself would never end
  FREE_LIST.set(page, p.position);
  return head;
}

}  // namespace qn::dbfile
