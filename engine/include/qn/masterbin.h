// The MASTERBIN archive QNQRNBIN.BIN and the text tables shipped in it:
// BINLOAD loads a named member (or a loose file of that name) into the
// caller's buffer, BINGETX reads one text of a loaded text table, and the
// preset-text reader takes texts from the preset table file QNAUTDAT.BIN.
//
// Archive: a 16-byte signature " MASTERBIN 1.0  ", the 16-bit member
// count, 2 bytes, then one 26-byte directory entry per member (the name in
// upper case, NUL-padded to 12 bytes; the 16-bit size at 14; the 32-bit
// file offset of the data at 18).
// Text table: the 16-bit group count G, G 16-bit offsets of the groups'
// indexes, each index a run of 16-bit text offsets, texts ended by NUL;
// every offset counted from the table's start.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::bin {

inline constexpr char kArchiveName[] = "QNQRNBIN.BIN";
inline constexpr char kSignature[] = " MASTERBIN 1.0  ";
inline constexpr uint32_t kHeaderBytes = 20;
inline constexpr uint32_t kEntryBytes = 26;
inline constexpr At<uint16_t> HEADER_COUNT{16};
inline constexpr uint32_t ENTRY_NAME = 0;  // 12 bytes
inline constexpr uint32_t ENTRY_NAME_BYTES = 12;
inline constexpr At<uint16_t> ENTRY_SIZE{14};
inline constexpr At<uint32_t> ENTRY_OFFSET{18};

// The preset table file and the area it is loaded into.
inline constexpr char kPresetFile[] = "QNAUTDAT.BIN";
inline constexpr int32_t kPresetAreaBytes = 25000;
inline constexpr int kPresetTextMax = 80;

// Reads text item of group index group (0-based) of the preset table file
// into text (at most 80 characters, not NUL-terminated); *length := its
// length, 0 when there is none.  The table is loaded on first use.
void preset_text(int32_t* length, uint8_t* text, const void* unused, const int16_t* item,
                        int16_t group);

// Closes the archive kept open in PENVIR (the engine's end does this).
QN_API void close_archive();

}  // namespace qn::bin

// Loads a member or loose file into buffer: the bytes read, 0 on failure
// (with the message "ERROR: Missing " and the name, or "Bin File Is Too
// Big For Buffer").
QN_EXPORT int32_t BINLOAD(const char* name, uint8_t* buffer, const int32_t* buffer_size);
// Group 0 or less: *item_or_table is the far pointer (32-bit) of a loaded
// text table, which becomes current; result 0.  Group 1 or more: text
// *item_or_table (16-bit) of that group goes into output, blank-filled to
// *length characters; result 0.  No current table, a group above the
// table's count or a text outside the table: result 2 and no current
// table.
QN_EXPORT int32_t BINGETX(const int16_t* group, const void* item_or_table, const int16_t* length,
                          uint8_t* output);
