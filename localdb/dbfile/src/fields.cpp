// The shared table and byte routines (qn/dbfile/fields.h; the field move
// is inline there).
#include "qn/dbfile/fields.h"

#include <cstdio>
#include <cstring>

#include "qn/blocks/recdes.h"

namespace qn::dbfile {

namespace {

// Entry i (from 1) in search order for a stride's sign.
const uint8_t* entry(const uint8_t* table, int32_t stride, int32_t count, int32_t n, int32_t* index) {
  *index = stride > 0 ? n : count - n + 1;
  // table points at the lowest entry for both signs. With 5 entries and a stride of -20, the first
  // one visited is index 5, at byte 80.
  int32_t step = stride > 0 ? stride : -stride;
  return table + int64_t(*index - 1) * step;
}

}  // namespace

// Returns the entry's number counted from the low end of the table, also when a negative stride
// searches from the high end, or 0. A negative key_length turns the test round and finds the first
// entry that differs from the key over that many bytes.
int32_t lkp(const uint8_t* table, int32_t stride, int32_t key_length, int32_t count, const uint8_t* key,
            bool alias) {
  if (count < 1 || stride == 0 || key_length == 0) return 0;
  bool differ = key_length < 0;
  int32_t n = differ ? -key_length : key_length;
  for (int32_t k = 1; k <= count; ++k) {
    int32_t index;
    const uint8_t* e = entry(table, stride, count, k, &index);
    // The alias lies 12 bytes after the name. In the reversed search an entry counts as different
    // when neither of them matches.
    bool same = std::memcmp(e, key, n) == 0 || (alias && std::memcmp(e + 12, key, n) == 0);
    if (same != differ) return index;
  }
  return 0;
}

// An exact name, meaning the key followed by blanks, wins at once. Otherwise a single abbreviated
// entry gives its index, several give -1, and none gives 0.
int32_t lkpxa(const uint8_t* table, int32_t stride, int32_t name_length, int32_t count, const uint8_t* key,
              int32_t key_length, bool stop_at_second) {
  if (count < 1 || name_length < 1 || key_length < 1 || key_length > name_length || stride == 0) return 0;
  int32_t found = 0;
  for (int32_t k = 1; k <= count; ++k) {
    int32_t index;
    const uint8_t* e = entry(table, stride, count, k, &index);
    bool abbreviation = false;
    for (const uint8_t* name : {e, e + 12}) {
      if (std::memcmp(name, key, key_length) != 0) continue;
      bool rest_blank = true;
      for (int32_t i = key_length; i < name_length; ++i) rest_blank = rest_blank && name[i] == ' ';
      if (rest_blank) return index;
      abbreviation = true;
    }
    // An entry counts once even when the key abbreviates both its name and its alias.
    if (!abbreviation) continue;
    if (found == 0) {
      found = index;
    } else {
      // Without stop_at_second the search goes on, because a later exact name still beats the
      // ambiguity.
      found = -1;
      if (stop_at_second) return -1;
    }
  }
  return found;
}

void mvclb(int32_t source_length, const uint8_t* source, int32_t destination_length, uint8_t* destination) {
  if (destination_length <= 0) return;
  int32_t n = source_length < destination_length ? source_length : destination_length;
  // memmove lets the two areas overlap. A negative source length copies nothing and leaves the
  // destination all blanks.
  if (n > 0) std::memmove(destination, source, n);
  if (n < 0) n = 0;
  std::memset(destination + n, ' ', destination_length - n);
}

int32_t firstbit(int32_t n, const uint8_t* map) {
  // Bits count from 1 at the high end of the first byte: for the bytes 00 40 the answer is 10.
  for (int32_t i = 1; i <= n; ++i)
    if (map[(i - 1) / 8] & (0x80 >> ((i - 1) % 8))) return i;
  return 0;
}

// Writes 2 to 4 characters without a terminator and returns how many: 7 gives 07 and 123 gives
// 123.
int numtxt(int16_t number, char* out) {
  if (number < 0 || number >= 10000) {
    std::memcpy(out, "****", 4);
    return 4;
  }
  int digits = number < 100 ? 2 : number < 1000 ? 3 : 4;
  char text[8];
  std::snprintf(text, sizeof text, "%0*d", digits, int(number));
  std::memcpy(out, text, digits);
  return digits;
}

}  // namespace qn::dbfile
