// The set-up menu, the status line and the banner, driven through
// ZRAHOST's scripted keyboard and read back from its cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/qwterm.h"
#include "qn/term_setup.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term;

namespace {

// Each test starts from a known set-up block and a cleared screen, acts on the menu or a screen
// line, and compares block bytes and cells with fixed expectations. The menu does not return until
// a key ends it, so its picture has to be taken from inside: a hook copies the cells once the
// queued keys are used up and then types End. Checks on the snapshot therefore see the menu, while
// checks on the live cells see the screen after it has closed.
enum : uint16_t { CTRL = 0x0004, ALT = 0x0008 };
struct Key {
  uint8_t scan, character;
  uint16_t shift;
};
constexpr Key kUp{0x48, 0, 0}, kDown{0x50, 0, 0}, kLeft{0x4B, 0, 0}, kRight{0x4D, 0, 0}, kEnd{0x4F, 0, 0},
    kCtrlLeft{0x4B, 0, CTRL}, kCtrlRight{0x4D, 0, CTRL}, kAltS{0x1F, 0, ALT}, kAltR{0x13, 0, ALT};

void type(const std::vector<Key>& keys) {
  for (const Key& k : keys) qn::zra::type_key(k.scan, k.character, k.shift);
}

std::string cells(int row, int column, int n) {
  return qn::zra::row_text(row).substr(static_cast<size_t>(column), static_cast<size_t>(n));
}
// A cell holds its attribute in the high byte and its character in the low byte. In the attribute,
// bits 4 to 6 are the background and the low four bits the foreground.
uint8_t attribute(int row, int column) { return static_cast<uint8_t>(qn::zra::cell(row, column) >> 8); }

// These two fill the driver slots: no bytes are ever waiting, and whatever the emulator sends is
// accepted and dropped.
int16_t quiet_line() { return 0; }
int16_t no_reply(const char*) { return 0; }

// The expected values in the cases build on this block, so changing a default here changes what
// they must expect.
const uint8_t kDefaults[setup::BYTES] = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0xFF};

// The menu's screen as it stands once every queued key is taken: the
// menu's idle pass takes the snapshot and types End.
struct Snapshot {
  // 25 rows of 80 cells, row after row, so row 4, column 50 is at index 370.
  std::vector<uint16_t> cells;
  bool taken = false;
};
Snapshot g_snapshot;
void take_snapshot() {
  // The hook can run many times. Keys still waiting mean the menu has not reached its final state,
  // and the flag keeps a later call from overwriting the picture or queueing a second End.
  if (g_snapshot.taken || qn::zra::keys_waiting()) return;
  g_snapshot.cells.clear();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) g_snapshot.cells.push_back(qn::zra::cell(r, c));
  g_snapshot.taken = true;
  qn::zra::type_key(0x4F, 0, 0);
}
std::string snap_text(int row, int column, size_t n) {
  std::string s;
  // The cast keeps the low byte, the character. The at() throws if no snapshot was taken, so tests
  // assert the flag first.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(g_snapshot.cells.at(static_cast<size_t>(row * 80 + column) + i));
  return s;
}
uint8_t snap_attribute(int row, int column) {
  return static_cast<uint8_t>(g_snapshot.cells.at(static_cast<size_t>(row * 80 + column)) >> 8);
}

// Runs the menu over the keys and leaves it with End once they are taken.
void run_menu(const std::vector<Key>& keys) {
  // The old snapshot is dropped and the keys are queued before the menu starts, because the first
  // idle pass with an empty queue takes the picture. With no keys at all, that is the menu as it
  // opens.
  g_snapshot = {};
  type(keys);
  qn::zra::set_window_app_hook(&take_snapshot);
  setup_menu();
  // Left in place, the hook could type End into whatever runs next.
  qn::zra::set_window_app_hook(nullptr);
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    // The menu saves ezsetup.dat in the current directory, so each test works in a temporary one.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    *slot(BUFCNT) = qn::code::of(&quiet_line);
    *slot(PUTS) = qn::code::of(&no_reply);
    reset();
  }
  // Also called between the cases of one test, since a case leaves its changes in the block. The
  // defaults go in before vt_init so that the emulator starts with them in place.
  void reset() {
    qn::zra::reset();
    std::memcpy(setup_block(), kDefaults, setup::BYTES);
    vt_init();
    vt_put_string("\x1b[0m\x1b[H\x1b[2J");
  }
  void TearDown() override {
    // The block outlives the fixture, so the defaults are put back. The directory is left here,
    // before dir_ is destroyed.
    std::memcpy(setup_block(), kDefaults, setup::BYTES);
    ASSERT_EQ(::chdir(old_cwd_), 0);
  }
  qn::test::TempDir dir_{"qwterm-setup-"};
  char old_cwd_[4096];
};

// Screen places (0-based) of each item's label and of the colour labels.
struct Place {
  int row, column;
};
// The first nine form a grid of three rows by three columns with index 3 * row + column, so
// Printer, in the middle, is 4. Index 9 is Emulation, which lies below the colour labels.
const Place kItemLabels[10] = {{2, 2}, {2, 15}, {2, 28}, {8, 2}, {8, 15}, {8, 28}, {14, 2}, {14, 15}, {14, 28}, {17, 44}};
const Place kColourLabels[6] = {{4, 40}, {6, 40}, {8, 40}, {10, 40}, {12, 40}, {14, 40}};

}  // namespace

TEST_F(Setup, MenuNavigationAndValues) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    Place highlighted;  // the label shown as the current item
    Place value;        // a value text and what it shows
    // For a two-way item the column matters as well as the text: Auto Wrap shows "On" from column
    // 2 and "Off" from column 7.
    const char* shows;
    int byte;
    uint8_t stored;
  };
  // Printer steps downwards modulo 3 on Ctrl-Right: 0 (Lpt1), 2 (<STDOUT>), 1 (Lpt2). Normal wraps
  // between 0 and 24, but Screen between 1 and 8, as it has no "Same". Up and Down are not mirror
  // images at the bottom of the colour panel: Down from Screen reaches Emulation, while Up from
  // Emulation goes to Normal.
  const Case cases[] = {
      {"the menu opens on Auto Wrap", {}, kItemLabels[0], {4, 2}, "On  ", setup::AUTO_WRAP, 1},
      {"Right from Cursor enters the colour panel at Normal", {kRight, kRight, kRight}, kColourLabels[0], {4, 50},
       "Same    ", setup::NORMAL_COLOUR, 0},
      {"Down from Screen reaches Emulation", {kRight, kRight, kRight, kDown, kDown, kDown, kDown, kDown, kDown},
       kItemLabels[9], {19, 50}, "VT220", setup::EMULATION, 0},
      {"Up from Normal wraps to Screen", {kRight, kRight, kRight, kUp}, kColourLabels[5], {14, 50}, "Bblack  ",
       setup::SCREEN_COLOUR, 1},
      {"Left in the colour panel returns to Auto Wrap", {kRight, kRight, kRight, kDown, kLeft}, kItemLabels[0],
       {4, 2}, "On  ", setup::AUTO_WRAP, 1},
      {"Down from the last row goes to the top of the next column", {kDown, kDown, kDown}, kItemLabels[1], {4, 20},
       " Off", setup::ECHO, 0},
      {"Up from the top goes to the bottom of the column before", {kUp}, kItemLabels[8], {16, 33}, " Off",
       setup::KEYCLICK, 0},
      {"Left from the first column goes up a row and to the last column", {kDown, kLeft}, kItemLabels[2], {4, 33},
       "Undr", setup::CURSOR, 0},
      {"Right from Mode goes to Status", {kDown, kRight, kRight, kRight}, kItemLabels[6], {16, 2}, "On  ",
       setup::STATUS, 1},
      {"Ctrl-Right flips Auto Wrap off", {kCtrlRight}, kItemLabels[0], {4, 7}, " Off", setup::AUTO_WRAP, 0},
      {"Ctrl-Right on Printer from Lpt1 shows <STDOUT> across both halves", {kDown, kRight, kCtrlRight},
       kItemLabels[4], {10, 15}, "<STDOUT> ", setup::PRINTER, 2},
      {"Ctrl-Right twice on Printer shows Lpt2", {kDown, kRight, kCtrlRight, kCtrlRight}, kItemLabels[4], {10, 15},
       "Lpt2", setup::PRINTER, 1},
      {"Ctrl-Left on Printer from Lpt1 gives Lpt2", {kDown, kRight, kCtrlLeft}, kItemLabels[4], {10, 15}, "Lpt2",
       setup::PRINTER, 1},
      {"Ctrl-Left on Normal from Same gives Bwhite", {kRight, kRight, kRight, kCtrlLeft}, kColourLabels[0], {4, 50},
       "Bwhite  ", setup::NORMAL_COLOUR, 24},
      {"Ctrl-Right on Normal from Bwhite wraps to Same", {kRight, kRight, kRight, kCtrlLeft, kCtrlRight},
       kColourLabels[0], {4, 50}, "Same    ", setup::NORMAL_COLOUR, 0},
      {"Screen stays between Bblack and Bwhite", {kRight, kRight, kRight, kUp, kCtrlLeft}, kColourLabels[5],
       {14, 50}, "Bwhite  ", setup::SCREEN_COLOUR, 8},
      {"Emulation flips to VT102", {kRight, kRight, kRight, kUp, kDown, kCtrlLeft}, kItemLabels[9], {19, 44},
       "VT102", setup::EMULATION, 1},
      {"Up from Emulation goes to Normal", {kRight, kRight, kRight, kUp, kDown, kUp}, kColourLabels[0], {4, 50},
       "Same    ", setup::NORMAL_COLOUR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    // This gives the menu something to cover, so the last check can tell a restored screen from a
    // blank one.
    vt_put_string("host text");
    run_menu(c.keys);
    ASSERT_TRUE(g_snapshot.taken);
    EXPECT_EQ(snap_text(c.value.row, c.value.column, std::strlen(c.shows)), c.shows);
    // The attribute is read one cell into the label; 0x70 masks the background and 0x40 is red.
    EXPECT_EQ(snap_attribute(c.highlighted.row, c.highlighted.column + 1) & 0x70, 0x40)
        << "the current item's label is on red";
    // Every other label is plain.
    int red = 0;
    // Counting over all 16 labels catches one that stayed red after the selection moved on.
    for (const Place p : kItemLabels) red += (snap_attribute(p.row, p.column + 1) & 0x70) == 0x40;
    for (const Place p : kColourLabels) red += (snap_attribute(p.row, p.column + 1) & 0x70) == 0x40;
    EXPECT_EQ(red, 1);
    EXPECT_EQ(setup_block()[c.byte], c.stored);
    EXPECT_EQ(qn::zra::row_text(0).substr(0, 9), "host text") << "the screen is restored";
  }
}

TEST_F(Setup, ChangingScreenRepaintsTheBackgroundAtOnce) {
  // Up from Normal wraps to Screen, and four steps take its value from 1 to 5. The stored value is
  // not the attribute's colour number: 5 is Bblue, whose background bits are 1.
  run_menu({kRight, kRight, kRight, kUp, kCtrlRight, kCtrlRight, kCtrlRight, kCtrlRight});
  ASSERT_TRUE(g_snapshot.taken);
  EXPECT_EQ(snap_text(14, 50, 8), "Bblue   ");
  EXPECT_EQ(setup_block()[setup::SCREEN_COLOUR], 5);
  // A cell the menu never draws has the blue background.
  EXPECT_EQ((snap_attribute(12, 70) >> 4) & 7, 1);
  EXPECT_EQ((attribute(12, 70) >> 4) & 7, 1) << "still blue after the menu";
}

TEST_F(Setup, SaveThenRestoreGivesTheSame18Bytes) {
  setup_block()[setup::PRINTER] = 2;
  setup_block()[setup::BOLD_COLOUR] = 13;
  // A copy is needed because setup_block points at the live bytes that the menu is about to
  // change.
  std::vector<uint8_t> before(setup_block(), setup_block() + setup::BYTES);
  // Alt-S, then a change, then Alt-R.
  run_menu({kAltS, kCtrlRight, kAltR});
  ASSERT_TRUE(g_snapshot.taken);
  EXPECT_EQ(std::vector<uint8_t>(setup_block(), setup_block() + setup::BYTES), before);
  std::ifstream f(dir_ / "ezsetup.dat", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, before);
  EXPECT_EQ(snap_text(23, 0, 33), " * Parameters Restored from Disk.");
  // Alt-S's message on row 0 is gone: the key after it redrew the bars.
  EXPECT_EQ(snap_text(0, 0, 10), std::string(10, ' '));
  // Alt-S is the last key this time, so its message is still on row 0 when the snapshot is taken.
  run_menu({kAltS});
  EXPECT_EQ(snap_text(0, 0, 28), " * Parameters Saved to Disk.");
}

TEST_F(Setup, AShortSetupFileReplacesThePartRead) {
  // The length is given because the data begins with a NUL. The stream is a temporary, closed at
  // the end of the statement, so the bytes are in the file before the restore reads it.
  std::ofstream(dir_ / "ezsetup.dat", std::ios::binary).write("\0\1\1", 3);
  EXPECT_EQ(setup_restore(), -1);
  // Bytes 0 and 2 differ from the defaults 1 and 0, which proves that the part read was stored
  // although the call failed.
  EXPECT_EQ(setup_block()[0], 0);
  EXPECT_EQ(setup_block()[2], 1);
  EXPECT_EQ(setup_block()[3], 1) << "the rest as it was";
}

TEST_F(Setup, TheStatusLine) {
  status_line_redraw();
  const std::string row = qn::zra::row_text(24);
  EXPECT_EQ(row.substr(0, 8), "PRN:None");
  EXPECT_EQ(row.substr(18, 3), "RDY");
  EXPECT_EQ(row.substr(22, 3), "DEC");
  EXPECT_EQ(row.substr(59, 7), "Keylock");
  EXPECT_EQ(row[72], 'R');
  EXPECT_EQ(row[76], 'C');
  // Field 6's four blanks from column 43 are drawn after field 2 and
  // cover its character at column 44.
  EXPECT_EQ(row[44], ' ');
  EXPECT_EQ(attribute(24, 0), 0x6F);
  // The cursor's place after the next pass.
  vt_put_string("\x1b[6;10H");
  // Moving the cursor does not update the line by itself; this pass does. The numbers shown count
  // from 1, as in the escape sequence.
  status_position_refresh();
  EXPECT_EQ(cells(24, 74, 2), "06");
  EXPECT_EQ(cells(24, 78, 2), "10");
  // Fields change only while the line is shown.
  status_field_set(1, 1);
  EXPECT_EQ(cells(24, 18, 3), "LCL");
  status_line_toggle();
  EXPECT_EQ(qn::zra::row_text(24), std::string(80, ' '));
  EXPECT_EQ(setup_block()[setup::STATUS], 0);
  status_field_set(1, 0);
  EXPECT_EQ(status_field(1), 1) << "a change while hidden is lost";
  status_line_toggle();
  EXPECT_EQ(setup_block()[setup::STATUS], 1);
  EXPECT_EQ(cells(24, 18, 3), "LCL");
  // Field 1 is set back to 0 so that LCL does not carry over.
  status_field_set(1, 0);
}

TEST_F(Setup, TheBannerKeepsTheCursor) {
  vt_put_string("\x1b[5;7H");
  vt_banner();
  // 29 characters, 31 blanks, 12 characters and 8 blanks fill the 80 columns, so the help text
  // starts at column 60.
  EXPECT_EQ(qn::zra::row_text(0), "VT102/VT220 Terminal Emulator" + std::string(31, ' ') + "Alt 1 = Help" +
                                      std::string(8, ' '));
  // The cursor is packed as row in the high byte and column in the low byte, both from 0, so 5;7
  // becomes 4 and 6.
  EXPECT_EQ(vt_view().cursor, (4 << 8) | 6);
  EXPECT_EQ(attribute(0, 0) & 0x0F, 0x0B) << "intense cyan";
  EXPECT_EQ(attribute(0, 60) & 0x0F, 0x0F) << "intense white";
}

TEST_F(Setup, TheProgressLine) {
  // From column 70 only 10 of the 14 characters fit, and the rest must not run past the row.
  progress_message(70, "ABCDEFGHIJKLMN");
  EXPECT_EQ(cells(24, 70, 10), "ABCDEFGHIJ") << "cut at column 80";
  // Column 0 is coloured although the text starts at 70, so the line is painted from its left
  // edge.
  EXPECT_EQ(attribute(24, 0), 0x2F);
  progress_clear();
  EXPECT_EQ(qn::zra::row_text(24), std::string(80, ' '));
}
