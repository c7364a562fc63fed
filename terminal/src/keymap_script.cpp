// The keystroke script TABLEMUR.QEX, one character a loop pass.
#include <cstdio>

#include "qn/qwterm.h"
#include "qn/term_keymap.h"
#include "qn/term_texts.h"
#include "qn/zrahost.h"

namespace qn::term {
namespace {

struct Script {
  int state = 0;
  std::FILE* file = nullptr;
  uint32_t lines = 0;
  bool new_line = false;
  bool eighth_due = false;  // the enter sequence and pause before the next character
  bool first_break = true;  // until the first line break of the first script in the process
  int family = 0;
  ScriptPauses pauses;
};

Script& script() {
  static Script s;
  return s;
}

void enter_and_pause() {
  Script& s = script();
  if (s.family != 0) drv_puts(enter_sequence(s.family));
  if (s.pauses.eighth) pause_hundredths(s.pauses.eighth);
}

}  // namespace

void script_request(ScriptPauses pauses, int family) {
  script_stop();
  Script& s = script();
  s.pauses = pauses;
  s.family = family;
  s.state = 1;
}

int script_state() { return script().state; }

void script_stop() {
  Script& s = script();
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.state = 0;
}

uint8_t script_character() {
  Script& s = script();
  if (s.state == 0) return 0;
  if (s.state == 1) {
    s.file = std::fopen("TABLEMUR.QEX", "r");
    if (!s.file) {
      _PRINTF("%s\n", text(2, 17));
      s.state = 0;
      key_get_wait();
      return 0;
    }
    s.state = 2;
    s.lines = 0;
    s.new_line = false;
    s.eighth_due = false;
    enter_and_pause();
    return 0;
  }
  if (s.eighth_due) {
    s.eighth_due = false;
    enter_and_pause();
  }
  for (;;) {
    const int c = std::fgetc(s.file);
    if (c == EOF) {
      script_stop();
      return 0;
    }
    if (c != '\n' && c < 0x20 && c != '\t') continue;
    // The first character after a line break (an empty line's CR too)
    // waits for the host.
    if (s.new_line) {
      s.new_line = false;
      if (s.first_break) {
        s.first_break = false;
        pause_hundredths(s.pauses.first);
      } else {
        pause_hundredths(s.pauses.between);
      }
    }
    if (c == '\n') {
      s.new_line = true;
      ++s.lines;
      if (s.lines % 8 == 0) s.eighth_due = true;
      return '\r';
    }
    return static_cast<uint8_t>(c);
  }
}

}  // namespace qn::term
