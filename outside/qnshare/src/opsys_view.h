// OPSYS's road to the hot screen: VIEW HOT file.
#pragma once

namespace qn::share {
// Runs VIEW HOT file from the command line; false (nothing read) when the
// word after VIEW is not HOT.
bool view_hot();
}  // namespace qn::share
