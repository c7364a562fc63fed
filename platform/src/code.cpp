#include "qn/code.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace qn::code {
namespace {

constexpr handle kBase = 0xC0000000u;

struct Registry {
  std::vector<fnptr> fns;
  std::unordered_map<fnptr, handle> index;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

handle reg(fnptr fn) {
  if (fn == nullptr) return 0;
  Registry& r = registry();
  auto it = r.index.find(fn);
  if (it != r.index.end()) return it->second;
  // Handles look like far code pointers: selector-like high word, even
  // offsets, so no two functions ever share one.
  handle h = kBase + static_cast<handle>(r.fns.size()) * 4;
  r.fns.push_back(fn);
  r.index.emplace(fn, h);
  return h;
}

fnptr get(handle h) {
  if (h < kBase || (h & 3) != 0) return nullptr;
  Registry& r = registry();
  std::size_t i = (h - kBase) / 4;
  return i < r.fns.size() ? r.fns[i] : nullptr;
}

}  // namespace qn::code
