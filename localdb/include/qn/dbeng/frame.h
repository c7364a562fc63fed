// The local database engine's run frame: its 23 COMMON blocks (the
// engine's names, sizes of their own), the unit table through which it
// reads and writes text files, the core allocator and the selector table
// of its integer addresses.
//
// Everything here is the library's own state: one set per process, built
// when the library loads (library start) and kept for its life.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "qn/dbfile/blocks.h"
#include "qn/dbfile/local_startup.h"

namespace qn::dbeng {

using dbfile::LocalBlock;

// The blocks, their far pointers and memory handles (0 when the start
// could not allocate one).
struct Frame {
  dbfile::LocalBlocks native;
  uint32_t far[dbfile::LOCAL_BLOCK_COUNT] = {};
  uint16_t handle[dbfile::LOCAL_BLOCK_COUNT] = {};
  dbfile::Blocks blocks;  // the same blocks for the database-file library
  bool ready = false;     // every block was allocated
};

// The frame, started on first use (the library start runs when the
// library loads).  Every HLI call reaches its blocks many times: once
// started, the frame is one pointer away.
namespace detail {
extern Frame* started_frame;
Frame& start_frame();
}  // namespace detail
inline Frame& frame() { return detail::started_frame != nullptr ? *detail::started_frame : detail::start_frame(); }
inline uint8_t* block(LocalBlock b) { return frame().native[b]; }
inline uint32_t block_size(LocalBlock b) { return dbfile::LOCAL_BLOCK_BYTES[unsigned(b)]; }

// CURRNT fields of a call's outcome.
inline constexpr uint32_t CURRNT_ARG_LENGTH = 0;
inline constexpr uint32_t CURRNT_ARG = 8;
inline constexpr uint32_t CURRNT_MESSAGE_FLAG = 76;
inline constexpr uint32_t CURRNT_MESSAGE = 84;
inline constexpr uint32_t CURRNT_ERROR_FLAG = 144;
inline constexpr uint32_t CURRNT_STATUS = 152;
// Sets the status of the current call with the engine error flag.
void set_status(int32_t status);
int32_t status();
inline void clear_status() {
  if (uint8_t* c = block(LocalBlock::CURRNT)) {
    std::memset(c + CURRNT_STATUS, 0, 4);
    c[CURRNT_ERROR_FLAG] = 0;
  }
}

// Status of an engine facility that this library does not contain.
inline constexpr int32_t FACILITY_ABSENT = 806;
void facility_hook();

// ---------------------------------------------------------------------------
// Units.

inline constexpr int UNIT_COUNT = 100;
inline constexpr uint32_t UNIT_BYTES = 112;
inline constexpr int FIRST_FREE_UNIT = 5;
enum UnitState : uint8_t { U_FREE = 0, U_READING = 1, U_WRITING = 2, U_DEFINED = 3, U_DIRECTORY = 4 };

// Unit codes: 0 done, 1 open or read failure, 2 open under another
// ddname, 3 bad record format, 5 close failed, 6 bad disposition, 7 bad
// device, 8 the unit table is full.
inline constexpr int32_t UNIT_TABLE_FULL = 8;

// A unit entry's record format and disposition letters and its 16-bit
// record length.
inline constexpr uint32_t UNIT_RECFM = 90;
inline constexpr uint32_t UNIT_DISP = 91;
inline constexpr uint32_t UNIT_LRECL = 92;
// ENVIR's count of stacked command lines, read before the terminal.
inline constexpr uint32_t ENVIR_STACKED_LINES = 72;

// Entry i of the unit table (112 bytes, laid out as the table says).
uint8_t* unit(int i);
// UFINDDD, UFINDNM: the unit of a ddname or a file name, else the first
// free one; -1 when neither found nor free.
int UFINDDD(const uint8_t* ddname8);
int UFINDNM(const uint8_t* name18);

int32_t UDEFINE(const uint8_t* ddname8, const uint8_t* name18, char recfm, int16_t lrecl, char disp,
                int16_t keep, char device, uint8_t option);
int32_t UOPEN(int entry, const char* mode);
int32_t UCLOSE(int entry);
int32_t UGETREC(int16_t* length, const uint8_t* ddname8, uint8_t* buffer, uint32_t room);
int32_t UPUTREC(int16_t length, const uint8_t* ddname8, const uint8_t* record);
// Lines written to the terminal since its last page end or input (HLICM).
int terminal_lines();
int32_t UPUTLIN(int32_t line, const uint8_t* name18, const uint8_t* text, int16_t length);
int32_t ERRGET_LINE(int32_t line, const uint8_t* name18, uint8_t* buffer, int32_t* length, uint32_t room);
void UCLOSALL(const uint8_t* ddname8);
// The record format and length of a defined unit; false when the ddname
// is not defined.
bool UINFO(const uint8_t* ddname8, char* recfm, int16_t* lrecl);
// Writes out what the printer units hold.
void UFLUSHP();
// The DOS path of a defined unit; false when the ddname is not defined.
bool UPATH(const uint8_t* ddname8, std::string* path);
// Opens a defined unit for reading (mode 1) or writing (2, from the
// start); 0 done, 1 no such file or mode, 8 the unit table is full.
int32_t UOPENM(const uint8_t* ddname8, int32_t mode);
// The next command line (80 characters): from QRNSTACK while ENVIR 72
// counts stacked lines (its 22 trailing bytes go to ENVIR 144, ENVIR 0 :=
// 1, ENVIR 2 := 0), else from SYSIN blank-padded; 1 when SYSIN has no
// stream or its read failed.
int32_t UTERMIN(int16_t* length, uint8_t* buffer);
void FINIS_UNITS(const uint8_t* text);
int32_t UERASE(const uint8_t* name18);
bool UEXIST(const uint8_t* name18);
bool UDEFD(const uint8_t* ddname8);
int UDIRREG(const std::string& path);
void UDIRFRE(int index);
std::string UDIRPTH(int index);
// The DOS path of an 18-character name.
std::string CMSDOS(const uint8_t* name18);
// The 64-character blank-filled path of a database file's name.
void DBFPATH(const uint8_t* name18, char* out64);
// The found DOS path of a name, "" when none.
std::string FFIND(const std::string& name);
// The native path of a DOS path ("" when it cannot be resolved).
std::string native_path(const std::string& dos, bool create);
// Every unit back to its start (tests and the last close).
void reset_units();

// ---------------------------------------------------------------------------
// Core allocator over the CORE block (32-byte units, first 8 kept).
void CORGET(int32_t bytes, int32_t* offset, int32_t* error);
void CORFRE(int32_t offset, int32_t bytes, int32_t* error);

// ---------------------------------------------------------------------------
// CMS commands (words of 8 characters, ended by eight "?").
int32_t run_cms(const uint8_t* words, uint32_t word_count);

}  // namespace qn::dbeng
