// The new-master dialogs (new_master.h).
#include "new_master.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "entry.h"
#include "field_pick.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/log.h"
#include "screen.h"

namespace qn::design {

namespace {

// A text block's line count and width.
uint16_t lines_of(farptr block) { return textblock::COUNT.get(mem::ptr(block, 4)); }
uint16_t width_of(farptr block) { return textblock::WIDTH.get(mem::ptr(block, 4)); }

// Numbers of messages in the message file. The code tests menu choices by position and picks texts
// by line number, so the line order of these messages is tied to it: moving a line changes what a
// choice does.
constexpr uint16_t kLabels = 601, kQuestion = 604, kKinds = 605, kSegmentPrompt = 606,
                   kDateMenu = 609, kDateFormats = 610, kFormatMenu = 611, kSegmentTypeMenu = 613,
                   kLengthPrompts = 615, kOptionsMenu = 620,
                   kOptionLetters = 621, kFormatFull = 622;
constexpr uint16_t kMenuHelp = 0xF000;
constexpr int kColourType = 2;
constexpr int16_t kMenuKind = 6, kDialogKind = 2;
// Widths of the blank-padded texts in RECDES and LEVCM. They carry no NUL, so readers must give
// the length and entry buffers are one byte longer.
constexpr int kFormatBytes = 8, kNameBytes = 12, kSegmentNameBytes = 8;
constexpr int kKeyWord = int(recdes::DESCRIPTOR_KEY_ANSWER), kIndexWord = int(recdes::DESCRIPTOR_INDEX),
              kSegmentWord = int(recdes::DESCRIPTOR_SEGMENT);
constexpr uint8_t kTick = 251;
// The edit options are items 1 to 7 of their menu; item 0 ends the choice.
constexpr int kOptions = 7;

// Scan codes.
constexpr int kScanUp = 72, kScanLeft = 75, kScanRight = 77, kScanDown = 80;

// Shared by all the dialogs here: the last choices, the segment made in this run, and the extent
// of the field list. Only new_master_run_start resets it.
NewMaster g_state;

// Background in the high four bits, foreground in the low four: background 1 with foreground 15
// gives 0x1F.
uint8_t highlight() {
  const PainterColours& k = colours();
  return uint8_t((k.highlight_background << 4) | (k.highlight_foreground & 0x0F));
}

// The name lies at offset 0 of a record, so its address also serves as the base for the other
// descriptor offsets.
uint8_t* record(int j) { return recdes::field_name(uint32_t(j)).ptr(); }
int16_t word_of(int j, int offset) { return ld<int16_t>(record(j) + offset); }
void set_word(int j, int offset, int16_t v) { st<int16_t>(record(j) + offset, v); }

// Clamped, so that a count out of range in LEVCM cannot lead past the segment table.
int segment_count() { return std::clamp<int>(levcm::SEGMENT_COUNT.get(), 0, int(levcm::MAX_SEGMENTS)); }

// The length byte is mapped first, because only it tells how many bytes the second mapping must
// cover: n characters and the length itself.
std::string counted_word(farptr w, const char* fallback) {
  if (w == 0) return fallback;
  const uint8_t n = *mem::at(w, 1);
  return std::string(reinterpret_cast<const char*>(mem::at(w, n + 1u) + 1), n);
}
std::string yes_word() { return counted_word(run().yes_word, "YES"); }
std::string no_word() { return counted_word(run().no_word, "NO"); }

// A text block of message n, freed when it goes; 0 (and the text-missing
// pop-up) when missing.
struct Message {
  farptr block = 0;
  // With report false a missing message shows no pop-up; the caller still has to test block for 0.
  explicit Message(uint16_t n, bool report = true) : block(find_message(n)) {
    if (block == 0 && report) message_missing(n);
  }
  ~Message() { free_text_block(block); }
  // The destructor frees the block, so a copy would free it twice.
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  int lines() const { return block != 0 ? lines_of(block) : 0; }
  std::string line(int k) const { return block_line(block, k); }
};

// Line k's far pointer in a text block.
farptr line_pointer(farptr block, int k) { return ld<uint32_t>(mem::at(block + textblock::LINES + 4u * uint32_t(k - 1), 4)); }

// The pick list of a message: line 1 the title, the next `items` lines
// the items (-1: all), at (top, left).  The item chosen, -1 on Esc.
int message_pick(const Message& m, int top, int left, int start, int items = -1) {
  if (m.block == 0 || m.lines() < 2) return -1;
  int16_t count = int16_t(m.lines() - 1);
  // A limit offers only the first items of the message; a message with fewer lines than the limit
  // sets the lower count.
  if (items >= 0) count = int16_t(std::min<int>(count, items));
  const farptr title = line_pointer(m.block, 1);
  const int width = width_of(m.block) + 1;
  int16_t result = -1;
  // The item pointers begin one pointer after the title's, at +8 of the block. The start is
  // clamped because a remembered choice may lie past a shortened list: start 4 with 2 items
  // becomes 1.
  const int answer = pick_list(&result, m.block + textblock::LINES + 4, &count, title, std::clamp(start, 0, count - 1),
                               top, left, count, width, kColourType, kMenuKind, kMenuHelp);
  // The list reads its keys itself: a break while it ran ends the run.
  if (oscom::BREAK.get() != 0) end_run();
  return answer;
}

// Text written at a window place in the current attribute.
void write_at(int window, int row, int column, const std::string& text) {
  win_goto(window, row, column);
  win_write_plain(window, text.c_str());
}

// Cuts or fills to exactly width characters, so a memcpy of that width stays inside the string:
// "A12" at width 8 gets five blanks.
std::string padded(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// ---- the length prompt and the options -------------------------------------------

// A number of up to 3 digits at the painter cursor: 13 taken, -1 Esc.
int ask_digits(char* digits) {
  // Emptied first, so that a number refused by the caller is not carried into the next try. An
  // empty entry is accepted too, and atoi then gives 0.
  digits[0] = '\0';
  return text_entry(digits, 3, 0, kAcceptDigits | kRefuseTab | kAllowEmpty);
}

// The format text of the record being begun, 8 characters.
std::string format_text(int j) {
  return std::string(reinterpret_cast<const char*>(record(j) + recdes::DESCRIPTOR_FORMAT), kFormatBytes);
}
// An empty text blanks the whole format, which is how a format is cleared.
void set_format(int j, const std::string& text) {
  std::memcpy(record(j) + recdes::DESCRIPTOR_FORMAT, padded(text, kFormatBytes).data(), kFormatBytes);
}

// Length (and for D, F and P decimals) of a format letter: 1 with the
// format written, -1 Esc.
int length_prompt(int j, char letter, int maximum, int prompt_line, bool decimals, int top, int left) {
  Message prompts(kLengthPrompts);
  if (prompts.block == 0) return -1;
  const std::string prompt = prompts.line(prompt_line);
  // Each round asks for the length afresh; Esc at the decimals comes back here, Esc at the length
  // leaves.
  for (;;) {
    const int w = win_open(top, left, 3, int(prompt.size()) + 12, kColourType, kMenuKind);
    if (w < 0) return -1;
    write_at(w, 0, 2, prompt);
    char length[4] = {};
    int value = 0;
    for (;;) {
      win_goto(w, 0, 2 + int(prompt.size()) + 2);
      scr_set_attr(highlight());
      if (ask_digits(length) != kEntryAccepted) {
        win_close(w);
        return -1;
      }
      value = std::atoi(length);
      // An empty entry counts as 0 and so is asked again, in the same window.
      if (value >= 1 && value <= maximum) break;
    }
    win_close(w);
    // Built from the digits as typed, not from the value: a length entered as 05 stays 05 in the
    // format.
    std::string text = std::string(1, letter) + length;
    if (decimals) {
      const std::string dprompt = prompts.line(7);
      const int d = win_open(top, left, 3, int(dprompt.size()) + 12, kColourType, kMenuKind);
      if (d < 0) return -1;
      write_at(d, 0, 2, dprompt);
      char places[4] = {};
      bool cancelled = false;
      for (;;) {
        win_goto(d, 0, 2 + int(dprompt.size()) + 2);
        scr_set_attr(highlight());
        if (ask_digits(places) != kEntryAccepted) {
          cancelled = true;
          break;
        }
        // No decimals fit every length; more than length - 3 do not.
        const int n = std::atoi(places);
        // Length 12 allows up to 9 decimals; with length 3 or less only 0 or an empty answer
        // passes.
        if (n == 0 || n <= value - 3) break;
      }
      win_close(d);
      if (cancelled) continue;  // the length is asked again
      // An empty answer appends nothing while a typed 0 is written, so D12 and D12.0 are both
      // possible results.
      if (places[0] != '\0') text += std::string(".") + places;
    }
    set_format(j, text);
    // options_menu appends from this position, so it must run after this prompt. D12.2 sets 5,
    // which leaves room for three option letters.
    g_state.format_end = int(text.size());
    return 1;
  }
}

// The edit options of I, D, F and P appended at the format end: 0 done,
// 1 Esc (nothing appended).
int options_menu(int j, int top, int left) {
  Message menu(kOptionsMenu), letters(kOptionLetters);
  if (menu.block == 0 || letters.block == 0) return 1;
  // Indexed by menu item, so entry 0 stays unused.
  bool on[kOptions + 1] = {};
  auto item_first = [&](int k) {  // the first text character of item k
    return mem::at(line_pointer(menu.block, k + 2), 2) + 1;
  };
  // The line test keeps a message with fewer items from being read past its last line pointer.
  for (int k = 1; k <= kOptions && k + 2 <= menu.lines(); ++k) *item_first(k) = ' ';
  auto letter = [&](int k) { return letters.line(k).empty() ? ' ' : letters.line(k)[0]; };
  auto set = [&](int k, bool value) {
    on[k] = value;
    if (k + 2 <= menu.lines()) *item_first(k) = value ? kTick : ' ';
  };
  // The option that each option switches off: 1 and 2 exclude each other, as do 5 and 7; 0 means
  // no partner.
  static const int kExcludes[kOptions + 1] = {0, 2, 1, 0, 0, 7, 0, 5};
  for (;;) {
    const int item = message_pick(menu, top, left, g_state.last_option);
    if (item < 0) return 1;
    g_state.last_option = item;
    if (item == 0) break;
    if (item > kOptions) continue;
    // Choosing an option that is on takes it off again, which always fits and needs no room check.
    if (on[item]) {
      set(item, false);
      continue;
    }
    // Counts the options as they would stand after this choice, leaving out the partner about to
    // be switched off. With D12.2 and three options on, a fourth makes 5 + 4 = 9 and is refused,
    // but one that replaces its partner makes 8 and fits.
    int count = 1;
    for (int k = 1; k <= kOptions; ++k)
      if (on[k] && k != kExcludes[item]) ++count;
    // The format holds 8 characters: an option that does not fit is
    // refused, nothing cut.
    if (g_state.format_end + count > kFormatBytes) {
      show_message(kFormatFull, kColourType);
      continue;
    }
    if (kExcludes[item] != 0) set(kExcludes[item], false);
    set(item, true);
  }
  // Cut at the format end to drop the padding blanks, so the letters follow the length directly.
  // They go in by option number, whatever the order of choosing.
  std::string text = format_text(j).substr(0, size_t(g_state.format_end));
  for (int k = 1; k <= kOptions; ++k)
    if (on[k]) text += letter(k);
  set_format(j, text);
  return 0;
}

int date_menu(int j, int top, int left) {
  Message menu(kDateMenu), formats(kDateFormats);
  if (menu.block == 0 || formats.block == 0) return -1;
  const int item = message_pick(menu, top, left, g_state.last_date);
  if (item < 0) return -1;
  set_format(j, formats.line(item + 2));
  g_state.last_date = item;
  return 1;
}

// ---- the segment -----------------------------------------------------------------

// The type menu of the segment being created (entry s).
void segment_type_menu(int s) {
  Message menu(kSegmentTypeMenu);
  // new_segment sets the segment number only after this menu, so the first segment of a run still
  // finds -1 here and is offered just the first two types.
  const int offered = g_state.new_segment_number == -1 ? 2 : -1;
  const int item = message_pick(menu, 15, 20, g_state.last_segment_type, offered);
  // On Esc the type word keeps the 0 that new_segment cleared it to, and the segment is still
  // created.
  if (item < 0) return;
  // LEVCM type codes in menu order; the third item, code 3, is the one withheld from a run's first
  // segment.
  static const int16_t kTypes[3] = {2, 4, 3};
  if (item < 3) levcm::TYPE.at(uint32_t(s)).put(kTypes[item]);
  g_state.last_segment_type = item;
}

// The answer of a yes/no place: w blanks, then the word.
void draw_answer(int width, bool yes) {
  CursorKept keep;
  // The whole answer width is blanked first, so a shorter word leaves no letters of a longer one
  // behind it.
  scr_repeat_char(' ', width);
  scr_set_cursor(keep.row, keep.column);
  scr_write_plain((yes ? yes_word() : no_word()).c_str());
}

}  // namespace

NewMaster& new_master() { return g_state; }

// This gives a place only; the field count stays as it is until new_master_field finishes. Callers
// must test for 0 before they touch the record.
int new_record_number() {
  const int32_t n = recdes::OWN_FIELDS.get();
  if (n < 0 || n >= int32_t(recdes::MAX_DESCRIPTORS)) return 0;
  return int(n) + 1;
}

void new_master_run_start() {
  g_state = NewMaster{};
  placement_options().new_field_kind = 2;
  // Must follow the reset above, which would otherwise wipe the list bounds that this sets.
  master_field_list_setup();
}

// The answer is held in a local and reaches the record only on Enter; Esc redraws the stored
// value. Right, Down and + mean yes, Left, Up and - mean no, and other keys are ignored.
int yes_no_toggle(int width, int word) {
  const int j = new_record_number();
  if (j == 0) return -1;
  bool yes = word_of(j, word) != 0;
  draw_answer(width, yes);
  for (;;) {
    const int key = read_key_scan();
    // A zero key marks one without a character; its scan code has to be fetched separately.
    if (key == 0) {
      const int scan = last_scan_code();
      if (scan == kScanRight || scan == kScanDown) yes = true;
      else if (scan == kScanLeft || scan == kScanUp) yes = false;
      else continue;
      draw_answer(width, yes);
      continue;
    }
    if (key == '+' || key == '-') {
      yes = key == '+';
      draw_answer(width, yes);
    } else if (key == 13) {
      set_word(j, word, yes ? 1 : 0);
      return 1;
    } else if (key == 27) {
      draw_answer(width, word_of(j, word) != 0);
      return -1;
    }
  }
}

// Takes left before top, the reverse of the other menu routines here. Esc inside a length, option
// or date step returns to this menu rather than leaving it.
int format_menu(int left, int top) {
  const int j = new_record_number();
  if (j == 0) return -1;
  Message menu(kFormatMenu);
  if (menu.block == 0) return -1;
  // The letter written, the greatest length, the line of the length prompts message, and whether
  // decimals and edit options are asked.
  struct Kind {
    char letter;
    int maximum, prompt;
    bool decimals, options;
  };
  // In the order of the first five menu items, since the item number is the index.
  static const Kind kKinds[5] = {
      {'A', 255, 1, false, false}, {'I', 9, 2, false, true}, {'D', 15, 3, true, true},
      {'F', 9, 4, true, true},     {'P', 15, 5, true, true},
  };
  for (;;) {
    // Blanked on each round, so nothing stays in the record from a format whose later step was
    // left with Esc.
    set_format(j, "");
    const int item = message_pick(menu, top, left, g_state.last_format);
    if (item < 0) return -1;
    if (item < 5) {
      const Kind& k = kKinds[item];
      if (length_prompt(j, k.letter, k.maximum, k.prompt, k.decimals, top, left) != 1) continue;
      if (k.options && options_menu(j, top, left) != 0) continue;
    } else if (item == 5) {
      if (date_menu(j, top, left) != 1) continue;
    }
    g_state.last_format = item;
    return 1;
  }
}

int new_segment() {
  Message prompt(kSegmentPrompt);
  if (prompt.block == 0) return -1;
  const std::string text = prompt.line(1);
  const int length = int(text.size());
  const int w = win_open(kScreenRows / 2, (kScreenColumns - length - 47) / 2, 3, length + 45, kColourType,
                         kDialogKind);
  if (w < 0) return -1;
  write_at(w, 0, 0, text + " : ");
  char name[kSegmentNameBytes + 1] = {};
  const Painter& p = painter();
  // Copied, because painter() is a live reference and the cursor moves while the name is typed;
  // each try must begin again at this place.
  const int row = p.row, column = p.column;
  for (;;) {
    scr_set_cursor(row, column);
    scr_repeat_char(' ', 9);
    scr_set_cursor(row, column);
    if (text_entry(name, kSegmentNameBytes, 0, 0x593) != kEntryAccepted) {
      win_close(w);
      return -1;
    }
    // An empty name is asked again; only Esc leaves without one.
    if (name[0] != '\0') break;
  }
  win_close(w);
  const int s = segment_count() + 1;
  // With the table full the name typed is dropped and LEVCM stays unchanged.
  if (s > int(levcm::MAX_SEGMENTS)) return -1;
  // The entry begins empty whatever a master read before left in it.
  std::memset(levcm::segment_entry(uint32_t(s)).ptr(), 0, levcm::SEGMENT_BYTES);
  std::memcpy(levcm::segment_name(uint32_t(s)).ptr(), padded(name, kSegmentNameBytes).data(), kSegmentNameBytes);
  levcm::KEY_FIELDS.at(uint32_t(s)).put(0);
  segment_type_menu(s);
  levcm::PARENT.at(uint32_t(s)).put(0);
  // Raised after the entry is filled, so a half-made segment is not yet counted.
  levcm::SEGMENT_COUNT.put(int16_t(s));
  g_state.new_segment_number = s;
  return 1;
}

// Makes a segment only when the run has none, then stores its number in the record being begun.
// The segment stays even when RECDES has no room for a record.
int field_segment_step() {
  int result = 1;
  if (g_state.new_segment_number == -1) result = new_segment();
  if (result != 1) return result;
  const int j = new_record_number();
  if (j != 0) set_word(j, kSegmentWord, int16_t(g_state.new_segment_number));
  return 1;
}

int new_field_question(int top) {
  Message menu(kQuestion);
  const int answer = message_pick(menu, top, 30, g_state.last_question);
  if (answer < 0) return -1;
  // Items 0 and 1 answer master or temporary for this field. Items 2 and 3 give the same answers
  // and also set the new-field kind to 0 or 1, so that the choice stands for later fields.
  g_state.question_answer = (answer == 0 || answer == 2) ? 0 : 1;
  if (answer == 2) placement_options().new_field_kind = 0;
  if (answer == 3) placement_options().new_field_kind = 1;
  g_state.last_question = answer;
  return 0;
}

int new_field_kind_menu() {
  Message menu(kKinds);
  // The menu position is itself the stored kind, so the present kind can be preselected directly.
  const int answer = message_pick(menu, 12, 20, placement_options().new_field_kind);
  if (answer < 0) return -1;
  placement_options().new_field_kind = answer;
  return 0;
}

// Walks six steps: name, alias, format, key, segment, index. Each success goes one on, each Esc
// one back, and Esc at the name cancels. The record is filled beyond the field count, so a
// cancelled dialog adds no field.
int new_master_field() {
  const int j = new_record_number();
  if (j == 0) {
    log::writef("QNDESIGN: RECDES holds no further field");
    return -1;
  }
  Message labels(kLabels);
  if (labels.block == 0) return -1;
  int L[7] = {};
  for (int k = 1; k <= 6; ++k) L[k] = int(labels.line(k).size());
  struct Place {
    int row, column;
  };
  const Place name_at{0, L[1] + 4}, alias_at{0, L[1] + L[2] + 20}, format_at{1, L[3] + 4},
      key_at{1, L[3] + L[4] + 20}, segment_at{2, L[6] + 4}, index_at{2, L[6] + L[5] + 20};
  // Wide enough for the longer of the two words, so that either answer fully replaces the other.
  const int width = int(std::max(yes_word().size(), no_word().size()));

  CursorKept keep_cursor;
  AttributeKept keep_attribute;
  const int w = win_open(5, 1, 5, 60, kColourType, kDialogKind);
  if (w < 0) return -1;
  // The window's own attribute, taken before the steps switch to the highlight and put back before
  // the window closes.
  const uint8_t plain = painter().attribute;
  write_at(w, 0, 2, labels.line(1));
  write_at(w, 0, L[1] + 18, labels.line(2));
  write_at(w, 1, 2, labels.line(3));
  write_at(w, 1, L[3] + 18, labels.line(4));
  write_at(w, 2, 2, labels.line(6));
  write_at(w, 2, L[6] + 18, labels.line(5));
  write_at(w, index_at.row, index_at.column, no_word());
  auto segment_name = [](int s) {
    return std::string(reinterpret_cast<const char*>(levcm::segment_name(uint32_t(s)).ptr()), kSegmentNameBytes);
  };
  if (g_state.new_segment_number != -1 && segment_count() >= 1) write_at(w, segment_at.row, segment_at.column, segment_name(1));

  // The record begun: blank texts, every word 0.
  uint8_t* r = record(j);
  std::memset(r, 0, recdes::DESCRIPTOR_BYTES);
  // Blanks reach up to the segment word at 40, covering name, alias and format; from there on the
  // zeros stand. This also clears what a cancelled dialog left here.
  std::memset(r, ' ', 40);

  // Kept outside the loop, so a step reached again by Esc finds its buffer as it was last left.
  char name[kNameBytes + 1] = {}, alias[kNameBytes + 1] = {};
  int step = 1;
  bool forward = true;
  while (step >= 1 && step <= 6) {
    scr_set_attr(highlight());
    int result = -1;
    switch (step) {
      case 1:
        win_goto(w, name_at.row, name_at.column);
        result = enter_field_name(name, false) == kEntryAccepted ? 1 : -1;
        if (result == 1) std::memcpy(record(j), padded(name, kNameBytes).data(), kNameBytes);
        break;
      case 2:
        win_goto(w, alias_at.row, alias_at.column);
        result = enter_field_name(alias, true) == kEntryAccepted ? 1 : -1;
        if (result == 1) std::memcpy(record(j) + recdes::DESCRIPTOR_ALIAS, padded(alias, kNameBytes).data(), kNameBytes);
        break;
      case 3: {
        set_format(j, "");
        win_goto(w, format_at.row, format_at.column);
        // Copied before the menu opens, as the menu is placed at the format answer and moves the
        // cursor itself.
        const int top = painter().row, left = painter().column;
        result = format_menu(left, top);
        if (result == 1) {
          scr_set_attr(highlight());
          write_at(w, format_at.row, format_at.column, format_text(j));
        }
        break;
      }
      case 4:
        win_goto(w, key_at.row, key_at.column);
        result = yes_no_toggle(width, kKeyWord);
        break;
      case 5:
        // Without this, Esc at the index would run the segment step again and be carried forward;
        // now it goes on back to the key answer, from step 6 to 4.
        if (!forward) {
          result = -1;  // asks nothing when reached backwards
        } else if (g_state.new_segment_number == -1) {
          result = field_segment_step();
          if (result == 1) {
            scr_set_attr(highlight());
            write_at(w, segment_at.row, segment_at.column, segment_name(g_state.new_segment_number));
          }
        } else {
          set_word(j, kSegmentWord, int16_t(segment_count()));
          result = 1;
        }
        break;
      case 6:
        win_goto(w, index_at.row, index_at.column);
        result = yes_no_toggle(width, kIndexWord);
        break;
    }
    forward = result == 1;
    // The loop ends at 0 when the name is cancelled and at 7 when the index is answered.
    step += forward ? 1 : -1;
  }
  scr_set_attr(plain);
  win_close(w);
  if (step < 1) return -1;
  // Raising the count is what makes the record part of the master.
  recdes::OWN_FIELDS.put(int32_t(j));
  ++g_state.master_fields;
  if (word_of(j, kKeyWord) != 0) {
    const int s = word_of(j, kSegmentWord);
    // The range test guards the table index. The key count is raised only here, once the field is
    // final, so going back and changing the key answer cannot count it twice.
    if (s >= 1 && s <= segment_count()) levcm::KEY_FIELDS.at(uint32_t(s)).put(int16_t(levcm::KEY_FIELDS.at(uint32_t(s)).get() + 1));
  }
  return 0;
}

int master_field_list_setup() {
  int32_t count = recdes::OWN_FIELDS.get();
  const uint8_t first = *recdes::DESCRIPTION_NAME.ptr();
  // A description name that starts with a blank or an asterisk means no master is described,
  // whatever the count says.
  if (count <= 0 || first == ' ' || first == '*') count = 0;
  count = std::min<int32_t>(count, int32_t(recdes::MAX_DESCRIPTORS));
  // Taken before the unnamed first record is dropped: a master whose only record has no name lists
  // 0 fields but still answers 1.
  const int32_t taken = count;
  g_state.first_record = 1;
  // A first record without a name is passed over.
  const uint8_t* name = record(1);
  bool named = false;
  for (int k = 0; k < kNameBytes && name[k] != '\0'; ++k)
    if (name[k] != ' ') named = true;
  // With 5 records and no name in the first, the list starts at record 2 and holds 4.
  if (!named) {
    g_state.first_record = 2;
    if (count != 0) --count;
  }
  g_state.master_fields = count;
  return taken != 0 ? 1 : 0;
}

namespace {

// The place in RECDES of the n-th listed field, 0 when there is none.
int listed(int n) {
  if (n < 1) return 0;
  int seen = 0;
  for (int k = 0; k < g_state.master_fields; ++k) {
    const int j = g_state.first_record + k;
    if (j > int(recdes::MAX_DESCRIPTORS)) break;
    const int s = word_of(j, kSegmentWord);
    // Fields in a segment of type 5 or above are left out. A segment number outside the table
    // counts as plain, and is tested first so that it never indexes the types.
    const bool plain = s < 1 || s > int(levcm::MAX_SEGMENTS) || levcm::TYPE.at(uint32_t(s)).get() < 5;
    // Only listed fields are counted: if record 2 of three is left out, n = 2 gives record 3.
    if (plain && ++seen == n) return j;
  }
  return 0;
}

}  // namespace

// Falls back to the first record of the list when there is no n-th field, so the result does not
// show a miss; listed_field_number answers 0 for that.
farptr listed_field_record(int n) {
  const int j = listed(n);
  const int at = j != 0 ? j : g_state.first_record;
  return recdes::descriptor(uint32_t(at)).far();
}

int listed_field_number(int n) {
  const int j = listed(n);
  return j;
}

}  // namespace qn::design
