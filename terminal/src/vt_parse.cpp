// The escape-sequence parser, its two command tables, SGR, modes and the
// reports.
//
// Sequence buffer (32 bytes): the bytes after ESC ("[" for a CSI byte),
// then a NUL once the final byte came.  At most 30 bytes are collected
// before the final one; further bytes of an over-long sequence are dropped
// until its final byte, which is always stored, so nothing past the 32
// bytes is ever written.
#include <algorithm>
#include <cstring>

#include "qn/qwterm.h"
#include "qn/zrahost.h"
#include "vt_state.h"

namespace qn::term {
namespace vt {
namespace {

constexpr int kCollect = kSequenceBytes - 2;

// Reads the next parameter from the buffer position p on.
struct Params {
  // Index into the sequence buffer; it lasts across next() calls, so one Params object walks the
  // whole sequence.
  int p = 0;
  bool seen_digit = false;
  // Reads one parameter; the status (read_status) says where it stopped:
  // 1 at ";", 2 at the final character, 3 at the end of the buffer.
  uint16_t next() {
    State& s = st();
    // An empty parameter returns 0, and seen_digit tells it from a written 0. For [5;10H the first
    // call skips the bracket and returns 5 with status 1; the second returns 10 with status 2 and
    // stays on the final byte.
    uint16_t value = 0;
    seen_digit = false;
    s.read_status = 0;
    for (;;) {
      const uint8_t b = s.seq[p];
      if (b == 0) {
        s.read_status = 3;
        return value;
      }
      if (b >= '0' && b <= '9') {
        value = static_cast<uint16_t>(value * 10 + (b - '0'));
        seen_digit = true;
        s.read_status = 1;
        ++p;
        continue;
      }
      if (b == ';') {
        ++p;
        s.read_status = 1;
        return value;
      }
      // length counts the final byte, so the second test makes sure that the match is the last
      // byte and not the same character earlier in the sequence.
      if (b == s.final_char && p == s.length - 1) {
        s.read_status = 2;
        return value;
      }
      // Bytes such as [ and ? are stepped over, so [?25h yields 25.
      ++p;
    }
  }
  bool more() const { return st().read_status == 1; }
};

uint16_t count_of(uint16_t v) { return v == 0 ? 1 : v; }

// Parameters count from 1, and 0 is taken as 1. In origin mode the row is relative to the top
// margin and held inside the region: top 5 and parameter 3 give row 7. Otherwise a row past the
// screen goes to the bottom margin.
void cup() {
  State& s = st();
  Params r;
  int row = r.next() & 0xFF;
  int column = r.more() ? (r.next() & 0xFF) : 0;
  row = row > 0 ? row - 1 : 0;
  column = column > 0 ? column - 1 : 0;
  if (s.origin) {
    row += s.top;
    row = std::clamp<int>(row, s.top, s.bottom);
  } else if (row > kLastRow) {
    row = s.bottom;
  }
  column = std::min(column, kLastColumn);
  s.pending_wrap = false;
  set_cursor(row, column);
}

void cursor_move(char final) {
  State& s = st();
  Params r;
  const int n = count_of(r.next() & 0xFF);
  int row = s.row, column = std::min<int>(s.column, kLastColumn);
  switch (final) {
    // The margins bound the move in origin mode alone; otherwise it may run to the edge of the
    // screen.
    case 'A': row = std::max(row - n, s.origin ? int(s.top) : 0); break;
    case 'B': row = std::min(row + n, s.origin ? int(s.bottom) : kLastRow); break;
    case 'C': column = std::min(column + n, kLastColumn); break;
    case 'D': column = std::max(column - n, 0); break;
    default: break;
  }
  s.pending_wrap = false;
  set_cursor(row, column);
}

// Swaps the three foreground bits with the three background bits and leaves 0x88, intensity and
// blink, where they are: 0x1E becomes 0x69. A second call undoes the first, which SGR 27 relies
// on.
void flip_colours(State& s) {
  const uint8_t a = s.attribute;
  s.attribute = static_cast<uint8_t>((a & 0x88) | (a & 0x07) << 4 | (a & 0x70) >> 4);
}

// Intensity and blink are cleared for any v. Then 1 to 8 set the foreground, 9 to 16 the same with
// intensity, and 17 to 24 the background, with intensity on the foreground; 12 is ANSI colour 3
// made bright.
void apply_colour_number(uint8_t v) {
  State& s = st();
  s.attribute &= 0x77;
  if (v >= 1 && v <= 8) {
    s.attribute = static_cast<uint8_t>((s.attribute & 0xF8) | ansi_colour(v - 1));
  } else if (v >= 9 && v <= 16) {
    s.attribute = static_cast<uint8_t>((s.attribute & 0xF8) | 0x08 | ansi_colour(v - 9));
  } else if (v >= 17 && v <= 24) {
    s.attribute = static_cast<uint8_t>((s.attribute & 0x8F) | 0x08 | ansi_colour(v - 17) << 4);
  }
}

// Colour numbers of the set-up menu: foreground colour (and intensity)
// back to 1-8 or 9-16; plain white is 0 (Same).
uint8_t colour_number_of_foreground(uint8_t attribute) {
  // The reverse of apply_colour_number() for the foreground: 0x04 maps to ANSI 1 and gives 2, 0x0C
  // gives 10, and 0x07 gives 0.
  static constexpr uint8_t kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> ANSI index
  const uint8_t a = kAnsiOf[attribute & 7];
  if (attribute & 0x08) return static_cast<uint8_t>(9 + a);
  return a == 7 ? 0 : static_cast<uint8_t>(1 + a);
}

uint8_t ansi_of_pc(uint8_t pc) {
  static constexpr uint8_t kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOf[pc & 7];
}

void sgr_one(uint8_t p) {
  State& s = st();
  uint8_t* setup = setup_block();
  static constexpr uint8_t kValues[] = {0,  1,  4,  5,  7,  8,  22, 24, 25, 27, 30, 31, 32,
                                        33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
  if (std::find(std::begin(kValues), std::end(kValues), p) == std::end(kValues)) return;
  int setting = -1;
  switch (p) {
    case 0: setting = setup::NORMAL_COLOUR; break;
    case 1: setting = setup::BOLD_COLOUR; break;
    case 4: setting = setup::UNDERLINE_COLOUR; break;
    case 5: setting = setup::BLINK_COLOUR; break;
    case 7: setting = setup::REVERSE_COLOUR; break;
    default: break;
  }
  // The reset comes first because a set-up colour applied below changes just part of the
  // attribute. With no normal colour set, the default foreground is made white and the reset
  // repeated to pick it up.
  if (p == 0) {
    sgr_reset();
    if (setup[setup::NORMAL_COLOUR] == 0) {
      s.default_attribute |= 0x07;
      sgr_reset();
    }
  }
  // A non-zero set-up colour replaces the standard effect; 0 leaves the switch below to act.
  if (setting >= 0 && setup[setting] != 0) {
    apply_colour_number(setup[setting]);
    return;
  }
  switch (p) {
    case 0: sgr_reset(); break;
    case 1: s.attribute |= 0x08; break;
    case 4: s.attribute = static_cast<uint8_t>((s.attribute & 0xF8) | 0x01); break;
    case 5: s.attribute |= 0x80; break;
    case 7:
      if (s.monochrome)
        s.attribute = static_cast<uint8_t>((s.attribute & 0x88) | 0x70);
      else
        flip_colours(s);
      s.reverse_applied = true;
      break;
    case 8: s.attribute &= 0x88; break;
    case 22: s.attribute &= static_cast<uint8_t>(~0x08); break;
    case 24: s.attribute &= static_cast<uint8_t>(~0x01); break;
    case 25: s.attribute &= 0x7F; break;
    case 27:
      // Without the flag a lone 27 would swap colours that were not reversed.
      if (s.reverse_applied) {
        if (s.monochrome)
          s.attribute = static_cast<uint8_t>((s.attribute & 0x88) | (s.default_attribute & 0x77));
        else
          flip_colours(s);
        s.reverse_applied = false;
      }
      break;
    default:
      if (p >= 30 && p <= 37) s.attribute = static_cast<uint8_t>((s.attribute & 0xF8) | ansi_colour(p - 30));
      if (p >= 40 && p <= 47) s.attribute = static_cast<uint8_t>((s.attribute & 0x8F) | ansi_colour(p - 40) << 4);
      break;
  }
}

void sgr() {
  Params r;
  // The body runs at least once, so [m alone acts as 0, a reset. [1;31m takes 1, then 31.
  do sgr_one(static_cast<uint8_t>(r.next() & 0xFF));
  while (r.more());
}

// The attribute is turned first, because the set-up numbers are derived from it: in colour, 0x17
// becomes 0x71, which stores screen colour 8 and normal colour 5. sgr_one() reads NORMAL_COLOUR on
// SGR 0, so it has to follow the change.
void reverse_screen_toggle() {
  State& s = st();
  uint8_t* setup = setup_block();
  if (s.monochrome)
    s.attribute = static_cast<uint8_t>((s.attribute & 0x88) | ((s.attribute & 0x70) ? 0x07 : 0x70));
  else
    flip_colours(s);
  repaint_attributes();
  setup[setup::SCREEN_COLOUR] = static_cast<uint8_t>(ansi_of_pc(static_cast<uint8_t>(s.attribute >> 4)) + 1);
  setup[setup::NORMAL_COLOUR] = colour_number_of_foreground(s.attribute);
  s.default_attribute = s.attribute;
  s.reverse_applied = false;
  s.reverse_screen = !s.reverse_screen;
}

void set_cursor_visible(bool on) {
  uint8_t rec[zra::curtype::BYTES] = {};
  VIOGETCURTYPE(rec, 0);
  zra::curtype::ATTRIBUTE.set(rec, on ? 0 : 0xFFFF);
  VIOSETCURTYPE(rec, 0);
}

void modes(bool set) {
  State& s = st();
  const bool priv = s.private_flag != 0;
  Params r;
  do {
    const uint16_t p = r.next();
    switch (p) {
      case 1:
        if (priv) s.cursor_keys = set;
        break;
      case 2: s.keyboard_action = set; break;
      case 4:
        s.mode = static_cast<uint8_t>(set ? (s.mode | 1) : (s.mode & ~1));
        break;
      case 5:
        // The change is a toggle, so setting a mode that is already set must do nothing.
        if (priv && set != s.reverse_screen) reverse_screen_toggle();
        break;
      case 6:
        if (!priv) break;
        s.origin = set;
        // Setting the mode moves the cursor to the top margin in its own column; resetting it
        // sends the cursor home.
        if (set)
          set_cursor(s.top, std::min<int>(s.column, kLastColumn));
        else
          set_cursor(0, 0);
        break;
      case 7: setup_block()[setup::AUTO_WRAP] = set ? 1 : 0; break;
      case 25:
        if (priv) {
          set_cursor_visible(set);
          // Returning here means that parameters after 25 in the same sequence are not read.
          return;
        }
        break;
      default:
        if (priv && p >= 40 && p <= 47) {
          if (set) {
            const uint8_t bg = static_cast<uint8_t>(ansi_colour(p - 40) << 4);
            s.attribute = static_cast<uint8_t>((s.attribute & 0x8F) | bg);
            // sgr_reset() merges this background into the default, so it outlasts later resets.
            s.background_override = bg;
          } else {
            s.background_override = 0;
          }
          repaint_attributes();
          return;
        }
        break;
    }
  } while (r.more());
}

// Column 80 gives the first cell of the next row: row 2 then yields 240.
int cursor_position() { return st().row * kColumns + std::min<int>(st().column, kColumns); }

void ed() {
  State& s = st();
  Params r;
  // private_flag is 3 after a question mark, so [?1J selects 4, the selective form of [1J.
  const uint32_t selector = r.next() + s.private_flag;
  const int pos = cursor_position();
  switch (selector) {
    case 0:
      if (pos == 0) {
        set_cursor(0, 0);
        erase(0, kTextCells);
      } else {
        erase(pos, kTextCells - pos);
      }
      break;
    // The count includes the cursor's cell. At row 2, column 80 the limit holds the position to
    // 239, so 240 cells go and row 3 stays.
    case 1: erase(0, std::min(pos, s.row * kColumns + kLastColumn) + 1); break;
    case 2:
      set_cursor(0, 0);
      erase(0, kTextCells);
      break;
    // selective_erase() takes the last cell as its second argument, where erase() takes a count.
    case 3: selective_erase(pos, kTextCells - 1); break;
    case 4: selective_erase(0, std::min(pos, s.row * kColumns + kLastColumn)); break;
    case 5: selective_erase(0, kTextCells - 1); break;
    default: break;
  }
}

void el() {
  State& s = st();
  Params r;
  const uint32_t selector = r.next() + s.private_flag;
  const int line = s.row * kColumns;
  if (s.column > kLastColumn) return;  // column 80: nothing to erase
  const int pos = line + s.column;
  switch (selector) {
    case 0:
      if (!s.pending_wrap) erase(pos, kColumns - s.column);
      break;
    case 1: erase(line, s.column + 1); break;
    case 2: erase(line, kColumns); break;
    case 3:
      if (!s.pending_wrap) selective_erase(pos, line + kLastColumn);
      break;
    case 4: selective_erase(line, pos); break;
    case 5: selective_erase(line, line + kLastColumn); break;
    default: break;
  }
}

// Counting rows from 0, [r gives the whole screen, [5r row 4 to the last, [5;r keeps the present
// bottom, and [5;20r gives rows 4 to 19. A bottom of 0, 1 or more than 24 means the last row.
void decstbm() {
  State& s = st();
  Params r;
  const uint16_t first = r.next();
  int top, bottom;
  if (s.read_status == 2 && !r.seen_digit) {
    top = 0;
    bottom = kLastRow;
  } else {
    const int t = first & 0xFF;
    top = t > 0 ? t - 1 : 0;
    if (s.read_status != 1) {
      bottom = kLastRow;
    } else {
      const uint16_t second = r.next() & 0xFF;
      if (!r.seen_digit && s.read_status == 2) {
        bottom = s.bottom;
      } else {
        bottom = (second <= 1 || second > 24) ? kLastRow : second - 1;
      }
    }
  }
  if (top >= bottom) return;  // a region of less than two rows is ignored whole
  s.top = static_cast<uint8_t>(top);
  s.bottom = static_cast<uint8_t>(bottom);
  s.pending_wrap = false;
  set_cursor(s.origin ? s.top : 0, 0);
}

void il_dl(bool insert) {
  State& s = st();
  Params r;
  int n = count_of(r.next() & 0xFF);
  s.pending_wrap = false;
  if (s.row > s.bottom || s.row < s.top) {
    if (s.row > s.bottom) return;
  }
  // At most the rows from the cursor to the bottom margin can move: row 10 with bottom 19 allows
  // 10.
  n = std::min(n, s.bottom - s.row + 1);
  const uint8_t top = s.top;
  // The top margin is lent to the cursor row so that the scroll routines move just the rows from
  // there down, and it must be put back afterwards.
  s.top = s.row;
  if (insert)
    scroll_down(n);
  else
    scroll_up(n);
  s.top = top;
}

void ich() {
  Params r;
  st().pending_wrap = false;
  insert_cells(count_of(r.next()), true);
}

void dch() {
  Params r;
  delete_cells(count_of(r.next()));
}

void ech() {
  State& s = st();
  Params r;
  if (s.column > kLastColumn) return;
  erase(s.row * kColumns + s.column, count_of(r.next()));
}

void restore_screen() {
  Params r;
  r.next();
  if (st().private_flag) screen_restore();
}

// Lamps 1 to 4 stand three columns apart from column 27, so L3 goes to 33, and 0 blanks all 11
// columns. [0;2q therefore clears the lamps and then shows L2.
void load_leds() {
  if (!status_shown()) return;
  Params r;
  do {
    const uint16_t p = r.next();
    if (p == 0) {
      status_write(27, "           ", 11);
    } else if (p <= 4) {
      const char led[2] = {'L', static_cast<char>('0' + p)};
      status_write(27 + 3 * (p - 1), led, 2);
    }
  } while (r.more());
}

// The limit of 14 leaves room for the ESC and the NUL in 16 bytes.
void report(const char* text) {
  char reply[16] = "\x1b";
  std::strncat(reply, text, sizeof reply - 2);
  vt_send_reply(reply);
}

// Positions count from 1 in the reply, two digits each: row 4, column 9 is sent as 05;10. The row
// is that of the screen, even in origin mode.
void cursor_report() {
  State& s = st();
  char reply[] = "\x1b[00;00R";
  const int row = s.row + 1, column = s.column + 1;
  reply[2] = static_cast<char>('0' + row / 10 % 10);
  reply[3] = static_cast<char>('0' + row % 10);
  reply[5] = static_cast<char>('0' + column / 10 % 10);
  reply[6] = static_cast<char>('0' + column % 10);
  vt_send_reply(reply);
}

void device_attributes() {
  report(setup_block()[setup::EMULATION] == 1 ? "[?6c" : "[?62;0;2;6c");
}

void secondary_attributes() {
  if (setup_block()[setup::EMULATION] == 1)
    report("[?6c");
  else
    report(st().monochrome ? "[>1;21;0c" : "[>1;21;9c");
}

// Auto wrap lives in the set-up block, not in State, so it is copied separately here and in
// restore_cursor(). A later save replaces the earlier one.
void save_cursor() {
  State& s = st();
  s.saved = {s.row, s.column, s.attribute, s.graphics, setup_block()[setup::AUTO_WRAP]};
}

void restore_cursor() {
  State& s = st();
  s.attribute = s.saved.attribute;
  s.graphics = s.saved.graphics;
  setup_block()[setup::AUTO_WRAP] = s.saved.auto_wrap;
  set_cursor(s.saved.row, s.saved.column);
}

struct Entry {
  const char* text;
  void (*run)();
};

// Matched against everything after ESC, final byte included. CSI sequences that run_command()
// takes by their final byte do not get this far. The empty entries accept a sequence and do
// nothing.
const Entry kSequences[] = {
    {"[0\"q", [] { st().protect = false; }},
    {"[2\"q", [] { st().protect = false; }},
    {"[1\"q", [] { st().protect = true; }},
    {"[5i", [] { st().printer = true; }},
    {"[4i", [] { st().printer = false; }},
    {"[?5i", [] {}},
    {"[?4i", [] {}},
    {"[i", [] {}},
    {"[0i", [] {}},
    {"[?15n", [] { report(no_printer() ? "[?13n" : "[?10n"); }},
    {"[5n", [] { report("[0n"); }},
    {"[6n", cursor_report},
    {"[?25n", [] { report("[?20n"); }},
    {"D", line_feed},
    {"M", reverse_index},
    {"E", next_line},
    {"7", save_cursor},
    {"8", restore_cursor},
    {"(0", [] { st().designation |= 1; st().graphics = true; }},
    {")0", [] { st().designation |= 2; }},
    {"(B", [] { st().designation |= 4; st().graphics = false; }},
    {")B", [] { st().designation |= 8; }},
    {"Z", device_attributes},
    {"[c", device_attributes},
    {"[0c", device_attributes},
    {"[>c", secondary_attributes},
    {"[>0c", secondary_attributes},
    {"[!p", vt_soft_reset},
    {"P", [] { st().dcs = true; }},
    {"\\", [] { st().dcs = false; }},
    {"=", [] {}},
    {">", [] {}},
};

// The kind test separates ESC M, reverse index, from CSI M, delete lines, which share a final
// byte. What the switch does not take is looked up whole in kSequences.
void run_command() {
  State& s = st();
  if (s.kind == 1) {
    switch (s.final_char) {
      case 'f': case 'H': cup(); return;
      case 'm': sgr(); return;
      case 'h': modes(true); return;
      case 'l': modes(false); return;
      case 'X': ech(); return;
      case 'r': decstbm(); return;
      case 'L': il_dl(true); return;
      case 'M': il_dl(false); return;
      case 'P': dch(); return;
      case '@': ich(); return;
      case 'A': case 'B': case 'C': case 'D': cursor_move(static_cast<char>(s.final_char)); return;
      case 'J': ed(); return;
      case 'K': el(); return;
      case 'S': restore_screen(); return;
      case 'R': return;  // a position report from the host: complete, ignored
      default: break;
    }
  }
  for (const Entry& e : kSequences) {
    if (std::strcmp(reinterpret_cast<const char*>(s.seq.data()), e.text) == 0) {
      e.run();
      return;
    }
  }
  // Comes after the table, so that [1"q and its like are not taken for lamps.
  if (s.final_char == 'q') load_leds();
}

}  // namespace

// The override goes into default_attribute too, not just the current attribute: default 0x17 with
// override 0x40 becomes 0x47.
void sgr_reset() {
  State& s = st();
  s.reverse_applied = false;
  if (s.background_override)
    s.default_attribute = static_cast<uint8_t>((s.default_attribute & 0x8F) | s.background_override);
  s.attribute = s.default_attribute;
}

}  // namespace vt

using namespace vt;

// Returns 0 when b belongs to no sequence or cancels one, and 1 while bytes are being collected.
// State 2 is set when b completes a sequence, just before it is run; the next byte is then treated
// as in state 0.
int vt_parse(uint8_t b) {
  State& s = st();
  if (s.state != 1) {
    // In IBM mode 0x9B opens nothing.
    if (b == 0x1B || (b == 0x9B && !s.ibm)) {
      s.state = 1;
      s.kind = 0;
      s.private_flag = 0;
      s.length = 0;
      s.seq.fill(0);
      if (b == 0x9B) {
        s.seq[s.length++] = '[';
        s.kind = 1;
      }
      return s.state;
    }
    s.state = 0;
    s.private_flag = 0;
    return 0;
  }
  if (b == 0x18) {
    s.state = 0;
    s.private_flag = 0;
    s.pending_wrap = false;
    return 0;
  }
  const bool csi = s.kind == 1;
  // An ESC sequence may end on a digit, a CSI sequence may not: after ESC, ( is collected and 0
  // ends it, while in a CSI sequence 0x30 to 0x3F are still collected.
  const bool continues = csi ? (b < 0x40 || b > 0x7E) : (b < 0x30 || b > 0x7E);
  if (continues) {
    if (s.length < kCollect) {
      s.seq[s.length++] = b;
      if (b == '[') s.kind = 1;
      if (b == '?') s.private_flag = 3;
    }
    return s.state;
  }
  // The final byte.
  if (b == '[' && s.length == 0) {
    // "[" right after ESC lies in the final range of an ESC sequence but
    // opens a CSI sequence.
    s.seq[s.length++] = b;
    s.kind = 1;
    return s.state;
  }
  s.seq[s.length++] = b;
  s.seq[s.length] = 0;
  // Any completed sequence cancels a pending wrap before its handler runs.
  s.pending_wrap = false;
  s.final_char = b;
  s.state = 2;
  run_command();
  return s.state;
}

}  // namespace qn::term
