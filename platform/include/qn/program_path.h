// Where the system looks for the programs it runs (the helper programs of
// the platform, the outside programs a user starts): the absolute
// directories of PATH, in order, or /usr/local/bin:/usr/bin:/bin when PATH
// is not set.  Relative entries (the empty one among them) are left out,
// so that a program is never found in the current directory.
#pragma once
#include <string>
#include <vector>

#include "qn/api.h"

namespace qn::programs {

QN_API std::vector<std::string> search_dirs();

// A regular file this user may run.
QN_API bool executable(const std::string& native_path);

}  // namespace qn::programs
