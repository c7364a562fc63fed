// Re-pointing COMMON blocks inside data maintenance and handing the table
// to every loaded library.
#include <gtest/gtest.h>

#include <vector>

#include "host_loader.h"

using namespace qn;

namespace {

using TableFn = void(uint8_t*);
using ConstTableFn = void(const uint8_t*);
using MovFn = void(const uint32_t*, const uint32_t*);
using VoidFn = void();

struct Update : ::testing::Test {
  test::Host host;
  mod::hmodule update = 0;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    // The loader marks QNUPDATE loaded on the first CHAIN of one of its
    // routines, even when that routine's entry is not there.
    testing::internal::CaptureStdout();
    host.fn<void(const char*, const void*)>("CHAIN")("MODCTL  ", nullptr);
    testing::internal::GetCapturedStdout();
    update = mod::handle("QNUPDATE");
    ASSERT_NE(update, 0);
  }

  template <typename F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(mod::sym(update, name));
  }

  std::vector<uint8_t> update_table() {
    std::vector<uint8_t> t(kPointerTableBytes);
    fn<TableFn>("_COMSAVE")(t.data());
    return t;
  }
  std::vector<uint8_t> host_table() {
    std::vector<uint8_t> t(kPointerTableBytes);
    host.fn<TableFn>("_GET_COMMONS")(t.data());
    return t;
  }
  static farptr slot(const std::vector<uint8_t>& t, Blk b) { return slot_pointer(t.data(), slot_of(b)); }
};

}  // namespace

TEST_F(Update, UpdateAllCommonsHandsTheExactTableToALoadedLibrary) {
  std::vector<uint8_t> table = host_table();
  for (unsigned i = 0; i < kPointerTableBytes; ++i) table[i] = static_cast<uint8_t>(table[i] ^ (i * 7 + 1));
  host.fn<ConstTableFn>("UPDATEALLCOMMONS")(table.data());
  EXPECT_EQ(update_table(), table);
  EXPECT_EQ(host_table(), table);
}

TEST_F(Update, CommovReplacesEveryMatchingSlotAndPropagates) {
  uint16_t fresh = mem::alloc(200);
  farptr home = slot(host_table(), Blk::HOLDCM);
  farptr moved = mkfp(fresh, 0);
  // Give two slots the same pointer, as happens when one area serves two blocks.
  std::vector<uint8_t> t = update_table();
  set_slot_pointer(t.data(), slot_of(Blk::LOGMSG), home);
  fn<ConstTableFn>("QNUPDATE")(t.data());
  fn<MovFn>("COMMOV")(&home, &moved);
  std::vector<uint8_t> after = host_table();
  EXPECT_EQ(slot(after, Blk::HOLDCM), moved);
  EXPECT_EQ(slot(after, Blk::LOGMSG), moved);
  EXPECT_EQ(update_table(), after);

  // An old value no slot holds changes nothing, but the table is still handed on.
  std::vector<uint8_t> host_before = host_table();
  std::vector<uint8_t> ours = update_table();
  set_slot_pointer(ours.data(), slot_of(Blk::USERCM), mkfp(fresh, 8));
  fn<ConstTableFn>("QNUPDATE")(ours.data());
  farptr nowhere = mkfp(0x7FF8, 0);
  fn<MovFn>("COMMOV")(&nowhere, &moved);
  EXPECT_EQ(host_table(), ours);
  EXPECT_NE(host_table(), host_before);
}

TEST_F(Update, SaveAndRestoreBracketARun) {
  std::vector<uint8_t> saved(kPointerTableBytes);
  fn<TableFn>("_COMSAVE")(saved.data());
  uint16_t fresh = mem::alloc(64);
  farptr old = slot(saved, Blk::ADREC);
  farptr moved = mkfp(fresh, 0);
  fn<MovFn>("COMMOV")(&old, &moved);
  ASSERT_EQ(slot(host_table(), Blk::ADREC), moved);
  fn<ConstTableFn>("_COMRESTORE")(saved.data());
  EXPECT_EQ(host_table(), saved);
  EXPECT_EQ(update_table(), saved);
}

TEST_F(Update, HoldcmGoesHomeForAPromptAndBack) {
  farptr home = slot(host_table(), Blk::HOLDCM);
  // Before any save there is no home pointer: only the relocated one is noted.
  std::vector<uint8_t> before = host_table();
  uint16_t fresh = mem::alloc(200);
  farptr moved = mkfp(fresh, 0);
  std::vector<uint8_t> t = host_table();  // (_COMSAVE would record a home pointer)
  set_slot_pointer(t.data(), slot_of(Blk::HOLDCM), moved);
  fn<ConstTableFn>("QNUPDATE")(t.data());
  fn<VoidFn>("RESTORE_ORIG_HOLDCM")();
  EXPECT_EQ(host_table(), before) << "nothing propagated without a home pointer";

  // With a home pointer recorded by _COMSAVE, the prompt sees HOLDCM at home.
  std::vector<uint8_t> buf(kPointerTableBytes);
  set_slot_pointer(t.data(), slot_of(Blk::HOLDCM), home);
  fn<ConstTableFn>("QNUPDATE")(t.data());
  fn<TableFn>("_COMSAVE")(buf.data());
  set_slot_pointer(t.data(), slot_of(Blk::HOLDCM), moved);
  fn<ConstTableFn>("QNUPDATE")(t.data());
  fn<VoidFn>("RESTORE_ORIG_HOLDCM")();
  EXPECT_EQ(slot(host_table(), Blk::HOLDCM), home);
  fn<VoidFn>("RESTORE_RELOC_HOLDCM")();
  EXPECT_EQ(slot(host_table(), Blk::HOLDCM), moved);
}
