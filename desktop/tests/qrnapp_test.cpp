// The application object and its PXB file: one golden file per revision
// read to the same fields, a save byte-equal to the 4.0 golden, the
// readers' edge cases, the lists and paths, the name rule, archive, the
// one-body SETPXBQUARNPATHS, and saves that fail (a directory that cannot
// be written, a full disk, a read-only file) leaving the old file whole.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/afxwin.h"
#include "qn/dialog.h"
#include "qn/log.h"
#include "qn/qrnapp.h"
#include "qn/win.h"
#include "under_faults.h"

using namespace qn;

namespace {

// Reads a golden file from the source tree by its native path. The tests copy the bytes onto the
// test drive with put(), because CQRNAPP opens DOS paths there and saving must not touch the
// golden itself.
std::string golden(const std::string& name) {
  return test::DeskDrive::read(std::string(QUARN_SOURCE_ROOT) + "/desktop/tests/data/" + name);
}

// Takes over the array that a list getter such as GETTASKLIST handed out: it copies n names and
// frees the array. The caller must not use the pointer afterwards, but may pass the same variable
// to the next getter call.
std::vector<std::string> list_of(CString* a, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(a[i].str());
  delete[] a;
  return v;
}

// The names in a native directory.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> n;
  dos::directory_names(dir, &n);
  std::sort(n.begin(), n.end());
  return n;
}

struct Pxb : test::DeskDrive {
  // QRNPATH is set in lower case on purpose: where a test expects C:\QUARN; from the environment,
  // the reader must have turned it into upper case.
  void SetUp() override {
    DeskDrive::SetUp();
    dir("APPS");
    dir("OUT");
    ::setenv("QRNPATH", "c:\\quarn;", 1);
  }
  std::string put(const std::string& rel, const std::string& bytes) { return file(rel, bytes); }
};

TEST_F(Pxb, EveryRevisionReadsToTheSameFields) {
  // The flag tells whether the revision has a comment line. Revision 1.0 and the oldest form have
  // none, so GETCOMMENT must give an empty text for them.
  struct Case {
    const char* file;
    bool comment;
  } cases[] = {{"APP40.PXB", true}, {"APP30.PXB", true}, {"APP20.PXB", true}, {"APP10.PXB", false},
               {"APPOLD.PXB", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    put(std::string("APPS/") + c.file, golden(c.file));
    // With 0 the path is used as it stands. NameRuleNewSaveAndArchive passes 1, which puts the
    // bare name into the PXBPath directory with the extension PXB.
    CQRNAPP app((std::string("C:\\APPS\\") + c.file).c_str(), 0);
    EXPECT_EQ(app.ISVALID(), 1);
    EXPECT_EQ(app.GETREADONLYFLAG(), 0);
    EXPECT_EQ(app.GETTASKCOUNT(), 2);
    EXPECT_EQ(app.GETDATACOUNT(), 1);
    CString out;
    // The getter fills its argument and also returns the text; both ways are checked here.
    EXPECT_EQ(app.GETTASKMASK(out).str(), "*.QEX");
    EXPECT_EQ(out.str(), "*.QEX");
    EXPECT_EQ(app.GETDATAMASK(out).str(), "*.MAS");
    EXPECT_EQ(app.GETTASKORIGIN().str(), "QRNEX=");
    EXPECT_EQ(app.GETDATAORIGIN().str(), "QRNDATA=");
    EXPECT_EQ(app.GETQUARNORIGIN().str(), "QRNPATH=");
    EXPECT_EQ(app.GETRESOLVEDTASKORIGIN().str(), "C:\\APP;");
    EXPECT_EQ(app.GETRESOLVEDDATAORIGIN().str(), "C:\\DATA;");
    // The oldest form has none: it comes from QRNPATH, in upper case.
    EXPECT_EQ(app.GETRESOLVEDQUARNORIGIN().str(), "C:\\QUARN;");
    CString* tasks = nullptr;
    int n = app.GETTASKLIST(&tasks);
    EXPECT_EQ(list_of(tasks, n), (std::vector<std::string>{"SALES.QEX", "REPORT.QEX"}));
    CString* data = nullptr;
    n = app.GETDATALIST(&data);
    EXPECT_EQ(list_of(data, n), std::vector<std::string>{"CAR.MAS"});
    EXPECT_EQ(app.GETCOMMENT().str(), c.comment ? "Sales figures" : "");
  }
}

TEST_F(Pxb, SaveWritesTheRevision40GoldenAndLeavesNothingInTheCurrentDirectory) {
  // The process's working directory and C:'s current one are both looked
  // at afterwards.
  std::string cwd = test::temp_dir_for_run("qwdesk-cwd", "/tmp");
  // The working directory belongs to the whole process, so it is remembered here and restored in
  // the last line for the tests that follow.
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  put("APPS/APP20.PXB", golden("APP20.PXB"));
  put("APPS/APP30.PXB", golden("APP30.PXB"));
  put("APPS/APP40.PXB", golden("APP40.PXB"));
  // The two forms without a comment are not in this loop: the 4.0 golden holds "Sales figures",
  // which they could not supply. From the second pass on, the save also replaces an existing
  // NEW.PXB.
  for (const char* from : {"C:\\APPS\\APP20.PXB", "C:\\APPS\\APP30.PXB", "C:\\APPS\\APP40.PXB"}) {
    SCOPED_TRACE(from);
    CQRNAPP app(from, 0);
    EXPECT_EQ(app.SAVE("C:\\OUT\\NEW.PXB"), 0);
    EXPECT_EQ(app.GETFILENAME().str(), "C:\\OUT\\NEW.PXB");
    EXPECT_EQ(read(root + "/OUT/NEW.PXB"), golden("APP40.PXB"));
  }
  // A new application made through the setters writes the same bytes.
  CQRNAPP made;
  // The three origins are given in different shapes, with blanks around, with a closing semicolon
  // and without one. To match the golden they must be written as C:\APP; and C:\DATA; and
  // C:\QUARN; alike.
  made.SETRESOLVEDTASKORIGIN(" C:\\APP ");
  made.SETRESOLVEDDATAORIGIN("C:\\DATA;");
  made.SETRESOLVEDQUARNORIGIN("C:\\QUARN");
  // No mask or origin name is set on this application, so its defaults have to be those of the
  // golden: *.QEX, *.MAS, QRNEX=, QRNDATA= and QRNPATH=.
  made.ADDTASK("SALES.QEX");
  made.ADDTASK("REPORT.QEX");
  made.ADDDATA("CAR.MAS");
  made.SETCOMMENT("Sales figures");
  profile::write_string("Shell", "PXBPath", "C:\\OUT", "WQUARN.INI");
  // The directory and extension given are dropped: ELSEWHERE\MADE.TXT becomes MADE.PXB in the
  // PXBPath directory set just before.
  EXPECT_EQ(made.SAVE("ELSEWHERE\\MADE.TXT"), 0);
  EXPECT_EQ(made.GETFILENAME().str(), "C:\\OUT\\MADE.PXB");
  EXPECT_EQ(read(root + "/OUT/MADE.PXB"), golden("APP40.PXB"));

  EXPECT_EQ(names_in(cwd), std::vector<std::string>{});
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"APPS", "OUT"}));
  // The exact listing also shows that the saves left no temporary file beside their target.
  EXPECT_EQ(names_in(root + "/OUT"), (std::vector<std::string>{"MADE.PXB", "NEW.PXB"}));
  ASSERT_EQ(::chdir(old_cwd), 0);
}

TEST_F(Pxb, ReadersEdgeCases) {
  // After a 2.0 header come two counts, two masks, three origins, three resolved origins, the
  // names and the comment. In the first row the six empty lines are thus the origins, A.QEX is the
  // task and C the comment. The oldest form has no header and just two of each origin, here O, O,
  // R, R.
  struct Case {
    const char* what;
    std::string bytes;
    // The counts of the file win over the lines present: "3 2" with nothing but a mask after it
    // gives 3 tasks and 2 data entries with empty names. Negative counts and counts that are not
    // numbers give 0.
    int tasks, datas;
    // A std::string, because the last row builds its mask: a line of 300 characters is cut to 255.
    std::string task_mask;
    const char *first_task, *comment;
  } cases[] = {
      {"two counts on one line", "PXB rev 2.0\n1 0 and the rest\nT\nD\n\n\n\n\n\n\nA.QEX\nC\n", 1, 0, "T", "A.QEX",
       "C"},
      {"two counts on two lines", "PXB rev 2.0\n1\n0\nT\nD\n\n\n\n\n\n\nA.QEX\nC\n", 1, 0, "T", "A.QEX", "C"},
      {"an unknown revision is the first count", "PXB rev 5.0\nT\n", 0, 0, "T", "", ""},
      {"another first line is the oldest form", "1\n0\nT\nD\nO\nO\nR\nR\nA.QEX\n", 1, 0, "T", "A.QEX", ""},
      {"an empty file", "", 0, 0, "", "", ""},
      {"a header alone", "PXB rev 4.0\n\r", 0, 0, "", "", ""},
      {"a header without its line end", "PXB rev 4.0", 0, 0, "", "", ""},
      {"counts past the lines", "PXB rev 1.0\n3 2\nT\n", 3, 2, "T", "", ""},
      {"negative counts", "PXB rev 1.0\n-3 -1\nT\n", 0, 0, "T", "", ""},
      {"no counts", "PXB rev 1.0\nx y\nT\n", 0, 0, "T", "", ""},
      {"text after an end-of-file mark", "PXB rev 1.0\n0 0\nT\x1AU\n", 0, 0, "T", "", ""},
      {"a line of 300 characters", "PXB rev 1.0\n0 0\n" + std::string(300, 'M') + "\n", 0, 0,
       std::string(255, 'M'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("APPS/E.PXB", c.bytes);
    CQRNAPP app("C:\\APPS\\E.PXB", 0);
    // Even an empty file or a bare header makes a valid application; being valid says nothing
    // about how much was read.
    EXPECT_EQ(app.ISVALID(), 1);
    EXPECT_EQ(app.GETTASKCOUNT(), c.tasks);
    EXPECT_EQ(app.GETDATACOUNT(), c.datas);
    CString out;
    EXPECT_EQ(app.GETTASKMASK(out).str(), c.task_mask);
    CString* tasks = nullptr;
    int n = app.GETTASKLIST(&tasks);
    EXPECT_EQ(n, c.tasks);
    // With no tasks there is no element to read, so the count is tested first. With counts past
    // the lines, n is 3 and the first name is empty.
    EXPECT_EQ(n ? tasks[0].str() : std::string(), c.first_task);
    delete[] tasks;
    EXPECT_EQ(app.GETCOMMENT().str(), c.comment);
  }
  // A missing file is an empty application, valid, its QUARN origin from
  // the environment.
  CQRNAPP missing("C:\\APPS\\NONE.PXB", 0);
  EXPECT_EQ(missing.ISVALID(), 1);
  EXPECT_EQ(missing.GETTASKCOUNT(), 0);
  EXPECT_EQ(missing.GETQUARNORIGIN().str(), "QRNPATH=");
  EXPECT_EQ(missing.GETRESOLVEDQUARNORIGIN().str(), "C:\\QUARN;");
  // The read-only attribute is reported.
  std::string ro = put("APPS/RO.PXB", golden("APP20.PXB"));
  ::chmod(ro.c_str(), 0444);
  EXPECT_EQ(CQRNAPP("C:\\APPS\\RO.PXB", 0).GETREADONLYFLAG(), 1);
}

TEST_F(Pxb, ListsAndPaths) {
  CQRNAPP app;
  EXPECT_EQ(app.ISVALID(), 1);
  EXPECT_EQ(app.GETFILENAME().str(), "untitled.pxb");
  // ADDTASK returns 1 when it added the name and 0 when the name was already listed, as two lines
  // below.
  EXPECT_EQ(app.ADDTASK("SALES.QEX"), 1);
  EXPECT_EQ(app.ADDTASK("REPORT.QEX"), 1);
  EXPECT_EQ(app.ADDTASK("SALES.QEX"), 0);
  EXPECT_EQ(app.GETTASKCOUNT(), 2);
  EXPECT_EQ(app.ADDTASK("sales.qex"), 1);  // equal means equal to the byte
  app.INSERTTASKAT(0, "SALES.QEX");        // listed twice now
  EXPECT_EQ(app.GETTASKCOUNT(), 4);
  // The list is now SALES.QEX, SALES.QEX, REPORT.QEX, sales.qex. The index counts from 1 and the
  // last match wins, hence 2; 0 is kept for a name that is not listed.
  EXPECT_EQ(app.GETTASKINDEX("SALES.QEX"), 2);
  EXPECT_EQ(app.GETTASKINDEX("NONE.QEX"), 0);
  // Taking out one of the two equal names leaves SALES.QEX, REPORT.QEX, sales.qex, so the index
  // falls from 2 to 1.
  app.DELETETASKAT(1);
  app.DELETETASKAT(9);  // out of range: nothing
  EXPECT_EQ(app.GETTASKCOUNT(), 3);
  EXPECT_EQ(app.GETTASKINDEX("SALES.QEX"), 1);
  CString set[] = {"X.MAS", "Y.MAS"};
  app.SETDATALIST(set, 2);
  EXPECT_EQ(app.GETDATACOUNT(), 2);
  EXPECT_EQ(app.GETDATAINDEX("Y.MAS"), 2);

  app.SETRESOLVEDTASKORIGIN("C:\\APP;D:\\LIB;");
  app.SETRESOLVEDQUARNORIGIN("");
  // The write path is the first directory of the origin, closed with a backslash: C:\APP;D:\LIB;
  // gives C:\APP\.
  EXPECT_EQ(app.GETTASKWRITEPATH().str(), "C:\\APP\\");
  app.SETRESOLVEDDATAORIGIN("");
  // With no data origin the QUARN origin steps in. Its first entry already ends in a backslash,
  // which must not be doubled; with both origins empty the result is empty.
  app.SETRESOLVEDQUARNORIGIN("E:\\Q\\;F:\\");
  EXPECT_EQ(app.GETDATAWRITEPATH().str(), "E:\\Q\\");
  app.SETRESOLVEDQUARNORIGIN("");
  EXPECT_EQ(app.GETDATAWRITEPATH().str(), "");
  ::setenv("PATH", "c:\\bin", 1);
  app.SETRESOLVEDTASKORIGIN("C:\\APP;");
  // The QUARN origin was emptied above, so PATH takes its place, in upper case. Once the origin is
  // set again, below, PATH no longer appears.
  EXPECT_EQ(app.GETTASKSEARCHPATH().str(), ".;C:\\APP;C:\\BIN");
  app.SETRESOLVEDQUARNORIGIN("C:\\QUARN");
  EXPECT_EQ(app.GETTASKSEARCHPATH().str(), ".;C:\\APP;C:\\QUARN;");
}

TEST_F(Pxb, FilesFoundAlongTheSearchPathAndTheListBox) {
  dir("APP");
  dir("QUARN");
  file("APP/SALES.QEX");
  // SALES.QEX lies in both directories so that the order of the search path decides: the task
  // origin C:\APP comes before C:\QUARN.
  file("QUARN/SALES.QEX");
  file("QUARN/OTHER.QEX");
  file("QUARN/CAR.MAS");
  put("APPS/APP20.PXB", golden("APP20.PXB"));
  CQRNAPP app("C:\\APPS\\APP20.PXB", 0);
  EXPECT_EQ(app.GETFQTASKNAME("SALES.QEX").str(), "C:\\APP\\SALES.QEX");
  EXPECT_EQ(app.GETFQTASKNAME("OTHER.QEX").str(), "C:\\QUARN\\OTHER.QEX");
  CString first;
  EXPECT_EQ(app.GETFIRSTTASK(first), 1);
  EXPECT_EQ(first.str(), "C:\\APP\\SALES.QEX");
  CString mask = "*.MAS";
  CString* names = nullptr;
  // The caller's *.MAS is added to the application's own mask *.QEX. The names come sorted, and
  // SALES.QEX appears once although two directories have it.
  int n = app.GETNEWVISIBLETASKLIST(&names, mask, 0, 0);
  EXPECT_EQ(list_of(names, n), (std::vector<std::string>{"CAR.MAS", "OTHER.QEX", "SALES.QEX"}));
  // With both flags at 1 the application's own mask no longer counts and the name comes with its
  // full path.
  n = app.GETNEWVISIBLETASKLIST(&names, mask, 1, 1);
  EXPECT_EQ(list_of(names, n), std::vector<std::string>{"C:\\QUARN\\CAR.MAS"});

  // The list box needs a real dialog behind it: control 7 here is the one that CListBox is bound
  // to below.
  static const dlg::Control controls[] = {{1, dlg::Kind::DefaultButton, "OK"}, {7, dlg::Kind::ListBox, nullptr}};
  static const dlg::Template templates[] = {{"BOX", "Box", controls, std::size(controls)}};
  static const dlg::TemplateTable table("PXBTEST", templates);
  win::hwnd d = dlg::create_dialog("PXBTEST", "BOX", 0, [](win::hwnd, uint16_t, uint16_t, uint32_t) -> int32_t { return 0; }, 0);
  ASSERT_NE(d, 0);
  CListBox box(d, 7);
  // A leftover entry that the load must remove; otherwise the count below would be 3 instead of 2.
  box.AddString("stale");
  EXPECT_EQ(app.LOADCLISTBOXWITHTASKLIST(&box), 2);
  EXPECT_EQ(dlg::list_count(d, 7), 2);
  EXPECT_EQ(dlg::list_item(d, 7, 0), "SALES");
  EXPECT_EQ(dlg::list_item(d, 7, 1), "REPORT");
  EXPECT_EQ(app.LOADCLISTBOXWITHDATALIST(&box), 1);
  EXPECT_EQ(dlg::list_item(d, 7, 0), "CAR");
  dlg::destroy_dialog(d);
}

TEST_F(Pxb, NameRuleNewSaveAndArchive) {
  dir("PXB");
  profile::write_string("Shell", "PXBPath", "C:\\PXB", "WQUARN.INI");
  CString dir_text;
  EXPECT_EQ(desk::GETPXBPATH(dir_text).str(), "C:\\PXB\\");
  CQRNAPP app("D:\\X\\MYAPP.TXT", 1);
  EXPECT_EQ(app.GETFILENAME().str(), "C:\\PXB\\MYAPP.PXB");
  app.ADDTASK("ONE.QEX");
  EXPECT_EQ(app.SAVE(), 0);
  // The file as saved with one task. The refused NEWSAVE, the .bak and the restored file are all
  // compared with these bytes.
  const std::string first = read(root + "/PXB/MYAPP.PXB");
  ASSERT_FALSE(first.empty());
  // NEWSAVE refuses a name that is there and writes nothing.
  app.ADDTASK("TWO.QEX");
  // Returns 1 for the refusal. The application keeps its two tasks in memory, and the NEWSAVE
  // under a free name then writes both.
  EXPECT_EQ(app.NEWSAVE("MYAPP"), 1);
  EXPECT_EQ(read(root + "/PXB/MYAPP.PXB"), first);
  EXPECT_EQ(app.NEWSAVE("OTHER"), 0);
  EXPECT_EQ(app.GETFILENAME().str(), "C:\\PXB\\OTHER.PXB");
  EXPECT_EQ(CQRNAPP("OTHER", 1).GETTASKCOUNT(), 2);

  // The .bak beside the application file, not in the current directory.
  file("PXB/MYAPP.bak", "old backup");
  // Works on the name it is given, though the application is called OTHER by now. The old .bak is
  // replaced and the PXB file is gone afterwards, so this moves the file rather than copying it.
  app.ARCHIVE("MYAPP");
  EXPECT_EQ(read(root + "/PXB/MYAPP.bak"), first);
  EXPECT_FALSE(::access((root + "/PXB/MYAPP.PXB").c_str(), F_OK) == 0);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"APPS", "OUT", "PXB"}));
  file("PXB/MYAPP.PXB", "in the way");
  EXPECT_EQ(app.UNARCHIVE("MYAPP"), 0);  // never over a file that is there
  ::unlink((root + "/PXB/MYAPP.PXB").c_str());
  EXPECT_EQ(app.UNARCHIVE("MYAPP"), 1);
  EXPECT_EQ(read(root + "/PXB/MYAPP.PXB"), first);
  EXPECT_EQ(app.UNARCHIVE("MYAPP"), 0);  // no .bak left

  // Without the setting the directory is QWDESK's own.
  profile::write_string("Shell", "PXBPath", nullptr, "WQUARN.INI");
  std::string own = dos::to_dos(QUARN_DIR);
  // GETPXBPATH ends its result in one backslash, so the expected text gets one unless the
  // directory already has it.
  if (own.back() != '\\') own += '\\';
  EXPECT_EQ(desk::GETPXBPATH(dir_text).str(), own);
}

TEST_F(Pxb, SetPxbQuarnPathsIsOneBodyUnderTwoNames) {
  put("APPS/APP20.PXB", golden("APP20.PXB"));
  // The paths after the file name are QUARN, data and task. The null data path empties C:\DATA;
  // while the task path, left out of this call, is kept.
  EXPECT_EQ(_SETPXBQUARNPATHS("C:\\APPS\\APP20.PXB", "D:\\Q", nullptr), 1);
  CQRNAPP after("C:\\APPS\\APP20.PXB", 0);
  EXPECT_EQ(after.GETRESOLVEDQUARNORIGIN().str(), "D:\\Q;");
  EXPECT_EQ(after.GETRESOLVEDDATAORIGIN().str(), "");
  EXPECT_EQ(after.GETRESOLVEDTASKORIGIN().str(), "C:\\APP;");  // not given: kept
  EXPECT_EQ(after.GETTASKCOUNT(), 2);
  EXPECT_EQ(after.GETCOMMENT().str(), "Sales figures");
  // The file is now revision 4.0.
  EXPECT_EQ(read(root + "/APPS/APP20.PXB").substr(0, 13), std::string("PXB rev 4.0\n\r"));
  // An empty text clears an origin, so D:\Q; is gone after this call.
  EXPECT_EQ(SETPXBQUARNPATHS("C:\\APPS\\APP20.PXB", "", "", "E:\\T"), 1);
  CQRNAPP again("C:\\APPS\\APP20.PXB", 0);
  EXPECT_EQ(again.GETRESOLVEDTASKORIGIN().str(), "E:\\T;");
  EXPECT_EQ(again.GETRESOLVEDQUARNORIGIN().str(), "");

  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the symbols
  // looked up belong to the copy in use. Equal addresses prove one body under both names.
  void* lib = ::dlopen((std::string(QUARN_DIR) + "/libqwdesk.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(::dlsym(lib, "SETPXBQUARNPATHS"), ::dlsym(lib, "_SETPXBQUARNPATHS"));
  ::dlclose(lib);
}

// A save that cannot be made leaves the old file byte for byte and no
// temporary beside it; the return value is still 0, the log says why.
// The old files are put in place by rename, which the faults leave alone.
void failing_save(test::DeskDrive& t, const char* where) {
  // SETUP lies outside the paths that the two callers name in QN_FAULT_PATH, so the old file can
  // still be written there under the faults before it is moved into place.
  t.dir("SETUP");
  t.dir(where);
  std::string old = golden("APP20.PXB");
  t.file("SETUP/APP.PXB", old);
  std::string target = t.root + "/" + where + "/APP.PXB";
  ASSERT_EQ(::rename((t.root + "/SETUP/APP.PXB").c_str(), target.c_str()), 0);
  CQRNAPP app((std::string("C:\\") + where + "\\APP.PXB").c_str(), 0);
  // The read has to work under the faults too; otherwise the unchanged file below would say
  // nothing about the save.
  ASSERT_EQ(app.GETTASKCOUNT(), 2);
  app.ADDTASK("NEW.QEX");
  EXPECT_EQ(app.SAVE(), 0);
  EXPECT_EQ(test::DeskDrive::read(target), old);
  EXPECT_EQ(names_in(t.root + "/" + where), std::vector<std::string>{"APP.PXB"});
  EXPECT_NE(test::DeskDrive::read(log::path()).find("APP.PXB not saved"), std::string::npos);
}

TEST_F(Pxb, ASaveIntoADirectoryThatCannotBeWrittenKeepsTheOldFile) {
  // The test runs twice. The first run starts itself again with the faults switched on and expects
  // an empty report; the second finds itself in the faulted run and does the real work.
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=create", "QN_FAULT_ERRNO=13", "QN_FAULT_PATH=/RODIR/"}), "");
    return;
  }
  failing_save(*this, "RODIR");
}

TEST_F(Pxb, ASaveOnAFullDiskKeepsTheOldFile) {
  if (!test::in_faulted_run()) {
    // One rerun per failing call. A full disk may be reported as late as fsync or close, so a
    // write that went well does not yet mean that the new file is complete.
    for (const char* calls : {"QN_FAULT_CALLS=write", "QN_FAULT_CALLS=close", "QN_FAULT_CALLS=fsync"})
      EXPECT_EQ(test::rerun_under_faults({calls, "QN_FAULT_PATH=/FULL/"}), "") << calls;
    return;
  }
  failing_save(*this, "FULL");
}

TEST_F(Pxb, AReadOnlyFileIsNotReplaced) {
  std::string old = golden("APP20.PXB");
  std::string target = put("APPS/RO.PXB", old);
  ::chmod(target.c_str(), 0444);
  // Renaming a new file over this one would need just a writable directory, whatever the mode of
  // the file. The save itself must therefore heed the read-only attribute.
  CQRNAPP app("C:\\APPS\\RO.PXB", 0);
  app.ADDTASK("NEW.QEX");
  EXPECT_EQ(app.SAVE(), 0);
  EXPECT_EQ(read(target), old);
  EXPECT_EQ(names_in(root + "/APPS"), std::vector<std::string>{"RO.PXB"});
}

}  // namespace
