// The three interface control blocks that every adapter module of one
// engine run shares, each found through the command engine's mailbox of
// its own name (qn/environment.h: _MBXRD, _QNQRYMBX).  Outside adapter
// modules read them by offset, so the offsets below are fixed.  Each
// block is one segment of emulated memory, zero-filled when made; a
// mailbox holds the block's far pointer.
//
// ISUSRCB, the user block (488 bytes):
//   +0   eye-catcher "ISUSRCB "      +8   creation stamp (CLOKIT's time text)
//   +16  owner (32-bit)              +20  default SUFFIX (8, blank at creation)
//   +28  switch 1 (1 at creation)    +32  switch 2     +36  switch 3
//   +48  context slots, rows 0-44, 4 bytes each
//   +480 next user block (far)       +484 previous user block (far)
// ISSRVCB, the server block (464 bytes):
//   +0 eye-catcher, +8 stamp, +16 owner, +20 user count (32-bit),
//   +24 context slots rows 0-44, +424 first user block, +428 last user block
// ISMSOCB, the shared block (4456 bytes):
//   +0 eye-catcher, +8 stamp, +16 owner, +60 context entries rows 0-44,
//   44 bytes each
// Bytes not named are reserved and stay zero.  The shared block is made
// before the server block, the server block before the user block.
#pragma once
#include <cstdint>

#include "qn/adapt/layout.h"
#include "qn/bytes.h"

namespace qn::adapt {

// Mailbox names, 8 characters each (equal to the blocks' eye-catchers).
inline constexpr char kUserMailbox[] = "ISUSRCB ";
inline constexpr char kServerMailbox[] = "ISSRVCB ";
inline constexpr char kSharedMailbox[] = "ISMSOCB ";
inline constexpr char kCvtMailbox[] = "CVTADDR ";

// Rows of the context slots: the interface table's rows 0 to 43 and one
// spare row.
inline constexpr int32_t kContextRows = 45;

// Fields every block begins with.
namespace cb {
inline constexpr Span EYE_CATCHER{0, 8};
inline constexpr Span STAMP{8, 8};
inline constexpr At<int32_t> OWNER{16};
}  // namespace cb

namespace usrcb {
inline constexpr uint32_t kBytes = 488;
inline constexpr Span DEFAULT_SUFFIX{20, 8};
// Switch 1: VSAM, ISAM, FIX, PRIVATE and BTRIEVE files go to VSAMX.
inline constexpr At<int32_t> SWITCH1{28};
// Switch 2: IMS files go to IMSX.
inline constexpr At<int32_t> SWITCH2{32};
// Switch 3: ADBSIN files go to ADBSINX.
inline constexpr At<int32_t> SWITCH3{36};
inline constexpr Slots CONTEXT{48, 4, kContextRows};
inline constexpr At<uint32_t> NEXT{480};      // far pointer
inline constexpr At<uint32_t> PREVIOUS{484};  // far pointer
}  // namespace usrcb

namespace srvcb {
inline constexpr uint32_t kBytes = 464;
inline constexpr At<int32_t> USERS{20};
inline constexpr Slots CONTEXT{24, 4, kContextRows};
inline constexpr At<uint32_t> FIRST_USER{424};  // far pointer
inline constexpr At<uint32_t> LAST_USER{428};   // far pointer
}  // namespace srvcb

namespace msocb {
inline constexpr uint32_t kBytes = 4456;
inline constexpr Slots CONTEXT{60, 44, kContextRows};
}  // namespace msocb

}  // namespace qn::adapt
