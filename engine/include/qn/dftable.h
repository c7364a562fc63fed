// The DF table: QNCORE's 100 file definitions, each binding an 8-character
// ddname or an 18-character name-type-mode name to a DOS path, a device,
// a record format and length, a disposition and, while the file is open,
// a C-library stream; its look-ups, definitions, opening and closing; the
// path entries that hold the directories of names that came in as DOS
// paths; and the conversions between DOS paths and name-type-mode names.
//
// Conventions:
// - The table lives in emulated memory (one area: the 512-byte record
//   scratch buffer, the 100 entries of 115 bytes, the 512-byte capture
//   buffer) and its entry layout is a stored format: the inherited-state
//   file saves and restores the 11500 bytes as they are.
// - Exported routines take every argument by reference; ddnames are 8
//   bytes (a NUL ends a shorter one), name-type-mode names 18 bytes, both
//   blank-padded, compared without regard to case.  Entry indexes count from 0.
// - Name-type-mode name: name (8), type (8, only its first 3 characters
//   reach a DOS name), mode (2): blank = the current directory, a letter =
//   that drive's current directory, '*' = along the search paths, '+' =
//   the directory of the path entry whose index is the byte value of the
//   second mode character.
// - A stream field holds the far pointer of a QNHOST stream, or for the
//   in-core device 'V' the identifier of the virtual file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::df {

inline constexpr int kEntries = 100;
inline constexpr uint32_t kEntryBytes = 115;
inline constexpr uint32_t kTableBytes = kEntries * kEntryBytes;  // 11500
inline constexpr uint32_t kScratchBytes = 512;
inline constexpr uint32_t kCaptureBytes = 512;
// Entries 0 to 4 are preset; free and path entries are taken from 5.
inline constexpr int SYSIN = 0, SYSPRINT = 1, OFFLINE = 2, QRNSTACK = 3, MODPIPE = 4;
inline constexpr int kFirstFree = 5;

// Fields of an entry.
inline constexpr uint32_t DDNAME = 0;           // 8 bytes; zero in a free or name-only entry
inline constexpr uint32_t DDNAME_BYTES = 8;
inline constexpr uint32_t DOS_PATH = 8;         // 64 bytes, NUL-terminated
inline constexpr uint32_t DOS_PATH_BYTES = 64;
inline constexpr uint32_t NTM_NAME = 72;        // 18 bytes
inline constexpr uint32_t NTM_NAME_BYTES = 18;
inline constexpr At<uint8_t> RECORD_FORMAT{90};  // 'F', 'V' or ' '
inline constexpr At<uint8_t> DISPOSITION{91};    // 'N', 'O', 'M' or ' '
inline constexpr At<int16_t> RECORD_LENGTH{92};  // LRECL, 0 = not given
inline constexpr At<uint32_t> STREAM{94};        // 0 while closed
inline constexpr At<uint8_t> OPEN_STATE{98};
inline constexpr At<uint8_t> UPPER_CASE{99};     // 1: fold terminal input to upper case
inline constexpr At<uint8_t> DEVICE{100};
inline constexpr At<uint8_t> RESERVED{101};      // low byte of PCFDF's clear flag
inline constexpr At<int32_t> RECORD_COUNTER{102};
inline constexpr At<uint8_t> ORIGIN{106};        // ' ', 'G' (FILEDEF, PUTREC, GETREC) or 'E' (ERRGET, ERRPUT)
inline constexpr At<uint32_t> STDIO_BUFFER{107};  // far pointer to the stream's 8096-byte buffer
inline constexpr At<int16_t> LOCK_FLAG{111};     // path entries: PATHLK / PATHUL
inline constexpr At<int16_t> PRINT_JOB{113};     // 1 while output goes to the print job

// Open states.
enum : uint8_t { NEVER_OPENED = 0, OPEN_READ = 1, OPEN_WRITE = 2, CLOSED = 3, PATH_ENTRY = 4 };

inline constexpr uint32_t kStdioBufferBytes = 8096;

// PCFDF return codes.
enum : int16_t {
  PCFDF_DONE = 0,
  PCFDF_OPEN_ELSEWHERE = 2,
  PCFDF_BAD_FORMAT = 3,
  PCFDF_DELETE_FAILED = 5,
  PCFDF_BAD_DISPOSITION = 6,
  PCFDF_BAD_DEVICE = 7,
  PCFDF_PATH_TOO_LONG = 8,  // the DOS path of the name does not fit its 64-byte field
};

// The whole area (scratch buffer, table, capture buffer), and the parts.
uint8_t* area();
farptr area_far();
uint8_t* scratch();
QN_API uint8_t* table();  // entry 0
QN_API uint8_t* entry(int i);
farptr entry_far(int i);
uint8_t* capture();

// After the inherited state restored the table: every stream and stdio
// buffer field refers to nothing of this run and is set to 0.
QN_API void forget_streams();

// Called when SYSIN is cleared, before the entry is reset: the forms pipe
// sends its closing token and goes away.  Null: nothing to do.
void set_sysin_reset_hook(void (*hook)());

// Internal operations of the file layer, as ordinary calls.
int find(const uint8_t* ddname);
int find_name(const uint8_t* ntm_name);
// 0 open (or already open), 1 failure.
int open(int i, const char* mode);
// 0, or the stream's close result.
int close(int i);
// The DOS path the engine opens for a name; false when the path would
// not fit the 64-byte field.
QN_API bool ntm_to_dos(const uint8_t* ntm_name, std::string* path);
// The stream of an open entry is the engine's standard input or output.
bool is_standard_stream(uint32_t stream);
// The entry's stream is a character device (the terminal, NUL, a printer
// port).
bool is_character_device(int i);

// Reports, once for the entry's stream (or the given one), that what was
// written to the entry's file did not all reach it: the file's name and
// the reason, on the console; the run's exit status then says so.
QN_API void report_write_failure(uint8_t* e, int native_errno, uint32_t stream = 0);
// A file that is to be run (a procedure, the configuration file) and is
// found, by the search the name gets, where it cannot be trusted (another
// user owns it or can write its directory, or it is no regular file):
// the message that says why and which file is shown, the error flag set,
// and true comes back.  False when it may be read (or is not there).
QN_API bool refused_to_run(const uint8_t* ntm_name);
// A write to the stream has failed: it takes nothing more.
QN_API bool write_failed(uint32_t stream);

inline std::string_view ddname_of(const uint8_t* e) {
  return std::string_view(reinterpret_cast<const char*>(e + DDNAME), DDNAME_BYTES);
}

}  // namespace qn::df

QN_EXPORT int32_t DFFIND(const uint8_t* ddname);
QN_EXPORT int32_t DFFINDN(const uint8_t* ntm_name);
QN_EXPORT void PCFDF(const uint8_t* ddname, const uint8_t* ntm_name, const uint8_t* record_format,
                     const int16_t* record_length, const uint8_t* disposition,
                     const int16_t* clear_flag, const uint8_t* device, const int16_t* upper_case,
                     int16_t* return_code);
QN_EXPORT int32_t QRNOPEN(const int16_t* entry, const char* mode);
QN_EXPORT int32_t DFCLOSE(const int16_t* entry);
// The path under which a file is opened (static, valid until the next
// call), or null when it would exceed 128 characters.
QN_EXPORT const char* DFPATH(const char* dos_path);
// The DOS path of a name into a 64-byte buffer; 0, or 1 (buffer empty)
// when the path would not fit.
QN_EXPORT int32_t NTM2DOS(const uint8_t* ntm_name, char* path);
QN_EXPORT void QFDEF(const uint8_t* ddname, int16_t* flag);
QN_EXPORT void RDJFCB(const uint8_t* ddname, int16_t* information, int16_t* flag);
QN_EXPORT qn::farptr _RFDEF(const uint8_t* ddname, int16_t* flag);
QN_EXPORT int32_t _DD2CMS(const uint8_t* ddname, uint8_t* ntm_name);
// NAME.TYP into out (13 bytes); the length of the name part plus 4.
QN_EXPORT int32_t _CMS2DOS(const uint8_t* ntm_name, char* out);
QN_EXPORT void CM2DOS(const uint8_t* ntm_name, char* out);
QN_EXPORT void DO2CMS(const int16_t* length, const char* path, uint8_t* ntm_name);
// Return code 0; 1 when entries 5 to 99 hold no room; 2 when the
// directory does not fit the 64-byte path field.
QN_EXPORT void PATHST(const char* directory, int16_t* index, int16_t* return_code);
QN_EXPORT void PATHGT(const int16_t* index, char* out);
QN_EXPORT void PATHLK(const int16_t* index);
QN_EXPORT void PATHUL(const int16_t* index);
QN_EXPORT void PATHCL(const void* first, const void* second);
