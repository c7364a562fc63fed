// Value conversion and move lists for interface modules.
//
// A value format (6 bytes): type code (0, 16-bit), scale (2, signed 8-bit:
// value = stored number x 10^scale; with the date flag the engine's
// date-format code), length (3, 16-bit), flags (5, bit 0 the date flag).
//
// A move list is a storage chain of DGETSP blocks (qn/adapt/utility.h),
// newest first; after the chain's own header each cell holds:
//
//   | format A 6 | format B 6 | offset A 16 | offset B 16 |
//   | missing A (far) | missing B (far) | conversion kind 32 |
//
// Cells are numbered in the order they were made (the newest is cell
// count); bit n of a selection mask (from 1 at the high bit of byte 0)
// selects cell n.  Conversion kind: 0 plain copy, 1 both type codes low
// (1-7) or both high, 2 A low and B high, 3 A high and B low.
//
// C calling order; records, formats and masks are native pointers, the
// missing-value patterns far pointers.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::vc {

inline constexpr uint32_t kFormatBytes = 6;
inline constexpr At<int16_t> TYPE{0};
inline constexpr At<int8_t> SCALE{2};
inline constexpr At<int16_t> LENGTH{3};
inline constexpr At<uint8_t> FLAGS{5};
inline constexpr uint8_t kDateFlag = 1;

inline constexpr uint32_t kCellBytes = 28;
inline constexpr uint32_t CELL_FORMAT_A = 0;
inline constexpr uint32_t CELL_FORMAT_B = 6;
inline constexpr At<uint16_t> CELL_OFFSET_A{12};
inline constexpr At<uint16_t> CELL_OFFSET_B{14};
inline constexpr At<uint32_t> CELL_MISSING_A{16};
inline constexpr At<uint32_t> CELL_MISSING_B{20};
inline constexpr At<int32_t> CELL_KIND{24};

}  // namespace qn::adapt::vc

QN_EXPORT int32_t _VCVT(const uint8_t* source_format, const uint8_t* source, const uint8_t* target_format,
                        uint8_t* target, int32_t* status);
QN_EXPORT void _DATE_INT(int32_t target_type, int32_t target_length, int32_t source_type, int32_t date_code,
                         const uint8_t* source, uint8_t* target);
QN_EXPORT void _DATE_EXT(int32_t source_type, int32_t source_length, int32_t target_type, int32_t date_code,
                         const uint8_t* source, uint8_t* target);
QN_EXPORT void _DCQTD(double* value, const uint8_t* integer8);
QN_EXPORT void _DCDTQ(uint8_t* integer8, const double* value, int32_t* status);
QN_EXPORT void _DEXP10(double* value, const int32_t* exponent, int32_t* status);
QN_EXPORT int32_t _CVMVCEL(uint32_t* chain, const uint8_t* format_a, int32_t offset_a, uint32_t missing_a,
                           const uint8_t* format_b, int32_t offset_b, uint32_t missing_b, int32_t* status);
QN_EXPORT void _VMVCH(const uint32_t* chain, const uint8_t* a, uint8_t* b, int16_t count, const uint8_t* mask,
                      int32_t* status);
QN_EXPORT int16_t _VCLCH(const uint32_t* chain, const uint8_t* a, const uint8_t* b, int16_t count,
                         const uint8_t* mask, int32_t* status);
QN_EXPORT void _VMISVTOB(const uint32_t* chain, const uint8_t* a, int16_t count, const uint8_t* mask,
                         uint8_t* result, int32_t* status);
QN_EXPORT void _VMISBTOV(const uint32_t* chain, uint8_t* b, int16_t count, const uint8_t* mask, int32_t* status);
QN_EXPORT int32_t _VMATCH(int32_t length1, int32_t length2, const uint8_t* a1, const uint8_t* a2, const uint8_t* b1,
                          const uint8_t* b2, int32_t* status);
