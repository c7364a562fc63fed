// State shared by the window core and its drawing side.
#pragma once
#include <map>
#include <string>

#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::win::detail {

struct Window {
  std::string cls;
  WndProc proc = nullptr;
  hwnd parent = 0;
  uint32_t style = 0;
  hinstance instance = 0;
  std::string text;
  Rect rect;              // in the parent's client coordinates
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool invalid = false;   // something to repaint
  Rect update;            // the invalid area (client coordinates)
  gdi::Surface surface;
};

// The window, nullptr when there is none.
Window* find(hwnd wnd);
// The client size of a window.
void client_size(const Window& w, int* cx, int* cy);
// Re-grids a surface to the window's client area and a cell size,
// keeping what fits when only the area changed.
void fit_surface(Window& w, int cell_width, int cell_height);

}  // namespace qn::win::detail
