// Test support for the number, date and FORMAT routines of QNCORE: the
// COMMON blocks allocated by QNHOST, and QNCORE's own pointer table
// refreshed through its refresh export, so that QNCORE reads the blocks
// this test case writes.
#pragma once
#include <gtest/gtest.h>

#include "host_loader.h"
#include "qn/commons.h"

namespace qn::test {

struct Blocks {
  Host host;
  Blocks() {
    EXPECT_EQ(host.docomminit(1), 0);
    core_fn<void(const uint8_t*)>("QNCORE")(commons());
  }
};

}  // namespace qn::test
