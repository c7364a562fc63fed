// Byte and bit primitives of the command engine: moves, compares, fills,
// scans, table look-ups, bit maps and run-length packing over
// fixed-length, blank-padded engine words, plus the cursor queries, the
// directory length of a path, the exponent-form writer and the address
// step of the position forms.
//
// Every argument is passed by reference (a native pointer); lengths,
// positions, offsets, strides and counts are 16-bit words.  Positions are
// 1-based and address base + position - 1; positions and offsets are
// taken as unsigned words, so that a position beyond 32767 still reaches
// the upper half of a 64 KB segment.  A length below 1 touches nothing.
// Results are 32-bit.
//
// Integer-address arguments (the XA, XB and AA forms, CLCXA, IVAL) point
// to a 32-bit integer address, resolved through QNCORE's selector table;
// a range outside its segment raises qn::MemFault.
//
// The value twins with a leading underscore take the same arguments in
// the same order, with every length, position, offset, stride, count and
// character by value; areas, integer addresses and stored pointers stay
// by reference.
//
// Moves copy forward byte by byte in effect: a destination that starts
// inside its source repeats the leading bytes (the classic way to
// propagate a character through an area).
#pragma once
#include <cstdint>

#include "qn/api.h"

// ---- Moves ----------------------------------------------------------------

// Copy 1, 2, 3, 4, 6, 8 or 12 bytes.  MVC1 returns the byte (0-255), MVC2
// the 16-bit word sign-extended, MVC4 the 32-bit value.
QN_EXPORT int32_t MVC1(const uint8_t* source, uint8_t* destination);
QN_EXPORT int32_t MVC2(const uint8_t* source, uint8_t* destination);
QN_EXPORT void MVC3(const uint8_t* source, uint8_t* destination);
QN_EXPORT int32_t MVC4(const uint8_t* source, uint8_t* destination);
QN_EXPORT void MVC6(const uint8_t* source, uint8_t* destination);
QN_EXPORT void MVC8(const uint8_t* source, uint8_t* destination);
QN_EXPORT void MVC12(const uint8_t* source, uint8_t* destination);

QN_EXPORT void MVCX(const int16_t* length, const uint8_t* source, uint8_t* destination);
// Copies to the place named by the far pointer stored at stored_pointer.
QN_EXPORT void MVCVN(const int16_t* length, const uint8_t* source, const uint32_t* stored_pointer);
QN_EXPORT void MVCXA(const int16_t* length, const uint32_t* source_iaddr, uint8_t* destination);
QN_EXPORT void MVCXB(const int16_t* length, const uint8_t* source, const uint32_t* destination_iaddr);
QN_EXPORT void MVCAA(const int16_t* length, const uint32_t* source_iaddr,
                     const uint32_t* destination_iaddr);
// Copies from source + source_offset to destination + destination_offset
// (offsets from 0).
QN_EXPORT void MVC(const int16_t* length, const uint8_t* source, const int16_t* source_offset,
                   uint8_t* destination, const int16_t* destination_offset);
// Copies min(lengths) bytes; a longer destination is filled with blanks
// (MVCL) or zero bytes (MVCLZ).
QN_EXPORT void MVCL(const int16_t* source_length, const uint8_t* source,
                    const int16_t* destination_length, uint8_t* destination);
QN_EXPORT void MVCLZ(const int16_t* source_length, const uint8_t* source,
                     const int16_t* destination_length, uint8_t* destination);
QN_EXPORT void PMVC(const int16_t* length, const uint8_t* source, const int16_t* source_offset,
                    const int16_t* source_position, uint8_t* destination,
                    const int16_t* destination_offset, const int16_t* destination_position);
QN_EXPORT void PMVCX(const int16_t* length, const uint8_t* source, const int16_t* source_position,
                     uint8_t* destination, const int16_t* destination_position);
QN_EXPORT void PMVCXA(const int16_t* length, const uint32_t* source_iaddr, uint8_t* destination,
                      const int16_t* destination_position);
QN_EXPORT void PMVCL(const int16_t* source_length, const uint8_t* source,
                     const int16_t* source_position, const int16_t* destination_length,
                     uint8_t* destination, const int16_t* destination_position);

// ---- Compares (unsigned bytes; 0 equal, -1 a lower, +1 a higher) ----------

QN_EXPORT int32_t CLC1(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC2(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC3(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC4(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC6(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC8(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC12(const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLC(const int16_t* length, const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t CLCXA(const int16_t* length, const uint32_t* a_iaddr, const uint8_t* b);
// Compares length_a bytes of a with b blank-padded to length_a.
QN_EXPORT int32_t CLCL(const int16_t* length_a, const uint8_t* a, const int16_t* length_b,
                       const uint8_t* b);
QN_EXPORT int32_t PCLC(const int16_t* length, const uint8_t* a, const int16_t* position_a,
                       const uint8_t* b, const int16_t* position_b);
QN_EXPORT int32_t PCLCL(const int16_t* length_a, const uint8_t* a, const int16_t* position_a,
                        const int16_t* length_b, const uint8_t* b, const int16_t* position_b);

// ---- Fills ------------------------------------------------------------------

QN_EXPORT void FILL(const int16_t* length, uint8_t* destination, const uint8_t* character);
QN_EXPORT void BFILL(const int16_t* length, uint8_t* destination);
QN_EXPORT void ZFILL(const int16_t* length, uint8_t* destination);
QN_EXPORT void PFILL(const int16_t* length, uint8_t* destination, const int16_t* position,
                     const uint8_t* character);
// Zeroes field descriptor n (from 1) of RECDES; a descriptor outside the
// block's current size raises qn::MemFault.
QN_EXPORT void RFILL(const int16_t* descriptor);

// ---- Scans: 1-based position, 0 when none ----------------------------------

// First position (from 1) of a byte equal to the character, 0 when none.
QN_EXPORT int32_t SCNEQ(const int16_t* length, const uint8_t* text, const uint8_t* character);
// First byte different from the character.
QN_EXPORT int32_t SCNNE(const int16_t* length, const uint8_t* text, const uint8_t* character);
// Last byte equal to / different from the character.
QN_EXPORT int32_t SCNEQB(const int16_t* length, const uint8_t* text, const uint8_t* character);
QN_EXPORT int32_t SCNNEB(const int16_t* length, const uint8_t* text, const uint8_t* character);
// First / last blank.
QN_EXPORT int32_t SCNFB(const int16_t* length, const uint8_t* text);
QN_EXPORT int32_t SCNLB(const int16_t* length, const uint8_t* text);
// First non-blank (also BLCLC) / last non-blank (the length without
// trailing blanks).
QN_EXPORT int32_t SCNFNB(const int16_t* length, const uint8_t* text);
QN_EXPORT int32_t BLCLC(const int16_t* length, const uint8_t* text);
QN_EXPORT int32_t SCNLNB(const int16_t* length, const uint8_t* text);

// ---- Table look-ups ---------------------------------------------------------
//
// count entries of |stride| bytes from table; a negative stride searches
// from the last entry back to the first.  Results number the entries from
// 1 from the start of the table, 0 when none matches.

// First entry whose first key_length bytes equal the key; a negative key
// length finds the first entry whose first -key_length bytes differ.
QN_EXPORT int32_t LKP(const uint8_t* table, const int16_t* stride, const int16_t* key_length,
                      const int16_t* count, const uint8_t* key);
// As LKP; an entry also satisfies the test through its alias, the bytes
// from 12 bytes into it.
QN_EXPORT int32_t LKPA(const uint8_t* table, const int16_t* stride, const int16_t* key_length,
                       const int16_t* count, const uint8_t* key);
// Exact match or unique abbreviation of a width-byte name field: the
// number of an entry whose name is the key blank-padded; else of the one
// entry whose name begins with the key; -1 when several do; 0 when none.
QN_EXPORT int32_t LKPX(const uint8_t* table, const int16_t* stride, const int16_t* width,
                       const int16_t* count, const uint8_t* key, const int16_t* key_length);
// As LKPX; an entry whose name does not match is tried by its alias field.
QN_EXPORT int32_t LKPXA(const uint8_t* table, const int16_t* stride, const int16_t* width,
                        const int16_t* count, const uint8_t* key, const int16_t* key_length);
// Position forms: the plain form on table + table_position - 1 and
// key + key_position - 1.
QN_EXPORT int32_t PLKP(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                       const int16_t* key_length, const int16_t* count, const uint8_t* key,
                       const int16_t* key_position);
QN_EXPORT int32_t PLKPA(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                        const int16_t* key_length, const int16_t* count, const uint8_t* key,
                        const int16_t* key_position);
QN_EXPORT int32_t PLKPX(const uint8_t* table, const int16_t* table_position, const int16_t* stride,
                        const int16_t* width, const int16_t* count, const uint8_t* key,
                        const int16_t* key_position, const int16_t* key_length);
QN_EXPORT int32_t PLKPXA(const uint8_t* table, const int16_t* table_position,
                         const int16_t* stride, const int16_t* width, const int16_t* count,
                         const uint8_t* key, const int16_t* key_position,
                         const int16_t* key_length);

// ---- Bit maps (bit 1 is 0x80 of byte 0; a bit number below 1 does nothing)

QN_EXPORT int32_t TESBIT(const int16_t* bit, const uint8_t* map);
QN_EXPORT int32_t TESBT2(const int16_t* bit, const uint8_t* map);
QN_EXPORT void ONEBIT(const int16_t* bit, uint8_t* map);
QN_EXPORT void OFFBIT(const int16_t* bit, uint8_t* map);

// ---- Other primitives -------------------------------------------------------

// The count bytes (2, 3 or 4; any other count reads 1) at the integer
// address, little-endian, zero-extended.
QN_EXPORT int32_t IVAL(const int16_t* count, const uint32_t* iaddr);

// Run-length packing.  On entry *output_length holds the room the output
// area has; on return it holds the bytes written.  Return code 0 success,
// 1 malformed input (unpacking), 2 the output would not fit (nothing is
// written past the room given).  Packing writes whole groups only, so
// what it wrote before running out of room is the packed form of a
// prefix of the input.  Packing needs at most 2 x input + 3 bytes (a short
// final run takes more than twice its length: "$$" packs to 7 bytes).
QN_EXPORT void SQUEEZE(const uint8_t* input, const int32_t* input_length, uint8_t* output,
                       int32_t* output_length, int32_t* return_code);
QN_EXPORT void UNSQUEEZE(const uint8_t* input, const int32_t* input_length, uint8_t* output,
                         int32_t* output_length, int32_t* return_code);

// Length of the directory part of a path (up to and including the last
// ':' or '\' before the first NUL or blank).
QN_EXPORT int32_t PATHLN(const char* path);

// Cursor row / column from the screen module (QNSCREEN's SCREEN service,
// function 0x18), stored as a 16-bit value; 0 when the screen module is
// not present.  CURTOP puts the cursor on the top line (function 0x16
// with 1 and 0).
//
// SCREEN is bound by name from QNSCREEN and called with every argument by
// reference: SCREEN(const int16_t* function, ...); for 0x18 the further
// arguments are the row byte and the column byte it fills (uint8_t*), for
// 0x16 two words (const int16_t*).
QN_EXPORT void CURLIN(int16_t* row);
QN_EXPORT void CURCOL(int16_t* column);
QN_EXPORT void CURTOP();

// Exponent form: writes the value right-aligned into the width-byte field
// as sign, "0", the point character, decimals digits, "E", the exponent
// sign and exponent_digits digits.  A field too narrow, an exponent that
// does not fit its digits, or a value that is not finite gives width
// asterisks.
QN_EXPORT void EXPFORM(const uint8_t* point, const int16_t* exponent_digits,
                       const uint8_t* decimals, const int16_t* width, uint8_t* field,
                       const double* value);

// The address step of the position forms: base + position - 1.  EFFADD4
// takes a 32-bit position into a huge area (whose units are contiguous).
QN_EXPORT uint8_t* EFFADD(uint8_t* base, const int16_t* position);
QN_EXPORT uint8_t* EFFADD4(uint8_t* base, const int32_t* position);

// ---- Value twins ------------------------------------------------------------

QN_EXPORT int32_t _CLCL(int16_t length_a, const uint8_t* a, int16_t length_b, const uint8_t* b);
QN_EXPORT void _MVCL(int16_t source_length, const uint8_t* source, int16_t destination_length,
                     uint8_t* destination);
QN_EXPORT void _MVCX(int16_t length, const uint8_t* source, uint8_t* destination);
QN_EXPORT void _MVCVN(int16_t length, const uint8_t* source, const uint32_t* stored_pointer);
QN_EXPORT void _MVCXA(int16_t length, const uint32_t* source_iaddr, uint8_t* destination);
QN_EXPORT void _MVCAA(int16_t length, const uint32_t* source_iaddr,
                      const uint32_t* destination_iaddr);
QN_EXPORT void _MVCXB(int16_t length, const uint8_t* source, const uint32_t* destination_iaddr);
QN_EXPORT void _MVC(int16_t length, const uint8_t* source, int16_t source_offset,
                    uint8_t* destination, int16_t destination_offset);
QN_EXPORT int32_t _CLC(int16_t length, const uint8_t* a, const uint8_t* b);
QN_EXPORT int32_t _CLCXA(int16_t length, const uint32_t* a_iaddr, const uint8_t* b);
QN_EXPORT void _FILL(int16_t length, uint8_t* destination, uint8_t character);
QN_EXPORT void _BFILL(int16_t length, uint8_t* destination);
QN_EXPORT void _ZFILL(int16_t length, uint8_t* destination);
QN_EXPORT void _PFILL(int16_t length, uint8_t* destination, int16_t position, uint8_t character);
QN_EXPORT void _PMVC(int16_t length, const uint8_t* source, int16_t source_offset,
                     int16_t source_position, uint8_t* destination, int16_t destination_offset,
                     int16_t destination_position);
QN_EXPORT void _PMVCL(int16_t source_length, const uint8_t* source, int16_t source_position,
                      int16_t destination_length, uint8_t* destination,
                      int16_t destination_position);
QN_EXPORT void _PMVCX(int16_t length, const uint8_t* source, int16_t source_position,
                      uint8_t* destination, int16_t destination_position);
QN_EXPORT void _PMVCXA(int16_t length, const uint32_t* source_iaddr, uint8_t* destination,
                       int16_t destination_position);
QN_EXPORT int32_t _PCLC(int16_t length, const uint8_t* a, int16_t position_a, const uint8_t* b,
                        int16_t position_b);
QN_EXPORT int32_t _PCLCL(int16_t length_a, const uint8_t* a, int16_t position_a, int16_t length_b,
                         const uint8_t* b, int16_t position_b);
QN_EXPORT int32_t _LKP(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count,
                       const uint8_t* key);
QN_EXPORT int32_t _LKPA(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count,
                        const uint8_t* key);
QN_EXPORT int32_t _LKPX(const uint8_t* table, int16_t stride, int16_t width, int16_t count,
                        const uint8_t* key, int16_t key_length);
QN_EXPORT int32_t _LKPXA(const uint8_t* table, int16_t stride, int16_t width, int16_t count,
                         const uint8_t* key, int16_t key_length);
QN_EXPORT int32_t _PLKP(const uint8_t* table, int16_t table_position, int16_t stride,
                        int16_t key_length, int16_t count, const uint8_t* key,
                        int16_t key_position);
QN_EXPORT int32_t _PLKPA(const uint8_t* table, int16_t table_position, int16_t stride,
                         int16_t key_length, int16_t count, const uint8_t* key,
                         int16_t key_position);
QN_EXPORT int32_t _PLKPX(const uint8_t* table, int16_t table_position, int16_t stride,
                         int16_t width, int16_t count, const uint8_t* key, int16_t key_position,
                         int16_t key_length);
QN_EXPORT int32_t _PLKPXA(const uint8_t* table, int16_t table_position, int16_t stride,
                          int16_t width, int16_t count, const uint8_t* key, int16_t key_position,
                          int16_t key_length);
QN_EXPORT int32_t _SCNEQ(int16_t length, const uint8_t* text, uint8_t character);
QN_EXPORT int32_t _SCNEQB(int16_t length, const uint8_t* text, uint8_t character);
QN_EXPORT int32_t _SCNNE(int16_t length, const uint8_t* text, uint8_t character);
QN_EXPORT int32_t _SCNNEB(int16_t length, const uint8_t* text, uint8_t character);
QN_EXPORT int32_t _SCNFB(int16_t length, const uint8_t* text);
QN_EXPORT int32_t _SCNLB(int16_t length, const uint8_t* text);
QN_EXPORT int32_t _SCNFNB(int16_t length, const uint8_t* text);
QN_EXPORT int32_t _SCNLNB(int16_t length, const uint8_t* text);
