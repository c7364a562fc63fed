// Test support for the pop-ups (popup_support.h).
#include "popup_support.h"

#include <cstring>

#include "qn/blocks/envir.h"
#include "qn/bytes.h"
#include "qn/win.h"

namespace qn::test {
namespace {

std::function<void()>& waiting_step() {
  static std::function<void()> f;
  return f;
}

// An input source for the message loop: returns true only when it ran a step. While typed keys are
// still pending it does nothing, so the step sees the screen after they have been handled.
bool run_waiting_step() {
  std::function<void()>& f = waiting_step();
  if (!f || key::pending() != 0) return false;
  // The step is taken out and cleared before it runs, so it runs once and may itself call
  // when_waiting to set the next one.
  std::function<void()> g = std::move(f);
  f = nullptr;
  g();
  return true;
}

const uint8_t* cells() {
  mod::hmodule h = mod::load("QNSCREEN");
  auto* buffer = reinterpret_cast<uint32_t (*)()>(mod::sym(h, "_SCREEN_BUFFER"));
  return buffer ? mem::at(buffer(), 4000) : nullptr;
}

}  // namespace

void when_waiting(std::function<void()> then) {
  waiting_step() = std::move(then);
  win::add_source(run_waiting_step);
}

std::vector<uint8_t> screen_cells() {
  const uint8_t* c = cells();
  return std::vector<uint8_t>(c, c + 4000);
}

std::string screen_row(int r) {
  const uint8_t* c = cells();
  std::string s;
  for (int i = 0; i < 80; ++i) s.push_back(char(c[2 * (r * 80 + i)]));
  return s;
}

uint8_t attribute_at(int row, int column) { return cells()[2 * (row * 80 + column) + 1]; }
uint8_t char_at(int row, int column) { return cells()[2 * (row * 80 + column)]; }

// The letter repeats every 26 cells and the attribute every 7, so the same pair returns only after
// 182 cells, more than two rows.
void paint_pattern() {
  uint8_t* c = const_cast<uint8_t*>(cells());
  for (int i = 0; i < 2000; ++i) {
    c[2 * i] = uint8_t('a' + i % 26);
    c[2 * i + 1] = uint8_t(0x10 + i % 7);
  }
}

// Everything lives in one 64K segment: the record at 0, then the pointer arrays, the texts and the
// save buffer at the offsets named in the class. The texts are stored first because the arrays
// hold their addresses.
Record::Record(const std::vector<Text>& item_texts, const std::vector<Text>& title_texts, int16_t height,
               int16_t flags, int16_t top, int16_t left, int16_t width) {
  sel = mem::alloc(65536);
  rec = mem::at(mkfp(sel, 0), popup::RECORD_BYTES);
  const bool raw = (flags & popup::FLAG_MEASURE) != 0;
  for (const Text& t : item_texts) items.push_back(text(t, raw));
  for (const Text& t : title_texts) titles.push_back(text(t, raw));
  uint8_t* base = mem::at(mkfp(sel, 0), 65536);
  for (size_t i = 0; i < items.size(); ++i) st<uint32_t>(base, kItems + 4 * uint32_t(i), items[i]);
  for (size_t i = 0; i < titles.size(); ++i) st<uint32_t>(base, kTitles + 4 * uint32_t(i), titles[i]);
  popup::TOP.set(rec, top);
  popup::LEFT.set(rec, left);
  // A height of 0 is worked out: the items plus 2, and with titles their number plus 1. Three
  // items and one title give 3 + 2 + 2 = 7.
  popup::HEIGHT.set(rec, height ? height : int16_t(item_texts.size() + 2 + (title_texts.empty() ? 0 : title_texts.size() + 1)));
  popup::WIDTH.set(rec, width);
  popup::FLAGS.set(rec, flags);
  popup::SAVE_BUFFER.set(rec, mkfp(sel, kSave));
  popup::TITLE_COUNT.set(rec, int16_t(titles.size()));
  popup::TITLES.set(rec, titles.empty() ? 0 : mkfp(sel, kTitles));
  popup::ITEM_COUNT.set(rec, int16_t(items.size()));
  popup::ITEMS.set(rec, mkfp(sel, kItems));
}

Record::~Record() { mem::free(sel); }

farptr Record::text(const Text& t, bool raw) {
  uint8_t* p = mem::at(mkfp(sel, next_text), uint32_t(t.text.size() + 2));
  farptr f = mkfp(sel, next_text);
  if (raw && !t.text.empty() && t.text[0] == '+') {
    std::memcpy(p, t.text.data(), t.text.size());
    p[t.text.size()] = 0;
  } else {
    // The disabled flag shares the length byte, so the length must stay clear of that bit.
    p[0] = uint8_t(t.text.size() | (t.disabled ? popup::TEXT_DISABLED : 0));
    std::memcpy(p + 1, t.text.data(), t.text.size());
  }
  // Both forms need one byte besides the characters; two are reserved, so a text of 4 advances by
  // 6.
  next_text = uint16_t(next_text + t.text.size() + 2);
  return f;
}

void PopupTest::SetUp() {
  ASSERT_EQ(host.docomminit(1), 0);
  core<void(const uint8_t*)>("QNCORE")(commons());
  // The colour scheme of a colour screen, with the screen module's
  // colour table in use.
  envir::COLOUR_SCREEN.put(1);
  core<void()>("SETCLR")();
  core<int32_t()>("FCATTR")();
  // Drops keys left in the ring, which would otherwise reach this test's first pop-up.
  KEYBOARD(key::FLUSH, nullptr);
  // A known screen: blanks in attribute 7.
  uint8_t* c = const_cast<uint8_t*>(cells());
  for (int i = 0; i < 2000; ++i) {
    c[2 * i] = ' ';
    c[2 * i + 1] = 7;
  }
}

// The polling must end with the test, or a step could run during a later one.
void PopupTest::TearDown() { win::remove_source(run_waiting_step); }

}  // namespace qn::test
