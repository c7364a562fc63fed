// How the command engine ends.  OKEXIT is the orderly end (the host binds
// it by name for _EXITQUARN); BDEXIT the fatal one, which the host's _EXIT
// reaches and which shows "Quarn has experienced a fatal error." and
// writes the report headed "Critical QUARN error !" (BDEXIT2).  Both close
// the engine's files once (_QRNEXIT), free the command libraries and
// unwind to the abort point the main program registered with QNHOST, as
// the exception qn::EngineExit (qn/exit.h): status 0 for the orderly end,
// 1 for the fatal one.  Neither returns to its caller, except a BDEXIT
// reached again while the first is under way, which returns at once with
// the number of earlier calls.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void OKEXIT();
QN_EXPORT int16_t BDEXIT();
// The fatal report and end; the ten values locate the failure (the caller
// passes 1 to 9 and 0).
QN_EXPORT void BDEXIT2(const int16_t* cs, const int16_t* ip, const int16_t* ax, const int16_t* bx,
                       const int16_t* cx, const int16_t* dx, const int16_t* ds, const int16_t* si,
                       const int16_t* es, const int16_t* di);
// The exit routine: closes the engine's files and releases its areas; its
// closing work is done on the first call only.  The argument is not used.
QN_EXPORT void _QRNEXIT(int16_t unused);
