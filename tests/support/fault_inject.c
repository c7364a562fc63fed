/* A library preloaded into a program under test (LD_PRELOAD) that makes
 * chosen file calls fail, the way a full or failing disk makes them fail.
 *
 *   QN_FAULT_CALLS  the calls that may fail, separated by commas: any of
 *                   write, pwrite, ftruncate, fsync, rename, link, close,
 *                   pread, create (an open that may create its file fails,
 *                   as in a directory that cannot be written, even for
 *                   root)
 *                   (fsync covers fdatasync as well; pread, with
 *                   QN_FAULT_AFTER, bounds how many pages a program may
 *                   read from a file)
 *   QN_FAULT_AFTER  how many of those calls succeed before the first
 *                   failure (default 0)
 *   QN_FAULT_ERRNO  the error: ENOSPC, EIO, EDQUOT, EMFILE or a number
 *                   (default ENOSPC)
 *   QN_FAULT_PATH   only calls on a file whose path contains this text
 *                   are counted and failed (for rename and link: either
 *                   name);
 *                   without it, only calls on regular files
 *   QN_FAULT_TIMES  how many calls fail before calls succeed again
 *                   (default 0: every call from the first failure on)
 *   QN_FAULT_LOG    a file that gets one line for each call made to fail
 *                   (the call's name), so a test knows the fault was met
 *   QN_FAULT_STALL  when set, a chosen call does not fail: it waits for a
 *                   signal (the log gets "stalled <call>" first) and then
 *                   goes on as usual, so that a test can end the program
 *                   in the middle of its work
 *
 * close and fsync fail only on descriptors open for writing: a reader's
 * close loses nothing.
 * A failed close still closes the descriptor, as the kernel does.  The
 * library touches nothing when QN_FAULT_CALLS is not set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { W_WRITE = 1, W_PWRITE = 2, W_FTRUNCATE = 4, W_FSYNC = 8, W_RENAME = 16, W_CLOSE = 32, W_PREAD = 64, W_LINK = 128, W_CREATE = 256 };

static int configured = 0;
static int calls = 0;
static long after = 0;
static long times = 0;
static int error_number = ENOSPC;
static const char* path_part = NULL;
static const char* log_path = NULL;
static int stall = 0;
static long seen = 0;
static long failed = 0;

static void configure(void) {
  if (configured) return;
  configured = 1;
  const char* c = getenv("QN_FAULT_CALLS");
  if (c == NULL) return;
  static const struct { const char* name; int bit; } names[] = {
      {"write", W_WRITE}, {"pwrite", W_PWRITE}, {"ftruncate", W_FTRUNCATE},
      {"fsync", W_FSYNC}, {"rename", W_RENAME}, {"close", W_CLOSE}, {"pread", W_PREAD}, {"link", W_LINK}, {"create", W_CREATE}};
  while (*c) {
    size_t n = strcspn(c, ",");
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
      if (strlen(names[i].name) == n && strncmp(c, names[i].name, n) == 0) calls |= names[i].bit;
    c += n;
    if (*c == ',') ++c;
  }
  const char* a = getenv("QN_FAULT_AFTER");
  if (a) after = strtol(a, NULL, 10);
  const char* t = getenv("QN_FAULT_TIMES");
  if (t) times = strtol(t, NULL, 10);
  const char* e = getenv("QN_FAULT_ERRNO");
  if (e && *e) {
    if (strcmp(e, "ENOSPC") == 0) error_number = ENOSPC;
    else if (strcmp(e, "EIO") == 0) error_number = EIO;
    else if (strcmp(e, "EDQUOT") == 0) error_number = EDQUOT;
    else if (strcmp(e, "EMFILE") == 0) error_number = EMFILE;
    else error_number = (int)strtol(e, NULL, 10);
  }
  const char* p = getenv("QN_FAULT_PATH");
  if (p && *p) path_part = p;
  const char* l = getenv("QN_FAULT_LOG");
  if (l && *l) log_path = l;
  stall = getenv("QN_FAULT_STALL") != NULL;
}

static ssize_t (*real_write)(int, const void*, size_t) = NULL;
static int (*real_close)(int) = NULL;

static void note(const char* call) {
  if (log_path == NULL) return;
  if (real_write == NULL) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (real_close == NULL) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  static int (*real_open)(const char*, int, ...) = NULL;
  if (real_open == NULL) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = real_open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "%s\n", call);
  if (real_write(fd, line, (size_t)n) < 0) {
  }
  real_close(fd);
}

static int writable_fd(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

static int fd_matches(int fd) {
  if (path_part == NULL) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = 0;
  return strstr(target, path_part) != NULL;
}

static int name_matches(const char* name) {
  if (name == NULL) return 0;
  if (path_part == NULL) return 1;
  return strstr(name, path_part) != NULL;
}

/* Counts one call that matches; true when this one is to fail. */
static int fail_call(const char* call) {
  ++seen;
  if (seen <= after) return 0;
  if (times > 0 && failed >= times) return 0;
  ++failed;
  if (stall) {
    /* Signals are held from before the note until the wait: a test sends
     * its signal once it reads the note, and a signal handled between the
     * note and the wait would leave the call waiting for ever. */
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    char what[64];
    snprintf(what, sizeof what, "stalled %s", call);
    note(what);
    sigsuspend(&before);
    sigprocmask(SIG_SETMASK, &before, NULL);
    return 0;
  }
  note(call);
  return 1;
}
#define should_fail() fail_call(__func__)

#define REAL(name, ret, args) \
  static ret(*real) args = NULL; \
  if (real == NULL) real = (ret(*) args)dlsym(RTLD_NEXT, name)

ssize_t write(int fd, const void* buf, size_t n) {
  REAL("write", ssize_t, (int, const void*, size_t));
  configure();
  if ((calls & W_WRITE) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  REAL("pwrite", ssize_t, (int, const void*, size_t, off_t));
  configure();
  if ((calls & W_PWRITE) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  REAL("pwrite64", ssize_t, (int, const void*, size_t, off_t));
  configure();
  if ((calls & W_PWRITE) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, buf, n, at);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  REAL("pread", ssize_t, (int, void*, size_t, off_t));
  configure();
  if ((calls & W_PREAD) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
  REAL("pread64", ssize_t, (int, void*, size_t, off_t));
  configure();
  if ((calls & W_PREAD) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, buf, n, at);
}

int ftruncate(int fd, off_t size) {
  REAL("ftruncate", int, (int, off_t));
  configure();
  if ((calls & W_FTRUNCATE) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, size);
}

int ftruncate64(int fd, off_t size) {
  REAL("ftruncate64", int, (int, off_t));
  configure();
  if ((calls & W_FTRUNCATE) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd, size);
}

int fsync(int fd) {
  REAL("fsync", int, (int));
  configure();
  if ((calls & W_FSYNC) && writable_fd(fd) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  REAL("fdatasync", int, (int));
  configure();
  if ((calls & W_FSYNC) && writable_fd(fd) && fd_matches(fd) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fd);
}

int rename(const char* from, const char* to) {
  REAL("rename", int, (const char*, const char*));
  configure();
  if ((calls & W_RENAME) && (name_matches(from) || name_matches(to)) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(from, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
  REAL("renameat2", int, (int, const char*, int, const char*, unsigned));
  configure();
  if ((calls & W_RENAME) && (name_matches(from) || name_matches(to)) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fromdir, from, todir, to, flags);
}

static int open_fails(const char* path, int flags) {
  configure();
  return (calls & W_CREATE) && (flags & O_CREAT) && name_matches(path) && fail_call("create");
}

int open(const char* path, int flags, ...) {
  REAL("open", int, (const char*, int, ...));
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  if (open_fails(path, flags)) {
    errno = error_number;
    return -1;
  }
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  REAL("open64", int, (const char*, int, ...));
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  if (open_fails(path, flags)) {
    errno = error_number;
    return -1;
  }
  return real(path, flags, mode);
}

int link(const char* from, const char* to) {
  REAL("link", int, (const char*, const char*));
  configure();
  if ((calls & W_LINK) && (name_matches(from) || name_matches(to)) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(from, to);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  REAL("linkat", int, (int, const char*, int, const char*, int));
  configure();
  if ((calls & W_LINK) && (name_matches(from) || name_matches(to)) && should_fail()) {
    errno = error_number;
    return -1;
  }
  return real(fromdir, from, todir, to, flags);
}

int close(int fd) {
  REAL("close", int, (int));
  configure();
  if ((calls & W_CLOSE) && writable_fd(fd) && fd_matches(fd) && should_fail()) {
    real(fd);
    errno = error_number;
    return -1;
  }
  return real(fd);
}
