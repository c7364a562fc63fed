// The request builder driven by keys in the ring, as a user answers its
// menus, field lists and value entries: what it answers, and the request
// rows of section 1 it leaves behind.
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "qn/blocks/headcm.h"
#include "request_builder.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

constexpr int kFirst = 150, kLines = 40;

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
  }
  void TearDown() override {
    headcm::DESIGN_MODE.put(0);
    Painted::TearDown();
  }
  static void format(int field, std::string f) {
    f.resize(8, ' ');
    std::memcpy(recdes::field_format(uint32_t(field)).ptr(), f.data(), 8);
  }
  std::vector<std::string> section() {
    std::vector<std::string> lines;
    for (int k = kFirst; k < kFirst + kLines; ++k) lines.push_back(line_text(k));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  int run(const std::vector<Key>& keys, RequestSection* s = nullptr) {
    RequestSection local{kFirst, kLines, 0};
    type(keys);
    const int r = request_build(s ? *s : local);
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
    std::vector<std::string> rows;  // section 1 afterwards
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
    for (int k = kFirst; k < kFirst + kLines; ++k) line_release(k);
    store_text(kFirst, "OLD REQUEST");
    const auto screen_before = rows();
    RequestSection s{kFirst, kLines, 7};
    EXPECT_EQ(run(c.keys, &s), c.answer);
    EXPECT_EQ(section(), c.rows);
    EXPECT_EQ(s.request_rows, c.answer == 1 ? int(c.rows.size()) : 7);
    EXPECT_EQ(rows(), screen_before) << "the builder's windows are down";
  }
}

TEST_F(RequestBuilder, FinishReplacesTheRowsUpToTheFirstEmptyLineAndKeepsTheRest) {
  const std::vector<Key> two = kNew + kPrint + item(0) + kBy + item(1) + kGoOn + kFinish;
  const std::vector<Key> three = kNew + kPrint + item(0) + kPrint + item(2) + kBy + item(1) + kGoOn + kFinish;
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<std::string> rows;
  } cases[] = {
      {"fewer rows than before", kNew + kPrint + item(0) + kGoOn + kFinish, {"PRINT LAST_NAME", "", "KEEP THIS", "AND THIS"}},
      {"as many rows", two, {"PRINT LAST_NAME", "BY EMP_ID", "", "KEEP THIS", "AND THIS"}},
      {"more rows", three, {"PRINT LAST_NAME", "PRINT SALARY", "BY EMP_ID", "", "KEEP THIS", "AND THIS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = kFirst; k < kFirst + kLines; ++k) line_release(k);
    store_text(kFirst, "OLD ONE");
    store_text(kFirst + 1, "OLD TWO");
    store_text(kFirst + 3, "KEEP THIS");
    store_text(kFirst + 4, "AND THIS");
    store_text(kFirst + kLines, "SECTION AFTER");
    EXPECT_EQ(run(c.keys), 1);
    EXPECT_EQ(section(), c.rows);
    EXPECT_EQ(line_text(kFirst + kLines), "SECTION AFTER");
  }
}

TEST_F(RequestBuilder, AValueTooLongForARowIsRefusedAndAskedAgain) {
  // NOTE holds 100 characters; a quoted value of 77 would pass the
  // 79-character row, one of 76 fills it.
  const std::string longest(76, 'x');
  const auto keys = kNew + kGoOn + kSelect + item(4) + item(0) + text(longest + "y") +
                    std::vector<Key>{test_support::kEnd, kBackspace, kEnter} + kNoMore + kFinish;
  EXPECT_EQ(run(keys), 1);
  EXPECT_EQ(section(), (std::vector<std::string>{"IF NOTE EQ", "'" + longest + "'"}));
}

TEST_F(RequestBuilder, TheFirstFillPrintsTheFieldsOfTheSegmentsPlaced) {
  // A field of segment 1 on the canvas: its fields 1 and 2 are printed.
  field_append(field(4, 3, 10, 10));
  EXPECT_EQ(run(item(1) + kFinish), 1);
  EXPECT_EQ(section(), (std::vector<std::string>{"PRINT LAST_NAME", "PRINT EMP_ID"}));
  // Esc takes the filled rows back one by one, each a step.
  for (int k = kFirst; k < kFirst + kLines; ++k) line_release(k);
  EXPECT_EQ(run(item(1) + std::vector<Key>{kEsc, kEsc} + kGoOn + kFinish), 1);
  EXPECT_EQ(section(), (std::vector<std::string>{"PRINT LAST_NAME"}));
}

TEST_F(RequestBuilder, EightSelectionsScrollTheWindowAndTakingThreeBackKeepsFive) {
  // Each selection starts a row of its own; the window shows six, so it
  // scrolls; taking the last three back (four steps each) and finishing
  // keeps the rest.
  std::vector<Key> keys = kNew + kGoOn;
  const std::string v(5, 'v');
  for (int k = 0; k < 8; ++k) keys = keys + kSelect + item(4) + item(2) + text(v);
  keys = keys + std::vector<Key>(12, kEsc) + kFinish;
  EXPECT_EQ(run(keys), 1);
  std::vector<std::string> expected;
  for (int k = 0; k < 5; ++k) {
    expected.push_back("IF NOTE GT '" + v + "'");
  }
  EXPECT_EQ(section(), expected);
}

TEST_F(RequestBuilder, NothingInPaintMode) {
  headcm::DESIGN_MODE.put(0);
  store_text(kFirst, "OLD REQUEST");
  RequestSection s{kFirst, kLines, 0};
  EXPECT_EQ(request_build(s), -1);
  EXPECT_EQ(section(), std::vector<std::string>{"OLD REQUEST"});
}

}  // namespace
