// The screen designer library's start and its refresh export: the copy of
// the COMMON pointer table taken through COPYCOMMONTODLL when the library
// is loaded, and QNDESIGN, through which the host hands a fresh table
// whenever the blocks move.
#include "qn/library.h"

QN_ENGINE_LIBRARY(QNDESIGN)
