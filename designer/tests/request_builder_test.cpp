// The request builder driven by keys in the ring, as a user answers its
// menus, field lists and value entries: what it answers, and the request
// rows of section 1 it leaves behind.
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "qn/blocks/headcm.h"
#include "request_builder.h"
#include "rpaint_canvas.h"
#include "rpaint_commands.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

using Rows = std::vector<std::string>;

// n times Down, then Enter: item n of a pick list, or field n+1 of the
// field list (there are no temporary fields).
std::vector<Key> item(int n) {
  std::vector<Key> keys(size_t(n), kDown);
  keys.push_back(kEnter);
  return keys;
}
std::vector<Key> text(const std::string& s, bool enter = true) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(ch(c));
  if (enter) keys.push_back(kEnter);
  return keys;
}
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct RequestBuilder : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(1);
    headcm::DESIGN_NEW_MASTER.put(0);
    masters({{"LAST_NAME", ""}, {"EMP_ID", "EID"}, {"SALARY", ""}, {"REGION", ""}, {"NOTE", ""}});
    format(3, "I6");
    format(5, "A100");
    levcm::SEGMENT_COUNT.put(1);
    levcm::LEVEL.at(1).put(1);
    levcm::PARENT.at(1).put(0);
    levcm::FIRST_FIELD.at(1).put(1);
    levcm::LAST_FIELD.at(1).put(2);
    rpaint_sections() = RpaintSections{};
    rpaint_sections().sections[kRequestSection].line_count = 40;
  }
  void TearDown() override {
    headcm::DESIGN_MODE.put(0);
    Painted::TearDown();
  }
  static void format(int field, std::string f) {
    f.resize(8, ' ');
    std::memcpy(recdes::field_format(uint32_t(field)).ptr(), f.data(), 8);
  }
  // The builder over the request rows given: its answer, the rows left.
  int run(const std::vector<Key>& keys, Rows& request) {
    type(keys);
    const int r = request_builder(request);
    EXPECT_EQ(key::pending(), 0) << "every key scripted was read";
    return r;
  }
};

const std::vector<Key> kNew = item(2);  // opening menu: a new request
const std::vector<Key> kPrint = item(1), kBy = item(2), kGoOn = item(0), kCancel = item(4);
const std::vector<Key> kSelect = item(1), kFinish = item(0), kNoMore = item(0), kAnother = item(1);

TEST_F(RequestBuilder, ScriptedKeysGiveTheirAnswerAndTheirRequestRows) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int answer;
    Rows rows;  // the request rows afterwards
  } cases[] = {
      {"Esc on the opening menu", {kEsc}, -1, {"OLD REQUEST"}},
      {"the opening menu's item 0", item(0), -1, {"OLD REQUEST"}},
      {"menu 111 item 4 cancels", kNew + kCancel, 0, {"OLD REQUEST"}},
      {"a step taken back and the request cancelled", kNew + kPrint + item(0) + std::vector<Key>{kEsc, kEsc, kEsc} +
                                                          kCancel,
       0, {"OLD REQUEST"}},
      {"print by, an alphanumeric value quoted",
       kNew + kPrint + item(0) + kBy + item(1) + kGoOn + kSelect + item(3) + item(0) + text("EAST") + kNoMore + kFinish,
       1, {"PRINT LAST_NAME", "BY EMP_ID", "IF REGION EQ 'EAST'"}},
      {"a numeric value without quotes",
       kNew + kGoOn + kSelect + item(2) + item(2) + text("100") + kFinish, 1, {"IF SALARY GT 100"}},
      {"a list of values, then a second selection",
       kNew + kGoOn + kSelect + item(3) + item(1) + text("EAST") + kAnother + text("WEST") + kNoMore + kSelect +
           item(2) + item(5) + text("9") + kFinish,
       1, {"IF REGION NE 'EAST' OR 'WEST'", "IF SALARY LE 9"}},
      {"a range asks two values, the second after its prefix",
       kNew + kGoOn + kSelect + item(3) + item(8) + text("A") + text("M") + kFinish, 1, {"IF REGION FROM 'A' TO 'M'"}},
      {"a quote inside a value is doubled",
       kNew + kGoOn + kSelect + item(0) + item(0) + text("O'NEIL") + kNoMore + kFinish, 1,
       {"IF LAST_NAME EQ 'O''NEIL'"}},
      {"a field taken back with Esc is chosen again",
       kNew + kPrint + item(0) + std::vector<Key>{kEsc} + item(1) + kGoOn + kFinish, 1, {"PRINT EMP_ID"}},
      {"Esc at the value takes the relation back, another relation is taken",
       kNew + kGoOn + kSelect + item(2) + item(2) + std::vector<Key>{kEsc} + item(3) + text("5") + kFinish, 1,
       {"IF SALARY GE 5"}},
      {"a number before the field",
       kNew + item(3) + text("10") + item(2) + kGoOn + kFinish, 1, {"BY HIGHEST 10 SALARY"}},
      {"a number left with Esc takes the step back", kNew + item(3) + std::vector<Key>{kEsc} + kPrint + item(1) +
                                                         kGoOn + kFinish,
       1, {"PRINT EMP_ID"}},
      {"an empty request", kNew + kGoOn + kFinish, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto screen_before = rows();
    Rows request{"OLD REQUEST"};
    EXPECT_EQ(run(c.keys, request), c.answer);
    EXPECT_EQ(request, c.rows);
    EXPECT_EQ(rows(), screen_before) << "the builder's windows are down";
  }
}

TEST_F(RequestBuilder, FinishReplacesTheRowsUpToTheFirstEmptyLineAndKeepsTheRest) {
  const std::vector<Key> two = kNew + kPrint + item(0) + kBy + item(1) + kGoOn + kFinish;
  const std::vector<Key> three = kNew + kPrint + item(0) + kPrint + item(2) + kBy + item(1) + kGoOn + kFinish;
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int lines;  // of section 1
    Rows rows;
  } cases[] = {
      {"fewer rows than before", kNew + kPrint + item(0) + kGoOn + kFinish, 40, {"PRINT LAST_NAME", "", "KEEP THIS", "AND THIS"}},
      {"as many rows", two, 40, {"PRINT LAST_NAME", "BY EMP_ID", "", "KEEP THIS", "AND THIS"}},
      {"more rows", three, 40, {"PRINT LAST_NAME", "PRINT SALARY", "BY EMP_ID", "", "KEEP THIS", "AND THIS"}},
      {"more rows than the section holds: the built ones are cut", three, 5,
       {"PRINT LAST_NAME", "PRINT SALARY", "", "KEEP THIS", "AND THIS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rpaint_sections().sections[kRequestSection].line_count = int16_t(c.lines);
    Rows request{"OLD ONE", "OLD TWO", "", "KEEP THIS", "AND THIS"};
    EXPECT_EQ(run(c.keys, request), 1);
    EXPECT_EQ(request, c.rows);
  }
}

TEST_F(RequestBuilder, AValueTooLongForARowIsRefusedAndAskedAgain) {
  // NOTE holds 100 characters; a quoted value of 77 would pass the
  // 79-character row, one of 76 fills it.
  const std::string longest(76, 'x');
  const auto keys = kNew + kGoOn + kSelect + item(4) + item(0) + text(longest + "y") +
                    std::vector<Key>{test_support::kEnd, kBackspace, kEnter} + kNoMore + kFinish;
  Rows request;
  EXPECT_EQ(run(keys, request), 1);
  EXPECT_EQ(request, (Rows{"IF NOTE EQ", "'" + longest + "'"}));
}

TEST_F(RequestBuilder, TheFirstFillPrintsTheFieldsOfTheSegmentsPlaced) {
  // A field of segment 1 on the canvas: its fields 1 and 2 are printed.
  field_append(field(4, 3, 10, 10));
  Rows request;
  EXPECT_EQ(run(item(1) + kFinish, request), 1);
  EXPECT_EQ(request, (Rows{"PRINT LAST_NAME", "PRINT EMP_ID"}));
  // Esc takes the filled rows back one by one, each a step.
  request.clear();
  EXPECT_EQ(run(item(1) + std::vector<Key>{kEsc, kEsc} + kGoOn + kFinish, request), 1);
  EXPECT_EQ(request, (Rows{"PRINT LAST_NAME"}));
}

TEST_F(RequestBuilder, EightSelectionsScrollTheWindowAndTakingThreeBackKeepsFive) {
  // Each selection starts a row of its own; the window shows six, so it
  // scrolls; taking the last three back (four steps each) and finishing
  // keeps the rest.
  std::vector<Key> keys = kNew + kGoOn;
  const std::string v(5, 'v');
  for (int k = 0; k < 8; ++k) keys = keys + kSelect + item(4) + item(2) + text(v);
  keys = keys + std::vector<Key>(12, kEsc) + kFinish;
  Rows request;
  EXPECT_EQ(run(keys, request), 1);
  Rows expected;
  for (int k = 0; k < 5; ++k) {
    expected.push_back("IF NOTE GT '" + v + "'");
  }
  EXPECT_EQ(request, expected);
}

TEST_F(RequestBuilder, NothingInPaintMode) {
  headcm::DESIGN_MODE.put(0);
  Rows request{"OLD REQUEST"};
  EXPECT_EQ(request_builder(request), -1);
  EXPECT_EQ(request, Rows{"OLD REQUEST"});
}

}  // namespace
