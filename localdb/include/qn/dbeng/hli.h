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
