// Fuzzes the table look-ups LKP, LKPA, LKPX and LKPXA over fuzzed tables
// and keys.  Strides and counts are chosen so that every entry, alias and
// key the routine may read lies inside its buffer (each buffer is exactly
// as long as its contents, so a read past it is caught); the results are
// checked against the rules of each look-up.
//
// Input: flags, stride, count, key length, field width, key entry, then
// the table bytes.  Flag 1 negates the stride, 2 the key length (LKP),
// 4 takes the key from the start of the chosen entry instead of from the
// end of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/primitives.h"

namespace {

constexpr size_t kAlias = 12;
constexpr size_t kHeader = 6;

void check(bool ok) {
  if (!ok) std::abort();
}

// The most entries of `size` bytes apart whose `reach` bytes all lie in a
// table of `table_size` bytes.
int32_t entries_that_fit(size_t table_size, size_t size, size_t reach, int32_t wanted) {
  if (size == 0 || reach > table_size) return 0;
  size_t fit = (table_size - reach) / size + 1;
  return wanted < static_cast<int32_t>(fit) ? wanted : static_cast<int32_t>(fit);
}

bool all_blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// Entry numbers in the order a stride searches them.
std::vector<int32_t> search_order(int16_t stride, int32_t count) {
  std::vector<int32_t> order;
  for (int32_t i = 1; i <= count; ++i) order.push_back(stride > 0 ? i : count + 1 - i);
  return order;
}

void fuzz_lkp(const std::vector<uint8_t>& table, int16_t stride, size_t size, int32_t wanted,
              int16_t key_length, const std::vector<uint8_t>& key, bool alias) {
  size_t n = key.size();
  int32_t count = entries_that_fit(table.size(), size, (alias ? kAlias : 0) + n, wanted);
  int16_t c16 = static_cast<int16_t>(count);
  int32_t r = alias ? LKPA(table.data(), &stride, &key_length, &c16, key.data())
                    : LKP(table.data(), &stride, &key_length, &c16, key.data());
  if (count < 1 || stride == 0 || key_length == 0) {
    check(r == 0);
    return;
  }
  bool invert = key_length < 0;
  auto satisfies = [&](int32_t i) {
    const uint8_t* e = table.data() + size * static_cast<size_t>(i - 1);
    bool name = (std::memcmp(e, key.data(), n) == 0) != invert;
    bool via_alias = alias && ((std::memcmp(e + kAlias, key.data(), n) == 0) != invert);
    return name || via_alias;
  };
  int32_t expected = 0;
  for (int32_t i : search_order(stride, count))
    if (satisfies(i)) {
      expected = i;
      break;
    }
  check(r == expected);
}

void fuzz_lkpx(const std::vector<uint8_t>& table, int16_t stride, size_t size, int32_t wanted,
               int16_t width, const std::vector<uint8_t>& key, bool alias) {
  size_t n = key.size();
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  int32_t count = entries_that_fit(table.size(), size, (alias ? kAlias : 0) + (w > n ? w : n), wanted);
  int16_t c16 = static_cast<int16_t>(count);
  int16_t key_length = static_cast<int16_t>(n);
  int32_t r = alias ? LKPXA(table.data(), &stride, &width, &c16, key.data(), &key_length)
                    : LKPX(table.data(), &stride, &width, &c16, key.data(), &key_length);
  if (count < 1 || width < 1 || stride == 0 || n < 1 || n > w) {
    check(r == 0);
    return;
  }
  // 0 no match, 1 abbreviation, 2 exact.
  auto classify = [&](const uint8_t* field) {
    if (std::memcmp(field, key.data(), n) != 0) return 0;
    return all_blank(field + n, w - n) ? 2 : 1;
  };
  int32_t exact = 0, first = 0, abbreviations = 0;
  for (int32_t i : search_order(stride, count)) {
    const uint8_t* e = table.data() + size * static_cast<size_t>(i - 1);
    int m = classify(e);
    if (m == 0 && alias) m = classify(e + kAlias);
    if (m == 2) {
      exact = i;
      break;
    }
    if (m == 1 && abbreviations++ == 0) first = i;
  }
  int32_t expected = exact ? exact : (abbreviations > 1 ? -1 : first);
  check(r == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  uint8_t flags = data[0];
  size_t magnitude = data[1] % 65;  // 0 (refused) to 64
  int32_t wanted = data[2];
  size_t key_size = data[3] % 33;
  int16_t width = static_cast<int16_t>(data[4] % 34) - 1;  // -1 (refused) to 32
  size_t key_entry = data[5];

  std::vector<uint8_t> table(data + kHeader, data + size);
  int16_t stride = static_cast<int16_t>(flags & 1 ? -static_cast<int>(magnitude) : static_cast<int>(magnitude));

  std::vector<uint8_t> key(key_size);
  size_t from = magnitude * key_entry;
  if (key_size == 0) {
    // An empty key: nothing to copy.
  } else if ((flags & 4) && from + key_size <= table.size()) {
    std::memcpy(key.data(), table.data() + from, key_size);
  } else if (key_size <= table.size()) {
    std::memcpy(key.data(), table.data() + table.size() - key_size, key_size);
  }
  int16_t key_length = static_cast<int16_t>(flags & 2 ? -static_cast<int>(key_size) : static_cast<int>(key_size));

  fuzz_lkp(table, stride, magnitude, wanted, key_length, key, false);
  fuzz_lkp(table, stride, magnitude, wanted, key_length, key, true);
  fuzz_lkpx(table, stride, magnitude, wanted, width, key, false);
  fuzz_lkpx(table, stride, magnitude, wanted, width, key, true);
  return 0;
}
