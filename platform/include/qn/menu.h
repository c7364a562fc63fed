// Menus of the headless windows: a window's menu bar holds items named by
// command number, each enabled, greyed or disabled and checked or not.
// A library that serves a command switches its item on the frame's menu;
// which items exist is the menu owner's affair, and switching a command
// the menu lacks does nothing.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::menu {

using hmenu = uint16_t;

enum : unsigned {
  MF_BYCOMMAND = 0x0000,
  MF_ENABLED = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_UNCHECKED = 0x0000,
  MF_CHECKED = 0x0008,
};

QN_API hmenu create();
bool destroy(hmenu m);
QN_API bool append(hmenu m, uint16_t id, const char* text, unsigned flags = 0);
// SetMenu / GetMenu.
QN_API bool set(win::hwnd wnd, hmenu m);
QN_API hmenu of(win::hwnd wnd);
// EnableMenuItem / CheckMenuItem: the item's previous state bits, -1
// when the menu has no such command.
QN_API int enable_item(hmenu m, uint16_t id, unsigned flags);
QN_API int check_item(hmenu m, uint16_t id, unsigned flags);
// GetMenuState: the item's state bits, -1 when there is none.
QN_API int state(hmenu m, uint16_t id);

}  // namespace qn::menu
