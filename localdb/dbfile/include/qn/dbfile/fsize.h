// Field formats of the local database engine: its own format reader (the
// FSIZE that the local engine exports) and the field definer that builds a
// 72-byte field descriptor from a name and a format.
//
// The command engine reads formats with a routine of its own (it accepts
// longer integers, floats and a storage mode); the master reader takes the
// routine of its side as a parameter (FormatRoutine), and this one is the
// local engine's.
//
// Type codes: 1 integer (I, and a date held as a day number), 2 single (F),
// 3 double (D, P, E), 5 zoned (Z), 6 alphanumeric (A), 7 hexadecimal (U,
// whose format length is twice the number written).  Longest lengths: I 10,
// F 9, D 19, P 19, Z 16, A 256, U 256, E 25.
//
// The decimals argument is also a request: -1 on entry asks for the date
// code of a date format with its kind in the high byte (0x80 a date held
// as a day number, 0x40 a date edited into an I, P or A field, whose code
// is then the table value + 31); any other entry value gives 0 for a date
// format.  A refused format gives 0 in all five outputs.
#pragma once
#include <cstdint>

namespace qn::dbfile {

// The signature of a side's format routine: format text (8 characters),
// out type code, stored length, display length, format length, in/out
// decimals.
using FormatRoutine = void (*)(const uint8_t* format, int16_t* type, int16_t* stored, int16_t* display,
                               int16_t* length, int16_t* decimals);

// The local engine's format reader.
void local_fsize(const uint8_t* format, int16_t* type, int16_t* stored, int16_t* display, int16_t* length,
                 int16_t* decimals);

inline constexpr int16_t DATE_DAY_NUMBER = int16_t(0x8000);
inline constexpr int16_t DATE_EDITED = 0x4000;

// Positions inside a 72-byte field descriptor (16-bit words unless said).
inline constexpr uint32_t FD_NAME = 0;           // 12 characters
inline constexpr uint32_t FD_ALIAS = 12;         // 12 characters
inline constexpr uint32_t FD_FORMAT = 24;        // 8 characters
inline constexpr uint32_t FD_ACCEPT_LIST = 32;   // ACCEPT list number (0: none)
inline constexpr uint32_t FD_SEGMENT = 40;
inline constexpr uint32_t FD_TYPE = 42;
inline constexpr uint32_t FD_DECIMALS = 44;      // decimals, or date code with its kind
inline constexpr uint32_t FD_STORED = 46;
inline constexpr uint32_t FD_WORDS = 48;
inline constexpr uint32_t FD_DISPLAY = 50;
inline constexpr uint32_t FD_SOURCE_OFFSET = 52;
inline constexpr uint32_t FD_OFFSET = 58;        // value offset in the record image
inline constexpr uint32_t FD_WORD_62 = 62;       // 6
inline constexpr uint32_t FD_LENGTH = 64;        // format length
inline constexpr uint32_t FD_INDEX = 66;         // next indexed field of the segment (0: none)
inline constexpr uint32_t FD_FLAGS = 68;         // 8 bits
inline constexpr uint32_t FD_INDEX_LINK = 70;    // link-table entry of the index (set at open)
inline constexpr uint32_t FD_BYTES = 72;
// Flag bit: MISSING=ON.
inline constexpr uint8_t FD_FLAG_MISSING = 0x01;

// FLDADD: builds the descriptor of a field (its caller appends it to the
// descriptors and checks their count): name and alias blanked and set, the
// format read by `format_routine`, the value placed at `*offset` (rounded
// up to a multiple of 8 for types 2 and 3), and *offset moved past the
// value's 4-byte words.  False (descriptor untouched) when the format is
// not valid.
bool FLDADD(uint8_t* descriptor, const uint8_t* name12, const uint8_t* format8, int16_t segment, uint8_t flags,
            FormatRoutine format_routine, uint32_t* offset);

}  // namespace qn::dbfile

namespace qn::dbfile {

// The fields a look-up searches: the descriptors (72 bytes each, field 1
// first) and the counts of the RECDES header: all fields (byte 0), the
// description's own fields (byte 4) and the virtual ones (byte 12).
struct FieldTable {
  const uint8_t* descriptors;
  int32_t count;
  int32_t own;
  int32_t virtual_count;
};

// Look-up modes.
inline constexpr int32_t FIND_PLURAL = 3;     // a name ending in S is tried without it too
inline constexpr int32_t FIND_REAL = 15;      // a virtual field that overlays a real one answers the real one
inline constexpr int32_t FIND_INTERNAL = 10;  // internal fields are found too

// FLDFIND, the local engine's field look-up: the number of the field whose name or
// alias is `name` (at most 12 characters, blank-padded), 0 when none is.
// Virtual fields are searched first, from the last; `function_code` 8, 50
// or 54 counts every field after the own ones as virtual.  An internal
// field (format "U2" then "STHE") is found only in mode FIND_INTERNAL.
int32_t FLDFIND(const FieldTable& table, const uint8_t* name, int32_t length, int32_t mode, int32_t function_code);

}  // namespace qn::dbfile
