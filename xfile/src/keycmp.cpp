// _QRNKEYCMP: two key values compared by their type class
// (qn/xfile/acx.h).
#include <cstring>

#include "qn/chain.h"
#include "qn/xfile/acx.h"

namespace {

using namespace qn::xfile;

template <typename T>
int16_t three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T>
T read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int16_t bytewise(const uint8_t* left, const uint8_t* right, int32_t length) {
  const int r = std::memcmp(left, right, size_t(length));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

QN_EXPORT int16_t _QRNKEYCMP(const uint8_t* left, const uint8_t* right, int32_t length, int32_t type_class) {
  if (left == nullptr || right == nullptr || length <= 0) return 0;
  switch (type_class) {
    case kClassInteger:
      // Signed little-endian integers of the widths a key holds; any other
      // width is compared as bytes.
      if (length == 1) return three_way(read<int8_t>(left), read<int8_t>(right));
      if (length == 2) return three_way(read<int16_t>(left), read<int16_t>(right));
      if (length == 4) return three_way(read<int32_t>(left), read<int32_t>(right));
      if (length == 8) return three_way(read<int64_t>(left), read<int64_t>(right));
      break;
    case kClassSingle:
      if (length == 4) return three_way(read<float>(left), read<float>(right));
      break;
    case kClassDouble:
      if (length == 8) return three_way(read<double>(left), read<double>(right));
      break;
    case -1:
      // A type the comparison does not know: QNSTUB is told, and the bytes
      // are compared.
      if (auto* told = qn::host::bind<void()>("_UNIMPCOMP", "QNSTUB")) told();
      break;
    default:
      break;
  }
  return bytewise(left, right, length);
}
