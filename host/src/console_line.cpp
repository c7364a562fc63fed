// The console's line mode and the teletype entry point.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/clib.h"
#include "qn/console.h"
#include "qn/ending.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/session.h"
#include "qn/win.h"

namespace {

struct LineMode {
  bool on = false;
  bool ended = false;       // standard input has reached its end
  bool end_typed = false;   // the end verb has been typed after it
  std::string input;        // what standard input gave and no line has taken yet,
  size_t input_at = 0;      // from this offset on
  std::string typing;       // the rest of a line (and its Enter) not yet typed
  std::string end_verb = "FIN";
  qn::console::Writer writer = nullptr;
  char last = 0;            // the last byte written to standard output
  bool held_cr = false;     // a carriage return not yet written
  bool unflushed = false;   // standard output holds text not yet brought out
  uint32_t flushed_at = 0;  // win::coarse_ms() of the last flush
  int writes_unclocked = 0; // writes since the clock was last read
  int data_runs = 0;        // data runs going on (begin_data_run)
  bool data_end = false;    // the end of the data typed, not yet taken
  int data_ends = 0;        // ends of the data typed in this data run
};

// Made on first use: the library's start-up code may reach it before
// the file's static objects are built.  It lives to the end of the
// process (output may still be written while the process ends).
LineMode* line_mode_state = nullptr;
inline LineMode& line_state() {
  if (line_mode_state == nullptr) [[unlikely]]
    line_mode_state = new LineMode;
  return *line_mode_state;
}

// A reader that keeps reading after the end of its data is given the end
// this many times; then the end signals and the end of input end the
// engine as they do outside a data run.
constexpr int kMostDataEnds = 64;

bool holds_ends() {
  const auto& m = line_state();
  return m.data_runs > 0 && m.data_ends < kMostDataEnds;
}

// Ends the wait for a data line: an Enter, marked as the end of the data.
void type_data_end() {
  LineMode& m = line_state();
  m.data_end = true;
  ++m.data_ends;
  KEYBOARD(qn::key::TYPE, const_cast<char*>("\r"));
}

// Feeds the next line of standard input into the keyboard ring once the
// ring is empty and a reader waits for a key (output pumps the queue too,
// and must neither block on input nor end the run).  Standard input is
// read only as far as it has something now: while no line has come the
// pump goes on with its other sources (DDE conversations among them).
// Standard output is one buffered stream: it is brought out whenever the
// engine would wait for input, before another program or standard error
// may write to the same place, when the program ends, and while the
// engine works without waiting, a few times a second, so that a reader
// of the output sees it come.  A line standard input has already given
// is taken at once, with no look at standard input and, in a data run, no
// flush, so that piped data lines flow as fast as lines read from a file.
constexpr uint32_t kFlushEveryMs = 20;
// Output that streams reads the clock once in this many writes (a write
// is about a line); the pump and every wait read it too.
constexpr int kWritesPerClock = 16;
// Standard input is read in pieces of this size.
constexpr size_t kReadBytes = 1 << 16;

void flush_output() {
  LineMode& m = line_state();
  std::fflush(stdout);
  m.unflushed = false;
  m.writes_unclocked = 0;
  m.flushed_at = qn::win::coarse_ms();
}

void flush_when_due() {
  LineMode& m = line_state();
  m.writes_unclocked = 0;
  if (m.unflushed && qn::win::coarse_ms() - m.flushed_at >= kFlushEveryMs) flush_output();
}

bool reader_waits() { return line_state().on && qn::key::pending() == 0 && qn::key::waiting(); }

// The next piece of the line being typed, or the next whole line held
// from standard input, typed into the empty ring.  False when neither
// is there.  A line longer than the ring holds is typed in pieces, each
// once the reader has taken the one before, so that its Enter is never
// lost and the next line never runs into it.
bool type_held() {
  LineMode& m = line_state();
  if (m.typing.empty()) {
    const size_t nl = m.input.find('\n', m.input_at);
    if (nl == std::string::npos) return false;
    m.typing.assign(m.input, m.input_at, nl - m.input_at);
    m.input_at = nl + 1;
    if (!m.typing.empty() && m.typing.back() == '\r') m.typing.pop_back();
    // Trailing blanks are no part of a command line (it is blank-padded
    // anyway) and must not make it too long for the line editor.
    while (!m.typing.empty() && m.typing.back() == ' ') m.typing.pop_back();
    m.typing.push_back('\r');
  }
  if (m.typing.size() <= static_cast<size_t>(qn::key::room())) {
    KEYBOARD(qn::key::TYPE, m.typing.data());
    m.typing.clear();
  } else {
    std::string piece = m.typing.substr(0, static_cast<size_t>(qn::key::room()));
    m.typing.erase(0, piece.size());
    KEYBOARD(qn::key::TYPE, piece.data());
  }
  return true;
}

// Reads what standard input has now, without waiting, until a whole line
// is held or it has nothing more; marks its end.
void read_available() {
  LineMode& m = line_state();
  if (m.input_at > 0) {
    m.input.erase(0, m.input_at);
    m.input_at = 0;
  }
  std::string& in = m.input;
  while (!m.ended && in.find('\n') == std::string::npos) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    // Only what came is held: the piece is read on the stack.
    char piece[kReadBytes];
    ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m.ended = true;
      break;
    }
    in.append(piece, static_cast<size_t>(n));
  }
}

bool feed_line() {
  LineMode& m = line_state();
  flush_when_due();
  if (!reader_waits()) return false;
  if (type_held()) return true;
  if (!m.ended) {
    read_available();
    if (type_held()) return true;
    if (!m.ended) return false;
    // The last line has no line feed: it is a line all the same.
    if (m.input_at < m.input.size()) {
      m.input.push_back('\n');
      return type_held();
    }
  }
  // A data run's data ends here; the end verb is kept for the command
  // loop that reads after the run.
  if (holds_ends()) {
    type_data_end();
    return true;
  }
  if (!line_state().end_typed) {
    line_state().end_typed = true;
    std::string fin = line_state().end_verb + "\r";
    KEYBOARD(qn::key::TYPE, fin.data());
    return true;
  }
  // Input is used up and the engine still waits: end in order.
  throw qn::EngineExit{0, false};
}

// What the wait for input waits on: standard input while a reader waits
// for a line that has not come; no wait at all while a line is being
// typed or the end of input has still to be acted on.
void wait_for_line(qn::win::WaitSet& set) {
  LineMode& m = line_state();
  if (!reader_waits()) return;
  if (!m.typing.empty() || m.ended || m.input.find('\n', m.input_at) != std::string::npos) {
    set.within(0);
    return;
  }
  set.add(STDIN_FILENO, POLLIN);
}

}  // namespace

namespace qn::console {

void write(const char* text, size_t n) {
  if (text == nullptr || n == 0) return;
  LineMode& m = line_state();
  if (m.on) {
    // The console ends its lines with a line feed and a carriage return
    // (the engine writes "\n\r" after a line, an echoed input line ends
    // "\r\n"); standard output is a text stream whose lines end with a
    // line feed alone.  A carriage return next to a line feed is dropped;
    // any other one is kept.
    size_t i = 0;
    if (n == 1 && text[0] != '\r') {
      // One character (a key's echo): the loop below, made short.
      if (m.held_cr && text[0] != '\n') putc_unlocked('\r', stdout);
      m.held_cr = false;
      putc_unlocked(text[0], stdout);
      m.last = text[0];
      i = 1;
    }
    while (i < n) {
      if (text[i] != '\r') {
        // A run without carriage returns goes out as it stands.
        const void* cr = std::memchr(text + i, '\r', n - i);
        size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text) : n;
        if (m.held_cr && text[i] != '\n') fputc_unlocked('\r', stdout);
        m.held_cr = false;
        fwrite_unlocked(text + i, 1, end - i, stdout);
        m.last = text[end - 1];
        i = end;
        continue;
      }
      if (m.last != '\n') m.held_cr = true;
      ++i;
    }
    m.unflushed = true;
    if (++m.writes_unclocked >= kWritesPerClock) flush_when_due();
  }
  if (m.writer) m.writer(text, n);
}

int read_key() {
  uint8_t rec[key::RECORD_BYTES];
  try {
    KBDCHARIN(rec, 0, 0);
  } catch (const EngineExit&) {
    return -1;
  }
  return rec[0];
}

void start_line_mode(const char* end_verb) {
  if (!line_state().on) {
    // Lines leave in large writes, not one system call each.
    static char buffer[1 << 16];
    std::fflush(stdout);
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
  line_state().on = true;
  if (end_verb) line_state().end_verb = end_verb;
  win::add_source(&feed_line, &wait_for_line);
  win::add_idle(&flush_output);
}

bool line_mode() { return line_state().on; }

bool type_held_line() {
  if (!reader_waits()) return false;
  LineMode& m = line_state();
  if (m.typing.empty() && m.input.find('\n', m.input_at) == std::string::npos) return false;
  // A command line is read after what the last command wrote has been
  // brought out (a command may be slow, or stopped, before it writes
  // more); the lines of a data run follow each other without a flush.
  if (m.data_runs == 0 && m.unflushed) flush_output();
  return type_held();
}

void flush() {
  clib::flush_all();
  if (line_state().on) flush_output();
  else std::fflush(stdout);
}

void begin_data_run() {
  qn::ending::hold_end_signals(true);
  LineMode& m = line_state();
  if (m.data_runs++ == 0) m.data_ends = 0;
  m.data_end = false;
}

void end_data_run() {
  LineMode& m = line_state();
  if (m.data_runs > 0) {
    --m.data_runs;
    qn::ending::hold_end_signals(false);
  }
  if (m.data_runs == 0) m.data_end = false;
}

bool data_run() { return holds_ends(); }

bool take_data_end() {
  LineMode& m = line_state();
  const bool ended = m.data_end;
  m.data_end = false;
  return ended;
}

bool end_data_wait_for_signal() {
  if (!holds_ends() || qn::ending::pending_signal() == 0 || qn::key::pending() > 0) return false;
  // A line being typed in pieces is cut off: it was not yet given.
  line_state().typing.clear();
  type_data_end();
  return true;
}

// At library start QNHOST takes the face the main program chose.
__attribute__((constructor)) static void take_face() {
  if (session::face() == session::Face::Line) start_line_mode();
}

void set_writer(Writer w) { line_state().writer = w; }

}  // namespace qn::console
