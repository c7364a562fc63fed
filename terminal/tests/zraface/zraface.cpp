// zraface: ZRAHOST's 80 by 25 cell window shown by the terminal face,
// for the terminal tests.
//
//   zraface STREAM DUMP
//
// Feeds the host bytes recorded in STREAM to the emulator (vt_put_char,
// no line: nothing waits and replies go nowhere), shows ZRAHOST's cells
// in a cell window over the whole terminal, and once the face has drawn
// them writes the 25 rows of characters to DUMP (bytes outside printable
// ASCII as '?', a NUL as a blank, trailing blanks cut).  Ends on 'q'.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "qn/code.h"
#include "qn/face.h"
#include "qn/gdi.h"
#include "qn/module.h"
#include "qn/qwterm.h"
#include "qn/win.h"
#include "qn/zrahost.h"

namespace {

using namespace qn;

int16_t quiet_line() { return 0; }
int16_t no_answer(const char*) { return 0; }

// The PC text screen's 16 colours in attribute order.
const gdi::colorref* text_palette() {
  using gdi::rgb;
  static const gdi::colorref colours[16] = {
      rgb(0, 0, 0),     rgb(0, 0, 170),    rgb(0, 170, 0),    rgb(0, 170, 170), rgb(170, 0, 0),  rgb(170, 0, 170),
      rgb(170, 85, 0),  rgb(170, 170, 170), rgb(85, 85, 85),  rgb(85, 85, 255), rgb(85, 255, 85), rgb(85, 255, 255),
      rgb(255, 85, 85), rgb(255, 85, 255), rgb(255, 255, 85), rgb(255, 255, 255)};
  return colours;
}

// Paints every cell: runs of one attribute, each cell 8 by 16 pixels.
int32_t cells_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_CHAR && wparam == 'q') {
    win::post_quit(0);
    return 0;
  }
  if (message != win::WM_PAINT) return win::def_window_proc(wnd, message, wparam, lparam);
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

int32_t frame_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_CLOSE) {
    win::post_quit(0);
    return 0;
  }
  return win::def_window_proc(wnd, message, wparam, lparam);
}

bool dump(const char* path) {
  std::ofstream out(path);
  for (int row = 0; row < zra::kRows; ++row) {
    std::string r = zra::row_text(row);
    for (char& c : r) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u == 0) c = ' ';
      else if (u < 0x20 || u > 0x7E) c = '?';
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    out << r << '\n';
  }
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zraface STREAM DUMP\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zraface: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  mod::hmodule program = mod::register_program("ZRAFACE", "/proc/self/exe");
  for (auto [name, proc] : {std::pair{"zraface_frame", &frame_proc}, std::pair{"zraface_cells", &cells_proc}}) {
    win::WndClass c;
    c.name = name;
    c.proc = proc;
    c.instance = program;
    c.background = true;
    win::register_class(c);
  }
  const win::hwnd frame =
      win::create_window("zraface_frame", "ZRAHOST", win::WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, 0, program);
  const win::hwnd cells = win::create_window("zraface_cells", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0,
                                             zra::kColumns * 8, zra::kRows * 16, frame, program);
  face::set_palette_source(&text_palette);
  face::Options options;
  options.frame = frame;
  options.cells = cells;
  options.rows = zra::kRows;
  options.cols = zra::kColumns;
  if (!face::start(options)) {
    std::fprintf(stderr, "zraface: standard input and output must be a terminal\n");
    return 2;
  }
  win::show(frame, win::SW_SHOWMAXIMIZED);
  win::show(cells, win::SW_SHOWMAXIMIZED);
  win::set_focus(cells);

  using namespace qn::term;
  *slot(BUFCNT) = code::of(&quiet_line);
  *slot(PUTS) = code::of(&no_answer);
  for (char c : stream) vt_put_char(static_cast<uint8_t>(c));
  win::invalidate(cells);
  win::update_window(cells);
  face::flush();
  if (!dump(argv[2])) {
    face::stop();
    std::fprintf(stderr, "zraface: cannot write %s\n", argv[2]);
    return 2;
  }
  win::Msg m;
  while (win::get_message(&m)) {
    win::translate_message(m);
    win::dispatch(m);
  }
  face::stop();
  return 0;
}
