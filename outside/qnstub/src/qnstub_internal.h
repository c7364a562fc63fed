// Shared inside QNSTUB.
#pragma once
#include <cstdint>

namespace qn::stub {

// Logs a call that the module cannot serve because its facility is not
// installed.
void absent(const char* entry);

}  // namespace qn::stub

// The maintenance road of a file the external file adapter serves
// (vsamx_route.cpp): whether the run's description is such a file, and
// the QMF hooks' operations over it; each answers the route's status.
namespace qn::stub::vx {
bool serves();
int32_t open();
int32_t close();
int32_t create();
int32_t request(int32_t operation);
}  // namespace qn::stub::vx
