// What the disk-full dialog uses of the text pop-ups (qn/popup.h): a menu
// (the chosen item from 0, -1 for Esc), a box shown without waiting and
// the removal of a box, all on a pop-up record; and present(), which says
// whether a routine the dialog needs is there.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/popup.h"

namespace qn::pages {

template <typename F>
inline bool present(F* f) {
  return f != nullptr;
}

}  // namespace qn::pages
