// What the test peers share: their options, a log directory that keeps
// every record they are sent as a file, and their main loop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/dde.h"

namespace peer {

// --name value options; a missing one is empty.
std::string option(int argc, char** argv, const char* name);

// The bytes of a data handle.
std::vector<uint8_t> bytes_of(qn::dde::hdata h);

// Saves one received record as <dir>/<nnn>-<item>.bin (nnn counting from
// 001) and appends "<nnn> <item> <length>" to <dir>/index.txt.
void keep(const std::string& dir, const std::string& item, const std::vector<uint8_t>& bytes);

// Appends a line to <dir>/events.txt.
void event(const std::string& dir, const std::string& line);

// Pumps until done() or life milliseconds have passed.
template <typename Done>
void run(uint32_t life, Done done);

}  // namespace peer

#include "qn/win.h"

template <typename Done>
void peer::run(uint32_t life, Done done) {
  uint32_t start = qn::win::tick_count();
  while (!done() && qn::win::tick_count() - start < life) qn::dde::pump(5);
}
