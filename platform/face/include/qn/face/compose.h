// The compositor: the active frame as the terminal shows it, cell for
// cell.  A frame with a menu has its bar on row 0 and its client area
// from row 1; without one the client area is the whole screen.  Each
// visible child stands at its place over its parent (a window with its
// own scroll bar shows it in its last column or row), the frame's open
// modeless dialogs over it, and the menu mode's open popups over all.
#pragma once
#include <vector>

#include "qn/face/prompt.h"
#include "qn/face/screen.h"
#include "qn/menu.h"
#include "qn/win.h"

namespace qn::face {

// The top-level window a window lies in (0 for none), and the dialog
// (0 for none).
win::hwnd top_of(win::hwnd wnd);
win::hwnd dialog_of(win::hwnd wnd);

// Copies the cells of src that lie on dst into it, and the cursor when
// src has one.
void blit(Overlay& dst, const Overlay& src);

// The rows the frame's menu bar takes: 1 with a menu, else 0.
int menu_rows(win::hwnd frame);

// The screen cell of a window's client point (pixels), on a screen that
// shows frame with top_rows rows above its client area.
void cell_of_point(win::hwnd frame, int top_rows, win::hwnd wnd, int x, int y, int* row, int* col);

// The menu bar of frame on row 0 of the screen, and, in menu mode, the
// open popups under their titles: separators as lines, greyed items dim,
// checked ones marked, accelerator texts to the right.
void draw_menus(Overlay& screen, win::hwnd frame, const menu::Tracking& tracking);

// The modeless dialogs open over frame (the modal one aside).
std::vector<win::hwnd> modeless_dialogs(win::hwnd frame);

// The whole screen: frame, its children, its modeless dialogs, its menus.
// The cursor is the caret's when a window of the frame outside the
// dialogs owns it, the focused field's in a modeless dialog that has the
// focus.
Overlay compose(win::hwnd frame, int rows, int cols, const ScreenPainter& painter);

}  // namespace qn::face
