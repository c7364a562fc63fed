/*
 * Reads and writes text files as lists of lines. Reading accepts LF or CR LF and stops at a 0x1A
 * byte; writing ends each line with CR LF. A write goes to a temporary file that is renamed over
 * the target, so the target holds either the old text or the whole new one.
 */
#include "qn/textfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "qn/ending.h"

namespace qn::textfile {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  read_lines(path, &lines);
  return lines;
}

bool read_lines(const std::string& path, std::vector<std::string>* out) {
  std::vector<std::string>& lines = *out;
  lines.clear();
  // Only a regular file is read: a FIFO or a device of that name would
  // hold the reader for good.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A file that does not exist counts as read, with no lines.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  std::string cur;
  // Tells whether a last line without a newline is pending: "a\nb" gives two lines, "a\n" gives
  // one.
  bool any = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == 0x1A) break;
    any = true;
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  if (any) {
    if (!cur.empty() && cur.back() == '\r') cur.pop_back();
    lines.push_back(cur);
  }
  bool ok = !std::ferror(f);
  // fclose may change errno, which the caller is to see as the read left it.
  int e = errno;
  std::fclose(f);
  errno = e;
  return ok;
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  // The work file lies in the target's own directory, since rename cannot cross file systems.
  std::string tmpl = path + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  // Locked while it is written, so that a start of another run knows it
  // is no left-over.
  flock(fd, LOCK_EX | LOCK_NB);
  ending::register_work_file(tmpl);
  struct stat old {};
  // mkstemp creates the file with mode 0600, so the old file's permission bits are carried over; a
  // new file keeps 0600.
  if (stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  std::string data;
  for (const std::string& l : lines) {
    data += l;
    data += "\r\n";
  }
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Written out before it replaces the old file.
  if (ok && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  int e = errno;
  if (close(fd) != 0 && errno != EINTR) ok = false;
  else errno = e;
  if (!ok || rename(tmpl.c_str(), path.c_str()) != 0) {
    // The cleanup calls may overwrite errno, so the cause of the failure is kept across them.
    e = errno;
    unlink(tmpl.c_str());
    ending::forget_work_file(tmpl);
    errno = e;
    return false;
  }
  ending::forget_work_file(tmpl);
  return true;
}

}  // namespace qn::textfile
