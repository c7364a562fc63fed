// The case work area: its header and directory sizes from the
// description, the reserved input-form slot, the directory's first
// elements, and the bound on every append.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_compile.h"
#include "case_work.h"
#include "elements.h"
#include "parse_fixture.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/levcm.h"

using namespace qn;
using namespace qn::modify;

namespace {

// Exercises the work area in which the elements of a case are laid down as 16-bit words, from its
// sizing to the compiled record. A test sets the segment and field counts with description,
// constructs CaseWork, calls start_case to clear the area and set the count to the header size,
// and then appends. Word positions count from 1, so after a 66-word header the first element
// starts at word 67. An element is a kind, a segment and optional operands, and compile_case
// checks the elements against the segment tree. The area lives in a shared block, so tests can
// inspect it directly as well as through CaseWork.
struct CaseWorkTest : test::ParseTest {};

}  // namespace

// A bitmap word covers 16 fields, rounded up: 16 fields need 1 word, 17 need 2 and 1000 need 63.
// The header is 58 words plus 4 per segment, so no segments give 58 and five give 78. The reserve
// is 44 for the small bitmaps and 66 for the one of 63 words.
TEST_F(CaseWorkTest, SizesFollowTheSegmentAndFieldCounts) {
  struct Row {
    int16_t segments;
    int32_t fields;
    int bitmap_words, header, reserve;
  } rows[] = {
      {2, 40, 3, 66, 44},    {0, 1, 1, 58, 44},     {1, 16, 1, 62, 44},
      {1, 17, 2, 62, 44},    {5, 1000, 63, 78, 66}, {3, 0, 1, 70, 44},
  };
  for (const Row& r : rows) {
    description(r.segments, r.fields);
    CaseWork work;
    EXPECT_EQ(work.bitmap_words(), r.bitmap_words) << r.fields;
    EXPECT_EQ(work.header_size(), r.header) << r.segments;
    EXPECT_EQ(work.reserve(), r.reserve) << r.fields;
  }
}

TEST_F(CaseWorkTest, TheReservedSlotIsLevelZerosFirstElement) {
  description(2, 40);
  // Plants a stale value beyond the 66-word header, so the read after start_case proves that the
  // element space is cleared and not just the header.
  crtstr::CASE_WORK.at(70).put(-1);
  CaseWork work;
  work.start_case();
  EXPECT_EQ(crtstr::CASE_WORK.at(70).get(), 0) << "the area is cleared";
  ASSERT_EQ(work.count(), 66);
  work.write_no_form_slot();
  EXPECT_EQ(work.count(), 76);
  EXPECT_EQ(work.directory_first(0), 67);
  // Ten words: kind 29, segment 0 and, in the sixth word, 67, which is the slot's own position.
  const int16_t slot[10] = {29, 0, 1, 0, 0, 67, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(work.word(67 + i), slot[i]) << i;

  // An element of segment 2 becomes its level's first; a second one does not.
  ASSERT_TRUE(work.begin_element(K_UPDATE, 2));
  ASSERT_TRUE(work.append(int16_t(7)));
  // begin_element writes two words, the kind and the segment. The update took 77 and 78 and its
  // operand 79, so this element starts at 80 while the directory entry stays at 77.
  ASSERT_TRUE(work.begin_element(K_DELETE, 2));
  EXPECT_EQ(work.directory_first(2), 77);
  EXPECT_EQ(work.directory_first(1), 0);
  EXPECT_EQ(work.word(80), K_DELETE);

  // Eight characters pack into four words, 82 to 85, so the long appended next begins at 86, low
  // half first.
  ASSERT_TRUE(work.append_text("SYSPRINT", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(crtstr::CASE_WORK.at(82).ptr()), 8), "SYSPRINT");
  ASSERT_TRUE(work.append_long(0x12345678));
  EXPECT_EQ(work.word(86), 0x5678);
  EXPECT_EQ(work.word(87), 0x1234);
}

TEST_F(CaseWorkTest, NoAppendPassesTheAreasEnd) {
  description(2, 40);
  CaseWork work;
  work.start_case();
  // The word after the area (CRTSTR byte 2048) must survive.
  crtstr::CASE_WORK.at(1024).put(0);
  uint8_t* after = crtstr::CASE_WORK.at(1024).ptr() + 2;
  after[0] = 0x5A;
  after[1] = 0xA5;

  while (work.count() < CaseWork::kCapacity - 3) ASSERT_TRUE(work.append(int16_t(1)));
  const int16_t four[4] = {9, 9, 9, 9};
  EXPECT_FALSE(work.append(four, 4)) << "a block that does not fit is not written in part";
  // The refusal marks the area full although three words are still free; shorter appends below can
  // still succeed.
  EXPECT_TRUE(work.full());
  EXPECT_EQ(work.count(), CaseWork::kCapacity - 3);
  EXPECT_EQ(work.word(CaseWork::kCapacity - 2), 0);
  EXPECT_FALSE(work.append_text("ABCDEFGH", 8));
  // Three words remain, so the first long takes two and the second is refused. That leaves one
  // word for the next append, which brings the count exactly to capacity.
  EXPECT_FALSE(work.append_long(5) && work.append_long(6));
  EXPECT_TRUE(work.append(int16_t(2)));
  EXPECT_EQ(work.count(), CaseWork::kCapacity);
  EXPECT_FALSE(work.append(int16_t(3)));
  EXPECT_FALSE(work.begin_element(K_DELETE, 0));
  EXPECT_EQ(after[0], 0x5A);
  EXPECT_EQ(after[1], 0xA5);
}

// Both limits are inclusive. With a reserve of 44, a plain statement passes at 44 free words and
// fails at 43. Inside a repeat block four more are needed, so 48 passes and 47 fails.
TEST_F(CaseWorkTest, AStatementNeedsTheReserveAndMoreInsideARepeatBlock) {
  description(1, 10);
  CaseWork work;
  work.start_case();
  while (work.count() < CaseWork::kCapacity - 48) work.append(int16_t(0));
  EXPECT_TRUE(work.room_for_statement(false));
  EXPECT_TRUE(work.room_for_statement(true));
  work.append(int16_t(0));
  EXPECT_TRUE(work.room_for_statement(false));
  EXPECT_FALSE(work.room_for_statement(true));
  while (work.count() < CaseWork::kCapacity - 44) work.append(int16_t(0));
  EXPECT_TRUE(work.room_for_statement(false));
  work.append(int16_t(0));
  EXPECT_FALSE(work.room_for_statement(false));
}

// The argument selects the wording: a case name gives messages 10077 and 10078 and a line with the
// name, while a null pointer gives 10079 and no case line.
TEST_F(CaseWorkTest, AFullAreaIsReportedWithTheCaseOrTheMainProcedure) {
  std::string in_case = written([] { report_work_area_full("BIGCASE"); });
  EXPECT_NE(in_case.find("QRN10077"), std::string::npos) << in_case;
  EXPECT_NE(in_case.find("QRN10078"), std::string::npos) << in_case;
  EXPECT_NE(in_case.find("\rIN CASE: BIGCASE"), std::string::npos) << in_case;
  EXPECT_EQ(in_case.find("QRN10079"), std::string::npos) << in_case;
  std::string main_line = written([] { report_work_area_full(nullptr); });
  EXPECT_NE(main_line.find("QRN10079"), std::string::npos) << main_line;
  EXPECT_EQ(main_line.find("IN CASE"), std::string::npos) << main_line;
}

// The second argument of kind_length matters for some kinds: with 3 passed, kinds 52, 59 and 66
// measure 6 against a stored 3, and kind 2 measures 5 against a stored 0. In the other rows both
// lengths agree. Kinds 0 and 84 yield length 0 and no flags.
TEST(ElementKinds, LengthsFlagsAndListsByKind) {
  struct Row {
    int kind, length, stored;
    bool a, b, match, nomatch;
  } rows[] = {
      {1, 2, 2, false, true, true, false},     {2, 5, 0, false, true, true, false},
      {6, 4, 4, true, true, true, false},      {8, 7, 7, false, true, true, false},
      {9, 2, 2, false, true, false, true},     {15, 4, 4, false, false, false, false},
      {17, 9, 9, false, false, false, false},  {27, 10, 10, true, false, false, false},
      {29, 10, 10, true, false, false, false}, {30, 7, 7, false, false, false, false},
      {31, 3, 3, false, false, true, false},   {35, 8, 8, true, false, false, false},
      {43, 3, 3, false, false, true, false},   {44, 10, 10, true, false, false, false},
      {45, 3, 3, false, false, false, true},   {46, 4, 4, false, true, true, false},
      {52, 6, 3, false, true, true, false},    {53, 4, 4, false, true, false, true},
      {59, 6, 3, false, true, false, true},    {60, 4, 4, false, false, false, false},
      {66, 6, 3, false, false, false, false},  {70, 44, 44, false, false, false, false},
      {71, 44, 44, false, false, true, false},  {77, 11, 11, true, true, false, false},
      {78, 12, 12, false, false, false, false}, {80, 12, 12, false, true, false, true},
      {81, 10, 10, true, true, false, false},  {82, 10, 10, true, false, true, false},
      {83, 10, 10, true, false, false, true},  {84, 0, 0, false, false, false, false},
      {0, 0, 0, false, false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(kind_length(r.kind, 3), r.length) << r.kind;
    EXPECT_EQ(stored_kind_length(r.kind), r.stored) << r.kind;
    EXPECT_EQ(runs_while_rejecting(r.kind), r.a) << r.kind;
    EXPECT_EQ(counts_as_action(r.kind), r.b) << r.kind;
    EXPECT_EQ(is_match_kind(r.kind), r.match) << r.kind;
    EXPECT_EQ(is_nomatch_kind(r.kind), r.nomatch) << r.kind;
  }
  int matches = 0, nomatches = 0;
  // The sweep covers kinds without a row above. Each bool adds 0 or 1, so the totals expose a kind
  // gained or lost by either list.
  for (int k = 1; k <= kKindCount; ++k) {
    matches += is_match_kind(k);
    nomatches += is_nomatch_kind(k);
    EXPECT_FALSE(is_match_kind(k) && is_nomatch_kind(k)) << k;
  }
  EXPECT_EQ(matches, 28);
  EXPECT_EQ(nomatches, 25);
}

namespace {

// Segment 1 the root, 2 and 3 its children, named SEG1 to SEG3.
void three_segments() {
  for (uint32_t s = 1; s <= 3; ++s) {
    levcm::LEVEL.at(s).put(int16_t(s == 1 ? 1 : 2));
    levcm::PARENT.at(s).put(int16_t(s == 1 ? 0 : 1));
    levcm::TYPE.at(s).put(1);
    // One digit and four blanks make up exactly the 8 bytes copied into the name.
    const std::string name = "SEG" + std::to_string(s) + "    ";
    std::memcpy(levcm::segment_name(s).ptr(), name.data(), 8);
  }
}

}  // namespace

// The compile checks the steps of a case against the segment tree: a step
// from a segment that is not its target's ancestor is inconsistent (461),
// an action off the path the steps took is out of order (467), and a
// segment of a type the case logic does not walk is named (469) and gets
// no default element.
TEST_F(CaseWorkTest, TheCompileChecksItsStepsAgainstTheSegmentTree) {
  // An element lists its kind, its segment and then its operands. In the third row the step leads
  // from the root to 3, so deleting in its sibling 2 is off the path. In the fifth, 2 is not an
  // ancestor of 3, which also sets the inconsistent flag. Rows with quiet set to 1 repeat a faulty
  // case and expect no message.
  struct Row {
    std::vector<std::vector<int16_t>> elements;
    int16_t type3;
    int32_t quiet;
    bool inconsistent;
    std::string shown;  // "" nothing
  } rows[] = {
      {{{K_STEP, 0, 1}, {K_STEP_MATCH, 1, 3}, {K_DELETE, 3}}, 1, 0, false, ""},
      {{{K_STEP, 0, 203}, {K_DELETE, 1}, {K_DELETE, 3}}, 1, 0, false, ""},
      {{{K_STEP, 0, 3}, {K_DELETE, 2}}, 1, 0, false, "(QRN467) SEGMENT OUT OF ORDER: SEG2"},
      {{{K_STEP, 0, 3}, {K_DELETE, 2}}, 1, 1, false, ""},
      {{{K_STEP, 0, 2}, {K_STEP_MATCH, 2, 3}}, 1, 0, true, "(QRN461) SEGMENT ORDER INCONSISTENT"},
      {{{K_STEP, 0, 1}, {K_STEP_MATCH, 1, 3}, {K_DELETE, 3}}, 6, 0, false, "(QRN469) SEGMENT TYPE NOT SUPPORTED: SEG3"},
      {{{K_STEP, 0, 1}, {K_STEP_MATCH, 1, 3}, {K_DELETE, 3}}, 6, 1, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.elements.size() << " elements, type " << r.type3 << ", quiet " << r.quiet);
    description(3, 12);
    three_segments();
    // Must follow three_segments, which sets the type of segment 3 to 1.
    levcm::TYPE.at(3).put(r.type3);
    envir::QUIET.put(r.quiet);
    CaseWork work;
    work.start_case();
    work.write_no_form_slot();
    for (const std::vector<int16_t>& e : r.elements) {
      ASSERT_TRUE(work.begin_element(e[0], e[1]));
      // A K_DELETE here has just the two words begin_element wrote, so there is nothing left to
      // append.
      if (e.size() > 2) {
        ASSERT_TRUE(work.append(e.data() + 2, int(e.size()) - 2));
      }
    }
    CompiledCase c;
    const std::string out = written([&] { c = compile_case(work); });
    EXPECT_EQ(c.inconsistent, r.inconsistent);
    if (r.shown.empty()) {
      EXPECT_EQ(out.find("(QRN4"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(r.shown), std::string::npos) << out;
    }
    // The default ON NOMATCH element is written for the plain segments only.
    const int16_t first = c.record[size_t(41 + 4 * 3 + 2 - 1)];
    // The index is 41 + 12 + 2 - 1 = 54 from zero, the record's word 55 counted from one. It must
    // be filled for type 1 and zero for type 6, in the quiet row too.
    EXPECT_EQ(first != 0, r.type3 <= 4);
  }
  // QUIET is a shared block and the last row leaves 1 in it.
  envir::QUIET.put(0);
}
