// The MASTERBIN archive reader, text tables and the preset texts.
#include "qn/masterbin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "files/files_imports.h"
#include "qn/blocks/penvir.h"
#include "qn/clib.h"
#include "qn/filesearch.h"
#include "qn/mem.h"
#include "qn/messages.h"

namespace {

namespace bin = qn::bin;
namespace mem = qn::mem;
namespace crt = qn::crt;
using qn::farptr;

// The block's far address is 0 until the block exists, and the two functions below then work
// without it: the handle reads as 0 and storing one does nothing.
bool penvir_ready() { return qn::block_far(qn::Blk::PENVIR) != 0; }

int16_t kept_handle() { return penvir_ready() ? qn::penvir::MASTERBIN_HANDLE.get() : 0; }

void keep_handle(int16_t h) {
  if (penvir_ready()) qn::penvir::MASTERBIN_HANDLE.put(h);
}

// The key module's routine gets the text closed by "$", while POPWIN gets it plain. The lookup
// runs once, so a routine missing at the first message leaves POPWIN in use for the rest of the
// run.
void message(const std::string& text) {
  static qn::files::TextFn* messag = qn::files::outside<qn::files::TextFn>("MESSAG", "QNKEYIN");
  if (messag) {
    std::string t = text + "$";
    messag(t.c_str());
  } else {
    POPWIN(text.c_str());
  }
}

bool read_exact(int h, void* p, unsigned n) { return _READ(h, p, n) == static_cast<int>(n); }

int open_read(const std::string& path) { return _OPEN(path.c_str(), crt::OPEN_RDONLY | crt::OPEN_BINARY); }

std::string found(const char* name) {
  char buffer[qn::search::PTHSRC_BUFFER_BYTES];
  char* es_di = buffer;
  if (PTHSRC(name, &es_di) != 0) return std::string();
  return buffer;
}

// NotFound lets BINLOAD go on to a loose file. Refused ends the load, because the member exists
// but does not fit and the user has been told.
enum class Look { Loaded, NotFound, Refused };

// Zeroing the kept handle makes the next from_archive search for the archive and open it again.
void drop_archive() {
  int16_t h = kept_handle();
  if (h > 0) _CLOSE(h);
  keep_handle(0);
}

// The member from the archive.
Look from_archive(const uint8_t* name, uint8_t* buffer, int32_t size, int32_t* got) {
  int h = kept_handle();
  if (h > 0) {
    // The kept handle stands wherever the last load stopped, so it must go back to the start
    // before the header is read. If that fails, the handle is given up and the archive reopened
    // below.
    if (_LSEEK(h, 0, SEEK_SET) != 0) {
      drop_archive();
      h = 0;
    }
  }
  if (h <= 0) {
    std::string path = found(bin::kArchiveName);
    if (path.empty()) return Look::NotFound;
    h = open_read(path);
    if (h <= 0) return Look::NotFound;
    keep_handle(static_cast<int16_t>(h));
  }
  uint8_t header[bin::kHeaderBytes];
  if (!read_exact(h, header, bin::kHeaderBytes) || std::memcmp(header, bin::kSignature, 16) != 0) {
    drop_archive();
    return Look::NotFound;
  }
  uint16_t count = bin::HEADER_COUNT.get(header);
  // The entries follow the header directly and are read one by one, so the file position matters
  // here. With duplicate names the first entry wins.
  for (uint16_t k = 0; k < count; ++k) {
    uint8_t entry[bin::kEntryBytes];
    if (!read_exact(h, entry, bin::kEntryBytes)) {
      drop_archive();
      return Look::NotFound;
    }
    // The whole name field is compared, so the caller must hand over an upper-case name with NULs
    // behind it, as BINLOAD builds it.
    if (std::memcmp(entry + bin::ENTRY_NAME, name, bin::ENTRY_NAME_BYTES) != 0) continue;
    uint16_t member = bin::ENTRY_SIZE.get(entry);
    uint32_t offset = bin::ENTRY_OFFSET.get(entry);
    // The seek takes a signed 32-bit offset; a larger one would turn negative in the cast.
    if (offset > 0x7FFFFFFF || _LSEEK(h, static_cast<int32_t>(offset), SEEK_SET) != static_cast<int32_t>(offset)) {
      drop_archive();
      return Look::NotFound;
    }
    // Checked before the read, since the member goes straight into the caller's buffer.
    if (member > size) {
      message("Bin File Is Too Big For Buffer");
      drop_archive();
      return Look::Refused;
    }
    if (!read_exact(h, buffer, member)) {
      drop_archive();
      return Look::NotFound;
    }
    *got = member;
    return Look::Loaded;
  }
  // A name that is not listed leaves the archive open for the next load; only failures and a
  // refused member drop it.
  return Look::NotFound;
}

Look from_loose_file(const char* name, uint8_t* buffer, int32_t size, int32_t* got) {
  std::string path = found(name);
  if (path.empty()) return Look::NotFound;
  int h = open_read(path);
  if (h <= 0) return Look::NotFound;
  // A loose file longer than the buffer is cut to size, where an archive member would be refused.
  // An empty file counts as not found.
  int n = size > 0 ? _READ(h, buffer, static_cast<unsigned>(size)) : 0;
  _CLOSE(h);
  if (n <= 0) return Look::NotFound;
  *got = n;
  return Look::Loaded;
}

struct Tables {
  farptr current = 0;
  farptr preset = 0;
  bool preset_loaded = false;
  int32_t preset_bound = bin::kPresetAreaBytes;
};

Tables& tables() {
  static Tables t;
  return t;
}

// A 16-bit word of a table at offset, inside bound bytes.
bool word_at(const uint8_t* t, uint32_t bound, uint32_t off, uint16_t* w) {
  if (off + 2 > bound) return false;
  *w = qn::ld<uint16_t>(t + off);
  return true;
}

// The offset of text item of group (1-based) of a table, false when the
// table does not hold it.
bool text_offset(const uint8_t* t, uint32_t bound, int group, int item, uint16_t* at) {
  uint16_t groups = 0, index = 0;
  if (!word_at(t, bound, 0, &groups) || group < 1 || group > groups) return false;
  if (!word_at(t, bound, 2u * static_cast<uint32_t>(group), &index)) return false;
  // Word 0 holds the number of groups, word number group the offset of that group's index, and the
  // index the text offsets. For group 2, item 3, the word at 4 gives index and the word at index +
  // 4 gives the text. Items below 1 count as 1.
  int i = item < 1 ? 1 : item;
  return word_at(t, bound, index + 2u * static_cast<uint32_t>(i - 1), at) && *at < bound;
}

}  // namespace

namespace qn::bin {

void close_archive() { drop_archive(); }

// Here group counts from 0, unlike in BINGETX, hence the + 1 in the lookup. On failure the length
// stays 0 and text is untouched.
void preset_text(int32_t* length, uint8_t* text, const void*, const int16_t* item, int16_t group) {
  if (length) *length = 0;
  Tables& t = tables();
  if (!t.preset_loaded) {
    if (t.preset == 0) {
      uint16_t sel = mem::alloc(kPresetAreaBytes);
      if (sel == 0) return;
      t.preset = mkfp(sel, 0);
    }
    int32_t size = kPresetAreaBytes;
    int32_t n = BINLOAD(kPresetFile, mem::at(t.preset, kPresetAreaBytes), &size);
    // preset_loaded stays false, so the next call tries the load again, into the block already
    // allocated.
    if (n <= 0) {
      t.preset_bound = kPresetAreaBytes;
      return;
    }
    t.preset_bound = n;
    t.preset_loaded = true;
  }
  const uint8_t* table = mem::at(t.preset, kPresetAreaBytes);
  uint32_t bound = static_cast<uint32_t>(t.preset_bound);
  uint16_t at = 0;
  if (!text_offset(table, bound, group + 1, item ? *item : 1, &at)) return;
  int32_t n = 0;
  // The text ends at its NUL, at kPresetTextMax or at the end of the loaded bytes. No NUL is
  // stored, so callers need length; without a text buffer the length is still counted.
  while (n < kPresetTextMax && at + static_cast<uint32_t>(n) < bound && table[at + n] != 0) {
    if (text) text[n] = table[at + n];
    ++n;
  }
  if (length) *length = n;
}

}  // namespace qn::bin

QN_EXPORT int32_t BINLOAD(const char* name, uint8_t* buffer, const int32_t* buffer_size) {
  if (name == nullptr || buffer == nullptr || buffer_size == nullptr) return 0;
  // At most 12 characters are filled in, so at least two NULs remain and the field also serves as
  // a C string. "abc.bin x" becomes "ABC.BIN".
  uint8_t field[14] = {};
  for (int k = 0; k < 12 && name[k] != 0; ++k) {
    char c = name[k];
    if (c == ' ') break;
    field[k] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  const char* member = reinterpret_cast<const char*>(field);
  if (member[0] == 0) return 0;
  int32_t size = *buffer_size, got = 0;
  Look look = from_archive(field, buffer, size, &got);
  if (look == Look::Loaded) return got;
  if (look == Look::Refused) return 0;
  if (from_loose_file(member, buffer, size, &got) == Look::Loaded) return got;
  message(std::string("ERROR: Missing ") + member);
  return 0;
}

QN_EXPORT int32_t BINGETX(const int16_t* group, const void* item_or_table, const int16_t* length,
                          uint8_t* output) {
  Tables& t = tables();
  if (group == nullptr) return 2;
  // A group of 0 or less selects the table: item_or_table then points to a far pointer, otherwise
  // to a 16-bit item number. A null one clears the table.
  if (*group <= 0) {
    t.current = item_or_table ? qn::ld<uint32_t>(item_or_table) : 0;
    return 0;
  }
  int16_t len = length ? *length : 0;
  // Blanks go in first, so a short text comes out padded and a failed lookup leaves a blank field.
  if (output && len > 0) std::memset(output, ' ', static_cast<size_t>(len));
  const uint8_t* table = t.current ? mem::ptr(t.current, 2) : nullptr;
  if (table == nullptr) {
    t.current = 0;
    return 2;
  }
  uint32_t bound = mem::size(qn::fpsel(t.current)) - qn::fpoff(t.current);
  uint16_t at = 0;
  int item = item_or_table ? qn::ld<int16_t>(item_or_table) : 1;
  // A failed lookup also forgets the table, so later calls return 2 until a table is selected
  // again.
  if (!text_offset(table, bound, *group, item, &at)) {
    t.current = 0;
    return 2;
  }
  for (int16_t k = 0; k < len && at + static_cast<uint32_t>(k) < bound && table[at + k] != 0; ++k)
    if (output) output[k] = table[at + k];
  return 0;
}
