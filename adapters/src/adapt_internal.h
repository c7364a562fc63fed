// Shared inside QNADAPT.
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::adapt {

// Mailbox reads and writes through the command engine: the value (a far
// pointer for the blocks) or 0 when absent; write answers false when the
// table is full.
uint32_t mailbox_read(const char* name8, bool* found = nullptr);
bool mailbox_write(const char* name8, uint32_t value);

// The native bytes of a block of the library's making, or nullptr.
uint8_t* native(farptr block, uint32_t bytes);

// The user block (_NTGUSRCB), made with the server and shared blocks as
// needed, and the server block (_NTGSRVCB) of an owner, made with the
// shared block as needed; 0 when it cannot be had (reported).
farptr _NTGUSRCB();
farptr _NTGSRVCB(int32_t owner);

// Calls QNSTUB's _HLIABN (which does not return); ends the engine itself
// when QNSTUB cannot be had.
[[noreturn]] void abend(int32_t code);

// The engine's terminal writer (CVT slot 8) as a code handle; 0 without
// a CVT vector.
uint32_t terminal_writer();

// Writes a debug line through QNKEYIN's DEBUG.
void debug_line(const char* text);

}  // namespace qn::adapt
