// A maintenance library for the loader tests: it has an entry, but not
// the one the link table's RDB row looks for.
#include <cstdint>

#include "qn/api.h"

QN_EXPORT int32_t RDBMAINT() { return 1; }
