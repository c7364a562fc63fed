// The keyboard ring and the mouse queue, driven through QNHOST's exports.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "host_loader.h"
#include "qn/keyboard.h"
#include "qn/win.h"

using namespace qn;

namespace {

using Rec = std::array<uint8_t, 10>;

// Each test gets its own Host, and all traffic goes through the one KEYBOARD export, whose first
// argument selects the operation.
struct Ring : ::testing::Test {
  test::Host host;
  // Members are initialised in the order of declaration, so host has to stay above this line.
  int16_t (*keyboard)(int16_t, void*) = host.fn<int16_t(int16_t, void*)>("KEYBOARD");

  // Returns what KEYBOARD answers: 1 when the key was accepted, 0 when the ring is full.
  int16_t put(uint8_t ch, uint8_t scan = 0) {
    Rec r{};
    r[0] = ch;
    r[1] = scan;
    return keyboard(key::PUT, r.data());
  }
  // The 0xEE fill proves that a read from an empty ring writes ten zeros itself and does not just
  // leave the record alone.
  Rec get(int16_t* result = nullptr) {
    Rec r;
    r.fill(0xEE);
    int16_t got = keyboard(key::GET, r.data());
    if (result) *result = got;
    return r;
  }
};

// type_later is a plain function without access to the fixture, so the test hands it the export
// through this pointer.
int16_t (*keyboard_fn)(int16_t, void*) = nullptr;

}  // namespace

TEST_F(Ring, HoldsAtMost255KeysAndBeepsWhenFull) {
  for (int start : {0, 200}) {  // from an empty ring, and after the indices have wrapped
    keyboard(key::FLUSH, nullptr);
    // The comma makes put and get one loop body, so the ring stays empty while its indices move on
    // by 200. The 255 keys that follow then run past the end of the storage.
    for (int i = 0; i < start; ++i) put('x'), get();
    int beeps = ui::beep_count();
    for (int i = 0; i < 255; ++i) ASSERT_EQ(put('a'), 1) << i;
    EXPECT_EQ(put('b'), 0);
    EXPECT_EQ(ui::beep_count(), beeps + 1);
    int16_t got = 0;
    get(&got);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(put('c'), 1) << "a get makes room for exactly one more";
    EXPECT_EQ(put('d'), 0);
  }
}

TEST_F(Ring, TypedTextGivesPlainRecordsAndAnEmptyRingGivesZeros) {
  EXPECT_EQ(keyboard(key::TYPE, const_cast<char*>("ab")), 1);
  Rec a = get(), b = get();
  EXPECT_EQ(a, (Rec{0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(b, (Rec{0x62, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  int16_t got = 1;
  EXPECT_EQ(get(&got), Rec{});
  EXPECT_EQ(got, 0);
  EXPECT_EQ(put(0, 0), 1) << "an empty key is accepted";
  EXPECT_EQ(keyboard(key::PEEK, a.data()), 0) << "but not stored";
  EXPECT_EQ(keyboard(9, nullptr), 8) << "an unknown operation answers n - 1";
}

TEST_F(Ring, ClearAndTypeAndPeek) {
  keyboard(key::TYPE, const_cast<char*>("xyz"));
  // The new text replaces the three waiting keys instead of following them.
  keyboard(key::CLEAR_AND_TYPE, const_cast<char*>("Q"));
  Rec peeked{};
  // Peeking copies the key but leaves it in the ring, which is why the get below still returns Q.
  EXPECT_EQ(keyboard(key::PEEK, peeked.data()), 1);
  EXPECT_EQ(peeked[0], 'Q');
  EXPECT_EQ(get()[0], 'Q');
  EXPECT_EQ(keyboard(key::PEEK, peeked.data()), 0);
}

namespace {
int typed_after_pump = 0;
// Called as a message source on each pass of the pump. It types on the third call, so a wait that
// did not keep pumping would not see the key.
bool type_later() {
  if (++typed_after_pump == 3) keyboard_fn(key::TYPE, const_cast<char*>("k"));
  return false;
}
}  // namespace

TEST_F(Ring, CharInWaitsPumpingMessagesAndMarksTheRecord) {
  auto* charin = host.fn<uint16_t(uint8_t*, uint16_t, uint16_t)>("KBDCHARIN");
  Rec r{};
  // The second argument 1 asks without waiting; the 0 below waits until a key arrives.
  charin(r.data(), 1, 0);
  EXPECT_EQ(r[key::STATUS.off], 0) << "no wait on an empty ring";
  // The pointer has to be set before the source is added, because type_later calls through it.
  keyboard_fn = keyboard;
  win::add_source(&type_later);
  charin(r.data(), 0, 0);
  // The source must be gone before the fixture ends, since keyboard_fn belongs to this test's
  // Host.
  win::remove_source(&type_later);
  EXPECT_GE(typed_after_pump, 3);
  EXPECT_EQ(r[0], 'k');
  EXPECT_EQ(r[key::STATUS.off], key::HAS_KEY);
}

TEST(MouseQueue, TheEightyFirstEventReplacesTheOldest) {
  test::Host host;
  host.fn<int16_t()>("MQINIT")();
  auto* add = host.fn<void(uint16_t)>("MQADDENTRY");
  auto* handler = host.fn<void(uint16_t, uint16_t, uint32_t)>("MQMOUSEEVENTHANDLER");
  auto* next = host.fn<int16_t(uint8_t*)>("MQGETENTRY");
  for (int i = 0; i < 81; ++i) {
    // The position is in pixels, the row in the high word and the column in the low one, for cells
    // 8 wide and 16 high. Event 1 is at x 8 and y 16, which is column 1, row 1.
    handler(win::WM_MOUSEMOVE, 0, static_cast<uint32_t>((16 * (i % 25)) << 16 | 8 * i));
    (void)add;
  }
  uint8_t ev[10];
  ASSERT_EQ(next(ev), 1);
  EXPECT_EQ(key::EVENT_COLUMN.get(ev), 1) << "the first event (column 0) was dropped";
  EXPECT_EQ(key::EVENT_ROW.get(ev), 1);
  int left = 1;
  while (next(ev)) ++left;
  EXPECT_EQ(left, 80);
  // With the queue drained, reading an event answers 393.
  EXPECT_EQ(host.fn<uint16_t(uint8_t*, const uint16_t*, uint16_t)>("MOUREADEVENTQUE")(ev, nullptr, 0), 393);
}

TEST(MouseQueue, ButtonsGiveTheirMasks) {
  test::Host host;
  host.fn<int16_t()>("MQINIT")();
  auto* handler = host.fn<void(uint16_t, uint16_t, uint32_t)>("MQMOUSEEVENTHANDLER");
  auto* next = host.fn<int16_t(uint8_t*)>("MQGETENTRY");
  struct Case {
    // A press has a mask of its own (4 left, 0x40 right, 0x10 middle), while a move reports the
    // buttons held: 3 with the left one, and 0x0B when the middle one is added. A release with
    // nothing held gives 0.
    uint16_t message, flags, mask;
  } cases[] = {{win::WM_MOUSEMOVE, 0, 0},     {win::WM_LBUTTONDOWN, 1, 4}, {win::WM_MOUSEMOVE, 1, 3},
               {win::WM_MOUSEMOVE, 0x11, 0x0B}, {win::WM_LBUTTONUP, 0, 0},   {win::WM_RBUTTONDOWN, 2, 0x40},
               {win::WM_MBUTTONDOWN, 0x10, 0x10}};
  for (const Case& c : cases) {
    handler(c.message, c.flags, 0);
    uint8_t ev[10];
    ASSERT_EQ(next(ev), 1);
    EXPECT_EQ(key::EVENT_MASK.get(ev), c.mask) << std::hex << c.message;
  }
}
