// QSET through QNADAPT's export, over a structure of the engine's blocks,
// with QRNWORA (the ORACLE row's maintenance library) logging its calls
// and answering by script.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "qn/adapt/qset.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/mem.h"

namespace {

using namespace qn;
namespace q = qn::adapt::qset;

struct Qset : adapt_test::Adapter {
  std::string log;
  std::vector<uint8_t> cvtx = std::vector<uint8_t>(512, 0);
  void SetUp() override {
    Adapter::SetUp();
    // QNADAPT reaches this engine's blocks through its own pointer table.
    void* refresh = qn::mod::sym(adapt, "QNADAPT");
    ASSERT_NE(refresh, nullptr);
    reinterpret_cast<void (*)(const uint8_t*)>(refresh)(commons());
    log = dir + "/maint.log";
    ::setenv("QN_MAINT_LOG", log.c_str(), 1);
    ::unsetenv("QN_MAINT_SCRIPT");
  }
  void TearDown() override {
    ::unsetenv("QN_MAINT_LOG");
    ::unsetenv("QN_MAINT_SCRIPT");
    Adapter::TearDown();
  }
  // Segments 1 .. n, segment k in file k with the engine file type types[k-1].
  void structure(const std::vector<std::string>& types) {
    levcm::SEGMENT_COUNT.put(int16_t(types.size()));
    for (uint32_t k = 1; k <= types.size(); ++k) {
      levcm::LEVEL.at(k).put(int16_t(k == 1 ? 1 : 2));
      std::memcpy(levcm::segment_name(k).ptr(), adapt_test::word8("SEG" + std::to_string(k)).data(), 8);
      levcm::FILE.at(k).put(uint8_t(k));
      std::memcpy(filctl::name_type_mode(k).ptr(), adapt_test::word8("EMP").data(), 8);
      std::memcpy(filctl::suffix(k).ptr(), adapt_test::word8(types[k - 1]).data(), 8);
    }
  }
  int32_t qset(const char* op, int32_t code, void* fifth) {
    int32_t status = -1;
    ADAPT(QSET)(cvtx.data(), op, &status, &code, static_cast<int32_t*>(fifth));
    return status;
  }
  // The routine's calls so far, one "code value length first-byte" line each.
  std::string calls() {
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// First of the group: the integer addresses of its pieces are made by
// the engine the test program started first.
TEST_F(Qset, AStatementTextInPiecesGoesWholeToTheOracleRoutine) {
  structure({"ORACLE"});
  int32_t indicator = 0;
  ASSERT_EQ(qset("OPN", 0, &indicator), 0);
  const uint16_t sel = qn::mem::alloc(600);
  ASSERT_NE(sel, 0);
  const uint32_t far = qn::mkfp(sel, 0);
  std::memset(qn::mem::ptr(far, 600), 'X', 600);
  const uint32_t at = core<uint32_t(uint32_t)>("IADDR")(far);
  std::vector<uint8_t> record(64, 0);
  uint8_t* r = record.data();
  auto piece = [&](int32_t kind, int32_t more, int32_t length) {
    q::REC_SEGMENT.set(r, kind);
    q::REC_MORE.set(r, more);
    q::REC_FOUND.set(r, length);
    q::REC_PIECE.set(r, at);
    int32_t status = -1;
    const std::string shown = output_of([&] { status = qset("QRN", 16, r); });
    return std::make_pair(status, shown);
  };
  const std::string opened = calls();
  // Two pieces of 300: the second does not fit the 512-byte block.
  EXPECT_EQ(piece(1, 1, 300).first, 0);
  auto [status, shown] = piece(1, 0, 300);
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("STATEMENT TEXT LONGER THAN 510 BYTES"), std::string::npos) << shown;
  EXPECT_EQ(calls(), opened);
  // A kind other than 1 is refused.
  EXPECT_NE(piece(2, 0, 10).second.find("STATEMENT KIND OTHER THAN 1"), std::string::npos);
  // Two pieces that fit: one call with code 16 (the block was released
  // after the refusal, so the text starts afresh).
  EXPECT_EQ(piece(1, 1, 200).first, 0);
  EXPECT_EQ(piece(1, 0, 300).first, 0);
  EXPECT_EQ(calls().substr(opened.size()), "16 0 0 00\n");
  qn::mem::free(sel);
  qset("CLO", 0, nullptr);
}

TEST_F(Qset, TwoSegmentsOfOneTypeShareOneEntryAndTheCloseHappensOnce) {
  structure({"ORACLE", "ORACLE"});
  int32_t indicator = -1;
  EXPECT_EQ(qset("OPN", 0, &indicator), 0);
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(calls(), "11 0 0 00\n");
  EXPECT_EQ(qset("CLO", 0, nullptr), 0);
  EXPECT_EQ(qset("CLO", 0, nullptr), 0);
  EXPECT_EQ(calls(), "11 0 0 00\n12 0 0 00\n");
  // After the close a data action finds no entry and calls nothing.
  std::vector<uint8_t> record(64, 0);
  q::REC_SEGMENT.set(record.data(), 1);
  qset("QRN", 2, record.data());
  EXPECT_EQ(calls(), "11 0 0 00\n12 0 0 00\n");
}

TEST_F(Qset, AnOpenAnswerOfTwoSetsTheIndicatorAndFourRefusesTheOpen) {
  structure({"ORACLE"});
  ::setenv("QN_MAINT_SCRIPT", "2", 1);
  int32_t indicator = 0;
  EXPECT_EQ(qset("OPN", 0, &indicator), 0);
  EXPECT_EQ(indicator, 1);
  qset("CLO", 0, nullptr);
  ::setenv("QN_MAINT_SCRIPT", "0,0,4", 1);  // the second open answers 4
  EXPECT_EQ(qset("OPN", 0, &indicator), 1);
}

TEST_F(Qset, ATypeWithoutARoutineStopsTheOpenAtItsEntryWithMessage101) {
  structure({"ORACLE", "NOSUCH"});
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(filctl::suffix(2).ptr()), 8), "NOSUCH  ");
  ASSERT_EQ(int(levcm::FILE.at(2).get()), 2);
  ASSERT_EQ(int(levcm::SEGMENT_COUNT.get()), 2);
  int32_t indicator = 0, status = 0;
  const std::string shown = output_of([&] { status = qset("OPN", 0, &indicator); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("NO MAINTENANCE ROUTINE FOR THE FILE TYPE : NOSUCH"), std::string::npos) << shown;
  EXPECT_EQ(calls(), "11 0 0 00\n") << shown;  // the entry before it was opened
}

TEST_F(Qset, DataActionsByCode) {
  structure({"ORACLE", "ORACLE"});
  int32_t indicator = 0;
  ASSERT_EQ(qset("OPN", 0, &indicator), 0);
  const std::string opened = calls();
  std::vector<uint8_t> record(44 + 2 * 401, 0);
  uint8_t* r = record.data();
  q::REC_SEGMENT.set(r, 2);

  // Codes the run sends that need no routine.
  EXPECT_EQ(qset("QRN", 1, r), 0);
  EXPECT_EQ(qset("QRN", 5, r), 0);
  EXPECT_EQ(calls(), opened);

  // The record action: the image goes into the buffer, its length rounded.
  q::REC_LENGTH.set(r, 5);
  r[q::REC_IMAGE] = 0xAB;
  ::setenv("QN_MAINT_SCRIPT", "0,1", 1);  // the open, then the record action
  q::REC_FOUND.set(r, 7);
  EXPECT_EQ(qset("QRN", 2, r), 0);
  EXPECT_EQ(q::REC_FOUND.get(r), 1);
  // Code 4 with a selector: 99 sends 14 with 99, 100 sends 15 with 0, 0 sends 4.
  struct Case {
    int32_t selector;
    const char* line;
  };
  const Case cases[] = {{99, "14 99 8 AB\n"}, {100, "15 0 8 AB\n"}, {0, "4 2 8 AB\n"}};
  for (const Case& c : cases) {
    const std::string before = calls();
    q::REC_VALUE.set(r, c.selector);
    qset("QRN", 4, r);
    EXPECT_EQ(calls().substr(before.size()), c.line) << c.selector;
  }

  // The compare action: images whose AND is zero call nothing.
  const std::string before = calls();
  q::REC_LENGTH.set(r, 4);
  std::memset(r + q::REC_IMAGE, 0, 8);
  r[q::REC_IMAGE] = 0x0F;
  r[q::REC_IMAGE + 4] = 0xF0;
  q::REC_FOUND.set(r, 5);
  q::REC_DONE.set(r, 5);
  EXPECT_EQ(qset("QRN", 6, r), 0);
  EXPECT_EQ(calls(), before);
  EXPECT_EQ(q::REC_DONE.get(r), 0);
  EXPECT_EQ(q::REC_FOUND.get(r), 0);
  // ... and whose AND is not zero call the routine with the common bits.
  r[q::REC_IMAGE + 4] = 0xFF;
  EXPECT_EQ(qset("QRN", 6, r), 0);
  EXPECT_EQ(calls().substr(before.size()), "6 2 4 0F\n");
  EXPECT_EQ(q::REC_DONE.get(r), 1);

  // An image longer than the 400-byte buffer is refused, and nothing is called.
  const std::string held = calls();
  q::REC_LENGTH.set(r, 401);
  int32_t status = 0;
  const std::string shown = output_of([&] { status = qset("QRN", 2, r); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("RECORD IMAGE LONGER THAN 400 BYTES : 401"), std::string::npos) << shown;
  EXPECT_EQ(calls(), held);

  EXPECT_EQ(qset("XYZ", 0, nullptr), 1);
  qset("CLO", 0, nullptr);
}

}  // namespace
