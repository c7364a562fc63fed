// The order of the windows, for a face that draws them: the top-level
// windows in z-order and each window's children.
#pragma once
#include <vector>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::win {

// The top-level windows in z-order, the topmost first: a new one goes on
// top, and the one made active comes to the top.
QN_API std::vector<hwnd> top_windows();
// Puts a top-level window under all the others; false for a false
// handle or a child window.
QN_API bool send_to_bottom(hwnd wnd);
// The windows whose parent is wnd, in the order they were made.
QN_API std::vector<hwnd> children(hwnd wnd);

}  // namespace qn::win
