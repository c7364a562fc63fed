// The trace streams 0 to 5, bound to the ddnames FSTRACE and FSTRACE1 to
// FSTRACE5 of the engine's file layer (FILEDEF FSTRACEn ...).  A trace
// text becomes records of 79 characters written through PUTREC: a blank,
// then up to 78 characters of the text, blank-padded:
//   | ' ' | text[0..77] | blanks ... |   (79 bytes)
// A newline ends a record; a longer line runs on in the next record; a
// newline at the very end adds none.  C calling order.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::adapt {
inline constexpr int32_t kTraceStreams = 6;
inline constexpr int16_t kTraceRecord = 79;
inline constexpr int32_t kTraceArea = 1024;
}  // namespace qn::adapt

// Opens stream n for writing: 1 when its ddname is defined, else 0.
QN_EXPORT int32_t _NTTROP(int32_t stream);
// Closes nothing: a stream stays open until the engine closes its files.
QN_EXPORT void _NTTRCL();
// Write one formatted text to their stream; the formatted length (0 or
// less: nothing written).
QN_EXPORT int32_t _PRINTF0(const char* format, ...) __attribute__((format(printf, 1, 2)));
QN_EXPORT int32_t _PRINTF1(const char* format, ...) __attribute__((format(printf, 1, 2)));
QN_EXPORT int32_t _PRINTF2(const char* format, ...) __attribute__((format(printf, 1, 2)));
QN_EXPORT int32_t _PRINTF3(const char* format, ...) __attribute__((format(printf, 1, 2)));
QN_EXPORT int32_t _PRINTF4(const char* format, ...) __attribute__((format(printf, 1, 2)));
QN_EXPORT int32_t _PRINTF5(const char* format, ...) __attribute__((format(printf, 1, 2)));
