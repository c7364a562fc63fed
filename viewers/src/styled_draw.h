// The styled line renderer's free functions: the run font, the style font
// table's face names (QWLOOKS, bound by name at the first use), and the
// images a record names.
#pragma once
#include <cstdint>
#include <string>

#include "qn/gdi.h"

namespace qn::styled {

// The face QWLOOKS gives for a font index; "Times New Roman" when the
// library or its entries cannot be had (said once in the log).
std::string FaceName(int fontIndex);
// Binds QWLOOKS's font table now (library start) rather than at the first
// run font.
void BindFontTable();

// The LOGFONT of a run (50 bytes into lf): height -(size converted down
// with ppiY), weight 700 bold else 400, italic and underline from the
// flags, default character set, TrueType precision, proof quality,
// variable pitch roman family, the face of the font index.
void BuildRunLogFont(uint8_t* lf, int fontIndex, int pointSize, int flags, int ppiY);

// The one run font of the library: each call deletes the one before and
// makes the new one (0 when none can be made).
gdi::hfont CreateRunFont(int fontIndex, int pointSize, int flags, int ppiY);
// Deletes the run font (at the end of a drawn line, and at unload).
void DeleteRunFont();

void DrawBitmapFile(gdi::hdc dc, const std::string& fileName, gdi::Point position, gdi::Size size);
void DrawMetafileFile(gdi::hdc dc, const std::string& fileName, gdi::Point position, gdi::Size size);
void DrawImagePlaceholder(gdi::hdc dc, const win::Rect& r, const std::string& text);
void DrawRectOutline(gdi::hdc dc, const win::Rect& r);

// The placeable metafile header (22 bytes) before a metafile's body.
//
//   | key 9AC6CDD7 (4) | handle (2) | left | top | right | bottom | units per inch | reserved (4) | checksum |
//
// The checksum is the XOR of the ten 16-bit words before it.
namespace apm {
inline constexpr At<uint32_t> KEY{0};
inline constexpr At<int16_t> LEFT{6};
inline constexpr At<int16_t> TOP{8};
inline constexpr At<int16_t> RIGHT{10};
inline constexpr At<int16_t> BOTTOM{12};
inline constexpr At<uint16_t> INCH{14};
inline constexpr At<uint16_t> CHECKSUM{20};
inline constexpr uint32_t BYTES = 22;
inline constexpr uint32_t kKey = 0x9AC6CDD7;
inline constexpr uint32_t kMaxBody = 65535;
}  // namespace apm

}  // namespace qn::styled
