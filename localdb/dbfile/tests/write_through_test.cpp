// What a changed instance leaves on disk: a page written through at once
// carries the count of accepted transactions in its run stamp; in load
// mode nothing is written until the pool is written back, and then with
// the run count.
#include <gtest/gtest.h>

#include "qn/blocks/currnt.h"
#include "walk_world.h"

using namespace dbtest;

namespace {

// The run stamp of page `page` of file 1 as the disk holds it.
int32_t stamp_on_disk(World& w, int32_t page, std::string* name = nullptr) {
  uint8_t buffer[PAGE_BYTES];
  EXPECT_EQ(w.store->PGREAD(1, page, buffer), 0);
  if (name) *name = std::string(reinterpret_cast<const char*>(buffer), sizeof buffer);
  return RUN_STAMP.get(buffer);
}

}  // namespace

TEST(WriteThrough, ChangedFieldsGoToDiskAtOnceUnlessLoadModeIsOn) {
  struct Case {
    bool load_mode;
    bool written_at_once;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.load_mode ? "load mode" : "update mode");
    TempDir dir;
    World w(dir.path, true);
    w.put_int(Blk::LINREC, AKEY, 7);
    w.put_text(Blk::LINREC, ANAME, "BEFORE");
    ASSERT_EQ(w.insert(1), 0);
    w.b().put(statcm::PAGE_STAMP, 111);
    w.b().put(statcm::ACCEPTED, 222);
    ASSERT_EQ(w.store->flush_all(), 0);
    ASSERT_TRUE(w.find(1, 7));
    const int32_t page = w.b().get(linkt::CURRENT_PAGE, 1);
    ASSERT_EQ(stamp_on_disk(w, page), 111) << "the write-back's run count";

    w.put_text(Blk::DATREC, ANAME, "AFTER");
    const uint8_t name_only[1] = {0x40};
    Db d = w.db();
    d.load_mode = c.load_mode;
    ASSERT_EQ(write_changed_fields(d, name_only, 1), 0);
    std::string on_disk;
    const int32_t run = stamp_on_disk(w, page, &on_disk);
    EXPECT_EQ(on_disk.find("AFTER") != std::string::npos, c.written_at_once);
    EXPECT_EQ(run, c.written_at_once ? 222 : 111);
    EXPECT_EQ(w.b().get(statcm::PAGE_STAMP), 111) << "the run count stays as it was";

    ASSERT_EQ(w.store->flush_all(), 0);
    EXPECT_NE(stamp_on_disk(w, page, &on_disk), 0);
    EXPECT_NE(on_disk.find("AFTER"), std::string::npos) << "the write-back brings every change";
  }
}

TEST(NewInstance, ASegmentThatCannotBeStoredIsReported) {
  // D (segment 4) made a cross-reference: it has no instances of its own
  // to store, and the segment map keeps its bit.
  TempDir dir;
  World w(dir.path, true);
  w.put_int(Blk::LINREC, AKEY, 5);
  ASSERT_EQ(w.insert(1), 0);
  ASSERT_TRUE(w.find(1, 5));
  w.b().put(levcm::TYPE, 4, int16_t(5));
  uint8_t map[8] = {0x10, 0, 0, 0, 0, 0, 0, 0};
  w.b().put(currnt::STATUS, 0);
  w.b().put(currnt::ERROR_FLAG, 0);
  EXPECT_EQ(store_new_instance(w.db(), 4, map), NOT_STORED);
  EXPECT_EQ(map[0], 0x10);
  EXPECT_EQ(w.b().get(currnt::STATUS), ENGINE_ABSENT);
  EXPECT_EQ(w.b().get(currnt::ERROR_FLAG), 1);
  // A stored one clears its bit and reports nothing.
  w.b().put(levcm::TYPE, 4, int16_t(1));
  w.b().put(currnt::ERROR_FLAG, 0);
  w.put_text(Blk::LINREC, DNAME, "D1");
  EXPECT_EQ(store_new_instance(w.db(), 4, map), 0);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(w.b().get(currnt::ERROR_FLAG), 0);
}
