// Small services of QNHOST for the desktop programs and outside modules:
// the engine environment's path settings, the search path the engine uses
// for a file extension, the test for the Windows NT family, the currency
// symbol, and the screen image built from a field-coded screen stream.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

// 1 when QNCORE's KEEPENV and GETENV were bound at start-up.
QN_EXPORT int16_t QRNISPATHINIT();
// KEEPENV (name, value); its result, -1 when it is not bound.
QN_EXPORT int16_t QRNPATHSET(const char* name, const char* value);
// *cursor := far pointer to the setting's value (the text after its "=");
// non-zero when the setting exists, 0 otherwise.
QN_EXPORT int16_t QRNPATHGET(const char* name, qn::farptr* cursor);
// The directories the engine searches for files with the extension of
// the name, separated and ended by ";"; null when QNCORE or its file
// search is not there.  The text stays valid until the next call.
QN_EXPORT qn::farptr _GETQUARNSEARCHPATHFROMEXT(const char* name);
// The first of those directories, ending with "\".
QN_EXPORT qn::farptr _GETQUARNFIRSTPATHFROMEXT(const char* name);
QN_EXPORT int16_t _IS_NT();
// The currency symbol of WIN.INI [intl] sCurrency into PENVIR 474-479.
QN_EXPORT void SETCURRENCY();
// The 2000-character image (25 rows of 80) of a field-coded screen stream
// of *length bytes.
QN_EXPORT void WRTMFLTR(const int16_t* length, const uint8_t* stream, uint8_t* image);
