// The run-time library's file handles inside QNHOST, shared by the
// OS/2-style file services, the C library's handle operations and its
// streams; the library's last error number; and where console text goes.
//
// Handles are small numbers, the lowest free one first, up to the handle
// limit (20 until DOSSETMAXFH raises it, at most 255).  Handles 0 to 4 are
// the standard input, output, error, auxiliary and printer handles, open
// for reading on NUL from library start.  A handle is a native file, the
// NUL device (reads find the end, writes vanish) or the console (writes
// show on the console, reads take keys).  Native files are opened
// close-on-exec, so programs QNHOST starts never inherit them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qn::host::rt {

inline constexpr int kStandardHandles = 5;
inline constexpr int kDefaultHandles = 20;
inline constexpr int kMaxHandles = 255;

enum class Kind : uint8_t { Closed, File, Nul, Con };

struct OpenSpec {
  bool read = true;
  bool write = false;
  bool create = false;     // create when missing
  bool truncate = false;   // empty an existing file
  bool exclusive = false;  // fail when it exists
  bool append = false;     // every write goes to the end
  bool text = false;       // text mode for _READ and _WRITE
  bool read_only_new = false;  // a new file is made read-only
};

// Opens a DOS path.  The handle, or -1 with errno set (native numbers).
// *created tells whether the file was made by this open.  A read-only
// file (its attribute byte) is never opened for writing.
int open(const char* dos_path, const OpenSpec& spec, bool* created = nullptr);
// Puts a NUL-device handle at exactly handle h (closing what was there).
bool open_nul_at(int h, bool read, bool write);

bool valid(int h);
Kind kind(int h);
bool readable(int h);
bool writable(int h);
bool text(int h);
int native_fd(int h);
const std::string& native_path(int h);

int close(int h);  // 0, or -1 (EBADF)

// Unbuffered binary transfers: the byte count, or -1 with errno.
long raw_read(int h, void* buffer, size_t n);
long raw_write(int h, const void* buffer, size_t n);
// Text-mode transfers (for handles opened in text mode): CR LF reads as
// LF and a 0x1A ends the file (the position stays on it); LF is written as
// CR LF.  The result counts the caller's bytes.
long text_read(int h, void* buffer, size_t n);
long text_write(int h, const void* buffer, size_t n);

// Position: the new offset, -1 with errno.  Devices stay at 0.
int64_t seek(int h, int64_t offset, int whence);
int64_t length(int h);
int truncate(int h, int64_t size);

int limit();
// Sets the handle limit; returns the limit granted (20 to 255).
int set_limit(int count);

// The run-time library's last error number (C run-time numbering).
void set_error(int native_errno);
void set_crt_error(int crt_number);
int last_error();

// Console text: the console's teletype writer, or the process's standard
// output when no console face was chosen (a program that only loads the
// library).
void console_write(const char* text, size_t n);

}  // namespace qn::host::rt
