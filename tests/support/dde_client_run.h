// Test support: runs the DDE client program quarn-dde while this program
// keeps its own DDE going (the client's transactions are answered from
// inside `meanwhile`, which pumps the messages).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qn::test {

// The client's exit code (128 + the signal when one ended it), its
// standard output in *out; -1 when it had to be killed after ms.
inline int run_dde_client(const char* program, const std::vector<std::string>& args, std::string* out, int ms,
                          const std::function<void()>& meanwhile) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv{const_cast<char*>("quarn-dde")};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(98);
  }
  close(pipefd[1]);
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    char buf[4096];
    ssize_t k;
    while ((k = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(k));
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  int rc = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) != 0) {
      rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      rc = -1;
      break;
    }
    meanwhile();
    drain();
  }
  drain();
  close(pipefd[0]);
  return rc;
}

}  // namespace qn::test
