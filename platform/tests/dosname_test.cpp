// DOS names over native directories: drives from the settings, current
// directories, case-blind look-up, devices, wildcards, error numbers and
// date and time words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/profile.h"
#include "temp_dir.h"

using namespace qn;

namespace {

std::string dos_dir() { return qn::test::temp_dir_for_run("qndos"); }

void touch(const std::string& path, const std::string& text = "x") {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Drive D: is a fresh directory tree, E: another; C: stays "/".
struct Drives : ::testing::Test {
  std::string d_root, e_root;

  void SetUp() override {
    std::string windir = dos_dir();
    ::setenv("QUARN_WINDIR", windir.c_str(), 1);
    d_root = dos_dir();
    e_root = dos_dir();
    ASSERT_TRUE(profile::write_string("Drives", "D", d_root.c_str(), "WQUARN.INI"));
    ASSERT_TRUE(profile::write_string("Drives", "E", (e_root + "/").c_str(), "WQUARN.INI"));
    ASSERT_TRUE(profile::write_string("Drives", "F", "relative/dir", "WQUARN.INI"));
    ::mkdir((d_root + "/Quarn").c_str(), 0755);
    ::mkdir((d_root + "/Quarn/Data").c_str(), 0755);
    touch(d_root + "/Quarn/Data/Report.TXT", "report");
    touch(d_root + "/Quarn/Data/car.mas");
    touch(d_root + "/Quarn/Data/README");
    touch(d_root + "/Quarn/Data/archive.tar.gz");
    dos::reload_drives();
  }
};

}  // namespace

TEST_F(Drives, SettingsMapLettersAndCIsTheRootByDefault) {
  EXPECT_EQ(dos::drive_root(3), "/");
  EXPECT_EQ(dos::drive_root(4), d_root);
  EXPECT_EQ(dos::drive_root(5), e_root);  // the trailing slash is dropped
  EXPECT_FALSE(dos::drive_mapped(6));     // a relative directory maps nothing
  EXPECT_FALSE(dos::drive_mapped(1));
  EXPECT_EQ(dos::drive_map(), (1u << 2) | (1u << 3) | (1u << 4));
  EXPECT_FALSE(dos::select_drive(1));
  EXPECT_FALSE(dos::select_drive(27));
}

TEST_F(Drives, EachDriveKeepsItsOwnCurrentDirectory) {
  ASSERT_TRUE(dos::select_drive(4));
  EXPECT_EQ(dos::current_dir(), "");
  EXPECT_EQ(dos::full_current_dir(), "D:\\");
  EXPECT_EQ(dos::change_dir("quarn\\DATA"), 0);
  EXPECT_EQ(dos::current_dir(), "Quarn\\Data");  // the names as they are on disk
  EXPECT_EQ(dos::full_current_dir(4), "D:\\Quarn\\Data");
  EXPECT_EQ(dos::change_dir("E:\\"), 0);  // another drive's directory: D: stays
  EXPECT_EQ(dos::current_drive(), 4);
  EXPECT_EQ(dos::current_dir(), "Quarn\\Data");
  EXPECT_EQ(dos::change_dir(".."), 0);
  EXPECT_EQ(dos::current_dir(), "Quarn");
  EXPECT_EQ(dos::change_dir("..\\..\\..\\.."), 0);  // never above the root
  EXPECT_EQ(dos::current_dir(), "");
  struct {
    const char* path;
    uint16_t error;
  } bad[] = {{"NOSUCH", 3}, {"QUARN\\DATA\\CAR.MAS", 3}, {"A:\\", 15}, {"", 3}};
  for (const auto& b : bad) EXPECT_EQ(dos::change_dir(b.path), b.error) << b.path;
  EXPECT_EQ(dos::current_dir(), "");
}

TEST_F(Drives, TheStartingDirectoryComesFromTheProcess) {
  std::string here = d_root + "/Quarn/Data";
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  dos::reload_drives();
  EXPECT_EQ(dos::current_drive(), 4);
  EXPECT_EQ(dos::full_current_dir(), "D:\\Quarn\\Data");
  EXPECT_EQ(dos::resolve("car.mas", dos::Want::Existing).native, here + "/car.mas");
  ASSERT_EQ(::chdir(old), 0);
}

TEST_F(Drives, ResolutionFindsEveryComponentWithoutRegardToCase) {
  struct Case {
    const char* dos;
    dos::Want want;
    uint16_t error;
    const char* native;  // below D:'s root
    const char* shown;   // the DOS path as found
    bool exists;
  } cases[] = {
      {"D:\\QUARN\\DATA\\REPORT.TXT", dos::Want::Existing, 0, "/Quarn/Data/Report.TXT",
       "D:\\Quarn\\Data\\Report.TXT", true},
      {"d:/quarn/data/report.txt", dos::Want::Existing, 0, "/Quarn/Data/Report.TXT",
       "D:\\Quarn\\Data\\Report.TXT", true},
      {"D:\\QUARN\\.\\DATA\\..\\DATA\\CAR.MAS", dos::Want::Existing, 0, "/Quarn/Data/car.mas",
       "D:\\Quarn\\Data\\car.mas", true},
      {"D:\\QUARN\\DATA\\README.", dos::Want::Existing, 0, "/Quarn/Data/README",
       "D:\\Quarn\\Data\\README", true},
      {"D:\\QUARN\\DATA\\MISSING.TXT", dos::Want::Existing, 2, "", "", false},
      {"D:\\QUARN\\NODIR\\CAR.MAS", dos::Want::Existing, 3, "", "", false},
      {"D:\\QUARN\\DATA\\CAR.MAS\\X", dos::Want::Existing, 3, "", "", false},
      {"D:\\QUARN\\DATA\\*.MAS", dos::Want::Existing, 2, "", "", false},
      {"D:\\QUARN\\DATA\\NEW.TXT", dos::Want::Create, 0, "/Quarn/Data/NEW.TXT",
       "D:\\Quarn\\Data\\NEW.TXT", false},
      {"D:\\QUARN\\DATA\\report.txt", dos::Want::Create, 0, "/Quarn/Data/Report.TXT",
       "D:\\Quarn\\Data\\Report.TXT", true},
      {"D:\\NODIR\\NEW.TXT", dos::Want::Create, 3, "", "", false},
      {"D:\\QUARN\\DATA", dos::Want::Directory, 0, "/Quarn/Data", "D:\\Quarn\\Data", true},
      {"D:\\QUARN\\DATA\\CAR.MAS", dos::Want::Directory, 3, "", "", false},
      {"D:\\", dos::Want::Directory, 0, "", "D:\\", true},
      {"Q:\\X", dos::Want::Existing, 15, "", "", false},
  };
  for (const Case& c : cases) {
    dos::Resolved r = dos::resolve(c.dos, c.want);
    EXPECT_EQ(r.error, c.error) << c.dos;
    if (c.error != 0) continue;
    EXPECT_EQ(r.native, c.native[0] ? d_root + c.native : d_root) << c.dos;
    EXPECT_EQ(r.dos, c.shown) << c.dos;
    EXPECT_EQ(r.exists, c.exists) << c.dos;
  }
}

TEST_F(Drives, RelativePathsStartAtTheDrivesCurrentDirectory) {
  ASSERT_EQ(dos::change_dir("D:\\QUARN"), 0);
  ASSERT_TRUE(dos::select_drive(5));
  dos::Resolved r = dos::resolve("D:DATA\\CAR.MAS", dos::Want::Existing);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.native, d_root + "/Quarn/Data/car.mas");
  r = dos::resolve("\\NEW", dos::Want::Create);  // the current drive's root
  EXPECT_EQ(r.native, e_root + "/NEW");
  EXPECT_EQ(dos::absolute("D:DATA\\..\\X.TXT"), "D:\\Quarn\\X.TXT");
  uint16_t err = 0;
  dos::absolute("Z:\\X", &err);
  EXPECT_EQ(err, 15);
}

TEST_F(Drives, DevicesAreFoundInAnyDirectoryWithOrWithoutExtension) {
  struct Case {
    const char* dos;
    dos::Device device;
    uint16_t error;
  } cases[] = {
      {"NUL", dos::Device::Nul, 0},
      {"nul.txt", dos::Device::Nul, 0},
      {"D:\\QUARN\\NUL", dos::Device::Nul, 0},
      {"D:\\NOSUCH\\NUL", dos::Device::Nul, 3},  // the directory must exist
      {"CON", dos::Device::Con, 0},
      {"PRN:", dos::Device::Prn, 0},
      {"LPT1:", dos::Device::Lpt, 0},
      {"lpt2.prn", dos::Device::Lpt, 0},
      {"AUX", dos::Device::Aux, 0},
      {"COM3", dos::Device::Com, 0},
      {"CONFIG.SYS", dos::Device::None, 0},
      {"LPT0", dos::Device::None, 0},
      {"NULL", dos::Device::None, 0},
  };
  ASSERT_TRUE(dos::select_drive(4));
  for (const Case& c : cases) {
    dos::Resolved r = dos::resolve(c.dos, dos::Want::Create);
    EXPECT_EQ(r.error, c.error) << c.dos;
    if (c.error == 0) { EXPECT_EQ(r.device, c.device) << c.dos; }
  }
  EXPECT_EQ(dos::resolve("NUL", dos::Want::Existing).native, "/dev/null");
}

TEST_F(Drives, NativePathsBecomeDosPathsOfTheClosestDrive) {
  EXPECT_EQ(dos::to_dos(d_root + "/Quarn/Data/car.mas"), "D:\\Quarn\\Data\\car.mas");
  EXPECT_EQ(dos::to_dos(d_root), "D:\\");
  EXPECT_EQ(dos::to_dos("/usr/bin/env"), "C:\\usr\\bin\\env");
  EXPECT_EQ(dos::to_dos("/"), "C:\\");
  EXPECT_EQ(dos::to_dos("relative"), "");
}

TEST(DosNames, WildcardsFollowTheDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "CAR.MAS", true},        {"*.*", "README", true},
      {"*.*", "archive.tar.gz", true}, {"*.*", ".", true},
      {"*", "README", true},           {"*", "CAR.MAS", false},
      {"*.MAS", "car.mas", true},      {"*.MAS", "car.mast", false},
      {"C?R.MAS", "CAR.MAS", true},    {"CA?.MAS", "CA.MAS", true},
      {"CA?.MAS", "CARS.MAS", false},  {"C*X.MAS", "CAR.MAS", true},  // "*" takes the rest of the part
      {"*.M?", "X.M", true},           {"*.M?", "X.MAS", false},
      {"README.", "README", true},     {"README", "readme", true},
      {"*.GZ", "archive.tar.gz", true}, {"ARCHIVE.TAR.GZ", "archive.tar.gz", true},
      {"?????.*", "CARS.MAS", true},   {"???.*", "CARS.MAS", false},
      {"*.", "README", true},          {"*.", "CAR.MAS", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos::match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(DosNames, SearchListsSplitAtSemicolonsAndNativeColons) {
  using V = std::vector<std::string>;
  EXPECT_EQ(dos::split_list("C:\\A;D:\\B;;"), (V{"C:\\A", "D:\\B"}));
  EXPECT_EQ(dos::split_list("/usr/bin:/bin"), (V{"/usr/bin", "/bin"}));
  EXPECT_EQ(dos::split_list("C:/x;/y:/z"), (V{"C:/x", "/y", "/z"}));
  EXPECT_EQ(dos::split_list(""), V{});
  EXPECT_EQ(dos::join("C:\\", "X"), "C:\\X");
  EXPECT_EQ(dos::join("C:\\A", "X"), "C:\\A\\X");
  EXPECT_EQ(dos::join("C:", "X"), "C:X");
}

TEST(DosNames, NativeErrorsMapToDosCodesAndRunTimeNumbers) {
  struct Case {
    int native;
    uint16_t dos;
    int crt;
  } cases[] = {
      {ENOENT, 2, 2},  {ENOTDIR, 3, 2}, {EACCES, 5, 13}, {EPERM, 5, 13},  {EROFS, 5, 13},
      {EISDIR, 5, 13}, {EMFILE, 4, 24}, {ENFILE, 4, 24}, {EBADF, 6, 9},   {ENOMEM, 8, 12},
      {EXDEV, 17, 18}, {EEXIST, 80, 17}, {ENOSPC, 112, 28}, {EINVAL, 87, 22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::error_of(c.native), c.dos) << c.native;
    EXPECT_EQ(dos::crt_errno(c.native), c.crt) << c.native;
  }
}

TEST(DosNames, DateAndTimeWordsFromLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    time_t t;
    uint16_t date, time;
  } cases[] = {
      // 3 March 1995 14:25:37 -> day 3, month 3, year 15; 14:25:36 (2-second steps)
      {794240737, (15 << 9) | (3 << 5) | 3, (14 << 11) | (25 << 5) | 18},
      // before 1980: 1 January 1980 0:00
      {0, (0 << 9) | (1 << 5) | 1, 0},
      // 31 December 1999 23:59:59
      {946684799, (19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::date_word(c.t), c.date) << c.t;
    EXPECT_EQ(dos::time_word(c.t), c.time) << c.t;
  }
  EXPECT_EQ(dos::from_words(cases[0].date, cases[0].time), 794240736);
  dos::DateTime d = dos::local(794240737);
  EXPECT_EQ(d.year, 1995);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 3);
  EXPECT_EQ(d.weekday, 5);  // a Friday
}

TEST_F(Drives, ReadOnlyComesFromTheOwnersWritePermission) {
  std::string f = d_root + "/Quarn/Data/car.mas";
  uint8_t attr = 0xFF;
  ASSERT_TRUE(dos::attributes_of(f, &attr));
  EXPECT_EQ(attr, 0);
  ::chmod(f.c_str(), 0444);
  ASSERT_TRUE(dos::attributes_of(f, &attr));
  EXPECT_EQ(attr, dos::ATTR_READONLY);
  EXPECT_TRUE(dos::read_only(f));
  ASSERT_TRUE(dos::attributes_of(d_root + "/Quarn", &attr));
  EXPECT_EQ(attr, dos::ATTR_DIRECTORY);
  EXPECT_FALSE(dos::attributes_of(d_root + "/none", &attr));
}

TEST_F(Drives, SearchesListMatchingEntriesInNameOrder) {
  ::mkdir((d_root + "/Quarn/Data/Sub").c_str(), 0755);
  ::mkfifo((d_root + "/Quarn/Data/pipe.mas").c_str(), 0644);
  std::vector<dos::Entry> found;
  auto names = [&] {
    std::string s;
    for (const dos::Entry& e : found) s += e.name + " ";
    return s;
  };
  EXPECT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.*", 0, &found), 0);
  EXPECT_EQ(names(), "archive.tar.gz car.mas README Report.TXT ");
  EXPECT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.*", dos::ATTR_DIRECTORY, &found), 0);
  EXPECT_EQ(names(), ". .. archive.tar.gz car.mas README Report.TXT Sub ");
  EXPECT_EQ(found[6].attr, dos::ATTR_DIRECTORY);
  EXPECT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.MAS", 0x37, &found), 0);
  EXPECT_EQ(names(), "car.mas ");  // the pipe is never listed
  EXPECT_EQ(found[0].size, 1u);
  EXPECT_EQ(dos::find_all("D:\\*.*", dos::ATTR_DIRECTORY, &found), 0);
  EXPECT_EQ(names(), "Quarn ");  // no "." and ".." at a drive's root
  EXPECT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.XYZ", 0, &found), 2);
  EXPECT_EQ(dos::find_all("D:\\QUARN\\NONE\\*.*", 0, &found), 3);
  EXPECT_EQ(dos::find_all("D:\\QUARN\\DATA\\", 0, &found), 2);
}

// A directory whose listing is kept between look-ups still answers every
// change made to it: names added, removed and renamed since the listing
// was read, whether or not the directory looked settled when it was read.
TEST_F(Drives, KeptListingsFollowTheDirectoryAsItChanges) {
  const std::string data = d_root + "/Quarn/Data";
  auto settle = [&] {
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, data.c_str(), old, 0), 0);
  };
  auto found = [](const char* dos) { return dos::resolve(dos, dos::Want::Existing).error == 0; };
  settle();
  EXPECT_TRUE(found("D:\\QUARN\\DATA\\REPORT.TXT"));
  touch(data + "/Added.txt");
  EXPECT_TRUE(found("D:\\QUARN\\DATA\\ADDED.TXT"));
  settle();
  EXPECT_TRUE(found("D:\\QUARN\\DATA\\ADDED.TXT"));
  ASSERT_EQ(::rename((data + "/Added.txt").c_str(), (data + "/Moved.txt").c_str()), 0);
  EXPECT_FALSE(found("D:\\QUARN\\DATA\\ADDED.TXT"));
  EXPECT_TRUE(found("D:\\QUARN\\DATA\\MOVED.TXT"));
  // A removal that leaves the change time as it was (set back by hand)
  // is still seen: a name found in a kept listing is checked on disk.
  settle();
  EXPECT_TRUE(found("D:\\QUARN\\DATA\\MOVED.TXT"));
  ASSERT_EQ(::unlink((data + "/Moved.txt").c_str()), 0);
  settle();
  EXPECT_FALSE(found("D:\\QUARN\\DATA\\MOVED.TXT"));
}

// Inside a listing pass each directory is read once for all look-ups; they
// find exactly what look-ups outside a pass find, and once the pass is over
// a name made during it is found.
TEST_F(Drives, ALookUpPassFindsTheSameNamesAndForgetsItsListingsAfterwards) {
  const std::string data = d_root + "/Quarn/Data";
  touch(data + "/report.txt", "second spelling");
  struct Case {
    const char* dos;
    dos::Want want;
    uint16_t error;
  };
  const Case cases[] = {
      {"D:\\QUARN\\DATA\\REPORT.TXT", dos::Want::Existing, 0},
      {"D:\\quarn\\data\\Report.TXT", dos::Want::Existing, 0},
      {"D:\\QUARN\\DATA\\CAR.MAS", dos::Want::Existing, 0},
      {"D:\\QUARN\\DATA\\NONE.TXT", dos::Want::Existing, 2},
      {"D:\\QUARN\\NONE\\CAR.MAS", dos::Want::Existing, 3},
      {"D:\\QUARN\\DATA\\NEW.TXT", dos::Want::Create, 0},
      {"D:\\QUARN\\DATA", dos::Want::Directory, 0},
  };
  std::vector<dos::Resolved> outside;
  for (const Case& c : cases) outside.push_back(dos::resolve(c.dos, c.want));
  std::vector<dos::Entry> listed_outside, listed_inside;
  ASSERT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.TXT", 0, &listed_outside), 0);
  {
    dos::ListingPass pass;
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].dos);
      dos::Resolved r = dos::resolve(cases[i].dos, cases[i].want);
      EXPECT_EQ(r.error, cases[i].error);
      EXPECT_EQ(r.error, outside[i].error);
      EXPECT_EQ(r.native, outside[i].native);
      EXPECT_EQ(r.exists, outside[i].exists);
    }
    ASSERT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.TXT", 0, &listed_inside), 0);
    ASSERT_EQ(listed_inside.size(), listed_outside.size());
    for (size_t i = 0; i < listed_inside.size(); ++i)
      EXPECT_EQ(listed_inside[i].name, listed_outside[i].name);
    EXPECT_EQ(listed_inside.size(), 2u);  // Report.TXT and report.txt
    touch(data + "/Later.Txt");
  }
  EXPECT_EQ(dos::resolve("D:\\QUARN\\DATA\\LATER.TXT", dos::Want::Existing).error, 0);
  ASSERT_EQ(dos::find_all("D:\\QUARN\\DATA\\*.TXT", 0, &listed_outside), 0);
  EXPECT_EQ(listed_outside.size(), 3u);
}

// A settings file a pass writes for the first time is read back under
// another spelling of its name while the pass is still open.
TEST_F(Drives, ASettingsFileMadeDuringAPassIsFoundByItsOtherSpellings) {
  dos::ListingPass pass;
  EXPECT_EQ(profile::get("misc", "key", "none", "fresh.ini"), "none");
  ASSERT_TRUE(profile::write_string("misc", "key", "set", "Fresh.INI"));
  EXPECT_EQ(profile::get("misc", "key", "none", "FRESH.INI"), "set");
  EXPECT_EQ(profile::get("misc", "key", "none", "fresh.ini"), "set");
}

// Inside a pass a directory reached through a link and by its own path is
// listed once for both; each path still finds what it finds outside a
// pass, and a different directory (here one holding other spellings of
// the same names) is never answered from another's listing.
TEST_F(Drives, APassListsADirectoryReachedByTwoPathsOnceAndKeepsOthersApart) {
  const std::string data = d_root + "/Quarn/Data";
  ASSERT_EQ(::symlink(data.c_str(), (d_root + "/Link").c_str()), 0);
  ASSERT_EQ(::mkdir((d_root + "/Other").c_str(), 0755), 0);
  touch(d_root + "/Other/Report.dat");
  touch(d_root + "/Other/CAR.MAS");
  const char* patterns[] = {"D:\\QUARN\\DATA\\*.*", "D:\\LINK\\*.*", "D:\\OTHER\\*.*",
                            "D:\\LINK\\REPORT.*", "D:\\OTHER\\REPORT.*", "D:\\quarn\\data\\*.MAS"};
  const char* files[] = {"D:\\LINK\\CAR.MAS",   "D:\\OTHER\\CAR.MAS", "D:\\OTHER\\REPORT.DAT",
                         "D:\\LINK\\REPORT.DAT", "D:\\QUARN\\DATA\\REPORT.DAT", "D:\\LINK\\README"};
  auto names = [](const char* pattern) {
    std::vector<dos::Entry> found;
    dos::find_all(pattern, 0, &found);
    std::string all;
    for (const dos::Entry& e : found) all += e.name + ";";
    return all;
  };
  std::vector<std::string> listed_outside, native_outside;
  for (const char* p : patterns) listed_outside.push_back(names(p));
  for (const char* f : files) native_outside.push_back(dos::resolve(f, dos::Want::Existing).native);
  EXPECT_EQ(listed_outside[1], listed_outside[0]);
  EXPECT_EQ(listed_outside[2], "CAR.MAS;Report.dat;");
  {
    dos::ListingPass pass;
    // Each order: the link first, then the directory's own path, and back.
    for (int round = 0; round < 2; ++round)
      for (size_t i = 0; i < std::size(patterns); ++i) {
        const size_t at = round ? std::size(patterns) - 1 - i : i;
        SCOPED_TRACE(patterns[at]);
        EXPECT_EQ(names(patterns[at]), listed_outside[at]);
      }
    for (size_t i = 0; i < std::size(files); ++i) {
      SCOPED_TRACE(files[i]);
      EXPECT_EQ(dos::resolve(files[i], dos::Want::Existing).native, native_outside[i]);
    }
  }
  EXPECT_EQ(native_outside[0], d_root + "/Link/car.mas");
  EXPECT_EQ(native_outside[3], "");
  ::unlink((d_root + "/Link").c_str());
}

// A settled directory's listing goes on from one pass to the next; every
// change made to the directory between the two passes (a name added in
// another spelling, one removed, one renamed, a subdirectory made) is seen
// by the second pass, by a look-up and by a pattern search alike.
TEST_F(Drives, ChangesBetweenTwoPassesAreSeenByTheSecond) {
  struct Case {
    const char* dir;
    std::function<void(const std::string&)> change;
    const char* look_up;  // a DOS name in the directory
    uint16_t error;       // what the second pass's look-up answers
    const char* listed;   // what the second pass's search of *.* lists
  };
  const Case cases[] = {
      {"Added", [](const std::string& d) { touch(d + "/Late.Txt"); }, "LATE.TXT", 0, "keep.txt;Late.Txt;old.txt;"},
      {"Removed", [](const std::string& d) { ::unlink((d + "/old.txt").c_str()); }, "OLD.TXT", 2, "keep.txt;"},
      {"Renamed",
       [](const std::string& d) { ::rename((d + "/old.txt").c_str(), (d + "/New.TXT").c_str()); },
       "NEW.TXT", 0, "keep.txt;New.TXT;"},
      {"Subdir", [](const std::string& d) { ::mkdir((d + "/Inner").c_str(), 0755); }, "INNER", 0,
       "keep.txt;old.txt;"},
      {"Unchanged", [](const std::string&) {}, "OLD.TXT", 0, "keep.txt;old.txt;"},
  };
  for (const Case& c : cases) {
    const std::string d = d_root + "/" + c.dir;
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    touch(d + "/old.txt");
    touch(d + "/keep.txt");
  }
  // Only a directory left alone for a while has its listing carried on.
  ::sleep(4);
  auto listed = [](const std::string& pattern) {
    std::vector<dos::Entry> found;
    dos::find_all(pattern, 0, &found);
    std::string all;
    for (const dos::Entry& e : found) all += e.name + ";";
    return all;
  };
  {
    dos::ListingPass first;
    for (const Case& c : cases) {
      const std::string dos = std::string("D:\\") + c.dir + "\\";
      EXPECT_EQ(dos::resolve(dos + "KEEP.TXT", dos::Want::Existing).error, 0);
      EXPECT_EQ(listed(dos + "*.*"), "keep.txt;old.txt;");
    }
  }
  for (const Case& c : cases) c.change(d_root + "/" + c.dir);
  dos::ListingPass second;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string dos = std::string("D:\\") + c.dir + "\\";
    EXPECT_EQ(dos::resolve(dos + c.look_up, dos::Want::Existing).error, c.error);
    EXPECT_EQ(listed(dos + "*.*"), c.listed);
    EXPECT_EQ(dos::resolve(dos + "KEEP.TXT", dos::Want::Existing).error, 0);
  }
}
