// nullmodem: two ptys joined byte for byte, for the terminal session's
// serial tests, with seeded faults on Kermit packets.
//
//   nullmodem LINK_A LINK_B [--log FILE] [--seed N] [--flip N] [--drop N]
//             [--dup-ack N] [--delay MS] [--silent-after N]
//
// LINK_A and LINK_B become symbolic links to the two pty slaves (raw);
// "ready" is printed on standard output once both exist.  Bytes written
// on one slave are read on the other.  A Kermit packet is the bytes from
// a mark (SOH) to the end of line (CR) after it; its type is its fourth
// byte.  Per direction: --flip N changes one byte (chosen by the seed,
// never the mark or the end of line) of every N-th packet; --drop N drops
// every N-th packet; --dup-ack N sends every N-th acknowledgement (type
// Y) twice; --delay MS holds every packet that long; --silent-after N
// passes nothing at all once N packets have crossed in both directions
// together.  Every fault is written to the log as a line, e.g.
// "A>B packet 3 type D flipped byte 5", flushed at once.  Bytes outside
// packets always pass.  Ends on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t g_stop = 0;

struct Faults {
  long flip = 0, drop = 0, dup_ack = 0, delay_ms = 0, silent_after = 0;
  unsigned seed = 1;
};

struct Direction {
  const char* name;
  int from, to;
  std::string packet;  // a packet being collected
  bool in_packet = false;
  long packets = 0, acks = 0;
};

Faults g_faults;
std::FILE* g_log = nullptr;
long g_total = 0;
std::mt19937 g_random;

void note(const char* format, const char* dir, long n, char type, const char* what, long extra) {
  if (!g_log) return;
  std::fprintf(g_log, format, dir, n, type, what, extra);
  std::fflush(g_log);
}

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t k = ::write(fd, s.data() + done, s.size() - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

bool silent() { return g_faults.silent_after > 0 && g_total >= g_faults.silent_after; }

void packet_done(Direction& d) {
  std::string p;
  p.swap(d.packet);
  d.in_packet = false;
  if (silent()) return;
  ++d.packets;
  ++g_total;
  const char type = p.size() > 3 ? p[3] : '?';
  if (g_faults.drop > 0 && d.packets % g_faults.drop == 0) {
    note("%s packet %ld type %c %s%ld\n", d.name, d.packets, type, "dropped", 0);
    return;
  }
  if (g_faults.flip > 0 && d.packets % g_faults.flip == 0 && p.size() > 2) {
    const long at = 1 + static_cast<long>(g_random() % (p.size() - 2));
    p[static_cast<size_t>(at)] = static_cast<char>(p[static_cast<size_t>(at)] ^ 0x01);
    note("%s packet %ld type %c %s%ld\n", d.name, d.packets, type, "flipped byte ", at);
  }
  if (g_faults.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_faults.delay_ms));
  write_all(d.to, p);
  if (type == 'Y' && g_faults.dup_ack > 0 && ++d.acks % g_faults.dup_ack == 0) {
    write_all(d.to, p);
    note("%s packet %ld type %c %s%ld\n", d.name, d.packets, type, "duplicated", 0);
  }
  if (silent()) note("%s packet %ld type %c %s%ld\n", d.name, d.packets, type, "then silent after ", g_total);
}

bool any_fault() {
  return g_faults.flip || g_faults.drop || g_faults.dup_ack || g_faults.delay_ms || g_faults.silent_after;
}

void pass(Direction& d, const unsigned char* b, ssize_t n) {
  if (!any_fault()) {  // no faults: nothing is held back to find packets
    write_all(d.to, std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(n)));
    return;
  }
  std::string plain;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(b[i]);
    if (d.in_packet) {
      d.packet += c;
      if (c == '\r') packet_done(d);
      else if (d.packet.size() > 9100) {  // no end of line: not a packet after all
        if (!silent()) write_all(d.to, d.packet);
        d.packet.clear();
        d.in_packet = false;
      }
    } else if (c == 0x01) {
      if (!plain.empty() && !silent()) write_all(d.to, plain);
      plain.clear();
      d.in_packet = true;
      d.packet = c;
    } else {
      plain += c;
    }
  }
  if (!plain.empty() && !silent()) write_all(d.to, plain);
}

bool make_pty(const char* link, int* master, int* slave) {
  termios raw{};
  ::cfmakeraw(&raw);
  char name[128];
  if (::openpty(master, slave, name, &raw, nullptr) != 0) return false;
  ::unlink(link);
  return ::symlink(name, link) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: nullmodem LINK_A LINK_B [--log FILE] [--seed N] [--flip N] [--drop N] "
                         "[--dup-ack N] [--delay MS] [--silent-after N]\n");
    return 2;
  }
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    const long v = std::atol(argv[i + 1]);
    if (o == "--log") g_log = std::fopen(argv[i + 1], "w");
    else if (o == "--seed") g_faults.seed = static_cast<unsigned>(v);
    else if (o == "--flip") g_faults.flip = v;
    else if (o == "--drop") g_faults.drop = v;
    else if (o == "--dup-ack") g_faults.dup_ack = v;
    else if (o == "--delay") g_faults.delay_ms = v;
    else if (o == "--silent-after") g_faults.silent_after = v;
    else {
      std::fprintf(stderr, "nullmodem: unknown option %s\n", o.c_str());
      return 2;
    }
  }
  g_random.seed(g_faults.seed);
  signal(SIGTERM, [](int) { g_stop = 1; });
  signal(SIGPIPE, SIG_IGN);
  int ma, sa, mb, sb;
  if (!make_pty(argv[1], &ma, &sa) || !make_pty(argv[2], &mb, &sb)) {
    std::perror("nullmodem");
    return 2;
  }
  // The slaves stay open here too, so a side not yet opened reads as
  // quiet rather than hung up.
  std::printf("ready\n");
  std::fflush(stdout);
  Direction ab{"A>B", ma, mb, {}, false, 0, 0}, ba{"B>A", mb, ma, {}, false, 0, 0};
  pollfd fds[2] = {{ma, POLLIN, 0}, {mb, POLLIN, 0}};
  while (!g_stop) {
    if (::poll(fds, 2, 200) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    unsigned char buf[4096];
    for (int k = 0; k < 2; ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) pass(k == 0 ? ab : ba, buf, n);
    }
  }
  ::unlink(argv[1]);
  ::unlink(argv[2]);
  if (g_log) std::fclose(g_log);
  (void)sa;
  (void)sb;
  return 0;
}
