// QEXEC as the command loop chains it for EX: the procedure named next on
// the line is found in the current directory, its lines (comments left
// out, &NAME replaced by the line's parameters) stacked in QRNSTACK in
// front of what was waiting there, each record the line's 80 columns, its
// line number in the file and the procedure's name; ENVIR counts them.
// A procedure not found, a line too long or no name at all is said, sets
// the error flag and leaves the stack as it was.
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
#include "qn/blocks/oscom.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dosname.h"
#include "qn/module.h"
#include "qn/recio.h"
#include "qn/session.h"
#include "temp_dir.h"

using namespace qn;

namespace {

std::string captured;
void capture(const char* text, size_t n) { captured.append(text, n); }

const uint8_t* const kStack = reinterpret_cast<const uint8_t*>("QRNSTACK");
// A stacked record: the line's 80 columns, its line number in the
// procedure (32-bit), the procedure's 18-character name.
constexpr uint32_t kColumns = 80, kLineNumberAt = 80, kNameAt = 84;
constexpr int16_t kRecord = 102;

struct Stacked {
  std::string text;  // the 80 columns, trailing blanks cut
  int32_t line;
  std::string name;  // the 18-character name-type-mode name
  bool operator==(const Stacked& o) const { return text == o.text && line == o.line && name == o.name; }
};

std::ostream& operator<<(std::ostream& os, const Stacked& s) {
  return os << "{\"" << s.text << "\", " << s.line << ", \"" << s.name << "\"}";
}

struct Exec : ::testing::Test {
  // A short directory: the engine's file definitions hold paths of up to
  // 64 characters.
  qn::test::TempDir dir{"qnexec-", "/tmp"};
  qn::test::Host host;
  std::string was;
  void (*qexec)() = nullptr;

  void SetUp() override {
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    ASSERT_EQ(dos::change_dir(dos::to_dos(dir.path())), 0);
    mod::hmodule h = mod::load("QNEXEC");
    ASSERT_NE(h, 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, "QNEXEC"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    qexec = reinterpret_cast<void (*)()>(mod::sym(h, "QEXEC"));
    ASSERT_NE(qexec, nullptr);
    envir::PROCEDURE_INPUT.put(0);
    envir::STACKED_PENDING.put(0);
    envir::STACKED_QUEUED.put(0);
    oscom::BREAK.put(0);
    funcm::VERB.put(0);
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

  // EX with the rest of its line as the command loop leaves it; answers
  // what was shown.
  std::string ex(const std::string& rest) {
    std::memset(currnt::COMMAND_LINE.ptr(), ' ', currnt::COMMAND_LINE.len);
    std::memcpy(currnt::COMMAND_LINE.ptr(), rest.data(), rest.size());
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(int16_t(rest.size()));
    currnt::ERROR_FLAG.put(0);
    captured.clear();
    qexec();
    return captured;
  }

  // Lines waiting in the stack before EX, as another part of the engine
  // stacks them.
  void stack_waiting(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::vector<uint8_t> r(size_t(kRecord), ' ');
      std::memcpy(r.data(), l.data(), l.size());
      st<int32_t>(r.data() + kLineNumberAt, 0);
      int16_t size = kRecord, rc = 0;
      PUTREC(&size, kStack, r.data(), &rc);
      ASSERT_EQ(rc, 0);
    }
    CLOSE(kStack, nullptr);
    envir::STACKED_QUEUED.put(int32_t(lines.size()));
  }

  // Every record of the stack, read as the command loop reads it.
  std::vector<Stacked> stack() {
    std::vector<Stacked> out;
    for (int n = 0; n < 100; ++n) {
      uint8_t r[512] = {};
      int16_t size = 0, rc = 0;
      GETREC(&size, kStack, r, &rc);
      if (rc != 0 || size <= 0) break;
      EXPECT_EQ(size, kRecord);
      std::string text(reinterpret_cast<const char*>(r), kColumns);
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back({text, ld<int32_t>(r + kLineNumberAt), std::string(reinterpret_cast<const char*>(r + kNameAt), 18)});
    }
    CLOSE(kStack, nullptr);
    return out;
  }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The name a procedure's records carry: file name, type and mode.
std::string qex(const std::string& file) {
  std::string n = file;
  n.resize(8, ' ');
  return n + "QEX     * ";
}

TEST_F(Exec, TheProcedureIsStackedLineByLineWithoutItsComments) {
  put("T.QEX", "-* a comment\nTYPE ONE\n-* another\nTYPE TWO\r\nFIN\n");
  const std::string shown = ex("T");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << shown;
  EXPECT_EQ(envir::STACKED_QUEUED.get(), 3);
  EXPECT_EQ(envir::STACKED_PENDING.get(), 0);
  EXPECT_EQ(currnt::CHARS_LEFT.get(), 0) << "the line is used up";
  const std::vector<Stacked> want = {{"TYPE ONE", 2, qex("T")}, {"TYPE TWO", 4, qex("T")}, {"FIN", 5, qex("T")}};
  EXPECT_EQ(stack(), want);
}

TEST_F(Exec, TheLinesParametersReplaceTheirNamesInTheProcedure) {
  put("P.QEX", "TYPE &NAME LIVES IN &City\nTYPE &UNSET &NAME2 && &\nTYPE &NAMEX\n");
  const std::string shown = ex("P name=SMITH, CITY='NEW YORK' NAME2=X");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << shown;
  const std::vector<Stacked> want = {
      {"TYPE SMITH LIVES IN NEW YORK", 1, qex("P")}, {"TYPE &UNSET X && &", 2, qex("P")}, {"TYPE &NAMEX", 3, qex("P")}};
  EXPECT_EQ(stack(), want);
}

TEST_F(Exec, AnEmptyProcedureStacksNothingAndLeavesWhatWasWaiting) {
  put("EMPTY.QEX", "");
  put("NOTES.QEX", "-* only\n-* comments\n");
  for (const char* name : {"EMPTY", "NOTES"}) {
    SCOPED_TRACE(name);
    stack_waiting({"TYPE WAITING"});
    const std::string shown = ex(name);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << shown;
    EXPECT_EQ(envir::STACKED_QUEUED.get(), 1);
    const std::vector<Stacked> got = stack();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "TYPE WAITING");
  }
}

TEST_F(Exec, WhatWasWaitingRunsAfterTheProcedure) {
  put("T.QEX", "TYPE IN T\n");
  stack_waiting({"TYPE WAITING 1", "TYPE WAITING 2"});
  const std::string shown = ex("T.QEX");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << shown;
  EXPECT_EQ(envir::STACKED_QUEUED.get(), 3);
  const std::vector<Stacked> got = stack();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Stacked{"TYPE IN T", 1, qex("T")}));
  EXPECT_EQ(got[1].text, "TYPE WAITING 1");
  EXPECT_EQ(got[2].text, "TYPE WAITING 2");
}

TEST_F(Exec, AProcedureThatCannotBeRunIsSaidAndTheStackStaysAsItWas) {
  put("LONG.QEX", "TYPE FIRST\nTYPE &WORD\n");
  const std::string eighty(80, 'X');
  put("EXACT.QEX", "TYPE " + std::string(75, 'Y') + "      \n");
  struct Case {
    const char* rest;
    const char* shown;
  };
  const std::string long_line = "LONG WORD=" + eighty;
  const Case cases[] = {
      {"NOSUCH", "(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH"},
      {"TOOLONGNAME", "(QRN227) FILE OR ROUTINE NOT FOUND: TOOLONGNAME"},
      {long_line.c_str(), "(QRN10120) PROCEDURE LINE LONGER THAN 80 CHARACTERS IN LONG"},
      {"", "(QRN295) MISSING VALUE FOR EX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    stack_waiting({"TYPE WAITING"});
    const std::string shown = ex(c.rest);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
    EXPECT_TRUE(has(shown, c.shown)) << shown;
    EXPECT_EQ(envir::STACKED_QUEUED.get(), 1);
    const std::vector<Stacked> got = stack();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "TYPE WAITING");
  }
  // A line of 80 characters once its trailing blanks are gone is taken.
  envir::STACKED_QUEUED.put(0);
  ex("EXACT");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
  const std::vector<Stacked> got = stack();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "TYPE " + std::string(75, 'Y'));
}

}  // namespace
