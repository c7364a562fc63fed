// The master-file model: keys, linking, the writer's layout, the members
// that edit the model, the iterators, SAVE over a file, and the round
// trips over the masters of tests/masters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "meta_fixture.h"
#include "qn/dosname.h"
#include "qndbeng.h"
#include "quarn_run.h"
#include "under_faults.h"

namespace {

using qn::test::MetaTest;
using qn::test::fingerprint;

std::vector<std::string> saved_lines(const std::string& text) {
  CStringArray lines;
  auto m = std::make_unique<CMASTERFILE>(lines = qn::test::lines_of(text), CMASTERFILE::UPDATE);
  EXPECT_EQ(m->GETERROR(), 0) << text;
  EXPECT_EQ(m->SAVE(), 1);
  std::vector<std::string> out;
  for (int i = 0; i < lines.GetSize(); ++i) out.push_back(lines[i].str());
  return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
  for (const auto& l : lines)
    if (l == want) return true;
  return false;
}

TEST_F(MetaTest, WriterLayoutCases) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> want;  // lines that must be written, in order
  } cases[] = {
      {"S2 keys A and B",
       "FILENAME=K, SUFFIX=QRN,$\nSEGNAME=SEG, SEGTYPE=S2,$\nFIELDNAME=A,, A1,$\nFIELDNAME=B,, A1,$\nFIELDNAME=C,, A1,$\n",
       {"SEGNAME=SEG, SEGTYPE=S2", " FIELDNAME=A, ALIAS=A, FORMAT=A1,$", " FIELDNAME=B, ALIAS=B, FORMAT=A1,$",
        " FIELDNAME=C, ALIAS=C, FORMAT=A1,$"}},
      {"two segments without PARENT",
       "FILENAME=T, SUFFIX=QRN,$\nSEGNAME=ONE, SEGTYPE=S0,$\nFIELDNAME=A,, A1,$\nSEGNAME=TWO, SEGTYPE=S0,$\nFIELDNAME=B,, A1,$\n",
       {"SEGNAME=ONE, SEGTYPE=S0", "SEGNAME=TWO, SEGTYPE=S0, PARENT=ONE"}},
      {"FIX type derives ACTUAL",
       "FILENAME=F, SUFFIX=FIX,$\nSEGNAME=R, SEGTYPE=S0,$\nFIELDNAME=Q, ALIAS=Q, FORMAT=I5,$\nFIELDNAME=D, ALIAS=D, FORMAT=D8.2,$\n",
       {" FIELDNAME=Q, ALIAS=Q, FORMAT=I5, ACTUAL=I4,$", " FIELDNAME=D, ALIAS=D, FORMAT=D8.2, ACTUAL=D8,$"}},
      {"QRN field with a title only",
       "FILENAME=Q, SUFFIX=QRN,$\nSEGNAME=R, SEGTYPE=S0,$\nFIELDNAME=X, ALIAS=Y, FORMAT=A8, TITLE=Sales Region,$\n",
       {" FIELDNAME=X, ALIAS=Y, FORMAT=A8,", "   TITLE='Sales Region',$"}},
      {"cross-reference segment writes no fields",
       "FILENAME=C, SUFFIX=QRN,$\nSEGNAME=R, SEGTYPE=S1,$\nFIELDNAME=K,, A4,$\nSEGNAME=X, PARENT=R, CRFILENAME=O, CRKEY=K,$\nFIELDNAME=Z,, A4,$\n",
       {"SEGNAME=X, SEGTYPE=S, PARENT=R", " CRFILENAME=O, CRKEY=K,$"}},
      {"texts that read back",
       "FILENAME=T, SUFFIX=QRN,$\nSEGNAME=R, SEGTYPE=S0,$\nFIELDNAME=X,, A8, TITLE='It''s', DESCRIPTION='a, b', HELPMESSAGE=It's mine,$\n",
       {" FIELDNAME=X, ALIAS=X, FORMAT=A8,", "   DESCRIPTION='a, b',", "   HELPMESSAGE=It's mine,$"}},
      {"synonyms write first names",
       "FILE=S, SUFFIX=QRN,$\nSEGMENT=R, SEGTYPE=S0,$\nGROUP=G, ALIAS=GA, USAGE=A4,$\nFIELD=F, SYNONYM=FA, USAGE=A4, INDEX=I, DESC=D, HELP=H, ACCEPT=A B,$\n",
       {" GROUPNAME=G, ALIAS=GA, FORMAT=A4,$", " FIELDNAME=F, ALIAS=FA, FORMAT=A4, FIELDTYPE=I,", "   DESCRIPTION=D,",
        "   ACCEPTS=A OR B,", "   HELPMESSAGE=H,$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto lines = saved_lines(c.text);
    size_t at = 0;
    for (const std::string& want : c.want) {
      while (at < lines.size() && lines[at] != want) ++at;
      EXPECT_LT(at, lines.size()) << "missing in order: " << want;
    }
    if (std::string(c.what) == "cross-reference segment writes no fields") {
      EXPECT_FALSE(has_line(lines, " FIELDNAME=Z, ALIAS=Z, FORMAT=A4,$"));
    }
    // Everything written reads back.
    CStringArray again;
    for (const auto& l : lines) again.Add(l.c_str());
    CMASTERFILE back(again, CMASTERFILE::READONLY);
    EXPECT_EQ(back.GETERROR(), 0);
  }
}

// A field's name and alias read as a quoted string or a raw value, its
// format and actual as a raw value only: SAVE writes each open where the
// open form reads back, a name or alias quoted where only that does, and
// refuses a model holding one that no written form reads back (it writes
// nothing and returns 0, the loss logged) rather than save a master that
// reads back otherwise.
TEST_F(MetaTest, FieldValuesAreSavedSoTheyReadBackOrTheSaveIsRefused) {
  struct Case {
    const char* what;
    const char* name;
    const char* alias;
    const char* format;
    bool saved;
  } cases[] = {
      {"a blank inside a name", "UNIT PRICE", "UP", "A8", true},
      {"a comma in a name", "PRICE,NET", "P N", "A8", true},
      {"an equals sign in a name and an alias", "A=B", "X=Y", "A8", true},
      {"blanks around a name", " LEAD", "TRAIL ", "A8", true},
      {"an apostrophe in a name", "O'HARA", "OH", "A8", true},
      {"a dollar and a comment mark in an alias", "N", "A$B-*C", "A8", true},
      {"a keyword as a name", "TITLE", "FORMAT", "A8", true},
      {"a number as a name", "12", "3.5", "A8", true},
      {"a blank and an equals sign in a format", "N", "N", "A 8=X", true},
      {"an apostrophe and a comma in a name", "O'HARA,J", "OH", "A8", false},
      {"a name that begins with an apostrophe", "'Q", "Q", "A8", false},
      {"a comma in a format", "N", "N", "A8,2", false},
      {"a format that begins with an apostrophe", "N", "N", "'A8'", false},
      {"a blank at a format's end", "N", "N", "A8 ", false},
  };
  const std::string text = "FILENAME=V, SUFFIX=QRN,$\nSEGNAME=R, SEGTYPE=S1,$\nFIELDNAME=K, ALIAS=KA, FORMAT=A4,$\n"
                           "FIELDNAME=F, ALIAS=FA, FORMAT=A4,$\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CStringArray lines = qn::test::lines_of(text);
    CMASTERFILE m(lines, CMASTERFILE::UPDATE);
    ASSERT_EQ(m.GETERROR(), 0);
    CMASTERFIELD* f = m.GETROOTSEG()->GETFIELDATINDEX(1);
    f->SETNAME(c.name);
    f->SETALIAS(c.alias);
    f->SETFORMAT(c.format);
    mark_log();
    const std::string before = qn::test::fingerprint(m);
    EXPECT_EQ(m.SAVE(), c.saved ? 1 : 0);
    std::string written;
    for (int i = 0; i < lines.GetSize(); ++i) written += lines[i].str() + "\n";
    if (!c.saved) {
      EXPECT_EQ(written, text);
      bool logged = false;
      for (const auto& line : log_since()) logged = logged || line.find("not saved") != std::string::npos;
      EXPECT_TRUE(logged);
      continue;
    }
    CMASTERFILE back(lines, CMASTERFILE::READONLY);
    ASSERT_EQ(back.GETERROR(), 0) << written;
    EXPECT_EQ(qn::test::fingerprint(back), before) << written;
  }
}

// Two segments of one name are read as written (a PARENT names the first
// of them, a segment without one hangs under the segment before it); SAVE
// writes them when every PARENT it writes names its own parent again, and
// refuses a tree with a segment under the second of them.
TEST_F(MetaTest, TwoSegmentsOfOneNameAreSavedOnlyWhenTheirChildrenReadBack) {
  struct Case {
    const char* what;
    std::string text;
    bool saved;
  } cases[] = {
      {"two leaves of one name",
       "SEGNAME=R, SEGTYPE=S1,$\nFIELDNAME=K,, A4,$\nSEGNAME=X, SEGTYPE=S1, PARENT=R,$\nFIELDNAME=A,, A4,$\n"
       "SEGNAME=X, SEGTYPE=S1, PARENT=R,$\nFIELDNAME=B,, A4,$\n",
       true},
      {"a child of the second",
       "SEGNAME=R, SEGTYPE=S1,$\nFIELDNAME=K,, A4,$\nSEGNAME=X, SEGTYPE=S1, PARENT=R,$\nFIELDNAME=A,, A4,$\n"
       "SEGNAME=x, SEGTYPE=S1, PARENT=R,$\nFIELDNAME=B,, A4,$\nSEGNAME=C, SEGTYPE=S1,$\nFIELDNAME=D,, A4,$\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CStringArray lines = qn::test::lines_of(c.text);
    CMASTERFILE m(lines, CMASTERFILE::UPDATE);
    ASSERT_EQ(m.GETERROR(), 0);
    EXPECT_EQ(m.GETNUMSEGMENTS(), 4u - (c.saved ? 1u : 0u));
    const std::string before = qn::test::fingerprint(m, true);
    mark_log();
    EXPECT_EQ(m.SAVE(), c.saved ? 1 : 0);
    std::string written;
    for (int i = 0; i < lines.GetSize(); ++i) written += lines[i].str() + "\n";
    if (!c.saved) {
      EXPECT_EQ(written, c.text);
      bool logged = false;
      for (const auto& line : log_since()) logged = logged || line.find("not saved") != std::string::npos;
      EXPECT_TRUE(logged);
      continue;
    }
    CMASTERFILE back(lines, CMASTERFILE::READONLY);
    ASSERT_EQ(back.GETERROR(), 0) << written;
    EXPECT_EQ(qn::test::fingerprint(back, true), before) << written;
  }
}

TEST_F(MetaTest, SetKeyedMakesS1AndMovesTheFieldFirst) {
  CStringArray lines = qn::test::lines_of(
      "FILENAME=K, SUFFIX=QRN,$\nSEGNAME=SEG, SEGTYPE=KU,$\nFIELDNAME=A,, A1,$\nFIELDNAME=B,, A1,$\n");
  CMASTERFILE m(lines, CMASTERFILE::UPDATE);
  ASSERT_EQ(m.GETERROR(), 0);
  CMASTERSEGMENT* seg = m.GETROOTSEG();
  seg->GETFIELDATINDEX(1)->SETKEYED(1);
  ASSERT_EQ(m.SAVE(), 1);
  EXPECT_EQ(lines[1], CString("SEGNAME=SEG, SEGTYPE=S1"));
  EXPECT_EQ(lines[2], CString(" FIELDNAME=B, ALIAS=B, FORMAT=A1,$"));
}

TEST_F(MetaTest, MembersThatEditTheModel) {
  auto m = from_text("FILENAME=K, SUFFIX=QRN,$\nSEGNAME=SEG, SEGTYPE=S0,$\nFIELDNAME=A,, A1,$\nFIELDNAME=B,, A1,$\n");
  CMASTERSEGMENT* seg = m->GETROOTSEG();
  ASSERT_NE(seg, nullptr);
  CMASTERFIELD* f = seg->GETFIELDATINDEX(0);
  f->SETTITLE("Sales,");
  EXPECT_EQ(f->GETTITLE(), CString("Sales"));
  EXPECT_EQ(seg->GETFIELDATINDEX(3), nullptr);
  CMASTERFIELD* added = seg->GETFIELDATINDEX(2);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GETNAME(), CString(""));
  EXPECT_EQ(added->GETGROUP(), 0);
  EXPECT_EQ(seg->GETNUMFIELDS(), 3);
  EXPECT_EQ(m->GETNUMFIELDS(), 3u);
  EXPECT_EQ(seg->FINDFIELDINDEX(3), nullptr);
  EXPECT_EQ(seg->FINDFIELDINDEX(-1), nullptr);
  // Deleting through the segment takes it out of both lists.
  seg->DELETEFIELD(seg->FINDFIELDINDEX(2));
  EXPECT_EQ(seg->GETNUMFIELDS(), 2);
  EXPECT_EQ(m->GETNUMFIELDS(), 2u);
  // A define's text splits at "=" and "/".
  CMASTERDEFINE d(seg);
  d.SETTEXT("PROFIT/D12.2=A-B");
  EXPECT_EQ(d.GETFIELDNAME(), CString("PROFIT"));
  EXPECT_EQ(d.GETFORMAT(), CString("D12.2"));
  EXPECT_EQ(d.GETEXPRESSION(), CString("A-B"));
  d.SETTEXT("NO EQUALS");
  EXPECT_EQ(d.GETFIELDNAME(), CString("PROFIT"));
  // Value checks change kind.
  CACCEPTS a(f);
  a.ADD("X");
  EXPECT_EQ(a.GETAT(0), std::string("X"));
  EXPECT_EQ(a.GETFROM(), nullptr);
  a.MAKERANGE("1", "9");
  EXPECT_EQ(a.GETAT(0), nullptr);
  EXPECT_EQ(a.GETTO(), std::string("9"));
  a.MAKEFIND("F", "FILE", "K");
  EXPECT_EQ(a.GETASFIELD(), std::string("K"));
  a.ADD("Y");
  EXPECT_EQ(a.GETFORMAT(), 0);
  EXPECT_EQ(a.GETCOUNT(), 1);
  EXPECT_EQ(m->SAVE(), 0);  // read only
  EXPECT_EQ(m->SAVEAS("X", "Y"), 1);
}

TEST_F(MetaTest, IteratorsWalkTheTreeBothWays) {
  // ROOT with children A and B; A with children A1 and A2.
  auto m = from_text(
      "FILENAME=T, SUFFIX=QRN,$\nSEGNAME=ROOT,$\nSEGNAME=A, PARENT=ROOT,$\nSEGNAME=B, PARENT=ROOT,$\n"
      "SEGNAME=A1, PARENT=A,$\nSEGNAME=A2, PARENT=A,$\n");
  ASSERT_EQ(m->GETERROR(), 0);
  auto names = [](CMASTERITERATOR& it, bool forward) {
    std::string s;
    for (int guard = 0; guard < 20; ++guard) {
      CMASTERSEGMENT* seg = forward ? it.GETNEXT() : it.GETPREV();
      if (!seg) break;
      s += seg->GETSEGNAME().str() + " ";
    }
    return s;
  };
  CMASTERBREADTHFIRSTITERATOR bf(*m);
  EXPECT_EQ(names(bf, true), "ROOT A B A1 A2 ");
  CMASTERDEPTHFIRSTITERATOR df(*m);
  EXPECT_EQ(names(df, true), "ROOT A A1 A2 B ");
  // Back from the last segment.
  CMASTERDEPTHFIRSTITERATOR dback(*m);
  for (int i = 0; i < 4; ++i) dback.GETNEXT();
  EXPECT_EQ(dback.GETCURRENT()->GETSEGNAME(), CString("B"));
  EXPECT_EQ(names(dback, false), "A2 A1 A ROOT ");
  CMASTERBREADTHFIRSTITERATOR bback(*m);
  for (int i = 0; i < 4; ++i) bback.GETNEXT();
  EXPECT_EQ(bback.GETCURRENT()->GETSEGNAME(), CString("A2"));
  EXPECT_EQ(names(bback, false), "A1 B A ROOT ");
}

TEST_F(MetaTest, AParentThatIsMissingGivesCode2AndKeepsTheModel) {
  std::string text = "FILENAME=T, SUFFIX=QRN,$\nSEGNAME=ROOT,$\nFIELDNAME=A,, A1,$\nSEGNAME=KID, PARENT=NOBODY,$\n";
  std::string path = file("LOST.MAS", text);
  CMASTERFILE m((root + "/LOST.MAS").c_str(), CMASTERFILE::UPDATE);
  EXPECT_EQ(m.GETERROR(), 2);
  EXPECT_EQ(m.GETPARSEERRORMSG(), CString("Parse Failed: Syntax Error in Master."));
  EXPECT_EQ(m.GETNUMSEGMENTS(), 2u);
  EXPECT_EQ(m.GETNUMFIELDS(), 1u);
  EXPECT_EQ(m.SAVE(), 0);
  EXPECT_EQ(read(path), text);
}

TEST_F(MetaTest, FileConstructorCodesAndSaveOverTheFile) {
  CMASTERFILE missing((root + "/NONE.MAS").c_str(), CMASTERFILE::READONLY);
  EXPECT_EQ(missing.GETERROR(), 1);
  EXPECT_EQ(missing.GETPARSEERRORMSG(), CString("Parse Failed: File not found."));
  // The finder finds a DOS name along its directory; .mas is added.
  file("CARS.MAS", "FILENAME=CARS, SUFFIX=QRN,$\nSEGNAME=C, SEGTYPE=S1,$\nFIELDNAME=N,, A4,$\nEND\nDBA=X,$\n");
  CMASTERFILE dos("C:\\CARS", CMASTERFILE::UPDATE);
  EXPECT_EQ(dos.GETERROR(), 0);
  EXPECT_EQ(dos.GETPARSEERRORMSG(), CString("Parse Successful."));
  EXPECT_EQ(dos.GETMASTERFILENAME(), CString("CARS"));
  EXPECT_EQ(dos.SAVE(), 1);
  EXPECT_EQ(read(root + "/CARS.MAS"),
            "FILENAME=CARS, SUFFIX=QRN\r\nSEGNAME=C, SEGTYPE=S1\r\n FIELDNAME=N, ALIAS=N, FORMAT=A4,$\r\nEND\r\nDBA=X,$\r\n");
  // A read-only master cannot be opened for update.
  std::string ro = file("RO.MAS", "FILENAME=RO,$\nSEGNAME=R,$\n");
  ::chmod(ro.c_str(), 0444);
  if (::access(ro.c_str(), W_OK) != 0) {
    CMASTERFILE m(ro.c_str(), CMASTERFILE::UPDATE);
    EXPECT_EQ(m.GETERROR(), 6);
  }
}

// A save on a full disk (a write, the flush or the close failing) leaves
// the old master whole and no temporary beside it, and is logged.
TEST_F(MetaTest, ASaveOnAFullDiskKeepsTheOldMaster) {
  if (!qn::test::in_faulted_run()) {
    for (const char* calls : {"QN_FAULT_CALLS=write", "QN_FAULT_CALLS=close", "QN_FAULT_CALLS=fsync",
                              "QN_FAULT_CALLS=rename"})
      EXPECT_EQ(qn::test::rerun_under_faults({calls, "QN_FAULT_PATH=/FULL/"}), "") << calls;
    return;
  }
  std::string full = dir("FULL");
  std::string text = "FILENAME=OLD, SUFFIX=QRN,$\nSEGNAME=S, SEGTYPE=S1,$\nFIELDNAME=A,, A4,$\n";
  // Made outside the failing directory and linked in.
  dir("SETUP");
  std::string made = file("SETUP/OLD.MAS", text);
  std::string path = full + "/OLD.MAS";
  ASSERT_EQ(::link(made.c_str(), path.c_str()), 0);
  ::unlink(made.c_str());
  mark_log();
  CMASTERFILE m(path.c_str(), CMASTERFILE::UPDATE);
  ASSERT_EQ(m.GETERROR(), 0);
  m.GETROOTSEG()->GETFIELDATINDEX(1)->SETNAME("B");
  EXPECT_EQ(m.SAVE(), 1);
  EXPECT_EQ(read(path), text);
  DIR* d = ::opendir(full.c_str());
  int entries = 0;
  while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
  ::closedir(d);
  EXPECT_EQ(entries, 1);
  bool logged = false;
  for (const auto& line : log_since()) logged = logged || line.find("not saved") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The status of the local database engine's open (HLIOPN, the database
// made when it is new) of master `name` in `where` under `login`: run in
// a child process, which loads the engine and works in that directory
// (the engine's example program takes no login).
int32_t local_open(const std::string& where, const std::string& name, const std::string& login) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fd[0]);
    int32_t status = -1;
    void* engine = ::dlopen(QN_DBENG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto open = engine ? reinterpret_cast<void (*)(int32_t*, void*, qn_fcb*, int32_t*)>(::dlsym(engine, "HLIOPN"))
                       : nullptr;
    // The engine looks for the master in the current directory of the
    // current drive, which the platform took from the test's own.
    if (open && ::chdir(where.c_str()) == 0 && qn::dos::change_dir(qn::dos::to_dos(where)) == 0) {
      qn_fcb fcb;
      std::memset(&fcb, ' ', sizeof fcb);
      std::memcpy(fcb.name, name.data(), std::min<size_t>(8, name.size()));
      std::memcpy(fcb.type, "QRN", 3);
      std::memcpy(fcb.rights, "MODIFY", 6);
      std::memcpy(fcb.userid, "DEMO", 4);
      std::memcpy(fcb.password, login.data(), std::min<size_t>(8, login.size()));
      std::memset(&fcb.newseg_number, 0, sizeof fcb - offsetof(qn_fcb, newseg_number));
      int32_t count = 3, mode = QN_HLI_CREATE;
      open(&count, nullptr, &fcb, &mode);
      status = fcb.status;
    }
    ssize_t n = ::write(pipe_fd[1], &status, sizeof status);
    ::_exit(n == sizeof status ? 0 : 1);
  }
  ::close(pipe_fd[1]);
  int32_t status = -1;
  if (child < 0 || ::read(pipe_fd[0], &status, sizeof status) != sizeof status) status = -1;
  ::close(pipe_fd[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return status;
}

TEST_F(MetaTest, RoundTripsOverTheTestMasters) {
  std::string masters = std::string(QUARN_SOURCE_ROOT) + "/tests/masters";
  DIR* d = ::opendir(masters.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".mas") names.push_back(n);
  }
  ::closedir(d);
  ASSERT_GE(names.size(), 10u);
  std::sort(names.begin(), names.end());
  // Each saved master under its file's name, beside the others saved (the
  // cross-referenced files among them).
  std::string served = dir("SERVED"), originals = dir("ORIGINALS");
  std::vector<std::string> files;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    std::string copy = file(n, read(masters + "/" + n));
    std::string first_print;
    {
      CMASTERFILE m(copy.c_str(), CMASTERFILE::UPDATE);
      ASSERT_EQ(m.GETERROR(), 0);
      first_print = fingerprint(m, true);
      EXPECT_EQ(m.SAVE(), 1);
    }
    std::string once = read(copy);
    {
      CMASTERFILE m(copy.c_str(), CMASTERFILE::UPDATE);
      ASSERT_EQ(m.GETERROR(), 0) << once;
      EXPECT_EQ(fingerprint(m, true), first_print) << once;
      EXPECT_EQ(m.SAVE(), 1);
      files.push_back(m.GETMASTERFILENAME().str());
    }
    EXPECT_EQ(read(copy), once);
    qn::e2e::write_file(served + "/" + files.back() + ".MAS", once);
    qn::e2e::write_file(originals + "/" + files.back() + ".MAS", read(masters + "/" + n));
  }
  // The engine's two master readers take every saved master as they take
  // the master it was saved from: the local database engine's open
  // (HLIOPN, with the login the master's DBA section grants) and quarn's
  // ?F (FILRET, with that password).  The one master they refuse is
  // refused by the engine's own rules, saved or not: the local engine's
  // formats reach I10 and F9, so NUMBERS' I11 and F12.2 give 207 there.
  struct Expect {
    const char* login;
    int32_t local_status;
  };
  const std::map<std::string, Expect> expected = {{"DBA", {"BOSS", 0}}, {"NUMBERS", {"", 207}}};
  auto described = [](const std::string& where, const std::string& f, const std::string& login) {
    qn::e2e::Invocation q;
    q.args = {"NOMENU"};
    if (!login.empty()) q.args.push_back("PASS=" + login);
    q.cwd = where;
    q.input = "?F " + f + "\nFIN\n";
    qn::e2e::Result r = qn::e2e::run(q);
    return std::make_pair(r.status == 0 && r.out.find("(QRN") == std::string::npos &&
                              r.out.find(" FILENAME=  " + f) != std::string::npos,
                          r.out);
  };
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    auto it = expected.find(f);
    Expect e = it == expected.end() ? Expect{"", 0} : it->second;
    std::string saved = qn::e2e::read_file(served + "/" + f + ".MAS");
    for (const std::string& where : {originals, served}) {
      std::string as = where == served ? "saved:\n" + saved : std::string("as written");
      EXPECT_EQ(local_open(where, f, e.login), e.local_status) << as;
      auto [ok, out] = described(where, f, e.login);
      EXPECT_TRUE(ok) << as << "\n" << out;
    }
  }
}

// A database made under a master with a DBA section carries the
// administrator's password whichever engine made it: quarn's CREATE FILE
// stamps it as the local engine's first open does, and each engine then
// opens the other's file under that master and refuses it under a master
// whose DBA password differs (54).
TEST_F(MetaTest, ADatabaseMadeUnderADbaSectionKeepsItsPasswordInBothEngines) {
  const std::string master = read(std::string(QUARN_SOURCE_ROOT) + "/tests/masters/dba.mas");
  std::string other = master;
  other.replace(other.find("DBA=BOSS"), 8, "DBA=CHIEF");
  auto quarn = [](const std::string& where, const std::string& login, const std::string& input) {
    qn::e2e::Invocation q;
    q.args = {"NOMENU", "PASS=" + login};
    q.cwd = where;
    q.input = input + "FIN\n";
    return qn::e2e::run(q).out;
  };
  // Made by quarn.
  std::string by_quarn = dir("BYQUARN");
  qn::e2e::write_file(by_quarn + "/DBA.MAS", master);
  std::string made = quarn(by_quarn, "BOSS", "CREATE FILE DBA\n");
  ASSERT_EQ(made.find("(QRN0"), std::string::npos) << made;
  EXPECT_EQ(local_open(by_quarn, "DBA", "BOSS"), 0);
  qn::e2e::write_file(by_quarn + "/DBA.MAS", other);
  EXPECT_EQ(local_open(by_quarn, "DBA", "CHIEF"), 54);
  // Made by the local engine.
  std::string by_local = dir("BYLOCAL");
  qn::e2e::write_file(by_local + "/DBA.MAS", master);
  ASSERT_EQ(local_open(by_local, "DBA", "BOSS"), 0);
  std::string out = quarn(by_local, "BOSS", "?F DBA\n");
  EXPECT_NE(out.find("EMPNO         SALARY"), std::string::npos) << out;
  qn::e2e::write_file(by_local + "/DBA.MAS", other);
  out = quarn(by_local, "CHIEF", "?F DBA\n");
  EXPECT_NE(out.find("(QRN054)"), std::string::npos) << out;
}

}  // namespace
