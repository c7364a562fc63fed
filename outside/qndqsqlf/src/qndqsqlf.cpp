// QNDQSQLF: loaded by QNADAPT's _SERVERINFO before the interface library;
// it takes the COMMON pointer table as every engine library does.
#include "qn/library.h"

QN_ENGINE_LIBRARY(QNDQSQLF)
