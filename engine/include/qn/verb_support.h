// The verb support routines of the command loop that are exported: the
// FILE clause that names the data source of a verb (FILPRE) and the
// parameter check (PRMDEF).  The other verb support steps have no export
// of their own (qn/engine_steps.h).
#pragma once
#include "qn/api.h"
#include "qn/engine_steps.h"

// Reads the FILE clause (or takes the default file of ENVIR 168) and makes
// the file's description current, reusing the one in force when it
// describes the same file; sets the error flag on failure.
QN_EXPORT void FILPRE();
// Defines the pending parameters first when BINS 808 asks for it.
QN_EXPORT void PRMDEF();
