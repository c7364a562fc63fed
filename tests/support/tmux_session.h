// Test support: a shell in a detached tmux session of a given size, on a
// tmux server of its own, to type into and read back the screen of.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qn::test {

class Tmux {
 public:
  Tmux(int cols = 80, int rows = 25) {
    static int sessions = 0;
    socket_ = "qn-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return;
    ok_ = run("new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
              " 'PS1=\"$ \" exec sh'", nullptr) == 0;
    if (ok_) ok_ = wait_for("$", 5000);
  }
  ~Tmux() {
    if (ok_) run("kill-server", nullptr);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool ok() const { return ok_; }

  // Appends from now on every byte the program writes to the terminal to
  // the file (what no screen capture shows: the cursor's shape and such).
  void record_output(const std::string& file) { run("pipe-pane -o -t main " + quote("cat >> " + quote(file)), nullptr); }

  // Types text as it stands, then Enter.
  void line(const std::string& text) {
    type(text);
    keys("Enter");
  }
  void type(const std::string& text) { run("send-keys -t main -l " + quote(text), nullptr); }
  // Presses keys by tmux's names (Up, M-q, C-Home, F1, BSpace ...).
  void keys(const std::string& names) { run("send-keys -t main " + names, nullptr); }
  void resize(int cols, int rows) {
    run("resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows), nullptr);
  }

  // The screen's lines (trailing blanks cut).
  std::vector<std::string> screen() { return capture("", true); }
  // The screen's lines with their colours as escape sequences.
  std::vector<std::string> styled_screen() { return capture("-e ", false); }
  // Where the cursor is: {column, row}, both from 0; {-1, -1} when tmux
  // does not say.
  std::pair<int, int> cursor() {
    std::string out;
    run("display-message -p -t main '#{cursor_x} #{cursor_y}'", &out);
    int x = -1, y = -1;
    if (std::sscanf(out.c_str(), "%d %d", &x, &y) != 2) return {-1, -1};
    return {x, y};
  }
  // The title the program in the pane gave its terminal.
  std::string pane_title() {
    std::string out;
    run("display-message -p -t main '#{pane_title}'", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // A tmux format of the pane (#{cursor_flag}, #{pane_width} ...).
  std::string format(const std::string& f) {
    std::string out;
    run("display-message -p -t main " + quote(f), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // The terminal device of the pane (what the program in it writes to).
  std::string pane_tty() {
    std::string out;
    run("display-message -p -t main '#{pane_tty}'", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::string text() {
    std::string all;
    for (const std::string& l : screen()) all += l + "\n";
    return all;
  }

  bool wait_for(const std::string& needle, int ms) {
    return wait_until([&] { return text().find(needle) != std::string::npos; }, ms);
  }
  // Polls the condition until it holds or the time is up.
  template <typename Condition>
  bool wait_until(Condition holds, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (holds()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

 private:
  int run(const std::string& args, std::string* out) {
    std::string cmd = "tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      if (out) out->append(buf, n);
    return pclose(p);
  }

  std::vector<std::string> capture(const std::string& flags, bool trim) {
    std::string out;
    run("capture-pane -p " + flags + "-t main", &out);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      if (nl == std::string::npos) nl = out.size();
      std::string l = out.substr(at, nl - at);
      while (trim && !l.empty() && l.back() == ' ') l.pop_back();
      lines.push_back(l);
      at = nl + 1;
    }
    return lines;
  }

  std::string socket_;
  bool ok_ = false;
};

}  // namespace qn::test
