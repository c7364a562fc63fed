// The scheduler's two tests: a one-shot event a number of minutes ahead,
// and the change of day at midnight.  The event is kept as a value of the
// system's millisecond tick count and compared by difference, so the
// count's wrap after 49.7 days neither fires it early nor loses it.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Sets the event minutes from now unless one is pending.
QN_EXPORT int16_t SETSCHEDEVT(int16_t minutes);
// 1 when the day has changed since a time outside the hour 0 was seen
// (SCHDCM 2 := -1) or the pending event is due (it is then cleared).
QN_EXPORT int16_t CHECKSCHEDEVT();

namespace qn::host {

// The clock the scheduler reads: the tick count in milliseconds and the
// hour of the time of day.  A null member is the system's.
struct SchedulerClock {
  uint32_t (*ticks)() = nullptr;
  int (*hour)() = nullptr;
};
QN_API void set_scheduler_clock(const SchedulerClock& clock);

}  // namespace qn::host
