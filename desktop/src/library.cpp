// QWDESK's copy of the COMMON pointer table and its refresh entry.
#include "qn/library.h"

QN_ENGINE_LIBRARY(QWDESK)
