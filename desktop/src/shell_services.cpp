// The shell-service exports: forwarding to the desktop shell's application
// object (qn/shell_services.h draws it) and the two window handles the
// shell and the statistics tool register.
#include "qn/shell_services.h"

#include "qn/code.h"
#include "qn/win.h"

// Stored by the shell; 0 until then.
qn::farptr P_QWDESK_KOBBSAPP = 0;

namespace {

using namespace qn;

uint16_t shell_window = 0;
uint16_t statistics_window = 0;

// The native operation n of the host object; nullptr while there is no
// object, or its vtable does not hold the operation.
template <typename F>
F* operation(uint32_t n) {
  const farptr object = P_QWDESK_KOBBSAPP;
  if (object == 0) return nullptr;
  const uint8_t* o = mem::ptr(object, 4);
  if (o == nullptr) return nullptr;
  const uint8_t* vtable = mem::ptr(ld<uint32_t>(o + shell::OBJECT_VTABLE.off), shell::VTABLE_BYTES);
  if (vtable == nullptr) return nullptr;
  return code::as<F>(ld<uint32_t>(vtable + shell::vtable_slot(n)));
}

}  // namespace

QN_EXPORT void _SETHELPCONTEXT_C(int32_t context) {
  if (auto* f = operation<shell::SetHelpContextFn>(shell::SET_HELP_CONTEXT)) f(P_QWDESK_KOBBSAPP, context);
}
QN_EXPORT void _SETHELPCONTEXT(int32_t context) __attribute__((alias("_SETHELPCONTEXT_C")));

QN_EXPORT void _SETDIALOGBOXHELP_C(int16_t word, int32_t context) {
  if (auto* f = operation<shell::SetDialogHelpFn>(shell::SET_DIALOG_HELP)) f(P_QWDESK_KOBBSAPP, word, context);
}
QN_EXPORT void _SETDIALOGBOXHELP(int16_t word, int32_t context) __attribute__((alias("_SETDIALOGBOXHELP_C")));

QN_EXPORT void _RESETDIALOGBOXHELP_C() {
  if (auto* f = operation<shell::ResetDialogHelpFn>(shell::RESET_DIALOG_HELP)) f(P_QWDESK_KOBBSAPP);
}
QN_EXPORT void _RESETDIALOGBOXHELP() __attribute__((alias("_RESETDIALOGBOXHELP_C")));

QN_EXPORT void _UPDATEQUARNBUSYSTATUS(int16_t busy) {
  if (auto* f = operation<shell::UpdateBusyStatusFn>(shell::UPDATE_BUSY_STATUS)) f(P_QWDESK_KOBBSAPP, busy);
}

QN_EXPORT int32_t _EXTERNALSHELLCOMMAND(const char* command) {
  auto* f = operation<shell::ExternalShellCommandFn>(shell::EXTERNAL_SHELL_COMMAND);
  return f ? f(P_QWDESK_KOBBSAPP, command) : 0;
}

QN_EXPORT void _REGISTERSHELLWINDOW(uint16_t wnd) { shell_window = wnd != 0 && win::is_window(wnd) ? wnd : 0; }

QN_EXPORT uint16_t _GETSHELLWINDOWHANDLE() {
  return shell_window != 0 && win::is_window(shell_window) ? shell_window : 0;
}

QN_EXPORT uint16_t _REGISTERANALYSE(uint16_t wnd) {
  statistics_window = wnd;
  return wnd;
}

QN_EXPORT uint16_t _GETANALYSEHWND() { return statistics_window; }
