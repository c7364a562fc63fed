// The designer's one-line text entry and pick list, the key reader they
// read through, and the small character tests.
//
// The text entry edits the caller's NUL-ended buffer in place at the
// painter cursor.  The pick list runs a window slot's pop-up record
// through the engine's TPOPVT; its items are a table of far pointers to
// counted texts (a length byte, the characters, a NUL).
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::design {

// ---- the key reader ------------------------------------------------------------------
// One key through QNKEYIN's IBGETCH with the scan code set aside: 0 for an
// extended key (IBGETCH reads a 224 lead as 0), whose scan code last_scan_code()
// then gives.  A break signalled by the engine (OSCOM byte 12) ends the
// run.
int read_key_scan();
int last_scan_code();

// ---- the text entry ------------------------------------------------------------------
// Options.
inline constexpr int kEntryAtStartOffset = 0x1;
inline constexpr int kEntryTabEnds = 0x2;
inline constexpr int kEntryF3Cancels = 0x4;
// Accepted-character mask.
inline constexpr int kAcceptLetters = 0x0001;
inline constexpr int kAcceptDigits = 0x0002;
inline constexpr int kAcceptBackslash = 0x0004;
inline constexpr int kAcceptUnderscore = 0x0010;
inline constexpr int kAcceptYesNo = 0x0020;
inline constexpr int kAcceptBlank = 0x0040;
inline constexpr int kUpperCase = 0x0100;
inline constexpr int kAcceptPunctuation = 0x0200;
inline constexpr int kRefuseTab = 0x0400;
inline constexpr int kAcceptNational = 0x0800;
inline constexpr int kAllowEmpty = 0x2000;
inline constexpr int kF3Answers61 = 0x4000;
inline constexpr int kCursorAtStart = 0x8000;

inline constexpr int kEntryAccepted = 13;
inline constexpr int kEntryCancelled = -1;
inline constexpr int kEntryF3 = 61;

// Edits text (room for max_length + 1 bytes) at the painter cursor in the
// current attribute: 13 accepted, -1 cancelled (the initial text back in
// the buffer), 61 F3 with mask bit 0x4000 (likewise).  An initial text
// longer than max_length is cut to it.
int text_entry(char* text, int max_length, int options, int mask);
// Where the cursor starts under option 1, from the entry's first column.
void set_entry_start_offset(int offset);

// ---- the pick list ------------------------------------------------------------------
// Runs the list and leaves the answer in *result: an item number from 0,
// or the pop-up package's negative code (-1 Esc).  Answers -1 when the
// answer is negative, else the item.  title is the far pointer of a
// counted text, or 0; F1 shows help text help_number and runs the list
// again.
int pick_list(int16_t* result, farptr items, const int16_t* count, farptr title, int start, int top, int left,
              int visible_rows, int width, int colour_type, int16_t kind, uint16_t help_number);

// ---- character tests ------------------------------------------------------------------
int is_national_letter(int c);
int is_letter_or_digit(int c);
int is_punctuation(int c);
int char_in_text(const char* text, const char* c);
int char_index(int c, const char* text);

}  // namespace qn::design
