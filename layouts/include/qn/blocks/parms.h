// PARMS: the parameters of a MODIFY run: the segment and field bit maps,
// the START and STOP transaction numbers, the COMPUTE and VALIDATE chain
// handles, the checkpoint interval, the place of the control words, the
// QSET route and the resume request.
#pragma once
#include "qn/commons.h"

namespace qn::parms {

// Segment bit maps hold 8 bytes (bit s = segment s).
inline constexpr uint32_t SEGMENT_MAP_BYTES = 8;
// Field bit maps hold 384 bytes (bit n = field n, so at most 3072 fields).
inline constexpr uint32_t FIELD_MAP_BYTES = 384;

// Segment bit map handed to the external routes.
inline constexpr Bytes<Blk::PARMS> ROUTE_SEGMENTS{0, SEGMENT_MAP_BYTES};
// Process-segment map; bit k set while segment k has a current instance.
inline constexpr Bytes<Blk::PARMS> PROCESS_SEGMENTS{8, SEGMENT_MAP_BYTES};
// The parser's second segment map, ORed into the always-retrieve map.
inline constexpr Bytes<Blk::PARMS> PARSER_SEGMENTS{16, SEGMENT_MAP_BYTES};
// Update-field maps: the UPDATE element's field map is copied to
// UPDATE_FIELDS + 4 x (UPDATE_MAP_SELECT); the first is also the first
// field-change map.
inline constexpr Bytes<Blk::PARMS> UPDATE_FIELDS{32, FIELD_MAP_BYTES};
// Field-present and field-change maps (bit n = field n); the one in use
// begins at PRESENT_FIELDS + 4 x (PRESENT_MAP_SELECT) - 4 and is zeroed per
// transaction.
inline constexpr Bytes<Blk::PARMS> PRESENT_FIELDS{416, FIELD_MAP_BYTES};
// The two files whose cross-references the parser sets up at the end of
// the procedure (8 characters each; blank or zero bytes: none), as the
// file description leaves them.
inline constexpr Bytes<Blk::PARMS> XREF_FILE_1{800, 8};
inline constexpr Bytes<Blk::PARMS> XREF_FILE_2{808, 8};
// Non-zero: with no segment left, the last segment is retrieved instead of
// reject 413.
inline constexpr Bytes<Blk::PARMS> RETRIEVE_LAST{1200, 8};
// START: first transaction number (default 0).
inline constexpr Field<Blk::PARMS, int32_t> START_TRANSACTION{1208};
// STOP: transaction limit (default 110000000); the readers stop when
// TOTAL + 1 exceeds it; set to 1 after a severe database error.
inline constexpr Field<Blk::PARMS, int32_t> TRANSACTION_LIMIT{1212};
// Handle of segment s's ON MATCH COMPUTE/VALIDATE chain, at 1228 + 4s.
inline constexpr Table<Blk::PARMS, int32_t> MATCH_HANDLE{1228 + 4, 4, 64};
// Handle of the main-line VALIDATE chain.
inline constexpr Field<Blk::PARMS, int32_t> MAIN_VALIDATE{1744};
// Handle of the main-line COMPUTE chain.
inline constexpr Field<Blk::PARMS, int32_t> MAIN_COMPUTE{1748};
// Checkpoint interval (default 1000): a reference line every n
// transactions, a commit every n changes.
inline constexpr Field<Blk::PARMS, int32_t> CHECKPOINT_INTERVAL{1752};
// Selects the update-field map.
inline constexpr Field<Blk::PARMS, int16_t> UPDATE_MAP_SELECT{1756};
// Selects the field-present (field-change) map.
inline constexpr Field<Blk::PARMS, int16_t> PRESENT_MAP_SELECT{1760};
// Integer address of the block holding the form control list when it
// outgrew CTLSTR (released with YFRECR at the end of the run).
inline constexpr Field<Blk::PARMS, uint32_t> FORM_LIST_ADDRESS{1772};
// Size of that block.
inline constexpr Field<Blk::PARMS, int32_t> FORM_LIST_SIZE{1776};
// Word index of the procedure's control words (a core word index,
// relocated when non-zero; non-zero: CTLSTR is re-pointed to CORE).
inline constexpr Field<Blk::PARMS, int32_t> CONTROL_WORDS{1780};
// Segments named in actions.
inline constexpr Bytes<Blk::PARMS> ACTION_SEGMENTS{1784, SEGMENT_MAP_BYTES};
// 0 until the first record of the form has been located in the run.
inline constexpr Field<Blk::PARMS, int16_t> FORM_LOCATED{1794};
// Screen module block (passed at start in screen mode; freed at the end).
inline constexpr Field<Blk::PARMS, int32_t> SCREEN_BLOCK{1796};
// The two screen limits the parser stored for the run's CRTFORM screens
// (the first is the screen block above).
inline constexpr Field<Blk::PARMS, int32_t> SCREEN_LIMIT_1{1796};
inline constexpr Field<Blk::PARMS, int32_t> SCREEN_LIMIT_2{1800};
// Cleared at start.
inline constexpr Field<Blk::PARMS, int32_t> WORD_1804{1804};
// Non-zero after a call: stop the run (cleared at start).
inline constexpr Field<Blk::PARMS, int32_t> STOP_RUN{1808};
// Return code of the QSET and QMF routes (0 success; 12345678 after a QMF
// close).
inline constexpr Field<Blk::PARMS, int32_t> ROUTE_RETURN_CODE{1808};
// Non-zero: the QSET route (UMF requests go to it); the field rebuild
// zeroes RECDES 4 at the end of the run when set.
inline constexpr Field<Blk::PARMS, int32_t> QSET_ROUTE{1812};
// The HOLD/run-time mode word the MODIFY parser reads at its start and end
// (saved with the field descriptions around parsing).
inline constexpr Field<Blk::PARMS, int32_t> RUN_MODE_WORD{1812};
// Integer address of CVTX.
inline constexpr Field<Blk::PARMS, uint32_t> CVTX_ADDRESS{1816};
// Integer address of TLCOM.
inline constexpr Field<Blk::PARMS, uint32_t> TLCOM_ADDRESS{1820};
// Non-zero: keep the checkpoint interval the procedure set.
inline constexpr Field<Blk::PARMS, int32_t> CHECKPOINT_SET{1836};
// Resume request: 2 starts the run with a transfer to RESUME_LABEL; any
// non-zero value makes the next transfer of control end the call.
inline constexpr Field<Blk::PARMS, int32_t> RESUME_REQUEST{1840};
// Label to resume at (12 characters).
inline constexpr Bytes<Blk::PARMS> RESUME_LABEL{1844, 12};

// SCAN: the segment map of a condition or of the changed fields, the copy
// of the update map kept around an update, and the word cleared at start.
inline constexpr Bytes<Blk::PARMS> CONDITION_SEGMENTS{24, SEGMENT_MAP_BYTES};
inline constexpr Bytes<Blk::PARMS> UPDATE_FIELDS_COPY{1232, FIELD_MAP_BYTES};
inline constexpr Bytes<Blk::PARMS> SCAN_CLEARED_WORDS{1756, 12};

// The parser's 256-byte work area for compiling expressions, cleared
// before each case is compiled.
inline constexpr Bytes<Blk::PARMS> EXPRESSION_WORK{1232, 256};

// The segments with UPDATE actions.
inline constexpr Bytes<Blk::PARMS> UPDATE_SEGMENTS{24, SEGMENT_MAP_BYTES};

}  // namespace qn::parms
