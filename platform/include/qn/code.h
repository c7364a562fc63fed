// Code handles: 32-bit values that stand for native functions wherever a
// function pointer must sit in a 32-bit slot (routine tables, conversion
// vectors, callbacks stored in laid-out areas).  Their high words lie
// above every data selector, so a code handle never names data.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::code {

using handle = uint32_t;
using fnptr = void (*)();

// The handle of fn; the same function always gets the same handle.
// A null function has handle 0.
QN_API handle reg(fnptr fn);

// The function behind h, or nullptr for 0 or an unknown handle.
QN_API fnptr get(handle h);

template <typename F>
inline handle of(F* fn) {
  return reg(reinterpret_cast<fnptr>(fn));
}

template <typename F>
inline F* as(handle h) {
  return reinterpret_cast<F*>(get(h));
}

}  // namespace qn::code
