// Whole pages between memory and a database file on disk.
//
// Files are named by native paths (the callers turn their DOS names into
// native paths first) and handled as native file descriptors.  They are
// opened in binary, shared with other programs (no locks), created when
// missing, and never inherited by programs the system starts.  A file
// whose DOS attribute says read-only (qn/dosfile.h) is never opened for
// writing, even where this process could write it: such an open fails
// with EACCES, as it would under DOS.
#pragma once
#include <cstdint>
#include <string>

namespace qn::dbfile {

enum class Access {
  ReadWrite,  // a new file is created writable
  ReadOnly,   // a new file is created read-only
};

// Opens a database file; the descriptor, or -1 with errno set.
int open_file(const std::string& native, Access access);

// Reads page n (1 to 65535): the number of bytes read (PAGE_BYTES for a
// whole page, fewer at the end of the file, 0 beyond it), or -1 with errno
// set (EINVAL for a page number outside the file format).
long read_page(int fd, int64_t n, uint8_t* page);

// Writes page n whole, going on after a partial write until the page is
// written or the file refuses.  PAGE_BYTES when the page is written;
// otherwise -1 with errno set (ENOSPC when the file system wrote nothing
// more and gave no reason).
long write_page(int fd, int64_t n, const uint8_t* page);

// Flushes the file's data to the disk.  0, or -1 with errno set.
int commit(int fd);

// Closes the descriptor.  0, or -1 with errno set.
int close_file(int fd);

// True when a failed write means that the disk (or the file's size limit)
// is full.
bool disk_full(int error);
// True when a failed write means that the file may not be written.
bool write_refused(int error);

// Tells which open files were changed, by any process, through the file
// system's write path (writes, truncation, space allocation, copies into
// the file) since it was last asked.  Changes made through a shared
// writable mapping of a file are not seen (no part of this system writes
// its files that way).  A watcher made in a process that has since forked
// sees nothing in the child: its queue belongs to the parent, and the
// child must take nothing from it.
class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Starts watching the file open as `fd`: its watch number (two
  // descriptors of one file share a number), or -1 when it cannot be
  // watched (also for a file of a network or user-space file system,
  // which may change elsewhere).  *dev and *ino take the file's identity.
  int watch(int fd, uint64_t* dev, uint64_t* ino);
  // Stops a watch.
  void unwatch(int wd);

  // What changes() reports for a watch.
  enum class Change {
    Changed,   // the file changed
    Gone,      // the file changed and its watch has ended
  };
  // Reports every watch whose file changed since the last call through
  // `changed(context, wd, what)`; wd -1 stands for every watch: Changed
  // when events were lost (the watches stand), Gone when the queue cannot
  // be read or the process has forked (no watch stands any more).  False
  // when nothing can be watched from now on.
  bool changes(void (*changed)(void* context, int wd, Change what), void* context);
  // True in a child forked since the watcher was made (changes() must be
  // asked before anything watched is trusted again).
  bool forked() const;

 private:
  bool usable();
  int fd_ = -1;
  bool failed_ = false;
  uint32_t fork_count_ = 0;
};

}  // namespace qn::dbfile
