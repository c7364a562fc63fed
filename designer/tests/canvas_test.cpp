// The canvas line store, the field table and the temporary-field table,
// and the look-ups of fields by name and by position, as the readers, the
// emitters and the editing commands use them.
#include "canvas_fixture.h"
#include "qn/core_memory.h"

namespace {

using namespace qn;
using namespace qn::design;
using qn::design::test_support::Painted;

// The cases show that a comparison looks at twelve characters at most and that a name ends at its
// first blank. So ABCDEFGHIJKLMN equals ABCDEFGHIJKLXY, whose difference starts at character 13,
// and TOTAL AMOUNT equals TOTAL. The result is exactly -1, 0 or 1, not just a sign.
TEST(FieldNames, CompareAsTheLookUpsDo) {
  struct Case {
    const char *a, *b;
    int result;
  } cases[] = {
      {"NAME", "NAME    ", 0},
      {"NAME    ", "NAME", 0},
      {"NAME", "NAME", 0},
      {"NAME", "NAMF", -1},
      {"NAMF", "NAME", 1},
      {"NAME", "NAM", 1},
      {"NAM", "NAME", -1},
      {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLXY", 0},
      {"TOTAL AMOUNT", "TOTAL", 0},
      {"", "   ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(field_name_compare(c.a, c.b), c.result) << c.a << " / " << c.b;

  // The answer is what is left of twelve after the appended word, whatever the buffer held before.
  // CDE stops at the blank and leaves 12 - 3 = 9. Fifteen X are cut to twelve and leave 0, so the
  // buffer ends with 5 + 12 = 17 characters and must have room for them.
  char text[40] = "AB";
  EXPECT_EQ(field_name_append(text, "CDE FGH"), 9);
  EXPECT_STREQ(text, "ABCDE");
  EXPECT_EQ(field_name_append(text, "XXXXXXXXXXXXXXX"), 0);
  EXPECT_STREQ(text, "ABCDEXXXXXXXXXXXX");
  // The limit of twelve is only an upper bound, because the copy ends at the first blank. Sixteen
  // bytes leave room for a full twelve-character word and its NUL.
  char word[16];
  field_word_copy(word, "CITY    NAME", 12);
  EXPECT_STREQ(word, "CITY");
}

TEST_F(Painted, TheFieldTableHoldsAThousandEntriesInOrder) {
  // An append answers the index of the new entry, so k must come back each time. The line runs
  // from 1 to 200 because an entry keeps it in one byte, while the ids go on to 1000 to tell the
  // entries apart.
  for (int k = 0; k < kMaxFields; ++k) ASSERT_EQ(field_append(field(int16_t(k + 1), 1 + k % 200, 2, 5)), k);
  // The 1001st is refused and nothing changes.
  EXPECT_EQ(field_append(field(77, 3, 3, 3)), -1);
  EXPECT_EQ(field_count(), kMaxFields);
  EXPECT_EQ(field_get(kMaxFields - 1).id, kMaxFields);
  // Removing moves the later entries down.
  field_erase(0);
  EXPECT_EQ(field_count(), kMaxFields - 1);
  EXPECT_EQ(field_get(0).id, 2);
  EXPECT_EQ(field_get(kMaxFields - 2).id, kMaxFields);
  // An entry past the table reads as empty and is not written.
  field_set(kMaxFields + 5, field(9, 9, 9, 9));
  EXPECT_EQ(field_get(kMaxFields + 5).id, 0);

  // The entries lie packed, 15 bytes each, the label a far pointer in them.
  FieldEntry f = field(-3, 7, 12, 9, 2, 41);
  f.flags = kFlagNoClose | kFlagOwnColour;
  f.keyword = 4;
  f.label = label_copy("A LONG LABEL TEXT");
  field_set(5, f);
  const FieldEntry g = field_get(5);
  EXPECT_EQ(g.id, -3);
  EXPECT_EQ(g.line, 7);
  EXPECT_EQ(g.column, 12);
  EXPECT_EQ(g.width, 9);
  EXPECT_EQ(g.rows, 2);
  EXPECT_EQ(g.number, 41);
  EXPECT_EQ(g.flags, kFlagNoClose | kFlagOwnColour);
  EXPECT_EQ(g.keyword, 4);
  EXPECT_EQ(label_text(g.label), "A LONG LABEL") << "12 characters kept";
  EXPECT_EQ(g.last_line(), 8);

  // Clearing the canvas empties the temporary-field table together with the field table. Temporary
  // fields are numbered from 1, so a next number of 1 means that there are none.
  canvas_clear_all(false);
  EXPECT_EQ(field_count(), 0);
  EXPECT_EQ(temp_next(), 1);
}

// A canvas entry refers to temporary field n by the id -n, and master fields have positive ids.
// Dropping a temporary field therefore has to renumber the table and the canvas entries together,
// or the remaining ids would name the wrong field.
TEST_F(Painted, RemovingTheLastUseOfATemporaryFieldRenumbersTheLaterOnes) {
  ASSERT_EQ(temp_add("ONE", 4, 0), 1);
  ASSERT_EQ(temp_add("TWO", 5, 1), 2);
  ASSERT_EQ(temp_add("THREE", 6, 0), 3);
  ASSERT_EQ(temp_add("FOUR", 7, 0), 4);
  field_append(field(-1, 1, 2, 6));
  field_append(field(-2, 2, 2, 7));
  field_append(field(-3, 3, 2, 8));
  field_append(field(5, 4, 2, 8));
  field_append(field(-4, 5, 2, 9));
  field_append(field(-4, 6, 2, 9));

  // Temporary field 4 is used twice: removing one use keeps it.
  field_remove(5);
  EXPECT_EQ(temp_next(), 5);
  // Temporary field 2 only once: it goes, 3 and 4 become 2 and 3.
  field_remove(1);
  EXPECT_EQ(temp_next(), 4);
  EXPECT_EQ(temp_name(1), "ONE");
  EXPECT_EQ(temp_name(2), "THREE");
  EXPECT_EQ(temp_length(2), 6);
  EXPECT_EQ(temp_name(3), "FOUR");
  // The ids were -1, -2, -3, 5, -4. Without -2, the ids -3 and -4 move up to -2 and -3, while the
  // master id 5 is left alone.
  std::vector<int> ids;
  for (int i = 0; i < field_count(); ++i) ids.push_back(field_get(i).id);
  EXPECT_EQ(ids, (std::vector<int>{-1, -2, 5, -3}));
  // Numbers start at 1, which leaves 0 free to mean that the name is not found. FOUR keeps its own
  // flag 0 under its new number 3, so the flags move with the names.
  EXPECT_EQ(temp_find("FOUR"), 3);
  EXPECT_EQ(temp_find("TWO"), 0);
  EXPECT_EQ(temp_flag(3), 0);

  // The table takes 101 temporary fields, then refuses.
  while (temp_next() <= kMaxTemporaryFields) ASSERT_GT(temp_add("T" + std::to_string(temp_next()), 3, 0), 0);
  EXPECT_EQ(temp_add("MORE", 3, 0), 0);
  EXPECT_EQ(temp_next(), kMaxTemporaryFields + 1);
  EXPECT_EQ(temp_name(kMaxTemporaryFields), "T101");
}

// One look-up serves both tables. A master field answers its number, a temporary field its negated
// number, and 0 stands for no match. An alias is found as well and is reported through the flag.
TEST_F(Painted, NamesAreFoundAmongMasterAndTemporaryFields) {
  masters({{"CITY", "TOWN"}, {"NAME", ""}, {"AMOUNT", "AMT"}});
  temp_add("NOTE", 20, 0);
  temp_add("TOTAL", 12, 1);
  struct Case {
    const char* name;
    int id;
    bool alias;
  } cases[] = {
      {"CITY", 1, false}, {"TOWN", 1, true},   {"AMT", 3, true},   {"NAME", 2, false},
      {"NOTE", -1, false}, {"TOTAL", -2, false}, {"CITYX", 0, false}, {"", 0, false},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of what is expected, so a look-up that left it unwritten
    // would fail the case, also for names that are not found.
    bool alias = !c.alias;
    EXPECT_EQ(field_lookup(c.name, &alias), c.id) << c.name;
    EXPECT_EQ(alias, c.alias) << c.name;
  }
  // The flag pointer may be null. The look-up also leaves the master field it found as the current
  // one, here AMOUNT as number 3.
  field_lookup("AMOUNT", nullptr);
  EXPECT_EQ(current_master_field(), 3);

  // Field 2 is moved to segment 2, whose type is 5, while field 1 stays in segment 1 of type 1.
  // The plain-segment test takes a field number and goes through the field's segment to the type;
  // field 0 counts as plain.
  levcm::SEGMENT_COUNT.put(2);
  std::memcpy(levcm::segment_name(1).ptr(), "ORDERS  ", 8);
  std::memcpy(levcm::segment_name(2).ptr(), "LINES   ", 8);
  levcm::TYPE.at(1).put(1);
  levcm::TYPE.at(2).put(5);
  recdes::FIELD_SEGMENT.at(2).put(2);
  EXPECT_EQ(segment_by_name("LINES"), 2);
  EXPECT_EQ(segment_by_name("ORDERS  "), 1);
  // Trailing blanks do not matter in a segment name, but a shorter name is no match for a longer
  // one that starts with it.
  EXPECT_EQ(segment_by_name("ORDER"), 0);
  EXPECT_EQ(field_is_plain_segment(1), 1);
  EXPECT_EQ(field_is_plain_segment(2), 0);
  EXPECT_EQ(field_is_plain_segment(0), 1);
  // A10 shows ten characters in both modes.
  EXPECT_EQ(field_width(1), 10);
}

TEST_F(Painted, FieldTitlesComeFromTheTitleChain) {
  // Two blocks: a far pointer to the next, then (number, word, length,
  // text) entries ended by number 0.
  const farptr second = allocate(64);
  const farptr first = allocate(64);
  // Entries vary in size: each starts right after the text of the one before, so a wrong length
  // would throw the walk off for all that follow. The closing number 0 is not written here; the
  // walk relies on the block holding zeros after its last entry.
  auto fill = [](farptr block, farptr next, const std::vector<std::pair<int, std::string>>& entries) {
    uint8_t* b = mem::at(block, 64);
    titlechain::NEXT.set(b, next);
    uint8_t* e = b + titlechain::ENTRIES;
    for (const auto& [number, text] : entries) {
      titlechain::NUMBER.set(e, uint16_t(number));
      titlechain::LENGTH.set(e, uint16_t(text.size()));
      std::memcpy(e + titlechain::TEXT, text.data(), text.size());
      e += titlechain::TEXT + text.size();
    }
  };
  fill(first, second, {{3, "Town"}, {7, "Amount due"}});
  fill(second, 0, {{9, "Last"}});
  set_title_chain(first);
  std::string t;
  // Title 7 is reached by stepping over entry 3 by its length. Title 9 stands in the second block,
  // so the walk must cross the end of the first.
  EXPECT_EQ(field_title(&t, 7), 10);
  EXPECT_EQ(t, "Amount due");
  EXPECT_EQ(field_title(&t, 9), 4);
  EXPECT_EQ(t, "Last");
  // A number without a title answers length 0 and also empties the string, so the caller never
  // keeps the title of an earlier look-up.
  EXPECT_EQ(field_title(&t, 4), 0);
  EXPECT_EQ(t, "");
  set_title_chain(0);
  EXPECT_EQ(field_title(&t, 7), 0);
}

TEST_F(Painted, RowEditingMovesAndCutsTheFields) {
  struct Case {
    const char* what;
    int cursor_line, cursor_column;
    void (*operation)();
    std::vector<std::pair<int, int>> after;  // (id, line) in table order
  } cases[] = {
      {"a row deleted", 5, 1, [] { fields_row_deleted(); }, {{1, 4}, {4, 5}, {5, 229}}},
      {"two rows inserted", 5, 1, [] { fields_rows_inserted(2); }, {{1, 4}, {2, 7}, {3, 7}, {4, 8}}},
      {"one row inserted", 5, 1, [] { fields_rows_inserted(1); }, {{1, 4}, {2, 6}, {3, 6}, {4, 7}}},
      {"cut right of column 20", 5, 20, [] { fields_cut_right(); }, {{1, 4}, {2, 5}, {4, 6}, {5, 230}}},
      {"cut from the first field's marker", 5, 2, [] { fields_cut_right(); }, {{1, 4}, {4, 6}, {5, 230}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each operation changes the table, so each case builds the same five fields again.
    canvas_clear_all(false);
    field_append(field(1, 4, 2, 5));
    field_append(field(2, 5, 2, 5));
    field_append(field(3, 5, 30, 5));
    field_append(field(4, 6, 2, 5));
    field_append(field(5, 230, 2, 5));
    view().current_line = int16_t(c.cursor_line);
    view().current_column = int16_t(c.cursor_column);
    c.operation();
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < field_count(); ++i) got.push_back({field_get(i).id, field_get(i).line});
    EXPECT_EQ(got, c.after);
  }
}

TEST_F(Painted, FieldsAreFoundByCanvasPosition) {
  // PAINT form: marker column 5, width 6 (marker, four cells, marker) on
  // line 3; a multi-row field of 3 rows from line 10, marker at 20.
  field_append(field(1, 3, 5, 6));
  FieldEntry multi = field(2, 10, 20, 8, 3);
  field_append(multi);
  field_append(field(3, 3, 30, 4, 0, 7));

  int width = -1;
  EXPECT_EQ(field_at_cell(2, 6, &width), 0) << "a single-row field";
  EXPECT_EQ(field_at_cell(9, 21, &width), 1);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(field_at_cell(11, 27, &width), 2);
  EXPECT_EQ(field_at_cell(10, 21, &width), 2);
  EXPECT_EQ(field_at_cell(13, 21, &width), 0) << "past its rows";
  EXPECT_EQ(field_at_cell(9, 29, &width), 0) << "past its width";

  // Here lines and columns count from 1. With three fields in the table, index 3 means that no
  // field is there. The column right after the field still belongs to it: marker 5 plus width 6
  // gives 11, and column 12 is the first one outside.
  struct At {
    int line, column, index;
  } at[] = {{3, 4, 3}, {3, 5, 0}, {3, 11, 0}, {3, 12, 3}, {11, 24, 1}, {13, 28, 3}, {3, 30, 2}, {4, 6, 3}};
  for (const At& a : at) {
    view().current_line = int16_t(a.line);
    view().current_column = int16_t(a.column);
    EXPECT_EQ(field_at_cursor(), a.index) << a.line << "," << a.column;
  }

  EXPECT_EQ(line_in_multirow_field(10, 0), 1);
  EXPECT_EQ(line_in_multirow_field(10, 1), 0);
  EXPECT_EQ(line_in_multirow_field(12, 2), 1);
  EXPECT_EQ(line_in_multirow_field(13, 0), 0);
  EXPECT_EQ(line_in_multirow_field(3, 0), 0);

  // The cells of line 3 (index 2): the marker at column 5 is cell 4.
  std::vector<uint8_t> cells(2 * 40, 0);
  for (int k = 0; k < 40; ++k) cells[2 * k] = ' ', cells[2 * k + 1] = 0x07;
  cells[2 * 4] = kMarkerCell;
  for (int k = 5; k < 9; ++k) cells[2 * k] = kFieldCell, cells[2 * k + 1] = 0x1E;
  cells[2 * 9] = kMarkerCell;
  cells[2 * 29] = kMarkerCell;
  for (int k = 30; k < 32; ++k) cells[2 * k] = kFieldCell, cells[2 * k + 1] = 0x4F;
  line_store(2, cells.data(), 33);
  uint8_t attribute = 0;
  // The search starts at a cell index and answers the table index of the next field, with the
  // colour of its field cells and not of its marker. From cell 9, the right marker of the first
  // field, it goes on to the field whose marker is cell 29.
  EXPECT_EQ(next_field_on_line(2, 0, &attribute), 0);
  EXPECT_EQ(attribute, 0x1E);
  EXPECT_EQ(next_field_on_line(2, 9, &attribute), 2);
  EXPECT_EQ(attribute, 0x4F);
  EXPECT_EQ(next_field_on_line(2, 32, &attribute), -1);
  EXPECT_EQ(next_field_on_line(7, 0, &attribute), -1) << "an empty line";

  // The first four cells are blanks; the fifth is the marker at cell 4, and a marker alone is
  // enough to count as a field cell.
  EXPECT_EQ(canvas_has_field_cells(2, 0, 4), 0);
  EXPECT_EQ(canvas_has_field_cells(2, 0, 5), 1);
  EXPECT_EQ(canvas_has_field_cells(2, 10, 19), 0);
  EXPECT_EQ(canvas_has_field_cells(2, 40, 5), 0) << "beyond the line";
  EXPECT_EQ(canvas_has_field_cells(5, 0, 5), 0) << "an empty line";
}

TEST_F(Painted, LinesOutsideTheCanvasAreRefused) {
  store_text(0, "first");
  store_text(230, "last line");
  EXPECT_EQ(line_text(230), "last line");
  EXPECT_FALSE(line_store(231, work_line(), 5));
  EXPECT_FALSE(line_store(-1, work_line(), 5));
  EXPECT_EQ(line_length(231), 0);
  EXPECT_EQ(line_cells(231), nullptr);
  line_move(230, 231);
  EXPECT_EQ(line_text(230), "last line") << "a move off the canvas changes nothing";
  // A shorter text reuses the line's array; an empty one releases it.
  const int blocks = chain_length();
  store_text(0, "abc");
  EXPECT_EQ(chain_length(), blocks);
  EXPECT_EQ(line_text(0), "abc");
  store_text(0, "");
  EXPECT_EQ(chain_length(), blocks - 1);
  EXPECT_FALSE(line_has_cells(0));
  // A move hands the text over and leaves the source line without cells.
  line_move(230, 0);
  EXPECT_EQ(line_text(0), "last line");
  EXPECT_FALSE(line_has_cells(230));
  uint8_t c = 0, a = 0;
  // Reading past the end of a line is allowed and gives a blank in the canvas colour, here cell 50
  // of a nine-character line.
  line_cell(0, 50, &c, &a);
  EXPECT_EQ(c, ' ');
  EXPECT_EQ(a, colours().canvas);
}

TEST_F(Painted, ALineWithoutMemoryEndsTheRunAfterTheNotice) {
  store_text(3, "kept");
  // Each size is taken until the request fails, from large to small, so that the gaps left by the
  // big blocks are filled too and no 32 bytes remain for a new line.
  for (int32_t size : {65504, 4096, 32}) {
    int32_t where = 0, rc = 0;
    do GETCOR(&size, &where, &rc);
    while (rc == 0);
  }
  // The key is queued beforehand because the notice waits for one before the run ends.
  type({test_support::ch('k')});
  EXPECT_THROW(store_text(4, "a line with no room"), EndRun);
  EXPECT_EQ(key::pending(), 0) << "the notice read its key";
  EXPECT_EQ(line_text(3), "kept");
  EXPECT_FALSE(line_has_cells(4));
}

}  // namespace
