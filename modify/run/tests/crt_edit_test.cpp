// CRTFORM fields edited in place on the virtual screen: the cursor moves
// between the input fields with Enter, Tab, Shift-Tab and the arrows, each
// field takes what is typed at its row and column in its attribute, a
// refused value is said on the last row and the field asked again, and the
// function keys end the screen (F8), go back to the screen before (F7) or
// end the input (F3).  The screen is read cell by cell whenever the run
// waits for a key, and the next keys are typed then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/longcm.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::test;

namespace {

using Routine = void();

constexpr int16_t ENTER = 13, TAB = 9, BACKSPACE = 8, SHIFT_TAB = 0x0F00, UP = 0x4800, DOWN = 0x5000,
                  END_KEY = 0x4F00, F3 = 0x3D00, F7 = 0x4100, F8 = 0x4200, ESC = 27;

struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};
std::deque<Step>& steps() {
  static std::deque<Step> s;
  return s;
}
bool run_step() {
  if (steps().empty() || key::pending() != 0 || !steps().front().ready()) return false;
  std::function<void()> f = std::move(steps().front().act);
  steps().pop_front();
  f();
  return true;
}
void when(std::function<bool()> ready, std::function<void()> act) {
  steps().push_back({std::move(ready), std::move(act)});
}

const uint8_t* cells() {
  mod::hmodule h = mod::load("QNSCREEN");
  auto* buffer = reinterpret_cast<uint32_t (*)()>(mod::sym(h, "_SCREEN_BUFFER"));
  return buffer ? mem::at(buffer(), 4000) : nullptr;
}
std::string row(int r) {
  const uint8_t* c = cells();
  std::string s;
  for (int i = 0; i < 80; ++i) s.push_back(char(c[2 * (r * 80 + i)]));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
uint8_t attribute(int r, int column) { return cells()[2 * (r * 80 + column) + 1]; }
std::string screen() {
  std::string s;
  for (int r = 0; r < 25; ++r) s += "|" + row(r) + "|\n";
  return s;
}
bool on_screen(const std::string& text) { return screen().find(text) != std::string::npos; }

void keys(std::initializer_list<int16_t> ks) {
  for (int16_t k : ks) {
    uint8_t rec[key::RECORD_BYTES] = {};
    key::CHAR.set(rec, uint8_t(k & 0xFF));
    key::SCAN.set(rec, uint8_t((uint16_t(k) >> 8) & 0xFF));
    if (k == ENTER) key::SCAN.set(rec, 0x1C);
    if (k == ESC) key::SCAN.set(rec, 0x01);
    if (k == TAB) key::SCAN.set(rec, 0x0F);
    if (k == BACKSPACE) key::SCAN.set(rec, 0x0E);
    KEYBOARD(key::PUT, rec);
  }
}
void text(const std::string& t) {
  std::string s = t;
  KEYBOARD(key::TYPE, s.data());
}

struct CrtEdit : FilesTest {
  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* r = reinterpret_cast<F*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }

  void SetUp() override {
    FilesTest::SetUp();
    bind<void(const uint8_t*)>("QNCORE", "QNCORE")(commons());
    bind<void(const uint8_t*)>("QNSHARE", "QNSHARE")(commons());
    bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
    longcm::LONGEST_NAME.put(12);
    steps().clear();
    win::add_source(run_step);
  }
  void TearDown() override {
    win::remove_source(run_step);
    steps().clear();
    FilesTest::TearDown();
  }

  void describe(const std::string& master) {
    write_bytes(at("EMP.MAS"), master);
    std::string line = "FILE EMP";
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(8);
    currnt::ERROR_FLAG.put(0);
    bind<Routine>("QNFILE", "FILRET")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    funcm::VERB.put(8);
    bind<Routine>("QNUPDATE", "MODCTL")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  }

  std::string out;
  void run(const std::vector<std::string>& procedure) {
    testing::internal::CaptureStdout();
    for (const std::string& l : procedure) text(l + "\r");
    bind<Routine>("QNUPDATE", "MODPAR")();
    const bool parsed = currnt::ERROR_FLAG.get() == 0;
    if (parsed) {
      bind<Routine>("QNSHARE", "MODSET")();
      bind<Routine>("QNUPDATE", "TRANCT")();
    }
    out.clear();
    for (char c : testing::internal::GetCapturedStdout())
      if (c != '\r') out += c;
    ASSERT_TRUE(parsed) << out;
    EXPECT_TRUE(steps().empty()) << "the run ended before every step was taken\n" << screen();
  }
};

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

TEST_F(CrtEdit, FieldsAreEditedInPlaceAndTheKeysMoveBetweenThem) {
  describe(kEmp);
  std::string first, refused, last_row, moved, again;
  uint8_t id_attribute = 0, name_attribute = 0;
  // Transaction 1: the three fields in turn, a refused salary mended.
  // (The procedure's lines are echoed on the screen as they are typed: a
  // form is known by its rows, not by a text the echo also holds.)
  auto form_drawn = [] { return row(0) == "         EMPLOYEE FORM" && row(1).rfind("    ID:", 0) == 0; };
  when(form_drawn,
       [&] {
         first = screen();
         id_attribute = attribute(1, 8);
         name_attribute = attribute(2, 10);
         text("a00001");
         keys({TAB});
         text("smith");
         keys({TAB});
         text("12x");
         keys({ENTER});
       });
  when([] { return on_screen("INVALID NUMBER"); },
       [&] {
         refused = screen();
         last_row = row(24);
         // Tab leaves the refused value as it is: checked again, refused
         // again, the cursor stays; then mended.
         keys({TAB, END_KEY, BACKSPACE, BACKSPACE, BACKSPACE});
         text("1500");
         keys({ENTER});
       });
  // Transaction 2: the second form is blank; Shift-Tab from the first
  // field goes round to the last, Up back to the name, F8 ends the screen.
  when([&] { return form_drawn() && !on_screen("INVALID") && !on_screen("A00001"); },
       [&] {
         keys({SHIFT_TAB});
         text("2500");
         keys({UP});
         text("jones");
         keys({UP});
         text("A00001");
       });
  when([] { return on_screen("ID: A00001") && on_screen("NAME: JONES") && on_screen("SALARY: 2500"); },
       [&] {
         moved = screen();
         keys({F8});
       });
  // Transaction 3: F7 on the only screen shows it again with what was
  // typed; Esc leaves a field as it was; Enter through the fields ends
  // the screen, a transaction counted once.  Transaction 4: F3 ends the
  // input.
  when([&] { return form_drawn() && !on_screen("A00001"); },
       [&] {
         text("zz");
         keys({DOWN});
         text("x");
         keys({ESC, F7});
       });
  when([] { return on_screen("ID: ZZ"); },
       [&] {
         again = screen();
         keys({ENTER, ENTER, ENTER});
       });
  when([&] { return form_drawn() && !on_screen("ZZ"); }, [] { keys({F3}); });
  run({"MODIFY FILE EMP", "CRTFORM", "\"<10><.H.>EMPLOYEE FORM<.W.>\"", "\"<5>ID: <.I.EMP_ID>\"",
       "\"<5>NAME: <LAST_NAME>\"", "\"<5>SALARY: <SALARY>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE",
       "ON MATCH UPDATE LAST_NAME SALARY", "END"});

  EXPECT_NE(first.find("|         EMPLOYEE FORM|"), std::string::npos) << first;
  EXPECT_NE(first.find("|    ID:|"), std::string::npos) << first;
  EXPECT_EQ(id_attribute, 0x70) << "the ID field in inverse";
  EXPECT_EQ(name_attribute, 0x07);
  // The refused value on the last row, the typed values in their fields
  // (in capitals: the form has no LOWER).
  EXPECT_NE(refused.find("|    ID: A00001|\n|    NAME: SMITH|\n|    SALARY: 12X|"), std::string::npos) << refused;
  EXPECT_EQ(last_row, "(QRN210) INVALID NUMBER: 12X") << refused;
  EXPECT_NE(moved.find("|    ID: A00001|\n|    NAME: JONES|\n|    SALARY: 2500|"), std::string::npos) << moved;
  // The name's "x" was taken back with Esc; the ID typed before F7 stays.
  EXPECT_NE(again.find("|    ID: ZZ|\n|    NAME:|"), std::string::npos) << again;
  EXPECT_NE(out.find("TOTAL=     3  ACCEPTED=     3  REJECTED=     0"), std::string::npos) << out;
  EXPECT_NE(out.find("INPUT=     2  UPDATED =     1"), std::string::npos) << out;
}

TEST_F(CrtEdit, F8AndF7PageBetweenTheScreensOfAGeneratedForm) {
  // Twenty-two fields of 30 characters: one a line, 21 lines on the first
  // screen and the last field on the second.
  std::string master = "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n";
  for (int i = 1; i <= 22; ++i) {
    const std::string n = (i < 10 ? "F0" : "F") + std::to_string(i);
    master += "FIELDNAME=" + n + ", ALIAS=A" + n + ", FORMAT=A30,$\n";
  }
  describe(master);
  std::string second, back, forward;
  when([] { return on_screen("F01") && on_screen("F8=NEXT SCREEN"); },
       [&] {
         text("one");
         keys({F8});
       });
  when([] { return on_screen("F22") && !on_screen("F01"); },
       [&] {
         second = screen();
         text("two");
         keys({F7});
       });
  when([] { return on_screen("F01") && on_screen("ONE"); },
       [&] {
         back = screen();
         keys({F8});
       });
  when([] { return on_screen("F22") && on_screen("TWO"); },
       [&] {
         forward = screen();
         keys({ENTER});
       });
  // The next transaction's first screen, blank again: F3 ends the input.
  when([] { return on_screen("F01") && !on_screen("ONE"); }, [&] { keys({F3}); });
  run({"MODIFY FILE EMP", "CRTFORM *", "MATCH F01", "ON NOMATCH INCLUDE", "END"});

  EXPECT_NE(back.find("F01         :ONE"), std::string::npos) << back;
  EXPECT_NE(forward.find("F22         :TWO"), std::string::npos) << forward;
  EXPECT_NE(back.find("F8=NEXT SCREEN    F7=PREVIOUS SCREEN    F3=OUT"), std::string::npos) << back;
  EXPECT_NE(second.find("|F22         :|"), std::string::npos) << second;
  // Two screens, gone back and forth: one transaction.
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     1  REJECTED=     0"), std::string::npos) << out;
  EXPECT_NE(out.find("INPUT=     1"), std::string::npos) << out;
}

TEST_F(CrtEdit, ATurnaroundFieldStartsWithItsValueAndLowerKeepsTheLetters) {
  describe(kEmp);
  std::string shown;
  // Transaction 1 adds the employee; transaction 2 matches it, and the
  // matched form's turnaround name (still blank) is typed; transaction 3
  // shows the name as it was kept, and F3 in that form ends the input.
  when([] { return row(0) == "ID:"; }, [] { text("ab0001\r"); });
  when([] { return row(0) == "ID:"; }, [] { text("ab0001\r"); });
  when([] { return row(0) == "NAME:"; }, [] { text("Smith\r"); });
  when([] { return row(0) == "ID:"; }, [] { text("ab0001\r"); });
  when([] { return row(0) == "NAME: Smith"; },
       [&] {
         shown = screen();
         keys({F3});
       });
  run({"MODIFY FILE EMP", "CRTFORM LOWER", "\"ID: <EMP_ID>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE",
       "ON MATCH CRTFORM LOWER", "\"NAME: <T.LAST_NAME>\"", "ON MATCH UPDATE LAST_NAME", "END"});
  EXPECT_NE(shown.find("|NAME: Smith|"), std::string::npos) << shown;
  EXPECT_NE(out.find("INPUT=     1  UPDATED =     1"), std::string::npos) << out;
}

// F3 ends a read and leaves the reader's pending key: the next read
// begins with the resume word cleared, and only that one.
TEST_F(CrtEdit, AReadEndedByAFunctionKeyClearsTheResumeWordOfTheNextRead) {
  describe(kEmp);
  when([] { return row(0) == "ID:"; }, [] { keys({F3}); });
  run({"MODIFY FILE EMP", "CRTFORM", "\"ID: <EMP_ID>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"});
  EXPECT_NE(out.find("TOTAL=     0  ACCEPTED=     0"), std::string::npos) << out;
  // The screens were laid out before the run: the store's build area is
  // cleared, and the form was still drawn and read from the layout.
  const uint8_t* store = block_ptr(Blk::HEADCM, 0, 6080);
  EXPECT_TRUE(std::all_of(store, store + 6080, [](uint8_t b) { return b == 0; }));
  using CrtreadFn = void(int32_t*, uint8_t*, uint8_t*, int32_t*, uint8_t*, int32_t*, const int32_t*, const int32_t*,
                         const int32_t*, int32_t*, int32_t*, int32_t*, const int32_t*, int32_t*, int32_t*, int32_t*);
  auto* crtread = bind<CrtreadFn>("QNUPDATE", "CRTREAD");
  // No current screen: nothing is read either time.
  crtstr::CURRENT_FORM.put(0);
  uint8_t present[384] = {}, segments[8] = {};
  int32_t resumes[2] = {};
  for (int32_t& resume : resumes) {
    int32_t data = 1, length = 0, cursor = 0, p1 = 0, p2 = 0, p3 = 0, kept[3] = {}, deferred = 0;
    const int32_t start = 1, element = 1, end = 2, segment = -1;
    resume = 7;
    crtread(&data, present, segments, &length, nullptr, &cursor, &start, &element, &end, &p1, &p2, &p3, &segment, kept,
            &resume, &deferred);
  }
  EXPECT_EQ(resumes[0], 0);
  EXPECT_EQ(resumes[1], 7);
}

// A form read again after a VALIDATE refused its transaction (the
// redisplay value in the cursor word) says the refusal's message on its
// last row while the first field is typed; read otherwise, the row is
// the form's own.
TEST_F(CrtEdit, AFormReadAgainAfterARefusedTransactionSaysWhyOnItsLastRow) {
  describe(kEmp);
  when([] { return row(0) == "ID:"; }, [] { keys({F3}); });
  run({"MODIFY FILE EMP", "CRTFORM", "\"ID: <EMP_ID>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"});
  using CrtreadFn = void(int32_t*, uint8_t*, uint8_t*, int32_t*, uint8_t*, int32_t*, const int32_t*, const int32_t*,
                         const int32_t*, int32_t*, int32_t*, int32_t*, const int32_t*, int32_t*, int32_t*, int32_t*);
  auto* crtread = bind<CrtreadFn>("QNUPDATE", "CRTREAD");
  const struct {
    int32_t cursor;
    const char* last_row;
  } cases[] = {{-999, "(QRN421) TRANSACTION REJECTED, INVALID VALUE: SALOK"}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor);
    crtstr::CURRENT_FORM.put(1);
    const std::string insert = "SALOK";
    std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
    std::memcpy(currnt::MESSAGE_INSERT.ptr(), insert.data(), insert.size());
    currnt::INSERT_LENGTH.put(int32_t(insert.size()));
    currnt::MESSAGE_NUMBER.put(421);
    std::string last;
    when([] { return row(0) == "ID:"; },
         [&] {
           last = row(24);
           text("a00001");
           keys({ENTER});
         });
    uint8_t present[384] = {}, segments[8] = {}, line[400];
    int32_t data = 1, length = int32_t(sizeof line), cursor = c.cursor, p1 = 0, p2 = 0, p3 = 0, kept[3] = {};
    int32_t resume = 0, deferred = 0;
    const int32_t start = 1, element = 1, end = 2, segment = -1;
    crtread(&data, present, segments, &length, line, &cursor, &start, &element, &end, &p1, &p2, &p3, &segment, kept,
            &resume, &deferred);
    EXPECT_TRUE(steps().empty()) << screen();
    EXPECT_EQ(last, c.last_row) << screen();
    EXPECT_EQ(data, 1);
    EXPECT_EQ(cursor, 1) << "typing began at the first field";
    EXPECT_EQ(present[0] & 0x80, 0x80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), size_t(std::min(length, 6))), "A00001");
  }
}

}  // namespace
