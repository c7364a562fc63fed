// The C-library layer QNHOST exports to the engine libraries under the
// usual names with a leading underscore, and the records it fills.
//
// Conventions:
// - Streams are QNHOST's own: a stream is the far pointer (qn::farptr) of
//   its record in QNHOST's data, so it may be kept in laid-out areas.  A
//   stream argument that is not one of them (another module's, or null)
//   gets the operation's error result and nothing is done.  The five
//   standard streams (_STDIN_FOR_DLL ...) are open for reading on "NUL"
//   from library start.
// - The console stream is the one whose handle is the standard output's
//   (1): what is written to it shows on the console.  _FOPEN("CON") gives
//   that stream, reopened on NUL.  The standard input reads keys.
// - Files are opened in text mode unless the mode says "b" (or O_BINARY):
//   text mode writes LF as CR LF and reads CR LF as LF, and a 0x1A ends a
//   text file when it is read.
// - Paths are DOS paths through the name layer (qn/dosname.h).
// - Sizes as the engine's C has them: an "int" stored through a pointer is
//   16 bits (int16_t), a "long" 32 bits (int32_t); values passed and
//   returned are plain ints.  In formats "%d" reads an int and "%ld" a
//   32-bit value; in _SSCANF "%d", "%i", "%u", "%o", "%x" and "%n" store
//   16 bits, their "l" and upper-case forms (D, O, U, X) 32 bits; "%e",
//   "%f", "%g" store a float, "%E", "%G" and the "l" forms a double; "%p"
//   reads SSSS:OOOO into a 32-bit far pointer.
// - The records below (status, DOS find, time) are laid out byte by byte
//   at the positions named here.
// - _EXIT and DOSEXIT are in qn/engine_control.h.  The process
//   environment's _GETENV is in qn/clib_getenv.h, apart from the rest:
//   the engine libraries have a _GETENV of their own (qn/environment.h)
//   and include this header beside it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::crt {

// Open flags of _OPEN and _SOPEN, and the permissions of a new file.
enum : int {
  OPEN_RDONLY = 0x0000,
  OPEN_WRONLY = 0x0001,
  OPEN_RDWR = 0x0002,
  OPEN_APPEND = 0x0008,
  OPEN_CREAT = 0x0100,
  OPEN_TRUNC = 0x0200,
  OPEN_EXCL = 0x0400,
  OPEN_TEXT = 0x4000,
  OPEN_BINARY = 0x8000,
  PERM_WRITE = 0x0080,
  PERM_READ = 0x0100,
};

// Modes of _ACCESS.
enum : int { ACCESS_EXISTS = 0, ACCESS_WRITE = 2, ACCESS_READ = 4 };

// Buffering of _SETVBUF.
enum : int { IOFBF = 0x0000, IOLBF = 0x0040, IONBF = 0x0004 };

// Sizes of the parts of a path (with their NUL) for __SPLITPATH,
// __MAKEPATH, __FULLPATH and __SEARCHENV.
inline constexpr size_t MAX_PATH = 260;
inline constexpr size_t MAX_DRIVE = 3;
inline constexpr size_t MAX_DIR = 260;
inline constexpr size_t MAX_FNAME = 256;
inline constexpr size_t MAX_EXT = 256;

// Status record (30 bytes) of _STAT.
inline constexpr At<int16_t> STAT_DEV{0};  // drive number, 0 = A
inline constexpr At<uint16_t> STAT_INO{2};
inline constexpr At<uint16_t> STAT_MODE{4};
inline constexpr At<int16_t> STAT_NLINK{6};
inline constexpr At<int16_t> STAT_UID{8};
inline constexpr At<int16_t> STAT_GID{10};
inline constexpr At<int16_t> STAT_RDEV{12};
inline constexpr At<int32_t> STAT_SIZE{14};
inline constexpr At<int32_t> STAT_ATIME{18};
inline constexpr At<int32_t> STAT_MTIME{22};
inline constexpr At<int32_t> STAT_CTIME{26};
inline constexpr uint32_t STAT_BYTES = 30;
// STAT_MODE bits (with PERM_READ and PERM_WRITE).
enum : uint16_t {
  MODE_TYPE = 0xF000,
  MODE_DIR = 0x4000,
  MODE_CHR = 0x2000,
  MODE_REG = 0x8000,
  MODE_EXEC = 0x0040,
};

// DOS find record (43 bytes) of __DOS_FINDFIRST and __DOS_FINDNEXT.  The
// first 21 bytes hold the search's state; names longer than 12
// characters cannot be reported in it and are passed over.
inline constexpr At<uint16_t> FIND_T_SEARCH{0};
inline constexpr At<uint16_t> FIND_T_MARK{2};
inline constexpr At<uint32_t> FIND_T_SERIAL{4};
inline constexpr At<uint8_t> FIND_T_ATTRIB{21};
inline constexpr At<uint16_t> FIND_T_TIME{22};
inline constexpr At<uint16_t> FIND_T_DATE{24};
inline constexpr At<int32_t> FIND_T_SIZE{26};
inline constexpr uint32_t FIND_T_NAME = 30;  // 13 bytes, NUL-terminated
inline constexpr uint32_t FIND_T_BYTES = 43;

// Broken-down time (18 bytes) of _LOCALTIME and _ASCTIME.
inline constexpr At<int16_t> TM_SEC{0};
inline constexpr At<int16_t> TM_MIN{2};
inline constexpr At<int16_t> TM_HOUR{4};
inline constexpr At<int16_t> TM_MDAY{6};
inline constexpr At<int16_t> TM_MON{8};   // 0 to 11
inline constexpr At<int16_t> TM_YEAR{10};  // years since 1900
inline constexpr At<int16_t> TM_WDAY{12};
inline constexpr At<int16_t> TM_YDAY{14};
inline constexpr At<int16_t> TM_ISDST{16};
inline constexpr uint32_t TM_BYTES = 18;

// Time with milliseconds (10 bytes) of _FTIME.
inline constexpr At<int32_t> TIMEB_TIME{0};
inline constexpr At<uint16_t> TIMEB_MILLITM{4};
inline constexpr At<int16_t> TIMEB_TIMEZONE{6};  // minutes west of UTC
inline constexpr At<int16_t> TIMEB_DSTFLAG{8};
inline constexpr uint32_t TIMEB_BYTES = 10;

// Free space (8 bytes) of __DOS_GETDISKFREE.  Clusters are 32 KB, and the
// counts stop at 65535 (2 GB).
inline constexpr At<uint16_t> DISKFREE_TOTAL{0};
inline constexpr At<uint16_t> DISKFREE_AVAIL{2};
inline constexpr At<uint16_t> DISKFREE_SECTORS_PER_CLUSTER{4};
inline constexpr At<uint16_t> DISKFREE_BYTES_PER_SECTOR{6};

// Time of day (4 bytes) of __DOS_GETTIME.
inline constexpr At<uint8_t> DOSTIME_HOUR{0};
inline constexpr At<uint8_t> DOSTIME_MINUTE{1};
inline constexpr At<uint8_t> DOSTIME_SECOND{2};
inline constexpr At<uint8_t> DOSTIME_HSECOND{3};

// A jump buffer of _SETJMP and _LONGJMP: 18 bytes, of which the first 8
// name the saved context.
inline constexpr uint32_t JMP_BUF_BYTES = 18;

}  // namespace qn::crt

namespace qn::clib {
// The native error of a stream's failed write (0 while none failed).  A
// stream whose write failed writes nothing more, and its close fails.
QN_API int write_errno(farptr stream);
// The native error of the last write or close of a stream that failed.
QN_API int last_write_errno();
// One text line of a file stream into buf, at most limit bytes kept: TAB
// becomes a blank; CR LF, CR alone and LF alone end it; an end-of-file mark
// (0x1A) stays unread.  The bytes stored, or -1 at the end of the file with
// nothing read (or for a stream that is not open).  With keep_rest a line
// longer than limit stops there, its next byte unread, and *more is set.
// The same as reading the line through _FGETC and _UNGETC, in one call;
// the standard input (whose bytes come through the key reader) answers -2:
// read it a byte at a time.
QN_API int read_text_line(farptr stream, uint8_t* buf, int limit, bool keep_rest, bool* more);
// Writes out what every stream holds in its buffer (before the program
// waits for input, and at its end).
QN_API void flush_all();
}  // namespace qn::clib

// Streams.
QN_EXPORT qn::farptr _STDIN_FOR_DLL();
QN_EXPORT qn::farptr _STDOUT_FOR_DLL();
QN_EXPORT qn::farptr _STDERR_FOR_DLL();
QN_EXPORT qn::farptr _STDAUX_FOR_DLL();
QN_EXPORT qn::farptr _STDPRN_FOR_DLL();
QN_EXPORT qn::farptr _FOPEN(const char* name, const char* mode);
QN_EXPORT qn::farptr _FREOPEN(const char* name, const char* mode, qn::farptr stream);
QN_EXPORT qn::farptr _FDOPEN(int handle, const char* mode);
QN_EXPORT int _FCLOSE(qn::farptr stream);
QN_EXPORT int _FCLOSEALL();
QN_EXPORT int _FFLUSH(qn::farptr stream);
QN_EXPORT int _FEOF(qn::farptr stream);
QN_EXPORT int _FERROR(qn::farptr stream);
QN_EXPORT int _FILENO(qn::farptr stream);
QN_EXPORT int _FSEEK(qn::farptr stream, int32_t offset, int origin);
QN_EXPORT int32_t _FTELL(qn::farptr stream);
QN_EXPORT void _REWIND(qn::farptr stream);
QN_EXPORT int _FGETPOS(qn::farptr stream, int32_t* position);
QN_EXPORT int _FSETPOS(qn::farptr stream, const int32_t* position);
QN_EXPORT int _SETVBUF(qn::farptr stream, char* buffer, int mode, size_t size);
QN_EXPORT size_t _FREAD(void* buffer, size_t size, size_t count, qn::farptr stream);
QN_EXPORT size_t _FWRITE(const void* buffer, size_t size, size_t count, qn::farptr stream);
QN_EXPORT char* _FGETS(char* buffer, int size, qn::farptr stream);
QN_EXPORT int _FPUTS(const char* text, qn::farptr stream);
QN_EXPORT int _FGETC(qn::farptr stream);
QN_EXPORT int _GETC(qn::farptr stream);
QN_EXPORT int _GETW(qn::farptr stream);
QN_EXPORT int _UNGETC(int c, qn::farptr stream);
QN_EXPORT int _FPUTC(int c, qn::farptr stream);
QN_EXPORT int _PUTC(int c, qn::farptr stream);
QN_EXPORT int _FPUTCHAR(int c);
QN_EXPORT int _PUTCH(int c);
QN_EXPORT int _FGETCHAR();
QN_EXPORT int _GETCHAR();

// Formatted output and input.
QN_EXPORT int _PRINTF(const char* format, ...);
QN_EXPORT int _PUTS(const char* text);
QN_EXPORT int _FPRINTF(qn::farptr stream, const char* format, ...);
QN_EXPORT int _SPRINTF(char* buffer, const char* format, ...);
QN_EXPORT int _VSPRINTF(char* buffer, const char* format, va_list args);
// The number of fields assigned (never -1).  A blank in the format must
// match a blank; a tab or newline skips white space in text and format; a
// width also skips the white space after its field; "%[]" is an empty set.
QN_EXPORT int _SSCANF(const char* text, const char* format, ...);

QN_EXPORT int _ISATTY(int handle);
QN_EXPORT int _GET_ERRNO();
// Per-task work-file names: QRNSORT.FTM becomes QRNSORT.$ and the last
// two digits of this task's number, in place; returns path.
QN_EXPORT char* _CHANGE_FTM(char* path);

// Memory.
QN_EXPORT void* _MALLOC(size_t size);
QN_EXPORT void* _CALLOC(size_t count, size_t size);
QN_EXPORT void* _REALLOC(void* block, size_t size);
QN_EXPORT void _FREE(void* block);
QN_EXPORT void* _MEMCPY(void* to, const void* from, size_t n);
QN_EXPORT void* _MEMMOVE(void* to, const void* from, size_t n);
QN_EXPORT void* _MEMSET(void* to, int value, size_t n);
QN_EXPORT int _MEMCMP(const void* a, const void* b, size_t n);
QN_EXPORT int _MEMICMP(const void* a, const void* b, size_t n);
QN_EXPORT void* _MEMCHR(const void* p, int c, size_t n);
QN_EXPORT void* __FMEMCPY(void* to, const void* from, size_t n);
QN_EXPORT void* __FMEMMOVE(void* to, const void* from, size_t n);
QN_EXPORT void* __FMEMSET(void* to, int value, size_t n);

// Strings.
QN_EXPORT char* _STRCPY(char* to, const char* from);
QN_EXPORT char* _STRNCPY(char* to, const char* from, size_t n);
QN_EXPORT char* _STRCAT(char* to, const char* from);
QN_EXPORT char* _STRNCAT(char* to, const char* from, size_t n);
QN_EXPORT int _STRCMP(const char* a, const char* b);
QN_EXPORT int _STRNCMP(const char* a, const char* b, size_t n);
QN_EXPORT int _STRICMP(const char* a, const char* b);
QN_EXPORT int _STRNICMP(const char* a, const char* b, size_t n);
QN_EXPORT char* _STRCHR(const char* s, int c);
QN_EXPORT char* _STRRCHR(const char* s, int c);
QN_EXPORT char* _STRSTR(const char* s, const char* sub);
QN_EXPORT char* _STRTOK(char* s, const char* delimiters);
QN_EXPORT size_t _STRSPN(const char* s, const char* set);
QN_EXPORT char* _STRPBRK(const char* s, const char* set);
QN_EXPORT char* _STRDUP(const char* s);
QN_EXPORT size_t _STRLEN(const char* s);
QN_EXPORT char* _STRUPR(char* s);
QN_EXPORT char* _STRLWR(char* s);
QN_EXPORT int _TOUPPER(int c);
QN_EXPORT int __FSTRCMP(const char* a, const char* b);
QN_EXPORT size_t __FSTRLEN(const char* s);
QN_EXPORT char* __FSTRNCPY(char* to, const char* from, size_t n);
QN_EXPORT char* __FSTRCHR(const char* s, int c);

// Conversions and classification.
QN_EXPORT int _ATOI(const char* s);
QN_EXPORT int32_t _ATOL(const char* s);
QN_EXPORT double _ATOF(const char* s);
QN_EXPORT long double __ATOLD(const char* s);
QN_EXPORT char* _ITOA(int value, char* buffer, int radix);
QN_EXPORT char* _LTOA(int32_t value, char* buffer, int radix);
QN_EXPORT int32_t _STRTOL(const char* s, char** end, int base);
QN_EXPORT char* _ECVT(double value, int digits, int16_t* decimal, int16_t* sign);
QN_EXPORT char* _FCVT(double value, int digits, int16_t* decimal, int16_t* sign);
QN_EXPORT char* _GCVT(double value, int digits, char* buffer);
QN_EXPORT int _ISALPHA(int c);
QN_EXPORT int _ISDIGIT(int c);
QN_EXPORT int _ISSPACE(int c);

// Files and handles.
QN_EXPORT int _OPEN(const char* path, int flags, ...);
QN_EXPORT int _SOPEN(const char* path, int flags, int share, ...);
QN_EXPORT int _READ(int handle, void* buffer, unsigned count);
QN_EXPORT int _WRITE(int handle, const void* buffer, unsigned count);
QN_EXPORT int32_t _LSEEK(int handle, int32_t offset, int origin);
QN_EXPORT int _CLOSE(int handle);
QN_EXPORT int _CHSIZE(int handle, int32_t size);
QN_EXPORT int32_t _FILELENGTH(int handle);
QN_EXPORT int _STAT(const char* path, uint8_t* status);
QN_EXPORT int _ACCESS(const char* path, int mode);
QN_EXPORT int _REMOVE(const char* path);
QN_EXPORT int _UNLINK(const char* path);
QN_EXPORT int _RENAME(const char* old_name, const char* new_name);
QN_EXPORT char* _MKTEMP(char* pattern);

// Directories and drives (drive numbers: 1 = A, 0 = the current drive).
QN_EXPORT char* _GETCWD(char* buffer, int size);
QN_EXPORT char* __GETDCWD(int drive, char* buffer, int size);
QN_EXPORT int __GETDRIVE();
QN_EXPORT int _CHDIR(const char* path);
QN_EXPORT int _MKDIR(const char* path);
QN_EXPORT int _RMDIR(const char* path);
QN_EXPORT void __SPLITPATH(const char* path, char* drive, char* dir, char* name, char* ext);
QN_EXPORT void __MAKEPATH(char* path, const char* drive, const char* dir, const char* name,
                          const char* ext);
QN_EXPORT char* __FULLPATH(char* buffer, const char* path, size_t size);
QN_EXPORT void __SEARCHENV(const char* name, const char* variable, char* result);
QN_EXPORT unsigned __DOS_FINDFIRST(const char* pattern, unsigned attributes, uint8_t* record);
QN_EXPORT unsigned __DOS_FINDNEXT(uint8_t* record);
QN_EXPORT unsigned __DOS_GETDISKFREE(unsigned drive, uint8_t* info);
QN_EXPORT unsigned __DOS_GETFILEATTR(const char* path, uint16_t* attributes);
QN_EXPORT unsigned __DOS_GETFTIME(int handle, uint16_t* date, uint16_t* time);
QN_EXPORT unsigned __DOS_SETFTIME(int handle, uint16_t date, uint16_t time);
QN_EXPORT void __DOS_GETTIME(uint8_t* time);

// Time.
QN_EXPORT int32_t _TIME(int32_t* now);
QN_EXPORT void _FTIME(uint8_t* record);
QN_EXPORT uint8_t* _LOCALTIME(const int32_t* time);
QN_EXPORT char* _ASCTIME(const uint8_t* tm);

// Others.
QN_EXPORT int _ABS(int v);
QN_EXPORT int32_t _LABS(int32_t v);
QN_EXPORT double _POW(double x, double y);
QN_EXPORT void _QSORT(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
QN_EXPORT int _GETPID();
QN_EXPORT int _ATEXIT(void (*function)());
// Returns 0 when called, the value given to _LONGJMP when a jump returns
// to it.  A jump skips the destructors of the frames it leaves, so these
// two are for C callers only (user libraries and outside modules written
// in C): no C++ code of the system uses them; the engine's ends unwind as
// qn::EngineExit (qn/exit.h).
QN_EXPORT __attribute__((returns_twice)) int _SETJMP(uint8_t* buffer);
QN_EXPORT void _LONGJMP(uint8_t* buffer, int value);
