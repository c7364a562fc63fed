/*
 * Moves whole files between disk and byte vectors, and reports failure through return values.
 * Filesystem errors are taken as error codes instead of exceptions.
 */
#include "fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qn::tools {

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  // A failure here is not examined, because creating the temporary file below then fails and
  // supplies the message.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot create " + temp + ": " + std::strerror(errno);
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered data, so the test after it also catches a write that fails late,
    // such as on a full disk.
    out.close();
    if (!out) {
      error = "cannot write " + temp;
      fs::remove(temp, ec);
      return false;
    }
  }
  // The stream's scope has ended by now, so the file is closed before it is renamed.
  fs::rename(temp, target, ec);
  if (ec) {
    error = "cannot rename " + temp + " to " + path + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

void remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace qn::tools
