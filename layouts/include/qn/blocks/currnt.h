// CURRNT: the engine's current state: the scanner's current word and
// command line, the error flag, the status and message number of the
// current command, and the message insert.
#pragma once
#include <cstring>

#include "qn/commons.h"

namespace qn::currnt {

// Length of the current word (0 = none); also the length target of the
// terminal reader in the flush loop.
inline constexpr Field<Blk::CURRNT, int32_t> WORD_LENGTH{0};
// The same length where it is read or written as a 16-bit word.
inline constexpr Field<Blk::CURRNT, int16_t> WORD_LENGTH_16{0};
// Length of the message insert text at MESSAGE_INSERT.
inline constexpr Field<Blk::CURRNT, int32_t> INSERT_LENGTH{0};
// Delimiter of the current word: a blank, or the quote character that
// enclosed it.
inline constexpr Field<Blk::CURRNT, uint8_t> DELIMITER{4};
// Segment number (reject) or field number (INVALID) of the current reject;
// the field in error reported by ELEMNT.
inline constexpr Field<Blk::CURRNT, int32_t> REJECT_NUMBER{4};
// The byte before the current word; set to a blank before the word is
// written on a line of its own.
inline constexpr Field<Blk::CURRNT, uint8_t> BYTE_BEFORE_WORD{7};
// The current word, blank-padded (followed by 8 blanks).
inline constexpr Bytes<Blk::CURRNT> CURRENT_WORD{8, 80};
// Everything the scanner may write from the word's start up to the error
// flag: a word of at most 128 characters and its 8 blanks.
inline constexpr Bytes<Blk::CURRNT> WORD_AREA{8, 136};
// Line buffer of help lines.
inline constexpr Bytes<Blk::CURRNT> HELP_LINE{8, 80};
// Field bit map: after a description is loaded, (field count + 7) / 8
// bytes are set to 0xFF and handed to QNSHARE FINIT.
inline constexpr Bytes<Blk::CURRNT> LOADED_FIELD_MAP{8, 80};
// Message insert text (a field name, a ddname, a REPEAT count).
inline constexpr Bytes<Blk::CURRNT> MESSAGE_INSERT{8, 80};
// The message insert made the given text: cut to the insert's bytes,
// blank padded, its length kept.
inline void set_insert(const void* text, size_t n) {
  if (n > MESSAGE_INSERT.len) n = MESSAGE_INSERT.len;
  std::memset(MESSAGE_INSERT.ptr(), ' ', MESSAGE_INSERT.len);
  if (n > 0) std::memcpy(MESSAGE_INSERT.ptr(), text, n);
  INSERT_LENGTH.put(int32_t(n));
}
// Error flag: 1 while the current command has failed.
inline constexpr Field<Blk::CURRNT, uint8_t> ERROR_FLAG{144};
// The error flag where it is read or written as a 32-bit word.
inline constexpr Field<Blk::CURRNT, int32_t> ERROR_FLAG_32{144};
// Bytes 144 to 165 together (error flag, line status, message number,
// counters), as the MAINTAIN token record keeps them.
inline constexpr Bytes<Blk::CURRNT> SCAN_STATE{144, 22};
// Line status: 0, or the number of the END/RUN/QUIT word that begins the
// line; 3 while messages are suppressed.
inline constexpr Field<Blk::CURRNT, int32_t> LINE_STATUS{148};
// Result of REPAIR: above 0 stops the command.
inline constexpr Field<Blk::CURRNT, int32_t> REPAIR_RESULT{148};
// ENDR code of the reply or flush line that was read.
inline constexpr Field<Blk::CURRNT, int32_t> REPLY_STATUS{148};
// End-of-input status of the terminal reader; above 0 after CRTFORM means
// end of data.
inline constexpr Field<Blk::CURRNT, int32_t> END_OF_INPUT{148};
// How the last read of a CRTFORM screen ended (QNSHARE's crt::READ,
// EXIT, BAD_SCREEN, RESTART, PREVIOUS_SCREEN).
inline constexpr Field<Blk::CURRNT, int32_t> FORM_READ{148};
// Screen position word of a CRTLAY request.
inline constexpr Field<Blk::CURRNT, int32_t> SCREEN_POSITION{148};
// Status of the current command or call.
inline constexpr Field<Blk::CURRNT, int32_t> STATUS{152};
// Message number for ERRMSG and REPAIR (227 when CHAIN fails, 2 for an
// invalid word, 295 for a missing argument, 12336 when a message text is
// missing); NERR of the fatal report; message number of the current reject.
inline constexpr Field<Blk::CURRNT, int32_t> MESSAGE_NUMBER{152};
// Characters left in the command line from the scan position; the length
// of the command line.
inline constexpr Field<Blk::CURRNT, int16_t> CHARS_LEFT{156};
// The same count where it is read or written as a 32-bit word.
inline constexpr Field<Blk::CURRNT, int32_t> CHARS_LEFT_32{156};
// Length of the message line at MESSAGE_LINE.
inline constexpr Field<Blk::CURRNT, int16_t> MESSAGE_LINE_LENGTH{156};
// Scan position in the command line (0 = start of the line).
inline constexpr Field<Blk::CURRNT, int16_t> SCAN_POSITION{160};
// The same position where it is read or written as a 32-bit word.
inline constexpr Field<Blk::CURRNT, int32_t> SCAN_POSITION_32{160};
// End position + 7 of the joined-file entries copied to the command line.
inline constexpr Field<Blk::CURRNT, int32_t> JOIN_END{160};
// The command line, blank-padded.
inline constexpr Bytes<Blk::CURRNT> COMMAND_LINE{164, 140};
// The command line with the room a LET substitution may fill (256
// characters).
inline constexpr Bytes<Blk::CURRNT> LINE_AREA{164, 256};
// Where the command line begins, for scan positions that count back into
// the block (a negative position reads the word area).
inline constexpr uint32_t LINE_START = 164;
// Memory context of the procedure just parsed or loaded (the MODIFY parser
// leaves it, CLDRX sets it).
inline constexpr Bytes<Blk::CURRNT> PROCEDURE_CONTEXT{164, 20};
// Output line: trace lines, the "TRAN TOKEN" line, the TYPE line buffer.
inline constexpr Bytes<Blk::CURRNT> OUTPUT_LINE{164, 80};
// Message line; key buffer.
inline constexpr Bytes<Blk::CURRNT> MESSAGE_LINE{164, 80};

// The screen designer's run status: why a PAINT, RPAINT or MASMEN run did
// nothing (2 message file not loaded, 3 fixed texts missing, 4 the block
// asked for not found or not readable).
inline constexpr Field<Blk::CURRNT, uint8_t> DESIGN_RUN_STATUS{107};
// 0xFF (PAINT) or 0xFE (RPAINT): bytes 9-10 name the block to open; an
// RPAINT run that ends early sets it to 0.
inline constexpr Field<Blk::CURRNT, uint8_t> DESIGN_BLOCK_ASKED{8};

}  // namespace qn::currnt
