// QNRMTDRV over a TCP connection (qn/qnrmtdrv.h).
#include "qn/qnrmtdrv.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "qn/log.h"
#include "qn/term_record.h"

namespace {

enum : uint8_t { SE = 240, BRK = 243, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255 };

// A lost connection keeps its descriptor until close_conn; only then does fd return to -1. The
// parser state lives here because a command may be split across two reads.
struct Conn {
  int fd = -1;
  bool lost = false;
  std::string out;
  std::deque<uint8_t> data;  // received data bytes, commands taken out
  enum { DATA, COMMAND, OPTION, SUB, SUB_IAC } state = DATA;
  uint8_t verb = 0;
};

Conn& conn() {
  static Conn c;
  return c;
}

// Loops because send may accept only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// peer into an error that sets lost, where a SIGPIPE would end the process.
void send_raw(const std::string& bytes) {
  Conn& c = conn();
  size_t done = 0;
  while (c.fd >= 0 && !c.lost && done < bytes.size()) {
    const ssize_t n = ::send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{c.fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      c.lost = true;
    }
  }
}

void flush_out() {
  Conn& c = conn();
  if (c.out.empty()) return;
  std::string bytes;
  // The buffer is emptied before sending, so whatever a lost connection could not take is dropped,
  // not retried.
  bytes.swap(c.out);
  send_raw(bytes);
}

// Handles one byte at a time. For example 41 FF FB 01 42 (hex) queues 41 and 42 as data and
// appends the answer FF FE 01 to the output.
void take(uint8_t b) {
  Conn& c = conn();
  switch (c.state) {
    case Conn::DATA:
      if (b == IAC)
        c.state = Conn::COMMAND;
      else
        c.data.push_back(b);
      break;
    case Conn::COMMAND:
      if (b == IAC) {
        c.data.push_back(IAC);
        c.state = Conn::DATA;
      } else if (b >= WILL) {
        // Only 251 to 254 reach this branch, as 255 was taken above. The verb is held until the
        // option byte arrives.
        c.verb = b;
        c.state = Conn::OPTION;
      } else if (b == SB) {
        c.state = Conn::SUB;
      } else {
        c.state = Conn::DATA;  // NOP, GA and the other commands: dropped
      }
      break;
    case Conn::OPTION: {
      c.state = Conn::DATA;
      if (c.verb == WILL || c.verb == DO) {
        const char answer[3] = {static_cast<char>(IAC), static_cast<char>(c.verb == WILL ? DONT : WONT),
                                static_cast<char>(b)};
        c.out.append(answer, 3);
      }
      break;
    }
    case Conn::SUB:
      if (b == IAC) c.state = Conn::SUB_IAC;
      break;
    case Conn::SUB_IAC:
      // Only IAC SE ends a subnegotiation; a doubled IAC inside it goes back to skipping.
      c.state = b == SE ? Conn::DATA : Conn::SUB;
      break;
  }
}

// Reads what has arrived, waiting up to 2 ms when nothing has.
void receive() {
  Conn& c = conn();
  // Reads only once the queue is empty, so one read's worth at most is held.
  if (c.fd < 0 || c.lost || !c.data.empty()) return;
  pollfd p{c.fd, POLLIN, 0};
  if (::poll(&p, 1, 2) <= 0) return;
  uint8_t buffer[4096];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  // Zero bytes means the peer closed. EAGAIN and EINTR fall through with n at -1, and the loop
  // below does nothing.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    c.lost = true;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) take(buffer[i]);
  flush_out();  // the answers to options go at once
}

void close_conn() {
  Conn& c = conn();
  if (c.fd >= 0) ::close(c.fd);
  // This also discards unsent output and any half-read command.
  c = Conn();
}

}  // namespace

QN_EXPORT int16_t _open_tel(uint8_t* record) {
  close_conn();
  if (!record) return 1;
  // The extra zero byte ends a name that fills the whole field.
  char name[qn::termrec::LINE_NAME_BYTES + 1] = {};
  std::memcpy(name, record + qn::termrec::LINE_NAME, qn::termrec::LINE_NAME_BYTES);
  const std::string text(name);
  // Splitting at the last colon lets the host hold colons itself: "::1:23" gives "::1" and "23".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    qn::log::writef("QNRMTDRV: \"%s\" is not host:port\n", name);
    return 1;
  }
  const std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) {
    qn::log::writef("QNRMTDRV: cannot find %s\n", name);
    return 2;
  }
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      // Back to -1 so that the loop tries the next address.
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd < 0) {
    qn::log::writef("QNRMTDRV: cannot connect to %s: %s\n", name, std::strerror(errno));
    return 2;
  }
  conn().fd = fd;
  return 0;
}

QN_EXPORT int16_t _getc_tel() {
  flush_out();
  receive();
  Conn& c = conn();
  // Also -1 after a loss; _bufcnt_tel tells the two apart.
  if (c.data.empty()) return -1;
  const uint8_t b = c.data.front();
  c.data.pop_front();
  return b;
}

QN_EXPORT int16_t _puts_tel(const char* text) {
  if (!text || conn().fd < 0) return 1;
  for (; *text; ++text) _putc_tel(static_cast<uint8_t>(*text));
  return 0;
}

QN_EXPORT void _putc_tel(int16_t byte) {
  Conn& c = conn();
  if (c.fd < 0) return;
  const char b = static_cast<char>(byte);
  c.out += b;
  // The cast matters where char is signed: 0xFF would compare as -1.
  if (static_cast<uint8_t>(b) == IAC) c.out += b;
  if (c.out.size() >= 4096) flush_out();
}

QN_EXPORT int16_t _bufcnt_tel() {
  flush_out();
  receive();
  Conn& c = conn();
  // A loss is reported only after the queued bytes are consumed.
  if (c.data.empty() && (c.lost || c.fd < 0)) return -1;
  return static_cast<int16_t>(c.data.size() > 32767 ? 32767 : c.data.size());
}

QN_EXPORT void _flush_tel() {
  flush_out();
  conn().data.clear();
}

QN_EXPORT void _send_break_tel() {
  // Appended directly, since _putc_tel would double the IAC and make it data.
  const char command[2] = {static_cast<char>(IAC), static_cast<char>(BRK)};
  conn().out.append(command, 2);
  flush_out();
}

QN_EXPORT void _close_tel(int16_t, int16_t) {
  flush_out();
  close_conn();
}
