// The help object of the desktop libraries: CHELPHOOK keeps the current
// help context, calls help with the help file found along the directory
// list of [MISC] QRNHELP in WQUARN.INI, and installs the one message-
// filter hook that turns F1 pressed in a dialog or message box into the
// shell's help command (WM_COMMAND 17005 to the main window, the window
// the shell registered).  The shell keeps one object for its life and
// calls HELP when it receives that command.
//
// A dialog's help context has bit 31 set: its help id, or its template
// id when the help id is 0.
#pragma once
#include <cstdint>

#include "qn/afx.h"
#include "qn/api.h"

namespace qn::help {

// The command F1 sends to the main window.
inline constexpr uint16_t kHelpCommand = 17005;
inline constexpr uint32_t kDialogContext = 0x80000000u;
// The help files of the two kinds of request (the same name).
inline constexpr const char* kHelpFile = "QRNSHELL.HLP";
inline constexpr const char* kSecondHelpFile = "QRNSHELL.HLP";

}  // namespace qn::help

class QN_API CHELPHOOK : public CObject {
 public:
  // Installs the hook when none is installed yet.
  CHELPHOOK();
  // Removes the hook (whoever installed it) and, when help was called,
  // asks help to close.
  ~CHELPHOOK() override;
  CHELPHOOK(const CHELPHOOK&) = delete;
  CHELPHOOK& operator=(const CHELPHOOK&) = delete;

  // The message-filter hook: F1 going down in a dialog sends the help
  // command to the main window; every call is passed on along the chain.
  static int32_t SHELLHELPHOOK(int code, uint16_t wparam, uint32_t lparam);

  void SETCONTEXT(uint32_t context) { context_ = context; }
  void SETDIALOGHELP(uint16_t template_id, uint32_t help_id);
  // The context stays as it is.
  void RESETDIALOGHELP() {}
  // Help for the current context; when help cannot give it, the
  // "Developer Message" box.
  void HELP();
  // Finds the help file (the second kind's when kind is not 0), calls
  // help with it and returns its answer.
  int CALLHELPDIRECT(uint16_t command, uint32_t data, int kind);

  uint32_t context() const { return context_; }
  int16_t help_called() const { return help_called_; }

 private:
  uint32_t context_ = 0;
  int16_t help_called_ = 0;
};
