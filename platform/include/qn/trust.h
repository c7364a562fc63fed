// Whether a file may be run as the user who started the program: the
// start-up files (the profile procedure, the configuration file) and the
// stored procedures asked for by name.  A file is trusted when it is a
// regular file owned by this user (or by root) in a directory that only
// this user (or root) can write; a directory named in the key
// "Directories" of section [Trust] of WQUARN.INI (native paths separated
// by ";") is trusted whoever can write it, and so are the files in it.
#pragma once
#include <string>

#include "qn/api.h"

namespace qn::trust {

enum class Verdict {
  Trusted,
  Missing,           // nothing of that name (nothing to run)
  NotRegular,        // a FIFO, a device or a directory
  OwnedByOther,      // the file belongs to another user
  DirectoryShared,   // another user can write its directory
};

QN_API Verdict check(const std::string& native_path);

}  // namespace qn::trust
