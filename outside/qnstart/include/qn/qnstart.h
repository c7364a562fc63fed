// QNSTART, the initialisation module: the user's name for the engine, and
// PCINIT, the start-up routine that the engine reaches through CHAIN once
// and that fills the verb table of FUNCM from the verb file QRNVERB.BIN in
// the installation directory.
#pragma once
#include <cstdint>

#include "qn/api.h"

// The name of the user running the engine, upper-cased and blank-padded
// to 8 characters (cut after 8), into name.
QN_EXPORT void GETUSRNM(uint8_t* name);

// Fills the 100 words of the verb table (FUNCM 8) from QRNVERB.BIN.  A
// missing or damaged file leaves the table as it was, shows why in a
// pop-up and sets the error flag (CURRNT 144), which ends the start-up.
QN_EXPORT void PCINIT();
