#include <gtest/gtest.h>

#include "qn/blocks/wenvir.h"
#include "qn/commons.h"

using namespace qn;

TEST(Blocks, CatalogueOrderFixesTheSlots) {
  EXPECT_EQ(kPointerTableBytes, 268u);
  EXPECT_STREQ(block_info(Blk::CURRNT).name, "CURRNT");
  EXPECT_EQ(slot_of(Blk::CVTX), 12u);
  EXPECT_EQ(slot_of(Blk::CURRNT), 13u);
  EXPECT_EQ(slot_of(Blk::ENVIR), 17u);
  EXPECT_EQ(slot_of(Blk::PENVIR), 43u);
  EXPECT_EQ(slot_of(Blk::WENVIR), 66u);
  EXPECT_EQ(block_size(Blk::RECDES), 221240u);
}
