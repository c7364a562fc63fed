// TVirtFile, the line-chunk text buffer, and the file-name helpers.
//
// A chunk's bytes are whole lines, each ended by CR LF:
//
//   | line 1 | CR LF | line 2 | CR LF | ... | line n | CR LF |
//
// A chunk that is unchanged is backed by its byte range of the source
// file (read again, the range gives the same bytes: a 0x1A ends them, a
// line ended by LF alone gets its CR, a last line without an end gets its
// CR LF); a changed chunk that leaves the chunk window is backed by its
// spill file, which holds exactly its bytes.  The file written by Save is
// the chunks' bytes in order, without the final CR LF when the loaded file
// had none, and one closing 0x1A.
//
// Decisions where the description leaves the choice:
// - A line longer than a read block: the chunk goes on reading block by
//   block until a line end, a 0x1A or the end of the file, so the line
//   stays whole.
// - A chunk whose spill file or source cannot be read again: the beep
//   sounds and the chunk shows as many empty lines as it holds, without
//   taking them as its text; it is read again at the next use, and Save
//   refuses to write a file while one cannot be read.
// - The old file cannot be moved to its backup name: Save writes nothing
//   and reports 16453; the text and the file stay as they were.
// - FullPath of a name on a drive that is not mapped: the absolute DOS
//   text all the same; opening it fails later with the usual message.
// - Packing closes a chunk as soon as its size passes 7,373 bytes (while
//   the lines hold more than 16,382 characters), a line of more than
//   9,009 bytes included.
#include "wpvirt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qn/dosname.h"
#include "qn/msgbox.h"
#include "ved_ids.h"

namespace qn::edit {
namespace {

constexpr size_t kReadBlock = 7373;
constexpr size_t kPackLimit = 7373;
constexpr uint32_t kSplitCharacters = 16383;
constexpr uint32_t kGrowCharacters = 24575;
constexpr uint32_t kShrinkCharacters = 4095;
constexpr size_t kWindow = 3;
constexpr size_t kSpillWarning = 61440;
constexpr char kEof = 0x1A;

std::string native_of(const std::string& dos_name) {
  const dos::Resolved r = dos::resolve(dos_name, dos::Want::Create);
  return r.error == 0 ? r.native : std::string();
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads up to n bytes at offset; -1 on an error.
ssize_t read_at(int fd, std::string& out, size_t n, off_t offset) {
  const size_t start = out.size();
  out.resize(start + n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + start + got, n - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      out.resize(start);
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(start + got);
  return static_cast<ssize_t>(got);
}

// A chunk's bytes from the raw bytes of its range: cut at a 0x1A, a line
// ended by LF alone given its CR, a last line without an end given CR LF.
std::string normalise(const char* p, size_t n) {
  if (const void* z = std::memchr(p, kEof, n)) n = static_cast<const char*>(z) - p;
  std::string out;
  out.reserve(n + 2);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) out.push_back('\r');
    out.push_back(p[i]);
  }
  if (!out.empty() && !(out.size() >= 2 && out[out.size() - 2] == '\r' && out.back() == '\n')) out += "\r\n";
  return out;
}

void split_lines(const std::string& bytes, std::vector<std::string>& into) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    into.emplace_back(bytes, start, end - start);
    start = end + 2;
  }
}

// The characters the system's alphanumeric test accepts in a name: ASCII
// letters and digits, and the letters of the ANSI set.
bool alphanumeric(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

bool allowed(unsigned char c) { return alphanumeric(c) || std::strchr("!#$%&'()-^_`{}~@", c) != nullptr; }

void show_message(uint16_t text_id) {
  ui::message_box(0, text(text_id), text(str::ERROR_CAPTION), ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

unsigned temp_counter = 0;

}  // namespace

// ---------------------------------------------------------------- names

std::string FullPath(const std::string& name) { return dos::absolute(name); }

bool IsValidDosPath(const std::string& name) {
  if (name.empty()) return false;
  const std::string full = FullPath(name);
  if (full.size() < 3 || full[1] != ':') return false;
  const unsigned char drive = static_cast<unsigned char>(full[0]);
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  const size_t slash = full.find_last_of('\\');
  if (slash == std::string::npos || slash < 2) return false;
  const std::string dir = full.substr(2, slash - 1);
  const std::string file = full.substr(slash + 1);
  if (dir.empty()) return false;
  for (unsigned char c : dir)
    if (!allowed(c) && c != '\\' && c != '.') return false;
  const size_t dot = file.find('.');
  const std::string base = file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  if (base.empty() || base.size() > 8) return false;
  for (unsigned char c : base)
    if (!allowed(c)) return false;
  if (ext.size() > 4) return false;
  for (size_t i = 1; i < ext.size(); ++i)
    if (!allowed(static_cast<unsigned char>(ext[i]))) return false;
  return true;
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  const dos::Resolved r = dos::resolve(name, dos::Want::Existing);
  return r.error == 0 && r.exists && !r.is_dir && r.device == dos::Device::None;
}

bool IsReadOnly(const std::string& name) {
  if (!FileExists(name)) return false;
  const std::string native = native_of(name);
  struct stat st{};
  if (::stat(native.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(native.c_str(), W_OK) != 0;
}

std::string BackupName(const std::string& name, const char* ext) {
  std::string full = FullPath(name);
  const std::string extension = ext && *ext ? ext : ".BAK";
  const size_t slash = full.find_last_of('\\');
  const size_t dot = full.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) full.resize(dot);
  return full + extension;
}

std::string TempName() {
  std::string dir;
  if (const char* tmp = std::getenv("TMP"); tmp && *tmp)
    dir = tmp[0] == '/' ? dos::to_dos(tmp) : FullPath(tmp);
  if (dir.empty()) dir = dos::full_current_dir();
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  static const char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 4096; ++attempt) {
    const unsigned v = (static_cast<unsigned>(::getpid()) * 7919u + ++temp_counter * 104729u) & 0xFFFFFu;
    std::string name = dir + "kwe";
    for (int shift = 16; shift >= 0; shift -= 4) name += kHex[(v >> shift) & 0xF];
    const std::string native = native_of(name);
    if (native.empty()) return {};
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// ---------------------------------------------------------------- spill files

TTempFile::TTempFile(const std::string& native, Mode mode) {
  if (mode == kCreate)
    fd_ = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  else
    fd_ = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) ui::beep();
}

TTempFile::~TTempFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TTempFile::LoadThis(const std::string& bytes) {
  if (fd_ < 0) return false;
  if (bytes.size() > kSpillWarning)
    ui::message_box(0, "TTempFile::LoadThis( TFileChunks\t*tMem )", "maxint error", ui::MB_OK);
  if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
  if (!write_all(fd_, bytes.data(), bytes.size())) return false;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool TTempFile::ReadAll(std::string& out) {
  if (fd_ < 0) return false;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return false;
  out.clear();
  const ssize_t got = read_at(fd_, out, static_cast<size_t>(st.st_size), 0);
  return got == st.st_size;
}

// ---------------------------------------------------------------- buffer

TVirtFile::TVirtFile() = default;

TVirtFile::~TVirtFile() { Reset(); }

// A temporary name is made as an empty file of its own, so the file a
// buffer is to delete on close goes with every Reset, not only with the
// buffer: a pane that loads another file leaves no temporary behind.
void TVirtFile::Reset() {
  if (delete_on_close_ && !source_.empty()) {
    const std::string native = native_of(source_);
    if (!native.empty()) ::unlink(native.c_str());
  }
  display_.clear();
  source_.clear();
  for (Chunk& c : chunks_) drop_spill(c);
  chunks_.clear();
  lines_.clear();
  dirty_ = false;
  characters_ = 0;
  current_ = kNone;
  first_line_ = 0;
  longest_ = 0;
  bytes_ = 0;
  delete_on_close_ = false;
  last_unterminated_ = false;
  total_ = 0;
}

bool TVirtFile::Load(const std::string& name, bool delete_on_close) {
  Reset();
  display_ = name.empty() ? TempName() : FullPath(name);
  source_ = display_;
  delete_on_close_ = delete_on_close;
  if (display_.empty()) return true;
  if (!FileExists(display_)) {
    delete_on_close_ = false;
  } else {
    const int fd = ::open(native_of(display_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      show_message(str::CANNOT_READ);
      return false;
    }
    struct stat st{};
    const off_t length = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    off_t read_so_far = 0;
    bool eof = false;
    while (!eof && read_so_far < length) {
      std::string raw;
      bool short_read = false;
      for (;;) {
        const ssize_t got = read_at(fd, raw, kReadBlock, read_so_far + static_cast<off_t>(raw.size()));
        if (got < 0) {
          ::close(fd);
          Reset();
          display_ = source_ = name.empty() ? std::string() : FullPath(name);
          show_message(str::CANNOT_READ);
          return false;
        }
        if (static_cast<size_t>(got) < kReadBlock) short_read = true;
        if (const void* z = std::memchr(raw.data(), kEof, raw.size())) {
          raw.resize(static_cast<const char*>(z) - raw.data());
          eof = true;
          break;
        }
        if (short_read) break;
        const size_t lf = raw.rfind('\n');
        if (lf != std::string::npos) {
          raw.resize(lf + 1);
          break;
        }
      }
      if (raw.empty()) break;
      Chunk c;
      c.source_offset = read_so_far;
      c.source_length = static_cast<uint32_t>(raw.size());
      c.bytes = normalise(raw.data(), raw.size());
      last_unterminated_ = raw.back() != '\n';
      std::vector<std::string> lines;
      split_lines(c.bytes, lines);
      c.lines = static_cast<uint32_t>(lines.size());
      for (const std::string& l : lines) {
        note_longest(l.size());
        bytes_ += static_cast<uint32_t>(l.size() + 2);
      }
      total_ += static_cast<int32_t>(c.lines);
      read_so_far += static_cast<off_t>(raw.size());
      chunks_.push_back(std::move(c));
      release(chunks_.back());
    }
    ::close(fd);
  }
  if (total_ == 0) {
    Chunk c;
    c.source_offset = 0;
    chunks_.push_back(std::move(c));
    last_unterminated_ = false;
  }
  make_current(0);
  if (total_ == 0) {
    lines_.emplace_back();
    chunks_[0].modified = true;
    dirty_ = true;
    total_ = 1;
    bytes_ = 2;
  }
  return true;
}

uint32_t TVirtFile::GetByteCount() const {
  return last_unterminated_ && bytes_ >= 2 ? bytes_ - 2 : bytes_;
}

size_t TVirtFile::loaded_chunks() const {
  size_t n = 0;
  for (const Chunk& c : chunks_)
    if (c.loaded && (!c.bytes.empty() || !c.cache.empty())) ++n;
  return n;
}

std::vector<std::string> TVirtFile::spill_files() const {
  std::vector<std::string> names;
  for (const Chunk& c : chunks_)
    if (!c.spill.empty()) names.push_back(c.spill);
  return names;
}

// ---------------------------------------------------------------- chunks

uint32_t TVirtFile::lines_of(size_t k) const {
  if (k == current_ && chunks_[k].unpacked) return static_cast<uint32_t>(lines_.size());
  return chunks_[k].lines;
}

void TVirtFile::note_longest(size_t length) {
  longest_ = static_cast<uint16_t>(std::max<size_t>(longest_, std::min<size_t>(length, 0xFFFF)));
}

void TVirtFile::drop_spill(Chunk& c) {
  if (!c.spill.empty()) ::unlink(c.spill.c_str());
  c.spill.clear();
}

bool TVirtFile::read_source(const Chunk& c, std::string& out) const {
  const int fd = ::open(native_of(source_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string raw;
  const ssize_t got = read_at(fd, raw, c.source_length, c.source_offset);
  ::close(fd);
  if (got != static_cast<ssize_t>(c.source_length)) return false;
  out = normalise(raw.data(), raw.size());
  return true;
}

void TVirtFile::rebuild(Chunk& c) {
  if (c.cache.empty() || c.bytes_current) return;
  c.bytes.clear();
  for (const std::string& l : c.cache) {
    c.bytes += l;
    c.bytes += "\r\n";
  }
  c.lines = static_cast<uint32_t>(c.cache.size());
  c.bytes_current = true;
}

// Brings a chunk's bytes into memory.
bool TVirtFile::load_chunk(Chunk& c) {
  if (c.loaded) {
    rebuild(c);
    return true;
  }
  bool ok = true;
  if (!c.spill.empty()) {
    TTempFile f(c.spill, TTempFile::kOpen);
    ok = f.ReadAll(c.bytes);
  } else if (c.source_length != 0) {
    ok = read_source(c, c.bytes);
  }
  if (!ok) {
    ui::beep();
    c.bytes.clear();
    for (uint32_t i = 0; i < c.lines; ++i) c.bytes += "\r\n";
    c.unpacked = false;
    return false;
  }
  c.loaded = true;
  c.unpacked = false;
  return true;
}

// Drops a chunk from memory; a changed chunk first goes to its spill file.
void TVirtFile::release(Chunk& c) {
  if (c.modified && c.spill.empty() && c.loaded) {
    rebuild(c);
    if (!c.bytes.empty()) {
      const std::string name = native_of(TempName());
      if (name.empty()) return;  // no spill file: the chunk stays in memory
      ::unlink(name.c_str());
      TTempFile f(name, TTempFile::kCreate);
      if (!f.ok() || !f.LoadThis(c.bytes)) {
        ::unlink(name.c_str());
        return;  // the chunk stays in memory rather than lose its text
      }
      c.spill = name;
    }
  }
  if (!c.loaded && c.bytes.empty() && c.cache.empty()) {
    c.unpacked = false;
    return;
  }
  c.lines = c.cache.empty() ? c.lines : static_cast<uint32_t>(c.cache.size());
  c.cache.clear();
  c.cache.shrink_to_fit();
  c.bytes.clear();
  c.bytes.shrink_to_fit();
  c.bytes_current = false;
  c.loaded = false;
  c.unpacked = false;
}

// The chunk's bytes for Save, without bringing it into memory.
bool TVirtFile::chunk_text(Chunk& c, std::string& out) {
  if (c.loaded) {
    rebuild(c);
    out = c.bytes;
    return true;
  }
  if (!c.spill.empty()) {
    TTempFile f(c.spill, TTempFile::kOpen);
    return f.ReadAll(out);
  }
  if (c.source_length != 0) return read_source(c, out);
  out.clear();
  return c.lines == 0;
}

void TVirtFile::make_current(size_t k) {
  if (chunks_.empty()) return;
  k = std::min(k, chunks_.size() - 1);
  if (k != current_) {
    if (current_ != kNone && current_ < chunks_.size()) {
      pack();
      chunks_[current_].unpacked = false;
    }
    const size_t lo = k > kWindow ? k - kWindow : 0;
    const size_t hi = std::min(k + kWindow, chunks_.size() - 1);
    for (size_t i = 0; i < chunks_.size(); ++i)
      if (i < lo || i > hi) release(chunks_[i]);
    for (size_t i = lo; i <= hi; ++i) load_chunk(chunks_[i]);
    current_ = k;
  }
  Chunk& c = chunks_[k];
  lines_.clear();
  characters_ = 0;
  if (!c.loaded) load_chunk(c);
  if (!c.cache.empty())
    lines_ = c.cache;
  else
    split_lines(c.bytes, lines_);
  for (const std::string& l : lines_) characters_ += static_cast<uint32_t>(l.size());
  c.unpacked = true;
  dirty_ = false;
  int32_t first = 1;
  for (size_t i = 0; i < k; ++i) first += static_cast<int32_t>(lines_of(i));
  first_line_ = first;
}

// Packs the current lines into their chunk, splitting it when the lines
// have grown large.
void TVirtFile::pack() {
  if (current_ == kNone || current_ >= chunks_.size() || first_line_ == 0) return;
  Chunk& c = chunks_[current_];
  if (!c.unpacked) return;
  if (!dirty_ && !c.cache.empty()) return;
  c.loaded = true;
  if (dirty_) {
    c.source_offset = 0;
    c.source_length = 0;
    drop_spill(c);
    c.modified = true;
  }
  c.bytes.clear();
  c.cache.clear();
  c.bytes_current = false;
  const bool split = characters_ >= kSplitCharacters;
  std::vector<Chunk> made;
  std::vector<std::string>* into = &c.cache;
  size_t size = 0;
  for (const std::string& l : lines_) {
    if (split && size > kPackLimit) {
      made.emplace_back();
      made.back().modified = true;
      into = &made.back().cache;
      size = 0;
    }
    into->push_back(l);
    note_longest(l.size());
    size += l.size() + 2;
  }
  c.lines = static_cast<uint32_t>(c.cache.size());
  if (made.empty()) return;
  // Lines moved to new chunks: the chunk no longer holds its source range.
  c.modified = true;
  c.source_offset = 0;
  c.source_length = 0;
  drop_spill(c);
  for (Chunk& m : made) m.lines = static_cast<uint32_t>(m.cache.size());
  const size_t k = current_;
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(k + 1), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
  // The chunk that was current is made current again from its cache.
  chunks_[k].unpacked = false;
  current_ = kNone;
  dirty_ = false;
  make_current(k);
}

void TVirtFile::merge(size_t a, size_t b) {
  Chunk& A = chunks_[a];
  Chunk& B = chunks_[b];
  load_chunk(A);
  load_chunk(B);
  rebuild(A);
  rebuild(B);
  const bool modified = A.modified || B.modified;
  A.bytes += B.bytes;
  A.lines += B.lines;
  A.cache.clear();
  A.bytes_current = false;
  A.unpacked = false;
  A.modified = modified;
  if (modified) {
    drop_spill(A);
    A.source_offset = 0;
    A.source_length = 0;
  } else {
    A.source_length += B.source_length;
  }
  drop_spill(B);
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(b));
}

void TVirtFile::rebalance(Change change, int32_t n) {
  const uint32_t size = characters_;
  const bool grow = size >= kGrowCharacters, shrink = size <= kShrinkCharacters;
  if (change == Change::Set ? !(grow || shrink) : change == Change::Insert ? !grow : !shrink) return;
  if (chunks_.size() == 1) {
    if (size >= kSplitCharacters) {
      pack();
      locate(n);
    }
    return;
  }
  if (shrink) {
    pack();
    size_t a = current_, b = current_ + 1;
    if (b >= chunks_.size()) {
      b = current_;
      a = current_ - 1;
    }
    current_ = kNone;
    first_line_ = static_cast<int32_t>(kNone);
    merge(a, b);
    make_current(a);
  } else if (size >= kSplitCharacters) {
    pack();
    locate(n);
  }
}

size_t TVirtFile::locate(int32_t n) {
  n = std::clamp(n, 1, std::max(total_, 1));
  if (current_ != kNone && n >= first_line_ && n < first_line_ + static_cast<int32_t>(lines_of(current_))) {
    if (!chunks_[current_].unpacked) make_current(current_);
    return static_cast<size_t>(n - first_line_);
  }
  pack();
  int32_t at = 1;
  size_t k = 0;
  for (; k + 1 < chunks_.size(); ++k) {
    const int32_t count = static_cast<int32_t>(lines_of(k));
    if (n < at + count) break;
    at += count;
  }
  if (k != current_ || !chunks_[k].unpacked) {
    if (k == current_) current_ = kNone;
    make_current(k);
  }
  return static_cast<size_t>(std::clamp<int32_t>(n - first_line_, 0, static_cast<int32_t>(lines_.size())));
}

size_t TVirtFile::locate_for_insert(int32_t n) {
  if (chunks_.empty()) {
    chunks_.emplace_back();
    chunks_.back().modified = true;
    current_ = kNone;
  }
  if (total_ == 0) {
    if (current_ == kNone || !chunks_[current_].unpacked) make_current(0);
    return 0;
  }
  return locate(n);
}

// ---------------------------------------------------------------- lines

const std::string* TVirtFile::GetLine(int32_t n) {
  if (!IsValidLine(n)) return nullptr;
  const size_t i = locate(n);
  return i < lines_.size() ? &lines_[i] : nullptr;
}

const std::string* TVirtFile::GetNextLine(int32_t& n) {
  const std::string* l = GetLine(n);
  if (l) n = n < total_ ? n + 1 : 0;
  return l;
}

const std::string* TVirtFile::GetPrevLine(int32_t& n) {
  const std::string* l = GetLine(n);
  if (l) n = n - 1;
  return l;
}

const std::string* TVirtFile::GetLastLine() { return total_ > 0 ? GetLine(total_) : nullptr; }

void TVirtFile::changed_line(const std::string& t, int sign) {
  const uint32_t n = static_cast<uint32_t>(t.size());
  if (sign > 0) {
    characters_ += n;
    bytes_ += n + 2;
    note_longest(n);
  } else {
    characters_ -= std::min(characters_, n);
    bytes_ -= std::min(bytes_, n + 2);
  }
}

void TVirtFile::SetLine(int32_t n, std::string t) {
  if (!IsValidLine(n)) return;
  const size_t i = locate(n);
  changed_line(lines_[i], -1);
  changed_line(t, +1);
  lines_[i] = std::move(t);
  dirty_ = true;
  rebalance(Change::Set, n);
}

int32_t TVirtFile::InsertLineBefore(int32_t n, std::string t) {
  if (total_ == 0) n = 1;
  n = std::clamp(n, 1, total_ + 1);
  if (n == total_ + 1) return AppendLine(std::move(t));
  const size_t i = locate_for_insert(n);
  changed_line(t, +1);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i), std::move(t));
  dirty_ = true;
  ++total_;
  rebalance(Change::Insert, n);
  return n;
}

int32_t TVirtFile::InsertLineAfter(int32_t n, std::string t) {
  if (total_ == 0) return AppendLine(std::move(t));
  n = std::clamp(n, 1, total_);
  const size_t i = locate(n);
  changed_line(t, +1);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(t));
  dirty_ = true;
  ++total_;
  rebalance(Change::Insert, n + 1);
  return n + 1;
}

int32_t TVirtFile::AppendLine(std::string t) {
  const size_t i = total_ == 0 ? locate_for_insert(1) : locate(total_) + 1;
  changed_line(t, +1);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(std::min(i, lines_.size())), std::move(t));
  dirty_ = true;
  ++total_;
  rebalance(Change::Insert, total_);
  return total_;
}

std::string TVirtFile::DeleteLine(int32_t n) {
  if (!IsValidLine(n)) return {};
  const size_t i = locate(n);
  std::string t = std::move(lines_[i]);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  changed_line(t, -1);
  dirty_ = true;
  --total_;
  rebalance(Change::Delete, std::min(n, std::max(total_, 1)));
  return t;
}

std::string TVirtFile::RemoveFirstLine() { return DeleteLine(1); }

// ---------------------------------------------------------------- save

bool TVirtFile::save_failed(int fd, const std::string& native) {
  if (fd >= 0) ::close(fd);
  if (!native.empty()) ::unlink(native.c_str());
  show_message(str::CANNOT_WRITE);
  return false;
}

bool TVirtFile::Save(const std::string* name) {
  delete_on_close_ = false;
  if (name) display_ = FullPath(*name);
  const std::string target = display_;
  const std::string native = native_of(target);
  if (native.empty()) return save_failed(-1, {});
  pack();
  if (FileExists(target)) {
    const std::string backup = BackupName(target);
    const bool same_as_source = dos::same_name(target, source_);
    // When the backup would replace the file the text is read from, or no
    // backup can be kept, every chunk is read in first.
    if (dos::same_name(backup, source_) || dos::same_name(backup, target)) {
      for (Chunk& c : chunks_) {
        if (!load_chunk(c)) return save_failed(-1, {});
        rebuild(c);
        c.cache.clear();
        c.bytes_current = false;
        if (c.source_length != 0 || c.lines != 0) c.modified = true;
        c.source_offset = 0;
        c.source_length = 0;
      }
      if (current_ != kNone) chunks_[current_].unpacked = false;
    }
    if (!dos::same_name(backup, target)) {
      const std::string native_backup = native_of(backup);
      if (native_backup.empty()) return save_failed(-1, {});
      if (::unlink(native_backup.c_str()) != 0 && errno != ENOENT) return save_failed(-1, {});
      if (::rename(native.c_str(), native_backup.c_str()) != 0) return save_failed(-1, {});
      if (same_as_source) source_ = backup;
    }
  }
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return save_failed(-1, {});
  std::vector<std::pair<int64_t, uint32_t>> ranges;
  uint16_t longest = 0;
  int64_t position = 0;
  for (size_t k = 0; k < chunks_.size(); ++k) {
    std::string t;
    if (!chunk_text(chunks_[k], t)) return save_failed(fd, native);
    size_t start = 0;
    while (start < t.size()) {
      size_t end = t.find("\r\n", start);
      if (end == std::string::npos) end = t.size();
      longest = static_cast<uint16_t>(std::max<size_t>(longest, std::min<size_t>(end - start, 0xFFFF)));
      start = end + 2;
    }
    if (k + 1 == chunks_.size()) {
      // The loaded file's last line had no end: it is written without
      // one, unless it is empty now (it would not be read back).
      if (last_unterminated_ && t.size() >= 3 && t.compare(t.size() - 2, 2, "\r\n") == 0 && t[t.size() - 3] != '\n')
        t.resize(t.size() - 2);
      t.push_back(kEof);
    }
    if (!write_all(fd, t.data(), t.size())) return save_failed(fd, native);
    ranges.emplace_back(position, static_cast<uint32_t>(t.size()));
    position += static_cast<int64_t>(t.size());
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return save_failed(fd, native);
  if (::close(fd) != 0) return save_failed(-1, native);
  // The file is whole: the chunks are backed by it from now on.
  source_ = display_;
  longest_ = longest;
  for (size_t k = 0; k < chunks_.size(); ++k) {
    Chunk& c = chunks_[k];
    drop_spill(c);
    c.modified = false;
    c.source_offset = ranges[k].first;
    c.source_length = ranges[k].second;
    if (k == current_) {
      rebuild(c);
      c.lines = static_cast<uint32_t>(lines_.size());
    }
    release(c);
  }
  return true;
}

}  // namespace qn::edit
