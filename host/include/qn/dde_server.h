// The engine's DDE server and the connection timer.
//
// Services "qrnserv" and "WQUARN", topics "System", "QUARN1" and "KEY".
// A command that comes over DDE is typed into the keyboard ring and the
// engine is re-entered for exactly that one command, from inside
// whatever wait of the engine's message pump the callback arrived in.
// The status window with its test menu is always there, hidden unless
// the setting StatusWindow of section [DDE] in WQUARN.INI is 1.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

// The status window's class name.
QN_EXPORT const char _SZWNFSERVCLASS[];

QN_EXPORT int16_t _INITDDE(uint16_t instance);
QN_EXPORT int16_t STARTDDE();
QN_EXPORT int16_t _INITDDEINSTANCE(uint16_t instance, int16_t show, uint16_t parent);
QN_EXPORT uint32_t DDECALLBACK(uint16_t type, uint16_t format, uint32_t conv, uint32_t hsz1, uint32_t hsz2,
                               uint32_t data, uint32_t data1, uint32_t data2);
QN_EXPORT int16_t DELAYSHOWWINDOWFUNC(uint16_t window, uint16_t message, uint16_t id, uint32_t time);

QN_EXPORT int32_t DDEWNDPROC(uint16_t wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_EXPORT int32_t ABOUT(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_EXPORT int32_t RENDERDELAYDLGPROC(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_EXPORT int32_t SETTOPICDLGPROC(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_EXPORT int32_t SETSERVERDLGPROC(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_EXPORT int32_t CONTEXTDLGPROC(uint16_t dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

namespace qn::ddesrv {

// The status text, the conversations counted, the server's instance (0
// before it starts) and its status window (0 without one).
QN_API std::string status_text();
QN_API int connections();
uint32_t instance();
QN_API uint16_t window();

// The engine's re-entry for one command (_RERUNQUARN unless a test
// stands in for the engine).
using Reentry = int16_t (*)();
QN_API void set_reentry(Reentry r);

// The status window's test menu.
enum Command : uint16_t {
  CMD_ABOUT = 100,
  CMD_BLOCK_ALL = 200,
  CMD_ENABLE_ONE = 201,
  CMD_BLOCK_AFTER_NEXT = 202,
  CMD_TERMINATE_NEXT = 203,
  CMD_RUNAWAY = 204,
  CMD_CHANGE_DATA = 205,
  CMD_RENDER_DELAY = 206,
  CMD_SET_TOPIC = 207,
  CMD_SET_SERVER = 208,
  CMD_ENABLE_ALL = 209,
  CMD_CONTEXT_FILTER = 211,
  CMD_APPOWNED = 212,
};
// The private message that changes the test data.
inline constexpr uint16_t kChangeDataMessage = 1459;

// The dialogs' items.
enum Item : uint16_t {
  ITEM_VALUE_LABEL = 101,
  ITEM_VALUE = 102,
  ITEM_CONTEXT_FLAGS = 201,
  ITEM_CONTEXT_COUNTRY = 202,
  ITEM_CONTEXT_CODEPAGE = 203,
  ITEM_CONTEXT_LANGUAGE = 204,
  ITEM_CONTEXT_SECURITY = 205,
};

}  // namespace qn::ddesrv
