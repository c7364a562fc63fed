// QWSERIAL over a tty or pty slave (qn/qwserial.h).
#include "qn/qwserial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "qn/log.h"
#include "qn/profile.h"
#include "qn/term_record.h"

namespace {

// One open line and its two buffers. fd is -1 while closed; out[0, out_len) waits to be written
// and in[in_pos, in_len) is read but not yet taken. hung_up stays set until the line is closed.
struct Line {
  int fd = -1;
  bool hung_up = false;
  unsigned char out[qn::serial::kWriteBuffer];
  int out_len = 0;
  unsigned char in[4096];
  int in_pos = 0, in_len = 0;
};

Line& line() {
  static Line l;
  return l;
}

speed_t speed_of(unsigned bps) {
  switch (bps) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B9600;  // 0 and speeds a line does not know
  }
}

// Drops both buffers without writing them, so a caller that wants pending output sent must call
// flush_out first, as _CLOSE_COM does.
void close_line() {
  Line& l = line();
  if (l.fd >= 0) ::close(l.fd);
  l.fd = -1;
  l.out_len = l.in_pos = l.in_len = 0;
  l.hung_up = false;
}

// Writes what is buffered; waits for the line to take it.  A line that
// is gone drops it.
void flush_out() {
  Line& l = line();
  int done = 0;
  while (l.fd >= 0 && done < l.out_len) {
    const ssize_t n = ::write(l.fd, l.out + done, static_cast<size_t>(l.out_len - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so a full line answers EAGAIN. The poll waits up to a second
    // for room, and the loop then resumes after the bytes already taken.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{l.fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      if (p.revents & (POLLHUP | POLLERR)) {
        l.hung_up = true;
        break;
      }
      continue;
    }
    l.hung_up = true;
    break;
  }
  l.out_len = 0;
}

void put(unsigned char c) {
  Line& l = line();
  if (l.fd < 0) return;
  l.out[l.out_len++] = c;
  // Flushing as soon as the buffer is full, which empties it, leaves room for the next byte on
  // every call.
  if (l.out_len == qn::serial::kWriteBuffer) flush_out();
}

// Reads what is waiting into the input buffer, waiting up to 2 ms when
// nothing is.  False when nothing came.
bool fill_in() {
  Line& l = line();
  // Bytes not yet taken come first; reading now would overwrite them. They are also still
  // delivered after a hang-up.
  if (l.in_pos < l.in_len) return true;
  if (l.fd < 0 || l.hung_up) return false;
  l.in_pos = l.in_len = 0;
  // A raw line answers a read with nothing waiting by 0 (no minimum
  // count, no time): that is no end.  A far side gone shows as EIO or
  // as a hang-up of the poll.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ssize_t n = ::read(l.fd, l.in, sizeof l.in);
    if (n > 0) {
      l.in_len = static_cast<int>(n);
      return true;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      l.hung_up = true;
      return false;
    }
    // Only the first empty read waits; the second picks up what the poll announced, so one call
    // waits at most once.
    if (attempt == 0) {
      pollfd p{l.fd, POLLIN, 0};
      if (::poll(&p, 1, qn::serial::kEmptyWaitMs) <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR)) {
        // A hang-up is also reported readable; a read then gives nothing.
        const ssize_t k = ::read(l.fd, l.in, sizeof l.in);
        if (k > 0) {
          l.in_len = static_cast<int>(k);
          return true;
        }
        l.hung_up = true;
        return false;
      }
    }
  }
  return false;
}

std::string device_of(const char* name) {
  std::string n(name);
  // Only names of four or five characters count as ports: "com3" looks up the key COM3, while a
  // longer path such as "/dev/ttyS0" is returned unchanged.
  if (n.size() >= 4 && n.size() <= 5 && strncasecmp(n.c_str(), "COM", 3) == 0 &&
      std::isdigit(static_cast<unsigned char>(n[3]))) {
    std::string key = "COM" + n.substr(3);
    return qn::profile::get("Ports", key.c_str(), "", "WQUARN.INI");
  }
  return n;
}

}  // namespace

QN_EXPORT int32_t _OPEN_COM(uint8_t* record, int16_t* status) {
  close_line();
  int16_t dummy = 0;
  if (!status) status = &dummy;
  if (!record) {
    *status = qn::serial::SERIAL_CANNOT_OPEN;
    return 0;
  }
  // The extra zero byte ends a name that fills its whole field in the record.
  char name[qn::termrec::LINE_NAME_BYTES + 1] = {};
  std::memcpy(name, record + qn::termrec::LINE_NAME, qn::termrec::LINE_NAME_BYTES);
  const std::string device = device_of(name);
  if (device.empty()) {
    qn::log::writef("QWSERIAL: no device for the line \"%s\"\n", name);
    *status = qn::serial::SERIAL_CANNOT_OPEN;
    return 0;
  }
  struct stat sb;
  // Checked before the open so that a plain file is never opened. A failing stat passes on to the
  // open, which reports the missing device.
  if (::stat(device.c_str(), &sb) == 0 && !S_ISCHR(sb.st_mode)) {
    qn::log::writef("QWSERIAL: %s is not a terminal line\n", device.c_str());
    *status = qn::serial::SERIAL_NOT_A_LINE;
    return 0;
  }
  // O_NOCTTY keeps the line from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    qn::log::writef("QWSERIAL: cannot open %s: %s\n", device.c_str(), std::strerror(errno));
    *status = qn::serial::SERIAL_CANNOT_OPEN;
    return 0;
  }
  termios tio;
  if (::fstat(fd, &sb) != 0 || !S_ISCHR(sb.st_mode) || ::tcgetattr(fd, &tio) != 0) {
    qn::log::writef("QWSERIAL: %s is not a terminal line\n", device.c_str());
    ::close(fd);
    *status = qn::serial::SERIAL_NOT_A_LINE;
    return 0;
  }
  const uint16_t bps = qn::termrec::LINE_SPEED.get(record);
  const uint8_t bits = qn::termrec::DATA_BITS.get(record);
  const int16_t parity = qn::termrec::PARITY.get(record);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // The size field must be cleared first: CS7 or-ed onto the CS8 that cfmakeraw sets would still
  // read as CS8.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= bits == 7 ? CS7 : CS8;
  if (parity == 1) tio.c_cflag |= PARENB | PARODD;
  if (parity == 2) tio.c_cflag |= PARENB;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed_of(bps));
  ::cfsetospeed(&tio, speed_of(bps));
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    qn::log::writef("QWSERIAL: %s cannot be set up: %s\n", device.c_str(), std::strerror(errno));
    ::close(fd);
    *status = qn::serial::SERIAL_NOT_A_LINE;
    return 0;
  }
  // Stored only once setup has succeeded, so after a failed open the other calls find a closed
  // line.
  line().fd = fd;
  *status = 0;
  return 1;
}

QN_EXPORT int16_t _GETC_COM() {
  flush_out();
  if (!fill_in()) return -1;
  Line& l = line();
  // The buffer is unsigned, so byte 0xFF comes back as 255 and cannot be mistaken for the -1 of an
  // empty line.
  return l.in[l.in_pos++];
}

// Answers 0 once the text is buffered, not when it is sent; 1 means no text or no open line.
QN_EXPORT int16_t _PUTS_COM(const char* text) {
  if (!text || line().fd < 0) return 1;
  for (; *text; ++text) put(static_cast<unsigned char>(*text));
  return 0;
}

QN_EXPORT void _PUTC_COM(int16_t byte) { put(static_cast<unsigned char>(byte)); }

QN_EXPORT int16_t _BUFCNT_COM() {
  flush_out();
  Line& l = line();
  if (l.fd < 0) return -1;
  // A quiet line goes on to count 0; -1 needs a hang-up with nothing left to take.
  if (!fill_in() && l.hung_up) return -1;
  int waiting = 0;
  if (::ioctl(l.fd, FIONREAD, &waiting) != 0) waiting = 0;
  // Adds the driver's own remainder to what the system still holds: 10 read, 3 taken and 5 waiting
  // give 12. The cap keeps a large count from turning negative in 16 bits.
  const int n = (l.in_len - l.in_pos) + waiting;
  return static_cast<int16_t>(n > 32767 ? 32767 : n);
}

// Pending output is sent, but input is discarded, both here and in the system's queue.
QN_EXPORT void _FLUSH_COM() {
  Line& l = line();
  flush_out();
  l.in_pos = l.in_len = 0;
  if (l.fd >= 0) ::tcflush(l.fd, TCIFLUSH);
}

QN_EXPORT void _SEND_BREAK_COM() {
  // Buffered bytes go to the line before the break, keeping the caller's order.
  flush_out();
  if (line().fd >= 0) ::tcsendbreak(line().fd, 0);
}

QN_EXPORT void _RAISE_DTR_COM() {
  int bits = TIOCM_DTR;
  // TIOCMBIS raises just the bits given, leaving the other modem lines as they are; TIOCMBIC below
  // likewise clears only DTR.
  if (line().fd >= 0) ::ioctl(line().fd, TIOCMBIS, &bits);
}

QN_EXPORT void _LOWER_DTR_COM() {
  int bits = TIOCM_DTR;
  if (line().fd >= 0) ::ioctl(line().fd, TIOCMBIC, &bits);
}

QN_EXPORT void _RESET_EVENT_MASK() {}
QN_EXPORT void _FLUSH_INPUT() { _FLUSH_COM(); }
QN_EXPORT void _DISABLE_NOTIF() {}
QN_EXPORT void _CLOSE_COM() {
  flush_out();
  close_line();
}
