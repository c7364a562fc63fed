// TRANCT, the transaction controller of a MODIFY run, with the
// interpreter of the case logic and the database actions of the native
// route (the engine's own files through QNSHARE's record layer).
//
// The controller reads the case record(s) the parser compiled (the case
// table at CRTSTR 40 with its count at 44, or the single record at the
// word index CRTSTR 20 of the case-logic area ADREC), reads transactions
// with the form elements' readers, interprets each list and applies the
// database actions, counts TOTAL and ACCEPTED, and writes the statistics
// at the end.
//
// A TYPE element's text word is the number of its text in the TYPE text
// pool (type_pool.h); its lines are written with QNSHARE's PSUBTP.
//
// The controller's parts (the controller, the element interpreter, holds
// and sorting, the output, the database actions) and the run state they
// share are listed in tranct_run.h.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::modify {

// A PERFORM frame: eleven 32-bit words.
struct PerformFrame {
  int32_t case_number, position, list_end, segment, listing_segment, kind, keep_on_goto, reject_mode,
      last_validate, outcome, continuation;
};
static_assert(sizeof(PerformFrame) == 44, "a PERFORM frame is eleven words");
inline constexpr int kFrameGrowth = 4;

// A case table entry: the 12-character name, the word index of the case
// record, the segment the case starts at, the case segment mask.
inline constexpr At<int32_t> CASE_ENTRY_RECORD{12};
inline constexpr At<int32_t> CASE_ENTRY_START{16};
inline constexpr uint32_t CASE_ENTRY_MASK = 20;

// A column of the hold column table (16 bytes): its length, the LINREC
// position of its field and its 1-based position in the hold record.
inline constexpr At<int16_t> HOLD_COLUMN_LENGTH{4};
inline constexpr At<int16_t> HOLD_COLUMN_LINREC{6};
inline constexpr At<int16_t> HOLD_COLUMN_START{8};

// The deepest the PERFORM stack grew in the last run (its capacity).
QN_API int32_t perform_capacity();

}  // namespace qn::modify

QN_EXPORT void TRANCT();

// One debugger command (the text begins with "DEBUG "); rc 1 = stop the
// run.
QN_EXPORT void DBGCMD(const int16_t* length, const int16_t* reserved, const uint8_t* text, int32_t* rc);
