// The element layout shared by the FORMAT compiler and interpreter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/bytes.h"

namespace qn::fmt {

// Op bytes the compiler writes.
inline constexpr uint8_t kOpClose = 0x01;
inline constexpr uint8_t kOpNewLine = 0x02;
inline constexpr uint8_t kOpOpen = 0x03;
inline constexpr uint8_t kOpBlanks = 0x24;
inline constexpr uint8_t kOpColumn = 0x2F;
inline constexpr uint8_t kOpSkip = 0x46;
inline constexpr uint8_t kOpA = 0x47;
inline constexpr uint8_t kOpZ = 0x48;
inline constexpr uint8_t kOpU = 0x49;
inline constexpr uint8_t kOpEditedText = 0x4E;
inline constexpr uint8_t kOpI = 0x6A;
inline constexpr uint8_t kOpF = 0x6B;
inline constexpr uint8_t kOpD = 0x6C;
inline constexpr uint8_t kOpP = 0x6D;
inline constexpr uint8_t kOpE = 0x72;
inline constexpr uint8_t kOpHollerith = 0x85;
inline constexpr uint8_t kOpQuoted = 0xA5;
inline constexpr uint8_t kOpDate = 0xD5;

inline constexpr int kClassColumn = 1;
inline constexpr int kClassText = 2;
inline constexpr int kClassNumeric = 3;
inline constexpr int kClassHollerith = 4;
inline constexpr int kClassQuoted = 5;
inline constexpr int kClassDate = 6;

inline constexpr int opclass(uint8_t op) { return op >> 5; }
inline constexpr int opcode(uint8_t op) { return op & 0x1F; }

// Bytes of an edited element (before its mask).
inline constexpr At<uint8_t> REPEAT{1};
inline constexpr At<uint8_t> WIDTH_LESS_ONE{2};
inline constexpr At<uint8_t> DECIMALS{3};  // date descriptors: separator; date
                                           // edits with T: month place + 1
inline constexpr At<uint8_t> EDIT_FLAGS{4};
inline constexpr At<uint8_t> DATE_CODE{5};  // date edits: component digits - 1
inline constexpr At<uint16_t> MASK_OFFSET{6};
inline constexpr uint32_t kEditedBytes = 8;
inline constexpr uint32_t kMaskBytes = 26;

// Edit flags of numeric elements.
inline constexpr uint8_t kFlagBrackets = 0x02;
inline constexpr uint8_t kFlagCredit = 0x03;  // with kFlagBrackets: the low two bits
inline constexpr uint8_t kFlagCommas = 0x04;
inline constexpr uint8_t kFlagMonthName = 0x08;
inline constexpr uint8_t kFlagBlankZero = 0x10;
inline constexpr uint8_t kFlagLeadingZeros = 0x20;
inline constexpr uint8_t kFlagFloatingCurrency = 0x40;
inline constexpr uint8_t kFlagLeftCurrency = 0x80;

// Name flags of date descriptors (byte 4).
inline constexpr uint8_t kDateMonthName = 0x01;
inline constexpr uint8_t kDateMonthFull = 0x02;
inline constexpr uint8_t kDateMonthCapital = 0x04;
inline constexpr uint8_t kDateWeekday = 0x08;
inline constexpr uint8_t kDateWeekdayFull = 0x10;
inline constexpr uint8_t kDateWeekdayCapital = 0x20;
inline constexpr uint8_t kDateWeekdayAfter = 0x40;

inline constexpr uint8_t kDigit = 0xA0;
inline constexpr uint8_t kSignificance = 0xA1;

// The room of an area: the rest of its segment when it lies in emulated
// memory, at most bound; bound for native memory.
size_t area_room(const void* p, size_t bound);

// The bytes of a FORMAT text that may be read.  In emulated memory: the
// rest of its segment, at most kMaxText, the NUL character being the
// element that skips a value.  In native memory the text is a C string
// whose area the reader cannot see: it ends at its first NUL (at most
// kMaxText bytes), so a text without its closing parenthesis is refused
// instead of being read past its end.
size_t text_room(const uint8_t* text);

}  // namespace qn::fmt
