// HOLDCM: state of the hold verbs and of the follow-ups of a report.
#pragma once
#include "qn/commons.h"

namespace qn::holdcm {

// Output word of the last report verb.
inline constexpr Bytes<Blk::HOLDCM> REPORT_OUTPUT_WORD{24, 8};
// The same 8 characters, blank-padded, as the styled viewer's output name
// of an RTF launch.
inline constexpr Bytes<Blk::HOLDCM> VIEWER_OUTPUT_NAME{24, 8};
// Copy of the hold verb's word.
inline constexpr Bytes<Blk::HOLDCM> HOLD_WORD{44, 8};
// Hold kind.
inline constexpr Field<Blk::HOLDCM, int32_t> HOLD_KIND{64};
// CALC follow-up flag (1 runs the spreadsheet follow-up).
inline constexpr Field<Blk::HOLDCM, int32_t> CALC_FOLLOW_UP{80};
// Spreadsheet state; non-zero redefines SYSPRINT to TERMINAL before a
// message.
inline constexpr Field<Blk::HOLDCM, int32_t> SPREADSHEET_STATE{84};

// The bytes SCAN keeps, clears and puts back for its run.
inline constexpr Bytes<Blk::HOLDCM> SCAN_KEPT{0, 96};

// While SCAN runs: the table of BROWSE's work areas (the screen-save
// buffers of its pop-ups), cleared as a whole when SCAN sets them up.
// Entry k (from 1; 10 entries, 6 bytes apart) holds the 16-bit handle of
// the shared block the area lies in (0: the front end allocated it) and
// the far pointer to the area (0: none).  Entries 1-4 are the four areas.
inline constexpr Bytes<Blk::HOLDCM> WORK_AREA_TABLE{0, 68};
inline constexpr Table<Blk::HOLDCM, int16_t> WORK_AREA_HANDLE{8, 6, 10};
inline constexpr Table<Blk::HOLDCM, uint32_t> WORK_AREA_POINTER{10, 6, 10};

}  // namespace qn::holdcm
