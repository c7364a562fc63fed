// The local engine's formatted conversion: a list of values edited into
// text under a FORMAT text in two steps, the text compiled into items in
// a work area of its own and the items run against the values.
//
// Work area (1202 bytes, items from byte 4): byte 0 of an item is its
// type, byte 1 its repeat count, byte 2 its width - 1 (see fcv.cpp for the
// item layouts).  Values are 4-byte cells: in direct mode the values
// themselves, in indirect mode (bit 15 of the count) integer addresses of
// the library's selector table whose fourth byte carries the flags 0x20
// (cell passed over), 0x80 (no value: the field stays blank) and 0x40
// (missing value: blank, and the missing-value text of ENVIR when the mode
// is not 0).
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/bytes.h"

namespace qn::dbeng::fcv {

inline constexpr size_t kWorkBytes = 1202;
inline constexpr size_t kFirstItem = 4;
inline constexpr size_t kPatternBytes = 26;
// The most characters one conversion produces (the out length is a
// 16-bit count).
inline constexpr size_t kMaxOutput = 32767;

// Item types.
enum Type : uint8_t {
  kPattern = 0,  // a stored 26-byte edit pattern, passed over by the run
  kClose = 1,
  kNewLine = 2,
  kOpen = 3,
  kBlanks = 4,
  kLiteral = 5,
  kSkip = 6,
  kA = 7,
  kZ = 8,
  kU = 9,
  kI = 10,
  kF = 11,
  kD = 12,
  kP = 13,
  kDigitDate = 14,  // A or Z followed by date letters: the value's digit text
  kTab = 15,
  kFE = 16,
  kDE = 17,
  kDate = 21,  // date items: 19, 20 and 21 run alike; the compiler writes 21
};

// Fields of an item.
inline constexpr At<uint8_t> TYPE{0};
inline constexpr At<uint8_t> REPEAT{1};       // tab, blanks: n; open: the group count
inline constexpr At<uint8_t> WIDTH_LESS_ONE{2};
inline constexpr At<uint8_t> DECIMALS{3};     // numeric items; digit dates with T: the month's place
inline constexpr At<uint8_t> FLAGS{4};
inline constexpr At<uint8_t> SIGNIFICANCE{5};  // numeric: its place in the pattern; type 14: digits - 1
inline constexpr At<uint16_t> PATTERN{6};      // offset of the 26-byte pattern in the work area
inline constexpr size_t kLiteralText = 3;
inline constexpr size_t kEditedBytes = 8;
// Date items.
inline constexpr At<uint8_t> DATE_CODE{2};
inline constexpr At<uint8_t> FIRST_SEPARATOR{3};
inline constexpr At<uint8_t> SECOND_SEPARATOR{4};
inline constexpr At<uint8_t> WEEKDAY_SEPARATOR{5};
inline constexpr At<uint8_t> MONTH_STYLE{6};
inline constexpr At<uint8_t> WEEKDAY_STYLE{7};
inline constexpr At<uint8_t> NO_SEPARATORS{8};
inline constexpr At<uint8_t> DATE_WIDTH{9};
inline constexpr size_t kDateBytes = 10;

// Edit flags.
inline constexpr uint8_t kFlagBrackets = 0x02;  // B
inline constexpr uint8_t kFlagCredit = 0x03;    // R (with the B bit)
inline constexpr uint8_t kFlagCommas = 0x04;    // C
inline constexpr uint8_t kFlagMonthName = 0x08;
inline constexpr uint8_t kFlagBlankZero = 0x10;     // S
inline constexpr uint8_t kFlagLeadingZeros = 0x20;  // L
inline constexpr uint8_t kFlagCurrency = 0x40;      // M
inline constexpr uint8_t kFlagLeftCurrency = 0x80;  // N

// Month style 0x10 and weekday style 0x10.
inline constexpr uint8_t kQuarter = 0x10;
inline constexpr uint8_t kNoDay = 0x10;

// Compiles text (at most text_room bytes are read) into work (kWorkBytes);
// the items end where the compile ended.  Returns the end of the items.
size_t compile(const uint8_t* text, size_t text_room, uint8_t* work, int mode);

// Runs the compiled items over the values into output; answers the count
// of characters produced.
size_t run(const uint8_t* work, size_t end, int16_t count, const void* values, uint8_t* output, int mode);

// Both steps, as the export FCV does: out_length receives the characters
// produced; a mode of 2 becomes 1.
void convert(const int16_t* count, const void* values, int16_t* out_length, uint8_t* output,
             const uint8_t* format, int16_t* mode);

}  // namespace qn::dbeng::fcv
