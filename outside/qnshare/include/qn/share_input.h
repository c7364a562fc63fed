// QNSHARE's transaction input side: the separator table and the
// keyword/value scanner the readers of a MODIFY run step through
// (SETRT, KV), the free-format element of the default reader (ELEMNT), the
// value checks and stores (VALCHK, MVMISS), the transaction listing
// (TRANSP), TYPE lines (PSUBTP) and the hold records (POKONO, PKAEXP,
// PKCEXP).  Every argument is passed by reference.
//
// KV's token rules: blanks before a token are skipped; a token that begins
// with ' is quoted up to the next lone ' ('' stands for a quote) and may be
// followed by blanks only; any other token runs to the next separator,
// blanks inside it kept and blanks after it dropped.  The token kind says
// what ended it:
//   1 a separator other than "=" (","), 2 "=", 3 the end of the line,
//   4 nothing was left, 5 a quote that was not closed (or text after the
//   closing quote), 6 more than 256 characters, 7 "=" after an empty name.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::share::kv {

// The scanner state, KV's third argument.
inline constexpr At<int32_t> TOKEN_OFFSET{0};   // where the token starts in the line
inline constexpr At<int16_t> LINE_LENGTH{4};    // characters of the line to scan
inline constexpr At<int16_t> TOKEN_LENGTH{6};
inline constexpr At<int16_t> TOKEN_KIND{8};     // 1-7 as above
inline constexpr At<int16_t> QUOTED{10};        // 1: the token was quoted (its text is in the token buffer)
inline constexpr At<int16_t> SCAN_POSITION{12}; // next column (0 = start of the line)
inline constexpr uint32_t STATE_BYTES = 14;
// The token buffer of KV's second argument.
inline constexpr uint32_t TOKEN_BYTES = 256;

enum Kind : int16_t {
  K_SEPARATOR = 1, K_EQUALS = 2, K_LINE_END = 3, K_NOTHING = 4, K_OPEN_QUOTE = 5, K_TOO_LONG = 6,
  K_EMPTY_NAME = 7
};

}  // namespace qn::share::kv

namespace qn::share {

// TRANSP's kinds and the LOG event each belongs to (LOGMSG entries 1-6:
// NOMATCH, INVALID, FORMAT, DUPL, TRANS, ACCEPT).
enum ListKind : int32_t { L_NOMATCH = 1, L_INVALID = 2, L_DUPL = 4, L_TRANS = 5, L_ACCEPT = 6, L_FORMAT = 11 };
// The LOG event of a listing kind (0 for none).
QN_API int32_t log_event(int32_t kind);

// The value text of field n stored into LINREC at the field's position
// by its type: alphanumeric (blank filled; 209 when longer), numeric
// (CHARCV by type; 210), date (DATINT by the field's date code; 120; an
// empty text stores day 0).  Returns 0 or the message number; the record
// is unchanged on failure.
QN_API int32_t store_value(int32_t field, const uint8_t* text, int32_t length, uint8_t* record);
// "." for field n: with MISSING the missing marker is stored and the
// answer is 1 (given); without, alphanumeric fields are blanked, numeric
// ones zeroed and the answer is 0 (not given).
QN_API int32_t store_no_value(int32_t field, uint8_t* record);

// The next input record of a transaction reader into line (300 columns,
// the rest blank): from the terminal in the terminal's source modes (-1,
// -2 and 3), otherwise by GETREC from the ddname at RECDES 28.  Answers
// its length with trailing blanks dropped; -1 at the end of the data (an
// end word, an empty read) or on a read error (229 said with the ddname,
// the error flag set); -2 when it is longer than the line (cut, message
// 300 set with its head as the insert).
QN_API int32_t read_input_record(uint8_t* line, int32_t mode);
// After a record read_input_record cut (-2): whether the whole record,
// its cut-off part included, held a "$" (the end of a transaction).
QN_API bool cut_record_held_dollar();

// The native route's match of sorted segment s by the key fields in
// LINREC under its parent's current instance: FILSTS 32 = 0 and the
// instance current with its values in DATREC when one has the key, 1 when
// none has.  Returns 0 or the record layer's status.  go_on: the search
// goes on from the segment's current instance when its key is not past
// the new one (the transactions come in key order), else from the head.
// *from_head (when given): the search started at the head of the chain.
QN_API int32_t match_key(int32_t segment, bool go_on = false, bool* from_head = nullptr);

// The key index the record layer keeps for a run's key searches is let
// go (the run's close).
QN_API void forget_key_index();

// The native route's next instance of segment s under its parent's
// current instance (the first one when s has none): FILSTS 32 = 0 and
// its values in DATREC when there is one, 1 at the end of the chain.
// Returns 0 or the record layer's status.
QN_API int32_t next_instance(int32_t segment);

// Write-back of the record layer's changes.  By default INREC, UPREC and
// DELREC write every page they changed before they return; a run that
// commits by itself (MODIFY's checkpoints) defers it, and the pages then
// go back at write_back(), when the page cache needs their buffers, and at
// the end of the run.  write_back answers 0 or the page cache's status.
QN_API void defer_write_back(bool on);
QN_API int32_t write_back();

// The paged hold area of the last run (its spill file) is let go.
QN_API void release_paged_holds();

// The cells (character, attribute) of the last form drawn, n bytes, kept
// for MOVSCN; none clears them.
QN_API void keep_user_screen(const uint8_t* cells, int32_t n);

}  // namespace qn::share

// The separator table of KV: the first count characters become its
// separators (at most 8); table receives them (8 bytes, blank filled).
// The user's screen (the last form drawn) shown until a key is pressed;
// the screen is then put back as it was.
QN_EXPORT void MOVSCN();
QN_EXPORT void SETRT(uint8_t* table, const int32_t* count, const uint8_t* characters);
// The next token of text (scanner state as above); the token's text goes
// to token (at most 256 bytes, unquoted).
QN_EXPORT void KV(const uint8_t* text, uint8_t* token, uint8_t* state);
// KV over the separators "," and "=" whatever SETRT installed last.
QN_EXPORT void KVFAST(const uint8_t* text, uint8_t* token, uint8_t* state);
// One free-format element "name=value" of a record, ended by "," or the
// record's end; "$" ends the transaction.  record description: RECDES
// (its word 4 is the field count); descriptors: the 72-byte field
// descriptors; column: where the element begins (0 at a new record; set
// past the element); more out: 0 when the record is exhausted.  Answers:
// the field number stored (its present bit set), 0 at "$" (the end of the
// transaction), -1 when the record held no further element, -2 for a
// malformed element (message number in CURRNT 152, the field in error in
// CURRNT 4, the offending text as the message insert).
QN_EXPORT int32_t ELEMNT(const uint8_t* record_description, const uint8_t* descriptors, const uint8_t* record,
                         uint8_t* linrec, const int16_t* length, int32_t* column, int32_t* more,
                         uint8_t* present_map);
// The value of field n in LINREC against its ACCEPT list: passes 1 when
// it is accepted or the field has no list, 0 when refused.  A list holds
// values and ranges "low TO high" separated by blanks or OR; values are
// compared as the field's text or, for numeric fields, by value.
QN_EXPORT void VALCHK(const int32_t* field, int32_t* passes);
// The engine's help list made of the help texts (HELPMESSAGE) of the
// fields of the description in force, for HLPFND; kept while it holds them.
QN_EXPORT void HLPLOAD();
// Stores the missing-value marker of field n's type into record (kind 6:
// LINREC).
QN_EXPORT void MVMISS(uint8_t* record, const int32_t* kind, const int32_t* field);
// One TYPE line from its compact items (SUBTP1's form: text items, and
// field items with the transaction value from linrec or, for D.field, the
// database value from datrec, in the field's display format), cut at width
// (at most 80) characters, into out (80 bytes, blank filled) and written
// to the destination ddname (blank, SYSPRINT or OFFLINE: the terminal).
QN_EXPORT void PSUBTP(const uint8_t* items, const uint8_t* linrec, const uint8_t* datrec, const int32_t* mode,
                      const uint8_t* destination, uint8_t* out, const int32_t* width);
// The hold records of a run (see holds.cpp): POKONO (1 add, 2 get, 3
// reset; hold number, field-present map, data-segment map, return code: 0
// done, 1 no room, 2 no such hold or the paged area failed, 100 no record
// left to get); PKCEXP (record length, record n, out its 1-based byte
// position in the hold's work area; with paged holds the record of the
// hold COLCM word 2 names, its page made resident first, 0 when it cannot
// be); PKAEXP (area, out answer: 0 = the holds are paged, nonzero = not).
QN_EXPORT void POKONO(const int32_t* operation, const int32_t* hold, uint8_t* present_map, const uint8_t* segment_map,
                      int32_t* return_code);
QN_EXPORT void PKCEXP(const int32_t* record_length, const int32_t* n, int32_t* position);
QN_EXPORT void PKAEXP(const int32_t* area, int32_t* answer);
// Lists a transaction by kind (ListKind): while the event's message
// switch is on (LOGMSG entry word 2 = 1) the current message (CURRNT 152,
// its insert at CURRNT 0/8) is shown first for kinds 1, 2, 4 and 11; when
// the event has a log file (the ddname at entry byte 8) " TRANS n
// kind-name" and the transaction's text are written to it.
QN_EXPORT void TRANSP(const int32_t* kind, const int32_t* transaction, const int32_t* number,
                      const int32_t* length, const uint8_t* text);

// ---- CRTFORM screens -----------------------------------------------------------
namespace qn::share::crt {

// A screen's input control entry in the form control list of CTLSTR (its
// words from ctlstr::FORM_LIST_BASE; control word c names the entry whose
// first word is word c): ten 16-bit words 1, 5, 1, 7, 1, 0, the width, 0,
// 6 and the screen's store position plus PLACE_BIAS.  Word 6 receives
// the count of fields a read gave, word 8 is the part's state while it is
// read.  The screen's compiled field list follows at once, in the entries
// of a FIXFORM list (a field and its width, column moves, the next record
// for the next row, the end code).
inline constexpr uint32_t ENTRY_WORDS = 10;
inline constexpr At<int16_t> ENTRY_GIVEN{10};      // REF2: how many of its fields were given
inline constexpr At<int16_t> ENTRY_WIDTH{12};      // the screen's width
inline constexpr At<int16_t> ENTRY_STATE{14};      // 0 as compiled, READING while it is read
inline constexpr At<int16_t> ENTRY_NINTH{16};      // 6 as compiled
inline constexpr At<int16_t> ENTRY_PLACE{18};      // the store position of its records + PLACE_BIAS
inline constexpr int16_t PLACE_BIAS = 10;
inline constexpr int16_t STATE_COMPILED = 0;
inline constexpr int16_t STATE_READING = 11;
inline constexpr int16_t NINTH_COMPILED = 6;
// The entry's first words as compiled (the width and the rest follow).
inline constexpr int16_t ENTRY_LEAD[6] = {1, 5, 1, 7, 1, 0};

// An entry of the compiled list: its code and its second word.
inline constexpr uint32_t LIST_ENTRY_BYTES = 4;
inline constexpr At<int16_t> LIST_CODE{0};
inline constexpr At<int16_t> LIST_SECOND{2};

// What a read of a form ended with, in CURRNT 148 (currnt::FORM_READ):
// READ the fields were read, EXIT F3 or the END word or the input's end
// (TRACE word 8 is then 0 too), BAD_SCREEN the screen could not be laid
// out (said, the error flag set), RESTART the transaction starts again,
// PREVIOUS_SCREEN F7 asked for the screen before, CUT the input's end
// (or the END word) came after some of the screen's fields were typed:
// the insert names the field it waited for, and the input ends.
inline constexpr int32_t READ = 0;
inline constexpr int32_t EXIT = 1;
inline constexpr int32_t CUT = 2;
inline constexpr int32_t BAD_SCREEN = 3;
inline constexpr int32_t RESTART = -1;
inline constexpr int32_t PREVIOUS_SCREEN = -2;

// CRTBUF's request block: the screen count, integer addresses of the
// read status (CURRNT 148), the current form number (CRTSTR 4) and the
// retrieval outcome (FILSTS 32), the description's field counts (RECDES
// words 0 and 4); the other words 0.
inline constexpr At<int32_t> REQUEST_SCREENS{0};
inline constexpr At<uint32_t> REQUEST_STATUS_ADDRESS{4};
inline constexpr At<int32_t> REQUEST_FIELD_COUNT{8};
inline constexpr At<uint32_t> REQUEST_FORM_ADDRESS{12};
inline constexpr At<int32_t> REQUEST_OWN_FIELDS{16};
inline constexpr At<uint32_t> REQUEST_OUTCOME_ADDRESS{20};
inline constexpr uint32_t REQUEST_BYTES = 40;
// The position answer of CRTBUF: the 1-based line of the screen's text,
// the characters read of it and the screen number (0 when the procedure
// has one screen).
inline constexpr uint32_t POSITION_WORDS = 3;
// MYCRT's mode word that shows the form without reading it.
inline constexpr int32_t SHOW_ONLY = -999999;
// REF2's cursor when a form is read again after its transaction was
// refused by a VALIDATE: the refusal's message (CURRNT 152 with its
// insert) is said on the form's last row as typing starts at the first
// field.
inline constexpr int16_t REDISPLAY = -999;

}  // namespace qn::share::crt

namespace qn::share::fixed {

// The control words of one record of a fixed-column form (FIXFORM), which
// FIXFRM keeps for each record and hands to REF2 by reference to their
// first word.  The first word tells the two kinds of read apart: a
// screen's control word is the (positive) word index of its input
// control entry in the form control list; a fixed record's is the
// negated word index of the record's first entry in its form's list, as
// the parser wrote it (fields with their widths, column moves, up to the
// next-record entry or the end code).  Then the record's state (11,
// crt::STATE_READING, while it is read), its mode (the source mode of
// RECDES 40, 0 for a data file; FURTHER added for a record after the
// transaction's first, which is counted in TOTAL by then) and the count of
// fields it gave (REF2's answer).
inline constexpr uint32_t CONTROL_WORDS = 4;
inline constexpr At<int16_t> CONTROL_LIST{0};
inline constexpr At<int16_t> CONTROL_STATE{2};
inline constexpr At<int16_t> CONTROL_MODE{4};
inline constexpr At<int16_t> CONTROL_GIVEN{6};
inline constexpr int16_t FURTHER = 10;
// A mode at or above this is a further record's.
inline constexpr int16_t FURTHER_FROM = 7;

}  // namespace qn::share::fixed

// Lays out the procedure's screens from their stored records: request as
// above; images: the screen store from its byte 20 (position p of its
// records is images[p - 1]); image_bytes: how many bytes of images hold
// records; room: the bytes the images may take (a negative room: no
// bound beyond image_bytes); descriptions: the field descriptions (RECDES
// from byte 56).  status: 0, or the first layout error's message (456 a
// field marker in error, 477 a row in error, 478 a field that does not
// exist) with its line, characters and screen in position.
QN_EXPORT void CRTBUF(const uint8_t* request, const int32_t* image_bytes, const int32_t* room, const uint8_t* images,
                      const uint8_t* descriptions, int16_t* position, int32_t* status);
// Draws the form of the control word on the virtual screen (cleared first
// unless its options say NOCLEAR), display and turnaround fields showing
// the record's values; kept as the user's screen for MOVSCN.  mode:
// crt::SHOW_ONLY (the run's end: the terminal then goes back to what it
// showed before the run's first form), or any other value for the same
// drawing.  present and
// segment maps, line and line length are REF2's; the line is left as it
// is (*line_length 0).
QN_EXPORT void MYCRT(uint8_t* present_map, uint8_t* segment_map, uint8_t* line, uint8_t* record,
                     int32_t* line_length, const int16_t* control, const int32_t* mode);
// Reads one screen or one fixed-column record, as the control word says
// (qn::share::fixed).
//
// A fixed record: the next record of the data file whose ddname is RECDES
// 28, or a line of the terminal when the mode (less FURTHER) is 3, -1 or
// -2; END, RUN or QUIT end the data.  The list's fields take their
// columns in order into record: each as wide as its entry's second word,
// else its display length; a move goes forward or back (never before the
// first column); a field whose columns are all blank is not given.  Each
// field given sets its present bit and its segment's bit, and is counted
// in the control words.  The record goes to line, blank-filled up to the
// room *line_length gives (at most 300 columns), and *line_length becomes
// its length (a record cut at 298 columns counts 298).  A value the record
// layer refuses stops the reading: its message with the value (the field
// is not present), the record listed (TRANSP, FORMAT, under the number of
// the transaction counted next, or for a further record the one counted
// last) and written to the terminal, the error flag set.  TRACE word 8
// becomes 0 at the end of the data, on a read error (229, the ddname, the
// error flag set) and, for a transaction's first record, when the next
// transaction would pass the limit.  The cursor (the redisplay value of a
// form read again after an INVALID) has nothing to show on a record of a
// file and is not used.
//
// A screen: the control word names its input control entry, whose
// compiled list gives its fields (numbers, widths, rows and columns) and
// whose store position its painted rows.  Draws the form and reads its
// fields into record: on the full screen each field edited in place
// (Enter, Tab, Shift-Tab and the arrows move between the fields, F8 or
// Enter on the last ends the screen, F7 asks for the screen before, F3
// ends the input); in line mode one typed line a field.  Each value the
// record layer refuses is said and asked again; a field given sets its
// bit in the present map and its segment's in the segment map.  The
// transaction's text goes to line: each input field's value in its
// width, in the order of the screen (*line_length: the room in, the
// length out).  cursor: the input field typing starts at (1 the first;
// out: 1 when the screen was read to its end, the field F7 left it at
// when the screen before was asked for; crt::REDISPLAY in: the first
// field, with the refused transaction's message said on the last row of
// the full screen; in line mode the refusal was written already).  limit and start: the transaction limit and
// first transaction (PARMS 1212 and 1208): no screen is read once the
// next transaction passes the limit.  The outcome is in CURRNT 148
// (crt::READ, EXIT, BAD_SCREEN, PREVIOUS_SCREEN) and TRACE word 8 (0 at
// the end of the input); the count of fields given in the entry.
QN_EXPORT void REF2(const int32_t* limit, const int32_t* start, uint8_t* present_map, uint8_t* segment_map,
                    uint8_t* line, uint8_t* record, int32_t* line_length, int16_t* cursor, int16_t* control);

// FIDERR: a message line (length bytes of line) shown on the screen form's
// message row, the last one, in the refused-value colours; the two words
// after the line and the mode (-99999) are kept for the caller.  In line
// mode the line is written to the terminal.
QN_EXPORT void FIDERR(const int32_t* length, const uint8_t* line, const int32_t* word_1, const int32_t* word_2,
                      const int32_t* mode);
