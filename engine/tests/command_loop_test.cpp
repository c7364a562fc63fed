// The engine's entry ROOT and its command loop driven the way the host
// drives them: the start-up once, then re-entries for commands typed into
// the keyboard ring with a command limit; the effective command text built
// at start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_loader.h"
#include "qn/blocks/bins2.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/wenvir.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/task.h"
#include "qn/win.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace qn;

namespace {

struct Engine : ::testing::Test {
  // A short directory: the engine's file definitions hold paths of up to
  // 64 characters.
  qn::test::TempDir temp{"qnloop-", "/tmp"};
  std::string dir = temp.path();
  std::string old_cwd;
  test::Host* host = nullptr;

  void SetUp() override {
    fs::create_directories(dir + "/windir");
    ::setenv("QUARN_WINDIR", (dir + "/windir").c_str(), 1);
    old_cwd = fs::current_path().string();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    delete host;
  }

  // The blocks, with QNCORE given this program's pointer table.
  void start_host() {
    host = new test::Host;
    ASSERT_EQ(host->docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
  }

  void put(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

  // Calls ROOT with the task's command tail; what the engine wrote.
  std::string root(int16_t count, int16_t limit) {
    wenvir::COMMANDS_RUN.put(count);
    wenvir::COMMAND_LIMIT.put(limit);
    testing::internal::CaptureStdout();
    test::core_fn<void(const uint8_t*)>("ROOT")(mem::at(task::command_tail(), 128));
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  void type(const std::string& text) {
    std::string t = text;
    host->fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
  }

  std::string command_text() {
    const uint8_t* b = block_ptr(Blk::BINS2, 0, bins2::STARTUP_WORK);
    return std::string(reinterpret_cast<const char*>(b + 1));
  }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST_F(Engine, AStartUpFillsTheVerbTableAndTheUserName) {
  task::set_command_tail(" NOMENU");
  start_host();
  root(0, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(funcm::verb_word(13).ptr()), 8), "FIN     ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(funcm::verb_word(21).ptr()), 8), "EX      ");
  EXPECT_NE(ctlstr::USER_NAME.ptr()[0], ' ') << "the user's name is there";
  EXPECT_EQ(wenvir::COMMAND_LIMIT.get(), 1) << "a limit the host set is kept";
}

TEST_F(Engine, WithALimitOfOneEachReentryRunsOneCommandAndLeavesTheNextInTheRing) {
  task::set_command_tail(" NOMENU");
  start_host();
  root(0, 1);
  type("REMOTE\rRETYPE\r");
  std::string first = root(1, 1);
  EXPECT_TRUE(has(first, "(QRN10017) REMOTE REQUEST MISSING")) << first;
  EXPECT_FALSE(has(first, "(QRN026)")) << first;
  EXPECT_EQ(key::pending(), 7) << "RETYPE and its Enter wait in the ring";
  std::string second = root(1, 1);
  EXPECT_TRUE(has(second, "(QRN026) NO PREVIOUS REPORT FOR THIS COMMAND")) << second;
  EXPECT_EQ(key::pending(), 0);
}

TEST_F(Engine, AProcedureStartedByTheOneCommandRunsToItsEndBeforeTheReturn) {
  put("T.QEX", "-* two commands\nREMOTE\nRETYPE\n");
  task::set_command_tail(" NOMENU");
  start_host();
  root(0, 1);
  type("EX T\rINHERIT X\r");
  std::string out = root(1, 1);
  size_t remote = out.find("(QRN10017)");
  size_t retype = out.find("(QRN026)");
  ASSERT_NE(remote, std::string::npos) << out;
  ASSERT_NE(retype, std::string::npos) << out;
  EXPECT_LT(remote, retype);
  EXPECT_FALSE(has(out, "Valid options")) << out;
  EXPECT_EQ(key::pending(), 10) << "INHERIT X and its Enter are left";
  EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
}

TEST_F(Engine, TheCommandTextJoinsTheSettingsTheConfigurationFileAndTheTail) {
  put("windir/WQUARN.INI",
      "[CMDLINE]\r\nCMD1=nomenu,nobanner\r\nTitle=Sales Desk\r\nEX=Start\r\n");
  put("WQUARN.CFG", "fuse=one\r\n-* a comment\r\n indented\r\nlast\r\n");
  task::set_command_tail(" nogui");
  start_host();
  root(0, 1);
  EXPECT_EQ(command_text(), "NOMENU NOBANNER TITLE=Sales Desk EX Start FUSE=ONE LAST  NOGUI") << "|"
                                                                                               << command_text() << "|";
}

TEST_F(Engine, NoconfigLeavesTheConfigurationFileOutAlsoFromTheSettings) {
  put("windir/WQUARN.INI", "[CMDLINE]\r\nCMD=noconfig,nomenu\r\n");
  put("WQUARN.CFG", "fromfile\r\n");
  task::set_command_tail(" x");
  start_host();
  root(0, 1);
  EXPECT_EQ(command_text(), "NOCONFIG NOMENU  X");
}

TEST_F(Engine, ConfigNamesAnotherConfigurationFileAndIsBlankedOutOfTheTail) {
  put("OTHER.CFG", "other\r\n");
  put("WQUARN.CFG", "default\r\n");
  task::set_command_tail(" a CONFIG=OTHER.CFG b NOMENU");
  start_host();
  root(0, 1);
  std::string text = command_text();
  EXPECT_TRUE(has(text, "OTHER ")) << text;
  EXPECT_FALSE(has(text, "DEFAULT")) << text;
  EXPECT_FALSE(has(text, "CONFIG=")) << text;
  EXPECT_TRUE(has(text, " A ")) << text;
  EXPECT_TRUE(has(text, " B")) << text;
}

TEST_F(Engine, AModuleOfTheLoaderIsLoadedOnceAndItsRoutineCalledAgain) {
  task::set_command_tail(" NOMENU");
  start_host();
  root(0, 1);
  mod::hmodule first = mod::handle("QNSTART");
  ASSERT_NE(first, 0);
  std::memset(funcm::VERB_TABLE.ptr(), ' ', funcm::VERB_TABLE.len);
  int32_t parameter = 0;
  host->fn<void(const char*, const void*)>("CHAIN")("PCINIT  ", &parameter);
  EXPECT_EQ(mod::handle("QNSTART"), first);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(funcm::verb_word(13).ptr()), 8), "FIN     ")
      << "PCINIT ran again and filled the table";
}

TEST_F(Engine, AFaultInsideACommandEndsThatCommandOnly) {
  task::set_command_tail(" NOMENU");
  start_host();
  root(0, 1);
  // The statistics block taken away: every command that clears its
  // statistics meets a memory fault.
  const unsigned slot = slot_of(Blk::STATCM);
  const farptr statcm = slot_pointer(commons(), slot);
  set_slot_pointer(commons(), slot, 0);
  test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
  type("REMOTE\r");
  std::string out = root(1, 1);
  EXPECT_TRUE(has(out, "(QRNERROR) COMMAND FAILED")) << out;
  EXPECT_FALSE(has(out, "(QRN10017)")) << out;
  type("REMOTE\r");
  out = root(1, 1);
  EXPECT_TRUE(has(out, "(QRNERROR) COMMAND FAILED")) << "each command fails on its own\n" << out;
  // With the block back the next command runs as ever.
  set_slot_pointer(commons(), slot, statcm);
  test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
  type("REMOTE\r");
  out = root(1, 1);
  EXPECT_TRUE(has(out, "(QRN10017) REMOTE REQUEST MISSING")) << out;
}

}  // namespace

namespace {

// A stop taken at the pump of one particular record: the record layer lets
// the waiting messages through before each record.  The message asks
// again at every pump (the stop word of the pump ends each pump after
// it), and the interrupt dialog's stop is taken once the stack file is
// open for writing, that is between two stacked records of EX.
uint8_t* stack_entry = nullptr;
void (*stop_the_command)() = nullptr;
bool stopped = false;
int32_t stop_while_stacking(win::hwnd w, uint16_t message, uint16_t, uint32_t) {
  if (message != win::WM_USER || stopped) return 0;
  if (df::OPEN_STATE.get(stack_entry) == df::OPEN_WRITE) {
    stop_the_command();
    stopped = true;
    wenvir::STOP.put(0);
    return 0;
  }
  wenvir::STOP.put(1);
  win::post(w, win::WM_USER, 0, 0);
  return 0;
}

TEST_F(Engine, AStopTakenWhileEXStacksTheProcedureEndsTheChain) {
  put("T.QEX", "REMOTE\nREMOTE\nREMOTE\nREMOTE\n");
  task::set_command_tail(" NOMENU");
  start_host();
  root(0, 1);
  int16_t flag = 0;
  const farptr path = test::core_fn<decltype(_RFDEF)>("_RFDEF")(reinterpret_cast<const uint8_t*>("QRNSTACK"), &flag);
  ASSERT_EQ(flag, 1);
  stack_entry = mem::at(path, 1) - df::DOS_PATH;
  stop_the_command = host->fn<void()>("BRKKILLEXICUTION");
  ASSERT_NE(stop_the_command, nullptr);
  // EX's own step, with the procedure's name left on the line.
  uint8_t* line = currnt::LINE_AREA.ptr();
  std::memset(line, ' ', currnt::LINE_AREA.len);
  line[0] = 'T';
  currnt::SCAN_POSITION.put(0);
  currnt::CHARS_LEFT.put(80);
  oscom::BREAK.put(0);
  envir::STACKED_PENDING.put(0);
  envir::STACKED_QUEUED.put(0);
  win::hwnd w = win::create("stopper", &stop_while_stacking);
  ASSERT_NE(w, 0);
  win::post(w, win::WM_USER, 0, 0);
  auto* qexec = reinterpret_cast<void (*)()>(mod::sym(mod::load("QNEXEC"), "QEXEC"));
  ASSERT_NE(qexec, nullptr);
  qexec();
  win::destroy(w);
  wenvir::STOP.put(0);
  EXPECT_TRUE(stopped) << "the stop came while the lines were stacked";
  EXPECT_EQ(oscom::BREAK.get(), 1);
  EXPECT_EQ(envir::STACKED_QUEUED.get(), 0) << "none of the procedure's lines is left to run";
  EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
  oscom::BREAK.put(0);
}

}  // namespace
