// The help-aware modal dialog of the desktop libraries: CHELPMODALDIALOG
// runs one of QWDESK's dialog templates and tells the desktop shell its
// help context while it runs.  A dialog derives from it and answers its
// start and its controls.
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
