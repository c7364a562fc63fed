// The full-screen face of quarn on a terminal.
//
// While it runs, the terminal is in raw mode: the console window's cells
// are drawn on it (only what changed, at most every few milliseconds
// while output streams, always before input is awaited, all of them at
// once after a resize or a resume), the caret is
// the terminal's cursor, the frame's caption is the terminal's title,
// and the terminal's keys are posted as key messages to the window with
// the keyboard.  Message boxes and dialogs are drawn as boxes over the
// console and take the keys until they are answered; the DDE server's
// status window, while it is shown, stands in the console's corner.  The
// terminal is lent to a program that runs on it (the user's shell) and
// taken back, redrawn, after.  Standard error goes to quarn.log in the
// Windows directory meanwhile, so nothing writes across the screen.  The
// terminal is given back as it was on every way out: stop(), the end of
// the process, a fatal signal, or a hang-up.
#pragma once
#include "qn/win.h"

namespace qn::wquarn::terminal {

// Takes the terminal over for the console window; false when standard
// input or output is not a terminal.
bool start(win::hwnd console, win::hwnd frame);
// Draws the last frame and gives the terminal back.  Safe to call twice.
void stop();
// Draws what changed now.
void flush();

}  // namespace qn::wquarn::terminal
