// CRTFORM rows read into a screen: markers, continued rows, colours,
// fields, and the layout errors with their message inserts.
#include <gtest/gtest.h>

#include <map>

#include "rows.h"

using namespace qn::modify::forms;

namespace {

FieldInfo fields_of_emp(const std::string& name) {
  static const std::map<std::string, FieldInfo> known = {
      {"EMP_ID", {1, 6}}, {"LAST_NAME", {2, 12}}, {"SALARY", {3, 10}}};
  auto it = known.find(name);
  return it == known.end() ? FieldInfo{} : it->second;
}

// Reads onto a 25 by 80 screen from row 0. Without an error pointer a failed read is a test
// failure, though the test goes on with whatever the screen holds.
Screen read(const std::vector<std::string>& lines, Error* error = nullptr) {
  Screen s;
  Error e;
  const bool ok = read_rows(lines, 25, 80, 0, fields_of_emp, s, e);
  if (error) {
    *error = e;
  } else {
    EXPECT_TRUE(ok) << e.message << " line " << e.line << " at " << e.characters;
  }
  return s;
}

TEST(CrtformRows, ContinuedRowsRowSkipsColoursAndDisplayFieldsMakeOneScreen) {
  // The same screen written two ways: the designer's rows (one line a row,
  // column markers) and rows continued over lines with a row skip.
  const Screen painted = read({
      "\"<10>EMPLOYEE<30><.HI.>FORM\"",
      "\"\"",
      "\"<5>ID: <.R.D.EMP_ID>\"",
      "\"<5>NAME: <LAST_NAME>\"",
  });
  // EMPLOYEE ends before index 17, and <+12> leads to 29, the cell that <30> names above. FORM is
  // split by <0X>, </2 goes from row 0 to row 2, and the missing closing quote lets </1 go on from
  // row 2 to row 3. <-1> steps back from 10 to 9, and the blank brings the field to 10 again.
  const Screen written = read({
      "\"<10>EMPLOYEE<+12><.HI.>FOR<0X>\"",
      "\"M</2<5>ID: <.R.D.EMP_ID>",
      "\"</1<5>NAME: <-1> <LAST_NAME>\"",
  });
  for (const Screen* s : {&painted, &written}) {
    EXPECT_EQ(s->row_text(0), "         EMPLOYEE            FORM");
    // These fields put no characters on the screen, only their attribute, so their cells count as
    // trailing blanks.
    EXPECT_EQ(s->row_text(2), "    ID:");
    EXPECT_EQ(s->row_text(3), "    NAME:");
    EXPECT_EQ(s->at(0, 29).attribute, 0x78);  // high, inverse: black on white
    EXPECT_EQ(s->at(0, 9).attribute, kPlainAttribute);
    ASSERT_EQ(s->fields.size(), 2u);
    EXPECT_EQ(s->fields[0].name, "EMP_ID");
    EXPECT_EQ(s->fields[0].use, Use::Display);
    EXPECT_EQ(s->fields[0].row, 2);
    EXPECT_EQ(s->fields[0].column, 8);
    EXPECT_EQ(s->fields[0].length, 6);
    EXPECT_EQ(s->fields[0].attribute, 0x04);  // red on black
    EXPECT_EQ(s->at(2, 8).attribute, 0x04);
    EXPECT_EQ(s->fields[1].number, 2);
    EXPECT_EQ(s->fields[1].row, 3);
    EXPECT_EQ(s->fields[1].column, 10);
    EXPECT_EQ(s->fields[1].use, Use::Input);
  }
}

TEST(CrtformRows, FieldSpecifications) {
  struct Case {
    const char* row;
    int column, length, occurrence, variable;
    Use use;
    uint8_t attribute;
    const char* label;
  };
  // NOTE is unknown to the resolver, so a name after "&" gets its length from "/5" alone. "/4"
  // overrides EMP_ID's 6, a blank ends the name where the bracket is missing, and "S|ALARY" has
  // length 10 only if it resolves as SALARY. GW is 2 for the foreground and 7 for the background,
  // hence 0x72.
  const Case cases[] = {
      {"\"<SALARY>\"", 0, 10, 0, 0, Use::Input, kPlainAttribute, ""},
      {"\"AB<T.SALARY>\"", 2, 10, 0, 0, Use::Turnaround, kPlainAttribute, ""},
      {"\"<:PAY.GW.SALARY>\"", 0, 10, 0, 0, Use::Input, 0x72, "PAY"},
      {"\"<:PAY.SALARY(2)>\"", 0, 10, 2, 0, Use::Input, kPlainAttribute, "PAY"},
      {"\"<.F.D.LAST_NAME>\"", 0, 12, 0, 0, Use::Display, 0x87, ""},
      {"\"<&NOTE/5>\"", 0, 5, 0, 1, Use::Input, kPlainAttribute, ""},
      {"\"<&&NOTE/3>\"", 0, 3, 0, 2, Use::Input, kPlainAttribute, ""},
      {"\"<EMP_ID/4> X\"", 0, 4, 0, 0, Use::Input, kPlainAttribute, ""},
      {"\"<EMP_ID X\"", 0, 6, 0, 0, Use::Input, kPlainAttribute, ""},  // no closing bracket
      {"\"<.I.>AB<S|ALARY>\"", 2, 10, 0, 0, Use::Input, 0x70, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const Screen s = read({c.row});
    ASSERT_EQ(s.fields.size(), 1u);
    const Field& f = s.fields[0];
    EXPECT_EQ(f.column, c.column);
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ(f.occurrence, c.occurrence);
    EXPECT_EQ(f.variable, c.variable);
    EXPECT_EQ(f.use, c.use);
    EXPECT_EQ(f.attribute, c.attribute);
    EXPECT_EQ(f.label, c.label);
  }
}

TEST(CrtformRows, AttributeLetters) {
  const struct {
    const char* letters;
    bool ok;
    uint8_t attribute;
  } cases[] = {{"N", true, 0x00}, {"W", true, 0x07}, {"YB", true, 0x16}, {"I", true, 0x70}, {"IYB", true, 0x61},
               {"H", true, 0x0F}, {"F", true, 0x87}, {"FHRG", true, 0xAC}, {"X", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    uint8_t a = 0;
    EXPECT_EQ(attribute_of(c.letters, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, c.attribute);
    }
  }
}

// The characters are counted from the opening quote: 1 + 81 = 82 for the wide line, whose 81st X
// has no cell. <70>AB<LAST_NAME> puts 12 cells at index 71, which would end at 83 of 80, and </30
// leaves a screen of 25 rows. A line with no opening quote stops at 0.
TEST(CrtformRows, LayoutErrorsNameTheLineAndCharacters) {
  const std::string wide(81, 'X');
  const struct {
    std::vector<std::string> lines;
    int32_t message, line, characters;
    const char* insert;
  } cases[] = {
      {{"\"ok\"", "\"" + wide + "\""}, 477, 2, 82, " LINE   2"},
      {{"\"<:LABEL SALARY>\""}, 456, 1, 3, " LINE   1 ,  3 CHARACTERS."},
      {{"\"<SALARY(2\""}, 456, 1, 10, " LINE   1 , 10 CHARACTERS."},
      {{"\"A<SALARY\""}, 456, 1, 9, " LINE   1 ,  9 CHARACTERS."},
      {{"\"<NOSUCH>\""}, 478, 1, 9, "NOSUCH"},
      {{"\"<.Q.>X\""}, 456, 1, 2, " LINE   1 ,  2 CHARACTERS."},
      {{"\"<70>AB<LAST_NAME>\""}, 477, 1, 18, " LINE   1"},
      {{"\"A</30\""}, 477, 1, 6, " LINE   1"},
      {{"\"<81>\""}, 477, 1, 5, " LINE   1"},
      {{"NO QUOTE"}, 477, 1, 0, " LINE   1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    Error e;
    Screen s;
    EXPECT_FALSE(read_rows(c.lines, 25, 80, 0, fields_of_emp, s, e));
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.characters, c.characters);
    EXPECT_EQ(error_insert(e, 0), c.insert);
  }
  // The numbers are right-aligned, the line in four places and the characters in three; with 477
  // the characters part is gone.
  Error e{456, 3, 12, ""};
  EXPECT_EQ(error_insert(e, 2), " SCREEN   2 , LINE   3 , 12 CHARACTERS.");
  e.message = 477;
  EXPECT_EQ(error_insert(e, 2), " SCREEN   2 , LINE   3");
}

// 600 characters need three items, 255 + 255 + 90; with two bytes before each and the 0 byte that
// is 607, padded to 608.
TEST(CrtformRows, PackedLinesReadBack) {
  for (const std::string& line : {std::string(), std::string("\"<5>ID: <EMP_ID>\""), std::string(600, 'Q')}) {
    const std::vector<uint8_t> p = pack_line(line);
    EXPECT_EQ(p.size() % 4, 0u);
    EXPECT_EQ(unpack_line(p.data(), int32_t(p.size())), line);
  }
}

}  // namespace

namespace {

TEST(CrtformRows, GeneratedScreensTakeTwoFieldsALineAndAFunctionKeyLineAScreen) {
  std::vector<GeneratedField> fields = {{"EMP_ID", 6}, {"LAST_NAME", 12}, {"SALARY", 10}, {"A_VERY_LONG_FIELD_NAME", 40}};
  std::vector<std::vector<std::string>> screens;
  std::string unplaced;
  ASSERT_TRUE(generate_screens(fields, Generated::Display, 21, screens, unplaced));
  ASSERT_EQ(screens.size(), 1u);
  // SALARY stands alone on its line because the long field beside it would end at 13 + 10 + 2 + 13
  // + 40 = 78, past the limit of 77.
  ASSERT_EQ(screens[0].size(), 3u);
  EXPECT_EQ(screens[0][0], "\"EMP_ID      :<.I.D.EMP_ID>  LAST_NAME   :<.I.D.LAST_NAME>\"");
  EXPECT_EQ(screens[0][1], "\"SALARY      :<.I.D.SALARY>\"");
  EXPECT_EQ(screens[0][2], "\"A_VERY_LONG>:<.I.D.A_VERY_LONG_FIELD_NAME>\"");
  // The lines read back into a screen with the fields where they were put.
  Screen s;
  Error e;
  ASSERT_TRUE(read_rows(screens[0], 25, 80, 0, [&](const std::string& n) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == n) return FieldInfo{int32_t(i + 1), fields[i].length};
    return FieldInfo{};
  }, s, e)) << e.message;
  ASSERT_EQ(s.fields.size(), 4u);
  EXPECT_EQ(s.fields[1].column, 13 + 6 + 2 + 13);
  EXPECT_EQ(s.fields[1].use, Use::Display);
  EXPECT_EQ(s.row_text(0).substr(0, 13), "EMP_ID      :");

  // Two lines a screen: the function-key line after each two.
  ASSERT_TRUE(generate_screens(fields, Generated::All, 2, screens, unplaced));
  // The three lines split as two and one: the first screen is full and ends with the key line, the
  // second holds its one line and gets none.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].back(), std::string("\"") + kFunctionKeyLine + "\"");
  EXPECT_EQ(screens[1].size(), 1u);

  // The name with its colon takes 13 cells, and 13 + 70 = 83 cannot fit a line.
  EXPECT_FALSE(generate_screens({{"HUGE", 70}}, Generated::All, 21, screens, unplaced));
  EXPECT_EQ(unplaced, "HUGE");
}

}  // namespace
