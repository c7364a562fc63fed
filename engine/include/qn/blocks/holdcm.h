// HOLDCM: state of the hold verbs and of the follow-ups of a report.
#pragma once
#include "qn/commons.h"

namespace qn::holdcm {

// Output word of the last report verb.
inline constexpr Bytes<Blk::HOLDCM> REPORT_OUTPUT_WORD{24, 8};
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

}  // namespace qn::holdcm
