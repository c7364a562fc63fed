// The full-screen face on a terminal.
//
// While it runs, the terminal is in raw mode and shows the active
// top-level window: a program's cell window (quarn's console, a terminal
// window) drawn cell for cell over the whole screen, only what changed, at
// most every few milliseconds while output streams, always before input
// is awaited, all of it at once after a resize or a resume.  The caret is
// the terminal's cursor, the frame's caption is the terminal's title, and
// the terminal's keys are posted as key messages to the window with the
// keyboard.  Message boxes and dialogs are drawn as boxes over the screen
// and take the keys until they are answered; a panel a program adds (a
// status window) stands in the screen's lower right corner while it is
// shown.  The terminal is lent to a program that runs on it (the user's
// shell) and taken back, redrawn, after.  Standard error goes to
// quarn.log in the Windows directory meanwhile, so nothing writes across
// the screen.  The terminal is given back as it was on every way out:
// stop(), the end of the process, a fatal signal, or a hang-up.
#pragma once
#include <cstdint>
#include <string>

#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::face {

struct Options {
  // The frame whose caption is the terminal's title.
  win::hwnd frame = 0;
  // The cell window shown over the whole screen while the frame is
  // active (quarn's console); 0: the frame is drawn with its children.
  win::hwnd cells = 0;
  // The rows and columns of the cell window the screen shows.
  int rows = 25, cols = 80;
};

// Takes the terminal over; false when standard input or output is not a
// terminal (piped: no face, boxes and dialogs answer as scripted or by
// default).
bool start(const Options& options);
// Draws the last frame and gives the terminal back.  Safe to call twice.
void stop();
// Draws what changed now.
void flush();
// Whether the face runs.
bool running();

// The colours of the cell window's character palette in attribute order,
// when it is one (its cells then take the terminal colour their attribute
// says); null when its colours are meant as they look.  Asked before each
// frame.
using PaletteSource = const gdi::colorref* (*)();
void set_palette_source(PaletteSource source);

// A panel shown in the screen's lower right corner: while it is shown
// (the routine returns true) its caption and lines stand in a box there,
// redrawn when generation changes.
struct Panel {
  std::string caption;
  std::string text;  // lines ended by '\n'
  uint64_t generation = 0;
};
using PanelSource = bool (*)(Panel* out);
void add_panel(PanelSource source);
void remove_panel(PanelSource source);

}  // namespace qn::face
