// Page transfers on native file descriptors.
#include "qn/dbfile/pagefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

int close_file(int fd) { return ::close(fd); }

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool write_refused(int error) {
  return error == EBADF || error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace qn::dbfile
