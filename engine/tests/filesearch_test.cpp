// File search along the engine's search paths: the order of the places
// for each kind of name, enumerations with FCDIR, the search-list text,
// explicit paths and drive letters, and the small path services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/dosname.h"
#include "qn/environment.h"
#include "qn/filesearch.h"
#include "qn/profile.h"
#include "temp_dir.h"

using namespace qn;

// Takes a function's type from its declaration in the headers and its address from a look-up by
// name, so a call made through this macro is still checked by the compiler while it runs whatever
// is registered under that spelling. The argument must therefore be the plain function name,
// because it is also turned into the look-up string.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

std::string fs_dir() { return qn::test::temp_dir_for_run("qnfs", "/tmp"); }

// Leaves a file of exactly one byte, replacing what was there. The unnamed stream closes at the
// end of the statement, so the file is complete before the next look-up. The directory has to
// exist already, as a failed open is not reported here.
void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Copies the text out at once, so a result stays comparable after the engine reuses its storage. A
// null pointer becomes "(null)", which lets a failed look-up be compared like any other string.
std::string text_at(farptr fp) {
  if (fp == 0) return "(null)";
  return reinterpret_cast<const char*>(mem::at(fp, 1));
}

// Drive D: is a fresh tree with the directories the tests name; D:\WORK
// is the current directory.  The environment values are the engine's own.
struct Search : ::testing::Test {
  test::Host host;
  // Native roots of drives D: and E:. Tests create files through these with "/" and expect results
  // spelled with the drive letter.
  std::string d, e;

  // The order matters: the drive table is written before it is reloaded, the directories exist
  // before they become current, and the environment values are set after docomminit because they
  // go through the engine's KEEPENV. E: gets a current directory of its own while D: stays the
  // selected drive.
  void SetUp() override {
    ::setenv("QUARN_WINDIR", fs_dir().c_str(), 1);
    d = fs_dir();
    e = fs_dir();
    ASSERT_TRUE(profile::write_string("Drives", "D", d.c_str(), "WQUARN.INI"));
    ASSERT_TRUE(profile::write_string("Drives", "E", e.c_str(), "WQUARN.INI"));
    for (const char* sub : {"WORK", "TEMP", "DATA1", "DATA2", "BIN", "QP", "EX", "LOAD", "QL"})
      ::mkdir((d + "/" + sub).c_str(), 0755);
    ::mkdir((e + "/HERE").c_str(), 0755);
    dos::reload_drives();
    // Drives count from A: as 1, so 4 selects D:.
    ASSERT_TRUE(dos::select_drive(4));
    ASSERT_EQ(dos::change_dir("D:\\WORK"), 0);
    ASSERT_EQ(dos::change_dir("E:\\HERE"), 0);
    ASSERT_EQ(host.docomminit(1), 0);
    set("QRNTEMP", "D:\\TEMP");
    set("QRNDATA", "D:\\DATA1;D:\\DATA2");
    set("PATH", "D:\\BIN");
    set("QRNPATH", "");
    set("QRNEX", "D:\\EX");
    set("LOADPATH", "D:\\LOAD\\");
    set("QRNLOAD", "D:\\QL");
  }

  // A failed assertion here returns from this helper but not from the test that called it. Tests
  // pass an empty value to take a variable's directories out of the search.
  void set(const char* name, const char* value) { ASSERT_EQ(CORE(KEEPENV)(name, value), 0) << name; }

  // Every match of an enumeration of name, in order.
  std::vector<std::string> enumerate(const char* name) {
    // Both words start at 0 to open a new enumeration, and the same two variables go into each
    // call because the engine keeps its place through them. The limit of 100 turns an enumeration
    // that does not end into a failure instead of a hang.
    std::vector<std::string> out;
    int16_t request = 0, handle = 0;
    for (int i = 0; i < 100; ++i) {
      farptr fp = CORE(_FIND_QUARN_FILE)(&request, name, &handle);
      if (fp == 0) break;
      out.push_back(text_at(fp));
    }
    EXPECT_EQ(handle, 0) << "the handle word is 0 at the end";
    // The context number sits in the high byte and flags in the low byte, so only the high byte is
    // tested for 0.
    EXPECT_EQ(request >> 8, 0) << "the context is gone at the end";
    return out;
  }

  // A null handle pointer asks for one match instead of an enumeration, and the check on the high
  // byte makes sure that no context is left open by it.
  std::string single(const char* name) {
    int16_t request = 0;
    std::string r = text_at(CORE(_FIND_QUARN_FILE)(&request, name, nullptr));
    EXPECT_EQ(request >> 8, 0);
    return r;
  }

  // LIST_REQUEST makes the same function return the directories it would search, joined by ";",
  // instead of a found file. No matching file has to exist for this.
  std::string list(const char* name) {
    int16_t request = search::LIST_REQUEST;
    return text_at(CORE(_FIND_QUARN_FILE)(&request, name, nullptr));
  }
};

}  // namespace

TEST_F(Search, EachKindOfNameIsLookedForAlongItsPlacesInOrder) {
  // The same four files go into all nine directories, so an expected list shows both the order of
  // the places and which places are left out. The mixed case of Car.Mas shows that matching
  // ignores case and that the file name comes back as it is on disk, while the directories come
  // back in lower case.
  for (const char* dir : {"TEMP", "WORK", "DATA1", "DATA2", "BIN", "QP", "EX", "LOAD", "QL"}) {
    touch(d + "/" + dir + "/Car.Mas");
    touch(d + "/" + dir + "/SALES.QRN");
    touch(d + "/" + dir + "/RUN.QEX");
    touch(d + "/" + dir + "/QRNERR.BIN");
  }
  EXPECT_EQ(enumerate("CAR.MAS"),
            (std::vector<std::string>{"D:\\temp\\Car.Mas", "D:\\work\\Car.Mas", "D:\\data1\\Car.Mas",
                                      "D:\\data2\\Car.Mas", "D:\\bin\\Car.Mas"}));
  // QRN files never go along PATH; QRNPATH counts for them.
  EXPECT_EQ(enumerate("SALES.QRN"), (std::vector<std::string>{"D:\\temp\\SALES.QRN", "D:\\work\\SALES.QRN",
                                                               "D:\\data1\\SALES.QRN", "D:\\data2\\SALES.QRN"}));
  set("QRNPATH", "D:\\QP");
  EXPECT_EQ(enumerate("SALES.QRN").back(), "D:\\qp\\SALES.QRN");
  // With QRNPATH defined it replaces PATH for the other types.
  EXPECT_EQ(enumerate("CAR.MAS").back(), "D:\\qp\\Car.Mas");
  // QEX files skip both QRNDATA directories, take QRNEX ahead of QRNPATH, and end with LOADPATH.
  EXPECT_EQ(enumerate("RUN.QEX"), (std::vector<std::string>{"D:\\temp\\RUN.QEX", "D:\\work\\RUN.QEX",
                                                             "D:\\ex\\RUN.QEX", "D:\\qp\\RUN.QEX",
                                                             "D:\\load\\RUN.QEX"}));
  EXPECT_EQ(enumerate("qrnerr.bin"), (std::vector<std::string>{"D:\\ql\\QRNERR.BIN", "D:\\load\\QRNERR.BIN",
                                                                "D:\\work\\QRNERR.BIN", "D:\\qp\\QRNERR.BIN"}));
  // A single look-up takes the first place with a match.
  EXPECT_EQ(single("car.mas"), "D:\\temp\\Car.Mas");
  ::unlink((d + "/TEMP/Car.Mas").c_str());
  // With the TEMP copy deleted the next place answers, so the look-up goes by the present state of
  // the disk and not by its earlier answer.
  EXPECT_EQ(single("car.mas"), "D:\\work\\Car.Mas");
  EXPECT_EQ(single("nothing.mas"), "(null)");
}

// A missing extension, one of an odd length and a name with two dots all get the same general
// list; "A.B.QEX" is thus not treated as a QEX file. "X.QEX" and "*.QEX" differ only in D:\BIN,
// the PATH entry that a wildcard drops. Directories keep the spelling of their variable, including
// the closing backslash of LOADPATH.
TEST_F(Search, TheExtensionChoosesThePlaces) {
  struct Case {
    const char* name;
    const char* list;
  } cases[] = {
      {"X", "D:\\TEMP;D:\\WORK;D:\\DATA1;D:\\DATA2;D:\\BIN"},
      {"x.master", "D:\\TEMP;D:\\WORK;D:\\DATA1;D:\\DATA2;D:\\BIN"},
      {"X.Q", "D:\\TEMP;D:\\WORK;D:\\DATA1;D:\\DATA2;D:\\BIN"},
      {"A.B.QEX", "D:\\TEMP;D:\\WORK;D:\\DATA1;D:\\DATA2;D:\\BIN"},
      {"X.QRN", "D:\\TEMP;D:\\WORK;D:\\DATA1;D:\\DATA2"},
      {"X.brc", "D:\\LOAD\\;D:\\WORK;D:\\EX;D:\\BIN"},
      {"X.BIN", "D:\\QL;D:\\LOAD\\;D:\\WORK;D:\\BIN"},
      {"X.FTM", "D:\\TEMP;D:\\WORK;D:\\DATA1;D:\\DATA2"},
      {"X.EXE", "D:\\QL;D:\\LOAD\\;D:\\WORK;D:\\BIN"},
      {"X.PXB", "D:\\LOAD\\"},
      {"X.HOT", "D:\\TEMP;D:\\WORK;D:\\EX;D:\\BIN"},
      {"X.FNX", "D:\\QL;D:\\LOAD\\;D:\\TEMP;D:\\WORK;D:\\BIN"},
      {"X.QEX", "D:\\TEMP;D:\\WORK;D:\\EX;D:\\BIN;D:\\LOAD\\"},
      {"*.QEX", "D:\\TEMP;D:\\WORK;D:\\EX;D:\\LOAD\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list(c.name), c.list) << c.name;
  }
  // A drive text of "*" adds the current directory.
  set("QRNTEMP", "");
  EXPECT_EQ(list("*:X.PXB"), "D:\\LOAD\\;D:\\WORK");
}

TEST_F(Search, WildcardsNeverGoAlongPath) {
  touch(d + "/BIN/ONE.MAS");
  touch(d + "/DATA2/TWO.MAS");
  EXPECT_EQ(enumerate("*.MAS"), (std::vector<std::string>{"D:\\data2\\TWO.MAS"}));
  EXPECT_EQ(single("ONE.MAS"), "D:\\bin\\ONE.MAS");
  // The pattern would fit ONE.MAS, but its one copy lies in the PATH directory, where the plain
  // name above did find it.
  EXPECT_EQ(single("ON?.MAS"), "(null)");
}

TEST_F(Search, ADriveLetterSearchesThatDrivesCurrentDirectoryOnly) {
  touch(e + "/HERE/CAR.MAS");
  touch(d + "/TEMP/CAR.MAS");
  EXPECT_EQ(single("E:CAR.MAS"), "E:\\here\\CAR.MAS");
  // D:\TEMP holds the file and belongs to the normal search, yet the drive letter narrows the
  // search to D:\WORK, where there is none.
  EXPECT_EQ(single("D:CAR.MAS"), "(null)");
  EXPECT_EQ(list("E:CAR.MAS"), "E:\\HERE");
  EXPECT_EQ(single("E:"), "(null)") << "a drive without a name";
}

TEST_F(Search, AnExplicitPathIsOnlyCheckedForExistence) {
  ::mkdir((d + "/Sub").c_str(), 0755);
  touch(d + "/Sub/Report.Txt");
  EXPECT_EQ(single("D:\\SUB\\report.txt"), "D:\\sub\\Report.Txt");
  EXPECT_EQ(single("d:\\sub\\none.txt"), "(null)");
  EXPECT_EQ(list("D:\\SUB\\report.txt"), "D:\\SUB");
  // An enumeration over an explicit pattern.
  touch(d + "/Sub/Other.txt");
  // The matches are expected in name order, although Report.Txt was created before Other.txt.
  EXPECT_EQ(enumerate("D:\\SUB\\*.TXT"),
            (std::vector<std::string>{"D:\\sub\\Other.txt", "D:\\sub\\Report.Txt"}));
}

TEST_F(Search, TheSearchListNamesEachDirectoryOnceInOrder) {
  set("QRNEX", "D:\\EX;d:\\ex;;D:\\LOAD\\ D:\\Ex");
  EXPECT_EQ(list("RUN.QEX"), "D:\\TEMP;D:\\WORK;D:\\EX;D:\\LOAD\\;D:\\BIN");
  set("QRNPATH", "D:\\QP");
  EXPECT_EQ(list("RUN.QEX"), "D:\\TEMP;D:\\WORK;D:\\EX;D:\\LOAD\\;D:\\QP");
  // A QRNTEMP of the drive's current directory is not listed twice; with
  // no QRNTEMP at all the current directory is still searched.
  set("QRNTEMP", "D:.\\");
  EXPECT_EQ(list("X.MAS"), "D:\\WORK;D:\\DATA1;D:\\DATA2;D:\\QP");
  set("QRNTEMP", "");
  EXPECT_EQ(list("X.MAS"), "D:\\WORK;D:\\DATA1;D:\\DATA2;D:\\QP");
  // Native lists separate their directories by ":".
  set("QRNPATH", "/one:/two");
  EXPECT_EQ(list("X.MAS"), "D:\\WORK;D:\\DATA1;D:\\DATA2;/ONE;/TWO");
}

TEST_F(Search, FcdirEnumeratesAcrossTheListWithCurrentFilesAsBareNames) {
  touch(d + "/TEMP/A.MAS");
  touch(d + "/WORK/B.MAS");
  touch(d + "/WORK/C.MAS");
  touch(d + "/DATA2/D.MAS");
  touch(d + "/DATA2/E.TXT");
  // Five bytes instead of the single one from touch make the size in the find record recognisable.
  // The write has to come before the file is made read-only.
  std::ofstream(d + "/DATA2/D.MAS", std::ios::binary) << "12345";
  ::chmod((d + "/DATA2/D.MAS").c_str(), 0444);
  int16_t request = 0, rc = -1;
  uint8_t record[search::FIND_RECORD_BYTES] = {};
  char path[search::FCDIR_PATH_BYTES];
  std::vector<std::string> paths, names;
  // Passing the same request word again moves to the next match; rc is 0 for each match and 1 at
  // the end. The path buffer is overwritten each time, so every result is copied into the vectors.
  for (int i = 0; i < 20; ++i) {
    CORE(FCDIR)(&request, "*.MAS", path, record, &rc);
    if (rc != 0) break;
    paths.push_back(path);
    names.push_back(reinterpret_cast<char*>(record + search::FIND_NAME));
  }
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(paths, (std::vector<std::string>{"D:\\temp\\A.MAS", "B.MAS", "C.MAS", "D:\\data2\\D.MAS"}));
  EXPECT_EQ(names, (std::vector<std::string>{"A.MAS", "B.MAS", "C.MAS", "D.MAS"}));
  // The record is read after the call that reported the end, so it must still describe D.MAS, the
  // last match.
  EXPECT_EQ(search::FIND_SIZE.get(record), 5);
  EXPECT_EQ(search::FIND_ATTRIB.get(record) & 1, 1) << "read-only";
  EXPECT_EQ(search::FIND_HANDLE.get(record), 0);
  // A plain look-up afterwards gives full paths again.
  EXPECT_EQ(single("B.MAS"), "D:\\work\\B.MAS");
}

TEST_F(Search, FcdirPassesOverPathsTooLongForItsField) {
  // The resulting path has 132 characters: 3 for the drive and root, 120 for the directory, 1
  // backslash and 8 for LONG.MAS. The first call must step over it and report the next directory's
  // file with rc 0.
  std::string deep = "D:\\" + std::string(120, 'L');
  ::mkdir((d + "/" + std::string(120, 'L')).c_str(), 0755);
  touch(d + "/" + std::string(120, 'L') + "/LONG.MAS");
  touch(d + "/DATA1/SHORT.MAS");
  set("QRNDATA", (deep + ";D:\\DATA1").c_str());
  int16_t request = 0, rc = -1;
  uint8_t record[search::FIND_RECORD_BYTES] = {};
  char path[search::FCDIR_PATH_BYTES];
  CORE(FCDIR)(&request, "*.MAS", path, record, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_STREQ(path, "D:\\data1\\SHORT.MAS");
  CORE(FCDIR)(&request, "*.MAS", path, record, &rc);
  EXPECT_EQ(rc, 1);
}

TEST_F(Search, RequestWordsAndTheResultRing) {
  touch(d + "/WORK/A.MAS");
  touch(d + "/WORK/B.MAS");
  // A request word that names another name's context gives nothing.
  int16_t request = 0, handle = 0;
  ASSERT_NE(CORE(_FIND_QUARN_FILE)(&request, "*.MAS", &handle), 0u);
  EXPECT_EQ(request & 1, 1);
  EXPECT_NE(request >> 8, 0);
  // The refused call gets a copy, so the real request word still names the open context when it is
  // tried again after the clearing.
  int16_t stale = request;
  EXPECT_EQ(CORE(_FIND_QUARN_FILE)(&stale, "OTHER.MAS", &handle), 0u);
  // Each result stays valid until the fourth later call.
  int16_t r0 = 0;
  farptr first = CORE(_FIND_QUARN_FILE)(&r0, "A.MAS", nullptr);
  // Three later look-ups are made and the first text is checked after each, which is as long as it
  // is promised to last.
  for (int i = 0; i < 3; ++i) {
    int16_t r = 0;
    CORE(_FIND_QUARN_FILE)(&r, "B.MAS", nullptr);
    EXPECT_EQ(text_at(first), "D:\\work\\A.MAS");
  }
  // Empty names and names of nothing give null.
  int16_t r = 0;
  EXPECT_EQ(CORE(_FIND_QUARN_FILE)(&r, "   ", nullptr), 0u);
  EXPECT_EQ(CORE(_FIND_QUARN_FILE)(&r, nullptr, nullptr), 0u);
  // Clearing frees every context and text.
  uint32_t before = mem::in_use();
  CORE(_FIND_QUARN_CLEAR)();
  EXPECT_LT(mem::in_use(), before);
  EXPECT_EQ(CORE(_FIND_QUARN_FILE)(&request, "*.MAS", &handle), 0u) << "its context is gone";
  request = 0;
  handle = 0;
  EXPECT_EQ(enumerate("*.MAS"), (std::vector<std::string>{"D:\\work\\A.MAS", "D:\\work\\B.MAS"}));
}

TEST_F(Search, MissingDirectoriesAreSkipped) {
  set("QRNDATA", "D:\\NONE;Q:\\UNMAPPED;D:\\DATA2");
  touch(d + "/DATA2/X.MAS");
  EXPECT_EQ(single("X.MAS"), "D:\\data2\\X.MAS");
}

TEST_F(Search, PathfileAndPthsrc) {
  touch(d + "/DATA1/CAR.MAS");
  char field[64];
  // Builds a blank-padded field without a closing NUL. The text must not be longer than 64
  // characters.
  auto fill = [&](const char* s) {
    std::memset(field, ' ', 64);
    std::memcpy(field, s, std::strlen(s));
  };
  int16_t rc = -1;
  fill("*:CAR.MAS");
  CORE(PATHFILE)(field, &rc);
  EXPECT_EQ(rc, 0);
  // A found path is closed by a NUL inside the field: 16 characters, then the NUL, with the blanks
  // behind it left alone up to the last byte.
  EXPECT_STREQ(field, "D:\\data1\\CAR.MAS");
  EXPECT_EQ(field[63], ' ');
  fill("NONE.MAS");
  CORE(PATHFILE)(field, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(std::string(field, 8), "NONE.MAS");

  // A path that the field cannot hold is not cut.
  std::string deep(70, 'P');
  ::mkdir((d + "/" + deep).c_str(), 0755);
  // The full path takes 3 + 70 + 1 + 7 = 81 characters, more than the field's 64, so PATHFILE
  // reports failure and keeps the name as given.
  touch(d + "/" + deep + "/CAR.MAS");
  set("QRNTEMP", ("D:\\" + deep).c_str());
  fill("CAR.MAS");
  CORE(PATHFILE)(field, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(std::string(field, 8), "CAR.MAS ");

  // The larger buffer receives the same 81 characters that PATHFILE refused. A failure sets the
  // caller's pointer to null, so it would have to be set again before another call.
  char buffer[search::PTHSRC_BUFFER_BYTES];
  char* es_di = buffer;
  EXPECT_EQ(CORE(PTHSRC)("CAR.MAS", &es_di), 0);
  EXPECT_EQ(std::string(buffer), "D:\\" + std::string(70, 'p') + "\\CAR.MAS");
  EXPECT_EQ(CORE(PTHSRC)("NONE.MAS", &es_di), 1);
  EXPECT_EQ(es_di, nullptr);
}

TEST_F(Search, PathsrchAndDskfre) {
  touch(d + "/BIN/TOOL.EXE");
  touch(d + "/WORK/HERE.EXE");
  set("QNTOOLS", "D:\\BIN;D:\\NONE");
  char buffer[80];
  // PATHSRCH returns the directory as the variable spells it, here D:\BIN, unlike the lower-case
  // directories of _FIND_QUARN_FILE.
  EXPECT_EQ(CORE(PATHSRCH)(buffer, "TOOL.EXE", "QNTOOLS"), 0);
  EXPECT_STREQ(buffer, "D:\\BIN\\TOOL.EXE");
  EXPECT_EQ(CORE(PATHSRCH)(buffer, "HERE.EXE", "QNTOOLS"), 0) << "the current directory first";
  EXPECT_STREQ(buffer, "D:\\WORK\\HERE.EXE");
  EXPECT_EQ(CORE(PATHSRCH)(buffer, "TOOL.EXE", nullptr), 0) << "PATH by default";
  // An undefined variable fails outright and does not fall back to PATH, which would have found
  // the file.
  EXPECT_NE(CORE(PATHSRCH)(buffer, "TOOL.EXE", "QNUNDEFINED"), 0);

  int16_t clusters = -1, bytes = -1, sectors = -1;
  EXPECT_EQ(CORE(DSKFRE)(" ", &clusters, &bytes, &sectors), 0);
  // A count above 32767 looks negative in the signed word, so it is compared as unsigned. The
  // product on the next line is computed as int and can hold 32768.
  EXPECT_GT(static_cast<uint16_t>(clusters), 0u);
  EXPECT_EQ(bytes * sectors, 32768);
  EXPECT_EQ(CORE(DSKFRE)("E", &clusters, &bytes, &sectors), 0);
  EXPECT_NE(CORE(DSKFRE)("Q", &clusters, &bytes, &sectors), 0) << "an unmapped drive";
}
