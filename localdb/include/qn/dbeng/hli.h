// The HLI calls: HLIOPN turns a caller's FCB into an open file view and
// HLICT1 runs one command on it.  Every outcome is a status in the FCB
// (byte 92); nothing a caller puts in an FCB or an argument can crash the
// library.
#pragma once
#include <cstdint>

namespace qn::dbeng {

// FCB positions.
inline constexpr uint32_t FCB_BYTES = 152;
inline constexpr uint32_t FCB_NAME = 0;         // 18: name, type, drive, mode
inline constexpr uint32_t FCB_USERID = 40;
inline constexpr uint32_t FCB_RIGHTS = 60;      // "MODIFY  " at the open; the position token after
inline constexpr uint32_t FCB_ECHO = 68;
inline constexpr uint32_t FCB_PASSWORD = 72;
inline constexpr uint32_t FCB_NEWSEG = 80;
inline constexpr uint32_t FCB_NEWSEG_NUMBER = 88;
inline constexpr uint32_t FCB_STATUS = 92;
inline constexpr uint32_t FCB_DELIVERED = 96;
inline constexpr uint32_t FCB_FILE_NUMBER = 104;
inline constexpr uint32_t FCB_SAVE_AREA = 108;
inline constexpr uint32_t FCB_RECDES_BYTES = 112;
inline constexpr uint32_t FCB_LEVCM_BYTES = 116;
inline constexpr uint32_t FCB_RECORD_BYTES = 120;
inline constexpr uint32_t FCB_LAYOUT_BYTES = 124;
inline constexpr uint32_t FCB_ANSWER_LENGTH = 128;
inline constexpr uint32_t FCB_ANSWER_USED = 132;
inline constexpr uint32_t FCB_FIXED_BYTES = 140;
inline constexpr uint32_t FCB_HANDLE = 144;
inline constexpr uint32_t FCB_SAVE_BYTES = 148;

// INFO's answer: in mode 2 the field count and the segment count; in
// modes 0 and 1 a count, then that many descriptions of the answer's
// fields (48 bytes each) or of the segments (64 bytes each).  Positions
// from 1 in the work record; the 32-bit words unaligned.
inline constexpr uint32_t INFO_COUNT = 0;
inline constexpr uint32_t INFO_SEGMENT_COUNT = 4;    // mode 2
inline constexpr uint32_t INFO_FIRST = 4;            // the first description
inline constexpr uint32_t INFO_FIELD_BYTES = 48;
inline constexpr uint32_t INFO_FIELD_SEGMENT = 0;    // 8 characters
inline constexpr uint32_t INFO_FIELD_NAME = 8;       // 12 characters
inline constexpr uint32_t INFO_FIELD_ALIAS = 20;     // 12 characters
inline constexpr uint32_t INFO_FIELD_FORMAT = 32;    // 8 characters
inline constexpr uint32_t INFO_FIELD_STORED = 40;
inline constexpr uint32_t INFO_FIELD_POSITION = 44;  // in the answer
inline constexpr uint32_t INFO_SEGMENT_BYTES = 64;
inline constexpr uint32_t INFO_SEGMENT_NAME = 0;     // 8 characters
inline constexpr uint32_t INFO_SEGMENT_PARENT = 8;   // 8 characters, "SYSTEM" for the root
inline constexpr uint32_t INFO_SEGMENT_FIRST = 16;   // its first field's position
inline constexpr uint32_t INFO_SEGMENT_LENGTH = 20;  // its fields' bytes
inline constexpr uint32_t INFO_SEGMENT_TYPE = 24;    // 4 characters
inline constexpr uint32_t INFO_SEGMENT_XREF = 28;    // 12 characters: the cross-referenced key field
inline constexpr uint32_t INFO_SEGMENT_KEYS = 40;
inline constexpr uint32_t INFO_SEGMENT_SPARE = 44;   // 20 blanks

inline constexpr int32_t SAVE_FIXED = 3520;
inline constexpr int MAX_FCBS = 256;
inline constexpr int MAX_FILES = 50;

void hli_open(const int32_t* count, uint8_t* fcb, const int32_t* mode);
// args: HLICT1 arguments 4 to 11.
void hli_command(const int32_t* count, const char* command, uint8_t* fcb, void* const* args);

// Forgets every open FCB and file (tests).
void hli_reset();
// The end of a call that a memory fault of the emulated memory broke off:
// the engine's internal error as the FCB's status, nothing delivered, and
// the FCB's state read again from its save area at its next call.
void hli_fault(uint8_t* fcb);

}  // namespace qn::dbeng
