// FILCTL: the file table: one 76-byte entry per database file the current
// description uses, with the file's open state, its read-only flag, its
// name-type-mode name, the remote node that serves it and the state of its
// local copy.
//
// Entry f (from 1) begins at byte 24 + 76(f-1); every entry field below is
// named by its position inside the entry.
#pragma once
#include <stdexcept>

#include "qn/commons.h"

namespace qn::filctl {

// Number of files.
inline constexpr Field<Blk::FILCTL, int16_t> FILE_COUNT{0};

inline constexpr uint32_t ENTRY_BASE = 24;
inline constexpr uint32_t ENTRY_BYTES = 76;
// Entries the block can hold.
inline constexpr uint32_t MAX_FILES = 52;

// Positions inside a file entry.
inline constexpr uint32_t FILE_OPEN_STATE = 2;        // 16-bit: 0 closed, 1 read, 2 written
inline constexpr uint32_t FILE_READ_ONLY = 4;         // 16-bit: 1 = read only
inline constexpr uint32_t FILE_LOCAL_COPY_LIMIT = 8;  // 16-bit unsigned: highest page the local copy holds
inline constexpr uint32_t FILE_NAME_TYPE_MODE = 20;   // 18 characters
inline constexpr uint32_t FILE_REMOTE_NODE = 38;      // 8 characters, directly after the name
inline constexpr uint32_t FILE_SUFFIX = 46;           // 8 characters: the SUFFIX its master gave
inline constexpr uint32_t FILE_LOCAL_COPY = 60;       // 16-bit: the local file copies a served one
inline constexpr uint32_t NAME_TYPE_MODE_BYTES = 18;
inline constexpr uint32_t REMOTE_NODE_BYTES = 8;
inline constexpr uint32_t CIPHER_EXCEPTION_BYTES = 2;

// Byte offset of entry f.
inline constexpr uint32_t entry_offset(uint32_t f) {
  if (f < 1 || f > MAX_FILES) throw std::out_of_range("file entry out of range");
  return ENTRY_BASE + ENTRY_BYTES * (f - 1);
}

// Open state of file f: 0 closed, 1 read, 2 written.
inline constexpr Table<Blk::FILCTL, int16_t> OPEN_STATE{ENTRY_BASE + FILE_OPEN_STATE, ENTRY_BYTES, MAX_FILES};
// Read-only flag of file f.
inline constexpr Table<Blk::FILCTL, int16_t> READ_ONLY{ENTRY_BASE + FILE_READ_ONLY, ENTRY_BYTES, MAX_FILES};
// Local-copy limit of file f: the highest page number its local copy holds.
inline constexpr Table<Blk::FILCTL, uint16_t> LOCAL_COPY_LIMIT{ENTRY_BASE + FILE_LOCAL_COPY_LIMIT, ENTRY_BYTES, MAX_FILES};
// Local-copy flag of file f: non-zero when the local file is a copy of a
// file served by the remote node.
inline constexpr Table<Blk::FILCTL, int16_t> LOCAL_COPY{ENTRY_BASE + FILE_LOCAL_COPY, ENTRY_BYTES, MAX_FILES};

// Name-type-mode name of file f (18 characters).
inline constexpr Bytes<Blk::FILCTL> name_type_mode(uint32_t f) {
  return {entry_offset(f) + FILE_NAME_TYPE_MODE, NAME_TYPE_MODE_BYTES};
}
// Remote node of file f (8 characters): 0 or blanks for a file on a local
// disk, else the name of the node that serves it.
inline constexpr Bytes<Blk::FILCTL> remote_node(uint32_t f) {
  return {entry_offset(f) + FILE_REMOTE_NODE, REMOTE_NODE_BYTES};
}
// SUFFIX of file f (8 characters), as the master gave it.
inline constexpr Bytes<Blk::FILCTL> suffix(uint32_t f) { return {entry_offset(f) + FILE_SUFFIX, 8}; }
// The whole entry of file f.
inline constexpr Bytes<Blk::FILCTL> entry(uint32_t f) { return {entry_offset(f), ENTRY_BYTES}; }
// Cipher exception of file f: the first two bytes of the remote node; a
// marked page is deciphered on read only while they are 0 or two blanks.
inline constexpr Bytes<Blk::FILCTL> cipher_exception(uint32_t f) {
  return {entry_offset(f) + FILE_REMOTE_NODE, CIPHER_EXCEPTION_BYTES};
}

// Local database engine: the entry's use count, the highest page in use,
// the code word and the master's SUFFIX.
inline constexpr uint32_t FILE_USE_COUNT = 0;
inline constexpr uint32_t FILE_REGISTRATION = 6;
inline constexpr uint32_t FILE_HIGHEST_PAGE = 8;
inline constexpr uint32_t FILE_CODE_WORD = 38;
inline constexpr uint32_t LOCAL_MAX_FILES = 50;
inline constexpr Table<Blk::FILCTL, int16_t> USE_COUNT{ENTRY_BASE + FILE_USE_COUNT, ENTRY_BYTES, MAX_FILES};
inline constexpr Table<Blk::FILCTL, int16_t> DIRECTION{ENTRY_BASE + FILE_OPEN_STATE, ENTRY_BYTES, MAX_FILES};
inline constexpr Table<Blk::FILCTL, int16_t> WRITES_REFUSED{ENTRY_BASE + FILE_READ_ONLY, ENTRY_BYTES, MAX_FILES};
inline constexpr Table<Blk::FILCTL, int16_t> REGISTRATION{ENTRY_BASE + FILE_REGISTRATION, ENTRY_BYTES, MAX_FILES};
inline constexpr Table<Blk::FILCTL, uint16_t> HIGHEST_PAGE{ENTRY_BASE + FILE_HIGHEST_PAGE, ENTRY_BYTES, MAX_FILES};
inline constexpr Bytes<Blk::FILCTL> code_word(uint32_t f) { return {entry_offset(f) + FILE_CODE_WORD, 8}; }
// Dynamically cross-referenced segments of the loaded master.
inline constexpr Field<Blk::FILCTL, int32_t> DYNAMIC_XREFS{8};
// 1 for the system's own MASTER database.
inline constexpr Field<Blk::FILCTL, int16_t> MASTER_DATABASE{0};

// Number of the structure's first file (its entry).
inline constexpr Field<Blk::FILCTL, int32_t> FIRST_FILE{4};
// Positive while files of the description are open for update.
inline constexpr Field<Blk::FILCTL, int32_t> UPDATE_FILES{8};
// Files of the description; copied to FILES_IN_USE when a description is
// reused.
inline constexpr Field<Blk::FILCTL, int32_t> DESCRIBED_FILES{12};
inline constexpr Field<Blk::FILCTL, int32_t> FILES_IN_USE{20};
// The file name (8 characters) of entry f: the names of the open files.
inline constexpr uint32_t FILE_NAME = 12;
inline constexpr uint32_t FILE_NAME_BYTES = 8;
inline constexpr Bytes<Blk::FILCTL> file_name(uint32_t f) { return {entry_offset(f) + FILE_NAME, FILE_NAME_BYTES}; }

// The data-maintenance set-up reads the file states the file preparation
// leaves: READ_ONLY (28 from the table's start), REGISTRATION (30: the
// file is known to the run) and HIGHEST_PAGE (32: the data file exists).

}  // namespace qn::filctl
