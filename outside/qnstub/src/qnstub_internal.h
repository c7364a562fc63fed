// Shared inside QNSTUB.
#pragma once

namespace qn::stub {

// Logs a call that the module cannot serve because its facility is not
// installed.
void absent(const char* entry);

}  // namespace qn::stub
