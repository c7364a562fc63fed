// QRNSHELL, the shell stand-in: what the desktop shell does for the
// engine while it runs beside it, served inside the quarn program.  quarn
// loads it when WQUARN.INI says
//
//   [Shell]
//   InProcess=1
//
// (default 0: no shell, and every shell-service export of QWDESK answers
// as with no host object).  Loaded, the module counts as the running
// shell (the engine host then runs the engine in server mode, WENVIR 10),
// builds its application object in emulated memory and stores it in
// QWDESK's P_QWDESK_KOBBSAPP; QWDESK's exports reach the object's five
// operations (qn/shell_services.h):
//  - help contexts and dialog help are recorded in the log and kept by
//    the shell's help object (QWDESK's CHELPHOOK), which the shell makes
//    as it starts and lets go at SHUTDOWN; the help command 17005 that F1
//    in a dialog or message box sends to the frame asks it for help;
//  - update busy puts "busy" into the frame's caption while the engine
//    works, and once it is idle again types a procedure the user chose;
//  - external shell commands: "STATBAR text" (the caption's status),
//    "SHUTDOWN" (the shell goes: its object and module are released, for
//    the engine waits for that as it ends), "INPUT WRITE ..." and
//    "OUTPUT WRITE ..." (logged), and
//    the words of the DESKTOP command: "PROCLIST app" (the procedure-list
//    dialog; the name chosen is typed as an EX command when the engine is
//    next idle), "MORVELANE name" (the lines of the file [Tools] name=
//    names, handed to the waiting engine as its tool procedure), "SERVER
//    [id]" (the server settings dialog; what OK gave is logged, never the
//    password) and "ZRAMAS" (the remote master retrieval dialog).
// The frame's caption is what the terminal face shows as the terminal's
// title.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/code.h"
#include "qn/dosname.h"
#include "qn/helphook.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/profile.h"
#include "qn/quarn_facade.h"
#include "qn/serverdlg.h"
#include "qn/shell_services.h"
#include "qn/win.h"

namespace {

using namespace qn;

// What quarn hands the shell and what it keeps.
struct Shell {
  win::hwnd frame = 0;
  std::string status;   // the status text of the caption
  bool busy = false;
  std::string suffix;   // what the shell last added to the frame's caption
  std::string pending;  // a procedure chosen, to be typed when the engine is idle
  CHELPHOOK* help = nullptr;     // the shell's help object while it runs
  uint32_t frame_proc = 0;       // the frame's own procedure, as a code handle
};
Shell state;

constexpr const char* kBusyText = "busy";

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The first word of text (blank-separated) and what follows it.
std::string first_word(const std::string& text, std::string* rest) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) {
    rest->clear();
    return {};
  }
  size_t e = text.find(' ', b);
  std::string word = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
  *rest = e == std::string::npos ? std::string() : text.substr(e + 1);
  return upper(word);
}

std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The frame's caption: the engine host's own, then the status text and
// "busy" while the engine works.
void show_caption() {
  if (!win::is_window(state.frame)) return;
  std::string caption = win::text_of(state.frame);
  if (!state.suffix.empty() && caption.size() >= state.suffix.size() &&
      caption.compare(caption.size() - state.suffix.size(), state.suffix.size(), state.suffix) == 0)
    caption.resize(caption.size() - state.suffix.size());
  std::string suffix;
  if (!state.status.empty()) suffix += " - " + state.status;
  if (state.busy) suffix += std::string(" - ") + kBusyText;
  state.suffix = suffix;
  caption += suffix;
  if (caption == win::text_of(state.frame)) return;
  win::set_text(state.frame, caption.c_str());
  log::writef("QRNSHELL: caption %s", caption.c_str());
}

// ---- the application object's operations ---------------------------------

void set_help_context(farptr, int32_t context) {
  log::writef("QRNSHELL: help context %d", context);
  if (state.help) state.help->SETCONTEXT(uint32_t(context));
}

void set_dialog_help(farptr, int16_t word, int32_t context) {
  log::writef("QRNSHELL: dialog help %d, context %d", word, context);
  if (state.help) state.help->SETDIALOGHELP(uint16_t(word), uint32_t(context));
}

void reset_dialog_help(farptr) {
  log::write("QRNSHELL: dialog help reset");
  if (state.help) state.help->RESETDIALOGHELP();
}

// The frame's procedure while the shell runs: the help command asks the
// help object for help; everything else is the frame's own.
int32_t frame_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_COMMAND && wparam == help::kHelpCommand && state.help) {
    log::write("QRNSHELL: help");
    state.help->HELP();
    return 0;
  }
  return win::call_window_proc(state.frame_proc, wnd, message, wparam, lparam);
}

void start_help() {
  state.help = new CHELPHOOK;
  if (win::is_window(state.frame))
    state.frame_proc = win::set_window_long(state.frame, win::GWL_WNDPROC, code::of(&frame_proc));
}

// The frame gets its own procedure back before this module goes.
void end_help() {
  if (state.frame_proc != 0 && win::is_window(state.frame) &&
      win::get_window_long(state.frame, win::GWL_WNDPROC) == code::of(&frame_proc))
    win::set_window_long(state.frame, win::GWL_WNDPROC, state.frame_proc);
  state.frame_proc = 0;
  delete state.help;
  state.help = nullptr;
}

void update_busy(farptr, int16_t busy) {
  state.busy = busy != 0;
  show_caption();
  if (busy == 0 && !state.pending.empty()) {
    const std::string name = state.pending;
    state.pending.clear();
    CQUARN facade;
    facade.EXECUTEQEX(name.c_str());
  }
}

// PROCLIST app: the procedure-list dialog over the application; the name
// chosen waits for the engine to be idle (while this command runs the
// engine is busy and would refuse it).
int32_t procedure_list(const std::string& application) {
  using ListFn = int16_t(uint16_t, const char*, char*);
  mod::hmodule desk = mod::handle("QWDESK");
  auto* list = desk ? reinterpret_cast<ListFn*>(mod::sym(desk, "_L5QEXES")) : nullptr;
  if (list == nullptr) {
    log::write("QRNSHELL: PROCLIST: facility not present");
    return 0;
  }
  char chosen[16] = {};
  list(state.frame, application.c_str(), chosen);
  if (chosen[0] == 0) return 1;
  state.pending = chosen;
  log::writef("QRNSHELL: PROCLIST %s: %s runs when the engine is idle", application.c_str(), chosen);
  return 1;
}

// SERVER [id]: the server settings dialog, the kind chosen by the user
// (no id or 0) or fixed (an interface id, 24980 to 24986).  What OK gave
// is logged, the password never.
int32_t server_settings(const std::string& argument) {
  using SettingsFn = int16_t(uint16_t, int16_t, uint8_t*);
  mod::hmodule desk = mod::handle("QWDESK");
  auto* run = desk ? reinterpret_cast<SettingsFn*>(mod::sym(desk, "DOSQLSEC")) : nullptr;
  if (run == nullptr) {
    log::write("QRNSHELL: SERVER: facility not present");
    return 0;
  }
  long id = 0;
  if (!argument.empty()) {
    char* end = nullptr;
    id = std::strtol(argument.c_str(), &end, 10);
    if (*end != 0 || (id != 0 && (id < 24980 || id > 24986))) {
      log::writef("QRNSHELL: SERVER %s: not an interface id", argument.c_str());
      return 0;
    }
  }
  // The connection record and its five 21-byte buffers, in one segment.
  namespace ss = qn::sqlsec;
  constexpr uint32_t kRecord = ss::RECORD_BYTES, kText = ss::TEXT_BYTES, kTexts = 5;
  const At<farptr> places[kTexts] = {ss::SERVER, ss::DATABASE, ss::USER, ss::PASSWORD, ss::SOURCE};
  const uint16_t sel = mem::alloc(kRecord + kTexts * kText);
  if (sel == 0) return 0;
  uint8_t* record = mem::at(mkfp(sel, 0), kRecord + kTexts * kText);
  std::memset(record, 0, kRecord + kTexts * kText);
  for (uint32_t k = 0; k < kTexts; ++k) places[k].set(record, mkfp(sel, uint16_t(kRecord + k * kText)));
  const int16_t result = run(state.frame, int16_t(id), record);
  auto text = [&](uint32_t k) { return std::string(reinterpret_cast<const char*>(record + kRecord + k * kText)); };
  if (result == 1)
    log::writef("QRNSHELL: SERVER %ld: server %s, database %s, user %s, source %s", id, text(0).c_str(),
                text(1).c_str(), text(2).c_str(), text(4).c_str());
  else
    log::writef("QRNSHELL: SERVER %ld: cancelled", id);
  std::memset(record, 0, kRecord + kTexts * kText);
  mem::free(sel);
  return result;
}

// ZRAMAS: the remote master retrieval dialog.
int32_t remote_masters() {
  using MastersFn = void(uint16_t);
  mod::hmodule desk = mod::handle("QWDESK");
  auto* run = desk ? reinterpret_cast<MastersFn*>(mod::sym(desk, "DOZRAMAS")) : nullptr;
  if (run == nullptr) {
    log::write("QRNSHELL: ZRAMAS: facility not present");
    return 0;
  }
  run(state.frame);
  log::write("QRNSHELL: ZRAMAS: ended");
  return 1;
}

// The lines of a text file (CR LF or LF), from OEM to ANSI; false when it
// cannot be read.
bool read_lines(const std::string& dos_name, CStringArray* lines) {
  dos::Resolved r = dos::resolve(dos_name, dos::Want::Existing);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) return false;
  std::ifstream in(r.native, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "\x1a") break;
    CString text(line);
    text.OemToAnsi();
    lines->Add(text);
  }
  return !in.bad();
}

// MORVELANE name: the tool's lines become the procedure the engine waits
// for.  A tool that cannot be had ends the engine's wait.
int32_t run_tool(const std::string& name) {
  CQUARN facade;
  std::string file = name.empty() ? std::string() : profile::get("Tools", name.c_str(), "", "WQUARN.INI");
  CStringArray lines;
  if (file.empty() || !read_lines(file, &lines)) {
    log::writef("QRNSHELL: MORVELANE %s: no tool file%s%s", name.c_str(), file.empty() ? "" : " ",
                file.c_str());
    if (facade.GETRUNTOOLFLAG() == 1) facade.SETRUNTOOLFLAG(2);
    return 0;
  }
  facade.EXECUTEQEXFROMARRAY(lines);
  // A procedure that could not be written ends the wait too.
  if (facade.GETRUNTOOLFLAG() == 1) facade.SETRUNTOOLFLAG(2);
  return 1;
}

int32_t shell_command(farptr, const char* command) {
  std::string text = command ? std::string(command, strnlen(command, 128)) : std::string();
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::string rest;
  std::string word = first_word(text, &rest);
  // The engine's own requests come as "SHELL word ...".
  if (word == "SHELL") word = first_word(rest, &rest);
  if (word == "STATBAR") {
    state.status = trimmed(rest);
    show_caption();
    return 1;
  }
  if (word == "SHUTDOWN") {
    // The engine ends and waits for the shell to go: the object is taken
    // back and the shell's module released, as the shell program ends.
    log::write("QRNSHELL: SHUTDOWN");
    state.pending.clear();
    end_help();
    P_QWDESK_KOBBSAPP = 0;
    if (mod::hmodule self = mod::handle("QRNSHELL")) mod::release(self);
    return 1;
  }
  if (word == "INPUT" || word == "OUTPUT") {
    log::writef("QRNSHELL: %s %s", word.c_str(), rest.c_str());
    return 1;
  }
  if (word == "PROCLIST") return procedure_list(trimmed(rest));
  if (word == "MORVELANE") {
    std::string name = first_word(rest, &rest);
    if (name == "REPARSE") return 1;
    return run_tool(name);
  }
  if (word == "SERVER") return server_settings(trimmed(rest));
  if (word == "ZRAMAS") return remote_masters();
  log::writef("QRNSHELL: %s: not served", text.c_str());
  return 0;
}

// The object: its vtable's far pointer, then the vtable of 16 code
// handles, the shell's first eleven operations not served.
constexpr uint32_t kObjectBytes = 4;

farptr build_object() {
  const uint16_t sel = mem::alloc(kObjectBytes + shell::VTABLE_BYTES);
  if (sel == 0) return 0;
  const farptr object = mkfp(sel, 0);
  const farptr vtable = mkfp(sel, kObjectBytes);
  uint8_t* o = mem::at(object, kObjectBytes + shell::VTABLE_BYTES);
  std::memset(o, 0, kObjectBytes + shell::VTABLE_BYTES);
  st<uint32_t>(o + shell::OBJECT_VTABLE.off, vtable);
  uint8_t* v = o + kObjectBytes;
  st<uint32_t>(v + shell::vtable_slot(shell::SET_HELP_CONTEXT), code::of(&set_help_context));
  st<uint32_t>(v + shell::vtable_slot(shell::SET_DIALOG_HELP), code::of(&set_dialog_help));
  st<uint32_t>(v + shell::vtable_slot(shell::RESET_DIALOG_HELP), code::of(&reset_dialog_help));
  st<uint32_t>(v + shell::vtable_slot(shell::EXTERNAL_SHELL_COMMAND), code::of(&shell_command));
  st<uint32_t>(v + shell::vtable_slot(shell::UPDATE_BUSY_STATUS), code::of(&update_busy));
  return object;
}

}  // namespace

// quarn's call once its frame is open and before the engine runs: the
// shell registers, loads QWDESK, stores its object there and registers the
// frame as the shell's window.  0 when QWDESK or memory cannot be had.
QN_EXPORT int16_t STARTSHELL(uint16_t frame) {
  state.frame = frame;
  if (mod::load("QWDESK") == 0) {
    log::writef("QRNSHELL: QWDESK cannot be loaded: %s", mod::last_error().c_str());
    return 0;
  }
  const farptr object = build_object();
  if (object == 0) {
    log::write("QRNSHELL: no memory for the application object");
    return 0;
  }
  P_QWDESK_KOBBSAPP = object;
  _REGISTERSHELLWINDOW(frame);
  start_help();
  return 1;
}
