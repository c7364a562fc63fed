// The CRTFORM field table built from a screen's fields: one 14-byte entry
// a reference, a row's end marked, the same field met again at once
// counted, shown-only fields marked, and the block grown past its first
// 290 entries with every entry kept.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "field_table.h"
#include "names_fixture.h"
#include "qn/blocks/crtfields.h"
#include "rows.h"

using namespace qn;
using namespace qn::modify::forms;

namespace {

FieldInfo known(const std::string& name) {
  static const std::map<std::string, FieldInfo> fields = {
      {"EMP_ID", {1, 6}}, {"LAST_NAME", {2, 12}}, {"SALARY", {3, 10}}, {"A", {4, 1}}, {"B", {5, 1}}};
  auto it = fields.find(name);
  return it == fields.end() ? FieldInfo{} : it->second;
}

Screen screen_of(const std::vector<std::string>& lines) {
  Screen s;
  Error e;
  EXPECT_TRUE(read_rows(lines, 25, 80, 0, known, s, e)) << e.message << " line " << e.line;
  return s;
}

struct Entry {
  int16_t number, count;
  std::string name;
  uint8_t attribute;
  char use;
};
Entry at(const FieldTable& t, int32_t k) {
  const uint8_t* e = t.entry(k);
  if (e == nullptr) return {0, 0, "", 0, 0};
  return {crtfields::FIELD_NUMBER.get(e), crtfields::REPEAT_COUNT.get(e),
          std::string(reinterpret_cast<const char*>(e + crtfields::NAME), crtfields::NAME_BYTES),
          crtfields::ATTRIBUTE.get(e), char(crtfields::USE.get(e))};
}

using FieldTableTest = test::NamesTest;

TEST_F(FieldTableTest, EachReferenceIsAnEntryAndEachRowEnds) {
  FieldTable t;
  ASSERT_TRUE(t.build(screen_of({"\"ID: <.I.EMP_ID> <D.LAST_NAME>\"", "\"PAY: <SALARY/5><SALARY/5> <T.SALARY>\""})));
  const struct {
    int16_t number, count;
    const char* name;
    uint8_t attribute;
    char use;
  } expected[] = {
      {1, 1, "EMP_ID  ", 0x70, ' '},
      {2, crtfields::DISPLAY_ONLY + 1, "LAST_NAM", 0x07, 'D'},
      {crtfields::LINE_END, 0, "        ", 0, 0},
      // The same field twice at once: one entry, counted twice; the
      // turnaround reference after a blank is an entry of its own.
      {3, 2, "SALARY  ", 0x07, ' '},
      {3, 1, "SALARY  ", 0x07, 'T'},
      {crtfields::LINE_END, 0, "        ", 0, 0},
  };
  ASSERT_EQ(t.count(), int32_t(std::size(expected)));
  for (int32_t k = 1; k <= t.count(); ++k) {
    SCOPED_TRACE(k);
    const Entry e = at(t, k);
    EXPECT_EQ(e.number, expected[k - 1].number);
    EXPECT_EQ(e.count, expected[k - 1].count);
    EXPECT_EQ(e.name, expected[k - 1].name);
    EXPECT_EQ(e.attribute, expected[k - 1].attribute);
    EXPECT_EQ(e.use, expected[k - 1].use);
  }
  EXPECT_EQ(t.entry(t.count() + 1), nullptr);
  t.release();
  EXPECT_EQ(t.count(), 0);
}

TEST_F(FieldTableTest, AFullBlockGivesWayToALargerOneAndKeepsTheEntries) {
  // Four rows of 40 one-cell fields, A and B in turn: 160 entries and 4
  // row ends a screen; two such screens' rows make 328 entries.
  std::string row = "\"";
  for (int i = 0; i < 40; ++i) row += i % 2 == 0 ? "<A/1>" : "<B/1>";
  row += "\"";
  std::vector<std::string> lines(8, row);
  FieldTable t;
  ASSERT_TRUE(t.build(screen_of(lines)));
  ASSERT_EQ(t.count(), 8 * 41);
  for (int32_t k = 1; k <= t.count(); ++k) {
    const Entry e = at(t, k);
    const int32_t in_row = (k - 1) % 41;
    if (in_row == 40) {
      EXPECT_EQ(e.number, crtfields::LINE_END) << k;
    } else {
      EXPECT_EQ(e.number, in_row % 2 == 0 ? 4 : 5) << k;
    }
  }
}

}  // namespace
