// The run's work files, its failure note and its end signals.
#include "qn/ending.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qn::ending {
namespace {

constexpr int kWorkFiles = 16;
constexpr size_t kPathBytes = 4096;

// Fixed storage, so that a signal handler can walk it.
struct WorkFiles {
  char path[kWorkFiles][kPathBytes];
  volatile sig_atomic_t used[kWorkFiles];
};

WorkFiles& work() {
  static WorkFiles w{};
  return w;
}

std::atomic<bool> any_failure{false};
volatile sig_atomic_t pending = 0;
volatile sig_atomic_t holds = 0;
void (*hook)() = nullptr;
void (*flush_hook)() = nullptr;

void remove_at_exit() { remove_work_files(); }

void on_end_signal(int sig) {
  // The first signal is only noted, for pending_signal to report. A second one, of any of the
  // three kinds, ends the process here. Its signal is blocked while the handler runs, so the raise
  // takes effect on return, by then with the default action.
  if (pending != 0) {
    hard_end();
    if (hook) hook();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  pending = sig;
}

// A '?' stands for exactly one character and the whole name must match: "ab?" takes "abc" but
// neither "ab" nor "abcd".
bool matches(const char* name, const char* pattern) {
  for (; *pattern; ++name, ++pattern) {
    if (*name == 0) return false;
    if (*pattern != '?' && *pattern != *name) return false;
  }
  return *name == 0;
}

}  // namespace

void note_failure() { any_failure = true; }

void set_flush_hook(void (*h)()) { flush_hook = h; }

void hard_end() {
  if (flush_hook) flush_hook();
  remove_work_files();
}
bool failed() { return any_failure; }

bool register_work_file(const std::string& native) {
  static bool at_exit = false;
  if (!at_exit) {
    at_exit = true;
    std::atexit(remove_at_exit);
  }
  // The closing NUL must fit too, so the longest path taken is 4095 bytes.
  if (native.empty() || native.size() >= kPathBytes) return false;
  WorkFiles& w = work();
  for (int i = 0; i < kWorkFiles; ++i) {
    if (w.used[i]) continue;
    std::memcpy(w.path[i], native.c_str(), native.size() + 1);
    // Marked only once the path is in place, so that a walk from a signal handler skips a slot
    // still being filled.
    w.used[i] = 1;
    return true;
  }
  return false;
}

void forget_work_file(const std::string& native) {
  WorkFiles& w = work();
  for (int i = 0; i < kWorkFiles; ++i)
    if (w.used[i] && native == w.path[i]) w.used[i] = 0;
}

void remove_work_files() {
  WorkFiles& w = work();
  for (int i = 0; i < kWorkFiles; ++i)
    if (w.used[i]) {
      unlink(w.path[i]);
      // Cleared so that the walk at exit does not unlink a name again that hard_end has already
      // removed.
      w.used[i] = 0;
    }
}

void sweep_work_files(const std::string& native_dir, const char* pattern) {
  DIR* d = opendir(native_dir.empty() ? "." : native_dir.c_str());
  if (d == nullptr) return;
  int dfd = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (!matches(e->d_name, pattern)) continue;
    // Opened without following a link and without blocking on a FIFO: only
    // a regular file of this user is ever removed.
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The lock attempt fails at once when another open of the file holds a flock on it, so a file
    // locked by a running process stays.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dfd, e->d_name, 0);
    close(fd);
  }
  closedir(d);
}

void catch_end_signals(void (*hard_end_hook)()) {
  hook = hard_end_hook;
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

int pending_signal() { return pending; }

// Holds nest: two holds need two releases, and a release too many is ignored.
void hold_end_signals(bool hold) {
  if (hold)
    holds = holds + 1;
  else if (holds > 0)
    holds = holds - 1;
}

bool defer_end_signal(int sig) {
  // False leaves the signal to the caller: either nothing holds it back or an earlier one is
  // already noted.
  if (holds == 0 || pending != 0) return false;
  pending = sig;
  return true;
}

}  // namespace qn::ending
