// The record-browsing library.  For now it holds its copy of the COMMON
// pointer table and the refresh export.
#include "qn/library.h"

QN_ENGINE_LIBRARY(QNRECBRW)
