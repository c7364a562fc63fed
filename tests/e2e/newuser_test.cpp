// What a user meets who starts with the README in a fresh directory and
// pipes commands into quarn: file definitions, SYSIN on a file, drives and
// devices, long lines, help output, the log and the settings directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

// The working directory and the settings directory are kept apart, so a listing of dir shows only
// what the commands made, not the log or WQUARN.INI. Both last for the whole test: files left by
// one run are there for the next.
struct Session {
  std::string dir = temp_dir();
  std::string windir = temp_dir();

  // Hands over all commands at once as piped input, and each call is a run of its own. What must
  // carry over from one call to the next has to be in a file.
  Result run_lines(const std::string& typed, std::vector<std::string> args = {}, const std::string& program = {}) {
    Invocation r;
    r.cwd = dir;
    r.windir = windir;
    r.args = std::move(args);
    r.input = typed;
    r.program = program;
    return run(r);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const { write_file(path(name), bytes); }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
  void settings(const std::string& ini) const { write_file(windir + "/WQUARN.INI", ini); }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Names beginning with a dot are skipped. A directory that cannot be opened gives an empty list,
// just like an empty one, and the order is whatever readdir returns.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

}  // namespace

TEST(NewUser, FiledefOfANativePathWritesThatFileOrIsRefused) {
  Session s;
  ASSERT_EQ(::mkdir(s.path("out").c_str(), 0755), 0);
  const std::string file = s.path("out") + "/sysout.txt";
  // The ? FILEDEF listing is itself written through SYSPRINT, so it lands in the file just
  // defined, and its own row there is what the test reads.
  Result res = s.run_lines("FILEDEF SYSPRINT DISK " + file + "\n? FILEDEF\nFILEDEF SYSPRINT TERMINAL\n");
  // The name is upper-cased as typed; the directories are found as they are.
  const std::string written = read_file(s.path("out") + "/SYSOUT.TXT");
  std::string dos = "C:" + s.path("out") + "\\SYSOUT.TXT";
  // Builds the form the listing shows: /tmp/x/out becomes C:\TMP\X\OUT\SYSOUT.TXT. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(has(written, " SYSPRINT    " + dos)) << written << "\n" << res.out;
  EXPECT_FALSE(has(written, "/HOME") || has(res.out, ".\\/")) << written;

  // A relative name with "/" keeps its directory.
  res = s.run_lines("FILEDEF LIST DISK out/rel.txt\n? FILEDEF\n");
  EXPECT_TRUE(has(res.out, "LIST        OUT\\REL.TXT\n")) << res.out;

  // A name that would not be kept whole is refused with the invalid-word
  // message, and nothing is defined.
  res = s.run_lines("FILEDEF LIST DISK " + s.path("out") + "/toolongname.txt\nEND\n? FILEDEF\n");
  EXPECT_TRUE(has(res.out, "(QRN002) INVALID WORD:")) << res.out;
  // The two blanks after LIST match a row of the listing but not the command itself, where a
  // single blank stands before DISK.
  EXPECT_FALSE(has(res.out, " LIST  ")) << res.out;
}

TEST(NewUser, RebindingSysprintFromThePrinterGivesTheTerminalBack) {
  Session s;
  Result res = s.run_lines("FILEDEF SYSPRINT PRINTER\nCD\nFILEDEF SYSPRINT TERMINAL\nDIR NOSUCH.TXT\n");
  // CD ran while SYSPRINT was the printer, so its answer must be missing here; DIR ran after the
  // rebinding and must be seen.
  EXPECT_FALSE(has(res.out, "Current directory is")) << "printed, not shown\n" << res.out;
  EXPECT_TRUE(has(res.out, "Could not find directory or file NOSUCH.TXT")) << res.out;
  bool pdf = false;
  for (const std::string& n : names_in(s.dir)) pdf = pdf || n.find(".PDF") != std::string::npos;
  EXPECT_TRUE(pdf) << "the print job ended with its document";
}

TEST(NewUser, SysinOnAFileEndsAtItsEndAndAMissingFileSaysSo) {
  Session s;
  s.put("CMDS.TXT", "REMOTE\r\n");
  Result res = s.run_lines("FILEDEF SYSIN DISK CMDS.TXT\nCD\n");
  // Exactly one message shows that the line in the file ran once. CD comes from the piped input,
  // which is read again when the file ends.
  EXPECT_EQ(count(res.out, "REMOTE REQUEST MISSING"), 1u) << res.out;
  EXPECT_TRUE(has(res.out, "SYSIN ENDED, INPUT FROM THE TERMINAL")) << res.out;
  EXPECT_TRUE(has(res.out, "Current directory is")) << res.out;
  EXPECT_EQ(res.status, 0);

  res = s.run_lines("FILEDEF SYSIN DISK NOSUCH.TXT\nCD\n");
  EXPECT_TRUE(has(res.out, "(QRN403) DDNAME CANNOT BE OPENED: SYSIN")) << res.out;
  EXPECT_TRUE(has(res.out, "Current directory is")) << res.out;
  EXPECT_EQ(res.status, 0);
}

TEST(NewUser, ADeviceIsNoDirectory) {
  Session s;
  for (const char* device : {"CON", "NUL", "PRN", "AUX", "LPT1", "COM1"}) {
    // The second CD, without a name, asks where the session stands, which proves that it outlived
    // the refusal.
    Result res = s.run_lines(std::string("CD ") + device + "\nCD\n");
    EXPECT_TRUE(has(res.out, std::string("Directory ") + device + " not found.")) << res.out;
    EXPECT_FALSE(has(res.out, "Directory set to")) << res.out;
    EXPECT_TRUE(has(res.out, "Current directory is")) << "quarn goes on\n" << res.out;
    EXPECT_EQ(res.status, 0) << device << res.err;
  }
}

TEST(NewUser, NoSpellingOfDotsLeavesADrive) {
  Session s;
  ASSERT_EQ(::mkdir(s.path("root").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(s.path("root/SUB").c_str(), 0755), 0);
  // This file lies in the parent of the directory that becomes drive D, so one step above the
  // drive's root is enough to reach it and print its text.
  s.put("OUTSIDE.TXT", "outside the drive\r\n");
  s.settings("[Drives]\nD=" + s.path("root") + "\n");
  for (const char* spelling : {"D:\\...\\OUTSIDE.TXT", "D:\\SUB\\....\\..\\OUTSIDE.TXT", "D:\\...\\...\\OUTSIDE.TXT",
                               "D:\\SUB\\...\\...\\OUTSIDE.TXT", "D:..\\OUTSIDE.TXT"}) {
    Result res = s.run_lines(std::string("TYPE ") + spelling + "\n");
    EXPECT_FALSE(has(res.out, "outside the drive")) << spelling << "\n" << res.out;
  }
  Result res = s.run_lines("CD D:\\...\nCD D:\\SUB\\...\nCD D:\n");
  EXPECT_FALSE(has(res.out, "Directory set to: D:\\.")) << res.out;
  // Only the last CD may report a directory, and the line end in the pattern demands the bare
  // root: D:\SUB would not match.
  EXPECT_EQ(count(res.out, "Current directory is: D:\\\n"), 1u) << res.out;
}

TEST(NewUser, ACommandWhoseRoutineIsMissingKeepsTheRestOfItsLine) {
  Session s;
  // REBUILD's routine is not part of this installation.
  Result res = s.run_lines("REBUILD PAGE=OFF\nBROWSE FILE X\nCD\n");
  EXPECT_TRUE(has(res.out, "(QRN227) FILE OR ROUTINE NOT FOUND")) << res.out;
  // PAGE=OFF taken as a command of its own would give this message.
  EXPECT_FALSE(has(res.out, "UNRECOGNIZED COMMAND")) << res.out;
  EXPECT_TRUE(has(res.out, "Current directory is")) << res.out;

  // The same line again, now read from a procedure instead of the piped input.
  s.put("P.QEX", "REBUILD PAGE=OFF\nCD\n");
  res = s.run_lines("EX P\n");
  EXPECT_FALSE(has(res.out, "UNRECOGNIZED COMMAND")) << res.out;
  EXPECT_TRUE(has(res.out, "Current directory is")) << "the procedure goes on\n" << res.out;
}

TEST(NewUser, APipedLineLongerThanACommandLineDoesNotRun) {
  Session s;
  // With "MD " the line is 88 characters long, over the limit of 80.
  const std::string name(85, 'A');
  Result res = s.run_lines("MD " + name + "\nMD SHORT   \nCD\n");
  EXPECT_TRUE(has(res.out, "(QRN10120) PROCEDURE LINE LONGER THAN 80 CHARACTERS IN SYSIN")) << res.out;
  EXPECT_TRUE(s.exists("SHORT")) << res.out;
  // Looks for a short run of the letter, so a directory is noticed whatever length the name was
  // cut to.
  for (const std::string& n : names_in(s.dir)) EXPECT_EQ(n.find("AAAA"), std::string::npos) << "made of the cut line: " << n;
  EXPECT_TRUE(has(res.out, "Current directory is")) << res.out;
}

TEST(NewUser, HelpIntoAFileIsPlainText) {
  Session s;
  // The input is empty, so nothing could answer a pause between pages.
  Result res = s.run_lines("", {"HELP"});
  EXPECT_FALSE(has(res.out, "\033[2J")) << res.out;
  EXPECT_FALSE(has(res.out, "-- more --")) << res.out;
  EXPECT_GT(count(res.out, "\n"), 24u) << "the whole text\n" << res.out;
  EXPECT_EQ(res.status, 0);
}

TEST(NewUser, TypeAppendedOntoANewFileIsNoFailure) {
  Session s;
  s.put("A.TXT", "first\r\n");
  Result res = s.run_lines("TYPE A.TXT >> NEW.TXT\nTYPE A.TXT >> NEW.TXT\n");
  EXPECT_FALSE(has(res.out, "OPERATING SYSTEM COMMAND FAILED")) << res.out;
  // One end mark (0x1A) closes the file and none stands between the copies, so the second append
  // may not land behind a mark left by the first.
  EXPECT_EQ(s.get("NEW.TXT"), "first\r\nfirst\r\n\x1A");
}

TEST(NewUser, ANameTypedInTheConsolesCodePageFindsItsFile) {
  Session s;
  s.put("\xC3\xBCmlaut.txt", "umlaut file\r\n");  // "ümlaut.txt" in UTF-8
  // A key typed at the console reaches the engine in its code page: 0x81
  // is "ü" there.
  Result res = s.run_lines("TYPE \x81mlaut.txt\nTYPE \xC3\xBCmlaut.txt\n");
  EXPECT_EQ(count(res.out, "umlaut file"), 2u) << res.out;
  s.put("A.TXT", "a\r\n");
  // The literal is split because "b" and "e" are hex digits and would otherwise be read as part of
  // the \x81 escape.
  res = s.run_lines("COPY A.TXT \x81" "ber.txt\n");
  // Only the ASCII letters are upper-cased: C3 BC is still the small "ü".
  EXPECT_TRUE(s.exists("\xC3\xBC" "BER.TXT")) << "a new name is written in UTF-8\n" << res.out;
}

TEST(NewUser, AMissingSettingsDirectoryIsMadeOrQuarnSaysWhy) {
  Session s;
  // Two levels are missing here, so making only the last one would not do.
  const std::string windir = s.windir + "/deeper/settings";
  // Built by hand because run_lines passes the session's own windir, which exists already.
  Invocation r;
  r.cwd = s.dir;
  r.windir = windir;
  r.input = "CD\n";
  Result res = run(r);
  struct stat st {};
  ASSERT_EQ(::stat(windir.c_str(), &st), 0) << res.err;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(::access((windir + "/quarn.log").c_str(), F_OK), 0);

  // A plain file stands where a parent directory is needed, so the directory cannot be made.
  write_file(s.windir + "/plain", "a file");
  r.windir = s.windir + "/plain/settings";
  res = run(r);
  EXPECT_TRUE(has(res.err, "cannot make the settings directory " + r.windir)) << res.err;
}

TEST(NewUser, AnAbsentFacilityIsLoggedOnceAndTheLogStaysSmall) {
  Session s;
  s.settings("[Log]\nMaxSize=8192\n");
  // Ends at 400 lines of 50 bytes, 20000 in all. The limit of 8192 is no multiple of 50, so a cut
  // by bytes alone would fall inside a line.
  std::string old;
  while (old.size() < 20000) old += "an old line of the log that nobody needs any more\n";
  write_file(s.windir + "/quarn.log", old);
  Result res = s.run_lines("CD\nCD\nMENU\nCD\nMENU\n? FOO\n? FOO\nCD\n");
  const std::string log = read_file(s.windir + "/quarn.log");
  // The 512 bytes leave room for what the run itself adds to the log.
  EXPECT_LE(log.size(), 8192u + 512u) << "cut back to its last part";
  EXPECT_EQ(count(log, "QNSTUB: INRUPC: facility not present"), 1u) << log;
  EXPECT_EQ(count(log, "QNMENUS: MENUS: facility not present"), 1u) << log;
  EXPECT_EQ(count(log, "QNQUERY: QUERY FOO: facility not present"), 1u) << log;
  EXPECT_TRUE(log.rfind("an old line", 0) == 0 || log.rfind("20", 0) == 0) << "cut at a line's start\n" << log;
}

TEST(NewUser, KeysAreRecordedPlayedBackAndTheScreenCaptured) {
  Session s;
  Result res = s.run_lines("RECORD KEYS.KEY\nMD FIRST\nDIR \\NOSUCH\nRECORD\nCAPTURE SCREEN.TXT\n");
  EXPECT_FALSE(has(res.out, "UNRECOGNIZED COMMAND")) << res.out;
  // A typed backslash is stored doubled, since a single one begins a key code such as \x1B or
  // \s4B.
  EXPECT_EQ(s.get("KEYS.KEY"), "MD FIRST\r\nDIR \\\\NOSUCH\r\n") << "the stopping line is not kept";
  const std::string screen = s.get("SCREEN.TXT");
  EXPECT_TRUE(has(screen, ">>MD FIRST\r\n")) << screen;
  EXPECT_TRUE(has(screen, ">>CAPTURE SCREEN.TXT\r\n")) << screen;
  EXPECT_EQ(count(screen, "\r\n"), 25u) << "one line a console row";

  // Removed so that only the playback can account for FIRST below; it also proves that the command
  // ran while being recorded.
  ASSERT_EQ(::rmdir(s.path("FIRST").c_str()), 0);
  // Control and extended keys in the file: Esc clears the line, Left and
  // Delete edit it.
  s.put("EDIT.KEY", "JUNK\\x1BMD SECONDZ\\s4B\\s53\r\n");
  res = s.run_lines("PLAY KEYS.KEY\nPLAY EDIT.KEY\nPLAY NOSUCH.KEY\n");
  EXPECT_TRUE(s.exists("FIRST")) << res.out;
  // The single backslash shows that the doubled one in the file was read back as one key.
  EXPECT_TRUE(has(res.out, "Could not find directory or file \\NOSUCH")) << res.out;
  EXPECT_TRUE(s.exists("SECOND") && !s.exists("SECONDZ") && !s.exists("JUNK")) << res.out;
  EXPECT_TRUE(has(res.out, "Cannot open source file NOSUCH.KEY")) << res.out;
  EXPECT_FALSE(has(res.out, "UNRECOGNIZED COMMAND")) << res.out;
}
