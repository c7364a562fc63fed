// The engine's pop-ups.
//
// The progress window WNPOPUP (two centred lines that a long operation
// fills, closable only once the engine allows it) and the status line that
// goes to the desktop shell; and the text-mode pop-ups drawn on the
// engine's virtual text screen (QNSCREEN): menus, boxes, edit fields and
// horizontal menu bars.  A text pop-up is described by a pop-up record that
// the caller owns (layout below, in emulated memory or any laid-out area);
// it saves the cells under the box, draws a frame with an optional shadow,
// runs its own key loop (keys from QNKEYIN's GETKEY) and restores the
// screen when it ends.  Pop-ups may be stacked as long as they are removed
// in reverse order: the record carries all their state.
//
// Every routine takes its arguments by reference, the record last; 16-bit
// numbers are int16_t, the record is passed as a native pointer to its
// bytes.  Far pointers inside the record (save buffer, titles, items,
// length arrays) are resolved through the selector table.
//
// Item and title texts: the first byte holds the length (bits 0-6) and the
// disabled mark (bit 7), the text follows.  With FLAG_LENGTH_ARRAYS and a
// length array the texts have no length byte; the array's 16-bit words
// hold length and disabled mark the same way.  A text that begins with
// "@" is a separator (drawn as a tee line); one that begins with the byte
// 0x01 is a fill line, its second character repeated length times.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::popup {

// ---- the pop-up record (little-endian; 16-bit fields signed) ----------------
inline constexpr uint32_t RECORD_BYTES = 50;
inline constexpr At<int16_t> TOP{0};    // 0-based row
inline constexpr At<int16_t> LEFT{2};   // 0-based column
inline constexpr At<int16_t> HEIGHT{4};  // rows, frame included
inline constexpr At<int16_t> WIDTH{6};   // columns, frame included; 0 or less: computed
// Colour pairs (0: the PENVIR pop-up colour words 14, 16, 18, 20).
inline constexpr At<int16_t> NORMAL_COLOUR_1{8};
inline constexpr At<int16_t> NORMAL_COLOUR_2{10};
inline constexpr At<int16_t> HIGHLIGHT_COLOUR_2{12};
inline constexpr At<int16_t> HIGHLIGHT_COLOUR_1{14};
inline constexpr At<int16_t> FLAGS{16};
inline constexpr At<uint8_t> NORMAL_ATTRIBUTE{18};     // computed from words 8 and 10
inline constexpr At<uint8_t> HIGHLIGHT_ATTRIBUTE{19};  // computed from words 14 and 12
// The screen module's text attribute (low byte) and the cursor shape,
// saved when the box was saved.
inline constexpr At<int16_t> SAVED_ATTRIBUTE{20};
inline constexpr At<int16_t> SAVED_SHAPE{22};
// Far pointer to the save buffer: 2 bytes a cell, height x width cells,
// (height + 1) x (width + 2) with a shadow; a null selector: nothing saved.
inline constexpr At<uint32_t> SAVE_BUFFER{24};
inline constexpr At<int16_t> TITLE_COUNT{28};
// Far pointer to an array of far pointers to the title lines.  Its
// selector (word 32) is the "titles shown" word: null shows no titles.
inline constexpr At<uint32_t> TITLES{30};
inline constexpr At<uint16_t> TITLES_SHOWN{32};
// Number of items; for an edit field the field length.
inline constexpr At<int16_t> ITEM_COUNT{34};
// Far pointer to an array of far pointers to the items; for an edit field
// the text buffer; for a menu bar the entries' own pop-up records.
inline constexpr At<uint32_t> ITEMS{36};
// With FLAG_LENGTH_ARRAYS: far pointers to arrays of 16-bit title and item
// lengths (a null selector: not used).  For an edit field word 44 is where
// the change count and the cursor position are reported.
inline constexpr At<uint32_t> TITLE_LENGTHS{40};
inline constexpr At<uint32_t> ITEM_LENGTHS{44};
inline constexpr At<uint32_t> EDIT_REPORT{44};
// The two words at EDIT_REPORT: the change count and the cursor position.
inline constexpr At<int16_t> REPORT_CHANGES{0};
inline constexpr At<int16_t> REPORT_CURSOR{2};
// With FLAG_LENGTH_ARRAYS: the number of the first item shown in the window.
inline constexpr At<int16_t> FIRST_SHOWN{48};

// ---- flags (word 16) ---------------------------------------------------------
inline constexpr int16_t FLAG_NOT_SAVED = 0x0001;   // set by TPSAVE without a save buffer
inline constexpr int16_t SHADOW = 0x0002;           // one more row, two more columns, attribute 7
inline constexpr int16_t FLAG_SINGLE_FRAME = 0x0004;
inline constexpr int16_t FLAG_NO_FRAME = 0x0008;     // blank frame; not fitted to the screen
inline constexpr int16_t FLAG_NARROW = 0x0010;       // margin 1 (0 with FLAG_NO_FRAME), else 3
inline constexpr int16_t FLAG_STAY = 0x0020;         // the box stays after the key loop
inline constexpr int16_t FLAG_HORIZONTAL = 0x0040;   // set while a menu-bar entry's menu runs
inline constexpr int16_t FLAG_DRAWN = 0x0080;        // the screen under the box is already saved
inline constexpr int16_t FLAG_F1 = 0x0100;           // F1 ends the loop with CODE_F1
// Menus: the hot letter follows the last "\" or ":"; edit fields: numeric.
inline constexpr int16_t FLAG_PATHS = 0x0200;
// Menus: Esc is ignored; edit fields: the line editor's 0x400 behaviour.
inline constexpr int16_t FLAG_NO_ESC = 0x0400;
// Texts beginning with "+" get the length of their NUL-terminated rest
// written into that first byte before use.
inline constexpr int16_t FLAG_MEASURE = 0x0800;
inline constexpr int16_t FLAG_LENGTH_ARRAYS = 0x1000;

// Item and title length bytes.
inline constexpr uint8_t TEXT_LENGTH = 0x7F;
inline constexpr uint8_t TEXT_DISABLED = 0x80;

// ---- codes of the menu loop ----------------------------------------------------
inline constexpr int32_t CODE_ESC = -1;
inline constexpr int32_t CODE_TAB = -2;
inline constexpr int32_t CODE_F1 = -3;
inline constexpr int32_t CODE_F3 = -4;
// In horizontal use: Left (and Shift-Tab) and Right; an Alt key comes back
// as the keyboard module hands it (the bitwise complement of its letter).
inline constexpr int32_t CODE_LEFT = 0x4B00;
inline constexpr int32_t CODE_RIGHT = 0x4D00;

// ---- frame characters (code page 437) ------------------------------------------
// top-left, top-right, bottom-left, bottom-right, left tee, right tee,
// horizontal, vertical.
inline constexpr uint8_t DOUBLE_FRAME[8] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9, 0xCD, 0xBA};
inline constexpr uint8_t SINGLE_FRAME[8] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC4, 0xB3};

// Scroll marks of a menu whose items do not all fit.
inline constexpr uint8_t MARK_ABOVE = 0x18;
inline constexpr uint8_t MARK_BELOW = 0x19;
inline constexpr uint8_t MARK_BOTH = 0x12;

// ---- the progress window --------------------------------------------------------
inline constexpr char kProgressDialog[] = "WNPOPUP";
inline constexpr uint16_t PROGRESS_LINE_1 = 101;
inline constexpr uint16_t PROGRESS_LINE_2 = 102;
inline constexpr uint16_t PROGRESS_OK = 1;
// The longest title or line the window takes.
inline constexpr int kProgressTextMax = 255;

// The progress window (0 while there is none), the text of its line 1 or
// 2, and whether the user may close it.
QN_API uint16_t progress_window();
QN_API std::string progress_line(int n);
QN_API bool progress_closable();

}  // namespace qn::popup

// ---- progress window and status line ---------------------------------------------
// Creates the window (owned by the host's console window) and activates the
// window that was active before again; when it exists, blanks both lines.
QN_EXPORT int32_t POPUPCREATE();
QN_EXPORT int32_t POPUPTITLE(const int16_t* length, const char* text);
// The first character is carriage control: blank moves line 2 up to line
// 1, "0" or "1" blanks both lines, any other leaves line 1 alone; then line
// 2 becomes the text from its second character.
QN_EXPORT int32_t POPUPTERMOT(const int16_t* length, const char* text);
// Enables OK and the system menu's Close and activates the window.
QN_EXPORT int32_t POPUPOK2CLOSE();
QN_EXPORT int32_t POPUPDESTROY();
// Builds the status-line command ("STATBAR " and the text; a first
// character blank continues the one being built) and hands it to the
// desktop shell.
QN_EXPORT int32_t STATBARTERMOT(const int16_t* length, const char* text);

// ---- text-mode pop-ups --------------------------------------------------------------
QN_EXPORT void TPBOX(uint8_t* record);
QN_EXPORT void TPSAVE(uint8_t* record);
QN_EXPORT void TPREST(uint8_t* record);
QN_EXPORT void TPFINI(uint8_t* record);
QN_EXPORT void TPBYE(uint8_t* record);
// Menus: the chosen item (from 0) or a code (qn::popup::CODE_...).
QN_EXPORT int32_t TPOPUP(uint8_t* record);
QN_EXPORT int32_t TPOPVT(int16_t* item, uint8_t* record);
// hot_keys: a count word, then key words.  Result: the key's position in
// the list (0 for the first), or a horizontal-use code.
QN_EXPORT int32_t TPOPVTA(const int16_t* hot_keys, int16_t* item, uint8_t* record);
QN_EXPORT void TDISP(const int16_t* wait, uint8_t* record);
QN_EXPORT void TPDISP(const int16_t* wait, uint8_t* record);
QN_EXPORT void TPHILIT(const int16_t* item, uint8_t* record);
QN_EXPORT void TPROWCOL(const int16_t* line, const int16_t* column, uint8_t* record);
QN_EXPORT void TPCOLOR(const int16_t* line, const int16_t* column, const int16_t* count, uint8_t* record);
QN_EXPORT void TPFRESH(uint8_t* record);
// Edit fields: TPEDIT gives the new text length (or the negative end code)
// and keeps word 34; TPEDITA gives the line editor's end code and stores
// the new length in word 34.
QN_EXPORT int32_t TPEDIT(uint8_t* record);
QN_EXPORT int32_t TPEDITA(const int16_t* end_keys, uint8_t* record);
// Menu bars: entry and item in and out (from 0).
QN_EXPORT int32_t TPOPHZ(int16_t* entry, int16_t* item, uint8_t* bar);
QN_EXPORT int32_t TPOPHZA(const int16_t* hot_keys, int16_t* entry, int16_t* item, uint8_t* bar);
QN_EXPORT void TPHZDISP(const int16_t* entry, uint8_t* bar);
QN_EXPORT void TPHZBOX(const int16_t* entry, uint8_t* bar);
// The screen module's attribute for a colour pair: mode 0 and mode 8.
QN_EXPORT void TTCOLR(const int16_t* colour_1, const int16_t* colour_2, uint8_t* attribute);
QN_EXPORT void TTRCOLR(const int16_t* colour_1, const int16_t* colour_2, uint8_t* attribute);
