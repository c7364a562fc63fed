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
// printed.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/qwterm.h"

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
  if (argc <= 2) std::remove(path.c_str());
  return 0;
}
