// LINREC: a record work area of the engine: the LOAD command clears its
// start; a FILE clause keeps the rest of its command line there while the
// file's description is read.
#pragma once
#include "qn/commons.h"

namespace qn::linrec {

// Cleared by LOAD before a compiled procedure is loaded.
inline constexpr Bytes<Blk::LINREC> LOAD_AREA{0, 6146};
// The rest of the command line after a FILE clause's name.
inline constexpr Bytes<Blk::LINREC> FILE_CLAUSE_TEXT{0, 257};

// Integer addresses the data-maintenance set-up publishes for the run
// time: the data file's DOS name, the date text and the time text.
inline constexpr Field<Blk::LINREC, uint32_t> DATA_FILE_NAME_ADDRESS{396};
inline constexpr Field<Blk::LINREC, uint32_t> DATE_TEXT_ADDRESS{400};
inline constexpr Field<Blk::LINREC, uint32_t> TIME_TEXT_ADDRESS{404};

}  // namespace qn::linrec
