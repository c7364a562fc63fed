// vtparse: how fast the terminal emulator takes host output.
//
//   vtparse_bench [MEGABYTES] [FILE]
//
// Writes a deterministic stream (default 50 MB) of text lines, cursor
// positioning, SGR, EL, ED, IL, DL, ICH, DCH, IND, RI and tabs to FILE
// (default a file in /tmp), feeds it to vt_put_char headless (ZRAHOST's
// cells in memory, a line with nothing waiting), then runs
// `unterm -c 80 -l 24 FILE` on it with its output to /dev/null, and
// prints both times and unterm's time divided by ours (the goal is at
// least 0.5).  Without unterm (Debian's libvterm-bin) only our time is
// printed.  A second figure feeds the stream again with the terminal
// face's painter drawing ZRAHOST's cells to /dev/null as the face draws
// while output streams: a frame of what changed whenever cells changed
// and 16 ms have passed since the last, and a last frame at the end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/face/screen.h"
#include "qn/gdi.h"
#include "qn/qwterm.h"
#include "qn/zrahost.h"

namespace {

int16_t quiet_line() { return 0; }
int16_t no_answer(const char*) { return 0; }

std::string stream(size_t bytes) {
  std::mt19937 rnd(63);
  std::string s;
  s.reserve(bytes + 256);
  static const char* const words[] = {"record", "FIELD", "total", "quarn", "host", "line", "0123", "x"};
  char buf[64];
  while (s.size() < bytes) {
    switch (rnd() % 16) {
      case 0:
        std::snprintf(buf, sizeof buf, "\x1b[%u;%uH", static_cast<unsigned>(1 + rnd() % 24), static_cast<unsigned>(1 + rnd() % 80));
        s += buf;
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "\x1b[%u;%um", static_cast<unsigned>(rnd() % 2), static_cast<unsigned>(30 + rnd() % 8));
        s += buf;
        break;
      case 2: s += "\x1b[K"; break;
      case 3: s += rnd() % 8 == 0 ? "\x1b[J" : "\x1b[1K"; break;
      case 4: s += "\x1b[2L"; break;
      case 5: s += "\x1b[M"; break;
      case 6: s += "\x1b[3@"; break;
      case 7: s += "\x1b[2P"; break;
      case 8: s += "\x1b" "D"; break;
      case 9: s += "\x1bM"; break;
      case 10: s += "\t"; break;
      default: {
        const unsigned n = 2 + rnd() % 10;
        for (unsigned i = 0; i < n; ++i) {
          s += words[rnd() % 8];
          s += ' ';
        }
        s += "\r\n";
      }
    }
  }
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t);

// The PC text screen's 16 colours in attribute order.
const qn::gdi::colorref* text_palette() {
  using qn::gdi::rgb;
  static const qn::gdi::colorref colours[16] = {
      rgb(0, 0, 0),       rgb(0, 0, 170),     rgb(0, 170, 0),     rgb(0, 170, 170),
      rgb(170, 0, 0),     rgb(170, 0, 170),   rgb(170, 85, 0),    rgb(170, 170, 170),
      rgb(85, 85, 85),    rgb(85, 85, 255),   rgb(85, 255, 85),   rgb(85, 255, 255),
      rgb(255, 85, 85),   rgb(255, 85, 255),  rgb(255, 255, 85),  rgb(255, 255, 255)};
  return colours;
}

// ZRAHOST's 25 rows of cells as the surface a face draws.
void take_cells(qn::gdi::Surface* s) {
  const qn::gdi::colorref* colours = text_palette();
  s->rows = qn::zra::kRows;
  s->cols = qn::zra::kColumns;
  s->cells.resize(static_cast<size_t>(qn::zra::kCells));
  for (int row = 0; row < qn::zra::kRows; ++row)
    for (int col = 0; col < qn::zra::kColumns; ++col) {
      const uint16_t c = qn::zra::cell(row, col);
      qn::gdi::Cell& cell = s->cells[static_cast<size_t>(row * qn::zra::kColumns + col)];
      cell.ch = static_cast<uint8_t>(c & 0xFF);
      cell.fg = colours[(c >> 8) & 0x0F];
      cell.bg = colours[(c >> 12) & 0x0F];
    }
  ++s->generation;
}

// Feeds the stream with the painter drawing to /dev/null; the bytes it
// wrote come back in *written.
double with_face(const std::string& data, size_t* written) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return -1;
  qn::face::ScreenPainter painter;
  painter.resize(qn::zra::kRows, qn::zra::kColumns);
  painter.set_palette(text_palette());
  qn::gdi::Surface surface;
  qn::zra::reset();
  qn::zra::take_changes();
  *written = 0;
  auto draw = [&] {
    int row = 0, col = 0;
    qn::zra::cursor(&row, &col);
    qn::face::Cursor cursor;
    cursor.visible = qn::zra::cursor_visible();
    cursor.row = row;
    cursor.col = col;
    take_cells(&surface);
    const std::string out = painter.frame(surface, qn::zra::kRows, qn::zra::kColumns, cursor);
    if (!out.empty() && ::write(null, out.data(), out.size()) == static_cast<ssize_t>(out.size())) *written += out.size();
  };
  const auto t0 = std::chrono::steady_clock::now();
  auto last = t0;
  constexpr size_t kLook = 256;  // bytes fed between looks at the clock
  for (size_t i = 0; i < data.size(); i += kLook) {
    const size_t end = std::min(data.size(), i + kLook);
    for (size_t k = i; k < end; ++k) qn::term::vt_put_char(static_cast<uint8_t>(data[k]));
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::milliseconds(16) && qn::zra::take_changes() != 0) {
      draw();
      last = now;
    }
  }
  draw();
  const double t = seconds_since(t0);
  ::close(null);
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::string path = argc > 2 ? argv[2] : "/tmp/vtparse-" + std::to_string(getpid()) + ".vt";
  const std::string data = stream(mb * 1000 * 1000);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "vtparse: cannot write %s\n", path.c_str());
    return 1;
  }
  using namespace qn::term;
  *slot(BUFCNT) = qn::code::of(&quiet_line);
  *slot(PUTS) = qn::code::of(&no_answer);
  const auto t0 = std::chrono::steady_clock::now();
  for (unsigned char c : data) vt_put_char(c);
  const double ours = seconds_since(t0);
  std::printf("vt_put_char: %zu bytes in %.3f s (%.1f MB/s)\n", data.size(), ours, data.size() / ours / 1e6);

  std::fflush(stdout);
  const auto t1 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execlp("unterm", "unterm", "-c", "80", "-l", "24", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double theirs = seconds_since(t1);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    std::printf("unterm: not run (install libvterm-bin)\n");
  } else {
    std::printf("unterm -c 80 -l 24: %.3f s\n", theirs);
    std::printf("unterm / ours: %.2f (goal at least 0.5)\n", theirs / ours);
  }
  size_t drawn = 0;
  const double face = with_face(data, &drawn);
  if (face < 0) {
    std::printf("with the face: /dev/null not opened\n");
  } else {
    std::printf("vt_put_char, the face drawing to /dev/null: %.3f s (%.1f MB/s, %zu bytes drawn)\n", face,
                data.size() / face / 1e6, drawn);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 127)
      std::printf("unterm / ours with the face: %.2f\n", theirs / face);
  }
  if (argc <= 2) std::remove(path.c_str());
  return 0;
}
