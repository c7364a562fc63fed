// QNODBC: the driver of the SQLODBC interface row.  It runs the statements
// of the relational interface on a real database, SQLite (the embedded
// default) or a PostgreSQL server, chosen per data source of ODBC.INI
// (qn/odbc_ini.h).  Offered to other modules by name:
//
//   ODBC       the driver entry, 15 32-bit arguments in C order (the caller
//              removes them); the status word (argument 2) says which call
//              it is, and receives the result.
//   _odbcinfo  (far address of the server-settings area) -> 1: fills the
//              area's first three 21-byte texts (data source, database,
//              user id) from the first source of ODBC.INI where they are
//              empty.
//
// The environment call (status word 3 on entry), as the run-time
// environment routine makes it:
//   1 driver argument, 2 &status, 3 &second word, 4 entry number,
//   5-8 zeros, 9 &operation, 10 &operation argument, 11 environment block,
//   12-14 zeros (15 is not read).
// The SET call (status word 4 on entry), as the SET routines make it:
//   1 driver argument, 2 &status, 3 &work word, 4 driver value, 5-6 zeros,
//   7-9 work addresses, 10 the word 2, 11 &further arguments,
//   12 environment block, 13-15 work addresses.
// Every "&" argument is the far address of a 32-bit word.
//
// Operations of the environment call (the word at argument 9):
//   1 make      sets the translator switches of the block for these
//               databases (no FOR FETCH ONLY, EXPLAIN, GOVERNOR or OPTIMIZE
//               FOR; no casts; of the function switches only LIKE; host
//               variables ":A001"; COUNT(*); dates 'YYYY-MM-DD'; "<>")
//   2 take      opens statement slot (argument 4)
//   3 give      closes statement slot (argument 4)
//   6 end       closes every statement and the connection
//   7 pass      nothing
//   20 prepare  slot 4, argument: far address of a 16-bit length and the
//               statement text; connects first when not connected
//   21 execute  slot 4, argument: far address of the parameter SQLDA (0: none)
//   22 describe slot 4, argument: far address of an SQLDA to fill with the
//               result columns (as many as it has room for); the second word
//               receives the number of result columns
//   23 fetch    slot 4, argument: far address of the SQLDA whose data and
//               indicator addresses are real; the status becomes 100 past
//               the last row
//   24 close    slot 4: ends the statement's result
// Results in the status word: 0 done, 100 no more rows, -1 failed, -2 the
// connection could not be made or was lost (nothing more can run on it
// until it is made anew).  A failure leaves its report in the block: the SQL code at 400 and the
// database's own text at 412/416, which the SQL error report shows after
// its message 1400.
#pragma once
#include <cstdint>

namespace qn::odbc {

inline constexpr int32_t kEnvironmentCall = 3;
inline constexpr int32_t kSetCall = 4;

enum Operation : int32_t {
  kMake = 1,
  kTake = 2,
  kGive = 3,
  kEnd = 6,
  kPass = 7,
  kPrepare = 20,
  kExecute = 21,
  kDescribe = 22,
  kFetch = 23,
  kClose = 24,
};

inline constexpr int32_t kDone = 0;
inline constexpr int32_t kNoMoreRows = 100;
inline constexpr int32_t kFailed = -1;
inline constexpr int32_t kLost = -2;

using EntryFn = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t);
using InfoFn = int32_t (*)(uint32_t);

}  // namespace qn::odbc
