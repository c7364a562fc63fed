// SCHDCM: the scheduler's state as the command loop sees it: whether the
// loop waits for input, and whether a scheduler event is pending.
#pragma once
#include "qn/commons.h"

namespace qn::schdcm {

// 1 while the command loop waits for input, 0 while a command runs.  A
// 16-bit word: the event word follows at byte 2, and setting this flag
// must not clear a pending event.
inline constexpr Field<Blk::SCHDCM, int16_t> WAITING_FOR_INPUT{0};
// Scheduler event pending: set to -1 when the time of day passes midnight
// and by the SCHEDULE option; the loop then chains SCHED.
inline constexpr Field<Blk::SCHDCM, int16_t> EVENT_PENDING{2};
// The same word under the name of its day-change use.
inline constexpr Field<Blk::SCHDCM, int16_t> DAY_CHANGE{2};

// The same word as WAITING_FOR_INPUT, written by the command loop as a
// 32-bit value.
inline constexpr Field<Blk::SCHDCM, int32_t> WAITING_FOR_INPUT_32{0};

}  // namespace qn::schdcm
