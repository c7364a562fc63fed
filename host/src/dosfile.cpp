// The OS/2-style file, directory, search and environment services.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/console.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/rtfile.h"
#include "qn/task.h"

namespace {

using namespace qn;
namespace rt = qn::host::rt;
// Carries out OS/2-style calls with the host's own file calls. DOS names pass through the dos name
// layer to become native paths, open files are numbers kept by rt, and environment values are
// copied into one emulated segment so that programs can reach them by far pointer. Searches live
// in a small table of slots: a first find claims a slot, later finds continue from it, and closing
// frees it. Results come back as error codes, with the data written through pointers that may
// mostly be null.
constexpr uint16_t kMinusOne = 0xFFFF;

// ---- search handles ----

constexpr int kSearchHandles = 5;

// A slot stays in use after its search has run out of entries; only a close, or a first find that
// fails on it, frees it.
struct SearchSlot {
  bool in_use = false;
  dos::Search search;
};

// The table has one element more than the number of handles, so a handle is its own index and
// element 0 is never handed out. The index is not checked here, so callers must keep it within 0
// to 5.
SearchSlot& slot(int h) {
  static SearchSlot slots[kSearchHandles + 1];
  return slots[h];
}

void fill_record(uint8_t* rec, const dos::Entry& e) {
  // The caller's buffer may still hold an earlier record, so it is cleared before the fields are
  // set.
  std::memset(rec, 0, os2::FIND_RECORD_BYTES);
  uint16_t date = dos::date_word(e.mtime), time = dos::time_word(e.mtime);
  // The modification time stands in for creation and access as well, so the three stamps of a
  // record always agree.
  for (auto f : {os2::FIND_CREATE_DATE, os2::FIND_ACCESS_DATE, os2::FIND_WRITE_DATE}) f.set(rec, date);
  for (auto f : {os2::FIND_CREATE_TIME, os2::FIND_ACCESS_TIME, os2::FIND_WRITE_TIME}) f.set(rec, time);
  // The record has 32 bits for the size, so a larger file shows the highest value instead of a
  // wrapped, small one.
  uint32_t size = e.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(e.size);
  os2::FIND_SIZE.set(rec, size);
  os2::FIND_ALLOCATED.set(rec, size);
  os2::FIND_ATTRIBUTE.set(rec, e.attr);
  size_t n = e.name.size() > 255 ? 255 : e.name.size();  // native names have at most 255
  os2::FIND_NAME_LENGTH.set(rec, static_cast<uint8_t>(n));
  std::memcpy(rec + os2::FIND_NAME, e.name.data(), n);
}

// Hands out up to *count records of a running search.
uint16_t fill(SearchSlot& s, uint8_t* buffer, uint16_t length, uint16_t* count) {
  // A missing or zero count asks for one record.
  uint16_t wanted = count && *count > 0 ? *count : 1;
  uint32_t room = length / os2::FIND_RECORD_BYTES;
  uint16_t n = 0;
  while (n < wanted) {
    const dos::Entry* e = s.search.peek();
    if (e == nullptr) break;
    // The entry has only been peeked at, so it stays next in line. With room for two records,
    // three wanted and a third match waiting, two are written, *count becomes 2, and the next call
    // starts with the third.
    if (n == room) {
      if (count) *count = n;
      return dos::ERROR_BUFFER_OVERFLOW;
    }
    fill_record(buffer + n * os2::FIND_RECORD_BYTES, *e);
    s.search.advance();
    ++n;
  }
  if (count) *count = n;
  // Running out after at least one record is still success; the caller learns of the shorter batch
  // from *count.
  return n == 0 ? dos::ERROR_NO_MORE_FILES : 0;
}

// ---- environment copies in emulated memory ----

// The environment texts handed out by DOSSCANENV, "NAME=value" each, in
// one segment that only grows, so every far pointer given out stays valid.
struct EnvBlock {
  // Zero means the segment has not been allocated, so a failed allocation is tried again on the
  // next use.
  uint16_t sel = 0;
  uint32_t used = 0;
};

EnvBlock& env_block() {
  static EnvBlock b;
  if (b.sel == 0) b.sel = mem::alloc(65536);
  return b;
}

// Finds or appends the text and gives a far pointer to the part after the equals sign. "PATH" with
// the value "C:\" makes an entry of 8 characters that takes 9 bytes, and the pointer is 5 bytes
// past its start.
bool env_value_far(const char* name, const char* value, farptr* out) {
  EnvBlock& b = env_block();
  if (b.sel == 0) return false;
  uint8_t* base = mem::ptr(mkfp(b.sel, 0), 65536);
  std::string entry = std::string(name) + "=" + value;
  uint32_t at = 0;
  while (at < b.used) {
    const char* e = reinterpret_cast<const char*>(base + at);
    size_t len = std::strlen(e);
    // The whole text is compared, so asking again for an unchanged variable uses no more room,
    // while a changed value gets a new entry and earlier pointers keep showing the old text.
    if (entry == e) {
      *out = mkfp(b.sel, static_cast<uint16_t>(at + std::strlen(name) + 1));
      return true;
    }
    at += static_cast<uint32_t>(len + 1);
  }
  // The terminating zero is counted too, which also keeps the value's offset within 16 bits.
  if (b.used + entry.size() + 1 > 65536) return false;
  std::memcpy(base + b.used, entry.c_str(), entry.size() + 1);
  *out = mkfp(b.sel, static_cast<uint16_t>(b.used + std::strlen(name) + 1));
  b.used += static_cast<uint32_t>(entry.size() + 1);
  return true;
}

// An unreadable far pointer gives an empty string, the same as an empty text.
std::string text_at(farptr fp) {
  std::string_view t;
  return mem::text_at(fp, &t) ? std::string(t) : std::string();
}

// Compares device and inode, not spelling, so two spellings that reach one file match. If either
// cannot be examined the answer is false.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

namespace rt = qn::host::rt;

QN_EXPORT uint16_t DOSOPEN(const char* name, uint16_t* handle, uint16_t* action, uint32_t,
                           uint16_t, uint16_t open_flag, uint16_t open_mode, uint32_t) {
  if (name == nullptr) return dos::ERROR_OPEN_FAILED;
  // The low four bits say what to do with an existing file, the next four whether a missing one
  // may be created.
  unsigned if_exists = open_flag & 0x0F;
  bool create = (open_flag & 0xF0) == os2::CREATE_IF_NEW;
  dos::Resolved r = dos::resolve(name, dos::Want::Create);
  if (r.error != 0) return dos::ERROR_OPEN_FAILED;
  // A device name counts as existing, yet it may be opened even when the flags refuse existing
  // files.
  if (r.exists && r.device == dos::Device::None && if_exists == 0) return dos::ERROR_OPEN_FAILED;
  if (!r.exists && !create) return dos::ERROR_OPEN_FAILED;
  bool replace = r.exists && if_exists == os2::REPLACE_IF_EXISTS;

  rt::OpenSpec spec;
  unsigned access = open_mode & 7;
  spec.read = access != 1;
  // Replacing empties the file, which needs write access even if the caller asked only to read.
  spec.write = access != 0 || replace;
  spec.create = create;
  spec.truncate = replace;
  bool created = false;
  int h = rt::open(name, spec, &created);
  if (h < 0) {
    rt::set_error(errno);
    return dos::ERROR_OPEN_FAILED;
  }
  if (handle) *handle = static_cast<uint16_t>(h);
  // A new file is reported first; of the rest, replaced files are told apart from those opened as
  // they were.
  if (action) *action = created ? os2::FILE_CREATED : replace ? os2::FILE_TRUNCATED : os2::FILE_EXISTED;
  return 0;
}

QN_EXPORT uint16_t DOSREAD(uint16_t handle, void* buffer, uint16_t count, uint16_t* read) {
  // A null buffer is an error even for zero bytes. At the end of the file the read succeeds with a
  // count of 0.
  long r = buffer ? rt::raw_read(handle, buffer, count) : -1;
  if (r < 0) {
    if (read) *read = 0;
    return dos::ERROR_INVALID_HANDLE;
  }
  if (read) *read = static_cast<uint16_t>(r);
  return 0;
}

QN_EXPORT uint16_t DOSWRITE(uint16_t handle, const void* buffer, uint16_t count,
                            uint16_t* written) {
  long w = buffer ? rt::raw_write(handle, buffer, count) : (count == 0 ? 0 : -1);
  if (w < 0) w = 0;
  if (written) *written = static_cast<uint16_t>(w);
  // A short write is a fault, but *written still tells how many bytes went out.
  return w < count ? dos::ERROR_WRITE_FAULT : 0;
}

QN_EXPORT uint16_t DOSCHGFILEPTR(uint16_t handle, int32_t distance, uint16_t method,
                                 uint32_t* position) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The method is an index into the table above, so it has to be checked first.
  if (method > 2 || !rt::valid(handle)) return dos::ERROR_INVALID_HANDLE;
  int64_t p = rt::seek(handle, distance, whence[method]);
  if (p < 0) return dos::ERROR_INVALID_HANDLE;
  if (position) *position = static_cast<uint32_t>(p);
  return 0;
}

QN_EXPORT uint16_t DOSCLOSE(uint16_t handle) {
  rt::close(handle);
  return 0;
}

QN_EXPORT uint16_t DOSDELETE(const char* name, uint32_t) {
  if (name == nullptr) return 1;
  dos::Resolved r = dos::resolve(name, dos::Want::Existing);
  // On Linux, unlink depends on the directory's permissions and not the file's, so a read-only
  // file must be turned away here.
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir || dos::read_only(r.native))
    return 1;
  return ::unlink(r.native.c_str()) == 0 ? 0 : 1;
}

QN_EXPORT uint16_t DOSMOVE(const char* old_name, const char* new_name, uint32_t) {
  if (old_name == nullptr || new_name == nullptr) return dos::ERROR_FILE_NOT_FOUND;
  dos::Resolved from = dos::resolve(old_name, dos::Want::Existing);
  if (from.error != 0) return dos::ERROR_FILE_NOT_FOUND;
  dos::Resolved to = dos::resolve(new_name, dos::Want::Create);
  // The drives are compared before other errors of the new name are looked at. After this point
  // both names share one drive, so testing from.drive alone for 0 is enough.
  if (to.error == dos::ERROR_INVALID_DRIVE || (to.error == 0 && to.drive != from.drive))
    return dos::ERROR_NOT_SAME_DEVICE;
  if (to.error != 0) return dos::ERROR_FILE_NOT_FOUND;
  if (from.device != dos::Device::None || to.device != dos::Device::None || from.drive == 0)
    return dos::ERROR_ACCESS_DENIED;
  int rc;
  if (to.exists) {
    // An existing name is never replaced; only a change of the same
    // file's name (its case) goes through.
    if (!same_file(from.native, to.native)) return dos::ERROR_ACCESS_DENIED;
    std::string target = to.native.substr(0, to.native.rfind('/') + 1);
    // The resolved path of an existing name carries the spelling already on disk. The new spelling
    // is therefore taken from the pattern form and put behind the directory part, which keeps its
    // final slash.
    std::string wanted = dos::resolve(new_name, dos::Want::Pattern).pattern;
    rc = ::rename(from.native.c_str(), (target + wanted).c_str());
  } else {
    // The kernel itself refuses to replace a name that appeared after it was resolved.
    rc = ::renameat2(AT_FDCWD, from.native.c_str(), AT_FDCWD, to.native.c_str(), RENAME_NOREPLACE);
    // EINVAL is how a file system without support for that flag answers, so a plain rename
    // follows.
    if (rc != 0 && errno == EINVAL) rc = ::rename(from.native.c_str(), to.native.c_str());
  }
  if (rc == 0) return 0;
  if (errno == ENOENT || errno == ENOTDIR) return dos::ERROR_FILE_NOT_FOUND;
  if (errno == EXDEV) return dos::ERROR_NOT_SAME_DEVICE;
  return dos::ERROR_ACCESS_DENIED;
}

QN_EXPORT uint16_t DOSQFILEMODE(const char* name, uint16_t* attribute, uint32_t) {
  uint16_t attr = 0;
  if (name != nullptr) {
    dos::Search s;
    // A name that is not found leaves 0 and the call still succeeds, so the result alone does not
    // show whether the file exists.
    if (s.start(name, 0x37) == 0 && s.peek()) attr = s.peek()->attr;
  }
  if (attribute) *attribute = attr;
  return 0;
}

QN_EXPORT uint16_t DOSCHDIR(const char* path, uint32_t) {
  if (path == nullptr || dos::change_dir(path) != 0) return kMinusOne;
  console::refresh_title();
  return 0;
}

QN_EXPORT uint16_t DOSSELECTDISK(uint16_t drive) {
  dos::select_drive(drive);
  // Success is judged by reading the current drive back.
  if (dos::current_drive() != drive) return dos::ERROR_INVALID_DRIVE;
  console::refresh_title();
  return 0;
}

QN_EXPORT uint16_t DOSQCURDISK(uint16_t* drive, uint32_t* drive_map) {
  if (drive) *drive = static_cast<uint16_t>(dos::current_drive());
  if (drive_map) *drive_map = dos::drive_map();
  return 0;
}

QN_EXPORT uint16_t DOSQCURDIR(uint16_t drive, char* buffer, uint16_t* length) {
  int d = drive == 0 ? dos::current_drive() : drive;
  if (!dos::drive_mapped(d)) return dos::ERROR_INVALID_DRIVE;
  if (length == nullptr) return dos::ERROR_INVALID_PARAMETER;
  std::string dir = dos::current_dir(d);
  size_t full = dir.size() + 3;  // with drive letter, colon and backslash
  if (full > 0xFFFF) return dos::ERROR_BUFFER_OVERFLOW;
  // *length is both the room offered and the size reported, so the room is saved before it is
  // overwritten. For a directory text of 9 characters, 12 is reported and required, and 10 bytes
  // are copied.
  uint16_t room = *length;
  *length = static_cast<uint16_t>(full);
  // A null buffer asks only for the size.
  if (buffer == nullptr) return 0;
  if (room < full) return dos::ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

QN_EXPORT uint16_t DOSFINDFIRST(const char* pattern, uint16_t* handle, uint16_t attribute,
                                uint8_t* buffer, uint16_t length, uint16_t* count, uint32_t) {
  // Checked before a slot is taken, so that fill always has room for at least one record.
  if (buffer == nullptr || length < os2::FIND_RECORD_BYTES) return dos::ERROR_BUFFER_OVERFLOW;
  uint16_t asked = handle ? *handle : os2::NEW_SEARCH_HANDLE;
  int h = 0;
  // A handle from 1 to 4 is used as asked, even if its search is still running, which then starts
  // over. Any other value asks for a free slot from 2 to 4; handle 1 is given only on request.
  if (asked >= 1 && asked <= 4) {
    h = asked;
  } else {
    for (int i = 2; i <= 4 && h == 0; ++i)
      if (!slot(i).in_use) h = i;
    if (h == 0) {
      ui::beep();
      return dos::ERROR_NO_MORE_SEARCH_HANDLES;
    }
  }
  SearchSlot& s = slot(h);
  s.in_use = true;
  if (handle) *handle = static_cast<uint16_t>(h);
  if (s.search.start(pattern ? pattern : "", attribute) != 0) {
    s.in_use = false;
    if (count) *count = 0;
    return dos::ERROR_FILE_NOT_FOUND;
  }
  return fill(s, buffer, length, count);
}

QN_EXPORT uint16_t DOSFINDNEXT(uint16_t handle, uint8_t* buffer, uint16_t length, uint16_t* count) {
  if (handle > kSearchHandles) return dos::ERROR_INVALID_HANDLE;
  // A finished search is answered before the buffer is checked, so it gives "no more files"
  // whatever buffer is passed.
  if (handle == 0 || !slot(handle).in_use || slot(handle).search.done()) {
    if (count) *count = 0;
    return dos::ERROR_NO_MORE_FILES;
  }
  if (buffer == nullptr || length < os2::FIND_RECORD_BYTES) return dos::ERROR_BUFFER_OVERFLOW;
  return fill(slot(handle), buffer, length, count);
}

QN_EXPORT uint16_t DOSFINDCLOSE(uint16_t handle) {
  // Assigning a fresh slot drops the search state and frees the number together. Other handles are
  // ignored.
  if (handle >= 1 && handle <= kSearchHandles) slot(handle) = SearchSlot{};
  return 0;
}

QN_EXPORT uint16_t DOSSEARCHPATH(uint16_t flags, const char* path, const char* name, char* buffer,
                                 uint16_t length) {
  if (name == nullptr) return kMinusOne;
  std::vector<std::string> dirs;
  // The current directory goes in first, so it is searched ahead of the list.
  if (flags & 1) dirs.push_back(dos::full_current_dir());
  std::string list;
  if (flags & 2) {
    uint32_t value = 0;
    // With this flag the path argument names an environment variable; without it, it is the
    // directory list itself.
    if (path == nullptr || DOSSCANENV(path, &value) != 0) return kMinusOne;
    list = text_at(value);
  } else if (path != nullptr) {
    list = path;
  }
  for (const std::string& d : dos::split_list(list)) dirs.push_back(d);
  for (const std::string& d : dirs) {
    std::string candidate = dos::join(d, name);
    dos::Search s;
    if (s.start(candidate, 0) != 0) continue;
    // A path the buffer cannot hold is an error, never a shortened path.
    if (buffer == nullptr || candidate.size() + 1 > length) {
      // The caller finds an empty string, not the remains of an earlier one.
      if (buffer != nullptr && length > 0) buffer[0] = 0;
      return dos::ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
    return 0;
  }
  return kMinusOne;
}

QN_EXPORT uint16_t DOSGETENV(uint16_t* environment, uint16_t* command_offset) {
  if (environment) *environment = task::psp();
  if (command_offset) *command_offset = 128;
  return 0;
}

QN_EXPORT uint16_t DOSSCANENV(const char* name, uint32_t* value) {
  if (name == nullptr) return kMinusOne;
  const char* v = std::getenv(name);
  if (v == nullptr) return kMinusOne;
  farptr fp = 0;
  // The host's string lies outside emulated memory, so a copy is handed out. A full segment is
  // reported differently from an unset variable.
  if (!env_value_far(name, v, &fp)) return dos::ERROR_NOT_ENOUGH_MEMORY;
  if (value) *value = fp;
  return 0;
}

QN_EXPORT uint16_t DOSSETMAXFH(uint16_t count) {
  // Any limit other than the exact one asked for counts as failure.
  return rt::set_limit(count) == count ? 0 : dos::ERROR_NOT_ENOUGH_MEMORY;
}
