// CHELPMODALDIALOG's constructor and DOMODAL, over the platform's modal
// dialogs.
#include "qn/helpdlg.h"

#include <map>

#include "qn/dialog.h"

using namespace qn;

// The shell services that pass the dialog help to the desktop shell's
// application object; they do nothing when no shell has stored its
// object.  They are defined beside this in QWDESK (the shell-service
// exports); bound weakly, so the dialog also runs in a library built
// without them.
extern "C" {
__attribute__((weak)) void _SETDIALOGBOXHELP(uint16_t word, uint32_t context);
__attribute__((weak)) void _RESETDIALOGBOXHELP();
}

namespace {

// The dialog objects by their windows, and the one starting up (its
// window is known from WM_INITDIALOG on).
std::map<win::hwnd, CHELPMODALDIALOG*>& running() {
  static std::map<win::hwnd, CHELPMODALDIALOG*> m;
  return m;
}
CHELPMODALDIALOG* g_starting = nullptr;

}  // namespace

CHELPMODALDIALOG::CHELPMODALDIALOG(uint16_t template_id, win::hwnd parent, uint32_t help_id)
    : template_id_(template_id), help_id_(help_id ? help_id : template_id), parent_(parent) {}

CHELPMODALDIALOG::~CHELPMODALDIALOG() {
  if (hwnd_) running().erase(hwnd_);
}

int CHELPMODALDIALOG::DOMODAL() {
  if (_SETDIALOGBOXHELP) _SETDIALOGBOXHELP(uint16_t(help_id_ & 0xFFFF), 0);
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

bool CHELPMODALDIALOG::OnCommand(uint16_t id, uint16_t code) {
  if (id == 1 || id == 2) {
    EndDialog(id);
    return true;
  }
  return false;
}

void CHELPMODALDIALOG::EndDialog(int result) {
  if (hwnd_) dlg::end_dialog(hwnd_, result);
}

int32_t CHELPMODALDIALOG::dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    CHELPMODALDIALOG* self = g_starting;
    if (!self) return 0;
    g_starting = nullptr;
    self->hwnd_ = dlg;
    running()[dlg] = self;
    return self->OnInitDialog() ? 1 : 0;
  }
  auto it = running().find(dlg);
  if (it == running().end()) return 0;
  if (message == win::WM_COMMAND) return it->second->OnCommand(wparam, uint16_t(lparam >> 16)) ? 1 : 0;
  return 0;
}
