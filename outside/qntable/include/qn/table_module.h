// QNTABLE, the report reader: TABCTL, chained by the TABLE verb once the
// FILE clause is read, reads PRINT and IF phrases up to END and prints
// the fields of every record that passes the conditions, from a QUARN
// database, an SQL table or a file the external file adapter serves
// (outside/qntable/src/tabctl.cpp gives the request's form).
#pragma once

#include "qn/api.h"

QN_EXPORT void TABCTL();
