#include "quarn_run.h"

#include "install_copy.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qn::e2e {

std::string temp_dir() { return qn::test::temp_dir_for_run("quarn-e2e-", "/tmp"); }

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string install_without(const std::vector<std::string>& files) {
  std::string dir = temp_dir();
  if (!qn::test::copy_installation(QUARN_DIR, dir, files)) throw std::runtime_error("no installation directory");
  return dir + "/quarn";
}

Result run(const Invocation& r) {
  std::string program = r.program.empty() ? std::string(QUARN_DIR) + "/quarn" : r.program;
  std::string cwd = r.cwd.empty() ? temp_dir() : r.cwd;
  std::string windir = r.windir.empty() ? temp_dir() : r.windir;

  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    // The tests' own settings are not the user's: the settings directory
    // is the run's, and the search path of the installation's data files
    // (QRNLOAD, which the unit tests get) is left to the run to give.
    if (std::strncmp(*e, "QUARN_WINDIR=", 13) == 0 || std::strncmp(*e, "QRNLOAD=", 8) == 0) continue;
    if (std::strncmp(*e, "QUARN_DDE_DIR=", 14) == 0) continue;
    env_strings.emplace_back(*e);
  }
  env_strings.push_back("QUARN_WINDIR=" + windir);
  // Each run offers its DDE services in a socket directory of its own.
  env_strings.push_back("QUARN_DDE_DIR=" + windir + "/dde");
  for (const std::string& e : r.env) env_strings.push_back(e);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), r.args.begin(), r.args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // The run gets SIGPIPE as a user's program would (the test ignores it).
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A run that ends before it has read all its input (a shortage, a fatal
  // end) must fail the write, not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  Result res;
  size_t written = 0;
  int infd = in[1];
  if (r.input.empty()) {
    close(infd);
    infd = -1;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  // The input is written as far as the pipe takes it: a long input whose
  // output fills the other pipe meanwhile must not block both sides.
  if (infd >= 0) fcntl(infd, F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(r.timeout_seconds);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    if (infd >= 0) fds.push_back({infd, POLLOUT, 0});
    int n = poll(fds.data(), fds.size(), 100);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      res.err += "\n[e2e: timed out]\n";
      break;
    }
    if (n <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd == infd && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t w = write(infd, r.input.data() + written, r.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN) || written == r.input.size()) {
          close(infd);
          infd = -1;
        }
      } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t got = read(p.fd, buf, sizeof buf);
        if (got > 0) {
          (p.fd == out[0] ? res.out : res.err).append(buf, static_cast<size_t>(got));
        } else if (got == 0 || (got < 0 && errno != EAGAIN)) {
          (p.fd == out[0] ? out_open : err_open) = false;
        }
      }
    }
  }
  if (infd >= 0) close(infd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return res;
}

}  // namespace qn::e2e
