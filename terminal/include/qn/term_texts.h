// QWTERM's text tables and file search: the terminal session's texts
// (QNVTBIN.BIN, from the MASTERBIN archive QNQRNBIN.BIN or a file of its
// own), the binary-table loader behind them, and the search the session
// finds its data files with (the current directory, then the directories
// of QRNLOAD or QRNEX, QRNPATH and PATH).
//
// The session record in use: QWEMUL, QWXFER and QWKERMIT set it for the
// time of their call; the archive block is the caller's (the far pointer
// at offset 591 of the record) or, when there is none, QWTERM's own.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::term {

// The record of the call in progress (native address), null outside one.
QN_API void set_session_record(uint8_t* record);
QN_API uint8_t* session_record();

// The archive block's fields QWTERM reads.  Its own block holds handle 0
// and the colour pairs 7 on 1 (the normal and box attributes) and 15 on 4
// (the highlighted and text attributes).
namespace archive {
inline constexpr uint32_t BOX_FOREGROUND = 14, BOX_BACKGROUND = 16;
inline constexpr uint32_t TEXT_FOREGROUND = 18, TEXT_BACKGROUND = 20;
inline constexpr uint32_t MENU_FOREGROUND = 198, MENU_BACKGROUND = 200;
inline constexpr uint32_t HIGHLIGHT_FOREGROUND = 202, HIGHLIGHT_BACKGROUND = 204;
inline constexpr At<int16_t> HANDLE{488};
inline constexpr uint32_t BYTES = 490;  // what a caller's block must hold at least
}  // namespace archive
QN_API uint8_t* archive_block();
// The attribute of a colour pair of the archive block (foreground byte at
// `foreground`, background at `foreground` + 2), with intensity added
// when asked.
QN_API uint8_t archive_attribute(uint32_t foreground, bool intense);

// --- the terminal text tables ---
inline constexpr int kTextLists = 5;
inline constexpr int kTextCounts[kTextLists] = {15, 9, 21, 14, 59};
inline constexpr uint16_t kTextBufferBytes = 5000;
inline constexpr char kTextSignature[] = "vt text signature  1-27-92     ";  // 31 bytes
// Loads the tables into the library's own buffer (once per process):
// 0 loaded now or before, -1 not found ("Unable to locate QNVTBIN.BIN"),
// -2 a wrong signature or an offset or text outside the bytes read
// (" Bad or Out of Date QNVTBIN.BIN"); the messages are shown here.
QN_API int16_t load_text_tables();
// Text `entry` of `list`; "" before the tables are loaded and for an
// entry the list does not have.
QN_API const char* text(int list, int entry);
// Tests and fuzzing: the tables forgotten, so the next start loads again.
QN_API void forget_text_tables();
// Loads the tables from bytes already in memory, with the loader's checks
// and messages (the fuzz target's way in).
QN_API int16_t take_text_tables(const uint8_t* bytes, uint16_t size);

// --- binary tables and the file search ---
// Loads a member of QNQRNBIN.BIN, else the file of that name, into the
// buffer: the bytes read, 0 on failure (shown: "ERROR: Missing " and the
// name, or "Bin File Is Too Big For Buffer").  At most 12 characters of
// the name count; a blank ends it; it is looked up in upper case.
QN_API uint16_t load_binary_table(const char* name, uint8_t* buffer, uint16_t size);
// The full DOS path of a file: the current directory, then the search
// list of its kind; "" when not found.  One buffer, overwritten by the
// next search.
QN_API const char* find_file(const char* name);
inline constexpr uint16_t kPathBytes = 260;
// Opens `path` (a kPathBytes buffer) as it stands, else the file found by
// its name, whose path is then copied into `path`.  `open_mode` is
// DOSOPEN's (0 read, 1 write, 2 both); the file must exist.  The ZRAHOST
// handle, or -1.
QN_API int32_t open_with_search(char* path, uint16_t open_mode);
// Closes the archive the block keeps open (handle word 0 again).
QN_API void close_archive();

// A message of the terminal's file layer: a system-modal box with the
// error icon and no caption.
QN_API void file_message(const char* text);

}  // namespace qn::term
