// The host file transfer's screen dialogue, for the block-mode terminal
// types: the host paints its request and screens of records on the
// emulated screen, QWTERM reads them back from the shadow screen and types
// its answers and its own records to the host.
//
// Shadow screen, 80 columns: rows 0 to 18 the host's data (row 0 the
// request and the marker, row 18 the end marks), rows 21 to 23 the PC's
// status.  "system" (0 or 1) is the column the host's marker starts at,
// added to every column read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "hostxfer_state.h"
#include "qn/hostxfer.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/term_ui.h"
#include "vt_state.h"

namespace qn::term::hostxfer {
namespace {
using namespace detail;

constexpr uint16_t kShiftF1 = 0x5400, kShiftF2 = 0x5500;
constexpr int kColumns = 80;

// A column outside 0 to 79 gives 0, so a probe at system plus an offset cannot run into the next
// row. The low byte of a cell is its character, the high byte its attribute.
char shadow_char(int row, int column) {
  if (column < 0 || column >= kColumns) return 0;
  return static_cast<char>(shadow_cell(row * kColumns + column) & 0xFF);
}

// The line's data given to the emulator (it paints the shadow screen while
// a transfer runs); true when any came.
bool handle_comm() {
  bool any = false;
  // The limit of 4096 characters hands control back on a line that never pauses, so the callers'
  // key polls and countdowns still get their turn.
  for (int n = 0; n < 4096; ++n) {
    const int16_t c = drv_getc();
    if (c < 0) break;
    vt_put_char(static_cast<uint8_t>(c));
    any = true;
  }
  return any;
}

void clear_shadow_chars() {
  auto& sh = vt::st().shadow;
  // The attribute byte stays and the character becomes a blank, so a marker already dealt with
  // cannot match again.
  for (auto& cell : sh) cell = static_cast<uint16_t>((cell & 0xFF00) | ' ');
}

// The state of one transfer. The marker alternates between '+' and '-' with each screen accepted,
// which is how a new screen is told from the one before. The counters are for display only, and
// attempts moves only while sending.
struct Dialogue {
  int16_t type = 0;
  int system = 0;
  char marker = '+';
  bool view = false;
  bool aborted = false;
  int screens = 0;
  long records = 0;
  int attempts = 0;

  bool attempts_shown() const { return type == 3 || type == 5; }

  void counters() {
    // The remainder keeps each counter four characters wide: 10000 screens show as 0000.
    scr_write_text(fmt("%04d", screens % 10000).c_str(), 23, 11);
    scr_write_text(fmt("%04ld", records % 10000).c_str(), 23, 28);
    if (attempts_shown()) scr_write_text(fmt("%04d", attempts % 10000).c_str(), 23, 44);
  }

  void status_rows(bool receiving, const std::string& name) {
    scr_write_text(text(3, 3), 21, 24);
    scr_write_chars(' ', kColumns, 23, 0);
    scr_write_text(text(3, 4), 23, 0);
    scr_write_text(text(3, 5), 23, 17);
    if (attempts_shown()) scr_write_text(text(3, 6), 23, 34);
    counters();
    if (receiving) {
      scr_write_text(text(3, 7), 22, 24);
      scr_write_text(name.c_str(), 22, 43);
    } else {
      scr_write_text("Transmitting file   ", 22, 24);
      scr_write_text(name.c_str(), 22, 45);
    }
  }

  // Shift+F1 lays a copy of the host's rows over the real screen or blanks them again. The copy
  // shows the cells as they stand at the key press, and rows 21 to 23 keep the status.
  void toggle_view() {
    view = !view;
    for (int r = 0; r <= 18; ++r) {
      if (view) {
        uint8_t cells[2 * kColumns];
        for (int c = 0; c < kColumns; ++c) {
          const uint16_t cell = shadow_cell(r * kColumns + c);
          cells[2 * c] = static_cast<uint8_t>(cell);
          cells[2 * c + 1] = static_cast<uint8_t>(cell >> 8);
        }
        scr_write_cell_string(cells, sizeof cells, r, 0);
      } else {
        scr_write_cells(' ', 0x07, kColumns, r, 0);
      }
    }
  }

  // The keys of a wait: false when Shift+F2 asks to abort.
  bool keys() {
    // Any key other than the two tested here is read and dropped. aborted stays set, so
    // screen_dialogue can tell an abort from a time-out, although both give result 1.
    const uint16_t k = key_get_nowait();
    if (k == kShiftF2) {
      aborted = true;
      return false;
    }
    if (k == kShiftF1) toggle_view();
    return true;
  }

  // When receiving, the marker must stand at the top and in row 18, so a half painted screen does
  // not pass. When sending, rows 0 and 21 are tested at fixed columns, without system.
  bool screen_came(bool receiving) const {
    if (receiving)
      return (shadow_char(0, system) == marker || shadow_char(0, system + 1) == marker) &&
             shadow_char(18, system) == marker;
    return (shadow_char(0, 0) == marker || shadow_char(0, 1) == marker) &&
           (shadow_char(21, 0) == marker || shadow_char(21, 1) == marker);
  }

  // Waits for the host's next screen: 0 it came, 1 the countdown ran out,
  // 2 aborted.
  int wait_screen(bool receiving) {
    scr_write_text(text(3, 8), 23, 54);
    // 120 passes of half a second make about a minute. The display rounds up: 120 and 119 both
    // show 60, 118 shows 59, and the last pass shows 1.
    for (int half = 120; half > 0; --half) {
      scr_write_text(fmt("%2d", (half + 1) / 2).c_str(), 23, 64);
      handle_comm();
      if (!keys()) return 2;
      if (screen_came(receiving)) {
        // The screen counts once the line has been quiet for half a second.
        sleep_ms(500);
        if (!handle_comm() && screen_came(receiving)) return 0;
        // Data came during the quiet time, so the screen is tested afresh. The pass has already
        // slept its half second and still counts against the minute.
        continue;
      }
      sleep_ms(500);
    }
    return 1;
  }

  // Types text to the host in pieces of 150 characters; false on abort.
  bool type_text(const std::string& t) {
    // The pause between two pieces, in steps of 10 ms, during which the line is still read so that
    // the host's echo reaches the shadow screen.
    const int16_t pause = rec_word(termrec::BLOCK_OPTION);
    for (size_t at = 0; at < t.size(); at += 150) {
      const std::string piece = t.substr(at, 150);
      drv_puts(piece.c_str());
      // The last piece leaves before the key check and the pause: 400 characters go as 150, 150
      // and 100 with two checks between. A text of up to 150 characters therefore cannot report an
      // abort.
      if (at + 150 >= t.size()) break;
      const uint8_t* rec = session_record();
      if (rec && termrec::LOCAL_ECHO.get(rec) == 1) vt_put_string(piece.c_str());
      if (!keys()) return false;
      for (int h = 0; h < pause; ++h) {
        handle_comm();
        sleep_ms(10);
      }
    }
    return true;
  }

  // Throws away what the host still sends, until the buffer is found empty a full second after the
  // last flush.
  void drain() {
    scr_write_text(text(3, 10), 23, 54);
    sleep_ms(200);
    while (drv_bufcnt() > 0) {
      drv_flush();
      sleep_ms(1000);
    }
  }

  // Returns 0 when the last screen was stored, 1 after a time-out or an abort, 2 when the file
  // could not be written, or the host's own number from 1400 up.
  int16_t receive(int fd) {
    int16_t result = 0;
    if (type != 5) clear_shadow_chars();
    type_text("  $$\r");
    for (;;) {
      // 1 stands as the result for as long as the wait lasts, so both early returns below need not
      // set it.
      result = 1;
      set_result(result);
      const int w = wait_screen(true);
      if (w == 2) {
        type_text("\r");
        return result;
      }
      if (w == 1) return result;
      // The screen is copied first because the shadow cells are cleared, and changed by new host
      // data, before the end marks are tested at the bottom of the loop. Index 0 is the marker's
      // column.
      char copy[2000];
      for (int i = 0; i < 2000; ++i) copy[i] = static_cast<char>(shadow_cell(system + i) & 0xFF);
      ++screens;
      result = 0;
      bool error = false;
      // Records follow the marker without gaps, each a four digit length and its data, running on
      // across rows. "0003ABC0000" gives length 3 at index 1, data at 5 to 7, and the zero length
      // at 8 that ends the screen.
      for (int at = 1; at + 4 <= 2000;) {
        int n = 0;
        for (int i = 0; i < 4; ++i) {
          const char d = copy[at + i];
          // Other characters are skipped, so " 12 " reads as 12 and a blank field as 0, which ends
          // the screen.
          if (d >= '0' && d <= '9') n = n * 10 + (d - '0');
        }
        at += 4;
        if (n == 0) break;
        // A number this large is a code from the host and not a length, and becomes the result.
        if (n >= 1400) {
          result = static_cast<int16_t>(n);
          break;
        }
        std::string line;
        for (int i = 0; i < n && at < 2000; ++i, ++at) {
          const uint8_t c = static_cast<uint8_t>(copy[at]);
          // Whatever is not printable ASCII becomes a blank, apart from two codes with a character
          // of their own. Trailing blanks are then cut, since padding and data look alike on a
          // screen.
          line += c == 240 ? '|' : c == 139 ? '^' : (c < 32 || c > 126) ? ' ' : static_cast<char>(c);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += "\r\n";
        size_t done = 0;
        while (!error && done < line.size()) {
          // A short write goes on from done, and an interrupted one is repeated.
          const ssize_t w2 = ::write(fd, line.data() + done, line.size() - done);
          if (w2 < 0 && errno == EINTR) continue;
          if (w2 <= 0) error = true;
          else done += static_cast<size_t>(w2);
        }
        if (error) {
          result = 2;
          break;
        }
        ++records;
        counters();
      }
      set_result(result);
      counters();
      // The marker turns before the answer is typed. Types 1 and 5 keep the old screen in the
      // shadow, so there only the marker stops it from being read twice.
      marker = marker == '+' ? '-' : '+';
      if (type != 1 && type != 5) clear_shadow_chars();
      if (error) {
        type_text("  FA\r");
        return result;
      }
      type_text(type == 3 || type == 5 ? "\r" : "  $$\r");
      // Index 1441 is the cell right after the marker in row 18. The test comes after the answer,
      // so the host's last screen is answered too.
      const int end = 18 * kColumns + 1;
      if ((copy[end] == 'F' && copy[end + 1] == 'E') || (copy[end] == 'F' && copy[end + 1] == 'A')) return result;
    }
  }

  // A batch of records from the file: empty at the end of the file.
  struct Lines {
    int fd = -1;
    std::string pending;
    bool has_pending = false;
    char buf[4096];
    size_t pos = 0, end = 0;
    bool eof = false;
    bool next(std::string* line) {
      if (has_pending) {
        has_pending = false;
        *line = pending;
        return true;
      }
      line->clear();
      bool any = false;
      // A longer line is split: 2000 characters give one record of 1600 and one of 400.
      while (line->size() < 1600) {
        if (pos == end) {
          if (eof) break;
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n <= 0) {
            eof = true;
            break;
          }
          pos = 0;
          end = static_cast<size_t>(n);
        }
        const char c = buf[pos++];
        // Byte 26 ends the file and the rest of the buffer is dropped, but text before it on the
        // same line is still returned as the last record.
        if (c == 0x1A) {
          eof = true;
          pos = end;
          break;
        }
        any = true;
        if (c == '\n') break;
        *line += c;
      }
      if (!line->empty() && line->back() == '\r') line->pop_back();
      // An empty line becomes one blank, because a length of 0000 would end the batch.
      if (line->empty()) line->push_back(' ');
      return any;
    }
    // There is room for one record only, which is enough because batch stops as soon as it gives
    // one back.
    void give_back(const std::string& line) {
      pending = line;
      has_pending = true;
    }
  };

  std::string batch(Lines& lines, int limit) {
    std::string b;
    std::string line;
    while (lines.next(&line)) {
      const std::string rec = fmt("%04zu", line.size() % 10000) + line;
      // The first record is taken whatever its size, or a record above the limit would never
      // leave. With a limit of 1000 and 950 characters collected, a record of 80 makes 1034 with
      // its length field and waits for the next batch.
      if (!b.empty() && static_cast<int>(b.size() + rec.size()) > limit) {
        lines.give_back(line);
        break;
      }
      b += rec;
      ++records;
      counters();
    }
    b += "0000";
    return b;
  }

  int16_t send(int fd) {
    const int limit = rec_word(termrec::RECORD_LIMIT);
    Lines lines;
    lines.fd = fd;
    type_text("  $$\r");
    for (;;) {
      ++attempts;
      const int w = wait_screen(false);
      if (w == 1) {
        scr_write_text(fmt("%04d", attempts % 10000).c_str(), 23, 44);
        return 1;
      }
      if (w == 2) {
        type_text("\r");
        return 1;
      }
      // What the host sent with its screen is dropped and the shadow cleared before anything is
      // typed, so that the next wait sees only new painting.
      drv_flush();
      clear_shadow_chars();
      marker = marker == '+' ? '-' : '+';
      drain();
      const std::string b = batch(lines, limit);
      // Four characters are the bare "0000" of a batch without records: the file is at its end.
      if (b.size() <= 4) break;
      // Moves the cursor one place on before the data: a blank, or cursor right in its application
      // or normal form, by terminal type.
      const char* move = type == 0 || type == 5 ? " " : type == 3 || type == 6 ? "\x1bOC" : "\x1b[C";
      if (!type_text(move) || !type_text(b) || !type_text("\r")) {
        aborted = true;
        return 1;
      }
      ++screens;
      counters();
    }
    const uint64_t until = now() + 400;
    while (now() < until) {
      handle_comm();
      sleep_ms(10);
    }
    type_text("\r");
    return 0;
  }
};

}  // namespace

int16_t screen_dialogue(int16_t type) {
  Dialogue d;
  d.type = type;
  int16_t system = 0;
  char name[16] = {};
  const int16_t request = _GET_SYS_N_FNAME(&system, name);
  // Without a request the dialogue ends with 4 before the status rows are painted or a file is
  // opened.
  if (request == 0) {
    set_result(4);
    return 4;
  }
  d.system = system;
  // 2 is the host's FT request, which sends a file to the PC; 1 is FR, which asks for one.
  const bool receiving = request == 2;
  scr_write_text(text(3, 9), 23, 0);
  d.status_rows(receiving, name);
  int16_t result;
  const int fd = open_confined(name, receiving);
  if (fd < 0) {
    // Refused or not to be opened: told to the host and on row 23.
    result = 2;
    if (!receiving) d.drain();
    d.type_text("  FA\r");
    scr_write_chars(' ', kColumns, 23, 0);
    scr_write_text(fmt("%s %s %s", text(2, 10), name, text(2, receiving ? 11 : 13)).c_str(), 23, 0);
  } else {
    result = receiving ? d.receive(fd) : d.send(fd);
    ::close(fd);
  }
  set_result(result);
  scr_write_chars(' ', kColumns, 23, 0);
  if (result != 0 && !d.aborted) {
    scr_write_text(text(2, 16), 23, 0);
    scr_write_text(fmt("%04d", result).c_str(), 23, 40);
  } else {
    scr_write_text(d.aborted ? text(3, 12) : text(3, 13), 23, 0);
  }
  clear_screen();
  // The request is wiped from row 0, or the next dialogue would find it there and take it for a
  // new one.
  clear_shadow_chars();
  return result;
}

}  // namespace qn::term::hostxfer

int16_t _GET_SYS_N_FNAME(int16_t* system, char* name) {
  using namespace qn::term;
  using namespace qn::term::hostxfer;
  using namespace qn::term::hostxfer::detail;
  if (name) name[0] = 0;
  int sys = -1;
  const uint64_t until = now() + 20000;
  for (;;) {
    // The order matters: "<<<" from column 0 matches the second test first and gives 1, not 0.
    if (shadow_char(0, 0) == '[' && shadow_char(0, 1) == '[') sys = 0;
    else if (shadow_char(0, 1) == '<' && shadow_char(0, 2) == '<') sys = 1;
    else if (shadow_char(0, 0) == '<' && shadow_char(0, 1) == '<') sys = 0;
    if (sys >= 0 || now() >= until) break;
    if (!handle_comm()) sleep_ms(10);
  }
  if (system) *system = static_cast<int16_t>(sys);
  if (sys < 0) return 0;
  const uint64_t line_until = now() + 5000;
  // The cursor's low byte is its column and the high byte its row. Reaching column 20 is taken as
  // the sign that the request line is painted far enough to read.
  while ((vt_view().cursor & 0xFF) < 20 && now() < line_until) {
    handle_comm();
    sleep_ms(200);
  }
  int16_t result = 0;
  const uint16_t cursor = vt_view().cursor;
  if ((cursor & 0xFF) >= 20 || (cursor >> 8) > 6) {
    // With the marker at column 0 the request reads "<<FT NAME": the letters at 2 and 3, the name
    // from 5. With system 1 all of it stands one column further on.
    const char a = shadow_char(0, sys + 2), b = shadow_char(0, sys + 3);
    if (a == 'F' && b == 'T') result = 2;
    if (a == 'F' && b == 'R') result = 1;
    if (result && name) {
      // At most 15 characters and the closing zero are stored, so the caller's buffer needs 16
      // bytes.
      int n = 0;
      for (; n < 15; ++n) {
        const char c = shadow_char(0, sys + 5 + n);
        if (c == ' ' || c == 0) break;
        name[n] = c;
      }
      name[n] = 0;
    }
  }
  drv_flush();
  return result;
}
