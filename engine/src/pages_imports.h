// Routines the page cache and the buffer pool call that belong to other
// parts of the system and are not yet in this tree: the name-type-mode
// name to DOS path conversions (file definitions), the message text
// look-up (messages), the terminal writer (terminal output), the text
// pop-ups and their record, and the fatal end.
//
// They are declared weak, so that the library links while one is missing;
// every caller checks present() first and takes the documented way out
// when it is not.  When the owners' headers land, this file goes and their
// headers are included instead.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

#define QN_IMPORT QN_EXPORT __attribute__((weak))

// Name-type-mode name (18 characters) to the DOS path the engine opens,
// NUL-terminated; and to the DOS path blank-padded to 64 characters.
QN_IMPORT void NTM2DOS(const char* name, char* path);
QN_IMPORT void CM2DOS(const char* name, char* path);
// One terminal line.
QN_IMPORT void TERMOT(const int16_t* length, const uint8_t* text, int16_t* status);
// Text pop-ups on a pop-up record: a menu (the chosen item from 0, -1 for
// Esc), a box shown without waiting, and the removal of a box.
QN_IMPORT int32_t TPOPUP(uint8_t* record);
QN_IMPORT void TDISP(const int16_t* wait, uint8_t* record);
QN_IMPORT void TPBYE(uint8_t* record);
// The engine's fatal end (returns only for a call made while an earlier
// one is still under way).
QN_IMPORT void BDEXIT();

#undef QN_IMPORT

namespace qn::pages {

template <typename F>
inline bool present(F* f) {
  return f != nullptr;
}

// The pop-up record (60 bytes, little-endian) as the text pop-ups read it.
namespace popup {
inline constexpr uint32_t RECORD_BYTES = 60;
inline constexpr At<int16_t> TOP{0};
inline constexpr At<int16_t> LEFT{2};
inline constexpr At<int16_t> HEIGHT{4};
inline constexpr At<int16_t> WIDTH{6};
inline constexpr At<int16_t> FLAGS{16};
inline constexpr At<uint32_t> SAVE_BUFFER{24};
inline constexpr At<int16_t> TITLE_COUNT{28};
// Far pointer to the list of far pointers to the title texts; with a null
// selector no title is shown.
inline constexpr At<uint32_t> TITLES{30};
inline constexpr At<int16_t> ITEM_COUNT{34};
inline constexpr At<uint32_t> ITEMS{36};
inline constexpr int16_t SHADOW = 0x0002;
}  // namespace popup

}  // namespace qn::pages
