// CONCOR: the connection through which a program that drives the engine
// takes the engine's report output record by record (the output callback,
// its connection record and work area), and the engine's return-when-idle
// request.
#pragma once
#include "qn/commons.h"

namespace qn::concor {

// 1: the command loop returns to its caller as soon as no input is pending.
inline constexpr Field<Blk::CONCOR, int32_t> RETURN_WHEN_IDLE{0};
// Read as a far pointer: non-null while report output goes to a caller;
// pop-up texts are then printed with "%s\n" instead of shown.
inline constexpr Field<Blk::CONCOR, uint32_t> CALLER_OUTPUT{0};
// Set to -1 when the output callback answers 49.
inline constexpr Field<Blk::CONCOR, int32_t> CALLBACK_ANSWER_49{8};
// Output stopped: set to -1 when the callback answers 75; while non-zero
// every later announcement and record is dropped.
inline constexpr Field<Blk::CONCOR, int32_t> OUTPUT_STOPPED{12};
// Far pointer to the connection record handed to the callback.
inline constexpr Field<Blk::CONCOR, uint32_t> CONNECTION{16};
// Far pointer to the output callback (a code handle); null: nothing is sent.
inline constexpr Field<Blk::CONCOR, uint32_t> OUTPUT_CALLBACK{56};
// Work area of the callback; its address is handed to the callback.
inline constexpr Bytes<Blk::CONCOR> CALLBACK_WORK{132, 1048};

// In the connection record: far pointer to the conversion record.
inline constexpr At<uint32_t> CONNECTION_CONVERSION{20};
// In the conversion record: character translation, 0 none, 1 EBCDIC to PC
// characters, 2 PC characters to EBCDIC.
inline constexpr At<uint8_t> CONVERSION_TRANSLATION{100};

}  // namespace qn::concor
