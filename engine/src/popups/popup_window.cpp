// The progress window WNPOPUP, which a long operation fills line by line
// and which the user may close only once the engine allows it, and the
// status line handed to the desktop shell.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "qn/console_window.h"
#include "qn/engine_control.h"
#include "qn/options.h"
#include "qn/popup.h"
#include "qn/win.h"

namespace {

using namespace qn;
using namespace qn::popup;

// The dialog's layout in dialog units (Helv 8 point: a dialog unit is a
// quarter of the 6-pixel average character width across, an eighth of
// the 13-pixel character height down).
struct Control {
  uint16_t id;
  // Positions and sizes stay in dialog units here; make_control turns them into pixels when it
  // places the control.
  int x, y, width, height;
  const char* text;
};
constexpr int kDialogWidth = 190, kDialogHeight = 60;
constexpr Control kLine1{PROGRESS_LINE_1, 10, 10, 170, 8, ""};
constexpr Control kLine2{PROGRESS_LINE_2, 10, 20, 170, 8, ""};
constexpr Control kOk{PROGRESS_OK, 70, 40, 50, 14, "OK"};
// Multiplying before dividing keeps the fraction until the end: 190 units give 285 pixels, where 6
// / 4 taken first would give 190.
constexpr int across(int units) { return units * 6 / 4; }
// Rounds down: 60 units are 97.5 pixels and come out as 97.
constexpr int down(int units) { return units * 13 / 8; }

// The one progress window of the engine.
struct Progress {
  win::hwnd dialog = 0;
  win::hwnd line[2] = {0, 0};
  win::hwnd ok = 0;
  bool closable = false;  // OK enabled and Close allowed
};

Progress& progress() {
  // Every routine here and dialog_proc work on this one record; a zero dialog means that there is
  // no window.
  static Progress p;
  return p;
}

// The status-line command being built.
std::string& status_command() {
  // Kept between calls, because a continuation piece is appended to what earlier calls built.
  static std::string s;
  return s;
}
constexpr size_t kStatusCommandMax = 255;

int32_t child_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  return win::def_window_proc(wnd, message, wparam, lparam);
}

// Only clears the record; the window itself must be destroyed by the caller or already be going
// away.
void forget() {
  Progress& p = progress();
  p = Progress{};
}

int32_t dialog_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  Progress& p = progress();
  switch (message) {
    case win::WM_COMMAND:
      // Until POPUPOK2CLOSE sets closable, a press of OK is swallowed without effect.
      if (wparam == PROGRESS_OK && p.closable) POPUPDESTROY();
      return 0;
    case win::WM_SYSCOMMAND:
      // Windows uses the low four bits of wparam itself in WM_SYSCOMMAND, so they are masked off
      // before the compare.
      if ((wparam & 0xFFF0) == win::SC_CLOSE) {
        if (p.closable) POPUPDESTROY();
        return 0;
      }
      // Other system commands, such as moving the window, still need the default handling below.
      break;
    case win::WM_CLOSE:
      if (p.closable) POPUPDESTROY();
      return 0;
    case win::WM_DESTROY:
      // Catches a window destroyed by another route than POPUPDESTROY, which has already cleared
      // the record by the time this message comes.
      if (wnd == p.dialog) forget();
      return 0;
    default: break;
  }
  return win::def_window_proc(wnd, message, wparam, lparam);
}

bool may_make_window() {
  // The block test must come first, since GUI is read from PENVIR.
  if (block_far(Blk::PENVIR) == 0 || penvir::GUI.get() == 0) return false;
  return _QA_FLAG == 0;
}

win::hwnd make_control(win::hwnd dialog, const Control& c, const char* class_name) {
  win::hwnd h = win::create(class_name, child_proc, dialog);
  if (h == 0) return 0;
  win::move_window(h, across(c.x), down(c.y), across(c.width), down(c.height), false);
  win::set_text(h, c.text);
  win::show(h, win::SW_SHOWNA);
  return h;
}

// The text of a (length, text) pair, cut at a NUL and at the window's
// limit.
std::string text_of(const int16_t* length, const char* text, size_t skip) {
  if (length == nullptr || text == nullptr || *length <= 0) return {};
  // The length bounds the search, so text needs no NUL of its own.
  size_t n = strnlen(text, size_t(*length));
  // A text holding nothing beyond the skipped control character gives an empty line.
  if (n <= skip) return {};
  std::string s(text + skip, n - skip);
  if (s.size() > size_t(kProgressTextMax)) s.resize(size_t(kProgressTextMax));
  return s;
}

}  // namespace

QN_EXPORT int32_t POPUPCREATE() {
  Progress& p = progress();
  // A handle whose window no longer exists falls through, and a new window is made. A live one is
  // reused with its lines emptied, its title and closable state staying as they were.
  if (p.dialog != 0 && win::is_window(p.dialog)) {
    win::set_text(p.line[0], "");
    win::set_text(p.line[1], "");
    return 0;
  }
  if (!may_make_window()) return 0;
  // Registration is tried once per process and its result kept, a failure included. A class that
  // already exists under the name counts as success.
  static const bool registered = [] {
    win::WndClass c;
    c.proc = dialog_proc;
    c.name = kProgressDialog;
    win::WndClass existing;
    return win::register_class(c) || win::class_info(kProgressDialog, &existing);
  }();
  if (!registered) return 0;
  // Noted before the new window appears, so that it can be raised again afterwards and the
  // progress window does not cover the user's work.
  const win::hwnd before = win::active_window();
  int extra_w = 0, extra_h = 0;
  const uint32_t style = win::WS_CAPTION | win::WS_SYSMENU | win::WS_BORDER;
  // The frame's size is added to the scaled layout of 285 by 97 pixels, leaving the controls their
  // full area.
  win::frame_size(style, &extra_w, &extra_h);
  win::hwnd d = win::create_window(kProgressDialog, "", style, 0, 0, across(kDialogWidth) + extra_w,
                                   down(kDialogHeight) + extra_h, _HWNDSTDIO, 0);
  if (d == 0) return 0;
  p.dialog = d;
  p.line[0] = make_control(d, kLine1, "STATIC");
  p.line[1] = make_control(d, kLine2, "STATIC");
  p.ok = make_control(d, kOk, "BUTTON");
  p.closable = false;
  win::show(d, win::SW_SHOWNA);
  if (before != 0 && win::is_window(before)) win::bring_to_top(before);
  return 0;
}

QN_EXPORT int32_t POPUPTITLE(const int16_t* length, const char* text) {
  Progress& p = progress();
  if (p.dialog == 0) return 0;
  win::set_text(p.dialog, text_of(length, text, 0).c_str());
  return 0;
}

QN_EXPORT int32_t POPUPTERMOT(const int16_t* length, const char* text) {
  Progress& p = progress();
  if (p.dialog == 0 || length == nullptr || text == nullptr || *length <= 0) return 0;
  // The first character is a print control and is not shown. A blank scrolls: with "A" on the
  // lower line, " B" leaves "A" above and "B" below. '0' and '1' empty the upper line, and others
  // leave it alone.
  switch (text[0]) {
    case ' ': win::set_text(p.line[0], win::text_of(p.line[1]).c_str()); break;
    case '0':
    case '1': win::set_text(p.line[0], ""); break;
    default: break;
  }
  // Must follow the switch, which still reads the old lower line from the window.
  win::set_text(p.line[1], text_of(length, text, 1).c_str());
  return 0;
}

QN_EXPORT int32_t POPUPOK2CLOSE() {
  Progress& p = progress();
  if (p.dialog == 0) return 0;
  p.closable = true;
  win::bring_to_top(p.dialog);
  return 0;
}

QN_EXPORT int32_t POPUPDESTROY() {
  Progress& p = progress();
  if (p.dialog == 0) return 0;
  win::hwnd d = p.dialog;
  // The record is cleared before the window is destroyed, so the WM_DESTROY this causes finds no
  // match and a nested call returns at once. The handle is copied first because clearing wipes it.
  forget();
  win::destroy(d);
  return 0;
}

QN_EXPORT int32_t STATBARTERMOT(const int16_t* length, const char* text) {
  if (length == nullptr || text == nullptr || *length <= 0) return 0;
  std::string piece(text, strnlen(text, size_t(*length)));
  if (piece.empty()) return 0;
  std::string& command = status_command();
  // A leading blank continues the command, anything else starts a new one: "1Copy" gives "STATBAR
  // Copy", and "  A" then makes it "STATBAR Copy A". The whole command is sent each time.
  if (piece[0] == ' ')
    command += piece.substr(1);
  else
    command = "STATBAR " + piece.substr(1);
  while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) command.pop_back();
  // The limit includes the eight characters of "STATBAR ", which leaves 247 for the text.
  if (command.size() > kStatusCommandMax) command.resize(kStatusCommandMax);
  CSHELLCOMMAND(command.c_str());
  return 0;
}

namespace qn::popup {

// For tests and the engine's end: the progress window's parts.
QN_API uint16_t progress_window() { return progress().dialog; }
QN_API std::string progress_line(int n) {
  const Progress& p = progress();
  // Lines are numbered from 1; another number, or no window, gives an empty string.
  return (p.dialog && n >= 1 && n <= 2) ? win::text_of(p.line[n - 1]) : std::string();
}
QN_API bool progress_closable() { return progress().closable; }

}  // namespace qn::popup
