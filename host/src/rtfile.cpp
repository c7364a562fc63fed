// The run-time library's handle table.
#include "qn/rtfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qn/console.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/session.h"

namespace qn::host::rt {
namespace {

// Maps small integer handles to files, the console or a null device, with reads and writes in raw
// or text form. open resolves a DOS path and fills the lowest free slot; the other calls look the
// slot up through get and act by its kind. Text calls sit on the raw ones and translate between CR
// LF in the file and LF in memory. Failures come back as -1 with errno set, which a caller can
// pass to set_error for last_error to return.
struct Handle {
  Kind kind = Kind::Closed;
  int fd = -1;
  bool read = false;
  bool write = false;
  bool text = false;
  std::string native;
};

struct Table {
  Handle h[kMaxHandles];
  int limit = kDefaultHandles;
  int error = 0;
  Table() {
    // The standard handles start as null devices that can be read but not written, so their slots
    // are taken before the first open.
    for (int i = 0; i < kStandardHandles; ++i) {
      h[i].kind = Kind::Nul;
      h[i].read = true;
    }
  }
};

// Built on first use: the library's start-up code reaches it before the
// file's static objects may be constructed.
Table& table() {
  static Table t;
  return t;
}

// native_path returns a reference, so it needs an object that outlives the call when the handle is
// closed or out of range.
const std::string kEmpty;

Handle* get(int h) {
  Table& t = table();
  // The check is against the table size and not the current limit, so a handle opened before the
  // limit was lowered still works.
  if (h < 0 || h >= kMaxHandles || t.h[h].kind == Kind::Closed) return nullptr;
  return &t.h[h];
}

int free_slot() {
  Table& t = table();
  for (int i = 0; i < t.limit && i < kMaxHandles; ++i)
    if (t.h[i].kind == Kind::Closed) return i;
  return -1;
}

bool full_write(int fd, const uint8_t* p, size_t n, size_t* done) {
  *done = 0;
  while (*done < n) {
    ssize_t w = ::write(fd, p + *done, n - *done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that takes nothing would repeat forever, so it is reported as a full disk. done
    // holds the bytes already written, on failure too.
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    *done += static_cast<size_t>(w);
  }
  return true;
}

// Keys from the console until the end of a line (CR, given as CR LF).
long console_read(uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    int c = console::read_key();
    if (c < 0) break;
    if (c == '\r' || c == '\n') {
      p[got++] = '\r';
      // With room for one byte only, the line end is given as a CR alone and the LF is not kept
      // for the next read.
      if (got < n) p[got++] = '\n';
      break;
    }
    p[got++] = static_cast<uint8_t>(c);
  }
  return static_cast<long>(got);
}

}  // namespace

int open(const char* dos_path, const OpenSpec& spec, bool* created) {
  if (created) *created = false;
  if (dos_path == nullptr) {
    errno = ENOENT;
    return -1;
  }
  dos::Resolved r = dos::resolve(dos_path, spec.create ? dos::Want::Create : dos::Want::Existing);
  if (r.error != 0) {
    errno = dos::errno_of(r.error);
    return -1;
  }
  // The slot is found before the file is opened, so a full table cannot leave a descriptor behind
  // or create a file.
  int slot = free_slot();
  if (slot < 0) {
    errno = EMFILE;
    return -1;
  }
  Handle h;
  h.read = spec.read;
  h.write = spec.write;
  h.text = spec.text;
  if (r.device == dos::Device::Nul || r.device == dos::Device::Con) {
    h.kind = r.device == dos::Device::Nul ? Kind::Nul : Kind::Con;
    table().h[slot] = h;
    return slot;
  }
  if (r.device != dos::Device::None) {
    // Printers and serial ports are reached through the print job, never
    // as files.
    errno = EACCES;
    return -1;
  }
  if (r.exists && r.is_dir) {
    errno = EACCES;
    return -1;
  }
  if (r.exists && spec.exclusive) {
    errno = EEXIST;
    return -1;
  }
  if (r.exists && (spec.write || spec.truncate) && dos::read_only(r.native)) {
    errno = EACCES;
    return -1;
  }
  int flags = O_CLOEXEC;
  flags |= spec.read && spec.write ? O_RDWR : spec.write ? O_WRONLY : O_RDONLY;
  // O_EXCL makes the open fail if the file has appeared since the path was resolved, so created is
  // true only for a file made here.
  if (spec.create && !r.exists) flags |= O_CREAT | O_EXCL;
  if (spec.truncate && r.exists && spec.write) flags |= O_TRUNC;
  if (spec.append) flags |= O_APPEND;
  mode_t perm = spec.read_only_new ? 0444 : 0666;
  int fd = ::open(r.native.c_str(), flags, perm);
  if (fd < 0) return -1;
  h.kind = Kind::File;
  h.fd = fd;
  h.native = r.native;
  // The slot is filled only after the open succeeded; each earlier return leaves the table as it
  // was.
  table().h[slot] = h;
  if (created) *created = !r.exists;
  return slot;
}

bool open_nul_at(int h, bool read, bool write) {
  if (h < 0 || h >= kMaxHandles) return false;
  // Whatever the handle had open is closed first, or its descriptor would be lost when the entry
  // is overwritten.
  if (valid(h)) close(h);
  Handle& e = table().h[h];
  e = Handle{};
  e.kind = Kind::Nul;
  e.read = read;
  e.write = write;
  return true;
}

bool valid(int h) { return get(h) != nullptr; }

Kind kind(int h) {
  Handle* e = get(h);
  return e ? e->kind : Kind::Closed;
}

bool readable(int h) {
  Handle* e = get(h);
  return e && e->read;
}

bool writable(int h) {
  Handle* e = get(h);
  return e && e->write;
}

bool text(int h) {
  Handle* e = get(h);
  return e && e->text;
}

int native_fd(int h) {
  Handle* e = get(h);
  return e ? e->fd : -1;
}

const std::string& native_path(int h) {
  Handle* e = get(h);
  return e ? e->native : kEmpty;
}

int close(int h) {
  Handle* e = get(h);
  if (e == nullptr) {
    errno = EBADF;
    return -1;
  }
  int rc = 0;
  // An interrupted close counts as done, because Linux has released the descriptor by then and a
  // retry could close another file. The slot is freed even when an error is returned.
  if (e->kind == Kind::File && ::close(e->fd) != 0 && errno != EINTR) rc = -1;
  *e = Handle{};
  return rc;
}

long raw_read(int h, void* buffer, size_t n) {
  Handle* e = get(h);
  if (e == nullptr || !e->read) {
    errno = EBADF;
    return -1;
  }
  if (n == 0) return 0;
  switch (e->kind) {
    // The null device reads as an immediate end of file.
    case Kind::Nul: return 0;
    case Kind::Con: return console_read(static_cast<uint8_t*>(buffer), n);
    default: break;
  }
  for (;;) {
    ssize_t r = ::read(e->fd, buffer, n);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

long raw_write(int h, const void* buffer, size_t n) {
  Handle* e = get(h);
  if (e == nullptr || !e->write) {
    errno = EBADF;
    return -1;
  }
  if (n == 0) return 0;
  switch (e->kind) {
    case Kind::Nul: return static_cast<long>(n);
    case Kind::Con: console_write(static_cast<const char*>(buffer), n); return static_cast<long>(n);
    default: break;
  }
  size_t done = 0;
  // After a partial write the count is returned and not the error; -1 means that nothing was
  // written.
  if (!full_write(e->fd, static_cast<const uint8_t*>(buffer), n, &done) && done == 0) return -1;
  return static_cast<long>(done);
}

long text_read(int h, void* buffer, size_t n) {
  Handle* e = get(h);
  if (e == nullptr || !e->read) {
    errno = EBADF;
    return -1;
  }
  uint8_t* p = static_cast<uint8_t*>(buffer);
  long got = raw_read(h, p, n);
  if (got <= 0) return got;
  bool seekable = e->kind == Kind::File;
  size_t out = 0;
  // The translation is done in place, which works because out cannot pass i.
  for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
    uint8_t c = p[i];
    if (c == 0x1A) {
      // The end of a text file: leave the position on the mark.
      if (seekable) ::lseek(e->fd, -static_cast<off_t>(got - static_cast<long>(i)), SEEK_CUR);
      break;
    }
    if (c == '\r') {
      if (i + 1 < static_cast<size_t>(got)) {
        if (p[i + 1] == '\n') continue;  // the LF that follows is kept
      } else if (seekable) {
        // The CR was the last byte of the buffer, so one more byte tells whether it belongs to a
        // line end. For "a", CR, LF, "b" and a size of 2, the LF replaces the CR, the result is
        // "a" and LF, and the position is at "b". Another byte is put back by the seek.
        uint8_t next = 0;
        ssize_t r = ::read(e->fd, &next, 1);
        if (r == 1) {
          if (next == '\n') {
            p[out++] = '\n';
            break;
          }
          ::lseek(e->fd, -1, SEEK_CUR);
        }
      }
    }
    p[out++] = c;
  }
  return static_cast<long>(out);
}

long text_write(int h, const void* buffer, size_t n) {
  // Devices take the text as it is: the console's writer keeps its lines.
  if (kind(h) != Kind::File) return raw_write(h, buffer, n);
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  uint8_t chunk[1024];
  while (done < n) {
    size_t used = 0, len = 0;
    // One source byte can become two, so the loop stops while fewer than two places are left in
    // the chunk.
    while (done + used < n && len + 2 <= sizeof chunk) {
      uint8_t c = p[done + used++];
      if (c == '\n') chunk[len++] = '\r';
      chunk[len++] = c;
    }
    long w = raw_write(h, chunk, len);
    if (w < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (static_cast<size_t>(w) < len) {
      // Count the caller's bytes that went out whole.
      size_t k = 0, bytes = 0;
      // For "a", LF, "b" the chunk has 4 bytes. If 2 went out, the "a" counts, but the LF needs 3,
      // so the result is 1 and the caller sends the LF again.
      while (k < static_cast<size_t>(w)) {
        k += p[done + bytes] == '\n' ? 2 : 1;
        if (k <= static_cast<size_t>(w)) ++bytes;
      }
      return static_cast<long>(done + bytes);
    }
    done += used;
  }
  return static_cast<long>(done);
}

int64_t seek(int h, int64_t offset, int whence) {
  Handle* e = get(h);
  if (e == nullptr) {
    errno = EBADF;
    return -1;
  }
  // Devices have no position, so a seek on them succeeds with 0.
  if (e->kind != Kind::File) return 0;
  off_t r = ::lseek(e->fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t length(int h) {
  Handle* e = get(h);
  if (e == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (e->kind != Kind::File) return 0;
  struct stat st;
  if (::fstat(e->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int truncate(int h, int64_t size) {
  Handle* e = get(h);
  if (e == nullptr || !e->write) {
    errno = EBADF;
    return -1;
  }
  if (e->kind != Kind::File) return 0;
  return ::ftruncate(e->fd, static_cast<off_t>(size));
}

int limit() { return table().limit; }

int set_limit(int count) {
  // The request is clamped between the default and the table size, and the granted number is
  // returned. Lowering the limit closes nothing; it only keeps free_slot from giving out slots at
  // or above it.
  int granted = count < kDefaultHandles ? kDefaultHandles : count > kMaxHandles ? kMaxHandles : count;
  table().limit = granted;
  return granted;
}

// Takes a native errno and stores the library's number for it, while set_crt_error stores a number
// that is already in that form.
void set_error(int native_errno) { table().error = dos::crt_errno(native_errno); }
void set_crt_error(int crt_number) { table().error = crt_number; }
int last_error() { return table().error; }

void console_write(const char* text, size_t n) {
  if (text == nullptr || n == 0) return;
  if (session::face() == session::Face::None) {
    std::fwrite(text, 1, n, stdout);
    // Without a console face the text goes to buffered stdout and is flushed when it holds a line
    // end, so whole lines show at once.
    if (std::memchr(text, '\n', n)) std::fflush(stdout);
    return;
  }
  console::write(text, n);
}

}  // namespace qn::host::rt
