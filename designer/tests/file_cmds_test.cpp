// PAINT's file commands with typed keys: paging between the screens of a
// file in the five directions, a new screen appended and saved between
// two others, the file list of the open command (1000 names at most, a
// long directory shortened for display only, a path over 89 characters
// refused), and the name prompt's refusals.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "block.h"
#include "canvas_fixture.h"
#include "entry.h"
#include "file_cmds.h"
#include "menu_bar.h"
#include "paint_run.h"
#include "qn/blocks/headcm.h"
#include "rows_paint.h"
#include "temp_dir.h"
#include "under_faults.h"
#include "view.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// Reads the whole file without changing its line ends, so tests can compare exact bytes. A file
// that is not there gives "", the same as an empty one.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the next line of the test reads or opens it.
void spill(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Needs an absolute native path: "/tmp/x/F.QEX" becomes "C:\tmp\x\F.QEX".
std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

// One painted screen with a single row, then a closing line and END. Joined blocks make a file of
// several screens: in block("One") + block("Two"), One has index 0 and Two index 1.
std::string block(const std::string& text) { return "FORM START 1 \r\n\"<1>" + text + "\"\r\n-*\r\nEND\r\n"; }

// Gives each test its own directory and a fresh designer state. The state is reached through
// global accessors and engine fields, so SetUp has to put it back by hand. Tests then drive the
// commands with queued keys and check the state, the canvas and the bytes on disk.
struct PaintFiles : Painted {
  test::TempDir dir{"designer-files-", "/tmp"};
  // Taken when the fixture is built, before a test moves into dir, so TearDown can move the
  // process back out.
  std::string cwd = std::filesystem::current_path().string();
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
    headcm::DESIGN_MASTER_ANSWER_LENGTH.put(0);
    reset_blocks();
    paint_rows() = PaintRows{};
    paint_run() = PaintRun{};
    recdes::OWN_FIELDS.put(0);
    menu_run_start();
    ASSERT_TRUE(set_target_path("", "001"));
  }
  void TearDown() override {
    // The files are closed and the directory left while dir still exists; as a member it is
    // destroyed only after TearDown.
    close_block_files();
    std::filesystem::current_path(cwd);
    Painted::TearDown();
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  // Opens the file on screen 0 as the PAINT run does.
  void open(const std::string& name) {
    // The full path makes this work from any current directory. Tests that change into dir use
    // bare names instead.
    ASSERT_TRUE(set_target_path(dos_of(file(name)), "001"));
    ASSERT_EQ(read_block_paint(true, 0, 0), 1);
  }
  // Runs op with the keys typed first; whether op read exactly those.
  bool reads(const std::vector<Key>& keys, const std::function<void()>& op) {
    // The 'k' queued last is a marker. If op reads too few keys, the next read gives one of the
    // leftovers; if it reads too many, it swallows the marker. Reading the marker here also leaves
    // the queue empty for the next call.
    type(keys);
    type({ch('k')});
    op();
    return read_key_scan() == 'k';
  }
};

TEST_F(PaintFiles, PagingGoesToThePreviousFirstNextAndLastScreenAndSaysWhereItEnds) {
  spill(file("F.QEX"), block("One") + block("Two") + block("Three"));
  open("F.QEX");
  ASSERT_EQ(line_text(0), "One");
  struct Step {
    const char* what;
    // The argument of screen_page: -1 previous, 0 first, 1 next, 2 last. The tests below also use
    // 3, which appends a new screen.
    int direction;
    bool message;  // the message window took a key
    int index;
    const char* text;
  } steps[] = {
      {"before the first: message 63", -1, true, 0, "One"},
      {"next", 1, false, 1, "Two"},
      {"last", 2, false, 2, "Three"},
      {"past the last: message 64", 1, true, 2, "Three"},
      {"also with the last", 2, true, 2, "Three"},
      {"previous", -1, false, 1, "Two"},
      {"first", 0, false, 0, "One"},
  };
  // The order of the rows matters, since each step starts on the screen the one before it left.
  // The index runs 0, 1, 2, 2, 2, 1, 0.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // With no keys typed, a window that opened unexpectedly would take the marker and the check
    // would fail.
    if (s.message) EXPECT_TRUE(reads({kEsc}, [&] { screen_page(s.direction); }));
    else EXPECT_TRUE(reads({}, [&] { screen_page(s.direction); }));
    EXPECT_EQ(blocks().index, s.index);
    EXPECT_EQ(line_text(0), s.text);
    EXPECT_FALSE(run().modified);
  }
  EXPECT_EQ(slurp(file("F.QEX")), block("One") + block("Two") + block("Three")) << "paging writes nothing";
  EXPECT_FALSE(std::filesystem::exists(file("F.BAK")));
}

TEST_F(PaintFiles, ANewScreenAppendedAfterTheCurrentOneIsSavedBetweenItAndTheNext) {
  spill(file("F.QEX"), block("One") + block("Two"));
  open("F.QEX");
  // Until the save, index 1 is the new empty screen in memory while the file's second block is
  // still Two; append tells the two apart.
  screen_page(3);
  EXPECT_EQ(blocks().index, 1);
  EXPECT_TRUE(blocks().append);
  EXPECT_TRUE(run().modified);
  EXPECT_EQ(line_length(0), 0);
  store_text(0, "New", colours().canvas);
  paint_show(0, true);
  ASSERT_EQ(file_save(kKeepOn), 0);
  // The block ends before the line that is no row: the new one follows
  // One's rows, and One's closing line comes after it.
  EXPECT_EQ(slurp(file("F.QEX")),
            "FORM START 1 \r\n\"<1>One\"\r\n-*\r\nFORM START 1 \r\n\"<.W. <1>New\"\r\nEND\r\n" + block("Two"));
  EXPECT_EQ(line_text(0), "New") << "the saved screen is read back";
  EXPECT_EQ(blocks().index, 1);
  EXPECT_FALSE(blocks().append);

  // A changed screen is saved first when asked; Esc at the question stays.
  store_text(0, "Changed", colours().canvas);
  paint_show(0, true);
  // The text was put in directly rather than typed, so the flag is set by hand. An unmodified
  // screen pages without a question, and the Esc would be left unread.
  run().modified = true;
  EXPECT_TRUE(reads({kEsc}, [&] { screen_page(1); }));
  EXPECT_EQ(blocks().index, 1);
  EXPECT_EQ(line_text(0), "Changed");
}

TEST_F(PaintFiles, AFullDiskWhileSavingBeforePagingKeepsTheChangedScreen) {
  if (!test::in_faulted_run()) {
    // The test runs itself again in a child with failing writes, and "" means the child passed.
    // The fault is tied to the path /PA, so spill can still write F.QEX there.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_PATH=/PA"}), "");
    return;
  }
  spill(file("F.QEX"), block("One") + block("Two"));
  open("F.QEX");
  store_text(0, "Changed", colours().canvas);
  paint_show(0, true);
  run().modified = true;
  // Yes to saving first, then the file-error pop-up's key.
  EXPECT_TRUE(reads({kEnter, kEsc}, [&] { screen_page(1); }));
  EXPECT_EQ(run().file_error, "003");
  EXPECT_EQ(blocks().index, 0) << "the command ends";
  EXPECT_EQ(line_text(0), "Changed");
  EXPECT_TRUE(run().modified) << "the screen is still unsaved";
  EXPECT_EQ(slurp(file("F.QEX")), block("One") + block("Two"));
}

TEST_F(PaintFiles, AppendingToAFileNotYetWrittenIsRefusedWithMessage97) {
  // SetUp left the target path empty, so this starts a new screen that has no block in any file to
  // append after.
  ASSERT_EQ(read_block_paint(false, 0, 0), 1);
  ASSERT_TRUE(blocks().new_file);
  EXPECT_TRUE(reads({kEsc}, [&] { screen_page(3); }));
  EXPECT_FALSE(blocks().append);
  EXPECT_EQ(blocks().index, 0);
}

TEST_F(PaintFiles, TheFileListHoldsAtMostAThousandNames) {
  for (int k = 0; k < 1001; ++k) {
    char name[16];
    // The longest name, "F1000.QEX", takes 10 bytes with its end mark, so 16 are enough.
    std::snprintf(name, sizeof name, "F%04d.QEX", k);
    spill(file(name), "");
  }
  spill(file("OTHER.BRC"), "");
  std::filesystem::current_path(dir.path());
  file_list();
  EXPECT_EQ(file_state().list_count, 1000);
  for (int k = 0; k < 1000; ++k) {
    const std::string p = file_list_path(k);
    // Which name is left out depends on the directory's order, so only the form is checked.
    // "OTHER" also has five letters, so it is the first letter that shows the .BRC file was not
    // listed.
    ASSERT_EQ(p.size(), 5u) << p;
    ASSERT_EQ(p[0], 'F') << "stored without the file type: " << p;
  }
  file_list_release();
  EXPECT_EQ(file_state().list_count, 0);
}

TEST_F(PaintFiles, ALongDirectoryIsShortenedForDisplayOnly) {
  // These are 3 + 40 + 1 + 30 + 1 = 75 characters, 79 with "FORM". The expected text is "...\" and
  // the last 64, so the cut falls inside the D's and 68 characters are shown.
  const std::string dir80 = "C:\\" + std::string(40, 'D') + "\\" + std::string(30, 'E') + "\\";
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"FORM", "FORM"},
      {"C:\\WORK\\FORM", "C:\\WORK\\FORM"},
      {dir80 + "FORM", "...\\" + (dir80 + "FORM").substr((dir80 + "FORM").size() - 64)},
  };
  for (const Case& c : cases) {
    const std::string shown = file_list_shown(c.path);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), size_t(kShownNameMax));
    EXPECT_EQ(shown.substr(shown.size() - 4), "FORM") << "the name stays whole";
  }
}

TEST_F(PaintFiles, AChosenPathOverEightyNineCharactersIsRefusedAndNothingIsWritten) {
  // The bare name is used from inside dir, so the directory adds nothing to the length: 86 + 4 =
  // 90, one over the limit.
  const std::string name = std::string(86, 'L');  // with ".QEX" 90 characters
  spill(file(name + ".QEX"), block("Long"));
  std::filesystem::current_path(dir.path());
  // The list, Enter on its only name, the file-error pop-up's key.
  EXPECT_TRUE(reads({kEnter, kEsc}, [&] { file_open(); }));
  EXPECT_EQ(run().file_error, "001");
  EXPECT_EQ(target_path(), "") << "refused, never cut";
  EXPECT_TRUE(blocks().new_file);
  EXPECT_EQ(slurp(file(name + ".QEX")), block("Long"));
  // One entry means that no backup or work file was left beside the original.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(PaintFiles, OpenShowsTheChosenFileAndWithNoFilesSaysSo) {
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(reads({kEsc}, [&] { file_open(); })) << "message 90 takes a key";
  EXPECT_EQ(target_path(), "");
  spill(file("A.QEX"), block("Alpha"));
  spill(file("B.QEX"), block("Beta"));
  spill(file("C.QEX"), "-* no painted screen\r\nTABLE FILE EMP\r\nEND\r\n");
  // Down to a name in the order the directory gives them.
  auto keys_to = [&](const std::string& name) {
    // Builds the list once beforehand to learn the order, then frees it so that file_open can
    // build its own. With the order C, A, B, the name "B" needs two Downs and Enter.
    file_list();
    std::vector<Key> keys;
    for (int k = 0; k < file_state().list_count && file_list_path(k) != name; ++k) keys.push_back(kDown);
    file_list_release();
    keys.push_back(kEnter);
    return keys;
  };
  EXPECT_TRUE(reads(keys_to("B"), [&] { file_open(); }));
  // The list holds "B" without its type; opening puts ".QEX" back.
  EXPECT_EQ(target_path(), "B.QEX");
  EXPECT_FALSE(blocks().new_file);
  EXPECT_EQ(line_text(0), "Beta");
  EXPECT_FALSE(run().modified);
  // A file without a painted screen: message 58, a new screen without a
  // name, the file as it was.
  std::vector<Key> keys = keys_to("C");
  keys.push_back(kEsc);
  EXPECT_TRUE(reads(keys, [&] { file_open(); }));
  EXPECT_EQ(target_path(), "");
  EXPECT_TRUE(blocks().new_file);
  EXPECT_EQ(line_length(0), 0);
  EXPECT_EQ(slurp(file("C.QEX")), "-* no painted screen\r\nTABLE FILE EMP\r\nEND\r\n");
}

TEST_F(PaintFiles, TheNamePromptRefusesNamesNoFileCanHave) {
  std::filesystem::current_path(dir.path());
  spill(file("TAKEN.QEX"), "x");
  struct Case {
    const char* what;
    // Where a name is refused, one Esc closes the message and a second leaves the prompt. At the
    // question about an existing file Yes is selected first, so Enter alone accepts and Down comes
    // before Enter for No.
    std::vector<Key> keys;
    // 1 when a name was taken, -1 when Esc left the prompt, in which case the path stays empty.
    int answer;
    const char* path;
  } cases[] = {
      {"a name gets the type", {ch('n'), ch('e'), ch('w'), kEnter}, 1, "NEW.QEX"},
      {"a directory alone: message 99, then Esc", {ch('d'), ch('\\'), kEnter, kEsc, kEsc}, -1, ""},
      {"a wild card: message 59, then Esc", {ch('a'), ch('*'), kEnter, kEsc, kEsc}, -1, ""},
      {"an existing file: No asks again", {ch('t'), ch('a'), ch('k'), ch('e'), ch('n'), kEnter, kDown, kEnter, kEsc}, -1, ""},
      {"an existing file: Yes takes it",
       {ch('t'), ch('a'), ch('k'), ch('e'), ch('n'), kEnter, kEnter}, 1, "TAKEN.QEX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the name accepted by the case before, which would otherwise still be there when a
    // refused case checks for "".
    ASSERT_TRUE(set_target_path("", "001"));
    int answer = 0;
    EXPECT_TRUE(reads(c.keys, [&] { answer = file_name_prompt(crtstr::DESIGN_TARGET_PATH, ".QEX"); }));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(target_path(), c.path);
  }
  EXPECT_EQ(slurp(file("TAKEN.QEX")), "x") << "the prompt writes nothing";
}

TEST_F(PaintFiles, SaveAsWritesTheScreenUnderTheNewNameAndLeavesTheOldFile) {
  spill(file("F.QEX"), block("One"));
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(set_target_path("F.QEX", "001"));
  ASSERT_EQ(read_block_paint(true, 0, 0), 1);
  store_text(0, "Other", colours().canvas);
  paint_show(0, true);
  run().modified = true;
  // No G.QEX exists yet, so no question about replacing a file comes up and these two keys are
  // enough.
  type({ch('g'), kEnter});
  file_save_as();
  EXPECT_EQ(target_path(), "G.QEX");
  EXPECT_FALSE(run().modified);
  EXPECT_EQ(slurp(file("F.QEX")), block("One"));
  // Head and tail come from the old file: its head line as read, its
  // closing line.
  EXPECT_EQ(slurp(file("G.QEX")), "FORM START 1\r\n\"<.W. <1>Other\"\r\nEND\r\n");
  EXPECT_EQ(line_text(0), "Other");
}

TEST_F(PaintFiles, TheCommentLineIsKeptWithTheBlockAndEscOnItsFirstUseKeepsNone) {
  ASSERT_EQ(read_block_paint(false, 0, 0), 1);
  // Esc drops the 'x' already typed: no text block is kept and the screen does not count as
  // changed.
  type({ch('x'), kEsc});
  comment_line_edit();
  EXPECT_EQ(blocks().held_text, 0u);
  EXPECT_FALSE(run().modified);
  type({ch('H'), ch('i'), kEnter});
  comment_line_edit();
  ASSERT_NE(blocks().held_text, 0u);
  // The text is held in a memory block reached through a far pointer and ends with a zero byte, so
  // it compares as a C string.
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::at(blocks().held_text, 80)), "Hi");
  EXPECT_TRUE(run().modified);
}

}  // namespace
