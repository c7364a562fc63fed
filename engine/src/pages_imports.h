// The text pop-ups the disk-full dialog shows: a menu (the chosen item
// from 0, -1 for Esc), a box shown without waiting, and the removal of a
// box, all on a pop-up record laid out below.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// Being built with the engine's pop-up routines; weak until they are in
// QNCORE (present() says whether the dialog can be shown).
QN_EXPORT __attribute__((weak)) int32_t TPOPUP(uint8_t* record);
QN_EXPORT __attribute__((weak)) void TDISP(const int16_t* wait, uint8_t* record);
QN_EXPORT __attribute__((weak)) void TPBYE(uint8_t* record);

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
