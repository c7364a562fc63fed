// Keyboard accelerators: tables of keys that stand for commands, compiled
// into a library and registered by number or name under its module, as
// its strings are.  translate() turns a key message into the command it
// stands for, as the frame's menu would send it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::accel {

using haccel = uint16_t;

// An entry's flags: FVIRTKEY names a virtual key (matched on
// WM_KEYDOWN/WM_SYSKEYDOWN) with the shift keys it needs, else key is a
// character (matched on WM_CHAR/WM_SYSCHAR, FALT asking for Alt).
enum : uint8_t { FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

struct Entry {
  uint8_t flags;
  uint16_t key;
  uint16_t cmd;
};

// Registers table id (or name) of a module; the entries are the
// library's own constant data and are not copied.
QN_API void add_table(const char* module, uint16_t id, const Entry* entries, size_t count);
QN_API void add_table(const char* module, const char* name, const Entry* entries, size_t count);
// LoadAccelerators: the table's handle (the same each time), 0 (logged)
// when the module has no such table.
QN_API haccel load(const char* module, uint16_t id);
QN_API haccel load(const char* module, const char* name);
// The entries of a loaded table (nullptr and 0 for a false handle).
QN_API const Entry* entries(haccel table, size_t* count);

// TranslateAccelerator: when the message is a key of the table, the
// command goes to wnd as WM_COMMAND with 1 in lparam's high word and the
// message is taken (true).  When wnd's menu has the command, wnd first
// gets WM_INITMENU; a greyed or disabled item then sends no command, the
// key still taken.  False for any other message, a false window or table
// (logged).
QN_API bool translate(win::hwnd wnd, haccel table, const win::Msg& msg);

struct Table {
  template <size_t N>
  Table(const char* module, uint16_t id, const Entry (&e)[N]) {
    add_table(module, id, e, N);
  }
  template <size_t N>
  Table(const char* module, const char* name, const Entry (&e)[N]) {
    add_table(module, name, e, N);
  }
};

}  // namespace qn::accel
