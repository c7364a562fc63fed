// The emulator as the host drives it: bytes in, then the 24 text rows of
// ZRAHOST's window (and the shadow screen, which must equal them), the
// cursor, chosen attributes and the answers sent through _PUTS_DRV.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/qwterm.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term;

namespace {

// Collects what the emulator sends back to the host. It grows until cleared, so VtCase empties it
// between the setup bytes and the input under test.
std::string g_replies;
int16_t capture_puts(const char* text) {
  g_replies += text;
  return 0;
}
// Reports an empty receive queue, which is the count the emulator asks for when it places the
// cursor.
int16_t nothing_waiting() { return 0; }

// Fills the driver slots that the emulator calls while it processes bytes. With them unbound, even
// one printed letter puts an error text on the screen.
void bind_test_line() {
  *slot(PUTS) = qn::code::of(&capture_puts);
  *slot(BUFCNT) = qn::code::of(&nothing_waiting);
}

// The loop variable is unsigned so that bytes from 0x80 up, such as 0x9B and 0xE9, arrive as
// positive values.
void feed(const std::string& bytes) {
  for (unsigned char c : bytes) vt_put_char(c);
}

// Rows are always 80 cells wide, so blanks at the end are dropped and the expected texts can stay
// short. Erased cells and printed blanks at the end of a row look the same after this.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Attr {
  int row, column;
  uint8_t attribute;
};

// One emulator scenario. Rows and columns count from 0 here, while the escape sequences count from
// 1, so ESC [6;79H means row 5, column 78.
struct Case {
  const char* name;
  std::string setup;             // bytes fed first (not part of the reply check)
  std::string input;             // the bytes under test
  std::map<int, std::string> rows;  // rows that are not blank, right-trimmed
  int cursor_row, cursor_column;
  std::string replies;
  std::vector<Attr> attributes = {};
  std::vector<std::pair<int, uint8_t>> setup_bytes = {};  // setup block changes first
  bool ibm = false;
  bool monochrome = false;
};

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Many literals are split, as in "\x85" "B", because a hex escape takes in every hex digit that
// follows and would swallow the B. In "ControlInsideSequenceSkipped" the digits around the
// carriage return join to a count of 10, so the cursor goes from row 23 to row 13.
std::vector<Case> cases() {
  // In the first case A and B fill columns 78 and 79 and the cursor waits there; only C wraps,
  // landing on row 6 with the cursor in column 1. With wrapping off, C replaces B in column 79. In
  // the fifth case the region covers rows 5 to 10, but a line feed on row 23 scrolls rows 5 to 23:
  // "five" is lost, "six" moves to row 5, "last" to row 22, and "four" above the region stays.
  return {
      {"AutoWrapPendsInColumn79", "", "\x1b[6;79HABC", {{5, spaces(78) + "AB"}, {6, "C"}}, 6, 1, ""},
      {"AutoWrapOffOverwritesColumn79", "\x1b[?7l", "\x1b[6;79HABC", {{5, spaces(78) + "AC"}}, 5, 79, ""},
      {"LineFeedOnRow23Scrolls", "\x1b[Htop\x1b[24;1Hbottom\x1b[44m", "\n", {{22, "bottom"}}, 23, 6, "",
       {{23, 0, 0x17}, {23, 79, 0x17}, {22, 0, 0x07}}},
      {"LineFeedBelowTheRegionMoves", "\x1b[6;11r", "\x1b[16;1H\n", {}, 16, 0, ""},
      {"LineFeedOnRow23BelowTheRegionScrollsFromTheTop", "\x1b[6;11r\x1b[5;1Hfour\x1b[6;1Hfive\x1b[7;1Hsix",
       "\x1b[24;1Hlast\n", {{4, "four"}, {5, "six"}, {22, "last"}}, 23, 4, ""},
      {"TabFromColumn75ReachesColumn80", "\x1b[?7l", "\x1b[1;76H\tX", {{1, "X"}}, 1, 1, ""},
      {"BackspaceInColumn0GoesUp", "", "\x1b[4;1H\b", {}, 2, 79, ""},
      {"BackspaceAtHomeStays", "", "\x1b[H\b", {}, 0, 0, ""},
      {"GraphicsLines", "", "\x1b(0lqka", {{0, "\xDA\xC4\xBF\xB2"}}, 0, 4, "", {{0, 0, 0x07}, {0, 3, 0x41}}},
      {"NationalTranslation", "", "\xE9", {{0, "\x82"}}, 0, 1, ""},
      {"IbmModeNoTranslation", "", "\xE9", {{0, "\xE9"}}, 0, 1, "", {}, {}, true},
      {"NelByteC1", "", "A\x85" "B", {{0, "A"}, {1, "B"}}, 1, 1, ""},
      {"NelByteIbmShown", "", "A\x85", {{0, "A\x85"}}, 0, 2, "", {}, {}, true},
      {"InsertModeShiftsRight", "12345\r", "\x1b[4hXYZ", {{0, "XYZ12345"}}, 0, 3, ""},
      {"PrivateInsertModeToo", "12345\r", "\x1b[?4hXYZ", {{0, "XYZ12345"}}, 0, 3, ""},
      {"InsertCellsNearTheEnd", "\x1b[1;75HABCDEF", "\x1b[1;79H\x1b[3@", {{0, spaces(74) + "ABCD"}}, 0, 78, ""},
      {"DeleteCells", "ABCDEF", "\x1b[1;2H\x1b[2P", {{0, "ADEF"}}, 0, 1, ""},
      {"SelectiveEraseKeepsProtected", "\x1b[1\"qAB\x1b[0\"qCD", "\x1b[?2J", {{0, "AB"}}, 0, 4, ""},
      {"CupHomes", "\x1b[5;5H", "\x1b[H", {}, 0, 0, ""},
      {"CupEmptyHomes", "\x1b[5;5H", "\x1b[;H", {}, 0, 0, ""},
      {"CupClamps", "", "\x1b[99;99H", {}, 23, 79, ""},
      {"EraseDisplayHomes", "\x1b[5;5HX", "\x1b[2J", {}, 0, 0, ""},
      {"EraseToEndOfLine", "ABCDEF", "\x1b[1;3H\x1b[K", {{0, "AB"}}, 0, 2, ""},
      {"EraseToStartOfLine", "ABCDEF", "\x1b[1;3H\x1b[1K", {{0, "   DEF"}}, 0, 2, ""},
      {"EraseCharactersRunOn", "\x1b[1;79HAB\r\nCD", "\x1b[1;80H\x1b[3X", {{0, spaces(78) + "A"}}, 0, 79, ""},
      {"PositionReportHome", "", "\x1b[6n", {}, 0, 0, "\x1b[01;01R"},
      {"PositionReportCorner", "\x1b[24;80H", "\x1b[6n", {}, 23, 79, "\x1b[24;80R"},
      {"BoldSameGivesBrightRed", "", "\x1b[1;31mX", {{0, "X"}}, 0, 1, "", {{0, 0, 0x0C}}},
      {"BoldCyanGivesCyan", "", "\x1b[1mX", {{0, "X"}}, 0, 1, "", {{0, 0, 0x03}}, {{setup::BOLD_COLOUR, 7}}},
      {"BoldCyanThenRed", "", "\x1b[1;31mX", {{0, "X"}}, 0, 1, "", {{0, 0, 0x04}}, {{setup::BOLD_COLOUR, 7}}},
      {"DeviceAttributesVt220", "", "\x1b[0c", {}, 0, 0, "\x1b[?62;0;2;6c"},
      {"DeviceAttributesTwoZeroesIgnored", "", "\x1b[0;0c", {}, 0, 0, ""},
      {"DeviceAttributesVt102", "", "\x1b[c\x1bZ", {}, 0, 0, "\x1b[?6c\x1b[?6c", {}, {{setup::EMULATION, 1}}},
      {"SecondaryAttributesColour", "", "\x1b[>c", {}, 0, 0, "\x1b[>1;21;9c"},
      {"SecondaryAttributesMonochrome", "", "\x1b[>0c", {}, 0, 0, "\x1b[>1;21;0c", {}, {}, false, true},
      {"StatusReport", "", "\x1b[5n\x1b[?25n", {}, 0, 0, "\x1b[0n\x1b[?20n"},
      {"PrinterStatusWithoutPrinter", "", "\x1b[?15n", {}, 0, 0, "\x1b[?13n"},
      {"ControlInsideSequenceSkipped", "\x1b[24;1H", "\x1b[1\r0A", {}, 13, 0, ""},
      {"DeviceControlStringSwallowed", "", "\x1bPhello\x1b\\X", {{0, "X"}}, 0, 1, ""},
      {"LoadLeds", "", "\x1b[1;2q", {}, 0, 0, ""},
      {"CsiByteIsACharacterInIbmMode", "", "\x9b" "5C", {{0, "\x9b" "5C"}}, 0, 3, "", {}, {}, true},
      {"CsiByteStartsASequence", "", "\x9b" "5C", {}, 0, 5, ""},
      {"MarginsNotAboveEachOtherIgnored", "\x1b[5;5H", "\x1b[10;5r\x1b[24;1H\n", {}, 23, 0, ""},
      {"PositionReportFromHostIgnored", "\x1b[3;3H", "\x1b[5;5R", {}, 2, 2, ""},
      {"CancelEndsASequence", "", "\x1b[5\x18" "A", {{0, "A"}}, 0, 1, ""},
      {"HugeCountsClamped", "ABC", "\x1b[1;2H\x1b[32768@\x1b[40000h\x1b[65535P", {{0, "A"}}, 0, 1, ""},
      {"ReverseScreenAndSgr0", "", "\x1b[?5h\x1b[0mX", {{0, "X"}}, 0, 1, "", {{0, 0, 0x70}, {5, 5, 0x70}}},
      {"ReverseScreenBack", "\x1b[?5h", "\x1b[?5l\x1b[0mX", {{0, "X"}}, 0, 1, "", {{0, 0, 0x07}, {5, 5, 0x07}}},
      {"MonochromeReverseUndone", "", "\x1b[7mA\x1b[27mB", {{0, "AB"}}, 0, 2, "", {{0, 0, 0x70}, {0, 1, 0x07}},
       {}, false, true},
      {"ReverseIndexAtTopScrollsDown", "top", "\x1b[H\x1bM", {{1, "top"}}, 0, 0, ""},
      {"InsertLines", "\x1b[Ha\r\nb\r\nc", "\x1b[2;1H\x1b[L", {{0, "a"}, {2, "b"}, {3, "c"}}, 1, 0, ""},
      {"DeleteLines", "\x1b[Ha\r\nb\r\nc", "\x1b[1;1H\x1b[2M", {{0, "c"}}, 0, 0, ""},
      {"OriginModeCountsFromTheMargin", "\x1b[5;10r\x1b[?6h", "\x1b[2;3HX\x1b[20;1HY",
       {{5, "  X"}, {9, "Y"}}, 9, 1, ""},
      {"SaveAndRestoreCursor", "\x1b[3;4H\x1b[31m\x1b" "7\x1b[0m\x1b[10;10H", "\x1b" "8Z", {{2, "   Z"}}, 2, 4, "",
       {{2, 3, 0x04}}},
      {"SoftResetKeepsCursor", "\x1b[5;10r\x1b[4h\x1b[7;7H", "\x1b[!p" "X", {{6, spaces(6) + "X"}}, 6, 7, ""},
      {"DelAndLowControlsIgnored", "", "A\x7f\x01\x02" "B", {{0, "AB"}}, 0, 2, ""},
      {"ShiftOutUsesTheDesignation", "\x1b)0\x1b(B", "\x0eq\x0fq", {{0, "\xC4q"}}, 0, 2, ""},
  };
}

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// structure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// There is no SetUp, and modes, setup bytes and bound slots are not put back afterwards, so the
// expected rows and cursor hold only when the emulator starts in its initial state.
class VtCase : public ::testing::TestWithParam<Case> {};

TEST_P(VtCase, RowsCursorAttributesReplies) {
  const Case& c = GetParam();
  bind_test_line();
  // Setup bytes and modes go in before any input is fed, because they decide how the very first
  // byte is handled.
  for (auto [index, value] : c.setup_bytes) setup_block()[index] = value;
  set_ibm_mode(c.ibm);
  // The display type belongs to the host screen and the monochrome flag to the emulator, so a
  // monochrome case sets both.
  if (c.monochrome) qn::zra::set_display_type(0);
  set_monochrome(c.monochrome);
  feed(c.setup);
  g_replies.clear();
  feed(c.input);
  for (int row = 0; row < 24; ++row) {
    const auto it = c.rows.find(row);
    // A row that the case doesn't list must be blank, so stray output anywhere in the 24 rows
    // fails the case.
    const std::string want = it == c.rows.end() ? "" : it->second;
    EXPECT_EQ(trimmed(qn::zra::row_text(row)), want) << "row " << row;
    for (int col = 0; col < 80; ++col)
      ASSERT_EQ(shadow_cell(row * 80 + col), qn::zra::cell(row, col)) << "shadow at " << row << "," << col;
  }
  // The cursor is packed with the row in the high byte and the column in the low byte; the bottom
  // right corner is 0x174F, row 23 and column 79.
  const View v = vt_view();
  EXPECT_EQ(v.cursor >> 8, c.cursor_row);
  EXPECT_EQ(v.cursor & 0xFF, c.cursor_column);
  EXPECT_EQ(g_replies, c.replies);
  for (const Attr& a : c.attributes)
    EXPECT_EQ(qn::zra::cell(a.row, a.column) >> 8, a.attribute) << "attribute at " << a.row << "," << a.column;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// that rule applies to every Case name.
INSTANTIATE_TEST_SUITE_P(Edges, VtCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(Vt, LoadLedsWriteTheStatusLine) {
  bind_test_line();
  feed("\x1b[1;2q");
  // The LED texts sit on row 24, below the 24 text rows, from column 27. Four labels of two
  // characters with blanks between them take the 11 columns checked below.
  EXPECT_EQ(qn::zra::row_text(24).substr(27, 5), "L1 L2");
  EXPECT_EQ(qn::zra::cell(24, 27) >> 8, 0x6F);
  feed("\x1b[0q");
  EXPECT_EQ(qn::zra::row_text(24).substr(27, 11), std::string(11, ' '));
  // With the status line switched off in the setup block, the LED sequence leaves the row as it
  // was, which is blank after the previous step.
  setup_block()[setup::STATUS] = 0;
  feed("\x1b[3q");
  EXPECT_EQ(qn::zra::row_text(24).substr(27, 11), std::string(11, ' '));
}

TEST(Vt, OverlongSequenceStaysInItsBuffer) {
  bind_test_line();
  std::string s = "\x1b[";
  // Far more parameter bytes than the sequence buffer takes. The length must stay at 31 or less
  // with a zero behind it, and the final C must still end the sequence, so that "ok" is shown as
  // text.
  s += std::string(200, ';');
  s += "5C";
  feed(s);
  const View v = vt_view();
  EXPECT_LE(v.sequence_length, 31);
  EXPECT_EQ(sequence_buffer()[v.sequence_length], 0);
  EXPECT_EQ(v.parser_state, 2);
  feed("ok");
  EXPECT_EQ(trimmed(qn::zra::row_text(0)).substr(0, 0), "");
  // Searches the row instead of comparing it, so the test doesn't depend on where the long
  // sequence left the cursor.
  EXPECT_NE(qn::zra::row_text(0).find("ok"), std::string::npos);
}

TEST(Vt, UnboundLineWritesInternalError) {
  // No channel bound: placing the cursor asks the driver for its count.
  feed("X");
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 15), "Internal Error.");
  // Reading from an unbound line also yields 0 for both the character and the count.
  EXPECT_EQ(drv_getc(), 0);
  EXPECT_EQ(drv_bufcnt(), 0);
}

TEST(Vt, ShadowOnlyLeavesTheWindowAndScrollsAllRows) {
  bind_test_line();
  feed("\x1b[Hfirst");
  set_shadow_only(true);
  // "hidden" goes to row 1 of the shadow only. The line feed on row 23 then moves all rows up in
  // spite of the margins, so "hidden" replaces "first" on row 0.
  feed("\x1b[2;1Hhidden\x1b[5;10r\x1b[24;1H\n");
  EXPECT_EQ(trimmed(qn::zra::row_text(1)), "");
  // The whole shadow moved one row up, margins or not.
  std::string row0;
  // A shadow cell has the character in its low byte and the attribute in the high byte, like a
  // window cell.
  for (int col = 0; col < 80; ++col) row0 += static_cast<char>(shadow_cell(col) & 0xFF);
  EXPECT_EQ(trimmed(row0), "hidden");
  set_shadow_only(false);
}

TEST(Vt, PrinterControllerDiscards) {
  bind_test_line();
  // Text between ESC [5i and ESC [4i never reaches the screen or moves the cursor, so X lands in
  // column 0.
  feed("\x1b[5iswallowed\x1b[4iX");
  EXPECT_EQ(trimmed(qn::zra::row_text(0)), "X");
}

TEST(Vt, ControlNamesAndPutString) {
  bind_test_line();
  // The escape sequence counts towards the length: seven bytes come before the zero at index 7,
  // and the returned pointer is just past that zero, at index 8. "rest" is not shown.
  const char text[] = "ab\x1b[1mC\0rest";
  const char* after = vt_put_string(text);
  EXPECT_EQ(after, text + 8);
  vt_show_control_name(27);
  vt_show_control_name(9);
  EXPECT_EQ(trimmed(qn::zra::row_text(0)), "abC<ESC><HT>");
  EXPECT_EQ(qn::zra::cell(0, 2) >> 8, 0x0F);
}

// After a soft reset the first vt_reset_screen clears the screen and homes the cursor. The second
// call, with no soft reset in between, leaves "two" where it is.
TEST(Vt, ResetScreenClearsOnlyTheFirstTime) {
  bind_test_line();
  feed("\x1b[5;5Hone");
  vt_soft_reset();
  vt_reset_screen();
  EXPECT_EQ(trimmed(qn::zra::row_text(4)), "");
  EXPECT_EQ(vt_view().cursor, 0);
  feed("\x1b[5;5Htwo");
  vt_reset_screen();
  EXPECT_EQ(trimmed(qn::zra::row_text(4)), "    two");
}

TEST(Vt, BackgroundModesRepaint) {
  bind_test_line();
  // Mode 41 repaints cells that were never written, so a cell far from the text has the new
  // attribute too.
  feed("AB\x1b[?41h");
  EXPECT_EQ(qn::zra::cell(10, 10) >> 8, 0x47);
  feed("\x1b[2K");
  // Erasing fills with the mode's background: blank 0x20 under attribute 0x47. Switching the mode
  // off afterwards doesn't bring the old colour back to this cell.
  EXPECT_EQ(qn::zra::cell(0, 0), 0x4720);
  feed("\x1b[?41l\x1b[0mX");
  EXPECT_EQ(qn::zra::cell(0, 0) >> 8, 0x47);
}

}  // namespace

namespace {

// vt_init takes the setup block from ezsetup.dat in the current
// directory: the screen colour paints the screen, a hidden status line
// has its row cleared, the cursor shape follows the Cursor setting.
TEST(Vt, InitReadsTheSetupFile) {
  qn::test::TempDir dir;
  // The current directory belongs to the whole process, so it is remembered here and restored on
  // the last line, before the temporary directory object is destroyed.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  uint8_t saved[setup::BYTES];
  std::memcpy(saved, setup_block(), setup::BYTES);
  uint8_t* s = setup_block();
  s[setup::SCREEN_COLOUR] = 5;  // blue
  s[setup::STATUS] = 0;
  s[setup::CURSOR] = 1;  // block
  ASSERT_EQ(setup_save(), 0);
  // Putting the old block back in memory leaves the file as the only source of the changed values,
  // so finding them after vt_init proves that it read the file.
  std::memcpy(setup_block(), saved, setup::BYTES);
  bind_test_line();
  // Row 24 needs some text first, otherwise a blank row afterwards would not show that vt_init
  // cleared it.
  VIOWRTCHARSTR("status", 6, 24, 0, 0);
  vt_init();
  EXPECT_EQ(setup_block()[setup::SCREEN_COLOUR], 5);
  // The colour setting is an index and not an attribute: 5 becomes background 1 under foreground
  // 7, which is 0x17.
  EXPECT_EQ(vt_view().attribute, 0x17);
  EXPECT_EQ(qn::zra::cell(10, 10) >> 8, 0x17);
  EXPECT_EQ(trimmed(qn::zra::row_text(24)), "");
  uint8_t rec[qn::zra::curtype::BYTES] = {};
  VIOGETCURTYPE(rec, 0);
  EXPECT_EQ(qn::zra::curtype::START.get(rec), 0);
  EXPECT_EQ(qn::zra::curtype::END.get(rec), 7);
  // A short file gives -1 and has replaced the first bytes only.
  { std::ofstream(dir / "ezsetup.dat", std::ios::binary) << '\0'; }
  // The stream above closes with its braces, so the single zero byte is on disk before it is read
  // back. That byte replaces AUTO_WRAP, while SCREEN_COLOUR keeps the 5 loaded by vt_init.
  EXPECT_EQ(setup_restore(), -1);
  EXPECT_EQ(setup_block()[setup::AUTO_WRAP], 0);
  EXPECT_EQ(setup_block()[setup::SCREEN_COLOUR], 5);
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
