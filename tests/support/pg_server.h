// Test support: a private PostgreSQL server for one test program.
//
// PgServer makes a fresh cluster with the Debian server programs (initdb
// and pg_ctl, found under /usr/lib/postgresql/<version>/bin or in
// $QUARN_PG_BINDIR), starts it listening on a Unix socket only (a private
// 0700 socket directory, no TCP listener, trust authentication for the one
// cluster user) and stops it and removes everything when it goes.  When
// the programs are missing or the server does not come up, the constructor
// throws: a test that needs the server fails, it never skips.
//
// Run by root (initdb refuses root), the programs run as the `postgres`
// user and the private directory belongs to that user; root reaches the
// socket all the same.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qn::test {

class PgServer {
 public:
  // The cluster's user, and the port that names the socket file.
  static constexpr const char* kUser = "quarn";
  static constexpr int kPort = 5432;

  PgServer() {
    bindir_ = find_bindir();
    if (bindir_.empty())
      throw std::runtime_error(
          "PostgreSQL server programs (initdb, pg_ctl) not found: install postgresql-15 "
          "(scripts/setup) or set QUARN_PG_BINDIR");
    root_ = make_temp_dir("quarn-pg-", "/tmp");
    data_ = root_ + "/data";
    socket_dir_ = root_ + "/sock";
    log_ = root_ + "/server.log";
    ::mkdir(socket_dir_.c_str(), 0700);
    ::chmod(root_.c_str(), 0700);
    if (::geteuid() == 0) {
      passwd* pw = ::getpwnam("postgres");
      if (pw == nullptr) {
        remove_tree(root_);
        throw std::runtime_error("running as root and no user postgres to run the server as");
      }
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      if (::chown(root_.c_str(), uid_, gid_) != 0 || ::chown(socket_dir_.c_str(), uid_, gid_) != 0) {
        remove_tree(root_);
        throw std::runtime_error("cannot give the server's directory to user postgres");
      }
    }
    int rc = run({bindir_ + "/initdb", "-D", data_, "-U", kUser, "-A", "trust", "-E", "UTF8",
                  "--locale=C", "--no-sync", "--no-instructions"});
    if (rc != 0) fail("initdb failed");
    start();
    start_watchdog();
  }

  // Starts the server (again, after stop() or after it went down); throws
  // when it does not start.
  void start() {
    const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + socket_dir_ +
                                "' -c unix_socket_permissions=0700 -c port=" + std::to_string(kPort) +
                                " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    const int rc = run({bindir_ + "/pg_ctl", "-D", data_, "-l", log_, "-o", options, "-w", "-t", "120",
                        "start"});
    if (rc != 0) fail("the server did not start");
    started_ = true;
  }

  ~PgServer() {
    if (started_) run({bindir_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"});
    remove_tree(root_);
    if (watchdog_fd_ >= 0) {
      ::close(watchdog_fd_);
      int status = 0;
      ::waitpid(watchdog_, &status, 0);
    }
  }

  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Where the server's socket lies (libpq's host), its port and user.
  const std::string& socket_dir() const { return socket_dir_; }
  std::string port() const { return std::to_string(kPort); }
  std::string user() const { return kUser; }

  // Makes a database with the server's createdb; throws when it fails.
  void create_database(const std::string& name) const {
    if (run({bindir_ + "/createdb", "-h", socket_dir_, "-p", port(), "-U", kUser, name}) != 0)
      throw std::runtime_error("createdb " + name + " failed");
  }

  // Stops the server at once (a test of a server that goes away).
  void stop() {
    if (started_) run({bindir_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"});
    started_ = false;
  }

 private:
  static std::string find_bindir() {
    auto has_programs = [](const std::string& d) {
      return ::access((d + "/initdb").c_str(), X_OK) == 0 && ::access((d + "/pg_ctl").c_str(), X_OK) == 0;
    };
    if (const char* env = std::getenv("QUARN_PG_BINDIR"); env && *env)
      return has_programs(env) ? std::string(env) : std::string();
    if (has_programs("/usr/lib/postgresql/15/bin")) return "/usr/lib/postgresql/15/bin";
    std::string best;
    if (DIR* d = ::opendir("/usr/lib/postgresql")) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name[0] == '.') continue;
        std::string dir = "/usr/lib/postgresql/" + name + "/bin";
        if (has_programs(dir) && dir > best) best = dir;
      }
      ::closedir(d);
    }
    return best;
  }

  // Runs a program by its argument vector (no shell), as the server's user
  // when that is not us, its output to the server's log; gives the exit
  // status (-1 when it could not run).
  int run(const std::vector<std::string>& args) const {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      if (uid_ != 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
      }
      int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
      }
      if (::chdir(root_.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A test program that ends without its destructors (killed, or ended
  // by exit) must not leave the server running: a child of its own
  // session waits on a pipe whose other end only this process holds, and
  // when that end closes it stops the server and removes the directory.
  void start_watchdog() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) {
      ::close(fds[1]);
      ::setsid();
      char c;
      while (::read(fds[0], &c, 1) > 0) {
      }
      if (::access(data_.c_str(), F_OK) == 0) {
        run({bindir_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"});
        remove_tree(root_);
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    watchdog_fd_ = fds[1];
    watchdog_ = pid;
  }

  [[noreturn]] void fail(const std::string& what) {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    if (started_) run({bindir_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"});
    remove_tree(root_);
    throw std::runtime_error("private PostgreSQL server: " + what + "\n" + text.str());
  }

  std::string bindir_, root_, data_, socket_dir_, log_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool started_ = false;
  int watchdog_fd_ = -1;
  pid_t watchdog_ = -1;
};

}  // namespace qn::test
