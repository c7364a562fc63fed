// The private directories a fuzz run makes are removed with their
// contents when the run ends; a run that crashes leaves them for the
// finding.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string>& private_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

inline void remove_private_dirs() {
  std::error_code ignored;
  for (const std::string& d : private_dirs()) std::filesystem::remove_all(d, ignored);
}

// Removes `dir` when the run ends.
inline void remove_at_exit(const std::string& dir) {
  if (private_dirs().empty()) std::atexit(remove_private_dirs);
  private_dirs().push_back(dir);
}

}  // namespace fuzz
