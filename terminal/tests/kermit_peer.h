// Real Kermit peers for the Kermit tests: a program on the slave of a pty
// that socat makes (as its controlling terminal), the line opened through
// QWSERIAL at the pty's link, and files made and compared.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qn/kermit.h"
#include "qn/qwserial.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"

namespace kermit_test {

inline bool have(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline void close_line() { _CLOSE_COM(); }

// socat PTY,link=LINK EXEC:'COMMAND',pty,setsid,ctty run in DIR.
struct Peer {
  pid_t pid = -1;
  int status = -1;
  Peer(const std::string& link, const std::string& command, const std::string& dir) {
    std::filesystem::remove(link);
    pid = fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) _exit(126);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 2);
      }
      // The command goes through a script, since socat's address syntax
      // takes commas and quotes for itself.
      std::ofstream(dir + "/peer.sh") << "exec " << command << "\n";
      const std::string pty = "PTY,link=" + link + ",raw,echo=0";
      const std::string exec = "EXEC:sh peer.sh,pty,raw,echo=0,setsid,ctty";
      execlp("socat", "socat", pty.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Closes our end, then waits for socat (and so the program) to end; its
  // status, -1 after the time.
  int wait(int seconds) {
    close_line();
    for (int i = 0; i < seconds * 100 && pid > 0; ++i) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  ~Peer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Opens the line at `link` through QWSERIAL; true when bound.
// The null-modem bridge: two linked ptys, faults as given, a log.
struct Bridge {
  pid_t pid = -1;
  std::string a, b, log;
  Bridge(const std::string& dir, const std::vector<std::string>& faults) : a(dir + "/COMA"), b(dir + "/COMB"),
                                                                          log(dir + "/bridge.log") {
    pid = fork();
    if (pid == 0) {
      std::vector<std::string> args = {QUARN_TEST_DIR "/nullmodem", a, b, "--log", log};
      args.insert(args.end(), faults.begin(), faults.end());
      std::vector<char*> argv;
      for (auto& x : args) argv.push_back(x.data());
      argv.push_back(nullptr);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Lines of the log that hold `what`.
  int logged(const std::string& what) const {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(what) != std::string::npos;
    return n;
  }
  ~Bridge() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// A program in DIR with its standard input and output on the tty `line`.
struct OnLine {
  pid_t pid = -1;
  int status = -1;
  OnLine(const std::string& line, const std::string& command, const std::string& dir) {
    pid = fork();
    if (pid == 0) {
      ::setsid();
      if (::chdir(dir.c_str()) != 0) _exit(126);
      const int fd = ::open(line.c_str(), O_RDWR);
      if (fd < 0) _exit(125);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  int wait(int seconds) {
    for (int i = 0; i < seconds * 100 && pid > 0; ++i) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  ~OnLine() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

inline bool open_line(const std::string& link, int data_bits = 8, int parity = 0) {
  static std::vector<uint8_t> record;
  record.assign(qn::termrec::BYTES, 0);
  std::memcpy(record.data() + qn::termrec::LINE_NAME, link.data(),
              std::min<size_t>(link.size(), qn::termrec::LINE_NAME_BYTES - 1));
  qn::termrec::LINE_SPEED.set(record.data(), 38400);
  qn::termrec::DATA_BITS.set(record.data(), static_cast<uint8_t>(data_bits));
  qn::termrec::PARITY.set(record.data(), static_cast<int16_t>(parity));
  int16_t status = 0;
  return _INIT_DRV(1, record.data(), &status) != 0;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(r() & 0xFF);
  return s;
}

inline bool same_files(const std::string& a, const std::string& b) {
  const std::string cmd = "cmp -s '" + a + "' '" + b + "'";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace kermit_test
