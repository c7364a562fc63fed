// The debugger's window and its pop-up services, its source lines and its
// help texts.
//
// DBGWIN is the debugger's full-screen face: the procedure's source around
// the place where the run stopped, with a mark on the execution line, the
// cursor line and the lines whose element has a breakpoint, a status title
// and a function-key bar.  It answers 0 (line mode), 1 GO, 2 STEP or
// 3 QUIT.  DBGFLD is a pop-up input box, DBGPOP a collector of display
// lines shown in one box (a call with length 0 shows them), DBGTTL the
// title of the next such box and DBGCLR the 11-byte colour table:
//
//   bytes 0-1  list text            bytes 6-7  input field highlight
//   bytes 2-3  input field text     bytes 8-9  status and key bar
//   bytes 4-5  execution line       byte 10    cursor-line foreground
//
// DBGTXT gives source line n (1-based) of the file named by an
// 18-character name-type-mode word as 80 characters and its length (0 past
// the end); line -1 prepares the text store.  DBGHLP shows help text 1-3.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"

QN_EXPORT int32_t DBGWIN(const uint8_t* message, const int16_t* message_length, const uint8_t* source_name);
QN_EXPORT void DBGFLD(const int16_t* prompt_length, const uint8_t* prompt, int16_t* length, uint8_t* buffer);
QN_EXPORT void DBGPOP(const uint8_t* text, const int16_t* length);
QN_EXPORT void DBGTTL(const int16_t* length, const uint8_t* text);
QN_EXPORT void DBGCLR(uint8_t* table);
QN_EXPORT void DBGTXT(const int32_t* line, const uint8_t* name, uint8_t* text, int16_t* length);
QN_EXPORT void DBGHLP(const int16_t* n);
// AT (kind 1) or OFF (kind 2) at a location already resolved.
QN_EXPORT void DBGATL(const int16_t* length, const uint8_t* text, const int32_t* location, const int16_t* kind);

namespace qn::modify {

// One output line of the debugger (DBGOUT).
void debug_line(const std::string& text);
// A line for the collector, and the collector shown.
void debug_popup_line(const std::string& text);
void debug_popup_show();
// The help box of the lines read (all: the help file had all 18).
void debug_help_box(const std::vector<std::string>& lines, bool all);
// Source line n of the procedure (FLYCM's source name); found false past
// the end.
std::string source_line(int32_t line, bool* found);
// Whether the last DBGWIN call showed the window (it does not when the
// source cannot be read).
bool window_was_shown();
// Lists the fields of a LIST name in window mode (the F2 key).
void debug_list_names(const std::string& names);

}  // namespace qn::modify
