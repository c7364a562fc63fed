// A drive of their own for the desktop library's tests: C: is a fresh
// directory (the Windows directory, with WQUARN.INI, is another), made
// the current drive at its root.  Files are made by native path.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "qn/dosname.h"
#include "qn/profile.h"
#include "temp_dir.h"

namespace qn::test {

struct DeskDrive : ::testing::Test {
  std::string root;    // native directory of C:
  std::string windir;  // QUARN_WINDIR

  void SetUp() override {
    windir = temp_dir_for_run("qwdesk-win", "/tmp");
    root = temp_dir_for_run("qwdesk-c", "/tmp");
    ::setenv("QUARN_WINDIR", windir.c_str(), 1);
    ASSERT_TRUE(profile::write_string("Drives", "C", root.c_str(), "WQUARN.INI"));
    dos::reload_drives();
    ASSERT_TRUE(dos::select_drive(3));
    ASSERT_EQ(dos::change_dir("C:\\"), 0);
  }

  // A directory below C:'s root ("A", "A/SUB").
  std::string dir(const std::string& rel) {
    std::string p = root + "/" + rel;
    ::mkdir(p.c_str(), 0755);
    return p;
  }
  std::string file(const std::string& rel, const std::string& bytes = "x") {
    std::string p = root + "/" + rel;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string read(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives a file the local time given as its modification time.
  static void stamp(const std::string& native, int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    utimbuf u{std::mktime(&t), std::mktime(&t)};
    ASSERT_EQ(::utime(native.c_str(), &u), 0);
  }
};

}  // namespace qn::test
