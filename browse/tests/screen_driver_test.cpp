// SCAN's full screen through the driver's export: what each operation
// leaves on the virtual screen, and the command line read from keys typed
// into the host's keyboard ring (function keys included).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/keyboard.h"
#include "qn/virtual_screen.h"

namespace {

using namespace qn;

struct Key {
  uint8_t ch, scan;
};

struct Screen : ::testing::Test {
  test::Host host;
  mod::hmodule core = 0, browse = 0, screen = 0, keyin = 0;

  template <typename F>
  F* fn(mod::hmodule m, const char* name) {
    void* p = mod::sym(m, name);
    if (p == nullptr) ADD_FAILURE() << "no export " << name;
    return reinterpret_cast<F*>(p);
  }

  void SetUp() override {
    static const int16_t started = host.docomminit(1);
    ASSERT_EQ(started, 0);
    host.refresh();
    core = mod::load("QNCORE");
    browse = mod::load("QNRECBRW");
    screen = mod::load("QNSCREEN");
    keyin = mod::load("QNKEYIN");
    ASSERT_NE(browse, 0);
    fn<void(const uint8_t*)>(core, "QNCORE")(commons());
    fn<void(const uint8_t*)>(browse, "QNRECBRW")(commons());
    fn<void()>(browse, "SDLOAD")();
  }

  void type(const std::vector<Key>& keys) {
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (Key k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = k.ch;
      rec[1] = k.scan;
      keyboard(key::PUT, rec);
    }
  }
  void type_text(const std::string& text) {
    for (char c : text) type(std::vector<Key>{Key{uint8_t(c), 0}});
  }

  int32_t op(int16_t operation, int32_t a = 0, void* b = nullptr, int32_t c = 0) {
    int32_t e = -1;
    fn<void(void*, void*, void*, const int16_t*, void*)>(browse, "SCRDRV")(&a, b, &c, &operation, &e);
    return e;
  }

  std::vector<std::string> rows() {
    return screen::dump_rows(fn<uint32_t()>(screen, "_SCREEN_BUFFER")());
  }
};

constexpr Key kEnter{13, 0x1C}, kEsc{27, 0x01}, kTab{9, 0x0F}, kF6{0, 0x40}, kF2{0, 0x3C}, kLeft{0, 0x4B}, kBack{8, 0x0E};

TEST_F(Screen, TheFrameTheRecordWindowAndTheCommandLine) {
  {
    const int16_t fill = screen::FILL_ATTR, n = 80, at = 80 * 5, ch = 'W', attr = 7;
    fn<void(const int16_t*, ...)>(screen, "SCREEN")(&fill, &ch, &n, &at, &attr);
  }
  const std::vector<std::string> taken = rows();
  char name[] = "C:\\DATA\\EMP.QRN";
  ASSERT_EQ(op(1, int32_t(std::strlen(name)), name), 0);
  std::vector<std::string> r = rows();
  EXPECT_EQ(r[0].substr(1, 4), "SCAN");
  EXPECT_EQ(r[0].substr(6, 15), "C:\\DATA\\EMP.QRN");
  EXPECT_EQ(r[3], std::string(80, '-'));
  EXPECT_EQ(r[18], std::string(80, '-'));
  EXPECT_EQ(r[21].substr(1, 8), "COMMAND:");
  EXPECT_EQ(r[24].substr(0, 14), "KEYS:  F1Help ");

  // The field layout: each label after its separator.
  // A data field and a numeric one.
  std::string labels = std::string("\1") + "EID   " + "\3" + "LN          ";
  std::string widths(256, '\0');
  widths[0] = 6;
  widths[1] = 12;
  {
    int32_t a = int32_t(labels.size()), c = 0;
    const int16_t two = 2;
    fn<void(void*, void*, void*, const int16_t*, void*)>(browse, "SCRDRV")(&a, labels.data(), &c, &two, widths.data());
  }
  EXPECT_EQ(rows()[2].substr(1, 20), " EID    LN");
  // A label list out of range changes nothing (E holds the widths: no
  // status comes back).
  {
    int32_t a = 0, c = 0;
    const int16_t two = 2;
    fn<void(void*, void*, void*, const int16_t*, void*)>(browse, "SCRDRV")(&a, labels.data(), &c, &two, widths.data());
  }
  EXPECT_EQ(rows()[2].substr(1, 20), " EID    LN");
  EXPECT_EQ(widths[0], 6);

  // Fifteen record lines: after the fourteenth the window waits for Enter,
  // then scrolls.
  type({kEnter});
  for (int i = 1; i <= 15; ++i) {
    std::string line = " A" + std::to_string(100 + i);
    ASSERT_EQ(op(3, int32_t(line.size()), line.data()), 0);
  }
  r = rows();
  EXPECT_EQ(r[4].substr(1, 5), " A102");
  EXPECT_EQ(r[17].substr(0, 6), "> A115");

  // A message on row 23.
  std::string m = " NO CURRENT INSTANCE";
  op(4, int32_t(m.size()), m.data());
  EXPECT_EQ(rows()[23], " " + m);
  op(8);
  EXPECT_EQ(rows()[23], "");

  // The command line: typed, edited, returned with Enter.
  std::vector<uint8_t> line(160, 0);
  type_text("NEXR");
  type({kBack, {'T', 0}, {' ', 0}, {'2', 0}, kLeft, kLeft, {'X', 0}, kEnter});
  int32_t length = 0;
  int32_t e = -1;
  {
    int16_t five = 5;
    fn<void(void*, void*, void*, const int16_t*, void*)>(browse, "SCRDRV")(&length, line.data(), &e, &five, &e);
  }
  EXPECT_EQ(e, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data()), size_t(length)), "NEXTX2");
  // F6 returns its word; Esc leaves.
  type({kF6});
  ASSERT_EQ(op(5, 0, line.data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data()), 6), "LOCALL");
  type({kF2});
  ASSERT_EQ(op(5, 0, line.data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data()), 2), "I ");
  type({{'Q', 0}, kEsc});
  EXPECT_EQ(op(5, 0, line.data()), 2);

  // Leaving for terminal lines and coming back puts the screen back.
  const std::vector<std::string> before = rows();
  op(7, 1);
  {
    // Terminal lines written over the screen meanwhile.
    const int16_t fill = screen::FILL_ATTR, n = 400, at = 0, ch = 'Z', attr = 7;
    fn<void(const int16_t*, ...)>(screen, "SCREEN")(&fill, &ch, &n, &at, &attr);
  }
  EXPECT_EQ(rows()[0], std::string(80, 'Z'));
  op(7, 2);
  EXPECT_EQ(rows(), before);
  // The edit line: typed values (a letter refused in the numeric field),
  // Tab to the next field, Enter; separators come back as 0.
  type(std::vector<Key>{{'X', 0}, {'Y', 0}, kTab, {'Q', 0}, {'7', 0}, {'Z', 0}, {'8', 0}, kEnter});
  {
    int32_t a = 0, c = 0, st = -1;
    const int16_t six = 6;
    fn<void(void*, void*, void*, const int16_t*, void*)>(browse, "SCRDRV")(&a, line.data(), &c, &six, &st);
    ASSERT_EQ(a, int32_t(labels.size()) + 1);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data()) + 1, 6), "XY    ");
    EXPECT_EQ(line[7], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data()) + 8, 3), "78 ");
  }
  // An operation number outside the driver's is refused.
  EXPECT_EQ(op(15), 1);
  // The end gives back the screen as it was before the start.
  op(10);
  EXPECT_EQ(rows(), taken);
}

TEST_F(Screen, ALayoutWiderThanTheScreenScrollsWithItsIndicators) {
  char name[] = "WIDE";
  ASSERT_EQ(op(1, 4, name), 0);
  // Ten fields of eleven columns: 120 cells.
  std::string labels, widths(256, '\0');
  for (int i = 0; i < 10; ++i) {
    labels += "\1";
    labels += "FIELD" + std::to_string(i) + "     ";
    widths[size_t(i)] = 11;
  }
  {
    int32_t a = int32_t(labels.size()), c = 0;
    const int16_t two = 2;
    fn<void(void*, void*, void*, const int16_t*, void*)>(browse, "SCRDRV")(&a, labels.data(), &c, &two, widths.data());
  }
  std::vector<std::string> r = rows();
  EXPECT_EQ(r[2].substr(1, 12), " FIELD0     ");
  EXPECT_EQ(r[23].substr(76), "  ->");
  // F10 on the command line moves one column on; Alt-F10 shows the end.
  type({{0, 0x44}, {0, 0x71}, kEsc});
  std::vector<uint8_t> line(160, 0);
  EXPECT_EQ(op(5, 0, line.data()), 2);
  r = rows();
  EXPECT_EQ(r[23].substr(76, 2), "<-");
  EXPECT_NE(r[2].find("FIELD9"), std::string::npos);
  EXPECT_EQ(r[2].find("FIELD0"), std::string::npos);
  // Alt-F9 back to the start.
  type({{0, 0x70}, kEsc});
  EXPECT_EQ(op(5, 0, line.data()), 2);
  EXPECT_EQ(rows()[2].substr(1, 12), " FIELD0     ");
  op(10);
}

// Lent page buffers: the last n buffers leave the page cache until they
// are given back; no more than 8 over the library's life.
TEST_F(Screen, PageBuffersAreLentAndGivenBack) {
  auto* lend = fn<uint32_t(int16_t)>(browse, "BUFLEND");
  auto* back = fn<void()>(browse, "BUFBACK");
  bins::PAGE_BUFFERS.put(6);
  back();
  EXPECT_EQ(bins::PAGE_BUFFERS.get(), 6) << "nothing lent: nothing to give back";
  for (int round = 0; round < 4; ++round) {
    const uint32_t memory = lend(2);
    // The memory of buffers 5 and 6 in the page-buffer area.
    EXPECT_EQ(memory, mem::far(block_ptr(Blk::BINS2, 4 * 4 * 1024, 8192))) << round;
    EXPECT_EQ(bins::PAGE_BUFFERS.get(), 4) << round;
    back();
    EXPECT_EQ(bins::PAGE_BUFFERS.get(), 6) << round;
  }
  EXPECT_EQ(lend(2), 0u) << "a fifth lend passes the 8 buffers";
  EXPECT_EQ(bins::PAGE_BUFFERS.get(), 6);
}

}  // namespace
