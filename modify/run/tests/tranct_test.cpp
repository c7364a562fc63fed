// TRANCT through the module exports after the set-up and the parser, over
// the engine's own blocks: what only the blocks show (the route a run
// cannot change through, the adapter password at the close).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "tranct.h"

using namespace qn;
using namespace qn::test;

namespace {

using Routine = void();

struct Controller : FilesTest {
  std::string out;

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
    write_bytes(at("EMP.MAS"),
                "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
                "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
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

  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::string t = l + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
  }

  // The procedure is parsed, then `before` runs, then TRANCT over the
  // typed transactions.
  template <typename Before>
  void run(const std::vector<std::string>& procedure, const std::vector<std::string>& data, Before before) {
    testing::internal::CaptureStdout();
    type(procedure);
    bind<Routine>("QNUPDATE", "MODPAR")();
    const bool parsed = currnt::ERROR_FLAG.get() == 0;
    if (parsed) {
      bind<Routine>("QNSHARE", "MODSET")();
      before();
      type(data);
      bind<Routine>("QNUPDATE", "TRANCT")();
    }
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(parsed) << out;
  }
};

TEST_F(Controller, AChangeThroughARouteThatCannotMakeItIsRejectedWithItsMessage) {
  run({"FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}, {"A00001,1500", "END"}, [] {
    // The file is served by a data adapter this installation has not got.
    std::memcpy(filctl::suffix(1).ptr(), "SQLDATA ", 8);
  });
  EXPECT_NE(out.find("(QRN428) NO ROUTE SERVES THE FILE SUFFIX: SQLDATA"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     0  REJECTED=     1"), std::string::npos) << out;
  EXPECT_EQ(statcm::SEGMENTS_INPUT.get(), 0);
}

TEST_F(Controller, TheAdapterPasswordIsWipedWhenTheRunCloses) {
  run({"FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}, {"A00001,1500", "END"},
      [] { std::memcpy(tlcom::PASSWORD.ptr(), "SECRET12", 8); });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tlcom::PASSWORD.ptr()), 8), std::string(8, '\0'));
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     1"), std::string::npos) << out;
}

TEST_F(Controller, APerformFrameIsElevenWordsAndTheStackGrowsByFour) {
  static_assert(sizeof(modify::PerformFrame) == 44);
  std::vector<std::string> procedure = {"FREEFORM EMP_ID SALARY", "PERFORM C1", "MATCH EMP_ID", "ON NOMATCH INCLUDE"};
  for (int i = 1; i <= 5; ++i) {
    procedure.push_back("CASE C" + std::to_string(i));
    procedure.push_back("PERFORM C" + std::to_string(i + 1));
    procedure.push_back("ENDCASE");
  }
  procedure.insert(procedure.end(), {"CASE C6", "TYPE \"DEEP\"", "ENDCASE", "END"});
  run(procedure, {"A00001,1500", "END"}, [] {});
  EXPECT_NE(out.find("DEEP"), std::string::npos) << out;
  EXPECT_EQ(modify::perform_capacity(), 8) << "six frames: the first four and four more";
}

}  // namespace

TEST_F(Controller, ChangesGoBackToTheFileAtTheCheckpointsAndTheCloseNotAtEveryChange) {
  // Twelve includes into one page, a checkpoint every six: the page goes
  // back twice and once at the close, not twelve times.
  std::vector<std::string> data;
  for (int i = 10; i < 22; ++i) data.push_back("A000" + std::to_string(i) + ",1500");
  data.push_back("END");
  int32_t io_before = 0;
  run({"CHECK 6", "FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}, data, [&] {
    io_before = statcm::FILE1_IO.get() + statcm::OTHER_FILES_IO.get();
  });
  EXPECT_NE(out.find("TOTAL=    12  ACCEPTED=    12"), std::string::npos) << out;
  const int32_t io = statcm::FILE1_IO.get() + statcm::OTHER_FILES_IO.get() - io_before;
  EXPECT_GE(io, 1);
  EXPECT_LE(io, 6);
}
