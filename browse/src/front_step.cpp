// BRWSTEP: the BROWSE front end, one call per event of SCAN.  It keeps the
// display form of the current record on the virtual screen, turns the
// user's keys into ordinary SCAN subcommand lines, and reports counts and
// notes in message boxes.
//
// The layout line of event 2 holds one column per shown field, as SCAN
// lays out its own screen: the field's kind byte (0-4), then its name
// (at most 12 characters) blank-padded over the field's display width;
// the values of a record line (event 3) lie after the same kind bytes.
//
// This file holds the controller: BRWSTEP's events, the actions that become
// SCAN lines (run) and the screen routines the other parts draw with.  The
// display form is in front_draw.cpp, the menus and prompts in
// front_menus.cpp, the settings' menu in front_settings.cpp, the record and
// condition editors in front_edit.cpp, the MULTI display in front_multi.cpp
// and the bookmark list in front_bookmarks.cpp; front_step.h is what they
// share.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "front_step.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/rowcm.h"
#include "qn/blocks/trace.h"
#include "qn/browse_front.h"
#include "qn/browse_module.h"

namespace qn::browse::front::step {

Kept& kept_screen() {
  static Kept k;
  return k;
}

State& st() {
  static State s;
  return s;
}

int columns() { return screen::kColumns; }

int rows() { return screen::kRows; }

void write_row(int row, int column, const std::vector<Cell>& cells) {
  if (!screen_fn() || row < 0 || row >= rows() || column >= columns()) return;
  std::string raw;
  for (size_t i = 0; i < cells.size() && column + int(i) < columns(); ++i) {
    raw.push_back(cells[i].ch);
    raw.push_back(char(cells[i].attr));
  }
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(raw.size() / 2), at = int16_t(row * columns() + column);
  if (n > 0) screen_fn()(&fn, raw.data(), &n, &at);
}

void text_at(int row, int column, std::string_view t, uint8_t attr) {
  std::vector<Cell> c;
  for (char ch : t) c.push_back(Cell{ch, attr});
  write_row(row, column, c);
}

void read_cells(std::vector<uint8_t>& out) {
  out.assign(2 * screen::kCells, 0);
  if (!screen_fn()) return;
  const int16_t fn = screen::READ_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&fn, out.data(), &n, &at);
}

void write_cells(const std::vector<uint8_t>& cells) {
  if (!screen_fn() || cells.size() < 2 * size_t(screen::kCells)) return;
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(screen::kCells), at = 0;
  screen_fn()(&fn, cells.data(), &n, &at);
}

void status_line(std::string_view t) {
  std::string line(t.substr(0, size_t(columns())));
  line.resize(size_t(columns()), ' ');
  text_at(rows() - 1, 0, line, st().title);
}

// The two columns of the status line where the state messages and the
// numeric-field note stand: 5 after the left title and 5 after the
// centred one.
int state_column() { return 1 + int(text(11, 8).size()) + 5; }

int note_column() {
  const int centre = int(text(11, 22).size());
  return std::max(0, (columns() - centre) / 2) + centre + 5;
}

// The state message of an editor or mode (list 9), unless the key-help
// line fills the status line; and the numeric-field note beside it while
// a number is edited.
void state_message(int entry, bool numeric) {
  if (settings().key_line) return;
  status_line(std::string());
  const uint8_t attr = st().title;
  if (entry >= 0) text_at(rows() - 1, state_column(), text(9, entry), attr);
  if (numeric) text_at(rows() - 1, note_column(), text(11, 23), attr);
}

void set_line(int16_t* length, uint8_t* line, std::string_view t) {
  std::memcpy(line, t.data(), t.size());
  *length = int16_t(t.size());
}

void add_counts(int operation, const int16_t* length) {
  State& s = st();
  const int32_t n = length != nullptr ? *length : 0;
  if (operation == 25) {
    s.count_changed += n;
    s.followup = 279;
  } else {
    s.count_other += n;
    s.followup = operation == 26 ? 279 : 291;
  }
}

void report_counts() {
  State& s = st();
  std::string t;
  auto format = [](const std::string& f, int32_t v) {
    std::string out = f;
    const size_t at = out.find("%I");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(v));
    else out = std::to_string(v) + " " + out;
    return out;
  };
  if (s.count_other != 0) t = format(text(11, 16), s.count_other) + "  ";
  if (s.count_changed != 0) t += (t.empty() ? "" : "\r") + format(text(11, 15), s.count_changed) + "  ";
  s.count_changed = s.count_other = 0;
  if (!t.empty()) report_box(t, true);
}

// The BACK line to the position kept before editing; an empty line when
// no record is current.
bool back_line(int16_t* length, uint8_t* line) {
  std::memset(line, ' ', 50);
  if (!st().positioned) {
    *length = 0;
    return false;
  }
  set_line(length, line, "BACK ");
  return true;
}

bool run(int action, int16_t* length, uint8_t* line, int16_t* stop) {
  State& s = st();
  switch (action) {
    case 99:
    case 900:
      std::memset(line, ' ', 66);
      if (int16_t(s.saved_ifun) == kBrowse) {
        *stop = 2;
        *length = 0;
      } else {
        set_line(length, line, "SHOW");
      }
      return true;
    case 222:
    case 223:
    case 224: {
      // The record shown comes back when no LOCATE line is sent, and
      // stays until SCAN shows the record found.
      std::vector<std::string> shown;
      for (const Node& n : s.nodes) shown.push_back(n.value);
      const int page = s.page;
      auto restore = [&] {
        for (size_t k = 0; k < s.nodes.size() && k < shown.size(); ++k) {
          s.nodes[k].value = shown[k];
          s.nodes[k].flags = uint8_t(s.nodes[k].flags & ~6);
        }
        FRMDRAW(page);
      };
      int r = -11;
      if (action == 224) {
        if (s.conditions.empty()) return false;
        BRWMARKS();
        r = BRWLOCL(222, length, line) > 0 ? -10 : -11;
      } else {
        r = BRWCOND(action, length, line);
      }
      restore();
      if (r == -10) return true;
      if (r > 0) return run(r, length, line, stop);
      return false;
    }
    case 700: {
      // The MULTI display: SCAN shows the segment's instances through it.
      if (s.nodes.empty() || !MULTSET()) return false;
      s.multi_active = true;
      std::memset(line, ' ', 80);
      set_line(length, line, s.multi_segment == 0 ? "MULTI MULTI " : "MULTI ");
      return true;
    }
    case 278: {
      // Another master and form: SCAN ends and the engine starts BROWSE
      // again with them.
      std::memset(line, ' ', 80);
      std::string t = "QUIT BROWSE FILE  " + s.file_name + "  WITH " +
                      (s.chosen_form_file.empty() ? std::string("NOTHING ") : s.chosen_form_file);
      if (t.size() > 80) t.resize(80);
      set_line(length, line, t);
      BRWMBOX(text(11, 2), false, false);
      s.pending = 278;
      return true;
    }
    case 287:
      // The form chosen is read again by SCAN and the display rebuilt.
      rowcm::BROWSE_FORM.put(int16_t(s.chosen_form));
      FRMFREE();
      std::memset(line, ' ', 20);
      set_line(length, line, "NEWFRM ");
      return true;
    case 701:
      FRMBLANK(true, 0);
      return run(227, length, line, stop);
    case 702: {
      const int n = DELSTEP(702, line);
      *length = int16_t(n);
      return n > 0;
    }
    case 906: {
      // Input left: back to where it began, or to the top.
      const int next = s.followup;
      s.followup = 0;
      if (s.positioned) {
        back_line(length, line);
        s.pending = next;
        return true;
      }
      s.pending = 280;
      return false;
    }
    case 284:
    case 286: {
      std::memset(line, ' ', 90);
      std::string t = action == 284 ? "QUIT PAINT " : "QUIT FILEMURL ";
      std::string name(reinterpret_cast<const char*>(recdes::FILE_NAME.ptr()), 8);
      const bool named = name.find_first_not_of(std::string(" \0", 2)) != std::string::npos && !s.file_name.empty();
      if (named) t += action == 284 ? "FILE " + name + "  " : "FILE  " + name + "  ";
      set_line(length, line, t);
      s.pending = action;
      return true;
    }
    case 225: {
      if (s.positioned) SCANMARK();
      s.count_changed = s.count_other = 0;
      const int r = BRWEDIT();
      if (r == -10) {
        s.replace_pending = BRWREPL(length, line);
        if (s.replace_pending) return true;
        if (s.pending) {
          const int a = s.pending;
          s.pending = 0;
          return run(a, length, line, stop);
        }
        return false;
      }
      if (r > 0) return run(r, length, line, stop);
      // Left with the record shown for editing: leaving the editor is
      // leaving BROWSE.
      if (r == -11 && settings().edit_on_display && !s.read_only) return run(99, length, line, stop);
      // Left: back to the record as it was kept before editing.
      FRMDRAW(-1);
      s.followup = -1;
      return back_line(length, line);
    }
    case 221: set_line(length, line, "NEXT "); return true;
    case 227:
      if (s.back_pending) {
        s.back_pending = false;
        s.pending = 227;
        if (back_line(length, line)) return true;
      }
      set_line(length, line, "INPUT ");
      return true;
    case 703: {
      const int n = DELSTEP(703, line);
      *length = int16_t(n);
      if (n > 0) return true;
      FRMDRAW(-1);
      return false;
    }
    case 280: set_line(length, line, "TOP "); return true;
    case 281:
      std::memset(trace::RETRIEVED_SEGMENTS.ptr(), 0, trace::RETRIEVED_SEGMENTS.len);
      set_line(length, line, "JUMP ");
      return true;
    case 282:
    case 283: {
      std::memset(line, ' ', 20);
      std::string t = std::string(action == 282 ? "SETBOOK  " : "GOBOOK   ") + std::to_string(s.bookmark + 1);
      set_line(length, line, t);
      return true;
    }
    case 279: report_counts(); return false;
    case 288:
      settings().key_line = int16_t(settings().key_line == 0);
      if (settings().key_line) status_line(" " + text(11, 12));
      else status_line(std::string());
      return false;
    case 291: {
      const std::string t = std::to_string(s.count_other) + "  ";
      s.count_other = 0;
      report_box(t, true);
      return false;
    }
    default: return false;
  }
}

}  // namespace qn::browse::front::step

namespace qn::browse::front {

bool show_box(const std::string& t) {
  if (!step::kept_screen().kept || !screen_fn()) return false;
  step::BRWMBOX(t, false, true);
  return true;
}

}  // namespace qn::browse::front

QN_EXPORT void BRWSTEP(int16_t* length, uint8_t* line, int16_t* mode, const int16_t* event, int16_t* stop) {
  (void)mode;
  using namespace qn;
  using namespace qn::browse::front;
  using namespace qn::browse::front::step;
  State& s = st();
  const int e = *event;
  if (s.multi_active && e != 10) {
    BRWMULT(e, length, line, stop);
    return;
  }
  if (s.multi_active) {
    // SCAN ends under the grid: its display set goes back first.
    uint8_t unused[80];
    MULTQUIT(unused);
  }
  if (e != 2 && stop) *stop = 0;
  switch (e) {
    case 1: {
      // The text-mode colour table while BROWSE has the screen.
      SETCOLORTODOSTABLE();
      s = State{};
      place().opened = 0;
      if (length && *length > 0 && line) {
        std::string n(reinterpret_cast<const char*>(line), size_t(*length));
        n.erase(n.find_last_not_of(" \0", std::string::npos, 2) + 1);
        s.file_name = n;
      }
      settings().key_line = 1;
      if (BRWLOAD() != 0) {
        set_line(length, line, "QUIT ");
        *stop = 2;
        return;
      }
      BRWCFGR();
      {
        Kept& k = kept_screen();
        if (!k.kept && qn::browse::screen_fn()) {
          read_cells(k.cells);
          const int16_t where = screen::CURSOR_POSITION;
          qn::browse::screen_fn()(&where, &k.row, &k.column);
          k.kept = true;
        }
      }
      frame();
      s.saved_ifun = funcm::VERB_16.get();
      if (s.saved_ifun != kBrowse) funcm::VERB_16.put(kBrowse);
      return;
    }
    case 2:
      BRWBKCLR();
      if (length && *length > 0 && s.nodes.empty()) {
        if (!FRMBUILD(line, *length, reinterpret_cast<const uint8_t*>(stop))) {
          s.pending = s.followup = 900;
          oscom::BREAK.put(1);
          return;
        }
        FRMDRAW(0);
      }
      return;
    case 3: {
      const bool end = line && length && *length >= 5 &&
                       (std::memcmp(line + 1, "EOF:", 4) == 0 || std::memcmp(line + 1, "TOF:", 4) == 0);
      if (end) {
        FRMBLANK(false, 0);
        BRWMBOX(std::string(reinterpret_cast<const char*>(line), 4), false, true);
        s.positioned = false;
      } else if (s.replace_pending) {
        // Between the REPLACE lines the form keeps the values typed.
        return;
      } else {
        take_values(line, length ? *length : 0);
        s.positioned = true;
      }
      FRMDRAW(-1);
      return;
    }
    case 4:
    case 27:
      if (line && length && *length > 0)
        report_box(std::string(reinterpret_cast<const char*>(line), size_t(*length)), false);
      return;
    case 5:
    case 100: {
      // A record deletion under way sends its next DELETE line.
      if (s.del_segment != 0 && run(703, length, line, stop)) return;
      // The changed fields go as REPLACE lines, one per request.
      if (s.replace_pending) {
        if (BRWREPL(length, line)) return;
        s.replace_pending = false;
      }
      for (int guard = 0; guard < 8; ++guard) {
        int action = 0;
        if (s.pending) std::swap(action, s.pending);
        else if (s.followup) std::swap(action, s.followup);
        else if (settings().edit_on_display && s.positioned && !s.read_only) action = 225;
        else action = key_loop();
        if (run(action, length, line, stop)) return;
      }
      return;
    }
    case 6: {
      // SCAN's INPUT asks for the values of a new record; the position
      // is kept so that leaving input goes back to it.
      s.back_pending = false;
      s.values_sent = false;
      if (s.positioned) SCANMARK();
      const int shown = s.page;
      std::vector<std::string> kept;
      for (const Node& n : s.nodes) kept.push_back(n.value);
      auto restore = [&] {
        for (size_t k = 0; k < s.nodes.size() && k < kept.size(); ++k) s.nodes[k].value = kept[k];
        FRMDRAW(shown);
      };
      s.pending = 0;
      if (!(settings().keep_values && s.positioned)) {
        FRMBLANK(true, 0);
      }
      if (!s.input_done) BRWMBOX(text(11, 18), false, true);
      int r = 0;
      for (;;) {
        s.in_editor = true;
        r = BRWEDIT();
        s.in_editor = false;
        if (r != -15) break;
        // Alt-F2: a blank form again.
        FRMBLANK(true, 0);
        s.input_done = true;
      }
      *length = 0;
      if (r == -10) {
        const int n = BRWINPL(line, 480);
        if (n > 0) {
          *length = int16_t(n);
          s.input_done = true;
          s.values_sent = true;
          s.pending = 227;
          return;
        }
        r = -11;
      }
      s.input_done = false;
      restore();
      // Leaving input mode tells how many records it added.
      if (s.count_added > 0) {
        report_box(qn::browse::format_int(kAddedEntry, s.count_added) + "  ", true);
        s.count_added = 0;
      }
      if (r == 702 || r == 703) {
        s.pending = 0;
        s.followup = r;
      } else {
        s.pending = 906;
        s.followup = r > 0 ? r : 0;
      }
      return;
    }
    case 10:
      SETCOLORTOWINDOWSTABLE();
      if (settings().save_settings) BRWCFGW();
      FRMFREE();
      if (Kept& k = kept_screen(); k.kept && qn::browse::screen_fn()) {
        // The screen goes back to what it was when BROWSE took it.
        write_cells(k.cells);
        const int16_t fn = screen::SET_CURSOR, at = int16_t(k.row * columns() + k.column);
        qn::browse::screen_fn()(&fn, &at);
        k.kept = false;
      } else {
        const int16_t fn = screen::FILL_ATTR, n = int16_t(screen::kCells), at = 0, ch = ' ', attr = 0x07;
        if (qn::browse::screen_fn()) qn::browse::screen_fn()(&fn, &ch, &n, &at, &attr);
      }
      s.pending = 0;
      funcm::VERB_16.put(int16_t(s.saved_ifun));
      return;
    case 9:
      // The echo area cleared after new values: SCAN added the record.
      if (s.values_sent) ++s.count_added;
      s.values_sent = false;
      return;
    case 23:
      s.positioned = false;
      FRMBLANK(true, -1);
      status_line(" " + text(11, 3));
      return;
    case 25:
    case 26:
    case 28: add_counts(e, length); return;
    case 289:
      s.read_only = s.no_input = true;
      return;
    default: return;
  }
}
