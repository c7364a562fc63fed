// Painted blocks in their files: the locator over procedures and forms,
// the safe rewrite byte for byte, the backup names, and the rewrite under
// failing calls (the fault library), which must leave the target's old
// text in place; the block-reading routines' pieces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "block.h"
#include "block_read.h"
#include "frame.h"
#include "host_loader.h"
#include "memory.h"
#include "messages.h"
#include "screen.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/headcm.h"
#include "qn/clib.h"
#include "qn/keyboard.h"
#include "qn/log.h"
#include "qn/module.h"
#include "temp_dir.h"
#include "under_faults.h"

using namespace qn;
using namespace qn::design;

namespace {

// Binary mode keeps CR LF as it is on disk, which the byte comparisons need. A file that cannot be
// opened yields an empty string, just as an empty file does.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The unnamed stream closes at the end of the statement, so the
// text is on disk before the caller opens the file again.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Turns a host path into the form the designer's calls take: "/tmp/d/A.QEX" becomes
// "C:\tmp\d\A.QEX".
std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

// Queues keystrokes ahead of a call that is expected to fail. The refusal takes a key, so without
// one already waiting the test could stop there.
void type_keys(const char* keys) {
  test::Host h;
  h.fn<int16_t(int16_t, void*)>("KEYBOARD")(4, const_cast<char*>(keys));
}

// A run's state as a PAINT run has it when it reads or writes a block.
struct Blocks : ::testing::Test {
  test::Host host;
  test::TempDir dir{"designer-blocks-", "/tmp"};
  void SetUp() override {
    // A function-local static, so the start-up call runs once per process, with the first test's
    // host. Later tests only check the stored result again.
    static const int16_t started = host.docomminit(1);
    ASSERT_EQ(started, 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
    refresh(commons());
    headcm::DESIGN_MODE.put(0);
    // The run and block states outlive a test, so both are put back to their starting values here
    // before a test relies on them.
    run() = RunState{};
    reset_blocks();
    allocate(10);
    ASSERT_TRUE(load_message_file());
  }
  // Runs after a failed assertion too, so a stream opened by locate() or by a test through
  // blocks().source does not stay open into the next test.
  void TearDown() override {
    close_block_files();
    release_chain();
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  // Opens the file as the source stream and locates its blocks.
  int locate(const std::string& native) {
    // The target path is set before the locating because a later rewrite() writes to that target.
    // The result is 1 when blocks were found and 0 when there were none.
    EXPECT_TRUE(set_target_path(dos_of(native), "001"));
    blocks().source = _FOPEN(dos_of(native).c_str(), "rb+");
    EXPECT_NE(blocks().source, 0u);
    return locate_blocks();
  }
  // Bounds are byte offsets into the file with the end exclusive, so end minus start is the
  // block's length. Line numbers count from 1.
  struct Found {
    uint32_t start, end;
    int32_t first_line;
    bool operator==(const Found&) const = default;
  };
  // Copies the bounds out of the block nodes in file order, so that a test can compare them as
  // plain values.
  std::vector<Found> list() const {
    std::vector<Found> out;
    for (int i = 0; i < blocks().count; ++i) {
      const uint8_t* n = mem::at(block_at(i), blocknode::BYTES);
      out.push_back({blocknode::START.get(n), blocknode::END.get(n), blocknode::FIRST_LINE.get(n)});
    }
    return out;
  }
  // Rewrites block `index` of the located file with the lines given.
  int rewrite(int index, const std::vector<std::string>& lines) {
    // The index and the current node must name the same block, so they are set together before the
    // rewrite begins.
    blocks().index = index;
    blocks().current = block_at(index);
    // When the rewrite cannot begin, no line is written and 0 comes back, the same result as a
    // failed finish. Tests tell the two apart by run().file_error.
    if (begin_rewrite() != 1) return 0;
    for (const std::string& l : lines) write_block_line(l);
    return finish_rewrite();
  }
};

// Three blocks of a procedure: a head, the blocks with text between them,
// a tail.
const std::string kHead = "-* a procedure\r\nMODIFY FILE EMP\r\n";
// The pieces are whole lines including their CR LF, so sums of their sizes are file offsets and
// joined pieces are the expected file text.
const std::string kBlock1 = "CRTFORM\r\n\"NAME <NAME>\"\r\n";
const std::string kMiddle = "MATCH NAME\r\n";
const std::string kBlock2 = "CRTFORM LINE 1\r\n\"<.W.> SALARY <SAL>\"\r\n\"\"\r\n";
const std::string kBetween = "\r\n";
const std::string kBlock3 = "CRTFORM\r\n\"THIRD\"\r\n";
const std::string kTail = "DATA\r\nEND\r\n";

TEST_F(Blocks, TheLocatorFindsEachBlockAndItsBounds) {
  const std::string path = file("THREE.QEX");
  const std::string text = kHead + kBlock1 + kMiddle + kBlock2 + kBetween + kBlock3 + kTail;
  spit(path, text);
  ASSERT_EQ(locate(path), 1);
  // With these pieces the head is 33 bytes and the first block 24, so it covers 33 to 57. The
  // middle line adds 12, which puts the second block at 69 to 111.
  const uint32_t b1 = uint32_t(kHead.size()), e1 = b1 + uint32_t(kBlock1.size());
  const uint32_t b2 = e1 + uint32_t(kMiddle.size()), e2 = b2 + uint32_t(kBlock2.size());
  // The blank line before the third start belongs with it.
  const uint32_t b3 = e2, e3 = b3 + uint32_t(kBetween.size() + kBlock3.size());
  EXPECT_EQ(list(), (std::vector<Found>{{b1, e1, 3}, {b2, e2, 6}, {b3, e3, 10}}));
  EXPECT_TRUE(blocks().scan_complete);
  EXPECT_FALSE(blocks().dash_form);

  // The same file with LF alone ends its lines at the same places.
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  const std::string lf_path = file("LF.QEX");
  spit(lf_path, lf);
  // The first file's stream and block list are still in the shared state, so both are cleared
  // before another file is located.
  close_block_files();
  reset_blocks();
  ASSERT_EQ(locate(lf_path), 1);
  const std::vector<Found> found = list();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first_line, 3);
  EXPECT_EQ(found[2].first_line, 10);
  // Cutting the text at the reported offsets shows that they count the bytes really in the file,
  // with no CR assumed.
  EXPECT_EQ(lf.substr(found[1].start, found[1].end - found[1].start), "CRTFORM LINE 1\n\"<.W.> SALARY <SAL>\"\n\"\"\n");
}

TEST_F(Blocks, LinesThatStartNoBlockAndRowsThatKeepItOpen) {
  struct Case {
    const char* what;
    std::string text;
    // An empty list also means that locate() must return 0. The dash flag is compared only when
    // the case expects blocks.
    std::vector<std::string> blocks;  // the text of each block found
    bool dash = false;
  } cases[] = {
      {"a keyword in a comment, a quoted row or a type line starts nothing",
       "-* the CRTFORM here\r\n\"CRTFORM in a row\"\r\n-TYPE CRTFORM\r\nX\r\n", {}},
      {"a quoted row closed on a later line keeps the lines between",
       "CRTFORM\r\n\"A <0X>\r\nstill inside\r\nthe end\"\r\nOUT\r\n",
       {"CRTFORM\r\n\"A <0X>\r\nstill inside\r\nthe end\"\r\n"}},
      {"a row never closed leaves itself and the rest outside", "CRTFORM\r\n\"A\"\r\n\"B\r\nmore\r\n",
       {"CRTFORM\r\n\"A\"\r\n"}},
      {"a row's closing quote may open the next line", "CRTFORM\r\n\"A\r\n\"B\r\nmore\r\n",
       {"CRTFORM\r\n\"A\r\n\"B\r\n"}},
      {"blank lines before the end stay outside the block", "CRTFORM\r\n\"A\"\r\n\r\n   \r\nEND\r\n",
       {"CRTFORM\r\n\"A\"\r\n"}},
      {"two starts in a row make two blocks", "CRTFORM\r\nCRTFORM\r\n\"B\"\r\n",
       {"CRTFORM\r\n", "CRTFORM\r\n\"B\"\r\n"}},
      {"the dash form", "-CRTFORM\r\n-\"A\"\r\n-* comment\r\n-END\r\n", {"-CRTFORM\r\n-\"A\"\r\n-* comment\r\n"},
       true},
      {"a browse form's header", "FORM START 2\r\n\"X <NAME>\"\r\nFORM\r\n",
       {"FORM START 2\r\n\"X <NAME>\"\r\n", "FORM\r\n"}},
  };
  // A separate file per case, CASE0.QEX, CASE1.QEX and so on, so no case reads text left by
  // another.
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = file("CASE" + std::to_string(k++) + ".QEX");
    spit(path, c.text);
    close_block_files();
    reset_blocks();
    EXPECT_EQ(locate(path), c.blocks.empty() ? 0 : 1) << c.what;
    std::vector<std::string> got;
    // Comparing the cut-out text rather than offsets checks both bounds at once and makes a
    // failure readable.
    for (const Found& f : list()) got.push_back(c.text.substr(f.start, f.end - f.start));
    EXPECT_EQ(got, c.blocks) << c.what;
    if (!c.blocks.empty()) {
      EXPECT_EQ(blocks().dash_form, c.dash) << c.what;
    }
  }
}

TEST_F(Blocks, ARewriteReplacesTheCurrentBlockAndKeepsTheRestByteForByte) {
  const std::string path = file("THREE.QEX");
  const std::string before = kHead + kBlock1 + kMiddle + kBlock2 + kBetween + kBlock3 + kTail;
  spit(path, before);
  ASSERT_EQ(locate(path), 1);
  // The middle block is replaced, so text on both sides has to be copied: the earlier block with
  // the head, and the later one with the tail.
  ASSERT_EQ(rewrite(1, {"CRTFORM", "\"NEW ROW\""}), 1);
  EXPECT_EQ(slurp(path), kHead + kBlock1 + kMiddle + "CRTFORM\r\n\"NEW ROW\"\r\n" + kBetween + kBlock3 + kTail);
  // The old text is the backup; no temporary is left.
  EXPECT_EQ(slurp(file("THREE.BAK")), before);
  int files = 0;
  // Temporaries have names that start with "PA". Neither THREE.QEX nor THREE.BAK starts with P, so
  // a count above zero means one was left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename().string()[0] == 'P';
  EXPECT_EQ(files, 0);
  EXPECT_EQ(run().file_error, "");

  // Append mode: the new block follows the current one and both stay.
  const std::string now = slurp(path);
  close_block_files();
  reset_blocks();
  ASSERT_EQ(locate(path), 1);
  // Set after locate(), because reset_blocks() comes before it and the flag has to be in place
  // when the rewrite begins.
  blocks().append = true;
  ASSERT_EQ(rewrite(0, {"CRTFORM", "\"APPENDED\""}), 1);
  EXPECT_EQ(slurp(path), kHead + kBlock1 + "CRTFORM\r\n\"APPENDED\"\r\n" + kMiddle +
                             "CRTFORM\r\n\"NEW ROW\"\r\n" + kBetween + kBlock3 + kTail);
  // The backup holds the text from just before this save, not the text from before the first one.
  // A later save replaces the earlier backup.
  EXPECT_EQ(slurp(file("THREE.BAK")), now);
}

TEST_F(Blocks, TheDashFormPrefixesEveryLineButComments) {
  const std::string path = file("DASH.QEX");
  spit(path, "-CRTFORM\r\n-\"A\"\r\n-END\r\n");
  ASSERT_EQ(locate(path), 1);
  // The lines are passed without the prefix. "CRTFORM" is written as "-CRTFORM", while "-* kept"
  // already starts as a comment and goes out as it stands.
  ASSERT_EQ(rewrite(0, {"CRTFORM", "-* kept", "\"B\""}), 1);
  EXPECT_EQ(slurp(path), "-CRTFORM\r\n-* kept\r\n-\"B\"\r\n-END\r\n");
}

TEST_F(Blocks, ANewFileAndSaveAsWriteWhereTheyShould) {
  // A new file: nothing to copy.
  const std::string path = file("NEW.BRC");
  // The second argument is the code that run().file_error receives if the path is refused, so
  // different callers can be told apart.
  ASSERT_TRUE(set_target_path(dos_of(path), "002"));
  blocks().new_file = true;
  // There is no block to replace in a new file, so the current node is zero and the written lines
  // become the whole file.
  blocks().current = 0;
  ASSERT_EQ(begin_rewrite(), 1);
  write_block_line("FORM");
  ASSERT_EQ(finish_rewrite(), 1);
  EXPECT_EQ(slurp(path), "FORM\r\n");
  EXPECT_FALSE(std::filesystem::exists(file("NEW.BAK")));

  // Save as: head and tail from the old file, the old file and its backup
  // untouched.
  blocks().new_file = false;
  spit(path, "X\r\nFORM\r\n\"A\"\r\nY\r\n");
  // A marker text: if the save under another name made a backup for the old file, this content
  // would be gone.
  spit(file("NEW.BAK"), "old backup");
  close_block_files();
  reset_blocks();
  ASSERT_EQ(locate(path), 1);
  // Must follow locate(), which sets the ordinary target path. The old file stays the source of
  // head and tail while the new path receives the result.
  ASSERT_TRUE(set_save_as_path(dos_of(file("OTHER.BRC")), "003"));
  blocks().save_mode = kSaveAs;
  ASSERT_EQ(rewrite(0, {"FORM", "\"B\""}), 1);
  EXPECT_EQ(slurp(file("OTHER.BRC")), "X\r\nFORM\r\n\"B\"\r\nY\r\n");
  EXPECT_EQ(slurp(path), "X\r\nFORM\r\n\"A\"\r\nY\r\n");
  EXPECT_EQ(slurp(file("NEW.BAK")), "old backup");
  // After a successful save under a new name, that file is the target, so the next save goes there
  // and the title shows its name without the directory.
  EXPECT_EQ(target_path(), dos_of(file("OTHER.BRC")));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(crtstr::DESIGN_TITLE.ptr())), "OTHER.BRC");
}

// The name part starts after the last backslash, and the extension is cut at that part's first
// dot. So NAME.TWO.QEX gives NAME.BAK, and the dot in A.B is left alone.
TEST_F(Blocks, TheBackupNameComesFromTheNamePart) {
  struct Case {
    const char* path;
    const char* backup;
  } cases[] = {
      {"C:\\FORMS\\FORM.BRC", "C:\\FORMS\\FORM.BAK"},
      {"C:\\A.B\\FORM.BRC", "C:\\A.B\\FORM.BAK"},
      {"C:\\A.B\\FORM", "C:\\A.B\\FORM.BAK"},
      {"C:\\X\\NAME.TWO.QEX", "C:\\X\\NAME.BAK"},
      {"FORM", "FORM.BAK"},
  };
  for (const Case& c : cases) EXPECT_EQ(backup_path(c.path), c.backup) << c.path;

  // A target inside a directory with a dot backs up and makes its
  // temporary inside that directory.
  std::filesystem::create_directory(file("A.B"));
  const std::string path = file("A.B/FORM.BRC");
  spit(path, "FORM\r\n\"A\"\r\n");
  ASSERT_EQ(locate(path), 1);
  ASSERT_EQ(rewrite(0, {"FORM", "\"B\""}), 1);
  EXPECT_EQ(slurp(file("A.B/FORM.BAK")), "FORM\r\n\"A\"\r\n");
  EXPECT_EQ(slurp(path), "FORM\r\n\"B\"\r\n");
  // This is the name that would appear if the path were cut at the directory's dot instead of the
  // file's.
  EXPECT_FALSE(std::filesystem::exists(file("A.BAK")));

  // A blank in the directory's name keeps the temporary and the backup in
  // that directory too.
  std::filesystem::create_directory(file("MY FORMS"));
  const std::string spaced = file("MY FORMS/FORM.BRC");
  spit(spaced, "FORM\r\n\"A\"\r\n");
  close_block_files();
  reset_blocks();
  ASSERT_EQ(locate(spaced), 1);
  // The steps of rewrite() are written out here because the temporary's path has to be read
  // between the beginning and the finish.
  blocks().current = block_at(0);
  ASSERT_EQ(begin_rewrite(), 1);
  const std::string temp(reinterpret_cast<const char*>(crtstr::DESIGN_TEMP_PATH.ptr()));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // directory, then a name beginning with "PA".
  EXPECT_EQ(temp.rfind(dos_of(file("MY FORMS")) + "\\PA", 0), 0u) << temp;
  write_block_line("FORM");
  write_block_line("\"B\"");
  ASSERT_EQ(finish_rewrite(), 1);
  EXPECT_EQ(slurp(spaced), "FORM\r\n\"B\"\r\n");
  EXPECT_EQ(slurp(file("MY FORMS/FORM.BAK")), "FORM\r\n\"A\"\r\n");
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().compare(0, 2, "PA"), 0) << e.path();
}

TEST_F(Blocks, APathOverEightyNineCharactersIsRefusedNeverCut) {
  // Three characters for the drive, 80 for the directory and 9 for the name make 92, three over
  // the limit.
  const std::string long_path = "C:\\" + std::string(80, 'D') + "\\FORM.BRC";
  // An empty path is accepted and gives a known starting value, so the later check shows that a
  // refused path leaves the target unchanged.
  ASSERT_TRUE(set_target_path("", "001"));
  type_keys("k");
  EXPECT_FALSE(set_target_path(long_path, "001"));
  EXPECT_EQ(run().file_error, "001");
  // The queued key is gone, which shows that the refusal waited for one.
  EXPECT_EQ(key::pending(), 0);
  EXPECT_NE(slurp(log::path()).find("QNDESIGN: file name refused"), std::string::npos);
  EXPECT_EQ(target_path(), "");
  // 89 characters are taken whole; the temporary's name may then be the
  // one too long.
  const std::string at_limit = "C:\\" + std::string(82, 'D') + "\\A.B";
  ASSERT_EQ(at_limit.size(), 89u);
  EXPECT_TRUE(set_target_path(at_limit, "001"));
  EXPECT_EQ(target_path(), at_limit);
  blocks().new_file = true;
  type_keys("k");
  EXPECT_EQ(begin_rewrite(), 0);
  EXPECT_EQ(run().file_error, "003");
}

// ---- the rewrite under failing calls ----------------------------------------------

struct Faulted : Blocks {
  std::string path, before;
  // The fixture's own set-up comes first because the file needs its directory and the key needs
  // the started host. The key is for the message that a failing rewrite shows.
  void SetUp() override {
    Blocks::SetUp();
    path = file("FORM.BRC");
    before = kHead + kBlock1 + kMiddle;
    spit(path, before);
    type_keys("k");
  }
  // The rewrite of block 0 fails with the code; the target keeps its old
  // text and no temporary with a part of the new one is left.
  void expect_failure(const char* code, bool temporary_stays) {
    ASSERT_EQ(locate(path), 1);
    EXPECT_EQ(rewrite(0, {"CRTFORM", "\"NEW\""}), 0);
    EXPECT_EQ(run().file_error, code);
    // The rule behind all the failure cases: whatever step fails, the target still reads as
    // before, because the new text goes to another file first.
    EXPECT_EQ(slurp(path), before);
    int temporaries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().compare(0, 2, "PA") == 0) {
        ++temporaries;
        // A temporary that stays must be complete, with head, new block and tail, not just the new
        // lines.
        EXPECT_EQ(slurp(e.path()), kHead + "CRTFORM\r\n\"NEW\"\r\n" + kMiddle);
      }
    EXPECT_EQ(temporaries, temporary_stays ? 1 : 0);
  }
};

TEST_F(Faulted, AFullDiskDeletesTheTemporary) {
  // In an ordinary run the test starts itself again with the fault settings and expects an empty
  // report. The rerun skips this branch and does the real check below.
  if (!test::in_faulted_run()) {
    // The path setting limits the failing writes to the temporary, so the set-up's own files can
    // still be written.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_PATH=/PA"}), "");
    return;
  }
  expect_failure("003", false);
}

// Writes can succeed and the data still be lost at the close, so a failed close counts as an
// incomplete temporary and gives the same code as a failed write.
TEST_F(Faulted, AFailedCloseDeletesTheTemporary) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=close", "QN_FAULT_PATH=/PA"}), "");
    return;
  }
  expect_failure("003", false);
}

TEST_F(Faulted, ADirectoryThatTakesNoNewFileRefusesTheTemporary) {
  if (!test::in_faulted_run()) {
    // Error 13 is EACCES, permission denied, as for a directory the user may not write in. The
    // temporary never comes to exist, so nothing is left to delete.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=create", "QN_FAULT_PATH=/PA", "QN_FAULT_ERRNO=13"}), "");
    return;
  }
  expect_failure("003", false);
}

TEST_F(Faulted, ATargetThatCannotBeReadIsCodeFour) {
  // Not a fault of the library: the target is a directory.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  // The path is set directly because locate() expects the source to open, which a directory does
  // not allow.
  ASSERT_TRUE(set_target_path(dos_of(path), "001"));
  // With an existing file the old text has to be read for its head and tail, and that is the step
  // that fails here.
  blocks().new_file = false;
  EXPECT_EQ(begin_rewrite(), 0);
  EXPECT_EQ(run().file_error, "004");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  int temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    temporaries += e.path().filename().string().compare(0, 2, "PA") == 0;
  EXPECT_EQ(temporaries, 0);
}

TEST_F(Faulted, AFailedBackupLinkIsCodeFive) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=link"}), "");
    return;
  }
  // By the time the backup is made the temporary is finished, so it stays. The target has not been
  // replaced yet and keeps its old text.
  expect_failure("005", true);
  EXPECT_FALSE(std::filesystem::exists(file("FORM.BAK")));
}

TEST_F(Faulted, AFileSystemWithoutHardLinksGetsACopyAsTheBackup) {
  if (!test::in_faulted_run()) {
    // Error 1 is EPERM, which link gives on a file system without hard links. Here the backup is
    // made by copying and the save goes on, unlike the link failure that ends in code 005.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=link", "QN_FAULT_ERRNO=1"}), "");
    return;
  }
  ASSERT_EQ(locate(path), 1);
  EXPECT_EQ(rewrite(0, {"CRTFORM", "\"NEW\""}), 1);
  EXPECT_EQ(run().file_error, "");
  EXPECT_EQ(slurp(file("FORM.BAK")), before);
  EXPECT_EQ(slurp(path), kHead + "CRTFORM\r\n\"NEW\"\r\n" + kMiddle);
}

TEST_F(Faulted, AFailedRenameIsCodeSixAndTheTargetStays) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=rename"}), "");
    return;
  }
  // The rename is the last step, so the backup already exists. It and the target both hold the old
  // text, and the new text is in the temporary.
  expect_failure("006", true);
  EXPECT_EQ(slurp(file("FORM.BAK")), before);
}

// ---- the block-reading routines ------------------------------------------------------

TEST_F(Blocks, AttributeLettersAndDeclarations) {
  // The values are PC text attributes, with the background in the high half. In ".RW." the first
  // colour gives the low half, 4, and the second the high half, 7, so 0x74. ".HFGB." is 0x80 +
  // 0x10 + 0x08 + 0x02.
  struct Letters {
    const char* text;
    uint8_t attribute;
  } letters[] = {{".RW.", 0x74}, {".IR.", 0x40}, {".I.", 0x70}, {".HFGB.", 0x9A}, {".W$U.", 0x07}, {".RX.", 0x04}};
  for (const Letters& l : letters) {
    RowText row{l.text};
    EXPECT_EQ(row_attribute_letters(row), l.attribute) << l.text;
    EXPECT_EQ(row.attribute, l.attribute) << l.text;
    if (std::string(l.text) != ".RX.") {
      // Reading stops on the closing dot without consuming it, so the caller still finds the dot
      // as the end of the letters.
      EXPECT_EQ(row.peek(), '.') << l.text;
    }
  }
  // Result 1 is a declaration, -1 one without its length, and 0 some other line. The last two
  // leave the output empty. Names are cut to 12 characters, and one or two leading "&" set the
  // flag.
  struct Decl {
    const char* text;
    int result;
    const char* name;
    int length;
    bool flag;
  } decls[] = {
      {"*TEMP &&TOTAL 12", 1, "TOTAL", 12, true},
      {"*TEMP &X 3", 1, "X", 3, true},
      {"*TEMP COUNT 7", 1, "COUNT", 7, false},
      {"*TEMP ABCDEFGHIJKLMN 5", 1, "ABCDEFGHIJKL", 5, false},
      {"*TEMP  &&TOTAL       A12", 1, "TOTAL", 12, true},
      {"*TEMP ABCDEFGHIJKLA7", 1, "ABCDEFGHIJKL", 7, false},
      {"*TEMP ALONE", -1, "", 0, false},
      {"* something else", 0, "", 0, false},
  };
  for (const Decl& d : decls) {
    RowText row{d.text};
    Declaration out;
    EXPECT_EQ(declaration_line(row, &out), d.result) << d.text;
    EXPECT_EQ(out.name, d.name) << d.text;
    EXPECT_EQ(out.length, d.length) << d.text;
    EXPECT_EQ(out.flag, d.flag) << d.text;
  }
  // The held text line: the title keyword, the rest kept.
  RowText title{"*TITLE  Staff of the year"};
  // A title line gives 2 and puts its text in the held line, without the leading blanks. It fills
  // no declaration, so a null output is accepted for it.
  EXPECT_EQ(declaration_line(title, nullptr), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem::at(blocks().held_text, 80))), "Staff of the year");
  // The head line's number.
  EXPECT_EQ(head_type_number("FORM START 3 TYPE 2"), 3);
  EXPECT_EQ(blocks().head_number, 3);
  EXPECT_EQ(head_type_number("FORM TYPE 2"), 1);
  EXPECT_EQ(blocks().head_number, -1);
}

TEST_F(Blocks, BlockLinesJoinContinuedRows) {
  const std::string path = file("ROWS.QEX");
  spit(path, "\"ONE <0X>\r\n-  \"\r\n\"TWO\r\n<0X> more\"\r\n\"BAD\r\nplain\r\n-* note\r\nOUT\r\n");
  blocks().source = _FOPEN(dos_of(path).c_str(), "rb+");
  ASSERT_NE(blocks().source, 0u);
  // Blanks, then one "-", leave the continuation line.
  EXPECT_EQ(block_line(), 11);
  EXPECT_EQ(block_line_text(), "ONE <0X>  \"");
  EXPECT_EQ(block_line(), 13);
  EXPECT_EQ(block_line_text(), "TWO<0X> more\"");
  // A following line without a quote or a continuation mark: incomplete.
  EXPECT_EQ(block_line(), 0);
  EXPECT_EQ(block_line(), 7);
  EXPECT_EQ(block_line_text(), "-* note");
  EXPECT_EQ(block_line(), 0);
  EXPECT_EQ(block_line(), 0);
}

TEST_F(Blocks, TextLinesSkipBlanksAndCount) {
  const std::string path = file("LINES.TXT");
  spit(path, "  first\r\n \t \r\n\r\nsecond\nx\r\n");
  const farptr s = _FOPEN(dos_of(path).c_str(), "rb+");
  ASSERT_NE(s, 0u);
  std::string line;
  int32_t counter = 0;
  // Leading blanks are dropped and blank lines passed over, but the passed lines still count:
  // "second" is the fourth line, so the counter reads 4.
  EXPECT_EQ(read_text_line_counted(line, 200, s, &counter), 1);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(read_text_line_counted(line, 200, s, &counter), 1);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(read_text_line(line, 200, s), 1);
  EXPECT_EQ(line, "x");
  EXPECT_EQ(read_text_line(line, 200, s), 0);
  // This stream is local to the test and not in the block state, so the fixture's clean-up would
  // not close it.
  _FCLOSE(s);
}

}  // namespace

namespace {

int saves = 0;
// Counts the call and reports success with 1, so a test can see whether the writer was really
// called.
int save_stub() { return ++saves, 1; }

TEST_F(Blocks, LeavingAChangedBlockAsksFirst) {
  auto keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
  // Builds a key record with the character first and the scan code second. A key without a
  // character, such as Down, has 0 in the first byte.
  auto put = [&](uint8_t ch, uint8_t scan) {
    uint8_t rec[key::RECORD_BYTES] = {};
    rec[0] = ch, rec[1] = scan;
    keyboard(key::PUT, rec);
  };
  // Unchanged: nothing asked.
  run().modified = false;
  EXPECT_EQ(leave_block(save_stub), 0);
  EXPECT_EQ(saves, 0);
  // Esc: stay.
  run().modified = true;
  // Keys go in before the call because the question is answered from the queue while leave_block()
  // runs.
  put(27, 0x01);
  EXPECT_EQ(leave_block(save_stub), -1);
  EXPECT_EQ(saves, 0);
  // Yes (the first choice): the writer saves.
  put(13, 0x1C);
  EXPECT_EQ(leave_block(save_stub), 1);
  EXPECT_EQ(saves, 1);
  // No in append mode after moving forward: the block index goes back.
  blocks().append = true;
  blocks().forward_move = true;
  // The forward move had already advanced the index to 2. Refusing the save gives up the block to
  // be appended, so the index returns to 1.
  blocks().index = 2;
  put(0, 80);  // Down to the second choice
  put(13, 0x1C);
  EXPECT_EQ(leave_block(save_stub), 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(blocks().index, 1);
  EXPECT_EQ(key::pending(), 0);
}

}  // namespace

namespace {

TEST_F(Blocks, TheOneLineEditorScrollsToKeepTheCursorInItsWidth) {
  auto keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
  auto put = [&](uint8_t ch, uint8_t scan) {
    uint8_t rec[key::RECORD_BYTES] = {};
    rec[0] = ch, rec[1] = scan;
    keyboard(key::PUT, rec);
  };
  scr_set_cursor(5, 10);
  for (char c : std::string("abcdefghijklmno")) put(uint8_t(c), 0);
  put(13, 0x1C);
  std::string text;
  // Fifteen characters go into a field 10 wide that starts at column 10, so the text has to scroll
  // and the cursor must end within columns 10 to 19. Enter gives 0.
  EXPECT_EQ(line_edit(text, 20, 10), 0);
  EXPECT_EQ(text, "abcdefghijklmno");
  EXPECT_GE(painter().column, 10);
  EXPECT_LE(painter().column, 19);
  // Home, Del, End, Backspace; past the maximum nothing more goes in.
  put(0, 71), put(0, 83), put(0, 79), put(8, 0x0E);
  for (char c : std::string("XYZ0123456")) put(uint8_t(c), 0);
  put(27, 0x01);
  scr_set_cursor(5, 10);
  // Esc gives -1 but the edits stay in the text, so a caller that wants the old value has to keep
  // its own copy.
  EXPECT_EQ(line_edit(text, 20, 10), -1);
  EXPECT_EQ(text, "bcdefghijklmnXYZ0123");
  EXPECT_EQ(key::pending(), 0);
}

}  // namespace

namespace {

TEST_F(Blocks, ReportBlocksInRpaintMode) {
  // The mode decides which lines start a block, so it is set before the locating. The fixture's
  // set-up puts it back to 0 even if an assertion leaves this test early.
  headcm::DESIGN_MODE.put(1);
  // A request ended by END while the block is in its opening part; a
  // block whose start moves to its RPAINT START line; a quoted row ends
  // the opening part, so a later END stays inside.
  const std::string text =
      "-* head\r\n"
      "TABLE FILE EMP\r\nPRINT NAME\r\nEND\r\n"
      "TABLE FILE EMP\r\n-*RPAINT OPEN\r\n-*RPAINT START\r\n\"ROW\"\r\nEND\r\nTABLE FILE X\r\n";
  const std::string path = file("REPORT.QEX");
  spit(path, text);
  ASSERT_EQ(locate(path), 1);
  std::vector<std::string> got;
  for (const Found& f : list()) got.push_back(text.substr(f.start, f.end - f.start));
  EXPECT_EQ(got, (std::vector<std::string>{"TABLE FILE EMP\r\nPRINT NAME\r\n",
                                           "-*RPAINT START\r\n\"ROW\"\r\nEND\r\n", "TABLE FILE X\r\n"}));
  EXPECT_EQ(blocknode::OPENING.get(mem::at(block_at(1), blocknode::BYTES)), 1);
  EXPECT_EQ(blocknode::MOVED_START.get(mem::at(block_at(1), blocknode::BYTES)), 1);
  EXPECT_EQ(list()[1].first_line, 7);
  // No prefix in RPAINT mode, even in the dash form.
  blocks().dash_form = true;
  ASSERT_EQ(rewrite(2, {"TABLE FILE Y"}), 1);
  // The new line and its CR LF take 14 bytes, the same as the line replaced, so the last 14 bytes
  // of the old length hold it. A "-" prefix would shift the text and fail here.
  EXPECT_EQ(slurp(path).substr(text.size() - 14), "TABLE FILE Y\r\n");
  headcm::DESIGN_MODE.put(0);
}

}  // namespace
