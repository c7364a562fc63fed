// The shell-service exports of QWDESK: the meeting point of the engine
// and the desktop shell.  The shell stores the far pointer of its
// application object in P_QWDESK_KOBBSAPP (QWDESK never writes it); the
// engine host and the command engine bind the plain exports below by name
// and they forward to that object, or do nothing (0) while there is none.
//
// The application object lies in emulated memory:
//
//   object  +0  far pointer to its vtable
//   vtable  16 code handles (4 bytes each); the first eleven are the
//           shell's own, then, in order:
//           12 set help context        (object, 32-bit context)
//           13 set dialog help         (object, 16-bit word, 32-bit context)
//           14 reset dialog help       (object)
//           15 external shell command  (object, command text) -> 32 bits
//           16 update busy status      (object, 16-bit busy word)
//
// The object is passed first, as its far pointer; the command text is the
// caller's NUL-terminated text.  The pointer counts as present when
// either of its words is non-zero.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::shell {

inline constexpr At<uint32_t> OBJECT_VTABLE{0};
inline constexpr uint32_t VTABLE_SLOTS = 16;
inline constexpr uint32_t VTABLE_BYTES = 4 * VTABLE_SLOTS;
// The five operations' slots, counted from 1.
enum Operation : uint32_t {
  SET_HELP_CONTEXT = 12,
  SET_DIALOG_HELP = 13,
  RESET_DIALOG_HELP = 14,
  EXTERNAL_SHELL_COMMAND = 15,
  UPDATE_BUSY_STATUS = 16,
};
// Byte position of operation n's code handle in the vtable.
inline constexpr uint32_t vtable_slot(uint32_t n) { return 4 * (n - 1); }

// The operations' native forms, behind their code handles.
using SetHelpContextFn = void(farptr object, int32_t context);
using SetDialogHelpFn = void(farptr object, int16_t word, int32_t context);
using ResetDialogHelpFn = void(farptr object);
using ExternalShellCommandFn = int32_t(farptr object, const char* command);
using UpdateBusyStatusFn = void(farptr object, int16_t busy);

}  // namespace qn::shell

QN_EXPORT qn::farptr P_QWDESK_KOBBSAPP;

QN_EXPORT void _SETHELPCONTEXT_C(int32_t context);
QN_EXPORT void _SETHELPCONTEXT(int32_t context);
QN_EXPORT void _SETDIALOGBOXHELP_C(int16_t word, int32_t context);
QN_EXPORT void _SETDIALOGBOXHELP(int16_t word, int32_t context);
QN_EXPORT void _RESETDIALOGBOXHELP_C();
QN_EXPORT void _RESETDIALOGBOXHELP();
QN_EXPORT void _UPDATEQUARNBUSYSTATUS(int16_t busy);
QN_EXPORT int32_t _EXTERNALSHELLCOMMAND(const char* command);
QN_EXPORT void _REGISTERSHELLWINDOW(uint16_t wnd);
QN_EXPORT uint16_t _GETSHELLWINDOWHANDLE();
QN_EXPORT uint16_t _REGISTERANALYSE(uint16_t wnd);
QN_EXPORT uint16_t _GETANALYSEHWND();
