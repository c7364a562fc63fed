// Key-range lists: the ranges of one key field (or of the leading fields
// of a compound key) that a request's screening tests allow, each value
// in the key's stored (ACTUAL) format.  One zero-filled area of emulated
// memory (NTLT), with its entries and values in blocks of their own:
//
//   0  "NTLT    "   8 range count   12 key length   16 exact flag
//   20 -> working part (24)   24 "NTLT_M  "   32 -> entries
//   36 -> value area   40 key length   44 entry count   48 current entry
//
//   entry (12 bytes): value (far pointer), value length, code: 1 exact
//   value, 5 upper bound included, 6 upper bound excluded, 7 lower bound
//   included, 8 lower bound excluded (a lower bound and the upper bound
//   after it form one range)
//
// Entries are sorted by the key's class: alphanumeric keys byte by byte,
// integers, reals, packed and zoned values by their numbers.
//
// The caller's range record: low-key length (0, 32-bit; 0 = no lower
// bound), low key (4, far pointer to the caller's area), high-key length
// (8), high key (12, far pointer), flags (16, 16-bit): 0x0001 exact,
// 0x0010 lower bound, 0x0020 included, 0x0100 upper bound, 0x0200
// included.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::kr {

inline constexpr uint32_t kListBytes = 52;
inline constexpr char kEyecatcher[] = "NTLT    ";
inline constexpr char kWorkingEyecatcher[] = "NTLT_M  ";
inline constexpr At<int32_t> RANGES{8};
inline constexpr At<int32_t> KEY_LENGTH{12};
inline constexpr At<int32_t> EXACT{16};
inline constexpr At<uint32_t> WORKING{20};
inline constexpr uint32_t WORKING_EYECATCHER = 24;
inline constexpr At<uint32_t> ENTRIES{32};
inline constexpr At<uint32_t> VALUES{36};
inline constexpr At<int32_t> WORKING_KEY_LENGTH{40};
inline constexpr At<int32_t> ENTRY_COUNT{44};
inline constexpr At<int32_t> CURRENT{48};

inline constexpr uint32_t kEntryBytes = 12;
inline constexpr At<uint32_t> ENTRY_VALUE{0};
inline constexpr At<int32_t> ENTRY_LENGTH{4};
inline constexpr At<int32_t> ENTRY_CODE{8};
inline constexpr int32_t kExact = 1, kUpperIn = 5, kUpperOut = 6, kLowerIn = 7, kLowerOut = 8;

inline constexpr At<int32_t> LOW_LENGTH{0};
inline constexpr At<uint32_t> LOW_KEY{4};
inline constexpr At<int32_t> HIGH_LENGTH{8};
inline constexpr At<uint32_t> HIGH_KEY{12};
inline constexpr At<uint16_t> FLAGS{16};
inline constexpr uint32_t kRangeBytes = 18;
inline constexpr uint16_t kFlagExact = 0x0001, kFlagLow = 0x0010, kFlagLowIn = 0x0020, kFlagHigh = 0x0100,
                          kFlagHighIn = 0x0200;

// A screening test entry (16 bytes at the test table + 2 (n - 1)).
inline constexpr At<int16_t> TEST_FIELD{0};
inline constexpr At<uint8_t> TEST_RELATION{2};
inline constexpr At<uint8_t> TEST_TYPE{3};
inline constexpr At<uint16_t> TEST_COUNT{4};
inline constexpr At<uint8_t> TEST_LENGTH{8};  // value length - 1
inline constexpr At<uint16_t> TEST_VALUES_LOW{9};
inline constexpr At<uint8_t> TEST_VALUES_HIGH{11};
inline constexpr At<int16_t> TEST_NEXT{12};
inline constexpr uint32_t kTestBytes = 16;

}  // namespace qn::adapt::kr

// The list of one key field from its screening tests: 0 (the place null
// when the tests give no range) or 1 (no memory, or no conversion list).
QN_EXPORT int32_t ntltint(uint32_t description, int32_t field, uint32_t tests, int16_t first_test,
                          int32_t unused, uint32_t* place);
// The combined list (first key followed by the next field's key): 0 (null
// when no range remains) or 1 when memory runs out.
QN_EXPORT int32_t ntltunt(uint32_t leading, uint32_t next, uint32_t* place);
// The next range into the range record: 1, or 0 when the list is exhausted.
QN_EXPORT int32_t ntltget(uint32_t list, uint8_t* range);
// Starts the reading again; frees a list and clears the place.
QN_EXPORT void ntltrst(uint32_t list);
QN_EXPORT void ntltrel(uint32_t* place);
