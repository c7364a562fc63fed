/*
 * Invokes the engine library macro with QNCORE as its argument.
 */
#include "qn/library.h"

QN_ENGINE_LIBRARY(QNCORE)
