// Whole text files as the system writes them: lines ended by CR LF.
// Readers accept LF alone as well, and stop at a closing 0x1A.
#pragma once
#include <string>
#include <vector>

#include "qn/api.h"

namespace qn::textfile {

// The lines of a file; none when it is missing or cannot be read.
QN_API std::vector<std::string> read_lines(const std::string& path);
// The same, telling a missing file (true, no lines) from one that exists
// but cannot be read, or is no regular file (false, errno set).
QN_API bool read_lines(const std::string& path, std::vector<std::string>* lines);

// Writes through a temporary file in the same directory and renames it,
// so a failed write never leaves a half-written file behind; the new file
// is written out (fsync) before it replaces the old one.  False, with
// errno set, when the old file stays as it was.
QN_API bool write_lines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace qn::textfile
