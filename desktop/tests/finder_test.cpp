// The file finder over a drive of its own: the search order (masks outer,
// directories inner), environment path lists, the current directory,
// drive-only directories, counts, name lists, the date and time texts;
// the DOS environment block and the white-space helpers; and the flat
// forms a caller binds by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/finder.h"

namespace {

// Sets up two small directories afresh for each test and checks the exact names a CDOSFINDFILE
// gives, in order. A test builds the finder from a mask list and a path list, then pulls matches
// with NEXT until an empty string comes back; NAME, SIZE and the date texts are read while a match
// is current. The byte counts written in SetUp are what the size checks add up, so a change there
// reaches several tests. The DosEnv and WhiteSpace tests need no drive and work on strings alone,
// while the last test calls the finder through symbols looked up in the library.
struct Finder : qn::test::DeskDrive {
  void SetUp() override {
    DeskDrive::SetUp();
    dir("A");
    dir("B");
    file("A/ONE.QEX", "12345");
    file("A/TWO.QEX", "1");
    file("A/SALES.QEX", "123");
    file("A/MASTER.MAS", "1234567");
    file("B/SALES.QEX", "12");
    file("B/THREE.QEX", "");
    file("B/CAR.MAS", "1234");
    file("B/NOTE.TXT");
  }

  // Collects from where the finder stands, not from its first match, and leaves it exhausted. Each
  // NEXT refills out, so the text is copied into the vector before the following call.
  static std::vector<std::string> all(CDOSFINDFILE& f) {
    std::vector<std::string> got;
    CString out;
    while (!f.NEXT(out).IsEmpty()) got.push_back(out.str());
    return got;
  }
};

TEST_F(Finder, MasksAreTheOuterLoopAndDirectoriesTheInnerOne) {
  // Both lists mix upper and lower case, yet the names come back in capitals. Within a directory
  // they are sorted: SetUp makes TWO before SALES, and SALES is expected first.
  CDOSFINDFILE f("*.qex;*.MAS", "c:\\a;C:\\B");
  EXPECT_EQ(all(f), (std::vector<std::string>{"C:\\A\\ONE.QEX", "C:\\A\\SALES.QEX", "C:\\A\\TWO.QEX",
                                              "C:\\B\\SALES.QEX", "C:\\B\\THREE.QEX", "C:\\A\\MASTER.MAS",
                                              "C:\\B\\CAR.MAS"}));
  // Exhausted, it stays so.
  CString out = "x";
  // out starts as "x" so that the next check proves a finished finder clears the caller's string.
  EXPECT_TRUE(f.NEXT(out).IsEmpty());
  EXPECT_TRUE(out.IsEmpty());
  // Blanks and commas separate masks too; a missing directory has no match.
  CDOSFINDFILE g("*.MAS, *.TXT", "C:\\NONE;C:\\B");
  EXPECT_EQ(all(g), (std::vector<std::string>{"C:\\B\\CAR.MAS", "C:\\B\\NOTE.TXT"}));
}

TEST_F(Finder, TheCurrentMatchAndItsDirectory) {
  CDOSFINDFILE f("*.MAS", "C:\\A;C:\\B");
  // Before a search FQNAME gives "nada"; after the matches run out it gives an empty string, so
  // the two states can be told apart.
  EXPECT_EQ(f.FQNAME().str(), "nada");
  CString out;
  EXPECT_EQ(f.GETFIRSTFILE(out).str(), "C:\\A\\MASTER.MAS");
  EXPECT_EQ(f.NAME().str(), "MASTER.MAS");
  EXPECT_EQ(f.PATH().str(), "C:\\A");
  EXPECT_EQ(f.FQPATH().str(), "C:\\A\\");
  EXPECT_EQ(f.SIZE(), 7);
  EXPECT_EQ(f.PATHLIST().str(), "C:\\A;C:\\B");
  // Skips whatever is left in the current directory and goes on to the next in the path list. With
  // C:\B used up, the second call has nowhere to go and gives an empty string.
  EXPECT_EQ(f.FIRSTFILEINNEXTPATH(out).str(), "C:\\B\\CAR.MAS");
  EXPECT_EQ(f.FIRSTFILEINNEXTPATH(out).str(), "");
  EXPECT_EQ(f.FQNAME().str(), "");
  // A new mask list starts afresh.
  f.SETNAME("*.TXT");
  // SETNAME keeps the path list: the new mask finds nothing in C:\A and goes on to C:\B.
  EXPECT_EQ(f.NEXT(out).str(), "C:\\B\\NOTE.TXT");
}

TEST_F(Finder, PathListsFromTheEnvironmentAndTheCurrentDirectory) {
  ::setenv("QRNEX", "c:\\b ; c:\\a", 1);
  // The closing = makes the second argument the name of an environment variable. Its value loses
  // its blanks and is put in capitals.
  CDOSFINDFILE f("TWO.QEX;CAR.MAS", "QRNEX=");
  EXPECT_EQ(f.PATHLIST().str(), "C:\\B;C:\\A");
  // TWO.QEX lies only in the second directory but belongs to the first mask, so it comes ahead of
  // CAR.MAS.
  EXPECT_EQ(all(f), (std::vector<std::string>{"C:\\A\\TWO.QEX", "C:\\B\\CAR.MAS"}));

  // The text is copied because the pointer from getenv may not survive the setenv that follows.
  // PATH belongs to the whole process and is put back for later tests.
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", "C:\\B", 1);
  CDOSFINDFILE p("*.TXT", "PATH=");
  EXPECT_EQ(all(p), std::vector<std::string>{"C:\\B\\NOTE.TXT"});
  ::setenv("PATH", saved.c_str(), 1);

  ASSERT_EQ(qn::dos::change_dir("C:\\A"), 0);
  CDOSFINDFILE here("*.MAS", "");
  // An empty path list turns into ".;", but matches are still reported under the full directory
  // name.
  EXPECT_EQ(here.PATHLIST().str(), ".;");
  EXPECT_EQ(all(here), std::vector<std::string>{"C:\\A\\MASTER.MAS"});
}

TEST_F(Finder, ADriveAloneGetsNoBackslashBeforeTheMask) {
  // This file would turn up below if the finder took C: for C:\.
  file("ROOT.QEX");
  ASSERT_EQ(qn::dos::change_dir("C:\\B"), 0);
  CDOSFINDFILE f("*.QEX", "C:");
  // C:*.QEX is the current directory of C:, not its root.
  EXPECT_EQ(all(f), (std::vector<std::string>{"C:\\B\\SALES.QEX", "C:\\B\\THREE.QEX"}));
  CDOSFINDFILE root_too("*.QEX", "C:\\");
  EXPECT_EQ(all(root_too), std::vector<std::string>{"C:\\ROOT.QEX"});
}

TEST_F(Finder, CountsTotalsAndNameListsSortedAndDistinct) {
  CDOSFINDFILE f("*.QEX", "C:\\A;C:\\B");
  CString out;
  f.NEXT(out);
  EXPECT_EQ(f.COUNT(), 5);
  EXPECT_EQ(f.TOTALSIZE(), 5 + 1 + 3 + 2 + 0);
  // The count is made by a second finder: this one goes on where it was.
  EXPECT_EQ(f.NEXT(out).str(), "C:\\A\\SALES.QEX");

  CString* names = nullptr;
  // Five files match, but SALES.QEX is in both directories and counts once, which leaves 4. The
  // array belongs to the caller and has one more, empty, element after the last name, so the loop
  // reads index 4 too.
  ASSERT_EQ(f.GETNEWFILENAMELIST(names), 4);
  std::vector<std::string> got;
  for (int i = 0; i <= 4; ++i) got.push_back(names[i].str());
  delete[] names;
  EXPECT_EQ(got, (std::vector<std::string>{"ONE.QEX", "SALES.QEX", "THREE.QEX", "TWO.QEX", ""}));

  CString* full = nullptr;
  // With the directory included, the two SALES.QEX differ and both stay.
  ASSERT_EQ(f.GETNEWFQNAMELIST(full), 5);
  EXPECT_EQ(full[1].str(), "C:\\A\\SALES.QEX");
  EXPECT_EQ(full[2].str(), "C:\\A\\TWO.QEX");
  EXPECT_EQ(full[3].str(), "C:\\B\\SALES.QEX");
  delete[] full;

  CDOSFINDFILE none("*.XYZ", "C:\\A");
  // A pointer that is not null, and is never followed, shows that the call itself sets it to null
  // when nothing matches.
  CString* empty = reinterpret_cast<CString*>(&f);
  EXPECT_EQ(none.GETNEWFILENAMELIST(empty), 0);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(none.COUNT(), 0);
}

TEST_F(Finder, DateTimeAndSizeTexts) {
  // The year is counted from 1900 and not cut to two digits, so 1999 gives 99 and 2026 gives 126.
  // An hour of one digit gets a blank in front: 14:05 becomes " 2:05:p". The joined text is the
  // date with its closing blank, then the time.
  struct Case {
    int year, month, day, hour, minute;
    const char *date, *time, *both;
  } cases[] = {
      {2026, 12, 28, 14, 5, "12-28-126 ", " 2:05:p", "12-28-126  2:05:p"},
      {2026, 1, 2, 12, 30, "01-02-126 ", " 0:30:a", "01-02-126  0:30:a"},
      {2001, 3, 4, 9, 7, "03-04-101 ", " 9:07:a", "03-04-101  9:07:a"},
      {1999, 11, 30, 23, 59, "11-30-99 ", "11:59:p", "11-30-99 11:59:p"},
      {2010, 7, 1, 0, 0, "07-01-110 ", " 0:00:a", "07-01-110  0:00:a"},
  };
  std::string path = root + "/A/MASTER.MAS";
  for (const Case& c : cases) {
    stamp(path, c.year, c.month, c.day, c.hour, c.minute);
    CDOSFINDFILE f("MASTER.MAS", "C:\\A");
    CString out;
    ASSERT_FALSE(f.NEXT(out).IsEmpty());
    EXPECT_EQ(f.FILEDATE(out).str(), c.date);
    EXPECT_EQ(f.FILETIME(out).str(), c.time);
    EXPECT_EQ(out.str(), c.time);
    EXPECT_EQ(f.FILEDATETIME(out).str(), c.both);
    EXPECT_EQ(f.FILESIZE(out).str(), "7");
  }
}

TEST(DosEnv, VariablesOfABlock) {
  static const char block[] = "TEMPLATES=X\0TEMP=c:\\tmp\0Path=a;b\0QRN=1=2\0\0";
  CDOSENV env(block);
  CString out;
  // A name ends at = or a blank and matches in either case, but only as a whole: TEMP must pass
  // over TEMPLATES, and TEMPL finds nothing. A value runs to its NUL, so QRN keeps its second =.
  struct Case {
    const char *name, *value;
  } cases[] = {
      {"TEMP", "C:\\TMP"}, {"temp", "C:\\TMP"},   {"TEMP=anything", "C:\\TMP"}, {"TEMP X", "C:\\TMP"},
      {"PATH", "A;B"},     {"TEMPL", ""},         {"QRN", "1=2"},               {"NONE", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.GETVAR(c.name, out).str(), c.value) << c.name;
    EXPECT_EQ(out.str(), c.value) << c.name;
  }
}

TEST(DosEnv, TheTemporaryDirectory) {
  struct Case {
    const char* block;
    size_t size;
    const char* name;
    const char* result;
  };
  // QRNTEMP wins although TEMP stands first in the block. In the next block QRNTEMP is empty, so
  // TEMP is used, and its closing backslash is not doubled.
  static const char both[] = "TEMP=C:\\TMP\0QRNTEMP=D:\\WORK\0\0";
  static const char temp_only[] = "QRNTEMP=\0TEMP=c:\\tmp\\\0\0";
  static const char none[] = "OTHER=1\0\0";
  Case cases[] = {
      {both, sizeof both, "QRNTOOL1.QEX", "D:\\WORK\\QRNTOOL1.QEX"},
      {temp_only, sizeof temp_only, "QRNTOOL1.QEX", "C:\\TMP\\QRNTOOL1.QEX"},
      {none, sizeof none, "QRNTOOL1.QEX", "QRNTOOL1.QEX"},
  };
  for (const Case& c : cases) {
    CDOSENV env(c.block);
    // The path is put in front of the caller's own string, so a CString that can be changed is
    // needed.
    CString name = c.name;
    EXPECT_EQ(env.PREPENDTEMPDIRPATH(name).str(), c.result);
    EXPECT_EQ(name.str(), c.result);
  }
}

TEST(WhiteSpace, StripAndAddOneTrail) {
  CString s = " C:\\A ;\tD:\\B\r\n\v\f; ";
  EXPECT_EQ(qn::desk::STRIPWHITESPACE(s).str(), "C:\\A;D:\\B;");
  EXPECT_EQ(s.str(), "C:\\A;D:\\B;");
  // The trail is added only where it is missing, so " C:\APP ; " ends in one semicolon. Text that
  // strips to nothing gets no trail, and a trail of two characters is added whole.
  struct Case {
    const char *src, *trail, *out;
  } cases[] = {
      {"C:\\APP", ";", "C:\\APP;"}, {" C:\\APP ; ", ";", "C:\\APP;"}, {"  ", ";", ""},
      {"A;", ";", "A;"},           {"A", "", "A"},                   {"A", ";;", "A;;"},
  };
  for (const Case& c : cases) {
    CString out = "junk";
    EXPECT_EQ(qn::desk::STRIPWHITEADDSINGLETRAIL(c.src, out, c.trail).str(), c.out) << c.src;
    EXPECT_EQ(out.str(), c.out);
  }
}

// The flat forms, bound by name from the library the way a caller binds
// them: construct in the caller's storage, fill a result slot, destroy.
TEST_F(Finder, FlatFormsBoundByName) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process; it never loads a
  // second copy.
  void* lib = ::dlopen((std::string(QUARN_DIR) + "/libqwdesk.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  using Make = CDOSFINDFILE* (*)(void*, const char*, const char*);
  using Fills = CString* (*)(CDOSFINDFILE*, CString*, CString*);
  using Count = int16_t (*)(CDOSFINDFILE*);
  using End = void (*)(CDOSFINDFILE*);
  // dlsym knows nothing of types: the aliases above must match the library's functions exactly,
  // with the object as first argument.
  auto make = reinterpret_cast<Make>(::dlsym(lib, "CDOSFINDFILE__CDOSFINDFILE"));
  auto next = reinterpret_cast<Fills>(::dlsym(lib, "CDOSFINDFILE__NEXT"));
  auto time = reinterpret_cast<Fills>(::dlsym(lib, "CDOSFINDFILE__FILETIME"));
  auto count = reinterpret_cast<Count>(::dlsym(lib, "CDOSFINDFILE__COUNT"));
  auto end = reinterpret_cast<End>(::dlsym(lib, "CDOSFINDFILE___CDOSFINDFILE"));
  ASSERT_TRUE(make && next && time && count && end);
  stamp(root + "/B/CAR.MAS", 2026, 12, 28, 14, 5);
  // No destructor runs by itself for an object in raw bytes, hence the explicit end(f).
  alignas(CDOSFINDFILE) unsigned char storage[sizeof(CDOSFINDFILE)];
  CDOSFINDFILE* f = make(storage, "*.MAS", "C:\\B");
  ASSERT_EQ(static_cast<void*>(f), static_cast<void*>(storage));
  CString result, out;
  EXPECT_EQ(next(f, &result, &out)->str(), "C:\\B\\CAR.MAS");
  EXPECT_EQ(out.str(), "C:\\B\\CAR.MAS");
  EXPECT_EQ(time(f, &result, nullptr)->str(), " 2:05:p");
  EXPECT_EQ(count(f), 1);
  end(f);
  ::dlclose(lib);
}

}  // namespace
