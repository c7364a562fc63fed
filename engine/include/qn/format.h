// The FORMAT compiler and interpreter: output lines described by FORMAT
// texts such as "(22H0 TRANSACTIONS: TOTAL=,I6,11H  ACCEPTED=,I6)".
//
// FC1 compiles a FORMAT text into a program of elements; FC2 runs a
// program over a list of values and fills an output line; FCV, FCD and
// FCDH compile and run in one call (FCD writes the line to the terminal,
// FCDH to the hot screen).
//
// Program layout (little-endian): bytes 0-3 the program's length in bytes,
// elements from byte 4.  An element's first byte is its op byte (bits 7-5
// the class, bits 4-0 the opcode):
//   group open  2 bytes  3, repeat count (0: none written)
//   group close 1 byte   1
//   new line    1 byte   2
//   X, Q        2 bytes  op, count or column
//   A Z U NUL   3 bytes  op, repeat, width - 1
//   literal     3 + n    op, repeat, n - 1, the n characters
//   edited      8 bytes  op, repeat, output width - 1, decimals (date
//                        descriptors: separator), edit flags, date code or
//                        component total, offset of the element's 26-byte
//                        edit mask in the program (16-bit)
// An edited element's mask follows it (26 bytes, first byte 0) unless the
// same 26 bytes already stand earlier in the program.  A program whose
// compilation failed has the length 4 (no elements); one stopped by a
// character outside the grammar holds the elements compiled before it.
//
// Value lists: a count n >= 0 and the values one after another from the
// base, each taking its size rounded up to 4 bytes (I and F 4, D and P 8,
// A Z U their width, dates 4); or n < 0 and -n integer addresses of the
// values at the base (0 or an address with 0x2000 in its high word is
// passed over; with 0x1000 a missing value shows ".").  A value equal to
// its type's missing-value pattern (TRACE; a pattern of zeros marks
// nothing) is shown as blanks, with the missing-data text when the kind
// word is non-zero.
//
// Output bound: the output length argument is the room of the output area
// on entry (a value of 0 or less: the rest of the area's segment when it
// lies in emulated memory, else kDefaultRoom bytes) and the length
// produced on return; nothing is ever written past the room.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// Compiles the FORMAT text into the program buffer, which must hold
// qn::fmt::kProgramBytes bytes (less when it lies in emulated memory and
// its segment ends sooner).  Mode 0: plain FORMAT (only S and L edit
// options, bare-digit dates); any other mode: all edit options.  A text
// in native memory is a C string and ends at its first NUL; one in
// emulated memory may hold NUL elements up to the end of its segment.
QN_EXPORT void FC1(const uint8_t* text, uint8_t* program, const int16_t* mode);

// Runs the program.  A kind word of 2 (currency at the field's left edge)
// becomes 1 on return; kind 10 selects the second form of date split;
// a non-zero kind shows the missing-data text in missing values.
QN_EXPORT void FC2(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                   const uint8_t* program, int16_t* kind);

// FC2 with line records: each piece of output (a literal or a value field)
// is described by a 10-byte record in the array named by the far pointer:
// far pointer of the piece, 16-bit length, the element's op byte, the
// record flags (bit 0 the first piece of a line, bit 1 a piece after "/",
// bit 2 the last piece of the run), the opcode and the edit flags.
// records_room: records the array holds on entry (0 or less: to the end
// of its segment); records_written: the records written.  Record kinds 3
// to 8 start the output with one blank.
QN_EXPORT void _DOFC2(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                      const uint8_t* program, int16_t* kind, const int16_t* record_kind,
                      const uint32_t* records, const int16_t* records_room,
                      int16_t* records_written);

// One-shot forms: compile into a program buffer of their own and run with
// the mode as the kind word.  FCD then writes the line to the terminal,
// FCDH to the hot screen.
QN_EXPORT void FCV(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                   const uint8_t* text, int16_t* mode);
QN_EXPORT void FCD(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                   const uint8_t* text, int16_t* mode);
QN_EXPORT void FCDH(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                    const uint8_t* text, int16_t* mode);

// The integer address of the far pointer held at the place, and back.
QN_EXPORT uint32_t ABSADD(const uint32_t* far_pointer);
QN_EXPORT uint32_t NATADD(const uint32_t* integer_address);

namespace qn::fmt {

inline constexpr size_t kProgramBytes = 4800;
inline constexpr size_t kDefaultRoom = 256;
inline constexpr int kMaxGroups = 20;
// The longest FORMAT text FC1 reads (up to the closing parenthesis).
inline constexpr size_t kMaxText = 4096;

// Compiles text_length bytes of FORMAT text into at most room bytes of
// program; returns the program length (4 when the compilation failed).
QN_API uint32_t compile(const uint8_t* text, size_t text_length, uint8_t* program, size_t room,
                        int mode);

// A line record (10 bytes), one for each piece of output a run writes.
namespace linerec {
inline constexpr uint32_t kBytes = 10;
inline constexpr At<uint32_t> PIECE{0};    // far pointer to the piece in the output
inline constexpr At<int16_t> LENGTH{4};    // its length
inline constexpr At<uint8_t> OP{6};        // the program operation that wrote it
inline constexpr At<uint8_t> PLACE{7};     // 1 first piece, 3 after a new line, 4 last before a new line
inline constexpr At<uint8_t> OPCODE{8};
inline constexpr At<uint8_t> FLAGS{9};
inline constexpr uint8_t kPlaceFirst = 1;
inline constexpr uint8_t kPlaceAfterNewLine = 3;
inline constexpr uint8_t kPlaceBeforeNewLine = 4;
}  // namespace linerec

struct LineRecords {
  int kind = 0;                 // record kind (0: none)
  uint8_t* records = nullptr;   // native address of the first record
  uint32_t records_far = 0;     // and its far pointer
  int room = 0;                 // records it holds
  int written = 0;              // records written
};

// Runs a program of at most program_room bytes; returns the output length
// (never more than room).
QN_API size_t run(const uint8_t* program, size_t program_room, int count, const void* values,
                  uint8_t* output, size_t room, int16_t* kind, LineRecords* records = nullptr);

}  // namespace qn::fmt
