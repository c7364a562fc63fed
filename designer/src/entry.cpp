// The one-line text entry, the pick list, the key reader and the
// character tests (entry.h).
#include "entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/oscom.h"
#include "qn/chain.h"
#include "qn/popup.h"
#include "screen.h"

namespace qn::design {

namespace {

// Changes only when read_key_scan answers 0. After an ordinary key it still holds an older code,
// so test the key for 0 before looking at it.
int g_last_scan = 0;
// Stays set after an entry; text_entry uses it only with kEntryAtStartOffset and clamps it to the
// text's length.
int g_start_offset = 0;

enum : int {
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_ESC = 27,
  SCAN_F3 = 61,
  SCAN_HOME = 71,
  SCAN_LEFT = 75,
  SCAN_RIGHT = 77,
  SCAN_END = 79,
  SCAN_INS = 82,
  SCAN_DEL = 83,
};

bool ascii_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(int c) { return c >= '0' && c <= '9'; }

// The entry field on the screen: its row, first column and attribute.
struct Field {
  int row, first;
  uint8_t attribute;
  // count characters of text written as cells from the field's column
  // first + at; the painter cursor is left where the run began.
  void write(const char* text, int at, int count) const {
    // An empty run returns before the painter is touched, so the cursor then stays where it was.
    if (count <= 0) return;
    uint8_t cells[2 * kScreenColumns];
    count = std::min(count, kScreenColumns);
    for (int i = 0; i < count; ++i) {
      cells[2 * i] = static_cast<uint8_t>(text[i]);
      cells[2 * i + 1] = attribute;
    }
    Painter& p = painter();
    p.row = row;
    p.column = first + at;
    scr_put_cells_staying(cells, count);
  }
  void blank(int at) const {
    const char b = ' ';
    write(&b, at, 1);
  }
  void place(int at) const { scr_set_cursor(row, first + at); }
};

// Whether mask accepts character c (after upper-casing); a TAB is decided
// by the caller.
bool accepted(int c, int mask) {
  // Letters and digits are settled first, and kAcceptYesNo overrides the letter and digit bits:
  // with it set, '5' is refused even if digits are allowed.
  if (c < 128 && (ascii_letter(c) || ascii_digit(c))) {
    if (mask & kAcceptYesNo) return c == 'Y' || c == 'y' || c == 'N' || c == 'n';
    return ascii_digit(c) ? (mask & kAcceptDigits) != 0 : (mask & kAcceptLetters) != 0;
  }
  // Backslash and underscore have to be tested before is_punctuation, which counts both as
  // punctuation and would let the wrong mask bit decide.
  if (c == '\\') return (mask & kAcceptBackslash) != 0;
  if (c == '_') return (mask & kAcceptUnderscore) != 0;
  if (is_punctuation(c)) return (mask & kAcceptPunctuation) != 0;
  if (c == ' ') return (mask & kAcceptBlank) != 0;
  if (is_national_letter(c)) return (mask & kAcceptNational) != 0;
  return false;
}

}  // namespace

// ---- the key reader ------------------------------------------------------------------

int read_key_scan() {
  using KeyFn = int16_t();
  // Looked up once and kept for later calls; without the routine no key can be read, so the run
  // ends.
  static KeyFn* const ibgetch = host::bind<KeyFn>("IBGETCH", "QNKEYIN");
  if (ibgetch == nullptr) end_run();
  int c = uint8_t(ibgetch());
  if (oscom::BREAK.get() != 0) end_run();
  // A first byte of 0 announces an extended key, and a second read fetches its scan code: Home
  // arrives as 0, then 71. The break word is checked after each read.
  if (c == 0) {
    g_last_scan = uint8_t(ibgetch());
    if (oscom::BREAK.get() != 0) end_run();
    return 0;
  }
  return c;
}

int last_scan_code() { return g_last_scan; }

// ---- the text entry ------------------------------------------------------------------

void set_entry_start_offset(int offset) { g_start_offset = offset; }

// The field starts at the painter's position and takes its attribute. The buffer needs max_length
// + 1 bytes, because a full text still gets its terminator at text[max_length].
int text_entry(char* text, int max_length, int options, int mask) {
  if (text == nullptr || max_length < 0) return kEntryCancelled;
  Painter& p = painter();
  scr_display_switch(1);
  const Field field{p.row, p.column, p.attribute};
  bool insert = false;
  // The field's blanks, then the cursor back on its first column.
  scr_repeat_cell(' ', field.attribute, max_length);
  p.row = field.row;
  p.column = field.first;
  int length = int(strnlen(text, size_t(max_length) + 1));
  if (length > max_length) {
    length = max_length;
    text[length] = '\0';
  }
  // Copied after the text has been cut to max_length, so a cancelled entry gives back the
  // shortened text, not the longer original.
  const std::string kept(text, size_t(length));
  int pos = 0;
  if (length > 0) {
    field.write(text, 0, length);
    // The start offset takes precedence over kCursorAtStart. With neither, a text of two or more
    // characters starts with the cursor behind it, while a single character starts with the cursor
    // on it.
    if (options & kEntryAtStartOffset)
      pos = std::clamp(g_start_offset, 0, length);
    else if ((mask & kCursorAtStart) || length <= 1)
      pos = 0;
    else
      pos = length;
  }
  field.place(pos);

  auto finish = [&](int result, bool restore) {
    // Copies the terminator as well, which undoes any change of length. Only the buffer is
    // restored; the cells on the screen are not rewritten.
    if (restore) std::memcpy(text, kept.c_str(), kept.size() + 1);
    scr_display_switch(1);
    scr_set_attr(field.attribute);
    return result;
  };
  // The tail from position k rewritten, a blank after it.
  auto rewrite_tail = [&](int k) {
    // Deleting 'B' from "ABCD" leaves length 3: "CD" is written from offset 1, and the blank at
    // offset 3 wipes the old last character.
    field.write(text + k, k, length - k);
    if (length < max_length) field.blank(length);
  };
  auto ends_as_enter = [&] { return length != 0 || (mask & kAllowEmpty) != 0; };

  for (;;) {
    const int key = read_key_scan();
    if (key == 0) {
      switch (last_scan_code()) {
        case SCAN_HOME: pos = 0; break;
        case SCAN_END: pos = length; break;
        case SCAN_LEFT:
          if (pos > 0) --pos;
          break;
        case SCAN_RIGHT:
          if (pos < length) ++pos;
          break;
        case SCAN_INS:
          insert = !insert;
          scr_display_switch(insert ? 1 : 2);
          break;
        case SCAN_DEL:
          if (pos < length) {
            // length - pos bytes reach from the character after the cursor through the terminator,
            // so the shortened text stays terminated.
            std::memmove(text + pos, text + pos + 1, size_t(length - pos));
            --length;
            rewrite_tail(pos);
          }
          break;
        case SCAN_F3:
          // When both the option and the mask bit are set, F3 cancels; either way the text goes
          // back to what it was.
          if (options & kEntryF3Cancels) return finish(kEntryCancelled, true);
          if (mask & kF3Answers61) return finish(kEntryF3, true);
          break;
        default: break;
      }
      // Writing cells leaves the painter cursor where the run began, so it is placed again after
      // an extended key.
      field.place(pos);
      continue;
    }
    if (key == KEY_BACKSPACE) {
      if (pos > 0) {
        std::memmove(text + pos - 1, text + pos, size_t(length - pos + 1));
        --length;
        --pos;
        rewrite_tail(pos);
        field.place(pos);
      }
      continue;
    }
    if (key == KEY_ENTER) {
      if (!ends_as_enter()) continue;
      text[length] = '\0';
      return finish(kEntryAccepted, false);
    }
    if (key == KEY_ESC) return finish(kEntryCancelled, true);

    int c = key;
    if ((mask & kUpperCase) && c >= 'a' && c <= 'z') c -= 32;
    // A full field still allows overtyping inside the text: with 5 of 5 characters and the cursor
    // at 2 a key replaces the third, but inserting or appending is refused.
    if (length >= max_length && (insert || pos == length)) continue;
    if (c == KEY_TAB) {
      if (options & kEntryTabEnds) {
        if (!ends_as_enter()) continue;
        text[length] = '\0';
        return finish(kEntryAccepted, false);
      }
      // A tab that neither ends the entry nor is refused goes into the text as a character,
      // without being checked by accepted().
      if (mask & kRefuseTab) continue;
    } else if (!accepted(c, mask)) {
      continue;
    }
    if (insert && pos < length) {
      // Inserting 'C' at 2 in "ABD" moves "D" and the terminator up one, rewrites "D" at offset 3,
      // and the code below then stores 'C' in the gap.
      std::memmove(text + pos + 1, text + pos, size_t(length - pos + 1));
      ++length;
      field.write(text + pos + 1, pos + 1, length - pos - 1);
    }
    // Only appending lengthens the text and needs a new terminator; in the other case the length
    // is right already, whether the character overtypes or fills the gap made above.
    if (pos == length) {
      text[pos] = char(c);
      text[++length] = '\0';
    } else {
      text[pos] = char(c);
    }
    field.write(text + pos, pos, 1);
    ++pos;
    field.place(pos);
  }
}

// ---- the pick list ------------------------------------------------------------------

int pick_list(int16_t* result, farptr items, const int16_t* count, farptr title, int start, int top, int left,
              int visible_rows, int width, int colour_type, int16_t kind, uint16_t help_number) {
  namespace pp = qn::popup;
  constexpr uint32_t kRecordBytes = 60;
  constexpr int16_t kNoSaveBuffer = 0x0001;
  scr_display_switch(0);
  const int16_t item_count = count != nullptr ? *count : 0;
  // With no free slot nothing has been allocated yet, so it is enough to report Esc in *result and
  // answer -1.
  const int n = take_window_slot();
  if (n < 0) {
    if (result) *result = int16_t(pp::CODE_ESC);
    scr_display_switch(1);
    return -1;
  }
  WindowSlot& slot = run().slots[n];
  slot.row = int16_t(painter().row);
  slot.column = int16_t(painter().column);
  slot.attribute = painter().attribute;
  uint8_t* rec = mem::at(window_record(n), kRecordBytes);
  std::memset(rec, 0, kRecordBytes);
  // Ten visible rows with a title give a height of 14, and a width of 30 gives 36; the save buffer
  // below then takes ((14 + 3) * (36 + 4) + 2) * 2 = 1364 bytes.
  const int16_t height = int16_t(visible_rows + 2 + (title != 0 ? 2 : 0));
  const int16_t full_width = int16_t(width + 6);
  pp::TOP.set(rec, int16_t(top));
  pp::LEFT.set(rec, int16_t(left));
  pp::HEIGHT.set(rec, height);
  pp::WIDTH.set(rec, full_width);
  win_colours(rec, colour_type);
  // F1 answers -3 and the box stays for the help; with a title the package
  // keeps the first item shown in word 48 across the second run.  The
  // length-array words stay 0, so titles and items keep their length bytes.
  pp::FLAGS.set(rec, int16_t(kind | pp::FLAG_F1 | pp::FLAG_STAY | (title != 0 ? pp::FLAG_LENGTH_ARRAYS : 0)));
  const farptr save = allocate(uint32_t(((height + 3) * (full_width + 4) + 2) * 2));
  // The record's address is taken anew after allocate, here and below, and not carried over calls
  // that work on the memory chain.
  rec = mem::at(window_record(n), kRecordBytes);
  pp::SAVE_BUFFER.set(rec, save);
  if (title != 0) {
    // The record wants a list of title pointers, so the single title gets a list of one four-byte
    // entry.
    const farptr list = allocate(4);
    rec = mem::at(window_record(n), kRecordBytes);
    st<uint32_t>(mem::at(list, 4), title);
    pp::TITLE_COUNT.set(rec, 1);
    pp::TITLES.set(rec, list);
  }
  pp::ITEM_COUNT.set(rec, item_count);
  pp::ITEMS.set(rec, items);

  int16_t current = int16_t(start);
  int32_t answer = pp::CODE_ESC;
  for (;;) {
    answer = TPOPVT(&current, rec);
    if (result) *result = int16_t(answer);
    if (answer != pp::CODE_F1) break;
    show_help(help_number, 2);
    rec = mem::at(window_record(n), kRecordBytes);
    // The screen under the list is saved already and the box is on it: the
    // second run draws over it without saving again.
    pp::FLAGS.set(rec, int16_t(pp::FLAGS.get(rec) | kNoSaveBuffer | pp::FLAG_DRAWN));
    // A list longer than its window starts again at the caller's item after help; a shorter one
    // keeps the position TPOPVT left in current.
    if (item_count > visible_rows) current = int16_t(start);
  }
  rec = mem::at(window_record(n), kRecordBytes);
  // Both flags served only the repeated run and are taken off before the window is closed.
  pp::FLAGS.set(rec, int16_t(pp::FLAGS.get(rec) & ~(kNoSaveBuffer | pp::FLAG_DRAWN)));
  win_close(n);
  scr_display_switch(1);
  // Negative answers all become -1 here; a caller that must tell them apart reads *result, which
  // holds the code itself.
  return answer < 0 ? -1 : int(answer);
}

// ---- character tests ------------------------------------------------------------------

int is_national_letter(int c) { return (c >= 128 && c <= 155) || c == 157 || c == 225 ? 1 : 0; }

// The range test comes first, so negative values and codes from 128 up answer 0.
int is_letter_or_digit(int c) { return c >= 0 && c < 128 && (ascii_letter(c) || ascii_digit(c)) ? 1 : 0; }

int is_punctuation(int c) {
  return c > ' ' && c < 127 && !ascii_letter(c) && !ascii_digit(c) ? 1 : 0;
}

// Only the first character at c is compared. If that is the terminator the answer is 0, since the
// loop stops before reaching the one in text.
int char_in_text(const char* text, const char* c) {
  if (text == nullptr || c == nullptr) return 0;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p == *c) return 1;
  return 0;
}

// Both sides are compared as bytes, so codes from 128 up match even where char is signed. Looking
// for 'C' in "ABC" gives 2; looking for 0 gives -1.
int char_index(int c, const char* text) {
  if (text == nullptr) return -1;
  for (int i = 0; text[i] != '\0'; ++i)
    if (static_cast<uint8_t>(text[i]) == static_cast<uint8_t>(c)) return i;
  return -1;
}

}  // namespace qn::design
