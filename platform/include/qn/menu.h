// Menus of the headless windows: a window's menu bar holds items named by
// command number, each enabled, greyed or disabled and checked or not;
// an item may open a popup menu of its own (a sub-menu), and separators
// divide a popup.  A library that serves a command switches its item on
// the frame's menu; which items exist is the menu owner's affair, and
// switching a command the menu lacks does nothing.
//
// A choice is made headless, as the user makes it: choose() walks to an
// item the way a click does, and menu mode by keys (Alt alone, F10 or
// Alt+letter, then arrows, letters, Enter and Esc) runs inside the frame's
// default window procedure.  Both send the frame the messages a choice
// sends: WM_INITMENU, WM_INITMENUPOPUP for each popup opened,
// WM_MENUSELECT for each item highlighted, WM_MENUSELECT with flags
// 0xFFFF and menu 0 when the menu closes, then WM_COMMAND for an enabled
// item.  tracking() says what is open and highlighted, for drawing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::menu {

using hmenu = uint16_t;

enum : unsigned {
  MF_BYCOMMAND = 0x0000,
  MF_STRING = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_MENUBARBREAK = 0x0020,
  MF_MENUBREAK = 0x0040,
  MF_HILITE = 0x0080,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800,
  MF_SYSMENU = 0x2000,
  MF_MOUSESELECT = 0x8000,
};

// CreateMenu (a menu bar) and CreatePopupMenu.
QN_API hmenu create();
QN_API hmenu create_popup();
// DestroyMenu: the menu and the popups it holds.
QN_API bool destroy(hmenu m);
QN_API bool is_menu(hmenu m);
// AppendMenu / InsertMenu / ModifyMenu: with MF_POPUP, id is the handle
// of the popup the item opens; with MF_SEPARATOR the item has no text.
// insert places the item before the one at position (MF_BYPOSITION; -1
// or past the end appends) or before the item of command position.
QN_API bool append(hmenu m, uint16_t id, const char* text, unsigned flags = 0);
QN_API bool insert(hmenu m, int position, unsigned flags, uint16_t id, const char* text);
QN_API bool modify(hmenu m, int position, unsigned flags, uint16_t id, const char* text);
// RemoveMenu leaves an item's popup alive; DeleteMenu destroys it.
QN_API bool remove(hmenu m, int position, unsigned flags);
QN_API bool delete_item(hmenu m, int position, unsigned flags);
// GetMenuItemCount (-1 for no menu), GetMenuItemID (-1 for a popup or
// no item, 0 for a separator), GetSubMenu (0 when not a popup).
QN_API int item_count(hmenu m);
QN_API int item_id(hmenu m, int position);
QN_API hmenu sub_menu(hmenu m, int position);
// GetMenuString: copies the text (cut to size - 1, NUL-ended) and returns
// its length; 0 when there is no such item.
QN_API int text(hmenu m, int position, unsigned flags, char* out, int size);
// SetMenu / GetMenu.
QN_API bool set(win::hwnd wnd, hmenu m);
QN_API hmenu of(win::hwnd wnd);
// EnableMenuItem / CheckMenuItem: the item's previous state bits, -1
// when the menu has no such item.  By command the popups are searched too.
QN_API int enable_item(hmenu m, uint16_t id, unsigned flags);
QN_API int check_item(hmenu m, uint16_t id, unsigned flags);
// GetMenuState: the item's state bits (for a popup item MF_POPUP and its
// item count in the high byte), -1 when there is none.
QN_API int state(hmenu m, uint16_t id, unsigned flags = MF_BYCOMMAND);

// --- compiled-in menus ---

// One line of a menu as a library compiles it in: level 0 items are the
// bar's, an MF_POPUP item opens the items of the next level that follow
// it.  id is the command (unused for a popup or a separator).
struct TemplateItem {
  int level;
  uint16_t id;
  const char* text;
  unsigned flags;
};
// Registers menu id of a module (its items are the library's own
// constant data and are not copied).
QN_API void add_template(const char* module, uint16_t id, const TemplateItem* items, size_t count);
// LoadMenu: a fresh menu built from the module's menu id; 0 (logged)
// when the module has no such menu.
QN_API hmenu load(const char* module, uint16_t id);

struct Template {
  template <size_t N>
  Template(const char* module, uint16_t id, const TemplateItem (&items)[N]) {
    add_template(module, id, items, N);
  }
};

// --- choosing ---

// Does what choosing command id from the frame's menu does (see above);
// true when WM_COMMAND was sent, false for a greyed or disabled item, a
// command the menu lacks or a frame without a menu (logged).
QN_API bool choose(win::hwnd frame, uint16_t id);

// What menu mode has open: the frame, the menus from the bar down to the
// innermost open popup, and the position highlighted in each (-1: none).
// frame is 0 outside menu mode.
struct Tracking {
  win::hwnd frame = 0;
  std::vector<hmenu> menus;
  std::vector<int> highlighted;
};
QN_API Tracking tracking();
// The pointer moves over item pos of the innermost open menu: the item is
// highlighted (a separator too) and WM_MENUSELECT tells it; false outside
// menu mode or for no such item.
QN_API bool point_at(int pos);
// Leaves menu mode as Esc at the bar does.
QN_API void end_tracking();

// The frame's default procedure hands menu keys here: Alt let go alone,
// F10 and Alt+letter open menu mode; true when the key was taken.
bool default_key(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);

}  // namespace qn::menu
