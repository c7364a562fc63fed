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

}  // namespace qn::linrec
