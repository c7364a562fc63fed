// Report triples for the styled viewer's tests: a fixture text written by
// qnstyrec into the test's own directory, which is the current one (the
// document opens its files by relative DOS names there).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qn/dosname.h"
#include "temp_dir.h"

namespace styled_test {

inline std::string enter_temp_dir() {
  const std::string dir = qn::test::temp_dir_for_run("qnstyled-", "/tmp");
  if (::chdir(dir.c_str()) != 0) std::abort();
  qn::dos::reload_drives();
  return dir;
}

inline void write_bytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}
inline void append_bytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::app) << bytes;
}
inline std::string read_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline bool exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}
// Overwrites bytes at an offset of a file in place.
inline void patch(const std::string& name, long at, const std::string& bytes) {
  std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}
inline std::string le16(int v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

// Runs qnstyrec over the fixture text; the tool's status (0 when written).
inline int styrec(const std::string& fixture, const std::string& report, int indexed = -1) {
  write_bytes(report + ".fixture", fixture);
  std::string cmd = std::string(QNSTYREC_PATH) + (indexed >= 0 ? " -n " + std::to_string(indexed) : "") + " " +
                    report + ".fixture " + report + " 2>" + report + ".err";
  const int rc = std::system(cmd.c_str());
  return rc == 0 ? 0 : 1;
}

// A fixture of n plain lines, line k holding the one run "line k".
inline std::string numbered_lines(int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += "LINE\nRUN font=0 size=10 \"line " + std::to_string(k) + "\"\n";
  return out;
}
inline std::string numbered_text(int k) { return "\tline " + std::to_string(k) + "\r\n"; }

}  // namespace styled_test
