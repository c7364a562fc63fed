// Page transfers on native file descriptors.
#include "qn/dbfile/pagefile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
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

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::usable() {
  if (failed_) return false;
  if (fd_ >= 0 && forks() == fork_count_) return true;
  if (fd_ >= 0) {
    // A forked child: the descriptor is shared with the parent's queue.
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
  if (fd_ < 0) failed_ = true;
  return fd_ >= 0;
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
