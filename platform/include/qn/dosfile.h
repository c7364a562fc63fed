// What DOS callers see of native files: result codes and run-time error
// numbers mapped from errno, the attribute byte, date and time words, and
// directory searches over DOS patterns (qn/dosname.h).
//
// Conventions:
// - The attribute byte: 0x10 for a directory, 0x01 (read-only) for a file
//   its owner may not write (for a file of another user: one this process
//   may not write).  No file is hidden, system or archive.  DOS callers
//   treat read-only as binding, so the services built on this refuse to
//   write or delete such a file even where the process could.
// - Date word: day in bits 0-4, month in bits 5-8, years since 1980 from
//   bit 9.  Time word: seconds / 2 in bits 0-4, minutes in bits 5-10,
//   hours from bit 11.  Both in local time; times before 1980 read as
//   1 January 1980 0:00, times after 2107 as 31 December 2107 23:59:58.
// - A search lists the directory's regular files and subdirectories whose
//   names match the pattern, in byte order of their upper-cased names.
//   Directories appear only when the attribute asks for them (0x10), as
//   under DOS; "." and ".." come first in a directory that is not a drive
//   root.  Other kinds of native entries (pipes, sockets, devices) and
//   broken links are never listed.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "qn/api.h"

struct stat;

namespace qn::dos {

// DOS and OS/2 result codes.
enum : uint16_t {
  NO_ERROR = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DRIVE = 15,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_FAULT = 29,
  ERROR_GEN_FAILURE = 31,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_OUT_OF_STRUCTURES = 84,
  ERROR_OPEN_FAILED = 110,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_NO_MORE_SEARCH_HANDLES = 113,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_BAD_PIPE = 230,
};

// The DOS result code of a native errno value.
QN_API uint16_t error_of(int native_errno);

// The C run-time library's error numbers (what _GET_ERRNO reports).
enum : int {
  CRT_EPERM = 1,
  CRT_ENOENT = 2,
  CRT_E2BIG = 7,
  CRT_ENOEXEC = 8,
  CRT_EBADF = 9,
  CRT_ENOMEM = 12,
  CRT_EACCES = 13,
  CRT_EEXIST = 17,
  CRT_EXDEV = 18,
  CRT_EINVAL = 22,
  CRT_EMFILE = 24,
  CRT_ENOSPC = 28,
  CRT_EDOM = 33,
  CRT_ERANGE = 34,
};

// The run-time error number of a native errno value.
QN_API int crt_errno(int native_errno);
// The native errno value that stands for a DOS result code (for layers
// that report errors through errno).
QN_API int errno_of(uint16_t dos_error);

enum : uint8_t {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_VOLUME = 0x08,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// The attribute byte of a native file from its status.
uint8_t attributes(const struct stat& st);
// The attribute byte of a native path; false when it does not exist.
QN_API bool attributes_of(const std::string& native, uint8_t* attr);
// True when the path exists and its attribute byte says read-only.
QN_API bool read_only(const std::string& native);

QN_API uint16_t date_word(time_t t);
QN_API uint16_t time_word(time_t t);
// The time a date word and a time word stand for (local time).
QN_API time_t from_words(uint16_t date, uint16_t time);

// Broken-down local time.
struct DateTime {
  int year = 0;     // full year
  int month = 0;    // 1 to 12
  int day = 0;      // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
  int yearday = 0;  // 0 = 1 January
  int dst = 0;      // the daylight-saving indicator
};
QN_API DateTime local(time_t t);

// One entry a search found.
struct Entry {
  std::string name;  // the native name
  uint8_t attr = 0;
  uint64_t size = 0;  // 0 for a directory
  time_t mtime = 0;
};

// A directory search: the entries that match are collected when it
// starts and handed out one at a time.
class QN_API Search {
 public:
  // Starts a search for a DOS pattern ("C:\DATA\*.MAS") with the DOS
  // attribute mask.  0 when at least one entry matches; 2 when none does;
  // 3 when the directory does not exist; 15 for an unmapped drive.
  uint16_t start(std::string_view dos_pattern, uint16_t attributes);
  // The next entry, nullptr when none is left.
  const Entry* peek() const;
  void advance();
  bool done() const { return pos_ >= entries_.size(); }
  // The native and DOS directory the search runs in.
  const std::string& native_dir() const { return dir_; }
  const std::string& dos_dir() const { return dos_dir_; }

 private:
  std::vector<Entry> entries_;
  size_t pos_ = 0;
  std::string dir_;
  std::string dos_dir_;
};

// Every entry of a DOS pattern at once (for callers that need no state).
QN_API uint16_t find_all(std::string_view dos_pattern, uint16_t attributes,
                         std::vector<Entry>* out);

// A new temporary file in a native directory: the prefix (its first four
// characters) and four hexadecimal digits, with the extension when one is
// given ("kwe1A2F", "HOT01C4.HOT").  It is made with O_CREAT | O_EXCL |
// O_NOFOLLOW and mode 0600, so that nothing already at the name (another
// file, a planted link) is opened or followed: that name is passed and the
// next tried.  The digits start at a random number (or at start, for a
// caller that must know the order).  Returns the native path, empty when
// no name could be made; with fd the open descriptor is handed over,
// else it is closed.
QN_API std::string create_temp(const std::string& native_dir, std::string_view prefix, std::string_view ext,
                               int* fd = nullptr, int start = -1);

}  // namespace qn::dos
