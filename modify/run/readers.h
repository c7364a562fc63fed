// The transaction readers of a MODIFY run: FREEFM (the FREEFORM and PROMPT
// forms, one call per transaction), FREEVAL (one value), SKIPREJ (the rest
// of a rejected transaction), FREERD (the default reader of elements
// "name=value," up to "$"), the reject line, and the statistics lines
// written at the end of a run (with the rest of the run's output, in
// tranct_output.cpp).  Every argument is passed by reference.
//
// Input lines: from the data file whose ddname is RECDES 28, or from the
// terminal (source mode -2, and -1 for PROMPT, which prompts for every
// field).  A line whose last character is neither "," nor "$" gets ",$"
// (one line is one transaction unless it ends with a comma); END, RUN or
// QUIT end the data.  Values are separated by ","; "name=" names the field
// of the next value; "$" ends the transaction, "." gives no value, "?" and
// "!" end a repeat group.  A bad value is shown with its message, the line
// and "TRANS n REJ"; the transaction is skipped to its "$" and counted once.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::modify {

// Outcome codes of FREEFM.
enum FreeOutcome : int32_t {
  FO_GO_ON = 1, FO_REJECTED = 2, FO_GROUP_END = 3, FO_COMPLETE = 4, FO_RESTART = 5
};
// Result codes of FREEVAL.
enum ValueResult : int32_t {
  VR_STORED = 0, VR_END_OF_DATA = 1, VR_GROUP_END = 2, VR_DOLLAR = 3, VR_NO_VALUE = 4, VR_DITTO = 5,
  VR_ERROR = 6
};
// The scan state FREEFM keeps between calls (four 32-bit words).
inline constexpr uint32_t kScanWords = 4;
inline constexpr uint32_t SCAN_GIVEN = 0, SCAN_NEXT = 1, SCAN_CURRENT = 2, SCAN_DEPTH = 3;

// A run that ended before its data did (its database connection went
// away): the rest of the transactions typed at the terminal are read past
// to the data's END, so that none of them is taken for a command.  Data
// from a file, and data whose end was met, are left alone.  `none_read`:
// the run ended before any reader was called.
void skip_rest_of_terminal_data(bool none_read);
// Writes the two statistics lines of a run from STATCM (TOTAL, ACCEPTED,
// REJECTED = TOTAL - ACCEPTED; segments INPUT, UPDATED, DELETED) unless
// ENVIR 96 suppresses them.
QN_API void write_statistics();
// Writes "TRANS n REJ" for transaction n.
QN_API void write_reject_line(int32_t transaction);
// Forgets the readers' state (a new run).
QN_API void reset_readers();
// The transactions of the run's input passed over before its first
// transaction (START n passes the n - 1 before the n-th): they count
// toward STOP's last transaction, never in the statistics.
QN_API int32_t& passed_transactions();
// The transaction limit a reader hands on: STOP names a transaction of
// the input, and those passed over are not in TOTAL.
QN_API int32_t reader_limit();
// FIXFRM's status for a transaction before the first one: its records
// were read past, nothing taken.
inline constexpr int32_t FIXED_PASSED = 3;

// Whether a form reader met in list `list` (-1 the main list, else the
// segment) at `element` hands a deferred form back instead of reading:
// a form deferred in a later list is read before any form of an earlier
// one, and before another form of its own list (kept[2] is where it
// stands).
inline bool deferred_form_waits(int32_t deferred, int32_t list, int32_t element, const int32_t* kept) {
  return deferred != 0 && (list < deferred || (list == deferred && element != kept[2]));
}

}  // namespace qn::modify

QN_EXPORT void FREEFM(int32_t* data_word, uint8_t* line, uint8_t* record, uint8_t* segment_map,
                      int32_t* line_length, uint8_t* present_map, int32_t* scan, int32_t* outcome,
                      const int32_t* restart, int32_t* saved_scan, int32_t* restart_form);
QN_EXPORT void FREEVAL(const int32_t* code, int32_t* field, int32_t* result, uint8_t* line, uint8_t* record,
                       uint8_t* present_map, int32_t* line_length, const int32_t* list_index,
                       const int32_t* repeat);
QN_EXPORT void SKIPREJ(int32_t* end_of_data, uint8_t* line, int32_t* line_length);
// FIXFORM: the form's records (the list from the word index of the
// element's word 4, a next-record entry beginning each further record)
// are read by the record layer's REF2, one call a record, each with its
// control words (qn::share::fixed): state 11, the source mode (a data
// file unless the source is the terminal's, 3), FURTHER added for a
// record after the transaction's first.  The form numbered 1 (CRTSTR 4)
// begins the transaction: its record counter starts again and it counts
// the transaction in TOTAL once its first record is read.  TRACE word 8
// back at 0 is the end of the data (status 0); a transaction the data
// ends before its last record (or form) is rejected: 311 names the first
// field of the record it waited for, the reject line follows, status 2;
// it is never applied, and the next call meets the end.  A record
// refused by REF2 (the error flag) rejects the transaction: its other
// records are read past, "TRANS n REJ" is written and the status is 2.  A
// transaction that gives no field (found by FIRSTB) is read past.  Status
// 1: a transaction was read (or a deferred form handed back).
// A deferred form (flag: -1 the main list's, else its segment) waiting
// for the list this form runs in (mode word: 1 the main list, else the
// segment) is handed back first: the answer takes the deferred flag, the
// three continuation words its kept list start, list end and position,
// the flag is cleared and nothing is read.  Otherwise the answer is 0 and
// the continuation words are the form's own list start, end and position.
// The redisplay value is handed to REF2 as the cursor (a record of a file
// has nothing to show again) and the element's word 5 (the field to
// start at) is taken as given: a fixed form always reads from its first
// field.  The forms are located once a run (PARMS 1794).
QN_EXPORT void FIXFRM(int32_t* status, uint8_t* present_map, uint8_t* segment_map, int32_t* line_length,
                      uint8_t* line, const int32_t* redisplay, const int32_t* list_start, const int32_t* list_end,
                      const int32_t* position, int32_t* continuation_1, int32_t* continuation_2,
                      int32_t* continuation_3, const int32_t* mode, int32_t* answer, const int32_t* kept,
                      int32_t* deferred, const int32_t* word_4, const int32_t* word_5);
QN_EXPORT void FREERD(int32_t* highest_segment, uint8_t* buffer, uint8_t* linrec, const int32_t* source_mode,
                      uint8_t* segment_map, int32_t* fields_given, uint8_t* present_map,
                      const int32_t* continuing, const uint8_t* saved_copy, const int32_t* saved_length);
