// QNSQL, the relational interface module: the command routine SQL (the
// routine table's row SQL), reached by CHAIN with no arguments; the
// command's words are read from the current line.
//   SQL <interface> ...
// The interface word is a SUFFIX of QNADAPT's interface table (SQLODBC,
// or an alias such as ODBC); an unknown one gives message 1351 with the
// word.
#pragma once
#include "qn/api.h"

QN_EXPORT void SQL();
