// The installation's log (qn/log.h).
#include "qn/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "qn/profile.h"

namespace qn::log {

namespace {

constexpr char kFileName[] = "quarn.log";

// Writes all of a buffer; false when the file takes no more.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The size past which the log is cut back: key MaxSize of section [Log]
// of WQUARN.INI, in bytes (1 MB unless set; at least 4 KB).
long size_limit() {
  const int set = profile::get_int("Log", "MaxSize", 1 << 20, "WQUARN.INI");
  return set < 4096 ? 4096L : static_cast<long>(set);
}

// Cuts the log back to its last part (about half the limit, from the
// start of a line): a new file beside it, put in its place whole.
void cut_back(const std::string& file, int fd, long size, long limit) {
  const long keep = limit / 2;
  if (size <= keep) return;
  std::string tail(static_cast<size_t>(keep), '\0');
  ssize_t got = ::pread(fd, tail.data(), tail.size(), size - keep);
  if (got <= 0) return;
  tail.resize(static_cast<size_t>(got));
  const size_t line = tail.find('\n');
  if (line != std::string::npos) tail.erase(0, line + 1);
  const std::string fresh = file + ".new";
  ::unlink(fresh.c_str());
  int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return;
  const bool whole = write_all(out, tail.data(), tail.size());
  if (::close(out) == 0 && whole)
    ::rename(fresh.c_str(), file.c_str());
  else
    ::unlink(fresh.c_str());
}

}  // namespace

std::string path() { return profile::windir() + "/" + kFileName; }

void write(std::string_view text) {
  char head[48];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t n = std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S ", &local);
  n += static_cast<size_t>(std::snprintf(head + n, sizeof head - n, "%ld ", static_cast<long>(::getpid())));

  // Every line of the text gets the head, so a reader can tell whose line
  // it is; one write for the whole text keeps the lines of processes that
  // share the log together.
  std::string lines;
  size_t start = 0;
  do {
    size_t end = text.find('\n', start);
    std::string_view one = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    lines.append(head, n);
    lines.append(one);
    lines.push_back('\n');
    start = end == std::string_view::npos ? text.size() : end + 1;
  } while (start < text.size());
  const std::string file = path();
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const bool written = write_all(fd, lines.data(), lines.size());
  struct stat st;
  if (written && ::fstat(fd, &st) == 0) {
    const long limit = size_limit();
    if (st.st_size > limit) cut_back(file, fd, static_cast<long>(st.st_size), limit);
  }
  ::close(fd);
}

int vwritef(const char* format, va_list args) {
  if (format == nullptr) return 0;
  va_list again;
  va_copy(again, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(n)));
  } else {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    write(text);
  }
  va_end(again);
  return n;
}

int writef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vwritef(format, args);
  va_end(args);
  return n;
}

}  // namespace qn::log
