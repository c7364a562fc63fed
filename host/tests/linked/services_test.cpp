// QNHOST's small services: the scheduler, the character translation table
// and its dialog, direct data, the path services, the NT test, the
// currency symbol, the screen image of a screen stream and the resource
// texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/code.h"
#include "qn/codepage.h"
#include "qn/dialog.h"
#include "qn/direct_data.h"
#include "qn/global.h"
#include "qn/host_services.h"
#include "qn/host_strings.h"
#include "qn/hostcommons.h"
#include "qn/keyboard.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/scheduler.h"
#include "qn/xlate.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// A settings directory of the test's own, made before the first settings
// call.
struct Services : ::testing::Test {
  test::Host host;
  qn::test::TempDir temp{"qnsvc"};
  // Members are built in the order they are declared, so temp has to stay above dir, which is
  // filled from it.
  std::string dir = temp.path();

  void SetUp() override {
    setenv("QUARN_WINDIR", dir.c_str(), 1);
    ASSERT_EQ(host.docomminit(1), 0);
    // The list of message boxes is shared by all callers, and several tests assert that it holds
    // exactly one box, so each test starts with it empty.
    ui::clear_boxes();
  }

  // Reads the raw bytes of the settings file, line ends included. If the file cannot be opened the
  // result is an empty string, so a search in it finds nothing.
  std::string eis() const {
    std::ifstream in(dir + "/WQUARN.EIS", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces the whole file. A null initialized leaves the INITIALIZED line out, which is how a
  // test tells a table never set up from one that was set up and then damaged.
  void write_eis(const std::string& translate, const char* initialized) {
    std::ofstream out(dir + "/WQUARN.EIS", std::ios::binary);
    out << "[EIS]\r\nTRANSLATE=" << translate << "\r\n";
    if (initialized) out << "INITIALIZED=" << initialized << "\r\n";
  }
};

// Builds the 222 characters of the default TRANSLATE value, codes 33 to 254 in order. The entry
// for code c is at index c - 33, so index 0 is code 33 and index 221 is code 254.
std::string default_entries() {
  std::string s;
  for (int c = 33; c <= 254; ++c) s.push_back(static_cast<char>(cp::oem_to_ansi(static_cast<uint8_t>(c))));
  return s;
}

// --- the scheduler's clock ---

uint32_t now_ticks = 0;
// The clock is handed over as plain function pointers, which can carry no state, so the readings
// live in these variables. They keep their values from test to test; call at() before the
// scheduler is asked.
int now_hour = 12;
uint32_t clock_ticks() { return now_ticks; }
int clock_hour() { return now_hour; }

void at(int hour, uint32_t ticks) {
  now_hour = hour;
  now_ticks = ticks;
}

}  // namespace

// Ten minutes from 1000 is 601000. The event is still pending at that count and is reported at
// 601001. The event set there for one minute is due past 661001, and the last check is made at
// 661002. The hour stays at 12 throughout because CHECKSCHEDEVT also returns 1 for a change of
// day.
TEST_F(Services, ASecondEventWhileOneIsPendingChangesNothing) {
  host::set_scheduler_clock({&clock_ticks, &clock_hour});
  at(12, 1000);
  SETSCHEDEVT(10);
  SETSCHEDEVT(1);
  at(12, 1000 + 5 * 60000);
  EXPECT_EQ(CHECKSCHEDEVT(), 0) << "the one-minute event was not taken";
  at(12, 1000 + 10 * 60000);
  EXPECT_EQ(CHECKSCHEDEVT(), 0) << "due only once the count is past it";
  at(12, 1000 + 10 * 60000 + 1);
  EXPECT_EQ(CHECKSCHEDEVT(), 1);
  EXPECT_EQ(CHECKSCHEDEVT(), 0) << "the event is gone once reported";
  SETSCHEDEVT(1);
  at(12, 1000 + 11 * 60000 + 2);
  EXPECT_EQ(CHECKSCHEDEVT(), 1) << "a new event once none is pending";
}

TEST_F(Services, AnEventSetAt2358FiresOnceAcrossMidnightAndTheWrapOfTheTickCount) {
  host::set_scheduler_clock({&clock_ticks, &clock_hour});
  schdcm::DAY_CHANGE.put(0);
  // Half a minute before the tick count wraps.
  const uint32_t start = 0xFFFFFFFFu - 30000;
  at(23, start);
  SETSCHEDEVT(2);
  // The sums are unsigned 32-bit, so the second and third counts wrap to 29999 and 59999. The due
  // count, start + 120000, wraps too, to 89999. At the first reading the count is still close to
  // the top of the range, and a plain greater-than compare with 89999 would fire at once.
  std::vector<std::pair<int, uint32_t>> before_due = {
      {23, start + 1000}, {23, start + 60000}, {0, start + 90000},  // 23:59, then past the wrap at 00:00
  };
  int fired = 0;
  for (auto [h, t] : before_due) {
    at(h, t);
    int r = CHECKSCHEDEVT();
    // A 1 at hour 0 is the day change and not the event, which has another half minute to run. The
    // check after the loop makes sure that the day change was really seen.
    if (h == 0 && r == 1) {
      EXPECT_EQ(schdcm::DAY_CHANGE.get(), -1) << "the first call at hour 0 is the day change";
      continue;
    }
    EXPECT_EQ(r, 0) << "not due at " << h << " with count " << t;
  }
  EXPECT_EQ(schdcm::DAY_CHANGE.get(), -1);
  // Both bounds have wrapped, to 90000 and 269999, so the loop makes six calls. The first comes
  // one tick after the due count. The sum must be 1: the event fires once, and the day change is
  // not reported a second time while the hour stays 0.
  for (uint32_t t = start + 120001; t < start + 300000; t += 30000) {
    at(0, t);
    fired += CHECKSCHEDEVT();
  }
  EXPECT_EQ(fired, 1);
}

TEST_F(Services, TheDayChangeIsReportedOnceAtMidnight) {
  host::set_scheduler_clock({&clock_ticks, &clock_hour});
  schdcm::DAY_CHANGE.put(0);
  // A report needs hour 0 after a call at another hour. The first step is at hour 0 already and
  // reports nothing, and the last comes to 0 from 1, so the hour before need not be 23. The tick
  // count is fixed at 5000, which leaves the hour as the only thing that varies.
  struct Step {
    int hour;
    int16_t result;
  } steps[] = {{0, 0}, {23, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}};  // 00:30 at start, 23:59, 00:01, 00:02, ...
  int i = 0;
  for (const Step& s : steps) {
    at(s.hour, 5000);
    // The flag still holds -1 from an earlier report, so it is cleared first. The check below then
    // proves that this very call set it.
    if (s.hour == 0 && s.result == 1) schdcm::DAY_CHANGE.put(0);
    EXPECT_EQ(CHECKSCHEDEVT(), s.result) << "step " << i;
    if (s.result == 1) {
      EXPECT_EQ(schdcm::DAY_CHANGE.get(), -1);
    }
    ++i;
  }
}

// The order of the calls matters: _CHECKXLATEINIT gives 0 before _GETXLATETABLE has run and 1
// after it, because loading without a file also writes the default table out. The 222 is the
// length of the TRANSLATE value, one character for each code from 33 to 254.
TEST_F(Services, WithoutASettingsFileTheDefaultTableIsUsedAndWritten) {
  EXPECT_EQ(_CHECKXLATEINIT(), 0);
  EXPECT_EQ(_GETXLATETABLE(), 0);
  const uint8_t* t = host::xlate_table();
  for (int c = 0; c < 255; ++c) ASSERT_EQ(t[c], cp::oem_to_ansi(static_cast<uint8_t>(c))) << c;
  EXPECT_EQ(t[255], 0);
  EXPECT_EQ(_CHECKXLATEINIT(), 1);
  char back[300] = {};
  EXPECT_EQ(profile::get_string("EIS", "TRANSLATE", "", back, sizeof back, "WQUARN.EIS"), 222);
  EXPECT_EQ(std::string(back), default_entries());
}

TEST_F(Services, TheTableComesFromTheFileOnlyWhenItHolds222Characters) {
  std::string custom = default_entries();
  custom[0] = '#';  // code 33
  // A table one character short is an error, result 1, only if INITIALIZED is there. Without that
  // line it counts as not set up: the result is 0 and the default is written to the file. In the
  // error cases the default is used in memory but the file is left as it was.
  struct Case {
    std::string translate;
    const char* initialized;
    int16_t result;
    uint8_t entry33;
    bool rewritten;
  } cases[] = {
      {custom, "1", 0, '#', false},
      {custom.substr(0, 221), "1", 1, '!', false},
      {custom.substr(0, 221), nullptr, 0, '!', true},
      {"", "1", 1, '!', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.translate.size());
    write_eis(c.translate, c.initialized);
    EXPECT_EQ(_GETXLATETABLE(), c.result);
    EXPECT_EQ(host::xlate_table()[33], c.entry33);
    EXPECT_EQ(host::xlate_table()[255], 0);
    // The custom table differs from the default in its first character, so the full default text
    // can be found in the file only if the call wrote it there.
    EXPECT_EQ(eis().find(default_entries()) != std::string::npos, c.rewritten);
  }
}

TEST_F(Services, TheDialogSetsOneEntryAndSavesTheWholeTable) {
  using dlg::Step;
  _GETXLATETABLE();
  dlg::push_script({Step{Step::Select, host::IDC_XLATE_OEM, 10, {}}, Step{Step::Type, host::IDC_XLATE_ANSI, 0, "xy"},
                    Step{Step::Click, host::IDC_XLATE_SET, 0, {}}, Step{Step::Click, host::IDC_XLATE_DONE, 0, {}}});
  EXPECT_EQ(dlg::dialog_box("QNHOST", "EISXLATE", 0, &XLATTABLEDLGPROC, 0), 1);
  EXPECT_EQ(dlg::shown().back().caption, "Character Translation Table");
  EXPECT_EQ(host::xlate_table()[43], 'x') << "code 33 + 10 takes the first character typed";
  // Loading again replaces the table in memory with the one in the file, so the next two checks
  // look at what was saved. Code 44 keeps its default, which shows that the second character
  // typed, y, did not spill into the next entry.
  EXPECT_EQ(_GETXLATETABLE(), 0);
  EXPECT_EQ(host::xlate_table()[43], 'x') << "and it was saved";
  EXPECT_EQ(host::xlate_table()[44], cp::oem_to_ansi(44));

  // The position is remembered: Set alone works on code 43 again.
  dlg::push_script({Step{Step::Type, host::IDC_XLATE_ANSI, 0, "z"}, Step{Step::Click, host::IDC_XLATE_SET, 0, {}},
                    Step{Step::Click, host::IDC_XLATE_DONE, 0, {}}});
  dlg::dialog_box("QNHOST", "EISXLATE", 0, &XLATTABLEDLGPROC, 0);
  EXPECT_EQ(host::xlate_table()[43], 'z');
}

// An entry with no character would shorten the saved value to 221 characters, and the next load
// would take it for corrupt. Set therefore answers with a message box and leaves the entry alone.
// A lone carriage return counts as empty too. Row 5 of the list is code 33 + 5 = 38.
TEST_F(Services, AnEmptyTranslationIsRefusedSoTheSavedTableStaysWhole) {
  using dlg::Step;
  for (const std::string& typed : {std::string(), std::string("\r")}) {
    ui::clear_boxes();
    dlg::push_script({Step{Step::Select, host::IDC_XLATE_OEM, 5, {}}, Step{Step::Type, host::IDC_XLATE_ANSI, 0, typed},
                      Step{Step::Click, host::IDC_XLATE_SET, 0, {}}, Step{Step::Click, host::IDC_XLATE_DONE, 0, {}}});
    dlg::dialog_box("QNHOST", "EISXLATE", 0, &XLATTABLEDLGPROC, 0);
    ASSERT_EQ(ui::boxes().size(), 1u);
    EXPECT_EQ(ui::boxes()[0].caption, "Character Translation Table");
    EXPECT_EQ(_GETXLATETABLE(), 0) << "the saved table is still valid";
    EXPECT_EQ(host::xlate_table()[38], cp::oem_to_ansi(38));
  }
}

// Rows 0 and 221 are codes 33 and 254, the first and last characters of the saved value. Profile
// reads commonly trim blanks and quotes at the ends of a value; losing either one here would leave
// 221 characters and make the table invalid.
TEST_F(Services, BlanksAndQuotesAtTheEndsOfTheTableReadBack) {
  using dlg::Step;
  _GETXLATETABLE();
  dlg::push_script({Step{Step::Select, host::IDC_XLATE_OEM, 0, {}}, Step{Step::Type, host::IDC_XLATE_ANSI, 0, " "},
                    Step{Step::Click, host::IDC_XLATE_SET, 0, {}}, Step{Step::Select, host::IDC_XLATE_OEM, 221, {}},
                    Step{Step::Type, host::IDC_XLATE_ANSI, 0, "\""}, Step{Step::Click, host::IDC_XLATE_SET, 0, {}},
                    Step{Step::Click, host::IDC_XLATE_DONE, 0, {}}});
  dlg::dialog_box("QNHOST", "EISXLATE", 0, &XLATTABLEDLGPROC, 0);
  EXPECT_EQ(_GETXLATETABLE(), 0);
  EXPECT_EQ(host::xlate_table()[33], ' ');
  EXPECT_EQ(host::xlate_table()[254], '"');
}

TEST_F(Services, ACorruptTableIsReportedWhenTheDialogOpens) {
  // Dropping the first character leaves 221, and with INITIALIZED present that is the corrupt
  // case.
  write_eis(default_entries().substr(1), "1");
  dlg::dialog_box("QNHOST", "EISXLATE", 0, &XLATTABLEDLGPROC, 0);
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes()[0].text, "Eis translate table was corrupt\nUsing default table");
  EXPECT_EQ(ui::boxes()[0].caption, "Error");
  EXPECT_EQ(ui::boxes()[0].style & ui::MB_ICONSTOP, ui::MB_ICONSTOP);
  EXPECT_EQ(_GETXLATETABLE(), 0) << "Done saved the default table";
}

// --- direct data ---

namespace {

std::vector<std::string> engine_lines;  // what the engine stand-in prints
std::string typed;                      // the command it read
std::vector<std::string> messages;      // what the caller's routine was told

// Runs as the command loop does around one command: the direct-data flag
// is cleared as it comes to read, the line is read from the ring, and
// each output line goes to the host while the flag is set.
void engine() {
  // Nothing else in this routine touches the flag, so the output below is sent only if reading the
  // command's keys turns it on again.
  wenvir::DIRECT_DATA.put(0);
  typed.clear();
  uint8_t rec[key::RECORD_BYTES];
  // Ends on a failed read, on a key whose character is zero, or on the carriage return that closes
  // the command. The return itself is not kept in typed.
  while (KBDCHARIN(rec, 1, 0) == 0 && key::CHAR.get(rec) != 0) {
    if (key::CHAR.get(rec) == '\r') break;
    typed.push_back(static_cast<char>(key::CHAR.get(rec)));
  }
  for (const std::string& l : engine_lines) {
    // The first byte of a record is not part of the text that reaches the answer, so each line
    // gets a blank in front to be used up.
    std::string rec_text = " " + l;
    if (wenvir::DIRECT_DATA.get() != 0)
      QUARNDIRECT(static_cast<int16_t>(rec_text.size()), reinterpret_cast<const uint8_t*>(rec_text.data()));
  }
}

void caller_message(const char* text) { messages.push_back(text); }

struct DirectData : Services {
  global::hglobal record = 0;
  // The 64 bytes beyond ANSWER_BYTES are a guard filled with 0x55; a changed value there means a
  // write past the end of the answer.
  std::vector<char> answer = std::vector<char>(directdata::ANSWER_BYTES + 64, '\x55');

  void SetUp() override {
    Services::SetUp();
    host::set_direct_data_engine(&engine);
    // With this at 0 a direct-data call returns 1 and types nothing, so every test that wants a
    // command to run depends on it.
    wenvir::COMMANDS_RUN.put(1);
    record = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, directdata::RECORD_BYTES);
    // The record carries the address of the routine to be told about trouble. Messages sent
    // through it are collected in the messages vector.
    directdata::MESSAGE_ROUTINE.set(mem::at(global::lock(record), directdata::RECORD_BYTES),
                                    code::of(&caller_message));
    answer[0] = 0;
    messages.clear();
  }
  std::string run(const char* command) {
    EXPECT_EQ(_QUARNDIRECTDATA(answer.data(), command, record), 0);
    return answer.data();
  }
};

}  // namespace

TEST_F(DirectData, TheCommandsOutputComesBackWithTabsForRunsOfBlanks) {
  // In a run of two or more blanks the last becomes a tab and the others stay: the four before b
  // come back as three and a tab. The form feed comes back as one plain blank. An empty line
  // closes the answer.
  engine_lines = {"a    b", "x\fy", "  lead", "end  "};
  // The last blank before the line end is followed by a non-blank too.
  EXPECT_EQ(run("TYPE REPORT"), "a   \tb\r\nx y\r\n \tlead\r\nend \t\r\n\r\n");
  EXPECT_EQ(typed, "TYPE REPORT");
  EXPECT_EQ(wenvir::BUSY.get(), 0);
  EXPECT_EQ(wenvir::DIRECT_DATA.get(), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(DirectData, EveryByteGoesThroughTheTranslationTable) {
  std::string table = default_entries();
  table['b' - 33] = 'B';
  table[0x84 - 33] = 'a';  // OEM a-umlaut
  write_eis(table, "1");
  // write_eis changes only the file, so the table has to be loaded again before the command runs.
  _GETXLATETABLE();
  engine_lines = {"abc \x84"};
  EXPECT_EQ(run("X"), "aBc a\r\n\r\n");
}

TEST_F(DirectData, OutputOver16000BytesIsDroppedLineByLineAndReportedOnce) {
  // 156 lines take 15912 bytes and one more would make 16014, over the limit. The 44 long lines
  // that do not fit lead to a single message. The short line needs only 6 bytes, so it goes in
  // although lines before it were dropped.
  engine_lines.assign(200, std::string(100, 'r'));
  engine_lines.insert(engine_lines.begin() + 170, "tail");
  std::string a = run("BIG");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "DATA exceeds 16k. DATA TRUNCATED\n");
  // 156 lines of 102 bytes fit below the limit; the short line after the
  // first dropped one still fits.
  std::string expect;
  for (int i = 0; i < 156; ++i) expect += std::string(100, 'r') + "\r\n";
  expect += "tail\r\n\r\n";
  EXPECT_EQ(a, expect);
  EXPECT_LE(a.size() + 1, directdata::ANSWER_BYTES);
  EXPECT_EQ(answer[directdata::ANSWER_BYTES], '\x55') << "nothing written past the buffer";
}

TEST_F(DirectData, WhileTheEngineIsBusyTheUserIsAskedAndNothingRuns) {
  wenvir::BUSY.put(1);
  for (int reply : {ui::IDNO, ui::IDCANCEL, ui::IDYES}) {
    ui::clear_boxes();
    ui::push_answer(reply);
    // The engine clears this text as soon as it starts, so finding the marker unchanged proves
    // that it never ran.
    typed = "none";
    EXPECT_EQ(_QUARNDIRECTDATA(answer.data(), "TYPE X", record), reply);
    ASSERT_EQ(ui::boxes().size(), 1u);
    EXPECT_EQ(ui::boxes()[0].text, "Do you want to bring QUARN to the foreground?");
    EXPECT_EQ(ui::boxes()[0].caption, "QUARN is busy");
    EXPECT_EQ(ui::boxes()[0].style, unsigned(ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION));
    EXPECT_EQ(typed, "none");
    EXPECT_EQ(key::pending(), 0);
  }
}

TEST_F(DirectData, ACommandLongerThanTheRingIsRefusedAndNothingIsTyped) {
  engine_lines = {"done"};
  KEYBOARD(key::TYPE, const_cast<char*>("kept"));
  typed = "none";
  // 252 characters and 4 line-end keys make 256, and the ring holds 255. The size is checked
  // before anything is put in, so the four keys typed earlier are still pending after the refusal.
  const std::string too_long(252, 'T');  // with its four line-end keys, one more than the ring holds
  EXPECT_EQ(_QUARNDIRECTDATA(answer.data(), too_long.c_str(), record), 1);
  EXPECT_EQ(typed, "none");
  EXPECT_EQ(key::pending(), 4) << "the ring keeps what it had";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "COMMAND exceeds the keyboard buffer. COMMAND NOT RUN\n");
  EXPECT_EQ(answer[0], 0);
  EXPECT_EQ(wenvir::BUSY.get(), 0);

  messages.clear();
  // 251 + 4 fills the ring exactly. The four earlier keys have to be dropped first when a command
  // is accepted; otherwise there would be no room, or the engine would read them as the start of
  // the command.
  const std::string longest(251, 'T');
  EXPECT_EQ(run(longest.c_str()), "done\r\n\r\n");
  EXPECT_EQ(typed, longest) << "the longest command that fits runs whole";
  EXPECT_TRUE(messages.empty());
}

TEST_F(DirectData, BeforeTheEngineTakesCommandsNothingIsTyped) {
  wenvir::COMMANDS_RUN.put(0);
  typed = "none";
  EXPECT_EQ(_QUARNDIRECTDATA(answer.data(), "TYPE X", record), 1);
  EXPECT_EQ(typed, "none");
  EXPECT_EQ(key::pending(), 0);
}

// --- path services, the NT test, the currency ---

TEST_F(Services, ThePathSettingsGoToTheEnginesEnvironment) {
  ASSERT_EQ(QRNISPATHINIT(), 1);
  // The two calls report in opposite senses: QRNPATHSET gives 0 for success, while QRNPATHGET
  // gives 0 when the name is not found and otherwise leaves the address of the value in cursor.
  EXPECT_EQ(QRNPATHSET("QRNDATA", "C:\\DATA;D:\\MORE"), 0);
  farptr cursor = 0;
  ASSERT_NE(QRNPATHGET("QRNDATA", &cursor), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::at(cursor, 1)), "C:\\DATA;D:\\MORE");
  EXPECT_EQ(QRNPATHGET("NO_SUCH_SETTING", &cursor), 0);
}

TEST_F(Services, TheFirstSearchDirectoryEndsWithABackslash) {
  ASSERT_NE(mod::sym(mod::load("QNCORE"), "_FIND_QUARN_FILE"), nullptr);
  // The list is the setting with a semicolon added. The first directory is the part before the
  // first semicolon, with a backslash added only if it does not end in one. An empty setting
  // therefore gives a list of just the semicolon and a first directory of just the backslash.
  struct Case {
    const char* loadpath;  // the only place searched for .PXB files
    const char* list;
    const char* first;
  } cases[] = {
      {"C:\\APP", "C:\\APP;", "C:\\APP\\"},
      {"C:\\APP\\;D:\\X", "C:\\APP\\;D:\\X;", "C:\\APP\\"},
      {"", ";", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadpath);
    QRNPATHSET("LOADPATH", c.loadpath);
    farptr list = _GETQUARNSEARCHPATHFROMEXT("C:\\WORK\\APPS.PXB");
    ASSERT_NE(list, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(mem::at(list, 1)), c.list);
    // Asked with a bare name in lower case this time: neither the directory nor the case of the
    // extension affects which search path is picked.
    farptr first = _GETQUARNFIRSTPATHFROMEXT("apps.pxb");
    ASSERT_NE(first, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(mem::at(first, 1)), c.first);
  }
}

TEST(HostServices, WindowsNtOnlyWhenTheOsSettingSaysSoExactly) {
  setenv("OS", "Windows_NT", 1);
  setenv("OSTYPE", "", 1);  // an empty value is passed over
  EXPECT_EQ(_IS_NT(), 1);
  setenv("OS", "linux", 1);
  EXPECT_EQ(_IS_NT(), 1) << "worked out once";
}

// _IS_NT keeps its first answer for the life of the process, so this test needs a process in which
// it has not been called before. The value differs from the accepted one only in case, which is
// enough for it not to count.
TEST(HostServices, NotWindowsNtOnLinux) {
  unsetenv("OS");
  setenv("OSTYPE", "windows_nt", 1);
  EXPECT_EQ(_IS_NT(), 0);
}

TEST_F(Services, TheCurrencySymbolComesFromTheSettingsInTheOemCharacterSet) {
  struct Case {
    const char* ini;
    int16_t length;
    std::string text;
  } cases[] = {
      {"[intl]\r\nsCurrency=\xA3\r\n", 1, "\x9C"},
      {"[intl]\r\nsCurrency=EURO\r\n", 3, "EUR"},
      {"[intl]\r\n", 0, ""},
  };
  for (const Case& c : cases) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before SETCURRENCY reads it.
    std::ofstream(dir + "/WIN.INI", std::ios::binary) << c.ini;
    // Filling the field with z shows whether all four bytes are set. At most three characters are
    // kept, so EURO becomes EUR, and the rest must be zeros, even when no symbol is set.
    std::memset(penvir::CURRENCY_TEXT.ptr(), 'z', 4);
    SETCURRENCY();
    EXPECT_EQ(penvir::CURRENCY_LENGTH.get(), c.length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(penvir::CURRENCY_TEXT.ptr()), 4),
              c.text + std::string(4 - c.text.size(), '\0'));
  }
}

TEST(HostServices, TheScreenImageOfAScreenStream) {
  // Positions count from 0 in rows of 80 and are stored low byte first: 0xCF, 0x07 is 1999, the
  // last place in the image, so only A of the three letters is written. A repeat stops short of
  // its target, filling 80 to 159 for a target of 160, and place 160 is then left blank before X.
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;  // without its first byte
    std::vector<std::pair<int, std::string>> expect;  // position -> text
  } cases[] = {
      {"set position 80 then two letters: the start of row 2", {0x11, 80, 0, 'A', 'B'}, {{79, " AB "}}},
      {"repeat to 160 from 80 fills row 2 and leaves the position at 161",
       {0x11, 80, 0, 0x1E, 160, 0, '*', 'X'},
       {{79, " " + std::string(80, '*') + " X"}}},
      {"a repeat to a position not ahead does nothing", {0x11, 10, 0, 0x1E, 5, 0, '*', 'Y'}, {{4, "     "}, {10, "Y"}}},
      {"orders with operands are skipped with them",
       {0x01, 'q', 'q', 'q', 'q', 'q', 'q', 0x03, 0x12, 0x13, 'A', 0x04, 1, 2, 3, 4, 5, 6, 'B'},
       {{0, "AB "}}},
      {"a start of field moves on unless its attribute is 3", {0x1D, 0x20, 'A', 0x1D, 3, 'B'}, {{0, " AB "}}},
      {"control bytes show as blanks", {'A', 0x07, 'B'}, {{0, "A B"}}},
      {"positions past the image are not written", {0x11, 0xCF, 0x07, 'A', 'B', 'C'}, {{1997, "  A"}}},
      {"an order cut short by the end ends the stream", {'A', 0x11, 5}, {{0, "A "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra first byte is counted in the length but does not show in the image.
    std::vector<uint8_t> s(c.stream.size() + 1, 0xF5);
    std::copy(c.stream.begin(), c.stream.end(), s.begin() + 1);
    // The image proper is 2000 bytes and the last ten are a guard. The filler is not a blank, so
    // the blanks expected between the texts must have been written by the call.
    std::vector<uint8_t> image(2010, 0xEE);
    int16_t n = static_cast<int16_t>(s.size());
    WRTMFLTR(&n, s.data(), image.data());
    std::string text(image.begin(), image.begin() + 2000);
    for (const auto& [pos, t] : c.expect) EXPECT_EQ(text.substr(static_cast<size_t>(pos), t.size()), t);
    EXPECT_EQ(image[2000], 0xEE);
  }
}

TEST_F(Services, AMissingResourceTextSaysSo) {
  char buf[64];
  EXPECT_EQ(host::load_res_string(20507, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Error Message...");
  EXPECT_TRUE(ui::boxes().empty());
  // A missing text gives 0, but the buffer still gets a readable string, and a box tells the user.
  // The lookup that succeeded above must not have shown one.
  EXPECT_EQ(host::load_res_string(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Resource string not found!");
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "WINCALL - GetResString()");
  EXPECT_EQ(ui::boxes()[0].caption, "Can't load string resource!");
  EXPECT_EQ(ui::boxes()[0].style & ui::MB_ICONSTOP, ui::MB_ICONSTOP);

  ui::clear_boxes();
  ERRORMESSAGE("Disk full");
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].caption, "Error Message...");
  EXPECT_EQ(ui::boxes()[0].style, unsigned(ui::MB_OK | ui::MB_ICONSTOP));
}
