// The access file of an external file and the typed key comparison:
// QNVSAMX's _READ_ACX_FILE and _QRNKEYCMP, the key entries the reader
// fills and the key-type table the entries name.
//
// The access file NAME.ACX (or the file of the ddname NAME) is text, one
// entry a line, read in pieces of at most 159 characters.  Every blank,
// tab and line end is dropped first, so blanks may stand anywhere:
//
//   FILE=EMPK,$
//   FIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$
//
// A line whose first four characters are FILE (any case) is a file line;
// one whose first nine are FIELDNAME (any case) is a key line, whose three
// keywords must stand in that order, in capitals, each followed by "=";
// a value runs to the next "," or "$" (or the line's end).  Every other
// line is passed over.
//
// Key entry (25 bytes, one per key line, in file order):
//
//   +0   name, zero-terminated (at most 20 characters)
//   +21  type code, 16-bit: the row of the key-type table
//   +23  length, 16-bit: LENGTH's leading decimal digits (none: 0)
//
// Applied on a file's first call (VSAMX), over the fields of the first
// segment in order with a running offset from 0: each field's physical
// offset (descriptor word 52) becomes the running offset; a group field
// (byte 69 bit 0x01) starts a group of as many bytes as its ACTUAL length,
// and the fields that cover them are marked members (0x10); a field a key
// line names (ignoring case) takes the type's fixed length, else the
// line's LENGTH, as its ACTUAL length (word 64), and the type's class as
// its ACTUAL type (word 62; a FLOAT of 8 bytes is a double); every field
// but a group adds its ACTUAL length to the running offset; each group
// gets the sum of its own members; the segment's record length (entry word
// 8) becomes the running offset.  The internal lengths (word 46) stay:
// the conversion lists bridge the two forms.
//
// A line that the reader cannot take whole is a bad line (503) and ends
// the read, the entries before it kept: a key line without its three
// values, a file line without FILE=, a name over 20 characters, a FILE
// value over 63, a 257th key line, a TYPE word that names no row, a
// LENGTH over 32767.  Nothing is ever cut to fit.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::xfile {

namespace acxkey {
inline constexpr uint32_t kBytes = 25;
inline constexpr uint32_t NAME = 0;
inline constexpr uint32_t kNameChars = 20;  // and its zero byte
inline constexpr At<int16_t> TYPE{21};
inline constexpr At<int16_t> LENGTH{23};
}  // namespace acxkey

// Room the adapter's set-up gives the reader.
inline constexpr int32_t kMaxKeys = 256;
inline constexpr uint32_t kFileValueBytes = 64;  // 63 characters and a zero byte

// The reader's results.
inline constexpr int32_t kAcxRead = 0;
inline constexpr int32_t kAcxNotFound = 502;
inline constexpr int32_t kAcxBadLine = 503;
inline constexpr int32_t kAcxNotOpened = 504;
// The adapter reports the reader's status s as its error s - 406 (96, 97,
// 98).
inline constexpr int32_t kAcxErrorShift = 406;

// One row of the key-type table: the TYPE word, the length the type fixes
// (-1: the key line's LENGTH) and the ACTUAL type code the field takes
// (-1: its own is kept).  Rows 12 and 13 are empty.
struct KeyType {
  const char* word;
  int16_t fixed_length;
  int16_t type_class;
};
inline constexpr int32_t kKeyTypes = 16;

// Type classes of the comparison.
inline constexpr int32_t kClassInteger = 1;  // signed, little-endian, 1, 2, 4 or 8 bytes
inline constexpr int32_t kClassSingle = 2;   // 4-byte float
inline constexpr int32_t kClassDouble = 3;   // 8-byte float
inline constexpr int32_t kClassAlpha = 6;

}  // namespace qn::xfile

// Reads the access file of the 8-character blank-padded name into keys
// (room for 256 entries), counting them in *count, and the FILE value into
// file_value (64 bytes).  0, 502, 503 or 504.
QN_EXPORT int32_t _READ_ACX_FILE(uint8_t* keys, int32_t* count, const uint8_t* name8, char* file_value);

// Compares two key values of `length` bytes by type class: negative, 0 or
// positive as left is below, equal to or above right.  Class 1 compares
// signed little-endian integers of 1, 2, 4 or 8 bytes, class 2 4-byte and
// class 3 8-byte floats; any other class or length compares the bytes.
// Class -1 tells QNSTUB's _UNIMPCOMP first.  Nothing past `length` bytes
// is read.
QN_EXPORT int16_t _QRNKEYCMP(const uint8_t* left, const uint8_t* right, int32_t length, int32_t type_class);
