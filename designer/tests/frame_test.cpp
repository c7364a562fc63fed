// The designer's run frame and messages as a run meets them: the message
// look-up over hand-built files, the memory chain over the engine's core
// pool, and whole PAINT, RPAINT and MASMEN runs with the installed message
// file, without it and with a fixed text taken out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame.h"
#include "host_loader.h"
#include "memory.h"
#include "messages.h"
#include "messages_find.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/smcm.h"
#include "qn/bytes.h"
#include "qn/core_memory.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "reduced_install.h"
#include "temp_dir.h"

QN_EXPORT void PAINT();
QN_EXPORT void RPAINT();
QN_EXPORT void MASMEN();

using namespace qn;
using namespace qn::design;

namespace {

// A message file built by hand: entries (number, offset, line count) and
// the bytes from offset 20 + 6 x entries on.
struct Entry {
  uint16_t number, offset, lines;
};
std::vector<uint8_t> file_of(const std::vector<Entry>& entries, const std::string& texts, uint32_t count = ~0u) {
  std::vector<uint8_t> b(kMsgEntriesAt + kMsgEntryBytes * entries.size(), 0);
  st<uint32_t>(b.data() + kMsgCountAt, count == ~0u ? uint32_t(entries.size()) : count);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = b.data() + kMsgEntriesAt + kMsgEntryBytes * i;
    ENTRY_NUMBER.set(e, entries[i].number);
    ENTRY_OFFSET.set(e, entries[i].offset);
    ENTRY_LINES.set(e, entries[i].lines);
  }
  b.insert(b.end(), texts.begin(), texts.end());
  return b;
}

// Where the texts of a file with n entries start.
uint16_t texts_at(size_t n) { return uint16_t(kMsgEntriesAt + kMsgEntryBytes * n); }

TEST(MessageLookup, LinesAsTheDesignerTakesThem) {
  const std::string long_line = std::string(80, 'a') + "b" + "cdef";
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string texts;
    uint16_t number;
    bool found;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF, CR alone, LF alone end a line", {{7, texts_at(1), 3}}, "one\r\ntwo\rthree\n", 7, true,
       {"one", "two", "three"}},
      {"the first of two entries of one number wins", {{5, texts_at(2), 1}, {5, uint16_t(texts_at(2) + 7), 1}},
       "first\r\nsecond\r\n", 5, true, {"first"}},
      {"entries in any order", {{9, uint16_t(texts_at(2) + 7), 1}, {5, texts_at(2), 1}}, "first\r\nsecond\r\n", 9,
       true, {"second"}},
      {"one TAB is stripped", {{1, texts_at(1), 2}}, "\tx\r\n\t\ty\r\n", 1, true, {"x", "\ty"}},
      {"an 81st character is passed over and the rest is the next line", {{1, texts_at(1), 2}},
       long_line + "\r\n", 1, true, {std::string(80, 'a'), "cdef"}},
      {"a line of exactly 80 characters", {{1, texts_at(1), 1}}, std::string(80, 'z') + "\r\n", 1, true,
       {std::string(80, 'z')}},
      {"the line count says how many lines are taken", {{1, texts_at(1), 1}}, "a\r\nb\r\n", 1, true, {"a"}},
      {"a number not in the file", {{1, texts_at(1), 1}}, "a\r\n", 2, false, {}},
      {"a line count of 0 is missing", {{1, texts_at(1), 0}}, "a\r\n", 1, false, {}},
      {"an offset past the loaded bytes is missing", {{1, 5000, 1}}, "a\r\n", 1, false, {}},
      {"a text running past the loaded bytes is missing", {{1, texts_at(1), 2}}, "a\r\nb", 1, false, {}},
      {"more lines than the text holds is missing", {{1, texts_at(1), 3}}, "a\r\nb\r\n", 1, false, {}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> f = file_of(c.entries, c.texts);
    std::vector<std::string> lines{"stale"};
    EXPECT_EQ(find_message_lines(f.data(), f.size(), c.number, lines), c.found) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST(MessageLookup, FilesWithoutUsableEntries) {
  std::vector<std::string> lines;
  // Count 0: every look-up fails, whatever follows.
  std::vector<uint8_t> f = file_of({{1, texts_at(1), 1}}, "a\r\n", 0);
  EXPECT_FALSE(find_message_lines(f.data(), f.size(), 1, lines));
  // A count past the entries loaded: the walk stops at the loaded bytes.
  f = file_of({{1, texts_at(1), 1}}, "a\r\n", 100000);
  EXPECT_TRUE(find_message_lines(f.data(), f.size(), 1, lines));
  EXPECT_FALSE(find_message_lines(f.data(), f.size(), 2, lines));
  // Shorter than the header.
  EXPECT_FALSE(find_message_lines(f.data(), 19, 1, lines));
  // The same file cut inside its text: what was not loaded is not read.
  f = file_of({{1, texts_at(1), 1}}, "abc\r\n");
  EXPECT_FALSE(find_message_lines(f.data(), f.size() - 2, 1, lines));
  // More than 75 lines: the first 75.
  std::string many;
  for (int k = 0; k < 80; ++k) many += "L" + std::to_string(k) + "\r\n";
  f = file_of({{3, texts_at(1), 80}}, many);
  ASSERT_TRUE(find_message_lines(f.data(), f.size(), 3, lines));
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_EQ(lines[74], "L74");
}

std::vector<uint8_t> installed(const char* name) {
  std::ifstream in(std::string(QUARN_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(MessageLookup, TheInstalledFilesHoldTheTextsTheRunsNeed) {
  const std::vector<uint8_t> f = installed("PAINTERR.BIN");
  ASSERT_GT(f.size(), 20u);
  ASSERT_LE(f.size(), kMessageBufferBytes);
  std::vector<std::string> lines;
  ASSERT_TRUE(find_message_lines(f.data(), f.size(), 993, lines));
  EXPECT_EQ(lines, std::vector<std::string>{"A browse form takes database fields only"});
  ASSERT_TRUE(find_message_lines(f.data(), f.size(), 527, lines));
  EXPECT_EQ(lines[1], "TYPE");
  for (uint16_t n : {49, 50, 51, 94, 98, 517, 528, 532, 533, 534, 975, 977})
    EXPECT_TRUE(find_message_lines(f.data(), f.size(), n, lines)) << n;
  for (const char* help : {"PAINTHP.BIN", "RPAINTHP.BIN"}) {
    const std::vector<uint8_t> h = installed(help);
    ASSERT_GT(h.size(), 20u) << help;
    EXPECT_LE(h.size(), kHelpBufferBytes) << help;
    // The master-file menu's pick list and File/Open.
    EXPECT_TRUE(find_message_lines(h.data(), h.size(), 0xF000, lines)) << help;
    EXPECT_TRUE(find_message_lines(h.data(), h.size(), 0 * 256 + 0, lines)) << help;
  }
}

// ---- runs ------------------------------------------------------------------

int32_t core_used() {
  int32_t used = 0, left = 0;
  CHKCOR(&used, &left);
  return used;
}

void type_keys(const char* keys) {
  test::Host h;
  h.fn<int16_t(int16_t, void*)>("KEYBOARD")(4, const_cast<char*>(keys));
}

// Points the engine's file search at dir (before the host is loaded).
void search_in(const std::string& dir) {
  std::string dos = "C:" + dir;
  for (char& c : dos)
    if (c == '/') c = '\\';
  ::setenv("QRNLOAD", dos.c_str(), 1);
}

// The blocks allocated, and QNCORE (which this program links, so it
// started before there were blocks) given the pointer table.
void start_engine(test::Host& host) {
  ASSERT_EQ(host.docomminit(1), 0);
  auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
  ASSERT_NE(refresh, nullptr);
  refresh(commons());
}

struct Run : ::testing::Test {
  test::Host host;
  void SetUp() override { start_engine(host); }
};

TEST_F(Run, PaintReachesTheFrameAndLeavesNothingBehind) {
  const int32_t before = core_used();
  currnt::DESIGN_RUN_STATUS.put(9);
  type_keys("\x1b\x1b\x1b");
  PAINT();
  // A new screen without a name: the fixed texts loaded, Esc closing the
  // menu bar the run starts with and Esc on the unchanged screen read as
  // the keys of the run, everything freed.
  EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 0);
  EXPECT_EQ(key::pending(), 1);
  EXPECT_EQ(headcm::DESIGN_WORD_443.get(), 5500);
  EXPECT_EQ(headcm::DESIGN_WORD_441.get(), 0);
  EXPECT_EQ(run().chain_head, 0u);
  EXPECT_EQ(core_used(), before);
  // A second run starts as clean as the first.
  type_keys("\x1b\x1b");
  PAINT();
  EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 0);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(core_used(), before);
  // RPAINT likewise: Esc closes its menu bar, Esc leaves; nothing is left
  // to run.
  headcm::DESIGN_MODE.put(1);
  type_keys("\x1b\x1b");
  RPAINT();
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(currnt::DESIGN_BLOCK_ASKED.get(), 0);
  EXPECT_EQ(core_used(), before);
  headcm::DESIGN_MODE.put(0);
  // The master-file menu reads its one key, Esc.
  type_keys("\x1b");
  MASMEN();
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(currnt::CURRENT_WORD.ptr()[0], '*');
  EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 0);
  EXPECT_EQ(core_used(), before);
}

TEST_F(Run, TheHostChainsToTheLibrarysRoutines) {
  const int32_t before = core_used();
  // The run starts with its menu bar open: Esc closes it, Esc leaves the
  // unchanged screen, the third is left over.
  type_keys("\x1b\x1b\x1b");
  currnt::DESIGN_RUN_STATUS.put(9);
  currnt::ERROR_FLAG_32.put(0);
  host.fn<void(const char*, const void*)>("CHAIN")("PAINT   ", nullptr);
  EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 0);
  EXPECT_EQ(key::pending(), 1);
  host.fn<void(const char*, const void*)>("CHAIN")("MASMEN  ", nullptr);
  EXPECT_EQ(currnt::ERROR_FLAG_32.get(), 0);
  EXPECT_EQ(core_used(), before);
  // The library's end.
  auto* wep = reinterpret_cast<int16_t (*)(int16_t)>(mod::sym(mod::load("QNDESIGN"), "WEP"));
  ASSERT_NE(wep, nullptr);
  EXPECT_EQ(wep(0), 1);
}

TEST(RunStatus, TwoWithoutTheMessageFile) {
  if (!test::in_reduced_install()) {
    EXPECT_EQ(test::rerun_without({"PAINTERR.BIN"}), "");
    return;
  }
  // The child's installation is the copy without the file.
  search_in(std::getenv("LD_LIBRARY_PATH"));
  test::Host host;
  start_engine(host);
  const int32_t before = core_used();
  for (void (*routine)() : {PAINT, RPAINT, MASMEN}) {
    currnt::DESIGN_RUN_STATUS.put(0);
    routine();
    EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 2);
    EXPECT_EQ(core_used(), before);
  }
}

TEST(RunStatus, ThreeWithAFixedTextMissing) {
  // The installed file with message 50 renumbered out of the way.
  std::vector<uint8_t> f = installed("PAINTERR.BIN");
  ASSERT_GT(f.size(), 20u);
  const uint32_t count = ld<uint32_t>(f.data() + kMsgCountAt);
  bool renumbered = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = f.data() + kMsgEntriesAt + kMsgEntryBytes * i;
    if (ENTRY_NUMBER.get(e) == 50) {
      ENTRY_NUMBER.set(e, 65000);
      renumbered = true;
    }
  }
  ASSERT_TRUE(renumbered);
  test::TempDir dir("designer-texts-", "/tmp");
  std::ofstream(dir.path() + "/PAINTERR.BIN", std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                                      std::streamsize(f.size()));
  search_in(dir.path());
  test::Host host;
  start_engine(host);
  const int32_t before = core_used();
  type_keys("k");
  for (void (*routine)() : {PAINT, RPAINT, MASMEN}) {
    currnt::DESIGN_RUN_STATUS.put(0);
    routine();
    EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 3);
    EXPECT_EQ(core_used(), before);
  }
  // Nothing was shown, so no key was read.
  EXPECT_EQ(key::pending(), 1);
}

// ---- the memory chain ------------------------------------------------------------

// A run's state as the entry routine leaves it before the main routine:
// the head block, the message buffer, the fixed texts.
struct Chain : Run {
  void SetUp() override {
    Run::SetUp();
    run() = RunState{};
    allocate(10);
    ASSERT_TRUE(load_message_file());
    ASSERT_TRUE(load_fixed_texts());
  }
  void TearDown() override { release_chain(); }
};

TEST_F(Chain, BlocksCarryTwelveBytesAndUnlinkFromAnyPlace) {
  const int32_t start = core_used();
  // The pool hands out 32-byte granules: 20 bytes and the 12 of the chain
  // fill one, 21 need two.
  const farptr a = allocate(20);
  EXPECT_EQ(core_used() - start, 32);
  const farptr b = allocate(21);
  EXPECT_EQ(core_used() - start, 96);
  const farptr c = allocate(100);
  const int length = chain_length();
  // The middle block, then the newest, then null.
  release(b);
  EXPECT_EQ(chain_length(), length - 1);
  release(c);
  EXPECT_EQ(chain_length(), length - 2);
  release(0);
  EXPECT_EQ(chain_length(), length - 2);
  EXPECT_EQ(run().chain_head, mem::add(a, -int64_t(chain::HEADER_BYTES)));
  EXPECT_EQ(chain::NEWER.get(mem::at(run().chain_head, chain::HEADER_BYTES)), run().chain_head);
  release(a);
  EXPECT_EQ(core_used(), start);
  release_chain();
  EXPECT_EQ(run().chain_head, 0u);
}

TEST_F(Chain, AnExhaustedPoolShowsTheNoticeOnceAndTheRestComesFromTheEmergencyArea) {
  // Fill the pool.
  for (int32_t size : {65504, 4096, 32}) {
    int32_t where = 0, rc = 0;
    do GETCOR(&size, &where, &rc);
    while (rc == 0);
  }
  type_keys("ab");
  EXPECT_THROW(allocate(100), EndRun);
  EXPECT_TRUE(run().out_of_memory);
  // The notice read one key.
  EXPECT_EQ(key::pending(), 1);
  // From now on blocks come from SMCM, one after another (after what the
  // notice took), with no notice.
  const uint16_t used = run().emergency_used;
  ASSERT_LT(used, 3000);
  const farptr first = allocate(100);
  EXPECT_EQ(first, mem::add(smcm::DESIGN_EMERGENCY.far(), used));
  EXPECT_EQ(allocate(200), mem::add(first, 100));
  EXPECT_EQ(key::pending(), 1);
  // Nothing is freed any more; passing the 4000 bytes ends the run again.
  const int length = chain_length();
  release(first);
  EXPECT_EQ(chain_length(), length);
  EXPECT_EQ(run().emergency_used, used + 300);
  EXPECT_THROW(allocate(4000u - used - 300u + 1u), EndRun);
  EXPECT_EQ(allocate(4000u - used - 300u), mem::add(first, 300));
  EXPECT_EQ(key::pending(), 1);
  // The chain is still freed whole.
  release_chain();
  EXPECT_EQ(run().chain_head, 0u);
}

TEST_F(Chain, HelpComesFromTheModesHelpFileOnFirstUse) {
  EXPECT_EQ(run().help, 0u);
  type_keys("abc");
  // The master-file menu's help text, then a number the file lacks: the
  // text, then message 977, one key each.
  show_help(0xF000, 2);
  EXPECT_NE(run().help, 0u);
  EXPECT_GT(run().help_loaded, 20u);
  EXPECT_TRUE(run().help_shown);
  EXPECT_EQ(key::pending(), 2);
  help_for_menu_item(7, 7);
  EXPECT_EQ(key::pending(), 1);
}

TEST(Help, AMissingHelpFileIsSaidOnceAndLaterRequestsFindNothing) {
  if (!test::in_reduced_install()) {
    EXPECT_EQ(test::rerun_without({"PAINTHP.BIN"}), "");
    return;
  }
  search_in(std::getenv("LD_LIBRARY_PATH"));
  test::Host host;
  start_engine(host);
  run() = RunState{};
  ASSERT_TRUE(load_message_file());
  ASSERT_TRUE(load_fixed_texts());
  type_keys("abcd");
  // Message 975, then 977: two keys; the next request only 977.
  show_help(0xF000, 2);
  EXPECT_EQ(run().help, 0u);
  EXPECT_EQ(key::pending(), 2);
  show_help(0xF000, 2);
  EXPECT_EQ(key::pending(), 1);
  release_chain();
}

}  // namespace
