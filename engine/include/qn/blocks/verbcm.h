// VERBCM: verb state that the command loop keeps between commands.
#pragma once
#include "qn/commons.h"

namespace qn::verbcm {

// Skip the after-command clean-up once.
inline constexpr Field<Blk::VERBCM, int32_t> SKIP_CLEANUP{1178};
// Companion flag (-1 idle).
inline constexpr Field<Blk::VERBCM, int32_t> COMPANION{1222};

// Verb code of the report writer: 0 for RETYPE and REPLOT, 29 for the
// hold clause without a report.
inline constexpr Field<Blk::VERBCM, int32_t> REPORT_VERB_CODE{0};

// SCAN's last accepted subcommand line: its length and, from byte 6, up
// to 80 characters of text (bytes 4-5 stand before the text).
inline constexpr Field<Blk::VERBCM, int32_t> LAST_LINE_LENGTH{0};
inline constexpr uint32_t LAST_LINE_LEAD = 4;
inline constexpr Bytes<Blk::VERBCM> LAST_LINE{6, 80};

}  // namespace qn::verbcm
