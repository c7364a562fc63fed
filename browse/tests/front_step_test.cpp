// The BROWSE front end through its export, as SCAN drives it: the frame
// and the automatic form on the virtual screen, record lines taken into
// the form, function keys turned into subcommand lines, count reports and
// the end of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/bytes.h"
#include "qn/dosname.h"
#include "qn/keyboard.h"
#include "qn/virtual_screen.h"
#include "temp_dir.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace qn;

struct Key {
  uint8_t ch, scan;
};

struct Front : ::testing::Test {
  test::Host host;
  mod::hmodule core = 0, browse = 0, screen = 0, keyin = 0;

  template <typename F>
  F* fn(mod::hmodule m, const char* name) {
    void* p = mod::sym(m, name);
    if (p == nullptr) ADD_FAILURE() << "no export " << name;
    return reinterpret_cast<F*>(p);
  }

  // The settings file lies in the engine's work directory, here the
  // current directory: each test has its own.
  qn::test::TempDir dir{"quarn-browse-", QUARN_TEST_WINDIR};
  std::string was;

  void TearDown() override {
    if (!was.empty()) {
      EXPECT_EQ(chdir(was.c_str()), 0);
      dos::change_dir(dos::to_dos(was));
    }
  }

  std::string settings_file() {
    std::ifstream in(dir.path() + "/QNBRWORK.CFG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    was = cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(dos::change_dir(dos::to_dos(dir.path())), 0);
    static const int16_t started = host.docomminit(1);
    ASSERT_EQ(started, 0);
    host.refresh();
    core = mod::load("QNCORE");
    browse = mod::load("QNRECBRW");
    screen = mod::load("QNSCREEN");
    keyin = mod::load("QNKEYIN");
    ASSERT_NE(browse, 0);
    fn<void(const uint8_t*)>(core, "QNCORE")(commons());
    fn<void(const uint8_t*)>(browse, "QNRECBRW")(commons());
  }

  void type(const std::vector<Key>& keys) {
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (Key k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = k.ch;
      rec[1] = k.scan;
      keyboard(key::PUT, rec);
    }
  }

  struct Out {
    int16_t length, stop;
    std::string line;
  };
  Out step(int16_t event, std::string text = {}, int16_t length = -1, void* stop_area = nullptr) {
    char line[256];
    std::memset(line, ' ', sizeof line);
    std::memcpy(line, text.data(), text.size());
    int16_t l = length >= 0 ? length : int16_t(text.size()), mode = 1, stop = -1;
    fn<void(int16_t*, uint8_t*, int16_t*, const int16_t*, int16_t*)>(browse, "BRWSTEP")(
        &l, reinterpret_cast<uint8_t*>(line), &mode, &event,
        stop_area ? static_cast<int16_t*>(stop_area) : &stop);
    return Out{l, stop, std::string(line, size_t(l > 0 ? l : 0))};
  }

  std::vector<std::string> rows() { return screen::dump_rows(fn<uint32_t()>(screen, "_SCREEN_BUFFER")()); }
};

constexpr Key kF3{0, 0x3D}, kF7{0, 0x41}, kF8{0, 0x42}, kF9{0, 0x43}, kEsc{27, 0x01}, kEnter{13, 0x1C};

TEST_F(Front, TheFormTheRecordTheKeysAndTheEnd) {
  funcm::VERB_16.put(88);
  Out o = step(1, "C:\\DATA\\EMP.FOC", 64);
  EXPECT_EQ(o.stop, 0);
  std::vector<std::string> r = rows();
  EXPECT_EQ(r[0].substr(1, 6), "BROWSE");
  EXPECT_NE(r[0].find("Record browser"), std::string::npos);
  EXPECT_NE(r[0].find("File: EMP"), std::string::npos);

  // Three fields: a key, a name and a numeric one, as SCAN lays them out.
  const std::string layout = std::string("\2") + "EMP_ID" + "\1" + "LAST_NAME      " + "\3" + "SALARY      ";
  std::string widths(8, '\0');
  widths[0] = 6;
  widths[1] = 15;
  widths[2] = 12;
  step(2, layout, int16_t(layout.size()), widths.data());
  r = rows();
  EXPECT_EQ(r[3], " *EMP_ID      :");
  EXPECT_EQ(r[4], "  LAST_NAME   :" + std::string(26, ' ') + " SALARY      :");

  const std::string record = std::string(" ") + "A100  " + " " + "SMITH          " + " " + "    1,500.00";
  step(3, record);
  r = rows();
  EXPECT_EQ(r[3], " *EMP_ID      : A100");
  EXPECT_EQ(r[4], "  LAST_NAME   : SMITH" + std::string(20, ' ') + " SALARY      :     1,500.00");
  EXPECT_NE(r[24].find("F8 Next"), std::string::npos);

  // Function keys give their subcommand lines.
  struct {
    Key key;
    const char* line;
  } keys[] = {{kF8, "NEXT "}, {kF7, "TOP "}, {kF9, "JUMP "}};
  for (const auto& k : keys) {
    type({k.key});
    o = step(5);
    EXPECT_EQ(o.line, k.line);
    EXPECT_EQ(o.stop, 0);
  }

  // The end of file blanks the values and says so until a key.
  type({kEnter});
  step(3, " EOF:");
  r = rows();
  EXPECT_EQ(r[3], " *EMP_ID      :");

  // Counts reported by SCAN come in one box at the next line request,
  // then the key loop goes on: F3 leaves BROWSE.
  step(25, "", 3);
  step(26, "", 1);
  type({kEnter, kF3});
  o = step(5);
  EXPECT_EQ(o.stop, 2);
  EXPECT_EQ(o.length, 0);

  step(10);
  EXPECT_EQ(funcm::VERB_16.get(), 88);
  EXPECT_EQ(rows()[3], "");
}

TEST_F(Front, EnteredFromAnotherFunctionItLeavesWithShowAndGivesTheFunctionBack) {
  funcm::VERB_16.put(10);
  step(1, "", 0);
  EXPECT_EQ(funcm::VERB_16.get(), 88);
  // The bar opens at once; Esc closes it, Esc again leaves.
  type({kEsc, kEsc});
  Out o = step(5);
  EXPECT_EQ(o.line, "SHOW");
  EXPECT_EQ(o.stop, 0);
  step(10);
  EXPECT_EQ(funcm::VERB_16.get(), 10);
}

constexpr Key kF10{0, 0x44}, kRight{0, 0x4D}, kLeft{0, 0x4B}, kDown{0, 0x50}, kUp{0, 0x48};

TEST_F(Front, TheMenuBarChoosesAnActionAndASettingChangedThereIsKeptForTheNextRun) {
  funcm::VERB_16.put(88);
  step(1, "EMP", 3);
  // The bar opens at once on the search menu; Enter chooses its first
  // item.
  type({kEnter});
  EXPECT_EQ(step(5).line, "NEXT ");
  // Esc closes the bar and the screen is as it was.
  const std::vector<std::string> before = rows();
  type({kF10, kEsc, kF3});
  EXPECT_EQ(step(5).stop, 2);
  EXPECT_EQ(rows(), before);
  // Options: the sixth enabled item after "Default relation" is "Keep
  // values" ("Value lists", "Change keys", "Edit on display", "Keep
  // case" and "Show markers" lie between).
  type({kF10, kRight, kRight, kDown, kDown, kDown, kDown, kDown, kDown, kEnter});
  type({kEsc, kF3});
  Out o = step(5);
  EXPECT_EQ(o.stop, 2);
  step(10);
  EXPECT_NE(settings_file().find("KEEP_VALUES = 0"), std::string::npos) << settings_file();
  EXPECT_NE(settings_file().find("CONFIRM_CHANGES = 1"), std::string::npos);

  // The next run starts with it: the check mark stays off.
  step(1, "EMP", 3);
  type({kRight, kRight});
  type({kEsc, kF3});
  step(5);
  step(10);
  EXPECT_NE(settings_file().find("KEEP_VALUES = 0"), std::string::npos);

  // Bookmarks, once a record is current: the search menu's last item sets
  // one, the one before goes to one of those set.
  levcm::SEGMENT_COUNT.put(1);
  step(1, "EMP", 3);
  const std::string layout = std::string("\2") + "EMP_ID";
  std::string widths(4, '\0');
  widths[0] = 6;
  step(2, layout, int16_t(layout.size()), widths.data());
  step(3, " A100  ");
  // The bar opens at once on the search menu.
  type({kUp, kEnter, kEnter});
  o = step(5);
  EXPECT_EQ(o.line, "SETBOOK  1");
  const int segments = 1;
  st<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * 5), 2), 1);
  type({kF10, kUp, kEnter, kEnter});
  o = step(5);
  EXPECT_EQ(o.line, "GOBOOK   5");
  EXPECT_EQ(o.length, 10);
  st<int16_t>(block_ptr(Blk::SMCM, uint32_t(14 * segments * 5), 2), 0);
  type({kF3});
  step(5);
  step(10);
}

TEST_F(Front, SettingsAreReadAtTheStartAndWrittenAtTheEndThroughANewFile) {
  funcm::VERB_16.put(88);
  // A file in lower case with only some names, and a line of junk.
  {
    std::ofstream out(dir.path() + "/QNBRWORK.CFG", std::ios::binary);
    out << "keep_values = 0\r\n\x01\xff\xfe junk\r\nCONFIRM_CHANGES=0\r\n";
  }
  step(1, "EMP", 3);
  step(10);
  EXPECT_EQ(settings_file(),
            "CONFIRM_CHANGES = 0\r\nEDIT_ON_DISPLAY = 1\r\nALLOW_KEY_CHANGE = 0\r\nDEFAULT_RELATION = 0\r\n"
            "SHOW_MARKERS = 1\r\nSAVE_SETTINGS = 1\r\nKEEP_CASE = 0\r\nKEEP_VALUES = 0\r\nKEY_LINE = 1\r\n");
  // With saving switched off the file stays as it is.
  {
    std::ofstream out(dir.path() + "/QNBRWORK.CFG", std::ios::binary);
    out << "SAVE_SETTINGS = 0\r\n";
  }
  step(1, "EMP", 3);
  step(10);
  EXPECT_EQ(settings_file(), "SAVE_SETTINGS = 0\r\n");
}

}  // namespace

TEST_F(Front, TheRecordEditorSendsEachChangedFieldAsAReplaceLine) {
  // Editing on display: the record shown is edited at once.  The key is
  // not editable, so typing starts in the name; Tab goes on to the
  // salary; Enter sends the changes, one REPLACE line per request, the
  // apostrophe doubled and the value over the field's whole width.
  {
    std::ofstream out(dir.path() + "/QNBRWORK.CFG", std::ios::binary);
    out << "EDIT_ON_DISPLAY=1\r\nKEEP_CASE=0\r\nSAVE_SETTINGS=0\r\n";
  }
  funcm::VERB_16.put(88);
  step(1, "EMP", 3);
  const std::string layout = std::string("\2") + "EMP_ID" + "\1" + "LAST_NAME      " + "\3" + "SALARY      ";
  std::string widths(8, '\0');
  widths[0] = 6;
  widths[1] = 15;
  widths[2] = 12;
  step(2, layout, int16_t(layout.size()), widths.data());
  step(3, std::string(" ") + "A100  " + " " + "SMITH          " + " " + "    1,500.00");
  std::vector<Key> keys;
  for (char c : std::string("o'neil")) keys.push_back(Key{uint8_t(c), 0});
  keys.push_back(Key{9, 0x0F});
  for (int k = 0; k < 12; ++k) keys.push_back(Key{0, 0x53});
  for (char c : std::string("2000")) keys.push_back(Key{uint8_t(c), 0});
  keys.push_back(kEnter);
  type(keys);
  Out o = step(5);
  EXPECT_EQ(o.line, "REPLACE LAST_NAME='O''NEIL         ' ");
  o = step(5);
  EXPECT_EQ(o.line, "REPLACE SALARY='2000        ' ");
  // The record shown between the lines keeps the typed values; after the
  // last line the editor runs again: Esc twice on unchanged fields
  // leaves, and with editing on display that leaves BROWSE.
  step(3, std::string(" ") + "A100  " + " " + "SMITH          " + " " + "    1,500.00");
  EXPECT_NE(rows()[4].find("O'NEIL"), std::string::npos);
  type({kEsc, kEsc});
  o = step(5);
  EXPECT_EQ(o.stop, 2);
  EXPECT_EQ(o.length, 0);
  step(10);
}

TEST_F(Front, ChangesLeftWithAnActionAreAskedAbout) {
  {
    std::ofstream out(dir.path() + "/QNBRWORK.CFG", std::ios::binary);
    out << "EDIT_ON_DISPLAY=1\r\nCONFIRM_CHANGES=1\r\nSAVE_SETTINGS=0\r\n";
  }
  funcm::VERB_16.put(88);
  step(1, "EMP", 3);
  const std::string layout = std::string("\2") + "EMP_ID" + "\1" + "LAST_NAME      ";
  std::string widths(8, '\0');
  widths[0] = 6;
  widths[1] = 15;
  step(2, layout, int16_t(layout.size()), widths.data());
  const std::string record = std::string(" ") + "A100  " + " " + "SMITH          ";
  // The three answers: cancel goes on editing (then F8 again, discard),
  // save sends the change before the NEXT line, discard sends NEXT alone.
  struct {
    std::vector<Key> answer;
    std::vector<std::string> lines;
  } cases[] = {
      {{kEnter, Key{0, 0x42}, kDown, kDown, kEnter}, {"NEXT "}},
      {{kDown, kEnter}, {"REPLACE LAST_NAME='JONES          ' ", "NEXT "}},
      {{kDown, kDown, kEnter}, {"NEXT "}},
  };
  for (const auto& c : cases) {
    step(3, record);
    std::vector<Key> keys;
    for (char ch : std::string("JONES")) keys.push_back(Key{uint8_t(ch), 0});
    keys.push_back(Key{0, 0x42});
    keys.insert(keys.end(), c.answer.begin(), c.answer.end());
    type(keys);
    for (const std::string& l : c.lines) EXPECT_EQ(step(5).line, l);
  }
  step(10);
}

namespace {

constexpr Key kTab{9, 0x0F}, kShiftF6{0, 0x59}, kF5{0, 0x3F}, kF6{0, 0x40}, kCtrlF6{0, 0x63}, kAltF2{0, 0x69};

std::vector<Key> typed(const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key{uint8_t(c), 0});
  return keys;
}

}  // namespace

struct Form : Front {
  // EMP_ID (key), LAST_NAME and SALARY with the record A100 SMITH shown,
  // editing on display, changes not asked about.
  void start(const std::string& settings = "EDIT_ON_DISPLAY=1\r\nCONFIRM_CHANGES=0\r\nSAVE_SETTINGS=0\r\n") {
    {
      std::ofstream out(dir.path() + "/QNBRWORK.CFG", std::ios::binary);
      out << settings;
    }
    funcm::VERB_16.put(88);
    step(1, "EMP", 3);
    const std::string layout = std::string("\2") + "EMP_ID" + "\1" + "LAST_NAME      " + "\3" + "SALARY      ";
    std::string widths(8, '\0');
    widths[0] = 6;
    widths[1] = 15;
    widths[2] = 12;
    step(2, layout, int16_t(layout.size()), widths.data());
    step(3, record);
  }
  const std::string record = std::string(" ") + "A100  " + " " + "SMITH          " + " " + "    1,500.00";
};

TEST_F(Form, ConditionsTypedIntoTheFormBecomeLocateLinesAndAreKeptForLocateAgain) {
  start();
  // Shift-F6 from the record editor opens the blank form; a value typed
  // gets its relation from the chooser (Enter takes EQ, the first).
  std::vector<Key> keys = {kShiftF6, kTab};
  for (Key k : typed("smith")) keys.push_back(k);
  keys.push_back(kEnter);  // ends the form ...
  keys.push_back(kEnter);  // ... the chooser takes EQ
  type(keys);
  Out o = step(5);
  EXPECT_EQ(o.line, "LOCATE  LAST_NAME EQ SMITH,");
  // Until SCAN shows the record found, the form shows the one it had.
  EXPECT_NE(rows()[4].find("SMITH"), std::string::npos);
  EXPECT_NE(rows()[4].find("1,500.00"), std::string::npos);
  step(3, record);
  // F5 repeats it from the kept conditions.
  type({kF5});
  EXPECT_EQ(step(5).line, "LOCATE  LAST_NAME EQ SMITH,");
  step(3, record);
  // F6 locates from the top: the kept condition is in the form again, a
  // second one is added with GT (two down in the chooser).
  keys = {kF6, kTab, kTab};
  for (Key k : typed("1000")) keys.push_back(k);
  for (Key k : {kEnter, kDown, kDown, kEnter}) keys.push_back(k);
  type(keys);
  EXPECT_EQ(step(5).line, "TLOCATE LAST_NAME EQ SMITH,SALARY GT 1000,");
  step(3, record);
  // Ctrl-F6 forgets them: F5 then does nothing and Esc Esc leaves.
  type({kCtrlF6, kF5, kEsc, kEsc});
  o = step(5);
  EXPECT_EQ(o.stop, 2);
  step(10);
}

TEST_F(Form, TheConditionEditorLeftWithoutAConditionSendsNothingAndShowsTheRecordAgain) {
  start("EDIT_ON_DISPLAY=0\r\nDEFAULT_RELATION=1\r\nSAVE_SETTINGS=0\r\n");
  // Without editing on display the bar opens at once; Esc closes it and
  // the key loop reads F5: the form is blank; Enter with no condition
  // leaves it, and the record comes back.
  type({kEsc, kF5, kEnter});
  std::vector<Key> keys = {kF5, kTab};
  for (Key k : typed("JONES")) keys.push_back(k);
  // The default relation is set: no chooser, EQ.
  keys.push_back(kEnter);
  type(keys);
  Out o = step(5);
  EXPECT_EQ(o.line, "LOCATE  LAST_NAME EQ JONES,");
  EXPECT_NE(rows()[4].find("SMITH"), std::string::npos);
  type({kF3});
  EXPECT_EQ(step(5).stop, 2);
  step(10);
}

TEST_F(Form, InputLeftGoesBackToTheRecordKeptAndAltF2StartsANewRecord) {
  start();
  // Alt-F2 from the record editor: a blank form and the INPUT line.
  type({kAltF2});
  EXPECT_EQ(step(5).line, "INPUT ");
  EXPECT_EQ(rows()[4].find("SMITH"), std::string::npos);
  // SCAN asks for the values; F3 leaves input: SCAN gets no values, and
  // the next request goes back to where input began.
  type({kEnter, kF3});
  Out o = step(6);
  EXPECT_EQ(o.length, 0);
  EXPECT_EQ(step(5).line, "BACK ");
  // SCAN shows the record it went back to.
  step(3, record);
  EXPECT_NE(rows()[4].find("SMITH"), std::string::npos);
  // Alt-F2 during input blanks the form again; values typed then are the
  // new record's.
  type({kAltF2});
  EXPECT_EQ(step(5).line, "INPUT ");
  // The first key closes the input prompt.
  std::vector<Key> keys = {kEnter};
  for (Key k : typed("A9")) keys.push_back(k);
  keys.push_back(kAltF2);
  for (Key k : typed("A200")) keys.push_back(k);
  keys.push_back(kEnter);
  type(keys);
  o = step(6);
  ASSERT_GT(o.length, 0);
  EXPECT_EQ(o.line.substr(1, 6), "A200  ");
  EXPECT_EQ(step(5).line, "INPUT ");
  // With no record current, leaving input goes to the top.
  type({kEnter});
  step(3, " EOF:");
  type({kEsc, kEsc});
  step(6);
  EXPECT_EQ(step(5).line, "TOP ");
  step(10);
}

// The form file named by the command's operands: WITH and a name reads
// that file's first form, WITH NOTHING or CANCEL ask for no form, WITH
// alone is an error; with no operand the file's own form file is read.
TEST_F(Front, TheOperandsOfTheCommandNameTheFormFile) {
  funcm::VERB_16.put(88);
  step(1, "EMP", 3);
  {
    std::ofstream out(dir.path() + "/OTHER.BRC", std::ios::binary);
    out << "FORM\n\"<NOSUCH>\"\n";
  }
  struct Case {
    const char* operands;
    int32_t result;
    bool box;  // the refusal is shown in a box that waits for a key
  } cases[] = {
      {"", 1, false}, {"WITH NOTHING", -3, false}, {"with nothing", -3, false}, {"CANCEL", -2, false},
      {"WITH", -4, false},
      // The file is read: its field is no field of the file.
      {"WITH OTHER", -2, true}, {"WITH OTHER.BRC", -2, true}, {"WITH NOSUCH", 1, false},
  };
  auto* frmread = fn<int32_t(const int16_t*, const uint8_t*, uint8_t*, const int16_t*)>(browse, "FRMREAD");
  for (const Case& c : cases) {
    uint8_t* line = currnt::LINE_AREA.ptr();
    std::memset(line, ' ', currnt::LINE_AREA.len);
    std::memcpy(line, c.operands, std::strlen(c.operands));
    currnt::SCAN_POSITION_32.put(0);
    currnt::CHARS_LEFT_32.put(int32_t(std::strlen(c.operands)));
    oscom::BREAK.put(0);
    const int16_t form = -1, length = 8;
    uint8_t map[8] = {};
    if (c.box) type({kEnter});
    EXPECT_EQ(frmread(&form, reinterpret_cast<const uint8_t*>("EMP     "), map, &length), c.result) << c.operands;
    EXPECT_EQ(currnt::CHARS_LEFT.get(), 0) << c.operands;
  }
  oscom::BREAK.put(0);
  type({kF3});
  step(5);
  step(10);
}

// Without the key-help line the status line says which mode the editor is
// in, and notes a numeric field while one is edited.
TEST_F(Form, WithoutTheKeyLineTheStatusLineShowsTheModeAndTheNumericNote) {
  start("EDIT_ON_DISPLAY=1\r\nKEY_LINE=0\r\nSAVE_SETTINGS=0\r\n");
  // The editor on the name, then Tab to the salary; Esc Esc leaves.
  type({kTab, kEsc, kEsc});
  step(5);
  // What the status line showed last, on the salary: the edit mode and
  // the note.
  const std::string status = rows()[24];
  EXPECT_NE(status.find("Edit mode"), std::string::npos) << status;
  EXPECT_NE(status.find("Numeric field"), std::string::npos) << status;
  step(10);
}

// Deleting the current record of a file of a root and a child segment:
// one DELETE line per request, the child's first, then the root's (a
// segment of type 3 is passed over), then none; deleting one segment's
// instance gives nothing while no segment was chosen.
TEST_F(Front, TheDeleteLinesOfARecordGoFromTheDeepestSegmentToTheRoot) {
  levcm::SEGMENT_COUNT.put(3);
  recdes::FIELD_COUNT.put(3);
  const char* names[3] = {"ROOT_KEY    ", "CHILD_KEY   ", "VIEW_KEY    "};
  for (uint32_t s = 1; s <= 3; ++s) {
    std::memcpy(recdes::field_name(s).ptr(), names[s - 1], recdes::NAME_BYTES);
    levcm::FIRST_FIELD.at(s).put(int16_t(s));
    levcm::TYPE.at(s).put(int16_t(s == 3 ? 3 : 1));
  }
  auto all_current = [] {
    levcm::USED_SEGMENTS.ptr()[0] = trace::RETRIEVED_SEGMENTS.ptr()[0] = 0xE0;  // segments 1-3
  };
  all_current();
  auto* seg = fn<int16_t()>(browse, "DELSEG");
  auto* next = fn<int16_t(int16_t, uint8_t*)>(browse, "DELSTEP");
  ASSERT_TRUE(seg && next);
  EXPECT_EQ(seg(), 2);
  uint8_t line[80];
  auto take = [&](int16_t action) {
    const int16_t n = next(action, line);
    return std::string(reinterpret_cast<const char*>(line), size_t(std::max<int16_t>(n, 0)));
  };
  EXPECT_EQ(take(703), "DELETE CHILD_KEY   ");
  EXPECT_EQ(take(703), "DELETE ROOT_KEY    ");
  EXPECT_EQ(take(703), "");
  EXPECT_EQ(seg(), 0);
  all_current();
  EXPECT_EQ(take(702), "");
  // Without a MULTI display no parent has changed.
  auto* changed = fn<int16_t()>(browse, "PARCHG");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed(), 0);
}
