// What the message routines call outside this part of the engine.
//
// The file search and the DF table are called directly.  The routines of
// other parts of QNCORE that are not in the library yet (the terminal
// layer, the scanner's END/RUN/QUIT test and file query, the screen clear
// and the fatal end) are declared weak, so that the message routines link
// and run before those parts are in; once a part is linked in, its routine
// is called (and its declaration here gives way to its owner's header).
// The outside modules' entries (QNSTUB) are bound by name at run time.
// Everything goes through the small functions below, which say what
// happens while a routine is absent.
#pragma once
#include <cstdint>
#include <string>

#include "qn/mem.h"

// The terminal layer.
extern "C" __attribute__((weak)) void TERMOT(const int16_t* length, const uint8_t* text,
                                             int16_t* status);
extern "C" __attribute__((weak)) void TERMOT_ERROR(const int16_t* code);
extern "C" __attribute__((weak)) void TRMLIN();
extern "C" __attribute__((weak)) void TERMIN(int16_t* length, uint8_t* line, int16_t* status);
// The scanner.
extern "C" __attribute__((weak)) void ENDR(int16_t* status, const int16_t* length,
                                           const uint8_t* text);
extern "C" __attribute__((weak)) void QFILE();
// The screen.
extern "C" __attribute__((weak)) void CRTCLR();
// The fatal end (returns only when called again while it is under way).
extern "C" __attribute__((weak)) int16_t BDEXIT();

namespace qn::messages::out {

// One line on the terminal (TERMOT; while the terminal layer is absent the
// line goes to the console).
void line(const void* text, int length);
// An empty line (TRMLIN).
void empty_line();
// Opens (code non-zero) or closes (0) the error bracket.
void error_bracket(int16_t code);
// Reads a terminal line into line (80 characters, blank-padded): its
// length, or -1 when no line can be read.
int read_line(uint8_t* line);
// The END/RUN/QUIT code (1-6) of a text, 0 when it begins with none.
int end_code(const uint8_t* text, int length);
// The file query of "?F".
void file_query();
// Clears the screen.
void clear_screen();
// Defines ddname SYSPRINT for the terminal again.
void sysprint_to_terminal();
// The DOS path of an 18-character name-type-mode name, blank-padded to 64
// characters.
void dos_path(const uint8_t* ntm_name, char* out64);
// The DOS path of the ddname OFFLINE; false when it is not defined.
bool offline_path(std::string* path);
// The full DOS path of a file found along the search paths; false when
// it is not found.
bool find_file(const char* name, std::string* path);
// The fatal end of the engine.
[[noreturn]] void fatal_end();

// QNSTUB: the forms module's error pop-up; false when it cannot be bound.
bool forms_error(int16_t code, const char* text, int16_t flag);
// QNSTUB: the pass-through of the data-maintenance library's HOLDCM
// re-pointing around a message shown during MODIFY.
void restore_original_holdcm();
void restore_relocated_holdcm();

}  // namespace qn::messages::out
