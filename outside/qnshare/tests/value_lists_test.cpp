// The value lists of the editors through QNSHARE's exports over a
// described file: ACCMEN offers a field's ACCEPT values under the field
// and moves through them by the keys typed, ACCVAL checks a value against
// the list (ranges, numbers, texts) and shows the values when it refuses
// one, ACLEAR gives the screen under a list left up back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/dosname.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/virtual_screen.h"
#include "temp_dir.h"

extern "C" void QNCORE(const uint8_t* table);

using namespace qn;

namespace {

using ListFn = void(uint8_t*, int32_t*, int32_t*);

// CODE has thirty values (more than a list shows at once), GRADE a range
// and two numbers, LEVEL a range only, NOTE no list.
const char* const kMaster =
    "FILENAME=ACC, SUFFIX=QRN,$\n"
    "SEGNAME=S1, SEGTYPE=S1,$\n"
    "FIELDNAME=CODE, ALIAS=CD, FORMAT=A3,\n"
    " ACCEPT=C01 OR C02 OR C03 OR C04 OR C05 OR C06 OR C07 OR C08,$\n"
    "C09 OR C10 OR C11 OR C12 OR C13 OR C14 OR C15 OR C16 OR C17,$\n"
    "C18 OR C19 OR C20 OR C21 OR C22 OR C23 OR C24 OR C25 OR C26,$\n"
    "C27 OR C28 OR C29 OR C30,$\n"
    "FIELDNAME=GRADE, ALIAS=GR, FORMAT=I3, ACCEPT=1 TO 5 OR 9 OR 12,$\n"
    "FIELDNAME=LEVEL, ALIAS=LV, FORMAT=I2, ACCEPT=1 TO 9,$\n"
    "FIELDNAME=NOTE, ALIAS=NT, FORMAT=A8,$\n";

constexpr int16_t kUp = 0x4800, kDown = 0x5000, kPgUp = 0x4900, kPgDn = 0x5100, kHome = 0x4700, kEnd = 0x4F00,
                  kRight = 0x4D00, kEnter = 0x1C0D, kEsc = 0x011B, kTab = 0x0F09;

struct ValueLists : ::testing::Test {
  qn::test::TempDir dir{"quarn-vlist-", QUARN_TEST_WINDIR};
  qn::test::Host host;
  std::string was;
  ListFn* accmen = nullptr;
  ListFn* accval = nullptr;
  void (*aclear)() = nullptr;
  uint32_t (*screen_buffer)() = nullptr;

  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, module));
    if (refresh) refresh(qn::commons());
    return reinterpret_cast<F*>(mod::sym(h, entry));
  }

  void SetUp() override {
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    std::ofstream(dir.path() + "/ACC.MAS") << kMaster;
    ASSERT_EQ(host.docomminit(1), 0);
    QNCORE(qn::commons());
    ASSERT_EQ(dos::change_dir(dos::to_dos(dir.path())), 0);
    auto* filret = bind<void()>("QNFILE", "FILRET");
    accmen = bind<ListFn>("QNSHARE", "ACCMEN");
    accval = bind<ListFn>("QNSHARE", "ACCVAL");
    aclear = bind<void()>("QNSHARE", "ACLEAR");
    screen_buffer = bind<uint32_t()>("QNSCREEN", "_SCREEN_BUFFER");
    ASSERT_TRUE(filret && accmen && accval && aclear && screen_buffer);
    std::string line = "FILE ACC";
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION_32.put(0);
    currnt::CHARS_LEFT_32.put(8);
    currnt::ERROR_FLAG.put(0);
    funcm::VERB.put(8);
    envir::FIELD_CAPACITY.put(3072);
    penvir::LONGEST_RECORD.put(0x6800);
    filret();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  }

  void TearDown() override {
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
  }

  static int field(const std::string& name) {
    std::string padded = name;
    padded.resize(12, ' ');
    for (int n = recdes::FIELD_COUNT.get(); n >= 1; --n)
      if (std::memcmp(recdes::field_name(uint32_t(n)).ptr(), padded.data(), 12) == 0) return n;
    return 0;
  }

  void type(const std::vector<int16_t>& keys) {
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (int16_t k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = uint8_t(k & 0xFF);
      rec[1] = uint8_t(uint16_t(k) >> 8);
      keyboard(key::PUT, rec);
    }
  }

  std::vector<std::string> rows() { return screen::dump_rows(screen_buffer()); }
  bool shown(const std::string& t) {
    for (const std::string& r : rows())
      if (r.find(t) != std::string::npos) return true;
    return false;
  }

  struct Answer {
    int32_t result, key;
    std::string value;
  };
  // The field's list under row 5 column 10, `value` in it over `width`.
  Answer call(ListFn* f, const std::string& name, std::string value, int width) {
    int32_t info[8] = {field(name), width, 5, 10, -7, 0, 0, 0};
    value.resize(size_t(width), ' ');
    int32_t result = 99;
    f(reinterpret_cast<uint8_t*>(value.data()), info, &result);
    return Answer{result, info[4], value};
  }
};

TEST_F(ValueLists, TheKeysMoveThroughTheListAndEnterTakesTheValue) {
  ASSERT_NE(field("CODE"), 0);
  struct Case {
    const char* name;
    std::string value;
    std::vector<int16_t> keys;
    int32_t result;
    std::string chosen;
  } cases[] = {
      // The list starts on the value the field holds.
      {"CODE", "C03", {kEnter}, 3, "C03"},
      {"CODE", "", {kDown, kDown, kEnter}, 3, "C03"},
      {"CODE", "C05", {kUp, kEnter}, 4, "C04"},
      // A page is as many values as the list shows (21 of the 30).
      {"CODE", "", {kPgDn, kEnter}, 22, "C22"},
      {"CODE", "", {kEnd, kEnter}, 30, "C30"},
      {"CODE", "", {kEnd, kPgUp, kEnter}, 9, "C09"},
      {"CODE", "C10", {kHome, kEnter}, 1, "C01"},
      // Past the ends the cursor stays.
      {"CODE", "", {kUp, kUp, kEnter}, 1, "C01"},
      {"CODE", "C30", {kDown, kEnter}, 30, "C30"},
      // A range is shown but not chosen: the list starts on 9, Up stays.
      {"GRADE", "", {kEnter}, 2, "9  "},
      {"GRADE", "", {kUp, kEnter}, 2, "9  "},
      {"GRADE", "", {kDown, kEnter}, 3, "12 "},
      {"GRADE", "12", {kHome, kEnter}, 2, "9  "},
  };
  for (const Case& c : cases) {
    type(c.keys);
    const Answer a = call(accmen, c.name, c.value, 3);
    EXPECT_EQ(a.result, c.result) << c.name << " " << c.value << " " << c.keys.size();
    EXPECT_EQ(a.value, c.chosen) << c.name << " " << c.value;
    EXPECT_EQ(a.key, 0);
    // The list is gone again.
    EXPECT_FALSE(shown("| " + std::string(c.name))) << c.name;
  }
}

TEST_F(ValueLists, EscTabRightAndOtherKeysEndTheListWithoutAChoice) {
  // Esc: -1 and the list stays up until ACLEAR.
  type({kDown, kEsc});
  Answer a = call(accmen, "CODE", "C01", 3);
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.value, "C01");
  EXPECT_TRUE(shown("| CODE"));
  EXPECT_TRUE(shown("| C01"));
  EXPECT_TRUE(shown("| C21"));
  EXPECT_FALSE(shown("| C22"));
  aclear();
  EXPECT_FALSE(shown("| CODE"));
  // Tab and Right: go on unchanged; any other key is handed back.
  for (int16_t k : {kTab, kRight}) {
    type({kDown, k});
    a = call(accmen, "CODE", "C02", 3);
    EXPECT_EQ(a.result, -2);
    EXPECT_EQ(a.value, "C02");
    EXPECT_FALSE(shown("| CODE"));
  }
  type({int16_t('x')});
  a = call(accmen, "CODE", "C02", 3);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.key, 'x');
  EXPECT_EQ(a.value, "C02");
  EXPECT_FALSE(shown("| CODE"));
  // No list (no ACCEPT, ranges only, no such field): nothing shown and
  // no key read.
  type({kEnter});
  for (const char* name : {"NOTE", "LEVEL", "NOSUCH"}) {
    a = call(accmen, name, "", 3);
    EXPECT_EQ(a.result, 0) << name;
    EXPECT_EQ(a.key, 0) << name;
  }
  EXPECT_FALSE(shown("| "));
  a = call(accmen, "CODE", "", 3);  // the Enter typed above is still there
  EXPECT_EQ(a.result, 1);
}

TEST_F(ValueLists, AValueOutsideTheListIsRefusedAndTheValuesShown) {
  struct Case {
    const char* name;
    std::string value;
    int32_t result;
  } cases[] = {
      {"CODE", "C05", 1},  {"CODE", "C31", -1}, {"CODE", "c05", -1}, {"CODE", "", -1},
      {"GRADE", "  3", 1}, {"GRADE", "1", 1},   {"GRADE", "5", 1},   {"GRADE", "9", 1},
      {"GRADE", "12", 1},  {"GRADE", "1,2", 1}, {"GRADE", "0", -1},  {"GRADE", "6", -1},
      {"GRADE", "13", -1}, {"GRADE", "x", -1},  {"LEVEL", "9", 1},   {"LEVEL", "10", -1},
      {"NOTE", "any", 1},  {"NOSUCH", "any", 1},
  };
  for (const Case& c : cases) {
    // A refusal shows the values until a key is pressed.
    if (c.result == -1) type({int16_t(' ')});
    const Answer a = call(accval, c.name, c.value, 3);
    EXPECT_EQ(a.result, c.result) << c.name << " '" << c.value << "'";
    if (c.result == -1) {
      EXPECT_TRUE(shown("| " + std::string(c.name))) << c.name << " " << c.value;
      aclear();
    }
    EXPECT_FALSE(shown("| " + std::string(c.name))) << c.name << " " << c.value;
  }
  // The ranges are shown as they are written.
  type({int16_t(' ')});
  ASSERT_EQ(call(accval, "GRADE", "7", 3).result, -1);
  EXPECT_TRUE(shown("| 1 TO 5"));
  EXPECT_TRUE(shown("| 12"));
  aclear();
}

}  // namespace
