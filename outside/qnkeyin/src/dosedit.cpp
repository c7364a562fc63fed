// The line editor: one typed line, edited with the cursor keys and shown
// on the screen as it is typed.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyin_internal.h"
#include "qn/console.h"
#include "qn/console_vio.h"
#include "qn/engine_control.h"
#include "qn/keyboard.h"
#include "qn/keyin_module.h"
#include "qn/msgbox.h"
#include "qn/win.h"

namespace {

using namespace qn;
using keyin::echo;
using keyin::kLineCapacity;

// QNCORE's SWOKEUP, when the engine is loaded: 1 while the engine waits
// for input and a scheduler event is pending.
bool scheduler_wakes() {
  using WokeupFn = int32_t();
  static WokeupFn* fn = nullptr;
  static bool tried = false;
  if (!tried) {
    mod::hmodule h = mod::handle("QNCORE");
    if (h != 0) {
      tried = true;
      fn = reinterpret_cast<WokeupFn*>(mod::sym(h, "SWOKEUP"));
    }
  }
  return fn != nullptr && fn() != 0;
}

// The next key, or -1 when a scheduler event ends the wait.  In line
// mode standard input is read while a reader waits in the ring, so the
// wait is the ring's own; otherwise the ring is polled between message
// pumps, so that an event that a timer raises ends the wait.
int next_key() {
  uint8_t record[key::RECORD_BYTES];
  if (console::line_mode() && key::pending() > 0) {
    // A key the ring holds already (piped or pasted input) is taken at
    // once: the engine is not waiting for it, so there is no wait for a
    // scheduler event to end, and keys played back go in behind it.
    KBDCHARIN(record, 1, 0);
    if (key::STATUS.get(record) & key::HAS_KEY) {
      keyin::taken(keyin::key_word(record));
      return static_cast<uint16_t>(keyin::key_word(record));
    }
  }
  keyin::before_read();
  if (console::line_mode()) {
    if (scheduler_wakes()) return -1;
    KBDCHARIN(record, 0, 0);
    keyin::taken(keyin::key_word(record));
    return static_cast<uint16_t>(keyin::key_word(record));
  }
  // The line waits for its next key meanwhile (a stop of the command
  // wakes it with an Enter).
  key::WaitingReader waiting;
  for (;;) {
    KBDCHARIN(record, 1, 0);
    if (key::STATUS.get(record) & key::HAS_KEY) {
      keyin::taken(keyin::key_word(record));
      return static_cast<uint16_t>(keyin::key_word(record));
    }
    if (scheduler_wakes()) return -1;
    // An end signal during a data run ends its data (an Enter the reader
    // is told of); the run looks for one a few times a second.
    if (console::end_data_wait_for_signal()) continue;
    _GOODWINDOWAPP();
    constexpr int kDataRunLookMs = 250;
    if (key::pending() == 0) win::wait(console::data_run() ? kDataRunLookMs : -1);
  }
}

class Line {
 public:
  explicit Line(bool upper) : upper_(upper) {}

  const std::string& text() const { return text_; }

  // What the line shows is written out.  Until then it is held, so that
  // the keys of a line that are all there already (a piped or pasted
  // line) are shown in one write, not one each.
  void flush() {
    if (shown_.empty()) return;
    echo(shown_.data(), shown_.size());
    shown_.clear();
  }
  // One character more to show (the line's end, say).
  void put(uint8_t ch) { shown_.push_back(static_cast<char>(ch)); }
  // The bell, after what stands to be shown.
  void beep() {
    flush();
    ui::beep();
  }
  // More was typed than the line holds.
  bool overflowed() const { return overflowed_; }

  void type(uint8_t ch) {
    if (upper_ && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
    bool append = cursor_ == text_.size();
    if ((insert_ || append) && text_.size() >= static_cast<size_t>(kLineCapacity)) {
      beep();
      overflowed_ = true;
      return;
    }
    if (insert_ && !append) {
      text_.insert(text_.begin() + static_cast<long>(cursor_), static_cast<char>(ch));
      show_from(cursor_, 0);
      right();
      return;
    }
    if (append)
      text_.push_back(static_cast<char>(ch));
    else
      text_[cursor_] = static_cast<char>(ch);
    put(ch);
    ++cursor_;
  }

  void backspace() {
    if (cursor_ == 0) {
      beep();
      return;
    }
    put(8);
    --cursor_;
    text_.erase(cursor_, 1);
    show_from(cursor_, 1);
  }

  void remove() {
    if (cursor_ >= text_.size()) {
      beep();
      return;
    }
    text_.erase(cursor_, 1);
    show_from(cursor_, 1);
  }

  void left() {
    if (cursor_ == 0) return;
    put(8);
    --cursor_;
  }

  void right() {
    if (cursor_ >= text_.size()) return;
    put(static_cast<uint8_t>(text_[cursor_]));
    ++cursor_;
  }

  void home() {
    while (cursor_ > 0) left();
  }

  void end() {
    while (cursor_ < text_.size()) right();
  }

  void clear() {
    home();
    size_t n = text_.size();
    text_.clear();
    show_from(0, n);
  }

  // Insert mode is shown by the block cursor; overtype by the cursor the
  // line began with.
  void toggle_insert() {
    insert_ = !insert_;
    shape(insert_);
  }
  // The cursor the line began with, again.
  void end_insert() {
    if (insert_) shape(false);
    insert_ = false;
  }

  // Shows the whole line from where the cursor is (a fresh line's start,
  // behind the prompt) and puts the cursor back where it was in the text.
  void show_again() {
    for (char c : text_) put(static_cast<uint8_t>(c));
    for (size_t i = cursor_; i < text_.size(); ++i) put(8);
  }

  // The line begins again with a function-key name.
  void function_key(int n) {
    std::string name = "!" + std::to_string(n);
    name.resize(4, ' ');
    std::string rest = text_;
    clear();
    for (char c : name + rest) {
      if (text_.size() >= static_cast<size_t>(kLineCapacity)) break;
      text_.push_back(c);
      put(static_cast<uint8_t>(c));
      ++cursor_;
    }
  }

 private:
  // Redraws the text from position p to its end, blanks the `gone` cells
  // the text no longer covers, and puts the cursor back at p.
  void show_from(size_t p, size_t gone) {
    size_t drawn = 0;
    for (size_t i = p; i < text_.size(); ++i, ++drawn) put(static_cast<uint8_t>(text_[i]));
    for (size_t i = 0; i < gone; ++i, ++drawn) put(' ');
    for (size_t i = 0; i < drawn; ++i) put(8);
  }

  void shape(bool block) {
    flush();
    if (!kept_shape_) {
      VIOGETCURTYPE(kept_, 0);
      kept_shape_ = true;
    }
    uint8_t cursor[console::cursorinfo::BYTES];
    std::memcpy(cursor, kept_, sizeof cursor);
    if (block) console::cursorinfo::ATTRIBUTE.set(cursor, kBlockCursor);
    VIOSETCURTYPE(cursor, 0);
  }

  static constexpr uint16_t kBlockCursor = 2;
  uint8_t kept_[console::cursorinfo::BYTES] = {};
  bool kept_shape_ = false;
  std::string text_;
  std::string shown_;  // shown, not yet written out
  size_t cursor_ = 0;
  bool insert_ = false;
  bool overflowed_ = false;
  bool upper_;
};

// The line editors that wait for keys, the innermost last.  A command
// from outside (a DDE request) runs the engine nested inside the wait of
// the one at the prompt: its half-typed line moves out of the command's
// way before, and is shown again, prompt and all, after.
struct Editing {
  Line* line;
  std::string prompt;  // what stood on the row before the line began
};
std::vector<Editing>& editors() {
  static std::vector<Editing> v;
  return v;
}

int cursor_column() {
  uint16_t row = 0, column = 0;
  VIOGETCURPOS(&row, &column, 0);
  return column;
}

// The text on the cursor's row before the cursor: the prompt.
std::string prompt_before_cursor() {
  uint16_t row = 0, column = 0;
  VIOGETCURPOS(&row, &column, 0);
  if (column == 0 || column > 80) return {};
  uint8_t cells[160];
  uint16_t length = static_cast<uint16_t>(column * 2);
  if (VIOREADCELLSTR(cells, &length, row, 0, 0) != 0) return {};
  std::string p;
  for (uint16_t i = 0; i + 1 < length; i += 2) p.push_back(static_cast<char>(cells[i] ? cells[i] : ' '));
  return p;
}

void new_row() {
  if (cursor_column() != 0) {
    echo('\r');
    echo('\n');
  }
}

void before_reentry() {
  if (editors().empty()) return;
  editors().back().line->flush();
  new_row();
}

void after_reentry() {
  if (editors().empty()) return;
  Editing& e = editors().back();
  new_row();
  echo(e.prompt.data(), e.prompt.size());
  e.line->show_again();
  e.line->flush();
}

// Keeps the editor on the list (and the host told whether it holds a
// typed line) while it runs.
struct Registered {
  explicit Registered(Line* line) {
    static bool hooked = false;
    if (!hooked) {
      hooked = true;
      host::set_reentry_hooks({&before_reentry, &after_reentry});
    }
    editors().push_back({line, prompt_before_cursor()});
    key::set_line_held(false);
  }
  ~Registered() {
    editors().pop_back();
    key::set_line_held(!editors().empty() && !editors().back().line->text().empty());
  }
};

}  // namespace

QN_EXPORT int16_t _DOSEDIT(uint8_t* buffer, int16_t* length, const int16_t* upper_case) {
  Line line(upper_case != nullptr && *upper_case != 0);
  Registered registered(&line);
  bool done = false;
  while (!done) {
    key::set_line_held(!line.text().empty());
    // What the keys so far show goes out before a wait for the next; in
    // line mode the keys the ring holds already are shown with them.
    if (key::pending() == 0 || !console::line_mode()) line.flush();
    int k = next_key();
    if (k < 0) {
      line.clear();
      break;
    }
    if ((k & 0xFF) != 0) {
      uint8_t ch = static_cast<uint8_t>(k);
      switch (ch) {
        case 13: done = true; break;
        case 8: line.backspace(); break;
        case 27: line.clear(); break;
        case 9: line.type(' '); break;
        default:
          if (ch < 32 || ch == 127)
            line.beep();
          else
            line.type(ch);
          break;
      }
      continue;
    }
    uint8_t scan = static_cast<uint8_t>(k >> 8);
    switch (scan) {
      case keyin::LEFT: line.left(); break;
      case keyin::RIGHT: line.right(); break;
      case keyin::HOME: line.home(); break;
      case keyin::END: line.end(); break;
      case keyin::INSERT: line.toggle_insert(); break;
      case keyin::DELETE: line.remove(); break;
      default:
        if (scan >= keyin::F1 && scan <= keyin::F10) {
          line.function_key(scan - keyin::F1 + 1);
          done = true;
        } else {
          line.beep();
        }
        break;
    }
  }
  line.end_insert();
  if (done) {
    line.end();
    line.put('\r');
    line.put('\n');
  }
  line.flush();
  const std::string& text = line.text();
  if (buffer) {
    std::memcpy(buffer, text.data(), text.size());
    if (text.size() < static_cast<size_t>(kLineCapacity)) buffer[text.size()] = '\r';
  }
  if (length) *length = static_cast<int16_t>(text.size());
  return line.overflowed() ? keyin::kLineOverflowed : 0;
}
