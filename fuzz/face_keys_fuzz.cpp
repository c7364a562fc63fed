// Fuzzes the terminal face's keys: arbitrary terminal bytes go through
// the key decoder into the menu mode of a frame with a menu bar and into
// the dialog face over a dialog shaped like the server settings one
// (hidden, disabled, read-only, password, combo and list controls, one
// control outside the box).  The screen's size comes from the input too.
// After every key the focus must stand on a control that takes it, and
// every overlay, the menus and the open lists must lie inside the screen.
//
// Input: byte 0 the screen's rows, byte 1 its columns, byte 2 which
// controls are hidden or disabled; the rest are the terminal's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qn/dialog.h"
#include "qn/face/compose.h"
#include "qn/face/dialog_face.h"
#include "qn/face/keys.h"
#include "qn/face/screen.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/win.h"

namespace {

using namespace qn;
using dlg::Kind;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "face_keys_fuzz: %s\n", what);
  std::abort();
}

dlg::Field field(uint16_t id, Kind kind, const char* text, int x, int y, int cx, int cy, uint32_t style) {
  dlg::Field f;
  f.id = id;
  f.kind = kind;
  f.text = text ? text : "";
  f.rect = win::Rect{x, y, x + cx, y + cy};
  f.placed = true;
  f.style = style | win::WS_VISIBLE;
  return f;
}

dlg::View server_view(uint8_t flags) {
  constexpr uint32_t kStop = win::WS_TABSTOP;
  dlg::View v;
  v.caption = "Server Settings";
  v.cx = 158;
  v.cy = 161;
  v.fields = {
      field(24915, Kind::Label, "Database &Type:", 7, 7, 60, 8, 0),
      field(24914, Kind::DropList, nullptr, 70, 5, 80, 50, kStop),
      field(24916, Kind::Edit, "ZRA", 70, 5, 80, 12, kStop | dlg::ES_READONLY),
      field(24906, Kind::Label, "Server &Name:", 7, 23, 60, 8, 0),
      field(24912, Kind::Combo, nullptr, 70, 21, 80, 50, kStop),
      field(24907, Kind::Label, "&Database:", 7, 55, 60, 8, 0),
      field(24904, Kind::Edit, nullptr, 70, 53, 80, 12, kStop),
      field(24909, Kind::Label, "&Password:", 7, 87, 60, 8, 0),
      field(24902, Kind::Edit, nullptr, 70, 85, 80, 12, kStop | dlg::ES_PASSWORD),
      field(300, Kind::GroupBox, "Kinds", 5, 100, 150, 30, win::WS_GROUP),
      field(301, Kind::Radio, "&One", 10, 110, 40, 10, kStop | win::WS_GROUP),
      field(302, Kind::Radio, "T&wo", 60, 110, 40, 10, 0),
      field(303, Kind::Check, "&Keep", 110, 110, 40, 10, kStop | win::WS_GROUP),
      field(304, Kind::ListBox, nullptr, 10, 118, 60, 24, kStop | dlg::LBS_MULTIPLESEL | win::WS_GROUP),
      field(305, Kind::Edit, "far", 400, 300, 40, 12, kStop),  // outside the box
      field(1, Kind::DefaultButton, "OK", 30, 145, 40, 14, kStop | win::WS_GROUP),
      field(2, Kind::Button, "Cancel", 90, 145, 40, 14, kStop),
  };
  v.fields[1].items = {"ZRA", "ODBC", "Local"};
  v.fields[4].items = {"alpha", "beta", "gamma", "delta"};
  v.fields[13].items = {"a", "b", "c", "d", "e", "f"};
  for (size_t i = 0; i < v.fields.size(); ++i) {
    if ((flags >> (i % 8)) & 1 && i % 3 == 0) v.fields[i].visible = false;
    if ((flags >> (i % 8)) & 1 && i % 3 == 1) v.fields[i].enabled = false;
  }
  v.fields[1].visible = !v.fields[2].visible;  // one of the pair
  return v;
}

bool takes_focus(const dlg::View& v, uint16_t id) {
  for (const dlg::Field& f : v.fields)
    if (f.id == id && f.visible && f.enabled)
      return f.kind != Kind::Label && f.kind != Kind::Static && f.kind != Kind::GroupBox;
  return false;
}

void check_inside(const face::Overlay& o, int rows, int cols, const char* what) {
  check(o.top >= 0 && o.left >= 0 && o.top + o.rows <= rows && o.left + o.cols <= cols, what);
  check(o.cells.size() == static_cast<size_t>(o.rows) * static_cast<size_t>(o.cols), what);
  if (o.cursor_row >= 0) check(o.cursor_row < rows && o.cursor_col >= 0 && o.cursor_col < cols, what);
}

int32_t frame_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  return win::def_window_proc(wnd, message, wparam, lparam);
}

win::hwnd frame() {
  static win::hwnd f = [] {
    ui::set_quiet(true);
    win::WndClass c;
    c.name = "face_fuzz_frame";
    c.proc = &frame_proc;
    win::register_class(c);
    win::hwnd w = win::create_window("face_fuzz_frame", "Fuzz", win::WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, 0, 0);
    menu::hmenu bar = menu::create();
    menu::hmenu file = menu::create_popup();
    menu::append(file, 10, "&New");
    menu::append(file, 0, nullptr, menu::MF_SEPARATOR);
    menu::append(file, 11, "E&xit\tAlt+F4", menu::MF_GRAYED);
    menu::hmenu more = menu::create_popup();
    menu::append(more, 12, "&Deep", menu::MF_CHECKED);
    menu::append(file, more, "&More", menu::MF_POPUP);
    menu::append(bar, file, "&File", menu::MF_POPUP);
    menu::append(bar, menu::create_popup(), "&Empty", menu::MF_POPUP);
    menu::set(w, bar);
    win::show(w, win::SW_SHOW);
    win::set_focus(w);
    return w;
  }();
  return f;
}

// The key as the face posts it, then the messages it made.
void post(const face::KeyEvent& e) {
  if (e.alt) win::key_event(win::VK_MENU, 0x38, false, true);
  if (e.vk) {
    win::press(e.vk, e.scan, e.extended, e.ch);
  } else if (e.ch) {
    win::char_event(e.ch, e.scan, e.extended);
  }
  if (e.alt) win::key_event(win::VK_MENU, 0x38, false, false);
  win::Msg m;
  for (int n = 0; n < 64 && win::peek(&m, true); ++n) {
    if (m.message == win::WM_QUIT) break;
    win::translate_message(m);
    win::dispatch(m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int rows = 1 + data[0] % 60, cols = 1 + data[1] % 200;
  const dlg::View view = server_view(data[2]);
  face::DialogFace dialog(view);
  face::ScreenPainter painter;
  painter.resize(rows, cols);
  face::KeyDecoder keys;
  keys.feed(reinterpret_cast<const char*>(data + 3), size - 3);
  const win::hwnd f = frame();
  face::KeyEvent e;
  int count = 0;
  while (keys.next(&e, true) && ++count < 4000) {
    if (dialog.key(e)) {
      // Pressed: the dialog stays open and is shown again.
      (void)dialog.steps();
      dialog = face::DialogFace(view);
    }
    if (dialog.focus_id() != 0) check(takes_focus(view, dialog.focus_id()), "focus on a control that takes none");
    check_inside(dialog.render(rows, cols), rows, cols, "the dialog outside the screen");
    post(e);
    const face::Overlay screen = face::compose(f, rows, cols, painter);
    check(screen.rows == rows && screen.cols == cols, "the screen's size");
    check_inside(screen, rows, cols, "the menus outside the screen");
  }
  menu::end_tracking();
  return 0;
}
