// The editing of one field's characters, shared by the field line editor
// (LINEDIT, which CRTFORM and BROWSE fields and the pop-up edit fields
// use) and SCAN's edit line: typing over or into the text, Del,
// Backspace, clearing to the end, and the moves inside the field.  It
// works on the caller's cells and draws nothing; the caller shows the
// cells again from `shown_from` after each change.
//
// The field is `width` cells; its text is the cells up to `text` (the
// rest blank).  The cursor stays on a cell of the field: after a
// character went into the last cell it stays there and the field counts
// as at its end (`past`), so a further character is refused (the caller
// rings the bell) instead of overwriting the last one, and the edit
// remembers that something typed did not fit (`overflowed`).
//
// A fresh field (right-aligned numbers, whose old value stands at the
// right): a character typed before the cursor was moved or the text
// edited starts a new value, the field blanked first, so that typing
// "3100" over "   3000.00" gives 3100, never 3100 followed by the old
// digits.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qn::edit {

struct FieldEdit {
  uint8_t* cells = nullptr;
  int width = 0;
  int text = 0;  // text length
  int cursor = 0;
  bool insert = false;
  bool past = false;        // a character went into the last cell
  bool fresh = false;       // the next character starts a new value
  bool overflowed = false;  // a character was refused at the field's end
  int changes = 0;
  int shown_from = -1;  // the first cell changed since the caller last looked (-1: none)

  FieldEdit(uint8_t* c, int w, int text_length) : cells(c), width(std::max(0, w)) {
    text = std::clamp(text_length, 0, width);
  }

  // The text length the cells show: up to the last non-blank.
  static int text_of(const uint8_t* c, int w) {
    int n = w;
    while (n > 0 && c[n - 1] == ' ') --n;
    return n;
  }

  bool full() const { return text >= width; }

  void changed(int from) {
    ++changes;
    shown_from = shown_from < 0 ? from : std::min(shown_from, from);
  }

  // A key other than a character was taken: a fresh field is fresh no
  // more, and the end is left.
  void touched() {
    fresh = false;
    past = false;
  }

  void left() {
    touched();
    if (cursor > 0) --cursor;
  }
  // Right stays inside the text unless `beyond_text`, and inside the
  // field.
  void right(bool beyond_text) {
    touched();
    if ((cursor < text || beyond_text) && cursor < width - 1) ++cursor;
  }
  void home() {
    touched();
    cursor = 0;
  }
  // To the text end (the last cell when the field is full).
  void end() {
    touched();
    cursor = std::min(text, std::max(0, width - 1));
  }

  // Removes the character at p; the rest moves left and a blank comes in
  // at the field's end.
  void remove_at(int p) {
    if (p < 0 || p >= width) return;
    std::memmove(cells + p, cells + p + 1, size_t(width - p - 1));
    cells[width - 1] = ' ';
    if (p < text) {
      --text;
      changed(p);
    }
  }
  // Del: the character under the cursor.
  void remove() {
    touched();
    remove_at(cursor);
  }
  // Backspace: the character before the cursor (the one under it when the
  // field is at its end); false at the field's start.
  bool rub_out() {
    if (past) {
      touched();
      remove_at(cursor);
      return true;
    }
    if (cursor == 0) return false;
    touched();
    remove_at(--cursor);
    return true;
  }
  // Blanks from the cursor to the text end (nothing when the field is at
  // its end: the cursor stands after its last character).
  void clear_to_end() {
    fresh = false;
    if (past) return;
    if (cursor < text) {
      std::fill(cells + cursor, cells + text, uint8_t(' '));
      text = cursor;
      changed(cursor);
    }
  }
  void toggle_insert() { insert = !insert; }

  enum class Typed { TAKEN, LAST, AT_END, FULL };
  // A character at the cursor: TAKEN (the cursor moved on), LAST (it went
  // into the last cell, where the cursor stays), AT_END (refused: the
  // field is at its end) or FULL (refused: inserting into a full field).
  Typed type(uint8_t c) {
    if (width <= 0 || past) {
      overflowed = true;
      return Typed::AT_END;
    }
    if (fresh) {
      fresh = false;
      if (text > 0) {
        std::fill(cells, cells + width, uint8_t(' '));
        text = 0;
        changed(0);
      }
      cursor = 0;
    }
    if (insert && cursor < text) {
      if (full()) return Typed::FULL;
      std::memmove(cells + cursor + 1, cells + cursor, size_t(text - cursor));
      ++text;
    } else if (insert && full()) {
      return Typed::FULL;
    }
    cells[cursor] = c;
    text = std::max(text, cursor + 1);
    changed(cursor);
    if (cursor < width - 1) {
      ++cursor;
      return Typed::TAKEN;
    }
    past = true;
    return Typed::LAST;
  }
};

}  // namespace qn::edit
