// Whole-file reads and writes for the build-time tools.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::tools {

// The file's bytes, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> read_file(const std::string& path);

// Writes the file through a temporary file beside it and renames it into
// place, so that a failed or interrupted build never leaves a partial file.
// On failure returns false and `error` says why.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Removes a stale output after a failed compile; a missing file is fine.
void remove_file(const std::string& path);

}  // namespace qn::tools
