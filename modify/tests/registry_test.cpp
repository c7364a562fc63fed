// The registry of compiled procedures through QNUPDATE's QRCOMP: nodes
// found by file name without regard to case, by engine name, listed and
// freed one at a time or all at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/mem.h"

using namespace qn;

namespace {

using QrcompFn = uint32_t(const int16_t*, const void*);

struct Registry : ::testing::Test {
  test::Host host;
  mod::hmodule update = 0;
  QrcompFn* qrcomp = nullptr;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    update = mod::load("QNUPDATE");
    ASSERT_NE(update, 0);
    qrcomp = reinterpret_cast<QrcompFn*>(mod::sym(update, "QRCOMP"));
    ASSERT_NE(qrcomp, nullptr);
  }
  uint32_t op(int16_t code, const void* name = nullptr) { return qrcomp(&code, name); }
  // A node as the loader leaves it: its file name and master name.
  uint32_t add(const char* file, const char* master) {
    const uint32_t node = op(1);
    EXPECT_NE(node, 0u);
    uint8_t* n = mem::at(node, 180);
    std::strncpy(reinterpret_cast<char*>(n), file, 12);
    std::memcpy(n + 13, master, 8);
    return node;
  }
};

TEST_F(Registry, FindsByFileNameWithoutRegardToCaseAndByEngineName) {
  EXPECT_EQ(op(0), 0u);
  const uint32_t first = add("EMPUPD.QNM", "EMP     ");
  const uint32_t second = add("PAYUPD.QNM", "PAY     ");
  EXPECT_EQ(op(0), first);
  EXPECT_EQ(op(4), second);
  EXPECT_EQ(op(2, "empupd.qnm"), first);
  EXPECT_EQ(op(2, "EMPUPD.QN"), 0u);
  EXPECT_EQ(op(3, "PAYUPD  QNM     * "), second);

  // Op 9 copies the master name into the caller's buffer; for a name that
  // is not held it leaves the buffer as it was.
  char buffer[24];
  std::memcpy(buffer, "PAYUPD  QNM     *      ", 24);
  EXPECT_NE(op(9, buffer), 0u);
  EXPECT_EQ(std::string(buffer, 18), "PAY               ");
  std::memcpy(buffer, "NOSUCH  QNM     *      ", 24);
  EXPECT_EQ(op(9, buffer), 0u);
  EXPECT_EQ(std::string(buffer, 24), std::string("NOSUCH  QNM     *      ", 24));
}

TEST_F(Registry, FreesOneByNameOrAllFromTheTail) {
  const uint32_t first = add("A.QNM", "MA      ");
  add("B.QNM", "MB      ");
  add("C.QNM", "MC      ");
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  EXPECT_NE(op(7, "B       QNM     * "), 0u);
  EXPECT_EQ(op(2, "B.QNM"), 0u);
  EXPECT_EQ(op(7, "B       QNM     * "), 0u);
  EXPECT_EQ(op(0), first);
  EXPECT_NE(op(2, "C.QNM"), 0u);
  op(6, "*");
  EXPECT_EQ(op(0), 0u);
  EXPECT_EQ(op(4), 0u);
  // Freeing on an empty registry does nothing; the memory context is left
  // as it was.
  op(7, "*");
  EXPECT_EQ(std::memcmp(context, bins::MEMORY_CONTEXT.ptr(), sizeof context), 0);
  EXPECT_EQ(op(99), 0u);
}

}  // namespace
