// Fuzzes the frames another program sends to a DDE service of this one
// over the bridge's socket.  The harness offers a service whose callback
// accepts every conversation and answers every transaction; each input
// is a run of frames (a well-formed connect first unless the input says
// otherwise, then frames whose kinds, lengths and payloads the input
// gives), sent on a fresh connection, after which the harness pumps until
// the bridge has handled it.  Whatever the frames hold, the program goes
// on and its service stays offered: a new connection's connect is still
// accepted.
//
// Input: a flags byte (1: no connect first; 2: the lengths as given, not
// fitted to the payload), then frames of a kind byte, a length byte and
// the payload.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "private_dir.h"
#include "qn/dde.h"
#include "qn/msgbox.h"

namespace {

// A broken promise ends the run, saying which.
#define check(ok) ((ok) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok), std::abort()))

const char kService[] = "FUZZSRV";
uint32_t inst = 0;

qn::dde::hdata callback(uint16_t type, uint16_t format, qn::dde::hconv, qn::dde::hsz, qn::dde::hsz item,
                        qn::dde::hdata, uint32_t, uint32_t) {
  using namespace qn::dde;
  switch (type) {
    case XTYP_CONNECT: return 1;
    case XTYP_REQUEST: return create_data(inst, "ANSWER", 7, 0, item, format, 0);
    case XTYP_EXECUTE: return FACK;
    default: return 0;
  }
}

std::string u16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string text(const std::string& s) { return u16(uint16_t(s.size())) + s; }
std::string frame(uint8_t kind, const std::string& payload) {
  uint32_t n = uint32_t(payload.size());
  std::string h{char(n), char(n >> 8), char(n >> 16), char(n >> 24), char(kind)};
  return h + payload;
}
std::string connect_frame() { return frame(1, text(kService) + text("SYSTEM") + std::string(1, '\0')); }

int dial() {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = qn::dde::bridge_dir() + "/fuzzsrv";
  if (path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Pumps until the peer's socket has been closed by the bridge or read
// `want` bytes; what the bridge sent.
std::string pump_until_closed(int fd, size_t want) {
  std::string got;
  for (int k = 0; k < 400; ++k) {
    qn::dde::pump(k < 4 ? 0 : 1);
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n > 0) got.append(buf, size_t(n));
    if (want && got.size() >= want) break;
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/ddeframe_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_DDE_DIR", dir, 1);
  setenv("QUARN_WINDIR", dir, 1);
  qn::ui::set_quiet(true);
  if (qn::dde::initialize(&inst, &callback, 0) != 0) std::abort();
  qn::dde::name_service(inst, qn::dde::create_string(inst, kService), qn::dde::DNS_REGISTER);
  int fd = dial();
  check(fd >= 0);
  close(fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::string out = flags & 1 ? std::string() : connect_frame();
  size_t i = 1;
  while (i + 2 <= size) {
    uint8_t kind = data[i] % 9, len = data[i + 1];
    i += 2;
    size_t n = len < size - i ? len : size - i;
    std::string payload(reinterpret_cast<const char*>(data + i), n);
    i += n;
    std::string f = frame(kind, payload);
    if (flags & 2) f[0] = char(len);  // the length as given
    out += f;
  }
  int fd = dial();
  check(fd >= 0);
  (void)!send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  pump_until_closed(fd, 0);
  close(fd);

  // The service is still offered and a connect still accepted.
  fd = dial();
  check(fd >= 0);
  std::string c = connect_frame();
  check(send(fd, c.data(), c.size(), MSG_NOSIGNAL) == ssize_t(c.size()));
  std::string reply = pump_until_closed(fd, 6);
  check(reply.size() >= 6 && reply[4] == 2 && reply[5] == 1);
  close(fd);
  for (int k = 0; k < 4; ++k) qn::dde::pump(0);
  return 0;
}
