// The main program's windows: its frame and, inside it, QNHOST's console
// text window.
#pragma once
#include <string>

#include "qn/module.h"
#include "qn/win.h"

namespace qn::wquarn {

struct Desktop {
  win::hwnd frame = 0;
  win::hwnd console = 0;
};

// Creates the frame (caption: the title text and the current directory)
// and the console window of QNHOST, shows both full screen and gives the
// console the keyboard.  Closing the frame ends the engine's run in order.
bool open_desktop(mod::hmodule host, mod::hmodule program, Desktop* out, std::string* error);

}  // namespace qn::wquarn
