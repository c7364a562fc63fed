// designer_keys_bench: keystroke throughput of the painter at a real
// terminal.  In a tmux pane of 80 by 25, quarn (in a fresh directory, with
// a fresh QUARN_WINDIR) opens PAINT on a new screen, and `nano` opens a new
// file in a pane of the same kind; the same text (2000 characters, 250
// with --short: rows of letters and digits, each row after the first
// begun by a carriage return) is sent to each in pieces of 50 with
// `send-keys -l`, and the time is taken from the first key sent until the
// last row sent stands whole on the pane (the pane polled with
// `capture-pane`).  The sides take turns over the rounds (one with
// --short); the medians and PAINT's over nano's are printed, the goal
// being at most 2.  Either side that does not show the rows sent (the last
// one whole, the ones before it on the rows above it) makes the bench exit
// non-zero, saying which side, which row and what the pane held.
//
// The engine's keyboard ring holds 255 keys and a key typed into a full
// ring is lost: pieces of 50 keep PAINT's backlog below that unless it
// falls more than five pieces behind, and the short form, which runs with the
// tests on loaded machines, sends fewer keys than the ring holds, so that
// only a fault fails it, never the machine's speed.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "samples.h"
#include "tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using qn::test::Tmux;

constexpr int kStartMs = 20000;    // a program's start and its screen
constexpr int kTypingMs = 120000;  // the text shown, however loaded the machine
constexpr int kStillMs = 15000;    // the pane unchanged that long: no more comes
constexpr size_t kRowLength = 50;  // the characters of a row, its CR included
constexpr size_t kPiece = 50;      // the characters of one send-keys

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

// The text sent: `count` characters in rows of 50, a CR before every row
// but the first (which has a letter more), each row numbered and then
// letters and digits in a run shifted by one from row to row.
std::string text_of(size_t count) {
  std::string s;
  for (size_t row = 0; s.size() < count; ++row) {
    if (row > 0) s += '\r';
    const std::string number = "r" + std::to_string(row + 100) + " ";
    s += number;
    for (size_t col = number.size(); col < kRowLength - (row > 0); ++col)
      s += "abcdefghijklmnopqrstuvwxyz0123456789"[(row + col) % 36];
  }
  s.resize(count);
  return s;
}

// The rows of the text, without their CRs.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows(1);
  for (char c : text)
    if (c == '\r')
      rows.emplace_back();
    else
      rows.back() += c;
  return rows;
}

std::string fresh_dir(const char* what) {
  std::string pattern = std::string("/tmp/designer-keys-") + what + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("designer_keys_bench: mkdtemp");
    std::exit(1);
  }
  return pattern;
}

void write_file(const std::string& path, const std::string& body) {
  std::ofstream out(path, std::ios::binary);
  out << body;
}

// The side's pane is checked after the run: the last row sent whole on a
// pane row, and the rows sent before it on the pane rows above it, as many
// as the pane shows (at least `need` of them, the pane's text rows less a
// few for the program's own).  An empty answer when it holds, else what is
// wrong.
std::string check_pane(const std::vector<std::string>& screen, const std::vector<std::string>& rows, size_t need) {
  int at = -1;
  for (size_t r = 0; r < screen.size(); ++r)
    if (has(screen[r], rows.back())) at = static_cast<int>(r);
  if (at < 0) return "the last row sent (\"" + rows.back() + "\") is not on the pane";
  need = std::min(need, rows.size() - 1);
  for (size_t k = 1; k <= need; ++k) {
    if (at - static_cast<int>(k) < 0) return "the pane has no room above the last row for the rows before it";
    const std::string& want = rows[rows.size() - 1 - k];
    if (!has(screen[at - k], want))
      return "pane row " + std::to_string(at - k) + " should show row " + std::to_string(rows.size() - k) +
             " sent (\"" + want + "\")";
  }
  return "";
}

struct Side {
  const char* name;
  // Opens the program in the pane ready for typing; false when it did not.
  std::function<bool(Tmux&, const std::string& dir)> open;
  // Leaves the program, nothing kept (the pane goes with its server).
  std::function<void(Tmux&)> close;
};

// The round's tmux server and directory, for a bench ended by a signal:
// the server, which is no child of the bench, is ended with the program in
// its pane, and the directory removed, before the signal ends the bench.
char round_socket[512];
char round_dir[512];

void run_quietly(const char* program, const char* a, const char* b, const char* c) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp(program, program, a, b, c, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

void on_signal(int sig) {
  if (round_socket[0]) run_quietly("tmux", "-S", round_socket, "kill-server");
  if (round_dir[0]) run_quietly("rm", "-rf", "--", round_dir);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void keep(char* into, size_t size, const std::string& text) {
  into[0] = 0;
  if (text.size() < size) std::memcpy(into, text.c_str(), text.size() + 1);
}

// One round of one side: the seconds from the first piece sent until the
// last row stands whole on the pane; a negative answer, with what went
// wrong and the pane in *why, when the side did not show the text sent.
// The pane's tmux server ends with the round.
double type_into(const Side& side, const std::string& text, const std::vector<std::string>& rows, std::string* why) {
  const std::string dir = fresh_dir(side.name);
  keep(round_dir, sizeof round_dir, dir);
  double seconds = -1;
  {
    Tmux t{80, 25};
    if (t.ok()) keep(round_socket, sizeof round_socket, t.format("#{socket_path}"));
    const auto failed = [&](const std::string& what) {
      *why = std::string(side.name) + ": " + what + "; the pane:\n" + t.text();
    };
    if (!t.ok()) {
      *why = "tmux did not start";
    } else if (!side.open(t, dir)) {
      failed("the program did not open ready for typing");
    } else {
      const Clock::time_point t0 = Clock::now();
      for (size_t at = 0; at < text.size(); at += kPiece) t.type(text.substr(at, kPiece));
      // Polled until the last row shows, or the pane has stood still too
      // long (keys lost), or the time is up.
      const std::string& last = rows.back();
      std::string pane = t.text(), before;
      Clock::time_point changed = Clock::now();
      const Clock::time_point give_up = t0 + std::chrono::milliseconds(kTypingMs);
      const auto still = std::chrono::milliseconds(kStillMs);
      while (!has(pane, last) && Clock::now() < give_up && Clock::now() - changed < still) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        before.swap(pane);
        pane = t.text();
        if (pane != before) changed = Clock::now();
      }
      const double taken = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!has(pane, last)) {
        size_t whole = 0;
        for (size_t r = 0; r < rows.size(); ++r)
          if (has(pane, rows[r])) whole = r + 1;
        failed("the last row sent (\"" + last + "\") never showed (" +
               (Clock::now() < give_up ? "the pane stood still" : "the time ran out") +
               "); the last row sent that stands whole is row " + std::to_string(whole) + " of " +
               std::to_string(rows.size()));
      } else if (const std::string wrong = check_pane(t.screen(), rows, 15); !wrong.empty()) {
        failed(wrong);
      } else {
        seconds = taken;
        side.close(t);
      }
    }
    round_socket[0] = 0;
  }
  std::filesystem::remove_all(dir);
  round_dir[0] = 0;
  return seconds;
}

bool wait_for(Tmux& t, const std::string& needle) { return t.wait_for(needle, kStartMs); }

}  // namespace

int main(int argc, char** argv) {
  const bool short_form = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  const size_t count = short_form ? 250 : 2000;
  const int rounds = short_form ? 1 : 7;
  if (std::system("command -v nano >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "designer_keys_bench: nano is not installed (scripts/setup installs it)\n");
    return 1;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);
  const std::string text = text_of(count);
  const std::vector<std::string> rows = rows_of(text);

  const Side paint{
      "PAINT",
      [](Tmux& t, const std::string& dir) {
        write_file(dir + "/EMP.MAS",
                   "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
                   "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n");
        std::filesystem::create_directory(dir + "/win");
        t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + dir + "/win " + QUARN_DIR + "/quarn");
        if (!wait_for(t, ">>")) return false;
        // The painter opens on the new screen with its menu bar open; Esc
        // closes the bar for typing.
        t.line("PAINT FILE EMP NEWSCR");
        if (!wait_for(t, "NEWSCR") || !wait_for(t, "Column  1") || !wait_for(t, "Attributes")) return false;
        t.keys("Escape");
        return t.wait_until([&] { return !has(t.text(), "Attributes"); }, kStartMs);
      },
      [](Tmux& t) {
        t.keys("Escape");
        if (t.wait_for("Save it before leaving", kStartMs)) {
          t.keys("Down");
          t.keys("Enter");
        }
        if (wait_for(t, ">>")) t.line("FIN");
        t.wait_for("$", kStartMs);
      }};
  const Side nano{"nano",
                  [](Tmux& t, const std::string& dir) {
                    // Without the user's or the system's settings.
                    t.line("cd " + dir + " && nano -I NEW.TXT");
                    return wait_for(t, "New File");
                  },
                  [](Tmux& t) {
                    t.keys("C-x");
                    if (t.wait_for("Save modified buffer", kStartMs)) t.keys("n");
                    t.wait_for("$", kStartMs);
                  }};

  bench::Samples painted, peer;
  std::string why;
  const auto round_of = [&](const Side& side, bench::Samples& into) {
    const double seconds = type_into(side, text, rows, &why);
    if (seconds >= 0) into.add(seconds);
    return seconds >= 0;
  };
  for (int r = 0; r < rounds; ++r) {
    const bool done = r % 2 ? round_of(nano, peer) && round_of(paint, painted)
                            : round_of(paint, painted) && round_of(nano, peer);
    if (!done) {
      std::fprintf(stderr, "designer_keys_bench: round %d: %s", r + 1, why.c_str());
      return 1;
    }
  }
  std::printf("keystrokes: %zu characters at 80x25, %d round%s\n", count, rounds, rounds == 1 ? "" : "s");
  std::printf("  PAINT %s ms, nano %s ms\n", bench::shown(painted, 1e3, "%.0f").c_str(),
              bench::shown(peer, 1e3, "%.0f").c_str());
  std::printf("  PAINT / nano %s (goal: at most 2)\n", bench::ratio_shown(painted, peer).c_str());
  return 0;
}
