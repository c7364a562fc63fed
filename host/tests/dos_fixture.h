// Test support for QNHOST's file services: QNHOST loaded by name, drive
// D: mapped to a fresh directory (the current drive), and small native
// file helpers.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host_loader.h"
#include "qn/dosname.h"
#include "qn/profile.h"
#include "temp_dir.h"

namespace qn::test {

inline std::string temp_dir() { return temp_dir_for_run("qnhost", "/tmp"); }

struct DosDrive : ::testing::Test {
  Host host;
  std::string root;  // D:\ natively

  void SetUp() override {
    std::string windir = temp_dir();
    ::setenv("QUARN_WINDIR", windir.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    root = temp_dir();
    ASSERT_TRUE(profile::write_string("Drives", "D", root.c_str(), "WQUARN.INI"));
    dos::reload_drives();
    ASSERT_TRUE(dos::select_drive(4));
  }

  template <typename F>
  F* fn(const char* name) const {
    return host.fn<F>(name);
  }

  std::string native(const std::string& rel) const { return root + "/" + rel; }

  void write(const std::string& rel, const std::string& text) const {
    std::ofstream f(native(rel), std::ios::binary);
    f << text;
  }

  std::string read(const std::string& rel) const {
    std::ifstream f(native(rel), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  bool exists(const std::string& rel) const { return ::access(native(rel).c_str(), F_OK) == 0; }

  void mkdir(const std::string& rel) const { ::mkdir(native(rel).c_str(), 0755); }
};

}  // namespace qn::test
