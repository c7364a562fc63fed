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
      const std::string pty = "PTY,link=" + link + ",raw,echo=0";
      const std::string exec = "EXEC:" + command + ",pty,raw,echo=0,setsid,ctty";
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
