// Routines of the file layer, the host's C library and the engine's other
// parts that terminal input and output call, declared weak until they are
// in the tree: a missing one is detected at the call.
#pragma once
#include <cstdint>

#include "qn/mem.h"

// Record I/O on named files.
extern "C" __attribute__((weak)) void GETREC(int16_t* length, const char* ddname, uint8_t* buffer, int16_t* rc);
extern "C" __attribute__((weak)) void PUTREC(const int16_t* length, const char* ddname, const uint8_t* record,
                                             int16_t* rc);
// DF table look-ups: three words (record format, record length, device
// letter) and the DOS path of a defined ddname.
extern "C" __attribute__((weak)) void RDJFCB(const char* ddname, int16_t* information, int16_t* flag);
extern "C" __attribute__((weak)) qn::farptr _RFDEF(const char* ddname, int16_t* flag);

// The host's standard input stream and its error indicator.
extern "C" __attribute__((weak)) qn::farptr _STDIN_FOR_DLL();
extern "C" __attribute__((weak)) int _FERROR(qn::farptr stream);
// Output collected for the desktop while a direct-data request runs.
extern "C" __attribute__((weak)) void QUARNDIRECT(const uint8_t* text, int16_t length);

// The screen clear, the orderly end and the QA option flag.
extern "C" __attribute__((weak)) void CRTCLR();
extern "C" __attribute__((weak)) void OKEXIT();
extern "C" __attribute__((weak)) uint8_t _QA_FLAG;
