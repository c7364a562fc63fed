// Whole pages between memory and a database file on disk.
//
// Files are named by native paths (the callers turn their DOS names into
// native paths first) and handled as native file descriptors.  They are
// opened in binary, shared with other programs, created when missing, and
// never inherited by programs the system starts.  A process that changes
// a file holds its claim (below) for as long as it changes it; readers
// take none.  A file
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
// Flushes the file's data (and the size that reaches it) to the disk,
// not its times: fdatasync.  0, or -1 with errno set.
int sync_data(int fd);

// Closes the descriptor.  0, or -1 with errno set.
int close_file(int fd);

// True when a failed write means that the disk (or the file's size limit)
// is full.
bool disk_full(int error);
// True when a failed write means that the file may not be written.
bool write_refused(int error);

// ---------------------------------------------------------------------------
// Claims: one writer at a time.
//
// A process that opens a database file for change claims it: an exclusive
// lock on the whole file, taken on a descriptor of the claim's own (an
// open file description lock, F_OFD_SETLK), so that the descriptors the
// pages move through, which are closed and opened again at will, never
// drop it, and so that it is released when the claim is released or the
// process ends, however it ends.  A second claim of the file, by another
// process or by another claim of the same process, is refused at once:
// the caller shares one claim among all its users of a file (by the
// file's identity, dev and ino).  Readers take no lock, so a writer is
// never held up by them.
//
// A change run's claim also keeps a marker beside the file: NAME.QRL (the
// file's name with the suffix QRL, in the case of the file's suffix),
// made when the run claims the file and removed when it ends in order.
// One text line of fixed width, written in place at every checkpoint:
//
//   PID nnnnnnnnnn CHECKPOINT nnnnnnnnnn CR LF
//
// the process id of the run and the count its caller gave at the last
// checkpoint (0 before the first).  A marker found at the next claim of a
// change run (whose writer cannot be alive: the claim is held) tells that
// the last change run did not end in order.
struct Claim {
  int fd = -1;  // the lock's descriptor; -1: no claim
  bool locked = false;  // false where the file system keeps no locks
  uint64_t dev = 0, ino = 0;
  std::string marker;  // the marker's path while the claim keeps one
  int marker_fd = -1;
};

enum class ClaimOutcome {
  Taken,     // the claim is held
  InUse,     // another claim holds the file: nothing was changed
  ReadOnly,  // the file may only be read: no claim is needed
  Absent,    // no such file (nothing is made)
  Failed,    // the file cannot be opened (errno set)
};

// Claims the file at `native` (the claim must hold none).
ClaimOutcome take_claim(const std::string& native, Claim* c);
// Releases a claim: its marker is removed first, then the lock goes.
void release_claim(Claim* c);

// What a marker left by an earlier run says.
struct EarlierRun {
  bool unfinished = false;  // a marker was there
  long pid = 0;
  long count = 0;           // the count of its last checkpoint
};
// The marker's path of a database file ("" when the file's own suffix is
// QRL: no marker is kept beside such a file).
std::string marker_path(const std::string& native);
// Makes the claim a change run's: reads the marker an earlier run left
// into *earlier and writes this run's (checkpoint count 0).  A marker
// that cannot be made leaves the run without one.  With keep_earlier, a
// marker an earlier run left stays as it is for a later open to tell (the
// run keeps none of its own).
void mark_run(Claim* c, const std::string& native, EarlierRun* earlier, bool keep_earlier = false);
// Writes the count of a checkpoint into the run's marker.
void note_checkpoint(Claim* c, long count);
// Removes the run's marker (the claim stays).
void unmark_run(Claim* c);

// ---------------------------------------------------------------------------
// Tells which open files were changed, by any process, through the file
// system's write path (writes, truncation, space allocation, copies into
// the file) since it was last asked.  Changes made through a shared
// writable mapping of a file are not seen (no part of this system writes
// its files that way).  A watcher made in a process that has since forked
// sees nothing in the child: its queue belongs to the parent, and the
// child must take nothing from it.
//
// Asking costs no system call while nothing was queued: a completion ring
// shared with the kernel (io_uring) holds a standing poll of the queue,
// and the kernel posts its completion as soon as an event is queued,
// before the thread that made the ring next runs (a wait it sleeps in is
// woken for that and goes on as before; one that the system lets end
// early on a signal, such as epoll_wait, may end so), so a change made
// before anything that thread has since been told is always found.
// Where no ring can be
// had, and from another thread than the one that made it, the queue
// itself is asked.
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
  struct Ring;
  void drop_ring();
  int fd_ = -1;
  bool failed_ = false;
  uint32_t fork_count_ = 0;
  Ring* ring_ = nullptr;  // the standing poll of the queue, when there is one
};

}  // namespace qn::dbfile
