// PAINT fields: placing a field from the picker (room, overlap, text
// under it, a key read broken off), the cells the placement leaves for the
// row emitter, the letter commands on the current field, the colour
// changes and rules, the colour picker, and moving a field.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "block.h"
#include "block_read.h"
#include "canvas_fixture.h"
#include "colours.h"
#include "field_move.h"
#include "field_pick.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "rows_paint.h"
#include "temp_dir.h"
#include "view.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

constexpr Key kUp{0, 72}, kRightArrow{0, 77};

// Equality covers the character and the attribute, so a cell of the right shape in the wrong
// colour fails a test.
struct Cell {
  uint8_t ch, at;
  bool operator==(const Cell&) const = default;
};

// Adds to the painter what the field commands need: a directory for block files and helpers that
// put a field on the canvas and make it the current one. The commands act on the entry, the canvas
// cells and the screen, and the helpers keep those three in step.
struct FieldCommands : Painted {
  test::TempDir dir{"designer-fields-", "/tmp"};
  void SetUp() override {
    // The base set-up starts the engine and must come first, because the common blocks written
    // next belong to the run it starts.
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
    headcm::DESIGN_MASTER_ANSWER_LENGTH.put(0);
    recdes::OWN_FIELDS.put(0);
    penvir::DESIGN_FIELD_COLOUR_KEPT.put(0);
    reset_blocks();
    // These settings and the last message number are kept outside the fixture object, so without
    // the reset a test would start with those of the test before it.
    paint_rows() = PaintRows{};
    placement_options() = PlacementOptions{};
    // Plain fields are placed in this colour, which is why 0x70 is expected for them in the tests
    // below.
    colours().field_mark = 0x70;
    reset_field_message();
    paint_show(0, true);
    flush();
  }
  void TearDown() override {
    // The block files are closed before the base releases the chain and before the temporary
    // directory goes with the fixture object.
    close_block_files();
    Painted::TearDown();
  }
  // The rest of an extended key a broken read left in the ring.
  void flush() {
    uint8_t rec[key::RECORD_BYTES] = {};
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::FLUSH, rec);
    ASSERT_EQ(key::pending(), 0);
  }
  static Cell at(int line, int k) {
    Cell c{};
    // A cell beyond the end of the line reads as a blank in the canvas colour, so tests can
    // compare a whole row whatever its stored length.
    line_cell(line, k, &c.ch, &c.at);
    return c;
  }
  // A field of n cells on the canvas with its markers at 1-based column
  // `column` of canvas line a, in the attribute, and its entry.
  static int put_field(int16_t id, int a, int column, int n, uint8_t flags, uint8_t attribute) {
    // The canvas line counts from 0 and the entry's line from 1. The width includes the markers:
    // four cells make a width of 6, or 5 for a display-only field, which has no right marker.
    FieldEntry f = field(id, a + 1, column, n + ((flags & kFlagDisplayOnly) ? 1 : 2));
    f.flags = flags;
    const int index = field_append(f);
    // The cells are drawn from the entry, so the entry must be in the table first. The screen is
    // shown again because the commands work on what stands under the cursor.
    place_field_cells(index, attribute);
    paint_show(view().top_line, true);
    return index;
  }
  // Makes entry `index` the current field, as the field line does when
  // the cursor stands on it.
  static void make_current(int index) {
    const FieldEntry f = field_get(index);
    paint_show(view().top_line, true);
    // The cursor goes past the marker into the field, on the row counted from the top line of the
    // view.
    scr_set_cursor(f.line - 1 - view().top_line, f.column + 1);
    // With no field remembered as shown, the refresh has to find the one under the cursor anew.
    // The assertion then stops a test that would work on another field.
    view().last_shown_field = -1;
    field_line_refresh();
    ASSERT_EQ(view().last_shown_field, index);
  }
  std::string slurp(const std::string& path) {
    // Binary mode keeps the CR LF pairs, which the expected file texts spell out.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dos(const std::string& name) {
    // The engine is given a DOS path and the host reads the same file by its own: a file in /tmp/d
    // is named C:\tmp\d\NAME for the engine.
    std::string d = "C:" + dir.path() + "/" + name;
    for (char& c : d)
      if (c == '/') c = '\\';
    return d;
  }
};

// A refused placement must leave no trace in the cells or the table, while an accepted one is
// checked cell by cell. A field picked at column c has its left marker at c - 1, so 76 cells at
// column 2 take columns 1 to 78 and fill the row, and 77 cells would need column 79.
TEST_F(FieldCommands, PlacingATemporaryFieldChecksItsRoomAndLeavesItsCells) {
  struct Case {
    const char* what;
    int length, column;
    std::string text;  // canvas line 0 before
    bool other_field;  // a field at columns 30-33 of line 0
    std::vector<Key> after;  // keys after the picker's Down and Enter
    int message;             // 0: placed
    bool placed;
  } cases[] = {
      {"78 cells at column 2 need two more columns for their markers", 78, 2, "", false, {ch('k'), kEsc}, 52, false},
      {"77 cells would end past the row's 78 cells", 77, 2, "", false, {ch('k'), kEsc}, 52, false},
      {"at column 1 there is no column for the leading marker", 5, 1, "", false, {ch('k'), kEsc}, 52, false},
      {"76 cells at column 2 fill the row", 76, 2, "", false, {}, 0, true},
      {"over another field", 5, 28, "", true, {ch('k'), kEsc}, 55, false},
      {"over text, not answered yes", 5, 3, "  TEXT", false, {kEsc, kEsc}, 53, false},
      {"over text, answered yes", 5, 3, "  TEXT", false, {kEnter}, 53, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing also drops the temporary fields, so WIDE is number 1 and id -1 in every case.
    canvas_clear_all(false);
    temp_add("WIDE", c.length, 0);
    if (!c.text.empty()) store_text(0, c.text);
    if (c.other_field) put_field(-1, 0, 30, 2, 0, 0x70);
    const int fields_before = field_count();
    std::vector<Cell> before;
    for (int k = 0; k < 80; ++k) before.push_back(at(0, k));
    paint_show(0, true);
    reset_field_message();
    // Items: the new-field entry, then WIDE.
    type({kDown, kEnter});
    type(c.after);
    const int answer = field_pick(0, 0, c.column, 0);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(last_field_message(), c.message);
    if (!c.placed) {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(field_count(), fields_before);
      // The cells are compared with their attributes, so a colour left behind by a refused
      // placement would show too.
      for (int k = 0; k < 80; ++k) EXPECT_EQ(at(0, k), before[size_t(k)]) << "cell " << k;
      continue;
    }
    EXPECT_NE(answer, 0);
    ASSERT_EQ(field_count(), fields_before + 1);
    const FieldEntry f = field_get(fields_before);
    EXPECT_EQ(f.id, -1);
    EXPECT_EQ(f.line, 1);
    EXPECT_EQ(f.column, c.column - 1);
    EXPECT_EQ(f.width, c.length + 2);
    // Cell indexes count from 0, so the marker in column c - 1 is cell c - 2. For c = 2 and 76
    // cells, the markers are cells 0 and 77 with the field cells 1 to 76 between them.
    EXPECT_EQ(at(0, c.column - 2), (Cell{kMarkerCell, 0x70}));
    for (int k = 0; k < c.length; ++k) EXPECT_EQ(at(0, c.column - 1 + k), (Cell{kFieldCell, 0x70})) << k;
    EXPECT_EQ(at(0, c.column - 1 + c.length), (Cell{kMarkerCell, 0x70}));
    EXPECT_TRUE(run().modified);
  }
}

// In this mode the picker only answers an id, negative for a temporary field, and places nothing.
// With the data below the list reads NOTE -2, TOTAL -1, NAME 1, NUMBER 2, AMOUNT 3. From NOTE, n
// goes to NAME, then to NUMBER, then round to NOTE again.
TEST_F(FieldCommands, PickOnlyModeAnswersTheFieldChosen) {
  // Items in pick-only mode: the temporary fields, the newest first, then
  // the master fields; a letter finds the next name starting with it.
  masters({{"NAME", ""}, {"NUMBER", ""}, {"AMOUNT", ""}});
  levcm::SEGMENT_COUNT.put(1);
  levcm::TYPE.at(1).put(1);
  temp_add("TOTAL", 5, 0);
  temp_add("NOTE", 4, 0);
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int answer;
  } cases[] = {
      {"Enter takes the newest temporary field", {kEnter}, -2},
      {"Down twice reaches master 1", {kDown, kDown, kEnter}, 1},
      {"Up wraps to the last master field", {kUp, kEnter}, 3},
      {"End goes to the last master field", {kEnd, kEnter}, 3},
      {"n from NOTE finds NAME, n again NUMBER", {ch('n'), ch('n'), kEnter}, 2},
      {"n three times wraps back to NOTE", {ch('n'), ch('n'), ch('n'), kEnter}, -2},
      {"a letter no name starts with stays", {ch('q'), kEnter}, -2},
      {"Esc", {kDown, kEsc}, 0},
      {"F3", {kF3}, 0},
  };
  // The text lies where a field would be placed, so a placement or a window left open would change
  // it.
  store_text(0, "   TEXT HERE");
  paint_show(0, true);
  const auto screen_before = rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type(c.keys);
    EXPECT_EQ(field_pick(0, 0, 4, kPickOnly), c.answer);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(rows(), screen_before) << "the list window gives the screen back";
  }
  EXPECT_EQ(field_count(), 0);
  EXPECT_EQ(line_text(0), "   TEXT HERE");
}

TEST_F(FieldCommands, TheNewFieldEntryAsksANameAndALength) {
  masters({{"NAME", ""}});
  levcm::SEGMENT_COUNT.put(1);
  levcm::TYPE.at(1).put(1);
  paint_show(0, true);
  // Item 0, the new field: a master name is taken (83), an empty length
  // and 99 are asked again (84).
  type({kEnter});
  type_text("NAME");
  type({kEnter, ch('k')});
  for (int k = 0; k < 4; ++k) type({kBackspace});
  type_text("CITY");
  type({kEnter, kEnter});
  type_text("99");
  type({kEnter, ch('k')});
  type({kBackspace, kBackspace});
  type_text("6");
  type({kEnter});
  reset_field_message();
  EXPECT_NE(field_pick(0, 3, 10, 5 << 16), 0);
  EXPECT_EQ(key::pending(), 0);
  // Only the latest message is remembered, so the 84 of the length has replaced the 83 of the
  // name.
  EXPECT_EQ(last_field_message(), 84);
  ASSERT_EQ(temp_next(), 2);
  EXPECT_EQ(temp_name(1), "CITY");
  EXPECT_EQ(temp_length(1), 6);
  ASSERT_EQ(field_count(), 1);
  EXPECT_EQ(field_get(0).id, -1);
  EXPECT_EQ(field_get(0).width, 8);
  // Picked at column 10, the field has its marker in column 9, after eight blanks. The width of 8
  // is the length 6 plus two markers.
  EXPECT_EQ(line_text(3), std::string(8, ' ') + "\xFF" + std::string(6, '\xF9') + "\xFF");

  // enter_field_name: a name in use is asked again, an empty one taken
  // only when allowed.
  char buffer[13] = {};
  type_text("CITY");
  type({kEnter, ch('k')});
  for (int k = 0; k < 4; ++k) type({kBackspace});
  // With empty names not allowed, this Enter is ignored without a notice and the entry goes on to
  // read TOWN.
  type({kEnter});
  type_text("TOWN");
  type({kEnter});
  reset_field_message();
  EXPECT_EQ(enter_field_name(buffer, false), 13);
  // A name held by a temporary field gives message 86, while the master name above gave 83.
  EXPECT_EQ(last_field_message(), 86);
  EXPECT_STREQ(buffer, "TOWN");
  buffer[0] = 0;
  type({kEnter});
  EXPECT_EQ(enter_field_name(buffer, true), 13);
  EXPECT_STREQ(buffer, "");
  type({kEsc});
  EXPECT_EQ(enter_field_name(buffer, true), -1);
  EXPECT_EQ(key::pending(), 0);
}

// Follows the questions asked after a field is chosen: kind, label, number and colour. The answers
// are kept as the starting points for the next placement, which the second half of the test relies
// on.
TEST_F(FieldCommands, WithLabelsAskedTheKindLabelNumberAndColourAreTaken) {
  masters({{"NAME", ""}, {"TOTAL", ""}});
  levcm::SEGMENT_COUNT.put(2);
  levcm::TYPE.at(1).put(1);
  levcm::TYPE.at(2).put(5);
  recdes::FIELD_SEGMENT.at(2).put(2);
  placement_options().ask_label = true;
  placement_options().ask_colour = true;
  // The colour question starts on this colour, so one Down changes 0x13 to 0x14.
  paint_rows().field_colour = 0x13;
  paint_show(0, true);
  // Items: new, NAME, TOTAL.  NAME: plain (Enter), "Label" (Down Enter),
  // label "Town", number 7, the colour one down from 0x13.
  type({kDown, kEnter, kEnter, kDown, kEnter});
  type_text("Town");
  type({kEnter});
  type_text("7");
  type({kEnter, kDown, kEnter});
  const int answer = field_pick(0, 1, 10, 0);
  EXPECT_EQ(key::pending(), 0);
  // The low byte of the answer carries the flags of the placed field; the test looks at nothing
  // above it.
  EXPECT_EQ(answer & 0xFF, kFlagNoClose | kFlagOwnColour);
  ASSERT_EQ(field_count(), 1);
  FieldEntry f = field_get(0);
  EXPECT_EQ(f.id, 1);
  EXPECT_EQ(label_text(f.label), "Town");
  EXPECT_EQ(f.number, 7);
  // The master fields of the fixture have format A10, so a plain field is 10 + 2 = 12 wide.
  EXPECT_EQ(f.width, 12);
  EXPECT_EQ(field_attribute(0), 0x14);
  // The colour chosen becomes the start for the next field, so a plain Enter would take 0x14
  // again.
  EXPECT_EQ(paint_rows().field_colour, 0x14);
  EXPECT_EQ(placement_options().last_label_answer, 1);

  // TOTAL's segment takes no input: PAINT does not offer it, and Down
  // twice wraps to the new-field entry, whose name Esc leaves.
  type({kDown, kDown, kEnter, kEsc, kEsc});
  EXPECT_EQ(field_pick(0, 3, 10, 0), 0);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(field_count(), 1);
  EXPECT_EQ(temp_next(), 1);
  // NAME display only: no label question, an empty label and number, the
  // colour kept; one marker.  Esc at the label goes back to the kind menu.
  type({kDown, kEnter, kDown, kDown, kEnter, kEsc, kEnter, kEnter, kEnter, kEnter});
  EXPECT_EQ(field_pick(0, 3, 10, 0) & 0xFF, kFlagDisplayOnly | kFlagOwnColour);
  EXPECT_EQ(key::pending(), 0);
  ASSERT_EQ(field_count(), 2);
  f = field_get(1);
  // A display-only field has a left marker only, which gives 10 + 1 = 11.
  EXPECT_EQ(f.width, 11);
  EXPECT_EQ(f.label, 0u);
  EXPECT_EQ(f.number, 0);
  EXPECT_EQ(placement_options().last_kind, 2);
  EXPECT_EQ(line_text(3), std::string(8, ' ') + "\xFF" + std::string(10, '\xF9'));
}

// Places a field, saves the block, clears the canvas and reads the file back. The text of the file
// is compared first, so an error in writing is told apart from one in reading.
TEST_F(FieldCommands, APlacedFieldIsWrittenByTheRowEmitterInItsColourAndReadsBack) {
  temp_add("CITY", 4, 0);
  store_text(2, "Town:");
  paint_show(0, true);
  // Picked at row 2, column 8: the marker at column 7, the cells from 8.
  type({kDown, kEnter});
  ASSERT_NE(field_pick(0, 2, 8, 0), 0);
  ASSERT_EQ(field_count(), 1);
  ASSERT_TRUE(set_target_path(dos("CITY.BRC"), "002"));
  blocks().new_file = true;
  blocks().current = 0;
  ASSERT_EQ(save_block_paint(), 1);
  const std::string text = slurp(dir.path() + "/CITY.BRC");
  // The two empty rows above the text must be written as well, or the field would come back on a
  // higher line. The temporary field is declared with its format ahead of the rows that use it.
  EXPECT_EQ(text, "FORM START 1 \r\n-*TEMP  CITY        A4\r\n\" \"\r\n\" \"\r\n\"Town: <CITY><13>\"\r\n-*\r\nEND\r\n");

  std::vector<Cell> before;
  for (int k = 0; k < 20; ++k) before.push_back(at(2, k));
  // The clearing removes the field and its temporary entry, so what is found afterwards can only
  // come from the file.
  canvas_clear_all(false);
  ASSERT_TRUE(set_target_path(dos("CITY.BRC"), "001"));
  reset_blocks();
  ASSERT_EQ(read_block_paint(true, 0, 0), 1);
  ASSERT_EQ(field_count(), 1);
  const FieldEntry f = field_get(0);
  EXPECT_EQ(f.line, 3);
  EXPECT_EQ(f.column, 7);
  EXPECT_EQ(f.width, 6);
  for (int k = 0; k < 20; ++k) {
    const Cell c = at(2, k);
    EXPECT_EQ(c.ch, before[size_t(k)].ch) << k;
    // Marker cells are compared by character only; their colour is not part of what must survive
    // the round trip.
    if (c.ch != kMarkerCell) {
      EXPECT_EQ(c.at, before[size_t(k)].at) << k;
    }
  }
  EXPECT_EQ(at(2, 7), (Cell{kFieldCell, 0x70}));
}

// The break ends the run by an exception in the middle of a command. The canvas must then be as it
// was before the command, so the commands may not change it before their last key is read.
TEST_F(FieldCommands, ABreakDuringTheKeyReadEndsTheRunWithTheCanvasUnchanged) {
  temp_add("CITY", 4, 0);
  store_text(0, "Name");
  paint_show(0, true);
  oscom::BREAK.put(1);
  type({kDown});
  EXPECT_THROW(field_pick(0, 0, 10, 0), EndRun);
  oscom::BREAK.put(0);
  // The read was broken off inside an extended key, and what is left of it would be taken as the
  // first key of the next step.
  flush();
  EXPECT_EQ(field_count(), 0);
  EXPECT_EQ(line_text(0), "Name");
  EXPECT_EQ(line_length(0), 4);

  // Likewise while a field is moved: it stays at its old place.
  const int index = put_field(-1, 1, 5, 4, 0, 0x70);
  make_current(index);
  type({kRightArrow});
  oscom::BREAK.put(1);
  EXPECT_THROW(paint_field_move(), EndRun);
  oscom::BREAK.put(0);
  flush();
  // The entry and the cells are both checked, since a move broken off halfway could leave them at
  // different places.
  EXPECT_EQ(field_get(index).column, 5);
  EXPECT_EQ(line_text(1), "    \xFF\xF9\xF9\xF9\xF9\xFF");
}

// Each case starts with a field of four cells in column 1. A turnaround or plain field needs a
// right marker and is 6 wide, a display-only one has none and is 5 wide, so changing the kind
// changes the width and the cells along with the flags.
TEST_F(FieldCommands, TheLetterCommandsChangeTheCurrentField) {
  // Master 1 of a segment of type 1 takes input; master 2 of type 5 does not.
  masters({{"NAME", ""}, {"TOTAL", ""}});
  levcm::SEGMENT_COUNT.put(2);
  levcm::TYPE.at(1).put(1);
  levcm::TYPE.at(2).put(5);
  recdes::FIELD_SEGMENT.at(2).put(2);
  struct Case {
    const char* what;
    int16_t id;
    uint8_t flags;
    bool neighbour;  // another field right after it
    int key;
    int message;
    uint8_t flags_after;
    int width_after;  // of a 4-cell field
    std::string line_after;
  } cases[] = {
      {"T on a display-only field followed by another field", 1, kFlagDisplayOnly, true, 't', 652, kFlagDisplayOnly,
       5, "\xFF\xF9\xF9\xF9\xF9\xFF\xF9\xF9\xFF"},
      {"T on a display-only field with room gives it a right marker", 1, kFlagDisplayOnly | kFlagNoClose, false, 'T',
       0, kFlagTurnaround | kFlagNoClose, 6, "\xFF\xF9\xF9\xF9\xF9\xFF"},
      {"I on a turnaround field makes it plain", 1, kFlagTurnaround, false, 'i', 0, 0, 6,
       "\xFF\xF9\xF9\xF9\xF9\xFF"},
      {"D makes a plain field display only, its right marker a blank", 1, 0, false, 'd', 0, kFlagDisplayOnly, 5,
       "\xFF\xF9\xF9\xF9\xF9"},
      {"D on a display-only field changes nothing", 1, kFlagDisplayOnly, false, 'D', 0, kFlagDisplayOnly, 5,
       "\xFF\xF9\xF9\xF9\xF9"},
      {"C sets no closing bracket", 1, 0, false, 'c', 0, kFlagNoClose, 6, "\xFF\xF9\xF9\xF9\xF9\xFF"},
      {"N clears it", 1, kFlagNoClose, false, 'n', 0, 0, 6, "\xFF\xF9\xF9\xF9\xF9\xFF"},
      {"T on a field that takes no input", 2, kFlagDisplayOnly, false, 'T', 650, kFlagDisplayOnly, 5,
       "\xFF\xF9\xF9\xF9\xF9"},
      {"C on a field that takes no input", 2, kFlagDisplayOnly, false, 'C', 651, kFlagDisplayOnly, 5,
       "\xFF\xF9\xF9\xF9\xF9"},
      {"A gives it its own colour", 1, 0, false, 'a', 0, kFlagOwnColour, 6, "\xFF\xF9\xF9\xF9\xF9\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_clear_all(false);
    run().modified = false;
    reset_field_message();
    const int index = put_field(c.id, 0, 1, 4, c.flags, 0x70);
    // The display-only field covers columns 1 to 5, so the neighbour's marker in column 6 takes
    // the place where a right marker would go. T is then refused with message 652.
    if (c.neighbour) put_field(-1, 0, 6, 2, 0, 0x70);
    make_current(index);
    // A refusal shows a message that waits for a key.
    if (c.message != 0) type({ch('k')});
    // The answer 1 means that the key was a letter command, also when the command was refused with
    // a message.
    EXPECT_EQ(field_letter_command(c.key, 0), 1);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(last_field_message(), c.message);
    const FieldEntry f = field_get(index);
    EXPECT_EQ(f.flags, c.flags_after);
    EXPECT_EQ(f.width, c.width_after);
    // When D removes the right marker, the stored line gets shorter too: a blank at the end is not
    // kept.
    EXPECT_EQ(line_text(0), c.line_after);
  }
  // S sets the number; Esc in its entry keeps it.
  canvas_clear_all(false);
  const int index = put_field(1, 0, 1, 4, 0, 0x70);
  make_current(index);
  // The command reads the number at once, so its digits are queued before the call.
  type_text("12");
  type({kEnter});
  field_letter_command('s', 0);
  EXPECT_EQ(field_get(index).number, 12);
  type_text("3");
  type({kEsc});
  field_letter_command('S', 0);
  EXPECT_EQ(field_get(index).number, 12);
  // A key that is no letter command goes back to the key loop.
  EXPECT_EQ(field_letter_command('x', 0), 0);
}

// The low four bits hold the foreground and wrap alone: 0x1F plus one is 0x10. B steps the three
// background bits and keeps the top bit, so 0xF2 becomes 0x82. F turns the top bit over, 0x12 to
// 0x92, and R leaves the colour as it is.
TEST_F(FieldCommands, ColourChangesWrapAndTheFieldTakesItsOwnColour) {
  struct Case {
    int key;
    uint8_t before, after;
  } cases[] = {
      {'+', 0x1F, 0x10}, {'+', 0x13, 0x14}, {'-', 0x10, 0x1F}, {'B', 0xF2, 0x82},
      {'B', 0x12, 0x22}, {'F', 0x12, 0x92}, {'R', 0x35, 0x35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, char(c.key)) + " on " + std::to_string(c.before));
    canvas_clear_all(false);
    const int index = put_field(-1, 0, 3, 3, 0, c.before);
    make_current(index);
    EXPECT_EQ(field_colour_change(c.key), c.after);
    // Any colour key marks the field as having its own colour, even R, which changes nothing in
    // the attribute.
    EXPECT_TRUE(field_get(index).flags & kFlagOwnColour);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(at(0, k), (Cell{kFieldCell, c.after})) << k;
    // The screen shows it too.
    EXPECT_EQ(cell(0, 4).second, c.after);
  }
  // Alt-B counts as F among the letter commands.
  canvas_clear_all(false);
  const int index = put_field(-1, 0, 3, 3, 0, 0x12);
  make_current(index);
  // Keys without a character come as 0 with their scan code, here 48 for Alt-B.
  field_letter_command(0, 48);
  EXPECT_EQ(at(0, 3).at, 0x92);
}

// The changes add up until Enter: B makes 0x12 into 0x22, and Alt-B sets the top bit for 0xA2. Esc
// restores the colour from before the first key, and then the run does not count as modified.
TEST_F(FieldCommands, TheColourKeyLineChangesTheColourUntilEnterAndEscPutsItBack) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    uint8_t after;
    bool modified;
  } cases[] = {
      {"+ + Enter", {ch('+'), ch('+'), kEnter}, 0x14, true},
      {"B, Alt-B, Enter", {ch('b'), {0, 48}, kEnter}, 0xA2, true},
      {"- then Esc puts the colour back", {ch('-'), kEsc}, 0x12, false},
      {"other keys are ignored", {ch('x'), kEnter}, 0x12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_clear_all(false);
    const int index = put_field(-1, 0, 3, 3, 0, 0x12);
    make_current(index);
    // Cleared only after the field is set up, so that nothing but the key line can set it again.
    run().modified = false;
    // The key line is shown over the status row, so the row needs a text whose return can be
    // checked.
    put_text(view().status_row, 0, "STATUS");
    const auto before = rows()[size_t(view().status_row)];
    type(c.keys);
    colour_key_line();
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(field_attribute(index), c.after);
    EXPECT_EQ(run().modified, c.modified);
    EXPECT_EQ(rows()[size_t(view().status_row)], before) << "the status row comes back";
  }
}

// The fields are handled in table order. With the option on, an own colour carries over to the
// plain fields after it, also on the next line; with it off, they all get the field-mark colour.
TEST_F(FieldCommands, FieldsWithoutAnOwnColourFollowTheRules) {
  // Line 0: own colour 0x1E, then two plain fields; line 1 a plain field.
  struct Case {
    const char* what;
    bool in_force;
    bool reset;
    uint8_t expect[4];
    bool own_first;
  } cases[] = {
      {"option 10 on: the plain fields after it take the own colour", true, false, {0x1E, 0x1E, 0x1E, 0x1E}, true},
      {"option 10 off: they take the field-mark colour", false, false, {0x1E, 0x70, 0x70, 0x70}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_clear_all(false);
    penvir::DESIGN_FIELD_COLOUR_KEPT.put(c.in_force ? 1 : 0);
    const int own = put_field(-1, 0, 1, 2, kFlagOwnColour, 0x1E);
    // The plain fields start in colours of their own. 0x43 and 0x25 are expected in neither case,
    // so a field that was passed over would be noticed.
    put_field(-1, 0, 10, 2, 0, 0x43);
    put_field(-1, 0, 20, 2, 0, 0x70);
    put_field(-1, 1, 1, 2, 0, 0x25);
    colours_apply(c.reset);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(field_attribute(i), c.expect[i]) << "field " << i;
    EXPECT_EQ(bool(field_get(own).flags & kFlagOwnColour), c.own_first);
  }
  // The reset gives every field the field-mark colour and no own colour.
  colours_reset();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(field_attribute(i), 0x70);
    EXPECT_FALSE(field_get(i).flags & kFlagOwnColour);
  }
}

// The sixteen foregrounds form one ring in two columns. Up from 2 passes 1 and 0 and comes to 15,
// and Right adds eight, from 3 to 11. B steps the background through 0 to 7 and wraps.
TEST_F(FieldCommands, TheColourPickerAnswersTheColoursChosen) {
  struct Case {
    const char* what;
    uint8_t start;
    std::vector<Key> keys;
    int answer;
    uint8_t foreground, background;
  } cases[] = {
      {"Down twice from 3", 0x13, {kDown, kDown, kEnter}, 13, 5, 1},
      {"Right to the bright column, B to the next background", 0x13, {kRightArrow, ch('b'), kEnter}, 13, 11, 2},
      {"Up three times from 2 wraps to 15", 0x12, {kUp, kUp, kUp, kEnter}, 13, 15, 1},
      {"B on background 7 wraps to 0", 0x74, {ch('B'), kEnter}, 13, 4, 0},
      {"Esc", 0x13, {kDown, kEsc}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each case, so the colours of an earlier case cannot pass for an answer.
    picked_colours() = PickedColours{0, 0};
    type(c.keys);
    EXPECT_EQ(colour_pick(0, 0, c.start), c.answer);
    EXPECT_EQ(key::pending(), 0);
    // After Esc there is no choice to compare, only the answer -1.
    if (c.answer == 13) {
      EXPECT_EQ(picked_colours().foreground, c.foreground);
      EXPECT_EQ(picked_colours().background, c.background);
    }
  }
  // Without a colour display the monochrome picker answers.
  envir::COLOUR_SCREEN_16.put(0);
  type({kDown, kDown, kDown, kEnter});
  EXPECT_EQ(colour_pick(0, 0, 0x07), 13);
  EXPECT_EQ(picked_colours().attribute(), 0x70);
}

TEST_F(FieldCommands, AFieldMovesWithTheArrowKeys) {
  struct Case {
    const char* what;
    int column;
    std::vector<Key> keys;
    int line_after, column_after;
    int message;
  } cases[] = {
      {"Right twice and Enter", 5, {kRightArrow, kRightArrow, kEnter}, 2, 7, 0},
      {"Down and Enter", 5, {kDown, kEnter}, 3, 5, 0},
      {"Esc keeps the old place", 5, {kRightArrow, kDown, kEsc}, 2, 5, 0},
      {"Right stops when the last cell would pass column 78", 72, {kRightArrow, kRightArrow, kEnter}, 2, 73, 0},
      {"onto another field: message 55, then Esc", 5, {kUp, kEnter, ch('k'), kEsc}, 2, 5, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas_clear_all(false);
    reset_field_message();
    // This field covers columns 3 to 12 of the line above, so a move straight up from column 5
    // lands on it.
    put_field(-2, 0, 3, 8, 0, 0x70);
    const int index = put_field(-1, 1, c.column, 4, 0, 0x1E);
    make_current(index);
    type(c.keys);
    paint_field_move();
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(last_field_message(), c.message);
    const FieldEntry f = field_get(index);
    EXPECT_EQ(f.line, c.line_after);
    EXPECT_EQ(f.column, c.column_after);
    EXPECT_EQ(at(c.line_after - 1, c.column_after - 1), (Cell{kMarkerCell, 0x1E}));
    EXPECT_EQ(at(c.line_after - 1, c.column_after), (Cell{kFieldCell, 0x1E}));
    // The right marker lies five cells after the left one, past the four field cells.
    EXPECT_EQ(at(c.line_after - 1, c.column_after + 4), (Cell{kMarkerCell, 0x1E}));
    if (c.line_after != 2 || c.column_after != c.column) {
      // Only the cell of the old left marker is looked at, because after a move by one column the
      // new place covers the rest of the old one.
      EXPECT_EQ(at(1, c.column - 1).ch, ' ') << "old place empty";
    }
  }
}

}  // namespace
