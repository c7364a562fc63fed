// The console window's colours.
//
// Two palettes of 16 colours, each in a 25-entry slot of 32-bit colour
// values (0x00BBGGRR): palette 0, the character-mode colours of a PC text
// screen, and palette 1, the Windows palette, which takes the system
// colours.  An attribute's four-bit colour indexes the palette in use.
//
// A colour set is the engine's colour words, moved as one record between
// the COMMON blocks and QNHOST: the eight PENVIR words at bytes 14 to 28,
// the PENVIR words at 182, 184, 198, 200, 202, 204, 218, 220, 222 and 224,
// and the 32-bit ENVIR words at 382 (screen background) and 386 (screen
// foreground).  QNHOST keeps a character-mode set and a Windows set.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

QN_EXPORT uint32_t _FORCOLOR[50];  // palette 0 at entries 0-24, palette 1 at 25-49
QN_EXPORT int16_t _COLORSELECT;    // palette in use: 0 character mode, 1 Windows

QN_EXPORT void INITWINDOWSCOLORS();
QN_EXPORT void SETCOLORTODOSTABLE();
QN_EXPORT void SETCOLORTOWINDOWSTABLE();
QN_EXPORT void SETPENVIRTODOSTABLE();
QN_EXPORT void RESETDOSCOLORTABLE();
QN_EXPORT void INITSYSTEMCOLORTABLE();
// Builds both colour sets from the current settings; 0 while the blocks
// are not allocated.
QN_EXPORT int16_t _INITCOLORTABLE();
// Copies a colour set into PENVIR and ENVIR; null applies the last set
// applied.
QN_EXPORT void _SETCOLORTABLE(const uint8_t* set);

namespace qn::console {

inline constexpr int kPaletteSlot = 25;

// A colour set record (44 bytes).
namespace colourset {
inline constexpr uint32_t PENVIR_WORDS = 0;    // 8 words: PENVIR 14, 16, ..., 28
inline constexpr uint32_t DISPLAY_WORDS = 16;  // 10 words: PENVIR 182, 184, 198-204, 218-224 (penvir::DISPLAY_COLOURS)
inline constexpr At<int32_t> BACKGROUND{36};   // ENVIR 382
inline constexpr At<int32_t> FOREGROUND{40};   // ENVIR 386
inline constexpr uint32_t BYTES = 44;
// Word k (from 0) of each group of words.
constexpr uint32_t penvir_word(uint32_t k) { return PENVIR_WORDS + 2 * k; }
constexpr uint32_t display_word(uint32_t k) { return DISPLAY_WORDS + 2 * k; }
}  // namespace colourset

// Engine colour number to palette index for the Windows set.
inline constexpr uint8_t kColourNumberToPalette[16] = {0, 0, 4, 2, 14, 1, 5, 3, 7, 12, 10, 14, 9, 13, 11, 15};

// The colour of an attribute's four-bit colour in the palette in use.
uint32_t palette_colour(int index);
// QNHOST's two sets: 0 character mode, 1 Windows (native address).
QN_API uint8_t* colour_set(int which);

}  // namespace qn::console
