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

namespace styled_test {

// A bottom-up 24-bit BMP of w x h pixels, colour(x, y) giving each
// (0x00BBGGRR, y from the top); with or without its 14-byte file header.
template <typename Colour>
std::string bmp24(int w, int h, Colour colour, bool file_header = true) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string bits(size_t(stride * h), '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      char* p = &bits[size_t((h - 1 - y) * stride + x * 3)];
      p[0] = static_cast<char>(c >> 16);
      p[1] = static_cast<char>(c >> 8);
      p[2] = static_cast<char>(c);
    }
  std::string info = le32(40) + le32(w) + le32(h) + le16(1) + le16(24) + le32(0) + le32(0) + le32(0) + le32(0) +
                     le32(0) + le32(0);
  std::string out;
  if (file_header) out = "BM" + le32(int32_t(14 + 40 + bits.size())) + le32(0) + le32(14 + 40);
  return out + info + bits;
}

// An OS/2 core-header BMP of 8 bits a pixel: a 12-byte header, 256 3-byte
// colour entries (entry i = (i, 255 - i, i / 2) as red, green, blue), one
// index a pixel.
template <typename Index>
std::string bmp8_core(int w, int h, Index index) {
  const int stride = (w + 3) / 4 * 4;
  std::string table;
  for (int i = 0; i < 256; ++i) {
    table.push_back(static_cast<char>(i / 2));     // blue
    table.push_back(static_cast<char>(255 - i));   // green
    table.push_back(static_cast<char>(i));         // red
  }
  std::string bits(size_t(stride * h), '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bits[size_t((h - 1 - y) * stride + x)] = static_cast<char>(index(x, y));
  const std::string core = le32(12) + le16(w) + le16(h) + le16(1) + le16(8);
  const int32_t off = 14 + 12 + 256 * 3;
  return "BM" + le32(off + int32_t(bits.size())) + le32(0) + le32(off) + core + table + bits;
}

}  // namespace styled_test
