// The field-list text of a CRTFORM screen built from its field table:
// the exact characters for each field (name, width and column edited
// with the FORMAT descriptors), the column between the fields of a row,
// the rows below marked, the fields shown only left out, the record type
// first, and a long row handed on in lines of at most 80 characters.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "field_list.h"
#include "field_table.h"
#include "names_fixture.h"
#include "rows.h"

using namespace qn;
using namespace qn::modify::forms;

namespace {

const std::map<std::string, FieldInfo>& known_fields() {
  static const std::map<std::string, FieldInfo> fields = {
      {"EMP_ID", {1, 6}}, {"LAST_NAME", {2, 12}}, {"SALARY", {3, 10}}, {"A", {4, 1}}, {"DEPARTMENT_NAME", {5, 20}}};
  return fields;
}

FieldInfo known(const std::string& name) {
  auto it = known_fields().find(name);
  return it == known_fields().end() ? FieldInfo{} : it->second;
}

std::string field_name_of(int32_t n) {
  for (const auto& [name, info] : known_fields())
    if (info.number == n) return name;
  return "?";
}

using FieldListTest = test::NamesTest;

TEST_F(FieldListTest, EachInputFieldIsWrittenWithItsWidthAndColumn) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    int first_row;
    bool record_types;
    std::vector<std::string> text;
  } cases[] = {
      {"three fields on two rows",
       {"\"ID: <EMP_ID> NAME: <LAST_NAME>\"", "\"  PAY: <SALARY>\""},
       0,
       false,
       {"EMP_ID 006(005) X1 LAST_NAME 012(018)", "/ SALARY 010(008)"}},
      {"rows below the top, a row skipped and a field shown only",
       {"\"<D.EMP_ID>  <T.LAST_NAME/4>\"", "\"</2<30><SALARY>\""},
       2,
       false,
       {"/ / LAST_NAME 004(009)", "/ / / SALARY 010(030)"}},
      {"the record type first", {"\"<A>\""}, 0, true, {"RECTYPE A 001(001)"}},
      {"a row of long names handed on before 80 characters",
       {"\"<DEPARTMENT_NAME/2><DEPARTMENT_NAME/2> <DEPARTMENT_NAME/2> <DEPARTMENT_NAME/2> <DEPARTMENT_NAME/2>\""},
       0,
       false,
       {"DEPARTMENT_NAME 002(001) X1 DEPARTMENT_NAME 002(003) X1 DEPARTMENT_NAME 002(006)",
        "X1 DEPARTMENT_NAME 002(009) X1 DEPARTMENT_NAME 002(012)"}},
      {"a screen without fields", {"\"ONLY TEXT\""}, 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    Error e;
    ASSERT_TRUE(read_rows(c.rows, 25, 80, c.first_row, known, s, e)) << e.message;
    FieldTable t;
    ASSERT_TRUE(t.build(s));
    const std::vector<std::string> text = field_list_text(s, t, field_name_of, c.record_types);
    EXPECT_EQ(text, c.text);
    for (const std::string& l : text) EXPECT_LE(l.size(), kFieldListLine) << l;
  }
}

TEST_F(FieldListTest, AWidthAndColumnWordIsReadBackOrRefused) {
  const struct {
    const char* word;
    bool ok;
    int width, column;
  } cases[] = {{"006(005)", true, 6, 5},  {"012(080)", true, 12, 80}, {"6(5)", true, 6, 5},   {"006", false, 0, 0},
               {"(005)", false, 0, 0},    {"006(005", false, 0, 0},   {"0A6(005)", false, 0, 0}, {"000(005)", false, 0, 0},
               {"006(000)", false, 0, 0}, {"1234(005)", false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    int width = 0, column = 0;
    EXPECT_EQ(read_width_column(c.word, width, column), c.ok);
    if (c.ok) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(column, c.column);
    }
  }
}

}  // namespace
