// Test support for the file layer: a working directory of its own (the
// current directory of drive C:), blank-padded ddnames and
// name-type-mode names, file contents, and the DF table's bytes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host_loader.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/environment.h"
#include "qn/mem.h"
#include "temp_dir.h"

#define CORE(fn) (*qn::test::core_fn<decltype(fn)>(#fn))

namespace qn::test {

// A short directory (the engine's file definitions hold paths of up to 64
// characters), removed when the test program ends.
inline std::string files_dir(const char* prefix = "qnfiles") { return temp_dir_for_run(prefix, "/tmp"); }

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// An 8-byte ddname.
struct Dd {
  uint8_t b[8];
  explicit Dd(const char* s) {
    std::memset(b, ' ', 8);
    std::memcpy(b, s, std::min<size_t>(std::strlen(s), 8));
  }
  operator const uint8_t*() const { return b; }
};

// An 18-byte name-type-mode name.
struct Ntm {
  uint8_t b[18];
  Ntm(const char* name, const char* type, const char* mode = " ") {
    std::memset(b, ' ', 18);
    std::memcpy(b, name, std::min<size_t>(std::strlen(name), 8));
    std::memcpy(b + 8, type, std::min<size_t>(std::strlen(type), 8));
    std::memcpy(b + 16, mode, std::min<size_t>(std::strlen(mode), 2));
  }
  operator const uint8_t*() const { return b; }
};

// The process works in a fresh directory, which is drive C:'s current
// directory.
struct FilesTest : ::testing::Test {
  Host host;
  std::string dir;

  void SetUp() override {
    ::setenv("QUARN_WINDIR", files_dir().c_str(), 1);
    dir = files_dir();
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    dos::reload_drives();
    ASSERT_EQ(host.docomminit(1), 0);
  }

  std::string at(const std::string& name) const { return dir + "/" + name; }

  static void env(const char* name, const char* value) { ASSERT_EQ(CORE(KEEPENV)(name, value), 0) << name; }

  // The DF table's entry i, found through the far pointer of SYSIN's path.
  static uint8_t* df_entry(int i) {
    int16_t flag = 0;
    farptr sysin_path = CORE(_RFDEF)(Dd("SYSIN"), &flag);
    EXPECT_EQ(flag, 1);
    uint8_t* base = mem::at(sysin_path, 1) - df::DOS_PATH;
    return base + i * df::kEntryBytes;
  }

  static std::string df_path(int i) { return reinterpret_cast<const char*>(df_entry(i) + df::DOS_PATH); }

  static int16_t define(const char* ddname, const Ntm& name, char format, int16_t lrecl, char disp,
                        char device, int16_t upper = 0) {
    uint8_t f = static_cast<uint8_t>(format), d = static_cast<uint8_t>(disp), v = static_cast<uint8_t>(device);
    int16_t clear = 0, rc = -1;
    CORE(PCFDF)(Dd(ddname), name, &f, &lrecl, &d, &clear, &v, &upper, &rc);
    return rc;
  }

  static int16_t clear(const char* ddname) {
    uint8_t blank = ' ';
    int16_t lrecl = 0, clear_flag = -1, upper = 0, rc = -1;
    CORE(PCFDF)(Dd(ddname), Ntm("", ""), &blank, &lrecl, &blank, &clear_flag, &blank, &upper, &rc);
    return rc;
  }
};

}  // namespace qn::test
