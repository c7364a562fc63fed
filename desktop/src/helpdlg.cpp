// The help-aware dialogs, CHELPMODALDIALOG (modal) and CHELPDIALOG
// (modeless), over the platform's dialogs.
#include "qn/helpdlg.h"

#include <map>
#include <string>

#include "qn/dialog.h"

using namespace qn;

// The shell services that pass the dialog help to the desktop shell's
// application object; they do nothing when no shell has stored its
// object.  They are defined beside this in QWDESK (the shell-service
// exports); bound weakly, so the dialog also runs in a library built
// without them.
extern "C" {
// An unresolved weak function has a null address, so every call to these two is guarded by a test
// of the name itself.
__attribute__((weak)) void _SETDIALOGBOXHELP(uint16_t word, uint32_t context);
__attribute__((weak)) void _RESETDIALOGBOXHELP();
}

namespace {

// The dialog objects by their windows, and the one starting up (its
// window is known from WM_INITDIALOG on).
std::map<win::hwnd, CHELPMODALDIALOG*>& running() {
  // Built on the first call, so the map exists whatever order the static objects of the program
  // are set up in.
  static std::map<win::hwnd, CHELPMODALDIALOG*> m;
  return m;
}
// The dialog is created with a zero init parameter, so this pointer is how dialog_proc learns at
// WM_INITDIALOG which object the new window belongs to.
CHELPMODALDIALOG* g_starting = nullptr;

std::map<win::hwnd, CHELPDIALOG*>& modeless() {
  static std::map<win::hwnd, CHELPDIALOG*> m;
  return m;
}
CHELPDIALOG* g_opening = nullptr;

void host_set_dialog_help(uint16_t template_id, uint32_t help_id) {
  if (_SETDIALOGBOXHELP) _SETDIALOGBOXHELP(template_id, help_id);
}
void host_reset_dialog_help() {
  if (_RESETDIALOGBOXHELP) _RESETDIALOGBOXHELP();
}

}  // namespace

CHELPMODALDIALOG::CHELPMODALDIALOG(uint16_t template_id, win::hwnd parent, uint32_t help_id)
    : template_id_(template_id), help_id_(help_id ? help_id : template_id), parent_(parent) {}

CHELPMODALDIALOG::~CHELPMODALDIALOG() {
  if (hwnd_) running().erase(hwnd_);
}

// Blocks until the dialog ends and returns the value given to EndDialog, which for the stock
// OnCommand is 1 or 2.
int CHELPMODALDIALOG::DOMODAL() {
  if (_SETDIALOGBOXHELP) _SETDIALOGBOXHELP(uint16_t(help_id_ & 0xFFFF), 0);
  // dialog_proc clears g_starting once the window has started. If no window comes up, that does
  // not happen, and putting the earlier value back keeps a later dialog from being bound to this
  // object.
  CHELPMODALDIALOG* outer = g_starting;
  g_starting = this;
  int result = dlg::dialog_box("QWDESK", template_id_, parent_, &dialog_proc, 0);
  g_starting = outer;
  if (hwnd_) running().erase(hwnd_);
  hwnd_ = 0;
  if (_RESETDIALOGBOXHELP) _RESETDIALOGBOXHELP();
  return result;
}

bool CHELPMODALDIALOG::OnInitDialog() { return true; }

// By Windows convention 1 is the OK button and 2 is Cancel. An override that handles more ids
// should pass these two on, or else call EndDialog itself, since DOMODAL returns only when the
// dialog has ended.
bool CHELPMODALDIALOG::OnCommand(uint16_t id, uint16_t code) {
  if (id == 1 || id == 2) {
    EndDialog(id);
    return true;
  }
  return false;
}

void CHELPMODALDIALOG::ONACTIVATE(uint16_t state) {
  if (state != win::WA_INACTIVE)
    SETDIALOGHELP();
  else
    RESETDIALOGHELP();
}

void CHELPMODALDIALOG::SETDIALOGHELP() { host_set_dialog_help(template_id_, help_id_); }
void CHELPMODALDIALOG::RESETDIALOGHELP() { host_reset_dialog_help(); }

void CHELPMODALDIALOG::EndDialog(int result) {
  if (hwnd_) dlg::end_dialog(hwnd_, result);
}

int32_t CHELPMODALDIALOG::dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    CHELPMODALDIALOG* self = g_starting;
    if (!self) return 0;
    // Cleared before OnInitDialog runs, so a dialog opened from there starts with its own pointer
    // and restores null, not this object.
    g_starting = nullptr;
    self->hwnd_ = dlg;
    running()[dlg] = self;
    return self->OnInitDialog() ? 1 : 0;
  }
  auto it = running().find(dlg);
  if (it == running().end()) return 0;
  // The notification code is the high half of lparam: 0x00051234 gives code 5. Messages other than
  // WM_COMMAND return 0, which leaves the default handling to the dialog manager.
  if (message == win::WM_COMMAND) return it->second->OnCommand(wparam, uint16_t(lparam >> 16)) ? 1 : 0;
  if (message == win::WM_ACTIVATE) it->second->ONACTIVATE(wparam);
  return 0;
}

// --- the modeless dialog ---

CHELPDIALOG::CHELPDIALOG(uint32_t help_id) : help_id_(help_id) {}

CHELPDIALOG::~CHELPDIALOG() { DESTROY(); }

bool CHELPDIALOG::CREATE(uint16_t template_id, win::hwnd parent) {
  template_id_ = template_id;
  if (help_id_ == 0) help_id_ = template_id;
  // The platform reads a name of the form "#300" as the numeric resource id 300.
  const std::string name = "#" + std::to_string(template_id);
  CHELPDIALOG* outer = g_opening;
  g_opening = this;
  win::hwnd d = dlg::create_dialog("QWDESK", name.c_str(), parent, &dialog_proc, 0);
  g_opening = outer;
  if (d == 0) return false;
  hwnd_ = d;
  return true;
}

// The entry stays in the map while the window is being destroyed, so focus and activation messages
// sent on the way still reach the object and can take the help back. Clearing hwnd_ last makes a
// further call, such as the one from the destructor, do nothing.
void CHELPDIALOG::DESTROY() {
  const win::hwnd d = hwnd_;
  if (d == 0) return;
  dlg::destroy_dialog(d);
  modeless().erase(d);
  hwnd_ = 0;
}

void CHELPDIALOG::ONNCACTIVATE(bool active) {
  if (active)
    SETDIALOGHELP();
  else
    RESETDIALOGHELP();
}

void CHELPDIALOG::ONACTIVATE(uint16_t state) { ONNCACTIVATE(state != win::WA_INACTIVE); }
void CHELPDIALOG::ONSETFOCUS() { SETDIALOGHELP(); }
void CHELPDIALOG::ONKILLFOCUS() { RESETDIALOGHELP(); }

void CHELPDIALOG::SETDIALOGHELP() {
  host_set_dialog_help(template_id_, help_id_);
  help_shown_ = 1;
}

void CHELPDIALOG::RESETDIALOGHELP() {
  host_reset_dialog_help();
  help_shown_ = 0;
}

bool CHELPDIALOG::OnInitDialog() { return true; }

bool CHELPDIALOG::OnCommand(uint16_t id, uint16_t code) {
  if (id == 1 || id == 2) {
    DESTROY();
    return true;
  }
  return false;
}

int32_t CHELPDIALOG::dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    CHELPDIALOG* self = g_opening;
    if (!self) return 0;
    g_opening = nullptr;
    self->hwnd_ = dlg;
    modeless()[dlg] = self;
    return self->OnInitDialog() ? 1 : 0;
  }
  auto it = modeless().find(dlg);
  if (it == modeless().end()) return 0;
  CHELPDIALOG* self = it->second;
  switch (message) {
    // OnCommand may call DESTROY, which erases the entry that the iterator points to, so the
    // result is returned at once and the iterator is not used again.
    case win::WM_COMMAND: return self->OnCommand(wparam, uint16_t(lparam >> 16)) ? 1 : 0;
    case win::WM_NCACTIVATE: self->ONNCACTIVATE(wparam != 0); break;
    case win::WM_ACTIVATE: self->ONACTIVATE(wparam); break;
    case win::WM_SETFOCUS: self->ONSETFOCUS(); break;
    case win::WM_KILLFOCUS: self->ONKILLFOCUS(); break;
    default: break;
  }
  return 0;
}
