// In-core files: block chains from the core pool, compressed stacked
// commands, spill files, and the name-based entries for outside modules.
#include "qn/virtfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/envir.h"
#include "qn/clib.h"
#include "qn/core_memory.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/masterbin.h"
#include "qn/mem.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "terminal/terminal_line.h"

extern "C" {
// One fixed-size slot for each in-core file. A slot is free while the first byte of its name is 0,
// and open while its identifier is not 0; a named slot with identifier 0 is a closed file whose
// records are kept. Records fill a chain of core blocks first and then a spill file, and are read
// back in that same order, so once a file has spilled its later records must go to disk too.
QN_API uint8_t _VFTAB[qn::vf::kFiles * qn::vf::kEntryBytes] = {};
}

namespace {

namespace vf = qn::vf;
namespace mem = qn::mem;
namespace crt = qn::crt;
using qn::farptr;

// State kept beside the table, under the same index i as _VFTAB. The table holds the spill file's
// handle and short name, while the full paths needed for deleting it are here.
struct Private {
  std::string spill_dos[vf::kFiles];
  std::string spill_native[vf::kFiles];
  // True while CURRENT_BLOCK and BLOCK_OFFSET stand where the next record is to be written.
  // Reading and seeking share those two fields, so VIRTRD and VIRTSK clear this flag and VIRTWT
  // calls seek_end before it writes again.
  bool at_end[vf::kFiles] = {};  // the write position is at the end of the records
  bool memory_message_shown = false;
  // Spill files that still exist when the process ends normally are removed here; delete_spill
  // empties the path of those already gone.
  ~Private() {
    for (int i = 0; i < vf::kFiles; ++i)
      if (!spill_native[i].empty()) ::unlink(spill_native[i].c_str());
  }
};

// Built on first use, so exported routines can reach it whatever the order in which other static
// objects are set up.
Private& priv() {
  static Private p;
  return p;
}

uint8_t* entry(int i) { return _VFTAB + i * vf::kEntryBytes; }

std::string name_of(const uint8_t* e) {
  const char* p = reinterpret_cast<const char*>(e + vf::NAME);
  return std::string(p, strnlen(p, vf::NAME_BYTES));
}

bool is_free(const uint8_t* e) { return e[vf::NAME] == 0; }

// ---- Blocks --------------------------------------------------------------

farptr new_block() {
  // The allocation starts with four bytes holding its own size, and the address handed out lies
  // just behind them. From there a block is a 4-byte link to the next block followed by record
  // data.
  int32_t size = static_cast<int32_t>(vf::kAllocBytes), co = 0, rc = 1;
  GETCOR(&size, &co, &rc);
  if (rc != 0 || co == 0) return 0;
  farptr base = qn::coremem::far_of(co);
  uint8_t* b = mem::ptr(base, vf::kAllocBytes);
  if (b == nullptr) return 0;
  // The zeros carry meaning: a zero link ends the chain, and a zero byte where a record would
  // start ends the block's records.
  std::memset(b, 0, vf::kAllocBytes);
  qn::st<uint32_t>(b, vf::kAllocBytes);
  return base + 4;
}

uint8_t* block_at(farptr block) { return mem::at(block, vf::kBlockBytes); }
uint8_t* data_of(farptr block) { return block_at(block) + 4; }
farptr next_of(farptr block) { return qn::ld<uint32_t>(block_at(block)); }

// Releases a whole chain; 0 is an empty chain. The link is read before the block is given back,
// and the base passed on is 4 below the block address, undoing the offset new_block added.
void free_chain(farptr block) {
  while (block != 0) {
    farptr next = next_of(block);
    int16_t size = static_cast<int16_t>(vf::kAllocBytes);
    uint32_t base = block - 4;
    int32_t rc = 0;
    PCFRECOR(&size, &base, &rc);
    block = next;
  }
}

// ---- Spill files ---------------------------------------------------------

std::string random_name() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[6] = {};
  // A short or failed read of random bytes falls back to rand() for all six characters. Names need
  // not be unique at this point, since create_spill makes the file exclusively and tries another
  // name on a clash.
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(std::rand());
  }
  std::string name = "QN";
  // Two letters and six characters give the 8 that create_spill expects. A byte of 37 leaves 1
  // after division by 36 and so picks B.
  for (uint8_t b : bytes) name += kChars[b % 36];
  return name;
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over in favour of /tmp. Trailing slashes go, so /var/tmp/ becomes
  // /var/tmp, but a lone / stays.
  std::string dir = t && t[0] == '/' ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Creates the spill file exclusively, for this user alone: false when it
// cannot be made.
bool create_spill(int i) {
  Private& p = priv();
  uint8_t* e = entry(i);
  for (int tries = 0; tries < 16; ++tries) {
    std::string name(reinterpret_cast<const char*>(e + vf::SPILL_NAME), strnlen(reinterpret_cast<const char*>(e + vf::SPILL_NAME), vf::SPILL_NAME_BYTES));
    // The first try uses the name VIRTOP put in the entry; a name of another length, or any later
    // try, gets a new random one, which is written back to the entry.
    if (name.size() != 8 || tries > 0) {
      name = random_name();
      std::memset(e + vf::SPILL_NAME, 0, vf::SPILL_NAME_BYTES);
      std::memcpy(e + vf::SPILL_NAME, name.data(), name.size());
    }
    std::string native = temp_dir() + "/" + name;
    std::string dos = qn::dos::to_dos(native);
    if (dos.empty()) return false;
    // Made here, exclusively and private, then opened through the
    // engine's handles.
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // A name already taken costs one of the 16 tries; any other error gives up at once.
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    int h = _OPEN(dos.c_str(), crt::OPEN_RDWR | crt::OPEN_BINARY);
    // A handle of 0 cannot be accepted, because 0 in SPILL_HANDLE means that the file has not
    // spilled.
    if (h <= 0) {
      ::unlink(native.c_str());
      return false;
    }
    vf::SPILL_HANDLE.set(e, static_cast<int16_t>(h));
    p.spill_dos[i] = dos;
    p.spill_native[i] = native;
    return true;
  }
  return false;
}

// Closes and removes the spill file and empties both paths, so the destructor of Private does not
// try it again. A file that never spilled has handle 0 and an empty path, and passes through
// unchanged.
void delete_spill(int i) {
  Private& p = priv();
  uint8_t* e = entry(i);
  int16_t h = vf::SPILL_HANDLE.get(e);
  if (h != 0) _CLOSE(h);
  vf::SPILL_HANDLE.set(e, 0);
  if (!p.spill_native[i].empty()) ::unlink(p.spill_native[i].c_str());
  p.spill_native[i].clear();
  p.spill_dos[i].clear();
}

bool spill_read(int16_t h, void* buffer, unsigned n) {
  return n == 0 || _READ(h, buffer, n) == static_cast<int>(n);
}

// ---- Records -------------------------------------------------------------

void memory_message() {
  Private& p = priv();
  // The message appears once in the life of the process, not once for each file; discard does not
  // reset the flag.
  if (p.memory_message_shown) return;
  p.memory_message_shown = true;
  qn::term::write_line(" NOT ENOUGH MEMORY FOR IN-CORE QRNSTACK... GOING TO DISK...");
}

void refuse(const uint8_t* e, const char* why, int length) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %d bytes for in-core file %s [VIRTWT]", why, length,
                name_of(e).c_str());
  POPWIN(text);
}

// The stored form of a record; false (with a message) when it cannot be
// stored whole.
bool build(const uint8_t* e, int length, const uint8_t* record, std::vector<uint8_t>* out) {
  out->clear();
  // Compressed layout: total size, kept count k, original length, the first k characters, then
  // whatever lies beyond column 80. The total counts its own three lead bytes, so even an empty
  // record starts with 3 and cannot be taken for the zero end mark.
  if (vf::COMPRESSED.get(e) == 1) {
    if (length < 0 || length > vf::kMaxCompressed) {
      refuse(e, "Record too long", length);
      return false;
    }
    int k = length;
    // Trailing blanks are dropped from the first 80 columns, and just for records longer than 80.
    // A 100-byte record with text in columns 1 to 10 and blanks up to 80 gives k = 10, tail = 20,
    // total = 33, stored as 33, 10, 100 and 30 characters.
    if (length > 80) {
      k = 80;
      while (k > 1 && record[k - 1] == ' ') --k;
    }
    int tail = length > 80 ? length - 80 : 0;
    int total = 3 + k + tail;
    // The total has to fit in one byte, so a record within the length limit can still be refused
    // when few blanks could be dropped.
    if (total > 255) {
      refuse(e, "Record too long", length);
      return false;
    }
    out->push_back(static_cast<uint8_t>(total));
    out->push_back(static_cast<uint8_t>(k));
    out->push_back(static_cast<uint8_t>(length));
    out->insert(out->end(), record, record + k);
    if (tail > 0) out->insert(out->end(), record + 80, record + length);
    return true;
  }
  // A plain record is its 16-bit length, low byte first, and its text. Length 0 is refused because
  // its zero first byte would read as the end of the block's records.
  if (length < 1 || length > vf::kMaxPlain) {
    refuse(e, length < 1 ? "Empty record refused" : "Record too long", length);
    return false;
  }
  out->push_back(static_cast<uint8_t>(length & 0xFF));
  out->push_back(static_cast<uint8_t>(length >> 8));
  out->insert(out->end(), record, record + length);
  return true;
}

// Expands a compressed record (total, kept, length, text...) into buffer;
// its length, -1 when the stored form is damaged.
int expand(const uint8_t* stored, int total, uint8_t* buffer) {
  // Checks the three lead bytes against each other before copying anything. With 33, 10, 100 the
  // tail is 33 - 10 - 3 = 20, which equals 100 - 80, so the record is sound: 10 characters are
  // copied, columns 11 to 80 are blanked, and 20 characters follow. A k larger than the stored
  // text makes the tail negative and fails the check.
  if (total < 3) return -1;
  int k = stored[1], length = stored[2];
  int tail = total - k - 3;
  bool sound = length > 80 ? (k <= 80 && tail == length - 80) : (k <= length && tail == 0);
  if (!sound) return -1;
  std::memcpy(buffer, stored + 3, static_cast<size_t>(k));
  int blank_to = length < 80 ? length : 80;
  for (int c = k; c < blank_to; ++c) buffer[c] = ' ';
  if (tail > 0) std::memcpy(buffer + 80, stored + 3 + k, static_cast<size_t>(tail));
  return length;
}

// Size of the record stored at p in a block (0 at the end of the block's
// records).
uint32_t stored_size(const uint8_t* e, const uint8_t* p) {
  if (p[0] == 0) return 0;
  // The first byte of a compressed record already counts the whole record; that of a plain one
  // counts the text alone, so its 2-byte length word is added.
  return vf::COMPRESSED.get(e) == 1 ? p[0] : static_cast<uint32_t>(p[0]) + 2;
}

// Moves past the end of the current block's records to the next block
// (or, after the last, to the spill file).
void settle(uint8_t* e) {
  for (;;) {
    farptr cur = vf::CURRENT_BLOCK.get(e);
    if (cur == 0) return;
    int16_t off = vf::BLOCK_OFFSET.get(e);
    // A record starts at the position, so nothing has to move. A full block fails the range test
    // before its data is touched.
    if (off >= 0 && static_cast<uint32_t>(off) < vf::kBlockData && data_of(cur)[off] != 0) return;
    farptr next = next_of(cur);
    if (next == 0) {
      // The position stays at the end of the last block and reads turn to the spill file. The flag
      // does not promise that one exists: read_spill_record answers kEnd when the handle is 0.
      vf::ON_DISK.set(e, 1);
      return;
    }
    vf::CURRENT_BLOCK.set(e, next);
    vf::BLOCK_OFFSET.set(e, 0);
  }
}

// Puts the write position after the last record of the chain.
void seek_end(uint8_t* e) {
  // Walks the last block record by record, since no field keeps the end position. It stops at the
  // zero end mark or at a size that would run past the block. Without a chain the position is left
  // as it was.
  farptr b = vf::FIRST_BLOCK.get(e);
  if (b == 0) return;
  while (next_of(b) != 0) b = next_of(b);
  const uint8_t* d = data_of(b);
  uint32_t off = 0;
  while (off < vf::kBlockData) {
    uint32_t n = stored_size(e, d + off);
    if (n == 0 || off + n > vf::kBlockData) break;
    off += n;
  }
  vf::CURRENT_BLOCK.set(e, b);
  vf::BLOCK_OFFSET.set(e, static_cast<int16_t>(off));
}

// Forgets a file completely. The blocks and the spill file go first, because clearing the entry
// wipes the only references to them; the cleared name then makes the slot free.
void discard(int i) {
  uint8_t* e = entry(i);
  free_chain(vf::FIRST_BLOCK.get(e));
  delete_spill(i);
  std::memset(e, 0, vf::kEntryBytes);
  priv().at_end[i] = false;
}

int valid_index(const int16_t* identifier, bool write) {
  if (identifier == nullptr || *identifier == 0) return -1;
  int i = _VFIND(identifier);
  // _VFIND answers with an unused slot when the identifier is unknown, so its result has to be
  // checked against the identifier asked for.
  if (i < 0 || vf::IDENTIFIER.get(entry(i)) != *identifier) return -1;
  int16_t mode = vf::OPEN_MODE.get(entry(i));
  bool ok = write ? (mode >= vf::WRITE && mode <= vf::PREPUT_WRITE) : (mode == vf::READ || mode == vf::PREPUT_WRITE);
  return ok ? i : -1;
}

// The DOS name (NAME.TYP) of an 18-character name, with the file type
// QRNSQL standing for ACX.
std::string dos_name(const uint8_t* ntm) {
  // The type is swapped in a copy, leaving the caller's name as it was. Bytes 8 to 15 of the 18
  // hold the type.
  uint8_t copy[18];
  std::memcpy(copy, ntm, 18);
  if (std::memcmp(copy + 8, "QRNSQL  ", 8) == 0) std::memcpy(copy + 8, "ACX     ", 8);
  char out[16] = {};
  _CMS2DOS(copy, out);
  return out;
}

// Closed files are found as well as open ones; callers look at IDENTIFIER to tell them apart.
int entry_named(const std::string& name) {
  for (int i = 0; i < vf::kFiles; ++i)
    if (!is_free(entry(i)) && name_of(entry(i)) == name) return i;
  return -1;
}

// Both are negative, so a caller that just needs to know whether a record came tests for less than
// 0, and an empty record of length 0 still counts as read.
constexpr int kEnd = -2;
constexpr int kDamaged = -1;

// Reads the next spill record: its length, kEnd at the end, kDamaged for
// a damaged record.
int read_spill_record(uint8_t* e, uint8_t* buffer) {
  int16_t h = vf::SPILL_HANDLE.get(e);
  if (h == 0) return kEnd;
  uint8_t size_word[2];
  if (_READ(h, size_word, 2) != 2) return kEnd;
  // Both forms begin with a 16-bit size on disk: a plain record's own length word, or the copy
  // VIRTWT puts before a compressed one. A 33-byte compressed record is therefore 33, 0 and then
  // its 33 bytes. A file that stops within the size word counts as ended.
  int size = size_word[0] | (size_word[1] << 8);
  if (size < 1 || size > 255) return kDamaged;
  uint8_t stored[256];
  if (!spill_read(h, stored, static_cast<unsigned>(size))) return kDamaged;
  if (vf::COMPRESSED.get(e) == 1) return expand(stored, size, buffer);
  // A plain record holds at most 254 bytes, and its readers' buffers no
  // more: a longer one is a damaged file.
  if (size > vf::kMaxPlain) return kDamaged;
  std::memcpy(buffer, stored, static_cast<size_t>(size));
  return size;
}

// Reads the next in-core record; kEnd when the current block holds none.
int read_block_record(uint8_t* e, uint8_t* buffer) {
  farptr cur = vf::CURRENT_BLOCK.get(e);
  if (cur == 0) return kEnd;
  int16_t off = vf::BLOCK_OFFSET.get(e);
  const uint8_t* p = data_of(cur) + off;
  uint32_t size = stored_size(e, p);
  if (size == 0) return kEnd;
  // The position has not moved yet, so a damaged record stays the current one.
  if (off + size > vf::kBlockData) return kDamaged;
  int n = 0;
  if (vf::COMPRESSED.get(e) == 1) {
    n = expand(p, static_cast<int>(size), buffer);
    if (n < 0) return kDamaged;
  } else {
    n = p[0];
    std::memcpy(buffer, p + 2, static_cast<size_t>(n));
  }
  vf::BLOCK_OFFSET.set(e, static_cast<int16_t>(off + size));
  // Moves on at once, so that after the last record of a block the position already stands in the
  // next block, or ON_DISK is set for the next read.
  settle(e);
  return n;
}

bool skip_spill_record(uint8_t* e) {
  // Records differ in length, so skipping means reading; 256 bytes hold the longest record that
  // either form can give.
  uint8_t scratch[256];
  return read_spill_record(e, scratch) >= 0;
}

}  // namespace


// Index of the open file with this identifier; failing that, the first slot whose identifier is 0,
// and -1 when every slot is open. Callers that need a real match compare the identifier again.
QN_EXPORT int16_t _VFIND(const int16_t* identifier) {
  int16_t id = identifier ? *identifier : 0;
  if (id != 0)
    for (int i = 0; i < vf::kFiles; ++i)
      if (vf::IDENTIFIER.get(entry(i)) == id) return static_cast<int16_t>(i);
  for (int i = 0; i < vf::kFiles; ++i)
    if (vf::IDENTIFIER.get(entry(i)) == 0) return static_cast<int16_t>(i);
  return -1;
}

QN_EXPORT void VIRTOP(const char* name, const int16_t* mode, int16_t* identifier) {
  if (identifier == nullptr) return;
  *identifier = 0;
  if (name == nullptr || name[0] == 0 || mode == nullptr) return;
  std::string n(name, strnlen(name, vf::NAME_BYTES));
  if (std::strlen(name) >= vf::NAME_BYTES) return;  // the name field cannot hold it
  // An existing name is opened in its own slot, whether closed or still open; otherwise the first
  // slot without a name is taken.
  int i = entry_named(n);
  if (i < 0)
    for (int k = 0; k < vf::kFiles && i < 0; ++k)
      if (is_free(entry(k))) i = k;
  if (i < 0) return;
  uint8_t* e = entry(i);
  int16_t m = *mode;
  if (m == vf::WRITE || m == vf::PREPUT_WRITE) {
    // Opening for writing empties the file. This must come before the fields below are set, since
    // it clears the whole entry.
    discard(i);
    int16_t compressed = n.find("QRNSTACK") != std::string::npos ? 1 : 0;
    vf::COMPRESSED.set(e, compressed);
    // With NOSTACK_16 at 1 a stacked-command file gets no block and goes to disk from its first
    // record. ENVIR is read once the block is known to exist.
    bool nostack = qn::block_far(qn::Blk::ENVIR) != 0 && qn::envir::NOSTACK_16.get() == 1;
    vf::ON_DISK.set(e, nostack && compressed ? 1 : 0);
    if (vf::ON_DISK.get(e) == 0) {
      farptr b = new_block();
      if (b == 0) {
        memory_message();
        vf::ON_DISK.set(e, 1);
      }
      vf::FIRST_BLOCK.set(e, b);
    }
    priv().at_end[i] = true;
  } else {
    priv().at_end[i] = false;
  }
  int16_t h = vf::SPILL_HANDLE.get(e);
  // A file opened again for reading starts at the first spilled record. After a write open the
  // handle is 0, as discard has closed it.
  if (h != 0) _LSEEK(h, 0, SEEK_SET);
  std::memset(e + vf::NAME, 0, vf::NAME_BYTES);
  std::memcpy(e + vf::NAME, n.data(), n.size());
  if (h == 0) {
    // A spill name for the file; the file itself is made on the first
    // record that goes to disk.
    std::string spill = random_name();
    std::memset(e + vf::SPILL_NAME, 0, vf::SPILL_NAME_BYTES);
    std::memcpy(e + vf::SPILL_NAME, spill.data(), spill.size());
  }
  vf::OPEN_MODE.set(e, m);
  vf::CURRENT_BLOCK.set(e, vf::FIRST_BLOCK.get(e));
  vf::BLOCK_OFFSET.set(e, 0);
  vf::RECORD_COUNTER.set(e, 1);
  // Identifiers are the index plus 1, which leaves 0 to mean closed.
  vf::IDENTIFIER.set(e, static_cast<int16_t>(i + 1));
  if (m != vf::WRITE && m != vf::PREPUT_WRITE) {
    // Reading starts in core when there is a chain. settle then steps over an empty first block,
    // or turns to the spill file when the chain holds no records.
    vf::ON_DISK.set(e, vf::FIRST_BLOCK.get(e) == 0 ? 1 : 0);
    settle(e);
  }
  *identifier = static_cast<int16_t>(i + 1);
}

QN_EXPORT void VIRTCL(const int16_t* identifier, int16_t* rc) {
  if (identifier == nullptr || *identifier == 0) return;
  int i = _VFIND(identifier);
  if (i < 0 || vf::IDENTIFIER.get(entry(i)) != *identifier) return;
  // Closing clears the identifier alone. Name, blocks and spill file stay for a later open;
  // PRUNLD, or opening for writing, releases them.
  vf::IDENTIFIER.set(entry(i), 0);
  if (rc) *rc = 0;
}

QN_EXPORT void VIRTWT(const int16_t* identifier, const int16_t* length, const uint8_t* record,
                      int16_t* rc) {
  int i = valid_index(identifier, true);
  if (i < 0 || length == nullptr || (record == nullptr && *length > 0)) return;
  uint8_t* e = entry(i);
  std::vector<uint8_t> stored;
  // The record is built before the file is touched, so a refused one changes neither the file nor
  // rc.
  if (!build(e, *length, record, &stored)) return;
  vf::RECORD_COUNTER.set(e, vf::RECORD_COUNTER.get(e) + 1);
  if (!priv().at_end[i]) {
    // Reading may have left the on-disk flag set; records go to disk only
    // once the file has spilled (or has no block at all).
    vf::ON_DISK.set(e, vf::SPILL_HANDLE.get(e) != 0 || vf::FIRST_BLOCK.get(e) == 0 ? 1 : 0);
  }
  if (vf::ON_DISK.get(e) == 0) {
    if (!priv().at_end[i]) {
      // A reader moved the position: writing goes on after the last record.
      seek_end(e);
      priv().at_end[i] = true;
    }
    farptr cur = vf::CURRENT_BLOCK.get(e);
    int16_t off = vf::BLOCK_OFFSET.get(e);
    // One byte of the block is held back, so that a zero always follows the last record as its end
    // mark.
    if (cur != 0 && static_cast<uint32_t>(off) + stored.size() > vf::kBlockData - 1) {
      farptr b = new_block();
      if (b != 0) {
        // The current block is the last of the chain here, because the position is at the end, so
        // the link overwritten is 0.
        qn::st<uint32_t>(block_at(cur), b);
        vf::CURRENT_BLOCK.set(e, b);
        vf::BLOCK_OFFSET.set(e, 0);
        cur = b;
        off = 0;
      } else {
        // No core for another block: the record drops through to the spill file, and later ones
        // follow it there.
        cur = 0;
      }
    }
    if (cur == 0) {
      memory_message();
      vf::ON_DISK.set(e, 1);
    } else {
      std::memcpy(data_of(cur) + off, stored.data(), stored.size());
      vf::BLOCK_OFFSET.set(e, static_cast<int16_t>(off + stored.size()));
      if (rc) *rc = 0;
      return;
    }
  }
  if (vf::SPILL_HANDLE.get(e) == 0 && !create_spill(i)) {
    if (rc) *rc = -1;
    return;
  }
  int16_t h = vf::SPILL_HANDLE.get(e);
  // A compressed record goes to disk behind a 16-bit copy of its size.
  size_t lead = vf::COMPRESSED.get(e) == 1 ? 2 : 0;
  std::vector<uint8_t> out(lead + stored.size());
  if (lead) qn::st<uint16_t>(out.data(), static_cast<uint16_t>(stored.size()));
  std::memcpy(out.data() + lead, stored.data(), stored.size());
  int32_t back = _LSEEK(h, 0, SEEK_CUR);
  if (_LSEEK(h, 0, SEEK_END) < 0 ||
      _WRITE(h, out.data(), static_cast<unsigned>(out.size())) != static_cast<int>(out.size())) {
    if (rc) *rc = -1;
    return;
  }
  // Reading and writing share the handle: a reader's place is kept.
  if (back >= 0) _LSEEK(h, back, SEEK_SET);
  if (rc) *rc = 0;
}

QN_EXPORT void VIRTRD(const int16_t* identifier, int16_t* length, uint8_t* buffer, int16_t* rc) {
  int i = valid_index(identifier, false);
  if (i < 0 || buffer == nullptr) return;
  uint8_t* e = entry(i);
  // The position is about to leave the end, so the next write has to find the end again.
  priv().at_end[i] = false;
  settle(e);
  int n = vf::ON_DISK.get(e) == 1 ? read_spill_record(e, buffer) : read_block_record(e, buffer);
  // End of file and a damaged record look the same to the caller: length 0 and rc 1.
  if (n < 0) {
    if (length) *length = 0;
    if (rc) *rc = 1;
    return;
  }
  if (length) *length = static_cast<int16_t>(n);
  vf::RECORD_COUNTER.set(e, vf::RECORD_COUNTER.get(e) + 1);
  if (rc) *rc = 0;
}

QN_EXPORT int32_t VIRTSK(const int16_t* identifier, const int32_t* record, const int16_t* whence,
                         int16_t* rc) {
  if (identifier == nullptr || *identifier == 0 || whence == nullptr) return 0;
  int i = _VFIND(identifier);
  if (i < 0 || vf::IDENTIFIER.get(entry(i)) != *identifier) return 0;
  uint8_t* e = entry(i);
  priv().at_end[i] = false;
  switch (*whence) {
    case vf::FROM_START:
      vf::CURRENT_BLOCK.set(e, vf::FIRST_BLOCK.get(e));
      vf::BLOCK_OFFSET.set(e, 0);
      break;
    case vf::FROM_END:
      seek_end(e);
      priv().at_end[i] = true;
      break;
    // Going forward skips from the present position; going back starts over at record 1. From
    // record 5, a request for 8 skips three records, and one for 3 resets to 1 and skips two.
    case vf::TO_RECORD: {
      int32_t r = record ? *record : 1;
      if (r != vf::RECORD_COUNTER.get(e)) {
        if (r <= vf::RECORD_COUNTER.get(e)) {
          vf::CURRENT_BLOCK.set(e, vf::FIRST_BLOCK.get(e));
          vf::BLOCK_OFFSET.set(e, 0);
          vf::RECORD_COUNTER.set(e, 1);
          vf::ON_DISK.set(e, vf::FIRST_BLOCK.get(e) == 0 ? 1 : 0);
        }
        // While the position is in core the spill file must stand at its first record, as that is
        // what follows the last block.
        if (vf::ON_DISK.get(e) == 0 && vf::SPILL_HANDLE.get(e) != 0) _LSEEK(vf::SPILL_HANDLE.get(e), 0, SEEK_SET);
        if (vf::ON_DISK.get(e) == 1 && vf::RECORD_COUNTER.get(e) == 1 && vf::SPILL_HANDLE.get(e) != 0)
          _LSEEK(vf::SPILL_HANDLE.get(e), 0, SEEK_SET);
        settle(e);
        while (vf::RECORD_COUNTER.get(e) < r) {
          if (vf::ON_DISK.get(e) == 1) {
            if (!skip_spill_record(e)) break;
          } else {
            farptr cur = vf::CURRENT_BLOCK.get(e);
            if (cur == 0) break;
            int16_t off = vf::BLOCK_OFFSET.get(e);
            uint32_t size = stored_size(e, data_of(cur) + off);
            if (size == 0) break;
            vf::BLOCK_OFFSET.set(e, static_cast<int16_t>(off + size));
            settle(e);
          }
          vf::RECORD_COUNTER.set(e, vf::RECORD_COUNTER.get(e) + 1);
        }
      }
      vf::RECORD_COUNTER.set(e, r);
      if (rc) *rc = 0;
      return r;
    }
    default: return 0;
  }
  if (rc) *rc = 0;
  return vf::RECORD_COUNTER.get(e);
}

QN_EXPORT void VIRTBY() {}

QN_EXPORT void PREPUT(const int16_t* start, const uint8_t* name, const uint8_t* record,
                      const int16_t* length, int16_t* rc) {
  if (rc) *rc = 1;
  if (start == nullptr || name == nullptr) return;
  std::string n = dos_name(name);
  int16_t id = 0;
  int16_t mode = vf::PREPUT_WRITE;
  // A start of 1 begins the file anew. Other values append to the file when it is open; when it is
  // not, 0 opens it, which also empties a closed file of that name, and anything else leaves rc at
  // 1.
  if (*start == 1) {
    VIRTOP(n.c_str(), &mode, &id);
  } else {
    int i = entry_named(n);
    if (i >= 0) id = vf::IDENTIFIER.get(entry(i));
    if (id == 0 && *start == 0) VIRTOP(n.c_str(), &mode, &id);
  }
  if (id == 0) return;
  // VIRTWT leaves rc alone when it refuses a record, so it starts as a failure.
  int16_t wrc = 1;
  VIRTWT(&id, length, record, &wrc);
  if (rc) *rc = wrc;
}

QN_EXPORT void PREGET(const int32_t* record, const uint8_t* name, uint8_t* buffer, int16_t* length) {
  static const char* const kPresets[9] = {"AUTSEG  ", "AUTUNQ  ", "AUTKYL  ", "AUTMTCH ", "AUTGEN  ",
                                          "QNMALKC ", "QNMALKS ", "AUTCTL  ", "AUTSCR  "};
  if (length) *length = 0;
  if (record == nullptr || name == nullptr || buffer == nullptr) return;
  // The preset names come first, compared on their 8 bytes, so an in-core file cannot stand in for
  // one. Next come in-core files, and a name found in neither place goes to ERRGET.
  for (int g = 0; g < 9; ++g) {
    if (std::memcmp(name, kPresets[g], 8) == 0) {
      int32_t n = 0;
      int16_t item = static_cast<int16_t>(*record);
      qn::bin::preset_text(&n, buffer, nullptr, &item, static_cast<int16_t>(g));
      if (length) *length = static_cast<int16_t>(n);
      return;
    }
  }
  std::string n = dos_name(name);
  int i = entry_named(n);
  if (i < 0) {
    int16_t got = 0;
    ERRGET(record, name, buffer, &got);
    if (length) *length = got;
    return;
  }
  int16_t id = vf::IDENTIFIER.get(entry(i));
  // A closed file is opened for reading and stays open, which lets the next PREGET go on from its
  // position.
  if (id == 0) {
    int16_t mode = vf::READ;
    VIRTOP(n.c_str(), &mode, &id);
    if (id == 0) return;
  }
  int16_t whence = vf::TO_RECORD, rc = 1, got = 0;
  VIRTSK(&id, record, &whence, &rc);
  // VIRTRD returns without setting rc when the file is open for writing alone; the 1 set here
  // turns that into length 0.
  rc = 1;
  VIRTRD(&id, &got, buffer, &rc);
  if (length) *length = rc == 0 ? got : 0;
}

QN_EXPORT void PRUNLD(const uint8_t* name, int16_t* rc) {
  if (name != nullptr) {
    int i = entry_named(dos_name(name));
    if (i >= 0) discard(i);
  }
  // Unloading a file that does not exist also counts as success.
  if (rc) *rc = 0;
}

QN_EXPORT void GETENT(const uint8_t* name, int16_t* identifier) {
  if (identifier == nullptr) return;
  *identifier = 0;
  if (name == nullptr) return;
  int i = entry_named(dos_name(name));
  // A closed file gives 0, just as an unknown name does.
  if (i >= 0) *identifier = vf::IDENTIFIER.get(entry(i));
}
