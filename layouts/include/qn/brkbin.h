// BRKBIN.BIN: the texts of the break menus, a member of the MASTERBIN
// archive (at most 1000 bytes, little-endian).  Every offset is counted
// from the start of the file; the engine loads the file and turns each
// offset into a pointer by adding the load address.
//
// An item list is an array of 4-byte far pointers to NUL-terminated item
// texts: in the file each holds the text's offset and a zero selector; on
// load the offset is relocated and the selector set to the load area's.
// Texts begin with "+" (the pop-ups write their length into that byte
// before they show them).  A statistics label entry is 17 bytes: a length
// byte (16), the 8-character label and the 8-character place that
// receives the counter's value (from byte 9).
//
// tools/qnbrkc compiles data/masterbin/brkbin.txt into this layout; the
// engine's break routine (qn/break_menu.h) reads it.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::brkbin {

inline constexpr char kMember[] = "BRKBIN.BIN";
inline constexpr char kSignature[] = "BRKBIN=07-15-92 ";
inline constexpr uint32_t kSignatureBytes = 16;
inline constexpr uint32_t kMaxBytes = 1000;
// The header: the signature and the offset and count words up to byte 79.
inline constexpr uint32_t kHeaderBytes = 80;

// The standard menu (its items lie inside the further list, which has
// room for the MODIFY menu's extra item).
inline constexpr At<uint16_t> STANDARD_ITEMS{16};
inline constexpr At<uint16_t> STANDARD_COUNT{18};
inline constexpr At<uint16_t> FURTHER_ITEMS{20};
inline constexpr At<uint16_t> FURTHER_ENTRIES{24};
// The tabbing menu: its item count and its entry count (one more item is
// shown when the caller's source flag is set).
inline constexpr At<uint16_t> TABBING_ITEMS{26};
inline constexpr At<uint16_t> TABBING_COUNT{28};
inline constexpr At<uint16_t> TABBING_ENTRIES{30};
inline constexpr At<uint16_t> LINE_INPUT_ITEMS{32};
inline constexpr At<uint16_t> LINE_INPUT_COUNT{34};
inline constexpr At<uint16_t> COMPILE_ITEMS{36};
inline constexpr At<uint16_t> COMPILE_COUNT{38};
inline constexpr At<uint16_t> FULL_SCREEN_ITEMS{40};
inline constexpr At<uint16_t> FULL_SCREEN_COUNT{42};
inline constexpr At<uint16_t> STATISTICS_LABELS{44};
// Menu titles.
inline constexpr At<uint16_t> STANDARD_TITLE{46};
inline constexpr At<uint16_t> TABBING_TITLE{48};
inline constexpr At<uint16_t> LINE_INPUT_TITLE{50};
inline constexpr At<uint16_t> MODIFY_TITLE{52};
inline constexpr At<uint16_t> COMPILE_TITLE{54};
inline constexpr At<uint16_t> SPARE_OFFSET{56};  // relocated, not otherwise used
inline constexpr At<uint16_t> FULL_SCREEN_TITLE{58};
// The statistics display: the title used while a verb is current and the
// 8-byte place in it that receives the verb word, the title used without
// a verb, and the line shown when no counter is non-zero.
inline constexpr At<uint16_t> VERB_STATISTICS_TITLE{60};
inline constexpr At<uint16_t> VERB_PLACE{62};
inline constexpr At<uint16_t> STATISTICS_TITLE{64};
inline constexpr At<uint16_t> NO_STATISTICS{66};
// The texts of the two toggle items: typing (OSCOM 14) set and clear,
// paging (ENVIR 390) set and clear; and the two slots of the standard
// list that receive them.
inline constexpr At<uint16_t> TYPING_SET_TEXT{68};
inline constexpr At<uint16_t> TYPING_CLEAR_TEXT{70};
inline constexpr At<uint16_t> PAGING_SET_TEXT{72};
inline constexpr At<uint16_t> PAGING_CLEAR_TEXT{74};
inline constexpr At<uint16_t> TYPING_SLOT{76};
inline constexpr At<uint16_t> PAGING_SLOT{78};

// The header fields that hold offsets (relocated on load).
inline constexpr uint32_t kOffsetFields[] = {16, 20, 26, 32, 36, 40, 44, 46, 48, 50, 52, 54, 56,
                                             58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78};

inline constexpr uint32_t kEntryBytes = 4;
inline constexpr uint32_t kLabelBytes = 17;
inline constexpr uint32_t kLabelCount = 16;
inline constexpr uint32_t kLabelTextBytes = 8;
inline constexpr uint32_t kLabelValueAt = 9;
inline constexpr uint32_t kLabelValueBytes = 8;
inline constexpr uint32_t kVerbPlaceBytes = 8;

// The items of each menu, as the break routine acts on them.
inline constexpr int kStandardTypingItem = 2;
inline constexpr int kStandardPagingItem = 3;

}  // namespace qn::brkbin
