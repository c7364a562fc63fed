// COPY and TYPE.
//
// A copy reads its sources and writes its destination in 4096-byte pieces,
// pumping the message queue between them and stopping at the break
// request.  Text mode (the default when sources are joined) ends the data
// of a source at its first Ctrl-Z and writes one Ctrl-Z at the end; an
// append in text mode writes over the Ctrl-Z bytes that close the
// destination.
//
// No copy loses a file.  A destination that is created is written as a new
// file beside the place it takes and renamed into it once the copy is
// complete, so a copy broken off (or failing) leaves an old destination as
// it was and a new one not there at all.  An append into an existing
// destination gives it back its old length and its closing bytes when it
// is broken off.  A source and a destination are the same file when their
// device and inode are, whatever the names say.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <new>
#include <vector>

#include "oscmd/oscmd_internal.h"
#include "qn/blocks/envir.h"
#include "qn/commons.h"
#include "qn/clib.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/ending.h"
#include "qn/engine_control.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/resource.h"

namespace qn::oscmd {
namespace {

// Copy flags.
enum : int {
  ONE_PER_SOURCE = 1,  // each source has its own destination
  APPEND = 2,          // the sources are joined into one destination
  CREATE = 4,          // the destination is created for the first source
  REPORT = 8,          // each copy and each error is reported
  BINARY = 16,         // clear: text mode
};

constexpr size_t kPiece = 4096;
constexpr char kCtrlZ = 0x1A;

// The texts of the engine's resources.
const res::String kStrings[] = {{105, "Copy Failed"}};
const res::StringTable strings("QNCORE", kStrings);

// Reports are switched off while TYPE runs a copy.
bool quiet = false;

bool reporting(int flags) { return (flags & REPORT) != 0 && !quiet; }

// The failure box of a destination that cannot be written, unless the
// settings ask for silence.
void copy_failed_box(const std::string& destination) {
  if (profile::get_int("QAFLAGS", "NOCOPYERRORS", 0, "WQUARN.INI") != 0) return;
  const char* text = res::string("QNCORE", 105);
  ui::message_box(0, text ? text : "Copy Failed", destination.c_str(), ui::MB_OK);
}

mode_t default_mode() {
  static mode_t m = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return m;
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// ---- sources -------------------------------------------------------------------

struct Source {
  int fd = -1;       // a file
  int handle = -1;   // a device, through the C library
  bool empty = false;  // the NUL device
  int error = 0;       // why the file could not be opened (0: not there)
  struct stat st {};

  ~Source() { close(); }

  bool open(const std::string& dos_path) {
    dos::Resolved r = dos::resolve(dos_path, dos::Want::Existing);
    if (r.error != 0) return false;
    if (r.device == dos::Device::Nul) {
      empty = true;
      return true;
    }
    if (r.device != dos::Device::None) {
      handle = _OPEN(dos_path.c_str(), crt::OPEN_RDONLY | crt::OPEN_BINARY);
      return handle >= 0;
    }
    // Only ordinary files are read (opening a pipe would wait for a writer).
    struct stat before;
    if (r.is_dir || ::stat(r.native.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
    fd = ::open(r.native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close();
      return false;
    }
    return true;
  }

  long read(char* buffer, size_t n) {
    if (empty) return 0;
    if (handle >= 0) return _READ(handle, buffer, static_cast<unsigned>(n));
    for (;;) {
      ssize_t r = ::read(fd, buffer, n);
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  }

  void close() {
    if (fd >= 0) ::close(fd);
    if (handle >= 0) _CLOSE(handle);
    fd = handle = -1;
  }
};

// ---- destinations ----------------------------------------------------------------

// One destination: a new file written beside its place, an existing file
// appended to, or a device.
class Destination {
 public:
  explicit Destination(std::string dos_name) : name_(std::move(dos_name)) {}
  ~Destination() { abandon(); }

  const std::string& name() const { return name_; }
  bool open() const { return fd_ >= 0 || handle_ >= 0; }
  bool appending_in_place() const { return in_place_; }
  const FileId& id() const { return id_; }

  // Creates the destination: false when it cannot be made (a missing
  // directory, a read-only file, a directory in the way).
  bool create() {
    dos::Resolved r = dos::resolve(name_, dos::Want::Create);
    if (r.error != 0) return false;
    if (r.device != dos::Device::None) return open_device();
    if (r.exists && r.is_dir) return false;
    std::string target = r.native;
    mode_t mode = default_mode();
    if (r.exists) {
      if (dos::read_only(r.native)) return false;
      char real[PATH_MAX];
      if (::realpath(r.native.c_str(), real) != nullptr) target = real;
      struct stat st;
      if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    target_ = target;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::random_device rd;
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
      char tail[16];
      std::snprintf(tail, sizeof tail, "/.QN%06X.CPY", static_cast<unsigned>(rd() & 0xFFFFFF));
      std::string temp = dir + tail;
      fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ >= 0) temp_ = temp;
      else if (errno != EEXIST) break;
    }
    if (fd_ < 0) return false;
    // The work file is this run's while it is locked; every end of the
    // run removes it, and a later start removes it when its run is gone.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    ending::register_work_file(temp_);
    ::fchmod(fd_, mode);
    if (r.exists) {
      struct stat st;
      // The new file keeps the old one's owner where this user may give
      // it (its group, at least, when it is one of the user's).
      if (::stat(target.c_str(), &st) == 0 && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
          ::fchown(fd_, st.st_uid, st.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      }
      ::fchmod(fd_, mode);
    }
    position_ = end_ = 0;
    return true;
  }

  // Opens an existing destination to append to it: the write position is
  // its end, or in text mode the first of the Ctrl-Z bytes that close it.
  bool open_to_append(bool text) {
    dos::Resolved r = dos::resolve(name_, dos::Want::Existing);
    if (r.error != 0 || r.is_dir) return false;
    if (r.device != dos::Device::None) return open_device();
    if (dos::read_only(r.native)) return false;
    fd_ = ::open(r.native.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      abandon();
      return false;
    }
    in_place_ = true;
    target_in_place_ = r.native;
    id_ = {true, st.st_dev, st.st_ino};
    old_length_ = st.st_size;
    position_ = old_length_;
    if (text) {
      // Walk back over the closing Ctrl-Z bytes.
      char c;
      while (position_ > 0 && ::pread(fd_, &c, 1, position_ - 1) == 1 && c == kCtrlZ) --position_;
    }
    // What follows the write position stays unless it is written over.
    mark_ = position_;
    end_ = old_length_;
    return true;
  }

  // Writes at the write position.
  bool write(const char* data, size_t n) {
    if (n == 0) return true;
    if (handle_ >= 0) return _WRITE(handle_, data, static_cast<unsigned>(n)) == static_cast<int>(n) || fail();
    if (::lseek(fd_, position_, SEEK_SET) < 0 || !write_all(fd_, data, n)) return fail();
    position_ += static_cast<off_t>(n);
    if (position_ > end_) end_ = position_;
    return true;
  }

  // In text mode each source ends with one Ctrl-Z; the next source of a
  // join writes over it (the destination still ends with it when no other
  // source follows).
  void back_over_ctrl_z() {
    if (fd_ >= 0 && position_ > 0) --position_;
  }

  // The destination takes the source's time of last change when it is
  // completed.
  void keep_time_of(const struct stat& source) {
    keep_time_ = true;
    time_ = source.st_mtim;
  }

  // Completes the destination: the new file is written out and closed
  // before it takes its place, an appended file ends after the last byte
  // written and is written out.  False, with the reason in error(), when
  // that fails: a new file is then removed and the old destination kept;
  // an appended one gets back its old length.
  bool commit() {
    bool ok = true;
    if (fd_ >= 0) {
      if (::ftruncate(fd_, end_) != 0) ok = fail();
      if (ok && keep_time_) {
        struct timespec t[2];
        t[0].tv_sec = 0;
        t[0].tv_nsec = UTIME_OMIT;
        t[1] = time_;
        ::futimens(fd_, t);
      }
      if (ok && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ok = fail();
      if (!ok) {
        abandon();
        return false;
      }
      int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR) {
        ok = fail();
        if (in_place_) give_back_old_length();
      }
      if (!temp_.empty()) {
        if (!ok || ::rename(temp_.c_str(), target_.c_str()) != 0) {
          if (ok) ok = fail();
          ::unlink(temp_.c_str());
        }
        ending::forget_work_file(temp_);
        temp_.clear();
      }
    }
    if (handle_ >= 0 && _CLOSE(handle_) != 0) ok = fail();
    handle_ = -1;
    return ok;
  }

  // The reason of the last failure (a native error number).
  int error() const { return error_; }
  // Notes errno as the reason of a failure; false.
  bool fail() {
    error_ = errno ? errno : EIO;
    return false;
  }

  // Gives up: a new file is removed, an appended one gets back its old
  // length and its closing Ctrl-Z bytes.
  void abandon() {
    if (fd_ >= 0) {
      if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        ending::forget_work_file(temp_);
        temp_.clear();
      } else if (in_place_) {
        give_back_old_length();
      }
      ::close(fd_);
      fd_ = -1;
    }
    if (handle_ >= 0) _CLOSE(handle_);
    handle_ = -1;
  }

  // An appended file gets back its old length and its closing Ctrl-Z
  // bytes.
  void give_back_old_length() {
    int fd = fd_ >= 0 ? fd_ : ::open(target_in_place_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (::ftruncate(fd, mark_) == 0) {
      std::string closing(static_cast<size_t>(old_length_ - mark_), kCtrlZ);
      if (!closing.empty()) (void)::pwrite(fd, closing.data(), closing.size(), mark_);
      (void)::ftruncate(fd, old_length_);
    }
    if (fd != fd_) ::close(fd);
  }

 private:
  bool open_device() {
    handle_ = _OPEN(name_.c_str(), crt::OPEN_WRONLY | crt::OPEN_BINARY);
    return handle_ >= 0;
  }

  std::string name_;
  std::string temp_;    // the new file while it is written
  std::string target_;  // the place it takes
  int fd_ = -1;
  int handle_ = -1;     // a device
  bool in_place_ = false;
  FileId id_;
  off_t position_ = 0;
  off_t end_ = 0;       // the end of what was written
  off_t old_length_ = 0;
  off_t mark_ = 0;      // where the appended data begins
  bool keep_time_ = false;
  struct timespec time_ {};
  int error_ = 0;
  std::string target_in_place_;  // the appended file's native path
};

// The report of a source that cannot be opened: running out of file
// descriptors is said as such, never as a missing file.
void source_failed(const Source& src, const std::string& source) {
  if (src.error == EMFILE || src.error == ENFILE)
    print("Cannot open source file %s: %s\n", source.c_str(), std::strerror(src.error));
  else
    print("Cannot open source file %s\n", source.c_str());
}

// A destination that did not take what was written: the reason on the
// console (whatever the output is bound to), then the failure box.
void destination_failed(const Destination& dst) {
  if (dst.error() != 0) console_failure("Error writing file " + dst.name() + ": " + std::strerror(dst.error()));
  copy_failed_box(dst.name());
}

// What became of one source.
enum class Result {
  Copied,
  Skipped,        // the destination itself, appended to
  SourceMissing,  // the source cannot be opened: the others go on
  Failed,         // the destination cannot be written
  Broken,         // the break request stopped the copy
};

// Copies one source into an open destination.
Result transfer(Source& src, Destination& dst, int flags) {
  const bool text = (flags & BINARY) == 0;
  std::vector<char> buffer(kPiece);
  for (;;) {
    long n = src.read(buffer.data(), kPiece);
    if (n < 0) return Result::Failed;
    if (n == 0) break;
    size_t take = static_cast<size_t>(n);
    bool end = false;
    if (text) {
      if (const void* z = std::memchr(buffer.data(), kCtrlZ, take)) {
        take = static_cast<size_t>(static_cast<const char*>(z) - buffer.data());
        end = true;
      }
    }
    if (!dst.write(buffer.data(), take)) return Result::Failed;
    _GOODWINDOWAPP();
    if (break_pending()) return Result::Broken;
    if (end) break;
  }
  if (text && !dst.write(&kCtrlZ, 1)) return Result::Failed;
  return Result::Copied;
}

// One file onto a destination of its own (a plain copy).
Result copy_file(const std::string& source, const std::string& destination, int flags) {
  Source src;
  if (!src.open(source)) {
    if (reporting(flags)) source_failed(src, source);
    return Result::SourceMissing;
  }
  if (identity(source) == identity(destination)) {
    if (reporting(flags)) print("Cannot copy a file onto itself %s\n", source.c_str());
    return Result::Failed;
  }
  Destination dst(destination);
  if (!dst.create()) {
    if (reporting(flags)) print("Cannot open destination file %s\n", destination.c_str());
    return Result::Failed;
  }
  Result r = transfer(src, dst, flags);
  if (r == Result::Copied && src.fd >= 0) dst.keep_time_of(src.st);
  if (r != Result::Copied) {
    dst.abandon();
    if (r == Result::Failed) destination_failed(dst);
    return r;
  }
  if (!dst.commit()) {
    destination_failed(dst);
    return Result::Failed;
  }
  if (reporting(flags)) print("Copied %s to %s\n", source.c_str(), destination.c_str());
  return Result::Copied;
}

// One source joined onto the destination of a concatenation.  The first
// source that opens creates the destination, unless it is the destination
// itself, which is then appended to in place.  A destination that is being
// made new reads the old file of its name like any other source.
Result join_file(const std::string& source, Destination& dst, int* flags) {
  Source src;
  if (!src.open(source)) {
    if (reporting(*flags)) source_failed(src, source);
    return Result::SourceMissing;
  }
  const FileId sid = identity(source);
  const bool text = (*flags & BINARY) == 0;
  if (!dst.open()) {
    if (sid == identity(dst.name())) {
      *flags &= ~CREATE;
      if (!dst.open_to_append(text)) {
        copy_failed_box(dst.name());
        return Result::Failed;
      }
      return Result::Skipped;
    }
    if ((*flags & CREATE) != 0) {
      if (!dst.create()) {
        if (reporting(*flags)) print("Cannot open destination file %s\n", dst.name().c_str());
        return Result::Failed;
      }
    } else if (!dst.open_to_append(text)) {
      copy_failed_box(dst.name());
      return Result::Failed;
    }
    *flags &= ~CREATE;
  } else if (dst.appending_in_place() && sid == dst.id()) {
    // The file being appended to: nothing to add.
    return Result::Skipped;
  }
  Result r = transfer(src, dst, *flags);
  if (r == Result::Failed) destination_failed(dst);
  if (r != Result::Copied) return r;
  if (text) dst.back_over_ctrl_z();
  if (reporting(*flags)) print("Copied %s to %s\n", source.c_str(), dst.name().c_str());
  return Result::Copied;
}

// Removes the options /A and /B (either case) standing as words of their
// own or behind a name; a "/" that begins a path is left alone.
void take_options(std::string& text, bool* ascii, bool* binary) {
  for (size_t i = 0; i + 1 < text.size();) {
    char o = text[i + 1];
    bool option = text[i] == '/' && (o == 'A' || o == 'a' || o == 'B' || o == 'b');
    char after = i + 2 < text.size() ? text[i + 2] : ' ';
    if (option && (static_cast<unsigned char>(after) <= ' ' || after == '+' || after == ',' || after == '/' || after == '>')) {
      if (o == 'A' || o == 'a') *ascii = true;
      else *binary = true;
      text.replace(i, 2, " ");
      continue;
    }
    ++i;
  }
}

// The words of the text split at blanks, "+" and ","; *after_plus counts
// those after the last "+".
std::vector<std::string> split_words(const std::string& text, size_t* after_plus) {
  std::vector<std::string> words;
  *after_plus = 0;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) {
      words.push_back(cur);
      ++*after_plus;
    }
    cur.clear();
  };
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '>') {
      flush();
    } else if (c == '+') {
      flush();
      *after_plus = 0;
    } else {
      cur.push_back(c);
    }
  }
  flush();
  return words;
}

// A source completed against the current directory, with "*.*" for a
// missing name part and "\*.*" for a directory.
std::string complete_source(const std::string& word) {
  std::string s = upper(word);
  if (name_part(s).empty()) s += "*.*";
  else if (!has_wild(s) && is_directory(s)) s += "\\*.*";
  return dos::absolute(s);
}

// The files a completed source stands for, in the order of the directory
// search; a name without wildcards stands for itself even when missing (so
// that opening it reports it).
std::vector<std::string> source_files(const std::string& source) {
  std::vector<std::string> files;
  if (!has_wild(name_part(source))) {
    files.push_back(source);
    return files;
  }
  for (const Match& m : matches(source, false)) files.push_back(dir_part(source) + m.name);
  return files;
}

}  // namespace

bool cmd_copy(std::string text) {
  bool ascii = false, binary_option = false;
  take_options(text, &ascii, &binary_option);
  if (!take_redirection(text)) return false;
  const bool plus = text.find('+') != std::string::npos;
  size_t after_plus = 0;
  std::vector<std::string> words = split_words(text, &after_plus);
  if (words.empty()) {
    print("Required parameter is missing\n");
    return false;
  }
  int flags = REPORT | BINARY;
  if (plus ? !binary_option : ascii) flags &= ~BINARY;

  std::vector<std::string> sources;
  std::string destination;
  if (plus && after_plus == 1) {
    sources = words;
    destination = words.front();
  } else if (words.size() == 1) {
    sources = words;
    destination = ".";
  } else {
    sources.assign(words.begin(), words.end() - 1);
    destination = words.back();
  }
  for (std::string& s : sources) s = complete_source(s);

  const bool join = plus || words.size() >= 3 ||
                    (words.size() == 2 && has_wild(sources.front()) && !is_directory(destination) &&
                     !name_part(destination).empty() && !has_wild(destination));
  bool ok = true;
  if (join) {
    flags = APPEND | CREATE | (flags & REPORT) | (binary_option ? BINARY : 0);
    std::vector<std::string> files;
    for (const std::string& source : sources) {
      std::vector<std::string> found = source_files(source);
      if (found.empty()) {
        if (reporting(flags)) print("Cannot open source file %s\n", source.c_str());
        ok = false;
      }
      files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty()) return false;
    // A directory or a pattern as the destination: the name of the first
    // source in it, or made from the pattern.
    if (is_directory(destination)) destination = dos::join(destination, name_part(files.front()));
    else if (has_wild(name_part(destination)))
      destination = dir_part(destination) + wildcard_name(name_part(destination), name_part(files.front()));
    Destination dst(destination);
    bool any = false;
    for (const std::string& file : files) {
      Result r = join_file(file, dst, &flags);
      if (r == Result::Broken || r == Result::Failed) {
        dst.abandon();
        return false;
      }
      if (r == Result::SourceMissing) ok = false;
      else any = true;
    }
    if (dst.open() && !dst.commit()) {
      destination_failed(dst);
      return false;
    }
    return ok && any;
  }

  // One source, one destination: each matching file to a name made from
  // the destination pattern.
  flags |= ONE_PER_SOURCE;
  const std::string& source = sources.front();
  if (name_part(destination) == "*.*") destination = dir_part(destination).empty() ? "." : dir_part(destination);
  std::string dest_dir, pattern;
  if (is_directory(destination)) {
    dest_dir = destination;
    pattern = "*.*";
  } else {
    dest_dir = dir_part(destination);
    pattern = name_part(destination);
  }
  std::vector<std::string> files = source_files(source);
  if (files.empty()) {
    if (reporting(flags)) print("Cannot open source file %s\n", source.c_str());
    return false;
  }
  for (const std::string& file : files) {
    std::string target = wildcard_name(pattern, name_part(file));
    if (target.empty()) {
      if (reporting(flags)) print("Cannot open destination file %s\n", destination.c_str());
      ok = false;
      continue;
    }
    if (!dest_dir.empty()) target = dos::join(dest_dir, target);
    Result r = copy_file(file, target, flags);
    if (r == Result::Broken) return false;
    if (r != Result::Copied) ok = false;
  }
  return ok;
}

bool copy_quietly(const std::string& text) {
  quiet = true;
  struct Restore {
    ~Restore() { quiet = false; }
  } restore;
  return cmd_copy(text);
}

// The console's width in characters (80 unless the engine says else).
size_t console_width() {
  const int w = block_far(Blk::ENVIR) != 0 ? envir::LINE_WIDTH.get() : 0;
  return w >= 20 && w <= 1000 ? static_cast<size_t>(w) : 80;
}

bool cmd_type(std::string text) {
  text = upper(text);
  bool more = false;
  size_t bar = text.find('|');
  if (bar != std::string::npos) {
    more = trim(std::string_view(text).substr(bar + 1)).rfind("MORE", 0) == 0;
    text.erase(bar);
  }
  size_t gt = text.find('>');
  if (gt != std::string::npos) {
    const bool append = gt + 1 < text.size() && text[gt + 1] == '>';
    std::string destination = first_word(std::string_view(text).substr(gt + (append ? 2 : 1)));
    std::string file = first_word(std::string_view(text).substr(0, gt));
    if (destination.empty() || file.empty()) {
      print("Required parameter is missing\n");
      return false;
    }
    // ">>" onto a file that is not there yet creates it: a text-mode copy,
    // not a join whose first part is missing.
    if (append) {
      dos::Resolved there = dos::resolve(destination, dos::Want::Existing);
      if (there.error == 0) return copy_quietly(destination + " + " + file + " ");
      return copy_quietly(file + " " + destination + " /A");
    }
    return copy_quietly(file + " " + destination);
  }
  std::string file = first_word(text);
  Source src;
  if (file.empty() || !src.open(file)) {
    print("Cannot open source file %s for TYPE command\n", file.c_str());
    return false;
  }
  // The file is read in pieces and shown line by line; a line longer
  // than the console is wide is shown in pieces of its width, so nothing
  // more than one screen line is held.
  const size_t width = console_width();
  std::string line;
  int lines = 0;
  // Large pieces make few reads; with too little memory for one, small
  // ones do.
  std::vector<char> buffer;
  try {
    buffer.resize(1 << 16);
  } catch (const std::bad_alloc&) {
    buffer.resize(2048);
  }
  bool end = false;
  while (!end && !break_pending()) {
    long n = src.read(buffer.data(), buffer.size());
    if (n <= 0) break;
    const char* p = buffer.data();
    const char* stop = p + n;
    if (const void* z = std::memchr(p, kCtrlZ, static_cast<size_t>(n))) {
      stop = static_cast<const char*>(z);
      end = true;
    }
    while (p < stop) {
      // The rest of the line up to its line feed, taken a piece at a time:
      // as much as fits in the console's width at once.
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
      const char* piece_end = nl ? nl : stop;
      while (p < piece_end) {
        if (line.size() >= width && *p != '\r') {
          console_line(line);
          line.clear();
          _GOODWINDOWAPP();
        }
        size_t take = std::min(line.size() < width ? width - line.size() : 0, static_cast<size_t>(piece_end - p));
        if (take == 0) {
          line.push_back(*p++);  // a carriage return past the width
          continue;
        }
        line.append(p, take);
        p += take;
      }
      if (nl == nullptr) break;
      p = nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      console_line(line);
      line.clear();
      if (more && ++lines % 24 == 0) {
        console_line("");
        console_line("--More--");
        wait_key();
        console_line("");
      }
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  console_line(line);
  return true;
}

}  // namespace qn::oscmd
