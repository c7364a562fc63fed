// Real arithmetic and number conversions of the command engine.
//
// Numeric fields are 32-bit integers, IEEE singles (F fields) and IEEE
// doubles (D and P fields).  The engine does its real arithmetic through
// these routines rather than the compiler's.  Each double routine takes
// one of two paths, chosen by the coprocessor switch (ENVIR byte 284):
//   - the coprocessor path: the operation under chop rounding (truncation
//     toward zero);
//   - the software path: operands are unpacked, the smaller one is
//     aligned by dropping the bits it shifts out, and the result is
//     rounded half away from zero on the last bit shifted out.
// The single routines are software only.  On both paths a result whose
// exponent field is 0 is zero (denormals are never produced and read as
// zero), and one that does not fit is the overflow pattern: every bit but
// the sign set, with the sign of the result.
//
// Exported routines take every argument by reference; two-operand
// arithmetic works in place on its first argument, conversions write their
// first argument from their second.  Reals are passed as the addresses of
// their 4 or 8 bytes and are accessed bytewise (they may lie unaligned in
// a laid-out area).
#pragma once
#include <cstdint>

#include "qn/api.h"

// Single precision, software.
QN_EXPORT void FSADD(float* x, const float* y);
QN_EXPORT void FSSUB(float* x, const float* y);
QN_EXPORT void FSMUL(float* x, const float* y);
QN_EXPORT void FSDIV(float* x, const float* y);
QN_EXPORT void FSNEG(float* x);
QN_EXPORT void FSINT(float* x);
QN_EXPORT int32_t FSCMP(const float* x, const float* y);

// Double precision.
QN_EXPORT void FDADD(double* x, const double* y);
QN_EXPORT void FDSUB(double* x, const double* y);
QN_EXPORT void FDMUL(double* x, const double* y);
QN_EXPORT void FDDIV(double* x, const double* y);
QN_EXPORT void FDSBR(double* x, const double* y);  // x := y - x
QN_EXPORT void FDDVR(double* x, const double* y);  // x := y / x
QN_EXPORT void FDNEG(double* x);
QN_EXPORT void FDABS(double* x);
QN_EXPORT void FDINT(double* x);
QN_EXPORT void FDMPW(double* x, const int16_t* n);  // x := x * 2**n
QN_EXPORT void FDMTN(double* x);                    // x := x * 10
QN_EXPORT int32_t FDCMP(const double* x, const double* y);
QN_EXPORT void FDLN(double* result, const double* x);
QN_EXPORT void FDEXP(double* result, const double* x);
QN_EXPORT void FDPOW(double* x, const double* y);

// Conversions: the first argument receives the converted second one.
QN_EXPORT void FCITD(double* d, const int16_t* i);
QN_EXPORT void FCLTD(double* d, const int32_t* i);
// Truncating; a magnitude whose integer part does not fit 32 bits gives
// 2147483647 with the value's sign.
QN_EXPORT void FCDTL(int32_t* i, const double* d);
// FCDTL, then a result beyond 16 bits gives 32767, or -32767 when negative.
QN_EXPORT void FCDTI(int16_t* i, const double* d);
QN_EXPORT void FCSTD(double* d, const float* s);
QN_EXPORT void FCDTS(float* s, const double* d);
QN_EXPORT void FCQTD(double* d, const int64_t* q);
QN_EXPORT void FLD80(double* d, const uint8_t* temp_real);  // 10 bytes
QN_EXPORT void FSTP80(uint8_t* temp_real, const double* d);

// IEEE to and from the older Microsoft binary real format; result 1.
QN_EXPORT int32_t _FIEEE2MSBIN(const float* in, float* out);
QN_EXPORT int32_t _FMSBIN2IEEE(const float* in, float* out);
QN_EXPORT int32_t _DIEEE2MSBIN(const double* in, double* out);
QN_EXPORT int32_t _DMSBIN2IEEE(const double* in, double* out);

// Decimal digit strings: 19 zero-filled ASCII digits, right-aligned, then
// the sign character "+" or "-" (20 bytes).
QN_EXPORT void CVD(const int32_t* value, uint8_t* digits);
QN_EXPORT void CVDL(const int64_t* value, uint8_t* digits);

// Edits the digit string into the pattern in place.  The pattern's first
// byte is the fill character; 0xA0 is a digit position, 0xA1 a digit
// position that starts significance, 0xA2 a field separator; any other
// byte is a message character.  At most 19 digits are taken (further
// digit positions read "0").
// Result: the mark in the low 16 bits -- the 1-based pattern position
// just before the first significant character, so that the edited text
// runs from position mark + 1 to the end of the pattern (the pattern
// length when significance never started) -- and 0x10000 set when any
// digit taken was non-zero.
QN_EXPORT int32_t EDMK(uint8_t* pattern, const uint8_t* digits, const int16_t* length);
inline constexpr int32_t kEdmkNonZero = 0x10000;

// Decimal text right-aligned in 15 characters padded with "0" (a negative
// value has its "-" in front of the zeros), then a NUL: 16 bytes.
QN_EXPORT void CONVI(const int32_t* value, char* buffer);
// Truncating conversion of the double into the integer (as FCDTL).
QN_EXPORT void CONVP(const double* value, int32_t* result);

// Upper-cases a to z in place.
QN_EXPORT void STRUP(const int16_t* length, uint8_t* text);
// 32-bit integer power.
QN_EXPORT int32_t __FHEXPL(const int32_t* base, const int32_t* exponent);
// Character comparison: -1 when a sorts below b, 0 when equal, +1 above.
// The rest of the longer text is compared with the byte 0x14 standing in
// for the shorter one.
QN_EXPORT int32_t __FCCCMP(const uint8_t* a, const int16_t* length_a, const uint8_t* b,
                           const int16_t* length_b);
QN_EXPORT int32_t __FCLCCMP(const uint8_t* a, const int32_t* length_a, const uint8_t* b,
                            const int32_t* length_b);

namespace qn::num {

inline constexpr uint64_t kOverflowD = 0x7FFFFFFFFFFFFFFFull;
inline constexpr uint32_t kOverflowS = 0x7FFFFFFFu;

// The coprocessor switch, ENVIR byte 284 (false when ENVIR is absent).
bool coprocessor();

// The double operations on bit patterns, on the path given.
QN_API uint64_t dadd(uint64_t x, uint64_t y, bool hw);
QN_API uint64_t dsub(uint64_t x, uint64_t y, bool hw);
QN_API uint64_t dmul(uint64_t x, uint64_t y, bool hw);
QN_API uint64_t ddiv(uint64_t x, uint64_t y, bool hw);
QN_API uint64_t dmtn(uint64_t x, bool hw);
uint64_t dmpw(uint64_t x, int n);
uint64_t dint(uint64_t x);
int dcmp(uint64_t x, uint64_t y);
QN_API uint64_t dln(uint64_t x, bool hw);
QN_API uint64_t dexp(uint64_t x, bool hw);
QN_API uint64_t dpow(uint64_t x, uint64_t y, bool hw);
QN_API int32_t dtol(uint64_t x);
uint64_t ltod(int64_t v);
uint64_t stod(uint32_t s);
QN_API uint32_t dtos(uint64_t d);

QN_API uint64_t bits(double d);
double real(uint64_t b);

// The 20-byte digit string of a 64-bit integer (all 19 digit positions).
void digits19(int64_t v, uint8_t* out);

// Right-aligned decimal writer: fills len bytes with blanks and writes the
// value's decimal digits right-aligned at the end (a negative value is
// written as 0).  Digits that do not fit are cut at the left.
QN_API void write_decimal_right(int len, int32_t value, uint8_t* out);

}  // namespace qn::num
