// BROWSE at the terminal (tmux): BROWSE FILE typed at the engine's prompt
// takes the screen with the record browser's front end, the automatic
// form shows the records as the function keys move through them, the menu
// bar opens, and leaving gives the screen back as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"
#include "screen_colours.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

// The value shown on a row of the form after the label, blanks cut.
bool row_has(const std::vector<std::string>& rows, const std::string& label, const std::string& value) {
  for (const std::string& r : rows)
    if (r.find(label) != std::string::npos && r.find(value) != std::string::npos) return true;
  return false;
}

TEST(BrowseScreen, TheFormTheFunctionKeysTheMenuAndTheScreenGivenBack) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("?F EMP");
  ASSERT_TRUE(t.wait_for("SALARY", kWaitMs)) << t.text();
  const std::vector<std::string> before = t.screen();
  t.line("BROWSE FILE EMP");
  // The frame: the file's name on the title row, the automatic form with
  // a label per field, at the top of the file.
  ASSERT_TRUE(t.wait_for("File: EMP", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  EXPECT_TRUE(t.wait_for("LN  ", kWaitMs)) << t.text();
  // F8 reads the first record into the form, again the next one in key order; F7 goes
  // back to the top and F8 brings the first again.
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  EXPECT_TRUE(row_has(t.screen(), "EID  ", "A100")) << t.text();
  EXPECT_TRUE(row_has(t.screen(), "SAL  ", "1,500.00")) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  EXPECT_TRUE(row_has(t.screen(), "EID  ", "A200")) << t.text();
  t.keys("F7");
  ASSERT_TRUE(t.wait_until([&] { return !row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // Shift-F6 opens the form for a condition: the name typed gets its
  // relation from the chooser, Enter locates it from the record shown.
  t.keys("S-F6");
  ASSERT_TRUE(t.wait_until([&] { return !row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  t.keys("Tab");
  t.type("jones");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Relation", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("GT  greater than", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "JONES"); }, kWaitMs)) << t.text();
  EXPECT_TRUE(row_has(t.screen(), "EID  ", "A300")) << t.text();
  t.keys("F7");
  ASSERT_TRUE(t.wait_until([&] { return !row_has(t.screen(), "LN  ", "JONES"); }, kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // F10 opens the menu bar on the search menu; Left goes to the record
  // menu with its items; Esc closes it and the form is as it was.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record      F8", kWaitMs)) << t.text();
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  EXPECT_TRUE(t.wait_for("Delete by field", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Change record") == std::string::npos; }, kWaitMs))
      << t.text();
  EXPECT_TRUE(row_has(t.screen(), "LN  ", "SMITH")) << t.text();
  // The record menu's first item edits the record in the form: the key
  // cannot be changed, so the name is the first field edited.  Leaving
  // with F8 asks what to do with the change; saving it sends it before
  // the next record is read.  The bar opens where it was closed.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Change record") == std::string::npos; }, kWaitMs))
      << t.text();
  t.type("SMYTHE");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMYTHE"); }, kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("Discard changes", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("1 ", kWaitMs)) << t.text();
  EXPECT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  // A change dropped at the question leaves the record as it was.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Change record") == std::string::npos; }, kWaitMs))
      << t.text();
  t.type("WHITE");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "WHITE"); }, kWaitMs)) << t.text();
  t.keys("F7");
  ASSERT_TRUE(t.wait_for("Discard changes", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  // F2 takes a new record: its values typed into the blank form, Enter
  // adds it and the form is ready for the next; F3 ends the input, which
  // counts the record it added, and the record added is shown.
  t.keys("F2");
  ASSERT_TRUE(t.wait_for("Type the new record's values", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Type the new") == std::string::npos; }, kWaitMs))
      << t.text();
  t.type("A400");
  t.keys("Tab");
  t.type("white");
  t.keys("Tab");
  t.type("3000");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "SAL  ", "3,000.00"); }, kWaitMs)) << t.text();
  EXPECT_TRUE(row_has(t.screen(), "LN  ", "WHITE")) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_for("1 RECORDS ADDED", kWaitMs)) << t.text();
  EXPECT_EQ(t.text().find("NO INPUT TAKEN"), std::string::npos) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("RECORDS ADDED") == std::string::npos; }, kWaitMs))
      << t.text();
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "EID  ", "A400"); }, kWaitMs)) << t.text();
  // The options menu: Keep case turned on (values typed are no longer
  // put in upper case); the setting is kept for the next BROWSE.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Right");
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Keep case", kWaitMs)) << t.text();
  // From "Default relation" past "Value lists", "Change keys" and "Edit
  // on display".
  for (int k = 0; k < 4; ++k) t.keys("Down");
  t.keys("Enter");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Keep case") == std::string::npos; }, kWaitMs)) << t.text();
  // F3 leaves the editor, and BROWSE with it: the screen is as BROWSE
  // found it, the engine reads on.
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_until(
      [&] {
        const std::vector<std::string> rows = t.screen();
        size_t k = 0;
        while (k < before.size() && before[k] != ">>") ++k;
        return k < before.size() && rows.size() > k + 1 && rows[k] == ">>BROWSE FILE EMP" && rows[k + 1] == ">>";
      },
      kWaitMs))
      << t.text();
  const std::vector<std::string> after = t.screen();
  for (size_t i = 0; i < before.size() && before[i] != ">>"; ++i) EXPECT_EQ(after[i], before[i]) << "row " << i;
  // The next BROWSE keeps the case of what is typed.
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMYTHE"); }, kWaitMs)) << t.text();
  t.type("Smith ");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "Smith "); }, kWaitMs)) << t.text();
  // The record menu deletes the record shown, once the question is
  // answered yes; the next record is shown.
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  // (this BROWSE's bar first opened on the Search menu, and F8 left it
  // there)
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Keep case", kWaitMs)) << t.text();
  t.keys("Left");
  t.keys("Left");
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("Delete by field", kWaitMs)) << t.text();
  // Up from the first item goes round to the last.
  t.keys("Up");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Yes", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "EID  ", "A300"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  // The changes saved are in the file, the one discarded is not, the
  // record added is there and the one deleted is gone.
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   Smith        1500.00"), std::string::npos) << out;
  EXPECT_EQ(out.find("BROWN"), std::string::npos) << out;
  EXPECT_NE(out.find("A400   WHITE        3000.00"), std::string::npos) << out;
  EXPECT_EQ(out.find("A200   WHITE"), std::string::npos) << out;
}

TEST(BrowseScreen, WithoutAFileOnlyTheFileMenuIsOfferedAndF3GivesTheScreenBack) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE");
  ASSERT_TRUE(t.wait_for("Record browser", kWaitMs)) << t.text();
  EXPECT_EQ(t.text().find("File: "), std::string::npos) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Quit BROWSE       F3", kWaitMs)) << t.text();
  // No master file here: opening one shows the note beside the menu, and
  // after a key the menu is still open.
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("No master files found", kWaitMs)) << t.text();
  t.keys("Space");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("No master files found") == std::string::npos; }, kWaitMs))
      << t.text();
  EXPECT_NE(t.text().find("Quit BROWSE       F3"), std::string::npos) << t.text();
  t.keys("Right");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Quit BROWSE") == std::string::npos; }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Record browser") == std::string::npos; }, kWaitMs))
      << t.text();
  ASSERT_TRUE(t.wait_until(
      [&] {
        const std::vector<std::string> rows = t.screen();
        for (size_t k = 0; k + 1 < rows.size(); ++k)
          if (rows[k] == ">>BROWSE" && rows[k + 1] == ">>") return true;
        return false;
      },
      kWaitMs))
      << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

// A damaged or missing menu text file: BROWSE says so and gives the
// engine back, the data file untouched; a damaged settings file: BROWSE
// starts with its defaults and writes the file whole again at the end.
TEST(BrowseScreen, ADamagedMenuFileIsRefusedAndADamagedSettingsFileGivesTheDefaults) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH\n";
    ASSERT_EQ(run(r).status, 0);
  }
  const std::string data = read_file(dir + "/EMP.QRN");
  const std::string whole = read_file(std::string(QUARN_DIR) + "/QNRECBRW.BIN");
  ASSERT_GT(whole.size(), 64u);
  const std::string copy = install_without({"QNRECBRW.BIN"});
  const std::string copy_dir = copy.substr(0, copy.rfind('/'));
  struct Case {
    const char* what;
    std::string file;  // empty: no file
    const char* message;
  } cases[] = {
      {"missing", "", "QNRECBRW.BIN not found"},
      {"cut in half", whole.substr(0, whole.size() / 2), "Bad or Out of Date QNRECBRW.BIN"},
      {"another file", "FILENAME=EMP, SUFFIX=QRN,$\n" + std::string(200, 'x'), "Bad or Out of Date QNRECBRW.BIN"},
  };
  for (const Case& c : cases) {
    if (!c.file.empty()) write_file(copy_dir + "/QNRECBRW.BIN", c.file);
    t.line("clear; cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + copy + "; echo quarn-ended-$?");
    ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
    t.line("BROWSE FILE EMP");
    ASSERT_TRUE(t.wait_for(c.message, kWaitMs)) << c.what << "\n" << t.text();
    // The engine reads on at once, with nothing else said.
    ASSERT_TRUE(t.wait_until(
        [&] {
          const std::vector<std::string> rows = t.screen();
          for (size_t k = 0; k + 1 < rows.size(); ++k)
            if (rows[k].find(c.message) != std::string::npos && rows[k + 1] == ">>") return true;
          return false;
        },
        kWaitMs))
        << c.what << "\n" << t.text();
    EXPECT_EQ(t.text().find("QRN206"), std::string::npos) << c.what << "\n" << t.text();
    t.line("FIN");
    ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << c.what << "\n" << t.text();
  }
  EXPECT_EQ(read_file(dir + "/EMP.QRN"), data);

  // The settings file: binary junk, a line far too long, names unknown.
  write_file(dir + "/QNBRWORK.CFG", std::string("\x01\x02\xff\0junk\n", 10) + std::string(5000, 'K') +
                                         "\nNO_SUCH_SETTING = 0\n=\n");
  t.line("clear; env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("File: EMP", kWaitMs)) << t.text();
  // The defaults: Confirm changes and Save settings checked, Keep case not.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Keep case", kWaitMs)) << t.text();
  const std::string check = "\xe2\x88\x9a";  // the check mark as tmux shows it
  auto checked = [&](const std::string& item) {
    for (const std::string& row : t.screen()) {
      const size_t at = row.find(item);
      if (at != std::string::npos)
        return at >= check.size() + 1 && row.compare(at - check.size() - 1, check.size() + 1, check + " ") == 0;
    }
    return false;
  };
  EXPECT_TRUE(checked("Confirm changes")) << t.text();
  EXPECT_TRUE(checked("Save settings")) << t.text();
  EXPECT_FALSE(checked("Keep case")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Keep case") == std::string::npos; }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  // Written whole again: the nine settings, nothing of the junk.
  const std::string cfg = read_file(dir + "/QNBRWORK.CFG");
  EXPECT_NE(cfg.find("CONFIRM_CHANGES = 1"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("KEY_LINE = 1"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("junk"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("KKKK"), std::string::npos) << cfg;
  EXPECT_EQ(read_file(dir + "/EMP.QRN"), data);
}

// The MULTI display: the records of the segment as a grid, a cell
// changed there sent as a REPLACE, the ordinary form back at the end;
// then one segment's instance deleted from the Record menu.
TEST(BrowseScreen, SeveralRecordsAreShownAsAGridWhereACellIsChanged) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // View, "Several records", the segment S1.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Several records", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Segments", kWaitMs)) << t.text();
  t.keys("Enter");
  // The grid: a header of the field names, one row per record from the
  // one shown on, in key order.
  ASSERT_TRUE(t.wait_for("Instances of S1", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("EMP_ID LAST_NAME          SALARY", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("A300   JONES            2,500.00", kWaitMs)) << t.text();
  const std::string grid = t.text();
  // (the key cell of the cursor, which cannot be changed, between markers)
  EXPECT_LT(grid.find(">A100  <SMITH            1,500.00"), grid.find("A200   BROWN")) << grid;
  EXPECT_LT(grid.find("A200   BROWN"), grid.find("A300   JONES")) << grid;
  // The key column cannot be changed: Right goes to the name; Down to
  // the second row; the name typed over, Enter sends it and leaves.
  t.keys("Right");
  t.keys("Down");
  t.type("brand");
  ASSERT_TRUE(t.wait_for("A200   brand", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  // The ordinary form again, on the record where the grid began.
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Instances of S1") == std::string::npos; }, kWaitMs))
      << t.text();
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // The Record menu's "Delete segment": the segment chosen from the list,
  // its current instance deleted and the count reported.
  // (The bar opens where it was left, on the View menu.)
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Several records", kWaitMs)) << t.text();
  t.keys("Left");
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("Delete segment", kWaitMs)) << t.text();
  for (int k = 0; k < 3; ++k) t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Segments", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BRAND"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A200   BRAND        1200.50"), std::string::npos) << out;
  EXPECT_EQ(out.find("SMITH"), std::string::npos) << out;
}

// The grid's cell is typed in place by the line editor: End goes to the
// end of the value (not to the last column) and a character is added
// there, Del takes characters out under the cursor; the row label follows
// the cursor row; F4 sends a change and stays, Enter sends and leaves.
TEST(BrowseScreen, AGridCellIsEditedInPlaceAndItsRowLabelled) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Several records", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Segments", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("A300   JONES            2,500.00", kWaitMs)) << t.text();
  // The label on the title line names the cursor row.
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "Instances of S1", "#1"); }, kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("End");
  t.type("S");
  ASSERT_TRUE(t.wait_for("A100   SMITHS ", kWaitMs)) << t.text();
  // F4 sends it and the grid stays, its cursor on the first row's key.
  t.keys("F4");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Press") == std::string::npos; }, kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Down");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "Instances of S1", "#2"); }, kWaitMs)) << t.text();
  t.keys("DC");
  t.keys("DC");
  ASSERT_TRUE(t.wait_for("A200   OWN ", kWaitMs)) << t.text();
  // (the salary column is untouched)
  EXPECT_NE(t.text().find("A100   SMITHS           1,500.00"), std::string::npos) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Instances of S1") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   SMITHS       1500.00"), std::string::npos) << out;
  EXPECT_NE(out.find("A200   OWN          1200.50"), std::string::npos) << out;
  EXPECT_NE(out.find("A300   JONES        2500.00"), std::string::npos) << out;
}

// The record editor types a field in place with the line editor: End goes
// past the name's last letter, Home to its start, Del takes the character
// under the cursor and Insert makes the next letter go in before it; the
// change saved at the question is in the file afterwards.
TEST(BrowseScreen, AFieldOfTheRecordIsEditedInPlace) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Change record") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("End");
  t.type("S");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITHS"); }, kWaitMs)) << t.text();
  t.keys("Home");
  t.keys("DC");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "MITHS "); }, kWaitMs)) << t.text();
  t.keys("IC");
  t.type("X");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "XMITHS"); }, kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("Discard changes", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   XMITHS       1500.00"), std::string::npos) << out;
  EXPECT_NE(out.find("A200   BROWN        1200.50"), std::string::npos) << out;
}

// A number typed into its field before the cursor moved in it replaces the
// old one (1,500.00 typed over as 1600, never 1600 and the old digits);
// a field typed full goes on to the next, as the form's fields do.  The
// file read back holds what was typed.
TEST(BrowseScreen, ANumberTypedOverIsANewValueAndAFullFieldGoesOnToTheNext) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Change record") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("End");
  t.type("SONJOHN");  // SMITH and seven more fill the twelve cells
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITHSONJOHN"); }, kWaitMs)) << t.text();
  t.type("1600");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "SAL", "1600") && !row_has(t.screen(), "SAL", "500"); },
                           kWaitMs))
      << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("Discard changes", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  // Each field changed is its own REPLACE, each said in a box that a key
  // takes down; then F8 goes on.
  ASSERT_TRUE(t.wait_for("1 RECORDS CHANGED", kWaitMs)) << t.text();
  for (int k = 0; k < 4 && !row_has(t.screen(), "LN  ", "BROWN"); ++k) {
    if (t.text().find("Press a key") != std::string::npos) t.keys("Enter");
    t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, 2000);
  }
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   SMITHSONJOHN 1600.00"), std::string::npos) << out;
}

// The file's browse form (EMP.BRC) shapes the display; another of its
// forms is chosen from the View menu; a form naming a field the file has
// not is refused with the screen given back.
TEST(BrowseScreen, TheFilesBrowseFormIsShownAndAnotherOfItsFormsChosen) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  write_file(dir + "/EMP.BRC",
             "FORM\nTITLE Pay\n\"Employee number <EMP_ID>\"\n\"Monthly pay     <.RH.><SALARY>\"\n"
             "FORM\nTITLE Names\n\"Surname <LAST_NAME>\"\n");
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  // BROWSE opens on its menu bar; Esc closes it over the form.
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Employee number", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("Employee number A100", kWaitMs)) << t.text();
  // The key cannot be changed: the salary is edited, and as it has its
  // own colours it stands between markers while it is.
  EXPECT_TRUE(t.wait_for("Monthly pay    >    1,500.00<", kWaitMs)) << t.text();
  EXPECT_EQ(t.text().find("SMITH"), std::string::npos) << t.text();
  // View, "Choose form": the second form.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Choose form", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Names", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Employee number") == std::string::npos; }, kWaitMs))
      << t.text();
  // The form chosen, the bar comes back at once, on the View menu; Esc
  // closes it over the new form.
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Choose form") != std::string::npos &&
                                        t.text().find("Names") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Surname", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("Surname SMITH", kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  // A form with a name that is no field: the box says which, BROWSE ends.
  write_file(dir + "/EMP.BRC", "FORM\n\"Number <EMP_ID> Boss <MANAGER>\"\n");
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("Error in the browse form: MANAGER", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until(
      [&] {
        const std::vector<std::string> rows = t.screen();
        for (size_t k = 0; k + 1 < rows.size(); ++k)
          if (rows[k] == ">>BROWSE FILE EMP" && rows[k + 1] == ">>") return true;
        return false;
      },
      kWaitMs))
      << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

// Without a file the File menu opens a master and one of the browse forms:
// BROWSE starts again on them.
TEST(BrowseScreen, AMasterAndAFormChosenFromTheFileMenuAreBrowsed) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH\n";
    ASSERT_EQ(run(r).status, 0);
  }
  write_file(dir + "/STAFF.BRC", "FORM\n\"Staff member <LAST_NAME>\"\n");
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE");
  ASSERT_TRUE(t.wait_for("Record browser", kWaitMs)) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Open master and form", kWaitMs)) << t.text();
  // F1: the item's help, until a key.
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("Chooses another master file", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Chooses another") == std::string::npos; }, kWaitMs))
      << t.text();
  // Esc in the master list, and Esc in the form list (the master list
  // beside it), take the lists down and leave the menu open.
  auto lists_gone = [&] {
    const std::string s = t.text();
    return s.find("Master files") == std::string::npos && s.find("Browse forms") == std::string::npos &&
           s.find("Open master and form") != std::string::npos;
  };
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Master files", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until(lists_gone, kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Master files", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Browse forms", kWaitMs)) << t.text();
  EXPECT_NE(t.text().find("Master files"), std::string::npos) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until(lists_gone, kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Master files", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("EMP", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Browse forms", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("STAFF", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("File: EMP", kWaitMs)) << t.text();
  // The new BROWSE opens on its menu bar, on the search menu; Esc closes
  // it and the keys act.
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Staff member", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_for("Staff member SMITH", kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

}  // namespace

// Value lists offered: with the mode OFFER chosen in the Options menu, a
// field with an ACCEPT list gets its values in a list when the editor
// comes to it; the value chosen is the field's new value; a value typed
// that is not in the list is refused (the values are shown) and the field
// is typed again; the file holds the chosen value only.
TEST(BrowseScreen, AFieldsAcceptListIsOfferedAndAValueOutsideItRefused) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
             "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12, ACCEPT=SMITH OR JONES OR BROWN,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // Options, "Value lists", OFFER; then Record, "Change record".
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Keep case", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("OFFER", kWaitMs)) << t.text();
  // (Down stops at the last mode, whichever the list starts on.)
  t.keys("Down");
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Value lists = OFFER", kWaitMs)) << t.text();
  for (int k = 0; k < 3; ++k) t.keys("Left");
  ASSERT_TRUE(t.wait_for("Change record", kWaitMs)) << t.text();
  t.keys("Enter");
  // The name's list, on the value it holds; Down and Enter take JONES.
  ASSERT_TRUE(t.wait_for("| LAST_NAME", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("| BROWN", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("| LAST_NAME") == std::string::npos; }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "JONES"); }, kWaitMs)) << t.text();
  // Back to the name: the list again; Esc takes it down and a value
  // outside it is typed: Tab shows the values and the name is typed again.
  t.keys("Up");
  ASSERT_TRUE(t.wait_for("| LAST_NAME", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("| LAST_NAME") == std::string::npos; }, kWaitMs)) << t.text();
  t.type("zed  ");
  t.keys("Tab");
  ASSERT_TRUE(t.wait_for("| LAST_NAME", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("| LAST_NAME") == std::string::npos; }, kWaitMs)) << t.text();
  // Still on the name: "brown" typed over it passes, Enter sends it.
  t.type("brown");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("1 RECORDS CHANGED", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   BROWN"), std::string::npos) << out;
  EXPECT_EQ(out.find("ZED"), std::string::npos) << out;
}

// The MULTI grid offers a cell's value list when the cell is entered (the
// mode OFFER): the value chosen goes into the cell; a value typed that is
// not in the list is refused, the values shown, and the cell typed again;
// only the value accepted reaches the file.  Alt-F3 shows the hold line
// over the grid until a key.
TEST(BrowseScreen, TheGridOffersACellsValueListAndRefusesAValueOutsideIt) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
             "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12, ACCEPT=SMITH OR JONES OR BROWN OR BRAND,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // Options, "Value lists", OFFER; then View, "Several records", S1.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  t.keys("Right");
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("Keep case", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("OFFER", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Value lists = OFFER", kWaitMs)) << t.text();
  // The File menu's "Hold line": the hold line until a key, the menu
  // stays open.
  auto hold_line_up = [&] {
    const std::vector<std::string> s = t.screen();
    return s.size() > 22 && s[22].size() > 51 && s[22][28] == '|' && s[22][51] == '|';
  };
  for (int k = 0; k < 4; ++k) t.keys("Left");
  ASSERT_TRUE(t.wait_for("Hold line", kWaitMs)) << t.text();
  // (Up from the first item wraps to "Quit", then "Hold line")
  t.keys("Up");
  t.keys("Up");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until(hold_line_up, kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return !hold_line_up(); }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("Hold line", kWaitMs)) << t.text();
  for (int k = 0; k < 3; ++k) t.keys("Right");
  ASSERT_TRUE(t.wait_for("Several records", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Segments", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("A300   JONES            2,500.00", kWaitMs)) << t.text();
  // Alt-F3: the hold line over the grid, until a key.
  t.keys("M-F3");
  ASSERT_TRUE(t.wait_until(hold_line_up, kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return !hold_line_up(); }, kWaitMs)) << t.text();
  // The key cell cannot be changed; Right enters the name's cell and its
  // list comes, on the value the cell holds: Down and Enter take JONES and
  // go on to the next cell.
  t.keys("Right");
  ASSERT_TRUE(t.wait_for("| LAST_NAME", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("| BRAND", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("| LAST_NAME") == std::string::npos; }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "A100", "JONES"); }, kWaitMs)) << t.text();
  // Back to the name: the list again; Esc takes it down, "zed" typed and
  // Enter: refused, the values shown until a key, the cell typed again.
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("| LAST_NAME", kWaitMs)) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("| LAST_NAME") == std::string::npos; }, kWaitMs)) << t.text();
  t.type("zed  ");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("| LAST_NAME", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("| LAST_NAME") == std::string::npos; }, kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("Instances of S1", kWaitMs)) << t.text();
  // Still in the cell: "brand" passes, Enter sends it and leaves.
  t.type("brand");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Press", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Instances of S1") == std::string::npos; }, kWaitMs))
      << t.text();
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BRAND"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  ASSERT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   BRAND"), std::string::npos) << out;
  EXPECT_EQ(out.find("ZED"), std::string::npos) << out;
  EXPECT_EQ(out.find("SMITH"), std::string::npos) << out;
}

// The menu bar and the bookmark lists as pop-ups: a function key pressed
// in the bar does its item's work; a bookmark set from the list is marked
// there, the list to go to ends at the last bookmark set with the ones not
// set before it disabled, and going there shows its record; the bar opened
// from an editor and left with "Return to editing" opens next time on that
// editor's item.
TEST(BrowseScreen, TheBarsFunctionKeysAndTheBookmarkLists) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH\nS1 A200 BROWN\nS1 A300 JONES\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // The bar: its titles on the row under the top line, inside its frame.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Next record      F8", kWaitMs)) << t.text();
  {
    const std::vector<std::string> rows = t.screen();
    ASSERT_GT(rows.size(), 3u);
    EXPECT_NE(rows[2].find("File"), std::string::npos) << t.text();
    EXPECT_NE(rows[2].find("Options"), std::string::npos) << t.text();
    EXPECT_EQ(rows[1].find("File"), std::string::npos) << t.text();
  }
  // F5 (locate again) with no conditions kept does nothing and the bar
  // stays; F8 in the bar: the next record, the bar closed.
  t.keys("F5");
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  EXPECT_EQ(t.text().find("Next record      F8"), std::string::npos) << t.text();
  // Set bookmark 3 on BROWN: "Set bookmark" is the search menu's last item.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Set bookmark", kWaitMs)) << t.text();
  t.keys("End");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Set which bookmark", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("Bookmark 10", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Set which bookmark") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("F7");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  // The list to go to ends at bookmark 3; Enter starts on it (1 and 2
  // are not set) and SCAN goes back to BROWN.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Go to bookmark", kWaitMs)) << t.text();
  t.keys("End");
  t.keys("Up");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Go to which bookmark", kWaitMs)) << t.text();
  ASSERT_TRUE(t.wait_for("Bookmark 3", kWaitMs)) << t.text();
  EXPECT_NE(t.text().find("Bookmark 1"), std::string::npos) << t.text();
  EXPECT_EQ(t.text().find("Bookmark 4"), std::string::npos) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  // The list to set marks bookmark 3 in its first column, and no other.
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Set bookmark", kWaitMs)) << t.text();
  t.keys("End");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Set which bookmark", kWaitMs)) << t.text();
  {
    auto mark_before = [&](const std::string& item) {
      for (const std::string& r : t.screen()) {
        const size_t at = r.find(item + " ");
        if (at != std::string::npos && at > 0) return r.substr(0, at).back() != ' ';
      }
      return false;
    };
    EXPECT_TRUE(mark_before("Bookmark 3")) << t.text();
    EXPECT_FALSE(mark_before("Bookmark 2")) << t.text();
  }
  // Esc takes the list down and leaves the bar open; Esc again closes it.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Set which bookmark") == std::string::npos; }, kWaitMs))
      << t.text();
  EXPECT_NE(t.text().find("Set bookmark"), std::string::npos) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Set bookmark") == std::string::npos; }, kWaitMs))
      << t.text();
  // "Return to editing" from the menu opened in the LOCATE editor; once the
  // editor is left, the next bar opens on "Locate from here", so Enter
  // opens the editor again.
  t.keys("S-F6");
  ASSERT_TRUE(t.wait_until([&] { return !row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Locate from here", kWaitMs)) << t.text();
  t.keys("Left");
  t.keys("Left");
  ASSERT_TRUE(t.wait_for("Return to editing", kWaitMs)) << t.text();
  t.keys("Down");
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Return to editing") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("F3");  // the editor left, no condition given
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("Locate from here", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return !row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  EXPECT_FALSE(row_has(t.screen(), "LN  ", "JONES")) << "the editor, not the next record\n" << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

// Browse forms whose numbers pass the screen or the field limits (a
// display length, a column, a row skip, a start row of many digits, a row
// run far past the screen) are refused with the line that passes them;
// BROWSE shows nothing of the form and the engine goes on with its next
// command.
TEST(BrowseScreen, AFormWithNumbersPastTheScreenIsRefusedAndTheEngineGoesOn) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH\n";
    ASSERT_EQ(run(r).status, 0);
  }
  const std::string wide(190, 'x');
  const struct {
    std::string form, error;
  } forms[] = {
      {"FORM\n\"Number <EMP_ID/99999999999>\"\n", "line 2"},
      {"FORM\n\"<3000000000>Number <EMP_ID>\"\n", "line 2"},
      {"FORM\n\"Number <EMP_ID></99999999999>\"\n", "line 2"},
      {"FORM START 99999999999\n\"Number <EMP_ID>\"\n", "line 1"},
      {"FORM\n\"Number <EMP_ID>" + wide.substr(0, 180) + "<0X>\n\"" + wide + "\"\n", "line 3"},
  };
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  for (const auto& f : forms) {
    write_file(dir + "/EMP.BRC", f.form);
    t.line("BROWSE FILE EMP");
    ASSERT_TRUE(t.wait_for("Error in the browse form: " + f.error, kWaitMs)) << f.form << t.text();
    EXPECT_EQ(t.text().find("Number"), std::string::npos) << f.form << t.text();
    t.keys("Enter");
    // The box goes and the prompt comes back under the refused command.
    ASSERT_TRUE(t.wait_until(
        [&] {
          if (t.text().find("Error in the browse form") != std::string::npos) return false;
          std::vector<std::string> rows = t.screen();
          while (!rows.empty() && rows.back().empty()) rows.pop_back();
          return rows.size() >= 2 && rows.back() == ">>" && rows[rows.size() - 2] == ">>BROWSE FILE EMP";
        },
        kWaitMs))
        << f.form << t.text();
  }
  // The next command runs as ever.
  t.line("TABLE FILE EMP");
  t.line("PRINT LAST_NAME");
  t.line("END");
  EXPECT_TRUE(t.wait_for("SMITH", kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

namespace {

// The column (in characters) where `needle` begins on a screen row, -1
// when it is not there.
int column_of(const std::string& row, const std::string& needle) {
  const size_t at = row.find(needle);
  if (at == std::string::npos) return -1;
  int column = 0;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
  return column;
}

// The row of the screen that holds `needle`, -1 when none does.
int row_of(const std::vector<std::string>& rows, const std::string& needle) {
  for (size_t k = 0; k < rows.size(); ++k)
    if (rows[k].find(needle) != std::string::npos) return int(k);
  return -1;
}

// Opens the Options menu from its first item: Right from menu to menu
// until it shows (a menu reached with Right starts on its first item).
bool open_options(Tmux& t) {
  t.keys("F10");
  if (!t.wait_for("Record", kWaitMs)) return false;
  for (int k = 0; k < 6; ++k) {
    t.keys("Right");
    if (t.wait_until([&] { return t.text().find("Keep values") != std::string::npos; }, 1500)) return true;
  }
  return false;
}

}  // namespace

// BROWSE as a user meets it: F1 on a field shows its master's help text,
// or names a field that has none; a key typed right after Enter sent a
// change acts at once (the report of the change does not swallow it);
// keys BROWSE does not know change nothing; F2 on a record starts from its
// values, a number typed replaces the kept one, and leaving input counts
// the records added; with Keep values off F2 starts blank; every cell of
// the screens reads against its background; a pull-down hangs from its
// title and an item stays highlighted while its help is shown.  The file
// read back afterwards holds exactly what was typed.
TEST(BrowseScreen, HelpKeysAfterAChangeNewRecordsAndReadableColours) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
             "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12, HELPMESSAGE='The family name, as on the contract',$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\nS1 A300 JONES 2500\nS1 A200 BROWN 1200.50\n";
    ASSERT_EQ(run(r).status, 0);
  }
  auto readable = [&](const char* where) {
    const std::vector<std::string> bad = unreadable_cells(t.styled_screen());
    EXPECT_TRUE(bad.empty()) << where << ": " << bad.size() << " cells cannot be read\n"
                             << first_unreadable(bad) << t.text();
  };
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  t.line("BROWSE FILE EMP");
  ASSERT_TRUE(t.wait_for("No current record", kWaitMs)) << t.text();
  // The bar is open on the Search menu: its box hangs under its title.
  ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << t.text();
  {
    const std::vector<std::string> rows = t.screen();
    const int titles = row_of(rows, "Search"), top = row_of(rows, "\u2554");
    ASSERT_GE(titles, 0) << t.text();
    ASSERT_GT(top, titles) << t.text();
    const int title = column_of(rows[size_t(titles)], "Search"), edge = column_of(rows[size_t(top)], "\u2554");
    // The box stands a few columns left of its title (three from the
    // title's place inside the bar), so that its items begin under it.
    EXPECT_GE(edge, title - 4) << "the box's left edge\n" << t.text();
    EXPECT_LT(edge, title) << "the box's left edge\n" << t.text();
    EXPECT_LE(std::abs(column_of(rows[size_t(top + 1)], "Next record") - title), 1) << t.text();
  }
  readable("the menu bar");
  // F1 on an item: its help, the item still highlighted under it.
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("Key F8", kWaitMs)) << t.text();
  {
    const std::vector<std::string> styled = t.styled_screen();
    const int r = row_of(t.screen(), "Next record");
    ASSERT_GE(r, 0) << t.text();
    // The item's text comes right after a change of colours.
    const std::string& row = styled[size_t(r)];
    const size_t at = row.find("Next record");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(at > 0 && row[at - 1] == 'm') << "the item keeps its highlight\n" << row;
  }
  readable("an item's help");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Key F8") == std::string::npos; }, kWaitMs)) << t.text();
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMITH"); }, kWaitMs)) << t.text();
  readable("the form");
  // F1 on the name: the master's help text; on the salary, which has
  // none, the field's name and alias.
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("The family name, as on the contract", kWaitMs)) << t.text();
  readable("a field's help");
  t.keys("Space");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("The family name") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("Tab");
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("SALARY  (SAL)", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("SALARY  (SAL)") == std::string::npos; }, kWaitMs))
      << t.text();
  // Keys BROWSE does not know: nothing changes, nothing is asked.
  t.keys("F11");
  t.keys("F12");
  t.keys("C-F12");
  t.keys("BTab");
  // The name changed, Enter sends it and F8 straight after moves on: the
  // report of the change closes on F8 and F8 is not lost.
  t.type("SMYTHE");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "SMYTHE"); }, kWaitMs)) << t.text();
  t.keys("Enter");
  t.keys("F8");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "BROWN"); }, kWaitMs)) << t.text();
  EXPECT_EQ(t.text().find("Discard changes"), std::string::npos) << t.text();
  // F2 on a record: the new record starts from its values (Keep values
  // is on); the number typed replaces the one kept.
  t.keys("F2");
  ASSERT_TRUE(t.wait_for("Type the new record's values", kWaitMs)) << t.text();
  readable("the input prompt");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Type the new") == std::string::npos; }, kWaitMs))
      << t.text();
  EXPECT_TRUE(row_has(t.screen(), "LN  ", "BROWN")) << t.text();
  t.type("A500");
  t.keys("Tab");
  t.keys("Tab");
  t.type("777");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "SAL  ", "777.00"); }, kWaitMs)) << t.text();
  EXPECT_FALSE(row_has(t.screen(), "SAL  ", "1,200.50")) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_for("1 RECORDS ADDED", kWaitMs)) << t.text();
  EXPECT_EQ(t.text().find("NO INPUT TAKEN"), std::string::npos) << t.text();
  readable("the count of records added");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("RECORDS ADDED") == std::string::npos; }, kWaitMs))
      << t.text();
  // Keep values off: F2 on a record starts blank.
  ASSERT_TRUE(open_options(t)) << t.text();
  for (int k = 0; k < 6; ++k) t.keys("Down");
  t.keys("Enter");
  t.keys("Escape");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Keep values") == std::string::npos; }, kWaitMs))
      << t.text();
  ASSERT_TRUE(row_has(t.screen(), "SAL  ", ".")) << "a record is shown\n" << t.text();
  t.keys("F2");
  ASSERT_TRUE(t.wait_for("Type the new record's values", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("Type the new") == std::string::npos; }, kWaitMs))
      << t.text();
  {
    const std::vector<std::string> rows = t.screen();
    const int r = row_of(rows, "SAL  ");
    ASSERT_GE(r, 0) << t.text();
    const std::string& row = rows[size_t(r)];
    EXPECT_EQ(row.find_first_not_of(' ', row.rfind(':') + 1), std::string::npos) << "a blank form\n" << t.text();
    EXPECT_FALSE(row_has(rows, "LN  ", "BROWN")) << t.text();
  }
  t.type("A600");
  t.keys("Tab");
  t.type("ADAMS");
  t.keys("Tab");
  t.type("50");
  ASSERT_TRUE(t.wait_until([&] { return row_has(t.screen(), "LN  ", "ADAMS"); }, kWaitMs)) << t.text();
  // Enter adds it; the form of the next starts blank again.
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return !row_has(t.screen(), "LN  ", "ADAMS"); }, kWaitMs)) << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_for("1 RECORDS ADDED", kWaitMs)) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("RECORDS ADDED") == std::string::npos; }, kWaitMs))
      << t.text();
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMP"};
  r.cwd = dir;
  const std::string out = run(r).out;
  EXPECT_NE(out.find("A100   SMYTHE       1500.00"), std::string::npos) << out;
  EXPECT_NE(out.find("A200   BROWN        1200.50"), std::string::npos) << out;
  EXPECT_NE(out.find("A500   BROWN        777.00"), std::string::npos) << out;
  EXPECT_NE(out.find("A600   ADAMS        50.00"), std::string::npos) << out;
  EXPECT_NE(out.find("5 instances"), std::string::npos) << out;
}
