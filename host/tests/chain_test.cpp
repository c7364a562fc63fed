// The routine loader driven the way the command loop drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_loader.h"
#include "log_lines.h"
#include "qn/blocks/currnt.h"
#include "qn/module.h"

using namespace qn;

namespace {

// Starts the host's commons before each test, since the tests go on to call CHAIN and to read and
// write the CURRNT fields.
struct Loader : ::testing::Test {
  test::Host host;
  void SetUp() override { ASSERT_EQ(host.docomminit(1), 0); }

  // Runs one routine and returns what it printed. CHAIN takes the name padded with blanks to eight
  // characters, so callers write "PAINT   ".
  std::string chain(const char* name8) {
    testing::internal::CaptureStdout();
    host.fn<void(const char*, const void*)>("CHAIN")(name8, nullptr);
    return testing::internal::GetCapturedStdout();
  }
};

// Text without a newline comes back whole, since find then gives npos.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// Stays -1 until PAINT has run, which tells "never called" from "called without the keyboard held"
// (0).
int held_in_paint = -1;

// QNHOST's qn::key::designer_holds_keyboard, bound from the loaded module.
bool designer_holds_keyboard() {
  using Fn = bool();
  // Looked up once by its mangled C++ name, so a change to the function's name, namespace or
  // parameters has to be repeated here.
  static Fn* fn = reinterpret_cast<Fn*>(mod::sym(mod::load("QNHOST"), "_ZN2qn3key23designer_holds_keyboardEv"));
  return fn != nullptr && fn();
}

}  // namespace

// The screen designer's routines, as this program gives them to CHAIN.
QN_EXPORT void PAINT() { held_in_paint = designer_holds_keyboard() ? 1 : 0; }
// Leaves by an exception, so the keyboard can only be given back while the stack unwinds through
// CHAIN.
QN_EXPORT void RPAINT() { throw std::runtime_error("the run ends"); }

TEST_F(Loader, TheDesignersRoutinesHoldTheKeyboardWhileTheyRun) {
  // Registers this test program itself as QNDESIGN, so CHAIN finds the PAINT and RPAINT exported
  // above.
  mod::register_program("QNDESIGN", "/proc/self/exe");
  // The helper answers false when the symbol is not found, and the EXPECT_FALSE checks would then
  // pass without testing anything.
  ASSERT_NE(mod::sym(mod::load("QNHOST"), "_ZN2qn3key23designer_holds_keyboardEv"), nullptr);
  EXPECT_FALSE(designer_holds_keyboard());
  chain("PAINT   ");
  EXPECT_EQ(held_in_paint, 1);
  EXPECT_FALSE(designer_holds_keyboard()) << "given back on return";
  EXPECT_THROW(chain("RPAINT  "), std::runtime_error);
  EXPECT_FALSE(designer_holds_keyboard()) << "given back when the routine throws";
}

TEST_F(Loader, FailuresShowTheirTextAndSetTheErrorFlag) {
  struct Case {
    const char* routine;
    const char* text;
  } cases[] = {
      {"ZZZZZZZZ", " Function ZZZZZZZZ not implemented.  Press ENTER to continue. "},
      {"WINDOW  ", " QNWINDOW.DLL is missing."},
      {"QRNGRP  ", " QNGRAPH.DLL is missing."},
      {"USECTL  ", " Missing procedure USECTL in QNSHARE.DLL"},
  };
  for (const Case& c : cases) {
    // Both fields are cleared for each case, so the values checked below come from this call and
    // not from the one before.
    currnt::ERROR_FLAG_32.put(0);
    currnt::MESSAGE_NUMBER.put(0);
    EXPECT_EQ(first_line(chain(c.routine)), c.text);
    EXPECT_EQ(currnt::ERROR_FLAG_32.get(), 1) << c.routine;
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), 227) << c.routine;
  }
}

// The handle shows the module's life: the same across two calls, 0 after FREECHAINS, and nonzero
// again after the next call.
TEST_F(Loader, AModuleIsLoadedOnceUntilFreeChains) {
  chain("OPSYS   ");
  mod::hmodule first = mod::handle("QNSHARE");
  ASSERT_NE(first, 0);
  chain("OPSYS   ");
  EXPECT_EQ(mod::handle("QNSHARE"), first);
  host.fn<int16_t()>("FREECHAINS")();
  EXPECT_EQ(mod::handle("QNSHARE"), 0) << "freed with the loaded flag";
  chain("OPSYS   ");
  EXPECT_NE(mod::handle("QNSHARE"), 0) << "loaded again after FREECHAINS";
}

TEST_F(Loader, WhatItCallsGoesToTheLogNotToTheTerminal) {
  testing::internal::CaptureStderr();
  const std::string out = chain("OPSYS   ");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("CHAIN is now calling"), std::string::npos) << out;
  EXPECT_EQ(err.find("CHAIN is now calling"), std::string::npos) << err;
  const std::vector<std::string> logged = test::own_log_lines();
  // The routine name keeps its padding in the log line, hence the run of blanks before "in".
  EXPECT_NE(std::find(logged.begin(), logged.end(), "CHAIN is now calling -> OPSYS    in QNSHARE.DLL"),
            logged.end())
      << log::path();
}

TEST_F(Loader, ModuleServices) {
  auto* load = host.fn<uint16_t(char*, uint16_t, const char*, uint16_t*)>("DOSLOADMODULE");
  auto* get = host.fn<uint16_t(uint16_t, const char*, uint32_t*)>("DOSGETPROCADDR");
  auto* handle = host.fn<uint16_t(const char*, uint16_t*)>("DOSGETMODHANDLE");
  char failure[16] = {};
  uint16_t h = 0;
  EXPECT_EQ(load(failure, sizeof failure, "QNCORE", &h), 0);
  EXPECT_GT(h, 32);
  EXPECT_EQ(load(failure, sizeof failure, "QNCORE.DLL", &h), 0);
  // Only the upper-case suffix is recognised, so this looks for "qncore.dll.DLL" and gives 2, file
  // not found. Since h still held a handle from the call before, the 0 below shows that a failed
  // load clears it.
  EXPECT_EQ(load(failure, sizeof failure, "qncore.dll", &h), 2) << "\".DLL\" is appended once more";
  EXPECT_EQ(h, 0);
  EXPECT_STREQ(failure, "qncore.dll");
  uint16_t core = 0;
  EXPECT_EQ(handle("QNCORE", &core), 0);
  uint32_t entry = 0;
  EXPECT_EQ(get(core, "IADDR", &entry), 0);
  EXPECT_NE(entry, 0u);
  // 127 reports an unknown procedure, and 126 below an unknown module.
  EXPECT_EQ(get(core, "NO_SUCH_ENTRY", &entry), 127);
  EXPECT_EQ(handle("QNNOTHER", &core), 126);
  auto* proc = host.fn<uint32_t(const char*, const char*, uint32_t*)>("_PROC_ADDR");
  uint32_t e = 0;
  uint32_t fail = proc("X", "QNNOTHER", &e);
  // A nonzero result is the far address of a failure record, which carries the module name from
  // byte 9 on.
  ASSERT_NE(fail, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::at(fail, 9)), "QNNOTHER");
  EXPECT_EQ(e, 0u) << "the entry stays unchanged on failure";
}
