// File search along the engine's search paths: the list of directories a
// bare file name is looked for in (chosen by the name's extension from the
// engine environment's QRNLOAD, LOADPATH, QRNTEMP, QRNDATA, QRNEX, QRNPATH
// and PATH values and the current directory), single look-ups and
// enumerations of wildcard patterns along that list, the list itself as a
// text, and a few small path services.
//
// Conventions:
// - Texts handed in are native pointers; a name is its first word (leading
//   blanks skipped, up to a blank or NUL).  "\" (or "/") in the word makes
//   it an explicit path, which is only checked for existence; "X:" in front
//   asks for the current directory of drive X alone.
// - The search request word: the low byte carries flags (bit 0 set by a
//   successful look-up); while an enumeration runs, the high byte holds the
//   index + 1 of its search context.  The whole word 15 asks for the list.
// - Found paths are kept in a ring of five texts in emulated memory; a
//   returned far pointer stays valid until the fourth later call.
// - Directories in an environment value are separated by ";" or a blank;
//   a ":" that is not a drive letter's colon separates as well, so native
//   lists ("/usr/bin:/bin") work too.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::search {

// Place bits of a search set, searched in this order.
enum : uint16_t {
  QRNLOAD = 1,
  LOADPATH = 2,
  QRNTEMP = 4,  // always followed by the current directory
  CURRENT = 8,
  QRNDATA = 16,
  QRNEX = 32,
  QRNPATH = 64,
  PATH = 128,
  LOADPATH_LAST = 256,
};

// The request word that asks for the search list.
inline constexpr int16_t LIST_REQUEST = 15;

// The file type of a name (0 to 12) from the three letters after its
// first "."; and the search set of a type.
int type_of(const char* name);
uint16_t set_of_type(int type);

// The find record FCDIR fills (289 bytes): the enumeration handle between
// calls, then the found file's attribute byte, time and date words, size
// and NUL-terminated name.
inline constexpr At<int16_t> FIND_HANDLE{0};
inline constexpr At<uint8_t> FIND_ATTRIB{21};
inline constexpr At<uint16_t> FIND_TIME{22};
inline constexpr At<uint16_t> FIND_DATE{24};
inline constexpr At<int32_t> FIND_SIZE{26};
inline constexpr uint32_t FIND_NAME = 30;
inline constexpr uint32_t FIND_NAME_BYTES = 258;
inline constexpr uint32_t FIND_RECORD_BYTES = 289;

// FCDIR's path argument holds 99 characters and a NUL.
inline constexpr uint32_t FCDIR_PATH_BYTES = 100;
// PTHSRC's buffer holds a path of up to 259 characters and a NUL.
inline constexpr uint32_t PTHSRC_BUFFER_BYTES = 260;
// PATHFILE's name field.
inline constexpr uint32_t PATHFILE_FIELD_BYTES = 64;

// A single look-up along the name's search list (request word 0): true
// with the full path.
QN_API bool find(const char* name, std::string* path);

}  // namespace qn::search

// Looks a name up along its search list (handle null: a single look-up),
// or returns the next match of an enumeration (handle: the caller's find
// handle word, 0 at the start and again at the end).  Far pointer to the
// full path, or null.
QN_EXPORT qn::farptr _FIND_QUARN_FILE(int16_t* request, const char* name, int16_t* handle);
// Closes every open search and frees every context and the result ring.
QN_EXPORT void _FIND_QUARN_CLEAR();
// The next file matching a pattern along its search list: return code 0
// with the path (files of the current directory as bare names) and the
// find record filled, 1 at the end.  The record's first word carries the
// enumeration between calls; request and record start at 0.
QN_EXPORT void FCDIR(int16_t* request, const char* pattern, char* path, uint8_t* record,
                     int16_t* return_code);
// Replaces a 64-character name field by the full path found, blank-padded
// after its NUL: return code 0; 1 when not found (or when the path would
// not fit the field; the field is then left as it was).
QN_EXPORT void PATHFILE(char* field, int16_t* return_code);
// DOSSEARCHPATH (current directory first) for a name over the value of an
// engine environment variable (null: PATH) into an 80-byte buffer.
QN_EXPORT uint16_t PATHSRCH(char* buffer, const char* name, const char* variable);
// Single look-up: 0 (carry clear) with the path copied to *buffer
// (PTHSRC_BUFFER_BYTES); 1 (carry set) and *buffer := null otherwise.
QN_EXPORT int16_t PTHSRC(const char* name, char** buffer);
// Free space of a drive (a blank: the current drive): 0, or the error
// number of the free-space query.
QN_EXPORT int16_t DSKFRE(const char* drive, int16_t* free_clusters, int16_t* bytes_per_sector,
                         int16_t* sectors_per_cluster);
