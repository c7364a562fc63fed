// The FILEDEF command and the file-command word lists: FILDEF (the command
// typed as FILEDEF ddname device [file name] [options], reached through
// CHAIN "FILDEF"), OPCALL (the same file commands for programs, as a list
// of 8-character words), the definition listing QUFDF, the existence test
// STATE and the file deletion ERRDEL.
//
// Conventions: every argument by reference; names are 18-character
// name-type-mode names (NUL bytes read as blanks); return codes are 16-bit
// words except OPCALL's, a 32-bit field whose first 16 bits STATE and
// ERASE fill.
#pragma once
#include <cstdint>

#include "qn/api.h"

// The FILEDEF command on the scanner's current line.
QN_EXPORT void FILDEF();
// The file command in a word list (8-character words, "????????" ends
// it): STATE, FILEDEF, FINIS, ERASE, DIR, TYPE, RENAME.
QN_EXPORT void OPCALL(const uint8_t* words, int32_t* return_code);
// Word *index (from 1) of the list into out (8 bytes) and the index moved
// on; a word beginning with "(" gives the rest of the word, a "(" alone is
// passed over.
QN_EXPORT void OPGET(const uint8_t* words, uint8_t* out, int16_t* index);
// Lists the definitions of the DF table on the terminal.
QN_EXPORT void QUFDF();
// *return_code 0 when the file exists, 1 when not.
QN_EXPORT void STATE(const uint8_t* name, int16_t* return_code);
// Deletes the file; *return_code 0, or 1 when the delete failed.
QN_EXPORT void ERRDEL(const uint8_t* name, int16_t* return_code);

namespace qn::filedef {

inline constexpr char kEndWord[] = "????????";
inline constexpr char kLowerOnlyTerminal[] = " 'LOWER' IS ONLY VALID FOR TERMINAL INPUT   ";
inline constexpr char kErrorLead[] = "+ERROR ... ";

}  // namespace qn::filedef
