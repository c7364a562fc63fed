// facedemo: two frames on the terminal face, for its tests.
//
// "Demo" has a menu (File: New, Open..., Exit; Search: Find...), a pane
// that takes what is typed and a status bar; "Second" shows a line of
// its own.  In the pane's upper right corner a small window drawn in
// pixels shows "Total 12.50" and how many keys the pane took, in Arial,
// over a framed rectangle: the terminal shows it through its text.
// File/Open... runs the "Server Settings" dialog and shows its result on
// the status bar; Search/Find... (Ctrl+F) opens a modeless find
// dialog whose requests the status bar shows; File/Exit asks whether to
// keep a changed pane (Yes/No/Cancel) and ends with status 0.  The
// password typed into the dialog is never shown or written anywhere.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/accel.h"
#include "qn/dialog.h"
#include "qn/face.h"
#include "qn/gdi.h"
#include "qn/menu.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"

namespace {

using namespace qn;
using dlg::Kind;

// Runs a small message-driven program: main registers four window classes, creates two frames with
// their children, starts the face and pumps messages until post_quit ends the loop. Both frames
// share frame_proc and both panes share pane_proc, which tell the windows apart by comparing the
// handle with the globals. Typed characters reach pane_proc and collect in typed; menu picks and
// the accelerator reach command through the frame. The window procedures paint from shared
// strings, so code that changes one must also invalidate the windows that show it.
constexpr const char* kModule = "FACEDEMO";
enum : uint16_t { IDM_NEW = 100, IDM_OPEN = 101, IDM_EXIT = 102, IDM_FIND = 200 };
enum : uint16_t { IDC_FIND_TEXT = 300, IDC_FIND_LABEL = 301 };

constexpr uint32_t kEdit = win::WS_VISIBLE | win::WS_TABSTOP;
// Three places hold two controls each: 24914 and 24916, 24905 and 24912, 24913 and 24910.
// server_proc hides one of each pair, so a change of ids or places here must be matched there.
const dlg::Control kServer[] = {
    {24915, Kind::Label, "Database Type:", 7, 7, 60, 8, win::WS_VISIBLE},
    {24914, Kind::DropList, nullptr, 70, 5, 80, 50, kEdit},
    {24916, Kind::Edit, nullptr, 70, 5, 80, 12, kEdit | dlg::ES_READONLY},
    {24906, Kind::Label, "Server &Name:", 7, 23, 60, 8, win::WS_VISIBLE},
    {24905, Kind::Edit, nullptr, 70, 21, 80, 12, kEdit},
    {24912, Kind::Combo, nullptr, 70, 21, 80, 50, kEdit},
    {24911, Kind::Label, "&Source:", 7, 39, 60, 8, win::WS_VISIBLE},
    {24913, Kind::Edit, nullptr, 70, 37, 80, 12, kEdit},
    {24910, Kind::Combo, nullptr, 70, 37, 80, 50, kEdit},
    {24907, Kind::Label, "&Database:", 7, 55, 60, 8, win::WS_VISIBLE},
    {24904, Kind::Edit, nullptr, 70, 53, 80, 12, kEdit},
    {24908, Kind::Label, "&User Id:", 7, 71, 60, 8, win::WS_VISIBLE},
    {24901, Kind::Edit, nullptr, 70, 69, 80, 12, kEdit},
    {24909, Kind::Label, "&Password:", 7, 87, 60, 8, win::WS_VISIBLE},
    {24902, Kind::Edit, nullptr, 70, 85, 80, 12, kEdit | dlg::ES_PASSWORD},
    {1, Kind::DefaultButton, "OK", 30, 140, 40, 14, kEdit},
    {2, Kind::Button, "Cancel", 90, 140, 40, 14, kEdit},
};
// The label stands right before the edit because a label's letter focuses the control after it.
// Buttons 1 and 2 are the numbers find_proc tests.
const dlg::Control kFind[] = {
    {IDC_FIND_LABEL, Kind::Label, "Fi&nd what:", 5, 8, 40, 8, win::WS_VISIBLE},
    {IDC_FIND_TEXT, Kind::Edit, nullptr, 48, 6, 100, 12, kEdit},
    {1, Kind::DefaultButton, "&Find Next", 20, 26, 50, 14, kEdit},
    {2, Kind::Button, "Cancel", 90, 26, 50, 14, kEdit},
};
// command opens the first template by its number, 24900, and the second by its name, "FIND".
const dlg::Template kTemplates[] = {
    {"SERVERSET", "Server Settings", kServer, std::size(kServer), 24900, 158, 161, "MS Sans Serif", 8},
    {"FIND", "Find", kFind, std::size(kFind), 0, 156, 46, "MS Sans Serif", 8},
};
const dlg::TemplateTable templates(kModule, kTemplates);

// 'F' is a virtual key here, not a character. The entry carries the menu item's own id, so both
// routes end in the same case of command.
const accel::Entry kKeys[] = {{accel::FVIRTKEY | accel::FCONTROL, 'F', IDM_FIND}};
const accel::Table keys(kModule, 1, kKeys);

// All are 0 until main creates the windows. find_dialog is nonzero only while the find dialog is
// open; command and the message loop both rely on that.
win::hwnd demo = 0, second = 0, pane = 0, status = 0, second_pane = 0, find_dialog = 0, total = 0;
// Holds only characters from 0x20 to 0x7E, so its size is the count of keys taken since New and it
// never contains a line break.
std::string typed;          // what the pane holds
bool changed = false;       // the pane changed since New
std::string status_text = "Ready";

void set_status(const std::string& text) {
  status_text = text;
  win::invalidate(status);
}

// A child that shows lines of text in its colours.
void paint_lines(win::hwnd wnd, const std::string& text, gdi::colorref fg, gdi::colorref bg) {
  gdi::PaintInfo ps;
  gdi::hdc dc = gdi::begin_paint(wnd, &ps);
  // The whole client area is filled first, so nothing of a longer earlier text stays behind a
  // shorter one.
  gdi::fill_rect(dc, win::client_rect(wnd), bg);
  gdi::set_text_color(dc, fg);
  gdi::set_bk_color(dc, bg);
  int y = 0;
  size_t at = 0;
  // With <= an empty text still passes once, and a text ending in '\n' gets a last empty line.
  // "ab\ncd" draws from 0 and from 3, then at becomes 6, past the size of 5.
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    // Without this, npos + 1 would wrap to 0 below and the loop would start over for ever.
    if (nl == std::string::npos) nl = text.size();
    gdi::text_out(dc, 0, y, text.c_str() + at, static_cast<int>(nl - at));
    y += 16;
    at = nl + 1;
  }
  gdi::end_paint(wnd, ps);
}

// The pixel window: 20 by 3 cells' worth of pixels, 23 columns in from
// the pane's right edge, on its second row.
constexpr int kTotalWidth = 160, kTotalHeight = 48, kTotalFromRight = 23 * 8, kTotalTop = 16;

// The font is created on the first call and kept for the life of the process, so callers select it
// but must not delete it.
gdi::hfont arial() {
  static gdi::hfont font = [] {
    // Zeroed first: unset fields keep 0, and copying at most FACE_SIZE - 1 characters leaves the
    // name terminated.
    uint8_t lf[gdi::logfont::BYTES] = {};
    // A negative height asks for a character height of 16 pixels rather than a cell height.
    gdi::logfont::HEIGHT.set(lf, int16_t(-16));
    gdi::logfont::WEIGHT.set(lf, int16_t(gdi::FW_NORMAL));
    std::strncpy(reinterpret_cast<char*>(lf + gdi::logfont::FACE_NAME), "Arial", gdi::logfont::FACE_SIZE - 1);
    return gdi::create_font(lf);
  }();
  return font;
}

int32_t total_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message != win::WM_PAINT) return win::def_window_proc(wnd, message, wparam, lparam);
  gdi::PaintInfo ps;
  gdi::hdc dc = gdi::begin_paint(wnd, &ps);
  const win::Rect r = win::client_rect(wnd);
  // A white rectangle framed in blue, the texts on it in dark blue.
  const gdi::hpen pen = gdi::create_pen(gdi::PS_SOLID, 1, gdi::rgb(0, 0, 0xC0));
  const gdi::hbrush brush = gdi::create_solid_brush(gdi::rgb(0xFF, 0xFF, 0xFF));
  // The old pen and brush are kept so they can be selected back before the new ones are deleted; a
  // GDI object must not be deleted while a device context still holds it.
  const gdi::hgdiobj old_pen = gdi::select_object(dc, pen);
  const gdi::hgdiobj old_brush = gdi::select_object(dc, brush);
  gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
  gdi::select_object(dc, old_pen);
  gdi::select_object(dc, old_brush);
  gdi::delete_object(pen);
  gdi::delete_object(brush);
  const gdi::hfont old_font = gdi::select_font(dc, arial());
  gdi::set_text_color(dc, gdi::rgb(0, 0, 0x80));
  // Transparent, so the text does not paint its background colour over the white rectangle.
  gdi::set_bk_mode(dc, gdi::TRANSPARENT);
  const std::string lines[] = {"Total 12.50", "Keys " + std::to_string(typed.size())};
  for (int i = 0; i < 2; ++i)
    gdi::text_out(dc, 8, i * 16, lines[i].c_str(), static_cast<int>(lines[i].size()));
  gdi::select_font(dc, old_font);
  gdi::end_paint(wnd, ps);
  return 0;
}

int32_t pane_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  switch (message) {
    case win::WM_PAINT:
      paint_lines(wnd, wnd == pane ? "Pane: " + typed : "Second window", gdi::rgb(0xC0, 0xC0, 0xC0),
                  gdi::rgb(0, 0, 0x80));
      return 0;
    case win::WM_CHAR:
      // Enter, Backspace and other control characters fall outside the range and are swallowed, as
      // is everything typed into the second pane.
      if (wnd == pane && wparam >= 0x20 && wparam < 0x7F) {
        typed += static_cast<char>(wparam);
        changed = true;
        win::invalidate(wnd);
        // The pixel window shows typed.size(), so it needs a repaint of its own.
        win::invalidate(total);
      }
      return 0;
    default: return win::def_window_proc(wnd, message, wparam, lparam);
  }
}

int32_t status_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_PAINT) {
    paint_lines(wnd, status_text, gdi::rgb(0, 0, 0), gdi::rgb(0xC0, 0xC0, 0xC0));
    return 0;
  }
  return win::def_window_proc(wnd, message, wparam, lparam);
}

// Sets up the fields on WM_INITDIALOG, then waits for a button. Only the button's number leaves
// the dialog: OK makes dialog_box return 1 and Cancel 2.
int32_t server_proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    // A ZRA server: the kind shown fixed, the server combo box, the
    // source edit.
    dlg::show_item(d, 24914, false);
    dlg::show_item(d, 24905, false);
    dlg::show_item(d, 24910, false);
    dlg::set_item_text(d, 24916, "ZRA");
    for (const char* s : {"alpha", "beta", "gamma"}) dlg::combo_add(d, 24912, s);
    dlg::send_item(d, 24902, dlg::EM_LIMITTEXT, 20, 0);
    return 1;
  }
  // The high word of lparam is the notification code, so only a real click on button 1 or 2 ends
  // the dialog.
  if (message == win::WM_COMMAND && (wparam == 1 || wparam == 2) && (lparam >> 16) == dlg::BN_CLICKED)
    dlg::end_dialog(d, wparam);
  return 0;
}

int32_t find_proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) return 1;  // the focus to the first field
  if (message == win::WM_COMMAND && (lparam >> 16) == dlg::BN_CLICKED) {
    // Find Next leaves the dialog open, so requests can be repeated.
    if (wparam == 1) set_status("Find request: " + dlg::item_text(d, IDC_FIND_TEXT));
    if (wparam == 2) {
      // A modeless dialog is destroyed, not ended. Clearing the handle stops the message loop from
      // offering it messages and lets command open a new one.
      dlg::destroy_dialog(d);
      find_dialog = 0;
      win::set_focus(pane);
      set_status("Find closed");
    }
  }
  return 0;
}

void command(uint16_t id) {
  switch (id) {
    case IDM_NEW:
      typed.clear();
      changed = false;
      win::invalidate(pane);
      win::invalidate(total);
      break;
    case IDM_OPEN: {
      // Modal: the call returns only after server_proc has ended the dialog, so the status line is
      // set afterwards.
      int result = dlg::dialog_box(kModule, 24900, demo, &server_proc, 0);
      set_status("Server Settings: " + std::to_string(result));
      break;
    }
    case IDM_EXIT:
      if (changed) {
        int answer = ui::message_box(demo, "Keep the changes to the pane?", "Demo", ui::MB_YESNOCANCEL);
        // Only Cancel keeps the program running; every other answer goes on to post_quit.
        if (answer == ui::IDCANCEL) break;
      }
      win::post_quit(0);
      break;
    case IDM_FIND:
      // One find dialog at a time: while it is open, a second request does nothing.
      if (find_dialog == 0) find_dialog = dlg::create_dialog(kModule, "FIND", demo, &find_proc, 0);
      break;
    default: break;
  }
}

int32_t frame_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  switch (message) {
    case win::WM_SIZE: {
      // The pane over the client area, the status bar on its last row.
      const int cx = lparam & 0xFFFF, cy = lparam >> 16;
      if (wnd == demo) {
        // With cy 400 the pane is 384 high and the status bar starts at 384. At 16 or less the
        // pane gets no height and the bar starts at 0, so neither value turns negative.
        win::move_window(pane, 0, 0, cx, cy > 16 ? cy - 16 : 0, true);
        win::move_window(status, 0, cy > 16 ? cy - 16 : 0, cx, 16, true);
        // The place is relative to the pane, its parent. With cx 640 the left edge is 456; below
        // 184 it stays at 0.
        win::move_window(total, std::max(0, cx - kTotalFromRight), kTotalTop, kTotalWidth, kTotalHeight, true);
      } else {
        win::move_window(second_pane, 0, 0, cx, cy, true);
      }
      return 0;
    }
    // The frame does not take characters itself, so it hands the keyboard to its pane.
    case win::WM_SETFOCUS: win::set_focus(wnd == demo ? pane : second_pane); return 0;
    case win::WM_COMMAND: command(wparam); return 0;
    // Both frames share this procedure and one message loop, so closing either ends the whole
    // program.
    case win::WM_CLOSE: win::post_quit(0); return 0;
    default: return win::def_window_proc(wnd, message, wparam, lparam);
  }
}

menu::hmenu build_menu() {
  menu::hmenu bar = menu::create();
  menu::hmenu file = menu::create_popup();
  menu::append(file, IDM_NEW, "&New");
  menu::append(file, IDM_OPEN, "&Open...");
  menu::append(file, 0, nullptr, menu::MF_SEPARATOR);
  menu::append(file, IDM_EXIT, "E&xit");
  menu::hmenu search = menu::create_popup();
  // The text after the tab is only shown; the key itself works through kKeys.
  menu::append(search, IDM_FIND, "&Find...\tCtrl+F");
  menu::append(bar, file, "&File", menu::MF_POPUP);
  menu::append(bar, search, "&Search", menu::MF_POPUP);
  return bar;
}

}  // namespace

int main() {
  mod::hmodule program = mod::register_program(kModule, "/proc/self/exe");
  // These names must match the ones given to create_window below.
  for (auto [name, proc] : {std::pair{"facedemo_frame", &frame_proc}, std::pair{"facedemo_pane", &pane_proc},
                            std::pair{"facedemo_status", &status_proc}, std::pair{"facedemo_total", &total_proc}}) {
    win::WndClass c;
    c.name = name;
    c.proc = proc;
    c.instance = program;
    c.background = true;
    win::register_class(c);
  }
  second = win::create_window("facedemo_frame", "Second", win::WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, 0, program);
  // Children start with no size; frame_proc places them on WM_SIZE.
  second_pane = win::create_window("facedemo_pane", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 0, 0, second, program);
  demo = win::create_window("facedemo_frame", "Demo", win::WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, 0, program);
  pane = win::create_window("facedemo_pane", "", win::WS_CHILD | win::WS_VISIBLE | win::WS_VSCROLL, 0, 0, 0, 0, demo,
                            program);
  status = win::create_window("facedemo_status", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 0, 0, demo, program);
  total = win::create_window("facedemo_total", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 0, 0, pane, program);
  win::move_window(total, std::max(0, win::client_rect(pane).width() - kTotalFromRight), kTotalTop, kTotalWidth,
                   kTotalHeight, false);
  menu::set(demo, build_menu());
  const accel::haccel table = accel::load(kModule, 1);

  face::Options options;
  options.frame = demo;
  // Started before any window is shown, so a failure returns 2 with only the message written.
  if (!face::start(options)) {
    std::fprintf(stderr, "facedemo: standard input and output must be a terminal\n");
    return 2;
  }
  win::show(second, win::SW_SHOW);
  win::show(demo, win::SW_SHOW);
  win::set_focus(pane);

  win::Msg m;
  while (win::get_message(&m)) {
    // The open dialog sees each message first, so keys such as Tab and Enter act in it; what it
    // takes must not be dispatched again.
    if (find_dialog != 0 && dlg::is_dialog_message(find_dialog, &m)) continue;
    // Tried before translate_message, so a key that is an accelerator does not also arrive as a
    // character.
    if (accel::translate(demo, table, m)) continue;
    // Turns key messages into the WM_CHAR that pane_proc collects.
    win::translate_message(m);
    win::dispatch(m);
  }
  face::stop();
  return 0;
}
