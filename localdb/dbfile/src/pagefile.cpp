// Page transfers on native file descriptors.
#include "qn/dbfile/pagefile.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/dbfile/page.h"
#include "qn/dosfile.h"

namespace qn::dbfile {

int open_file(const std::string& native, Access access) {
  bool write = access == Access::ReadWrite;
  if (write && dos::read_only(native)) {
    errno = EACCES;
    return -1;
  }
  int flags = (write ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC;
  mode_t mode = write ? 0666 : 0444;
  int fd;
  do {
    fd = ::open(native.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

long read_page(int fd, int64_t n, uint8_t* page) {
  if (!valid_page(n)) {
    errno = EINVAL;
    return -1;
  }
  long got = 0;
  while (got < long(PAGE_BYTES)) {
    ssize_t r = ::pread(fd, page + got, PAGE_BYTES - got, page_offset(n) + got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? got : -1;
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

long write_page(int fd, int64_t n, const uint8_t* page) {
  if (!valid_page(n)) {
    errno = EINVAL;
    return -1;
  }
  long put = 0;
  while (put < long(PAGE_BYTES)) {
    ssize_t w = ::pwrite(fd, page + put, PAGE_BYTES - put, page_offset(n) + put);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      errno = ENOSPC;
      return -1;
    }
    put += w;
  }
  return put;
}

int commit(int fd) { return ::fsync(fd); }

int sync_data(int fd) {
  int rc;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int close_file(int fd) { return ::close(fd); }

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool write_refused(int error) {
  return error == EBADF || error == EACCES || error == EPERM || error == EROFS;
}

// ---------------------------------------------------------------------------
// Claims and run markers.

namespace {

// The marker's line: "PID " 10 digits " CHECKPOINT " 10 digits CR LF.
constexpr size_t kMarkerBytes = 4 + 10 + 12 + 10 + 2;

void write_marker(int fd, long pid, long count) {
  constexpr long kMost = 9999999999L;  // ten digits
  char line[64];
  std::snprintf(line, sizeof line, "PID %10ld CHECKPOINT %10ld\r\n", std::clamp(pid, 0L, kMost),
                std::clamp(count, 0L, kMost));
  size_t put = 0;
  while (put < kMarkerBytes) {
    const ssize_t w = ::pwrite(fd, line + put, kMarkerBytes - put, off_t(put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the marker tells less; the run goes on
    put += size_t(w);
  }
}

}  // namespace

ClaimOutcome take_claim(const std::string& native, Claim* c) {
  *c = Claim{};
  if (dos::read_only(native)) return ClaimOutcome::ReadOnly;
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return ClaimOutcome::Absent;
    if (errno == EACCES || errno == EROFS || errno == EPERM) return ClaimOutcome::ReadOnly;
    return ClaimOutcome::Failed;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(fd);
    errno = error != 0 ? error : EINVAL;
    return ClaimOutcome::Failed;
  }
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however far it grows
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && (errno == EAGAIN || errno == EACCES)) {
    ::close(fd);
    return ClaimOutcome::InUse;
  }
  // A file system that keeps no locks (ENOLCK, EINVAL, EOPNOTSUPP) lets
  // the claim stand without one: nothing can be enforced there.
  c->fd = fd;
  c->locked = rc == 0;
  c->dev = uint64_t(st.st_dev);
  c->ino = uint64_t(st.st_ino);
  return ClaimOutcome::Taken;
}

void release_claim(Claim* c) {
  unmark_run(c);
  if (c->fd >= 0) ::close(c->fd);  // the lock goes with its descriptor
  *c = Claim{};
}

std::string marker_path(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  const size_t dot = native.find_last_of('.');
  const bool has_suffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_suffix ? native.substr(0, dot) : native;
  const std::string suffix = has_suffix ? native.substr(dot + 1) : std::string();
  if (strcasecmp(suffix.c_str(), "QRL") == 0) return {};
  // The suffix in the case of the file's own: lower case only when the
  // file's suffix is written so.
  bool lower = !suffix.empty();
  for (char ch : suffix) lower = lower && !(ch >= 'A' && ch <= 'Z');
  return stem + (lower ? ".qrl" : ".QRL");
}

void mark_run(Claim* c, const std::string& native, EarlierRun* earlier, bool keep_earlier) {
  *earlier = EarlierRun{};
  if (c->fd < 0 || c->marker_fd >= 0) return;
  const std::string path = marker_path(native);
  if (path.empty()) return;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  char text[kMarkerBytes + 1] = {};
  const ssize_t got = ::pread(fd, text, kMarkerBytes, 0);
  if (got > 0) {
    earlier->unfinished = true;
    long pid = 0, count = 0;
    if (std::sscanf(text, "PID %ld CHECKPOINT %ld", &pid, &count) == 2) {
      earlier->pid = pid;
      earlier->count = count;
    }
    if (keep_earlier) {
      ::close(fd);
      return;
    }
  }
  write_marker(fd, long(::getpid()), 0);
  if (::ftruncate(fd, off_t(kMarkerBytes)) != 0) {
    // A longer text of another kind stays after the line: still a marker.
  }
  // The marker must outlive a stop of the machine as the pages do.
  sync_data(fd);
  c->marker = path;
  c->marker_fd = fd;
}

void note_checkpoint(Claim* c, long count) {
  if (c->marker_fd >= 0) write_marker(c->marker_fd, long(::getpid()), count);
}

void unmark_run(Claim* c) {
  if (c->marker_fd < 0) return;
  ::unlink(c->marker.c_str());
  ::close(c->marker_fd);
  c->marker_fd = -1;
  c->marker.clear();
}

// ---------------------------------------------------------------------------
// Watching files for changes.

namespace {

// Counts the forks of this process in the child, so that a watcher made
// before a fork knows, in the child, that its queue is not its own.
std::atomic<uint32_t> g_forks{0};
void count_fork() { g_forks.fetch_add(1, std::memory_order_relaxed); }
uint32_t forks() {
  static const bool registered = pthread_atfork(nullptr, nullptr, count_fork) == 0;
  return registered ? g_forks.load(std::memory_order_relaxed) : ~0u;
}

constexpr uint32_t kWatched = IN_MODIFY | IN_ATTRIB;

// Whether every change to a file of this file system passes through this
// machine's kernel, where the watch sees it: the local disk and memory
// file systems.  A network or user-space file system can be changed
// elsewhere, unseen.
bool local_file_system(int fd) {
  struct statfs fs{};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // f2fs
      return true;
    default:
      return false;
  }
}

}  // namespace

// The completion ring of a standing multishot poll of the watch's queue.
// Every wake-up of the queue (an event queued) posts a completion, which
// the kernel writes into the ring before the thread that armed the poll
// returns to user space; a ring whose tail is its head has seen none.
struct FileWatch::Ring {
  int fd = -1;
  void* rings = MAP_FAILED;
  size_t ring_bytes = 0;
  void* sqes = MAP_FAILED;
  size_t sqe_bytes = 0;
  unsigned *sq_tail = nullptr, *sq_mask = nullptr, *sq_array = nullptr, *sq_flags = nullptr;
  unsigned *cq_head = nullptr, *cq_tail = nullptr, *cq_mask = nullptr;
  io_uring_cqe* cqes = nullptr;
  pthread_t owner{};

  ~Ring() {
    if (sqes != MAP_FAILED) ::munmap(sqes, sqe_bytes);
    if (rings != MAP_FAILED) ::munmap(rings, ring_bytes);
    if (fd >= 0) ::close(fd);
  }

  bool set_up() {
    io_uring_params p{};
    p.flags = IORING_SETUP_CQSIZE;
    p.cq_entries = 64;
    fd = int(::syscall(__NR_io_uring_setup, 2, &p));
    if (fd < 0) return false;
    // One mapping for both rings (every kernel with multishot polls).
    if (!(p.features & IORING_FEAT_SINGLE_MMAP) || !(p.features & IORING_FEAT_NODROP)) return false;
    ring_bytes = std::max<size_t>(p.sq_off.array + p.sq_entries * sizeof(unsigned),
                                  p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe));
    rings = ::mmap(nullptr, ring_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    if (rings == MAP_FAILED) return false;
    sqe_bytes = p.sq_entries * sizeof(io_uring_sqe);
    sqes = ::mmap(nullptr, sqe_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) return false;
    auto* base = static_cast<char*>(rings);
    sq_tail = reinterpret_cast<unsigned*>(base + p.sq_off.tail);
    sq_mask = reinterpret_cast<unsigned*>(base + p.sq_off.ring_mask);
    sq_array = reinterpret_cast<unsigned*>(base + p.sq_off.array);
    sq_flags = reinterpret_cast<unsigned*>(base + p.sq_off.flags);
    cq_head = reinterpret_cast<unsigned*>(base + p.cq_off.head);
    cq_tail = reinterpret_cast<unsigned*>(base + p.cq_off.tail);
    cq_mask = reinterpret_cast<unsigned*>(base + p.cq_off.ring_mask);
    cqes = reinterpret_cast<io_uring_cqe*>(base + p.cq_off.cqes);
    owner = pthread_self();
    return true;
  }

  // Arms the poll of `queue` (a completion comes at once when it holds
  // events already).
  bool arm(int queue) {
    const unsigned tail = *sq_tail;
    const unsigned index = tail & *sq_mask;
    io_uring_sqe& e = static_cast<io_uring_sqe*>(sqes)[index];
    std::memset(&e, 0, sizeof e);
    e.opcode = IORING_OP_POLL_ADD;
    e.fd = queue;
    e.poll32_events = POLLIN;
    e.len = IORING_POLL_ADD_MULTI;
    sq_array[index] = index;
    __atomic_store_n(sq_tail, tail + 1, __ATOMIC_RELEASE);
    long rc;
    do {
      rc = ::syscall(__NR_io_uring_enter, fd, 1, 0, 0, nullptr, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == 1;
  }

  // Whether nothing was queued since the last take().
  bool quiet() const {
    return pthread_equal(pthread_self(), owner) && __atomic_load_n(cq_tail, __ATOMIC_ACQUIRE) == *cq_head;
  }

  // Takes every completion; false when the poll has ended and must be
  // armed again.
  bool take() {
    bool standing = true;
    for (int round = 0; round < 2; ++round) {
      const unsigned tail = __atomic_load_n(cq_tail, __ATOMIC_ACQUIRE);
      for (unsigned head = *cq_head; head != tail; ++head) {
        const io_uring_cqe& c = cqes[head & *cq_mask];
        if (!(c.flags & IORING_CQE_F_MORE)) standing = false;
      }
      __atomic_store_n(cq_head, tail, __ATOMIC_RELEASE);
      // Completions the ring had no room for wait in the kernel: they
      // come in (and are taken) at a call that asks for them.
      if (!(__atomic_load_n(sq_flags, __ATOMIC_ACQUIRE) & IORING_SQ_CQ_OVERFLOW)) break;
      ::syscall(__NR_io_uring_enter, fd, 0, 0, IORING_ENTER_GETEVENTS, nullptr, 0);
    }
    return standing;
  }
};

void FileWatch::drop_ring() {
  delete ring_;
  ring_ = nullptr;
}

FileWatch::~FileWatch() {
  drop_ring();
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::usable() {
  if (failed_) return false;
  if (fd_ >= 0 && forks() == fork_count_) return true;
  if (fd_ >= 0) {
    // A forked child: the descriptor is shared with the parent's queue,
    // and the ring with the parent's poll.
    drop_ring();
    ::close(fd_);
    fd_ = -1;
    failed_ = true;
    return false;
  }
  fork_count_ = forks();
  if (fork_count_ == ~0u) {
    failed_ = true;
    return false;
  }
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    failed_ = true;
    return false;
  }
  ring_ = new Ring;
  if (!ring_->set_up() || !ring_->arm(fd_)) drop_ring();  // the queue is asked itself
  return true;
}

int FileWatch::watch(int fd, uint64_t* dev, uint64_t* ino) {
  if (fd < 0 || !local_file_system(fd) || !usable()) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // The descriptor's own file, whatever its path names by now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int wd = ::inotify_add_watch(fd_, self.c_str(), kWatched);
  if (wd < 0) return -1;
  struct stat again{};
  if (::stat(self.c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
    ::inotify_rm_watch(fd_, wd);
    return -1;
  }
  *dev = uint64_t(st.st_dev);
  *ino = uint64_t(st.st_ino);
  return wd;
}

bool FileWatch::forked() const { return fd_ >= 0 && forks() != fork_count_; }

void FileWatch::unwatch(int wd) {
  if (wd >= 0 && fd_ >= 0 && forks() == fork_count_) ::inotify_rm_watch(fd_, wd);
}

bool FileWatch::changes(void (*changed)(void* context, int wd, Change what), void* context) {
  if (fd_ < 0) return !failed_;
  if (forks() != fork_count_) {
    usable();  // closes the child's copy of the parent's queue
    changed(context, -1, Change::Gone);
    return false;
  }
  // Nothing queued since the last look: nothing changed.  Otherwise the
  // completions are taken before the queue is read, so that an event
  // queued meanwhile posts one more, for the next look.
  bool rearm = false;
  if (ring_ != nullptr) {
    if (ring_->quiet()) return true;
    rearm = pthread_equal(pthread_self(), ring_->owner) && !ring_->take();
  }
  struct Rearm {
    FileWatch* w;
    bool on;
    ~Rearm() {
      if (on && w->ring_ != nullptr && (w->fd_ < 0 || !w->ring_->arm(w->fd_))) w->drop_ring();
    }
  } again{this, rearm};
  // Asking how much the queue holds is a cheaper call than a read that
  // finds it empty, which is what most looks find.
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0) return true;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      // The queue cannot be read: nothing watched can be trusted again.
      drop_ring();
      ::close(fd_);
      fd_ = -1;
      failed_ = true;
      changed(context, -1, Change::Gone);
      return false;
    }
    for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
      struct inotify_event e;
      std::memcpy(&e, buf + at, sizeof e);
      at += ssize_t(sizeof e) + ssize_t(e.len);
      if (e.mask & IN_Q_OVERFLOW) {
        // Events were lost: every watched file may have changed.
        changed(context, -1, Change::Changed);
        continue;
      }
      changed(context, e.wd, (e.mask & IN_IGNORED) ? Change::Gone : Change::Changed);
    }
    // Room was left for a further event: the read took the whole queue.
    if (size_t(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf) return true;
  }
}

}  // namespace qn::dbfile
