// What the page cache, the buffer pool and the disk-full dialog share
// inside QNCORE.
#pragma once
#include <cstdint>
#include <string>

namespace qn::pages {

// One line on the terminal.
void terminal(const char* text, int length);
void terminal(const std::string& text);

// The engine's fatal end.  Returns only when the end is already under way
// (a nested call); the caller then returns as well.
void end_engine();

// The DOS path the engine opens for a 26-byte file name (name-type-mode
// name and remote node); empty when it cannot be had.
std::string dos_path_of(const char* name);
// The DOS path as the failure report shows it: 64 characters, blank-padded.
std::string report_path_of(const char* name);

// The native path of a DOS path, empty when it does not resolve.
std::string native_of(const std::string& dos_path, bool must_exist);

}  // namespace qn::pages
