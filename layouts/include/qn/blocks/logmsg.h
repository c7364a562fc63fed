// LOGMSG: the LOG settings of a MODIFY run: one 20-byte entry per LOG
// event.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::logmsg {

inline constexpr uint32_t EVENT_BYTES = 20;
inline constexpr uint32_t EVENT_COUNT = 6;
// Position inside an event entry: the message switch (16-bit).
inline constexpr uint32_t EVENT_MESSAGE_SWITCH = 2;

// LOG event entry k (from 1).
inline constexpr Bytes<Blk::LOGMSG> event(uint32_t k) {
  if (k < 1 || k > EVENT_COUNT) throw std::out_of_range("LOG event out of range");
  return {EVENT_BYTES * (k - 1), EVENT_BYTES};
}
// Message switch of LOG event k.
inline constexpr Table<Blk::LOGMSG, int16_t> MESSAGE_SWITCH{EVENT_MESSAGE_SWITCH, EVENT_BYTES, EVENT_COUNT};
// Position inside an event entry: the 8-character ddname of the event's
// log file (blank: the event's transactions are not listed).
inline constexpr uint32_t EVENT_DDNAME = 8;
// 1 = LOG TRANS: the default reader lists each record (event 5's switch).
inline constexpr Field<Blk::LOGMSG, int16_t> LOG_TRANS{82};
// 1 = LOG ACCEPT: a listing after each successful database change (event
// 6's switch).
inline constexpr Field<Blk::LOGMSG, int16_t> LOG_ACCEPT{102};

}  // namespace qn::logmsg
