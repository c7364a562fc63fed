// Bit sets, long copies and pointer arithmetic: primitives the data
// maintenance and adapter libraries use beside the byte primitives.
//
// A bit set is n consecutive 4-byte units (2n 16-bit words), combined word
// by word.  A count of 0 or less, or one whose doubling does not fit 16
// bits, does nothing and leaves the flag as it was; otherwise the flag
// becomes 1 when any resulting word is non-zero, else 0.
//
// Long copies take 32-bit lengths and copy forward; where an end lies in a
// huge block they step from one 64 KB unit to the next, selector by
// selector, and an end that runs past its block is a memory fault.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

QN_EXPORT void ANDD(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag);
QN_EXPORT void ORR(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag);
QN_EXPORT void XORR(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag);
// target := (NOT target) AND source
QN_EXPORT void BNOTA(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag);
QN_EXPORT void NOTT(const int16_t* count, uint8_t* target);

QN_EXPORT void MVCXLG(const int32_t* length, const uint8_t* source, uint8_t* destination);
// As MVCXLG with the source, the destination, given as an integer address.
QN_EXPORT void MVCXAL(const int32_t* length, const uint32_t* source, uint8_t* destination);
QN_EXPORT void MVCXBL(const int32_t* length, const uint8_t* source, const uint32_t* destination);

// Copies through far pointers stored at the referenced places.
QN_EXPORT void MVCNA(const int16_t* length, const uint32_t* source_pointer, uint8_t* destination);
QN_EXPORT void MVCNB(const int16_t* length, const uint8_t* source, const uint32_t* destination_pointer);
QN_EXPORT void MVCN(const int16_t* length, const uint32_t* source_pointer,
                    const uint32_t* destination_pointer);
// min(lengths) bytes from the place the stored pointer names; a longer
// destination is filled up with blanks.
QN_EXPORT void MVCNAL(const int16_t* source_length, const uint32_t* source_pointer,
                      const int16_t* destination_length, uint8_t* destination);

// Far pointer to byte n of the base (base + n - 1); 0 when the base does
// not lie in emulated memory.
QN_EXPORT uint32_t PNADDR(const uint8_t* base, const int16_t* n);
// Low word: the pointer's offset + n; high word: the offset divided by 16.
QN_EXPORT uint32_t PIADDR(const uint32_t* far_pointer, const int16_t* n);
