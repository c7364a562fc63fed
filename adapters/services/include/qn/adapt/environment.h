// The run-time environment of an SQL interface and its SET commands.
//
// The environment block QSENVBLK (1,000 bytes, zero-filled when made) is
// kept by the interface in its row's context slot; the named fields are
// below, the rest belongs to the interface's physical driver.  Its entry
// table holds QSENVENT entries of 36 bytes: in-use word (0), the caller's
// byte (12), the rest the driver's.
//
// The driver is called in two layouts (every "&" a far address of a
// 32-bit word), told apart by the status word it reads first:
//   status 3, the environment call of _QSENVRU (14 arguments):
//     driver argument, &status, &second word, entry number, 0, 0, 0, 0,
//     &operation, &operation argument, block, 0, 0, 0
//   status 4, the SET call of _QSLICTL and _QSDICTL (15 arguments):
//     driver argument, &status, &work word, driver value, 0, 0,
//     three work addresses, the word 2, &further arguments, block, three
//     work addresses
// During a SET call from _QSDICTL the block's word at 308 holds the far
// address of the SET description below; a SET call with 308 null (SET ?)
// asks the driver to show its own settings.
//
//   SET description: apply flag (0, 32-bit: 1 apply, 0 check only; the
//   driver may clear it), second word (4, far pointer; 8, 32-bit length),
//   third word (12, far pointer; 16, 32-bit length; 0 when missing).
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::env {

inline constexpr uint32_t kBlockBytes = 1000;
inline constexpr At<uint32_t> SETTINGS{8};
inline constexpr uint32_t DEBUG_NAME = 12;  // 8 characters
inline constexpr At<uint32_t> ENTRY_TABLE{172};
inline constexpr At<int32_t> ENTRY_COUNT{180};
inline constexpr At<int32_t> ENTRY_CAPACITY{188};
inline constexpr At<int32_t> WRITE{196};
inline constexpr uint32_t IDENTIFICATION = 208;  // 8 characters
inline constexpr At<uint32_t> DRIVER{220};        // code handle of the driver's entry
inline constexpr At<uint8_t> DBMS_FEATURES{224};  // 1 read only, 2 EXPLAIN, 4 GOVERNOR
inline constexpr At<uint8_t> OPTIMIZE_FOR{225};
inline constexpr At<uint8_t> CASTS{228};
inline constexpr At<uint16_t> TRANSLATOR{232};
inline constexpr At<int32_t> HOST_VARIABLES{236};
inline constexpr At<uint8_t> COUNT_COLUMN{240};
inline constexpr At<uint8_t> DATE_LITERALS{244};
inline constexpr At<uint8_t> DECIMAL_POINT{245};
inline constexpr At<uint8_t> INDEX_NAMES{248};
inline constexpr At<uint16_t> NOT_EQUAL{252};
inline constexpr At<uint8_t> LOCATIONS{256};
inline constexpr At<uint32_t> DRIVER_OBJECT{304};  // its routine at +32 runs before operations 6 and 7
inline constexpr At<uint32_t> SET_DESCRIPTION{308};
inline constexpr At<uint32_t> EXPLAIN_BLOCK{312};
inline constexpr At<int16_t> ERRORTYPE{392};  // 1 QUARN messages, 2 DBMS messages
inline constexpr At<int32_t> SQL_CODE{400};
inline constexpr At<uint16_t> CONVERSION_REPORT{406};
inline constexpr At<int32_t> PENDING_MESSAGE{408};
inline constexpr At<int32_t> PENDING_TEXT_LENGTH{412};
inline constexpr uint32_t PENDING_TEXT = 416;
inline constexpr uint32_t kPendingTextRoom = kBlockBytes - PENDING_TEXT;

inline constexpr At<uint32_t> OBJECT_ROUTINE{32};

inline constexpr uint32_t kEntryBytes = 36;
inline constexpr At<int32_t> ENTRY_IN_USE{0};
inline constexpr At<uint8_t> ENTRY_BYTE{12};
inline constexpr int32_t kFirstCapacity = 64;
inline constexpr int32_t kGrowth = 10;

// Bits of the settings word.
inline constexpr int kDebugQuarn = 10, kDebugServer = 11, kDebugHeavy = 12, kDebugLite = 13, kHvars = 14,
                     kDefdateOld = 15, kAutodisconnectCommit = 17, kAutodisconnectCommand = 18,
                     kAutocommitFin = 19, kMade = 20, kErun = 23, kOptQuarn = 27, kOptOn = 28,
                     kAutocloseCommand = 29, kAutocloseCommit = 30;

// QSXPLBLK, the EXPLAIN and GOVERNOR block (20 bytes).
inline constexpr uint32_t kExplainBytes = 20;
inline constexpr At<uint8_t> EXPLAIN_FLAGS{3};  // 0x80 EXPLAIN on, 0x40 GOVERNOR on
inline constexpr uint32_t QUERY_NUMBER = 4;     // 8 characters
inline constexpr uint32_t GOVERNOR_VALUE = 12;  // 8 characters

// The SET description.
inline constexpr uint32_t kDescriptionBytes = 20;
inline constexpr At<int32_t> APPLY{0};
inline constexpr At<uint32_t> SECOND_WORD{4};
inline constexpr At<int32_t> SECOND_LENGTH{8};
inline constexpr At<uint32_t> THIRD_WORD{12};
inline constexpr At<int32_t> THIRD_LENGTH{16};

inline constexpr int32_t kEnvironmentCall = 3;
inline constexpr int32_t kSetCall = 4;

// The file block's record whose word at 16 takes SET STATIC.
inline constexpr At<uint32_t> FILE_STATIC_RECORD{504};
inline constexpr At<int32_t> STATIC_WORD{16};

// The 15-argument form of a driver entry.
using DriverFn = int32_t(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// The SET keyword table QSSETKW (far pointer to its first entry, laid
// out as qn/adapt/tokenizer.h says; a missing word classifies as 0).
QN_API uint32_t keyword_table();

// The environment block of interface row `row`, made (and kept in the
// row's context slot) the first time it is needed; 0 when the row has no
// slot or no block can be made.
QN_API uint32_t environment_block(int32_t row);

}  // namespace qn::adapt::env

// The environment block: operation 1 make, 2 take an entry, 3 give one
// back, 6 end, 7 pass through to the driver.  0, or -1 when memory runs out.
QN_EXPORT int32_t _QSENVRU(uint32_t driver_argument, uint32_t* block, uint32_t operation_argument,
                           int32_t operation, int32_t row, int32_t entry_byte, int32_t* entry_number);
// A SET command (16-bit length, then the text) of the translator: 0 done,
// -1 not one of its commands, -2 a transaction command for the DBMS, 4 a
// bad value, 7 no memory.  Applied only with mode 1 and check 0.
QN_EXPORT int32_t _QSLICTL(const uint8_t* command, int32_t mode, int32_t check, uint8_t* file_block,
                           uint8_t* environment, uint32_t driver_value, uint32_t further);
// A SET command handed to the driver: the apply flag the driver leaves,
// -1 when the first word is not SET, 7 when the tokenizer has no memory.
QN_EXPORT int32_t _QSDICTL(const uint8_t* command, int32_t mode, int32_t check, uint32_t driver_argument,
                           uint8_t* environment, uint32_t driver_value, uint32_t further);
// The per-table access check of the SQL translator (four counted texts:
// the interface's identification, the location, the owner and the table
// name): 1, the table may be used.  It writes nothing into its arguments.
QN_EXPORT int32_t _QSACCHK(const uint8_t* identification, const uint8_t* location, const uint8_t* owner,
                           const uint8_t* table);
// Reports the SQL error of the block: returns 1350 + the message number
// (1400 for 0).
QN_EXPORT int32_t _QSERR2(int32_t message, const char* text, int32_t first_switch, uint8_t* environment,
                          int32_t second_switch);
