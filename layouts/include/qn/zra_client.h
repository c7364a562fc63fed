// The data-access middleware client (ZRAWN3) as its callers see it: the
// control block it keeps its status in, its status values and how its
// entries take their arguments.  The desktop libraries reach it through
// the engine facade; the stand-in client is outside/zrawn3.
//
// Every entry takes eight argument pointers (those past a call's own
// count are null) and answers 0; what a call achieved is its status:
//
//   ZRAINIT     (int32 status out, int32 session out)
//   ZRAINSPECT  (int32 session, int32 0, int32 0, int32 code, int32 value
//                out, int32 status out): code 18 the count of servers
//   ZRASERVERS  (int32 session, buffer, int32 size, int32 status out): the
//                servers' names, 8 blank-padded characters each
//   ZRATERM     (int32 session, int32 status out)
//   ZRACONNECT  (int32 session, control block, user id, int32 length,
//                password, int32 length, server, int32 length)
//   ZRAXCONNECT (control block)
//   ZRARPC      (control block, procedure name, int32 length, parameters,
//                int32 length): TABLIST lists the tables
//   ZRASQL      (control block, query text, int32 length)
//   ZRAWAIT     (int32 session, control block)
//   ZRATEST     (control block, int32 n)
//   ZRANEXT     (control block): the next row; 5 at the end of the set
//   ZRAFIELD    (control block, int32 field from 1, buffer, int32 size): a
//                text blank-filled to size, a number as an int32 when
//                size is 4 (else as decimal text)
//
// The calls with a control block leave their status in its status word
// pair (0 success, 1 to 6 notices, -1 to -18 failures).
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::zra {

// The control block: a status pair, then the client's own words.
inline constexpr uint32_t BLOCK_BYTES = 16;
inline constexpr At<int32_t> STATUS{0};       // the call's status
inline constexpr At<int32_t> STATUS_INFO{4};  // a second word: the database's code, 0 when none
inline constexpr At<int32_t> CONNECTION{8};   // the client's connection number, 0 when none
inline constexpr At<int32_t> RESERVED{12};

// Status values.
enum : int32_t {
  OK = 0,
  FIELD_TRUNCATED = 4,
  END_OF_SET = 5,
  INVALID_SID = -3,
  SCB_NOT_INITIALIZED = -5,
  CANNOT_CONNECT = -9,
  NOT_PERMITTED = -13,
  INVALID_PARAMETER = -15,
  INTERNAL_SQL_ERROR = -18,
};

// ZRAINSPECT's information code for the number of servers.
inline constexpr int32_t INSPECT_SERVER_COUNT = 18;
// A server's name in the ZRASERVERS buffer.
inline constexpr uint32_t SERVER_NAME_BYTES = 8;

using Entry = int32_t(void*, void*, void*, void*, void*, void*, void*, void*);

}  // namespace qn::zra
