// The C library's handle operations, file status, directories and
// drives, DOS directory searches, time, work-file names and the jump
// points.
#include <fcntl.h>
#include <sys/file.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "qn/clib.h"
#include "qn/console.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/exit.h"
#include "qn/host_data.h"
#include "qn/log.h"
#include "qn/profile.h"
#include "qn/rtfile.h"

namespace {

using namespace qn;
namespace rt = qn::host::rt;

// Takes a number already in C run-time numbering and gives back -1, so a caller can set the error
// and return in one statement. Native errno values go through fail_errno instead.
int fail(int crt) {
  rt::set_crt_error(crt);
  return -1;
}

// Must run straight after the call that failed, because any library call in between may change
// errno.
int fail_errno() {
  rt::set_error(errno);
  return -1;
}

// Converts in two steps, from a DOS error code to a native errno and from there to the C
// run-time's number.
int crt_of_dos(uint16_t e) { return dos::crt_errno(dos::errno_of(e)); }

// Shared by _OPEN and _SOPEN. The low two bits of flags are one access value, not two switches, so
// they are compared whole; any value other than read-only or write-only opens for both.
int open_path(const char* path, int flags, int pmode) {
  rt::OpenSpec spec;
  int access = flags & 3;
  spec.read = access != crt::OPEN_WRONLY;
  spec.write = access != crt::OPEN_RDONLY;
  spec.create = (flags & crt::OPEN_CREAT) != 0;
  spec.truncate = (flags & crt::OPEN_TRUNC) != 0;
  spec.exclusive = spec.create && (flags & crt::OPEN_EXCL) != 0;
  spec.append = (flags & crt::OPEN_APPEND) != 0;
  // Text mode is the default: a handle is binary only when the caller asks for it. This choice
  // later decides which transfer _READ and _WRITE use.
  spec.text = (flags & crt::OPEN_BINARY) == 0;
  spec.read_only_new = spec.create && (pmode & crt::PERM_WRITE) == 0;
  int h = rt::open(path, spec);
  return h < 0 ? fail_errno() : h;
}

// Keeps a 64-bit value within the 32 bits the callers' records and results have. A 3 GB file is
// reported as 2147483647 bytes; a plain cast would make it negative, which reads like a failure.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// Copies a text into a field of room bytes (with its NUL); a text that
// does not fit leaves the field empty and the error number ERANGE.
void put_part(char* field, size_t room, const std::string& text) {
  // A null field means that the caller does not want this part.
  if (field == nullptr) return;
  if (text.size() + 1 > room) {
    field[0] = 0;
    rt::set_crt_error(dos::CRT_ERANGE);
    return;
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

// With a null buffer the result is allocated with malloc and belongs to the caller, who must free
// it. With a buffer given, a text that does not fit with its NUL leaves the buffer untouched and
// returns null with ERANGE.
char* put_path(char* buffer, size_t size, const std::string& text) {
  if (buffer == nullptr) {
    // The larger of the two sizes is taken: size 0 and a text of 3 characters give 4 bytes, while
    // size 260 gives 260.
    size_t n = size > text.size() + 1 ? size : text.size() + 1;
    buffer = static_cast<char*>(std::malloc(n));
    if (buffer == nullptr) {
      rt::set_crt_error(dos::CRT_ENOMEM);
      return nullptr;
    }
  } else if (text.size() + 1 > size) {
    rt::set_crt_error(dos::CRT_ERANGE);
    return nullptr;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

// Looks at the text after the last dot of the whole path. For "/a.b/c" that is "b/c", which
// matches none of the extensions, so a dot in a directory name does no harm.
bool is_program_name(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  return dos::same_name(ext, "EXE") || dos::same_name(ext, "COM") || dos::same_name(ext, "BAT");
}

// ---- DOS directory searches ----

constexpr uint16_t kFindMark = 0x4651;  // "QF"
// The limit on searches held open at once. A caller may drop a search before its end, so without a
// limit abandoned ones would pile up.
constexpr size_t kFindSearches = 64;

// One search in progress. The serial is also written into the caller's record, which ties the
// record to this search and not to a later one under the same id.
struct FindState {
  dos::Search search;
  uint32_t serial = 0;
};

// Ids are 16 bits and come round again, so an id alone does not identify a search; the serial,
// raised for each new search, tells two users of the same id apart.
struct Finds {
  std::map<uint16_t, FindState> open;
  uint16_t next_id = 1;
  uint32_t serial = 0;
};

Finds& finds() {
  static Finds f;
  return f;
}

// Passes over the entries whose names the record cannot hold and puts the
// next one into it; false when none is left.
bool next_found(FindState& f, uint8_t* rec) {
  while (const dos::Entry* e = f.search.peek()) {
    // Twelve characters are an 8.3 name with its dot (8 + 1 + 3); with the NUL that fills the
    // record's 13-byte name field.
    if (e->name.size() > 12) {
      f.search.advance();
      continue;
    }
    crt::FIND_T_ATTRIB.set(rec, e->attr);
    crt::FIND_T_TIME.set(rec, dos::time_word(e->mtime));
    crt::FIND_T_DATE.set(rec, dos::date_word(e->mtime));
    crt::FIND_T_SIZE.set(rec, clamp32(static_cast<int64_t>(e->size)));
    std::memset(rec + crt::FIND_T_NAME, 0, 13);
    std::memcpy(rec + crt::FIND_T_NAME, e->name.c_str(), e->name.size());
    // The search moves on only after the entry has been copied, so the pointer from peek() is not
    // used past this step. The next call then starts at the following entry.
    f.search.advance();
    return true;
  }
  return false;
}

// ---- jump points ----

constexpr uint16_t kJumpMark = 0x424A;  // "JB"
constexpr int kJumpSlots = 64;

// The real jmp_buf is kept here, since the caller's buffer receives only a mark, a slot number and
// a serial. The owner address serves for comparison and is not read through.
struct JumpSlot {
  jmp_buf context;
  const uint8_t* owner = nullptr;
  // 0 marks a slot not yet used. As used slots count from 1, the search for the lowest serial
  // hands out the unused slots first.
  uint32_t serial = 0;
};

struct Jumps {
  JumpSlot slot[kJumpSlots];
  uint32_t serial = 0;
};

Jumps& jumps() {
  static Jumps j;
  return j;
}

// These three fields take the first 8 bytes of the caller's buffer: mark at 0, slot at 2, serial
// at 4.
constexpr At<uint16_t> JB_MARK{0};
constexpr At<uint16_t> JB_SLOT{2};
constexpr At<uint32_t> JB_SERIAL{4};

// The localtime record and the asctime text live in QNHOST's data.
struct TimeArea {
  host::Area tm{};
  host::Area text{};
};

// The two areas are carved once, on first use, and then shared by all calls. A result of
// _LOCALTIME or _ASCTIME therefore holds only until the next call of the same function.
TimeArea& time_area() {
  static TimeArea a{host::host_data(crt::TM_BYTES), host::host_data(26)};
  return a;
}

}  // namespace

// Called by _SETJMP with the caller's buffer: the context slot that buffer
// names (a buffer used again keeps its slot; a new one takes the oldest).
extern "C" __attribute__((visibility("hidden"), used)) void* qn_jump_context(uint8_t* buffer) {
  // The returned pointer becomes the argument of the system's setjmp in the assembly entry below,
  // so it must point into storage that outlives this call; the static table does.
  Jumps& j = jumps();
  int pick = -1;
  for (int i = 0; i < kJumpSlots && pick < 0; ++i)
    if (j.slot[i].owner == buffer) pick = i;
  if (pick < 0) {
    pick = 0;
    // The lowest serial is the slot set longest ago. With all 64 in use, a 65th buffer takes over
    // that slot, and the buffer that had it is then refused by _LONGJMP because its serial no
    // longer matches.
    for (int i = 1; i < kJumpSlots; ++i)
      if (j.slot[i].serial < j.slot[pick].serial) pick = i;
  }
  JumpSlot& s = j.slot[pick];
  s.owner = buffer;
  // A buffer that is set again also gets a new serial, so a slot's age counts from its last
  // _SETJMP and not from its first.
  s.serial = ++j.serial;
  JB_MARK.set(buffer, kJumpMark);
  JB_SLOT.set(buffer, static_cast<uint16_t>(pick));
  JB_SERIAL.set(buffer, s.serial);
  return &s.context;
}

// _SETJMP saves its caller's context: it finds the slot, then goes on
// into the system's setjmp with the caller's return address still on the
// stack and the caller's saved registers untouched.
#if defined(__x86_64__)
asm(R"(
  .text
  .globl _SETJMP
  .type _SETJMP, @function
_SETJMP:
  .cfi_startproc
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  call qn_jump_context
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  movq %rax, %rdi
  jmp _setjmp@PLT
  .cfi_endproc
  .size _SETJMP, .-_SETJMP
)");
#else
#error "_SETJMP needs its entry written for this processor"
#endif

// The function that called _SETJMP must still be active, and the frames jumped over must hold no
// objects whose destructors have work to do, because longjmp does not run them. A value of 0
// arrives as 1, so the second return from _SETJMP can be told from the first.
QN_EXPORT void _LONGJMP(uint8_t* buffer, int value) {
  Jumps& j = jumps();
  uint16_t n = buffer ? JB_SLOT.get(buffer) : 0;
  // The order of the tests matters: null comes before the mark is read, and the slot number is
  // checked against the table size before it is used as an index.
  if (buffer == nullptr || JB_MARK.get(buffer) != kJumpMark || n >= kJumpSlots ||
      j.slot[n].serial != JB_SERIAL.get(buffer)) {
    // No saved point answers to this buffer: the engine cannot go on.
    throw EngineExit{1, true};
  }
  ::longjmp(j.slot[n].context, value == 0 ? 1 : value);
}

// ---- handles ----

QN_EXPORT int _OPEN(const char* path, int flags, ...) {
  int pmode = 0;
  // The permission argument is read only when the create flag is set. Callers may leave it out
  // otherwise, and fetching an argument that was not passed is undefined.
  if (flags & crt::OPEN_CREAT) {
    va_list ap;
    va_start(ap, flags);
    pmode = va_arg(ap, int);
    va_end(ap);
  }
  return open_path(path, flags, pmode);
}

QN_EXPORT int _SOPEN(const char* path, int flags, int share, ...) {
  // Files are not locked against other programs: the share flag asks for
  // nothing that is done here.
  int pmode = 0;
  if (flags & crt::OPEN_CREAT) {
    va_list ap;
    // va_start must name the last fixed parameter, which is share here and flags in _OPEN.
    va_start(ap, share);
    pmode = va_arg(ap, int);
    va_end(ap);
  }
  return open_path(path, flags, pmode);
}

// How the handle was opened decides between the translating and the plain transfer. Both give a
// negative count on failure with errno set, which becomes -1 and the run-time's error number.
QN_EXPORT int _READ(int handle, void* buffer, unsigned count) {
  if (buffer == nullptr && count > 0) return fail(dos::CRT_EINVAL);
  long n = rt::text(handle) ? rt::text_read(handle, buffer, count) : rt::raw_read(handle, buffer, count);
  return n < 0 ? fail_errno() : static_cast<int>(n);
}

// The result counts the caller's bytes, not those stored: writing "ab" and a LF to a text handle
// puts 4 bytes into the file and returns 3.
QN_EXPORT int _WRITE(int handle, const void* buffer, unsigned count) {
  if (buffer == nullptr && count > 0) return fail(dos::CRT_EINVAL);
  long n = rt::text(handle) ? rt::text_write(handle, buffer, count) : rt::raw_write(handle, buffer, count);
  return n < 0 ? fail_errno() : static_cast<int>(n);
}

QN_EXPORT int32_t _LSEEK(int handle, int32_t offset, int origin) {
  // The three origins, 0 to 2, are handed on unchanged as the whence of the seek.
  if (origin < 0 || origin > 2) return fail(dos::CRT_EINVAL);
  int64_t p = rt::seek(handle, offset, origin);
  if (p < 0) return fail_errno();
  // A position beyond 2147483647 is reported as that number, although the file itself stands at
  // the true offset.
  return clamp32(p);
}

QN_EXPORT int _CLOSE(int handle) { return rt::close(handle) == 0 ? 0 : fail_errno(); }

QN_EXPORT int _CHSIZE(int handle, int32_t size) {
  if (size < 0) return fail(dos::CRT_EINVAL);
  return rt::truncate(handle, size) == 0 ? 0 : fail_errno();
}

QN_EXPORT int32_t _FILELENGTH(int handle) {
  int64_t n = rt::length(handle);
  return n < 0 ? fail_errno() : clamp32(n);
}

// ---- files by name ----

QN_EXPORT int _STAT(const char* path, uint8_t* status) {
  if (path == nullptr || status == nullptr) return fail(dos::CRT_EINVAL);
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  if (r.error != 0) return fail(dos::CRT_ENOENT);
  // Clearing first makes every field not set below read as 0, such as the size of a directory or
  // the times of a device.
  std::memset(status, 0, crt::STAT_BYTES);
  // Drives are counted from 1 in the resolved name but from 0 in this record, so drive 3 is stored
  // as 2.
  crt::STAT_DEV.set(status, static_cast<int16_t>(r.drive - 1));
  crt::STAT_RDEV.set(status, static_cast<int16_t>(r.drive - 1));
  crt::STAT_NLINK.set(status, 1);
  // A device has no native file behind it, so it is answered here, before the native status is
  // asked for.
  if (r.device != dos::Device::None) {
    crt::STAT_MODE.set(status, static_cast<uint16_t>(crt::MODE_CHR) | crt::PERM_READ | crt::PERM_WRITE);
    return 0;
  }
  struct stat st;
  if (::stat(r.native.c_str(), &st) != 0) return fail_errno();
  uint8_t attr = 0;
  dos::attributes_of(r.native, &attr);
  uint16_t mode = crt::PERM_READ;
  // Write permission follows the DOS read-only attribute, not the native permission bits.
  if (!(attr & dos::ATTR_READONLY)) mode |= crt::PERM_WRITE;
  if (S_ISDIR(st.st_mode)) {
    mode |= crt::MODE_DIR | crt::MODE_EXEC;
  } else {
    mode |= crt::MODE_REG;
    if (is_program_name(r.native)) mode |= crt::MODE_EXEC;
    crt::STAT_SIZE.set(status, clamp32(st.st_size));
  }
  crt::STAT_MODE.set(status, mode);
  // All three times carry the time of last modification; the native access and change times are
  // not passed on.
  crt::STAT_ATIME.set(status, clamp32(st.st_mtime));
  crt::STAT_MTIME.set(status, clamp32(st.st_mtime));
  crt::STAT_CTIME.set(status, clamp32(st.st_mtime));
  return 0;
}

QN_EXPORT int _ACCESS(const char* path, int mode) {
  if (path == nullptr) return fail(dos::CRT_ENOENT);
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  if (r.error != 0) return fail(dos::CRT_ENOENT);
  // Existence is enough for every mode but writing. Only a plain file can fail the write test;
  // directories and devices pass it.
  if ((mode & crt::ACCESS_WRITE) && r.device == dos::Device::None && !r.is_dir && dos::read_only(r.native))
    return fail(dos::CRT_EACCES);
  return 0;
}

QN_EXPORT int _REMOVE(const char* path) {
  if (path == nullptr) return fail(dos::CRT_ENOENT);
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  if (r.error != 0) return fail(dos::CRT_ENOENT);
  // The read-only test has to be made here, because the native unlink looks at the permissions of
  // the directory and would remove a write-protected file.
  if (r.device != dos::Device::None || r.is_dir || dos::read_only(r.native)) return fail(dos::CRT_EACCES);
  return ::unlink(r.native.c_str()) == 0 ? 0 : fail_errno();
}

QN_EXPORT int _UNLINK(const char* path) { return _REMOVE(path); }

QN_EXPORT int _RENAME(const char* old_name, const char* new_name) {
  // DOSMOVE answers with a DOS error code. A missing file and a move across devices keep their own
  // error numbers; all other failures are reported as access denied.
  switch (DOSMOVE(old_name, new_name, 0)) {
    case 0: return 0;
    case dos::ERROR_FILE_NOT_FOUND: return fail(dos::CRT_ENOENT);
    case dos::ERROR_NOT_SAME_DEVICE: return fail(dos::CRT_EXDEV);
    default: return fail(dos::CRT_EACCES);
  }
}

// Replaces the six X's in the caller's own text with a letter and five digits of the process id:
// process 123456 gives "a23456", then "b23456" if that exists. No file is created, so the same
// pattern gives the same name again until the caller makes the file.
QN_EXPORT char* _MKTEMP(char* pattern) {
  if (pattern == nullptr) return nullptr;
  size_t n = std::strlen(pattern);
  if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
    rt::set_crt_error(dos::CRT_EINVAL);
    return nullptr;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(::getpid()) % 100000u);
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    pattern[n - 6] = letter;
    std::memcpy(pattern + n - 5, digits, 5);
    if (dos::resolve(pattern, dos::Want::Existing).error != 0) return pattern;
  }
  // All 26 letters are taken, so the pattern is put back as the caller passed it.
  std::memcpy(pattern + n - 6, "XXXXXX", 6);
  rt::set_crt_error(dos::CRT_EEXIST);
  return nullptr;
}

// ---- directories and drives ----

QN_EXPORT char* _GETCWD(char* buffer, int size) {
  // A size of 0 or less with a null buffer allocates just what the text needs; with a buffer given
  // it ends in ERANGE.
  return put_path(buffer, size > 0 ? static_cast<size_t>(size) : 0, dos::full_current_dir());
}

QN_EXPORT char* __GETDCWD(int drive, char* buffer, int size) {
  // Drive 0 stands for the current drive; other numbers count from 1.
  int d = drive == 0 ? dos::current_drive() : drive;
  if (!dos::drive_mapped(d)) {
    rt::set_crt_error(dos::CRT_EACCES);
    return nullptr;
  }
  return put_path(buffer, size > 0 ? static_cast<size_t>(size) : 0, dos::full_current_dir(d));
}

QN_EXPORT int __GETDRIVE() { return dos::current_drive(); }

QN_EXPORT int _CHDIR(const char* path) {
  if (path == nullptr || dos::change_dir(path) != 0) return fail(dos::CRT_ENOENT);
  // Reached only when the directory really changed, so a failed call leaves the title alone.
  console::refresh_title();
  return 0;
}

QN_EXPORT int _MKDIR(const char* path) {
  if (path == nullptr) return fail(dos::CRT_ENOENT);
  dos::Resolved r = dos::resolve(path, dos::Want::Create);
  if (r.error != 0) return fail(dos::CRT_ENOENT);
  // Checked before the native call so that an existing name or a device name is reported as access
  // denied.
  if (r.exists || r.device != dos::Device::None) return fail(dos::CRT_EACCES);
  return ::mkdir(r.native.c_str(), 0777) == 0 ? 0 : fail_errno();
}

QN_EXPORT int _RMDIR(const char* path) {
  if (path == nullptr) return fail(dos::CRT_ENOENT);
  dos::Resolved r = dos::resolve(path, dos::Want::Directory);
  if (r.error != 0) return fail(dos::CRT_ENOENT);
  // Neither a drive's root nor any drive's current directory goes.
  for (int d = 1; d <= dos::kDrives; ++d) {
    if (!dos::drive_mapped(d)) continue;
    if (r.native == dos::drive_root(d)) return fail(dos::CRT_EACCES);
    // The comparison is made on native paths, so a directory is recognised even when it is reached
    // through another drive or spelling. The native rmdir would not object to an empty directory
    // that is another drive's current one.
    dos::Resolved cur = dos::resolve(dos::full_current_dir(d), dos::Want::Directory);
    if (cur.error == 0 && cur.native == r.native) return fail(dos::CRT_EACCES);
  }
  return ::rmdir(r.native.c_str()) == 0 ? 0 : fail_errno();
}

// Cuts a path so that its parts joined together give it back: "C:\DATA\REP.TXT" becomes "C:",
// "\DATA\", "REP" and ".TXT". A null path gives four empty parts.
QN_EXPORT void __SPLITPATH(const char* path, char* drive, char* dir, char* name, char* ext) {
  std::string p = path ? path : "";
  std::string d, rest = p;
  if (p.size() >= 2 && p[1] == ':') {
    d = p.substr(0, 2);
    rest = p.substr(2);
  }
  size_t sep = rest.find_last_of("\\/");
  std::string directory = sep == std::string::npos ? std::string() : rest.substr(0, sep + 1);
  std::string file = sep == std::string::npos ? rest : rest.substr(sep + 1);
  // The dot is looked for after the last separator, so a dot in a directory name does not start an
  // extension. The last one counts: "A.B.C" gives "A.B" and ".C".
  size_t dot = file.rfind('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
  put_part(drive, crt::MAX_DRIVE, d);
  put_part(dir, crt::MAX_DIR, directory);
  put_part(name, crt::MAX_FNAME, base);
  put_part(ext, crt::MAX_EXT, extension);
}

// The reverse of __SPLITPATH, which also supplies a missing colon, trailing separator or dot: "C",
// "\DATA", "REP" and "TXT" give "C:\DATA\REP.TXT". Null or empty parts are left out.
QN_EXPORT void __MAKEPATH(char* path, const char* drive, const char* dir, const char* name,
                          const char* ext) {
  std::string out;
  if (drive && *drive) {
    // Only the first character counts, so "C" and "C:" give the same result.
    out += drive[0];
    out += ':';
  }
  if (dir && *dir) {
    out += dir;
    if (out.back() != '\\' && out.back() != '/') out += '\\';
  }
  if (name) out += name;
  if (ext && *ext) {
    if (ext[0] != '.') out += '.';
    out += ext;
  }
  put_part(path, crt::MAX_PATH, out);
}

QN_EXPORT char* __FULLPATH(char* buffer, const char* path, size_t size) {
  uint16_t err = 0;
  std::string full = dos::absolute(path ? path : "", &err);
  if (err != 0) {
    rt::set_crt_error(dos::CRT_ENOENT);
    return nullptr;
  }
  // With a null buffer the caller's size is ignored and the text gets an allocation of exact size,
  // which the caller must free.
  return put_path(buffer, buffer ? size : 0, full);
}

QN_EXPORT void __SEARCHENV(const char* name, const char* variable, char* result) {
  if (result == nullptr) return;
  // Emptied before anything else, so a caller can tell a failed search by an empty result.
  result[0] = 0;
  if (name == nullptr || *name == 0) return;
  // The name as given is tried first, then the name joined to each directory of the variable in
  // the order listed.
  std::vector<std::string> candidates{name};
  const char* list = variable ? std::getenv(variable) : nullptr;
  if (list != nullptr)
    for (const std::string& d : dos::split_list(list)) candidates.push_back(dos::join(d, name));
  for (const std::string& c : candidates) {
    dos::Resolved r = dos::resolve(c, dos::Want::Existing);
    // A name that resolves to a device does not count as a file found, and the next candidate is
    // tried.
    if (r.error == 0 && r.device == dos::Device::None) {
      put_part(result, crt::MAX_PATH, r.dos);
      return;
    }
  }
  rt::set_crt_error(dos::CRT_ENOENT);
}

// Returns a DOS error code, 0 for success, and not -1 as the handle functions do. The first match
// is returned in the record at once; the search is then kept for __DOS_FINDNEXT.
QN_EXPORT unsigned __DOS_FINDFIRST(const char* pattern, unsigned attributes, uint8_t* record) {
  if (pattern == nullptr || record == nullptr) return dos::ERROR_INVALID_PARAMETER;
  Finds& all = finds();
  FindState f;
  uint16_t rc = f.search.start(pattern, static_cast<uint16_t>(attributes));
  std::memset(record, 0, crt::FIND_T_BYTES);
  // The search stays in a local until it has produced an entry, so one without a match neither
  // takes a place in the table nor pushes out another search.
  if (rc != 0 || !next_found(f, record)) {
    rt::set_crt_error(dos::CRT_ENOENT);
    if (rc == dos::ERROR_PATH_NOT_FOUND || rc == dos::ERROR_INVALID_DRIVE) return rc;
    return dos::ERROR_FILE_NOT_FOUND;
  }
  if (all.open.size() >= kFindSearches) {
    // The oldest unfinished search gives way.
    auto oldest = all.open.begin();
    for (auto it = all.open.begin(); it != all.open.end(); ++it)
      if (it->second.serial < oldest->second.serial) oldest = it;
    all.open.erase(oldest);
  }
  // Passes over 0 and the ids in use, wrapping from 65535. With at most 63 searches open at this
  // point a free id is always found, and 0 stays unused, so a zeroed record names no search.
  uint16_t id = all.next_id;
  while (id == 0 || all.open.count(id)) ++id;
  all.next_id = static_cast<uint16_t>(id + 1);
  f.serial = ++all.serial;
  crt::FIND_T_SEARCH.set(record, id);
  crt::FIND_T_MARK.set(record, kFindMark);
  crt::FIND_T_SERIAL.set(record, f.serial);
  // The search is moved into the table, so f must not be used after this.
  all.open.emplace(id, std::move(f));
  return 0;
}

QN_EXPORT unsigned __DOS_FINDNEXT(uint8_t* record) {
  if (record == nullptr) return dos::ERROR_INVALID_PARAMETER;
  Finds& all = finds();
  auto it = all.open.find(crt::FIND_T_SEARCH.get(record));
  // Mark, id and serial must all agree. A record whose search was pushed out fails even when its
  // id has been given to a newer search, because the serial differs.
  if (crt::FIND_T_MARK.get(record) != kFindMark || it == all.open.end() ||
      it->second.serial != crt::FIND_T_SERIAL.get(record)) {
    rt::set_crt_error(dos::CRT_ENOENT);
    return dos::ERROR_NO_MORE_FILES;
  }
  if (!next_found(it->second, record)) {
    // The finished search is dropped and the record's mark cleared, so further calls with this
    // record give the same end-of-files answer.
    all.open.erase(it);
    crt::FIND_T_MARK.set(record, 0);
    rt::set_crt_error(dos::CRT_ENOENT);
    return dos::ERROR_NO_MORE_FILES;
  }
  return 0;
}

QN_EXPORT unsigned __DOS_GETDISKFREE(unsigned drive, uint8_t* info) {
  int d = drive == 0 ? dos::current_drive() : static_cast<int>(drive);
  if (info == nullptr || !dos::drive_mapped(d)) {
    rt::set_crt_error(dos::CRT_EINVAL);
    return dos::ERROR_INVALID_DRIVE;
  }
  struct statvfs vfs;
  if (::statvfs(dos::drive_root(d).c_str(), &vfs) != 0) {
    rt::set_error(errno);
    return dos::error_of(errno);
  }
  // Disk sizes are expressed in clusters of 64 sectors of 512 bytes, 32768 bytes each, whatever
  // the native block size. The counts are 16 bits wide, so the most that can be reported is 65535
  // clusters, just under 2 GB. For example, 262144 blocks of 4096 bytes give 32768 clusters.
  constexpr uint64_t kCluster = 64 * 512;
  auto clusters = [&](uint64_t blocks) {
    uint64_t c = blocks * vfs.f_frsize / kCluster;
    return static_cast<uint16_t>(c > 0xFFFF ? 0xFFFF : c);
  };
  crt::DISKFREE_TOTAL.set(info, clusters(vfs.f_blocks));
  // Takes the blocks open to ordinary users, which can be fewer than all free blocks.
  crt::DISKFREE_AVAIL.set(info, clusters(vfs.f_bavail));
  crt::DISKFREE_SECTORS_PER_CLUSTER.set(info, 64);
  crt::DISKFREE_BYTES_PER_SECTOR.set(info, 512);
  return 0;
}

QN_EXPORT unsigned __DOS_GETFILEATTR(const char* path, uint16_t* attributes) {
  if (path == nullptr) return dos::ERROR_FILE_NOT_FOUND;
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  if (r.error != 0) {
    rt::set_crt_error(crt_of_dos(r.error));
    return r.error;
  }
  // A device keeps this 0, as it has no file to take attributes from.
  uint8_t attr = 0;
  if (r.device == dos::Device::None) dos::attributes_of(r.native, &attr);
  if (attributes) *attributes = attr;
  return 0;
}

QN_EXPORT unsigned __DOS_GETFTIME(int handle, uint16_t* date, uint16_t* time) {
  struct stat st;
  // The kind is tested first because only a native file has a descriptor to ask; the console and
  // NUL are refused as invalid handles.
  if (rt::kind(handle) != rt::Kind::File || ::fstat(rt::native_fd(handle), &st) != 0) {
    rt::set_crt_error(dos::CRT_EBADF);
    return dos::ERROR_INVALID_HANDLE;
  }
  if (date) *date = dos::date_word(st.st_mtime);
  if (time) *time = dos::time_word(st.st_mtime);
  return 0;
}

QN_EXPORT unsigned __DOS_SETFTIME(int handle, uint16_t date, uint16_t time) {
  if (rt::kind(handle) != rt::Kind::File) {
    rt::set_crt_error(dos::CRT_EBADF);
    return dos::ERROR_INVALID_HANDLE;
  }
  struct timespec times[2];
  // Entry 0 is the access time and entry 1 the modification time; both receive the caller's
  // moment.
  times[0].tv_sec = times[1].tv_sec = dos::from_words(date, time);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::futimens(rt::native_fd(handle), times) != 0) {
    rt::set_error(errno);
    return dos::error_of(errno);
  }
  return 0;
}

QN_EXPORT void __DOS_GETTIME(uint8_t* t) {
  if (t == nullptr) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  dos::DateTime d = dos::local(now.tv_sec);
  crt::DOSTIME_HOUR.set(t, static_cast<uint8_t>(d.hour));
  crt::DOSTIME_MINUTE.set(t, static_cast<uint8_t>(d.minute));
  crt::DOSTIME_SECOND.set(t, static_cast<uint8_t>(d.second));
  // One hundredth is 10,000,000 nanoseconds, so 987,654,321 gives 98.
  crt::DOSTIME_HSECOND.set(t, static_cast<uint8_t>(now.tv_nsec / 10000000));
}

// ---- time ----

QN_EXPORT int32_t _TIME(int32_t* now) {
  // From 2038 on the clock exceeds 32 bits, and the result then stays at 2147483647.
  int32_t t = clamp32(std::time(nullptr));
  if (now) st<int32_t>(now, t);
  return t;
}

QN_EXPORT void _FTIME(uint8_t* record) {
  if (record == nullptr) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::tzset();
  dos::DateTime d = dos::local(now.tv_sec);
  crt::TIMEB_TIME.set(record, clamp32(now.tv_sec));
  crt::TIMEB_MILLITM.set(record, static_cast<uint16_t>(now.tv_nsec / 1000000));
  // The system's timezone variable is set by the tzset call above and counts seconds west of UTC:
  // one hour east is -3600 and is stored as -60. It leaves out summer time, which the flag below
  // reports.
  crt::TIMEB_TIMEZONE.set(record, static_cast<int16_t>(::timezone / 60));
  crt::TIMEB_DSTFLAG.set(record, static_cast<int16_t>(d.dst));
}

QN_EXPORT uint8_t* _LOCALTIME(const int32_t* time) {
  if (time == nullptr) return nullptr;
  int32_t t = ld<int32_t>(time);
  // Times before 1970 are refused with null, and the shared record keeps its earlier contents.
  if (t < 0) return nullptr;
  dos::DateTime d = dos::local(t);
  uint8_t* tm = time_area().tm.p;
  crt::TM_SEC.set(tm, static_cast<int16_t>(d.second));
  crt::TM_MIN.set(tm, static_cast<int16_t>(d.minute));
  crt::TM_HOUR.set(tm, static_cast<int16_t>(d.hour));
  crt::TM_MDAY.set(tm, static_cast<int16_t>(d.day));
  // Months are stored from 0 and years from 1900, so March 2024 is stored as 2 and 124.
  crt::TM_MON.set(tm, static_cast<int16_t>(d.month - 1));
  crt::TM_YEAR.set(tm, static_cast<int16_t>(d.year - 1900));
  crt::TM_WDAY.set(tm, static_cast<int16_t>(d.weekday));
  crt::TM_YDAY.set(tm, static_cast<int16_t>(d.yearday));
  crt::TM_ISDST.set(tm, static_cast<int16_t>(d.dst));
  return tm;
}

QN_EXPORT char* _ASCTIME(const uint8_t* tm) {
  if (tm == nullptr) return nullptr;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int wday = crt::TM_WDAY.get(tm), mon = crt::TM_MON.get(tm);
  char* out = reinterpret_cast<char*>(time_area().text.p);
  // Holds each number to two digits, so that bad values in the record cannot lengthen the text.
  // Together with the four-digit year the line is 25 characters with its LF, and 26 with the NUL.
  auto two = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v) % 100u; };
  unsigned year = static_cast<unsigned>(crt::TM_YEAR.get(tm) + 1900) % 10000u;
  // The double remainder keeps the table index in range for negative values too: a weekday of -1
  // becomes 6, "Sat".
  std::snprintf(out, 26, "%.3s %.3s %02u %02u:%02u:%02u %4u\n", kDays[(wday % 7 + 7) % 7],
                kMonths[(mon % 12 + 12) % 12], two(crt::TM_MDAY.get(tm)), two(crt::TM_HOUR.get(tm)),
                two(crt::TM_MIN.get(tm)), two(crt::TM_SEC.get(tm)), year);
  return out;
}

// ---- work files ----

namespace {

// The session's two-digit task number, the suffix $NN of its sort and work
// files.  It is claimed once, exclusively: the lock file tasks/NN.LCK in
// the Windows directory is held (flock) for the life of the process, so a
// number that another live quarn holds is passed over for the next free
// one, and a session that ends gives its number back even when it dies.
// It starts from the process id's last two digits.
unsigned task_number() {
  // The claim runs once, on the first call, and every later call returns the same number, so all
  // work files of the session share one suffix.
  static const unsigned number = [] {
    const unsigned first = static_cast<unsigned>(::getpid()) % 100;
    const std::string dir = qn::profile::windir() + "/tasks";
    ::mkdir(qn::profile::windir().c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    for (unsigned k = 0; k < 100; ++k) {
      // Starts at the process's own number and wraps: process 4217 tries 17 to 99 and then 0 to
      // 16.
      const unsigned n = (first + k) % 100;
      char name[16];
      std::snprintf(name, sizeof name, "/%02u.LCK", n);
      // Close-on-exec matters for the claim: the lock belongs to the open file, so a started
      // program that inherited it would keep the number taken after this process ended.
      int fd = ::open((dir + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      // When a lock file cannot be opened, the remaining numbers are not tried and the fallback
      // below is used.
      if (fd < 0) break;
      // The lock, not the file's presence, marks a number as taken, so leftover lock files do no
      // harm. The descriptor is deliberately left open.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return n;  // held until the process ends
      ::close(fd);
    }
    qn::log::writef("work files: no free task number in %s; using %02u", dir.c_str(), first);
    // This number is not claimed, so another session may be using it as well.
    return first;
  }();
  return number;
}

}  // namespace

// Gives a known work file its session's suffix, in the caller's own text: with task number 7,
// "C:\WORK\QRNSORT.FTM" becomes "C:\WORK\QRNSORT.$07". Both extensions have three characters, so
// the buffer need not grow. Any other name comes back unchanged.
QN_EXPORT char* _CHANGE_FTM(char* path) {
  if (path == nullptr) return path;
  static const char* const kWorkFiles[] = {"CALCTEMP.FTM", "QNBRWORK.FTM", "QRNREPOR.FTM",
                                           "QRNSML.FTM",   "QRNSORT.FTM",  "QRNSTACK.FTM",
                                           "REBUILD.FTM",  "TABSRT.FTM",   "TBLMURL.FTM"};
  size_t len = std::strlen(path), start = 0;
  for (size_t i = 1; i < len; ++i)
    if (path[i] == '\\' || path[i] == ':') start = i + 1;
  char* part = path + start;
  // The longest names in the list have 12 characters, so a longer file name cannot match.
  if (len - start > 12) return path;
  bool work = false;
  for (const char* w : kWorkFiles) work = work || std::strcmp(part, w) == 0;
  if (!work) return path;
  // Each listed name contains a dot, so after a match this search cannot fail.
  char* dot = std::strchr(part, '.');
  char tail[4];
  std::snprintf(tail, sizeof tail, "$%02u", task_number());
  // Copies four bytes: the "$", the two digits and the closing NUL.
  std::memcpy(dot + 1, tail, sizeof tail);
  return path;
}
