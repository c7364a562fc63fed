// The scheduled event and the day change.
#include "qn/scheduler.h"

#include <ctime>

#include "qn/blocks/schdcm.h"
#include "qn/commons.h"
#include "qn/win.h"

namespace {

struct Scheduler {
  bool pending = false;
  uint32_t due = 0;       // tick count the event is due at
  bool day_seen = false;  // a time outside the hour 0 has been seen
  qn::host::SchedulerClock clock;
};

Scheduler S;

uint32_t ticks() { return S.clock.ticks ? S.clock.ticks() : qn::win::tick_count(); }

int hour() {
  if (S.clock.hour) return S.clock.hour();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour;
}

}  // namespace

namespace qn::host {
void set_scheduler_clock(const SchedulerClock& clock) { S.clock = clock; }
}  // namespace qn::host

QN_EXPORT int16_t SETSCHEDEVT(int16_t minutes) {
  if (S.pending) return 0;
  S.due = ticks() + static_cast<uint32_t>(static_cast<int32_t>(minutes) * 60000);
  S.pending = true;
  return 0;
}

QN_EXPORT int16_t CHECKSCHEDEVT() {
  int h = hour();
  if (h != 0) S.day_seen = true;
  if (S.day_seen && h == 0) {
    S.day_seen = false;
    if (qn::block_far(qn::Blk::SCHDCM) != 0) qn::schdcm::DAY_CHANGE.put(-1);
    return 1;
  }
  // Due once the tick count has passed the event: the difference, taken
  // as a signed number, is positive.
  if (S.pending && static_cast<int32_t>(ticks() - S.due) > 0) {
    S.pending = false;
    return 1;
  }
  return 0;
}
