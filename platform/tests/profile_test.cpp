// Settings files read and written the way the system's settings code uses
// them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qn/profile.h"
#include "qn/textfile.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// Exercises reading, listing and writing of INI files on a real file in a temporary directory that
// the fixture makes anew for each test. A test lays down exact bytes with write(), calls the
// profile functions with the file's full path, and checks either the answers or, through read(),
// the raw bytes. Both streams are binary, so the line ends compared are the ones really in the
// file. The member order matters: dir is built from temp, and file from dir.
struct Profile : ::testing::Test {
  qn::test::TempDir temp{"quarn-ini-"};
  std::string dir = temp.path();
  std::string file = dir + "/WQUARN.INI";
  void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::string read() {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string get(const char* s, const char* k, const char* d = "") {
    return profile::get(s, k, d, file.c_str());
  }
};

std::string list(const char* buf, int n) { return std::string(buf, static_cast<size_t>(n)); }

}  // namespace

TEST_F(Profile, SectionsAndKeysAreFoundWithoutRegardToCase) {
  write("; comment\n[Misc]\nTitle = Demo Run \nEmpty=\n[CMDLINE]\ncmd1=a,b\nEX=PROFILE\n");
  EXPECT_EQ(get("MISC", "TITLE"), "Demo Run");
  EXPECT_EQ(get("misc", "title"), "Demo Run");
  EXPECT_EQ(get("misc", "empty", "x"), "");
  EXPECT_EQ(get("misc", "absent", "dflt"), "dflt");
  EXPECT_EQ(get("nosection", "title", "dflt"), "dflt");
  // EX holds PROFILE, which has no leading digits, so the default 7 comes back. Below, 42xyz gives
  // 42 because reading stops at the first character that is no digit.
  EXPECT_EQ(profile::get_int("CMDLINE", "ex", 7, file.c_str()), 7) << "no number in the value";
  write("[Misc]\nCount=42xyz\nNeg=-3\n");
  EXPECT_EQ(profile::get_int("misc", "count", 0, file.c_str()), 42);
  EXPECT_EQ(profile::get_int("misc", "neg", 0, file.c_str()), -3);
}

TEST_F(Profile, NullSectionOrKeyListsNamesEndedByDoubleNul) {
  write("[One]\na=1\nB=2\n[Two]\n");
  char buf[64];
  int n = profile::get_string("one", nullptr, "", buf, sizeof buf, file.c_str());
  // The count leaves out the last NUL: here n is 4 for a, NUL, B, NUL, and n + 1 takes in the
  // fifth byte that ends the list.
  EXPECT_EQ(list(buf, n + 1), std::string("a\0B\0\0", 5));
  n = profile::get_string(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
  EXPECT_EQ(list(buf, n + 1), std::string("One\0Two\0\0", 9));
  n = profile::get_string("one", "a", "", buf, 1, file.c_str());
  EXPECT_EQ(n, 0) << "a value is cut to fit the buffer";
}

TEST_F(Profile, WritesKeepTheRestOfTheFile) {
  // The text starts with bare LF ends, yet CRLF is expected on every line after the writes. A new
  // key goes in before the blank line that closes its section, and a new section goes to the end
  // after a blank line.
  write("; keep me\n[Misc]\nTitle=Old\nOther=1\n\n[Drives]\nD=/data\n");
  ASSERT_TRUE(profile::write_string("MISC", "title", "New", file.c_str()));
  ASSERT_TRUE(profile::write_string("Misc", "Added", "yes", file.c_str()));
  ASSERT_TRUE(profile::write_string("Fresh", "K", "V", file.c_str()));
  EXPECT_EQ(read(),
            "; keep me\r\n[Misc]\r\nTitle=New\r\nOther=1\r\nAdded=yes\r\n\r\n[Drives]\r\nD=/data\r\n\r\n[Fresh]\r\nK=V\r\n");
  // A null value removes one key; a null key, as in the next call, removes the whole section.
  ASSERT_TRUE(profile::write_string("misc", "other", nullptr, file.c_str()));
  ASSERT_TRUE(profile::write_string("DRIVES", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(get("misc", "other", "gone"), "gone");
  EXPECT_EQ(get("drives", "d", "gone"), "gone");
  EXPECT_EQ(get("fresh", "k"), "V");
}

TEST_F(Profile, AMissingFileReadsAsEmptyAndIsCreatedByAWrite) {
  EXPECT_EQ(get("misc", "x", "d"), "d");
  ASSERT_TRUE(profile::write_string("misc", "x", "1", file.c_str()));
  EXPECT_EQ(read(), "[misc]\r\nx=1\r\n");
}

TEST_F(Profile, AnUnwritableDirectoryFailsTheWriteAndLosesNothing) {
  write("[a]\nb=c\n");
  // Only the directory loses its write bit, so the failure expected below comes from the directory
  // and not from the file's own mode.
  chmod(dir.c_str(), 0500);
  if (access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
  EXPECT_FALSE(profile::write_string("a", "b", "d", file.c_str()));
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(get("a", "b"), "c");
}
