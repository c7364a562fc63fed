// CHELPHOOK: the help context, the help-file search and the F1 hook.
#include "qn/helphook.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "qn/desk_export.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/quarn_facade.h"
#include "qn/shell_services.h"
#include "qn/win.h"

using namespace qn;

namespace {

// The one hook of the library, shared by every object: 0 = none.
win::hhook g_hook = 0;

// The longest directory list read from WQUARN.INI.
constexpr size_t kListChars = 256;

win::hwnd main_window() { return _GETSHELLWINDOWHANDLE(); }

// An engine setting by name ("%NAME%"), through a facade made for the
// question; false when there is none.
bool engine_setting(const std::string& name, std::string* value) {
  CQUARN facade;
  std::string_view v;
  if (!mem::text_at(facade.QUARNSCANENV(name.c_str()), &v)) return false;
  // Copies the text while the facade that supplied it still exists; the view itself must not leave
  // this function.
  value->assign(v);
  return true;
}

// A plain list from the INI file is used as it stands. A value such as %DOCS% is looked up as an
// engine setting, then %QRNHELP% is tried, and with neither the list is empty. An empty INI value
// goes straight to %QRNHELP%.
std::string help_directories() {
  std::string list = profile::get("MISC", "QRNHELP", "", "WQUARN.INI");
  if (list.size() > kListChars) list.resize(kListChars);
  if (list.size() > 2 && list.front() == '%' && list.back() == '%') {
    std::string value;
    if (engine_setting(list, &value) || engine_setting("%QRNHELP%", &value))
      list = value;
    else
      list.clear();
  } else if (list.empty()) {
    std::string value;
    if (engine_setting("%QRNHELP%", &value)) list = value;
  }
  return list;
}

bool exists(const std::string& dos_name) {
  const dos::Resolved r = dos::resolve(dos_name, dos::Want::Existing);
  return r.error == 0 && r.exists;
}

// The first candidate along the list that exists, else the last one.
std::string find_help_file(const char* name) {
  // Entries are separated by semicolons, and a backslash is added unless the entry ends in one or
  // in a colon. For the name X, the list "C:\HELP;D:" gives "C:\HELP\X" and then "D:X". An empty
  // list gives the bare name.
  const std::string list = help_directories();
  std::string candidate;
  size_t at = 0;
  while (true) {
    const size_t end = list.find(';', at);
    const std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    candidate = entry;
    if (!entry.empty() && entry.back() != '\\' && entry.back() != ':') candidate += '\\';
    candidate += name;
    if (exists(candidate) || end == std::string::npos) break;
    at = end + 1;
  }
  return candidate;
}

}  // namespace

CHELPHOOK::CHELPHOOK() {
  if (g_hook == 0) g_hook = win::set_hook(win::WH_MSGFILTER, &CHELPHOOK::SHELLHELPHOOK);
}

CHELPHOOK::~CHELPHOOK() {
  if (g_hook != 0) win::unhook(g_hook);
  g_hook = 0;
  if (help_called_ == 1) CALLHELPDIRECT(win::HELP_QUIT, 0, 0);
}

// Runs for messages read while a dialog box is up, where the main window would not see F1 itself.
// It turns the key press into a help command for the main window. The message is passed to the
// next hook in every case, so other hooks still see it.
int32_t CHELPHOOK::SHELLHELPHOOK(int code, uint16_t wparam, uint32_t lparam) {
  if (code == win::MSGF_DIALOGBOX) {
    if (const uint8_t* m = mem::ptr(lparam, win::msgrec::BYTES)) {
      if (win::msgrec::MESSAGE.get(m) == win::WM_KEYDOWN && win::msgrec::WPARAM.get(m) == win::VK_F1) {
        const win::hwnd to = main_window();
        if (to != 0) win::send(to, win::WM_COMMAND, help::kHelpCommand, 0);
      }
    }
  }
  return win::call_next_hook(g_hook, code, wparam, lparam);
}

// The flag marks the context as a dialog's. Template 300 with a help_id of 0 gives 300 |
// kDialogContext, while a help_id other than 0 takes the template's place.
void CHELPHOOK::SETDIALOGHELP(uint16_t template_id, uint32_t help_id) {
  context_ = (help_id != 0 ? help_id : template_id) | help::kDialogContext;
}

void CHELPHOOK::HELP() {
  if (CALLHELPDIRECT(win::HELP_CONTEXT, context_, 0) != 0) return;
  char text[96];
  // The decimal form is signed, so a context with its top bit set shows as negative: 0xFFFFFFFE
  // prints as -2 beside its hex form.
  std::snprintf(text, sizeof text, "Help is not available for context %ld [0x%lX].\r\n",
                long(int32_t(context_)), static_cast<unsigned long>(context_));
  ui::message_box(main_window(), text, "Developer Message", ui::MB_OK);
}

int CHELPHOOK::CALLHELPDIRECT(uint16_t command, uint32_t data, int kind) {
  const std::string file = find_help_file(kind == 0 ? help::kHelpFile : help::kSecondHelpFile);
  // Set before the call and whatever its outcome, so the destructor sends HELP_QUIT after a failed
  // attempt too. The destructor's own call also comes through here.
  help_called_ = 1;
  return win::help(main_window(), file.c_str(), command, data) ? 1 : 0;
}

// --- the flat forms (qn/desk_export.h) ---

QN_MEMBER(CHELPHOOK, CHELPHOOK, CHELPHOOK*) { return new (self) CHELPHOOK(); }
// Runs the destructor without freeing the memory, matching the placement new above: the caller
// supplies the storage and keeps it.
QN_MEMBER(CHELPHOOK, _CHELPHOOK, void) { self->~CHELPHOOK(); }
// The hook procedure is a static member: no object.
QN_EXPORT int32_t CHELPHOOK__SHELLHELPHOOK(int code, uint16_t wparam, uint32_t lparam) {
  return CHELPHOOK::SHELLHELPHOOK(code, wparam, lparam);
}
QN_MEMBER(CHELPHOOK, SETCONTEXT, void, uint32_t context) { self->SETCONTEXT(context); }
QN_MEMBER(CHELPHOOK, SETDIALOGHELP, void, uint16_t template_id, uint32_t help_id) {
  self->SETDIALOGHELP(template_id, help_id);
}
QN_MEMBER(CHELPHOOK, RESETDIALOGHELP, void) { self->RESETDIALOGHELP(); }
QN_MEMBER(CHELPHOOK, HELP, void) { self->HELP(); }
QN_MEMBER(CHELPHOOK, CALLHELPDIRECT, int, uint16_t command, uint32_t data, int kind) {
  return self->CALLHELPDIRECT(command, data, kind);
}
