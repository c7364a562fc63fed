// telnet-relay: a TCP listener on 127.0.0.1 that runs a program on a pty
// for one connection, for the terminal session's telnet tests.
//
//   telnet-relay LOG PROGRAM [ARGS...]
//
// Prints the port it listens on (one line on standard output), takes one
// connection, sends IAC DO ECHO and IAC WILL SUPPRESS-GO-AHEAD, then
// relays: bytes from the network have their telnet commands taken out
// (IAC IAC is one 0xFF) before they reach the program's pty, which is
// raw; bytes from the program have 0xFF doubled.  Every command received
// is written to LOG as a line ("IAC WONT 1"), flushed at once.  Ends when
// either side ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool write_all(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t k = ::write(fd, c, n);
    if (k < 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

const char* verb_name(unsigned v) {
  switch (v) {
    case 251: return "WILL";
    case 252: return "WONT";
    case 253: return "DO";
    case 254: return "DONT";
    default: return "CMD";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: telnet-relay LOG PROGRAM [ARGS...]\n");
    return 2;
  }
  std::FILE* log = std::fopen(argv[1], "w");
  if (!log) return 2;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 2;
  std::printf("%u\n", ntohs(a.sin_port));
  std::fflush(stdout);
  const int net = ::accept(listener, nullptr, nullptr);
  if (net < 0) return 2;
  ::close(listener);

  termios raw{};
  ::cfmakeraw(&raw);
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, &raw, nullptr);
  if (child < 0) return 2;
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    ::_exit(127);
  }
  const unsigned char hello[] = {255, 253, 1, 255, 251, 3};
  write_all(net, hello, sizeof hello);

  enum { DATA, COMMAND, OPTION, SUB, SUB_IAC } state = DATA;
  unsigned verb = 0;
  pollfd fds[2] = {{net, POLLIN, 0}, {master, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) break;
    unsigned char buf[4096];
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(net, buf, sizeof buf);
      if (n <= 0) break;
      std::string out;
      for (ssize_t i = 0; i < n; ++i) {
        const unsigned b = buf[i];
        switch (state) {
          case DATA:
            if (b == 255) state = COMMAND; else out += static_cast<char>(b);
            break;
          case COMMAND:
            if (b == 255) { out += static_cast<char>(b); state = DATA; }
            else if (b >= 251) { verb = b; state = OPTION; }
            else if (b == 250) state = SUB;
            else { std::fprintf(log, "IAC %u\n", b); state = DATA; }
            break;
          case OPTION:
            std::fprintf(log, "IAC %s %u\n", verb_name(verb), b);
            state = DATA;
            break;
          case SUB: if (b == 255) state = SUB_IAC; break;
          case SUB_IAC: state = b == 240 ? DATA : SUB; break;
        }
      }
      std::fflush(log);
      if (!out.empty() && !write_all(master, out.data(), out.size())) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      std::string out;
      for (ssize_t i = 0; i < n; ++i) {
        out += static_cast<char>(buf[i]);
        if (buf[i] == 255) out += static_cast<char>(buf[i]);
      }
      if (!write_all(net, out.data(), out.size())) break;
    }
  }
  ::close(net);
  ::close(master);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  std::fclose(log);
  return 0;
}
