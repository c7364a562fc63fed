// QWMETA's start-up and refresh entry.
#include "qn/library.h"

QN_ENGINE_LIBRARY(QWMETA)
