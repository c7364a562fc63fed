/*
 * Starts a helper program with pipes on its standard streams, then feeds and drains them in one
 * poll loop and finally reaps the child. One deadline covers both the pumping and the wait for the
 * exit. A descriptor of -1 means closed or not used, and the loop runs until all three parent ends
 * are -1 or the time is up.
 */
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qn/program_path.h"

extern char** environ;

namespace qn::spawn {
namespace {

// Monotonic, so a change of the wall clock does not stretch or cut a running time limit.
long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string find_program(const std::string& name) {
  // A name with a slash is refused, so a caller cannot start a program by its path.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const std::string& dir : programs::search_dirs()) {
    std::string p = dir + "/" + name;
    if (programs::executable(p)) return p;
  }
  return {};
}

Outcome run(const std::vector<std::string>& argv, const std::string& input, int timeout_ms,
            bool detach_output) {
  Outcome o;
  if (argv.empty()) return o;
  std::string prog = find_program(argv[0]);
  if (prog.empty()) return o;

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) return o;
  if (!detach_output && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) {
    close_fd(in[0]), close_fd(in[1]), close_fd(out[0]), close_fd(out[1]);
    return o;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears close-on-exec on the child's copy, while the pipe ends made with O_CLOEXEC vanish
  // at exec. The child therefore does not hold the write end of its own input open.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  if (detach_output) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The child sees the full path found, not the bare name, as its argv[0].
  args[0] = const_cast<char*>(prog.c_str());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copies of the child's ends must go, or the reads below would not see end of file
  // when the child exits.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    close_fd(in[1]), close_fd(out[0]), close_fd(err[0]);
    return o;
  }
  o.started = true;

  // Feed the input and gather the output together, so that neither side
  // can block the other on a full pipe.
  size_t fed = 0;
  if (input.empty()) close_fd(in[1]);
  else fcntl(in[1], F_SETFL, O_NONBLOCK);
  // A child that stops reading early must not end this process: SIGPIPE
  // is held back while the input is fed, and a pending one is taken away.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const long deadline = now_ms() + timeout_ms;
  while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    long left = deadline - now_ms();
    if (left <= 0) {
      o.timed_out = true;
      break;
    }
    int r = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A poll that ran out returns 0, and the next pass finds no time left and sets timed_out.
    if (r <= 0) continue;
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in[1]) {
        ssize_t w = write(in[1], input.data() + fed, input.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        // Errors such as EPIPE, when the child has closed its input, count as all fed, so the pipe
        // is closed and the output is still gathered.
        if (w < 0 && errno != EAGAIN) fed = input.size();
        if (fed >= input.size()) close_fd(in[1]);
      } else {
        char buf[4096];
        ssize_t got = read(fds[k].fd, buf, sizeof buf);
        if (got > 0) (fds[k].fd == out[0] ? o.out : o.err).append(buf, static_cast<size_t>(got));
        else close_fd(fds[k].fd == out[0] ? out[0] : err[0]);
      }
    }
  }
  close_fd(in[1]), close_fd(out[0]), close_fd(err[0]);
  timespec zero{};
  // This must run before the old mask returns, or a pending SIGPIPE would be delivered at that
  // moment.
  while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);

  int st = 0;
  for (;;) {
    // Polled without blocking, because a child may close its streams and run on; the deadline must
    // still reach it.
    pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      st = 0;
      break;
    }
    if (o.timed_out || now_ms() > deadline) {
      o.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    usleep(2000);
  }
  // A child ended by SIGKILL (9) gives status 137.
  if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) o.status = 128 + WTERMSIG(st);
  return o;
}

}  // namespace qn::spawn
