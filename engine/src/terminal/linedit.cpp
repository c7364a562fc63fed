// The field line editor: edits a text in place on the screen, key by key,
// until an end key.  The editing of the field's cells is qn/field_edit.h's
// (shared with SCAN's edit line); here are the keys, the end-key list,
// the screen and the cursor.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qn/blocks/penvir.h"
#include "qn/field_edit.h"
#include "qn/screen_module.h"
#include "qn/screen_services.h"
#include "terminal/screen_calls.h"

namespace {

using namespace qn;
using namespace qn::screen;

constexpr int16_t kDefaultEndKeys[] = {3, KEY_ENTER, KEY_TAB, KEY_SHIFT_TAB};

bool separator(uint8_t c) {
  return c == ';' || c == '\\' || c == '/' || c == '=' || c == ',' || c == '.' || c == ' ' || c == '\t';
}

struct Editor {
  std::vector<uint8_t> field;
  edit::FieldEdit f{nullptr, 0, 0};
  int position = 0;

  // Shows the field from column `from` to its end.
  void show(int from) const {
    if (from < 0 || from >= f.width) return;
    int16_t n = static_cast<int16_t>(f.width - from), at = static_cast<int16_t>(position + from);
    call(0x02, reinterpret_cast<const char*>(field.data() + from), &n, &at);
  }
  // Shows what the last edit changed.
  void show_changes() {
    show(f.shown_from);
    f.shown_from = -1;
  }
  void shape(int16_t s) const { call(0x17, &s); }
  void bell() const { RINGBELL(); }

  void extended(int16_t key, int16_t flags) {
    switch (key) {
      case KEY_LEFT: f.left(); break;
      case KEY_RIGHT: f.right(flags & LINEDIT_PAST_TEXT); break;
      case KEY_HOME: f.home(); break;
      case KEY_END: f.end(); break;
      case KEY_CTRL_END:
        // The cursor stands at the new text end (at the field's end
        // nothing follows it).
        f.clear_to_end();
        f.touched();
        break;
      case KEY_DELETE: f.remove(); break;
      case KEY_CTRL_LEFT: {
        f.touched();
        int p = f.cursor;
        while (p > 0 && separator(field[static_cast<size_t>(p - 1)])) --p;
        while (p > 0 && !separator(field[static_cast<size_t>(p - 1)])) --p;
        f.cursor = p;
        break;
      }
      case KEY_CTRL_RIGHT: {
        f.touched();
        int p = f.cursor;
        while (p < f.text && !separator(field[static_cast<size_t>(p)])) ++p;
        while (p < f.text && separator(field[static_cast<size_t>(p)])) ++p;
        f.cursor = std::min(p, std::max(0, f.width - 1));
        break;
      }
      case KEY_INSERT:
        f.toggle_insert();
        shape(f.insert ? 2 : 1);
        break;
      default: bell(); break;
    }
    show_changes();
  }

  // A typed character; true when it went into the last position of the
  // field.
  bool character(uint8_t c, int16_t flags) {
    if ((flags & LINEDIT_UPPER) && c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (flags & LINEDIT_NUMERIC) {
      // A fresh field is blank before the cursor once the character starts
      // the new value.
      bool digit = (c >= '0' && c <= '9') || c == '.';
      bool sign = (c == '-' || c == ' ') &&
                  (f.fresh || std::all_of(field.begin(), field.begin() + f.cursor, [](uint8_t b) { return b == ' '; }));
      if (!digit && !sign) {
        bell();
        return false;
      }
    }
    const edit::FieldEdit::Typed t = f.type(c);
    show_changes();
    if (t == edit::FieldEdit::Typed::AT_END || t == edit::FieldEdit::Typed::FULL) {
      bell();
      return false;
    }
    return t == edit::FieldEdit::Typed::LAST;
  }
};

int find_key(const int16_t* keys, int16_t key) {
  int n = keys[0];
  for (int i = 0; i < n; ++i)
    if (keys[1 + i] == key) return i;
  return -1;
}

}  // namespace

QN_EXPORT int32_t LINEDIT(int16_t, int16_t text_length, int16_t field_length, int16_t position, uint8_t* text,
                          int16_t flags, const int16_t* end_keys, int16_t* result) {
  Editor e;
  const int length = std::max<int>(0, field_length);
  if (end_keys == nullptr || end_keys[0] <= 0) end_keys = kDefaultEndKeys;

  // Keep the cursor's place and shape; edit with the normal cursor.
  uint8_t row = 0, col = 0;
  int16_t saved_shape = 1;
  const int16_t get = 0, set = 1;
  call(0x18, &row, &col);
  call(0x1A, &get, &saved_shape);
  e.position = position == -1 ? row * columns() + col : position;
  e.shape(1);
  e.field.assign(static_cast<size_t>(length), ' ');
  if (text && length > 0) std::memcpy(e.field.data(), text, static_cast<size_t>(length));
  e.f = edit::FieldEdit(e.field.data(), length, text_length);
  e.f.fresh = (flags & LINEDIT_FRESH) != 0;
  if (e.f.text > 0) e.show(0);

  bool enter_keys = block_far(Blk::PENVIR) != 0 && penvir::KEYBOARD_ENTER_KEYS.get() != 0;
  GetkeyFn getkey = screen::getkey();
  KeyenterFn keyenter = screen::keyenter();
  bool blank_rest = false;
  int16_t previous = 0;
  int code = -1;
  for (bool done = false; !done; ) {
    int16_t at = static_cast<int16_t>(e.position + e.f.cursor);
    call(0x08, &at);
    // Without a keyboard module nothing can be typed: the edit ends as
    // if abandoned.
    int16_t key = getkey ? getkey() : static_cast<int16_t>(KEY_ESC);
    if (enter_keys && keyenter && keyenter(&key)) {
      key = KEY_TAB;
      blank_rest = true;
    }
    bool as_right = false;  // a character went into the last position
    for (;;) {
      int index = find_key(end_keys, key);
      if (index >= 0) {
        bool ends = true;
        if (key == KEY_LEFT) ends = e.f.cursor == 0;
        if (key == KEY_RIGHT) ends = e.f.cursor == e.f.width - 1;
        if (key == KEY_HOME || key == KEY_END) ends = previous == key;
        if (ends) {
          code = index;
          done = true;
          break;
        }
      }
      if (as_right) {
        // The field stays at its end: a further character is refused.
        const bool past = e.f.past;
        e.f.right(flags & LINEDIT_PAST_TEXT);
        e.f.past = past;
        break;
      }
      if (key == KEY_ESC || key == KEY_F3) {
        code = key == KEY_ESC ? -1 : -2;
        done = true;
        break;
      }
      if ((key & 0xFF) == 0) {
        e.extended(key, flags);
      } else if (key == KEY_BACKSPACE) {
        if (!e.f.rub_out()) e.bell();
        e.show_changes();
      } else if (e.character(static_cast<uint8_t>(key), flags) && (flags & LINEDIT_PAST_TEXT)) {
        as_right = true;
        key = KEY_RIGHT;
        continue;
      }
      break;
    }
    previous = key;
  }

  if (code >= 0) {
    if (blank_rest) std::fill(e.field.begin() + e.f.cursor, e.field.end(), ' ');
    if (text && length > 0) std::memcpy(text, e.field.data(), static_cast<size_t>(length));
    if (blank_rest) e.show(e.f.cursor);
  }
  if (result) {
    result[0] = static_cast<int16_t>(code);
    result[1] = static_cast<int16_t>(e.f.text);
    result[2] = static_cast<int16_t>(e.f.cursor);
    result[3] = static_cast<int16_t>(e.f.changes);
    if (flags & LINEDIT_WHOLE) result[4] = e.f.overflowed ? 1 : 0;
  }
  call(0x09);
  call(0x1A, &set, &saved_shape);
  return code;
}
