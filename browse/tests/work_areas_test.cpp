// BROWSE's work areas and hold line through the record-browsing library's
// and the screen module's exports: the four areas set up in their table
// in HOLDCM and released again (also when memory runs out half way), and
// the hold line shown by the screen module with the text the engine holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/virtual_screen.h"

namespace {

using namespace qn;

struct Areas : ::testing::Test {
  test::Host host;
  mod::hmodule browse = 0, screen = 0;

  template <typename F>
  F* fn(mod::hmodule m, const char* name) {
    void* p = mod::sym(m, name);
    if (p == nullptr) ADD_FAILURE() << "no export " << name;
    return reinterpret_cast<F*>(p);
  }

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    fn<void(const uint8_t*)>(mod::load("QNCORE"), "QNCORE")(commons());
    browse = mod::load("QNRECBRW");
    screen = mod::load("QNSCREEN");
    mod::load("QNKEYIN");
    ASSERT_NE(browse, 0);
    fn<void(const uint8_t*)>(browse, "QNRECBRW")(commons());
  }
  void TearDown() override { mem::fail_after(0); }

  int16_t workset() {
    int16_t r = -5;
    fn<void(int16_t*)>(browse, "WORKSET")(&r);
    return r;
  }
  int16_t workfree() {
    int16_t r = -5;
    fn<void(int16_t*)>(browse, "WORKFREE")(&r);
    return r;
  }
  uint32_t area(int16_t k) { return fn<uint32_t(const int16_t*)>(browse, "WORKAREA")(&k); }
  static uint32_t entry(uint32_t k) { return holdcm::WORK_AREA_POINTER.at(k).get(); }

  void type(const std::vector<int16_t>& keys) {
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (int16_t k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = uint8_t(k & 0xFF);
      rec[1] = uint8_t(uint16_t(k) >> 8);
      keyboard(key::PUT, rec);
    }
  }
  int16_t next_key() { return fn<int16_t()>(mod::load("QNKEYIN"), "GETKEY")(); }
  std::vector<std::string> rows() { return screen::dump_rows(fn<uint32_t()>(screen, "_SCREEN_BUFFER")()); }
  void write(int row, const std::string& t) {
    const int16_t f = screen::WRITE_TEXT, n = int16_t(t.size()), at = int16_t(row * screen::kColumns);
    fn<void(const int16_t*, ...)>(screen, "SCREEN")(&f, t.data(), &n, &at);
  }
};

TEST_F(Areas, TheFourAreasAreSetUpInTheirTableAndReleased) {
  // Whatever the table held before is cleared.
  std::memset(holdcm::WORK_AREA_TABLE.ptr(), 0x5A, holdcm::WORK_AREA_TABLE.len);
  const uint32_t before = mem::in_use();
  ASSERT_EQ(workset(), 0);
  const uint32_t sizes[] = {500, 3100, 3100, 3100};
  for (uint32_t k = 1; k <= 4; ++k) {
    const uint32_t p = entry(k);
    ASSERT_NE(p, 0u) << k;
    // Allocated by the front end itself: no shared block's handle.
    EXPECT_EQ(holdcm::WORK_AREA_HANDLE.at(k).get(), 0) << k;
    EXPECT_EQ(fpoff(p), 0) << k;
    EXPECT_EQ(mem::size(fpsel(p)), sizes[k - 1]) << k;
    EXPECT_EQ(area(int16_t(k - 1)), p) << k;
    // The area is there to be written: a whole screen-save buffer's worth.
    ASSERT_NE(mem::ptr(p, sizes[k - 1]), nullptr);
    std::memset(mem::ptr(p, sizes[k - 1]), 0xEE, sizes[k - 1]);
  }
  for (uint32_t k = 5; k <= 10; ++k) {
    EXPECT_EQ(entry(k), 0u) << k;
    EXPECT_EQ(holdcm::WORK_AREA_HANDLE.at(k).get(), 0) << k;
  }
  EXPECT_EQ(area(4), 0u);
  EXPECT_EQ(area(-1), 0u);
  EXPECT_EQ(area(10), 0u);
  EXPECT_EQ(std::vector<uint8_t>(holdcm::WORK_AREA_TABLE.ptr(), holdcm::WORK_AREA_TABLE.ptr() + 8),
            std::vector<uint8_t>(8, 0));
  EXPECT_EQ(mem::in_use(), before + 4);
  const uint16_t first = fpsel(entry(1));
  EXPECT_EQ(workfree(), 0);
  EXPECT_EQ(mem::in_use(), before);
  EXPECT_FALSE(mem::valid(first));
  for (uint32_t k = 1; k <= 10; ++k) EXPECT_EQ(entry(k), 0u) << k;
  // Released twice, nothing more happens.
  EXPECT_EQ(workfree(), 0);
  EXPECT_EQ(mem::in_use(), before);
}

TEST_F(Areas, AnAreaThatCannotBeHadStopsTheSetUpAndTheOthersAreReleased) {
  const uint32_t before = mem::in_use();
  // The third allocation fails: the first two stay in the table, and the
  // set-up answers that the areas are not there.
  mem::fail_after(3);
  EXPECT_EQ(workset(), 1);
  mem::fail_after(0);
  EXPECT_NE(entry(1), 0u);
  EXPECT_NE(entry(2), 0u);
  EXPECT_EQ(entry(3), 0u);
  EXPECT_EQ(entry(4), 0u);
  EXPECT_EQ(workfree(), 0);
  EXPECT_EQ(mem::in_use(), before);
}

TEST_F(Areas, TheHoldLineShowsTheHeldTextUntilAKey) {
  write(22, "row twenty-two of the screen");
  write(23, "row twenty-three");
  const std::vector<std::string> screen_before = rows();
  // Left up (wait 0), the box holds the text over the bottom rows.
  const std::string text = "Customer 1042 kept for later";
  using HoldFn = void(const int16_t*, int16_t*, const void*, const int16_t*, const uint8_t*, const void*, int16_t*,
                      const int16_t*, int16_t*);
  auto* holdlo = fn<HoldFn>(screen, "HOLDLO");
  const int16_t zero = 0, one = 1, length = int16_t(text.size());
  int16_t shown = 0, key = 0, result = -1, item = 0;
  holdlo(&zero, &shown, &item, &length, reinterpret_cast<const uint8_t*>(text.data()), &item, &key, &zero, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(shown, 1);
  std::vector<std::string> r = rows();
  EXPECT_NE(r[22].find("| " + text), std::string::npos) << r[22];
  EXPECT_NE(r[21].find("+---"), std::string::npos) << r[21];
  // The next call takes it down: the screen as it was.
  holdlo(&zero, &shown, &item, &length, reinterpret_cast<const uint8_t*>(text.data()), &item, &key, &zero, &result);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(rows(), screen_before);
  // A text wider than the box shows where it goes on.
  const std::string wide(90, 'w');
  const int16_t wide_length = int16_t(wide.size());
  holdlo(&zero, &shown, &item, &wide_length, reinterpret_cast<const uint8_t*>(wide.data()), &item, &key, &zero,
         &result);
  r = rows();
  EXPECT_NE(r[22].find(std::string(75, 'w') + "> |"), std::string::npos) << r[22];
  holdlo(&zero, &shown, &item, &wide_length, reinterpret_cast<const uint8_t*>(wide.data()), &item, &key, &zero,
         &result);
  EXPECT_EQ(rows(), screen_before);
  // Another function: nothing.
  holdlo(&one, &shown, &item, &length, reinterpret_cast<const uint8_t*>(text.data()), &item, &key, &zero, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(rows(), screen_before);

  // BROWSE's hold line: the engine's held text until a key; the screen
  // is given back and the key taken.
  std::memset(penvir::HOLD_LINE_TEXT.ptr(), 0, penvir::HOLD_LINE_TEXT.len);
  std::memcpy(penvir::HOLD_LINE_TEXT.ptr(), text.data(), text.size());
  type({int16_t('a'), int16_t('b')});
  fn<void()>(browse, "HOLDLN")();
  EXPECT_EQ(rows(), screen_before);
  EXPECT_EQ(next_key() & 0xFF, 'b');
  // Not while the operating-system command rule is set: no key is read.
  penvir::OS_COMMAND_RULE.put(1);
  type({int16_t('c')});
  fn<void()>(browse, "HOLDLN")();
  EXPECT_EQ(next_key() & 0xFF, 'c');
}

}  // namespace
