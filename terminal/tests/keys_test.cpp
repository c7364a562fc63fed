// Keys through a scripted keyboard (ZRAHOST's key records), the
// look-ahead, the lock keys, timers and the printer test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qn/code.h"
#include "qn/profile.h"
#include "qn/qwterm.h"
#include "temp_dir.h"
#include "qn/win.h"
#include "qn/zrahost.h"

using namespace qn::term;

namespace {

// Keys are queued as scan code, character and shift state, then read back as one 16-bit value with
// the key number in the high byte and the character in the low byte. The key tests draw on one
// queue, so a key left unread would turn up in a later read. The timer tests judge dispatching and
// sleeping by running counters. The printer test sends its query through the emulator's parser and
// collects the answer through the driver slots it has filled.
enum : uint16_t { SHIFT = 0x0002, CTRL = 0x0004, ALT = 0x0008 };

struct KeyCase {
  const char* name;
  uint8_t scan, character;
  uint16_t shift;
  uint8_t extended;
};

TEST(Keys, ExtendedNumbersAsRead) {
  // The number depends on the modifier: F10 is scan 68, and gives 103 with Ctrl (+35) but 113 with
  // Alt (+45). Shift wins over Ctrl on F1. Numbers are not unique: Alt+Esc and Ctrl+Home both give
  // 119.
  const KeyCase cases[] = {
      {"F1", 59, 0, 0, 59},
      {"Shift+F1", 59, 0, SHIFT, 84},
      {"Right Shift+F1", 59, 0, 0x0001, 84},
      {"Ctrl+F10", 68, 0, CTRL, 103},
      {"Alt+F10", 68, 0, ALT, 113},
      {"Shift+Ctrl+F1", 59, 0, SHIFT | CTRL, 84},
      {"Alt+1", 2, 0, ALT, 120},
      {"Alt+0", 11, 0, ALT, 129},
      {"Alt+=", 13, 0, ALT, 131},
      {"Alt+Esc", 1, 0, ALT, 119},
      {"Ctrl+Left", 75, 0, CTRL, 115},
      {"Ctrl+Right", 77, 0, CTRL, 116},
      {"Ctrl+Home", 71, 0, CTRL, 119},
      {"Ctrl+PgUp", 73, 0, CTRL, 132},
      {"Ctrl+End", 79, 0, CTRL, 117},
      {"Left", 75, 0, 0, 75},
      {"Alt+Q", 16, 0, ALT, 16},
      {"a", 30, 'a', 0, 30},
  };
  for (const KeyCase& c : cases) {
    qn::zra::type_key(c.scan, c.character, c.shift);
    const uint16_t key = key_get_nowait();
    EXPECT_EQ(key >> 8, c.extended) << c.name;
    EXPECT_EQ(key & 0xFF, c.character) << c.name;
  }
  // An empty queue reads as 0, which also shows that each case put in exactly one key.
  EXPECT_EQ(key_get_nowait(), 0);
}

TEST(Keys, PeekedKeyComesBackFirst) {
  qn::zra::type_key(30, 'a', 0);
  qn::zra::type_key(48, 'b', 0);
  EXPECT_EQ(key_peek(), 30 << 8 | 'a');
  EXPECT_EQ(key_peek(), 30 << 8 | 'a');  // stays in the look-ahead
  EXPECT_EQ(key_get_wait(), 30 << 8 | 'a');
  EXPECT_EQ(key_peek(), 48 << 8 | 'b');
  qn::zra::type_key(46, 'c', 0);
  // "b" sits in the look-ahead while "c" is still queued, so a read that went straight to the
  // queue would return "c" first.
  EXPECT_EQ(key_get_nowait(), 48 << 8 | 'b');
  EXPECT_EQ(key_get_wait(), 46 << 8 | 'c');
  EXPECT_EQ(key_peek(), 0);
}

TEST(Keys, InputModeAndLockState) {
  key_input_mode();
  uint8_t rec[qn::zra::kbdstatus::BYTES] = {};
  KBDGETSTATUS(rec, 0);
  EXPECT_EQ(qn::zra::kbdstatus::MASK.get(rec) & 0x0F, 6);
  // The lock bits are set and read back apart from the low four mode bits, which must still be 6
  // afterwards.
  EXPECT_EQ(set_lock_state(0x60), 0x60);
  EXPECT_EQ(lock_state(), 0x60);
  KBDGETSTATUS(rec, 0);
  EXPECT_EQ(qn::zra::kbdstatus::MASK.get(rec) & 0x0F, 6);  // the mode stays
}

TEST(Timers, NeverTimerNeverExpiresAndDispatchesNothing) {
  const uint32_t never = timer_set(-1);
  EXPECT_EQ(never, 0xFFFFFFFFu);
  EXPECT_EQ(timer_set_seconds(-1), 0xFFFFFFFFu);
  const uint32_t calls = qn::zra::window_app_calls();
  // The sentinel is answered without a call to the window application, so polling such a timer
  // pumps no messages.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(timer_running(never), 1);
  EXPECT_EQ(qn::zra::window_app_calls(), calls);
}

TEST(Timers, DeadlineOnTheMillisecondTick) {
  const uint32_t calls = qn::zra::window_app_calls();
  // A deadline equal to the current tick already counts as expired.
  EXPECT_EQ(timer_running(timer_set(0)), 0);
  // The unit is hundredths of a second: 100000 is 1000 seconds, far too long to run out during the
  // test.
  EXPECT_EQ(timer_running(timer_set(100000)), 1);
  EXPECT_GT(qn::zra::window_app_calls(), calls);
  const uint32_t t = timer_set(2);  // 20 ms
  while (timer_running(t)) {
  }
  EXPECT_GE(qn::win::tick_count(), t);
  pause_hundredths(3);
  pause_ms(4);
  // 3 hundredths are 30 ms, plus 4 ms gives 34. This is the running total and not a difference, so
  // any earlier pause in the same process would change it.
  EXPECT_EQ(qn::zra::slept_ms(), 34u);
}

std::string g_reply;
int16_t capture(const char* text) {
  // Text is appended because a reply may arrive in more than one call, so each case has to clear
  // it first.
  g_reply += text;
  return 0;
}
int16_t quiet() { return 0; }

// The printer status report asks the printer test: a default printer a
// device context can be made for answers ESC [?10n, none ESC [?13n.
TEST(Printer, StatusReportFollowsTheDefaultPrinter) {
  qn::test::TempDir dir;
  setenv("QUARN_WINDIR", dir.path().c_str(), 1);
  *slot(PUTS) = qn::code::of(&capture);
  *slot(BUFCNT) = qn::code::of(&quiet);
  // The driver part decides: QNPRINT passes with or without a leading blank and extension, another
  // driver does not, and an empty device name fails even with the right driver.
  const struct {
    const char* device;
    int none;
    const char* reply;
  } cases[] = {
      {nullptr, 1, "\x1b[?13n"},
      {"Quarn PDF,QNPRINT,PDF:", 0, "\x1b[?10n"},
      {"Quarn PDF, QNPRINT.DRV, PDF:", 0, "\x1b[?10n"},
      {"Office,OTHERDRV,LPT1:", 1, "\x1b[?13n"},
      {",QNPRINT,LPT1:", 1, "\x1b[?13n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(qn::profile::write_string("windows", "device", c.device, "WIN.INI"));
    EXPECT_EQ(no_printer(), c.none) << (c.device ? c.device : "(none)");
    g_reply.clear();
    for (const char* b = "\x1b[?15n"; *b; ++b) vt_put_char(static_cast<uint8_t>(*b));
    EXPECT_EQ(g_reply, c.reply) << (c.device ? c.device : "(none)");
  }
}

}  // namespace
