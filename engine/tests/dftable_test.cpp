// The DF table: its preset entries, definitions and clearing, the
// queries, the path entries and the conversions between DOS paths and
// name-type-mode names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "files_support.h"
#include "qn/exit.h"
#include "qn/recio.h"

using namespace qn;
using namespace qn::test;

namespace {

// Exercises the table that ties ddnames to files: lookups, definitions, clearing, printer entries,
// directories kept as path entries, and name conversion in both directions. The tests share one
// layout: entries 0 to 4 are preset, and new definitions and new directories both take the first
// free entry from 5 up to 99. Many expected indexes rely on that, so each test has to begin with
// just the presets in place. Results are read back through the lookup calls and from the entry
// fields directly.
struct DfTable : FilesTest {
  // The name has no terminator, so exactly 18 bytes are taken: eight for the name, eight for the
  // type and two for the mode.
  static std::string ntm_text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 18); }
};

}  // namespace

TEST_F(DfTable, PresetEntries) {
  // Rows give the ddname, its fixed index, then path, format, device, record length and open
  // state. The indexes matter because other tests address entries 0, 1 and 3 by number.
  struct Case {
    const char* ddname;
    int index;
    const char* path;
    char format, device;
    int16_t lrecl;
    uint8_t state;
  } cases[] = {
      {"SYSIN", 0, "CON", 'V', 'T', 0, 1},
      {"SYSPRINT", 1, "CON", 'V', 'T', 0, 2},
      {"OFFLINE", 2, "PRN:", 'V', 'P', 0, 0},
      {"QRNSTACK", 3, "QRNSTACK.FTM", 'F', 'V', 102, 0},
      {"MODPIPE", 4, "MODPIPE.DAT", 'F', 'N', 80, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CORE(DFFIND)(Dd(c.ddname)), c.index) << c.ddname;
    // RDJFCB fills three 16-bit values in the order format, record length, device; the flag starts
    // at 0 so that a found entry has to set it.
    int16_t info[3] = {}, flag = 0;
    CORE(RDJFCB)(Dd(c.ddname), info, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(info[0], c.format) << c.ddname;
    EXPECT_EQ(info[1], c.lrecl) << c.ddname;
    EXPECT_EQ(info[2], c.device) << c.ddname;
    EXPECT_EQ(df_path(c.index), c.path);
    EXPECT_EQ(df::OPEN_STATE.get(df_entry(c.index)), c.state);
    EXPECT_EQ(df::UPPER_CASE.get(df_entry(c.index)), 1);
  }
  EXPECT_EQ(ntm_text(df_entry(3) + df::NTM_NAME), "QRNSTACKFTM     * ");
  EXPECT_EQ(ntm_text(df_entry(0) + df::NTM_NAME), "TERMINAL          ");
  // Starts at 1 so that the 0 for an unknown name must come from the call.
  int16_t flag = 1;
  CORE(QFDEF)(Dd("NOSUCH"), &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(CORE(_RFDEF)(Dd("NOSUCH"), &flag), 0u);
  // A lookup never reports a missing name here; it answers with the entry a new definition would
  // take. An index alone therefore does not prove that the name is defined, which is what QFDEF
  // tells.
  EXPECT_EQ(CORE(DFFIND)(Dd("NOSUCH")), 5) << "the first free entry";
  EXPECT_EQ(CORE(DFFIND)(reinterpret_cast<const uint8_t*>("SYSIN")), 0) << "a ddname ended by its NUL";
}

TEST_F(DfTable, DefineRedefineAndClear) {
  ASSERT_EQ(define("SALES", Ntm("SALES", "DAT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(CORE(DFFIND)(Dd("sales")), 5);
  EXPECT_EQ(df_path(5), ".\\SALES.DAT");
  EXPECT_EQ(df::OPEN_STATE.get(df_entry(5)), df::CLOSED);
  EXPECT_EQ(df::ORIGIN.get(df_entry(5)), 'G');
  // The same ddname in another case redefines the entry; a new one takes
  // the next free entry.
  ASSERT_EQ(define("Sales", Ntm("OTHER", "DAT"), 'F', 40, 'N', 'D'), 0);
  EXPECT_EQ(CORE(DFFIND)(Dd("SALES")), 5);
  EXPECT_EQ(df_path(5), ".\\OTHER.DAT");
  EXPECT_EQ(df::RECORD_LENGTH.get(df_entry(5)), 40);
  ASSERT_EQ(define("COSTS", Ntm("COSTS", "DAT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(CORE(DFFIND)(Dd("COSTS")), 6);
  uint8_t ntm[18];
  // Returns 0 and the stored name for a defined ddname, and 1 for an unknown one.
  EXPECT_EQ(CORE(_DD2CMS)(Dd("COSTS"), ntm), 0);
  EXPECT_EQ(ntm_text(ntm), "COSTS   DAT       ");
  EXPECT_EQ(CORE(_DD2CMS)(Dd("NOSUCH"), ntm), 1);

  // Clearing frees the entry; clearing it again fails.
  EXPECT_EQ(clear("SALES"), 0);
  // Entry 5 is free again while COSTS stays at 6: clearing does not move later entries, so indexes
  // already held remain valid.
  EXPECT_EQ(CORE(DFFIND)(Dd("NEXT")), 5);
  EXPECT_EQ(clear("SALES"), df::PCFDF_DELETE_FAILED);
  // SYSPRINT goes back to the terminal; OFFLINE is freed.
  ASSERT_EQ(define("SYSPRINT", Ntm("PRINT", "TXT"), 'V', 0, ' ', 'D'), 0);
  EXPECT_EQ(df::DEVICE.get(df_entry(1)), 'D');
  EXPECT_EQ(clear("SYSPRINT"), 0);
  EXPECT_EQ(df_path(1), "CON");
  EXPECT_EQ(df::DEVICE.get(df_entry(1)), 'T');
  EXPECT_EQ(df::OPEN_STATE.get(df_entry(1)), df::OPEN_WRITE);
  EXPECT_EQ(clear("OFFLINE"), 0);
  int16_t flag = 1;
  CORE(QFDEF)(Dd("OFFLINE"), &flag);
  EXPECT_EQ(flag, 0);
}

// A ddname is found whatever the case of its letters, and only its
// letters: the characters next to them in the code table ("@" and "`",
// "[" and "{", bytes past 127 that differ by the same bit) stay apart.
TEST_F(DfTable, DdnamesMatchWithoutRegardToTheCaseOfLettersOnly) {
  // In ASCII the two cases of a letter differ by 0x20, but so do pairs such as "@" (0x40) and "`"
  // (0x60). Folding that bit without checking for a letter would merge different ddnames.
  struct Case {
    const char* defined;
    const char* asked;
    bool same;
  } cases[] = {
      {"ROWSIN", "rowsin", true},
      {"MiXeD1", "mIxEd1", true},
      {"AZ09_", "az09_", true},
      {"A@", "A`", false},
      {"B[", "B{", false},
      {"C]^", "C}~", false},
      {"D\\", "D|", false},
      {"E\xc1", "E\xe1", false},
      {"F\xda", "F\xfa", false},
      {"G?", "G\x1f", false},
      {"ROWSIN", "ROWSIN2", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(define(c.defined, Ntm("SOME", "DAT"), 'V', 0, ' ', 'D'), 0) << c.defined;
    const int at = CORE(DFFIND)(Dd(c.defined));
    // A name that does not match gets the first free entry, which cannot be the occupied one at
    // this index, so equality means a real match.
    EXPECT_EQ(CORE(DFFIND)(Dd(c.asked)) == at, c.same) << c.defined << " asked as " << c.asked;
    // Clearing keeps rows independent; ROWSIN is defined in two of them.
    EXPECT_EQ(clear(c.defined), 0) << c.defined;
  }
}

TEST_F(DfTable, BadDefinitionsAreRefused) {
  struct Case {
    char format, disp, device;
    int16_t rc;
  } cases[] = {
      {'X', ' ', 'D', df::PCFDF_BAD_FORMAT},
      {'V', 'Q', 'D', df::PCFDF_BAD_DISPOSITION},
      {'V', ' ', 'Z', df::PCFDF_BAD_DEVICE},
  };
  for (const Case& c : cases) EXPECT_EQ(define("BAD", Ntm("BAD", "DAT"), c.format, 0, c.disp, c.device), c.rc);
  // A path that the 64-byte field cannot hold changes nothing.
  std::string deep(70, 'D');
  ASSERT_EQ(::mkdir(at(deep).c_str(), 0755), 0);
  // The file has to exist: a search that finds nothing falls back to a short drive path, which
  // would fit.
  write_bytes(at(deep + "/LONG.DAT"), "x");
  env("QRNTEMP", (dir + "/" + deep).c_str());
  ASSERT_EQ(define("LONG", Ntm("SHORT", "DAT"), 'V', 0, ' ', 'D'), 0);
  // The mode "* " searches along the paths and finds the file in the deep directory. The refusal
  // must leave the earlier definition whole, so the path checked next is still the short one.
  EXPECT_EQ(define("LONG", Ntm("LONG", "DAT", "* "), 'V', 0, ' ', 'D'), df::PCFDF_PATH_TOO_LONG);
  EXPECT_EQ(df_path(CORE(DFFIND)(Dd("LONG"))), ".\\SHORT.DAT");
  char out[64] = "unchanged";
  EXPECT_EQ(CORE(NTM2DOS)(Ntm("LONG", "DAT", "* "), out), 1);
}

TEST_F(DfTable, PrinterDefinitionsAndThePrintJob) {
  // Device 'P' supplies both the path and the stored name, so the empty name given here is not
  // used.
  ASSERT_EQ(define("PRT", Ntm("", ""), 'V', 0, ' ', 'P'), 0);
  int i = CORE(DFFIND)(Dd("PRT"));
  EXPECT_EQ(df_path(i), "PRN:");
  EXPECT_EQ(ntm_text(df_entry(i) + df::NTM_NAME), "PRINTER           ");
  int16_t index = static_cast<int16_t>(i);
  EXPECT_EQ(CORE(QRNOPEN)(&index, "wb"), 0);
  // The open succeeds although there is no stream; code that uses the entry must look at the print
  // job mark instead of taking a zero stream for a failed open.
  EXPECT_EQ(df::STREAM.get(df_entry(i)), 0u) << "no stream for the print job";
  EXPECT_EQ(df::PRINT_JOB.get(df_entry(i)), 1);
}

TEST_F(DfTable, DfpathPutsTheCurrentDirectoryInFront) {
  // The prefix goes after a drive letter and is left out when the path already has a backslash.
  // CON and PRN pass unchanged as devices, but NUL is treated like a file name.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"DATA.TXT", ".\\DATA.TXT"}, {"C:DATA.TXT", "C:.\\DATA.TXT"}, {"C:\\X\\DATA.TXT", "C:\\X\\DATA.TXT"},
      {"SUB\\DATA.TXT", "SUB\\DATA.TXT"}, {"CON", "CON"}, {"PRN", "PRN"}, {"PRN:", "PRN:"},
      {"NUL", ".\\NUL"},
  };
  for (const Case& c : cases) {
    const char* p = CORE(DFPATH)(c.in);
    ASSERT_NE(p, nullptr) << c.in;
    EXPECT_STREQ(p, c.out) << c.in;
  }
  // 127 + 2 makes 129, one over the limit. The last check passes exactly 128 characters that need
  // no prefix.
  std::string longest(127, 'A');
  EXPECT_EQ(CORE(DFPATH)(longest.c_str()), nullptr) << "with .\\ it would exceed 128";
  EXPECT_NE(CORE(DFPATH)(("X\\" + std::string(126, 'A')).c_str()), nullptr);
}

TEST_F(DfTable, NamesAndPathsConvertBothWays) {
  char dos[16];
  // The type is cut to three characters, and the result counts name, dot and type: 5 + 1 + 3.
  EXPECT_EQ(CORE(_CMS2DOS)(Ntm("SALES", "MASTER"), dos), 9);
  EXPECT_STREQ(dos, "SALES.MAS");
  // With an empty type the call still returns 12, although the string has nine characters, so the
  // result cannot be used as the string's length.
  EXPECT_EQ(CORE(_CMS2DOS)(Ntm("ABCDEFGH", ""), dos), 12);
  EXPECT_STREQ(dos, "ABCDEFGH.");

  // A directory becomes a path entry, reused for the same directory.
  uint8_t ntm[18];
  std::string path = "C:\\X\\SALES.MASTER";
  int16_t len = static_cast<int16_t>(path.size());
  CORE(DO2CMS)(&len, path.c_str(), ntm);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ntm), 17), "SALES   MAS     +");
  // After a '+' mode the last byte is a binary entry index, not a character, which is why the text
  // comparison above stops at 17 bytes.
  int first = ntm[17];
  EXPECT_EQ(first, 5) << "the first free entry";
  EXPECT_EQ(df_path(first), "C:\\X\\");
  EXPECT_EQ(df::OPEN_STATE.get(df_entry(first)), df::PATH_ENTRY);
  path = "C:\\X\\OTHER";
  len = static_cast<int16_t>(path.size());
  CORE(DO2CMS)(&len, path.c_str(), ntm);
  EXPECT_EQ(ntm[17], first);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ntm), 16), "OTHER           ");
  // The name comes back as the path.
  char out[64];
  CORE(CM2DOS)(ntm, out);
  // CM2DOS fills the 64 bytes with blanks and adds no terminator: 10 characters of path and 54
  // blanks.
  EXPECT_EQ(std::string(out, 64), "C:\\X\\OTHER" + std::string(54, ' '));
  CORE(DO2CMS)(&len, "D:REPORT.TXT", ntm);
  len = 12;
  CORE(DO2CMS)(&len, "D:REPORT.TXT", ntm);
  // A drive without a directory fits in the mode as its letter, so it needs no path entry.
  EXPECT_EQ(ntm_text(ntm), "REPORT  TXT     D ");
  char got[16] = "x";
  int16_t index = static_cast<int16_t>(first);
  CORE(PATHGT)(&index, got);
  EXPECT_STREQ(got, "C:\\X\\");
  index = 3;
  std::strcpy(got, "x");
  CORE(PATHGT)(&index, got);
  EXPECT_STREQ(got, "x") << "not a path entry";

  // A mode '+' with an index outside the path entries gives no directory.
  uint8_t bad[18];
  std::memcpy(bad, Ntm("PLAIN", "TXT").b, 18);
  bad[16] = '+';
  bad[17] = 2;
  CORE(NTM2DOS)(bad, out);
  EXPECT_STREQ(out, "PLAIN.TXT");
  CORE(NTM2DOS)(Ntm("PLAIN", "TXT"), out);
  EXPECT_STREQ(out, ".\\PLAIN.TXT");
  CORE(NTM2DOS)(Ntm("PLAIN", "TXT", "D "), out);
  EXPECT_STREQ(out, "D:PLAIN.TXT");
  // Along the search paths: found, or on the current drive.
  write_bytes(at("FOUND.MAS"), "x");
  env("QRNTEMP", "");
  CORE(NTM2DOS)(Ntm("FOUND", "MAS", "* "), out);
  std::string cwd = dos::full_current_dir();
  // The loop starts at 1 to keep the drive letter in upper case.
  for (size_t k = 1; k < cwd.size(); ++k) cwd[k] = static_cast<char>(std::tolower(cwd[k]));
  EXPECT_EQ(std::string(out), cwd + "\\FOUND.MAS") << "the directory in lower case";
  CORE(NTM2DOS)(Ntm("MISSING", "MAS", "* "), out);
  EXPECT_STREQ(out, "C:MISSING.MAS");
  // Work files get per-task names.
  CORE(NTM2DOS)(Ntm("QRNSORT", "FTM"), out);
  // The type FTM is replaced for this work file, so just the part up to the dot can be compared.
  EXPECT_EQ(std::string(out).substr(0, 10), ".\\QRNSORT.");
  EXPECT_NE(std::string(out), ".\\QRNSORT.FTM");
}

TEST_F(DfTable, PathEntriesRunOutWithAMessage) {
  testing::internal::CaptureStdout();
  uint8_t ntm[18];
  // 95 directories fill entries 5 to 99, the whole free part of the table.
  for (int k = 0; k < 95; ++k) {
    std::string path = "C:\\D" + std::to_string(k) + "\\F.TXT";
    int16_t len = static_cast<int16_t>(path.size());
    CORE(DO2CMS)(&len, path.c_str(), ntm);
    ASSERT_EQ(ntm[16], '+') << k;
  }
  std::string path = "C:\\ONEMORE\\F.TXT";
  int16_t len = static_cast<int16_t>(path.size());
  CORE(DO2CMS)(&len, path.c_str(), ntm);
  std::string out = testing::internal::GetCapturedStdout();
  // When no entry is left the name comes back blank, and the engine goes on after the message.
  EXPECT_EQ(ntm_text(ntm), std::string(18, ' '));
  EXPECT_NE(out.find("(QRNERROR) MAXIMUM NUMBER OF PATHS EXCEEDED"), std::string::npos) << out;
  int16_t index = 0, rc = -1;
  CORE(PATHST)("C:\\D7\\", &index, &rc);
  EXPECT_EQ(rc, 0) << "a known directory is still found";
  // Directories took entries in order from 5, so the one numbered 7 is at 5 + 7.
  EXPECT_EQ(index, 12);
  CORE(PATHST)(("C:\\" + std::string(70, 'Z')).c_str(), &index, &rc);
  EXPECT_EQ(rc, 2);
}

TEST_F(DfTable, AFullTableEndsTheEngine) {
  // Each ddname carries the index it will get: DD5 goes to entry 5 and DD99 to entry 99, which
  // makes the last check readable.
  for (int k = 5; k < 100; ++k) ASSERT_EQ(define(("DD" + std::to_string(k)).c_str(), Ntm("F", "TXT"), 'V', 0, ' ', 'D'), 0);
  testing::internal::CaptureStdout();
  // An unknown name needs a free entry to answer with, and there is none, so even a lookup ends
  // the engine. Here that arrives as an exception the test can catch.
  EXPECT_THROW(CORE(DFFIND)(Dd("ONEMORE")), qn::EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" NOT ENOUGH ROOM IN DF TABLE !!"), std::string::npos) << out;
  // Defined names are still found.
  EXPECT_EQ(CORE(DFFIND)(Dd("DD42")), 42);
}
