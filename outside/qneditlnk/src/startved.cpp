// StartVed: the launch record, the call of LAUNCHVEDINSTANCE and the
// nested message loop that runs the editor window until "ved_finished".
#include <cstring>
#include <string>

#include "qn/editlnk.h"
#include "qn/ending.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/resource.h"
#include "qn/session.h"
#include "qn/ved_launch.h"
#include "qn/win.h"

namespace {

using LaunchFn = uint16_t (*)(uint16_t, qn::farptr);
using FilterFn = int16_t (*)(qn::farptr);

constexpr uint16_t kDefaultExtension = 16462;  // QNEDIT's string: "QEX"
constexpr int16_t kNoScreen = -2;

int32_t caller_proc(qn::win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  return qn::win::def_window_proc(w, m, wp, lp);
}

// The name as the record takes it: ".QEX" added when its last part has
// no extension.
std::string with_extension(std::string name) {
  const size_t slash = name.find_last_of("\\/:");
  const size_t dot = name.find_last_of('.');
  if (!name.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash))) {
    const char* ext = qn::res::string("QNEDIT", kDefaultExtension);
    name += ".";
    name += ext ? ext : "QEX";
  }
  return name;
}

}  // namespace

QN_EXPORT int16_t StartVed(uint16_t caller, const char* name, int32_t start_line, char* final_name) {
  namespace win = qn::win;
  // Without a screen nobody could work the editor's window, and the loop
  // would wait for ever.
  if (qn::session::face() != qn::session::Face::Screen) return kNoScreen;
  const qn::mod::hmodule editor = qn::mod::load("QNEDIT");
  if (!editor) return -1;
  auto launch = reinterpret_cast<LaunchFn>(qn::mod::sym(editor, "LAUNCHVEDINSTANCE"));
  auto filter = reinterpret_cast<FilterFn>(qn::mod::sym(editor, "FILTERVEDDLLMSG"));
  if (!launch || !filter) return -1;
  const uint16_t sel = qn::mem::alloc(qn::vedrec::kBytes);
  const uint16_t msg_sel = qn::mem::alloc(win::msgrec::BYTES);
  if (!sel || !msg_sel) return -1;
  uint8_t* rec = qn::mem::ptr(qn::mkfp(sel, 0), qn::vedrec::kBytes);
  const std::string file = with_extension(name ? name : "");
  // A name longer than the field fills it without its NUL: the editor
  // refuses it and asks for another.
  std::memcpy(rec + qn::vedrec::NAME, file.data(), std::min<size_t>(file.size(), qn::vedrec::NAME_BYTES));
  qn::vedrec::START_LINE.set(rec, static_cast<uint32_t>(start_line));
  win::hwnd own = 0;
  if (caller == 0) {
    own = win::create("QnEditLinkCaller", caller_proc);
    caller = own;
  }
  const uint16_t finished = win::register_message("ved_finished");
  int16_t result = -1;
  // The end signals wait while the editor runs: one closes its window in
  // order (see below).
  qn::ending::hold_end_signals(true);
  // The window that had the keyboard gets it back when the editor is gone.
  const win::hwnd active = win::active_window(), focus = win::focus();
  const win::hwnd frame = launch(caller, qn::mkfp(sel, 0));
  if (frame != 0) {
    uint8_t* m = qn::mem::ptr(qn::mkfp(msg_sel, 0), win::msgrec::BYTES);
    win::Msg msg;
    bool ended = false;
    for (;;) {
      // An end signal closes the window without a word; the file stays as
      // it was last saved, and the editor's own files go with the window.
      if (qn::ending::pending_signal() != 0) {
        if (win::is_window(frame)) win::destroy(frame);
        ended = true;
        break;
      }
      if (!win::peek(&msg, true)) {
        win::wait();
        continue;
      }
      if (msg.message == win::WM_QUIT) break;
      if (msg.message == finished && msg.wnd == caller) break;
      win::msgrec::WND.set(m, msg.wnd);
      win::msgrec::MESSAGE.set(m, msg.message);
      win::msgrec::WPARAM.set(m, msg.wparam);
      win::msgrec::LPARAM.set(m, msg.lparam);
      win::msgrec::TIME.set(m, msg.time);
      if (filter(qn::mkfp(msg_sel, 0))) continue;
      win::pump_message(msg);
    }
    result = ended ? -1 : static_cast<int16_t>(qn::vedrec::RESULT.get(rec));
  }
  qn::ending::hold_end_signals(false);
  if (active && win::is_window(active)) win::set_active_window(active);
  if (focus && win::is_window(focus)) win::set_focus(focus);
  if (final_name) {
    const char* out = reinterpret_cast<const char*>(rec + qn::vedrec::NAME);
    const size_t n = strnlen(out, qn::vedrec::NAME_BYTES - 1);
    std::memcpy(final_name, out, n);
    final_name[n] = 0;
  }
  if (own) win::destroy(own);
  qn::mem::free(msg_sel);
  qn::mem::free(sel);
  return result;
}
