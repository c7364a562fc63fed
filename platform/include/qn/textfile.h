// Whole text files as the system writes them: lines ended by CR LF.
// Readers accept LF alone as well, and stop at a closing 0x1A.
#pragma once
#include <string>
#include <vector>

#include "qn/api.h"

namespace qn::textfile {

std::vector<std::string> read_lines(const std::string& path);

// Writes through a temporary file in the same directory and renames it,
// so a failed write never leaves a half-written file behind.
bool write_lines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace qn::textfile
