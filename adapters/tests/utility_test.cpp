// The adapter utility routines through their exports: bit strings,
// storage chains in the engine's core area, the work area, queues, the
// keyword=value parser, width moves, the move to an integer address, BR14
// and the CVTX refresh.
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/utility.h"
#include "qn/adapt/loader.h"
#include "qn/blocks/cvtx.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/code.h"

using namespace qn;
using namespace qn::adapt;

namespace {

// Tests call each routine through its export with ADAPT(name) and check both the result and the
// bytes left behind. The fixture adds what several of them share: core_used, read before and after
// a storage test so that a block not given back shows as a difference, and descriptor and text,
// which write and read the text descriptors that _AXPARS works on. Many routines store 32-bit
// addresses in emulated memory, so tests often hold the same bytes twice, as a native pointer to
// read through and as a far address to compare with. BR14's test also needs six and g_br14_sum,
// the routine called and the place where it leaves its result.
struct AdapterUtility : adapt_test::Adapter {
  // Core bytes in use (CHKCOR).
  int32_t core_used() {
    int32_t used = 0, left = 0;
    core<void(int32_t*, int32_t*)>("CHKCOR")(&used, &left);
    return used;
  }
  // The descriptor holds the far address that mem::copy_text returns, not the characters
  // themselves. LENGTH is a 16-bit signed field, so a text must stay below 32768 characters.
  std::vector<uint8_t> descriptor(const std::string& text) {
    std::vector<uint8_t> d(textdesc::kBytes);
    textdesc::LENGTH.set(d.data(), int16_t(text.size()));
    textdesc::TYPE.set(d.data(), textdesc::kText);
    textdesc::CLASS.set(d.data(), textdesc::kFixed);
    textdesc::TEXT.set(d.data(), mem::copy_text(text));
    return d;
  }
  // A length of zero or less gives an empty string before TEXT is looked at, so a descriptor
  // without a valid address can still be read.
  static std::string text(const uint8_t* d) {
    const int16_t n = textdesc::LENGTH.get(d);
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(mem::at(textdesc::TEXT.get(d), uint32_t(n))), size_t(n));
  }
};

// The routine called by BR14 returns nothing, so its sum is left here. The test clears it first.
int32_t g_br14_sum = 0;
void six(void* a, void* b, void* c, void* d, void* e, void* f) {
  // a and f are dereferenced and must not be null, while b to e only count as 1 each when they
  // arrive null. The sum therefore shows that the middle arguments were passed through as nulls.
  g_br14_sum = *static_cast<int32_t*>(a) + *static_cast<int32_t*>(f) + (b == nullptr) + (c == nullptr) +
               (d == nullptr) + (e == nullptr);
}

}  // namespace

TEST_F(AdapterUtility, BitStringsChangeOnlyTheBitsTheLengthCovers) {
  int32_t status = -1;
  const uint8_t a[2] = {0xF0, 0xFF}, b[2] = {0x3C, 0x3F};
  uint8_t r[2] = {0x00, 0x15};
  ADAPT(_ANDBTS)(10, a, b, r, &status);
  EXPECT_EQ(r[0], 0x30);
  EXPECT_EQ(r[1], 0x15) << "the two high bits of byte 1 are 0 & 0, the six low ones keep their value";
  EXPECT_EQ(status, 0);
  const uint8_t c[2] = {0xFF, 0xC0};
  uint8_t o[2] = {0x00, 0x15};
  // Ten bits are one byte and the two high bits of the next: F0 OR FF is FF, then the top bits 11
  // join the untouched low six of 0x15, giving 0xD5.
  ADAPT(_ORBTS)(10, a, c, o, &status);
  EXPECT_EQ(o[0], 0xFF);
  EXPECT_EQ(o[1], 0xD5);
  uint8_t nand[1] = {0};
  ADAPT(_NANDBT)(8, a, b, nand, &status);
  EXPECT_EQ(nand[0], 0x0C) << "b AND NOT a";
  uint8_t n[1] = {0x0F};
  ADAPT(_NOTBTS)(4, a, n, &status);
  EXPECT_EQ(n[0], 0x0F) << "NOT 1111 is 0000 in the top four bits";
  uint8_t s[2] = {0, 0};
  // Twelve bits fill byte 0 and the high half of byte 1. Clearing three bits afterwards takes the
  // top of byte 0 only, FF to 1F.
  ADAPT(_SETBTS)(12, s, &status);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0xF0);
  ADAPT(_CLRBTS)(3, s, &status);
  EXPECT_EQ(s[0], 0x1F);
  uint8_t none[1] = {0x5A};
  // A zero or negative length must touch no byte at all.
  ADAPT(_SETBTS)(0, none, &status);
  ADAPT(_SETBTS)(-4, none, &status);
  EXPECT_EQ(none[0], 0x5A);

  // The expected result is the difference of the first unequal bytes taken as signed: 0x80 against
  // 0x01 is -128 - 1 = -129. A last byte that is only partly covered is masked first, so with 12
  // bits 0x3F and 0x30 are equal, while 0x40 and 0x30 give 16.
  struct Compare {
    int16_t n;
    std::vector<uint8_t> a, b;
    int32_t result;
  } compares[] = {
      {8, {0x80}, {0x01}, -129}, {8, {0x01}, {0x80}, 129}, {16, {0x12, 0x34}, {0x12, 0x34}, 0},
      {12, {0x12, 0x3F}, {0x12, 0x30}, 0}, {12, {0x12, 0x40}, {0x12, 0x30}, 16}, {0, {0x01}, {0x02}, 0},
  };
  for (const Compare& c2 : compares)
    EXPECT_EQ(ADAPT(_CMPBTS)(c2.n, c2.a.data(), c2.b.data(), &status), c2.result) << c2.n;
  // The results fit the first nonzero byte, masked to the length and read as signed. With 9 bits,
  // 00 FF keeps only the top bit of the second byte, 0x80, hence -128; with 3 bits, 0x10 lies
  // outside the mask and gives 0.
  struct Check {
    int16_t n;
    std::vector<uint8_t> bits;
    int32_t result;
  } checks[] = {{3, {0x80}, -128}, {3, {0x10}, 0}, {16, {0x00, 0x01}, 1}, {9, {0x00, 0xFF}, -128}, {0, {0xFF}, 0}};
  for (const Check& k : checks) EXPECT_EQ(ADAPT(_CHKBTS)(k.n, k.bits.data(), &status), k.result) << k.n;
}

TEST_F(AdapterUtility, MovbtaCopiesBitsAndClearsWhatTheSourceDoesNotCover) {
  int32_t status = -1;
  const uint8_t source[1] = {0xC0};  // bits 1 and 2
  uint8_t target[1] = {0xFF};
  // The arguments are count and first bit of the source, then count and first bit of the target,
  // with bits numbered from 1 at the high end. Two source bits go into a field of five, so the
  // other three are cleared: 1 11 000 11 is 0xE3.
  ADAPT(_MOVBTA)(2, 1, source, 5, 2, target, &status);
  EXPECT_EQ(target[0], 0xE3) << "bits 2-3 from the source, 4-6 cleared, 1, 7 and 8 kept";
  uint8_t kept[1] = {0xAA};
  // A target count of 0 leaves the target alone even though the source has bits to give.
  ADAPT(_MOVBTA)(2, 1, source, 0, 1, kept, &status);
  EXPECT_EQ(kept[0], 0xAA);
  // From a later first bit, across a byte.
  const uint8_t src2[2] = {0x01, 0x80};  // bits 8 and 9
  uint8_t t2[1] = {0};
  ADAPT(_MOVBTA)(2, 8, src2, 2, 1, t2, &status);
  EXPECT_EQ(t2[0], 0xC0);
  EXPECT_EQ(status, 0);
}

TEST_F(AdapterUtility, StorageChainsAreFreedNewestFirstAndStopAtADamagedLabel) {
  const int32_t before = core_used();
  farptr chain = 0;
  std::vector<farptr> areas;
  for (int32_t size : {10, 100, 1000}) {
    farptr area = 0;
    ADAPT(DGETSP)(&chain, &size, &area);
    ASSERT_NE(area, 0u);
    // Filling each area to its full size would spoil the header of a block that overlapped it, and
    // the link checks below would then fail.
    std::memset(mem::at(area, uint32_t(size)), 0x5A, size_t(size));
    areas.push_back(area);
  }
  // The chain variable and the links hold the address of a block's link field, not of its start or
  // of the caller's area. Hence the step back by kHeader and forward to LINK_FIELD.
  EXPECT_GT(core_used(), before);
  // Each block's link names the one before it; the chain names the newest.
  EXPECT_EQ(chain, areas[2] - storblk::kHeader + storblk::LINK_FIELD);
  EXPECT_EQ(storblk::LINK.get(mem::at(areas[2] - storblk::kHeader, 16)), areas[1] - storblk::kHeader + storblk::LINK_FIELD);
  EXPECT_EQ(storblk::LINK.get(mem::at(areas[0] - storblk::kHeader, 16)), 0u);
  // The size kept in the header is more than was asked for: 132 for a request of 100.
  EXPECT_EQ(storblk::SIZE.get(mem::at(areas[1] - storblk::kHeader, 16)), 132);
  ADAPT(DFRESP)(&chain);
  EXPECT_EQ(chain, 0u);
  EXPECT_EQ(core_used(), before);
  ADAPT(DFRESP)(&chain);  // an empty chain does nothing
  EXPECT_EQ(core_used(), before);

  // A G-chain of integer addresses, whose middle block's label is damaged:
  // only the newest is freed.
  uint32_t g = 0;
  std::vector<farptr> gs;
  for (int32_t size : {16, 16, 16}) {
    farptr area = 0;
    ADAPT(GGETSP)(&g, &size, &area);
    ASSERT_NE(area, 0u);
    gs.push_back(area);
  }
  // g is an integer address, so CF turns it into a far pointer before it can be compared with the
  // area addresses.
  EXPECT_EQ(ADAPT(CF)(g), gs[2] - storblk::kHeader + storblk::LINK_FIELD);
  const int32_t with_three = core_used();
  // The label begins at the block's first byte. Changing one character is enough to make the walk
  // stop here.
  mem::at(gs[1] - storblk::kHeader, 1)[0] = 'X';
  // The walk frees gs[2], meets the damaged label of gs[1] and goes no further, so gs[0] is not
  // reached either. The chain variable is cleared all the same.
  ADAPT(GFRESP)(&g);
  EXPECT_EQ(g, 0u);
  EXPECT_LT(core_used(), with_three) << "the newest block was freed";
  EXPECT_GT(core_used(), before) << "the blocks behind the damaged one stay allocated";
  // A size the core area cannot give: no block, the chain unchanged.
  farptr area = 1;
  farptr chain2 = 0;
  const int32_t huge = 70000;
  // area starts at 1 so that the 0 found afterwards must have been stored by the routine.
  ADAPT(DGETSP)(&chain2, &huge, &area);
  EXPECT_EQ(area, 0u);
  EXPECT_EQ(chain2, 0u);
}

TEST_F(AdapterUtility, CoreBlocksWorkAreasAndMovesToIntegerAddresses) {
  const int32_t before = core_used();
  const int32_t size = 64;
  farptr block = 0;
  int32_t rc = -1;
  ADAPT(GGETCR)(&size, &block, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(mem::ptr(block, 64), nullptr);
  // MVCAX to the block's integer address.
  const uint32_t ia = core<uint32_t(uint32_t)>("IADDR")(block);
  const int16_t n = 5;
  // Count and target address are both passed by reference, and the target is the integer address
  // from IADDR, not the far pointer.
  ADAPT(MVCAX)(&n, reinterpret_cast<const uint8_t*>("HELLO"), &ia);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::at(block, 5)), 5), "HELLO");
  ADAPT(GFRECR)(&size, &block, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(core_used(), before);
  // A variable that names no core block is left as it is.
  farptr foreign = mkfp(mem::alloc(16), 0);
  // This segment comes from mem::alloc, not from the core area. A failed release must keep the
  // variable, whereas the successful one above cleared it.
  ADAPT(GFRECR)(&size, &foreign, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_NE(foreign, 0u);

  // Three elements of ten bytes and the 8 bytes in front make the total of 38. The returned
  // address is that of the elements, and bytes 8 to 37 must be zero.
  const farptr work = ADAPT(_NTCALLC)(3, 10);
  ASSERT_NE(work, 0u);
  const uint8_t* head = mem::at(work - workarea::kHeader, 38);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "NTCL");
  EXPECT_EQ(workarea::TOTAL.get(head), 38);
  for (int i = 8; i < 38; ++i) EXPECT_EQ(head[i], 0) << i;
  EXPECT_EQ(ADAPT(_NTCALLC)(300, 300), 0u) << "more than the core area's largest block";
  EXPECT_EQ(ADAPT(_NTCALLC)(-1, 10), 0u);

  // Width moves.
  const uint16_t minus_one = 0xFFFF;
  uint32_t wide = 0;
  // Widening is unsigned: 0xFFFF becomes 65535, not -1.
  ADAPT(MV2TO4)(&minus_one, &wide);
  EXPECT_EQ(wide, 65535u);
  const uint8_t byte = 0xF0;
  uint16_t w16 = 0;
  ADAPT(MV1TO2)(&byte, &w16);
  EXPECT_EQ(w16, 0xF0);
  // wide still holds 65535 here, so the result 0xF0 also shows that the upper bytes are cleared.
  ADAPT(MV1TO4)(&byte, &wide);
  EXPECT_EQ(wide, 0xF0u);
  const uint32_t big = 0x12345678;
  uint8_t low = 0;
  // Narrowing keeps the low-order part: 0x12345678 gives 0x78 in one byte and 0x5678 in two.
  ADAPT(MV4TO1)(&big, &low);
  EXPECT_EQ(low, 0x78);
  ADAPT(MV4TO2)(&big, &w16);
  EXPECT_EQ(w16, 0x5678);
  ADAPT(MV2TO1)(&w16, &low);
  EXPECT_EQ(low, 0x78);
}

TEST_F(AdapterUtility, QueuesAreCircularThroughTheirHead) {
  // Head and elements share one segment, at offsets 0, 8, 16 and 24. The routines take native
  // pointers but store far addresses, so each place is named in both forms.
  const uint16_t sel = mem::alloc(64);
  uint8_t* base = mem::at(mkfp(sel, 0), 64);
  uint8_t* head = base;
  uint8_t *e1 = base + 8, *e2 = base + 16, *e3 = base + 24;
  const farptr h = mkfp(sel, 0), f1 = mkfp(sel, 8), f2 = mkfp(sel, 16), f3 = mkfp(sel, 24);
  EXPECT_EQ(ADAPT(_INSQUE)(head, e1, 2), 0) << "an empty queue takes the element whatever the position";
  EXPECT_EQ(queue::FIRST.get(head), f1);
  EXPECT_EQ(queue::LAST.get(head), f1);
  EXPECT_EQ(queue::NEXT.get(e1), h);
  EXPECT_EQ(queue::PREVIOUS.get(e1), h);
  ADAPT(_INSQUE)(head, e2, 2);  // at the end
  ADAPT(_INSQUE)(head, e3, 0);  // at the front
  // head -> e3 -> e1 -> e2 -> head
  EXPECT_EQ(queue::FIRST.get(head), f3);
  EXPECT_EQ(queue::NEXT.get(e3), f1);
  EXPECT_EQ(queue::NEXT.get(e1), f2);
  EXPECT_EQ(queue::NEXT.get(e2), h);
  EXPECT_EQ(queue::LAST.get(head), f2);
  EXPECT_EQ(queue::PREVIOUS.get(e2), f1);
  EXPECT_EQ(queue::PREVIOUS.get(e1), f3);
  EXPECT_EQ(queue::PREVIOUS.get(e3), h);
  // Positions out of range are refused with a code for the side they miss on: -2 below, 3 above.
  // _REMQUE answers -2 and 2 in the same way.
  EXPECT_EQ(ADAPT(_INSQUE)(head, e1, -2), -2);
  EXPECT_EQ(ADAPT(_INSQUE)(head, e1, 5), 3);
  // Removing the middle one.
  EXPECT_EQ(ADAPT(_REMQUE)(e1, 0), 0);
  EXPECT_EQ(queue::NEXT.get(e3), f2);
  EXPECT_EQ(queue::PREVIOUS.get(e2), f3);
  // Position 1 is accepted with result 0, yet it only shows a message, so the links have to be
  // checked to see that e2 is still queued.
  std::string shown = output_of([&] { EXPECT_EQ(ADAPT(_REMQUE)(e2, 1), 0); });
  EXPECT_NE(shown.find("REMQUE is broken, call VQK"), std::string::npos) << shown;
  EXPECT_EQ(queue::NEXT.get(e3), f2) << "nothing unlinked";
  EXPECT_EQ(ADAPT(_REMQUE)(e2, -1), -2);
  EXPECT_EQ(ADAPT(_REMQUE)(e2, 4), 2);
  // An element outside emulated memory is refused.
  uint8_t native_element[8] = {};
  // The result is 0 here as well; only the unchanged FIRST tells that the element was not linked.
  EXPECT_EQ(ADAPT(_INSQUE)(head, native_element, 0), 0);
  EXPECT_EQ(queue::FIRST.get(head), f3);
}

TEST_F(AdapterUtility, AxparsTakesKeywordValueItems) {
  // One call of the parser. The steps of a case use the same item descriptor, which the routine
  // itself moves past what it has read.
  struct Step {
    int32_t result;
    const char* keyword;
    const char* value;
  };
  // In these cases 1 is an item closed by its comma, 2 that nothing is left, 4 a word without an
  // equals sign and 5 an equals sign without a value. "VAL," is a value without a keyword. In "K=V
  // W," the W is dropped, and the next call returns 2.
  struct Case {
    const char* text;
    std::vector<Step> steps;
  } cases[] = {
      {"NAME=ABC, TYPE='X Y',", {{1, "NAME", "ABC"}, {1, "TYPE", "X Y"}, {2, "", ""}}},
      {"$", {{3, "", ""}}},
      {"ABC", {{4, "ABC", ""}}},
      {"A=", {{5, "A", ""}}},
      {"  ", {{2, "", ""}}},
      {"VAL,", {{1, "", "VAL"}, {2, "", ""}}},
      {"K=V W,", {{1, "K", "V"}, {2, "", ""}}},
      {"K=V", {{7, "K", ""}}},
      {"K=V$", {{7, "K", ""}}},
      {"K='A B' X", {{7, "K", "A B"}}},
      {"K='A,B'", {{8, "K", "A"}}},
      {"K='  AB'", {{8, "K", "AB"}}},
      {"K=\"Q\",", {{1, "K", "Q"}, {2, "", ""}}},
      {"ab'x'", {{4, "", ""}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> item = descriptor(c.text);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      uint8_t keyword[textdesc::kBytes], value[textdesc::kBytes];
      // The fill gives both descriptors a negative length, which text() reads as empty. The TYPE
      // check below therefore proves that the value descriptor was really written, even where an
      // empty value is expected.
      std::memset(keyword, 0xEE, sizeof keyword);
      std::memset(value, 0xEE, sizeof value);
      EXPECT_EQ(ADAPT(_AXPARS)(item.data(), keyword, value), c.steps[i].result) << c.text << " step " << i;
      EXPECT_EQ(text(keyword), c.steps[i].keyword) << c.text << " step " << i;
      EXPECT_EQ(text(value), c.steps[i].value) << c.text << " step " << i;
      EXPECT_EQ(textdesc::TYPE.get(value), textdesc::kText);
    }
  }
}

TEST_F(AdapterUtility, Br14CallsTheRoutineItsVariableHolds) {
  g_br14_sum = 0;
  const uint32_t routine = code::of(&six);
  int32_t a = 40, f = 2;
  // The routine is passed as the address of a variable holding its code value. The sum is 40 + 2
  // and 1 for each of the four nulls, 46.
  ADAPT(BR14)(&a, nullptr, nullptr, nullptr, nullptr, &f, &routine);
  EXPECT_EQ(g_br14_sum, 46);
  const uint32_t none = 0;
  ADAPT(BR14)(&a, nullptr, nullptr, nullptr, nullptr, &f, &none);  // nothing to call
  // The maintenance routines of the link table are called this way.
  uint32_t placeholder = 0;
  ADAPT(MODLNK)(adapt_test::word8("QRN").data(), &placeholder);
  ASSERT_NE(placeholder, 0u);
  ADAPT(BR14)(&a, nullptr, nullptr, nullptr, nullptr, &f, &placeholder);
}

TEST_F(AdapterUtility, TextsmRefreshesTheCvtxWords) {
  gtest::CURRENT_TEST.put(2);
  levcm::SEGMENT_COUNT.put(-3);
  recdes::FIELD_COUNT.put(10);
  recdes::OWN_FIELDS.put(7);
  // A nonzero start makes the 0 expected below evidence that the refresh ran.
  cvtx::REFRESH_WORD.put(99);
  uint32_t cvtx_address = block_far(Blk::CVTX);
  ADAPT(TEXTSM)(&cvtx_address);
  EXPECT_EQ(cvtx::REFRESH_WORD.get(), 0);
  // Test number 2 becomes the address two entry lengths past TEST_ENTRIES, not a number.
  EXPECT_EQ(cvtx::CURRENT_TEST.get(), block_far(Blk::GTEST) + gtest::TEST_ENTRIES + 2 * gtest::TEST_ENTRY_BYTES);
  EXPECT_EQ(cvtx::SEGMENTS.get(), -3) << "sign-extended";
  EXPECT_EQ(cvtx::FIELDS.get(), 10);
  EXPECT_EQ(cvtx::RANGE_END.get(), 7);
  // Another address: the library's own CVTX block is refreshed all the same.
  uint32_t other = 0x12340000;
  recdes::FIELD_COUNT.put(11);
  ADAPT(TEXTSM)(&other);
  EXPECT_EQ(cvtx::FIELDS.get(), 11);
}

// When the blocks move, the host hands every loaded engine library the new
// pointer table: QNADAPT, loaded by name, gets it too.
TEST_F(AdapterUtility, TheHostsRefreshReachesTheLibrary) {
  // Two copies of the pointer table: moved differs only in its CVTX slot, and original puts things
  // back afterwards.
  std::vector<uint8_t> original(commons(), commons() + kPointerTableBytes), moved = original;
  const uint16_t sel = mem::alloc(block_size(Blk::CVTX));
  set_slot_pointer(moved.data(), slot_of(Blk::CVTX), mkfp(sel, 0));
  auto* update = host->fn<void(const uint8_t*)>("UPDATEALLCOMMONS");
  update(moved.data());
  uint32_t cvtx_address = mkfp(sel, 0);
  recdes::FIELD_COUNT.put(21);
  ADAPT(TEXTSM)(&cvtx_address);
  // The old table goes back before the checks, so cvtx::FIELDS reads the old block again while the
  // new one is read by its own address. A failed check then leaves no moved pointer behind.
  update(original.data());
  EXPECT_EQ(ld<int32_t>(mem::at(mkfp(sel, cvtx::FIELDS.off), 4)), 21) << "the library wrote to the moved block";
  EXPECT_NE(cvtx::FIELDS.get(), 21);
}
