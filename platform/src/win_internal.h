// State shared by the window core and its drawing side.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::gdi::detail {
class Raster;
}

namespace qn::win::detail {

struct ScrollBar {
  int min = 0, max = 0, pos = 0;
  bool shown = false;
};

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
  bool disabled = false;  // EnableWindow(FALSE): no input, passed over by focus
  uint16_t id = 0;        // a child's number (GWW_ID)
  std::vector<uint8_t> extra;  // the class's window words
  ScrollBar vbar, hbar;   // the WS_VSCROLL and WS_HSCROLL bars
  ScrollBar ctl;          // a scroll-bar control's own (SB_CTL)
  gdi::Surface surface;
  std::shared_ptr<gdi::detail::Raster> raster;  // made at the first drawing in pixels
  bool cells_drawn = false;  // something was drawn on the cells
};

// Makes top the active window, telling the old and new one (win.cpp).
void activate(hwnd top);
// The windows whose parent is wnd (win.cpp).
std::vector<hwnd> children_of(hwnd wnd);
// Alt's key up that follows opens no menu (win.cpp).
void forget_alt();
// In menu mode the menu takes the key messages: true when it took m
// (menu.cpp).
bool menu_mode_key(const Msg& m);

// Whether a window and every window above it are enabled.
bool takes_input(hwnd wnd);

// The window, nullptr when there is none.
Window* find(hwnd wnd);
// The client size of a window.
void client_size(const Window& w, int* cx, int* cy);
// Re-grids a surface to the window's client area and a cell size,
// keeping what fits when only the area changed.
void fit_surface(Window& w, int cell_width, int cell_height);

}  // namespace qn::win::detail
