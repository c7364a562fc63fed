// QNSTUB, the optional-facility module: the entry points through which the
// engine reaches facilities that an installation may or may not have (the
// forms run time, MAINTAIN, the QMF interface, the data adapters, style
// sheets, printers, the debugger interface).  Where a facility is not
// installed its entries answer as their callers expect of an absent
// facility: a failure code or a refusal, nothing done; each such call is
// logged in the installation's log, qn/log.h ("QNSTUB: <entry>: facility
// not present").
// Entries whose work needs no facility (start-up, clean-up, the pop-up
// text of _FRM_ERROR, the workstation name) do it.  QRCOMP,
// RESTORE_ORIG_HOLDCM and RESTORE_RELOC_HOLDCM hand on to QNUPDATE's
// exports of the same names; QSET, TEXTSM, REFCH and NTGTYP to QNADAPT's.
//
// Routine-style entries take every argument by reference; _FRM_ entries
// are C-style and take values.
#pragma once
#include <cstdint>

#include "qn/api.h"

// --- engine start-up ---
// Fills the 4-byte identification block (ENVIR 280).
QN_EXPORT void ID(uint8_t* block);
QN_EXPORT void INITPATHS(const uint8_t* command_tail);
QN_EXPORT void FUSEINIT();
QN_EXPORT void VIOINIT();

// --- the command loop ---
// 0 installs the break handling, 1 removes it.
QN_EXPORT void INRUPC(const int16_t* operation);
QN_EXPORT void EN8087();
// MAINTAIN facility start (EMGENV) and end (VXDINT).
QN_EXPORT void EMGENV(const int16_t* operation);
QN_EXPORT void VXDINT();
// The external file adapter's key comparison met a key type it does not
// know (logged as absent).
QN_EXPORT void _UNIMPCOMP();
// An adapter message line with its severity (32-bit words by reference);
// 3 in all three ends a group.
QN_EXPORT void ATERMOT(const int32_t* length, const char* text, const int32_t* severity);
// Ends the engine with an adapter's abend code (721, 722, 724); does not
// return.
QN_EXPORT __attribute__((noreturn)) void _HLIABN(const int32_t* code);
// Announces a trace ddname (C order, values); the result is not used.
QN_EXPORT int32_t _TRACEDEC(const char* ddname, const char* ddname2, int32_t, int32_t, const char* text, int32_t,
                            int32_t status);
// Releases the per-command areas.
QN_EXPORT void FRECOM();
// Parses the output clause of a hold verb: 1 a hold, 2 not a hold clause,
// 3 a report request.
QN_EXPORT int32_t HOLPAR(const int32_t* parameter, const int32_t* mode);
// Sets the style sheet named by the word.
QN_EXPORT void SSCSTY(const char* name, const int16_t* length);
// MAINTAIN requests.  Request 3 (text = a procedure name, length 8): 1 when
// it is a MAINTAIN procedure; request 2 runs it; with the command loop's
// five arguments (compile flag, hold-file name, 80, command line, compile
// name) a MAINTAIN command.  0 when nothing was done.
QN_EXPORT int32_t MNTIPT(const int32_t* request, const char* text, const int32_t* length, const char* line,
                         const char* name);
// Chooses the Windows printer named by the word.
QN_EXPORT void WPNT(const char* name, const int16_t* length);

// --- forms run time ---
// Shows the text of a pop-up to the user (on the console).
QN_EXPORT void _FRM_ERROR(int16_t code, const char* text, int16_t flag);
QN_EXPORT void FRM_CLEANUP(const int16_t* mode);
// Forms output of a text line.
QN_EXPORT void FRM_TYPE(const int16_t* length, const char* text);
QN_EXPORT void FRM_TYPE_CLEAR();
// Places a follow-up command in the line; non-zero when it did.
QN_EXPORT int32_t FRM_HOLD(char* line, int16_t* characters_left);
// Compiles a WINFORM statement: two result words and a return code.
QN_EXPORT void FRM_MOD(int32_t* handle, int32_t* status, int32_t* return_code);
// End of compile check: non-zero fails the parse.
QN_EXPORT int32_t FRM_CHECK();
// Runs a WINFORM element: a 12-character label, a status and a return code.
QN_EXPORT void FRM_TRAN(const int32_t* form, const int32_t* control, char* label, int32_t* status,
                        int32_t* return_code);
QN_EXPORT void FRM_DEBUG();
// Forms data of a compiled procedure: 0 done, 1 failure.
QN_EXPORT int16_t _FRM_CSUPX(void* file);
QN_EXPORT int16_t _FRM_CLDRX(void* file, uint32_t node);
// The forms interface's shared block (mode 2 obtain, 4 make addressable,
// 3 release, 5 memory report, 6 end of run): result 0 when served.
QN_EXPORT int32_t INTELM(int32_t* result, const int32_t* handle, const int32_t* mode);

// --- data adapters and QMF ---
// Adapter request: an argument count, a 4-character command, arguments.
QN_EXPORT void QRNSEN(const int16_t* count, const char* command, ...);
QN_EXPORT void QSET(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth);
QN_EXPORT void TEXTSM(uint32_t* cvtx_address);
// The interface row of a SUFFIX (QNADAPT's NTGTYP); -1 without QNADAPT.
QN_EXPORT void NTGTYP(const char* suffix, int32_t* row);
QN_EXPORT void REFCH(char* file_type, int32_t* status);
QN_EXPORT void QMFCRT(uint8_t* cvtx, int32_t* status, const char* name);
QN_EXPORT void QMFINT(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code,
                      uint8_t* record, uint8_t* tlcom);
QN_EXPORT void QMFOPN(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code,
                      uint8_t* request);
QN_EXPORT void QMFCLO(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code,
                      uint8_t* request);
QN_EXPORT void _SQLLOGOF();
// The user's identification for the physical drivers: the login name in
// upper case, blank-padded to 12 characters.
QN_EXPORT void _GETUSER(char* user);
// The external file adapter's screening of a host record by the chain of
// tests from *word (16-byte tests at tests + 2 (n - 1)): nonzero when every
// test holds.
QN_EXPORT int32_t _CSEGTST(const uint8_t* record, const uint8_t* tests, uint8_t* scratch, const int32_t* word);
// This workstation's name, upper-cased, at most 32 characters (the caller
// blanks the field first).
QN_EXPORT void MYNAME(uint8_t* name);
QN_EXPORT void _QRNWNDDESTROY();

// --- hand-on to QNUPDATE ---
QN_EXPORT uint32_t QRCOMP(const int16_t* operation, const void* name);
QN_EXPORT void RESTORE_ORIG_HOLDCM();
QN_EXPORT void RESTORE_RELOC_HOLDCM();
