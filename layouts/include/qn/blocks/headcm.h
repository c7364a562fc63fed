// HEADCM: a huge block of up to 16 units of 64 KB; the screen store and
// work area of MODIFY procedures.
#pragma once
#include "qn/commons.h"

namespace qn::headcm {

// Bytes in use; it decides how many 64 KB segments a compiled procedure
// saves.  In the CRTFORM screen store it is the next free position p
// (position p is byte p + 19).
inline constexpr Field<Blk::HEADCM, int32_t> BYTES_IN_USE{4};

// ---- the CRTFORM screen store ------------------------------------------------------
//
//   0    32-bit  screen lines stored
//   4    32-bit  next free position (byte = position + 19), 69 when empty
//   8    32-bit  position of the current screen's input control entry
//   12   32-bit  number of the CRTFORM statement being built (0 kept as -1)
//   20   byte    WIDTH of the last statement (0: the terminal's)
//   21   byte    HEIGHT of the last statement (0: the terminal's)
//   22   byte    screen s's option byte (the options word's second byte), s 1-64
//   87   byte    number of screens stored (at most 64)
//   88   the records, one a stored line:
//          | length (16) | screen (16) | the line in compact form ... |
//        length: the compact form's bytes (a multiple of 4), with
//        RECORD_CONTINUED set on every line of a row but its last; a LINE
//        option is a record of length 0 and screen 0 followed by "NS" and
//        the 16-bit line number.
inline constexpr Field<Blk::HEADCM, int32_t> SCREEN_LINES{0};
inline constexpr Field<Blk::HEADCM, int32_t> CONTROL_ENTRY{8};
inline constexpr Field<Blk::HEADCM, int32_t> STATEMENT_NUMBER{12};
inline constexpr Field<Blk::HEADCM, uint8_t> SCREEN_WIDTH{20};
inline constexpr Field<Blk::HEADCM, uint8_t> SCREEN_HEIGHT{21};
inline constexpr uint32_t MAX_SCREENS = 64;
inline constexpr uint32_t SCREEN_OPTIONS_FROM = 22;
inline constexpr Table<Blk::HEADCM, uint8_t> SCREEN_OPTIONS{SCREEN_OPTIONS_FROM, 1, MAX_SCREENS};
inline constexpr Field<Blk::HEADCM, uint8_t> SCREEN_COUNT{87};
// Positions of the store and the bytes they name.
inline constexpr int32_t FIRST_POSITION = 69;
inline constexpr int32_t POSITION_BIAS = 19;
// Bytes cleared from byte 20 when the store is set up.
inline constexpr uint32_t CLEARED_FROM = 20;
inline constexpr uint32_t CLEARED_BYTES = 30000;
// A record's header.
inline constexpr At<uint16_t> RECORD_LENGTH{0};
inline constexpr At<int16_t> RECORD_SCREEN{2};
inline constexpr uint32_t RECORD_HEADER = 4;
// Bit 9 counted from the high bit of the word's first byte in memory.
inline constexpr uint16_t RECORD_CONTINUED = 0x8000;
inline constexpr uint16_t RECORD_BYTES_MASK = 0x7FFF;
// A LINE record: the header, "NS" and the line number.
inline constexpr uint32_t LINE_RECORD_BYTES = 8;
inline constexpr At<int16_t> LINE_RECORD_NUMBER{6};

// Cleared by LOAD before a compiled procedure is loaded.
inline constexpr Bytes<Blk::HEADCM> LOAD_AREA{0, 6140};

// The screen designer's mode: 0 PAINT, nonzero RPAINT (set by the engine
// before it chains to the designer).
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_MODE{276};
// The file a designer run paints: the length of its name (0: none) and
// the name, not NUL-ended; PAINT leaves the target path here when it ends
// with a run request or with the file name.
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_NAME_LENGTH{4};
inline constexpr Bytes<Blk::HEADCM> DESIGN_NAME{8, 266};
// Set to 1 when PAINT ends with a run request (Alt-R).
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_RUN_REQUEST{6};
// Nonzero asks PAINT to open the block CURRNT bytes 9-10 name; both words
// are cleared when PAINT leaves a chain command.
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_WORD_274{274};
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_BLOCK_WANTED{279};
// Set to 1 when PAINT is left with Ctrl-Y.
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_LEFT_WITH_NAME{284};
// Written by every initialiser of a designer run: 0 and 5500.
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_WORD_441{441};
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_WORD_443{443};

// The length of the master-file menu's answer (0: none) and, set to 1,
// that it chose to describe a new master.
inline constexpr Field<Blk::HEADCM, int16_t> DESIGN_MASTER_ANSWER_LENGTH{281};
inline constexpr Field<Blk::HEADCM, uint8_t> DESIGN_NEW_MASTER{283};

}  // namespace qn::headcm
