/*
 * Finds numbered texts in two buffers, one filled from the message file and one from the help
 * file, and shows them in windows that wait for a key or a choice. A lookup copies the lines into
 * a text block in the chain: a count, a width and far pointers to counted lines. Whoever receives
 * a block releases it with free_text_block, here once its window is closed. The message file must
 * be loaded by its own call before lookups succeed; the help file is read when help is first
 * wanted.
 */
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
#include "screen.h"

namespace qn::design {

namespace {

// A counted copy of a text in the chain: length byte, characters, NUL.
farptr counted(const std::string& text) {
  // The length has to fit one byte, so a text of 300 characters keeps its first 255 and takes 257
  // bytes with the length byte and the NUL.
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
  // Lines beyond the ADREC table's capacity are dropped. The table is shared, so each new block
  // overwrites the pointers the last one left there; the block's own list is the lasting one.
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

// False covers both a number not found and a buffer that is not loaded, so lookups simply fail
// before loading and after freeing.
bool lines_of(farptr buffer, uint32_t loaded, uint16_t number, std::vector<std::string>& lines) {
  if (buffer == 0 || loaded == 0) return false;
  return find_message_lines(mem::at(buffer, loaded), loaded, number, lines);
}

uint16_t block_count(farptr block) { return textblock::COUNT.get(mem::at(block, textblock::LINES)); }
uint16_t block_width(farptr block) { return textblock::WIDTH.get(mem::at(block, textblock::LINES)); }
farptr block_lines(farptr block) { return mem::add(block, textblock::LINES); }

// Writes the lines of a text block from `first` (from 0) into window w, one
// a row from its first interior row.
void write_lines(int w, farptr block, int first) {
  const uint16_t n = block_count(block);
  for (int k = first; k < n; ++k) {
    // Row and line part company when `first` is 1: line index 1 then lands on row 0, because the
    // first line already serves as the window title.
    const farptr line = ld<uint32_t>(mem::at(block_lines(block), 4u * n) + 4u * uint32_t(k));
    const uint8_t length = *mem::at(line, 1);
    win_goto(w, k - first, 1);
    // The + 1 steps over the length byte; the NUL stored behind the characters ends the text,
    // hence length + 2 bytes are asked for.
    win_write_plain(w, reinterpret_cast<const char*>(mem::at(line, length + 2u) + 1));
  }
}

// Reads the file once and keeps it. A failure is remembered too, so message 975 appears on the
// first attempt and later calls return false silently.
bool load_help_file() {
  RunState& st = run();
  if (st.help != 0) return true;
  if (st.help_failed) return false;
  st.help = allocate(kHelpBufferBytes);
  const int32_t size = int32_t(kHelpBufferBytes);
  const int32_t got = BINLOAD(rpaint_mode() ? kRpaintHelpFile : kPaintHelpFile, mem::at(st.help, kHelpBufferBytes), &size);
  if (got >= 1) {
    // Clamped to the buffer size, since lookups take this count as the limit of what they may
    // read.
    st.help_loaded = uint32_t(std::min<int32_t>(got, size));
    return true;
  }
  release(st.help);
  // A nonzero pointer means "loaded" to the test at the top, so it has to be cleared along with
  // the release.
  st.help = 0;
  st.help_failed = true;
  show_message(975, 5);
  return false;
}

}  // namespace

farptr text_block_of(const std::vector<std::string>& lines) { return make_block(lines); }

// Failure is passed on through the run status and not in a window, as the message texts would come
// from this very file.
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

// Text blocks made earlier stay valid, because they hold copies of their lines and no pointers
// into this buffer.
void free_message_buffer() {
  RunState& st = run();
  release(st.messages);
  st.messages = 0;
  st.messages_loaded = 0;
}

// With the pointer back at 0, the next request for help reads the file again, unless an earlier
// load failed.
void free_help_buffer() {
  RunState& st = run();
  release(st.help);
  st.help = 0;
  st.help_loaded = 0;
}

// Gives a new block that the caller must free, or 0 when the number is not found.
farptr find_message(uint16_t number) {
  std::vector<std::string> lines;
  if (!lines_of(run().messages, run().messages_loaded, number, lines)) return 0;
  return make_block(lines);
}

// Takes 0 as nothing to do, which f1_help_screen relies on for its unused second page. The lines
// go first, because their pointers are stored inside the block itself.
void free_text_block(farptr block) {
  if (block == 0) return;
  const uint16_t n = block_count(block);
  const uint8_t* b = mem::at(block, textblock::LINES + 4u * n);
  for (uint16_t k = 0; k < n; ++k) release(ld<uint32_t>(b + textblock::LINES + 4u * k));
  release(block);
}

// Lines count from 1: k = 3 reads the pointer at byte 8 of the list. A missing block or a k out of
// range gives an empty string, which looks the same as an empty line.
std::string block_line(farptr block, int k) {
  if (block == 0 || k < 1 || k > block_count(block)) return std::string();
  const farptr line = ld<uint32_t>(mem::at(block_lines(block), 4u * uint32_t(k)) + 4u * uint32_t(k - 1));
  const uint8_t n = *mem::at(line, 1);
  return std::string(reinterpret_cast<const char*>(mem::at(line, n + 1u) + 1), n);
}

// The result is a separate copy owned by the caller, so it outlives the block it was taken from.
farptr block_counted(farptr block, int k) {
  if (block == 0 || k < 1 || k > block_count(block)) return 0;
  return counted(block_line(block, k));
}

// Builds its block from literals and the arguments, so it works without any loaded file. If the
// window does not open, the key wait is skipped and the block is still freed.
void text_missing(const std::string& name, const std::string& number) {
  const farptr block = make_block({name + " text missing!", "Code = " + number, "Press any key to proceed."});
  const int w = win_open(-1, -1, 8, 34, 2, kKindMissing);
  if (w >= 0) {
    write_lines(w, block, 0);
    read_key();
    win_close(w);
  }
  free_text_block(block);
}

void message_missing(uint16_t number) { text_missing(block_line(run().msg94, 1), std::to_string(number)); }

// An untitled block of 5 lines, 40 wide, gets a window of 7 by 45. Titled, it gets 8 by 45, with
// the first line as title and the other four inside.
int open_message_window(farptr block, int colour, bool titled) {
  const uint16_t n = block_count(block);
  const int height = n + (titled ? 3 : 2), width = block_width(block) + 5;
  const bool title = titled && n > 0;
  const farptr first = n > 0 ? ld<uint32_t>(mem::at(block_lines(block), 4)) : 0;
  const int w = win_open(-1, -1, height, width, colour, kKindMessage, title ? first : 0);
  if (w >= 0) write_lines(w, block, title ? 1 : 0);
  return w;
}

void close_window(int window) { win_close(window); }

// Waits for a key and discards it. False means the number was not found and the missing-text
// window was shown instead.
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
  // The pointer lists inside the two blocks are handed over directly, so both blocks must live
  // until the choice is made. Any negative answer becomes -1.
  const int answer = win_choose(height, block_width(text) + 5, colour, kKindChoice, int16_t(block_count(text)),
                                block_lines(text), int16_t(block_count(choices)), block_lines(choices));
  return answer < 0 ? -1 : answer;
}

}  // namespace

// Returns 1 for yes, 0 for no and -1 when nothing was chosen or the text is missing. Callers must
// compare the value, since -1 used as a truth value would count as yes.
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
  // The same sum as in message_menu, with its two choices counted in: a question of 3 lines gives
  // 3 + 2 + 3 = 8 rows.
  const int answer = choose(text, choices, int16_t(block_count(text) + 5), colour);
  free_text_block(choices);
  free_text_block(text);
  return answer == 0 ? 1 : answer == 1 ? 0 : -1;
}

// Returns the chosen line of the items message counted from 0, or -1 when nothing was chosen or
// either message is missing.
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
  // The result can be ignored: after a failed load the buffer pointer is 0, the lookup below fails
  // and message 977 is shown.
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

void msg_file_error(const char* code) {
  constexpr uint16_t kFileError = 56;
  run().file_error = code;
  std::vector<std::string> lines;
  // The lines are fetched raw instead of through find_message so that the code can be added before
  // the block and its width are made.
  if (!lines_of(run().messages, run().messages_loaded, kFileError, lines)) {
    message_missing(kFileError);
    return;
  }
  // The code ends the second line; a message of a single line gets it as a line of its own.
  if (lines.size() >= 2) lines[1] += code;
  else lines.push_back(code);
  const farptr block = make_block(lines);
  const int w = open_message_window(block, 2, false);
  read_key();
  close_window(w);
  free_text_block(block);
}

// Help numbers hold the menu in the high byte and the item in the low one: menu 2, item 3 asks for
// help text 2 * 256 + 3 = 515.
void help_for_menu_item(int menu, int item) { show_help(uint16_t(menu * 256 + item), 2); }

void f1_help_screen() {
  RunState& st = run();
  // The cursor position is taken before any window opens and put back at the end, whichever way
  // the function goes.
  const int row = painter().row, column = painter().column;
  farptr pages[2] = {0, 0};
  const bool one_page = st.line_drawing;
  if (one_page) {
    pages[0] = find_message(1);
  } else {
    pages[0] = find_message(rpaint_mode() ? 4 : 2);
    pages[1] = find_message(rpaint_mode() ? 5 : 3);
  }
  // Both pages are required before the first is shown, so paging never meets a missing block.
  if (pages[0] == 0 || (!one_page && pages[1] == 0)) {
    text_missing("Help", "F1 Help");
  } else {
    int page = 0;
    int w = open_message_window(pages[0], 2, false);
    // Ordinary keys arrive as their character and extended ones as scan code x 256, so PgUp is 73
    // * 256 = 18688.
    constexpr int kEnter = 13, kEsc = 27, kPgUp = 73 << 8, kPgDn = 81 << 8;
    while (true) {
      const int k = read_key();
      if (k == kEnter || k == kEsc) break;
      // PgDn counts only on the first page and PgUp only on the second. Any other key leaves
      // `want` equal to `page`, and the window stays up without being redrawn.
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
  scr_set_cursor(row, column);
}

}  // namespace qn::design
