// What the local engine's tests share: a temporary directory that is the
// DOS current directory while a test runs, and small text helpers.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "qn/dosname.h"
#include "temp_dir.h"

namespace dbeng_test {

struct WorkDir {
  qn::test::TempDir made{"qndbeng-", "/tmp"};
  std::string path = made.path();
  std::string before;
  WorkDir() {
    char here[4096];
    before = ::getcwd(here, sizeof here) ? qn::dos::to_dos(here) : std::string();
    std::string d = qn::dos::to_dos(path);
    qn::dos::select_drive(d[0] - 'A' + 1);
    qn::dos::change_dir(d);
  }
  ~WorkDir() {
    if (!before.empty()) qn::dos::change_dir(before);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists(const std::string& name) const { return ::access(file(name).c_str(), F_OK) == 0; }
};

// A blank-padded fixed-width text.
inline std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// The 18-character name of fn ft with drive (and mode) m.
inline std::string name18(const std::string& fn, const std::string& ft, const std::string& m = " ") {
  return pad(fn, 8) + pad(ft, 8) + pad(m, 2);
}

inline const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace dbeng_test
