// The generic interface route of a MODIFY run: a master whose SUFFIX names
// an interface row is served through QNSTUB's QMF entries (which hand on
// to the relational interface module).  The request goes out in the
// request block of SMCM, the answer comes back in the same words.
#pragma once
#include <cstdint>

namespace qn::modify::route {

// External operation numbers.
inline constexpr int32_t kOpen = 1;
inline constexpr int32_t kMatch = 2;
inline constexpr int32_t kUpdate = 6;
inline constexpr int32_t kDelete = 7;
inline constexpr int32_t kInclude = 8;

// True when the set-up chose the generic interface for the run.
bool generic();
// Operation 1 (QMFOPN) and the close (QMFCLO): the status, 0 = done.
int32_t open();
int32_t close();
// A data operation (QMFINT "QRN "): the status, 0 = done.
int32_t request(int32_t operation);

}  // namespace qn::modify::route
