// The designer's memory chain.  Every block of a run is taken from the
// engine's core pool (GETCOR) with a 10-byte header in front and two
// spare bytes, and linked into one chain:
//
//   +0  size asked of GETCOR (16 bits): request + 2 + 10
//   +2  far pointer to the header of the block taken before it (0: oldest)
//   +6  far pointer to the header of the block taken after it (the newest
//       points to itself)
//   +10 the caller's bytes
//
// The chain head points to the newest header.  When the pool is exhausted
// the run enters out-of-memory mode: the notice (message 50 or 51) is
// shown once, later blocks come from the 4000-byte emergency area in SMCM
// and nothing is freed any more; the run then ends.  The whole chain is
// freed by the entry routine's clean-up.
#pragma once
#include <cstdint>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::design {

namespace chain {
inline constexpr At<uint16_t> SIZE{0};
inline constexpr At<uint32_t> OLDER{2};
inline constexpr At<uint32_t> NEWER{6};
inline constexpr uint32_t HEADER_BYTES = 10;
inline constexpr uint32_t OVERHEAD = 12;
inline constexpr uint32_t EMERGENCY_BYTES = 4000;
}  // namespace chain

// n bytes, zero-filled; never 0: on exhaustion the run ends.
farptr allocate(uint32_t n);
// A block of allocate; 0 is ignored, and nothing is freed once memory ran
// out.
void release(farptr p);
// Every block of the chain, oldest first; the chain is then empty.
void release_chain();
// Blocks on the chain (for the tests and the clean-up).
int chain_length();

}  // namespace qn::design
