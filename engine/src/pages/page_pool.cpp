// The buffer pool under the page cache: the table of open database files,
// whole-page transfers, the in-core pages of the sort work file, remote
// page requests and the register-style file wrappers.
#include "qn/page_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "pages/pages_internal.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/chain.h"
#include "qn/core_memory.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/pagefile.h"
#include "qn/dftable.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/blocks/currnt.h"
#include "qn/ending.h"
#include "qn/engine_control.h"
#include "qn/engine_exit.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "terminal/terminal_line.h"

namespace qn::pages {

namespace {

constexpr int kSlots = 32;
constexpr uint32_t kNameBytes = filctl::NAME_TYPE_MODE_BYTES;                 // 18
constexpr uint32_t kArgumentBytes = kNameBytes + filctl::REMOTE_NODE_BYTES;  // 26

// In-core sort pages: pages 2 to 257 of the sort work file.
constexpr int32_t kFirstCorePage = 2;
constexpr int32_t kLastCorePage = 257;
constexpr int kCorePages = kLastCorePage - kFirstCorePage + 1;
constexpr char kSortFile[] = "QRNSORT ";
constexpr int16_t kSortVerb = 32;

// The remote page request (a wire format).
constexpr uint32_t kRequestBytes = 200;
constexpr uint32_t kRequestBlanks = 88;
constexpr uint32_t REQ_NAME = 0;
constexpr uint32_t REQ_SU = 20;
constexpr uint32_t REQ_NODE = 32;
constexpr uint32_t REQ_WORKSTATION = 40;
constexpr uint32_t REQ_PASSWORD = 72;
constexpr uint32_t REQ_SEGMENT = 80;
constexpr At<int32_t> REQ_RETURN_CODE{92};

constexpr char kTooManyFiles[] = " Too many open files. (DOS has no more handles).";

struct Slot {
  char name[kNameBytes];
  int fd;
  bool read_only;  // opened for reading only: writes are refused
  bool claimed;    // holds a use of its file's claim (it has written)
  bool unsynced;   // written since the file was last synced
  uint64_t dev, ino;  // the file's identity, while claimed
  uint64_t file_dev, file_ino;  // the open file's identity (0, 0: not known)
};

// The claims this process holds on database files, one per file, shared
// by the slots that wrote it and the change runs that opened it.  A claim
// goes when its last user lets it go; a run's marker goes when the last
// run does.
struct Held {
  dbfile::Claim claim;
  int users = 0;
  int runs = 0;
  std::string shown;  // the file's DOS path, for messages
};

// Page images of files held by a change run of this process.  While a
// run holds a file's claim no other process writes it and this process
// writes it only through the pool, so the image of a page as last read
// or written answers a read of it exactly as the file would; a MODIFY of
// keys in random order re-reads the pages the buffers let go, and would
// otherwise read each again from the disk.  The images of a file go when
// its last run ends, a write of the page fails, or the claim goes.
class RunImages {
 public:
  static constexpr uint32_t kPages = 16384;  // 64 MB at most

  const uint8_t* find(uint64_t dev, uint64_t ino, int32_t page) const {
    auto it = where_.find(Key{dev, ino, page});
    if (it == where_.end()) return nullptr;
    entries_[it->second].used = true;
    return entries_[it->second].image.get();
  }
  void keep(uint64_t dev, uint64_t ino, int32_t page, const uint8_t* image) {
    const Key k{dev, ino, page};
    auto it = where_.find(k);
    uint32_t i;
    if (it != where_.end()) {
      i = it->second;
    } else {
      if (!free_.empty()) {
        i = free_.back();
        free_.pop_back();
        entries_[i].live = true;
        entries_[i].key = k;
      } else if (entries_.size() < kPages) {
        std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[dbfile::PAGE_BYTES]);
        if (!room) return;  // no memory for it: the page is read from the file again
        i = uint32_t(entries_.size());
        entries_.push_back(Entry{k, std::move(room), false});
      } else {
        i = victim();
        where_.erase(entries_[i].key);
        entries_[i].key = k;
      }
      where_.emplace(k, i);
    }
    std::memcpy(entries_[i].image.get(), image, dbfile::PAGE_BYTES);
    entries_[i].used = true;
  }
  void forget(uint64_t dev, uint64_t ino, int32_t page) {
    auto it = where_.find(Key{dev, ino, page});
    if (it == where_.end()) return;
    drop(it->second);
  }
  void forget_file(uint64_t dev, uint64_t ino) {
    for (uint32_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].live && entries_[i].key.dev == dev && entries_[i].key.ino == ino) drop(i);
  }

 private:
  struct Key {
    uint64_t dev, ino;
    int32_t page;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<uint64_t>()(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev ^ (uint64_t(uint32_t(k.page)) << 20));
    }
  };
  struct Entry {
    Key key;
    std::unique_ptr<uint8_t[]> image;
    mutable bool used;
    bool live = true;
  };
  void drop(uint32_t i) {
    where_.erase(entries_[i].key);
    entries_[i].live = false;
    entries_[i].used = false;
    free_.push_back(i);
  }
  // The clock's next entry not used since it last passed (every entry is
  // live when none is free).
  uint32_t victim() {
    for (;;) {
      hand_ = (hand_ + 1) % uint32_t(entries_.size());
      if (!entries_[hand_].used) return hand_;
      entries_[hand_].used = false;
    }
  }
  std::vector<Entry> entries_;
  std::unordered_map<Key, uint32_t, KeyHash> where_;
  std::vector<uint32_t> free_;
  uint32_t hand_ = 0;
};

struct Pool {
  bool start = true;
  Slot slots[kSlots];
  // Working values while the local copy of a served file is read.
  bool local_copy = false;
  uint16_t local_limit = 0;
  // In-core sort pages: core offsets (0: none), the high-water page H,
  // and whether a block is held or an allocation failed.
  int32_t core_page[kCorePages] = {};
  int32_t high = 0;
  bool held = false;
  bool exhausted = false;
  PutFailure last_put = PutFailure::None;
  bool last_get_short = false;
  int last_error = 0;  // errno of the last failed BASPUT
  std::vector<std::unique_ptr<Held>> claims;
  RunImages images;
};

Pool& pool() {
  static Pool p;
  return p;
}

// The first use clears every slot.
void start_check() {
  Pool& p = pool();
  if (!p.start) return;
  for (Slot& s : p.slots) {
    std::memset(s.name, 0, sizeof s.name);
    s.fd = -1;
    s.read_only = false;
    s.claimed = false;
    s.unsynced = false;
    s.dev = s.ino = 0;
    s.file_dev = s.file_ino = 0;
  }
  p.start = false;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool same_name(const char* a, const char* b) {
  for (uint32_t i = 0; i < kNameBytes; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The slot of a name: the one holding it, else the first free one, else
// -1.
int find_slot(const char* name) {
  start_check();
  Pool& p = pool();
  for (int i = 0; i < kSlots; ++i)
    if (same_name(p.slots[i].name, name)) return i;
  for (int i = 0; i < kSlots; ++i)
    if (p.slots[i].fd == -1) return i;
  return -1;
}

// Opens a slot's file: 0, or 2 (no such file or path), 3 (another
// error), 4 (no handles left).
int32_t open_slot(Slot& s, const char* name, bool read_only) {
  std::string dos = dos_path_of(name);
  if (dos.empty()) return 3;
  dos::Resolved r = dos::resolve(dos, dos::Want::Create);
  if (r.error == dos::ERROR_FILE_NOT_FOUND || r.error == dos::ERROR_PATH_NOT_FOUND) return 2;
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) return 3;
  dbfile::Access access = read_only ? dbfile::Access::ReadOnly : dbfile::Access::ReadWrite;
  int fd = dbfile::open_file(r.native, access);
  if (fd < 0 && errno == EACCES && !read_only) {
    access = dbfile::Access::ReadOnly;
    fd = dbfile::open_file(r.native, access);
  }
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 2;
    if (errno == EMFILE || errno == ENFILE) {
      term::write_line(kTooManyFiles, int(sizeof kTooManyFiles - 1));
      return 4;
    }
    return 3;
  }
  s.fd = fd;
  s.read_only = access == dbfile::Access::ReadOnly;
  struct stat st{};
  if (::fstat(fd, &st) == 0) {
    s.file_dev = uint64_t(st.st_dev);
    s.file_ino = uint64_t(st.st_ino);
  } else {
    s.file_dev = s.file_ino = 0;
  }
  return 0;
}

void store_name(Slot& s, const char* name) { std::memcpy(s.name, name, kNameBytes); }

// ---- Claims -------------------------------------------------------------

Held* held_of(uint64_t dev, uint64_t ino) {
  for (auto& h : pool().claims)
    if (h->claim.dev == dev && h->claim.ino == ino) return h.get();
  return nullptr;
}

void let_go(Held* h) {
  if (h == nullptr || --h->users > 0) return;
  pool().images.forget_file(h->claim.dev, h->claim.ino);
  dbfile::release_claim(&h->claim);
  auto& all = pool().claims;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].get() == h) {
      all.erase(all.begin() + long(i));
      break;
    }
}

// One use of the claim of the file at `native`: the process's own when it
// holds one, else a new one.  nullptr with *outcome saying why when none
// is had (ReadOnly and Absent need none).
Held* use_claim(const std::string& native, const std::string& shown, dbfile::ClaimOutcome* outcome) {
  struct stat st{};
  if (::stat(native.c_str(), &st) == 0) {
    if (Held* h = held_of(uint64_t(st.st_dev), uint64_t(st.st_ino))) {
      ++h->users;
      *outcome = dbfile::ClaimOutcome::Taken;
      return h;
    }
  }
  auto h = std::make_unique<Held>();
  *outcome = dbfile::take_claim(native, &h->claim);
  if (*outcome != dbfile::ClaimOutcome::Taken) return nullptr;
  // Another name of a file this process holds: one claim of the two.
  if (Held* same = held_of(h->claim.dev, h->claim.ino)) {
    dbfile::release_claim(&h->claim);
    ++same->users;
    return same;
  }
  h->users = 1;
  h->shown = shown;
  pool().claims.push_back(std::move(h));
  return pool().claims.back().get();
}

std::string trimmed(std::string s) {
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// The file's path as the messages show it.
std::string shown_path(const char* name) { return trimmed(report_path_of(name)); }

// Shows a message with its insert, the scanner's word kept as it was.
// A warning leaves the message number of the command alone.
void show_with_insert(int32_t number, const std::string& insert, bool warning = false) {
  uint8_t word[currnt::WORD_AREA.len];
  std::memcpy(word, currnt::WORD_AREA.ptr(), sizeof word);
  const int32_t length = currnt::WORD_LENGTH.get();
  // An insert of 18 characters would be taken for a name-type-mode name.
  const std::string text = insert.size() == 18 ? insert + " " : insert;
  currnt::set_insert(text.data(), text.size());
  if (warning) {
    ERRWARN(&number);
  } else {
    currnt::MESSAGE_NUMBER.put(number);
    ERRMSG(&number);
  }
  std::memcpy(currnt::WORD_AREA.ptr(), word, sizeof word);
  currnt::WORD_LENGTH.put(length);
}

// The system's text of an error, in capitals ("INPUT/OUTPUT ERROR").
std::string reason_of(int error) {
  std::string text = std::strerror(error);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

void write_reason(int error) {
  const std::string line = " " + reason_of(error);
  term::write_line(line.data(), int(line.size()));
}

// A file whose data could not be made safe on the disk (a failed sync or
// close): said with the file and the reason, as a failed page write is,
// and the engine ends.
void sync_failure(const char* name, int error) {
  show_with_insert(msgno::FILE_WRITE_ERROR, shown_path(name));
  write_reason(error);
  ending::note_failure();
  BDEXIT();
}

// Syncs a slot's file when it was written since its last sync; false
// (reported, the engine ending) when the sync failed.
bool sync_slot(Slot& s) {
  if (s.fd == -1 || !s.unsynced) return true;
  s.unsynced = false;
  if (dbfile::sync_data(s.fd) == 0) return true;
  sync_failure(s.name, errno);
  return false;
}

// The slot's file gets a use of the process's claim before its first
// write; false when another process holds the file (said, PutFailure
// InUse).
bool claim_slot(Slot& s) {
  if (s.claimed || s.read_only) return true;
  struct stat st{};
  if (::fstat(s.fd, &st) != 0) return true;
  Held* h = held_of(uint64_t(st.st_dev), uint64_t(st.st_ino));
  if (h != nullptr) {
    ++h->users;
  } else {
    const std::string dos = dos_path_of(s.name);
    const std::string native = dos.empty() ? std::string() : native_of(dos, true);
    dbfile::ClaimOutcome outcome = dbfile::ClaimOutcome::Failed;
    if (!native.empty()) h = use_claim(native, shown_path(s.name), &outcome);
    if (h == nullptr && outcome == dbfile::ClaimOutcome::InUse) {
      show_with_insert(msgno::DATABASE_IN_USE, shown_path(s.name));
      ending::note_failure();
      pool().last_put = PutFailure::InUse;
      return false;
    }
    // A file that needs no claim, or one that cannot be claimed (its name
    // gone): written as before.
    if (h == nullptr) return true;
  }
  s.claimed = true;
  s.dev = h->claim.dev;
  s.ino = h->claim.ino;
  return true;
}

// Whether a change run of this process holds the slot's file, so that its
// pages may be answered from the run's images.
bool run_holds(const Slot& s) {
  if (s.file_ino == 0 && s.file_dev == 0) return false;
  const Held* h = held_of(s.file_dev, s.file_ino);
  return h != nullptr && h->runs > 0;
}

void unclaim_slot(Slot& s) {
  if (!s.claimed) return;
  s.claimed = false;
  let_go(held_of(s.dev, s.ino));
}

void count(const Field<Blk::STATCM, int32_t>& f) { f.put(f.get() + 1); }

bool blank_or_zero(uint8_t c) { return c == 0 || c == ' '; }

// The segment name of a remote page request (8 characters).
void segment_name(uint8_t* out) {
  std::memset(out, ' ', 8);
  int32_t s = filsts::CURRENT_SEGMENT_16.get();
  int32_t segments = levcm::SEGMENT_COUNT.get();
  if (s == 0) return;
  if (s >= 1 && s <= segments && uint32_t(s) <= levcm::MAX_SEGMENTS) {
    if (levcm::NAME_MARKER.at(s).get() != 0) {
      std::memcpy(out, levcm::segment_name(s).ptr(), 8);
      return;
    }
    // A long name: its first 8 characters.
    int16_t len = levcm::NAME_LENGTH.at(s).get();
    if (len <= 0) return;
    const uint8_t* text = mem::ptr(levcm::NAME_POINTER.at(s).get(), uint32_t(len));
    if (text) std::memcpy(out, text, len < 8 ? len : 8);
    return;
  }
  // Outside the segments: the last field that names s for the database
  // call.
  // Only the descriptors the block holds at its present size.
  int32_t fields = recdes::FIELD_COUNT.get();
  uint32_t size = mem::size(fpsel(block_far(Blk::RECDES)));
  int32_t room = size > recdes::HEADER_BYTES
                     ? int32_t((size - recdes::HEADER_BYTES) / recdes::DESCRIPTOR_BYTES)
                     : 0;
  if (fields > room) fields = room;
  if (fields > int32_t(recdes::MAX_DESCRIPTORS)) fields = recdes::MAX_DESCRIPTORS;
  for (int32_t n = fields; n >= 1; --n) {
    if (recdes::FIELD_INDEX.at(n).get() != 0 && recdes::FIELD_INDEX_SEGMENT.at(n).get() == s) {
      std::memcpy(out, recdes::field_name(n).ptr(), 8);
      return;
    }
  }
}

using Qrnsen = void(const int16_t*, const char*, void*, void*, void*, void*, void*, void*, void*,
                    void*, void*);
using Myname = void(uint8_t*);

// Fetches a page from the node that serves the file.
void remote_read(int32_t page, const char* name, uint8_t* buffer, int32_t* rc) {
  Pool& p = pool();
  if (p.local_copy) count(statcm::REMOTE_FETCHES);
  static uint8_t request[kRequestBytes];
  static const uint16_t request_selector = mem::adopt(request, kRequestBytes);
  (void)request_selector;
  std::memset(request, 0, kRequestBytes);
  std::memset(request, ' ', kRequestBlanks);
  std::memcpy(request + REQ_NAME, name, kNameBytes);
  std::memcpy(request + REQ_SU, "SU", 2);
  std::memcpy(request + REQ_NODE, name + kNameBytes, filctl::REMOTE_NODE_BYTES);
  if (Myname* myname = host::bind<Myname>("MYNAME", "QNSTUB")) {
    myname(request + REQ_WORKSTATION);
    // A name ended by a NUL leaves blanks after it.
    uint8_t* w = request + REQ_WORKSTATION;
    if (void* end = std::memchr(w, 0, REQ_PASSWORD - REQ_WORKSTATION))
      std::memset(end, ' ', size_t(w + (REQ_PASSWORD - REQ_WORKSTATION) - static_cast<uint8_t*>(end)));
  }
  std::memcpy(request + REQ_PASSWORD, passcm::PASSWORD.ptr(), 8);
  segment_name(request + REQ_SEGMENT);
  std::memset(request + REQ_SEGMENT + 8, 0, 4);
  Qrnsen* qrnsen = host::bind<Qrnsen>("QRNSEN", "QNSTUB");
  if (qrnsen == nullptr) {
    // Nobody can serve the request: the page was not read.
    *rc = 1;
    return;
  }
  static const int16_t argument_count = 4;
  static const char command[4] = {'R', 'D', ' ', ' '};
  int32_t empty[6] = {};
  int32_t page_number = page;
  qrnsen(&argument_count, command, request, buffer, &page_number, &empty[0], &empty[1], &empty[2],
         &empty[3], &empty[4], &empty[5]);
  *rc = REQ_RETURN_CODE.get(request);
}

// Reads a page from the local file; with checks, as the local copy of a
// served file (pages beyond the copy or not in it come from the node).
void local_read(int32_t page, const char* name, uint8_t* buffer, int32_t* rc, bool checks) {
  Pool& p = pool();
  p.last_get_short = false;
  bool copy = checks && p.local_copy;
  uint32_t high = uint32_t(page) >> 16;
  if (copy && (int16_t(high) > 0 || (high == 0 && (uint32_t(page) & 0xFFFF) > p.local_limit))) {
    remote_read(page, name, buffer, rc);
    return;
  }
  int i = find_slot(name);
  if (i < 0) {
    *rc = 1;
    return;
  }
  Slot& s = p.slots[i];
  if (s.fd == -1 && open_slot(s, name, copy) != 0) {
    *rc = 1;
    return;
  }
  store_name(s, name);
  const bool kept = !copy && run_holds(s);
  if (kept) {
    if (const uint8_t* image = p.images.find(s.file_dev, s.file_ino, page)) {
      std::memcpy(buffer, image, dbfile::PAGE_BYTES);
      *rc = 0;
      return;
    }
  }
  const long got = dbfile::read_page(s.fd, page, buffer);
  p.last_get_short = got >= 0 && got < long(dbfile::PAGE_BYTES);
  if (got != long(dbfile::PAGE_BYTES)) {
    *rc = 1;
    return;
  }
  *rc = 0;
  if (kept) p.images.keep(s.file_dev, s.file_ino, page, buffer);
  if (copy) {
    if (high != 0 || dbfile::PAGE_NUMBER.get(buffer) != (uint32_t(page) & 0xFFFF)) {
      remote_read(page, name, buffer, rc);
      return;
    }
    count(statcm::LOCAL_COPY_READS);
  }
}

void local_copy_read(int16_t f, int32_t page, const char* name, uint8_t* buffer, int32_t* rc) {
  Pool& p = pool();
  p.local_copy = filctl::LOCAL_COPY.at(f).get() != 0;
  p.local_limit = filctl::LOCAL_COPY_LIMIT.at(f).get();
  _GOODWINDOWAPP();
  local_read(page, name, buffer, rc, true);
  p.local_copy = false;
}

uint8_t* core_block(int32_t core_offset) {
  return mem::at(coremem::far_of(core_offset), dbfile::PAGE_BYTES);
}

void free_sort_pages() {
  Pool& p = pool();
  if (p.held) {
    for (int32_t& block : p.core_page) {
      if (block == 0) continue;
      int32_t size = dbfile::PAGE_BYTES, rc = 0;
      FRECOR(&size, &block, &rc);
      block = 0;
    }
  }
  p.held = false;
  p.exhausted = false;
  p.high = 0;
}

// A NUL-terminated text at DS:DX, nullptr when it does not end inside its
// segment.
const char* far_text(uint16_t ds, uint16_t dx) {
  uint32_t size = mem::size(ds);
  if (size <= dx) return nullptr;
  const uint8_t* p = mem::ptr(mkfp(ds, dx), size - dx);
  if (p == nullptr || std::memchr(p, 0, size - dx) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(p);
}

void fail(Registers* r, uint16_t code) {
  r->ax = code;
  r->carry = true;
}

}  // namespace

std::string dos_path_of(const char* name) {
  std::string path;
  if (!df::ntm_to_dos(reinterpret_cast<const uint8_t*>(name), &path)) return {};
  return path;
}

std::string report_path_of(const char* name) {
  char path[df::DOS_PATH_BYTES];
  CM2DOS(reinterpret_cast<const uint8_t*>(name), path);
  return std::string(path, sizeof path);
}

std::string native_of(const std::string& dos_path, bool must_exist) {
  dos::Resolved r = dos::resolve(dos_path, must_exist ? dos::Want::Existing : dos::Want::Create);
  if (r.error != 0 || r.device != dos::Device::None) return {};
  return r.native;
}

PutFailure last_put_failure() { return pool().last_put; }
bool last_get_short() { return pool().last_get_short; }

int last_put_error() { return pool().last_error; }

std::string reason_text(int error) { return reason_of(error); }

uint32_t file_pages(int16_t file) {
  if (file < 1 || uint32_t(file) > filctl::MAX_FILES) return 0;
  start_check();
  const char* name = reinterpret_cast<const char*>(filctl::name_type_mode(uint32_t(file)).ptr());
  if (!blank_or_zero(static_cast<uint8_t>(name[kNameBytes]))) return 0;  // served by another node
  struct stat st{};
  bool known = false;
  for (const Slot& s : pool().slots)
    if (s.fd != -1 && same_name(s.name, name)) {
      known = ::fstat(s.fd, &st) == 0;
      break;
    }
  if (!known) {
    const std::string dos = dos_path_of(name);
    const std::string native = dos.empty() ? std::string() : native_of(dos, true);
    known = !native.empty() && ::stat(native.c_str(), &st) == 0;
  }
  if (!known) return 0;
  const off_t pages = st.st_size / off_t(dbfile::PAGE_BYTES);
  return uint32_t(pages > off_t(dbfile::LAST_PAGE) ? off_t(dbfile::LAST_PAGE) : pages);
}

int32_t begin_change_run(int16_t file) {
  if (file < 1 || uint32_t(file) > filctl::MAX_FILES) return 0;
  start_check();
  const char* name = reinterpret_cast<const char*>(filctl::name_type_mode(uint32_t(file)).ptr());
  if (!blank_or_zero(static_cast<uint8_t>(name[kNameBytes]))) return 0;  // served by another node
  const std::string dos = dos_path_of(name);
  const std::string native = dos.empty() ? std::string() : native_of(dos, true);
  if (native.empty()) return 0;
  const std::string shown = shown_path(name);
  dbfile::ClaimOutcome outcome = dbfile::ClaimOutcome::Failed;
  Held* h = use_claim(native, shown, &outcome);
  if (h == nullptr) {
    if (outcome != dbfile::ClaimOutcome::InUse) return 0;  // the open says what else is wrong
    show_with_insert(msgno::DATABASE_IN_USE, shown);
    ending::note_failure();
    return msgno::DATABASE_IN_USE;
  }
  if (h->runs++ == 0) {
    dbfile::EarlierRun earlier;
    dbfile::mark_run(&h->claim, native, &earlier);
    if (earlier.unfinished) {
      show_with_insert(msgno::CHANGE_RUN_DID_NOT_END, shown, true);
      show_with_insert(msgno::LATER_TRANSACTIONS_LOST, std::to_string(earlier.count), true);
    }
  } else {
    --h->users;  // a further run of the same file: one use is enough
  }
  return 0;
}

int32_t begin_change_run_of_description() {
  bool taken[filctl::MAX_FILES + 1] = {};
  const int32_t segments = levcm::SEGMENT_COUNT.get();
  for (int32_t s = 1; s <= segments && uint32_t(s) <= levcm::MAX_SEGMENTS; ++s) {
    // A cross-referenced segment's file is only read.
    if (levcm::TYPE.at(uint32_t(s)).get() > 4) continue;
    const uint32_t f = levcm::FILE.at(uint32_t(s)).get();
    if (f < 1 || f > filctl::MAX_FILES || taken[f]) continue;
    taken[f] = true;
    const uint8_t* suffix = filctl::suffix(f).ptr();
    if (!blank_or_zero(suffix[0]) && std::memcmp(suffix, "QRN", 3) != 0) continue;  // a data adapter's
    const int32_t rc = begin_change_run(int16_t(f));
    if (rc != 0) {
      end_change_runs();
      return rc;
    }
  }
  return 0;
}

bool checkpoint_change_runs(int32_t count) {
  start_check();
  for (Slot& s : pool().slots)
    if (!sync_slot(s)) return false;
  for (auto& h : pool().claims)
    if (h->runs > 0) dbfile::note_checkpoint(&h->claim, long(count));
  return true;
}

void end_change_runs() {
  start_check();
  auto& all = pool().claims;
  for (size_t i = all.size(); i-- > 0;) {
    Held* h = all[i].get();
    if (h->runs == 0) continue;
    h->runs = 0;
    pool().images.forget_file(h->claim.dev, h->claim.ino);
    dbfile::unmark_run(&h->claim);
    let_go(h);
  }
}

uint16_t delete_file(const char* dos_path) {
  if (dos_path == nullptr) return dos::ERROR_FILE_NOT_FOUND;
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Existing);
  if (r.error != 0) return r.error;
  if (r.device != dos::Device::None || r.is_dir || dos::read_only(r.native))
    return dos::ERROR_ACCESS_DENIED;
  if (::unlink(r.native.c_str()) != 0) return dos::error_of(errno);
  return 0;
}

}  // namespace qn::pages

using namespace qn;
using namespace qn::pages;

QN_EXPORT void BASPUT(const int32_t* page, const char* name, const uint8_t* buffer,
                      int32_t* return_code) {
  Pool& p = pool();
  _GOODWINDOWAPP();
  int i = find_slot(name);
  if (i < 0) {
    p.last_put = PutFailure::NoSlot;
    *return_code = 1;
    return;
  }
  Slot& s = p.slots[i];
  if (s.fd == -1) {
    int32_t rc = open_slot(s, name, false);
    if (rc != 0) {
      p.last_put = PutFailure::Open;
      *return_code = rc;
      return;
    }
  }
  store_name(s, name);
  if (!claim_slot(s)) {
    p.last_error = 0;
    *return_code = 2;
    return;
  }
  if (dbfile::write_page(s.fd, *page, buffer) == long(dbfile::PAGE_BYTES)) {
    p.last_put = PutFailure::None;
    s.unsynced = true;
    *return_code = 0;
    if (run_holds(s)) p.images.keep(s.file_dev, s.file_ino, *page, buffer);
    return;
  }
  int error = errno;
  // What the file holds at the page is not known now: it is read again.
  p.images.forget(s.file_dev, s.file_ino, *page);
  p.last_error = error;
  if (s.read_only || dbfile::write_refused(error)) {
    // The file may only be read: said as such, never as a full disk.
    p.last_put = PutFailure::ReadOnly;
    *return_code = 3;
  } else {
    p.last_put = dbfile::disk_full(error) ? PutFailure::DiskFull : PutFailure::Write;
    *return_code = 2;
  }
}

QN_EXPORT void BASGET(const int32_t* page, const char* name, uint8_t* buffer,
                      int32_t* return_code) {
  _GOODWINDOWAPP();
  pool().last_get_short = false;
  uint8_t node = static_cast<uint8_t>(name[kNameBytes]);
  if (!blank_or_zero(node))
    remote_read(*page, name, buffer, return_code);
  else
    local_read(*page, name, buffer, return_code, false);
}

QN_EXPORT void BASCLO(const char* name) {
  start_check();
  if (name == nullptr) return;
  bool all = name[0] == '*';
  for (Slot& s : pool().slots) {
    if (!(all || same_name(s.name, name)) || s.fd == -1) continue;
    // What the slot wrote reaches the disk before its descriptor goes; a
    // failed sync or close of a written file is a write error.
    const bool written = s.unsynced || s.claimed;
    if (!sync_slot(s)) return;
    if (dbfile::close_file(s.fd) != 0 && written && errno != EINTR) {
      const int error = errno;
      s.fd = -1;
      unclaim_slot(s);
      sync_failure(s.name, error);
      return;
    }
    s.fd = -1;
    s.read_only = false;
    unclaim_slot(s);
    std::memset(s.name, ' ', kNameBytes);
    if (!all) break;
  }
}

QN_EXPORT void BASEXP(const int16_t* function, const int32_t* page, const int16_t* file,
                      uint8_t* buffer, int32_t* return_code) {
  Pool& p = pool();
  int16_t fn = *function;
  if (fn == 3) {
    free_sort_pages();
    *return_code = 0;
    return;
  }
  if (fn != 1 && fn != 2) {
    *return_code = 1;
    return;
  }
  int16_t f = *file;
  if (f < 1 || uint32_t(f) > filctl::MAX_FILES) {
    *return_code = fn == 1 ? 3 : 1;
    return;
  }
  char name[kArgumentBytes];
  std::memcpy(name, filctl::name_type_mode(f).ptr(), kArgumentBytes);
  int32_t n = *page;

  bool sort_rule = envir::NOSTACK_16.get() != 1 && std::memcmp(name, kSortFile, 8) == 0 &&
                   funcm::VERB_16.get() != kSortVerb && n != 1;
  if (sort_rule) {
    if (fn == 1 && n >= kFirstCorePage && n <= kLastCorePage && (!p.exhausted || n <= p.high)) {
      int32_t& block = p.core_page[n - kFirstCorePage];
      if (block == 0) {
        int32_t size = dbfile::PAGE_BYTES, rc = 1;
        GETCOR(&size, &block, &rc);
        if (rc != 0) {
          block = 0;
          p.exhausted = true;
        } else {
          p.held = true;
        }
      }
      if (block != 0) {
        if (n > p.high) p.high = n;
        std::memcpy(core_block(block), buffer, dbfile::PAGE_BYTES);
        *return_code = 0;
        return;
      }
    }
    if (fn == 2 && n >= kFirstCorePage && n <= p.high) {
      int32_t block = p.core_page[n - kFirstCorePage];
      if (block != 0)
        std::memcpy(buffer, core_block(block), dbfile::PAGE_BYTES);
      else
        std::memset(buffer, 0, dbfile::PAGE_BYTES);  // never written: nothing to read
      *return_code = 0;
      return;
    }
    // The pages after the in-core ones follow page 1 on disk.
    n = n - p.high + 1;
  }
  if (fn == 1)
    BASPUT(&n, name, buffer, return_code);
  else if (filctl::LOCAL_COPY.at(f).get() != 0)
    local_copy_read(f, n, name, buffer, return_code);
  else
    BASGET(&n, name, buffer, return_code);
}

QN_EXPORT void BASFRE() {
  int16_t fn = 3, file = 0;
  int32_t page = 0, rc = 0;
  BASEXP(&fn, &page, &file, nullptr, &rc);
}

// Register-style wrappers: one call of QNHOST's service each.
QN_EXPORT void DOS_OPEN(Registers* r) {
  const char* path = far_text(r->ds, r->dx);
  if (path == nullptr) return fail(r, dos::ERROR_FILE_NOT_FOUND);
  uint16_t handle = 0, action = 0;
  uint16_t rc = DOSOPEN(path, &handle, &action, 0, 0, 0x01, uint16_t(0x2020 | (r->ax & 0xFF)), 0);
  if (rc != 0) return fail(r, rc);
  r->ax = handle;
  r->carry = false;
}

QN_EXPORT void DOS_CREATE(Registers* r) {
  const char* path = far_text(r->ds, r->dx);
  if (path == nullptr) return fail(r, dos::ERROR_PATH_NOT_FOUND);
  uint16_t handle = 0, action = 0;
  uint16_t rc = DOSOPEN(path, &handle, &action, 0, uint16_t(r->cx & 0xFF), 0x12, 0x2022, 0);
  if (rc != 0) return fail(r, rc);
  r->ax = handle;
  r->carry = false;
}

QN_EXPORT void DOS_READ(Registers* r) {
  uint8_t* buffer = r->cx == 0 ? nullptr : mem::ptr(mkfp(r->ds, r->dx), r->cx);
  if (r->cx != 0 && buffer == nullptr) return fail(r, dos::ERROR_INVALID_PARAMETER);
  uint8_t none = 0;
  uint16_t got = 0;
  uint16_t rc = DOSREAD(r->bx, buffer ? buffer : &none, r->cx, &got);
  if (rc != 0) return fail(r, rc);
  r->ax = got;
  r->carry = false;
}

QN_EXPORT void DOS_WRITE(Registers* r) {
  const uint8_t* buffer = r->cx == 0 ? nullptr : mem::ptr(mkfp(r->ds, r->dx), r->cx);
  if (r->cx != 0 && buffer == nullptr) return fail(r, dos::ERROR_INVALID_PARAMETER);
  static const uint8_t none = 0;
  uint16_t put = 0;
  uint16_t rc = DOSWRITE(r->bx, buffer ? buffer : &none, r->cx, &put);
  if (rc != 0) return fail(r, rc);
  r->ax = put;
  r->carry = false;
}

QN_EXPORT void DOS_SEEK(Registers* r) {
  int32_t distance = int32_t(uint32_t(r->cx) << 16 | r->dx);
  uint32_t position = 0;
  uint16_t rc = DOSCHGFILEPTR(r->bx, distance, uint16_t(r->ax & 0xFF), &position);
  if (rc != 0) return fail(r, rc);
  r->dx = uint16_t(position >> 16);
  r->ax = uint16_t(position & 0xFFFF);
  r->carry = false;
}

QN_EXPORT void DOS_CLOSE(Registers* r) {
  uint16_t rc = DOSCLOSE(r->bx);
  if (rc != 0) return fail(r, rc);
  r->carry = false;
}

QN_EXPORT void DOS_DELETE(Registers* r) {
  const char* path = far_text(r->ds, r->dx);
  if (path == nullptr) return fail(r, dos::ERROR_FILE_NOT_FOUND);
  uint16_t rc = DOSDELETE(path, 0);
  if (rc != 0) return fail(r, rc);
  r->carry = false;
}
