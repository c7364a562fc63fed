// The DDE server's status window and its test menu: one line per piece
// of the server's state, and commands that hold back callbacks, delay
// answers, change the test data, rename the topic and the service, filter
// connects by their context and switch to application-owned answers.  It
// is made hidden; the setting StatusWindow of section [DDE] in WQUARN.INI
// shows it.

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dde_server_internal.h"
#include "qn/dde.h"
#include "qn/dialog.h"
#include "qn/gdi.h"
#include "qn/menu.h"
#include "qn/profile.h"
#include "qn/win.h"

namespace qn::ddesrv {
namespace {

using namespace qn::dde;
using detail::server;

// Timer id shared by the code that starts and stops the runaway timer and by the WM_TIMER branch
// that recognises its ticks.
constexpr uint16_t kRunawayTimer = 1;
constexpr int kWidth = 400, kHeight = 200;

// The menu "ServerMenu": the command numbers and their texts.
struct MenuItem {
  uint16_t id;
  const char* text;
};
// A command works only if it is listed here, since command() drops ids the window's menu does not
// report. A new switch or action therefore needs both an entry in this table and a case there.
const MenuItem kServerMenu[] = {
    {CMD_ABOUT, "&About..."},
    {CMD_BLOCK_ALL, "&Block all callbacks"},
    {CMD_ENABLE_ONE, "Enable &one callback"},
    {CMD_ENABLE_ALL, "&Enable all callbacks"},
    {CMD_BLOCK_AFTER_NEXT, "Block all after &next callback"},
    {CMD_TERMINATE_NEXT, "&Terminate service on next callback"},
    {CMD_RUNAWAY, "&Runaway Active"},
    {CMD_CHANGE_DATA, "&Change Data"},
    {CMD_RENDER_DELAY, "Data Render &Delay..."},
    {CMD_SET_TOPIC, "Set &Topic..."},
    {CMD_SET_SERVER, "Set &Server..."},
    {CMD_CONTEXT_FILTER, "Set Context &Filter..."},
    {CMD_APPOWNED, "&Use Appowned handles"},
};

// The status window's dialogs.  Their entry fields are combo boxes with
// an edit field and no list.
const dlg::Control kAboutControls[] = {{100, dlg::Kind::Label, "Quarn DDE Server"},
                                       {1, dlg::Kind::DefaultButton, "OK"}};
// One template serves the delay, topic and server dialogs. Its label and title are empty because
// value_entry fills them in when the dialog opens.
const dlg::Control kValueControls[] = {{ITEM_VALUE_LABEL, dlg::Kind::Label, ""},
                                       {ITEM_VALUE, dlg::Kind::Combo, ""},
                                       {1, dlg::Kind::DefaultButton, "OK"},
                                       {2, dlg::Kind::Button, "Cancel"}};
const dlg::Control kContextControls[] = {{ITEM_CONTEXT_FLAGS, dlg::Kind::Combo, ""},
                                         {ITEM_CONTEXT_COUNTRY, dlg::Kind::Combo, ""},
                                         {ITEM_CONTEXT_CODEPAGE, dlg::Kind::Combo, ""},
                                         {ITEM_CONTEXT_LANGUAGE, dlg::Kind::Combo, ""},
                                         {ITEM_CONTEXT_SECURITY, dlg::Kind::Combo, ""},
                                         {1, dlg::Kind::DefaultButton, "OK"},
                                         {2, dlg::Kind::Button, "Cancel"}};
const dlg::Template kDialogs[] = {
    {"ABOUT", "About Quarn DDE Server", kAboutControls, std::size(kAboutControls)},
    {"VALUEENTRY", "", kValueControls, std::size(kValueControls)},
    {"CONTEXT", "Conversation Context Filter", kContextControls, std::size(kContextControls)},
};
// The table is registered under the module name that command() passes to dialog_box, so the two
// strings have to stay the same, as do the template names.
const dlg::TemplateTable kTemplates("QNHOST", kDialogs);

// The control's id arrives in wparam and the notification code in the high 16 bits of lparam.
// Testing both keeps other notifications from the same control from counting as a press.
bool clicked(uint16_t wparam, uint32_t lparam, uint16_t id) {
  return wparam == id && (lparam >> 16) == dlg::BN_CLICKED;
}

// Reads a field as a decimal number and reports through ok whether the whole text was one. "437"
// gives 437; an empty field, or "12x", where parsing stops at the x, gives 0 with ok false. Since
// 0 is also a valid entry, callers have to look at ok and not at the result.
int32_t item_int(win::hwnd d, uint16_t id, bool* ok) {
  std::string t = dlg::item_text(d, id);
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  *ok = !t.empty() && end && *end == 0;
  return *ok ? static_cast<int32_t>(v) : 0;
}

void set_item_int(win::hwnd d, uint16_t id, long v) { dlg::set_item_text(d, id, std::to_string(v).c_str()); }

// Builds the window's text afresh from the server's state on each paint, so a change shows only
// after a repaint. The first nine lines are there in every state, which keeps their rows fixed; an
// empty status or execute string still takes its row. The runaway and application-owned lines come
// last because they appear only while their switch is on.
std::vector<std::string> status_lines() {
  auto& s = server();
  char b[128];
  std::vector<std::string> v;
  v.push_back(s.status);
  std::snprintf(b, sizeof b, "# of connections:%d", s.connections);
  v.push_back(b);
  v.push_back(s.all_blocked ? "All Conversations are Blocked." : "All Conversations are Enabled.");
  v.push_back(s.terminate_next ? "Next callback will terminate." : "Next callback will block.");
  std::snprintf(b, sizeof b, "Count item = %ld", static_cast<long>(s.pipe_counter));
  v.push_back(b);
  std::snprintf(b, sizeof b, "Command item = %d", s.command_item);
  v.push_back(b);
  std::snprintf(b, sizeof b, "Hold item size = %ld", static_cast<long>(s.hold_size));
  v.push_back(b);
  std::snprintf(b, sizeof b, "Render delay is %d milliseconds.", s.render_delay);
  v.push_back(b);
  v.push_back(s.last_execute);
  if (s.runaway) v.push_back("Runaway active.");
  if (s.appowned) v.push_back("Using AppOwned Data Handles.");
  return v;
}

void paint(win::hwnd wnd) {
  gdi::PaintInfo ps;
  gdi::hdc dc = gdi::begin_paint(wnd, &ps);
  gdi::TextMetrics tm;
  gdi::text_metrics(dc, &tm);
  // Falls back to 16 pixels when no usable height is reported; with a step of 0 all lines would be
  // drawn over each other.
  int line = tm.height > 0 ? tm.height : 16;
  win::Rect r = win::client_rect(wnd);
  // The whole client area is cleared first, otherwise a line that got shorter, or one that is no
  // longer listed, would leave old text behind.
  gdi::fill_rect(dc, r, win::sys_color(win::COLOR_WINDOW));
  int y = 0;
  for (const std::string& text : status_lines()) {
    gdi::text_out(dc, 0, y, text.c_str(), static_cast<int>(text.size()));
    y += line;
  }
  gdi::end_paint(wnd, ps);
}

// Shows the current service and topic in the title, "qrnserv | QUARN1" with the initial names. It
// reads the names from the server's state, so it has to run after a rename.
void caption() {
  auto& s = server();
  if (s.window) win::set_text(s.window, (s.service_names[0] + " | " + s.topic_names[detail::QUARN1]).c_str());
}

// Changes one test item and tells the clients advised on it: 0 picks the command item, any other
// value the pipe item. It is reached through kChangeDataMessage, whose wparam is passed on as
// which.
void change_data(uint16_t which) {
  auto& s = server();
  // The fixed seed makes the command item run through the same series of values in every session.
  static std::minstd_rand generator(12345);
  if (which == 0) {
    // The remainder lies between 0 and 32767, so it fits the signed 16-bit item and is not
    // negative.
    s.command_item = static_cast<int16_t>(generator() % 32768);
    post_advise(s.inst, s.topics[detail::QUARN1], s.command_item_name);
  } else {
    ++s.pipe_counter;
    // Kept answers hold the old count, so they are dropped before the advise goes out; otherwise a
    // request it triggers could be met with one of them.
    detail::drop_cached();
    post_advise(s.inst, s.topics[detail::QUARN1], s.pipe_item);
  }
  detail::repaint();
}

// The menu "ServerMenu" on the window; the switches show their state.
void make_menu(win::hwnd wnd) {
  menu::hmenu m = menu::create();
  for (const MenuItem& item : kServerMenu) menu::append(m, item.id, item.text);
  menu::set(wnd, m);
}

void mark(win::hwnd wnd, uint16_t id, bool on) {
  menu::check_item(menu::of(wnd), id, on ? menu::MF_CHECKED : menu::MF_UNCHECKED);
}

void command(win::hwnd wnd, uint16_t id) {
  auto& s = server();
  // A negative state means the menu has no such item. Such ids are ignored before they can change
  // any state or cause a repaint.
  if (menu::state(menu::of(wnd), id) < 0) return;
  switch (id) {
    case CMD_ABOUT: dlg::dialog_box("QNHOST", "ABOUT", wnd, &ABOUT, 0); break;
    case CMD_BLOCK_ALL:
      // Conversation 0 makes the call apply to all conversations of the instance, not to a single
      // one.
      enable_callback(s.inst, 0, EC_DISABLE);
      s.all_blocked = true;
      break;
    // Lets a single callback through and then blocks again, so all_blocked is left as it was.
    case CMD_ENABLE_ONE: enable_callback(s.inst, 0, EC_ENABLEONE); break;
    case CMD_ENABLE_ALL:
      enable_callback(s.inst, 0, EC_ENABLEALL);
      s.all_blocked = false;
      break;
    case CMD_BLOCK_AFTER_NEXT:
      // Only the flag and its check mark change here; nothing is blocked at the moment of the
      // click.
      s.block_next = !s.block_next;
      mark(wnd, id, s.block_next);
      break;
    case CMD_TERMINATE_NEXT:
      s.terminate_next = !s.terminate_next;
      mark(wnd, id, s.terminate_next);
      break;
    case CMD_RUNAWAY:
      s.runaway = !s.runaway;
      mark(wnd, id, s.runaway);
      // While the switch is on, a tick comes about every 50 milliseconds and posts a change for
      // both items, so at most some 20 changes a second for each.
      if (s.runaway)
        win::set_timer(wnd, kRunawayTimer, 50);
      else
        win::kill_timer(wnd, kRunawayTimer);
      break;
    case CMD_CHANGE_DATA:
      // The changes are posted, not made here, so they run after this command has returned and
      // take the same path as those of the runaway timer.
      win::post(wnd, kChangeDataMessage, 0, 0);
      win::post(wnd, kChangeDataMessage, 1, 0);
      break;
    case CMD_RENDER_DELAY:
      dlg::dialog_box("QNHOST", "VALUEENTRY", wnd, &RENDERDELAYDLGPROC, 0);
      break;
    case CMD_SET_TOPIC:
      dlg::dialog_box("QNHOST", "VALUEENTRY", wnd, &SETTOPICDLGPROC, 0);
      break;
    case CMD_SET_SERVER:
      dlg::dialog_box("QNHOST", "VALUEENTRY", wnd, &SETSERVERDLGPROC, 0);
      break;
    case CMD_CONTEXT_FILTER:
      dlg::dialog_box("QNHOST", "CONTEXT", wnd, &CONTEXTDLGPROC, 0);
      break;
    case CMD_APPOWNED:
      s.appowned = !s.appowned;
      mark(wnd, id, s.appowned);
      // The kept answers belong to application-owned mode, so leaving it frees them. Switching it
      // on needs no such step, as answers are gathered later.
      if (!s.appowned) detail::drop_cached();
      break;
    default: return;
  }
  detail::repaint();
}

// The value-entry dialog's common part: its caption and label on opening,
// its value read on OK.
int32_t value_entry(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam, const char* title,
                    const char* label, const std::string& value, void (*take)(const std::string&)) {
  if (message == dlg::WM_INITDIALOG) {
    // The shared template carries no texts of its own, so title, label and current value are set
    // before the dialog is seen.
    win::set_text(d, title);
    dlg::set_item_text(d, ITEM_VALUE_LABEL, label);
    dlg::set_item_text(d, ITEM_VALUE, value.c_str());
    return 1;
  }
  if (message == win::WM_COMMAND && (clicked(wparam, lparam, 1) || clicked(wparam, lparam, 2))) {
    // The field is read before end_dialog, while the control still exists. Cancel skips take, so
    // the old value stays. take cannot refuse the closing: a value it rejects is dropped and the
    // dialog ends all the same.
    if (wparam == 1) take(dlg::item_text(d, ITEM_VALUE));
    dlg::end_dialog(d, wparam == 1 ? 1 : 0);
    detail::repaint();
    return 1;
  }
  return 0;
}

}  // namespace

namespace detail {

// A missing setting reads as 0, so the window stays hidden unless a nonzero number is given.
bool status_window_wanted() { return profile::get_int("DDE", "StatusWindow", 0, "WQUARN.INI") != 0; }

// Can be called repeatedly: a class already registered under the name counts as success, where a
// second registration would fail. Instance 0 is refused.
bool register_status_class(uint16_t instance) {
  if (instance == 0) return false;
  win::WndClass c;
  c.proc = reinterpret_cast<win::WndProc>(&DDEWNDPROC);
  c.instance = instance;
  c.icon = "server";
  c.background = true;
  c.name = _SZWNFSERVCLASS;
  win::WndClass existing;
  if (win::class_info(c.name.c_str(), &existing)) return true;
  return win::register_class(c);
}

// Makes sure the status window exists, and may be called again: a live window is kept as it is,
// without applying show or parent anew. A stored handle whose window is gone leads to a new
// window.
bool create_status_window(uint16_t instance, int show, uint16_t parent) {
  auto& s = server();
  if (s.window != 0 && win::is_window(s.window)) return true;
  register_status_class(instance);
  s.window = win::create_window(_SZWNFSERVCLASS, "Quarn DDE Server", win::WS_CHILD, 0, 0, kWidth, kHeight, parent,
                                instance);
  if (s.window == 0) return false;
  // The menu is attached before the window is shown, and command() depends on it, since it looks
  // up every id there.
  make_menu(s.window);
  win::show(s.window, show);
  return true;
}

}  // namespace detail
}  // namespace qn::ddesrv

using namespace qn;
using qn::ddesrv::detail::server;

QN_EXPORT int32_t DDEWNDPROC(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  using namespace qn::ddesrv;
  switch (message) {
    case win::WM_PAINT: paint(wnd); return 0;
    case win::WM_COMMAND: command(wnd, wparam); return 0;
    case win::WM_TIMER:
      // A tick may still be queued when the switch is turned off, so the flag is tested as well as
      // the timer id.
      if (wparam == kRunawayTimer && server().runaway) {
        win::post(wnd, kChangeDataMessage, 0, 0);
        win::post(wnd, kChangeDataMessage, 1, 0);
      }
      return 0;
    case kChangeDataMessage: change_data(wparam); return 0;
    case win::WM_DESTROY:
      // Destroying the status window ends the whole server, not just its display: the DDE side is
      // shut down first, then the handle is forgotten and the message loop is told to quit.
      detail::shut_down();
      // Cleared only if the stored handle is this window's, so that the handle of another window
      // is not lost.
      if (server().window == wnd) server().window = 0;
      win::post_quit(0);
      return 0;
    default: return win::def_window_proc(wnd, message, wparam, lparam);
  }
}

QN_EXPORT int32_t ABOUT(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) return 1;
  if (message == win::WM_COMMAND && ddesrv::clicked(wparam, lparam, 1)) {
    dlg::end_dialog(d, 1);
    return 1;
  }
  return 0;
}

QN_EXPORT int32_t RENDERDELAYDLGPROC(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  return ddesrv::value_entry(d, message, wparam, lparam, "Data Render Delay", "Delay in milliseconds:",
                             std::to_string(server().render_delay), [](const std::string& v) {
                               // The function has no captures, as value_entry takes a plain
                               // function pointer; that is why it fetches the state through
                               // server().
                               char* end = nullptr;
                               long delay = std::strtol(v.c_str(), &end, 10);
                               // Accepts whole numbers from 0 to 600000, which is ten minutes.
                               // "250" is stored; an empty field, "5s" and "-5" leave the previous
                               // delay in force.
                               if (end != v.c_str() && *end == 0 && delay >= 0 && delay <= 600000)
                                 server().render_delay = static_cast<int>(delay);
                             });
}

QN_EXPORT int32_t SETTOPICDLGPROC(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  return ddesrv::value_entry(d, message, wparam, lparam, "Set Topic Dialog", "Topic:",
                             server().topic_names[ddesrv::detail::QUARN1], [](const std::string& v) {
                               // An empty name is ignored, so the topic keeps its old one and the
                               // caption stays unchanged.
                               if (v.empty()) return;
                               // Only the first 20 characters of the entry are used.
                               ddesrv::detail::rename_topic(v.substr(0, 20));
                               ddesrv::caption();
                             });
}

QN_EXPORT int32_t SETSERVERDLGPROC(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  return ddesrv::value_entry(d, message, wparam, lparam, "Set Server Name Dialog", "Server:", server().service_names[0],
                             [](const std::string& v) {
                               if (v.empty()) return;
                               // Unlike the topic, the service name is passed on at full length.
                               ddesrv::detail::rename_service(v);
                               ddesrv::caption();
                             });
}

QN_EXPORT int32_t CONTEXTDLGPROC(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  using namespace qn::ddesrv;
  // This refers to the live filter, so the assignments below take effect at once, with no separate
  // step to apply them.
  auto& f = server().filter;
  if (message == dlg::WM_INITDIALOG) {
    set_item_int(d, ITEM_CONTEXT_FLAGS, f.flags);
    set_item_int(d, ITEM_CONTEXT_COUNTRY, f.country);
    set_item_int(d, ITEM_CONTEXT_CODEPAGE, f.code_page);
    set_item_int(d, ITEM_CONTEXT_LANGUAGE, static_cast<long>(f.language));
    set_item_int(d, ITEM_CONTEXT_SECURITY, static_cast<long>(f.security));
    return 1;
  }
  if (message == win::WM_COMMAND && (clicked(wparam, lparam, 1) || clicked(wparam, lparam, 2))) {
    if (wparam == 1) {
      bool ok[5];
      // All five fields are read before anything is stored, so one bad entry leaves the whole
      // filter as it was and not half changed. The elements of a braced list are evaluated in
      // order, and each call fills its own ok slot.
      int32_t v[5] = {item_int(d, ITEM_CONTEXT_FLAGS, &ok[0]), item_int(d, ITEM_CONTEXT_COUNTRY, &ok[1]),
                      item_int(d, ITEM_CONTEXT_CODEPAGE, &ok[2]), item_int(d, ITEM_CONTEXT_LANGUAGE, &ok[3]),
                      item_int(d, ITEM_CONTEXT_SECURITY, &ok[4])};
      // A filter is taken only when every field holds a number.
      if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) {
        f.flags = static_cast<uint16_t>(v[0]);
        f.country = static_cast<uint16_t>(v[1]);
        f.code_page = static_cast<int16_t>(v[2]);
        // The cast back to unsigned restores large values that passed through a signed number: -1
        // in the field becomes 4294967295.
        f.language = static_cast<uint32_t>(v[3]);
        f.security = static_cast<uint32_t>(v[4]);
      }
    }
    // The dialog closes on OK even if the entries were not taken; reopening it shows the filter
    // that is in force.
    dlg::end_dialog(d, wparam == 1 ? 1 : 0);
    return 1;
  }
  return 0;
}
