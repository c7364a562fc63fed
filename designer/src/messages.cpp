#include "messages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame.h"
#include "memory.h"
#include "messages_find.h"
#include "qn/blocks/adrec.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "qn/masterbin.h"
#include "qn/popup.h"

namespace qn::design {

namespace {

namespace pp = qn::popup;

constexpr uint32_t kRecordBytes = 64;

// A counted copy of a text in the chain: length byte, characters, NUL.
farptr counted(const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  const farptr p = allocate(uint32_t(n + 2));
  uint8_t* b = mem::at(p, uint32_t(n + 2));
  b[0] = uint8_t(n);
  std::memcpy(b + 1, text.data(), n);
  b[n + 1] = 0;
  return p;
}

// A text block of the lines given.
farptr make_block(const std::vector<std::string>& lines) {
  const uint32_t n = uint32_t(std::min<size_t>(lines.size(), adrec::DESIGN_MAX_LINES));
  uint16_t width = 0;
  // The line pointers are gathered in ADREC before they go into the block.
  for (uint32_t k = 0; k < n; ++k) {
    adrec::DESIGN_LINE.at(k + 1).put(counted(lines[k]));
    width = std::max<uint16_t>(width, uint16_t(lines[k].size()));
  }
  const farptr block = allocate(textblock::LINES + 4 * n);
  uint8_t* b = mem::at(block, textblock::LINES + 4 * n);
  textblock::COUNT.set(b, uint16_t(n));
  textblock::WIDTH.set(b, width);
  for (uint32_t k = 0; k < n; ++k) st<uint32_t>(b + textblock::LINES + 4 * k, adrec::DESIGN_LINE.at(k + 1).get());
  return block;
}

bool lines_of(farptr buffer, uint32_t loaded, uint16_t number, std::vector<std::string>& lines) {
  if (buffer == 0 || loaded == 0) return false;
  return find_message_lines(mem::at(buffer, loaded), loaded, number, lines);
}

uint16_t block_count(farptr block) { return textblock::COUNT.get(mem::at(block, textblock::LINES)); }
uint16_t block_width(farptr block) { return textblock::WIDTH.get(mem::at(block, textblock::LINES)); }
farptr block_lines(farptr block) { return mem::add(block, textblock::LINES); }

// The four colour words of a colour type.
void set_colours(uint8_t* rec, int colour) {
  const auto& d = penvir::DISPLAY_COLOURS;  // 182 184 198 200 202 204 218 220 222 224
  int16_t w[4];
  switch (colour) {
    case 1: w[0] = d[6].get(), w[1] = d[7].get(), w[2] = d[8].get(), w[3] = d[9].get(); break;
    case 2: w[0] = d[2].get(), w[1] = d[3].get(), w[2] = d[4].get(), w[3] = d[5].get(); break;
    case 3:
      for (uint32_t k = 0; k < 4; ++k) w[k] = penvir::POPUP_COLOURS.at(k + 1).get();
      break;
    case 5: w[0] = d[4].get(), w[1] = d[5].get(), w[2] = d[2].get(), w[3] = d[3].get(); break;
    case 6:
      w[0] = penvir::POPUP_COLOURS.at(3).get(), w[1] = penvir::POPUP_COLOURS.at(4).get();
      w[2] = penvir::POPUP_COLOURS.at(1).get(), w[3] = penvir::POPUP_COLOURS.at(2).get();
      break;
    default: w[0] = d[8].get(), w[1] = d[9].get(), w[2] = d[6].get(), w[3] = d[7].get(); break;
  }
  pp::NORMAL_COLOUR_1.set(rec, w[0]);
  pp::NORMAL_COLOUR_2.set(rec, w[1]);
  pp::HIGHLIGHT_COLOUR_2.set(rec, w[2]);
  pp::HIGHLIGHT_COLOUR_1.set(rec, w[3]);
}

struct Window {
  int n = -1;
  uint8_t* rec = nullptr;
};

// A centred window in a free slot, its record filled and its save buffer
// taken unless kind bit 0 says there is none; not yet shown.
Window prepare_window(int16_t height, int16_t width, int colour, int16_t kind) {
  Window w;
  w.n = take_window_slot();
  if (w.n < 0) return w;
  w.rec = mem::at(window_record(w.n), kRecordBytes);
  std::memset(w.rec, 0, kRecordBytes);
  pp::TOP.set(w.rec, -1);
  pp::LEFT.set(w.rec, -1);
  pp::HEIGHT.set(w.rec, height);
  pp::WIDTH.set(w.rec, width);
  set_colours(w.rec, colour);
  pp::FLAGS.set(w.rec, kind);
  if ((kind & 1) == 0) {
    const uint32_t bytes = uint32_t(((height + 3) * (width + 4) + 2) * 2);
    const farptr save = allocate(bytes);
    // allocate may have ended in the emergency area; the record stays put.
    pp::SAVE_BUFFER.set(w.rec, save);
  }
  return w;
}

void end_window(int n) {
  if (n < 0 || n >= kWindowSlots || !run().slots[n].in_use) return;
  uint8_t* rec = mem::at(window_record(n), kRecordBytes);
  release(pp::SAVE_BUFFER.get(rec));
  pp::SAVE_BUFFER.set(rec, 0);
  WindowSlot& s = run().slots[n];
  run().cursor_row = s.row;
  run().cursor_column = s.column;
  run().attribute = s.attribute;
  s.in_use = false;
}

bool load_help_file() {
  RunState& st = run();
  if (st.help != 0) return true;
  if (st.help_failed) return false;
  st.help = allocate(kHelpBufferBytes);
  const int32_t size = int32_t(kHelpBufferBytes);
  const int32_t got = BINLOAD(rpaint_mode() ? kRpaintHelpFile : kPaintHelpFile, mem::at(st.help, kHelpBufferBytes), &size);
  if (got >= 1) {
    st.help_loaded = uint32_t(std::min<int32_t>(got, size));
    return true;
  }
  release(st.help);
  st.help = 0;
  st.help_failed = true;
  show_message(975, 5);
  return false;
}

}  // namespace

bool load_message_file() {
  RunState& st = run();
  st.messages = allocate(kMessageBufferBytes);
  const int32_t size = int32_t(kMessageBufferBytes);
  const int32_t got = BINLOAD(kMessageFile, mem::at(st.messages, kMessageBufferBytes), &size);
  if (got < 1) {
    currnt::DESIGN_RUN_STATUS.put(2);
    return false;
  }
  st.messages_loaded = uint32_t(std::min<int32_t>(got, size));
  return true;
}

void free_message_buffer() {
  RunState& st = run();
  release(st.messages);
  st.messages = 0;
  st.messages_loaded = 0;
}

void free_help_buffer() {
  RunState& st = run();
  release(st.help);
  st.help = 0;
  st.help_loaded = 0;
}

farptr find_message(uint16_t number) {
  std::vector<std::string> lines;
  if (!lines_of(run().messages, run().messages_loaded, number, lines)) return 0;
  return make_block(lines);
}

void free_text_block(farptr block) {
  if (block == 0) return;
  const uint16_t n = block_count(block);
  const uint8_t* b = mem::at(block, textblock::LINES + 4u * n);
  for (uint16_t k = 0; k < n; ++k) release(ld<uint32_t>(b + textblock::LINES + 4u * k));
  release(block);
}

std::string block_line(farptr block, int k) {
  if (block == 0 || k < 1 || k > block_count(block)) return std::string();
  const farptr line = ld<uint32_t>(mem::at(block_lines(block), 4u * uint32_t(k)) + 4u * uint32_t(k - 1));
  const uint8_t n = *mem::at(line, 1);
  return std::string(reinterpret_cast<const char*>(mem::at(line, n + 1u) + 1), n);
}

farptr block_counted(farptr block, int k) {
  if (block == 0 || k < 1 || k > block_count(block)) return 0;
  return counted(block_line(block, k));
}

void text_missing(const std::string& name, const std::string& number) {
  const farptr block = make_block({name + " text missing!", "Code = " + number, "Press any key to proceed."});
  Window w = prepare_window(8, 34, 2, kKindMissing);
  if (w.n >= 0) {
    pp::ITEM_COUNT.set(w.rec, int16_t(block_count(block)));
    pp::ITEMS.set(w.rec, block_lines(block));
    const int16_t no_wait = 0;
    TDISP(&no_wait, w.rec);
    read_key();
    TPBYE(w.rec);
    end_window(w.n);
  }
  free_text_block(block);
}

void message_missing(uint16_t number) { text_missing(block_line(run().msg94, 1), std::to_string(number)); }

int open_message_window(farptr block, int colour, bool titled) {
  const uint16_t n = block_count(block);
  const int16_t height = int16_t(n + (titled ? 3 : 2)), width = int16_t(block_width(block) + 5);
  Window w = prepare_window(height, width, colour, kKindMessage);
  if (w.n < 0) return -1;
  if (titled && n > 0) {
    pp::TITLE_COUNT.set(w.rec, 1);
    pp::TITLES.set(w.rec, block_lines(block));
    pp::ITEM_COUNT.set(w.rec, int16_t(n - 1));
    pp::ITEMS.set(w.rec, mem::add(block_lines(block), 4));
  } else {
    pp::ITEM_COUNT.set(w.rec, int16_t(n));
    pp::ITEMS.set(w.rec, block_lines(block));
  }
  const int16_t no_wait = 0;
  TDISP(&no_wait, w.rec);
  return w.n;
}

void close_window(int window) {
  if (window < 0 || window >= kWindowSlots || !run().slots[window].in_use) return;
  TPBYE(mem::at(window_record(window), kRecordBytes));
  end_window(window);
}

bool show_message(uint16_t number, int colour) {
  const farptr block = find_message(number);
  if (block == 0) {
    message_missing(number);
    return false;
  }
  const int w = open_message_window(block, colour, false);
  read_key();
  close_window(w);
  free_text_block(block);
  return true;
}

namespace {

// A choice window: the text block's lines above, the choices below.
int choose(farptr text, farptr choices, int16_t height, int colour) {
  Window w = prepare_window(height, int16_t(block_width(text) + 5), colour, kKindChoice);
  if (w.n < 0) return -1;
  pp::TITLE_COUNT.set(w.rec, int16_t(block_count(text)));
  pp::TITLES.set(w.rec, block_lines(text));
  pp::ITEM_COUNT.set(w.rec, int16_t(block_count(choices)));
  pp::ITEMS.set(w.rec, block_lines(choices));
  const int32_t answer = TPOPUP(w.rec);
  end_window(w.n);
  return int(answer);
}

}  // namespace

int ask_question(uint16_t number, int colour) {
  const farptr text = find_message(number);
  if (text == 0) {
    message_missing(number);
    return -1;
  }
  const RunState& st = run();
  auto word = [](farptr counted_word, const char* fallback) {
    if (counted_word == 0) return std::string(fallback);
    const uint8_t n = *mem::at(counted_word, 1);
    return std::string(reinterpret_cast<const char*>(mem::at(counted_word, n + 1u) + 1), n);
  };
  const farptr choices = make_block({word(st.yes_word, "YES"), word(st.no_word, "NO")});
  const int answer = choose(text, choices, int16_t(block_count(text) + 5), colour);
  free_text_block(choices);
  free_text_block(text);
  return answer == 0 ? 1 : answer == 1 ? 0 : -1;
}

int message_menu(uint16_t title, uint16_t items, int colour) {
  const farptr text = find_message(title);
  if (text == 0) {
    message_missing(title);
    return -1;
  }
  const farptr choices = find_message(items);
  if (choices == 0) {
    free_text_block(text);
    message_missing(items);
    return -1;
  }
  const int answer = choose(text, choices, int16_t(block_count(text) + block_count(choices) + 3), colour);
  free_text_block(choices);
  free_text_block(text);
  return answer;
}

void show_help(uint16_t number, int colour) {
  RunState& st = run();
  load_help_file();
  st.help_shown = true;
  std::vector<std::string> lines;
  if (!lines_of(st.help, st.help_loaded, number, lines)) {
    show_message(977, 5);
    return;
  }
  const farptr block = make_block(lines);
  const int w = open_message_window(block, colour, true);
  read_key();
  close_window(w);
  free_text_block(block);
}

void help_for_menu_item(int menu, int item) { show_help(uint16_t(menu * 256 + item), 2); }

void f1_help_screen() {
  RunState& st = run();
  const int16_t row = st.cursor_row, column = st.cursor_column;
  farptr pages[2] = {0, 0};
  const bool one_page = st.line_drawing;
  if (one_page) {
    pages[0] = find_message(1);
  } else {
    pages[0] = find_message(rpaint_mode() ? 4 : 2);
    pages[1] = find_message(rpaint_mode() ? 5 : 3);
  }
  if (pages[0] == 0 || (!one_page && pages[1] == 0)) {
    text_missing("Help", "F1 Help");
  } else {
    int page = 0;
    int w = open_message_window(pages[0], 2, false);
    constexpr int kEnter = 13, kEsc = 27, kPgUp = 73 << 8, kPgDn = 81 << 8;
    while (true) {
      const int k = read_key();
      if (k == kEnter || k == kEsc) break;
      const int want = !one_page && k == kPgDn && page == 0 ? 1 : !one_page && k == kPgUp && page == 1 ? 0 : page;
      if (want == page) continue;
      close_window(w);
      page = want;
      w = open_message_window(pages[page], 2, false);
    }
    close_window(w);
  }
  free_text_block(pages[1]);
  free_text_block(pages[0]);
  st.cursor_row = row;
  st.cursor_column = column;
}

}  // namespace qn::design
