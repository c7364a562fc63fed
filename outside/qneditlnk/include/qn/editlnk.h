// The editor link module QNEDITLNK: StartVed opens the procedure editor
// QNEDIT on one file and runs the editor's window until it closes.  Its
// name has nine characters, one more than a DOS module name holds, so
// the module is QNEDLINK (libqnedlink.so) and is loaded by that name.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Opens the editor on name (a DOS name in the OEM character set; one
// without an extension gets ".QEX") at start_line (0: the top), its
// "ved_finished" posted to caller (0: a window of the module's own), and
// pumps the messages, each offered to the editor first, until the editor
// closes.  Returns the launch record's result word (5: the user chose Run
// on a procedure) and copies the final name, NUL-ended, into final_name
// (80 bytes) when it is not null; -1 when the editor cannot be loaded or
// an end signal closed it, -2 without a terminal's full screen (the
// editor is then not opened).
QN_EXPORT int16_t StartVed(uint16_t caller, const char* name, int32_t start_line, char* final_name);
