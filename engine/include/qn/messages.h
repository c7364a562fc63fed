// Messages of the command engine: the reader of the message file
// QRNERR.BIN (FNDERR), the message routine PCREPR with its fixed-mode
// entries (REPAIR, ERRMSG, FLUSH, HELPMS, HELPTX, ERRFSC, ERRWARN, ERRTXT),
// the fatal report BDBOOM, and the small message services around them:
// the pop-up line POPWIN, the "not implemented" notice POPMSG, the message
// box MSGBOX, the help-text list (HLPFND, HLPDEL), the printer query
// _ISOFFLINEPRINTER and QRNLOGO, which brings the console window up.
//
// Conventions:
// - Every routine-style entry takes its arguments by reference; integer
//   arguments (numbers, lengths, lines, modes, kinds) are 32-bit words.
// - A message number is the 16-bit unsigned low half of its word: the
//   numbers run from 1 to 65535.  (On this little-endian machine the low
//   half comes first, so a caller that keeps the number in a 16-bit word
//   of its own is read the same.)
// - Texts are char buffers; a text handed back is not terminated.
// - The message file's layout is qn/message_file.h, which its compiler
//   tools/qnmsgc shares.
// - The first four characters of a text steer how it is shown (see the
//   top of data/messages.txt); the shown text begins at character 5.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/message_file.h"
#include "qn/message_numbers.h"

namespace qn::messages {

// The message file's name, as it is looked for along the search paths.
using msgfile::kFileName;
// The fatal texts when it cannot be used.
inline constexpr char kNotFound[] = " Qrnerr.bin: FILE NOT FOUND";
inline constexpr char kNoMemory[] = " Qrnerr.bin: NOT ENOUGH MEMORY";
inline constexpr char kBadVersion[] = " Qrnerr.bin: RUNNING BAD VERSION";

// Layout of the message file (qn/message_file.h).
using msgfile::kIndexOffsetAt;
using msgfile::kMaxLine;
using msgfile::kMaxRows;
using msgfile::kMaxText;
using msgfile::kRowBytes;
using msgfile::kVersion;
using msgfile::kVersionAt;
using msgfile::kVersionBytes;
using msgfile::ROW_FIRST_LINE;
using msgfile::ROW_LENGTH;
using msgfile::ROW_NUMBER;
using msgfile::ROW_OFFSET;

// Messages the routines here use by number.
inline constexpr int32_t kFlushNotice = msgno::FLUSH_NOTICE;     // characters 16 to 44 are written
inline constexpr int32_t kProcedurePrefix = msgno::PROCEDURE_PREFIX;  // FORMAT texts from character 17
inline constexpr int32_t kTextMissingStatus = 12336;

// Modes of PCREPR.
enum Mode : int32_t {
  MODE_REPAIR = 0,
  MODE_SHOW = 1,
  MODE_FLUSH = 2,
  MODE_HELP = 3,
  MODE_HELP_TEXT = 4,
  MODE_FETCH = 5,
  MODE_WARN = 6,
};

// Help-text list node (built by the shared-routine module, one node per
// segment, the node at offset 0 of its own segment; HLPDEL frees the
// segments): help number, text length, far pointer to the next node (null
// ends the list), then the text.
inline constexpr At<uint16_t> HELP_NUMBER{0};
inline constexpr At<uint16_t> HELP_LENGTH{2};
inline constexpr At<uint32_t> HELP_NEXT{4};
inline constexpr uint32_t HELP_TEXT = 8;
inline constexpr uint32_t kHelpBuffer = 80;

// MSGBOX's fields: the caption holds 39 characters, the text 127.
inline constexpr uint32_t kCaptionBytes = 40;
inline constexpr uint32_t kBoxTextBytes = 128;

// Closes the message file and frees its index; the next message opens
// them again.  Called by the engine's exit routine.
QN_API void close_file();

// True when the message file holds a text of the number's own (FNDERR
// gives the first row's text, with the number written in, for the others).
QN_API bool has_own_text(uint16_t number);

}  // namespace qn::messages

// Line `*line` (from 1) of the text of message *number into buffer (at
// most 80 characters, not terminated, not padded); *length its length.
// Result: the file position after the text, or -1 with *length 0 when the
// text cannot be had.  A number without a row gets the text of the first
// row with the number written into it.  The first call opens the file:
// when it is nowhere along the search paths or of another version, a
// pop-up says so and the engine ends.
QN_EXPORT int32_t FNDERR(const int32_t* number, char* buffer, int32_t* length, const int32_t* line);

// The message routine.  *mode is one of qn::messages::Mode; in mode 5 it
// receives the length of the text put into buffer.  buffer is used only
// in mode 5 (the text, at most 75 characters).
QN_EXPORT void PCREPR(const int32_t* number, char* buffer, int32_t* mode);

// Shows the message and asks for a reply that takes the place of the word
// in error (mode 0).
QN_EXPORT void REPAIR(const int32_t* number);
// Shows the message (mode 1).
QN_EXPORT void ERRMSG(const int32_t* number);
// Sets the error flag and flushes stacked input (mode 2).
QN_EXPORT void FLUSH();
// Writes lines 1 to 5 of the message (mode 3).
QN_EXPORT void HELPMS(const int32_t* number);
// Brings the console up inside the error bracket, nothing more (mode 4).
QN_EXPORT void HELPTX(const char* text);
// The message's text (with the current word appended when its header asks
// for it) into buffer, nothing shown; *length its length (mode 5).
QN_EXPORT void ERRFSC(const int32_t* number, char* buffer, int32_t* length);
// Shows the message outside the error bracket (mode 6).
QN_EXPORT void ERRWARN(const int32_t* number);
// ERRFSC without the message identifier: the first eleven characters are
// dropped and ten blanks follow the text.
QN_EXPORT void ERRTXT(const int32_t* number, char* buffer, int32_t* length);
// Fatal internal error: shows the message and ends the engine.
QN_EXPORT __attribute__((noreturn)) void BDBOOM(const int32_t* number);

// Shows a NUL-terminated text in a pop-up (printed with "%s\n" while a
// program takes the engine's output through its callback).
QN_EXPORT void POPWIN(const char* text);
// The "Function ... not implemented." notice: kind 0 names the current
// verb, kind 2 CRTFORM, other kinds show the text as it stands.
QN_EXPORT void POPMSG(const int32_t* kind);
// Message box: operation 1 sets the caption, 2 the text, 3 appends to the
// text, 4 shows the box.
QN_EXPORT void MSGBOX(const int32_t* length, const char* text, const int32_t* operation);
// Help text *number (its 16-bit low half) into an 80-byte buffer: 0
// found, 1 not.
QN_EXPORT int32_t HLPFND(const int32_t* number, char* buffer);
// Frees the help-text list.
QN_EXPORT void HLPDEL();
// 1 when the offline printer's path is the printer port, else 0.
QN_EXPORT int32_t _ISOFFLINEPRINTER();
// Shows the console window when it is not visible.
QN_EXPORT void QRNLOGO();
