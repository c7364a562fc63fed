// QNSHARE's menu and pop-up routines: they prepare the pop-up records
// (qn/popup.h) that the engine's text pop-ups (TPOPUP, TPOPVT, TPOPHZA,
// TDISP, TPBYE) then run, show a help entry of a help file in a pop-up,
// and append blank-count items to a display FORMAT text.
//
// Every argument is by reference; a record is the native address of its
// 50 bytes in emulated memory (the texts and arrays it names are far
// pointers, so they lie in emulated memory too).
//
//   SET_MENU_DEFAULT(record)   the record cleared to its defaults: centred
//                              (top and left -1, fitted by TPSAVE), width 0
//                              (computed), the engine's pop-up colours (0),
//                              style word SHADOW, no save buffer, no titles,
//                              no items
//   TPALLOC(record)            a save buffer for the cells under the box
//                              (with its shadow; the whole screen when the
//                              height or width is not yet known) put into
//                              the record; its far pointer, or 0 when no
//                              memory is left (the box then saves nothing).
//                              The buffer is a segment of its own: the
//                              caller frees it (mem::free of its selector)
//   CALC_TP_WIDTH(record)      the width the box needs for its longest
//                              title or item line and its margins, at most
//                              the screen's width, written into the record
//                              and answered
//   PLIST_LEN(record)          the height of a list: the items (at most 10
//                              at a time) + 2, plus the title lines + 1
//                              when titles are shown, at most 18 and the
//                              screen's rows; written and answered
//   LINE_TO_LIST(text, length, record, where, max)
//                              the text's lines (parted by CR, LF or CR LF;
//                              a line longer than 127 characters goes on in
//                              the next) become the record's title lines:
//                              the pointer array and the counted lines are
//                              built in `where` (emulated memory) and at
//                              most `max` lines are taken.  Answer: the
//                              number of lines, -1 when `where` is not in
//                              emulated memory (the record is unchanged)
//   POPHELP(text, index, file) the help entry whose key is text[0..index]
//                              (the key's last character at `index`, from
//                              0; trailing blanks dropped, letters compared
//                              in either case) from the help file `file`
//                              (8 name and 3 type characters, "QNBRWORKERR"),
//                              shown in a pop-up until Enter, F3 or Esc.
//                              In the file an entry is a line "=" and its
//                              key, then its lines up to the next "=" line.
//                              Answer: 1 shown, 0 no such entry or file
//   PPADD(where, count, n, code, position)
//                              appends `count` blank-count items "nX," to a
//                              FORMAT text at `where`: the number n in
//                              decimal, the non-blank characters of the
//                              3-character item code ("  X") and the
//                              separating comma; `position` is advanced by
//                              what was written.  n below 1 or a count below
//                              1 appends nothing
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void SET_MENU_DEFAULT(uint8_t* record);
QN_EXPORT uint32_t TPALLOC(uint8_t* record);
QN_EXPORT int32_t CALC_TP_WIDTH(uint8_t* record);
QN_EXPORT int32_t PLIST_LEN(uint8_t* record);
QN_EXPORT int32_t LINE_TO_LIST(const uint8_t* text, const int16_t* length, uint8_t* record, uint8_t* where,
                               const int16_t* max);
QN_EXPORT int32_t POPHELP(const uint8_t* text, const int16_t* index, const uint8_t* file);
QN_EXPORT void PPADD(uint8_t* where, const int32_t* count, const int32_t* n, const uint8_t* code, int32_t* position);
