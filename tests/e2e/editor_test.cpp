// The procedure editor at a terminal (tmux): the qnedit program on a
// master file, and TED in quarn on a procedure that Run hands back to the
// engine.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

void write(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string lines(int n) {
  std::string t;
  for (int i = 1; i <= n; ++i) t += "NAME" + std::to_string(i) + "\r\n";
  return t;
}

// No temporary or spill file of the editor is left in the directory.
void expect_no_editor_files(const std::string& dir) {
  const std::string listing = qn::e2e::read_file(dir + "/listing");
  EXPECT_FALSE(has(listing, "kwe")) << listing;
}

// The editor is up once its temporary file (the undo text's) stands in
// the directory.
bool editor_open(const std::string& dir) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < until) {
    if (DIR* d = ::opendir(dir.c_str())) {
      bool found = false;
      while (dirent* e = ::readdir(d)) found = found || std::string(e->d_name).rfind("kwe", 0) == 0;
      ::closedir(d);
      if (found) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(Editor, QneditOpensAtTheLineAndExitAsksBeforeItCloses) {
  Tmux t(100, 30);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = qn::e2e::temp_dir();
  const std::string text = lines(30);
  write(dir + "/PEOPLE.MAS", text);
  t.line("cd " + dir + " && QUARN_WINDIR=" + dir + " " + QUARN_DIR + "/qnedit PEOPLE.MAS 12; echo qnedit-ended-$?; ls > listing");
  ASSERT_TRUE(t.wait_for("Line: 12", kWaitMs)) << t.text();
  EXPECT_TRUE(has(t.screen()[0], "File  Edit  Search  Replace  Options  Help")) << t.text();
  t.type("abc");
  ASSERT_TRUE(t.wait_for("Col: 4", kWaitMs)) << t.text();
  EXPECT_TRUE(has(t.text(), "ABCNAME12")) << t.text();  // master files are typed in capitals
  t.keys("M-f");
  ASSERT_TRUE(t.wait_for("Exit", kWaitMs)) << t.text();
  t.keys("x");
  ASSERT_TRUE(t.wait_for("Do you want to save this file before closing?", kWaitMs)) << t.text();
  t.keys("n");
  ASSERT_TRUE(t.wait_for("qnedit-ended-0", kWaitMs)) << t.text();
  EXPECT_EQ(qn::e2e::read_file(dir + "/PEOPLE.MAS"), text);
  expect_no_editor_files(dir);
}

// A menu item chosen with Enter takes the Enter: nothing is typed into the
// text (the line at the cursor was split), and the find dialog it opens
// shows its field on the row of its label.  Esc, which leaves a menu,
// clears no typed line either.
TEST(Editor, TheKeyThatChoosesAMenuItemIsNotTypedIntoTheText) {
  Tmux t(100, 30);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = qn::e2e::temp_dir();
  const std::string text = lines(5);
  write(dir + "/PEOPLE.MAS", text);
  t.line("cd " + dir + " && QUARN_WINDIR=" + dir + " " + QUARN_DIR + "/qnedit PEOPLE.MAS 2; echo qnedit-ended-$?");
  ASSERT_TRUE(t.wait_for("Line: 2", kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Col: 3", kWaitMs)) << t.text();
  t.keys("M-s");
  ASSERT_TRUE(t.wait_for("Find...", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Find What", kWaitMs)) << t.text();
  t.type("zq");
  ASSERT_TRUE(t.wait_for("zq", kWaitMs)) << t.text();
  int label_row = -1, field_row = -1;
  const std::vector<std::string> rows = t.screen();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (has(rows[r], "Find What:")) label_row = int(r);
    if (has(rows[r], "zq")) field_row = int(r);
  }
  EXPECT_EQ(field_row, label_row) << "the field beside its label\n" << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Find What"); }, kWaitMs)) << t.text();
  t.keys("M-e");
  ASSERT_TRUE(t.wait_for("Select All", kWaitMs)) << t.text();
  t.keys("Escape");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Select All"); }, kWaitMs)) << t.text();
  const std::vector<std::string> now = t.screen();
  ASSERT_GT(now.size(), 3u);
  EXPECT_EQ(now[1].rfind(" NAME1 ", 0), 0u) << t.text();
  EXPECT_EQ(now[2].rfind(" NAME2 ", 0), 0u) << "no Enter typed at line 2, column 3\n" << t.text();
  EXPECT_EQ(now[3].rfind(" NAME3 ", 0), 0u) << t.text();
  t.keys("M-f");
  ASSERT_TRUE(t.wait_for("Exit", kWaitMs)) << t.text();
  t.keys("x");
  // Nothing was changed, so nothing is asked.
  ASSERT_TRUE(t.wait_for("qnedit-ended-0", kWaitMs)) << t.text();
  EXPECT_EQ(qn::e2e::read_file(dir + "/PEOPLE.MAS"), text);
}

// The find dialog through Ctrl+F at a terminal: drawn over the editor,
// it takes the text typed and Enter finds it; after Esc, F4 finds the next
// one towards the end, and the program still closes with Alt+F, X.
TEST(Editor, QneditFindsThroughTheFindDialogAndF4) {
  Tmux t(100, 30);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = qn::e2e::temp_dir();
  const std::string text = lines(30);
  write(dir + "/PEOPLE.MAS", text);
  t.line("cd " + dir + " && QUARN_WINDIR=" + dir + " " + QUARN_DIR + "/qnedit PEOPLE.MAS; echo qnedit-ended-$?; ls > listing");
  ASSERT_TRUE(t.wait_for("NAME27", kWaitMs)) << t.text();
  t.keys("C-f");
  ASSERT_TRUE(t.wait_for("Find What", kWaitMs)) << "Ctrl+F shows the find dialog\n" << t.text();
  t.type("name2");
  ASSERT_TRUE(t.wait_for("name2", kWaitMs)) << "the text typed shows in its field\n" << t.text();
  t.keys("Enter");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "Find What"); }, kWaitMs)) << t.text();
  // What is typed replaces the text found: line 2's NAME2, then after F4
  // the NAME2 of line 20.
  t.type("p");
  ASSERT_TRUE(t.wait_until([&] { return t.screen().size() > 2 && t.screen()[2].rfind(" P ", 0) == 0; }, kWaitMs))
      << t.text();
  t.keys("F4");
  t.type("q");
  ASSERT_TRUE(t.wait_until([&] { return t.screen().size() > 20 && t.screen()[20].rfind(" Q0 ", 0) == 0; }, kWaitMs))
      << "F4 finds the next towards the end\n" << t.text();
  t.keys("M-f");
  ASSERT_TRUE(t.wait_for("Exit", kWaitMs)) << t.text();
  t.keys("x");
  ASSERT_TRUE(t.wait_for("Do you want to save this file before closing?", kWaitMs)) << t.text();
  t.keys("n");
  ASSERT_TRUE(t.wait_for("qnedit-ended-0", kWaitMs)) << t.text();
  EXPECT_EQ(qn::e2e::read_file(dir + "/PEOPLE.MAS"), text);
  expect_no_editor_files(dir);
}

TEST(Editor, TedEditsAProcedureAndRunHandsItToTheEngine) {
  Tmux t(100, 30);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = qn::e2e::temp_dir();
  write(dir + "/SALES.QEX", "-* OLD\r\n");
  write(dir + "/NOTE.TXT", "HELLO FROM NOTE\r\n");
  t.line("cd " + dir + " && QUARN_WINDIR=" + dir + " " + QUARN_DIR + "/quarn; echo quarn-ended-$?; ls > listing");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("TED sales");
  ASSERT_TRUE(editor_open(dir)) << t.text();
  // The editor's window takes the console's place on the terminal: its
  // menu bar, the text and the status bar following the caret.
  ASSERT_TRUE(t.wait_for("File  Edit  Search", kWaitMs)) << t.text();
  EXPECT_TRUE(has(t.text(), "-* OLD")) << t.text();
  // The old line selected and typed over in small letters, shown in
  // capitals.
  t.keys("S-End");
  t.type("type note.txt");
  ASSERT_TRUE(t.wait_for("TYPE NOTE.TXT", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("Line: 1", kWaitMs)) << t.text();
  EXPECT_TRUE(has(t.text(), "Col: 14")) << t.text();
  // The editor's accelerators reach it inside quarn: Ctrl+Z brings back
  // the text typed over, before the new text; a second Ctrl+Z removes it.
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for("-* OLDTYPE NOTE.TXT", kWaitMs)) << t.text();
  t.keys("C-z");
  ASSERT_TRUE(t.wait_until([&] { return !has(t.text(), "-* OLD") && has(t.text(), "TYPE NOTE.TXT"); }, kWaitMs))
      << t.text();
  t.keys("M-u");
  ASSERT_TRUE(t.wait_for("Do you want to save this file before closing?", kWaitMs)) << t.text();
  t.keys("y");
  ASSERT_TRUE(t.wait_for("HELLO FROM NOTE", kWaitMs)) << t.text();
  EXPECT_EQ(qn::e2e::read_file(dir + "/SALES.QEX"), "TYPE NOTE.TXT\r\n\x1A");
  EXPECT_EQ(qn::e2e::read_file(dir + "/SALES.BAK"), "-* OLD\r\n");
  // A text file keeps its small letters and is not run.
  t.line("TED NOTES.TXT");
  ASSERT_TRUE(editor_open(dir)) << t.text();
  t.type("small");
  t.keys("M-u");
  ASSERT_TRUE(t.wait_for("You cannot run non-QEX file types!", kWaitMs)) << t.text();
  t.keys("Enter");
  t.keys("M-f");
  t.keys("x");
  ASSERT_TRUE(t.wait_for("Do you want to save this file before closing?", kWaitMs)) << t.text();
  t.keys("y");
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  EXPECT_EQ(qn::e2e::read_file(dir + "/NOTES.TXT"), "small\r\n\x1A");
  expect_no_editor_files(dir);
}
