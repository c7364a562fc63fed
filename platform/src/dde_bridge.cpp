// The DDE bridge: the services of this process offered to other programs
// of the same user, and the services of other programs reached from this
// one, over Unix-domain sockets.
//
// Every program that offers a service has a socket of its own for it in
// the per-user directory, "<service>@<process id>", and the first to
// offer it also links the socket under the service's plain name; one
// stream connection per conversation.  A connect goes to the plain name
// (else to the earliest socket of the service still taken), or to the
// socket of a chosen process; a wildcard connect asks every program.
// Frames are a 5-byte header (32-bit
// payload length, frame kind) and a payload of little-endian numbers,
// texts (16-bit length, at most 255 bytes) and data (32-bit length):
//
//   CONNECT    client -> server  service, topic, context flag, context
//   CONNECTED  server -> client  accepted (1) or refused (0)
//   REQUEST    client -> server  id, type, format, item, data
//   ANSWER     server -> client  id, error, flags, format, has data, data
//   ADVDATA    server -> client  format, item, data
//   WILD       client -> server  service, topic, context flag, context
//   WILDLIST   server -> client  count, then service and topic of each pair
//
// Every socket is non-blocking and every frame is checked before it is
// used: a frame that breaks the rules (unknown kind, wrong place in the
// conversation, lengths that do not add up, too long) ends its
// connection, nothing else.  Peers must run under our user id.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dde_internal.h"
#include "qn/profile.h"
#include "qn/win.h"

namespace qn::dde {
namespace {

using detail::Answer;
using detail::Request;

enum Kind : uint8_t {
  K_CONNECT = 1,
  K_CONNECTED = 2,
  K_REQUEST = 3,
  K_ANSWER = 4,
  K_ADVDATA = 5,
  K_WILD = 6,
  K_WILDLIST = 7,
};

constexpr uint32_t kHeaderBytes = 5;
constexpr uint32_t kMaxPayload = 16u << 20;   // a frame longer than this is refused
constexpr size_t kMaxPending = 64u << 20;     // output a peer leaves unread
constexpr size_t kReadChunk = 65536;
constexpr int kDefaultConnections = 64;        // [DDE] MaxConnections of WQUARN.INI
constexpr size_t kMaxPartial = 64u << 20;      // input of all links not yet a whole frame

enum class Role {
  Serving,  // a program's conversation with one of our servers
  Client,   // our client's conversation with a program's server
};

struct Link {
  uint32_t id = 0;
  int fd = -1;
  Role role = Role::Serving;
  std::string service;  // the name of the socket's service
  std::string in, out;
  bool greeted = false;   // Serving: CONNECT or WILD has come
  bool closing = false;   // close once the output is written
};

struct Listener {
  std::string service;
  std::string path;      // the plain name, empty when another program holds it
  std::string own_path;  // "<service>@<pid>"
  int fd = -1;
  ino_t inode = 0;
  int uses = 0;
};

struct Bridge {
  bool dir_checked = false;
  std::string dir;
  std::map<std::string, Listener> listeners;  // by socket name
  std::map<uint32_t, Link> links;
  uint32_t next_link = 1;
  bool source_added = false;
  bool polling = false;
  bool exit_hook = false;
  int64_t peer_uid_override = -1;
};

Bridge& B() {
  static Bridge b;
  return b;
}

bool poll_bridge();
void wait_on_sockets(win::WaitSet& set);

void ensure_source() {
  Bridge& b = B();
  if (!b.source_added) {
    win::add_source(&poll_bridge, &wait_on_sockets);
    b.source_added = true;
  }
}

// The socket's file name: the service name in lower case, with every byte
// other than letters, digits, '.', '_' and '-' written as %XX.
std::string socket_name(const std::string& service) {
  std::string r;
  for (unsigned char c : service) {
    c = static_cast<unsigned char>(std::tolower(c));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      r += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      r += hex;
    }
  }
  if (r == "." || r == "..") r = "%2E" + r.substr(1);
  return r;
}

// The socket of the service offered by one process ("@" never stands in
// a service's socket name), or by the first (process 0).
std::string process_suffix(int64_t process) { return process > 0 ? "@" + std::to_string(process) : std::string(); }

bool socket_path(const std::string& service, std::string* path, sockaddr_un* addr, int64_t process = 0) {
  std::string dir = bridge_dir();
  if (dir.empty() || service.empty()) return false;
  *path = dir + "/" + socket_name(service) + process_suffix(process);
  if (path->size() >= sizeof addr->sun_path) {
    detail::log("DDE bridge: the socket path of the service \"" + service +
                "\" is too long; the service is not offered to other programs");
    return false;
  }
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->c_str(), path->size() + 1);
  return true;
}

void set_nonblocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// The user id of the program at the other end of a connected socket.
bool peer_uid(int fd, uid_t* uid) {
  if (B().peer_uid_override >= 0) {
    *uid = static_cast<uid_t>(B().peer_uid_override);
    return true;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *uid = cred.uid;
  return true;
}

bool peer_allowed(int fd, const std::string& service, bool we_serve) {
  uid_t uid = 0;
  uid_t me = geteuid();
  if (!peer_uid(fd, &uid)) {
    detail::log("DDE bridge: the user of a peer of the service \"" + service +
                "\" cannot be told; the connection is refused");
    return false;
  }
  if (uid == me) return true;
  char text[300];
  if (we_serve)
    std::snprintf(text, sizeof text,
                  "DDE bridge: refused a connection to the service \"%s\" from user id %u (only user id %u may "
                  "connect)",
                  service.c_str(), unsigned(uid), unsigned(me));
  else
    std::snprintf(text, sizeof text,
                  "DDE bridge: refused the service \"%s\" offered by user id %u (only user id %u is trusted)",
                  service.c_str(), unsigned(uid), unsigned(me));
  detail::log(text);
  return false;
}

// Removes the names of a listener's socket that still are its own.
void unlink_names(const Listener& l) {
  for (const std::string* p : {&l.path, &l.own_path}) {
    struct stat st{};
    if (!p->empty() && lstat(p->c_str(), &st) == 0 && st.st_ino == l.inode) unlink(p->c_str());
  }
}

void remove_socket_files() {
  for (auto& [name, l] : B().listeners) unlink_names(l);
}

// Removes the sockets of a service that programs which have ended left
// behind ("<service>@<pid>" of a process that is no more).
void sweep_dead(const std::string& service) {
  std::string dir = bridge_dir();
  if (dir.empty()) return;
  std::string prefix = socket_name(service) + "@";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> dead;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    std::string pid = n.substr(prefix.size());
    if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    long p = std::strtol(pid.c_str(), nullptr, 10);
    if (p > 0 && ::kill(static_cast<pid_t>(p), 0) != 0 && errno == ESRCH) dead.push_back(dir + "/" + n);
  }
  closedir(d);
  for (const std::string& path : dead) {
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  }
}

// --- frames ---

struct Writer {
  std::string b;
  void u8(uint8_t v) { b += static_cast<char>(v); }
  void u16(uint16_t v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const std::string& s) {
    std::string t = s.size() > 255 ? s.substr(0, 255) : s;
    u16(static_cast<uint16_t>(t.size()));
    b += t;
  }
  void blob(const std::vector<uint8_t>& d) {
    u32(static_cast<uint32_t>(d.size()));
    b.append(reinterpret_cast<const char*>(d.data()), d.size());
  }
  void context(const Context* ctx) {
    u8(ctx ? 1 : 0);
    if (!ctx) return;
    u16(ctx->flags);
    u16(ctx->country);
    u16(static_cast<uint16_t>(ctx->code_page));
    u32(ctx->language);
    u32(ctx->security);
  }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool ok = true;
  bool need(size_t k) {
    if (!ok || n - at < k) ok = false;
    return ok;
  }
  uint8_t u8() { return need(1) ? p[at++] : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = uint16_t(p[at] | p[at + 1] << 8);
    at += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    uint32_t hi = u16();
    return lo | hi << 16;
  }
  std::string text() {
    uint16_t len = u16();
    if (len > 255 || !need(len)) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p + at), len);
    at += len;
    if (s.find('\0') != std::string::npos) ok = false;
    return s;
  }
  std::vector<uint8_t> blob() {
    uint32_t len = u32();
    if (!need(len)) return {};
    std::vector<uint8_t> v(p + at, p + at + len);
    at += len;
    return v;
  }
  std::optional<Context> context() {
    uint8_t has = u8();
    if (has > 1) ok = false;
    if (has != 1) return std::nullopt;
    Context c;
    c.flags = u16();
    c.country = u16();
    c.code_page = static_cast<int16_t>(u16());
    c.language = u32();
    c.security = u32();
    return c;
  }
  bool done() const { return ok && at == n; }
};

Link* link_of(uint32_t id) {
  auto it = B().links.find(id);
  return it == B().links.end() || it->second.fd < 0 ? nullptr : &it->second;
}

void close_link(uint32_t id) {
  auto it = B().links.find(id);
  if (it == B().links.end()) return;
  if (it->second.fd >= 0) close(it->second.fd);
  B().links.erase(it);
  detail::remote_closed(id);
}

// Writes what the socket takes now; false when the link broke.
bool flush(Link& l) {
  while (!l.out.empty()) {
    ssize_t k = send(l.fd, l.out.data(), l.out.size(), MSG_NOSIGNAL);
    if (k > 0) {
      l.out.erase(0, static_cast<size_t>(k));
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

void send_frame(uint32_t id, Kind kind, const std::string& payload) {
  Link* l = link_of(id);
  if (l == nullptr) return;
  Writer h;
  h.u32(static_cast<uint32_t>(payload.size()));
  h.u8(kind);
  l->out += h.b;
  l->out += payload;
  if (l->out.size() > kMaxPending) {
    detail::log("DDE bridge: a peer of the service \"" + l->service +
                "\" does not read its answers; the connection is closed");
    close_link(id);
    return;
  }
  if (!flush(*l)) close_link(id);
}

void malformed(uint32_t id) {
  Link* l = link_of(id);
  if (l) detail::log("DDE bridge: a malformed frame from a peer of the service \"" + l->service +
                     "\"; the connection is closed");
  close_link(id);
}

bool known_request_type(uint16_t t) {
  return t == XTYP_EXECUTE || t == XTYP_POKE || t == XTYP_REQUEST || t == XTYP_ADVSTART || t == XTYP_ADVSTOP;
}

// Handles one frame; false when the link was closed for it.
bool handle_frame(uint32_t id, uint8_t kind, const uint8_t* p, size_t n) {
  Link* l = link_of(id);
  if (l == nullptr) return false;
  Reader r{p, n};
  if (l->role == Role::Serving) {
    if (!l->greeted) {
      if (kind != K_CONNECT && kind != K_WILD) {
        malformed(id);
        return false;
      }
      std::string service = r.text(), topic = r.text();
      std::optional<Context> ctx = r.context();
      if (!r.done() || service.empty() || (kind == K_CONNECT && topic.empty()) ||
          socket_name(service) != socket_name(l->service)) {
        malformed(id);
        return false;
      }
      l->greeted = true;
      if (kind == K_CONNECT)
        detail::remote_connect(id, service, topic, ctx);
      else
        detail::remote_wild(id, service, topic, ctx);
      return true;
    }
    if (kind != K_REQUEST) {
      malformed(id);
      return false;
    }
    Request q;
    q.id = r.u32();
    q.type = r.u16();
    q.format = r.u16();
    q.item = r.text();
    q.data = r.blob();
    if (!r.done() || !known_request_type(q.type)) {
      malformed(id);
      return false;
    }
    detail::remote_request(id, std::move(q));
    return link_of(id) != nullptr;
  }
  // Our client's link.
  switch (kind) {
    case K_CONNECTED: {
      uint8_t ok = r.u8();
      if (!r.done() || ok > 1) break;
      detail::remote_connected(id, ok == 1);
      return true;
    }
    case K_ANSWER: {
      Answer a;
      uint32_t tid = r.u32();
      a.error = r.u16();
      a.flags = r.u32();
      a.format = r.u16();
      uint8_t has = r.u8();
      a.data = r.blob();
      if (!r.done() || has > 1) break;
      a.has_data = has == 1;
      detail::remote_answer(id, tid, std::move(a));
      return true;
    }
    case K_ADVDATA: {
      uint16_t fmt = r.u16();
      std::string item = r.text();
      std::vector<uint8_t> data = r.blob();
      if (!r.done()) break;
      detail::remote_advdata(id, fmt, item, std::move(data));
      return true;
    }
    case K_WILDLIST: {
      uint16_t count = r.u16();
      std::vector<std::pair<std::string, std::string>> pairs;
      for (uint16_t k = 0; k < count && r.ok; ++k) {
        std::string s = r.text(), t = r.text();
        pairs.emplace_back(s, t);
      }
      if (!r.done()) break;
      detail::remote_wild_list(id, std::move(pairs));
      return true;
    }
    default: break;
  }
  malformed(id);
  return false;
}

void read_link(uint32_t id) {
  for (;;) {
    Link* l = link_of(id);
    if (l == nullptr) return;
    char buf[kReadChunk];
    ssize_t k = recv(l->fd, buf, sizeof buf, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (k <= 0) {
      close_link(id);
      return;
    }
    // What all links hold of frames not yet complete is bounded: a link
    // that would take it past the bound is ended.
    size_t partial = 0;
    for (const auto& [other, ol] : B().links) partial += ol.in.size();
    if (partial + static_cast<size_t>(k) > kMaxPartial) {
      malformed(id);
      return;
    }
    l->in.append(buf, static_cast<size_t>(k));
    // Every complete frame in the buffer.
    for (;;) {
      l = link_of(id);
      if (l == nullptr) return;
      if (l->in.size() < kHeaderBytes) break;
      const uint8_t* h = reinterpret_cast<const uint8_t*>(l->in.data());
      uint32_t len = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
      if (len > kMaxPayload) {
        malformed(id);
        return;
      }
      if (l->in.size() < kHeaderBytes + len) break;
      std::string frame = l->in.substr(0, kHeaderBytes + len);
      l->in.erase(0, kHeaderBytes + len);
      if (!handle_frame(id, static_cast<uint8_t>(frame[4]),
                        reinterpret_cast<const uint8_t*>(frame.data()) + kHeaderBytes, len))
        return;
    }
    if (static_cast<size_t>(k) < sizeof buf) return;
  }
}

int connection_limit() {
  int n = profile::get_int("DDE", "MaxConnections", kDefaultConnections, "WQUARN.INI");
  return n > 0 ? n : kDefaultConnections;
}

void accept_on(Listener& lst) {
  static bool said_short = false;
  for (;;) {
    int fd = accept4(lst.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if ((errno == EMFILE || errno == ENFILE) && !said_short) {
        said_short = true;
        detail::log("DDE: too many open files, connections to " + lst.service + " wait");
      }
      return;
    }
    said_short = false;
    if (!peer_allowed(fd, lst.service, true)) {
      close(fd);
      continue;
    }
    Bridge& b = B();
    size_t serving = 0;
    for (const auto& [id, l] : b.links) serving += l.role == Role::Serving ? 1 : 0;
    if (serving >= static_cast<size_t>(connection_limit())) {
      // The user's connections are capped: one more is refused at once.
      close(fd);
      continue;
    }
    uint32_t id = b.next_link++;
    Link l;
    l.id = id;
    l.fd = fd;
    l.role = Role::Serving;
    l.service = lst.service;
    b.links[id] = std::move(l);
  }
}

// Polls every socket without waiting (wait_ms 0) or up to wait_ms, and
// handles what came.  True when anything happened.
bool poll_sockets(int wait_ms) {
  Bridge& b = B();
  if (b.polling) return false;
  if (b.listeners.empty() && b.links.empty()) {
    if (wait_ms > 0) usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return false;
  }
  b.polling = true;
  std::vector<pollfd> fds;
  std::vector<std::pair<bool, std::string>> who;  // listener?, name or link id
  std::vector<uint32_t> ids;
  for (auto& [name, l] : b.listeners) {
    fds.push_back(pollfd{l.fd, POLLIN, 0});
    who.emplace_back(true, name);
    ids.push_back(0);
  }
  for (auto& [id, l] : b.links) {
    short ev = POLLIN;
    if (!l.out.empty()) ev |= POLLOUT;
    fds.push_back(pollfd{l.fd, ev, 0});
    who.emplace_back(false, std::string());
    ids.push_back(id);
  }
  int n = ::poll(fds.data(), fds.size(), wait_ms);
  bool any = false;
  if (n > 0) {
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      any = true;
      if (who[k].first) {
        auto it = b.listeners.find(who[k].second);
        if (it != b.listeners.end()) accept_on(it->second);
        continue;
      }
      uint32_t id = ids[k];
      if (fds[k].revents & POLLOUT) {
        Link* l = link_of(id);
        if (l && !flush(*l)) {
          close_link(id);
          continue;
        }
      }
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) read_link(id);
    }
  }
  // Links that were to close once their answers were written.
  std::vector<uint32_t> done;
  for (auto& [id, l] : b.links)
    if (l.closing && l.out.empty()) done.push_back(id);
  for (uint32_t id : done) close_link(id);
  b.polling = false;
  return any;
}

bool poll_bridge() { return poll_sockets(0); }

// The pump's wait covers every socket the bridge reads or has to write.
void wait_on_sockets(win::WaitSet& set) {
  Bridge& b = B();
  for (auto& [name, l] : b.listeners) set.add(l.fd, POLLIN);
  for (auto& [id, l] : b.links) set.add(l.fd, static_cast<short>(l.out.empty() ? POLLIN : POLLIN | POLLOUT));
}

}  // namespace

namespace detail {

void log(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool bridge_listen(const std::string& service) {
  Bridge& b = B();
  std::string name = socket_name(service);
  auto it = b.listeners.find(name);
  if (it != b.listeners.end()) {
    ++it->second.uses;
    return true;
  }
  std::string path;
  sockaddr_un addr{};
  if (!socket_path(service, &path, &addr)) return false;
  // The socket is made and listening under a name of its own first and
  // only then linked under the service's name, so that a client never
  // finds the service's socket before it takes connections.  ('#' never
  // stands in a service's socket name.)
  const std::string made = bridge_dir() + "/#" + socket_name(service) + "." + std::to_string(getpid());
  sockaddr_un made_addr{};
  if (made.size() >= sizeof made_addr.sun_path) {
    log("DDE bridge: the socket path of the service \"" + service +
        "\" is too long; the service is not offered to other programs");
    return false;
  }
  made_addr.sun_family = AF_UNIX;
  std::memcpy(made_addr.sun_path, made.c_str(), made.size() + 1);
  unlink(made.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&made_addr), sizeof made_addr) != 0 ||
      chmod(made.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    log("DDE bridge: the socket of the service \"" + service + "\" cannot be made: " + std::strerror(errno));
    close(fd);
    unlink(made.c_str());
    return false;
  }
  const std::string own = path + process_suffix(getpid());
  if (own.size() >= sizeof addr.sun_path) {
    log("DDE bridge: the socket path of the service \"" + service +
        "\" is too long; the service is not offered to other programs");
    close(fd);
    unlink(made.c_str());
    return false;
  }
  unlink(own.c_str());  // left by an earlier process of this id
  sweep_dead(service);
  if (link(made.c_str(), own.c_str()) != 0) {
    log("DDE bridge: the socket of the service \"" + service + "\" cannot be made: " + std::strerror(errno));
    close(fd);
    unlink(made.c_str());
    return false;
  }
  // The plain name: ours when no program holds it; a dead socket left
  // there is replaced.  Another program's live one stays: it was first.
  bool plain = link(made.c_str(), path.c_str()) == 0;
  if (!plain && errno == EEXIST) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    struct stat st{};
    plain = !live && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && unlink(path.c_str()) == 0 &&
            link(made.c_str(), path.c_str()) == 0;
  }
  unlink(made.c_str());
  struct stat st{};
  lstat(own.c_str(), &st);
  Listener l;
  l.service = service;
  l.path = plain ? path : std::string();
  l.own_path = own;
  l.fd = fd;
  l.inode = st.st_ino;
  l.uses = 1;
  b.listeners[name] = l;
  if (!b.exit_hook) {
    b.exit_hook = true;
    std::atexit(remove_socket_files);
  }
  ensure_source();
  return true;
}

void bridge_unlisten(const std::string& service) {
  Bridge& b = B();
  auto it = b.listeners.find(socket_name(service));
  if (it == b.listeners.end()) return;
  if (--it->second.uses > 0) return;
  Listener& l = it->second;
  close(l.fd);
  unlink_names(l);
  b.listeners.erase(it);
}

namespace {

// Connects to the socket at a path; the socket, or -1.
int connect_path(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The service a socket name stands for (the %XX escapes undone).
std::string service_of_socket(const std::string& name) {
  std::string r;
  for (size_t k = 0; k < name.size(); ++k) {
    if (name[k] == '%' && k + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[k + 2]))) {
      r += static_cast<char>(std::stoi(name.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      r += name[k];
    }
  }
  return r;
}

bool ours(ino_t inode) {
  for (auto& [name, l] : B().listeners)
    if (l.inode == inode) return true;
  return false;
}

// The sockets of other processes for a service (every service when the
// name is empty), one per process, the earliest made first.
std::vector<std::pair<std::string, std::string>> process_sockets(const std::string& service) {
  std::vector<std::pair<std::string, std::string>> found;  // path, service socket name
  std::string dir = bridge_dir();
  if (dir.empty()) return found;
  std::string prefix = service.empty() ? std::string() : socket_name(service) + "@";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  struct Entry {
    std::string path, name;
    timespec made;
  };
  std::vector<Entry> entries;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    size_t at = n.rfind('@');
    if (at == std::string::npos || at == 0 || n[0] == '#') continue;
    if (!prefix.empty() && n.compare(0, prefix.size(), prefix) != 0) continue;
    std::string pid = n.substr(at + 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st{};
    std::string path = dir + "/" + n;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || ours(st.st_ino)) continue;
    entries.push_back({path, n.substr(0, at), st.st_ctim});
  }
  closedir(d);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.made.tv_sec != b.made.tv_sec) return a.made.tv_sec < b.made.tv_sec;
    if (a.made.tv_nsec != b.made.tv_nsec) return a.made.tv_nsec < b.made.tv_nsec;
    return a.path < b.path;
  });
  for (Entry& e : entries) found.emplace_back(std::move(e.path), std::move(e.name));
  return found;
}

uint32_t open_link(int fd, const std::string& service) {
  if (!peer_allowed(fd, service, false)) {
    close(fd);
    return 0;
  }
  set_nonblocking(fd);
  Bridge& b = B();
  uint32_t id = b.next_link++;
  Link l;
  l.id = id;
  l.fd = fd;
  l.role = Role::Client;
  l.service = service;
  l.greeted = true;
  b.links[id] = std::move(l);
  ensure_source();
  return id;
}

}  // namespace

uint32_t bridge_open(const std::string& service, int64_t process) {
  std::string path;
  sockaddr_un addr{};
  if (!socket_path(service, &path, &addr, process)) return 0;
  int fd = -1;
  struct stat st{};
  if (process > 0 || (lstat(path.c_str(), &st) == 0 && !ours(st.st_ino))) fd = connect_path(path);
  // The first program has gone (or is this one): the earliest of the
  // others that still offers the service.
  if (fd < 0 && process <= 0)
    for (auto& [p, name] : process_sockets(service))
      if ((fd = connect_path(p)) >= 0) break;
  if (fd < 0) return 0;
  return open_link(fd, service);
}

std::vector<uint32_t> bridge_open_all(const std::string& service) {
  std::vector<uint32_t> links;
  for (auto& [path, name] : process_sockets(service)) {
    int fd = connect_path(path);
    if (fd < 0) continue;
    if (uint32_t id = open_link(fd, service.empty() ? service_of_socket(name) : service)) links.push_back(id);
  }
  return links;
}

void bridge_close(uint32_t link) {
  Link* l = link_of(link);
  if (l == nullptr) return;
  if (!l->out.empty() && flush(*l) && !l->out.empty()) {
    l->closing = true;
    return;
  }
  close(l->fd);
  B().links.erase(link);
}

std::string bridge_link_service(uint32_t link) {
  Link* l = link_of(link);
  return l ? l->service : std::string();
}

bool bridge_link_open(uint32_t link) {
  Link* l = link_of(link);
  return l != nullptr && !l->closing;
}

void bridge_send_connect(uint32_t link, const std::string& service, const std::string& topic, const Context* ctx) {
  Writer w;
  w.text(service);
  w.text(topic);
  w.context(ctx);
  send_frame(link, K_CONNECT, w.b);
}

void bridge_send_connected(uint32_t link, bool accepted) {
  Writer w;
  w.u8(accepted ? 1 : 0);
  send_frame(link, K_CONNECTED, w.b);
}

void bridge_send_request(uint32_t link, const Request& r) {
  Writer w;
  w.u32(r.id);
  w.u16(r.type);
  w.u16(r.format);
  w.text(r.item);
  w.blob(r.data);
  send_frame(link, K_REQUEST, w.b);
}

void bridge_send_answer(uint32_t link, uint32_t id, const Answer& a) {
  Writer w;
  w.u32(id);
  w.u16(a.error);
  w.u32(a.flags);
  w.u16(a.format);
  w.u8(a.has_data ? 1 : 0);
  w.blob(a.data);
  send_frame(link, K_ANSWER, w.b);
}

void bridge_send_advdata(uint32_t link, uint16_t format, const std::string& item, const std::vector<uint8_t>& data) {
  Writer w;
  w.u16(format);
  w.text(item);
  w.blob(data);
  send_frame(link, K_ADVDATA, w.b);
}

void bridge_send_wild(uint32_t link, const std::string& service, const std::string& topic, const Context* ctx) {
  Writer w;
  w.text(service);
  w.text(topic);
  w.context(ctx);
  send_frame(link, K_WILD, w.b);
}

void bridge_send_wild_list(uint32_t link, const std::vector<std::pair<std::string, std::string>>& pairs) {
  Writer w;
  w.u16(static_cast<uint16_t>(std::min<size_t>(pairs.size(), 0xFFFF)));
  for (size_t k = 0; k < pairs.size() && k < 0xFFFF; ++k) {
    w.text(pairs[k].first);
    w.text(pairs[k].second);
  }
  send_frame(link, K_WILDLIST, w.b);
}

void bridge_wait(int ms) { poll_sockets(ms); }

}  // namespace detail

std::string bridge_dir() {
  Bridge& b = B();
  if (b.dir_checked) return b.dir;
  b.dir_checked = true;
  std::string dir;
  const char* own = std::getenv("QUARN_DDE_DIR");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (own && *own)
    dir = own;
  else if (runtime && *runtime)
    dir = std::string(runtime) + "/quarn-dde";
  else
    dir = "/tmp/quarn-dde-" + std::to_string(geteuid());
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    detail::log("DDE bridge: the directory " + dir + " cannot be made: " + std::strerror(errno) +
                "; no service is offered to other programs");
    return b.dir;
  }
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    detail::log("DDE bridge: " + dir + " is not a directory; no service is offered to other programs");
    return b.dir;
  }
  if (st.st_uid != geteuid()) {
    detail::log("DDE bridge: the directory " + dir + " belongs to user id " + std::to_string(st.st_uid) +
                "; no service is offered to other programs");
    return b.dir;
  }
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    detail::log("DDE bridge: the directory " + dir + " cannot be made private; no service is offered to other programs");
    return b.dir;
  }
  b.dir = dir;
  return b.dir;
}

void set_peer_uid_for_tests(int64_t uid) { B().peer_uid_override = uid; }

}  // namespace qn::dde
