// The library-wide tail array: the END line and the lines after it of the
// text being read.  One model is built at a time.
#pragma once
#include "qn/afx.h"

namespace qn::meta {
CStringArray& tail_array();
}  // namespace qn::meta
