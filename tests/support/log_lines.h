// Test support: the texts this process wrote to the installation's log
// (qn/log.h), each without its time and process-id head.  Test processes
// share the build's log, so only this process's lines are read.
#pragma once
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "qn/log.h"

namespace qn::test {

inline std::vector<std::string> own_log_lines() {
  std::vector<std::string> texts;
  std::ifstream in(log::path());
  const std::string pid = std::to_string(::getpid());
  for (std::string line; std::getline(in, line);) {
    // "YYYY-MM-DD HH:MM:SS pid text"
    if (line.size() < 20 || line[10] != ' ' || line[19] != ' ') continue;
    const size_t end = line.find(' ', 20);
    if (end == std::string::npos || line.compare(20, end - 20, pid) != 0) continue;
    texts.push_back(line.substr(end + 1));
  }
  return texts;
}

}  // namespace qn::test
