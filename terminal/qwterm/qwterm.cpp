// qwterm: the terminal session as a program of its own.
//
//   qwterm [--line COM1|/dev/ttyUSB0|host:port] [--type vt100|telnet]
//          [--speed N] [--kermit send|receive|get|finish NAME [REMOTE]]
//          [--xfer]
//
// Fills a terminal session record in emulated memory (kind 12 for a
// host:port line, else serial; 8 data bits, no parity) and calls QWEMUL,
// QWKERMIT with a request block or QWXFER.  The exit status is the status
// the call returned.  On a terminal, ZRAHOST's 80 by 25 cells are shown
// by the terminal face and its keys typed into ZRAHOST's keyboard; piped,
// the session runs headless.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/face.h"
#include "qn/gdi.h"
#include "qn/kermit_request.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/term_record.h"
#include "qn/term_session.h"
#include "qn/win.h"
#include "qn/zrahost.h"

namespace {

using namespace qn;

int usage() {
  std::fprintf(stderr,
               "usage: qwterm [--line COM1|DEVICE|host:port] [--type vt100|telnet] [--speed N]\n"
               "              [--kermit send|receive|get|finish NAME [REMOTE]] [--xfer]\n");
  return 2;
}

// The PC text screen's 16 colours in attribute order.
const gdi::colorref* text_palette() {
  using gdi::rgb;
  static const gdi::colorref colours[16] = {
      rgb(0, 0, 0),     rgb(0, 0, 170),    rgb(0, 170, 0),    rgb(0, 170, 170), rgb(170, 0, 0),  rgb(170, 0, 170),
      rgb(170, 85, 0),  rgb(170, 170, 170), rgb(85, 85, 85),  rgb(85, 85, 255), rgb(85, 255, 85), rgb(85, 255, 255),
      rgb(255, 85, 85), rgb(255, 85, 255), rgb(255, 255, 85), rgb(255, 255, 255)};
  return colours;
}

win::hwnd g_cells = 0;

// The shift state as the key messages bring it, in their order (the
// face presses and releases the modifiers around each key it posts).
uint16_t g_shift = 0;

uint16_t modifier_bit(uint8_t vk) {
  return vk == win::VK_SHIFT ? 0x0002 : vk == win::VK_CONTROL ? 0x0004 : vk == win::VK_MENU ? 0x0008 : 0;
}

uint16_t shift_state() { return g_shift; }

// Keys that give no character: the function and cursor keys.
bool without_character(uint8_t vk) {
  return (vk >= win::VK_PRIOR && vk <= win::VK_DOWN) || vk == win::VK_INSERT || vk == win::VK_DELETE ||
         (vk >= win::VK_F1 && vk <= win::VK_F1 + 11);
}

// Paints ZRAHOST's cells (runs of one attribute, 8 by 16 pixels a cell)
// and types the face's keys into ZRAHOST's keyboard as PC key records.
int32_t cells_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  const uint8_t scan = static_cast<uint8_t>(lparam >> 16);
  switch (message) {
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP:
      g_shift = static_cast<uint16_t>(g_shift & ~modifier_bit(static_cast<uint8_t>(wparam)));
      return 0;
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN: {
      const uint8_t vk = static_cast<uint8_t>(wparam);
      if (const uint16_t bit = modifier_bit(vk)) {
        g_shift |= bit;
        return 0;
      }
      const uint16_t shift = shift_state();
      if (without_character(vk) || (shift & 0x0008))
        zra::type_key(scan, 0, shift);
      return 0;
    }
    case win::WM_CHAR:
      zra::type_key(scan, static_cast<uint8_t>(wparam), shift_state());
      return 0;
    case win::WM_PAINT: {
      gdi::PaintInfo ps;
      gdi::hdc dc = gdi::begin_paint(wnd, &ps);
      const gdi::colorref* colours = text_palette();
      for (int row = 0; row < zra::kRows; ++row) {
        int col = 0;
        while (col < zra::kColumns) {
          const uint8_t attribute = static_cast<uint8_t>(zra::cell(row, col) >> 8);
          std::string run;
          const int from = col;
          while (col < zra::kColumns && static_cast<uint8_t>(zra::cell(row, col) >> 8) == attribute) {
            const char c = static_cast<char>(zra::cell(row, col) & 0xFF);
            run += c == 0 ? ' ' : c;
            ++col;
          }
          gdi::set_text_color(dc, colours[attribute & 0x0F]);
          gdi::set_bk_color(dc, colours[(attribute >> 4) & 0x0F]);
          gdi::text_out(dc, from * 8, row * 16, run.data(), static_cast<int>(run.size()));
        }
      }
      gdi::end_paint(wnd, ps);
      return 0;
    }
    default:
      return win::def_window_proc(wnd, message, wparam, lparam);
  }
}

// The cells drawn again when the session changed them, and the caret at
// ZRAHOST's cursor.
void repaint(win::hwnd, uint16_t, uint16_t, uint32_t) {
  if (zra::take_changes() == 0 && !g_cells) return;
  int row = 0, column = 0;
  zra::cursor(&row, &column);
  win::set_caret_pos(column * 8, row * 16);
  if (zra::cursor_visible()) win::show_caret(g_cells);
  else win::hide_caret(g_cells);
  win::invalidate(g_cells);
  win::update_window(g_cells);
  face::flush();
}

bool start_face() {
  if (!::isatty(0) || !::isatty(1)) return false;
  mod::hmodule program = mod::register_program("QWTERM", "/proc/self/exe");
  win::WndClass c;
  c.name = "qwterm_cells";
  c.proc = &cells_proc;
  c.instance = program;
  c.background = true;
  win::register_class(c);
  win::WndClass f;
  f.name = "qwterm_frame";
  f.proc = &win::def_window_proc;
  f.instance = program;
  win::register_class(f);
  const win::hwnd frame = win::create_window("qwterm_frame", "VT Session", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE,
                                             0, 0, 640, 400, 0, program);
  g_cells = win::create_window("qwterm_cells", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, zra::kColumns * 8,
                               zra::kRows * 16, frame, program);
  win::create_caret(g_cells, 8, 16);
  win::set_focus(g_cells);
  face::set_palette_source(&text_palette);
  face::Options options;
  options.frame = frame;
  options.cells = g_cells;
  options.rows = zra::kRows;
  options.cols = zra::kColumns;
  if (!face::start(options)) return false;
  win::set_timer(0, 0, 15, &repaint);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = "COM1", type = "vt100", kermit_op, kermit_name, kermit_remote;
  long speed = 9600;
  bool xfer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--line") {
      if (!value(&line)) return usage();
    } else if (a == "--type") {
      if (!value(&type)) return usage();
    } else if (a == "--speed") {
      if (!value(&v)) return usage();
      char* end = nullptr;
      speed = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || speed < 0 || speed > 65535) {
        std::fprintf(stderr, "qwterm: a line speed of %s cannot be set (0 to 65535 bits per second)\n", v.c_str());
        return 2;
      }
    } else if (a == "--kermit") {
      if (!value(&kermit_op) || !value(&kermit_name)) return usage();
      if (i + 1 < argc && argv[i + 1][0] != '-') kermit_remote = argv[++i];
    } else if (a == "--xfer") {
      xfer = true;
    } else {
      return usage();
    }
  }
  int16_t terminal_type = 0;
  if (type == "vt100") terminal_type = 0;
  else if (type == "telnet") terminal_type = 14;
  else {
    std::fprintf(stderr, "qwterm: terminal type %s is not known (vt100 or telnet)\n", type.c_str());
    return 2;
  }
  if (line.empty() || line.size() >= termrec::LINE_NAME_BYTES) {
    std::fprintf(stderr, "qwterm: a line name is 1 to %u characters\n", termrec::LINE_NAME_BYTES - 1);
    return 2;
  }
  uint16_t operation = 0;
  if (!kermit_op.empty()) {
    if (kermit_op == "send") operation = term::kreq::SEND;
    else if (kermit_op == "receive") operation = term::kreq::RECEIVE;
    else if (kermit_op == "get") operation = term::kreq::GET;
    else if (kermit_op == "finish") operation = term::kreq::FINISH;
    else return usage();
  }
  // The session's data files are found in the installation when the
  // environment names no other place.
  if (!std::getenv("QRNLOAD")) ::setenv("QRNLOAD", dos::to_dos(mod::dir()).c_str(), 1);

  const uint16_t sel = mem::alloc(termrec::BYTES);
  if (!sel) return 1;
  uint8_t* record = mem::at(mkfp(sel, 0), termrec::BYTES);
  const bool network = line.find(':') != std::string::npos && line.find('/') == std::string::npos &&
                       !(line.size() >= 2 && line[1] == ':');
  termrec::CONNECTION_KIND.set(record, network ? termrec::KIND_TELNET : 1);
  termrec::TERMINAL_TYPE.set(record, terminal_type);
  termrec::LINE_SPEED.set(record, static_cast<uint16_t>(speed));
  termrec::DATA_BITS.set(record, 8);
  termrec::PARITY.set(record, 0);
  std::memcpy(record + termrec::LINE_NAME, line.data(), line.size());

  const bool face = start_face();
  int16_t status;
  if (xfer) {
    status = QWXFER(0, mkfp(sel, 0));
  } else if (operation) {
    const uint16_t block_sel = mem::alloc(term::kreq::kBytes + 2 * 96);
    uint8_t* block = mem::at(mkfp(block_sel, 0), term::kreq::kBytes + 2 * 96);
    std::memcpy(block + term::kreq::kCommand, "/K", 3);
    st16(block + term::kreq::kOperation, operation);
    std::snprintf(reinterpret_cast<char*>(block + term::kreq::kBytes), 96, "%s", kermit_name.c_str());
    std::snprintf(reinterpret_cast<char*>(block + term::kreq::kBytes + 96), 96, "%s", kermit_remote.c_str());
    st32(block + term::kreq::kLocalName, mkfp(block_sel, term::kreq::kBytes));
    st32(block + term::kreq::kRemoteName, mkfp(block_sel, term::kreq::kBytes + 96));
    status = QWKERMIT(mkfp(block_sel, 0), mkfp(sel, 0));
  } else {
    const uint32_t empty = mem::copy_text("");
    status = QWEMUL(empty, mkfp(sel, 0));
  }
  if (face) face::stop();
  return status & 0xFF;
}
