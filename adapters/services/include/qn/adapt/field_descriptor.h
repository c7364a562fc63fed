// The engine's 72-byte field descriptor as the adapters read it: field n
// at the descriptor array + 72 (n - 1).  The adapters see two formats of
// every field, the display format of the engine's internal record and
// the ACTUAL format of the data source's external record.
//
//   0  name (12)        24 format word ("TX" text)   42 display type
//   44 display decimals (low 6 bits)   45 attribute bits 0x40/0x80
//   46 display length   52 external offset   58 internal offset
//   60 ACTUAL decimals  62 ACTUAL type   64 ACTUAL length   68 attributes
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::adapt::fd {

inline constexpr uint32_t kBytes = 72;
inline constexpr uint32_t NAME = 0;
inline constexpr uint32_t NAME_BYTES = 12;
inline constexpr uint32_t FORMAT = 24;  // "TX" marks a text field
inline constexpr At<int16_t> DISPLAY_TYPE{42};
inline constexpr At<uint8_t> DISPLAY_DECIMALS{44};  // low 6 bits
inline constexpr At<int16_t> DISPLAY_DECIMALS_WORD{44};
inline constexpr At<uint8_t> ATTRIBUTE_BITS{45};    // 0x40, 0x80
inline constexpr At<int16_t> DISPLAY_LENGTH{46};
inline constexpr At<int16_t> EXTERNAL_OFFSET{52};
inline constexpr At<int16_t> INTERNAL_OFFSET{58};
inline constexpr At<int16_t> ACTUAL_DECIMALS{60};  // its low byte goes into conversion entries
inline constexpr At<int16_t> ACTUAL_TYPE{62};
inline constexpr At<int16_t> ACTUAL_LENGTH{64};
inline constexpr At<uint16_t> ATTRIBUTES{68};
inline constexpr At<uint8_t> ATTRIBUTES_LOW{68};
inline constexpr At<uint8_t> ATTRIBUTES_HIGH{69};

inline constexpr uint16_t kGroup = 0x100;    // a group field over the following fields
inline constexpr uint16_t kMember = 0x1000;  // a member of the group field before it
inline constexpr uint8_t kNumberEdit = 0x40 | 0x80;

// Type codes.
inline constexpr int kInteger = 1, kSingle = 2, kDouble = 3, kPacked = 4, kZoned = 5, kAlpha = 6;
inline constexpr int kEditedInteger = 11, kText = 12, kVaryingText = 13;

inline const uint8_t* field(const uint8_t* descriptors, int32_t n) { return descriptors + kBytes * (n - 1); }

}  // namespace qn::adapt::fd
