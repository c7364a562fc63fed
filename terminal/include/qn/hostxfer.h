// QWTERM's host file transfer: the dialogue a transfer program on the
// host runs with the PC once it has written its doubled marker ("[[" or
// "<<") at the start of a line.
//
// VT100 and TELNET sessions (terminal types 0 and 14) speak the line
// dialogue: a request line "PP NAME" (PP one of the pairs of kRequests),
// then frames of shift-coded records, each answered by a line:
//
//   frame   | "+" | LLLL | records | "+" | CCCC |
//   record  | 4-digit length | that many shift-coded characters |
//   CCCC    the byte sum of LLLL and the records, modulo 10000
//
// The PC writes LLLL as the number of record characters plus 4; it reads
// a host frame's LLLL as the number of record characters that follow.
// The two directions differ on purpose: the host programs count so.
//
// A file name the host names is confined to the session's working
// directory (offset 2 of the session record; the current directory when
// it is empty): a drive, "\", "/", "..", or a device name is refused
// before anything is opened, and no open follows a link in its place.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "qn/api.h"

namespace qn::term::hostxfer {

// The request pairs, numbered 0 to 11 by their position.
inline constexpr char kRequests[] = "  FTFRFEFARTOKXEKTKRKVKB";
enum Request : int16_t {
  NONE = 0, FT = 1, FR = 2, FE = 3, FA = 4, RT = 5, OK = 6, XE = 7, KT = 8, KR = 9, KV = 10, KB = 11
};
inline constexpr int kRequestLine = 77;
inline constexpr int kNameBytes = 260;  // what the name output of _INITTTYXFER holds at least

// --- the shift code ---
// 256 entries, one per PC byte: the set in the high byte (15: not
// representable), the code character in the low byte.
inline constexpr int kTableEntries = 256;
QN_API const uint16_t* builtin_table();
// The table in force for the transfer in progress.
QN_API const uint16_t* table();
// "asciiebc.dic" (read whole in binary; its first 256 little-endian words)
// in place of the built-in table; a file shorter than 512 bytes or none
// leaves the built-in table.  True when the file's table was taken.
QN_API bool load_table();
QN_API void use_builtin_table();
// A PC line (up to its first CR, LF or NUL) in shift code.
QN_API std::string encode_line(std::string_view line, const uint16_t* table);
// A host record back to PC bytes.
QN_API std::string decode_record(std::string_view record, const uint16_t* table);

// --- frames ---
QN_API unsigned checksum(std::string_view text);
// The frame the PC sends for `records` (already as 4-digit lengths and
// encoded text).
QN_API std::string pc_frame(std::string_view records);

// --- the host line ---
// Reads one host line of at most `max` characters as the record's prompt
// selector (offset 70) and host prompt (offset 86) say; false on failure.
QN_API bool read_host_line(std::string* line, size_t max);

// --- confinement ---
// True when a name the host sent may be opened: a plain file name.
QN_API bool plain_name(std::string_view name);
// Opens a host-named file in the working directory: `write` creates or
// truncates it, else it is opened for reading.  The descriptor, or -1.
QN_API int open_confined(std::string_view name, bool write);

// --- the dialogues ---
// Reads the request line: its index, the name field in `name` (raw) and,
// joined as _INITTTYXFER does, in `joined`; -1 when the line could not be
// read and its pair is not a request.
QN_API int16_t read_request(int max, bool prefix, std::string* name, std::string* joined);
// The line dialogue; its result (0 done or nothing to do, -1 failed).
QN_API int16_t line_dialogue();
// The start of a transfer the session loop makes when the host's marker
// came, around the cursor and the emulator's transfer mark: the line
// dialogue for types 0 and 14, the screen dialogue for the others.
QN_API void start_transfer();
// The screen dialogue for terminal type `type`: its result, also left in
// the record (0 done, 1 no screen came in time, 2 the PC file failed or was
// refused, 4 no request, 1400 and above a code the host sent).
QN_API int16_t screen_dialogue(int16_t type);

// Time as the dialogue sees it: milliseconds of a steady clock and a
// sleep.  Tests replace both with a clock of their own; null restores.
using Clock = uint64_t (*)();
using Sleep = void (*)(uint32_t ms);
QN_API void set_time(Clock clock, Sleep sleep);

}  // namespace qn::term::hostxfer

// Reads one host request line of up to `length` characters into `output`
// (at least kNameBytes and `length` + 1 bytes): the request index, 0 when
// the pair is not a request, -1 when the line could not be read either
// (`output` then holds the raw line).  `prefix` nonzero joins the name to
// the session's working directory.
QN_EXPORT int16_t _INITTTYXFER(char* output, int16_t length, int16_t prefix);

// Watches the shadow screen for the host's request: 2 "FT" (the PC
// receives), 1 "FR" (the PC sends), 0 none.  `system` gets the column the
// marker starts at (-1: none seen), `name` (16 bytes) the file name.
QN_EXPORT int16_t _GET_SYS_N_FNAME(int16_t* system, char* name);
