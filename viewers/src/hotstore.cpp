// The hot screen's line store (see hotstore.h for the chunk layout and
// what holds).
#include "hotstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qn/clib.h"
#include "qn/dosname.h"
#include "qn/log.h"

namespace qn::hot {
namespace {

// Keeps a text file as a row of chunks, each a run of whole lines ending in CRLF, so that a large
// file needs only a few of them in memory. Open scans the work file once and records where each
// chunk lies and how many lines it has, then makes chunk 0 current. GetLine and Append go through
// locate, which picks the chunk holding a line and lets make_current load its neighbours and
// unload the rest. The current chunk is also split into list_, where appended lines go first;
// flush_list must turn them back into chunk bytes before another chunk becomes current. Changed
// chunks leave memory through swap files, unchanged ones are reread from the work file.
constexpr size_t kReadBlock = 7373;     // bytes read for one chunk
constexpr uint32_t kChunkFull = 7373;   // a chunk is full past this many bytes
// Compared with list_bytes_, which leaves out the CRLFs, whereas the count held against kChunkFull
// includes them.
constexpr uint32_t kListSplit = 24574;  // the active list is split past this
constexpr uint32_t kListMin = 16383;    // ... and split only from this size

// Gives an empty string both for a name that does not resolve and for one that names a DOS device,
// so callers test only for empty.
std::string native_of(const std::string& dos_name) {
  dos::Resolved r = dos::resolve(dos_name, dos::Want::Create);
  if (r.error != 0 || r.device != dos::Device::None) return {};
  return r.native;
}

// Works on ASCII codes: beyond letters and digits it takes ! # $ % & ' ( ) - @ ^ _ ` { } ~. The
// double quote (34), the dot, the space and bytes above 126 are refused; callers that allow dots
// or backslashes test for them first.
bool is_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == 33 || (c >= 35 && c <= 41) || c == 45 || c == 64 || (c >= 94 && c <= 96) || c == 123 || c == 125 ||
         c == 126;
}

// Reads up to n bytes at offset; fewer only at the end of the file.  False
// when the read fails.
bool read_at(int fd, int64_t offset, size_t n, std::string& out) {
  out.assign(n, '\0');
  size_t got = 0;
  // pread may return less than asked, so it is repeated until n bytes are in or it returns 0 at
  // the end of the file. It leaves the descriptor's position alone, so chunks can be read in any
  // order through work_fd_.
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool ends_with_crlf(const std::string& s) {
  return s.size() >= 2 && s[s.size() - 2] == '\r' && s[s.size() - 1] == '\n';
}

}  // namespace

std::string FullPath(const std::string& name) { return dos::absolute(name); }

bool FileExists(const std::string& name) { return !name.empty() && _ACCESS(name.c_str(), 0) == 0; }

// Checks the absolute form, so a relative name is judged together with the current directory.
// Directories are checked for their characters only; the 8.3 lengths apply to the last part.
// C:\DATA\REPORT.TXT passes, REPORT1234.TXT fails on its ten-character base, and "README." fails
// because a dot needs an extension.
bool IsValidShortName(const std::string& name) {
  if (name.empty()) return false;
  const std::string full = FullPath(name);
  if (full.size() < 3 || !std::isalpha(static_cast<unsigned char>(full[0])) || full[1] != ':') return false;
  const size_t slash = full.find_last_of('\\');
  if (slash == std::string::npos || slash < 2) return false;
  for (size_t i = 2; i < slash; ++i) {
    const unsigned char c = static_cast<unsigned char>(full[i]);
    if (c != '\\' && c != '.' && !is_name_char(c)) return false;
  }
  const std::string part = full.substr(slash + 1);
  const size_t dot = part.find('.');
  const std::string base = part.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : part.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
  // A second dot ends up in ext and is refused here: A.B.C gives the extension "B.C", short
  // enough, but the dot is no name character.
  for (unsigned char c : base + ext)
    if (!is_name_char(c)) return false;
  return true;
}

std::string MakeStoreFile(const std::string& ext_in, std::string* native_out) {
  const std::string ext = ext_in.empty() ? std::string(".HOT") : ext_in;
  char dir[256];
  if (_GETCWD(dir, sizeof dir) == nullptr) return {};
  std::string base = dir;
  base += (!base.empty() && base.back() == '\\') ? "HOT" : "\\HOT";
  // The time's number, or the one after the last name made when that is
  // later (many swap files in one second); a name another process holds
  // (or takes between the test and the creation) is passed over for the
  // next number.
  static long last = -1;
  const long now = static_cast<long>(std::time(nullptr));
  const long start = last >= now ? last + 1 : now;
  for (long step = 0; step < 100000; ++step) {
    char digits[32];
    // Five digits after HOT fill the eight characters of a DOS base name. Number 1700000042 gives
    // 00042, so HOT00042.HOT; the 100,000 steps of the loop try each ending once.
    std::snprintf(digits, sizeof digits, "%5.5ld", (start + step) % 100000L);
    const std::string name = base + (digits + std::strlen(digits) - 5) + ext;
    if (_ACCESS(name.c_str(), 0) == 0) continue;
    const std::string native = native_of(name);
    if (native.empty()) return {};
    // O_EXCL makes the creation itself the claim on the name: if another process was faster, the
    // open fails with EEXIST and the next number is tried.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    ::close(fd);
    last = start + step;
    if (native_out) *native_out = native;
    return name;
  }
  return {};
}

HotLineStore::~HotLineStore() { Close(); }

// Also the first step of Open, so it must bring every field back to the empty state and may run on
// a store already closed. The work file is unlinked only when the store made it itself; a file
// named by the caller stays.
void HotLineStore::Close() {
  if (work_fd_ >= 0) ::close(work_fd_);
  work_fd_ = -1;
  if (temporary_ && !work_native_.empty()) ::unlink(work_native_.c_str());
  for (Chunk& c : chunks_) destroy(c);
  chunks_.clear();
  display_.clear();
  work_.clear();
  work_native_.clear();
  list_.clear();
  current_ = kNone;
  chunk_start_line_ = 0;
  tot_lines_ = 0;
  list_bytes_ = 0;
  list_modified_ = false;
  longest_ = 0;
  total_size_ = 0;
  temporary_ = false;
  no_final_crlf_ = false;
  most_loaded_ = 0;
}

// False means that there is no work file, not that the store is unusable: read_work_file still
// leaves one empty chunk and Append works in memory.
bool HotLineStore::Open(const std::string& name, bool fresh) {
  Close();
  if (!name.empty() && !fresh) {
    work_ = display_ = FullPath(name);
    work_native_ = native_of(work_);
    if (!work_native_.empty()) {
      work_fd_ = ::open(work_native_.c_str(), O_RDONLY | O_CLOEXEC);
      // A named file that does not exist yet is created empty, then opened for reading like the
      // others. Text changes do not go through this descriptor; they go to swap files.
      if (work_fd_ < 0 && errno == ENOENT) {
        const int fd = ::open(work_native_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        work_fd_ = ::open(work_native_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      }
    }
  } else {
    work_ = MakeStoreFile(".HOT", &work_native_);
    temporary_ = !work_.empty();
    if (temporary_) work_fd_ = ::open(work_native_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // With fresh and a name, the lines start from an empty temporary file while display_ carries
    // the caller's name. An existing file of that name is neither read nor truncated here.
    display_ = name.empty() ? work_ : FullPath(name);
    if (!name.empty() && !FileExists(display_)) {
      const std::string native = native_of(display_);
      const int fd = native.empty() ? -1 : ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
  }
  if (work_fd_ < 0) {
    log::writef("QNVIEW1: no work file for the hot screen's store (%s); its lines stay in memory",
                work_.empty() ? "no name" : work_.c_str());
  }
  read_work_file();
  make_current(0);
  return work_fd_ >= 0;
}

void HotLineStore::read_work_file() {
  int64_t length = 0;
  if (work_fd_ >= 0) {
    struct stat st {};
    if (::fstat(work_fd_, &st) == 0) length = st.st_size;
  }
  int64_t pos = 0;
  bool stop = false;
  while (pos < length && !stop) {
    Chunk c;
    c.file_offset = pos;
    std::string buf;
    if (!read_at(work_fd_, pos, kReadBlock, buf)) {
      log::writef("QNVIEW1: %s cannot be read past byte %lld", work_.c_str(), static_cast<long long>(pos));
      break;
    }
    bool at_end = buf.size() < kReadBlock;
    // Byte 0x1A is the DOS end-of-text mark: it and what follows it in the block are dropped, and
    // the scan ends with this chunk.
    const size_t z = buf.find('\x1a');
    if (z != std::string::npos) {
      buf.resize(z);
      at_end = stop = true;
    } else if (!at_end) {
      // Cuts after the last whole line. If the last CRLF of a 7373-byte block starts at 7300, the
      // chunk keeps 7302 bytes and the next chunk starts at pos + 7302.
      size_t cut = buf.rfind("\r\n");
      // A line longer than a read block: the chunk reads on to the line's
      // end, so that the line is kept whole.
      while (cut == std::string::npos) {
        std::string more;
        // The search starts one byte back, since the CR may be the last byte already read and its
        // LF the first of the new block.
        const size_t from = buf.size() - 1;
        if (!read_at(work_fd_, pos + static_cast<int64_t>(buf.size()), kReadBlock, more) || more.empty()) {
          at_end = true;
          break;
        }
        const size_t mz = more.find('\x1a');
        if (mz != std::string::npos) more.resize(mz);
        const bool short_read = more.size() < kReadBlock || mz != std::string::npos;
        buf += more;
        cut = buf.find("\r\n", from);
        if (mz != std::string::npos) stop = true;
        if (cut == std::string::npos && short_read) {
          at_end = true;
          break;
        }
      }
      if (!at_end) buf.resize(cut + 2);
    }
    // Taken before a CRLF is added, because file_size and the next pos must count the bytes really
    // in the file. load reads that many and adds the CRLF again when crlf_added is set.
    const size_t kept = buf.size();
    if (at_end && !buf.empty() && !ends_with_crlf(buf)) {
      buf += "\r\n";
      c.crlf_added = true;
    }
    if (buf.empty()) break;
    size_t at = 0;
    while (at < buf.size()) {
      // Always finds a CRLF, since the buffer ends with one by now. "ab", CRLF, CRLF counts as two
      // lines, of lengths 2 and 0.
      const size_t e = buf.find("\r\n", at);
      const size_t n = e - at;
      longest_ = static_cast<uint16_t>(std::min<size_t>(65535, std::max<size_t>(longest_, n)));
      ++c.lines;
      at = e + 2;
    }
    tot_lines_ += static_cast<int32_t>(c.lines);
    c.file_size = static_cast<uint32_t>(kept);
    no_final_crlf_ = c.crlf_added;
    total_size_ += c.file_size;
    c.loaded = false;
    chunks_.push_back(std::move(c));
    pos += static_cast<int64_t>(kept);
  }
  // An empty file still gets one chunk, with no lines and marked loaded, so that make_current(0)
  // has something to select.
  if (chunks_.empty()) {
    Chunk c;
    c.loaded = true;
    chunks_.push_back(std::move(c));
  }
}

// Appended lines reach the chunk's own count only in flush_list, so for the current chunk the list
// gives the true number.
uint32_t HotLineStore::lines_of(size_t k) const {
  if (k == current_ && chunks_[k].listed) return static_cast<uint32_t>(list_.size());
  return chunks_[k].lines;
}

size_t HotLineStore::LoadedChunks() const {
  return static_cast<size_t>(std::count_if(chunks_.begin(), chunks_.end(), [](const Chunk& c) { return c.loaded; }));
}

void HotLineStore::note_loaded() { most_loaded_ = std::max(most_loaded_, LoadedChunks()); }

std::vector<std::string> HotLineStore::SwapFiles() const {
  std::vector<std::string> out;
  for (const Chunk& c : chunks_)
    if (!c.swap_native.empty()) out.push_back(c.swap_native);
  return out;
}

// A chunk that has a swap file must come from there, as the work file holds only its old text. On
// failure it gets as many empty lines as it had, so the line numbers of the later chunks stay
// right.
void HotLineStore::load(Chunk& c) {
  if (c.loaded) return;
  bool ok = false;
  if (!c.swap_native.empty()) {
    const int fd = ::open(c.swap_native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ok = read_at(fd, 0, c.saved_size, c.block) && c.block.size() == c.saved_size;
      ::close(fd);
    }
  } else if (work_fd_ >= 0 && c.file_offset >= 0) {
    ok = read_at(work_fd_, c.file_offset, c.file_size, c.block) && c.block.size() == c.file_size;
    if (ok && c.crlf_added) c.block += "\r\n";
  }
  if (ok && c.lengths.empty()) {
    // The lines must be those counted at reading: a file changed under
    // the store gives no lines in other places.
    uint32_t n = 0;
    for (size_t at = 0; (at = c.block.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    ok = n == c.lines;
  }
  if (!ok) {
    log::writef("QNVIEW1: a chunk of %u lines of %s could not be read back; it shows empty lines", c.lines,
                work_.c_str());
    c.block.clear();
    c.lengths.assign(c.lines, 0);
    for (uint32_t i = 0; i < c.lines; ++i) c.block += "\r\n";
  }
  c.loaded = true;
  c.listed = false;
}

void HotLineStore::unload(Chunk& c) {
  c.listed = false;
  if (!c.loaded) return;
  // An unchanged chunk can simply be dropped, as load can read it again from the work file.
  if (!c.dirty || c.block.empty()) {
    c.block.clear();
    c.block.shrink_to_fit();
    c.loaded = false;
    return;
  }
  if (c.swap_native.empty()) {
    std::string native;
    if (MakeStoreFile(".HOT", &native).empty()) {
      log::write("QNVIEW1: no swap file can be made; a chunk of the hot screen stays in memory");
      return;
    }
    c.swap_native = native;
  }
  // No O_CREAT: MakeStoreFile has already created the file. A chunk unloaded again reuses its swap
  // file, cut to zero first. When the write fails the block is kept, as it is then the only copy.
  const int fd = ::open(c.swap_native.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  const bool ok = fd >= 0 && write_all(fd, c.block);
  if (fd >= 0 && ::close(fd) != 0) {
    log::writef("QNVIEW1: swap file %s could not be closed", c.swap_native.c_str());
    c.loaded = true;
    return;
  }
  if (!ok) {
    log::writef("QNVIEW1: swap file %s could not be written; its chunk stays in memory", c.swap_native.c_str());
    return;
  }
  // load compares the size read back with this to detect a short swap file.
  c.saved_size = static_cast<uint32_t>(c.block.size());
  c.block.clear();
  c.block.shrink_to_fit();
  c.loaded = false;
}

void HotLineStore::destroy(Chunk& c) {
  c.block.clear();
  c.lengths.clear();
  if (!c.swap_native.empty()) ::unlink(c.swap_native.c_str());
  c.swap_native.clear();
  c.loaded = c.listed = false;
}

void HotLineStore::fill_list(Chunk& c) {
  list_.clear();
  list_bytes_ = 0;
  size_t at = 0;
  // Recorded lengths come first because an appended line may itself contain a CRLF; searching for
  // CRLFs would split it and shift the line numbers.
  if (!c.lengths.empty()) {
    for (uint32_t n : c.lengths) {
      list_.emplace_back(c.block, at, n);
      at += n + 2;
    }
  } else {
    while (at < c.block.size()) {
      size_t e = c.block.find("\r\n", at);
      if (e == std::string::npos) e = c.block.size();
      list_.emplace_back(c.block, at, e - at);
      at = e + 2;
    }
  }
  for (const std::string& s : list_) list_bytes_ += static_cast<uint32_t>(s.size());
  c.listed = true;
  list_modified_ = false;
}

// Keeps up to three chunks on each side loaded: for c = 10 chunks 7 to 13, for c = 1 chunks 0 to
// 4. Since list_ is refilled, a modified list must have gone through flush_list before.
void HotLineStore::make_current(size_t c) {
  if (chunks_.empty()) return;
  c = std::min(c, chunks_.size() - 1);
  if (c == current_) {
    if (!chunks_[c].listed) {
      load(chunks_[c]);
      fill_list(chunks_[c]);
    }
    return;
  }
  if (current_ != kNone && current_ < chunks_.size()) chunks_[current_].listed = false;
  const size_t lo = c >= 3 ? c - 3 : 0;
  const size_t hi = std::min(chunks_.size() - 1, c + 3);
  // Out first, so that no more than the window is held at any moment.
  for (size_t k = 0; k < chunks_.size(); ++k)
    if ((k < lo || k > hi) && chunks_[k].loaded) unload(chunks_[k]);
  for (size_t k = lo; k <= hi; ++k) load(chunks_[k]);
  current_ = c;
  fill_list(chunks_[c]);
  chunk_start_line_ = 1;
  for (size_t k = 0; k < c; ++k) chunk_start_line_ += static_cast<int32_t>(chunks_[k].lines);
}

// Writes list_ back into the current chunk and, from kListMin bytes on, spreads it over new chunks
// inserted right after it. For example, 410 lines of 60 bytes count 62 each with CRLF; 119 lines
// make 7378, past 7373, so the chunks get 119, 119, 119 and 53 lines.
void HotLineStore::flush_list() {
  if (current_ == kNone) return;
  const uint32_t total = list_bytes_;
  size_t i = 0;
  size_t at = current_;
  bool made_new = false;
  for (;;) {
    Chunk& c = chunks_[at];
    c.block.clear();
    c.block.reserve(8191);
    c.lengths.clear();
    uint32_t count = 0;
    // A chunk is full once it passes 7373 bytes; a line that takes it past
    // 9009 at one step still ends it, so that the list always shrinks.
    while (i < list_.size()) {
      const std::string& s = list_[i++];
      c.block += s;
      c.block += "\r\n";
      c.lengths.push_back(static_cast<uint32_t>(s.size()));
      count += static_cast<uint32_t>(s.size()) + 2;
      if (count > kChunkFull && total >= kListMin) break;
    }
    c.lines = static_cast<uint32_t>(c.lengths.size());
    c.loaded = true;
    c.listed = false;
    // Only a modified list marks its chunks dirty, and that decides whether unload writes a swap
    // file or drops the block.
    if (list_modified_) c.dirty = true;
    if (i >= list_.size()) break;
    // The insertion may move the whole vector, so the reference c is dead after it and is taken
    // anew at the top of the loop.
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at + 1), Chunk{});
    ++at;
    made_new = true;
  }
  if (made_new) {
    // After a split the list still holds the lines of all the new chunks, so it is refilled with
    // those of the current one alone.
    fill_list(chunks_[current_]);
  } else {
    chunks_[current_].listed = true;
    list_modified_ = false;
  }
}

void HotLineStore::rebalance() {
  if (chunks_.empty()) {
    Chunk c;
    c.loaded = true;
    chunks_.push_back(std::move(c));
    current_ = 0;
    chunks_[0].listed = true;
    chunk_start_line_ = 1;
    if (list_bytes_ < kListMin) return;
  }
  if (chunks_.size() == 1 && list_bytes_ < kListMin) return;
  flush_list();
  // The new chunks lie in the window of the current one; a window wider
  // than seven is brought back by locating the line again.
  current_ = kNone == current_ ? 0 : current_;
  const size_t keep = current_;
  // Without this, make_current would see the same index and return early, leaving the chunks
  // outside the window loaded. The locate after it moves to the last chunk, where Append goes on.
  current_ = kNone;
  for (Chunk& c : chunks_) c.listed = false;
  make_current(keep);
  locate(tot_lines_);
}

// Makes the chunk holding line p current; a p past the end is taken as the last line. A p inside
// the current chunk costs no chunk change.
void HotLineStore::locate(int32_t p) {
  if (p > tot_lines_) p = tot_lines_;
  if (current_ == kNone) make_current(0);
  const int32_t here = static_cast<int32_t>(lines_of(current_));
  if (p < chunk_start_line_ || p >= chunk_start_line_ + here) {
    if (list_modified_) {
      flush_list();
    }
    size_t k = 0;
    int32_t before = 0;
    while (k + 1 < chunks_.size() && before + static_cast<int32_t>(lines_of(k)) < p) {
      before += static_cast<int32_t>(lines_of(k));
      ++k;
    }
    make_current(k);
  }
  if (!chunks_[current_].listed) {
    load(chunks_[current_]);
    fill_list(chunks_[current_]);
  }
}

// The pointer leads into list_, so it holds only until a call that refills or extends the list,
// such as GetLine for a line in another chunk or Append.
const std::string* HotLineStore::GetLine(int32_t p) {
  if (!isValidPos(p)) return nullptr;
  locate(p);
  const int32_t i = p - chunk_start_line_;
  note_loaded();
  if (i < 0 || static_cast<size_t>(i) >= list_.size()) return nullptr;
  return &list_[static_cast<size_t>(i)];
}

const std::string* HotLineStore::StepForward(int32_t& p) {
  const std::string* s = GetLine(p);
  // p becomes 0 once the last line has been given, which ends a caller's loop; when no line is
  // found, p is left as it was.
  if (s) p = isValidPos(p + 1) ? p + 1 : 0;
  return s;
}

const std::string* HotLineStore::StepBackward(int32_t& p) {
  const std::string* s = GetLine(p);
  if (s) p = isValidPos(p - 1) ? p - 1 : 0;
  return s;
}

// Returns the new line's number, counted from 1. The last chunk must be current first, because the
// line is pushed onto the end of list_.
int32_t HotLineStore::Append(std::string line) {
  if (tot_lines_ > 0) {
    locate(tot_lines_);
  } else if (chunks_.empty()) {
    rebalance();
  } else if (current_ == kNone) {
    make_current(0);
  }
  const uint32_t n = static_cast<uint32_t>(line.size());
  longest_ = static_cast<uint16_t>(std::min<size_t>(65535, std::max<size_t>(longest_, n)));
  total_size_ += n + 2;
  list_.push_back(std::move(line));
  list_modified_ = true;
  list_bytes_ += n;
  ++tot_lines_;
  // Until this limit is passed the line exists only in list_; rebalance then cuts the list into
  // chunks and makes the last one current.
  if (list_bytes_ > kListSplit) rebalance();
  note_loaded();
  return tot_lines_;
}

}  // namespace qn::hot
