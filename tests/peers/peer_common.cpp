/*
 * Looks up command-line options, copies DDE data into vectors and writes log files, where an empty
 * directory turns logging off.
 */
#include "peer_common.h"

#include <cstdio>
#include <cstring>

namespace peer {

std::string option(int argc, char** argv, const char* name) {
  // Stops one short of the end, so a name given last without a value counts as missing.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

std::vector<uint8_t> bytes_of(qn::dde::hdata h) {
  // The null-buffer call only returns the length, which sizes the copy.
  std::vector<uint8_t> b(qn::dde::get_data(h, nullptr, 0, 0));
  qn::dde::get_data(h, b.data(), static_cast<uint32_t>(b.size()), 0);
  return b;
}

void keep(const std::string& dir, const std::string& item, const std::vector<uint8_t>& bytes) {
  static int count = 0;
  if (dir.empty()) return;
  char seq[16];
  // The number is used up even if the file cannot be opened.
  std::snprintf(seq, sizeof seq, "%03d", ++count);
  std::string path = dir + "/" + seq + "-" + item + ".bin";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  if (FILE* f = std::fopen((dir + "/index.txt").c_str(), "a")) {
    std::fprintf(f, "%s %s %zu\n", seq, item.c_str(), bytes.size());
    std::fclose(f);
  }
}

void event(const std::string& dir, const std::string& line) {
  if (dir.empty()) return;
  // Closing after each line flushes it, so it can be read while the peer runs.
  if (FILE* f = std::fopen((dir + "/events.txt").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace peer
