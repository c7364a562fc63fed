// ZRAHOST's cells as a platform window while a terminal window is open.
#pragma once
#include "qn/win.h"

namespace qn::zra {

void show_window(const char* title);
void close_window();
win::hwnd shown_frame();

}  // namespace qn::zra
