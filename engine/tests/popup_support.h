// Test support for the pop-ups: the COMMON blocks, QNCORE's entries, the
// virtual screen of QNSCREEN (its own cells, there being no console
// window) and keys typed into QNHOST's keyboard ring, which QNKEYIN's
// GETKEY reads.  A pop-up record with its texts and save buffer is built
// in a segment of emulated memory.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/popup.h"

namespace qn::test {

template <typename F>
F* core(const char* name) {
  return core_fn<F>(name);
}

// Keys as GETKEY gives them: a character, or 0 with the scan code in the
// high byte.
namespace keys {
inline constexpr int16_t ENTER = 13, ESC = 27, TAB = 9, SPACE = ' ';
inline constexpr int16_t F1 = 0x3B00, F3 = 0x3D00, HOME = 0x4700, UP = 0x4800, PGUP = 0x4900, LEFT = 0x4B00,
                         RIGHT = 0x4D00, END = 0x4F00, DOWN = 0x5000, PGDN = 0x5100, SHIFT_TAB = 0x0F00;
inline constexpr int16_t alt(char scan_letter_code) { return int16_t(uint8_t(scan_letter_code) << 8); }
}  // namespace keys

inline void type_keys(std::initializer_list<int16_t> ks) {
  for (int16_t k : ks) {
    uint8_t rec[key::RECORD_BYTES] = {};
    key::CHAR.set(rec, uint8_t(k & 0xFF));
    key::SCAN.set(rec, uint8_t((uint16_t(k) >> 8) & 0xFF));
    if (k == keys::ENTER) key::SCAN.set(rec, 0x1C);
    if (k == keys::ESC) key::SCAN.set(rec, 0x01);
    KEYBOARD(key::PUT, rec);
  }
}

// Runs `then` once the keys typed so far are used up and the pop-up waits
// for the next one (the keyboard's wait pumps the message queue, whose
// input sources are polled when it is empty).
void when_waiting(std::function<void()> then);

// The screen's cells (2000 x character, attribute).
std::vector<uint8_t> screen_cells();
// Row r of the screen as text (trailing blanks kept).
std::string screen_row(int r);
uint8_t attribute_at(int row, int column);
uint8_t char_at(int row, int column);
// Fills the screen with a pattern that differs cell by cell.
void paint_pattern();

struct Text {
  std::string text;
  bool disabled = false;
};
inline Text off(std::string s) { return {std::move(s), true}; }

// A pop-up record in emulated memory with its titles, items and save
// buffer.
struct Record {
  uint16_t sel = 0;
  uint8_t* rec = nullptr;
  std::vector<farptr> items;
  std::vector<farptr> titles;

  Record(const std::vector<Text>& item_texts, const std::vector<Text>& title_texts = {}, int16_t height = 0,
         int16_t flags = 0, int16_t top = -1, int16_t left = -1, int16_t width = 0);
  ~Record();
  farptr far() const { return mkfp(sel, 0); }
  int16_t get(At<int16_t> f) const { return f.get(rec); }
  // A text with its length byte (or "+" text with FLAG_MEASURE when raw).
  farptr text(const Text& t, bool raw = false);
  farptr item_array() const { return mkfp(sel, kItems); }

  static constexpr uint16_t kTitles = 64, kItems = 256, kLengths = 1024, kTexts = 2048, kSave = 32768;
  uint16_t next_text = kTexts;
};

struct PopupTest : ::testing::Test {
  Host host;
  void SetUp() override;
  void TearDown() override;
};

}  // namespace qn::test
