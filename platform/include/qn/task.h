// The running task as the engine sees it: its program segment prefix
// with the command tail at offset 0x80 (a length byte, the text, a CR),
// in emulated memory so the engine can keep its integer address.
#pragma once
#include <string>

#include "qn/api.h"
#include "qn/mem.h"

namespace qn::task {

// Sets the command tail (at most 126 characters are kept).
QN_API void set_command_tail(const std::string& text);
// Far pointer to the command tail (PSP:0x0080).
QN_API farptr command_tail();
// Selector of the program segment prefix.
QN_API uint16_t psp();

}  // namespace qn::task
