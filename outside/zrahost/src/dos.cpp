// ZRAHOST's Dos file services over the platform's DOS name layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/zrahost.h"

namespace {

// Implements file, directory-search, drive, clock and path-list services on POSIX calls, with DOS
// names translated by qn::dos. Two process-wide tables carry the state between calls: one maps
// small handles to file descriptors, the other maps search handles to running searches. Opening a
// file or starting a search adds an entry, the later calls look it up, and closing removes it.
// Results are DOS error words with 0 for success, and errno values pass through error_of. The
// tables have no lock, so calls must not run at the same time.
std::map<uint16_t, int>& files() {
  static std::map<uint16_t, int> f;
  return f;
}

// Owns the running searches: erasing an entry or assigning over it destroys the Search. These
// numbers are separate from file handles, so the same value may stand in both tables.
std::map<uint16_t, std::unique_ptr<qn::dos::Search>>& searches() {
  static std::map<uint16_t, std::unique_ptr<qn::dos::Search>> s;
  return s;
}

// Gives -1 for a handle that is not open, which the callers turn into error 6.
int fd_of(uint16_t handle) {
  const auto it = files().find(handle);
  return it == files().end() ? -1 : it->second;
}

// Fills as many find records as the buffer and the count allow.
uint16_t fill(qn::dos::Search& s, uint8_t* buffer, uint16_t length, uint16_t* count) {
  using namespace qn::zra::find;
  // Without a count pointer one record is wanted.
  const uint16_t want = count ? *count : 1;
  uint16_t n = 0;
  // Only whole records are written. With length 600 and 5 wanted, two fit (558 bytes) and a third
  // would need 837, so the loop stops at 2.
  while (n < want && !s.done() && (n + 1) * RECORD_BYTES <= length) {
    const qn::dos::Entry* e = s.peek();
    uint8_t* r = buffer + n * RECORD_BYTES;
    // Clears leftovers from the caller's buffer and also supplies the NUL after the name.
    std::memset(r, 0, RECORD_BYTES);
    const uint16_t date = qn::dos::date_word(e->mtime), time = qn::dos::time_word(e->mtime);
    for (const auto& at : {CREATE_DATE, ACCESS_DATE, WRITE_DATE}) at.set(r, date);
    for (const auto& at : {CREATE_TIME, ACCESS_TIME, WRITE_TIME}) at.set(r, time);
    // The record's size field has 32 bits, so larger files show 0xFFFFFFFF instead of a wrapped
    // size.
    const uint32_t size = e->size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(e->size);
    SIZE.set(r, size);
    ALLOCATED.set(r, size);
    ATTRIBUTE.set(r, e->attr);
    // 255 characters from offset 23 end at byte 277, leaving byte 278, the record's last, as the
    // NUL.
    const size_t len = std::min<size_t>(e->name.size(), 255);
    NAME_LENGTH.set(r, static_cast<uint8_t>(len));
    std::memcpy(r + NAME, e->name.data(), len);
    // Advancing only after the record is written keeps an entry that did not fit for the next
    // DOSFINDNEXT.
    s.advance();
    ++n;
  }
  if (count) *count = n;
  // 18 means that no record was written by this call; one or more give 0, even if fewer than
  // wanted.
  return n == 0 ? 18 : 0;
}

}  // namespace

QN_EXPORT uint16_t DOSOPEN(const char* name, uint16_t* handle, uint16_t* action, uint32_t, uint16_t,
                           uint16_t open_flag, uint16_t open_mode, uint32_t) {
  if (!name || !handle) return 87;
  const qn::dos::Resolved r = qn::dos::resolve(name, qn::dos::Want::Create);
  if (r.error) return r.error;
  if (r.is_dir) return 5;
  const int access = (open_mode & 7) == 0 ? O_RDONLY : (open_mode & 7) == 1 ? O_WRONLY : O_RDWR;
  int flags = access | O_CLOEXEC;
  uint16_t done;
  // The open flag is read by halves. With 0x12 an existing file is truncated and reported as
  // action 3, while a missing one is created and reported as action 2.
  if (r.exists) {
    const int when = open_flag & 0x0F;
    if (when == 0) return 110;
    if (when == 2) flags |= O_TRUNC;
    done = when == 2 ? 3 : 1;
  } else {
    if ((open_flag & 0xF0) != 0x10) return 110;
    // O_EXCL makes the open fail if the name has appeared since it was resolved, so action 2 is
    // reported only for a file this call created.
    flags |= O_CREAT | O_EXCL;
    done = 2;
  }
  const int fd = ::open(r.native.c_str(), flags, 0644);
  if (fd < 0) return qn::dos::error_of(errno);
  uint16_t h = 1;
  while (files().count(h)) ++h;
  // The lowest free handle from 1 to 255 is used. Past that the new descriptor has no table entry
  // to own it and must be closed here.
  if (h > 255) {
    ::close(fd);
    return 4;
  }
  files()[h] = fd;
  *handle = h;
  if (action) *action = done;
  return 0;
}

QN_EXPORT uint16_t DOSREAD(uint16_t handle, void* buffer, uint16_t count, uint16_t* read) {
  const int fd = fd_of(handle);
  if (fd < 0 || !buffer) return 6;
  ssize_t n;
  // A read interrupted by a signal is started again. At the end of the file n is 0, which is
  // returned as success with *read 0.
  do n = ::read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) return qn::dos::error_of(errno);
  if (read) *read = static_cast<uint16_t>(n);
  return 0;
}

QN_EXPORT uint16_t DOSWRITE(uint16_t handle, const void* buffer, uint16_t count, uint16_t* written) {
  const int fd = fd_of(handle);
  if (fd < 0 || !buffer) return 6;
  size_t done = 0;
  // write may take only part of the data, so the rest is sent from where it stopped. A count of 0
  // skips the loop and succeeds.
  while (done < count) {
    const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The bytes written before the failure are still reported.
      if (written) *written = static_cast<uint16_t>(done);
      return n < 0 ? qn::dos::error_of(errno) : 112;  // 112: the disk is full
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<uint16_t>(done);
  return 0;
}

QN_EXPORT uint16_t DOSCHGFILEPTR(uint16_t handle, int32_t distance, uint16_t method, uint32_t* position) {
  const int fd = fd_of(handle);
  if (fd < 0) return 6;
  if (method > 2) return 1;
  const off_t at = ::lseek(fd, distance, method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END);
  if (at < 0) return 131;  // a negative position
  if (position) *position = static_cast<uint32_t>(at);
  return 0;
}

QN_EXPORT uint16_t DOSCLOSE(uint16_t handle) {
  const int fd = fd_of(handle);
  if (fd < 0) return 6;
  // The entry goes before the close, so the handle is free again even when close reports an error.
  files().erase(handle);
  return ::close(fd) == 0 ? 0 : qn::dos::error_of(errno);
}

QN_EXPORT uint16_t DOSDELETE(const char* name, uint32_t) {
  if (!name) return 87;
  const qn::dos::Resolved r = qn::dos::resolve(name, qn::dos::Want::Existing);
  if (r.error) return r.error;
  // Directories and device names are refused before unlink is reached.
  if (r.is_dir || r.device != qn::dos::Device::None) return 5;
  return ::unlink(r.native.c_str()) == 0 ? 0 : qn::dos::error_of(errno);
}

QN_EXPORT uint16_t DOSFINDFIRST(const char* pattern, uint16_t* handle, uint16_t attribute, uint8_t* buffer,
                                uint16_t length, uint16_t* count, uint32_t) {
  if (!pattern || !handle || !buffer) return 87;
  uint16_t h = *handle;
  // 0xFFFF asks for a new handle, the lowest free one from 2 to 64. Any other value is used as
  // given, and a search already under it is replaced.
  if (h == 0xFFFF) {
    h = 2;
    while (searches().count(h)) ++h;
    if (h > 64) return 113;  // no search handle left
  }
  auto s = std::make_unique<qn::dos::Search>();
  const uint16_t e = s->start(pattern, attribute);
  if (e) {
    if (count) *count = 0;
    // Error 2 from starting the search is reported as 18, the same result as a search that yields
    // no record.
    return e == 2 ? 18 : e;
  }
  const uint16_t result = fill(*s, buffer, length, count);
  // The search is kept even when fill returned 18, so the handle stays valid until DOSFINDCLOSE.
  searches()[h] = std::move(s);
  *handle = h;
  return result;
}

QN_EXPORT uint16_t DOSFINDNEXT(uint16_t handle, uint8_t* buffer, uint16_t length, uint16_t* count) {
  const auto it = searches().find(handle);
  if (it == searches().end() || !buffer) return 6;
  return fill(*it->second, buffer, length, count);
}

QN_EXPORT uint16_t DOSFINDCLOSE(uint16_t handle) { return searches().erase(handle) ? 0 : 6; }

QN_EXPORT uint16_t DOSCHDIR(const char* path, uint32_t) { return path ? qn::dos::change_dir(path) : 87; }

QN_EXPORT uint16_t DOSSELECTDISK(uint16_t drive) { return qn::dos::select_drive(drive) ? 0 : 15; }

QN_EXPORT uint16_t DOSQCURDISK(uint16_t* drive, uint32_t* drive_map) {
  if (drive) *drive = static_cast<uint16_t>(qn::dos::current_drive());
  if (drive_map) *drive_map = qn::dos::drive_map();
  return 0;
}

QN_EXPORT uint16_t DOSGETDATETIME(uint8_t* rec) {
  if (!rec) return 87;
  using namespace qn::zra::datetime;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const qn::dos::DateTime t = qn::dos::local(now.tv_sec);
  HOURS.set(rec, static_cast<uint8_t>(t.hour));
  MINUTES.set(rec, static_cast<uint8_t>(t.minute));
  SECONDS.set(rec, static_cast<uint8_t>(t.second));
  // Nanoseconds to hundredths: 990000000 gives 99. Both parts come from one clock reading, so they
  // belong to the same second.
  HUNDREDTHS.set(rec, static_cast<uint8_t>(now.tv_nsec / 10000000));
  DAY.set(rec, static_cast<uint8_t>(t.day));
  MONTH.set(rec, static_cast<uint8_t>(t.month));
  YEAR.set(rec, static_cast<uint16_t>(t.year));
  TIMEZONE.set(rec, static_cast<int16_t>(t.dst));
  WEEKDAY.set(rec, static_cast<uint8_t>(t.weekday));
  return 0;
}

QN_EXPORT uint16_t DOSSEARCHPATH(uint16_t control, const char* path, const char* name, char* buffer,
                                 uint16_t length) {
  if (!path || !name || !buffer || length == 0) return 87;
  // The caller finds an empty string when the search ends with 2 or 111.
  buffer[0] = 0;
  std::string list = path;
  if (control & 2) {
    const char* v = std::getenv(path);
    // An unset variable counts as an empty list.
    list = v ? v : "";
  }
  for (const std::string& dir : qn::dos::split_list(list)) {
    const std::string candidate = qn::dos::join(dir, name);
    const qn::dos::Resolved r = qn::dos::resolve(candidate, qn::dos::Want::Existing);
    // Entries that do not resolve, and directories of that name, are passed over; the first file
    // in list order wins.
    if (r.error || r.is_dir) continue;
    // The length must cover the NUL too: a 12-character result needs 13 bytes.
    if (r.dos.size() + 1 > length) return 111;  // the buffer is too small
    std::memcpy(buffer, r.dos.c_str(), r.dos.size() + 1);
    return 0;
  }
  return 2;
}
