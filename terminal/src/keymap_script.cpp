// The keystroke script TABLEMUR.QEX, one character a loop pass.
#include <cstdio>

#include "qn/qwterm.h"
#include "qn/term_keymap.h"
#include "qn/term_session.h"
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
  // The session's reader skips what is not sent and waits the line-break
  // pauses; the eighth-line pause comes here, after the enter sequence.
  ScriptReader r;
  r.file = s.file;
  r.lines = s.lines;
  r.new_line = s.new_line;
  r.first_break = &s.first_break;
  r.pause_between = s.pauses.between;
  r.pause_first = s.pauses.first;
  r.pause = &pause_hundredths;
  const int c = script_next(r);
  s.new_line = r.new_line;
  if (c < 0) {
    script_stop();
    return 0;
  }
  if (r.lines != s.lines && r.lines % 8 == 0) s.eighth_due = true;
  s.lines = r.lines;
  return static_cast<uint8_t>(c);
}

}  // namespace qn::term
