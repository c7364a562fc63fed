// The help-aware dialogs of the desktop libraries: CHELPMODALDIALOG runs
// one of QWDESK's dialog templates modally, CHELPDIALOG opens one
// modeless; both tell the desktop shell their help context (template id
// and help id, through the shell-service exports) whenever they become
// active and withdraw it when they lose activation.  A dialog derives
// from one and answers its start and its controls.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/win.h"

class QN_API CHELPMODALDIALOG {
 public:
  // The help id is the template id when 0 is given.
  CHELPMODALDIALOG(uint16_t template_id, qn::win::hwnd parent, uint32_t help_id);
  virtual ~CHELPMODALDIALOG();
  CHELPMODALDIALOG(const CHELPMODALDIALOG&) = delete;
  CHELPMODALDIALOG& operator=(const CHELPMODALDIALOG&) = delete;

  // Sets the shell's dialog help (the help id's low word, context 0) when
  // a shell object is there, runs the dialog, resets the help; the
  // dialog's result (-1 when the template is missing).
  int DOMODAL();

  uint16_t template_id() const { return template_id_; }
  uint32_t help_id() const { return help_id_; }

  // WM_ACTIVATE: becoming active sets the shell's dialog help, becoming
  // inactive resets it.
  void ONACTIVATE(uint16_t state);
  // The shell's set-dialog-help with the template id and help id, and its
  // reset.
  void SETDIALOGHELP();
  void RESETDIALOGHELP();

 protected:
  // The dialog window while it runs, 0 before and after.
  qn::win::hwnd window() const { return hwnd_; }
  // WM_INITDIALOG: true lets the dialog give the focus.
  virtual bool OnInitDialog();
  // WM_COMMAND from control id with notification code; true when handled.
  // Without an answer of its own, OK ends the dialog with 1, Cancel with 2.
  virtual bool OnCommand(uint16_t id, uint16_t code);
  void EndDialog(int result);

 private:
  static int32_t dialog_proc(qn::win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

  uint16_t template_id_;
  uint32_t help_id_;
  qn::win::hwnd parent_;
  qn::win::hwnd hwnd_ = 0;
};

// The modeless help-aware dialog.  Without a shell object only the
// help-shown flag changes.
class QN_API CHELPDIALOG {
 public:
  explicit CHELPDIALOG(uint32_t help_id = 0);
  virtual ~CHELPDIALOG();
  CHELPDIALOG(const CHELPDIALOG&) = delete;
  CHELPDIALOG& operator=(const CHELPDIALOG&) = delete;

  // Keeps the template id (the help id too when it is 0) and opens the
  // dialog; false when it cannot be opened.
  bool CREATE(uint16_t template_id, qn::win::hwnd parent);
  // Closes the dialog.
  void DESTROY();

  // WM_NCACTIVATE and WM_ACTIVATE set or reset the dialog help by the
  // active state; gaining the keyboard sets it, losing it resets it.
  void ONNCACTIVATE(bool active);
  void ONACTIVATE(uint16_t state);
  void ONSETFOCUS();
  void ONKILLFOCUS();
  // The shell's set-dialog-help (template id, help id) and the help-shown
  // flag set; the shell's reset and the flag cleared.
  void SETDIALOGHELP();
  void RESETDIALOGHELP();

  uint16_t template_id() const { return template_id_; }
  uint32_t help_id() const { return help_id_; }
  bool help_shown() const { return help_shown_ != 0; }
  // The dialog window while it is open, 0 before and after.
  qn::win::hwnd window() const { return hwnd_; }

 protected:
  virtual bool OnInitDialog();
  // Without an answer of its own, OK and Cancel close the dialog.
  virtual bool OnCommand(uint16_t id, uint16_t code);

 private:
  static int32_t dialog_proc(qn::win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

  uint16_t template_id_ = 0;
  int16_t help_shown_ = 0;
  uint32_t help_id_;
  qn::win::hwnd hwnd_ = 0;
};
