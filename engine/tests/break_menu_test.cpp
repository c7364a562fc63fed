// The break key's menus: the break comes in through QUARNBREAK (as the
// host delivers Ctrl+Break), the menu is drawn on the real virtual screen
// with the installed BRKBIN.BIN, and keys come from the keyboard ring.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "popup_support.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/console.h"
#include "qn/console_window.h"
#include "qn/environment.h"
#include "qn/exit.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::test;
namespace k = qn::test::keys;

namespace {

// Kept outside the fixture because the console writer is a plain function, which cannot carry a
// fixture pointer. SetUp and press_break empty it, so text does not pass from one break to the
// next.
std::string console_text;
void capture(const char* text, size_t n) { console_text.append(text, n); }

using Rows = std::vector<std::string>;

// Copies the 25 screen rows, so a menu can still be examined after it has closed and the screen
// under it is back.
Rows rows() {
  Rows r;
  for (int i = 0; i < 25; ++i) r.push_back(screen_row(i));
  return r;
}

// The text has to lie within one row; a text broken over two rows is not found.
bool shows(const Rows& r, const std::string& text) {
  for (const std::string& row : r)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Common ground for the menu tests: the engine's console output goes to console_text, and verb 1
// makes a report the running command. host::break_key() returns only when the break has been dealt
// with, so whatever should happen while the menu waits is registered with when_waiting beforehand.
struct Break : PopupTest {
  void SetUp() override {
    PopupTest::SetUp();
    console_text.clear();
    console::set_writer(&capture);
    funcm::VERB.put(1);
  }
  void TearDown() override {
    // The writer is taken out before the base class tears down, so later output no longer lands in
    // console_text.
    console::set_writer(nullptr);
    PopupTest::TearDown();
  }
  // The break key, as the host delivers it; what the engine wrote meanwhile
  // is gathered.
  std::string press_break() {
    // Output can arrive through the console writer or through stdout, so both are gathered. The
    // writer's text comes first in the result, whatever the real order was.
    testing::internal::CaptureStdout();
    try {
      host::break_key();
    } catch (...) {
      // The capture must be ended before the exception leaves, since Google Test allows one stdout
      // capture at a time and the next press_break would fail.
      testing::internal::GetCapturedStdout();
      throw;
    }
    std::string out = console_text + testing::internal::GetCapturedStdout();
    console_text.clear();
    return out;
  }
  // Runs the break; when the menu waits for a key, its screen is kept and
  // the keys are typed.
  Rows break_with(std::initializer_list<int16_t> keys_in_menu) {
    // Stays empty when no menu asks for a key. The callback may hold a reference to it because
    // press_break runs it before this function returns.
    Rows seen;
    // Copied to a vector because capturing an initializer_list copies a view of the keys, not the
    // keys.
    std::vector<int16_t> ks(keys_in_menu);
    when_waiting([&seen, ks] {
      seen = rows();
      for (int16_t key : ks) type_keys({key});
    });
    press_break();
    return seen;
  }
};

// The menu opens on Continue, so one Down reaches Stop. Stopping sets BREAK and TRACE_VALUE to 1,
// drops the stacked commands, empties the keyboard and puts the screen back cell by cell.
TEST_F(Break, StopFromTheStandardMenuStopsTheCommand) {
  paint_pattern();
  const std::vector<uint8_t> before = screen_cells();
  // Nonzero counts, so the zeros checked below can come only from the break.
  envir::STACKED_PENDING.put(3);
  envir::STACKED_QUEUED.put(2);
  type_keys({'x', 'y'});  // typed ahead: emptied by the break
  Rows seen = break_with({k::DOWN, k::ENTER});
  for (const char* t : {"QUARN Interrupted", "Continue", "Stop the command", "Disable typing", "Set More on",
                        "Quit QUARN"})
    EXPECT_TRUE(shows(seen, t)) << t;
  EXPECT_EQ(oscom::BREAK.get(), 1);
  EXPECT_EQ(trace::TRACE_VALUE.get(), 1);
  EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
  EXPECT_EQ(envir::STACKED_QUEUED.get(), 0);
  EXPECT_EQ(screen_cells(), before) << "the screen is as it was";
  EXPECT_EQ(key::pending(), 0);
  mod::hmodule keyin = mod::load("QNKEYIN");
  // The module's flag is 1 at the end even though the engine has no break left to report, so the
  // two must not be taken for the same state.
  EXPECT_EQ(*static_cast<int16_t*>(mod::sym(keyin, "_BREAK_HIT_FLAG")), 1) << "set again after the routine";
  EXPECT_EQ(core<int32_t()>("BRKHIT")(), 0) << "the pending break was taken";
}

TEST_F(Break, TheMenuFitsWhatRuns) {
  // Each setup puts the engine into one situation, given by the verb number, the debugger switch,
  // BREAK, or the FULBRK and TABBRK calls. The title and the last item show which menu was put
  // together.
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* title;
    const char* last;
  } cases[] = {
      {"a report", [] { funcm::VERB.put(1); }, "QUARN Interrupted", "Show statistics"},
      {"MODIFY", [] { funcm::VERB.put(8); }, "MODIFY Interrupted", "Show statistics"},
      {"MODIFY with its debugger on",
       [] {
         // With the debugger switch on, a BREAK of 3 offers the debugger as the last item, while
         // the 10 of the next case leaves it out.
         funcm::VERB.put(8);
         crtstr::DEBUG_SWITCH.put(1);
         oscom::BREAK.put(3);
       },
       "MODIFY Interrupted", "Enter the debugger"},
      {"MODIFY while the debugger has control",
       [] {
         funcm::VERB.put(8);
         crtstr::DEBUG_SWITCH.put(1);
         oscom::BREAK.put(10);
       },
       "MODIFY Interrupted", "Show statistics"},
      {"line input", [] { funcm::VERB.put(10); }, "Input Interrupted", "Show statistics"},
      {"a compile", [] { funcm::VERB.put(67); }, "Compile Interrupted", "Show statistics"},
      {"the other compile", [] { funcm::VERB.put(69); }, "Compile Interrupted", "Show statistics"},
      {"the full screen", [] { core<void()>("FULBRK")(); }, "QUARN Interrupted", "Show statistics"},
      {"a caller's own input", [] {
         // Static, so the two bytes are allocated once and stay valid after the setup returns,
         // when the break handler may still use the addresses given to TABBRK.
         static uint16_t flags = mem::alloc(2);
         core<void(uint8_t*, uint8_t*)>("TABBRK")(mem::at(mkfp(flags, 0), 1), mem::at(mkfp(flags, 1), 1));
       }, "Screen Input Interrupted", "Show statistics"},
  };
  // The title, and the last item once End has moved the window to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases change these values, so each pass starts from the same state.
    funcm::VERB.put(1);
    crtstr::DEBUG_SWITCH.put(0);
    oscom::BREAK.put(0);
    c.setup();
    Rows seen;
    // Two waits are needed: the first sends End, and the second comes when the menu has moved and
    // asks again. Only then is the screen copied and the menu closed with Esc.
    when_waiting([&seen] {
      type_keys({k::END});
      when_waiting([&seen] {
        seen = rows();
        type_keys({k::ESC});
      });
    });
    press_break();
    EXPECT_TRUE(shows(seen, c.title));
    EXPECT_TRUE(shows(seen, c.last));
    // The full-screen menu has no Stop item, which also moves its later items up by one.
    if (std::strcmp(c.what, "the full screen") == 0) { EXPECT_FALSE(shows(seen, "Stop the command")); }
    // Ends the full-screen and caller-input states after each case, whether or not it started
    // them, so that they don't change the next menu.
    core<void()>("FULEND")();
    core<void()>("TABEND")();
  }
}

// Verb 47 gets no menu. The callback is there in case one appears: it records that and types Esc,
// so the test fails instead of waiting for a key.
TEST_F(Break, DuringTheVerbWithoutAMenuNothingIsShown) {
  funcm::VERB.put(47);
  const std::vector<uint8_t> before = screen_cells();
  bool asked = false;
  when_waiting([&] {
    asked = shows(rows(), "Interrupted");
    type_keys({k::ESC});
  });
  press_break();
  EXPECT_FALSE(asked);
  EXPECT_EQ(screen_cells(), before);
}

// The keys typed ahead are lost even without a menu, but BREAK stays 0, so the command is not
// stopped.
TEST_F(Break, WithTheMenuSwitchedOffTheBreakOnlyEmptiesTheKeyboard) {
  envir::NO_BREAK_MENU.put(1);
  type_keys({'a', 'b'});
  bool asked = false;
  when_waiting([&] { asked = shows(rows(), "Interrupted"); });
  press_break();
  EXPECT_FALSE(asked);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(oscom::BREAK.get(), 0);
}

TEST_F(Break, TheItemsDoWhatTheyShow) {
  static uint16_t flags = mem::alloc(2);
  uint8_t* source = mem::at(mkfp(flags, 0), 1);
  uint8_t* caller_break = mem::at(mkfp(flags, 1), 1);
  // downs is the number of steps from Continue, the first item, to the item under test. It depends
  // on the menu: the typing toggle is two steps down for a report but one on the full screen,
  // which has no Stop.
  struct Case {
    const char* what;
    std::function<void()> setup;
    int downs;
    std::function<void()> check;
  } cases[] = {
      {"Continue", [] {}, 0, [] { EXPECT_EQ(oscom::BREAK.get(), 0); }},
      {"typing off", [] {}, 2, [] { EXPECT_EQ(oscom::TYPING_OFF.get(), 1); }},
      {"typing on again", [] { oscom::TYPING_OFF.put(1); }, 2, [] { EXPECT_EQ(oscom::TYPING_OFF.get(), 0); }},
      {"paging on", [] {}, 3, [] { EXPECT_EQ(envir::MORE_PAUSE.get(), 1); }},
      {"paging off", [] { envir::MORE_PAUSE.put(1); }, 3, [] { EXPECT_EQ(envir::MORE_PAUSE.get(), 0); }},
      {"the debugger",
       [] {
         funcm::VERB.put(8);
         crtstr::DEBUG_SWITCH.put(1);
       },
       6, [] { EXPECT_EQ(oscom::BREAK.get(), 2); }},
      {"a compile's typing off", [] { funcm::VERB.put(69); }, 2, [] { EXPECT_EQ(oscom::TYPING_OFF.get(), 1); }},
      {"the full screen's typing off", [] { core<void()>("FULBRK")(); }, 1,
       [] { EXPECT_EQ(oscom::TYPING_OFF.get(), 1); }},
      {"line input's Stop", [] { funcm::VERB.put(10); }, 1, [] { EXPECT_EQ(oscom::BREAK.get(), 1); }},
      {"breaking the caller's loop",
       [&] {
         *source = 1;
         // The choice goes to the flag the caller handed over: it becomes 1 while the engine's own
         // BREAK stays 0, so only the caller's loop ends.
         core<void(uint8_t*, uint8_t*)>("TABBRK")(source, caller_break);
       },
       4,
       [&] {
         EXPECT_EQ(*caller_break, 1);
         EXPECT_EQ(oscom::BREAK.get(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    funcm::VERB.put(1);
    crtstr::DEBUG_SWITCH.put(0);
    oscom::BREAK.put(0);
    oscom::TYPING_OFF.put(0);
    envir::MORE_PAUSE.put(0);
    *caller_break = 0;
    // Runs after the resets, so a case can start from the opposite state, such as typing already
    // off.
    c.setup();
    std::vector<int16_t> ks(size_t(c.downs), k::DOWN);
    ks.push_back(k::ENTER);
    when_waiting([ks] {
      for (int16_t key : ks) type_keys({key});
    });
    press_break();
    // Checked before FULEND and TABEND, so the values seen are those the menu choice left.
    c.check();
    core<void()>("FULEND")();
    core<void()>("TABEND")();
  }
}

TEST_F(Break, ChoosingTheTypingToggleTwiceLeavesItAsItWasAndItsTextFollows) {
  // Two steps down is the toggle. Its text names what choosing it will do, so after the first
  // choice the second menu must offer the opposite.
  Rows first = break_with({k::DOWN, k::DOWN, k::ENTER});
  EXPECT_TRUE(shows(first, "Disable typing"));
  EXPECT_EQ(oscom::TYPING_OFF.get(), 1);
  Rows second = break_with({k::DOWN, k::DOWN, k::ENTER});
  EXPECT_TRUE(shows(second, "Enable typing"));
  EXPECT_FALSE(shows(second, "Disable typing"));
  EXPECT_EQ(oscom::TYPING_OFF.get(), 0);
}

TEST_F(Break, TheStatisticsShowTheNonZeroCounters) {
  funcm::VERB.put(1);
  // The statistics title takes the verb's name from the verb table, eight characters padded with
  // blanks.
  std::memcpy(funcm::verb_word(1).ptr(), "TABLE   ", 8);
  statcm::COUNTERS.at(1).put(5);
  statcm::COUNTERS.at(3).put(70000);
  statcm::COUNTERS.at(14).put(9);
  // Nine digits for a place of eight, which is then filled with asterisks instead of a shortened
  // number.
  statcm::COUNTERS.at(16).put(123456789);
  Rows stats, menu_again;
  // Three waits in a row: the menu, the statistics, and the menu again after Enter. Each callback
  // registers the next before it returns.
  when_waiting([&] {
    type_keys({k::END, k::ENTER});  // Show statistics
    when_waiting([&] {
      stats = rows();
      type_keys({k::ENTER});
      when_waiting([&] {
        menu_again = rows();
        type_keys({k::ESC});
      });
    });
  });
  press_break();
  EXPECT_TRUE(shows(menu_again, "Stop the command")) << "the menu is shown again";
  EXPECT_FALSE(shows(menu_again, "Current NON-Zero Statistics"));
  EXPECT_TRUE(shows(stats, "TABLE    Current NON-Zero Statistics"));
  EXPECT_TRUE(shows(stats, "RECORDS:       5"));
  EXPECT_TRUE(shows(stats, "STATS4:    70000"));
  EXPECT_TRUE(shows(stats, "SORTIO: ********")) << "more digits than its place holds";
  EXPECT_FALSE(shows(stats, "INVALID:")) << "the 14th counter is never shown";
  EXPECT_FALSE(shows(stats, "LINES:"));

  // Only the 14th counter is set, and the box must still report that there is nothing to show.
  // With verb 0 there is no verb name, and the title says Quarn.
  for (uint32_t n = 1; n <= 16; ++n) statcm::COUNTERS.at(n).put(n == 14 ? 7 : 0);
  funcm::VERB.put(0);
  when_waiting([&stats] {
    type_keys({k::END, k::ENTER});
    when_waiting([&stats] {
      stats = rows();
      // The first Esc closes the statistics, the second the menu that comes back.
      type_keys({k::ESC, k::ESC});
    });
  });
  press_break();
  EXPECT_TRUE(shows(stats, "Quarn Current NON-Zero Statistics"));
  EXPECT_TRUE(shows(stats, "NO NON-ZERO STATS"));
}

// Each key that closes the statistics (Enter, Space, F3, Esc) shows the
// menu again, with the screen under the box as it was; the menu's own
// choice then ends the break.
TEST_F(Break, TheStatisticsGoBackToTheMenuOnEachOfTheirKeys) {
  std::memcpy(funcm::verb_word(1).ptr(), "TABLE   ", 8);
  statcm::COUNTERS.at(1).put(5);
  paint_pattern();
  const std::vector<uint8_t> before = screen_cells();
  for (int16_t closing : {k::ENTER, k::SPACE, k::F3, k::ESC}) {
    SCOPED_TRACE(closing);
    // The pass before has set it to 1, which would hide a choice that was not taken.
    oscom::BREAK.put(0);
    Rows stats, menu_again;
    when_waiting([&] {
      type_keys({k::END, k::ENTER});
      when_waiting([&] {
        stats = rows();
        type_keys({closing});
        when_waiting([&] {
          menu_again = rows();
          // Home first, because the selection may still be on the statistics item; from the top,
          // one Down is Stop.
          type_keys({k::HOME, k::DOWN, k::ENTER});  // Stop the command
        });
      });
    });
    press_break();
    EXPECT_TRUE(shows(stats, "TABLE    Current NON-Zero Statistics"));
    EXPECT_TRUE(shows(menu_again, "Stop the command")) << "the menu is back";
    EXPECT_FALSE(shows(menu_again, "Current NON-Zero Statistics")) << "the statistics are gone";
    EXPECT_EQ(oscom::BREAK.get(), 1) << "the menu's choice was taken";
    EXPECT_EQ(screen_cells(), before) << "the screen is as it was";
  }
  oscom::BREAK.put(0);
}

TEST_F(Break, ASecondBreakWhileTheMenuIsShownQuits) {
  bool second = false;
  // The second break arrives inside the first one's wait for a key. Its exception is caught here,
  // so the outer menu is still waiting and needs the Esc for press_break to return.
  when_waiting([&] {
    second = true;
    // Quit: the screen cleared, the command stopped, the engine's orderly
    // end, which unwinds to the main program's abort point.
    EXPECT_THROW(host::break_key(), EngineExit);
    EXPECT_EQ(screen_row(12), std::string(80, ' ')) << "the screen is cleared";
    type_keys({k::ESC});
  });
  press_break();
  // The checks inside the callback would be skipped silently if the menu had never waited.
  EXPECT_TRUE(second);
}

// BRKBIN.BIN as a loose file in a directory of its own, with the archive
// out of reach.
struct BadTable : Break {
  std::string dir = qn::test::temp_dir_for_run("qnbrk", "/tmp");
  void SetUp() override {
    const char* install = std::getenv("QRNLOAD");
    ASSERT_NE(install, nullptr);
    // The message file is copied along, so that message 10083 can still be found with its text
    // when the break table is bad.
    std::ifstream in(std::string(install) + "/QRNERR.BIN", std::ios::binary);
    std::ofstream(dir + "/QRNERR.BIN", std::ios::binary) << in.rdbuf();
    // The working directory and QRNLOAD change before Break::SetUp, so the base set-up already
    // runs against the new directory.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ::setenv("QRNLOAD", dir.c_str(), 1);
    Break::SetUp();
  }
  // The stream is a temporary: it replaces the old contents and is closed at the end of the
  // statement, so the next break finds a complete file.
  void write_table(const std::string& bytes) { std::ofstream(dir + "/BRKBIN.BIN", std::ios::binary) << bytes; }
  // Reads the table the damaged copies are made from. A file that can't be opened gives an empty
  // string.
  std::string good_table() {
    std::ifstream in(std::string(QUARN_DIR) + "/../masterbin/BRKBIN.BIN", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(BadTable, AWrongSignatureGivesMessage10083EveryTime) {
  std::string table = good_table();
  // Stops here if the table could not be read; the changes below would otherwise index past the
  // string.
  ASSERT_GT(table.size(), 80u);
  table[7] = '8';  // "BRKBIN=08-15-92 "
  write_table(table);
  // Repeated because a failed load must be reported at each break, not only at the first.
  for (int i = 0; i < 3; ++i) {
    bool asked = false;
    when_waiting([&] { asked = shows(rows(), "Interrupted"); });
    std::string out = press_break();
    EXPECT_NE(out.find("(QRN10083) BREAK MENU BRKBIN.BIN MISSING OR INVALID"), std::string::npos) << i << ": " << out;
    EXPECT_EQ(out.find("ERROR: Missing"), std::string::npos) << "the file is there";
    EXPECT_FALSE(asked) << "no menu";
  }
}

TEST_F(BadTable, ADamagedTableIsRefusedAndAGoodOneUsed) {
  std::string good = good_table();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cut short", good.substr(0, 60)});
  std::string past = good;
  // The table stores its words low byte first: 0xE8 and 0x03 are 0x03E8 = 1000.
  past[46] = char(0xE8), past[47] = char(0x03);  // the standard title at 1000
  cases.push_back({"an offset past the end", past});
  std::string entry = good;
  // The word at 16 is the offset of the standard item list. Its first entry becomes 0x7FFF =
  // 32767, far behind the end of the file.
  const uint16_t list = uint16_t(uint8_t(good[16]) | uint8_t(good[17]) << 8);
  entry[list] = char(0xFF), entry[list + 1] = char(0x7F);
  cases.push_back({"an item past the end", entry});
  std::string count = good;
  count[18] = 40;  // more standard items than the list holds
  cases.push_back({"too many items", count});
  // The standard list laid over the header: every entry names a text the
  // file holds, but relocating the list would turn the header's counts
  // into selectors.
  std::string over = good;
  // Writes a 16-bit value into the copy, low byte first as the table stores it.
  auto word = [&over](int at, uint16_t v) { over[at] = char(v & 0xFF), over[at + 1] = char(v >> 8); };
  word(16, 16), word(20, 16);  // the standard and the further list at 16
  word(18, 3), word(24, 4);    // three standard items in four entries
  word(28, 0);                 // the tabbing count (the fourth entry)
  word(76, 20), word(78, 24);  // the toggle slots, entries of the list
  cases.push_back({"a list over the header", over});
  std::string none = good;
  none[42] = 0, none[43] = 0;  // a full-screen menu of no items
  cases.push_back({"a menu of no items", none});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each damaged table replaces the one before, and the break that follows must read it anew and
    // refuse it.
    write_table(c.bytes);
    bool asked = false;
    when_waiting([&] {
      asked = shows(rows(), "Interrupted");
      type_keys({k::ESC});
    });
    EXPECT_NE(press_break().find("(QRN10083)"), std::string::npos);
    EXPECT_FALSE(asked);
  }
  // After all the refusals a good file must work at the next break, so a failed load may not be
  // remembered as final.
  write_table(good);
  bool asked = false;
  when_waiting([&] {
    asked = true;
    type_keys({k::ESC});
  });
  EXPECT_EQ(press_break().find("(QRN10083)"), std::string::npos);
  EXPECT_TRUE(asked) << "loaded once it is good";
}

}  // namespace
