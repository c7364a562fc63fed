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
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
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
    for (const char* v : {"QN_MAINT_SCRIPT", "QN_MAINT_REST", "QN_MAINT_REFUSE", "QN_MAINT_DUMP"}) ::unsetenv(v);
  }
  void TearDown() override {
    ::unsetenv("QN_MAINT_LOG");
    for (const char* v : {"QN_MAINT_SCRIPT", "QN_MAINT_REST", "QN_MAINT_REFUSE", "QN_MAINT_DUMP"}) ::unsetenv(v);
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
  // A structure of segments described in full.
  struct Seg {
    const char* name;
    int16_t level, parent, type, occurs, first, last, key;
    const char* file_type;
  };
  void described(const std::vector<Seg>& segs) {
    levcm::SEGMENT_COUNT.put(int16_t(segs.size()));
    for (uint32_t k = 1; k <= segs.size(); ++k) {
      const Seg& g = segs[k - 1];
      uint8_t* e = levcm::segment_entry(k).ptr();
      std::memset(e, 0, levcm::SEGMENT_BYTES);
      st<int16_t>(e + levcm::SEGMENT_LEVEL, g.level);
      st<int16_t>(e + levcm::SEGMENT_PARENT, g.parent);
      st<int16_t>(e + levcm::SEGMENT_TYPE, g.type);
      st<int16_t>(e + levcm::SEGMENT_OCCURS, g.occurs);
      st<int16_t>(e + levcm::SEGMENT_FIRST_FIELD, g.first);
      st<int16_t>(e + levcm::SEGMENT_LAST_FIELD, g.last);
      st<int16_t>(e + levcm::SEGMENT_RENUMBER, g.key);
      std::memcpy(e + levcm::SEGMENT_NAME, adapt_test::word8(g.name).data(), 8);
      levcm::FILE.at(k).put(uint8_t(k));
      std::memcpy(filctl::name_type_mode(k).ptr(), adapt_test::word8("EMP").data(), 8);
      std::memcpy(filctl::suffix(k).ptr(), adapt_test::word8(g.file_type).data(), 8);
    }
  }
  // Field f's run-time record: the descriptor after the first described
  // segment record.
  uint8_t* field(uint32_t f) { return recdes::descriptor(f).ptr(); }
  static std::string text_of(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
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

TEST_F(Qset, TheOpenDescribesPositionsKeyOrderEntriesOffsetsAndTheFieldBitmap) {
  // A root with three children: keys 1, 3, 2, 4 give the key order
  // 1 -> 3 -> 2 -> 4; segment 3 is an OCCURS segment counted by field 5;
  // segment 2 ends with MAPFIELD; segment 4 is DUMMY.
  described(std::vector<Seg>{{"ROOT", 1, 0, 1, 0, 1, 10, 1, "ORACLE"},
                             {"KIDS", 2, 1, 1, 0, 11, 20, 3, "ORACLE"},
                             {"REPS", 2, 1, 1, -5, 21, 22, 2, "ORACLE"},
                             {"DUMMY", 2, 1, 1, 0, 23, 24, 4, "ORACLE"}});
  recdes::FIRST_SEGMENT_RECORD.put(0);
  recdes::FIELD_COUNT.put(24);
  for (uint32_t f = 1; f <= 24; ++f) {
    uint8_t* d = field(f);
    std::memset(d, 0, recdes::DESCRIPTOR_BYTES);
    std::memcpy(d + q::FIELD_RECORD_NAME, f == 20 ? "MAPFIELD    " : "F           ", 12);
    q::FIELD_RECORD_LENGTH.set(d, 4);
  }
  field(3)[q::FIELD_RECORD_FLAGS + 1] = 0x01;  // takes no room
  std::memset(gtest::SEGMENT_SET.ptr(), 0, 8);
  gtest::SEGMENT_SET.ptr()[0] = 0x80;  // the parser names the root
  const std::string dump = dir + "/structure.txt";
  ::setenv("QN_MAINT_DUMP", dump.c_str(), 1);
  int32_t indicator = 0, status = 0;
  const std::string shown = output_of([&] { status = qset("OPN", 0, &indicator); });
  // The OCCURS segment's entry has the type OCCURS, which has no routine.
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("NO MAINTENANCE ROUTINE FOR THE FILE TYPE : OCCURS"), std::string::npos) << shown;
  // position segment entry parent ancestor descendant sibling next level flags
  EXPECT_EQ(text_of(dump),
            "P 1 1 1 0 0 3 0 3 1 CE00\n"
            "P 2 2 1 1 1 2 4 4 2 E100\n"
            "P 3 3 2 1 1 3 2 2 2 E100\n"
            "P 4 4 0 1 1 4 1 0 2 E500\n"
            "R 1 D0 00\n"
            "R 2 40 00\n"
            "R 3 00 00\n"
            "R 4 10 00\n"
            "B 08001000\n");
  // Offsets run over the fields that take room; the record length ends
  // at the last field.
  EXPECT_EQ(q::FIELD_RECORD_OFFSET.get(field(3)), 8);
  EXPECT_EQ(q::FIELD_RECORD_OFFSET.get(field(4)), 8);
  EXPECT_EQ(q::FIELD_RECORD_OFFSET.get(field(10)), 32);
  EXPECT_EQ(levcm::DATA_LENGTH.at(1).get(), 36);
  EXPECT_EQ(q::FIELD_RECORD_OFFSET.get(field(12)), 4);
  EXPECT_EQ(levcm::DATA_LENGTH.at(2).get(), 40);
  qset("CLO", 0, nullptr);
}

struct Walk : Qset {
  // ROOT (level 1) over A (2) over B (3), then C (2); keys in that order.
  void SetUp() override {
    Qset::SetUp();
    described(std::vector<Seg>{{"ROOT", 1, 0, 1, 0, 0, 0, 1, "ORACLE"},
                               {"A", 2, 1, 1, 0, 0, 0, 2, "ORACLE"},
                               {"B", 3, 2, 1, 0, 0, 0, 3, "ORACLE"},
                               {"C", 2, 1, 1, 0, 0, 0, 4, "ORACLE"}});
  }
  std::vector<uint8_t> record = std::vector<uint8_t>(44 + 400, 0);
  // The calls after the open, with what the action shows.
  struct Result {
    int32_t status;
    std::string calls, shown;
  };
  Result run(int32_t code, int32_t segment) {
    int32_t indicator = 0;
    EXPECT_EQ(qset("OPN", 0, &indicator), 0);
    const std::string opened = calls();
    q::REC_SEGMENT.set(record.data(), segment);
    Result r;
    r.shown = output_of([&] { r.status = qset("QRN", code, record.data()); });
    r.calls = calls().substr(opened.size());
    qset("CLO", 0, nullptr);
    return r;
  }
  // "code value" of each logged call.
  static std::string codes(const std::string& lines) {
    std::istringstream in(lines);
    std::string out, a, b, c, d;
    while (in >> a >> b >> c >> d) out += a + " " + b + "\n";
    return out;
  }
};

TEST_F(Walk, TheSubTreeActsOnEachSegmentTheProbesFindAndCountsThem) {
  // After the open: act on ROOT, probe and act on A and B, B's probe finds
  // no more, A's neither, C is probed and acted on, C's probe ends it.
  ::setenv("QN_MAINT_SCRIPT", "0,0,0,0,0,0,1,1,0,0,1", 1);
  ::setenv("QN_MAINT_REST", "4", 1);  // a walk that went wrong stops here
  q::REC_FOUND.set(record.data(), 9);
  const Result r = run(7, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(codes(r.calls), "7 1\n14 2\n7 2\n14 3\n7 3\n14 3\n14 2\n14 4\n7 4\n14 4\n");
  EXPECT_EQ(q::REC_VALUE.get(record.data()), 4);
  EXPECT_EQ(q::REC_FOUND.get(record.data()), 0);
}

TEST_F(Walk, ASubTreeUnderARefusedSegmentCountsNothingAndAnswersDone) {
  ::setenv("QN_MAINT_REFUSE", "2", 1);
  q::REC_VALUE.set(record.data(), 7);
  const Result r = run(7, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.calls, "");
  EXPECT_EQ(q::REC_VALUE.get(record.data()), 0);
  EXPECT_NE(r.shown.find("THE MAINTENANCE ROUTINE REFUSES THE SEGMENT : EMP/A"), std::string::npos) << r.shown;
}

TEST_F(Walk, TheDescendantChainFollowsTheKeyOrderThroughTheSegmentsOfTheSet) {
  uint8_t* r = record.data();
  q::REC_LENGTH.set(r, 5);
  r[q::REC_IMAGE] = 0xAB;
  r[q::REC_CHAIN_SET] = 0x30;  // B and C
  q::REC_MORE.set(r, 9);
  const Result got = run(8, 1);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.calls, "8 1 8 AB\n8 3 8 AB\n8 4 8 AB\n");
  EXPECT_EQ(q::REC_VALUE.get(r), 3);
  EXPECT_EQ(q::REC_PIECE.get(r), 4u);
  EXPECT_EQ(q::REC_MORE.get(r), 0);
  EXPECT_EQ(r[q::REC_CHAIN_SET], 0);
}

TEST_F(Walk, RefusedSegmentsStopTheChainAndTheCompareWithMessage108) {
  struct Case {
    int32_t code;
    const char* refuse;
    const char* calls;
    const char* named;  // the segment the message names
  };
  // The chain names its start segment, the compare the segment it is given.
  const Case cases[] = {{8, "3", "8 1 4 AB\n", "EMP/ROOT"}, {6, "1", "", "EMP/ROOT"}};
  for (const Case& c : cases) {
    ::setenv("QN_MAINT_REFUSE", c.refuse, 1);
    std::fill(record.begin(), record.end(), 0);
    uint8_t* r = record.data();
    q::REC_LENGTH.set(r, 4);
    r[q::REC_IMAGE] = 0xAB;
    r[q::REC_IMAGE + 4] = 0xFF;
    r[q::REC_CHAIN_SET] = 0x20;  // B
    const Result got = run(c.code, 1);
    EXPECT_EQ(got.status, 1) << c.code;
    EXPECT_EQ(got.calls, c.calls) << c.code;
    EXPECT_NE(got.shown.find(std::string("THE MAINTENANCE ROUTINE REFUSES THE SEGMENT : ") + c.named),
              std::string::npos)
        << got.shown;
  }
}

}  // namespace
