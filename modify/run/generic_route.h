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
// A statement of the procedure (UMF) handed to the interface.
inline constexpr int32_t kStatement = 16;
// The checkpoint commit (QMFINT "SAV ").
inline constexpr int32_t kCommit = 14;

// The status of an interface that cannot go on (its connection could not
// be made or went away, or a table of the master cannot be had): it stays
// in PARMS 1808, so the run ends; lost() tells it after.
inline constexpr int32_t kConnectionLost = 16;

// True when the set-up chose the generic interface for the run.
bool generic();
// Operation 1 (QMFOPN) and the close (QMFCLO): the status, 0 = done.
int32_t open();
int32_t close();
// A data operation (QMFINT "QRN "): the status, 0 = done.
int32_t request(int32_t operation);
// The checkpoint commit: the status, 0 = done.
int32_t save();
// True when the interface said, since the run's open, that its connection
// could not be made or was lost.
bool lost();
// A UMF statement: the interface code, the text flag, the text position
// and the integer address of the element's 80 characters; the status,
// which stays in PARMS 1808 (a nonzero one ends the run).
int32_t statement(int32_t interface, int32_t flag, int32_t position, uint32_t text);

}  // namespace qn::modify::route
