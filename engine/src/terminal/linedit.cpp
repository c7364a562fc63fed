// The field line editor: edits a text in place on the screen, key by key,
// until an end key.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qn/blocks/penvir.h"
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
  int length = 0;  // field length
  int text = 0;    // text length
  int cur = 0;
  int position = 0;
  bool insert = false;
  int16_t changes = 0;

  // Shows the field from column `from` to its end.
  void show(int from) const {
    if (from >= length) return;
    int16_t n = static_cast<int16_t>(length - from), at = static_cast<int16_t>(position + from);
    call(0x02, reinterpret_cast<const char*>(field.data() + from), &n, &at);
  }
  void shape(int16_t s) const { call(0x17, &s); }
  void bell() const { RINGBELL(); }

  // Removes the character at p; the rest moves left, a blank comes in at
  // the field's end.
  void remove_at(int p) {
    if (p >= length) return;
    std::memmove(field.data() + p, field.data() + p + 1, static_cast<size_t>(length - p - 1));
    field[static_cast<size_t>(length - 1)] = ' ';
    if (p < text) {
      --text;
      ++changes;
    }
    show(p);
  }

  void right(int16_t flags) {
    if ((cur < text || (flags & LINEDIT_PAST_TEXT)) && cur < length - 1) ++cur;
  }

  void extended(int16_t key, int16_t flags) {
    switch (key) {
      case KEY_LEFT:
        if (cur > 0) --cur;
        break;
      case KEY_RIGHT: right(flags); break;
      case KEY_HOME: cur = 0; break;
      case KEY_END: cur = std::min(text, std::max(0, length - 1)); break;
      case KEY_CTRL_END:
        if (cur < text) {
          std::fill(field.begin() + cur, field.begin() + text, ' ');
          text = cur;
          ++changes;
          show(cur);
        }
        break;
      case KEY_DELETE: remove_at(cur); break;
      case KEY_CTRL_LEFT: {
        int p = cur;
        while (p > 0 && separator(field[static_cast<size_t>(p - 1)])) --p;
        while (p > 0 && !separator(field[static_cast<size_t>(p - 1)])) --p;
        cur = p;
        break;
      }
      case KEY_CTRL_RIGHT: {
        int p = cur;
        while (p < text && !separator(field[static_cast<size_t>(p)])) ++p;
        while (p < text && separator(field[static_cast<size_t>(p)])) ++p;
        cur = std::min(p, std::max(0, length - 1));
        break;
      }
      case KEY_INSERT:
        insert = !insert;
        shape(insert ? 2 : 1);
        break;
      default: bell(); break;
    }
  }

  // A typed character; true when it went into the last position of the
  // field.
  bool character(uint8_t c, int16_t flags) {
    if ((flags & LINEDIT_UPPER) && c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (cur >= length) {
      bell();
      return false;
    }
    if (flags & LINEDIT_NUMERIC) {
      bool digit = (c >= '0' && c <= '9') || c == '.';
      bool sign = (c == '-' || c == ' ') &&
                  std::all_of(field.begin(), field.begin() + cur, [](uint8_t b) { return b == ' '; });
      if (!digit && !sign) {
        bell();
        return false;
      }
    }
    if (insert) {
      if (text >= length) {
        bell();
        return false;
      }
      std::memmove(field.data() + cur + 1, field.data() + cur, static_cast<size_t>(text - cur > 0 ? text - cur : 0));
      ++text;
    }
    field[static_cast<size_t>(cur)] = c;
    text = std::max(text, cur + 1);
    ++changes;
    show(cur);
    if (cur < length - 1) {
      ++cur;
      return false;
    }
    return true;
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
  e.length = std::max<int>(0, field_length);
  e.text = std::clamp<int>(text_length, 0, e.length);
  if (end_keys == nullptr || end_keys[0] <= 0) end_keys = kDefaultEndKeys;

  // Keep the cursor's place and shape; edit with the normal cursor.
  uint8_t row = 0, col = 0;
  int16_t saved_shape = 1;
  const int16_t get = 0, set = 1;
  call(0x18, &row, &col);
  call(0x1A, &get, &saved_shape);
  e.position = position == -1 ? row * columns() + col : position;
  e.shape(1);
  e.field.assign(static_cast<size_t>(e.length), ' ');
  if (text && e.length > 0) std::memcpy(e.field.data(), text, static_cast<size_t>(e.length));
  if (e.text > 0) e.show(0);

  bool enter_keys = block_far(Blk::PENVIR) != 0 && penvir::KEYBOARD_ENTER_KEYS.get() != 0;
  GetkeyFn getkey = screen::getkey();
  KeyenterFn keyenter = screen::keyenter();
  bool blank_rest = false;
  int16_t previous = 0;
  int code = -1;
  for (bool done = false; !done; ) {
    int16_t at = static_cast<int16_t>(e.position + e.cur);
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
        if (key == KEY_LEFT) ends = e.cur == 0;
        if (key == KEY_RIGHT) ends = e.cur == e.length - 1;
        if (key == KEY_HOME || key == KEY_END) ends = previous == key;
        if (ends) {
          code = index;
          done = true;
          break;
        }
      }
      if (as_right) {
        e.right(flags);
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
        if (e.cur == 0)
          e.bell();
        else
          e.remove_at(--e.cur);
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
    if (blank_rest) std::fill(e.field.begin() + e.cur, e.field.end(), ' ');
    if (text && e.length > 0) std::memcpy(text, e.field.data(), static_cast<size_t>(e.length));
    if (blank_rest) e.show(e.cur);
  }
  if (result) {
    result[0] = static_cast<int16_t>(code);
    result[1] = static_cast<int16_t>(e.text);
    result[2] = static_cast<int16_t>(e.cur);
    result[3] = e.changes;
  }
  call(0x09);
  call(0x1A, &set, &saved_shape);
  return code;
}
