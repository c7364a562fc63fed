// In-core (virtual) files: up to 30 files kept as chains of 5000-byte
// blocks from the core memory manager, above all the stacked-command file
// QRNSTACK.FTM into which commands are queued for the terminal reader.
// When memory runs out a file's further records go to a spill file.
// Records of a file whose name contains "QRNSTACK" are stored compressed
// (the blank tail of their first 80 columns is dropped).
//
// Conventions:
// - Every argument is passed by reference.  The identifier is the value
//   VIRTOP handed out (entry index + 1); rc is 1 on entry, 0 on success.
// - A plain record holds 1 to 254 bytes; a compressed record at most 255
//   bytes, its stored form at most 255 bytes.  Longer (or, plain, empty)
//   records are refused with a message and rc 1: nothing is cut.
// - Spill files are made in the system's temporary directory ($TMPDIR,
//   else /tmp) under a random name from the pattern "QNXXXXXX", created
//   exclusively and readable by this user alone; they go when the file is
//   discarded (and at the end of the engine).
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::vf {

inline constexpr int kFiles = 30;
inline constexpr uint32_t kEntryBytes = 46;

// Fields of a _VFTAB entry.
inline constexpr uint32_t NAME = 0;  // 13 bytes: NAME.TYP and a NUL; empty when free
inline constexpr uint32_t NAME_BYTES = 13;
inline constexpr uint32_t SPILL_NAME = 13;  // 9 bytes
inline constexpr uint32_t SPILL_NAME_BYTES = 9;
inline constexpr At<int16_t> IDENTIFIER{22};   // index + 1 while open, 0 when closed
inline constexpr At<int16_t> SPILL_HANDLE{24};  // DOS handle, 0 while not open
inline constexpr At<int16_t> OPEN_MODE{26};    // 1 read, 2 write, 4 write (PREPUT)
inline constexpr At<int16_t> BLOCK_OFFSET{28};
inline constexpr At<int16_t> COMPRESSED{30};
inline constexpr At<int16_t> ON_DISK{32};
inline constexpr At<int32_t> RECORD_COUNTER{34};
inline constexpr At<uint32_t> FIRST_BLOCK{38};    // far pointers
inline constexpr At<uint32_t> CURRENT_BLOCK{42};

// A block: the far pointer of the next block, then the records.
inline constexpr uint32_t kBlockBytes = 5004;
inline constexpr uint32_t kBlockData = 5000;
inline constexpr uint32_t kAllocBytes = 5008;  // the first 4 bytes hold the size

inline constexpr int kMaxPlain = 254;
inline constexpr int kMaxCompressed = 255;

// Open modes.
enum : int16_t { READ = 1, WRITE = 2, PREPUT_WRITE = 4 };

// Whence of VIRTSK.
enum : int16_t { FROM_START = 0, FROM_END = 2, TO_RECORD = 3 };

}  // namespace qn::vf

// The table (30 entries of 46 bytes).
QN_EXPORT uint8_t _VFTAB[qn::vf::kFiles * qn::vf::kEntryBytes];

QN_EXPORT void VIRTOP(const char* name, const int16_t* mode, int16_t* identifier);
QN_EXPORT void VIRTCL(const int16_t* identifier, int16_t* rc);
QN_EXPORT void VIRTWT(const int16_t* identifier, const int16_t* length, const uint8_t* record,
                      int16_t* rc);
// Reads the next record into the buffer (at most 255 bytes); the length
// out is the record's length.  At the end: length 0 and rc 1.
QN_EXPORT void VIRTRD(const int16_t* identifier, int16_t* length, uint8_t* buffer, int16_t* rc);
// Returns the new record number for whence 3.
QN_EXPORT int32_t VIRTSK(const int16_t* identifier, const int32_t* record, const int16_t* whence,
                         int16_t* rc);
QN_EXPORT void VIRTBY();
QN_EXPORT int16_t _VFIND(const int16_t* identifier);
QN_EXPORT void PREPUT(const int16_t* start, const uint8_t* name, const uint8_t* record,
                      const int16_t* length, int16_t* rc);
QN_EXPORT void PREGET(const int32_t* record, const uint8_t* name, uint8_t* buffer, int16_t* length);
QN_EXPORT void PRUNLD(const uint8_t* name, int16_t* rc);
QN_EXPORT void GETENT(const uint8_t* name, int16_t* identifier);
