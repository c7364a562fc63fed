/*
 * Puts DOS-style file services on top of POSIX calls: error codes, attribute bits, packed date and
 * time words, directory searches and temporary files. The conversion functions keep no state of
 * their own. A search resolves the DOS pattern to a native directory, filters its names by pattern
 * and attribute mask, and stores the result as a sorted snapshot. Callers then walk that snapshot
 * with peek and advance, so files created or deleted after start do not disturb a walk in
 * progress.
 */
#include "qn/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "qn/dosname.h"

namespace qn::dos {

uint16_t error_of(int e) {
  switch (e) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
  }
}

// Zero has no case here and comes out as CRT_EINVAL, unlike in error_of, so call this only with
// the errno of a real failure.
int crt_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return CRT_ENOENT;
    case E2BIG: return CRT_E2BIG;
    case ENOEXEC: return CRT_ENOEXEC;
    case EBADF: return CRT_EBADF;
    case ENOMEM: return CRT_ENOMEM;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return CRT_EACCES;
    case EEXIST: return CRT_EEXIST;
    case EXDEV: return CRT_EXDEV;
    case EMFILE:
    case ENFILE: return CRT_EMFILE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CRT_ENOSPC;
    case EDOM: return CRT_EDOM;
    case ERANGE: return CRT_ERANGE;
    default: return CRT_EINVAL;
  }
}

// Not an exact inverse of error_of, which folds several errno values into one code: ELOOP becomes
// ERROR_PATH_NOT_FOUND and returns as ENOTDIR. Access denied and the general failure both take the
// default.
int errno_of(uint16_t d) {
  switch (d) {
    case NO_ERROR: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_PATH_NOT_FOUND: return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EACCES;
  }
}

uint8_t attributes(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return ATTR_DIRECTORY;
  // The mode bits settle the matter only for the owner. Another user's file counts as writable
  // here, because a stat alone cannot tell; attributes_of asks the system about those.
  bool writable = st.st_uid == ::geteuid() ? (st.st_mode & S_IWUSR) != 0 : true;
  return writable ? 0 : ATTR_READONLY;
}

// Follows links, so a dangling link fails like a missing file. On failure *attr is left untouched;
// attr may be null when only existence matters.
bool attributes_of(const std::string& native, uint8_t* attr) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return false;
  uint8_t a = attributes(st);
  // A file of another user is read-only when this process may not write it.
  if (!S_ISDIR(st.st_mode) && st.st_uid != ::geteuid() && ::access(native.c_str(), W_OK) != 0)
    a |= ATTR_READONLY;
  if (attr) *attr = a;
  return true;
}

// A file that cannot be examined counts as not read-only, so false does not prove that it exists.
bool read_only(const std::string& native) {
  uint8_t a = 0;
  return attributes_of(native, &a) && (a & ATTR_READONLY) != 0;
}

namespace {

// The local time clamped to what the date and time words can hold.
struct tm clamped(time_t t) {
  struct tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) tm.tm_year = 80, tm.tm_mday = 1;
  // The date word has seven bits for years since 1980, hence 1980 to 2107 (tm_year 80 to 207).
  // Without the clamp an earlier year would go negative and a later one would overflow the word.
  if (tm.tm_year < 80) {
    tm = {};
    tm.tm_year = 80;
    tm.tm_mday = 1;
  } else if (tm.tm_year > 207) {
    tm = {};
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    // 58 is the last second the time word can hold, since it counts in steps of two.
    tm.tm_sec = 58;
  }
  return tm;
}

}  // namespace

uint16_t date_word(time_t t) {
  struct tm tm = clamped(t);
  // Year in bits 9 to 15, month from 1 in bits 5 to 8, day in bits 0 to 4. 15 March 2024 gives 44
  // << 9 | 3 << 5 | 15 = 0x586F.
  return static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

uint16_t time_word(time_t t) {
  struct tm tm = clamped(t);
  // A leap second (60) would be stored as 30 and read back as 60, so it is held at 59. 13:45:31
  // packs to 13 << 11 | 45 << 5 | 15 = 0x6DAF, and the odd second is lost.
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
}

time_t from_words(uint16_t date, uint16_t time) {
  struct tm tm{};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  // The words carry no daylight saving flag; -1 makes mktime work it out for that date. Zero would
  // shift summer times by the saving offset.
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

DateTime local(time_t t) {
  struct tm tm{};
  ::localtime_r(&t, &tm);
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.weekday = tm.tm_wday;
  d.yearday = tm.tm_yday;
  d.dst = tm.tm_isdst > 0 ? 1 : 0;
  return d;
}

namespace {

std::string upper_name(const std::string& n) {
  std::string u = n;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

bool entry_of(const std::string& native, const std::string& name, Entry* e) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return false;
  // Sockets, pipes and device nodes have no DOS counterpart and are left out of listings.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  uint8_t a = 0;
  if (!attributes_of(native, &a)) return false;
  e->name = name;
  e->attr = a;
  e->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  e->mtime = st.st_mtime;
  return true;
}

// An entry is listed when its special attributes are all asked for.
bool wanted(uint8_t attr, uint16_t mask) {
  // Read-only is not among the special attributes, so such files are listed under any mask. With
  // mask 0 a plain file passes and a directory does not.
  uint8_t special = attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  return (special & ~mask) == 0;
}

}  // namespace

uint16_t Search::start(std::string_view dos_pattern, uint16_t mask) {
  // Emptied before anything can fail, so after an error peek returns null instead of entries from
  // an earlier search.
  entries_.clear();
  pos_ = 0;
  Resolved r = resolve(dos_pattern, Want::Pattern);
  if (r.error != 0) return r.error;
  dir_ = r.native;
  dos_dir_ = r.dos;
  if (r.pattern.empty()) return ERROR_FILE_NOT_FOUND;
  if (r.device != Device::None) return ERROR_FILE_NOT_FOUND;

  std::vector<Entry> dots;
  if (r.dos.size() > 3 && (mask & ATTR_DIRECTORY)) {
    for (const char* n : {".", ".."}) {
      Entry e;
      std::string native = std::string(r.native) + (n[1] ? "/.." : "/.");
      if (match(r.pattern, n) && entry_of(native, n, &e)) dots.push_back(e);
    }
  }
  std::vector<std::string> names;
  if (!directory_names(r.native, &names)) return ERROR_PATH_NOT_FOUND;
  for (const std::string& n : names) {
    if (!match(r.pattern, n)) continue;
    Entry e;
    std::string native = r.native == "/" ? "/" + n : r.native + "/" + n;
    if (!entry_of(native, n, &e) || !wanted(e.attr, mask)) continue;
    entries_.push_back(std::move(e));
  }
  // Compares without regard to ASCII case. Names differing only in case can coexist in a native
  // directory, so byte order breaks the tie and keeps the order repeatable.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    std::string ua = upper_name(a.name), ub = upper_name(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  // Added after the sort, since names beginning with characters such as # or ! would otherwise
  // come before the dots.
  entries_.insert(entries_.begin(), dots.begin(), dots.end());
  return entries_.empty() ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

// The pointer refers into the snapshot and is valid only until the next start on this object. Null
// marks the end.
const Entry* Search::peek() const { return pos_ < entries_.size() ? &entries_[pos_] : nullptr; }

void Search::advance() {
  if (pos_ < entries_.size()) ++pos_;
}

uint16_t find_all(std::string_view dos_pattern, uint16_t attributes, std::vector<Entry>* out) {
  Search s;
  uint16_t rc = s.start(dos_pattern, attributes);
  out->clear();
  while (const Entry* e = s.peek()) {
    out->push_back(*e);
    s.advance();
  }
  return rc;
}

// Builds up to four prefix characters plus four hex digits, so the base fits in eight. With start
// >= 0 numbering begins there, otherwise at a random value. Returns an empty string on failure.
// The caller owns *fd; with a null fd the new file is closed but stays on disk.
std::string create_temp(const std::string& native_dir, std::string_view prefix, std::string_view ext, int* fd,
                        int start) {
  if (fd) *fd = -1;
  if (native_dir.empty()) return {};
  std::string head(prefix.substr(0, 4));
  uint32_t n = 0;
  if (start >= 0) {
    n = uint32_t(start);
  } else {
    std::random_device rd;
    n = rd();
  }
  // 0x10000 tries visit each four-digit value once, wrapping on the way: from FFFF the next is
  // 0000.
  for (uint32_t tries = 0; tries < 0x10000; ++tries, ++n) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", unsigned(n & 0xFFFF));
    std::string name = head + digits;
    if (!ext.empty()) name += "." + std::string(ext.substr(0, 3));
    const std::string path = native_dir + (native_dir.back() == '/' ? "" : "/") + name;
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // obtain the same name.
    const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
      if (fd)
        *fd = f;
      else
        ::close(f);
      return path;
    }
    // Only a taken name is worth another number; errors such as a missing directory or a full disk
    // end the search at once.
    if (errno != EEXIST && errno != ELOOP) return {};
  }
  return {};
}

}  // namespace qn::dos
