// The data-maintenance set-up's refusals and the work-storage routines,
// through QNUPDATE's exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/mem.h"
#include "qn/work_storage.h"

using namespace qn;

namespace {

using VoidFn = void();
using GetFn = void(int32_t*, const int32_t*, int32_t*);
using FreeFn = void(int32_t*);

// Drives set-up and storage routines through the exports of the loaded QNUPDATE, as the engine
// would reach them. Each test gets its own host and runs SetUp first: the commons are initialised,
// the engine core receives their table, and the library is loaded, which fn needs before it can
// look up a name. Tests then set fields in the shared blocks, call an export and read the same
// blocks back.
struct ModifySetUp : ::testing::Test {
  test::Host host;
  mod::hmodule update = 0;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    update = mod::load("QNUPDATE");
    ASSERT_NE(update, 0);
  }
  // The bytes at an integer address.
  static const uint8_t* at(int32_t iaddr, uint32_t n) {
    // Stored addresses are plain integers, so IADDR24 turns one into a far pointer before mem::at
    // yields n readable bytes.
    const uint32_t ia = uint32_t(iaddr);
    uint32_t fp = 0;
    test::core_fn<void(const uint32_t*, uint32_t*)>("IADDR24")(&ia, &fp);
    return mem::at(fp, n);
  }
  template <typename F>
  F* fn(const char* name) {
    auto* p = reinterpret_cast<F*>(mod::sym(update, name));
    // A missing export is recorded as a failure but null is still returned, so a test that must
    // stop there asserts again, as the FLDSAV one does.
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // Runs MODCTL over a description whose master has the SUFFIX; what it
  // wrote.
  std::string modctl(const char* suffix, int32_t verb) {
    // Exactly eight bytes are copied, so callers pad the suffix with blanks to that width.
    std::memcpy(recdes::MASTER_SUFFIX.ptr(), suffix, 8);
    funcm::VERB.put(verb);
    // Clearing the results here keeps one table row's failure from passing as the next row's.
    currnt::ERROR_FLAG.put(0);
    currnt::MESSAGE_NUMBER.put(0);
    statcm::COMMAND_STATUS.put(0);
    testing::internal::CaptureStdout();
    // An exception becomes a test failure, and control still reaches the call that ends the output
    // capture; a capture left open would break the next one.
    try {
      host.fn<void(const char*, const void*)>("CHAIN")("MODCTL  ", nullptr);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "MODCTL threw " << e.what();
    }
    return testing::internal::GetCapturedStdout();
  }
};

}  // namespace

TEST_F(ModifySetUp, TheSuffixDecidesWhetherTheFileIsServed) {
  struct Row {
    const char* suffix;
    int32_t message;  // the failure's message
  } rows[] = {
      {"NOSUCH  ", 438},
      // GNTINT passes the SUFFIX check without an interface row; the file
      // the preparation left unregistered then gives 422.
      {"GNTINT  ", 422},
      {"QRNSAM  ", 422},
      {"QRN     ", 422},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.suffix);
    modctl(r.suffix, 8);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), r.message);
    // The status was zeroed before the run, so this 8 was written during it; the verb 8 passed in
    // goes to a different field.
    EXPECT_EQ(statcm::COMMAND_STATUS.get(), 8);
  }
}

TEST_F(ModifySetUp, TheAdapterVerbStaysWithTheEnginesOwnFiles) {
  const std::string out = modctl("QRN     ", 93);
  EXPECT_EQ(funcm::VERB.get(), 93);
  EXPECT_EQ(out.find("Resetting"), std::string::npos) << out;
}

TEST_F(ModifySetUp, CoreStorageBlocksAreLabelledChainedAndNeverReleased) {
  // Both words must be nonzero to select core-storage mode, which each storage call tests again.
  envir::WORK_AREA_SELECTOR.put(1);
  envir::WORK_AREA_ENABLED.put(1);
  int32_t head = 0, first = 0, second = 0;
  const int32_t size = 100, none = 0;
  fn<GetFn>("MODGETSP")(&head, &size, &first);
  ASSERT_NE(first, 0);
  const int32_t first_link = head;
  // The link word is at byte 8 of the 16-byte header and the caller's bytes start at 16, hence the
  // difference of 8.
  EXPECT_EQ(first_link, first - 8) << "the head names the block's link word";
  fn<GetFn>("POOLGT")(&head, &none, &second);
  ASSERT_NE(second, 0) << "a block of no bytes still takes its header";
  EXPECT_EQ(head, second - 8);
  const uint8_t* block = at(second - 16, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 8), "GETSP   ");
  EXPECT_EQ(workstorage::LINK.get(block), first_link) << "the second block links the first";
  // The size word holds the total taken, not the request: 0 + 32 here, and 132 for the first
  // block.
  EXPECT_EQ(workstorage::SIZE.get(block), 32);
  fn<FreeFn>("MODFRESP")(&head);
  EXPECT_EQ(head, second - 8) << "nothing is released in core-storage mode";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(first - 16, 8)), 8), "GETSP   ");
}

// FLDSAV keeps words 62 and 64 of every description in a core block and
// puts them back, releasing the block.
TEST_F(ModifySetUp, FieldDescriptionWordsAreKeptAcrossTheParse) {
  using FldsavFn = void(const int32_t*, uint8_t*, const int32_t*, int32_t*);
  auto* fldsav = fn<FldsavFn>("FLDSAV");
  ASSERT_NE(fldsav, nullptr);
  const int32_t fields = 3;
  uint8_t* d = block_ptr(Blk::RECDES, recdes::descriptor_offset(1), recdes::DESCRIPTOR_BYTES * fields);
  for (int f = 0; f < fields; ++f) {
    // Every word gets a distinct value, so a swapped field or word shows: the third description
    // holds 62, 642 and 462.
    st<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_WORD_62, int16_t(60 + f));
    st<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_WRITTEN_LENGTH, int16_t(640 + f));
    st<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_LENGTH, int16_t(460 + f));
  }
  int32_t block = 0;
  const int32_t keep = 1, restore = 2;
  currnt::ERROR_FLAG.put(0);
  fldsav(&keep, d, &fields, &block);
  ASSERT_NE(block, 0);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
  // Each description takes four bytes in the block, two 16-bit words, so the third starts at byte
  // 8 of 12.
  EXPECT_EQ(ld<int16_t>(at(block, 12) + 4 * 2), 62);
  EXPECT_EQ(ld<int16_t>(at(block, 12) + 4 * 2 + 2), 642);
  // Overwriting all three words stands in for the parse; only the two kept ones should come back.
  for (int f = 0; f < fields; ++f) {
    st<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_WORD_62, 6);
    st<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_WRITTEN_LENGTH, 0);
    st<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_LENGTH, 9);
  }
  fldsav(&restore, d, &fields, &block);
  EXPECT_EQ(block, 0);
  for (int f = 0; f < fields; ++f) {
    EXPECT_EQ(ld<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_WORD_62), 60 + f);
    EXPECT_EQ(ld<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_WRITTEN_LENGTH), 640 + f);
    // The other words are the parse's.
    EXPECT_EQ(ld<int16_t>(d + recdes::DESCRIPTOR_BYTES * f + recdes::DESCRIPTOR_LENGTH), 9);
  }
  // Restoring without a block does nothing.
  fldsav(&restore, d, &fields, &block);
  EXPECT_EQ(ld<int16_t>(d + recdes::DESCRIPTOR_WORD_62), 60);
}
