// The styled line record: one report line of a styled report, as it lies
// in the report file after its 2-byte length (qn/styled_files.h).
//
//   | carriage control (1) | element | element | ...            (up to the record's length)
//
// The carriage-control byte "1" marks a page-break line.  Each element
// begins with its escape byte:
//
//   graphic command, 12 bytes (W1..W5 signed 16-bit words):
//   | 6 | sub-code | W1 | W2 | W3 | W4 | W5 |            sub-code 6 adds | file name ... | 0 |
//
//   text run, a 22-byte header and its text (OEM, not NUL-ended):
//   | 8 | - | font | size | flags | colour (4) | x | length | - | field | drill | text (length) |
//
//   any other byte: an element of its own, one byte long.
//
//   sub-code  W1           W2                 W3              W4                  W5
//   1 rule    length       x from page edge   colour (COLORREF in W3 and W4)      -
//   2 move    x from margin
//   3 height  height                          descent
//   6 image   x offset     y offset           width (0 own)   height (0 own)      -
//   7 box     x1           fill low / y1      x2              fill high / y2      flags
//
// Positions and sizes are points (1/72 inch).  A walk over a record never
// passes its length: an element that would reach past it ends the walk.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::styrec {

inline constexpr uint32_t CARRIAGE = 0;       // the carriage-control byte
inline constexpr uint32_t FIRST_ELEMENT = 1;  // every walk starts here
inline constexpr uint8_t PAGE_BREAK = '1';

enum : uint8_t { ESC_GRAPHIC = 6, ESC_RUN = 8 };

// A graphic command.
namespace gfx {
inline constexpr At<uint8_t> ESCAPE{0};
inline constexpr At<uint8_t> CODE{1};
inline constexpr At<int16_t> W1{2};
inline constexpr At<int16_t> W2{4};
inline constexpr At<int16_t> W3{6};
inline constexpr At<int16_t> W4{8};
inline constexpr At<int16_t> W5{10};
inline constexpr At<uint32_t> RULE_COLOUR{6};  // W3 and W4 of a rule
inline constexpr uint32_t BYTES = 12;         // an image's file name follows
}  // namespace gfx

enum : uint8_t { GFX_RULE = 1, GFX_MOVE = 2, GFX_HEIGHT = 3, GFX_IMAGE = 6, GFX_BOX = 7 };

// Flags of a box command (W5).
enum : uint16_t {
  BOX_TOP = 0x01,
  BOX_BOTTOM = 0x02,
  BOX_VERTICAL = 0x04,
  BOX_THICK = 0x08,
  BOX_FILL = 0x10,
  BOX_FREE_LINE = 0x20,
};

// A rule colour that stands for black.
inline constexpr uint32_t kRuleBlack = 0xFFFFFFFF;

// A text run's header.
namespace run {
inline constexpr At<uint8_t> ESCAPE{0};
inline constexpr At<uint16_t> FONT{2};
inline constexpr At<uint16_t> SIZE{4};
inline constexpr At<uint16_t> FLAGS{6};
inline constexpr At<uint32_t> COLOUR{8};
inline constexpr At<int16_t> X{12};
inline constexpr At<uint16_t> LENGTH{14};
inline constexpr At<uint16_t> FIELD{18};
inline constexpr At<int16_t> DRILL{20};
inline constexpr uint32_t BYTES = 22;  // the text follows
}  // namespace run

enum : uint16_t { RUN_BOLD = 0x01, RUN_ITALIC = 0x02, RUN_UNDERLINE = 0x04 };

// Run texts are converted and measured in buffers of this size.
inline constexpr int kMaxRunText = 1023;

}  // namespace qn::styrec
