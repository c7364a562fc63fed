// LINREC: a record work area of the engine; a FILE clause keeps the rest of
// its command line here while the file's description is read.
#pragma once
#include "qn/commons.h"

namespace qn::linrec {

// The rest of the command line after a FILE clause's name.
inline constexpr Bytes<Blk::LINREC> FILE_CLAUSE_TEXT{0, 257};

}  // namespace qn::linrec
