// SETCTL as the engine chains it for the SET verb and for the start-up's
// parameter file: the rest of the command line after "SET " in CURRNT's
// line, the full-screen setting left in ENVIR, the line used up, and a
// parameter refused named in its message with the error flag set and the
// parameters after it not applied.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dosname.h"
#include "qn/module.h"
#include "qn/session.h"
#include "temp_dir.h"

using namespace qn;

namespace {

std::string captured;
void capture(const char* text, size_t n) { captured.append(text, n); }

struct SetCommand : ::testing::Test {
  qn::test::TempDir dir{"qnsetctl-", "/tmp"};
  qn::test::Host host;
  std::string was;
  void (*setctl)() = nullptr;

  void SetUp() override {
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    ASSERT_EQ(dos::change_dir(dos::to_dos(dir.path())), 0);
    mod::hmodule h = mod::load("QNSETCTL");
    ASSERT_NE(h, 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, "QNSETCTL"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    setctl = reinterpret_cast<void (*)()>(mod::sym(h, "SETCTL"));
    ASSERT_NE(setctl, nullptr);
    session::set_face(session::Face::Screen);
    captured.clear();
    console::set_writer(&capture);
  }
  void TearDown() override {
    console::set_writer(nullptr);
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
  }

  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir.path() + "/" + name, std::ios::binary) << text;
  }

  // The command as the engine leaves it for SETCTL: the whole line in
  // CURRNT's line area, the scan past "SET ".  Answers what was shown.
  std::string set(const std::string& rest) {
    const std::string line = "SET " + rest;
    std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
    std::memcpy(currnt::LINE_AREA.ptr(), line.data(), line.size());
    currnt::SCAN_POSITION_32.put(4);
    currnt::CHARS_LEFT_32.put(int32_t(rest.size()));
    captured.clear();
    setctl();
    std::string out;
    for (size_t i = 0; i < captured.size(); ++i) {
      out += captured[i];
      if (captured[i] == '\n' && i + 1 < captured.size() && captured[i + 1] == '\r') ++i;
    }
    return out;
  }

  int screen() const { return envir::FULL_SCREEN_SETTING.get(); }
  bool failed() const { return currnt::ERROR_FLAG.get() != 0; }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST_F(SetCommand, TheSettingIsTakenAsTypedAndTheLineUsedUp) {
  struct Case {
    const char* rest;
    int from, to;
  };
  const Case cases[] = {
      {"SCREEN = ON", 0, 1},   {"SCREEN=ON", 0, 1},        {"screen on", 0, 1},  {"Screen = Off", 1, 0},
      {"SCREEN OFF", 1, 0},    {"SCREEN = ON, ?", 0, 1},    {"SCREEN=OFF,SCREEN=ON", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    envir::FULL_SCREEN_SETTING.put(c.from);
    currnt::ERROR_FLAG.put(1);  // a refusal of the command before does not stay
    const std::string out = set(c.rest);
    EXPECT_FALSE(failed()) << out;
    EXPECT_EQ(screen(), c.to);
    EXPECT_EQ(currnt::CHARS_LEFT_32.get(), 0) << "nothing is left for the command loop to read";
    EXPECT_EQ(currnt::SCAN_POSITION_32.get(), int32_t(4 + std::strlen(c.rest)));
    EXPECT_FALSE(has(out, "(QRN")) << out;
  }
}

TEST_F(SetCommand, AQuestionMarkShowsTheSetting) {
  // The line's first character is its carriage control.
  envir::FULL_SCREEN_SETTING.put(1);
  EXPECT_EQ(set("?"), "  SCREEN   = ON\n");
  envir::FULL_SCREEN_SETTING.put(0);
  EXPECT_EQ(set("?"), "  SCREEN   = OFF\n");
  EXPECT_EQ(screen(), 0) << "showing changes nothing";
}

TEST_F(SetCommand, TheFirstParameterRefusedIsNamedAndNothingAfterItIsApplied) {
  put("ADIR.CFG", "");
  ASSERT_EQ(::mkdir((dir.path() + "/PLACE").c_str(), 0700), 0);
  struct Case {
    const char* rest;
    const char* shown;
    int left;  // the setting afterwards, from ON
  };
  const Case cases[] = {
      {"COLOUR = RED", "(QRN10140) UNKNOWN SET PARAMETER: COLOUR", 1},
      {"SCREEN = MAYBE", "(QRN10141) SET SCREEN TAKES ON OR OFF, NOT: MAYBE", 1},
      {"SCREEN", "(QRN10141) SET SCREEN TAKES ON OR OFF, NOT: SCREEN", 1},
      {"USING = NOSUCH.CFG", "(QRN10142) SET PARAMETER FILE NOT FOUND: NOSUCH.CFG", 1},
      {"USING = PLACE", "(QRN10142) SET PARAMETER FILE NOT FOUND: PLACE", 1},
      {"USING", "(QRN10142) SET PARAMETER FILE NOT FOUND: USING", 1},
      {"", "(QRN10144) SET PARAMETER MISSING AFTER: SET", 1},
      {"SCREEN = OFF,", "(QRN10144) SET PARAMETER MISSING AFTER: SET", 0},
      {"COLOUR = RED, SCREEN = OFF", "(QRN10140) UNKNOWN SET PARAMETER: COLOUR", 1},
      {"SCREEN = OFF, COLOUR = RED, SCREEN = ON", "(QRN10140) UNKNOWN SET PARAMETER: COLOUR", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    envir::FULL_SCREEN_SETTING.put(1);
    const std::string out = set(c.rest);
    EXPECT_TRUE(failed());
    EXPECT_TRUE(has(out, c.shown)) << out;
    EXPECT_EQ(screen(), c.left);
    EXPECT_EQ(currnt::CHARS_LEFT_32.get(), 0) << "a refused command is used up too";
  }
}

TEST_F(SetCommand, AParameterFileIsReadLineByLineUpToItsFirstRefusal) {
  // Lines ended by CR LF or LF alone, blank lines and comments passed over.
  put("ON.CFG", "-* the full screen\r\n\r\n  SCREEN = OFF , SCREEN = ON\r\n");
  envir::FULL_SCREEN_SETTING.put(0);
  EXPECT_EQ(set("USING = ON.CFG"), "");
  EXPECT_FALSE(failed());
  EXPECT_EQ(screen(), 1);

  // A refusal inside the file stops it there and the command with it.
  put("BAD.CFG", "SCREEN = ON\nLOUDNESS = 11\nSCREEN = OFF\n");
  envir::FULL_SCREEN_SETTING.put(0);
  const std::string out = set("USING = BAD.CFG, SCREEN = OFF");
  EXPECT_TRUE(failed());
  EXPECT_TRUE(has(out, "(QRN10140) UNKNOWN SET PARAMETER: LOUDNESS")) << out;
  EXPECT_EQ(screen(), 1) << "the lines after the refusal and the rest of the command are not applied";
}

TEST_F(SetCommand, ParameterFilesNestFourDeepAndALoopIsRefused) {
  // F1 names F2 ... F4; F4 sets the screen.
  put("F1.CFG", "USING = F2.CFG\n");
  put("F2.CFG", "USING = F3.CFG\n");
  put("F3.CFG", "USING = F4.CFG\n");
  put("F4.CFG", "SCREEN = ON\n");
  envir::FULL_SCREEN_SETTING.put(0);
  std::string out = set("USING = F1.CFG");
  EXPECT_FALSE(failed()) << out;
  EXPECT_EQ(screen(), 1);

  put("F4.CFG", "USING = F5.CFG\n");
  put("F5.CFG", "SCREEN = OFF\n");
  out = set("USING = F1.CFG");
  EXPECT_TRUE(failed());
  EXPECT_TRUE(has(out, "(QRN10143) SET PARAMETER FILES NESTED TOO DEEPLY AT: F5.CFG")) << out;
  EXPECT_EQ(screen(), 1);

  put("LOOP.CFG", "SCREEN = OFF\nUSING = LOOP.CFG\n");
  out = set("USING = LOOP.CFG");
  EXPECT_TRUE(failed());
  EXPECT_TRUE(has(out, "(QRN10143)")) << out;
}

}  // namespace
