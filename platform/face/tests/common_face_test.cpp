// The open and save dialogs and the colour dialog on the terminal: what
// they list and what their keys answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/face/common_face.h"
#include "qn/face/dialog_face.h"
#include "qn/win.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::face;

namespace {

KeyEvent vk(uint8_t v, bool shift = false) {
  KeyEvent e;
  e.vk = v;
  e.shift = shift;
  return e;
}

// The result points into `v`, so a field of a temporary view can be used only within the same
// expression.
const dlg::Field& field(const dlg::View& v, uint16_t id) {
  for (const dlg::Field& f : v.fields)
    if (f.id == id) return f;
  throw std::runtime_error("no field");
}

// One round of the dialog face over the file dialog: the keys, then the
// round's steps taken.
bool round(FileFace& files, const std::vector<KeyEvent>& keys, cdlg::FileAnswer* answer) {
  DialogFace d(files.view());
  // Without this Enter would press the default button instead of picking the entry of a focused
  // list.
  d.pick_lists_on_enter();
  for (const KeyEvent& k : keys)
    if (d.key(k)) return files.take(d.steps(), answer);
  ADD_FAILURE() << "the round did not end";
  return false;
}

std::vector<KeyEvent> typed(const std::string& text) {
  std::vector<KeyEvent> out;
  for (char c : text) {
    KeyEvent e;
    // The cast keeps bytes above 0x7F from turning negative.
    e.ch = static_cast<uint8_t>(c);
    out.push_back(e);
  }
  return out;
}

}  // namespace

// The rounds build on each other: one FileFace carries the filter, the directory and the focus
// from each round to the next, so the key sequences cannot be reordered.
TEST(FileFace, ListsByTheFilterEntersADirectoryAndTakesTheNameTyped) {
  qn::test::TempDir dir("qn-filefc-", "/tmp");
  for (const char* f : {"b.qex", "a.qex", "notes.txt"}) std::ofstream(dir.path() + "/" + f) << "x";
  ::mkdir((dir.path() + "/sub").c_str(), 0700);
  std::ofstream(dir.path() + "/sub/c.qex") << "x";
  dos::reload_drives();
  // The view below names no directory, so the dialog starts in the current one.
  ASSERT_EQ(dos::change_dir(dos::to_dos(dir.path())), 0);

  cdlg::FileView v;
  v.title = "Open";
  v.filters = {{"Procedures (*.qex)", "*.qex"}, {"All files", "*.*"}};
  FileFace files(v);
  dlg::View view = files.view();
  EXPECT_EQ(view.caption, "Open");
  // b.qex was created first, so this also checks the sorting, and notes.txt must be filtered out.
  EXPECT_EQ(field(view, 1120).items, (std::vector<std::string>{"a.qex", "b.qex"}));
  EXPECT_EQ(field(view, 1121).items.at(0), "[..]");
  EXPECT_EQ(field(view, 1121).items.at(1), "[sub]");
  EXPECT_EQ(field(view, 1136).text, "Procedures (*.qex)");

  cdlg::FileAnswer answer;
  // The filter list: the other filter shows every file.
  std::vector<KeyEvent> keys = {vk(win::VK_TAB), vk(win::VK_TAB), vk(win::VK_TAB), vk(win::VK_DOWN), vk(win::VK_RETURN)};
  EXPECT_FALSE(round(files, keys, &answer));
  EXPECT_EQ(field(files.view(), 1120).items, (std::vector<std::string>{"a.qex", "b.qex", "notes.txt"}));
  // Enter on [sub] enters it.
  keys = {vk(win::VK_TAB, true), vk(win::VK_DOWN), vk(win::VK_RETURN)};
  EXPECT_FALSE(round(files, keys, &answer));
  EXPECT_EQ(files.dir(), dos::to_dos(dir.path() + "/sub"));
  EXPECT_EQ(field(files.view(), 1120).items, (std::vector<std::string>{"c.qex"}));
  // A name typed and Enter: the full name is the answer.
  keys = {vk(win::VK_TAB, true), vk(win::VK_TAB, true)};
  for (const KeyEvent& k : typed("new.qex")) keys.push_back(k);
  keys.push_back(vk(win::VK_RETURN));
  ASSERT_TRUE(round(files, keys, &answer));
  EXPECT_TRUE(answer.ok);
  // new.qex was never created: a name that does not exist is answered all the same, joined to the
  // directory entered before.
  EXPECT_EQ(answer.name, dos::join(dos::to_dos(dir.path() + "/sub"), "new.qex"));
  // Esc answers Cancel.
  FileFace again(v);
  ASSERT_TRUE(round(again, {vk(win::VK_ESCAPE)}, &answer));
  // `answer` still held true from the round before, so Cancel has to overwrite it.
  EXPECT_FALSE(answer.ok);
}

TEST(FileFace, TheColourDialogListsTheBasicColoursWithTheInitialOneSelected) {
  // Entry 9 goes in as a colour value and has to come back as the selected index.
  const dlg::View v = colour_view(basic_colours()[9].rgb);
  ASSERT_EQ(v.fields[1].items.size(), 16u);
  EXPECT_EQ(v.fields[1].items[9], "Red");
  EXPECT_EQ(v.fields[1].selection, 9);
  DialogFace d(v);
  d.pick_lists_on_enter();
  // Down moves the selection from 9 to 10 without ending the round; Enter then reports entry 10 as
  // a double click.
  EXPECT_FALSE(d.key(vk(win::VK_DOWN)));
  ASSERT_TRUE(d.key(vk(win::VK_RETURN)));
  const std::vector<dlg::Step> steps = d.steps();
  // Guards the back() calls below, which need at least one step.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().op, dlg::Step::DoubleClick);
  EXPECT_EQ(steps.back().index, 10);
}
