// The evaluation of screening-test chains (qn/dbfile/screen.h).
#include "qn/dbfile/screen.h"

#include <cstring>

#include "qn/bytes.h"

namespace qn::dbfile {

namespace {

// A '$' in value matches any byte of field; the other bytes must agree exactly. The value "A$C"
// accepts "ABC" but not "ABD".
bool mask_equal(const uint8_t* field, const uint8_t* value, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (value[i] != '$' && value[i] != field[i]) return false;
  return true;
}

// An empty text is found in any field, and a text longer than the field in none, since the loop
// then never starts.
bool contains(const uint8_t* field, uint32_t n, const uint8_t* text, uint32_t m) {
  if (m == 0) return true;
  for (uint32_t i = 0; i + m <= n; ++i)
    if (std::memcmp(field + i, text, m) == 0) return true;
  return false;
}

}  // namespace

// The tests are joined by AND: the first one that fails ends the chain with 0, and first == 0
// gives 1 at once. Damaged numbers and values that cannot be had also give 0.
int evaluate_tests(const Db& d, int first, const uint8_t* record, uint32_t bytes) {
  const Area& g = d.b.area(Blk::GTEST);
  uint32_t words = g.size > TEST_AREA ? (g.size - TEST_AREA) / 2 : 0;
  int t = first;
  for (uint32_t n = 0; t != 0; ++n) {
    // Each test takes at least eight words, so a chain longer than words / 8 must have run into a
    // loop.
    if (t < 1 || uint32_t(t) + 7 > words || n > words / 8) return 0;
    const uint8_t* r = d.b.at(Blk::GTEST, test_offset(uint32_t(t)), 16);
    int relation = TEST_RELATION.get(r);
    int type = TEST_TYPE.get(r);
    uint32_t count = TEST_COUNT.get(r);
    uint32_t offset = TEST_FIELD_OFFSET.get(r);
    // The length is stored less one: a stored 0 means one byte.
    uint32_t length = uint32_t(TEST_FIELD_LENGTH.get(r)) + 1;
    uint32_t address = uint32_t(TEST_VALUES_LOW.get(r)) | uint32_t(TEST_VALUES_HIGH.get(r)) << 16;
    int next = TEST_NEXT.get(r);
    if (uint64_t(offset) + length > bytes) return 0;
    const uint8_t* field = record + offset;
    bool holds = false;
    if (relation == 9 || relation == 10) {
      if (uint32_t(t) + 9 > words) return 0;
      uint32_t m = uint32_t(ld<uint16_t>(d.b.at(Blk::GTEST, test_offset(uint32_t(t) + 8), 2))) + 1;
      // Two characters share a word: a text of 5 needs 3 words, t + 9 to t + 11.
      if (uint32_t(t) + 9 + (m + 1) / 2 > words + 1) return 0;
      const uint8_t* text = d.b.at(Blk::GTEST, test_offset(uint32_t(t) + 9), m);
      holds = contains(field, length, text, m) == (relation == 9);
    } else {
      if (count < 1) count = 1;
      const uint8_t* v = d.values ? d.values(address, count * length) : nullptr;
      if (v == nullptr) return 0;
      auto cmp = [&](uint32_t i) { return compare_value(type, field, v + i * length, length); };
      switch (relation) {
        case 1: case 11: case 49:
          for (uint32_t i = 0; i < count && !holds; ++i) holds = cmp(i) == 0;
          break;
        case 3: case 12:
          holds = true;
          for (uint32_t i = 0; i < count && holds; ++i) holds = cmp(i) != 0;
          break;
        case 2:
          for (uint32_t i = 0; i < count && !holds; ++i) holds = mask_equal(field, v + i * length, length);
          break;
        case 4:
          holds = true;
          for (uint32_t i = 0; i < count && holds; ++i) holds = !mask_equal(field, v + i * length, length);
          break;
        case 5: holds = cmp(0) <= 0; break;
        case 6: holds = cmp(0) < 0; break;
        case 7: holds = cmp(0) >= 0; break;
        case 8: holds = cmp(0) > 0; break;
        case 13: case 14: {
          // With a single value only the lower bound is tested. Relation 14 wants the field inside
          // the bounds, 13 outside.
          bool inside = cmp(0) >= 0 && (count < 2 || cmp(1) <= 0);
          holds = inside == (relation == 14);
          break;
        }
        default: holds = false; break;
      }
    }
    if (!holds) return 0;
    t = next;
  }
  return 1;
}

}  // namespace qn::dbfile
