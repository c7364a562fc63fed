// What the page cache, the buffer pool and the disk-full dialog share
// inside QNCORE.
#pragma once
#include <cstdint>
#include <string>

namespace qn::pages {

// The DOS path the engine opens for a 26-byte file name (name-type-mode
// name and remote node); empty when it cannot be had.
std::string dos_path_of(const char* name);
// The DOS path as the failure report shows it: 64 characters, blank-padded.
std::string report_path_of(const char* name);

// The native path of a DOS path, empty when it does not resolve.
std::string native_of(const std::string& dos_path, bool must_exist);

}  // namespace qn::pages
