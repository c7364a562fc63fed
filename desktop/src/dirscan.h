// The directory search of the file finder: the normal files of one DOS
// pattern ("C:\APP\*.QEX"), in the order the system's DOS search gives
// them (by name in upper case, then by name), read with one directory
// listing and one status call a file relative to the directory.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "qn/dosfile.h"

namespace qn::desk {

// The matching normal files (no directories, no devices, nothing else);
// false when the pattern's directory cannot be had.
bool normal_files(std::string_view dos_pattern, std::vector<dos::Entry>* out);

}  // namespace qn::desk
