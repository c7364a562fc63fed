// What the message routines call outside the message files: the terminal
// reads and the error bracket, the END/RUN/QUIT test, the DF table and the
// file search, adapted to the message routines' own terms; and the entries
// of the outside module QNSTUB, bound by name at run time.
#pragma once
#include <cstdint>
#include <string>

#include "qn/mem.h"

namespace qn::messages::out {

// Opens (code non-zero) or closes (0) the error bracket (TERMOT_ERROR).
void error_bracket(int16_t code);
// Reads a terminal line (TERMIN) into line (80 characters, blank-padded):
// its length, or -1 when no line can be read.
int read_line(uint8_t* line);
// The END/RUN/QUIT code (1-6) of a text, 0 when it begins with none (ENDR).
int end_code(const uint8_t* text, int length);
// Defines ddname SYSPRINT for the terminal again.
void sysprint_to_terminal();
// The DOS path of the ddname OFFLINE; false when it is not defined.
bool offline_path(std::string* path);
// The full DOS path of a file found along the search paths; false when
// it is not found.
bool find_file(const char* name, std::string* path);

// QNSTUB: the forms module's error pop-up; false when it cannot be bound.
bool forms_error(int16_t code, const char* text, int16_t flag);
// QNSTUB: the pass-through of the data-maintenance library's HOLDCM
// re-pointing around a message shown during MODIFY.
void restore_original_holdcm();
void restore_relocated_holdcm();

}  // namespace qn::messages::out
