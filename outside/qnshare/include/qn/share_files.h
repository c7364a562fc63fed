// QNSHARE's line files: a text file written one record a line under a
// ddname, for the screen designer's master files.  Every argument is taken
// by reference, in the order given; the status word is 0 after a call that
// worked.
//
// FLOPN (status, ddname of 8 characters, NUL-ended file name) maps the
// ddname to the file and opens a temporary beside it; the file itself is
// not touched yet.  A ddname already open is given up first (its
// temporary deleted).  FLWRITE (status, ddname, length, text) writes the
// record's characters followed by CR LF, straight through to the disk.
// FLCLO (status, ddname) closes the temporary and renames it over the
// file.  A write that failed, or a close, flush or rename that fails,
// answers a status other than 0 and deletes the temporary, so that the
// file is either the old one or wholly the new one.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void FLOPN(int16_t* status, const char* ddname, const char* file_name);
QN_EXPORT void FLWRITE(int16_t* status, const char* ddname, const int16_t* length, const char* text);
QN_EXPORT void FLCLO(int16_t* status, const char* ddname);
