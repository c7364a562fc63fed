// STATCM: the statistics of the current command: its status, the report
// statistics, the page I/O counts, and the transaction counts of a MODIFY
// run.
#pragma once
#include "qn/commons.h"

namespace qn::statcm {

// Status of the current command (8 after a load; the STATE result); set to
// 8 when a message leaves the error flag set.
inline constexpr Field<Blk::STATCM, int32_t> COMMAND_STATUS{0};
// Statistics counters shown by the break menu (the 14th is skipped).
inline constexpr Table<Blk::STATCM, int32_t> COUNTERS{4, 4, 16};
// Report statistics saved and restored by the command loop.
inline constexpr Field<Blk::STATCM, int32_t> REPORT_STATISTIC_4{4};
inline constexpr Field<Blk::STATCM, int32_t> REPORT_STATISTIC_8{8};
// Page I/O count of files other than file 1.
inline constexpr Field<Blk::STATCM, int32_t> OTHER_FILES_IO{16};
// Records read by the default reader.
inline constexpr Field<Blk::STATCM, int32_t> RECORDS_READ{20};
// Stamp written to page bytes 3996-3999.
inline constexpr Field<Blk::STATCM, int32_t> PAGE_STAMP{24};
// TOTAL: transactions read.
inline constexpr Field<Blk::STATCM, int32_t> TRANSACTIONS{24};
// ACCEPTED: transactions accepted.
inline constexpr Field<Blk::STATCM, int32_t> ACCEPTED{28};
// Segments INPUT (holds REJECTED while the statistics are printed).
inline constexpr Field<Blk::STATCM, int32_t> SEGMENTS_INPUT{32};
// Segments UPDATED.
inline constexpr Field<Blk::STATCM, int32_t> SEGMENTS_UPDATED{36};
// Segments DELETED.
inline constexpr Field<Blk::STATCM, int32_t> SEGMENTS_DELETED{40};
// NOMATCH rejects.
inline constexpr Field<Blk::STATCM, int32_t> NOMATCH_REJECTS{44};
// DUPL rejects.
inline constexpr Field<Blk::STATCM, int32_t> DUPLICATE_REJECTS{48};
// FORMAT rejects: the input error count.
inline constexpr Field<Blk::STATCM, int32_t> FORMAT_REJECTS{52};
// INVALID rejects.
inline constexpr Field<Blk::STATCM, int32_t> INVALID_REJECTS{56};
// Page I/O count of file 1.
inline constexpr Field<Blk::STATCM, int32_t> FILE1_IO{64};
// Pages read from the local copy of a remotely served file.
inline constexpr Field<Blk::STATCM, int32_t> LOCAL_COPY_READS{80};
// Pages fetched from the remote node while a local copy was read.
inline constexpr Field<Blk::STATCM, int32_t> REMOTE_FETCHES{84};
// Position of the current transaction text (cleared at start).
inline constexpr Field<Blk::STATCM, int32_t> TRANSACTION_TEXT{116};
// Number of the last message shown; cleared before most verbs.
inline constexpr Field<Blk::STATCM, int32_t> LAST_MESSAGE{124};

// The per-command statistics cleared before most verbs.
inline constexpr Bytes<Blk::STATCM> COMMAND_STATISTICS{0, 80};

}  // namespace qn::statcm
